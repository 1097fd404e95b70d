"""A conductor source whose conductor keeps its conductivity (CAL_Je 1)
carries, with the source's current, the current that the field induces in
it: in its current output, in its Joule loss and in its J x B force.

The bar of ../force_j_b_conductor_sources (square section W x W along z in
an air box whose walls leave the field two-dimensional, DCCURR current I fed
through its z = 0 face) stands in a uniform field along y that rises at a
constant rate, B = Bdot t (a UNIF COIL element on time function 1), in a
transient run of 10 steps of 10 ms. The source's current is there from the
first step; its switching transient (the walls, A x n = 0, are perfect
conductors that close the bar into a loop, time constant about 2.5 ms) has
died out by the last step (to 1e-7), and the ramp drives eddy currents along
z, odd in x, about twice as lossy as the direct current.

The model is linear, so at the last step the bar's current is the source's
direct current plus the eddy current of the same bar as a plain conductor
(no source) in the same ramp:
(a) the current file: every element row of the source bar is the plain
    bar's row plus the direct current density I / W^2 along z, and the
    current through each section of the bar is I;
(b) the Joule loss of the source (its row of the source loss table) is the
    plain bar's eddy loss plus the loss of the direct current alone (the
    same source with CAL_Je 0): the cross term integrates to zero, the
    eddy current being odd in x; the bar has no row of its own in the
    table of the conductors (its loss is the source's);
(c) the J x B force on the bar is I LZ z x B (the forces between the source
    current and the eddy currents are internal: the eddy current carries no
    net current in the uniform field) within 0.15 %, while the force of the
    source current alone in the total field is 0.24 % off;
(d) AC, 200 Hz: the source fed by its circuit (100 A peak) in an alternating
    uniform field loses, one cycle averaged, what the plain bar loses in the
    field plus what the source loses without the field (within 1e-4): the
    two currents are odd and even in x. Without the field the bar is a loop
    closed through the walls whose reactance is well above its resistance:
    the current induced in the bar nearly cancels the source's there, and
    the loss is the source current's I^2 R / 2 plus nearly as much again,
    the induced current's own: the two flow side by side (the source's
    current through the series' resistance, the induced one round the loop),
    and the circuit delivers both (f).
(e) An ELMCUR series (the bar, one element current per element, OPTION 0)
    on a CIRCUIT's constant voltage V0 through R_EXT, switched on at t = 0:
    with CAL_Je 0 the energy the supply gives over the run, V0 sum I dt, is
    R_EXT sum I^2 dt plus the listed loss of the series (HEAT SOURCE) summed
    over the steps plus the magnetic energy of the last step (within 1 %),
    and the listed loss is R I^2 at every step, R that of the bar's
    columns in series (each column carries the series current): n^2 LZ /
    (SIGMA W^2) for n columns. With CAL_Je 1 the bar's loss is listed with
    the series at every step, and the bar has no row of its own among the
    conductors (it had one reading 0 W). The energy balance holds with
    CAL_Je 1 as well: at THETA 1 (field and circuit), whose steps never
    create energy, the losses and the field's energy come to between 99 %
    and 100 % of the supply's (the listed loss taken as |Js + Je|^2 / SIGMA,
    the sum as one ohmic current, gave 68 %: its cross term is no power that
    the supply delivers, the bar's induced current running round the loop
    along the series' path); the NETWORK form of the supply (VPS, R, FEM)
    gives the CIRCUIT's currents and losses.
(f) AC, 50 Hz: the series on a voltage supply V0 cos(wt) through R_EXT
    (CIRCUIT), for an ELMCUR series without and with its eddy currents and
    a DCCURR bar with them: the complex power V I* / 2 that the supply
    delivers is R_EXT |I|^2 / 2 plus the listed one-cycle loss of the series
    (real part) and j 2 w Wm, Wm the one-cycle mean magnetic energy (the
    material laws and energies at the Gauss points, MAT_POINTS 1), within
    1e-4; the eddy currents add a third or more to the R |I|^2 / 2 of the
    series' current (the listed loss as one ohmic current gave 37 % and
    61 % of the real part).
(g) The conductors' heat table leaves out the conducting bar's row (its loss
    is the source's) but its total holds that loss: at every step of (b)
    and (e), at both phases of (f) and in the one-cycle table of (d) the
    total is the series' loss (the bar being the only conductor), and with
    CAL_Je 0, where the bar does not conduct, 0; a DCCURR bar with CAL_Je 1
    on the direct voltage V0 through R_EXT, static, loses R I^2 with
    I = V0 / (R + R_EXT), and so says the total; on a sine voltage in time
    steps the period's average and every harmonic's total is the series'
    loss."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sources_lib"))
from conductor_checks import current_rows

bars_case = qvlib.sibling_case("force_j_b_conductor_sources", "force_j_b_conductor_sources_case")
W, LZ, X = bars_case.W, bars_case.LZ, bars_case.X
SIGMA, I, BDOT, STEPS, DT = 5.0e7, 100.0, 10.0, 10, 1.0e-2
SERIES = 7
FREQUENCY, B_AC, I_AC = 200.0, 0.005, 100.0


def control(source_bar, cal_je):
    """The transient run: air and box in the reduced-potential region with
    the rising uniform field; the bar (material 2) conducting, with the
    DCCURR source (CAL_Je 0 or 1) or as a plain conductor."""
    unif = "*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\nUNIF 0.0 %r 0.0 2\n" % BDOT
    source = qvlib.coil_source([unif], potential=1)
    if source_bar:
        source += ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 0\n"
                   "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n2 10 %r %r %d\n"
                   % (SERIES, I, SIGMA, cal_je))
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=0,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-11, source=source)
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 1 0 1 0 0 0 0 0 0 0 0")
    # Time function 1: f(t) = t (s).
    text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 1 0 0 0 0 0\n")
    text = qvlib.transient_steps(text, STEPS, DT)
    return qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")


def ac_control(source_bar, field):
    """The AC run at FREQUENCY: the uniform field B_AC cos(wt) along y
    (field) and the bar (material 2) conducting, with the DCCURR source
    (CAL_Je 1) fed by its circuit's current supply of I_AC cos(wt) or as a
    plain conductor; one-cycle averages."""
    unif = "*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\nUNIF 0.0 %r 0.0 2\n" % (B_AC if field else 0.0)
    source = qvlib.coil_source([unif], potential=1)
    if source_bar:
        source += ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 0\n"
                   "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n2 10 1.0 %r 1\n" % (SERIES, SIGMA) +
                   "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                   "REGION_PARALLEL *\n1 1 0 2 2 0 0\n* SERIES_IDS *\n%d\n* K *\n1\n"
                   "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 2 0.0\nEND\n" % SERIES)
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=0,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-11, source=source)
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0")
    text = qvlib.ac_input(text, FREQUENCY)
    # Time function 2: the supply's current I_AC cos(wt).
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    head = "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / FREQUENCY)
    return qvlib.swap(text, head, head + "* TIME_ID * OPTION *\n2 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
                      "%r %r 0\n" % (I_AC, 1.0 / FREQUENCY))


def run(exe, work, name, source_bar, cal_je=1, text=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    bars_case.write_mesh(os.path.join(rundir, "pre_geom"), [(2, 10, 0.0)])
    doc = qvlib.run(exe, rundir, text if text is not None else control(source_bar, cal_je))
    return rundir, doc


V0, R_EXT, SUPPLY_STEPS, SUPPLY_DT = 1.0e-3, 4.0e-6, 60, 2.5e-4


SUPPLY_CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                  "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n%d\n* R *\n%r\n* K *\n1\n"
                  "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n" % (SERIES, R_EXT))
# The same supply as a network: the voltage source, R_EXT and the series
# (element 3) in one loop.
SUPPLY_NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 %d\nEND\n" % (R_EXT, SERIES)


def elmcur_series(cal_je):
    return ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 1 0 0\n"
            "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n2 1 2 1.0 %r %d\n"
            % (SERIES, SIGMA, cal_je))


def supplied_bar(series, supply=SUPPLY_CIRCUIT):
    """The control input of a static run of the bar as the given series on
    the supply through R_EXT; air and bar in the total-potential region
    (the energy table covers the whole field)."""
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=1,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-11, source=series + supply)
    return qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)


def supply_control(cal_je, supply=SUPPLY_CIRCUIT, theta=None):
    """(e): the bar an ELMCUR series (local face 1 at z to face 2 at z + dz)
    on the constant voltage V0 (time function 1) through R_EXT; theta: the
    THETA and THETA_NETWORK of the steps (None: the defaults)."""
    text = supplied_bar(elmcur_series(cal_je), supply)
    if theta is not None:
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-11 1.0 100 100000 0 %r %r 0 0" % (theta, theta))
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V0)
    text = qvlib.transient_steps(text, SUPPLY_STEPS, SUPPLY_DT)
    return qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")


def per_step(doc, section, key, series, what):
    values = [last(v) for v in doc.get(section, {}).get(key, {}).get(str(series), [])]
    if len(values) != SUPPLY_STEPS:
        qvlib.fail("%s: %d values for %d steps" % (what, len(values), SUPPLY_STEPS))
    return values


def balance(I, loss, doc):
    """The supply's energy V0 sum I dt over the run and what it went to:
    R_EXT sum I^2 dt, the listed loss summed over the steps and the
    magnetic energy of the last step."""
    energy = last(doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("TOTAL", [0.0]))
    supplied = sum(V0 * i for i in I) * SUPPLY_DT
    spent = sum(R_EXT * i * i + q for i, q in zip(I, loss)) * SUPPLY_DT + energy
    return supplied, spent, energy


def supplied_series(exe, work):
    failures = []
    columns = len(bars_case.bar_elements([(2, 10, 0.0)])) // bars_case.NZ
    R = columns * columns * LZ / (SIGMA * W * W)
    _, doc = run(exe, work, "elmcur_supplied_cal_je_0", True, text=supply_control(0))
    I = per_step(doc, "SOURCES", "AMPLITUDE", SERIES, "the series' current")
    loss = per_step(doc, "HEAT", "SOURCE", SERIES, "the series' loss (HEAT SOURCE)")
    supplied, spent, energy = balance(I, loss, doc)
    worst = max(abs(q - R * i * i) / (R * i * i) for i, q in zip(I, loss))
    print("ELMCUR series on V0 = %g V, CAL_Je 0: supply %.6e J; R_EXT I^2 and listed loss %.6e J + magnetic "
          "energy %.6e J (ratio %.5f); listed loss against R I^2 (R = %.4e Ohm, %d columns): up to %.2e off; "
          "current %.4f A of the settled %.4f A" % (V0, supplied, spent - energy, energy, spent / supplied, R, columns,
                                                    worst, I[-1], V0 / (R + R_EXT)))
    if energy < 0.05 * supplied or I[-1] < 0.9 * V0 / (R + R_EXT):
        failures.append("(e) the run does not show both the field's energy and the settled current")
    if abs(spent - supplied) > 0.01 * supplied:
        failures.append("(e) the supply's energy %.6e J is not the losses and the field's energy, %.6e J"
                        % (supplied, spent))
    if worst > 1e-6:
        failures.append("(e) the series' listed loss is up to %.2e off R I^2" % worst)
    # CAL_Je 1 at THETA 1: the steps dissipate a little of their own, never
    # create energy, so what the run lists lies just below what the supply gave.
    _, doc = run(exe, work, "elmcur_supplied_cal_je_1", True, text=supply_control(1, theta=1.0))
    loss = per_step(doc, "HEAT", "SOURCE", SERIES, "the series' loss with CAL_Je 1 (HEAT SOURCE)")
    I = per_step(doc, "SOURCES", "AMPLITUDE", SERIES, "the series' current with CAL_Je 1")
    rows = doc.get("HEAT", {}).get("JOULE", {}).get("2")
    supplied, spent, energy = balance(I, loss, doc)
    eddy = sum(q - R * i * i for i, q in zip(I, loss)) * SUPPLY_DT
    print("ELMCUR series, CAL_Je 1, THETA 1: supply %.6e J; R_EXT I^2 and listed loss %.6e J (of which the eddy "
          "currents' %.6e J) + magnetic energy %.6e J (ratio %.5f); listed loss at the last step %.6e W (R I^2 of "
          "the series' current %.6e W); the bar's row among the conductors: %s"
          % (supplied, spent - energy, eddy, energy, spent / supplied, loss[-1], R * I[-1] ** 2, rows and rows[-3:]))
    if min(loss) <= 0.0:
        failures.append("(e) CAL_Je 1: a step lists no loss of the series")
    if rows is not None:
        failures.append("(e) CAL_Je 1: the bar has a row among the conductors beside the series' loss")
    total = [last(v) for v in joule_total(doc)]
    off = max(abs(t - q) for t, q in zip(total, loss)) / max(loss) if len(total) == len(loss) else float("inf")
    print("the conductors' table's total at every step against the series' loss: %.1e of the largest" % off)
    if off > 1e-9:
        failures.append("(e) CAL_Je 1: the conductors' table's total is not the bar's loss at every step (%.1e)" % off)
    if eddy < 0.02 * supplied:
        failures.append("(e) CAL_Je 1: the eddy currents' loss %.3e J is too small to tell" % eddy)
    if not 0.99 * supplied <= spent <= (1.0 + 1e-4) * supplied:
        failures.append("(e) CAL_Je 1: the losses and the field's energy, %.6e J, are not within 1 %% below the "
                        "supply's energy %.6e J" % (spent, supplied))
    _, net = run(exe, work, "elmcur_network_cal_je_1", True, text=supply_control(1, SUPPLY_NETWORK, 1.0))
    I_net = per_step(net, "NETWORK", "CURRENT", 3, "the network's current of the series (element 3)")
    loss_net = per_step(net, "HEAT", "SOURCE", SERIES, "the series' loss on the network (HEAT SOURCE)")
    off = max(max(abs(a - b) for a, b in zip(I_net, I)) / max(abs(i) for i in I),
              max(abs(a - b) for a, b in zip(loss_net, loss)) / max(loss))
    print("the same on a NETWORK: currents and listed losses up to %.2e off the CIRCUIT's" % off)
    if off > 1e-6:
        failures.append("(e) CAL_Je 1: the NETWORK's currents or losses are %.2e off the CIRCUIT's" % off)
    return failures


AC_SUPPLY_FREQUENCY = 50.0


def ac_supplied_series(exe, work):
    """(f): the complex power of the series on the voltage V0 cos(wt) through
    R_EXT. One run at phases 0 and 90 degrees: the current's phasor is
    I(0) - j I(90); the one-cycle means of the loss and the magnetic energy
    are the means of their values at the two phases (a sinusoid's square)."""
    failures = []
    dccurr = ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 0\n"
              "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n2 10 1.0 %r 1\n" % (SERIES, SIGMA))
    omega = 2.0 * math.pi * AC_SUPPLY_FREQUENCY
    # The resistance of the series' current: the bar's section as one
    # conductor (DCCURR), or its n element columns in series (ELMCUR).
    R_bar = LZ / (SIGMA * W * W)
    columns = len(bars_case.bar_elements([(2, 10, 0.0)])) // bars_case.NZ
    for name, series, eddy, R in (("ELMCUR, CAL_Je 0", elmcur_series(0), False, columns * columns * R_bar),
                                  ("ELMCUR, CAL_Je 1", elmcur_series(1), True, columns * columns * R_bar),
                                  ("DCCURR, CAL_Je 1", dccurr, True, R_bar)):
        text = qvlib.with_card(supplied_bar(series), "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0")
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
        text = qvlib.ac_input(text, AC_SUPPLY_FREQUENCY, average=0)
        period = 1.0 / AC_SUPPLY_FREQUENCY
        text = qvlib.swap(text, "1.0 %r 0\n" % period, "%r %r 0\n" % (V0, period))
        rundir = "ac_supplied_" + name.split(",")[0].lower() + ("_eddy" if eddy else "")
        _, doc = run(exe, work, rundir, True, text=text)
        I = doc.get("SOURCES", {}).get("AMPLITUDE", {}).get(str(SERIES), [])
        q = doc.get("HEAT", {}).get("SOURCE", {}).get(str(SERIES), [])
        Wm = [last(w) for w in doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("TOTAL", [])]
        if len(I) != 2 or len(q) != 2 or len(Wm) != 2:
            qvlib.fail("(f) %s: current, loss and energy at two phases expected: %s %s %s" % (name, I, q, Wm))
        P, Q = V0 * I[0] / 2.0, V0 * I[1] / 2.0  # V I* / 2 with the phasor V0
        I2 = I[0] * I[0] + I[1] * I[1]
        loss = (q[0] + q[1]) / 2.0
        reactive = omega * (Wm[0] + Wm[1])  # 2 w times the mean energy
        ohmic = R * I2 / 2.0
        print("AC %g Hz, %s: V I*/2 = %.6e + j %.6e W; R_EXT |I|^2/2 + listed loss %.6e W (ratio %.6f), 2 w Wm "
              "%.6e W (ratio %.6f); the listed loss over R |I|^2 / 2 of the series' current: %.4f"
              % (AC_SUPPLY_FREQUENCY, name, P, Q, R_EXT * I2 / 2.0 + loss, (R_EXT * I2 / 2.0 + loss) / P, reactive,
                 reactive / Q, loss / ohmic))
        if (eddy and loss < 1.3 * ohmic) or (not eddy and abs(loss - ohmic) > 1e-6 * ohmic):
            failures.append("(f) %s: the listed loss %.6e W against R |I|^2 / 2 = %.6e W: %s"
                            % (name, loss, ohmic, "too little eddy loss to tell" if eddy else "not the series' own"))
        if abs(R_EXT * I2 / 2.0 + loss - P) > 1e-4 * P:
            failures.append("(f) %s: the real power %.6e W is not R_EXT |I|^2 / 2 plus the listed loss, %.6e W"
                            % (name, P, R_EXT * I2 / 2.0 + loss))
        if abs(reactive - Q) > 1e-4 * Q:
            failures.append("(f) %s: the reactive power %.6e W is not 2 w Wm, %.6e W" % (name, Q, reactive))
        # The conductors' table of each phase: its total holds the loss of
        # the conducting bar (none when the bar does not conduct).
        total = [last(v) for v in joule_total(doc)]
        if len(total) != 2 or max(abs(t - (p if eddy else 0.0)) for t, p in zip(total, q)) > 1e-9 * max(q):
            failures.append("(f) %s: the conductors' totals %s W at the two phases, the series' losses %s W"
                            % (name, total, q))
    # A DCCURR bar with its eddy currents on the direct voltage V0 through
    # R_EXT, static: it loses R I^2, I = V0 / (R + R_EXT), and the
    # conductors' table's total holds that loss.
    text = qvlib.with_card(supplied_bar(dccurr), "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V0)
    _, doc = run(exe, work, "dc_supplied_dccurr_eddy", True, text=text)
    I_dc = V0 / (R_bar + R_EXT)
    total, listed = last(joule_total(doc)), source_loss(doc)
    print("DCCURR bar, CAL_Je 1, on V0 = %g V through R_EXT, static: the conductors' total %.9e W, the series' "
          "loss %.9e W, R I^2 %.9e W" % (V0, total, listed, R_bar * I_dc * I_dc))
    if abs(total - R_bar * I_dc * I_dc) > 1e-6 * R_bar * I_dc * I_dc or abs(total - listed) > 1e-9 * listed:
        failures.append("(g) the DCCURR bar on a direct voltage: the conductors' total %.9e W, the series' loss "
                        "%.9e W, R I^2 %.9e W" % (total, listed, R_bar * I_dc * I_dc))
    # The same bar on a sine voltage in time steps: the period's average
    # and each harmonic's one-cycle loss (AVERAGE, POST_FFT).
    for fft in (False, True):
        text = qvlib.sine_transient_input(supplied_bar(dccurr), AC_SUPPLY_FREQUENCY, 16, fft=fft)
        _, doc = run(exe, work, "sine_supplied_dccurr_eddy_%s" % ("fft" if fft else "average"), True,
                     text=qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "1 1 0 0"))
        total, listed = joule_total(doc), doc.get("HEAT", {}).get("SOURCE", {}).get(str(SERIES), [])
        if not listed or len(total) != len(listed) or \
                max(abs(last(a) - last(b)) for a, b in zip(total, listed)) > 1e-9 * max(last(b) for b in listed):
            failures.append("(g) the DCCURR bar on a sine voltage (%s): the conductors' totals %s W, the series' "
                            "losses %s W" % ("harmonics" if fft else "period average", total, listed))
    return failures


