"""Surface-current terminals on gap elements under each kind of periodic
condition, each cell against a larger model solved afresh.

A cell of a periodic structure (hexahedra on a grid in coordinates u along
the period, v across it, w the height) holds a conductor (sigma 1e3 S/m) in
air walled by Bn = 0 faces: a bar v1 < v < v2 running along u from one
periodic face to the other, and, in the ladder form, a second bar
v3 < v < v4 joined to the first by a rung in the middle of the cell. A gap
layer (a gap material, 1 mm) on a periodic face covers the face from the
wall v = v0 to the air at vm, cutting the first bar only; it is the terminal
of a surface-current source of I = 100 A (transient A-phi steps of 1 ms,
far beyond the diffusion time). The cell is mapped into space by its
condition's kind:
- CYCLIC 1: a straight cell along x (u = x), translation (L, 0, 0);
- CYCLIC 5: the same cell sheared along y, translation given as the period
  (L, 0, 0) and the offset (0, S, 0);
- CYCLIC 2: a sector of a ring (u = angle, v = radius), rotation about z
  (also a half-turn, whose points on one side of the separating line are
  their own images);
- CYCLIC 3: the same sector between heights symmetric about z = 0, rotation
  combined with z -> -z;
- CYCLIC 4: the sector sheared along z, each cell a quarter turn of a helix
  (rotation by the angle with a shift DZ along z).
The larger model repeats the cell N times by the condition's map G (copy k
is G^k of the cell; for kind 3 every other copy is mirrored), its layers at
k L all inside it: the whole ring for kinds 2 and 3, and for kinds 1, 4 and
5, which no finite model closes, N cells from -L/2 to (N - 1/2) L closed by
the N-fold condition (a translation by N L, a helix of N turns of the cell)
with no layer on its boundary. With an antiperiodic condition the copies'
currents alternate, (-1)^k, and the structure is the ladder (each loop of
it carries one terminal's current, the next loop the opposite one).
The cell's heat times N must equal the larger model's to 1e-7, and B of
each copy of the larger model the cell's mapped by G^k (for kind 3 with the
mirror's sign: B is an axial vector), times (-1)^k when antiperiodic, to
1e-6 of the peak. Cases with the layer on the image face of the pair (its
fed side then lies across the boundary) check the terminal's sign there;
some cells are tree-gauged (TREE_GAUGE 0), whose tree must not fix a line
integral of A between the terminal's nodes on the two faces of the pair.
The straight bar obeys Ohm's law exactly: its heat is I^2 L / (sigma A).

Cells cut by two conditions: the same cells (kinds 1, 2 and 5) also
periodic or antiperiodic along z, a translation by their height H in place
of the Bn = 0 walls at its ends (the stack of bars above one another; the
layer runs over the whole height, across the z boundary). The z condition
comes first or second among the conditions. The larger model then also
repeats the cell M times along z (copy (k, m) at G^k and m H) and is
closed along z by the M-fold translation; its copies' currents are
(-1)^k (-1)^m as the conditions are antiperiodic; the cell's heat times
N M must equal its heat, B of each copy the cell's mapped. A bar that
fills the whole height runs on across an antiperiodic z boundary at the
layer, which would be its own negated image there: the run stops naming
the surface.
"""
import subprocess
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I, SIGMA, G = 100.0, 1.0e3, 0.001

STRAIGHT = dict(L=0.04, nu=8, vs=[0.0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06], nv=2,
                ws=[-0.01, 0.0, 0.01, 0.02], nw=2)
ROUND = dict(L=math.pi / 2, nu=12, vs=[0.02, 0.04, 0.05, 0.06, 0.07, 0.08, 0.1], nv=2,
             ws=[-0.015, -0.005, 0.005, 0.015], nw=2)
HELIX = dict(ROUND, L=math.pi / 4, nu=6)
HALF = dict(ROUND, L=math.pi, nu=24)
SHEAR, DZ = 0.01, 0.005

