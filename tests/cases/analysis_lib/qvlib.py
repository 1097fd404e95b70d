"""Helpers of the whole-run analysis cases: control inputs, meshes made by
gmsh and read through the NASTRAN converter, running the program, and the
checks every run must pass (exit status, completion lines of the check file,
output.json read with the json module)."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import types

PHASES = ("Pre_processing", "Make_system_matrices", "Solve_equation", "Post_processing")
MU0 = 4.0e-7 * math.pi


class CaseFailure(Exception):
    pass


def fail(message):
    raise CaseFailure(message)


# ---------------------------------------------------------------- control input

def control_input(materials, source="", mesh_file=3, tree_gauge=-1, threads=1, iccg_conv=1.0e-8,
                  div_factor=100.0, div_iterations=1000,
                  nonlinear=0, newton_conv=1.0e-4, newton_iterations=30, magnetic=3, energy=1,
                  bn0_planes=(), ht0_planes=(), block="", curves="0 0 0 0 0\n", max_iterations=0,
                  b_integ=0, coil_force=0, b_integ_section=""):
    """The control input of a linear or nonlinear magnetostatic run.

    materials: (id, potential region, B-H curve id, mu_r) per material.
    source: the cards between SOURCE and the END of the section.
    mesh_file: 3 NASTRAN "pre_geom.bdf", 0 the block mesh of `block`.
    tree_gauge: TREE_GAUGE (-1 no gauge, 0 tree gauge). The divergence
    controls are loose: the residual of CG is not monotonic, least of all
    on tree-gauged systems.
    magnetic: MAGNETIC switch (3: B at element centres as CSV).
    b_integ, coil_force: the B_INTEG print switch (0 to 3) and the COIL_FORCE
    switch; b_integ_section: the cards of the B-integration section they need.
    """
    def planes(header, plist):
        text = "* %s *\n%d\n" % (header, len(plist))
        if plist:
            text += "*     CX        *       CY        *      CZ       *      C(m)   * OPTION *\n"
            text += "".join("%g %g %g %g 0\n" % tuple(p) for p in plist)
        return text

    mats = "".join("%d %d %d 0 %g 0 0 0 0 0\n" % m for m in materials)
    return (
        "* RLS_NO *\nr12.0\n"
        "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n"
        "* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n"
        "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n"
        "1 0 0 0 0 %d 0 0\n" % nonlinear +
        "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0\n"
        "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"
        "%d 0 0 0 %d 0\n" % (tree_gauge, 1 if nonlinear else 0) +
        "* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION\n"
        "1 1 0 0 0 0 %d 0\n" % threads +
        "* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *\n"
        "%g 1.0 %g %d 0 0 0 0 %d\n" % (iccg_conv, div_factor, div_iterations, max_iterations) +
        "* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * NON_LINEAR_METHOD *\n"
        "%g 1.0 %d 0 0 0 0 0\n" % (newton_conv, newton_iterations) +
        "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *\n3 7 0\n"
        "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n-1 0 0 0\n"
        "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n"
        "1 0.0 1.0 1 0 0 0 0 0 0\n"
        "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n"
        "1 1 1 0 0 0 0\n"
        "* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *\n%d 0 0 0 0\n" % mesh_file +
        "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION * POST_COORDINATE * COIL_OPTION * POST_FFT *\n"
        "2 1 0 0 0 1 0 0 0 0\n"
        "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n"
        "0 0 %d 0 0 0 0 0 0 0 0 %d\n" % (magnetic, coil_force) +
        "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n0 0 0 0 %d 0\n" % b_integ +
        "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0\n"
        "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 %d 0\n" % energy + b_integ_section +
        "* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *\n0 0 0 0 0\n"
        "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n"
        "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n0 0\n"
        "* DISTANCE_JUDGE(m) *\n1.0e-5\n" +
        planes("NO_BN0_PLANES", bn0_planes) + planes("NO_HT0_PLANES", ht0_planes) +
        "* NO_A0_LINES *\n0\n"
        "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "0 0 0 0 0 0 0 0\n" + block +
        "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % len(materials) +
        "* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS\n" +
        mats +
        "* SOURCE *\nSOURCE\n" + source + "*END of SOURCE *\nEND\n"
        "* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
        "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n" +
        curves)


def with_fitness(text, fitness):
    """The control input with FITTNESS of the sliding face set."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* CYCLIC ") and "FITTNESS" in line:
            values = lines[i + 1].split()
            values[4] = "%g" % fitness
            lines[i + 1] = " ".join(values)
            return "\n".join(lines)
    fail("no sliding face card in the control input")


def with_card(text, header, values):
    """The control input with the values line after the card whose heading starts with header replaced."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(header):
            lines[i + 1] = values
            return "\n".join(lines)
    fail("no card %s in the control input" % header)


def card(text, header, data):
    """The control input with the data line after the first heading ("*" line) that names header replaced."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("*") and header in line:
            lines[i + 1] = data
            return "\n".join(lines)
    fail("no card " + header)


def swap(text, old, new):
    """The text with the first occurrence of old replaced by new; fails naming
    old when the text lacks it (a control input changed under a case)."""
    if old not in text:
        fail("the control input has no %r" % old)
    return text.replace(old, new, 1)


def coil_source(elements, potential=1, series=1):
    """One COIL source of the given element cards, acting through the
    interface of reduced region `potential`."""
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d 1 %d 0 0 %d 0\n" % (series, len(elements), potential) + "".join(elements) +
            "*END of COIL *\nEND\n")


