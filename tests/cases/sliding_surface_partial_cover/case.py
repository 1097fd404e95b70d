"""A sliding face that one side's elements cover only in part: the sector of
the sliding_surface_ac case (a magnet block in the stator driven at 50 Hz,
the rotor at rest), with a region left out of the mesh (no elements).

Where such a region reaches the face, the face is part of the mesh's outer
boundary, and the far boundary condition FAR_BOUNDARY_CONDITION 0 (A = 0,
Bn = 0) holds there as on the region's other faces. The conforming sector
(one mesh, no sliding face) with the same region left out has that condition
on the whole boundary of the region, so every variant must give its field at
every phase: a full rotor, a hole off the face, a rotor hole and a stator
hole on the face, and the rotor with its hole on the face turned by whole
cells (two cells, and seven so that the hole crosses the sector's periodic
end); and static steps that turn the sliding_surface case's rotor by half
cells across holes on the face, against the conforming sector at whole
cells. Before, a hole on the face left the grid unknowns over it free (the
natural condition Ht = 0 in place of A = 0): 0.28 T off at 0.28 T.

With the natural condition (FAR_BOUNDARY_CONDITION 1, and 3 without COIL
sources) the conforming sector's hole has Ht = 0 on its whole boundary; the
grid unknowns over a part the stator leaves open are then that boundary's
unknowns, which the rotor's face edges take. The same variants, and the
static steps, must give the conforming sector's field with that condition
(before, these runs stopped; with the stop lifted and the grid over a stator
hole held, 2.2e-2 T off at 0.46 T). Transient steps (THETA 1, no
conductors) turning by half cells across the holes must be the static steps,
with either condition. Far-boundary elements (2), and 3 with a
COIL source (whose interface faces the open part would need), stop right
after the mesh is read. Far-boundary elements are made on the first (stator)
mesh only: with the full rotor, whose inner face is outer boundary, FAR 2
stops right after the mesh is read too (before, the run went through the
element matrices and stopped when the mesh file was written, naming a
node)."""
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import mesh
import qvlib
import sector

imp = qvlib.sibling_case("sliding_surface_ac_impedance", "sliding_surface_ac_impedance_case")
base = imp.base
MESSAGE = "the elements do not cover the whole surface"


def material(rotor_reach, stator_reach, turn=0.0):
    """The case's materials with the hole over its angular cells: in the
    rotor from r 0.2 to rotor_reach, in the stator from r 0.5 to
    stator_reach (no hole where the reach is at the inner radius); turn:
    the rotor's angle (degrees), by which its hole is turned."""
    def m(r, t, z):
        rotor_t = (t - turn) % sector.SECTOR
        if ((imp.HOLE[0] < rotor_t < imp.HOLE[1] and r < rotor_reach) or
                (imp.HOLE[0] < t < imp.HOLE[1] and 0.5 < r < stator_reach)):
            return None
        return imp.material(r, t, z, 0.0)
    return m


def turned(text, turn):
    """The sliding control input with the rotor at `turn` degrees."""
    card = "\n0.0 0.0 0 0 0 0 0\n"
    if card not in text:
        qvlib.fail("the rotor's time function card was not found")
    return text.replace(card, "\n%r 0.0 0 0 0 0 0\n" % turn)


def far_natural(text, far=1):
    card = "PHI_BOUNDARY_CONDITION *\n0 0\n"
    if card not in text:
        qvlib.fail("the far boundary card was not found")
    return text.replace(card, "PHI_BOUNDARY_CONDITION *\n%d 0\n" % far)


def far_text(text, far):
    """The control input with the far boundary condition `far` (0, 1, 2, 3,
    or "3+coil": 3 with a COIL source of a uniform field acting through the
    air as reduced-potential region 2). The natural condition leaves the
    field's potential free on the whole outer boundary, where the AC solves
    of these sectors level off near 3e-9 of the first residual, conforming
    sector included: they stop at 1e-8."""
    if far == 0:
        return text
    if far == "3+coil":
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % imp.base.AIR, "\n%d 2 0 0 1 0 0 0 0 0\n" % imp.base.AIR)
        text = qvlib.swap(text, "*END of SOURCE *", qvlib.coil_source([qvlib.unif(0.0, 0.0, 0.01)], potential=2,
                                                                      series=2) + "*END of SOURCE *")
        far = 3
    text = far_natural(text, far)
    if far == 2:
        return text.replace("PHI_BOUNDARY_CONDITION *\n2 0\n", "PHI_BOUNDARY_CONDITION *\n2 0\n"
                            "* NO_BE_TERMS * BE_CENTER X(m), Y(m), Z(m) * NORMAL *\n3 0 0 0.1 0\n")
    return text.replace("\n1e-13 1.0", "\n1e-8 1.0")


