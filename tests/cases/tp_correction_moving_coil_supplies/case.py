"""The simplified time-periodic correction (TP_EEC_OPTION 1) of moving coils
whose circuit follows their positions (CALC_IND 1), and the correction of a
mesh carried past standing coils by the global motion: the three loops of
../tp_correction_phases_moving_coils below their conducting block, each on a
voltage supply (a balanced three-phase system), swinging along their axis on
z = d sin(6 w t). Their positions repeat every sixth of a period and the
supplies reverse over half a period: the anti-periodic correction every half
period (N_CORRECT -18 of 36 steps) sees the loops at the same places at both
ends. THETA 1/2.

Periodic state: the last period of a long plain run of the swinging loops.
Checks:
- the plain run still holds the currents' offsets in its second and third
  periods (more than 10 % of the amplitude off the periodic state);
- the corrected run, and the run placed back by N_BACK 2, meet it: in the
  second period every current within 2 % of its amplitude, in the third
  within 0.1 %, the field outside the block (element-centre B) within 1 % of
  its largest value and the block's mean loss within 2 %;
- the same loops on a NETWORK (voltage source, resistor and FEM branch per
  phase) give the CIRCUIT run's corrected currents (1e-6 of the amplitude);
- the loops standing still and the mesh carried by the opposite path (the
  global motion) give the moving loops' corrected runs (1e-9 of the
  amplitude): only the relative position enters the field.
Refused when the control input is read: the full correction (TP_EEC_OPTION
0) of such coils, whose system holds none of the flux terms that each step
adds at the coils' positions (the same runs came 60 to 78 % of the current
amplitude off the periodic state).
"""
import functools
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

moving = qvlib.sibling_case("tp_correction_phases_moving_coils", "moving_loops")
loops, block = moving.loops, moving.block

