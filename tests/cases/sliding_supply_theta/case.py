"""Theta steps of a sliding run whose stator winding a voltage supply feeds.

The sector of ../sliding_surface_sources under its anti-periodic condition
of 90 degrees, as in ../tp_correction_sliding_circuit: the stator bars (go
and return) are the one series of a supply of V0 sin(w t) (a CIRCUIT, or the
same as a NETWORK), the rotor (iron teeth, no source, no conductor) turns
one grid step per step, so that the winding sees an inductance that changes
with the rotor's position. Nothing conducts: every field row is without a
rate term, and each step's field is the magnetostatic field of the step's
winding current at the step's rotor position.

A theta step (theta < 1) carries (1 - theta) times the residual that the
previous step's solve left in such rows into the next step. With the rotor
at another position, that residual need not lie in the range of the new
step's matrix, and the plain run stopped just above the ICCG tolerance
(status 3), with or without the tree gauge of the sliding band; at theta
1/2, which carries the residual undamped, far above it.

Checks, for theta 1, theta 2/3 (band gauged and ungauged), theta 1/2 and the
NETWORK form:
- every step solves to ICCG_CONV (status 0, every step converged);
- the currents are those of the theta 1 run (theta weighs only the residual
  carried from step to step, which an exact solve leaves at zero from a
  start at rest);
- the field of the stator at the steps of the last period with the
  largest currents equals that of the conforming
  sector with the rotor turned as far and solved afresh, statically, with
  the stator bars on the step's printed current;
- the NETWORK run gives the CIRCUIT run's currents;
- with the rotor's iron on a saturating curve, steps solved by Newton
  (NON_LINEAR 1): theta 1/2 and 2/3 runs converge at every step and give
  the currents of the theta 1 Newton run (before, their Newton iterations
  stalled from the second step on and the currents ran away).

The time-periodic correction of such Newton runs (saturated_corrections):
an iron yoke behind the stator bars (r 0.7 .. 0.8) makes the winding's
inductance that of saturating iron, the supply of 40 times the voltage
drives it far into saturation (the current's amplitude near three times
that of the unsaturated iron), and four times the bars' resistance sets the winding's
time constant near two periods. Against the last period of a long plain
run (theta 1; without a rate term in the field theta does not change the
currents), the anti-periodic (N_CORRECT = -8) and periodic (16) full
corrections at theta 1, 2/3 and 1/2 must converge at every step and give
every step's current within 1 % of the settled period's amplitude from
the second period on (anti-periodic) and from the third (periodic), where
the plain run needs more than six periods; the anti-periodic correction
placed back (N_BACK 2) likewise, and the NETWORK form gives the CIRCUIT
run's currents. Before, the first step after a correction took the old
level of the field rows from the uncorrected state but not the residual
that state's Newton solve had left there: at theta 1/2, undamped, that
residual stayed out of reach of the later steps' matrices, and Newton
stalled in 13 of 64 steps (25 with N_BACK). The simplified correction
(TP_EEC_OPTION 1) likewise (simplified_corrections), its theta 2/3 and 1/2
runs equal to its theta 1 run.
"""
import math
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
supplied = qvlib.sibling_case("tp_correction_sliding_circuit", "tp_correction_sliding_circuit_case")

PERIODS = 8
STEPS = PERIODS * supplied.STEPS
CHECKED = 4  # steps of the last period (those of the largest currents) compared with the conforming sector
BAND, NO_GAUGE = "4 0 0 0 0 0", "-1 0 0 0 0 0"


def run_input(theta, gauge, network):
    """The model of ../tp_correction_sliding_circuit without eddy
    conductors and with the rotor bars on no current."""
    saved = supplied.ROTOR_CURRENT
    supplied.ROTOR_CURRENT = 0.0
    try:
        text = supplied.run_input(PERIODS, False, network=network)
    finally:
        supplied.ROTOR_CURRENT = saved
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r 0 0 0" % theta)
    return qvlib.with_card(text, "* TREE_GAUGE", gauge)


