"""Second-order edges (10-node tetrahedra, 20-node hexahedra) on periodic boundaries.

A quarter model (x, y >= 0, CYCLIC rotation of 90 degrees about z) of four
iron blocks (mu_r 100) over coils in air, meshed by tetrahedra that split
cubes along their main diagonal, so that the faces x = 0 and y = 0 are
images of each other; the whole model is the quarter and its three turned
copies. With the same tetrahedra the two are one discrete problem: B at
every element centre of the quarter must equal the whole model's there, to
the solver's tolerance, with both second-order edge types (EDGE_TYPE 0:
24 edge functions, 1: 18):

- periodic: a LOOP on the z axis, whose field repeats every quarter turn;
- antiperiodic: four square RECT coils, one per quadrant, their currents
  alternating, so the field changes sign every quarter turn;
- CYCLIC 3 (a quarter turn with z mirrored), periodic: LOOPs at z = -0.3
  and 0.3, the cubes below z = 0 meshed as mirror images of those above.

The same with 20-node hexahedra, numbered in a shuffled order. A wrong
partner or sign for the unknowns on the boundary, or a face that leaves out
another unknown than its image (the second-order elements leave some out
by node numbers), gives the quarter another field.

Without REGULARIZATION (the run takes it, with a warning), ungauged and
under trees: every run converges to the regularized ungauged field of its
elements.

A run that reads the mesh file back (PRE_PROCESSING 0) under the
antiperiodic condition, the file built under the periodic one, gives the
antiperiodic quarter's field: the file keeps no sign.

Convergence: the periodic quarter of the loop on cubes H, H/2, H/4 with
first-order edges and on H, H/2 with second-order ones: the mean Bx in the
iron block of second-order edges on cubes h lies nearer the first-order
sequence's limit than that of first-order edges on cubes h/2."""
import math
import os
import random
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab

H, N, NZ = 0.15, 4, 8  # cell side, cells along x and y (quarter), along z
TOL = 1.0e-5           # of the peak |B|: the models are the same discrete problem
ZC = -0.15             # the coils' plane


def material(c):
    iron = 0.15 < abs(c[0]) < 0.45 and 0.15 < abs(c[1]) < 0.45 and 0.0 < c[2] < 0.15
    return 1 if iron else 2


def kuhn_tets(corner, h):
    """The six tetrahedra of the cube at corner (side h) along its main diagonal."""
    out = []
    for a, b, c in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
        p = [0, 0, 0]
        path = [tuple(p)]
        for axis in (a, b, c):
            p[axis] = 1
            path.append(tuple(p))
        out.append([tuple(corner[k] + h * q[k] for k in range(3)) for q in path])
    return out


def write_mesh(path, whole, refine=1, quadratic=True, flip=False):
    """The quarter's tetrahedra (and with whole its turned copies), of cubes
    H / refine, as a NASTRAN file of 10-node (or 4-node) tetrahedra. flip:
    the cubes below z = 0 are the mirror images of those above, and every
    quarter turn mirrors z too (the images of CYCLIC 3)."""
    h = H / refine
    quarter = []
    for i in range(N * refine):
        for j in range(N * refine):
            for k in range(NZ * refine):
                z0 = -NZ / 2 * H + k * h
                if flip and z0 < 0:
                    quarter += [[(x, y, -z) for x, y, z in t] for t in kuhn_tets((i * h, j * h, -z0 - h), h)]
                else:
                    quarter += kuhn_tets((i * h, j * h, z0), h)
    quarter = [(t, material([sum(q[m] for q in t) / 4 for m in range(3)])) for t in quarter]
    tets = []
    for turn in range(4 if whole else 1):
        c, s = round(math.cos(turn * math.pi / 2)), round(math.sin(turn * math.pi / 2))
        m = -1 if flip and turn % 2 else 1
        tets += [([(c * x - s * y, s * x + c * y, m * z) for x, y, z in t], mat) for t, mat in quarter]
    ids, nodes, rows = {}, {}, []
    for t, mat in tets:
        key = []
        for p in t:
            k = tuple(round(v / h * 4) for v in p)
            if k not in ids:
                ids[k] = len(ids) + 1
                nodes[ids[k]] = list(p)
            key.append(ids[k])
        a, b, c, d = (nodes[n] for n in key)
        u, v, w = ([q[m] - a[m] for m in range(3)] for q in (b, c, d))
        if u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + \
                u[2] * (v[0] * w[1] - v[1] * w[0]) < 0:
            key[2], key[3] = key[3], key[2]
        rows.append((len(rows) + 1, mat) + tuple(key))
    if not quadratic:
        qvlib.write_bdf(path, nodes, rows)
        return
    linear = path + ".linear"
    qvlib.write_bdf(linear, nodes, rows)
    screened_slab.quadratic(linear, path)
    os.remove(linear)


