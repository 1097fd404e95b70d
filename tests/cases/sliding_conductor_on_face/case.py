"""Conductors with edges on a sliding surface (MOTION 2) in transient runs:
the box of the sliding_surface case (stator below z = 0.5, mover above,
sliding along x over the 1 m period, eight grid steps), a magnet block
(Br along z) in the stator's layer 0.25 .. 0.375 and a conducting plate
across the period touching the face from above (0.5 .. 0.625). The plate's
edges on the face carry no unknowns of their own: their values are the
grid's at the plate's present position, and their rate the change of their
own value over the step.

Frames: the plate on the mover sliding at +v over the resting magnet, and
the magnet (then in the mover, below the face) sliding at -v under the
resting plate (then in the stator, its face edges fixed on the grid), are
one problem in the plate's frame: at every step B in every element, given
in the plate's frame, must agree.

The same with the plate of saturating iron (Newton iterations), and with
THETA 1/2 and the magnet ramped from 0 (the moving plate's old level takes
the rate at the step's start through its face edges at the previous
position, the resting plate's face edges stay on the grid; with the step
before's difference quotient as that rate, and the magnet on from the
start, the moving plate's Joule loss came 28 % off the resting plate's).

Air layer: the plate lifted off the face by an air layer of thickness d
(the plate as thick as before, the stator mesh the same) is an ordinary
conductor whose edges all have unknowns of their own. As d shrinks the
field in the stator must approach that of the plate on the face, the gap
shrinking in proportion to d, and its straight line through the thinnest
layers must meet the plate on the face at d = 0 within 3 % of the effect
of the eddy currents themselves.

TIME_DIFF 3: the brake's stored steps replayed with the window of three
records give the field of the middle record (the same B as TIME_DIFF 1 at
that step) and a centred loss that still balances the drag.

AVERAGE 1: the period average of the brake's loss is the mean of its
steps' losses, with TIME_DIFF 1 and 3.

Eddy-current brake: with the plate sliding at v over the magnet, the drag
on the plate (J x B) times v is its Joule loss once the field has settled;
and drag and loss of the plate on the face are the limits of those of the
plate lifted by thinner and thinner air layers.

AC: the rotor's conducting block touching the face, at slip 1 against the
conforming sector, and at slip s against slip 1 with its conductivity
times s; blocks of both sides on the face with the electric scalar
potential and PHI_OPTION 1 against the conforming sector (see
ac_rotor_on_face).

THETA 1/2: at rest the run with the face is the conforming box; moving,
halving the step shrinks the error four times (second order, where THETA 1
halves it), and the brake's drag x speed is its Joule loss (its magnet
switched on over the first steps: THETA 1/2 carries a jump at the start on
undamped). The old level
of a face edge's row is the conductor's equation tested where the faces
stood at the step's start.

THETA 2/3 and 1/2 with Newton iterations: a straight law gives the linear
run, the saturating plate closes in on THETA 1 as the step halves (at
THETA 1/2 on the backward steps' limit at second order), and the brake
balances as at THETA 1.

The full time-periodic correction (TP_EEC_OPTION 0) with the plate on the
face stops right after the mesh is read, naming the element (the simplified
correction with the plate on the face: ../tp_correction_sliding_face_conductor)."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

base = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

XS, YS, FACE_MAT = base.XS, base.YS, base.FACE_MAT
MAGNET, AIR, CONDUCTOR, SIGMA = base.MAGNET, base.AIR, base.CONDUCTOR, base.SIGMA
SPEED, DT, STEPS = 12.5, 0.01, 8
ZS_LOW = [0.0, 0.25, 0.375, 0.5]


def eddy_text():
    """The eddy-current run of the sliding_surface case with THETA 1, the
    backward step."""
    text = base.eddy_text()
    old = "1e-12 1.0 100 1000 0 0 0 0 0\n"
    if old not in text:
        qvlib.fail("the solver card of the eddy-current input has changed")
    return text.replace(old, "1e-12 1.0 100 1000 0 1.0 0 0 0\n")


def layers(z_plate):
    return lambda c: base.eddy_layers(c, 0.3125, z_plate)


def run_box(exe, work, name, zs_high, material, lower_moves, speed, sigma=SIGMA, steps=STEPS, dt=DT, text=None,
            nonlinear=False):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, zs_high, material, FACE_MAT, lower_moves)
    form = nonlinear_input if nonlinear else base.transient_input
    qvlib.run(exe, rundir, form(text or eddy_text(), 8, speed, steps, dt, sigma))
    return rundir


def saturating_text():
    """The plate of saturating iron (the B-H curve of the sliding_surface
    sector case, saturation near 0.3 T), Newton iterations, THETA 1."""
    sector = qvlib.sibling_case("sliding_surface", "sliding_sector", "sector.py")
    materials = [(MAGNET, 0, 0, 1.0), (base.IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0), (CONDUCTOR, 0, 1, 1.0)]
    text = qvlib.control_input(materials=materials, source=base.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0, nonlinear=1, newton_conv=1.0e-11, curves=sector.curve_cards())
    old = "1e-12 1.0 100 1000 0 0 0 0 0\n"
    if old not in text:
        qvlib.fail("the solver card of the nonlinear input has changed")
    return text.replace(old, "1e-12 1.0 100 1000 0 1.0 0 0 0\n")


def nonlinear_input(text, division, speed, steps, dt, sigma=SIGMA):
    """transient_input with Newton iterations, the plate (on B-H curve 1)
    of conductivity sigma."""
    text = qvlib.with_card(base.transient_input(text, division, speed, steps, dt, sigma), "* STATIC", "0 0 0 1 2 1 0 0")
    plate = "%d 0 1 0 1 0 0 0 0 0\n" % CONDUCTOR
    if plate not in text:
        qvlib.fail("the saturating plate's material card has changed")
    return text.replace(plate, "%d 0 1 %r 1 0 0 0 0 0\n" % (CONDUCTOR, sigma))


def frames(exe, work, saturating=False, theta=1.0):
    zs_high = [0.5, 0.625, 0.75, 1.0]
    runs = {}
    text = saturating_text() if saturating else eddy_text() if theta == 1.0 else theta_text(theta)
    prefix = ("saturating_" if saturating else "face_") + ("" if theta == 1.0 else "theta_%g_" % theta)
    label = ("saturating " if saturating else "") + ("" if theta == 1.0 else "THETA %g, " % theta)
    for name, lower_moves, v, sigma in (("plate_moves", False, SPEED, SIGMA), ("magnet_moves", True, -SPEED, SIGMA),
                                        ("plate_moves_sigma0", False, SPEED, 0.0)):
        rundir = run_box(exe, work, prefix + name, zs_high, layers(0.5625), lower_moves, v, sigma, text=text,
                         nonlinear=saturating)
        runs[name] = base.step_rows(rundir)
    effects = []
    for step in range(1, STEPS + 1):
        t = step * DT
        plate_frame = {}
        for name, offset in (("plate_moves", -SPEED * t), ("magnet_moves", 0.0), ("plate_moves_sigma0", -SPEED * t)):
            plate_frame[name] = base.canonical({e: (r[0] + offset,) + r[1:] for e, r in runs[name][t].items()}, 0)
        base.compare(plate_frame["plate_moves"], plate_frame["magnet_moves"],
                     "%splate on the face, step %d: plate moving against magnet moving" % (label, step))
        effects.append(max(max(abs(plate_frame["plate_moves"][p][i] - plate_frame["plate_moves_sigma0"][p][i])
                               for i in range(3)) for p in plate_frame["magnet_moves"]))
    print("%splate on the face: both frames agree at all %d steps; the eddy currents change B by %.4f .. %.4f T"
          % (label, STEPS, min(effects), max(effects)))
    if min(effects) < 0.002:
        qvlib.fail("the eddy currents of the plate on the face leave the field unchanged (%.2e T)" % min(effects))


def stator_rows(rows):
    """The stator's rows (below the face), keyed by the element centre."""
    return {(round(r[0], 6), round(r[1], 6), round(r[2], 6)): r[3:6] for r in rows.values() if r[2] < 0.5}


