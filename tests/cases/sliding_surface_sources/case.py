"""COIL sources in sliding-surface (MOTION 2) runs: a 90-degree sector of a
rotor (r 0.2 .. 0.5 m, mesh 1) inside a stator (r 0.5 .. 0.8 m), the
sliding cylinder r = 0.5 with eight grid positions per sector (one per mesh
cell), three layers along z.

Each coil is a thick circular loop (an ARC of a full turn, axis along z) in
a pocket of air that forms its own reduced-potential region, one cell away
from the face: the stator coil (IN_ROTOR 0) in a stator pocket, the rotor
coil (IN_ROTOR 1, given where the rotor stands at rest) in a rotor pocket
that turns with the rotor. Iron in the stator (a tooth on the face) and in
the rotor makes the field depend on the rotor's position.

- Static: the rotor turned by k grid steps must give, in every element, the
  field of the conforming sector (no sliding face) whose rotor materials and
  rotor coil are turned by the same angle and solved afresh.
  B integrated at points off the mesh (the rotor's elements placed where
  they stand) and the forces on both coils (the rotor coil's field taken
  into its rotor's frame) must agree with the conforming sector's too.
- Transient without conductors, the coil currents ramped from zero
  (I = t I0): the start x = 0 is the static solution at t = 0, and
  theta K_n x_n = theta f_n + (1 - theta)(f_(n-1) - K_(n-1) x_(n-1)) then
  keeps every step on the static field of its position and current, so
  step n must be n times the static run's field at the same position.
- The midpoint of two stored steps (TIME_DIFF 2) with the rotor turning:
  every element's B at the midpoint, taken in the element's own frame (the
  rotor's turned back by the rotor's angle), is the mean of its B at the two
  steps; with the rotor held and the currents at sin(w t) I0, the
  midpoint's error against the static field of sin(w t_mid) I0 (the
  coils' own field is taken at t_mid, the solved field is the mean of the
  steps) is sin(w t_mid) (1 - cos(w dt / 2)) times the solved field of I0:
  of second order, (1 - cos(3 w / 2)) / (1 - cos(w / 2)), nearly nine,
  times smaller at a third of the step.
- The face given by an input line (LINE_INPUT) instead of line elements:
  the same fields; a line that holds no mesh edge stops before the solve.
- From 5 grid steps on the rotor coil's pocket meets and then crosses the
  sector's periodic boundary: the sliding run must give the field of the
  whole ring (four sectors, no periodic boundary) turned as far, and so
  must the conforming sector whose pocket runs across its boundary, its
  COIL holding the loop's images; a conforming sector whose pocket ends on
  its periodic boundary stops in pre-processing.
- A coil whose pocket lies in the other mesh, or touches the face, stops
  right after the mesh is read, naming the element; a COIL with the reduced
  scalar potential stops when the control input is read.

Element currents (ELMCUR): axial bars, a go and a return bar in the stator
and in the rotor (IN_ROTOR 1), each element carrying its current from its
lower face to its upper face (or back), one cell away from the face. The
static run turned by k grid steps must equal the conforming sector with the
rotor bars turned, in every element and in B integrated at points off the
mesh (iron and bars); a transient run without conductivity settles on the
static field of its position (the start error halves at every step with
theta 2/3), so after 41 grid steps, one sector and one step on, it must give
the static field one step on. The same with the iron saturating (Newton,
the stator bars at seven times the rotor bars' current), where the runs
with 1 and 4 threads must also give one field to round-off. A bar touching
the face that a NETWORK drives in a run with the time-periodic correction,
or lying in the other mesh than its IN_ROTOR names, stops before the solve.

The rotor bars as the series of a voltage supply (CIRCUIT, and the same as
the FEM element of a NETWORK): static runs
turned by k grid steps give the conforming sector's field and flux linkage
(and the current V0 / R), also with the iron saturating; transient runs with
the rotor held k grid steps on give the conforming sector's current and flux
linkage at every step, linear and with the iron saturating (Newton), where
the CIRCUIT and the NETWORK give one current. Without the stator bars the
current rises by the R-L law: L from the static run's flux linkage, each
step on the trapezoidal recurrence of the supply equation, and the error
against V0/R (1 - exp(-t R/L)) falls fourfold as the step halves. AC
runs with the stator bars on a current supply and the rotor bars on a
voltage supply: at slip s the rotor sees s f, so the sliding run equals the
conforming sector's run at s f (field, rotor current) except for the stator
supply's voltage j w psi, 1/s times the conforming run's.

The stator coil alone as the series of a voltage supply (its air-core
inductance from CALC_IND), transient, the rotor held k grid steps on: every
step's current, flux linkage and the last step's B equal the conforming
sector's turned as far; linear, and with the iron saturating (Newton)
beside a conductor in the rotor at theta 1, 2/3 and 1/2, where the NETWORK
gives the CIRCUIT's rows. Newton with the rotor turning one grid step per
step: without conductors each step is the static field of its current where
the rotor stands (the conforming sector solved statically at each printed
current gives the step's B and flux linkage), the supply follows
V0 = R I + d psi / dt across the turn, and theta 2/3 and 1/2 give the
currents of theta 1. A loop whose
axis points at the rotor on such a supply: static runs (linear and Newton)
turned by k grid steps give the conforming sector's field and the current
V0 / R; AC runs at slip s, the rotor's conducting block beneath the loop,
the rotor k grid steps on, give the conforming sector's supply current at
every phase and field when it is solved at f with the block's conductivity
times s (the stator supply sees f), linear and Newton on the first
harmonic; the NETWORK form gives the CIRCUIT's current and field (the
pocket's field holds the coil's own at the network's current). The full
time-periodic correction of a Newton run with the rotor (and its conductor)
turning under the stator coil on a sine supply: every step of the second
period (anti-periodic form) or the third (periodic form) at theta 1 and 1/2
within 1 % of a long plain run's settled period, the anti-periodic
simplified correction at theta 1, 2/3 and 1/2 likewise, the NETWORK giving
the CIRCUIT's currents; on a direct voltage the anti-periodic correction
stops when the control input is read (the stator's supply does not change
sign over half a period). The supply given INITIAL_CURRENT I0 (the iron
saturating) without a stored field, the rotor turning from three grid
steps on: Newton starts it in the static field of I0 there, and every step
must be the two-run path's (the static Newton run at that position on a
current supply of I0, then the transient run restarted from its
solutions) to the Newton tolerance. A CIRCUIT in a Newton AC run stops when the
control input is read (series beside and of rotor coils:
sliding_rotor_coil_circuit, sliding_rotor_coil_series and
tp_correction_sliding_rotor_coils)."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import mesh
import qvlib
import sector

FACE_MAT, SECTOR, T_CELLS = 9, 90.0, 8
STEP = SECTOR / T_CELLS
RS_ROTOR = [0.2, 0.3, 0.4, 0.5]
RS_STATOR = [0.5, 0.6, 0.7, 0.8]
TS = [STEP * j for j in range(T_CELLS + 1)]
ZS = [0.0, 0.1, 0.2, 0.3]
IRON, AIR, STATOR_POCKET, ROTOR_POCKET = 2, 3, 5, 6
# A conducting block in the rotor, one cell deep at its inner radius, off the
# face and the pockets.
CONDUCTOR, CONDUCTOR_SIGMA = 12, 1.0e7
CURRENT = 50000.0
# The cells of the pockets (r 0.6 .. 0.7 and 0.3 .. 0.4, the middle layer);
# the loops at their centres.
STATOR_CELLS, ROTOR_CELLS = (5, 6), (1, 2)


def in_cells(t, cells):
    return cells[0] * STEP < t < (cells[1] + 1) * STEP


def material(turn_deg, conductor=False):
    """Materials at the cell centre (r, t in degrees, z); the rotor's turned
    by turn_deg; conductor: the rotor's conducting block in its cells 5 and 6
    at r 0.2 .. 0.3."""
    def pick(r, t, z):
        middle = 0.1 < z < 0.2
        if r > 0.5:
            if 0.6 < r < 0.7 and middle and in_cells(t, STATOR_CELLS):
                return STATOR_POCKET
            return IRON if r < 0.6 and 22.5 < t < 45.0 else AIR
        u = (t - turn_deg) % SECTOR
        if 0.3 < r < 0.4 and middle and in_cells(u, ROTOR_CELLS):
            return ROTOR_POCKET
        if conductor and r < 0.3 and in_cells(u, (5, 6)):
            return CONDUCTOR
        return IRON if (r < 0.3 and 33.75 < u < 56.25) or (r > 0.4 and 45.0 < u < 56.25) else AIR
    return pick


def arc(radius_m, centre_deg, turn_deg, integration=False, current=CURRENT):
    """A full-turn ARC about z at radius radius_m and angle centre_deg +
    turn_deg, z = 0.15; its start angle turns with it. With integration the
    force-integration element of the same ring (one division, 3 x 3 x 3
    points)."""
    a = math.radians(centre_deg + turn_deg)
    return ("*ARC    *  current(A)  *\nARC%s %r\n"
            "*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*RADIAL_W(m)*\n"
            "%r %r 0.15 0.02 0.01 0.005\n"
            "*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n0 0 %r %r\n"
            % ("-" if integration else "", current, radius_m * math.cos(a), radius_m * math.sin(a), turn_deg,
               turn_deg + 360.0) + ("* NDIV * INT_X * INT_Y * INT_Z *\n1 3 3 3\n" if integration else ""))


def coil(series, elements, potential, in_rotor):
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d 1 %d 0 %d %d 0\n" % (series, len(elements), in_rotor, potential) + "".join(elements) +
            "*END of COIL *\nEND\n")


def sources(rotor_turn_deg, stator_in_rotor=0, forces=False, current=CURRENT):
    """The stator coil (region 1) and the rotor coil (region 2) with the
    rotor coil turned by rotor_turn_deg; with forces each coil carries its
    integration element too."""
    centre = lambda cells: (cells[0] + cells[1] + 1) * STEP / 2
    ring = lambda r, c, turn: [arc(r, c, turn, False, current)] + ([arc(r, c, turn, True, current)] if forces else [])
    return (coil(1, ring(0.65, centre(STATOR_CELLS), 0.0), 1, stator_in_rotor) +
            coil(2, ring(0.35, centre(ROTOR_CELLS), rotor_turn_deg), 2, 1))


# B integration at fixed points over the four images of the sector: above
# and below the rotor and the stator and outside the stator, at least 0.1 m
# from every element (near an element the integral's sensitivity to the
# quadrature points' places would exceed the meshes' nine digits).
INTEG_POINTS = [(r * math.cos(math.radians(t)), r * math.sin(math.radians(t)), z)
                for r, t, z in ((0.45, 30.0, 0.4), (0.35, 10.0, -0.1), (0.65, 60.0, -0.12), (0.9, 45.0, 0.15))]


def integration_cards(mat_ids, coil_series, coil_force=0):
    return dict(b_integ=3, coil_force=coil_force,
                b_integ_section=qvlib.b_integ_section(INTEG_POINTS, mat_ids, coil_series, symmetry=(0, 0, 0, 4)))


def base_text(rotor_turn_deg, stator_in_rotor=0, integration=False, current=CURRENT, nonlinear=False,
              conductor=False):
    """The coil runs; with integration B at INTEG_POINTS (iron and both
    coils) and the coil forces; nonlinear: the iron on the saturating curve,
    Newton-Raphson with line search; conductor: the rotor conductor
    (CONDUCTOR, sigma CONDUCTOR_SIGMA) in the materials."""
    extra = integration_cards([IRON], [1, 2], 1) if integration else {}
    if nonlinear:
        extra.update(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards())
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0), (STATOR_POCKET, 1, 0, 1.0),
                 (ROTOR_POCKET, 2, 0, 1.0)] + ([(CONDUCTOR, 0, 0, 1.0)] if conductor else [])
    text = qvlib.control_input(materials=materials, source=sources(rotor_turn_deg, stator_in_rotor, integration, current),
                               iccg_conv=1.0e-13, energy=0, **extra)
    if conductor:
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR,
                          "\n%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, CONDUCTOR_SIGMA))
    # Without a tree gauge the curl-curl system is singular: the coil loads
    # are made free of surface divergence (REGULARIZATION 1).
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 %d 0" % (1 if nonlinear else 0))
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def steps_input(text, steps, transient=False, motion=2, ramp=True, nonlinear=0):
    """Static steps at t = 0 .. steps - 1, or transient steps (theta 2/3,
    dt 1) at t = 1 .. steps with (ramp) time function 1 made t; nonlinear:
    the NON_LINEAR switch."""
    if transient:
        text = qvlib.with_card(text, "* STATIC", "0 0 0 1 %d %d 0 0" % (motion, nonlinear))
        text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
        if not ramp:
            return text
        return qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *"
                          "  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                          "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *"
                          "  C5    *   C6    *\n0 1 0 0 0 0 0\n")
    text = qvlib.with_card(text, "* STATIC", "1 0 0 0 %d %d 0 0" % (motion, nonlinear))
    text = qvlib.with_card(text, "* NO_STEPS", "%d -1.0 1.0 1 0 0 0 0 0 0" % steps)
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)


def sliding_text(steps, transient=False, stator_in_rotor=0, integration=False):
    """The rotor turns one grid step per unit time, from 0 at t = 0."""
    text = sector.sliding_sector(base_text(0.0, stator_in_rotor, integration), T_CELLS, FACE_MAT, SECTOR, 0.0, STEP)
    return steps_input(text, steps, transient)


def canonical(rows):
    """{position in the sector: B} of one step, rotor rows where the rotor
    stands (a row turned q sectors on is brought back with its vector)."""
    out = {}
    for r in rows.values():
        x, y, z, b = r[0], r[1], r[2], r[3:6]
        t = math.degrees(math.atan2(y, x)) % 360.0
        q = int(t // SECTOR + 1e-9) if t > 1e-9 else 0
        a = -math.radians(q * SECTOR)
        c, s = math.cos(a), math.sin(a)
        key = (round(c * x - s * y, 6) + 0.0, round(s * x + c * y, 6) + 0.0, round(z, 6))
        out[key] = (c * b[0] - s * b[1], s * b[0] + c * b[1], b[2])
    return out


def step_rows(rundir):
    """{time: {position: B}} of every step of the element-centre file."""
    return {t: canonical(r) for t, r in qvlib.magnetic_step_rows(rundir).items()}


def pocket_keys(turn_deg):
    """The positions of the pocket elements with the rotor turned by
    turn_deg (their printed B holds the coil's own field)."""
    def pocket(p):
        r, t = math.hypot(p[0], p[1]), math.degrees(math.atan2(p[1], p[0])) % 360.0
        return material(turn_deg)(r, t, p[2]) in (STATOR_POCKET, ROTOR_POCKET)
    return pocket


def compare(a, b, what, relative=1.5e-8, least=0.01, absolute=1e-9):
    """Fields at the same places agree to 1e-9 T (absolute) beyond the
    resolution of the files, as in the magnet runs: the mesh files and the
    result file hold nine significant digits, so a turned rotor node and the
    node of the turned conforming mesh differ by up to 5e-9 of the radius
    (1.5e-8 of the largest B; AC values at a phase mix two such parts)."""
    if set(a) != set(b):
        qvlib.fail("%s: the runs give other elements" % what)
    worst = max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b)
    largest = max(max(abs(v) for v in b[p]) for p in b)
    tolerance = absolute + relative * largest
    print("%s: %d elements, largest |B| %.4f T, largest difference %.2e T (allowed %.1e)"
          % (what, len(b), largest, worst, tolerance))
    if largest < least or worst > tolerance:
        qvlib.fail("%s: B differs by %.3e T" % (what, worst))


