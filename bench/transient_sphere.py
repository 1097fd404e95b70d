#!/usr/bin/env python3
"""Whole-run benchmark of a linear transient (eddy-current) analysis: the
conducting sphere of bench/ac_sphere.py (radius 1 m, sigma chosen so that
a/delta = 1 at 50 Hz, mu_r 1, air to a cube of half side 8 m) in a uniform
field of 1 T peak that varies as a 50 Hz sine from rest, backward Euler with
a fixed step (--steps per period; the run stores 2 periods and 2 steps).

The mesh is made once with gmsh (h = 0.105 m in the sphere gives about
150,000 tetrahedra). Each thread count is run; per run it prints the wall
time of every phase (the phase lines of the check file), the whole run's wall,
user and system time, the number of steps, the solve phase per step, the
ICCG iterations in all and per step, the peak memory (/usr/bin/time -v), and
the one-cycle average loss of the sphere against the exact AC loss (the
backward-Euler steps damp it by a few per cent). Then the speed-up of all
threads over one, per step and for the whole run.

    python3 bench/transient_sphere.py [--exe build/release/quorvane]
                                      [--work DIR] [--h 0.105] [--steps 10]
                                      [--threads 1,0] [--repeat 1]

Threads 0 means all processors (PARALLEL_NO -1). No gauge (TREE_GAUGE -1).
Not part of the test suite.
"""
import argparse
import math
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "cases", "analysis_lib"))
sys.path.insert(0, here)
import qvlib  # noqa: E402
from ac_sphere import FREQUENCY, SIGMA, B0, exact_loss, prepare, times_of  # noqa: E402
from coil_iron import one_run  # noqa: E402


def control_text(threads, steps, iccg_conv):
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                 tree_gauge=-1, threads=threads if threads > 0 else -1,
                                 iccg_conv=iccg_conv, div_iterations=100000, magnetic=0, energy=0)
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    return qvlib.sine_transient_input(static, FREQUENCY, steps)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-transient-sphere"))
    ap.add_argument("--h", type=float, default=0.105, help="element size in the sphere (m)")
    ap.add_argument("--steps", type=int, default=10, help="steps per period")
    ap.add_argument("--threads", default="1,0")
    ap.add_argument("--repeat", type=int, default=1, help="runs per case; the fastest is kept")
    ap.add_argument("--iccg-conv", type=float, default=1.0e-8)
    args = ap.parse_args()
    exe, cores, mesh, tets = prepare(args)
    stored = 2 * args.steps + 2
    print("sphere: sigma %.1f S/m, a/delta 1, exact AC loss %.6e W; %d tetrahedra; %d steps of 1/%d period"
          % (SIGMA, exact_loss(), tets, stored, args.steps))
    found = {}
    for threads in [int(t) for t in args.threads.split(",")]:
        rundir = os.path.join(args.work, "run_%g_s%d_t%d" % (args.h, args.steps, threads))
        best = None
        for _ in range(max(1, args.repeat)):
            load = os.getloadavg()[0]
            r = one_run(exe, rundir, control_text(threads, args.steps, args.iccg_conv), mesh)
            user, system = times_of(rundir)
            if best is None or r.wall < best[0].wall:
                best = (r, user, system, load, qvlib.ac_joule_loss(rundir)["TOTAL"][0])
        r, user, system, load, loss = best
        n = cores if threads == 0 else threads
        phases = dict(r.phases)
        solve = phases.get("Solve_equation", 0.0)
        found[n] = (r, solve)
        print("%d thread(s), %s unknowns: wall %.2f s (user %.2f, sys %.2f; load %.1f at start), solve %.2f s = "
              "%.3f s per step, %d ICCG iterations (%.1f per step), peak %.0f MB, loss %.6e W"
              % (n, qvlib.unknowns(rundir), r.wall, user, system, load, solve, solve / stored, r.iterations,
                 r.iterations / stored, r.peak_mb, loss))
        print("    phases (s): " + ", ".join("%s %.2f" % p for p in r.phases))
        sys.stdout.flush()
    if len(found) >= 2:
        one, many = found[min(found)], found[max(found)]
        print("%d threads against %d: per step %.2fx, whole run %.2fx, peak memory %.2fx"
              % (max(found), min(found), one[1] / max(many[1], 1e-9), one[0].wall / max(many[0].wall, 1e-9),
                 many[0].peak_mb / max(one[0].peak_mb, 1e-9)))


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
