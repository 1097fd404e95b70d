"""The time-periodic correction with nonlinear elements in a NETWORK.

The voltage-driven ring of ../tp_correction_circuit in its conducting medium
(here at twice its frequency: time constant L / R of about sixteen periods;
a sine voltage switched on at t = 0, so that the current carries an offset
that decays over many periods) on a NETWORK: the voltage source, a
nonlinear element and the ring as the FEM element, in series. The
elements' voltages follow the corrected currents: the correction is
solved with them (Newton's method), not with their slopes alone.

- A diode (D1, forward resistance a tenth of the ring's, reverse ten times
  it): the periodic state is rectified (a mean current of about 0.6 of the
  amplitude) and has no anti-periodic form. The periodic correction
  (N_CORRECT = steps per period) leaves, like that of a linear winding,
  about T / (2 tau) of the offset after its first correction; after its
  second (third period) every step is within 1 % of the settled period of a
  long plain run, whose third period is still more than 10 % off. So with
  THETA_NETWORK 2/3. Placed back 4 steps (N_BACK 4: the corrected solution
  of step N - 4 and the last steps computed again from it), the second
  period is within 1 % already.
- A resistance that rises with the current (TAB, an odd law
  V(I) = -R (I + 4 I^3), 1.4 R at the amplitude): the anti-periodic
  correction (N_CORRECT = -steps per half period) brings the second period
  within 1 %, the periodic one the third.
- No corrected run warns (the correction's iterations and solves end
  within their tolerances).
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

winding = qvlib.sibling_case("tp_correction_circuit", "winding_case")
STEPS = winding.STEPS
TAU = 6.367e-4    # s, L / R of the ring alone (../tp_correction_circuit)
R_RING = 3.0e-5   # Ohm, about the ring's own resistance
HARDENING_CUBIC = 4.0  # 1/A^2
LONG_PERIODS = 60
TAU_PERIODS = 16.0  # periods per L / R of the ring alone
DIODE = "NETWORK 0 0\nVPS 1 1 2 1\nD1 2 2 3 %r %r\nFEM 3 3 1 8\nEND\n" % (0.1 * R_RING, 10.0 * R_RING)


def hardening_table():
    """V(I) = -R (I + 4 I^3) (network signs: a resistor carrying I has -R I)."""
    currents = [-3.0, -1.5, -1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 3.0]
    lines = "".join("%r %r\n" % (i, -R_RING * (i + HARDENING_CUBIC * i ** 3)) for i in currents)
    return "TABLE 1\n1 %d\n%s" % (len(currents), lines)


HARDENING = "NETWORK 0 0\n" + hardening_table() + "VPS 1 1 2 1\nTAB 2 2 3 1\nFEM 3 3 1 8\nEND\n"


def body():
    exe, work = sys.argv[1], sys.argv[2]
    frequency = TAU_PERIODS / TAU
    failures = []

    def network_input(network, periods, n_correct, n_back, theta_network):
        t = winding.transient_input(frequency, periods, n_correct, n_back=n_back, network=network)
        return winding.card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0.5 %r 0 0" % theta_network)

    def currents(name, network, periods, n_correct, n_back, theta_network):
        rundir = os.path.join(work, name)
        doc = winding.run(exe, rundir, network_input(network, periods, n_correct, n_back, theta_network))
        if n_correct != 0 and winding.correction_stops(rundir):
            failures.append("%s: a correction solve stopped short" % name)
        if "warning" in open(os.path.join(rundir, ".stderr"), errors="replace").read():
            failures.append("%s: warnings" % name)
        return winding.supply_currents(rundir, doc)

    # (label, network, THETA_NETWORK, forms as (name, N_CORRECT, N_BACK, period judged))
    variants = (
        ("diode", DIODE, 0.5, (("periodic", STEPS, 0, 3), ("N_BACK 4", STEPS, 4, 2))),
        ("diode, THETA_NETWORK 2/3", DIODE, 2.0 / 3.0, (("periodic", STEPS, 0, 3),)),
        ("hardening resistor", HARDENING, 0.5, (("anti-periodic", -(STEPS // 2), 0, 2), ("periodic", STEPS, 0, 3))),
    )
    for label, network, theta_network, forms in variants:
        tag = label.replace(" ", "_").replace(",", "").replace("/", "_")
        settled = currents(tag + "_long", network, LONG_PERIODS, 0, 0, theta_network)
        settled = settled[(LONG_PERIODS - 1) * STEPS:]
        amplitude = (max(settled) - min(settled)) / 2
        print("%s, settled period: current amplitude %.5e A, mean %.5e A" %
              (label, amplitude, sum(settled) / STEPS))
        for name, n_correct, n_back, judged in (("uncorrected", 0, 0, 3),) + forms:
            run = currents(tag + "_" + name.replace(" ", "_"), network, 3, n_correct, n_back, theta_network)
            offs = [max(abs(a - b) for a, b in zip(run[k * STEPS:(k + 1) * STEPS], settled)) / amplitude
                    for k in range(3)]
            print("%s, %-13s per period, largest step difference from the settled period %s" %
                  (label, name, " ".join("%.3f %%" % (100 * o) for o in offs)))
            if len(run) != 3 * STEPS:
                failures.append("%s, %s: %d steps" % (label, name, len(run)))
            elif n_correct == 0:
                if offs[judged - 1] < 0.1:
                    failures.append("%s, uncorrected: settled already (%.3f)" % (label, offs[judged - 1]))
            elif offs[judged - 1] > 0.01:
                failures.append("%s, %s: period %d %.3f %% off the settled one" %
                                (label, name, judged, 100 * offs[judged - 1]))
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrections with nonlinear network elements: passed")


if __name__ == "__main__":
    qvlib.main(body)