def static_text(current):
    """The conforming anti-periodic sector, one static solve, the stator
    bars on `current`."""
    materials = [(bars.IRON, 0, 0, 100.0), (bars.AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (bars.STATOR_GO, bars.STATOR_BACK, bars.ROTOR_GO, bars.ROTOR_BACK)]
    text = qvlib.control_input(materials=materials, source=bars.elmcur(1, bars.STATOR_GO, bars.STATOR_BACK, 0, current),
                               iccg_conv=1.0e-12, energy=0)
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = sector.conforming_sector(text, bars.SECTOR)
    text = qvlib.swap(text, "\n2 0 0 0 0 0 1 0\n", "\n2 1 0 0 0 0 1 0\n")  # anti-periodic
    return bars.steps_input(text, 1, motion=0)


def stator(rows):
    """The stator's rows (r > 0.5) of canonical() rows."""
    return {p: b for p, b in rows.items() if math.hypot(p[0], p[1]) > 0.5}


# name, THETA, TREE_GAUGE, NETWORK
RUNS = (("theta 1", 1.0, BAND, False),
        ("theta 2/3", 2.0 / 3.0, BAND, False),
        ("theta 2/3 ungauged", 2.0 / 3.0, NO_GAUGE, False),
        ("theta 1/2", 0.5, BAND, False),
        ("theta 2/3 network", 2.0 / 3.0, BAND, True))


IRON_JS = 0.03  # saturation polarisation of the rotor's iron (T); initial permeability that of the sector's iron


NEWTON_CONV = "1.0e-8 1.0 30 0 0 0 0 0"


def saturating(text, mu_i=100.0, js=IRON_JS, points=50, conv=NEWTON_CONV):
    """The iron on B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js))
    (its linear permeability set to mu_i), steps solved by Newton."""
    hs = [0.0] + [10.0 ** (6.0 * k / (points - 1.0)) for k in range(points)]
    curve = [(h, qvlib.MU0 * h + js * 2.0 / math.pi *
              math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js))) for h in hs]
    lines = text.split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith("* MAT_ID * POTENTIAL * B_H_CURVE_ID"))
    i = at + 1
    while not lines[i].startswith("*"):
        values = lines[i].split()
        if int(values[0]) == bars.IRON:
            if float(values[4]) != mu_i:
                values[4] = repr(mu_i)
            values[2] = "1"
            lines[i] = " ".join(values)
        i += 1
    at = next(i for i, line in enumerate(lines) if line.startswith("* STATIC * STEP * AC"))
    values = lines[at + 1].split()
    values[5] = "1"  # NON_LINEAR
    lines[at + 1] = " ".join(values)
    text = "\n".join(lines)
    text = qvlib.with_card(text, "* NO_CURVES", "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n%s" % (
        len(curve), "\n".join("%.10e %.10e" % q for q in curve)))
    return qvlib.with_card(text, "* NON_LINEAR_CONV", conv)


def newton_runs(exe, work, linear):
    """theta 1, 2/3 and 1/2 with the saturating iron: every step converged,
    currents of the theta 1 run."""
    reference = None
    for name, theta in (("Newton theta 1", 1.0), ("Newton theta 2/3", 2.0 / 3.0), ("Newton theta 1/2", 0.5)):
        rundir = os.path.join(work, name.replace(" ", "_").replace("/", "_"))
        doc = supplied.run(exe, rundir, saturating(run_input(theta, BAND, False)), False)  # status 0
        converged = [c[0] for c in doc["ICCG"]["CONVERGE"]]
        iterations = [len(c) for c in doc["ICCG"]["CONVERGE"]]
        current = supplied.currents(rundir, doc)
        if len(current) != STEPS or not all(converged):
            qvlib.fail("%s: %d step currents, %d converged solves" % (name, len(current), sum(converged)))
        amplitude = max(abs(c) for c in current)
        if reference is None:
            reference = current
            worst = max(abs(a - b) for a, b in zip(current, linear)) / amplitude
            print("%-19s: every step converged (at most %d Newton iterations), currents %.1e of the largest off "
                  "the linear run's" % (name, max(iterations), worst))
            continue
        worst = max(abs(a - b) for a, b in zip(current, reference)) / amplitude
        print("%-19s: every step converged (at most %d Newton iterations), currents of the theta 1 run to %.1e of "
              "the largest" % (name, max(iterations), worst))
        if worst > 1e-6:
            qvlib.fail("%s: the currents differ from the theta 1 Newton run's by %.2e" % (name, worst))


