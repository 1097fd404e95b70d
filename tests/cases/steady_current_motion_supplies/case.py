"""Voltage-fed coils beside sliding movers and deformed meshes in the
steady-current analysis, on the brake of steady_current_moving_coil_circuit:
a row of bars above the plate (a regular mesh moving at v along x) is one
COIL series on a voltage supply V through R (a CIRCUIT, or a NETWORK of a
voltage source, a resistor and the series' FEM branch). Below the plate the
air is of total potential, and a conducting strip (material 7) runs across
the slice under it:

- sliding: the air under z = -0.02 m with the strip is a mover sliding
  along x on that face at u (one grid step per time step);
- deformed: the strip is a rigid body lifted along z toward the plate; the
  air below and above it (material 6) stretches and shrinks between the
  fixed planes z = -0.06 and z = -0.02.

(a) Static steps: the current is V / R, the flux linkage the same at every
    position (the strip carries no current in static steps).
(b) With the plate and the strip nearly insulating the series is an
    inductance L (its static flux linkage over V / R) on V through R: the
    current of backward steps is V / R (1 - (1 + dt R / L)^-n), the mover
    sliding, or the strip lifted and held (deformed mesh), from the CIRCUIT
    and from the NETWORK alike.
(c) A voltage pulse (ramped on, held, ramped off), Crank-Nicolson steps,
    the plate at v and the strip moving (sliding at u, or lifted at w): the
    energy the series gives the field (its mid-step current times the change
    of its flux linkage) equals the Joule heat of plate and strip plus the
    work of the magnetic forces on both (each force times its speed) plus
    what the coil keeps at the end, within 1 %; the strip's share of heat
    and work is large enough to tell.
(d) The same pulse fed by the NETWORK gives the CIRCUIT's current at every
    step (1e-8 of its peak).
(e) Deformed, the strip held at D: every step's current is that of the
    plain mesh whose nodes stand where the motion puts them (1e-8); with the
    coil on the strip's motion (MOTION 4) held at D, that of the coil placed
    there over those nodes; with the coil lifted with the strip during the
    pulse, the NETWORK gives the CIRCUIT's current.
(f) Sliding, the plate at v: the supply given INITIAL_CURRENT 2 V / R
    without a stored field starts in the static field of that current with
    the mover where it stands, and every step (the mover half a grid step
    per step) gives the current and flux linkage of the two-run path (the
    static run on a current supply of 2 V / R, then the same transient run
    restarted from its solutions) to 1e-10 of the largest; the NETWORK
    given that current by SETI gives the CIRCUIT's.
"""
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib  # noqa: E402
import mesh  # noqa: E402

circuit = qvlib.sibling_case("steady_current_moving_coil_circuit", "moving_coil_circuit")
coil, brake = circuit.coil, circuit.brake

LAYERS, X0 = 40, 0.05
AIR_MOVING, STRIP, AIR_FIXED, FACE_MAT = 6, 7, 8, 9
STRIP_Z = (-0.04, -0.03)
CUT = -0.02  # the sliding plane, and the upper fixed plane of the deformed air
D = 0.008  # the deformed mesh's POSITION1: the strip lifted by D
STRIP_SIGMA = 2.0e6
PITCH = brake.PERIOD / LAYERS


def z_lines():
    return qvlib.grid_lines([((-0.06, STRIP_Z[0]), 2), (STRIP_Z, 2), ((STRIP_Z[1], CUT), 2), ((CUT, 0.0), 2),
                             (brake.PLATE, 4), ((brake.PLATE[1], coil.brake.MAGNETS[0]), 2), (brake.MAGNETS, 4),
                             ((brake.MAGNETS[1], 0.1), 4)])


def lifted(z, d):
    """Where the deformed mesh puts a node of height z at position d."""
    lo, a, b, hi = -0.06, STRIP_Z[0], STRIP_Z[1], CUT
    if z <= lo or z >= hi:
        return z
    if z <= a:
        return lo + (z - lo) * (a - lo + d) / (a - lo)
    if z <= b:
        return z + d
    return hi - (hi - z) * (hi - b - d) / (hi - b)


