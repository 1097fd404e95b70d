"""Restarts of AC runs with a sliding surface (MOTION 2): the sector of the
sliding_surface_ac_nonlinear case (rotor r 0.2 .. 0.5 m turned by three
grid steps inside a stator r 0.5 .. 0.8 m, eight grid positions per 90
degrees, a sinusoidal magnet in the rotor, conducting saturating iron in
the rotor and a stator tooth of the same iron on the face).

A run restarted from its own stored AC solution ("solutions" of the first
run as "old_solutions"; DATA_TYPE 1, the complex solution mapped through
both potentials maps, and DATA_TYPE 3, the values as they stand) starts at
the answer: the linear solve of the sector with linear iron must give the
same field at every phase within a few ICCG iterations where the fresh
solve needs many. The grid unknowns of the face are unknowns like the
others: a start that left them at zero would leave the field along the
face to be found again.

The Newton iteration of the saturating sector, restarted from the stored
solution of a run whose magnet is weaker (0.8 M0), must converge to the
field of the fresh run at every phase. Restarted from the fresh run's own
solution it starts at the answer: it must end at once (no Newton solve, no
"not converged" status) with the same field."""
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_ac_nonlinear", "sliding_ac_nonlinear_case")

TURN = 3 * base.STEP


def linear(text):
    """The same run with the iron linear (mu_r 1000, no B-H curve)."""
    text = qvlib.with_card(text, "* STATIC", "0 0 1 0 2 0 0 0")
    for mat in (base.IRON, base.STATOR_IRON):
        sigma = repr(base.SIGMA) if mat == base.IRON else "0"
        text = qvlib.swap(text, "\n%d 0 1 %s 1000 0 0 0 0 0\n" % (mat, sigma),
                          "\n%d 0 0 %s 1000 0 0 0 0 0\n" % (mat, sigma))
    return text


def restarted(text, data_type):
    return qvlib.with_card(text, "* INITIAL_STEP * DATA_TYPE", "0 %d 0 0" % data_type)


def iterations(rundir, kind):
    doc = json.load(open(os.path.join(rundir, "output.json")))
    value = doc.get(kind, {}).get("ITERATION")
    if value is None:
        qvlib.fail("%s: output.json has no %s ITERATION entry" % (rundir, kind))
    def total(v):
        return sum(total(u) for u in v) if isinstance(v, list) else v
    return total(value)


def fresh_run(exe, work, name, text):
    rundir = os.path.join(work, name)
    sector.write_meshes(rundir, base.material(0.0))
    qvlib.run(exe, rundir, text)
    return rundir


def restart_run(exe, work, name, text, old, data_type):
    rundir = os.path.join(work, name)
    sector.write_meshes(rundir, base.material(0.0))
    shutil.copyfile(os.path.join(old, "solutions"), os.path.join(rundir, "old_solutions"))
    qvlib.run(exe, rundir, restarted(text, data_type))
    return rundir


MAGNET_CARD = "\n%d 0 0.0 0.0 1.0\n" % base.MAGNET


def main(exe, work):
    text = linear(base.sliding_text(TURN))
    fresh = fresh_run(exe, work, "linear", text)
    reference, done = base.phase_rows(fresh), iterations(fresh, "ICCG")
    for data_type in (1, 3):
        again = restart_run(exe, work, "linear_restart_%d" % data_type, text, fresh, data_type)
        base.compare(base.phase_rows(again), reference, "linear, restarted (DATA_TYPE %d), against the fresh run"
                     % data_type)
        taken = iterations(again, "ICCG")
        print("    ICCG iterations: fresh %d, restarted %d" % (done, taken))
        if taken > 3 or done < 30:
            qvlib.fail("restarted (DATA_TYPE %d): %d ICCG iterations against %d fresh" % (data_type, taken, done))
    text = base.sliding_text(TURN)
    weaker = fresh_run(exe, work, "nonlinear_weaker", qvlib.swap(text, MAGNET_CARD, MAGNET_CARD.replace("1.0", "0.8")))
    fresh = fresh_run(exe, work, "nonlinear", text)
    for data_type in (1, 3):
        again = restart_run(exe, work, "nonlinear_restart_%d" % data_type, text, weaker, data_type)
        base.compare(base.phase_rows(again), base.phase_rows(fresh),
                     "nonlinear, restarted (DATA_TYPE %d) from the weaker magnet's field, against the fresh run"
                     % data_type)
    at_answer = restart_run(exe, work, "nonlinear_restart_at_answer", text, fresh, 1)
    base.compare(base.phase_rows(at_answer), base.phase_rows(fresh), "nonlinear, restarted at its own answer")
    if iterations(at_answer, "NEWTON") != 0:
        qvlib.fail("restarted at its own answer: %d Newton iterations" % iterations(at_answer, "NEWTON"))
    print("sliding surface AC restart: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
