"""Time-periodic correction of a voltage-driven winding. The ring conductor
of circuit_coil_supplies (one series of a CIRCUIT on a voltage supply) sits
in a conducting medium (the whole mesh around it); a sine voltage switched
on at t = 0 drives it. Its current carries a DC offset that decays with the
winding's time constant L / R, here about eight periods, so that the loss
of the uncorrected run (Joule loss of the medium plus the winding's own
R I^2) stays far above the periodic one for many periods.

Checks, against the last period of a long uncorrected run (the discrete
periodic state) and the AC run of the same problem:
- the uncorrected run's second period still holds the offset: mean current
  above half its amplitude, loss more than ten times the tolerance above
  the periodic one;
- with the correction (periodic form, N_CORRECT = steps per period, and
  anti-periodic form, N_CORRECT = -steps per half period) the second period,
  the first after the correction, has the periodic current amplitude and
  loss within 2 % (of the long run and of the AC run) and an offset below
  10 % of the amplitude;
- the same with N_BACK (the corrected solution placed 4 steps back, those
  steps computed again, here across the boundary of two time segments):
  every step is replayed once and the second period meets the periodic
  state as well, and so it does with the simplified correction
  (TP_EEC_OPTION 1) placed back;
- the correction's own solve reaches its tolerance in every corrected run
  at ICCG_CONV 1e-10 (its matrix is very badly conditioned: the winding's
  current drives the tree-gauged field rows, which a periodic correction
  leaves without a rate term);
- a post-processing-only rerun of a corrected run reproduces its outputs;
- N_BACK runs that end before the step that would correct their last
  period (ends_before_correcting_step) replay the corrections they made and
  their last steps as solved;
- the same circuit as a NETWORK (a voltage source and the ring as its FEM
  element): uncorrected and corrected (periodic, and anti-periodic placed
  back) runs give the CIRCUIT runs' currents and losses, and so meet the
  periodic state alike; so do the corrected network runs with an asymmetric
  system.
- a saturating medium (saturating_medium): the supply currents of the
  corrected runs come within 1 % of those of the settled plain run, at every
  step of a period, in the first period after an anti-periodic correction
  and by the third after periodic ones, where the plain run needs more than
  ten periods; so too with THETA_NETWORK 2/3 beside THETA 1/2 (against a
  settled run of those weights).
"""
import json
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "circuit_coil_supplies")
V = 1.0e-3           # supply voltage amplitude (V)
SIGMA = 3.0e4        # conductivity of the medium around the ring (S/m)
TAU_PERIODS = 8.0    # periods per winding time constant
STEPS = 32           # per period
LONG_PERIODS = 48
TOL = 0.02


swap = qvlib.swap


card = qvlib.card


NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 8\nEND\n"


def base_input(network=None):
    """The ring on a voltage supply in the conducting medium, with the
    second-order theta method and the heat printed; with network, the supply
    given as that NETWORK block instead."""
    t = open(os.path.join(SOURCE_DIR, "input")).read()
    t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    t = card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0")
    t = card(t, "MAGNETIC_ENERGY", "0 0 0 0")
    t = card(t, "Q_AVERAGE * HEAT", "0 1 0 0")
    if network is not None:
        return swap(t, "2 10 40.0 3.0e7 0\n", "2 10 40.0 3.0e7 0\n" + network)
    return swap(t, "2 10 40.0 3.0e7 0\n",
                "2 10 40.0 3.0e7 0\nCIRCUIT\n"
                "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
                "1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n"
                "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")


def sine(text, frequency, phase):
    return swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                % (V, 1.0 / frequency, phase))


