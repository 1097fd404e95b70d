"""Phase corrections (TP_EEC_OPTION 3 and -3) of a sliding machine sector.

A 90-degree sector of a rotor and a stator meeting at the sliding cylinder
r = 0.5 (../sliding_surface_sources, twelve grid positions per sector) in
two models:
- periodic: the sector is one pole pair (360 electrical degrees). The
  stator's three-phase winding has axial bars at r 0.6 .. 0.7, phase a's go
  bar in cell 4 a and its return bar six cells (180 electrical degrees) on,
  so that each phase is the one before turned by a third of the sector;
- antiperiodic: the sector is one pole (180 electrical degrees), phase A's
  bar in cell 0, B's eight cells (120 electrical degrees) on and C's (240
  degrees on) one sector back in cell 4, carrying C's current reversed;
  the correction's phase maps turn phase 0 by 60 degrees onto B and by 30
  degrees onto C with the sign reversed.
Each phase is the series of its own voltage supply
V0 cos(w t - 90 - 120 a deg), switched on at t = 0; the bars' resistance
sets L / R to about four periods. The rotor (iron and a field winding of
bars on a constant current) turns one grid step per step, synchronously:
one period is 12 steps in the periodic model, 24 in the antiperiodic one.
Started from rest, the phase currents carry DC offsets that the plain run
keeps for many periods.

The three-phase correction of the phase potentials (SOURCE_CORRECTION 0;
the phases are the bar materials) takes the offsets' flux out of the bars
every N_CORRECT steps. Its estimate of the offsets from the turn of the
axis components over N_CORRECT steps is of first order in that angle
(30 or 15 electrical degrees a step here), so short correction periods are
run. The k-phase correction (TP_EEC_OPTION -3) of the same potentials in the
antiperiodic model takes its phases a third of the sector apart (A, C
reversed, B: 60 electrical degrees) and N_CORRECT -4, the steps in which
the field moves one phase on; its +-1 matrix maps each phase onto the next
and the last onto minus the first, so that it sees the offset of every edge
slot by slot (each phase's edge in its own orientation) with no angle
estimate: what it leaves is the offsets' decay over four steps, and that
again at every correction.
The winding as three COIL series in pockets of air (each its own
reduced-potential region, one cell on from its bars' cell) on the same
supplies, with the three-phase correction of their currents
(SOURCE_CORRECTION 1, the phases the series), periodic and antiperiodic,
also moving the pockets' interface edges with the coils' source
potentials (SOURCE_CORRECTION 2: the edges of interface code 1, phase A's
pocket; the run must report them moved), and with the k-phase correction
of the currents of A, C and B 60 degrees apart (C's coil forward on a supply turned by 180 degrees: the same field);
the NETWORK form of the supplies gives the CIRCUIT run's currents.
The phase bars also as conductors of their own with the scalar potential
in them (POTENTIAL 2, winding "eddy": no supply, each bar only in the
middle layer so that its eddy currents close inside it), their currents
induced by the turning rotor winding; the correction of the phases'
potentials moves the bars' nodal potentials with their edge potentials.
Checks, against the last period of a long plain run (the discrete
periodic state at the same theta):
- the plain run's second period still holds the offsets;
- the corrected run's second period: each phase's current amplitude, the
  winding's loss and each step's current within 2 % (of the amplitude),
  0.1 % for the k-phase form (one mean over all the edge potentials of a
  phase, spread back, leaves 10 % here);
- the eddy bars' field and loss at every step of the second and third
  periods within 2 % (0.1 % for the k-phase form, at theta 2/3 and 1/2,
  every solve converged), the plain and the
  corrected runs with the scalar potential and without it (POTENTIAL 0)
  equal to 1e-6 (the phases read each bar edge's field A + grad psi and
  move the edges only; moving the bars' nodal potentials with their
  phases took their free part, which no field sees, for an offset and made
  it grow, which gave the three-phase form up after its second correction
  at N_CORRECT 2, 1 % off the run without them);
- a post-processing-only rerun reproduces the corrected run's outputs;
- the bar winding on saturating iron, solved by Newton at theta 1, 2/3 and
  1/2 (saturated_phases): the k-phase and three-phase corrections meet the
  settled period of a long plain run, the theta 2/3 and 1/2 runs and the
  NETWORK form equal to the theta 1 CIRCUIT run;
- the eddy bars (POTENTIAL 2) beside iron driven well past its knee by the
  rotor winding, solved by Newton at theta 2/3 and 1/2 (saturated eddy):
  the k-phase and three-phase corrections meet the settled period of a long
  plain run, and the runs without the scalar potential (POTENTIAL 0) give
  their field and loss;
- the bar winding on saturating iron beside a conducting yoke that is no
  phase but shares the phases' edges, with the scalar potential in it
  (Newton, theta 2/3): after both corrections the currents and the yoke's
  loss near the settled period, POTENTIAL 2 equal to POTENTIAL 0;
- a conducting ring of the rotor's iron crossing the antiperiodic boundary,
  with the scalar potential in it (Newton, theta 1/2, plain run): every
  step converged, POTENTIAL 2 equal to POTENTIAL 0 (currents, the ring's
  field and loss);
- the eddy bars of the antiperiodic model on 10-node tetrahedra with 18
  edge functions (the rotor of 20-node hexahedra), ungauged: the
  three-phase correction at theta 1 meets the settled period of a plain
  run within 2 % in the second and third periods, the plain run's second
  period more than 4 % off; placed back (N_BACK 1) the k-phase and the
  three-phase corrections at theta 1 within 1 % (the next period starts
  after the steps computed again), without N_BACK the k-phase form and the
  three-phase form with N_CORRECT 4 at theta 1/2 within 1 % (the next
  period starts after steps of its own), placed back by one and three
  steps at theta 1/2 the k-phase form, by one step at theta 2/3 the
  three-phase form, and by one step at theta 1/2 the periodic model's
  three-phase form within 1 % (the first step computed again lands the
  correction through the bars' rates), the k-phase runs reproduced by a
  post-processing-only rerun; the periodic three-phase form without
  N_BACK over 30 electrical degrees a correction at theta 1 and 2/3, over
  60 at theta 1 and 1/2, over 90 at theta 1 and 2/3 and over 120 at
  theta 2/3 within 1 % (over three steps or more it fits the bars'
  decaying inner eddy currents beside the offset), over 180 degrees, over
  120 at theta 1/2 or over an odd number of steps at 1/2 stopped at input
  (the tree of the sliding
  band on this model and its first-order and hexahedral variants:
  sliding_tree_gauges);
- the eddy bars on first-order hexahedra 4 x 4 across: the k-phase and the
  three-phase corrections at theta 1 without N_BACK within 1 % of the
  settled period in the second and third periods (the next period starts
  after steps of its own), the k-phase run reproduced by a
  post-processing-only rerun;
- refused when the control input is read: the k-phase correction under a
  periodic (not antiperiodic) condition or with N_CORRECT positive, the
  three-phase correction at FUNDAMENTAL_FREQUENCY 0;
- placed back in time (N_BACK 1 and 2), the three-phase and the k-phase
  corrections of the bars meet the settled period as without it;
- the coil winding beside a conducting block of the rotor on the sliding
  face (face block; its face edges take the grid's values), and the same
  model with the block one layer off the face: after the three-phase
  (SOURCE_CORRECTION 1 and 2) and the k-phase corrections of the coils'
  currents (theta 1, and SOURCE_CORRECTION 2 at theta 2/3) the second
  period's current amplitudes, step currents and the block's loss within
  1 % of the settled period of a long plain run (the k-phase form each
  step's loss too; the three-phase form's jumps of the currents at each
  correction reach the block's loss at the steps after them, on the face
  and off it alike), where the plain run's second period is more than
  10 % off (its block's loss nearly three times the settled one); the
  same placed back (N_BACK 2: the three-phase form with SOURCE_CORRECTION
  2, the k-phase form with 1 at theta 1 and 1/2 (there the block on the
  face only) and with 2 at theta 2/3, each against the long plain run at
  its theta); the simplified correction (TP_EEC_OPTION 1, its third period
  so, each step's loss within 2 % of the settled mean) at theta 1 and 2/3,
  placed back by N_BACK 2 at theta 1, 2/3 and 1/2; the correction of the
  phases' potentials (SOURCE_CORRECTION 0) without the scalar potential in
  the block (POTENTIAL 0) stops right after the mesh is read;
- a conducting plate of no phase on the sliding face (of the stator or of
  the rotor) beside the eddy bars under the corrections of
  their potentials: the bars' field within 1 % of the settled period in
  the second and third periods, the loss in the third (k phases and three
  phases, theta 1, 2/3 and 1/2, also placed back), of the rotor with the
  scalar potential in the plate and without it (POTENTIAL 0, the long
  plain runs of both equal to 1e-6), of the stator without it (with it
  the band's tree stops the run); beside a stator plate
  in cells 5 and 6 only (no plate at the other phases' places) stopped
  right after the mesh is read;
- the full correction (TP_EEC_OPTION 0) over each half period placed back
  by N_BACK 2 beside the block, and by N_BACK 1 and 2 with the scalar
  potential in it (POTENTIAL 2, against the long run without it): the
  second period within 1 % of the settled period in every figure above,
  on the face each step's loss too (0.54 %); placed back by N_BACK 1 at
  theta 2/3 and 2 at theta 1/2 the block on the face so in the third
  period, with the scalar potential in it as well (its nodes on the face
  at the grid positions: FITTNESS 1e-6; every solve converged); without
  N_BACK (beside the coils on their voltage supplies, free currents that the
  block's burst of eddy current in the step after each correction links)
  and in the periodic form the run stops right after the mesh is read,
  and with the scalar potential below theta
  1 and the block's nodes off the grid positions by the mesh's rounding
  (FITTNESS 0) before the first step;
- the full correction placed back by N_BACK 1 and 2 at theta 1 and 2/3
  beside the rotor's block and the stator's block on the face (both
  blocks): the third period's currents and both blocks' step losses within
  1 % of the settled period of a plain run of 120 periods (after 30 the
  rotor block's step losses are still 0.4 % off it), at theta 0.56 by
  N_BACK 1 as well (solved to ICCG_CONV 1e-9, which its plain run needs
  there); at theta 1/2 and 0.55 it stops right after the mesh is read,
  where with the stator's block behind a layer of air, off the face, the
  third period comes within 1 % at theta 1/2 (N_BACK 1) as well;
  a stator block of conductivity 5e6 (its time constant 3.5 times the
  rotor block's) within 1 % in the third period at theta 1 (N_BACK 1),
  where the plain run's third period is 3.5 % off; a faster
  stator block (less than three times the rotor block's time constant:
  1e6 at theta 1, 3e6 at theta 2/3), beside which the correction left the
  blocks further off than the plain run, runs with a warning that the
  correction settles there no faster than a run without it;
  with the scalar potential in both blocks (POTENTIAL 2) under the band's
  tree (the stator's block on the face) stopped right after the mesh;
- the simplified correction beside the rotor's block on the face and a
  block of the stator on the face that the rotor's passes at each
  correction (both blocks): the third period within 1 % of the settled
  period at theta 1 and 2/3, also placed back (N_BACK 2); at theta 1/2 it
  stops right after the mesh is read;
- phases that the shift does not map onto each other (the bars of phase C
  one cell off) stop before the first step.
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

bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
theta_case = qvlib.sibling_case("sliding_supply_theta", "sliding_supply_theta_case")
CELLS = 12
bars.T_CELLS = CELLS
bars.STEP = bars.SECTOR / CELLS
bars.TS = [bars.STEP * j for j in range(CELLS + 1)]

DT = 1.0e-3
V0 = 0.05
BAR_SIGMA = 1.0e7         # L / R about four periods
ROTOR_CURRENT = 2000.0
LONG_PERIODS = 40
TOL = 0.02
K_PHASE_TOL = 0.001
IRON, AIR, FACE_MAT = bars.IRON, bars.AIR, bars.FACE_MAT
ROTOR_GO, ROTOR_BACK = 7, 8
PHASE_GO = (10, 12, 14)
PHASE_BACK = (11, 13, 15)
# Per model: whether antiperiodic, steps per period, the go bar's cell of
# each phase (and whether it carries the phase's current reversed), the
# return bars' offset (None: the return is the antiperiodic image), and
# the phases of the supply voltages (degrees). In "antiperiodic60" the
# winding is that of "antiperiodic" with C's coil forward and its supply
# turned by 180 degrees: the same field, the three series currents 60
# degrees apart, as the k-phase correction of currents takes them.
MODELS = {
    "periodic": dict(anti=False, steps=CELLS, go=(0, 4, 8), reversed=(False, False, False), back=6),
    "antiperiodic": dict(anti=True, steps=2 * CELLS, go=(0, 8, 4), reversed=(False, False, True), back=None),
    "antiperiodic60": dict(anti=True, steps=2 * CELLS, go=(0, 8, 4), reversed=(False, False, False), back=None,
                           supply=(-90.0, -210.0, -150.0)),
}


def cell_of(t):
    return int((t % bars.SECTOR) // bars.STEP)


def material(model, shifted_phase2=False):
    m = MODELS[model]

    def pick(r, t, z):
        c = cell_of(t)
        if r > 0.5:
            if 0.6 < r < 0.7:
                for a in range(3):
                    go = (m["go"][a] + (1 if shifted_phase2 and a == 2 else 0)) % CELLS
                    if c == go:
                        return PHASE_GO[a]
                    if m["back"] is not None and c == (go + m["back"]) % CELLS:
                        return PHASE_BACK[a]
            return IRON if r > 0.7 else AIR
        if 0.3 < r < 0.4 and c == 2:
            return ROTOR_GO
        if 0.3 < r < 0.4 and c == 8 and not m["anti"]:
            return ROTOR_BACK
        return IRON if r < 0.3 or (0.3 < r < 0.4 and c in (4, 5, 10, 11)) else AIR
    return pick


# The winding as three COIL series instead (winding "coils"): each phase a
# small loop (axis along z) in a pocket of air one cell on from its go bar's
# cell (clear of the periodic boundary), the middle layer, that forms the
# coil's own reduced-potential region (region a + 1); C's loop in the
# antiperiodic model carries its current reversed.
POCKETS = (20, 21, 22)
COIL_R = 1.0e-6           # each series' resistance: L / R about four periods


def coil_material(model, shifted_phase2=False):
    m, bar = MODELS[model], material(model, shifted_phase2)

    def pick(r, t, z):
        if 0.6 < r < 0.7 and 0.1 < z < 0.2:
            for a in range(3):
                if cell_of(t) == (m["go"][a] + 1 + (1 if shifted_phase2 and a == 2 else 0)) % CELLS:
                    return POCKETS[a]
        v = bar(r, t, z)
        return AIR if v in PHASE_GO + PHASE_BACK else v
    return pick


def coils(model):
    m = MODELS[model]
    out = ""
    for a in range(3):
        centre, current = (m["go"][a] + 1.5) * bars.STEP, -1.0 if m["reversed"][a] else 1.0
        out += bars.coil(a + 1, [bars.arc(0.65, centre, 0.0, False, current), bars.arc(0.65, centre, 0.0, True, current)],
                         a + 1, 0)
    return out


def elmcur(series, bars_, in_rotor, current, sigma=0.0):
    """bars_: (material, reversed) of the series' bars, each carrying the
    through-current from its lower face (1) to its upper (2), or back."""
    return ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d %d 0 %d\n"
            "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n" % (series, len(bars_), in_rotor) +
            "".join("%d %d %d %r %r 0\n" % (mat, 2 if rev else 1, 1 if rev else 2, current, sigma)
                    for mat, rev in bars_))


def phase_bars(model, a):
    m = MODELS[model]
    own = [(PHASE_GO[a], m["reversed"][a])]
    return own + ([(PHASE_BACK[a], not m["reversed"][a])] if m["back"] is not None else [])


CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "3 3 0 2 2 1 0\n* SERIES_IDS *\n1 2 3\n"
           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 2 0.0\n3 1 3 0.0\nEND\n")
PLAIN_TIME = ("* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
              "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
CYCLIC_OFF = ("* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
              "0 0 0 0 0 0 0 0\n")


def phase_cards(model, option=3, frequency=None, source_correction=0, order=(0, 1, 2)):
    """order: the supplies' phases (0 A, 1 B, 2 C) listed as the
    correction's phases 0, 1, 2."""
    f = 1.0 / (MODELS[model]["steps"] * DT) if frequency is None else frequency
    lists = [[mat for mat, _ in phase_bars(model, a)] for a in order]
    return ("\n* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n"
            "%d %d %r 0\n" % (len(lists[0]), source_correction, f) +
            "".join("* MAT_ID_NOS *\n%s\n" % " ".join(str(v) for v in l) for l in lists)).rstrip("\n")


