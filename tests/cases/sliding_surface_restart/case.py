"""The restart of a sliding-surface (MOTION 2) transient run: the sector
of the sliding_surface_sources case (rotor r 0.2 .. 0.5 m inside a stator
r 0.5 .. 0.8 m, eight grid positions per 90 degrees, iron on both sides)
with both coils ramped from zero (I = I0 t / dt) and the rotor turning one
grid step per step beside its conducting block (sigma 1e7, off the face),
whose eddy currents carry the history of the run.

The whole run of six steps, and the same run in two halves: three steps,
then a run restarted from the stored step 3 ("solutions" of the first half
as "old_solutions", INITIAL_TIME at step 3, the stored mesh and matrices)
for three more steps. The restart continues the run exactly: steps 4 to 6
of the second half equal those of the whole run in every element. A run
that started the grid unknowns of the face from zero would break the field
along the face at step 4; the eddy currents' share of step 6 shows the
history matters."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")

STEPS, HALF, DT = 6, 3, 0.01


def run_text(steps, start_step=None):
    """The transient run of `steps` steps of DT from t = 0, or restarted at
    start_step (INITIAL_TIME start_step DT, stored mesh and matrices)."""
    t = sector.sliding_sector(base.base_text(0.0, conductor=True), base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0,
                              base.STEP / DT)
    t = base.steps_input(t, steps, transient=True)
    t = qvlib.swap(t, "\n0 1 0 0 0 0 0\n", "\n0 %r 0 0 0 0 0\n" % (1.0 / DT))
    start = 0.0 if start_step is None else start_step * DT
    t = qvlib.with_card(t, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, start, DT))
    if start_step is None:
        return t
    t = qvlib.with_card(t, "* INITIAL_STEP * DATA_TYPE", "%d 0 0 0" % start_step)
    return qvlib.with_card(t, "* PRE_PROCESSING", "0 0")


def by_step(rows):
    """{step number: field} of a run's element-centre file."""
    return {int(round(t / DT)): f for t, f in rows.items()}


def main(exe, work):
    whole = os.path.join(work, "whole")
    base.mesh_dir(whole, base.material(0.0, True), True)
    qvlib.run(exe, whole, run_text(STEPS))
    halves = os.path.join(work, "halves")
    base.mesh_dir(halves, base.material(0.0, True), True)
    qvlib.run(exe, halves, run_text(HALF))
    shutil.copyfile(os.path.join(halves, "solutions"), os.path.join(halves, "old_solutions"))
    qvlib.run(exe, halves, run_text(STEPS - HALF, HALF))
    a, b = by_step(base.step_rows(whole)), by_step(base.step_rows(halves))
    for step in range(HALF + 1, STEPS + 1):
        if step not in b:
            qvlib.fail("the restarted run wrote no step %d" % step)
        base.compare(b[step], a[step], "restarted at step %d, step %d against the whole run" % (HALF, step),
                     2e-9, absolute=1e-12)
    # The conductor's eddy currents: the field at the last step differs from
    # that of a run without the conductor's conductivity.
    plain = os.path.join(work, "without_eddy_currents")
    base.mesh_dir(plain, base.material(0.0, True), True)
    text = run_text(STEPS).replace("\n%d 0 0 %r 1 0 0 0 0 0\n" % (base.CONDUCTOR, base.CONDUCTOR_SIGMA),
                                   "\n%d 0 0 0 1 0 0 0 0 0\n" % base.CONDUCTOR)
    qvlib.run(exe, plain, text)
    c = by_step(base.step_rows(plain))
    change = max(max(abs(a[STEPS][p][i] - c[STEPS][p][i]) for i in range(3)) for p in a[STEPS])
    print("the eddy currents move B at step %d by up to %.3e T" % (STEPS, change))
    if change < 1e-4:
        qvlib.fail("the conductor's eddy currents left the field unchanged: the restart check proves nothing")
    print("sliding surface restart: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
