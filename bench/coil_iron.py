#!/usr/bin/env python3
"""Whole-run benchmark: a coil around an iron cylinder, over mesh sizes and
thread counts.

Makes the meshes with gmsh (iron cylinder of mu_r 1000 in a cube of air; the
coil is a thick LOOP source acting through the iron-air interface), then runs
the program on each mesh with each thread count and prints per run the wall
time of every phase (the times of the check file, to 0.01 s), the whole wall
time, the time per element, the ICCG iterations, the nonlinear iterations and
the peak memory (/usr/bin/time). Post-processing writes the magnetic energy
and B at every element centre. A closing table gives, per size, the speed-up
of all threads over one and the time per element against the middle size.

    python3 bench/coil_iron.py [--exe build/release/quorvane] [--work DIR]
                               [--sizes 0.0103,0.006,0.0035] [--threads 1,0]
                               [--gauges -1] [--nonlinear] [--current 10000]
                               [--repeat 1]

Sizes are element sizes at the cylinder (m): 0.0103 makes about 60k
tetrahedra, 0.006 about 300k and 0.0035 about 1.5M. Threads 0 means all
cores. Gauges are TREE_GAUGE values (-1 none, 0 tree gauge: tens of thousands
of ICCG iterations, see tree_gauge.py). --nonlinear gives the iron a B-H
curve of saturating iron (Newton iterations; --current 200000 drives it
into saturation). --repeat runs each case that
many times and keeps the fastest (the machine may be shared). The meshes and
run directories go to --work (default build/bench-coil-iron, outside git).
Not part of the test suite.
"""
import argparse
import collections
import math
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "cases", "analysis_lib"))
import qvlib  # noqa: E402

PHASE_TIME = re.compile(r"\*+  (\w+) is completed \*+\n +utime +([\d.]+)")
Result = collections.namedtuple("Result", "wall phases iterations newton peak_mb")


def make_mesh(work, size):
    mesh = os.path.join(work, "cylinder_%g.bdf" % size)
    if not os.path.exists(mesh):
        t0 = time.monotonic()
        qvlib.gmsh_mesh(os.path.join(here, "coil_iron_cylinder.geo"), mesh + ".tmp", h=size)
        os.replace(mesh + ".tmp", mesh)
        print("mesh h = %g m made by gmsh in %.1f s" % (size, time.monotonic() - t0))
    return mesh


def count_tets(mesh):
    with open(mesh) as f:
        return sum(1 for line in f if line.startswith("CTETRA"))


def bh_curve_cards():
    """A single-valued curve of saturating iron (mu_r 2000 at the origin, 1.8 T saturation)."""
    js, mu_i = 1.8, 2000.0
    hs = [0.0] + [10.0 ** (1.0 + 5.2 * k / 39.0) for k in range(40)]
    points = [(h, qvlib.MU0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js)))
              for h in hs]
    cards = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    return cards + "".join("%.10e %.10e\n" % p for p in points)


def coil_core_input(gauge, threads, iccg_conv, nonlinear=False, current=10000.0):
    """The control input of the case; threads 0 means all cores (PARALLEL_NO -1)."""
    source = qvlib.coil_source([qvlib.loop(current, 0.09, 0.0, 0.02, 0.1)], potential=1)
    extra = dict(nonlinear=1, newton_conv=1.0e-4, newton_iterations=30, curves=bh_curve_cards()) if nonlinear else {}
    return qvlib.control_input(materials=[(1, 0, 1 if nonlinear else 0, 1000.0), (2, 1, 0, 1.0)], source=source,
                               tree_gauge=gauge, threads=threads if threads > 0 else -1, iccg_conv=iccg_conv,
                               magnetic=3, energy=1, **extra)


