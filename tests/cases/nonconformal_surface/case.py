"""Nonconforming surfaces (QUAD_TRI 2): two blocks of tetrahedra meshed on
their own meet on the plane x = 1 (mesh.py), joined by one nonconforming
face given by a divided input line along y and an open grid along z
(SYMMETRICITY -1, DZ = the height of the face).

Patch test: the box [0, 2] x [0, 1] x [0, 1] is one magnet of remanence Br
along a direction that crosses the face, Ht = 0 on all its walls. B = Br
everywhere is the exact solution; its vector potential is linear, and the
grid interpolation of the face reproduces a linear potential on the edges
of both sides, so every element must show B = Br to 1e-9, for cuts of the
two blocks that share no node on the face, grids finer and coarser than
the meshes, and a grid that matches no cut.

Fields with curvature, on the glued mesh against the conforming mesh of
the same geometry at 4, 8 and 12 cells per metre: a magnet block drives
its flux across the face into an iron block (the mean flux density in the
iron, whose elements all have one volume), and a loop coil acting through
a reduced-potential region away from the face draws flux into the iron;
the difference must fall with every refinement and be within 3 % on the
finest grid. The Joule loss of a conducting block in a 50 Hz field (AC at
every level, and the period average of a transient run at 8 cells per
metre) must differ by less than 2 %.

Open grids that end on the model's periodic boundaries (CYCLIC), their
ends tied with the condition's sign: uniform fields again exact, on the box
periodic along z and on the blocks bent into cylinder sectors (TYPE 2
faces); the tied open grid equals the closed grid of the same steps; glued
against conforming, periodic and anti-periodic, the difference falls with
refinement. The box periodic along the face's line and along its grid
gives the same field whichever of the two CYCLIC cards comes first.

Conducting blocks touching the face from either side, and a block across
it whose eddy currents cross it, glued against conforming in AC and
transient runs (conductor_on_face); with the electric scalar potential on
the conductors' nodes (POTENTIAL 2) a block across the face, and a
reduced-potential region reaching the face, stop the run once the mesh is
read. The simplified time-periodic correction of the block across the face,
periodic and anti-periodic, against the settled period of a long plain run
(simplified_correction_on_block). In the dielectric forms a block
of permittivity may touch the face from one side; permittivity on both
sides stops the run.

A face of line elements of its SURFACE_MAT_ID between hexahedra, and
grids along the motion given by line elements (DIV_OPTION): the even one
equals the uniform grid, graded ones pass the patch test.

TYPE 3 faces (a rotation with the height reversed): on a sector whose
periodic condition is such a rotation, and over half a sector of a plain
rotation whose second pitch takes the face's unknowns through the grid's
mirrored wrap, glued against conforming (a TYPE 2 face there is far off).

The block's loss in the dielectric forms (AC 3, -3 and AC 4), the block
of a permittivity that raises it by a third and the air at the face
without one: glued against conforming as in AC 1; a permittivity material
at the face stops the run once the mesh is read.

Under a spanning tree (TREE_GAUGE 0 and 2), which takes the face's edges
as joined and never as tree edges: the patch test exact again, and the loop
coil's glued model gives the ungauged glued run's field in the iron and
magnetic energy (2 W / I^2, the coil's inductance through the mesh) to 1e-6
(measured 4e-8). The band tree (TREE_GAUGE 4) grows among elements that
touch a sliding face, and this run has none: it gauges nothing and gives
the ungauged run again. (The tree joins the face's edges first so that no tree
path runs between two points of a face through a part; on these meshes a
tree grown without that join gave the same figures.)

Faulty faces stop the run in pre-processing with a message naming the face:
a face met by one block only, and two blocks whose faces do not cover each
other."""
import json
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mesh
import qvlib

BR = (0.6, -0.48, 0.64)
BR_X, MU_IRON = 1.0, 1000.0
TOL_CONFORMING = 0.03


def magnet_source(m):
    return ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
            "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
            "1 0 %r %r %r\n" % m)


def with_section(text, section):
    """QUAD_TRI 2 and the nonconforming-surface section after the CYCLIC card."""
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 2 0 0 1 0")
    at = text.index("* CYCLIC * SYMMETRICITY")
    end = text.index("\n", text.index("\n", at) + 1) + 1
    return text[:end] + section + text[end:]


def nonconforming(text, ny, division, height=1.0, symmetricity=-1):
    """QUAD_TRI 2 and the face x = 1: a line from (1, 0, 0) to (1, 1, 0) in ny
    divisions, the grid along z over the height in `division` steps (an
    open grid, or with symmetricity 0 one that repeats with the height)."""
    return with_section(text, (
        "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
        "1 %d %d -1 0 1 1 0\n"
        "*   DX(m) *   DY(m) *   DZ(m) *\n0 0 %r\n"
        "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n"
        "1 0 0 1 1 0 0 1 %d\n" % (symmetricity, division, height, ny)))


def rotation(angle):
    """The cards of a rotation about z by `angle` degrees (a half turn split at 90 degrees)."""
    return "*   ANGLE(deg) *\n%r\n" % float(angle) + ("* SEPERATE_ANGLE(deg) *\n90.0\n" if angle == 180 else "")


def cylindrical(text, nz, division, angle, symmetricity=-1):
    """QUAD_TRI 2 and the face r = 1 of the bent blocks (mesh.cylinder): a
    line from (1, 0, 0) to (1, 0, 1) in nz divisions, the grid along the
    angle over `angle` degrees in `division` steps (TYPE 2)."""
    return with_section(text, (
        "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
        "2 %d %d -1 0 1 1 0\n" % (symmetricity, division) + rotation(angle) +
        "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n"
        "1 0 0 1 0 1 0 1 %d\n" % nz))


def periodic_model(text, kind, symmetricity, extent):
    """The model's CYCLIC card: a translation along z by `extent` metres
    (kind 1) or a rotation about z by `extent` degrees (kind 2)."""
    if kind == 1:
        cards = "1 %d 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 %r" % (symmetricity, float(extent))
    else:
        cards = "2 %d 0 0 0 0 0 0\n" % symmetricity + rotation(extent).rstrip("\n")
    return qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", cards)


def write_mesh(rundir, nodes, tets):
    """Small-field bulk data for the blocks; full precision for bent ones."""
    os.makedirs(rundir, exist_ok=True)
    if any(abs(c * 1e5 - round(c * 1e5)) > 1e-6 for p in nodes.values() for c in p):
        qvlib.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, [(e, m) + tuple(t) for e, m, t in tets])
    else:
        mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, tets)


def patch_test(exe, work):
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=walls,
                               iccg_conv=1.0e-12, energy=0)
    # (cells along y, cells of the left and right block along x and z, grid
    # steps along z, shift of the right block's cuts in cells)
    for ny, left, right, division, shift in ((2, 2, 3, 6, 0.0), (4, 3, 4, 5, 0.3), (2, 4, 3, 2, 0.45)):
        rundir = os.path.join(work, "patch_%d_%d_%d_%d" % (ny, left, right, division))
        nodes, tets = mesh.glued(ny, left, right, lambda x, y, z: 1, shift=shift)
        os.makedirs(rundir, exist_ok=True)
        mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, tets)
        qvlib.run(exe, rundir, nonconforming(text, ny, division))
        rows = qvlib.magnetic_csv(rundir)
        if len(rows) != len(tets):
            qvlib.fail("%s: %d element rows for %d elements" % (rundir, len(rows), len(tets)))
        worst = max(abs(r[5 + k] - BR[k]) for r in rows for k in range(3))
        print("patch test, %d x %d cells left, %d x %d right, %d along y, grid of %d steps: %d tetrahedra, "
              "%s unknowns, largest |B - Br| %.2e T" % (left, left, right, right, ny, division, len(tets),
                                                        qvlib.unknowns(rundir), worst))
        if worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))
    # A run without pre-processing reads the face back from the scratch file.
    os.remove(os.path.join(rundir, "magnetic"))
    qvlib.run(exe, rundir, qvlib.with_card(nonconforming(text, ny, division), "* PRE_PROCESSING", "0 1"))
    worst = max(abs(r[5 + k] - BR[k]) for r in qvlib.magnetic_csv(rundir) for k in range(3))
    print("patch test without pre-processing: largest |B - Br| %.2e T" % worst)
    if worst > 1e-9:
        qvlib.fail("without pre-processing B differs from the uniform Br by %.3e T" % worst)