def largest_gap(a, b):
    if set(a) != set(b):
        qvlib.fail("the stator rows differ between the runs")
    return max(max(abs(a[k][i] - b[k][i]) for i in range(3)) for k in a)


def air_layer(exe, work):
    t = STEPS * DT
    on_face = stator_rows(base.step_rows(run_box(exe, work, "layer_0", [0.5, 0.625, 0.75, 1.0], layers(0.5625),
                                                 False, SPEED))[t])
    sigma0 = stator_rows(base.step_rows(run_box(exe, work, "layer_0_sigma0", [0.5, 0.625, 0.75, 1.0],
                                                layers(0.5625), False, SPEED, 0.0))[t])
    effect = largest_gap(on_face, sigma0)
    gaps = []
    for d in (0.04, 0.02, 0.01, 0.005):
        zs_high = [0.5, 0.5 + d, 0.625 + d, 0.75, 1.0]
        rundir = run_box(exe, work, "layer_%g" % d, zs_high, layers(0.5625 + d), False, SPEED)
        gaps.append(largest_gap(stator_rows(base.step_rows(rundir)[t]), on_face))
        print("air layer %g m: the stator's B differs from that of the plate on the face by %.3e T "
              "(the eddy currents change it by %.3e T)" % (d, gaps[-1], effect))
    for k in range(1, len(gaps)):
        if not gaps[k] < 0.65 * gaps[k - 1]:
            qvlib.fail("the air-layer runs do not approach the plate on the face: %s" % gaps)
    # The gap is first order in d: its straight line through the two thinnest
    # layers must run into the plate on the face at d = 0.
    limit = 2.0 * gaps[-1] - gaps[-2]
    print("air layer: the gap extrapolated to d = 0 is %.2e T" % limit)
    if not abs(limit) < 0.03 * effect or not gaps[-1] < 0.15 * effect:
        qvlib.fail("the air layers do not converge on the plate on the face: gaps %s, eddy effect %.3e T"
                   % (gaps, effect))


