"""A toroidal core of play-model iron (ring r1 < r < r2, slab 0 < z < T between
two Bn = 0 planes) around a long straight conductor on its axis that carries
I(t) = I0 sin(2 pi t / P + phi): the field of a toroidal winding of I0 ampere-turns.
By Ampere's law H in the core is I / (2 pi r) whatever the material, so each
element's B-H loop over the second period (the first one wipes out the
demagnetized start) follows from the stored flux densities alone. The
hysteresis loss the run prints for that period (AVERAGE with print IRON_LOSS
3) times the period must equal the sum over the core elements of volume times
loop area within 1 %. A Jiles-Atherton core under a stronger current: the
change of the energy it prints over the period (the integral of H dB the law
gathers) must meet the loop area likewise. The averaging run also writes the
loss of every core element ("iron_loss", native and DUDIV): density times
volume is the loss, and the losses sum to the loop areas. An AC run of the
play-model core at a current that keeps B nearly sinusoidal (the law walked
round the period of each element's phasor B): the loop of its B against
Ampere's H meets the loop of the transient run's steady period, sampled as
finely, within 1 %."""
import cmath
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I0, PERIOD, STEPS = 300.0, 1.0, 24  # ampere, second, steps per period
AC_I0 = 100.0  # the AC run: peak B near 0.3 T, B nearly sinusoidal
JA_I0 = 1500.0  # the Jiles-Atherton core: a published parameter set of soft steel
JA = "0 1000 0.01\n* MS * K * C * A * ALPHA *\n1.6e6 400 0.2 1100 1.6e-3\n1.6e6 400 0.2 1100 1.6e-3\n"
PHASE = 180.0 / STEPS  # degrees: no step falls on a zero of the current
T, R1, R2, R = 0.02, 0.06, 0.09, 0.12
BS, N = 1.8, 10  # saturation flux density and hysterons of the play model
TOL = 0.01


def shape_file():
    """One two-dimensional model: the zero-width hysteron rises, each of the
    others (widths i Bs/n) falls linearly; the tangent of every branch stays
    positive."""
    delta = BS / N
    lines = ["1 2", "* IO_v * Bs * Hs * No.Hysteron *", "1 %r 1000 %d" % (BS, N)]
    for i in range(N):
        half = BS - i * delta
        for k in range(N - i + 1):
            x = -half + 2 * delta * k
            value = 300.0 * x + 250.0 * math.tanh(4.0 * x) if i == 0 else -20.0 * x
            lines.append("%.17g %.17g" % (x, value))
    lines += ["* Rotational losses *", "0", "* Anisotropic functions *", "0 0"]
    return "\n".join(lines) + "\n"


swap = qvlib.swap


def static_control(amplitude, jiles_atherton=False, energy=0, magnetic=3, conv=1.0e-6):
    """The toroid's cards with the conductor's current amplitude and the core
    material of either law."""
    gce = ("*GCE    * CURRENT(A)*\nGCE %r\n* XS YS ZS XE YE ZE *\n0 0 -50 0 0 50\n"
           "* W1 * W2 *\n0.004 0 0 0 0.004 0\n" % amplitude)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 1, 0, 1.0)],
                               source=qvlib.coil_source([gce], potential=1), nonlinear=1, newton_conv=conv,
                               newton_iterations=60, magnetic=magnetic, energy=energy, iccg_conv=1.0e-10,
                               bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)])
    if jiles_atherton:
        return swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 4 0 0 0\n* COORD_ID * MYUZ * DB_CAL *\n" + JA)
    return swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 5 0 0 0\n* COORD_ID * MU_z * DB_CAL * PLAY_ID *\n"
                "0 1000 0.01 1 0 0 0\n")