def periodic_patch_test(exe, work):
    """The box periodic along z (CYCLIC 1 by DZ = 1) with a periodic grid on
    the face (SYMMETRICITY 0): a uniform remanence across the face and along
    y, whose vector potential (0, 0, Bx y - By x) repeats along z, must come
    out exactly."""
    br = (BR[0], BR[1], 0.0)
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1)]
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(br), ht0_planes=walls,
                               iccg_conv=1.0e-12, energy=0)
    for ny, left, right, division in ((2, 3, 4, 3), (4, 4, 3, 6)):
        rundir = os.path.join(work, "periodic_%d_%d_%d_%d" % (ny, left, right, division))
        nodes, tets = mesh.glued(ny, left, right, lambda x, y, z: 1)
        os.makedirs(rundir, exist_ok=True)
        mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, tets)
        run_text = qvlib.with_card(nonconforming(text, ny, division, symmetricity=0), "* CYCLIC * SYMMETRICITY",
                                   "1 0 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1")
        qvlib.run(exe, rundir, run_text)
        worst = max(abs(r[5 + k] - br[k]) for r in qvlib.magnetic_csv(rundir) for k in range(3))
        print("periodic patch test, %d x %d cells left, %d x %d right, grid of %d steps: largest |B - Br| %.2e T"
              % (left, left, right, right, division, worst))
        if worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))


PERIODICITIES = (("periodic", 0), ("antiperiodic", 1))


def max_b_difference(rows, reference):
    """Largest |B - reference| over the element rows (reference: a vector or rows)."""
    ref = (lambda i: reference[i][5:8]) if isinstance(reference, list) else (lambda i: reference)
    return max(abs(r[5 + k] - ref(i)[k]) for i, r in enumerate(rows) for k in range(3))


def open_grid_patch(exe, work):
    """Open grids (SYMMETRICITY -1) that end on the model's periodic
    boundaries, their ends tied to each other through the periodic partners
    of the mesh edges there. A uniform remanence must come out exactly:
    - the box periodic along z (CYCLIC 1 by DZ = 1), any Br: its vector
      potential (-Bz y, 0, Bx y - By x) repeats along z;
    - the blocks bent round the z axis (mesh.cylinder; face r = 1, TYPE 2):
      a half turn, anti-periodic, with a uniform Bx across the face (a half
      turn reverses it), and a quarter turn, periodic, with a uniform Bz.
      On a face of revolution the grid interpolates the potential along
      the angle, exact at grid positions only: the two parts are cut at
      the same angles as the grid but split into tetrahedra along crossing
      diagonals and numbered on their own (no edge or triangle shared)."""
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1)]
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=walls,
                               iccg_conv=1.0e-12, energy=0)
    for ny, left, right, division, shift in ((2, 3, 4, 3, 0.3), (4, 4, 3, 6, 0.0)):
        rundir = os.path.join(work, "open_periodic_%d_%d_%d_%d" % (ny, left, right, division))
        write_mesh(rundir, *mesh.glued(ny, left, right, lambda x, y, z: 1, shift=shift))
        qvlib.run(exe, rundir, periodic_model(nonconforming(text, ny, division), 1, 0, 1.0))
        worst = max_b_difference(qvlib.magnetic_csv(rundir), BR)
        print("open grid on a periodic box, %d cells left, %d right, grid of %d steps: largest |B - Br| %.2e T"
              % (left, right, division, worst))
        if worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))
    for angle, symmetricity, br in ((180, 1, (0.8, 0.0, 0.0)), (90, 0, (0.0, 0.0, 0.7))):
        text = qvlib.with_card(qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(br),
                                                   iccg_conv=1.0e-12, energy=0),
                               "* FAR_BOUNDARY_CONDITION", "1 0")
        for nz, cuts in ((2, 4), (3, 6)):
            rundir = os.path.join(work, "open_cylinder_%d_%d_%d" % (angle, nz, cuts))
            write_mesh(rundir, *mesh.cylinder(*mesh.glued(nz, cuts, cuts, lambda x, y, z: 1), angle))
            qvlib.run(exe, rundir, periodic_model(cylindrical(text, nz, cuts, angle), 2, symmetricity, angle))
            worst = max_b_difference(qvlib.magnetic_csv(rundir), br)
            print("open grid on a cylinder over %d degrees (%s), %d angular cuts: largest |B - Br| %.2e T"
                  % (angle, PERIODICITIES[symmetricity][0], cuts, worst))
            if worst > 1e-9:
                qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))


def two_periodic_conditions(exe, work):
    """The box periodic along y (DY = 1, across the face: the ends of its
    line) and along z (DZ = 1, along its grid), the two conditions on the
    CYCLIC cards in either order, with an open and with a periodic grid.
    A uniform remanence (0, By, Bz), whose vector potential depends on x
    only, must come out exactly; a magnet in part of the box beside iron
    gives a field that must not move when the two cards are swapped."""
    y = "1 0 0 0 0 0 %s 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 1 0"
    z = "1 0 0 0 0 0 %s 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1"

    def cards(first, second):
        further = second.split("\n", 1)
        return (first % "2" + "\n* CYCLIC     *  SYMMETRICITY * MESH_NO *\n%s 0 0\n" % further[0].split()[0]
                + further[1])

    br = (0.0, 0.6, -0.5)
    walls = [(1, 0, 0, 0), (1, 0, 0, 2)]
    layouts = (("uniform", lambda x, y_, z_: 1), ("magnet_iron", lambda x, y_, z_: 1 if y_ < 0.5 and z_ < 0.6 else 2))
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 50.0)], source=magnet_source(br),
                               ht0_planes=walls, iccg_conv=1.0e-12, energy=0)
    for symmetricity in (-1, 0):
        for layout, material in layouts:
            rows = {}
            for order, card_text in (("yz", cards(y, z)), ("zy", cards(z, y))):
                rundir = os.path.join(work, "two_conditions_%s_%d_%s" % (layout, symmetricity, order))
                write_mesh(rundir, *mesh.glued(4, 3, 4, material, shift=0.3))
                qvlib.run(exe, rundir, qvlib.with_card(nonconforming(text, 4, 5, symmetricity=symmetricity),
                                                       "* CYCLIC * SYMMETRICITY", card_text))
                rows[order] = qvlib.magnetic_csv(rundir)
                if layout == "uniform":
                    worst = max_b_difference(rows[order], br)
                    if worst > 1e-9:
                        qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))
            moved = max_b_difference(rows["yz"], rows["zy"])
            peak = max(abs(r[5 + k]) for r in rows["yz"] for k in range(3))
            print("box periodic along y and z, %s, grid SYMMETRICITY %d: the swapped cards move B by %.2e T of %.3f T"
                  % (layout, symmetricity, moved, peak))
            if moved > 1e-9 * peak:
                qvlib.fail("%s, grid SYMMETRICITY %d: swapping the CYCLIC cards moves B by %.3e T"
                           % (layout, symmetricity, moved))


