"""Surface-current series of a CIRCUIT or NETWORK whose conductors touch the
sliding surface (MOTION 2, POTENTIAL 2): the sector of
../sliding_surface_current with its stator bar two cells thick (r 0.5 ..
0.7, on the face, fed at z = 0 through its outer cell, SUFCUR series 1) and
its rotor block two cells thick (r 0.3 .. 0.5, on the face, turning with the
rotor, fed at z = 0 through its inner cell, SUFCUR series 3, IN_ROTOR 1),
each on a voltage supply of V0 through R_EXT; the stator loop keeps its own
current (series 2). Each series couples through its terminal's unknown,
off the face; its printed flux linkage is that of its current path, whose
edges on the face take the face's grid unknowns at the rotor's present
position.

- Transient runs on the voltage step with the rotor held 3 and 5 grid
  steps on: every step's supply currents, flux linkages and field equal
  those of the conforming sector (no sliding face) whose rotor is turned by
  as much and solved afresh; the NETWORK (two loops of a voltage source, a
  resistor and the FEM element) gives the CIRCUIT's currents and flux
  linkages.
- The rotor turning one grid step per step from 3 steps on (THETA 1): the
  NETWORK gives the CIRCUIT's currents and flux linkages (the rotor
  series' taken at the rotor's position of each step) at every step; the
  turning rotor's current and flux linkage differ from the held one's.
- AC runs, the rotor 3 grid steps on: at slip 1 both series on their
  voltages against the conforming sector turned as far (field, both
  series' currents and flux linkages at every phase); at slip 0.2 the bar's series on its
  voltage, the rotor block on its own current of the slip frequency,
  against the conforming sector whose block conducts s sigma (field, the
  bar's current and flux linkage).
- The simplified time-periodic correction (TP_EEC_OPTION 1, anti-periodic,
  also placed back by N_BACK 2), the sector under the anti-periodic
  condition, the bar's series on a sine voltage switched on at t = 0, the
  rotor turning a sector per half period: the second period's bar current
  amplitude and offset and the bar's Joule loss are within 1 % of a long
  plain run's settled period (the plain run's offset 7.6 % of the
  amplitude); the NETWORK gives the CIRCUIT's currents. The same at
  THETA 2/3 (the rotor's unknowns taken as repeating), the rotor block on
  its own current beside the bar's CIRCUIT or NETWORK, against a long plain
  run at THETA 2/3: every solve converges, within 1 % in the second period,
  and 1 and 2 threads give the same currents (THETA 1/2:
  ../sliding_surface_current_series_theta_half). Below THETA 1 it stops
  right after the mesh is read with N_BACK, on a CIRCUIT and on the
  series' own currents alike, in the periodic form, and in nonlinear runs
  by the fixed point. Over saturating iron (Newton) the bar on the CIRCUIT's
  sine voltage at THETA 2/3: every solve converges, and the second period
  is within 1 % of a 30-period plain run's settled period; the NETWORK
  gives the CIRCUIT's currents.
- The full anti-periodic correction (TP_EEC_OPTION 0), the rotor block
  neither conducting nor carrying a current, the face snapping within
  1e-6 of a grid step: the bar's series on its sine voltage meets a long
  plain run's settled period in the second period within 1 % in the
  current's amplitude and offset and the bar's loss at THETA 1 and 2/3,
  placed back by N_BACK 2 as well (the plain run's offset 7.6 % of the
  amplitude); on its own sine current the bar's loss within 1 %; every
  solve converges; the NETWORK gives the CIRCUIT's currents. The same at
  THETA 2/3 without the snapping (the mesh's coordinates leave face edges
  1e-9 of a grid step off the grid positions, whose nodes' rows once went
  unbalanced after each correction and the steps' solves stalled). The
  same at THETA 2/3 and 1/2 on a face grid coarser than the bar's face
  cells (DIVISION 6 against 8: no grid field gives one face node's
  gradient, the nodal rows balance along the grid's own hat functions)
  against long plain runs on that grid.
- The full anti-periodic correction beside the rotor block's own surface
  current on the face (the block of 3e6 S/m, its current a sine of zero
  mean repeating each half period, the bar on its own sine current, N_BACK
  1, THETA 1): the block's and the bar's step losses within 1 % of a long
  plain run's settled period in the second period, the plain run's block
  more than that off; on a constant current (which leaves the settled state
  a mean current through the block, its scalar potential growing by the
  mean voltage times the half period) the same in the second period placed
  back by N_BACK 2 (as steady-current steps too) and in the third by N_BACK
  1; so too with the block moving on a regular mesh of its own as well
  (steady-current steps, VELOCITY 300 m/s, where the motion moves the plain
  run's losses by a tenth).
- A rotor block of 3e7 S/m on the face (no source of its own) passing the
  bar of the same conductivity on its own sine current, full anti-periodic
  correction, N_BACK 1, THETA 1: the corrections grow from period to period
  and the block's losses leave the settled period (a long plain run's) far
  behind; the run says so and ends as not converged (status 3).
- The same at THETA 2/3 with the bar an ELMCUR series of the CIRCUIT (no
  eddy currents of its own) beside the rotor block's own surface current:
  the bar current's amplitude and offset and the stator loop's loss within
  1 % of a long plain run's settled period in the second period (the plain
  run's offset half the amplitude there); the NETWORK gives the CIRCUIT's
  currents.
- The bar's series on its own sine current and the rotor block on its own
  current, the simplified correction at THETA 2/3 (the rotor's unknowns
  taken as repeating): every solve converges and the bar's Joule loss is
  within 1 % of a long plain run's settled period in the third period; the
  same with the rotor block on a CIRCUIT's constant voltage instead, and
  with the bar's current ten times as large over saturating iron (Newton).
- The bar's series on the CIRCUIT's sine voltage over saturating iron,
  one plain period at THETA 1 with THETA_NETWORK 2/3 (Newton, the laws at
  the element centres): the step whose root lies where an iron element's
  centre |B| crosses a point of the B-H curve (the residual jumps there)
  holds the centre tangents and converges, as every step does; its bar
  current is that of the same run converged loosely (before any stall)
  within 1e-6 of the amplitude.
- The conforming sector's transient steps, the supplies given the settled
  currents of a long plain run without a stored field: the start is the
  static field of those direct currents through the bar and the block, and
  every step keeps the settled currents and flux linkages (1e-8), where
  the first step from no current is more than a tenth off.
- Steady-current analysis with PHI_OPTION 1, the rotor held 3 grid steps
  on: the static run on current supplies gives the conforming sector's
  field; the supplies given 20 kA without a stored field (CIRCUIT and
  NETWORK) meet the conforming sector started the same way in every step's
  currents, flux linkages and field, where the first step from no current
  is more than a tenth off.
- Transient steps and steady-current steps without PHI_OPTION with the
  supplies given their current without a stored field (CIRCUIT or NETWORK)
  stop right after the mesh is read (the start's static current of the
  conductors is not formed on the face's grid unknowns); off the faces the
  start is built (../sliding_surface_current_supplied).
- Steady-current steps (STEADY_CURRENT 1), the rotor turning one grid step
  per step over 20 steps: with the scalar potential itself (PHI_OPTION 1)
  the bar and the block on their own currents give the field of PHI_OPTION
  0 at every step, and as series of a CIRCUIT and of a NETWORK also its
  series currents and flux linkages.
"""
import json
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

cur = qvlib.sibling_case("sliding_surface_current", "sliding_surface_current_case")
sup = qvlib.sibling_case("sliding_surface_current_supplied", "sliding_surface_current_supplied_case")
sources = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
base, src = cur.base, cur.src

V0, R_EXT = sup.V0, sup.R_EXT
BAR_RADII = (0.5, 0.7)
# The rotor's grid steps: the block (rotor cell 1) two cells or more from the
# bar (stator cell 1) at every position held or passed, since conductors of
# the two meshes that meet (also along a line) share their nodes' potentials
# in the conforming sector and conduct into each other there.
HELD, TURNING_FROM = (3, 5), 3
# The sliding meshes are written with the rotor 3 grid steps on, so that
# the block and the bar do not meet on the face where the meshes stand in
# the mesh file (which stops the run, below); the motion turns the rotor
# from there.
MESH_TURN = 3 * cur.STEP
SUPPLIED = {1: "SUFCUR 1 0 %d 0.0 0 0\n" % cur.BAR_IN, 3: "SUFCUR 3 0 %d 0.0 1 0\n" % cur.BLOCK_IN}
OWN = {1: "SUFCUR 1 1 %d %r 0 0\n" % (cur.BAR_IN, cur.I1), 3: "SUFCUR 3 1 %d %r 1 0\n" % (cur.BLOCK_IN, cur.I3)}


CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
           "REGION_PARALLEL *\n2 2 0 2 1 0 0\n* SERIES_IDS *\n1 3\n* R *\n%r %r\n* K *\n1 0\n0 1\n"
           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 3 0.0\n2 1 3 0.0\nEND\n" % (R_EXT, R_EXT))
# Series 1 alone on its voltage supply (series 3 on its own current).
BAR_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
               "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n1\n* R *\n%r\n* K *\n1\n"
               "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 3 0.0\nEND\n" % R_EXT)


NETWORK = ("NETWORK 0 0\nVPS 1 1 3 3\nR 2 3 2 %r\nFEM 3 2 1 1\nVPS 4 1 5 3\nR 5 5 4 %r\nFEM 6 4 1 3\nEND\n"
           % (R_EXT, R_EXT))


def material(turn_deg):
    """The bar on the face (r 0.5 .. 0.7) and the rotor block reaching the
    face (r 0.3 .. 0.5), the rotor turned by turn_deg."""
    pick = cur.material(turn_deg, BAR_RADII)

    def with_block(r, t, z):
        if 0.4 < r < 0.5 and cur.in_cell((t - turn_deg) % cur.SECTOR, 1):
            return cur.BLOCK
        return pick(r, t, z)
    return with_block


def text(block, start=None, driven=(1, 3)):
    """The control input with the series `driven` driven by `block` (start:
    the control input to start from, else that of the transient runs)."""
    t = start if start is not None else cur.text(block_current=cur.I3)
    for s in driven:
        t = qvlib.swap(t, OWN[s], SUPPLIED[s])
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 1.0 0 0")
    return qvlib.swap(t, "*END of SOURCE *", block + "*END of SOURCE *")


def transient(t, sliding, turn, speed=0.0):
    t = sector.sliding_sector(t, cur.T_CELLS, cur.FACE_MAT, cur.SECTOR, turn - MESH_TURN, speed) if sliding \
        else sector.conforming_sector(t, cur.SECTOR)
    return cur.timed(sup.with_supply(t), 2 if sliding else 0)


def mesh(rundir, turn, sliding, mesh_turn=MESH_TURN):
    """The meshes of the sliding sector (its rotor written mesh_turn degrees
    on) or of the conforming sector turned by turn degrees."""
    at = mesh_turn if sliding else turn
    src.mesh_dir(rundir, 0.0, sliding, material(at), cur.surfaces(block_turn=at))


def series_rows(rundir):
    """{series: [(current, voltage, flux linkage)]} at every printed step:
    the rows of series 1 and 3 of the sources' table, or of the network's
    FEM elements 3 and 6."""
    out = {1: [], 3: []}
    for block in open(os.path.join(rundir, "output")).read().split("Step No.")[1:]:
        network = "***  Network elements" in block
        head = "***  Network elements" if network else "***  Sources"
        if head not in block:
            continue
        rows = {}
        for line in block.split(head)[1].split("\n", 1)[-1].split("***")[0].splitlines()[1:]:
            v = line.split()
            # A series on its own current lists "-" for what it has not.
            if len(v) == 4 and v[0].isdigit():
                rows[int(v[0])] = tuple(None if x == "-" else float(x) for x in v[1:])
        for s, element in ((1, 3), (3, 6)):
            if (element if network else s) in rows:
                out[s].append(rows[element if network else s])
    return out


def held(exe, work):
    runs = {}
    for name, block in (("circuit", CIRCUIT), ("network", NETWORK)):
        for k in HELD:
            turn = k * cur.STEP
            what = "%s, rotor held %d grid steps on" % (name, k)
            rundir = os.path.join(work, "%s_sliding_%d" % (name, k))
            mesh(rundir, turn, True)
            qvlib.run(exe, rundir, transient(text(block), True, turn))
            confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
            mesh(confdir, turn, False)
            qvlib.run(exe, confdir, transient(text(block), False, turn))
            a, b = series_rows(rundir), series_rows(confdir)
            for s in (1, 3):
                sources.compare_series(a[s], b[s], "%s, series %d" % (what, s))
            fa, fb = base.step_rows(rundir), base.step_rows(confdir)
            if len(fa) != cur.STEPS or sorted(fa) != sorted(fb):
                qvlib.fail("%s: steps %s against %s" % (what, sorted(fa), sorted(fb)))
            for time in sorted(fa):
                base.compare(fa[time], fb[time], "%s, t = %g s, against the conforming sector" % (what, time))
            runs[name, k] = a
    for k in HELD:
        for s in (1, 3):
            sources.compare_series(runs["network", k][s], runs["circuit", k][s],
                                   "network against circuit, rotor held %d grid steps on, series %d" % (k, s))
    return runs


def turning(exe, work, held_rows):
    """The rotor one grid step per step: the NETWORK's currents and flux
    linkages (its loop currents for the supplies' unknowns, the path's grid
    part by FEM element) are the CIRCUIT's at every step, and the rotor
    series' current and flux linkage differ from those of the rotor held
    where it starts."""
    rows = {}
    for name, block in (("circuit", CIRCUIT), ("network", NETWORK)):
        rundir = os.path.join(work, "%s_turning" % name)
        mesh(rundir, 0.0, True)
        qvlib.run(exe, rundir, transient(text(block), True, TURNING_FROM * cur.STEP, cur.STEP / cur.DT))
        rows[name] = series_rows(rundir)
    for s in (1, 3):
        if len(rows["circuit"][s]) != cur.STEPS:
            qvlib.fail("turning rotor: %d steps of series %d" % (len(rows["circuit"][s]), s))
        sources.compare_series(rows["network"][s], rows["circuit"][s],
                               "turning rotor, series %d: network against circuit" % s)
    held = held_rows["circuit", TURNING_FROM][3]
    for column, name in ((0, "current"), (2, "flux linkage")):
        change = max(abs(a[column] - b[column]) for a, b in zip(rows["circuit"][3], held))
        largest = max(abs(b[column]) for b in held)
        print("turning rotor: the rotor series' %s differs from the held rotor's by %.3e of %.3e"
              % (name, change, largest))
        if change < 1e-4 * largest:
            qvlib.fail("turning rotor: the motion left the rotor series' %s unchanged" % name)


def ac_text(block, driven, slip=None, turn=0.0, block_sigma=cur.SIGMA):
    """The AC run at cur.FREQUENCY, the supplies on time function 3, V0 at
    phase 0."""
    t = text(block, cur.ac_text(slip, turn, block_sigma=block_sigma, block_current=cur.I3), driven)
    count = re.search(r"\* NO_DATA \*\n(\d+) 0\n", t)
    t = t[:count.start(1)] + str(int(count.group(1)) + 1) + t[count.end(1):]
    function = ("* TIME_ID * OPTION *\n3 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n"
                % (V0, 1.0 / cur.FREQUENCY))
    mark = "* MOTION *  NO_MOTIONS" if "* MOTION *  NO_MOTIONS" in t else "* NO_CURVES *"
    return qvlib.swap(t, mark, function + mark)


def ac(exe, work):
    """Slip 1: both series on their voltages; slip 0.2: the bar's series on
    its voltage, the rotor block on its own current of the slip frequency."""
    k = 3
    turn = k * cur.STEP
    for slip, block, driven, sigma_factor in ((1.0, CIRCUIT, (1, 3), 1.0), (0.2, BAR_CIRCUIT, (1,), 0.2)):
        what = "AC, slip %g, rotor %d grid steps on" % (slip, k)
        rundir = os.path.join(work, "ac_slip%g_sliding" % slip)
        mesh(rundir, turn, True)
        qvlib.run(exe, rundir, ac_text(block, driven, slip, turn - MESH_TURN))
        confdir = os.path.join(work, "ac_slip%g_conforming" % slip)
        mesh(confdir, turn, False)
        qvlib.run(exe, confdir, ac_text(block, driven, block_sigma=sigma_factor * cur.SIGMA))
        a, b = sector.phase_rows(rundir), sector.phase_rows(confdir)
        if len(a) != 3 or list(a) != list(b):
            qvlib.fail("%s: phases %s against %s" % (what, list(a), list(b)))
        for phase, line in enumerate(a):
            base.compare(a[line], b[line], "%s, phase %d degrees, against the conforming sector" % (what, 45 * phase),
                         least=1e-3)
        sa, sb = series_rows(rundir), series_rows(confdir)
        for s in driven:
            if len(sb[s]) != 3:
                qvlib.fail("%s: series %d printed at %d phases" % (what, s, len(sb[s])))
            sources.compare_series(sa[s], sb[s], "%s, series %d" % (what, s), 5e-8)


