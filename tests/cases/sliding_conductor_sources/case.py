"""Conductor sources whose current the program works out on the conductor
itself (DCCURR: a conduction problem; PHICOIL: the same with unit
conductivity; SDEFCOIL: from four faces of the coil) in sliding-surface
(MOTION 2) runs: the 90-degree sector of the sliding_surface_sources case
(rotor r 0.2 .. 0.5 m, stator r 0.5 .. 0.8 m, eight grid positions per
sector, iron on both sides), each conductor an axial bar one cell away
from the face:

- stator cell 1 (r 0.6 .. 0.7): DCCURR, fed at its z = 0 terminal face;
- stator cell 6: PHICOIL, fed the other way at its z = 0 terminal face;
- stator cell 4: SDEFCOIL between its faces at r 0.6, 0.7 and at the cell's
  two angles;
- rotor cell 1 (r 0.3 .. 0.4): DCCURR with IN_ROTOR 1, turning with the
  rotor.

Each current lives in its conductor's elements, so it and its loads do
not depend on where the rotor stands; the current through a cut half-way
up the stator's and the turning rotor's DCCURR bars (CUR_FLUX, taken in
each mesh's own frame) is the bar's own at every position. The static run turned by k grid
steps must give, in every element and in B integrated off the mesh, the
field of the conforming sector (no sliding face) whose rotor is turned by
the same angle and solved afresh; the same with the iron saturating
(Newton). A transient run without conductivity (the sources are constant;
the start error halves at every step with theta 2/3) must settle, 41 grid
steps (one sector and one step) on, on the static field one step on. A
conductor touching the face that a network drives in a run with the
time-periodic correction, or one lying in the other mesh than its IN_ROTOR
names, stops before the solve (conductors with a
given current on the face: ../sliding_conductor_sources_on_face).

The PHICOIL, the SDEFCOIL and the rotor's DCCURR as the series of three
voltage supplies (a CIRCUIT, or a NETWORK of three loops), each bar given
a conductivity: static runs turned by k grid steps give the conforming
sector's field and each series' current and flux linkage (linear CIRCUIT,
and the NETWORK with the iron saturating); transient runs on a voltage
step with the rotor held k grid steps on give the conforming sector's
currents and flux linkages at every step and its field at the last, and
the currents through the cuts the conforming sector's (the rotor bar's its
series' current: the bar's induced currents close inside it). In
AC runs all four bars are series (an AC run has no direct current): on
voltage supplies at slip 1 the sliding run with the rotor k grid steps on
gives the conforming sector's field at every phase and every supply's
current and voltage; with the stator's bars on current supplies the rotor's
series sees the slip frequency s f, so the run at slip 0.1 gives the
conforming sector's run at s f (field, currents), by a CIRCUIT and by a
NETWORK."""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")

STEP, T_CELLS, SECTOR, FACE_MAT = base.STEP, base.T_CELLS, base.SECTOR, base.FACE_MAT
RS_ROTOR, RS_STATOR, TS, ZS = base.RS_ROTOR, base.RS_STATOR, base.TS, base.ZS
IRON, AIR = base.IRON, base.AIR
DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR = 10, 11, 13, 7
DC_IN, PHI_IN, ROTOR_IN = 21, 22, 23
SDEF_FACES = (31, 32, 33, 34)
DC_CELL, PHI_CELL, SDEF_CELL, ROTOR_CELL = 1, 6, 4, 1
CURRENT = 20000.0
KS = base.KS


def bar_material(turn_deg, rotor_radii=(0.3, 0.4), stator_radii=(0.6, 0.7)):
    """The bars (rotor bar turned by turn_deg) and the iron of the coil runs."""
    in_cell = lambda t, c: base.in_cells(t, (c, c))

    def pick(r, t, z):
        if r > 0.5:
            if stator_radii[0] < r < stator_radii[1]:
                for cell, mat in ((DC_CELL, DC_BAR), (PHI_CELL, PHI_BAR), (SDEF_CELL, SDEF_BAR)):
                    if in_cell(t, cell):
                        return mat
            return IRON if r < 0.6 and 22.5 < t < 45.0 else AIR
        u = (t - turn_deg) % SECTOR
        if rotor_radii[0] < r < rotor_radii[1] and in_cell(u, ROTOR_CELL):
            return ROTOR_BAR
        return IRON if (r < 0.3 and 33.75 < u < 56.25) or (r > 0.4 and 45.0 < u < 56.25) else AIR
    return pick


