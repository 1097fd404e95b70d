"""Moving coils in the steady-current analysis, on the eddy-current brake of
steady_current_eddy_brake: the magnet row is replaced by a row of straight
bars across the slice, half a period apart, carrying alternate currents
(with their images along the periodic direction, so that the coil field
repeats like the model), above the plate, which moves at speed v along x on
its regular mesh. The coil is moved along x by a prescribed motion
(MOTION 1), or the whole mesh the other way by the global motion.

(a) Static runs (quasi-steady, 3 steps, the coil 2 layers on per step): each
    step's loss and element field equal those of the run with the coil
    placed there (1e-8), and the field is the field of the coil's first
    place carried 2k layers on (the model is periodic and the mesh regular
    along x); moving the mesh the other way gives the same steps.
(b) Transient runs: at v = 0 every step's loss equals that of the plain
    transient run of the same moving coil (no regular mesh, no steady-current
    terms); moving the mesh instead of the coil at v = 1 m/s gives the same
    steps.
(c) Relative motion: only the speed of the plate against the coil counts.
    With the coil following the plate (u = v) the settled loss is the
    discretisation error of the upwind terms against the coil's motion over
    the steps, and falls 4-fold with half the layer and half the step (the
    loss is quadratic in a first-order error); with u = v / 2 the settled
    loss approaches that of the static steady-current run at v - u, again
    4-fold closer on the finer grid.
(d) A coil swinging along x over the moving plate, two periods of 16
    transient steps: with CYCLE 16 every step's loss equals the run's
    without CYCLE (1e-6).
(Mechanical systems in steady-current runs: steady_current_mechanical.)
(a) runs again with the plate of a saturating law (Newton steps).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
import qvlib  # noqa: E402
import case as brake  # noqa: E402

CURRENT, BAR_Z, HALF, IMAGES = 2.0e4, 0.03, 0.005, 10
# A soft saturating law, B = 0.3 T H / (H + 200 A/m) + mu0 H, at 16 points.
BH = [(h, 0.3 * h / (h + 200.0) + qvlib.MU0 * h) for h in [0.0] + [10.0 * 2.0 ** k for k in range(15)]]


def bars(x0):
    """The two GCE bars of the hairpin at x0 and x0 + half a period, with
    their images IMAGES periods either way (the model is periodic)."""
    text = ""
    # (the last six bars on each side taper off by binomial weights: the
    # truncated row's field then repeats across the period to 1e-8)
    def weight(k):
        n = 2 * IMAGES - abs(k)
        return 1.0 if n >= 6 else sum(math.comb(6, j) for j in range(n + 1)) / 64.0
    row = [(x0 + k * brake.PERIOD / 2, (-1) ** k * CURRENT * weight(k)) for k in range(-2 * IMAGES, 2 * IMAGES + 1)]
    for x, i in row:
        text += ("GCE %r\n%r -1.0 %r %r 1.0 %r\n%r 0 0 0 0 %r\n" % (i, x, BAR_Z, x, BAR_Z, 2 * HALF, 2 * HALF))
    return text


def control_input(velocity, layers, x0, speed=0.0, steps=1, dt=1.0e-3, transient=False, regular=True, mesh_moves=False,
                  nonlinear=False, swing=None, cycle=0):
    """swing: (amplitude, period) of a coil swinging along x in place of the
    steady speed; cycle: CYCLE."""
    text = brake.control_input(velocity, layers)
    start = text.index("* MAGNET *")
    end = text.index("*END of SOURCE *")
    moving = speed != 0.0 or swing is not None
    coil = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL 1 1 %d %d 0 0 0\n" % (4 * IMAGES + 1, 1 if moving and not mesh_moves else 0) + bars(x0) + "*END of COIL *\nEND\n")
    text = text[:start] + coil + text[end:]
    for m in (1, 3, 4):  # the air carries the coil's field (region 1)
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % m, "\n%d 1 0 0 1 0 0 0 0 0\n" % m)
    kind = "%d 0 0 %d %d %d 0 %d" % (0 if transient else 1, 1 if transient else 0, 1 if moving else 0,
                                     1 if nonlinear else 0, 1 if regular else 0)
    text = qvlib.with_card(text, "* STATIC * STEP", kind)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 %d 0 0 0 0 0" % (steps, dt, cycle))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    if nonlinear:  # the plate of the soft saturating law of steady_current_nonlinear_yoke
        text = qvlib.swap(text, "\n2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n2 0 1 %r 1 0 0 0 0 0\n" % brake.SIGMA)
        text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-06 1.0 30 0 0 0 0 0")
        text = qvlib.swap(text, "NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n", "NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
                          "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" % (
                              len(BH), "".join("%.6g %.6g\n" % p for p in BH)))
    if moving:
        times = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n"
                 "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
                 "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                 "* TIME_ID * OPTION *\n2 0\n"
                 "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%s\n"
                 "*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n"
                 "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                 "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 2 0 0 0 0\n"
                 "* GLOBAL_MOTION_ID *\n%d\n"
                 % ("0 %r 0 0 0 0 0" % (-speed if mesh_moves else speed) if swing is None else "0 0 0 %r 0 0 0" % swing[0],
                    0 if swing is None else swing[1], 1 if mesh_moves else 0))
        old = ("* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
               "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
               "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
        text = qvlib.swap(text, old, times)
    return text


def run(exe, work, name, *args, **kwargs):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), args[1])
    text = control_input(*args, **kwargs)
    if not kwargs.get("regular", True):  # the plain transient run reads no regular-mesh section
        start = text.index("* NO_REGULAR_MESH *")
        end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
        text = text[:start] + text[end:]
    doc = qvlib.run(exe, rundir, text)
    return doc["HEAT"]["JOULE"]["TOTAL"], qvlib.magnetic_step_rows(rundir)


def same(a, b, tol, what):
    scale = max(abs(x) for x in a)
    gap = max(abs(x - y) for x, y in zip(a, b))
    if len(a) != len(b) or gap > tol * scale:
        qvlib.fail("%s: %s against %s" % (what, a, b))
    return gap / scale


def field_gap(steps_a, steps_b, shift=None):
    """Largest gap of B between two steps' element rows (shift: maps an
    element of a to the element of b it is compared with), over the peak."""
    peak = max(abs(v) for r in steps_a.values() for v in r[3:6])
    gap = 0.0
    for n, r in steps_a.items():
        m = shift(n) if shift else n
        gap = max(gap, max(abs(x - y) for x, y in zip(r[3:6], steps_b[m][3:6])))
    return gap / peak


def static_steps(exe, work, layers, v=1.0, nonlinear=False):
    speed, dt, steps, x0 = 10.0, 1.0e-3, 3, 0.05
    name = "nonlinear_" if nonlinear else ""
    loss, fields = run(exe, work, name + "static_moving", v, layers, x0, speed=speed, steps=steps, dt=dt,
                       nonlinear=nonlinear)
    mesh_loss, mesh_fields = run(exe, work, name + "static_mesh_moving", v, layers, x0, speed=speed, steps=steps,
                                 dt=dt, mesh_moves=True, nonlinear=nonlinear)
    same(loss, mesh_loss, 1e-9, "the mesh moved instead of the coil gives other losses")
    # static steps add no rate of the moving mesh to its regular mesh: said
    warned = "static steps have no rates, so the regular meshes carry the current of their VELOCITY alone"
    if warned not in open(os.path.join(work, name + "static_mesh_moving", "check")).read().replace("\n", " "):
        qvlib.fail("the static steps of the moving mesh do not warn that its motion adds no current")
    if warned in open(os.path.join(work, name + "static_moving", "check")).read().replace("\n", " "):
        qvlib.fail("the static steps of the moving coil warn of a moving mesh")
    first = list(run(exe, work, name + "static_placed0", v, layers, x0, nonlinear=nonlinear)[1].values())[0]
    pitch = brake.PERIOD / layers
    times = sorted(fields)
    for k, t in enumerate(times, 1):
        placed_loss, placed = run(exe, work, name + "static_placed%d" % k, v, layers, x0 + speed * dt * k,
                                  nonlinear=nonlinear)
        placed = list(placed.values())[0]
        same([loss[k - 1]], placed_loss, 1e-8, "step %d of the moving coil against the coil placed there" % k)
        g1 = field_gap(fields[t], placed)
        g2 = field_gap(mesh_fields[sorted(mesh_fields)[k - 1]], fields[t])
        # the element whose centre lies 2k layers upstream, on the same row
        where = {(round(r[0] / pitch, 3) % layers, round(r[1], 9), round(r[2], 9)): n for n, r in first.items()}
        layers_on = round(speed * dt * k / pitch)

        def upstream(n, r=fields[t]):
            x = (round(r[n][0] / pitch, 3) - layers_on) % layers
            return where[(x, round(r[n][1], 9), round(r[n][2], 9))]
        g3 = field_gap(fields[t], first, upstream)
        print(name + "static step %d: loss %.9e W (coil placed there %.9e W); B against the placed coil %.1e, against the mesh "
              "moved instead %.1e, against the first place carried %d layers on %.1e of the peak"
              % (k, loss[k - 1], placed_loss[0], g1, g2, layers_on, g3))
        if g1 > 1e-8 or g2 > 1e-9 or g3 > 5e-8:
            qvlib.fail("the field of a moving coil's step is not that of the coil placed there")


def transient_steps(exe, work, layers):
    steps, dt = 10, 1.0e-3
    loss, _ = run(exe, work, "transient_rest", 0.0, layers, 0.05, speed=0.5, steps=steps, dt=dt, transient=True)
    plain, _ = run(exe, work, "transient_plain", 0.0, layers, 0.05, speed=0.5, steps=steps, dt=dt, transient=True,
                   regular=False)
    g = same(loss, plain, 1e-7, "a plate at rest under a moving coil against the plain transient run")
    print("transient, plate at rest, coil at 0.5 m/s: %d steps' losses equal the plain transient run's to %.1e "
          "(first %.4e W, last %.4e W)" % (steps, g, loss[0], loss[-1]))
    coil, _ = run(exe, work, "transient_coil", 1.0, layers, 0.05, speed=0.5, steps=steps, dt=dt, transient=True)
    mesh, _ = run(exe, work, "transient_mesh", 1.0, layers, 0.05, speed=0.5, steps=steps, dt=dt, transient=True,
                  mesh_moves=True)
    g = same(coil, mesh, 1e-9, "the mesh moved instead of the coil gives other losses")
    print("transient, plate at 1 m/s: moving the mesh instead of the coil gives every step's loss to %.1e" % g)


def relative_motion(exe, work):
    gaps = {}
    for layers, dt, steps in ((40, 1.0e-3, 30), (80, 5.0e-4, 60)):
        rest = run(exe, work, "static_v1_%d" % layers, 1.0, layers, 0.05)[0][0]
        half = run(exe, work, "static_v0.5_%d" % layers, 0.5, layers, 0.05)[0][0]
        follow = run(exe, work, "follow_%d" % layers, 1.0, layers, 0.05, speed=1.0, steps=steps, dt=dt,
                     transient=True)[0]
        behind = run(exe, work, "behind_%d" % layers, 1.0, layers, 0.05, speed=0.5, steps=steps, dt=dt,
                     transient=True)[0]
        for name, series in (("follow", follow), ("behind", behind)):
            if abs(series[-1] / series[-2] - 1.0) > 1e-6:
                qvlib.fail("the %s run has not settled: %s" % (name, series[-3:]))
        gaps[layers] = (follow[-1] / rest, behind[-1] / half - 1.0)
        print("%d layers, steps of %g s: coil following the plate: settled loss %.4e W, %.3f %% of the coil at rest "
              "(%.4e W); coil at half the plate's speed: %.6e W, %+.3f %% off the static run at 0.5 m/s (%.6e W)"
              % (layers, dt, follow[-1], 100 * gaps[layers][0], rest, behind[-1], 100 * gaps[layers][1], half))
    (f1, b1), (f2, b2) = gaps[40], gaps[80]
    print("ratios coarse / fine: following %.3f, half speed %.3f" % (f1 / f2, b1 / b2))
    if not (f1 < 0.015 and 3.5 < f1 / f2 < 4.5 and abs(b1) < 0.02 and abs(b2) < 0.005 and 3.5 < b1 / b2 < 4.5):
        qvlib.fail("the runs do not depend on the relative speed alone to their discretisation error")


def cyclic(exe, work, layers):
    """A coil swinging along x by 0.02 sin(2 pi t / 16 ms) over the plate
    moving at 1 m/s, two periods of 16 transient steps: with CYCLE 16 the
    loads of the first period are stored and replayed in the second; every
    step's loss equals the run's without CYCLE."""
    kw = dict(swing=(0.02, 0.016), steps=32, dt=1.0e-3, transient=True)
    plain = run(exe, work, "swing", 1.0, layers, 0.05, **kw)[0]
    stored = run(exe, work, "swing_cycle", 1.0, layers, 0.05, cycle=16, **kw)[0]
    g = same(plain, stored, 1e-6, "CYCLE changes the steps of the swinging coil")
    print("swinging coil, CYCLE 16: every step's loss equals the run's without CYCLE to %.1e (largest %.4e W)"
          % (g, max(plain)))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    cyclic(exe, work, 40)
    static_steps(exe, work, 40)
    static_steps(exe, work, 40, 1.0e-3, True)
    transient_steps(exe, work, 40)
    relative_motion(exe, work)
    print("steady-current moving coil: passed")


if __name__ == "__main__":
    qvlib.main(body)
