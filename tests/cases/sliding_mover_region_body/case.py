"""A double-sided mover pushed by the nodal force on its magnets (MOTION_TYPE
0), in one rotor mesh and in two.

The machine of ../sliding_mover_two_meshes (a stator slab z 0.5 .. 1 with an
iron block in the middle, the box periodic along x over 1 m, the mover's
halves sliding along the faces z = 1 and z = 0.5), each half now three
layers thick with its magnet block (Br along z) in the middle layer, off the
sliding face: the upper magnet (material MAGNET) in z 1.125 .. 1.375, the
lower one (material MAGNET2) in z 0.125 .. 0.375. The nodal force on a
magnet is then taken over air elements of its own mesh alone.

- Prescribed motion (both halves on one motion): the one- and the two-mesh
  model give the same field in every element, and the same force on the
  force region of both magnets. That force and the force on the mover (the
  rotor rows of the force listing, summed over its meshes: the virtual work
  on the mover's elements along the faces) are two nodal-force estimates of
  one force; on this coarse mesh (four cells across a magnet) they agree
  within 25 % at every position, with the same well.
- One body moving both halves (every rotor mesh on its motion), pushed by
  the force on its region of both magnets (iterated coupling): the two
  models take the same path, and the kinetic energy is the work of the
  region's force curve from the start to the end position within 2 %.
- Two bodies of half the mass, one per half, each pushed by the force on
  its own magnet: the second body moves the second rotor mesh. By the
  machine's mirror symmetry about the stator's mid-plane each takes the one
  body's path with half its force.
- The magnets of ../sliding_mover_two_meshes touch the faces: the nodal
  force on them (the listing's material rows) takes the stator's elements
  across the faces, exact where the face nodes of the two meshes meet and
  interpolated along the faces between, with a warning; a body pushed by it
  stops right after the mesh is read (between those positions the force
  moves with the position).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

single = qvlib.sibling_case("sliding_mover_body", "sliding_mover_body_case")
double = qvlib.sibling_case("sliding_mover_two_meshes", "sliding_mover_two_meshes_case")

MAGNET, IRON, AIR, MAGNET2 = single.MAGNET, single.IRON, single.AIR, 4
UPPER_FACE, LOWER_FACE = double.UPPER_FACE, double.LOWER_FACE
XS, YS = single.XS, single.YS
ZS_STATOR = double.ZS_STATOR
ZS_UPPER, ZS_LOWER = [1.0, 1.125, 1.375, 1.5], [0.0, 0.125, 0.375, 0.5]
SWEEP, SWEEP_STEPS = single.SWEEP, single.SWEEP_STEPS
MASS, END = single.MASS, single.END


def mover_material(c):
    if not (0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75):
        return AIR
    if 1.125 < c[2] < 1.375:
        return MAGNET
    return MAGNET2 if 0.125 < c[2] < 0.375 else AIR


def write_meshes(rundir, two):
    os.makedirs(rundir, exist_ok=True)
    nodes, hexes, _ = mesh.hex_grid(XS, YS, ZS_STATOR, 1, double.stator_material)
    mesh.write_native(rundir + "/pre_geom", nodes, hexes)
    up_nodes, up_hexes, up = mesh.hex_grid(XS, YS, ZS_UPPER, 1, mover_material)
    up_lines = [(UPPER_FACE, up(0, j, 0), up(0, j + 1, 0)) for j in range(len(YS) - 1)]
    lo_nodes, lo_hexes, lo = mesh.hex_grid(XS, YS, ZS_LOWER, 1 if two else len(up_nodes) + 1, mover_material)
    k = len(ZS_LOWER) - 1
    lo_lines = [(LOWER_FACE, lo(0, j, k), lo(0, j + 1, k)) for j in range(len(YS) - 1)]
    if two:
        mesh.write_native(rundir + "/rotor_mesh", up_nodes, up_hexes, up_lines)
        mesh.write_native(rundir + "/rotor_mesh2", lo_nodes, lo_hexes, lo_lines)
    else:
        mesh.write_native(rundir + "/rotor_mesh", up_nodes + lo_nodes, up_hexes + lo_hexes, up_lines + lo_lines)


def region_body(position_error=0.0, time_id=2, mass=MASS, mats=(MAGNET, MAGNET2)):
    """A body pushed by the nodal force on the materials mats (MOTION_TYPE 0)."""
    text = single.body(position_error, motion_type=0, time_id=time_id, mass=mass)
    return qvlib.swap(text, "0 1.0 1 0\n* MAT_IDS *\n%d\n" % MAGNET,
                      "0 1.0 %d 0\n* MAT_IDS *\n%s\n" % (len(mats), " ".join("%d" % m for m in mats)))


def control(steps, dt, items, two):
    """The double-sided mover's input: both magnets, the force region of
    both magnets printed, the two faces (and the second rotor mesh)."""
    text = single.mover_input(steps, dt, items)
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n")
    text = qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % AIR, "%d 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n" % (AIR, MAGNET2))
    text = qvlib.swap(text, "MAGNET 1 1 1 0\n", "MAGNET 1 1 2 0\n")
    text = qvlib.swap(text, "%d 0 0.0 0.0 1.0\n" % MAGNET, "%d 0 0.0 0.0 1.0\n%d 0 0.0 0.0 1.0\n" % (MAGNET, MAGNET2))
    text = qvlib.swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 1 0 0\n",
                      "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 2 0 0\n"
                      "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n2\n* MAT_IDS *\n%d %d\n" % (MAGNET, MAGNET2))
    return double.two_sided(text, two)


def run(exe, rundir, text, two):
    write_meshes(rundir, two)
    return qvlib.run(exe, rundir, text)


def region_rows(doc):
    """Fx on both magnets per step: the listing's rows of materials MAGNET
    and MAGNET2 (the magnets lie apart, so their sum is the force region's)."""
    force = doc["FORCE_NODAL"]["FORCE"]
    return [a[0] + b[0] for a, b in zip(force["%d" % MAGNET], force["%d" % MAGNET2])]


def force_curve(exe, work):
    """Prescribed motion in steps of SWEEP: the two models' fields, region
    forces and rotor forces; returns the region's force curve Fx."""
    curves, fields, rotor = [], [], []
    for two in (False, True):
        rundir = os.path.join(work, "sweep_%s" % ("two" if two else "one"))
        t = control(SWEEP_STEPS, 1.0, single.line(-SWEEP, SWEEP), two)
        t = qvlib.with_card(t, "* MESH * CURRENT", "0 0 3 0 0 0 0 0 0 0 0 0")
        doc = run(exe, rundir, t, two)
        curves.append(region_rows(doc))
        rotor.append([r[0] for r in double.rotor_rows(doc)])
        fields.append(double.element_fields(rundir))
    worst, largest = 0.0, 0.0
    for t, one in fields[0].items():
        other = fields[1][t]
        if sorted(one) != sorted(other):
            qvlib.fail("at t = %g the two models list different element centres" % t)
        for c, b in one.items():
            worst = max(worst, max(abs(x - y) for x, y in zip(b, other[c])))
            largest = max(largest, max(abs(x) for x in b))
    F = curves[0]
    scale = max(abs(f) for f in F)
    gap = max(abs(a - b) for a, b in zip(*curves))
    apart = max(abs(a - b) for a, b in zip(F, rotor[0])) / scale
    print("prescribed motion, %d positions: largest |B| %.4f T, the two models differ by %.1e T and their region "
          "forces by %.1e of %.4e N; region force against the mover's rotor force: %.2f %% of the largest"
          % (len(F), largest, worst, gap, scale, 100.0 * apart))
    if len(F) != SWEEP_STEPS or largest < 0.05 or worst > 1e-9 or gap > 1e-6 * scale or apart > 0.25:
        qvlib.fail("region force curve: %d points, fields %.3e T apart, forces %.3e apart, %.3e off the rotor force"
                   % (len(F), worst, gap, apart))
    if F[0] <= 0.0 or F[-1] >= 0.0:
        qvlib.fail("the region's force curve %.3e N .. %.3e N has no well to move in" % (F[0], F[-1]))
    return F


def free_mover(exe, work, F, steps=40):
    h = END / steps
    paths = []
    for two in (False, True):
        name = "body_%s" % ("two" if two else "one")
        run(exe, os.path.join(work, name), control(steps, h, region_body(1e-9), two), two)
        rows = qvlib.motion_rows(os.path.join(work, name))
        if len(rows) != steps or any(len(r) != 4 for r in rows):
            qvlib.fail("%s: %d motion rows for %d steps" % (name, len(rows), steps))
        qvlib.mover_energy(name, rows[-1][1], rows[-1][2], MASS, F, SWEEP, curve="the region's force curve")
        paths.append(rows)
    gap, scale = qvlib.paths_gap(*paths)
    print("the two models' paths (time, position, velocity, force) differ by %.1e relative" % gap)
    if gap > 1e-6:
        qvlib.fail("the body moving two rotor meshes by its region leaves the one mesh's path by %.3e" % gap)
    return paths[0], scale


def two_region_bodies(exe, work, path, scale, steps=40):
    """Each half moved by a body of half the mass, pushed by the force on
    its own magnet: the second body moves the second rotor mesh."""
    h = END / steps
    text = control(steps, h, region_body(1e-9, mass=MASS / 2, mats=(MAGNET,)), True)
    text = double.two_bodies(text, MASS / 2)
    # The second body (time id 3) as written by two_bodies is MOTION_TYPE 1:
    # it is pushed by the force on the lower magnet instead.
    second = single.body(1e-9, time_id=3, mass=MASS / 2)
    text = qvlib.swap(text, second, region_body(1e-9, time_id=3, mass=MASS / 2, mats=(MAGNET2,)))
    name = "bodies_two"
    run(exe, os.path.join(work, name), text, True)
    rows = qvlib.motion_rows(os.path.join(work, name), 2)
    if len(rows) != steps or any(len(r) != 7 for r in rows):
        qvlib.fail("%s: %d motion rows for %d steps" % (name, len(rows), steps))
    gap = 0.0
    for a, b in zip(rows, path):
        for body in (0, 1):
            want = (b[0], b[1], b[2], 0.5 * b[3])
            got = (a[0], a[1 + 3 * body], a[2 + 3 * body], a[3 + 3 * body])
            gap = max(gap, max(abs(g - w) / scale[c] for c, (g, w) in enumerate(zip(got, want))))
    print("two region bodies of half the mass, one magnet each (the second on rotor mesh 2): the one body's path "
          "with half its force to %.1e relative" % gap)
    if gap > 1e-6:
        qvlib.fail("the region bodies leave the one body's path by %.3e" % gap)


def region_on_face(exe, work):
    """The two-mesh model of ../sliding_mover_two_meshes, whose magnets
    touch the faces: the magnets' row of the listing takes the stator's
    elements across the faces, with a warning that between the positions
    where the face nodes meet the share across is interpolated (the row moves
    with the position); a body pushed by the magnets' force stops, as its
    path would take that movement for a force."""
    sweep = os.path.join(work, "touching_sweep")
    doc = double.run(exe, sweep, single.mover_input(4, 1.0, single.line(-SWEEP, SWEEP)), True)
    rotor = [r[0] for r in double.rotor_rows(doc)]
    warned = any(w.startswith("FORCE_NODAL: material %d has an element" % MAGNET) and "take the elements across" in w
                 for w in doc.get("WARNINGS", []))
    rows = doc["FORCE_NODAL"]["FORCE"].get("%d" % MAGNET, [])
    print("magnets touching the faces: force on the mover %s N; the magnets' row %s N (%s)"
          % (" ".join("%.1f" % f for f in rotor), " ".join("%.1f" % r[0] for r in rows),
             "warned about" if warned else "no warning"))
    if len(rows) != 4 or not warned:
        qvlib.fail("the nodal force on magnets touching the faces is not listed (or not warned about)")
    text = double.two_sided(single.mover_input(4, END / 4, single.body(1e-9, motion_type=0)), True)
    rundir = os.path.join(work, "refused_touching")
    double.write_meshes(rundir, True)
    qvlib.expect_refused_at_input(exe, rundir, text, "MOTION_TYPE: mechanical system 1 is pushed by the nodal force "
                                  "on material %d, whose element" % MAGNET)


def main(exe, work):
    F = force_curve(exe, work)
    path, scale = free_mover(exe, work, F)
    two_region_bodies(exe, work, path, scale)
    region_on_face(exe, work)
    print("sliding mover region body: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