# name, kind, antiperiodic, the layer on the image face, cell shape, copies in the larger model, the
# cell's TREE_GAUGE
# The same with a second condition along z: name, kind, antiperiodic, image face, shape, copies, TREE_GAUGE,
# the z condition antiperiodic, copies along z, the z condition first.
TWO_CONDITIONS = [
    ("translation_z", 1, False, False, STRAIGHT, 3, -1, False, 2, False),
    ("translation_z_antiperiodic", 1, False, True, STRAIGHT, 3, 0, True, 2, True),
    ("translation_antiperiodic_z", 1, True, False, STRAIGHT, 2, -1, False, 2, True),
    ("rotation_z_antiperiodic", 2, False, False, ROUND, 4, -1, True, 2, False),
    ("rotation_antiperiodic_z_antiperiodic", 2, True, True, ROUND, 4, 0, True, 2, True),
    ("offset_translation_z", 5, False, False, STRAIGHT, 3, -1, False, 2, False),
]

CASES = [
    ("rotation", 2, False, False, ROUND, 4, -1),
    ("half_turn_antiperiodic", 2, True, True, HALF, 2, 0),
    ("translation", 1, False, False, STRAIGHT, 4, -1),
    ("translation_image_face", 1, False, True, STRAIGHT, 4, 0),
    ("translation_antiperiodic", 1, True, True, STRAIGHT, 4, -1),
    ("offset_translation", 5, False, False, STRAIGHT, 3, -1),
    ("offset_translation_antiperiodic", 5, True, True, STRAIGHT, 2, 0),
    ("mirror_rotation", 3, False, False, ROUND, 4, 0),
    ("mirror_rotation_antiperiodic", 3, True, True, ROUND, 4, -1),
    ("helix", 4, False, False, HELIX, 2, -1),
    ("helix_antiperiodic", 4, True, True, HELIX, 2, 0),
]


def lines(points, n):
    out = []
    for a, b in zip(points, points[1:]):
        out += [a + (b - a) * i / n for i in range(n)]
    return out + [points[-1]]


class Cell:
    """The grid of one condition kind: grid lines, the map into space and
    the materials."""

    def __init__(self, kind, shape, ladder, z_periodic=False, full_height=False):
        self.kind, self.ladder, self.full_height = kind, ladder, full_height
        # With a condition along z the cell's height is its period there.
        self.H = shape["ws"][-1] - shape["ws"][0] if z_periodic else None
        self.L, self.nu = shape["L"], shape["nu"]
        self.vs, self.ws = lines(shape["vs"], shape["nv"]), lines(shape["ws"], shape["nw"])
        v = shape["vs"]
        self.v0, self.bar1, self.vm, self.bar2 = v[0], (v[1], v[2]), v[3], (v[4], v[5])
        self.du = self.L / self.nu

    def point(self, u, v, w):
        if self.kind in (1, 5):
            return (u, v + (SHEAR * u / self.L if self.kind == 5 else 0.0), w)
        return (v * math.cos(u), v * math.sin(u), w + (DZ * u / self.L if self.kind == 4 else 0.0))

    def material(self, u, v, w):
        """1 conductor, 2 air, at the centre (u, v, w) in grid coordinates."""
        if self.H is not None:
            w = self.ws[0] + (w - self.ws[0]) % self.H
        inside_w = self.full_height or self.ws[0] + (self.ws[-1] - self.ws[0]) / 3 < w < self.ws[-1] - (self.ws[-1] - self.ws[0]) / 3
        if not inside_w:
            return 2
        if self.bar1[0] < v < self.bar1[1]:
            return 1
        if not self.ladder:
            return 2
        if self.bar2[0] < v < self.bar2[1]:
            return 1
        rung = abs(((u / self.L) % 1.0) - 0.5) * self.L < self.du
        return 1 if self.bar1[1] < v < self.bar2[0] and rung else 2

    # The copy map G^j on grid coordinates and on B.
    def map_B(self, j, b):
        if self.kind in (1, 5):
            return b
        c, s = math.cos(j * self.L), math.sin(j * self.L)
        bx, by = c * b[0] - s * b[1], s * b[0] + c * b[1]
        if self.kind == 3 and j % 2:
            return (-bx, -by, b[2])  # M B with the mirror's sign: (R (Bx, By), -Bz) times det M = -1
        return (bx, by, b[2])

    def map_point(self, j, p):
        if self.kind == 1:
            return (p[0] + j * self.L, p[1], p[2])
        if self.kind == 5:
            return (p[0] + j * self.L, p[1] + j * SHEAR, p[2])
        c, s = math.cos(j * self.L), math.sin(j * self.L)
        z = -p[2] if self.kind == 3 and j % 2 else p[2] + (j * DZ if self.kind == 4 else 0.0)
        return (c * p[0] - s * p[1], s * p[0] + c * p[1], z)


