"""Inputs of the direct-current moving-coil runs, made from the control
input of ../motion_coil_circuit (same mesh): the moving loop, and for a step
k the twin without motion (two standing loops at the step's two positions,
their currents ramping up and down over the step); the moving loop in
magnetostatic steps, and for a step k the loop built where it stands then."""
import sys

DT, I, Z0, V = 0.02, 1.0e4, -0.3, 1.0


def base(text):
    for old, new in [("\n0 0 0 0\n* TREE_GAUGE", "\n4 0 0 0\n* TREE_GAUGE"),
                     ("\n1 1 0 0 1 0 1 0\n", "\n1 1 0 0 0 0 1 0\n"),
                     ("\n10 0.0 0.02 1 0 0 0 0 0 0\n", "\n4 0.0 %g 1 0 0 0 0 0 0\n" % DT),
                     ("\n1 10 1 1 0 0 0\n", "\n1 4 1 1 0 0 0\n"),
                     ("\n0 1 1 0 0 1 0 0 0 0\n", "\n2 1 0 0 0 0 0 0 0 0\n"),
                     ("\n1 0 0 0 0 0 0 0 0 0 0 0\n", "\n1 0 0 0 0 0 0 1 0 0 0 0\n"),
                     ("*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0",
                      "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 1 0 0"),
                     ("\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 1.0e6 1 0 0 0 0 0\n")]:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text[:text.index("SOURCE\n")], text[text.index("* NO_CURVES"):]


def times(slopes):
    out = "* NO_DATA *\n%d 0\n" % len(slopes)
    for k, (c0, c1) in enumerate(slopes, start=1):
        out += ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (k, c0, c1))
    return out


def coil(series, time_id, motion, z):
    return "COIL %d %d 1 %d 0 1 0\nLOOP %r 0.2 %r 0.002 0.002\nEND\n" % (series, time_id, motion, I, z)


def moving(text, v=V, dt=DT):
    head, tail = base(text)
    head = head.replace("\n4 0.0 %g 1 " % DT, "\n4 0.0 %g 1 " % dt, 1)
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    return (head + "SOURCE\n" + coil(1, 1, 1, Z0) + "*END of SOURCE *\nEND\n" + times([(1.0, 0.0), (0.0, v)]) +
            motion + tail)


def twin(text, k):
    head, tail = base(text)
    head = head.replace("\n0 0 0 1 1 0 0 0\n", "\n0 0 0 1 0 0 0 0\n", 1)
    head = head.replace("\n4 0.0 %g 1 " % DT, "\n2 0.0 %g 1 " % DT, 1).replace("\n1 4 1 1 0 0 0\n", "\n1 2 1 1 0 0 0\n", 1)
    z1, z0 = Z0 + V * DT * k, Z0 + V * DT * (k - 1)
    return (head + "SOURCE\n" + coil(1, 1, 0, z1) + coil(2, 2, 0, z0) + "*END of SOURCE *\nEND\n" +
            times([(0.0, 1.0 / DT), (0.0, -1.0 / DT)]) + tail)


def with_field(text):
    """The MAGNETIC file of every element and the energy and nodal forces."""
    for old, new in [("\n1 0 0 0 0 0 0 1 0 0 0 0\n", "\n1 0 1 0 0 0 0 1 0 0 0 0\n"),
                     ("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0",
                      "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 1 1 0")]:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text


def moving_static(text):
    """The moving loop in magnetostatic steps."""
    made = with_field(moving(text))
    assert "\n0 0 0 1 1 0 0 0\n" in made
    return made.replace("\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 1 0 0 0\n", 1)


def still(text, k):
    """One magnetostatic step of the loop built where the moving loop stands
    at step k."""
    head, tail = base(text)
    head = head.replace("\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 0 0 0 0\n", 1)
    head = head.replace("\n4 0.0 %g 1 " % DT, "\n1 0.0 %g 1 " % DT, 1).replace("\n1 4 1 1 0 0 0\n", "\n1 1 1 1 0 0 0\n", 1)
    return with_field(head + "SOURCE\n" + coil(1, 1, 0, Z0 + V * DT * k) + "*END of SOURCE *\nEND\n" +
                      times([(1.0, 0.0)]) + tail)


def carried_by_body(text):
    """The loop standing at Z0, the whole mesh carried along z by a
    mechanical system (1 kg, -1 m/s) pushed by the force on the block,
    iterated with the field (POSITION_ERROR 1e-6)."""
    head, tail = base(text)
    body = ("* TIME_ID * OPTION *\n2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * "
            "PSIM_FORCE_OUT * PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n0 -1.0 1e-6 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n1.0 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n1\n")
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    return (head + "SOURCE\n" + coil(1, 1, 0, Z0) + "*END of SOURCE *\nEND\n" +
            times([(1.0, 0.0)]).replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n") + body + motion + tail)


if __name__ == "__main__":
    text = open(sys.argv[1]).read()
    if sys.argv[3] == "moving":
        made = moving(text, *map(float, sys.argv[4:6])) if len(sys.argv) > 4 else moving(text)
    elif sys.argv[3] == "body":
        made = carried_by_body(text)
    elif sys.argv[3] == "static":
        made = moving_static(text)
    elif sys.argv[3].startswith("still"):
        made = still(text, int(sys.argv[3][5:]))
    else:
        made = twin(text, int(sys.argv[3]))
    open(sys.argv[2], "w").write(made)
