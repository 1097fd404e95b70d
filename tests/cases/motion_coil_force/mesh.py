# Writes the mesh of the image variant: an iron plate (material 1)
# [-0.3, 0.3]^2 x [0, 0.06] m in an air box [-0.6, 0.6]^2 x [-0.4, 0.4] m,
# 0.025 m cells over the plate; the air next to it (material 3: the
# elements centred in [-0.35, 0.35]^2 x [-0.02, 0.08] m) belongs to the
# total-potential region with it.
import sys
def lines(pieces):
    out = []
    for (a, b), n in pieces:
        out += [a + (b - a) * i / n for i in range(n)]
    out.append(pieces[-1][0][1])
    return out
xs = lines([((-0.6, -0.35), 3), ((-0.35, 0.35), 28), ((0.35, 0.6), 3)])
ys = xs
zs = lines([((-0.4, -0.1), 4), ((-0.1, -0.02), 4), ((-0.02, 0.0), 1), ((0.0, 0.06), 4), ((0.06, 0.08), 1), ((0.08, 0.4), 4)])
nx, ny, nz = len(xs), len(ys), len(zs)
def node(i, j, k): return 1 + i + nx * (j + ny * k)
out = ["* iron plate above a coil", "GRID    (I12,3E16.8)"]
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
            mat = 1 if abs(c[0]) < 0.3 and abs(c[1]) < 0.3 and 0 < c[2] < 0.06 else 2
            if mat == 2 and abs(c[0]) < 0.35 and abs(c[1]) < 0.35 and -0.02 < c[2] < 0.08: mat = 3
            n = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                 node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]
            out.append("%12d%12d%12d" % (e, 308, mat) + "".join("%12d" % v for v in n[:5]))
            out.append("".join("%12d" % v for v in n[5:]))
out.append("      -1")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
