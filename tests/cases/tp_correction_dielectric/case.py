"""Time-periodic correction of the dielectric analysis (TRANSIENT 3).

The screened-field model of ../tp_correction_shield: two thin sheets
(sigma, thickness t, at x = +-a) screen the air between them from a uniform
field H0 sin(wt) switched on at t = 0; the pair is a one-time-constant
circuit, tau = mu0 sigma t a = 8 periods, so that a plain run carries the
screened field's DC offset over many periods. The sheets have a
permittivity too (eps w / sigma = 0.5): their current runs round the loop
without charging any surface, but its displacement current eps dE/dt adds
to the conduction current (the periodic inside field is 0.869 of the
eddy-current run's, ../transient_dielectric_thick), and it adds a fast
mode of its own (te^2 / tau = eps / sigma over the circuit, under three
steps).

Checks:
- the uncorrected run's third period still holds the offset;
- the corrected runs (periodic form, N_CORRECT = steps per period, with
  N_BACK 0 and 3) have a third period whose inside field is that of the
  periodic state (the last period of a long plain run) within 1 % of its
  amplitude at every step: the first correction leaves about T / (2 tau)
  of the offset, the second the square of that;
- so do the periodic corrections on the asymmetric matrix, with and
  without the tree gauge, whose inside fields agree at every step (without
  a gauge the correction fixes one by a forest of the edges);
- a SUFCUR bar of lossy dielectric (charge relaxation time four steps,
  sine current of eight steps a period): the periodic correction leaves its
  Joule heat of every step as the plain run has it (1e-6 of the peak), on
  the symmetric matrix and on the asymmetric one with and without the tree
  gauge, and the correction solves reach their tolerance;
- the same corrections on the asymmetric matrix on meshes whose edges
  share unknowns: the faces z = 0 and z = h paired by a translation
  (CYCLIC 1, top edges taking the bottom edges' unknowns) in place of the
  Ht = 0 planes there, and the outer air bricks made hexahedra whose faces
  meet the sheets' tetrahedra (QUAD_TRI 1: the face diagonals take half of
  both paths round the quadrilateral). The uniform field meets either
  alike: their third periods lie within 1 % of the periodic state, without
  a tree gauge as with one (the inside field, or the root of the inside
  magnetic energy where hexahedra stand), the two agree at every step,
  every correction solve reaches its tolerance and no run warns;
- the anti-periodic forms (N_CORRECT = minus the steps of half a period),
  full on either matrix, with and without the tree gauge, have a second
  period within 1 % of the periodic state's amplitude at every step, where
  the uncorrected run's is far off, and the simplified one (TP_EEC_OPTION
  1) a third period within 1.5 %;
  without and with the tree gauge their inside fields agree;
- on sheets two by two cells across (nodes on their faces off the
  boundary planes) the full anti-periodic form without a tree gauge on
  either matrix has its second period within 1 % of a long plain run's
  settled one on that mesh, and on the symmetric matrix at ICCG_CONV 1e-8
  each of its second to eighth periods (the gauge of those nodes, fixed by
  the forest, drifted there);
- second-order edges (the sheets of 10-node tetrahedra, 24 edge functions,
  none eliminated): the periodic form without a tree gauge on either
  matrix and the simplified anti-periodic form have a third period, the
  full anti-periodic form on the asymmetric matrix under the tree gauge a
  second (with one face segment of each face eliminated as well), and
  without a tree gauge on either matrix (its forest leaves every node
  gradient of the sheets free; at every step the run of the 18 functions
  below, and on sheets two cells thick too, on the asymmetric matrix at
  ICCG_CONV 1e-7), within
  1 % (1.5 % simplified) of the periodic state of a long plain run on that
  mesh (the root of the inside magnetic energy), and the sheets' heat over
  that period within 1 %; the plain third period is far off; so do the 18
  edge functions (EDGE_TYPE 1), against the same state, in every form: the
  anti-periodic forms on either matrix with and without the tree gauge
  (alike at every step; without it also on sheets two cells thick) and the
  simplified one, and the periodic form on either matrix with and without
  the tree gauge and with the eliminated face segments (it corrects the
  potential that no edge holds, on the mid-side nodes);
- the 24 edge functions in the periodic form on the symmetric matrix under
  the tree gauge, and with eliminated face segments and BIRO_STYLE pairs
  without one: where the edges do not carry every node gradient, the
  sheets' nodal potentials carry the rest of the conduction current, and
  the correction takes it from their own rows; the third period and its
  heat within 1 % of the periodic state; and the full anti-periodic form on the
  symmetric matrix under the tree gauge (it leaves the nodal potentials
  alone: corrected, they kicked the sheets' charge relaxation at every
  correction), its second period and heat within 1 %;
- the 24 edge functions in the periodic form on the asymmetric matrix
  under the tree gauge (with and without eliminated face segments) and
  with eliminated face segments or BIRO_STYLE pairs without a tree gauge
  (no forest): its conductor rows keep a small share of their rate term,
  so that the steps'
  residuals along the sheets' nearly curl-free fields do not come back
  amplified; the third period and its heat within 1 % of the periodic
  state, and at the looser ICCG_CONV 1e-8 and 1e-9 the third to fifth
  periods as well (a correction that took those residuals grew the next
  one, a thousandfold off by the third period); the pairs, the partial
  tree TREE_GAUGE 2 (no edges eliminated) and TREE_GAUGE 4 (taken as -1:
  no sliding surfaces here) at 1e-9; the eliminated segments with periodic
  partners (CYCLIC 1) and TREE_GAUGE 1 with eliminated segments at 1e-8;
  on the symmetric matrix TREE_GAUGE 2 and the pairs at 1e-8; the
  corrections on second-order edges take the residuals that the period's
  step solves left into their right-hand side (formed from the period's
  two ends alone they took them along the sheets' nearly curl-free
  fields): so the forest's form with every edge kept and the pairs on the
  asymmetric matrix at 1e-8 as well, and on the symmetric matrix TREE_GAUGE
  0 and the eliminated segments without a tree gauge at 1e-7; on sheets
  two cells thick the forest's form and TREE_GAUGE 2 on the asymmetric
  matrix at 1e-8, TREE_GAUGE 0 on the symmetric one at 1e-7, and
  TREE_GAUGE 1 with eliminated segments and the pairs without a tree
  gauge on the symmetric one at 1e-9;
- 20-node hexahedra of EDGE_TYPE 0 (the sheets two bricks thick, one for
  the pairs, two by two across) in the forms built on tetrahedra: the
  periodic form on the symmetric matrix under the tree gauge, with
  eliminated face segments or pairs without one, on the asymmetric matrix
  under the tree gauge and with those two without one, and the
  anti-periodic form on the symmetric matrix under the tree gauge, the
  third (second) period within 1 % of a long plain run's settled one on
  that mesh and its heat within 1e-3; the tree-gauged forms also with the
  faces z = 0 and z = h paired by a translation (CYCLIC 1); with EDGE_TYPE
  1, which leaves bricks their own functions, the forms under the tree
  gauge alike, and at every step as EDGE_TYPE 0's runs; and so with one
  10-node tetrahedron of air beside the bricks (each node takes the rule of
  its own elements): the periodic form on either matrix under the tree
  gauge and with eliminated face segments or pairs without one on the
  symmetric matrix, and the anti-periodic form on the symmetric matrix
  under the tree gauge, each at every step the bricks' own run;
- with the 24 edge functions the periodic form with BIRO_STYLE pairs
  without a tree gauge stops at input at ICCG_CONV 1e-7 on the asymmetric
  matrix, also under TREE_GAUGE 4 (the pairs' plain steps drift there), as
  does the forest's form on the asymmetric matrix and every form under a
  tree gauge or with eliminated segments or pairs at 1e-7 on either
  matrix, but TREE_GAUGE 0 and the eliminated segments without a tree
  gauge on the symmetric matrix, which stop at 1e-6; on sheets two cells
  thick the pairs and the partial trees with eliminated face segments on
  the asymmetric matrix and on the symmetric one at 1e-8 stop once the mesh
  is read;
  the periodic form on the asymmetric matrix without a tree gauge with
  eliminated face segments on 20-node hexahedra beside 10-node tetrahedra
  of EDGE_TYPE 1 once the mesh is read, as does the periodic form on the
  asymmetric matrix without a tree gauge on second-order edges with
  periodic partners when no edge is eliminated or paired (the forest is
  not grown over second-order partners); the anti-periodic form
  stops with nonconforming faces (QUAD_TRI 1) on the asymmetric matrix at
  ICCG_CONV 1e-6 at input; the layers two by two bricks across and the
  outer air in hexahedra, its second period lies within 1 % of a long plain
  run's settled one on that mesh, as under the tree gauge, on either
  matrix; on periodic
  boundaries (CYCLIC 1) it runs without a tree gauge as with one, its
  second period within 1 % of the periodic state and the two runs alike;
  so it does on an antiperiodic boundary (one sheet of the pair, its middle
  plane paired with itself by a half-turn about z, the uniform field in
  that plane), on either matrix, whose long plain run settles on the whole
  pair's; on that half-turn sheet of 10-node tetrahedra the periodic form
  on the asymmetric matrix with eliminated face segments or pairs without a
  tree gauge, and of 20-node hexahedra the periodic form on the asymmetric
  matrix under the tree gauge and the anti-periodic form on the symmetric
  one meet a long plain run's settled period on that mesh within 1 %, heat
  within 1e-3."""
import json
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import LONG_PERIODS, SIGMA, SINE_TIME_FUNCTION, STEPS, sine_time_function

EPS0 = 8.854187817e-12
EPS_W_OVER_SIGMA = 0.5
HERE = os.path.dirname(os.path.abspath(__file__))
BAR_STEPS, BAR_PERIODS, BAR_DT, BAR_TAU_STEPS = 8, 4, 1.0e-3, 4
swap, card = qvlib.swap, qvlib.card


def sheet_eps_r(f):
    """The sheets' relative permittivity: eps = EPS_W_OVER_SIGMA sigma / w."""
    return EPS_W_OVER_SIGMA * SIGMA / (2.0 * math.pi * f) / EPS0