def hexahedral_blocks(rundir, ny, left, right, face_mat, material=lambda c: 1, left_zs=None, along_mat=0):
    """The two blocks as hexahedra in one native mesh file (the sliding
    cases' writer), the left cut into `left` cells along x and z, the right
    into `right`, both into ny along y; the face's base line is the row of
    line elements of material face_mat on the left block's nodes at x = 1,
    z = 0. left_zs replaces the left block's cuts along z; along_mat > 0
    adds line elements of that material along z on the left block's nodes
    at x = 1, y = 0 (a face's grid along the motion). With right 0: the
    conforming box [0, 2] x [0, 1] x [0, 1] cut
    into `left` cells per metre, without line elements."""
    native = qvlib.sibling_case("sliding_surface", "sliding_mesh", "mesh.py")
    ys = mesh.grid(0.0, 1.0, ny)
    os.makedirs(rundir, exist_ok=True)
    if right == 0:
        nodes, hexes, _ = native.hex_grid(mesh.grid(0.0, 2.0, 2 * left), ys, mesh.grid(0.0, 1.0, left), 1, material)
        native.write_native(os.path.join(rundir, "pre_geom"), nodes, hexes)
        return
    zs = left_zs or mesh.grid(0.0, 1.0, left)
    nodes, hexes, node = native.hex_grid(mesh.grid(0.0, 1.0, left), ys, zs, 1, material)
    more, right_hexes, _ = native.hex_grid(mesh.grid(1.0, 2.0, right), ys, mesh.grid(0.0, 1.0, right),
                                           len(nodes) + 1, material)
    lines = [(face_mat, node(left, j, 0), node(left, j + 1, 0)) for j in range(ny)]
    if along_mat:
        lines += [(along_mat, node(left, 0, k), node(left, 0, k + 1)) for k in range(len(zs) - 1)]
    native.write_native(os.path.join(rundir, "pre_geom"), nodes + more, hexes + right_hexes, lines)


def material_id_face(exe, work):
    """A face given by line elements of its SURFACE_MAT_ID (LINE_INPUT 0)
    between two blocks of hexahedra (quadrilateral faces on both sides, no
    node shared): a uniform Br must come out exactly, with the walls free
    and with the box periodic along z (open grid tied at z = 0 and 1)."""
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1)]
    section = ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
               "1 -1 %d 7 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1\n")
    for periodic in (False, True):
        text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR),
                                   ht0_planes=walls + ([] if periodic else [(0, 0, 1, 0), (0, 0, 1, 1)]),
                                   iccg_conv=1.0e-12, energy=0)
        text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
        for ny, left, right, division in ((2, 3, 4, 3), (3, 4, 5, 5)):
            rundir = os.path.join(work, "hexahedra_%s_%d_%d_%d" % ("periodic" if periodic else "walls", ny, left,
                                                                   right))
            hexahedral_blocks(rundir, ny, left, right, 7)
            run_text = with_section(text, section % division)
            if periodic:
                run_text = periodic_model(run_text, 1, 0, 1.0)
            qvlib.run(exe, rundir, run_text)
            rows = qvlib.magnetic_csv(rundir)
            worst = max_b_difference(rows, BR)
            print("face of line elements between hexahedra (%s), %d and %d cells, grid of %d steps: %d elements, "
                  "largest |B - Br| %.2e T" % ("periodic" if periodic else "walls free", left, right, division,
                                               len(rows), worst))
            if len(rows) != ny * (left * left + right * right) or worst > 1e-9:
                qvlib.fail("%s: %d element rows, B differs from the uniform Br by %.3e T" % (rundir, len(rows), worst))
    # The face joins the blocks: a magnet left of it drives its flux into
    # an iron block right of it, glued (8 and 12 cells per metre) against
    # the conforming box of 12 cells per metre, whose iron elements are the
    # glued right block's.
    text = qvlib.with_card(qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                                               source=magnet_source((BR_X, 0.0, 0.0)), iccg_conv=1.0e-10),
                           "* INPUT_MESH_FILE", "2 0 0 0 0")
    values = []
    for kind, left, right in (("glued", 8, 12), ("conforming", 12, 0)):
        rundir = os.path.join(work, "hexahedra_" + kind)
        hexahedral_blocks(rundir, 8, left, right, 7, lambda c: block_materials(*c))
        qvlib.run(exe, rundir, with_section(text, section % 8) if kind == "glued" else text)
        values.append(mean_iron_b(rundir))
    difference = abs(values[0] - values[1]) / values[1]
    print("face of line elements between hexahedra: |mean B| in the iron %.6g T glued, %.6g T conforming (%.2f %%)"
          % (values[0], values[1], 100 * difference))
    if difference > TOL_CONFORMING:
        qvlib.fail("hexahedra: the glued blocks are %.2f %% off the conforming box" % (100 * difference))


def grid_along_line_elements(exe, work):
    """DIV_OPTION: the grid's positions along the motion are the nodes of
    the line elements whose material id is DIVISION (here along z on the
    left block's nodes), one step per element. With the left block cut
    evenly into 4 the grid is the uniform grid of DIVISION 4, and the field
    must be the same in every element; with graded cuts (the grid follows
    them) a uniform Br must still come out exactly, with the walls free and
    on the box periodic along z."""
    section = ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
               "1 -1 %d 7 0 0 1 %d\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1\n")
    text = qvlib.with_card(qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                                               source=magnet_source((BR_X, 0.0, 0.0)), iccg_conv=1.0e-12, energy=0),
                           "* INPUT_MESH_FILE", "2 0 0 0 0")
    rows = {}
    for kind, card in (("line_elements", section % (8, 1)), ("uniform", section % (4, 0))):
        rundir = os.path.join(work, "grid_of_" + kind)
        hexahedral_blocks(rundir, 4, 4, 6, 7, lambda c: block_materials(*c), along_mat=8)
        qvlib.run(exe, rundir, with_section(text, card))
        rows[kind] = qvlib.magnetic_csv(rundir)
    peak = max(abs(v) for r in rows["uniform"] for v in r[5:8])
    worst = max_b_difference(rows["line_elements"], rows["uniform"])
    print("grid along 4 even line elements against DIVISION 4: largest |dB| %.2e T of %.3f T" % (worst, peak))
    if worst > 1e-9 * peak:
        qvlib.fail("the grid along even line elements differs from the uniform grid by %.3e T" % worst)
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1)]
    graded = [0.0, 0.1, 0.25, 0.45, 0.7, 1.0]
    native = qvlib.sibling_case("sliding_surface", "sliding_mesh", "mesh.py")
    for periodic in (False, True):
        # Tetrahedra: the grid of the right block's shifted cuts, whose
        # element faces on the face are cut by slant edges across the
        # grid's unequal steps.
        text = qvlib.with_card(qvlib.control_input(
            materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), iccg_conv=1.0e-12, energy=0,
            ht0_planes=walls + ([] if periodic else [(0, 0, 1, 0), (0, 0, 1, 1)])), "* INPUT_MESH_FILE", "2 0 0 0 0")
        rundir = os.path.join(work, "graded_tetrahedra_" + ("periodic" if periodic else "walls"))
        os.makedirs(rundir, exist_ok=True)
        ny, left, right = 3, 3, 4
        nodes, tets = mesh.glued(ny, left, right, lambda x, y, z: 1, shift=0.3)
        first = (left + 1) * (ny + 1) * (left + 1) + 1
        along = [(8, first + (right + 1) * (ny + 1) * k, first + (right + 1) * (ny + 1) * (k + 1)) for k in range(right)]
        native.write_native(os.path.join(rundir, "pre_geom"), [(i,) + tuple(nodes[i]) for i in sorted(nodes)],
                            [(m, t) for _, m, t in tets], along)
        run_text = with_section(text, (
            "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
            "1 -1 8 -1 0 1 1 1\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1\n"
            "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n"
            "1 0 0 1 1 0 0 1 %d\n" % ny))
        qvlib.run(exe, rundir, periodic_model(run_text, 1, 0, 1.0) if periodic else run_text)
        rows = qvlib.magnetic_csv(rundir)
        worst = max_b_difference(rows, BR)
        print("grid along the shifted cuts of tetrahedra (%s): %d elements, largest |B - Br| %.2e T"
              % ("periodic" if periodic else "walls free", len(rows), worst))
        if len(rows) != len(tets) or worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))
    for periodic in (False, True):
        text = qvlib.with_card(qvlib.control_input(
            materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), iccg_conv=1.0e-12, energy=0,
            ht0_planes=walls + ([] if periodic else [(0, 0, 1, 0), (0, 0, 1, 1)])), "* INPUT_MESH_FILE", "2 0 0 0 0")
        rundir = os.path.join(work, "graded_grid_" + ("periodic" if periodic else "walls"))
        hexahedral_blocks(rundir, 3, 5, 4, 7, left_zs=graded, along_mat=8)
        run_text = with_section(text, section % (8, 1))
        qvlib.run(exe, rundir, periodic_model(run_text, 1, 0, 1.0) if periodic else run_text)
        worst = max_b_difference(qvlib.magnetic_csv(rundir), BR)
        print("grid along graded line elements (%s): largest |B - Br| %.2e T"
              % ("periodic" if periodic else "walls free", worst))
        if worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (rundir, worst))
    # Line elements that end short of the pitch (a face of pitch 2 on the
    # box of height 1) stop the run in pre-processing.
    rundir = os.path.join(work, "grid_short_of_the_pitch")
    hexahedral_blocks(rundir, 2, 4, 3, 7, along_mat=8)
    qvlib.expect_refused_at_input(exe, rundir, with_section(text, (section % (8, 1)).replace("0 0 1\n", "0 0 2\n")),
                                  "its moving-direction line elements (material 8) must run once along the motion")


