"""The impedance-boundary slab of ../ac_surface_impedance (sigma = 1e6 S/m,
d/delta = 20, two faces of impedance triangles, a uniform AC field of peak H0
along the faces) with a nonlinear impedance material on the B-H curve
B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js)) (mu_i = 1000,
Js = 1.6 T), solved by the nonlinear AC iteration (NON_LINEAR 2). The column
is one dimensional, so the surface field is H0 and the loss per face is
(1/2) R H0^2 for the surface impedance Z = R + jX in force.
- Low field, IMP_TYPE 3 with HK/K = 1e11 A/m: the blend is the linear
  impedance of MU but for a weight 1e-10 of the saturated one, so the loss
  must equal that of the linear impedance run (same SIGMA and MU) to 1e-6.
- The surface current density of every impedance element at the phases 0
  and 90 degrees (H0 = 1e4 A/m) has the length H0 of n x H.
- IMP_TYPE 1 at H0 = 1e3, 1e4 and 1e5 A/m (RELAXATION 0.5: in saturation the
  plain re-solve swings about the answer): each run
  converges, and the loss per face is (1/2) R(H0) H0^2 within 3 %, R of the
  curve point at H0: R = 16 / (3 pi sigma delta), delta = sqrt(2 H / (sigma w
  AGARWAL B)); with MATRIX_ASYMMETRICITY 1 (both halves stored) the run
  at 1e4 A/m gives the same loss (1e-6)."""
import math
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, RATIO = 1.0e6, 0.01, 0.005, 20.0
MU_I, JS, AGARWAL = 1000.0, 1.6, 1.0
TOL = 0.03
SMAT = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n"


def curve():
    hs = [0.0] + [10.0 ** (1.0 + 5.5 * k / 59.0) for k in range(60)]
    return [(h, qvlib.MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * qvlib.MU0 * h / (2.0 * JS)))
            for h in hs]


def B_of_H(h):
    return qvlib.MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * qvlib.MU0 * h / (2.0 * JS))


def control(h, w, h0, smat_card, nonlinear, relaxation, current=False, asymmetric=False):
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0 * h0).replace(" 0\n", " 1\n")
    curves = "0 0 0 0 0\n"
    if nonlinear:
        points = curve()
        curves = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
        curves += "".join("%.12e %.12e\n" % p for p in points)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                               iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR),
                                           (1, 0, 0, D / 2 + AIR)], curves=curves,
                               newton_conv=1.0e-7, newton_iterations=60)
    text = text.replace(SMAT, SMAT.replace("2 0 0", "2 0 1"), 1)
    text = text.replace("2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n" + smat_card, 1)
    if current:  # the surface current file of each phase instead of the one-cycle averages
        text = text.replace("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 ",
                            "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 1 ", 1)
        text = qvlib.ac_input(text, w / (2 * math.pi), average=0, print_heat=0, phases=(0.0, 360.0, 45.0))
    else:
        text = qvlib.ac_input(text, w / (2 * math.pi), phases=(0.0, 360.0, 10.0))
    if nonlinear:
        text = text.replace("* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 2 0 0\n", 1)
        text = text.replace("\n1e-07 1.0 60 0 0 0 0 0\n", "\n1e-07 %r 60 0 0 0 0 0\n" % relaxation, 1)
    if asymmetric:  # both halves of the matrix stored
        text = qvlib.swap(text, "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 1\n")
    return text


def impedance_loss(doc):
    heat = doc.get("HEAT", {}).get("IMPEDANCE")
    if heat is None:
        qvlib.fail("output.json has no HEAT IMPEDANCE entry: %s" % doc)
    return heat["TOTAL"][0]


def surface_current_steps(path):
    """Per output step (a "STEP" record): {element number: (Jx, Jy, Jz)} of its element rows."""
    steps, rows = [], None
    for line in open(path):
        v = [t for t in line.replace(",", " ").split()]
        if v and v[0] == "STEP":
            rows = {}
            steps.append(rows)
            continue
        if rows is not None and len(v) >= 5 and v[0].isdigit():
            try:
                rows[int(v[0])] = tuple(float(t) for t in v[1:4])
            except ValueError:
                pass
    return steps