def integrated_rows(rundir):
    """The B-integration table of every step: {point number: (Bx, By, Bz)}."""
    text = open(os.path.join(rundir, "output")).read()
    tables = text.split("B by v_element integration (T)")[1:]
    row = re.compile(r"^\s*(\d+)\s+\S+\s+\S+\s+\S+\s+(\S+)\s+(\S+)\s+(\S+)\s+\S+\s*$")
    out = []
    for table in tables:
        rows = {}
        for line in table.split("\n\n\n")[0].splitlines():
            m = row.match(line)
            if m:
                rows[int(m.group(1))] = tuple(float(v) for v in m.groups()[1:])
        out.append(rows)
    return out


def force_rows(rundir):
    """The coil-force table of every step: {(series, division): (Fx, Fy, Fz)}."""
    text = open(os.path.join(rundir, "output")).read()
    out = []
    for table in text.split("*** COIL Forces")[1:]:
        rows = {}
        for line in table.split("\n\n")[0].splitlines()[2:]:
            v = line.split()
            if len(v) >= 6:
                rows[(int(v[0]), v[1], int(v[2]))] = tuple(float(x) for x in v[3:6])
        out.append(rows)
    return out


def compare_tables(a, b, what, unit):
    """Two tables of vectors agree to 1e-8 of their largest entry (the
    meshes' nine digits)."""
    if set(a) != set(b) or not b:
        qvlib.fail("%s: the tables have other rows" % what)
    largest = max(max(abs(v) for v in b[p]) for p in b)
    worst = max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b)
    print("%s: %d rows, largest %.4e %s, largest difference %.2e" % (what, len(b), largest, unit, worst))
    if largest == 0.0 or worst > 1e-8 * largest:
        qvlib.fail("%s: differs by %.3e %s" % (what, worst, unit))


KS = (0, 1, 3)


def static_against_conforming(exe, work):
    rundir = os.path.join(work, "static_sliding")
    mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, sliding_text(KS[-1] + 1, integration=True))
    sliding, integrated, forces = step_rows(rundir), integrated_rows(rundir), force_rows(rundir)
    # The post-processing alone replays the stored records with the coils'
    # fields, the B integration and the forces: the same tables.
    replay = os.path.join(work, "static_sliding_replay")
    shutil.copytree(rundir, replay)
    os.remove(os.path.join(replay, "magnetic"))
    text = qvlib.with_card(qvlib.with_card(sliding_text(KS[-1] + 1, integration=True), "* PRE_PROCESSING", "0 0"),
                           "* SOLVE_EQUATION", "0 1")
    qvlib.run(exe, replay, text)
    if (step_rows(replay), integrated_rows(replay), force_rows(replay)) != (sliding, integrated, forces):
        qvlib.fail("the post-processing alone wrote other fields, integrals or forces than the whole run")
    print("post-processing alone: the same fields, B integrals and coil forces")
    fields = []
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, "conforming_%d" % k)
        mesh_dir(confdir, material(turn), False)
        qvlib.run(exe, confdir, steps_input(sector.conforming_sector(base_text(turn, integration=True), SECTOR), 1,
                                            motion=0))
        conforming = step_rows(confdir)[0.0]
        what = "rotor with its coil turned by %d grid steps (%g degrees) against the conforming sector" % (k, turn)
        compare(sliding[float(k)], conforming, what)
        compare_tables(integrated[k], integrated_rows(confdir)[0], what + ", B integration", "T")
        compare_tables(forces[k], force_rows(confdir)[0], what + ", coil forces", "N")
        fields.append(conforming)
    # The turn must matter outside the pockets, or the comparison proves
    # nothing.
    start, end = pocket_keys(0.0), pocket_keys(KS[-1] * STEP)
    change = max(max(abs(fields[-1][p][i] - fields[0][p][i]) for i in range(3))
                 for p in fields[0] if not start(p) and not end(p))
    print("the turn of %g degrees changes B outside the pockets by up to %.4f T" % (KS[-1] * STEP, change))
    if change < 0.01:
        qvlib.fail("turning the rotor and its coil left the field unchanged")
    return sliding


def line_input(exe, work, sliding):
    """The sliding face given by an input line (LINE_INPUT 1): the rotor's
    mesh edges on the line r = 0.5, theta = 0, z 0 .. 0.3 (MESH_NO 1) under a
    SURFACE_MAT_ID no line element carries. The static runs turned by k grid
    steps must give the fields of the face given by its line elements, and
    a line on which no mesh edge lies stops the run before the solve."""
    face = "2 0 %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % (T_CELLS, FACE_MAT, SECTOR)
    line = lambda r: ("2 0 %d 99 0 1 1 0\n*   ANGLE(deg) *\n%r\n"
                      "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES *\n"
                      "%r 0 0 %r 0 0.3 1 1\n" % (T_CELLS, SECTOR, r, r))
    rundir = os.path.join(work, "line_input_sliding")
    mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, qvlib.swap(sliding_text(KS[-1] + 1, integration=True), face, line(0.5)))
    rows = step_rows(rundir)
    for k in KS:
        compare(rows[float(k)], sliding[float(k)], "face by input line, rotor turned by %d grid steps, against the "
                "face by line elements" % k, 0.0, absolute=1e-12)
    rundir = os.path.join(work, "line_input_no_edges")
    mesh_dir(rundir, material(0.0), True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(qvlib.swap(sliding_text(1), face, line(0.45)))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    message = "Sliding edges do not detect from line. Job is quited"
    if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "magnetic")):
        qvlib.fail("line_input_no_edges: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    print("line_input_no_edges: stopped before the solve (%s)" % message)
def whole_ring_mesh(rundir, pick):
    """The whole ring (all four sectors, 32 cells round, no periodic
    boundary) as one mesh, materials by `pick` in the first sector's
    coordinates."""
    os.makedirs(rundir, exist_ok=True)
    rs, nt = RS_ROTOR + RS_STATOR[1:], 4 * T_CELLS
    nr = len(rs)
    node = lambda i, j, k: 1 + i + nr * ((j % nt) + nt * k)
    nodes = [(node(i, j, k), rs[i] * math.cos(math.radians(j * STEP)), rs[i] * math.sin(math.radians(j * STEP)), ZS[k])
             for k in range(len(ZS)) for j in range(nt) for i in range(nr)]
    hexes = [(pick((rs[i] + rs[i + 1]) / 2, (j + 0.5) * STEP % SECTOR, (ZS[k] + ZS[k + 1]) / 2),
              [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
               node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)])
             for k in range(len(ZS) - 1) for j in range(nt) for i in range(nr - 1)]
    mesh.write_native(rundir + "/pre_geom", nodes, hexes)


def whole_ring_text(turn_deg):
    """The static run of the whole ring: each COIL holds the four images of
    its loop, one in each sector, in its pockets."""
    centre = lambda cells: (cells[0] + cells[1] + 1) * STEP / 2
    whole = (coil(1, [arc(0.65, centre(STATOR_CELLS) + q * SECTOR, 0.0) for q in range(4)], 1, 0) +
             coil(2, [arc(0.35, centre(ROTOR_CELLS) + q * SECTOR, turn_deg) for q in range(4)], 2, 1))
    return steps_input(qvlib.swap(base_text(turn_deg), sources(turn_deg), whole), 1, motion=0)


def first_sector(rows):
    """{position: B} of the elements of the first sector (0 .. 90 degrees)
    of a whole-ring step."""
    out = {}
    for r in rows.values():
        if math.degrees(math.atan2(r[1], r[0])) % 360.0 < SECTOR:
            out[(round(r[0], 6) + 0.0, round(r[1], 6) + 0.0, round(r[2], 6))] = tuple(r[3:6])
    return out


CROSSING = (5, 6, 7)


