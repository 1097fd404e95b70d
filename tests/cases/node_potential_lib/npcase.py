"""Helpers of the whole-run node-potential cases (electrostatic, current
flow, heat conduction): control inputs, native hexahedral box meshes with
their electrode faces, and readers of the "output" listing and of the native
post files."""
import json
import os
import subprocess

EPS0 = 8.854187817e-12
PHASES = ("Pre_processing", "Make_system_matrices", "Solve_equation", "Post_processing")


def control_input(static, materials, source, functions=(1.0,), far=1, post_e=0, post_heat=0, print_heat=0,
                  mesh_file=2, node_out=1, wide=1, bn0_planes=(), renumbering=0, iccg=1.0e-10, print_force=0):
    """materials: the material cards of the analysis (one line each).
    functions: the constant value of each time function (TIME_ID 1, 2, ...).
    post_e: the CURRENT column of the output card, which is the electric
    file switch E of electrostatic and current-flow runs."""
    def planes(header, plist):
        text = "* %s *\n%d\n" % (header, len(plist))
        if plist:
            text += "*     CX        *       CY        *      CZ       *      C(m)   * OPTION *\n"
            text += "".join("%g %g %g %g 0\n" % tuple(p) for p in plist)
        return text

    times = "* NO_DATA *\n%d 0\n" % len(functions)
    for k, c0 in enumerate(functions):
        times += ("* TIME_ID * OPTION *\n%d 0\n"
                  "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
                  "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n") % (k + 1, c0)
    return (
        "* RLS_NO *\nr12.0\n"
        "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n"
        "* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n"
        "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n"
        "%d 0 0 0 0 0 0 0\n" % static +
        "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0\n"
        "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"
        "-1 0 %d 0 0 0\n" % renumbering +
        "* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION\n"
        "1 1 0 0 0 0 1 0\n"
        "* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *\n"
        "%g 1.0 100.0 1000 0 0 0 0 0\n" % iccg +
        "* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * NON_LINEAR_METHOD *\n"
        "1.0e-4 1.0 20 0 0 0 0 0\n"
        "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *\n3 7 0\n"
        "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n-1 0 0 0\n"
        "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n"
        "1 0.0 1.0 1 0 0 0 0 0 0\n"
        "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n"
        "1 1 1 0 0 0 0\n"
        "* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *\n%d 0 0 0 0\n" % mesh_file +
        "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION * POST_COORDINATE * COIL_OPTION * POST_FFT *\n"
        "2 1 %d 0 0 %d 0 0 0 0\n" % (node_out, wide) +
        "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n"
        "0 %d 0 0 0 0 0 %d 0 0 0 0\n" % (post_e, post_heat) +
        "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n0 0 0 0 0 0\n"
        "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 %d 0 0\n" % print_heat +
        "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 %d 0 0\n" % print_force +
        "* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *\n0 0 0 0 0\n"
        "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n"
        "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n%d 0\n" % far +
        "* DISTANCE_JUDGE(m) *\n1.0e-7\n" +
        planes("NO_BN0_PLANES", bn0_planes) + planes("NO_HT0_PLANES", ()) +
        "* NO_A0_LINES *\n0\n"
        "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "0 0 0 0 0 0 0 0\n"
        "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % sum(1 for m in materials if not m.startswith("*")) +
        "".join(m if m.endswith("\n") else m + "\n" for m in materials) +
        "* SOURCE *\nSOURCE\n" + source + "*END of SOURCE *\nEND\n" + times +
        "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
        "0 0 0 0 0\n")