def xyz(r, t_deg, z):
    t = math.radians(t_deg)
    return (r * math.cos(t), r * math.sin(t), z)


def oriented(corners, inside):
    """The quadrilateral's corners in the order whose normal (p1 - p0) x
    (p2 - p0) points to `inside` (the coil faces' distances are taken on
    that side)."""
    p0, p1, p2 = (xyz(*c) for c in corners[:3])
    a = [p1[i] - p0[i] for i in range(3)]
    b = [p2[i] - p0[i] for i in range(3)]
    n = (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    q = xyz(*inside)
    return corners if sum(n[i] * (q[i] - p0[i]) for i in range(3)) > 0 else corners[::-1]


def surfaces(turn_deg, rotor_radii=(0.3, 0.4)):
    """(surface id, corners as (r, t_deg, z)) of the terminals and the coil
    faces; the rotor terminal turned by turn_deg."""
    out = []
    for sid, (r0, r1), cell, turn in ((DC_IN, (0.6, 0.7), DC_CELL, 0.0), (PHI_IN, (0.6, 0.7), PHI_CELL, 0.0),
                                      (ROTOR_IN, rotor_radii, ROTOR_CELL, turn_deg)):
        t0, t1 = TS[cell] + turn, TS[cell + 1] + turn
        out.append((sid, oriented([(r0, t0, 0.0), (r1, t0, 0.0), (r1, t1, 0.0), (r0, t1, 0.0)],
                                  ((r0 + r1) / 2, (t0 + t1) / 2, 0.05))))
    t0, t1 = TS[SDEF_CELL], TS[SDEF_CELL + 1]
    middle = lambda z0, z1: (0.65, (t0 + t1) / 2, (z0 + z1) / 2)
    for z0, z1 in zip(ZS, ZS[1:]):
        for sid, corners in ((SDEF_FACES[0], [(0.6, t0, z0), (0.6, t1, z0), (0.6, t1, z1), (0.6, t0, z1)]),
                             (SDEF_FACES[2], [(0.7, t0, z0), (0.7, t1, z0), (0.7, t1, z1), (0.7, t0, z1)]),
                             (SDEF_FACES[1], [(0.6, t0, z0), (0.7, t0, z0), (0.7, t0, z1), (0.6, t0, z1)]),
                             (SDEF_FACES[3], [(0.6, t1, z0), (0.7, t1, z0), (0.7, t1, z1), (0.6, t1, z1)])):
            out.append((sid, oriented(corners, middle(z0, z1))))
    return out


def add_surfaces(rundir, faces, rs_rotor, rs_stator, rotor_file):
    """Appends the faces as quadrilaterals (code 204) to the mesh files:
    rotor corners (r < 0.5) to rotor_file's grid of rs_rotor, the others
    to pre_geom's of rs_stator (polar grid numbering)."""
    def number(rs, r, t, z):
        i = min(range(len(rs)), key=lambda m: abs(rs[m] - r))
        j = min(range(len(TS)), key=lambda m: abs(((TS[m] - t + 180.0) % 360.0) - 180.0))
        k = ZS.index(z)
        return 1 + i + len(rs) * (j + len(TS) * k)
    by_file = {}
    for sid, corners in faces:
        rotor = all(c[0] < 0.5 - 1e-9 for c in corners)
        name, rs = (rotor_file, rs_rotor) if rotor else ("pre_geom", rs_stator)
        by_file.setdefault(name, []).append((sid, [number(rs, *c) for c in corners]))
    for name, quads in by_file.items():
        path = os.path.join(rundir, name)
        lines = open(path).read().rstrip("\n").split("\n")
        if lines[-1].strip() != "-1":
            qvlib.fail("%s: no closing -1 line" % path)
        records = ["%12d%12d%12d" % (900000 + q, 204, sid) + "".join("%12d" % v for v in n)
                   for q, (sid, n) in enumerate(quads)]
        with open(path, "w") as f:
            f.write("\n".join(lines[:-1] + records + [lines[-1]]) + "\n")


def mesh_dir(rundir, turn_deg, sliding, pick=None, faces=None):
    os.makedirs(rundir, exist_ok=True)
    pick = pick or bar_material(turn_deg)
    faces = faces if faces is not None else surfaces(turn_deg)
    if sliding:
        mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, pick, FACE_MAT)
        add_surfaces(rundir, faces, RS_ROTOR, RS_STATOR, "rotor_mesh")
    else:
        mesh.whole_polar(rundir, RS_ROTOR + RS_STATOR[1:], TS, ZS, pick)
        add_surfaces(rundir, faces, RS_ROTOR + RS_STATOR[1:], RS_ROTOR + RS_STATOR[1:], "pre_geom")


