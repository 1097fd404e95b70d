"""Surface-current sources on stator and rotor conductors in sliding-surface
(MOTION 2) transient and AC runs, linear and Newton, with the electric scalar potential in the conductors
(POTENTIAL 2): the 90-degree sector of the sliding_conductor_sources case
(rotor r 0.2 .. 0.5 m, eight grid positions per sector, iron on both
sides), its stator taken out to r 0.9 m and both meshes cut into six
layers along z, each conductor one cell or more away from the
face:

- stator cell 1 (r 0.6 .. 0.7): an axial bar fed at its z = 0 end, a
  terminal surface on the Bn = 0 boundary (SUFCUR, I1);
- stator cells 3 to 6 (r 0.7 .. 0.8): a loop in the theta-z plane (bars in
  cells 3 and 6, z 0.1 .. 0.2, joined by bridges at z 0.05 .. 0.1 and
  0.2 .. 0.25), its bottom bridge cut between cells 4 and 5 by a gap layer
  (1 mm), the terminal of a second SUFCUR source (I2); the layer reaches
  out through the air (r 0.6 .. 0.9, z 0 .. 0.15), so that its rim touches
  no conductor and only the layer parts the conductor's two sides;
- rotor cell 1 (r 0.3 .. 0.4): a conducting block (eddy currents; in one
  AC run also fed at its z = 0 end by a third source).

Each terminal and its conductor's potentials lie in the stator's own
elements, whatever the rotor's position. A transient run (the currents
switched on at t = 0, steps of 1 ms, conductors of 1e6 S/m, whose
diffusion time is of the order of 10 ms) with the rotor held k grid steps
on must give at every step the field of the conforming sector (no sliding
face) whose rotor is turned by the same angle and solved afresh. A terminal
surface on the sliding face, or in the rotor mesh while the source says
IN_ROTOR 0, stops the run before the solve.

AC runs (50 Hz, the rotor at slip s, its conductors at s f) and Newton runs
(the iron saturating; transient, and AC on the first harmonic) with the
rotor k grid steps on likewise give the conforming sector turned as far
and solved afresh: in AC runs at f with the block's conductivity times s,
also with a third surface current fed into the rotor block (IN_ROTOR 1)."""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")
src = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_case")

# The stator one cell further out and six layers along z: the meshes of
# the conductor case's helpers are made on these lines.
src.RS_STATOR = [0.5, 0.6, 0.7, 0.8, 0.9]
src.ZS = [0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3]
STEP, T_CELLS, SECTOR, FACE_MAT = base.STEP, base.T_CELLS, base.SECTOR, base.FACE_MAT
TS = base.TS
IRON, AIR = base.IRON, base.AIR
BAR, LOOP, BLOCK = 10, 11, 7
BAR_IN, GAP, BLOCK_IN = 21, 25, 23
SIGMA, G = 1.0e6, 0.001
I1, I2, I3 = 20000.0, 15000.0, 10000.0
STEPS, DT = 3, 1.0e-3
FREQUENCY = 50.0
NL_I1, NL_I2 = 200000.0, -150000.0


def in_cell(t, c):
    return base.in_cells(t, (c, c))


def material(turn_deg, bar_radii=(0.6, 0.7), bar_in_rotor=False, block_across=False, across_cells=(0, 0)):
    """bar_in_rotor: the bar's material also in the rotor's cell 1 at
    r 0.4 .. 0.5, z 0.2 .. 0.3 (a conductor continuing across the face);
    block_across: the block's material also in cell 0 at r 0.4 .. 0.6 (an
    eddy-current conductor going on across the face); across_cells: its
    stator and rotor parts in these cells instead."""
    def pick(r, t, z):
        if block_across and 0.4 < r < 0.6 and in_cell(t if r > 0.5 else (t - turn_deg) % SECTOR,
                                                     across_cells[0] if r > 0.5 else across_cells[1]):
            return BLOCK
        if r > 0.5:
            if bar_radii[0] < r < bar_radii[1] and in_cell(t, 1):
                return BAR
            bridge, bars = 0.05 < z < 0.1 or 0.2 < z < 0.25, 0.1 < z < 0.2
            if 0.7 < r < 0.8 and any(in_cell(t, c) for c in ((3, 4, 5, 6) if bridge else (3, 6) if bars else ())):
                return LOOP
            return IRON if r < 0.6 and 22.5 < t < 45.0 else AIR
        u = (t - turn_deg) % SECTOR
        if 0.3 < r < 0.4 and in_cell(u, 1):
            return BLOCK
        if bar_in_rotor and 0.4 < r < 0.5 and z > 0.2 and in_cell(u, 1):
            return BAR
        return IRON if (r < 0.3 and 33.75 < u < 56.25) or (r > 0.4 and 45.0 < u < 56.25) else AIR
    return pick


