"""Two blocks of tetrahedra meshed on their own and glued on the plane
x = 1: the left block [0, 1] x [0, 1] x [0, H] and the right block
[1, 2] x [0, W] x [0, H'] share the lines y = j / ny of the plane (the base
line of the nonconforming face runs along y), but are cut along z at
positions of their own, so that no node, edge or triangle of one block on
the plane matches one of the other. Each cube of a block is split into six
tetrahedra along its main diagonal; the blocks have their own node numbers
(nodes at the same place on the plane are different nodes). Written as
small-field NASTRAN bulk data."""
import itertools


def volume6(p):
    a, b, c, d = p
    u0, u1, u2 = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    v0, v1, v2 = c[0] - a[0], c[1] - a[1], c[2] - a[2]
    w0, w1, w2 = d[0] - a[0], d[1] - a[1], d[2] - a[2]
    return u0 * (v1 * w2 - v2 * w1) - u1 * (v0 * w2 - v2 * w0) + u2 * (v0 * w1 - v1 * w0)


def block(xs, ys, zs, material, nodes, tets, flip=False):
    """Adds the tetrahedra of the grid xs x ys x zs; material(x, y, z) of the
    cell centre. flip cuts every cube along its other main diagonal."""
    first = max(nodes, default=0) + 1
    nx, ny = len(xs), len(ys)
    node = lambda i, j, k: first + i + nx * (j + ny * k)
    for i, j, k in itertools.product(range(nx), range(ny), range(len(zs))):
        nodes[node(i, j, k)] = (xs[i], ys[j], zs[k])
    # The corner paths of the six tetrahedra of a cell, and the sign of each
    # one's volume in the unit cube: a cell's tetrahedron has the volume of
    # the unit cube's times the product of the cell's three edge lengths
    # (every other term of the determinant is zero), so its sign is known
    # without computing it cell by cell.
    paths = []
    for order in itertools.permutations(range(3)):
        path = [(1, 0, 0) if flip else (0, 0, 0)]
        for axis in order:
            p = list(path[-1])
            p[axis] = 1 - p[axis] if flip and axis == 0 else 1
            path.append(tuple(p))
        # (a corner's node number is the cell's first corner's plus its offset)
        offsets = [a + nx * (b + ny * c) for a, b, c in path]
        paths.append((offsets, volume6([tuple(float(c) for c in q) for q in path])))
    for i, j, k in itertools.product(range(nx - 1), range(ny - 1), range(len(zs) - 1)):
        centre = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
        mat = material(*centre)
        size = (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]) * (zs[k + 1] - zs[k])
        corner = node(i, j, k)
        for offsets, unit in paths:
            t = [corner + o for o in offsets]
            if unit * size < 0:
                t[2], t[3] = t[3], t[2]
            tets.append((len(tets) + 1, mat, t))


def grid(a, b, n):
    return [a + (b - a) * s / n for s in range(n + 1)]


def glued(ny, left, right, material, width=1.0, height=1.0, right_height=1.0, nx=None, shift=0.0):
    """Nodes and tetrahedra of the two blocks: the left cut into `left`
    cells along x and z, the right into `right` (their z positions moved by
    shift times a cell and kept inside), both into ny along y (the right one
    over y in [0, width])."""
    nodes, tets = {}, []
    nx = nx or (left, right)
    ys = grid(0.0, 1.0, ny)
    block(grid(0.0, 1.0, nx[0]), ys, grid(0.0, height, left), material, nodes, tets)
    zs = grid(0.0, right_height, right)
    if shift:
        h = right_height / right
        zs = [zs[0]] + [z + shift * h for z in zs[1:-1]] + [zs[-1]]
    block(grid(1.0, 2.0, nx[1]), [y for y in ys if y <= width + 1e-12], zs, material, nodes, tets, flip=True)
    return nodes, tets


def write_bdf(path, nodes, tets):
    field = lambda v: ("%8d" % v) if isinstance(v, int) else ("%8.5f" % v)
    with open(path, "w") as f:
        f.write("$ two blocks of tetrahedra\nBEGIN BULK\n")
        for i in sorted(nodes):
            f.write("GRID    %8d        %s\n" % (i, "".join(field(float(c)) for c in nodes[i])))
        for eid, mat, t in tets:
            f.write("CTETRA  %s\n" % "".join(field(v) for v in [eid, mat] + t))
        f.write("ENDDATA\n")


def cylinder(nodes, tets, angle):
    """The blocks of glued (or their merged mesh) bent round the z axis: x
    in [0, 2] becomes the radius 0.5 + x / 2 (the face x = 1 the cylinder
    r = 1), y the height z, and z in [0, 1] the angle over `angle` degrees
    (the cuts along z, of each block its own, become angular cuts). The
    tetrahedra are turned to positive volume again."""
    import math
    bent = {}
    for i, (x, y, z) in nodes.items():
        r, t = 0.5 + 0.5 * x, math.radians(angle) * z
        bent[i] = (r * math.cos(t), r * math.sin(t), y)
    turned = []
    for eid, mat, t in tets:
        t = list(t)
        if volume6([bent[v] for v in t]) < 0:
            t[2], t[3] = t[3], t[2]
        turned.append((eid, mat, t))
    return bent, turned
