"""Phase corrections (TP_EEC_OPTION 3 and -3) of sliding machine sectors
with coils that turn with the rotor (IN_ROTOR 1) beside or as the COIL
series of a CIRCUIT or NETWORK.

The machine sector of ../tp_correction_sliding_phases (a 90-degree sector,
twelve grid positions, the rotor turning one grid step per step,
synchronously; periodic: one pole pair, 12 steps a period; antiperiodic:
one pole, 24 steps), each phase the series of its own three-phase voltage
supply switched on at t = 0 (L / R some four periods, so that the plain run
keeps the DC offsets for many periods). Windings:
- "coils": the phases three COIL loops in stator pockets (region 1), and
  the rotor's field winding COIL loops in rotor pockets (region 2, cells
  2 and 3, in the periodic model also 8 and 9 with the current reversed)
  that turn with the rotor, either on a constant current of their own
  ("prescribed": no unknown) or as the series of a constant-voltage supply
  of the rotor ("series", its loop's L / R a small part of a step); the
  corrections correct the phases' currents (SOURCE_CORRECTION 1, or 2 also
  moving the pockets' interface edges with the coils' source potentials);
- "rotor": the phases themselves COIL loops in rotor pockets, series of
  their supplies, turning with the rotor inside a plain stator: a rotor
  series is a phase like a stator one (its current is the same in either
  frame, its source potential turns with its mesh);
- "bars": the phases the stator bars of ../tp_correction_sliding_phases
  (ELMCUR series with their own conductivity) beside the rotor loops as a
  rotor series; the corrections correct the potentials of the bars'
  elements (SOURCE_CORRECTION 0), the rotor series' current not.
The k-phase form runs in the antiperiodic model (the coils: C's loop
forward on a supply turned by 180 degrees, the phases A, C, B 60 degrees
apart; the bars: A, C reversed, B).

Checks, against the last period of a long plain run (40 periods; 26 for
the coils and the rotor loops of the antiperiodic models):
- the rotor loops' field moves the settled phase currents by more than
  five times the tolerance;
- the plain run's second period is far off;
- every step of the corrected run's second and third periods within 2 %
  of the phase amplitude (three-phase) or 0.1 % (k-phase), the rotor
  series' current within the same share of its own;
- the same at THETA 2/3 (field and circuits) for the k-phase correction
  beside the rotor series and the three-phase correction of the rotor
  series' currents, and for the three-phase correction of the rotor
  series' currents that also moves their pockets' interface edges
  (SOURCE_CORRECTION 2) at THETA 2/3 and 1/2, and for the k-phase form of
  that correction at THETA 2/3 (the pockets lie one element
  from the sliding face, whose grid those edges' elements reach at the
  rotor's previous position: the first step after such a correction must
  not carry the moves' imbalance into the next position's solve), and for
  the three-phase correction of the currents alone (SOURCE_CORRECTION 1) at
  THETA 1/2 (the jump of the currents leaves the same rows out of balance
  by its source terms, which THETA 1/2 would carry on undamped);
- the NETWORK form of the supplies gives the CIRCUIT run's currents;
- a prescribed rotor coil listed as a phase stops when the control input
  is read; phases whose materials have no element stop before the first
  step;
- on saturating iron, solved by Newton at THETA 1, 2/3 and 1/2 (the
  circuits at THETA_NETWORK 1; nothing conducts in the field, so that
  every THETA must give the THETA 1 run's currents): the bars as the
  phases beside the rotor loops as a rotor series whose field moves the
  phase currents, and the phases rotor loops wound round rotor teeth
  ("cored", see cored_material), corrected by the potentials of their
  pockets and teeth; the settled period (the last of a long plain run)
  at least 1.8 times the linear law's amplitude, the plain run's second
  period far off, the k-phase and three-phase forms within their shares
  in the second and third periods, the NETWORK form of the supplies the
  CIRCUIT's currents (saturated_rows);
- the cored loops on linear iron, the k-phase and three-phase corrections
  of their pockets' and teeth's potentials (rows without conductivity) at
  THETA 2/3 and 1/2: every solve converged and the settled period met
  (linear_cored_rows).
"""
import math
import os
import re
import subprocess
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