def write_hex20(path, whole):
    """The same blocks meshed by 20-node hexahedra (NASTRAN CHEXA): the cubes
    of the quarter, or of the whole model. The nodes are numbered in a
    shuffled order: the unknowns left out of second-order elements are
    chosen by node numbers, which then differ in order between a face and
    its periodic image."""
    lo = -N if whole else 0
    ids, lines, rows = {}, [], []
    numbers = list(range(1, (4 * N + 1) ** 2 * (2 * NZ + 1) + 1))
    random.Random(7).shuffle(numbers)

    def node(p):
        k = tuple(round(v / H * 4) for v in p)
        if k not in ids:
            ids[k] = numbers[len(ids)]
            lines.append("GRID,%d,0,%.17g,%.17g,%.17g" % ((ids[k],) + tuple(p)))
        return ids[k]
    for i in range(lo, N):
        for j in range(lo, N):
            for k in range(NZ):
                x, y, z = i * H, j * H, -NZ / 2 * H + k * H
                c = [(x + a * H, y + b * H, z + d * H) for d in (0, 1) for a, b in ((0, 0), (1, 0), (1, 1), (0, 1))]
                mid = lambda m, n: tuple((c[m][q] + c[n][q]) / 2 for q in range(3))
                ends = [(0, 1), (1, 2), (2, 3), (3, 0), (0, 4), (1, 5), (2, 6), (3, 7), (4, 5), (5, 6), (6, 7), (7, 4)]
                g = [node(p) for p in c] + [node(mid(m, n)) for m, n in ends]
                centre = (x + H / 2, y + H / 2, z + H / 2)
                rows.append("CHEXA,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d,%d,%d,+\n+,%d,%d,%d,%d,%d,%d"
                            % tuple([len(rows) + 1, material(centre)] + g))
    with open(path, "w") as f:
        f.write("$ 20-node hexahedra\n" + "\n".join(lines + rows) + "\nENDDATA\n")


def rect(current, x, y):
    return ("*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\nRECT %r 0\n"
            "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   B(m)   *   R(m)   *   W(m)   *   H(m)   *\n"
            "%r %r %r 0.1 0.1 0.02 0.04 0.04\n" % (current, x, y, ZC))


def control(source, edge_type, cyclic, kind=2):
    text = qvlib.control_input([(1, 0, 0, 100.0), (2, 1, 0, 1.0)], qvlib.coil_source(source), mesh_file=3,
                               iccg_conv=1.0e-11, max_iterations=20000)
    # No tree gauge (its forest differs between the quarter and the whole
    # model), the coils' field regularized so that the solve converges.
    text = qvlib.card(text, "* TREE_GAUGE * REGULARIZATION", "-1 1 0 0 0 0")
    text = qvlib.card(text, "* NODE_ORDER * EDGE_ORDER", "2 2 0 0 0 0 1 0\n"
                      "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n%d 0 0" % edge_type)
    if cyclic is not None:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "%d %d 0 0 0 0 0 0\n*   ANGLE(deg) *\n90" % (kind, cyclic))
    return text


def compare(what, part, whole):
    qvlib.element_centre_B_agree(what, part, whole, TOL)


def iron_mean_bx(rows):
    """Mean Bx over the iron block: its tetrahedra have one volume and B is
    linear in each, so the mean of the centre values."""
    iron = [r for r in rows if r[1] == 1]
    return sum(r[5] for r in iron) / len(iron)


