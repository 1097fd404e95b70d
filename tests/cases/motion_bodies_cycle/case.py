"""CYCLE in runs whose mechanical systems move coils or deform meshes.

The iron plunger of motion_deformed_spring (conducting, in a box of
deforming conducting air above a LOOP coil of constant current) hangs on a
linear spring of constant K: a mechanical system carries the deformed-mesh
motion, and in the forms with a moving coil the coil rides on the same
motion (MOTION 4). The coil's current is constant, so its time function
repeats with any cycle, but the body's path does not: it falls towards the
position where the spring balances the magnetic pull.

CYCLE replays the loads of the first cycle's steps; the loads of coils and
deforming parts that a body moves follow the body's positions, so these
runs form them at every step, where the parts stand.

- Every form (the coil moving with the plunger or standing, explicit and
  iterated coupling, the moving coil on a voltage supply; static steps,
  which form their loads at every step in any case) with CYCLE 2
  gives the run without CYCLE at every step: positions, force, energy and
  Joule heat to 1e-12 (a replay of the first cycle's coil loads put the
  explicit run's force 71 % off, and the iterated run stopped for want of
  stored source potentials).
- A long run with CYCLE, explicit coupling, the coil moving with the
  plunger: once the eddy currents of the switch-on have decayed the body
  settles where its force, the plunger's pull plus the reaction on the
  coil it carries, is the spring's K x (1e-4); plunger and coil pull each
  other, so that force is a small part of the plunger's pull (none for the
  rigid pair: within 5 %, the grid's miss), and the field there is that of
  the static run holding plunger and coil at the position (force on the
  plunger and energy, 1e-5)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

spring = qvlib.sibling_case("motion_deformed_spring", "deformed_spring")
circuit = qvlib.sibling_case("motion_deformed_spring_circuit", "deformed_spring_circuit")
eddy = spring.eddy
plunger = eddy.plunger

CYCLE = 2
STEPS = 8
LONG_STEPS = 40
START = -0.045  # m: above the equilibrium near -0.05 m

# name | changes of the control input | POSITION_ERROR | transient steps
FORMS = [
    ("standing_coil", [], 0.0, True),
    ("standing_coil_iterated", [], 1e-9, True),
    ("moving_coil", [circuit.with_moving_coil], 0.0, True),
    ("moving_coil_iterated", [circuit.with_moving_coil], 1e-9, True),
    ("moving_coil_circuit_iterated", [circuit.with_circuit, circuit.with_moving_coil], 1e-9, True),
    ("moving_coil_static", [circuit.with_moving_coil], 0.0, False),
]


def with_cycle(text, cycle):
    """The time card with CYCLE cycle."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* NO_STEPS"):
            values = lines[i + 1].split()
            values[4] = str(cycle)
            lines[i + 1] = " ".join(values)
            return "\n".join(lines)
    qvlib.fail("no time card in the control input")


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = plunger.mesh(plunger.Z, (0.0, 0.5), True)

    def run(name, text):
        rundir = eddy.prepare(work, name, text, base)
        plunger.run(exe, rundir)
        return rundir

    def form(changes, position_error, cycle, steps=STEPS, transient=True):
        text = spring.on_spring(transient=transient, position_error=position_error, steps=steps, start=START)
        for change in changes:
            text = change(text)
        return with_cycle(circuit.wide(text), cycle)

    for name, changes, position_error, transient in FORMS:
        runs = [run("%s_cycle%d" % (name, c), form(changes, position_error, c, transient=transient))
                for c in (0, CYCLE)]
        plain, cyclic = [eddy.results(r) for r in runs]
        paths = [[r[1] for r in spring.motion_rows(r)] for r in runs]
        if len(paths[0]) != STEPS or len(paths[1]) != STEPS or max(abs(x - START) for x in paths[0]) < 1e-3:
            qvlib.fail("%s: the body's path %r does not move over %d steps" % (name, paths[0], STEPS))
        # Force and energy; transient steps list the Joule heat too.
        fields = range(3) if transient else range(2)
        worst = max(abs(a - b) / max(abs(b), 1e-300) for f in fields for a, b in zip(cyclic[f], plain[f]))
        worst = max([worst] + [abs(a - b) / abs(b) for a, b in zip(*paths)])
        print("%s: path %r\n  CYCLE %d against none: largest relative difference %.3g"
              % (name, paths[0], CYCLE, worst))
        if any(len(cyclic[f]) != len(plain[f]) or not plain[f] for f in fields) or worst > 1e-12:
            qvlib.fail("%s: with CYCLE %d the steps differ from the run without CYCLE by %.3g" % (name, CYCLE, worst))

    # The long run settles on the equilibrium of the spring and the field
    # of the plunger and coil standing there.
    moving = [circuit.with_moving_coil]
    long_run = run("moving_coil_long", form(moving, 0.0, CYCLE, LONG_STEPS))
    rows = spring.motion_rows(long_run)
    x = [r[1] for r in rows]
    if len(x) != LONG_STEPS or max(abs(a - b) for a, b in zip(x[-4:], x[-5:])) > 1e-7:
        qvlib.fail("long run: the body does not settle: %r" % x[-6:])
    got = eddy.results(long_run)
    held = eddy.results(run("moving_coil_held", circuit.with_moving_coil(spring.held(x[-1]))))
    print("long run: settles at x = %r with force %r; spring %r; held there: force %r, energy %r (run %r)"
          % (x[-1], got[0][-1], spring.K * x[-1], held[0][0], held[1][0], got[1][-1]))
    body = rows[-1][3]
    print("long run: the body's force %r (the plunger's pull and the reaction on the coil)" % body)
    if abs(body - spring.K * x[-1]) > 1e-4 * abs(spring.K * x[-1]) or abs(body) > 0.05 * abs(held[0][0]):
        qvlib.fail("long run: at x = %r the body's force %r against the spring's %r and the plunger's pull %r"
                   % (x[-1], body, spring.K * x[-1], held[0][0]))
    if abs(got[0][-1] - held[0][0]) > 1e-5 * abs(held[0][0]) or abs(got[1][-1] - held[1][0]) > 1e-5 * abs(held[1][0]):
        qvlib.fail("long run: the settled field (force %r, energy %r) is not that of the held run (%r, %r)"
                   % (got[0][-1], got[1][-1], held[0][0], held[1][0]))


if __name__ == "__main__":
    main()
