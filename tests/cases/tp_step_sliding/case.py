"""The periodic start vector (TP_STEP) of a run with a sliding mover.

The magnet block of ../tp_correction_sliding moves along x below a sliding
face under a conducting plate; face and model are anti-periodic with a pitch
of 1 m, so half a period later the plate's field has changed sign while the
field in the mover's frame repeats. With TP_STEP = -(steps per half period)
each step may start its solve from the solution half a period back, the
mover's unknowns as they were, the others with the opposite sign:
- the start vector changes no answer: the Joule loss of every step equals
  that of the same run without TP_STEP to the solver's tolerance, for the
  linear plate and for the saturating plate solved by Newton (the plate's
  screening current decays over about ten periods, so the start of half a
  period back is rarely nearer than the previous step's solution).

The machine of ../sliding_machine_torque (a two-pole salient rotor in a
six-tooth stator under the antiperiodic condition of 180 degrees, the
teeth's blocks turning the field once per unit of time, the rotor turning
with it; no conductors) in transient steps (theta 1) and in static steps:
every step's field is that of its position and sources, so half a period on
the stator's field is minus its field now and the rotor, turned by one
pitch, sees in its own frame the field it sees now. With TP_STEP = -24
(half the period of 48 steps) every step after the first half period
starts from the solution half a period back, the rotor's unknowns as they
were and the stator's reversed (were the rotor's reversed too, that start
would be off by twice the rotor's field and never taken), and the rotor's
torque equals that of the run without TP_STEP to 1e-6 of its largest.
"""
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

base = qvlib.sibling_case("tp_correction_sliding", "tp_correction_sliding_case")
machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_torque_case")
PERIODS = 3


def tp_input(tp_step, saturating):
    text = base.run_input(PERIODS, saturating=saturating)
    steps = PERIODS * base.STEPS
    return qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 %d 0" % (steps, base.DT, tp_step))


def main(exe, work):
    failures = []
    for plate, saturating in (("linear", False), ("saturating", True)):
        loss, taken = {}, 0
        for tp in (0, -base.HALF):
            rundir = os.path.join(work, "%s_TP_STEP_%d" % (plate, tp))
            doc = base.run(exe, rundir, tp_input(tp, saturating))
            loss[tp] = base.losses(doc, PERIODS)
            if tp:
                taken = open(os.path.join(rundir, "output"), errors="replace").read().count(
                    "*** set periodic initial value ***")
        peak = max(abs(v) for v in loss[0])
        same = max(abs(a - b) for a, b in zip(loss[-base.HALF], loss[0])) / peak
        print("%-10s plate: TP_STEP %d against none: step losses %.2e apart (of the largest); %d solves started "
              "from the periodic start vector" % (plate, -base.HALF, same, taken))
        if same > 1e-6:
            failures.append("%s: the TP_STEP run is %.2e off the run without" % (plate, same))
    half = machine.STEPS // 2
    steps = half + machine.TOOTH_STEPS
    for kind, static_card in (("transient", "0 0 0 1 2 0 0 0"), ("static", "1 0 0 0 2 0 0 0")):
        torque, taken = {}, 0
        for tp in (0, -half):
            text = machine.machine_input(36, steps, machine.THETA0)
            text = qvlib.with_card(text, "* STATIC", static_card)
            text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
            text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
            text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 %d 0" % (steps, -1.0 / machine.STEPS,
                                                                                   1.0 / machine.STEPS, tp))
            rundir = os.path.join(work, "machine_%s_TP_STEP_%d" % (kind, tp))
            doc = machine.run_machine(exe, rundir, 1, text)
            torque[tp] = [r[5] for r in machine.nodal(doc, "ROTOR")]
            if tp:
                taken = open(os.path.join(rundir, "output"), errors="replace").read().count(
                    "*** set periodic initial value ***")
        scale = max(abs(v) for v in torque[0])
        same = max(abs(a - b) for a, b in zip(torque[-half], torque[0])) / scale
        print("machine, %-9s steps: TP_STEP %d against none: torques %.2e apart (of the largest); %d of the %d "
              "steps after the first half period started from the periodic start vector"
              % (kind, -half, same, taken, steps - half))
        if len(torque[-half]) != steps or same > 1e-6:
            failures.append("machine, %s steps: the TP_STEP run is %.2e off the run without" % (kind, same))
        if taken < steps - half:
            failures.append("machine, %s steps: only %d solves took the periodic start vector" % (kind, taken))
    if failures:
        qvlib.fail("; ".join(failures))
    print("periodic start vector with a sliding mover: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
