"""J x B forces of conductor sources (DCCURR) in a static run.

Straight bars of square section W x W run along z through an air box
|x|, |y| <= X, 0 <= z <= LZ; each carries the current I its DCCURR feeds
through its z = 0 face and returns through the outer boundary at z = LZ.
The A x n = 0 condition of the outer boundary leaves the field two-
dimensional (A = Az(x, y) z), with Az = 0 on the side walls: the field of a
bar is that of its line currents and their images in the walls.

1. One bar at the centre of the box, air and box a reduced-potential region
   holding the uniform field B0 (a UNIF COIL element): the force on the bar
   is I LZ z x B0 (the images of the bar's own current push it equally from
   all sides).
2. Two bars at x = -D/2 and x = +D/2 carrying I1 and I2 in the same sense
   attract, each with mu0 I1 I2 LZ / (2 pi D) in open space; the walls add
   the forces of the images (4 % here), which the reference sums, the two
   sections integrated point by point, so the bars' finite size is exact
   too. The walls push the bars unequally (each bar's own images pull it
   with its own current squared), so the reference of each bar is its own.

Each force is checked in the printed table (output.json FORCE_J_B per
material) and in the element rows of the "force_J_B" result file, which must
sum to the table's entry."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

X, LZ, H, W = 0.1, 0.02, 0.005, 0.01
NZ = 2
XS = [-X + i * H for i in range(int(round(2 * X / H)) + 1)]
ZS = [LZ * k / NZ for k in range(NZ + 1)]
B0 = 0.1


def node_id(i, j, k):
    return 1 + i + len(XS) * (j + len(XS) * k)


def grid_index(x):
    return int(round((x + X) / H))


def write_mesh(path, bars):
    """bars: (material, terminal surface id, centre x) per bar; the rest air (1)."""
    faces = []
    for mat, surface, xc in bars:
        for j in range(grid_index(-W / 2), grid_index(W / 2)):
            for i in range(grid_index(xc - W / 2), grid_index(xc + W / 2)):
                faces.append((204, surface, [node_id(i, j, 0), node_id(i, j + 1, 0), node_id(i + 1, j + 1, 0),
                                             node_id(i + 1, j, 0)]))

    def material(c):
        for mat, _, xc in bars:
            if abs(c[0] - xc) < W / 2 and abs(c[1]) < W / 2:
                return mat
        return 1
    qvlib.write_hex_grid(path, "bars in an air box", XS, XS, ZS, material, faces)


def dccurr(series, mat, surface, current):
    return ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 0\n"
            "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r 5.0e7 0\n" % (series, mat, surface, current))


def control(materials, source):
    text = qvlib.control_input(materials=materials, mesh_file=2, magnetic=0, energy=0, tree_gauge=-1,
                               div_iterations=100000, iccg_conv=1.0e-10, source=source)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    # The force_J_B result file (element rows).
    return qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 1 0 0 0 0 0 0 0 0")


def table_force(doc, mat):
    entry = doc.get("FORCE_J_B", {}).get("FORCE", {}).get(str(mat))
    if not entry:
        qvlib.fail("output.json has no FORCE_J_B entry of material %d: %s" % (mat, doc.get("FORCE_J_B")))
    while isinstance(entry[0], list):
        entry = entry[-1]
    return entry[:3]


def file_forces(rundir, elements_of):
    """The element rows of the force_J_B file summed per material (elements_of: element -> material)."""
    sums = {}
    for line in open(os.path.join(rundir, "force_J_B")):
        v = line.replace(",", " ").split()
        if len(v) >= 5 and v[0].isdigit():
            try:
                f = [float(a) for a in v[1:4]]
            except ValueError:
                continue
            m = elements_of.get(int(v[0]))
            if m is None:
                qvlib.fail("force_J_B has a row of element %s outside the bars" % v[0])
            s = sums.setdefault(m, [0.0, 0.0, 0.0])
            for k in range(3):
                s[k] += f[k]
    return sums


def bar_elements(bars):
    out, e = {}, 0
    for k in range(NZ):
        for j in range(len(XS) - 1):
            for i in range(len(XS) - 1):
                e += 1
                c = ((XS[i] + XS[i + 1]) / 2, (XS[j] + XS[j + 1]) / 2)
                for mat, _, xc in bars:
                    if abs(c[0] - xc) < W / 2 and abs(c[1]) < W / 2:
                        out[e] = mat
    return out


def image_force(x1, y1, I1, x2, y2, I2, terms=30):
    """Force per length (x, y) on a line current I1 at (x1, y1) from a line
    current I2 at (x2, y2) and from the images of I2 in the walls |x|, |y| = X
    (Az = 0 there); I2 at the same point as I1 gives the images alone."""
    fx = fy = 0.0
    for m in range(-terms, terms + 1):
        for sx, px in ((1, x2 + 4 * m * X), (-1, 2 * X - x2 + 4 * m * X)):
            for n in range(-terms, terms + 1):
                for sy, py in ((1, y2 + 4 * n * X), (-1, 2 * X - y2 + 4 * n * X)):
                    rx, ry = x1 - px, y1 - py
                    r2 = rx * rx + ry * ry
                    if r2 < 1e-20:
                        continue
                    c = -qvlib.MU0 * I1 * I2 * sx * sy / (2 * math.pi * r2)
                    fx += c * rx
                    fy += c * ry
    return fx, fy


GAUSS3 = [(-0.7745966692414834, 5 / 9), (0.0, 8 / 9), (0.7745966692414834, 5 / 9)]


def section_points(xc, current):
    """Line currents standing for the bar's section (3 x 3 Gauss points)."""
    return [(xc + 0.5 * W * u, 0.5 * W * v, current * wu * wv / 4.0) for u, wu in GAUSS3 for v, wv in GAUSS3]


