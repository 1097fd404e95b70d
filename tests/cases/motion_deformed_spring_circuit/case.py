"""Iterated coupling (POSITION_ERROR) of the plunger on a spring of
motion_deformed_spring (transient steps, conducting plunger and deforming
box) with its coil fed through a CIRCUIT or a NETWORK, or carried by the
plunger's motion (MOTION 4), also on a circuit. Each iterate forms the
terms of the step that follow the deforming nodes at its positions, and
the circuit's, network's and moving coil's terms of the position
iteration, while the old level of the step keeps the positions of the
step's start.

- Every step equals the step of a prescribed motion through the positions
  that the body's iterates settled on (a time table of the motion file's
  positions): force, energy, Joule heat and the supply current within
  1e-7 (what the nine digits of the motion file leave).
- The coil on a voltage supply: the loop of every step, V = R i + dpsi/dt
  with theta 1/2, holds with the printed flux linkages (1e-6 of V).
- The supply as a NETWORK (voltage source, resistor and the coil's FEM
  element): the circuit's positions, force and current (1e-7).
- The coil on the plunger's motion with the plunger's nodes: the same
  prescribed-motion check, with its loads at each iterate's positions; on a
  circuit the loop's equation holds as well. (A step formed whole at each
  iterate would take the old level's coil loads at the iterate's positions:
  2 % off.)
- The voltage supply given 2 A without a stored field (table GIVEN_STARTS,
  explicit and iterated): the run starts from the static field of 2 A on
  the nodes where the body's INITIAL_POSITION puts them, the body with its
  INITIAL_VELOCITY and the force of that field. Against the two-run path
  (a static run on a current supply of 2 A whose one step ends at t = 0,
  the body started where that step left it, then the restart from its
  "solutions" and "motion") every motion row agrees to the printed digits
  and the supply current to 1e-10; the vector potential differs by the
  start's gradient in the conductors, held over the steps (the rest within
  2e-6 of the field)."""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

spring = qvlib.sibling_case("motion_deformed_spring", "deformed_spring")
eddy = spring.eddy
plunger = eddy.plunger

STEPS = 4
DT = 1.0
VOLTS, OHMS = 1.0, 1.0
START = -0.045  # m: above the plunger's static equilibrium near -0.05 m

# The coil's series listed with its voltage and flux linkage.
LISTED = ("COIL 1 1 2 0 0 1 0", "COIL 1 0 2 0 0 1 0")
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n" % OHMS


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def with_circuit(text):
    for old, new in eddy.CIRCUIT + [LISTED]:
        text = spring.replace(text, old, new)
    return text


def with_network(text):
    text = with_circuit(text)
    start, end = text.index("CIRCUIT\n"), text.index("END\n", text.index("CIRCUIT\n"))
    return text[:start] + NETWORK + text[end + 4:]


def with_moving_coil(text):
    """The coil on the plunger's motion (MOTION 4), on a circuit or not."""
    if LISTED[1] not in text:
        return eddy.with_moving_coil(text)
    # The series' coil: motion 1 in its card, then the rest as for the plain coil.
    text = spring.replace(text, LISTED[1], "COIL 1 1 1 0 0 1 0")
    text = eddy.with_moving_coil(text)
    return spring.replace(text, "COIL 1 1 1 1 0 1 0", "COIL 1 0 2 1 0 1 0")


def wide(text):
    """Nine digits in the motion file (WIDE)."""
    head = "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE *"
    at = text.index(head)
    line_start = text.index("\n", at) + 1
    line_end = text.index("\n", line_start)
    values = text[line_start:line_end].split()
    values[5] = "1"
    return text[:line_start] + " ".join(values) + text[line_end:]


# name | the changes of both control inputs | a voltage supply to check the loop of
FORMS = [
    ("circuit", [with_circuit], True),
    ("network", [with_network], False),
    ("moving_coil", [with_moving_coil], False),
    ("moving_coil_circuit", [with_circuit, with_moving_coil], True),
]


