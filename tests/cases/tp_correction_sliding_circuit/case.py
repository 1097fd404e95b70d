"""Time-periodic correction of a sliding run whose stator winding is fed by
a voltage supply (CIRCUIT, or the same as a NETWORK).

The sector of ../sliding_surface_sources, under an anti-periodic condition
of 90 degrees: the stator bars (go and return) are the one series of a
supply of V0 sin(w t), switched on at t = 0; the rotor turns one grid step
per step, two sectors, one electrical period, per 16 steps, so that the
stator quantities are anti-periodic over half a period and the rotor's are
periodic. The winding's resistance sets its time constant L / R to about
seven periods: started from rest, its current carries a DC offset that the
plain run keeps for many periods. Two models: without eddy conductors (the
rotor bars on a constant current, a field steady in the rotor's frame, give
the winding an EMF) and with a conducting block in the rotor (no rotor
field). The steps are implicit (theta 1) and the band along the face is
tree-gauged, so that the long plain runs solve every step to 1e-10 (the
steps after a correction at theta 2/3 are checked in ../tp_correction_sliding).

Checks, against the last period of a long plain run (the discrete periodic
state):
- the plain run's second period still holds the offset;
- with the full correction in its periodic (N_CORRECT = steps per period)
  and anti-periodic (N_CORRECT = -steps per half period) forms, the latter
  also placed back (N_BACK), and with the simplified correction, every step
  solves to its tolerance (status 0), and the second period's current
  amplitude and loss (the winding's R I^2 plus the block's Joule loss) are
  within 2 % of the periodic state, each step's current within 2 % of the
  amplitude (5 % for the periodic form, which leaves about T / 2 tau of the
  offset it corrects);
- the NETWORK form of the same supply gives the CIRCUIT run's currents;
- a post-processing-only rerun of a corrected run reproduces its outputs.
A third model puts both windings' bars on the face (stator r 0.5 .. 0.6,
rotor r 0.4 .. 0.5), the rotor's on a constant voltage of its own supply
(time constant below a step): their edges on the face are the grid's. With
the simplified anti-periodic correction (the stator supply's current and
the grid combined, the rotor supply's current kept, of which each such run
warns once, naming the series and its supply; the runs without a rotor
series on a supply do not), also placed back
(N_BACK 2) and at THETA 2/3 and 1/2, also both (at THETA 1/2 by N_BACK 1
too), the second period's stator current amplitude and offset, rotor
current and each series' R I^2 are within 1 % of the long plain run's
settled period (the plain run: offset 31 % of the amplitude, stator loss
24 % off); the NETWORK form gives the CIRCUIT's currents (at THETA 1 and,
placed back, 1/2); the full correction stops right after the mesh is read
(the rotor's series on the face).
With the rotor's bars given eddy currents of their own (CAL_Je 1) the
simplified correction at THETA 1, 2/3 and 1/2, also placed back (N_BACK 2,
at THETA 1/2 by 1 too), comes within 1 % in the third period, and the
NETWORK form gives the CIRCUIT's currents (the bars take their face edges'
grid unknowns as solved in their old level, the rotor supply the grid part
of its old flux linkage too: combined there, the stator series' loss was
1.2 % off in the second period at THETA 1, placed back at THETA 2/3 the
solves after each correction did not converge, and with the flux alone on
the combined unknowns the rotor current rang by 6.9 % of its mean from step
to step at THETA 1/2, the rotor bars' loss 4.9 % off). The field rows of
this model have no rate, so the theta step carries whatever residual a correction
leaves them, undamped at THETA 1/2: the step after a correction takes their
old level, the series' grid loads included, from the uncorrected state.
(Without those loads the stator current alternated by a third of its
amplitude from step to step after each correction at THETA 1/2, the second
period's stator loss 3.9 % off, and placed back by N_BACK 1 the
alternation doubled at each correction.)
With the rotor's bars alone on the face (the stator's at r 0.6 .. 0.7), as
given currents and with eddy currents of their own (CAL_Je 1, the bars'
material conducting), the simplified correction keeps the grid unknowns
that the rotor bars' face edges take with the rotor's unknowns: the second
period within 0.2 % of the settled one in every figure (combined with the
stator's, those grid unknowns left the rotor bar's loss 0.6 % and 1.3 %
off, its current 0.3 %).
With the stator's bars alone on the face on their voltage supply (the
rotor's off it, on their constant current), the anti-periodic full
correction takes the supply's couplings to the grid unknowns, formed at
each position (the old level's too below THETA 1), into its matrix at every
step: at THETA 1 and 2/3, also placed back (N_BACK 2, N_BACK 1), and on a
NETWORK, the second period's current amplitude, offset and the bars' loss
within 1 % of the settled period of a long plain run at the same THETA
(0.01, 0.15 and 0.01 % at most; at THETA 1 without those couplings 3.9, 1.7
and 0.4 % off; the plain run's offset 38 % of the amplitude, loss 30 %
off). The settled period's own offset (0.145 % of the amplitude after 50
periods of a time constant near 9) is most of what the corrected runs show.
The periodic full correction (N_CORRECT = steps per period), at THETA 1 and
2/3 and on a NETWORK, also placed back (N_BACK 1 and 2 at THETA 1, 2 at 2/3,
1 at 1/2): the winding's current is the run's one free state, so its offset
is one mode, whose course over the period the correction follows and takes
out whole at the step it is placed on. Every figure of the second period
(the current's amplitude and offset, the bars' loss) within 1 % of the
settled period and of the third within 0.3 % (the settled period's own
offset, 0.15 % of the amplitude, is most of what comes out); the period's
mean alone would leave (1 - q) / 2 of the first period's offset, q the plain
run's decay of its offset per period (2.3 % of the amplitude here), and
placed back, where the winding's inductance at the kept step differs from
its mean over the period, 1.8 and 3.7 %.
Its field rows (no eddy conductor here) take the couplings across the face
at the correcting position alone: summed over the period's positions they
left 8.8 % of the amplitude as offset in the second period (loss 1.7 %
off). With a capacitor in the NETWORK's loop (a second free state) the
periodic form placed back stops right after the mesh is read,
as do a rotor's series on the face, with the
stator's or alone there, also placed back and below THETA 1 (the field of
its current on its face edges turns with the rotor, which the correction's
one change of the grid unknowns does not follow: a rotor winding there of a
time constant near seven periods kept its current 42 to 54 % off the
settled period after two periods, one layer off the face within 0.3 %), and
the periodic form over saturating iron (there the differential inductance
changes with the current over the period).
The stator's bars on the face on their voltage supply beside a conducting
block of the rotor on the face (its eddy currents settling within the first
period): the anti-periodic full correction at THETA 1, placed back by N_BACK
1 and 2, at THETA 2/3 by 1, meets the settled period of a long plain run in
the second period within 1 % in the current's amplitude, offset and every
step and in the winding's and the block's losses (the plain run's offset 84 %
of the amplitude), except the block's mean loss with N_BACK 1 (1.0 %; 1.7 %
at THETA 2/3: the correction takes the block's face values in the rotor's
frame, while the stator's error reaches it at every position), which the
third period meets within 1 %; the NETWORK form gives the CIRCUIT's
currents; as a steady-current run (no moving conductor: the same periodic
state) by N_BACK 1 at THETA 1 the same, also with the scalar potential
under PHI_OPTION 1 (its sum over the period enters the correction's
right-hand side; without it the block's losses went to 1e13 times the
settled ones in the second period). The same block at 20 times the conductivity (its own time
constant about four periods) beside the bars on a given current: placed back
by N_BACK 1 and 2, and without N_BACK (at THETA 2/3 too, with the scalar
potential in the block, against the plain run without it), the third
period's step losses of the block within 1 % of its settled mean loss (a
long plain run's last period; the plain run's third period 53 % off; with the block's couplings
across the face summed over the period's positions the corrected runs came
out 181 % and 102 % off, without N_BACK 295 % and growing). Without N_BACK
beside the bars on their voltage supply the run stops right after the mesh
is read (the block's burst of eddy current in the step after each
correction leaves the supply's free current an offset of its own).
The stator's bars on the face with eddy currents of their own (CAL_Je 1,
their material conducting) on their voltage supply: the anti-periodic full
correction at THETA 1 (N_BACK 0 and 2), 2/3 (N_BACK 1, on a NETWORK) and
1/2 (N_BACK 1) brings the second period's mean current within 1e-4 of the
amplitude of the limit of the plain run's period means (their offset
decays geometrically; the plain run's second period 0.85 % off), its
amplitude and the loss within 0.1 % of the plain run's last period. On
their own current (constant: the periodic form), under the field of the
rotor's bars, their offset decays by about 2.4 a period: the periodic full
correction at THETA 1, also placed back (N_BACK 1 and 2) and as a
steady-current run, brings every step loss of the second period within 1 %
of the settled period's mean loss, of the third within 0.1 % (the plain run
7.6 and 3.1 %; the mean of the offset over the period, which the correction
took before, left 5.4 and 1.4 %); so it does over saturating iron by Newton
steps, also placed back by N_BACK 2, against a long plain Newton run; so
it does as steady-current steps beside a block of the stator resting on
the face (without the scalar potential: with it the band's tree stops the
run) and beside a ring of the
stator behind the bars moving on its regular mesh with and against the
rotor (PHI_OPTION 0 and 1; the motion makes the ring's settled loss half
as large again as at rest), every total step loss of the second period
within 1 % and of the third within 0.1 %, the conductor's own of the third
within 0.1 % of its mean; so it does over the saturating iron by the fixed
point (the vacuum's reluctivity in the step matrix, NON_LINEAR 1 and 3,
the offset carried through the law's tangent), against the last of 13
plain fixed-point periods, the third period within 0.3 % (the plain run's
periods still move by some 0.03 % a period); below THETA 1, by the fixed
point as steady-current steps and beside the moving ring with the scalar
potential in it it stops right after the mesh is read. The rotor's bars on the face on their own
current with eddy currents of their own are taken as an eddy-current
conductor of the rotor: placed back (THETA 1 N_BACK 1, THETA 2/3 N_BACK 2)
the second period's supply current within 0.2 % of its amplitude and the
bars' step losses within 1 % of their mean off the long plain run's last
period (its second period's loss 79 % off); the periodic form
stops as beside the block. Beside the rotor's block on the face they
count as an eddy-current conductor of the stator: placed back by N_BACK 1
at THETA 2/3 the second period's currents within 0.1 % of the amplitude,
the block's mean loss and the third period's step losses within 1 % of the
long plain run's last period; at THETA 1/2 the run stops right after the
mesh is read.
Beside the rotor's conductor the anti-periodic full correction keeps the
rotor rows' conductivity by a share of 1e-6 (those rows are periodic, and
N (T - R) has no rate term): without it the correction's solve diverged
along the gradients in the conductor (residual 1e-3 to 4e-2) and the
NETWORK form's currents came out twice the amplitude off the CIRCUIT's.
"""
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

bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")

HALF = bars.T_CELLS      # steps per half period: one grid step each
STEPS = 2 * HALF         # per period
DT = 1.0e-3
V0 = 0.05                # supply amplitude (V)
BAR_SIGMA = 3.0e7        # sets the winding's resistance
ROTOR_CURRENT = 2000.0   # the rotor bars' constant through-current (A)
LONG_PERIODS = 50
TOL = 0.02

CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 2 0 0\n* SERIES_IDS *\n1\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 1\nEND\n"
# The same loop through a capacitor: its voltage is a second free state.
NETWORK_CAPACITOR = "NETWORK 0 0\nVPS 1 1 2 1\nC 3 2 3 1.0\nFEM 2 3 1 1\nEND\n"
# The bars on the face: the rotor's (series 2) on a constant voltage of its
# own supply, its time constant well below a step, so that its current
# follows the field at once.
ROTOR_SIGMA, ROTOR_VOLTAGE = 1.0e5, 1.0
FACE_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                "REGION_PARALLEL *\n2 2 0 2 2 0 0\n* SERIES_IDS *\n1 2\n* K *\n1 0\n0 1\n"
                "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 3 0.0\nEND\n")
FACE_NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 1\nVPS 3 3 4 3\nFEM 4 4 3 2\nEND\n"


def stator_bars_on_face(pick):
    """The materials of pick with the stator's bars moved to r 0.5 .. 0.6."""
    def on_face(r, t, z):
        if 0.5 < r < 0.6 and bars.in_cells(t, (1, 1)):
            return bars.STATOR_GO
        if 0.5 < r < 0.6 and bars.in_cells(t, (6, 6)):
            return bars.STATOR_BACK
        m = pick(r, t, z)
        return bars.AIR if m in (bars.STATOR_GO, bars.STATOR_BACK) else m
    return on_face


def material(conductor):
    if conductor in ROTOR_FACE:
        return bars.bar_material(0.0, (0.4, 0.5))
    if conductor == "stator face":
        # The stator's bars moved onto the face (r 0.5 .. 0.6), the rotor's
        # off it at r 0.3 .. 0.4 on their constant current.
        return stator_bars_on_face(bars.bar_material(0.0))
    if conductor in ("face", "face eddy"):
        # Both series' bars on the face: the stator's at r 0.5 .. 0.6, the
        # rotor's at r 0.4 .. 0.5 (the stator's usual cells left air).
        return stator_bars_on_face(bars.bar_material(0.0, (0.4, 0.5)))
    pick = bars.bar_material(0.0)

    def with_block(r, t, z):
        if conductor and r < 0.3 and bars.in_cells(t % bars.SECTOR, (5, 6)):
            return bars.CONDUCTOR
        return pick(r, t, z)
    return with_block


# The iron of the sector saturating (the refusal below): B = mu0 H + Js (2/pi)
# atan(pi (mu_i - 1) mu0 H / (2 Js)) on a table of 400 points.
IRON_JS = 0.003


def saturating_curve():
    hs = [0.0] + [10.0 ** (6.0 * k / 399.0) for k in range(400)]
    points = [(h, qvlib.MU0 * h + IRON_JS * 2.0 / math.pi *
               math.atan(math.pi * 99.0 * qvlib.MU0 * h / (2.0 * IRON_JS))) for h in hs]
    return ("1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points) +
            "".join("%.10e %.10e\n" % q for q in points))


def run_input(periods, conductor, n_correct=0, option=0, n_back=0, network=False, theta=1.0, saturating=False):
    steps = periods * STEPS
    eddy = conductor in ("rotor face eddy", "face eddy")
    face = conductor in ("face", "face eddy") or conductor in ROTOR_FACE
    conductor = conductor is True
    materials = [(bars.IRON, 0, 0, 100.0), (bars.AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (bars.STATOR_GO, bars.STATOR_BACK, bars.ROTOR_GO, bars.ROTOR_BACK)]
    if conductor:
        materials.append((bars.CONDUCTOR, 0, 0, 1.0))
    # The rotor's field steady in its frame (bars on a constant current, or
    # on the face on a constant voltage), or, beside the conducting block,
    # no rotor field: a field present from t = 0 would start the block's
    # own screening current, of a time constant near the period, which the
    # periodic form takes out only to first order (see the module's text).
    rotor = "" if conductor else bars.elmcur(2, bars.ROTOR_GO, bars.ROTOR_BACK, 1, ROTOR_CURRENT)
    if face:
        rotor = bars.elmcur(2, bars.ROTOR_GO, bars.ROTOR_BACK, 1, 1.0, ROTOR_SIGMA)
    supply = (FACE_NETWORK if network else FACE_CIRCUIT) if face else (NETWORK if network else CIRCUIT)
    source = bars.elmcur(1, bars.STATOR_GO, bars.STATOR_BACK, 0, 1.0, BAR_SIGMA) + rotor + supply
    if eddy:
        # The rotor bars keep their material's conductivity (CAL_Je 1).
        for part in ("%d 1 2 %r %r " % (bars.ROTOR_GO, 1.0, ROTOR_SIGMA),
                     "%d 2 1 %r %r " % (bars.ROTOR_BACK, 1.0, ROTOR_SIGMA)):
            source = qvlib.swap(source, part + "0\n", part + "1\n")
    if saturating:
        materials = [(m, a, 1 if m == bars.IRON else b, mu) for m, a, b, mu in materials]
        text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-10, energy=0, nonlinear=1,
                                   newton_conv=1.0e-3, newton_iterations=50, curves=saturating_curve())
    else:
        text = qvlib.control_input(materials=materials, source=source, iccg_conv=1.0e-10, energy=0)
    if eddy:
        for m in (bars.ROTOR_GO, bars.ROTOR_BACK):
            text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % m, "%d 0 0 %r 1 0 0 0 0 0\n" % (m, ROTOR_SIGMA))
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r 0 0 0" % theta)
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 0 0")
    if conductor:
        mat = "%d 0 0 0 1 0 0 0 0 0\n" % bars.CONDUCTOR
        text = qvlib.swap(text, mat, "%d 0 0 %r 1 0 0 0 0 0\n" % (bars.CONDUCTOR, bars.CONDUCTOR_SIGMA))
    text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r -90\n"
                      % (V0, STEPS * DT))
    text = sector.sliding_sector(text, bars.T_CELLS, bars.FACE_MAT, bars.SECTOR, 0.0, bars.STEP / DT)
    if face:
        # Time function 3 (2 turns the rotor): the rotor supply's constant voltage.
        text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
        text = qvlib.swap(text, "%r %r -90\n" % (V0, STEPS * DT),
                          "%r %r -90\n* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *"
                          "  C5    *   C6    *\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                          % (V0, STEPS * DT, ROTOR_VOLTAGE))
    text = qvlib.swap(text, "\n2 0 %d %d 0 0 1 0\n" % (bars.T_CELLS, bars.FACE_MAT),
                      "\n2 1 %d %d 0 0 1 0\n" % (bars.T_CELLS, bars.FACE_MAT))
    text = qvlib.transient_steps(text, steps, DT, n_correct, n_back, option)
    if saturating:
        text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 1 0 0")
    return qvlib.card(text, "Q_AVERAGE * HEAT", "0 1 0 0")


def run(exe, rundir, text, conductor):
    bars.mesh_dir(rundir, material(conductor), True)
    return qvlib.run(exe, rundir, text)


def currents(rundir, doc):
    if "NETWORK" in doc:
        return doc["NETWORK"]["CURRENT"]["2"]
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]


