"""Force harmonics (POST_FFT -1) of a run whose COIL moves: the swinging
loop of ../motion_coil_periodic (1e5 A, 0.1 m below the conducting block,
swinging along x as 0.15 sin(2 pi t / 0.2 s) m, 16 transient steps a
period). Each sample's forces are those of its step, with the source
potential its record stored (the coil where the step put it), so the
harmonics of the 16 steps 17 .. 32 (the mean, orders 1 .. 7 at the phases
0 and 90 degrees) of the block's J x B force and of its nodal force must be
the discrete Fourier coefficients of the forces the same steps print
without POST_FFT, for TIME_DIFF 1 and 2 (each sample the midpoint of two
records, their source potentials averaged). The force harmonics of moving
coils used to stop at input."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

avg = qvlib.sibling_case("motion_coil_average_iron_loss", "average_case")
machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_torque_case")
N, F = 16, 5.0
FFT_CARDS = ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
             "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % F)


def text(time_diff, post_fft):
    t = open(os.path.join(HERE, "..", "motion_coil_periodic", "input")).read()
    # The block's J x B force and the nodal force on it (force region 1).
    t = qvlib.swap(t, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                   "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n1 2 0 0\n"
                   "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n1\n")
    t = qvlib.with_card(t, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0")
    t = qvlib.with_card(t, "*   MESH   *   A", "0 0 0 0 0 0")
    t = qvlib.with_card(t, "*  Q_AVERAGE * HEAT", "0 0 0 0")
    if post_fft:
        t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "17 32 %d %d 0 0 0" % (N, time_diff))
        t = qvlib.swap(t, "2 1 1 0 0 0 0 0 0 0\n", "2 1 1 0 0 0 0 0 0 -1\n" + FFT_CARDS)
    else:
        t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "17 32 1 %d 0 0 0" % time_diff)
    return t


def main(exe, work):
    solved = False
    for time_diff in (1, 2):
        docs = {}
        for post_fft in (0, -1):
            # The steps are solved once; the other replays post-process them.
            _, docs[post_fft] = avg.run(exe, work, "coil", text(time_diff, post_fft), post_only=solved)
            solved = True
        steps, harm = docs[0], docs[-1]
        lift = [row[0] for row in steps["FORCE_J_B"]["FORCE"]["TOTAL"]]
        if max(lift) - min(lift) < 0.2 * max(abs(v) for v in lift):
            qvlib.fail("TIME_DIFF %d: the block's J x B force hardly changes over the steps: %r" % (time_diff, lift))
        tag = "TIME_DIFF %d, " % time_diff
        machine.compare_harmonics(tag + "J x B force", steps["FORCE_J_B"]["FORCE"]["TOTAL"],
                                  harm["FORCE_J_B"]["FORCE"]["TOTAL"], N)
        for key in ("1", "TOTAL"):
            machine.compare_harmonics(tag + "nodal force %s" % key, machine.nodal(steps, key),
                                      machine.nodal(harm, key), N)
        machine.compare_harmonics(tag + "force region 1", machine.region(steps, 1), machine.region(harm, 1), N)
    print("moving coil force harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
