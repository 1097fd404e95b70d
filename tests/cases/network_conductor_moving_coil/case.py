"""A NETWORK whose branch is a conductor of the mesh beside a coil that
moves by its own motion (MOTION 1), in transient runs. The geometry is
that of steady_current_motion_supplies without the regular mesh: the row
of bars above the plate carries its constant current (its time function,
no circuit) and moves along x at u, or the whole mesh moves the other way
(global motion); the strip under the plate now covers half the period
(0 < x < 0.1 m) and is an ELMCUR conductor across the slice, fed by a
voltage V through R (a CIRCUIT, or a NETWORK of a voltage source, a
resistor and the strip's FEM branch). The plate and the strip carry no eddy
currents, so every backward step is the field of that step's sources.

From static CIRCUIT runs: the strip's resistance R_s (V over the static
current), its inductance L (its flux linkage with the coil off, over the
current) and the coil's flux through it, psi_c(x), at every step's position
(supply at 0 V). The lumped loop (R + R_s) I_n + (L (I_n - I_(n-1)) +
psi_c(x_n) - psi_c(x_(n-1))) / dt = V, from rest (psi_c 0 before the first
step: the field starts at rest), must give the current of every step of
the transient runs: NETWORK and CIRCUIT, coil moving or mesh moving
(1e-6 of the peak). The passing coil changes the current by much more than
that.

A body (a mechanical system, explicit coupling) moving the coil, or
carrying the whole mesh, pushed by the force on the strip, with the NETWORK:
the lumped loop through the positions the body took (its motion file; psi_c
from a static run of a prescribed motion through them) gives the current of
every step (1e-6; the motion file's digits leave 1e-8).

A static run of the NETWORK with the coil passing and the strip shunted by
a resistor: every step carries the hand-solved currents of the resistor
network (the inductance a connection), and the strip's flux linkage is L I
plus psi_c(x) at the step's position (1e-6). Static steps of a body that
moves the coil, iterated with the field (POSITION_ERROR): the NETWORK's
run is the CIRCUIT's (positions and linkages, 1e-9).
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

supplies = qvlib.sibling_case("steady_current_motion_supplies", "motion_supplies")
coil, brake = supplies.coil, supplies.brake

V, R = 1.0e-3, 2.0e-4
SIGMA_STRIP = 5.0e7
MASS = 1.0e-3  # kg: the force changes the speed by a few per cent
LAYERS, X0, SERIES = 40, 0.05, 2
ELMCUR = "%d 3 5 1.0 %r 0"  # across the slice: from the element face y = 0 to y = WIDTH


def material(c):
    m = supplies.material(c)
    if m == supplies.STRIP and not c[0] < brake.PERIOD / 2:
        return supplies.AIR_MOVING
    return m


def write_mesh(rundir):
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), LAYERS)])
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "bars over a plate, a strip under it", xs,
                         [0.0, brake.WIDTH], supplies.z_lines(), material)


def control_input(feed, speed, steps, dt, transient, mesh_moves=False, coil_on=True, volts=V, faces=None,
                  parallel=None):
    text = coil.control_input(0.0, LAYERS, X0, speed=speed, steps=steps, dt=dt, transient=transient, regular=False,
                              mesh_moves=mesh_moves)
    start = text.index("* NO_REGULAR_MESH *")
    end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
    text = text[:start] + text[end:]
    brake_sigma = "\n2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    text = qvlib.swap(text, brake_sigma, "\n2 0 0 0 1 0 0 0 0 0\n")  # the plate insulating here
    count = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n"
    text = qvlib.swap(text, count, count.replace("4 0 0", "7 0 0"))
    text = qvlib.swap(text, "\n4 1 0 0 1 0 0 0 0 0\n", "\n4 1 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      "%d 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      % (supplies.AIR_MOVING, supplies.STRIP, supplies.AIR_FIXED))
    if not coil_on:
        text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    "
                          "*   C6    *\n1 0 0 0 0 0 0\n",
                          "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    "
                          "*   C6    *\n0 0 0 0 0 0 0\n")
    n = int(re.search(r"\* NO_DATA \*\n(\d+) 0\n", text).group(1))
    text = qvlib.swap(text, "* NO_DATA *\n%d 0\n" % n, "* NO_DATA *\n%d 0\n* TIME_ID * OPTION *\n9 0\n"
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (n + 1, volts))
    strip = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 1 0 0\n"
             "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n%s\n"
             % (SERIES, (ELMCUR if faces is None else "%d " + faces + " 1.0 %r 0") % (supplies.STRIP, SIGMA_STRIP)))
    if feed == "circuit":
        block = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                 "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n%d\n* R *\n%r\n* K *\n1\n"
                 "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 9 0.0\nEND\n" % (SERIES, R))
    else:
        block = "NETWORK 0 0\nVPS 1 1 2 9\nR 2 2 3 %r\nFEM 3 3 1 %d\n%sEND\n" % (
            R, SERIES, "R 4 3 1 %r\n" % parallel if parallel else "")
    text = qvlib.swap(text, "*END of SOURCE *", strip + block + "*END of SOURCE *")
    # backward steps, tight solves
    return qvlib.with_card(text, "* ICCG_CONV * ACCEL_FACTOR", "1e-11 1.0 100 1000 0 1 1 0 0")


def run(exe, work, name, *args, **kwargs):
    rundir = os.path.join(work, name)
    write_mesh(rundir)
    return qvlib.run(exe, rundir, control_input(*args, **kwargs)), rundir


def series_rows(rundir):
    """[(current, voltage, flux)] of the strip's series, one per step."""
    text = open(os.path.join(rundir, "output")).read()
    rows = []
    for block in re.findall(r"\*\*\*  Sources.*?\n.*?\n(.*?)\*\*\*  Power Sources", text, re.S):
        for line in block.strip().splitlines():
            s = line.split()
            if s and s[0] == str(SERIES):
                rows.append(tuple(float(v) for v in s[1:4]))
    return rows