def turns_across_the_boundary(exe, work):
    """From 5 grid steps on the rotor coil's pocket touches (5) and crosses
    (6, 7) the sector's periodic boundary, the loop itself straddling it at
    6 and lying in the next sector at 7. The sliding sector must give the
    field of the whole ring (four sectors, four images of each loop, no
    periodic boundary) with the rotor turned as far. The two models differ
    only in the whole ring's pockets also holding the curl-free field of the
    other three loops of their COIL, which the mesh carries to its
    discretisation error: at rest (k = 0), where nothing else differs, the
    difference sets the allowance (twice it). Eight steps, one sector on,
    give the rest position's field to the meshes' digits. The conforming
    sector whose pocket runs across its periodic boundary (6) gives the
    sliding field when its COIL holds the loop's images, as a periodic
    source must; one whose pocket ends on the boundary (5, 7: the air
    across it in the total potential) stops in pre-processing."""
    rundir = os.path.join(work, "crossing_sliding")
    mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, sliding_text(T_CELLS + 1))
    sliding = step_rows(rundir)
    compare(sliding[float(T_CELLS)], sliding[0.0], "rotor one sector (%d grid steps) on against the rotor at rest"
            % T_CELLS)
    allowance = None
    for k in (0,) + CROSSING:
        wholedir = os.path.join(work, "whole_ring_%d" % k)
        whole_ring_mesh(wholedir, material(k * STEP))
        qvlib.run(exe, wholedir, whole_ring_text(k * STEP))
        whole = first_sector(qvlib.magnetic_step_rows(wholedir)[0.0])
        a = sliding[float(k)]
        if set(a) != set(whole):
            qvlib.fail("whole ring %d: other elements than the sector" % k)
        worst = max(max(abs(a[p][i] - whole[p][i]) for i in range(3)) for p in whole)
        largest = max(max(abs(v) for v in whole[p]) for p in whole)
        if allowance is None:
            allowance = 2.0 * worst + 1e-9
            if worst > 1e-4 * largest:
                qvlib.fail("the whole ring at rest differs from the sector by %.3e T" % worst)
        print("rotor turned by %d grid steps: the sliding sector against the whole ring, largest |B| %.4f T, largest "
              "difference %.2e T (allowed %.2e)" % (k, largest, worst, allowance))
        if worst > allowance or largest < 0.01:
            qvlib.fail("rotor turned by %d grid steps: the sliding sector differs from the whole ring by %.3e T"
                       % (k, worst))
    # Crossing it (6), the pocket runs on across the boundary: the
    # conforming sector holds the field once its COIL holds the images of
    # the loop (the loop straddles the boundary, so the sector holds parts
    # of two of them), as the whole ring's does.
    k = 6
    confdir = os.path.join(work, "conforming_across_boundary_%d" % k)
    mesh_dir(confdir, material(k * STEP), False)
    text = qvlib.swap(whole_ring_text(k * STEP), "COIL 1 1 4 0 0 1 0\n", "COIL 1 1 1 0 0 1 0\n")
    text = text.replace("".join(arc(0.65, (STATOR_CELLS[0] + STATOR_CELLS[1] + 1) * STEP / 2 + q * SECTOR, 0.0)
                                for q in range(1, 4)), "", 1)
    qvlib.run(exe, confdir, sector.conforming_sector(text, SECTOR))
    conforming, whole = step_rows(confdir)[0.0], sliding[float(k)]
    worst = max(max(abs(conforming[p][i] - whole[p][i]) for i in range(3)) for p in whole)
    print("rotor coil turned by %d grid steps, its images in the COIL: the conforming sector against the sliding "
          "sector %.2e T (allowed %.2e)" % (k, worst, allowance))
    if set(conforming) != set(whole) or worst > allowance:
        qvlib.fail("conforming sector with the pocket across its periodic boundary: differs by %.3e T" % worst)
    # Ending on it, with the air across it in the total potential (5: the
    # upper boundary; 7: the lower one), the tie of the two sides would skip
    # the coil's source potential: the run stops in pre-processing.
    for k in (5, 7):
        confdir = os.path.join(work, "conforming_on_boundary_%d" % k)
        mesh_dir(confdir, material(k * STEP), False)
        with open(os.path.join(confdir, "input"), "w") as f:
            f.write(steps_input(sector.conforming_sector(base_text(k * STEP), SECTOR), 1, motion=0))
        r = subprocess.run([exe, "-d", confdir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        message = "COIL source of series 2: element"
        check = open(os.path.join(confdir, "check"), errors="replace").read()
        if r.returncode != 1 or message not in r.stderr or "on the periodic boundary of CYCLIC condition 1" \
                not in r.stderr or "lies outside that region" not in r.stderr or \
                "Pre_processing is completed" in check:
            qvlib.fail("conforming sector, pocket on the periodic boundary (%d grid steps): status %d, stderr %s"
                       % (k, r.returncode, r.stderr[-500:]))
        print("conforming sector, pocket on the periodic boundary (%d grid steps): stopped in pre-processing" % k)


def transient_ramp(exe, work, static):
    rundir = os.path.join(work, "transient_sliding")
    mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, sliding_text(KS[-1], transient=True))
    transient = step_rows(rundir)
    for k in KS[1:]:
        scaled = {p: tuple(k * v for v in b) for p, b in static[float(k)].items()}
        compare(transient[float(k)], scaled,
                "transient step %d (current %d I0, rotor %d grid steps on) against %d times the static field"
                % (k, k, k, k))


def rotor_frame(rows, t):
    """{element: (position, B)} of one step, the rotor's elements (r < 0.5)
    turned back by the rotor's angle at t (one grid step per unit time)."""
    a = -math.radians(STEP * t)
    c, s = math.cos(a), math.sin(a)
    out = {}
    for e, r in rows.items():
        if math.hypot(r[0], r[1]) < 0.5:
            out[e] = ((c * r[0] - s * r[1], s * r[0] + c * r[1], r[2]), (c * r[3] - s * r[4], s * r[3] + c * r[4], r[5]))
        else:
            out[e] = (r[:3], r[3:6])
    return out


def midpoint_steps(exe, work):
    """TIME_DIFF 2 in sliding runs (see the module's text)."""
    steps = 4
    runs = {}
    for w in (1, 2):
        rundir = os.path.join(work, "midpoint_time_diff_%d" % w)
        mesh_dir(rundir, material(0.0), True)
        t = qvlib.with_card(sliding_text(steps, transient=True), "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (steps, w))
        qvlib.run(exe, rundir, t)
        runs[w] = qvlib.magnetic_step_rows(rundir)
    # The start (t = 0, no current) is stored as the first record.
    if sorted(runs[2]) != [n - 0.5 for n in range(1, steps + 1)]:
        qvlib.fail("TIME_DIFF 2: the midpoints are at %s" % sorted(runs[2]))
    for n in range(2, steps + 1):
        mid = rotor_frame(runs[2][n - 0.5], n - 0.5)
        a, b = rotor_frame(runs[1][float(n - 1)], n - 1), rotor_frame(runs[1][float(n)], n)
        largest = max(max(abs(v) for v in f[1]) for f in b.values())
        worst = max(max(abs(mid[e][1][i] - 0.5 * (a[e][1][i] + b[e][1][i])) for i in range(3)) for e in b)
        moved = max(max(abs(mid[e][0][i] - b[e][0][i]) for i in range(3)) for e in b)
        print("TIME_DIFF 2, midpoint of steps %d and %d: %d elements, largest |B| %.4f T, largest difference from the "
              "mean %.2e T, positions %.1e m" % (n - 1, n, len(b), largest, worst, moved))
        if set(mid) != set(b) or worst > 1e-9 + 1.5e-8 * largest or moved > 1e-6:
            qvlib.fail("TIME_DIFF 2: the midpoint of steps %d and %d is not the mean of the two in every element"
                       % (n - 1, n))
    # The rotor held 1.5 grid steps on, the currents at sin(w t) I0, w 2 pi / 24.
    held, w = 1.5 * STEP, 2.0 * math.pi / 24.0
    sine = lambda t: qvlib.swap(t, "\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                                "\n0 0 0 1 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 24 0\n")
    text = sector.sliding_sector(base_text(0.0), T_CELLS, FACE_MAT, SECTOR, held)
    rundir = os.path.join(work, "midpoint_static")
    mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, steps_input(text, 1))
    unit = qvlib.magnetic_step_rows(rundir)[0.0]
    errors = []
    for dt, count in ((3.0, 2), (1.0, 6)):
        rundir = os.path.join(work, "midpoint_held_%g" % dt)
        mesh_dir(rundir, material(0.0), True)
        t = sine(steps_input(text, count, True, ramp=False))
        t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (count, dt))
        qvlib.run(exe, rundir, qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "1 %d 1 2 0 0 0" % count))
        rows = qvlib.magnetic_step_rows(rundir).get(4.5)
        if rows is None or set(rows) != set(unit):
            qvlib.fail("TIME_DIFF 2, rotor held: no midpoint at t = 4.5 with dt %g" % dt)
        errors.append(max(max(abs(rows[e][3 + i] - math.sin(4.5 * w) * unit[e][3 + i]) for i in range(3))
                          for e in unit))
    largest = max(max(abs(v) for v in r[3:6]) for r in unit.values())
    ratio = (1.0 - math.cos(1.5 * w)) / (1.0 - math.cos(0.5 * w))
    print("TIME_DIFF 2, rotor held, currents sin(w t) I0: largest error at t = 4.5 %.6e T (dt 3), %.6e T (dt 1), "
          "ratio %.5f, second order %.5f" % (errors[0], errors[1], errors[0] / errors[1], ratio))
    if errors[0] < 1e-3 * largest or abs(errors[0] / errors[1] - ratio) > 1e-4 * ratio:
        qvlib.fail("TIME_DIFF 2: the midpoint is not of second order in the step")


def mesh_dir(rundir, pick, sliding):
    os.makedirs(rundir, exist_ok=True)
    if sliding:
        mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, pick, FACE_MAT)
    else:
        mesh.whole_polar(rundir, RS_ROTOR + RS_STATOR[1:], TS, ZS, pick)


def stopped_on_mesh(exe, work):
    """A coil whose pocket lies in the other mesh or touches the face: its
    loads would follow the rotor; the run stops right after the mesh is
    read, before its first solve."""
    on_face = lambda r, t, z: ROTOR_POCKET if 0.4 < r < 0.5 and 0.1 < z < 0.2 and in_cells(t, ROTOR_CELLS) \
        else material(0.0)(r, t, z)
    cases = (("rotor_coil_in_stator_pocket", material(0.0), 1, "element"),
             ("pocket_on_face", on_face, 0, "element"))
    for name, pick, stator_in_rotor, what in cases:
        rundir = os.path.join(work, name)
        mesh_dir(rundir, pick, True)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(sliding_text(1, stator_in_rotor=stator_in_rotor))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        if r.returncode != 1 or "of its reduced-potential region" not in r.stderr or \
                os.path.exists(os.path.join(rundir, "magnetic")):
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-500:]))
        print("%s: stopped before the solve (%s)" % (name, r.stderr.strip().splitlines()[0][:120]))


def refused_at_input(exe, work):
    text = sliding_text(1)
    cases = (("potential1", qvlib.with_card(text, "* POTENTIAL *", "1 0 0 0"),
              "POTENTIAL: the reduced scalar potential (POTENTIAL 1 or 3) of COIL sources with sliding surfaces"),)
    for name, t, message in cases:
        sector.expect_refused(exe, os.path.join(work, "refused_" + name), t, message)


# The stator coil alone (the rotor's pocket plain air) as the series of a
# voltage supply of V0 with an external resistance, its air-core inductance
# from CALC_IND: COIL series of circuits run in transient sliding runs
# (linear and Newton) while every coil stands in the stator. The coil has
# no time function of its own (TIME_ID 0): the source table lists its
# current, voltage and flux linkage.
COIL_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n1\n* R *\n%r\n* K *\n1\n"
                "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")
# The same loop as a NETWORK: the supply (element 1), the resistance
# (element 2) and the coil (FEM element 3).
COIL_NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n"
COIL_R = 1.0e-4
# Newton runs: the supply drives the loop's current to some 1.5 MA within a
# few steps (L / R about two steps), where the iron beside the coil
# saturates.
NL_COIL_V0, NL_COIL_R = 300.0, 1.0e-5


def facing_loop(integration=False):
    """A full-turn ARC of radius 0.035 m and unit current at the stator
    pocket's centre, its axis radial (the frame turned by the pocket's angle
    plus 90 degrees about z, then 90 degrees about the turned x axis): its
    flux runs through the tooth and across the face into the rotor. With
    integration the integration element of the same ring."""
    centre = (STATOR_CELLS[0] + STATOR_CELLS[1] + 1) * STEP / 2
    a = math.radians(centre)
    return ("*ARC    *  current(A)  *\nARC%s 1.0\n*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*"
            "RADIAL_W(m)*\n%r %r 0.15 0.035 0.01 0.005\n*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n"
            "%r 90 0 360\n" % ("-" if integration else "", 0.65 * math.cos(a), 0.65 * math.sin(a), centre + 90.0) +
            ("* NDIV * INT_X * INT_Y * INT_Z *\n1 3 3 3\n" if integration else ""))


def facing_material(turn_deg):
    """The coil runs' materials with the rotor's conducting block at r 0.3 ..
    0.4 in the rotor's cells 5 and 6 (under the stator pocket at rest)."""
    plain = material(turn_deg)

    def pick(r, t, z):
        if 0.3 < r < 0.4 and in_cells((t - turn_deg) % SECTOR, (5, 6)):
            return CONDUCTOR
        return plain(r, t, z)
    return pick


def stator_coil_circuit_text(circuit=COIL_CIRCUIT % COIL_R, sigma=None, nonlinear=False, frequency=None,
                             volts=None, facing=False, theta=None, threads=1, points_law=False):
    """The stator coil on the supply of `circuit`; sigma: the rotor's
    conducting block (the facing runs) or conductor at that conductivity;
    nonlinear: the iron on the saturating curve (Newton-Raphson); frequency:
    the AC run at it, the supply's voltage a sinusoid (its phases every 45
    degrees, over the whole period for Newton); volts: the supply's voltage
    (amplitude), V0 unless given; facing: the coil the facing loop (always in
    AC runs); theta: THETA (None: the default); threads: PARALLEL_NO;
    points_law: the law at the Gauss points. The transient coil has no time
    function of its own (TIME_ID 0): the source table lists its current,
    voltage and flux linkage."""
    volts = V0 if volts is None else volts
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0), (STATOR_POCKET, 1, 0, 1.0),
                 (ROTOR_POCKET, 0, 0, 1.0)] + ([] if sigma is None else [(CONDUCTOR, 0, 0, 1.0)])
    extra = dict(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards()) \
        if nonlinear else {}
    centre = (STATOR_CELLS[0] + STATOR_CELLS[1] + 1) * STEP / 2
    facing = facing or frequency is not None
    loops = [facing_loop(), facing_loop(True)] if facing else \
        [arc(0.65, centre, 0.0, False, 1.0), arc(0.65, centre, 0.0, True, 1.0)]
    source = coil(1, loops, 1, 0) + circuit
    if not facing:
        source = qvlib.swap(source, "\nCOIL 1 1 ", "\nCOIL 1 0 ")
    text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-13, energy=0, **extra)
    if sigma is not None:
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, sigma))
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 %d 0" % (1 if nonlinear else 0))
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 0 1 0 %d 0" % threads)
    if points_law:
        # The law at the Gauss points: the element equations are then the
        # gradient of an energy, and Newton converges at every rotor
        # position (the centre law's element equations near the knee held
        # one turned step at 3e-9 in a cycle of line searches).
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
    if theta is not None:
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-13 1.0 100 1000 0 %r 0 0 0" % theta)
    if frequency is None:
        text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                          "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % volts)
    else:
        text = qvlib.ac_input(qvlib.with_card(text, "* STATIC", "1 0 0 0 0 0 0 0"), frequency, average=0, print_heat=0,
                              phases=(0.0, 360.0, 45.0) if nonlinear else (0.0, 90.0, 45.0))
        text = qvlib.swap(text, "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 ",
                          "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r " % volts)
        text = qvlib.with_card(text, "* STATIC", "0 0 1 0 0 %d 0 0" % (1 if nonlinear else 0))
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def supply_currents(rundir):
    text = open(os.path.join(rundir, "output")).read()
    return [float(v) for v in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+\n", text)]


def coil_series_rows(rundir):
    """(current, voltage, flux linkage) of the coil's series (1) at every
    step: its row of the sources' table, or of the network's FEM element 3."""
    text = open(os.path.join(rundir, "output")).read()
    if "***  Network elements" in text:
        rows = re.findall(r"\*\*\*  Network elements\s+\*+\n.*\n(?:\s+\d+\s+\S+\s+\S+\n)*?\s+3\s+(\S+)\s+(\S+)\s+"
                          r"(\S+)", text)
    else:
        rows = re.findall(r"\*\*\*  Sources\s+\*+\n.*\n\s+1\s+(\S+)\s+(\S+)\s+(\S+)", text)
    return [tuple(float(v) for v in r) for r in rows]


def stator_coil_runs(exe, work, name, text, nonlinear=0, conductor=False):
    """The sliding run with the rotor held KS[-1] grid steps on and the
    conforming sector turned as far (a voltage step at t = 0): the coil
    series' rows of both, the currents also against the supply's;
    conductor: the meshes hold the rotor conductor."""
    timing = lambda t: qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (CIRCUIT_STEPS, CIRCUIT_DT))
    turn = KS[-1] * STEP
    rundir = os.path.join(work, name + "_sliding")
    mesh_dir(rundir, material(0.0, conductor), True)
    qvlib.run(exe, rundir, timing(steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn),
                                              CIRCUIT_STEPS, True, ramp=False, nonlinear=nonlinear)))
    confdir = os.path.join(work, name + "_conforming")
    mesh_dir(confdir, material(turn, conductor), False)
    qvlib.run(exe, confdir, timing(steps_input(sector.conforming_sector(text, SECTOR), CIRCUIT_STEPS, True, motion=0,
                                               ramp=False, nonlinear=nonlinear)))
    rows = coil_series_rows(rundir), coil_series_rows(confdir)
    if len(rows[0]) != CIRCUIT_STEPS:
        qvlib.fail("%s: %d step rows of the coil series" % (name, len(rows[0])))
    last = [[v for t, v in step_rows(d).items() if abs(t - CIRCUIT_STEPS * CIRCUIT_DT) < 1e-9][0]
            for d in (rundir, confdir)]
    compare(last[0], last[1], name + ", last step", least=1e-4)
    if nonlinear:
        iron_saturates(last[1], turn, name, lambda t: material(t, conductor))
    if "***  Network elements" not in open(os.path.join(rundir, "output")).read():
        worst = max(abs(u - r[0]) for u, r in zip(supply_currents(rundir), rows[0]))
        if len(supply_currents(rundir)) != CIRCUIT_STEPS or worst > 0.0:
            qvlib.fail("%s: the supply's currents are not the coil series' (%.3e A)" % (name, worst))
    return rows