P = qvlib.sibling_case("tp_correction_sliding_phases", "tp_correction_sliding_phases_case")
bars = P.bars
MODELS, CELLS, DT, V0 = P.MODELS, P.CELLS, P.DT, P.V0
IRON, AIR, FACE_MAT = P.IRON, P.AIR, P.FACE_MAT
POCKETS, COIL_R = P.POCKETS, P.COIL_R
ROTOR_POCKETS = (23, 24)
ROTOR_CELLS = (2, 8)
# Ampere-turns of each rotor loop per winding: the axial loops beside the
# axial stator loops link little of each other's flux, the radial loops in
# the bar winding's rotor drive its field across the gap.
ROTOR_CURRENT = {"coils": 3.0e7, "bars": 5.0e4, "rotor": 0.0, "cored": 0.0}
# The rotor series: its supply's voltage and its resistance.
ROTOR_R = 1.0e-3
# The MAGNETIC switch of run_input's runs (cases that import this one read
# the element field).
FIELD_FILE = [3]
LONG_PERIODS = 40
# The antiperiodic models' plain runs of the coils and of the rotor loops
# settle faster: their 26th period differs from the 25th by 5e-6 of the
# amplitude or less and from the 40th by 8.3e-6, below 1 / 100 of the
# k-phase bound (the bars' and the periodic model's keep 40 periods).


def long_periods(winding, model):
    return 26 if winding in ("coils", "rotor") and model.startswith("antiperiodic") else LONG_PERIODS


NO_ELEMENTS = "**** No element of the materials of phase 1 of the phase correction (MAT_ID_NOS) carries an unknown"
TOL = 0.02
K_PHASE_TOL = 0.001


def material(model, winding):
    """The winding's materials (the coils' pockets or the phase bars), the
    rotor's field bars replaced by air and the rotor loops' pockets (two
    cells each, the middle layer)."""
    m = MODELS[model]
    stator = P.material(model) if winding == "bars" else P.coil_material(model)

    def pick(r, t, z):
        middle = 0.1 < z < 0.2
        if winding == "rotor" and 0.3 < r < 0.4:
            for a in range(3):
                if middle and P.cell_of(t) == (m["go"][a] + 1) % CELLS:
                    return POCKETS[a]
            return AIR
        if winding != "rotor" and 0.3 < r < 0.4 and middle:
            for k, c in enumerate(ROTOR_CELLS[:1 if m["anti"] else 2]):
                if P.cell_of(t) in (c, c + 1):
                    return ROTOR_POCKETS[k]
        v = stator(r, t, z)
        return AIR if v in (P.ROTOR_GO, P.ROTOR_BACK) or (winding == "rotor" and v in POCKETS) else v
    return pick


def radial_arc(radius, centre_deg, integration, current):
    """A full-turn ARC of radius 0.02 m at (radius, centre_deg, z 0.15), its
    axis radial (the frame turned by the angle plus 90 degrees about z, then
    90 degrees about the turned x axis)."""
    a = math.radians(centre_deg)
    return ("*ARC    *  current(A)  *\nARC%s %r\n*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*"
            "RADIAL_W(m)*\n%r %r 0.15 0.02 0.01 0.005\n*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n"
            "%r 90 0 360\n" % ("-" if integration else "", current, radius * math.cos(a), radius * math.sin(a),
                                centre_deg + 90.0) +
            ("* NDIV * INT_X * INT_Y * INT_Z *\n1 3 3 3\n" if integration else ""))


def loop(series, time_id, radius, centres, in_rotor, region, radial=False):
    """One COIL of a ring per (centre angle, current) of centres (axis z, or
    radial), each with its integration element for the inductances."""
    arc = radial_arc if radial else lambda r, c, i, current: bars.arc(r, c, 0.0, i, current)
    ring = [arc(radius, c, i, current) for c, current in centres for i in (False, True)]
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d %d %d 0 %d %d 0\n" % (series, time_id, len(ring), in_rotor, region) + "".join(ring) +
            "*END of COIL *\nEND\n")


# The "cored" winding: each phase a rotor loop wound round a rotor tooth,
# so that its flux runs through iron (the loops in pockets of air above
# hold theirs mostly in their own air core: saturation moved their currents
# by 0.02 %). The rotor mesh is refined in r and z round the teeth: tooth a
# is the cell r 0.33 .. 0.37, z 0.13 .. 0.17 of the pocket's column
# (material TEETH[a], iron), the pocket the eight cells round it (r 0.3 ..
# 0.4, z 0.1 .. 0.2, region 1), the loop's axis tangential; the rest of the
# rotor inside r 0.4 iron, r 0.4 .. 0.5 air; the stator plain (iron outside
# r 0.7). The tooth's flux closes through the rotor iron round the pocket.
CORED_RS_ROTOR = [0.2, 0.3, 0.33, 0.37, 0.4, 0.5]
CORED_ZS = [0.0, 0.1, 0.13, 0.17, 0.2, 0.3]
TEETH = (30, 31, 32)