def write_mesh(path, cell, u_first, n_cells, layers, z_cells=1):
    """The native mesh of n_cells cells from u = u_first (and z_cells cells
    along z); layers: (u index of a layer's plane, its surface material, the
    z cell it covers or None for the whole height). Returns {grid cell
    (i, j, k): element number}."""
    nu = cell.nu * n_cells
    us = [u_first + i * cell.du for i in range(nu + 1)]
    ws = cell.ws[:1] + [w + m * (cell.H or 0.0) for m in range(z_cells) for w in cell.ws[1:]]
    nv, nw = len(cell.vs), len(ws)

    def node(i, j, k):
        return 1 + i + (nu + 1) * (j + nv * k)

    def at(i, j, k):
        return cell.point(us[i], cell.vs[j], ws[k])

    out = ["* periodic cell", "GRID    (I12,3E16.8)"]
    closed = cell.kind in (2, 3) and abs(n_cells * cell.L - 2 * math.pi) < 1e-9  # the whole ring
    for k in range(nw):
        for j in range(nv):
            for i in range(nu + 1):
                if closed and i == nu:
                    continue
                out.append("%12d%16.8e%16.8e%16.8e" % ((node(i, j, k),) + at(i, j, k)))
    out += ["      -1", "CONC    (8I12)"]

    def nid(i, j, k):
        return node(0 if closed and i == nu else i, j, k)

    def sign(p):
        a, b, c, d = p
        v1, v2, v3 = ([b[m] - a[m] for m in range(3)], [c[m] - a[m] for m in range(3)],
                      [d[m] - a[m] for m in range(3)])
        return (v1[0] * (v2[1] * v3[2] - v2[2] * v3[1]) - v1[1] * (v2[0] * v3[2] - v2[2] * v3[0]) +
                v1[2] * (v2[0] * v3[1] - v2[1] * v3[0]))
    flip = sign([at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(0, 0, 1)]) < 0
    elements, e = {}, 0
    for k in range(nw - 1):
        for j in range(nv - 1):
            for i in range(nu):
                e += 1
                n = [nid(i, j, k), nid(i + 1, j, k), nid(i + 1, j + 1, k), nid(i, j + 1, k)]
                if flip:
                    n = [n[0], n[3], n[2], n[1]]
                n += [m + (nu + 1) * nv for m in n]
                centre = ((us[i] + us[i + 1]) / 2, (cell.vs[j] + cell.vs[j + 1]) / 2, (ws[k] + ws[k + 1]) / 2)
                out.append("%12d%12d%12d" % (e, 308, cell.material(*centre)) + "".join("%12d" % v for v in n[:5]))
                out.append("".join("%12d" % v for v in n[5:]))
                elements[(i, j, k)] = e
    for i, smat, zc in layers:
        per_cell = len(cell.ws) - 1
        for k in range(nw - 1) if zc is None else range(zc * per_cell, (zc + 1) * per_cell):
            for j in range(nv - 1):
                if cell.vs[j + 1] > cell.vm + 1e-12:
                    continue
                n = [nid(i, j, k), nid(i, j + 1, k), nid(i, j + 1, k + 1), nid(i, j, k + 1)]
                if flip:  # the normal along +u
                    n = n[::-1]
                e += 1
                out.append("%12d%12d%12d" % (e, 204, smat) + "".join("%12d" % v for v in n))
    out.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return elements