def straddling(x, y, z, x0, x1):
    return x0 < x < x1 and 0.25 < y < 0.75 and not 0.25 < z < 0.75


def straddling_materials(x, y, z):
    """A magnet left of the face and an iron block right of it, both
    across the periodic boundary z = 0 (z = 1)."""
    return 1 if straddling(x, y, z, 0.25, 1.0) else 2 if straddling(x, y, z, 1.0, 1.75) else 3


def magnet_text():
    return qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                               source=magnet_source((BR_X, 0.0, 0.0)), iccg_conv=1.0e-12, energy=0)


def open_against_closed(exe, work):
    """On one glued mesh, the open grid with its ends tied at the periodic
    boundaries spans the same potentials as the closed grid of the same
    steps that wraps with the condition's sign (SYMMETRICITY 0 or 1 of the
    face): the field must agree in every element, periodic and
    anti-periodic, with a magnet and an iron block across the periodic
    boundary; on the box periodic along z and on the blocks bent into a
    cylinder sector of 45 degrees (TYPE 2). Untied ends leave the face cut
    open there; a wrong sign ties the ends against the field."""
    text = magnet_text()
    shapes = (("box", 1, 1.0, nonconforming, lambda nodes, tets: (nodes, tets)),
              ("cylinder", 2, 45, lambda t, n, n2, symmetricity: cylindrical(t, n, n2, 45, symmetricity),
               lambda nodes, tets: mesh.cylinder(nodes, tets, 45)))
    for shape, kind, extent, face, bend in shapes:
        for name, symmetricity in PERIODICITIES:
            rows = {}
            for grid, face_symmetricity in (("open", -1), ("closed", symmetricity)):
                rundir = os.path.join(work, "tied_%s_%s_%s" % (shape, name, grid))
                write_mesh(rundir, *bend(*mesh.glued(6, 6, 9, straddling_materials, shift=0.3)))
                qvlib.run(exe, rundir, periodic_model(face(text, 6, 6, symmetricity=face_symmetricity), kind,
                                                      symmetricity, extent))
                rows[grid] = qvlib.magnetic_csv(rundir)
                if grid == "open":
                    # A rerun without pre-processing ties the ends again
                    # from the scratch and mesh files.
                    os.remove(os.path.join(rundir, "magnetic"))
                    qvlib.run(exe, rundir, qvlib.with_card(
                        periodic_model(face(text, 6, 6, symmetricity=-1), kind, symmetricity, extent),
                        "* PRE_PROCESSING", "0 1"))
                    if max_b_difference(qvlib.magnetic_csv(rundir), rows[grid]) != 0.0:
                        qvlib.fail("%s %s: the rerun without pre-processing differs" % (name, shape))
            peak = max(abs(v) for r in rows["closed"] for v in r[5:8])
            worst = max_b_difference(rows["open"], rows["closed"])
            print("%s %s: open grid tied at its ends against the closed grid: largest |dB| %.2e T of %.3f T"
                  % (name, shape, worst, peak))
            if worst > 1e-8 * peak:
                qvlib.fail("%s %s: the tied open grid differs from the closed grid by %.3e T" % (name, shape, worst))


def open_grid_against_conforming(exe, work):
    """Glued against conforming, both periodic and anti-periodic, the face's
    grid open and tied at the periodic boundaries: the blocks periodic along
    z (the magnet and the iron across z = 0), and the blocks bent into a
    cylinder sector of 45 degrees (face r = 1, TYPE 2) whose parts are cut
    at different angles: their flat faces on the face are chords of
    different lengths, so the parts meet with slivers between them that
    shrink with the cuts. The conforming meshes take the right part's cuts
    on both sides, so the iron's elements are the same in both meshes."""
    text = magnet_text()
    for name, symmetricity in PERIODICITIES:
        compare(exe, work, "open_" + name, "%s box: |mean B| in the iron" % name, text, straddling_materials,
                mean_iron_b, (4, 8, 12), conforming_cuts=4,
                model=lambda t, s=symmetricity: periodic_model(t, 1, s, 1.0))
    for name, symmetricity in PERIODICITIES:
        angle = 45
        compare(exe, work, "cylinder_" + name, "%s cylinder sector: |mean B| in the iron" % name, text,
                straddling_materials, mean_iron_b, (4, 8, 12), conforming_cuts=4,
                face=lambda t, n, a=angle: cylindrical(t, n, n, a),
                model=lambda t, s=symmetricity, a=angle: periodic_model(t, 2, s, a),
                shape=lambda nodes, tets, a=angle: mesh.cylinder(nodes, tets, a))


def mirrored(nodes, tets, material):
    """The mesh and its mirror image in the plane y = 0 (nodes on the plane
    kept once), the mirrored tetrahedra of material(x, y, z) at their
    centroids: a mesh whose halves are split alike, so that a rotation with
    the height reversed maps the faces of one end onto those of the other."""
    offset = max(nodes)
    image = {i: i if abs(p[1]) < 1e-12 else i + offset for i, p in nodes.items()}
    out = dict(nodes)
    out.update({image[i]: (p[0], -p[1], p[2]) for i, p in nodes.items()})
    first = len(tets)
    more = []
    for eid, _, t in tets:
        p, q, r, s = [out[image[v]] for v in t]
        c = [(p[k] + q[k] + r[k] + s[k]) / 4 for k in range(3)]
        more.append((first + eid, material(*c), [image[v] for v in t]))
    return out, tets + more


def mirror_rotation_face(text, n, angle, symmetricity, division=None, kind=3):
    """QUAD_TRI 2 and the face r = 1 of the mirrored blocks bent round z: a
    line from (1, 0, -1) to (1, 0, 1) in 2n divisions, the grid along the
    angle over `angle` degrees in `division` (default n) steps, TYPE 3 (a
    rotation with the height reversed, whose image of base-line point i is
    point 2n - i)."""
    return with_section(text, (
        "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
        "%d %d %d -1 0 1 1 0\n" % (kind, symmetricity, division or n) + rotation(angle) +
        "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n"
        "1 0 -1 1 0 1 0 1 %d\n" % (2 * n)))


