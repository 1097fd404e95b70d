"""A LOOP coil (1000 A, mean radius 0.1 m, cross-section 1 cm x 1 cm, plane
z = 0.4 m) above an iron plate (mu_r = 1000, 0.6 m x 0.6 m x 0.05 m, top face
at z = 0), air around both. The plate is the total-potential region, the air
the reduced-potential region of the coil. Near the coil's centre the plate's
reaction is negligible (its image lies 0.8 m away), so the flux density there
is the coil's own field: on the axis mu0 I R^2 / (2 (R^2 + z^2)^1.5); the run's
values at the element centres near the axis must match the loop's field at
those centres within 1 %. The magnetic energy of the plate must converge under
two refinements (each change smaller than the one before)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I, R, ZC, WR, WA = 1000.0, 0.1, 0.4, 0.01, 0.01
MU_R = 1000.0
SIZES = (0.04, 0.028, 0.02)   # element size in the plate, m
TOL_FIELD = 0.01


def input_text(**kw):
    return qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.loop(I, R, ZC, WR, WA)], potential=1), **kw)


def axis_field_error(where, rows):
    """Largest |B - B_loop| / |B_loop| over the air elements near the axis
    around the coil's centre, with the on-axis formula for reference. The
    stored solution holds only the reduced field there: the loop's field is
    added to it."""
    worst, n = 0.0, 0
    for r in rows:
        x, y, z = r[3]
        if r[1] != 2 or math.hypot(x, y) > 0.03 or abs(z - ZC) > 0.05:
            continue
        ref = qvlib.thick_loop_B(I, R, ZC, WR, WA, x, y, z)
        b = [r[4][k] + (ref[k] if where == "stored solution" else 0.0) for k in range(3)]
        err = math.sqrt(sum((b[k] - ref[k]) ** 2 for k in range(3))) / math.sqrt(sum(v * v for v in ref))
        worst, n = max(worst, err), n + 1
    if n < 5:
        qvlib.fail("only %d elements near the axis at the coil" % n)
    on_axis = qvlib.MU0 * I * R ** 2 / (2.0 * R ** 3)
    return worst, n, on_axis


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    energies = []
    for level, h in enumerate(SIZES):
        rundir = os.path.join(work, "level%d" % level)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "coil_plate.bdf")
        qvlib.gmsh_mesh(os.path.join(lib, "coil_plate.geo"), mesh, h=h)
        doc = qvlib.run(exe, rundir, input_text(), mesh)
        w_from, w = qvlib.total_region_energy(doc, rundir, {0: MU_R, 1: 1.0})
        energies.append(w)
        where, rows = qvlib.element_B(rundir)
        worst, n, on_axis = axis_field_error(where, rows)
        print("level %d: h = %.3f m, unknowns %s, plate energy %.6e J (%s); B near the axis at the coil (%s): "
              "largest deviation from the loop field %.3f %% over %d elements (mu0 I R^2/(2 (R^2+z^2)^1.5) at "
              "the centre: %.6e T)" % (level, h, qvlib.unknowns(rundir), w, w_from, where, 100 * worst, n, on_axis))
        if worst > TOL_FIELD:
            qvlib.fail("B near the coil deviates %.3f %% from the loop's field (tolerance %.0f %%)"
                       % (100 * worst, 100 * TOL_FIELD))
        if not w > 0.0:
            qvlib.fail("plate energy %g is not positive" % w)
    d1, d2 = abs(energies[1] - energies[0]), abs(energies[2] - energies[1])
    print("energy changes %.4e J then %.4e J, ratio %.3f" % (d1, d2, d1 / d2 if d2 > 0 else float("inf")))
    if not d2 < d1:
        qvlib.fail("the plate energy does not converge: %s" % energies)
    print("coil and plate: passed")


qvlib.main(body)
