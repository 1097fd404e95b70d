"""Harmonics (POST_FFT) of the stored period of a time-periodic corrected run.

The model of ../tp_correction_shield: two thin conducting sheets screen the
air between them from a uniform field H0 sin(wt) switched on at t = 0; the
pair is a one-time-constant circuit of tau = 8 periods, so that the screened
field inside starts with a DC offset as large as its AC amplitude that a
plain run carries over many periods. The harmonics are those of one
period (N steps) after the first, at the phases 0 and 90
degrees of each order, element by element (B at the element centres).

- The periodic state: the harmonics of the last period of a long plain run
  (60 periods: the offset is down to 5e-4 of its start there). Its order 1
  equals the AC run's field in amplitude within 2 % in every element (the
  steps' own error), and
  its order 0 (the mean) is zero inside.
- The plain run's second period still carries the offset: its order 0 inside
  is above half the AC amplitude.
- The corrected runs (full correction anti-periodic with N_CORRECT = -N/2,
  and its simplified form, in their second period; the full periodic
  correction, N_CORRECT = N, in its third) have an order 0 inside below 1 %
  of the AC amplitude, an order 1 within 0.5 % of the periodic state's at
  both phases (of the largest field) and within 2 % of the AC run's
  amplitude in every element. The plain run still carries the offset in its
  third period.
- The J x B force harmonics of the sheets (POST_FFT -1): the anti-periodic
  corrected run's second period within 3 % of the largest harmonic of the
  long run's last period (whose own residual offset leaves odd orders of
  about 1.6 %), the plain run's second period more than 50 % off.
"""
import math
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import A_HALF, LONG_PERIODS, SINE_TIME_FUNCTION, STEPS, T_SHEET, sine_time_function

TOL = 0.02
swap = qvlib.swap


def fft_input(static, f, periods, n_correct=0, option=0, first_period=2):
    """The transient run of `periods` periods with the harmonics of period
    `first_period` (its N steps), B at the element centres (CSV) of every
    order at the phases 0 and 90 degrees."""
    dt = 1.0 / (f * STEPS)
    stored = periods * STEPS
    first = (first_period - 1) * STEPS + 1
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d 0 %d 0 0\n" % (stored, dt, n_correct, option))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d 3 0 0 0\n" % (first, first + STEPS - 1, STEPS))
    t = swap(t, SINE_TIME_FUNCTION, sine_time_function(f))
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                   "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
             "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % f)
    return qvlib.with_card(t, "* MESH * CURRENT", "0 0 3 0 0 0 0 0 0 0 0 0")


def field_sets(path):
    """[{element: (x, Bx, By, Bz)}] per phase ("Time" line) of a CSV magnetic file."""
    if not os.path.exists(path):
        qvlib.fail("no file %s (files: %s)" % (path, sorted(os.listdir(os.path.dirname(path)))))
    sets = []
    for line in open(path):
        if line.startswith("Time"):
            sets.append({})
            continue
        v = line.replace(",", " ").split()
        if sets and len(v) >= 9 and v[0].isdigit():
            sets[-1][int(v[0])] = (float(v[2]), float(v[5]), float(v[6]), float(v[7]))
    return sets


def harmonics(rundir, order):
    """The phases of one order; the mean (order 0) is written once."""
    sets = field_sets(os.path.join(rundir, "magnetic%d" % order))
    if len(sets) != (1 if order == 0 else 2):
        qvlib.fail("%s: magnetic%d holds %d phases" % (rundir, order, len(sets)))
    return sets


def amplitude(sets, e):
    """|a| of the element's Bz harmonic: its values at 0 and 90 degrees are Re a and -Im a."""
    return math.hypot(sets[0][e][3], sets[1][e][3])


