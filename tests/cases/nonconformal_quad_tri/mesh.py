"""Box meshes of unit cubes cut n times per metre: cells left of x = split
are hexahedra, cells right of it six tetrahedra each (the cube split along
its main diagonal, so that neighbouring cubes share their face diagonals).
With 0 < split < length the hexahedra meet the tetrahedra on the plane
x = split, where two triangles cover each quadrilateral face node for node.
Written as small-field NASTRAN bulk data."""
import itertools
import random


def box(length, n, split, material):
    """Nodes {id: (x, y, z)}, hexahedra [(id, material, 8 nodes)], tetrahedra
    [(id, material, 4 nodes)]; material(x, y, z) of the cell centre."""
    nx, ny, nz = int(round(length * n)), n, n
    h = 1.0 / n
    node = lambda i, j, k: 1 + i + (nx + 1) * (j + (ny + 1) * k)
    nodes = {node(i, j, k): (i * h, j * h, k * h)
             for i in range(nx + 1) for j in range(ny + 1) for k in range(nz + 1)}
    hexes, tets = [], []
    eid = 0
    for i, j, k in itertools.product(range(nx), range(ny), range(nz)):
        centre = ((i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h)
        mat = material(*centre)
        corner = lambda a, b, c: node(i + a, j + b, k + c)
        if centre[0] < split:
            eid += 1
            hexes.append((eid, mat, [corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0), corner(0, 1, 0),
                                     corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)]))
            continue
        for order in itertools.permutations(range(3)):
            path = [(0, 0, 0)]
            for axis in order:
                p = list(path[-1])
                p[axis] = 1
                path.append(tuple(p))
            t = [corner(*p) for p in path]
            if volume6(nodes, t) < 0:
                t[2], t[3] = t[3], t[2]
            eid += 1
            tets.append((eid, mat, t))
    return nodes, hexes, tets


def shuffled(nodes, hexes, tets, seed):
    """The same mesh with the node numbers permuted, each hexahedron's node
    list started at another corner of its base and each tetrahedron's list
    evenly permuted: other edge directions and face vertex orders."""
    rng = random.Random(seed)
    old = sorted(nodes)
    new = old[:]
    rng.shuffle(new)
    number = dict(zip(old, new))
    nodes = {number[i]: p for i, p in nodes.items()}
    out_hexes = []
    for eid, mat, h in hexes:
        r = rng.randrange(4)
        base, top = h[:4], h[4:]
        out_hexes.append((eid, mat, [number[v] for v in base[r:] + base[:r] + top[r:] + top[:r]]))
    even = [p for p in itertools.permutations(range(4))
            if sum(p[a] > p[b] for a in range(4) for b in range(a + 1, 4)) % 2 == 0]
    out_tets = [(eid, mat, [number[t[k]] for k in rng.choice(even)]) for eid, mat, t in tets]
    return nodes, out_hexes, out_tets


def volume6(nodes, t):
    a, b, c, d = (nodes[v] for v in t)
    u = [b[m] - a[m] for m in range(3)]
    v = [c[m] - a[m] for m in range(3)]
    w = [d[m] - a[m] for m in range(3)]
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
            + u[2] * (v[0] * w[1] - v[1] * w[0]))


def write_bdf(path, nodes, hexes, tets):
    field = lambda v: ("%8d" % v) if isinstance(v, int) else ("%8.5f" % v)
    with open(path, "w") as f:
        f.write("$ hexahedra and tetrahedra\nBEGIN BULK\n")
        for i in sorted(nodes):
            f.write("GRID    %8d        %s\n" % (i, "".join(field(float(c)) for c in nodes[i])))
        for eid, mat, t in hexes:
            f.write("CHEXA   %s+H%d\n" % ("".join(field(v) for v in [eid, mat] + t[:6]), eid))
            f.write("%-8s%s\n" % ("+H%d" % eid, "".join(field(v) for v in t[6:])))
        for eid, mat, t in tets:
            f.write("CTETRA  %s\n" % "".join(field(v) for v in [eid, mat] + t))
        f.write("ENDDATA\n")
