"""The hexahedra of the LOOP coil mesh in DIR/pre_geom remade as elements
with mid-side nodes: python3 quadratic_loop_mesh.py KIND DIR. KIND "tet10":
six 10-node tetrahedra round each cell's main diagonal; "prism15": two
15-node prisms per cell, split by the diagonal of its bottom face. Every
cell is split alike, so the elements of neighbouring cells share their
faces."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

kind, rundir = sys.argv[1], sys.argv[2]
path = os.path.join(rundir, "pre_geom")
grid, cells = qvlib.native_mesh(open(path).read())
numbers = sorted(grid)
index = {n: i + 1 for i, n in enumerate(numbers)}
nodes = [tuple(grid[n]) for n in numbers]
mid = qvlib.mid_side_nodes(nodes)


def volume(c):
    u = [[nodes[c[m] - 1][q] - nodes[c[0] - 1][q] for q in range(3)] for m in (1, 2, 3)]
    return (u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0])
            + u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]))


elements = []
for kind_code, material, hexa, _ in cells.values():
    if kind_code != 308:
        sys.exit("element of type %d in the LOOP mesh" % kind_code)
    h = [index[n] for n in hexa]
    low = [min(nodes[v - 1][q] for v in h) for q in range(3)]
    # corner[b]: the cell corner at x, y, z = bits 0, 1, 2 of b.
    corner = [0] * 8
    for v in h:
        corner[sum(1 << q for q in range(3) if nodes[v - 1][q] > low[q] + 1e-9)] = v
    if kind == "tet10":
        for diagonal in ((1, 3), (1, 5), (2, 3), (2, 6), (4, 5), (4, 6)):
            c = [corner[0], corner[diagonal[0]], corner[diagonal[1]], corner[7]]
            if volume(c) < 0:
                c[1], c[2] = c[2], c[1]
            a, b, d, e = c
            elements.append((310, material, [a, mid(a, b), b, mid(b, d), d, mid(d, a), mid(a, e), mid(b, e),
                                             mid(d, e), e]))
    else:
        for tri in ((0, 1, 3), (0, 3, 2)):
            lo, hi = [corner[v] for v in tri], [corner[v + 4] for v in tri]
            ring = lambda q: [q[0], mid(q[0], q[1]), q[1], mid(q[1], q[2]), q[2], mid(q[2], q[0])]
            elements.append((315, material, ring(lo) + [mid(lo[m], hi[m]) for m in range(3)] + ring(hi)))
qvlib.write_native(path, "LOOP coil mesh of %s elements" % kind, nodes, elements)