def cored_material(model):
    m = MODELS[model]

    def pick(r, t, z):
        if r > 0.5:
            return IRON if r > 0.7 else AIR
        if r > 0.4:
            return AIR
        for a in range(3):
            if 0.3 < r < 0.4 and 0.1 < z < 0.2 and P.cell_of(t) == (m["go"][a] + 1) % CELLS:
                return TEETH[a] if 0.33 < r < 0.37 and 0.13 < z < 0.17 else POCKETS[a]
        return IRON
    return pick


def cored_loop(series, time_id, centre_deg, current):
    """A COIL of one full-turn ARC of radius 0.038 m round the tooth at
    (r 0.35, centre_deg, z 0.15), its axis tangential (the frame turned by
    the angle about z, then 90 degrees about the turned x axis, which is
    radial), with its integration element."""
    a = math.radians(centre_deg)
    ring = [("*ARC    *  current(A)  *\nARC%s %r\n*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*"
             "RADIAL_W(m)*\n%r %r 0.15 0.038 0.01 0.008\n*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * "
             "PHI2(deg) *\n%r 90 0 360\n" % ("-" if integration else "", current, 0.35 * math.cos(a),
                                              0.35 * math.sin(a), centre_deg) +
             ("* NDIV * INT_X * INT_Y * INT_Z *\n1 3 3 3\n" if integration else "")) for integration in (False, True)]
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d %d 2 0 1 1 0\n" % (series, time_id) + "".join(ring) + "*END of COIL *\nEND\n")


def run_input(model, rotor, periods, n_correct=0, option=0, phases="", network=False, winding="coils",
              rotor_current=None, theta=1.0, volts=V0, coil_r=COIL_R, theta_network=None):
    """rotor: "prescribed" (the rotor COIL, series 4, on time function 5, a
    constant current) or "series" (series 4 of a voltage supply of time
    function 5, V = rotor_current ROTOR_R). winding: "coils" (the phases
    three COIL series in region 1) or "bars" (the phases the bars, ELMCUR
    series with their own conductivity) or "cored" (the phases rotor loops
    wound round rotor teeth, see cored_material). volts: the phase supplies'
    amplitude; coil_r: the phase series' resistance; theta_network: the
    circuits' THETA_NETWORK (THETA when None)."""
    m = MODELS[model]
    steps = periods * m["steps"]
    n_rotor = 1 if m["anti"] else 2
    materials = [(IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)]
    in_rotor = winding in ("rotor", "cored")
    if not in_rotor:
        materials += [(ROTOR_POCKETS[k], 2, 0, 1.0) for k in range(n_rotor)]
    if winding == "cored":
        materials += [(TEETH[a], 0, 0, 100.0) for a in range(3)]
    if winding != "bars":
        materials += [(POCKETS[a], 1, 0, 1.0) for a in range(3)]
        source = ""
        for a in range(3):
            centre, current = (m["go"][a] + 1.5) * bars.STEP, -1.0 if m["reversed"][a] else 1.0
            if winding == "cored":
                source += cored_loop(a + 1, a + 1, centre, current)
            else:
                source += loop(a + 1, a + 1, 0.35 if in_rotor else 0.65, [(centre, current)], 1 if in_rotor else 0, 1)
    else:
        materials += [(mat, 0, 0, 1.0) for a in range(3) for mat, _ in P.phase_bars(model, a)]
        source = "".join(P.elmcur(a + 1, P.phase_bars(model, a), 0, 1.0, P.BAR_SIGMA) for a in range(3))
    if not in_rotor:
        source += loop(4, 5, 0.35, [((ROTOR_CELLS[k] + 1.0) * bars.STEP, 1.0 if k == 0 else -1.0)
                                    for k in range(n_rotor)], 1, 2, radial=winding == "bars")
    n = 4 if rotor == "series" else 3
    r = [0.0 if winding == "bars" else coil_r] * 3 + [ROTOR_R]
    if network:
        source += "NETWORK 0 0\n" + "".join("VPS %d %d %d %d\nR %d %d %d %r\nFEM %d %d %d %d\n" % (
            3 * a + 1, 3 * a + 1, 3 * a + 2, a + 1 if a < 3 else 5, 3 * a + 2, 3 * a + 2, 3 * a + 3, r[a], 3 * a + 3,
            3 * a + 3, 3 * a + 1, a + 1) for a in range(n)) + "END\n"
    else:
        source += ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                   "REGION_PARALLEL *\n%d %d 0 2 1 1 0\n* SERIES_IDS *\n%s\n* R *\n%s\n"
                   "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n%sEND\n"
                   % (n, n, " ".join(str(a + 1) for a in range(n)), " ".join("%r" % v for v in r[:n]),
                      "".join("%d 1 %d 0.0\n" % (a + 1, a + 1 if a < 3 else 5) for a in range(n))))
    text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-10, energy=0,
                               magnetic=FIELD_FILE[0])
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 0 1 0 1 0")
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    # Backward-Euler steps of the field and the circuits (the rotor loop's
    # L / R is a small part of a step).
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r %r 0 0" % (
        theta, theta if theta_network is None else theta_network))
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 1 0 0 0 0")
    functions = "".join("* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                        % (a + 1, volts, m["steps"] * DT, m.get("supply", (-90.0, -210.0, -330.0))[a])
                        for a in range(3))
    constant = ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    if rotor_current is None:
        rotor_current = ROTOR_CURRENT[winding]
    field = rotor_current * ROTOR_R if rotor == "series" else rotor_current
    text = qvlib.swap(text, P.PLAIN_TIME, "* NO_DATA *\n5 0\n" + functions + constant % (4, 0.0, bars.STEP / DT) +
                      constant % (5, field, 0.0))
    text = P.turning_sector(text, m)
    return qvlib.transient_steps(text, steps, DT, n_correct, 0, option, phases)


