"""The conducting iron slab of ../ac_nonlinear_slab (sigma = 1e6 S/m, the
saturating curve of mu_i = 1000, Js = 1.6 T) in a uniform AC field of
H0 = 3000 A/m at 50 Hz, solved by the nonlinear AC iteration in the A-phi
form (POTENTIAL 2): AC 1, the dielectric form AC 3 (no permittivity, so no
displacement current) and the asymmetric forms AC -3, -4, -5 and -6 under
the tree gauge. Every run converges, saturates the slab (the loss per H0^2
is below 0.9 of that at the curve's initial permeability) and
gives the loss of AC 1 to 1e-6."""
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

slab = qvlib.sibling_case("ac_nonlinear_slab", "ac_nonlinear_slab_case")
H0 = 3000.0


def body():
    exe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    h = slab.D / slab.CELLS
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + h * i for i in range(slab.CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * slab.CELLS + [2, 2], h)
    area = h * h

    def loss(name, ac, tree_gauge, asymmetric, nonlinear=True, h0=H0):
        text = slab.inputs(h, 1000.0, h0, nonlinear)
        text = qvlib.card(text, "* POTENTIAL *", "2 0 0 0")
        text = qvlib.card(text, "* STEADY_CURRENT *", "0 0 %d 0 0 %d 0 0" % (ac, 1 if nonlinear else 0))
        text = qvlib.card(text, "* TREE_GAUGE *", "%d 0 0 0 %d %d" % (tree_gauge, 1 if nonlinear else 0, asymmetric))
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, text, mesh)
        if nonlinear and doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True]):
            qvlib.fail("%s: the nonlinear iteration did not converge: %s" % (name, doc.get("NEWTON")))
        return qvlib.ac_joule_loss(rundir)["TOTAL"][0] / area

    linear = loss("linear_ac1", 1, -1, 0, nonlinear=False, h0=1.0)
    reference = loss("ac1", 1, -1, 0)
    print("AC 1: loss per H0^2 %.6e, at the initial permeability %.6e" % (reference / H0 ** 2, linear))
    if not reference / H0 ** 2 < 0.9 * linear:
        qvlib.fail("the slab does not saturate: loss per H0^2 %.6e, linear %.6e" % (reference / H0 ** 2, linear))
    failures = []
    for ac, tree_gauge, asymmetric in ((3, -1, 0), (-3, 0, 1), (-4, 0, 1), (-5, 0, 1), (-6, 0, 1)):
        P = loss("ac%d" % ac, ac, tree_gauge, asymmetric)
        print("AC %d: loss %.10e W/m2, AC 1 %.10e W/m2, %.2e off" % (ac, P, reference, abs(P - reference) / reference))
        if abs(P - reference) > 1.0e-6 * reference:
            failures.append("AC %d: loss %.2e off AC 1" % (ac, abs(P - reference) / reference))
    if failures:
        qvlib.fail("; ".join(failures))
    print("nonlinear AC in the dielectric forms: passed")


qvlib.main(body)