def losses(doc, conductor):
    """Per stored step: the winding's R I^2 plus the rotor block's Joule loss."""
    heat = doc.get("HEAT", {})
    winding = heat.get("SOURCE", {}).get("1", [])
    block = heat.get("JOULE", {}).get("TOTAL", []) if conductor else [0.0] * len(winding)
    if not winding or len(block) != len(winding):
        qvlib.fail("HEAT SOURCE 1 and JOULE TOTAL per step expected: %s" % list(heat))
    return [a + b for a, b in zip(winding, block)]


def period(values, k):
    v = values[k * STEPS:(k + 1) * STEPS]
    if len(v) != STEPS:
        qvlib.fail("period %d: %d values" % (k, len(v)))
    return v


# name, N_CORRECT, TP_EEC_OPTION, N_BACK, NETWORK; the largest difference of
# a step's current to the periodic state's (of its amplitude). The periodic
# form takes the offset out to first order in T / tau: what it leaves (about
# T / 2 tau of the offset it corrects, whatever theta, as the scalar R-L
# recurrence shows) shows in the steps of the second period.
RUNS = (("uncorrected", 0, 0, 0, False, None),
        ("periodic", STEPS, 0, 0, False, 0.05),
        ("anti-periodic", -HALF, 0, 0, False, TOL),
        ("anti-periodic N_BACK 2", -HALF, 0, 2, False, TOL),
        ("simplified", -HALF, 1, 0, False, TOL),
        ("network periodic", STEPS, 0, 0, True, None),
        ("network anti-periodic", -HALF, 0, 0, True, None))


# The stator's bars on the face with eddy currents of their own (CAL_Je 1,
# their material conducting) on their voltage supply: the anti-periodic
# full correction takes them as it takes a plate on the face. name,
# N_BACK, NETWORK, THETA (0: 2/3).
CONDUCTING_BAR_RUNS = (("uncorrected", None, 0, False, 1.0),
                       ("full anti-periodic", -HALF, 0, False, 1.0),
                       ("full anti-periodic N_BACK 2", -HALF, 2, False, 1.0),
                       ("network full anti-periodic N_BACK 1 THETA 2/3", -HALF, 1, True, 0.0),
                       ("full anti-periodic N_BACK 1 THETA 1/2", -HALF, 1, False, 0.5))
# The corrected second period's mean current against the limit of the plain
# run's period means (of the amplitude; measured <= 2.6e-5, the plain run
# 8.5e-3), its amplitude and loss against the plain run's last period.
CONDUCTING_BAR_OFFSET_TOL = 1.0e-4
CONDUCTING_BAR_TOL = 1.0e-3


def conducting_bars(text):
    """The stator series' bars with CAL_Je 1, their material conducting."""
    for go, into, out in ((bars.STATOR_GO, 1, 2), (bars.STATOR_BACK, 2, 1)):
        part = "%d %d %d %r %r " % (go, into, out, 1.0, BAR_SIGMA)
        text = qvlib.swap(text, part + "0\n", part + "1\n")
        text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % go, "%d 0 0 %r 1 0 0 0 0 0\n" % (go, BAR_SIGMA))
    return text


def conducting_bar_model(exe, work):
    """The plain run's period means m_k tend to the periodic state's geometrically
    (its offset decays by a constant factor a period); their limit is
    m - (m - m')^2 / (m - 2 m' + m'') of its last three periods (m'' first)."""
    failures = []
    label = "stator's conducting bars on the face"
    settled = {}
    for name, n_correct, n_back, network, theta in CONDUCTING_BAR_RUNS:
        if theta not in settled:
            rundir = os.path.join(work, "conducting_bars_long_%g" % theta)
            doc = run(exe, rundir, conducting_bars(run_input(LONG_PERIODS, "stator face", theta=theta)),
                      "stator face")
            cur, loss = currents(rundir, doc), doc["HEAT"]["SOURCE"]["1"]
            last = period(cur, LONG_PERIODS - 1)
            a, b, m = (mean(period(cur, k)) for k in range(LONG_PERIODS - 3, LONG_PERIODS))
            settled[theta] = ((max(last) - min(last)) / 2, m - (m - b) ** 2 / (m - 2 * b + a),
                              mean(period(loss, LONG_PERIODS - 1)))
        amplitude, limit, mean_loss = settled[theta]
        rundir = os.path.join(work, "conducting_bars_" + name.replace(" ", "_").replace("/", "_"))
        doc = run(exe, rundir, conducting_bars(run_input(3, "stator face", n_correct or 0, 0, n_back, network, theta)),
                  "stator face")
        second = period(currents(rundir, doc), 1)
        offset = abs(mean(second) - limit) / amplitude
        amp_err = abs((max(second) - min(second)) / 2 - amplitude) / amplitude
        loss_err = abs(mean(period(doc["HEAT"]["SOURCE"]["1"], 1)) - mean_loss) / mean_loss
        print("%s, %-46s second period: offset %.4f %%, amplitude %.4f %%, loss %.4f %% off the periodic state"
              % (label, name, 100 * offset, 100 * amp_err, 100 * loss_err))
        if n_correct is None:
            if offset < 30 * CONDUCTING_BAR_OFFSET_TOL:
                failures.append("%s, uncorrected: the offset is gone already (%.4f %%)" % (label, 100 * offset))
        elif offset > CONDUCTING_BAR_OFFSET_TOL or max(amp_err, loss_err) > CONDUCTING_BAR_TOL:
            failures.append("%s, %s: offset %.4f %%, amplitude %.4f %%, loss %.4f %% off the periodic state"
                            % (label, name, 100 * offset, 100 * amp_err, 100 * loss_err))
    # Beside the rotor's block on the face (placed back, THETA 2/3): the
    # bars count as an eddy-current conductor of the stator there.
    beside = "stator's conducting bars on the face beside the rotor's block"
    values = []
    for periods, n_correct in ((ROTOR_BLOCK_PERIODS, 0), (3, -HALF)):
        rundir = os.path.join(work, "conducting_bars_block_%d" % periods)
        bars.mesh_dir(rundir, rotor_block_pick(), True)
        text = conducting_bars(run_input(periods, True, n_correct, 0, 1 if n_correct else 0, False, 0.0))
        text = qvlib.swap(text, "\n%d 0 0 %r 1 " % (bars.CONDUCTOR, bars.CONDUCTOR_SIGMA),
                          "\n%d 0 0 %r 1 " % (bars.CONDUCTOR, BLOCK_SIGMA))
        doc = qvlib.run(exe, rundir, text)
        # The conductors' total holds the bars' loss (listed with their series).
        values.append((currents(rundir, doc), [t - b for t, b in zip(doc["HEAT"]["JOULE"]["TOTAL"],
                                                                      doc["HEAT"]["SOURCE"]["1"])]))
    (ref_current, ref_block), (cur, block) = ((period(a, k), period(b, k)) for (a, b), k in
                                              zip(values, (ROTOR_BLOCK_PERIODS - 1, 1)))
    amplitude, ref_mean = (max(ref_current) - min(ref_current)) / 2, mean(ref_block)
    step_err = max(abs(a - b) for a, b in zip(cur, ref_current)) / amplitude
    loss_err = abs(mean(block) - ref_mean) / ref_mean
    third = max(abs(a - b) for a, b in zip(period(values[1][1], 2), ref_block)) / ref_mean
    print("%s: second period's currents %.4f %% of the amplitude, block's mean loss %.3f %%, third period's block "
          "step losses %.3f %% off the periodic state" % (beside, 100 * step_err, 100 * loss_err, 100 * third))
    if step_err > CONDUCTING_BAR_TOL or loss_err > FACE_TOL or third > FACE_TOL:
        failures.append("%s: %.4f, %.3f and %.3f %% off" % (beside, 100 * step_err, 100 * loss_err, 100 * third))
    rundir = os.path.join(work, "conducting_bars_block_refused")
    bars.mesh_dir(rundir, rotor_block_pick(), True)
    qvlib.expect_stopped_after_mesh(
        exe, rundir, conducting_bars(run_input(1, True, -HALF, 0, 1, False, 0.5)),
        "TP_EEC_OPTION 0 at THETA 0.5 beside an eddy-current conductor of the rotor mesh on a face with an "
        "eddy-current conductor of the stator mesh on a face as well (element", "system_matrices",
        label="%s, THETA 1/2" % beside)
    # The rotor's bars on the face on their own current of 1 A (their eddy
    # currents alone) beside the stator's bars off the face on their supply:
    # taken as an eddy-current conductor of the rotor.
    rotor = "rotor's conducting bars on their own current on the face"
    for theta, n_back in ((1.0, 1), (0.0, 2)):
        values = []
        for periods, n_correct in ((LONG_PERIODS, 0), (3, -HALF)):
            rundir = os.path.join(work, "conducting_rotor_bars_%d_%g" % (periods, theta))
            bars.mesh_dir(rundir, material("rotor face eddy"), True)
            text = run_input(periods, "rotor face eddy", n_correct, 0, n_back if n_correct else 0, False, theta)
            doc = qvlib.run(exe, rundir, qvlib.swap(text, FACE_CIRCUIT, CIRCUIT))
            values.append((currents(rundir, doc), doc["HEAT"]["SOURCE"]["2"]))
        (ref_current, ref_loss), (cur, loss) = ((period(a, k), period(b, k)) for (a, b), k in
                                                zip(values, (LONG_PERIODS - 1, 1)))
        amplitude, ref_mean = (max(ref_current) - min(ref_current)) / 2, mean(ref_loss)
        step_err = max(abs(a - b) for a, b in zip(cur, ref_current)) / amplitude
        loss_err = max(abs(a - b) for a, b in zip(loss, ref_loss)) / ref_mean
        print("%s, THETA %s, N_BACK %d: second period's currents %.3f %% of the amplitude, the bars' step losses "
              "%.3f %% of their mean off the periodic state" % (rotor, THETA_NAMES[theta], n_back, 100 * step_err,
                                                                 100 * loss_err))
        plain = abs(mean(period(values[0][1], 1)) - ref_mean) / ref_mean
        if step_err > ROTOR_FACE_TOL or loss_err > FACE_TOL or plain < 10 * FACE_TOL:
            failures.append("%s, THETA %s: %.3f and %.3f %% off (the plain run's mean loss %.1f %%)"
                            % (rotor, THETA_NAMES[theta], 100 * step_err, 100 * loss_err, 100 * plain))
    failures += own_current_bars(exe, work)
    failures += beside_bars(exe, work)
    failures += fixed_point_bars(exe, work)
    # On their own current (no supply: constant, so the periodic form) the
    # stator's bars below THETA 1 and by the fixed point as steady-current
    # steps, and the rotor's in the periodic form, stop the full correction
    # right after the mesh is read.
    own = ("in the periodic form (N_CORRECT positive) beside the conducting conductor (CAL_Je 1) of a conductor "
           "series of the stator mesh on its own current is not available in this build ")
    for name, conductor, n_correct, theta, fixed_point, message in (
            ("stator bars on their own current, periodic, THETA 2/3", "stator face", STEPS, 0.0, False,
             own + "below THETA 1"),
            ("stator bars on their own current, periodic, fixed point, steady current", "stator face", STEPS, 1.0,
             True, own + "by the fixed point (NON_LINEAR 3, NON_LINEAR_METHOD other than 0) as steady-current steps"),
            ("rotor bars on their own current, periodic", "rotor face eddy", STEPS, 1.0, False,
             "beside an eddy-current conductor of the rotor mesh on a face is not available in this build with the "
             "periodic form")):
        rundir = os.path.join(work, "conducting_bars_refused_" + name.replace(",", "").replace(" ", "_"))
        bars.mesh_dir(rundir, material(conductor), True)
        text = run_input(1, conductor, n_correct, theta=theta, saturating=fixed_point)
        if fixed_point:
            text = qvlib.with_card(steady_current_form(text), "* NON_LINEAR_CONV", "0.001 1.0 50 0 0 0 0 1")
            text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 1 0 1")
        if conductor == "stator face":
            text = conducting_bars(text)
        text = text[:text.index("CIRCUIT\n")] + text[text.index("END\n", text.index("CIRCUIT\n")) + 4:]
        qvlib.expect_stopped_after_mesh(exe, rundir, text, "conducts and has an edge on a sliding surface: the "
                                        "time-periodic correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 " + message,
                                        "system_matrices", label="%s: %s" % (label, name))
    return failures