def turning_sector(text, m):
    """The sector's sliding face (anti-periodic where the model is) and the
    rotor turned by the angle of TIME_ID 4."""
    text = qvlib.swap(text, CYCLIC_OFF,
                      "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n2 %d %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n"
                      % (1 if m["anti"] else 0, CELLS, FACE_MAT, bars.SECTOR))
    text = qvlib.swap(text, "* NO_CURVES *",
                      "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                      "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 0 4 0\n"
                      "* ROTOR_MOTION_ID *\n1\n* NO_CURVES *")
    return text


def run_input(model, periods, n_correct=0, option=0, phases="", theta=None, n_back=0, winding="bars",
              network=False, volts=V0, rotor_current=ROTOR_CURRENT):
    m = MODELS[model]
    steps = periods * m["steps"]
    materials = [(IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0), (ROTOR_GO, 0, 0, 1.0)] + \
        ([] if m["anti"] else [(ROTOR_BACK, 0, 0, 1.0)])
    rotor = [(ROTOR_GO, False)] + ([] if m["anti"] else [(ROTOR_BACK, True)])
    if winding == "bars":
        materials += [(mat, 0, 0, 1.0) for a in range(3) for mat, _ in phase_bars(model, a)]
        supplies = CIRCUIT
        if network:  # per phase its supply and its bars in a loop
            supplies = "NETWORK 0 0\n" + "".join("VPS %d %d %d %d\nFEM %d %d %d %d\n" % (
                2 * a + 1, 2 * a + 1, 2 * a + 2, a + 1, 2 * a + 2, 2 * a + 2, 2 * a + 1, a + 1) for a in range(3)) + "END\n"
        source = "".join(elmcur(a + 1, phase_bars(model, a), 0, 1.0, BAR_SIGMA) for a in range(3)) + \
            elmcur(4, rotor, 1, rotor_current) + supplies
    else:
        materials += [(POCKETS[a], a + 1, 0, 1.0) for a in range(3)]
        supplies = CIRCUIT.replace("1 2 3\n", "1 2 3\n* R *\n%r %r %r\n" % ((COIL_R,) * 3)).replace(
            "3 3 0 2 2 1 0", "3 3 0 2 1 1 0")
        if network:  # per phase its supply, resistance and coil in a loop
            supplies = "NETWORK 0 0\n" + "".join("VPS %d %d %d %d\nR %d %d %d %r\nFEM %d %d %d %d\n" % (
                3 * a + 1, 3 * a + 1, 3 * a + 2, a + 1, 3 * a + 2, 3 * a + 2, 3 * a + 3, COIL_R, 3 * a + 3, 3 * a + 3,
                3 * a + 1, a + 1) for a in range(3)) + "END\n"
        source = coils(model) + elmcur(4, rotor, 1, rotor_current) + supplies
    text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-10, energy=0)
    if winding != "bars":
        # The coils' air-core inductances; their loads free of surface
        # divergence outside the gauged band.
        text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 0 1 0 1 0")
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %s 0 0 0" % ("1.0" if theta is None else theta))
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 %d 0 0 0 0" % (0 if winding == "bars" else 1))
    functions = "".join("* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                        % (a + 1, volts, m["steps"] * DT, m.get("supply", (-90.0, -210.0, -330.0))[a])
                        for a in range(3))
    motion = ("* TIME_ID * OPTION *\n4 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
              "0.0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (bars.STEP / DT))
    text = qvlib.swap(text, PLAIN_TIME, "* NO_DATA *\n4 0\n" + functions + motion)
    text = turning_sector(text, m)
    text = qvlib.transient_steps(text, steps, DT, n_correct, n_back, option, phases)
    return qvlib.card(text, "Q_AVERAGE * HEAT", "0 1 0 0")


def mesh_dir(model, rundir, shifted_phase2=False, winding="bars"):
    bars.mesh_dir(rundir, (material if winding == "bars" else coil_material)(model, shifted_phase2), True)


def run(exe, model, rundir, text, winding="bars"):
    mesh_dir(model, rundir, winding=winding)
    return qvlib.run(exe, rundir, text)


currents = qvlib.three_supply_currents


def losses(doc):
    heat = doc.get("HEAT", {}).get("SOURCE", {})
    series = [heat.get(str(a + 1), []) for a in range(3)]
    if any(len(s) != len(series[0]) or not s for s in series):
        qvlib.fail("HEAT SOURCE 1 .. 3 per step expected: %s" % list(heat))
    return [sum(v) for v in zip(*series)]


def period(values, k, steps):
    v = values[k * steps:(k + 1) * steps]
    if len(v) != steps:
        qvlib.fail("period %d: %d values" % (k, len(v)))
    return v


THETA_2_3 = "0.6666666666666666"
# The k-phase form (TP_EEC_OPTION -3) in the antiperiodic model: its phases
# a third of the sector (60 electrical degrees) apart, A in cell 0, C (its
# bar carrying C's current reversed) in cell 4, B in cell 8; the field moves
# one phase on in four steps (N_CORRECT -4), and the third phase one more
# on is the first reversed, across the antiperiodic boundary.
K_PHASE_ORDER = (0, 2, 1)
# winding, model, N_CORRECT, TP_EEC_OPTION, theta (None: 1), whether a
# post-processing-only rerun is compared; optionally SOURCE_CORRECTION (1
# unless given) and N_BACK (0 unless given). The coils' phases are their
# series, whose currents the correction corrects.
RUNS = (("bars", "periodic", 0, 0, None, False),
        ("bars", "periodic", 1, 3, None, False),
        ("bars", "periodic", 2, 3, None, True),
        ("bars", "periodic", 2, 3, THETA_2_3, False),
        ("bars", "antiperiodic", 0, 0, None, False),
        ("bars", "antiperiodic", 2, 3, None, True),
        ("bars", "antiperiodic", 4, 3, None, False),
        ("bars", "antiperiodic", -4, -3, None, True),
        ("bars", "antiperiodic", -4, -3, THETA_2_3, False),
        ("coils", "periodic", 0, 0, None, False),
        ("coils", "periodic", 2, 3, None, True),
        ("coils", "antiperiodic", 0, 0, None, False),
        ("coils", "antiperiodic", 2, 3, None, False),
        ("coils", "antiperiodic", 4, 3, None, False),
        ("coils", "antiperiodic60", -4, -3, None, False),
        ("coils", "periodic", 2, 3, None, False, 2),
        ("coils", "antiperiodic", 4, 3, None, False, 2),
        ("coils", "antiperiodic60", -4, -3, None, False, 2),
        # Placed back in time (N_BACK): the correction formed at the period's
        # end, its change placed onto the solution kept N_BACK steps earlier.
        ("bars", "periodic", 2, 3, None, True, 1, 1),
        ("bars", "antiperiodic", -4, -3, None, False, 1, 2))


def series_cards(model, option=3, source_correction=1):
    """The phase cards of the coils: the series of A, B, C (the k-phase
    form: A, C, B, 60 degrees apart)."""
    order = (1, 3, 2) if option < 0 else (1, 2, 3)
    return ("\n* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n"
            "1 %d %r 0\n" % (source_correction, 1.0 / (MODELS[model]["steps"] * DT)) +
            "\n".join("* MAT_ID_NOS *\n%d" % k for k in order))
REFUSED = (
    ("k-phase periodic", -4, -3, dict(option=-3),
     "**** TP_EEC_OPTION: the time-periodic correction by k phases (TP_EEC_OPTION negative) of the potentials of "
     "phases (SOURCE_CORRECTION 0) under a periodic condition that is not antiperiodic"),
    ("k-phase positive", 4, -3, dict(option=-3),
     "**** TP_EEC_OPTION: the time-periodic correction by k phases (TP_EEC_OPTION negative) of the potentials of "
     "phases (SOURCE_CORRECTION 0) with N_CORRECT positive"),
    ("no frequency", 2, 3, dict(frequency=0.0),
     "**** TP_EEC_OPTION: the time-periodic correction by three phases (TP_EEC_OPTION 3) with FUNDAMENTAL_FREQUENCY "
     "not above 0"))
NOT_MATCHED = "**** potentials in elements are not polynominal. [0]:"


def winding_losses(doc, rundir, winding):
    """Per step the winding's loss: the bars' Joule heat, or the coils'
    series resistance times their currents squared."""
    if winding == "bars":
        return losses(doc)
    return [COIL_R * sum(i * i for i in row) for row in currents(rundir)]


def periodic_state(exe, work, model, theta, winding="bars"):
    steps = MODELS[model]["steps"]
    rundir = os.path.join(work, model + ("_long" if theta is None else "_long_theta") +
                          ("" if winding == "bars" else "_" + winding))
    doc = run(exe, model, rundir, run_input(model, LONG_PERIODS, theta=theta, winding=winding), winding)
    ref = period(currents(rundir), LONG_PERIODS - 1, steps)
    loss = sum(period(winding_losses(doc, rundir, winding), LONG_PERIODS - 1, steps)) / steps
    amps = [(max(r[a] for r in ref) - min(r[a] for r in ref)) / 2 for a in range(3)]
    print("%s %s, periodic state (period %d of the plain run, theta %s): amplitudes %s A, loss %.5e W"
          % (model, winding, LONG_PERIODS, theta or "1", " ".join("%.5e" % a for a in amps), loss))
    return ref, loss, amps


# The phase bars as conductors of their own (winding "eddy"): no supply,
# each bar only in the middle layer so that its eddy currents close inside
# it, where the scalar potential of POTENTIAL 2 carries them; the turning
# rotor winding induces them. Bar conductivity for a decay of a few periods.
EDDY_SIGMA = 1.0e8
EDDY_PERIODS = 60
# model, N_CORRECT, TP_EEC_OPTION, theta, tolerance of the bars' field.
# At theta 1/2 the rotor winding, on from the first step, leaves the rows
# without rate ringing from step to step (the field twice the static one and
# nearly zero in turn, in the plain run too); every second step's solve then
# meets ICCG_CONV only just, and a correction that left those rows out of
# balance, or carried the solve before it on, pushed them above it: the run
# must converge at every step and end with status 0.
EDDY_RUNS = (("antiperiodic", -4, -3, THETA_2_3, K_PHASE_TOL),
             ("antiperiodic", -4, -3, "0.5", K_PHASE_TOL),
             ("antiperiodic", 4, 3, "0.5", TOL),
             ("antiperiodic", 2, 3, THETA_2_3, TOL),
             ("antiperiodic", 2, 3, None, TOL),
             ("antiperiodic", 4, 3, None, TOL),
             ("periodic", 2, 3, None, TOL))


def eddy_input(model, periods, n_correct=0, option=0, theta=None, potential=2, n_back=0):
    m = MODELS[model]
    cards = "" if not n_correct else phase_cards(model, option, order=K_PHASE_ORDER if option < 0 else (0, 1, 2))
    text = run_input(model, periods, n_correct, option, cards, theta=theta, n_back=n_back)
    rotor = [(ROTOR_GO, False)] + ([] if m["anti"] else [(ROTOR_BACK, True)])
    text = qvlib.swap(text, "".join(elmcur(a + 1, phase_bars(model, a), 0, 1.0, BAR_SIGMA) for a in range(3)) +
                      elmcur(4, rotor, 1, ROTOR_CURRENT) + CIRCUIT, elmcur(4, rotor, 1, ROTOR_CURRENT))
    for a in range(3):
        for mat, _ in phase_bars(model, a):
            text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % mat, "%d 0 0 %r 1 0 0 0 0 0\n" % (mat, EDDY_SIGMA))
    return qvlib.with_card(text, "* POTENTIAL", "%d 0 0 0" % potential)


def eddy_material(model):
    bar = material(model)

    def pick(r, t, z):
        v = bar(r, t, z)
        return AIR if v in PHASE_GO + PHASE_BACK and not 0.1 < z < 0.2 else v
    return pick


def bar_field(rundir):
    """Per step {element: (Bx, By, Bz)} of the phase bars' elements."""
    out, rows = [], None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            rows = {}
            out.append(rows)
            continue
        v = line.replace(",", " ").split()
        if rows is not None and len(v) >= 8 and v[0].isdigit() and int(v[1]) in PHASE_GO + PHASE_BACK:
            rows[int(v[0])] = tuple(float(a) for a in v[5:8])
    return out


def eddy_run(exe, model, rundir, text, periods):
    bars.mesh_dir(rundir, eddy_material(model), True)
    doc = qvlib.run(exe, rundir, text)
    loss, field = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", []), bar_field(rundir)
    steps = periods * MODELS[model]["steps"]
    if len(loss) != steps or len(field) != steps or not field[0]:
        qvlib.fail("%s: %d losses and %d field records for %d steps" % (rundir, len(loss), len(field), steps))
    return loss, field


def worst(a, b):
    return max(max(abs(u - v) for u, v in zip(x[e], y[e])) for x, y in zip(a, b) for e in x)


