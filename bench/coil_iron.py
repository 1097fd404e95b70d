#!/usr/bin/env python3
"""Whole-run benchmark: a coil around an iron cylinder.

Makes the meshes with gmsh (iron cylinder of mu_r 1000 in a cube of air; the
coil is a thick LOOP source acting through the iron-air interface), then runs
the program on each mesh with one thread and with all cores, each with and
without the tree gauge, and prints per run: the wall time of every phase (the
moment its completion line appears in the check file), the CPU time table of
the print-out file, the linear iterations and the peak memory (/usr/bin/time).
Post-processing writes the magnetic energy and B at every element centre.

    python3 bench/coil_iron.py [--exe build/release/quorvane] [--work DIR]
                               [--sizes 0.006,0.0043] [--threads 1,0]
                               [--gauges 0,-1]

Sizes are element sizes at the cylinder (m): 0.006 makes about 300k
tetrahedra (350k unknowns without gauge), 0.0043 about 1M unknowns. Threads
0 means all cores. The meshes and run directories go to --work (default
build/bench-coil-iron, outside git). Not part of the test suite.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "cases", "analysis_lib"))
import qvlib  # noqa: E402

PHASE_LINE = re.compile(r"\*+  (\w+) is completed \*+")


def watch_check(path, start, marks, done):
    """Records the wall time at which each completion line shows up."""
    seen = 0
    while True:
        finished = done.is_set()
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                f.seek(seen)
                chunk = f.read()
            cut = chunk.rfind("\n") + 1
            seen += len(chunk[:cut].encode("utf-8", "replace"))
            for m in PHASE_LINE.finditer(chunk[:cut]):
                marks.append((m.group(1), time.monotonic() - start))
        if finished:
            return
        time.sleep(0.02)


def cpu_table(rundir):
    rows = {}
    for line in open(os.path.join(rundir, "output"), errors="replace"):
        m = re.match(r"\*\s+(TOTAL|Input, Pre-processing|Matrix making|Pre-conditioning|Equation solving|"
                     r"Post-processing)\s+([\d.]+) :\s+([\d.]+)", line)
        if m:
            rows[m.group(1)] = float(m.group(2)) + float(m.group(3))
    return rows


def one_run(exe, rundir, text, mesh):
    os.makedirs(rundir, exist_ok=True)
    for name in os.listdir(rundir):
        p = os.path.join(rundir, name)
        if os.path.isfile(p):
            os.remove(p)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    os.link(mesh, os.path.join(rundir, "pre_geom.bdf"))
    marks, done = [], threading.Event()
    start = time.monotonic()
    watcher = threading.Thread(target=watch_check, args=(os.path.join(rundir, "check"), start, marks, done))
    watcher.start()
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call(["/usr/bin/time", "-v", "-o", os.path.join(rundir, ".time"), exe, "-d",
                                  rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, OMP_WAIT_POLICY="passive"))
    wall = time.monotonic() - start
    done.set()
    watcher.join()
    doc = qvlib.check_run(rundir, status)
    peak = None
    for line in open(os.path.join(rundir, ".time")):
        if "Maximum resident set size" in line:
            peak = int(line.split(":")[1]) / 1024.0 / 1024.0
    iterations = sum(int(v) for row in doc.get("ICCG", {}).get("ITERATION", []) for v in row)
    phases, last = [], 0.0
    for name, t in marks:
        phases.append((name, t - last))
        last = t
    return wall, phases, cpu_table(rundir), iterations, peak


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-coil-iron"))
    ap.add_argument("--sizes", default="0.006,0.0043")
    ap.add_argument("--threads", default="1,0")
    ap.add_argument("--gauges", default="0,-1", help="TREE_GAUGE values: 0 tree gauge, -1 none")
    ap.add_argument("--iccg-conv", type=float, default=1.0e-6)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("no executable %s (build it first: bash scripts/build.sh build/release)" % exe)
    os.makedirs(args.work, exist_ok=True)
    cores = os.cpu_count()
    load = os.getloadavg()
    print("machine: %d cores, load average %.1f %.1f %.1f at start" % ((cores,) + load))
    source = qvlib.coil_source([qvlib.loop(10000.0, 0.09, 0.0, 0.02, 0.1)], potential=1)
    for size in [float(s) for s in args.sizes.split(",")]:
        mesh = os.path.join(args.work, "cylinder_%g.bdf" % size)
        if not os.path.exists(mesh):
            t0 = time.monotonic()
            qvlib.gmsh_mesh(os.path.join(here, "coil_iron_cylinder.geo"), mesh + ".tmp", h=size)
            os.replace(mesh + ".tmp", mesh)
            print("mesh h = %g m made by gmsh in %.1f s" % (size, time.monotonic() - t0))
        tets = sum(1 for line in open(mesh) if line.startswith("CTETRA"))
        for gauge in [int(g) for g in args.gauges.split(",")]:
            for threads in [int(t) for t in args.threads.split(",")]:
                nthreads = threads if threads > 0 else -1
                text = qvlib.control_input(materials=[(1, 0, 0, 1000.0), (2, 1, 0, 1.0)], source=source,
                                           tree_gauge=gauge, threads=nthreads, iccg_conv=args.iccg_conv,
                                           magnetic=3, energy=1)
                rundir = os.path.join(args.work, "run_%g_g%d_t%d" % (size, gauge, threads))
                wall, phases, cpu, its, peak = one_run(exe, rundir, text, mesh)
                print("h %g: %d tets, %s unknowns, %s, %s threads: wall %.1f s, %d ICCG iterations, peak %.2f GB" %
                      (size, tets, qvlib.unknowns(rundir), "tree gauge" if gauge == 0 else "no gauge",
                       cores if threads == 0 else threads, wall, its, peak or 0.0))
                print("    wall per phase: " + ", ".join("%s %.1f s" % p for p in phases))
                print("    cpu (user+sys): " + ", ".join("%s %.1f s" % kv for kv in cpu.items()))
                sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