def control(averaging, jiles_atherton=False, post_format=2, post_only=False, amplitude=None, steps=STEPS,
            solve=False):
    """The play-model run that averages its loss, its replay into the magnetic
    file (solve: a whole run of it, of `steps` per period at the current
    `amplitude`), or (jiles_atherton) a run of the other law that prints the
    magnetic energy of every step of the second period and writes its flux
    densities."""
    if amplitude is None:
        amplitude = JA_I0 if jiles_atherton else I0
    phase = 180.0 / steps  # degrees: no step falls on a zero of the current
    text = static_control(amplitude, jiles_atherton, energy=1 if jiles_atherton else 0,
                          magnetic=0 if averaging else 3, conv=1.0e-5 if jiles_atherton else 1.0e-6)
    stored = 2 * steps + 2
    text = swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 1 0 0\n")
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, PERIOD / steps))
    text = swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "0 0 0 1 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r %r\n" % (PERIOD, phase))
    if averaging:
        text = swap(text, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d 3 0 0 0\n" % (steps + 1, stored - 1, steps))
        text = swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n")
        text = swap(text, "IRON_LOSS *\n0 0 0 0\n", "IRON_LOSS *\n0 0 0 3\n")
        # The loss of every core element in the result file "iron_loss".
        text = swap(text, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 2 0 0\n")
        text = swap(text, "POST_FFT *\n2 1 0 0 1 1", "POST_FFT *\n%d 1 0 0 1 1" % post_format)
        if post_only:
            text = swap(text, "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                        "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    else:
        # Every step of the second period into the magnetic file; the play
        # model's replay only, unless it is to solve.
        if not jiles_atherton and not solve:
            text = swap(text, "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                        "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
        text = swap(text, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d 1 3 0 0 0\n" % (steps, 2 * steps))
    return text


def current(t, steps=STEPS):
    """The time function of the conductor's current in a run of `steps` per period."""
    return math.sin(2 * math.pi * t / PERIOD + math.radians(180.0 / steps))


def steps_of_magnetic(rundir):
    """{time: {element: (x, y, z, Bx, By, Bz)}} of the magnetic file."""
    steps, rows, time = {}, None, None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            time = float(re.split("[ ,=]+", line.strip())[1])
            rows = steps.setdefault(time, {})
            continue
        s = line.replace(",", " ").split()
        if rows is not None and len(s) >= 8 and s[0].isdigit():
            rows[int(s[0])] = tuple(float(v) for v in s[2:8])
    return steps


def tet_volume(p):
    a = [p[1][k] - p[0][k] for k in range(3)]
    b = [p[2][k] - p[0][k] for k in range(3)]
    c = [p[3][k] - p[0][k] for k in range(3)]
    return abs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0


def loop_energy(rundir, mesh, amplitude, samples=STEPS, wave=None):
    """The sum over the core elements of volume times the area of the B-H
    loop of one period: B from the magnetic file (samples + 1 records: the
    second period of a transient run, or the phases of an AC run), H = I /
    (2 pi r), I = amplitude wave(t)."""
    if wave is None:
        wave = lambda t: current(t, samples)
    steps = steps_of_magnetic(rundir)
    times = sorted(steps)
    if len(times) != samples + 1:
        qvlib.fail("%s: %d steps in the magnetic file, %d expected" % (rundir, len(times), samples + 1))
    nodes, tets = qvlib.read_bdf(mesh)
    volume = {t[0]: tet_volume([nodes[n] for n in t[2:6]]) for t in tets if t[1] == 1}
    energy, bmax = 0.0, 0.0
    for e, v in volume.items():
        x, y = steps[times[0]][e][0], steps[times[0]][e][1]
        r = math.hypot(x, y)
        area, b = 0.0, []
        for t in times:
            b.append((-y * steps[t][e][3] + x * steps[t][e][4]) / r)
        for k in range(1, len(times)):
            h0 = amplitude * wave(times[k - 1]) / (2 * math.pi * r)
            h1 = amplitude * wave(times[k]) / (2 * math.pi * r)
            area += 0.5 * (h0 + h1) * (b[k] - b[k - 1])
        energy += v * area
        bmax = max(bmax, max(abs(v) for v in b))
    print("%s: %d core elements, peak B %.3f T; loop area times volume %.6e J per period" %
          (os.path.basename(rundir), len(volume), bmax, energy))
    return energy


def check(name, printed, energy):
    err = abs(printed - energy) / energy
    print("%s: %.6e J per period against the loop area %.6e J, difference %.3f %%" % (name, printed, energy, 100 * err))
    if not energy > 0 or err > TOL:
        qvlib.fail("%s: the printed loss is %.3f %% off the area of the B-H loops" % (name, 100 * err))


def printed_loss(doc, rundir):
    """The total of the one period's loss in output.json (W)."""
    try:
        total = doc["IRON_LOSS"]["LOSS"]["TOTAL"]
        core = doc["IRON_LOSS"]["LOSS"]["1"]
    except (KeyError, TypeError):
        qvlib.fail("%s: no IRON_LOSS LOSS TOTAL in output.json: %s" % (rundir, doc.get("IRON_LOSS")))
    if len(total) != 1 or total != core:
        qvlib.fail("%s: one period's loss of material 1 expected: %s" % (rundir, doc["IRON_LOSS"]))
    return total[0][0]


def native_loss_rows(rundir):
    """{element: (loss density, loss)} of the native "iron_loss" data set."""
    rows, inside = {}, False
    for line in open(os.path.join(rundir, "iron_loss")):
        s = line.split()
        if line.startswith("EVAL"):
            inside = True
        elif inside and len(s) == 3:
            rows[int(s[0])] = (float(s[1]), float(s[2]))
    return rows


def dudiv_blocks(rundir):
    """{data kind: {element: value}} of the element blocks (record 94) of the
    DUDIV "iron_loss" file."""
    blocks, rows, skip = {}, None, 0
    for line in open(os.path.join(rundir, "iron_loss")):
        s = line.split()
        if line.startswith("94"):
            rows, skip = blocks.setdefault(int(s[1]), {}), 2
        elif skip:
            skip -= 1
        elif rows is not None and s == ["-1"]:
            rows = None
        elif rows is not None:
            rows[int(s[0])] = float(s[2])
    return blocks


def check_data_set(rundir, mesh, printed, energy):
    """Every core element's row: density times volume is the loss, the
    losses sum to the printed total and meet the loop area."""
    nodes, tets = qvlib.read_bdf(mesh)
    volume = {t[0]: tet_volume([nodes[n] for n in t[2:6]]) for t in tets if t[1] == 1}
    rows = native_loss_rows(rundir)
    if set(rows) != set(volume):
        qvlib.fail("%s: the data set lists %d elements, the core has %d" % (rundir, len(rows), len(volume)))
    for e, (density, loss) in rows.items():
        if abs(density * volume[e] - loss) > 1e-5 * abs(loss) + 1e-30:
            qvlib.fail("%s: element %d: density %r times volume %r is not the loss %r" %
                       (rundir, e, density, volume[e], loss))
    total = sum(loss for _, loss in rows.values())
    if abs(total - printed) > 1e-5 * printed:
        qvlib.fail("%s: the data set sums to %.6e W, the listing prints %.6e W" % (rundir, total, printed))
    check("play-model data set", total * PERIOD, energy)
    return rows


def check_dudiv(rundir, rows):
    """The DUDIV form of the data set: the hysteresis loss density (109) and
    loss (110) blocks hold the native rows to the five digits of the format."""
    blocks = dudiv_blocks(rundir)
    for kind, column in ((109, 0), (110, 1)):
        got = blocks.get(kind)
        if got is None or set(got) != set(rows):
            qvlib.fail("%s: DUDIV block %d lists %s elements, %d expected" %
                       (rundir, kind, None if got is None else len(got), len(rows)))
        for e, values in rows.items():
            if abs(got[e] - values[column]) > 1e-4 * abs(values[column]) + 1e-30:
                qvlib.fail("%s: DUDIV block %d element %d: %r against %r" % (rundir, kind, e, got[e], values[column]))
    print("%s: DUDIV blocks 109 and 110 hold the %d rows" % (os.path.basename(rundir), len(rows)))


def fft_control():
    """A post-processing rerun of the play-model period as harmonics
    (POST_FFT): B of the orders 1 and 3 into the files "magnetic1" and
    "magnetic3" at the phases 0 and 90 degrees."""
    text = swap(control(False), "CONT *\n%d %d 1 3 0 0 0\n" % (STEPS, 2 * STEPS),
                "CONT *\n%d %d %d 3 0 0 0\n" % (STEPS + 1, 2 * STEPS + 1, STEPS))
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 2\n"
                "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n* ORDERS *\n1 3\n" % (1.0 / PERIOD))
    return swap(text, "COIL_FORCE *\n0 0 3 0", "COIL_FORCE *\n0 0 1 0")


def harmonic_file(path):
    """{element: [Bx, By, Bz] complex} of a harmonic file: B(0) = Re b,
    B(90) = -Im b."""
    steps, rows = [], None
    for line in open(path):
        s = line.split()
        if line.startswith("STEP"):
            rows = {}
            steps.append(rows)
        elif rows is not None and len(s) == 5 and s[0].isdigit():
            rows[int(s[0])] = [float(v) for v in s[1:4]]
    if len(steps) != 2:
        qvlib.fail("%s: %d phases, 2 expected" % (path, len(steps)))
    return {e: [complex(p, -q) for p, q in zip(steps[0][e], steps[1][e])] for e in steps[0]}


def check_harmonics(rundir, fft):
    """The harmonics of the hysteretic field against the transform of its
    time series: per core element and component, |b_k| = |(2/N) sum_j
    B(t_j) exp(-i k w t_j)| over the period's steps (the time origin changes
    only the phases) for k = 1 and 3, to 1e-6 of the largest. The field is
    far from sinusoidal: its third harmonic is well above 5 % of the first."""
    steps = steps_of_magnetic(rundir)
    times = sorted(steps)[1:]  # the period: steps STEPS + 1 .. 2 STEPS
    worst, top, third = 0.0, 0.0, 0.0
    for k in (1, 3):
        got = harmonic_file(os.path.join(fft, "magnetic%d" % k))
        for e, b in got.items():
            if e not in steps[times[0]]:
                continue
            for c in range(3):
                series = [steps[t][e][3 + c] for t in times]
                n = len(series)  # equal steps (the file's times carry six digits only)
                want = abs(sum(v * cmath.exp(-2j * math.pi * k * j / n) for j, v in enumerate(series)))
                want *= 2.0 / len(times)
                worst = max(worst, abs(abs(b[c]) - want))
                top = max(top, want)
                if k == 3:
                    third = max(third, want)
    print("harmonics: largest |b| %.4e T, largest third harmonic %.4e T, worst difference %.2e T" %
          (top, third, worst))
    if not third > 0.05 * top:
        qvlib.fail("the hysteretic field shows no third harmonic: %g of %g" % (third, top))
    if worst > 1e-6 * top:
        qvlib.fail("the harmonic files differ from the transform of the time series by %g T" % worst)


def ac_control(amplitude, samples):
    """The AC run of the play-model toroid at 1 Hz: the conductor's current
    amplitude cos(2 pi t), the law sampled at `samples` phases over the
    period, B at every phase into the magnetic file."""
    static = swap(static_control(amplitude), "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n",
                  "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n")
    text = qvlib.ac_input(static, 1.0 / PERIOD, average=0, print_heat=0, phases=(0.0, 360.0, 360.0 / samples))
    return swap(text, "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n")


def check_ac(exe, work, mesh):
    """The AC run at a moderate current, where B stays nearly sinusoidal
    under the sinusoidal H of Ampere's law: its loss per cycle (the loop of
    its phasor B against H) meets the loop of the transient run's steady
    period, the same law sampled as finely in time."""
    samples, amplitude = 72, AC_I0
    ac = os.path.join(work, "ac")
    os.makedirs(ac, exist_ok=True)
    with open(os.path.join(ac, "shape"), "w") as f:
        f.write(shape_file())
    doc = qvlib.run(exe, ac, ac_control(amplitude, samples), mesh)
    newton = doc.get("NEWTON", {})
    if newton.get("CONVERGE") not in (True, [True], [[True]]):
        qvlib.fail("%s: the nonlinear AC iteration did not converge: %s" % (ac, newton))
    ac_energy = loop_energy(ac, mesh, amplitude, samples, lambda t: math.cos(2 * math.pi * t / PERIOD))
    tr = os.path.join(work, "transient_%d" % samples)
    os.makedirs(tr, exist_ok=True)
    with open(os.path.join(tr, "shape"), "w") as f:
        f.write(shape_file())
    qvlib.run(exe, tr, control(False, amplitude=amplitude, steps=samples, solve=True), mesh)
    check("AC run against the transient steady state", ac_energy, loop_energy(tr, mesh, amplitude, samples))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    rundir = os.path.join(work, "toroid")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "toroid.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "toroid.geo"), mesh, T=T, r1=R1, r2=R2, R=R)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(shape_file())
    doc = qvlib.run(exe, rundir, control(True), mesh)
    loss = printed_loss(doc, rundir)
    text = open(os.path.join(rundir, "output"), errors="replace").read()
    if "Total iron loss  in regions (PlayModel)" not in text:
        qvlib.fail("%s: no play-model loss listing in the output file" % rundir)
    native = os.path.join(work, "native_data_set")
    shutil.copytree(rundir, native)
    # The same period written as DUDIV by a post-processing rerun.
    qvlib.run(exe, rundir, control(True, post_format=4, post_only=True))
    dudiv = os.path.join(work, "dudiv_data_set")
    shutil.copytree(rundir, dudiv)
    qvlib.run(exe, rundir, control(False))
    energy = loop_energy(rundir, mesh, I0)
    check("play model", loss * PERIOD, energy)
    fft = os.path.join(work, "fft")
    shutil.copytree(rundir, fft)
    qvlib.run(exe, fft, fft_control())
    check_harmonics(rundir, fft)
    check_dudiv(dudiv, check_data_set(native, mesh, loss, energy))
    # Jiles-Atherton: the energy the law gathers over the period is printed
    # with the magnetic energy of every step.
    ja = os.path.join(work, "jiles_atherton")
    doc = qvlib.run(exe, ja, control(False, jiles_atherton=True), mesh)
    rows = doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("1", [])
    if len(rows) != STEPS + 1:
        qvlib.fail("%s: %d energy rows of the core, %d expected" % (ja, len(rows), STEPS + 1))
    check("Jiles-Atherton", rows[-1][0] - rows[0][0], loop_energy(ja, mesh, JA_I0))
    check_ac(exe, work, mesh)
    print("hysteresis play toroid: passed")


if __name__ == "__main__":
    qvlib.main(body)
