"""The air box of the block-coil case (x 0..0.03, y 0..0.06, z 0..0.1) with
the block x 0.01..0.02, y 0.02..0.04 (material 2) along z, every interval of
the coarse grid split into r (argument); the block's four sides as input
surface elements 21 (x = 0.01), 23 (x = 0.02), 24 (y = 0.02), 22 (y = 0.04),
normals into the block."""
import sys

r = int(sys.argv[1])
def split(points):
    out = []
    for a, b in zip(points, points[1:]):
        out += [a + (b - a) * k / r for k in range(r)]
    return out + [points[-1]]
xs = split([0.0, 0.01, 0.02, 0.03])
ys = split([0.0, 0.02, 0.04, 0.06])
zs = split([0.0, 0.02, 0.04, 0.06, 0.08, 0.1])
nx, ny, nz = len(xs), len(ys), len(zs)
nid = lambda i, j, k: 1 + i + nx * (j + ny * k)
inside = lambda i, j: r <= i < 2 * r and r <= j < 2 * r
out = ["* block coil in an air box", "GRID    (I12,3E16.8)"]
for k in range(nz):
    for j in range(ny):
        for i in range(nx):
            out.append("%12d%16.8e%16.8e%16.8e" % (nid(i, j, k), xs[i], ys[j], zs[k]))
out += ["      -1", "CONC    (8I12)"]
e = 0
for k in range(nz - 1):
    for j in range(ny - 1):
        for i in range(nx - 1):
            e += 1
            n = [nid(i, j, k), nid(i + 1, j, k), nid(i + 1, j + 1, k), nid(i, j + 1, k),
                 nid(i, j, k + 1), nid(i + 1, j, k + 1), nid(i + 1, j + 1, k + 1), nid(i, j + 1, k + 1)]
            out.append("%12d%12d%12d" % (e, 308, 2 if inside(i, j) else 1) + "".join("%12d" % v for v in n[:5]))
            out.append("".join("%12d" % v for v in n[5:]))
def quad(surface, n):
    global e
    e += 1
    out.append("%12d%12d%12d" % (e, 204, surface) + "".join("%12d" % v for v in n))
for k in range(nz - 1):
    for s in range(r):
        j = r + s
        quad(21, [nid(r, j, k), nid(r, j + 1, k), nid(r, j + 1, k + 1), nid(r, j, k + 1)])
        quad(23, [nid(2 * r, j, k), nid(2 * r, j, k + 1), nid(2 * r, j + 1, k + 1), nid(2 * r, j + 1, k)])
        i = r + s
        quad(24, [nid(i, r, k), nid(i, r, k + 1), nid(i + 1, r, k + 1), nid(i + 1, r, k)])
        quad(22, [nid(i, 2 * r, k), nid(i + 1, 2 * r, k), nid(i + 1, 2 * r, k + 1), nid(i, 2 * r, k + 1)])
out.append("      -1")
print("\n".join(out))