def run(exe, model, rundir, text, winding="coils"):
    if winding == "cored":
        os.makedirs(rundir, exist_ok=True)
        mesh.rotor_stator(rundir, CORED_RS_ROTOR, bars.RS_STATOR, bars.TS, CORED_ZS, cored_material(model), FACE_MAT)
    else:
        bars.mesh_dir(rundir, material(model, winding), True)
    return qvlib.run(exe, rundir, text)


def supply_currents(rundir, n):
    """Per printed step the currents of power sources 1 .. n."""
    text = open(os.path.join(rundir, "output")).read()
    out = []
    for table in text.split("Power Sources")[1:]:
        rows = {}
        for line in table.splitlines()[2:2 + n]:
            v = line.split()
            if len(v) >= 2 and v[0].isdigit():
                rows[int(v[0])] = float(v[1])
        out.append([rows.get(a + 1) for a in range(n)])
    return out


THETA_2_3 = 2.0 / 3.0
THETA_LABELS = {1.0: "", THETA_2_3: "theta 2/3", 0.5: "theta 1/2"}
# winding, rotor field, model, N_CORRECT, TP_EEC_OPTION, SOURCE_CORRECTION
# (the phases of the coils and of the rotor loops are their series, whose
# currents the correction corrects; the bars' phases their materials, whose
# potentials it corrects), whether the NETWORK form is compared; THETA
# (of the field and the circuits) when not 1.
RUNS = (("coils", "prescribed", "periodic", 2, 3, 1, False),
        ("coils", "prescribed", "periodic", 2, 3, 2, False),
        ("coils", "prescribed", "antiperiodic", 2, 3, 1, False),
        ("coils", "prescribed", "antiperiodic", 4, 3, 2, True),
        ("coils", "prescribed", "antiperiodic60", -4, -3, 1, True),
        ("coils", "prescribed", "antiperiodic60", -4, -3, 2, False),
        ("coils", "series", "periodic", 2, 3, 1, False),
        ("coils", "series", "antiperiodic", 4, 3, 2, True),
        ("coils", "series", "antiperiodic60", -4, -3, 1, True),
        ("rotor", "none", "periodic", 2, 3, 1, False),
        ("rotor", "none", "antiperiodic", 4, 3, 2, True),
        ("rotor", "none", "antiperiodic60", -4, -3, 1, False),
        ("bars", "series", "periodic", 2, 3, 0, False),
        ("bars", "series", "antiperiodic", 4, 3, 0, False),
        ("bars", "series", "antiperiodic", -4, -3, 0, False),
        ("coils", "series", "antiperiodic60", -4, -3, 2, False, THETA_2_3),
        ("rotor", "none", "antiperiodic", 4, 3, 1, False, THETA_2_3),
        ("rotor", "none", "antiperiodic", 4, 3, 2, False, THETA_2_3),
        ("rotor", "none", "periodic", 2, 3, 2, False, THETA_2_3),
        ("rotor", "none", "antiperiodic", 4, 3, 2, False, 0.5),
        ("rotor", "none", "antiperiodic", 4, 3, 1, False, 0.5),
        ("rotor", "none", "antiperiodic60", -4, -3, 2, False, THETA_2_3))


def phase_cards(winding, model, option, source_correction):
    if winding != "bars":
        return P.series_cards(model, option, source_correction)
    return P.phase_cards(model, option, order=P.K_PHASE_ORDER if option < 0 else (0, 1, 2))