def material(c, d=0.0):
    """The material at the centre c of a cell, the strip lifted by d."""
    z = c[2]
    if z > 0.0:
        return brake.material(c)
    if z > CUT:
        return AIR_FIXED
    return STRIP if STRIP_Z[0] + d < z < STRIP_Z[1] + d else AIR_MOVING


def write_mesh(rundir, kind, d=0.0):
    """kind: "sliding" (stator above the cut, mover below), "deformed" (one
    mesh and the node file of the lifted strip) or "conforming" (one mesh,
    its nodes where the deformed mesh puts them at position d)."""
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), LAYERS)])
    ys = [0.0, brake.WIDTH]
    zs = z_lines()
    if kind == "sliding":
        low = [z for z in zs if z <= CUT + 1e-12]
        high = [z for z in zs if z >= CUT - 1e-12]
        mesh.cut_box(rundir, xs, ys, low, high, material, FACE_MAT, lower_moves=True)
        return
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "brake with a strip under the plate", xs, ys,
                         [lifted(z, d) for z in zs], lambda c: material(c, d))
    if kind != "deformed":
        return
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for k, z in enumerate(zs):
            if z > CUT + 1e-12:
                continue
            for j, y in enumerate(ys):
                for i, x in enumerate(xs):
                    f.write("%8d %15.8e %15.8e %15.8e\n" % (1 + i + len(xs) * (j + len(ys) * k), x, y, lifted(z, D)))
        f.write("      -1\n")


def control_input(v, kind, feed="circuit", speed=0.0, held=False, sigma=None, coil_moves=False, **kw):
    """kind as for write_mesh; speed: the mover's speed along x (sliding) or
    the strip's along z (deformed); held: the strip at D from the start;
    sigma: the strip's conductivity (default STRIP_SIGMA); coil_moves: the
    coil moves with the strip (deformed, MOTION 4). The rest as
    circuit_input of steady_current_moving_coil_circuit."""
    text = circuit.circuit_input(v, LAYERS, X0, feed=feed, **kw)
    if coil_moves:
        head = "COIL 1 0 %d 0 0 0 0\n" % (4 * coil.IMAGES + 3)
        text = qvlib.swap(text, head, head.replace(" 0 0 0 0\n", " 1 0 0 0\n"))
    count = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n"
    text = qvlib.swap(text, count, count.replace("4 0 0", "7 0 0"))
    text = qvlib.swap(text, "\n4 1 0 0 1 0 0 0 0 0\n", "\n4 1 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      "%d 0 0 %r 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      % (AIR_MOVING, STRIP, STRIP_SIGMA if sigma is None else sigma, AIR_FIXED))
    if kind == "conforming":
        return text
    transient = kw.get("transient", False)
    steps = kw.get("steps", 1)
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d %d %d 0 1" % (
        0 if transient else 1, 1 if transient else 0, 2 if kind == "sliding" else 4 if coil_moves else 3,
        1 if kw.get("nonlinear") else 0))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    n = int(re.search(r"\* NO_DATA \*\n(\d+) 0\n", text).group(1))
    law = "%r 0" % D if held else "0 %r" % speed
    text = qvlib.swap(text, "* NO_DATA *\n%d 0\n" % n, "* NO_DATA *\n%d 0\n* TIME_ID * OPTION *\n3 0\n"
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%s 0 0 0 0 0\n"
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (n + 1, law))
    if kind == "sliding":
        text = qvlib.swap(text, "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * "
                          "N_CYCLIC * SLIDE_OPTION *\n1 0 0 0 0 0 0 0\n",
                          "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                          "SLIDE_OPTION *\n1 0 %d %d 0 0 1 0\n" % (LAYERS, FACE_MAT))
        motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                  "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 3 0 0 0 0\n"
                  "* ROTOR_MOTION_ID *\n1\n")
    else:
        motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                  "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 3 0 0\n"
                  "%s* DEFORM_MOTION_ID *\n1\n"
                  "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
                  "0.0 %r 1 1 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n"
                  % ("* GLOBAL_MOTION_ID *\n0\n" if coil_moves else "", D, STRIP, AIR_MOVING))
    return qvlib.swap(text, "* NO_CURVES *", motion + "* NO_CURVES *")