def eddy_bars(exe, work):
    """The phase corrections of the potentials of conductors with the scalar
    potential in them (POTENTIAL 2): every step of the second and third
    periods within the tolerance of the last period of a long plain run
    (the bars' field, of its peak; the loss, of its mean), where the plain
    run's second period is far off; the plain and the corrected runs with
    and without the scalar potential (POTENTIAL 0) give one field and
    loss."""
    failures = []
    states = {}
    for model, n_correct, option, theta, tol in EDDY_RUNS:
        steps = MODELS[model]["steps"]
        if (model, theta) not in states:
            long_runs = [eddy_run(exe, model, os.path.join(work, "eddy_%s_long_%s_%d" % (model, theta or "1", p)),
                                  eddy_input(model, EDDY_PERIODS, theta=theta, potential=p), EDDY_PERIODS)
                         for p in (2, 0)]
            (loss, field), (loss0, field0) = long_runs
            ref, ref_loss = field[-steps:], loss[-steps:]
            peak = max(abs(v) for r in ref for b in r.values() for v in b)
            mean = sum(ref_loss) / steps
            gauge = max(worst(field, field0) / peak, max(abs(a - b) for a, b in zip(loss, loss0)) / mean)
            plain = worst(field[steps:2 * steps], ref) / peak
            print("eddy bars %s, theta %s: plain run's second period %.1f %% off its period %d; POTENTIAL 2 and 0 "
                  "%.1e apart" % (model, dict(THETAS)[theta], 100 * plain, EDDY_PERIODS, gauge))
            if gauge > 1e-6:
                failures.append("eddy bars %s: POTENTIAL 2 %.2e off POTENTIAL 0" % (model, gauge))
            if plain < 10 * TOL:
                failures.append("eddy bars %s: the plain run's second period is periodic already" % model)
            states[(model, theta)] = ref, ref_loss, peak, mean
        ref, ref_loss, peak, mean = states[(model, theta)]
        name = "eddy bars %s, N_CORRECT %d option %d, theta %s" % (model, n_correct, option, dict(THETAS)[theta])
        loss, field = eddy_run(exe, model, os.path.join(work, re.sub(r"[ ,/]+", "_", name)),
                               eddy_input(model, 3, n_correct, option, theta), 3)
        loss0, field0 = eddy_run(exe, model, os.path.join(work, re.sub(r"[ ,/]+", "_", name) + "_potential_0"),
                                 eddy_input(model, 3, n_correct, option, theta, potential=0), 3)
        field_err = worst(field[steps:], ref + ref) / peak
        loss_err = max(abs(a - b) for a, b in zip(loss[steps:], ref_loss + ref_loss)) / mean
        gauge = max(worst(field, field0) / peak, max(abs(a - b) for a, b in zip(loss, loss0)) / mean)
        print("%-52s periods 2 and 3: field up to %.3f %%, loss up to %.3f %% off; POTENTIAL 2 and 0 %.1e apart"
              % (name, 100 * field_err, 100 * loss_err, gauge))
        if field_err > tol or loss_err > tol:
            failures.append("%s: field %.3f %%, loss %.3f %% off" % (name, 100 * field_err, 100 * loss_err))
        if gauge > 1e-6:
            failures.append("%s: POTENTIAL 2 %.2e off POTENTIAL 0" % (name, gauge))
    return failures



# The eddy bars (POTENTIAL 2) beside saturating iron, solved by Newton below
# theta 1 (saturated eddy): the rotor winding on a CIRCUIT current supply
# of SAT_EDDY_CURRENT, reached smoothly ((1 - cos) / 2) over the first
# SAT_EDDY_RAMP steps, drives the iron (initial mu 1000, Js 0.03 T, the law
# at every Gauss point, line search) well past its knee. A current switched
# on at t = 0 would leave the bars' fast modes ringing from step to step at
# theta 1/2, undamped (14 % of the loss in the settled period); a ramp longer
# than the correction period makes the three-phase form give up (its
# correction grows with the current from one period to the next).
SAT_EDDY_CURRENT = 4000.0
SAT_EDDY_RAMP = 4
SAT_EDDY_PERIODS = 16
SAT_EDDY_JS = 0.03
# N_CORRECT, TP_EEC_OPTION, largest step difference of the bars' field (of
# its peak) and loss (of its mean) from the settled period allowed in the
# second and in the third period
SAT_EDDY_RUNS = ((-4, -3, K_PHASE_TOL, K_PHASE_TOL), (4, 3, TOL, 0.01))
ROTOR_SUPPLY = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                "REGION_PARALLEL *\n1 1 0 2 2 1 0\n* SERIES_IDS *\n4\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n"
                "1 0 5 0.0\nEND\n")


def saturated_eddy_input(periods, n_correct=0, option=0, theta=None, potential=2, law=True):
    model = "antiperiodic"
    cards = "" if not n_correct else phase_cards(model, option, order=K_PHASE_ORDER if option < 0 else (0, 1, 2))
    text = run_input(model, periods, n_correct, option, cards, theta=theta)
    rotor = [(ROTOR_GO, False)]
    text = qvlib.swap(text, "".join(elmcur(a + 1, phase_bars(model, a), 0, 1.0, BAR_SIGMA) for a in range(3)) +
                      elmcur(4, rotor, 1, ROTOR_CURRENT) + CIRCUIT, elmcur(4, rotor, 1, 1.0) + ROTOR_SUPPLY)
    for a in range(3):
        for mat, _ in phase_bars(model, a):
            text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % mat, "%d 0 0 %r 1 0 0 0 0 0\n" % (mat, EDDY_SIGMA))
    ramp_end, points = SAT_EDDY_RAMP * DT, 24
    ramp = [(ramp_end * k / points, SAT_EDDY_CURRENT * 0.5 * (1.0 - math.cos(math.pi * k / points)))
            for k in range(points + 1)] + [(1000.0, SAT_EDDY_CURRENT)]
    text = qvlib.swap(text, "* NO_DATA *\n4 0\n", "* NO_DATA *\n5 0\n* TIME_ID * OPTION *\n5 1\n"
                      "* NO_TIME_POINTS * CYCLE *\n%d 0\n%s" % (len(ramp), "".join("%r %r\n" % q for q in ramp)))
    text = qvlib.with_card(text, "* POTENTIAL", "%d 0 0 0" % potential)
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 1 0")
    text = qvlib.swap(text, "* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n")
    text = theta_case.saturating(text, mu_i=1000.0, js=SAT_EDDY_JS, points=100, conv="1.0e-6 1.0 30 0 0 0 0 0")
    return text if law else qvlib.swap(text, "\n%d 0 1 0 1000.0 " % IRON, "\n%d 0 0 0 1000.0 " % IRON)


def iron_peak(rundir, steps):
    """The largest |B| in the iron's elements over the last `steps` records."""
    peaks, peak = [], None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            peak = [0.0]
            peaks.append(peak)
            continue
        v = line.replace(",", " ").split()
        if peak is not None and len(v) >= 8 and v[0].isdigit() and int(v[1]) == IRON:
            peak[0] = max(peak[0], math.sqrt(sum(float(a) ** 2 for a in v[5:8])))
    return max(p[0] for p in peaks[-steps:])


def saturated_eddy(exe, work):
    """The phase corrections of the eddy bars' potentials with the scalar
    potential in them (POTENTIAL 2) beside saturating iron, Newton steps at
    theta 2/3 and 1/2: every step converged (status 0, every solve to its
    tolerance); the iron's field well past Js, the settled loss far from
    that of the linear law (initial mu); the plain run's second period far
    off its settled period; after the k-phase and three-phase corrections
    every step of the second and third periods within the row's share of
    the settled period (the last of a long plain run), and the same runs
    without the scalar potential (POTENTIAL 0) give one field and loss."""
    failures = []
    model, steps = "antiperiodic", MODELS["antiperiodic"]["steps"]
    for theta, label in THETAS[1:]:
        rundir = os.path.join(work, "saturated_eddy_long_%s" % label.replace("/", "_"))
        loss, field = eddy_run(exe, model, rundir, saturated_eddy_input(SAT_EDDY_PERIODS, theta=theta),
                               SAT_EDDY_PERIODS)
        ref, ref_loss = field[-steps:], loss[-steps:]
        peak = max(abs(v) for r in ref for b in r.values() for v in b)
        mean = sum(ref_loss) / steps
        iron = iron_peak(rundir, steps)
        settled = worst(field[-2 * steps:-steps], ref) / peak
        plain = worst(field[steps:2 * steps], ref) / peak
        rundir = os.path.join(work, "saturated_eddy_linear_law_%s" % label.replace("/", "_"))
        linear_loss, _ = eddy_run(exe, model, rundir, saturated_eddy_input(SAT_EDDY_PERIODS, theta=theta, law=False),
                                  SAT_EDDY_PERIODS)
        linear = sum(linear_loss[-steps:]) / steps
        print("saturated eddy bars, theta %s: iron's peak field %.4f T (Js %.2f T), loss %.5e W (linear law %.5e W), "
              "plain run's second period %.1f %% off its period %d (that one %.1e off the one before)"
              % (label, iron, SAT_EDDY_JS, mean, linear, 100 * plain, SAT_EDDY_PERIODS, settled))
        if iron < 1.2 * SAT_EDDY_JS or abs(linear - mean) < 0.2 * linear:
            failures.append("saturated eddy bars, theta %s: the iron does not saturate (%.4f T, loss %.4e W, linear "
                            "law %.4e W)" % (label, iron, mean, linear))
        if plain < 10 * TOL or settled > 1e-4:
            failures.append("saturated eddy bars, theta %s: second period %.3f off, last period %.2e off"
                            % (label, plain, settled))
        for n_correct, option, second_tol, third_tol in SAT_EDDY_RUNS:
            name = "saturated eddy bars, N_CORRECT %d option %d, theta %s" % (n_correct, option, label)
            runs = {}
            for potential in (2, 0):
                rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name) + "_%d" % potential)
                runs[potential] = eddy_run(exe, model, rundir, saturated_eddy_input(3, n_correct, option, theta,
                                                                                   potential), 3)
            (loss, field), (loss0, field0) = runs[2], runs[0]
            errors = [max(worst(field[k * steps:(k + 1) * steps], ref) / peak,
                          max(abs(a - b) for a, b in zip(loss[k * steps:(k + 1) * steps], ref_loss)) / mean)
                      for k in (1, 2)]
            gauge = max(worst(field, field0) / peak, max(abs(a - b) for a, b in zip(loss, loss0)) / mean)
            print("%-56s: periods 2 and 3 up to %.3f %% and %.3f %% off; POTENTIAL 2 and 0 %.1e apart"
                  % (name, 100 * errors[0], 100 * errors[1], gauge))
            if errors[0] > second_tol or errors[1] > third_tol:
                failures.append("%s: %.3f %% and %.3f %% off" % (name, 100 * errors[0], 100 * errors[1]))
            if gauge > 1e-6:
                failures.append("%s: POTENTIAL 2 %.2e off POTENTIAL 0" % (name, gauge))
    return failures

# The bar winding on saturating iron, solved by Newton: no rotor field, the
# supplies raised until the phase currents drive the iron (initial mu 1000,
# Js 0.03 T) far into saturation (per model the supply amplitude); the law
# at every Gauss point, line search.
SATURATED_VOLTS = {"antiperiodic": 0.5, "periodic": 3.0}
# model, N_CORRECT, TP_EEC_OPTION, largest step difference from the settled
# period allowed in the second and in the third period
SATURATED_RUNS = (("antiperiodic", -4, -3, K_PHASE_TOL, K_PHASE_TOL),
                  ("antiperiodic", 4, 3, 0.03, 0.01),
                  ("periodic", 2, 3, TOL, 0.01))
THETAS = ((None, "1"), (THETA_2_3, "2/3"), ("0.5", "1/2"))


def saturated_input(model, periods, n_correct=0, option=0, theta=None, network=False, law=True):
    cards = "" if not n_correct else phase_cards(model, option, order=K_PHASE_ORDER if option < 0 else (0, 1, 2))
    text = run_input(model, periods, n_correct, option, cards, theta=theta, network=network,
                     volts=SATURATED_VOLTS[model], rotor_current=0.0)
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 1 0")
    text = qvlib.swap(text, "* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n")
    text = theta_case.saturating(text, mu_i=1000.0, js=0.03, points=100, conv="1.0e-6 1.0 30 0 0 0 0 0")
    return text if law else qvlib.swap(text, "\n%d 0 1 0 1000.0 " % IRON, "\n%d 0 0 0 1000.0 " % IRON)


def saturated_currents(rundir, doc, network):
    if not network:
        return currents(rundir)
    flows = [doc.get("NETWORK", {}).get("CURRENT", {}).get(str(2 * a + 2), []) for a in range(3)]
    return [list(row) for row in zip(*flows)]


def saturated_phases(exe, work):
    """The phase corrections of the bar winding on saturating iron in
    Newton steps at theta 1, 2/3 and 1/2: every step converged (status 0),
    each step's currents within the row's share of the amplitude of the
    settled period (the last of a long plain run) in the second and third
    periods. Nothing conducts in the field, and the corrections do not
    depend on theta: the theta 2/3 and 1/2 runs give the theta 1 run's
    currents, and the NETWORK form of the supplies the CIRCUIT's. Before,
    the first step after a correction at theta below 1 took the old level of
    the field rows from the corrected state, whose field is not the field of
    its currents on the nonlinear law, and carried that break on: the k-phase
    form came out 4.5 % and 8.0 % off in the second and third periods at
    theta 2/3 and 111 % at theta 1/2, the three-phase form 126 % at 1/2."""
    failures = []
    for model in ("antiperiodic", "periodic"):
        steps = MODELS[model]["steps"]
        rundir = os.path.join(work, "saturated_%s_long" % model)
        mesh_dir(model, rundir)
        qvlib.run(exe, rundir, saturated_input(model, LONG_PERIODS))
        plain = currents(rundir)
        ref = plain[-steps:]
        amps = [(max(r[a] for r in ref) - min(r[a] for r in ref)) / 2 for a in range(3)]

        def offsets(cur):
            return [max(abs(cur[k * steps + j][a] - ref[j][a]) / amps[a] for j in range(steps) for a in range(3))
                    for k in range(len(cur) // steps)]

        rundir = os.path.join(work, "saturated_%s_linear_law" % model)
        mesh_dir(model, rundir)
        qvlib.run(exe, rundir, saturated_input(model, 2, law=False))
        second = currents(rundir)[-steps:]
        linear = max((max(r[a] for r in second) - min(r[a] for r in second)) / 2 for a in range(3))
        plain_off = offsets(plain)
        print("saturated %s, plain run: amplitudes %s A (%.2f times the linear law's), per period %s ..."
              % (model, " ".join("%.5e" % a for a in amps), max(amps) / linear,
                 " ".join("%.3f %%" % (100 * e) for e in plain_off[:3])))
        if max(amps) < 1.8 * linear or plain_off[1] < 0.5:
            failures.append("saturated %s: amplitude %.4e A (linear law %.4e A), second period %.3f off"
                            % (model, max(amps), linear, plain_off[1]))
        for row_model, n_correct, option, second_tol, third_tol in SATURATED_RUNS:
            if row_model != model:
                continue
            theta1 = None
            for theta, label in THETAS + ((THETAS[2][0], "1/2 network"),):
                network = label.endswith("network")
                name = "saturated %s, N_CORRECT %d option %d, theta %s" % (model, n_correct, option, label)
                rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name))
                mesh_dir(model, rundir)
                doc = qvlib.run(exe, rundir, saturated_input(model, 3, n_correct, option, theta, network))
                cur = saturated_currents(rundir, doc, network)
                errors = offsets(cur)
                same = "" if theta1 is None else ", currents of the theta 1 run to %.1e of the amplitude" % (
                    max(abs(c[a] - d[a]) / amps[a] for c, d in zip(cur, theta1) for a in range(3)))
                print("%-59s: per period %s%s" % (name, " ".join("%.3f %%" % (100 * e) for e in errors), same))
                if len(errors) != 3 or errors[1] > second_tol or errors[2] > third_tol:
                    failures.append("%s: per period %s" % (name, errors))
                if theta1 is None:
                    theta1 = cur
                elif max(abs(c[a] - d[a]) / amps[a] for c, d in zip(cur, theta1) for a in range(3)) > 1e-6:
                    failures.append("%s: off the theta 1 run%s" % (name, same))
    return failures