def long_run(exe, work, winding, rotor, model, rotor_current=None, theta=1.0):
    """The last period of a plain run of long_periods() periods, the phase
    amplitudes and the plain run's second period's largest step difference
    from it (of the amplitude)."""
    steps, n = MODELS[model]["steps"], 4 if rotor == "series" else 3
    rundir = os.path.join(work, "%s_%s_%s_long%s%s" % (winding, model, rotor,
                                                      "" if rotor_current is None else "_no_field",
                                                      "" if theta == 1.0 else "_theta_%.4f" % theta))
    periods = long_periods(winding, model)
    run(exe, model, rundir, run_input(model, rotor, periods, winding=winding, rotor_current=rotor_current,
                                      theta=theta), winding)
    cur = supply_currents(rundir, n)
    if len(cur) != periods * steps or any(v is None for r in cur for v in r):
        qvlib.fail("%s: %d steps of currents" % (rundir, len(cur)))
    ref = cur[-steps:]
    amps = [(max(r[a] for r in ref) - min(r[a] for r in ref)) / 2 for a in range(3)]
    plain = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(cur[steps:2 * steps], ref) for a in range(3))
    return ref, amps, plain


# Saturating iron solved by Newton (the iron's initial permeability 1000,
# Js 0.03 T, the law at every Gauss point, line search), the circuits'
# THETA_NETWORK 1 at every THETA: nothing conducts in the field, so that the
# field's THETA changes no current, and the THETA 2/3 and 1/2 runs must give
# the THETA 1 run's currents. Per winding (antiperiodic model): the rotor
# field, the phase supplies' amplitude and resistance (cored: the loops'
# L / R some three periods while the teeth are not saturated), the periods
# of the long plain run, the rotor series' ampere-turns. "bars": the stator
# bars as the phases beside the rotor loops as a rotor series (the supplies
# of tp_correction_sliding_phases' saturated bars, the rotor loops'
# ampere-turns raised until their field moves the saturated phase
# currents); "cored": the rotor loops round the teeth as the phases,
# corrected by the potentials of their pockets and teeth (SOURCE_CORRECTION
# 0: a cored loop's flux lies in the field there; the correction of its
# current, SOURCE_CORRECTION 1 or 2, leaves that flux as it was: the
# three-phase form at N_CORRECT 2 left the second and third periods 62 and
# 19 % off, as in the plain run, against 6.2 and 2.3 % here).
SATURATED = {"bars": dict(rotor="series", volts=0.5, coil_r=COIL_R, periods=25, rotor_current=1.0e6),
             "cored": dict(rotor="none", volts=0.012, coil_r=1.5e-4, periods=14)}
SATURATED_MODEL = "antiperiodic"
SATURATED_THETAS = ((1.0, "1"), (THETA_2_3, "2/3"), (0.5, "1/2"))
# winding, N_CORRECT, TP_EEC_OPTION, largest step difference from the
# settled period allowed in the second and in the third period, whether
# the NETWORK form of the supplies is compared at THETA 1/2. The
# three-phase form estimates the offsets from the turn of the axis
# components over N_CORRECT steps: the saturated cored loops' currents
# (three times the linear law's, far from sinusoidal) turn the axis
# components within a period too, and the form takes part of that for an
# offset (N_CORRECT 4: 37 and 13 %; 2: 6.2 and 2.3 %, against the plain
# run's 62 and 19 %).
SATURATED_RUNS = (("bars", -4, -3, K_PHASE_TOL, K_PHASE_TOL, False),
                  ("bars", 4, 3, 0.03, 0.01, False),
                  ("cored", -4, -3, K_PHASE_TOL, K_PHASE_TOL, True),
                  ("cored", 2, 3, 0.08, 0.03, False))


def saturated(text, winding, law=True):
    """The iron (and the cored winding's teeth) on the saturating law, or
    (law False) on its initial permeability."""
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 1 0 0 1 0")
    text = qvlib.swap(text, "* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n")
    text = P.theta_case.saturating(text, mu_i=1000.0, js=0.03, points=100, conv="1.0e-6 1.0 30 0 0 0 0 0")
    curve = 1 if law else 0
    text = qvlib.swap(text, "\n%d 0 1 0 1000.0 " % IRON, "\n%d 0 %d 0 1000.0 " % (IRON, curve))
    for k in TEETH if winding == "cored" else ():
        text = qvlib.swap(text, "\n%d 0 0 0 100 " % k, "\n%d 0 %d 0 1000.0 " % (k, curve))
    return text


def saturated_input(winding, periods, n_correct=0, option=0, theta=1.0, law=True, rotor_current=None,
                    network=False):
    s = SATURATED[winding]
    cards = ""
    if n_correct:
        order = P.K_PHASE_ORDER if option < 0 else (0, 1, 2)
        cards = cored_phase_cards(option) if winding == "cored" else P.phase_cards(SATURATED_MODEL, option,
                                                                                   order=order)
    if rotor_current is None:
        rotor_current = s.get("rotor_current")
    text = run_input(SATURATED_MODEL, s["rotor"], periods, n_correct, option, cards, network=network,
                     winding=winding, rotor_current=rotor_current, theta=theta, volts=s["volts"], coil_r=s["coil_r"],
                     theta_network=1.0)
    return saturated(text, winding, law)