def with_permittivity(text, f):
    """The sheets (material 1) with their permittivity (sheet_eps_r), in
    TRANSIENT 3 with POTENTIAL 2."""
    t = swap(text, "\n1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, sheet_eps_r(f)))
    return swap(card(t, "* POTENTIAL *", "2 0 0 0"), "* STEADY_CURRENT *\n0 0 0 1 ", "* STEADY_CURRENT *\n0 0 0 3 ")


def asymmetric(text, tree_gauge):
    """The asymmetric matrix (MATRIX_ASYMMETRICITY 1) with TREE_GAUGE tree_gauge."""
    return card(text, "* TREE_GAUGE * REGULARIZATION", "%d 0 0 0 0 1" % tree_gauge)


def correction_stops(rundir):
    """The correction solves that stopped short of their tolerance (each
    says so on standard error)."""
    return open(os.path.join(rundir, ".stderr"), errors="replace").read().count(
        "the solve of the time-periodic correction in step")


def transient_input(static, f, periods, n_correct=0, n_back=0, option=0):
    """TRANSIENT 3 over `periods` periods of STEPS steps, the field stored
    every step."""
    dt = 1.0 / (f * STEPS)
    stored = periods * STEPS
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d %d %d 0 0\n" % (stored, dt, n_correct, n_back, option))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % stored)
    t = swap(t, SINE_TIME_FUNCTION, sine_time_function(f))
    return with_permittivity(t, f)


def hex_ends(mesh, out, cells=1):
    """The layered mesh (`cells` by `cells` bricks across) with each outer
    air brick (material 2) one hexahedron in place of its six tetrahedra."""
    xs, h = screened_slab.layers()
    d = h / cells
    lines = open(mesh).read().splitlines()
    at, x_of = {}, {}
    for line in lines:
        if line.startswith("GRID"):
            w = line.split(",")
            at[tuple(round(float(v), 9) for v in w[3:6])] = int(w[1])
            x_of[int(w[1])] = float(w[3])
    ends = [(xs[0], xs[1]), (xs[-2], xs[-1])]
    kept, last = [], 0
    for line in lines:
        if line.startswith("CTETRA"):
            w = line.split(",")
            x = [x_of[int(v)] for v in w[3:7]]
            if any(min(x) >= a - 1e-12 and max(x) <= b + 1e-12 for a, b in ends):
                continue
            last = max(last, int(w[1]))
        kept.append(line)
    text = "\n".join(kept) + "\n"
    for a, b in ends:
        for j in range(cells):
            for k in range(cells):
                last += 1
                y0, y1, z0, z1 = j * d, (j + 1) * d, k * d, (k + 1) * d
                g = [at[(round(x, 9), round(y, 9), round(z, 9))] for z in (z0, z1)
                     for x, y in ((a, y0), (b, y0), (b, y1), (a, y1))]
                text += "CHEXA,%d,2,%d,%d,%d,%d,%d,%d,+\n+,%d,%d\n" % tuple([last] + g)
    with open(out, "w") as f:
        f.write(text)
    return out


def hex20_layers(out, split=1, across=1):
    """The layers of the screened model as 20-node hexahedra (NASTRAN
    CHEXA, materials as in the tetrahedral mesh): each sheet `split`
    bricks thick, every layer `across` by `across` bricks in y and z."""
    xs, h = screened_slab.layers()
    materials = [2, 1] + [3] * screened_slab.CELLS_GAP + [1, 2]
    planes, layer_material = [], []
    for k, material in enumerate(materials):
        n = split if material == 1 else 1
        for i in range(n):
            planes.append(xs[k] + (xs[k + 1] - xs[k]) * i / n)
            layer_material.append(material)
    planes.append(xs[-1])
    ys = [h * j / across for j in range(across + 1)]
    ids, grid, rows = {}, [], []

    def node(p):
        key = tuple(round(v, 12) for v in p)
        if key not in ids:
            ids[key] = len(ids) + 1
            grid.append("GRID,%d,0,%.17g,%.17g,%.17g" % ((ids[key],) + tuple(p)))
        return ids[key]
    ends = [(0, 1), (1, 2), (2, 3), (3, 0), (0, 4), (1, 5), (2, 6), (3, 7), (4, 5), (5, 6), (6, 7), (7, 4)]
    for k, material in enumerate(layer_material):
        for j in range(across):
            for m in range(across):
                c = [(x, y, z) for z in (ys[m], ys[m + 1])
                     for x, y in ((planes[k], ys[j]), (planes[k + 1], ys[j]), (planes[k + 1], ys[j + 1]),
                                  (planes[k], ys[j + 1]))]
                g = [node(p) for p in c] + [node(tuple((c[a][q] + c[b][q]) / 2 for q in range(3))) for a, b in ends]
                rows.append("CHEXA,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d"
                            % tuple([len(rows) + 1, material] + g))
    with open(out, "w") as f:
        f.write("$ 20-node hexahedra\n" + "\n".join(grid + rows) + "\nENDDATA\n")
    return out


def with_lone_tetrahedron(grid, out):
    """The mesh with one 10-node tetrahedron of air (material 2), touching
    nothing, beyond the outer plane."""
    xs, h = screened_slab.layers()
    x0 = xs[-1] + h
    corners = [(x0, 0.0, 0.0), (x0 + h, 0.0, 0.0), (x0, h, 0.0), (x0, 0.0, h)]
    points = corners + [tuple((corners[a][q] + corners[b][q]) / 2 for q in range(3))
                        for a, b in ((0, 1), (1, 2), (2, 0), (0, 3), (1, 3), (2, 3))]
    ids = list(range(900001, 900011))
    text = open(grid).read().replace("ENDDATA\n", "")
    text += "".join("GRID,%d,0,%.17g,%.17g,%.17g\n" % ((i,) + p) for i, p in zip(ids, points))
    with open(out, "w") as f:
        f.write(text + "CTETRA,900001,2,%s\nENDDATA\n" % ",".join(str(i) for i in ids))
    return out


def bricks_beside_tetrahedra(work, bricks, tetrahedra, f):
    """Two screened models side by side in one mesh: the sheets of 20-node
    hexahedra `bricks` (materials 1 to 3) and, further along x, the same
    layers of 10-node tetrahedra `tetrahedra` (sheets 5, inner air 4, outer
    air 6), each with Ht = 0 planes at its own ends, which touch nothing of
    the other: the uniform field meets both alike. The mesh and the static
    control input (with_permittivity gives material 1 its permittivity, the
    tetrahedra's sheets have theirs)."""
    xs, h = screened_slab.layers()
    shift, offset, material = (xs[-1] - xs[0]) + 2.0 * screened_slab.AIR, 100000, {1: 5, 2: 6, 3: 4}
    text = open(bricks).read().replace("ENDDATA\n", "")
    for line in open(tetrahedra).read().splitlines():
        w = line.split(",")
        if line.startswith("GRID"):
            text += "GRID,%d,0,%.17g,%s,%s\n" % (int(w[1]) + offset, float(w[3]) + shift, w[4], w[5])
        elif line.startswith("CTETRA"):
            text += "CTETRA,%d,%d,%s\n" % (int(w[1]) + offset, material[int(w[2])],
                                           ",".join(str(int(v) + offset) for v in w[3:]))
    mesh = os.path.join(work, "hex20_beside_tet10.bdf")
    with open(mesh, "w") as out:
        out.write(text + "ENDDATA\n")
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 0, 0, 1.0), (4, 0, 0, 1.0),
                                            (5, 0, 0, 1.0), (6, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=1,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h)] +
                                 [(1, 0, 0, x + d) for x in (xs[0], xs[-1]) for d in (0.0, shift)])
    static = swap(static, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    static = swap(static, "\n5 0 0 0 1 0 0 0 0 0\n", "\n5 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, sheet_eps_r(f)))
    return mesh, static


def half_turn_sheet(work, whole=False, kind="hex8"):
    """One sheet of the screened pair, the model cut at its middle plane
    x = 0 (two air cells inside, the sheet, the outer air; two cells across
    y in -h/2 .. h/2), the uniform field along y, which a half-turn about z
    turns into its opposite: the plane x = 0 is paired with itself by that
    half-turn (CYCLIC 2 at 180 degrees, SYMMETRICITY 1). Bn = 0 on the z
    planes, Ht = 0 on y = -+h/2 and the outer plane. kind: "hex8" or "hex20"
    (hexahedra h along z), "tet10" (the layered tetrahedra of half width for
    y above 0, mirrored below it, so that the plane x = 0 meets its image;
    with mid-side nodes). whole: both sheets, mirrored about x = 0, without
    the pairing. The mesh and the static control input."""
    xs, h = screened_slab.layers()
    inside = xs[2:-2][-1]
    planes = [0.0, inside / 2, inside, xs[-2], xs[-1]]
    materials = [3, 3, 1, 2]
    if whole:
        planes = [-x for x in planes[::-1]] + planes[1:]
        materials = materials[::-1] + materials
    mesh = os.path.join(work, "half_turn_%s%s.bdf" % (kind, "_whole" if whole else ""))
    top = h / 2 if kind == "tet10" else h
    if kind == "tet10":
        upper = os.path.join(work, "half_turn_upper.bdf")
        qvlib.layered_bdf(upper, planes, materials, h / 2)
        nodes, tets = qvlib.read_bdf(upper)
        image, last = {}, max(nodes)
        for n, p in sorted(nodes.items()):
            if p[1] == 0.0:
                image[n] = n
            else:
                last += 1
                image[n] = last
                nodes[last] = [p[0], -p[1], p[2]]
        rows = []
        for _, material, a, b, c, d in tets:
            rows += [(material, a, b, c, d), (material, image[a], image[c], image[b], image[d])]
        linear = os.path.join(work, "half_turn_linear.bdf")
        with open(linear, "w") as f:
            f.write("".join("GRID,%d,0,%.17g,%.17g,%.17g\n" % ((i,) + tuple(nodes[i])) for i in sorted(nodes)))
            f.write("".join("CTETRA,%d,%d,%d,%d,%d,%d\n" % ((k + 1,) + r) for k, r in enumerate(rows)) + "ENDDATA\n")
        screened_slab.quadratic(linear, mesh)
    else:
        ids, grid, rows = {}, [], []

        def node(p):
            key = tuple(round(v, 12) for v in p)
            if key not in ids:
                ids[key] = len(ids) + 1
                grid.append("GRID,%d,0,%.17g,%.17g,%.17g" % ((ids[key],) + tuple(p)))
            return ids[key]
        ends = [(0, 1), (1, 2), (2, 3), (3, 0), (0, 4), (1, 5), (2, 6), (3, 7), (4, 5), (5, 6), (6, 7), (7, 4)]
        for i, material in enumerate(materials):
            for y0 in (-h / 2, 0.0):
                c = [(x, y, z) for z in (0.0, h) for x, y in ((planes[i], y0), (planes[i + 1], y0),
                                                               (planes[i + 1], y0 + h / 2), (planes[i], y0 + h / 2))]
                g = [node(p) for p in c]
                if kind == "hex20":
                    g += [node(tuple((c[a][q] + c[b][q]) / 2 for q in range(3))) for a, b in ends]
                    rows.append("CHEXA,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d"
                                % tuple([len(rows) + 1, material] + g))
                else:
                    rows.append("CHEXA,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d" % tuple([len(rows) + 1, material] + g))
        with open(mesh, "w") as f:
            f.write("$ hexahedra\n" + "\n".join(grid + rows) + "\nENDDATA\n")
    unif = qvlib.unif(0.0, qvlib.MU0, 0.0).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 0, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=1,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 0, 1, 0), (0, 0, 1, top)],
                                 ht0_planes=[(0, 1, 0, -h / 2), (0, 1, 0, h / 2), (1, 0, 0, planes[-1])] +
                                 ([(1, 0, 0, planes[0])] if whole else []))
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % screened_slab.SIGMA, 1)
    if not whole:
        static = qvlib.with_card(static, "* CYCLIC * SYMMETRICITY", "2 1 0 0 0 0 0 0\n*   ANGLE(deg) *\n180.0\n"
                                 "* SEPERATE_ANGLE(deg) *\n90.0")
    return mesh, static


