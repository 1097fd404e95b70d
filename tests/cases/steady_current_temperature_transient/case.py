"""The temperature-dependent plate of steady_current_temperature (sigma(T)
= 5e5 + 1e4 (T - 20) S/m, TEMP_DEPEND) in transient steady-current runs of
the eddy-current brake (steady_current_transient: the magnets come on at
t = 0, steps of 1 ms). The stored step matrices hold the motion terms with
the curl-curl terms (theta in T, -(1 - theta) in R) and the rate terms over
the step in both; the tabled plate's share of each is formed at every
step's temperature the same way. For each form (backward Euler and THETA
2/3 on the wide slice, and on a finite plate with the scalar potential,
POTENTIAL 2, as its time integral and as the potential itself, PHI_OPTION
1):

(a) at a constant 95 degrees every step's loss, and the last step's drag,
    equal those of the run with the constant conductivity 1.25e6 S/m (1e-6);
(b) a temperature step from 20 to 120 degrees after step 6 of 20: the steps
    before it equal the run of constant 5e5 S/m (1e-6); the plate then
    settles to the run of constant 1.5e6 S/m (last step's loss and drag
    within 1e-3). The field cannot jump, so right after the step the
    current holds and the loss J^2 / sigma falls by sigma(20) / sigma(120),
    recovering as the field diffuses: the first step at 120 degrees ends
    below the loss at 20 degrees (and above half its third). Rate terms
    whose old level kept the old conductivity would drive a spike there.
(c) heated by its Joule heat (a table of TYPE 1, the finite plate),
    backward Euler and THETA 2/3: the scalar potential as its time
    integral (PHI_OPTION 0) and as the potential itself (PHI_OPTION 1) are
    two forms of one field, and the plate's temperatures agree at every
    step (1e-6 of the largest rise, the digits of the temperature file; the
    heating took the potential's rate for the potential before, 1e10 times
    the rise off, and below THETA 1 the motion terms at the step's end,
    where the step balances its current at THETA of it: 4 % apart). Every
    element's heat capacity times its rise over a step is the step's Joule
    heat as the replay forms it (TIME_DIFF 1: the step and the one before),
    within 1e-6 of the largest.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

temp = qvlib.sibling_case("steady_current_temperature", "steady_current_temperature")
static_input = temp.brake_input

STEPS, DT, JUMP = 20, 1.0e-3, 6
FORM = {"theta": 1.0, "phi_option": 0, "time_diff": 0}


def transient_input(velocity, layers, sigma=None, steps=1, **kw):
    """The temperature case's input as a transient steady-current run of
    STEPS steps of DT with the form's THETA and PHI_OPTION."""
    text = static_input(velocity, layers, sigma, steps, **kw)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 %d 1" % (1 if sigma is None else 0))
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 %r " % FORM["theta"])
    header = "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n"
    start = text.index(header) + len(header)
    end = text.index("\n", start)
    values = text[start:end].split()
    values[2] = str(FORM["phi_option"])
    text = text[:start] + " ".join(values) + text[end:]
    text = qvlib.with_card(text, "* NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (STEPS, FORM["time_diff"]))


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    temp.brake_input = transient_input
    layers, v = 40, 0.5
    # Five cells across the finite plate: every check compares runs on this
    # one mesh (ten cells took twice the time for the same figures).
    finite = dict(width=0.1, ny=5, margin=0.02, potential=2)
    end = STEPS * DT
    jump = [(0.0, 20.0), (JUMP * DT, 20.0), ((JUMP + 1) * DT, 120.0), (end, 120.0)]
    for name, theta, phi, plate in (("euler", 1.0, 0, {}), ("theta2_3", 2.0 / 3.0, 0, {}),
                                    ("phi_theta2_3", 2.0 / 3.0, 0, finite), ("phi1_theta2_3", 2.0 / 3.0, 1, finite)):
        FORM["theta"], FORM["phi_option"] = theta, phi
        speed = 1.0 if plate else v

        def run(tag, **kw):
            return temp.run(exe, work, "%s_%s" % (name, tag), speed, layers, **dict(plate, **kw))

        # (a)
        tabled, drag_t, _, _ = run("tabled", temperatures=[(0.0, 95.0)])
        const, drag_c, _, _ = run("constant", sigma=temp.sigma_of(95.0))
        worst = max(rel(a, b) for a, b in zip(tabled, const))
        print("%s, 95 degrees: losses %s W, constant sigma %s W (largest difference %.2e); drag %.8e / %.8e N"
              % (name, ["%.6e" % x for x in tabled[:3]], ["%.6e" % x for x in const[:3]], worst, drag_t, drag_c))
        # The replay of a transient run's rates starts at its second step.
        if len(tabled) != STEPS - 1 or len(const) != STEPS - 1:
            qvlib.fail("%s: %d and %d step losses for %d steps" % (name, len(tabled), len(const), STEPS))
        if worst > 1e-6 or rel(drag_t, drag_c) > 1e-6:
            qvlib.fail("%s: the tabled plate at 95 degrees differs from the constant conductivity" % name)
        if not tabled[0] > 1.1 * tabled[-1]:
            qvlib.fail("%s: the steps carry no switch-on transient: the case does not tell" % name)
        # (b)
        stepped, drag_s, _, _ = run("jump", temperatures=jump)
        low = run("constant_low", sigma=temp.sigma_of(20.0))[0]
        high, drag_h, _, _ = run("constant_high", sigma=temp.sigma_of(120.0))
        print("%s, 20 -> 120 degrees after step %d: losses %s W; constant 5e5 S/m %s W; constant 1.5e6 S/m last "
              "%.6e W, drag %.8e / %.8e N" % (name, JUMP, ["%.6e" % x for x in stepped[JUMP - 2:JUMP + 2]],
                                              ["%.6e" % x for x in low[JUMP - 2:JUMP + 2]], high[-1], drag_s,
                                              drag_h))
        # Losses from step 2 on: step JUMP + 1, the first at 120 degrees, is entry JUMP - 1.
        if len(stepped) != STEPS - 1 or max(rel(a, b) for a, b in zip(stepped[:JUMP - 1], low[:JUMP - 1])) > 1e-6:
            qvlib.fail("%s: the steps before the temperature step differ from the constant 5e5 S/m" % name)
        if rel(stepped[-1], high[-1]) > 1e-3 or rel(drag_s, drag_h) > 1e-3:
            qvlib.fail("%s: after the temperature step the plate does not settle to 1.5e6 S/m" % name)
        # The field cannot jump: right after the step sigma E keeps the
        # current, so the loss J^2 / sigma falls by sigma(20) / sigma(120)
        # and recovers as the field diffuses (the first step's end lies
        # between).
        if not 0.5 * temp.sigma_of(20.0) / temp.sigma_of(120.0) * low[JUMP - 1] < stepped[JUMP - 1] < low[JUMP - 1]:
            qvlib.fail("%s: the first step at 120 degrees has the loss %.6e W, at 20 degrees %.6e W: the current "
                       "does not hold over the jump" % (name, stepped[JUMP - 1], low[JUMP - 1]))
    # (c) Adiabatic heating in both forms of the scalar potential.
    rho_c = 89.0 * 385.0
    heating = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 1\n* DENSITY[kg/m3] *\n89\n"
               "* TEMPERATURE * SIGMA *\n20 5e5 385\n120 1.5e6 385\n")
    table, temp.TABLE = temp.TABLE, heating
    FORM["time_diff"] = 1
    for theta in (1.0, 2.0 / 3.0):
        rises, balance = {}, 0.0
        for phi in (0, 1):
            FORM["theta"], FORM["phi_option"] = theta, phi
            name = "heated_theta%d_phi%d" % (round(3 * theta), phi)
            temp.run(exe, work, name, 1.0, layers, temperatures=[(0.0, 20.0)], **finite)
            tokens = open(os.path.join(work, name, "temperature")).read().split()
            rows, count = int(tokens[0]), int(tokens[1])
            ids = [int(x) for x in tokens[3:3 + count]]
            values = [float(x) for x in tokens[3 + count:]]
            rises[phi] = [values[r * (count + 1) + 1:(r + 1) * (count + 1)] for r in range(rows)]
            # The replayed Joule heat density of every element and step
            # (the native heat file), against rho c dT / dt: the file's row
            # n + 1 holds the temperatures step n + 1 is solved with.
            heat, step = {}, None
            for line in open(os.path.join(work, name, "heat")):
                if line.startswith("EVAL"):
                    step = int(line[4:8])
                    continue
                v = line.split()
                if step is not None and len(v) == 4 and not line.startswith("STEP"):
                    heat[(step, int(v[0]))] = float(v[1])
            top = max(abs(q) for q in heat.values()) if heat else 0.0
            compared = [abs((rises[phi][n + 1][k] - rises[phi][n][k]) * rho_c / DT - heat[(n, e)]) / top
                        for n in range(1, rows - 1) for k, e in enumerate(ids) if (n, e) in heat]
            if len(compared) < (STEPS - 2) * count:
                qvlib.fail("%s: %d elements' heat compared over %d steps" % (name, len(compared), STEPS))
            balance = max(balance, max(compared))
        top = max(abs(t - 20.0) for row in rises[0] for t in row)
        worst = max(abs(a - b) for r0, r1 in zip(rises[0], rises[1]) for a, b in zip(r0, r1)) / max(top, 1e-300)
        print("heated plate, THETA %.4f: largest rise %.4e K, PHI_OPTION 1 against 0 %.2e of it; heat capacity times "
              "rise against the Joule heat %.2e of the largest" % (theta, top, worst, balance))
        if len(rises[0]) != STEPS + 1 or len(rises[1]) != STEPS + 1 or top < 1e-2:
            qvlib.fail("heated plate: %d and %d rows, largest rise %.3e K" % (len(rises[0]), len(rises[1]), top))
        if worst > 1e-6:
            qvlib.fail("heated plate, THETA %.4f: the two forms of the scalar potential heat the plate %.3e of the "
                       "rise apart" % (theta, worst))
        if balance > 1e-6:
            qvlib.fail("heated plate, THETA %.4f: heat capacity times rise %.3e of the largest off the Joule heat"
                       % (theta, balance))
    temp.TABLE = table
    print("transient steady-current temperature-dependent plate: passed")


if __name__ == "__main__":
    qvlib.main(body)
