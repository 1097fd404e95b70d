#!/usr/bin/env python3
"""Whole-run benchmark of an AC analysis: a conducting sphere (radius 1 m,
sigma chosen so that a/delta = 1 at 50 Hz, mu_r 1) in the uniform 50 Hz
field of a UNIF source (peak 1 T), air in a cube of half side 8 m around it
(tests/cases/analysis_lib/sphere.geo). One complex solve (COCG) and the
one-cycle average loss of the sphere, checked against the exact value.

The mesh is made once with gmsh (h = 0.097 m in the sphere gives about
200,000 unknowns). Each gauge is run with each thread count; per run it
prints the wall time of every phase (the phase lines of the check file), the
whole run's wall, user and system time, the COCG iterations, the peak memory
(/usr/bin/time -v) and the loss, then the eight-thread speed-up of the solve
phase and of the whole run and the memory ratio.

    python3 bench/ac_sphere.py [--exe build/release/quorvane] [--work DIR]
                               [--h 0.097] [--threads 1,0] [--gauges none,tree]
                               [--repeat 1] [--asymmetric]

Gauges: "none" is TREE_GAUGE -1 with REGULARIZATION 1, "tree" TREE_GAUGE 0.
Threads 0 means all processors (PARALLEL_NO -1). --nonlinear makes the
sphere iron of a saturating B-H curve (mu_i 1000, 1.6 T; the curve of
tests/cases/ac_nonlinear_slab) solved by the nonlinear AC iteration (36 phase
samples, line search): it prints the Newton iterations, and the loss is no
longer the analytic one. --asymmetric assembles and solves the system as
asymmetric (MATRIX_ASYMMETRICITY 1: ILU-BiCGSTAB, SOLVER 0). Not part of the
test suite.
"""
import argparse
import cmath
import math
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "cases", "analysis_lib"))
sys.path.insert(0, here)
import qvlib  # noqa: E402
from coil_iron import one_run  # noqa: E402

FREQUENCY, A, B0 = 50.0, 1.0, 1.0
W = 2 * math.pi * FREQUENCY
SIGMA = 2.0 / (qvlib.MU0 * W * A * A)  # a / delta = 1


def exact_loss():
    delta = math.sqrt(2.0 / (qvlib.MU0 * SIGMA * W))
    x = (1 - 1j) / delta * A
    F = 1 - 3 / x ** 2 + 3 / cmath.tan(x) / x
    return math.pi * W * A ** 3 * B0 ** 2 / qvlib.MU0 * F.imag


def bh_curve():
    """The saturating curve of tests/cases/ac_nonlinear_slab as a BH_CURVE card."""
    mu_i, js = 1000.0, 1.6
    hs = [0.0] + [10.0 ** (1.0 + 5.0 * k / 39.0) for k in range(40)]
    points = [(h, qvlib.MU0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js)))
              for h in hs]
    text = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    return text + "".join("%.12e %.12e\n" % p for p in points)