def cored_phase_cards(option):
    """The potentials of each cored loop's pocket and tooth (the k-phase form:
    A, C reversed, B, 60 degrees apart)."""
    order = P.K_PHASE_ORDER if option < 0 else (0, 1, 2)
    return ("\n* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n"
            "2 0 %r 0\n" % (1.0 / (MODELS[SATURATED_MODEL]["steps"] * DT)) +
            "\n".join("* MAT_ID_NOS *\n%d %d" % (POCKETS[a], TEETH[a]) for a in order))


def amplitudes(rows):
    return [(max(r[a] for r in rows) - min(r[a] for r in rows)) / 2 for a in range(3)]


def saturated_rows(exe, work):
    """The phase corrections beside and of rotor COIL series on saturating
    iron, Newton steps at THETA 1, 2/3 and 1/2: every step converged, the
    settled period (the last of a long plain run) clearly saturated (its
    amplitude at least 1.8 times that of the linear law's run) and far
    from the plain run's second period; each corrected step of the second
    and third periods within the row's share of the amplitude (the rotor
    series' current within it of its own); the THETA 2/3 and 1/2 runs the
    THETA 1 run's currents; beside the rotor series, its field must move
    the phase currents."""
    failures = []
    steps = MODELS[SATURATED_MODEL]["steps"]
    for winding, s in SATURATED.items():
        n = 4 if s["rotor"] == "series" else 3
        rundir = os.path.join(work, "saturated_%s_long" % winding)
        run(exe, SATURATED_MODEL, rundir, saturated_input(winding, s["periods"]), winding)
        plain = supply_currents(rundir, n)
        ref = plain[-steps:]
        amps = amplitudes(ref)

        def offsets(cur):
            return [max(abs(cur[k * steps + j][a] - ref[j][a]) / amps[a] for j in range(steps) for a in range(3))
                    for k in range(len(cur) // steps)]

        rundir = os.path.join(work, "saturated_%s_linear_law" % winding)
        run(exe, SATURATED_MODEL, rundir, saturated_input(winding, 2, law=False), winding)
        linear = max(amplitudes(supply_currents(rundir, n)[-steps:]))
        plain_off = offsets(plain)
        print("saturated %s, plain run: amplitudes %s A (%.2f times the linear law's), per period %s ...%s"
              % (winding, " ".join("%.5e" % a for a in amps), max(amps) / linear,
                 " ".join("%.3f %%" % (100 * e) for e in plain_off[:3]),
                 ", rotor series %.6e A" % ref[-1][3] if n == 4 else ""))
        if max(amps) < 1.8 * linear or plain_off[1] < 10 * TOL:
            failures.append("saturated %s: amplitude %.4e A (linear law %.4e A), second period %.3f off"
                            % (winding, max(amps), linear, plain_off[1]))
        if n == 4:
            # The rotor loops' field in the phase currents of the second period.
            rundir = os.path.join(work, "saturated_%s_no_rotor_field" % winding)
            run(exe, SATURATED_MODEL, rundir, saturated_input(winding, 2, rotor_current=0.0), winding)
            moved = max(abs(c[a] - d[a]) / amps[a] for c, d in zip(supply_currents(rundir, n)[steps:],
                                                                   plain[steps:2 * steps]) for a in range(3))
            print("saturated %s: the rotor loops' field moves the phase currents of the second period by %.1f %% "
                  "of the amplitude" % (winding, 100 * moved))
            if moved < 5 * TOL:
                failures.append("saturated %s: the rotor loops' field moves the phase currents by %.3f %% only"
                                % (winding, 100 * moved))
        for row_winding, n_correct, option, second_tol, third_tol, network in SATURATED_RUNS:
            if row_winding != winding:
                continue
            theta1 = None
            for theta, label in SATURATED_THETAS:
                name = "saturated %s, N_CORRECT %d option %d, theta %s" % (winding, n_correct, option, label)
                rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name))
                run(exe, SATURATED_MODEL, rundir, saturated_input(winding, 3, n_correct, option, theta), winding)
                cur = supply_currents(rundir, n)
                errors = offsets(cur)
                rot = max(abs(c[3] - r[3]) / abs(r[3]) for c, r in zip(cur[steps:], ref + ref)) if n == 4 else 0.0
                same = "" if theta1 is None else ", the theta 1 run's currents to %.1e of the amplitude" % (
                    max(abs(c[a] - d[a]) / amps[a] for c, d in zip(cur, theta1) for a in range(3)))
                print("%-52s: per period %s%s%s" % (name, " ".join("%.3f %%" % (100 * e) for e in errors),
                                                   ", rotor series %.1e" % rot if n == 4 else "", same))
                if len(errors) != 3 or errors[1] > second_tol or errors[2] > third_tol or rot > third_tol:
                    failures.append("%s: per period %s, rotor series %.2e" % (name, errors, rot))
                if theta1 is None:
                    theta1 = cur
                elif max(abs(c[a] - d[a]) / amps[a] for c, d in zip(cur, theta1) for a in range(3)) > 1e-6:
                    failures.append("%s: off the theta 1 run%s" % (name, same))
            if network:
                # The last run's (THETA 1/2) supplies as a NETWORK.
                doc = run(exe, SATURATED_MODEL, rundir + "_network",
                          saturated_input(winding, 3, n_correct, option, theta, network=True), winding)
                flows = [doc.get("NETWORK", {}).get("CURRENT", {}).get(str(3 * a + 3), []) for a in range(3)]
                worst = max(abs(f[k] - row[a]) / amps[a] for a, f in enumerate(flows) for k, row in enumerate(cur)
                            if k < len(f))
                print("%s, NETWORK: currents within %.1e of the amplitude of the CIRCUIT run's" % (name, worst))
                if any(len(f) != len(cur) for f in flows) or worst > 1e-8:
                    failures.append("%s: the NETWORK run's currents %.2e off the CIRCUIT run's" % (name, worst))
    return failures