def body():
    exe, work = sys.argv[1], sys.argv[2]
    delta = D / RATIO
    w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
    h = delta
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2, -D / 2, D / 2, D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "faces.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 1, None, 1, 2], h, surfaces=[(2, 3, -1), (3, 3, 1)])
    area = 2 * h * h
    linear_card = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n3 1 %r 1 0 0\n" % SIGMA

    def card(imp_type, k, hk):
        return ("* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n3 1 %r 1 %d\n"
                "*B_H_CURVE * AGARWAL *   K  *    HK  *\n1 %r %r %r\n" % (SIGMA, imp_type, AGARWAL, k, hk))

    def run(name, h0, smat_card, nonlinear, relaxation=1.0, current=False, asymmetric=False):
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, control(h, w, h0, smat_card, nonlinear, relaxation, current, asymmetric), mesh)
        if nonlinear:
            newton = doc.get("NEWTON", {})
            errors = [float(m.group(1)) for m in re.finditer(r"Non_linear iteration No\.\s*\d+\s+error =\s*(\S+)",
                                                             open(os.path.join(rundir, "output")).read())]
            if newton.get("CONVERGE") not in (True, [True], [[True]]):
                qvlib.fail("%s: the iteration did not converge: %s, errors %s" % (name, newton, errors))
            print("%s: %d iterations, errors %s" % (name, len(errors), " ".join("%.2e" % e for e in errors)))
        return rundir if current else impedance_loss(doc) / area

    p_lin = run("linear", 1.0, linear_card, False)
    p_low = run("low_field", 1.0, card(3, 1.0, 1.0e11), True)
    rel = abs(p_low - p_lin) / p_lin
    print("low field: nonlinear %.10e W/m2, linear %.10e W/m2, difference %.2e" % (p_low, p_lin, rel))
    if rel > 1.0e-6:
        qvlib.fail("at low field the nonlinear impedance differs from the linear one by %.2e" % rel)
    previous = 0.0
    for h0 in (1.0e3, 1.0e4, 1.0e5):
        P = run("h%g" % h0, h0, card(1, 0.0, 0.0), True, 0.5)
        B = B_of_H(h0)
        d = math.sqrt(2.0 * h0 / (SIGMA * w * AGARWAL * B))
        expected = 0.5 * 16.0 / (3.0 * math.pi * SIGMA * d) * h0 ** 2
        err = abs(P - expected) / expected
        print("H0 = %g A/m: loss per face %.6e W/m2, (1/2) R H0^2 %.6e W/m2, error %.3f %%" % (h0, P, expected, 100 * err))
        if err > TOL:
            qvlib.fail("H0 = %g A/m: loss %.3f %% off" % (h0, 100 * err))
        if not P > previous:
            qvlib.fail("the loss does not grow with the field at H0 = %g A/m" % h0)
        previous = P
        if h0 == 1.0e4:  # the same with both halves of the matrix stored (MATRIX_ASYMMETRICITY 1)
            P_asym = run("h%g_asymmetric" % h0, h0, card(1, 0.0, 0.0), True, 0.5, asymmetric=True)
            print("H0 = %g A/m, MATRIX_ASYMMETRICITY 1: loss per face %.6e W/m2, %.2e off" % (h0, P_asym,
                                                                                           abs(P_asym - P) / P))
            if abs(P_asym - P) > 1.0e-6 * P:
                qvlib.fail("H0 = %g A/m: MATRIX_ASYMMETRICITY 1 gives %.6e W/m2, the symmetric run %.6e" % (h0, P_asym, P))
    # The surface current density of the impedance elements at the phases 0
    # and 90 degrees: the real and imaginary part of n x H, of length H0.
    h0 = 1.0e4
    rundir = run("current", h0, card(1, 0.0, 0.0), True, 0.5, current=True)
    steps = surface_current_steps(os.path.join(rundir, "surface_current"))
    if len(steps) < 3 or not steps[0]:
        qvlib.fail("surface_current holds %d phase steps" % len(steps))
    worst = 0.0
    for number, J0 in steps[0].items():
        J90 = steps[2].get(number)
        if J90 is None:
            qvlib.fail("element %d is missing at 90 degrees" % number)
        worst = max(worst, abs(math.sqrt(sum(a * a + b * b for a, b in zip(J0, J90))) / h0 - 1.0))
    print("surface current of %d impedance elements: |J| = H0 within %.2e" % (len(steps[0]), worst))
    if worst > 1.0e-3:
        qvlib.fail("the surface current density differs from H0 by %.2e" % worst)
    print("AC nonlinear impedance: passed")


if __name__ == "__main__":  # loaded by ../ac_nonlinear_dielectric_forms too
    qvlib.main(body)
