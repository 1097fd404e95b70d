"""Iron loss of the half-period averages (AVERAGE -1) of a static
sliding-surface run.

The machine of ../sliding_half_period_iron_loss (a two-pole salient iron
rotor inside a six-tooth iron stator under the antiperiodic condition of 180
degrees, the field turned once per unit of time by the teeth's magnetized
blocks, the rotor turning with it) solved by static steps: the model has no
conductors, so each step's field is that of the rotor's position and the
blocks' magnetization at its time. Half a period on the stator's field is
minus its field now, while the rotor, turned by one pitch of the
antiperiodic condition, sees in its own frame the field it sees now. The
half-period average (AVERAGE -1, STEP_INTERVAL 48 over the stored 24 steps,
the second half mirrored: the stator reversed, the rotor as it was) must
give, element by element, the iron loss of the full-period average (AVERAGE
1 over the 48 steps of the period, the second half solved) by the Bmax law,
1e-6 of the largest; the rotor's elements must carry loss. A rotor that
does not turn by whole pitches over half the period stops at input."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

transient = qvlib.sibling_case("sliding_half_period_iron_loss", "sliding_half_period_iron_loss_case")
machine, average, N = transient.machine, transient.average, transient.N


def static_input(steps, average_switch, speed=360.0):
    text = transient.loss_input(steps, average_switch, 1, speed=speed)
    return qvlib.with_card(text, "* STATIC", "1 0 0 0 2 0 0 0")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    full, half = os.path.join(work, "full"), os.path.join(work, "half")
    machine.run_machine(exe, full, 1, static_input(N + 1, 1))
    machine.run_machine(exe, half, 1, static_input(N // 2 + 1, -1))
    a, b = average.loss_rows(os.path.join(full, "iron_loss")), average.loss_rows(os.path.join(half, "iron_loss"))
    rotor = transient.rotor_elements(full)
    largest = max(max(v) for v in a.values()) if a else 0.0
    rotor_largest = max([max(v) for e, v in a.items() if e in rotor] + [0.0])
    worst = max([abs(a[e][c] - b[e][c]) if e in b else float("inf") for e in a for c in (0, 1)] + [0.0])
    print("static steps: %d loss elements (%d in the rotor), largest %.6e W/kg, the rotor's %.6e W/kg; half period "
          "against the full period %.3e W/kg" % (len(a), len([e for e in a if e in rotor]), largest, rotor_largest,
                                                 worst))
    if set(a) != set(b) or not a or rotor_largest < 1e-3 * largest or worst > 1e-6 * largest:
        qvlib.fail("the static half-period average differs from the full period's")
    refused = os.path.join(work, "refused")
    os.makedirs(refused, exist_ok=True)
    qvlib.expect_refused_at_input(exe, refused, static_input(N // 2 + 1, -1, speed=270.0),
                                  "AVERAGE -1: the iron loss of the half-period averages (AVERAGE -1) of a "
                                  "sliding-surface run with a rotor or mover that does not move by the same whole number of pitches")
    print("static sliding half-period iron loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