def surfaces(bar_radii=(0.6, 0.7), block_turn=None):
    """The bar's terminal at z = 0 (normal into the bar) and the gap layer on
    the plane at TS[5], z 0 .. 0.15, r 0.6 .. 0.9 (normal along +theta);
    with block_turn also the rotor block's terminal at z = 0, turned by
    block_turn degrees."""
    r0, r1 = bar_radii
    t0, t1 = TS[1], TS[2]
    out = [(BAR_IN, src.oriented([(r0, t0, 0.0), (r1, t0, 0.0), (r1, t1, 0.0), (r0, t1, 0.0)],
                                 ((r0 + r1) / 2, (t0 + t1) / 2, 0.05)))]
    if block_turn is not None:
        u0, u1 = t0 + block_turn, t1 + block_turn
        out.append((BLOCK_IN, src.oriented([(0.3, u0, 0.0), (0.4, u0, 0.0), (0.4, u1, 0.0), (0.3, u1, 0.0)],
                                           (0.35, (u0 + u1) / 2, 0.05))))
    t = TS[5]
    for a, b in ((0.6, 0.7), (0.7, 0.8), (0.8, 0.9)):
        for z0, z1 in ((0.0, 0.05), (0.05, 0.1), (0.1, 0.15)):
            out.append((GAP, src.oriented([(a, t, z0), (b, t, z0), (b, t, z1), (a, t, z1)],
                                          ((a + b) / 2, t + 1.0, (z0 + z1) / 2))))
    return out


def text(in_rotor=0, block_sigma=SIGMA, nonlinear=False, currents=(I1, I2), block_current=None):
    """The control input of the surface-current runs; block_sigma: the
    rotor block's conductivity; nonlinear: the iron on the saturating
    curve, Newton-Raphson with line search; block_current: a third source
    (IN_ROTOR 1) fed at the block's terminal."""
    extra = dict(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards()) \
        if nonlinear else {}
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0), (BAR, 0, 0, 1.0), (LOOP, 0, 0, 1.0),
                 (BLOCK, 0, 0, 1.0)]
    source = ("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
              "SUFCUR 1 1 %d %r %d 0\n"
              "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
              "SUFCUR 2 1 %d %r 0 0\n" % (BAR_IN, currents[0], in_rotor, GAP, currents[1]))
    if block_current is not None:
        source += ("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                   "SUFCUR 3 1 %d %r 1 0\n" % (BLOCK_IN, block_current))
    t = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-13, energy=0, **extra)
    for m, sigma in ((BAR, SIGMA), (LOOP, SIGMA), (BLOCK, block_sigma)):
        t = qvlib.swap(t, "\n%d 0 0 0 1 0 0 0 0 0\n" % m, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (m, sigma))
    count = "NO_SMAT_IDS\n%d 0 0\n" % len(materials)
    t = qvlib.swap(t, count, count.replace(" 0 0\n", " 0 1\n"))
    t = qvlib.swap(t, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (BLOCK, block_sigma),
                   "\n%d 0 0 %r 1 0 0 0 0 0\n* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 1 %r 0\n"
                   % (BLOCK, block_sigma, GAP, G))
    t = qvlib.with_card(t, "* POTENTIAL *", "2 0 0 0")
    return qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")


def timed(t, motion, nonlinear=0):
    t = base.steps_input(t, STEPS, True, motion=motion, ramp=False, nonlinear=nonlinear)
    return qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))


