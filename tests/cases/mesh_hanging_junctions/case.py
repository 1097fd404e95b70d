"""An iron block (mu_r 1000, 0.5 m x 0.5 m across, z from 1 to 2 m) in a
1 m x 1 m column of air (z from 0 to 3 m), in the uniform field of a UNIF
source (B0 = 1 T along z) whose flux enters and leaves through the column's
ends: every cross-section of the column carries B0 x 1 m^2.

Meshed node for node by hexahedra (the cells halved across, or all of one
size) each run must carry that flux through every layer of elements, and
the two meshes must agree on the mean flux density in the block. Meshed
with the cells halved across below z = 1.5 m only, so that larger faces lie
against smaller ones (hanging nodes), each mesh must stop right after it is
read, naming both elements: an 8-node hexahedron against four smaller ones,
one against two prisms' quadrilaterals, a tetrahedron against smaller
triangles, a 20-node hexahedron against 10-node tetrahedra whose corners are
its mid-side nodes (EDGE_ORDER 2). Before, each junction was taken as an
outer boundary (Bn = 0) on both sides and these runs ended with status 0,
the mean flux density in the block 27 to 46 % low.

Declared nonconforming surface (QUAD_TRI 2): the cells below z = 1.5 m
halved across x only, the parts on either side of z = 1.5 m on nodes of
their own, the face z = 1.5 m declared (a base line along y, an open grid
along x): the run carries the flux through every layer and gives the
conforming meshes' mean flux density in the block. The same mesh with a
second, undeclared hanging junction at z = 0.5 m (whole cells below it)
stops right after it is read, the declared face notwithstanding."""
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, B0 = 1000.0, 1.0
MAGNET = 4
ZS = [0.0, 0.5, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0]
JUNCTION = 1.5
COARSE = [0.0, 0.25, 0.5, 0.75, 1.0]
FINE = [0.125 * k for k in range(9)]
FLUX_TOL = 1.0e-4   # of the column's flux
AGREE = 0.03        # the two conforming meshes' mean B in the block


class Mesh:
    """Nodes by position (so that elements meeting at a point share its node);
    with `apart`, the nodes at z = apart of the part above it are its own;
    with `magnet`, a magnet block below the iron one."""

    def __init__(self, apart=None, magnet=False):
        self.nodes, self.number, self.elements = [], {}, []
        self.apart, self.above, self.magnet = apart, False, magnet

    def node(self, p):
        key = tuple(round(v, 9) for v in p) + ((self.above and abs(p[2] - self.apart) < 1e-12),)
        if key not in self.number:
            self.nodes.append(tuple(p))
            self.number[key] = len(self.nodes)
        return self.number[key]

    def mid(self, a, b):
        return self.node(tuple((p + q) / 2 for p, q in zip(self.nodes[a - 1], self.nodes[b - 1])))

    def add(self, kind, corners, centre_z=None):
        c = [sum(self.nodes[v - 1][q] for v in corners) / len(corners) for q in range(3)]
        inside = 0.25 < c[0] < 0.75 and 0.25 < c[1] < 0.75
        self.elements.append((kind, 1 if inside and 1.0 < c[2] < 2.0 else
                              MAGNET if self.magnet and inside and 0.5 < c[2] < 1.0 else 2, corners))


def positive(m, c, apex):
    """c (a triangle or a tetrahedron's first three corners) turned so that
    apex lies on the side of its normal by the right-hand rule."""
    P = [m.nodes[v - 1] for v in c[:3]] + [m.nodes[apex - 1]]
    u = [[P[k][q] - P[0][q] for q in range(3)] for k in (1, 2, 3)]
    det = (u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0])
           + u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]))
    return det > 0


def cells(z_range, xs, ys=None):
    ys = ys or xs
    for k in range(len(ZS) - 1):
        if not (z_range[0] <= ZS[k] and ZS[k + 1] <= z_range[1]):
            continue
        for j in range(len(ys) - 1):
            for i in range(len(xs) - 1):
                yield (xs[i], xs[i + 1]), (ys[j], ys[j + 1]), (ZS[k], ZS[k + 1])


def corners(m, x, y, z):
    """The cell's eight corners by bits (x, y, z)."""
    return [m.node((x[b & 1], y[b >> 1 & 1], z[b >> 2])) for b in range(8)]


def hexahedra(m, z_range, xs, order=1, ys=None):
    for x, y, z in cells(z_range, xs, ys):
        c = corners(m, x, y, z)
        h = [c[b] for b in (0, 1, 3, 2, 4, 5, 7, 6)]
        if order == 1:
            m.add(308, h, sum(z) / 2)
            continue
        n20 = h + [m.mid(h[a - 1], h[b - 1]) for a, b in ((1, 2), (4, 3), (8, 7), (5, 6), (1, 4), (5, 8),
                                                          (6, 7), (2, 3), (1, 5), (2, 6), (3, 7), (4, 8))]
        m.add(320, [n20[q - 1] for q in (1, 9, 2, 16, 3, 10, 4, 13, 17, 18, 19, 20, 5, 12, 6, 15, 7, 11, 8, 14)],
              sum(z) / 2)


