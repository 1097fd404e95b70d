"""The current density and Joule heat at the phases of a sliding-surface AC
run (the sector of the sliding_surface_ac case: a magnet block in the
stator, a conducting block in the rotor, which turns at slip s).

A rotor element runs through its own cycle at the slip frequency s f, so
its phase p is a phase of that cycle: J = Re[-j s w sigma A e^(jp)].

- The slip-s run is the slip-1 run with the rotor conductivity scaled by s
  (same A), so its current density at every phase equals that run's, and
  its Joule heat density J.E is s times that run's.
- The heat at twelve phases spread evenly over a cycle averages to the
  one-cycle heat (AVERAGE 1) of the same run: the mean of cos^2 over such
  phases is exactly 1/2."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib

base = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
SLIP = 0.3
PHASES = "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 330.0 30.0\n"


def at_phases(text):
    """Twelve phases 0 .. 330 degrees, the element current file and the
    printed heat at each."""
    text = text.replace("* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n", PHASES)
    if PHASES not in text:
        qvlib.fail("the phase card was not found")
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 1 3 0 0 0 0 0 0 0 0 0")
    return qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")


def current_rows(rundir):
    """[{element: (Jx, Jy, Jz, Q)}] per phase of the current file."""
    steps, rows = [], None
    for line in open(os.path.join(rundir, "current")):
        v = line.split()
        if line.startswith("STEP"):
            rows = {}
            steps.append(rows)
        elif rows is not None and len(v) == 6 and v[0].isdigit():
            rows[int(v[0])] = tuple(float(u) for u in (v[1], v[2], v[3], v[5]))
    return steps


def run(exe, work, name, text):
    rundir = base.run_dir(work, name, 0.0, True)
    doc = qvlib.run(exe, rundir, text)
    return doc, rundir


def main(exe, work):
    doc_s, dir_s = run(exe, work, "slip", at_phases(base.sliding_text(base.SIGMA, SLIP, 0.0)))
    doc_1, dir_1 = run(exe, work, "slip1_scaled", at_phases(base.sliding_text(base.SIGMA * SLIP, 1.0, 0.0)))
    rows_s, rows_1 = current_rows(dir_s), current_rows(dir_1)
    if len(rows_s) != 12 or len(rows_1) != 12 or any(set(a) != set(b) or not a for a, b in zip(rows_s, rows_1)):
        qvlib.fail("the current files hold other phases or elements")
    largest_j = max(abs(v[i]) for rows in rows_1 for v in rows.values() for i in range(3))
    largest_q = max(v[3] for rows in rows_1 for v in rows.values())
    worst_j = worst_q = 0.0
    for a, b in zip(rows_s, rows_1):
        for e in b:
            worst_j = max(worst_j, max(abs(a[e][i] - b[e][i]) for i in range(3)))
            worst_q = max(worst_q, abs(a[e][3] - SLIP * b[e][3]))
    print("J at slip %g against slip 1 with sigma x %g: largest |J| %.4e A/m2, difference %.2e; "
          "Q against slip x Q: difference %.2e of %.4e W/m3" % (SLIP, SLIP, largest_j, worst_j, worst_q, largest_q))
    if largest_j < 1.0 or worst_j > 1e-7 * largest_j or worst_q > 1e-7 * largest_q:
        qvlib.fail("the current density or heat density at the phases is not that of the rotor's slip frequency")
    heat_s = doc_s["HEAT"]["JOULE"]["TOTAL"]
    heat_1 = doc_1["HEAT"]["JOULE"]["TOTAL"]
    if len(heat_s) != 12 or len(heat_1) != 12:
        qvlib.fail("the printed heat has %d and %d phases, not 12" % (len(heat_s), len(heat_1)))
    ratio = max(abs(a - SLIP * b) for a, b in zip(heat_s, heat_1)) / max(heat_1)
    # The one-cycle heat of the same run.
    average = base.run_dir(work, "slip_average", 0.0, True)
    qvlib.run(exe, average, base.sliding_text(base.SIGMA, SLIP, 0.0, 1))
    one_cycle = qvlib.ac_joule_loss(average)["TOTAL"][0]
    mean = sum(heat_s) / len(heat_s)
    print("heat at the phases: slip run against slip x scaled run %.2e (relative); mean of the phases %.9e W, "
          "one-cycle heat %.9e W" % (ratio, mean, one_cycle))
    if ratio > 1e-7:
        qvlib.fail("the heat at the phases is not slip times that of the scaled run")
    if one_cycle <= 0.0 or abs(mean - one_cycle) > 1e-7 * one_cycle:
        qvlib.fail("the mean heat of the phases %.9e W is not the one-cycle heat %.9e W" % (mean, one_cycle))
    print("sliding surface AC phases: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
