"""Writes the "pre_geom" of the surface-current gap cases: boxes of 0.01 m
hexahedra (material 1, air) holding a conductor of material 2, and one
layer of quadrilaterals with surface id 3 (a gap material, or a plain
surface when the control input names none) on a plane z = const.

usage: mesh.py OUTPUT bar TOP PLANE FLIP
  x 0 to 0.03 and y 0 to 0.06 in three by three cells (the y cells 0.02 m),
  z 0 to 0.12 in six layers of 0.02 m; the bar is the centre column
  (A = 0.01 m x 0.02 m) from z = 0 up to TOP; the quadrilaterals cover the
  whole cross-section at z = PLANE.
usage: mesh.py OUTPUT ring LEG FLIP [core]
  eight by three by eight cells; the ring is the frame of the cells
  2 <= i, k <= 5 in the middle y cell (section 0.01 m x 0.01 m, a hole of
  two by two cells); the quadrilaterals cut its left (LEG 0, cells i = 1 to
  3) or right (LEG 1, cells i = 4 to 6) leg at z = 0.04 across the whole y
  width, so that their rim lies in air; LEG 2 and 3 cut both legs, the
  right one with surface id 4, its normal reversed (2) or not (3); LEG 4
  cuts the left leg by a strip one cell wide (cells i = 2 only, every
  node on the strip's rim), LEG 5 by the cells i = 1 and 2, whose rim at
  x = 0.03 runs along the leg's inner face. With
  "core", air cells of material 5 form a closed core that links the ring:
  a column through the upper half of the hole (x 0.03 to 0.05, z 0.04 to
  0.05, all y), yokes in the outer y cells up to z = 0.07 and a column back
  at z 0.06 to 0.07, above the ring.
With FLIP the quadrilaterals' vertices run clockwise seen from +z (normal
-z), else counter-clockwise (normal +z).
usage: mesh.py --each "OUTPUT KIND ARGS..." ...
  several meshes from one start of Python."""
import sys


def write(out, kind, args):
    if kind == "bar":
        top, plane, flip = float(args[0]), float(args[1]), args[2] == "1"
        xs, ys, zs = [0.01 * i for i in range(4)], [0.02 * j for j in range(4)], [0.02 * k for k in range(7)]
        conductor = lambda i, j, k: (i, j) == (1, 1) and zs[k + 1] <= top + 1e-12
        core = lambda i, j, k: False
        level = round(plane / 0.02)
        cut = [(i, j) for i in range(3) for j in range(3)]
    else:
        leg, flip = int(args[0]), args[1] == "1"
        with_core = args[2:] == ["core"]
        core = lambda i, j, k: with_core and i in (3, 4) and (k == 4 or k == 6 or (k == 5 and j != 1))
        xs, ys, zs = [0.01 * i for i in range(9)], [0.01 * j for j in range(4)], [0.01 * k for k in range(9)]
        conductor = lambda i, j, k: j == 1 and 2 <= i <= 5 and 2 <= k <= 5 and (i in (2, 5) or k in (2, 5))
        level = 4
        cut = [(i, j) for i in {0: (1, 2, 3), 1: (4, 5, 6), 4: (2,), 5: (1, 2)}.get(leg, ()) for j in range(3)]
        if leg in (2, 3):
            # Both legs: the left with surface id 3, the right with id 4, whose
            # normal is reversed (LEG 2) or the same (LEG 3).
            cut = [(i, j, 3, flip) for i in (1, 2, 3) for j in range(3)]
            cut += [(i, j, 4, flip != (leg == 2)) for i in (4, 5, 6) for j in range(3)]
    nx, ny, nz = len(xs) - 1, len(ys) - 1, len(zs) - 1

    def node(i, j, k):
        return 1 + i + (nx + 1) * (j + (ny + 1) * k)

    lines = ["* conductor in an air box", "GRID    (I12,3E16.8)"]
    for k, z in enumerate(zs):
        for j, y in enumerate(ys):
            for i, x in enumerate(xs):
                lines.append("%12d%16.8e%16.8e%16.8e" % (node(i, j, k), x, y, z))
    lines += ["      -1", "CONC    (8I12)"]
    number = 0
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                number += 1
                n = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)]
                n += [p + (nx + 1) * (ny + 1) for p in n]
                lines.append("".join("%12d" % v for v in [number, 308, 2 if conductor(i, j, k) else 5 if core(i, j, k) else 1] + n[:5]))
                lines.append("".join("%12d" % v for v in n[5:]))
    for c in cut:
        i, j, sid, reverse = c if len(c) == 4 else c + (3, flip)
        number += 1
        n = [node(i, j, level), node(i + 1, j, level), node(i + 1, j + 1, level), node(i, j + 1, level)]
        if reverse:
            n.reverse()
        lines.append("".join("%12d" % v for v in [number, 204, sid] + n))
    lines.append("      -1")
    open(out, "w").write("\n".join(lines) + "\n")


if sys.argv[1] == "--each":
    # Several meshes from one start of Python: each argument is
    # "OUTPUT KIND ARGS..." as above.
    for job in sys.argv[2:]:
        words = job.split()
        write(words[0], words[1], words[2:])
else:
    write(sys.argv[1], sys.argv[2], sys.argv[3:])
