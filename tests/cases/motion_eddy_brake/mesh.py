# Writes the hexahedral mesh of the eddy-brake case in the native format:
# a conducting block (material 1) [-0.1, 0.1]^2 x [-0.02, 0.02] m in an air
# box (material 2) [-0.6, 0.6] x [-0.4, 0.4] x [-0.4, 0.4] m; the air next to
# the block (material 3: the elements centred in [-0.15, 0.15]^2 x
# [-0.06, 0.06] m) belongs to the total-potential region with it.
import sys


def lines(edges_and_counts):
    out = []
    for (a, b), n in edges_and_counts:
        out += [a + (b - a) * i / n for i in range(n)]
    out.append(edges_and_counts[-1][0][1])
    return out


# "coarse" as the second argument: about half the divisions near the block.
c = 2 if sys.argv[2:] == ["coarse"] else 1
xs = lines([((-0.6, -0.3), 3), ((-0.3, -0.1), 6 // c), ((-0.1, 0.1), 8 // c), ((0.1, 0.3), 6 // c), ((0.3, 0.6), 3)])
ys = lines([((-0.4, -0.1), 3), ((-0.1, 0.1), 8 // c), ((0.1, 0.4), 3)])
zs = lines([((-0.4, -0.18), 3), ((-0.18, -0.02), 6 // c), ((-0.02, 0.02), 4 // c), ((0.02, 0.18), 6 // c),
            ((0.18, 0.4), 3)])
nx, ny, nz = len(xs), len(ys), len(zs)


def node(i, j, k):
    return 1 + i + nx * (j + ny * k)


out = ["* eddy brake: conducting block in an air box", "GRID    (I12,3E16.8)"]
for k in range(nz):
    for j in range(ny):
        for i in range(nx):
            out.append("%12d%16.8e%16.8e%16.8e" % (node(i, j, k), xs[i], ys[j], zs[k]))
out += ["      -1", "CONC    (8I12)"]
e = 0
for k in range(nz - 1):
    for j in range(ny - 1):
        for i in range(nx - 1):
            e += 1
            c = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
            mat = 1 if abs(c[0]) < 0.1 and abs(c[1]) < 0.1 and abs(c[2]) < 0.02 else 2
            if mat == 2 and abs(c[0]) < 0.15 and abs(c[1]) < 0.15 and abs(c[2]) < 0.06:
                mat = 3
            n = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                 node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]
            out.append("%12d%12d%12d" % (e, 308, mat) + "".join("%12d" % v for v in n[:5]))
            out.append("".join("%12d" % v for v in n[5:]))
out.append("      -1")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
