"""Phase corrections placed back in time (N_BACK with TP_EEC_OPTION -3 and 3).

The three-phase winding of ../tp_correction_phases: three loops on their own
voltage supplies switched on at t = 0, each current with a DC offset that
decays with L / R (about eight periods); the periodic state of each phase is
the AC phasor V / (R + j w L) of its supply. With N_BACK the correction is
formed at the end of each correction period as without it, and its change is
placed onto the solution kept N_BACK steps earlier, from which the last
N_BACK + 1 steps are computed again.

Checks, for every phase in the second period against the AC run: current
amplitude within 2 %, mean below 5 % of the amplitude, lag behind phase 0 its
voltage's displacement within 1 degree (the checks of the corrections
without N_BACK); every step is printed once, as many as the run has steps;
the replay of the stored solutions alone reproduces the printed currents.
"""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

phases = qvlib.sibling_case("tp_correction_phases", "phases_case")
STEPS = phases.STEPS
TOL = 0.02


def with_n_back(text, n_correct, option, n_back):
    old = " 1 0 %d 0 %d 0 0" % (n_correct, option)
    new = " 1 0 %d %d %d 0 0" % (n_correct, n_back, option)
    return qvlib.swap(text, old, new)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for label, spacing, n_correct, option, n_back in (("k-phase", 60.0, -(STEPS // 6), -3, 2),
                                                      ("k-phase", 60.0, -(STEPS // 6), -3, 5),
                                                      ("three-phase", 120.0, 6, 3, 2)):
        ac_dir = os.path.join(work, "%s_%d_ac" % (label, n_back))
        phases.run(exe, ac_dir, phases.base_input(spacing))
        at0, at90 = phases.supply_currents(ac_dir)
        ac = [complex(a, -b) for a, b in zip(at0, at90)]
        name = "%s N_CORRECT %d N_BACK %d" % (label, n_correct, n_back)
        rundir = os.path.join(work, name.replace(" ", "_"))
        text = with_n_back(phases.transient_input(spacing, 2, n_correct, option), n_correct, option, n_back)
        phases.run(exe, rundir, text)
        currents = phases.supply_currents(rundir)
        if len(currents) != 2 * STEPS:
            failures.append("%s: %d steps printed, %d expected" % (name, len(currents), 2 * STEPS))
            continue
        second = [phases.fundamental([row[a] for row in currents[STEPS:]]) for a in range(3)]
        for a, (amplitude, phase, mean) in enumerate(second):
            amp_err = abs(amplitude - abs(ac[a])) / abs(ac[a])
            offset = abs(mean) / abs(ac[a])
            lag = math.degrees(second[0][1] - phase) % 360.0
            print("%s, phase %d, second period: amplitude %.5e (%.2f %% off the AC run), mean %.3f of it, "
                  "lag behind phase 0 %.2f deg" % (name, a, amplitude, 100 * amp_err, offset, lag))
            lag_err = abs((lag - a * spacing + 180.0) % 360.0 - 180.0)
            if amp_err > TOL or offset > 0.05 or lag_err > 1.0:
                failures.append("%s phase %d: amplitude %.2f %% off, mean %.3f, lag %.2f deg" %
                                (name, a, 100 * amp_err, offset, lag))
        again = rundir + "_post_only"
        shutil.copytree(rundir, again)
        post = with_n_back(phases.transient_input(spacing, 2, n_correct, option, post_only=True), n_correct, option,
                           n_back)
        qvlib.run(exe, again, post)
        if phases.supply_currents(again) != currents:
            failures.append("%s: the post-processing rerun prints other currents" % name)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase corrections placed back: passed")


qvlib.main(body)
