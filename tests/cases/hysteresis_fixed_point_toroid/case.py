"""The play-model toroid of ../hysteresis_play_toroid solved by Newton-Raphson
and by the fixed point with the vacuum reluctivity (NON_LINEAR_METHOD -1),
both to a residual of 1e-8: the flux density of every core element at every
step agrees to 1e-4 of its peak. The core's law is the toroid's with every
field value a thousand times larger (a differential permeability of a few
mu0, so that the fixed point, which contracts by about 1 - 1/mu_r per
iteration, converges in tens of iterations), driven by a thousand times the
current, eight steps per period over two periods; the loops stay open."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

toroid = qvlib.sibling_case("hysteresis_play_toroid", "toroid")

SCALE, STEPS, CONV, TOL = 1000.0, 8, 1.0e-8, 1.0e-4


def scaled_shape():
    """The toroid's shape file with every tabulated field value times SCALE."""
    lines = []
    for line in toroid.shape_file().splitlines():
        s = line.split()
        if len(s) == 2 and not line.startswith("*") and "." in line:
            line = "%s %.17g" % (s[0], float(s[1]) * SCALE)
        lines.append(line)
    return "\n".join(lines) + "\n"


def run(exe, work, mesh, method):
    rundir = os.path.join(work, "method%d" % method)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(scaled_shape())
    text = toroid.control(False, amplitude=toroid.I0 * SCALE, steps=STEPS, solve=True)
    text = toroid.swap(text, "1e-06 1.0 60 0 0 0 0 0\n", "%r 1.0 1000 0 0 0 0 %d\n" % (CONV, method))
    doc = qvlib.run(exe, rundir, text, mesh)
    newton = doc.get("NEWTON", {})
    if not newton.get("CONVERGE") or not all(c is True for c in newton["CONVERGE"]):
        qvlib.fail("%s: the nonlinear iteration did not converge: %s" % (rundir, newton))
    return rundir


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = os.path.join(work, "toroid.bdf")
    qvlib.gmsh_mesh(os.path.join(HERE, "..", "hysteresis_play_toroid", "toroid.geo"), mesh, h=0.024,
                    T=toroid.T, r1=toroid.R1, r2=toroid.R2, R=toroid.R)
    newton, fixed = (toroid.steps_of_magnetic(run(exe, work, mesh, m)) for m in (0, -1))
    nodes, tets = qvlib.read_bdf(mesh)
    core = {t[0] for t in tets if t[1] == 1}
    if sorted(newton) != sorted(fixed) or len(newton) != STEPS + 1:
        qvlib.fail("the runs stored %d and %d steps, %d expected" % (len(newton), len(fixed), STEPS + 1))
    worst = peak = 0.0
    for t, rows in newton.items():
        for e in core:
            for c in range(3, 6):
                worst = max(worst, abs(rows[e][c] - fixed[t][e][c]))
                peak = max(peak, abs(rows[e][c]))
    print("core elements %d, peak B %.4f T, largest difference of B %.3e T" % (len(core), peak, worst))
    if not peak > 0.5 or worst > TOL * peak:
        qvlib.fail("the fixed point differs from Newton-Raphson by %g T (peak %g T)" % (worst, peak))
    # The loops are open: the period's loop area of the core is positive.
    energy = toroid.loop_energy(os.path.join(work, "method0"), mesh, toroid.I0 * SCALE, STEPS)
    if not energy > 0.0:
        qvlib.fail("no hysteresis loss in the core: %g J" % energy)
    # The fixed point with the material's own reluctivity has none to take
    # from a hysteresis law: stopped when the control input is read.
    rundir = os.path.join(work, "method1")
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(scaled_shape())
    text = toroid.control(False, amplitude=toroid.I0 * SCALE, steps=STEPS, solve=True)
    text = toroid.swap(text, "1e-06 1.0 60 0 0 0 0 0\n", "%r 1.0 1000 0 0 0 0 1\n" % CONV)
    qvlib.expect_refused_at_input(exe, rundir, text, "NON_LINEAR_METHOD 1: the fixed point with the material's "
                                  "reluctivity on the hysteresis law")
    print("hysteresis fixed point toroid: passed")


if __name__ == "__main__":
    qvlib.main(body)
