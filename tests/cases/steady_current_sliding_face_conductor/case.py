"""Transient steady-current runs with a conductor on the sliding face and
the scalar potential itself as unknown (POTENTIAL 2, PHI_OPTION 1): the
brake of steady_current_sliding with the face cut along the plate's top
(z = 0.01 m), so that the plate (at rest, VELOCITY 0, in the stator) has its
top edges on the face, and the magnet row above it in the mover. The plate
is narrower than the slice, with air beside it, so that its current closes
along its sides (charges gather there). The field starts from 0 with the
magnets on.

(a) Mover at rest: every step gives the field of the conforming mesh (no
    face).
(b) Mover sliding half a grid step per step (steps between grid points
    follow steps on them): PHI_OPTION 1 solves the scalar potential V of
    each step, PHI_OPTION 0 its time integral psi; for a conductor at rest
    the two are one system (V = (psi_new - psi_old) / dt), so every step
    must give the same field and loss.
(c) The same at THETA 2/3 and 1/2, from the field 0 with the magnets on,
    at ICCG_CONV 1e-10 and 1e-11: every solve of both forms converges, and
    they give the same field and loss (once the solves stalled with
    PHI_OPTION 1, what they left unsolved grew from step to step, and at
    THETA 1/2 a step's loss came out negative).
(d) THETA 1/2 with the magnets switched on over the first four steps (a
    start in balance): at t = 3 ms against the limit of the steps (the
    Richardson value of the two finest), halving the step shrinks the error
    about four times (second order). Settled after 40 steps, the drag on
    the plate (J x B) times the magnets' speed is the plate's Joule loss
    (within the mesh's 1 %), the same in both forms.
(e) The full time-periodic correction (TP_EEC_OPTION 0, anti-periodic: the
    magnets' mesh repeats over half a period, the plate's field changes
    sign) with the plate at rest on the face, its scalar potential a time
    integral (PHI_OPTION 0), the plate's conductivity raised so that its
    current decays over about a period (the mover one grid step per step):
    every step of the second period within 1 % of the settled period of a
    long plain run (measured 0.09 %), where the plain run is more than 1 %
    off (5.3 %). The correction leaves the plate's nodal potentials alone:
    its matrix kept their couplings to the grid unknowns, and its solve
    stopped at relative residuals of 0.03 to 0.9 at every correction (status
    3). At THETA 2/3 and 1/2 likewise against a long plain run at that
    THETA (measured 0.23 % and 0.08 %, the plain runs 5.3 % and 5.0 % off):
    the steps after each correction converge (once every one of them
    stalled, 2e-3 down to 1e-5 against ICCG_CONV 1e-10, status 3: the
    nodal rows of the plate's nodes on the face were balanced across the
    face with the stiffness of the rotor's previous position). The plate
    moving on its regular mesh (VELOCITY 1 m/s) likewise, with N_BACK 0 and
    1 (measured 0.095 % and 0.025 %, the plain run 5.2 % off). The
    periodic form beside the moving plate, with and without N_BACK: the
    third period within 1 % and nearer the settled one than the plain run's
    (its change is about the mean of the plate's offset over the period,
    which decays within about a period, so that it gains little; the plate
    at rest alike). With PHI_OPTION 1 (anti-periodic at THETA 1, 2/3 and
    1/2, N_BACK 0 and 1 at 2/3; periodic at 2/3 with N_BACK 1) every step
    of the corrected run is PHI_OPTION 0's within 1e-6 of the mean loss
    (for a conductor at rest the two are one system), and the second
    period (the periodic form's third) within 1 % (once 2.7 % off at THETA
    1; below THETA 1 the run was stopped).
(f) Many short steps at rest: the plate thirty times better conducting, 40
    steps of 0.1 ms, over which its loss falls by seven orders of magnitude:
    every step of PHI_OPTION 1 gives the field and loss of PHI_OPTION 0 on
    the conforming mesh within 5e-8 of their peaks. (A gradient part of A that the old level carried
    into the right-hand side grew with PHI_OPTION 1 from step to step; the
    losses passed 1e50 W, some of them negative.)
(g) The plate moving on its regular mesh (VELOCITY not 0) on the face, the
    mover at whole grid steps: the field and loss of every step are those of
    the same elements with the face one cell higher in the air gap (the
    plate off the face), transient at THETA 1 and 1/2 and static, with and
    without the scalar potential (once the motion terms of the plate's face
    edges were missing: at 1 m/s the solves stalled from the second step).
    A solve on the stored unknowns and matrices (MAKE_SYSTEM_MATRICES 0)
    and post-processing alone give the same against the plate off the face
    (once they took the face edges' motion terms from nothing: 2 % to 20
    times off). With PHI_OPTION 1 (the node rows of a moving conductor
    weighted by its speed term, as the stored system has them) every step's
    loss is within 1e-5 of PHI_OPTION 0's off the face, on the face at THETA
    1, 1/2 and 2/3 and static, and off it at THETA 1 with TIME_DIFF 2 (the
    replay once took the motion terms at the midpoint of two steps and the
    potential at the step's end: 400 and 1400 times the loss). The plate
    in the mover (its part sliding, the magnets standing) likewise below
    THETA 1, with PHI_OPTION 0 and 1 (once its results took its face edges
    at the newer step alone, while the rest of the motion terms stood at the
    THETA mean of the two steps: 2 % more loss at THETA 1/2, 1 % at 2/3,
    the field the same).
(h) Beside a conducting layer of the mover: PHI_OPTION 0 settles, and every
    step of PHI_OPTION 1 is PHI_OPTION 0's within 1e-6 of the second
    period's mean loss, the face along the plate's top or one cell higher
    (once its plain steps left PHI_OPTION 0's at the 13th step and grew
    about ten times a step, every solve converged).
(i) The moving plate whose conductivity follows the temperature, static and
    heated adiabatically in transient steps, against the same plate off the
    face and the energy of its rise (see moving_heating).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib  # noqa: E402
import mesh  # noqa: E402

sliding = qvlib.sibling_case("steady_current_sliding", "steady_current_sliding_case")
brake = sliding.brake
# A plate of finite width with air beside it (Bn = 0 planes MARGIN beyond):
# its current closes along its sides.
MARGIN = 0.01
control_input = brake.control_input
brake.control_input = lambda v, layers, **kw: control_input(v, layers, margin=MARGIN, **kw)


def write_meshes(rundir, layers, on_face=True, cut=None, plate_moves=False):
    """The brake's grid with the face along the plate's top (its top edges
    lie on it), or at the plane cut (a grid plane of the air gap: the same
    elements, the plate off the face), or the conforming grid; plate_moves:
    the plate's part is the mover."""
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), layers)])
    ys = qvlib.grid_lines([((-MARGIN, 0.0), 1), ((0.0, brake.WIDTH), 2), ((brake.WIDTH, brake.WIDTH + MARGIN), 1)])
    zs = qvlib.grid_lines([((-0.06, -0.02), 2), ((-0.02, 0.0), 2), (brake.PLATE, 4),
                           ((brake.PLATE[1], brake.MAGNETS[0]), 2), (brake.MAGNETS, 4), ((brake.MAGNETS[1], 0.1), 4)])

    def material(c):
        return brake.material(c, brake.WIDTH)

    if on_face:
        cut = brake.PLATE[1] if cut is None else cut
        mesh.cut_box(rundir, xs, ys, [z for z in zs if z <= cut + 1e-12], [z for z in zs if z >= cut - 1e-12],
                     material, sliding.FACE_MAT, lower_moves=plate_moves)
    else:
        mesh.whole_box(rundir, xs, ys, zs, material)


