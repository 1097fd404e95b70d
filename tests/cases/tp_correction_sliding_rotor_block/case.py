"""The full time-periodic correction (TP_EEC_OPTION 0) beside a conducting
block of the rotor one element layer off the sliding face (no edge of it on
the face), in its periodic and anti-periodic forms.

Two models, each against a long plain run of the same model:
- the supplied sector of ../tp_correction_sliding_circuit with its
  conducting rotor block moved out to r 0.3 .. 0.4, next to the band of
  the face (r 0.4 .. 0.5): the stator winding's pulsating field sweeps the
  block, whose settled loss is a real share of the run's. The anti-periodic
  correction (also placed back by N_BACK 2) and the periodic one take the
  supply's offset out; the block's error is not constant over the period in
  the rotor's frame (the stator's decaying offset sweeps past it), so the
  steps right after a correction keep part of it, decaying with the block's
  time constant. Checked: the plain run's block losses are far off in the
  second and third periods; each corrected run's second period is no worse
  than the plain run's (step by step, against the settled period), its
  third period within TOL (anti-periodic) or a tenth of the plain run's
  (periodic: it leaves about T / 2 tau of what it corrects), and the
  supply's current within 2 % (5 %, periodic) of its amplitude; the same
  as a steady-current run (no moving conductor: the same kind of periodic
  state) with the scalar potential under PHI_OPTION 1 at THETA 2/3, against
  its own long plain run (the potential is no time integral there: its sum
  over the period enters the correction's right-hand side, without which
  the block's losses went to 1e13 times the settled ones in the second
  period);
- the magnet mover of ../tp_correction_sliding with a conducting block
  beside the magnet, one layer below the face: the field is steady in the
  rotor's frame, so the block's settled loss is nil (the long plain run
  comes to rounding), and all it carries is its own screening current of
  the start, periodic in its frame. Every corrected period's block loss is
  below the plain run's, and each correction cuts it by more than ten: a
  ratio of the corrected run's loss to such a settled one measures that
  decay, not a burst.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

circuit = qvlib.sibling_case("tp_correction_sliding_circuit", "tp_correction_sliding_circuit_case")
bars = circuit.bars
magnet = qvlib.sibling_case("tp_correction_sliding", "tp_correction_sliding_case")
sliding = magnet.sliding
TOL = 0.02
LONG_PERIODS = 50
SETTLED = 2e-3      # the long run's last two periods, of its mean block loss


def block_material(r, t, z):
    if 0.3 < r < 0.4 and bars.in_cells(t % bars.SECTOR, (5, 6)):
        return bars.CONDUCTOR
    return bars.bar_material(0.0)(r, t, z)


# The steady-current form with the scalar potential under PHI_OPTION 1:
# its POTENTIAL card and THETA (0: 2/3).
PHI_OPTION_1 = ("2 0 1 0", 0.0)


def sector_run(exe, work, name, periods, n_correct=0, n_back=0, phi_option=False):
    rundir = os.path.join(work, name)
    bars.mesh_dir(rundir, block_material, True)
    if phi_option:
        text = circuit.run_input(periods, True, n_correct, 0, n_back, theta=PHI_OPTION_1[1])
        text = qvlib.with_card(circuit.steady_current_form(text), "* POTENTIAL", PHI_OPTION_1[0])
    else:
        text = circuit.run_input(periods, True, n_correct, 0, n_back)
    doc = qvlib.run(exe, rundir, text)
    block = doc["HEAT"]["JOULE"]["TOTAL"]
    current = circuit.currents(rundir, doc)
    if len(block) != periods * circuit.STEPS or len(current) != len(block):
        qvlib.fail("%s: %d block losses, %d currents for %d steps" % (name, len(block), len(current),
                                                                      periods * circuit.STEPS))
    return block, current


def worst(values, ref, k, scale):
    steps = circuit.STEPS
    return max(abs(a - b) for a, b in zip(values[k * steps:(k + 1) * steps], ref)) / scale


# name, N_CORRECT, N_BACK, the third period's bound on the block's steps
# (None: a tenth of the plain run's) and the current's bound (of the amplitude).
SECTOR_RUNS = (("anti-periodic", -circuit.HALF, 0, TOL, TOL), ("anti-periodic N_BACK 2", -circuit.HALF, 2, TOL, TOL),
               ("periodic", circuit.STEPS, 0, None, 0.05))


def swept_block(exe, work, phi_option=False):
    steps = circuit.STEPS
    tag = "sector_phi_option_1_" if phi_option else "sector_"
    label = "swept rotor block%s" % (", steady-current PHI_OPTION 1 THETA 2/3" if phi_option else "")
    block, current = sector_run(exe, work, tag + "long", LONG_PERIODS, phi_option=phi_option)
    ref, ref_current = block[-steps:], current[-steps:]
    mean = sum(ref) / steps
    amplitude = (max(ref_current) - min(ref_current)) / 2
    settled = worst(block, ref, LONG_PERIODS - 2, mean)
    plain, _ = sector_run(exe, work, tag + "plain", 3, phi_option=phi_option)
    plain_off = [worst(plain, ref, k, mean) for k in (1, 2)]
    print("%s: settled loss %.5e W (last two periods %.1e apart); plain run's steps of periods 2, 3 up to %.3f, "
          "%.3f of it off" % (label, mean, settled, plain_off[0], plain_off[1]))
    failures = []
    if settled > SETTLED or mean <= 0.0:
        failures.append("%s: the long run is not settled (%.2e)" % (label, settled))
    if min(plain_off) < 10 * TOL:
        failures.append("%s: the plain run is settled already (%s)" % (label, plain_off))
    for name, n_correct, n_back, third_bound, current_bound in SECTOR_RUNS:
        loss, cur = sector_run(exe, work, tag + name.replace(" ", "_"), 3, n_correct, n_back, phi_option)
        off = [worst(loss, ref, k, mean) for k in (1, 2)]
        cur_off = worst(cur, ref_current, 1, amplitude)
        print("%s, %-22s: block's steps of periods 2, 3 up to %.4f, %.4f off; supply current %.4f of its "
              "amplitude" % (label, name, off[0], off[1], cur_off))
        third = third_bound if third_bound is not None else plain_off[1] / 10
        if off[0] > plain_off[0] or off[1] > third or cur_off > current_bound:
            failures.append("%s, %s: periods 2, 3 %s off (plain %s), current %.3e"
                            % (label, name, off, plain_off, cur_off))
    return failures


ROTOR_BLOCK = 5


def magnet_material(c):
    if abs(c[2] - 0.3125) < 1e-9 and 0.5 < c[0] < 0.875 and 0.25 < c[1] < 0.75:
        return ROTOR_BLOCK
    return sliding.eddy_layers(c, 0.3125, 0.6875)


def magnet_run(exe, work, name, periods, n_correct=0):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, sliding.XS, sliding.YS, [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0], magnet_material,
                 sliding.FACE_MAT, True)
    text = magnet.run_input(periods, n_correct)
    plate = "%d 0 0 %r 1 0 0 0 0 0\n" % (sliding.CONDUCTOR, magnet.SIGMA)
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n",
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n5 0 0\n")
    text = qvlib.swap(text, plate, plate + "%d 0 0 %r 1 0 0 0 0 0\n" % (ROTOR_BLOCK, magnet.SIGMA))
    loss = qvlib.run(exe, rundir, text)["HEAT"]["JOULE"].get(str(ROTOR_BLOCK), [])
    if len(loss) != periods * magnet.STEPS:
        qvlib.fail("%s: %d block losses for %d steps" % (name, len(loss), periods * magnet.STEPS))
    steps = magnet.STEPS
    return [sum(loss[k * steps:(k + 1) * steps]) / steps for k in range(periods)]


def block_beside_magnet(exe, work):
    plain = magnet_run(exe, work, "magnet_plain", 4)
    failures = []
    for name, n_correct in (("anti-periodic", -magnet.HALF), ("periodic", magnet.STEPS)):
        means = magnet_run(exe, work, "magnet_" + name, 4, n_correct)
        print("block beside the magnet, %-13s: mean block loss of periods 1 .. 4 %s W (plain %s W)"
              % (name, " ".join("%.3e" % m for m in means), " ".join("%.3e" % m for m in plain)))
        if any(m > p for m, p in zip(means, plain)) or any(b > a / 10 for a, b in zip(means[1:], means[2:])):
            failures.append("block beside the magnet, %s: %s (plain %s)" % (name, means, plain))
    return failures


def main(exe, work):
    failures = swept_block(exe, work) + swept_block(exe, work, True) + block_beside_magnet(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction beside a rotor block off the sliding face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