def one_run(exe, rundir, text, mesh):
    os.makedirs(rundir, exist_ok=True)
    for name in os.listdir(rundir):
        p = os.path.join(rundir, name)
        if os.path.isfile(p):
            os.remove(p)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    os.link(mesh, os.path.join(rundir, "pre_geom.bdf"))
    start = time.monotonic()
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call(["/usr/bin/time", "-v", "-o", os.path.join(rundir, ".time"), exe, "-d",
                                  rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, OMP_WAIT_POLICY="passive"))
    wall = time.monotonic() - start
    doc = qvlib.check_run(rundir, status)
    peak = None
    for line in open(os.path.join(rundir, ".time")):
        if "Maximum resident set size" in line:
            peak = int(line.split(":")[1]) / 1024.0
    with open(os.path.join(rundir, "check"), errors="replace") as f:
        phases = [(m.group(1), float(m.group(2))) for m in PHASE_TIME.finditer(f.read())]
    iterations = sum(int(v) for row in doc.get("ICCG", {}).get("ITERATION", []) for v in row)
    newton = doc.get("NEWTON", {}).get("ITERATION")
    newton = sum(int(v) for row in newton for v in (row if isinstance(row, list) else [row])) if newton else 0
    return Result(wall, phases, iterations, newton, peak or 0.0)


def best_of(exe, rundir, text, mesh, repeat):
    best = None
    for _ in range(max(1, repeat)):
        r = one_run(exe, rundir, text, mesh)
        if best is None or r.wall < best.wall:
            best = r
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-coil-iron"))
    ap.add_argument("--sizes", default="0.0103,0.006,0.0035")
    ap.add_argument("--threads", default="1,0")
    ap.add_argument("--gauges", default="-1", help="TREE_GAUGE values: 0 tree gauge, -1 none")
    ap.add_argument("--nonlinear", action="store_true", help="iron with a B-H curve")
    ap.add_argument("--current", type=float, default=10000.0,
                    help="ampere-turns of the coil (10 kA leaves the iron far from saturation)")
    ap.add_argument("--repeat", type=int, default=1, help="runs per case; the fastest is kept")
    ap.add_argument("--iccg-conv", type=float, default=1.0e-6)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("no executable %s (build it first: bash scripts/build.sh build/release)" % exe)
    os.makedirs(args.work, exist_ok=True)
    cores = os.cpu_count()
    print("machine: %d cores, load average %.1f %.1f %.1f at start" % ((cores,) + os.getloadavg()))
    summary = []
    for size in [float(s) for s in args.sizes.split(",")]:
        mesh = make_mesh(args.work, size)
        tets = count_tets(mesh)
        for gauge in [int(g) for g in args.gauges.split(",")]:
            walls = {}
            for threads in [int(t) for t in args.threads.split(",")]:
                text = coil_core_input(gauge, threads, args.iccg_conv, args.nonlinear, args.current)
                rundir = os.path.join(args.work, "run_%g_g%d_t%d%s" % (size, gauge, threads,
                                                                      "_nl" if args.nonlinear else ""))
                r = best_of(exe, rundir, text, mesh, args.repeat)
                n = cores if threads == 0 else threads
                walls[n] = r.wall
                print("h %g: %d tets, %s unknowns, %s%s, %d threads: wall %.2f s (%.2f us per element), "
                      "%d ICCG iterations%s, peak %.0f MB" %
                      (size, tets, qvlib.unknowns(rundir), "tree gauge" if gauge == 0 else "no gauge",
                       ", B-H curve" if args.nonlinear else "", n, r.wall, 1e6 * r.wall / tets, r.iterations,
                       ", %d Newton iterations" % r.newton if args.nonlinear else "", r.peak_mb))
                print("    phases (s): " + ", ".join("%s %.2f" % p for p in r.phases))
                sys.stdout.flush()
                summary.append((size, tets, gauge, n, r.wall))
            if len(walls) > 1:
                lo, hi = min(walls), max(walls)
                print("    speed-up %d threads over %d: %.2f" % (hi, lo, walls[lo] / walls[hi]))
    if summary:
        print("time per element (us), per thread count and size:")
        for size, tets, gauge, n, wall in summary:
            print("    h %-7g %8d tets  gauge %2d  %d threads  %7.2f" % (size, tets, gauge, n, 1e6 * wall / tets))


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