STEPS = moving.STEPS
SPACING = 120.0
N_CORRECT = -(STEPS // 2)
PERIODS = 3
SECOND_TOL, THIRD_TOL, FIELD_TOL, LOSS_TOL = 0.02, 0.001, 0.01, 0.02
NETWORK_TOL, CARRIED_TOL = 1e-6, 1e-9


def carried(text):
    """The loops at rest and the mesh carried by the global motion on the
    opposite path z = -d sin(6 w t) (time function 4, motion 1)."""
    swap = qvlib.swap
    t = qvlib.card(text, "STATIC * STEP * AC", "0 0 0 1 1 0 0 0")
    t = swap(t, "* NO_DATA *\n3 0\n", "* NO_DATA *\n4 0\n")
    path = ("* TIME_ID * OPTION *\n4 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
            "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (-moving.SWING, 1.0 / (6 * moving.FREQUENCY)))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 4 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    return swap(t, "* NO_CURVES", path + motion + "* NO_CURVES")


def run_text(periods, n_correct=0, n_back=0, option=1, kind="moving"):
    """The swinging loops (kind "moving"), the mesh carried past them
    ("carried") or the loops on a NETWORK ("network"), corrected every
    n_correct steps by TP_EEC_OPTION option."""
    swing = None if kind == "carried" else moving.SWING
    t = moving.transient_text(SPACING, periods, n_correct, swing=swing, theta=0.5)
    if kind == "carried":
        t = carried(t)
    if n_correct:
        t = qvlib.swap(t, " 1 0 %d 0 0 0 0\n" % n_correct, " 1 0 %d %d %d 0 0\n" % (n_correct, n_back, option))
    return t


def network_text(*args, **kwargs):
    plain = loops.transient_input
    loops.transient_input = functools.partial(plain, network=True)
    try:
        return run_text(*args, **kwargs)
    finally:
        loops.transient_input = plain


def periods_off(currents, ref, amplitude):
    """How far each period's currents are from the periodic state, of the amplitude."""
    return [moving.off(currents[k * STEPS:(k + 1) * STEPS], ref, amplitude) for k in range(len(currents) // STEPS)]


def network_currents(doc, rundir, steps):
    """Per step the currents of the three FEM branches (elements 3, 6, 9)."""
    flows = [doc.get("NETWORK", {}).get("CURRENT", {}).get(str(3 * a + 3), []) for a in range(3)]
    if any(len(f) != steps for f in flows):
        qvlib.fail("%s: %s network currents for %d steps" % (rundir, [len(f) for f in flows], steps))
    return [[f[k] for f in flows] for k in range(steps)]


def run(exe, rundir, text, periods):
    """Every step's currents, and the block's loss and the field outside it over the last period."""
    doc = loops.run(exe, rundir, text)
    heat = doc["HEAT"]["JOULE"]["1"]
    currents = loops.supply_currents(rundir)
    if len(currents) != periods * STEPS or len(heat) != periods * STEPS:
        qvlib.fail("%s: %d currents and %d heat values for %d steps" % (rundir, len(currents), len(heat),
                                                                       periods * STEPS))
    return currents, heat[-STEPS:], block.step_fields(rundir, block.outside_block(rundir))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    d = lambda name: os.path.join(work, name)
    failures = []
    why = loops.refused(exe, d("full_refused"), run_text(2, N_CORRECT, option=0),
                        "The full time-periodic correction (TP_EEC_OPTION 0) of moving coils driven by a circuit or "
                        "network that follows their positions")
    if why:
        failures.append("the full correction is not refused at input: " + why)

    long_currents, ref_heat, ref_field = run(exe, d("long"), run_text(moving.LONG_PERIODS), moving.LONG_PERIODS)
    ref = long_currents[-STEPS:]
    amplitude = [max(abs(row[a]) for row in ref) for a in range(3)]
    print("periodic state of the swinging loops: current amplitudes %s A, block loss %.6e W" % (
        ["%.5e" % v for v in amplitude], sum(ref_heat) / STEPS))

    plain, _, _ = run(exe, d("plain"), run_text(PERIODS), PERIODS)
    offs = periods_off(plain, ref, amplitude)
    print("plain run: currents off the periodic state by up to %.2f %% and %.2f %% of the amplitude in its second "
          "and third periods" % (100 * offs[1], 100 * offs[2]))
    if min(offs[1:]) < 0.1:
        failures.append("the plain run has lost its offsets already (%.3f, %.3f)" % (offs[1], offs[2]))

    corrected = {}
    for name, n_back in (("simplified", 0), ("simplified_n_back_2", 2)):
        currents, heat, field = run(exe, d(name), run_text(PERIODS, N_CORRECT, n_back), PERIODS)
        corrected[name] = currents
        offs = periods_off(currents, ref, amplitude)
        loss = sum(heat) / sum(ref_heat) - 1
        field_error = block.field_off(field, ref_field)
        print("%-20s currents off the periodic state by up to %.3f %% and %.4f %% of the amplitude in the second "
              "and third periods; third period: block loss %+.3f %%, field outside the block %.3f %% of its largest"
              % (name, 100 * offs[1], 100 * offs[2], 100 * loss, 100 * field_error))
        if offs[1] > SECOND_TOL or offs[2] > THIRD_TOL or abs(loss) > LOSS_TOL or field_error > FIELD_TOL:
            failures.append("%s: currents %.3f %% and %.4f %%, loss %+.3f %%, field %.3f %%" % (
                name, 100 * offs[1], 100 * offs[2], 100 * loss, 100 * field_error))
        if n_back:
            continue
        network_dir = d(name + "_network")
        doc = loops.run(exe, network_dir, network_text(PERIODS, N_CORRECT, n_back))
        e = moving.off(network_currents(doc, network_dir, PERIODS * STEPS), currents, amplitude)
        print("%-20s NETWORK run: its FEM branches' currents within %.1e of the amplitude of the CIRCUIT run's"
              % (name, e))
        if e > NETWORK_TOL:
            failures.append("%s: the NETWORK run is %.2e of the amplitude off the CIRCUIT run" % (name, e))
    for name, n_back in (("simplified", 0), ("simplified_n_back_2", 2)):
        currents, _, _ = run(exe, d(name + "_carried"), run_text(PERIODS, N_CORRECT, n_back, kind="carried"),
                             PERIODS)
        e = moving.off(currents, corrected[name], amplitude)
        print("%-20s mesh carried past the loops at rest: %.1e of the amplitude off the moving loops' run" % (name, e))
        if e > CARRIED_TOL:
            failures.append("%s: the carried mesh is %.2e of the amplitude off the moving loops" % (name, e))
    if failures:
        qvlib.fail("; ".join(failures))
    print("simplified correction of moving coils on supplies: passed")


if __name__ == "__main__":
    qvlib.main(body)