def yoke_material(pick):
    """The sector's materials with iron behind the stator bars (r > 0.7)."""
    return lambda r, t, z: bars.IRON if r > 0.7 else pick(r, t, z)


def saturated_input(periods, theta, n_correct=0, n_back=0, option=0, network=False, mat_points=False):
    """The supplied winding of run_input behind the yoke, 40 times the supply
    voltage, a quarter of the bars' conductivity; the iron (initial mu 1000,
    Js 0.03 T) saturating, steps by Newton with line search; mat_points: the
    law at every Gauss point (MAT_POINTS 1)."""
    saved = supplied.ROTOR_CURRENT
    supplied.ROTOR_CURRENT = 0.0
    try:
        text = supplied.run_input(periods, False, n_correct, option, n_back, network)
    finally:
        supplied.ROTOR_CURRENT = saved
    text = qvlib.swap(text, "\n%r %r -90\n" % (supplied.V0, supplied.STEPS * supplied.DT),
                      "\n%r %r -90\n" % (40 * supplied.V0, supplied.STEPS * supplied.DT))
    sigma = "%r %r 0\n" % (1.0, supplied.BAR_SIGMA)
    for _ in range(2):
        text = qvlib.swap(text, sigma, "%r %r 0\n" % (1.0, supplied.BAR_SIGMA / 4))
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r 0 0 0" % theta)
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 1 0")  # line search
    if mat_points:
        text = qvlib.swap(text, "* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n")
    return saturating(text, mu_i=1000.0, js=0.03, points=100, conv="1.0e-6 1.0 30 0 0 0 0 0")


def saturated_run(exe, rundir, text):
    """Status 0: every step converged."""
    bars.mesh_dir(rundir, yoke_material(supplied.material(False)), True)
    doc = qvlib.run(exe, rundir, text)
    return supplied.currents(rundir, doc)