def direct(x1, y1, I1, x2, y2, I2):
    rx, ry = x1 - x2, y1 - y2
    r2 = rx * rx + ry * ry
    if r2 < 1e-20:
        return 0.0, 0.0
    c = -qvlib.MU0 * I1 * I2 / (2 * math.pi * r2)
    return c * rx, c * ry


def bar_reference(xa, Ia, xb, Ib):
    """(Fx, Fy) on the bar at xa (current Ia) from the bar at xb (current Ib)
    and the images of both in the walls; the bar's own direct pull cancels
    within it."""
    fx = fy = 0.0
    pa, pb = section_points(xa, Ia), section_points(xb, Ib)
    for x1, y1, i1 in pa:
        for x2, y2, i2 in pb:
            a, b = image_force(x1, y1, i1, x2, y2, i2, terms=12)
            fx, fy = fx + a, fy + b
        for x2, y2, i2 in pa:
            a, b = image_force(x1, y1, i1, x2, y2, i2, terms=12)
            da, db = direct(x1, y1, i1, x2, y2, i2)
            fx, fy = fx + a - da, fy + b - db
    return fx * LZ, fy * LZ


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    # 1. One bar in the uniform field B0 along y.
    I = 100.0
    rundir = os.path.join(work, "uniform")
    os.makedirs(rundir, exist_ok=True)
    bars = [(2, 10, 0.0)]
    write_mesh(os.path.join(rundir, "pre_geom"), bars)
    # A_FORM 2: A = -B0 x z, which has no part along the z = 0 and z = LZ
    # walls (the symmetric gauge B x r / 2 would have one there).
    unif = "*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\nUNIF 0.0 %r 0.0 2\n" % B0
    source = qvlib.coil_source([unif], potential=1) + dccurr(7, 2, 10, I)
    doc = qvlib.run(exe, rundir, control([(1, 1, 0, 1.0), (2, 0, 0, 1.0)], source))
    F = table_force(doc, 2)
    expected = (-I * LZ * B0, 0.0, 0.0)
    err = math.sqrt(sum((F[k] - expected[k]) ** 2 for k in range(3))) / abs(expected[0])
    print("bar in a uniform field: F = (%.6e, %.6e, %.6e) N, I L x B = (%.6e, 0, 0) N, error %.3f %%"
          % (F[0], F[1], F[2], expected[0], 100 * err))
    if err > 0.005:
        failures.append("bar in a uniform field: %.3f %% off I L x B" % (100 * err))
    sums = file_forces(rundir, bar_elements(bars))
    if 2 not in sums or any(abs(sums[2][k] - F[k]) > 1e-4 * abs(F[0]) for k in range(3)):
        failures.append("bar in a uniform field: the force_J_B rows sum to %s, the table gives %s" % (sums.get(2), F))

    # 2. Two parallel bars.
    D, I1, I2 = 0.04, 300.0, 200.0
    rundir = os.path.join(work, "two_bars")
    os.makedirs(rundir, exist_ok=True)
    bars = [(2, 10, -D / 2), (3, 11, D / 2)]
    write_mesh(os.path.join(rundir, "pre_geom"), bars)
    doc = qvlib.run(exe, rundir, control([(1, 0, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                                         dccurr(7, 2, 10, I1) + dccurr(8, 3, 11, I2)))
    F1, F2 = table_force(doc, 2), table_force(doc, 3)
    open_space = qvlib.MU0 * I1 * I2 * LZ / (2 * math.pi * D)
    refs = (bar_reference(-D / 2, I1, D / 2, I2), bar_reference(D / 2, I2, -D / 2, I1))
    print("two bars: F1 = (%.6e, %.6e, %.6e) N, F2 = (%.6e, %.6e, %.6e) N" % (tuple(F1) + tuple(F2)))
    print("two bars: mu0 I1 I2 L / (2 pi d) = %.6e N; with the walls' images bar 1 gets (%.6e, %.6e) N, "
          "bar 2 (%.6e, %.6e) N" % ((open_space,) + refs[0] + refs[1]))
    for name, F, ref in (("bar 1", F1, refs[0]), ("bar 2", F2, refs[1])):
        err = math.hypot(F[0] - ref[0], F[1] - ref[1]) / open_space
        print("two bars: %s %.3f %% off its reference (the walls' share %.3f %%)"
              % (name, 100 * err, 100 * abs(abs(ref[0]) - open_space) / open_space))
        if err > 0.01 or abs(F[2]) > 1e-6 * open_space:
            failures.append("two bars: %s %.3f %% off its reference" % (name, 100 * err))
    if F1[0] <= 0.0 or F2[0] >= 0.0:
        failures.append("two bars: currents in the same sense do not attract: %s %s" % (F1, F2))
    sums = file_forces(rundir, bar_elements(bars))
    for mat, F in ((2, F1), (3, F2)):
        if mat not in sums or any(abs(sums[mat][k] - F[k]) > 1e-4 * open_space for k in range(3)):
            failures.append("two bars: the force_J_B rows of material %d sum to %s, the table gives %s"
                            % (mat, sums.get(mat), F))
    if failures:
        qvlib.fail("; ".join(failures))
    print("J x B of conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
