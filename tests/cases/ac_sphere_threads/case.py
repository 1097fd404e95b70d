"""The conducting sphere of ac_sphere_loss (radius 1 m, sigma = 1e6 S/m, in a
uniform 50 Hz-like field of peak 1 T, a/delta = 1, no gauge) solved with
PARALLEL_NO 1 and PARALLEL_NO 4. With four threads the complex solve runs on
the threads (the check file says so: "Threads of the complex solve =4"), its
substitution in block sweeps takes other iterates and converges to the same
tolerance (ICCG_CONV 1e-10): the two runs' Joule losses must agree to 1e-5 of
the loss, and each must come within 3 % of the exact loss
P = pi w a^3 (B0^2 / mu0) Im F(ka), F(x) = 1 - 3/x^2 + 3 cot(x)/x."""
import cmath
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, A, B0, RATIO, H = 1.0e6, 1.0, 1.0, 1.0, 0.18


def exact_loss(w, delta):
    x = (1 - 1j) / delta * A
    F = 1 - 3 / x ** 2 + 3 / cmath.tan(x) / x
    return math.pi * w * A ** 3 * B0 ** 2 / qvlib.MU0 * F.imag


def compare(exe, work, asymmetric=False):
    """The loss on one thread and on four, against each other and the exact
    loss; with `asymmetric` the system is assembled and solved as asymmetric
    (MATRIX_ASYMMETRICITY 1: ILU-BiCGSTAB)."""
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    delta = A / RATIO
    w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
    expected = exact_loss(w, delta)
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H)
    solve = "asymmetric" if asymmetric else "complex"
    losses = {}
    for threads in (1, 4):
        static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                     source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                     magnetic=0, energy=0, threads=threads, iccg_conv=1.0e-10)
        static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
        if asymmetric:
            static = qvlib.swap(static, "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n-1 1 0 0 0 1\n")
        rundir = os.path.join(work, "threads%d" % threads)
        os.makedirs(rundir, exist_ok=True)
        qvlib.run(exe, rundir, qvlib.ac_input(static, w / (2 * math.pi)), mesh)
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        team = qvlib.team_size(threads)
        on_threads = ("Threads of the %s solve =%d" % (solve, team)) in check
        if on_threads != (team > 1):
            qvlib.fail("%d thread(s): the %s solve %s on %d threads" % (threads, solve, "ran" if on_threads else "did not run", team))
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
        err = abs(P - expected) / expected
        print("%d thread(s): unknowns %s, loss %.9e W, analytic %.6e W, error %.3f %%"
              % (threads, qvlib.unknowns(rundir), P, expected, 100 * err))
        if err > 0.03:
            qvlib.fail("%d thread(s): loss %.3f %% off the analytic value" % (threads, 100 * err))
        losses[threads] = P
    gap = abs(losses[4] - losses[1]) / losses[1]
    print("four threads against one: %.2e of the loss" % gap)
    if gap > 1e-5:
        qvlib.fail("the loss on four threads differs from one thread's by %.2e" % gap)


def body():
    compare(sys.argv[1], sys.argv[2])
    print("AC sphere on threads: passed")


if __name__ == "__main__":
    qvlib.main(body)