# The bar winding on saturating iron (saturated_phases, antiperiodic) with
# the middle layer of the stator's iron conducting (the yoke along the
# slots, no phase of the correction), the scalar potential in it
# (POTENTIAL 2): the phases' elements share the yoke's edges and nodes at
# the bottom of the slots. Its eddy currents decay over some periods.
YOKE = 30
YOKE_SIGMA = 1.0e6
YOKE_PERIODS = 20
# N_CORRECT, TP_EEC_OPTION, largest step difference of the currents from the
# settled period (of the amplitude) in the second and third periods, of the
# yoke's loss (of its mean) in the third
YOKE_RUNS = ((-4, -3, TOL, K_PHASE_TOL, TOL), (4, 3, 0.03, 0.01, TOL))


def yoke_material(model):
    bar = material(model)

    def pick(r, t, z):
        v = bar(r, t, z)
        return YOKE if v == IRON and r > 0.7 and 0.1 < z < 0.2 else v
    return pick


def with_conducting_iron(text, mat, sigma, potential):
    """text with the saturating iron material `mat` of conductivity sigma
    added, and the conductors' POTENTIAL option."""
    count = re.search(r"\* NO_MAT_IDS \* EXTEND_TOTAL \* NO_SMAT_IDS\n(\d+) 0 0\n", text)
    if count is None:
        qvlib.fail("no material count card where material %d goes" % mat)
    text = text[:count.start(1)] + str(int(count.group(1)) + 1) + text[count.end(1):]
    header = "* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS\n"
    text = qvlib.swap(text, header, header + "%d 0 1 %r 1000.0 0 0 0 0 0\n" % (mat, sigma))
    return qvlib.with_card(text, "* POTENTIAL", "%d 0 0 0" % potential)


def yoke_input(periods, n_correct=0, option=0, theta=None, potential=2):
    return with_conducting_iron(saturated_input("antiperiodic", periods, n_correct, option, theta), YOKE, YOKE_SIGMA,
                                potential)


def yoke_run(exe, rundir, text):
    bars.mesh_dir(rundir, yoke_material("antiperiodic"), True)
    doc = qvlib.run(exe, rundir, text)
    return currents(rundir), doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])


def conducting_yoke(exe, work):
    """The phase corrections beside a conductor that is no phase but shares
    the phases' edges (the yoke), with the scalar potential in it, Newton
    steps at theta 2/3: the currents of the second and third periods and
    the yoke's loss in the third within the row's share of the settled
    period (the last of a long plain run), the runs without the scalar
    potential (POTENTIAL 0) giving the same currents and loss. Before, the
    correction moved the shared edges' A alone, a part of the yoke's field
    A + grad psi there, and left the yoke's nodal potentials: the yoke's loss
    came out 19 % and 23 % off in the second and third periods after the
    k-phase correction (0.4 % without the potential), the currents 0.64 %
    (0.014 %) in the third; at theta 1 alike."""
    failures = []
    steps, theta = MODELS["antiperiodic"]["steps"], THETA_2_3
    cur, loss = yoke_run(exe, os.path.join(work, "yoke_long"), yoke_input(YOKE_PERIODS, theta=theta))
    ref, ref_loss = cur[-steps:], loss[-steps:]
    amps = [(max(r[a] for r in ref) - min(r[a] for r in ref)) / 2 for a in range(3)]
    mean = sum(ref_loss) / steps

    def off(c, k):
        return max(abs(c[k * steps + j][a] - ref[j][a]) / amps[a] for j in range(steps) for a in range(3))

    def loss_off(l, k):
        return max(abs(l[k * steps + j] - ref_loss[j]) for j in range(steps)) / mean
    print("conducting yoke, theta 2/3, plain run: currents per period %s, the yoke's loss %s off period %d"
          % (" ".join("%.3f %%" % (100 * off(cur, k)) for k in range(3)),
             " ".join("%.3f %%" % (100 * loss_off(loss, k)) for k in range(3)), YOKE_PERIODS))
    if len(cur) != YOKE_PERIODS * steps or off(cur, YOKE_PERIODS - 2) > 1e-4 or loss_off(loss, 2) < 10 * TOL:
        failures.append("conducting yoke: the plain run is not settled, or its third period is already")
    for n_correct, option, second_tol, third_tol, loss_tol in YOKE_RUNS:
        name = "conducting yoke, N_CORRECT %d option %d, theta 2/3" % (n_correct, option)
        runs = {p: yoke_run(exe, os.path.join(work, re.sub(r"[ ,/]+", "_", name) + "_%d" % p),
                            yoke_input(3, n_correct, option, theta, p)) for p in (2, 0)}
        (c2, l2), (c0, l0) = runs[2], runs[0]
        gauge = max(max(abs(a - b) / amps[k] for x, y in zip(c2, c0) for k, (a, b) in enumerate(zip(x, y))),
                    max(abs(a - b) for a, b in zip(l2, l0)) / mean)
        print("%-52s: currents %.3f %% and %.3f %% off, the yoke's loss %.3f %% and %.3f %%; POTENTIAL 2 and 0 "
              "%.1e apart" % (name, 100 * off(c2, 1), 100 * off(c2, 2), 100 * loss_off(l2, 1), 100 * loss_off(l2, 2),
                              gauge))
        if off(c2, 1) > second_tol or off(c2, 2) > third_tol or loss_off(l2, 2) > loss_tol:
            failures.append("%s: currents %.3f %% and %.3f %%, loss %.3f %% off" % (
                name, 100 * off(c2, 1), 100 * off(c2, 2), 100 * loss_off(l2, 2)))
        if gauge > 1e-6:
            failures.append("%s: POTENTIAL 2 %.2e off POTENTIAL 0" % (name, gauge))
    return failures


# The bar winding on saturating iron (saturated_phases, antiperiodic) with
# the middle layer of the rotor's inner iron conducting: a ring of the
# rotor mesh that crosses the antiperiodic boundary, with the scalar
# potential in it (POTENTIAL 2), plain Newton steps at theta 1/2.
ROTOR_RING = 31
ROTOR_RING_SIGMA = 1.0e6
ROTOR_RING_PERIODS = 2


def rotor_ring_material(model):
    bar = material(model)

    def pick(r, t, z):
        v = bar(r, t, z)
        return ROTOR_RING if v == IRON and r < 0.3 and 0.1 < z < 0.2 else v
    return pick


def element_field(rundir, mat):
    """Per step {element: (Bx, By, Bz)} of material mat's elements."""
    out, rows = [], None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            rows = {}
            out.append(rows)
            continue
        v = line.replace(",", " ").split()
        if rows is not None and len(v) >= 8 and v[0].isdigit() and int(v[1]) == mat:
            rows[int(v[0])] = tuple(float(a) for a in v[5:8])
    return out


def rotor_ring(exe, work):
    """A conductor of the rotor mesh with the scalar potential in it, Newton
    steps at theta 1/2: every step converged, and the run without the scalar
    potential (POTENTIAL 0) gives its currents, its ring's field and loss to
    1e-6. Before, the nodal rows of the rotor's conductors took no part of
    the carried residual (their edges, numbered per mesh like the stator's,
    were taken for the stator's and passed over): the right-hand side had no
    solution, the linear solves did not converge, and the ring's loss came
    out thousands of times too large in the second period, Newton stalling
    from the third."""
    failures, runs = [], {}
    steps = ROTOR_RING_PERIODS * MODELS["antiperiodic"]["steps"]
    for potential in (2, 0):
        rundir = os.path.join(work, "rotor_ring_theta_1_2_potential_%d" % potential)
        bars.mesh_dir(rundir, rotor_ring_material("antiperiodic"), True)
        doc = qvlib.run(exe, rundir, with_conducting_iron(
            saturated_input("antiperiodic", ROTOR_RING_PERIODS, theta="0.5"), ROTOR_RING, ROTOR_RING_SIGMA, potential))
        converged = doc.get("NEWTON", {}).get("CONVERGE", [])
        loss, field = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", []), element_field(rundir, ROTOR_RING)
        if len(converged) != steps or not all(converged) or len(loss) != steps or len(field) != steps or not field[0]:
            failures.append("rotor ring, POTENTIAL %d: %d of %d steps converged, %d losses, %d field records"
                            % (potential, sum(1 for c in converged if c), steps, len(loss), len(field)))
        runs[potential] = (currents(rundir), loss, field)
    (c2, l2, f2), (c0, l0, f0) = runs[2], runs[0]
    if failures or len(c2) != len(c0) or not c0:
        return failures + ["rotor ring: the runs are not comparable"]
    amp = max(abs(v) for row in c0 for v in row)
    peak = max(max(abs(b) for b in v) for rows in f0 for v in rows.values())
    mean = sum(l0) / len(l0)
    gaps = (max(abs(a - b) for x, y in zip(c2, c0) for a, b in zip(x, y)) / amp,
            worst(f2, f0) / peak, max(abs(a - b) for a, b in zip(l2, l0)) / mean)
    print("rotor ring, theta 1/2: POTENTIAL 2 and 0 apart by %.1e (currents), %.1e (field), %.1e (loss, of its mean "
          "%.4g W)" % (gaps + (mean,)))
    if max(gaps) > 1e-6 or mean <= 0.0:
        failures.append("rotor ring, theta 1/2: POTENTIAL 2 off POTENTIAL 0 by %.2e, %.2e, %.2e" % gaps)
    return failures

# The coil winding (antiperiodic models) with a conducting block of the
# rotor's air gap (face block): cells 6 and 7 of the middle layer, between
# the rotor's iron teeth, either touching the sliding face (r 0.45 .. 0.5:
# its outer edges carry no unknowns of their own, their values are the
# grid's where the rotor stands) or one layer in (r 0.4 .. 0.45, off the
# face). Both meshes split the rotor's air layer at r 0.45. The block turns
# with the field; the DC offsets of the phase currents stand in the stator
# and reach it at the fundamental frequency, so they show in its loss. Its
# eddy currents decay within a few steps.
FACE_BLOCK, FACE_BLOCK_SIGMA = 32, 2.0e6
FACE_BLOCK_RS_ROTOR = [0.2, 0.3, 0.4, 0.45, 0.5]
FACE_BLOCK_PERIODS = 30
# model, N_CORRECT, TP_EEC_OPTION, SOURCE_CORRECTION, theta (None: 1), N_BACK
FACE_BLOCK_RUNS = (("antiperiodic", 4, 3, 1, None, 0),
                   ("antiperiodic", 4, 3, 2, None, 0),
                   ("antiperiodic60", -4, -3, 1, None, 0),
                   ("antiperiodic60", -4, -3, 2, THETA_2_3, 0),
                   # Placed back: the steps computed again from the kept
                   # solution start from its block, values and rate.
                   ("antiperiodic", 4, 3, 2, None, 2),
                   ("antiperiodic60", -4, -3, 1, None, 2),
                   ("antiperiodic60", -4, -3, 2, THETA_2_3, 2),
                   ("antiperiodic60", -4, -3, 1, "0.5", 2),
                   # The simplified correction over each half period: it
                   # keeps the rotor's unknowns, the block's face edges (the
                   # grid where the block stands) with them. Its first
                   # correction comes while the block's start-up currents
                   # still flow, so the third period is measured.
                   ("antiperiodic60", -12, 1, 0, None, 0),
                   ("antiperiodic60", -12, 1, 0, THETA_2_3, 0),
                   # Placed back: the block's face edges kept where the
                   # block stood at the kept solution.
                   ("antiperiodic60", -12, 1, 0, None, 2),
                   ("antiperiodic60", -12, 1, 0, THETA_2_3, 2),
                   ("antiperiodic60", -12, 1, 0, "0.5", 2),
                   # The full correction over each half period, placed back:
                   # the block on the face takes its couplings to the grid
                   # where it stands at each step; with the scalar potential
                   # in the block (POTENTIAL 2) against the long run without
                   # it. Last, when given: POTENTIAL and the block's places
                   # (on the face: True).
                   ("antiperiodic60", -12, 0, 0, None, 2),
                   ("antiperiodic60", -12, 0, 0, None, 1, dict(potential=2, faces=(True,))),
                   ("antiperiodic60", -12, 0, 0, None, 2, dict(potential=2, faces=(True,))),
                   # Below theta 1, the third period: the rate the solved
                   # state implies after each correction, the rotor rows'
                   # larger share of their rate term.
                   ("antiperiodic60", -12, 0, 0, THETA_2_3, 1, dict(faces=(True,))),
                   ("antiperiodic60", -12, 0, 0, "0.5", 2, dict(faces=(True,))),
                   # The same with the scalar potential in the block (against
                   # the long run without it): the block's nodes on the face
                   # at the grid positions (FITTNESS 1e-6: the mesh's
                   # coordinates have 8 significant digits).
                   ("antiperiodic60", -12, 0, 0, THETA_2_3, 1, dict(potential=2, faces=(True,), fitness=1e-6)),
                   ("antiperiodic60", -12, 0, 0, "0.5", 2, dict(potential=2, faces=(True,), fitness=1e-6)))
FACE_BLOCK_TOL = 0.01
# The simplified correction: each step's loss of the measured period within
# 2 % of the settled mean loss (the block one layer off the face 1.7 % in
# the step after a correction, where its eddy current rises again and decays).
FACE_BLOCK_STEP_TOL = 0.02


def face_block_material(model, on_face):
    coil = coil_material(model)

    def pick(r, t, z):
        v = coil(r, t, z)
        inside = 0.45 < r < 0.5 if on_face else 0.4 < r < 0.45
        return FACE_BLOCK if inside and 0.1 < z < 0.2 and cell_of(t) in (6, 7) else v
    return pick