def run(exe, work, name, kind, *args, d=0.0, **kwargs):
    rundir = os.path.join(work, name)
    write_mesh(rundir, kind, d)
    return qvlib.run(exe, rundir, control_input(*args, **kwargs)), rundir


def supply_current(doc, feed):
    return doc["SOURCES"]["AMPLITUDE"]["1"] if feed == "circuit" else doc["NETWORK"]["CURRENT"]["3"]


def rise(exe, work, kind):
    """(a), (b) on the sliding mover or the deformed mesh, plate and strip
    nearly insulating."""
    sigma, brake.SIGMA = brake.SIGMA, 1.0
    move = dict(speed=PITCH) if kind == "sliding" else dict(held=True)
    doc, d = run(exe, work, kind + "_static", kind, 1.0, kind, sigma=1.0, steps=3, dt=1.0, **move)
    rows = circuit.series_rows(d)
    if len(rows) != 3 or any(abs(r[0] - circuit.V / circuit.R) > 1e-9 * circuit.V / circuit.R for r in rows) or \
            max(r[2] for r in rows) - min(r[2] for r in rows) > 1e-8 * rows[0][2]:
        qvlib.fail("%s: the static steps do not carry V / R with one flux linkage at every position: %s" % (kind, rows))
    L = rows[0][2] / rows[0][0]
    print("%s, static steps: current V / R = %g A, flux linkage %.8e Wb at every position: L %.6e H"
          % (kind, circuit.V / circuit.R, rows[0][2], L))
    steps, dt = 12, 2.0e-5
    a = 1.0 / (1.0 + dt * circuit.R / L)
    exact = [circuit.V / circuit.R * (1.0 - a ** n) for n in range(1, steps + 1)]
    move = dict(speed=PITCH / dt) if kind == "sliding" else dict(held=True)
    for feed in ("circuit", "network"):
        name = "%s_rise_%s" % (kind, feed)
        doc, _ = run(exe, work, name, kind, 1.0, kind, feed=feed, sigma=1.0, steps=steps, dt=dt, transient=True,
                     **move)
        g = circuit.same_rows(exact, supply_current(doc, feed), 1e-6, name + ": the rise is not that of L / R")
        print("%s, %s: the current rises as V / R (1 - (1 + dt R / L)^-n) to %.1e (tau %.3e s, step %d %.6f A)"
              % (kind, feed, g, L / circuit.R, steps, supply_current(doc, feed)[-1]))
    brake.SIGMA = sigma


