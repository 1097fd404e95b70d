"""Torque of a small rotating machine whose air gap holds a sliding surface.

The machine: a two-pole salient iron rotor (poles of 60 degrees, the pole of
the upper half of the stack stepped on by SKEW degrees, so that the field is
three-dimensional) turns inside an iron stator with six teeth. Each tooth
carries a block magnetized along the tooth's axis, which is what a coil
wound round the tooth is to the field; the blocks' magnetizations follow
cos(2 pi t - alpha) at their tooth angles alpha, a field turning once per
unit of time. The rotor turns with it (360 t degrees, plus the load angle
THETA0), a synchronous reluctance motor. Half the machine is modelled, the
other half given by the anti-periodic condition of 180 degrees; the sliding
cylinder lies in the middle of the air gap.

Torque on the rotor (the "Rotor" line of the nodal forces, positive about
+z) at 48 positions of one electrical period, against virtual work: with the
sources held (magnetizations M of linear materials), the co-energy is
W' = (1/2) f.a = (1/2) int nu M.B dV over the magnetized blocks, which is
half of (energy - co-energy) that the energy table prints for a magnetized
material, and T = +dW'/dtheta; two further runs with the rotor put DELTA
degrees ahead and behind, at the same source values, give the central
difference. The mean torque over the period must agree within 2 % (and
so must that of the rotor iron taken as a force region); the
point-by-point difference (ripple of the two discrete derivatives) must fall
on the refined mesh. The field repeats when rotor and stator field have
turned by one tooth pitch (60 degrees) and so must the torque.

At zero rotation the sliding mesh is the conforming mesh cut at the
cylinder: per-material forces, totals and the force on the rotor iron must
equal those of the conforming mesh, and the torque of the rotor line
(the rotor-side elements at the cylinder) must be the opposite of the
torque that the conforming mesh's stator region receives from those same
elements. A transient run (theta 1, no conductors) gives the static torques.

J x B and nodal forces in a transient run with eddy currents: a conducting
plate moving over a resting magnet and the magnet moving under a resting
plate are the same problem in the plate's frame: the forces on the plate and
on the magnet must agree at every step.

Force harmonics (POST_FFT -1): the harmonics of the forces of the stored
steps, each step's forces those of its own record (the rotor's elements with
the edge values of their position), each node's force in its own mesh's
frame. Over one tooth pitch of the transient machine run the harmonics of
the forces and torques of the rotor and stator lines and of materials on
both sides must be the discrete Fourier coefficients of those the same run
prints at its steps, the rotor's turned back by its angle into its own
frame; so must those of the J x B and nodal forces on the plate and the
magnet of the eddy-current run (the moving plate's torques about its own
mesh's origin). The total lines, which add rotor and stator, must be the
transform of the steps' totals in the fixed frame (adding the rotor's
harmonics of its own frame to the stator's gave a total off by more than
its size). So must the force regions' (the replay's field, a harmonic
of the forces, gave every order and phase one wrong value). A node on a periodic boundary counts once in a material's
force, in the step tables as in the harmonics. The same with TIME_DIFF 2,
each sample and each printed row the midpoint of two stored steps (each
step's moving edges with the potentials of its own position); and the
force harmonics of the plate moving over the magnet equal those of the
magnet moving under the plate. Forces of the field harmonics (POST_FFT 1)
stop at input."""
import cmath
import math
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
SLIDING = os.path.join(HERE, "..", "sliding_surface")
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, SLIDING)
import mesh
import qvlib

sliding = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

STATOR_IRON, ROTOR_IRON, STATOR_AIR, ROTOR_AIR = 1, 2, 3, 4
PHASES = (11, 12, 13)
FACE_MAT = 9
MU_IRON = 1000.0
SECTOR = 180.0
TEETH = (30.0, 90.0, 150.0)
M0 = 60.0
SKEW = 5.0
THETA0 = 45.0
DELTA = 2.5
STEPS = 48  # positions per electrical period (7.5 degrees apart)
TOOTH_STEPS = STEPS // 6
R_SHAFT, R_CORE, R_ROTOR, R_FACE, R_BORE, R_COIL_IN, R_COIL_OUT, R_TOOTH, R_OUT = (
    0.010, 0.030, 0.040, 0.041, 0.042, 0.046, 0.052, 0.055, 0.065)
