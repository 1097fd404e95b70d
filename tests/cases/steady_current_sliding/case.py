"""Sliding surfaces (MOTION 2) in the steady-current analysis, on the
eddy-current brake of steady_current_eddy_brake: the plate (a regular mesh
moving at v along x) lies in the stator below the plane z = 0.015 m in the
air gap; the magnet row lies in the mover above it, which slides along x on
that face (a grid of one step per layer over the period).

(a) Static runs: the mover shifted by k grid steps (k = 0, 1, 3, 10) gives
    in every element the field of the conforming mesh (no sliding face)
    with the magnets shifted by k cells, and its loss.
(b) Transient runs, mover at rest: every step equals the conforming mesh's
    transient run.
(c) Mover sliding at u along the plate (transient, settled): only the
    relative speed v - u counts. The settled loss meets the work of the
    drag: -F (v - u) = P (F the x force of J x B on the plate), closer as
    the layer and the step are halved, and on either grid it is the loss
    of the static run at v - u within that run's own upwind lag (the
    defect of its drag balance: 0.42 % at 40 layers, 0.17 % at 80; the
    steps' current is the one balanced inside the step: taken with the
    motion terms at the step's end it was 2.3 % and 0.44 % off).
(a) and (c) also with the plate in the mover (its regular mesh's VELOCITY
    taken against its mesh), the magnets in the stator.
(d) (a) again with the plate of a saturating law (Newton steps, the law at
    the Gauss points), on either side of the face.
(e) A turning rotor: the 90-degree sector of sliding_surface, its rotor's
    magnet block turned by k grid steps beside a conducting stator ring that
    turns at w on its regular mesh, gives the conforming sector's field with
    the rotor materials turned by k cells; a rotor turning with the ring
    (transient) takes the ring's current away as the cells shrink.
(CIRCUIT and NETWORK series beside the sliding mover:
steady_current_motion_supplies; a mechanical system moving the mover:
steady_current_motion_bodies.)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib  # noqa: E402
import mesh  # noqa: E402

brake = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake_case")
turning = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

FACE_MAT = 9
CUT = 0.015  # the sliding plane, in the air gap between plate and magnets
# A soft saturating law, B = 0.3 T H / (H + 200 A/m) + mu0 H, at 201 points.
BH = [(h, 0.3 * h / (h + 200.0) + qvlib.MU0 * h) for h in [0.0] + [10.0 ** (0.5 + 5.5 * k / 199.0) for k in range(200)]]


def z_lines():
    return qvlib.grid_lines([((-0.06, -0.02), 2), ((-0.02, 0.0), 2), (brake.PLATE, 4), ((brake.PLATE[1], CUT), 1),
                             ((CUT, brake.MAGNETS[0]), 1), (brake.MAGNETS, 4), ((brake.MAGNETS[1], 0.1), 4)])


def material(shift):
    def of(c):
        return brake.material((c[0] - shift, c[1], c[2]))
    return of


def write_meshes(rundir, layers, sliding=True, shift=0.0, plate_moves=False):
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), layers)])
    ys = [0.0, brake.WIDTH]
    zs = z_lines()
    if sliding:
        low = [z for z in zs if z <= CUT + 1e-12]
        high = [z for z in zs if z >= CUT - 1e-12]
        mesh.cut_box(rundir, xs, ys, low, high, material(shift), FACE_MAT, lower_moves=plate_moves)
    else:
        mesh.whole_box(rundir, xs, ys, zs, material(shift))


def control_input(v, layers, sliding=True, speed=0.0, steps=1, dt=1.0, transient=False, t0=0.0, nonlinear=False):
    """The brake's control input, static or transient, with the mover at
    speed (m/s) from x = speed * t; nonlinear: the plate of a soft
    saturating law (Newton steps)."""
    text = brake.control_input(v, layers)
    if nonlinear:
        text = qvlib.swap(text, "\n2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n2 0 1 %r 1 0 0 0 0 0\n" % brake.SIGMA)
        text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-06 1.0 30 0 0 0 0 0")
        # the law at the Gauss points: its equations have one solution, so
        # that a step started from the last one finds the step solved afresh
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
        text = qvlib.swap(text, "NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n", "NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
                          "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" % (
                              len(BH), "".join("%.10e %.10e\n" % p for p in BH)))
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d %d %d 0 1" % (
        0 if transient else 1, 1 if transient else 0, 2 if sliding else 0, 1 if nonlinear else 0))
    text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, t0, dt))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if not sliding:
        return text
    text = qvlib.swap(text, "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n1 0 0 0 0 0 0 0\n",
                      "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n1 0 %d %d 0 0 1 0\n" % (layers, FACE_MAT))
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    return qvlib.swap(text, "* NO_CURVES *",
                      "* TIME_ID * OPTION *\n2 0\n"
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 %r 0 0 0 0 0\n"
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                      "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                      "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 2 0 0 0 0\n"
                      "* ROTOR_MOTION_ID *\n1\n* NO_CURVES *" % speed)


def key(r, shift=0.0):
    return (round((r[0] + shift) % brake.PERIOD, 7) % brake.PERIOD, round(r[1], 7), round(r[2], 7))


def step_fields(rundir, shift=0.0):
    """{time: {centre: B}} of every step (centres moved by shift along x)."""
    return {t: {key(r, shift): r[3:6] for r in rows.values()} for t, rows in qvlib.magnetic_step_rows(rundir).items()}


def step_losses(doc):
    return doc["HEAT"]["JOULE"]["TOTAL"]


def run(exe, work, name, layers, text, **mesh_args):
    rundir = os.path.join(work, name)
    write_meshes(rundir, layers, **mesh_args)
    return rundir, qvlib.run(exe, rundir, text)


def compare(a, b):
    """Largest gap of B between two {centre: B} over the peak."""
    if set(a) != set(b):
        qvlib.fail("the two runs have other element centres")
    peak = max(abs(x) for r in b.values() for x in r)
    return max(abs(x - y) for c in a for x, y in zip(a[c], b[c])) / peak


def static_shifts(exe, work, layers=40, v=1.0, plate_moves=False, nonlinear=False):
    """plate_moves: the plate (with its regular mesh) lies in the mover, the
    magnets in the stator; the plate shifted by k grid steps is the
    conforming mesh with the magnets shifted back by k cells, moved along."""
    pitch = brake.PERIOD / layers
    ks = (0, 1, 3, 10)
    name = ("plate_" if plate_moves else "") + ("nonlinear_" if nonlinear else "")
    # the mover at pitch * t at the times 0 .. 10
    rundir, doc = run(exe, work, name + "static_sliding", layers,
                      control_input(v, layers, speed=pitch, steps=ks[-1] + 1, dt=1.0, t0=-1.0, nonlinear=nonlinear),
                      plate_moves=plate_moves)
    fields, losses = step_fields(rundir), step_losses(doc)
    times = sorted(fields)
    for k in ks:
        shift = k * pitch
        confdir, cdoc = run(exe, work, name + "static_conforming_%d" % k, layers,
                            control_input(v, layers, sliding=False, nonlinear=nonlinear), sliding=False,
                            shift=-shift if plate_moves else shift)
        conforming = list(step_fields(confdir, shift if plate_moves else 0.0).values())[0]
        g = compare(fields[times[k]], conforming)
        p, pc = losses[k], step_losses(cdoc)[0]
        print("%sstatic, %s shifted by %2d grid steps: loss %.9e W (conforming mesh %.9e W), B against the "
              "conforming mesh %.1e of the peak" % ("nonlinear " if nonlinear else "", "plate" if plate_moves else "magnets",
                                                    k, p, pc, g))
        if g > 1e-8 or abs(p / pc - 1.0) > 1e-8:
            qvlib.fail("the shifted mover does not give the conforming mesh's field")


def transient_at_rest(exe, work, layers=40, v=2.0):
    steps, dt = 6, 2.0e-4
    rundir, doc = run(exe, work, "transient_rest", layers, control_input(v, layers, steps=steps, dt=dt,
                                                                          transient=True))
    confdir, cdoc = run(exe, work, "transient_conforming", layers,
                        control_input(v, layers, sliding=False, steps=steps, dt=dt, transient=True), sliding=False)
    a, b = step_fields(rundir), step_fields(confdir)
    g = max(compare(a[t], b[t]) for t in a)
    p, pc = step_losses(doc), step_losses(cdoc)
    gp = max(abs(x / y - 1.0) for x, y in zip(p, pc))
    print("transient, mover at rest: %d steps, B against the conforming mesh %.1e of the peak, losses %.1e "
          "(first %.6e W, last %.6e W)" % (len(p), g, gp, p[0], p[-1]))
    if len(p) != steps - 1 or g > 1e-8 or gp > 1e-8:  # (the first time is the start)
        qvlib.fail("the mover at rest does not give the conforming mesh's transient steps")


def plate_drag(rundir, layers):
    """The x force of J x B on the plate at the last step."""
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    J = brake.current_rows(rundir)
    cell = brake.PERIOD / layers * brake.WIDTH * (brake.PLATE[1] - brake.PLATE[0]) / 4
    return sum(J[n][1] * r[7] - J[n][2] * r[6] for n, r in B.items() if r[1] == 2 and n in J) * cell


def relative_motion(exe, work, v=10.0, u=5.0, plate_moves=False):
    """u: the magnets' speed; plate_moves: the plate's mesh slides at -u
    instead (its regular mesh's VELOCITY v is taken against its mesh, so
    that the plate passes the magnets at v - u again). The first-order
    errors of the upwind terms and of the steps shrink about 4-fold on the
    grid of half the layer and half the step (the mover slides by one grid
    step per time step on both)."""
    gaps, balances, lags = {}, {}, {}
    for layers, dt, steps in ((40, 1.0e-3, 30), (80, 5.0e-4, 60)):
        name = "plate_" if plate_moves else ""
        rundir, doc = run(exe, work, name + "sliding_%d" % layers, layers,
                          control_input(v, layers, speed=-u if plate_moves else u, steps=steps, dt=dt, transient=True),
                          plate_moves=plate_moves)
        losses = step_losses(doc)
        if abs(losses[-1] / losses[-2] - 1.0) > 1e-6:
            qvlib.fail("the sliding run has not settled: %s" % losses[-3:])
        drag = plate_drag(rundir, layers)
        staticdir, sdoc = run(exe, work, name + "static_relative_%d" % layers, layers,
                              control_input(v - u, layers, sliding=False), sliding=False)
        static, static_drag = step_losses(sdoc)[0], plate_drag(staticdir, layers)
        balances[layers] = -drag * (v - u) / losses[-1] - 1.0
        gaps[layers] = losses[-1] / static - 1.0
        lags[layers] = -static_drag * (v - u) / static - 1.0
        print(("plate's mesh at %g m/s, " % -u if plate_moves else "magnets at %g m/s, " % u) +
              "%d layers, steps of %g s, plate at %g m/s against its mesh: settled loss %.6e W, drag %.6e N, "
              "-drag (v - u) / loss - 1 = %+.3f %%; static run at %g m/s: loss %.6e W (the sliding run %+.3f %% off), "
              "-drag (v - u) / loss - 1 = %+.3f %%" % (layers, dt, v, losses[-1], drag, 100 * balances[layers], v - u,
                                                       static, 100 * gaps[layers],
                                                       100 * (-static_drag * (v - u) / static - 1.0)))
    print("ratios coarse / fine: energy balance %.3f, gap to the static run %.3f"
          % (balances[40] / balances[80], gaps[40] / gaps[80]))
    if not (abs(balances[80]) < 0.015 and abs(balances[80]) < abs(balances[40]) / 2.5):
        qvlib.fail("the work of the drag does not meet the loss of the sliding run")
    if not all(abs(gaps[n]) < abs(lags[n]) for n in gaps):
        qvlib.fail("the sliding run does not approach the static run at the relative speed")


RING, RING_SIGMA = 4, 1.0e6  # the stator's conducting ring (r 0.65 .. 0.8 m), a regular mesh


def ring_material(shift_deg=0.0):
    """The sector of sliding_surface turning its magnet block (Br along z) in
    the rotor; the stator's outer ring conducts and turns at w on its
    regular mesh of one layer per cell."""
    rotor = turning.turning_material(shift_deg)

    def material(r, t, z):
        if r > 0.65:
            return RING
        return rotor(r, t, z) if r < 0.5 else turning.AIR
    return material


def ring_text(w, sliding, steps=1, transient=False, dt=1.0, speed=0.0, cells=None):
    """The steady-current sector: the ring at w degrees per second; sliding:
    the rotor turned by speed * t degrees at the times 0 .. steps - 1."""
    text = qvlib.control_input(materials=[(turning.MAGNET, 0, 0, 1.0), (turning.AIR, 0, 0, 1.0), (RING, 0, 0, 1.0)],
                               source=turning.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-11, energy=0)
    text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % RING, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (RING, RING_SIGMA))
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 1 3 0 0 0 0 1 0 0 0 0")
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    if sliding:
        text = turning.rotation_input(text, cells or turning.T_CELLS, speed, steps)
        text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, -dt if not transient else 0.0, dt))
        angle = "*   ANGLE(deg) *\n%r\n" % turning.SECTOR
    else:
        text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
        angle = "*   ANGLE(deg) *\n%r\n" % turning.SECTOR
        text = qvlib.swap(text, "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                          "SLIDE_OPTION *\n0 0 0 0 0 0 0 0\n",
                          "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                          "SLIDE_OPTION *\n2 0 0 0 0 0 1 0\n" + angle)
        text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    text = qvlib.swap(text, angle, angle + "* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n"
                      "%r %d 1\n* MAT_ID_NOS *\n%d\n" % (w, cells or turning.T_CELLS, RING))
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d %d 0 0 1" % (0 if transient else 1, 1 if transient else 0,
                                                                           2 if sliding else 0))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)


def turning_rotor(exe, work, w=3600.0):
    """The rotor turned by k grid steps (one cell) against the conforming
    sector with the rotor materials turned by k cells, the ring turning at w
    on its regular mesh: the field and the loss of each step."""
    step = turning.SECTOR / turning.T_CELLS
    ks = (0, 1, 3, 10)
    rundir = os.path.join(work, "turning_sliding")
    os.makedirs(rundir, exist_ok=True)
    mesh.rotor_stator(rundir, turning.RS_ROTOR, turning.RS_STATOR, turning.TS, turning.ZS, ring_material(), FACE_MAT)
    doc = qvlib.run(exe, rundir, ring_text(w, True, ks[-1] + 1, speed=step))
    sliding, losses = qvlib.magnetic_step_rows(rundir), step_losses(doc)
    for k in ks:
        confdir = os.path.join(work, "turning_conforming_%d" % k)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_polar(confdir, turning.RS_ROTOR + turning.RS_STATOR[1:], turning.TS, turning.ZS,
                         ring_material(k * step))
        cdoc = qvlib.run(exe, confdir, ring_text(w, False))
        conforming = turning.rotated_canonical({r[0]: r[2:8] for r in qvlib.magnetic_csv(confdir)}, 0)
        turning.compare(turning.rotated_canonical(sliding[float(k)], 0), conforming,
                        "ring at %g deg/s, rotor turned by %d grid steps against the conforming sector" % (w, k))
        p, pc = losses[k], step_losses(cdoc)[0]
        print("  loss %.9e W (conforming sector %.9e W)" % (p, pc))
        if not pc > 0.0 or abs(p / pc - 1.0) > 1e-7:
            qvlib.fail("the turned rotor does not give the conforming sector's loss")


def turning_follow(exe, work, w=3600.0):
    """The rotor turning at the ring's speed w (transient steps of one cell,
    backward Euler): nothing moves against the ring, which carries current
    only by the first-order errors of its upwind terms and of the steps:
    the settled loss falls toward 0 on finer sectors (the error's square: 4
    times per halving in the limit), against the static loss at w."""
    results = []
    for cells in (32, 64, 128):
        step = turning.SECTOR / cells
        ts = [step * j for j in range(cells + 1)]
        rundir = os.path.join(work, "turning_follow_%d" % cells)
        os.makedirs(rundir, exist_ok=True)
        mesh.rotor_stator(rundir, turning.RS_ROTOR, turning.RS_STATOR, ts, turning.ZS, ring_material(), FACE_MAT)
        text = qvlib.with_card(ring_text(w, True, int(round(0.15 * w / step)), transient=True, dt=step / w, speed=w,
                                         cells=cells), "* ICCG_CONV", "1e-11 1.0 100 1000 0 1 0 0 0")
        # Only the steps' losses are read: no current or field file of every step.
        text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 1 0 0 0 0")
        losses = step_losses(qvlib.run(exe, rundir, text))
        if abs(losses[-1] / losses[-2] - 1.0) > 1e-6:
            qvlib.fail("the following rotor's run has not settled: %s" % losses[-3:])
        confdir = os.path.join(work, "turning_static_%d" % cells)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_polar(confdir, turning.RS_ROTOR + turning.RS_STATOR[1:], ts, turning.ZS, ring_material())
        static = step_losses(qvlib.run(exe, confdir, ring_text(w, False, cells=cells)))[0]
        results.append(losses[-1] / static)
        print("rotor following the ring at %g deg/s, %d cells per sector: settled loss %.6e W, %.3f %% of the static "
              "loss of the ring at %g deg/s past the rotor at rest (%.6e W)"
              % (w, cells, losses[-1], 100 * results[-1], w, static))
    ratios = [a / b for a, b in zip(results, results[1:])]
    print("ratios of the shares on halving the cell: %s" % " ".join("%.2f" % r for r in ratios))
    if not (results[-1] < 0.03 and ratios[0] > 2.0 and ratios[1] > ratios[0]):
        qvlib.fail("the rotor following the ring does not take its current away")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    turning_rotor(exe, work)
    turning_follow(exe, work)
    static_shifts(exe, work)
    static_shifts(exe, work, plate_moves=True)
    static_shifts(exe, work, nonlinear=True)
    static_shifts(exe, work, nonlinear=True, plate_moves=True)
    transient_at_rest(exe, work)
    relative_motion(exe, work)
    relative_motion(exe, work, plate_moves=True)
    print("steady-current sliding surface: passed")


if __name__ == "__main__":
    qvlib.main(body)