def mirror_rotation(exe, work):
    """TYPE 3 faces: the glued blocks (left part inside r = 1, right part
    outside, cut at angles of their own) mirrored in height to z in [-1, 1]
    and bent into a sector of 45 degrees whose periodic condition is a
    rotation with the height reversed (CYCLIC 3): the face's grid wraps onto
    its own mirror image (row i onto row 2n - 1 - i). A magnet left of the
    face and an iron block right of it, both across the periodic boundary
    (the magnet's part at the angle 0 and height z continues at the angle
    45 degrees and height -z, its magnetization along z there the same
    (periodic) or reversed (anti-periodic)); the magnitude of the mean flux
    density in the iron, glued (closed grid wrapping with the condition's
    sign, and open grid tied through the periodic partners) against the
    conforming mesh: the difference must fall with refinement and end within
    3 % (anti-periodic 5 %: 12.7, 6.4, 4.1 % at 4, 8, 12 cells per metre,
    2.9 % at 16). (The rms over the iron's elements: its mean cancels where
    the anti-periodic field runs both ways through it.)"""
    angle = 45
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0), (4, 0, 0, 1.0)],
                               source=magnet_source((0.0, 0.0, BR_X)) + magnet_source((0.0, 0.0, -BR_X)).replace(
                                   "MAGNET 1 1 1 0\n", "MAGNET 2 1 1 0\n").replace("\n1 0 ", "\n4 0 "),
                               iccg_conv=1.0e-12, energy=0)
    for name, symmetricity in PERIODICITIES:
        def signed(x, h, z, s=symmetricity):
            """Magnet 1 (or, anti-periodic, magnet 4 with the reversed
            magnetization on the far half of the angle) at heights of
            either sign, mirrored."""
            m = straddling_materials(x, abs(h), z)
            return 4 if m == 1 and s == 1 and (z > 0.5) == (h > 0) else m
        model = lambda t, s=symmetricity: qvlib.with_card(
            t, "* CYCLIC * SYMMETRICITY", "3 %d 0 0 0 0 0 0\n" % s + rotation(angle).rstrip("\n"))
        shape = lambda nodes, tets, m=signed: mesh.cylinder(*mirrored(nodes, tets, m), angle)
        for grid, face_symmetricity in (("closed", symmetricity), ("open", -1)):
            compare(exe, work, "mirror_%s_%s" % (name, grid), "%s TYPE 3 sector, %s grid: rms B in the iron"
                    % (name, grid), text, signed, rms_iron_b, (4, 8, 12), conforming_cuts=4,
                    face=lambda t, n, fs=face_symmetricity: mirror_rotation_face(t, n, angle, fs), model=model,
                    shape=shape, tolerance=TOL_CONFORMING if symmetricity == 0 else 0.05)
    two_pitches(exe, work, text)


def two_pitches(exe, work, text):
    """A TYPE 3 face whose grid covers half the model: the sector of 90
    degrees (periodic by a plain rotation, CYCLIC 2) holds two pitches of a
    field that repeats after 45 degrees with its height reversed; in the
    second pitch the magnet and the iron stand where the mirror puts them
    (and, anti-periodic, the magnetization reversed): a magnet and an iron
    block over the second half of each pitch, at positive heights in the
    first pitch and negative in the second. The face's grid spans
    45 degrees (the left part's cuts) and the mesh edges of the second
    pitch take its unknowns through the mirrored wrap. Glued against the
    conforming sector, which knows nothing of the symmetry: the difference
    must fall with refinement and end within 3 %; a TYPE 2 face (its wrap
    without the mirror) must be far off."""
    for name, symmetricity in PERIODICITIES:
        def layout(x, h, a, s=symmetricity):
            q = 0 if a < 0.5 else 1
            u, hh = 2 * a - q, h if q == 0 else -h
            if not (0.25 < hh < 0.75 and u > 0.5):
                return 3
            if 1.0 < x < 1.75:
                return 2
            if 0.25 < x < 1.0:
                return 4 if s == 1 and q == 1 else 1
            return 3
        model = lambda t: qvlib.with_card(t, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n" + rotation(90).rstrip("\n"))
        shape = lambda nodes, tets, m=layout: mesh.cylinder(*mirrored(nodes, tets, m), 90)
        face = lambda t, n, s=symmetricity, kind=3: mirror_rotation_face(t, n, 45, s, n // 2, kind)
        compare(exe, work, "two_pitches_" + name, "%s TYPE 3 face over half a sector: rms B in the iron" % name,
                text, layout, rms_iron_b, (4, 8, 12), conforming_cuts=4, face=face, model=model, shape=shape)
        values = []
        for kind in (2, 3):
            rundir = os.path.join(work, "two_pitches_%s_type%d" % (name, kind))
            write_mesh(rundir, *shape(*mesh.glued(8, 8, 12, layout, nx=(8, 8))))
            qvlib.run(exe, rundir, model(face(text, 8, kind=kind)))
            values.append(rms_iron_b(rundir))
        off = abs(values[0] / values[1] - 1.0)
        print("%s TYPE 3 face over half a sector: a TYPE 2 face gives rms B %.6g T against %.6g T (%.1f %% off)"
              % (name, values[0], values[1], 100 * off))
        if off < 0.1:
            qvlib.fail("%s: the mirror of the face's wrap makes no difference (%.2f %%)" % (name, 100 * off))


def inside(x, y, z, x0, x1):
    return x0 < x < x1 and 0.25 < y < 0.75 and 0.25 < z < 0.75


def block_materials(x, y, z):
    return 1 if inside(x, y, z, 0.25, 1.0) else 2 if inside(x, y, z, 1.0, 1.75) else 3


def mean_iron_bx(rundir):
    iron = [r for r in qvlib.magnetic_csv(rundir) if r[1] == 2]
    return sum(r[5] for r in iron) / len(iron)


def magnet_and_iron(exe, work):
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                               source=magnet_source((BR_X, 0.0, 0.0)), iccg_conv=1.0e-10)
    compare(exe, work, "iron", "mean Bx in the iron", text, block_materials, mean_iron_bx, (4, 8, 12))


def coil_materials(x, y, z):
    return 1 if x < 0.5 else 2 if inside(x, y, z, 1.0, 1.75) else 3


def rms_iron_b(rundir):
    """The root mean square of |B| over the iron's elements (all of one volume)."""
    iron = [r for r in qvlib.magnetic_csv(rundir) if r[1] == 2]
    return (sum(r[5] ** 2 + r[6] ** 2 + r[7] ** 2 for r in iron) / len(iron)) ** 0.5


def mean_iron_b(rundir):
    iron = [r for r in qvlib.magnetic_csv(rundir) if r[1] == 2]
    return sum((sum(r[5 + k] for r in iron) / len(iron)) ** 2 for k in range(3)) ** 0.5


def coil_and_iron(exe, work):
    """A loop coil below the box (radius 0.5 m about the z axis, 0.5 m under
    its floor) acts through the reduced-potential region x < 0.5; the iron
    block right of the face draws its flux across the face. The magnitude of
    the mean flux density in the iron, glued against conforming."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.loop(1000.0, 0.5, -0.5, 0.0, 0.0)], potential=1),
                               iccg_conv=1.0e-7)
    compare(exe, work, "coil", "|mean B| in the iron", text, coil_materials, mean_iron_b, (4, 8, 12))


def block_in_ac(exe, work):
    """A conducting block (sigma 1e5 S/m, skin depth 0.22 m, x in [1.25, 1.75]) right of the
    face in a uniform 50 Hz field along z that acts through the
    reduced-potential region x < 0.5: the eddy currents bend the field
    across the face. Its Joule loss, glued against conforming; the block
    lies in the right part, so the conforming mesh takes the right part's
    cuts along z on both sides. The loss itself falls by half from level to
    level (the eddy currents are not resolved on these grids), so the
    difference must stay within 2 % at every level."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0)
    text = qvlib.ac_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0)
    materials = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 1.25, 1.75) else 3
    compare(exe, work, "ac", "Joule loss of the block", text, materials,
            lambda rundir: qvlib.ac_joule_loss(rundir)["TOTAL"][0], (4, 8, 12), unit="W", conforming_cuts=4,
            falling=False, tolerance=0.02)