LENGTH = 0.01
ZS = [0.0, LENGTH / 2, LENGTH]


def material(r, t, z):
    if r > R_FACE:
        if r > R_TOOTH:
            return STATOR_IRON
        for j, a in enumerate(TEETH):
            if abs(t - a) < 15.0:
                return PHASES[j] if R_COIL_IN < r < R_COIL_OUT else STATOR_IRON if r > R_BORE else STATOR_AIR
        return STATOR_AIR
    if r < R_CORE:
        return ROTOR_IRON
    pole = 90.0 + (SKEW if z > LENGTH / 2 else 0.0)
    return ROTOR_IRON if r < R_ROTOR and abs(t - pole) < 30.0 else ROTOR_AIR


def lines(a, b, n):
    return [a + (b - a) * i / n for i in range(n + 1)]


def grid(level):
    """Radii of rotor and stator, and the angles (5 / level degrees apart)."""
    f = level
    rotor = lines(R_SHAFT, R_CORE, 2 * f)[:-1] + lines(R_CORE, R_ROTOR, 2 * f)[:-1] + lines(R_ROTOR, R_FACE, f)
    stator = (lines(R_FACE, R_BORE, f)[:-1] + lines(R_BORE, R_COIL_IN, f)[:-1] + lines(R_COIL_IN, R_COIL_OUT, f)[:-1]
              + lines(R_COIL_OUT, R_TOOTH, f)[:-1] + lines(R_TOOTH, R_OUT, f))
    nt = 36 * level
    return rotor, stator, [SECTOR * j / nt for j in range(nt + 1)]


def sources():
    text = ""
    for j, a in enumerate(TEETH):
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        text += ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET %d %d 1 0\n"
                 "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n%d 0 %r %r 0.0\n"
                 % (j + 1, j + 3, PHASES[j], c, s))
    return text


def wave(tid, c0=0.0, c1=0.0, c3=0.0, c4=0.0):
    return ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
            "%r %r 0 %r %r 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 1.0 0\n" % (tid, c0, c1, c3, c4))


CYCLIC_OFF = ("* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
              "0 0 0 0 0 0 0 0\n")


def cyclic_card(division):
    """The anti-periodic half machine, with the sliding face when division
    is nonzero."""
    return ("* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
            "2 1 %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n* SEPERATE_ANGLE(deg) *\n90.0\n"
            % (division, FACE_MAT if division else 0, SECTOR))


def regions():
    """1: the rotor iron; 2: the rotor mesh; 3: the stator mesh."""
    return ("* NO_FORCE_REGIONS *\n3\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n%d\n* NO_MAT_IDS *\n2\n* MAT_IDS *\n%d %d\n"
            "* NO_MAT_IDS *\n5\n* MAT_IDS *\n%d %d %d %d %d\n"
            % ((ROTOR_IRON, ROTOR_IRON, ROTOR_AIR, STATOR_IRON, STATOR_AIR) + PHASES))