def cyclic_cards(kind, antiperiodic, cell, copies, z=None):
    """The CYCLIC card and its kind's cards for `copies` cells; z: a second
    condition along z, (antiperiodic, copies, first)."""
    if z is not None:
        z_anti, z_copies, z_first = z
        if kind is None:  # the z condition alone
            z_first = True
        z_cards = ("%d %d 0 0 0 0 2 0\n" if z_first else "%d %d 0\n") % (1, 1 if z_anti else 0)
        z_cards += "*   DX(m) *   DY(m) *   DZ(m) *\n0 0 %r" % (z_copies * cell.H)
        if kind is None:
            return z_cards.replace(" 0 0 0 0 2 0\n", " 0 0 0 0 0 0\n")
        cell_cards = cyclic_cards(kind, antiperiodic, cell, copies)
        further = "\n* CYCLIC     *  SYMMETRICITY * MESH_NO *\n"
        if z_first:
            return z_cards + further + cell_cards.replace(" 0 0 0 0 0 0\n", " 0\n", 1)
        return cell_cards.replace(" 0 0 0 0 0 0\n", " 0 0 0 0 2 0\n", 1) + further + z_cards
    head = "%d %d 0 0 0 0 0 0\n" % (kind, 1 if antiperiodic else 0)
    if kind == 1:
        return head + "*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0" % (copies * cell.L)
    if kind == 5:
        return head + ("*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0\n*   PX(m) *   PY(m) *   PZ(m) *\n0 %r 0"
                       % (copies * cell.L, copies * SHEAR))
    if kind == 4:
        return head + ("*   DX(m) *   DY(m) *   DZ(m) *  PITCH  * DEFORM *\n0 0 %r %r 0"
                       % (copies * DZ, 2 * math.pi * DZ / cell.L))
    angle = math.degrees(copies * cell.L)
    return head + "*   ANGLE(deg) *\n%r" % angle + ("\n* SEPERATE_ANGLE(deg) *\n90" if abs(angle - 180) < 1e-9 else "")


def control(signs, cyclic, tree_gauge=-1):
    source = "".join("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                     "SUFCUR %d 1 %d %r 0 0\n" % (7 + k, 5 + k, s * I) for k, s in enumerate(signs))
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], source=source, mesh_file=2, magnetic=3,
                               energy=0, iccg_conv=1e-10, tree_gauge=tree_gauge)
    text = qvlib.swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    count = "NO_SMAT_IDS\n2 0 0\n"
    text = qvlib.swap(text, count, count.replace(" 0 0\n", " 0 %d\n" % len(signs)))
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 0 1 0 0 0 0 0\n" + "".join(
        "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 1 %r 0\n" % (5 + k, G)
        for k in range(len(signs))))
    for header, values in (("* STATIC * STEP", "0 0 0 1 0 0 0 0"), ("* POTENTIAL *", "2 0 0 0"),
                           ("* NO_STEPS", "3 0.0 1.0e-3 1 0 0 0 0 0 0"), ("* INITIAL_STEP * LAST_STEP", "1 3 1 0 0 0 0"),
                           ("*  Q_AVERAGE", "0 1 0 0")):
        text = qvlib.with_card(text, header, values)
    text = qvlib.swap(text, "1e-10 1.0 100 1000 0 0 0 0 0\n", "1e-10 1.0 100 1000 0 1.0 0 0 0\n")  # backward Euler
    if cyclic:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", cyclic)
    return text


def run(exe, rundir, text):
    doc = qvlib.run(exe, rundir, text)
    heat = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
    if not heat or len(heat) != 2:
        qvlib.fail("%s: no Joule heat of the two printed steps: %s" % (rundir, doc.get("HEAT")))
    return heat[-1], {r[0]: r for r in qvlib.magnetic_csv(rundir)}