def saturated_corrections(exe, work):
    steps = supplied.STEPS
    half = steps // 2
    long_periods = 40
    plain = saturated_run(exe, os.path.join(work, "saturated_plain"), saturated_input(long_periods, 1.0))
    ref = plain[-steps:]
    amplitude = (max(ref) - min(ref)) / 2

    def off(current):
        return qvlib.period_offsets(current, ref, steps)

    plain_off = off(plain)
    if max(plain_off[-3:-1]) > 1e-5:
        qvlib.fail("saturated iron: the plain run is not settled (%.2e)" % max(plain_off[-3:-1]))
    # The unsaturated iron's current amplitude, from the second period of a
    # run on the linear law (half its swing: the offset left there changes
    # the swing little).
    linear = qvlib.swap(saturated_input(2, 1.0), "\n2 0 1 0 1000.0 ", "\n2 0 0 0 1000.0 ")
    linear = qvlib.with_card(linear, "* STATIC * STEP * AC", "0 0 0 1 2 0 0 0")
    second = saturated_run(exe, os.path.join(work, "saturated_linear"), linear)[-steps:]
    unsaturated = (max(second) - min(second)) / 2
    within = next(k + 1 for k, e in enumerate(plain_off) if max(plain_off[k:]) < 0.01)
    print("saturated iron, plain run: current amplitude %.5e A (%.2f times that of the unsaturated iron, %.4e A); "
          "every step within 1 %% from period %d on" % (amplitude, amplitude / unsaturated, unsaturated, within))
    if amplitude < 2 * unsaturated or within <= 6:
        qvlib.fail("saturated iron: amplitude %.4e A (unsaturated %.4e A), within 1 %% from period %d"
                   % (amplitude, unsaturated, within))
    circuit = {}

    def corrected(name, ref, first, theta, n_correct, n_back=0, option=0, network=False, mat_points=False):
        """Every step converged (status 0), every step of the periods from
        `first` on (0: none) within 1 % of the amplitude of the settled
        period ref; the NETWORK form gives the CIRCUIT run's currents."""
        periods = 3 if n_correct < 0 else 4
        rundir = os.path.join(work, "saturated_" + name.replace(" ", "_").replace("/", "_"))
        current = saturated_run(exe, rundir, saturated_input(periods, theta, n_correct, n_back, option, network,
                                                             mat_points))
        errors = qvlib.period_offsets(current, ref, steps)
        print("saturated iron, %-43s: every step converged; per period, largest step difference from the settled "
              "period %s" % (name, " ".join("%.3f %%" % (100 * e) for e in errors)))
        if len(errors) != periods or (first and max(errors[first - 1:]) > 0.01):
            qvlib.fail("saturated iron, %s: %s" % (name, errors))
        if network:
            other = circuit[name[len("network "):]]
            worst = max(abs(a - b) for a, b in zip(current, other)) / amplitude
            print("saturated iron, %-43s: currents of the CIRCUIT run to %.1e of the amplitude" % (name, worst))
            if worst > 1e-6:
                qvlib.fail("saturated iron, %s: %.2e off the CIRCUIT run" % (name, worst))
        else:
            circuit[name] = current
        return current

    # name, THETA, N_CORRECT, N_BACK, NETWORK, first period within 1 %
    for name, theta, n_correct, n_back, network, first in (
            ("anti-periodic theta 1", 1.0, -half, 0, False, 2),
            ("anti-periodic theta 2/3", 2.0 / 3.0, -half, 0, False, 2),
            ("anti-periodic theta 1/2", 0.5, -half, 0, False, 2),
            ("anti-periodic N_BACK 2 theta 1/2", 0.5, -half, 2, False, 2),
            ("network anti-periodic theta 1/2", 0.5, -half, 0, True, 2),
            ("periodic theta 1", 1.0, steps, 0, False, 3),
            ("periodic theta 2/3", 2.0 / 3.0, steps, 0, False, 3),
            ("periodic theta 1/2", 0.5, steps, 0, False, 3),
            ("network periodic theta 2/3", 2.0 / 3.0, steps, 0, True, 3)):
        corrected(name, ref, first, theta, n_correct, n_back, network=network)
    simplified_corrections(exe, work, ref, corrected)


def simplified_corrections(exe, work, ref, corrected):
    """The simplified correction (TP_EEC_OPTION 1) of the saturated winding.
    Nothing conducts in the field and the correction does not depend on
    theta: the theta 2/3 and 1/2 runs must give the theta 1 run's currents.
    The anti-periodic form (the half difference of the period's ends) is
    within 1 % from the third period (its first corrected period 1.6 %
    off), placed back (N_BACK 2) from the second. The periodic form keeps
    the state the steps left, so it settles as the plain run (printed
    against a plain run of its own): it is checked for theta only. Its runs take the
    law at every Gauss point (with the centre law, Newton sat in a 2-cycle
    at 5e-5 in one step of the theta 1 run, as it can in plain runs of such
    iron). Before, the steps after the correction at
    theta 1/2 and 2/3 took the old level of the field rows from the
    corrected state, whose field is not the field of its currents on the
    nonlinear law: Newton failed from the third step after it on and the
    current grew to 1e15 A (with N_BACK: the placed-back solution's residual
    was not dropped, Newton failed likewise)."""
    steps = supplied.STEPS
    half = steps // 2
    theta1 = {}
    long_periods = 40
    plain = saturated_run(exe, os.path.join(work, "saturated_plain_points"),
                          saturated_input(long_periods, 1.0, mat_points=True))
    points_ref = plain[-steps:]
    points_off = qvlib.period_offsets(plain, points_ref, steps)
    print("saturated iron, plain run, law at every Gauss point: per period, largest step difference from the "
          "settled period %s" % " ".join("%.3f %%" % (100 * e) for e in points_off[:4]))
    # name, THETA, N_CORRECT, N_BACK, NETWORK, MAT_POINTS 1, first period within 1 % (0: none)
    rows = (("simplified anti-periodic theta 1", 1.0, -half, 0, False, False, 3),
            ("simplified anti-periodic theta 2/3", 2.0 / 3.0, -half, 0, False, False, 3),
            ("simplified anti-periodic theta 1/2", 0.5, -half, 0, False, False, 3),
            ("simplified anti-periodic N_BACK 2 theta 1", 1.0, -half, 2, False, False, 2),
            ("simplified anti-periodic N_BACK 2 theta 1/2", 0.5, -half, 2, False, False, 2),
            ("network simplified anti-periodic theta 1/2", 0.5, -half, 0, True, False, 3),
            ("simplified periodic theta 1", 1.0, steps, 0, False, True, 0),
            ("simplified periodic theta 2/3", 2.0 / 3.0, steps, 0, False, True, 0),
            ("simplified periodic theta 1/2", 0.5, steps, 0, False, True, 0),
            ("network simplified periodic theta 1/2", 0.5, steps, 0, True, True, 0))
    for name, theta, n_correct, n_back, network, mat_points, first in rows:
        current = corrected(name, points_ref if mat_points else ref, first, theta, n_correct, n_back, 1, network,
                            mat_points)
        key = (n_correct, n_back)
        if network:
            continue
        if theta == 1.0:
            theta1[key] = current
            continue
        amplitude = (max(current[-steps:]) - min(current[-steps:])) / 2
        worst = max(abs(a - b) for a, b in zip(current, theta1[key])) / amplitude
        print("saturated iron, %-43s: currents of the theta 1 run to %.1e of the amplitude" % (name, worst))
        if worst > 1e-6:
            qvlib.fail("saturated iron, %s: %.2e off the theta 1 run" % (name, worst))