# The current the supply is given at the start: the iron beside the coil far
# beyond its knee.
NL_GIVEN_I0 = 2.0e7


def given_start_newton(exe, work):
    """Newton, the supply given NL_GIVEN_I0 without a stored field, the rotor
    turning one grid step per step from KS[-1] grid steps on: every step's
    current and flux linkage against the two-run path (the static Newton
    run with the rotor there on a current supply of NL_GIVEN_I0, then the
    same transient run restarted from its solutions), to 1e-10 of the
    largest (twelve digits of output.json; both iterate to 1e-11)."""
    steps, turn = 3, KS[-1] * STEP
    text = stator_coil_circuit_text(COIL_CIRCUIT % NL_COIL_R, nonlinear=True, volts=NL_COIL_V0, theta=1.0,
                                    points_law=True)
    text = steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn, STEP / CIRCUIT_DT), steps, True,
                       ramp=False, nonlinear=1)
    text = qvlib.with_card(qvlib.swap(text, "\n1 1 1 0.0\n", "\n1 1 1 %r\n" % NL_GIVEN_I0), "* NO_STEPS",
                           "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, CIRCUIT_DT))
    supply = (COIL_CIRCUIT % NL_COIL_R).replace("\n1 1 1 0.0\n", "\n1 0 1 0.0\n")  # a current supply
    static = qvlib.swap(stator_coil_circuit_text(supply, nonlinear=True, volts=NL_COIL_V0, points_law=True),
                        "\n%r 0 0 0 0 0 0\n" % NL_COIL_V0, "\n%r 0 0 0 0 0 0\n" % NL_GIVEN_I0)
    static = steps_input(sector.sliding_sector(static, T_CELLS, FACE_MAT, SECTOR, turn), 1, nonlinear=1)
    dirs = {}
    for name in ("one_run", "static", "two_runs"):
        dirs[name] = os.path.join(work, "given_start_newton_" + name)
        mesh_dir(dirs[name], material(0.0), True)
    qvlib.run(exe, dirs["one_run"], text)
    if "The start: the static field of the supplies' given currents" not in \
            open(os.path.join(dirs["one_run"], "output")).read():
        qvlib.fail("Newton, given start: no static start")
    qvlib.run(exe, dirs["static"], static)
    iron_saturates(step_rows(dirs["static"])[0.0], turn, "Newton, given start: the static run at %g A" % NL_GIVEN_I0)
    shutil.copyfile(os.path.join(dirs["static"], "solutions"), os.path.join(dirs["two_runs"], "old_solutions"))
    qvlib.run(exe, dirs["two_runs"], qvlib.with_card(text, "* INITIAL_STEP * DATA_TYPE", "1 0 0 0"))
    runs = []
    for name in ("one_run", "two_runs"):
        with open(os.path.join(dirs[name], "output.json")) as f:
            doc = json.load(f)
        runs.append((doc["POWER_SOURCES"]["CURRENT"]["1"], doc["SOURCES"]["FLUX"]["1"]))
    for k, quantity in enumerate(("current", "flux linkage")):
        a, b = runs[0][k], runs[1][k]
        if len(a) != steps or len(b) != steps:
            qvlib.fail("Newton, given start: %d and %d steps" % (len(a), len(b)))
        worst = max(abs(x - y) for x, y in zip(a, b)) / max(abs(y) for y in b)
        print("Newton, supply given %g A, rotor turning: the %s against the two-run path %.1e of the largest "
              "(first step %.9e)" % (NL_GIVEN_I0, quantity, worst, a[0]))
        if worst > 1e-10:
            qvlib.fail("Newton, given start: the %s differs from the two-run path by %.3e" % (quantity, worst))
    if not NL_GIVEN_I0 < runs[0][0][0] < runs[0][0][-1]:
        qvlib.fail("Newton, given start: the currents %r do not rise from I0" % runs[0][0])


# name, THETA (None: the default 2/3)
NL_COIL_THETAS = (("theta 1", 1.0), ("theta 2/3", None), ("theta 1/2", 0.5))


def turning_stator_coil(exe, work):
    """Newton, the rotor turning one grid step per step (dt 1 ms) under the
    stator coil on its supply. Without conductors each step's field and flux
    linkage are those of the step's current with the rotor where it stands:
    every step against the conforming sector turned as far and solved
    statically, the coil on a current supply of the step's printed current;
    the supply row is the trapezoidal rule (THETA_NETWORK 1/2) of
    V0 = R I + d psi / dt across the turn, with the conforming fluxes. THETA
    weighs only the residual carried from step to step (no row has a rate
    but the supply's): theta 2/3 and 1/2 give the currents of theta 1. With
    4 threads theta 2/3 gives the field of 1 thread (to the Newton
    tolerance)."""
    reference, fields_by_run = None, {}
    for name, theta, threads in [(n, t, 1) for n, t in NL_COIL_THETAS] + [("theta 2/3, 4 threads", None, 4)]:
        rundir = os.path.join(work, "turning_stator_coil_%s" % re.sub(r"[ ,/]+", "_", name))
        mesh_dir(rundir, material(0.0), True)
        text = sector.sliding_sector(stator_coil_circuit_text(COIL_CIRCUIT % NL_COIL_R, nonlinear=True, volts=NL_COIL_V0,
                                                              theta=theta, threads=threads, points_law=True),
                                     T_CELLS, FACE_MAT, SECTOR, 0.0, STEP / CIRCUIT_DT)
        text = steps_input(text, CIRCUIT_STEPS, True, ramp=False, nonlinear=1)
        qvlib.run(exe, rundir, qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (CIRCUIT_STEPS,
                                                                                               CIRCUIT_DT)))
        rows = coil_series_rows(rundir)
        fields_by_run[name] = step_rows(rundir)
        if threads != 1:
            # The threads sum in another order; the Newton iterations stop at
            # 1e-11 of the residual.
            for t in sorted(fields_by_run[name]):
                compare(fields_by_run[name][t], fields_by_run["theta 2/3"][t], "Newton, stator coil on a supply, rotor "
                        "turning, t = %g s, 4 threads against 1" % t, 1e-10, absolute=0.0)
        if reference is not None:
            compare_series(rows, reference[0], "Newton, stator coil on a supply, rotor turning, %s against theta 1"
                           % name, 3e-8)
            continue
        reference = rows, step_rows(rundir)
    rows, fields = reference
    static = []
    for k, (current, _, flux) in enumerate(rows, 1):
        confdir = os.path.join(work, "turning_stator_coil_conforming_%d" % k)
        mesh_dir(confdir, material(k * STEP), False)
        supply = (COIL_CIRCUIT % NL_COIL_R).replace("\n1 1 1 0.0\n", "\n1 0 1 0.0\n")  # a current supply
        text = stator_coil_circuit_text(supply, nonlinear=True, volts=NL_COIL_V0, points_law=True)
        text = qvlib.swap(text, "\n%r 0 0 0 0 0 0\n" % NL_COIL_V0, "\n%r 0 0 0 0 0 0\n" % current)
        qvlib.run(exe, confdir, steps_input(sector.conforming_sector(text, SECTOR), 1, motion=0, nonlinear=1))
        static += coil_series_rows(confdir)
        what = "Newton, stator coil on a supply, rotor turning, step %d (%d grid steps on)" % (k, k)
        # The static run takes the printed current (nine digits); B above
        # 10 T is printed to seven decimals.
        compare(fields[round(k * CIRCUIT_DT, 9)], step_rows(confdir)[0.0], what, 2e-8)
        if k == CIRCUIT_STEPS:
            iron_saturates(step_rows(confdir)[0.0], k * STEP, what)
    compare_series(rows, static, "Newton, stator coil on a supply, rotor turning: against the static conforming "
                   "sector at each step's current", 3e-8)
    # The field's share of the flux linkage (psi less the coil's air-core
    # L I) is what the iron and the turning rotor add: the comparison must
    # resolve it.
    inductance = float(re.findall(r"Series No\. 1 -- No\. 1 :\s+(\S+) \(H\)",
                                  open(os.path.join(work, "turning_stator_coil_theta_1", "output")).read())[0])
    share = max(abs(psi - inductance * current) for current, _, psi in rows)
    print("Newton, stator coil on a supply, rotor turning: the field's share of the flux linkage up to %.3e Wb "
          "(air-core L %.5e H)" % (share, inductance))
    if share < 100 * 3e-8 * max(abs(r[2]) for r in rows):
        qvlib.fail("the field's share of the flux linkage (%.3e Wb) lies below the comparison's resolution" % share)
    previous, worst = (0.0, 0.0, 0.0), 0.0
    for row, (_, _, flux) in zip(rows, static):
        rate = (NL_COIL_V0 - NL_COIL_R * (row[0] + previous[0]) / 2.0) * CIRCUIT_DT
        worst = max(worst, abs(flux - previous[2] - rate))
        previous = (row[0], 0.0, flux)
    largest = max(abs(r[2]) for r in static)
    print("Newton, stator coil on a supply, rotor turning: V0 = R I + d psi / dt within %.2e Wb a step of %.6e Wb"
          % (worst, largest))
    if worst > 1e-7 * largest:
        qvlib.fail("the supply's current leaves V0 = R I + d psi / dt by %.3e Wb a step" % worst)


# The full time-periodic correction (TP_EEC_OPTION 0) of a Newton run whose
# rotor (with its conductor) turns one grid step per step under the stator
# coil on a supply of TP_COIL_V0 sin(w t) switched on at t = 0: one
# electrical period in TP_STEPS steps, two sectors of the rotor's turn, so
# that the sector turned on by half a period holds the same geometry and
# the reversed supply (every quantity anti-periodic over half a period).
# The resistance sets the loop's time constant near six periods; at the
# current's peak the iron saturates. The Newton updates are solved to 1e-10
# (one run at 1e-13, where the ICCG of an update at round-off level stops
# short after the residual has passed NON_LINEAR_CONV).
TP_STEPS, TP_DT = 2 * T_CELLS, 1.0e-3
TP_COIL_V0, TP_COIL_R = 400.0, 5.0e-7


def corrected_coil_text(periods, theta, n_correct=0, network=False, option=0, iccg_conv=1e-10):
    """The stator coil on a sine supply (CIRCUIT, or the same loop as a
    NETWORK), the rotor conductor, Newton, THETA theta, periods of TP_STEPS
    steps with N_CORRECT n_correct and TP_EEC_OPTION option, ICCG_CONV
    iccg_conv."""
    text = stator_coil_circuit_text((COIL_NETWORK if network else COIL_CIRCUIT) % TP_COIL_R, CONDUCTOR_SIGMA, True,
                                    volts=TP_COIL_V0, points_law=True)
    text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % TP_COIL_V0,
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r -90\n"
                      % (TP_COIL_V0, TP_STEPS * TP_DT))
    text = qvlib.with_card(text, "* ICCG_CONV", "%r 1.0 100 1000 0 %r 0 0 0" % (iccg_conv, theta))
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1.0e-9 1.0 60 0 0 0 0 0")
    text = sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP / TP_DT)
    steps = periods * TP_STEPS
    return qvlib.with_card(steps_input(text, steps, True, ramp=False, nonlinear=1), "* NO_STEPS",
                           "%d 0.0 %r 1 0 %d 0 %d 0 0" % (steps, TP_DT, n_correct, option))