# The cored loops on linear iron (permeability 100), the same correction of
# their pockets' and teeth's potentials below THETA 1 (THETA_NETWORK 1).
# Those unknowns are rows without rate; before, the corrected state left
# them out of balance at the rotor's previous position and no solve
# converged from the first correction on (status 3; at THETA 1/2 the
# currents were off by 74 times the settled amplitude in the third period).
LINEAR_CORED = dict(volts=0.012, coil_r=1.0e-4, periods=20)
LINEAR_CORED_RUNS = ((-4, -3, THETA_2_3, "2/3", K_PHASE_TOL), (-4, -3, 0.5, "1/2", K_PHASE_TOL),
                     (4, 3, THETA_2_3, "2/3", TOL))


def linear_cored_rows(exe, work):
    failures = []
    model, steps = SATURATED_MODEL, MODELS[SATURATED_MODEL]["steps"]

    def text(periods, n_correct=0, option=0, theta=1.0):
        return run_input(model, "none", periods, n_correct, option, cored_phase_cards(option) if n_correct else "",
                         winding="cored", theta=theta, volts=LINEAR_CORED["volts"], coil_r=LINEAR_CORED["coil_r"],
                         theta_network=1.0)
    rundir = os.path.join(work, "linear_cored_long")
    run(exe, model, rundir, text(LINEAR_CORED["periods"]), "cored")
    plain = supply_currents(rundir, 3)
    ref = plain[-steps:]
    amps = amplitudes(ref)
    off = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(plain[steps:2 * steps], ref) for a in range(3))
    print("linear cored, plain run's period 2 up to %.1f %% off its period %d" % (100 * off, LINEAR_CORED["periods"]))
    if off < 10 * TOL:
        failures.append("linear cored: the plain run's second period is periodic already")
    for n_correct, option, theta, label, tol in LINEAR_CORED_RUNS:
        name = "linear cored, N_CORRECT %d option %d, theta %s" % (n_correct, option, label)
        rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name))
        run(exe, model, rundir, text(3, n_correct, option, theta), "cored")
        cur = supply_currents(rundir, 3)
        err = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(cur[steps:], ref + ref) for a in range(3))
        print("%-52s: periods 2 and 3: steps up to %.3f %% off" % (name, 100 * err))
        if len(cur) != 3 * steps or err > tol:
            failures.append("%s: %.3f %% off" % (name, 100 * err))
    return failures