def convergence(exe, work, loop):
    """The periodic quarter of the loop on cubes H, H/2, H/4 with first-order
    edges (4-node tetrahedra) and H, H/2 with second-order ones (EDGE_TYPE 0):
    the mean Bx in the iron block against the limit of the first-order
    sequence (Aitken's extrapolation)."""
    value = {}
    for order, refines in ((1, (1, 2, 4)), (2, (1, 2))):
        for refine in refines:
            d = os.path.join(work, "order%d_cube%d" % (order, refine))
            os.makedirs(d, exist_ok=True)
            mesh = os.path.join(d, "mesh.bdf")
            write_mesh(mesh, False, refine, quadratic=order == 2)
            text = control(loop, 0, 0)
            if order == 1:
                text = qvlib.swap(text, "2 2 0 0 0 0 1 0\n* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n0 0 0",
                                  "1 1 0 0 0 0 1 0")
            qvlib.run(exe, d, text, mesh)
            value[order, refine] = iron_mean_bx(qvlib.magnetic_csv(d))
    a, b, c = value[1, 1], value[1, 2], value[1, 4]
    if not (b - a) * (c - b) > 0 or not abs(c - b) < abs(b - a):
        qvlib.fail("the first-order sequence does not converge: %.6e %.6e %.6e T" % (a, b, c))
    limit = c - (c - b) ** 2 / ((c - b) - (b - a))
    error = {k: abs(v - limit) / abs(limit) for k, v in value.items()}
    for (order, refine), v in sorted(value.items()):
        print("EDGE_ORDER %d, cubes H/%d: mean Bx in the iron %.6e T, %.2f %% from the limit %.6e T"
              % (order, refine, v, 100 * error[order, refine], limit))
    # Second-order edges on cubes h beat first-order ones on cubes h/2 (with
    # fewer unknowns) and their error falls with h.
    if not (error[2, 1] < error[1, 2] and error[2, 2] < error[1, 4] and error[2, 2] < error[2, 1] / 1.5):
        qvlib.fail("second-order edges do not converge faster than first-order ones")


def unregularized(exe, work, loop):
    """The periodic quarter of the loop (cubes H) without REGULARIZATION,
    ungauged and under a spanning and an axial tree.

    The coil's load on the surface of the air region is a Gauss-rule integral
    whose error has a part along gradient fields; with second-order edges it
    stalled the ungauged solve (relative residual 5e-4 with EDGE_TYPE 0) and
    made B under a tree gauge depend on the tree (2e-3 of the peak with
    EDGE_TYPE 1). The run takes the surface projection itself, with a
    warning. Under a tree the pairs of half-edges of EDGE_TYPE 0 and of the
    20-node hexahedra (BIRO_STYLE 0) gauged the mid-side gradients a second
    time and held field unknowns at zero (the mean Bx in the iron 40 % low).
    Each run must converge to the field of the regularized ungauged run of
    its elements (the one the convergence check ties to the first-order
    limit for EDGE_TYPE 0)."""
    quarter = os.path.join(work, "order2_cube1", "mesh.bdf")
    hexa = os.path.join(work, "hexa_quarter.bdf")
    reference = {0: qvlib.magnetic_csv(os.path.join(work, "order2_cube1")),
                 "hexa": qvlib.magnetic_csv(os.path.join(work, "periodic_hexa_quarter"))}
    for edge_type, gauge in ((0, -1), (0, 0), (0, 2), (1, -1), (1, 0), (1, 2), ("hexa", 0), ("hexa", 2)):
        d = os.path.join(work, "unregularized_%s_tree%d" % (edge_type, gauge))
        text = control(loop, 0 if edge_type == "hexa" else edge_type, 0)
        text = qvlib.card(text, "* TREE_GAUGE * REGULARIZATION", "%d 0 0 0 0 0" % gauge)
        qvlib.run(exe, d, text, hexa if edge_type == "hexa" else quarter)
        if "REGULARIZATION 0 with EDGE_ORDER 2" not in open(os.path.join(d, "check"), errors="replace").read():
            qvlib.fail("%s: no warning that the run takes REGULARIZATION 1" % d)
        rows = qvlib.magnetic_csv(d)
        reference.setdefault(edge_type, rows)
        compare("no REGULARIZATION, %s, TREE_GAUGE %d" % (
            "20-node hexahedra" if edge_type == "hexa" else "EDGE_TYPE %s" % edge_type, gauge), rows, reference[edge_type])


