"""B integration (print B_INTEG) in models turned about z and layered
(GEOMETRY 2 to 4), whose elements are those of three-dimensional meshes.

A magnet of recoil permeability mu0 (MU 1) is uniformly magnetized, M0 = 1 T
along z, whatever the field: M = B - mu0 H is M0 in every element, so the
integrated field of its material is that of the uniform magnetization alone,
which is the field of its surface charges +-M0/mu0 on the faces across z
(computed here independently).

- A cylinder of radius R and length L, the section r < R, |z| < L/2 of a 2-D
  mesh in the x-z plane turned about z: GEOMETRY 3, a closed turn of 12
  layers of 30 degrees under the cylindrical metric (the elements follow the
  arcs), and of 36 layers of 10 degrees with the Cartesian metric
  (METRIC_MOD -1, straight-sided elements: the polygon's volume is short of
  the circle's by 0.5 %); GEOMETRY 2, one layer of 30 degrees with the
  images of the whole turn given by the symmetry card (ROTATION 12). B at
  points on and off the axis against the field of the equivalent solenoid
  (surface current M0/mu0) by the filament loops' elliptic integrals, within
  1 %.
- COIL_FORCE: a coaxial loop beside the turned cylinder is pulled by the
  equivalent solenoid, I M0/mu0 (M(z0 + L/2) - M(z0 - L/2)) with Maxwell's
  mutual inductance M of two loops, within 1 %.
- A cuboid (2a x 2b x c) of a layered model (GEOMETRY 4: the rectangle of a
  2-D mesh in the x-y plane in the layers of the file "2D_to_3D"), against
  the field of its charged faces by a midpoint rule, within 0.5 %."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

M0 = 1.0
R, L = 0.05, 0.1
A, B, C = 0.04, 0.03, 0.05  # the cuboid's half widths in x and y, its height
MAGNET = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 0.0 0.0 %r\n" % M0)
CYLINDER_POINTS = [(0.0, 0.0, 0.08), (0.0, 0.0, -0.12), (0.07, 0.0, 0.0), (0.03, 0.04, 0.09), (-0.06, 0.05, -0.07)]
CUBOID_POINTS = [(0.0, 0.0, 0.06), (0.07, 0.0, 0.02), (0.05, 0.05, -0.04), (-0.02, 0.06, 0.09), (0.0, -0.08, 0.025)]
TOL_CYLINDER, TOL_CUBOID = 0.01, 0.005


def native_2d(path, us, vs, magnet, plane):
    """A quadrilateral grid of the lines us x vs in the x-z plane (plane
    "xz") or the x-y plane ("xy"); magnet(u, v) tells the magnet's cells."""
    lines = ["GRID"]
    for j, v in enumerate(vs):
        for i, u in enumerate(us):
            p = (u, 0.0, v) if plane == "xz" else (u, v, 0.0)
            lines.append("%d %r %r %r" % ((j * len(us) + i + 1,) + p))
    lines += ["-1", "CONC"]
    e = 0
    for j in range(len(vs) - 1):
        for i in range(len(us) - 1):
            e += 1
            n1 = j * len(us) + i + 1
            mat = 1 if magnet(0.5 * (us[i] + us[i + 1]), 0.5 * (vs[j] + vs[j + 1])) else 2
            lines.append("%d 204 %d %d %d %d %d" % (e, mat, n1, n1 + 1, n1 + 1 + len(us), n1 + len(us)))
    lines.append("-1")
    open(path, "w").write("\n".join(lines) + "\n")


def spaced(a, b, n):
    return [a + (b - a) * k / n for k in range(n + 1)]


def cylinder_section(path):
    rs = spaced(0.0, R, 6) + spaced(R, 2 * R, 3)[1:]
    zs = spaced(-L, -L / 2, 3) + spaced(-L / 2, L / 2, 10)[1:] + spaced(L / 2, L, 3)[1:]
    native_2d(path, rs, zs, lambda r, z: r < R and abs(z) < L / 2, "xz")


