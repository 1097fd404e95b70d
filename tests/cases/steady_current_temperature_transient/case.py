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
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

temp = qvlib.sibling_case("steady_current_temperature", "steady_current_temperature")
static_input = temp.brake_input

STEPS, DT, JUMP = 20, 1.0e-3, 6
FORM = {"theta": 1.0, "phi_option": 0}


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
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % STEPS)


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
    print("transient steady-current temperature-dependent plate: passed")


if __name__ == "__main__":
    qvlib.main(body)
