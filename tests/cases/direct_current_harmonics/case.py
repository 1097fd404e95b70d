"""Harmonics (POST_FFT) of the magnetic energy and nodal forces of the
direct-current form (POTENTIAL 4), on the models of
../direct_current_energy_force, the current now I(t) = I0 cos(2 pi t / T)
sampled at N = 8 steps a period.

1. Field harmonics (POST_FFT 1), coaxial line: the field of order k is the
   sources' field of the harmonic a_k = (2/N) sum_j I(t_j) exp(-2 pi i k j
   / N) of the current (a_0 the mean), so at the phase p it stores
   W = L (Re(a_k e^(ip)))^2 / 2 with L = mu0 l ln(r2/r1) / (2 pi): L I0^2/2
   and 0 a quarter period apart in order 1, nothing in the others.
2. Force harmonics (POST_FFT -1), conducting ring over a loop: each step's
   eddy current is -sigma dA/dt of the exact rate of the current, so the
   ring is pushed by F_z(t) = sigma I dI/dt integral of A1 B1_r dV, which
   swings at twice the frequency with no mean. The harmonics of the nodal
   force must be the Fourier coefficients of F_z over the steps' times
   (2 % of the swing, the accuracy of the steps' force on this mesh).
3. Power spectra (POST_FFT 1 with AVERAGE 1), the ring's current shifted
   by 30 degrees: each element's J x B force is sigma I dI/dt times a
   vector of its own, so its spectrum of order 1, the length of the force of
   the harmonic's real part beside that of its imaginary part, is that of
   the force of a step times sqrt(s0^2 + s1^2) / |s_step|, s = sin 2 theta
   of the current's angle theta at the two parts and at the step. The
   spectra of the energy are not formed (warned, as in every form).
Both used to stop at input, and so did the spectra."""
import cmath
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

dc = qvlib.sibling_case("direct_current_energy_force", "direct_current_energy_force_case")
N, DT = 8, 0.01
T = N * DT
I0 = dc.I0
PHASES = (0, 45, 90)