# The stator's bars on their own current (1 A, constant) with eddy currents
# of their own, under the field of the rotor's bars: their offset falls by
# about 2.4 a period. name, N_BACK, steady-current steps (PHI_OPTION 0, no
# moving conductor: the same equations, against the transient long run),
# saturating iron (Newton steps, against a long plain Newton run); the
# periodic full correction at THETA 1.
OWN_CURRENT_BAR_RUNS = (("uncorrected", None, False, False), ("periodic", 0, False, False),
                        ("periodic N_BACK 1", 1, False, False), ("periodic N_BACK 2", 2, False, False),
                        ("periodic steady current", 0, True, False), ("uncorrected Newton", None, False, True),
                        ("periodic Newton", 0, False, True), ("periodic Newton N_BACK 2", 2, False, True),
                        ("periodic Newton steady current", 0, True, True))
OWN_CURRENT_BAR_PERIODS = {False: 40, True: 120}


def without_circuit(text):
    start = text.index("CIRCUIT\n")
    return text[:start] + text[text.index("END\n", start) + 4:]


def own_current_bars(exe, work):
    """The periodic full correction beside the stator's conducting bars on
    the face on their own current, over linear or saturating iron: every
    step loss of the second period within 1 % of the settled period's mean
    loss (a long plain run's last period, Newton steps over the saturating
    iron), of the third within 0.1 %; the plain run more than 5 % off in the
    second period."""
    failures = []
    label = "stator's conducting bars on their own current"
    loss = {}
    longs = tuple(("long Newton" if saturating else "long", None, False, saturating) for saturating in (False, True))
    for name, n_back, steady, saturating in longs + OWN_CURRENT_BAR_RUNS:
        periods = OWN_CURRENT_BAR_PERIODS[saturating] if name.startswith("long") else 3
        rundir = os.path.join(work, "own_current_bars_" + name.replace(" ", "_"))
        text = conducting_bars(without_circuit(run_input(periods, "stator face", 0 if n_back is None else STEPS, 0,
                                                         n_back or 0, saturating=saturating)))
        if steady:
            text = steady_current_form(text)
            if saturating:
                text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 1 0 1")
        doc = run(exe, rundir, text, "stator face")
        loss[name] = doc["HEAT"]["JOULE"]["TOTAL"]
    refs = {saturating: period(loss[name], OWN_CURRENT_BAR_PERIODS[saturating] - 1)
            for name, _, _, saturating in longs}
    for name, n_back, steady, saturating in OWN_CURRENT_BAR_RUNS:
        ref = refs[saturating]
        ref_mean = mean(ref)
        off = [max(abs(a - b) for a, b in zip(period(loss[name], k), ref)) / ref_mean for k in (1, 2)]
        print("%s, %-31s: step losses of periods 2, 3 %.3f %%, %.3f %% off the periodic state"
              % (label, name, 100 * off[0], 100 * off[1]))
        if n_back is None:
            if off[0] < 0.05:
                failures.append("%s, uncorrected: the offset is gone already (%.3f %%)" % (label, 100 * off[0]))
        elif off[0] > 0.01 or off[1] > 0.001:
            failures.append("%s, %s: %.3f and %.3f %% off" % (label, name, 100 * off[0], 100 * off[1]))
    return failures


# Beside the same bars, steady-current steps: a block of the stator (without
# the scalar potential) resting on the face in cell 4, or a ring of
# the stator behind the bars, past one thin air layer (r 0.62 .. 0.7), moving
# on its regular mesh at the rotor's speed with it or against it (the motion
# terms carry about a third of its settled loss). name, conductor, N_BACK,
# PHI_OPTION.
BESIDE_BAR_RUNS = (("block, PHI_OPTION 1, N_BACK 1", "block", 1, 1),
                   ("ring with the rotor, N_BACK 0", "ring with", 0, 0),
                   ("ring against the rotor, PHI_OPTION 1, N_BACK 2", "ring against", 2, 1))
BESIDE_BLOCK_CELLS, BESIDE_BLOCK_SIGMA = (4, 4), 1.0e7
RING, RING_SIGMA, RING_RADII = 13, 3.0e6, (0.62, 0.7)
RING_VELOCITY = bars.STEP / DT    # degrees/s, the rotor's
BESIDE_BAR_PERIODS = 40


def beside_bars_pick(conductor):
    base = material("stator face")

    def pick(r, t, z):
        if conductor == "block" and 0.5 < r < 0.6 and bars.in_cells(t, BESIDE_BLOCK_CELLS):
            return bars.CONDUCTOR
        if conductor.startswith("ring") and RING_RADII[0] < r < RING_RADII[1]:
            return RING
        return base(r, t, z)
    return pick


def beside_bars_text(periods, conductor, n_back, phi_option, potential=None):
    """The bars on their own current as steady-current steps beside the
    conductor (n_back None: a plain run)."""
    text = conducting_bars(without_circuit(run_input(periods, "stator face", 0 if n_back is None else STEPS, 0,
                                                     n_back or 0)))
    text = steady_current_form(text)
    block = conductor == "block"
    mat_id, sigma = (bars.CONDUCTOR, BESIDE_BLOCK_SIGMA) if block else (RING, RING_SIGMA)
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n6 0 0\n",
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n7 0 0\n")
    text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % bars.AIR,
                      "\n%d 0 0 0 1 0 0 0 0 0\n%d 0 0 %r 1 0 0 0 0 0\n" % (bars.AIR, mat_id, sigma))
    if not block:
        velocity = {"ring with": RING_VELOCITY, "ring against": -RING_VELOCITY, "ring at rest": 0.0}[conductor]
        text = qvlib.swap(text, "* NO_REGULAR_MESH *\n0\n",
                          "* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n"
                          "* MAT_ID_NOS *\n%d\n" % (velocity, bars.T_CELLS, RING))
    if potential is None:
        # The block without the scalar potential: with it the band's tree
        # beside a stator conductor on the face stops the run (without a
        # tree the corrections grew without bound).
        potential = 0
    return qvlib.with_card(text, "* POTENTIAL", "%d 0 %d 0" % (potential, phi_option))


