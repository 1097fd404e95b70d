"""B by volume-element integration on the nodes of a points mesh
(MESH_INPUT 1 of the B-integration section, the mesh file "B_integ_mesh").

The linear iron sphere of ../coil_forces_b_integration (mu_r 1000, radius
1 m) in the uniform field B0 = 1 T of a UNIF source: outside the sphere B is
B0 plus the field of a dipole of polarization 3 (mu_r - 1) / (mu_r + 2) B0
over the sphere's volume.

- NASTRAN mesh (INPUT_MESH_FILE 3): the points mesh "B_integ_mesh.bdf" (five
  nodes numbered 11 to 15 and one tetrahedron) is converted like the model's
  mesh; the result file "B_integ" holds one node data set with Bx, By, Bz, |B|
  at the nodes by their numbers; it meets the dipole field within 5 % of the
  dipole part and equals the B_INTEG table of the same points given on the
  cards (MESH_INPUT 0).
- Native mesh text (INPUT_MESH_FILE 2): "B_integ_mesh" is read as it is;
  the same values.
- The I-DEAS and CADAS result formats write the file too.
- Without a result format (POST_DATA_FILE 0) MESH_INPUT 1 is refused at
  input: the values would go nowhere."""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, B0 = 1000.0, 1.0
POINTS = {11: (0.0, 0.0, 1.5), 12: (1.6, 0.0, 0.0), 13: (1.2, 0.9, 1.1), 14: (0.0, -2.5, 1.0), 15: (-3.0, 0.5, -2.0)}


def section(mesh_input):
    points = [] if mesh_input else [POINTS[n] for n in sorted(POINTS)]
    text = qvlib.b_integ_section(points, mat_ids=[1], coil_series=[1])
    if mesh_input:
        # NO_POINTS is taken from the mesh; no point cards follow.
        text = text.replace("\n0 1 1 0 0\n", "\n7 1 1 0 1\n").replace("*   XP(m) *    YP(m)  *      ZP(m)  *\n", "")
    return text


def control(mesh_input, mesh_file=3, post_data_file=2):
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               b_integ=3, b_integ_section=section(mesh_input), magnetic=0, energy=0,
                               mesh_file=mesh_file)
    return text.replace("* POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "* POST_FFT *\n%d 1 1 0 0 1 0 0 0 0\n" % post_data_file)


def write_points_bdf(path):
    qvlib.write_bdf(path, {n: list(p) for n, p in POINTS.items()}, [(1, 1, 11, 12, 13, 14)])


def write_points_native(path):
    lines = ["* points", "GRID"] + ["%d %r %r %r" % ((n,) + POINTS[n]) for n in sorted(POINTS)]
    lines += ["      -1", "CONC", "1 304 1 11 12 13 14", "      -1"]
    open(path, "w").write("\n".join(lines) + "\n")


def native_node_rows(path):
    """{node number: (Bx, By, Bz, |B|)} of the node data set of a native
    result file: the rows of five numbers after the header line."""
    rows = {}
    for line in open(path):
        v = line.split()
        if len(v) == 5:
            try:
                rows[int(v[0])] = tuple(float(a) for a in v[1:])
            except ValueError:
                pass
    return rows


def dipole(p):
    x, y, z = p
    r = math.sqrt(x * x + y * y + z * z)
    pol = 3.0 * (MU_R - 1.0) / (MU_R + 2.0) * B0
    d = [pol / 3.0 / r ** 3 * (3.0 * (z / r) * c / r - (1.0 if k == 2 else 0.0)) for k, c in enumerate((x, y, z))]
    return d, [d[0], d[1], B0 + d[2]]


def check_file(rundir, reference):
    path = os.path.join(rundir, "B_integ")
    if not os.path.exists(path):
        qvlib.fail("%s: no B_integ file" % rundir)
    rows = native_node_rows(path)
    if sorted(rows) != sorted(POINTS):
        qvlib.fail("%s: B_integ holds the nodes %r, expected %r" % (rundir, sorted(rows), sorted(POINTS)))
    for n in sorted(POINTS):
        d, expected = dipole(POINTS[n])
        b = rows[n]
        scale = math.sqrt(sum(v * v for v in d))
        err = math.sqrt(sum((b[k] - expected[k]) ** 2 for k in range(3)))
        print("%s node %d: B (%.5f, %.5f, %.5f) T, analytic (%.5f, %.5f, %.5f), error %.2f %% of the dipole part"
              % (os.path.basename(rundir), n, b[0], b[1], b[2], expected[0], expected[1], expected[2],
                 100 * err / scale))
        if err > 0.05 * scale:
            qvlib.fail("node %d: B misses the dipole field by %.2f %%" % (n, 100 * err / scale))
        if abs(b[3] - math.sqrt(sum(v * v for v in b[:3]))) > 1e-4 * b[3]:
            qvlib.fail("node %d: |B| column %r" % (n, b))
        ref = reference[n]
        if max(abs(b[k] - ref[k]) for k in range(3)) > 1e-5 * abs(b[3]):
            qvlib.fail("node %d: B %r differs from the table of the same point %r" % (n, b[:3], ref))
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    if "B integration at the 5 nodes of B_integ_mesh" not in check:
        qvlib.fail("%s: no line about the points mesh in the check file" % rundir)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=0.17)

    # The points on the cards: the reference table.
    d = os.path.join(work, "cards")
    doc = qvlib.run(exe, d, control(0), mesh)
    rows = doc["B_INTEG"]["B"]
    if isinstance(rows[0][0], list):
        rows = rows[-1]
    reference = {n: tuple(rows[i][3:6]) for i, n in enumerate(sorted(POINTS))}

    d = os.path.join(work, "nastran")
    os.makedirs(d, exist_ok=True)
    write_points_bdf(os.path.join(d, "B_integ_mesh.bdf"))
    qvlib.run(exe, d, control(1), mesh)
    check_file(d, reference)
    if "B by v_element integration" in open(os.path.join(d, "output"), errors="replace").read():
        qvlib.fail("the points mesh run prints the table of the card points")

    native = os.path.join(work, "native")
    os.makedirs(native, exist_ok=True)
    shutil.copyfile(os.path.join(d, "pre_geom"), os.path.join(native, "pre_geom"))
    write_points_native(os.path.join(native, "B_integ_mesh"))
    qvlib.run(exe, native, control(1, mesh_file=2))
    check_file(native, reference)

    for code, name in ((1, "ideas"), (6, "cadas")):
        f = os.path.join(work, name)
        os.makedirs(f, exist_ok=True)
        shutil.copyfile(os.path.join(d, "pre_geom"), os.path.join(f, "pre_geom"))
        write_points_native(os.path.join(f, "B_integ_mesh"))
        qvlib.run(exe, f, control(1, mesh_file=2, post_data_file=code))
        text = open(os.path.join(f, "B_integ")).read()
        if "13" not in text or len(text) < 100:
            qvlib.fail("%s: the B_integ file holds no node data:\n%s" % (name, text[:500]))
        print("%s: B_integ written (%d bytes)" % (name, len(text)))

    qvlib.expect_refused_at_input(exe, os.path.join(work, "no_format"), control(1, post_data_file=0),
                                  "MESH_INPUT 1 of the B-integration section with POST_DATA_FILE 0")
    print("B integration on a points mesh: passed")


qvlib.main(body)
