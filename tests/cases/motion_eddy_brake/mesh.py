# Writes the hexahedral mesh of the eddy-brake case in the native format:
# a conducting block (material 1) [-0.1, 0.1]^2 x [-0.02, 0.02] m in an air
# box (material 2) [-0.6, 0.6] x [-0.4, 0.4] x [-0.4, 0.4] m; the air next to
# the block (material 3: the elements centred in [-0.15, 0.15]^2 x
# [-0.06, 0.06] m) belongs to the total-potential region with it.
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

# "coarse" as the second argument: about half the divisions near the block.
c = 2 if sys.argv[2:] == ["coarse"] else 1
lines = qvlib.grid_lines
xs = lines([((-0.6, -0.3), 3), ((-0.3, -0.1), 6 // c), ((-0.1, 0.1), 8 // c), ((0.1, 0.3), 6 // c), ((0.3, 0.6), 3)])
ys = lines([((-0.4, -0.1), 3), ((-0.1, 0.1), 8 // c), ((0.1, 0.4), 3)])
zs = lines([((-0.4, -0.18), 3), ((-0.18, -0.02), 6 // c), ((-0.02, 0.02), 4 // c), ((0.02, 0.18), 6 // c),
            ((0.18, 0.4), 3)])


def material(c):
    if abs(c[0]) < 0.1 and abs(c[1]) < 0.1 and abs(c[2]) < 0.02:
        return 1
    if abs(c[0]) < 0.15 and abs(c[1]) < 0.15 and abs(c[2]) < 0.06:
        return 3
    return 2


qvlib.write_hex_grid(sys.argv[1], "eddy brake: conducting block in an air box", xs, ys, zs, material)