LAYERS, STEPS, DT = 20, 8, 1.0e-3
PLATE = "2"  # the plate's material (brake.material)
ICCG_CONV = 1.0e-9
SPEED = 0.5 * brake.PERIOD / LAYERS / DT  # half a grid step per step


def text(phi_option, theta, speed, on_face=True, steps=None, dt=None):
    steps, dt = STEPS if steps is None else steps, DT if dt is None else dt
    t = sliding.control_input(0.0, LAYERS, sliding=on_face, speed=speed, steps=steps, dt=dt, transient=True)
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
    t = qvlib.with_card(t, "* ICCG_CONV", "%g 1.0 100 1000 0 %r 0 0 0" % (ICCG_CONV, theta))
    return t


MAGNETS_ON = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
              "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def switched_on(t, ramp):
    """The magnets switched on linearly from 0 at t = 0 to full at ramp."""
    return qvlib.swap(t, MAGNETS_ON, "* TIME_ID * OPTION *\n1 1\n* NO_TIME_POINTS * CYCLE *\n3 0\n0 0\n%r 1\n1000 1\n"
                      % ramp)


def run(exe, work, name, text, on_face=True):
    rundir = os.path.join(work, name)
    write_meshes(rundir, LAYERS, on_face)
    doc = qvlib.run(exe, rundir, text)
    fields, losses = sliding.step_fields(rundir), sliding.step_losses(doc)
    if len(losses) != STEPS - 1 or len(fields) != STEPS - 1:  # the start is not written
        qvlib.fail("%s: %d losses and %d fields for %d steps" % (name, len(losses), len(fields), STEPS))
    return fields, losses


def agree(name, a, b, what, tolerance):
    """B of every step within tolerance of the peak, the losses within
    tolerance of the largest."""
    gap = max(sliding.compare(a[0][t], b[0][t]) for t in b[0])
    loss = max(abs(x - y) for x, y in zip(a[1], b[1])) / max(b[1])
    print("%s: %d steps, B against %s %.1e of the peak, losses %.1e (last %.6e W)"
          % (name, len(a[0]), what, gap, loss, a[1][-1]))
    if gap > tolerance or loss > tolerance:
        qvlib.fail("%s does not give %s" % (name, what))