def main(exe, work):
    # This case reads only the supplies' currents: no element field at
    # every step (writing it took half of a long plain run).
    FIELD_FILE[0] = 0
    failures = linear_cored_rows(exe, work) + saturated_rows(exe, work)
    states, printed = {}, set()
    # The rotor field moves the settled phase currents by more than five
    # times the tolerance.
    for winding, rotor in (("coils", "prescribed"), ("bars", "series")):
        states[(winding, rotor, "antiperiodic")] = long_run(exe, work, winding, rotor, "antiperiodic")
        ref, amps, _ = states[(winding, rotor, "antiperiodic")]
        ref0, _, _ = long_run(exe, work, winding, rotor, "antiperiodic", 0.0)
        moved = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(ref, ref0) for a in range(3))
        print("%s: the rotor loops' field moves the settled phase currents by up to %.1f %% of their amplitude"
              % (winding, 100 * moved))
        if moved < 5 * TOL:
            failures.append("%s: the rotor loops' field moves the phase currents by %.3f %% only"
                            % (winding, 100 * moved))
    for winding, rotor, model, n_correct, option, sc, network, *given in RUNS:
        theta = given[0] if given else 1.0
        steps = MODELS[model]["steps"]
        n = 4 if rotor == "series" else 3
        key = (winding, rotor, model) + ((theta,) if given else ())
        label = ", " + THETA_LABELS[theta] if given else ""
        if key not in states or key not in printed:
            states[key] = states.get(key) or long_run(exe, work, winding, rotor, model, theta=theta)
            printed.add(key)
            ref, amps, plain = states[key]
            print("%s %s, rotor field %s%s: plain run's period 2 up to %.1f %% off its period %d (amplitudes %s A%s)"
                  % (model, winding, rotor, label, 100 * plain, long_periods(winding, model),
                     " ".join("%.4e" % a for a in amps), ", rotor series %.6e A" % ref[-1][3] if n == 4 else ""))
            if plain < 10 * TOL:
                failures.append("%s %s %s: the plain run's second period is periodic already" % key[:3])
        ref, amps, _ = states[key]
        cards = phase_cards(winding, model, option, sc)
        name = "%s %s, rotor field %s, N_CORRECT %d option %d SOURCE_CORRECTION %d%s" % (
            model, winding, rotor, n_correct, option, sc, label)
        rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name))
        run(exe, model, rundir, run_input(model, rotor, 3, n_correct, option, cards, winding=winding, theta=theta),
            winding)
        if sc == 2:
            check = open(os.path.join(rundir, "check")).read()
            moved = re.search(r"the phase correction moves (\d+) interface edges", check)
            if moved is None or int(moved.group(1)) == 0:
                failures.append("%s: no interface edges moved" % name)
        cur = supply_currents(rundir, n)
        if len(cur) != 3 * steps or any(v is None for r in cur for v in r):
            failures.append("%s: %d steps of currents" % (name, len(cur)))
            continue
        err = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(cur[steps:], ref + ref) for a in range(3))
        rot = max(abs(s[3] - r[3]) / abs(r[3]) for s, r in zip(cur[steps:], ref + ref)) if n == 4 else 0.0
        print("%-76s periods 2 and 3: steps up to %.3f %% off%s" % (name, 100 * err,
              ", rotor series %.1e" % rot if n == 4 else ""))
        tol = K_PHASE_TOL if option < 0 else TOL
        if err > tol or rot > tol:
            failures.append("%s: phases %.3f %%, rotor series %.3f %% off" % (name, 100 * err, 100 * rot))
        if network:
            net = rundir + "_network"
            doc = run(exe, model, net, run_input(model, rotor, 3, n_correct, option, cards, network=True,
                                                 winding=winding), winding)
            flows = [doc.get("NETWORK", {}).get("CURRENT", {}).get(str(3 * a + 3), []) for a in range(n)]
            worst = max(abs(f[k] - row[a]) / max(abs(r[a]) for r in cur)
                        for a, f in enumerate(flows) for k, row in enumerate(cur) if k < len(f))
            print("%s, NETWORK: currents within %.1e of the CIRCUIT run's" % (name, worst))
            if any(len(f) != len(cur) for f in flows) or worst > 1e-8:
                failures.append("%s: the NETWORK run's currents %.2e off the CIRCUIT run's" % (name, worst))
    # A prescribed rotor coil has no current unknown to correct.
    model = "antiperiodic"
    cards = P.series_cards(model, 3, 1).replace("* MAT_ID_NOS *\n3", "* MAT_ID_NOS *\n4")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "refused_prescribed_phase"),
                                  run_input(model, "prescribed", 3, 4, 3, cards),
                                  "**** TP_EEC_OPTION: the time-periodic correction by phases of other series than "
                                  "COIL series driven by a CIRCUIT or NETWORK (MAT_ID_NOS)")
    # The bars' materials as the phases of the coil winding: no element.
    rundir = os.path.join(work, "phases_without_elements")
    bars.mesh_dir(rundir, material(model, "coils"), True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(run_input(model, "prescribed", 3, 4, 3, P.phase_cards(model, 3)))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    out = os.path.join(rundir, "output")
    solved = os.path.exists(out) and "Power Sources" in open(out).read()
    if r.returncode != 1 or NO_ELEMENTS not in r.stderr or solved:
        failures.append("phases without elements: status %d, stderr %s" % (r.returncode, r.stderr[-300:]))
    else:
        print("phases without elements: stopped before the first step")
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase corrections beside rotor coils: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
