"""Two conductor series through one conductor: an ELMCUR series (one
element current per element column, OPTION 0) and a DCCURR series fed
through the bar's z = 0 face, both on the bar of
../force_j_b_conductor_sources (material 2, square section W x W along z,
2 x 2 element columns) and both keeping the bar's conductivity (CAL_Je 1).
Each series hangs on its own voltage supply through R_EXT (one CIRCUIT).

Their currents add in the bar, so its loss holds the cross term
2 I1 I2 R12, R12 the integral of J1 . J2 / SIGMA for the unit currents:
both are uniform along z, J1 = 1 / A_e in every element (A_e = W^2 / 4)
and J2 = 1 / W^2, so R12 = LZ / (SIGMA A_e), beside R11 = 16 LZ / (SIGMA
W^2) of the four columns in series and R22 = LZ / (SIGMA W^2).

(a) Static run, constant voltages V1 and V2: the supplies' currents are
    those of the resistance network [[R_EXT + R11, R12], [R12, R_EXT +
    R22]] I = V (within 1e-6), and the listed losses of the two series add
    up to I^T R I, R the bar's 2 x 2 matrix (within 1e-6).
(b) Transient run at THETA 1, the supplies switched on at t = 0 (opposed
    voltages, so that the cross term lowers the loss): the energy the two
    supplies give, sum_p V_p sum I_p dt, is R_EXT sum (I1^2 + I2^2) dt plus
    the listed losses of the two series summed over the steps plus the
    magnetic energy of the last step: within 1 % below (THETA 1 steps
    dissipate a little of their own). The eddy currents of the bar (CAL_Je
    1) flow beside the sources' currents; its loss is listed with the
    series.
(c) AC run, 50 Hz, V2 at 30 degrees to V1: the complex power that the
    supplies deliver, sum_p V_p I_p* / 2, is R_EXT sum |I_p|^2 / 2 plus the
    listed one-cycle losses (real part) and j 2 w Wm (imaginary part), Wm
    the one-cycle mean magnetic energy, within 1e-6.
(d) One ELMCUR series whose two regions name the bar, with CURRENT 1 and
    1/2: every element carries 3/2 of the series current, so the series'
    resistance is (3/2)^2 R11 (as printed); static, on V1 through R_EXT its
    current is V1 / (R_EXT + 9/4 R11) and its listed loss 9/4 R11 I^2
    (within 1e-6).
(e) The ELMCUR series alone on V1 through R_EXT (a CIRCUIT of one series)
    and the DCCURR series on its own CURRENT I2 (no circuit): static, the
    supply's current is (V1 - R12 I2) / (R_EXT + R11) by Kirchhoff and the
    listed losses add up to I^T R I (within 1e-6); transient, the supply's
    current at every step is that of the run where the DCCURR series hangs
    on a current supply of I2 in the same CIRCUIT (within 1e-6 of the
    largest).
Without the resistance between the series in the supplies' rows, the
supplies deliver R11 I1^2 + R22 I2^2 only and each check fails by the
cross term (and the series of (d) by its regions' cross term; (e) by
R12 I2, half of V1)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

bars_case = qvlib.sibling_case("force_j_b_conductor_sources", "force_j_b_conductor_sources_case")
W, LZ = bars_case.W, bars_case.LZ
SIGMA, R_EXT = 5.0e7, 4.0e-6
V1, V2 = 1.0e-3, -0.6e-3
STEPS, DT = 40, 2.5e-4
FREQUENCY, PHASE2 = 50.0, 30.0
ELMCUR, DCCURR = 7, 8

COLUMNS = len(bars_case.bar_elements([(2, 10, 0.0)])) // bars_case.NZ
A_E = W * W / COLUMNS
R11 = COLUMNS * LZ / (SIGMA * A_E)
R22 = LZ / (SIGMA * W * W)
R12 = LZ / (SIGMA * A_E)

SERIES = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 1 0 0\n"
          "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n2 1 2 1.0 %r 1\n"
          "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 0\n"
          "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n2 10 1.0 %r 1\n" % (ELMCUR, SIGMA, DCCURR, SIGMA))
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
           "REGION_PARALLEL *\n2 2 0 2 1 1 0\n* SERIES_IDS *\n%d %d\n* R *\n%r %r\n"
           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 2 0.0\nEND\n" % (ELMCUR, DCCURR, R_EXT, R_EXT))
POLY = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
TEXP = "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"


def static_control():
    """Air and bar in the total-potential region (the energy table covers
    the whole field); time functions 1 and 2 the constant voltages."""
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=1,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-11, source=SERIES + CIRCUIT)
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    text = qvlib.swap(text, POLY + "1 0 0 0 0 0 0\n" + TEXP,
                      POLY + "%r 0 0 0 0 0 0\n" % V1 + TEXP + "* TIME_ID * OPTION *\n2 0\n" + POLY +
                      "%r 0 0 0 0 0 0\n" % V2 + TEXP)
    return text


def transient_control():
    text = qvlib.with_card(static_control(), "* ICCG_CONV", "1e-11 1.0 100 100000 0 1.0 1.0 0 0")
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.transient_steps(text, STEPS, DT)
    return qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")


def ac_control():
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=1,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-11, source=SERIES + CIRCUIT)
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
    text = qvlib.ac_input(text, FREQUENCY, average=0)
    period = 1.0 / FREQUENCY
    head = "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    return qvlib.swap(text, head + "1.0 %r 0\n" % period,
                      head + "%r %r 0\n" % (V1, period) + "* TIME_ID * OPTION *\n2 2\n"
                      "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n" % (abs(V2), period, PHASE2))


def run(exe, work, name, text):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    bars_case.write_mesh(os.path.join(rundir, "pre_geom"), [(2, 10, 0.0)])
    return qvlib.run(exe, rundir, text)


def last(entry):
    while isinstance(entry, list):
        entry = entry[-1]
    return entry


def series_values(doc, section, key, series, count, what):
    values = [last(v) for v in doc.get(section, {}).get(key, {}).get(str(series), [])]
    if len(values) != count:
        qvlib.fail("%s: %d values, %d expected" % (what, len(values), count))
    return values


def static_check(exe, work):
    doc = run(exe, work, "static", static_control())
    I = [series_values(doc, "POWER_SOURCES", "CURRENT", p, 1, "supply %d's current" % p)[0] for p in (1, 2)]
    a, b, c = R_EXT + R11, R12, R_EXT + R22
    det = a * c - b * b
    expected = [(c * V1 - b * V2) / det, (a * V2 - b * V1) / det]
    q = [series_values(doc, "HEAT", "SOURCE", s, 1, "series %d's loss" % s)[0] for s in (ELMCUR, DCCURR)]
    bar = R11 * I[0] ** 2 + 2 * R12 * I[0] * I[1] + R22 * I[1] ** 2
    off = max(abs(x - y) for x, y in zip(I, expected)) / max(abs(y) for y in expected)
    print("static: currents %.8e, %.8e A; of the resistances R11 %.5e, R22 %.5e, R12 %.5e Ohm: %.8e, %.8e A "
          "(%.2e off); listed losses %.6e + %.6e W, I^T R I %.6e W (ratio %.8f); without R12: %.8e, %.8e A"
          % (I[0], I[1], R11, R22, R12, expected[0], expected[1], off, q[0], q[1], bar, sum(q) / bar,
             V1 / (R_EXT + R11), V2 / (R_EXT + R22)))
    failures = []
    if off > 1e-6:
        failures.append("(a) the supplies' currents are %.2e off those of the resistance network" % off)
    if abs(sum(q) - bar) > 1e-6 * abs(bar):
        failures.append("(a) the listed losses %.6e W are not I^T R I = %.6e W" % (sum(q), bar))
    return failures


def transient_check(exe, work):
    doc = run(exe, work, "transient", transient_control())
    I = [series_values(doc, "POWER_SOURCES", "CURRENT", p, STEPS, "supply %d's current" % p) for p in (1, 2)]
    q = [series_values(doc, "HEAT", "SOURCE", s, STEPS, "series %d's loss" % s) for s in (ELMCUR, DCCURR)]
    energy = last(doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("TOTAL", [0.0]))
    supplied = sum(V1 * i1 + V2 * i2 for i1, i2 in zip(*I)) * DT
    ohmic = sum(R_EXT * (i1 * i1 + i2 * i2) for i1, i2 in zip(*I)) * DT
    listed = sum(a + b for a, b in zip(*q)) * DT
    spent = ohmic + listed + energy
    cross = sum(2 * R12 * i1 * i2 for i1, i2 in zip(*I)) * DT
    print("transient, THETA 1: supplies %.6e J; R_EXT I^2 %.6e J + listed losses %.6e J + magnetic energy %.6e J "
          "= %.6e J (ratio %.5f); the cross term 2 R12 I1 I2 over the run %.6e J; last currents %.6e, %.6e A"
          % (supplied, ohmic, listed, energy, spent, spent / supplied, cross, I[0][-1], I[1][-1]))
    failures = []
    if energy <= 0.0 or abs(cross) < 0.05 * supplied:
        failures.append("(b) the run shows no field energy or too little cross loss to tell")
    if not 0.99 * supplied <= spent <= (1.0 + 1e-4) * supplied:
        failures.append("(b) the losses and the field's energy, %.6e J, are not within 1 %% below the supplies' "
                        "energy %.6e J" % (spent, supplied))
    return failures


def ac_check(exe, work):
    """One run at phases 0 and 90 degrees: a phasor is X(0) - j X(90); the
    one-cycle means of the loss and the energy are the means of their
    values at the two phases."""
    doc = run(exe, work, "ac", ac_control())
    I = [series_values(doc, "POWER_SOURCES", "CURRENT", p, 2, "supply %d's current" % p) for p in (1, 2)]
    q = [series_values(doc, "HEAT", "SOURCE", s, 2, "series %d's loss" % s) for s in (ELMCUR, DCCURR)]
    Wm = [last(w) for w in doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("TOTAL", [])]
    if len(Wm) != 2:
        qvlib.fail("(c) the magnetic energy at two phases expected: %s" % Wm)
    phase = math.radians(PHASE2)
    V = [complex(V1, 0.0), complex(abs(V2) * math.cos(phase), abs(V2) * math.sin(phase))]
    current = [complex(i[0], -i[1]) for i in I]
    S = sum(v * i.conjugate() for v, i in zip(V, current)) / 2.0
    ohmic = sum(R_EXT * abs(i) ** 2 for i in current) / 2.0
    loss = sum((a[0] + a[1]) / 2.0 for a in q)
    omega = 2.0 * math.pi * FREQUENCY
    reactive = omega * (Wm[0] + Wm[1])
    cross = (R12 * (current[0] * current[1].conjugate()).real)
    print("AC %g Hz: supplies' V I*/2 = %.8e + j %.8e W; R_EXT |I|^2/2 + listed losses %.8e W (ratio %.8f), "
          "2 w Wm %.8e W (ratio %.8f); the cross term R12 Re(I1 I2*) %.4e W"
          % (FREQUENCY, S.real, S.imag, ohmic + loss, (ohmic + loss) / S.real, reactive, reactive / S.imag, cross))
    failures = []
    if abs(cross) < 0.05 * abs(S.real):
        failures.append("(c) the cross loss %.3e W is too small to tell" % cross)
    if abs(ohmic + loss - S.real) > 1e-6 * abs(S.real):
        failures.append("(c) the real power %.8e W is not R_EXT |I|^2 / 2 plus the listed losses, %.8e W"
                        % (S.real, ohmic + loss))
    if abs(reactive - S.imag) > 1e-6 * abs(S.imag):
        failures.append("(c) the reactive power %.8e W is not 2 w Wm, %.8e W" % (S.imag, reactive))
    return failures


def two_region_check(exe, work):
    series = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 2 0 0\n"
              "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n2 1 2 1.0 %r 1\n2 1 2 0.5 %r 1\n"
              % (ELMCUR, SIGMA, SIGMA))
    circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
               "REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n%d\n* R *\n%r\n"
               "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n" % (ELMCUR, R_EXT))
    text = qvlib.swap(static_control(), SERIES + CIRCUIT, series + circuit)
    doc = run(exe, work, "two_regions", text)
    out = open(os.path.join(work, "two_regions", "output")).read()
    head = "Internal resistance (calculated from conductance ) of source series ID %d is" % ELMCUR
    printed = float(out.split(head)[1].split()[0]) if head in out else float("nan")
    I = series_values(doc, "POWER_SOURCES", "CURRENT", 1, 1, "the supply's current")[0]
    q = series_values(doc, "HEAT", "SOURCE", ELMCUR, 1, "the series' loss")[0]
    R = 2.25 * R11
    print("(d) one series of two regions: printed resistance %.6e Ohm, 9/4 R11 = %.6e Ohm; current %.8e A, "
          "V1 / (R_EXT + 9/4 R11) = %.8e A; listed loss %.8e W, 9/4 R11 I^2 = %.8e W"
          % (printed, R, I, V1 / (R_EXT + R), q, R * I * I))
    failures = []
    if not abs(printed - R) <= 1e-5 * R:
        failures.append("(d) the printed resistance %.6e Ohm is not 9/4 R11" % printed)
    if abs(I - V1 / (R_EXT + R)) > 1e-6 * abs(I):
        failures.append("(d) the current %.8e A is not V1 / (R_EXT + 9/4 R11)" % I)
    if abs(q - R * I * I) > 1e-6 * R * I * I:
        failures.append("(d) the listed loss %.8e W is not 9/4 R11 I^2" % q)
    return failures


I2_OWN = -0.5 * V1 / R12


def own_current_texts(reference):
    """(e): the DCCURR series on its own CURRENT I2, or (reference) on a
    current supply of I2 (time function 2) in the ELMCUR series' CIRCUIT."""
    series = qvlib.swap(SERIES, "2 10 1.0 %r 1\n" % SIGMA, "2 10 %r %r 1\n" % (1.0 if reference else I2_OWN, SIGMA))
    if reference:
        circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                   "REGION_PARALLEL *\n2 2 0 2 1 1 0\n* SERIES_IDS *\n%d %d\n* R *\n%r 0.0\n"
                   "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 0 2 0.0\nEND\n" % (ELMCUR, DCCURR, R_EXT))
    else:
        circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                   "REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n%d\n* R *\n%r\n"
                   "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n" % (ELMCUR, R_EXT))
    return series + circuit