BRAKE_DIVISION, BRAKE_CELLS = 32, 4


# The magnet's time function: on from t = 0, or switched on over the
# first 8 steps of the brake (a start in balance).
MAGNET_ON = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
SWITCHED_ON = ("* TIME_ID * OPTION *\n1 1\n* NO_TIME_POINTS * CYCLE *\n3 0\n0 0\n%r 1\n1000 1\n"
               % (8.0 / BRAKE_DIVISION / SPEED))


def brake(exe, work, gap, theta=1.0, law=None, switched_on=False):
    """The plate (0.125 m thick, BRAKE_CELLS cells across its width and its
    thickness) a gap above the face, sliding at SPEED over the magnet for two
    pitches, one grid step of 1/BRAKE_DIVISION m per step; the drag on the
    plate (J x B) and its Joule loss at the last step, when the field in the
    magnet's frame has settled."""
    div, cells = BRAKE_DIVISION, BRAKE_CELLS
    xs = [i / float(div) for i in range(div + 1)]
    ys = [0.0, 0.25] + [0.25 + 0.5 * k / cells for k in range(1, cells + 1)] + [1.0]
    zs_high = [0.5] + ([0.5 + gap] if gap else []) + [0.5 + gap + 0.125 * k / cells for k in range(1, cells + 1)]
    zs_high += [0.75, 1.0]

    def material(c):
        if 0.25 < c[2] < 0.375 and 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75:
            return MAGNET
        if 0.5 + gap < c[2] < 0.625 + gap and 0.25 < c[1] < 0.75:
            return CONDUCTOR
        return AIR

    rundir = os.path.join(work, "brake_%g" % gap)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, xs, ys, ZS_LOW, zs_high, material, FACE_MAT)
    steps = 2 * div
    form = nonlinear_input if law else base.transient_input
    text = qvlib.swap(law_text(law) if law else eddy_text(), "1e-12 1.0 100 1000 0 1.0 0 0 0\n",
                      "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)
    if switched_on:
        text = qvlib.swap(text, MAGNET_ON, SWITCHED_ON)
    text = form(text, div, SPEED, steps, 1.0 / div / SPEED)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 0 0 0")
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d 1 1 0 0 0" % (steps, steps))
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 0 0 0 0 0")
    doc = qvlib.run(exe, rundir, text)
    drag = doc["FORCE_J_B"]["FORCE"][str(CONDUCTOR)][-1][0]
    loss = doc["HEAT"]["JOULE"][str(CONDUCTOR)][-1]
    print("brake, %splate %s, THETA %g: drag %.3f N, drag x speed %.2f W, Joule loss %.2f W (ratio %.4f)"
          % ("saturating " if law else "", "on the face" if gap == 0 else "%g m above the face" % gap, theta,
             drag, -drag * SPEED, loss, -drag * SPEED / loss))
    if theta == 1.0 and not law:
        BRAKE_RUNS[gap] = (rundir, text, steps)
    return drag, loss


BRAKE_RUNS = {}


def time_diff_window(exe):
    """The stored steps of the brake with the plate on the face replayed at
    the step before the last with TIME_DIFF 1 (backward difference) and with
    TIME_DIFF 3 (the window of three records, centred difference). Both take
    the field of the same record, through the potentials of that record's
    position: B in every element must be the same. The centred rate is the
    mean of the backward rates of the record and of the next one, which in
    the settled brake carry the same loss: by convexity the centred loss is
    at most the backward one, and it must still balance drag x speed to the
    mesh's few per cent."""
    rundir, text, steps = BRAKE_RUNS[0.0]
    rows, losses = {}, {}
    for time_diff in (1, 3):
        t = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d 1 %d 0 0 0" % (steps - 1, steps - 1, time_diff))
        t = qvlib.with_card(t, "* MESH * CURRENT * MAGNETIC", "0 0 3 0 0 0 0 0 0 0 0 0")
        doc = qvlib.run(exe, rundir, qvlib.post_only_input(t))
        losses[time_diff] = doc["HEAT"]["JOULE"][str(CONDUCTOR)][-1]
        rows[time_diff] = base.step_rows(rundir)
    if set(rows[1]) != set(rows[3]) or len(rows[1]) != 1:
        qvlib.fail("TIME_DIFF 1 and 3 replay other samples: %s, %s" % (sorted(rows[1]), sorted(rows[3])))
    time = list(rows[1])[0]
    base.compare(rows[3][time], rows[1][time], "brake replayed at t = %g with TIME_DIFF 3 against TIME_DIFF 1" % time)
    q1, q3 = losses[1], losses[3]
    print("brake replayed: Joule loss %.2f W (TIME_DIFF 1), %.2f W (TIME_DIFF 3)" % (q1, q3))
    if not 0.85 * q1 < q3 <= q1 * (1.0 + 1e-9):
        qvlib.fail("the centred loss %.2f W does not lie just below the backward one %.2f W" % (q3, q1))
    return q3


def eddy_brake(exe, work):
    """Drag x speed = Joule loss once the field has settled, to the
    discretization of the mesh (a few per cent here, shrinking as the mesh
    is refined); and the plate on the face is the limit of the plate lifted
    by a thin air layer: the straight line through the drags and losses of
    two thin layers meets those of the plate on the face at d = 0."""
    drag, loss = brake(exe, work, 0.0)
    if not drag < 0.0 or abs(-drag * SPEED / loss - 1.0) > 0.06:
        qvlib.fail("the brake's drag x speed %.2f W is not its Joule loss %.2f W" % (-drag * SPEED, loss))
    centred = time_diff_window(exe)
    period_average(exe)
    if abs(-drag * SPEED / centred - 1.0) > 0.06:
        qvlib.fail("the brake's drag x speed %.2f W is not its centred Joule loss %.2f W" % (-drag * SPEED, centred))
    thin = [brake(exe, work, d) for d in (0.0025, 0.00125)]
    for k, what, on_face in ((0, "drag", drag), (1, "Joule loss", loss)):
        limit = 2.0 * thin[1][k] - thin[0][k]
        print("brake: the %s of the air layers extrapolated to d = 0 is %.4g, on the face %.4g"
              % (what, limit, on_face))
        if abs(limit - on_face) > 0.01 * abs(on_face):
            qvlib.fail("the brake's %s on the face (%.4g) is not the limit of the air layers (%.4g)"
                       % (what, on_face, limit))


def period_average(exe):
    """The brake's stored steps replayed for the period average (AVERAGE 1)
    of the Joule loss over the last pitch, with TIME_DIFF 1 and 3: it must
    be the mean of the step-by-step losses of the same steps."""
    rundir, text, steps = BRAKE_RUNS[0.0]
    n = BRAKE_DIVISION
    for time_diff in (1, 3):
        t = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d 1 %d 0 0 0" % (steps - n, steps - 1, time_diff))
        per_step = qvlib.run(exe, rundir, qvlib.post_only_input(t))["HEAT"]["JOULE"][str(CONDUCTOR)]
        t = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d %d %d 0 0 0" % (steps - n, steps - 1, n, time_diff))
        t = qvlib.with_card(t, "* POST_DATA_FILE", "2 1 0 0 1 1 0 0 0 0")
        average = qvlib.run(exe, rundir, qvlib.post_only_input(t))["HEAT"]["JOULE"][str(CONDUCTOR)]
        mean = sum(per_step) / len(per_step)
        print("brake, TIME_DIFF %d: period average of the Joule loss %.4f W over %d steps, mean of the steps %.4f W"
              % (time_diff, average[0], len(per_step), mean))
        if len(per_step) != n or len(average) != 1 or abs(average[0] - mean) > 1e-6 * mean:
            qvlib.fail("TIME_DIFF %d: the period average %s is not the mean %.6f of the %d steps"
                       % (time_diff, average, mean, len(per_step)))
        # The half-period average (AVERAGE -1): the mean of the first half's
        # steps, each with the plate where its record puts it.
        t = qvlib.with_card(t, "* POST_DATA_FILE", "2 1 0 0 -1 1 0 0 0 0")
        half = qvlib.run(exe, rundir, qvlib.post_only_input(t))["HEAT"]["JOULE"][str(CONDUCTOR)]
        mean = sum(per_step[:n // 2]) / (n // 2)
        print("brake, TIME_DIFF %d: half-period average of the Joule loss %.4f W, mean of the half's %d steps %.4f W"
              % (time_diff, half[0], n // 2, mean))
        if len(half) != 1 or abs(half[0] - mean) > 1e-6 * mean:
            qvlib.fail("TIME_DIFF %d: the half-period average %s is not the mean %.6f of the %d steps"
                       % (time_diff, half, mean, n // 2))


def refused_with_correction(exe, work):
    """The full time-periodic correction (N_CORRECT, TP_EEC_OPTION 0) with
    the plate on the face stops right after the mesh is read, naming the
    element and what is not built."""
    for name, text, message in (
            ("correction", qvlib.with_card(base.transient_input(eddy_text(), 8, SPEED, 2, DT), "* NO_STEPS",
                                           "2 0.0 %r 1 0 2 0 0 0 0" % DT),
             "conducts and has an edge on a sliding surface: the time-periodic correction (N_CORRECT, N_BACK)"),):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, XS, YS, ZS_LOW, [0.5, 0.625, 0.75, 1.0], layers(0.5625), FACE_MAT)
        qvlib.expect_stopped_after_mesh(exe, rundir, text, message, "system_matrices",
                                        label="%s with the plate on the face" % name)
    # The iron loss of a half-period average (AVERAGE -1) replays its half
    # once more, mirrored; the plate, which moves by half the face's period
    # over half of STEP_INTERVAL 8, sees no mirror of its first half there
    # (see ../sliding_half_period_iron_loss for a rotor that turns by whole
    # pitches): stopped when the control input is read.
    rundir = os.path.join(work, "half_period_average")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, [0.5, 0.625, 0.75, 1.0], layers(0.5625), FACE_MAT)
    text = qvlib.with_card(base.transient_input(eddy_text(), 8, SPEED, 8, DT), "* POST_DATA_FILE", "2 1 0 0 -1 1 0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 8 8 1 0 0 0")
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 0 0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS", "0 0 0 2")
    qvlib.expect_refused_at_input(exe, rundir, text, "AVERAGE -1: the iron loss of the half-period averages "
                                  "(AVERAGE -1) of a sliding-surface run with a rotor or mover that does not move by "
                                  "the same whole number of pitches")
    print("AVERAGE -1 with the iron loss, the plate moving half a pitch over half the period: stopped at input")


def ac_rotor_on_face(exe, work):
    """AC runs (sliding_surface_ac's sector: stator magnet block driven
    sinusoidally beside the sliding cylinder r = 0.5) with the rotor's
    conducting block at r 0.35 .. 0.5, touching the face. At slip 1 the
    block is at rest relative to the field: B at every phase and the
    block's loss must be those of the conforming sector (no sliding face)
    whose rotor materials are turned to the same position. At slip s the
    system is that of slip 1 with the block's conductivity times s: B must
    be that run's and the loss s times its loss. With a stator block on
    the face as well and the electric scalar potential in both (PHI_OPTION
    1 on the card), slip 1 is again the conforming sector."""
    ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")

    def material(turn_deg):
        def pick(r, t, z):
            if r > 0.5:
                return ac.MAGNET if 22.5 < t < 45.0 and r < 0.65 else ac.AIR
            return ac.CONDUCTOR if 0.0 < (t - turn_deg) % ac.SECTOR < 45.0 and r > 0.35 else ac.AIR
        return pick

    ac.material = material
    work = os.path.join(work, "ac")
    for k in (0, 3):
        turn = k * ac.STEP
        sliding, p_sliding = ac.run(exe, work, "slip1_turn%d" % k, lambda a: ac.sliding_text(ac.SIGMA, 1.0, turn, a), turn)
        conforming, p_conforming = ac.run(exe, work, "conforming_turn%d" % k, lambda a: ac.conforming_text(ac.SIGMA, a),
                                          turn, False)
        ac.compare(sliding, conforming, "AC, block on the face, slip 1, rotor turned %d grid steps, against the "
                   "conforming sector" % k, 2e-8)
        print("    block loss %.6e W, conforming %.6e W" % (p_sliding, p_conforming))
        if p_conforming <= 0.0 or ac.relative(p_sliding, p_conforming) > 1e-7:
            qvlib.fail("AC, block on the face, slip 1: loss %.9e W against %.9e W" % (p_sliding, p_conforming))
    # Both sides' conductors on the face, with the electric scalar potential
    # (POTENTIAL 2) and PHI_OPTION 1 on its card (the scalar potential's own
    # form is the steady-current runs'; here the same equations as 0): a
    # stator block at r 0.5 .. 0.65 beside the magnet as well, against the
    # conforming sector without the option.
    def both_sides(turn_deg):
        rotor = material(turn_deg)
        return lambda r, t, z: ac.CONDUCTOR if r > 0.5 and r < 0.65 and 56.25 < t < 78.75 else rotor(r, t, z)

    ac.material = both_sides
    turn = 3 * ac.STEP

    def a_phi(text, option):
        return qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % option)

    sliding, p_sliding = ac.run(exe, work, "both_sides_phi_option1",
                                lambda a: a_phi(ac.sliding_text(ac.SIGMA, 1.0, turn, a), 1), turn)
    conforming, p_conforming = ac.run(exe, work, "both_sides_conforming",
                                      lambda a: a_phi(ac.conforming_text(ac.SIGMA, a), 0), turn, False)
    ac.compare(sliding, conforming, "AC, blocks on both sides of the face with the scalar potential and PHI_OPTION 1, "
               "slip 1, against the conforming sector", 2e-8)
    print("    blocks' loss %.6e W, conforming %.6e W" % (p_sliding, p_conforming))
    if p_conforming <= 0.0 or ac.relative(p_sliding, p_conforming) > 1e-7:
        qvlib.fail("AC, blocks on both sides with PHI_OPTION 1: loss %.9e W against %.9e W" % (p_sliding, p_conforming))
    ac.material = material
    s = 0.3
    slipped, p_slip = ac.run(exe, work, "slip%g" % s, lambda a: ac.sliding_text(ac.SIGMA, s, 0.0, a), 0.0)
    scaled, p_scaled = ac.run(exe, work, "slip1_sigma%g" % s, lambda a: ac.sliding_text(ac.SIGMA * s, 1.0, 0.0, a), 0.0)
    ac.compare(slipped, scaled, "AC, block on the face, slip %g against slip 1 with sigma times %g" % (s, s), 1e-9)
    print("    block loss %.6e W = %g x %.6e W" % (p_slip, s, p_scaled))
    if ac.relative(p_slip, s * p_scaled) > 1e-9:
        qvlib.fail("AC, block on the face, slip %g: loss %.9e W, not slip times %.9e W" % (s, p_slip, p_scaled))


RAMP = ("*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 50 0 0 0 0 0\n")


def theta_text(theta):
    """eddy_text with THETA theta and the magnet ramped from 0 (B_r = 50 t):
    the start is in balance, so THETA 1/2 meets no jump."""
    text = qvlib.swap(eddy_text(), "1e-12 1.0 100 1000 0 1.0 0 0 0\n", "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)
    return qvlib.swap(text, *RAMP)


def field_at(rundir, t):
    rows = base.step_rows(rundir)
    key = min(rows, key=lambda s: abs(s - t))
    if abs(key - t) > 1e-9:
        qvlib.fail("%s wrote no step at t = %g" % (rundir, t))
    return base.canonical(rows[key], 0)


def largest_difference(a, b):
    if set(a) != set(b):
        qvlib.fail("the runs list other elements")
    return max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b)


def theta_below_1(exe, work):
    """Steps of THETA 1/2 with the plate on the face.
    At rest: the run with the face is the conforming box (no face) at every
    step. Moving at SPEED (the plate's face edges follow the grid between
    its points): at t = 0.04 s against the backward steps' limit (the
    Richardson value 2 x(dt) - x(2 dt) of dt = 1/6400 s), halving the step
    must shrink THETA 1/2's error by 4 (second order) where THETA 1's only
    halves. And the brake's drag x speed is its Joule loss."""
    zs_high = [0.5, 0.625, 0.75, 1.0]
    steps = 6
    sliding = run_box(exe, work, "rest_theta_half", zs_high, layers(0.5625), False, 0.0, steps=steps,
                      text=theta_text(0.5))
    rundir = os.path.join(work, "rest_theta_half_conforming")
    os.makedirs(rundir, exist_ok=True)
    mesh.whole_box(rundir, XS, YS, ZS_LOW + zs_high[1:], layers(0.5625))
    text = base.periodic_conforming(qvlib.with_card(theta_text(0.5), "* INPUT_MESH_FILE", "2 0 0 0 0"))
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 0 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, DT))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, SIGMA))
    qvlib.run(exe, rundir, text)
    for step in range(1, steps + 1):
        base.compare(field_at(sliding, step * DT), field_at(rundir, step * DT),
                     "THETA 1/2 at rest, step %d: the face against the conforming box" % step)
    end = 0.04
    fields = {}
    for theta, dts in ((1.0, (0.005, 0.0025, 0.00125, 0.0003125, 0.00015625)),
                       (0.5, (0.005, 0.0025, 0.00125, 0.000625))):
        for dt in dts:
            n = int(round(end / dt))
            rundir = run_box(exe, work, "theta_%g_dt_%g" % (theta, dt), zs_high, layers(0.5625), False, SPEED,
                             steps=n, dt=dt, text=theta_text(theta))
            fields[theta, dt] = field_at(rundir, end)
    fine, finer = fields[1.0, 0.0003125], fields[1.0, 0.00015625]
    limit = {p: tuple(2.0 * finer[p][i] - fine[p][i] for i in range(3)) for p in finer}
    for theta, dts, low, high in ((1.0, (0.005, 0.0025, 0.00125), 1.6, 2.4), (0.5, (0.005, 0.0025, 0.00125, 0.000625), 3.0, 6.0)):
        errors = [largest_difference(fields[theta, dt], limit) for dt in dts]
        ratios = [errors[k] / errors[k + 1] for k in range(len(errors) - 1)]
        print("THETA %g moving, error at t = %g s against the limit: %s T, ratios %s"
              % (theta, end, " ".join("%.3e" % e for e in errors), " ".join("%.2f" % r for r in ratios)))
        if not all(low < r < high for r in ratios):
            qvlib.fail("THETA %g: halving the step shrinks the error by %s, not %g .. %g" % (theta, ratios, low, high))
    # The brake's magnet switched on over its first steps: THETA 1/2 carries
    # a jump at the start on undamped (with the magnet on at t = 0 the last
    # step's drag x speed came to half its Joule loss, in both frames).
    drag, loss = brake(exe, os.path.join(work, "theta_half"), 0.0, 0.5, switched_on=True)
    if not drag < 0.0 or abs(-drag * SPEED / loss - 1.0) > 0.06:
        qvlib.fail("THETA 1/2: the brake's drag x speed %.2f W is not its Joule loss %.2f W" % (-drag * SPEED, loss))


