"""Phase corrections of COIL currents with the coils moving: the three loops
below the conducting total-potential block of ../tp_correction_phases_block,
each on its voltage supply, all swinging along their axis (towards the block
and back) on z = d sin(6 w t), a path that repeats every sixth of a period.
The K-phase correction (TP_EEC_OPTION -3, supplies 60 degrees apart) and the
three-phase one (TP_EEC_OPTION 3, 120 degrees) every sixth of a period
(N_CORRECT -6 and 6 of 36 steps a period), so that the loops stand at the
same places at both ends of every correction period; the currents only
(SOURCE_CORRECTION 1) and with the interface edges moved by the source
potentials of the corrected currents (SOURCE_CORRECTION 2). The steps are
taken at THETA 1.

Checks, per form:
- the swing changes the periodic state (the block's loss in the last period
  of a long plain run of the moving loops differs from that at rest; the
  currents, set by the loops' own inductance and resistance, hardly move);
- the moving loops' uncorrected run still holds its offsets in its second
  period (currents more than 10 % of the amplitude off the periodic state,
  the last period of a long plain run of the moving loops);
- the corrected run meets that periodic state in its second period: every
  current at every step within 1 % of its amplitude, the block's mean loss
  within 1 % and its loss at every step within 5 % of its peak;
- loops flagged as moving on a path of zero amplitude give the corrected run
  at rest (every current within 1e-9 of its amplitude).
Refused when the control input is read: the interface edges moved with
N_BACK, and the phase corrections below THETA 1.
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

loops = qvlib.sibling_case("tp_correction_phases", "three_loops")
block = qvlib.sibling_case("tp_correction_phases_block", "phases_block")

STEPS = loops.STEPS
FREQUENCY = loops.FREQUENCY
SWING = 0.02          # m, amplitude of the loops' swing along their axis
LONG_PERIODS = block.LONG_PERIODS
TOL = 0.01
SAME = 1e-9
# The block answers each correction's jump of the currents with a short
# eddy burst: its loss at every step of the second period, of its peak.
HEAT_TOL = 0.05
# name | supplies' displacement (deg) | N_CORRECT | TP_EEC_OPTION
CORRECTIONS = (("k-phase", 60.0, -(STEPS // 6), -3), ("three-phase", 120.0, STEPS // 6, 3))


def at_theta(text, theta):
    return qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 %r %r 0 0" % (theta, theta))


def moving(text, swing):
    """The three loops on the path z = swing sin(6 w t) (time function 4,
    motion 1)."""
    swap = qvlib.swap
    t = qvlib.card(text, "STATIC * STEP * AC", "0 0 0 1 1 0 0 0")
    for a in range(3):
        t = swap(t, "COIL %d 0 2 0 0 1 0\n" % (a + 1), "COIL %d 0 2 1 0 1 0\n" % (a + 1))
    t = swap(t, "* NO_DATA *\n3 0\n", "* NO_DATA *\n4 0\n")
    path = ("* TIME_ID * OPTION *\n4 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
            "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (swing, 1.0 / (6 * FREQUENCY)))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 4 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    return swap(t, "* NO_CURVES", path + motion + "* NO_CURVES")


def transient_text(spacing, periods, n_correct=0, option=0, source_correction=1, swing=None, theta=1.0, n_back=0):
    t = loops.transient_input(spacing, periods, n_correct, option, source_correction=source_correction,
                              **block.GEOMETRY)
    if n_back:
        t = qvlib.swap(t, " %d 0 %d 0 0\n" % (n_correct, option), " %d %d %d 0 0\n" % (n_correct, n_back, option))
    t = at_theta(block.with_heat(t), theta)
    return moving(t, swing) if swing is not None else t


def transient(exe, rundir, periods, text):
    doc = loops.run(exe, rundir, text)
    currents, heat = loops.supply_currents(rundir), doc["HEAT"]["JOULE"]["1"]
    if len(currents) != periods * STEPS or len(heat) != periods * STEPS:
        qvlib.fail("%s: %d currents and %d heat values for %d steps" % (
            os.path.basename(rundir), len(currents), len(heat), periods * STEPS))
    window = slice(STEPS, 2 * STEPS) if periods == 2 else slice(-STEPS, None)
    return currents[window], heat[window]


def off(currents, ref, amplitude):
    return max(abs(row[a] - r[a]) / amplitude[a] for row, r in zip(currents, ref) for a in range(3))


def corrections(exe, work, label, spacing, n_correct, option):
    failures = []
    d = lambda name: os.path.join(work, label + "_" + name)
    ref, ref_heat = transient(exe, d("long"), LONG_PERIODS, transient_text(spacing, LONG_PERIODS, swing=SWING))
    _, rest_heat = transient(exe, d("long_at_rest"), LONG_PERIODS, transient_text(spacing, LONG_PERIODS))
    amplitude = [max(abs(row[a]) for row in ref) for a in range(3)]
    ref_loss = sum(ref_heat) / STEPS
    swing_effect = max(abs(q - r) for q, r in zip(rest_heat, ref_heat)) / max(ref_heat)
    print("%s periodic state of the swinging loops: current amplitudes %s A, block loss %.6e W (at rest %.6e W, "
          "at some step %.2f %% of the peak away)" % (
              label, ["%.5e" % v for v in amplitude], ref_loss, sum(rest_heat) / STEPS, 100 * swing_effect))
    if swing_effect < 0.05:
        failures.append("%s: the swing hardly changes the block's loss (%.3f %%)" % (label, 100 * swing_effect))
    for name, nc, opt, sc in (("uncorrected", 0, 0, 1), ("corrected", n_correct, option, 1),
                              ("edges_follow", n_correct, option, 2)):
        currents, heat = transient(exe, d(name), 2, transient_text(spacing, 2, nc, opt, sc, swing=SWING))
        e = off(currents, ref, amplitude)
        loss = sum(heat) / STEPS / ref_loss - 1
        heat_off = max(abs(q - r) for q, r in zip(heat, ref_heat)) / max(ref_heat)
        print("%s %-11s swinging loops, second period: currents off the periodic state by up to %.3f %% of the "
              "amplitude, mean block loss %+.3f %%, block loss by up to %.3f %% of its peak" % (
                  label, name, 100 * e, 100 * loss, 100 * heat_off))
        if name == "uncorrected" and e < 0.1:
            failures.append("%s uncorrected: the offsets are gone already (%.3f %%)" % (label, 100 * e))
        if name != "uncorrected" and (e > TOL or abs(loss) > TOL or heat_off > HEAT_TOL):
            failures.append("%s %s: currents %.3f %%, mean loss %+.3f %%, loss %.3f %%" % (
                label, name, 100 * e, 100 * loss, 100 * heat_off))
    # Flagged as moving on a path of zero amplitude: the run at rest.
    for sc in (1, 2):
        still, _ = transient(exe, d("zero_path_%d" % sc), 2, transient_text(spacing, 2, n_correct, option, sc, swing=0.0))
        at_rest, _ = transient(exe, d("at_rest_%d" % sc), 2, transient_text(spacing, 2, n_correct, option, sc))
        e = off(still, at_rest, amplitude)
        print("%s SOURCE_CORRECTION %d: loops on a path of zero amplitude %.1e of the amplitude off the corrected "
              "run at rest" % (label, sc, e))
        if e > SAME:
            failures.append("%s SOURCE_CORRECTION %d: the zero path is %.2e off the run at rest" % (label, sc, e))
    return failures


def refusals(exe, work):
    failures = []
    spacing, n_correct, option = 60.0, -(STEPS // 6), -3
    for name, text, message in (
            ("edges_n_back", transient_text(spacing, 2, n_correct, option, 2, swing=SWING, n_back=2),
             "SOURCE_CORRECTION 2) with N_BACK beside moving coils"),
            ("theta_half", transient_text(spacing, 2, n_correct, option, 1, swing=SWING, theta=0.5),
             "with moving coils below THETA 1")):
        why = loops.refused(exe, os.path.join(work, name), text, message)
        if why:
            failures.append("not refused at input: " + why)
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = refusals(exe, work)
    for label, spacing, n_correct, option in CORRECTIONS:
        failures += corrections(exe, work, label, spacing, n_correct, option)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase correction of moving coils: passed")


qvlib.main(body)