def machine_input(division, steps, theta0, speed=360.0):
    """Static steps at t = 0, 1/STEPS, ...; division 0: the conforming mesh."""
    mats = [(STATOR_IRON, 0, 0, MU_IRON), (ROTOR_IRON, 0, 0, MU_IRON), (STATOR_AIR, 0, 0, 1.0),
            (ROTOR_AIR, 0, 0, 1.0)] + [(m, 0, 0, MU_IRON) for m in PHASES]
    text = qvlib.control_input(materials=mats, source=sources(), iccg_conv=1.0e-12, energy=1, magnetic=0,
                               b_integ_section=regions())
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 2 1 0")
    text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
    text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, -1.0 / STEPS, 1.0 / STEPS))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = text.replace(CYCLIC_OFF, cyclic_card(division))
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    waves = "".join(wave(j + 3, c3=M0 * math.sin(math.radians(a)), c4=M0 * math.cos(math.radians(a)))
                    for j, a in enumerate(TEETH))
    if division == 0:
        text = qvlib.with_card(text, "* STATIC", "1 0 0 0 0 0 0 0")
        text = text.replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n4 0\n")
        text = text.replace("* NO_CURVES *", waves + wave(2) + "* NO_CURVES *")
        return text
    text = qvlib.with_card(text, "* STATIC", "1 0 0 0 2 0 0 0")
    text = text.replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n5 0\n")
    return text.replace(
        "* NO_CURVES *",
        waves + wave(2, c0=theta0, c1=speed) + "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
        "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 0 2 0\n"
        "* ROTOR_MOTION_ID *\n1\n* NO_CURVES *")


def run_machine(exe, rundir, level, text):
    rotor, stator, ts = grid(level)
    os.makedirs(rundir, exist_ok=True)
    if "MOTION 1" in text:
        mesh.rotor_stator(rundir, rotor, stator, ts, ZS, material, FACE_MAT)
    else:
        mesh.whole_polar(rundir, rotor + stator[1:], ts, ZS, material)
    return qvlib.run(exe, rundir, text)


def nodal(doc, key):
    """Rows (Fx, Fy, Fz, Mx, My, Mz), one per step, of a FORCE_NODAL entry."""
    return doc["FORCE_NODAL"]["FORCE"][key]


def region(doc, r):
    """Rows of force region r (1-based), one per step."""
    rows = doc["FORCE_NODAL"]["REGION"]
    return [step[r - 1] for step in rows]


def coenergy(doc):
    """W' = (1/2) int nu M.B over the magnetized blocks, per step."""
    e = doc["MAGNETIC_ENERGY"]["ENERGY"]
    rows = [e[str(m)] for m in PHASES]
    return [0.5 * sum(r[k][0] - r[k][1] for r in rows) for k in range(len(rows[0]))]


def rms(v):
    return math.sqrt(sum(x * x for x in v) / len(v))