def law_text(points):
    """saturating_text with the plate's B-H curve through points (H, B)."""
    curves = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    curves += "".join("%.10e %.10e\n" % p for p in points)
    materials = [(MAGNET, 0, 0, 1.0), (base.IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0), (CONDUCTOR, 0, 1, 1.0)]
    text = qvlib.control_input(materials=materials, source=base.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0, nonlinear=1, newton_conv=1.0e-11, curves=curves)
    return qvlib.swap(text, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 1.0 0 0 0\n")


# The plate's linear permeability as a law, and a law that saturates
# gently (initial mu_r 10, towards 1 T).
STRAIGHT = [(0.0, 0.0), (1.0e3, qvlib.MU0 * 1.0e3), (1.0e8, qvlib.MU0 * 1.0e8)]
GENTLE = [(h, qvlib.MU0 * h + 2.0 / math.pi * math.atan(math.pi * 9.0 * qvlib.MU0 * h / 2.0))
          for h in [0.0] + [10.0 ** (1.0 + 6.0 * k / 99.0) for k in range(100)]]


def newton_theta(text, theta):
    """A nonlinear input at THETA theta with the magnet ramped from 0."""
    text = qvlib.swap(text, "1e-12 1.0 100 1000 0 1.0 0 0 0\n", "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)
    return qvlib.swap(text, *RAMP)


def nonlinear_theta_below_1(exe, work):
    """Newton iterations below THETA 1 (2/3 and 1/2) with the plate on the
    face, half a grid step per step, so that steps between grid points
    follow steps on them (every step must meet NEWTON_CONV 1e-11, or the run
    fails).
    The plate's law a straight line of its linear permeability: the run is
    the linear one at every step. The saturating plate: THETA 2/3 and THETA
    1 are both first order, so their gap at t = 0.04 s must halve with the
    step; THETA 1/2 must close in on the backward steps' limit (the
    Richardson value of THETA 1 at dt = 1/1600 and 1/3200 s) at second
    order. The brake of a gently saturating plate (one grid step per step):
    drag x speed is its Joule loss, at THETA 2/3 (from a sudden start) and
    at THETA 1/2 (its magnet switched on over the first steps: THETA 1/2
    carries a jump at the start on undamped) as closely as at THETA 1."""
    zs_high = [0.5, 0.625, 0.75, 1.0]
    dt, steps = 0.005, 8
    for theta in (2.0 / 3.0, 0.5):
        label = "THETA %g" % theta
        linear = run_box(exe, work, "linear_theta_%g" % theta, zs_high, layers(0.5625), False, SPEED, steps=steps,
                         dt=dt, text=theta_text(theta))
        straight = run_box(exe, work, "straight_law_theta_%g" % theta, zs_high, layers(0.5625), False, SPEED,
                           steps=steps, dt=dt, text=newton_theta(law_text(STRAIGHT), theta), nonlinear=True)
        for step in range(1, steps + 1):
            base.compare(field_at(straight, step * DT / 2), field_at(linear, step * DT / 2),
                         "%s, step %d: Newton iterations on the plate's straight law against the linear run"
                         % (label, step))
    end = 0.04

    def saturating(t, h):
        return field_at(run_box(exe, work, "saturating_theta_%g_dt_%g" % (t, h), zs_high, layers(0.5625), False,
                                SPEED, steps=int(round(end / h)), dt=h, text=newton_theta(saturating_text(), t),
                                nonlinear=True), end)

    theta, gaps = 2.0 / 3.0, []
    for h in (0.005, 0.0025, 0.00125):
        gaps.append(largest_difference(saturating(theta, h), saturating(1.0, h)))
    ratios = [gaps[k] / gaps[k + 1] for k in range(len(gaps) - 1)]
    print("saturating plate, THETA 2/3 against THETA 1 at t = %g s: %s T, ratios %s"
          % (end, " ".join("%.3e" % g for g in gaps), " ".join("%.2f" % r for r in ratios)))
    if not all(1.6 < r < 2.4 for r in ratios):
        qvlib.fail("saturating plate: THETA 2/3 and THETA 1 do not close in on each other as the step halves: %s"
                   % gaps)
    fine, finer = saturating(1.0, 0.000625), saturating(1.0, 0.0003125)
    limit = {p: tuple(2.0 * finer[p][i] - fine[p][i] for i in range(3)) for p in finer}
    errors = [largest_difference(saturating(0.5, h), limit) for h in (0.005, 0.0025, 0.00125)]
    ratios = [errors[k] / errors[k + 1] for k in range(len(errors) - 1)]
    print("saturating plate, THETA 1/2 against the backward steps' limit at t = %g s: %s T, ratios %s"
          % (end, " ".join("%.3e" % e for e in errors), " ".join("%.2f" % r for r in ratios)))
    # Second order: halving the step quarters the error (first order would
    # halve it); the coarsest step is not yet in the asymptotic range.
    if not (all(r > 3.0 for r in ratios) and ratios[-1] < 5.0):
        qvlib.fail("saturating plate: THETA 1/2 does not close in on the limit at second order: %s" % errors)
    balance = {}
    for t, switched_on in ((theta, False), (0.5, True), (1.0, False)):
        drag, loss = brake(exe, os.path.join(work, "gentle_theta_%g" % t), 0.0, t, GENTLE, switched_on=switched_on)
        balance[t] = -drag * SPEED / loss
        if not drag < 0.0 or abs(balance[t] - 1.0) > 0.06:
            qvlib.fail("THETA %g, brake of the gently saturating plate: drag x speed %.2f W is not its Joule loss "
                       "%.2f W" % (t, -drag * SPEED, loss))
    # The few per cent by which the balance misses are the mesh's: THETA 2/3
    # and 1/2 must miss by what THETA 1 misses.
    for t in (theta, 0.5):
        if abs(balance[t] - balance[1.0]) > 0.01:
            qvlib.fail("brake of the gently saturating plate: drag x speed / loss %.4f at THETA %g, %.4f at THETA 1"
                       % (balance[t], t, balance[1.0]))


def main(exe, work):
    ac_rotor_on_face(exe, work)
    for saturating, theta in ((False, 1.0), (True, 1.0), (False, 0.5)):
        frames(exe, work, saturating, theta)
    air_layer(exe, work)
    eddy_brake(exe, work)
    theta_below_1(exe, work)
    nonlinear_theta_below_1(exe, work)
    refused_with_correction(exe, work)
    print("sliding conductor on face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