def moving_block(t, velocity=1.0):
    """Steady-current steps with the rotor block moving on a regular mesh of
    its own as well (VELOCITY in m/s)."""
    return qvlib.swap(steady_current(t, 0), "* NO_REGULAR_MESH *\n0\n",
                      "* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n"
                      "* MAT_ID_NOS *\n%d\n" % (velocity, HALF, cur.BLOCK))


def stopped_on_mesh(exe, work):
    """Stops right after the mesh is read, naming the element: the rotor
    block meeting the bar on the face where the meshes stand in the mesh
    file (the conforming sector conducts between them, the sliding face
    cannot: with the block and the bar on their own currents the run gave B
    up to 5 % off the conforming sector's with the rotor one grid step on,
    where they meet along a line); the series on the face with the
    simplified time-periodic correction placed back by N_BACK below THETA
    1, on a CIRCUIT or on their own currents (the steps computed again
    stalled); below THETA 1 in the periodic form (it keeps the steps' state,
    not measured beside the series since; its former mean of the period's
    ends settled more slowly than no correction). In nonlinear runs by the
    fixed point that correction stops when the control input is read."""
    for name, mesh_turn, run_text, message in (
            ("block_meets_bar", 0.0, transient(text(CIRCUIT), True, MESH_TURN),
             "of material %d (rotor) conduct and meet at node" % cur.BLOCK),
            ("correction_n_back", MESH_TURN, corrected_text(1, -HALF, 1, 2, theta=0.0),
             "touches a sliding surface, and a CIRCUIT drives the surface current in a run with the time-periodic "
             "correction (N_CORRECT, N_BACK) at THETA 0.666667 with N_BACK"),
            ("own_current_n_back", MESH_TURN, corrected_text(1, -HALF, 1, 2, theta=0.0, own=True),
             "simplified time-periodic correction (TP_EEC_OPTION 1) at THETA 0.666667 is not available in this "
             "build with N_BACK"),
            ("own_current_periodic", MESH_TURN, corrected_text(1, PERIOD, 1, 0, theta=0.0, own=True),
             "at THETA 0.666667 is not available in this build with the periodic form (N_CORRECT positive; it "
             "leaves the state as the steps left it, and the steps after its period ends")):
        rundir = os.path.join(work, name)
        mesh(rundir, 0.0, True, mesh_turn)
        qvlib.expect_stopped_after_mesh(exe, rundir, run_text, message, "solutions")
    # By the fixed point the simplified correction below THETA 1 stops in
    # every sliding run, before the mesh is read.
    rundir = os.path.join(work, "own_current_fixed_point")
    mesh(rundir, 0.0, True, MESH_TURN)
    qvlib.expect_refused_at_input(exe, rundir,
                                  qvlib.swap(corrected_text(1, -HALF, 1, 0, theta=0.0, own=True, nonlinear=True),
                                             "\n1e-11 1.0 60 0 0 0 0 0\n", "\n1e-11 1.0 60 0 0 0 0 1\n"),
                                  "**** NON_LINEAR_METHOD 1 with N_CORRECT -%d, TP_EEC_OPTION 1 and THETA 0.666667 in "
                                  "a sliding run: the simplified anti-periodic correction below THETA 1 solved by a "
                                  "fixed-point iteration is not available in this build" % HALF)


# A face grid coarser than the bar's 8 cells on it.
COARSE_DIVISION = 6


# The simplified time-periodic correction: the sector under the
# anti-periodic condition, the bar's series on V0 sin(w t) switched on at
# t = 0 through R_EXT, the bar of 3e7 S/m (the slow decay of its current's
# distribution leaves the current an offset of 7.6 % of its amplitude in
# the second period), the rotor block on its own constant current (a field
# steady in the rotor's frame) and of a low conductivity (its eddy currents
# settle within a step), the stator loop without its source (an
# eddy-current conductor); the rotor one grid step per step, a sector per
# half period.
HALF = cur.T_CELLS
PERIOD = 2 * HALF
TP_R_EXT = 1.0e-7
TP_BAR_SIGMA = 3.0e7
TP_BLOCK_SIGMA = 1.0e4
LONG_PERIODS = 80
TP_TOL = 0.01
TP_NETWORK = "NETWORK 0 0\nVPS 1 1 3 3\nR 2 3 2 %r\nFEM 3 2 1 1\nEND\n" % TP_R_EXT


def corrected_text(periods, n_correct, option, n_back, theta=1.0, network=False, own=False, nonlinear=False,
                   r_ext=TP_R_EXT, block=True, fitness=0.0):
    """The control input of the corrected (n_correct != 0) or plain runs
    (theta 0: 2/3); own: the bar's series on its own sine current, no
    CIRCUIT; nonlinear: the iron saturating (Newton-Raphson); r_ext: the
    bar's CIRCUIT resistance; block False: the rotor block neither conducts
    nor carries a current; fitness: the face's FITNESS."""
    start = qvlib.swap(cur.text(block_sigma=TP_BLOCK_SIGMA if block else 0.0, block_current=cur.I3 if block else None,
                                nonlinear=nonlinear),
                       "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                       "SUFCUR 2 1 %d %r 0 0\n" % (cur.GAP, cur.I2), "")
    start = qvlib.swap(start, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BAR, cur.SIGMA),
                       "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BAR, TP_BAR_SIGMA))
    bar = TP_NETWORK if network else (
        "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
        "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n1\n* R *\n%r\n* K *\n1\n"
        "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 3 0.0\nEND\n" % r_ext)
    t = text("", start, ()).replace(OWN[1], OWN[1].replace("SUFCUR 1 1 ", "SUFCUR 1 3 ")) if own \
        else text(bar, start, (1,))
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-12 1.0 100 1000 0 %r 1.0 0 0" % theta)
    t = sector.sliding_sector(t, cur.T_CELLS, cur.FACE_MAT, cur.SECTOR, 0.0, cur.STEP / cur.DT)
    t = qvlib.swap(t, "\n2 0 %d %d 0 0 1 0\n" % (cur.T_CELLS, cur.FACE_MAT),
                   "\n2 1 %d %d %r 0 1 0\n" % (cur.T_CELLS, cur.FACE_MAT, fitness))
    t = sup.with_supply(t)
    t = qvlib.swap(t, "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   "
                   "C6    *\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % V0,
                   "* TIME_ID * OPTION *\n3 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r -90\n"
                   % (V0, PERIOD * cur.DT))
    t = qvlib.transient_steps(t, periods * PERIOD, cur.DT, n_correct, n_back, option)
    if nonlinear:
        t = qvlib.with_card(t, "* STATIC", "0 0 0 1 2 1 0 0")
    return qvlib.card(t, "Q_AVERAGE * HEAT", "0 1 0 0")


def elmcur_bar_text(periods, n_correct, option, network=False, theta=0.0):
    """The runs at THETA 2/3 (or theta) with the bar an ELMCUR series of the
    CIRCUIT (from its local face 1 to 2, no eddy currents of its own,
    through ELMCUR_R_EXT), or of the NETWORK, beside the rotor block's own
    surface current."""
    t = qvlib.swap(corrected_text(periods, n_correct, option, 0, theta=theta, r_ext=ELMCUR_R_EXT), SUPPLIED[1], "")
    elmcur = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 1 1 0 0\n"
              "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n%d 1 2 1.0 0.0 0\n" % cur.BAR)
    if network:
        start = t.index("CIRCUIT\n")
        t = t[:start] + TP_NETWORK.replace(repr(TP_R_EXT), repr(ELMCUR_R_EXT)) + t[t.index("END\n", start) + 4:]
        return qvlib.swap(t, "NETWORK 0 0\n", elmcur + "NETWORK 0 0\n")
    return qvlib.swap(t, "CIRCUIT\n", elmcur + "CIRCUIT\n")


def bar_figures(rows, doc, k, material=cur.BAR):
    """Of period k: the bar's current amplitude and mean, and the mean
    Joule loss of `material` (the bar's)."""
    v = rows[k * PERIOD:(k + 1) * PERIOD]
    loss = doc.get("HEAT", {}).get("JOULE", {}).get(str(material), [])[k * PERIOD:(k + 1) * PERIOD]
    if len(v) != PERIOD or len(loss) != PERIOD:
        qvlib.fail("period %d: %d steps printed, %d steps' Joule loss of the bar" % (k, len(v), len(loss)))
    current = [r[0] for r in v]
    return (max(current) - min(current)) / 2, sum(current) / PERIOD, sum(loss) / PERIOD


