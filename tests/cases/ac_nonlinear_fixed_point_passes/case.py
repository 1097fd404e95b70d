"""The fixed-point passes of NON_LINEAR 3 in an AC run: the saturating iron
slab of ../ac_nonlinear_slab (thickness 10 mm, sigma 1e6 S/m, 50 Hz, a uniform
field of peak H0 parallel to its faces) solved with NON_LINEAR 3, which
iterates the same first-harmonic equations as Newton (NON_LINEAR 1) with the
period mean of the laws' reluctivity as its matrix.
- At H0 = 1 A/m the field stays on the first, straight segment of the curve:
  the loss must be that of a linear run with the segment's permeability
  (whose skin-effect loss ../ac_slab_skin_effect checks against the
  analytic one) to 1e-7, whatever the iteration.
- Driven into saturation (H0 = 1000 A/m) the passes converge (the printed
  residuals fall below NON_LINEAR_CONV) and give the loss of the Newton run
  to 1e-4, both solving one set of equations to that tolerance."""
import math
import os
import re
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(here, "..", "ac_nonlinear_slab"))
import qvlib
import case as slab

ANALYSIS = "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n"


def passes_input(h, h0, iterations):
    text = slab.inputs(h, 1000.0, h0, True, iterations=iterations)
    if ANALYSIS not in text:
        qvlib.fail("no nonlinear analysis card in the slab's input")
    return text.replace(ANALYSIS, "* STEADY_CURRENT *\n0 0 1 0 0 3 0 0\n", 1)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = slab.D / slab.CELLS
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + h * i for i in range(slab.CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * slab.CELLS + [2, 2], h)
    area = h * h

    def loss(name, text, iterative):
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, text, mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0] / area
        if iterative:
            output = open(os.path.join(rundir, "output")).read()
            errors = slab.newton_errors(rundir)
            if doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True], [[True]]) or len(errors) < 2:
                qvlib.fail("%s: the iteration did not converge: %s, errors %s" % (name, doc.get("NEWTON"), errors))
            if not errors[-1] < slab.CONV:
                qvlib.fail("%s: the residual did not fall below %g: %s" % (name, slab.CONV, errors))
            fixed_point = "Fixed-Point error" in output
            print("%s: %d iterations (%s), errors %s" % (name, len(errors), "fixed point" if fixed_point else "Newton",
                                                       " ".join("%.2e" % e for e in errors[-3:])))
            return P, fixed_point
        return P, False

    points = slab.curve()
    mu_line = points[1][1] / (qvlib.MU0 * points[1][0])
    p_lin, _ = loss("linear", slab.inputs(h, mu_line, 1.0, False), False)
    p_line, fixed = loss("passes_line_range", passes_input(h, 1.0, 200), True)
    if not fixed:
        qvlib.fail("NON_LINEAR 3 did not iterate by the fixed point")
    rel = abs(p_line - p_lin) / p_lin
    print("first segment: passes %.10e W/m2, linear %.10e W/m2, difference %.2e" % (p_line, p_lin, rel))
    if rel > 1.0e-7:
        qvlib.fail("in the linear range the fixed-point passes differ from the linear run by %.2e" % rel)
    p_newton, fixed = loss("newton_h1000", slab.inputs(h, 1000.0, 1000.0, True), True)
    if fixed:
        qvlib.fail("NON_LINEAR 1 with NON_LINEAR_METHOD 0 did not iterate by Newton")
    p_passes, _ = loss("passes_h1000", passes_input(h, 1000.0, 200), True)
    rel = abs(p_passes - p_newton) / p_newton
    print("H0 = 1000 A/m: passes %.8e W/m2, Newton %.8e W/m2, difference %.2e" % (p_passes, p_newton, rel))
    if rel > 1.0e-4:
        qvlib.fail("in saturation the fixed-point passes differ from Newton by %.2e" % rel)
    print("AC fixed-point passes: passed")


if __name__ == "__main__":
    qvlib.main(body)
