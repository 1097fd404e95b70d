"""Inputs of the direct-current runs of a loop swinging along z past the
block of ../motion_coil_circuit, made with
../motion_coil_direct_current/make_inputs.py: z = Z0 + 0.05 sin(2 pi t /
0.08) m, eight steps of 20 ms (two periods); argv[3] the CYCLE value."""
import os
import sys
import types

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "motion_coil_direct_current", "make_inputs.py")
m = types.ModuleType("moving_coil_inputs")
exec(compile(open(path).read(), path, "exec"), m.__dict__)

if __name__ == "__main__":
    text = m.moving(open(sys.argv[1]).read())
    for old, new in [("\n4 0.0 %g 1 0 0 " % m.DT, "\n8 0.0 %g 1 %d 0 " % (m.DT, int(sys.argv[3]))),
                     ("\n1 4 1 1 0 0 0\n", "\n1 8 1 1 0 0 0\n"),
                     ("\n0.0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % m.V,
                      "\n0 0 0 0.05 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0.08 0\n")]:
        assert old in text, old
        text = text.replace(old, new, 1)
    open(sys.argv[2], "w").write(text)