# name, N_CORRECT, TP_EEC_OPTION, N_BACK, NETWORK, THETA (0: 2/3), PARALLEL_NO
TP_RUNS = (("uncorrected", 0, 0, 0, False, 1.0, 1),
           ("simplified", -HALF, 1, 0, False, 1.0, 1),
           ("simplified N_BACK 2", -HALF, 1, 2, False, 1.0, 1),
           ("network simplified", -HALF, 1, 0, True, 1.0, 1),
           ("uncorrected THETA 2/3", 0, 0, 0, False, 0.0, 1),
           ("simplified THETA 2/3", -HALF, 1, 0, False, 0.0, 1),
           ("network simplified THETA 2/3", -HALF, 1, 0, True, 0.0, 1),
           ("threads simplified THETA 2/3", -HALF, 1, 0, False, 0.0, 2))


def simplified_correction(exe, work):
    """The second period of the simplified correction (also placed back,
    N_BACK 2) against the settled period of a long plain run at the same
    THETA: the bar's current amplitude and offset (of the amplitude) and its
    Joule loss within 1 %, the plain run's offset five times that; every
    solve converges; the NETWORK form, and 2 threads, give the CIRCUIT's
    currents."""
    circuit, failures = {}, []
    refs = {}
    for theta in (1.0, 0.0):
        rundir = os.path.join(work, "tp_long_theta%g" % theta)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, corrected_text(LONG_PERIODS, 0, 0, 0, theta=theta))
        refs[theta] = bar_figures(series_rows(rundir)[1], doc, LONG_PERIODS - 1)
        print("periodic state, THETA %s: bar current amplitude %.5e A (mean %.1e A), bar loss %.5e W"
              % ((("1", "2/3")[theta == 0.0],) + refs[theta]))
    for name, n_correct, option, n_back, network, theta, threads in TP_RUNS:
        ref = refs[theta]
        rundir = os.path.join(work, "tp_" + name.replace(" ", "_").replace("/", "_"))
        mesh(rundir, 0.0, True)
        t = corrected_text(3, n_correct, option, n_back, theta=theta, network=network)
        if threads != 1:
            t = qvlib.with_card(t, "* NODE_ORDER", "1 1 0 0 0 0 %d 0" % threads)
        doc = qvlib.run(exe, rundir, t)
        stalled = open(os.path.join(rundir, ".stderr")).read().count("doesn't converge")
        if stalled:
            failures.append("%s: %d solves stopped short" % (name, stalled))
        rows = series_rows(rundir)[1]
        if len(rows) != 3 * PERIOD:
            failures.append("%s: %d steps printed" % (name, len(rows)))
            continue
        if network or threads != 1:
            other = circuit[name.split(" ", 1)[1]]
            worst = max(abs(a[0] - b[0]) for a, b in zip(rows, other)) / ref[0]
            print("%-20s: currents of the CIRCUIT run to %.1e of the amplitude" % (name, worst))
            # 1 and 2 threads give the same numbers.
            if worst > (1e-6 if network else 0.0):
                failures.append("%s: currents off the CIRCUIT run by %.2e" % (name, worst))
            continue
        circuit[name] = rows
        got = bar_figures(rows, doc, 1)
        off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
        print("%-20s second period off the periodic state: amplitude %.3f %%, offset %.3f %%, loss %.3f %%"
              % ((name,) + tuple(100 * e for e in off)))
        if n_correct == 0:
            if off[1] < 5 * TP_TOL:
                failures.append("uncorrected: the offset is gone already (%.3f)" % off[1])
        elif max(off) > TP_TOL:
            failures.append("%s: %s off the periodic state" % (name, ", ".join("%.2f %%" % (100 * e) for e in off)))
    if failures:
        qvlib.fail("; ".join(failures))


# The rotor block on a CIRCUIT's constant voltage (time function 1) through
# 1 ohm, beside the bar's own current.
BLOCK_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                 "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n3\n* R *\n1.0\n* K *\n1\n"
                 "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")


def own_current_text(periods, n_correct, block_circuit, theta=0.0, nonlinear=False):
    """nonlinear: the iron saturating (Newton) under ten times the bar's
    current."""
    t = corrected_text(periods, n_correct, 1 if n_correct else 0, 0, theta=theta, own=True, nonlinear=nonlinear)
    if block_circuit:
        t = qvlib.swap(qvlib.swap(t, OWN[3], SUPPLIED[3]), "*END of SOURCE *", BLOCK_CIRCUIT + "*END of SOURCE *")
    if nonlinear:
        own = OWN[1].replace("SUFCUR 1 1 ", "SUFCUR 1 3 ")
        t = qvlib.swap(t, own, own.replace(repr(cur.I1), repr(10.0 * cur.I1)))
    return t


def own_series_rows(rundir, doc):
    """The sources' table of the run with the bar on its own sine current
    I1 V0 sin(2 pi t / T) (no CIRCUIT couples it): every printed step lists
    that current, in the print-out and output.json alike, and "-" for the
    voltage and flux linkage that no circuit solves for (output.json has
    none for the series rather than a 0)."""
    times = doc["STEP"]["TIME"]
    listed = doc["SOURCES"]["AMPLITUDE"]["1"]
    printed = [r[0] for r in series_rows(rundir)[1]]
    if not (len(times) == len(listed) == len(printed) > PERIOD):
        qvlib.fail("own current: %d steps, %d currents in output.json, %d printed" % (len(times), len(listed), len(printed)))
    w, scale = 2.0 * math.pi / (PERIOD * cur.DT), cur.I1 * V0
    worst_json = max(abs(I - scale * math.sin(w * t)) for I, t in zip(listed, times)) / scale
    worst_print = max(abs(I - scale * math.sin(w * t)) for I, t in zip(printed, times)) / scale
    print("own current: the bar's listed current off I1 V0 sin(wt) by %.1e (output.json), %.1e (printed) of the "
          "amplitude over %d steps" % (worst_json, worst_print, len(times)))
    # output.json keeps 12 digits: 1e-10 of the amplitude covers its rounding.
    if worst_json > 1e-10 or worst_print > 1e-5:
        qvlib.fail("own current: listed current off the given sine by %.1e / %.1e" % (worst_json, worst_print))
    rows = series_rows(rundir)
    if any(r[1:] != (None, None) for s in (1, 3) for r in rows[s]) or len(rows[3]) != len(times):
        qvlib.fail("own current: the series' voltage and flux linkage are listed as numbers")
    if any(k in doc["SOURCES"] and ("1" in doc["SOURCES"][k] or "3" in doc["SOURCES"][k]) for k in ("VOLTAGE", "FLUX")):
        qvlib.fail("own current: output.json lists a voltage or flux linkage of a series on its own current")


def own_current_correction(exe, work):
    """The bar's series on its own sine current and the rotor block on its
    own constant current, both on the face, the simplified correction at
    THETA 2/3 (the rotor's unknowns repeating): every solve converges, and
    the bar's Joule loss in the third period is within 1 % of a long plain
    run's settled period at THETA 2/3. The same with the rotor block on a
    CIRCUIT's constant voltage (its supply current repeats with the
    rotor), and with ten times the bar's current over saturating iron
    (Newton; the correction's state is the mean of two states, the nonlinear
    loads of the step after it as well: with the loads taken at the mean
    state the iteration's solves stalled from there on). The nonlinear
    run's reference is the 30th period (the last two 4e-7 apart)."""
    for name, block_circuit, nonlinear, periods in (("own currents", False, False, LONG_PERIODS),
                                                    ("block on a CIRCUIT", True, False, LONG_PERIODS),
                                                    ("saturating iron", False, True, NONLINEAR_LONG_PERIODS)):
        tag = name.replace(" ", "_")
        rundir = os.path.join(work, "tp_%s_long" % tag)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, own_current_text(periods, 0, block_circuit, nonlinear=nonlinear))
        ref = bar_loss(doc, periods - 1)
        rundir = os.path.join(work, "tp_%s_simplified" % tag)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, own_current_text(3, -HALF, block_circuit, nonlinear=nonlinear))
        text = open(os.path.join(rundir, ".stderr")).read()
        stalled = text.count("doesn't converge") + text.count("does not converge")
        if not block_circuit and not nonlinear:
            own_series_rows(rundir, doc)
        got = [bar_loss(doc, k) for k in range(3)]
        off = [abs(g - ref) / ref for g in got]
        print("%s, THETA 2/3: settled bar loss %.5e W; corrected periods off it by %s; %d solves short"
              % (name, ref, ", ".join("%.2f %%" % (100 * e) for e in off), stalled))
        if stalled:
            qvlib.fail("%s, THETA 2/3: %d solves stopped short" % (name, stalled))
        if off[2] > TP_TOL:
            qvlib.fail("%s, THETA 2/3: third period's bar loss %.2f %% off the settled period" % (name, 100 * off[2]))


