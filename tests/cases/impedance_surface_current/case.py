"""The surface current of impedance boundaries ("surface_current" file).

The slab of ../ac_surface_impedance (sigma = 1e6 S/m, thickness D = 20
skin depths, its interior left out of the mesh, its two faces impedance
surfaces) in the uniform field H0 = 1 A/m (peak) along z of a UNIF source.
The conductor screens its interior, so each face carries the surface
current K = n x H0 z (n the normal out of the conductor): |K| = H0 along -y
on the face x = +D/2 and +y on the face x = -D/2, in phase with H0 (all of
it at phase 0, none at phase 90), within the 3 % of the sibling case.

Outside AC (the same model as a static run) an impedance surface has no
frequency for its admittance sqrt(omega sigma / 2 mu): the run solves
without it, warns so, and its rows in the file are zeros."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, RATIO = 1.0e6, 0.01, 0.005, 20.0
TOL = 0.03


def steps(path):
    """[{element: values}] of the element blocks of every step."""
    return [{k: list(v) for k, v in elements.items()} for elements, _ in qvlib.native_steps(path)]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    delta = D / RATIO
    w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
    h = delta
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2, -D / 2, D / 2, D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "faces.bdf")
    tets = qvlib.layered_bdf(mesh, xs, [2, 1, None, 1, 2], h, surfaces=[(2, 3, -1), (3, 3, 1)])
    # The triangles follow the tetrahedra: two on the face x = -D/2, then two on x = +D/2.
    face = {tets + 1: 1.0, tets + 2: 1.0, tets + 3: -1.0, tets + 4: -1.0}
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")

    def control_input(unif, bn0_planes, ht0_planes, magnetic=0):
        text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                   source=qvlib.coil_source([unif], potential=1), magnetic=magnetic, energy=0,
                                   iccg_conv=1.0e-10, bn0_planes=bn0_planes, ht0_planes=ht0_planes)
        text = text.replace("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n",
                            "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 1\n", 1)
        return qvlib.swap(text, "COIL_FORCE *\n0 0 ", "COIL_FORCE *\n0 1 ")  # CURRENT 1

    text = control_input(unif, [(0, 1, 0, 0), (0, 1, 0, h)],
                         [(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    ac = qvlib.ac_input(text.replace("2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n"
                                     "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n3 1 %r 1 0 0\n" % SIGMA, 1),
                        w / (2 * math.pi), average=0, print_heat=0)
    rundir = os.path.join(work, "ac")
    qvlib.run(exe, rundir, ac, mesh)
    phases = steps(os.path.join(rundir, "surface_current"))
    if len(phases) != 2 or sorted(phases[0]) != sorted(face):
        qvlib.fail("AC: phases %d, rows %s" % (len(phases), [sorted(p) for p in phases]))
    for n, sign in face.items():
        Kx, Ky, Kz, K = phases[0][n]
        print("phase 0, element %d: K = (%.5e, %.5e, %.5e)" % (n, Kx, Ky, Kz))
        if abs(Ky - sign) > TOL or abs(Kx) > TOL or abs(Kz) > TOL or abs(K - abs(Ky)) > 1e-6:
            qvlib.fail("AC: surface current of element %d at phase 0: %s" % (n, phases[0][n]))
        if phases[1][n][3] > TOL:
            qvlib.fail("AC: surface current of element %d at phase 90: %s" % (n, phases[1][n]))
    # Outside AC: the five-value card of static runs. The faces are plain
    # boundaries of the air then (Ht = 0): the static source field H0 x
    # crosses them.
    unif_x = qvlib.unif(qvlib.MU0, 0.0, 0.0).replace(" 0\n", " 1\n")
    static = control_input(unif_x, [(0, 1, 0, 0), (0, 1, 0, h), (0, 0, 1, 0), (0, 0, 1, h)],
                           [(1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)]).replace(
        "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n"
        "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n3 1 %r 1 0\n" % SIGMA, 1)
    rundir = os.path.join(work, "static")
    qvlib.run(exe, rundir, static, mesh)
    err = open(os.path.join(rundir, ".stderr")).read()
    if "the impedance surfaces (surface materials of TYPE 1) take part only in AC runs" not in err:
        qvlib.fail("static: no warning: %s" % err)
    rows = steps(os.path.join(rundir, "surface_current"))
    if len(rows) != 1 or sorted(rows[0]) != sorted(face) or any(v != [0.0] * 4 for v in rows[0].values()):
        qvlib.fail("static: surface current rows %s" % rows)
    print("impedance surface current: passed")


qvlib.main(body)