def face_block_run(exe, rundir, model, on_face, periods, n_correct=0, option=0, source_correction=1, theta=None,
                   n_back=0, potential=0, fitness=0.0):
    """Per step the phase currents and the block's loss."""
    os.makedirs(rundir, exist_ok=True)
    mesh.rotor_stator(rundir, FACE_BLOCK_RS_ROTOR, bars.RS_STATOR, bars.TS, bars.ZS,
                      face_block_material(model, on_face), FACE_MAT)
    cards = series_cards(model, option, source_correction) if n_correct and (option < 0 or option == 3) else ""
    text = run_input(model, periods, n_correct, option, cards, theta=theta, n_back=n_back, winding="coils")
    text = with_conducting_iron(text, FACE_BLOCK, FACE_BLOCK_SIGMA, potential)
    if fitness:
        text = qvlib.with_fitness(text, fitness)
    text = qvlib.swap(text, "\n%d 0 1 %r 1000.0 " % (FACE_BLOCK, FACE_BLOCK_SIGMA),
                      "\n%d 0 0 %r 1.0 " % (FACE_BLOCK, FACE_BLOCK_SIGMA))
    doc = qvlib.run(exe, rundir, text)
    cur, loss = currents(rundir), doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])
    steps = periods * MODELS[model]["steps"]
    if len(cur) != steps or len(loss) != steps:
        qvlib.fail("%s: %d currents and %d losses for %d steps" % (rundir, len(cur), len(loss), steps))
    return cur, loss


def face_block(exe, work):
    """The phase corrections of the coils' currents (SOURCE_CORRECTION 1
    and 2) beside the rotor's conducting block on the sliding face, and the
    same model with the block one layer off the face: in both, the second
    period (off the face at theta 1/2 the third: below) of the corrected
    run within 1 % of the settled period (the last
    of a long plain run: each phase's current amplitude, each step's
    currents of the amplitude, the block's mean loss and each step's loss of
    that mean; the three-phase form's mean loss only), where the plain
    run's second period is far off; the same placed back (N_BACK). The
    simplified correction (TP_EEC_OPTION 1): its third period so, each
    step's loss within 2 % of the mean (no burst of eddy current after a
    correction). The block's eddy currents decay within a few steps; the
    coils' DC offsets over some periods."""
    failures, states = [], {}
    for model, n_correct, option, source_correction, theta, n_back, *given in FACE_BLOCK_RUNS:
        extra = given[0] if given else {}
        potential = extra.get("potential", 0)
        steps = MODELS[model]["steps"]
        for on_face in extra.get("faces", (True, False)):
            where = "on the face" if on_face else "off the face"
            key = (model, on_face, theta)
            if key not in states:
                rundir = os.path.join(work, "face_block_%s_%s_long%s" % (model, "on" if on_face else "off",
                                                                         "_theta_" + theta if theta else ""))
                cur, loss = face_block_run(exe, rundir, model, on_face, FACE_BLOCK_PERIODS, theta=theta)
                ref, ref_loss = cur[-steps:], loss[-steps:]
                amps = [(max(r[a] for r in ref) - min(r[a] for r in ref)) / 2 for a in range(3)]
                mean = sum(ref_loss) / steps
                settled = max(max(abs(c[a] - r[a]) / amps[a] for c, r in zip(cur[-2 * steps:-steps], ref)
                                  for a in range(3)),
                              max(abs(a - b) for a, b in zip(loss[-2 * steps:-steps], ref_loss)) / mean)
                plain = max(max(abs(c[a] - r[a]) / amps[a] for c, r in zip(cur[steps:2 * steps], ref)
                                for a in range(3)),
                            abs(sum(loss[steps:2 * steps]) / steps - mean) / mean)
                print("face block %s, %s: settled amplitudes %s A, block loss %.5e W (last two periods %.1e "
                      "apart); the plain run's second period %.1f %% off" % (
                          model, where, " ".join("%.5e" % a for a in amps), mean, settled, 100 * plain))
                if settled > 1e-4 or plain < 10 * FACE_BLOCK_TOL or mean <= 0.0:
                    failures.append("face block %s, %s: settled %.2e, plain run %.3f off" % (model, where, settled,
                                                                                              plain))
                states[key] = ref, ref_loss, amps, mean
            ref, ref_loss, amps, mean = states[key]
            name = "face block %s, %s, N_CORRECT %d option %d, SOURCE_CORRECTION %d, theta %s%s%s" % (
                model, where, n_correct, option, source_correction, dict(THETAS)[theta],
                ", N_BACK %d" % n_back if n_back else "", ", POTENTIAL %d" % potential if potential else "")
            cur, loss = face_block_run(exe, os.path.join(work, re.sub(r"[ ,/]+", "_", name)), model, on_face, 3,
                                       n_correct, option, source_correction, theta, n_back, potential,
                                       extra.get("fitness", 0.0))
            # At theta 1/2 the block off the face is measured in the third
            # period: its eddy current from the switching on at t = 0 (the
            # coils' correction does not take it out) decays by only about
            # 0.57 in loss a step there (a stiff mode that the theta step
            # damps by (theta - 1/2) only), so that the second period's
            # loss still held 4.6 % of it (each step's up to 47 %), placed
            # back or not, as the plain run's start decays alike; the third
            # period's step losses within 0.002 % of the settled ones. On the
            # face the block's settled loss is some 36 times larger: its
            # second period's step losses within 0.03 %.
            # The full correction below theta 1 on the face: the third
            # period (the second's step losses 1.6 % off at theta 2/3,
            # N_BACK 1, 1.2 % at 1/2, N_BACK 2).
            k = 2 if option == 1 or (theta == "0.5" and not on_face) or (option == 0 and theta is not None) else 1
            second, second_loss = cur[k * steps:(k + 1) * steps], loss[k * steps:(k + 1) * steps]
            amp_err = max(abs((max(r[a] for r in second) - min(r[a] for r in second)) / 2 - amps[a]) / amps[a]
                          for a in range(3))
            step_err = max(abs(c[a] - r[a]) / amps[a] for c, r in zip(second, ref) for a in range(3))
            loss_err = abs(sum(second_loss) / steps - mean) / mean
            step_loss_err = max(abs(a - b) for a, b in zip(second_loss, ref_loss)) / mean
            print("%-78s %s period: amplitude %.3f %%, steps %.3f %%, loss %.3f %%, step losses %.3f %% off"
                  % (name, "third" if k == 2 else "second", 100 * amp_err, 100 * step_err, 100 * loss_err,
                     100 * step_loss_err))
            # The full correction (placed back): each step's loss too on the
            # face; off it the step computed again after each correction
            # takes a burst of eddy current in the block (5.9 % of the mean
            # loss in the second period, 93 times it without N_BACK).
            if max(amp_err, step_err, loss_err) > FACE_BLOCK_TOL or (option < 0 and step_loss_err > FACE_BLOCK_TOL) \
                    or (option == 0 and on_face and step_loss_err > FACE_BLOCK_TOL) \
                    or (option == 1 and step_loss_err > FACE_BLOCK_STEP_TOL):
                failures.append("%s: amplitude %.3f %%, steps %.3f %%, loss %.3f %%, step losses %.3f %% off" % (
                    name, 100 * amp_err, 100 * step_err, 100 * loss_err, 100 * step_loss_err))
    # The correction of the phases' potentials (SOURCE_CORRECTION 0) beside
    # the block on the face: stopped right after the mesh is read, as the
    # block (cells 6 and 7) does not repeat at each phase's place.
    for name, option, n_correct, cards, n_back, theta, message, *potential in (
            ("potentials", -3, -4, phase_cards("antiperiodic60", -3, order=K_PHASE_ORDER), 0, THETA_2_3,
             "conducts outside the phases and no conducting element of material %d lies where the shift" % FACE_BLOCK),
            # The full correction not placed back (beside the coils' free
            # currents), in the periodic form, and at theta 1/2 beside a
            # block of the stator on the face as well (last, when given:
            # POTENTIAL).
            ("full_without_n_back", 0, -12, "", 0, None,
             "the time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 beside an eddy-current "
             "conductor of the rotor mesh on a face is not available in this build with N_BACK 0"),
            ("full_periodic", 0, 24, "", 2, None,
             "the time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 beside an eddy-current "
             "conductor of the rotor mesh on a face is not available in this build with the periodic form"),
            # The scalar potential below theta 1 with the block's nodes off
            # the grid positions by the mesh's rounding (FITTNESS 0): stopped
            # before the first step, once the rotor's face edges take their
            # grid unknowns.
            ("full_potential_2_theta_2_3_off_grid", 0, -12, "", 2, THETA_2_3,
             "the time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 at THETA 0.666667 beside an "
             "eddy-current conductor of the rotor mesh on a face with the scalar potential (POTENTIAL 2 or 3) needs "
             "the conductor's nodes on the face at the face's grid positions and its face edges along the grid's "
             "lines: its edge", 2),
            ("full_theta_1_2_stator_block", 0, -12, "", 2, "0.5",
             "the time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 at THETA 0.5 beside an "
             "eddy-current conductor of the rotor mesh on a face with an eddy-current conductor of the stator mesh "
             "on a face as well"),
            ("full_theta_0_55_stator_block", 0, -12, "", 2, "0.55",
             "the time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 at THETA 0.55 beside an "
             "eddy-current conductor of the rotor mesh on a face with an eddy-current conductor of the stator mesh "
             "on a face as well")):
        rundir = os.path.join(work, "face_block_refused_" + name)
        os.makedirs(rundir, exist_ok=True)
        rotor_block = face_block_material("antiperiodic60", True)

        def with_stator_block(r, t, z):
            # The same conductor in the stator's air layer on the face, cell 3.
            return FACE_BLOCK if 0.5 < r < 0.6 and 0.1 < z < 0.2 and cell_of(t) == 3 else rotor_block(r, t, z)
        mesh.rotor_stator(rundir, FACE_BLOCK_RS_ROTOR, bars.RS_STATOR, bars.TS, bars.ZS,
                          with_stator_block if name.endswith("stator_block") else rotor_block, FACE_MAT)
        text = run_input("antiperiodic60", 1, n_correct, option, cards, theta=theta, n_back=n_back, winding="coils")
        text = with_conducting_iron(text, FACE_BLOCK, FACE_BLOCK_SIGMA, potential[0] if potential else 0)
        message = "of material %d %s" % (FACE_BLOCK, message if message.startswith("conducts") else
                                         "conducts and has an edge on a sliding surface: " + message)
        if name.endswith("off_grid") or name == "potentials":
            qvlib.expect_stopped_after_mesh(exe, rundir, text, message, "system_r_matrix")
        else:
            qvlib.expect_refused_at_input(exe, rundir, text, message)
    return failures


# A block of the stator on the face as well (r 0.5 .. 0.6, z 0.1 .. 0.2,
# cell 6), of a conductivity that gives its eddy currents a time constant
# of several periods: at each correction of the simplified form the rotor's
# block stands right under it (the rotor turns a sector per half period),
# so that the face edges of both blocks take the same grid unknowns.
STATOR_BLOCK, STATOR_BLOCK_SIGMA, STATOR_BLOCK_CELL = 33, 1.0e8, 6
# THETA (None: 1), N_BACK
BOTH_BLOCKS_RUNS = ((None, 0), (None, 2), (THETA_2_3, 0), (THETA_2_3, 2), ("0.5", 0))
# The full correction (anti-periodic, placed back): THETA (None: 1), N_BACK,
# against a plain run long enough for the stator block's eddy currents to
# settle (its time constant is several periods). THETA 0.56 is the lowest
# it takes beside both blocks (up to 0.55 it stops right after the mesh is
# read); there the plain runs need ICCG_CONV 1e-9.
# Last, when given: the stator block's conductivity. At 5e6 its eddy
# currents decay within about 1.8 ms, 3.5 times the rotor block's estimated
# time constant (both below two steps), against 2e2 times at 1e8.
BOTH_BLOCKS_FULL_RUNS = ((None, 1), (None, 2), (THETA_2_3, 1), (THETA_2_3, 2), ("0.56", 1), (None, 1, 5.0e6))
# A stator block whose time constant is less than three times the rotor
# block's runs with a warning (THETA, N_BACK, conductivity), and the stator
# block of the rows above without one:
# there the correction left the blocks' step losses further off the settled
# period than a plain run of equal length (at 1e6, THETA 1: the rotor
# block's step losses 32 % against 22 % off in the third period).
BOTH_BLOCKS_FAST_WARNED = ((None, 1, 1.0e6), (THETA_2_3, 2, 3.0e6))
BOTH_BLOCKS_FAST_MESSAGE = "is less than 3 times the rotor's"
BOTH_BLOCKS_CONV = {"0.56": "1e-9"}
BOTH_BLOCKS_FULL_PERIODS = 120
# The same with the stator's block behind a layer of air (off the face),
# the rotor's block on it: THETA, N_BACK, ICCG_CONV. At THETA 1/2 its third
# period meets the settled one where the stator's block on the face stops
# right after the mesh is read (the blocks couple less across the air: the
# rotor block's settled loss is 24 times smaller).
BOTH_BLOCKS_BELOW_RUNS = (("0.5", 1, "1e-9"),)
# At THETA 1/2 the rotor block's eddy current from the start decays hardly
# faster than the period, in the plain run and the corrected one alike (the
# correction keeps the rotor's unknowns): the corrected run's currents are
# checked within 1 % of the settled period, its blocks' step losses about as
# far off as the plain run's of equal length (within a quarter more: 10.4 %
# and 5.3 % against 9.1 % and 4.9 %), and the run to say so in a warning.
BOTH_BLOCKS_WARNING = "keeps the rotor's unknowns: the rotor conductor's eddy current from the start of the run decays"


def both_blocks_input(rundir, periods, n_correct=0, option=0, theta=None, n_back=0, iccg_conv=None,
                      stator_sigma=STATOR_BLOCK_SIGMA, stator_below=False, potential=0, stator_cell=STATOR_BLOCK_CELL):
    """The mesh of both blocks in rundir and the control input's text;
    stator_below: the stator's block behind a layer of air (r 0.55 .. 0.6),
    off the face; with the scalar potential (POTENTIAL 2) the face's
    FITTNESS 1e-6 (the blocks' nodes on the grid positions)."""
    os.makedirs(rundir, exist_ok=True)
    rotor_block = face_block_material("antiperiodic60", True)
    inner = 0.55 if stator_below else 0.5

    def pick(r, t, z):
        if inner < r < 0.6 and 0.1 < z < 0.2 and cell_of(t) == stator_cell:
            return STATOR_BLOCK
        return rotor_block(r, t, z)
    rs_stator = [0.5, 0.55] + bars.RS_STATOR[1:] if stator_below else bars.RS_STATOR
    mesh.rotor_stator(rundir, FACE_BLOCK_RS_ROTOR, rs_stator, bars.TS, bars.ZS, pick, FACE_MAT)
    text = run_input("antiperiodic60", periods, n_correct, option, "", theta=theta, n_back=n_back, winding="coils")
    if iccg_conv is not None:
        text = qvlib.swap(text, "\n1e-10 1.0 100 1000 0 ", "\n%s 1.0 100 1000 0 " % iccg_conv)
    for mat, sigma in ((FACE_BLOCK, FACE_BLOCK_SIGMA), (STATOR_BLOCK, stator_sigma)):
        text = with_conducting_iron(text, mat, sigma, potential)
        text = qvlib.swap(text, "\n%d 0 1 %r 1000.0 " % (mat, sigma), "\n%d 0 0 %r 1.0 " % (mat, sigma))
    if potential:
        text = qvlib.with_fitness(text, 1e-6)
    return text