def against_conforming(exe, work, bar_radii=(0.6, 0.7)):
    """bar_radii (0.5, 0.7): the bar two cells thick, touching the face, fed
    through the outer cell's end (r 0.6 .. 0.7) only, so that its current
    spreads into the cell along the face."""
    fields = []
    name = "" if bar_radii == (0.6, 0.7) else "bar_on_face_"
    for k in (0, 3):
        turn = k * STEP
        rundir = os.path.join(work, "%ssliding_%d" % (name, k))
        src.mesh_dir(rundir, 0.0, True, material(0.0, bar_radii), surfaces())
        qvlib.run(exe, rundir, timed(sector.sliding_sector(text(), T_CELLS, FACE_MAT, SECTOR, turn), 2))
        confdir = os.path.join(work, "%sconforming_%d" % (name, k))
        src.mesh_dir(confdir, turn, False, material(turn, bar_radii), surfaces())
        qvlib.run(exe, confdir, timed(sector.conforming_sector(text(), SECTOR), 0))
        a, b = base.step_rows(rundir), base.step_rows(confdir)
        if len(a) != STEPS or sorted(a) != sorted(b):
            qvlib.fail("%srotor held %d grid steps on: steps %s against %s" % (name, k, sorted(a), sorted(b)))
        for time in sorted(a):
            base.compare(a[time], b[time], "%srotor held %d grid steps on, t = %g s, against the conforming sector"
                         % (name, k, time))
        fields.append(b[max(b)])
    change = max(max(abs(fields[1][p][i] - fields[0][p][i]) for i in range(3)) for p in fields[0])
    print("turning the rotor by %g degrees changes B by up to %.4f T" % (3 * STEP, change))
    if change < 0.003:
        qvlib.fail("turning the rotor left the field unchanged")


def ac_text(slip=None, turn_deg=0.0, block_sigma=SIGMA, nonlinear=False, block_current=None):
    """The AC run at FREQUENCY (phases 0, 45 and 90 degrees): with slip the
    sliding sector, its rotor at turn_deg and slip `slip`; else the
    conforming sector; nonlinear: Newton-Raphson on the first harmonic with
    the iron on the saturating curve (phases every 45 degrees over the
    period, which the nonlinear laws sample)."""
    static = text(block_sigma=block_sigma, nonlinear=nonlinear, currents=(NL_I1, NL_I2) if nonlinear else (I1, I2),
                  block_current=block_current)
    t = qvlib.ac_input(qvlib.with_card(static, "* STATIC", "1 0 0 0 0 0 0 0"), FREQUENCY, average=0, print_heat=0,
                       phases=(0.0, 360.0, 45.0) if nonlinear else (0.0, 90.0, 45.0))
    t = qvlib.with_card(t, "* STATIC", "0 0 1 0 %d %d 0 0" % (0 if slip is None else 2, 1 if nonlinear else 0))
    if slip is None:
        return sector.conforming_sector(t, SECTOR)
    return sector.sliding_sector(t, T_CELLS, FACE_MAT, SECTOR, turn_deg, slip=slip)


# (slip, grid steps turned, Newton, the current of a third source on the
# rotor block)
AC_RUNS = ((1.0, 3, False, None), (0.2, 3, False, None), (0.2, 0, False, None), (0.2, 3, True, None),
           (0.2, 3, False, I3))


def ac_against_conforming(exe, work):
    """Both surface currents on a 50 Hz sinusoid, the rotor block at slip s:
    the rotor's conductor sees s f, the stator's conductors f. The sliding
    run with the rotor k grid steps on must give, at every phase, the field
    of the conforming sector turned as far and solved afresh at f with the
    block's conductivity times s (its term j w s sigma); also with the iron
    saturating (Newton on the first harmonic), and with a third surface
    current fed into the rotor block (IN_ROTOR 1), whose phasor is the
    block's current at s f and whose terminal turns with the rotor. At 90
    degrees the surface currents are zero: what is left is the field of the
    eddy currents."""
    fields = {}
    for slip, k, nonlinear, block_current in AC_RUNS:
        turn = k * STEP
        name = "ac_%s_slip%g_turn%d%s" % ("nonlinear" if nonlinear else "linear", slip, k,
                                           "_block" if block_current else "")
        what = "AC%s, slip %g, rotor %d grid steps on%s" % (" nonlinear" if nonlinear else "", slip, k,
                                                            ", a surface current in the block" if block_current else "")
        block = None if block_current is None else 0.0
        rundir = os.path.join(work, name + "_sliding")
        src.mesh_dir(rundir, 0.0, True, material(0.0), surfaces(block_turn=block))
        qvlib.run(exe, rundir, ac_text(slip, turn, nonlinear=nonlinear, block_current=block_current))
        confdir = os.path.join(work, name + "_conforming")
        src.mesh_dir(confdir, turn, False, material(turn), surfaces(block_turn=None if block is None else turn))
        qvlib.run(exe, confdir, ac_text(block_sigma=slip * SIGMA, nonlinear=nonlinear, block_current=block_current))
        a, b = sector.phase_rows(rundir), sector.phase_rows(confdir)
        if len(a) != (9 if nonlinear else 3) or list(a) != list(b):
            qvlib.fail("%s: phases %s against %s" % (what, list(a), list(b)))
        for phase, line in enumerate(a):
            base.compare(a[line], b[line], "%s, phase %d degrees, against the conforming sector" % (what, 45 * phase),
                         least=1e-3)
        if nonlinear:
            base.iron_saturates(b[list(b)[0]], turn, what, material)
        fields[slip, k, nonlinear, block_current] = list(b.values())
    # The slip, the rotor's position and the block's source must matter, or
    # the checks prove nothing about them.
    for x, y, phase, what in ((AC_RUNS[0], AC_RUNS[1], 2, "the slip changes the eddy field"),
                              (AC_RUNS[1], AC_RUNS[2], 2, "the turn changes the eddy field"),
                              (AC_RUNS[1], AC_RUNS[4], 0, "the block's surface current changes the field")):
        u, v = fields[x][phase], fields[y][phase]
        change = max(max(abs(u[p][i] - v[p][i]) for i in range(3)) for p in u)
        largest = max(max(abs(c) for c in u[p]) for p in u)
        print("AC: %s by up to %.3e T of %.3e T" % (what, change, largest))
        if change < 0.1 * largest:
            qvlib.fail("AC: %s by only %.3e T" % (what, change))


