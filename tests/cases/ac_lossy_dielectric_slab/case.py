"""A slab of a lossy dielectric (thickness d = 10 mm, sigma = 10 S/m,
mu_r = 1, relative permittivity eps_r) between two air layers without
permittivity, in a uniform AC field H0 = 1 A/m (peak) parallel to its faces at
1 GHz, solved with displacement currents (AC 4). The model is a column of
the slab (as in the skin-effect case): fields vary only across it (x). In the
slab H = H0 cosh(g x) / cosh(g d / 2) with g^2 = j w mu0 (sigma + j w eps),
E = H' / (sigma + j w eps); per face area the one-cycle average loss is
(sigma / 2) int |E|^2 dx and the average electric energy (eps / 4) int |E|^2 dx.
eps_r = 0 is the plain skin effect, 180 gives w eps = sigma, 1000 a field
that is mostly displacement current (a quarter of a wavelength across the
slab). Loss and electric energy within 1 %; without permittivity no electric
energy at all.
The same rows in the dielectric forms, whose edge rows carry the
displacement current of A (-w^2 eps A): AC 3 on the symmetric matrix and on
the asymmetric one without a tree gauge, AC -3, AC -4 and AC -6 without and
with the tree gauge, AC -5 on either matrix (POTENTIAL 2). The field here
is the induced one alone (no charge): with the displacement current of the
scalar potential only these forms gave the eddy-current loss, 58 % low at
eps_r = 180 and 4.8 times the wave equation's at 1000."""
import cmath
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS, F = 10.0, 0.01, 0.005, 40, 1.0e9
EPS0 = 8.854187817e-12
TOL = 0.01
# (label, AC, POTENTIAL card or None, TREE_GAUGE card or None)
FORMS = (("AC 4", 4, None, None),
         ("AC 3", 3, "2 0 0 0", None),
         ("AC 3 asymmetric without a tree gauge", 3, "2 0 0 0", "-1 0 0 0 0 1"),
         ("AC -3", -3, "2 0 0 0", "-1 0 0 0 0 1"),
         ("AC -4", -4, "2 0 0 0", "-1 0 0 0 0 1"),
         ("AC -4 tree gauge", -4, "2 0 0 0", "0 0 0 0 0 1"),
         ("AC -5", -5, "2 0 0 0", None),
         ("AC -5 asymmetric without a tree gauge", -5, "2 0 0 0", "-1 0 0 0 0 1"),
         ("AC -6", -6, "2 0 0 0", "-1 0 0 0 0 1"),
         ("AC -6 tree gauge", -6, "2 0 0 0", "0 0 0 0 0 1"))


def analytic(eps_r):
    """(loss, electric energy) per face area of the slab."""
    w = 2.0 * math.pi * F
    y = SIGMA + 1j * w * eps_r * EPS0
    g = cmath.sqrt(1j * w * qvlib.MU0 * y)
    n = 2000  # Simpson's rule over the slab
    s = 0.0
    for i in range(n + 1):
        x = -D / 2 + D * i / n
        e2 = abs(g * cmath.sinh(g * x) / cmath.cosh(g * D / 2) / y) ** 2
        s += e2 * (1 if i in (0, n) else (4 if i % 2 else 2))
    integral = s * D / n / 3.0
    return SIGMA / 2.0 * integral, eps_r * EPS0 / 4.0 * integral


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")  # A = (0, B x, 0): tangential to no y plane
    failures = []
    for (label, ac, potential, gauge), eps_r in [(f, e) for f in FORMS for e in (0.0, 180.0, 1000.0)]:
        static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                     source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=1,
                                     iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                     ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR),
                                                 (1, 0, 0, D / 2 + AIR)])
        static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, eps_r), 1)
        static = static.replace("* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n", 1)
        text = qvlib.ac_input(static, F).replace("* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n",
                                                 "* STEADY_CURRENT *\n0 0 %d 0 0 0 0 0\n" % ac, 1)
        if potential is not None:
            text = qvlib.card(text, "* POTENTIAL *", potential)
        if gauge is not None:
            text = qvlib.card(text, "* TREE_GAUGE * REGULARIZATION", gauge)
        rundir = os.path.join(work, "%s_eps%g" % (label.replace(" ", "_").replace("-", "m"), eps_r))
        doc = qvlib.run(exe, rundir, text, mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0] / (h * h)
        try:
            We = doc["ELECTRIC_ENERGY"]["ENERGY"]["TOTAL"][0][0] / (h * h)
        except (KeyError, IndexError, TypeError):
            qvlib.fail("%s: no electric energy in output.json" % rundir)
        P_exact, We_exact = analytic(eps_r)
        print("%s, eps_r = %g: loss per face area %.6e W/m2 (exact %.6e), electric energy %.6e J/m2 (exact %.6e)"
              % (label, eps_r, P, P_exact, We, We_exact))
        if abs(P / P_exact - 1.0) > TOL:
            failures.append("%s, eps_r = %g: loss %.3f %% off" % (label, eps_r, 100 * (P / P_exact - 1.0)))
        if We_exact == 0.0 and We != 0.0:
            failures.append("%s, eps_r = 0: electric energy %g without permittivity" % (label, We))
        if We_exact > 0.0 and abs(We / We_exact - 1.0) > TOL:
            failures.append("%s, eps_r = %g: electric energy %.3f %% off" % (label, eps_r,
                                                                          100 * (We / We_exact - 1.0)))
    if failures:
        qvlib.fail("; ".join(failures))
    print("lossy dielectric slab: passed")


qvlib.main(body)