def transient_input(frequency, periods, n_correct=0, post_only=False, n_back=0, split=0, option=0, network=None,
                    asymmetric=False):
    """split > 0: two time segments of the same step length, the first of
    `split` steps; asymmetric: both triangles of the system (MATRIX_ASYMMETRICITY
    1), solved by ILU-GMRES."""
    steps = periods * STEPS
    dt = 1.0 / (frequency * STEPS)
    t = card(base_input(network), "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    if split:
        t = card(t, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 2 0 %d %d %d 0 0\n%d %r" %
                 (split, dt, n_correct, n_back, option, steps - split, dt))
    else:
        t = card(t, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 %d %d %d 0 0" % (steps, dt, n_correct, n_back, option))
    t = card(t, "INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    if asymmetric:
        t = card(t, "MATRIX_ASYMMETRICITY", "0 0 0 0 0 1")
        t = card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-13 1.0 1.2 10 4 0.5 0.5 0 1000")
    if post_only:
        t = card(t, "PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "0 0")
        t = card(t, "SOLVE_EQUATION * POST_PROCESSING", "0 1")
    return sine(t, frequency, -90.0)  # V sin(w t), switched on at t = 0


def ac_input(frequency):
    t = card(base_input(), "STATIC * STEP * AC", "0 0 1 0 0 0 0 0")
    t = swap(t, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
             "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n1 0.0 1.0 1 0 0 0 0 0 0\n",
             "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n" % frequency)
    t = swap(t, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
             "ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    return sine(t, frequency, 0.0)


def run(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE_DIR, "pre_geom"), os.path.join(rundir, "pre_geom"))
    return qvlib.run(exe, rundir, text)


def correction_stops(rundir):
    """The correction solves of the run that stopped short of their
    tolerance (each says so on standard error)."""
    return open(os.path.join(rundir, ".stderr"), errors="replace").read().count(
        "the solve of the time-periodic correction in step")


def supply_currents(rundir, doc=None):
    """The supply current of every printed step, in step order (of a
    network run: the ring's current, from output.json)."""
    if doc is not None and "NETWORK" in doc:
        return doc["NETWORK"]["CURRENT"]["2"]
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]


def losses(doc):
    """Joule loss of the medium plus that of the winding, per stored step (W)."""
    heat = doc.get("HEAT", {})
    medium, winding = heat.get("JOULE", {}).get("TOTAL", []), heat.get("SOURCE", {}).get("8", [])
    if not medium or len(medium) != len(winding):
        qvlib.fail("HEAT JOULE TOTAL and SOURCE 8 per step expected: %s" % list(heat))
    return [a + b for a, b in zip(medium, winding)]


def period(values, k):
    """Amplitude, mean and mean value of period k (0-based) of per-step values."""
    v = values[k * STEPS:(k + 1) * STEPS]
    if len(v) != STEPS:
        qvlib.fail("period %d: %d values" % (k, len(v)))
    return (max(v) - min(v)) / 2, sum(v) / STEPS


MEDIUM_MU, MEDIUM_JS = 3.0, 1.0e-5  # initial permeability, saturation polarisation (T)
SATURATED_FREQUENCY = 2.0 / 6.367e-4  # Hz: two periods per time constant of the ring in air
SETTLED_PERIODS = 36


def saturating_input(text, method=1, thetas=(0.5, 0.5)):
    """The run with the medium on the curve B = mu0 H + Js (2/pi) atan(pi
    (mu_i - 1) mu0 H / (2 Js)), steps solved by Newton (method 1) or
    fixed-point passes (3), with THETA and THETA_NETWORK thetas."""
    hs = [0.0] + [10.0 ** (-2.0 + 6.0 * k / 49.0) for k in range(50)]
    curve = [(h, qvlib.MU0 * h + MEDIUM_JS * 2.0 / math.pi *
              math.atan(math.pi * (MEDIUM_MU - 1.0) * qvlib.MU0 * h / (2.0 * MEDIUM_JS))) for h in hs]
    t = swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "1 0 1 %r 1 0 0 0 0 0\n" % SIGMA)
    t = swap(t, "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n",
             "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n" %
             len(curve) + "".join("%.10e %.10e\n" % q for q in curve))
    t = card(t, "STATIC * STEP * AC", "0 0 0 1 0 %d 0 0" % method)
    t = card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 %r %r 0 0" % thetas)
    return card(t, "NON_LINEAR_CONV", "1.0e-8 1.0 50 0 0 0 0 0")


# Per THETA and THETA_NETWORK: name, N_CORRECT, N_BACK, method, network,
# periods, first period (1-based) within 1 %. The supply rows weight their
# resistive and source terms by THETA_NETWORK, the field rows by THETA; the
# first step after a correction settles every row with either weights (at
# THETA 1/2, settling only the rows without rate leaves 15 % in the currents).
SATURATING_RUNS = (
    ((0.5, 0.5), (("anti-periodic", -(STEPS // 2), 0, 1, None, 3, 2),
                  ("anti-periodic N_BACK", -(STEPS // 2), 4, 1, None, 3, 2),
                  ("anti-periodic fixed point", -(STEPS // 2), 0, 3, None, 3, 2),
                  ("network anti-periodic", -(STEPS // 2), 0, 1, NETWORK, 3, 2),
                  ("periodic", STEPS, 0, 1, None, 5, 4))),
    ((0.5, 2.0 / 3.0), (("anti-periodic", -(STEPS // 2), 0, 1, None, 3, 2),)),
)


def saturating_medium(exe, work):
    """The medium saturates: the winding's inductance follows the current,
    and a corrected flux carries another current at the correcting step
    than the period's mean. Against the settled plain run of the same
    THETA and THETA_NETWORK, per step."""
    failures = []
    for thetas, runs in SATURATING_RUNS:
        tag = "" if thetas == (0.5, 0.5) else "_theta_%.3f_%.3f" % thetas
        label = "" if not tag else " (THETA %.3f, THETA_NETWORK %.3f)" % thetas
        settled_dir = os.path.join(work, "saturating_plain" + tag)
        doc = run(exe, settled_dir,
                  saturating_input(transient_input(SATURATED_FREQUENCY, SETTLED_PERIODS), thetas=thetas))
        plain = supply_currents(settled_dir, doc)
        ref = plain[-STEPS:]
        amplitude = (max(ref) - min(ref)) / 2

        def off(currents):
            return qvlib.period_offsets(currents, ref, STEPS)

        plain_off = off(plain)
        if plain_off[-2] > 1e-5:
            failures.append("saturating medium%s: the plain run is not settled (%.2e)" % (label, plain_off[-2]))
        within = next(k + 1 for k, e in enumerate(plain_off) if e < 0.01)
        print("saturating medium%s, plain run: current amplitude %.5e A; %d periods until every step is within 1 %%" %
              (label, amplitude, within))
        if within <= 10:
            failures.append("saturating medium%s: the plain run settles in %d periods already" % (label, within))
        anti = None
        for name, n_correct, n_back, method, network, periods, first in runs:
            rundir = os.path.join(work, "saturating_" + name.replace(" ", "_") + tag)
            text = transient_input(SATURATED_FREQUENCY, periods, n_correct, n_back=n_back, network=network)
            doc = run(exe, rundir, saturating_input(text, method, thetas))
            currents = supply_currents(rundir, doc)
            errors = off(currents)
            print("saturating medium%s, %-25s: per period, largest step difference from the settled period %s" %
                  (label, name, " ".join("%.3f %%" % (100 * e) for e in errors)))
            if len(errors) != periods or max(errors[first - 1:]) > 0.01:
                failures.append("saturating medium%s, %s: %s" % (label, name, errors))
            if correction_stops(rundir):
                failures.append("saturating medium%s, %s: %d correction solve(s) stopped short" %
                                (label, name, correction_stops(rundir)))
            if name == "anti-periodic":
                anti = currents
            elif network is not None:
                worst = max(abs(abs(a) - abs(b)) for a, b in zip(currents, anti)) / amplitude
                if worst > 1e-6:
                    failures.append("saturating medium%s, %s: %.2e off the CIRCUIT run" % (label, name, worst))
    return failures


def ends_before_correcting_step(exe, work, frequency, circuit_runs, amplitude, ref_loss):
    """The N_BACK runs over two periods: the fifth correction (of step 60)
    would be made at step 65, after the last step, so steps 61 .. 64 are
    stored as solved and no fifth correction is written. The run and its
    post-processing-only rerun end normally, the rerun reproduces the
    outputs, steps 1 .. 59 are those of the three-period run of the same
    cards and the second period meets the periodic state."""
    failures = []
    for name, split, option in (("anti-periodic N_BACK", 14, 0), ("simplified N_BACK", 0, 1)):
        rundir = os.path.join(work, "two_periods_" + name.replace(" ", "_"))
        text = transient_input(frequency, 2, -(STEPS // 2), n_back=4, split=split, option=option)
        doc = run(exe, rundir, text)
        currents, loss = supply_currents(rundir), losses(doc)
        if len(currents) != 2 * STEPS or len(loss) != 2 * STEPS:
            failures.append("%s over two periods: %d step currents and %d losses replayed" %
                            (name, len(currents), len(loss)))
            continue
        three_currents, three_losses = circuit_runs[name]
        worst = max(max(abs(a - b) / amplitude for a, b in zip(currents[:59], three_currents[:59])),
                    max(abs(a - b) / ref_loss for a, b in zip(loss[:59], three_losses[:59])))
        a2, m2 = period(currents, 1)
        l2 = period(loss, 1)[1]
        print("%s over two periods: steps 1 .. 59 %.1e off the three-period run; second period: current amplitude "
              "%.2f %% off, mean %.3f of the amplitude, loss %.2f %% off" %
              (name, worst, 100 * abs(a2 - amplitude) / amplitude, abs(m2) / amplitude,
               100 * abs(l2 - ref_loss) / ref_loss))
        if worst > 1e-8:
            failures.append("%s over two periods: steps 1 .. 59 %.2e off the three-period run" % (name, worst))
        if abs(m2) > 0.1 * amplitude or abs(a2 - amplitude) > TOL * amplitude or abs(l2 - ref_loss) > TOL * ref_loss:
            failures.append("%s over two periods: the second period misses the periodic state" % name)
        if not qvlib.post_only_rerun_reproduces(exe, rundir, text,
                                                lambda d, doc: (supply_currents(d), doc.get("HEAT"))):
            failures.append("%s over two periods: the post-processing-only rerun does not reproduce the outputs" %
                            name)
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    # The winding's L and R from a short step response would need a run of
    # their own; its time constant is fixed through the frequency instead:
    # L / R of the ring in air (energy of the static run at 40 A, resistance
    # of the series) is 0.637 ms, and the medium changes it little.
    tau = 6.367e-4
    frequency = TAU_PERIODS / tau
    failures = saturating_medium(exe, work)
    long_dir = os.path.join(work, "long")
    doc = run(exe, long_dir, transient_input(frequency, LONG_PERIODS))
    current, loss = supply_currents(long_dir), losses(doc)
    amplitude, mean = period(current, LONG_PERIODS - 1)
    ref_loss = period(loss, LONG_PERIODS - 1)[1]
    print("periodic state: current amplitude %.5e A (mean %.2e A), loss %.5e W" % (amplitude, mean, ref_loss))

    ac_dir = os.path.join(work, "ac")
    ac = run(exe, ac_dir, ac_input(frequency))
    at0, at90 = supply_currents(ac_dir)
    ac_amplitude = math.hypot(at0, at90)
    # Mean of a sinusoid's square: half the sum of its squares at 0 and 90 degrees.
    ac_loss = sum(losses(ac)) / 2
    print("AC run: current amplitude %.5e A, loss %.5e W" % (ac_amplitude, ac_loss))
    for what, a, b in (("current amplitude", amplitude, ac_amplitude), ("loss", ref_loss, ac_loss)):
        if abs(a - b) > TOL * b:
            failures.append("the long run's last period against the AC run: %s %.5e, %.5e" % (what, a, b))

    # N_BACK: the correction placed back 4 steps, the run going on from there;
    # the first rewind (step 17 back to 12) crosses into the first segment.
    # The simplified correction (TP_EEC_OPTION 1) placed back likewise.
    # The network runs repeat the CIRCUIT runs of the same name.
    circuit_runs = {}
    for name, n_correct, n_back, split, option in (("uncorrected", 0, 0, 0, 0), ("periodic", STEPS, 0, 0, 0),
                                                   ("anti-periodic", -(STEPS // 2), 0, 0, 0),
                                                   ("anti-periodic N_BACK", -(STEPS // 2), 4, 14, 0),
                                                   ("simplified N_BACK", -(STEPS // 2), 4, 0, 1),
                                                   ("network uncorrected", 0, 0, 0, 0),
                                                   ("network periodic", STEPS, 0, 0, 0),
                                                   ("network anti-periodic N_BACK", -(STEPS // 2), 4, 14, 0),
                                                   ("network periodic asymmetric", STEPS, 0, 0, 0),
                                                   ("network anti-periodic N_BACK asymmetric", -(STEPS // 2), 4, 14,
                                                    0)):
        rundir = os.path.join(work, name.replace(" ", "_"))
        network = NETWORK if name.startswith("network") else None
        asymmetric = name.endswith("asymmetric")
        doc = run(exe, rundir, transient_input(frequency, 3, n_correct, n_back=n_back, split=split, option=option,
                                               network=network, asymmetric=asymmetric))
        currents = supply_currents(rundir, doc)
        if network is None:
            circuit_runs[name] = (currents, losses(doc))
        else:
            # The printed supply currents have 9 digits.
            ref_currents, ref_losses = circuit_runs[name[len("network "):].replace(" asymmetric", "")]
            for what, a, b, scale in (("current", currents, ref_currents, amplitude),
                                      ("loss", losses(doc), ref_losses, ref_loss)):
                worst = max(abs(abs(u) - abs(v)) for u, v in zip(a, b)) / scale if len(a) == len(b) else 1.0
                if worst > 1e-6:
                    failures.append("%s: %s off the CIRCUIT run by %.2e of its periodic scale" % (name, what, worst))
        if len(currents) != 3 * STEPS or len(losses(doc)) != 3 * STEPS:
            failures.append("%s: %d step currents and %d losses replayed, %d steps stored" %
                            (name, len(currents), len(losses(doc)), 3 * STEPS))
        a2, m2 = period(currents, 1)
        l2 = period(losses(doc), 1)[1]
        offset, amp_err, loss_err = abs(m2) / amplitude, abs(a2 - amplitude) / amplitude, abs(l2 - ref_loss) / ref_loss
        print("%-14s second period: current amplitude %.5e A (%.2f %% off), mean %.3f of the amplitude, loss %.5e W "
              "(%.2f %% off, %.2f %% off the AC run)" % (name, a2, 100 * amp_err, offset, l2, 100 * loss_err,
                                                          100 * abs(l2 - ac_loss) / ac_loss))
        # The correction's own solve reaches its tolerance (ICCG_CONV 1e-10;
        # the asymmetric rows ask for 1e-13, below what its matrix allows).
        if not asymmetric and correction_stops(rundir):
            failures.append("%s: %d correction solve(s) stopped short" % (name, correction_stops(rundir)))
        if n_correct == 0:
            if offset < 0.5 or loss_err < 10 * TOL:
                failures.append("uncorrected: the offset is gone already (%.3f, %.3f)" % (offset, loss_err))
            continue
        if offset > 0.1 or amp_err > TOL or loss_err > TOL or abs(l2 - ac_loss) > TOL * ac_loss:
            failures.append("%s: offset %.3f, amplitude %.2f %% off, loss %.2f %% off" %
                            (name, offset, 100 * amp_err, 100 * loss_err))
        if name in ("periodic", "anti-periodic N_BACK", "network periodic"):
            again = os.path.join(work, "post_only_" + name.replace(" ", "_"))
            shutil.copytree(rundir, again)
            doc2 = qvlib.run(exe, again, transient_input(frequency, 3, n_correct, True, n_back, split, option,
                                                         network))
            if doc2.get("HEAT") != doc.get("HEAT"):
                failures.append("post-processing rerun: %s against %s" % (doc2.get("HEAT"), doc.get("HEAT")))
    failures += ends_before_correcting_step(exe, work, frequency, circuit_runs, amplitude, ref_loss)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction of a voltage-driven winding: passed")


if __name__ == "__main__":
    qvlib.main(body)