def coil_circuit_corrections(exe, work):
    """Against the last period of a long plain run (theta 1): the
    anti-periodic (N_CORRECT -TP_STEPS / 2) and periodic (TP_STEPS) full
    corrections at theta 1 and 1/2 converge at every step (status 0) and
    give every step's current within 1 % of the settled period's amplitude
    from the second period on (anti-periodic) and from the third
    (periodic), where the plain run needs many more; the NETWORK gives the
    CIRCUIT's currents. The anti-periodic simplified correction (TP_EEC_OPTION
    1) likewise at theta 1, 2/3 and 1/2 (before, its steps at theta 1/2 and
    2/3 failed to converge from the third step after the correction on).
    At ICCG_CONV 1e-13 the anti-periodic full correction at theta 1/2
    converges at every step and gives the currents of the run at 1e-10."""
    def run(name, text):
        rundir = os.path.join(work, "coil_circuit_corrections_" + re.sub(r"[ ,/]+", "_", name))
        mesh_dir(rundir, material(0.0, True), True)
        qvlib.run(exe, rundir, text)
        return rundir, [r[0] for r in coil_series_rows(rundir)]

    long_periods = 100
    rundir, plain = run("plain", corrected_coil_text(long_periods, 1.0))
    ref = plain[-TP_STEPS:]
    amplitude = (max(ref) - min(ref)) / 2

    def off(current):
        return qvlib.period_offsets(current, ref, TP_STEPS)

    plain_off = off(plain)
    if len(plain) != long_periods * TP_STEPS or max(plain_off[-3:-1]) > 1e-5:
        qvlib.fail("stator coil, corrections: the plain run is not settled (%d steps, %.2e)"
                   % (len(plain), max(plain_off[-3:-1])))
    within = next(k + 1 for k, e in enumerate(plain_off) if max(plain_off[k:]) < 0.01)
    print("Newton, stator coil on a sine supply, rotor turning: plain run's current amplitude %.5e A, every step "
          "within 1 %% from period %d on" % (amplitude, within))
    if within <= 10:
        qvlib.fail("stator coil, corrections: the plain run settles within %d periods" % within)
    peak = max(range(len(plain) - TP_STEPS, len(plain)), key=lambda k: abs(plain[k])) + 1
    iron_saturates(step_rows(rundir)[round(peak * TP_DT, 9)], peak * STEP,
                   "Newton, stator coil on a sine supply, plain run, step %d" % peak, lambda t: material(t, True))
    circuit = {}
    # name, THETA, N_CORRECT, NETWORK, periods, first period within 1 %, TP_EEC_OPTION
    for name, theta, n_correct, network, periods, first, option in (
            ("anti-periodic theta 1", 1.0, -T_CELLS, False, 3, 2, 0),
            ("anti-periodic theta 1/2", 0.5, -T_CELLS, False, 3, 2, 0),
            ("periodic theta 1", 1.0, TP_STEPS, False, 4, 3, 0),
            ("periodic theta 1/2", 0.5, TP_STEPS, False, 4, 3, 0),
            ("network anti-periodic theta 1/2", 0.5, -T_CELLS, True, 3, 2, 0),
            ("network periodic theta 1", 1.0, TP_STEPS, True, 4, 3, 0),
            ("simplified anti-periodic theta 1", 1.0, -T_CELLS, False, 3, 2, 1),
            ("simplified anti-periodic theta 2/3", 2.0 / 3.0, -T_CELLS, False, 3, 2, 1),
            ("simplified anti-periodic theta 1/2", 0.5, -T_CELLS, False, 3, 2, 1),
            ("network simplified anti-periodic theta 1/2", 0.5, -T_CELLS, True, 3, 2, 1)):
        _, current = run(name, corrected_coil_text(periods, theta, n_correct, network, option))
        errors = off(current)
        print("Newton, stator coil on a sine supply, %-42s: per period, largest step difference from the settled "
              "period %s" % (name, " ".join("%.3f %%" % (100 * e) for e in errors)))
        if len(errors) != periods or max(errors[first - 1:]) > 0.01:
            qvlib.fail("stator coil, corrections, %s: %s" % (name, errors))
        if network:
            worst = max(abs(a - b) for a, b in zip(current, circuit[name[len("network "):]])) / amplitude
            print("Newton, stator coil on a sine supply, %-42s: currents of the CIRCUIT run to %.1e of the amplitude"
                  % (name, worst))
            if worst > 1e-6:
                qvlib.fail("stator coil, corrections, %s: %.2e off the CIRCUIT run" % (name, worst))
        else:
            circuit[name] = current
    # ICCG_CONV 1e-13: the solve of a further update stops short of it once
    # the Newton residual is near round-off, after that residual has passed
    # NON_LINEAR_CONV; every step converges and the currents are those of
    # the run at 1e-10, but a linear solve that stopped short makes the run
    # end with status 3 (results written, not converged) and a warning.
    # (qvlib.run refuses a run with any solve short of its tolerance.)
    name = "anti-periodic theta 1/2"
    rundir = os.path.join(work, "coil_circuit_corrections_iccg_1e-13")
    mesh_dir(rundir, material(0.0, True), True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(corrected_coil_text(3, 0.5, -T_CELLS, iccg_conv=1e-13))
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    with open(os.path.join(rundir, ".stderr"), errors="replace") as f:
        stderr = f.read()
    if status != 3 or "ICCG doesn't converge in step" not in stderr:
        qvlib.fail("stator coil, corrections, ICCG 1e-13: exit status %d (3 expected, with the warning)\n%s"
                   % (status, stderr[-2000:]))
    with open(os.path.join(rundir, "output.json")) as f:
        doc = json.load(f)
    current = [r[0] for r in coil_series_rows(rundir)]
    short = sum(1 for step in doc["ICCG"]["CONVERGE"] if not step[-1])
    worst = max(abs(a - b) for a, b in zip(current, circuit[name])) / amplitude
    print("Newton, stator coil on a sine supply, %s at ICCG_CONV 1e-13: %d of %d steps end on a solve that stops short, "
          "every step converges; currents of the run at 1e-10 to %.1e of the amplitude"
          % (name, short, len(current), worst))
    if not short:
        qvlib.fail("stator coil, corrections, ICCG 1e-13: no step ends on a solve that stops short")
    if doc["NEWTON"]["CONVERGE"].count(False) or len(current) != len(circuit[name]) or worst > 1e-6:
        qvlib.fail("stator coil, corrections, ICCG 1e-13: %s unconverged steps, %.2e off the run at 1e-10"
                   % (doc["NEWTON"]["CONVERGE"].count(False), worst))
    # On a direct voltage the stator's supply does not change sign over half
    # a period: the field does not move with the rotor, and the anti-periodic
    # correction (which would change the sign of the stator's unknowns)
    # stops when the control input is read, naming the supply.
    sine = ("1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r -90\n" % (TP_COIL_V0, TP_STEPS * TP_DT))
    direct = ("1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
              "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % TP_COIL_V0)
    rundir = os.path.join(work, "coil_circuit_corrections_direct_voltage")
    mesh_dir(rundir, material(0.0, True), True)
    qvlib.expect_refused_at_input(exe, rundir, qvlib.swap(corrected_coil_text(3, 1.0, -T_CELLS), sine, direct),
                                  "power supply 1 of the stator does not change sign over those steps")


def stator_coil_circuit(exe, work):
    """The rotor held k grid steps on against the conforming sector turned as
    far: the supply current and flux linkage of every step (a voltage step
    at t = 0), linear and with the iron saturating (Newton) at theta 1, 2/3
    and 1/2, where the NETWORK gives the CIRCUIT's rows."""
    sliding, conforming = stator_coil_runs(exe, work, "stator_coil_circuit", stator_coil_circuit_text())
    compare_series(sliding, conforming, "stator coil on a supply, rotor held %d grid steps on" % KS[-1])
    for name, theta in NL_COIL_THETAS:
        what = "Newton, stator coil on a supply, rotor conductor, %s, rotor held %d grid steps on" % (name, KS[-1])
        runs = [stator_coil_runs(exe, work, "nonlinear_stator_coil_%s_%s" % (form, name.replace(" ", "_").replace(
            "/", "_")), stator_coil_circuit_text(
                block % NL_COIL_R, CONDUCTOR_SIGMA, True, volts=NL_COIL_V0, theta=theta, points_law=True), 1, True)
            for form, block in (("circuit", COIL_CIRCUIT), ("network", COIL_NETWORK))]
        # Newton steps converge to 1e-11 of the residual: a few units of the
        # printed ninth digit more.
        compare_series(runs[0][0], runs[0][1], what, 3e-8)
        compare_series(runs[1][0], runs[0][0], what + ": NETWORK against CIRCUIT", 3e-8)
    # The conductor's rate rows make theta matter: the checks above saw
    # theta below 1 at work, not the theta 1 run again.
    fields = [step_rows(os.path.join(work, "nonlinear_stator_coil_circuit_theta_%s_sliding" % k)) for k in ("1", "1_2")]
    change = max(max(abs(u - v) for u, v in zip(fields[0][t][p], fields[1][t][p])) for t in fields[0]
                 for p in fields[0][t])
    print("Newton, stator coil on a supply, rotor conductor: theta 1/2 moves B by up to %.3e T from theta 1" % change)
    if change < 1e-5:
        qvlib.fail("the rotor conductor leaves the fields of theta 1/2 and 1 alike")
    turning_stator_coil(exe, work)
    given_start_newton(exe, work)
    coil_circuit_corrections(exe, work)


# The facing loop's series in static runs and in AC runs at slip s. The
# static supply's current is V0 / R (no unknown), with Newton V0
# NL_STATIC_VOLTS; AC runs take R 1e-5 ohm (the current lags by some 70
# degrees) and the rotor's conducting block beneath the loop, with Newton V0
# NL_COIL_VOLTS (the tooth saturates at the current's peak). The NETWORK
# form: the same supply and resistance in one loop with the coil.
AC_COIL_R, NL_COIL_VOLTS, NL_STATIC_VOLTS, COIL_SIGMA = 1.0e-5, 400.0, 1000.0, 1.0e7


def coil_block(network, resistance=1.0e-4):
    return (COIL_NETWORK if network else COIL_CIRCUIT) % resistance


def coil_supply_currents(rundir):
    """The supply's current at each step or phase: a CIRCUIT's power source
    as printed (nine digits), a NETWORK's source element from output.json."""
    doc = json.load(open(os.path.join(rundir, "output.json")))
    if "NETWORK" in doc:
        return doc["NETWORK"]["CURRENT"]["1"]
    return supply_currents(rundir)


def compare_currents(a, b, what, digits=1e-8):
    if len(a) != len(b) or not b:
        qvlib.fail("%s: %d and %d supply currents" % (what, len(a), len(b)))
    worst, largest = max(abs(u - v) for u, v in zip(a, b)), max(abs(v) for v in b)
    print("%s: supply current up to %.9e A, largest difference %.2e A" % (what, largest, worst))
    if largest == 0.0 or worst > digits * largest:
        qvlib.fail("%s: the supply currents differ by %.3e A" % (what, worst))


def stator_coil_static(exe, work):
    """Static runs, linear and Newton (V0 NL_STATIC_VOLTS: the tooth
    saturates), the rotor turned by k
    grid steps against the conforming sector turned as far: B and the
    supply's current V0 / R; the NETWORK gives the CIRCUIT's runs."""
    for nonlinear in (False, True):
        volts = NL_STATIC_VOLTS if nonlinear else V0
        runs, fields_by_turn = {}, []
        for network in (False, True):
            text = stator_coil_circuit_text(coil_block(network), nonlinear=nonlinear, volts=volts, facing=True)
            name = "stator_coil_static_%s%s" % ("network" if network else "circuit", "_newton" if nonlinear else "")
            rundir = os.path.join(work, name + "_sliding")
            mesh_dir(rundir, material(0.0), True)
            qvlib.run(exe, rundir, steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP),
                                               KS[-1] + 1, nonlinear=1 if nonlinear else 0))
            fields, currents = step_rows(rundir), coil_supply_currents(rundir)
            compare_currents(currents, [volts / 1.0e-4] * len(currents), name + ": V0 / R", 1e-8)
            runs[network] = currents, fields
            for k in KS:
                confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
                mesh_dir(confdir, material(k * STEP), False)
                qvlib.run(exe, confdir, steps_input(sector.conforming_sector(text, SECTOR), 1, motion=0,
                                                    nonlinear=1 if nonlinear else 0))
                conforming = step_rows(confdir)[0.0]
                compare(fields[float(k)], conforming, "%s, rotor turned by %d grid steps" % (name, k), 2e-8,
                        least=1e-4)
                if nonlinear and k == KS[-1]:
                    iron_saturates(conforming, k * STEP, name)
                fields_by_turn.append(conforming)
        # The turn must matter outside the pocket, or the comparison proves
        # nothing.
        start, end, pocket = fields_by_turn[0], fields_by_turn[len(KS) - 1], pocket_keys(0.0)
        change = max(max(abs(end[p][i] - start[p][i]) for i in range(3)) for p in start if not pocket(p))
        largest = max(max(abs(v) for v in start[p]) for p in start if not pocket(p))
        print("static stator coil series: the turn of %g degrees changes B outside the pocket by up to %.3e T of "
              "%.3e T" % (KS[-1] * STEP, change, largest))
        if change < 0.02 * largest:
            qvlib.fail("static stator coil series: turning the rotor left the field unchanged")
        what = "static stator coil series%s: NETWORK against CIRCUIT" % (", Newton" if nonlinear else "")
        compare_currents(runs[True][0], runs[False][0], what)
        for t in runs[False][1]:
            compare(runs[True][1][t], runs[False][1][t], "%s, t = %g" % (what, t), 1e-12, least=1e-4)


