"""Harmonics (POST_FFT) of a sliding-surface (MOTION 2) run: the sector of
the sliding_surface_sources case (rotor r 0.2 .. 0.5 m inside a stator
r 0.5 .. 0.8 m, eight grid positions per 90 degrees, a coil in a stator
pocket and one in a rotor pocket, iron on both sides). A static run turns
the rotor one grid step per step through one sector, so its eight steps are
one period of the field (the sector repeats every 90 degrees); POST_FFT
turns them into harmonics, each written at the phases 0 and 90 degrees.

The rotor's harmonics are those of its own frame: a rotor element sees the
stator's field travel past it. They are checked against the conforming
sector (no sliding face) solved afresh at each of the eight rotor
positions: each rotor element's field, taken into the rotor's frame, and
each stator element's field form series of eight values whose discrete
Fourier coefficients X_k = (2/N) sum_j B_j exp(-2 pi i k j / N) (the mean
for k = 0) must give the written harmonic Re(X_k exp(i phase)) in every
element, for every order. The edges of the rotor's side of the face carry
other potentials at every step: transforming the values of the grid
unknowns alone (or the edges with the last step's potentials) would break
the rotor's field along the face. The travelling field must show: the
rotor's first harmonic is not small.

The rotor's eddy currents: a rotor coil on a sinusoid drives a conducting
block in the rotor inside a stator that is the same from every angle; the
rotor turns one grid step per step, so in its own frame nothing changes and
the transient run's harmonics (field, current density, Joule heat at the
phases; their spectra and each order's one-cycle heat with AVERAGE) equal,
in every rotor element, those of the conforming sector with the rotor at
rest, and so does each order's iron loss of the rotor's iron.
The same with the block moved out to touch the face, in backward steps
(THETA 1): its face edges take the grid's values through the rotor's
present position at every step, their harmonics those of its own frame.
Fluxes through surfaces (MAG_FLUX): a surface in the stator and one in the
rotor (turning with it), both reaching the face, against the conforming
sector with the rotor and its surface turned as far, at every step; their
harmonics against the transform of the steps' fluxes. B integrated at
points off the mesh (over the iron of both meshes and the stator coil),
which stand while the rotor turns: at every step against the conforming
sector, and the harmonics against the transform of the steps' values (the
harmonics of the field, the rotor's in its own frame, would miss them by
6 % of the largest value). The current through
surfaces (CUR_FLUX) of the rotor's block turning with it, and the energy
of the rotor's iron and block: in every order and phase those of the run at
rest.
B integrated with TIME_DIFF 2 in the transient run: over the stator's iron
the transform of the means of two steps; over both sides that of the
midpoints the time-step replay prints.

The forces of field harmonics stop at input (the force harmonics of the steps, POST_FFT
-1, are checked in sliding_machine_torque)."""
import cmath
import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")

N = base.T_CELLS  # steps per period: one grid step each, one sector in all
PHASES = (0.0, 90.0)
FFT_CARDS = ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
             "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n" % (1.0 / N))


def material(turn_deg):
    """The sources case's materials without the rotor's pocket (air): the
    stator coil alone drives the field."""
    pick = base.material(turn_deg)
    return lambda r, t, z: base.AIR if pick(r, t, z) == base.ROTOR_POCKET else pick(r, t, z)


def base_text():
    """The sources case's control input with the stator coil alone."""
    text = base.base_text(0.0)
    rotor_coil = base.coil(2, [base.arc(0.35, 22.5, 0.0)], 2, 1)
    if rotor_coil not in text:
        qvlib.fail("the control input has no rotor coil to take out")
    return text.replace(rotor_coil, "")


def fft_text():
    """The static run of N steps (t = 0 .. N - 1, the rotor one grid step per
    unit time) and the harmonics of its N steps."""
    text = sector.sliding_sector(base_text(), base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0, base.STEP)
    text = base.steps_input(text, N)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d %d 0 0 0 0" % (N, N))
    return qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n" + FFT_CARDS)


def conforming_rows(exe, work, k):
    """{position in the sector: B} of the conforming sector with the rotor
    turned by k grid steps."""
    rundir = os.path.join(work, "conforming_%d" % k)
    base.mesh_dir(rundir, material(k * base.STEP), False)
    text = sector.conforming_sector(base_text(), base.SECTOR)
    qvlib.run(exe, rundir, base.steps_input(text, 1, motion=0))
    steps = base.step_rows(rundir)
    if len(steps) != 1:
        qvlib.fail("%s: %d steps" % (rundir, len(steps)))
    return next(iter(steps.values()))