def tetrahedra(m, z_range, xs, order=1):
    """Six tetrahedra round each cell's diagonal (every cell split alike, so
    the triangles of neighbouring cells meet node for node)."""
    for x, y, z in cells(z_range, xs):
        c = corners(m, x, y, z)
        for path in ((1, 3), (1, 5), (2, 3), (2, 6), (4, 5), (4, 6)):
            t = [c[0], c[path[0]], c[path[1]], c[7]]
            if not positive(m, t, t[3]):
                t[1], t[2] = t[2], t[1]
            if order == 2:
                a, b, d, e = t
                t = [a, m.mid(a, b), b, m.mid(b, d), d, m.mid(d, a), m.mid(a, e), m.mid(b, e), m.mid(d, e), e]
            m.add(304 if order == 1 else 310, t, sum(z) / 2)


def prisms(m, z_range, xs):
    """Three prisms along y in each cell: two with a quadrilateral on the
    cell's top face (its halves across x), one below them."""
    for x, y, z in cells(z_range, xs):
        xm = (x[0] + x[1]) / 2
        for tri in (((x[0], z[1]), (xm, z[1]), (x[0], z[0])), ((xm, z[1]), (x[1], z[1]), (x[1], z[0])),
                    ((x[0], z[0]), (xm, z[1]), (x[1], z[0]))):
            low = [m.node((p[0], y[0], p[1])) for p in tri]
            high = [m.node((p[0], y[1], p[1])) for p in tri]
            if not positive(m, low, high[0]):
                low[1], low[2], high[1], high[2] = low[2], low[1], high[2], high[1]
            m.add(306, low + high, sum(z) / 2)


def mesh(kind):
    m = Mesh(JUNCTION if kind.startswith("declared") else None, kind.startswith(("declared", "magnet")))
    below, above = (ZS[0], JUNCTION), (JUNCTION, ZS[-1])
    if kind == "magnet_fine":
        hexahedra(m, (ZS[0], ZS[-1]), FINE)
    if kind == "declared_face":
        hexahedra(m, below, FINE, ys=COARSE)
    elif kind == "declared_face_and_undeclared_junction":
        hexahedra(m, (ZS[0], 0.5), COARSE)
        hexahedra(m, (0.5, JUNCTION), FINE, ys=COARSE)
    if kind.startswith("declared"):
        m.above = True
        hexahedra(m, above, COARSE)
    if kind == "conforming_fine":
        hexahedra(m, (ZS[0], ZS[-1]), FINE)
    elif kind == "conforming_coarse":
        hexahedra(m, (ZS[0], ZS[-1]), COARSE)
    elif kind == "hexahedron_against_four":
        hexahedra(m, below, FINE)
        hexahedra(m, above, COARSE)
    elif kind == "hexahedron_against_prisms":
        hexahedra(m, (ZS[0], 1.25), COARSE)
        prisms(m, (1.25, JUNCTION), COARSE)
        hexahedra(m, above, COARSE)
    elif kind == "tetrahedron_against_triangles":
        tetrahedra(m, below, FINE)
        tetrahedra(m, above, COARSE)
    elif kind == "hex20_against_tet10":
        tetrahedra(m, below, FINE, order=2)
        hexahedra(m, above, COARSE, order=2)
    return m


def control_input(second_order, declared=False, magnet=False):
    if magnet:
        # The magnet block (Br along z) drives the field; all of it takes
        # the total potential (the reduced one does not cross a declared
        # face).
        text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 0, 0, 1.0), (MAGNET, 0, 0, 1.0)], mesh_file=2,
                                   source="* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
                                   "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                                   "%d 0 0 0 %r\n" % (MAGNET, B0), iccg_conv=1.0e-10)
    else:
        text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], mesh_file=2,
                                   source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1))
    if declared:
        # QUAD_TRI 2 and the face z = 1.5 m: a base line along y in the
        # cells' four steps, an open grid along x over 1 m in eight.
        text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 2 0 0 1 0")
        at = text.index("* CYCLIC * SYMMETRICITY")
        end = text.index("\n", text.index("\n", at) + 1) + 1
        text = text[:end] + (
            "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
            "1 -1 8 -1 0 1 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1 0 0\n"
            "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * "
            "NO_DIVISION *\n0 0 %r 0 1 %r 0 1 4\n" % (JUNCTION, JUNCTION)) + text[end:]
    if second_order:
        text = qvlib.with_card(text, "* NODE_ORDER", "2 2 0 0 0 0 1 0")
        text = text.replace("* ICCG_CONV", "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n0 0 0\n"
                            "* ICCG_CONV", 1)
    return text