def series(rundir):
    """(current, voltage, flux linkage) of the series, one per listed step."""
    text = open(os.path.join(rundir, "output")).read()
    rows = re.findall(r"ID No\.\s+Amplitude\(Current\)\s+Voltage\s+Flux\s*\n[ \t]*1[ \t]+(\S+)[ \t]+(\S+)[ \t]+(\S+)\n",
                      text)
    return [tuple(map(float, r)) for r in rows]


def coil_element(rundir):
    """(current, flux linkage) of the network's FEM element, one per listed step."""
    text = open(os.path.join(rundir, "output")).read()
    rows = re.findall(r"Network elements\s+\*+\n.*\n(?:[ \t]*[12][ \t].*\n){2}[ \t]*3[ \t]+(\S+)[ \t]+\S+[ \t]+(\S+)\n",
                      text)
    return [tuple(map(float, r)) for r in rows]


# The supply given a current without a stored field: name | POSITION_ERROR.
GIVEN_STARTS = [("given_explicit", 0.0), ("given_iterated", 1e-9)]


def given_starts(run, I0=2.0):
    c0 = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"

    def supply(text, supply_type, initial, volts):
        text = spring.replace(text, "1 1 1 0.0\nEND\n", "1 %d 1 %r\nEND\n" % (supply_type, initial))
        return re.sub(re.escape(c0) + r"\S+ 0", lambda m: c0 + "%r 0" % volts, text, count=1)
    start = "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n"
    for name, position_error in GIVEN_STARTS:
        static = wide(with_circuit(spring.on_spring(transient=False, position_error=position_error, steps=1,
                                                    start=START)))
        static = spring.replace(supply(static, 0, 0.0, I0), "1 0.0 1.0 1", "1 -1.0 1.0 1")
        s = run(name + "_static", static)
        _, p1, v1 = spring.motion_rows(s)[-1][:3]
        given = supply(wide(with_circuit(spring.on_spring(transient=True, position_error=position_error, steps=STEPS,
                                                          start=START))), 1, I0, VOLTS)
        two = run(name + "_two_runs", spring.replace(given, start + "-1 0 0 0", start + "1 0 0 0"),
                  restart_from=s)
        one = run(name, spring.replace(given, "\n%r 0 %r 0 0 0 0 0\n" % (START, position_error),
                                       "\n%r %r %r 0 0 0 0 0\n" % (p1, v1, position_error)))
        a, b = qvlib.solution_records(one), qvlib.solution_records(two)
        rows, rows2 = spring.motion_rows(one), spring.motion_rows(two)
        if len(a) != STEPS + 1 or len(b) != len(a) or len(rows) != STEPS or len(rows2) != STEPS:
            fail("%s: %d and %d records, %d and %d motion rows" % (name, len(a), len(b), len(rows), len(rows2)))
        offset = [p - q for p, q in zip(a[0][2][:-1], b[0][2][:-1])]
        field = max(max(abs(p - q - o) for p, q, o in zip(x[:-1], y[:-1], offset)) / max(abs(q) for q in y[:-1])
                    for (_, _, x), (_, _, y) in zip(a, b))
        current = max(abs(x[-1] - y[-1]) / I0 for (_, _, x), (_, _, y) in zip(a, b))
        motion = max(abs(p - q) / (abs(q) + 1e-12) for r, r2 in zip(rows, rows2) for p, q in zip(r[1:3], r2[1:3]))
        print("%s: motion rows %.2e, supply current %.2e, field beside the start's gradient %.2e off the two-run "
              "path; current %r ... %r A" % (name, motion, current, field, a[0][2][-1], a[-1][2][-1]))
        if motion > 1e-8 or current > 1e-10 or field > 2e-6 or a[0][2][-1] != I0 or not a[1][2][-1] < I0:
            fail("%s: the static start with the spring's body is not the two-run path" % name)


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = plunger.mesh(plunger.Z, (0.0, 0.5), True)

    def run(name, text, restart_from=None):
        rundir = eddy.prepare(work, name, text, base)
        for stored in ("solutions", "motion") if restart_from else ():
            shutil.copyfile(os.path.join(restart_from, stored), os.path.join(rundir, "old_" + stored))
        plunger.run(exe, rundir)
        return rundir

    def changed(text, changes):
        for change in changes:
            text = change(text)
        return wide(text)

    given_starts(run)
    iterated = {}
    for name, changes, loop in FORMS:
        text = changed(spring.on_spring(transient=True, position_error=1e-9, steps=STEPS, start=START), changes)
        rundir = run(name + "_iterated", text)
        rows = spring.motion_rows(rundir)
        if len(rows) != STEPS:
            fail("%s: %d motion rows" % (name, len(rows)))
        path = [(0.0, START)] + [(r[0], r[1]) for r in rows]
        along = run(name + "_along", changed(spring.along(path, STEPS), changes))
        got, ref = eddy.results(rundir), eddy.results(along)
        listed = coil_element if name == "network" else series
        currents = [s[0] for s in listed(rundir)], [s[0] for s in listed(along)]
        if (name != "moving_coil") != (len(currents[0]) == STEPS - 1):
            fail("%s: %d listed supply currents" % (name, len(currents[0])))
        print("%s: positions %r\n  force %r, prescribed %r\n  heat %r, prescribed %r\n  current %r, prescribed %r"
              % (name, [p[1] for p in path], got[0], ref[0], got[2], ref[2], currents[0], currents[1]))
        if len(got[0]) != STEPS - 1 or any(len(got[f]) != len(ref[f]) for f in range(3)):
            fail("%s: %r printed steps, prescribed %r" % (name, [len(v) for v in got], [len(v) for v in ref]))
        worst = max(rel(a, b) for a, b in zip(got[0] + got[1] + got[2], ref[0] + ref[1] + ref[2]))
        if worst > 1e-7:
            fail("%s: the iterated steps differ from the prescribed motion through their positions by %.3g"
                 % (name, worst))
        if len(currents[0]) != len(currents[1]) or any(rel(a, b) > 1e-7 for a, b in zip(*currents)):
            fail("%s: supply currents %r, prescribed %r" % (name, currents[0], currents[1]))
        if max(abs(p[1] - START) for p in path) < 1e-4:
            fail("%s: the body does not move" % name)
        iterated[name] = (rows, got, currents[0])
        if loop:
            s = series(rundir)
            # The replay lists the steps from the second on.
            if len(s) != STEPS - 1 or min(abs(r[0]) for r in s) < 0.1 * VOLTS / OHMS:
                fail("%s: the series %r carries no current" % (name, s))
            for k in range(1, len(s)):
                residual = VOLTS - OHMS * 0.5 * (s[k][0] + s[k - 1][0]) - (s[k][2] - s[k - 1][2]) / DT
                if abs(residual) > 1e-6 * VOLTS:
                    fail("%s, step %d: V - R i - dpsi/dt = %.3e V" % (name, k + 1, residual))

    # The network is the circuit.
    (rc, fc, ic), (rn, fn, inet) = iterated["circuit"], iterated["network"]
    for a, b in zip(rc, rn):
        if abs(a[1] - b[1]) > 1e-7 * abs(a[1]):
            fail("network: position %r, circuit %r" % (b[1], a[1]))
    if any(rel(a, b) > 1e-7 for a, b in zip(fn[0] + fn[2], fc[0] + fc[2])):
        fail("network: force and heat %r, circuit %r" % (fn, fc))
    element = coil_element(os.path.join(work, "network_iterated"))
    circuit = [(r[0], r[2]) for r in series(os.path.join(work, "circuit_iterated"))]
    print("network's coil (current, flux linkage) %r, circuit's %r" % (element, circuit))
    if len(element) != STEPS - 1 or len(circuit) != len(element) or \
            any(rel(a, b) > 1e-7 for p, q in zip(element, circuit) for a, b in zip(p, q)):
        fail("network: the coil's current and flux linkage %r, circuit %r" % (element, circuit))


if __name__ == "__main__":
    main()
