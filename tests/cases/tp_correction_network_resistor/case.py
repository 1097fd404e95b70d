"""The time-periodic correction with a variable resistor (VR) in a NETWORK.

The voltage-driven ring of ../tp_correction_circuit in its conducting medium
(time constant L / R of about eight periods, a sine voltage switched on at
t = 0, so that the current carries a DC offset that decays over many
periods), here on a NETWORK: the voltage source, a resistor R0 (about the
ring's own resistance, which halves the time constant) and the ring as the
FEM element, in series. The variable resistor's value is a time function,
so the step matrix changes at every step and the correction matrix takes
each step's share of it.

- A variable resistor of the constant value R0 gives the currents of the
  fixed resistor R0 at every step to 1e-9 of the amplitude, uncorrected and
  with the full correction (periodic N_CORRECT = N and anti-periodic
  N_CORRECT = -N/2, THETA_NETWORK 1/2 and 2/3): the correction takes the
  resistances of the steps as it takes the constant ones.
- A resistor R0 (1 + 0.5 cos(2 w t)) (period T/2, so that the anti-periodic
  state exists): the anti-periodic correction's second period and the
  periodic correction's fourth (it leaves about T / (2 tau), an eighth, of
  the offset at each correction) are within 1 % of the settled period of a
  long plain run at every step (of its amplitude), where the plain run's
  second period is off by more than 10 %.
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

winding = qvlib.sibling_case("tp_correction_circuit", "winding_case")
STEPS = winding.STEPS
R0 = 3.0e-5       # Ohm, about the ring's own resistance
TAU = 6.367e-4    # s, L / R of the ring alone (../tp_correction_circuit)
LONG_PERIODS = 40
FIXED = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 8\nEND\n" % R0
VARIABLE = "NETWORK 0 0\nVPS 1 1 2 1\nVR 2 2 3 2\nFEM 3 3 1 8\nEND\n"


def with_resistance(text, frequency, swing):
    """Time function 2: R0 (1 + swing cos(2 w t))."""
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    head = "* NO_CURVES * NO_T_DEPEND_CURVES"
    return qvlib.swap(text, head, "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  "
                      "C5    *   C6    *\n%r 0 0 0 %r 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" %
                      (R0, swing * R0, 0.5 / frequency) + head)


def run_currents(exe, rundir, text):
    doc = winding.run(exe, rundir, text)
    return winding.supply_currents(rundir, doc)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    frequency = winding.TAU_PERIODS / TAU
    failures = []

    def network_input(network, periods, n_correct, swing, theta_network=None):
        t = winding.transient_input(frequency, periods, n_correct, network=network)
        if theta_network is not None:
            t = winding.card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0.5 %r 0 0" % theta_network)
        return with_resistance(t, frequency, swing)

    # The constant value, as a variable resistor and as a fixed one.
    for theta_network in (None, 2.0 / 3.0):
        for name, n_correct in (("uncorrected", 0), ("periodic", STEPS), ("anti-periodic", -(STEPS // 2))):
            label = "%s%s" % (name, "" if theta_network is None else ", THETA_NETWORK 2/3")
            tag = label.replace(" ", "_").replace(",", "").replace("/", "_")
            fixed = run_currents(exe, os.path.join(work, "fixed_" + tag), network_input(FIXED, 2, n_correct, 0.0,
                                                                                         theta_network))
            variable = run_currents(exe, os.path.join(work, "variable_constant_" + tag),
                                    network_input(VARIABLE, 2, n_correct, 0.0, theta_network))
            amplitude = max(abs(v) for v in fixed[STEPS:])
            worst = max(abs(a - b) for a, b in zip(fixed, variable)) / amplitude
            print("%-35s variable resistor of constant value against the fixed one: %.2e of the amplitude" %
                  (label, worst))
            if len(fixed) != 2 * STEPS or len(variable) != 2 * STEPS or worst > 1e-9:
                failures.append("%s: the constant variable resistor is %.2e off the fixed one" % (label, worst))

    # The varying resistor.
    long_dir = os.path.join(work, "varying_long")
    settled = run_currents(exe, long_dir, network_input(VARIABLE, LONG_PERIODS, 0, 0.5))
    settled = settled[(LONG_PERIODS - 1) * STEPS:]
    amplitude = (max(settled) - min(settled)) / 2
    print("varying resistor, settled period: current amplitude %.5e A" % amplitude)
    # The periodic form leaves about T / (2 tau) of the offset at each
    # correction (an eighth here): its fourth period is judged.
    for name, n_correct, judged in (("uncorrected", 0, 2), ("anti-periodic", -(STEPS // 2), 2),
                                    ("periodic", STEPS, 4)):
        periods = max(judged, 3)
        currents = run_currents(exe, os.path.join(work, "varying_" + name),
                                network_input(VARIABLE, periods, n_correct, 0.5))
        offs = [max(abs(a - b) for a, b in zip(currents[k * STEPS:(k + 1) * STEPS], settled)) / amplitude
                for k in range(periods)]
        print("varying resistor, %-14s per period, largest step difference from the settled period %s" %
              (name, " ".join("%.3f %%" % (100 * o) for o in offs)))
        if n_correct == 0:
            if offs[1] < 0.1:
                failures.append("varying resistor, uncorrected: settled already (%.3f)" % offs[1])
        elif offs[judged - 1] > 0.01:
            failures.append("varying resistor, %s: period %d %.3f %% off the settled one" %
                            (name, judged, 100 * offs[judged - 1]))
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrections with a variable resistor: passed")


qvlib.main(body)