def both_blocks_run(exe, rundir, periods, n_correct=0, option=0, theta=None, n_back=0, iccg_conv=None,
                    stator_sigma=STATOR_BLOCK_SIGMA, stator_below=False, potential=0, stator_cell=STATOR_BLOCK_CELL):
    """Per step the phase currents and the two blocks' losses; iccg_conv:
    ICCG_CONV (None: 1e-10); the rest as for both_blocks_input."""
    text = both_blocks_input(rundir, periods, n_correct, option, theta, n_back, iccg_conv, stator_sigma,
                             stator_below, potential, stator_cell)
    doc = qvlib.run(exe, rundir, text)
    joule = doc.get("HEAT", {}).get("JOULE", {})
    cur, rotor, stator = currents(rundir), joule.get(str(FACE_BLOCK), []), joule.get(str(STATOR_BLOCK), [])
    steps = periods * MODELS["antiperiodic60"]["steps"]
    if len(cur) != steps or len(rotor) != steps or len(stator) != steps:
        qvlib.fail("%s: %d currents and %d, %d block losses for %d steps" % (rundir, len(cur), len(rotor),
                                                                           len(stator), steps))
    return cur, rotor, stator


def both_blocks_state(run, steps):
    """The last period of a long plain run: its currents and block losses,
    the current amplitudes and the blocks' mean losses."""
    ref = tuple(v[-steps:] for v in run)
    amps = [(max(r[a] for r in ref[0]) - min(r[a] for r in ref[0])) / 2 for a in range(3)]
    return ref, amps, [sum(ref[1]) / steps, sum(ref[2]) / steps]


def both_blocks_off(state, run, k, steps):
    """Period k of run (currents, rotor and stator block losses) against the
    settled state (its period, the current amplitudes, the mean losses):
    the largest step difference of the currents (of the amplitude) and of
    each block's loss (of its mean)."""
    ref, amps, means = state[:3]
    c, r, s = (v[k * steps:(k + 1) * steps] for v in run)
    return (max(abs(x[a] - y[a]) / amps[a] for x, y in zip(c, ref[0]) for a in range(3)),
            max(abs(x - y) for x, y in zip(r, ref[1])) / means[0],
            max(abs(x - y) for x, y in zip(s, ref[2])) / means[1])


def both_blocks(exe, work):
    """The simplified correction (TP_EEC_OPTION 1) beside the rotor's block
    on the face and a block of the stator on the face, which the rotor's
    passes at each correction: the grid unknowns that both blocks' face
    edges take are combined with the stator's, and the rotor block's next
    old level takes them as solved. Against the settled period of a long
    plain run at the same theta, the third period's phase currents (each
    step, of the amplitude) and both blocks' step losses (of their settled
    means) within 1 %, every solve converged; the plain run's third period
    is more than 10 % off. (Keeping those grid unknowns with the rotor's
    instead left the rotor block's step losses 16 % off in the third
    period, 5 % in the sixth.)"""
    failures, states = [], {}
    steps = MODELS["antiperiodic60"]["steps"]
    for theta, n_back in BOTH_BLOCKS_RUNS:
        if theta not in states:
            rundir = os.path.join(work, "both_blocks_long%s" % ("_theta_" + theta if theta else ""))
            cur, rotor, stator = both_blocks_run(exe, rundir, FACE_BLOCK_PERIODS, theta=theta)
            ref = cur[-steps:], rotor[-steps:], stator[-steps:]
            amps = [(max(r[a] for r in ref[0]) - min(r[a] for r in ref[0])) / 2 for a in range(3)]
            means = [sum(ref[1]) / steps, sum(ref[2]) / steps]

            states[theta] = ref, amps, means
            plain = both_blocks_off(states[theta], (cur, rotor, stator), 2, steps)
            states[theta] = ref, amps, means, plain
            print("both blocks, theta %s: settled block losses %.5e W (rotor), %.5e W (stator); the plain run's "
                  "third period: currents %.1f %%, rotor block %.1f %%, stator block %.1f %% off"
                  % ((dict(THETAS)[theta],) + tuple(means) + tuple(100 * e for e in plain)))
            if max(plain) < (1 if theta == "0.5" else 10) * FACE_BLOCK_TOL or min(means) <= 0.0:
                failures.append("both blocks, theta %s: the plain run's third period is settled already (%s)"
                                % (dict(THETAS)[theta], plain))
        name = "both blocks, simplified correction, theta %s%s" % (dict(THETAS)[theta],
                                                                   ", N_BACK %d" % n_back if n_back else "")
        cur, rotor, stator = both_blocks_run(exe, os.path.join(work, re.sub(r"[ ,/]+", "_", name)), 3, -12, 1,
                                             theta, n_back)
        errs = both_blocks_off(states[theta], (cur, rotor, stator), 2, steps)
        print("%-60s third period: currents %.3f %%, rotor block %.3f %%, stator block %.3f %% off"
              % ((name,) + tuple(100 * e for e in errs)))
        if theta == "0.5":
            warned = BOTH_BLOCKS_WARNING in open(os.path.join(work, re.sub(r"[ ,/]+", "_", name), ".stderr")).read()
            plain = states[theta][3]
            if not warned or errs[0] > FACE_BLOCK_TOL or any(e > 1.25 * p for e, p in zip(errs[1:], plain[1:])):
                failures.append("%s: warning %s; third period %s off, the plain run's %s" % (
                    name, "given" if warned else "missing", errs, plain))
            continue
        if max(errs) > FACE_BLOCK_TOL:
            failures.append("%s: currents %.3f %%, rotor block %.3f %%, stator block %.3f %% off"
                            % ((name,) + tuple(100 * e for e in errs)))
    # The full correction: its couplings of the rotor's block to the grid
    # where the block stands at each step, the stator's block's where it
    # rests.
    full_states = {}
    for theta, n_back, *given in BOTH_BLOCKS_FULL_RUNS:
        sigma = given[0] if given else STATOR_BLOCK_SIGMA
        fast = "" if sigma == STATOR_BLOCK_SIGMA else ", stator block sigma %g" % sigma
        conv = BOTH_BLOCKS_CONV.get(theta)
        if (theta, sigma) not in full_states:
            long_dir = re.sub(r"[ ,/.+]+", "_",
                              "both_blocks_long_full%s%s" % ("_theta_" + theta if theta else "", fast))
            cur, rotor, stator = both_blocks_run(exe, os.path.join(work, long_dir), BOTH_BLOCKS_FULL_PERIODS,
                                                 theta=theta, iccg_conv=conv, stator_sigma=sigma)
            ref = cur[-steps:], rotor[-steps:], stator[-steps:]
            amps = [(max(r[a] for r in ref[0]) - min(r[a] for r in ref[0])) / 2 for a in range(3)]
            full_states[(theta, sigma)] = ref, amps, [sum(ref[1]) / steps, sum(ref[2]) / steps]
            state = full_states[(theta, sigma)]
            settled = both_blocks_off(state, (cur, rotor, stator), BOTH_BLOCKS_FULL_PERIODS - 2, steps)
            plain = both_blocks_off(state, (cur, rotor, stator), 2, steps)
            print("both blocks, theta %s%s, %d periods: last two periods %.1e apart; the 30-period run's last %s "
                  "off; its third period %s off" % (
                      dict(THETAS).get(theta, theta), fast, BOTH_BLOCKS_FULL_PERIODS, max(settled), ", ".join(
                          "%.3f %%" % (100 * e) for e in both_blocks_off(state, (cur, rotor, stator),
                                                                         FACE_BLOCK_PERIODS - 1, steps)),
                      ", ".join("%.2f %%" % (100 * e) for e in plain)))
            if max(settled) > 1e-4:
                failures.append("both blocks, theta %s%s: the %d-period run is not settled (%s)" % (
                    dict(THETAS).get(theta, theta), fast, BOTH_BLOCKS_FULL_PERIODS, settled))
            if fast and max(plain) < 2 * FACE_BLOCK_TOL:
                failures.append("both blocks%s: the plain run's third period is settled already (%s)" % (fast, plain))
        name = "both blocks, full correction, theta %s, N_BACK %d%s" % (dict(THETAS).get(theta, theta), n_back, fast)
        run = both_blocks_run(exe, os.path.join(work, re.sub(r"[ ,/.+]+", "_", name)), 3, -12, 0, theta, n_back, conv,
                              sigma)
        errs = both_blocks_off(full_states[(theta, sigma)], run, 2, steps)
        print("%-60s third period: currents %.3f %%, rotor block %.3f %%, stator block %.3f %% off"
              % ((name,) + tuple(100 * e for e in errs)))
        if max(errs) > FACE_BLOCK_TOL:
            failures.append("%s: currents %.3f %%, rotor block %.3f %%, stator block %.3f %% off"
                            % ((name,) + tuple(100 * e for e in errs)))
    for theta, n_back, conv in BOTH_BLOCKS_BELOW_RUNS:
        name = "stator block off the face, full correction, theta %s, N_BACK %d" % (dict(THETAS)[theta], n_back)
        tag = re.sub(r"[ ,/.]+", "_", name)
        long_run = both_blocks_run(exe, os.path.join(work, tag + "_long"), BOTH_BLOCKS_FULL_PERIODS, theta=theta,
                                   iccg_conv=conv, stator_below=True)
        state = both_blocks_state(long_run, steps)
        settled = both_blocks_off(state, long_run, BOTH_BLOCKS_FULL_PERIODS - 2, steps)
        plain = both_blocks_off(state, long_run, 2, steps)
        errs = both_blocks_off(state, both_blocks_run(exe, os.path.join(work, tag), 3, -12, 0, theta, n_back, conv,
                                                      stator_below=True), 2, steps)
        print("%-60s third period: currents %.3f %%, rotor block %.3f %%, stator block %.3f %% off (the plain "
              "run's rotor block %.2f %%)" % ((name,) + tuple(100 * e for e in errs) + (100 * plain[1],)))
        if max(settled) > 1e-4 or plain[1] <= FACE_BLOCK_TOL or max(errs) > FACE_BLOCK_TOL:
            failures.append("%s: %s off, the plain run's %s, its last two periods %s apart"
                            % (name, errs, plain, settled))
    for theta, n_back, sigma in BOTH_BLOCKS_FAST_WARNED + ((None, 1, STATOR_BLOCK_SIGMA),):
        rundir = os.path.join(work, re.sub(r"[ ,/.+]+", "_", "both_blocks_warned_%s_%d_%g" % (theta or "1", n_back,
                                                                                            sigma)))
        qvlib.run(exe, rundir, both_blocks_input(rundir, 1, -12, 0, theta, n_back, "1e-9", stator_sigma=sigma))
        warned = BOTH_BLOCKS_FAST_MESSAGE in open(os.path.join(rundir, ".stderr")).read()
        if warned != (sigma != STATOR_BLOCK_SIGMA):
            failures.append("both blocks, stator block sigma %g, theta %s: %s" % (
                sigma, theta or "1", "no warning of the fast stator block" if not warned else "a warning of a fast "
                "stator block beside a slow one"))
    failures += both_blocks_potential(exe, work, steps)
    return failures


# The full correction with the scalar potential in both blocks (POTENTIAL 2)
# at THETA 2/3, the stator's block in cell 3, apart from the rotor's at the
# start: the band's tree beside the stator's block on the face with the
# potential stops the run right after the mesh is read (beside a stator
# plate so the loss came out 8 % low). Without a tree, or under the
# spanning tree, the corrected runs' solves do not converge (10 and 63
# steps); without the potential: both_blocks above.
BOTH_BLOCKS_POTENTIAL_CELL = 3


def both_blocks_potential(exe, work, steps):
    rundir = os.path.join(work, "both_blocks_potential_stopped")
    text = both_blocks_input(rundir, 1, -12, 0, THETA_2_3, 1, potential=2, stator_cell=BOTH_BLOCKS_POTENTIAL_CELL)
    qvlib.expect_stopped_after_mesh(exe, rundir, text, "of material %d of the stator mesh conducts and has a node on a "
                                    "sliding surface, and the sliding band's tree" % STATOR_BLOCK, "system_r_matrix")
    return []


# The eddy bars on second-order edges (second_order_eddy): the stator's
# cells each split into six tetrahedra along a main diagonal, with a node at
# the middle of every edge (on the arc through its ends, so that the face's
# mid-side nodes lie on the sliding cylinder), the rotor of 20-node
# hexahedra (the rotor winding's bars carry element currents there); the
# base line runs through the rotor's mid-side nodes.
SECOND_ORDER_PERIODS = 15   # the plain run's last period within 0.5 % of its settled state
# The periodic model's periods are half as long: its plain run settles in more of them.
SECOND_ORDER_LONG = {"antiperiodic": SECOND_ORDER_PERIODS, "periodic": 25}
SECOND_ORDER_TOL = 0.02
TETRA_NATIVE = (1, 5, 2, 8, 3, 6, 7, 10, 9, 4)   # file position -> corner 1-4, mid-side 5-10
HEXA20_NATIVE = (1, 9, 2, 16, 3, 10, 4, 13, 17, 18, 19, 20, 5, 12, 6, 15, 7, 11, 8, 14)
HEXA20_MIDDLES = ((1, 2), (4, 3), (8, 7), (5, 6), (1, 4), (5, 8), (6, 7), (2, 3), (1, 5), (2, 6), (3, 7), (4, 8))