def no_surface(text):
    """The control input without the impedance surface of the other case."""
    text = text.replace("* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n7 1 1e6 1 0 0\n", "")
    return text.replace("3 0 1\n", "3 0 0\n")


def write_meshes(rundir, sliding_mesh, mat):
    os.makedirs(rundir, exist_ok=True)
    if not sliding_mesh:
        imp.write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_ROTOR + sector.RS_STATOR[1:], sector.TS, sector.ZS,
                                                        mat), lambda node: [])
        return
    imp.write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_STATOR, sector.TS, sector.ZS, mat), lambda node: [])
    grid = mesh.polar_grid(sector.RS_ROTOR, sector.TS, sector.ZS, mat)
    i = len(sector.RS_ROTOR) - 1
    lines = [(sector.FACE_MAT, grid[2](i, 0, k), grid[2](i, 0, k + 1)) for k in range(len(sector.ZS) - 1)]
    imp.write(rundir + "/rotor_mesh", grid, lambda node: [], lines)


def by_order(steps):
    return {k: rows for k, rows in enumerate(steps.values())}


# name, rotor hole reach, stator hole reach, rotor angle (degrees), far
# boundary condition, allowed difference (of the largest |B|; the magnetic
# file's nine digits, or the solves' 1e-8 with the natural condition), side
# named by the stop (None: runs)
VARIANTS = [
    ("full_rotor", 0.0, 0.5, 0.0, 0, 1e-10, None),
    ("rotor_hole_off_face", 0.35, 0.5, 0.0, 0, 1e-10, None),
    ("rotor_hole_on_face", 0.5, 0.5, 0.0, 0, 1e-8, None),
    ("stator_hole_on_face", 0.0, 0.65, 0.0, 0, 1e-8, None),
    ("rotor_hole_on_face_turned_2_cells", 0.5, 0.5, 2 * sector.STEP, 0, 1e-8, None),
    ("rotor_hole_on_face_turned_7_cells", 0.5, 0.5, 7 * sector.STEP, 0, 1e-8, None),
    ("both_holes_on_face_turned_7_cells", 0.5, 0.65, 7 * sector.STEP, 0, 1e-8, None),
    ("full_rotor_far_natural", 0.0, 0.5, 0.0, 1, 5e-8, None),
    ("rotor_hole_on_face_far_natural", 0.5, 0.5, 0.0, 1, 5e-8, None),
    ("stator_hole_on_face_far_natural", 0.0, 0.65, 0.0, 1, 5e-8, None),
    ("stator_hole_on_face_turned_3_cells_far_natural", 0.0, 0.65, 3 * sector.STEP, 1, 5e-8, None),
    ("both_holes_on_face_turned_7_cells_far_natural", 0.5, 0.65, 7 * sector.STEP, 1, 5e-8, None),
    ("stator_hole_on_face_far_3", 0.0, 0.65, 0.0, 3, 5e-8, None),
    ("rotor_hole_on_face_far_elements", 0.5, 0.5, 0.0, 2, 0.0, "moving (rotor)"),
    ("stator_hole_on_face_far_3_coil", 0.0, 0.65, 0.0, "3+coil", 0.0, "fixed (stator)"),
]