def own_current_control(base, reference):
    text = qvlib.swap(base, SERIES + CIRCUIT, own_current_texts(reference))
    return qvlib.swap(text, "%r 0 0 0 0 0 0\n" % V2, "%r 0 0 0 0 0 0\n" % I2_OWN)


def own_current_check(exe, work):
    doc = run(exe, work, "own_static", own_current_control(static_control(), False))
    I = series_values(doc, "POWER_SOURCES", "CURRENT", 1, 1, "(e) the supply's current")[0]
    q = [series_values(doc, "HEAT", "SOURCE", s, 1, "(e) series %d's loss" % s)[0] for s in (ELMCUR, DCCURR)]
    expected = (V1 - R12 * I2_OWN) / (R_EXT + R11)
    bar = R11 * I * I + 2 * R12 * I * I2_OWN + R22 * I2_OWN ** 2
    print("(e) static, DCCURR on its own %.6e A: supply current %.8e A, (V1 - R12 I2) / (R_EXT + R11) = %.8e A "
          "(without R12: %.8e A); listed losses %.8e W, I^T R I %.8e W"
          % (I2_OWN, I, expected, V1 / (R_EXT + R11), sum(q), bar))
    failures = []
    if abs(I - expected) > 1e-6 * abs(expected):
        failures.append("(e) the static supply current %.8e A is not (V1 - R12 I2) / (R_EXT + R11) = %.8e A"
                        % (I, expected))
    if abs(sum(q) - bar) > 1e-6 * abs(bar):
        failures.append("(e) the static listed losses %.8e W are not I^T R I = %.8e W" % (sum(q), bar))
    runs = []
    for name, reference in (("own_transient", False), ("own_transient_reference", True)):
        doc = run(exe, work, name, own_current_control(transient_control(), reference))
        runs.append(series_values(doc, "POWER_SOURCES", "CURRENT", 1, STEPS, "(e) %s: the supply's current" % name))
    scale = max(abs(x) for x in runs[1])
    off = max(abs(a - b) for a, b in zip(*runs)) / scale
    print("(e) transient: supply current beside the own-current series %.8e A at the last step, with the series on "
          "a current supply %.8e A (largest difference %.2e of the largest); Kirchhoff's steady state %.8e A"
          % (runs[0][-1], runs[1][-1], off, expected))
    if off > 1e-6:
        failures.append("(e) the transient supply current is %.2e off that of the run with a current supply" % off)
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = (static_check(exe, work) + transient_check(exe, work) + ac_check(exe, work) +
                two_region_check(exe, work) + own_current_check(exe, work))
    if failures:
        qvlib.fail("; ".join(failures))
    print("conductor series through one conductor: passed")


if __name__ == "__main__":
    qvlib.main(body)
