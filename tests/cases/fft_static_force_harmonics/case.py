"""Force harmonics (POST_FFT -1) of static runs: each static step is solved
at its own time, the series of the steps' forces over one period is
transformed.

The iron block (mu_r 100) of ../fft_iron_force_harmonics in the field of a
LOOP coil carrying I(t) = 2 sin(wt + 0.3), f = 1 Hz, 16 static steps per
period, the first at t = 0. The model is linear, so every force goes with
I^2: F(t) = Fp sin^2(wt + 0.3) = Fp/2 - Fp/2 cos(2wt + 0.6), where Fp is the
force of a static run at the constant current 2. So the mean (order 0) is
Fp/2, order 2 is X2 = -Fp/2 exp(0.6 i) (replayed at the phase p as
Re(X2 exp(i p))) and every other order vanishes: in the printed force of
the block and the total, and in every node's record of "solutions_force_fft"
(a2 = -a0 exp(0.6 i)). Also against the discrete Fourier coefficients of
the forces a run without POST_FFT prints at the same 16 steps. With
AVERAGE 1 the power spectrum of order 2 equals that of order 0 in every
element and node, and every other order vanishes.

The sliding machine of ../sliding_machine_torque in static steps: its rotor
turns with the stator's field through one tooth pitch (8 steps of 48 per
electrical period). The harmonics of the nodal forces and torques of the
stator line, the stator iron, a magnet, the rotor line and the rotor iron
(the rotor's in its own frame), of the force region of the rotor iron and of
the totals in the fixed frame must be the discrete Fourier coefficients of
the forces the same static steps print."""
import cmath
import math
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_torque_case")

N = 16
PHASE0 = 0.3


def block_text(fft, steps=N, constant=False):
    text = open(os.path.join(HERE, "..", "fft_iron_force_harmonics", "input")).read()
    text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 0 0 0")
    # Step k at t = (k - 1) / 16.
    text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, -1.0 / N, 1.0 / N))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d %d 1 0 0 0" % (steps, N if fft else 1))
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 1 0 0")
    if not fft:
        text = qvlib.swap(text, "2 1 1 0 0 0 0 0 0 -1\n", "2 1 1 0 0 0 0 0 0 0\n")
        text = qvlib.swap(text, "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n1.0 0\n"
                                "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n30 120 90\n", "")
    else:
        text = qvlib.swap(text, "30 120 90\n", "0 90 90\n")
    if constant:
        text = qvlib.swap(text, "f(t) = 2*sin(6.283185307179586*t + 0.3)", "f(t) = 2")
    return text


def run_block(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "..", "time_expression_source", "pre_geom"), os.path.join(rundir, "pre_geom"))
    return qvlib.run(exe, rundir, text)