def turning_steps(exe, work, far=0):
    """Static steps of the sliding_surface case's turning sector (a rotor
    magnet block, a stator iron block) with a rotor hole on the face and a
    stator hole on it elsewhere; the rotor turns by half a cell per step, so
    the held grid unknowns change at every step, between grid positions too.
    At whole cells (k = 1, 3 and 7, the last with the hole across the
    sector's periodic end) each step must be the conforming sector with its
    rotor materials and hole turned by k cells, solved afresh."""
    turning = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

    def holes(turn):
        plain = turning.turning_material(turn)

        def m(r, t, z):
            if r < 0.5 and imp.HOLE[0] < (t - turn) % sector.SECTOR < imp.HOLE[1]:
                return None
            if 0.5 < r < 0.65 and 67.5 < t < 78.75:
                return None
            return plain(r, t, z)
        return m

    half = sector.STEP / 2.0
    ks = (1, 3, 7)
    rundir = os.path.join(work, "turning_steps" if far == 0 else "turning_steps_far_%d" % far)
    write_meshes(rundir, True, holes(0.0))
    # The solves of this run level off between 1e-13 and 4e-13 of the first
    # residual (round-off): they stop at 1e-12.
    text = turning.turning_text().replace("\n1e-13 1.0", "\n1e-12 1.0")
    if "\n1e-12 1.0" not in text:
        qvlib.fail("the solver card was not found")
    if far != 0:
        text = far_natural(text, far)
    qvlib.run(exe, rundir, turning.rotation_input(text, sector.T_CELLS, half, 2 * ks[-1] + 2))
    sliding = turning.step_rows(rundir)
    for k in ks:
        confdir = os.path.join(work, "turning_steps_conforming_%d_far_%d" % (k, far))
        write_meshes(confdir, False, holes(k * sector.STEP))
        qvlib.run(exe, confdir, qvlib.with_card(sector.conforming_sector(text, sector.SECTOR), "* INPUT_MESH_FILE",
                                                "2 0 0 0 0"))
        conforming = turning.rotated_canonical({r[0]: r[2:8] for r in qvlib.magnetic_csv(confdir)}, 0)
        turning.compare(turning.rotated_canonical(sliding[float(2 * k)], 0), conforming,
                        "holes on the face, rotor turned by %d cells in half-cell steps, far condition %d" % (k, far))
    # Transient steps (THETA 1) without conductors solve each step's static
    # field: every step (T's block at the new position, R's at the old one,
    # each with its own held unknowns) must be the static step at its
    # position, between grid positions too.
    steps = 8
    transient = qvlib.with_card(turning.rotation_input(text, sector.T_CELLS, half, steps), "* STATIC", "0 0 0 1 2 0 0 0")
    transient = qvlib.with_card(transient, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    transient = qvlib.with_card(transient, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    transient = qvlib.swap(transient, "\n1e-12 1.0 100 1000 0 0 0 0 0\n", "\n1e-12 1.0 100 1000 0 1.0 0 0 0\n")
    trdir = rundir + "_transient"
    write_meshes(trdir, True, holes(0.0))
    qvlib.run(exe, trdir, transient)
    stepped = turning.step_rows(trdir)
    for t in range(1, steps):
        turning.compare(turning.rotated_canonical(stepped[float(t)], 0), turning.rotated_canonical(sliding[float(t)], 0),
                        "holes on the face, transient step at %d half cells against the static step, far condition %d"
                        % (t, far))


def rotor_far_faces(exe, work):
    """The full rotor with far-boundary elements: its inner face (r 0.2)
    and its ends are outer boundary of the rotor mesh, which gets no
    far-boundary elements: the run stops right after the mesh is read,
    before the element matrices ("boundary_matrix" not written)."""
    rundir = os.path.join(work, "full_rotor_far_elements")
    write_meshes(rundir, True, material(0.0, 0.5))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(far_text(turned(no_surface(imp.sliding(1.0, 0)), 0.0), 2))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    # The rotor's outer faces: 8 cells by 2 layers at r 0.2, 8 by 2 rings at
    # each of the two ends z 0 and 0.2.
    wanted = ("**** FAR_BOUNDARY_CONDITION 2: 48 face(s) of mesh model 2 lie on the outer boundary",
              "far-boundary elements are made on the first mesh model only")
    if (r.returncode != 1 or any(w not in r.stderr for w in wanted)
            or os.path.exists(os.path.join(rundir, "boundary_matrix"))):
        qvlib.fail("full rotor, far-boundary elements: status %d, stderr %s" % (r.returncode, r.stderr[-800:]))
    print("full_rotor_far_elements: stopped after the mesh was read")


def main(exe, work):
    sliding_text = no_surface(imp.sliding(1.0, 0))
    conforming_text = no_surface(imp.conforming(imp.FREQUENCY, 0))
    for name, rotor_reach, stator_reach, turn, far, tolerance, side in VARIANTS:
        mat = material(rotor_reach, stator_reach)
        rundir = os.path.join(work, name)
        write_meshes(rundir, True, mat)
        text = far_text(turned(sliding_text, turn), far)
        if side is None:
            qvlib.run(exe, rundir, text)
            conforming_dir = os.path.join(work, name + "_conforming")
            write_meshes(conforming_dir, False, material(rotor_reach, stator_reach, turn))
            qvlib.run(exe, conforming_dir, far_text(conforming_text, far))
            base.compare(by_order(sector.phase_rows(rundir)), by_order(sector.phase_rows(conforming_dir)),
                         "%s against the conforming sector" % name, tolerance)
            continue
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(text)
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        check = open(os.path.join(rundir, "check"), errors="replace").read()
        head = "**** Sliding surface of SURFACE_MAT_ID %d: on its %s side" % (sector.FACE_MAT, side)
        if (r.returncode != 1 or head not in r.stderr or MESSAGE not in r.stderr
                or "FAR_BOUNDARY_CONDITION %d the run cannot" % (3 if far == "3+coil" else far) not in r.stderr
                or "Making_system_matrices is completed" in check):
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-800:]))
        print("%s: stopped after the mesh was read" % name)
    rotor_far_faces(exe, work)
    turning_steps(exe, work)
    turning_steps(exe, work, far=1)
    print("sliding surface partial cover: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
