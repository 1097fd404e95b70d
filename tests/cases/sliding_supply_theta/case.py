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


def saturating(text):
    """The rotor's iron on B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js)),
    steps solved by Newton."""
    mu_i = 100.0
    hs = [0.0] + [10.0 ** (6.0 * k / 49.0) for k in range(50)]
    curve = [(h, qvlib.MU0 * h + IRON_JS * 2.0 / math.pi *
              math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * IRON_JS))) for h in hs]
    lines = text.split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith("* MAT_ID * POTENTIAL * B_H_CURVE_ID"))
    i = at + 1
    while not lines[i].startswith("*"):
        values = lines[i].split()
        if int(values[0]) == bars.IRON:
            if float(values[4]) != mu_i:
                qvlib.fail("the rotor's iron has mu %s, not %r" % (values[4], mu_i))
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
    return qvlib.with_card(text, "* NON_LINEAR_CONV", "1.0e-8 1.0 30 0 0 0 0 0")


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
    print("theta steps of a sliding run with a supplied winding: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
