"""A conducting iron slab (thickness d = 10 mm, sigma = 1e6 S/m) of a
saturating B-H curve B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js))
(mu_i = 1000, Js = 1.6 T, a table from the origin) in a uniform AC field of
peak H0 parallel to its faces, at 50 Hz (linear skin depth 2.25 mm): the
column model of ../ac_slab_skin_effect, solved by the nonlinear AC iteration.
- In the first segment of the table the curve is the straight line
  B = (B1/H1) H: at H0 = 1 A/m the field stays on it, and the nonlinear run
  must give the loss of a linear run with mu_r = B1 / (mu0 H1) to 1e-7, with
  the law at the element centres (MAT_POINTS 0) or at the Gauss points (1).
- Driven into saturation (H0 = 300 .. 3000 A/m, a surface field of 0.4 to 3.8 T
  on the initial permeability) every run converges (the
  printed residuals fall below NON_LINEAR_CONV), the loss grows with H0, and
  the loss per H0^2 falls as the iron saturates (its permeability drops).
- Post-processing alone of a nonlinear run (any phase card) gives its loss.
- Stopped by NO_ITERATIONS before it converges, a run writes its results and
  reports them as not converged (status 3, output.json's ERROR record)."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS, FREQ = 1.0e6, 0.01, 0.005, 40, 50.0
MU_I, JS = 1000.0, 1.6
CONV = 1.0e-5


def curve():
    hs = [0.0] + [10.0 ** (1.0 + 5.0 * k / 39.0) for k in range(40)]
    return [(h, qvlib.MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * qvlib.MU0 * h / (2.0 * JS)))
            for h in hs]


def inputs(h, mu_r, h0, nonlinear, iterations=40, gauss_points=False):
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0 * h0).replace(" 0\n", " 1\n")
    curves = "0 0 0 0 0\n"
    if nonlinear:
        points = curve()
        curves = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
        curves += "".join("%.12e %.12e\n" % p for p in points)
    static = qvlib.control_input(materials=[(1, 0, 1 if nonlinear else 0, mu_r), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR),
                                             (1, 0, 0, D / 2 + AIR)],
                                 curves=curves, newton_conv=CONV, newton_iterations=iterations)
    card = "1 0 %d 0 %g 0 0 0 0 0\n" % (1 if nonlinear else 0, mu_r)
    if card not in static:
        qvlib.fail("no material card %r" % card)
    static = static.replace(card, "1 0 %d %r %r 0 0 0 0 0\n" % (1 if nonlinear else 0, SIGMA, mu_r), 1)
    if gauss_points:  # MAT_POINTS 1: the law at every Gauss point instead of the element centre
        static = static.replace("* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n", 1)
    text = qvlib.ac_input(static, FREQ, phases=(0.0, 360.0, 10.0))
    if nonlinear:
        text = text.replace("* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n", 1)
        text = text.replace("MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n-1 0 0 0 1 0\n", 1)
    return text


def newton_errors(rundir):
    return [float(m.group(1)) for m in
            re.finditer(r"Non_linear iteration No\.\s*\d+\s+error =\s*(\S+)", open(os.path.join(rundir, "output")).read())]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    area = h * h

    def loss(name, mu_r, h0, nonlinear, gauss_points=False):
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, inputs(h, mu_r, h0, nonlinear, gauss_points=gauss_points), mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0] / area
        if nonlinear:
            newton = doc.get("NEWTON", {})
            errors = newton_errors(rundir)
            if newton.get("CONVERGE") not in (True, [True], [[True]]) or len(errors) < 2:
                qvlib.fail("%s: the nonlinear iteration did not converge: %s, errors %s" % (name, newton, errors))
            if not (errors[-1] < CONV and errors[-1] < errors[0]):
                qvlib.fail("%s: the residual did not fall below %g: %s" % (name, CONV, errors))
            print("%s: H0 = %g A/m, %d iterations, errors %s" % (name, h0, len(errors),
                                                                " ".join("%.2e" % e for e in errors)))
        return P

    points = curve()
    mu_line = points[1][1] / (qvlib.MU0 * points[1][0])
    p_lin = loss("linear", mu_line, 1.0, False)
    for gauss_points in (False, True):
        p_nl = loss("line_range%d" % gauss_points, 1000.0, 1.0, True, gauss_points)
        rel = abs(p_nl - p_lin) / p_lin
        print("first segment (mu_r %.3f, MAT_POINTS %d): nonlinear %.10e W/m2, linear %.10e W/m2, difference %.2e"
              % (mu_line, gauss_points, p_nl, p_lin, rel))
        if rel > 1.0e-7:
            qvlib.fail("in the linear range the nonlinear run differs from the linear run by %.2e" % rel)
    previous = None
    for h0 in (300.0, 1000.0, 3000.0):
        P = loss("h%g" % h0, 1000.0, h0, True)
        if h0 == 300.0:
            loss_300 = P
        if h0 == 1000.0:  # the same at the Gauss points: first-order tetrahedra carry one B
            P_gauss = loss("h%g_gauss" % h0, 1000.0, h0, True, True)
            print("H0 = %g A/m: loss %.6e W/m2 with the law at the Gauss points" % (h0, P_gauss))
            if abs(P_gauss - P) > 1.0e-6 * P:
                qvlib.fail("H0 = %g A/m: loss %.6e at the Gauss points, %.6e at the centres" % (h0, P_gauss, P))
        print("H0 = %g A/m: loss %.6e W/m2, loss / H0^2 %.6e" % (h0, P, P / h0 ** 2))
        if previous is not None:
            if not P > previous[1]:
                qvlib.fail("the loss does not grow with the field: %g W/m2 at %g A/m after %g at %g" % (P, h0, previous[1], previous[0]))
            if not P / h0 ** 2 < previous[1] / previous[0] ** 2:
                qvlib.fail("the loss per H0^2 does not fall as the iron saturates (H0 %g A/m)" % h0)
        previous = (h0, P)
    # Post-processing alone of the 300 A/m run, with a phase card of a
    # quarter period (the iteration, which samples the period, does not run).
    rundir = os.path.join(work, "post_only")
    shutil.copytree(os.path.join(work, "h300"), rundir)
    text = open(os.path.join(rundir, "input")).read()
    for old, new in (("MAKE_SYSTEM_MATRICES *\n1 1\n", "MAKE_SYSTEM_MATRICES *\n0 0\n"),
                     ("POST_PROCESSING *\n1 1\n", "POST_PROCESSING *\n0 1\n"),
                     ("PHASE_INTERVAL \n0.0 360.0 10.0\n", "PHASE_INTERVAL \n0.0 90.0 90.0\n")):
        if old not in text:
            qvlib.fail("post-only run: no %r in the input" % old)
        text = text.replace(old, new, 1)
    os.remove(os.path.join(rundir, "output.json"))
    qvlib.run(exe, rundir, text)
    P = qvlib.ac_joule_loss(rundir)["TOTAL"][0] / area
    if P != loss_300:
        qvlib.fail("post-processing alone gives %.10e W/m2, the whole run %.10e" % (P, loss_300))
    # Three iterations are not enough at 3000 A/m: the run writes its results
    # but reports them as not converged (status 3).
    rundir = os.path.join(work, "limit")
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(inputs(h, 1000.0, 3000.0, True, iterations=3))
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    doc = json.load(open(os.path.join(rundir, "output.json")))
    output = open(os.path.join(rundir, "output")).read()
    if (r.returncode != 3 or "the nonlinear AC iteration does not converge" not in r.stderr
            or "Max non_linear iteration." not in output or len(newton_errors(rundir)) != 3
            or doc.get("ERROR", {}).get("EXIT_CODE") != 3 or "not converged" not in doc["ERROR"].get("MESSAGE", "")
            or doc.get("NEWTON", {}).get("CONVERGE") not in (False, [False])
            or not os.path.exists(os.path.join(rundir, "solutions"))):
        qvlib.fail("iteration limit: status %d, stderr %s, output.json %s" % (r.returncode, r.stderr[-400:], doc))
    print("iteration limit: status 3, reported as not converged")
    print("AC nonlinear slab: passed")


if __name__ == "__main__":
    qvlib.main(body)
