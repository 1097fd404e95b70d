"""Field vectors of meshes that mechanical systems move, and of deforming
meshes that a global motion carries (MAGNETIC 1: element and node rows).

- The free rotor of ../sliding_rotor_motion (a salient iron rotor behind a
  sliding cylinder, turned by its own torque; static steps): the magnetic
  file of the run must give, at every step, the field where the rotor then
  stands. Reference: a run whose rotor follows a prescribed motion, the
  table of the angles the free rotor took (its motion file), at the same
  steps; the prescribed rotor's rows are those of the conforming machine
  turned (../sliding_moving_mesh_vectors). Every element and node row of
  the two runs agrees (to the motion file's digits in the angles).
- The deforming plunger of ../motion_deformed_vectors (an iron block lifted
  by the deformation of the air around it, above a coil), its mesh and coil
  carried along z by the plunger's own motion as the global motion: in the
  mesh's frame nothing changes, so every element and node row equals that of
  the run whose mesh stands (the field of magnetostatics follows the
  relative positions alone)."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

rotor_case = qvlib.sibling_case("sliding_rotor_motion", "sliding_rotor_case")
machine = rotor_case.machine

STEPS, DT = 10, 0.04


def with_rows(text):
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 0 1 0 0 0 0")
    return qvlib.with_card(text, "* MESH * CURRENT", "1 0 1 0 0 0 0 0 0 0 0 0")


def table(rows):
    """A time table (OPTION 1) of the rotor's angles, id 2."""
    return ("* TIME_ID * OPTION *\n2 1\n* NO_TIME_POINTS * CYCLE *\n%d 0\n" % len(rows) +
            "".join("%r %r\n" % r for r in rows))


def compare(name, got, want, failures):
    if len(got) != len(want):
        failures.append("%s: %d steps against %d" % (name, len(got), len(want)))
        return
    scale = max(abs(v) for s in want for part in s for r in part.values() for v in r)
    worst, rows = 0.0, 0
    for (ge, gn), (we, wn) in zip(got, want):
        for g, w in ((ge, we), (gn, wn)):
            if set(g) != set(w):
                failures.append("%s: the runs write different rows" % name)
                return
            for k in g:
                worst = max([worst] + [abs(a - b) for a, b in zip(g[k], w[k])])
                rows += 1
    print("%s: %d rows over %d steps, largest difference %.3e T (largest |B| %.3e T)"
          % (name, rows, len(got), worst, scale))
    if worst > 1e-4 * scale:
        failures.append("%s: differs by %.3e T" % (name, worst))


def free_rotor(exe, work, failures):
    free = os.path.join(work, "free_rotor")
    machine.run_machine(exe, free, 1, with_rows(rotor_case.held_field_input(STEPS, DT, rotor_case.body())))
    rows = rotor_case.motion_rows(free)
    angles = [(0.0, machine.THETA0)] + [(r[0], r[1]) for r in rows]
    if not rows[-1][1] > machine.THETA0 + 1.0:
        failures.append("free rotor: it hardly turned (%r)" % rows[-1])
    fixed = os.path.join(work, "prescribed_rotor")
    machine.run_machine(exe, fixed, 1, with_rows(rotor_case.held_field_input(STEPS, DT, table(angles))))
    got = qvlib.native_steps(os.path.join(free, "magnetic"), 3)
    want = qvlib.native_steps(os.path.join(fixed, "magnetic"), 3)
    print("free rotor: turned from %.4f to %.4f degrees" % (machine.THETA0, rows[-1][1]))
    compare("rotor turned by its mechanical system against the same path prescribed", got, want, failures)


plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")
def carried_plunger(exe, work, failures):
    """The deforming plunger (MOTION 3), and the same with its mesh and coil
    carried by the plunger's own motion as the global motion (MOTION 4,
    GLOBAL_MOTION_ID 1, the coil's MOTIN_ID 1): in the frame of the mesh
    nothing changes, so the field rows must be those of the run whose mesh
    stands."""
    text = plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL))
    rest_text = qvlib.swap(text, SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n", SWITCHES + "0 0 1 0 0 0 0 0 0 0 0 0\n")
    carried_text = qvlib.swap(rest_text, "1 0 0 0 3 0 0 0", "1 0 0 0 4 0 0 0")
    carried_text = qvlib.swap(carried_text, "1 0 0 2 0 0\n", "1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    carried_text = qvlib.swap(carried_text, "COIL 1 1 1 0 0 1 0\n", "COIL 1 1 1 1 0 1 0\n")
    runs = {}
    for name, t in (("plunger_at_rest", rest_text), ("plunger_carried", carried_text)):
        d = os.path.join(work, name)
        os.makedirs(d, exist_ok=True)
        open(os.path.join(d, "pre_geom"), "w").write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
        open(os.path.join(d, "input"), "w").write(t)
        plunger.run(exe, d)
        runs[name] = qvlib.native_steps(os.path.join(d, "magnetic"), 3)
    compare("deforming plunger carried with its mesh and coil against the plunger whose mesh stands",
            runs["plunger_carried"], runs["plunger_at_rest"], failures)
    # The lift of the plunger changes the field: the comparison is of two fields.
    first, second = runs["plunger_at_rest"][0][0], runs["plunger_at_rest"][1][0]
    if max(abs(a - b) for e in first for a, b in zip(first[e], second[e])) < 1e-6:
        failures.append("the deforming plunger's field does not change between the steps")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    free_rotor(exe, work, failures)
    carried_plunger(exe, work, failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("moving mesh vectors of bodies: passed")


if __name__ == "__main__":
    qvlib.main(body)
