"""Time-periodic correction of a sliding run whose stator winding is fed by
a voltage supply (CIRCUIT, or the same as a NETWORK).

The sector of ../sliding_surface_sources, under an anti-periodic condition
of 90 degrees: the stator bars (go and return) are the one series of a
supply of V0 sin(w t), switched on at t = 0; the rotor turns one grid step
per step, two sectors, one electrical period, per 16 steps, so that the
stator quantities are anti-periodic over half a period and the rotor's are
periodic. The winding's resistance sets its time constant L / R to about
seven periods: started from rest, its current carries a DC offset that the
plain run keeps for many periods. Two models: without eddy conductors (the
rotor bars on a constant current, a field steady in the rotor's frame, give
the winding an EMF) and with a conducting block in the rotor (no rotor
field). The steps are implicit (theta 1) and the band along the face is
tree-gauged, so that the long plain runs solve every step to 1e-10 (the
steps after a correction at theta 2/3 are checked in ../tp_correction_sliding).

Checks, against the last period of a long plain run (the discrete periodic
state):
- the plain run's second period still holds the offset;
- with the full correction in its periodic (N_CORRECT = steps per period)
  and anti-periodic (N_CORRECT = -steps per half period) forms, the latter
  also placed back (N_BACK), and with the simplified correction, every step
  solves to its tolerance (status 0), and the second period's current
  amplitude and loss (the winding's R I^2 plus the block's Joule loss) are
  within 2 % of the periodic state, each step's current within 2 % of the
  amplitude (5 % for the periodic form, which leaves about T / 2 tau of the
  offset it corrects);
- the NETWORK form of the same supply gives the CIRCUIT run's currents;
- a post-processing-only rerun of a corrected run reproduces its outputs.
Beside the rotor's conductor the anti-periodic full correction keeps the
rotor rows' conductivity by a share of 1e-6 (those rows are periodic, and
N (T - R) has no rate term): without it the correction's solve diverged
along the gradients in the conductor (residual 1e-3 to 4e-2) and the
NETWORK form's currents came out twice the amplitude off the CIRCUIT's.
"""
import os
import re
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")

HALF = bars.T_CELLS      # steps per half period: one grid step each
STEPS = 2 * HALF         # per period
DT = 1.0e-3
V0 = 0.05                # supply amplitude (V)
BAR_SIGMA = 3.0e7        # sets the winding's resistance
ROTOR_CURRENT = 2000.0   # the rotor bars' constant through-current (A)
LONG_PERIODS = 50
TOL = 0.02

CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 2 0 0\n* SERIES_IDS *\n1\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 1\nEND\n"


def material(conductor):
    pick = bars.bar_material(0.0)

    def with_block(r, t, z):
        if conductor and r < 0.3 and bars.in_cells(t % bars.SECTOR, (5, 6)):
            return bars.CONDUCTOR
        return pick(r, t, z)
    return with_block


def run_input(periods, conductor, n_correct=0, option=0, n_back=0, network=False):
    steps = periods * STEPS
    materials = [(bars.IRON, 0, 0, 100.0), (bars.AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (bars.STATOR_GO, bars.STATOR_BACK, bars.ROTOR_GO, bars.ROTOR_BACK)]
    if conductor:
        materials.append((bars.CONDUCTOR, 0, 0, 1.0))
    # The rotor's field steady in its frame (bars on a constant current),
    # or, beside the conducting block, no rotor field: a field present from
    # t = 0 would start the block's own screening current, of a time
    # constant near the period, which the periodic form takes out only to
    # first order (see the module's text).
    rotor = "" if conductor else bars.elmcur(2, bars.ROTOR_GO, bars.ROTOR_BACK, 1, ROTOR_CURRENT)
    source = bars.elmcur(1, bars.STATOR_GO, bars.STATOR_BACK, 0, 1.0, BAR_SIGMA) + rotor + \
        (NETWORK if network else CIRCUIT)
    text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-10, energy=0)
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 0 0")
    if conductor:
        mat = "%d 0 0 0 1 0 0 0 0 0\n" % bars.CONDUCTOR
        text = qvlib.swap(text, mat, "%d 0 0 %r 1 0 0 0 0 0\n" % (bars.CONDUCTOR, bars.CONDUCTOR_SIGMA))
    text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r -90\n"
                      % (V0, STEPS * DT))
    text = sector.sliding_sector(text, bars.T_CELLS, bars.FACE_MAT, bars.SECTOR, 0.0, bars.STEP / DT)
    text = qvlib.swap(text, "\n2 0 %d %d 0 0 1 0\n" % (bars.T_CELLS, bars.FACE_MAT),
                      "\n2 1 %d %d 0 0 1 0\n" % (bars.T_CELLS, bars.FACE_MAT))
    text = qvlib.transient_steps(text, steps, DT, n_correct, n_back, option)
    return qvlib.card(text, "Q_AVERAGE * HEAT", "0 1 0 0")


def run(exe, rundir, text, conductor):
    bars.mesh_dir(rundir, material(conductor), True)
    return qvlib.run(exe, rundir, text)


def currents(rundir, doc):
    if "NETWORK" in doc:
        return doc["NETWORK"]["CURRENT"]["2"]
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]


