"""Linear iron sphere (mu_r = 1000, radius 1 m) in the uniform field of a UNIF
source (B0 = 1 T along z), air around it in a cube of half side 8 m. The
sphere is the total-potential region, the air the reduced-potential region of
the source. Inside the sphere the flux density is uniform,
B = 3 mu_r / (mu_r + 2) B0; the run's B at the centre (the mean of the element
values within 0.4 m of the centre, from the magnetic result file, checked
against the curl of the stored solution) must come within 3 % of it on the
moderate mesh, and the error must fall under two refinements."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, B0 = 1000.0, 1.0
SIZES = (0.24, 0.17, 0.12)   # element size in the sphere, m
TOL = 0.03


def centre_B(rows, radius):
    inner = [r for r in rows if r[1] == 1 and sum(v * v for v in r[3]) ** 0.5 < radius]
    if len(inner) < 5:
        qvlib.fail("only %d elements near the centre" % len(inner))
    return [sum(r[4][k] for r in inner) / len(inner) for k in range(3)], len(inner)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    expected = qvlib.sphere_centre_B(MU_R, B0)
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1))
    errors = []
    for level, h in enumerate(SIZES):
        rundir = os.path.join(work, "level%d" % level)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "sphere.bdf")
        qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=h)
        qvlib.run(exe, rundir, text, mesh)
        where, rows = qvlib.element_B(rundir)
        (bx, by, bz), n = centre_B(rows, 0.4)
        err = abs(bz - expected) / expected
        errors.append(err)
        print("level %d: h = %.3f m, unknowns %s, B_centre = (%.5f, %.5f, %.5f) T from %d elements, "
              "(%s), analytic %.5f T, error %.3f %%" % (level, h, qvlib.unknowns(rundir), bx, by, bz, n, where, expected,
                                                   100 * err))
        if abs(bx) > 0.01 * expected or abs(by) > 0.01 * expected:
            qvlib.fail("B at the centre is not along z: (%g, %g, %g)" % (bx, by, bz))
    for a, b in zip(errors, errors[1:]):
        print("error ratio %.3f" % (a / b if b > 0 else float("inf")))
    if errors[1] > TOL:
        qvlib.fail("B at the centre is %.3f %% off on the moderate mesh (tolerance %.0f %%)" % (100 * errors[1], 100 * TOL))
    if not (errors[0] > errors[1] > errors[2]):
        qvlib.fail("the error does not fall under refinement: %s" % errors)
    print("iron sphere: passed")


qvlib.main(body)