def nonlinear_against_conforming(exe, work):
    """The iron saturating (Newton-Raphson), the surface currents switched on
    at t = 0: the sliding run with the rotor held k grid steps on must give
    at every step the conforming sector's Newton run turned as far."""
    for k in (0, 3):
        turn = k * STEP
        nl = text(nonlinear=True, currents=(NL_I1, NL_I2))
        rundir = os.path.join(work, "nonlinear_sliding_%d" % k)
        src.mesh_dir(rundir, 0.0, True, material(0.0), surfaces())
        qvlib.run(exe, rundir, timed(sector.sliding_sector(nl, T_CELLS, FACE_MAT, SECTOR, turn), 2, 1))
        confdir = os.path.join(work, "nonlinear_conforming_%d" % k)
        src.mesh_dir(confdir, turn, False, material(turn), surfaces())
        qvlib.run(exe, confdir, timed(sector.conforming_sector(nl, SECTOR), 0, 1))
        a, b = base.step_rows(rundir), base.step_rows(confdir)
        if len(a) != STEPS or sorted(a) != sorted(b):
            qvlib.fail("nonlinear, rotor held %d grid steps on: steps %s against %s" % (k, sorted(a), sorted(b)))
        for time in sorted(a):
            base.compare(a[time], b[time], "nonlinear, rotor held %d grid steps on, t = %g s, against the "
                         "conforming sector" % (k, time))
        base.iron_saturates(b[max(b)], turn, "nonlinear, rotor held %d grid steps on" % k, material)


def turning_block(exe, work):
    """The rotor's conducting block turning one grid step per step (the field
    of a stator bar fed as a DC current, DCCURR): the scalar potential in the
    conductors (POTENTIAL 2) only regauges the vector potential there, so the
    field and the eddy currents' field must be those of POTENTIAL 0 (and
    differ from the field of a block that does not conduct)."""
    source = ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR 1 1 0\n"
              "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r 5.0e7 0\n" % (BAR, BAR_IN, I1))
    rows = {}
    for potential, sigma in ((0, SIGMA), (2, SIGMA), (-1, 0.0)):
        t = qvlib.control_input(materials=[(IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0), (BAR, 0, 0, 1.0), (LOOP, 0, 0, 1.0),
                                           (BLOCK, 0, 0, 1.0)], source=source, iccg_conv=1.0e-13, energy=0)
        t = qvlib.swap(t, "\n%d 0 0 0 1 0 0 0 0 0\n" % BLOCK, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (BLOCK, sigma))
        t = qvlib.with_card(t, "* POTENTIAL *", "%d 0 0 0" % max(potential, 0))
        t = qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")
        rundir = os.path.join(work, "turning_potential_%d" % potential if sigma else "turning_insulator")
        src.mesh_dir(rundir, 0.0, True, material(0.0), surfaces()[:1])
        qvlib.run(exe, rundir, timed(sector.sliding_sector(t, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP / DT), 2))
        rows[potential] = base.step_rows(rundir)
    if len(rows[0]) != STEPS or sorted(rows[0]) != sorted(rows[2]):
        qvlib.fail("turning block: steps %s against %s" % (sorted(rows[0]), sorted(rows[2])))
    for time in sorted(rows[0]):
        base.compare(rows[2][time], rows[0][time], "turning block, t = %g s: POTENTIAL 2 against 0" % time)
    eddy = max(max(abs(rows[0][t][p][i] - rows[-1][t][p][i]) for i in range(3)) for t in rows[0] for p in rows[0][t])
    print("turning block: its eddy currents change B by up to %.4f T" % eddy)
    if eddy < 1e-3:
        qvlib.fail("turning block: the block's eddy currents leave the field unchanged")