def inside_energy_root(rundir, material="3"):
    """The root of the magnetic energy between the sheets (material 3) at
    every stored step: the inside field's magnitude times a constant."""
    rows = json.load(open(os.path.join(rundir, "output.json")))["MAGNETIC_ENERGY"]["ENERGY"][material]
    return [math.sqrt(max(r[0], 0.0)) for r in rows]


def with_heat(text):
    """The Joule heat of every step in output.json."""
    return swap(text, "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0",
                "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 1 0 0")


def warnings_of(rundir):
    return open(os.path.join(rundir, ".stderr"), errors="replace").read().count("Warning")


def gauge_gap(label, ungauged, gauged, scale, failures):
    """The corrected run without a tree gauge against the tree-gauged one:
    the forest fixes the same gauge, so they agree to the steps' solves
    (1e-5 of scale)."""
    gap = max(abs(u - v) for u, v in zip(ungauged, gauged)) / scale
    print("%s, without and with the tree gauge: %.2e of the amplitude apart" % (label, gap))
    if gap > 1.0e-5:
        failures.append("%s without a tree gauge %.3e of the amplitude off the tree-gauged one" % (label, gap))


def stops_at_input(exe, rundir, text, mesh, words):
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as fi:
        fi.write(text)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    ok = status == 1 and words in check and not os.path.exists(os.path.join(rundir, "mesh_data"))
    print("%s: status %d, %s" % (os.path.basename(rundir), status, "stopped at input" if ok else "NOT stopped at input"))
    return ok


def bar_input(n_correct):
    """The SUFCUR bar of ../sources_surface_current_bar (sigma 1e3 S/m) in
    TRANSIENT 3 with eps = BAR_TAU_STEPS sigma dt (its charge relaxation
    time, THETA 1), fed by a sine current of BAR_STEPS steps per period over
    BAR_PERIODS periods, the Joule heat of every step."""
    t = open(os.path.join(HERE, "..", "sources_surface_current_bar", "input")).read()
    t = card(t, "* STATIC * STEP * AC", "0 0 0 3 0 0 0 0")
    t = card(t, "* ICCG_CONV *", "1.0e-12 1.0 1.2 10 0 1.0 0 0 0")
    t = card(t, "* NO_STEPS *", "%d 0.0 %r 1 0 %d 0 0 0 0" % (BAR_STEPS * BAR_PERIODS, BAR_DT, n_correct))
    t = card(t, "* INITIAL_STEP * LAST_STEP *", "1 %d 1 0 0 0 0" % (BAR_STEPS * BAR_PERIODS))
    t = swap(t, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % (1.0e3 * BAR_TAU_STEPS * BAR_DT / EPS0))
    return swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                sine_time_function(1.0 / (BAR_STEPS * BAR_DT)))