def block_in_transient(exe, work):
    """The block of block_in_ac driven from rest by a 50 Hz sine in 20 steps
    per period: the Joule heat averaged over the second period, glued
    against conforming, on the mesh of 8 cells per metre."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0, magnetic=0)
    text = qvlib.sine_transient_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0, 20)
    materials = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 1.25, 1.75) else 3
    compare(exe, work, "transient", "period-average Joule heat of the block", text, materials, period_heat, (8,),
            unit="W", conforming_cuts=4, falling=False, tolerance=0.02)


def conductor_on_face(exe, work):
    """Conducting blocks (sigma 1e5 S/m) touching the face in the 50 Hz
    field of block_in_ac: their edges on the face take the grid's
    potentials, their nodes keep their own electric scalar potentials. The
    Joule loss, glued against conforming, for a block right of the face
    (x in [1, 1.5]), one left of it (x in [0.75, 1]) and one across it
    (x in [0.75, 1.25]), whose eddy currents circulate about z and so cross
    the face: at 4 and 8 cells per metre the difference must fall and end
    within 1.5 % (measured 0.3, 0.7 and 0.3 % at 8, 0.06 % across at 12),
    and the transient run's period-average heat of the block across the
    face within 1.5 % at 8, with and without the full time-periodic
    correction (0.26 % both). The conductors carry no electric scalar
    potential here (POTENTIAL 0); the rows of the grid's unknowns take the
    eddy-current terms of both sides, so the currents cross the face as in
    one conductor: the block across it loses far more than its two halves
    apart (each half alone on the glued mesh; measured 5794 W against
    2941 + 566 W). With POTENTIAL 2 a block on one side serves (0.2 %) and
    one across the face stops the run, also in a run that takes the mesh
    file of a run without the scalar potential (there, unchecked, 41 %
    below the conforming mesh's loss with status 0)."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0)
    ac = qvlib.ac_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0)
    loss = lambda rundir: qvlib.ac_joule_loss(rundir)["TOTAL"][0]
    spans = (("right", "right of", 1.0, 1.5), ("left", "left of", 0.75, 1.0), ("across", "across", 0.75, 1.25))
    layout = lambda x0, x1: lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, x0, x1) else 3
    across = None
    for name, where, x0, x1 in spans:
        values = compare(exe, work, "touching_" + name, "block %s the face (AC), Joule loss" % where, ac,
                         layout(x0, x1), loss, (4, 8), unit="W", conforming_cuts=4, tolerance=0.015)
        across = values[0] if name == "across" else across
    halves = 0.0
    for name, x0, x1 in (("left", 0.75, 1.0), ("right", 1.0, 1.25)):
        rundir = os.path.join(work, "half_%s_glued8" % name)
        write_mesh(rundir, *mesh.glued(8, 8, 12, layout(x0, x1), nx=(8, 8)))
        qvlib.run(exe, rundir, nonconforming(ac, 8, 8))
        halves += loss(rundir)
    print("block across the face: %.6g W, its halves apart %.6g W" % (across, halves))
    if across < 1.3 * halves:
        qvlib.fail("the block across the face loses %.6g W, its halves apart %.6g W: no current crosses the face"
                   % (across, halves))
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0, magnetic=0)
    text = qvlib.sine_transient_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0, 20)
    compare(exe, work, "touching_transient", "block across the face (transient), period-average Joule heat", text,
            layout(0.75, 1.25), period_heat, (8,), unit="W", conforming_cuts=4, falling=False, tolerance=0.015)
    # The same with the full time-periodic correction once a period
    # (N_CORRECT 20), whose edge correction runs over the block's edges on
    # the face.
    at = text.index("\n", text.index("* NO_STEPS")) + 1
    end = text.index("\n", at)
    steps = text[at:end].split()
    steps[5] = "20"
    compare(exe, work, "touching_corrected", "block across the face (time-periodic correction), period-average "
            "Joule heat", text[:at] + " ".join(steps) + text[end:], layout(0.75, 1.25), period_heat, (8,), unit="W",
            conforming_cuts=4, falling=False, tolerance=0.015)
    # With the electric scalar potential on the conductors' nodes
    # (POTENTIAL 2) the block right of the face serves as well; across the
    # face each side's node equations would close its currents there
    # (measured 40 % below the conforming mesh's loss): the run stops once
    # the mesh is read.
    a_phi = qvlib.with_card(ac, "* POTENTIAL *", "2 0 0 0")
    compare(exe, work, "touching_a_phi", "block right of the face (AC, POTENTIAL 2), Joule loss", a_phi,
            layout(1.0, 1.5), loss, (8,), unit="W", conforming_cuts=4, falling=False, tolerance=0.015)
    rundir = os.path.join(work, "a_phi_across")
    write_mesh(rundir, *mesh.glued(4, 4, 8, layout(0.75, 1.25), nx=(4, 4)))
    qvlib.expect_stopped_after_mesh(exe, rundir, nonconforming(a_phi, 4, 4),
                                    "stand against each other on the two sides of nonconforming face 1, and their "
                                    "nodes carry the electric scalar potential (conductors with POTENTIAL 2 to 4)",
                                    "system_matrices")
    # The mesh file of a run whose conductors carry no scalar potential
    # (POTENTIAL 0; POTENTIAL 2 magnetostatic), taken by the AC run with it
    # (PRE_PROCESSING 0): the same stop, once the mesh is read back.
    static = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                                 iccg_conv=1.0e-10, energy=0)
    static = qvlib.with_card(static.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), "* POTENTIAL *",
                             "2 0 0 0")
    for name, first in (("potential0", ac), ("static", static)):
        rundir = os.path.join(work, "a_phi_across_after_" + name)
        write_mesh(rundir, *mesh.glued(4, 4, 8, layout(0.75, 1.25), nx=(4, 4)))
        qvlib.run(exe, rundir, nonconforming(first, 4, 4))
        if os.path.exists(os.path.join(rundir, "system_matrices")):
            os.remove(os.path.join(rundir, "system_matrices"))
        qvlib.expect_stopped_after_mesh(exe, rundir,
                                        qvlib.with_card(nonconforming(a_phi, 4, 4), "* PRE_PROCESSING", "0 1"),
                                        "stand against each other on the two sides of nonconforming face 1, and "
                                        "their nodes carry the electric scalar potential (conductors with "
                                        "POTENTIAL 2 to 4)", "system_matrices")
    # A reduced-potential region reaching the face stops once the mesh is
    # read: the grid does not carry its potential.
    rundir = os.path.join(work, "region_on_face")
    write_mesh(rundir, *mesh.glued(4, 4, 8, lambda x, y, z: 1 if x < 1.0 else 3, nx=(4, 4)))
    qvlib.expect_stopped_after_mesh(exe, rundir, nonconforming(ac, 4, 4),
                                    "the reduced scalar potential across a nonconforming face is not available",
                                    "system_matrices")


def simplified_correction_on_block(exe, work):
    """The simplified time-periodic correction (TP_EEC_OPTION 1) of the
    block across the face in the 50 Hz transient run of conductor_on_face
    (20 steps a period from rest, THETA 2/3), on the conforming and the
    glued mesh at 8 cells per metre. The block's eddy currents die out
    within a fraction of a period (skin depth 0.23 m, block 0.5 m), so a
    plain run has settled by its second period: the reference is a plain run
    whose last two period-average heats agree to 1e-6, and its heat lies
    below the AC run's by the steps' first-order error (3.3 % at 20 steps,
    falling to 0.66 % at 80). Each form's period-average Joule heat must be
    within 1 % of that settled heat in the period named: the periodic form
    (N_CORRECT 20), also placed back by N_BACK 2, in its second period (it
    keeps the state the steps left; the mean of the period's ends it took
    before brought the switch-on currents back halved at every correction:
    13.8 % above the settled heat), the anti-periodic form (N_CORRECT -10)
    in its third (its first correction, at the half period from rest, leaves
    3.6 % in the second)."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0, magnetic=0)
    text = qvlib.sine_transient_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0, 20)
    layout = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 0.75, 1.25) else 3

    def periods_text(periods, n_correct=0, n_back=0, option=0):
        """The run over `periods` periods, each period's average heat stored."""
        t = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d %d %d 0 0" % (20 * periods + 2, 1.0 / 1000.0,
                                                                            n_correct, n_back, option))
        return qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "21 %d 20 2 0 0 0" % (20 * periods + 1))

    for kind in ("conforming", "glued"):
        if kind == "glued":
            nodes, tets = mesh.glued(8, 8, 12, layout, nx=(8, 8))
            dress = lambda t: nonconforming(t, 8, 8)
        else:
            nodes, tets = merged(*mesh.glued(8, 12, 12, layout, nx=(8, 8)))
            dress = lambda t: t

        def heats(name, *args):
            rundir = os.path.join(work, "simplified_%s_%s" % (kind, name))
            write_mesh(rundir, nodes, tets)
            qvlib.run(exe, rundir, dress(periods_text(*args)))
            return json.load(open(os.path.join(rundir, "output.json")))["HEAT"]["JOULE"]["TOTAL"]

        plain = heats("plain", 5)
        settled = plain[-1]
        if abs(plain[-1] - plain[-2]) > 1e-6 * settled:
            qvlib.fail("%s mesh, plain run: its last two period heats differ, %.9g and %.9g W" %
                       (kind, plain[-2], plain[-1]))
        print("%s mesh: settled period-average heat of a plain run %.6g W (periods 2 to 5: %s)" %
              (kind, settled, " ".join("%.6g" % h for h in plain)))
        # name, N_CORRECT, N_BACK, period judged (1-based)
        for name, n_correct, n_back, judged in (("periodic", 20, 0, 2), ("periodic N_BACK 2", 20, 2, 2),
                                                ("anti-periodic", -10, 0, 3)):
            heat = heats(name.replace(" ", "_"), judged, n_correct, n_back, 1)[judged - 2]
            off = abs(heat - settled) / settled
            print("%s mesh, simplified %s form: period %d heat %.6g W, %.3f %% off the settled one" %
                  (kind, name, judged, heat, 100 * off))
            if off > 0.01:
                qvlib.fail("%s mesh, simplified %s correction (N_CORRECT %d, N_BACK %d): period %d heat %.6g W, "
                           "%.2f %% off the settled plain run's %.6g W" % (kind, name, n_correct, n_back, judged,
                                                                          heat, 100 * off, settled))