def turn(v, deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def nearest(rows, p):
    key = min(rows, key=lambda q: sum((a - b) ** 2 for a, b in zip(p, q)))
    if sum((a - b) ** 2 for a, b in zip(p, key)) > 1e-10:
        qvlib.fail("no element of the conforming sector at %r" % (p,))
    return key


def series_of(position, rotor, conforming):
    """The N values of B at one element: a stator element where it stands,
    a rotor element at its rest position turned with the rotor, its field
    taken back into the rotor's frame."""
    out = []
    for k in range(N):
        if not rotor:
            out.append(conforming[k][nearest(conforming[k], position)])
            continue
        a = k * base.STEP
        p = turn(position, a)
        q = int((math.degrees(math.atan2(p[1], p[0])) % 360.0) // base.SECTOR + 1e-9)
        b = conforming[k][nearest(conforming[k], turn(p, -q * base.SECTOR))]
        out.append(turn(b, q * base.SECTOR - a))
    return out


def harmonic(values, order):
    """X_k of the N values (per component)."""
    f = 1.0 / N if order == 0 else 2.0 / N
    return [f * sum(values[j][c] * cmath.exp(-2j * math.pi * order * j / N) for j in range(N)) for c in range(3)]


def order_rows(rundir, order):
    """[{position: B}] of the file of one order, one table per phase."""
    path = os.path.join(rundir, "magnetic%d" % order)
    if not os.path.exists(path):
        qvlib.fail("the run wrote no %s" % path)
    tables = []
    for line in open(path):
        if line.startswith("Time"):
            tables.append({})
            continue
        v = line.replace(",", " ").split()
        if tables and len(v) >= 8 and v[0].isdigit():
            tables[-1][tuple(round(float(u), 6) + 0.0 for u in v[2:5])] = tuple(float(u) for u in v[5:8])
    return tables


# The rotor's own eddy currents: a rotor coil (the sources case's pocket,
# IN_ROTOR 1) on a sinusoid of period N time units drives the rotor's
# conducting block (sigma CONDUCTOR_SIGMA, off the face; the sinusoid's
# phase of 20 degrees keeps its peaks off the steps, where the step's small
# change leaves ICCG short of 1e-13 of it); the stator is iron
# all round, the same from every angle. The rotor turns one grid step per
# unit time, so the face's edges change their potentials at every step, yet
# in the rotor's frame nothing changes: the sliding run must give, element
# for element in the rotor, the conforming sector's run with the rotor at
# rest, step by step and so harmonic by harmonic (current density and Joule
# heat at the phases, and the one-cycle heat of each order).
STATOR_IRON = 15
MASS_DENSITY, KE, KH = 7650.0, 1.0e-4, 0.02


def eddy_material(turn_deg):
    """The rotor's iron (with its loss card) and conductor; the stator all of
    an iron of its own without losses."""
    pick = base.material(turn_deg, conductor=True)
    return lambda r, t, z: STATOR_IRON if r > 0.5 else pick(r, t, z)


def eddy_text(sliding, average):
    """The transient run of 2N steps (dt 1), the harmonics of its last N
    steps: the current density and heat files at the phases (average 0) or
    the one-cycle heat of each order (average 1)."""
    text = base.base_text(0.0, conductor=True)
    stator_coil = base.coil(1, [base.arc(0.65, 67.5, 0.0)], 1, 0)
    if stator_coil not in text:
        qvlib.fail("the control input has no stator coil to take out")
    text = text.replace(stator_coil, "")
    text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 20\n" % float(N))
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 1 3 0 0 0 0 1 0 0 0 0")
    count = int(re.search(r"\* NO_MAT_IDS \* EXTEND_TOTAL \* NO_SMAT_IDS\n(\d+) 0 0\n", text).group(1))
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % count,
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % (count + 1))
    text = qvlib.swap(text, "\n%d 0 0 0 100 0 0 0 0 0\n" % base.IRON,
                      "\n%d 0 0 0 100 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n"
                      "%d 0 0 0 100 0 0 0 0 0\n" % (base.IRON, MASS_DENSITY, KE, KH, STATOR_IRON))
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *", "0 0 0 1")
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "%d 0 0 0" % average)
    if sliding:
        text = sector.sliding_sector(text, base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0, base.STEP)
    else:
        text = sector.conforming_sector(text, base.SECTOR)
    text = base.steps_input(text, 2 * N, transient=True, motion=2 if sliding else 0, ramp=False)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d %d 1 0 0 0" % (N + 1, 2 * N, N))
    # One-cycle spectra take no phases.
    cards = FFT_CARDS.split("* INITIAL_PHASE")[0] if average else FFT_CARDS
    return qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                      "POST_FFT *\n2 1 0 0 %d 1 0 0 0 1\n" % average + cards)