# The supplies of the series 2, 3 and 4 (PHICOIL, SDEFCOIL, rotor DCCURR):
# V0 volts each (time function 1), the bars of conductivity SERIES_SIGMA.
V0, SERIES_SIGMA = 0.05, 5.0e7
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
           "REGION_PARALLEL *\n3 3 0 2 2 0 0\n* SERIES_IDS *\n2 3 4\n* K *\n1 0 0\n0 1 0\n0 0 1\n"
           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 1 0.0\n3 1 1 0.0\nEND\n")
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 2\nVPS 3 3 4 1\nFEM 4 4 3 3\nVPS 5 5 6 1\nFEM 6 6 5 4\nEND\n"


def source_cards(rotor_in_rotor=1, current=CURRENT, circuit=None):
    sdef = (SDEF_BAR,) + SDEF_FACES
    dc = lambda series, in_rotor, mat, face, i: (
        "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 %d\n"
        "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r 5.0e7 0\n") % (series, in_rotor, mat, face, i)
    # In a circuit the series carry unit through-current per supply ampere
    # (the sign of the part's CURRENT the direction: the PHICOIL's runs the
    # other way than given, so that the iron saturates in the network run).
    sigma = SERIES_SIGMA if circuit else 0.0
    scale = (lambda f: 1.0) if circuit else (lambda f: f * current)
    cards = (dc(1, 0, DC_BAR, DC_IN, current) +
             "*PHICOIL  *SERIES_NO * NO_PARTS * IN_ROTOR *\nPHICOIL 2 1 0\n"
             "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r %r 0\n"
             % (PHI_BAR, PHI_IN, 1.0 if circuit else -scale(1.0), sigma) +
             "*SDEFCOIL  *SERIES_NO *NO_PARTS * IN_ROTOR *\nSDEFCOIL 3 1 0\n"
             "* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n"
             "%d %d %d %d %d %r %r 0\n" % (sdef + (scale(0.5), sigma)) +
             dc(4, rotor_in_rotor, ROTOR_BAR, ROTOR_IN, scale(0.7)))
    return cards + (circuit or "")


