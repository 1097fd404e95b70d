"""The simplified time-periodic correction (TP_EEC_OPTION 1, anti-periodic
form) of a conductor on a deforming material driven by a CIRCUIT: the ring
of ../motion_deformed_conductor_circuit (ELMCUR on a voltage supply) below
the plunger, which rises and falls as p = d (1 - cos(2 w t)) / 2, its path
repeating every half period of the supply's sin(wt). The ring's load and
resistance follow its stretched elements (its inductance L(p) changes by a
fifth over the path); the period is about L / R, so a plain run started
from rest carries a decaying offset for many periods. THETA 2/3, so the
old level of each step takes the supply's load and resistance of the
positions of the step before.

Checks, on the supply current of every step, against the last period of a
long plain run (ten periods; its own offset left is below 1e-3 of the
amplitude): the corrected runs (N_CORRECT = -steps per half period) meet it
in their third period within 2e-3 of the amplitude, without N_BACK and
with N_BACK 8 (the run goes back half a path, from p = 0 to p = d: the
steps computed again take their old level with the ring's load and
resistance where the kept step put the nodes; with those of the period's
end the third period came 5e-3 off)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import replace  # noqa: E402

circuit = qvlib.sibling_case("motion_deformed_conductor_circuit", "motion_deformed_conductor_circuit_case")

D = circuit.D
STEPS = 32  # per period
PERIOD = 6e-6  # s; L / R of the ring at rest is 5.9e-6 s
LONG_PERIODS = 10
SIGMA = 1e3
TOLERANCE = 2e-3


def control(periods, n_correct=0, n_back=0):
    steps = periods * STEPS
    dt = PERIOD / STEPS
    text = circuit.control((0.0, 0.0), True, steps, dt, SIGMA, circuit.circuit_block(0))
    text = circuit.with_time_function_2(text, (
        "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
        "%r 0 0 0 %r 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (D / 2, -D / 2, PERIOD / 2)))
    head = "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
    text = replace(text, head + "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                   head + "0 0 0 1 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % PERIOD)
    text = replace(text, "%d 0.0 %r 1 0 0 0 0" % (steps, dt),
                   "%d 0.0 %r 1 0 %d %d %d" % (steps, dt, n_correct, n_back, 1 if n_correct else 0))
    return replace(text, "2000 0 1.0 1.0 0 0", "2000 0 0.6666667 0.6666667 0 0")


def main():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = circuit.geometry()

    def currents(name, periods, n_correct=0, n_back=0):
        I = circuit.listing(circuit.run(exe, work, name, control(periods, n_correct, n_back), mesh))[0]
        if len(I) != periods * STEPS:
            qvlib.fail("%s: %d steps printed, %d expected" % (name, len(I), periods * STEPS))
        return I[-STEPS:]

    settled = currents("long", LONG_PERIODS)
    amplitude = (max(settled) - min(settled)) / 2
    offset = abs(sum(settled)) / STEPS / amplitude
    print("settled period: amplitude %.6e A, mean %.1e of it" % (amplitude, offset))
    if offset > 1e-3:
        qvlib.fail("the long run has not settled (mean %.1e of the amplitude)" % offset)
    failures = []
    for n_back in (0, 8):
        name = "corrected N_BACK %d" % n_back
        got = currents(name.replace(" ", "_"), 3, -(STEPS // 2), n_back)
        worst = max(abs(u - v) for u, v in zip(got, settled)) / amplitude
        print("%s: third period %.5f of the amplitude off the settled period" % (name, worst))
        if worst > TOLERANCE:
            failures.append("%s: third period %.5f of the amplitude off" % (name, worst))
    if failures:
        qvlib.fail("; ".join(failures))
    print("deformed conductor circuit correction: passed")


qvlib.main(main)