def write_second_order(path, nodes, hexes, lines, tetrahedra, corners_only=False):
    """The mesh file; corners_only: the same elements without mid-side nodes
    (4-node tetrahedra, 8-node hexahedra)."""
    xyz = {n[0]: n[1:] for n in nodes}
    middle = {}

    def mid(a, b):
        key = (min(a, b), max(a, b))
        if key not in middle:
            (x1, y1, z1), (x2, y2, z2) = xyz[a], xyz[b]
            r = (math.hypot(x1, y1) + math.hypot(x2, y2)) / 2
            t = (math.atan2(y1, x1) + math.atan2(y2, x2)) / 2
            middle[key] = max(xyz) + 1
            xyz[middle[key]] = (r * math.cos(t), r * math.sin(t), (z1 + z2) / 2)
        return middle[key]
    corner = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    elements = []
    for mat, h in hexes:
        if not tetrahedra and corners_only:
            elements.append((308, mat, list(h)))
            continue
        if not tetrahedra:
            n = list(h) + [mid(h[a - 1], h[b - 1]) for a, b in HEXA20_MIDDLES]
            elements.append((320, mat, [n[k - 1] for k in HEXA20_NATIVE]))
            continue
        at = dict(zip(corner, h))
        for order in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
            p, path_ = [0, 0, 0], [at[(0, 0, 0)]]
            for axis in order:
                p[axis] = 1
                path_.append(at[tuple(p)])
            a, b, c, d = path_
            u, v, w = ([xyz[q][i] - xyz[a][i] for i in range(3)] for q in (b, c, d))
            if u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + \
                    u[2] * (v[0] * w[1] - v[1] * w[0]) < 0:
                b, c = c, b
            if corners_only:
                elements.append((304, mat, [a, b, c, d]))
                continue
            n = [a, b, c, d] + [mid(s, t) for s, t in ((a, b), (a, c), (a, d), (b, c), (c, d), (d, b))]
            elements.append((310, mat, [n[k - 1] for k in TETRA_NATIVE]))
    out = ["* sliding surface case, second order", "GRID    (I12,3E16.8)"]
    out += ["%12d%16.8e%16.8e%16.8e" % ((i,) + tuple(xyz[i])) for i in sorted(xyz)]
    out += ["      -1", "CONC    (8I12)"]
    for e, (code, mat, n) in enumerate(elements, 1):
        out.append("%12d%12d%12d" % (e, code, mat) + "".join("%12d" % v for v in n[:5]))
        out += ["".join("%12d" % v for v in n[a:a + 8]) for a in range(5, len(n), 8)]
    e = len(elements)
    for mat, a, b in lines:
        for s, t in ((a, b),) if corners_only else ((a, mid(a, b)), (mid(a, b), b)):
            e += 1
            out.append("%12d%12d%12d%12d%12d" % (e, 102, mat, s, t))
    out.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def second_order_eddy_run(exe, rundir, text, periods, edge_type, model="antiperiodic", gauge="-1 0 0 0 0 0",
                          orders=(2, 2), biro=-1, stator_tetrahedra=True):
    """orders: NODE_ORDER and EDGE_ORDER (NODE_ORDER 1: the mesh without
    mid-side nodes); edge_type and biro (BIRO_STYLE) with EDGE_ORDER 2."""
    os.makedirs(rundir, exist_ok=True)
    pick = eddy_material(model)
    corners_only = orders[0] == 1
    nodes, hexes, _ = mesh.polar_grid(bars.RS_STATOR, bars.TS, bars.ZS, pick)
    write_second_order(rundir + "/pre_geom", nodes, hexes, (), stator_tetrahedra, corners_only)
    nodes, hexes, node = mesh.polar_grid(bars.RS_ROTOR, bars.TS, bars.ZS, pick)
    i = len(bars.RS_ROTOR) - 1
    lines = [(FACE_MAT, node(i, 0, k), node(i, 0, k + 1)) for k in range(len(bars.ZS) - 1)]
    write_second_order(rundir + "/rotor_mesh", nodes, hexes, lines, False, corners_only)
    card = "%d %d 0 0 1 0 1 0" % orders
    if orders[1] == 2:
        card += "\n* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n%d -1 %d" % (edge_type, biro)
    text = qvlib.with_card(text, "* NODE_ORDER", card)
    text = qvlib.swap(text, "\n1e-10 1.0 100 1000 0 ", "\n1e-9 1.0 100 4000 0 ")
    text = qvlib.with_card(text, "* TREE_GAUGE", gauge)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=1200)
    if periods == 0:
        return r
    doc = qvlib.check_run(rundir, r.returncode)
    loss, field = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", []), bar_field(rundir)
    steps = periods * MODELS[model]["steps"]
    if len(loss) != steps or len(field) != steps or not field[0]:
        qvlib.fail("%s: %d losses and %d field records for %d steps" % (rundir, len(loss), len(field), steps))
    return loss, field


# The next period starts some steps after the corrected step, once the
# bars' inner eddy currents that the correction disturbed have died out:
# placed back (N_BACK), after the steps computed again; else after steps of
# its own (theta 1/2, where the fastest of them ring from step to step).
# Placed back below theta 1 the first step computed again lands the
# correction through the bars' rates alone, so that the fastest currents no
# longer ring through the steps computed again and come back with the sign
# of (-1)^N_BACK (placed as they were, an odd N_BACK put them back doubled
# in period 2: k phases at theta 1/2 109 % of the field's peak with N_BACK
# 1, 116 % with 3; three phases 617 % at 2/3; periodic 19 % at 1/2), and
# by one step under the antiperiodic condition the next period starts two
# steps after it. Model, N_CORRECT, TP_EEC_OPTION, theta, N_BACK, whether a
# post-processing-only rerun is compared.
SECOND_ORDER_PLACED = (("antiperiodic", -4, -3, None, 1, True), ("antiperiodic", 2, 3, None, 1, False),
                       ("antiperiodic", -4, -3, "0.5", 0, True), ("antiperiodic", 4, 3, "0.5", 0, False),
                       ("antiperiodic", -4, -3, "0.5", 1, True), ("antiperiodic", -4, -3, "0.5", 3, False),
                       ("antiperiodic", 2, 3, THETA_2_3, 1, False), ("periodic", 2, 3, "0.5", 1, False),
                       ("periodic", 1, 3, None, 0, False), ("periodic", 2, 3, None, 0, False),
                       ("periodic", 2, 3, "0.5", 0, False), ("periodic", 3, 3, None, 0, False),
                       ("periodic", 3, 3, THETA_2_3, 0, False), ("periodic", 4, 3, THETA_2_3, 0, False),
                       ("periodic", 1, 3, THETA_2_3, 0, False), ("periodic", 6, 3, None, 0, True),
                       ("periodic", 12, 3, THETA_2_3, 0, False), ("periodic", 4, 3, "0.6", 0, False),
                       ("periodic", 8, 3, "0.6", 0, False))
SECOND_ORDER_PLACED_TOL = 0.01
# Not placed back, the periodic model's three-phase form (its corrections
# two or three steps further apart than N_CORRECT) runs over at most 150
# electrical degrees a correction (N_CORRECT 5) at theta 2/3 and above, and
# over more with its first two corrections 5 steps apart, both within the
# first period (N_CORRECT 6 at theta 1, 12 at 2/3, 8 at 0.6); from theta
# 0.6 over four steps or more (on the means of neighbouring steps); below
# 0.6 with an even N_CORRECT over at most 60 (N_CORRECT 2): over 120
# degrees at theta 1/2 or 0.55, over three steps at 0.6, or over an odd
# number of steps at 1/2, it stops at input. model, N_CORRECT,
# TP_EEC_OPTION, theta, N_BACK
SECOND_ORDER_REFUSED = (("periodic", 4, 3, "0.5", 0), ("periodic", 1, 3, "0.5", 0), ("periodic", 3, 3, "0.6", 0),
                        ("periodic", 4, 3, "0.55", 0))
# The eddy bars on first-order hexahedra 4 x 4 across (the stator's middle
# ring and layer split in four along r and z; the rotor's layers along z
# with them): each correction disturbs their inner eddy currents, and the
# next period starts some steps later (without N_BACK), once they have died
# out. N_CORRECT, TP_EEC_OPTION, whether a post-processing-only rerun is
# compared; theta 1. (Starting right at the corrected step the k-phase form
# missed by 8.6 % in period 2, the three-phase form grew without bound.)
ACROSS_RS_STATOR = [0.5, 0.6, 0.625, 0.65, 0.675, 0.7, 0.8]
ACROSS_ZS = [0.0, 0.1, 0.125, 0.15, 0.175, 0.2, 0.3]
ACROSS_RUNS = ((-4, -3, True), (2, 3, False))
ACROSS_NOTE = "is meshed more than one element across"


def second_order_eddy(exe, work):
    """The eddy bars (POTENTIAL 2) of the antiperiodic model on 10-node
    tetrahedra with 18 edge functions (EDGE_TYPE 1), whose edges hold the
    gradients of the corners' linear hats only, ungauged: the three-phase
    correction at theta 1 meets the settled period (the last of a plain run)
    at every step of the second and third periods, within 2 % of the field's
    peak and of the mean loss, where the plain run's second period is off by
    more (the correction read the bars' field A + grad psi by differences of
    the nodal potentials along the edges, which took the mid-side nodes' own
    potentials for gradients: 14 % off). The other forms on second-order
    edges stop at input unless placed back (N_BACK), where the next period
    starts after the steps computed again: then the k-phase and the
    three-phase corrections at theta 1 meet the settled period within 1 %
    in the second and third periods (without N_BACK their periods start
    with the bars' inner eddy currents that the last correction disturbed,
    which the estimate puts back: 6-10 % off), and a post-processing-only
    rerun reproduces the k-phase run's outputs; below theta 1, where the
    first step computed again lands the correction through the bars' rates
    (and by one step in the antiperiodic model the next period starts two
    steps after it), the k-phase form placed back by one and three steps at
    theta 1/2, the three-phase form by one step at 2/3 and in the periodic
    model at 1/2 within 1 % as well; the periodic model's three-phase form
    without N_BACK over 30 electrical degrees a correction (N_CORRECT 1) at
    theta 1 and 2/3 (there waiting three steps after each correction), over
    60 (N_CORRECT 2) at theta 1 and 1/2, over 90 (N_CORRECT 3, fitting the
    bars' decaying inner eddy currents beside the offset) at theta 1 and 2/3
    and over 120 at 2/3 and at 0.6 (there on the means of neighbouring
    steps), over 180 at theta 1 (reproduced by a post-processing-only
    rerun), 360 at 2/3 and 240 at 0.6 (the first two corrections within the
    first period) within 1 %; over 120 degrees at theta 1/2 or 0.55, over
    three steps at 0.6 or over one step at 1/2, it stops at input."""
    failures = []
    steps = MODELS["antiperiodic"]["steps"]
    states = {}

    def settled(theta, model="antiperiodic"):
        if (model, theta) not in states:
            periods, n = SECOND_ORDER_LONG[model], MODELS[model]["steps"]
            loss, field = second_order_eddy_run(
                exe, os.path.join(work, "second_order_long_%s%s" % ("" if model == "antiperiodic" else model + "_",
                                                                    theta or "1")),
                eddy_input(model, periods, theta=theta), periods, 1, model)
            ref, ref_loss = field[-n:], loss[-n:]
            states[(model, theta)] = (ref, ref_loss, max(abs(v) for r in ref for b in r.values() for v in b),
                                      sum(ref_loss) / n, field)
        return states[(model, theta)]
    ref, ref_loss, peak, mean, field = settled(None)
    plain = worst(field[steps:2 * steps], ref) / peak
    loss, field = second_order_eddy_run(exe, os.path.join(work, "second_order_corrected"),
                                        eddy_input("antiperiodic", 3, 2, 3), 3, 1)
    field_err = worst(field[steps:], ref + ref) / peak
    loss_err = max(abs(a - b) for a, b in zip(loss[steps:], ref_loss + ref_loss)) / mean
    print("second-order eddy bars, N_CORRECT 2 option 3: periods 2 and 3 field up to %.3f %%, loss up to %.3f %% off "
          "(plain run's second period %.2f %%)" % (100 * field_err, 100 * loss_err, 100 * plain))
    if plain < 2 * SECOND_ORDER_TOL:
        failures.append("second-order eddy bars: the plain run's second period is %.2f %% off only" % (100 * plain))
    if field_err > SECOND_ORDER_TOL or loss_err > SECOND_ORDER_TOL:
        failures.append("second-order eddy bars: field %.3f %%, loss %.3f %% off" % (100 * field_err, 100 * loss_err))
    for model, n_correct, option, theta, n_back, post_only in SECOND_ORDER_PLACED:
        name = "second_order_placed_back_%s%d_%s_%d" % ("" if model == "antiperiodic" else model + "_", option,
                                                        theta or "1", n_back)
        ref, ref_loss, peak, mean, _ = settled(theta, model)
        loss, field = second_order_eddy_run(exe, os.path.join(work, name),
                                            eddy_input(model, 3, n_correct, option, theta, n_back=n_back), 3, 1,
                                            model)
        steps = MODELS[model]["steps"]
        field_err = worst(field[steps:], ref + ref) / peak
        loss_err = max(abs(a - b) for a, b in zip(loss[steps:], ref_loss + ref_loss)) / mean
        print("second-order eddy bars, %s, N_CORRECT %d option %d, theta %s, N_BACK %d: periods 2 and 3 field up "
              "to %.3f %%, loss up to %.3f %% off" % (model, n_correct, option, theta or "1", n_back, 100 * field_err,
                                                     100 * loss_err))
        if field_err > SECOND_ORDER_PLACED_TOL or loss_err > SECOND_ORDER_PLACED_TOL:
            failures.append("%s: field %.3f %%, loss %.3f %% off" % (name, 100 * field_err, 100 * loss_err))
        rundir = os.path.join(work, name)
        if post_only and not qvlib.post_only_rerun_reproduces(
                exe, rundir, open(os.path.join(rundir, "input")).read(), lambda d, doc: (doc.get("HEAT"), bar_field(d))):
            failures.append("%s: the post-processing-only rerun does not reproduce the outputs" % name)
    for model, n_correct, option, theta, n_back in SECOND_ORDER_REFUSED:
        name = "second_order_refused_%s_%d_%d_%s_%d" % (model, n_correct, option, theta or "1", n_back)
        r = second_order_eddy_run(exe, os.path.join(work, name),
                                  eddy_input(model, 3, n_correct, option, theta, n_back=n_back), 0, 1, model)
        if r.returncode != 1 or "on second-order edges (EDGE_ORDER 2)" not in r.stderr or \
                os.path.exists(os.path.join(work, name, "magnetic")):
            failures.append("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-300:]))
        else:
            print("%s: stopped at input" % name)
    return failures


def first_order_across(exe, work):
    """The eddy bars (POTENTIAL 2) of the antiperiodic model on first-order
    hexahedra 4 x 4 across: the k-phase and the three-phase corrections at
    theta 1 without N_BACK meet the settled period (the last of a plain run)
    within 1 % of the field's peak and of the mean loss at every step of the
    second and third periods, where the plain run's second period is far
    off; the k-phase run is reproduced by a post-processing-only rerun. The
    bars one hexahedron across keep the period's start at the corrected step
    (the check file says nothing of them)."""
    failures = []
    steps = MODELS["antiperiodic"]["steps"]
    saved = bars.RS_STATOR, bars.ZS
    bars.RS_STATOR, bars.ZS = ACROSS_RS_STATOR, ACROSS_ZS
    try:
        loss, field = second_order_eddy_run(exe, os.path.join(work, "across_long"),
                                            eddy_input("antiperiodic", SECOND_ORDER_PERIODS), SECOND_ORDER_PERIODS,
                                            1, orders=(1, 1), stator_tetrahedra=False)
        ref, ref_loss = field[-steps:], loss[-steps:]
        peak = max(abs(v) for r in ref for b in r.values() for v in b)
        mean = sum(ref_loss) / steps
        plain = worst(field[steps:2 * steps], ref) / peak
        if plain < 5 * SECOND_ORDER_PLACED_TOL:
            failures.append("bars 4 x 4 across: the plain run's second period is %.2f %% off only" % (100 * plain))
        for n_correct, option, post_only in ACROSS_RUNS:
            name = "across_%d" % option
            rundir = os.path.join(work, name)
            loss, field = second_order_eddy_run(exe, rundir, eddy_input("antiperiodic", 3, n_correct, option), 3, 1,
                                                orders=(1, 1), stator_tetrahedra=False)
            field_err = worst(field[steps:], ref + ref) / peak
            loss_err = max(abs(a - b) for a, b in zip(loss[steps:], ref_loss + ref_loss)) / mean
            print("bars 4 x 4 across, N_CORRECT %d option %d: periods 2 and 3 field up to %.3f %%, loss up to %.3f %% "
                  "off (plain run's second period %.2f %%)" % (n_correct, option, 100 * field_err, 100 * loss_err,
                                                               100 * plain))
            if field_err > SECOND_ORDER_PLACED_TOL or loss_err > SECOND_ORDER_PLACED_TOL:
                failures.append("%s: field %.3f %%, loss %.3f %% off" % (name, 100 * field_err, 100 * loss_err))
            if ACROSS_NOTE not in open(os.path.join(rundir, "check")).read():
                failures.append("%s: the check file does not name the conductor meshed across" % name)
            if post_only and not qvlib.post_only_rerun_reproduces(
                    exe, rundir, open(os.path.join(rundir, "input")).read(),
                    lambda d, doc: (doc.get("HEAT"), bar_field(d))):
                failures.append("%s: the post-processing-only rerun does not reproduce the outputs" % name)
    finally:
        bars.RS_STATOR, bars.ZS = saved
    rundir = os.path.join(work, "one_across")
    second_order_eddy_run(exe, rundir, eddy_input("antiperiodic", 1, -4, -3), 1, 1, orders=(1, 1),
                          stator_tetrahedra=False)
    if ACROSS_NOTE in open(os.path.join(rundir, "check")).read():
        failures.append("one_across: the bars one hexahedron across are taken as meshed across")
    return failures


# A plate of no phase on the sliding face beside the eddy bars: in the
# stator's first layer (or the rotor's last) in the bars' middle layer, at
# every phase's place (cells 2, 6 and 10), so that the sector keeps the
# phases' symmetry. model antiperiodic; side, N_CORRECT, TP_EEC_OPTION,
# theta, N_BACK.
PLATE = 20
PLATE_SIGMA = 3.0e7
PLATE_CELLS = (2, 6, 10)
# Last, when given: POTENTIAL (2 else). A rotor plate without the scalar
# potential (POTENTIAL 0) carries its eddy currents in its edges alone; its
# long plain run gives the field and loss of POTENTIAL 2's. A stator plate on
# the face takes no scalar potential under the band's tree (the run stops).
PLATE_RUNS = (("stator", -4, -3, None, 0, 0), ("stator", 2, 3, "0.5", 0, 0), ("stator", 2, 3, None, 1, 0),
              ("rotor", -4, -3, None, 0), ("rotor", 2, 3, THETA_2_3, 0), ("rotor", -4, -3, "0.5", 1),
              ("rotor", -4, -3, None, 0, 0), ("rotor", 2, 3, THETA_2_3, 0, 0), ("rotor", -4, -3, "0.5", 1, 0))
# Refused: side, N_CORRECT, TP_EEC_OPTION, theta, N_BACK, the plate's cells,
# what the message says. A stator plate in cells 5 and 6 only breaks the
# phases' symmetry: no plate lies where the shift puts it at phase B's or
# C's place, and the phase maps would take its eddy current for the phases'
# (the bars' field held 10-11 % of its peak off the settled period). Without
# the scalar potential in the plate (with it the band's tree stops first).
PLATE_NOT_REPEATED = "conducts outside the phases and no conducting element of material %d lies where the shift" % PLATE
PLATE_REFUSED = (("stator", -4, -3, None, 0, (5, 6), PLATE_NOT_REPEATED),
                 ("stator", 2, 3, None, 0, (5, 6), PLATE_NOT_REPEATED))


def plate_material(side, cells=PLATE_CELLS):
    bar, radii = eddy_material("antiperiodic"), (0.5, 0.6) if side == "stator" else (0.4, 0.5)

    def pick(r, t, z):
        return PLATE if radii[0] < r < radii[1] and 0.1 < z < 0.2 and cell_of(t) in cells else bar(r, t, z)
    return pick


def plate_input(periods, n_correct=0, option=0, theta=None, n_back=0, potential=2):
    text = eddy_input("antiperiodic", periods, n_correct, option, theta, potential, n_back)
    text = qvlib.swap(text, "\n6 0 0\n* MAT_ID", "\n7 0 0\n* MAT_ID")
    return qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % AIR,
                      "\n%d 0 0 0 1 0 0 0 0 0\n%d 0 0 %r 1 0 0 0 0 0\n" % (AIR, PLATE, PLATE_SIGMA))


