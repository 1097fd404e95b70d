"""Sphere of radius 1 m uniformly magnetized along z (a MAGNET region of
Br = 1.2 T and recoil mu_r = 1.05) in air, in a cube of half side 8 m. Inside
the sphere the flux density is uniform, B = 2 Br / (mu_r + 2) along z. The
mean of the element values within 0.5 m of the centre (from the magnetic
result file, checked against the curl of the stored solution) must come within
1 % of it on the finer mesh, and the error must fall under refinement. The
magnetization file (B - mu0 H of the magnet elements, and of no other) holds,
element by element, M / mu_r + (1 - 1/mu_r) B of the linear magnet law
H = (B - M) / (mu_r mu0): the remanence Br along z where B is taken out."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, BR = 1.05, 1.2
SIZES = (0.2, 0.12)  # element size in the sphere, m
TOL = 0.01

SOURCE = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 0.0 0.0 %r\n" % BR)


def check_magnetization(rundir, rows):
    values = {}
    for line in open(os.path.join(rundir, "magnetization")):
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            values[int(f[0])] = [float(v) for v in f[1:]]
    magnet = {r[0]: r[4] for r in rows if r[1] == 1}
    if set(values) != set(magnet):
        qvlib.fail("the magnetization file holds %d elements, the magnet has %d" % (len(values), len(magnet)))
    worst = 0.0
    for n, B in magnet.items():
        M = [(1.0 - 1.0 / MU_R) * B[k] + (BR / MU_R if k == 2 else 0.0) for k in range(3)]
        worst = max(worst, max(abs(values[n][k] - M[k]) for k in range(3)))
    if worst > 1e-6 * BR:
        qvlib.fail("B - mu0 H differs from M / mu_r + (1 - 1/mu_r) B by %g T" % worst)
    print("magnetization file: %d magnet elements, largest difference %.2e T" % (len(values), worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    expected = 2.0 * BR / (MU_R + 2.0)
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 0, 0, 1.0)], source=SOURCE)
    switches = "0 0 3 0 0 0 0 0 0 0 0 0\n"
    if switches not in text:
        qvlib.fail("no output-switch card to set MAGNETIZATION in")
    text = text.replace(switches, "0 0 3 0 0 0 0 0 1 0 0 0\n")
    errors = []
    for level, h in enumerate(SIZES):
        rundir = os.path.join(work, "level%d" % level)
        mesh = os.path.join(rundir, "sphere.bdf")
        os.makedirs(rundir, exist_ok=True)
        qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=h)
        qvlib.run(exe, rundir, text, mesh)
        where, rows = qvlib.element_B(rundir)
        inner = [r for r in rows if r[1] == 1 and sum(v * v for v in r[3]) ** 0.5 < 0.5]
        if len(inner) < 5:
            qvlib.fail("only %d elements near the centre" % len(inner))
        b = [sum(r[4][k] for r in inner) / len(inner) for k in range(3)]
        err = abs(b[2] - expected) / expected
        errors.append(err)
        print("level %d: h = %.3f m, B_centre = (%.5f, %.5f, %.5f) T from %d elements (%s), analytic %.5f T, "
              "error %.3f %%" % (level, h, b[0], b[1], b[2], len(inner), where, expected, 100 * err))
        if abs(b[0]) > 0.01 * expected or abs(b[1]) > 0.01 * expected:
            qvlib.fail("B at the centre is not along z: %s" % b)
        check_magnetization(rundir, rows)
    if errors[-1] > TOL:
        qvlib.fail("B inside is %.3f %% off on the finer mesh (tolerance %.0f %%)" % (100 * errors[-1], 100 * TOL))
    if not errors[0] > errors[1]:
        qvlib.fail("the error does not fall under refinement: %s" % errors)
    print("magnetized sphere: passed")


qvlib.main(body)
