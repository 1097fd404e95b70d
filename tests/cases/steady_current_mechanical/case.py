"""Mechanical systems in the steady-current analysis, on the brake of
steady_current_moving_coil_circuit: the coil row stands, fed by a voltage
supply through R; a body of mass m (a TIME function of OPTION 3, free along
x) carries the whole mesh by the global motion, pulled by the nodal force on
the plate, and the plate runs at v_r on its regular mesh against the mesh
(a belt on a carriage: the plate's material moves at the body's speed plus
v_r past the coil).

(a) Transient (Crank-Nicolson) steps, a voltage pulse (ramped on, held,
    ramped off) with the body starting at v0: the energy the series gives
    the field (its mid-step current times the change of its flux linkage)
    equals the plate's heat, less the kinetic energy the body loses, less
    the work of the belt's drive against the force on the plate (v_r times
    the J x B force), plus what is left in the field at the end, within
    1 %; both mechanical shares are above a tenth of the heat.
(b) The same with iterated coupling (POSITION_ERROR 1e-9 m): the same
    balance, and the velocity the body loses is the explicit coupling's
    (1e-3 of itself).
(c) Static steps: a static step has no rates, so the plate carries the
    steady current of v_r alone and one drag at every place: its power
    v_r F is the heat (1 %; the upwind discretisation), the nodal force
    that moves the body is the J x B force (1 %), and the body gains the
    work of that force along its path (1e-3).
(d) Steps 31 to 60 of (a), restarted from step 30 of a run of 30 steps
    (DATA_TYPE 3 with its "old_solutions" and "old_motion"), continue the
    uninterrupted run's position, velocity, force and supply current (1e-6).
"""
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

circuit = qvlib.sibling_case("steady_current_moving_coil_circuit", "moving_coil_circuit")
coil, brake = circuit.coil, circuit.brake
LAYERS = 40
MASS = 4.0e-10  # kg: the pulse's drag slows the body by a few per cent


def body_input(v_r, v0, mass, steps, dt, pulse, iterated=False, transient=True):
    """The coil stands; a body of this mass, starting at v0 along x, carries
    the whole mesh (the global motion) pulled by the magnetic force on the
    plate, which runs at v_r against the mesh on its regular mesh."""
    text = circuit.circuit_input(v_r, LAYERS, 0.05, speed=1.0, steps=steps, dt=dt, transient=transient, mesh_moves=True,
                                 pulse=pulse, force=True, theta=0.5)
    body = ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 %r %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n"
            "* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n2\n"
            % (v0, 1e-9 if iterated else 0, mass))
    start = text.index("* TIME_ID * OPTION *\n2 0\n")
    end = text.index("* MOTION *  NO_MOTIONS *")
    return text[:start] + body + text[end:]


def motion_rows(rundir):
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in l.split()] for l in lines[2:] if l.strip()]


def run(exe, work, name, *args, **kwargs):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS)
    doc = qvlib.run(exe, rundir, body_input(*args, **kwargs))
    rows = motion_rows(rundir)
    if len(rows) != args[3] + 1 or any(len(r) != 4 for r in rows[1:]):
        qvlib.fail("%s: the motion file does not hold one row per step" % name)
    return doc, rows


