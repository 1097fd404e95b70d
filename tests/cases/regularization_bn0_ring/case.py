"""An iron ring r1 < r < r2 (mu_r 1000) round a line current I on the z axis,
in the slab 0 < z < T between two Bn = 0 planes, as a quarter model (Ht = 0
planes x = 0 and y = 0). The air on both sides of the ring is the reduced
region of the COIL source, the ring the total region. By Ampere's law
H = I / (2 pi r) everywhere, and in the ring B = mu0 mu_r I / (2 pi r).

The regularization of the COIL load (REGULARIZATION 1) takes the discrete
gradients out of the load. The load lives on the faces of the ring; the
edges of those faces on the Bn = 0 planes carry no unknown, so the rim nodes
there have no gradient in the system: were their potential left free, the
projection would take the whole surface current of the faces for a gradient
and remove the field (B of 1e-9 T in the ring). Checked: linear and
nonlinear rings, ungauged and with the tree gauge, regularized or not, each
against Ampere's law element by element and against the flux of the ring's
cross-section; the regularized runs against the tree-gauged ones. The mesh is
a structured grid in (r, theta, z) of hexahedra."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I = 1000.0
R1, R2, R = 0.06, 0.1, 0.14
T = 0.02
RADII = qvlib.grid_lines([((0.0, R1), 3), ((R1, R2), 4), ((R2, R), 2)])
LAYERS = qvlib.grid_lines([((0.0, T), 2)])
CELLS = 12  # per quarter turn
# Saturating iron: B = mu0 H + BS tanh(H / HS).
BS, HS = 1.6, 2000.0


def B_of_H(h):
    return qvlib.MU0 * h + BS * math.tanh(h / HS)


def quarter_mesh(path):
    """The grid RADII x (0 .. 90 degrees in CELLS) x LAYERS: prisms round the
    axis, hexahedra outside; material 2 the ring, 1 the air."""
    nr, nt, nz = len(RADII), CELLS + 1, len(LAYERS)
    index = {}
    out = ["* a quarter of an iron ring round a line current", "GRID    (I12,3E16.8)"]
    for k, z in enumerate(LAYERS):
        for j in range(nt):
            a = 0.5 * math.pi * j / CELLS
            c, s = (0.0, 1.0) if j == CELLS else (math.cos(a), math.sin(a))
            for i, r in enumerate(RADII):
                if i == 0 and j > 0:
                    index[i, j, k] = index[0, 0, k]  # the axis
                    continue
                index[i, j, k] = len(index) + 1 - sum(1 for (p, q, m) in index if p == 0 and q > 0)
                out.append("%12d%16.8e%16.8e%16.8e" % (index[i, j, k], r * c, r * s, z))
    out += ["      -1", "CONC    (8I12)"]
    e = 0
    for k in range(nz - 1):
        for j in range(nt - 1):
            for i in range(nr - 1):
                e += 1
                material = 2 if R1 <= 0.5 * (RADII[i] + RADII[i + 1]) <= R2 else 1
                if i == 0:
                    n = [index[0, j, k], index[1, j, k], index[1, j + 1, k],
                         index[0, j, k + 1], index[1, j, k + 1], index[1, j + 1, k + 1]]
                    out.append("%12d%12d%12d" % (e, 306, material) + "".join("%12d" % v for v in n[:5]))
                    out.append("%12d" % n[5])
                    continue
                n = [index[i, j, k], index[i + 1, j, k], index[i + 1, j + 1, k], index[i, j + 1, k],
                     index[i, j, k + 1], index[i + 1, j, k + 1], index[i + 1, j + 1, k + 1], index[i, j + 1, k + 1]]
                out.append("%12d%12d%12d" % (e, 308, material) + "".join("%12d" % v for v in n[:5]))
                out.append("".join("%12d" % v for v in n[5:]))
    out.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def control(tree_gauge, regularization, nonlinear):
    line = ("*LINE    * CURRENT(A) *\nLINE %r\n"
            "*            X0(m)    *  Y0(m)  *  Z0(m)   *   DX   *   DY   *   DZ    *\n0 0 0 0 0 1\n" % I)
    curves = "0 0 0 0 0\n"
    if nonlinear:
        points = [(h, B_of_H(h)) for h in [0.0] + [25.0 * 1.25 ** k for k in range(40)]]
        curves = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
        curves += "".join("%.10e %.10e\n" % p for p in points)
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 1 if nonlinear else 0, 1000.0)],
                               source=qvlib.coil_source([line], potential=1), tree_gauge=tree_gauge,
                               nonlinear=1 if nonlinear else 0, newton_conv=1.0e-6, newton_iterations=40,
                               bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)], ht0_planes=[(1, 0, 0, 0), (0, 1, 0, 0)],
                               energy=0, mesh_file=2, curves=curves)
    return qvlib.card(text, "REGULARIZATION", "%d %d 0 0 %d 0" % (tree_gauge, regularization, 1 if nonlinear else 0))


def ring_field(exe, work, mesh, name, tree_gauge, regularization, nonlinear):
    """{element: (r, B_theta)} of the ring's elements."""
    rundir = os.path.join(work, name)
    qvlib.run(exe, rundir, control(tree_gauge, regularization, nonlinear), mesh)
    if regularization and "--- Calculation of regularization potential -----" not in \
            open(os.path.join(rundir, "output"), errors="replace").read():
        qvlib.fail("%s: no regularization solve in the output" % name)
    field = {}
    for number, material, x, y, z, bx, by, bz, b in qvlib.magnetic_csv(rundir):
        if material == 2:
            r = math.hypot(x, y)
            field[number] = (r, (-y * bx + x * by) / r, bz)
    if len(field) != 4 * CELLS * (len(LAYERS) - 1):
        qvlib.fail("%s: %d ring elements in the magnetic file" % (name, len(field)))
    return field


