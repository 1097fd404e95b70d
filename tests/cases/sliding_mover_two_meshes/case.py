"""A mover in two meshes against the same mover as one mesh.

A double-sided linear machine: the stator slab (z 0.5 .. 1) with an iron
block in the middle, a magnet block (Br along z) on each side of it, the
upper one in the layer z 1 .. 1.25, the lower one in z 0.25 .. 0.5, the
whole box periodic along x (1 m). The mover's two halves slide along the
stator's faces z = 1 and z = 0.5:

- one mesh: both halves in "rotor_mesh", two sliding faces of that mesh;
- two meshes: the upper half in "rotor_mesh", the lower one in
  "rotor_mesh2", each the moving side of its face, both rotor meshes on the
  same motion.

Prescribed motion: at every position the two models give the same field in
every element, and the rotor rows of the force listing of the two meshes add
up to the one mesh's row.

A mechanical system that moves the mover (MOTION_TYPE 1: the nodal force on
the elements along the faces of every rotor mesh that its motion moves):
the two models give the same path, and the kinetic energy is the work of
the force curve within 2 % (iterated coupling). Two bodies, one for each
half: of half the mass each they take the one body's path (the machine is
mirror-symmetric about the stator's mid-plane); of unequal masses each is
pushed by the force on its own half. CONST_DISPLACEMENT on a body other
than the first stops when the control input is read (a step's length fits
one body's displacement; ../sliding_mover_displaced_bodies runs it on the
first body beside a second, and ../sliding_mover_region_body the force on a
region of materials moving the second rotor mesh).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

single = qvlib.sibling_case("sliding_mover_body", "sliding_mover_body_case")

UPPER_FACE, LOWER_FACE = 9, 8
MAGNET, IRON, AIR = single.MAGNET, single.IRON, single.AIR
XS, YS = single.XS, single.YS
ZS_STATOR, ZS_UPPER, ZS_LOWER = [0.5, 0.75, 1.0], [1.0, 1.25, 1.5], [0.0, 0.25, 0.5]
SWEEP, SWEEP_STEPS = single.SWEEP, single.SWEEP_STEPS


def stator_material(c):
    return IRON if 0.25 < c[0] < 0.625 and 0.25 < c[1] < 0.75 else AIR


def mover_material(c):
    magnet_layer = c[2] < 1.25 if c[2] > 1.0 else c[2] > 0.25
    return MAGNET if 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75 and magnet_layer else AIR


def write_meshes(rundir, two):
    os.makedirs(rundir, exist_ok=True)
    nodes, hexes, _ = mesh.hex_grid(XS, YS, ZS_STATOR, 1, stator_material)
    mesh.write_native(rundir + "/pre_geom", nodes, hexes)
    up_nodes, up_hexes, up = mesh.hex_grid(XS, YS, ZS_UPPER, 1, mover_material)
    up_lines = [(UPPER_FACE, up(0, j, 0), up(0, j + 1, 0)) for j in range(len(YS) - 1)]
    first = len(up_nodes) + 1 if not two else 1
    lo_nodes, lo_hexes, lo = mesh.hex_grid(XS, YS, ZS_LOWER, first, mover_material)
    k = len(ZS_LOWER) - 1
    lo_lines = [(LOWER_FACE, lo(0, j, k), lo(0, j + 1, k)) for j in range(len(YS) - 1)]
    if two:
        mesh.write_native(rundir + "/rotor_mesh", up_nodes, up_hexes, up_lines)
        mesh.write_native(rundir + "/rotor_mesh2", lo_nodes, lo_hexes, lo_lines)
    else:
        mesh.write_native(rundir + "/rotor_mesh", up_nodes + lo_nodes, up_hexes + lo_hexes, up_lines + lo_lines)


def two_sided(text, two):
    """The single mover's control input made double-sided: two faces, and
    with two meshes a second rotor mesh on the same motion."""
    text = qvlib.swap(text, "1 0 16 %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % single.FACE_MAT,
                      "1 0 16 -1 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n* NUMBER_SLIDING_FACES *\n2\n"
                      "* DIVISION * SURFACE_MAT_ID * FITNESS * DIV_OPTION *\n16 %d 0 0\n16 %d 0 0\n"
                      % (UPPER_FACE, LOWER_FACE))
    if two:
        text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 3 0 0")
        text = qvlib.swap(text, "* ROTOR_MOTION_ID *\n1\n", "* ROTOR_MOTION_ID *\n1\n* ROTOR_MOTION_ID *\n1\n")
    return text


def run(exe, rundir, text, two):
    write_meshes(rundir, two)
    return qvlib.run(exe, rundir, two_sided(text, two))


def rotor_rows(doc):
    """Per step, the rotor rows (Fx .. Mz) of the force listing added over
    the rotor meshes."""
    force = doc["FORCE_NODAL"]["FORCE"]
    meshes = [force[k] for k in ("ROTOR", "ROTOR2") if k in force]
    return [[sum(m[i][c] for m in meshes) for c in range(6)] for i in range(len(meshes[0]))]


def element_fields(rundir):
    """{step time: {rounded centre: B}} of the element-centre magnetic file."""
    out = {}
    for t, rows in qvlib.magnetic_step_rows(rundir).items():
        out[t] = {tuple(round(v, 6) for v in r[0:3]): r[3:6] for r in rows.values()}
    return out


def force_curve(exe, work):
    """The mover moved by a prescribed motion in steps of SWEEP: the two
    models' fields and rotor forces; returns the force curve Fx."""
    text = single.mover_input(SWEEP_STEPS, 1.0, single.line(-SWEEP, SWEEP))
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 3 0 0 0 0 0 0 0 0 0")
    rows, fields = [], []
    for two in (False, True):
        rundir = os.path.join(work, "sweep_%s" % ("two" if two else "one"))
        rows.append(rotor_rows(run(exe, rundir, text, two)))
        fields.append(element_fields(rundir))
    worst, largest = 0.0, 0.0
    for t, one in fields[0].items():
        other = fields[1][t]
        if sorted(one) != sorted(other):
            qvlib.fail("at t = %g the two models list different element centres" % t)
        for c, b in one.items():
            worst = max(worst, max(abs(x - y) for x, y in zip(b, other[c])))
            largest = max(largest, max(abs(x) for x in b))
    scale = max(abs(v) for r in rows[0] for v in r)
    gap = max(abs(a - b) for ra, rb in zip(*rows) for a, b in zip(ra, rb))
    print("prescribed motion, %d positions: largest |B| %.4f T, the two models differ by %.1e T; rotor rows of the "
          "two meshes added against the one mesh's: %.1e of %.4e" % (len(fields[0]), largest, worst, gap, scale))
    if len(fields[0]) != SWEEP_STEPS or largest < 0.05 or worst > 1e-9 or gap > 1e-6 * scale:
        qvlib.fail("the mover in two meshes gives another field (%.3e T) or force (%.3e)" % (worst, gap))
    F = [r[0] for r in rows[0]]
    if F[0] <= 0.0 or F[-1] >= 0.0:
        qvlib.fail("the force curve %.3e N .. %.3e N has no well to move in" % (F[0], F[-1]))
    return F