def tree_gauged(exe, work):
    """The patch test and the loop coil's glued model (8 cells per metre)
    under the spanning trees, against the exact field and the ungauged glued
    run."""
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    patch = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=walls,
                                iccg_conv=1.0e-12, energy=0)
    nodes, tets = mesh.glued(4, 3, 4, lambda x, y, z: 1, shift=0.3)
    coil = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.loop(1000.0, 0.5, -0.5, 0.0, 0.0)], potential=1),
                               iccg_conv=1.0e-8)
    glued = mesh.glued(8, 8, 12, coil_materials, nx=(8, 8))
    reference = None
    for gauge in (-1, 0, 2, 4):
        card = "%d 0 0 0 0 0" % gauge
        if gauge in (0, 2):
            rundir = os.path.join(work, "tree%d_patch" % gauge)
            write_mesh(rundir, nodes, tets)
            qvlib.run(exe, rundir, qvlib.with_card(nonconforming(patch, 4, 5), "* TREE_GAUGE", card))
            worst = max(abs(r[5 + k] - BR[k]) for r in qvlib.magnetic_csv(rundir) for k in range(3))
            print("TREE_GAUGE %d, patch test: largest |B - Br| %.2e T" % (gauge, worst))
            if worst > 1e-9:
                qvlib.fail("TREE_GAUGE %d: the patch test's B differs from Br by %.3e T" % (gauge, worst))
        rundir = os.path.join(work, "tree%d_coil" % gauge)
        write_mesh(rundir, *glued)
        qvlib.run(exe, rundir, qvlib.with_card(nonconforming(coil, 8, 8), "* TREE_GAUGE", card))
        values = (mean_iron_b(rundir), 2.0 * qvlib.printed_energy(rundir) / 1000.0 ** 2)
        print("TREE_GAUGE %d, loop coil: |mean B| in the iron %.9e T, inductance %.9e H, %s unknowns"
              % (gauge, values[0], values[1], qvlib.unknowns(rundir)))
        if reference is None:
            reference = values
            continue
        off = max(abs(v - r) / r for v, r in zip(values, reference))
        if off > 1e-6:
            qvlib.fail("TREE_GAUGE %d: the loop coil's glued model is %.2e off the ungauged run" % (gauge, off))


def dielectric_forms(exe, work):
    """The block of block_in_ac (4 cells per metre) in the dielectric forms
    (AC 3 and -3, AC 4, and TRANSIENT 3 as block_in_transient), POTENTIAL 2, the block of relative permittivity
    2e13 (w eps = 0.3 sigma: its displacement current raises the loss by a
    third), the air at the face without permittivity (its nodes carry no
    scalar potential of their own): glued against conforming within 2 %, as
    in AC 1; the loss at least 10 % above the AC 1 run's. The block touching
    the face from one side, glued against conforming within 1.5 % at 8
    cells per metre (AC 3 and TRANSIENT 3). Permittivity on both sides of
    the face (the air, or the block across it) stops the run in
    pre-processing."""
    def text_of(ac, air_eps):
        text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                                   source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                                   iccg_conv=1.0e-10, energy=0)
        text = text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 %s\n" % ("0" if ac == 1 else "2e13"))
        text = text.replace("\n3 0 0 0 1 0 0 0 0 0\n", "\n3 0 0 0 1 0 0 0 0 %d\n" % air_eps)
        text = qvlib.with_card(qvlib.ac_input(text, 50.0), "* STATIC * STEP", "0 0 %d 0 0 0 0 0" % ac)
        return qvlib.with_card(text, "* POTENTIAL *", "2 0 0 0")
    materials = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 1.25, 1.75) else 3
    loss = lambda rundir: qvlib.ac_joule_loss(rundir)["TOTAL"][0]
    plain = compare(exe, work, "dielectric_ac1", "AC 1, Joule loss of the block", text_of(1, 0), materials, loss,
                    (4,), unit="W", conforming_cuts=4, falling=False, tolerance=0.02)
    for ac in (3, -3, 4):
        glued = compare(exe, work, "dielectric_ac%d" % ac, "AC %d, Joule loss of the block" % ac, text_of(ac, 0),
                        materials, loss, (4,), unit="W", conforming_cuts=4, falling=False, tolerance=0.02)
        if glued[0] < 1.1 * plain[0]:
            qvlib.fail("AC %d: the block's permittivity hardly changes its loss (%.6g W against %.6g W in AC 1)"
                       % (ac, glued[0], plain[0]))
    # TRANSIENT 3: the period-average heat of the second period.
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0, magnetic=0)
    text = qvlib.sine_transient_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 2e13\n"), 50.0, 20)
    text = qvlib.with_card(qvlib.with_card(text, "* STATIC * STEP", "0 0 0 3 0 0 0 0"), "* POTENTIAL *", "2 0 0 0")
    compare(exe, work, "dielectric_transient3", "TRANSIENT 3, period-average Joule heat of the block", text,
            materials, period_heat, (4,), unit="W", conforming_cuts=4, falling=False, tolerance=0.02)
    # The block of permittivity touching the face from the right (x in
    # [1, 1.5]): its nodes keep their scalar potentials, its edges on the
    # face take the grid's, as a conductor's do (AC 3 and TRANSIENT 3).
    touching = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 1.0, 1.5) else 3
    compare(exe, work, "dielectric_touching", "AC 3, Joule loss of the block on the face", text_of(3, 0), touching,
            loss, (4, 8), unit="W", conforming_cuts=4, tolerance=0.015)
    compare(exe, work, "dielectric_touching_transient3", "TRANSIENT 3, period-average Joule heat of the block on "
            "the face", text, touching, period_heat, (8,), unit="W", conforming_cuts=4, falling=False, tolerance=0.015)
    # Permittivity on both sides of the face stops the run in
    # pre-processing: the air of permittivity there, and the block across
    # the face (x in [0.75, 1.25]), whose currents the run would not let
    # cross (measured: half the conforming mesh's loss).
    across = lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z, 0.75, 1.25) else 3
    for name, layout, air in (("air", materials, 1), ("across", across, 0)):
        rundir = os.path.join(work, "dielectric_" + name)
        write_mesh(rundir, *mesh.glued(4, 4, 8, layout, nx=(4, 4)))
        qvlib.expect_stopped_after_mesh(exe, rundir, nonconforming(text_of(3, air), 4, 4),
                                        "stand against each other on the two sides of nonconforming face 1, and "
                                        "their nodes carry the electric scalar potential (permittivity regions in "
                                        "a dielectric analysis)", "system_matrices")


def period_heat(rundir):
    doc = json.load(open(os.path.join(rundir, "output.json")))
    return doc["HEAT"]["JOULE"]["TOTAL"][-1]


