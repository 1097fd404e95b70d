"""Mechanical systems beside sliding surfaces and deforming meshes in the
steady-current analysis, on the eddy-current brake (the plate a regular
mesh moving at v along x under the magnet row), transient steps (explicit
and iterated coupling, POSITION_ERROR 1e-9 m) and static steps:

- sliding: the magnets in a mover above the face z = 0.015 m
  (steady_current_sliding), the mover a body of mass m starting at rest,
  pushed along the face by the nodal force on its elements (MOTION_TYPE 1):
  the plate's drag takes it along;
- deformed: the magnets a rigid body moved along x by the nodal force on
  their materials (MOTION_TYPE 0), the air of the gap and above them
  sheared between the plate's face and the wall z = 0.1 m (the mesh of
  steady_current_deformed): the plate's drag takes them along.

(a) Every step equals the step of the prescribed motion through the
    positions the body took (a time table of its motion file's positions):
    Joule loss and the plate's J x B force within 1e-6 (the motion file's
    nine digits).
(b) The force that moves the body (the nodal force on the magnets, each
    row the force of the step before: explicit coupling) is the opposite of
    the J x B force on the plate's eddy currents, within 2 % over the second
    half of the steps (the magnets' field switched on at the first step
    leaves a skin of eddy currents that the mesh does not resolve).
(c) The body moves enough to tell.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

sliding = qvlib.sibling_case("steady_current_sliding", "steady_current_sliding_case")
deformed = qvlib.sibling_case("steady_current_deformed", "steady_current_deformed_case")


def body_card(mass, motion_type, mat_ids=(), error=0.0):
    return ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 0 %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n%d 1.0 %d 0\n%s"
            % (error, mass, motion_type, len(mat_ids), "* MAT_IDS *\n%s\n" % " ".join(map(str, mat_ids)) if mat_ids else ""))


def with_time_function_2(text, block):
    start = text.index("* TIME_ID * OPTION *\n2 0\n")
    end = text.index("* MOTION *  NO_MOTIONS *")
    return text[:start] + block + text[end:]


def motion_rows(rundir):
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in line.split()] for line in lines[2:] if line.strip()]


def table(rows):
    return "* TIME_ID * OPTION *\n2 1\n%d 0\n" % len(rows) + "".join("%r %r\n" % (r[0], r[1]) for r in rows)


def close(a, b, tol, what):
    scale = max(abs(x) for x in b)
    gap = max(abs(x - y) for x, y in zip(a, b)) / scale
    if len(a) != len(b) or not gap <= tol:
        qvlib.fail("%s: %.3e of the largest value" % (what, gap))
    return gap


def check(kind, work, exe, text, write_mesh, axis, moved, mode):
    """Runs the body, then the prescribed motion through its positions."""
    kind = "%s, %s" % (kind, mode)
    name = kind.replace(", ", "_")
    rundir = os.path.join(work, name + "_body")
    write_mesh(rundir)
    doc = qvlib.run(exe, rundir, with_time_function_2(text, text_body[kind.split(",")[0]]))
    rows = motion_rows(rundir)
    plain_dir = os.path.join(work, name + "_prescribed")
    write_mesh(plain_dir)
    plain = qvlib.run(exe, plain_dir, with_time_function_2(text, table(rows)))
    loss, plain_loss = doc["HEAT"]["JOULE"]["TOTAL"], plain["HEAT"]["JOULE"]["TOTAL"]
    plate = [f[axis] for f in doc["FORCE_J_B"]["FORCE"]["2"]]
    plain_plate = [f[axis] for f in plain["FORCE_J_B"]["FORCE"]["2"]]
    g = max(close(loss, plain_loss, 1e-6, kind + ": loss against the prescribed motion"),
            close(plate, plain_plate, 1e-6, kind + ": plate force against the prescribed motion"))
    # row n + 1 carries the force of step n, which moved the body over step n + 1
    # (the second half of the steps: the magnets' field switched on at the
    # first step leaves eddy currents in a skin the mesh does not resolve)
    pushed = [r[3] for r in rows[2:]]
    half = len(pushed) // 2
    third = close(pushed[half:], [-f for f in plate[half:len(pushed)]], 0.02,
                  kind + ": the body's force against the plate's")
    print("%s: %d steps; loss and plate force of every step as the prescribed motion through the body's positions "
          "to %.1e; the body's force is minus the J x B force on the plate to %.2f %% (last %.6e N); %s"
          % (kind, len(loss), g, 100 * third, pushed[-1], moved(rows)))


text_body = {}


def write_shifted_nodes(rundir):
    """The node file of the deformed brake with the magnets shifted along x
    by D (the air of the gap and above them sheared, the wall z = 0.1 and
    the plate's face fixed)."""
    brake = deformed.brake
    xs, ys, zs = deformed.grid()
    lo, a, b, hi = brake.PLATE[1], brake.MAGNETS[0], brake.MAGNETS[1], 0.1

    def share(z):
        if z <= a:
            return (z - lo) / (a - lo)
        return 1.0 if z <= b else (hi - z) / (hi - b)
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for k, z in enumerate(zs):
            if z < lo - 1e-12:
                continue
            for j, y in enumerate(ys):
                for i, x in enumerate(xs):
                    f.write("%8d %15.8e %15.8e %15.8e\n" % (1 + i + len(xs) * (j + len(ys) * k),
                                                           x + deformed.D * share(z), y, z))
        f.write("      -1\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers, v, dt = 40, 10.0, 1.0e-3
    for mode, steps in (("explicit", 20), ("iterated", 20), ("static", 6)):
        transient = mode != "static"
        error = 1e-9 if mode == "iterated" else 0.0
        text_body["sliding"] = body_card(0.1, 1, error=error)
        text = sliding.control_input(v, layers, speed=1.0, steps=steps, dt=dt, transient=transient, t0=0.0)

        def sliding_moved(rows):
            if not rows[-1][2] > 0.02 * v:
                qvlib.fail("sliding: the drag hardly moves the mover")
            return "the mover gains %.4f m/s (the plate at %g m/s)" % (rows[-1][2], v)
        check("sliding", work, exe, text, lambda d: sliding.write_meshes(d, layers), 0, sliding_moved, mode)

        # (small shifts: on a coarse sheared mesh the nodal force itself is
        # off, in a plain mesh of the same nodes alike)
        text_body["deformed"] = body_card(5.0, 0, (3, 4), error=error)
        text = deformed.control_input(v, steps=steps, dt=dt, t0=0.0, transient=transient)
        text = qvlib.swap(text, "1 0 0 2 0 0\n", "1 2 0 0 0 0\n")  # the magnets move along x
        text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")

        def deformed_moved(rows):
            if not (rows[-1][1] > 1e-5 and rows[-1][1] < deformed.D):
                qvlib.fail("deformed: the shift %g m is too small to tell or past the node file's position"
                           % rows[-1][1])
            return "the magnets are shifted by %.4e m (the node file's position %g m)" % (rows[-1][1], deformed.D)

        def deformed_mesh(d):
            deformed.write_mesh(d)
            write_shifted_nodes(d)
        check("deformed", work, exe, text, deformed_mesh, 0, deformed_moved, mode)
    print("steady-current bodies beside sliding and deformed meshes: passed")


if __name__ == "__main__":
    qvlib.main(body)
