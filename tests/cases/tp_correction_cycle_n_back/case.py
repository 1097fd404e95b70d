"""The time-periodic correction placed back in time (N_BACK) with cyclic
source loads (CYCLE).

The screened field of ../tp_correction_shield: two thin conducting sheets
screen the air between them from a uniform field H0 sin(wt) switched on at
t = 0; the pair is a one-time-constant circuit of tau = 8 periods, so that a
plain run carries the screened field's DC offset over many periods. With
CYCLE = N (the steps of one period of the source) the loads of the first
period are stored and read back in every later period; with N_BACK the
time loop goes back N_BACK + 1 steps after each correction and computes
them again, each with the loads of its own place in the period.

- Each corrected run with CYCLE (full correction, anti-periodic N_CORRECT
  = -N/2 with N_BACK 3 and periodic N_CORRECT = N with N_BACK 5; the
  simplified anti-periodic form with N_BACK 2) gives at every stored step
  the inside field of the same run without CYCLE, whose loads are summed
  anew at every step, to 1e-9 of the amplitude: the sine's loads repeat
  with the period (a step that read another step's load would be off by up
  to twice the amplitude of the source).
- They meet the periodic state (the last period of a long plain run): the
  anti-periodic forms in their second period, the periodic one in its third
  (its first correction leaves about T / (2 tau) of the offset): inside mean
  field below 1 % of the amplitude, every step within 2 % of it.
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
from screened_slab import STEPS, model, periodic_state, transient_input


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = model(work)
    failures = []
    settled, amplitude = periodic_state(exe, work, mesh, static, f, inside_field)
    print("periodic state: inside field amplitude %.5e T" % amplitude)
    for name, n_correct, n_back, option in (("anti-periodic", -(STEPS // 2), 3, 0), ("periodic", STEPS, 5, 0),
                                            ("simplified anti-periodic", -(STEPS // 2), 2, 1)):
        fields = {}
        for cycle in (0, STEPS):
            rundir = os.path.join(work, "%s_N_BACK_%d_CYCLE_%d" % (name.replace(" ", "_"), n_back, cycle))
            qvlib.run(exe, rundir, transient_input(static, f, 3, n_correct, n_back, option, cycle), mesh)
            fields[cycle] = inside_field(rundir, range(1, 3 * STEPS + 1))
        same = max(abs(a - b) for a, b in zip(fields[STEPS], fields[0])) / amplitude
        judged = 3 if n_correct > 0 else 2
        period = fields[STEPS][(judged - 1) * STEPS:judged * STEPS]
        mean = abs(sum(period) / STEPS) / amplitude
        off = max(abs(a - b) for a, b in zip(period, settled)) / amplitude
        print("%-25s N_BACK %d: CYCLE %d against none %.2e of the amplitude; period %d: mean %.4f, steps up to "
              "%.3f %% off the periodic state" % (name, n_back, STEPS, same, judged, mean, 100 * off))
        if same > 1e-9:
            failures.append("%s: the CYCLE run is %.2e off the run without" % (name, same))
        if mean > 0.01 or off > 0.02:
            failures.append("%s: period %d mean %.4f, steps %.3f %% off" % (name, judged, mean, 100 * off))
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrections placed back with cyclic loads: passed")


if __name__ == "__main__":
    qvlib.main(body)