def beside_bars_mesh(rundir, conductor):
    # The ring's radii split the stator's middle layer.
    radii = bars.RS_STATOR
    if conductor.startswith("ring"):
        bars.RS_STATOR = [0.5, 0.6, RING_RADII[0], RING_RADII[1], 0.8]
    try:
        bars.mesh_dir(rundir, beside_bars_pick(conductor), True)
    finally:
        bars.RS_STATOR = radii


def beside_bars_losses(exe, rundir, text, conductor):
    beside_bars_mesh(rundir, conductor)
    joule = qvlib.run(exe, rundir, text)["HEAT"]["JOULE"]
    return joule["TOTAL"], joule[str(bars.CONDUCTOR if conductor == "block" else RING)]


def beside_bars(exe, work):
    """The periodic full correction beside the stator's conducting bars on
    their own current, as steady-current steps beside a resting block or a
    ring moving on its regular mesh: every step's total loss of the second period within 1 % of the settled period's mean
    loss (a long plain run's last period), of the third within 0.1 %, and
    the conductor's own step losses of the third period within 0.1 % of its
    settled mean; the moving ring's settled loss at least 1.3 times the ring's
    at rest. With the scalar potential in the moving ring the run stops right
    after the mesh is read."""
    failures, settled = [], {}
    label = "stator's conducting bars on their own current, steady-current steps"
    for conductor in ("block", "ring with", "ring against", "ring at rest"):
        rundir = os.path.join(work, "beside_bars_long_" + conductor.replace(" ", "_"))
        losses = beside_bars_losses(exe, rundir, beside_bars_text(BESIDE_BAR_PERIODS, conductor, None, 0), conductor)
        settled[conductor] = [period(v, BESIDE_BAR_PERIODS - 1) for v in losses]
    rest = mean(settled["ring at rest"][1])
    for conductor in ("ring with", "ring against"):
        ratio = mean(settled[conductor][1]) / rest
        print("%s: the ring's settled loss %s %.3f times its loss at rest" % (label, conductor, ratio))
        if ratio < 1.3:
            failures.append("%s: the ring's motion changes its loss by a factor %.3f only" % (label, ratio))
    for name, conductor, n_back, phi_option in BESIDE_BAR_RUNS:
        rundir = os.path.join(work, "beside_bars_" + name.replace(",", "").replace(" ", "_"))
        losses = beside_bars_losses(exe, rundir, beside_bars_text(3, conductor, n_back, phi_option), conductor)
        off = []
        for values, ref in zip(losses, settled[conductor]):
            off.append([max(abs(a - b) for a, b in zip(period(values, k), ref)) / mean(ref) for k in (1, 2)])
        print("%s, %s: step losses of periods 2, 3 %.3f %%, %.3f %% off the periodic state (the %s's own %.3f %%, "
              "%.3f %%)" % (label, name, 100 * off[0][0], 100 * off[0][1], conductor.split()[0], 100 * off[1][0],
                            100 * off[1][1]))
        if off[0][0] > 0.01 or off[0][1] > 0.001 or off[1][1] > 0.001:
            failures.append("%s, %s: %.3f, %.3f and %.3f %% off" % (label, name, 100 * off[0][0], 100 * off[0][1],
                                                                    100 * off[1][1]))
    rundir = os.path.join(work, "beside_bars_refused_ring_potential")
    beside_bars_mesh(rundir, "ring with")
    qvlib.expect_stopped_after_mesh(exe, rundir, beside_bars_text(1, "ring with", 0, 1, potential=2),
                                    "conducts and has an edge on a sliding surface: the time-periodic correction "
                                    "(N_CORRECT, N_BACK) with TP_EEC_OPTION 0 in the periodic form (N_CORRECT "
                                    "positive) beside the conducting conductor (CAL_Je 1) of a conductor series of "
                                    "the stator mesh on its own current is not available in this build in "
                                    "steady-current runs beside a conductor moving on a regular mesh with the scalar "
                                    "potential", "system_matrices", label="%s: the ring with the scalar potential"
                                    % label)
    return failures


# The same bars over the saturating iron by the fixed point: name,
# NON_LINEAR, N_BACK, steady-current steps. The vacuum's reluctivity
# (NON_LINEAR_METHOD -1) in the step matrix: the offset's course needs the
# law's tangent (the secant of NON_LINEAR_METHOD 1 does not converge on this
# curve: its iterates alternate between two states from the sixth step on).
FIXED_POINT_BAR_RUNS = (("NON_LINEAR_METHOD -1", 1, 0, False), ("NON_LINEAR_METHOD -1, N_BACK 2", 1, 2, False),
                        ("NON_LINEAR 3, N_BACK 1", 3, 1, False))
# The plain fixed-point run's last period (later its solves stall: a
# curl-free part of its solution grows about 2.3 times a period).
FIXED_POINT_BAR_PERIODS = 13


def fixed_point_bars_text(periods, non_linear, n_back, steady):
    text = conducting_bars(without_circuit(run_input(periods, "stator face", 0 if n_back is None else STEPS, 0,
                                                     n_back or 0, saturating=True)))
    if steady:
        text = steady_current_form(text)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 %d 0 %d" % (non_linear, 1 if steady else 0))
    return qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-05 1.0 1000 0 0 0 0 -1")


def fixed_point_bars(exe, work):
    """The periodic full correction beside the stator's conducting bars on
    their own current over saturating iron by the fixed point: every step
    loss of the second period within 1 % of the settled period's mean loss
    (a plain fixed-point run's last period), of the third within 0.3 % (the
    plain run's own periods still move by some 0.03 % a period); the plain
    run more than 5 % off in the second period."""
    failures = []
    label = "stator's conducting bars on their own current, fixed point"
    rundir = os.path.join(work, "fixed_point_bars_long")
    bars.mesh_dir(rundir, material("stator face"), True)
    plain = qvlib.run(exe, rundir, fixed_point_bars_text(FIXED_POINT_BAR_PERIODS, 1, None, False))
    plain = plain["HEAT"]["JOULE"]["TOTAL"]
    ref = period(plain, FIXED_POINT_BAR_PERIODS - 1)
    ref_mean = mean(ref)
    second = max(abs(a - b) for a, b in zip(period(plain, 1), ref)) / ref_mean
    print("%s, plain run: step losses of period 2 %.3f %% off its last period" % (label, 100 * second))
    if second < 0.05:
        failures.append("%s, plain run: the offset is gone already (%.3f %%)" % (label, 100 * second))
    for name, non_linear, n_back, steady in FIXED_POINT_BAR_RUNS:
        rundir = os.path.join(work, "fixed_point_bars_" + name.replace(",", "").replace(" ", "_"))
        bars.mesh_dir(rundir, material("stator face"), True)
        loss = qvlib.run(exe, rundir, fixed_point_bars_text(3, non_linear, n_back, steady))["HEAT"]["JOULE"]["TOTAL"]
        off = [max(abs(a - b) for a, b in zip(period(loss, k), ref)) / ref_mean for k in (1, 2)]
        print("%s, %s: step losses of periods 2, 3 %.3f %%, %.3f %% off the periodic state"
              % (label, name, 100 * off[0], 100 * off[1]))
        if off[0] > 0.01 or off[1] > 0.003:
            failures.append("%s, %s: %.3f and %.3f %% off" % (label, name, 100 * off[0], 100 * off[1]))
    return failures