def unif(bx, by, bz):
    return "*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\nUNIF %r %r %r 0\n" % (bx, by, bz)


def loop(current, radius, centre_z, radial_w, axial_w, integration=None):
    """A LOOP card, or with integration = (NDIV, INT_X, INT_Y, INT_Z) a LOOP-
    integration element with its NDIV card."""
    text = ("*LOOP  * CURRENT(A) * RADIUS(m)* CENTER_Z(m)* RADIAL_W(m)*  AXIAL_W(m) *\n"
            "LOOP%s %r %r %r %r %r\n" % ("-" if integration else "", current, radius, centre_z, radial_w, axial_w))
    if integration:
        text += "* NDIV * INT_X * INT_Y * INT_Z *\n%d %d %d %d\n" % tuple(integration)
    return text


def b_integ_section(points, mat_ids, coil_series, symmetry=(0, 0, 0, 1), integ_opt=0):
    """The B-integration section: symmetry card, counts, points, ids."""
    text = "* XSYMMETRY * YSYMMETRY * ZSYMMETRY * ROTATION *\n%d %d %d %d\n" % tuple(symmetry)
    text += "* NO_POINTS * NO_MAT_IDS * NO_COIL_SERIES *   INTEG_OPT *  MESH_INPUT *\n"
    text += "%d %d %d %d 0\n" % (len(points), len(mat_ids), len(coil_series), integ_opt)
    text += "*   XP(m) *    YP(m)  *      ZP(m)  *\n" + "".join("%r %r %r\n" % tuple(p) for p in points)
    text += "* MAT_IDS *\n" + ("%s\n" % " ".join(str(m) for m in mat_ids) if mat_ids else "")
    text += "* COIL_SERIES *\n" + ("%s\n" % " ".join(str(c) for c in coil_series) if coil_series else "")
    return text


# ---------------------------------------------------------------- meshes

def grid_lines(pieces):
    """Grid coordinates from ((a, b), n) pieces: n equal cells from a to b each."""
    out = []
    for (a, b), n in pieces:
        out += [a + (b - a) * i / n for i in range(n)]
    out.append(pieces[-1][0][1])
    return out


def write_native(path, title, nodes, elements):
    """Writes a mesh in the native form (read back by native_mesh): nodes
    [(x, y, z)] numbered from 1, elements [(type, material id, node
    numbers)] numbered from 1; a hexahedron (type 308) continues its last
    three nodes on a second line."""
    out = ["* " + title, "GRID    (I12,3E16.8)"]
    out += ["%12d%16.8e%16.8e%16.8e" % ((n + 1,) + tuple(p)) for n, p in enumerate(nodes)]
    out += ["      -1", "CONC    (8I12)"]
    for e, (kind, mat, n) in enumerate(elements):
        head = "%12d%12d%12d" % (e + 1, kind, mat)
        if kind == 308:
            out += [head + "".join("%12d" % v for v in n[:5]), "".join("%12d" % v for v in n[5:])]
        else:
            out.append(head + "".join("%12d" % v for v in n))
    out.append("      -1")
    open(path, "w").write("\n".join(out) + "\n")


def write_hex_grid(path, title, xs, ys, zs, material, faces=()):
    """Writes the native mesh of the hexahedral grid xs x ys x zs;
    material(centre) gives each element's material id. faces: surface
    elements (type, material id, node numbers) numbered after the
    hexahedra (node (i, j, k) is 1 + i + len(xs) (j + len(ys) k))."""
    nx, ny, nz = len(xs), len(ys), len(zs)

    def node(i, j, k):
        return 1 + i + nx * (j + ny * k)

    nodes = [(xs[i], ys[j], zs[k]) for k in range(nz) for j in range(ny) for i in range(nx)]
    elements = []
    for k in range(nz - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                c = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                n = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                     node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]
                elements.append((308, material(c), n))
    write_native(path, title, nodes, elements + list(faces))


def write_polar_grid(path, title, rs, nt, zs, material, faces=()):
    """Writes the native mesh of hexahedra on rs x (nt angles of a full turn)
    x zs; material(r, z) gives each element's material id from its centre.
    faces: surface elements (type, material id, node numbers) numbered after
    the hexahedra (node (i, j, k) is 1 + i + len(rs) (j % nt + nt k))."""
    nodes = []
    for z in zs:
        for j in range(nt):
            th = 2 * math.pi * j / nt
            for r in rs:
                nodes.append((r * math.cos(th), r * math.sin(th), z))

    def node(i, j, k):
        return 1 + i + len(rs) * (j % nt + nt * k)

    hexes = []
    for k in range(len(zs) - 1):
        for j in range(nt):
            for i in range(len(rs) - 1):
                c = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
                n = [node(a, b, k) for a, b in c] + [node(a, b, k + 1) for a, b in c]
                hexes.append((308, material((rs[i] + rs[i + 1]) / 2, (zs[k] + zs[k + 1]) / 2), n))
    write_native(path, title, nodes, hexes + list(faces))


def gmsh_mesh(geo, out, **numbers):
    """Meshes a .geo file with gmsh into a free-field NASTRAN file."""
    gmsh = shutil.which("gmsh")
    if gmsh is None:
        fail("gmsh is needed to make the meshes of this case (apt-get install gmsh)")
    cmd = [gmsh, "-v", "1", "-3", "-nt", "1", geo, "-format", "bdf", "-o", out]
    for k, v in numbers.items():
        cmd[1:1] = ["-setnumber", k, repr(float(v))]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0 or not os.path.exists(out):
        fail("gmsh failed on %s: %s" % (geo, r.stdout[-2000:]))


