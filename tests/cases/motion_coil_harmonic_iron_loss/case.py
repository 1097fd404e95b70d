"""Iron loss of the harmonics (POST_FFT) of a run whose COIL moves.

The swinging coil of ../motion_coil_average_iron_loss (a LOOP of 1e5 A, 0.1
m below the conducting block, swinging along x as 0.15 sin(2 pi t / 0.2 s) m,
16 transient steps a period, TIME_DIFF 1), the block with iron-loss
coefficients (print IRON_LOSS 1, per kilogram). The block is a total-potential
region: its field is the curl of the solution, so the harmonic of order n of
an element's B is the Fourier coefficient of the B the time-step replay gives
at the 16 steps 17 .. 32, B_n = (2/16) sum_k B(t_k) exp(-2 pi i n k / 16). The
loss densities of each order must be those of the formula over it:
eddy (n f)^2 Ke (|B_nx|^2 + |B_ny|^2), hysteresis n f Kh |B_n|^2 per
kilogram, f = 5 Hz; the case takes the Fourier sums itself from the magnetic
file. Both replays of the harmonics are checked: the spectra (AVERAGE 1)
and the per-order replay (AVERAGE 0), whose iron loss covers every order.
The iron loss of these harmonics used to stop at input."""
import cmath
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

avg = qvlib.sibling_case("motion_coil_average_iron_loss", "average_case")
F, KE, KH, N = avg.F, avg.KE, avg.KH, 16
ORDERS = range(1, N // 2)


def step_text():
    """The time-step replay of steps 17 .. 32 (B to eight digits)."""
    text = avg.variant_text(False, 17, 32, 1, False)
    return qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 0 1 0 0 0 0")


def fft_text(average):
    """The harmonics of the steps 17 .. 32 with the block's iron loss (print
    and post IRON_LOSS 1, eight digits)."""
    text = qvlib.with_card(avg.base_text(), "* INITIAL_STEP * LAST_STEP", "17 32 16 1 0 0 0")
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 0 0 %d 1 0 0 0 1" % average)
    cards = "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % F
    if average == 0:
        cards += "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 0 90\n"
    text = qvlib.swap(text, "2 1 0 0 %d 1 0 0 0 1\n" % average, "2 1 0 0 %d 1 0 0 0 1\n" % average + cards)
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 0 0 0 0 1 0 0")
    return qvlib.swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                      "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n")


def loss_sets(rundir):
    """[{element: (eddy density, eddy loss, hysteresis density, hysteresis
    loss)}] of the data sets of "iron_loss", in file order."""
    sets, rows = [], None
    for line in open(os.path.join(rundir, "iron_loss")):
        s = line.split()
        if len(s) == 7 and s[0].isdigit():
            if rows is None:
                rows = {}
                sets.append(rows)
            rows[int(s[0])] = tuple(float(v) for v in s[1:5])
        else:
            rows = None
    return sets


def harmonics(series, times, element):
    """The complex amplitudes of orders 1 .. N/2-1 of the three components."""
    out = {}
    for n in ORDERS:
        out[n] = [2.0 / N * sum(series[t][element][3 + c] * cmath.exp(-2j * math.pi * n * k / N)
                                for k, t in enumerate(times)) for c in range(3)]
    return out


def check(label, sets, series, times, block):
    if len(sets) != len(ORDERS):
        qvlib.fail("%s: %d iron-loss data sets, %d orders expected" % (label, len(sets), len(ORDERS)))
    worst, largest = {}, {}
    want = {e: harmonics(series, times, e) for e in block}
    for n, rows in zip(ORDERS, sets):
        if set(rows) != block:
            qvlib.fail("%s: order %d lists %d elements, the block has %d" % (label, n, len(rows), len(block)))
        fn = n * F
        ref = {e: (fn * fn * KE * (abs(want[e][n][0]) ** 2 + abs(want[e][n][1]) ** 2),
                   fn * KH * sum(abs(b) ** 2 for b in want[e][n])) for e in block}
        big = [max(r[c] for r in ref.values()) for c in (0, 1)]
        largest[n] = big[1]
        worst[n] = 0.0
        for e in block:
            got = (rows[e][0], rows[e][2])
            for c in (0, 1):
                # Each density against the order's largest: the small ones
                # are differences of the steps' eight digits.
                worst[n] = max(worst[n], abs(got[c] - ref[e][c]) / big[c])
    for n in ORDERS:
        print("%s: order %d, largest hysteresis density %.4e W/kg, largest difference from the formula over the "
              "steps' Fourier series %.2e of the order's largest" % (label, n, largest[n], worst[n]))
    if max(worst.values()) > 1e-6 or largest[1] <= 0.0 or largest[2] <= 0.0:
        qvlib.fail("%s: the harmonics' iron loss is not that of the steps' fields" % label)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    steps_dir, _ = avg.run(exe, work, "run", step_text())
    series = qvlib.magnetic_step_rows(steps_dir)
    times = sorted(series)
    if len(times) != N:
        qvlib.fail("%d steps in the replay" % len(times))
    block = avg.block_elements(steps_dir)
    for average, label in ((1, "spectra"), (0, "per-order replay")):
        rundir, _ = avg.run(exe, work, "run", fft_text(average), post_only=True)
        check(label, loss_sets(rundir), series, times, block)
    print("moving-coil harmonic iron loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
