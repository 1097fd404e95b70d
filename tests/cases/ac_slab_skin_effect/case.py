"""Skin effect in a conducting slab (thickness d = 10 mm, sigma = 1e6 S/m,
mu_r = 1) between two air layers, in a uniform AC field H0 = 1 A/m (peak)
parallel to its faces, given by a UNIF source in the air. The model is a
column of the slab: fields vary only across it (x); the planes y = 0 and
y = w are flux-parallel (BN0), z = 0 and z = w and the outer faces of the air
field-normal (HT0). One-cycle average loss per face area:
(H0^2 / (sigma delta)) (sinh(r) - sin(r)) / (cosh(r) + cos(r)), r = d/delta,
within 3 % for r = 0.5, 1.7 and 5."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS = 1.0e6, 0.01, 0.005, 40
TOL = 0.03


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")  # A = (0, B x, 0): tangential to no y plane
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    failures = []
    for r in (0.5, 1.7, 5.0):
        delta = D / r
        w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
        rundir = os.path.join(work, "r%g" % r)
        qvlib.run(exe, rundir, qvlib.ac_input(static, w / (2 * math.pi)), mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0] / (h * h)
        expected = 1.0 / (SIGMA * delta) * (math.sinh(r) - math.sin(r)) / (math.cosh(r) + math.cos(r))
        err = abs(P - expected) / expected
        print("d/delta = %g: loss per face area %.6e W/m2, analytic %.6e W/m2, error %.3f %%" % (r, P, expected, 100 * err))
        if err > TOL:
            failures.append("d/delta = %g: %.3f %% off" % (r, 100 * err))
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC slab: passed")


qvlib.main(body)