def below_theta_1(exe, work):
    global ICCG_CONV
    # (c) the solves of one form's steps converge (a step that does not
    # stops the run with status 3, which qvlib.run fails), and agree with
    # the other's to the solves' own tolerance.
    for conv, tolerance in ((1.0e-10, 1e-7), (1.0e-11, 1e-8)):
        ICCG_CONV = conv
        for theta, label in ((2.0 / 3.0, "2/3"), (0.5, "1/2")):
            runs = [run(exe, work, "theta_%s_conv_%g_phi_option_%d" % (label.replace("/", "_"), conv, k),
                        text(k, theta, SPEED)) for k in (1, 0)]
            agree("THETA %s, ICCG_CONV %g, PHI_OPTION 1, mover sliding" % (label, conv), runs[0], runs[1],
                  "PHI_OPTION 0", tolerance)
    # (d) second order in the step: at t = 3 ms, steps of 1/2 .. 1/8 ms
    # against the Richardson value of 1/16 and 1/32 ms.
    ICCG_CONV = 1.0e-10
    at, fields = 3.0 * DT, {}
    for k in range(1, 6):
        dt, n = DT / 2 ** k, 4 * 2 ** k
        rundir = os.path.join(work, "theta_1_2_dt_%d" % k)
        write_meshes(rundir, LAYERS)
        qvlib.run(exe, rundir, switched_on(text(1, 0.5, SPEED, steps=n, dt=dt), 4.0 * DT))
        steps = sliding.step_fields(rundir)
        t = min(steps, key=lambda s: abs(s - at))
        if abs(t - at) > 1e-9:
            qvlib.fail("%s wrote no step at t = %g s" % (rundir, at))
        fields[k] = steps[t]
    limit = {c: tuple((4.0 * fields[5][c][i] - fields[4][c][i]) / 3.0 for i in range(3)) for c in fields[5]}
    errors = [sliding.compare(fields[k], limit) for k in (1, 2, 3)]
    ratios = [errors[k] / errors[k + 1] for k in range(2)]
    print("THETA 1/2, PHI_OPTION 1, t = %g s: error against the limit %s of the peak, ratios %s"
          % (at, " ".join("%.2e" % e for e in errors), " ".join("%.2f" % r for r in ratios)))
    if not all(3.0 < r < 6.0 for r in ratios):
        qvlib.fail("THETA 1/2 with PHI_OPTION 1: halving the step shrinks the error by %s, not about 4" % ratios)
    # The brake settled: drag x speed against the loss, both forms.
    drags = []
    for k in (1, 0):
        rundir = os.path.join(work, "theta_1_2_settled_phi_option_%d" % k)
        write_meshes(rundir, LAYERS)
        doc = qvlib.run(exe, rundir, switched_on(text(k, 0.5, SPEED, steps=40), 4.0 * DT))
        drag, loss = doc["FORCE_J_B"]["FORCE"][PLATE][-1][0], doc["HEAT"]["JOULE"][PLATE][-1]
        drags.append(drag)
        print("THETA 1/2, PHI_OPTION %d, settled: drag %.6e N x speed %.6e W, Joule loss %.6e W (ratio %.4f)"
              % (k, drag, drag * SPEED, loss, drag * SPEED / loss))
        if abs(drag * SPEED / loss - 1.0) > 0.02:
            qvlib.fail("THETA 1/2, PHI_OPTION %d: the drag x speed %.4e W is not the Joule loss %.4e W"
                       % (k, drag * SPEED, loss))
    if abs(drags[0] - drags[1]) > 1e-7 * abs(drags[1]):
        qvlib.fail("THETA 1/2: the drag of PHI_OPTION 1 %.9e N is not that of PHI_OPTION 0 %.9e N" % tuple(drags))


# The full correction: the plate's current decays over about a period.
TP_SIGMA, TP_DT = 1.0e8, 1.0e-4
TP_PERIOD = LAYERS  # steps: the mover one grid step per step
TP_LONG = 12        # periods of the long plain run
# PHI_OPTION 1 beside the plate at rest: THETA, its name, N_BACK; and how far
# (of the mean loss) its steps may lie from PHI_OPTION 0's.
# Anti-periodic (N_CORRECT -10, the second period measured) or periodic
# (N_CORRECT 20, the third period).
PHI_OPTION_1_ROWS = ((1.0, "1", 0, -1), (2.0 / 3.0, "2/3", 0, -1), (2.0 / 3.0, "2/3", 1, -1), (0.5, "1/2", 0, -1),
                     (2.0 / 3.0, "2/3", 1, 1))
PHI_OPTION_1_APART = 1e-6


def correction_text(periods, n_correct=0, theta=1.0, velocity=0.0, phi_option=0, n_back=0):
    t = sliding.control_input(velocity, LAYERS, sliding=True, speed=brake.PERIOD / LAYERS / TP_DT,
                              steps=periods * TP_PERIOD, dt=TP_DT, transient=True)
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r 0 0 0" % theta)
    t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 %d %d 0 0 0" % (periods * TP_PERIOD, TP_DT, n_correct, n_back))
    plate = "2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    if plate not in t:
        qvlib.fail("the plate's material card is not where this case expects it")
    return t.replace(plate, "2 0 0 %r 1 0 0 0 0 0\n" % TP_SIGMA, 1)