def node_records(rundir):
    data = open(os.path.join(rundir, "solutions_force_fft"), "rb").read()
    if not data or len(data) % (8 * N) != 0:
        qvlib.fail("solutions_force_fft holds %d bytes, not records of %d doubles" % (len(data), N))
    return [struct.unpack_from("<%dd" % N, data, 8 * N * i) for i in range(len(data) // (8 * N))]


def block(exe, work):
    harm = run_block(exe, os.path.join(work, "block_harmonics"), block_text(True))
    steps = run_block(exe, os.path.join(work, "block_steps"), block_text(False))
    peak = run_block(exe, os.path.join(work, "block_peak"), block_text(False, steps=1, constant=True))
    # Every node's harmonics: a2 = -a0 exp(0.6 i), nothing else.
    recs = node_records(os.path.join(work, "block_harmonics"))
    a = lambda r, k: complex(r[2 * k], r[2 * k + 1])
    big = max(abs(a(r, 0)) for r in recs)
    worst2 = max(abs(a(r, 2) + a(r, 0) * cmath.exp(2j * PHASE0)) for r in recs)
    other = max(abs(a(r, k)) for r in recs for k in range(1, N // 2) if k != 2)
    print("block, %d node records: largest mean %.4e N, |a2 + a0 exp(0.6i)| %.2e, other orders %.2e"
          % (len(recs), big, worst2, other))
    if big == 0.0 or worst2 > 1e-7 * big or other > 1e-7 * big:
        qvlib.fail("block: the nodes' force harmonics are not those of Fp sin^2(wt + 0.3)")
    # The printed forces of the block (material 1) and the total against the
    # constant-current run: mean Fp/2, order 2 -Fp/2 cos(p + 0.6) at the phase p.
    for key in ("1", "TOTAL"):
        Fp = machine.nodal(peak, key)[0]
        rows = machine.nodal(harm, key)
        want = [[f / 2 for f in Fp]]
        for k in range(1, N // 2):
            for p in (0.0, 90.0):
                want.append([-f / 2 * math.cos(math.radians(p) + 2 * PHASE0) if k == 2 else 0.0 for f in Fp])
        scale = max(abs(f) for f in Fp)
        worst = max(abs(x - y) for r, w in zip(rows, want) for x, y in zip(r, w)) if len(rows) == len(want) else 1e300
        print("block, %s: %d harmonic rows against Fp = %r: largest difference %.2e (of %.4e)"
              % (key, len(rows), Fp, worst, scale))
        if scale == 0.0 or worst > 1e-7 * scale:
            qvlib.fail("block, %s: the force harmonics differ from those of Fp sin^2(wt + 0.3) by %.3e" % (key, worst))
        machine.compare_harmonics("block, %s, against the printed steps" % key, machine.nodal(steps, key),
                                  rows, N)


def spectra(exe, work):
    """AVERAGE 1: the power spectra of the force harmonics, one data set per
    order in the "force" file: order 2 equals order 0 (|X2| = Fp/2) element
    by element, every other order vanishes."""
    text = qvlib.swap(block_text(True), "2 1 1 0 0 0 0 0 0 -1\n", "2 1 1 0 1 0 0 0 0 -1\n")
    text = qvlib.swap(text, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n", "")
    rundir = os.path.join(work, "block_spectra")
    run_block(exe, rundir, text)
    orders, rows, block = [], None, None
    for line in open(os.path.join(rundir, "force")):
        s = line.split()
        if line.startswith("STEP"):
            rows = {}
            orders.append(rows)
        elif line.startswith("EVAL"):
            block = "element"
        elif line.startswith("NVAL"):
            block = "node"
        elif rows is not None and len(s) == 2 and s[0].isdigit():
            rows[(block, int(s[0]))] = float(s[1])
    if len(orders) != N // 2:
        qvlib.fail("spectra: %d orders in the force file, not %d" % (len(orders), N // 2))
    top = max(orders[0].values())
    worst = max(abs(orders[2].get(key, 0.0) - v) for key, v in orders[0].items())
    other = max(v for k in range(1, N // 2) if k != 2 for v in orders[k].values())
    print("spectra: %d rows, largest %.4e, order 2 against order 0 %.2e, other orders %.2e"
          % (len(orders[0]), top, worst, other))
    if top <= 0.0 or worst > 1e-7 * top or other > 1e-7 * top:
        qvlib.fail("spectra: order 2 differs from order 0 by %.3e or another order is %.3e" % (worst, other))


def sliding(exe, work):
    n, first = machine.TOOTH_STEPS, 2
    text = machine.machine_input(36, n + 1, machine.THETA0)
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 2 0 0")
    steps = machine.run_machine(exe, os.path.join(work, "machine_steps"), 1,
                                qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % (n + 1)))
    harm = machine.run_machine(exe, os.path.join(work, "machine_harmonics"), 1,
                               machine.fft_text(text, first, n, machine.STEPS / n))
    window = slice(first - 1, first - 1 + n)
    times = steps["STEP"]["TIME"][window]
    dt = 1.0 / machine.STEPS
    want_times = [(first + j - 1) * dt for j in range(n)]
    if len(times) != n or max(abs(a - b) for a, b in zip(times, want_times)) > 1e-9 * dt:
        qvlib.fail("machine: the printed steps are at %r, not %r" % (times, want_times))
    angles = [math.radians(machine.THETA0 + 360.0 * t) for t in times]

    def rotor_frame(rows):
        out = []
        for r, a in zip(rows, angles):
            c, s = math.cos(a), math.sin(a)
            out.append([c * r[0] + s * r[1], c * r[1] - s * r[0], r[2], c * r[3] + s * r[4], c * r[4] - s * r[3], r[5]])
        return out

    for what, key, turns in (("stator line", "STATOR", False), ("stator iron", str(machine.STATOR_IRON), False),
                             ("magnet of the first tooth", str(machine.PHASES[0]), False),
                             ("rotor line", "ROTOR", True), ("rotor iron", str(machine.ROTOR_IRON), True)):
        rows = machine.nodal(steps, key)[window]
        machine.compare_harmonics("machine, %s" % what, rotor_frame(rows) if turns else rows,
                                  machine.nodal(harm, key), n)
    machine.compare_harmonics("machine, force region 1 (rotor iron)",
                              rotor_frame(machine.region(steps, 1)[window]), machine.region(harm, 1), n)
    machine.compare_harmonics("machine, total nodal force and torque in the fixed frame",
                              machine.nodal(steps, "TOTAL")[window], machine.nodal(harm, "TOTAL"), n)
    # The torque about the axis must ripple: the check is not of zeros.
    torque = [r[5] for r in machine.nodal(steps, "ROTOR")[window]]
    if max(torque) - min(torque) <= 1e-3 * max(abs(t) for t in torque):
        qvlib.fail("machine: the rotor's torque does not vary over the steps: %r" % torque)


def main(exe, work):
    block(exe, work)
    spectra(exe, work)
    sliding(exe, work)
    print("static force harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