def two_bodies(text, mass):
    """The two-mesh model's input with each half on a motion of its own,
    moved by a body each (time ids 2 and 3; the second of the given mass)."""
    text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    text = qvlib.swap(text, "* MOTION *  NO_MOTIONS *\nMOTION 1\n", single.body(1e-9, time_id=3, mass=mass)
                      + "* MOTION *  NO_MOTIONS *\nMOTION 2\n")
    text = qvlib.swap(text, "1 2 0 0 0 0\n", "1 2 0 0 0 0\n2 3 0 0 0 0\n")
    return qvlib.swap(text, "* ROTOR_MOTION_ID *\n1\n* ROTOR_MOTION_ID *\n1\n",
                      "* ROTOR_MOTION_ID *\n1\n* ROTOR_MOTION_ID *\n2\n")


def free_mover(exe, work, F, steps=40):
    """The body iterated with the field (POSITION_ERROR) in both models."""
    h = single.END / steps
    paths = []
    for two in (False, True):
        name = "body_%s" % ("two" if two else "one")
        run(exe, os.path.join(work, name), single.mover_input(steps, h, single.body(1e-9)), two)
        rows = qvlib.motion_rows(os.path.join(work, name))
        if len(rows) != steps:
            qvlib.fail("%s: %d motion rows for %d steps" % (name, len(rows), steps))
        qvlib.mover_energy(name, rows[-1][1], rows[-1][2], single.MASS, F, SWEEP)
        paths.append(rows)
    gap, scale = qvlib.paths_gap(*paths)
    print("the two models' paths (time, position, velocity, force) differ by %.1e relative" % gap)
    if gap > 1e-6:
        qvlib.fail("the body moving two rotor meshes leaves the one mesh's path by %.3e" % gap)
    # Two bodies of half the mass, each moving one half: by the mirror
    # symmetry of the machine about the stator's mid-plane each half feels
    # half the force, so each body takes the one body's path with half its
    # force.
    rows, _ = bodies(exe, work, "bodies_two", steps, single.MASS / 2, single.MASS / 2)
    gap = 0.0
    for a, b in zip(rows, paths[0]):
        for body in (0, 1):
            want = (b[0], b[1], b[2], 0.5 * b[3])
            got = (a[0], a[1 + 3 * body], a[2 + 3 * body], a[3 + 3 * body])
            gap = max(gap, max(abs(g - w) / scale[c] for c, (g, w) in enumerate(zip(got, want))))
    print("two bodies of half the mass, one half each: the one body's path with half its force to %.1e relative" % gap)
    if gap > 1e-6:
        qvlib.fail("two bodies leave the one body's path by %.3e" % gap)
    # Unequal masses: the halves part, and each body is pushed by the force
    # on its own half (the force listing's row of its mesh at that step).
    rows, doc = bodies(exe, work, "bodies_unequal", steps, 0.3 * single.MASS, 0.7 * single.MASS)
    force = doc["FORCE_NODAL"]["FORCE"]
    gap, apart = 0.0, 0.0
    for k, r in enumerate(rows):
        gap = max(gap, abs(r[3] - force["ROTOR"][k][0]) / scale[3], abs(r[6] - force["ROTOR2"][k][0]) / scale[3])
        apart = max(apart, abs(r[3] - r[6]) / scale[3])
    print("bodies of 0.3 and 0.7 times the mass: ends %.5f m and %.5f m; each body's force is its mesh's listed force "
          "to %.1e (the two forces differ by up to %.2f of the largest)" % (rows[-1][1], rows[-1][4], gap, apart))
    if gap > 1e-6 or apart < 0.05 or not rows[-1][1] > rows[-1][4] > 0.0:
        qvlib.fail("the unequal bodies do not move by the forces on their own halves (%.3e)" % gap)


