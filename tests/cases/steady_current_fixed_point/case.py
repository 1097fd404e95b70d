"""The saturating yoke over the moving plate of ../steady_current_nonlinear_yoke
(a conducting plate moving along x under a periodic row of magnets, a back
yoke of saturating iron over them, the plate a regular mesh), solved by the
fixed-point forms instead of Newton steps: NON_LINEAR 1 with
NON_LINEAR_METHOD -1 (fixed point with the vacuum reluctivity) and
NON_LINEAR 3 (fixed-point passes) with it, the law taken at each Gauss
point (MAT_POINTS 1), where the discrete equations have a single solution.

The fixed point and Newton's method solve the same equations: at rest and
in motion (1 and 10 m/s) the plate's loss, its drag and the integral of
Bz^2 over the plate agree with the Newton run's within 1e-4; every
fixed-point run iterates (its lines say "Fixed-Point error") and ends
converged; at rest the plate carries no current.
(The secant fixed point, NON_LINEAR_METHOD 1, alternates between two states
on this soft curve, at rest as in a plain magnetostatic run, and ends with
status 3.)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
yoke = qvlib.sibling_case("steady_current_nonlinear_yoke", "steady_current_nonlinear_yoke_case")
brake = yoke.brake
LAYERS = 40


def form_input(form):
    """The yoke's control input of the given form (NON_LINEAR,
    NON_LINEAR_METHOD, NO_ITERATIONS)."""
    nonlinear, method, iterations = form

    def control_input(velocity, layers, *args, **kwargs):
        text = yoke.nonlinear_input(velocity, layers, *args, **kwargs)
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 %d 0 1" % nonlinear)
        # The law at each Gauss point: the discrete equations have one
        # solution, whichever method finds it.
        text = qvlib.with_card(text, "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *", "3 7 1")
        return qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-08 1.0 %d 0 0 0 0 %d" % (iterations, method))
    return control_input


FORMS = (("Newton", (1, 0, 30)), ("fixed point, vacuum reluctivity", (1, -1, 400)),
         ("NON_LINEAR 3, vacuum reluctivity", (3, -1, 400)))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    brake.material = yoke.material
    cell = brake.write_mesh(os.path.join(work, "probe"), LAYERS)
    failures = []
    speeds = [0.0, 1.0, 10.0]
    reference = {}
    for name, form in FORMS:
        brake.control_input = form_input(form)
        for v in speeds:
            tag = "%s_v%g" % (name.replace(" ", "_").replace(",", ""), v)
            _, _, _, _, loss, drag, bz2 = brake.run(exe, work, tag, v, cell, LAYERS)
            text = open(os.path.join(work, tag, "output")).read()
            passes = text.count("Fixed-Point error")
            print("%-32s v = %4g m/s: loss %.6e W, drag %.6e N, integral of Bz^2 %.6e T2m3, %d fixed-point passes"
                  % (name, v, loss, drag, bz2, passes))
            if "Max non_linear iteration" in text:
                failures.append("%s at %g m/s: not converged" % (name, v))
            if name == "Newton":
                reference[v] = (loss, drag, bz2)
                if v == 1.0 and abs(loss / (brake.SIGMA * v * v * bz2) - 1.0) > 0.015:
                    failures.append("Newton at 1 m/s: off the low-speed law")
                continue
            if passes < 2:
                failures.append("%s at %g m/s: %d fixed-point passes" % (name, v, passes))
            for what, a, b in zip(("loss", "drag", "Bz^2"), (loss, drag, bz2), reference[v]):
                if v == 0.0 and what != "Bz^2":
                    if a != 0.0:
                        failures.append("%s at rest: %s %g" % (name, what, a))
                elif abs(a - b) > 1e-4 * abs(b):
                    failures.append("%s at %g m/s: %s %.6e, Newton's %.6e" % (name, v, what, a, b))
    if failures:
        qvlib.fail("; ".join(failures))
    print("steady-current fixed point: passed")


qvlib.main(body)