def box_mesh(path, xs, ys, zs, material, faces):
    """A native mesh of hexahedra on the grid xs x ys x zs. material(i, j, k)
    gives the material of cell (i, j, k) (None: no element); faces is a list
    of (surface id, axis, grid index, cell filter) whose quadrilaterals on the
    plane coordinate[axis] = grid line `index` are written as surface
    elements (filter(i, j, k) of the cell on the lower side decides).
    Returns (element volumes {number: (material, volume, centre)})."""
    nx, ny, nz = len(xs), len(ys), len(zs)
    num = lambda i, j, k: 1 + i + nx * (j + ny * k)
    lines = ["* box mesh", "GRID    (I12,3E16.8)"]
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                lines.append("%12d%16.8e%16.8e%16.8e" % (num(i, j, k), xs[i], ys[j], zs[k]))
    lines += ["      -1", "CONC    (8I12)"]
    cells = {}
    number = 0

    def record(values):
        for s in range(0, len(values), 8):
            lines.append("".join("%12d" % v for v in values[s:s + 8]))

    for k in range(nz - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                m = material(i, j, k)
                if m is None:
                    continue
                number += 1
                ids = [num(i, j, k), num(i + 1, j, k), num(i + 1, j + 1, k), num(i, j + 1, k),
                       num(i, j, k + 1), num(i + 1, j, k + 1), num(i + 1, j + 1, k + 1), num(i, j + 1, k + 1)]
                record([number, 308, m] + ids)
                vol = (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]) * (zs[k + 1] - zs[k])
                centre = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                cells[number] = (m, vol, centre)
    for sid, axis, index, keep in faces:
        n = [nx, ny, nz]
        ranges = [range(n[a] - 1) for a in range(3)]
        ranges[axis] = [index]
        for k in ranges[2]:
            for j in ranges[1]:
                for i in ranges[0]:
                    if not keep(i, j, k):
                        continue
                    c = [i, j, k]
                    a, b = [(1, 2), (0, 2), (0, 1)][axis]
                    corners = []
                    for da, db in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        p = list(c)
                        p[a] += da
                        p[b] += db
                        corners.append(num(*p))
                    number += 1
                    record([number, 204, sid] + corners)
    lines.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return cells


def run(exe, rundir, input_text, expect_status=0):
    """Runs the program in rundir (which holds the mesh) and checks the exit
    status and, for a finished run, the four completion lines."""
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(input_text)
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir.rstrip("/") + "/"], stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, timeout=1800)
    if status != expect_status:
        raise AssertionError("%s: status %d\n%s" % (rundir, status, open(os.path.join(rundir, ".stderr")).read()[-3000:]))
    if status == 0:
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        for p in PHASES:
            assert ("*******  %s is completed ********" % p) in check, (rundir, p)
    return status


def sources_table(rundir):
    """{series: (potential, charge or current)} of the last "Sources" table."""
    text = open(os.path.join(rundir, "output"), errors="replace").read()
    block = text.split("***  Sources   ")[-1].splitlines()[2:]
    rows = {}
    for line in block:
        s = line.split()
        if len(s) != 3:
            break
        rows[int(s[0])] = (float(s[1]), float(s[2]))
    return rows


def json_doc(rundir):
    with open(os.path.join(rundir, "output.json")) as f:
        return json.load(f)


def post_blocks(path):
    """The element and node blocks of the last step of a native post file:
    ({element: [values]}, {node: [values]}). The element block follows its
    "EVAL" heading, the node block the next heading."""
    elements, nodes, target = {}, {}, None
    for line in open(path):
        s = line.split()
        if not s:
            continue
        if not s[0].lstrip("-").isdigit():
            if line.startswith("STEP"):
                elements, nodes, target = {}, {}, None
            else:
                target = elements if line.startswith("EVAL") else nodes
            continue
        if target is not None and len(s) > 1:
            target[int(s[0])] = [float(v) for v in s[1:]]
    return elements, nodes


def ac_input(static_text, frequency, functions, phases=(0.0, 90.0, 90.0)):
    """The AC form (AC 1) of a control input made by control_input:
    FREQUENCY and phase cards in place of the time steps, and the time
    functions as sinusoids [(peak amplitude, phase in degrees), ...]."""
    def swap(text, old, new):
        assert old in text, old
        return text.replace(old, new, 1)
    lines = static_text.split("\n")
    head = "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *"
    k = lines.index(head)
    values = lines[k + 1].split()
    values[2] = "1"
    lines[k + 1] = " ".join(values)
    t = "\n".join(lines)
    t = swap(t, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n"
             "1 0.0 1.0 1 0 0 0 0 0 0\n",
             "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n%r %r %r\n" % ((frequency,) + tuple(phases)))
    t = swap(t, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    start = t.index("* NO_DATA *\n")
    end = t.index("* NO_CURVES *")
    times = "* NO_DATA *\n%d 0\n" % len(functions)
    for k, (amplitude, phase) in enumerate(functions):
        times += ("* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                  % (k + 1, amplitude, 1.0 / frequency, phase))
    return t[:start] + times + t[end:]