AC_COIL_RUNS = ((1.0, 3, False), (0.2, 3, False), (0.2, 0, False), (1.0, 3, True), (0.2, 3, True))


def stator_coil_ac(exe, work):
    """AC runs at f with the rotor's block at slip s: the stator series'
    supply sees f, the block s f. The sliding run with the rotor k grid
    steps on must give the conforming sector turned as far and solved at f
    with the block's conductivity times s: the supply current's phasor (its
    values at the phases) and B at every phase; linear runs on a CIRCUIT and
    on a NETWORK (one current), Newton on the first harmonic on a NETWORK and
    once on a CIRCUIT (the NETWORK's current). The slip and the turn
    must move the current well beyond the compared digits."""
    currents, fields = {}, {}
    for slip, k, nonlinear in AC_COIL_RUNS:
        turn = k * STEP
        for network in (False, True) if not nonlinear else (True,):
            block = coil_block(network, AC_COIL_R)
            volts = NL_COIL_VOLTS if nonlinear else V0
            name = "stator_coil_ac_%s_slip%g_turn%d%s" % ("network" if network else "circuit", slip, k,
                                                            "_newton" if nonlinear else "")
            text = stator_coil_circuit_text(block, COIL_SIGMA, nonlinear, FREQUENCY, volts)
            rundir = os.path.join(work, name + "_sliding")
            mesh_dir(rundir, facing_material(0.0), True)
            qvlib.run(exe, rundir, sector.sliding_sector(
                qvlib.with_card(text, "* STATIC", "0 0 1 0 2 %d 0 0" % (1 if nonlinear else 0)), T_CELLS, FACE_MAT,
                SECTOR, turn, slip=slip))
            confdir = os.path.join(work, name + "_conforming")
            mesh_dir(confdir, facing_material(turn), False)
            qvlib.run(exe, confdir, sector.conforming_sector(
                stator_coil_circuit_text(block, slip * COIL_SIGMA, nonlinear, FREQUENCY, volts), SECTOR))
            what = "AC stator coil series on a %s%s, slip %g, rotor %d grid steps on" % (
                "NETWORK" if network else "CIRCUIT", ", Newton" if nonlinear else "", slip, k)
            a, b = coil_supply_currents(rundir), coil_supply_currents(confdir)
            compare_currents(a, b, what)
            x, y = sector.phase_rows(rundir), sector.phase_rows(confdir)
            if len(x) != (9 if nonlinear else 3) or list(x) != list(y):
                qvlib.fail("%s: phases %s against %s" % (what, list(x), list(y)))
            for phase, line in enumerate(y):
                compare(x[line], y[line], "%s, phase %d degrees" % (what, 45 * phase), 3e-8, least=1e-4)
            if nonlinear:
                peak = max(y.values(), key=lambda rows: max(sum(v * v for v in f) for f in rows.values()))
                iron_saturates(peak, turn, what, facing_material)
            currents[slip, k, nonlinear, network] = b
            fields[slip, k, nonlinear, network] = y
    # The pocket's B holds the coil's own field at the series' current of
    # each phase, the CIRCUIT's and the NETWORK's alike.
    for slip, k in ((1.0, 3), (0.2, 3), (0.2, 0)):
        what = "AC stator coil series, slip %g, rotor %d grid steps on: NETWORK against CIRCUIT" % (slip, k)
        compare_currents(currents[slip, k, False, True], currents[slip, k, False, False], what)
        for line, rows in fields[slip, k, False, False].items():
            compare(fields[slip, k, False, True][line], rows, "%s, %s" % (what, line), 3e-8, least=1e-4)
    for x, y, what in (((1.0, 3, False, False), (0.2, 3, False, False), "the slip"),
                       ((0.2, 3, False, False), (0.2, 0, False, False), "the turn"),
                       ((1.0, 3, True, True), (0.2, 3, True, True), "the slip (Newton)")):
        u, v = currents[x], currents[y]
        change, largest = max(abs(p - q) for p, q in zip(u, v)), max(abs(q) for q in v)
        print("AC stator coil series: %s changes the supply current by %.2e of its largest" % (what, change / largest))
        if change < 1e-6 * largest:
            qvlib.fail("AC stator coil series: %s leaves the supply current unchanged" % what)
    # The same series on a CIRCUIT in the Newton AC run (slip 0.2, the rotor
    # 3 grid steps on) gives the NETWORK's supply current and field.
    slip, k = 0.2, 3
    text = stator_coil_circuit_text(coil_block(False, AC_COIL_R), COIL_SIGMA, True, FREQUENCY, NL_COIL_VOLTS)
    text = sector.sliding_sector(qvlib.with_card(text, "* STATIC", "0 0 1 0 2 1 0 0"), T_CELLS, FACE_MAT, SECTOR,
                                 k * STEP, slip=slip)
    rundir = os.path.join(work, "stator_coil_ac_circuit_slip0.2_turn3_newton_sliding")
    mesh_dir(rundir, facing_material(0.0), True)
    qvlib.run(exe, rundir, text)
    what = "AC stator coil series, Newton, slip %g, rotor %d grid steps on: CIRCUIT against NETWORK" % (slip, k)
    compare_currents(coil_supply_currents(rundir), currents[slip, k, True, True], what, 1e-6)
    for line, rows in fields[slip, k, True, True].items():
        compare(sector.phase_rows(rundir)[line], rows, "%s, %s" % (what, line), 1e-6, least=1e-4)


# ---------------------------------------------------------------- coils in AC and nonlinear runs

def coil_ac_text(frequency, turn_deg, sliding_turn=None, slip=None):
    """The AC coil run (B integration and coil forces at phases 0, 45 and 90
    degrees, the rotor conductor in the mesh) at `frequency`, the rotor coil
    turned by turn_deg; with sliding_turn the sliding sector, its rotor at
    sliding_turn degrees and slip `slip`."""
    text = qvlib.ac_input(base_text(turn_deg, integration=True, conductor=True), frequency, average=0, print_heat=0,
                          phases=(0.0, 90.0, 45.0))
    if sliding_turn is None:
        return sector.conforming_sector(text, SECTOR)
    text = qvlib.with_card(text, "* STATIC", "0 0 1 0 2 0 0 0")
    return sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, sliding_turn, slip=slip)


def ac_coils(exe, work):
    """Both coils on a 50 Hz sinusoid, the rotor conductor (off the face) at
    slip s: the rotor sees s f, so the sliding run with the rotor k grid
    steps on must give the conforming sector's run at s f with the rotor
    and its coil turned as far: B at every phase, B integrated off the mesh
    and the forces on both coils (the rotor coil's taken in its rotor's
    frame)."""
    k = 1
    eddy = {}
    for slip in (1.0, 0.1):
        rundir = os.path.join(work, "ac_coils_sliding_%g" % slip)
        mesh_dir(rundir, material(0.0, True), True)
        qvlib.run(exe, rundir, coil_ac_text(FREQUENCY, 0.0, k * STEP, slip))
        confdir = os.path.join(work, "ac_coils_conforming_%g" % slip)
        mesh_dir(confdir, material(k * STEP, True), False)
        qvlib.run(exe, confdir, coil_ac_text(slip * FREQUENCY, k * STEP))
        what = "AC coils, slip %g, rotor %d grid step on, against the conforming sector at %g Hz" % (
            slip, k, slip * FREQUENCY)
        a, b = phase_rows(rundir), phase_rows(confdir)
        if len(a) != len(b) or len(b) != 3:
            qvlib.fail("%s: other phases" % what)
        # At 90 degrees the coils carry no current: what is left is the
        # field of the rotor's eddy currents.
        for phase, (x, y) in enumerate(zip(a, b)):
            compare(x, y, "%s, phase %d degrees" % (what, 45 * phase), 3e-8, 1e-4 if phase == 2 else 0.01)
        eddy[slip] = b[2]
        # The integrals and forces where the coils carry current (the eddy
        # field alone is checked element by element above).
        tables = ((integrated_rows(rundir), integrated_rows(confdir), "B integration", "T"),
                  (force_rows(rundir), force_rows(confdir), "coil forces", "N"))
        for x, y, name, unit in tables:
            if len(x) != 3 or len(y) != 3:
                qvlib.fail("%s: %d and %d tables of %s" % (what, len(x), len(y), name))
            for phase in (0, 1):
                compare_tables(x[phase], y[phase], "%s, %s at phase %d degrees" % (what, name, 45 * phase), unit)
    # The slip must matter, or the comparison at s f proves nothing.
    change = max(max(abs(eddy[1.0][p][i] - eddy[0.1][p][i]) for i in range(3)) for p in eddy[1.0])
    largest = max(max(abs(v) for v in eddy[1.0][p]) for p in eddy[1.0])
    print("the eddy field at 90 degrees changes by up to %.3e T of %.3e T between slip 1 and 0.1" % (change, largest))
    if change < 0.3 * largest:
        qvlib.fail("the slip left the rotor's eddy field unchanged")


NL_CURRENT, NL_RAMP_CURRENT = 3.0e6, 1.2e6


def iron_saturates(rows, turn_deg, what, materials=material):
    """The iron's secant permeability at its largest |B| is a small part of
    the curve's initial one (else the check proves nothing nonlinear);
    materials: the material picker of the runs."""
    pick = materials(turn_deg)
    b = max(math.sqrt(sum(v * v for v in f)) for p, f in rows.items()
            if pick(math.hypot(p[0], p[1]), math.degrees(math.atan2(p[1], p[0])) % 360.0, p[2]) == IRON)
    mu = sector.secant_mu_r(b)
    print("%s: the iron's largest |B| %.4f T, secant mu_r %.1f" % (what, b, mu))
    if mu > sector.MU_I / 10:
        qvlib.fail("%s: the iron does not saturate (secant mu_r %.1f)" % (what, mu))


def nonlinear_conforming(exe, work, name, turn_deg, current, saturated=True):
    """The static Newton run of the conforming sector, its rotor and rotor
    coil turned by turn_deg, both coils at `current`: (B, B integrals,
    coil forces); saturated: its iron must saturate."""
    confdir = os.path.join(work, name)
    mesh_dir(confdir, material(turn_deg), False)
    text = sector.conforming_sector(base_text(turn_deg, integration=True, current=current, nonlinear=True), SECTOR)
    qvlib.run(exe, confdir, steps_input(text, 1, motion=0, nonlinear=1))
    field = step_rows(confdir)[0.0]
    if saturated:
        iron_saturates(field, turn_deg, name)
    return field, integrated_rows(confdir)[0], force_rows(confdir)[0]


def compare_nonlinear(sliding, conforming, what):
    """B, B integrals and coil forces of a Newton run against the conforming
    sector's. The pockets' printed B (up to 17 T, the coils' own field) ends
    in the seventh decimal: two units of it are 1.2e-8 of the largest."""
    compare(sliding[0], conforming[0], what, 2e-8)
    compare_tables(sliding[1], conforming[1], what + ", B integration", "T")
    compare_tables(sliding[2], conforming[2], what + ", coil forces", "N")


def nonlinear_coils(exe, work):
    """Saturating iron on both sides of the face (Newton-Raphson). Static:
    the rotor turned by k grid steps against the conforming sector turned as
    far and solved afresh. Transient without conductors, both coils ramped
    from zero (I = t I1, dt 1): each step's residual is -(1 - theta)/theta
    times the last one's, so step k solved to convergence is the static
    field at k I1 with the rotor k grid steps on."""
    rundir = os.path.join(work, "nonlinear_coils_sliding")
    mesh_dir(rundir, material(0.0), True)
    text = sector.sliding_sector(base_text(0.0, integration=True, current=NL_CURRENT, nonlinear=True), T_CELLS,
                                 FACE_MAT, SECTOR, 0.0, STEP)
    qvlib.run(exe, rundir, steps_input(text, KS[-1] + 1, nonlinear=1))
    sliding = step_rows(rundir), integrated_rows(rundir), force_rows(rundir)
    for k in KS:
        conforming = nonlinear_conforming(exe, work, "nonlinear_coils_conforming_%d" % k, k * STEP, NL_CURRENT)
        compare_nonlinear((sliding[0][float(k)], sliding[1][k], sliding[2][k]), conforming,
                          "Newton, coils at %g A, rotor turned by %d grid steps" % (NL_CURRENT, k))
    rundir = os.path.join(work, "nonlinear_coils_transient")
    mesh_dir(rundir, material(0.0), True)
    text = sector.sliding_sector(base_text(0.0, integration=True, current=NL_RAMP_CURRENT, nonlinear=True), T_CELLS,
                                 FACE_MAT, SECTOR, 0.0, STEP)
    qvlib.run(exe, rundir, steps_input(text, KS[-1], True, nonlinear=1))
    transient = step_rows(rundir), integrated_rows(rundir), force_rows(rundir)
    for k in KS[1:]:
        conforming = nonlinear_conforming(exe, work, "nonlinear_coils_ramp_conforming_%d" % k, k * STEP,
                                          k * NL_RAMP_CURRENT, k == KS[-1])
        compare_nonlinear((transient[0][float(k)], transient[1][k - 1], transient[2][k - 1]), conforming,
                          "Newton transient step %d (coils at %d I1, rotor %d grid steps on)" % (k, k, k))


