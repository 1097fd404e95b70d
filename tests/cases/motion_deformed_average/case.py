"""Period averages (AVERAGE 1) of a deformed-mesh run: the conducting iron
plunger of ../motion_deformed_eddy in its conducting deforming box, lifted
at constant speed through a transient run while the coil's current rises
at a constant rate. Each step's Joule heat is that of the mesh where the step moved
its nodes, so the period average of the heat over STEP_INTERVAL steps,
per region and in total, must be the time average of the heat the same
steps print without AVERAGE (each step weighted by its length), for every
difference rule (TIME_DIFF 1, 2 with the midpoints' nodes half a step back,
3). The nodes as read gave the box's average 9 % low (TIME_DIFF 1).

Half a period (AVERAGE -1) of such a run stops at input: nothing holds the
deformation to repeat half a period later."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

eddy = qvlib.sibling_case("motion_deformed_eddy", "motion_deformed_eddy_case")
plunger = eddy.plunger

STEPS = eddy.STEPS
# TIME_DIFF | first averaged step | STEP_INTERVAL (the records a sample
# reads stay within the run's steps)
RULES = [(1, 2, 7), (2, 2, 7), (3, 2, 6)]


def text(time_diff, first, interval, average):
    t = eddy.control((0.0, eddy.D / (STEPS * eddy.DT)), True, False)
    # The coil's current rises at a constant rate: a steady eddy current
    # whose heat changes with the plunger's position.
    header = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
    t = qvlib.swap(t, header + "1 0 0 0 0 0 0\n", header + "0 100 0 0 0 0 0\n")
    steps_card = "* CONT *\n1 %d 1 0 0 0 0" % STEPS
    t = qvlib.swap(t, steps_card, "* CONT *\n%d %d %d %d 0 0 0" % (
        first if average else 1, first + interval - 1 if average else STEPS, interval if average else 1, time_diff))
    if average:
        t = qvlib.swap(t, "2 1 1 0 0 1 0 0 0 0\n", "2 1 1 0 %d 1 0 0 0 0\n" % average)
    return t


def rundir_with_mesh(work, name):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "pre_geom"), "w") as f:
        f.write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
    return d


def heat_table(block):
    """The first printed heat table of the text: ({material: Q}, total)."""
    rows = {}
    for line in block.split("*** Total Joule heatin loss in regions")[1].splitlines()[2:]:
        f = line.split()
        if len(f) == 2 and f[0].isdigit():
            rows[int(f[0])] = float(f[1])
        elif len(f) == 2 and f[0] == "Total":
            return rows, float(f[1])
    qvlib.fail("a heat table without its total")


def step_heat(rundir):
    """{step: heat table} of the printed steps."""
    parts = re.split(r"\n\*\s+Step No\.\s+(\d+)\s+Time", open(os.path.join(rundir, "output")).read())
    return {int(parts[i]): heat_table(parts[i + 1]) for i in range(1, len(parts) - 1, 2)
            if "Total Joule heatin loss in regions" in parts[i + 1]}


def average_heat(rundir):
    tables = open(os.path.join(rundir, "output")).read().split("Average from")[1:]
    if len(tables) != 1:
        qvlib.fail("%s: %d averages printed" % (rundir, len(tables)))
    return heat_table(tables[0])


def main(exe, work):
    for time_diff, first, interval in RULES:
        steps_dir = rundir_with_mesh(work, "steps_%d" % time_diff)
        qvlib.run(exe, steps_dir, text(time_diff, first, interval, 0))
        per_step = step_heat(steps_dir)
        missing = [k for k in range(first, first + interval) if k not in per_step]
        if missing:
            qvlib.fail("TIME_DIFF %d: no heat printed at the steps %r" % (time_diff, missing))
        window = [per_step[k] for k in range(first, first + interval)]
        avg_dir = rundir_with_mesh(work, "average_%d" % time_diff)
        qvlib.run(exe, avg_dir, text(time_diff, first, interval, 1))
        rows, total = average_heat(avg_dir)
        # Equal steps: the time average is the mean of the steps' heat.
        want_total = sum(t for _, t in window) / interval
        want_rows = {m: sum(r[m] for r, _ in window) / interval for m in window[0][0]}
        print("TIME_DIFF %d: average %r (total %.6e), steps' mean %r (total %.6e)" % (
            time_diff, rows, total, want_rows, want_total))
        if set(rows) != set(want_rows):
            qvlib.fail("TIME_DIFF %d: regions %r against %r" % (time_diff, sorted(rows), sorted(want_rows)))
        for m, want in list(want_rows.items()) + [("total", want_total)]:
            got = total if m == "total" else rows[m]
            if abs(got - want) > 1e-4 * abs(want):
                qvlib.fail("TIME_DIFF %d: average heat of %s %.6e W, the steps' mean %.6e W" % (time_diff, m, got, want))
        # The box's heat changes over the steps: the average tells where
        # the nodes stood.
        box = [r[plunger.DEFORMING] for r, _ in window]
        if max(box) - min(box) < 0.05 * max(box):
            qvlib.fail("TIME_DIFF %d: the deforming box's heat hardly changes over the steps: %r" % (time_diff, box))
    qvlib.expect_refused_at_input(exe, rundir_with_mesh(work, "refused_half"), text(1, 2, 6, -1),
                                  "AVERAGE -1: the half-period average of a deformed-mesh run is not defined")
    print("deformed period averages: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