def bar_heat(exe, work, name, n_correct, tree_gauge=None):
    """The bar's heat per step; on the asymmetric matrix with TREE_GAUGE
    tree_gauge when given."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    shutil.copy(os.path.join(HERE, "..", "sources_surface_current_bar", "pre_geom"), rundir)
    text = bar_input(n_correct) if tree_gauge is None else asymmetric(bar_input(n_correct), tree_gauge)
    return qvlib.run(exe, rundir, text)["HEAT"]["JOULE"]["2"]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)
    failures = []

    # The periodic state: the last period of a long uncorrected run.
    long_dir = os.path.join(work, "long")
    qvlib.run(exe, long_dir, transient_input(static, f, LONG_PERIODS), mesh)
    last = list(range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    settled = inside_field(long_dir, last)
    amplitude = (max(settled) - min(settled)) / 2
    print("periodic state: inside field amplitude %.4e T, mean %.2e T" % (amplitude, sum(settled) / STEPS))

    # The first correction leaves about T / (2 tau) of the offset (its
    # first-order part), the second one the square of that.
    third = list(range(2 * STEPS + 1, 3 * STEPS + 1))
    every = list(range(1, 3 * STEPS + 1))
    fields = {}
    for name, n_correct, n_back, tree_gauge in (
            ("uncorrected", 0, 0, None), ("periodic", STEPS, 0, None), ("periodic_n_back", STEPS, 3, None),
            ("periodic_asymmetric", STEPS, 0, -1), ("periodic_asymmetric_tree", STEPS, 0, 0)):
        rundir = os.path.join(work, name)
        text = transient_input(static, f, 3, n_correct, n_back)
        qvlib.run(exe, rundir, text if tree_gauge is None else asymmetric(text, tree_gauge), mesh)
        fields[name] = inside_field(rundir, every)
        b = inside_field(rundir, third)
        worst = max(abs(u - v) for u, v in zip(b, settled)) / amplitude
        offset = abs(sum(b) / STEPS) / amplitude
        stops = correction_stops(rundir)
        print("%-16s third period: largest inside field difference %.4f of the amplitude, mean %.4f of it; "
              "%d correction solve(s) short of the tolerance" % (name, worst, offset, stops))
        if n_correct == 0:
            if offset < 0.5:
                failures.append("uncorrected: the offset is gone already (%.3f)" % offset)
        elif worst > 0.01:
            failures.append("%s: third period %.4f of the amplitude off the periodic state" % (name, worst))
        if stops:
            failures.append("%s: %d correction solve(s) short of the tolerance" % (name, stops))

    # Without a tree gauge the correction fixes the gauge of its edge
    # correction by a forest of the edges: its fields are those of the
    # tree-gauged correction, as the steps' solves (ICCG_CONV 1e-10) leave
    # them: to 1e-5 of the inside amplitude, 2e-7 of the applied field.
    gauge_gap("asymmetric correction", fields["periodic_asymmetric"], fields["periodic_asymmetric_tree"], amplitude,
              failures)

    # Meshes whose edges share unknowns: the correction's forest grows on
    # the node groups that the periodic partners tie, and the nonconforming
    # faces' diagonals take their sides' gradients. The periodic mesh is
    # read as the field; the hexahedra are not (their root energy is).
    _, static_periodic, _, _ = screened_slab.model(work, iccg_conv=1.0e-10, periodic_z=True)
    hex_mesh = hex_ends(mesh, os.path.join(work, "hex_ends.bdf"))
    settled_root = inside_energy_root(long_dir)[-STEPS:]
    shared = {}
    for name, tree_gauge in (("periodic_boundary", -1), ("periodic_boundary_tree", 0),
                             ("quad_tri", -1), ("quad_tri_tree", 0)):
        rundir = os.path.join(work, name)
        quad_tri = name.startswith("quad_tri")
        text = asymmetric(transient_input(static if quad_tri else static_periodic, f, 3, STEPS), tree_gauge)
        if quad_tri:
            text = card(text, "* NODE_ORDER * EDGE_ORDER", "1 1 0 1 0 0 1 0")
        qvlib.run(exe, rundir, text, hex_mesh if quad_tri else mesh)
        if quad_tri:
            shared[name] = inside_energy_root(rundir)
            reference, scale = settled_root, max(settled_root)
        else:
            shared[name] = inside_field(rundir, every)
            reference, scale = settled, amplitude
        worst = max(abs(u - v) for u, v in zip(shared[name][-STEPS:], reference)) / scale
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-22s third period: largest difference %.4f of the amplitude from the periodic state; %d correction "
              "solve(s) short of the tolerance, %d warning(s)" % (name, worst, stops, warned))
        if worst > 0.01 or stops or warned:
            failures.append("%s: third period %.4f of the amplitude off the periodic state, %d correction solve(s) "
                            "short, %d warning(s)" % (name, worst, stops, warned))
    for name, scale in (("periodic_boundary", amplitude), ("quad_tri", max(settled_root))):
        gauge_gap(name, shared[name], shared[name + "_tree"], scale, failures)

    # The anti-periodic corrections (N_CORRECT minus the steps of half a
    # period; the field changes sign over half a period): full, on either
    # matrix (without a tree gauge its edges are gauged by a forest that
    # leaves the sheets' nodes free: their gradients are the sheets' field),
    # and simplified. Their second period meets the periodic state within 1 %
    # of its amplitude at every step, where the plain run's is far off. The
    # simplified form is held to its third period: it gives the corrected
    # state the combined rate of the end state and of the start, and a run's
    # start from rest excites the fast mode of the sheets' displacement
    # current (te^2 / tau, under three steps), which that first combination
    # takes over (4 % off in the second period); the second correction
    # combines settled states, and the third period meets the periodic state
    # within 1.5 % (1.2 % measured).
    second = list(range(STEPS + 1, 2 * STEPS + 1))
    plain_second = max(abs(u - v) for u, v in zip(fields["uncorrected"][STEPS:2 * STEPS], settled)) / amplitude
    print("uncorrected      second period: largest inside field difference %.4f of the amplitude" % plain_second)
    anti = {}
    for name, tree_gauge, option in (("anti_periodic", None, 0), ("anti_periodic_asymmetric", -1, 0),
                                     ("anti_periodic_asymmetric_tree", 0, 0), ("anti_periodic_simplified", None, 1)):
        rundir = os.path.join(work, name)
        periods = 3 if option == 1 else 2
        label = "third" if option == 1 else "second"
        text = transient_input(static, f, periods, -(STEPS // 2), 0, option)
        qvlib.run(exe, rundir, text if tree_gauge is None else asymmetric(text, tree_gauge), mesh)
        anti[name] = inside_field(rundir, [k + (periods - 2) * STEPS for k in second])
        worst = max(abs(u - v) for u, v in zip(anti[name], settled)) / amplitude
        stops = correction_stops(rundir)
        print("%-30s %s period: largest inside field difference %.4f of the amplitude; %d correction solve(s) "
              "short of the tolerance" % (name, label, worst, stops))
        if worst > (0.015 if option == 1 else 0.01) or stops:
            failures.append("%s: %s period %.4f of the amplitude off the periodic state, %d correction solve(s) "
                            "short" % (name, label, worst, stops))
    gauge_gap("anti-periodic asymmetric correction", anti["anti_periodic_asymmetric"],
              anti["anti_periodic_asymmetric_tree"], amplitude, failures)
    if plain_second < 0.5:
        failures.append("uncorrected: the second period's offset is gone already (%.3f)" % plain_second)

    # Sheets two by two cells across (nodes on their faces off the Bn = 0
    # and Ht = 0 planes, whose gradients the edges and the nodal potentials
    # share, a gauge the asymmetric matrix's steps leave in the edges): the
    # anti-periodic form without a tree gauge on either matrix has its
    # second period within 1 % of the settled period of a long plain run on
    # that mesh (the root of the inside magnetic energy).
    xs, h = screened_slab.layers()
    across = os.path.join(work, "across.bdf")
    qvlib.layered_bdf(across, xs, [2, 1] + [3] * screened_slab.CELLS_GAP + [1, 2], h / 2, 2)
    across_long = os.path.join(work, "across_long")
    qvlib.run(exe, across_long, transient_input(static, f, LONG_PERIODS), across)
    across_settled = inside_energy_root(across_long)[-STEPS:]
    # On the symmetric matrix its forest leaves those nodes' gradients free
    # as well: gauged by the forest, they drifted from period to period and
    # took the field with it (at ICCG_CONV 1e-8 the eighth period 56 % off),
    # so that run holds the settled period in each of its second to eighth.
    os.makedirs(os.path.join(work, "across_loose"), exist_ok=True)
    _, static_across_loose, _, _ = screened_slab.model(os.path.join(work, "across_loose"), iccg_conv=1.0e-8)
    for name, control, periods, asymmetric_matrix in (("across_anti_periodic", static, 2, False),
                                                      ("across_anti_periodic_asymmetric", static, 2, True),
                                                      ("across_anti_periodic_eight_periods", static_across_loose, 8,
                                                       False)):
        rundir = os.path.join(work, name)
        text = transient_input(control, f, periods, -(STEPS // 2))
        qvlib.run(exe, rundir, asymmetric(text, -1) if asymmetric_matrix else text, across)
        root = inside_energy_root(rundir)
        worst = max(abs(u - v) for k in range(1, periods)
                    for u, v in zip(root[k * STEPS:(k + 1) * STEPS], across_settled)) / max(across_settled)
        stops = correction_stops(rundir)
        print("%-34s periods 2 to %d: root inside energy %.4f of its peak off the periodic state; %d correction "
              "solve(s) short" % (name, periods, worst, stops))
        if worst > 0.01 or stops:
            failures.append("%s: periods 2 to %d %.4f of the peak off the periodic state, %d correction solve(s) "
                            "short" % (name, periods, worst, stops))
    # The anti-periodic form without a tree gauge beside nonconforming faces
    # (QUAD_TRI 1: the outer air in hexahedra whose faces meet the
    # tetrahedra) on either matrix, the layers two by two bricks across
    # (nodes off the Bn = 0 planes, whose gradients the forest leaves free
    # in the sheets): its second period within 1 % of the settled period of
    # a long plain run on that mesh (the root of the inside magnetic
    # energy), and the field of the tree-gauged correction.
    across = os.path.join(work, "across_quad_tri.bdf")
    qvlib.layered_bdf(across, xs, [2, 1] + [3] * screened_slab.CELLS_GAP + [1, 2], h / 2, 2)
    across = hex_ends(across, os.path.join(work, "across_hex_ends.bdf"), 2)
    roots = {}
    for name, n_correct, periods, tree_gauge, asym in (("quad_tri_across_long", 0, LONG_PERIODS, -1, 0),
                                                       ("quad_tri_anti_periodic", -(STEPS // 2), 2, -1, 0),
                                                       ("quad_tri_anti_periodic_tree", -(STEPS // 2), 2, 0, 0),
                                                       ("quad_tri_anti_periodic_asymmetric", -(STEPS // 2), 2, -1, 1)):
        rundir = os.path.join(work, name)
        text = card(transient_input(static, f, periods, n_correct), "* NODE_ORDER * EDGE_ORDER", "1 1 0 1 0 0 1 0")
        qvlib.run(exe, rundir, card(text, "* TREE_GAUGE * REGULARIZATION", "%d 0 0 0 0 %d" % (tree_gauge, asym)),
                  across)
        roots[name] = inside_energy_root(rundir)
        if n_correct == 0:
            continue
        reference = roots["quad_tri_across_long"][-STEPS:]
        worst = max(abs(u - v) for u, v in zip(roots[name][STEPS:], reference)) / max(reference)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-30s second period: root inside energy %.4f of its peak off the periodic state; %d correction "
              "solve(s) short, %d warning(s)" % (name, worst, stops, warned))
        if worst > 0.01 or stops or warned:
            failures.append("%s: second period %.4f of the peak off the periodic state, %d correction solve(s) "
                            "short, %d warning(s)" % (name, worst, stops, warned))
    gauge_gap("quad_tri_anti_periodic", roots["quad_tri_anti_periodic"], roots["quad_tri_anti_periodic_tree"],
              max(roots["quad_tri_across_long"][-STEPS:]), failures)
    # On the asymmetric matrix the same forest fixes the same gauge: the
    # symmetric matrix's run at every step.
    gauge_gap("quad_tri_anti_periodic_asymmetric", roots["quad_tri_anti_periodic_asymmetric"],
              roots["quad_tri_anti_periodic"], max(roots["quad_tri_across_long"][-STEPS:]), failures)

    # The bar's charge relaxes within a period, its field has no slow part:
    # the corrections (which leave nodal potentials alone) leave its steps
    # as they are, the charge balance of the steps after each correction
    # included (its old rate, from the two solutions before the step).
    plain = bar_heat(exe, work, "bar_plain", 0)
    peak = max(plain)
    for name, tree_gauge in (("bar_corrected", None), ("bar_corrected_asymmetric", -1),
                             ("bar_corrected_asymmetric_tree", 0)):
        corrected = bar_heat(exe, work, name, BAR_STEPS, tree_gauge)
        worst = max(abs(u - v) for u, v in zip(corrected, plain)) / peak if len(plain) == len(corrected) else 1.0
        stops = correction_stops(os.path.join(work, name))
        print("SUFCUR bar with eps = %d sigma dt, %s: corrected against plain steps, largest heat difference %.2e of "
              "the peak (%.1f W); %d correction solve(s) short of the tolerance" %
              (BAR_TAU_STEPS, {None: "symmetric", -1: "asymmetric without a tree gauge",
                               0: "asymmetric with tree gauge"}[tree_gauge], worst, peak,
               stops))
        if worst > 1.0e-6 or stops:
            failures.append("SUFCUR bar %s: corrected steps %.2e of the peak heat off the plain ones, %d correction "
                            "solve(s) short" % (name, worst, stops))

    # Second-order edges: the sheets of 10-node tetrahedra (24 edge
    # functions, every higher-order edge kept), against the last period of a
    # long plain run on the same mesh and steps: the root of the inside
    # magnetic energy at every step of the third period (the second for the
    # full anti-periodic form) within 1 % of its peak there, and the sheets'
    # heat over that period within 1 %, where the plain run's third period
    # is far off. The periodic form without a tree gauge on either matrix
    # (the asymmetric one gauges its correction by the forest, a segment of
    # each face among its edges), the anti-periodic form on the asymmetric
    # matrix under the tree gauge, and the simplified anti-periodic form
    # (third period, 1.5 %, as on first-order edges). The 18 edge functions
    # (EDGE_TYPE 1), whose plain run is that of the 24 (the same space for
    # E with the quadratic nodal potential), in the anti-periodic forms and
    # the periodic form against the same state: their edges hold the
    # gradients of the corners' linear hats only, the rest of the potential
    # stays on the mid-side nodes, and a periodic correction of the edges
    # alone left the third period 12 % off and its heat 3 %. With the 24
    # functions under the tree gauge, and with eliminated face segments and
    # BIRO_STYLE pairs, the edges do not carry every node gradient either:
    # on the symmetric matrix the correction takes the current of the
    # sheets' nodal potentials out of the edges' right-hand side from their
    # own rows (without it, its solves diverged or were left undone, 0.90
    # off), and leaves the potentials to the steps.
    mesh10 = screened_slab.quadratic(mesh, os.path.join(work, "shield10.bdf"))

    def second_order(text, edge_type=0, eliminated=False):
        return card(text, "* NODE_ORDER * EDGE_ORDER",
                    "2 2 0 0 0 0 1 0\n* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n%d %d %d" %
                    (edge_type, 0 if eliminated else -1, 0 if eliminated else -1))

    def heat_and_root(rundir):
        doc = json.load(open(os.path.join(rundir, "output.json")))
        return doc["HEAT"]["JOULE"]["1"], inside_energy_root(rundir)
    long10 = os.path.join(work, "long10")
    qvlib.run(exe, long10, with_heat(second_order(transient_input(static, f, LONG_PERIODS))), mesh10)
    heat10, root10 = heat_and_root(long10)
    settled_root10, settled_heat10 = root10[-STEPS:], sum(heat10[-STEPS:])
    peak10 = max(settled_root10)
    # name, N_CORRECT, TP_EEC_OPTION, TREE_GAUGE, asymmetric matrix,
    # EDGE_TYPE, eliminated (ELIMINATE_HIGHER_ORDER_EDGES and BIRO_STYLE 0),
    # the period compared, its bound.
    half = -(STEPS // 2)
    second_order_roots = {}
    for name, n_correct, option, tree_gauge, asym, edge_type, eliminated, period, bound in (
            ("edge_order_uncorrected", 0, 0, -1, False, 0, False, 3, None),
            ("edge_order_periodic", STEPS, 0, -1, False, 0, False, 3, 0.01),
            ("edge_order_periodic_asymmetric", STEPS, 0, -1, True, 0, False, 3, 0.01),
            ("edge_order_anti_periodic_asymmetric_tree", half, 0, 0, True, 0, False, 2, 0.01),
            ("edge_order_anti_periodic_asymmetric_tree_eliminated", half, 0, 0, True, 0, True, 2, 0.01),
            ("edge_order_anti_periodic_simplified", half, 1, -1, False, 0, False, 3, 0.015),
            ("edge_order_periodic_tree", STEPS, 0, 0, False, 0, False, 3, 0.01),
            ("edge_order_periodic_tree_eliminated", STEPS, 0, 0, False, 0, True, 3, 0.01),
            ("edge_order_periodic_eliminated", STEPS, 0, -1, False, 0, True, 3, 0.01),
            ("edge_order_periodic_asymmetric_tree", STEPS, 0, 0, True, 0, False, 3, 0.01),
            ("edge_order_periodic_asymmetric_tree_eliminated", STEPS, 0, 0, True, 0, True, 3, 0.01),
            ("edge_order_anti_periodic_tree", half, 0, 0, False, 0, False, 2, 0.01),
            ("edge_order_anti_periodic", half, 0, -1, False, 0, False, 2, 0.01),
            ("edge_order_anti_periodic_asymmetric", half, 0, -1, True, 0, False, 2, 0.01),
            ("edge_type_1_anti_periodic_asymmetric_tree", half, 0, 0, True, 1, False, 2, 0.01),
            ("edge_type_1_anti_periodic_tree", half, 0, 0, False, 1, False, 2, 0.01),
            ("edge_type_1_anti_periodic", half, 0, -1, False, 1, False, 2, 0.01),
            ("edge_type_1_anti_periodic_asymmetric", half, 0, -1, True, 1, False, 2, 0.01),
            ("edge_type_1_anti_periodic_simplified", half, 1, -1, False, 1, False, 3, 0.015),
            ("edge_type_1_periodic", STEPS, 0, -1, False, 1, False, 3, 0.01),
            ("edge_type_1_periodic_asymmetric", STEPS, 0, -1, True, 1, False, 3, 0.01),
            ("edge_type_1_periodic_asymmetric_eliminated", STEPS, 0, -1, True, 1, True, 3, 0.01),
            ("edge_type_1_periodic_tree", STEPS, 0, 0, False, 1, False, 3, 0.01),
            ("edge_type_1_periodic_asymmetric_tree", STEPS, 0, 0, True, 1, False, 3, 0.01)):
        rundir = os.path.join(work, name)
        text = second_order(transient_input(static, f, period, n_correct, 0, option), edge_type, eliminated)
        # The coil's load on second-order edges is regularized (REGULARIZATION
        # 0 would be taken as 1, with a warning).
        text = card(text, "* TREE_GAUGE * REGULARIZATION", "%d 1 0 0 0 %d" % (tree_gauge, 1 if asym else 0))
        qvlib.run(exe, rundir, with_heat(text), mesh10)
        heat, root = heat_and_root(rundir)
        second_order_roots[name] = root
        # The forms that solve the rows of the sheets' nodal potentials only
        # for the edges' right-hand side leave the charge relaxation alone:
        # their heat per period meets the settled one to 1e-3 (moving the
        # potentials too kicked it at every correction, 0.7 % off here).
        heat_bound = 1e-3 if name.startswith("edge_order_periodic_") and (tree_gauge == 0 or eliminated) else 0.01
        worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root10)) / peak10
        heat_gap = abs(sum(heat[-STEPS:]) / settled_heat10 - 1.0)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-52s period %d: root inside energy %.4f of its peak off the periodic state, heat per period %.4f off; "
              "%d correction solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops, warned))
        if bound is None:
            if worst < 0.5:
                failures.append("%s: the offset is gone already (%.3f)" % (name, worst))
        elif worst > bound or heat_gap > heat_bound or stops or warned:
            failures.append("%s: period %d %.4f of the peak off the periodic state, heat %.4f off, %d correction "
                            "solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops, warned))

    # The anti-periodic form of the 24 functions without a tree gauge grows
    # its forest on every edge with the sheets' node gradients left free
    # (their mid-side nodes lie inside the sheets, and those nodes'
    # potentials are gauge): E has the space of the 18 functions' with the
    # quadratic potential, and the two runs agree at every step (to the
    # steps' solves, 5e-5 of the peak; 1.3e-5 measured on the asymmetric
    # matrix, where the tree-gauged runs of the 24 functions lie 1.3 to 1.6 % of
    # the amplitude apart from these), on either matrix.
    for functions_24, functions_18 in (("edge_order_anti_periodic", "edge_type_1_anti_periodic"),
                                       ("edge_order_anti_periodic_asymmetric", "edge_type_1_anti_periodic_asymmetric")):
        gap = max(abs(u - v) for u, v in zip(second_order_roots[functions_24],
                                             second_order_roots[functions_18])) / peak10
        print("%s against %s: %.1e of the peak" % (functions_24, functions_18, gap))
        if gap > 5.0e-5:
            failures.append("%s: %.3e of the peak off %s" % (functions_24, gap, functions_18))
    # The anti-periodic form of the 18 functions without a tree gauge grows
    # its forest on the tetrahedra's corner edges: the tree-gauged run's
    # field at every step, on either matrix.
    for ungauged, gauged in (("edge_type_1_anti_periodic", "edge_type_1_anti_periodic_tree"),
                             ("edge_type_1_anti_periodic_asymmetric", "edge_type_1_anti_periodic_asymmetric_tree")):
        gauge_gap(ungauged, second_order_roots[ungauged], second_order_roots[gauged], peak10, failures)

    # The periodic form on the asymmetric matrix under the tree gauge at the
    # looser tolerances where a correction that took the steps' residuals
    # along the sheets' nearly curl-free fields grew the next one, and with
    # eliminated face segments or BIRO_STYLE pairs without a tree gauge,
    # which take no forest, and under the partial tree of edges along y
    # (TREE_GAUGE 2), which leaves node gradients free in the sheets (these
    # two at ICCG_CONV 1e-9; the pairs at 1e-8 too, below), the eliminated segments
    # also with the faces z = 0 and z = h paired by a translation (CYCLIC 1),
    # and TREE_GAUGE 4, whose band tree is empty here: it is taken as -1 and
    # runs on the forest (kept as 4, without the forest and the steps' gauge
    # correction, the third period grew to 5.7e4 times the peak at 1e-8);
    # the partial tree of edges across the sheets (TREE_GAUGE 1) with
    # eliminated face segments at 1e-8 (without the conductors' share its
    # solves broke down); on the symmetric matrix, which takes that share
    # above 1e-9, TREE_GAUGE 2 and the pairs at 1e-8 (without it 4 % and 2.6
    # % off): the third to fifth periods each within 1 % of
    # the periodic state, their heat within 1e-3, every correction solve at
    # its tolerance. At 1e-8 as well the forest's form with every edge kept
    # and the pairs on the asymmetric matrix, whose corrections take the
    # residuals the steps' solves left into their right-hand side (formed
    # from the period's two ends alone they took them along the sheets'
    # nearly curl-free fields: 2.05 % and 3.3 % off), and on the symmetric
    # matrix TREE_GAUGE 0 and the eliminated segments without a tree gauge
    # at 1e-7.
    def loose_periods(name, tolerance, tree_gauge, edges, periodic_z, asym, grid, settled_root, settled_heat):
        loose = os.path.join(work, "%s_%g" % (name, tolerance))
        os.makedirs(loose, exist_ok=True)
        _, static_loose, _, _ = screened_slab.model(loose, iccg_conv=tolerance, periodic_z=periodic_z)
        text = card(second_order(transient_input(static_loose, f, 5, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                    "%d 1 0 0 0 %d" % (tree_gauge, asym))
        text = card(text, "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges)
        rundir = os.path.join(loose, "run")
        qvlib.run(exe, rundir, with_heat(text), grid)
        heat, root = heat_and_root(rundir)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        peak = max(settled_root)
        for period in (3, 4, 5):
            steps = slice((period - 1) * STEPS, period * STEPS)
            worst = max(abs(u - v) for u, v in zip(root[steps], settled_root)) / peak
            heat_gap = abs(sum(heat[steps]) / settled_heat - 1.0)
            print("%s, ICCG_CONV %g, period %d: root inside energy %.4f of its peak off the periodic state, heat per "
                  "period %.4f off" % (name, tolerance, period, worst, heat_gap))
            if worst > 0.01 or heat_gap > 1e-3:
                failures.append("%s at ICCG_CONV %g: period %d %.4f of the peak off the periodic state, heat %.4f off"
                                % (name, tolerance, period, worst, heat_gap))
        if stops or warned:
            failures.append("%s at ICCG_CONV %g: %d correction solve(s) short, %d warning(s)"
                            % (name, tolerance, stops, warned))

    for name, tolerance, tree_gauge, edges, periodic_z, asym in (
            ("edge_order_periodic_asymmetric_tree", 1.0e-8, 0, "0 -1 -1", False, 1),
            ("edge_order_periodic_asymmetric_tree", 1.0e-9, 0, "0 -1 -1", False, 1),
            ("edge_order_periodic_asymmetric_eliminated", 1.0e-8, -1, "0 0 -1", False, 1),
            ("edge_order_periodic_asymmetric_eliminated", 1.0e-10, -1, "0 0 -1", False, 1),
            ("edge_order_periodic_asymmetric_pairs", 1.0e-9, -1, "0 -1 0", False, 1),
            ("edge_order_periodic_asymmetric_partial_tree", 1.0e-9, 2, "0 -1 -1", False, 1),
            ("edge_order_periodic_asymmetric_band_tree", 1.0e-9, 4, "0 -1 -1", False, 1),
            ("edge_order_periodic_asymmetric_eliminated_partners", 1.0e-8, -1, "0 0 -1", True, 1),
            ("edge_order_periodic_asymmetric_partial_tree_eliminated", 1.0e-8, 1, "0 0 -1", False, 1),
            ("edge_order_periodic_partial_tree", 1.0e-8, 2, "0 -1 -1", False, 0),
            ("edge_order_periodic_pairs", 1.0e-8, -1, "0 -1 0", False, 0),
            ("edge_order_periodic_asymmetric_forest", 1.0e-8, -1, "0 -1 -1", False, 1),
            ("edge_order_periodic_asymmetric_pairs", 1.0e-8, -1, "0 -1 0", False, 1),
            ("edge_order_periodic_tree", 1.0e-7, 0, "0 -1 -1", False, 0),
            ("edge_order_periodic_eliminated", 1.0e-7, -1, "0 0 -1", False, 0)):
        loose_periods(name, tolerance, tree_gauge, edges, periodic_z, asym, mesh10, settled_root10, settled_heat10)

    # The 24 edge functions with BIRO_STYLE pairs in the periodic form on
    # the asymmetric matrix without a tree gauge stop at input at ICCG_CONV
    # 1e-7, where their own steps drift along the slow mode (7.6 % off),
    # also under TREE_GAUGE 4, which is taken as -1 here; so does
    # the forest's form with every edge kept on the asymmetric matrix (up to
    # 8.0 % off at 1e-7 on sheets two cells thick), that form under the
    # partial trees and the anti-periodic form without one
    # (../refusals_at_input), every form under a tree gauge or with
    # eliminated segments or pairs at ICCG_CONV 1e-7 but TREE_GAUGE 0 and
    # the eliminated segments without a tree on the symmetric matrix (here
    # TREE_GAUGE 0 on the asymmetric matrix and TREE_GAUGE 1 with eliminated
    # segments on the symmetric one: 1.4 % and 3.4 % off), and those two at
    # 1e-6 (3.0 % off);
    # the anti-periodic form's forest beside nonconforming faces (QUAD_TRI
    # 1) on the asymmetric matrix, whose solves after each correction fall
    # short on sheets two cells across.
    unbuilt = "on other elements than 10-node tetrahedra of EDGE_TYPE 1"
    os.makedirs(os.path.join(work, "pairs_loose"), exist_ok=True)
    _, static_pairs, _, _ = screened_slab.model(os.path.join(work, "pairs_loose"), iccg_conv=1.0e-7)
    pairs_text = second_order(transient_input(static_pairs, f, 2, STEPS), 0, True)
    pairs_words = unbuilt + " and BIRO_STYLE 0 without a tree gauge (TREE_GAUGE -1) at ICCG_CONV above 1e-8 on " \
        "the asymmetric matrix"
    os.makedirs(os.path.join(work, "tree_looser"), exist_ok=True)
    _, static_looser, _, _ = screened_slab.model(os.path.join(work, "tree_looser"), iccg_conv=1.0e-7)
    looser_words = unbuilt + " under a tree gauge (TREE_GAUGE 0 to 3) or with ELIMINATE_HIGHER_ORDER_EDGES 0 or " \
        "BIRO_STYLE 0 at ICCG_CONV above 1e-8"
    os.makedirs(os.path.join(work, "tree_loosest"), exist_ok=True)
    _, static_loosest, _, _ = screened_slab.model(os.path.join(work, "tree_loosest"), iccg_conv=1.0e-6)
    loosest_words = unbuilt + " on the symmetric matrix (MATRIX_ASYMMETRICITY 0) under TREE_GAUGE 0 or with " \
        "ELIMINATE_HIGHER_ORDER_EDGES 0 without a tree gauge at ICCG_CONV above 1e-7"
    for name, text, words in (
            ("edge_order_pairs_loose", card(pairs_text, "* TREE_GAUGE * REGULARIZATION", "-1 1 0 0 0 1"), pairs_words),
            ("edge_order_pairs_loose_band_tree", card(pairs_text, "* TREE_GAUGE * REGULARIZATION", "4 1 0 0 0 1"),
             pairs_words),
            ("edge_order_tree_loosest_symmetric",
             card(second_order(transient_input(static_loosest, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                  "0 1 0 0 0 0"), loosest_words),
            ("edge_order_eliminated_loosest_symmetric",
             card(card(second_order(transient_input(static_loosest, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                       "-1 1 0 0 0 0"), "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", "0 0 -1"),
             loosest_words),
            ("edge_order_partial_tree_eliminated_looser_symmetric",
             card(card(second_order(transient_input(static_looser, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                       "1 1 0 0 0 0"), "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", "0 0 -1"),
             looser_words),
            ("edge_order_tree_looser",
             card(second_order(transient_input(static_looser, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                  "0 1 0 0 0 1"), looser_words),
            ("edge_order_forest_loose",
             card(second_order(transient_input(static_pairs, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                  "-1 1 0 0 0 1"),
             unbuilt + " on the asymmetric matrix (MATRIX_ASYMMETRICITY 1) without a tree gauge (TREE_GAUGE -1) and "
             "with every higher-order edge kept at ICCG_CONV above 1e-8"),
            ("quad_tri_anti_periodic_asymmetric_loose",
             card(asymmetric(transient_input(static_loosest, f, 2, half), -1), "* NODE_ORDER * EDGE_ORDER",
                  "1 1 0 1 0 0 1 0"),
             "QUAD_TRI 1 with the anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis "
             "(TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) on the asymmetric matrix (MATRIX_ASYMMETRICITY 1) at "
             "ICCG_CONV above 1e-7")):
        if not stops_at_input(exe, os.path.join(work, name), text, mesh, words):
            failures.append("%s correction of TRANSIENT 3: not stopped at input" % name)
    # Stops once the mesh is read, before the first step: the periodic form
    # on the asymmetric matrix without a tree gauge with eliminated face
    # segments on 20-node hexahedra beside 10-node tetrahedra of EDGE_TYPE 1
    # (here one lone tetrahedron of air beyond the outer plane), where the
    # bricks' form takes no forest and the tetrahedra's needs one; and the
    # periodic form on the asymmetric matrix without a tree gauge on the
    # tetrahedra with periodic partners (CYCLIC 1), whose forest is not
    # grown over second-order partners, as does the anti-periodic form of
    # the 18 functions without a tree gauge there.
    hex20 = with_lone_tetrahedron(hex20_layers(os.path.join(work, "hex20.bdf")), os.path.join(work, "hex20_tet10.bdf"))
    for name, control, edge_type, eliminated, n_correct, tree_asym, grid, words in (
            ("hexahedra_beside_tetrahedra_asymmetric_eliminated", static, 1, True, STEPS, "-1 1 0 0 0 1", hex20,
             "on a mesh of 20-node hexahedra and 10-node tetrahedra of EDGE_TYPE 1"),
            ("edge_order_periodic_asymmetric_partners", static_periodic, 0, False, STEPS, "-1 1 0 0 0 1", mesh10,
             "without a tree gauge (TREE_GAUGE -1) and EDGE_ORDER 2 on a mesh of other elements than 10-node "
             "tetrahedra or with periodic partners"),
            ("edge_type_1_anti_periodic_partners", static_periodic, 1, False, half, "-1 1 0 0 0 0", mesh10,
             "or with EDGE_ORDER 2 on a mesh of other elements than 10-node tetrahedra or with periodic partners")):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(grid, os.path.join(rundir, "pre_geom.bdf"))
        text = card(second_order(transient_input(control, f, 2, n_correct), edge_type, eliminated),
                    "* TREE_GAUGE * REGULARIZATION", tree_asym)
        qvlib.expect_stopped_after_mesh(exe, rundir, text, words, "magnetic")
    # 20-node hexahedra of EDGE_TYPE 0 in the forms built on 10-node
    # tetrahedra: the sheets two bricks thick (one for the BIRO_STYLE pairs,
    # which stop beside thicker conductors), every layer two by two bricks
    # across, against the last period of a long plain run on the same mesh:
    # the periodic form on the symmetric matrix under the tree gauge and with
    # eliminated face segments or pairs without one, and on the asymmetric
    # matrix under the tree gauge and with those without one (the conductors'
    # rate share, no forest; the tetrahedra's share of the tree-gauged form
    # left the third period 1.24 % off on these bricks), the third period
    # within 1 % of the settled peak (root of the inside energy) and its heat
    # within 1e-3; the anti-periodic form on the symmetric matrix under the
    # tree gauge, its second period, with EDGE_TYPE 1 too (the bricks keep
    # their own functions); the plain third period is far off. With
    # the faces z = 0 and z = h paired by a translation (CYCLIC 1) the
    # uniform field is the same (the long runs with and without the partners
    # settle alike to 1e-9), and the forms under the tree gauge meet it as
    # well.
    bricks = {split: hex20_layers(os.path.join(work, "hex20_%d.bdf" % split), split, 2) for split in (1, 2)}
    settled_bricks = {}
    for split, grid in bricks.items():
        rundir = os.path.join(work, "long_hex20_%d" % split)
        qvlib.run(exe, rundir, with_heat(second_order(transient_input(static, f, LONG_PERIODS))), grid)
        heat, root = heat_and_root(rundir)
        settled_bricks[split] = (root[-STEPS:], sum(heat[-STEPS:]))
    brick_roots = {}
    for name, split, n_correct, tree_gauge, asym, edges, period, bound in (
            ("hex20_uncorrected", 2, 0, -1, 0, "0 -1 -1", 3, None),
            ("hex20_periodic_tree", 2, STEPS, 0, 0, "0 -1 -1", 3, 0.01),
            ("hex20_periodic_eliminated", 2, STEPS, -1, 0, "0 0 -1", 3, 0.01),
            ("hex20_periodic_pairs", 1, STEPS, -1, 0, "0 -1 0", 3, 0.01),
            ("hex20_periodic_asymmetric_tree", 2, STEPS, 0, 1, "0 -1 -1", 3, 0.01),
            ("hex20_periodic_asymmetric_eliminated", 2, STEPS, -1, 1, "0 0 -1", 3, 0.01),
            ("hex20_periodic_asymmetric_pairs", 1, STEPS, -1, 1, "0 -1 0", 3, 0.01),
            ("hex20_anti_periodic_tree", 2, half, 0, 0, "0 -1 -1", 2, 0.01),
            ("hex20_edge_type_1_anti_periodic_tree", 2, half, 0, 0, "1 -1 -1", 2, 0.01),
            ("hex20_edge_type_1_periodic_tree", 2, STEPS, 0, 0, "1 -1 -1", 3, 0.01),
            ("hex20_edge_type_1_periodic_asymmetric_tree", 2, STEPS, 0, 1, "1 -1 -1", 3, 0.01),
            ("hex20_periodic_tree_partners", 2, STEPS, 0, 0, "0 -1 -1", 3, 0.01),
            ("hex20_periodic_asymmetric_tree_partners", 2, STEPS, 0, 1, "0 -1 -1", 3, 0.01),
            ("hex20_anti_periodic_tree_partners", 2, half, 0, 0, "0 -1 -1", 2, 0.01)):
        rundir = os.path.join(work, name)
        control = static_periodic if name.endswith("_partners") else static
        text = card(card(second_order(transient_input(control, f, period, n_correct)), "* TREE_GAUGE * REGULARIZATION",
                         "%d 1 0 0 0 %d" % (tree_gauge, asym)),
                    "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges)
        qvlib.run(exe, rundir, with_heat(text), bricks[split])
        heat, root = heat_and_root(rundir)
        brick_roots[name] = root
        settled_root, settled_heat = settled_bricks[split]
        worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root)) / max(settled_root)
        heat_gap = abs(sum(heat[-STEPS:]) / settled_heat - 1.0)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-40s period %d: root inside energy %.4f of its peak off the periodic state, heat per period %.5f off; "
              "%d correction solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops, warned))
        if bound is None:
            if worst < 0.5:
                failures.append("%s: the offset is gone already (%.3f)" % (name, worst))
        elif worst > bound or heat_gap > 1e-3 or stops or warned:
            failures.append("%s: period %d %.4f of the peak off the periodic state, heat %.5f off, %d correction "
                            "solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops, warned))
    # Without 10-node tetrahedra EDGE_TYPE 1 leaves the bricks the same
    # space as EDGE_TYPE 0, and each form the same choices: the two runs
    # alike at every step.
    for edge_type_1, edge_type_0 in (("hex20_edge_type_1_periodic_tree", "hex20_periodic_tree"),
                                     ("hex20_edge_type_1_periodic_asymmetric_tree", "hex20_periodic_asymmetric_tree"),
                                     ("hex20_edge_type_1_anti_periodic_tree", "hex20_anti_periodic_tree")):
        peak = max(brick_roots[edge_type_0])
        gap = max(abs(u - v) for u, v in zip(brick_roots[edge_type_1], brick_roots[edge_type_0])) / peak
        print("%s against %s: %.1e of the peak" % (edge_type_1, edge_type_0, gap))
        if gap > 1e-6:
            failures.append("%s: %.3e of the peak off %s" % (edge_type_1, gap, edge_type_0))
    # The same bricks beside one 10-node tetrahedron of air of EDGE_TYPE 1
    # (with_lone_tetrahedron): each node takes the rule of its own elements,
    # and the tetrahedron, which touches nothing, carries no field, so that
    # each corrected run is the bricks' own run of that form at every step
    # (1e-5 of the peak; EDGE_TYPE 1 on the bricks alone is EDGE_TYPE 0,
    # checked above), and meets their settled period within 1 %, heat within
    # 1e-3. (Taken by the tetrahedra's rule throughout, the periodic form
    # under the tree gauge came out 3.1 times the settled peak off in the
    # second period.)
    for name, split, n_correct, tree_gauge, asym, edges, period, alone in (
            ("hex20_tet10_periodic_tree", 2, STEPS, 0, 0, "1 -1 -1", 3, "hex20_edge_type_1_periodic_tree"),
            ("hex20_tet10_periodic_asymmetric_tree", 2, STEPS, 0, 1, "1 -1 -1", 3,
             "hex20_edge_type_1_periodic_asymmetric_tree"),
            ("hex20_tet10_periodic_eliminated", 2, STEPS, -1, 0, "1 0 -1", 3, "hex20_periodic_eliminated"),
            ("hex20_tet10_periodic_pairs", 1, STEPS, -1, 0, "1 -1 0", 3, "hex20_periodic_pairs"),
            ("hex20_tet10_anti_periodic_tree", 2, half, 0, 0, "1 -1 -1", 2, "hex20_edge_type_1_anti_periodic_tree")):
        rundir = os.path.join(work, name)
        grid = with_lone_tetrahedron(bricks[split], os.path.join(work, "hex20_tet10_%d.bdf" % split))
        text = card(card(second_order(transient_input(static, f, period, n_correct)), "* TREE_GAUGE * REGULARIZATION",
                         "%d 1 0 0 0 %d" % (tree_gauge, asym)),
                    "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges)
        qvlib.run(exe, rundir, with_heat(text), grid)
        heat, root = heat_and_root(rundir)
        settled_root, settled_heat = settled_bricks[split]
        worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root)) / max(settled_root)
        heat_gap = abs(sum(heat[-STEPS:]) / settled_heat - 1.0)
        gap = max(abs(u - v) for u, v in zip(root, brick_roots[alone])) / max(brick_roots[alone])
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-40s period %d: root inside energy %.4f of its peak off the periodic state, heat per period %.5f off, "
              "%.1e of the peak off the bricks alone; %d correction solve(s) short, %d warning(s)"
              % (name, period, worst, heat_gap, gap, stops, warned))
        if worst > 0.01 or heat_gap > 1e-3 or gap > 1e-5 or stops or warned or len(root) != len(brick_roots[alone]):
            failures.append("%s: period %d %.4f of the peak off the periodic state, heat %.5f off, %.3e off the "
                            "bricks alone, %d correction solve(s) short, %d warning(s)"
                            % (name, period, worst, heat_gap, gap, stops, warned))
    # In one mesh with sheets of 10-node tetrahedra of EDGE_TYPE 1 that carry
    # their own screening currents (bricks_beside_tetrahedra), each model
    # meets its own settled period of a long plain run of that mesh within
    # 1 % of its peak, heat within 1e-3: the periodic form on either matrix
    # under the tree gauge and with eliminated face segments on the
    # symmetric matrix without one, the anti-periodic form on either matrix
    # under the tree gauge.
    both, both_static = bricks_beside_tetrahedra(work, bricks[2], mesh10, f)

    def both_input(periods, n_correct, tree_gauge, asym, edges):
        text = transient_input(both_static, f, periods, n_correct)
        return with_heat(card(card(second_order(text), "* TREE_GAUGE * REGULARIZATION",
                                   "%d 1 0 0 0 %d" % (tree_gauge, asym)),
                              "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges))

    def both_models(rundir):
        heat = json.load(open(os.path.join(rundir, "output.json")))["HEAT"]["JOULE"]
        return {"bricks": (inside_energy_root(rundir, "3"), heat["1"]),
                "tetrahedra": (inside_energy_root(rundir, "4"), heat["5"])}
    rundir = os.path.join(work, "long_hex20_beside_tet10")
    qvlib.run(exe, rundir, both_input(LONG_PERIODS, 0, -1, 0, "1 -1 -1"), both)
    settled_both = {k: (root[-STEPS:], sum(heat[-STEPS:])) for k, (root, heat) in both_models(rundir).items()}
    for name, n_correct, tree_gauge, asym, edges, period in (
            ("hex20_beside_tet10_periodic_tree", STEPS, 0, 0, "1 -1 -1", 3),
            ("hex20_beside_tet10_periodic_asymmetric_tree", STEPS, 0, 1, "1 -1 -1", 3),
            ("hex20_beside_tet10_periodic_eliminated", STEPS, -1, 0, "1 0 -1", 3),
            ("hex20_beside_tet10_anti_periodic_tree", half, 0, 0, "1 -1 -1", 2),
            ("hex20_beside_tet10_anti_periodic_asymmetric_tree", half, 0, 1, "1 -1 -1", 2)):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, both_input(period, n_correct, tree_gauge, asym, edges), both)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        for model, (root, heat) in both_models(rundir).items():
            settled_root, settled_heat = settled_both[model]
            worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root)) / max(settled_root)
            heat_gap = abs(sum(heat[-STEPS:]) / settled_heat - 1.0)
            print("%-48s %-10s period %d: root inside energy %.4f of its peak off the periodic state, heat per "
                  "period %.5f off; %d correction solve(s) short, %d warning(s)"
                  % (name, model, period, worst, heat_gap, stops, warned))
            if worst > 0.01 or heat_gap > 1e-3 or stops or warned:
                failures.append("%s, %s: period %d %.4f of the peak off the periodic state, heat %.5f off, %d "
                                "correction solve(s) short, %d warning(s)"
                                % (name, model, period, worst, heat_gap, stops, warned))
    # Antiperiodic partners on second-order edges: the half-turn sheet of
    # 10-node tetrahedra and of 20-node hexahedra (half_turn_sheet), against
    # a long plain run on the same mesh: on the tetrahedra the periodic form
    # on the asymmetric matrix with eliminated face segments and with the
    # pairs without a tree gauge (no forest, the partners taken as they
    # are), on the bricks the periodic form on the asymmetric matrix under
    # the tree gauge and the anti-periodic form on the symmetric one; the
    # third (second) period within 1 % of the settled peak, its heat within
    # 1e-3.
    for kind, runs in (("tet10", (("tet10_half_turn_periodic_asymmetric_eliminated", STEPS, -1, 1, "0 0 -1", 3),
                                  ("tet10_half_turn_periodic_asymmetric_pairs", STEPS, -1, 1, "0 -1 0", 3))),
                       ("hex20", (("hex20_half_turn_periodic_asymmetric_tree", STEPS, 0, 1, "0 -1 -1", 3),
                                  ("hex20_half_turn_anti_periodic_tree", half, 0, 0, "0 -1 -1", 2)))):
        grid, control = half_turn_sheet(work, kind=kind)
        rundir = os.path.join(work, "long_%s_half_turn" % kind)
        qvlib.run(exe, rundir, with_heat(second_order(transient_input(control, f, LONG_PERIODS))), grid)
        heat, root = heat_and_root(rundir)
        settled_root, settled_heat = root[-STEPS:], sum(heat[-STEPS:])
        for name, n_correct, tree_gauge, asym, edges, period in runs:
            rundir = os.path.join(work, name)
            text = card(card(second_order(transient_input(control, f, period, n_correct)),
                             "* TREE_GAUGE * REGULARIZATION", "%d 1 0 0 0 %d" % (tree_gauge, asym)),
                        "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges)
            qvlib.run(exe, rundir, with_heat(text), grid)
            heat, root = heat_and_root(rundir)
            worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root)) / max(settled_root)
            heat_gap = abs(sum(heat[-STEPS:]) / settled_heat - 1.0)
            stops, warned = correction_stops(rundir), warnings_of(rundir)
            print("%-48s period %d: root inside energy %.4f of its peak off the periodic state, heat per period "
                  "%.5f off; %d correction solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops,
                                                                          warned))
            if worst > 0.01 or heat_gap > 1e-3 or stops or warned:
                failures.append("%s: period %d %.4f of the peak off the periodic state, heat %.5f off, %d correction "
                                "solve(s) short, %d warning(s)" % (name, period, worst, heat_gap, stops, warned))
    # The periodic form with BIRO_STYLE pairs without a tree gauge on sheets
    # two cells thick (their middle plane's nodes lie off their faces with
    # the air) stops once the mesh is read on the asymmetric matrix and on
    # the symmetric one at ICCG_CONV 1e-8: there the corrections left the
    # offset nearly whole (the conductors' rate share holds it). So
    # does the form under a partial tree with eliminated face segments on the
    # asymmetric matrix, and on the symmetric one at ICCG_CONV 1e-8: under
    # the tree across the sheets (TREE_GAUGE 1) the corrections left the
    # offset nearly whole (73 % off in the third period).
    xs, h = screened_slab.layers()
    thick = os.path.join(work, "thick.bdf")
    qvlib.layered_bdf(thick, [xs[0], xs[1], (xs[1] + xs[2]) / 2] + xs[2:-2] + [(xs[-3] + xs[-2]) / 2, xs[-2], xs[-1]],
                      [2, 1, 1] + [3] * screened_slab.CELLS_GAP + [1, 1, 2], h)
    thick10 = screened_slab.quadratic(thick, os.path.join(work, "thick10.bdf"))
    thick_words = "is not available beside conductors of 10-node tetrahedra more than one cell across"
    os.makedirs(os.path.join(work, "thick_loose"), exist_ok=True)
    _, static_thick_loose, _, _ = screened_slab.model(os.path.join(work, "thick_loose"), iccg_conv=1.0e-8)
    for name, control, tree_gauge, asym, edges, words in (
            ("pairs_thick_sheets", static, -1, 1, "0 -1 0",
             "is not available beside conductors more than one cell across"),
            ("pairs_thick_sheets_symmetric", static_thick_loose, -1, 0, "0 -1 0",
             "is not available beside conductors more than one cell across"),
            ("partial_tree_eliminated_thick_sheets", static, 1, 1, "0 0 -1", thick_words),
            ("partial_tree_eliminated_thick_sheets_symmetric", static_thick_loose, 3, 0, "0 0 -1", thick_words)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(thick10, os.path.join(rundir, "pre_geom.bdf"))
        text = card(card(second_order(transient_input(control, f, 2, STEPS)), "* TREE_GAUGE * REGULARIZATION",
                         "%d 1 0 0 0 %d" % (tree_gauge, asym)),
                    "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *", edges)
        qvlib.expect_stopped_after_mesh(exe, rundir, text, words, "magnetic")
    # The anti-periodic form of the 18 functions without a tree gauge keeps
    # no gauge of the nodal potentials inside the sheets (the corners'
    # gradients are the edges', and its forest fixes them): on the sheets two
    # cells thick its second period meets a long plain run's settled one on
    # that mesh within 1 % of the peak, heat within 1e-3.
    rundir = os.path.join(work, "long_thick10")
    qvlib.run(exe, rundir, with_heat(second_order(transient_input(static, f, LONG_PERIODS), 1)), thick10)
    heat, root = heat_and_root(rundir)
    settled_root, settled_heat = root[-STEPS:], sum(heat[-STEPS:])
    # So does that of the 24 functions, whose forest leaves every node
    # gradient of the sheets free (inside them the nodal potentials are gauge),
    # on either matrix, on the asymmetric one at its loosest ICCG_CONV 1e-7
    # (heat within 5e-3 there).
    os.makedirs(os.path.join(work, "thick_1e-7"), exist_ok=True)
    _, static_thick_1e7, _, _ = screened_slab.model(os.path.join(work, "thick_1e-7"), iccg_conv=1.0e-7)
    for name, control, edge_type, asym, heat_bound in (
            ("edge_type_1_anti_periodic_thick_sheets", static, 1, 0, 1e-3),
            ("edge_order_anti_periodic_thick_sheets", static, 0, 0, 1e-3),
            ("edge_order_anti_periodic_asymmetric_thick_sheets", static_thick_1e7, 0, 1, 5e-3)):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, with_heat(card(second_order(transient_input(control, f, 2, half), edge_type),
                                              "* TREE_GAUGE * REGULARIZATION", "-1 1 0 0 0 %d" % asym)), thick10)
        heat, root = heat_and_root(rundir)
        worst = max(abs(u - v) for u, v in zip(root[-STEPS:], settled_root)) / max(settled_root)
        heat_gap = abs(sum(heat[-STEPS:]) / settled_heat - 1.0)
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%s period 2: root inside energy %.4f of its peak off the periodic state, heat per period %.5f off; "
              "%d correction solve(s) short, %d warning(s)" % (name, worst, heat_gap, stops, warned))
        if worst > 0.01 or heat_gap > heat_bound or stops or warned:
            failures.append("%s: period 2 %.4f of the peak off the periodic state, heat %.5f off, %d correction "
                            "solve(s) short, %d warning(s)" % (name, worst, heat_gap, stops, warned))
    # On those sheets (the same plain run with the 24 functions) at
    # ICCG_CONV 1e-8 the forest's form and the partial tree of edges along y
    # (TREE_GAUGE 2) with every edge kept on the asymmetric matrix, whose
    # corrections formed from the period's two ends alone came out up to
    # 5.4 % and 1.3 % off (TREE_GAUGE 2's plain steps drift up to 0.99 % off
    # the converged ones there), and TREE_GAUGE 0 on the symmetric matrix at
    # 1e-7; and on the symmetric matrix at 1e-9 the partial tree of edges
    # across the sheets (TREE_GAUGE 1) with eliminated face segments and the
    # BIRO_STYLE pairs without a tree gauge, whose corrections formed from
    # the period's ends alone took the field 63 % and 4.4 % off: the third
    # to fifth periods within 1 %, heat within 1e-3.
    for name, tolerance, tree_gauge, edges, asym in (
            ("thick_periodic_asymmetric_forest", 1.0e-8, -1, "0 -1 -1", 1),
            ("thick_periodic_asymmetric_partial_tree", 1.0e-8, 2, "0 -1 -1", 1),
            ("thick_periodic_tree", 1.0e-7, 0, "0 -1 -1", 0),
            ("thick_periodic_partial_tree_eliminated", 1.0e-9, 1, "0 0 -1", 0),
            ("thick_periodic_pairs", 1.0e-9, -1, "0 -1 0", 0)):
        loose_periods(name, tolerance, tree_gauge, edges, False, asym, thick10, settled_root, settled_heat)
    # The anti-periodic form on the faces z = 0 and z = h paired by a
    # translation (CYCLIC 1): without a tree gauge its forest grows on the
    # node groups that the partners tie. Its second period meets the
    # periodic state within 1 % of the amplitude at every step, as the
    # tree-gauged run's does, and the two agree at every step.
    boundary = {}
    for name, tree_gauge in (("anti_periodic_periodic_boundary", -1), ("anti_periodic_periodic_boundary_tree", 0)):
        rundir = os.path.join(work, name)
        text = card(transient_input(static_periodic, f, 2, -(STEPS // 2)), "* TREE_GAUGE * REGULARIZATION",
                    "%d 0 0 0 0 0" % tree_gauge)
        qvlib.run(exe, rundir, text, mesh)
        boundary[name] = inside_field(rundir, second)
        worst = max(abs(u - v) for u, v in zip(boundary[name], settled)) / amplitude
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-36s second period: largest inside field difference %.4f of the amplitude; %d correction solve(s) "
              "short, %d warning(s)" % (name, worst, stops, warned))
        if worst > 0.01 or stops or warned:
            failures.append("%s: second period %.4f of the amplitude off the periodic state, %d correction solve(s) "
                            "short, %d warning(s)" % (name, worst, stops, warned))
    gauge_gap("anti-periodic correction on periodic boundaries", boundary["anti_periodic_periodic_boundary"],
              boundary["anti_periodic_periodic_boundary_tree"], amplitude, failures)
    # The anti-periodic form on an antiperiodic boundary: one sheet of the
    # pair, its middle plane paired with itself by a half-turn about z
    # (half_turn_sheet). Its long plain run settles on the whole pair's
    # (half the inside energy: the root over sqrt 2, to 1e-6 of the peak);
    # without a tree gauge the forest grows over the partners with the sign
    # turned, and on either matrix the second period meets the settled one
    # within 1 % of its peak, as the tree-gauged run does, the two alike.
    half_mesh, half_static = half_turn_sheet(work)
    whole_mesh, whole_static = half_turn_sheet(work, whole=True)
    settled_half = {}
    for name, grid, control in (("long_half_turn", half_mesh, half_static),
                                ("long_half_turn_whole", whole_mesh, whole_static)):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, transient_input(control, f, LONG_PERIODS), grid)
        settled_half[name] = inside_energy_root(rundir)[-STEPS:]
    half_peak = max(settled_half["long_half_turn"])
    gap = max(abs(u - v / math.sqrt(2.0)) for u, v in zip(settled_half["long_half_turn"],
                                                          settled_half["long_half_turn_whole"])) / half_peak
    print("half-turn sheet, settled against the whole pair: %.2e of the peak" % gap)
    if gap > 1e-6:
        failures.append("half-turn sheet: settled %.3e of the peak off the whole pair's" % gap)
    antiperiodic = {}
    for name, tree_gauge, asym in (("anti_periodic_half_turn", -1, 0), ("anti_periodic_half_turn_asymmetric", -1, 1),
                                   ("anti_periodic_half_turn_tree", 0, 0), ("half_turn_uncorrected", -1, 0)):
        rundir = os.path.join(work, name)
        n_correct = 0 if name.endswith("uncorrected") else -(STEPS // 2)
        text = card(transient_input(half_static, f, 2, n_correct), "* TREE_GAUGE * REGULARIZATION",
                    "%d 0 0 0 0 %d" % (tree_gauge, asym))
        qvlib.run(exe, rundir, text, half_mesh)
        antiperiodic[name] = inside_energy_root(rundir)[STEPS:2 * STEPS]
        worst = max(abs(u - v) for u, v in zip(antiperiodic[name], settled_half["long_half_turn"])) / half_peak
        stops, warned = correction_stops(rundir), warnings_of(rundir)
        print("%-36s second period: root inside energy %.4f of its peak off the periodic state; %d correction "
              "solve(s) short, %d warning(s)" % (name, worst, stops, warned))
        if n_correct == 0:
            if worst < 0.5:
                failures.append("%s: the offset is gone already (%.3f)" % (name, worst))
        elif worst > 0.01 or stops or warned:
            failures.append("%s: second period %.4f of the peak off the periodic state, %d correction solve(s) "
                            "short, %d warning(s)" % (name, worst, stops, warned))
    for name in ("anti_periodic_half_turn", "anti_periodic_half_turn_asymmetric"):
        gauge_gap(name, antiperiodic[name], antiperiodic["anti_periodic_half_turn_tree"], half_peak, failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction of the dielectric analysis: passed")


qvlib.main(body)