EDDY_STEPS, EDDY_DT = 3, 1.0e-3


def nonlinear_eddy(exe, work):
    """Both coils ramped from zero (k I1 at step k, dt 1 ms) beside the rotor
    conductor, saturating iron (Newton): with the rotor held k grid steps on,
    every step of the sliding run must give the conforming sector's
    transient run with the rotor turned as far. Without the conductor the
    last step would be the static field of its current: the eddy currents
    must move it away from that."""
    k = 3
    ramp = lambda t: qvlib.swap(qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (EDDY_STEPS, EDDY_DT)),
                                "\n0 1 0 0 0 0 0\n", "\n0 %r 0 0 0 0 0\n" % (1.0 / EDDY_DT))
    rundir = os.path.join(work, "nonlinear_eddy_sliding")
    mesh_dir(rundir, material(0.0, True), True)
    text = base_text(0.0, current=NL_RAMP_CURRENT, nonlinear=True, conductor=True)
    text = sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, k * STEP)
    qvlib.run(exe, rundir, ramp(steps_input(text, EDDY_STEPS, True, nonlinear=1)))
    confdir = os.path.join(work, "nonlinear_eddy_conforming")
    mesh_dir(confdir, material(k * STEP, True), False)
    text = sector.conforming_sector(base_text(k * STEP, current=NL_RAMP_CURRENT, nonlinear=True, conductor=True),
                                    SECTOR)
    qvlib.run(exe, confdir, ramp(steps_input(text, EDDY_STEPS, True, motion=0, nonlinear=1)))
    a, b = step_rows(rundir), step_rows(confdir)
    if sorted(a) != sorted(b) or len(b) != EDDY_STEPS:
        qvlib.fail("nonlinear eddy runs: other steps")
    for t in sorted(b):
        compare(a[t], b[t], "Newton with eddy currents, rotor held %d grid steps on, t = %g s" % (k, t), 2e-8)
    static = nonlinear_conforming(exe, work, "nonlinear_eddy_static", k * STEP, EDDY_STEPS * NL_RAMP_CURRENT)[0]
    last = b[max(b)]
    change = max(max(abs(last[p][i] - static[p][i]) for i in range(3)) for p in static)
    print("the eddy currents move B by up to %.3e T from the static field at the last step" % change)
    if change < 1e-3:
        qvlib.fail("the rotor conductor's eddy currents left the field static")

# ---------------------------------------------------------------- element currents

STATOR_GO, STATOR_BACK, ROTOR_GO, ROTOR_BACK = 10, 11, 7, 8
BAR_CURRENT = 20000.0


def bar_material(turn_deg, rotor_radii=(0.3, 0.4)):
    """Axial bars through every layer: the stator's in cells 1 and 6 at r
    0.6 .. 0.7, the rotor's in cells 1 and 4 (turned by turn_deg) at
    rotor_radii; iron as in the coil runs."""
    def pick(r, t, z):
        if r > 0.5:
            if 0.6 < r < 0.7 and in_cells(t, (1, 1)):
                return STATOR_GO
            if 0.6 < r < 0.7 and in_cells(t, (6, 6)):
                return STATOR_BACK
            return IRON if r < 0.6 and 22.5 < t < 45.0 else AIR
        u = (t - turn_deg) % SECTOR
        if rotor_radii[0] < r < rotor_radii[1] and in_cells(u, (1, 1)):
            return ROTOR_GO
        if rotor_radii[0] < r < rotor_radii[1] and in_cells(u, (4, 4)):
            return ROTOR_BACK
        return IRON if (r < 0.3 and 33.75 < u < 56.25) or (r > 0.4 and 45.0 < u < 56.25) else AIR
    return pick


def elmcur(series, go, back, in_rotor, current=BAR_CURRENT, sigma=0.0):
    """Through-current `current` from the lower face (1) to the upper (2)
    in the go bar's elements, back in the return bar's; sigma gives the
    series its resistance."""
    return ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 2 0 %d\n"
            "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n"
            "%d 1 2 %r %r 0\n%d 2 1 %r %r 0\n" % (series, in_rotor, go, current, sigma, back, current, sigma))


# The rotor bars (series 2) as the one series of a voltage supply of V0
# volts (time function 1), unit through-current per unit supply current: a
# CIRCUIT, or a NETWORK of the supply and the bars as its FEM element.
V0, BAR_SIGMA = 0.05, 5.0e6
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 2\nEND\n"
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 2 0 0\n* SERIES_IDS *\n2\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")


def bar_text(rotor_in_rotor=1, circuit=None, integration=True, nonlinear=None, threads=1):
    """The bar runs; circuit: the CIRCUIT or NETWORK block that drives the
    rotor bars (unit through-current, resistance by BAR_SIGMA) from V0;
    nonlinear: (stator, rotor) bar currents with the iron on the saturating
    curve, Newton-Raphson with line search and the law at every Gauss point;
    threads: PARALLEL_NO."""
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (STATOR_GO, STATOR_BACK, ROTOR_GO, ROTOR_BACK)]
    stator_current, rotor_current = nonlinear if nonlinear else (BAR_CURRENT, BAR_CURRENT)
    rotor = elmcur(2, ROTOR_GO, ROTOR_BACK, rotor_in_rotor, 1.0, BAR_SIGMA) + circuit if circuit else \
        elmcur(2, ROTOR_GO, ROTOR_BACK, rotor_in_rotor, rotor_current)
    source = elmcur(1, STATOR_GO, STATOR_BACK, 0, stator_current) + rotor
    extra = integration_cards([IRON, STATOR_GO, STATOR_BACK, ROTOR_GO, ROTOR_BACK], []) if integration else {}
    if nonlinear:
        extra.update(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards())
    text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-13, energy=0, threads=threads,
                               **extra)
    if nonlinear:
        text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 1 0")
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
    if circuit:
        text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                          "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V0)
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def bars_sliding(steps, transient=False, rotor_in_rotor=1, nonlinear=None, threads=1):
    text = sector.sliding_sector(bar_text(rotor_in_rotor, nonlinear=nonlinear, threads=threads), T_CELLS, FACE_MAT,
                                 SECTOR, 0.0, STEP)
    text = steps_input(text, steps, transient, nonlinear=1 if nonlinear else 0)
    if transient:  # element currents keep their amplitude: no time function
        text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    return text


def bars_against_conforming(exe, work):
    rundir = os.path.join(work, "bars_sliding")
    mesh_dir(rundir, bar_material(0.0), True)
    qvlib.run(exe, rundir, bars_sliding(KS[-1] + 1))
    sliding, integrated = step_rows(rundir), integrated_rows(rundir)
    fields = []
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, "bars_conforming_%d" % k)
        mesh_dir(confdir, bar_material(turn), False)
        qvlib.run(exe, confdir, steps_input(sector.conforming_sector(bar_text(), SECTOR), 1, motion=0))
        fields.append(step_rows(confdir)[0.0])
        what = "rotor bars turned by %d grid steps (%g degrees) against the conforming sector" % (k, turn)
        compare(sliding[float(k)], fields[-1], what)
        compare_tables(integrated[k], integrated_rows(confdir)[0], what + ", B integration", "T")
    change = max(max(abs(fields[-1][p][i] - fields[0][p][i]) for i in range(3)) for p in fields[0])
    print("the turn of %g degrees changes B by up to %.4f T" % (KS[-1] * STEP, change))
    if change < 0.01:
        qvlib.fail("turning the rotor bars left the field unchanged")
    return sliding, integrated


def bars_transient(exe, work, static):
    rundir = os.path.join(work, "bars_transient")
    mesh_dir(rundir, bar_material(0.0), True)
    qvlib.run(exe, rundir, bars_sliding(41, transient=True))
    what = "transient run without conductivity, 41 grid steps on, against the static run one grid step on"
    compare(step_rows(rundir)[41.0], static[0][1.0], what)
    compare_tables(integrated_rows(rundir)[-1], static[1][1], what + ", B integration", "T")


# Saturating iron with the stator and rotor bars at unequal currents. The
# law is evaluated at every Gauss point: with the law at the element centre
# only (H carried to the Gauss points by the centre's tangent) the Newton
# equations of the few strongly saturated tooth elements have more than one
# root here, conforming sector included, and which one a run reaches
# depends on the path of its inexact inner solves (for one, the thread
# count of the block solver).
NL_BARS = (160000.0, 22604.8567)


def nonlinear_bars(exe, work):
    """Newton runs of the bars with the iron saturating: the rotor turned by
    k grid steps against the conforming sector turned as far and solved
    afresh; the sliding runs with 1 and 4 threads give the same field to
    round-off; a transient run without conductivity, 41 grid steps on (its
    start error halves at every step), gives the static field one step on."""
    runs = {}
    for threads in (1, 4):
        rundir = os.path.join(work, "nonlinear_bars_sliding_%d" % threads)
        mesh_dir(rundir, bar_material(0.0), True)
        qvlib.run(exe, rundir, bars_sliding(KS[-1] + 1, nonlinear=NL_BARS, threads=threads))
        runs[threads] = step_rows(rundir), integrated_rows(rundir)
    for k in KS:
        one, four = runs[1][0][float(k)], runs[4][0][float(k)]
        compare(four, one, "nonlinear bars, rotor turned by %d grid steps, 4 threads against 1" % k, 1e-12,
                absolute=0.0)
        confdir = os.path.join(work, "nonlinear_bars_conforming_%d" % k)
        mesh_dir(confdir, bar_material(k * STEP), False)
        text = sector.conforming_sector(bar_text(nonlinear=NL_BARS), SECTOR)
        qvlib.run(exe, confdir, steps_input(text, 1, motion=0, nonlinear=1))
        conforming = step_rows(confdir)[0.0]
        iron_saturates(conforming, k * STEP, "nonlinear bars conforming %d" % k, bar_material)
        what = "nonlinear bars, rotor turned by %d grid steps, against the conforming sector" % k
        compare(one, conforming, what)
        compare_tables(runs[1][1][k], integrated_rows(confdir)[0], what + ", B integration", "T")
    rundir = os.path.join(work, "nonlinear_bars_transient")
    mesh_dir(rundir, bar_material(0.0), True)
    qvlib.run(exe, rundir, bars_sliding(41, transient=True, nonlinear=NL_BARS))
    compare(step_rows(rundir)[41.0], runs[1][0][1.0],
            "nonlinear transient bars without conductivity, 41 grid steps on, against the static run one step on")


def bars_stopped_on_mesh(exe, work):
    """The rotor bars on the face driven by the NETWORK in a transient run
    with the time-periodic correction (without it: ../sliding_conductor_
    series_on_face; given currents on the face: ../sliding_conductor_sources_
    on_face), and rotor bars whose source says IN_ROTOR 0."""
    on_face = qvlib.with_card(
        steps_input(sector.sliding_sector(bar_text(circuit=NETWORK), T_CELLS, FACE_MAT, SECTOR, 0.0, STEP), 2, True,
                    ramp=False), "* NO_STEPS", "2 0.0 1.0 1 0 2 0 0 0 0")
    cases = (("bar_on_face", bar_material(0.0, (0.4, 0.5)), on_face,
              "touches a sliding surface, and a NETWORK drives the source in a run with the time-periodic correction"),
             ("bar_in_other_mesh", bar_material(0.0), bars_sliding(1, rotor_in_rotor=0),
              "lies in the rotor mesh, but the source has IN_ROTOR 0"))
    for name, pick, text, message in cases:
        rundir = os.path.join(work, name)
        mesh_dir(rundir, pick, True)
        qvlib.expect_stopped_after_mesh(exe, rundir, text, message, "magnetic")


def series_rows(rundir):
    """(current, voltage, flux linkage) of the rotor series (2) at every step
    of the print-out: its row of the sources' table, or of the network's
    elements (its FEM element is element 2)."""
    text = open(os.path.join(rundir, "output")).read()
    if "***  Network elements" in text:
        rows = re.findall(r"\*\*\*  Network elements\s+\*+\n.*\n\s+1\s+\S+\s+\S+\n\s+2\s+(\S+)\s+(\S+)\s+(\S+)",
                          text)
        return [tuple(float(v) for v in r) for r in rows]
    rows = re.findall(r"\*\*\*  Sources\s+\*+\n.*\n(?:\s+\d+\s+\S+\s+\S+\s+\S+\n)*?\s+2\s+(\S+)\s+(\S+)\s+(\S+)", text)
    return [tuple(float(v) for v in r) for r in rows]


def compare_series(a, b, what, digits=1e-8):
    """Currents and flux linkages of two runs, step by step, to `digits` of
    the largest (1e-8: the printed nine digits and the meshes' nine
    digits)."""
    if len(a) != len(b) or not a:
        qvlib.fail("%s: %d and %d steps" % (what, len(a), len(b)))
    for column, name in ((0, "current"), (2, "flux linkage")):
        largest = max(abs(r[column]) for r in b)
        worst = max(abs(x[column] - y[column]) for x, y in zip(a, b))
        print("%s: %s over %d steps, largest %.6e, largest difference %.2e" % (what, name, len(b), largest, worst))
        if largest == 0.0 or worst > digits * largest:
            qvlib.fail("%s: the %s differs by %.3e of %.3e" % (what, name, worst, largest))


CIRCUIT_STEPS, CIRCUIT_DT = 6, 1.0e-3