def body():
    exe, work = sys.argv[1], sys.argv[2]
    T, A = T_SHEET, A_HALF
    mesh, static, f, _ = screened_slab.model(work, iccg_conv=1.0e-10)
    failures = []

    ac_dir = os.path.join(work, "ac")
    qvlib.run(exe, ac_dir, qvlib.ac_input(static, f, average=0, phases=(0.0, 90.0, 90.0), magnetic=3), mesh)
    ac = field_sets(os.path.join(ac_dir, "magnetic"))
    if len(ac) != 2:
        qvlib.fail("%s: %d phases in the magnetic file, 2 expected" % (ac_dir, len(ac)))
    elements = sorted(ac[0])
    inside = [e for e in elements if abs(ac[0][e][0]) < A - T]
    ac_inside = max(amplitude(ac, e) for e in inside)
    ac_peak = max(amplitude(ac, e) for e in elements)
    print("AC run: inside field amplitude %.4e T, largest %.4e T" % (ac_inside, ac_peak))

    def measure(name, order0, order1, reference1=None):
        mean_inside = max(abs(order0[0][e][3]) for e in inside) / ac_inside
        ac_err = max(abs(amplitude(order1, e) - amplitude(ac, e)) for e in elements) / ac_peak
        state_err = None
        if reference1 is not None:
            state_err = max(abs(order1[k][e][3] - reference1[k][e][3]) for k in (0, 1) for e in elements) / ac_peak
        print("%-26s order 0 inside %.4f of the AC amplitude; order 1 amplitude %.3f %% off the AC run%s" %
              (name, mean_inside, 100 * ac_err,
               "" if state_err is None else ", %.3f %% off the periodic state" % (100 * state_err)))
        return mean_inside, ac_err, state_err

    long_dir = os.path.join(work, "long")
    qvlib.run(exe, long_dir, fft_input(static, f, LONG_PERIODS, first_period=LONG_PERIODS), mesh)
    state0, state1 = harmonics(long_dir, 0), harmonics(long_dir, 1)
    mean_inside, ac_err, _ = measure("periodic state", state0, state1)
    if mean_inside > 0.01 or ac_err > TOL:
        failures.append("the long run's last period: order 0 inside %.4f, order 1 %.3f %% off the AC run" %
                        (mean_inside, 100 * ac_err))

    # The periodic form's first correction leaves about T / (2 tau) of the
    # offset (5 % of the AC amplitude here) for the second: its harmonics
    # are those of the third period.
    runs = (("uncorrected", 0, 0, 2), ("uncorrected", 0, 0, 3), ("periodic", STEPS, 0, 3),
            ("anti-periodic", -(STEPS // 2), 0, 2), ("simplified anti-periodic", -(STEPS // 2), 1, 2))
    for name, n_correct, option, period in runs:
        name = "%s, period %d" % (name, period)
        rundir = os.path.join(work, name.replace(" ", "_").replace(",", ""))
        qvlib.run(exe, rundir, fft_input(static, f, period, n_correct, option, first_period=period), mesh)
        mean_inside, ac_err, state_err = measure(name, harmonics(rundir, 0), harmonics(rundir, 1), state1)
        if n_correct == 0:
            if mean_inside < 0.5:
                failures.append("%s: the offset is gone already (%.3f)" % (name, mean_inside))
            continue
        if mean_inside > 0.01 or ac_err > TOL or state_err > 0.005:
            failures.append("%s: order 0 inside %.4f, order 1 %.3f %% off the AC run, %.3f %% off the periodic state" %
                            (name, mean_inside, 100 * ac_err, 100 * state_err))
    # The J x B force harmonics (POST_FFT -1) of the sheets: the corrected
    # run's second period against the long run's last, the plain run's
    # second against it too. (The long run's own residual offset, 5e-4,
    # leaves odd orders of about 1e-2 of the largest harmonic: the bound.)
    def forces(name, periods, n_correct, first_period):
        t = fft_input(static, f, periods, n_correct, 0, first_period=first_period)
        t = t.replace("2 1 0 0 0 1 0 0 0 1\n", "2 1 0 0 0 1 0 0 0 -1\n")
        t = t.replace(" %d 3 0 0 0\n" % STEPS, " %d 1 0 0 0\n" % STEPS)
        t = qvlib.with_card(t, "* MESH * CURRENT", "0 0 0 1 0 0 0 0 0 0 0 0")
        t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
        rundir = os.path.join(work, "forces_" + name)
        qvlib.run(exe, rundir, t, mesh)
        data = open(os.path.join(rundir, "solutions_force_fft"), "rb").read()
        return [struct.unpack_from("<%dd" % STEPS, data, 8 * STEPS * i) for i in range(len(data) // (8 * STEPS))]

    state = forces("long", LONG_PERIODS, 0, LONG_PERIODS)
    largest = max(abs(v) for r in state for v in r)
    for name, n_correct, bound in (("uncorrected", 0, None), ("anti-periodic", -(STEPS // 2), 0.03)):
        got = forces(name, 2, n_correct, 2)
        off = max(abs(a - b) for r, q in zip(got, state) for a, b in zip(r, q)) / largest
        print("J x B force harmonics, %-14s second period: %.3f %% of the largest harmonic off the periodic "
              "state" % (name, 100 * off))
        if len(got) != len(state) or not state:
            failures.append("%s: %d force harmonic records against %d" % (name, len(got), len(state)))
        elif bound is None and off < 0.5:
            failures.append("%s: the force harmonics meet the periodic state already (%.3f)" % (name, off))
        elif bound is not None and off > bound:
            failures.append("%s: the force harmonics %.3f %% off the periodic state" % (name, 100 * off))
    if failures:
        qvlib.fail("; ".join(failures))
    print("harmonics of corrected runs: passed")


qvlib.main(body)