def harmonic_input(base, post_fft, first):
    """The run of N + first steps with the current I0 cos(2 pi t / T), its
    harmonics over the N steps from `first` on."""
    t = qvlib.card(base, "C0    *   C1", "0 0 0 0 1 0 0")
    t = qvlib.swap(t, "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n", "*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % T)
    t = qvlib.card(t, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "%d %d %d 1 0 0 0" % (first, first + N - 1, N))
    t = qvlib.card(t, "POST_DATA_FILE * ELEM_OUT", "2 1 0 0 0 1 0 0 0 %d" % post_fft)
    return qvlib.swap(t, "\n2 1 0 0 0 1 0 0 0 %d\n" % post_fft,
                      "\n2 1 0 0 0 1 0 0 0 %d\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                      "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 45\n" % (post_fft, 1.0 / T))


def coefficients(values):
    """(2/N) sum_j v_j exp(-2 pi i k j / N) for k = 1 .. N/2 - 1, the mean for k = 0."""
    out = [sum(values) / N]
    for k in range(1, N // 2):
        out.append(2.0 / N * sum(v * cmath.exp(-2j * math.pi * k * j / N) for j, v in enumerate(values)))
    return out


def current(t):
    return I0 * math.cos(2 * math.pi * t / T)


def coax(exe, work):
    rundir = os.path.join(work, "coax")
    os.makedirs(rundir, exist_ok=True)
    nr = 16
    rs = [dc.R1 * (dc.R2 / dc.R1) ** (i / nr) for i in range(nr + 1)]
    dc.polar_mesh(os.path.join(rundir, "pre_geom"), rs, 64, [0.0, dc.LC], lambda r, z: 2 if r > rs[-2] else 1)
    line = "*LINE * CURRENT *\nLINE %r\n0.0 0.0 0.0 0.0 0.0 1.0\n" % I0
    base = dc.dc_input([(1, 0, 0), (2, 1, 0)], qvlib.coil_source([line]), steps=N, dt=DT, force_nodal=0)
    doc = qvlib.run(exe, rundir, harmonic_input(base, 1, 1))
    L = dc.MU0 * dc.LC * math.log(dc.R2 / dc.R1) / (2 * math.pi)
    a = coefficients([current((1 + j) * DT) for j in range(N)])
    # Order 0 at one phase, the others at each phase.
    want = [L * a[0] ** 2 / 2] + [L * (a[k] * cmath.exp(1j * math.radians(p))).real ** 2 / 2
                                  for k in range(1, N // 2) for p in PHASES]
    rows = doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"]
    if len(rows) != len(want):
        qvlib.fail("coax: %d energy rows, %d (order, phase) pairs" % (len(rows), len(want)))
    scale = L * I0 ** 2 / 2
    worst = max(abs(v - w) for r, w in zip(rows, want) for v in r[:3])
    print("coax: energies of the harmonics %r J, L (Re a_k e^ip)^2 / 2 %r J, largest difference %.2e of %.4e J" %
          ([r[0] for r in rows], want, worst, scale))
    if worst > 1e-4 * scale:
        qvlib.fail("coax: the harmonics' energies differ from L (Re a_k e^ip)^2 / 2 by %.3e J" % worst)


def ring_rundir(work, name):
    """A run directory holding the ring's polar mesh (material 1 the ring, 2
    the air round it)."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    h = (dc.RR2 - dc.RR1) / 4
    rs = [dc.RR1 - 2 * h + h * i for i in range(9)]
    zs = [dc.ZR - dc.TR, dc.ZR, dc.ZR + dc.TR, dc.ZR + 2 * dc.TR]
    dc.polar_mesh(os.path.join(rundir, "pre_geom"), rs, 48, zs,
                  lambda r, z: 1 if dc.RR1 < r < dc.RR2 and dc.ZR < z < dc.ZR + dc.TR else 2)
    return rundir


def ring(exe, work):
    rundir = ring_rundir(work, "ring")
    loop = qvlib.loop(I0, dc.RA, 0.0, 0.0, 0.0)
    base = dc.dc_input([(1, 0, dc.SIGMA), (2, 1, 0)], qvlib.coil_source([loop]), steps=N + 1, dt=DT, energy=0)
    # The first sample is step 2: the window holds the record before it.
    doc = qvlib.run(exe, rundir, harmonic_input(base, -1, 2))
    K = dc.ring_force_per_rate()
    w = 2 * math.pi / T

    def force(t):
        return dc.SIGMA * current(t) * (-I0 * w * math.sin(w * t)) * K
    a = coefficients([force((2 + j) * DT) for j in range(N)])
    want = [a[0].real] + [(a[k] * cmath.exp(1j * math.radians(p))).real for k in range(1, N // 2) for p in PHASES]
    rows = [r[2] for r in doc["FORCE_NODAL"]["FORCE"]["1"]]
    if len(rows) != len(want):
        qvlib.fail("ring: %d force harmonic rows, %d expected" % (len(rows), len(want)))
    swing = max(abs(x) for x in want)
    worst = max(abs(g - x) for g, x in zip(rows, want))
    print("ring: F_z harmonics %r N, Fourier coefficients of sigma I dI/dt int A1 B1_r dV %r N, largest difference "
          "%.2f %% of the swing" % (rows, want, 100 * worst / swing))
    if worst > 0.02 * swing:
        qvlib.fail("ring: the force harmonics differ from the analytic force's by %.3e N (swing %.3e N)" % (worst, swing))


def element_blocks(path):
    """The element blocks of a result file: [{element: [values]}], one per
    step or order."""
    out, block = [], None
    for line in open(path):
        if line.startswith("STEP"):
            block = None
        elif line.startswith("EVAL"):
            block = {}
            out.append(block)
        elif block is not None and len(line.split()) >= 2:
            f = line.split()
            block[int(f[0])] = [float(v) for v in f[1:]]
    return out


def ring_spectra(exe, work):
    shift = 30.0
    blocks = {}
    for name, average in (("spectra", 1), ("step3", 0)):
        rundir = ring_rundir(work, "ring_" + name)
        loop = qvlib.loop(I0, dc.RA, 0.0, 0.0, 0.0)
        base = dc.dc_input([(1, 0, dc.SIGMA), (2, 1, 0)], qvlib.coil_source([loop]), steps=N + 1, dt=DT,
                           force_j_b=1)
        t = harmonic_input(base, 1, 2)
        t = qvlib.swap(t, "*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % T,
                       "*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r %r\n" % (T, shift))
        t = qvlib.swap(t, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 45\n", "")
        if average:
            t = qvlib.swap(t, "\n2 1 0 0 0 1 0 0 0 1\n", "\n2 1 0 0 1 1 0 0 0 1\n")
        else:
            t = qvlib.swap(t, "\n2 1 0 0 0 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % (1.0 / T),
                           "\n2 1 0 0 0 1 0 0 0 0\n")
            t = qvlib.card(t, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "3 3 1 1 0 0 0")
        t = qvlib.card(t, "MESH * CURRENT * MAGNETIC", "0 0 0 1 0 0 0 0 0 0 0 0")
        doc = qvlib.run(exe, rundir, t)
        blocks[name] = element_blocks(os.path.join(rundir, "force_J_B"))
        if average and not any("print MAGNETIC_ENERGY with POST_FFT 1 and AVERAGE 1" in w
                                for w in doc.get("WARNINGS", [])):
            qvlib.fail("ring spectra: no warning that the energies are not formed")
    spectrum, step = blocks["spectra"][1], blocks["step3"][-1]
    # The current's angle: its order-1 harmonic over the samples from step 2
    # on, at the parts' phases 0 and -90 degrees, and at the time of step 3.
    theta = 2 * math.pi * 2 * DT / T + math.radians(shift)
    s0, s1 = math.sin(2 * theta), math.sin(2 * (theta - math.pi / 2))
    s_step = math.sin(2 * (2 * math.pi * 3 * DT / T + math.radians(shift)))
    factor = math.hypot(s0, s1) / abs(s_step)
    ratios = [spectrum[e][0] / step[e][3] for e in step if step[e][3] > 1e-6 * max(v[3] for v in step.values())]
    if len(ratios) < 100 or set(spectrum) != set(step):
        qvlib.fail("ring spectra: %d elements in the spectrum, %d in the step" % (len(spectrum), len(step)))
    worst = max(abs(r / factor - 1) for r in ratios)
    print("ring spectra: order 1 over the step's J x B force in %d elements %.9f .. %.9f, sqrt(s0^2 + s1^2) / "
          "|s_step| %.9f" % (len(ratios), min(ratios), max(ratios), factor))
    if worst > 1e-6:
        qvlib.fail("ring spectra: the J x B spectrum differs from the step's force times %.6f by %.3e" % (factor, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    coax(exe, work)
    ring(exe, work)
    ring_spectra(exe, work)
    print("direct-current harmonics: passed")


if __name__ == "__main__":
    qvlib.main(body)