def newton_at_a_curve_point(exe, work):
    """The bar's series on the CIRCUIT's sine voltage over saturating iron
    (Newton, the laws at the element centres), one plain period at THETA 1
    with THETA_NETWORK 2/3: in its seventh step the centre |B| of an iron
    element sits on a point of the B-H curve, where the residual jumps, and
    the iteration cycled about the jump near 2e-7 of its reference until it
    ran out. It holds the centre tangents there and ends: every step
    converges (NON_LINEAR_CONV 1e-11), and the bar current of each step
    that held them agrees with the same run at NON_LINEAR_CONV 1e-7 (whose
    steps end before any stall, holding nothing) within 1e-6 of the
    amplitude, the other steps within the loose run's own error (its last
    residuals reach 1.8e-8, 1e-5 of the amplitude in the current)."""
    currents = {}
    for conv in (1e-11, 1e-7):
        rundir = os.path.join(work, "newton_curve_point_%g" % conv)
        mesh(rundir, 0.0, True)
        t = qvlib.with_card(corrected_text(1, 0, 0, 0, nonlinear=True), "* ICCG_CONV",
                            "1e-12 1.0 100 1000 0 1.0 %r 0 0" % (2.0 / 3.0))
        t = qvlib.swap(t, "\n1e-11 1.0 60 0 0 0 0 0\n", "\n%r 1.0 60 0 0 0 0 0\n" % conv)
        qvlib.run(exe, rundir, t)
        text = open(os.path.join(rundir, ".stderr")).read()
        if "does not converge" in text or "doesn't converge" in text:
            qvlib.fail("curve point, NON_LINEAR_CONV %g: a step did not converge" % conv)
        # The steps (from 0) whose iteration held the centre tangents.
        held, step = set(), -1
        for line in open(os.path.join(rundir, "output")):
            if line.startswith("Non_linear iteration No.") and int(line.split()[3]) == 1:
                step += 1
            if "the centre tangents are held" in line:
                held.add(step)
        if (not held) != (conv > 1e-9):
            qvlib.fail("curve point, NON_LINEAR_CONV %g: the centre tangents held in steps %s" % (conv, sorted(held)))
        currents[conv] = ([r[0] for r in series_rows(rundir)[1]], held)
    (tight, held), (loose, _) = currents[1e-11], currents[1e-7]
    if len(tight) != PERIOD or len(loose) != PERIOD:
        qvlib.fail("curve point: %d and %d steps printed" % (len(tight), len(loose)))
    amplitude = max(abs(i) for i in loose)
    off = [abs(a - b) / amplitude for a, b in zip(tight, loose)]
    at_held = max(off[k] for k in held)
    print("Newton at a curve point: every step converged; steps %s held the centre tangents, their bar current "
          "within %.1e of the amplitude of the loosely converged run's (the others within %.1e)"
          % (", ".join(str(k + 1) for k in sorted(held)), at_held, max(off)))
    if at_held > 1e-6 or max(off) > 3e-5:
        qvlib.fail("curve point: bar currents %.2e apart in the held steps, %.2e in all" % (at_held, max(off)))


def circuit_nonlinear_correction(exe, work):
    """The bar on the CIRCUIT's sine voltage over saturating iron (Newton),
    the simplified correction at THETA 2/3: every solve converges, and the
    second period's bar current amplitude and offset and the bar's loss are
    within 1 % of the settled period of a plain run at THETA 2/3 (its
    NONLINEAR_LONG_PERIODS-th), the plain run's own offset more than 5 % off
    there; the NETWORK gives the CIRCUIT's currents."""
    runs = {}
    for name, periods, n_correct, network in (("plain", NONLINEAR_LONG_PERIODS, 0, False),
                                              ("circuit", 3, -HALF, False), ("network", 3, -HALF, True)):
        rundir = os.path.join(work, "tp_nonlinear_%s" % name)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, corrected_text(periods, n_correct, 1 if n_correct else 0, 0, theta=0.0,
                                                    network=network, nonlinear=True))
        text = open(os.path.join(rundir, ".stderr")).read()
        if "does not converge" in text or "doesn't converge" in text:
            qvlib.fail("saturating iron on a %s: a solve stopped short" % name)
        runs[name] = (series_rows(rundir)[1], doc)
    ref = bar_figures(runs["plain"][0], runs["plain"][1], NONLINEAR_LONG_PERIODS - 1)
    plain, got = bar_figures(*runs["plain"], 1), bar_figures(*runs["circuit"], 1)
    off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
    worst = max(abs(a[0] - b[0]) for a, b in zip(runs["network"][0], runs["circuit"][0])) / ref[0]
    print("saturating iron on a CIRCUIT, THETA 2/3: second period off the settled one: amplitude %.3f %%, offset "
          "%.3f %%, loss %.3f %% (plain offset %.2f %%); NETWORK currents %.1e of the amplitude apart"
          % (100 * off[0], 100 * off[1], 100 * off[2], 100 * abs(plain[1] - ref[1]) / ref[0], worst))
    if max(off) > TP_TOL or abs(plain[1] - ref[1]) / ref[0] < 5 * TP_TOL or worst > 1e-6 or \
            len(runs["network"][0]) != 3 * PERIOD:
        qvlib.fail("saturating iron on a CIRCUIT: %s off, plain offset %.3f, NETWORK %.2e apart"
                   % (", ".join("%.3f" % e for e in off), abs(plain[1] - ref[1]) / ref[0], worst))


# The nonlinear plain run's periods (its Newton steps at THETA 2/3 leave
# their tolerance in the 33rd period).
NONLINEAR_LONG_PERIODS = 30


# The ELMCUR bar's CIRCUIT resistance: its current's offset then decays
# over a few periods (through TP_R_EXT, over hundreds).
ELMCUR_R_EXT = 1.0e-5
DRIVEN_LONG_PERIODS = 40


def beside_driven_series(exe, work):
    """A SUFCUR series on a face beside an ELMCUR series of a CIRCUIT on the
    face, the simplified correction at THETA 2/3 (the rotor's unknowns
    repeating, the supply's current with the stator): the ELMCUR bar on its
    sine voltage beside the rotor block's own current. The bar current's
    amplitude and offset (of the amplitude) and the stator loop's loss in
    the second period within 1 % of a long plain run's settled period, the
    plain run's offset five times that; every solve converges; on a
    NETWORK, the CIRCUIT's currents."""
    failures = []
    for name, make, material in (("ELMCUR bar", elmcur_bar_text, cur.LOOP),):
        tag = name.replace(" ", "_")
        rundir = os.path.join(work, "tp_%s_long" % tag)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, make(DRIVEN_LONG_PERIODS, 0, 0))
        ref = bar_figures(series_rows(rundir)[1], doc, DRIVEN_LONG_PERIODS - 1, material)
        for run, n_correct, option in (("plain", 0, 0), ("simplified", -HALF, 1)):
            rundir = os.path.join(work, "tp_%s_%s" % (tag, run))
            mesh(rundir, 0.0, True)
            doc = qvlib.run(exe, rundir, make(2, n_correct, option))
            got = bar_figures(series_rows(rundir)[1], doc, 1, material)
            off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
            print("%s, %s, THETA 2/3: second period off the periodic state: amplitude %.3f %%, offset %.3f %%, "
                  "loss %.3f %%" % ((name, run) + tuple(100 * e for e in off)))
            if n_correct == 0 and off[1] < 5 * TP_TOL:
                failures.append("%s, plain: the offset is gone already (%.3f)" % (name, off[1]))
            if n_correct != 0 and max(off) > TP_TOL:
                failures.append("%s: %s off the periodic state" % (name, ", ".join("%.2f %%" % (100 * e) for e in off)))
        circuit = series_rows(rundir)[1]
        rundir = os.path.join(work, "tp_%s_network" % tag)
        mesh(rundir, 0.0, True)
        qvlib.run(exe, rundir, make(2, -HALF, 1, network=True))
        rows = series_rows(rundir)[1]
        worst = max(abs(a[0] - b[0]) for a, b in zip(rows, circuit)) / ref[0] if len(rows) == len(circuit) else 1.0
        print("%s, network simplified: %d steps, currents of the CIRCUIT run to %.1e of the amplitude"
              % (name, len(rows), worst))
        if len(rows) != 2 * PERIOD or worst > 1e-6:
            failures.append("%s, network: %d steps, currents off the CIRCUIT run by %.2e" % (name, len(rows), worst))
    if failures:
        qvlib.fail("; ".join(failures))


