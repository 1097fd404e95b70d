"""The time-periodic correction of a transient steady-current run whose
moving conductor follows its temperature: the eddy-current brake of
steady_current_temperature (the plate a regular mesh of 20 layers moving at
20 m/s under the periodic magnet row, sigma(T) = 5e5 + 1e4 (T - 20) S/m,
TEMP_DEPEND with the plate at a given 95 degrees) with the magnets' strength
following cos(2 pi t / 20 us), 16 backward Euler steps a period. The step
matrices carry the tabled plate's motion terms (theta in T, -(1 - theta) in
R) and rate terms at the steps' temperatures; the correction matrix takes
the same (before, T took the plate's share of R, which lacks the motion
terms: the tabled run then drifts 7e-5 from the constant one).

(a) A plain run of 100 periods settles: its last two periods' losses agree
    to 1e-6 of the peak; its second period is more than 1.2 % of the peak
    off the settled one.
(b) With N_CORRECT -8 (anti-periodic: the field reverses every half period)
    the second period's loss is within 0.5 % of the peak of the settled
    period's at every step; with N_CORRECT 16 (periodic) the third period's,
    after its second correction, within 1 % (the periodic form's first
    correction leaves a share of the offset, as in the other tp_correction
    cases).
(c) The same runs at the constant conductivity of 95 degrees (1.25e6 S/m)
    give the same steps (1e-6): the correction takes the tabled plate's
    terms as the stored matrices take a constant plate's.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

temp = qvlib.sibling_case("steady_current_temperature", "steady_current_temperature")

PER, PERIOD, T_PLATE, V, LAYERS, LONG = 16, 2.0e-5, 95.0, 20.0, 20, 100


def transient_input(velocity, layers, sigma=None, steps=1, n_correct=0, **kw):
    text = temp.brake_input(velocity, layers, sigma, steps, **kw)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 %d 1" % (1 if sigma is None else 0))
    text = qvlib.with_card(text, "* NO_STEPS * INITIAL_TIME",
                           "%d 0.0 %r 1 0 %d 0 0 0 0" % (steps, PERIOD / PER, n_correct))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    # the magnets' strength: cos(2 pi t / PERIOD), switched on at full strength
    old = ("*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
           "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    return qvlib.swap(text, old, old.replace("1 0 0 0 0 0 0", "0 0 0 0 1 0 0").replace("\n0 0 0\n", "\n0 %r 0\n" % PERIOD))


def run(exe, work, name, steps, n_correct=0, sigma=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    temp.brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS)
    if sigma is None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(temp.TEMPERATURE_HEADER + "1 1 1 0 0 0\n2\n%r %r\n" % (0.0, T_PLATE))
    doc = qvlib.run(exe, rundir, transient_input(V, LAYERS, sigma, steps, n_correct))
    return list(doc["HEAT"]["JOULE"]["TOTAL"])


def body():
    exe, work = sys.argv[1], sys.argv[2]
    settled_run = run(exe, work, "plain_long", LONG * PER)
    settled, before = settled_run[-PER:], settled_run[-2 * PER:-PER]
    peak = max(settled)
    drift = max(abs(a - b) for a, b in zip(settled, before)) / peak
    print("plain run of %d periods: peak loss %.6e W, last two periods apart by %.1e of the peak" % (LONG, peak, drift))
    if drift > 1e-6:
        qvlib.fail("the plain run has not settled")

    def off(losses):
        # (a transient run's losses start at its second step)
        return max(abs(a - b) for a, b in zip(losses[-PER:], settled)) / peak

    plain = off(run(exe, work, "plain_two", 2 * PER))
    print("plain run, second period: %.2f %% of the peak off the settled period" % (100 * plain))
    if plain < 0.012:
        qvlib.fail("the plain run's second period is already settled: no test of the correction")
    for name, n, periods, bound in (("antiperiodic", -PER // 2, 2, 0.005), ("periodic", PER, 3, 0.01)):
        tabled = run(exe, work, name, periods * PER, n)
        constant = run(exe, work, name + "_constant", periods * PER, n, sigma=temp.sigma_of(T_PLATE))
        same = max(abs(a - b) for a, b in zip(tabled, constant)) / peak
        print("N_CORRECT %d: period %d %.3f %% of the peak off the settled period; tabled plate against the "
              "constant conductivity %.1e" % (n, periods, 100 * off(tabled), same))
        if off(tabled) > bound or same > 1e-6 or len(tabled) != len(constant):
            qvlib.fail("the corrected run with N_CORRECT %d does not reach the settled period" % n)
    print("time-periodic correction of the steady-current form with temperatures: passed")


if __name__ == "__main__":
    qvlib.main(body)