def element_positions(rundir, name):
    """{element number: centre} from a field file with positions."""
    out = {}
    for line in open(os.path.join(rundir, name)):
        v = line.replace(",", " ").split()
        if len(v) >= 8 and v[0].isdigit():
            out[int(v[0])] = tuple(round(float(u), 6) + 0.0 for u in v[2:5])
    return out


def value_rows(rundir, name, numbered_like=None):
    """[{centre: values}] of a result file, one table per phase or order:
    a field file with positions by them, the others by their element
    numbers, placed by the field file of the run numbered_like (the same
    mesh; by default this run)."""
    path = os.path.join(rundir, name)
    if not os.path.exists(path):
        qvlib.fail("the run wrote no %s" % path)
    where = None
    tables = []
    head = False
    for line in open(path):
        if line.startswith("Time") or line.startswith("STEP"):
            tables.append({})
            head = line.startswith("STEP")
            continue
        if head:
            # The step's number, kind and time.
            head = False
            continue
        v = line.replace(",", " ").split()
        if not tables or not v or not v[0].isdigit():
            continue
        if len(v) >= 9 and line.count(",") >= 8:
            tables[-1][tuple(round(float(u), 6) + 0.0 for u in v[2:5])] = tuple(float(u) for u in v[5:8])
        elif len(v) >= 2:
            if where is None:
                where = element_positions(numbered_like or rundir, "magnetic0")
            tables[-1][where[int(v[0])]] = tuple(float(u) for u in v[1:])
    return tables


def order_heat(rundir):
    """The printed one-cycle Joule heat of each order, in order."""
    text = open(os.path.join(rundir, "output")).read()
    return [float(re.search(r"^\s+Total\s+(\S+)", chunk, re.M).group(1))
            for chunk in text.split("*** Total Joule heatin loss in regions")[1:]]


def rotor_rows(tables):
    return [{p: v for p, v in t.items() if math.hypot(p[0], p[1]) < 0.5} for t in tables]


def largest_of(tables):
    return max((abs(u) for t in tables for v in t.values() for u in v), default=0.0)


def compare_rotor(a, b, what, scale, empty=False):
    """The rotor's rows (r < 0.5) of two runs' tables: the same elements,
    the values to 1e-8 of `scale` (the quantity's largest over the orders).
    empty: the tables may list no element (the heat of the mean, which has
    no rate). Returns the largest value."""
    a, b = rotor_rows(a), rotor_rows(b)
    if len(a) != len(b) or not b or any(set(x) != set(y) or not (y or empty) for x, y in zip(a, b)):
        qvlib.fail("%s: the runs list other rotor elements or tables" % what)
    worst = max((abs(u - w) for x, y in zip(a, b) for p in y for u, w in zip(x[p], y[p])), default=0.0)
    largest = largest_of(b)
    print("%s: largest %.6e, sliding against the run at rest %.2e" % (what, largest, worst))
    if worst > 1e-8 * scale:
        qvlib.fail("%s: the rotor's values differ from the run at rest by %.3e of %.3e" % (what, worst, scale))
    return largest


# Current surfaces: the radial plane through the middle of the rotor's
# conducting block (cells 5 and 6, r 0.2 .. 0.3), one surface per layer.
CURRENT_SURFACES = (31, 32, 33)


