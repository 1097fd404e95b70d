#!/usr/bin/env python3
"""Tree gauge against no gauge on the coil-core case: ICCG iterations and
time of the solve for the ordering and solver settings of the control input.

Runs the program on one coil-core mesh (made with gmsh as by coil_iron.py)
once per setting and prints a table: TREE_GAUGE, RENUMBERING (-1 none, 0
reverse Cuthill-McKee, 1 minimum degree), SCALING (0 diagonal scaling, -1
none) and ACCEL_FACTOR (the diagonal shift of the incomplete factorisation;
negative: fixed), with the ICCG iterations, the wall time of the solve phase
and of the run.

    python3 bench/tree_gauge.py [--exe build/release/quorvane] [--work DIR]
                                [--size 0.0103] [--threads 1]
                                [--settings 0:0:0:1.0,-1:0:0:1.0,...]

Each setting is TREE_GAUGE:RENUMBERING:SCALING:ACCEL_FACTOR. Size 0.0103
makes about 60k tetrahedra; 0.006 about 300k (there the tree-gauged runs
take tens of minutes each). Not part of the test suite.
"""
import argparse
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(root, "tests", "cases", "analysis_lib"))
import qvlib  # noqa: E402
import coil_iron  # noqa: E402

DEFAULT_SETTINGS = ("-1:0:0:1.0,0:0:0:1.0,0:-1:0:1.0,0:1:0:1.0,0:0:-1:1.0,0:0:0:1.2,0:0:0:1.5,0:0:0:-1.0,"
                    "0:-1:-1:1.0")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(root, "build", "release", "quorvane"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-coil-iron"))
    ap.add_argument("--size", type=float, default=0.0103)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--settings", default=DEFAULT_SETTINGS)
    ap.add_argument("--iccg-conv", type=float, default=1.0e-6)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    os.makedirs(args.work, exist_ok=True)
    mesh = coil_iron.make_mesh(args.work, args.size)
    tets = coil_iron.count_tets(mesh)
    print("machine: %d cores, load average %.1f %.1f %.1f at start" % ((os.cpu_count(),) + os.getloadavg()))
    print("mesh h = %g m: %d tetrahedra, %d threads, ICCG_CONV %g" % (args.size, tets, args.threads, args.iccg_conv))
    print("%-10s %-11s %-7s %-12s %9s %11s %9s %8s" % ("TREE_GAUGE", "RENUMBERING", "SCALING", "ACCEL_FACTOR",
                                                      "unknowns", "iterations", "solve s", "run s"))
    sys.stdout.flush()
    for setting in args.settings.split(","):
        gauge, renumbering, scaling, accel = setting.split(":")
        text = coil_iron.coil_core_input(int(gauge), args.threads, args.iccg_conv)
        text = qvlib.with_card(text, "* TREE_GAUGE *", "%s 0 %s %s 0 0" % (gauge, renumbering, scaling))
        text = re.sub(r"(\* ICCG_CONV [^\n]*\n)(\S+) (\S+)", lambda m: "%s%s %s" % (m.group(1), m.group(2), accel),
                      text, count=1)
        rundir = os.path.join(args.work, "tree_%g_%s" % (args.size, setting.replace(":", "_")))
        result = coil_iron.one_run(exe, rundir, text, mesh)
        solve = dict(result.phases).get("Solve_equation", float("nan"))
        print("%-10s %-11s %-7s %-12s %9s %11d %9.2f %8.2f" % (gauge, renumbering, scaling, accel,
                                                              qvlib.unknowns(rundir), result.iterations, solve,
                                                              result.wall))
        sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except qvlib.CaseFailure as e:
        sys.exit("bench run failed: %s" % e)