def model(exe, work, conductor):
    failures = []
    label = "with a conducting rotor block" if conductor else "without eddy conductors"
    tag = "block" if conductor else "air"
    rundir = os.path.join(work, tag + "_long")
    doc = run(exe, rundir, run_input(LONG_PERIODS, conductor), conductor)
    ref_current = period(currents(rundir, doc), LONG_PERIODS - 1)
    ref_loss = period(losses(doc, conductor), LONG_PERIODS - 1)
    amplitude = (max(ref_current) - min(ref_current)) / 2
    ref_mean_loss = sum(ref_loss) / STEPS
    block = sum(period(doc["HEAT"]["JOULE"]["TOTAL"], LONG_PERIODS - 1)) / STEPS if conductor else 0.0
    print("%s, periodic state (period %d of the plain run): current amplitude %.5e A, mean %.2e A, loss %.5e W "
          "(rotor block %.3e W)" % (label, LONG_PERIODS, amplitude, sum(ref_current) / STEPS, ref_mean_loss, block))
    if conductor and block < 0.05 * ref_mean_loss:
        failures.append("%s: the rotor block takes no share of the loss (%.3e W)" % (label, block))
    circuit_currents = {}
    for name, n_correct, option, n_back, network, most_step in RUNS:
        rundir = os.path.join(work, tag + "_" + name.replace(" ", "_"))
        text = run_input(3, conductor, n_correct, option, n_back, network)
        doc = run(exe, rundir, text, conductor)
        # No rotor series on a supply here (the rotor bars on a given current).
        failures += kept_rotor_current_warning(rundir, "%s, %s" % (label, name), False)
        current, loss = currents(rundir, doc), losses(doc, conductor)
        if len(current) != 3 * STEPS:
            failures.append("%s, %s: %d step currents for %d steps" % (label, name, len(current), 3 * STEPS))
            continue
        if network:
            other = circuit_currents[name[len("network "):]]  # the same currents
            worst = max(abs(a - b) for a, b in zip(current, other)) / amplitude
            failures += network_as_circuit(label, name, worst)
            continue
        circuit_currents[name] = current
        second = period(current, 1)
        offset = abs(sum(second) / STEPS) / amplitude
        amp_err = abs((max(second) - min(second)) / 2 - amplitude) / amplitude
        step_err = max(abs(a - b) for a, b in zip(second, ref_current)) / amplitude
        loss_err = abs(sum(period(loss, 1)) / STEPS - ref_mean_loss) / ref_mean_loss
        print("%s, %-22s second period: current offset %.4f, amplitude %.3f %% off, steps up to %.3f %% off, loss "
              "%.3f %% off" % (label, name, offset, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if n_correct == 0:
            if offset < 0.2 or loss_err < 10 * TOL:
                failures.append("%s, uncorrected: the offset is gone already (%.3f, %.3f)" % (label, offset, loss_err))
            continue
        if amp_err > TOL or step_err > most_step or loss_err > TOL:
            failures.append("%s, %s: current amplitude %.2f %% off, steps up to %.2f %% off, loss %.2f %% off"
                            % (label, name, 100 * amp_err, 100 * step_err, 100 * loss_err))
        if name in ("periodic", "anti-periodic N_BACK 2") and not qvlib.post_only_rerun_reproduces(
                exe, rundir, text, lambda d, doc: (doc.get("HEAT"), currents(d, doc))):
            failures.append("%s, %s: the post-processing-only rerun does not reproduce the outputs" % (label, name))
    return failures


def network_as_circuit(label, name, worst):
    """The NETWORK form of a supply drives the same currents as the CIRCUIT
    form: worst is their largest difference, relative to the current. The
    correction solves of the two forms end at different residuals (their
    rotor rows are singular along the gradients in the rotor's conductor)."""
    print("%s, %-22s: currents of the CIRCUIT run to %.1e" % (label, name, worst))
    return ["%s, %s: currents off the CIRCUIT run by %.2e" % (label, name, worst)] if worst > 1e-4 else []


KEPT_ROTOR_CURRENT = "the simplified anti-periodic correction leaves the current of the rotor mesh's "


def kept_rotor_current_warning(rundir, label, expected, supply=None):
    """The simplified anti-periodic correction keeps the currents of the
    rotor's series (they repeat over the half period, and two states do not
    tell them from a decaying offset): the run warns once, naming the series
    and its supply, and only then."""
    with open(os.path.join(rundir, ".stderr"), errors="replace") as f:
        count = f.read().count(KEPT_ROTOR_CURRENT + ("series 2 (%s)" % supply if expected else ""))
    if count != (1 if expected else 0):
        return ["%s: the warning of the rotor series' kept current given %d times" % (label, count)]
    return []


def supply_series(doc, label):
    """Per stored step: the stator supply's (or network loop's) current, the
    rotor's, and the two series' R I^2."""
    if "NETWORK" in doc:
        current = doc["NETWORK"]["CURRENT"]
        stator, rotor = current.get("2", []), current.get("4", [])
    else:
        current = doc.get("POWER_SOURCES", {}).get("CURRENT", {})
        stator, rotor = current.get("1", []), current.get("2", [])
    heat = doc.get("HEAT", {}).get("SOURCE", {})
    values = (stator, rotor, heat.get("1", []), heat.get("2", []))
    if not stator or any(len(v) != len(stator) for v in values):
        qvlib.fail("%s: the two supplies' currents and HEAT SOURCE 1 and 2 per step expected" % label)
    return values


def mean(values):
    return sum(values) / len(values)


def face_figures(values, k):
    """Of period k: the stator current's amplitude and mean, the rotor
    current's mean, the stator's and the rotor's mean loss."""
    stator, rotor, stator_loss, rotor_loss = (period(v, k) for v in values)
    return ((max(stator) - min(stator)) / 2, mean(stator), mean(rotor), mean(stator_loss), mean(rotor_loss))


# Both series' bars on the face, each on its own voltage supply: name,
# N_CORRECT, TP_EEC_OPTION, N_BACK, NETWORK, THETA (0: 2/3). The anti-periodic form keeps
# the rotor supply's current (it repeats) and halves the difference of the
# stator's, whose offset decays over about seven periods. The steps right
# after a correction carry a transient of the two coupled series that dies
# out within a few steps (the rotor's current 3.6 % of its mean off in the
# first, 0.2 % in the fourth).
FACE_RUNS = (("uncorrected", 0, 0, 0, False, 1.0),
             ("simplified", -HALF, 1, 0, False, 1.0),
             ("simplified N_BACK 2", -HALF, 1, 2, False, 1.0),
             ("network simplified", -HALF, 1, 0, True, 1.0),
             ("simplified THETA 2/3", -HALF, 1, 0, False, 0.0),
             ("simplified N_BACK 2 THETA 2/3", -HALF, 1, 2, False, 0.0),
             ("simplified THETA 1/2", -HALF, 1, 0, False, 0.5),
             ("simplified N_BACK 1 THETA 1/2", -HALF, 1, 1, False, 0.5),
             ("simplified N_BACK 2 THETA 1/2", -HALF, 1, 2, False, 0.5),
             ("network simplified N_BACK 2 THETA 1/2", -HALF, 1, 2, True, 0.5))
THETA_NAMES = {1.0: "1", 0.0: "2/3", 0.5: "1/2"}
FACE_TOL = 0.01
# The rotor's bars alone on the face, as given currents (nothing conducts
# with a rate: theta changes no result) and with eddy currents of their own.
ROTOR_FACE = {"rotor face": FACE_RUNS[:3],
              "rotor face eddy": FACE_RUNS[:3] + FACE_RUNS[4:6]}
ROTOR_FACE_TOL = 0.002
# Both series' bars on the face, the rotor's with eddy currents of their
# own: their third period (the second at THETA 2/3 without N_BACK: rotor
# bars' loss 1.0 % off, settling from the correction's jump).
FACE_EDDY_RUNS = FACE_RUNS[:3] + FACE_RUNS[4:]


def face_model(exe, work, conductor="face", runs=FACE_RUNS, tol=FACE_TOL, measured=1):
    failures = []
    label = {"face": "series on the face", "rotor face": "rotor series on the face",
             "rotor face eddy": "rotor series with eddy currents on the face",
             "face eddy": "series on the face, the rotor's with eddy currents"}[conductor]
    tag = conductor.replace(" ", "_")
    periodic = {}
    circuit = {}
    for name, n_correct, option, n_back, network, theta in runs:
        if theta not in periodic:
            doc = run(exe, os.path.join(work, "%s_long_%g" % (tag, theta)),
                      run_input(LONG_PERIODS, conductor, theta=theta), conductor)
            periodic[theta] = face_figures(supply_series(doc, label), LONG_PERIODS - 1)
            print("%s, THETA %s, periodic state: stator current amplitude %.5e A (mean %.1e A), rotor current mean "
                  "%.5e A, loss of the stator series %.5e W, of the rotor's %.5e W"
                  % ((label, THETA_NAMES[theta]) + periodic[theta]))
        ref = periodic[theta]
        amplitude = ref[0]
        rundir = os.path.join(work, tag + "_" + name.replace(" ", "_").replace("/", "_"))
        doc = run(exe, rundir, run_input(3, conductor, n_correct, option, n_back, network, theta), conductor)
        failures += kept_rotor_current_warning(rundir, "%s, %s" % (label, name), option == 1,
                                               "NETWORK element 4" if network else "power supply 2")
        values = supply_series(doc, label)
        if len(values[0]) != 3 * STEPS:
            failures.append("%s, %s: %d step currents for %d steps" % (label, name, len(values[0]), 3 * STEPS))
            continue
        if network:
            other = circuit[name[len("network "):]]
            worst = max(max(abs(a - b) for a, b in zip(values[k], other[k])) / abs(ref[2 * k]) for k in (0, 1))
            failures += network_as_circuit(label, name, worst)
            continue
        circuit[name] = values
        got = face_figures(values, measured)
        # Amplitude, offset (of the amplitude), rotor current, the two losses.
        off = [abs(got[0] - ref[0]) / amplitude, abs(got[1] - ref[1]) / amplitude] + [
            abs(got[k] - ref[k]) / abs(ref[k]) for k in (2, 3, 4)]
        print("%s, %-20s %s period off the periodic state: stator amplitude %.3f %%, offset %.3f %%, rotor "
              "current %.3f %%, stator loss %.3f %%, rotor loss %.3f %%"
              % ((label, name, ("second", "third")[measured - 1]) + tuple(100 * e for e in off)))
        if n_correct == 0:
            if off[1] < 0.2 or off[3] < 10 * FACE_TOL:
                failures.append("%s, uncorrected: the offset is gone already (%.3f, %.3f)" % (label, off[1], off[3]))
        elif max(off) > tol:
            failures.append("%s, %s: %s off the periodic state" % (label, name, ", ".join("%.2f %%" % (100 * e)
                                                                                          for e in off)))
    return failures


# The stator's bars alone on the face on their voltage supply, the rotor's
# off it: the full anti-periodic correction (the supply's couplings to the
# grid rows taken into the correction at each step). name, N_CORRECT,
# N_BACK, NETWORK, THETA (0: 2/3); the placed-back run at THETA 2/3 is
# also replayed post-processing only.
STATOR_FACE_RUNS = (("uncorrected", 0, 0, False, 1.0),
                    ("full anti-periodic", -HALF, 0, False, 1.0),
                    ("full anti-periodic N_BACK 2", -HALF, 2, False, 1.0),
                    ("full anti-periodic THETA 2/3", -HALF, 0, False, 0.0),
                    ("full anti-periodic N_BACK 1 THETA 2/3", -HALF, 1, False, 0.0),
                    ("network full anti-periodic THETA 2/3", -HALF, 0, True, 0.0),
                    ("full periodic", STEPS, 0, False, 1.0),
                    ("full periodic THETA 2/3", STEPS, 0, False, 0.0),
                    ("network full periodic THETA 2/3", STEPS, 0, True, 0.0),
                    ("full periodic N_BACK 1", STEPS, 1, False, 1.0),
                    ("full periodic N_BACK 2", STEPS, 2, False, 1.0),
                    ("network full periodic N_BACK 2", STEPS, 2, True, 1.0),
                    ("full periodic N_BACK 2 THETA 2/3", STEPS, 2, False, 0.0),
                    ("full periodic N_BACK 1 THETA 1/2", STEPS, 1, False, 0.5))
# The periodic form's third period (every figure, of the amplitude or the
# loss): the settled period's own offset (0.15 % of the amplitude) is most
# of what is left.
PERIODIC_THIRD_TOL = 0.003


def stator_face_model(exe, work):
    failures = []
    label = "stator series on the face"

    def figures(rundir, doc, k):
        current = period(currents(rundir, doc), k)
        loss = period(doc.get("HEAT", {}).get("SOURCE", {}).get("1", []), k)
        return (max(current) - min(current)) / 2, mean(current), mean(loss)

    def off_settled(got, ref):
        """Amplitude, offset (of the amplitude) and loss off the settled period."""
        return (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])

    periodic, first_order = {}, {}
    circuit = {}
    for name, n_correct, n_back, network, theta in STATOR_FACE_RUNS:
        if theta not in periodic:
            rundir = os.path.join(work, "stator_face_long_%g" % theta)
            doc = run(exe, rundir, run_input(LONG_PERIODS, "stator face", theta=theta), "stator face")
            periodic[theta] = ref = figures(rundir, doc, LONG_PERIODS - 1)
            # The plain run's offset in its first period and its decay over
            # the next: what the periodic form leaves of it to first order.
            plain = [figures(rundir, doc, k)[1] - ref[1] for k in (0, 1)]
            first_order[theta] = (1.0 - plain[1] / plain[0]) / 2 * abs(plain[0]) / ref[0]
            print("%s, THETA %s, periodic state: current amplitude %.5e A (mean %.1e A), stator loss %.5e W; the "
                  "periodic form leaves to first order an offset of %.3f %% of the amplitude"
                  % ((label, THETA_NAMES[theta]) + ref + (100 * first_order[theta],)))
        ref = periodic[theta]
        rundir = os.path.join(work, "stator_face_" + name.replace(" ", "_").replace("/", "_"))
        text = run_input(3, "stator face", n_correct, 0, n_back, network, theta)
        doc = run(exe, rundir, text, "stator face")
        if network and name[len("network "):] in circuit:
            other = circuit[name[len("network "):]]
            worst = max(abs(a - b) for a, b in zip(currents(rundir, doc), other)) / ref[0]
            failures += network_as_circuit(label, name, worst)
        circuit[name] = currents(rundir, doc)
        off = off_settled(figures(rundir, doc, 1), ref)
        print("%s, %-38s second period off the periodic state: amplitude %.3f %%, offset %.3f %%, stator loss "
              "%.3f %%" % ((label, name) + tuple(100 * e for e in off)))
        if n_correct == 0:
            if off[1] < 0.2 or off[2] < 10 * FACE_TOL:
                failures.append("%s, uncorrected: the offset is gone already (%.3f, %.3f)" % (label, off[1], off[2]))
        elif n_correct > 0:
            third = off_settled(figures(rundir, doc, 2), ref)
            print("%s, %-38s third period off the periodic state: amplitude %.3f %%, offset %.3f %%, stator loss "
                  "%.3f %%" % ((label, name) + tuple(100 * e for e in third)))
            if max(off) > FACE_TOL or max(third) > PERIODIC_THIRD_TOL:
                failures.append("%s, %s: second period %s, third %s off the periodic state (the period's mean "
                                "would leave an offset of %.2f %%)"
                                % (label, name, ", ".join("%.2f %%" % (100 * e) for e in off),
                                   ", ".join("%.2f %%" % (100 * e) for e in third), 100 * first_order[theta]))
        elif max(off) > FACE_TOL:
            failures.append("%s, %s: %s off the periodic state" % (label, name, ", ".join("%.2f %%" % (100 * e)
                                                                                          for e in off)))
        if (n_back == 1 or name == "full periodic") and not qvlib.post_only_rerun_reproduces(
                exe, rundir, text, lambda d, doc: (doc.get("HEAT"), currents(d, doc))):
            failures.append("%s, %s: the post-processing-only rerun does not reproduce the outputs" % (label, name))
    return failures


def face_refusals(exe, work):
    """With the bars on the face, the full correction stops right after the
    mesh is read, naming the element."""
    # The full correction beside the stator's series alone is built in the
    # anti-periodic form and in the periodic one, placed back by N_BACK where
    # the supply has one free current (a capacitor in the loop adds another).
    periodic = "with TP_EEC_OPTION 0 and the periodic form (N_CORRECT positive) with N_BACK beside more than one " \
               "free current"
    nonlinear = "with TP_EEC_OPTION 0 and the periodic form (N_CORRECT positive) in a nonlinear run"
    for name, conductor, n_correct, n_back, network, theta, saturating, what in (
            ("full", "face", -HALF, 0, False, 1.0, False, "with TP_EEC_OPTION 0 and the series in the rotor mesh"),
            ("full rotor alone network N_BACK 2", "rotor face", -HALF, 2, True, 0.0, False,
             "with TP_EEC_OPTION 0 and the series in the rotor mesh"),
            ("full periodic network capacitor N_BACK 1", "stator face", STEPS, 1, True, 1.0, False, periodic),
            ("full periodic saturating", "stator face", STEPS, 0, False, 1.0, True, nonlinear)):
        rundir = os.path.join(work, "face_refused_" + name.replace(" ", "_").replace("/", "_"))
        bars.mesh_dir(rundir, material(conductor), True)
        text = run_input(1, conductor, n_correct, 0, n_back, network, theta, saturating)
        if "capacitor" in name:
            text = qvlib.swap(text, NETWORK, NETWORK_CAPACITOR)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(text)
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        message = "touches a sliding surface, and a %s drives the source in a run with the time-periodic " \
                  "correction (N_CORRECT, N_BACK) %s" % ("NETWORK" if network else "CIRCUIT", what)
        if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "system_matrices")):
            qvlib.fail("%s correction with the series on the face: status %d, stderr %s"
                       % (name, r.returncode, r.stderr[-500:]))
        print("%s correction with the series on the face: stopped after the mesh was read" % name)


