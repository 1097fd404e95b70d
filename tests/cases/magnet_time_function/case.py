"""A nonlinear magnet whose MAGNET source has a time function other than the
constant 1: its magnetization is the function's value a(t) times the
curve's. Sphere of radius 1 m, magnetized along z, no other source; its
curve is the straight recoil line from (-Br / (mu_r mu0), 0) to (0, Br), so
the magnet is linear and equals, element by element, the linear magnet
(MAGNET INPUT_TYPE 0, permeability mu_r, M = Br along z) of the same time
function. The function is a(t) = 0.5 t, static steps at t = 1 and 2:
- every element's B equals that of the linear magnet in both steps;
- B at t = 2 is twice B at t = 1 in every element;
- B inside is 2 a Br / (mu_r + 2), that of the uniformly magnetized sphere."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU0 = qvlib.MU0
BR, MU_R = 1.2, 1.05
H_SIZE = 0.2
swap = qvlib.swap
TIME = ("* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n3 0\n*   C0 .. C6   *\n0 0.5 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def control(nonlinear):
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, 0.0)], potential=1)
    if nonlinear:
        source += ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 3 1 4\n"
                   "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n1 0 1 %r 0\n"
                   "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n" % MU_R)
        curves = ("0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 2 0\n%r 0\n0 %r\n"
                  % (-BR / (MU_R * MU0), BR))
    else:
        source += ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 3 1 0\n"
                   "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 0 0 %r\n" % BR)
        curves = "0 0 0 0 0\n"
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=source,
                               nonlinear=1 if nonlinear else 0, curves=curves, newton_conv=1e-9,
                               newton_iterations=30, iccg_conv=1e-11)
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "2 0.0 1.0 1 0 0 0 0 0 0\n")
    text = swap(text, "1 1 1 0 0 0 0\n", "1 2 1 0 0 0 0\n")
    # The UNIF source keeps time function 1 (the constant 0 here: B0 is 0).
    text = swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")],
                TIME.replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n") +
                "* TIME_ID * OPTION *\n1 0\n*   C0 .. C6   *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    return text


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    runs = {}
    for nonlinear in (True, False):
        rundir = os.path.join(work, "nonlinear" if nonlinear else "linear")
        qvlib.run(exe, rundir, control(nonlinear), mesh)
        runs[nonlinear] = [qvlib.solution_B(rundir, k) for k in (0, 1)]
    failures = []
    for k in (0, 1):
        lin = {r[0]: r[5] for r in runs[False][k]}
        non = {r[0]: r[5] for r in runs[True][k]}
        scale = max(math.sqrt(sum(c * c for c in b)) for b in lin.values())
        worst = max(abs(x - y) for e in lin for x, y in zip(lin[e], non[e]))
        print("t = %d: nonlinear against linear magnet, largest difference %.3e T of %.3e T" % (k + 1, worst, scale))
        if sorted(lin) != sorted(non) or worst > 1e-6 * scale:
            failures.append("t = %d: the nonlinear magnet differs from the linear one by %.3e T" % (k + 1, worst))
    one = {r[0]: r[5] for r in runs[True][0]}
    two = {r[0]: r[5] for r in runs[True][1]}
    scale = max(math.sqrt(sum(c * c for c in b)) for b in two.values())
    worst = max(abs(2.0 * x - y) for e in one for x, y in zip(one[e], two[e]))
    print("B(t = 2) - 2 B(t = 1): largest %.3e T of %.3e T" % (worst, scale))
    if worst > 1e-6 * scale:
        failures.append("B at t = 2 is not twice B at t = 1 (%.3e T off)" % worst)
    for k, a in ((0, 0.5), (1, 1.0)):
        rows = [r for r in runs[True][k] if r[1] == 0 and math.sqrt(sum(v * v for v in r[4])) < 0.5]
        b = sum(r[5][2] for r in rows) / len(rows)
        want = 2.0 * a * BR / (MU_R + 2.0)
        print("t = %d: B inside %.5f T, sphere %.5f T" % (k + 1, b, want))
        if abs(b - want) > 0.02 * want:
            failures.append("t = %d: B inside %.5f T, the sphere's %.5f T" % (k + 1, b, want))
    if failures:
        qvlib.fail("; ".join(failures))
    print("magnet time function: passed")


qvlib.main(body)