def stopped_on_mesh(exe, work):
    """A terminal on the sliding face (the bar at r 0.5 .. 0.6 meets it), a
    terminal whose source says IN_ROTOR 1 while it lies in the stator, and a
    bar on the face whose material goes on in the rotor across the face
    (which would carry none of its current: the run gave B up to 5 % of
    its largest value off the conforming sector's), and an eddy-current
    conductor (no source) going on across the face (the run gave B off the
    same conductor meshed in one piece by 12 .. 35 % of the effect of its
    eddy currents, the face carrying none of the current that crosses it).
    An eddy-current conductor whose stator and rotor parts touch the face
    apart is told (they meet as the rotor turns)."""
    cases = (("bar_on_face", (0.5, 0.6), (0.5, 0.6), {}, 0,
              "**** SUFCUR source series ID 1: node %s of its terminal surface 21 lies on a sliding surface. Job "
              "stops. ****"),
             ("terminal_in_rotor_1", (0.6, 0.7), (0.6, 0.7), {}, 1,
              "**** SUFCUR source series ID 1: node %s of its terminal surface 21 lies in the stator mesh, but the "
              "source has IN_ROTOR 1. Job stops. ****"),
             ("bar_across_face", (0.5, 0.7), (0.6, 0.7), {"bar_in_rotor": True}, 0,
              "**** Element %s (rotor) conduct and meet at node"),
             ("block_across_face", (0.6, 0.7), (0.6, 0.7), {"block_across": True}, 0,
              "**** Element %s (rotor) conduct and meet at node 1 on a sliding surface: with POTENTIAL 2 the eddy "
              "current cannot cross a sliding surface, so a conductor going on across the face is not defined"))
    for name, radii, terminal, options, in_rotor, message in cases:
        rundir = os.path.join(work, name)
        src.mesh_dir(rundir, 0.0, True, material(0.0, radii, **options), surfaces(terminal))
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(timed(sector.sliding_sector(text(in_rotor), T_CELLS, FACE_MAT, SECTOR, 0.0), 2))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=600)
        head, _, tail = message.partition("%s")
        if r.returncode != 1 or head not in r.stderr or tail not in r.stderr or \
                os.path.exists(os.path.join(rundir, "solutions")):
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-600:]))
    # The block's two parts touch the face in different cells: they do not
    # meet where the meshes are read, but a turning rotor brings them
    # together, where no current crosses: the run goes on and says so.
    rundir = os.path.join(work, "block_apart_on_face")
    src.mesh_dir(rundir, 0.0, True, material(0.0, block_across=True, across_cells=(2, 0)), surfaces())
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(timed(sector.sliding_sector(text(0), T_CELLS, FACE_MAT, SECTOR, 0.0), 2))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    told = "conducting material %d (stator, element" % BLOCK
    if r.returncode != 0 or told not in r.stderr or "they do not meet where the meshes stand" not in r.stderr:
        qvlib.fail("block_apart_on_face: status %d, stderr %s" % (r.returncode, r.stderr[-600:]))


def refused(exe, work):
    """What the sliding runs do not carry with surface currents or the scalar
    potential stops when the control input is read."""
    sliding = lambda t: timed(sector.sliding_sector(t, T_CELLS, FACE_MAT, SECTOR, 0.0), 2)
    cases = (
        ("potential_4", qvlib.with_card(sliding(text()), "* POTENTIAL *", "4 0 0 0"),
         "POTENTIAL: the direct-current form (POTENTIAL 4) with sliding surfaces is not defined: its field is that "
         "of the sources alone"),)
    for name, t, message in cases:
        rundir = os.path.join(work, "refused_" + name)
        src.mesh_dir(rundir, 0.0, True, material(0.0), surfaces())
        qvlib.expect_refused_at_input(exe, rundir, t, message)


def main(exe, work):
    against_conforming(exe, work)
    against_conforming(exe, work, (0.5, 0.7))
    ac_against_conforming(exe, work)
    nonlinear_against_conforming(exe, work)
    turning_block(exe, work)
    stopped_on_mesh(exe, work)
    refused(exe, work)
    print("surface-current sources in sliding runs: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
