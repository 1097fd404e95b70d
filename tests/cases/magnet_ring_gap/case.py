"""A magnetic circuit: a ring r1 < r < r2 about the z axis, a slab 0 < z < T
between two Bn = 0 planes, made of a magnet sector (angle am, magnetized
along the circle: Br = 1.2 T as MT in a cylindrical system, recoil mu_r =
1.05), an air gap sector (angle ag) and iron (mu_r 1000) around the rest.
Inside and outside the ring a flux-excluding material (mu_r MU_OUT) keeps the
flux in the ring, so that no flux fringes at the gap. Around the circle H.dl
sums to zero, and the flux is the same in every sector: B_gap = Br / (1 +
mu_r g / l_m + mu_r l_i / (mu_i l_m)) with g / l_m = ag / am and l_i / l_m =
(2 pi - am - ag) / am. The iron carries its flux closer to the axis (B about
1/r), so the flux crosses radii near the sector faces and B in the gap
varies over the radius; its mean tangential value over the gap elements
must come within 1 % of the law."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

BR, MU_M, MU_I, MU_OUT = 1.2, 1.05, 1000.0, 1.0e-3
AM, AG, T, H = 0.5, 0.1, 0.01, float(os.environ.get("RING_H", "0.005"))
TOL = 0.01

SOURCE = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 1 0.0 %r 0.0\n" % BR)
COORDINATES = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n"
               "*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n1 2 0 0 0\n"
               "*  EX  *\n1 0 0\n*  EZ  *\n0 0 1\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    li = (2.0 * math.pi - AM - AG) / AM
    expected = BR / (1.0 + MU_M * AG / AM + MU_M * li / MU_I)
    text = qvlib.control_input(materials=[(1, 0, 0, MU_M), (2, 0, 0, MU_I), (3, 0, 0, 1.0), (4, 0, 0, MU_OUT)],
                               source=SOURCE, bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)])
    default = "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n"
    if default not in text:
        qvlib.fail("no coordinate card to replace")
    text = text.replace(default, COORDINATES)
    rundir = os.path.join(work, "ring")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "ring.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "ring.geo"), mesh, T=T, am=AM, ag=AG, h=H)
    qvlib.run(exe, rundir, text, mesh)
    where, rows = qvlib.element_B(rundir)
    gap = [r for r in rows if r[1] == 3]
    if len(gap) < 20:
        qvlib.fail("only %d gap elements" % len(gap))
    bt = br = 0.0
    for r in gap:
        x, y = r[3][0], r[3][1]
        rho = math.hypot(x, y)
        bt += (-y * r[4][0] + x * r[4][1]) / rho
        br += (x * r[4][0] + y * r[4][1]) / rho
    bt, br = bt / len(gap), br / len(gap)
    err = abs(bt - expected) / expected
    print("gap: B_theta %.5f T, B_r %.5f T from %d elements (%s), circuit law %.5f T, error %.3f %%"
          % (bt, br, len(gap), where, expected, 100 * err))
    if err > TOL:
        qvlib.fail("B in the gap is %.3f %% off the circuit law (tolerance %.0f %%)" % (100 * err, 100 * TOL))
    print("magnet ring gap: passed")


qvlib.main(body)