def control_text(gauge, threads, iccg_conv, nonlinear=False, asymmetric=False):
    static = qvlib.control_input(materials=[(1, 0, 1 if nonlinear else 0, 1000.0 if nonlinear else 1.0),
                                            (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                 tree_gauge=0 if gauge == "tree" else -1, threads=threads if threads > 0 else -1,
                                 iccg_conv=iccg_conv, div_iterations=100000, magnetic=0, energy=0,
                                 curves=bh_curve() if nonlinear else "0 0 0 0 0\n")
    card = "1 0 1 0 1000 0 0 0 0 0\n" if nonlinear else "1 0 0 0 1 0 0 0 0 0\n"
    if card not in static:
        sys.exit("bench: the material card of the control input has changed")
    static = static.replace(card, "1 0 %d %r %s 0 0 0 0 0\n" % (nonlinear, SIGMA, "1000" if nonlinear else "1"), 1)
    if gauge == "none":
        # REGULARIZATION 1 on the gauge card (TREE_GAUGE -1).
        gauge_card = "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n"
        if gauge_card not in static:
            sys.exit("bench: the gauge card of the control input has changed")
        static = static.replace(gauge_card, "MATRIX_ASYMMETRICITY *\n-1 1 0 0 0 0\n", 1)
    if asymmetric:
        old = "MATRIX_ASYMMETRICITY *\n%s 0 0 0 0\n" % ("0 0" if gauge == "tree" else "-1 1")
        if old not in static:
            sys.exit("bench: the gauge card of the control input has changed")
        static = static.replace(old, old[:-2] + "1\n", 1)
    if not nonlinear:
        return qvlib.ac_input(static, FREQUENCY)
    text = qvlib.ac_input(static, FREQUENCY, phases=(0.0, 360.0, 10.0))
    for old, new in (("* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n"),
                     ("MATRIX_ASYMMETRICITY *\n%s 0 0 0 0\n" % ("0 0" if gauge == "tree" else "-1 1"),
                      "MATRIX_ASYMMETRICITY *\n%s 0 0 1 0\n" % ("0 0" if gauge == "tree" else "-1 1"))):
        if old not in text:
            sys.exit("bench: no %r in the control input" % old)
        text = text.replace(old, new, 1)
    return text


def times_of(rundir):
    user = system = 0.0
    for line in open(os.path.join(rundir, ".time")):
        if "User time (seconds)" in line:
            user = float(line.split(":")[1])
        elif "System time (seconds)" in line:
            system = float(line.split(":")[1])
    return user, system


def prepare(args):
    """The executable, the machine line, and the sphere's mesh of element size
    args.h in args.work (made with gmsh once): (exe, cores, mesh, tetrahedra)."""
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("no executable %s (build it first: bash scripts/build.sh build/release)" % exe)
    os.makedirs(args.work, exist_ok=True)
    cores = os.cpu_count()
    print("machine: %d cores, load average %.1f %.1f %.1f at start" % ((cores,) + os.getloadavg()))
    mesh = os.path.join(args.work, "sphere_%g.bdf" % args.h)
    if not os.path.exists(mesh):
        t0 = time.monotonic()
        qvlib.gmsh_mesh(os.path.join(root, "tests", "cases", "analysis_lib", "sphere.geo"), mesh + ".tmp", h=args.h)
        os.replace(mesh + ".tmp", mesh)
        print("mesh h = %g m made by gmsh in %.1f s" % (args.h, time.monotonic() - t0))
    tets = sum(1 for line in open(mesh) if line.startswith("CTETRA"))
    return exe, cores, mesh, tets


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-ac-sphere"))
    ap.add_argument("--h", type=float, default=0.097, help="element size in the sphere (m)")
    ap.add_argument("--threads", default="1,0")
    ap.add_argument("--gauges", default="none,tree")
    ap.add_argument("--repeat", type=int, default=1, help="runs per case; the fastest is kept")
    ap.add_argument("--iccg-conv", type=float, default=1.0e-6)
    ap.add_argument("--nonlinear", action="store_true", help="saturating iron sphere, nonlinear AC iteration")
    ap.add_argument("--asymmetric", action="store_true", help="asymmetric system, ILU-BiCGSTAB")
    args = ap.parse_args()
    exe, cores, mesh, tets = prepare(args)
    expected = exact_loss()
    print("sphere: sigma %.1f S/m, a/delta 1, exact loss %.6e W; %d tetrahedra" % (SIGMA, expected, tets))
    for gauge in args.gauges.split(","):
        found = {}
        for threads in [int(t) for t in args.threads.split(",")]:
            rundir = os.path.join(args.work, "run_%g_%s%s%s_t%d" % (args.h, gauge, "_nl" if args.nonlinear else "",
                                                                    "_asym" if args.asymmetric else "", threads))
            best = None
            for _ in range(max(1, args.repeat)):
                load = os.getloadavg()[0]
                r = one_run(exe, rundir, control_text(gauge, threads, args.iccg_conv, args.nonlinear, args.asymmetric),
                            mesh)
                user, system = times_of(rundir)
                if best is None or r.wall < best[0].wall:
                    best = (r, user, system, load, qvlib.ac_joule_loss(rundir)["TOTAL"][0])
            r, user, system, load, loss = best
            n = cores if threads == 0 else threads
            phases = dict(r.phases)
            found[n] = (r, phases)
            print("gauge %s, %d thread(s), %s unknowns: wall %.2f s (user %.2f, sys %.2f; load %.1f at start), "
                  "%d %s iterations, peak %.0f MB, loss %.6e W (%.3f %% off exact)"
                  % (gauge, n, qvlib.unknowns(rundir), r.wall, user, system, load, r.iterations,
                     "BiCGSTAB" if args.asymmetric else "COCG", r.peak_mb, loss,
                     100 * abs(loss - expected) / expected))
            print("    phases (s): " + ", ".join("%s %.2f" % p for p in r.phases))
            if args.nonlinear:
                print("    Newton iterations: %s" % r.newton)
            sys.stdout.flush()
        if len(found) >= 2:
            one, many = found[min(found)], found[max(found)]
            solve = "Solve_equation"
            print("gauge %s, %d threads against %d: solve phase %.2fx, whole run %.2fx, peak memory %.2fx"
                  % (gauge, max(found), min(found), one[1].get(solve, 0) / max(many[1].get(solve, 0), 1e-9),
                     one[0].wall / max(many[0].wall, 1e-9), many[0].peak_mb / max(one[0].peak_mb, 1e-9)))


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