def torque_curve(exe, work, level):
    """Nodal torque and virtual-work torque over one electrical period;
    returns the rms and the largest point-by-point difference."""
    rotor_step = 5.0 / level
    docs = {}
    for name, th in (("torque", THETA0), ("ahead", THETA0 + DELTA), ("behind", THETA0 - DELTA)):
        docs[name] = run_machine(exe, os.path.join(work, "level%d_%s" % (level, name)), level,
                                 machine_input(36 * level, STEPS + 1, th))
    T = [r[5] for r in nodal(docs["torque"], "ROTOR")]
    stator = [r[5] for r in nodal(docs["torque"], "STATOR")]
    Wa, Wb = coenergy(docs["ahead"]), coenergy(docs["behind"])
    Tv = [(a - b) / math.radians(2.0 * DELTA) for a, b in zip(Wa, Wb)]
    if len(T) != STEPS + 1 or len(Tv) != STEPS + 1:
        qvlib.fail("level %d: %d torques and %d virtual-work torques for %d steps" % (level, len(T), len(Tv), STEPS + 1))
    scale = max(abs(v) for v in T)
    # The field repeats after one tooth pitch of rotor and stator field, and
    # after the whole period (two sector pitches of the rotor).
    repeat = max(abs(T[k] - T[k + TOOTH_STEPS]) for k in range(STEPS + 1 - TOOTH_STEPS))
    print("level %d (grid step %g degrees, rotor steps of %g grid steps): torque %.4e .. %.4e N m, "
          "largest change over a tooth pitch %.1e (relative %.1e)"
          % (level, rotor_step, 360.0 / STEPS / rotor_step, min(T), max(T), repeat, repeat / scale))
    if repeat > 1e-6 * scale or abs(T[0] - T[STEPS]) > 1e-6 * scale:
        qvlib.fail("level %d: the torque does not repeat after a tooth pitch (%.3e)" % (level, repeat))
    # Action and reaction across the sliding cylinder.
    reaction = max(abs(a + b) for a, b in zip(T, stator))
    print("    stator torque against minus the rotor torque: largest difference %.2e (relative %.1e)"
          % (reaction, reaction / scale))
    if reaction > 0.02 * scale:
        qvlib.fail("level %d: stator and rotor torques are not opposite (%.3e)" % (level, reaction))
    mean, mean_v = sum(T[:STEPS]) / STEPS, sum(Tv[:STEPS]) / STEPS
    diff = [a - b for a, b in zip(T[:STEPS], Tv[:STEPS])]
    print("    mean torque %.6e N m, virtual work %.6e N m (%.3f %%); point by point rms %.3e, largest %.3e"
          % (mean, mean_v, 100.0 * (mean / mean_v - 1.0), rms(diff), max(abs(d) for d in diff)))
    if mean_v < 0.2 * scale or abs(mean / mean_v - 1.0) > 0.02:
        qvlib.fail("level %d: mean torque %.6e against virtual work %.6e" % (level, mean, mean_v))
    # The rotor iron as a force region: the air elements round its surface
    # give the torque on the same body.
    iron = sum(r[5] for r in region(docs["torque"], 1)[:STEPS]) / STEPS
    print("    mean torque on the rotor iron region %.6e N m (%.3f %%)" % (iron, 100.0 * (iron / mean_v - 1.0)))
    if abs(iron / mean_v - 1.0) > 0.02:
        qvlib.fail("level %d: mean torque on the rotor iron region %.6e against virtual work %.6e" % (level, iron, mean_v))
    return rms(diff), max(abs(d) for d in diff), T


def refinement(exe, work):
    coarse = torque_curve(exe, work, 1)
    fine = torque_curve(exe, work, 2)
    print("refinement: rms difference %.3e -> %.3e, largest %.3e -> %.3e" % (coarse[0], fine[0], coarse[1], fine[1]))
    if fine[0] > coarse[0] / 1.5 or fine[1] > coarse[1] / 1.5:
        qvlib.fail("the difference to virtual work does not fall with the mesh (rms %.3e -> %.3e)"
                   % (coarse[0], fine[0]))
    return coarse[2]


def against_conforming(exe, work):
    """Zero rotation: the sliding mesh against the conforming mesh."""
    slid = run_machine(exe, os.path.join(work, "zero_sliding"), 1, machine_input(36, 1, 0.0, speed=0.0))
    conf = run_machine(exe, os.path.join(work, "zero_conforming"), 1, machine_input(0, 1, 0.0))
    pairs = [("MAT %d" % m, nodal(slid, str(m))[0], nodal(conf, str(m))[0])
             for m in (STATOR_IRON, ROTOR_IRON) + PHASES]
    pairs += [("total", nodal(slid, "TOTAL")[0], nodal(conf, "TOTAL")[0]),
              ("rotor iron region", region(slid, 1)[0], region(conf, 1)[0])]
    rotor_mz, stator_mz = nodal(slid, "ROTOR")[0][5], nodal(slid, "STATOR")[0][5]
    pairs += [("rotor line Mz against minus the stator region", [rotor_mz], [-region(conf, 3)[0][5]]),
              ("stator line Mz against minus the rotor-mesh region", [stator_mz], [-region(conf, 2)[0][5]])]
    scale = max(abs(v) for _, a, _ in pairs for v in a)
    worst = 0.0
    for name, a, b in pairs:
        d = max(abs(x - y) for x, y in zip(a, b))
        worst = max(worst, d)
        if d > 1e-7 * scale:
            qvlib.fail("zero rotation, %s: sliding %s, conforming %s" % (name, a, b))
    print("zero rotation against the conforming mesh: %d quantities, largest difference %.2e (of %.3e)"
          % (len(pairs), worst, scale))
    if abs(rotor_mz) < 1e-3 * scale:
        qvlib.fail("zero rotation: no torque on the rotor (%.3e)" % rotor_mz)