def face_plate(exe, work):
    """A conducting plate of no phase on the sliding face (of the stator or
    the rotor) beside the eddy bars (POTENTIAL 2): the phase corrections of
    the bars' potentials leave its unknowns and the grid's alone, and the
    bars' field meets the settled period (the last of a plain run) within 1 %
    of its peak at every step of the second and third periods, the total
    loss within 1 % of its mean in the third (in the second the plate's own
    decay, which no phase correction takes, leaves 1.5 %, as one layer off
    the face); the k-phase and the three-phase forms, at theta 1, 2/3 and
    1/2, placed back or not, beside a plate of either side, of the rotor
    with the scalar potential in it and without (POTENTIAL 0, whose long
    plain run gives POTENTIAL 2's field and loss to 1e-6), of the stator
    without it (with it the band's tree stops the run). Beside a stator
    plate in two cells only, which does not repeat at each phase's place,
    the correction stops at input."""
    failures = []
    steps = MODELS["antiperiodic"]["steps"]
    states = {}
    long_runs = {}

    def long_run(side, theta, potential):
        if (side, theta, potential) not in long_runs:
            rundir = os.path.join(work, "plate_%s_long_%s_%d" % (side, theta or "1", potential))
            bars.mesh_dir(rundir, plate_material(side), True)
            doc = qvlib.run(exe, rundir, plate_input(EDDY_PERIODS, theta=theta, potential=potential))
            long_runs[(side, theta, potential)] = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", []), \
                bar_field(rundir)
        return long_runs[(side, theta, potential)]

    for side, n_correct, option, theta, n_back, *given in PLATE_RUNS:
        potential = given[0] if given else 2
        if (side, theta, potential) not in states:
            loss, field = long_run(side, theta, potential)
            ref, ref_loss = field[-steps:], loss[-steps:]
            peak = max(abs(v) for r in ref for b in r.values() for v in b)
            states[(side, theta, potential)] = ref, ref_loss, peak, sum(ref_loss) / steps, \
                worst(field[steps:2 * steps], ref) / peak
            if potential != 2 and side == "rotor":
                # The same run with the scalar potential: one field, one loss.
                loss2, field2 = long_run(side, theta, 2)
                apart = max(worst(field, field2) / peak,
                            max(abs(a - b) for a, b in zip(loss, loss2)) / (sum(ref_loss) / steps))
                print("plate_%s long run, theta %s: POTENTIAL %d and 2 %.1e apart" % (side, theta or "1", potential,
                                                                                      apart))
                if apart > 1e-6:
                    failures.append("plate_%s long run, theta %s: POTENTIAL %d %.2e off POTENTIAL 2"
                                    % (side, theta or "1", potential, apart))
        ref, ref_loss, peak, mean, plain = states[(side, theta, potential)]
        name = "plate_%s_%d_%s_%d" % (side, option, theta or "1", n_back) + ("_potential_%d" % potential if given else "")
        rundir = os.path.join(work, name)
        bars.mesh_dir(rundir, plate_material(side), True)
        doc = qvlib.run(exe, rundir, plate_input(3, n_correct, option, theta, n_back, potential))
        loss, field = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", []), bar_field(rundir)
        if len(loss) != 3 * steps or len(field) != 3 * steps:
            failures.append("%s: %d losses, %d field records" % (name, len(loss), len(field)))
            continue
        field_err = worst(field[steps:], ref + ref) / peak
        loss_err = max(abs(a - b) for a, b in zip(loss[2 * steps:], ref_loss)) / mean
        print("%s: periods 2 and 3 field up to %.3f %%, period 3 loss up to %.3f %% off (plain run's second period "
              "%.1f %%)" % (name, 100 * field_err, 100 * loss_err, 100 * plain))
        if plain < 0.1 or field_err > 0.01 or loss_err > 0.01:
            failures.append("%s: field %.3f %%, loss %.3f %% off, plain %.1f %%"
                            % (name, 100 * field_err, 100 * loss_err, 100 * plain))
    for side, n_correct, option, theta, n_back, cells, message in PLATE_REFUSED:
        name = "plate_refused_%s_%d_%s" % (side, option, "_".join(map(str, cells)))
        rundir = os.path.join(work, name)
        bars.mesh_dir(rundir, plate_material(side, cells), True)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(plate_input(3, n_correct, option, theta, n_back, potential=0))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=600)
        if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "magnetic")):
            failures.append("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-300:]))
        else:
            print("%s: stopped at input" % name)
    return failures


def main(exe, work):
    failures = both_blocks(exe, work)
    failures += eddy_bars(exe, work)
    failures += second_order_eddy(exe, work)
    failures += first_order_across(exe, work)
    failures += saturated_eddy(exe, work)
    failures += saturated_phases(exe, work)
    failures += conducting_yoke(exe, work)
    failures += rotor_ring(exe, work)
    failures += face_block(exe, work)
    failures += face_plate(exe, work)
    states = {}
    for winding, model, n_correct, option, theta, post_only, *given in RUNS:
        source_correction = given[0] if given else 1
        n_back = given[1] if len(given) > 1 else 0
        steps = MODELS[model]["steps"]
        if (winding, model, theta) not in states:
            states[(winding, model, theta)] = periodic_state(exe, work, model, theta, winding)
        ref, ref_loss, amps = states[(winding, model, theta)]
        name = "%s %s, %s, theta %s" % (model, winding, "N_CORRECT %d option %d" % (n_correct, option) if n_correct
                                        else "uncorrected", "2/3" if theta else "1") + \
            (", SOURCE_CORRECTION %d" % source_correction if source_correction != 1 else "") + \
            (", N_BACK %d" % n_back if n_back else "")
        rundir = os.path.join(work, re.sub(r"[ ,/]+", "_", name))
        if not n_correct:
            cards = ""
        elif winding == "coils":
            cards = series_cards(model, option, source_correction)
        else:
            cards = phase_cards(model, option, order=K_PHASE_ORDER if option < 0 else (0, 1, 2))
        text = run_input(model, 3, n_correct, option, cards, theta=theta, n_back=n_back, winding=winding)
        doc = run(exe, model, rundir, text, winding)
        if source_correction == 2:
            check = open(os.path.join(rundir, "check")).read()
            moved = re.search(r"the phase correction moves (\d+) interface edges", check)
            if moved is None or int(moved.group(1)) == 0:
                failures.append("%s: no interface edges moved" % name)
        cur = currents(rundir)
        if len(cur) != 3 * steps:
            failures.append("%s: %d step currents for %d steps" % (name, len(cur), 3 * steps))
            continue
        second = period(cur, 1, steps)
        loss = sum(period(winding_losses(doc, rundir, winding), 1, steps)) / steps
        amp_err = max(abs((max(r[a] for r in second) - min(r[a] for r in second)) / 2 - amps[a]) / amps[a]
                      for a in range(3))
        offset = max(abs(sum(r[a] for r in second) / steps) / amps[a] for a in range(3))
        step_err = max(abs(s[a] - r[a]) / amps[a] for s, r in zip(second, ref) for a in range(3))
        loss_err = abs(loss - ref_loss) / ref_loss
        print("%-46s second period: offset %.4f, amplitude %.3f %% off, steps up to %.3f %% off, loss %.3f %% off"
              % (name, offset, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if n_correct == 0:
            if offset < 0.2 or step_err < 10 * TOL:
                failures.append("%s: the offsets are gone already (%.3f, %.3f)" % (name, offset, step_err))
            continue
        tol = K_PHASE_TOL if option < 0 else TOL
        if amp_err > tol or step_err > tol or loss_err > tol:
            failures.append("%s: amplitude %.2f %% off, steps up to %.2f %% off, loss %.2f %% off"
                            % (name, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if post_only and not qvlib.post_only_rerun_reproduces(
                exe, rundir, text, lambda d, doc: (doc.get("HEAT"), currents(d))):
            failures.append("%s: the post-processing-only rerun does not reproduce the outputs" % name)
        if winding == "coils" and post_only:
            # The same winding on a NETWORK: the currents of its FEM elements.
            doc3 = run(exe, model, rundir + "_network", run_input(model, 3, n_correct, option, cards, theta=theta,
                                                                  winding=winding, network=True), winding)
            flows = [doc3.get("NETWORK", {}).get("CURRENT", {}).get(str(3 * a + 3), []) for a in range(3)]
            worst = max(abs(f[k] - row[a]) for a, f in enumerate(flows) for k, row in enumerate(cur) if k < len(f))
            if any(len(f) != len(cur) for f in flows) or worst > 1e-6 * max(amps):
                failures.append("%s: the NETWORK run's currents are off the CIRCUIT run's by %.2e A" % (name, worst))
            print("%s, NETWORK: currents within %.1e A of the CIRCUIT run's" % (name, worst))
    for name, n_correct, option, cards, message in REFUSED:
        rundir = os.path.join(work, "refused_" + name.replace(" ", "_"))
        mesh_dir("periodic", rundir)
        cards = dict(cards)
        n_back = cards.pop("n_back", 0)
        qvlib.expect_refused_at_input(exe, rundir, run_input("periodic", 3, n_correct, option,
                                                             phase_cards("periodic", **cards), n_back=n_back), message)
    # Phase C's bars one cell off: no element of phase C lies where the turn
    # puts phase A's, and the run stops before its first step.
    for model in ("periodic", "antiperiodic"):
        rundir = os.path.join(work, model + "_not_matched")
        mesh_dir(model, rundir, shifted_phase2=True)
        open(os.path.join(rundir, "input"), "w").write(run_input(model, 3, 2, 3, phase_cards(model)))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=600)
        out = os.path.join(rundir, "output")
        if r.returncode != 1 or NOT_MATCHED not in r.stderr or (
                os.path.exists(out) and "Power Sources" in open(out).read()):
            failures.append("%s, phases not matched: status %d, stderr %s" % (model, r.returncode, r.stderr[-300:]))
        else:
            print("%s, phases not matched: stopped before the first step" % model)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase corrections of a sliding machine sector: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
