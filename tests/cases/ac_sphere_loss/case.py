"""Conducting sphere (radius a = 1 m, sigma = 1e6 S/m, mu_r = 1) in the
uniform AC field of a UNIF source (peak B0 = 1 T along z), air around it in a
cube of half side 8 m. The one-cycle average Joule loss of the sphere is
P = pi w a^3 (B0^2 / mu0) Im F(ka), F(x) = 1 - 3/x^2 + 3 cot(x)/x with
k = (1 - j)/delta (phasors of Re[X exp(+j w t)]); at low frequency it tends to
(pi/15) sigma w^2 B0^2 a^5. The run's total (HEAT JOULE of output.json, one
cycle average of AVERAGE 1) must come within 3 % of P at a/delta = 1 and 3
and within 2 % of the low-frequency limit at a/delta = 0.1."""
import cmath
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, A, B0 = 1.0e6, 1.0, 1.0
# (a / delta, element size in the sphere, tolerance, low-frequency formula)
RUNS = ((1.0, 0.18, 0.03, False), (3.0, 0.11, 0.03, False), (0.1, 0.14, 0.02, True))


def exact_loss(w, delta):
    x = (1 - 1j) / delta * A
    F = 1 - 3 / x ** 2 + 3 / cmath.tan(x) / x
    return math.pi * w * A ** 3 * B0 ** 2 / qvlib.MU0 * F.imag


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                 magnetic=0, energy=0)
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    failures = []
    for level, (ratio, h, tol, low) in enumerate(RUNS):
        delta = A / ratio
        w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
        rundir = os.path.join(work, "ratio%d" % level)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "sphere.bdf")
        qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=h)
        qvlib.run(exe, rundir, qvlib.ac_input(static, w / (2 * math.pi)), mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
        expected = math.pi / 15 * SIGMA * w * w * B0 * B0 * A ** 5 if low else exact_loss(w, delta)
        err = abs(P - expected) / expected
        print("a/delta = %g: h = %.2f m, unknowns %s, loss %.6e W, %s %.6e W, error %.2f %%"
              % (ratio, h, qvlib.unknowns(rundir), P, "low-frequency limit" if low else "analytic", expected,
                 100 * err))
        if err > tol:
            failures.append("a/delta = %g: loss %.3f %% off (tolerance %.0f %%)" % (ratio, 100 * err, 100 * tol))
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC sphere: passed")


qvlib.main(body)
