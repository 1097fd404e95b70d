"""Period-averaged Joule heat of a transient run (AVERAGE 1): the conducting
slab of the AC skin-effect case (thickness d = 10 mm, sigma = 1e6 S/m,
mu_r = 1, d/delta = 0.5) in a uniform field H0 sin(wt) parallel to its
faces. The time stepping starts from rest; the eddy-current time constant
is far below a period, so the second period is periodic. Its average loss
per face area must equal the one-dimensional skin-effect value
(H0^2 / (sigma delta)) (sinh r - sin r) / (cosh r + cos r) within 2 %, for
each time-difference rule (TIME_DIFF 1, 2, 3), and the AC run of the same
slab within 2 %; AVERAGE -1 (half a period stored after the first period)
gives the same average. The one-cycle heat of the first harmonic of the
stored period (POST_FFT 1 with AVERAGE) meets the same value, and the higher
harmonics carry no heat. The J x B force harmonics of the period
(POST_FFT -1) hold only the mean and the even orders. The heat file holds one step: the period's average.
The period-average pass forms no energy or force: the TIME_DIFF 3 run asks
for the printed magnetic energy and nodal forces, and is warned (standard
error, check file, output.json WARNINGS) that they are not written, and
none is."""
import json
import math
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS, R = 1.0e6, 0.01, 0.005, 20, 0.5
STEPS = 40  # per period
TOL = 0.02
WARNED = ("with print MAGNETIC_ENERGY, print FORCE_NODAL: the period-average pass writes the averaged Joule heat, "
          "iron loss and demagnetization only")


swap = qvlib.swap


def transient_input(static, frequency, time_diff, average=1, fft=False):
    return qvlib.sine_transient_input(static, frequency, STEPS, time_diff, average, fft)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    delta = D / R
    w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
    f = w / (2 * math.pi)
    analytic = 1.0 / (SIGMA * delta) * (math.sinh(R) - math.sin(R)) / (math.cosh(R) + math.cos(R))
    ac_dir = os.path.join(work, "ac")
    qvlib.run(exe, ac_dir, qvlib.ac_input(static, f), mesh)
    ac = qvlib.ac_joule_loss(ac_dir)["TOTAL"][0] / (h * h)
    failures = []
    for time_diff, average in ((1, 1), (2, 1), (3, 1), (2, -1)):
        rundir = os.path.join(work, "td%d_%d" % (time_diff, average))
        text = transient_input(static, f, time_diff, average)
        asks = time_diff == 3
        if asks:
            text = swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                        "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 1 1 0\n")
        doc = qvlib.run(exe, rundir, text, mesh)
        if asks:
            said = [open(os.path.join(rundir, name), errors="replace").read() for name in (".stderr", "check")]
            said.append(json.dumps(doc.get("WARNINGS", [])))
            if not all(WARNED in t for t in said):
                qvlib.fail("%s: no warning that the averages write no energy or nodal force (stderr, check, "
                           "WARNINGS)" % rundir)
            if "MAGNETIC_ENERGY" in doc or "FORCE_NODAL" in doc or qvlib.printed_energy(rundir) is not None:
                qvlib.fail("%s: energy or nodal force written beside the period averages" % rundir)
        heat = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        if not heat or len(heat) != 1:
            qvlib.fail("%s: one period average expected in HEAT JOULE TOTAL: %s" % (rundir, doc.get("HEAT")))
        period = doc.get("STEP", {}).get("PERIOD")
        if not period or abs(period[0] * f - 1.0) > 1e-9:
            qvlib.fail("%s: STEP PERIOD %s, one period is %r s" % (rundir, period, 1.0 / f))
        P = heat[0] / (h * h)
        steps = [l for l in open(os.path.join(rundir, "heat")) if l.startswith("STEP")]
        if len(steps) != 1:
            qvlib.fail("%s: the heat file holds %d steps, one period average expected" % (rundir, len(steps)))
        for name, ref in (("analytic", analytic), ("AC run", ac)):
            err = abs(P - ref) / ref
            print("TIME_DIFF %d, AVERAGE %d: period average %.6e W/m2, %s %.6e W/m2, error %.3f %%" %
                  (time_diff, average, P, name, ref, 100 * err))
            if err > TOL:
                failures.append("TIME_DIFF %d, AVERAGE %d against the %s: %.3f %% off" % (time_diff, average, name, 100 * err))
    # The one-cycle heat of each harmonic of the stored period (POST_FFT 1
    # with AVERAGE): all of it at the fundamental.
    rundir = os.path.join(work, "fft")
    doc = qvlib.run(exe, rundir, transient_input(static, f, 2, 1, fft=True), mesh)
    orders = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])
    if len(orders) != STEPS // 2 - 1:
        qvlib.fail("%s: %d harmonic heat entries, %d orders expected" % (rundir, len(orders), STEPS // 2 - 1))
    P = orders[0] / (h * h)
    err = abs(P - analytic) / analytic
    print("harmonic 1: one-cycle heat %.6e W/m2, analytic %.6e W/m2, error %.3f %%" % (P, analytic, 100 * err))
    if err > TOL:
        failures.append("harmonic 1: %.3f %% off" % (100 * err))
    if sum(abs(q) for q in orders[1:]) > 1e-3 * orders[0]:
        failures.append("heat in the higher harmonics: %s" % orders[1:])
    # The J x B force harmonics of the period (POST_FFT -1): the force goes
    # with J B, both at f, so it holds the mean and 2f terms and no odd order.
    t = transient_input(static, f, 3)
    t = swap(t, "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n"
             "%r 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 0 90\n" % f)
    t = swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 1", "COIL_FORCE *\n0 0 0 1 0 0 0 0")
    rundir = os.path.join(work, "forces")
    qvlib.run(exe, rundir, t, mesh)
    data = open(os.path.join(rundir, "solutions_force_fft"), "rb").read()
    records = [struct.unpack_from("<%dd" % STEPS, data, 8 * STEPS * i) for i in range(len(data) // (8 * STEPS))]
    size = lambda r, k: math.hypot(r[2 * k], r[2 * k + 1])
    even = max(size(r, k) for r in records for k in (0, 2))
    odd = max(size(r, k) for r in records for k in range(1, STEPS // 2, 2))
    print("J x B harmonics: largest mean or 2f term %.3e N, largest odd term %.3e N" % (even, odd))
    if not even > 0 or odd > 1e-9 * even:
        failures.append("J x B harmonics: odd orders %.3e against %.3e" % (odd, even))
    if failures:
        qvlib.fail("; ".join(failures))
    print("average slab: passed")


qvlib.main(body)