def compare(exe, work, name, what, text, materials, quantity, levels, falling=True, tolerance=TOL_CONFORMING,
            unit="T", conforming_cuts=0, face=None, model=None, shape=None):
    """The quantity on the glued and the conforming mesh at each level: the
    relative difference must fall with every refinement (with falling) and
    end within the tolerance (without it, stay within it at every level).
    face(text, n) gives the glued run its section (default the plane x = 1
    with a grid of n steps), model(text) dresses both runs (their periodic
    condition), shape(nodes, tets) bends both meshes."""
    face = face or (lambda t, n: nonconforming(t, n, n))
    model = model or (lambda t: t)
    shape = shape or (lambda nodes, tets: (nodes, tets))
    diff = []
    for n in levels:
        # The glued mesh: the right block cut along z into n + 4 cells (the
        # iron's faces at z = 0.25 and 0.75 are cuts of both blocks, most
        # others are not), the face's grid into n steps (a grid finer than
        # the cuts of a part leaves that part's trace loosely tied: the
        # difference then stays at several per cent); the conforming mesh has the left block's cuts on
        # both sides (or the right block's, with conforming_cuts 4), its
        # nodes on x = 1 merged.
        values = []
        for kind in ("glued", "conforming"):
            rundir = os.path.join(work, "%s_%s%d" % (name, kind, n))
            os.makedirs(rundir, exist_ok=True)
            if kind == "glued":
                nodes, tets = mesh.glued(n, n, n + 4, materials, nx=(n, n))
                run_text = face(text, n)
            else:
                c = n + conforming_cuts
                nodes, tets = merged(*mesh.glued(n, c, c, materials, nx=(n, n)))
                run_text = text
            write_mesh(rundir, *shape(nodes, tets))
            qvlib.run(exe, rundir, model(run_text))
            values.append(quantity(rundir))
            print("%s, %s mesh, %d cells per metre: %.6g %s" % (what, kind, n, values[-1], unit))
        diff.append(abs(values[0] - values[1]) / abs(values[1]))
    print("%s, glued against conforming: relative differences %s"
          % (what, ", ".join("%.2f %%" % (100 * d) for d in diff)))
    if falling and not all(diff[i + 1] < diff[i] for i in range(len(diff) - 1)):
        qvlib.fail("%s: the difference from the conforming mesh does not fall under refinement" % what)
    if max(diff[-1:] if falling else diff) > tolerance:
        qvlib.fail("%s: the glued mesh is %.2f %% off the conforming mesh" % (what, 100 * max(diff)))
    return values


def merged(nodes, tets):
    """The mesh with nodes at one place made one node."""
    at, number = {}, {}
    for i in sorted(nodes):
        key = tuple(round(c, 9) for c in nodes[i])
        number[i] = at.setdefault(key, i)
    kept = {i: p for i, p in nodes.items() if number[i] == i}
    return kept, [(e, m, [number[v] for v in t]) for e, m, t in tets]


def faulty_faces(exe, work):
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    base = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=walls,
                               iccg_conv=1.0e-12, energy=0)
    plane = (nonconforming(base, 4, 4), lambda nodes, tets: (nodes, tets))
    # On a face of revolution the sides are compared in the angle and the
    # distance along the base line: the outer part over 3/4 of the angle.
    revolution = (cylindrical(base, 4, 4, 90), lambda nodes, tets: mesh.cylinder(nodes, tets, 90))
    cases = (
        ("one_side", dict(width=0.5), "is met by elements on one side only", plane),
        ("short", dict(right_height=0.75), "its two sides do not cover each other", plane),
        ("cylinder_one_side", dict(width=0.5), "is met by elements on one side only", revolution),
        ("cylinder_short", dict(right_height=0.75), "its two sides do not cover each other", revolution),
    )
    for name, shape, message, (text, bend) in cases:
        rundir = os.path.join(work, "faulty_" + name)
        write_mesh(rundir, *bend(*mesh.glued(4, 4, 3, lambda x, y, z: 1, **shape)))
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(text)
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        if r.returncode != 1 or message not in r.stderr or "Pre_processing is completed" in check:
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-500:]))
        print("stopped in pre-processing: %s" % [l for l in r.stderr.splitlines() if message in l][0])


def section(first, face_cards="", cyclic="0 0 1", lines="1 0 0 1 1 0 0 1 4"):
    """A nonconforming-surface section: the first face card, its shift, its
    line card (when given), then the cards of further faces."""
    text = ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
            "%s\n*   DX(m) *   DY(m) *   DZ(m) *\n%s\n" % (first, cyclic))
    if lines:
        text += "* SX * SY * SZ * EX * EY * EZ * MESH_NO * NO_LINES * NO_DIVISION *\n%s\n" % lines
    return text + face_cards


def input_errors(exe, work):
    """Cards of the section that must stop the run when it is read."""
    walls = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    base = qvlib.with_card(qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR),
                                               ht0_planes=walls), "* NODE_ORDER", "1 1 0 2 0 0 1 0")
    card = "Error in card No."
    second = "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITNESS * DIV_OPTION *\n%s\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1\n"
    cases = (
        ("no_faces", section("1 -1 4 -1 0 1 0 0", lines=""), card),
        ("symmetricity_2", section("1 2 4 -1 0 1 1 0"), card),
        ("line_input_2", section("1 -1 4 -1 0 2 1 0"), card),
        ("surface_mat_id_0", section("1 -1 4 0 0 0 1 0", lines=""), card),
        ("fittness_half", section("1 -1 4 7 0.5 0 1 0", lines=""), card),
        ("division_0_with_id", section("1 -1 0 7 0 0 1 0", lines=""), card),
        ("later_surface_mat_id", section("1 -1 4 7 0 0 2 0", second % "1 -1 4 -1 0 0", lines=""), card),
        ("later_fitness_half", section("1 -1 4 7 0 0 2 0", second % "1 0 4 8 0.5 0", lines=""), card),
        ("no_shift", section("1 -1 4 -1 0 1 1 0", cyclic="0 0 0"), card),
        ("negative_pitch", section("1 -1 4 -1 0 1 1 0", cyclic="0 0 -1"), card),
        ("no_division", section("1 -1 -3 -1 0 1 1 0"), "DIVISION of the face must be positive"),
        ("div_option_without_pre_processing", section("1 -1 4 7 0 0 1 1", lines=""),
         "DIV_OPTION: a grid along moving-direction line elements needs PRE_PROCESSING 1"),
        ("id_without_lines", section("1 -1 4 -1 0 0 1 0", lines=""),
         "a face with SURFACE_MAT_ID -1 is given by input lines only"),
    )
    for name, sec, message in cases:
        at = base.index("* CYCLIC * SYMMETRICITY")
        end = base.index("\n", base.index("\n", at) + 1) + 1
        text = base[:end] + sec + base[end:]
        if name == "div_option_without_pre_processing":
            text = qvlib.with_card(text, "* PRE_PROCESSING", "0 1")
        qvlib.expect_refused_at_input(exe, os.path.join(work, "input_" + name), text, message)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    only = sys.argv[3:]
    if not only or "patch" in only:
        patch_test(exe, work)
    if not only or "periodic" in only:
        periodic_patch_test(exe, work)
    if not only or "open_patch" in only:
        open_grid_patch(exe, work)
    if not only or "two_conditions" in only:
        two_periodic_conditions(exe, work)
    if not only or "tied" in only:
        open_against_closed(exe, work)
    if not only or "open_conforming" in only:
        open_grid_against_conforming(exe, work)
    if not only or "material_id" in only:
        material_id_face(exe, work)
    if not only or "div_option" in only:
        grid_along_line_elements(exe, work)
    if not only or "mirror" in only:
        mirror_rotation(exe, work)
    if not only or "input" in only:
        input_errors(exe, work)
    if not only or "dielectric" in only:
        dielectric_forms(exe, work)
    if not only or "touching" in only:
        conductor_on_face(exe, work)
    if not only or "simplified" in only:
        simplified_correction_on_block(exe, work)
    if not only or "tree" in only:
        tree_gauged(exe, work)
    if not only or "faulty" in only:
        faulty_faces(exe, work)
    if not only or "iron" in only:
        magnet_and_iron(exe, work)
    if not only or "coil" in only:
        coil_and_iron(exe, work)
    if not only or "ac" in only:
        block_in_ac(exe, work)
    if not only or "transient" in only:
        block_in_transient(exe, work)
    print("nonconforming surfaces: passed")


qvlib.main(body)
