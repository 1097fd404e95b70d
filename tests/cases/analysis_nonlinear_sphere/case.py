"""Nonlinear iron sphere (radius 1 m, single-valued B-H curve of saturating
iron) in the uniform field B0 = 1 T along z of a UNIF source, air around it.
Inside a sphere of any isotropic material the field stays uniform, and its
point (B_in, H_in) lies on the curve and on the line B_in + 2 mu0 H_in = 3 B0.
The run's B at the centre (the mean of the element values within 0.4 m of the
centre, from the magnetic result file) must come within 3 % of that point's B_in, the curve taken as the run
takes it (H linear in B between the table's points).

The same run with the matrix stored as asymmetric (ILU-BiCGSTAB) on 3
threads (its threaded form, whose Newton solves start from the iterate they
are given as the sequential form's do) must converge to the same point: its
B at the centre within 0.1 % of the first run's. Each Newton iteration lists
the relative residual of the nonlinear equations at its start solution, that
is of its zero correction: 1 in the first iteration (the reference is that
iteration's right-hand side), and after the first full Newton step a value
that the nonlinearity fixes, not the linear solver (within 5 % of the first
run's)."""
import math
import re
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

B0, JS, MU_I = 1.0, 1.8, 2000.0
H_SIZE = 0.28   # element size on the sphere, m
TOL = 0.03


def curve():
    """(H, B) points of the curve B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js))."""
    hs = [0.0] + [10.0 ** (1.0 + 5.2 * k / 39.0) for k in range(40)]
    return [(h, qvlib.MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * qvlib.MU0 * h / (2.0 * JS)))
            for h in hs]


def H_of_B(points, b):
    for (h0, b0), (h1, b1) in zip(points, points[1:]):
        if b < b1:
            return h0 + (h1 - h0) * (b - b0) / (b1 - b0)
    (h0, b0), (h1, b1) = points[-2], points[-1]
    return h0 + (h1 - h0) * (b - b0) / (b1 - b0)


def operating_point(points):
    lo, hi = 0.0, 3.0 * B0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if mid + 2.0 * qvlib.MU0 * H_of_B(points, mid) > 3.0 * B0:
            hi = mid
        else:
            lo = mid
    return lo, H_of_B(points, lo)


def solve(exe, work, name, text, mesh):
    """Runs one variant; returns B at the centre (T, z component) and the Newton record."""
    rundir = os.path.join(work, name)
    doc = qvlib.run(exe, rundir, text, mesh)
    newton = doc.get("NEWTON", {})
    if not newton.get("CONVERGE") or not all(newton["CONVERGE"]):
        qvlib.fail("%s: the Newton iteration did not converge: %s" % (name, newton))
    where, rows = qvlib.element_B(rundir)
    inner = [r for r in rows if r[1] == 1 and math.sqrt(sum(v * v for v in r[3])) < 0.4]
    if len(inner) < 5:
        qvlib.fail("%s: only %d elements near the centre" % (name, len(inner)))
    b = [sum(r[4][k] for r in inner) / len(inner) for k in range(3)]
    errors = [float(e) for e in re.findall(r"Non_linear iteration No\.\s*\d+\s+error =\s*(\S+)",
                                           open(os.path.join(rundir, "output"), errors="replace").read())]
    print("%s: unknowns %s, Newton: %s, errors %s; B_centre = (%.5f, %.5f, %.5f) T from %d elements (%s)"
          % (name, qvlib.unknowns(rundir), newton, errors, b[0], b[1], b[2], len(inner), where))
    if len(errors) < 2 or errors[0] != 1.0:
        qvlib.fail("%s: the first Newton iteration lists %s, not the residual 1 of its zero correction"
                   % (name, errors[:1]))
    return b[2], errors


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    points = curve()
    cards = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    cards += "".join("%.10e %.10e\n" % p for p in points)

    def text(threads):
        return qvlib.control_input(materials=[(1, 0, 1, 1000.0), (2, 1, 0, 1.0)],
                                   source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                   nonlinear=1, newton_conv=1.0e-5, newton_iterations=50, curves=cards,
                                   threads=threads)
    b_in, h_in = operating_point(points)
    os.makedirs(work, exist_ok=True)
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    b, errors = solve(exe, work, "run", text(1), mesh)
    err = abs(b - b_in) / b_in
    h_run = H_of_B(points, b)
    print("on the curve at H = %.1f A/m, B + 2 mu0 H = %.5f T against 3 B0 = %.5f T; operating point "
          "B_in = %.5f T, H_in = %.1f A/m; error of B %.3f %%"
          % (h_run, b + 2 * qvlib.MU0 * h_run, 3 * B0, b_in, h_in, 100 * err))
    if err > TOL:
        qvlib.fail("B at the centre is %.3f %% off the operating point (tolerance %.0f %%)" % (100 * err, 100 * TOL))
    asymmetric = qvlib.with_card(text(3), "* TREE_GAUGE", "-1 0 0 0 1 1")
    b3, errors3 = solve(exe, work, "asymmetric_3_threads", asymmetric, mesh)
    gap = abs(b3 - b) / b
    print("asymmetric on 3 threads: B_centre %.3f %% from the first run's" % (100 * gap))
    if gap > 1e-3:
        qvlib.fail("asymmetric on 3 threads: B at the centre %.3f %% off the first run's" % (100 * gap))
    if abs(errors3[1] - errors[1]) > 0.05 * errors[1]:
        qvlib.fail("asymmetric on 3 threads: the second Newton iteration lists %g, the first run %g"
                   % (errors3[1], errors[1]))
    print("nonlinear sphere: passed")


qvlib.main(body)