def transient(exe, work):
    """(a), (b): the pulse of steady_current_moving_coil_circuit on the
    standing coil; the mesh flies at v0 and the plate runs at v_r on it."""
    v_r, v0, steps, dt, pulse = 40.0, 40.0, 150, 1.0e-5, (2.0e-4, 4.0e-4, 6.0e-4)
    ends = []
    for name, iterated in (("explicit", False), ("iterated", True)):
        doc, rows = run(exe, work, name, v_r, v0, MASS, steps, dt, pulse, iterated=iterated)
        into, heat, drive, left = circuit.balance(doc, dt, v_r)
        lost = 0.5 * MASS * (v0 ** 2 - rows[-1][2] ** 2)
        gap = (heat + left - lost + drive) / into - 1.0
        print("%s coupling: energy the series gave the field %.6e J; plate heat %.6e J, kinetic energy the body lost "
              "%.6e J (end velocity %.6f m/s), work of the force on the plate running at %g m/s on the body %.6e J, "
              "left in the coil %.1e J: balance %+.3f %%"
              % (name, into, heat, lost, rows[-1][2], v_r, drive, left, 100 * gap))
        if not (abs(gap) < 0.01 and lost > 0.1 * heat and -drive > 0.1 * heat):
            qvlib.fail("the energy balance of the body and the running plate does not hold, or a share is too "
                       "small to tell")
        ends.append(rows[-1][2])
        if not iterated:
            whole, whole_rows = doc, rows
    if abs(ends[0] - ends[1]) > 1e-3 * (v0 - ends[0]):
        qvlib.fail("iterated and explicit coupling end at different velocities: %s" % ends)
    print("iterated and explicit coupling: the body's velocity lost differs by %.1e of itself"
          % (abs(ends[0] - ends[1]) / (v0 - ends[0])))
    # (d) steps 31 to 60 again, restarted from step 30 of a run of 30 steps
    # (its "solutions" and "motion" as "old_solutions" and "old_motion").
    text = body_input(v_r, v0, MASS, 30, dt, pulse)
    _, first = run(exe, work, "restart", v_r, v0, MASS, 30, dt, pulse)
    rundir = os.path.join(work, "restart")
    for name in ("solutions", "motion"):
        shutil.copyfile(os.path.join(rundir, name), os.path.join(rundir, "old_" + name))
    text = qvlib.with_card(text, "* INITIAL_STEP * DATA_TYPE", "30 3 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "30 %r %r 1 0 0 0 0 0 0" % (30 * dt, dt))
    doc = qvlib.run(exe, rundir, text)
    rows = motion_rows(rundir)[1:]
    current = doc["SOURCES"]["AMPLITUDE"]["1"]
    gaps = [same_rows([r[k] for r in whole_rows[31:61]], [r[k] for r in rows], 1e-6, "restarted column %d" % k)
            for k in (1, 2, 3)]
    gaps.append(same_rows(whole["SOURCES"]["AMPLITUDE"]["1"][30:60], current, 1e-6, "restarted supply current"))
    print("restarted from step 30: steps 31 to 60 of position, velocity, force and supply current as the "
          "uninterrupted run's to %.1e of each one's largest value" % max(gaps))


def static(exe, work):
    """(c): static steps: the plate's steady current at v_r alone (a static
    step has no rates), one drag at every place; its power is the heat, and
    the body gains the work of the force along its path."""
    v_r, v0, steps, dt = 40.0, 40.0, 5, 1.0e-5
    doc, rows = run(exe, work, "static", v_r, v0, MASS, steps, dt, None, transient=False)
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    force = [r[3] for r in rows[1:]]
    drag = doc["FORCE_J_B"]["FORCE"]["2"]
    # (each row's force is the one that moved the body over that step: the
    # force of the step before, explicit coupling)
    work_done = sum(b[3] * (b[1] - a[1]) for a, b in zip(rows[1:], rows[2:]))
    gained = 0.5 * MASS * (rows[-1][2] ** 2 - rows[1][2] ** 2)
    print("static steps: heat %.6e W, drag power of the plate (J x B) %.6e W, nodal force on the body %.6e N "
          "(J x B %.6e N); kinetic energy gained %.6e J, work of the force %.6e J"
          % (heat[-1], -drag[-1][0] * v_r, force[-1], drag[-1][0], gained, work_done))
    if max(heat) - min(heat) > 1e-6 * heat[0] or abs(-drag[-1][0] * v_r / heat[-1] - 1.0) > 0.01 or \
            abs(force[-1] / drag[-1][0] - 1.0) > 0.01 or abs(gained / work_done - 1.0) > 1e-3:
        qvlib.fail("the static steps do not balance the drag against the heat and the body's energy")


def same_rows(a, b, tol, what):
    scale = max(abs(x) for x in a)
    gap = max(abs(x - y) for x, y in zip(a, b)) / scale
    if len(a) != len(b) or not gap <= tol:
        qvlib.fail("%s: %.3e of the largest value (%d and %d rows)" % (what, gap, len(a), len(b)))
    return gap


def body():
    exe, work = sys.argv[1], sys.argv[2]
    static(exe, work)
    transient(exe, work)
    print("steady-current mechanical system: passed")


if __name__ == "__main__":
    qvlib.main(body)