def circuit_runs(exe, work, name, block, nonlinear=None):
    """The rotor bars fed by the voltage supply of a CIRCUIT or NETWORK
    block. Static: the rotor turned by k grid steps against the conforming
    sector turned as far: B and the series' flux linkage (the current is
    V0/R). Transient (a voltage step at t = 0, dt 1 ms): the rotor held k
    grid steps on against the conforming sector turned as far, every step's
    current and flux linkage and the last step's B. nonlinear: the stator
    bars' current with the iron saturating (Newton). Returns the transient
    runs' series rows by k."""
    text = bar_text(circuit=block, nonlinear=nonlinear)
    switch = 1 if nonlinear else 0
    rundir = os.path.join(work, name + "_static_sliding")
    mesh_dir(rundir, bar_material(0.0), True)
    qvlib.run(exe, rundir, steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP), KS[-1] + 1,
                                       nonlinear=switch))
    static, static_series = step_rows(rundir), series_rows(rundir)
    # Ohm's law of the static circuit with the series' printed resistance.
    resistance = float(re.findall(r"resistance \(calculated from conductance \) of source series ID 2 is\s+(\S+)",
                                  open(os.path.join(rundir, "output")).read())[0])
    worst = max(abs(r[0] - V0 / resistance) for r in static_series)
    print("static %s: current %.6e A, V0 / R %.6e A" % (name, static_series[0][0], V0 / resistance))
    if worst > 1e-5 * V0 / resistance:
        qvlib.fail("static %s: the current differs from V0 / R by %.3e A" % (name, worst))
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, name + "_static_conforming_%d" % k)
        mesh_dir(confdir, bar_material(turn), False)
        qvlib.run(exe, confdir, steps_input(sector.conforming_sector(text, SECTOR), 1, motion=0, nonlinear=switch))
        compare(static[float(k)], step_rows(confdir)[0.0], "static %s, rotor turned by %d grid steps" % (name, k))
        compare_series([static_series[k]], series_rows(confdir), "static %s, rotor turned by %d grid steps" % (name, k))
    if nonlinear:
        iron_saturates(step_rows(confdir)[0.0], KS[-1] * STEP, "static " + name, bar_material)
    transient = {}
    timing = lambda t: qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (CIRCUIT_STEPS, CIRCUIT_DT))
    for k in KS[1:]:
        turn = k * STEP
        rundir = os.path.join(work, name + "_transient_sliding_%d" % k)
        mesh_dir(rundir, bar_material(0.0), True)
        qvlib.run(exe, rundir, timing(steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn),
                                                  CIRCUIT_STEPS, True, ramp=False, nonlinear=switch)))
        confdir = os.path.join(work, name + "_transient_conforming_%d" % k)
        mesh_dir(confdir, bar_material(turn), False)
        qvlib.run(exe, confdir, timing(steps_input(sector.conforming_sector(text, SECTOR), CIRCUIT_STEPS, True,
                                                   motion=0, ramp=False, nonlinear=switch)))
        what = "transient %s, rotor held %d grid steps on" % (name, k)
        # Newton steps converge to 1e-11 of the residual: a few units of the
        # printed ninth digit more.
        transient[k] = series_rows(rundir)
        compare_series(transient[k], series_rows(confdir), what, 3e-8 if nonlinear else 1e-8)
        last = CIRCUIT_STEPS * CIRCUIT_DT
        sliding_last = [v for t, v in step_rows(rundir).items() if abs(t - last) < 1e-9]
        conforming_last = [v for t, v in step_rows(confdir).items() if abs(t - last) < 1e-9]
        compare(sliding_last[0], conforming_last[0], what + ", last step")
        if nonlinear:
            iron_saturates(conforming_last[0], turn, what, bar_material)
    return transient


def rl_rise(exe, work):
    """The rotor bars alone on the voltage step of the CIRCUIT, the rotor
    held one grid step on. The field has no conductors: the flux linkage is
    L I at every step, with L = psi / I of the static run at the same place,
    and the supply row is the trapezoidal rule (THETA_NETWORK 1/2) of
    V0 = R I + d psi / dt: (L + dt R / 2) I_n = (L - dt R / 2) I_(n-1) +
    dt V0. Each step must follow it, and the error against the exponential
    rise V0 / R (1 - exp(-t / tau)), tau = L / R, must fall fourfold as the
    step halves."""
    k = 1
    text = qvlib.swap(bar_text(circuit=CIRCUIT), elmcur(1, STATOR_GO, STATOR_BACK, 0, BAR_CURRENT),
                      elmcur(1, STATOR_GO, STATOR_BACK, 0, 0.0))
    rundir = os.path.join(work, "rl_static")
    mesh_dir(rundir, bar_material(0.0), True)
    qvlib.run(exe, rundir, steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, k * STEP), 1))
    (current, _, flux), = series_rows(rundir)
    R, L = V0 / current, flux / current
    tau = L / R
    print("R-L rise: R %.6e ohm, L %.6e H, tau %.6e s" % (R, L, tau))
    errors = []
    for halving in (1, 2):
        steps, dt = 12 * halving, tau / (6 * halving)
        rundir = os.path.join(work, "rl_transient_%d" % halving)
        mesh_dir(rundir, bar_material(0.0), True)
        t = steps_input(sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, k * STEP), steps, True, ramp=False)
        qvlib.run(exe, rundir, qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt)))
        rows = series_rows(rundir)
        if len(rows) != steps:
            qvlib.fail("R-L rise: %d steps of %d" % (len(rows), steps))
        previous, worst, worst_flux = 0.0, 0.0, 0.0
        for i, f, psi in rows:
            expected = ((L - dt * R / 2) * previous + dt * V0) / (L + dt * R / 2)
            worst = max(worst, abs(i - expected))
            worst_flux = max(worst_flux, abs(psi - L * i))
            previous = i
        print("R-L rise, dt tau/%d: largest difference from the recurrence %.2e A of %.6e A, flux linkage from L I "
              "%.2e Wb" % (6 * halving, worst, current, worst_flux))
        if worst > 1e-7 * current or worst_flux > 1e-7 * flux:
            qvlib.fail("R-L rise, dt tau/%d: the current leaves the recurrence of the supply equation" % (6 * halving))
        at = {n: rows[halving * n - 1][0] for n in (6, 12)}
        errors.append(max(abs(at[n] - current * (1.0 - math.exp(-n / 6.0))) for n in at))
    print("R-L rise: largest error against the exponential at t = tau, 2 tau: %.3e A, halved step %.3e A (ratio %.2f)"
          % (errors[0], errors[1], errors[0] / errors[1]))
    if not 3.5 < errors[0] / errors[1] < 4.5:
        qvlib.fail("R-L rise: the error against the exponential falls by %.2f as the step halves, not 4"
                   % (errors[0] / errors[1]))


# AC: the stator bars on a current supply (20 kA peak at 30 degrees, time
# function 3), the rotor bars on a voltage supply (1 V peak, time function 1).
AC_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
              "2 2 0 2 2 0 0\n* SERIES_IDS *\n1 2\n* K *\n1 0\n0 1\n"
              "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 3 0.0\n2 1 1 0.0\nEND\n")
FREQUENCY = 50.0


# The same supplies as the loops of a NETWORK: the current source (element
# 1) feeds the stator bars (FEM element 2), the voltage source (element 3)
# the rotor bars (FEM element 4).
AC_NETWORK = "NETWORK 0 0\nCPS 1 1 2 3\nFEM 2 2 1 1\nVPS 3 3 4 1\nFEM 4 4 3 2\nEND\n"


def ac_text(frequency, sliding_turn=None, slip=None, block=AC_CIRCUIT):
    """The AC run of both supplies (the CIRCUIT or NETWORK block) at
    `frequency`; with sliding_turn the sliding sector, its rotor at
    sliding_turn degrees and slip `slip`."""
    text = bar_text(integration=False)
    text = qvlib.swap(text, elmcur(2, ROTOR_GO, ROTOR_BACK, 1),
                      elmcur(2, ROTOR_GO, ROTOR_BACK, 1, 1.0, BAR_SIGMA) + block)
    text = qvlib.ac_input(text, frequency, average=0, print_heat=0)
    stator = ("* TIME_ID * OPTION *\n3 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n20000.0 %r 30\n"
              % (1.0 / frequency))
    if sliding_turn is None:
        return sector.conforming_sector(qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n" + stator),
                                        SECTOR)
    text = sector.sliding_sector(qvlib.with_card(text, "* STATIC", "0 0 1 0 2 0 0 0"), T_CELLS, FACE_MAT, SECTOR,
                                 sliding_turn, slip=slip)
    return qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n" + stator)


def supply_rows(rundir):
    """(current, voltage) of each supply at each printed phase: the CIRCUIT's
    power sources, or the NETWORK's sources (elements 1 and 3)."""
    text = open(os.path.join(rundir, "output")).read()
    if "***  Network elements" in text:
        tables = re.findall(r"\*\*\*  Network elements\s+\*+\n.*\n\s+1\s+(\S+)\s+(\S+)\n.*\n\s+3\s+(\S+)\s+(\S+)\n",
                            text)
        return [tuple(float(v) for v in t) for t in tables]
    tables = re.findall(r"Power Sources\s+\*+\n.*\n\s+1\s+(\S+)\s+(\S+)\n\s+2\s+(\S+)\s+(\S+)", text)
    return [tuple(float(v) for v in t) for t in tables]


def ac_slip(exe, work, name="ac", block=AC_CIRCUIT, digits=1e-8):
    """A rotor at slip s sees the slip frequency s f: the sliding AC run (f,
    slip s, rotor k grid steps on) must give the conforming sector's run at
    s f with the rotor turned as far: the same field at every phase and the
    same rotor current, while the stator supply, whose winding has no
    resistance (V = j w psi), needs 1/s times the conforming run's voltage.
    The supplies agree to `digits` of their largest values (the printed
    digits: nine for a CIRCUIT's, six for a NETWORK's)."""
    k = 1
    for slip in (1.0, 0.1):
        rundir = os.path.join(work, "%s_sliding_%g" % (name, slip))
        mesh_dir(rundir, bar_material(0.0), True)
        qvlib.run(exe, rundir, ac_text(FREQUENCY, k * STEP, slip, block))
        confdir = os.path.join(work, "%s_conforming_%g" % (name, slip))
        mesh_dir(confdir, bar_material(k * STEP), False)
        qvlib.run(exe, confdir, ac_text(slip * FREQUENCY, block=block))
        what = "%s, slip %g, rotor %d grid step on, against the conforming sector at %g Hz" % (
            name, slip, k, slip * FREQUENCY)
        a, b = phase_rows(rundir), phase_rows(confdir)
        if len(a) != len(b) or len(b) < 2:
            qvlib.fail("%s: other phases" % what)
        for phase, (x, y) in enumerate(zip(a, b)):
            compare(x, y, "%s, phase record %d" % (what, phase + 1), 3e-8)
        sa, sb = supply_rows(rundir), supply_rows(confdir)
        if len(sa) != len(sb) or len(sb) < 2:
            qvlib.fail("%s: other supply tables" % what)
        largest_i = max(abs(r[2]) for r in sb)
        largest_v = max(abs(r[1]) for r in sb)
        worst_i = max(abs(x[2] - y[2]) for x, y in zip(sa, sb))
        worst_v = max(abs(x[1] - y[1] / slip) for x, y in zip(sa, sb))
        print("%s: rotor current up to %.6e A, difference %.2e A; stator voltage up to %.6e V, |V - V_conforming / s| "
              "%.2e V" % (what, largest_i, worst_i, largest_v / slip, worst_v))
        if worst_i > digits * largest_i or worst_v > digits * largest_v / slip:
            qvlib.fail("%s: the supplies differ" % what)


def phase_rows(rundir):
    """[{position: B}] of the phases of an AC run's element-centre file, in
    order (their time labels follow the run's own frequency)."""
    steps = []
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time") or line.startswith("Phase"):
            steps.append({})
            continue
        v = line.replace(",", " ").split()
        if steps and len(v) >= 8 and v[0].isdigit():
            steps[-1][int(v[0])] = tuple(float(a) for a in v[2:8])
    return [canonical(r) for r in steps]


def main(exe, work):
    ac_coils(exe, work)
    nonlinear_coils(exe, work)
    nonlinear_eddy(exe, work)
    ac_slip(exe, work)
    ac_slip(exe, work, "ac_network", AC_NETWORK, 1e-5)
    circuit_runs(exe, work, "circuit", CIRCUIT)
    circuit_runs(exe, work, "network", NETWORK)
    # The stator bars against the rotor series' field: no position cancels
    # the flux linkage.
    runs = [circuit_runs(exe, work, "nonlinear_" + name.lower(), block, (-8 * BAR_CURRENT, 1.0))
            for name, block in (("CIRCUIT", CIRCUIT), ("NETWORK", NETWORK))]
    for k in KS[1:]:
        compare_series(runs[0][k], runs[1][k], "nonlinear transient, rotor held %d grid steps on: CIRCUIT against "
                       "NETWORK" % k, 3e-8)
    rl_rise(exe, work)
    bars = bars_against_conforming(exe, work)
    bars_transient(exe, work, bars)
    nonlinear_bars(exe, work)
    bars_stopped_on_mesh(exe, work)
    static = static_against_conforming(exe, work)
    line_input(exe, work, static)
    turns_across_the_boundary(exe, work)
    transient_ramp(exe, work, static)
    midpoint_steps(exe, work)
    stopped_on_mesh(exe, work)
    refused_at_input(exe, work)
    stator_coil_circuit(exe, work)
    stator_coil_static(exe, work)
    stator_coil_ac(exe, work)
    print("sliding surface sources: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