def read_bdf(path):
    """Nodes {id: [x, y, z]} and tetrahedra [(id, property, n1, n2, n3, n4)] of a free-field file."""
    nodes, tets = {}, []
    with open(path) as f:
        for line in f:
            s = line.strip().split(",")
            if s[0] == "GRID":
                nodes[int(s[1])] = [float(v) for v in s[3:6]]
            elif s[0] == "CTETRA":
                tets.append(tuple(int(v) for v in s[1:7]))
    return nodes, tets


def box_grid_of_native_mesh(path):
    """A native mesh file of a box grid: its lines, the node ids by (x, y, z),
    the sorted distinct x, y and z, and the count of its element lines of
    code 308 (those a surface's quadrilaterals are numbered after)."""
    lines = open(path).read().splitlines()
    nodes = {}
    for line in lines[2:lines.index("      -1")]:
        s = line.split()
        nodes[(float(s[1]), float(s[2]), float(s[3]))] = int(s[0])
    xs, ys, zs = (sorted({k[i] for k in nodes}) for i in range(3))
    count = sum(1 for line in lines if len(line.split()) == 8 and line.split()[1] == "308")
    return lines, nodes, xs, ys, zs, count


def write_bdf(path, nodes, tets, trias=()):
    with open(path, "w") as f:
        f.write("$ mirrored mesh\n")
        for i in sorted(nodes):
            f.write("GRID,%d,0,%.17g,%.17g,%.17g\n" % ((i,) + tuple(nodes[i])))
        for t in tets:
            f.write("CTETRA,%d,%d,%d,%d,%d,%d\n" % t)
        for t in trias:
            f.write("CTRIA3,%d,%d,%d,%d,%d\n" % t)
        f.write("ENDDATA\n")


def mirror_bdf(half, full, axis, tol=1e-9):
    """Writes the whole model of a half model that ends on the plane
    x[axis] = 0: the half and its mirror image, sharing the plane's nodes."""
    nodes, tets = read_bdf(half)
    top = max(nodes)
    image = {}
    out = dict(nodes)
    for i, p in nodes.items():
        if abs(p[axis]) <= tol:
            p[axis] = 0.0
            image[i] = i
        else:
            q = list(p)
            q[axis] = -q[axis]
            image[i] = top + i
            out[top + i] = q
    top_e = max(t[0] for t in tets)
    mirrored = [(top_e + t[0], t[1], image[t[2]], image[t[4]], image[t[3]], image[t[5]]) for t in tets]
    write_bdf(full, out, tets + mirrored)
    return len(tets) + len(mirrored)


# ---------------------------------------------------------------- runs

def run(exe, rundir, input_text, mesh=None, timeout=1800):
    """Runs the program in rundir with the given control input (and the
    NASTRAN mesh `mesh`, copied to "pre_geom.bdf"); checks the exit status,
    the four completion lines of the check file and output.json, and returns
    the JSON document."""
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(input_text)
    if mesh is not None:
        shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir.rstrip("/") + "/"], stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, timeout=timeout)
    return check_run(rundir, status)


def check_run(rundir, status):
    def tail(name):
        p = os.path.join(rundir, name)
        return open(p, errors="replace").read()[-3000:] if os.path.exists(p) else ""
    if status != 0:
        fail("%s: exit status %d\n--- stderr\n%s\n--- check (end)\n%s" % (rundir, status, tail(".stderr"), tail("check")))
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    for p in PHASES:
        if ("*******  %s is completed ********" % p) not in check:
            fail("%s: no completion line of %s in the check file" % (rundir, p))
    with open(os.path.join(rundir, "output.json")) as f:
        try:
            doc = json.load(f)
        except ValueError as e:
            fail("%s: output.json is not JSON: %s" % (rundir, e))
    if not isinstance(doc, dict):
        fail("%s: output.json is not an object" % rundir)
    iccg = doc.get("ICCG", {})
    if not all(c for row in iccg.get("CONVERGE", []) for c in row):
        fail("%s: a linear solve did not converge: %s" % (rundir, iccg))
    return doc


def team_size(asked):
    """The threads a run asking for `asked` (PARALLEL_NO) gets here: the
    program takes no more than the processors it may run on."""
    return max(1, min(asked, len(os.sched_getaffinity(0))))


def unknowns(rundir):
    for line in open(os.path.join(rundir, "output"), errors="replace"):
        if "Number of unknowns" in line:
            return int(line.split("=")[1])
    return None


def magnetic_csv(rundir):
    """Rows (number, material, x, y, z, Bx, By, Bz, |B|) of the element-centre
    magnetic file of the last output step."""
    path = os.path.join(rundir, "magnetic")
    if not os.path.exists(path):
        fail("%s: no magnetic result file (files: %s)" % (rundir, sorted(os.listdir(rundir))))
    # A transient run's file holds every output step: the lines of each step
    # are only kept until the next "Time" line, and those of the last parsed.
    lines = []
    with open(path) as f:
        for line in f:
            if line.startswith("Time"):
                lines = []
            else:
                lines.append(line)
    rows = []
    for line in lines:
        s = line.replace(",", " ").split()
        if len(s) >= 9 and s[0].lstrip("-").isdigit():
            rows.append([int(s[0]), int(s[1])] + [float(v) for v in s[2:9]])
    if not rows:
        fail("%s: the magnetic result file holds no element rows" % rundir)
    return rows