# The stator's bars on the face on their voltage supply beside a conducting
# block of the rotor on the face (r 0.4 .. 0.5, its eddy currents settling
# within the first period): name, THETA (0: 2/3), N_BACK, NETWORK, the
# second period's bound (None: FACE_TOL), as a steady-current run (without a
# moving regular mesh the steady-current form has the same periodic state;
# a string: with that POTENTIAL card too).
# Where the second period's bound is wider the third period is held to
# FACE_TOL: the correction takes the block's face values in the rotor's
# frame, while the stator's error reaches the block at every position, so it
# settles there a period later (second period's block mean loss measured
# 1.00 % and 1.72 % off, the third within 0.01 %).
BLOCK_SIGMA = 5.0e5
ROTOR_BLOCK_RUNS = (("N_BACK 1", 1.0, 1, False, 0.015, False),
                    ("N_BACK 2", 1.0, 2, False, None, False),
                    ("N_BACK 1 THETA 2/3", 0.0, 1, False, 0.025, False),
                    ("network N_BACK 1", 1.0, 1, True, None, False),
                    ("steady-current N_BACK 1", 1.0, 1, False, 0.015, True),
                    ("steady-current PHI_OPTION 1 N_BACK 1", 1.0, 1, False, 0.015, "2 0 1 0"))
ROTOR_BLOCK_PERIODS = 100
# The block at 20 times the conductivity, its own eddy currents outlasting
# the period (a plain run's step losses decay by about a fifth a period),
# beside the bars on a given current of SLOW_CURRENT sin(w t) (no winding
# time constant, so that a short plain run settles): THETA (0: 2/3), N_BACK
# and whether the block carries the scalar potential (POTENTIAL 2, its nodes
# on the face at the grid positions: FITTNESS 1e-6; against the plain run
# without it) of the runs (N_BACK 0: the corrected state starts the next
# step; the bars' current is given, so that the block's burst of eddy
# current after a correction leaves no winding an offset), the plain run's
# length.
SLOW_SIGMA = 1.0e7
SLOW_CURRENT = 600.0
SLOW_RUNS = ((1.0, 1, False), (1.0, 2, False), (1.0, 0, False), (0.0, 0, True))
SLOW_PERIODS = 40