def pulse(exe, work, kind):
    """(c), (d): the plate at v, the strip sliding at u or lifted at w; (e)
    the deformed mesh with the strip held at D against the mesh whose nodes
    stand there."""
    v, steps, dt = 80.0, 200, 1.0e-5
    times = (3.0e-4, 6.0e-4, 9.0e-4)
    speed = 0.5 * PITCH / dt if kind == "sliding" else D / (steps * dt)
    kw = dict(steps=steps, dt=dt, transient=True, pulse=times, force=True, theta=0.5)
    currents = {}
    for feed in ("circuit", "network"):
        doc, _ = run(exe, work, "%s_pulse_%s" % (kind, feed), kind, v, kind, feed=feed, speed=speed, **kw)
        currents[feed] = supply_current(doc, feed)
        if feed != "circuit":
            continue
        into, heat, work_plate, left = circuit.balance(doc, dt, v)
        force = doc["FORCE_J_B"]["FORCE"][str(STRIP)]
        axis = 0 if kind == "sliding" else 2
        work_strip = sum(f[axis] * speed for f in force) * dt
        gap = (heat + work_plate + work_strip + left) / into - 1.0
        print("%s, pulse, plate at %g m/s, strip at %g m/s: energy given to the field %.6e J; heat %.6e J, work on "
              "the plate %.6e J, work on the strip %.6e J (%.2f %% of the energy given), left in the coil %.1e J: "
              "balance %+.3f %%" % (kind, v, speed, into, heat, work_plate, work_strip, 100 * work_strip / into, left,
                                    100 * gap))
        if not abs(gap) < 0.01:
            qvlib.fail("%s: the energy balance of the pulse does not hold" % kind)
        if kind == "sliding" and not abs(work_strip) > 0.1 * into:
            qvlib.fail("%s: the strip's work is too small to tell" % kind)
    g = circuit.same_rows(currents["circuit"], currents["network"], 1e-8,
                          kind + ": the NETWORK's current against the CIRCUIT's")
    print("%s, pulse: the NETWORK gives the CIRCUIT's current at every step to %.1e of the peak" % (kind, g))
    if kind != "deformed":
        return
    held, _ = run(exe, work, "deformed_pulse_held", kind, v, kind, held=True, **kw)
    moved, _ = run(exe, work, "deformed_pulse_moved_nodes", "conforming", v, "conforming", d=D, **kw)
    at_rest, _ = run(exe, work, "deformed_pulse_at_rest", "conforming", v, "conforming", **kw)
    a, b, c = (supply_current(x, "circuit") for x in (held, moved, at_rest))
    g = circuit.same_rows(a, b, 1e-8, "the strip held at D against the mesh whose nodes stand there")
    off = max(abs(x - y) for x, y in zip(b, c)) / max(abs(x) for x in b)
    print("deformed, pulse, strip held at D: the current of every step is that of the mesh whose nodes stand there "
          "to %.1e of the peak (the strip at rest differs by %.1e)" % (g, off))
    if not off > 1e3 * max(g, 1e-12):
        qvlib.fail("the lifted strip does not change the current enough to tell")
    # MOTION 4: the coil lifted with the strip against the coil placed there
    held, _ = run(exe, work, "deformed_pulse_held_coil", kind, v, kind, held=True, coil_moves=True, **kw)
    bar_z, coil.BAR_Z = coil.BAR_Z, coil.BAR_Z + D
    try:
        placed, _ = run(exe, work, "deformed_pulse_placed_coil", "conforming", v, "conforming", d=D, **kw)
    finally:
        coil.BAR_Z = bar_z
    a, b = (supply_current(x, "circuit") for x in (held, placed))
    g = circuit.same_rows(a, b, 1e-8, "the coil and strip held at D against the coil placed there")
    off = max(abs(x - y) for x, y in zip(b, supply_current(moved, "circuit"))) / max(abs(x) for x in b)
    print("deformed (MOTION 4), pulse, coil and strip held at D: the current of every step is that of the coil placed "
          "there over the moved nodes to %.1e of the peak (the coil left in place differs by %.1e)" % (g, off))
    if not off > 1e3 * max(g, 1e-12):
        qvlib.fail("the lifted coil does not change the current enough to tell")
    # ... and lifted with the strip at w during the pulse: NETWORK = CIRCUIT
    both = [supply_current(run(exe, work, "deformed_pulse_coil_lifted_" + feed, kind, v, kind, feed=feed, speed=speed,
                                   coil_moves=True, **kw)[0], feed) for feed in ("circuit", "network")]
    g = circuit.same_rows(both[0], both[1], 1e-8, "the lifted coil: the NETWORK's current against the CIRCUIT's")
    off = max(abs(x - y) for x, y in zip(both[0], currents["circuit"])) / max(abs(x) for x in both[0])
    print("deformed (MOTION 4), pulse, coil lifted with the strip: the NETWORK gives the CIRCUIT's current to %.1e of "
          "the peak (the coil left in place differs by %.1e)" % (g, off))
    if not off > 1e3 * max(g, 1e-12):
        qvlib.fail("the lifting coil does not change the current enough to tell")