def full_correction(exe, work):
    """(d): the anti-periodic full correction against a long plain run."""
    def losses(name, periods, n_correct=0, theta=1.0, velocity=0.0, n_back=0, phi_option=0):
        rundir = os.path.join(work, name)
        write_meshes(rundir, LAYERS)
        loss = sliding.step_losses(qvlib.run(exe, rundir, correction_text(periods, n_correct, theta, velocity,
                                                                          phi_option, n_back)))
        if len(loss) != periods * TP_PERIOD - 1:  # the start is not written
            qvlib.fail("%s: %d losses for %d steps" % (name, len(loss), periods * TP_PERIOD))
        return [0.0] + list(loss)

    long_loss = losses("tp_long", TP_LONG)
    ref = long_loss[-TP_PERIOD:]
    mean = sum(ref) / TP_PERIOD

    def off(loss, period, ref=ref, mean=mean):
        return max(abs(a - b) for a, b in zip(loss[period * TP_PERIOD:(period + 1) * TP_PERIOD], ref)) / mean

    settled = off(long_loss, TP_LONG - 2)
    plain = off(losses("tp_plain", 2), 1)
    full = {(1.0, 0, -1): losses("tp_full", 2, -TP_PERIOD // 2)}
    states = {1.0: (ref, mean)}
    corrected = off(full[(1.0, 0, -1)], 1)
    print("full correction beside the plate: settled loss %.6e W (last two periods %.1e apart); second period's "
          "steps plain %.3f %%, corrected %.4f %% off" % (mean, settled, 100 * plain, 100 * corrected))
    if settled > 1e-6 or plain < 0.01 or corrected > 0.01:
        qvlib.fail("full correction beside the plate: settled %.2e, plain %.3e, corrected %.3e off"
                   % (settled, plain, corrected))
    # Below THETA 1, against a long plain run at the same THETA (whose first
    # two periods are the plain run's): every solve converges (qvlib.run
    # fails a run that ends with status 3).
    for theta, label in ((2.0 / 3.0, "2/3"), (0.5, "1/2")):
        tag = label.replace("/", "_")
        long_loss = losses("tp_long_theta_" + tag, TP_LONG, theta=theta)
        ref = long_loss[-TP_PERIOD:]
        mean = sum(ref) / TP_PERIOD
        settled, plain = off(long_loss, TP_LONG - 2, ref, mean), off(long_loss, 1, ref, mean)
        states[theta] = ref, mean
        full[(theta, 0, -1)] = losses("tp_full_theta_" + tag, 2, -TP_PERIOD // 2, theta)
        corrected = off(full[(theta, 0, -1)], 1, ref, mean)
        print("full correction beside the plate at THETA %s: settled loss %.6e W (last two periods %.1e apart); "
              "second period's steps plain %.3f %%, corrected %.4f %% off"
              % (label, mean, settled, 100 * plain, 100 * corrected))
        if settled > 1e-6 or plain < 0.01 or corrected > 0.01:
            qvlib.fail("full correction beside the plate at THETA %s: settled %.2e, plain %.3e, corrected %.3e off"
                       % (label, settled, plain, corrected))
    # Beside the plate moving on its regular mesh (its motion terms on the
    # face formed through the grid), anti-periodic, with and without N_BACK
    # (measured 0.095 % and 0.025 %, the plain run 5.2 % off).
    velocity = 1.0
    long_loss = losses("tp_long_moving", TP_LONG, velocity=velocity)
    ref = long_loss[-TP_PERIOD:]
    mean = sum(ref) / TP_PERIOD
    settled, plain = off(long_loss, TP_LONG - 2, ref, mean), off(long_loss, 1, ref, mean)
    corrected = [off(losses("tp_full_moving_n_back_%d" % n_back, 2, -TP_PERIOD // 2, velocity=velocity,
                            n_back=n_back), 1, ref, mean) for n_back in (0, 1)]
    print("full correction beside the plate moving at %g m/s: settled loss %.6e W (last two periods %.1e apart); "
          "second period's steps plain %.3f %%, corrected %.4f %% (N_BACK 0), %.4f %% (N_BACK 1) off"
          % (velocity, mean, settled, 100 * plain, 100 * corrected[0], 100 * corrected[1]))
    if settled > 1e-6 or plain < 0.01 or max(corrected) > 0.01:
        qvlib.fail("full correction beside the moving plate: settled %.2e, plain %.3e, corrected %s off"
                   % (settled, plain, corrected))
    # The periodic form beside the moving plate, without and with N_BACK: its
    # change is about the mean of the plate's offset over the period (which
    # decays by about 4.7 a period), not what is left of it at the end, so
    # that it gains little on the plain run; the third period within 1 % and
    # nearer the settled one than the plain run's (measured 0.95 % and
    # 0.67 % against 1.07 %; the plate at rest alike, 0.91 % and 0.64 %).
    plain_third = off(long_loss, 2, ref, mean)
    for n_back in (0, 1):
        third = off(losses("tp_periodic_moving_n_back_%d" % n_back, 3, TP_PERIOD, velocity=velocity, n_back=n_back),
                    2, ref, mean)
        print("periodic full correction beside the plate moving at %g m/s, N_BACK %d: third period's steps %.3f %% "
              "off (plain %.3f %%)" % (velocity, n_back, 100 * third, 100 * plain_third))
        if third > 0.01 or third >= plain_third:
            qvlib.fail("periodic full correction beside the moving plate, N_BACK %d: third period %.3e off, plain "
                       "%.3e" % (n_back, third, plain_third))
    # PHI_OPTION 1 (the scalar potential itself): for the plate at rest the
    # steps are PHI_OPTION 0's with V = (psi_new - psi_old) / dt, so every
    # step of a corrected run must give PHI_OPTION 0's, and the second period
    # meet the settled one (once 2.7 % off at THETA 1 and 2.6 % at 2/3).
    for theta, label, n_back, form in PHI_OPTION_1_ROWS:
        ref, mean = states[theta]
        n_correct, periods = (-TP_PERIOD // 2, 2) if form < 0 else (TP_PERIOD, 3)
        name = "%s_%s_n_back_%d" % ("anti" if form < 0 else "periodic", label.replace("/", "_"), n_back)
        if (theta, n_back, form) not in full:
            full[(theta, n_back, form)] = losses("tp_full_" + name, periods, n_correct, theta, n_back=n_back)
        phi = losses("tp_full_phi_option_1_" + name, periods, n_correct, theta, n_back=n_back, phi_option=1)
        apart = max(abs(a - b) for a, b in zip(phi, full[(theta, n_back, form)])) / mean
        last = off(phi, periods - 1, ref, mean)
        print("full correction (%s) with PHI_OPTION 1 at THETA %s, N_BACK %d: period %d's steps %.4f %% off; every "
              "step %.1e of the mean loss from PHI_OPTION 0's"
              % ("anti-periodic" if form < 0 else "periodic", label, n_back, periods, 100 * last, apart))
        if last > 0.01 or apart > PHI_OPTION_1_APART:
            qvlib.fail("full correction with PHI_OPTION 1 at THETA %s, N_BACK %d, N_CORRECT %d: period %d %.3e off, "
                       "%.3e from PHI_OPTION 0's" % (label, n_back, n_correct, periods, last, apart))


# Reruns of the plate moving on the face: the job cards of a solve on the
# stored unknowns and matrices (the mesh read again, then from "mesh_data")
# and of post-processing alone; the cases that take them.
RERUN_JOBS = ((("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "1 0"),),
              (("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "0 0"),),
              (("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "0 0"), ("* SOLVE_EQUATION", "0 1")))
RERUN_CASES = ("transient_theta_1_2", "static")


def moving_plate(exe, work):
    """(g): the plate moving on its regular mesh, on the face and off it."""
    pitch = brake.PERIOD / LAYERS
    cases = (  # name, plate's VELOCITY, THETA (None: static), POTENTIAL, the plate in the mover
        ("transient_theta_1", 1.0, 1.0, 2, False),
        ("transient_theta_1_2", -50.0, 0.5, 2, False),
        ("mover_transient_theta_1_2", 2.0, 0.5, 2, True),
        ("static", 10.0, None, 2, False),
        ("static_potential_0", -10.0, None, 0, False))
    for name, velocity, theta, potential, mover in cases:
        runs = []
        for where, cut in (("on", None), ("off", 0.015)):
            rundir = os.path.join(work, "moving_%s_%s_face" % (name, where))
            write_meshes(rundir, LAYERS, cut=cut, plate_moves=mover)
            if theta is None:  # the mover at whole grid steps: shifted by 0 .. 3
                t = sliding.control_input(velocity, LAYERS, speed=pitch, steps=4, dt=1.0, t0=-1.0)
            else:  # one grid step per step, a period
                t = correction_text(1, 0, theta, velocity=velocity)
            t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
            doc = qvlib.run(exe, rundir, t)
            runs.append((sliding.step_fields(rundir), sliding.step_losses(doc)))
            # On the face, the runs that read the unknowns and matrices this
            # run wrote, with the mesh read again or not, and post-processing
            # alone, which reads the stored steps as well.
            for job in (RERUN_JOBS if where == "on" and name in RERUN_CASES else ()):
                rerun = t
                for header, values in job:
                    rerun = qvlib.with_card(rerun, header, values)
                doc = qvlib.run(exe, rundir, rerun)
                runs.append((sliding.step_fields(rundir), sliding.step_losses(doc)))
        (off, off_loss) = runs.pop()
        for k, (on, on_loss) in enumerate(runs):
            gap = max(sliding.compare(on[t], off[t]) for t in off)
            loss = max(abs(a - b) for a, b in zip(on_loss, off_loss)) / max(off_loss)
            job = ", rerun %s" % ", ".join("%s %s" % c for c in RERUN_JOBS[k - 1]) if k else ""
            print("plate at %g m/s on the face, %s%s: %d steps, B against the plate off the face %.1e of the peak, "
                  "losses %.1e (last %.6e W)" % (velocity, name.replace("_", " "), job, len(on_loss), gap, loss,
                                                 on_loss[-1]))
            if len(on_loss) != len(off_loss) or not on_loss or gap > 1e-7 or loss > 1e-8:
                qvlib.fail("the plate moving on the face does not give the plate off the face (%s%s)" % (name, job))


# The moving plate whose conductivity follows the temperature (a table
# sigma(T) from 1e8 S/m at 20 degrees to 5e7 at 120), from 70 degrees. Its
# terms are formed at each step's temperatures, its face edges' through the
# face grid. Static (temperatures held): every step is the plate of the
# constant conductivity sigma(70), on the face and off it. Transient, heated
# adiabatically (TYPE 1, density 1e4 kg/m3, c 1 J/(kg K): a step heats it by
# about a tenth of a degree): each step's loss and every element's
# temperature are those of the same plate off the face, and the rise energy
# of each step (rho c V sum of the elements' rises) is the Joule heat the run
# prints for it (TIME_DIFF 1: the step's own loss). Once these runs stopped
# in the assembly of their first step ("Location error in matrix"); below
# THETA 1, with the old level's block at the step before's conductivities
# alone the stator's plate stalled from the second step, with the block at
# the step's conductivities the mover's did.
SIGMA_OF_T = "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n7 2 0\n20 1e8\n120 5e7\n"
HEATING = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n7 2 1\n* DENSITY[kg/m3] *\n1e4\n"
           "20 1e8 1\n120 5e7 1\n")
RHO_C = 1.0e4
AT_70 = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n%s\n0.0 70.0\n" % PLATE
# name, THETA (None: static), the plate in the mover, PHI_OPTION, how far
# (of the largest) the losses may lie from the plate's off the face
HEATED_ROWS = (("stator_static", None, False, 0, 1e-8), ("mover_static", None, True, 0, 1e-8),
               ("stator_theta_1", 1.0, False, 0, 1e-8), ("stator_theta_1_2", 0.5, False, 0, 1e-8),
               ("mover_theta_1", 1.0, True, 0, 1e-8), ("mover_theta_1_2", 0.5, True, 0, 1e-8),
               ("stator_theta_1_phi_option_1", 1.0, False, 1, 1e-5),
               ("mover_theta_2_3_phi_option_1", 2.0 / 3.0, True, 1, 1e-5))


def heated_text(theta, phi_option, sigma_table):
    """The plate's material with the table (SIGMA_DEPEND_ID 7), TEMP_DEPEND 1."""
    if theta is None:
        text = sliding.control_input(10.0, LAYERS, speed=brake.PERIOD / LAYERS, steps=4, dt=1.0, t0=-1.0)
        sigma = brake.SIGMA
    else:
        text = correction_text(1, 0, theta, velocity=2.0)
        card = "* INITIAL_STEP * LAST_STEP"
        values = text.split(card, 1)[1].split("\n", 2)[1].split()
        values[3] = "1"
        text = qvlib.with_card(text, card, " ".join(values))
        sigma = TP_SIGMA
    text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
    plate = "%s 0 0 %r 1 0 0 0 0 0\n" % (PLATE, sigma)
    if plate not in text:
        qvlib.fail("the plate's material card is not where this case expects it")
    text = qvlib.with_card(text, "* STATIC", "%d 0 0 %d 2 0 %d 1" % (theta is None, theta is not None,
                                                                     sigma_table is not None))
    if sigma_table is None:  # the constant conductivity at 70 degrees
        return text.replace(plate, "%s 0 0 %r 1 0 0 0 0 0\n" % (PLATE, 1e8 - 50.0 * 5e5), 1)
    return text.replace(plate, plate[:-4] + "7 0\n", 1) + sigma_table


def heated_run(exe, work, name, text, cut, mover, temperatures=True):
    rundir = os.path.join(work, name)
    write_meshes(rundir, LAYERS, cut=cut, plate_moves=mover)
    if temperatures:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(AT_70)
    doc = qvlib.run(exe, rundir, text)
    table = None
    if os.path.exists(os.path.join(rundir, "temperature")):
        tokens = open(os.path.join(rundir, "temperature")).read().split()
        rows, n = int(tokens[0]), int(tokens[1])
        values = [float(v) for v in tokens[3 + n:]]
        table = [values[r * (n + 1):(r + 1) * (n + 1)] for r in range(rows)]
    return sliding.step_losses(doc), table


def moving_heating(exe, work):
    volume = brake.PERIOD / LAYERS * brake.WIDTH / 2 * (brake.PLATE[1] - brake.PLATE[0]) / 4  # a plate element
    for name, theta, mover, phi_option, apart in HEATED_ROWS:
        on, on_t = heated_run(exe, work, "heated_%s_on" % name, heated_text(theta, phi_option, SIGMA_OF_T if theta
                                                                            is None else HEATING), None, mover)
        if theta is None:  # the constant conductivity of 70 degrees off the face
            off, off_t = heated_run(exe, work, "heated_%s_off" % name, heated_text(theta, phi_option, None), 0.015,
                                    mover, False)
        else:
            off, off_t = heated_run(exe, work, "heated_%s_off" % name, heated_text(theta, phi_option, HEATING), 0.015,
                                    mover)
        loss = max(abs(a - b) for a, b in zip(on, off)) / max(off)
        line = "moving plate, sigma(T), %s: %d steps, losses %.1e of the plate's off the face" % (
            name.replace("_", " "), len(on), loss)
        if len(on) != len(off) or not on or loss > apart:
            qvlib.fail(line)
        if theta is not None:
            gap = max(abs(a - b) for ra, rb in zip(on_t, off_t) for a, b in zip(ra[1:], rb[1:]))
            # row k + 1 holds the temperatures after step k's rise; the loss of
            # step k is the k-th printed (the start is not written).
            n, dt = len(on_t[0]) - 1, TP_DT
            energy = [sum(on_t[k + 1][j] - on_t[k][j] for j in range(1, n + 1)) * RHO_C * volume / dt
                      for k in range(1, len(on_t) - 1)]
            balance = max(abs(e / q - 1.0) for e, q in zip(energy, on))
            rise = max(on_t[-1][1:]) - 70.0
            line += ", temperatures %.1e K (rise up to %.2f K), rise energy against the printed heat %.1e" % (
                gap, rise, balance)
            if len(on_t) != len(off_t) or len(energy) != len(on) - 1 or gap > 1e-4 or balance > 1e-6 or rise < 0.5:
                qvlib.fail(line)
        print(line)


# The plate moving on its regular mesh with the scalar potential itself
# (PHI_OPTION 1) against the same plate off the face with its time integral
# (PHI_OPTION 0, one system): name, where the face is (None: along the
# plate's top), VELOCITY, THETA (None: static), TIME_DIFF of the run, the
# plate in the mover (the mover's cells between the two faces then stand at
# the midpoint's position in one run and on the grid in the other: the
# midpoint samples compare the losses alone). At
# THETA 1 the reference takes the step's own field (TIME_DIFF 1), which is
# what the potential of a step gives with TIME_DIFF 1 and 2; below THETA 1
# both take the three-step samples.
PHI_OPTION_1_MOVING = (
    ("off_face_theta_1_midpoint", 0.015, 1.0, 1.0, 2, False),
    ("off_face_theta_1_midpoint_fast", 0.015, -50.0, 1.0, 2, False),
    ("on_face_theta_1", None, 1.0, 1.0, 1, False),
    ("on_face_theta_1_fast", None, -50.0, 1.0, 1, False),
    ("on_face_theta_1_2", None, -50.0, 0.5, 0, False),
    ("on_face_theta_2_3", None, 2.0, 2.0 / 3.0, 0, False),
    ("on_face_static", None, 10.0, None, 0, False),
    ("mover_on_face_theta_2_3_midpoint", None, -50.0, 2.0 / 3.0, 2, True),
)
PHI_OPTION_1_MOVING_APART = 1e-5  # of the reference's largest loss


def moving_plate_phi_option_1(exe, work):
    """(g) with PHI_OPTION 1: every step's loss (and B where both sample the
    same times) against PHI_OPTION 0 off the face."""
    pitch = brake.PERIOD / LAYERS

    def run_plate(name, cut, velocity, theta, phi_option, time_diff, mover):
        rundir = os.path.join(work, "moving_phi_%s_%d" % (name, phi_option))
        write_meshes(rundir, LAYERS, cut=cut, plate_moves=mover)
        if theta is None:
            t = sliding.control_input(velocity, LAYERS, speed=pitch, steps=4, dt=1.0, t0=-1.0)
        else:
            t = correction_text(1, 0, theta, velocity=velocity)
        t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
        card = "* INITIAL_STEP * LAST_STEP"
        values = t.split(card, 1)[1].split("\n", 2)[1].split()
        values[3] = str(time_diff)
        doc = qvlib.run(exe, rundir, qvlib.with_card(t, card, " ".join(values)))
        return sliding.step_fields(rundir), sliding.step_losses(doc)

    for name, cut, velocity, theta, time_diff, mover in PHI_OPTION_1_MOVING:
        fields, losses = run_plate(name, cut, velocity, theta, 1, time_diff, mover)
        ref_fields, ref_losses = run_plate(name, 0.015, velocity, theta, 0, 1 if theta == 1.0 else time_diff, mover)
        common = [t for t in ref_fields if t in fields and not (mover and time_diff == 2)]
        gap = max(sliding.compare(fields[t], ref_fields[t]) for t in common) if common else 0.0
        loss = max(abs(a - b) for a, b in zip(losses, ref_losses)) / max(ref_losses)
        print("PHI_OPTION 1, plate at %g m/s, %s: %d steps, losses %.1e and B (%d times) %.1e of PHI_OPTION 0's "
              "off the face" % (velocity, name.replace("_", " "), len(losses), loss, len(common), gap))
        if len(losses) != len(ref_losses) or not losses or loss > PHI_OPTION_1_MOVING_APART or gap > 1e-7:
            qvlib.fail("PHI_OPTION 1, plate moving (%s): losses %.3e, B %.3e off PHI_OPTION 0's" % (name, loss, gap))


def beside_mover_conductor(exe, work):
    """(h): a conducting layer of the mover one cell above the plate (beside
    the plate's width, so that the two never meet), the face along the
    plate's top or one cell higher along the layer's bottom. The mover goes
    a grid step per step, so the face is conforming at every step and its
    plane leaves the answer alone: PHI_OPTION 0 with the face along the
    plate settles, and PHI_OPTION 1 (the same system, V = d psi / dt) gives
    its every step on either face."""
    kept = brake.material

    def material(c, width=None, split=False):
        if 0.015 < c[2] < 0.02 and -MARGIN < c[1] < 0.0:
            return 5
        m = kept(c, width, split)
        return 1 if m == 2 and c[1] < 0.5 * brake.WIDTH else m
    brake.material = material
    reference = None
    try:
        for phi_option, cut in ((0, None), (1, None), (1, 0.015)):
            rundir = os.path.join(work, "mover_layer_phi_option_%d_cut_%s" % (phi_option, cut))
            write_meshes(rundir, LAYERS, cut=cut)
            t = qvlib.with_card(correction_text(2, phi_option=phi_option), "* NO_MAT_IDS * EXTEND_TOTAL", "5 0 0")
            t = qvlib.swap(t, "4 0 0 0 1 0 0 0 0 0\n", "4 0 0 0 1 0 0 0 0 0\n5 0 0 1e7 1 0 0 0 0 0\n")
            loss = sliding.step_losses(qvlib.run(exe, rundir, t))
            if reference is None:
                reference = loss
                last = loss[-TP_PERIOD:]
                print("plate beside a conducting mover layer, PHI_OPTION 0: step losses of the second period %.4e .. "
                      "%.4e W" % (min(last), max(last)))
                if not 0.5 * max(last) < min(last) <= max(last) < 1e4:
                    qvlib.fail("plate beside a conducting mover layer, PHI_OPTION 0: losses %s" % last)
                mean = sum(last) / TP_PERIOD
                continue
            if len(loss) != len(reference):
                qvlib.fail("plate beside a conducting mover layer, PHI_OPTION 1: %d losses for %d"
                           % (len(loss), len(reference)))
            worst = max(abs(a - b) for a, b in zip(loss, reference)) / mean
            print("plate beside a conducting mover layer, PHI_OPTION 1, face at %s: steps %.1e of the mean loss off "
                  "PHI_OPTION 0's" % ("the plate's top" if cut is None else "the layer's bottom", worst))
            if not worst < 1e-6:
                qvlib.fail("plate beside a conducting mover layer, PHI_OPTION 1 (face at %s): steps %.3e of the mean "
                           "loss off PHI_OPTION 0's" % (cut, worst))
    finally:
        brake.material = kept


def long_rest(exe, work):
    """(d): PHI_OPTION 1 on the face against PHI_OPTION 0 without it, over
    many short steps at rest."""
    global STEPS, DT, ICCG_CONV
    kept = STEPS, DT, ICCG_CONV, brake.SIGMA
    STEPS, DT, ICCG_CONV, brake.SIGMA = 40, 1.0e-4, 1.0e-11, 3.0e7
    try:
        face = run(exe, work, "long_rest", text(1, 1.0, 0.0))
        conforming = run(exe, work, "long_rest_conforming_phi_option_0", text(0, 1.0, 0.0, on_face=False),
                         on_face=False)
    finally:
        STEPS, DT, ICCG_CONV, brake.SIGMA = kept
    if not conforming[1][0] > 1e6 * conforming[1][-1] > 0.0:
        qvlib.fail("the short steps do not carry the decay of the eddy currents: %s" % conforming[1])
    # (the field of 40 steps solved to ICCG_CONV 1e-11 agrees to 1e-8 of its peak)
    agree("PHI_OPTION 1 on the face, 40 short steps at rest", face, conforming, "PHI_OPTION 0 on the conforming mesh",
          5e-8)


def main(exe, work):
    global ICCG_CONV
    ICCG_CONV = 1.0e-11
    rest = run(exe, work, "rest", text(1, 1.0, 0.0))
    conforming = run(exe, work, "rest_conforming", text(1, 1.0, 0.0, on_face=False), on_face=False)
    agree("PHI_OPTION 1, mover at rest", rest, conforming, "the conforming mesh", 1e-8)
    long_rest(exe, work)
    ICCG_CONV = 1.0e-10
    runs = [run(exe, work, "sliding_phi_option_%d" % k, text(k, 1.0, SPEED)) for k in (1, 0)]
    agree("PHI_OPTION 1, mover sliding", runs[0], runs[1], "PHI_OPTION 0", 1e-7)
    if not min(runs[0][1]) > 0.1 * max(runs[0][1]):
        qvlib.fail("the plate on the face carries almost no current: %s" % runs[0][1])
    below_theta_1(exe, work)
    moving_plate(exe, work)
    moving_plate_phi_option_1(exe, work)
    moving_heating(exe, work)
    full_correction(exe, work)
    beside_mover_conductor(exe, work)
    print("steady-current plate on the sliding face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
