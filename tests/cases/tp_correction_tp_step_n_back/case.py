"""The time-periodic correction placed back in time (N_BACK) with periodic
start vectors (TP_STEP).

The screened field of ../tp_correction_cycle_n_back (two conducting sheets
screening a sine field, tau = 8 periods, N steps a period). With TP_STEP the
solve of each step may start from the solution TP_STEP steps back (with the
sign of TP_STEP), kept in two files that swap every TP_STEP steps; with
N_BACK the time loop goes back N_BACK + 1 steps after each correction and
computes them again, also across the files' swaps (N_BACK 5 of N_CORRECT
-N/2 with TP_STEP -N/2: the corrections that go back to steps 12, 45 and 78
compute the swaps before steps 17, 49 and 81 again).

- The start vector changes no answer: each corrected run with TP_STEP gives
  at every stored step the inside field of the same run without it to 1e-7
  of the amplitude (the solves stop at ICCG_CONV 1e-12), and every solve
  converged (the run checks).
- The periodic start was taken by some steps ("set periodic initial value").
- The anti-periodic run meets the periodic state (the last period of a long
  plain run) in its second period: inside mean field below 1 % of the
  amplitude, every step within 2 % of it.
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab as shield
from screened_slab import STEPS


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = shield.model(work)
    settled, amplitude = shield.periodic_state(exe, work, mesh, static, f, inside_field)
    failures = []
    for name, n_correct, n_back, option, tp_step in (("anti-periodic", -(STEPS // 2), 5, 0, -(STEPS // 2)),
                                                     ("periodic", STEPS, 3, 0, STEPS),
                                                     ("simplified anti-periodic", -(STEPS // 2), 2, 1, -(STEPS // 2))):
        fields, taken = {}, 0
        for tp in (0, tp_step):
            rundir = os.path.join(work, "%s_N_BACK_%d_TP_STEP_%d" % (name.replace(" ", "_"), n_back, tp))
            qvlib.run(exe, rundir, shield.transient_input(static, f, 3, n_correct, n_back, option, tp_step=tp), mesh)
            fields[tp] = inside_field(rundir, range(1, 3 * STEPS + 1))
            if tp:
                taken = open(os.path.join(rundir, "output"), errors="replace").read().count(
                    "*** set periodic initial value ***")
        same = max(abs(a - b) for a, b in zip(fields[tp_step], fields[0])) / amplitude
        print("%-25s N_BACK %d: TP_STEP %d against none %.2e of the amplitude; %d steps started from the "
              "periodic start vector" % (name, n_back, tp_step, same, taken))
        if same > 1e-7:
            failures.append("%s: the TP_STEP run is %.2e off the run without" % (name, same))
        if taken == 0:
            failures.append("%s: no step took the periodic start vector" % name)
        if n_correct < 0:
            period = fields[tp_step][STEPS:2 * STEPS]
            mean = abs(sum(period) / STEPS) / amplitude
            off = max(abs(a - b) for a, b in zip(period, settled)) / amplitude
            print("%-25s second period: mean %.4f, steps up to %.3f %% off the periodic state" %
                  (name, mean, 100 * off))
            if mean > 0.01 or off > 0.02:
                failures.append("%s: second period mean %.4f, steps %.3f %% off" % (name, mean, 100 * off))
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrections placed back with periodic start vectors: passed")


qvlib.main(body)