def cuboid_section(path):
    xs = spaced(-2 * A, -A, 2) + spaced(-A, A, 8)[1:] + spaced(A, 2 * A, 2)[1:]
    ys = spaced(-2 * B, -B, 2) + spaced(-B, B, 6)[1:] + spaced(B, 2 * B, 2)[1:]
    native_2d(path, xs, ys, lambda x, y: abs(x) < A and abs(y) < B, "xy")


def layers_file(path):
    """Six layers, the magnet's base material air in the outer two."""
    zs = [-C, -C / 2, -C / 4, 0.0, C / 4, C / 2, C]
    text = ("* NO_LAYERS * NO_BASE_MAT * NO_LAYER_DATA* NO_Z_DATA * COORD_ID * NO_SURFS * EX_DIREC * PITCH * "
            "ROTOR_PITCH *\n6 2 2 0 0 0 0 0 0\n* Z_COORDINATE *\n" + "".join("%r\n" % z for z in zs) +
            "*  BASE_MAT_IDS *\n1 2\n*  LAYER_FROM * TO *  MAT_IDS *\n1 1 2 2\n6 6 2 2\n")
    open(path, "w").write(text)


def solenoid_B(p, n=4000):
    """The uniformly magnetized cylinder: a solenoid of surface current M0/mu0."""
    x, y, z = p
    rho = math.hypot(x, y)
    out = [0.0, 0.0, 0.0]
    h = L / n
    for k in range(n):
        br, bz = qvlib.filament_loop_B(M0 / qvlib.MU0 * h, R, -L / 2 + (k + 0.5) * h, rho, z)
        if rho > 0:
            out[0] += br * x / rho
            out[1] += br * y / rho
        out[2] += bz
    return out


def cuboid_B(p, n=240):
    """The cuboid |x| < A, |y| < B, |z| < C/2 (the middle four layers), its
    faces z = +-C/2 charged +-M0/mu0: B = M0/(4 pi) times the sum of
    +-(r - r')/|r - r'|^3 over each face."""
    out = [0.0, 0.0, 0.0]
    hx, hy = 2 * A / n, 2 * B / n
    for sign, zf in ((1.0, C / 2), (-1.0, -C / 2)):
        for i in range(n):
            xf = -A + (i + 0.5) * hx
            for j in range(n):
                yf = -B + (j + 0.5) * hy
                d = (p[0] - xf, p[1] - yf, p[2] - zf)
                r3 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) ** 1.5
                for k in range(3):
                    out[k] += sign * d[k] / r3
    return [M0 / (4 * math.pi) * v * hx * hy for v in out]


def mutual(r1, r2, d):
    """Maxwell's mutual inductance of two coaxial filament loops at distance d."""
    k2 = 4.0 * r1 * r2 / ((r1 + r2) ** 2 + d * d)
    K, E = qvlib.ellipk_e(k2)
    k = math.sqrt(k2)
    return qvlib.MU0 * math.sqrt(r1 * r2) * ((2.0 / k - k) * K - (2.0 / k) * E)


LOOP_I, LOOP_R, LOOP_Z = 100.0, 0.07, 0.1


def coil_force(exe, work):
    """A coaxial loop of LOOP_I at z = LOOP_Z beside the turned cylinder:
    the pull of the solenoid of surface current M0/mu0 on it is
    I M0/mu0 (M(z0 + L/2) - M(z0 - L/2)), M the mutual inductance of the
    loop and one turn at that distance."""
    d = os.path.join(work, "turned_coil_force")
    os.makedirs(d, exist_ok=True)
    cylinder_section(os.path.join(d, "pre_geom2D"))
    source = MAGNET + qvlib.coil_source([qvlib.loop(LOOP_I, LOOP_R, LOOP_Z, 0.0, 0.0, integration=(12, 5, 0, 5))],
                                        potential=1, series=2)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)], mesh_file=2, source=source, coil_force=1,
                               b_integ_section=qvlib.b_integ_section([], mat_ids=[1], coil_series=[2]),
                               magnetic=0, energy=0)
    text = qvlib.with_card(text, "* GEOMETRY", "3 30 0 0 0")
    doc = qvlib.run(exe, d, text)
    divisions = doc.get("COIL_FORCE", {}).get("2", {})
    if len(divisions) != 12:
        qvlib.fail("coil force: %d divisions of series 2" % len(divisions))

    def last(v):
        while isinstance(v, list) and v and isinstance(v[0], list):
            v = v[-1]
        return v
    F = [sum(last(v)[k] for v in divisions.values()) for k in range(3)]
    want = LOOP_I * M0 / qvlib.MU0 * (mutual(LOOP_R, R, LOOP_Z + L / 2) - mutual(LOOP_R, R, LOOP_Z - L / 2))
    err = abs(F[2] - want) / abs(want)
    print("coil force on the loop beside the turned cylinder: (%.5e, %.5e, %.5e) N, I K dM %.5e N, error %.2f %%"
          % (F[0], F[1], F[2], want, 100 * err))
    if err > TOL_CYLINDER or math.hypot(F[0], F[1]) > 1e-6 * abs(want):
        qvlib.fail("the coil force misses the solenoid's pull by %.2f %%" % (100 * err))


