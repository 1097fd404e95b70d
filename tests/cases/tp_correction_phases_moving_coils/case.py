"""Phase corrections of COIL currents with the coils moving: the three loops
below the conducting total-potential block of ../tp_correction_phases_block,
each on its voltage supply, all swinging along their axis (towards the block
and back) on z = d sin(6 w t), a path that repeats every sixth of a period.
The K-phase correction (TP_EEC_OPTION -3, supplies 60 degrees apart) and the
three-phase one (TP_EEC_OPTION 3, 120 degrees) every sixth of a period
(N_CORRECT -6 and 6 of 36 steps a period), so that the loops stand at the
same places at both ends of every correction period; the currents only
(SOURCE_CORRECTION 1) and with the interface edges moved by the source
potentials of the corrected currents (SOURCE_CORRECTION 2), at THETA 1/2
(where the step after a correction takes the old level of the rows without
rate from the uncorrected state) and at THETA 1, and the currents placed
back by N_BACK 2.

Checks, per form:
- the swing changes the periodic state (the block's loss in the last period
  of a long plain run of the moving loops differs from that at rest; the
  currents, set by the loops' own inductance and resistance, hardly move);
- the moving loops' uncorrected run still holds its offsets in its second
  period (currents more than 10 % of the amplitude off the periodic state,
  the last period of a long plain run of the moving loops at the same THETA);
- every corrected run meets that periodic state in its second period: every
  current at every step within 1 % of its amplitude, the block's mean loss
  within 1 % and its loss at every step within 5 % of its peak, the field
  outside the block (element-centre B) within 2 % of its largest value.
  Where the step after a correction took the rows without rate with the
  coils' supply terms of their new positions, the field outside the block
  came 8.3 % off (K-phase) and 3.6 % (three-phase) at THETA 1/2; where the
  steps computed again after N_BACK took the old level with the loads of
  the period's end, the block's loss came 12 % of its peak off;
- loops flagged as moving on a path of zero amplitude give the corrected run
  at rest (every current within 1e-9 of its amplitude).
Refused when the control input is read: the interface edges moved with
N_BACK.
"""
import os
import re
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
FIELD_TOL = block.FIELD_TOL
# name | supplies' displacement (deg) | N_CORRECT | TP_EEC_OPTION
CORRECTIONS = (("k-phase", 60.0, -(STEPS // 6), -3), ("three-phase", 120.0, STEPS // 6, 3))
# The corrected runs: name | THETA | SOURCE_CORRECTION | N_BACK
ROWS = (("currents", 0.5, 1, 0), ("edges_follow", 0.5, 2, 0), ("currents N_BACK 2", 0.5, 1, 2),
        ("currents THETA 1", 1.0, 1, 0), ("edges_follow THETA 1", 1.0, 2, 0))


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


def transient_text(spacing, periods, n_correct=0, option=0, source_correction=1, swing=None, theta=0.5, n_back=0):
    t = loops.transient_input(spacing, periods, n_correct, option, source_correction=source_correction,
                              **block.GEOMETRY)
    if n_back:
        t = qvlib.swap(t, " %d 0 %d 0 0\n" % (n_correct, option), " %d %d %d 0 0\n" % (n_correct, n_back, option))
    t = qvlib.card(block.with_field(block.with_heat(t)), "ICCG_CONV * ACCEL_FACTOR",
                   "1.0e-10 1.0 1.2 10 0 %r %r 0 0" % (theta, theta))
    # The field file holds the last period only (the one compared); the
    # printed tables stay at every step (ALL_STEP_OUTPUT 1).
    t = qvlib.card(t, "INITIAL_STEP * LAST_STEP", "%d %d 1 1 0 1 0" % ((periods - 1) * STEPS + 1, periods * STEPS))
    return moving(t, swing) if swing is not None else t


def transient(exe, rundir, periods, text):
    """Currents, block loss and the field outside the block of the second
    (or, for a long run, the last) period."""
    doc = loops.run(exe, rundir, text)
    currents, heat = loops.supply_currents(rundir), doc["HEAT"]["JOULE"]["1"]
    field = block.step_fields(rundir, block.outside_block(rundir))
    # The field file's records are the steps of the last period (writing
    # and reading every step's field took half the case's time).
    recorded = [int(n) for n in re.findall(r"^STEP.*\n\s*(\d+)", open(os.path.join(rundir, "magnetic")).read(), re.M)]
    window_steps = list(range((periods - 1) * STEPS + 1, periods * STEPS + 1))
    if len(currents) != periods * STEPS or len(heat) != periods * STEPS or recorded != window_steps:
        qvlib.fail("%s: %d currents, %d heat values and field records of steps %s for %d steps" % (
            os.path.basename(rundir), len(currents), len(heat), recorded, periods * STEPS))
    window = slice(STEPS, 2 * STEPS) if periods == 2 else slice(-STEPS, None)
    return currents[window], heat[window], field


def off(currents, ref, amplitude):
    return max(abs(row[a] - r[a]) / amplitude[a] for row, r in zip(currents, ref) for a in range(3))


def corrections(exe, work, label, spacing, n_correct, option):
    failures = []
    d = lambda name: os.path.join(work, (label + "_" + name).replace(" ", "_"))
    long_runs = {theta: transient(exe, d("long THETA %r" % theta), LONG_PERIODS,
                                  transient_text(spacing, LONG_PERIODS, swing=SWING, theta=theta))
                 for theta in (0.5, 1.0)}
    ref, ref_heat, _ = long_runs[0.5]
    _, rest_heat, _ = transient(exe, d("long at rest"), LONG_PERIODS, transient_text(spacing, LONG_PERIODS))
    amplitude = [max(abs(row[a]) for row in ref) for a in range(3)]
    swing_effect = max(abs(q - r) for q, r in zip(rest_heat, ref_heat)) / max(ref_heat)
    print("%s periodic state of the swinging loops: current amplitudes %s A, block loss %.6e W (at rest %.6e W, "
          "at some step %.2f %% of the peak away)" % (
              label, ["%.5e" % v for v in amplitude], sum(ref_heat) / STEPS, sum(rest_heat) / STEPS,
              100 * swing_effect))
    if swing_effect < 0.05:
        failures.append("%s: the swing hardly changes the block's loss (%.3f %%)" % (label, 100 * swing_effect))
    currents, _, _ = transient(exe, d("uncorrected"), 2, transient_text(spacing, 2, swing=SWING))
    e = off(currents, ref, amplitude)
    print("%s uncorrected swinging loops, second period: currents off the periodic state by up to %.3f %% of the "
          "amplitude" % (label, 100 * e))
    if e < 0.1:
        failures.append("%s uncorrected: the offsets are gone already (%.3f %%)" % (label, 100 * e))
    for name, theta, sc, n_back in ROWS:
        ref, ref_heat, ref_field = long_runs[theta]
        amplitude = [max(abs(row[a]) for row in ref) for a in range(3)]
        currents, heat, field = transient(exe, d(name), 2, transient_text(
            spacing, 2, n_correct, option, sc, swing=SWING, theta=theta, n_back=n_back))
        e = off(currents, ref, amplitude)
        loss = sum(heat) / sum(ref_heat) - 1
        heat_off = max(abs(q - r) for q, r in zip(heat, ref_heat)) / max(ref_heat)
        field_error = block.field_off(field, ref_field)
        print("%s %-20s swinging loops, second period: currents off the periodic state by up to %.3f %% of the "
              "amplitude, mean block loss %+.3f %%, block loss by up to %.3f %% of its peak, field outside the "
              "block by up to %.3f %% of its largest" % (label, name, 100 * e, 100 * loss, 100 * heat_off,
                                                        100 * field_error))
        if e > TOL or abs(loss) > TOL or heat_off > HEAT_TOL or field_error > FIELD_TOL:
            failures.append("%s %s: currents %.3f %%, mean loss %+.3f %%, loss %.3f %%, field %.3f %%" % (
                label, name, 100 * e, 100 * loss, 100 * heat_off, 100 * field_error))
    # Flagged as moving on a path of zero amplitude: the run at rest.
    for sc, n_back in ((1, 0), (2, 0), (1, 2)):
        key = "SOURCE_CORRECTION %d N_BACK %d" % (sc, n_back)
        still, _, _ = transient(exe, d("zero path " + key), 2,
                                transient_text(spacing, 2, n_correct, option, sc, swing=0.0, n_back=n_back))
        at_rest, _, _ = transient(exe, d("at rest " + key), 2,
                                  transient_text(spacing, 2, n_correct, option, sc, n_back=n_back))
        e = off(still, at_rest, amplitude)
        print("%s %s: loops on a path of zero amplitude %.1e of the amplitude off the corrected run at rest" % (
            label, key, e))
        if e > SAME:
            failures.append("%s %s: the zero path is %.2e off the run at rest" % (label, key, e))
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    why = loops.refused(exe, os.path.join(work, "edges_n_back"),
                        transient_text(60.0, 2, -(STEPS // 6), -3, 2, swing=SWING, n_back=2),
                        "SOURCE_CORRECTION 2) with N_BACK beside moving coils")
    if why:
        failures.append("not refused at input: " + why)
    for label, spacing, n_correct, option in CORRECTIONS:
        failures += corrections(exe, work, label, spacing, n_correct, option)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase correction of moving coils: passed")


if __name__ == "__main__":
    qvlib.main(body)
