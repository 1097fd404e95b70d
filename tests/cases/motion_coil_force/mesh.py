# Writes the mesh of the image variant: an iron plate (material 1)
# [-0.3, 0.3]^2 x [0, 0.06] m in an air box [-0.6, 0.6]^2 x [-0.4, 0.4] m,
# 0.025 m cells over the plate; the air next to it (material 3: the
# elements centred in [-0.35, 0.35]^2 x [-0.02, 0.08] m) belongs to the
# total-potential region with it.
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
lines = qvlib.grid_lines
xs = lines([((-0.6, -0.35), 3), ((-0.35, 0.35), 28), ((0.35, 0.6), 3)])
ys = xs
zs = lines([((-0.4, -0.1), 4), ((-0.1, -0.02), 4), ((-0.02, 0.0), 1), ((0.0, 0.06), 4), ((0.06, 0.08), 1), ((0.08, 0.4), 4)])


def material(c):
    if abs(c[0]) < 0.3 and abs(c[1]) < 0.3 and 0 < c[2] < 0.06:
        return 1
    if abs(c[0]) < 0.35 and abs(c[1]) < 0.35 and -0.02 < c[2] < 0.08:
        return 3
    return 2


qvlib.write_hex_grid(sys.argv[1], "iron plate above a coil", xs, ys, zs, material)