# The full correction: the rotor block neither conducts nor carries a
# current (beside a rotor's conductor on the face the full correction takes
# no stator series); the face snaps positions within FULL_FITNESS of a grid
# step, above the rounding of the mesh's coordinates.
FULL_FITNESS = 1.0e-6
# name, THETA (0: 2/3), N_BACK, NETWORK, own current, FITNESS
FULL_RUNS = (("THETA 1", 1.0, 0, False, False, FULL_FITNESS, cur.T_CELLS),
             ("THETA 2/3", 0.0, 0, False, False, FULL_FITNESS, cur.T_CELLS),
             ("THETA 2/3 unsnapped", 0.0, 0, False, False, 0.0, cur.T_CELLS),
             ("THETA 2/3 N_BACK 2", 0.0, 2, False, False, FULL_FITNESS, cur.T_CELLS),
             ("network THETA 2/3", 0.0, 0, True, False, FULL_FITNESS, cur.T_CELLS),
             ("own current THETA 2/3", 0.0, 0, False, True, FULL_FITNESS, cur.T_CELLS),
             ("coarse grid THETA 2/3", 0.0, 0, False, False, 0.0, COARSE_DIVISION),
             ("coarse grid THETA 1/2", 0.5, 0, False, False, 0.0, COARSE_DIVISION))


def on_division(t, division):
    """The control input t with its face grid of `division` positions."""
    if division == cur.T_CELLS:
        return t
    return qvlib.swap(t, "\n2 1 %d %d 0.0 0 1 0\n" % (cur.T_CELLS, cur.FACE_MAT),
                      "\n2 1 %d %d 0.0 0 1 0\n" % (division, cur.FACE_MAT))


def full_correction(exe, work):
    """The bar's SUFCUR series on the face, the full anti-periodic
    correction (TP_EEC_OPTION 0), against the settled period of a long plain
    run at the same THETA: on its sine voltage the bar current's amplitude
    and offset (of the amplitude) and the bar's Joule loss in the second
    period within 1 % (the plain run's offset five times that), also placed
    back by N_BACK 2; on its own sine current the bar's loss in the second
    period within 1 %. Every solve converges; the NETWORK gives the CIRCUIT's
    currents."""
    refs, failures, circuit = {}, [], {}
    for theta, own, division in ((1.0, False, cur.T_CELLS), (0.0, False, cur.T_CELLS), (0.0, True, cur.T_CELLS),
                                 (0.0, False, COARSE_DIVISION), (0.5, False, COARSE_DIVISION)):
        rundir = os.path.join(work, "full_long_theta%g%s_d%d" % (theta, "_own" if own else "", division))
        mesh(rundir, 0.0, True)
        # Unsnapped: the snapping moves the face edges by 1e-9 of a grid step.
        doc = qvlib.run(exe, rundir, on_division(corrected_text(LONG_PERIODS, 0, 0, 0, theta=theta, own=own,
                                                                block=False), division))
        key = theta, own, division
        if own:
            refs[key] = bar_loss(doc, LONG_PERIODS - 1)
            continue
        rows = series_rows(rundir)[1]
        refs[key] = bar_figures(rows, doc, LONG_PERIODS - 1)
        plain = bar_figures(rows, doc, 1)
        print("full, plain THETA %g, DIVISION %d: second period's offset %.2f %% of the amplitude off the settled "
              "period" % (theta, division, 100 * abs(plain[1] - refs[key][1]) / refs[key][0]))
        if abs(plain[1] - refs[key][1]) < 5 * TP_TOL * refs[key][0]:
            failures.append("full, plain THETA %g, DIVISION %d: the offset is gone already" % (theta, division))
    for name, theta, n_back, network, own, fitness, division in FULL_RUNS:
        ref = refs[theta, own, division]
        rundir = os.path.join(work, "full_" + name.replace(" ", "_").replace("/", "_"))
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, on_division(corrected_text(3, -HALF, 0, n_back, theta=theta, network=network,
                                                                own=own, block=False, fitness=fitness), division))
        stalled = open(os.path.join(rundir, ".stderr")).read().count("doesn't converge")
        if stalled:
            failures.append("full, %s: %d solves stopped short" % (name, stalled))
        if own:
            off = (abs(bar_loss(doc, 1) - ref) / ref,)
            print("full, %-22s: second period's bar loss off the settled period by %.3f %%" % (name, 100 * off[0]))
        elif network:
            rows, other = series_rows(rundir)[1], circuit["THETA 2/3"]
            worst = max(abs(a[0] - b[0]) for a, b in zip(rows, other)) / ref[0] if len(rows) == len(other) else 1.0
            print("full, %-22s: %d steps, currents of the CIRCUIT run to %.1e of the amplitude" % (name, len(rows), worst))
            if len(rows) != 3 * PERIOD or worst > 1e-6:
                failures.append("full, network: currents off the CIRCUIT run by %.2e" % worst)
            continue
        else:
            rows = series_rows(rundir)[1]
            circuit[name] = rows
            got = bar_figures(rows, doc, 1)
            off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
            print("full, %-22s: second period off the periodic state: amplitude %.3f %%, offset %.3f %%, loss %.3f %%"
                  % ((name,) + tuple(100 * e for e in off)))
        if max(off) > TP_TOL:
            failures.append("full, %s: %s off the periodic state" % (name, ", ".join("%.2f %%" % (100 * e) for e in off)))
    if failures:
        qvlib.fail("; ".join(failures))


# The rotor block's own current a sine of zero mean repeating each half
# period (time function 4), the block slow enough to keep its start's error
# over periods.
ROTOR_BLOCK_SIGMA = 3.0e6


def rotor_block_text(periods, n_correct, n_back, time_id=4):
    """The bar on its own sine current, the rotor block of ROTOR_BLOCK_SIGMA
    on I3 sin(4 pi t / T) (time_id 4) or on I3 constant (1), THETA 1."""
    t = corrected_text(periods, n_correct, 0, n_back, own=True)
    t = qvlib.swap(t, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BLOCK, TP_BLOCK_SIGMA),
                   "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BLOCK, ROTOR_BLOCK_SIGMA))
    t = qvlib.swap(t, "SUFCUR 3 1 %d " % cur.BLOCK_IN, "SUFCUR 3 %d %d " % (time_id, cur.BLOCK_IN))
    count = re.search(r"\* NO_DATA \*\n(\d+) 0\n", t)
    t = t[:count.start(1)] + str(int(count.group(1)) + 1) + t[count.end(1):]
    function = ("* TIME_ID * OPTION *\n4 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n"
                % (HALF * cur.DT))
    return qvlib.swap(t, "* MOTION *  NO_MOTIONS", function + "* MOTION *  NO_MOTIONS")


def step_losses_off(doc, ref, material, k):
    """The largest step loss of `material` in period k off the settled
    period `ref` (its step losses), of the settled period's largest."""
    got = doc.get("HEAT", {}).get("JOULE", {}).get(str(material), [])[k * PERIOD:(k + 1) * PERIOD]
    if len(got) != PERIOD:
        qvlib.fail("period %d: %d steps' Joule loss of material %d" % (k, len(got), material))
    return max(abs(a - b) for a, b in zip(got, ref)) / max(abs(b) for b in ref)


# The rotor block's current: name, time function (4: the sine of zero mean
# over the half period; 1: constant, whose settled state keeps a mean current
# through the block and a scalar potential growing by the mean voltage times
# the half period), the steps (0 transient, 1 steady-current, 2
# steady-current with the block moving on its regular mesh at
# MOVING_VELOCITY), N_BACK, the period (from 0) whose step losses are held
# to TP_TOL; the plain run's second period is more than that off.
ROTOR_BLOCK_RUNS = (("sine", 4, 0, 1, 1), ("constant", 1, 0, 2, 1), ("constant", 1, 0, 1, 2),
                    ("constant, steady current", 1, 1, 2, 1),
                    ("constant, moving block", 1, 2, 2, 1), ("constant, moving block", 1, 2, 1, 2))
# The block's motion terms in its nodal rows change the plain run's losses
# by a tenth at this speed.
MOVING_VELOCITY = 300.0
STEP_FORMS = ("", ", steady current", ", moving block")


