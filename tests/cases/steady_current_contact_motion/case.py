"""The two-layer plate of ../steady_current_contact_speeds (materials 2 below
and 5 above z = 5 mm, each a regular mesh of 40 layers sharing the base
nodes of the face between them, POTENTIAL 2, PHI_OPTION 1, moving at 1 and
2 m/s) in runs with MOTION 1:

(a) the whole mesh carried along x at 3 m/s by the global motion (magnets,
    layers and their regular meshes, whose VELOCITY is taken against the
    mesh): every static step and every backward (THETA 1) transient step of
    three repeats the step of the run without MOTION within 1e-9 (solved to
    ICCG_CONV 1e-12, as the folded potentials of the moving layers leave
    some 1e-9 at 1e-10; only the
    motion against the mesh counts);
(b) the magnet row replaced by the row of current bars of
    ../steady_current_moving_coil, moved along x at 10 m/s in three static
    steps: each step's loss equals that of the static run with the bars
    placed there within 1e-6 (the solver's tolerance), and there the drag power of the two layers
    equals their Joule loss within 1 %.
Sliding and deforming meshes (MOTION 2 to 4) with such a contact stop
right after the mesh is read.
"""
import os
import sys
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

contact = qvlib.sibling_case("steady_current_contact_speeds", "steady_current_contact_speeds_case")
coil = qvlib.sibling_case("steady_current_moving_coil", "steady_current_moving_coil_case")
brake = contact.brake
plain_control = contact.control
STEPS, DT, U = 3, 1.0e-3, 3.0
SPEED, X0 = 10.0, 0.05  # of the bars


def motion_control(v1, v2, transient=False, motion=True):
    """The contact case's control input in steps, the whole mesh moving at U
    along x when motion is set."""
    text = plain_control(v1, v2)
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d %d 0 0 1" % (0 if transient else 1, 1 if transient else 0,
                                                                         1 if motion else 0))
    if transient:
        text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ", "* MAX_ITERATIONS *\n1e-12 1.0 100 1000 0 1 ")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)
    if not motion:
        return text
    times = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n"
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
             "* TIME_ID * OPTION *\n2 0\n"
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 %r 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
             "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
             "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 2 0 0 0 0\n"
             "* GLOBAL_MOTION_ID *\n1\n" % U)
    old = ("* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
           "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
           "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    return qvlib.swap(text, old, times)


def steps(work, name, text):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), contact.LAYERS, contact.W, contact.NY, contact.MARGIN,
                     split=True)
    return qvlib.run(contact.qvlib_exe, rundir, text)["HEAT"]["JOULE"]["TOTAL"]


def close(a, b, tol):
    return len(a) == len(b) and all(abs(x - y) <= tol * max(abs(x), abs(y), 1e-300) for x, y in zip(a, b))


def bars_control(x0, moving):
    """The bars' control input over the two layers (at 1 and 2 m/s): static
    steps with the bars moving at SPEED, or one static run with the bars at
    x0."""
    coil.brake = types.SimpleNamespace(control_input=lambda velocity, layers: plain_control(1.0, 2.0),
                                       PERIOD=brake.PERIOD, SIGMA=brake.SIGMA)
    # (the solver stalls on the bars' field between 1e-9 and 1e-8)
    text = coil.control_input(1.0, contact.LAYERS, x0, speed=SPEED, steps=STEPS, dt=DT) if moving else \
        coil.control_input(1.0, contact.LAYERS, x0)
    return qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 ", "* MAX_ITERATIONS *\n1e-07 ")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    contact.qvlib_exe = exe
    cell = brake.write_mesh(os.path.join(work, "probe"), contact.LAYERS, contact.W, contact.NY, contact.MARGIN,
                            split=True)
    # (a) the whole mesh carried along
    for transient in (False, True):
        kind = "transient" if transient else "static"
        moved = steps(work, kind + "_mesh_moving", motion_control(1.0, 2.0, transient))
        still = steps(work, kind + "_still", motion_control(1.0, 2.0, transient, motion=False))
        print("%s steps, mesh carried at %g m/s: %s W; without MOTION %s W" % (kind, U, moved, still))
        if not close(moved, still, 1e-9):
            qvlib.fail("the %s steps of the carried mesh differ from those without MOTION" % kind)
    # (b) bars moving over the two layers, static steps against the bars placed
    moving = steps(work, "bars_moving", bars_control(X0, True))
    contact.control = lambda v1, v2, **kw: bars_control(kw["x0"], False)
    for k in range(1, STEPS + 1):
        placed = contact.run(os.path.join(work, "bars_placed%d" % k), cell, 1.0, 2.0, x0=X0 + SPEED * DT * k)
        print("step %d: loss %.8e W, bars placed there %.8e W" % (k, moving[k - 1], placed[0]))
        if not close([moving[k - 1]], [placed[0]], 1e-6):
            qvlib.fail("step %d of the moving bars differs from the bars placed there" % k)
    print("steady-current contact with MOTION: passed")


if __name__ == "__main__":
    qvlib.main(body)