def losses(doc, conductor):
    """Per stored step: the winding's R I^2 plus the rotor block's Joule loss."""
    heat = doc.get("HEAT", {})
    winding = heat.get("SOURCE", {}).get("1", [])
    block = heat.get("JOULE", {}).get("TOTAL", []) if conductor else [0.0] * len(winding)
    if not winding or len(block) != len(winding):
        qvlib.fail("HEAT SOURCE 1 and JOULE TOTAL per step expected: %s" % list(heat))
    return [a + b for a, b in zip(winding, block)]


def period(values, k):
    v = values[k * STEPS:(k + 1) * STEPS]
    if len(v) != STEPS:
        qvlib.fail("period %d: %d values" % (k, len(v)))
    return v


# name, N_CORRECT, TP_EEC_OPTION, N_BACK, NETWORK; the largest difference of
# a step's current to the periodic state's (of its amplitude). The periodic
# form takes the offset out to first order in T / tau: what it leaves (about
# T / 2 tau of the offset it corrects, whatever theta, as the scalar R-L
# recurrence shows) shows in the steps of the second period.
RUNS = (("uncorrected", 0, 0, 0, False, None),
        ("periodic", STEPS, 0, 0, False, 0.05),
        ("anti-periodic", -HALF, 0, 0, False, TOL),
        ("anti-periodic N_BACK 2", -HALF, 0, 2, False, TOL),
        ("simplified", -HALF, 1, 0, False, TOL),
        ("network periodic", STEPS, 0, 0, True, None),
        ("network anti-periodic", -HALF, 0, 0, True, None))


def model(exe, work, conductor):
    failures = []
    label = "with a conducting rotor block" if conductor else "without eddy conductors"
    tag = "block" if conductor else "air"
    rundir = os.path.join(work, tag + "_long")
    doc = run(exe, rundir, run_input(LONG_PERIODS, conductor), conductor)
    ref_current = period(currents(rundir, doc), LONG_PERIODS - 1)
    ref_loss = period(losses(doc, conductor), LONG_PERIODS - 1)
    amplitude = (max(ref_current) - min(ref_current)) / 2
    ref_mean_loss = sum(ref_loss) / STEPS
    block = sum(period(doc["HEAT"]["JOULE"]["TOTAL"], LONG_PERIODS - 1)) / STEPS if conductor else 0.0
    print("%s, periodic state (period %d of the plain run): current amplitude %.5e A, mean %.2e A, loss %.5e W "
          "(rotor block %.3e W)" % (label, LONG_PERIODS, amplitude, sum(ref_current) / STEPS, ref_mean_loss, block))
    if conductor and block < 0.05 * ref_mean_loss:
        failures.append("%s: the rotor block takes no share of the loss (%.3e W)" % (label, block))
    circuit_currents = {}
    for name, n_correct, option, n_back, network, most_step in RUNS:
        rundir = os.path.join(work, tag + "_" + name.replace(" ", "_"))
        text = run_input(3, conductor, n_correct, option, n_back, network)
        doc = run(exe, rundir, text, conductor)
        current, loss = currents(rundir, doc), losses(doc, conductor)
        if len(current) != 3 * STEPS:
            failures.append("%s, %s: %d step currents for %d steps" % (label, name, len(current), 3 * STEPS))
            continue
        if network:
            other = circuit_currents[name[len("network "):]]  # the same currents
            worst = max(abs(a - b) for a, b in zip(current, other)) / amplitude
            print("%s, %-22s: currents of the CIRCUIT run to %.1e of the amplitude" % (label, name, worst))
            # The correction solves of the two forms end at different
            # residuals (their rotor rows are singular along the gradients
            # in the rotor's conductor).
            if worst > 1e-4:
                failures.append("%s, %s: currents off the CIRCUIT run by %.2e" % (label, name, worst))
            continue
        circuit_currents[name] = current
        second = period(current, 1)
        offset = abs(sum(second) / STEPS) / amplitude
        amp_err = abs((max(second) - min(second)) / 2 - amplitude) / amplitude
        step_err = max(abs(a - b) for a, b in zip(second, ref_current)) / amplitude
        loss_err = abs(sum(period(loss, 1)) / STEPS - ref_mean_loss) / ref_mean_loss
        print("%s, %-22s second period: current offset %.4f, amplitude %.3f %% off, steps up to %.3f %% off, loss "
              "%.3f %% off" % (label, name, offset, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if n_correct == 0:
            if offset < 0.2 or loss_err < 10 * TOL:
                failures.append("%s, uncorrected: the offset is gone already (%.3f, %.3f)" % (label, offset, loss_err))
            continue
        if amp_err > TOL or step_err > most_step or loss_err > TOL:
            failures.append("%s, %s: current amplitude %.2f %% off, steps up to %.2f %% off, loss %.2f %% off"
                            % (label, name, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if name in ("periodic", "anti-periodic N_BACK 2") and not qvlib.post_only_rerun_reproduces(
                exe, rundir, text, lambda d, doc: (doc.get("HEAT"), currents(d, doc))):
            failures.append("%s, %s: the post-processing-only rerun does not reproduce the outputs" % (label, name))
    return failures


def main(exe, work):
    failures = model(exe, work, False) + model(exe, work, True)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction of a sliding run with a supplied winding: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