def transient_torque(exe, work, static):
    """Theta 1 without conductors: every step solves the static field of its
    position and sources."""
    steps = TOOTH_STEPS + 1
    text = machine_input(36, steps, THETA0)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    doc = run_machine(exe, os.path.join(work, "transient"), 1, text)
    T = [r[5] for r in nodal(doc, "ROTOR")]
    scale = max(abs(v) for v in static)
    worst = max(abs(a - b) for a, b in zip(T, static))
    print("transient run (theta 1): %d steps, largest difference to the static torques %.2e (relative %.1e)"
          % (len(T), worst, worst / scale))
    if len(T) != steps or worst > 1e-6 * scale:
        qvlib.fail("the transient torques differ from the static ones by %.3e" % worst)


def eddy_forces(exe, work):
    """The plate moving over the magnet against the magnet moving under the
    plate: J x B on the plate and nodal forces on plate and magnet."""
    zs_low, zs_high = [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
    speed, dt, steps = 12.5, 0.01, 6
    runs = {}
    for name, lower_moves, v in (("plate_moves", False, speed), ("magnet_moves", True, -speed)):
        rundir = os.path.join(work, "eddy_" + name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, sliding.XS, sliding.YS, zs_low, zs_high,
                     lambda c: sliding.eddy_layers(c, 0.3125, 0.6875), FACE_MAT, lower_moves)
        text = sliding.transient_input(sliding.eddy_text(), 8, v, steps, dt)
        text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 1 0 0")
        runs[name] = qvlib.run(exe, rundir, text)
    jxb = [r for r in (runs[n]["FORCE_J_B"]["FORCE"][str(sliding.CONDUCTOR)] for n in ("plate_moves", "magnet_moves"))]
    plate = [nodal(runs[n], str(sliding.CONDUCTOR)) for n in ("plate_moves", "magnet_moves")]
    magnet = [nodal(runs[n], str(sliding.MAGNET)) for n in ("plate_moves", "magnet_moves")]
    for what, (a, b) in (("J x B on the plate", jxb), ("nodal force on the plate", plate),
                         ("nodal force on the magnet", magnet)):
        if len(a) != steps or len(b) != steps:
            qvlib.fail("%s: %d and %d steps" % (what, len(a), len(b)))
        scale = max(abs(v) for row in a for v in row[:3])
        worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra[:3], rb[:3]))
        print("%s, plate moving against magnet moving: largest force %.4e N, difference %.2e N"
              % (what, scale, worst))
        if scale == 0.0 or worst > 1e-6 * scale:
            qvlib.fail("%s differs between the two frames by %.3e N" % (what, worst))


def fft_text(text, first, n, frequency, time_diff=1):
    """POST_FFT -1 over the n steps from `first` on, every order replayed at
    the phases 0 and 90 degrees."""
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d %d %d 0 0 0" % (first, first + n - 1, n, time_diff))
    return qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                      "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                      "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n" % frequency)


def compare_harmonics(what, steps, replayed, n):
    """steps: the printed rows of the n samples; replayed: the rows of the
    harmonic replay (the mean once, then each order k = 1 .. n/2 - 1 at the
    phases 0 and 90 degrees, Re(X_k exp(i phase)) with
    X_k = (2/n) sum_j x_j exp(-2 pi i k j / n)); components compared."""
    orders = n // 2
    if len(steps) != n or len(replayed) != 2 * orders - 1:
        qvlib.fail("%s: %d step rows and %d harmonic rows for %d samples" % (what, len(steps), len(replayed), n))
    worst, scale = 0.0, 0.0
    for comp in range(len(steps[0])):
        x = [row[comp] for row in steps]
        want = [sum(x) / n]
        for k in range(1, orders):
            X = 2.0 / n * sum(v * cmath.exp(-2j * math.pi * k * j / n) for j, v in enumerate(x))
            want += [X.real, -X.imag]
        worst = max(worst, max(abs(r[comp] - w) for r, w in zip(replayed, want)))
        scale = max(scale, max(abs(w) for w in want))
    print("%s: %d harmonic rows, largest difference from the transform of the steps %.2e (of %.3e)"
          % (what, len(replayed), worst, scale))
    if scale == 0.0 or worst > 1e-9 * scale:
        qvlib.fail("%s: the force harmonics differ from the transform of the steps' forces by %.3e" % (what, worst))


