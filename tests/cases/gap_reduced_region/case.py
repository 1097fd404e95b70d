"""Gap layers in a reduced-potential region (POTENTIAL 1 and 3).

A tube 0 < z < L of square section a x a, all of it the reduced-potential
air of a COIL source of uniform field B0 along z, between two Ht = 0 planes
(z = 0 and z = L: the scalar potential is zero on both, ideal pole faces);
its sides are Bn = 0 planes (no flux leaves them, and the gap surface goes
on beyond them: its edge there is no rim). Across the whole section
at z = L/2 lies a gap surface of thickness t and relative permeability mu_r.
The flux density is uniform along the tube, B = mu0 H in the air and
B = mu0 mu_r H_g in the layer, and the line integral of H from pole to pole
is that of the source field over the length L + t of the tube with its
layer: B L / mu0 + B t / (mu0 mu_r) = B0 (L + t) / mu0, so
B = B0 (L + t) / (L + t / mu_r). Every element must carry that B within
1e-6 (the field is uniform, which first-order elements represent exactly),
for layers of mu_r 1, 10 and 1000, with POTENTIAL 1 and 3, and in the
nonlinear (Newton) and AC solves. With the faces y = 0 and y = A paired by
a periodic condition instead of Bn = 0 planes, the gap surface goes on
across the periodic boundary (its nodes there are inside nodes with
periodic partners, copied on each side and paired again): the same law.
With the ends z = 0 and z = L paired instead of Ht = 0 planes and the gap
surface on the end face z = 0 (its second side found across the
boundary), the tube is a closed loop of length L with its layer: the
periodic scalar potential returns to itself around it, so the line
integral of H is again that of the source field over L + t, and the same
law holds. Paired antiperiodically, the potential changes sign around the
loop: the air on both sides of the layer sees gradients of opposite sign
that equal flux forbids unless both vanish, so B = B0 whatever the layer
(its jump takes the source field's t H0 (1 - 1/mu_r)); the same B0 comes
out with the layer inside the period, and a layer whose lower side met
the surface without the sign would give the periodic law instead.

A layer over half the end face, its sides meeting again beyond its rim
through the paired faces, takes its own copies of the surface's nodes on
each side: it gives the field of the same layer shifted inside the period.

A layer the scalar potential cannot carry stops the run right after the
mesh is read, naming the gap material and the reason: a gap surface with
reduced air on one side only (the tube's end face itself), one of THICK 0
(an infinite permeance), a gap surface
between the reduced air and a total-potential region, one over part of
an antiperiodic end face, and, in a tube two cells long, one on the end
face or in the middle whose two sides the elements around it join
through the paired faces (both sides would hold one copy of its nodes:
the layer would join nothing)."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

A, L, T, B0 = 0.01, 0.02, 0.005, 0.5
NX, NZ = 2, 8
GAP_ID = 5


def tube_mesh(path, gap_z=L / 2, total_below=None, gap_columns=NX, nz=NZ):
    """The tube in hexahedra split into six tetrahedra each (one diagonal
    for all, so that neighbouring faces match); triangles of the gap surface
    on the plane z = gap_z (over the cells i < gap_columns). total_below:
    elements below that z get material 2 (total-potential region), the
    rest material 1. nz: the number of cells along the tube."""
    nodes = {}
    def nid(i, j, k):
        return 1 + i + (NX + 1) * (j + (NX + 1) * k)
    for k in range(nz + 1):
        for j in range(NX + 1):
            for i in range(NX + 1):
                nodes[nid(i, j, k)] = [A * i / NX, A * j / NX, L * k / nz]
    tets = []
    perms = [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)]
    for k in range(nz):
        for j in range(NX):
            for i in range(NX):
                zc = L * (k + 0.5) / nz
                mat = 2 if total_below is not None and zc < total_below else 1
                for p in perms:
                    v = [0, 0, 0]
                    path_nodes = [nid(i, j, k)]
                    for axis in p:
                        v[axis] += 1
                        path_nodes.append(nid(i + v[0], j + v[1], k + v[2]))
                    a, b, c, d = (nodes[n] for n in path_nodes)
                    det = sum(x * y for x, y in zip(cross([b[m] - a[m] for m in range(3)],
                                                          [c[m] - a[m] for m in range(3)]),
                                                    [d[m] - a[m] for m in range(3)]))
                    if det < 0:
                        path_nodes[1], path_nodes[2] = path_nodes[2], path_nodes[1]
                    tets.append((len(tets) + 1, mat) + tuple(path_nodes))
    trias = []
    kg = round(gap_z / L * nz)
    for j in range(NX):
        for i in range(gap_columns):
            p00, p10, p11, p01 = nid(i, j, kg), nid(i + 1, j, kg), nid(i + 1, j + 1, kg), nid(i, j + 1, kg)
            trias.append((len(trias) + 1, GAP_ID, p00, p10, p11))
            trias.append((len(trias) + 1, GAP_ID, p00, p11, p01))
    qvlib.write_bdf(path, nodes, tets, trias)


def cross(u, v):
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


# Periodic conditions: the faces y = 0 and y = A paired (periodic and
# antiperiodic), or the ends z = 0 and z = L.
CARD = "%d %d 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n"
Y_PERIOD = CARD % (1, 0) + "0 %r 0" % A
Z_PERIOD = CARD % (1, 0) + "0 0 %r" % L
Z_ANTIPERIOD = CARD % (1, 1) + "0 0 %r" % L


def control(potential, mu_r, materials=((1, 1, 0, 1.0),), cyclic=None, ht0=True, thick=T):
    """cyclic: the data of a CYCLIC card and its kind's card (the faces it
    pairs are then not Bn = 0 or Ht = 0 planes: with the ends paired
    (ht0 False) the sides y = 0 and y = A stay Bn = 0 planes)."""
    bn0 = [(1, 0, 0, 0), (1, 0, 0, A)] + ([] if cyclic and ht0 else [(0, 1, 0, 0), (0, 1, 0, A)])
    text = qvlib.control_input(materials=list(materials), source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)]),
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, L)] if ht0 else [], iccg_conv=1e-12,
                               bn0_planes=bn0)
    text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
    text = qvlib.with_card(text, "* NO_MAT_IDS", "%d 0 1" % len(materials))
    last = "%d %d %d 0 %g 0 0 0 0 0\n" % materials[-1]
    text = qvlib.swap(text, last, last + "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 %r %r 0\n"
                      % (GAP_ID, mu_r, thick))
    if cyclic:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", cyclic)
    return text


# Layers met across a periodic boundary: the ends paired, the gap surface on
# the end face z = 0 or (for comparison) inside the period.
ENDS_PAIRED = {"ends_periodic": (Z_PERIOD, 0.0), "ends_antiperiodic": (Z_ANTIPERIOD, 0.0),
               "ends_antiperiodic_inside": (Z_ANTIPERIOD, L / 2)}


def check_layer(exe, work, potential, mu_r, kind="static"):
    """kind: "static", "nonlinear" (NON_LINEAR 1, the Newton path), "ac"
    (AC at 50 Hz, the field at phase 0 of a unit sinusoid), "periodic"
    (static, the faces y = 0 and y = A paired) or one of ENDS_PAIRED."""
    name = "potential%d_mu%g_%s" % (potential, mu_r, kind)
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "tube.bdf")
    if kind in ENDS_PAIRED:
        cyclic, gap_z = ENDS_PAIRED[kind]
        tube_mesh(mesh, gap_z=gap_z)
        text = control(potential, mu_r, cyclic=cyclic, ht0=False)
    else:
        tube_mesh(mesh)
        text = control(potential, mu_r, cyclic=Y_PERIOD if kind == "periodic" else None)
    if kind == "nonlinear":
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 1 0 0")
    elif kind == "ac":
        text = qvlib.ac_input(text, 50.0, average=0, magnetic=3, phases=(0.0, 0.0, 90.0))
    qvlib.run(exe, rundir, text, mesh)
    law = B0 if "antiperiodic" in kind else B0 * (L + T) / (L + T / mu_r)
    rows = qvlib.magnetic_csv(rundir)  # (number, material, x, y, z, Bx, By, Bz, ...)
    worst = 0.0
    for r in rows:
        b = r[5:8]
        worst = max(worst, abs(b[2] - law) / law, abs(b[0]) / law, abs(b[1]) / law)
    print("%s: law %.6f T, largest deviation of an element's B %.2e" % (name, law, worst))
    if not rows or worst > 1e-6:
        qvlib.fail("%s: the flux density is %.2e off the layer's law %.6f T" % (name, worst, law))


def check_partial_layer_on_boundary(exe, work, potential):
    """The ends paired periodically and the gap surface over half the end
    face z = 0 (x < a/2): its sides meet again through the paired faces
    beyond its rim, and each side takes its own copies of the surface's
    nodes. The period repeated is the tube with the same layer at z = L/2:
    a layer of the period shifted by half of it, whose field is the shifted
    field (the mesh maps onto itself). Every element must carry the B of its
    shifted element in that run within 1e-6 B0. The flux spreads from the
    covered half into the other: the mean Bz (the flux over the section,
    the tetrahedra being of one volume) lies above B0 (no layer) and below
    the law of a layer over the whole section."""
    fields = {}
    for where, gap_z in (("boundary", 0.0), ("inside", L / 2)):
        rundir = os.path.join(work, "partial_layer_potential%d_%s" % (potential, where))
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "tube.bdf")
        tube_mesh(mesh, gap_z=gap_z, gap_columns=1)
        qvlib.run(exe, rundir, control(potential, 10.0, cyclic=Z_PERIOD, ht0=False), mesh)
        shift = L / 2 - gap_z
        fields[where] = {(round(r[2] / A, 6), round(r[3] / A, 6), round(((r[4] + shift) % L) / L, 6)): r[5:8]
                         for r in qvlib.magnetic_csv(rundir)}
    if not fields["inside"] or fields["boundary"].keys() != fields["inside"].keys():
        qvlib.fail("partial layer: the elements of the two runs do not map onto each other")
    worst = max(abs(b - c) for key, row in fields["boundary"].items() for b, c in zip(row, fields["inside"][key]))
    mean = sum(row[2] for row in fields["boundary"].values()) / len(fields["boundary"])
    whole = B0 * (L + T) / (L + T / 10.0)
    print("partial layer on the boundary, POTENTIAL %d: largest difference from the layer inside %.2e T, "
          "mean Bz %.6f T (B0 %.3f, whole-section layer %.6f)" % (potential, worst, mean, B0, whole))
    if worst > 1e-6 * B0 or not B0 * 1.01 < mean < whole * 0.99:
        qvlib.fail("partial layer on the boundary, POTENTIAL %d: off the shifted layer by %.2e T, mean Bz %.6f"
                   % (potential, worst, mean))


def refused(exe, work, name, text, mesh_args, wanted):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    tube_mesh(os.path.join(rundir, "pre_geom.bdf"), **mesh_args)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 1 or wanted not in r.stderr or os.path.exists(os.path.join(rundir, "element_h_matrices")):
        qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-600:]))
    print("%s: stopped after the mesh: %s" % (name, wanted))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for potential, mu_r in ((1, 1.0), (1, 10.0), (1, 1000.0), (3, 10.0)):
        check_layer(exe, work, potential, mu_r)
    check_layer(exe, work, 1, 10.0, "nonlinear")
    check_layer(exe, work, 3, 10.0, "ac")
    check_layer(exe, work, 1, 10.0, "periodic")
    for potential, mu_r, kind in ((1, 10.0, "ends_periodic"), (1, 1000.0, "ends_periodic"),
                                  (3, 10.0, "ends_periodic"), (1, 10.0, "ends_antiperiodic"),
                                  (1, 10.0, "ends_antiperiodic_inside")):
        check_layer(exe, work, potential, mu_r, kind)
    refused(exe, work, "one_side", control(1, 10.0), {"gap_z": L},
            "Gap material 5: its surface in the reduced-potential region 1 (material 1) has a volume element on one "
            "side only")
    refused(exe, work, "no_thickness", control(1, 10.0, thick=0.0), {},
            "Gap material 5: its surface in the reduced-potential region 1 (material 1) has THICK 0")
    refused(exe, work, "between_regions", control(1, 10.0, materials=((1, 1, 0, 1.0), (2, 0, 0, 1.0))),
            {"total_below": L / 2},
            "Gap material 5: its surface in the reduced-potential region 1 (material 1) separates it from another "
            "potential region (a layer between the scalar potential and a total-potential or another reduced region "
            "is not defined")
    for potential in (1, 3):
        check_partial_layer_on_boundary(exe, work, potential)
    refused(exe, work, "on_antiperiodic_boundary_in_part", control(1, 10.0, cyclic=Z_ANTIPERIOD, ht0=False),
            {"gap_z": 0.0, "gap_columns": 1},
            "Gap material 5: its surface in the reduced-potential region 1 (material 1) lies on an antiperiodic "
            "boundary (SYMMETRICITY 1) where the elements around it and around its image on the paired face also "
            "meet")
    for name, gap_z in (("two_cells_on_boundary", 0.0), ("two_cells_inside", L / 2)):
        refused(exe, work, name, control(1, 10.0, cyclic=Z_PERIOD, ht0=False),
                {"gap_z": gap_z, "gap_columns": 1, "nz": 2},
                "Gap material 5: the elements on the two sides of its surface element 1 in the reduced-potential "
                "region 1 (material 1) are joined into one group of node copies")
    print("gap reduced region: passed")


qvlib.main(body)
