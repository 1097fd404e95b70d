"""Inputs of the direct-current runs of a loop and a block in relative
motion, made with ../motion_coil_direct_current/make_inputs.py from the
control input of ../motion_coil_circuit (same mesh): "moving" the loop rises
at v past the standing block; "carried" the loop stands and the global
motion carries the whole mesh down at v (the same relative motion); "twin2"
two standing loops at the second step's two positions, ramping up and
down over the step (the same rate of the source potential); "turning" the
carried mesh also turning about z."""
import os
import sys
import types

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "motion_coil_direct_current", "make_inputs.py")
m = types.ModuleType("moving_coil_inputs")
exec(compile(open(path).read(), path, "exec"), m.__dict__)


def carried(text, v=m.V, dt=m.DT, turning=False):
    """turning: the global motion also turns the mesh about z (10 degrees/s)."""
    head, tail = m.base(text)
    head = head.replace("\n4 0.0 %g 1 " % m.DT, "\n4 0.0 %g 1 " % dt, 1)
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 %d 0\n* GLOBAL_MOTION_ID *\n1\n" % (3 if turning else 0))
    slopes = [(1.0, 0.0), (0.0, -v)] + ([(0.0, 10.0)] if turning else [])
    return head + "SOURCE\n" + m.coil(1, 1, 0, m.Z0) + "*END of SOURCE *\nEND\n" + m.times(slopes) + motion + tail


if __name__ == "__main__":
    text = open(sys.argv[1]).read()
    if sys.argv[3] == "twin2":
        made = m.twin(text, 2)
    elif sys.argv[3] == "turning":
        made = carried(text, turning=True)
    else:
        speed = tuple(map(float, sys.argv[4:6]))
        made = m.moving(text, *speed) if sys.argv[3] == "moving" else carried(text, *speed)
    open(sys.argv[2], "w").write(made)