def lumped(exe, work, speed, steps, dt):
    """R_s, L and psi_c at the step times dt .. steps dt from static runs."""
    _, d = run(exe, work, "static_coil_off", "circuit", speed, 1, dt, False, coil_on=False)
    i0, _, psi0 = series_rows(d)[0]
    r_total, L = V / i0, psi0 / i0
    _, d = run(exe, work, "static_coil_passing", "circuit", speed, steps, dt, False, volts=0.0)
    rows = series_rows(d)
    if len(rows) != steps or any(abs(r[0]) > 1e-12 for r in rows):
        qvlib.fail("the static steps at 0 V carry current or are missing: %s" % rows[:3])
    psi = [r[2] for r in rows]
    print("static: R + R_s %.6e Ohm (R_s %.6e Ohm), L %.6e H; the passing coil's flux through the strip from %.6e to "
          "%.6e Wb" % (r_total, r_total - R, L, min(psi), max(psi)))
    return r_total, L, psi


def loop_currents(r_total, L, psi_c, dt):
    """The lumped loop's current at every step, from rest."""
    expected, i, old = [], 0.0, 0.0
    for p in psi_c:
        i = (V + (L * i - p + old) / dt) / (r_total + L / dt)
        expected.append(i)
        old = p
    return expected


def motion_rows(rundir):
    """[time, position, velocity, force] of the motion file, its start row first."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in line.split()] for line in lines[2:] if line.strip()]


def with_body(text, v0, position_error=0.0):
    """A body of MASS, starting at v0 along x, moves the coil or carries the
    whole mesh (time function 2), pushed by the magnetic force on the
    strip; iterated with the field to position_error when it is not 0."""
    body = ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 %r %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n"
            "* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n%d\n"
            % (v0, position_error, MASS, supplies.STRIP))
    return with_time_function_2(text, body)


def with_time_function_2(text, block):
    start = text.index("* TIME_ID * OPTION *\n2 0\n")
    end = text.index("* MOTION *  NO_MOTIONS *")
    return text[:start] + block + text[end:]


def mechanical(exe, work, r_total, L, speed, steps, dt, mesh_moves):
    """A body moving the coil, or carrying the whole mesh past the standing
    coil, pushed by the force on the strip: the current of every step is the
    lumped loop's through the positions the body took (psi_c from a static
    run of a prescribed motion through them)."""
    name = "mesh" if mesh_moves else "coil"
    rundir = os.path.join(work, "network_body_" + name)
    write_mesh(rundir)
    doc = qvlib.run(exe, rundir, with_body(control_input("network", speed, steps, dt, True, mesh_moves=mesh_moves),
                                           -speed if mesh_moves else speed))
    rows = motion_rows(rundir)
    if len(rows) != steps + 1:
        qvlib.fail("the motion file does not hold one row per step")
    # The body that moves the coil takes the reaction on the coil of the
    # strip's force, the body that carries the mesh the force on what it
    # moves: neither warns of a force on parts it does not move.
    if "which it does not move" in open(os.path.join(rundir, ".stderr")).read():
        qvlib.fail("the body %s warned that it takes the force on parts it does not move" %
                   ("carrying the mesh" if mesh_moves else "moving the coil"))
    table = "* TIME_ID * OPTION *\n2 1\n%d 0\n" % (steps + 1) + "".join("%r %r\n" % (r[0], r[1]) for r in rows)
    text = with_time_function_2(control_input("circuit", speed, steps, dt, False, mesh_moves=mesh_moves, volts=0.0),
                                table)
    static_dir = os.path.join(work, "static_body_path_" + name)
    write_mesh(static_dir)
    qvlib.run(exe, static_dir, text)
    psi_c = [r[2] for r in series_rows(static_dir)]
    expected = loop_currents(r_total, L, psi_c, dt)
    got = doc["NETWORK"]["CURRENT"]["3"]
    g = supplies.circuit.same_rows(expected, got, 1e-6, "the body's run: the current is not the lumped loop's")
    slowed = (rows[-1][2] - rows[0][2]) / rows[0][2]
    print("network, a body %s from %g m/s (%+.2f %% at the end, largest force %.4e N): the current of every step "
          "is the lumped loop's through the body's positions to %.1e of the peak"
          % ("carrying the mesh" if mesh_moves else "moving the coil", rows[0][2], 100 * slowed,
             max(abs(r[3]) for r in rows[1:]), g))
    if not abs(slowed) > 0.01:
        qvlib.fail("the force hardly moves the body")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    speed, steps, dt = 20.0, 30, 2.5e-4  # the coil passes three quarters of a period
    r_total, L, psi_c = lumped(exe, work, speed, steps, dt)
    expected = loop_currents(r_total, L, psi_c, dt)
    plain = V / r_total
    swing = max(abs(x - plain) for x in expected) / max(abs(x) for x in expected)
    for feed in ("network", "circuit"):
        for mesh_moves in (False, True):
            name = "%s_%s_moving" % (feed, "mesh" if mesh_moves else "coil")
            doc, _ = run(exe, work, name, feed, speed, steps, dt, True, mesh_moves=mesh_moves)
            got = doc["NETWORK"]["CURRENT"]["3"] if feed == "network" else doc["SOURCES"]["AMPLITUDE"][str(SERIES)]
            g = supplies.circuit.same_rows(expected, got, 1e-6, name + ": the current is not the lumped loop's")
            print("%s, %s moving: the current of every step is the lumped loop's to %.1e of the peak (%.6e A at the "
                  "last step; the passing coil moves it by %.2f of the peak from V / (R + R_s))"
                  % (feed, "mesh" if mesh_moves else "coil", g, got[-1], swing))
    if not swing > 0.1:
        qvlib.fail("the passing coil hardly changes the current")
    for mesh_moves in (False, True):
        mechanical(exe, work, r_total, L, speed, steps, dt, mesh_moves)
    static_network(exe, work, r_total, L, psi_c, speed, dt)
    print("network conductor beside a moving coil: passed")


def static_network(exe, work, r_total, L, psi_c, speed, dt):
    """A static run of the NETWORK with the coil passing, the strip
    shunted by a resistor R_p: each step solves the resistor network alone,
    I = V R_p / (R R_p + R_s (R + R_p)) in the strip, and the strip's flux
    linkage is L I + psi_c(x) of the static runs at the step's position."""
    steps, r_s = 3, r_total - R
    r_p = 2.0 * r_s
    doc, _ = run(exe, work, "static_network_coil_passing", "network", speed, steps, dt, False, parallel=r_p)
    got, flux = doc["NETWORK"]["CURRENT"]["3"], doc["NETWORK"]["FLUX"]["3"]
    current = V * r_p / (R * r_p + r_s * (R + r_p))
    expected = [L * current + p for p in psi_c[:steps]]
    if len(got) != steps or max(abs(i - current) for i in got) > 1e-9 * current:
        qvlib.fail("static network: strip currents %r, hand-solved %r" % (got, current))
    g = supplies.circuit.same_rows(expected, flux, 1e-6, "static network: the strip's flux linkage")
    print("static network, coil passing: the strip carries the hand-solved %.6e A at every step; its flux linkage "
          "is L I + psi_c(x) to %.1e of the largest (%.6e to %.6e Wb)" % (current, g, min(flux), max(flux)))
    # A body moving the coil, iterated with the field in each static step:
    # the NETWORK's run is the CIRCUIT's (the same loop of R and the strip).
    rows, linkage = {}, {}
    for feed in ("network", "circuit"):
        rundir = os.path.join(work, "static_body_iterated_" + feed)
        write_mesh(rundir)
        doc = qvlib.run(exe, rundir, with_body(control_input(feed, speed, steps, dt, False), speed, 1e-12))
        rows[feed] = motion_rows(rundir)
        linkage[feed] = [r[2] for r in series_rows(rundir)] if feed == "circuit" else doc["NETWORK"]["FLUX"]["3"]
    g = supplies.circuit.same_rows([r[1] for r in rows["circuit"]], [r[1] for r in rows["network"]], 1e-9,
                                   "static steps of an iterated body: the NETWORK's positions")
    h = supplies.circuit.same_rows(linkage["circuit"], linkage["network"], 1e-9,
                                   "static steps of an iterated body: the NETWORK's flux linkage")
    print("static steps of an iterated body: NETWORK = CIRCUIT (positions to %.1e, linkages to %.1e; the body "
          "ends at %.6e m)" % (g, h, rows["network"][-1][1]))


if __name__ == "__main__":
    qvlib.main(body)