def check_ampere(name, field, nonlinear):
    """B_theta of every ring element against Ampere's law at its centre, and
    the flux of one cross-section (a column of elements at one angle: the
    element centres at one theta) against the integral of the law."""
    law = (lambda r: B_of_H(I / (2 * math.pi * r))) if nonlinear else \
        (lambda r: qvlib.MU0 * 1000.0 * I / (2 * math.pi * r))
    worst = max(abs(b - law(r)) / law(r) for r, b, bz in field.values())
    axial = max(abs(bz) for r, b, bz in field.values())
    mean = sum(b for r, b, bz in field.values()) / len(field)
    # Flux of the cross-section: the elements of one angle, B at the centre
    # times the cell's area (midpoint rule over each cell), against the
    # integral of the law (midpoint rule, fine).
    radii = [r for r in RADII if R1 - 1e-12 <= r <= R2 + 1e-12]
    by_radius = {}
    for r, b, bz in field.values():
        by_radius.setdefault(round(r, 6), []).append(b)
    centres = sorted(by_radius)
    if len(centres) != len(radii) - 1:
        qvlib.fail("%s: the ring's elements lie at %d radii, %d expected" % (name, len(centres), len(radii) - 1))
    flux = sum(sum(by_radius[c]) / len(by_radius[c]) * (radii[k + 1] - radii[k]) * T
               for k, c in enumerate(centres))
    n = 2000
    exact = sum(law(R1 + (R2 - R1) * (j + 0.5) / n) for j in range(n)) * (R2 - R1) / n * T
    ferr = abs(flux - exact) / exact
    print("%s: mean B_theta in the ring %.4f T, worst element against Ampere's law %.3f %%, largest Bz %.2e T, "
          "flux of the cross-section %.5e Wb against %.5e Wb (%.3f %%)"
          % (name, mean, 100 * worst, axial, flux, exact, 100 * ferr))
    if worst > 0.02 or ferr > 0.01 or axial > 1e-3 * mean:
        qvlib.fail("%s: the field in the ring is not that of Ampere's law (mean B %.4g T)" % (name, mean))


def compare(name, field, reference):
    worst = max(abs(field[e][1] - reference[e][1]) / abs(reference[e][1]) for e in reference)
    print("%s against the tree gauge: largest difference of B_theta %.2e" % (name, worst))
    if worst > 1e-3:
        qvlib.fail("%s differs from the tree-gauged run by %.2e" % (name, worst))


# name, TREE_GAUGE, REGULARIZATION, nonlinear
ROWS = (
    ("tree", 0, 0, False),
    ("plain", -1, 0, False),
    ("regularized", -1, 1, False),
    ("regularized_tree", 0, 1, False),
    ("nonlinear_tree", 0, 0, True),
    ("nonlinear_regularized", -1, 1, True),
)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = os.path.join(work, "ring.txt")
    os.makedirs(work, exist_ok=True)
    quarter_mesh(mesh)
    fields = {}
    for name, tree, reg, nonlinear in ROWS:
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        with open(mesh) as f, open(os.path.join(rundir, "pre_geom"), "w") as g:
            g.write(f.read())
        fields[name] = ring_field(exe, work, None, name, tree, reg, nonlinear)
        check_ampere(name, fields[name], nonlinear)
    for name, tree, reg, nonlinear in ROWS:
        if reg:
            compare(name, fields[name], fields["nonlinear_tree" if nonlinear else "tree"])
    print("regularization bn0 ring: passed")


if __name__ == "__main__":
    qvlib.main(body)