def magnetic_step_rows(rundir):
    """{time: {element number: (x, y, z, Bx, By, Bz)}} of every step of the
    element-centre magnetic file."""
    steps, rows = {}, None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            rows = steps.setdefault(float(line.split(",")[1]), {})
            continue
        v = line.replace(",", " ").split()
        if rows is not None and len(v) >= 8 and v[0].isdigit():
            rows[int(v[0])] = tuple(float(a) for a in v[2:8])
    return steps


def expect_refused_at_input(exe, rundir, text, message):
    """Runs the control input in rundir: it must stop with status 1 and the
    message on standard error before pre-processing ends."""
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    if r.returncode != 1 or message not in r.stderr or "Pre_processing is completed" in check:
        fail("%s: status %d, stderr %s" % (os.path.basename(rundir), r.returncode, r.stderr[-500:]))
    print("refused at input: %s" % message)

def expect_stopped_after_mesh(exe, rundir, text, message, absent, label=None, timeout=600):
    """Runs the control input in rundir (whose mesh is there already): it
    must stop with status 1 and the message on standard error before the
    file absent (of a later phase: "system_matrices", "solutions",
    "magnetic") is written."""
    label = label or os.path.basename(rundir)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=timeout)
    if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, absent)):
        fail("%s: status %d, stderr %s" % (label, r.returncode, r.stderr[-600:]))
    print("%s: stopped before %s (%s)" % (label, absent, message))

# ---------------------------------------------------------------- analytic fields

def ellipk_e(m):
    """Complete elliptic integrals K(m), E(m) (parameter m = k^2) by the AGM."""
    a, b, c = 1.0, math.sqrt(1.0 - m), math.sqrt(m)
    s, p = c * c / 2.0, 1.0
    while abs(c) > 1e-16:
        a, b, c = (a + b) / 2.0, math.sqrt(a * b), (a - b) / 2.0
        p *= 2.0
        s += p * c * c / 2.0
    k = math.pi / (2.0 * a)
    return k, k * (1.0 - s)


def filament_loop_B(current, radius, zc, rho, z):
    """(B_rho, B_z) of a circular filament of the given radius in the plane z = zc about the z axis."""
    dz = z - zc
    if rho < 1e-12 * radius:
        return 0.0, MU0 * current * radius ** 2 / (2.0 * (radius ** 2 + dz ** 2) ** 1.5)
    q = (radius + rho) ** 2 + dz ** 2
    m = 4.0 * radius * rho / q
    K, E = ellipk_e(m)
    d = (radius - rho) ** 2 + dz ** 2
    c = MU0 * current / (2.0 * math.pi * math.sqrt(q))
    bz = c * (K + (radius ** 2 - rho ** 2 - dz ** 2) / d * E)
    br = c * dz / rho * (-K + (radius ** 2 + rho ** 2 + dz ** 2) / d * E)
    return br, bz


GAUSS8 = [(-0.9602898564975363, 0.1012285362903763), (-0.7966664774136267, 0.2223810344533745),
          (-0.5255324099163290, 0.3137066458778873), (-0.1834346424956498, 0.3626837833783620),
          (0.1834346424956498, 0.3626837833783620), (0.5255324099163290, 0.3137066458778873),
          (0.7966664774136267, 0.2223810344533745), (0.9602898564975363, 0.1012285362903763)]


def thick_loop_B(current, radius, zc, radial_w, axial_w, x, y, z):
    """B (x, y, z components) of a loop of rectangular cross-section carrying
    `current` uniformly, at a point well outside the winding: filaments
    integrated over the cross-section with 8 x 8 Gauss points."""
    rho = math.hypot(x, y)
    br = bz = 0.0
    for u, wu in GAUSS8:
        for v, wv in GAUSS8:
            r = radius + 0.5 * radial_w * u
            zz = zc + 0.5 * axial_w * v
            a, b = filament_loop_B(current * wu * wv / 4.0, r, zz, rho, z)
            br += a
            bz += b
    if rho < 1e-14:
        return 0.0, 0.0, bz
    return br * x / rho, br * y / rho, bz


def sphere_centre_B(mu_r, b0):
    return 3.0 * mu_r / (mu_r + 2.0) * b0


def three_supply_currents(rundir):
    """Per printed step the currents of power sources 1, 2 and 3 of the
    "output" file's Power Sources table."""
    text = open(os.path.join(rundir, "output")).read()
    rows = re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+\n\s+2\s+(\S+)\s+\S+\n\s+3\s+(\S+)\s+\S+", text)
    return [[float(v) for v in row] for row in rows]


def transient_steps(text, steps, dt, n_correct=0, n_back=0, option=0, phases=""):
    """The control input as a transient run of `steps` steps of dt from
    t = 0, each one stored, with the time-periodic correction's N_CORRECT,
    N_BACK and TP_EEC_OPTION on the NO_STEPS card (0: none) and the phase
    correction's lines `phases` after it."""
    text = with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d %d %d 0 0%s" % (steps, dt, n_correct, n_back, option,
                                                                         phases))
    return with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)