def check(exe, work, name, kind, antiperiodic, image_face, shape, copies, tree_gauge, z_anti=None, z_copies=1,
          z_first=False):
    z = None if z_anti is None else (z_anti, 1, z_first)
    cell = Cell(kind, shape, antiperiodic, z is not None)
    sigma = -1 if antiperiodic else 1
    z_sigma = -1 if z_anti else 1
    # The cell: its layer on the source face (u = 0) or the image face (u = L).
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    cut = write_mesh(os.path.join(rundir, "pre_geom"), cell, 0.0, 1, [(cell.nu if image_face else 0, 5, None)])
    cut_heat, cut_rows = run(exe, rundir, control([1], cyclic_cards(kind, antiperiodic, cell, 1, z), tree_gauge))
    # The larger model: cells from -L/2, layer k at u = k L carrying the
    # current of the cell's layer mapped there (an image-face layer at L is
    # the cell's layer of copy 1).
    whole_ring = kind in (2, 3)
    rundir = os.path.join(work, name + "_whole")
    os.makedirs(rundir, exist_ok=True)
    half = cell.nu // 2
    # With a z condition each copy along z has a layer of its own, carrying
    # the current times the z condition's sign.
    signs = [sigma ** (k - (1 if image_face else 0)) * z_sigma ** zm for k in range(copies) for zm in range(z_copies)]
    layers = [(half + k * cell.nu, 5 + k * z_copies + zm, zm if z is not None else None)
              for k in range(copies) for zm in range(z_copies)]
    whole = write_mesh(os.path.join(rundir, "pre_geom"), cell, -half * cell.du, copies, layers, z_copies)
    if z is None:
        cards = None if whole_ring else cyclic_cards(kind, antiperiodic and copies % 2 == 1, cell, copies)
    else:
        zw = (z_anti and z_copies % 2 == 1, z_copies, z_first)
        cards = cyclic_cards(None if whole_ring else kind, antiperiodic and copies % 2 == 1, cell, copies, zw)
    whole_heat, whole_rows = run(exe, rundir, control(signs, cards))
    failures = []
    n = copies * z_copies
    diff = abs(n * cut_heat - whole_heat) / whole_heat
    print("%s: heat of the cell x %d %.9e W, larger model %.9e W (%.2e)" % (name, n, n * cut_heat, whole_heat, diff))
    if diff > 1e-7:
        failures.append("%s: the cell's heat times %d differs from the larger model's by %.2e" % (name, n, diff))
    if kind == 1 and not antiperiodic:
        law = I * I * cell.L / (SIGMA * (cell.bar1[1] - cell.bar1[0]) * (cell.ws[-1] - cell.ws[0]) / 3)
        if abs(cut_heat - law) > 1e-6 * law:
            failures.append("%s: the bar's heat %.9e W is not I^2 L / (sigma A) = %.9e W" % (name, cut_heat, law))
    peak = max(abs(r[8]) for r in whole_rows.values())
    total = copies * cell.nu
    top = len(cell.ws) - 2
    for k in range(copies):
      for zm in range(z_copies):
        worst = 0.0
        for (i, j, m), e in cut.items():
            g = i + k * cell.nu + half  # grid u index in the larger model
            jj = k
            if g >= total:  # past the larger model's end: its copy k - N
                g -= total
                jj = k - copies
            mm = top - m if kind == 3 and jj % 2 else m  # the mirror turns the heights over
            a, b = cut_rows[e], whole_rows[whole[(g, j, mm + zm * (top + 1))]]
            p = cell.map_point(jj, a[2:5])
            p = (p[0], p[1], p[2] + zm * (cell.H or 0.0))
            if max(abs(p[q] - b[2 + q]) for q in range(3)) > 1e-7:
                qvlib.fail("%s: element %d of the larger model does not stand where copy %d of element %d does"
                           % (name, b[0], k, a[0]))
            mapped = cell.map_B(jj, a[5:8])
            f = ((-1) ** (jj % 2) if antiperiodic else 1) * z_sigma ** zm
            worst = max(worst, max(abs(f * mapped[q] - b[5 + q]) for q in range(3)))
        print("%s: B of copy (%d, %d) against the cell's mapped: %.2e of the peak %.4e T"
              % (name, k, zm, worst / peak, peak))
        if worst > 1e-6 * peak:
            failures.append("%s, copy (%d, %d): B differs from the cell's mapped by %.2e of the peak"
                            % (name, k, zm, worst / peak))
    return failures


def refused_across_antiperiodic_z(exe, work):
    """The straight cell whose bar fills the whole height, antiperiodic
    along z: the layer's conductor nodes on the z boundary are their own
    images there."""
    cell = Cell(1, STRAIGHT, False, True, True)
    rundir = os.path.join(work, "full_height_z_antiperiodic")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), cell, 0.0, 1, [(0, 5, None)])
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control([1], cyclic_cards(1, False, cell, 1, (True, 1, False))))
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL, timeout=600)
    message = open(os.path.join(rundir, ".stderr")).read()
    expected = "**** SUFCUR: the terminal on gap surface 5 feeds conductor node"
    if status != 1 or expected not in message or "antiperiodic boundary of CYCLIC condition 2" not in message:
        return ["full height, antiperiodic along z: status %d, %s" % (status, message.strip()[:300])]
    if os.path.exists(os.path.join(rundir, "solutions")):
        return ["full height, antiperiodic along z: solved"]
    print("full height, antiperiodic along z: stopped, naming the surface")
    return []


def body():
    exe, work = sys.argv[1], sys.argv[2]
    only = os.environ.get("QV_CASE")
    failures = []
    for row in CASES + TWO_CONDITIONS:
        if only and row[0] != only:
            continue
        failures += check(exe, work, *row)
    if not only or only == "full_height_z_antiperiodic":
        failures += refused_across_antiperiodic_z(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("surface-current gap terminals under every periodic kind: passed")


if __name__ == "__main__":
    qvlib.main(body)