def force_harmonics(exe, work, time_diff):
    """POST_FFT -1 against the transform of the printed step forces; with
    TIME_DIFF 2 each sample and each printed row is the midpoint of two
    stored steps, each step's moving edges with the potentials of its own
    position."""
    tag = "" if time_diff == 1 else "_time_diff_%d" % time_diff
    n, first = TOOTH_STEPS, 2
    text = machine_input(36, n + 1, THETA0)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 2 0 0")
    steps = run_machine(exe, os.path.join(work, "harmonics_steps" + tag), 1,
                        qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (n + 1, time_diff)))
    harm = run_machine(exe, os.path.join(work, "harmonics" + tag), 1, fft_text(text, first, n, STEPS / n, time_diff))
    window = slice(first - 1, first - 1 + n)
    times = steps["STEP"]["TIME"][window]
    dt = 1.0 / STEPS
    want_times = [(first + j - (0.5 if time_diff == 2 else 0.0) - 1) * dt for j in range(n)]
    if len(times) != n or max(abs(a - b) for a, b in zip(times, want_times)) > 1e-9 * dt:
        qvlib.fail("TIME_DIFF %d: the printed steps are at %r, not %r" % (time_diff, times, want_times))
    angles = [math.radians(THETA0 + 360.0 * t) for t in times]

    def rotor_frame(rows):
        """Forces and torques of the steps turned back by the rotor's angle."""
        out = []
        for r, a in zip(rows, angles):
            c, s = math.cos(a), math.sin(a)
            out.append([c * r[0] + s * r[1], c * r[1] - s * r[0], r[2], c * r[3] + s * r[4], c * r[4] - s * r[3], r[5]])
        return out

    for what, key, turns in (("stator line", "STATOR", False), ("stator iron", str(STATOR_IRON), False),
                             ("magnet of the first tooth", str(PHASES[0]), False), ("rotor line", "ROTOR", True),
                             ("rotor iron", str(ROTOR_IRON), True)):
        rows = nodal(steps, key)[window]
        compare_harmonics("TIME_DIFF %d, %s, nodal forces and torques" % (time_diff, what),
                          rotor_frame(rows) if turns else rows, nodal(harm, key), n)
    # The force region of the rotor iron (turning with the rotor): the
    # harmonics of the steps' region forces.
    compare_harmonics("TIME_DIFF %d, force region 1 (rotor iron)" % time_diff, rotor_frame(region(steps, 1)[window]),
                      region(harm, 1), n)
    # The total adds the rotor's forces to the stator's: in the fixed frame
    # at every step, as the step tables print it.
    compare_harmonics("TIME_DIFF %d, total nodal force and torque in the fixed frame" % time_diff,
                      nodal(steps, "TOTAL")[window], nodal(harm, "TOTAL"), n)
    # Eddy currents: J x B and nodal forces of the plate moving over the
    # magnet, with the rates of the steps; with TIME_DIFF 2 also the magnet
    # moving under the plate, whose force harmonics (plate and magnet) must
    # be those of the plate moving (the same problem in the plate's frame).
    zs_low, zs_high = [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
    speed, dt, steps_no, n = 12.5, 0.01, 6, 4
    docs = {}
    runs = [("plate_moves", False, speed, "steps"), ("plate_moves", False, speed, "harmonics")]
    if time_diff == 2:
        runs.append(("magnet_moves", True, -speed, "harmonics"))
    for frame, lower_moves, v, name in runs:
        rundir = os.path.join(work, "eddy_%s_%s%s" % (frame, name, tag))
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, sliding.XS, sliding.YS, zs_low, zs_high,
                     lambda c: sliding.eddy_layers(c, 0.3125, 0.6875), FACE_MAT, lower_moves)
        text = sliding.transient_input(sliding.eddy_text(), 8, v, steps_no, dt)
        text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 1 0 0")
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (steps_no, time_diff))
        if name == "harmonics":
            text = fft_text(text, first, n, 1.0 / (n * dt), time_diff)
        docs[frame, name] = qvlib.run(exe, rundir, text)
    window = slice(first - 1, first - 1 + n)
    times = docs["plate_moves", "steps"]["STEP"]["TIME"][window]

    def plate_frame(rows):
        """The plate's torques about the origin of its own mesh, which the
        run at the steps places speed * t further along x."""
        out = []
        for (fx, fy, fz, mx, my, mz), t in zip(rows, times):
            d = speed * t
            out.append([fx, fy, fz, mx, my + d * fz, mz - d * fy])
        return out

    quantities = (("J x B on the plate", lambda d: d["FORCE_J_B"]["FORCE"][str(sliding.CONDUCTOR)], True),
                  ("nodal force on the plate", lambda d: nodal(d, str(sliding.CONDUCTOR)), True),
                  ("nodal force on the magnet", lambda d: nodal(d, str(sliding.MAGNET)), False))
    totals = (("total J x B", lambda d: d["FORCE_J_B"]["FORCE"]["TOTAL"], False),
              ("total nodal force", lambda d: nodal(d, "TOTAL"), False))
    for what, get, moves in quantities + totals:
        rows = get(docs["plate_moves", "steps"])[window]
        compare_harmonics("TIME_DIFF %d, %s" % (time_diff, what), plate_frame(rows) if moves else rows,
                          get(docs["plate_moves", "harmonics"]), n)
    if time_diff == 1:
        return
    for what, get, _ in quantities:
        a, b = get(docs["plate_moves", "harmonics"]), get(docs["magnet_moves", "harmonics"])
        scale = max(abs(v) for row in a for v in row[:3])
        worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra[:3], rb[:3])) if len(a) == len(b) else 1e300
        print("TIME_DIFF 2, %s: force harmonics of the plate moving against the magnet moving, largest %.4e N, "
              "difference %.2e N" % (what, scale, worst))
        if scale == 0.0 or worst > 1e-6 * scale:
            qvlib.fail("TIME_DIFF 2, %s: the force harmonics differ between the two frames by %.3e N" % (what, worst))


def refused(exe, work):
    """Forces of the field harmonics stop at input."""
    n, first = TOOTH_STEPS, 2
    base = machine_input(36, n + 1, THETA0)
    base = qvlib.with_card(base, "* STATIC", "0 0 0 1 2 0 0 0")
    base = qvlib.with_card(base, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 2 0 0")
    for name, text, message in (
            ("field_harmonics", qvlib.swap(fft_text(base, first, n, 1.0), "0 0 0 -1\n", "0 0 0 1\n"),
             "POST_FFT: the force of a field harmonic (POST_FFT 1) of a sliding-surface run is not defined"),):
        rundir = os.path.join(work, "refused_" + name)
        rotor, stator, ts = grid(1)
        os.makedirs(rundir, exist_ok=True)
        mesh.rotor_stator(rundir, rotor, stator, ts, ZS, material, FACE_MAT)
        qvlib.expect_refused_at_input(exe, rundir, text, message)


def main(exe, work):
    static = refinement(exe, work)
    against_conforming(exe, work)
    transient_torque(exe, work, static[:TOOTH_STEPS + 1])
    eddy_forces(exe, work)
    force_harmonics(exe, work, 1)
    force_harmonics(exe, work, 2)
    refused(exe, work)
    print("sliding machine torque: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