def bodies(exe, work, name, steps, m1, m2):
    """Each half moved by a body of its own (iterated); the motion rows
    (t, x1, v1, F1, x2, v2, F2) and the JSON document."""
    h = single.END / steps
    text = two_sided(single.mover_input(steps, h, single.body(1e-9, mass=m1)), True)
    write_meshes(os.path.join(work, name), True)
    doc = qvlib.run(exe, os.path.join(work, name), two_bodies(text, m2))
    rows = qvlib.motion_rows(os.path.join(work, name), 2)
    if len(rows) != steps or any(len(r) != 7 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows of %d steps" % (name, len(rows), steps))
    return rows, doc


def refusals(exe, work):
    """Stopped when the control input is read: CONST_DISPLACEMENT on the
    second of two bodies."""
    h = single.END / 4
    text = two_bodies(two_sided(single.mover_input(4, h, single.body(1e-9)), True), single.MASS)
    text = qvlib.swap(text, single.body(1e-9, time_id=3, mass=single.MASS),
                      single.body(1e-9, time_id=3, mass=single.MASS, displacement=SWEEP / 4))
    message = ("CONST_DISPLACEMENT: a constant displacement per step (%g) on mechanical system 2 is not defined: a "
               "step has one length, which is fitted to the first mechanical system's displacement alone"
               % (SWEEP / 4))
    rundir = os.path.join(work, "refused_displaced_second_body")
    write_meshes(rundir, True)
    qvlib.expect_refused_at_input(exe, rundir, text, message)


def main(exe, work):
    F = force_curve(exe, work)
    free_mover(exe, work, F)
    refusals(exe, work)
    print("sliding mover two meshes: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
