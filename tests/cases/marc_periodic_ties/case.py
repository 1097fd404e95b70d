"""Periodic models from a Marc mesh (INPUT_MESH_FILE 8), whose servo links
tie the nodes of one side of the periodic boundary to the other.

The slab model of ../periodic_coil_sector (an iron slab of mu_r 100 above a
rectangular coil in a box of reduced potential, air around), one period
0 <= x <= 0.4 m under a translation by 0.4 m:

- periodic: the Marc sector equals the same sector from the native mesh
  text, whose faces the geometric search pairs (the path of every NASTRAN
  mesh), and the model of two periods with both coils meshed;
- antiperiodic (SYMMETRICITY 1): the Marc sector equals the native sector
  and the model of two periods whose second coil carries the opposite
  current, periodic over 0.8 m;
- the ties may be written either way round (tied node on either side);
- the node potentials of an electrostatic run: a grounded bottom plate and
  a top electrode over part of one period (so that the sides of the period
  are no planes of symmetry): the charge of the Marc sector equals that of
  the native sector and, periodic, half that of two periods (periodic over
  both); antiperiodic, that of two periods whose second electrode is at the
  opposite potential;
  both differ from the sector with free sides;
- a tie that the condition does not map, and ties that pair no face, stop
  the run in pre-processing with a message; a second CYCLIC condition
  beside the ties is refused at input."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import qvlib
import npcase

H = 0.05
TOL = 1.0e-9  # of the peak |B|: the same discrete problem
# The tree of the gauge follows the order of the elements, and with it the
# discrete source field of the coil at the border of its reduced region: the
# models whose elements stand in another order (the native grid in grid
# order, the two periods) agree to this fraction of the peak.
TOL_ORDER = 1.0e-4


def rect(x, current=1000):
    return ("*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\nRECT %g 0\n"
            "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   B(m)   *   R(m)   *   W(m)   *   H(m)   *\n"
            "%r 0 -0.1 0.06 0.1 0.02 0.02 0.04\n" % (current, x))


def grid(x1):
    xs = [i * H for i in range(int(round(x1 / H)) + 1)]
    ys = [-0.4 + i * H for i in range(17)]
    return xs, ys, ys


def material(coils):
    def m(c):
        if 0.1 < c[2] < 0.2:
            return 1
        for i, xc in enumerate(coils):
            if abs(c[0] - xc) < 0.15 and abs(c[1]) < 0.2 and -0.25 < c[2] < 0.05:
                return 2 if i == 0 else 4
        return 3
    return m


def hexes(xs, ys, zs, mat):
    nx, ny = len(xs), len(ys)

    def node(i, j, k):
        return 1 + i + nx * (j + ny * k)
    out = []
    for k in range(len(zs) - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                c = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                n = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                     node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]
                out.append((len(out) + 1, mat(c), n))
    return out, node


def write_native(path, xs, ys, zs, mat):
    """The native mesh text of the same grid, its elements in the order of
    the Marc file (grouped by material)."""
    elements, node = hexes(xs, ys, zs, mat)
    out = ["* slab over a coil", "GRID    (I12,3E16.8)"]
    nx, ny, nz = len(xs), len(ys), len(zs)
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                out.append("%12d%16.8e%16.8e%16.8e" % (node(i, j, k), xs[i], ys[j], zs[k]))
    out += ["      -1", "CONC    (8I12)"]
    for e in sorted(elements, key=lambda e: e[1]):
        out.append("%12d%12d%12d" % (e[0], 308, e[1]) + "".join("%12d" % v for v in e[2][:5]))
        out.append("".join("%12d" % v for v in e[2][5:]))
    out.append("      -1")
    open(path, "w").write("\n".join(out) + "\n")


def write_marc(path, xs, ys, zs, mat, tie_from_left=False, skew=False, one_tie=False):
    """The Marc input: connectivity blocks (one per material, Marc type 113),
    coordinates, and one servo link per node of the face x = x1 tying it to
    its partner on x = 0 (or the other way round)."""
    elements, node = hexes(xs, ys, zs, mat)
    out = ["slab over a coil, Marc"]
    for m in sorted({e[1] for e in elements}):
        out += ["connectivity", " 0 0 1 0 0 %d" % m]
        out += ["%d 113 %s" % (e[0], " ".join(str(v) for v in e[2])) for e in elements if e[1] == m]
    nx, ny, nz = len(xs), len(ys), len(zs)
    out += ["coordinates", " 3 %d 0 1" % (nx * ny * nz)]
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                out.append("%d %.10e %.10e %.10e" % (node(i, j, k), xs[i], ys[j], zs[k]))
    ties = []
    for k in range(nz):
        for j in range(ny):
            left, right = node(0, j, k), node(nx - 1, j, k)
            if skew and j == 3 and k == 3:
                left = node(1, j, k)
            ties.append((left, right) if tie_from_left else (right, left))
    if one_tie:
        ties = ties[:1]
    out += ["servo link", " %d" % len(ties)]
    for tied, retained in ties:
        out += [" 1 1 %d" % tied, " 1 %d" % retained, " 1.0"]
    open(path, "w").write("\n".join(out) + "\n")


def model(work, name, x1, coils, period, antiperiodic=False, marc=False, grouped=False, **marc_options):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    xs, ys, zs = grid(x1)
    mat = material([c[0] for c in coils])
    if marc:
        write_marc(os.path.join(d, "pre_geom.dat"), xs, ys, zs, mat, **marc_options)
    elif grouped:
        write_native(os.path.join(d, "pre_geom"), xs, ys, zs, mat)
    else:
        qvlib.write_hex_grid(os.path.join(d, "pre_geom"), "slab over a coil", xs, ys, zs, mat)
    sources = qvlib.coil_source([rect(*coils[0])]) + "".join(
        qvlib.coil_source([rect(*c)], potential=2, series=2) for c in coils[1:])
    text = qvlib.control_input([(1, 0, 0, 100.0), (2, 1, 0, 1.0), (3, 0, 0, 1.0), (4, 2, 0, 1.0)], sources,
                               mesh_file=8 if marc else 2, tree_gauge=0, iccg_conv=1.0e-11, max_iterations=20000)
    text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY",
                           "1 %d 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0" % (1 if antiperiodic else 0,
                                                                                        period))
    return d, text


def solve(work, name, *args, **kw):
    d, text = model(work, name, *args, **kw)
    qvlib.run(EXE, d + "/", text)
    return d, qvlib.magnetic_csv(d)


def centres(rows):
    return {(round(r[2], 6), round(r[3], 6), round(r[4], 6)): r[5:8] for r in rows}


def compare(what, part, whole, tol=TOL):
    b = centres(whole)
    peak = max(math.sqrt(sum(v * v for v in r)) for r in b.values())
    worst, n = 0.0, 0
    for k, v in centres(part).items():
        if k not in b:
            qvlib.fail("%s: no element of the other model at %s" % (what, k))
        worst = max(worst, math.sqrt(sum((v[j] - b[k][j]) ** 2 for j in range(3))))
        n += 1
    print("%s: %d elements, worst |dB| %.3e T of peak %.3e T" % (what, n, worst, peak))
    if not worst <= tol * peak:
        qvlib.fail("%s: B differs by %.3e T of %.3e T" % (what, worst, peak))


def stops(work, name, message, **marc_options):
    d, text = model(work, name, 0.4, [(0.2,)], 0.4, marc=True, **marc_options)
    with open(os.path.join(d, "input"), "w") as f:
        f.write(text)
    with open(os.path.join(d, ".stdout"), "w") as out, open(os.path.join(d, ".stderr"), "w") as err:
        status = subprocess.call([EXE, "-d", d + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    err = open(os.path.join(d, ".stderr")).read()
    if status != 1 or message not in err:
        qvlib.fail("%s: status %d, expected the stop with '%s':\n%s" % (name, status, message, err))
    if "Solve_equation is completed" in open(os.path.join(d, "check"), errors="replace").read():
        qvlib.fail("%s: the stop came after the solve" % name)
    print("%s: stopped" % name)


# ---------------------------------------------------------------- node potentials

A_ES = 0.02  # period (m)


def native_to_marc(native, marc, period):
    """The Marc form of a native mesh of hexahedra (308) and quadrilaterals
    (204), with a servo link tying each node of x = period to the node of
    x = 0 at the same y and z."""
    lines = open(native).read().splitlines()
    g, c = lines.index("GRID    (I12,3E16.8)"), lines.index("CONC    (8I12)")
    nodes = {}
    for l in lines[g + 1:c - 1]:
        v = l.split()
        nodes[int(v[0])] = tuple(float(a) for a in v[1:4])
    values = " ".join(lines[c + 1:-1]).split()
    elements, k = [], 0
    while k < len(values):
        kind = int(values[k + 1])
        n = 8 if kind == 308 else 4
        elements.append((int(values[k]), {308: 113, 204: 111}[kind], int(values[k + 2]),
                         [int(a) for a in values[k + 3:k + 3 + n]]))
        k += 3 + n
    out = ["native mesh in Marc form"]
    for m in sorted({e[2] for e in elements}):
        out += ["connectivity", " 0 0 1 0 0 %d" % m]
        out += ["%d %d %s" % (e[0], e[1], " ".join(map(str, e[3]))) for e in elements if e[2] == m]
    out += ["coordinates", " 3 %d 0 1" % len(nodes)]
    out += ["%d %.10e %.10e %.10e" % ((n,) + p) for n, p in sorted(nodes.items())]
    left = {(round(p[1], 9), round(p[2], 9)): n for n, p in nodes.items() if abs(p[0]) < 1e-12}
    ties = [(n, left[(round(p[1], 9), round(p[2], 9))]) for n, p in sorted(nodes.items())
            if abs(p[0] - period) < 1e-12]
    out += ["servo link", " %d" % len(ties)]
    for tied, retained in ties:
        out += [" 1 1 %d" % tied, " 1 %d" % retained, " 1.0"]
    open(marc, "w").write("\n".join(out) + "\n")


def plates(work, name, periods, symmetricity=None, marc=False, opposite=False):
    """The electrostatic model of `periods` periods in x; symmetricity None:
    no CYCLIC condition (free sides)."""
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    cells = 8 * periods
    xs = [A_ES * i / 8 for i in range(cells + 1)]
    ys, zs = [0.0, 0.005, 0.01], [0.0, 0.001, 0.002, 0.003, 0.004]
    top = lambda p: (lambda i, j, k: i // 8 == p and 1 <= i % 8 <= 3)
    faces = [(11, 2, 0, lambda i, j, k: True), (12, 2, len(zs) - 1, top(0))]
    source = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n" \
             "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 2 0\n"
    if periods == 2:
        faces.append((13, 2, len(zs) - 1, top(1)) if opposite else (12, 2, len(zs) - 1, top(1)))
        if opposite:
            source += "EPOTSUF 3 13 1 3 0\n"
    npcase.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, k: 1, faces)
    text = npcase.control_input(2, ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 1.0 0 0 0"], source,
                                functions=(0.0, 100.0, -100.0), mesh_file=8 if marc else 2, iccg=1e-12)
    if marc:
        native_to_marc(d + "pre_geom", d + "pre_geom.dat", xs[-1])
        os.remove(d + "pre_geom")
    if symmetricity is not None:
        text = text.replace("N_CYCLIC * SLIDE_OPTION *\n0 0 0 0 0 0 0 0\n",
                            "N_CYCLIC * SLIDE_OPTION *\n1 %d 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0\n"
                            % (symmetricity, xs[-1]))
    npcase.run(EXE, d, text)
    return npcase.sources_table(d)[2][1]


def close(what, x, y, tol):
    print("%s: %.12e against %.12e" % (what, x, y))
    if not abs(x - y) <= tol * abs(y):
        qvlib.fail("%s: %r, expected %r" % (what, x, y))


def node_potentials(work):
    free = plates(work, "es_free_sides", 1)
    q = plates(work, "es_marc_periodic", 1, 0, marc=True)
    close("electrode charge, periodic: Marc against native", q, plates(work, "es_native_periodic", 1, 0), 1e-9)
    close("electrode charge, periodic: Marc against half of two periods", q,
          plates(work, "es_two_periods", 2, 0) / 2, 1e-7)
    qa = plates(work, "es_marc_antiperiodic", 1, 1, marc=True)
    close("electrode charge, antiperiodic: Marc against native", qa,
          plates(work, "es_native_antiperiodic", 1, 1), 1e-9)
    close("electrode charge, antiperiodic: Marc against two periods of opposite electrodes", qa,
          plates(work, "es_two_periods_opposite", 2, 0, opposite=True), 1e-7)
    for what, value in (("periodic", q), ("antiperiodic", qa)):
        if abs(value - free) < 1e-3 * abs(free):
            qvlib.fail("the %s charge %r is that of free sides %r" % (what, value, free))


def body():
    global EXE
    EXE, work = sys.argv[1], sys.argv[2]
    d, marc = solve(work, "marc_periodic", 0.4, [(0.2,)], 0.4, marc=True)
    check = open(os.path.join(d, "check")).read()
    # 17 x 17 ties; 16 x 16 face pairs.
    if "no nodes in servo link = 289\n" not in check or "periodic face pairs by the servo links = 256\n" not in check:
        qvlib.fail("marc_periodic: the tie counts are missing from the check file")
    n_marc = qvlib.unknowns(d)
    d, native = solve(work, "native_periodic", 0.4, [(0.2,)], 0.4, grouped=True)
    if qvlib.unknowns(d) != n_marc:
        qvlib.fail("unknowns: Marc %s, native %s" % (n_marc, qvlib.unknowns(d)))
    compare("periodic: Marc against native", marc, native)
    _, grid_order = solve(work, "native_periodic_grid_order", 0.4, [(0.2,)], 0.4)
    compare("periodic: Marc against native in grid order", marc, grid_order, TOL_ORDER)
    _, whole = solve(work, "two_periods", 0.8, [(0.2,), (0.6,)], 0.8)
    compare("periodic: native in grid order against two periods", grid_order, whole, 1e-9)
    compare("periodic: Marc against two periods", marc, whole, TOL_ORDER)
    _, reversed_ties = solve(work, "marc_periodic_ties_reversed", 0.4, [(0.2,)], 0.4, marc=True,
                             tie_from_left=True)
    compare("periodic: ties written the other way round", reversed_ties, marc)

    _, marc = solve(work, "marc_antiperiodic", 0.4, [(0.2,)], 0.4, antiperiodic=True, marc=True)
    _, native = solve(work, "native_antiperiodic", 0.4, [(0.2,)], 0.4, antiperiodic=True, grouped=True)
    compare("antiperiodic: Marc against native", marc, native)
    _, grid_order = solve(work, "native_antiperiodic_grid_order", 0.4, [(0.2,)], 0.4, antiperiodic=True)
    _, whole = solve(work, "two_periods_opposite", 0.8, [(0.2,), (0.6, -1000)], 0.8)
    compare("antiperiodic: native in grid order against two periods of opposite coils", grid_order, whole, 1e-9)
    compare("antiperiodic: Marc against two periods of opposite coils", marc, whole, TOL_ORDER)
    # The antiperiodic field is not the periodic one.
    pb, ab = centres(qvlib.magnetic_csv(os.path.join(work, "marc_periodic"))), centres(marc)
    if max(abs(pb[k][0] - ab[k][0]) for k in pb) < 0.1 * max(abs(v[0]) for v in pb.values()):
        qvlib.fail("the antiperiodic sector has the periodic field")

    stops(work, "tie_off_the_condition", "which CYCLIC condition 1 (kind 1) does not map onto each other", skew=True)
    stops(work, "ties_pair_no_face", "tie pair no boundary face under CYCLIC condition 1", one_tie=True)
    node_potentials(work)
    # The ties hold one condition: a second one is refused at input.
    d, text = model(work, "two_conditions", 0.4, [(0.2,)], 0.4, marc=True)
    text = text.replace("1 0 0 0 0 0 0 0\n*   DX(m)", "1 0 0 0 0 0 2 0\n*   DX(m)").replace(
        "\n0.4 0 0\n", "\n0.4 0 0\n* CYCLIC * SYMMETRICITY * MESH_NO *\n1 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0.8 0\n")
    qvlib.expect_refused_at_input(EXE, d, text, "INPUT_MESH_FILE 8 with more than one CYCLIC condition: a second periodic condition beside "
                                                "the servo links of a Marc mesh is not defined")
    print("marc periodic ties: passed")


qvlib.main(body)