def rotor_block_full_correction(exe, work):
    """The full anti-periodic correction beside the rotor block's own surface
    current and the bar's own sine current, both on the face: the step
    losses of the block and the bar within 1 % of a long plain run's settled
    period, every solve converging; the plain run's block more than 1 % off
    in the second period. On the block's sine of zero mean over the half
    period in the second period placed back by N_BACK 1; on its constant
    current in the second period by N_BACK 2 and in the third by N_BACK 1
    (the second 5.2 % off there, the plain run 11.7 %), and so as
    steady-current steps by N_BACK 2, and with the block moving on its
    regular mesh as well by N_BACK 2 and 1."""
    failures = []
    for time_id, steady in sorted(set(r[1:3] for r in ROTOR_BLOCK_RUNS)):
        def make(periods, n_correct, n_back):
            t = rotor_block_text(periods, n_correct, n_back, time_id)
            if steady == 2:
                return moving_block(t, MOVING_VELOCITY)
            return steady_current(t, 0) if steady else t
        tag = "%d%s" % (time_id, ("", "_steady", "_moving")[steady])
        rundir = os.path.join(work, "rotor_block_long_" + tag)
        mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, make(LONG_PERIODS, 0, 0))
        last = slice((LONG_PERIODS - 1) * PERIOD, LONG_PERIODS * PERIOD)
        refs = {m: doc["HEAT"]["JOULE"][str(m)][last] for m in (cur.BLOCK, cur.BAR)}
        runs = [("plain", 0, 0, 1)] + [(name, -HALF, n_back, k) for name, t, s, n_back, k in ROTOR_BLOCK_RUNS
                                       if (t, s) == (time_id, steady)]
        for name, n_correct, n_back, k in runs:
            label = "rotor block's own current (%s), %s%s" % (
                name if n_correct else ("sine", "constant")[time_id == 1] + STEP_FORMS[steady],
                "full" if n_correct else "plain", ", N_BACK %d" % n_back if n_back else "")
            rundir = os.path.join(work, "rotor_block_%s_%d_%d" % (tag, n_correct, n_back))
            mesh(rundir, 0.0, True)
            doc = qvlib.run(exe, rundir, make(k + 1, n_correct, n_back))
            stalled = open(os.path.join(rundir, ".stderr")).read().count("doesn't converge")
            off = {m: step_losses_off(doc, refs[m], m, k) for m in refs}
            print("%s: period %d's step losses off the settled period: block %.3f %%, bar %.3f %%; %d solves short"
                  % (label, k + 1, 100 * off[cur.BLOCK], 100 * off[cur.BAR], stalled))
            if stalled:
                failures.append("%s: %d solves stopped short" % (label, stalled))
            if n_correct == 0 and off[cur.BLOCK] < TP_TOL:
                failures.append("%s: the block's error is gone already (%.3f %%)" % (label, 100 * off[cur.BLOCK]))
            if n_correct != 0 and max(off.values()) > TP_TOL:
                failures.append("%s: block %.2f %%, bar %.2f %% off the settled period"
                                % (label, 100 * off[cur.BLOCK], 100 * off[cur.BAR]))
    if failures:
        qvlib.fail("; ".join(failures))


GROWING_SIGMA = 3.0e7
GROWING_PERIODS = 8


def growing_text(periods, n_correct):
    """The bar on its own sine current beside the rotor block of
    GROWING_SIGMA without a source of its own, N_BACK 1, THETA 1."""
    t = corrected_text(periods, n_correct, 0, 1 if n_correct else 0, own=True)
    t = qvlib.swap(t, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BLOCK, TP_BLOCK_SIGMA),
                   "\n%d 0 0 %r 1 0 0 0 0 0\n" % (cur.BLOCK, GROWING_SIGMA))
    return qvlib.swap(t, "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                      "SUFCUR 3 1 %d %r 1 0\n" % (cur.BLOCK_IN, cur.I3), "")


def growing_correction(exe, work):
    """The corrections beside the slow rotor block and the bar grow from
    period to period: the run warns, its output.json records the failure
    and it ends with status 3, its last period's block loss far off the
    settled period of a long plain run."""
    rundir = os.path.join(work, "growing_long")
    mesh(rundir, 0.0, True)
    doc = qvlib.run(exe, rundir, growing_text(LONG_PERIODS, 0))
    settled = sum(doc["HEAT"]["JOULE"][str(cur.BLOCK)][(LONG_PERIODS - 1) * PERIOD:]) / PERIOD
    rundir = os.path.join(work, "growing_full")
    mesh(rundir, 0.0, True)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(growing_text(GROWING_PERIODS, -HALF))
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    stderr = open(os.path.join(rundir, ".stderr")).read()
    with open(os.path.join(rundir, "output.json")) as f:
        got = json.load(f)
    last = sum(got["HEAT"]["JOULE"][str(cur.BLOCK)][(GROWING_PERIODS - 1) * PERIOD:]) / PERIOD
    print("growing correction: status %d, the block's last period's loss %.3g times the settled period's"
          % (status, last / settled))
    if status != 3 or "grew in each of the last three periods" not in stderr:
        qvlib.fail("growing correction: status %d, warning %s" % (status, "grew in each" in stderr))
    error = got.get("ERROR", {})
    if error.get("EXIT_CODE") != 3 or "grew from period to period" not in error.get("MESSAGE", ""):
        qvlib.fail("growing correction: output.json records %s" % error)
    if abs(last - settled) < 10 * settled:
        qvlib.fail("growing correction: the block's loss %.3g of the settled %.3g: the run flagged a settled run"
                   % (last, settled))


def bar_loss(doc, k):
    """The bar's mean Joule loss over period k."""
    loss = doc.get("HEAT", {}).get("JOULE", {}).get(str(cur.BAR), [])[k * PERIOD:(k + 1) * PERIOD]
    if len(loss) != PERIOD:
        qvlib.fail("period %d: %d steps' Joule loss of the bar" % (k, len(loss)))
    return sum(loss) / PERIOD


def steady_current(t, phi):
    """Transient steps of the steady-current form (no regular mesh) with
    PHI_OPTION phi."""
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi)
    lines = t.split("\n")
    i = lines.index("* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *")
    lines[i + 1] = " ".join(lines[i + 1].split()[:7] + ["1"])
    t = "\n".join(lines)
    return qvlib.swap(t, "* NO_MAT_IDS", "* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS")


STEADY_STEPS = 20


def steady_current_phi_option(exe, work):
    """Steady-current steps, the rotor turning one grid step per step: with
    the scalar potential itself (PHI_OPTION 1) the terminals of both meshes
    on the face give the field of PHI_OPTION 0 at every step on their own
    currents, and PHI_OPTION 0's series currents and flux linkages as series
    of a CIRCUIT and of a NETWORK."""
    steps = cur.STEPS
    cur.STEPS = STEADY_STEPS
    try:
        for name, block, driven in (("own", "", ()), ("circuit", CIRCUIT, (1, 3)), ("network", NETWORK, (1, 3))):
            runs = {}
            for phi in (0, 1):
                rundir = os.path.join(work, "steady_%s_%d" % (name, phi))
                mesh(rundir, 0.0, True)
                qvlib.run(exe, rundir, steady_current(transient(text(block, driven=driven), True,
                                                                TURNING_FROM * cur.STEP, cur.STEP / cur.DT), phi))
                runs[phi] = rundir
            fa, fb = base.step_rows(runs[1]), base.step_rows(runs[0])
            if len(fa) != STEADY_STEPS or sorted(fa) != sorted(fb):
                qvlib.fail("steady current, %s: steps %s against %s" % (name, sorted(fa), sorted(fb)))
            for time in sorted(fa):
                base.compare(fa[time], fb[time], "steady current, %s, t = %g s: PHI_OPTION 1 against 0" % (name, time))
            if driven:
                a, b = series_rows(runs[1]), series_rows(runs[0])
                for s in driven:
                    if len(a[s]) != STEADY_STEPS:
                        qvlib.fail("steady current, %s: %d steps of series %d" % (name, len(a[s]), s))
                    sources.compare_series(a[s], b[s], "steady current, %s, series %d: PHI_OPTION 1 against 0"
                                           % (name, s))
    finally:
        cur.STEPS = steps