def main(exe, work):
    circuit_currents = {}
    for name, theta, gauge, network in RUNS:
        rundir = os.path.join(work, name.replace(" ", "_").replace("/", "_"))
        doc = supplied.run(exe, rundir, run_input(theta, gauge, network), False)  # status 0
        converged = [c[0] for c in doc["ICCG"]["CONVERGE"]]
        if len(converged) != STEPS or not all(converged):
            qvlib.fail("%s: %d of %d steps converged" % (name, sum(1 for c in converged if c), STEPS))
        current = supplied.currents(rundir, doc)
        if len(current) != STEPS:
            qvlib.fail("%s: %d step currents for %d steps" % (name, len(current), STEPS))
        amplitude = max(abs(c) for c in current)
        if network:
            other = circuit_currents[theta]
            worst = max(abs(a - b) for a, b in zip(current, other)) / amplitude
            print("%-19s: every step converged, currents of the CIRCUIT run to %.1e of the largest" % (name, worst))
            if worst > 1e-6:
                qvlib.fail("%s: the currents differ from the CIRCUIT run's by %.2e" % (name, worst))
            continue
        circuit_currents.setdefault(theta, current)
        # Without a rate term in the field, theta weighs only the residual
        # carried from the step before: the currents are those of theta 1.
        worst = max(abs(a - b) for a, b in zip(current, circuit_currents[1.0])) / amplitude
        print("%-19s: every step converged, currents of the theta 1 run to %.1e of the largest" % (name, worst))
        if worst > 1e-6:
            qvlib.fail("%s: the currents differ from the theta 1 run's by %.2e" % (name, worst))
        fields = bars.step_rows(rundir)
        last = range(STEPS - supplied.STEPS + 1, STEPS + 1)
        for step in sorted(sorted(last, key=lambda k: -abs(current[k - 1]))[:CHECKED]):
            turn = (step % bars.T_CELLS) * bars.STEP  # the teeth repeat every sector
            confdir = os.path.join(work, "%s_conforming_%d" % (rundir, step))
            bars.mesh_dir(confdir, bars.bar_material(turn), False)
            qvlib.run(exe, confdir, static_text(current[step - 1]))
            what = "%s, step %d (current %.6e A, largest %.3e A), against the conforming sector" % (
                name, step, current[step - 1], amplitude)
            bars.compare(stator(fields[round(step * supplied.DT, 9)]), stator(bars.step_rows(confdir)[0.0]), what,
                         relative=1e-6, least=1e-5)
    newton_runs(exe, work, circuit_currents[1.0])
    saturated_corrections(exe, work)
    print("theta steps of a sliding run with a supplied winding: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
