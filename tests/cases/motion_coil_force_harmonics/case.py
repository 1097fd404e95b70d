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
coils used to stop at input.

The same swing in the direct-current source form (POTENTIAL 4, TIME_DIFF
1): the block's eddy current is driven by the rate of the coil's source
potential, the difference of the potentials two records stored (the coil
at two places; its current does not change, so nothing else drives it),
each step taken at its middle. The form has no reaction field: the eddy
current goes with the coil's velocity and the J x B force with it, so the
swing reversed in time about a turning point reverses every force and keeps
every heat. The steps' middles lie symmetric about the turning points
(t = 0.05 s + k 0.1 s, 4 steps), so the printed force of step k is minus
that of step 41 - k (57 - k) and the heat the same (1e-7; samples at the
records' times with the backward difference miss this by the step's first
order). The J x B force harmonics must be the discrete Fourier coefficients
of the forces the steps print, and the period average (AVERAGE 1) of the
Joule heat the mean of the heat the steps print; both replays used to stop
at input. Without the records' own source potentials the block would carry
no current in the replays. TIME_DIFF 2 and 3 replay the same steps at the
same middles (each step was solved against its own step's rate alone): all
three checks hold for them too, and they print the steps of TIME_DIFF 1;
they used to stop at input."""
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


def text(time_diff, post_fft, direct_current=False, average=0):
    t = open(os.path.join(HERE, "..", "motion_coil_periodic", "input")).read()
    if direct_current:
        # The J x B force of the block and the printed Joule heat (the
        # form's nodal forces of moving coils are checked in
        # ../direct_current_moving_coil_energy_force).
        t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "4 0 0 0")
        t = qvlib.swap(t, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                       "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n1 0 0 0\n")
    else:
        # The block's J x B force and the nodal force on it (force region 1).
        t = qvlib.swap(t, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                       "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n1 2 0 0\n"
                       "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n1\n")
    t = qvlib.with_card(t, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0")
    t = qvlib.with_card(t, "*   MESH   *   A", "0 0 0 0 0 0")
    t = qvlib.with_card(t, "*  Q_AVERAGE * HEAT", "0 %d 0 0" % (1 if direct_current else 0))
    if post_fft or average:
        t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "17 32 %d %d 0 0 0" % (N, time_diff))
        t = qvlib.swap(t, "2 1 1 0 0 0 0 0 0 0\n", "2 1 1 0 %d 0 0 0 0 %d\n" % (average, post_fft) +
                       (FFT_CARDS if post_fft else ""))
    else:
        t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "17 32 1 %d 0 0 0" % time_diff)
    return t


def reversed_step(k):
    """The step whose middle mirrors that of step k about the swing's
    turning point between them (steps 17 .. 24 about t = 20 dt, 25 .. 32
    about 28 dt)."""
    return 41 - k if k <= 24 else 57 - k


def direct_current_replays(exe, work, time_diff):
    """The direct-current form's steps, force harmonics and heat average
    replayed with TIME_DIFF time_diff (the steps solved by the first)."""
    tag = "POTENTIAL 4, TIME_DIFF %d" % time_diff
    _, steps = avg.run(exe, work, "coil_dc", text(time_diff, 0, True), post_only=time_diff != 1)
    _, harm = avg.run(exe, work, "coil_dc", text(time_diff, -1, True), post_only=True)
    _, mean = avg.run(exe, work, "coil_dc", text(time_diff, 0, True, average=1), post_only=True)
    lift = [row[0] for row in steps["FORCE_J_B"]["FORCE"]["TOTAL"]]
    if max(lift) - min(lift) < 0.2 * max(abs(v) for v in lift):
        qvlib.fail("%s: the block's J x B force hardly changes over the steps: %r" % (tag, lift))
    force, heat = steps["FORCE_J_B"]["FORCE"]["TOTAL"], steps["HEAT"]["JOULE"]["TOTAL"]
    top = max(abs(v) for row in force for v in row)
    worst_force = max(abs(a + b) for k in range(17, 33) for a, b in zip(force[k - 17], force[reversed_step(k) - 17]))
    worst_heat = max(abs(heat[k - 17] - heat[reversed_step(k) - 17]) for k in range(17, 33)) / max(heat)
    print("%s, the swing reversed in time: force sum %.2e of %.3e N, heat difference %.2e of the largest"
          % (tag, worst_force, top, worst_heat))
    if worst_force > 1e-7 * top or worst_heat > 1e-7:
        qvlib.fail("%s: the steps' forces or heats do not follow the swing reversed in time" % tag)
    machine.compare_harmonics(tag + ", J x B force", force, harm["FORCE_J_B"]["FORCE"]["TOTAL"], N)
    average = mean["HEAT"]["JOULE"]["TOTAL"]
    if len(heat) != N or len(average) != 1:
        qvlib.fail("%s: %d step heats and %d averages, %d and 1 expected" % (tag, len(heat), len(average), N))
    want = sum(heat) / N
    print("%s: period-average Joule heat %.9e W, mean of the steps' %.9e W (steps %.3e .. %.3e W)"
          % (tag, average[0], want, min(heat), max(heat)))
    if not want > 0.0 or abs(average[0] - want) > 1e-9 * want:
        qvlib.fail("%s: the period average of the Joule heat is not the mean of the steps'" % tag)
    return force, heat


def direct_current(exe, work):
    """The direct-current form's replays against the printed steps, for
    every TIME_DIFF. Each step was solved against the rate of the coil's
    source potential over that step alone, so the rule of the replay can
    change none of its forces or heat: TIME_DIFF 2 and 3 print those of
    TIME_DIFF 1 (1e-12; a midpoint of two steps' solutions would put each
    sample a quarter step off the swing's symmetry)."""
    first = direct_current_replays(exe, work, 1)
    for time_diff in (2, 3):
        force, heat = direct_current_replays(exe, work, time_diff)
        top = max(abs(v) for row in first[0] for v in row)
        off = max(abs(a - b) for r, q in zip(force, first[0]) for a, b in zip(r, q)) / top
        off_heat = max(abs(a - b) for a, b in zip(heat, first[1])) / max(first[1])
        print("POTENTIAL 4, TIME_DIFF %d against 1: forces %.2e, heats %.2e of the largest" % (time_diff, off, off_heat))
        if len(force) != len(first[0]) or off > 1e-12 or off_heat > 1e-12:
            qvlib.fail("POTENTIAL 4, TIME_DIFF %d: the steps' forces or heats differ from those of TIME_DIFF 1" % time_diff)


def kept_steps(exe, work, steps):
    """The swing solved again keeping in "solutions" only the steps that
    the output steps 17, 21, 25 and 29 need (RESTART_FILE_OPTION 1): their
    printed J x B forces must be those of the same steps when every step
    is kept (1e-9); the backward difference of TIME_DIFF 1 needs each
    output step's record and the one before (keeping the output steps alone
    differenced each against the output step before it: a lift of -5.9 N
    for 24.3 N at step 17)."""
    t = qvlib.with_card(text(1, 0), "* INITIAL_STEP * LAST_STEP", "17 32 4 1 1 0 0")
    _, kept = avg.run(exe, work, "coil_kept", t)
    want = steps["FORCE_J_B"]["FORCE"]["TOTAL"][::4]
    got = kept["FORCE_J_B"]["FORCE"]["TOTAL"]
    top = max(abs(v) for row in want for v in row)
    if len(got) != len(want):
        qvlib.fail("RESTART_FILE_OPTION 1: %d output steps printed, %d expected" % (len(got), len(want)))
    off = max(abs(a - b) for r, q in zip(got, want) for a, b in zip(r, q)) / top
    print("RESTART_FILE_OPTION 1: forces of the output steps %.2e of %.3e N off those with every step kept"
          % (off, top))
    if off > 1e-9:
        qvlib.fail("RESTART_FILE_OPTION 1: the output steps' forces differ from those with every step kept")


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
        if time_diff == 1:
            kept_steps(exe, work, steps)
    direct_current(exe, work)
    print("moving coil force harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