def last(entry):
    while isinstance(entry, list):
        entry = entry[-1]
    return entry


def source_loss(doc):
    entry = doc.get("HEAT", {}).get("SOURCE", {}).get(str(SERIES))
    if entry is None:
        qvlib.fail("output.json has no HEAT SOURCE entry of series %d: %s" % (SERIES, doc.get("HEAT")))
    return last(entry)


def joule_total(doc):
    return doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [0.0])


def material_loss(doc, mat):
    entry = doc.get("HEAT", {}).get("JOULE", {}).get(str(mat))
    return 0.0 if entry is None else last(entry)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    source_dir, source_doc = run(exe, work, "source_cal_je_1", True, 1)
    plain_dir, plain_doc = run(exe, work, "plain_bar", False)
    dc_dir, dc_doc = run(exe, work, "source_cal_je_0", True, 0)

    # (a) The current file.
    bar = bars_case.bar_elements([(2, 10, 0.0)])
    J0 = I / (W * W)
    src, plain = (current_rows(os.path.join(d, "current"))[-1] for d in (source_dir, plain_dir))
    worst, eddy = 0.0, 0.0
    for e in bar:
        if e not in src or e not in plain:
            qvlib.fail("element %d of the bar has no row in the current file" % e)
        expected = [plain[e][0], plain[e][1], plain[e][2] + J0]
        worst = max(worst, max(abs(src[e][k] - expected[k]) for k in range(3)))
        eddy = max(eddy, abs(plain[e][2]))
    print("current file: eddy current density up to %.4e A/m2 (the direct current's %.4e A/m2); the source bar's "
          "rows differ from the plain bar's plus I / W^2 by up to %.3e A/m2" % (eddy, J0, worst))
    if eddy < 0.2 * J0:
        failures.append("the ramp drives too little eddy current (%.3e A/m2) to tell" % eddy)
    if worst > 1e-4 * J0:
        failures.append("the source bar's current rows are off the plain bar's plus I / W^2 by %.3e A/m2" % worst)
    nx = int(round(W / bars_case.H))
    cell = bars_case.H * bars_case.H
    elements = sorted(bar)
    per_layer = len(elements) // bars_case.NZ
    for k in range(bars_case.NZ):
        net = sum(src[e][2] for e in elements[k * per_layer:(k + 1) * per_layer]) * cell
        print("current through section %d of the bar: %.6f A (I = %.1f A, %d x %d elements)" % (k + 1, net, I, nx, nx))
        if abs(net - I) > 1e-5 * I:
            failures.append("the current through section %d is %.6f A, not I = %g A" % (k + 1, net, I))

    # (b) The Joule loss.
    P_source, P_eddy, P_dc = source_loss(source_doc), material_loss(plain_doc, 2), source_loss(dc_doc)
    listed = source_doc.get("HEAT", {}).get("JOULE", {}).get("2")
    print("Joule loss: source with its eddy currents %.6e W; plain bar's eddy loss %.6e W + direct current's "
          "loss %.6e W = %.6e W (ratio %.6f); the bar's row in the conductors' table: %s"
          % (P_source, P_eddy, P_dc, P_eddy + P_dc, P_source / (P_eddy + P_dc), listed))
    if P_eddy < 0.3 * P_dc:
        failures.append("the eddy loss %.3e W is too small beside the direct current's %.3e W to tell" % (P_eddy, P_dc))
    if abs(P_source - (P_eddy + P_dc)) > 1e-4 * (P_eddy + P_dc):
        failures.append("the source's loss %.6e W is not the eddy loss plus the direct current's, %.6e W"
                        % (P_source, P_eddy + P_dc))
    if listed is not None:
        failures.append("the bar has a row of its own in the conductors' table (%s W) beside the source's"
                        % listed[-1:])
    # The table's total holds the conducting bar's loss (the only conductor
    # here); with CAL_Je 0 the bar does not conduct and the total has none.
    totals = [last(joule_total(d)) for d in (source_doc, dc_doc)]
    print("the conductors' table's total: %.6e W with CAL_Je 1, %.6e W with CAL_Je 0" % tuple(totals))
    if abs(totals[0] - P_source) > 1e-9 * P_source or totals[1] != 0.0:
        failures.append("the conductors' table's total is %.6e W with CAL_Je 1 (the source's loss %.6e W) and "
                        "%.6e W with CAL_Je 0" % (totals[0], P_source, totals[1]))

    # (c) The J x B force.
    F = bars_case.table_force(source_doc, 2)
    B = BDOT * STEPS * DT
    expected = -I * LZ * B
    F_dc = bars_case.table_force(dc_doc, 2)
    err = math.sqrt((F[0] - expected) ** 2 + F[1] ** 2 + F[2] ** 2) / abs(expected)
    print("J x B: F = (%.6e, %.6e, %.6e) N, I LZ z x B = (%.6e, 0, 0) N, error %.3f %% (CAL_Je 0: Fx %.6e N)"
          % (F[0], F[1], F[2], expected, 100 * err, F_dc[0]))
    if err > 0.0015:
        failures.append("the J x B force is %.3f %% off I LZ z x B" % (100 * err))

    # (d) AC: the source bar fed by its circuit in the alternating field.
    _, both = run(exe, work, "ac_source_in_field", True, text=ac_control(True, True))
    _, field = run(exe, work, "ac_plain_bar_in_field", False, text=ac_control(False, True))
    _, alone = run(exe, work, "ac_source_alone", True, text=ac_control(True, False))
    P_both, P_field, P_alone = source_loss(both), material_loss(field, 2), source_loss(alone)
    P_dc = I_AC * I_AC * LZ / (SIGMA * W * W) / 2
    print("AC: source in the field %.6e W; plain bar in the field %.6e W + source alone %.6e W = %.6e W (ratio "
          "%.6f); I^2 R / 2 of the source's current alone %.6e W"
          % (P_both, P_field, P_alone, P_field + P_alone, P_both / (P_field + P_alone), P_dc))
    if P_field < 0.3 * P_alone:
        failures.append("AC: the field's eddy loss %.3e W is too small to tell" % P_field)
    if abs(P_both - (P_field + P_alone)) > 1e-4 * (P_field + P_alone):
        failures.append("AC: the source's loss in the field %.6e W is not that of the plain bar in the field plus "
                        "that of the source alone, %.6e W" % (P_both, P_field + P_alone))
    # The one-cycle table of the conductors holds the conducting bar's loss.
    for what, doc, P in (("in the field", both, P_both), ("alone", alone, P_alone)):
        if abs(last(joule_total(doc)) - P) > 1e-9 * P:
            failures.append("AC: the conductors' one-cycle total of the source %s is %.6e W, its loss %.6e W"
                            % (what, last(joule_total(doc)), P))
    failures += supplied_series(exe, work)
    failures += ac_supplied_series(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("induced current of conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
