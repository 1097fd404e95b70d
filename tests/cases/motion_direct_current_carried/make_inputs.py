"""Inputs of the direct-current runs of a loop and a block in relative
motion, made with ../motion_coil_direct_current/make_inputs.py from the
control input of ../motion_coil_circuit (same mesh): "moving" the loop rises
at v past the standing block; "carried" the loop stands and the global
motion carries the whole mesh down at v (the same relative motion); "twin2"
two standing loops at the second step's two positions, ramping up and
down over the step (the same rate of the source potential); "turned" the
loop stands and the global motion turns the mesh at W about the x axis
through the loop's centre (system 1); "counter" the mesh stands and the
loop turns at -W about the same axis; "still" the loop and the block at rest
without motion (carried at speed 0 is "carried" with v = 0)."""
import os
import sys
import types

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "motion_coil_direct_current", "make_inputs.py")
m = types.ModuleType("moving_coil_inputs")
exec(compile(open(path).read(), path, "exec"), m.__dict__)


W = 200.0  # degrees/s
AXIS = ("COORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n1 1 0 0 %r\n"
        "*                           *    EX_X  *    EX_Y   *   EX_Z  *\n0 1 0\n"
        "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n1 0 0\n" % m.Z0)


def carried(text, v=m.V, dt=m.DT):
    head, tail = m.base(text)
    head = head.replace("\n4 0.0 %g 1 " % m.DT, "\n4 0.0 %g 1 " % dt, 1)
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    slopes = [(1.0, 0.0), (0.0, -v)]
    return head + "SOURCE\n" + m.coil(1, 1, 0, m.Z0) + "*END of SOURCE *\nEND\n" + m.times(slopes) + motion + tail


def still(text):
    head, tail = m.base(text)
    head = head.replace("\n0 0 0 1 1 0 0 0\n", "\n0 0 0 1 0 0 0 0\n", 1)
    return head + "SOURCE\n" + m.coil(1, 1, 0, m.Z0) + "*END of SOURCE *\nEND\n" + m.times([(1.0, 0.0)]) + tail


def turning(text, how):
    """how: turned or counter."""
    head, tail = m.base(text)
    assert "\nCOORDINATE 0\n" in head
    head = head.replace("\nCOORDINATE 0\n", "\n" + AXIS, 1)
    rate, carrier = {"turned": (W, 1), "counter": (-W, 0)}[how]
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 0 2 1\n* GLOBAL_MOTION_ID *\n%d\n" % carrier)
    return (head + "SOURCE\n" + m.coil(1, 1, 1 - carrier, m.Z0) + "*END of SOURCE *\nEND\n" +
            m.times([(1.0, 0.0), (0.0, rate)]) + motion + tail)


if __name__ == "__main__":
    text = open(sys.argv[1]).read()
    if sys.argv[3] == "twin2":
        made = m.twin(text, 2)
    elif sys.argv[3] == "still":
        made = still(text)
    elif sys.argv[3] in ("turned", "counter"):
        made = turning(text, sys.argv[3])
    else:
        speed = tuple(map(float, sys.argv[4:6]))
        made = m.moving(text, *speed) if sys.argv[3] == "moving" else carried(text, *speed)
    open(sys.argv[2], "w").write(made)