def run(exe, work, name, geometry, metric, section, points, symmetry=(0, 0, 0, 1), layered=False):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    section(os.path.join(d, "pre_geom2D"))
    if layered:
        layers_file(os.path.join(d, "2D_to_3D"))
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, source=MAGNET, b_integ=3,
                               b_integ_section=qvlib.b_integ_section(points, mat_ids=[1], coil_series=[],
                                                                     symmetry=symmetry),
                               magnetic=0, energy=0)
    text = qvlib.with_card(text, "* GEOMETRY", geometry)
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 %d 0 0 0 1 0" % metric)
    doc = qvlib.run(exe, d, text)
    rows = doc.get("B_INTEG", {}).get("B")
    if rows and isinstance(rows[0][0], list):
        rows = rows[-1]
    if not rows or len(rows) != len(points):
        qvlib.fail("%s: B_INTEG rows %r" % (name, rows))
    return rows


def check(name, rows, points, field, tol):
    worst = 0.0
    for p, row in zip(points, rows):
        want = field(p)
        size = math.sqrt(sum(v * v for v in want))
        err = math.sqrt(sum((a - b) ** 2 for a, b in zip(row[3:6], want))) / size
        worst = max(worst, err)
        print("%s at %r: B (%.5f, %.5f, %.5f) T, reference (%.5f, %.5f, %.5f) T, error %.2f %%"
              % ((name, p) + tuple(row[3:6]) + tuple(want) + (100 * err,)))
    if worst > tol:
        qvlib.fail("%s: B integration misses the magnet's field by %.2f %%" % (name, 100 * worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    cylinder = {}
    for name, geometry, metric, symmetry in (("turned_arcs", "3 30 0 0 0", 0, (0, 0, 0, 1)),
                                             ("turned_polygon", "3 10 0 0 0", -1, (0, 0, 0, 1)),
                                             ("one_sector", "2 30 0 0 0", 0, (0, 0, 0, 12))):
        rows = run(exe, work, name, geometry, metric, cylinder_section, CYLINDER_POINTS, symmetry)
        check(name, rows, CYLINDER_POINTS, solenoid_B, TOL_CYLINDER)
        cylinder[name] = rows
    # One sector (centred on the x axis) and its images give the closed
    # turn's field (to the small difference of where the sectors' straight
    # elements on the axis stand).
    worst = max(abs(a - b) for ra, rb in zip(cylinder["one_sector"], cylinder["turned_arcs"])
                for a, b in zip(ra[3:6], rb[3:6]))
    print("one sector with ROTATION 12 against the closed turn: largest difference %.2e T" % worst)
    if worst > 1e-4 * max(abs(v) for r in cylinder["turned_arcs"] for v in r[3:6]):
        qvlib.fail("one sector and its images differ from the closed turn by %.3e T" % worst)
    coil_force(exe, work)
    rows = run(exe, work, "layered", "4 0 0 0 0", 0, cuboid_section, CUBOID_POINTS, layered=True)
    check("layered", rows, CUBOID_POINTS, cuboid_B, TOL_CUBOID)
    print("B integration in turned and layered models: passed")


if __name__ == "__main__":
    qvlib.main(body)