def sign_from_input(exe, work, loop, rects):
    """A run that reads back the mesh file of a run under another
    SYMMETRICITY (PRE_PROCESSING 0): the file keeps the ties, not their sign.
    Built under the periodic condition (the loop), read back under the
    antiperiodic one (the alternating coils): B at every element centre is
    that of a run that builds its mesh, ungauged and under a spanning tree
    grown with the building run's signs (first-order quarter, cubes H)."""
    mesh = os.path.join(work, "order1_cube1", "mesh.bdf")
    first_order = lambda t: qvlib.swap(t, "2 2 0 0 0 0 1 0\n* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * "
                                          "BIRO_STYLE *\n0 0 0", "1 1 0 0 0 0 1 0")
    for gauge in (-1, 1):
        texts = {}
        for name, source, symmetricity in (("built", loop, 0), ("full", rects, 1)):
            t = first_order(control(source, 0, symmetricity))
            texts[name] = qvlib.card(t, "* TREE_GAUGE * REGULARIZATION", "%d 1 0 0 0 0" % gauge)
        d = os.path.join(work, "sign_rerun_tree%d" % gauge)
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(mesh, os.path.join(d, "pre_geom.bdf"))
        built = qvlib.card(qvlib.card(texts["built"], "* PRE_PROCESSING", "1 0"), "* SOLVE_EQUATION", "0 0")
        for phase, t in (("building", built), ("reading back", qvlib.card(texts["full"], "* PRE_PROCESSING", "0 1"))):
            with open(os.path.join(d, "input"), "w") as f:
                f.write(t)
            r = subprocess.run([exe, "-d", d + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL)
            if r.returncode != 0:
                qvlib.fail("%s, the run %s the mesh file: status %d %s" % (d, phase, r.returncode, r.stderr[-500:]))
        full = os.path.join(work, "sign_full_tree%d" % gauge)
        qvlib.run(exe, full, texts["full"], mesh)
        compare("SYMMETRICITY 1 on the mesh file of a run under 0, TREE_GAUGE %d" % gauge, qvlib.magnetic_csv(d),
                qvlib.magnetic_csv(full))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    meshes = {}
    for whole in (False, True):
        meshes[whole] = os.path.join(work, "whole.bdf" if whole else "quarter.bdf")
        write_mesh(meshes[whole], whole)
        meshes["hexa", whole] = os.path.join(work, "hexa_whole.bdf" if whole else "hexa_quarter.bdf")
        write_hex20(meshes["hexa", whole], whole)
    loop = [qvlib.loop(1000.0, 0.3, ZC, 0.04, 0.04)]
    rects = [rect(1000.0 * (-1) ** q, 0.3 * sx, 0.3 * sy)
             for q, (sx, sy) in enumerate(((1, 1), (-1, 1), (-1, -1), (1, -1)))]
    for name, source, symmetricity in (("periodic", loop, 0), ("antiperiodic", rects, 1)):
        for edge_type in (0, 1, "hexa"):
            rows = {}
            for whole in (False, True):
                d = os.path.join(work, "%s_%s_%s" % (name, edge_type, "whole" if whole else "quarter"))
                mesh = meshes["hexa", whole] if edge_type == "hexa" else meshes[whole]
                qvlib.run(exe, d, control(source, 0 if edge_type == "hexa" else edge_type,
                                          None if whole else symmetricity), mesh)
                rows[whole] = qvlib.magnetic_csv(d)
            compare("%s quarter, %s" % (name, "20-node hexahedra" if edge_type == "hexa" else
                                        "EDGE_TYPE %d" % edge_type), rows[False], rows[True])
    # CYCLIC 3: a quarter turn with z mirrored; the loops at z = -0.3 and 0.3
    # are images of each other.
    loops = [qvlib.loop(1000.0, 0.3, z, 0.04, 0.04) for z in (-0.3, 0.3)]
    for edge_type in (0, 1):
        rows = {}
        for whole in (False, True):
            d = os.path.join(work, "mirrored_%d_%s" % (edge_type, "whole" if whole else "quarter"))
            mesh = os.path.join(work, "mirrored_%s.bdf" % ("whole" if whole else "quarter"))
            if not os.path.exists(mesh):
                write_mesh(mesh, whole, flip=True)
            qvlib.run(exe, d, control(loops, edge_type, None if whole else 0, kind=3), mesh)
            rows[whole] = qvlib.magnetic_csv(d)
        compare("quarter with z mirrored, EDGE_TYPE %d" % edge_type, rows[False], rows[True])
    convergence(exe, work, loop)
    unregularized(exe, work, loop)
    sign_from_input(exe, work, loop, rects)
    print("periodic second-order edges: passed")


qvlib.main(body)