def post_only_input(text):
    """The control input of a post-processing-only rerun: no pre-processing
    and no solve, the outputs made again from the stored solutions."""
    text = card(text, "PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "0 0")
    return card(text, "SOLVE_EQUATION * POST_PROCESSING", "0 1")


def post_only_rerun_reproduces(exe, rundir, text, outputs):
    """Reruns the finished run of rundir post-processing only, from its
    control input `text`, in a copy of its directory (rundir + "_post_only");
    true when outputs(directory, output.json document) of the rerun equal
    those of the run."""
    with open(os.path.join(rundir, "output.json")) as f:
        doc = json.load(f)
    again = rundir + "_post_only"
    shutil.copytree(rundir, again)
    return outputs(again, run(exe, again, post_only_input(text))) == outputs(rundir, doc)


def element_centre_B_agree(what, part, whole, tol):
    """B at every element centre of `part` (rows of magnetic.csv) against the
    element of `whole` at the same centre: fails unless each differs by at
    most tol of the whole model's peak |B|."""
    def centres(rows):
        return {(round(r[2], 6), round(r[3], 6), round(r[4], 6)): r[5:8] for r in rows}
    b = centres(whole)
    peak = max(math.sqrt(sum(v * v for v in r)) for r in b.values())
    worst, n = 0.0, 0
    for k, v in centres(part).items():
        if k not in b:
            fail("%s: no element of the whole model at %s" % (what, k))
        worst = max(worst, math.sqrt(sum((v[j] - b[k][j]) ** 2 for j in range(3))))
        n += 1
    print("%s: %d elements, worst |dB| %.3e T of peak %.3e T" % (what, n, worst, peak))
    if n == 0 or not worst <= tol * peak:
        fail("%s: B differs by %.3e T of %.3e T" % (what, worst, peak))


def sibling_case(name, module_name, file_name="case.py"):
    """The case.py (or another file) of the case directory `name` beside
    this one, loaded as the module `module_name` (compiled in memory: no
    bytecode is written beside its source)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", name, file_name)
    module = types.ModuleType(module_name)
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def main(body):
    """Runs a case body; exit status 0 when every check holds."""
    try:
        body()
    except CaseFailure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
    sys.exit(0)


# ---------------------------------------------------------------- B from the stored solution

def _read_map(buf, pos):
    """The potentials map at buf[pos:]: ({edge index: [(type, unknown, coefficient)]}, header, end)."""
    import struct
    header = struct.unpack_from("<5i", buf, pos)
    pos += 20
    edges = {}
    while True:
        tag, = struct.unpack_from("<i", buf, pos)
        pos += 4
        if tag == 9:
            break
        if tag not in (0, 1, 2, 3, 4, 5, 6, 7, 10, 11):
            fail("potentials map: record tag %d is not read by this helper" % tag)
        owner, count = struct.unpack_from("<2i", buf, pos)
        pos += 8
        entries = [struct.unpack_from("<iid", buf, pos + 16 * k) for k in range(count)]
        pos += 16 * count
        if tag == 0:
            edges[owner] = entries
    return edges, header, pos


def solution_records(rundir):
    """The step records of a run's "solutions": [(step, time, unknowns)], the
    unknowns in equation order (runs that are not AC)."""
    import struct
    sol = open(os.path.join(rundir, "solutions"), "rb").read()
    _, header, pos = _read_map(sol, 0)
    flag, _ = struct.unpack_from("<2i", sol, pos)
    pos += 8
    total, source = header[1], 8 * header[2] if flag else 0
    size = source + 12 + 8 * total
    if (len(sol) - pos) % size != 0:
        fail("%s: solutions holds no whole step records" % rundir)
    rows = []
    for start in range(pos, len(sol), size):
        step, time = struct.unpack_from("<id", sol, start + source)
        rows.append((step, time, struct.unpack_from("<%dd" % total, sol, start + source + 12)))
    return rows


def _long_node_records(rundir):
    """Whether the run's "mesh_data" holds the long node records: those of
    the electrostatic and current-flow runs and of the dielectric forms."""
    path = os.path.join(rundir, "input")
    lines = open(path).read().split("\n") if os.path.exists(path) else []
    i = next((k for k, line in enumerate(lines) if line.startswith("*") and "* STATIC * STEP * AC" in line), None)
    if i is None:
        return False
    static, _step, ac, transient = (int(v) for v in lines[i + 1].split()[:4])
    return static in (2, 3) or ac in (3, 4, -3, -4, -5, -6) or (transient == 3 and ac == 0)


def solution_B(rundir, record=-1):
    """B at every tetrahedron of a run, computed here from "mesh_data" and
    step record `record` of "solutions" (Python indexing: -1 the last; the curl of the edge unknowns; in the
    reduced-potential region this is the reduced field, without the source
    field and without the source potentials of interface edges). Returns
    rows (number, material position, region code, volume, centre, B, has an
    interface edge)."""
    import struct
    sol = open(os.path.join(rundir, "solutions"), "rb").read()
    edge_vars, header, pos = _read_map(sol, 0)
    flag, _ = struct.unpack_from("<2i", sol, pos)
    pos += 8
    total = header[1]
    step_bytes = 4 + 8 + 8 * total + (8 * header[2] if flag else 0)
    if (len(sol) - pos) % step_bytes != 0 or len(sol) == pos:
        fail("%s: solutions holds no whole step record" % rundir)
    records = (len(sol) - pos) // step_bytes
    if not -records <= record < records:
        fail("%s: solutions holds %d step records, no record %d" % (rundir, records, record))
    start = pos + (record % records) * step_bytes
    x = struct.unpack_from("<%dd" % total, sol, start + (8 * header[2] if flag else 0) + 12)
    mesh = open(os.path.join(rundir, "mesh_data"), "rb").read()
    counts = struct.unpack_from("<8i", mesh, 0)
    model = struct.unpack_from("<20i", mesh, 32)
    if model[7] != counts[0]:
        fail("%s: mesh_data with more than one model is not read by this helper" % rundir)
    pos = 112
    nodes = []
    # Runs with node potentials of dielectrics add two marks to each node.
    record = 80 if _long_node_records(rundir) else 72
    for _ in range(model[7]):
        px, py, pz = struct.unpack_from("<3d", mesh, pos + 4)
        p, = struct.unpack_from("<i", mesh, pos + record)
        nodes.append((px, py, pz))
        pos += record + 4 + 8 * p
    # Copies of nodes (those inside gap surfaces) stand where their originals
    # stand; edges keep the originals as their ends.
    first_at = {}
    same = [first_at.setdefault(p, i) for i, p in enumerate(nodes)]
    edges = []
    for _ in range(model[8]):
        e = struct.unpack_from("<9i", mesh, pos)
        p, = struct.unpack_from("<i", mesh, pos + 36)
        edges.append((e[1], e[2], e[6]))
        pos += 44 + 8 * p
    a = [0.0] * len(edges)
    for i, entries in edge_vars.items():
        a[i] = sum(c * x[no - 1] for t, no, c in entries if t == 0 and no > 0)
    rows = []
    # A tetrahedron's record: number, type, 4 nodes, the edge flag, 6 edges,
    # 2 ints, material, region, source, volume, centre, 8 bytes.
    record = struct.Struct("<2i4ii6i8x3i4d8x")
    end = pos + record.size * model[9]
    if end > len(mesh):
        fail("%s: mesh_data is shorter than its tetrahedra" % rundir)
    for (number, _type, n0, n1, n2, n3, has_edges, e0, e1, e2, e3, e4, e5, material, region, _source, volume, cx,
         cy, cz) in record.iter_unpack(mesh[pos:end]):
        if has_edges != 1:
            fail("%s: element %d has no edges" % (rundir, number))
        p0, p1, p2, p3 = nodes[n0], nodes[n1], nodes[n2], nodes[n3]
        inv = _inverse3([[p1[j] - p0[j], p2[j] - p0[j], p3[j] - p0[j]] for j in range(3)])
        grad = {same[n1]: inv[0], same[n2]: inv[1], same[n3]: inv[2]}
        grad[same[n0]] = [-(inv[0][j] + inv[1][j] + inv[2][j]) for j in range(3)]
        B = [0.0, 0.0, 0.0]
        interface = False
        for en in (e0, e1, e2, e3, e4, e5):
            s, t, code = edges[en - 1]
            interface = interface or code != 0
            gs, gt = grad[same[s]], grad[same[t]]
            ae = 2.0 * a[en - 1]
            B[0] += ae * (gs[1] * gt[2] - gs[2] * gt[1])
            B[1] += ae * (gs[2] * gt[0] - gs[0] * gt[2])
            B[2] += ae * (gs[0] * gt[1] - gs[1] * gt[0])
        rows.append((number, material, region, volume, (cx, cy, cz), B, interface))
    return rows


def _inverse3(m):
    a, b, c = m[0]
    d, e, f = m[1]
    g, h, i = m[2]
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


def element_B(rundir):
    """B at the element centres: rows (number, material id or position,
    region code or None, centre, B). Taken from the magnetic result file when
    the run wrote one (checked against the curl of the stored solution in the
    total-potential region), else from the stored solution (solution_B)."""
    computed = solution_B(rundir)
    if not os.path.exists(os.path.join(rundir, "magnetic")):
        return "stored solution", [(r[0], r[1] + 1, r[2], r[4], r[5]) for r in computed]
    rows = magnetic_csv(rundir)
    by_number = {r[0]: r for r in rows}
    scale = max(math.sqrt(sum(v * v for v in r[5])) for r in computed)
    for c in computed:
        if c[2] != 0:
            continue
        r = by_number.get(c[0])
        if r is None:
            fail("%s: element %d is missing from the magnetic file" % (rundir, c[0]))
        if max(abs(r[5 + k] - c[5][k]) for k in range(3)) > 1e-6 * scale:
            fail("%s: B of element %d in the magnetic file %s differs from the curl of the solution %s"
                 % (rundir, c[0], r[5:8], c[5]))
    regions = {c[0]: c[2] for c in computed}
    return "magnetic file", [(r[0], r[1], regions.get(r[0]), tuple(r[2:5]), r[5:8]) for r in rows]


def printed_energy(rundir):
    """The total of the last "Total magnetic energy in regions" table of the
    print-out file, or None."""
    total, inside = None, False
    for line in open(os.path.join(rundir, "output"), errors="replace"):
        if "Total magnetic energy in regions" in line:
            inside = True
        elif inside and line.split()[:1] == ["Total"]:
            total, inside = float(line.split()[1]), False
    return total


def total_region_energy(doc, rundir, mu_r):
    """Magnetic energy of the total-potential region (linear materials, mu_r
    by material position): from output.json when the run reported it there,
    else from the energy table of the print-out file, else from the stored
    solution; a reported value must equal the energy of the curl of the
    stored solution. Returns (where, energy)."""
    computed = sum(sum(v * v for v in r[5]) * r[3] / (2.0 * MU0 * mu_r[r[1]])
                   for r in solution_B(rundir) if r[2] == 0)
    try:
        where, reported = "output.json", float(doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"][-1][0])
    except (KeyError, IndexError, TypeError, ValueError):
        where, reported = "print-out", printed_energy(rundir)
    printed = printed_energy(rundir)
    if where == "output.json" and printed is not None and abs(printed - reported) > 1e-6 * abs(reported):
        fail("%s: total energy %.9e in output.json, %.9e in the print-out" % (rundir, reported, printed))
    if reported is None:
        return "stored solution", computed
    if abs(reported - computed) > 1e-6 * abs(computed):
        fail("%s: energy in %s %.9e differs from the energy of the stored solution %.9e"
             % (rundir, where, reported, computed))
    return where, reported


# ---------------------------------------------------------------- AC runs

def sine_transient_input(static_text, frequency, steps, time_diff=2, average=1, fft=False):
    """The transient form of a static control input made by control_input:
    `steps` steps per period of time function 1, a unit sine of `frequency`
    Hz, from rest; the steps from steps + 1 on are stored (two periods, or one
    and a half with AVERAGE -1) and averaged over each period (AVERAGE) with
    the TIME_DIFF rule given; the heat file and the printed current flux are
    on, and with fft the harmonic output at the frequency."""
    dt = 1.0 / (frequency * steps)
    stored = 2 * steps + 2 if average == 1 else steps + steps // 2 + 2
    t = swap(static_text, "* STEADY_CURRENT *\n1 0 0 0 0 0", "* STEADY_CURRENT *\n0 0 0 1 0 0")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, dt))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d %d 0 0 0\n" % (steps + 1, stored - 1, steps, time_diff))
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 %d 1 0 0 0 %d\n" % (average, 1 if fft else 0) +
             ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % frequency if fft else ""))
    t = swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 0", "COIL_FORCE *\n0 0 0 0 0 0 0 1")  # the heat file
    t = swap(t, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 1 0 0\n")
    t = swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
             "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / frequency))
    return t


def ac_input(static_text, frequency, average=1, print_heat=1, phases=(0.0, 90.0, 90.0), magnetic=None):
    """The control input of an AC run made from that of a static run
    (control_input with nonlinear 0): AC analysis at `frequency` Hz, the
    phase card, AVERAGE, the printed heat and a unit sinusoid (amplitude 1,
    phase 0) as time function 1. The source amplitudes are peak phasors.
    magnetic: the MAGNETIC file switch; by default 0 with AVERAGE (a run of
    one-cycle averages writes no field at its phases) and as in static_text
    without."""
    t = swap(static_text, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "")
    t = swap(t, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n",
             "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n%r %r %r\n" % ((frequency,) + tuple(phases)))
    t = swap(t, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1", "POST_FFT *\n2 1 0 0 %d 1" % average)
    t = swap(t, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 %d 0 0\n" % print_heat)
    t = swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
             "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / frequency))
    if magnetic is None and average != 0:
        magnetic = 0
    if magnetic is not None:
        head = "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n"
        start = t.index(head) + len(head)
        end = t.index("\n", start)
        switches = t[start:end].split()
        switches[2] = str(magnetic)
        t = t[:start] + " ".join(switches) + t[end:]
    return t


def ac_joule_loss(rundir):
    """The total one-cycle average Joule loss (W) of an AC run, from the
    HEAT JOULE entry 0 of output.json."""
    doc = json.load(open(os.path.join(rundir, "output.json")))
    heat = doc.get("HEAT", {}).get("JOULE")
    if heat is None:
        fail("%s: output.json has no HEAT JOULE entry: %s" % (rundir, list(doc)))
    return heat


def layered_bdf(path, xs, materials, width, cells=1, surfaces=()):
    """A column of tetrahedra between the planes x = xs[0] .. xs[-1], of
    `cells` x `cells` cubes of side `width` in y and z (0 .. cells * width):
    each brick of layer i (between xs[i] and xs[i+1]) in property
    materials[i] (None: left empty), split into six tetrahedra along its main
    diagonal, so that neighbouring bricks share their face diagonals.
    surfaces: (plane index i, property, sign) per plane x = xs[i] covered by
    triangles (the face diagonals of the bricks) whose normal is sign * x."""
    ids, nodes, tets = {}, {}, []

    def node(i, j, k):
        if (i, j, k) not in ids:
            ids[(i, j, k)] = len(ids) + 1
            nodes[ids[(i, j, k)]] = [xs[i], j * width, k * width]
        return ids[(i, j, k)]

    for i in range(len(xs) - 1):
        if materials[i] is None:
            continue
        for j in range(cells):
            for k in range(cells):
                for order in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
                    c, corners = [0, 0, 0], [(0, 0, 0)]
                    for axis in order:
                        c[axis] += 1
                        corners.append(tuple(c))
                    t = [node(i + a, j + b, k + d) for a, b, d in corners]
                    p = [nodes[n] for n in t]
                    v = [[p[m][q] - p[0][q] for q in range(3)] for m in (1, 2, 3)]
                    det = (v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0])
                           + v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]))
                    if det < 0:
                        t[1], t[2] = t[2], t[1]
                    tets.append((len(tets) + 1, materials[i]) + tuple(t))
    trias = []
    for i, prop, sign in surfaces:
        for j in range(cells):
            for k in range(cells):
                for t in ((node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1)),
                          (node(i, j, k), node(i, j + 1, k + 1), node(i, j, k + 1))):
                    trias.append((len(tets) + len(trias) + 1, prop) + (t if sign > 0 else t[::-1]))
    write_bdf(path, nodes, tets, trias)
    return len(tets)


def period_offsets(values, settled, steps):
    """Per period of `steps` steps: the largest difference of a step's value
    from the settled period's, relative to the settled amplitude."""
    amplitude = (max(settled) - min(settled)) / 2
    return [max(abs(a - b) for a, b in zip(values[k * steps:(k + 1) * steps], settled)) / amplitude
            for k in range(len(values) // steps)]


def native_grid(path):
    """{node: (x, y, z)} of a native mesh file."""
    nodes, on = {}, False
    for line in open(path):
        if line.startswith("GRID"):
            on = True
            continue
        if on and line.strip() == "-1":
            break
        if on:
            s = line.split()
            nodes[int(s[0])] = tuple(float(v) for v in s[1:4])
    return nodes


def native_steps(path, columns=None):
    """[({element: values}, {node: values})] of every step of a native result
    file; the first `columns` values of each row (all when None)."""
    out, target = [], None
    for line in open(path):
        s = line.split()
        if not s:
            continue
        if not s[0].lstrip("-").isdigit():
            if line.startswith("STEP"):
                out.append(({}, {}))
                target = None
            elif out:
                target = out[-1][0] if line.startswith("EVAL") else out[-1][1]
            continue
        if target is not None and len(s) > (1 if columns is None else columns):
            target[int(s[0])] = tuple(float(v) for v in (s[1:] if columns is None else s[1:1 + columns]))
    return out


def mid_side_nodes(nodes):
    """mid(a, b): the number of the node midway between nodes a and b
    (numbered from 1 in nodes), appended to nodes the first time it is asked
    for, so that elements sharing an edge share its mid-side node."""
    mids = {}

    def mid(a, b):
        key = (min(a, b), max(a, b))
        if key not in mids:
            nodes.append(tuple((p + q) / 2 for p, q in zip(nodes[a - 1], nodes[b - 1])))
            mids[key] = len(nodes)
        return mids[key]
    return mid


def native_mesh(text):
    """The nodes and volume elements of a mesh text in the native form (a
    GRID block of node lines "number x y z", a CONC block of element lines
    "number type material node ...", each block closed by a line "-1"):
    nodes {number: [x, y, z]} and elements {number: (type, material, node
    numbers, index of the element's first line in text.split("\\n"))} in
    the order of the text. A hexahedron (type 308) continues its eight nodes
    on the next line; other elements hold their nodes on their one line."""
    nodes, elements, block = {}, {}, None
    lines = text.split("\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith("GRID"):
            block = "grid"
        elif line.startswith("CONC"):
            block = "conc"
        elif line.strip() == "-1":
            block = None
        elif block == "grid" and line.strip():
            f = line.split()
            nodes[int(f[0])] = [float(v) for v in f[1:4]]
        elif block == "conc" and line.strip():
            f = [int(v) for v in line.split()]
            first = k
            if f[1] == 308:
                f += [int(v) for v in lines[k + 1].split()]
                k += 1
            elements[f[0]] = (f[1], f[2], f[3:], first)
        k += 1
    return nodes, elements


# ---------------------------------------------------------------- a free mover against its force curve

def curve_value(F, step, x):
    """The force curve F (samples at x = 0, step, 2 step, ...) at x, linear
    between samples (and beyond its ends along its first or last piece)."""
    k = min(max(int(x / step), 0), len(F) - 2)
    s = x / step - k
    return (1.0 - s) * F[k] + s * F[k + 1]


def curve_work(F, step, x1, n=4000):
    """The work of the force curve F from 0 to x1 (trapezoids)."""
    h = x1 / n
    return sum(0.5 * (curve_value(F, step, i * h) + curve_value(F, step, (i + 1) * h)) * h for i in range(n))


def motion_rows(rundir, bodies=1):
    """The step rows of the "motion" file: (t, x, v, F) of one body; of two
    bodies (t, x1, v1, F1, x2, v2, F2) (the head: the row count, then per
    body its column line and start state; per step a line of each body)."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    values = [[float(v) for v in l.split()] for l in lines[1 + 2 * bodies:]]
    if bodies == 1:
        return values
    return [a + b for a, b in zip(values[0::2], values[1::2])]


def mover_energy(name, x, v, mass, F, step, tolerance=0.02, curve="the force curve", head=""):
    """A mover that starts from rest at 0 and ends at x with velocity v:
    its kinetic energy is the work of the force curve F (samples step apart)
    up to x within tolerance, and x lies well inside the curve (beyond four
    samples, before the last). head: more words after the name."""
    kinetic, w = 0.5 * mass * v * v, curve_work(F, step, x)
    print("%s: %send %.5f m at %.5f m/s; kinetic energy %.6e J, work of %s %.6e J (%+.3f %%)"
          % (name, head, x, v, kinetic, curve, w, 100.0 * (kinetic / w - 1.0)))
    if not 4 * step < x < (len(F) - 1) * step or abs(kinetic / w - 1.0) > tolerance:
        fail("%s: end %.4f m, kinetic energy %.6e J against the work %.6e J" % (name, x, kinetic, w))
    return kinetic, w


def paths_gap(a, b):
    """The largest difference of two motion paths (rows of equal length)
    column by column, relative to the largest value of the column in a; and
    those largest values."""
    scale = [max(abs(r[c]) for r in a) for c in range(len(a[0]))]
    return max(abs(p[c] - q[c]) / scale[c] for p, q in zip(a, b) for c in range(len(scale))), scale