def compare_orders(runs, label, block):
    """The sliding runs' field, current and heat of every order (runs[True,
    0]) and their spectra with AVERAGE 1 (runs[True, 1]) against the
    conforming runs'; the block must carry a first-harmonic current."""
    first = 0.0
    for name in ("magnetic", "current", "heat"):
        files = ["%s%d" % (name, order) for order in range(N // 2)]
        scale = max(largest_of(rotor_rows(value_rows(runs[False, 0], f))) for f in files)
        for order, f in enumerate(files):
            largest = compare_rotor(value_rows(runs[True, 0], f), value_rows(runs[False, 0], f),
                                    "%sorder %d, %s" % (label, order, name), scale,
                                    name == "heat" and order == 0)
            if order == 1 and name == "current":
                first = largest
        b = value_rows(runs[False, 1], name, runs[False, 0])
        compare_rotor(value_rows(runs[True, 1], name, runs[True, 0]), b, label + "spectra, " + name,
                      largest_of(rotor_rows(b)))
    if first == 0.0:
        qvlib.fail(block + " carries no first-harmonic current")


def current_surface_faces(node):
    return [(204, mat, [node(0, 6, k), node(1, 6, k), node(1, 6, k + 1), node(0, 6, k + 1)])
            for k, mat in enumerate(CURRENT_SURFACES)]


def with_current_surfaces(text):
    force = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n"
    text = qvlib.swap(text, force, force + "* NO_SURFACES *\n%d\n* MAT_ID_NOS *\n" % len(CURRENT_SURFACES)
                      + "".join("%d\n" % m for m in CURRENT_SURFACES))
    return qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 0 0 1")


def rotor_eddy_currents(exe, work):
    runs = {}
    for sliding in (True, False):
        for average in (0, 1):
            rundir = os.path.join(work, "eddy_%s_%d" % ("sliding" if sliding else "conforming", average))
            text = eddy_text(sliding, average)
            if average == 0:
                # The current through the rotor's surfaces, which turn with it.
                os.makedirs(rundir, exist_ok=True)
                rs = base.RS_ROTOR + base.RS_STATOR[1:]
                if sliding:
                    mesh.rotor_stator(rundir, base.RS_ROTOR, base.RS_STATOR, base.TS, base.ZS, eddy_material(0.0),
                                      base.FACE_MAT, rotor_faces=current_surface_faces)
                else:
                    mesh.whole_polar(rundir, rs, base.TS, base.ZS, eddy_material(0.0), current_surface_faces)
                text = qvlib.with_card(with_current_surfaces(text),
                                       "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *", "0 0 1 1")
            else:
                base.mesh_dir(rundir, eddy_material(0.0), sliding)
            qvlib.run(exe, rundir, text)
            runs[sliding, average] = rundir
    # The energy of each order at each phase in the rotor's materials.
    energies = [json.load(open(os.path.join(runs[sliding, 0], "output.json")))["MAGNETIC_ENERGY"]["ENERGY"]
                for sliding in (True, False)]
    mats = [str(base.IRON), str(base.CONDUCTOR)]
    scale = max(abs(v) for m in mats for row in energies[1][m] for v in row)
    worst = max(abs(u - v) for m in mats for a, b in zip(energies[0][m], energies[1][m]) for u, v in zip(a, b))
    rows = [len(e[m]) for e in energies for m in mats]
    print("energy of the rotor's iron and block, every order and phase: %d rows each, largest %.6e J, sliding "
          "against the run at rest %.2e" % (rows[0], scale, worst))
    if len(set(rows)) != 1 or rows[0] != 2 * (N // 2) - 1 or scale == 0.0 or worst > 1e-8 * scale:
        qvlib.fail("the energy harmonics of the rotor's materials differ from the run at rest: %r against %r"
                   % ([energies[0][m] for m in mats], [energies[1][m] for m in mats]))
    currents = [json.load(open(os.path.join(runs[sliding, 0], "output.json")))["CUR_FLUX"]["J"] for sliding in (True, False)]
    scale = max(abs(v) for m in CURRENT_SURFACES for row in currents[1][str(m)] for v in row)
    worst = max(abs(u - v) for m in CURRENT_SURFACES for a, b in zip(currents[0][str(m)], currents[1][str(m)])
                for u, v in zip(a, b))
    rows = [len(c[str(m)]) for c in currents for m in CURRENT_SURFACES]
    print("current through the rotor's surfaces, every order and phase: %d rows each, largest %.6e A, sliding "
          "against the run at rest %.2e" % (rows[0], scale, worst))
    if len(set(rows)) != 1 or rows[0] != 2 * (N // 2) - 1 or scale == 0.0 or worst > 1e-8 * scale:
        qvlib.fail("the current harmonics through the rotor's surfaces differ from the run at rest: %r against %r"
                   % (currents[0], currents[1]))
    compare_orders(runs, "", "the rotor's block")
    # The rotor iron's loss of each order (eddy, hysteresis: the Bmax law of
    # each element's harmonic), beside the fields and with AVERAGE.
    for average in (0, 1):
        la, lb = (json.load(open(os.path.join(runs[sliding, average], "output.json")))["IRON_LOSS"]["LOSS"]
                  ["%d" % base.IRON] for sliding in (True, False))
        largest = max(abs(v) for e in lb for v in e)
        worst = max((abs(x - y) for e, f in zip(la, lb) for x, y in zip(e, f)), default=largest)
        print("AVERAGE %d: iron loss of the rotor's iron at %d orders, up to %.6e W, sliding against the run at rest "
              "%.2e W" % (average, len(lb), largest, worst))
        if len(la) != len(lb) or len(lb) < 2 or largest == 0.0 or worst > 1e-8 * largest:
            qvlib.fail("AVERAGE %d: the rotor's iron loss harmonics differ from the run at rest: %r against %r"
                       % (average, la, lb))
    qa, qb = order_heat(runs[True, 1]), order_heat(runs[False, 1])
    if len(qa) != len(qb) or len(qb) < 2 or max(qb) <= 0.0:
        qvlib.fail("one-cycle heat of the orders: %r against %r" % (qa, qb))
    # The mean (order 0) has no rate and prints no heat.
    for order, (x, y) in enumerate(zip(qa, qb), 1):
        print("order %d: one-cycle heat %.9e W, at rest %.9e W" % (order, x, y))
        if abs(x - y) > 1e-8 * max(qb):
            qvlib.fail("order %d: the one-cycle heat differs from the run at rest" % order)


def block_on_face_material(turn_deg):
    """eddy_material with the rotor's conducting block moved out to the
    face (cells 5 and 6 at r 0.4 .. 0.5): its outer edges lie on the face."""
    pick = base.material(turn_deg)

    def material(r, t, z):
        if r > 0.5:
            return STATOR_IRON
        return base.CONDUCTOR if r > 0.4 and base.in_cells((t - turn_deg) % base.SECTOR, (5, 6)) else pick(r, t, z)
    return material


def rotor_block_on_face(exe, work):
    """The rotor's eddy currents with the block touching the face, whose
    edges there take the grid's values at every step through the rotor's
    present position, in backward steps (THETA 1): the rotor turns one grid
    step per unit time past a stator that is the same from every angle, so
    the field, current density and heat of every order at the phases, and
    each order's one-cycle heat, must be those of the conforming sector
    with the rotor at rest."""
    runs = {}
    for sliding in (True, False):
        for average in (0, 1):
            rundir = os.path.join(work, "block_on_face_%s_%d" % ("sliding" if sliding else "conforming", average))
            base.mesh_dir(rundir, block_on_face_material(0.0), sliding)
            text = qvlib.with_card(eddy_text(sliding, average), "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
            qvlib.run(exe, rundir, text)
            runs[sliding, average] = rundir
    compare_orders(runs, "block on the face, ", "the rotor's block on the face")
    qa, qb = order_heat(runs[True, 1]), order_heat(runs[False, 1])
    if len(qa) != len(qb) or len(qb) < 2 or max(qb) <= 0.0:
        qvlib.fail("block on the face, one-cycle heat of the orders: %r against %r" % (qa, qb))
    for order, (x, y) in enumerate(zip(qa, qb), 1):
        print("block on the face, order %d: one-cycle heat %.9e W, at rest %.9e W" % (order, x, y))
        if abs(x - y) > 1e-8 * max(qb):
            qvlib.fail("block on the face, order %d: the one-cycle heat differs from the run at rest" % order)


REFUSALS = (
    ("forces", "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *", "0 1 0 0",
     "POST_FFT: the force of a field harmonic (POST_FFT 1) of a sliding-surface run is not defined"),
)


def refusals(exe, work):
    """The harmonics of a sliding run that are not served stop the run when
    its control input is read, naming the card (the period averages of this
    static run without POST_FFT are built: see the sliding_static_average
    case)."""
    for name, header, values, message in REFUSALS:
        rundir = os.path.join(work, "refused_" + name)
        base.mesh_dir(rundir, material(0.0), True)
        text = qvlib.with_card(fft_text(), header, values)
        sector.expect_refused(exe, rundir, text, message)
    # The coil forces, which read the B-integration section.
    rundir = os.path.join(work, "refused_coil_forces")
    base.mesh_dir(rundir, material(0.0), True)
    text = qvlib.with_card(with_fluxes(fft_text()), "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 1")
    sector.expect_refused(exe, rundir, text, "COIL_FORCE: the coil force of a field harmonic (POST_FFT 1) of a "
                                             "sliding-surface run is not defined")


STATOR_SURFACE, ROTOR_SURFACE = 21, 22
# Flux surfaces in the plane z = 0.1 under the pockets, both reaching the
# sliding face: the stator's under its pocket, the rotor's over two cells of
# its outer rings.
FLUX_LEVEL = 1
STATOR_FLUX_CELLS = ((0, 1), base.STATOR_CELLS)
ROTOR_FLUX_CELLS = ((1, 2), (3, 4))


def level_plane(node, cells, mat, turn=0):
    """Quadrilaterals of the plane z = ZS[FLUX_LEVEL] over the cells (radial,
    angular), the angular cells turned by `turn` grid steps (modulo the
    sector)."""
    out = []
    for i in cells[0]:
        for j in ((c + turn) % N for c in cells[1]):
            k = FLUX_LEVEL
            out.append((204, mat, [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)]))
    return out


def flux_mesh(rundir, k, sliding):
    """The meshes with a flux surface in the stator and one in the rotor;
    conforming: the rotor's turned by k grid steps (modulo the sector)."""
    os.makedirs(rundir, exist_ok=True)
    nr = len(base.RS_ROTOR) - 1
    if sliding:
        mesh.rotor_stator(rundir, base.RS_ROTOR, base.RS_STATOR, base.TS, base.ZS, material(0.0), base.FACE_MAT,
                          stator_faces=lambda node: level_plane(node, STATOR_FLUX_CELLS, STATOR_SURFACE),
                          rotor_faces=lambda node: level_plane(node, ROTOR_FLUX_CELLS, ROTOR_SURFACE))
    else:
        stator_cells = (tuple(i + nr for i in STATOR_FLUX_CELLS[0]), STATOR_FLUX_CELLS[1])
        mesh.whole_polar(rundir, base.RS_ROTOR + base.RS_STATOR[1:], base.TS, base.ZS, material(k * base.STEP),
                         lambda node: level_plane(node, stator_cells, STATOR_SURFACE)
                         + level_plane(node, ROTOR_FLUX_CELLS, ROTOR_SURFACE, k))


def with_fluxes(text):
    """The fluxes through both surfaces and B integrated at points off the
    mesh (over the iron of rotor and stator and the stator coil)."""
    force = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n"
    text = qvlib.swap(text, force, force + "* NO_LOOPS *  READ_OPTION *\n2 2\n* MAT_IDS *\n%d\n%d\n"
                      % (STATOR_SURFACE, ROTOR_SURFACE)
                      + qvlib.b_integ_section(base.INTEG_POINTS, [base.IRON], [1], symmetry=(0, 0, 0, 4)))
    text = qvlib.with_card(text, "*   MESH   *   A   *   V   *   B   *   B_INTEG", "0 0 0 0 1 0")
    return qvlib.swap(text, "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0\n",
                      "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 1 0\n")


def fluxes(doc, surface):
    return [row[0] for row in doc["MAG_FLUX"]["B"][str(surface)]]


def flux_harmonics(exe, work):
    """Flux through a stator surface and through a rotor surface (which
    turns with the rotor) at every step against the conforming sector solved
    afresh with the rotor and its surface turned as far; their harmonics
    (POST_FFT) against the transform of those fluxes."""
    conforming = {STATOR_SURFACE: [], ROTOR_SURFACE: []}
    conforming_integrals = []
    for k in range(N):
        rundir = os.path.join(work, "flux_conforming_%d" % k)
        flux_mesh(rundir, k, False)
        doc = qvlib.run(exe, rundir, base.steps_input(with_fluxes(sector.conforming_sector(base_text(), base.SECTOR)),
                                                      1, motion=0))
        for surface in conforming:
            conforming[surface] += fluxes(doc, surface)
        conforming_integrals.append(doc["B_INTEG"]["B"])
    rundir = os.path.join(work, "flux_steps")
    flux_mesh(rundir, 0, True)
    text = sector.sliding_sector(base_text(), base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0, base.STEP)
    steps = qvlib.run(exe, rundir, base.steps_input(with_fluxes(text), N))
    rundir = os.path.join(work, "flux_harmonics")
    flux_mesh(rundir, 0, True)
    harmonics = qvlib.run(exe, rundir, with_fluxes(fft_text()))
    for surface, name in ((STATOR_SURFACE, "stator"), (ROTOR_SURFACE, "rotor")):
        want, got = conforming[surface], fluxes(steps, surface)
        scale = max(abs(v) for v in want)
        worst = max(abs(a - b) for a, b in zip(got, want)) if len(got) == N else float("inf")
        print("flux through the %s surface at %d steps: largest %.6e Wb, largest difference from the conforming "
              "sector %.2e" % (name, N, scale, worst))
        # The turned rotor's nodes and those of the turned conforming mesh
        # differ by the nine digits of the mesh files (see compare).
        if scale == 0.0 or worst > 5e-8 * scale:
            qvlib.fail("the flux through the %s surface differs from the conforming sector's: %r against %r"
                       % (name, got, want))
        replayed = fluxes(harmonics, surface)
        expected = [harmonic([[v, 0.0, 0.0] for v in got], 0)[0].real]
        for order in range(1, N // 2):
            x = harmonic([[v, 0.0, 0.0] for v in got], order)[0]
            expected += [(x * cmath.exp(1j * math.radians(phase))).real for phase in PHASES]
        worst = max(abs(a - b) for a, b in zip(replayed, expected)) if len(replayed) == len(expected) else float("inf")
        print("flux harmonics of the %s surface: %d rows, largest difference from the transform %.2e"
              % (name, len(replayed), worst))
        if worst > 1e-9 * scale:
            qvlib.fail("the flux harmonics of the %s surface: %r against %r" % (name, replayed, expected))
    # B integrated at points that stand while the rotor turns: each step's
    # against the conforming sector's, the harmonics against the transform
    # of the steps' values.
    rows = [row[3:6] for step in steps["B_INTEG"]["B"] for row in step]
    want = [row[3:6] for doc in conforming_integrals for step in doc for row in step]
    scale = max(abs(v) for r in want for v in r)
    worst = max(abs(u - v) for a, b in zip(rows, want) for u, v in zip(a, b)) if len(rows) == len(want) else float("inf")
    print("B integrated at %d points, %d steps: largest %.4e T, largest difference from the conforming sector %.2e"
          % (len(base.INTEG_POINTS), N, scale, worst))
    if scale == 0.0 or worst > 1e-8 * scale:
        qvlib.fail("B integrated at the points differs from the conforming sector's by %.3e T" % worst)
    P = len(base.INTEG_POINTS)
    replayed = [row[3:6] for step in harmonics["B_INTEG"]["B"] for row in step]
    expected = []
    for order in range(N // 2):
        for phase in PHASES[:1] if order == 0 else PHASES:
            for p in range(P):
                x = harmonic([rows[k * P + p] for k in range(N)], order)
                expected.append([(c * cmath.exp(1j * math.radians(phase))).real for c in x])
    worst = (max(abs(u - v) for a, b in zip(replayed, expected) for u, v in zip(a, b))
             if len(replayed) == len(expected) else float("inf"))
    print("B integration harmonics: %d rows, largest difference from the transform of the steps %.2e"
          % (len(replayed), worst))
    if worst > 1e-9 * scale:
        qvlib.fail("the B integration harmonics differ from the transform of the steps' values by %.3e T" % worst)


def integration_midpoints(exe, work):
    """B_INTEG harmonics with TIME_DIFF 2 in the transient run of the rotor's
    eddy currents: each sample is the midpoint of two stored steps, each
    step's moving edges with the potentials of its own position. Over the
    stator's iron alone, whose magnetization is linear in the stator's
    values, the midpoint's B at the points is the mean of the two steps'
    (those of TIME_DIFF 1): the harmonics must be the transform of those
    means. Over the rotor's iron and conductor as well (turned to the
    midpoint's angle, the block's eddy currents the difference of the two
    steps over the step): the transform of the rows that the time-step
    replay prints at the same midpoints."""
    stator_only, both = [STATOR_IRON], [STATOR_IRON, base.IRON, base.CONDUCTOR]
    docs = {}
    for name, mats, td, harmonics in (("steps", stator_only, 1, False), ("midpoint_harmonics", stator_only, 2, True),
                                      ("midpoint_steps_all", both, 2, False), ("midpoint_harmonics_all", both, 2, True)):
        rundir = os.path.join(work, "integration_" + name)
        base.mesh_dir(rundir, eddy_material(0.0), True)
        text = eddy_text(True, 0)
        force = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n"
        text = qvlib.swap(text, force, force.replace("0 0 0 1", "0 0 0 0")
                          + qvlib.b_integ_section(base.INTEG_POINTS, mats, [], symmetry=(0, 0, 0, 4)))
        text = qvlib.with_card(text, "*   MESH   *   A   *   V   *   B   *   B_INTEG", "0 0 0 0 1 0")
        if harmonics:
            text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d %d %d 0 0 0" % (N + 1, 2 * N, N, td))
        else:
            text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n" + FFT_CARDS, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n")
            text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (2 * N, td))
            text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0")
        docs[name] = qvlib.run(exe, rundir, text)
    P = len(base.INTEG_POINTS)

    def rows_of(doc):
        return [[row[3:6] for row in step] for step in doc["B_INTEG"]["B"]]

    per_step = rows_of(docs["steps"])          # steps 1 .. 2N
    printed = rows_of(docs["midpoint_steps_all"])  # midpoints of steps (0, 1) .. (2N - 1, 2N)
    if len(per_step) != 2 * N or len(printed) != 2 * N:
        qvlib.fail("B_INTEG: %d and %d printed steps, not %d" % (len(per_step), len(printed), 2 * N))
    means = [[[(a + b) / 2 for a, b in zip(per_step[k - 1][p], per_step[k][p])] for p in range(P)]
             for k in range(N, 2 * N)]
    for what, series, doc in (("the stator's iron, against the means of the steps", means, "midpoint_harmonics"),
                              ("the iron and conductor of both sides, against the printed midpoints",
                               printed[N:], "midpoint_harmonics_all")):
        replayed = rows_of(docs[doc])
        expected = []
        for order in range(N // 2):
            for phase in PHASES[:1] if order == 0 else PHASES:
                for p in range(P):
                    x = harmonic([series[k][p] for k in range(N)], order)
                    expected.append([(c * cmath.exp(1j * math.radians(phase))).real for c in x])
        flat = [row for r in replayed for row in r]
        scale = max(abs(v) for r in series for row in r for v in row)
        worst = (max(abs(u - v) for a, b in zip(flat, expected) for u, v in zip(a, b))
                 if len(flat) == len(expected) else float("inf"))
        print("TIME_DIFF 2, B integrated over %s: %d rows, largest %.4e T, largest difference %.2e"
              % (what, len(flat), scale, worst))
        if scale == 0.0 or worst > 1e-9 * scale:
            qvlib.fail("TIME_DIFF 2: the B integration harmonics over %s differ by %.3e T" % (what, worst))
    # The midpoint is not the step: the harmonics would miss it.
    shift = max(abs(u - v) for k in range(N) for p in range(P) for u, v in zip(means[k][p], per_step[N + k][p]))
    if shift < 1e-3 * max(abs(v) for r in means for row in r for v in row):
        qvlib.fail("TIME_DIFF 2: the midpoints equal the steps (%.3e T); the check shows nothing" % shift)


def main(exe, work):
    rundir = os.path.join(work, "sliding_fft")
    base.mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, fft_text())
    conforming = [conforming_rows(exe, work, k) for k in range(N)]
    largest = max(max(abs(v) for b in rows.values() for v in b) for rows in conforming)
    rotor_first = 0.0
    for order in range(N // 2):
        tables = order_rows(rundir, order)
        phases = PHASES[:1] if order == 0 else PHASES
        if len(tables) != len(phases):
            qvlib.fail("order %d: %d phases written, not %d" % (order, len(tables), len(phases)))
        worst = 0.0
        for table, phase in zip(tables, phases):
            if len(table) != len(conforming[0]):
                qvlib.fail("order %d: %d elements written, the sector has %d" % (order, len(table), len(conforming[0])))
            for position, b in table.items():
                if math.hypot(position[0], position[1]) > 0.8 or not 0.0 <= math.degrees(math.atan2(position[1], position[0])) <= 90.0:
                    qvlib.fail("order %d: an element written outside the sector at rest, at %r" % (order, position))
                rotor = math.hypot(position[0], position[1]) < 0.5
                x = harmonic(series_of(position, rotor, conforming), order)
                expected = [(c * cmath.exp(1j * math.radians(phase))).real for c in x]
                worst = max(worst, max(abs(u - v) for u, v in zip(b, expected)))
                if rotor and order == 1:
                    rotor_first = max(rotor_first, max(abs(c) for c in x))
        print("order %d: largest difference from the conforming sector's harmonic %.2e T (largest |B| %.4f T)"
              % (order, worst, largest))
        if worst > 1e-9 + 3e-8 * largest:
            qvlib.fail("order %d: the harmonic differs from the conforming sector's by %.3e T" % (order, worst))
    print("largest first harmonic of the rotor's field in its own frame: %.4e T" % rotor_first)
    if rotor_first < 1e-3 * largest:
        qvlib.fail("the rotor sees no travelling field (first harmonic %.3e T)" % rotor_first)
    flux_harmonics(exe, work)
    rotor_eddy_currents(exe, work)
    rotor_block_on_face(exe, work)
    integration_midpoints(exe, work)
    refusals(exe, work)
    print("sliding surface harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