def given_start_stopped(exe, work):
    """The supplies of both series given their current without a stored
    field (a CIRCUIT's INITIAL_CURRENT, a NETWORK's SETI): the static start
    stops right after the mesh is read, naming the first conductor on the
    face, in transient steps and in steady-current steps without PHI_OPTION
    (the start's static current of the conductors is not formed on the
    face's grid unknowns)."""
    given = {"circuit": CIRCUIT.replace("1 1 3 0.0\n2 1 3 0.0\n", "1 1 3 %r\n2 1 3 %r\n" % (V0, V0)),
             "network": NETWORK.replace("FEM 3 2 1 1\n", "FEM 3 2 1 1\nSETI 1 %r\n" % V0)}
    for name, form in (("transient", lambda t: t), ("steady_0", lambda t: steady_current(t, 0))):
        for drive in ("circuit", "network"):
            rundir = os.path.join(work, "given_start_%s_%s" % (name, drive))
            mesh(rundir, 0.0, True)
            qvlib.expect_stopped_after_mesh(
                exe, rundir, form(transient(text(given[drive]), True, TURNING_FROM * cur.STEP, cur.STEP / cur.DT)),
                "in a run with sliding surfaces (MOTION 2) beside a SUFCUR source where element", "system_matrices")


SETTLING_STEPS = 200


def given_start_settled(exe, work):
    """The conforming sector (no sliding face), transient steps: the supplies
    given the settled currents of a long plain run without a stored field
    start in the static field of those direct currents through the bar and
    the block, and every step keeps them: currents and flux linkages within
    1e-8 of the long run's last step, where the first step from no current
    is more than a tenth off."""
    steps = cur.STEPS
    try:
        cur.STEPS = SETTLING_STEPS
        plain = os.path.join(work, "given_start_settling")
        mesh(plain, 0.0, False)
        qvlib.run(exe, plain, transient(text(CIRCUIT), False, 0.0))
        settled = {s: row[-1] for s, row in series_rows(plain).items() if s in (1, 3)}
        cur.STEPS = steps
        given = CIRCUIT.replace("1 1 3 0.0\n2 1 3 0.0\n", "1 1 3 %r\n2 1 3 %r\n" % (settled[1][0], settled[3][0]))
        rundir = os.path.join(work, "given_start_settled")
        mesh(rundir, 0.0, False)
        qvlib.run(exe, rundir, transient(text(given), False, 0.0))
    finally:
        cur.STEPS = steps
    if "The start: the static current of the conductors" not in open(os.path.join(rundir, "output")).read():
        qvlib.fail("given start: no static current of the conductors")
    rows, first = series_rows(rundir), series_rows(plain)
    for s in (1, 3):
        if len(rows[s]) != cur.STEPS:
            qvlib.fail("given start: %d steps of series %d" % (len(rows[s]), s))
        for column, quantity in ((0, "current"), (2, "flux linkage")):
            worst = max(abs(r[column] - settled[s][column]) for r in rows[s]) / abs(settled[s][column])
            off = abs(first[s][0][column] - settled[s][column]) / abs(settled[s][column])
            print("given start, series %d: the %s of every step within %.1e of the settled %.9e (from no current "
                  "the first step %.1e off)" % (s, quantity, worst, settled[s][column], off))
            if worst > 1e-8 or off < 0.1:
                qvlib.fail("given start, series %d: the %s leaves the settled state by %.3e" % (s, quantity, worst))


GIVEN = 20000.0  # A, each supply's start current (the steps settle near 17 kA)


def static_and_given_start_on_face(exe, work):
    """Steady-current analysis with PHI_OPTION 1, the rotor held
    TURNING_FROM grid steps on: the static run on current supplies of GIVEN
    gives the conforming sector's field (the faces' static block carries the
    current of the conductors along the face into the grid rows); the
    supplies given GIVEN without a stored field (CIRCUIT and NETWORK) meet
    the conforming sector started the same way in every step's currents and
    flux linkages (1e-7, the steps' own solver noise) and field (1e-6 of the
    largest), where the first step from no current is more than a tenth
    off."""
    turn = TURNING_FROM * cur.STEP
    currents = CIRCUIT.replace("1 1 3 0.0\n2 1 3 0.0\n", "1 0 3 0.0\n2 0 3 0.0\n")
    static = {}
    for sliding in (True, False):
        rundir = os.path.join(work, "static_on_face_%s" % ("sliding" if sliding else "conforming"))
        mesh(rundir, turn, sliding)
        t = text(currents)
        t = sector.sliding_sector(t, cur.T_CELLS, cur.FACE_MAT, cur.SECTOR, turn - MESH_TURN) if sliding \
            else sector.conforming_sector(t, cur.SECTOR)
        t = qvlib.swap(sup.with_supply(t), "\n%r 0 0 0 0 0 0\n" % V0, "\n%r 0 0 0 0 0 0\n" % GIVEN)
        t = steady_current(base.steps_input(t, 1, motion=2 if sliding else 0), 1)
        # (the static operator is singular without a tree gauge: its solver
        # meets 1e-10 and no further)
        t = qvlib.with_card(t, "* ICCG_CONV", "1e-10 1.0 100 1000 0 1.0 1.0 0 0")
        qvlib.run(exe, rundir, t)
        static[sliding] = base.step_rows(rundir)
    if sorted(static[True]) != sorted(static[False]) or len(static[True]) != 1:
        qvlib.fail("static run on the face: steps %s against %s" % (sorted(static[True]), sorted(static[False])))
    for time in static[True]:
        base.compare(static[True][time], static[False][time], "static steady-current run, conductors on the face, "
                     "against the conforming sector")
    given = {"circuit": CIRCUIT.replace("1 1 3 0.0\n2 1 3 0.0\n", "1 1 3 %r\n2 1 3 %r\n" % (GIVEN, GIVEN)),
             "network": NETWORK.replace("FEM 3 2 1 1\n", "FEM 3 2 1 1\nSETI 1 %r\n" % GIVEN).replace(
                 "FEM 6 4 1 3\n", "FEM 6 4 1 3\nSETI 4 %r\n" % GIVEN)}
    for drive in ("circuit", "network"):
        runs = {}
        for sliding in (True, False):
            rundir = os.path.join(work, "given_on_face_%s_%s" % (drive, "sliding" if sliding else "conforming"))
            mesh(rundir, turn, sliding)
            qvlib.run(exe, rundir, steady_current(transient(text(given[drive]), sliding, turn), 1))
            if "The start: the static field of the supplies' given currents" not in \
                    open(os.path.join(rundir, "output")).read():
                qvlib.fail("given start on the face, %s: no static start" % drive)
            runs[sliding] = rundir
        a, b = series_rows(runs[True]), series_rows(runs[False])
        for s in (1, 3):
            if len(a[s]) != cur.STEPS or len(b[s]) != cur.STEPS:
                qvlib.fail("given start on the face, %s: %d and %d steps" % (drive, len(a[s]), len(b[s])))
            for column, quantity in ((0, "current"), (2, "flux linkage")):
                worst = max(abs(x[column] - y[column]) / abs(y[column]) for x, y in zip(a[s], b[s]))
                print("given start on the face, %s, series %d: the %s within %.1e of the conforming sector's"
                      % (drive, s, quantity, worst))
                if worst > 1e-7:
                    qvlib.fail("given start on the face, %s, series %d: the %s %s against %s"
                               % (drive, s, quantity, a[s], b[s]))
        fa, fb = base.step_rows(runs[True]), base.step_rows(runs[False])
        if sorted(fa) != sorted(fb) or len(fa) != cur.STEPS:
            qvlib.fail("given start on the face, %s: steps %s against %s" % (drive, sorted(fa), sorted(fb)))
        for time in sorted(fa):
            base.compare(fa[time], fb[time], "given start on the face, %s, t = %g s, against the conforming sector"
                         % (drive, time), relative=1e-6)
    rundir = os.path.join(work, "given_on_face_none")
    mesh(rundir, turn, True)
    qvlib.run(exe, rundir, steady_current(transient(text(CIRCUIT), True, turn), 1))
    first, started = series_rows(rundir)[1][0][0], series_rows(os.path.join(work, "given_on_face_circuit_sliding"))[1][0][0]
    print("from no current the bar's first step takes %.6e A, given %g A %.6e A" % (first, GIVEN, started))
    if abs(first - started) < 0.1 * started:
        qvlib.fail("the given start leaves the first step as from no current")


def main(exe, work):
    steady_current_phi_option(exe, work)
    given_start_stopped(exe, work)
    static_and_given_start_on_face(exe, work)
    given_start_settled(exe, work)
    stopped_on_mesh(exe, work)
    full_correction(exe, work)
    rotor_block_full_correction(exe, work)
    growing_correction(exe, work)
    simplified_correction(exe, work)
    own_current_correction(exe, work)
    newton_at_a_curve_point(exe, work)
    circuit_nonlinear_correction(exe, work)
    beside_driven_series(exe, work)
    rows = held(exe, work)
    turning(exe, work, rows)
    ac(exe, work)
    print("surface-current series on the face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
