#!/usr/bin/env python3
"""Whole-run benchmark of an AC analysis: a LOOP coil (10 kA peak, 1 kHz)
over a conducting plate (sigma 3.5e7 S/m, mu_r 1, 0.6 m x 0.6 m x 0.05 m;
tests/cases/analysis_lib/coil_plate.geo), air around both. One complex solve
(COCG) and the one-cycle average loss of the plate.

Runs each mesh with one thread and with all cores and prints per run: the
wall time of every phase (the times of the check file), the solver
iterations, the peak memory (/usr/bin/time) and the plate loss.

    python3 bench/ac_coil_plate.py [--exe build/release/quorvane] [--work DIR]
                                   [--sizes 0.012] [--threads 1,0]

Sizes are element sizes in the plate (m). Not part of the test suite.
"""
import argparse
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

SIGMA, FREQUENCY = 3.5e7, 1000.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-ac-coil-plate"))
    ap.add_argument("--sizes", default="0.012")
    ap.add_argument("--threads", default="1,0")
    ap.add_argument("--iccg-conv", type=float, default=1.0e-6)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("no executable %s (build it first: bash scripts/build.sh build/release)" % exe)
    os.makedirs(args.work, exist_ok=True)
    cores = os.cpu_count()
    print("machine: %d cores, load average %.1f %.1f %.1f at start" % ((cores,) + os.getloadavg()))
    delta = math.sqrt(2.0 / (2 * math.pi * FREQUENCY * qvlib.MU0 * SIGMA))
    print("skin depth %.2f mm" % (1000 * delta))
    source = qvlib.coil_source([qvlib.loop(10000.0, 0.1, 0.4, 0.01, 0.01)], potential=1)
    for size in [float(s) for s in args.sizes.split(",")]:
        mesh = os.path.join(args.work, "coil_plate_%g.bdf" % size)
        if not os.path.exists(mesh):
            t0 = time.monotonic()
            qvlib.gmsh_mesh(os.path.join(root, "tests", "cases", "analysis_lib", "coil_plate.geo"), mesh + ".tmp",
                            h=size)
            os.replace(mesh + ".tmp", mesh)
            print("mesh h = %g m made by gmsh in %.1f s" % (size, time.monotonic() - t0))
        tets = sum(1 for line in open(mesh) if line.startswith("CTETRA"))
        for threads in [int(t) for t in args.threads.split(",")]:
            static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)], source=source,
                                         threads=threads if threads > 0 else -1, iccg_conv=args.iccg_conv,
                                         div_iterations=100000, magnetic=0, energy=0)
            static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
            text = qvlib.ac_input(static, FREQUENCY)
            rundir = os.path.join(args.work, "run_%g_t%d" % (size, threads))
            r = one_run(exe, rundir, text, mesh)
            loss = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
            print("h %g: %d tets, %s unknowns, %s threads: wall %.2f s, %d COCG iterations, peak %.0f MB, "
                  "plate loss %.6e W" % (size, tets, qvlib.unknowns(rundir), cores if threads == 0 else threads,
                                         r.wall, r.iterations, r.peak_mb, loss))
            print("    phases (s): " + ", ".join("%s %.2f" % p for p in r.phases))
            sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