def write(rundir, kind):
    os.makedirs(rundir, exist_ok=True)
    m = mesh(kind)
    qvlib.write_native(os.path.join(rundir, "pre_geom"), kind, m.nodes, m.elements)


# The stops: the element whose face the other's corner lies on, then the other
# (the larger face first).
STOPS = [
    ("hexahedron_against_four", "element 257 (material 2, type HEXA_N8E12, face 1) and volume element 193 "
                                "(material 2, type HEXA_N8E12, face 2)"),
    ("hexahedron_against_prisms", "element 97 (material 2, type HEXA_N8E12, face 1) and volume element 49 "
                                  "(material 2, type PRISM_N6E9, face 3)"),
    ("tetrahedron_against_triangles", "element 1537 (material 2, type TETRA_N4E6, face 4) and volume element 1157 "
                                      "(material 2, type TETRA_N4E6, face 1)"),
    ("hex20_against_tet10", "element 1537 (material 2, type HEXA_N20E36, face 1) and volume element 1157 "
                            "(material 2, type TETRA_N10E24, face 1)"),
]


def conforming_run(exe, work, kind, declared=False, magnet=False):
    """The mean Bz in the block, after checking the flux of every layer
    (B0 x 1 m^2 of the source; none of the magnet inside the column, whose
    walls take Bn = 0)."""
    rundir = os.path.join(work, kind)
    write(rundir, kind)
    qvlib.run(exe, rundir, control_input(False, declared, magnet))
    # The cells of one layer are alike: a layer's flux is the mean of Bz
    # times the column's 1 m^2, the block's mean B the mean of its layers'
    # (of one height).
    sums, counts, block = [0.0] * (len(ZS) - 1), [0] * (len(ZS) - 1), {}
    for number, material, x, y, z, bx, by, bz, b in qvlib.magnetic_csv(rundir):
        k = max(k for k in range(len(ZS) - 1) if ZS[k] < z)
        sums[k] += bz
        counts[k] += 1
        if material == 1:
            block.setdefault(k, []).append(bz)
    layers = [f / n for f, n in zip(sums, counts)]
    block = sum(sum(v) / len(v) for v in block.values()) / len(block)
    worst = max(abs(f - (0.0 if magnet else B0)) for f in layers)
    print("%s: layer fluxes %s Wb, mean Bz in the block %.4f T" % (kind, " ".join("%.6f" % f for f in layers), block))
    if worst > FLUX_TOL * B0:
        qvlib.fail("%s: a layer's flux is %.3e Wb off B0 x 1 m^2" % (kind, worst))
    return block


def body():
    exe, work = sys.argv[1], sys.argv[2]
    fine, coarse = conforming_run(exe, work, "conforming_fine"), conforming_run(exe, work, "conforming_coarse")
    if abs(fine - coarse) > AGREE * fine:
        qvlib.fail("mean Bz in the block: %.4f T on the fine mesh, %.4f T on the coarse one" % (fine, coarse))
    fine = conforming_run(exe, work, "magnet_fine", magnet=True)
    glued = conforming_run(exe, work, "declared_face", declared=True, magnet=True)
    if abs(glued - fine) > AGREE * fine:
        qvlib.fail("mean Bz in the block over the magnet: %.4f T across the declared face, %.4f T on the fine mesh"
                   % (glued, fine))
    kind = "declared_face_and_undeclared_junction"
    rundir = os.path.join(work, kind)
    write(rundir, kind)
    qvlib.expect_stopped_after_mesh(exe, rundir, control_input(False, True, True),
                                    "lie against one another without sharing a face", "element_h_matrices")
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    named = [int(n) for n in re.findall(r"node (\d+) \(a corner of the second's face\)", check)]
    if len(named) != 1 or abs(mesh(kind).nodes[named[0] - 1][2] - 0.5) > 1e-9:
        qvlib.fail("%s: the stop does not name a node of the junction z = 0.5 m: %s" % (kind, check[-800:]))
    for kind, text in STOPS:
        rundir = os.path.join(work, kind)
        write(rundir, kind)
        qvlib.expect_stopped_after_mesh(exe, rundir, control_input(kind.startswith("hex20")),
                                        "lie against one another without sharing a face", "element_h_matrices")
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        if text not in check or "(a hanging node)" not in check:
            qvlib.fail("%s: the stop does not name %r: %s" % (kind, text, check[-800:]))
    print("hanging junctions: passed")


qvlib.main(body)