def rotor_block_pick():
    stator = stator_bars_on_face(bars.bar_material(0.0))

    def pick(r, t, z):
        if 0.4 < r < 0.5 and bars.in_cells(t % bars.SECTOR, (2, 3)):
            return bars.CONDUCTOR
        m = stator(r, t, z)
        return bars.AIR if m in (bars.ROTOR_GO, bars.ROTOR_BACK) else m
    return pick


def steady_current_form(text):
    """The run as a steady-current one (STEADY_CURRENT 1, no moving
    conductor)."""
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 1")
    angle = re.search(r"\*   ANGLE\(deg\) \*\n[^\n]*\n", text)
    return text[:angle.end()] + "* NO_REGULAR_MESH *\n0\n" + text[angle.end():]


def rotor_block_run(exe, rundir, periods, n_correct=0, n_back=0, network=False, theta=1.0, steady=False,
                    slow=False, potential=False):
    """Per step the supply's current, the winding's R I^2 and the block's
    loss; slow: the block of SLOW_SIGMA, the bars on the given current;
    potential: the scalar potential in the block, its face nodes at the
    grid positions."""
    bars.mesh_dir(rundir, rotor_block_pick(), True)
    text = run_input(periods, True, n_correct, 0, n_back, network, theta)
    if steady:
        text = steady_current_form(text)
    if potential:
        text = qvlib.with_fitness(qvlib.with_card(text, "* POTENTIAL", "2 0 0 0"), 1e-6)
    if isinstance(steady, str):
        text = qvlib.with_card(text, "* POTENTIAL", steady)
    text = qvlib.swap(text, "\n%d 0 0 %r 1 " % (bars.CONDUCTOR, bars.CONDUCTOR_SIGMA),
                      "\n%d 0 0 %r 1 " % (bars.CONDUCTOR, SLOW_SIGMA if slow else BLOCK_SIGMA))
    if slow:
        text = qvlib.swap(text, "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n",
                          "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\n")
        text = qvlib.swap(text, "%r %r -90\n" % (V0, STEPS * DT), "%r %r -90\n" % (SLOW_CURRENT, STEPS * DT))
    doc = qvlib.run(exe, rundir, text)
    heat = doc.get("HEAT", {})
    values = currents(rundir, doc), heat.get("SOURCE", {}).get("1", []), heat.get("JOULE", {}).get("TOTAL", [])
    if any(len(v) != periods * STEPS for v in values):
        qvlib.fail("%s: %s values for %d steps" % (rundir, [len(v) for v in values], periods * STEPS))
    return values


def rotor_block_n_back_0_refused(exe, work):
    """The block beside the bars on their voltage supply, the anti-periodic
    full correction without N_BACK: stopped right after the mesh is read
    (the supply's current is free to take the offset that the block's burst
    of eddy current after each correction leaves it)."""
    rundir = os.path.join(work, "rotor_block_n_back_0_refused")
    bars.mesh_dir(rundir, rotor_block_pick(), True)
    qvlib.expect_refused_at_input(exe, rundir, run_input(1, True, -HALF, 0, 0),
                                  "of material %d conducts and has an edge on a sliding surface: the time-periodic "
                                  "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 beside an eddy-current "
                                  "conductor of the rotor mesh on a face is not available in this build with N_BACK 0 "
                                  "beside a current of the stator that can take an offset" % bars.CONDUCTOR)


def rotor_block_model(exe, work):
    """The full anti-periodic correction beside the rotor's block, against
    the settled period of a long plain run: the second period's current
    amplitude, offset and each step's current (of the amplitude), and the
    winding's and the block's mean losses within FACE_TOL."""
    failures, settled, circuit_currents = [], {}, {}
    label = "stator series and rotor block on the face"
    for name, theta, n_back, network, second_bound, steady in ROTOR_BLOCK_RUNS:
        if theta not in settled:
            long_run = rotor_block_run(exe, os.path.join(work, "rotor_block_long_%g" % theta), ROTOR_BLOCK_PERIODS,
                                       theta=theta)
            ref = [period(v, ROTOR_BLOCK_PERIODS - 1) for v in long_run]
            amplitude = (max(ref[0]) - min(ref[0])) / 2
            settled[theta] = ref, amplitude
            plain = abs(mean(period(long_run[0], 1)) - mean(ref[0])) / amplitude
            print("%s, THETA %s, periodic state: current amplitude %.5e A, winding %.5e W, block %.5e W; the plain "
                  "run's second period offset %.1f %% of the amplitude"
                  % (label, THETA_NAMES[theta], amplitude, mean(ref[1]), mean(ref[2]), 100 * plain))
            if plain < 0.2 or mean(ref[2]) < 0.1 * mean(ref[1]):
                failures.append("%s, THETA %s: the plain run's offset %.3f, block loss %.3e W"
                                % (label, THETA_NAMES[theta], plain, mean(ref[2])))
        ref, amplitude = settled[theta]
        rundir = os.path.join(work, "rotor_block_" + name.replace(" ", "_").replace("/", "_"))
        periods = 2 if second_bound is None else 3
        run = rotor_block_run(exe, rundir, periods, -HALF, n_back, network, theta, steady)
        if network:
            other = circuit_currents[name[len("network "):]]
            failures += network_as_circuit(label, name, max(abs(a - b) for a, b in zip(run[0], other)) / amplitude)
            continue
        circuit_currents[name] = run[0]
        for k in range(1, periods):
            cur, winding, block = (period(v, k) for v in run)
            off = (abs((max(cur) - min(cur)) / 2 - amplitude) / amplitude, abs(mean(cur) - mean(ref[0])) / amplitude,
                   max(abs(a - b) for a, b in zip(cur, ref[0])) / amplitude,
                   abs(mean(winding) - mean(ref[1])) / mean(ref[1]), abs(mean(block) - mean(ref[2])) / mean(ref[2]))
            which = ("second", "third")[k - 1]
            print("%s, %-20s %s period off the periodic state: amplitude %.3f %%, offset %.3f %%, steps %.3f %%, "
                  "winding loss %.3f %%, block loss %.3f %%" % ((label, name, which) + tuple(100 * e for e in off)))
            bound = second_bound if k == 1 and second_bound is not None else FACE_TOL
            if max(off) > bound:
                failures.append("%s, %s: %s period %s off the periodic state"
                                % (label, name, which, ", ".join("%.2f %%" % (100 * e) for e in off)))
    return failures + slow_rotor_block_model(exe, work)


def slow_rotor_block_model(exe, work):
    """The block of SLOW_SIGMA beside the bars on a given current: the
    third period's step losses of the block within FACE_TOL of its settled
    mean loss (the last period of a plain run of SLOW_PERIODS at the same
    THETA)."""
    failures, settled = [], {}
    label = "rotor block of sigma %g on the face, bars on a given current" % SLOW_SIGMA

    def steps_off(values, k, ref):
        return max(abs(a - b) for a, b in zip(period(values, k), ref)) / mean(ref)
    for theta, n_back, potential in SLOW_RUNS:
        if theta not in settled:
            plain = rotor_block_run(exe, os.path.join(work, "slow_block_long_%g" % theta), SLOW_PERIODS, theta=theta,
                                    slow=True)[2]
            settled[theta] = ref = period(plain, SLOW_PERIODS - 1)
            last, third = steps_off(plain, SLOW_PERIODS - 2, ref), steps_off(plain, 2, ref)
            print("%s, THETA %s: settled block loss %.5e W; the plain run's third period's steps %.1f %% off, its "
                  "last but one %.1e" % (label, THETA_NAMES[theta], mean(ref), 100 * third, last))
            if third < 0.2 or last > 2e-4:
                failures.append("%s, THETA %s: the plain run's third period %.3f, its last but one %.1e off the last"
                                % (label, THETA_NAMES[theta], third, last))
        name = "THETA %s, N_BACK %d%s" % (THETA_NAMES[theta], n_back, ", POTENTIAL 2" if potential else "")
        rundir = os.path.join(work, "slow_block_%g_n_back_%d%s" % (theta, n_back, "_phi" * potential))
        block = rotor_block_run(exe, rundir, 3, -HALF, n_back, theta=theta, slow=True, potential=potential)[2]
        off = steps_off(block, 2, settled[theta])
        print("%s, %s: the third period's block step losses within %.3f %% of the settled period"
              % (label, name, 100 * off))
        if off > FACE_TOL:
            failures.append("%s, %s: third period's block step losses %.2f %% off" % (label, name, 100 * off))
    return failures


def main(exe, work):
    face_refusals(exe, work)
    rotor_block_n_back_0_refused(exe, work)
    failures = rotor_block_model(exe, work)
    failures += model(exe, work, False) + model(exe, work, True) + face_model(exe, work) + stator_face_model(exe, work)
    failures += conducting_bar_model(exe, work)
    for conductor, runs in ROTOR_FACE.items():
        failures += face_model(exe, work, conductor, runs, ROTOR_FACE_TOL)
    failures += face_model(exe, work, "face eddy", FACE_EDDY_RUNS, FACE_TOL, measured=2)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction of a sliding run with a supplied winding: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