def text(rotor_in_rotor=1, nonlinear=None, circuit=None):
    """The control input; nonlinear: the current with the iron on the
    saturating curve (Newton-Raphson with line search, the law at every
    Gauss point); circuit: the CIRCUIT or NETWORK block of the series 2 to
    4, fed by V0."""
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR)]
    extra = base.integration_cards([IRON, DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR], [])
    if nonlinear:
        extra.update(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards())
    t = qvlib.control_input(materials=materials, source=source_cards(rotor_in_rotor, nonlinear or CURRENT, circuit),
                            iccg_conv=1.0e-13, energy=0, **extra)
    if circuit:
        t = qvlib.swap(t, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                       "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V0)
    # Without a tree gauge the curl-curl system is singular: the surface
    # coil's loads are made free of divergence (REGULARIZATION 1).
    t = qvlib.with_card(t, "* TREE_GAUGE", "-1 1 0 0 %d 0" % (1 if nonlinear else 0))
    if nonlinear:
        t = qvlib.with_card(t, "* POINTS_IN_1D", "3 7 1")
    return qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_input(steps, transient=False, rotor_in_rotor=1, nonlinear=None):
    t = sector.sliding_sector(text(rotor_in_rotor, nonlinear), T_CELLS, FACE_MAT, SECTOR, 0.0, STEP)
    t = base.steps_input(t, steps, transient, ramp=False, nonlinear=1 if nonlinear else 0)
    if transient:
        t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    return t


# Cross-sections half-way up the stator's and the rotor's DCCURR bars (the
# rotor's turning with it), for the currents through surfaces (CUR_FLUX).
DC_CUT, ROTOR_CUT = 41, 42
CUT_Z = ZS[len(ZS) // 2]


def cuts(turn_deg):
    return [(sid, [(r0, TS[cell] + turn, CUT_Z), (r1, TS[cell] + turn, CUT_Z), (r1, TS[cell + 1] + turn, CUT_Z),
                   (r0, TS[cell + 1] + turn, CUT_Z)])
            for sid, (r0, r1), cell, turn in ((DC_CUT, (0.6, 0.7), DC_CELL, 0.0),
                                              (ROTOR_CUT, (0.3, 0.4), ROTOR_CELL, turn_deg))]


def with_cuts(t):
    """The control input printing the currents through the two cuts."""
    head = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n"
    i = t.index("\n", t.index(head) + len(head)) + 1
    t = t[:i] + "* NO_SURFACES *\n2\n* MAT_ID_NOS *\n%d\n%d\n" % (DC_CUT, ROTOR_CUT) + t[i:]
    return qvlib.with_card(t, "*  Q_AVERAGE * HEAT", "0 0 0 1")


def cut_currents(rundir):
    """[(DC cut, rotor cut)] of every printed step, in A."""
    j = json.load(open(os.path.join(rundir, "output.json")))["CUR_FLUX"]["J"]
    return list(zip(*([row[0] for row in j[str(sid)]] for sid in (DC_CUT, ROTOR_CUT))))


def compare_cut_currents(got, conforming, what, current=CURRENT):
    """The current through each cut: the bar's own (its DCCURR part's
    CURRENT, whatever way the cut's normal points), and the conforming
    sector's through the same cut."""
    for value, reference, expected, bar in zip(got, conforming, (current, 0.7 * current), ("stator", "rotor")):
        print("%s: current through the %s bar's cut %.9e A (conforming %.9e A, the bar's %.6e A)"
              % (what, bar, value, reference, expected))
        if abs(abs(value) - expected) > 1e-6 * expected or abs(value - reference) > 1e-9 * expected:
            qvlib.fail("%s: the current through the %s bar's cut is %.9e A, the conforming sector's %.9e A, the "
                       "bar's %.6e A" % (what, bar, value, reference, expected))


def compare_cuts_to_series(got, conforming, series, what):
    """Every step's current through the cuts against the conforming
    sector's, and through the rotor bar's cut against its series' current
    (the bar's induced currents close inside it and cross the cut both
    ways)."""
    largest = max(abs(v) for row in conforming for v in row)
    worst = max(abs(u - v) for a, b in zip(got, conforming) for u, v in zip(a, b))
    ohm = max(abs(abs(cut[1]) - abs(row[2][0])) for cut, row in zip(got, series))
    current = max(abs(row[2][0]) for row in series)
    print("%s: currents through the cuts, %d steps: largest %.6e A, against the conforming sector %.2e A, the "
          "rotor bar's against its series' (largest %.6e A) %.2e A" % (what, len(got), largest, worst, current, ohm))
    if len(got) != len(conforming) or len(got) != len(series) or current == 0.0 or worst > 1e-8 * largest or \
            ohm > 1e-6 * current:
        qvlib.fail("%s: the currents through the cuts %r, the conforming sector's %r, the rotor series' %r"
                   % (what, got, conforming, [row[2][0] for row in series]))


def against_conforming(exe, work, name, nonlinear=None):
    rundir = os.path.join(work, name + "_sliding")
    mesh_dir(rundir, 0.0, True, faces=surfaces(0.0) + cuts(0.0))
    qvlib.run(exe, rundir, with_cuts(sliding_input(KS[-1] + 1, nonlinear=nonlinear)))
    sliding, integrated = base.step_rows(rundir), base.integrated_rows(rundir)
    currents = cut_currents(rundir)
    fields = []
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
        mesh_dir(confdir, turn, False, faces=surfaces(turn) + cuts(turn))
        t = base.steps_input(sector.conforming_sector(text(nonlinear=nonlinear), SECTOR), 1, motion=0,
                             nonlinear=1 if nonlinear else 0)
        qvlib.run(exe, confdir, with_cuts(t))
        fields.append(base.step_rows(confdir)[0.0])
        if nonlinear:
            base.iron_saturates(fields[-1], turn, "%s conforming %d" % (name, k), bar_material)
        what = "%s: rotor turned by %d grid steps (%g degrees) against the conforming sector" % (name, k, turn)
        base.compare(sliding[float(k)], fields[-1], what, 2e-8 if nonlinear else 1.5e-8)
        base.compare_tables(integrated[k], base.integrated_rows(confdir)[0], what + ", B integration", "T")
        compare_cut_currents(currents[k], cut_currents(confdir)[0], what, nonlinear or CURRENT)
    change = max(max(abs(fields[-1][p][i] - fields[0][p][i]) for i in range(3)) for p in fields[0])
    print("%s: the turn of %g degrees changes B by up to %.4f T" % (name, KS[-1] * STEP, change))
    if change < 0.01:
        qvlib.fail("%s: turning the rotor left the field unchanged" % name)
    return sliding, integrated


def transient(exe, work, static):
    rundir = os.path.join(work, "transient_sliding")
    mesh_dir(rundir, 0.0, True)
    qvlib.run(exe, rundir, sliding_input(41, transient=True))
    what = "transient run without conductivity, 41 grid steps on, against the static run one grid step on"
    base.compare(base.step_rows(rundir)[41.0], static[0][1.0], what)
    base.compare_tables(base.integrated_rows(rundir)[-1], static[1][1], what + ", B integration", "T")


def stopped_on_mesh(exe, work):
    """A conductor on the face (the rotor bar at r 0.4 .. 0.5) that the
    NETWORK drives in a transient run with the time-periodic correction,
    whose own block takes no grid part (without it such series of a CIRCUIT
    or NETWORK run: ../sliding_conductor_series_on_face), and a rotor bar
    whose source says IN_ROTOR 0. (Conductors with a given current on the
    face: ../sliding_conductor_sources_on_face.)"""
    cases = (("rotor_bar_on_face", bar_material(0.0, (0.4, 0.5)), surfaces(0.0, (0.4, 0.5)), 1, NETWORK,
              "of the conductor of source series 4 touches a sliding surface, and a NETWORK drives the source in a "
              "run with the time-periodic correction"),
             ("rotor_bar_in_rotor_0", None, None, 0, None,
              "of the conductor of source series 4 lies in the rotor mesh, but the source has IN_ROTOR 0"))
    for name, pick, faces, in_rotor, circuit, message in cases:
        rundir = os.path.join(work, name)
        mesh_dir(rundir, 0.0, True, pick, faces)
        run_text = sliding_input(1, rotor_in_rotor=in_rotor) if circuit is None else qvlib.with_card(base.steps_input(
            sector.sliding_sector(text(in_rotor, circuit=circuit), T_CELLS, FACE_MAT, SECTOR, 0.0, STEP), 2, True,
            ramp=False), "* NO_STEPS", "2 0.0 1.0 1 0 2 0 0 0 0")
        qvlib.expect_stopped_after_mesh(exe, rundir, run_text, message, "magnetic")


# In AC runs every conductor source is a series: the four bars on supplies
# of their own, all on voltages (AC_VOLTAGE peak, time function 1), or the stator's
# three on currents (STATOR_CURRENT peak at 30 degrees, time function 3) and
# the rotor's on its voltage; a CIRCUIT, or a NETWORK of four loops. The
# bars' reactance outweighs their resistance: the voltage is larger than V0.
def ac_circuit(types):
    return ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
            "REGION_PARALLEL *\n4 4 0 2 2 0 0\n* SERIES_IDS *\n1 2 3 4\n* K *\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n" +
            "".join("%d %d %d 0.0\n" % (p + 1, t, 1 if t == 1 else 3) for p, t in enumerate(types)) + "END\n")


AC_VOLTAGES, AC_STATOR_CURRENTS = ac_circuit((1, 1, 1, 1)), ac_circuit((0, 0, 0, 1))
AC_NETWORK = ("NETWORK 0 0\nCPS 1 1 2 3\nFEM 2 2 1 1\nCPS 3 3 4 3\nFEM 4 4 3 2\nCPS 5 5 6 3\nFEM 6 6 5 3\n"
              "VPS 7 7 8 1\nFEM 8 8 7 4\nEND\n")
FREQUENCY, STATOR_CURRENT, AC_VOLTAGE = 50.0, 2000.0, 20.0


def ac_text(frequency, block, sliding_turn=None, slip=None):
    """The AC run at `frequency` of the four series on the supplies of
    `block`. With sliding_turn: the sliding sector, its rotor at
    sliding_turn degrees and slip `slip`; else the conforming sector."""
    t = text(circuit=block)
    # The stator's DC bar, too, carries unit current per supply ampere.
    t = qvlib.swap(t, "%d %d %r 5.0e7 0\n" % (DC_BAR, DC_IN, CURRENT), "%d %d 1.0 %r 0\n" % (DC_BAR, DC_IN, SERIES_SIGMA))
    t = qvlib.swap(t, "\n%r 0 0 0 0 0 0\n" % V0, "\n1 0 0 0 0 0 0\n")
    t = qvlib.ac_input(t, frequency, average=0, print_heat=0)
    t = qvlib.swap(t, "\n1.0 %r 0\n" % (1.0 / frequency), "\n%r %r 0\n" % (AC_VOLTAGE, 1.0 / frequency))
    currents = ("* TIME_ID * OPTION *\n3 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 30\n"
                % (STATOR_CURRENT, 1.0 / frequency))
    if sliding_turn is None:
        return sector.conforming_sector(qvlib.swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n" + currents),
                                        SECTOR)
    t = sector.sliding_sector(qvlib.with_card(t, "* STATIC", "0 0 1 0 2 0 0 0"), T_CELLS, FACE_MAT, SECTOR,
                              sliding_turn, slip=slip)
    return qvlib.swap(t, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n" + currents)


def supply_rows(rundir):
    """[[(current, voltage) of each supply]] at each printed phase: the
    CIRCUIT's power sources, or the NETWORK's voltage sources (elements 1,
    3, 5)."""
    out = []
    for block in open(os.path.join(rundir, "output")).read().split("Step No.")[1:]:
        network = "***  Network elements" in block
        head = "***  Network elements" if network else "Power Sources"
        if head not in block:
            continue
        rows = {}
        for line in block.split(head)[1].split("\n", 1)[-1].split("***")[0].splitlines()[1:]:
            v = line.split()
            if len(v) >= 3 and v[0].isdigit():
                rows[int(v[0])] = (float(v[1]), float(v[2]))
        ids = sorted(i for i in rows if not network or i % 2 == 1)
        out.append([rows[i] for i in ids])
    if not out:
        qvlib.fail("%s: no supply table" % rundir)
    return out


def ac_series(exe, work, name, block, slip, ks, digits):
    """The series on the supplies of `block` in the AC run at slip `slip`,
    the rotor k grid steps on: the stator's series see f, the rotor's s f.
    At slip 1 that is the conforming sector's run at f with the rotor
    turned as far. At slip s, the stator's series on fixed currents and no
    eddy currents, it is the conforming sector's run at s f, except for the
    stator supplies' voltages (j w psi + R I), which are not compared. Field
    at every phase and the supplies' currents and voltages, to `digits` of
    their largest (nine printed digits for a CIRCUIT, six for a NETWORK).
    Returns the rotor supply's currents of each run."""
    currents = []
    for k in ks:
        rundir = os.path.join(work, "%s_sliding_%d" % (name, k))
        mesh_dir(rundir, 0.0, True)
        qvlib.run(exe, rundir, ac_text(FREQUENCY, block, k * STEP, slip))
        confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
        mesh_dir(confdir, k * STEP, False)
        qvlib.run(exe, confdir, ac_text(slip * FREQUENCY, block))
        what = "%s, slip %g, rotor %d grid steps on, against the conforming sector at %g Hz" % (
            name, slip, k, slip * FREQUENCY)
        a, b = base.phase_rows(rundir), base.phase_rows(confdir)
        if len(a) != len(b) or len(b) < 2:
            qvlib.fail("%s: other phases" % what)
        for phase, (x, y) in enumerate(zip(a, b)):
            base.compare(x, y, "%s, phase record %d" % (what, phase + 1), 3e-8)
        sa, sb = supply_rows(rundir), supply_rows(confdir)
        if len(sa) != len(sb) or any(len(x) != 4 or len(y) != 4 for x, y in zip(sa, sb)):
            qvlib.fail("%s: other supply tables" % what)
        for column, quantity, supplies in ((0, "current", range(4)), (1, "voltage", range(4) if slip == 1.0 else ())):
            for p in supplies:
                largest = max(abs(t[p][column]) for t in sb)
                worst = max(abs(x[p][column] - y[p][column]) for x, y in zip(sa, sb))
                print("%s: supply %d %s up to %.6e, difference %.2e" % (what, p + 1, quantity, largest, worst))
                if largest == 0.0 or worst > digits * largest:
                    qvlib.fail("%s: the supply %d %ss differ by %.3e of %.3e" % (what, p + 1, quantity, worst,
                                                                               largest))
        currents.append([t[3][0] for t in sa])
    return currents


def ac_runs(exe, work):
    ac_series(exe, work, "ac_voltages", AC_VOLTAGES, 1.0, (0, 3), 1e-8)
    slow = ac_series(exe, work, "ac_stator_currents", AC_STATOR_CURRENTS, 0.1, (3,), 1e-8)
    ac_series(exe, work, "ac_network", AC_NETWORK, 0.1, (3,), 1e-5)
    # The slip must matter, or the comparison at s f proves nothing.
    fast = ac_series(exe, work, "ac_stator_currents_slip_1", AC_STATOR_CURRENTS, 1.0, (3,), 1e-8)
    largest = max(abs(i) for i in fast[0])
    change = max(abs(x - y) for x, y in zip(slow[0], fast[0]))
    print("the rotor supply's current changes by up to %.3e A of %.3e A between slip 1 and 0.1" % (change, largest))
    if change < 0.01 * largest:
        qvlib.fail("the slip left the rotor series' current unchanged")


def series_rows(rundir):
    """[(current, flux linkage) of the series 2, 3 and 4] at every step of
    the print-out: their rows of the sources' table, or the network's FEM
    elements 2, 4 and 6."""
    out = []
    for block in open(os.path.join(rundir, "output")).read().split("Step No.")[1:]:
        rows = {}
        network = "***  Network elements" in block
        table = block.split("***  Network elements" if network else "***  Sources")
        if len(table) < 2:
            continue
        for line in table[1].split("\n", 1)[-1].split("***")[0].splitlines()[1:]:
            v = line.split()
            # A series on its own current lists "-" for what it has not.
            if len(v) == 4 and v[0].isdigit():
                rows[int(v[0])] = tuple(None if x == "-" else float(x) for x in (v[1], v[3]))
        ids = (2, 4, 6) if network else (2, 3, 4)
        if not all(i in rows for i in ids):
            qvlib.fail("%s: a step without the rows of the series" % rundir)
        out.append([rows[i] for i in ids])
    return out


def compare_series(a, b, what, digits):
    """Each series' current and flux linkage, step by step, to `digits` of
    its largest."""
    if len(a) != len(b) or not b:
        qvlib.fail("%s: %d and %d steps" % (what, len(a), len(b)))
    for s, name in enumerate(("PHICOIL", "SDEFCOIL", "rotor DCCURR")):
        for column, quantity in ((0, "current"), (1, "flux linkage")):
            largest = max(abs(r[s][column]) for r in b)
            worst = max(abs(x[s][column] - y[s][column]) for x, y in zip(a, b))
            if largest == 0.0 or worst > digits * largest:
                qvlib.fail("%s: the %s %s differs by %.3e of %.3e" % (what, name, quantity, worst, largest))
        print("%s: %s current up to %.6e A, flux linkage up to %.6e Wb" % (
            what, name, max(abs(r[s][0]) for r in b), max(abs(r[s][1]) for r in b)))


SERIES_STEPS, SERIES_DT = 6, 1.0e-3


def circuit_series(exe, work, name, block, nonlinear=None, ohm_bars=((0, (0.6, 0.7)), (2, (0.3, 0.4))),
                   transient=True, edit=lambda text: text, step_edit=lambda text: text):
    """The three series on their voltage supplies (block: CIRCUIT or
    NETWORK). Static: the rotor turned by k grid steps against the
    conforming sector turned as far (B, currents, flux linkages). Transient
    (a voltage step at t = 0): the rotor held k grid steps on against the
    conforming sector turned as far, every step's currents and flux
    linkages and the last step's B. Newton steps converge to 1e-11 of the
    residual: a few units of the printed ninth digit more. ohm_bars: the
    radii of the bars of series 2 and 4; edit: a change of the control
    input, step_edit one of the transient runs' inputs."""
    digits = 3e-8 if nonlinear else 1e-8
    switch = 1 if nonlinear else 0
    t = edit(text(nonlinear=nonlinear, circuit=block))
    rundir = os.path.join(work, name + "_static_sliding")
    mesh_dir(rundir, 0.0, True)
    sliding = sector.sliding_sector(t, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP)
    qvlib.run(exe, rundir, base.steps_input(sliding, KS[-1] + 1, ramp=False, nonlinear=switch))
    fields, series = base.step_rows(rundir), series_rows(rundir)
    # Ohm's law of the axial bars (0.3 m through a cell of chord area
    # (r1^2 - r0^2) sin(11.25 deg) / 2): the PHICOIL and the rotor DCCURR
    # (the series print their supplies' currents), ohm_bars their radii.
    for s, (r0, r1) in ohm_bars:
        expected = V0 * SERIES_SIGMA * 0.5 * (r1 * r1 - r0 * r0) * math.sin(math.radians(STEP)) / 0.3
        worst = max(abs(r[s][0] - expected) for r in series)
        print("static %s: series %d current %.6e A, V0 / R %.6e A" % (name, s + 2, series[0][s][0], expected))
        if worst > 1e-6 * abs(expected):
            qvlib.fail("static %s: the current of series %d differs from V0 / R by %.3e A" % (name, s + 2, worst))
    for k in KS:
        confdir = os.path.join(work, "%s_static_conforming_%d" % (name, k))
        mesh_dir(confdir, k * STEP, False)
        qvlib.run(exe, confdir, base.steps_input(sector.conforming_sector(t, SECTOR), 1, motion=0, nonlinear=switch))
        what = "static %s, rotor turned by %d grid steps" % (name, k)
        base.compare(fields[float(k)], base.step_rows(confdir)[0.0], what, 2e-8 if nonlinear else 1.5e-8)
        compare_series([series[k]], series_rows(confdir), what, digits)
    if nonlinear:
        base.iron_saturates(base.step_rows(confdir)[0.0], KS[-1] * STEP, "static " + name, bar_material)
    if not transient:
        return
    timing = lambda x: step_edit(qvlib.with_card(x, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (SERIES_STEPS,
                                                                                                 SERIES_DT)))
    for k in KS[1:]:
        rundir = os.path.join(work, "%s_transient_sliding_%d" % (name, k))
        mesh_dir(rundir, 0.0, True, faces=surfaces(0.0) + cuts(0.0))
        sliding = sector.sliding_sector(t, T_CELLS, FACE_MAT, SECTOR, k * STEP)
        qvlib.run(exe, rundir, with_cuts(timing(base.steps_input(sliding, SERIES_STEPS, True, ramp=False,
                                                                 nonlinear=switch))))
        confdir = os.path.join(work, "%s_transient_conforming_%d" % (name, k))
        mesh_dir(confdir, k * STEP, False, faces=surfaces(k * STEP) + cuts(k * STEP))
        qvlib.run(exe, confdir, with_cuts(timing(base.steps_input(sector.conforming_sector(t, SECTOR), SERIES_STEPS,
                                                                  True, motion=0, ramp=False, nonlinear=switch))))
        what = "transient %s, rotor held %d grid steps on" % (name, k)
        compare_series(series_rows(rundir), series_rows(confdir), what, digits)
        compare_cuts_to_series(cut_currents(rundir), cut_currents(confdir), series_rows(rundir), what)
        last = SERIES_STEPS * SERIES_DT
        a = [v for x, v in base.step_rows(rundir).items() if abs(x - last) < 1e-9]
        b = [v for x, v in base.step_rows(confdir).items() if abs(x - last) < 1e-9]
        if len(a) != 1 or len(b) != 1:
            qvlib.fail("%s: no last step" % what)
        base.compare(a[0], b[0], what + ", last step", 2e-8 if nonlinear else 1.5e-8)


def main(exe, work):
    static = against_conforming(exe, work, "static")
    transient(exe, work, static)
    against_conforming(exe, work, "nonlinear", nonlinear=8 * CURRENT)
    stopped_on_mesh(exe, work)
    circuit_series(exe, work, "circuit", CIRCUIT)
    circuit_series(exe, work, "nonlinear_network", NETWORK, 8 * CURRENT)
    ac_runs(exe, work)
    print("sliding conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
