"""A transient eddy-current run restarted with DATA_TYPE 3 goes on as the
uninterrupted run. The ring conductor of "input" (a PHICOIL ring) is the one
series of a CIRCUIT on a 1 mV voltage step; its current rises as
(V/R)(1 - exp(-R t / L)) and every step depends on the one before (the
conductor's eddy currents, the supply current). The run of 100 steps is
split after step 40: the second part starts from step 40 of the first
part's "old_solutions" (the same numbering, DATA_TYPE 3) on the first part's
system files, at the time of step 40.
- From the first part's file: the supply current of each of the steps 41 to
  100 equals that of the uninterrupted run (to 1e-9 of the largest current).
- From the uninterrupted run's own file: every step is offered that run's
  solution of the same step as its start vector (the print-out says so for
  all 60 steps) and the currents are those of that run again.
usage: case.py EXE WORK CASE_DIR"""
import os
import re
import shutil
import subprocess
import sys

V = 1.0e-3
DT, STEPS, HALF = 2.0e-5, 100, 40


def card(text, header, data):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("*") and header in line:
            lines[i + 1] = data
            return "\n".join(lines)
    raise SystemExit("no card " + header)


def swap(text, old, new):
    if old not in text:
        raise SystemExit("no text " + old)
    return text.replace(old, new, 1)


def transient(text, steps, t0=0.0):
    text = card(text, "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d %r %r 1 0 0 0 0 0 0" % (steps, t0, DT))
    text = card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = card(text, "MAGNETIC_ENERGY", "0 0 0 0")
    text = card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V)
    return swap(text, "2 10 40.0 3.0e7 0\n",
                "2 10 40.0 3.0e7 0\nCIRCUIT\n"
                "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
                "1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n"
                "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 999.0\nEND\n")


def restart(text):
    text = transient(text, STEPS - HALF, HALF * DT)
    text = card(text, "INITIAL_STEP * DATA_TYPE", "%d 3 0 0" % HALF)
    return card(text, "PRE_PROCESSING * MAKE_SYSTEM", "0 0")


def run(exe, rundir):
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    if status != 0:
        raise SystemExit("%s: status %d: %s" % (rundir, status, open(os.path.join(rundir, ".stderr")).read()[-800:]))
    return open(os.path.join(rundir, "output"), errors="replace").read()


def steps(t):
    """(time, supply current) of every step of a print-out."""
    rows = []
    for block in t.split("Step No.")[1:]:
        time = float(block.split("Time")[1].split()[0])
        supply = re.search(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+(\S+)", block, re.S)
        rows.append((time, float(supply.group(1))))
    return rows


def prepared(work, case_dir, name, text):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    shutil.copyfile(os.path.join(case_dir, "pre_geom"), os.path.join(rundir, "pre_geom"))
    return rundir


def main():
    exe, work, case_dir = sys.argv[1:4]
    base = open(os.path.join(case_dir, "input")).read()
    whole_dir = prepared(work, case_dir, "whole", transient(base, STEPS))
    first_dir = prepared(work, case_dir, "first", transient(base, HALF))
    whole = steps(run(exe, whole_dir))
    run(exe, first_dir)
    full = {round(t / DT): i for t, i in whole}
    peak = max(abs(i) for _, i in whole)
    if len(whole) < STEPS - 1:
        raise SystemExit("the uninterrupted run printed %d steps" % len(whole))
    failures = []
    for name, old in (("from_first", first_dir), ("from_whole", whole_dir)):
        rundir = os.path.join(work, name)
        shutil.copytree(first_dir, rundir)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(restart(base))
        shutil.copyfile(os.path.join(old, "solutions"), os.path.join(rundir, "old_solutions"))
        out = run(exe, rundir)
        split = steps(out)
        worst = 0.0
        for t, i in split:
            k = round(t / DT)
            if k <= HALF or k not in full:
                failures.append("%s: a step at t = %r" % (name, t))
                continue
            worst = max(worst, abs(i - full[k]))
        read = out.count("previous_solution is read from file old_solutions")
        print("%s: %d steps, supply current off by %.3e A at most (largest %.3e A), %d stored steps read"
              % (name, len(split), worst, peak, read))
        if len(split) < STEPS - HALF - 1 or worst > 1e-9 * peak:
            failures.append("%s: the restarted run parts from the uninterrupted one (%.3e A)" % (name, worst))
        if read != (STEPS - HALF if name == "from_whole" else 0):
            failures.append("%s: %d stored steps read as start vectors" % (name, read))
        if "initial_solution is read from file old_solutions" not in out:
            failures.append("%s: the start step was not read" % name)
    if failures:
        raise SystemExit("; ".join(failures))
    print("restart continuation of the circuit: passed")


main()
