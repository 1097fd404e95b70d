"""The periodic start vector (TP_STEP) of runs with moving coils, deformed
meshes, and together with the time-periodic correction (N_CORRECT).

The screened field of ../tp_correction_shield (two thin sheets screening
the air between them from a uniform field B0 sin(wt) along z, tau = 8
periods), its source swinging along its own field (../tp_correction_moving_coil)
or the air between the sheets deforming round a rigid block carried across
the gap (../tp_correction_deformed_mesh); both paths repeat every half
period. A step may start its solve from the solution TP_STEP steps back
(with the sign of TP_STEP): a start, not an answer. Each run with TP_STEP
gives at every step the inside field of the same run without it to 1e-7 of
the amplitude (the solves stop at ICCG_CONV 1e-12), and some of its steps
took that start: plain runs with TP_STEP = steps per period (the screened
field's offset, decaying over tau, keeps the reversed field of half a
period back off), corrected runs (the simplified anti-periodic correction)
with TP_STEP = -(steps per half period).

The sliding mover of ../tp_correction_sliding (a magnet block moving below
a conducting plate, anti-periodic with a pitch of 1 m) beside the full and
the simplified anti-periodic corrections with TP_STEP = -(steps per half
period), the mover's unknowns kept and the others reversed (as the
corrections keep them): the Joule loss of every step equals that of the corrected run without
TP_STEP to 1e-6 of the largest, and some steps took the start."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import DEFORMING, RIGID, deformed, moving
from screened_slab import CELLS_GAP, STEPS

PERIODS = 3  # the first without the start one period back


def taken(rundir):
    return open(os.path.join(rundir, "output"), errors="replace").read().count("*** set periodic initial value ***")


def screened(exe, work, failures):
    if CELLS_GAP != 4:
        qvlib.fail("the gap is not four cells")
    xs, h = screened_slab.layers()
    mesh, static, f, inside_field = screened_slab.model(work)
    # The gap's middle cells of their own material (the deformed mesh).
    deformed_mesh = os.path.join(work, "deformed.bdf")
    qvlib.layered_bdf(deformed_mesh, xs, [2, 1, DEFORMING, RIGID, RIGID, DEFORMING, 1, 2], h)
    nodes, _ = qvlib.read_bdf(deformed_mesh)
    deformed_static = qvlib.swap(static, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n4 0 0 0 1 0 0 0 0 0\n")
    deformed_static = qvlib.swap(deformed_static, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 ",
                                 "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 ")
    half = -(STEPS // 2)
    for kind in ("moving source", "deformed mesh"):
        for name, n_correct, option, tp_step in (("plain", 0, 0, STEPS), ("simplified correction", half, 1, half)):
            field, amplitude = {}, 1.0
            for tp in (0, tp_step):
                rundir = os.path.join(work, ("%s %s TP_STEP %d" % (kind, name, tp)).replace(" ", "_"))
                os.makedirs(rundir, exist_ok=True)
                if kind == "moving source":
                    text = moving(screened_slab.transient_input(static, f, PERIODS, n_correct, 0, option, tp_step=tp), f)
                    qvlib.run(exe, rundir, text, mesh)
                else:
                    text = screened_slab.transient_input(deformed_static, f, PERIODS, n_correct, 0, option, tp_step=tp)
                    text, moved = deformed(text, f, nodes, xs)
                    qvlib.write_bdf(os.path.join(rundir, "deform_mesh.bdf"), moved, [])
                    qvlib.run(exe, rundir, text, deformed_mesh)
                field[tp] = inside_field(rundir, range(1, PERIODS * STEPS + 1))
                if tp == 0:
                    amplitude = (max(field[0]) - min(field[0])) / 2
            same = max(abs(a - b) for a, b in zip(field[tp_step], field[0])) / amplitude
            print("%s, %s: TP_STEP %d against none %.2e of the amplitude; %d steps started from the periodic "
                  "start vector" % (kind, name, tp_step, same, taken(rundir)))
            if len(field[tp_step]) != PERIODS * STEPS or same > 1e-7:
                failures.append("%s, %s: the TP_STEP run is %.2e off the run without" % (kind, name, same))
            if taken(rundir) == 0:
                failures.append("%s, %s: no step took the periodic start vector" % (kind, name))


def sliding(exe, work, failures):
    base = qvlib.sibling_case("tp_correction_sliding", "tp_correction_sliding_case")
    steps = PERIODS * base.STEPS
    tp = -base.HALF  # also the correction's N_CORRECT
    for name, option in (("full", 0), ("simplified", 1)):
        loss = {}
        for tp_step in (0, tp):
            text = base.run_input(PERIODS, n_correct=tp, option=option)
            text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 %d %d 0" %
                                   (steps, base.DT, tp, option, tp_step))
            rundir = os.path.join(work, ("sliding %s TP_STEP %d" % (name, tp_step)).replace(" ", "_"))
            loss[tp_step] = base.losses(base.run(exe, rundir, text), PERIODS)
        peak = max(abs(v) for v in loss[0])
        same = max(abs(a - b) for a, b in zip(loss[tp], loss[0])) / peak
        started = taken(rundir)
        print("sliding mover, %s anti-periodic correction: TP_STEP %d against none: step losses %.2e apart (of the "
              "largest); %d steps started from the periodic start vector" % (name, tp, same, started))
        if len(loss[tp]) != len(loss[0]) or same > 1e-6:
            failures.append("sliding mover, %s correction: the TP_STEP run is %.2e off the run without" % (name, same))
        if started == 0:
            failures.append("sliding mover, %s correction: no step took the periodic start vector" % name)


def main(exe, work):
    failures = []
    screened(exe, work, failures)
    sliding(exe, work, failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("periodic start vector with moving parts and corrections: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
