"""A cylinder of radius R = 1 m magnetized across its axis (Br = 1.2 T along
x, recoil mu_r = 1.05), infinitely long: a slab 0 < z < T between two Bn = 0
planes, in air out to radius L = 16 m, where the mesh ends (A = 0 there).
Inside the flux density is uniform along x; with k = (L / R)^2 the
two-dimensional solution gives B = Br / (1 + mu_r (k + 1) / (k - 1)), which
is Br / (mu_r + 1) for an unbounded space. The mean B of the elements within
0.5 m of the axis must come within 0.5 % of it, without a part across M."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

BR, MU_R, R, L, T, H_SIZE = 1.2, 1.05, 1.0, 16.0, 0.1, 0.1
TOL = 0.005

SOURCE = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 %r 0.0 0.0\n" % BR)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    k = (L / R) ** 2
    expected = BR / (1.0 + MU_R * (k + 1.0) / (k - 1.0))
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 0, 0, 1.0)], source=SOURCE,
                               bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)])
    rundir = os.path.join(work, "cylinder")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "cylinder.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "cylinder.geo"), mesh, h=H_SIZE, T=T, R=R, L=L)
    qvlib.run(exe, rundir, text, mesh)
    where, rows = qvlib.element_B(rundir)
    inner = [r for r in rows if r[1] == 1 and (r[3][0] ** 2 + r[3][1] ** 2) ** 0.5 < 0.5 * R]
    if len(inner) < 20:
        qvlib.fail("only %d elements near the axis" % len(inner))
    b = [sum(r[4][i] for r in inner) / len(inner) for i in range(3)]
    err = abs(b[0] - expected) / expected
    print("B inside (%.5f, %.5f, %.5f) T from %d elements (%s); analytic %.5f T (unbounded %.5f T), error %.3f %%"
          % (b[0], b[1], b[2], len(inner), where, expected, BR / (MU_R + 1.0), 100 * err))
    if err > TOL:
        qvlib.fail("B inside is %.3f %% off (tolerance %.1f %%)" % (100 * err, 100 * TOL))
    if abs(b[1]) > 0.005 * expected or abs(b[2]) > 0.005 * expected:
        qvlib.fail("B inside has a part across M: %s" % b)
    print("cylinder magnetized across its axis: passed")


qvlib.main(body)
