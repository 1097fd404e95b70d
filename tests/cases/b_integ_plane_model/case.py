"""B by volume-element integration in a plane model (GEOMETRY 1: a 2-D
mesh extruded by one layer DELTA_Z that stands for a device infinitely
long in z).

- Currents: a square conductor (0.2 m x 0.2 m, 16 cells) whose elements
  each carry 100 A along z (ELMCUR from the lower face to the upper one) in
  air. At points outside it B is the field of the infinitely long square bar
  of uniform current density (the integral of the line-current field over
  its section), and far away about mu0 I / (2 pi r) with I = 1600 A. The
  layer thickness does not enter: DELTA_Z 0.01 m and 0.5 m give one field.
- Coil force (COIL_FORCE): a straight filament of 10 A along z, 1 m long,
  beside the bar is pulled with I L x B of the bar's field.
- Magnetization: the iron bar of the same section (mu_r 1000) in the
  uniform field of a UNIF source along x. With the iron listed (and no COIL
  series), B integrated at points far from the bar is the field of a line
  dipole, (2 (m . r) r / r^2 - m) / (2 pi r^2), of the bar's moment per unit
  length m = integral of (B - mu0 H) over the section, taken from the
  element fields of the "magnetic" file (the bar's symmetry leaves no
  quadrupole; the next terms are 1e-4 of it there).
- The models turned about z and the layered ones (GEOMETRY 2 to 4) are
  three-dimensional meshes: ../b_integ_turned_layered checks them against
  the fields of magnets."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

H = 0.05
N = 10  # cells from the centre to the edge


def write_plane_mesh(path, inside):
    xs = [(-N + i) * H for i in range(2 * N + 1)]
    nx = len(xs)
    out = ["* plane model", "GRID"]
    for j in range(nx):
        for i in range(nx):
            out.append("%d %r %r 0" % (1 + i + nx * j, xs[i], xs[j]))
    out += ["      -1", "CONC"]
    e = 0
    for j in range(nx - 1):
        for i in range(nx - 1):
            e += 1
            c = ((xs[i] + xs[i + 1]) / 2, (xs[j] + xs[j + 1]) / 2)
            n = [1 + i + nx * j, 2 + i + nx * j, 2 + i + nx * (j + 1), 1 + i + nx * (j + 1)]
            out.append("%d 204 %d %s" % (e, 3 if inside(c) else 2, " ".join(map(str, n))))
    out.append("      -1")
    open(path, "w").write("\n".join(out) + "\n")


def in_bar(c):
    return abs(c[0]) < 0.1 and abs(c[1]) < 0.1


POINTS = [(0.3, 0.0, 0.0), (0.0, 0.25, 0.0), (0.2, 0.2, 0.0), (-0.35, 0.1, 0.0), (0.15, -0.3, 0.0), (4.0, 3.0, 0.0)]


def bar_field(I, p, n=200):
    """B of the infinitely long square bar |x|, |y| < 0.1 of uniform current
    I along z at the point p (midpoint sum of n x n line currents)."""
    bx = by = 0.0
    h = 0.2 / n
    for i in range(n):
        for j in range(n):
            x, y = -0.1 + (i + 0.5) * h, -0.1 + (j + 0.5) * h
            dx, dy = p[0] - x, p[1] - y
            r2 = dx * dx + dy * dy
            bx -= dy / r2
            by += dx / r2
    c = 2e-7 * I / (n * n)
    return bx * c, by * c


def plane_input(source, materials, delta_z, b_integ=3, geometry=1, magnetic=0, points=POINTS, coil_force=0):
    section = qvlib.b_integ_section(points, mat_ids=[3], coil_series=[])
    text = qvlib.control_input(materials, source, mesh_file=2, b_integ=b_integ, b_integ_section=section,
                               magnetic=magnetic, energy=0, tree_gauge=0, iccg_conv=1e-10, max_iterations=20000,
                               coil_force=coil_force)
    return qvlib.swap(text, "PITCH(M) *\n0 0 0 0 0\n", "PITCH(M) *\n%d %r 0 0 0\n" % (geometry, delta_z))


def rows_of(doc):
    rows = doc["B_INTEG"]["B"]
    return rows[-1] if isinstance(rows[0][0], list) else rows


ELMCUR = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 1 1 0 0\n"
          "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n3 1 2 100.0 0 0\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    results = {}
    for dz in (0.01, 0.5):
        d = os.path.join(work, "bar_current_dz%g" % dz)
        os.makedirs(d, exist_ok=True)
        write_plane_mesh(os.path.join(d, "pre_geom2D"), in_bar)
        doc = qvlib.run(exe, d, plane_input(ELMCUR, [(2, 0, 0, 1.0), (3, 0, 0, 1.0)], dz))
        results[dz] = rows_of(doc)
    for k, p in enumerate(POINTS):
        bx, by = bar_field(1600.0, p)
        row = results[0.01][k]
        err = math.hypot(row[3] - bx, row[4] - by)
        print("bar current at (%g, %g): B (%.6e, %.6e, %.1e) T, the bar's field (%.6e, %.6e)" %
              (p[0], p[1], row[3], row[4], row[5], bx, by))
        if err > 2e-4 * math.hypot(bx, by) or abs(row[5]) > 1e-12:
            qvlib.fail("plane bar current: B at %r misses the bar's field by %.3e" % (p, err))
        other = results[0.5][k]
        if max(abs(other[i] - row[i]) for i in (3, 4, 5)) > 1e-9 * math.hypot(bx, by):
            qvlib.fail("plane bar current: DELTA_Z changes B at %r: %r against %r" % (p, other, row))
    far = results[0.01][-1]
    r = math.hypot(4.0, 3.0)
    if abs(math.hypot(far[3], far[4]) - 2e-7 * 1600.0 / r) > 1e-3 * 2e-7 * 1600.0 / r:
        qvlib.fail("far from the bar B is not mu0 I / (2 pi r)")

    # The coil force on a straight filament along z (GCE- integration
    # element, 1 m long, 10 A) at x = 0.3 m beside the bar: I L x B of the
    # bar's field there, a pull towards the bar for parallel currents.
    d = os.path.join(work, "bar_current_coil_force")
    os.makedirs(d, exist_ok=True)
    write_plane_mesh(os.path.join(d, "pre_geom2D"), in_bar)
    gce = ("*GCE   * CURRENT(A) *\nGCE- 10.0\n*  XS  YS  ZS  XE  YE  ZE *\n0.3 0 -0.5 0.3 0 0.5\n"
           "* W1X W1Y W1Z W2X W2Y W2Z *\n0.002 0 0 0 0.002 0\n* NDIV * INT_X * INT_Y * INT_Z *\n4 3 3 0\n")
    doc = qvlib.run(exe, d, plane_input(ELMCUR + qvlib.coil_source([gce], series=2),
                                        [(2, 1, 0, 1.0), (3, 0, 0, 1.0)], 0.01, b_integ=0, coil_force=1))
    divisions = doc.get("COIL_FORCE", {}).get("2", {})
    if not divisions:
        qvlib.fail("no coil forces of series 2 in output.json: %r" % doc.get("COIL_FORCE"))
    last = lambda v: last(v[-1]) if isinstance(v, list) and v and isinstance(v[0], list) else v
    force = [sum(last(v)[k] for v in divisions.values()) for k in range(3)]
    by = bar_field(1600.0, (0.3, 0.0))[1]
    expected = -10.0 * 1.0 * by
    print("coil force on the filament: (%.6e, %.6e, %.6e) N, I L B = %.6e N" % (force[0], force[1], force[2], expected))
    if abs(force[0] - expected) > 1e-3 * abs(expected) or max(abs(force[1]), abs(force[2])) > 1e-6 * abs(expected):
        qvlib.fail("the coil force misses I L x B of the bar's field")

    # The magnetization of the iron bar in a uniform field along x.
    mu_r, area = 1000.0, H * H
    far = [(10.0, 0.0, 0.0), (0.0, 10.0, 0.0), (6.0, 8.0, 0.0), (-7.0, 7.0, 0.0)]
    d = os.path.join(work, "bar_iron")
    os.makedirs(d, exist_ok=True)
    write_plane_mesh(os.path.join(d, "pre_geom2D"), in_bar)
    doc = qvlib.run(exe, d, plane_input(qvlib.coil_source([qvlib.unif(1.0, 0.0, 0.0)]),
                                        [(2, 1, 0, 1.0), (3, 0, 0, mu_r)], 0.02, magnetic=3, points=far))
    m = [0.0, 0.0]
    iron = [r for r in qvlib.magnetic_csv(d) if r[1] == 3]
    if len(iron) != 16:
        qvlib.fail("the magnetic file holds %d iron elements" % len(iron))
    for r in iron:
        for k in range(2):
            m[k] += (1.0 - 1.0 / mu_r) * r[5 + k] * area
    print("moment of the bar per unit length: (%.6e, %.6e) T m^2" % tuple(m))
    if not m[0] > 0.01:
        qvlib.fail("the iron bar is not magnetized along the field")
    for p, row in zip(far, rows_of(doc)):
        r2 = p[0] * p[0] + p[1] * p[1]
        md = m[0] * p[0] + m[1] * p[1]
        expected = [(2.0 * md * p[k] / r2 - m[k]) / (2.0 * math.pi * r2) for k in range(2)]
        err = math.hypot(row[3] - expected[0], row[4] - expected[1])
        print("bar magnetization at (%g, %g): B (%.6e, %.6e, %.1e) T, line dipole (%.6e, %.6e)" %
              (p[0], p[1], row[3], row[4], row[5], expected[0], expected[1]))
        if err > 1e-3 * math.hypot(*expected) or abs(row[5]) > 1e-12:
            qvlib.fail("plane iron bar: B at %r misses the line dipole by %.3e" % (p, err))

    print("B integration in plane models: passed")


qvlib.main(body)
