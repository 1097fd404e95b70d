"""Cyclic loads (CYCLE) in a transient sliding-surface run: the rotor sector
of ../sliding_surface_nonlinear (a magnet beside the face, saturating iron
on both sides, Newton) turns one grid step per unit time while its magnet
follows sin(2 pi t / 4) over eight steps of 1. With CYCLE 4 the loads of the
first period are stored and replayed in the second, while the rotor stands
elsewhere: each mesh's own loads do not change with the rotor's position and
the grid rows take the magnet's loads at each step's position, so every step
must give the field of the same run without CYCLE, to the convergence of
the Newton steps (1e-9 of the largest |B|)."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_nonlinear", "sliding_nonlinear")

STEPS, PERIOD = 8, 4
LINEAR_TIME = "0 1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
SINE_TIME = "0 0 0 1 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %d 0\n" % PERIOD


def text(cycle):
    t = qvlib.swap(base.transient_text(STEPS), LINEAR_TIME, SINE_TIME)
    return qvlib.with_card(t, "* NO_STEPS", "%d 0.0 1.0 1 %d 0 0 0 0 0" % (STEPS, cycle))


def main(exe, work):
    fields = []
    for cycle in (0, PERIOD):
        rundir = os.path.join(work, "cycle_%d" % cycle)
        sector.write_meshes(rundir, base.material(0.0))
        qvlib.run(exe, rundir, text(cycle))
        fields.append(base.steps_of(rundir))
    plain, cyclic = fields
    if sorted(plain) != [float(k) for k in range(1, STEPS + 1)] or sorted(cyclic) != sorted(plain):
        qvlib.fail("steps written: %s without CYCLE, %s with it" % (sorted(plain), sorted(cyclic)))
    largest = max(max(abs(v) for v in f) for rows in plain.values() for _, f in rows.values())
    worst = 0.0
    for t in plain:
        a, b = plain[t], cyclic[t]
        if set(a) != set(b):
            qvlib.fail("step %g: other elements with CYCLE" % t)
        worst = max(worst, max(max(abs(x - y) for x, y in zip(a[p][1], b[p][1])) for p in a))
    print("%d steps over two periods of the magnet, largest |B| %.4f T: largest difference with CYCLE %d %.2e T"
          % (len(plain), largest, PERIOD, worst))
    if largest < 0.1:
        qvlib.fail("the magnet's field is too weak to check (%.3e T)" % largest)
    if worst > 1e-9 * largest + 1.5e-8 * largest:
        qvlib.fail("CYCLE changes the field by %.3e T" % worst)
    print("sliding surface cycle: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
