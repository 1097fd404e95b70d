"""The simplified time-periodic correction (TP_EEC_OPTION 1) with a
conductor on the sliding face.

The model of ../tp_correction_sliding (a magnet block, Br along z, sliding
along x below the face of an anti-periodic 1 m pitch) with the conducting
plate touching the face (0.5 .. 0.625 m) instead of lying a layer above it:
the plate's edges on the face carry no unknowns of their own, their values
are the grid's at the plate's position and their rate the change of their
own value over the step. The plate rests above the sliding magnet (its
face edges on the fixed side of the grid, the magnet's on the moving side):
the anti-periodic correction takes the mover's unknowns as periodic over the
half period, as the magnet's field in its own frame is. Started from rest the
plate first screens the magnet's field; that current decays over several
periods, its slowest part over tens of them.

Against the last period of a long uncorrected run of the same model (the
discrete periodic state, settled to 1e-6 of its loss per step), for the
linear plate and the plate of saturating iron (Newton steps) at THETA 1
and 2/3, the linear plate at THETA 1/2, and the linear plate with the
scalar potential (POTENTIAL 2, without a tree) at THETA 1:
- the uncorrected run is still more than 1 % off it in its second and
  third periods;
- the simplified correction in its anti-periodic form (N_CORRECT = - steps
  per half period; the plate's and the grid's unknowns change sign, the
  mover's repeat) puts every step of the third and fourth periods within
  0.05 % of the periodic state's loss; so does it placed back by N_BACK 2
  (without the scalar potential: the steps after each correction computed
  again from the corrected kept solution, the plate's values and rate at
  their start those of the kept step's), at THETA 1/2 by N_BACK 1 and 2
  (the odd one puts the kept step a step out of parity with the period's
  end, where an alternating part left by a correction would double).
At THETA 1/2 the magnet comes on over the first step: with it on at t = 0
the grid rows start out of balance, and THETA 1/2 carries that on undamped
(the long run's step losses alternate by 6 % for good). Its solves stop at
ICCG_CONV 1e-11: at THETA 1/2 the floor of the solves rises over a long
run (to 5e-12 within the 1920 steps of the long run solved to 1e-11, to
8e-11 solved to 1e-15), where at THETA 1 and 2/3 it stays near 1e-13.

The full correction (TP_EEC_OPTION 0) with the plate resting on the face
(its face edges stay where they are on the grid; their couplings to the
grid unknowns enter the correction's matrix at each step and their rate
terms its right-hand side), against the same periodic state:
- in its anti-periodic form, at every THETA and kind of plate above, every
  step of the second period within 1 % of the periodic state's loss and
  every step of the third and fourth within 0.05 %; so placed back by
  N_BACK 2 (without the scalar potential);
- in its periodic form (one correction a period) at THETA 1, every step of
  the second period within 1 %, where the plain run is more than 1 % off
  (the linear plate's change follows the offset's own decay over the
  period: 0.12 % off; the period's mean offset, which the change was
  before, left 0.93 %, and the saturating plate's, which it still is,
  0.45 %).
Every run ends with status 0: every solve converged. With the plate on the
moving side, over the resting magnet, the full correction (in its periodic
form, which that frame allows) stops right after the mesh is read, naming
the element, placed back by N_BACK too: the plate's face edges take the
grid unknowns where it stands at each step (placed back by N_BACK 2 its
step losses drifted away from the periodic state, 2.8 % off in the third
period and 7.6 % in the sixth, where the same plate half a layer off the
face came within 0.01 %).

The other frame, the plate on the moving side over a resting magnet: the
magnet's field in the stator repeats, and the plate sees its field change
sign each half period. The anti-periodic correction, which keeps the
mover's unknowns and halves the difference of the stator's, then moves the
periodic state itself (the resting magnet's field would be taken out at
each correction): such a run, once corrected, stayed 6.2 %, 5.3 % and 4.8 %
off the periodic state's loss in its second to fourth periods where the
plain run came to 4.3 %, 2.5 % and 1.6 %. It stops right after the mesh is
read, naming N_CORRECT and the magnet. So do, when the control input is
read, corrections whose steps move the mover onto an image of the wrong
sign: the anti-periodic form over a whole period (two pitches of the
anti-periodic face) and the periodic form over half of it."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

tp = qvlib.sibling_case("tp_correction_sliding", "tp_correction_sliding_case")
sliding = tp.sliding
STEPS, HALF = tp.STEPS, tp.HALF
LONG_PERIODS = 120
SETTLED = 1e-6      # the long run's last period against the one before
CLOSE = 5e-4        # the corrected periods against the periodic state
FAR = 0.01          # the plain run's second and third periods
FULL_SECOND = 0.01  # the full correction's second period (anti-periodic form)


# THETA (0: 2/3), the plate of saturating iron (Newton steps), POTENTIAL.
# With the scalar potential the runs take no tree (the band's tree beside
# this stator plate on the face stops them); below THETA 1 the simplified
# correction's solves then do not converge (THETA 2/3: 56 steps), so only
# THETA 1 (its settled loss that of POTENTIAL 0).
RUNS = ((1.0, False, 0), (0.0, False, 0), (1.0, True, 0), (0.0, True, 0), (1.0, False, 2),
        (0.5, False, 0))
# Placed back by these N_BACK (without the scalar potential).
N_BACKS = {1.0: (2,), 0.0: (2,), 0.5: (1, 2)}
THETA_NAMES = {1.0: "1", 0.0: "2/3", 0.5: "1/2"}


def make_mesh(rundir, plate_moves):
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, sliding.XS, sliding.YS, [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0],
                 lambda c: sliding.eddy_layers(c, 0.3125, 0.5625), sliding.FACE_MAT, not plate_moves)


def run(exe, work, name, plate_moves, periods, theta, n_correct=0, option=0, saturating=False, potential=0,
        n_back=0):
    rundir = os.path.join(work, name)
    make_mesh(rundir, plate_moves)
    # At THETA 1/2 from a start in balance (the magnet switched on over the
    # first step), the solves to the floor of their rounding there.
    half = theta == 0.5
    text = tp.run_input(periods, n_correct, option, n_back, theta, saturating=saturating, potential=potential,
                        switched_on=half, iccg_conv=1.0e-11 if half else 1.0e-12)
    if potential:
        # The band's tree beside this stator plate on the face with the
        # scalar potential stops the run (it left the long run's loss 1.3e-3
        # off the run without a tree): without a tree.
        text = qvlib.with_card(text, "* TREE_GAUGE", "-1 0 0 0 0 0")
    doc = qvlib.run(exe, rundir, text)
    return tp.losses(doc, periods)


def worst_step(loss, ref, period):
    """Largest difference of a step's loss in `period` (0-based) from the
    periodic state's, relative to the periodic state's mean loss."""
    mean = sum(ref) / STEPS
    return max(abs(a - b) for a, b in zip(loss[period * STEPS:(period + 1) * STEPS], ref)) / mean


def frame(exe, work, plate_moves, theta, saturating=False, potential=0):
    label = "%s plate, POTENTIAL %d, THETA %s" % ("saturating" if saturating else "linear", potential,
                                                 THETA_NAMES[theta])
    tag = "%s_%g_%d_%d" % ("moving" if plate_moves else "rest", theta, saturating, potential)
    kind = dict(saturating=saturating, potential=potential)
    long_loss = run(exe, work, "long_" + tag, plate_moves, LONG_PERIODS, theta, **kind)
    ref = long_loss[-STEPS:]
    settled = worst_step(long_loss, ref, LONG_PERIODS - 2)
    plain = run(exe, work, "plain_" + tag, plate_moves, 4, theta, **kind)
    corrected = run(exe, work, "simplified_" + tag, plate_moves, 4, theta, -HALF, 1, **kind)
    plain_off = [worst_step(plain, ref, p) for p in (1, 2)]
    failures = []
    corrected_off = [worst_step(corrected, ref, p) for p in (2, 3)]
    for n_back in N_BACKS[theta] if potential == 0 else ():
        # Placed back by N_BACK: the last N_BACK + 1 steps of each half
        # period are computed again from the corrected kept solution.
        back = run(exe, work, "n_back_%d_%s" % (n_back, tag), plate_moves, 4, theta, -HALF, 1, n_back=n_back, **kind)
        back_off = [worst_step(back, ref, p) for p in (2, 3)]
        print("%s, N_BACK %d: steps of periods 3, 4 corrected %.4f %%, %.4f %% off"
              % (label, n_back, 100 * back_off[0], 100 * back_off[1]))
        corrected_off += back_off
    # The full correction: anti-periodic, also placed back by N_BACK 2
    # (without the scalar potential); periodic at THETA 1.
    full_runs = [("anti-periodic", -HALF, 0)] + ([("anti-periodic", -HALF, 2)] if potential == 0 else []) + \
        ([("periodic", STEPS, 0)] if theta == 1.0 else [])
    for form, n_correct, n_back in full_runs:
        full = run(exe, work, "full_%s_%d_%s" % (form, n_back, tag), plate_moves, 4, theta, n_correct, 0,
                   n_back=n_back, **kind)
        off = [worst_step(full, ref, p) for p in (1, 2, 3)]
        name = "%s, full correction %s%s" % (label, form, ", N_BACK %d" % n_back if n_back else "")
        print("%s: steps of periods 2, 3, 4 %.4f %%, %.4f %%, %.4f %% off"
              % (name, 100 * off[0], 100 * off[1], 100 * off[2]))
        if form == "periodic":
            if off[0] > FULL_SECOND or plain_off[0] <= FULL_SECOND:
                failures.append("%s: second period %.3e off (the plain run's %.3e)" % (name, off[0], plain_off[0]))
        elif off[0] > FULL_SECOND or max(off[1:]) > CLOSE:
            failures.append("%s: %s off the periodic state" % (name, off))
    print("%s: periodic loss %.6e W (the long run's last two periods %.1e apart); steps of periods 2, 3 "
          "uncorrected %.3f %%, %.3f %% off; of periods 3, 4 corrected %.4f %%, %.4f %% off"
          % (label, sum(ref) / STEPS, settled, 100 * plain_off[0], 100 * plain_off[1], 100 * corrected_off[0],
             100 * corrected_off[1]))
    if settled > SETTLED:
        failures.append("%s: the long run is not settled (%.2e)" % (label, settled))
    if min(plain_off) < FAR:
        failures.append("%s: the uncorrected run is settled already (%s)" % (label, plain_off))
    if max(corrected_off) > CLOSE:
        failures.append("%s: the corrected run is %.3e off the periodic state" % (label, max(corrected_off)))
    return failures


def refusals(exe, work):
    """The full correction with the plate on the moving side of the face
    (periodic form: the resting magnet repeats) stops right after the mesh
    is read."""
    # Placed back as well: the plate's step losses drifted away from the
    # periodic state (2.8 % off in the third period, 7.6 % in the sixth).
    for name, option, n_correct, n_back, theta in (("full", 0, STEPS, 0, 1.0), ("full_n_back_2", 0, STEPS, 2, 1.0)):
        rundir = os.path.join(work, "refused_" + name)
        make_mesh(rundir, True)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(tp.run_input(1, n_correct, option, n_back, theta))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        message = ("conducts and has an edge on a sliding surface: the time-periodic correction (N_CORRECT, N_BACK) "
                   "with TP_EEC_OPTION %d beside an eddy-current conductor of the rotor mesh on a face is not "
                   "available in this build with the periodic form (N_CORRECT positive)" % option)
        if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "system_matrices")):
            qvlib.fail("%s with the plate on the face: status %d, stderr %s" % (name, r.returncode, r.stderr[-500:]))
        print("%s correction with the plate on the moving side of the face: stopped after the mesh was read" % name)
    frame = "so the run's periodic state is not of that kind"
    for name, plate_moves, n_correct, what in (
            ("resting magnet", True, -HALF, "MAGNET series 1 of the stator does not change sign over those steps"),
            ("anti-periodic over a period", False, -STEPS, "moves by 2 pitch(es) of the antiperiodic condition"),
            ("periodic over half a period", False, HALF, "moves by 1 pitch(es) of the antiperiodic condition")):
        rundir = os.path.join(work, "refused_" + name.replace(" ", "_"))
        make_mesh(rundir, plate_moves)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(tp.run_input(2, n_correct, 1, 0, 1.0))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        head = "N_CORRECT %d: the time-periodic correction" % n_correct
        if r.returncode != 1 or any(m not in r.stderr for m in (head, what, frame)) or \
                "Pre_processing is completed" in check:
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-600:]))
        print("%s: stopped before the mesh work ended (%s)" % (name, what))


def main(exe, work):
    failures = []
    for theta, saturating, potential in RUNS:
        failures += frame(exe, work, False, theta, saturating, potential)
    refusals(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction with a conductor on the sliding face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