def given_start(exe, work, v=80.0, steps=4, dt=2.0e-5):
    """(f): the sliding mover, the plate at v."""
    I0 = 2.0 * circuit.V / circuit.R
    speed = 0.5 * PITCH / dt
    starts = {"circuit": ("\n1 1 9 0.0\nEND\n", "\n1 1 9 %r\nEND\n" % I0),
              "network": ("FEM 3 3 1 1\nEND\n", "FEM 3 3 1 1\nSETI 1 %r\nEND\n" % I0)}

    def given(feed):
        zero, start = starts[feed]
        text = control_input(v, "sliding", feed=feed, speed=speed, steps=steps, dt=dt, transient=True)
        return qvlib.swap(text, zero, start)

    def series(rundir):
        with open(os.path.join(rundir, "output.json")) as f:
            doc = json.load(f)
        if "NETWORK" in doc:
            return doc["NETWORK"]["CURRENT"]["3"], doc["NETWORK"]["FLUX"]["3"]
        return doc["SOURCES"]["AMPLITUDE"]["1"], doc["SOURCES"]["FLUX"]["1"]

    static = control_input(v, "sliding", steps=1, dt=dt)
    static = qvlib.swap(static, "\n1 1 9 0.0\nEND\n", "\n1 0 9 0.0\nEND\n")  # a current supply of I0
    static = qvlib.swap(static, "*   C6    *\n%r 0 0 0 0 0 0\n" % circuit.V, "*   C6    *\n%r 0 0 0 0 0 0\n" % I0)
    dirs = {}
    for name, text in (("static", static), ("circuit", given("circuit")), ("network", given("network")),
                       ("two_runs", qvlib.with_card(given("circuit"), "* INITIAL_STEP * DATA_TYPE", "1 0 0 0"))):
        dirs[name] = os.path.join(work, "given_start_" + name)
        write_mesh(dirs[name], "sliding")
        if name == "two_runs":
            shutil.copyfile(os.path.join(dirs["static"], "solutions"), os.path.join(dirs[name], "old_solutions"))
        qvlib.run(exe, dirs[name], text)
        if name in ("circuit", "network") and "The start: the static field of the supplies' given currents" not in \
                open(os.path.join(dirs[name], "output")).read():
            qvlib.fail("sliding, given start on the %s: no static start" % name)
    one = series(dirs["circuit"])
    for other, what in ((series(dirs["two_runs"]), "the two-run path"), (series(dirs["network"]),
                                                                         "the NETWORK's SETI start")):
        for k, quantity in enumerate(("current", "flux linkage")):
            a, b = one[k], other[k]
            if len(a) != steps or len(b) != steps:
                qvlib.fail("sliding, given start: %d and %d steps against %s" % (len(a), len(b), what))
            worst = max(abs(x - y) for x, y in zip(a, b)) / max(abs(y) for y in b)
            print("sliding, plate at %g m/s, supply given %g A: the %s against %s %.1e of the largest (first step "
                  "%.9e)" % (v, I0, quantity, what, worst, a[0]))
            if worst > 1e-10:
                qvlib.fail("sliding, given start: the %s differs from %s by %.3e" % (quantity, what, worst))
    if not I0 > one[0][0] > one[0][-1] > circuit.V / circuit.R:
        qvlib.fail("sliding, given start: the currents %r do not fall from 2 V / R towards V / R" % (one[0],))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    given_start(exe, work)
    for kind in ("sliding", "deformed"):
        rise(exe, work, kind)
        pulse(exe, work, kind)
    print("steady-current supplies beside sliding and deformed meshes: passed")


if __name__ == "__main__":
    qvlib.main(body)
