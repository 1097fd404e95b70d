"""A sliding rotor and a nonconforming surface in one run.

The machine of sliding_machine_torque (a salient iron rotor turning inside
a six-tooth stator whose tooth magnets make a turning field, the half
machine anti-periodic over 180 degrees, the sliding cylinder in the air
gap) with its stator meshed in two parts: the teeth (r up to R_TOOTH) and
the yoke (r from R_TOOTH), each with nodes of its own, glued on the
cylinder r = R_TOOTH by a nonconforming face (TYPE 2, a closed
anti-periodic grid over the half machine; base line of line elements
along z). The flux of every tooth crosses that face into the yoke.

Against the same machine with a conforming stator, at the same rotor
positions (static steps while the field and the rotor turn):
- the yoke cut at the teeth's angles, the face's grid at the same steps:
  every node of one part on the face has its twin in the other, and the
  grid spans exactly the conforming traces, so torques, forces and energies
  must equal the conforming mesh's at every step (1e-7 of the largest);
  a face that joined nothing (the parts left apart) changes them by tens
  of per cent;
- the same with the stator iron saturating (Newton-Raphson);
- a rerun without pre-processing, the glued run under the spanning tree
  (TREE_GAUGE 0), a transient run (theta 1) and, on the
  AC sector of sliding_surface_ac with its stator glued from two rings, an
  AC run at slip 0.5 give the conforming results too;
- the yoke cut at angles of its own (3/4 as many cells, so that most of
  its nodes on the face lie between the teeth's; the grid at the yoke's
  cuts): the torque over a tooth pitch must differ from the conforming
  one by less than 2 % on the finest of three meshes, and the difference
  must fall with refinement.
A patch test on the box of sliding_surface (stator glued from two blocks
below the sliding plane): a uniform Br crosses both faces exactly at every
shift of the mover, also under the band tree of TREE_GAUGE 4 reaching the
glued face (and with iron cells, the field of TREE_GAUGE 0 and -1). The
glued mesh without its nonconforming section (the parts left apart, each
with a free face at r = R_TOOTH) must be far off: that is what makes
the exact comparison a check of the joint."""
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_case")

NC_MAT = 8
TOL_GLUED = 0.02
LEVELS = (1, 2, 3)


def nonconforming_section(division):
    """The face r = R_TOOTH: its base line the line elements of NC_MAT, a
    closed anti-periodic grid of `division` steps over the half machine."""
    return ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
            "2 1 %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n* SEPERATE_ANGLE(deg) *\n90.0\n"
            % (division, NC_MAT, machine.SECTOR))


def glued_input(division, steps, theta0, nc_division):
    """The machine's sliding input with QUAD_TRI 2 and the face's section
    after the periodic and sliding cards; nc_division 0: no section."""
    text = machine.machine_input(division, steps, theta0)
    if nc_division == 0:
        return text
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 2 0 0 1 0")
    cyclic = machine.cyclic_card(division)
    at = text.index(cyclic) + len(cyclic)
    return text[:at] + nonconforming_section(nc_division) + text[at:]


def stator_parts(level, yoke_cells):
    """Radii of the teeth part and of the yoke, the teeth's angles and the
    yoke's (yoke_cells cuts over the half machine)."""
    rotor, stator, ts = machine.grid(level)
    k = stator.index(machine.R_TOOTH)
    yoke_ts = [machine.SECTOR * j / yoke_cells for j in range(yoke_cells + 1)]
    return rotor, stator[:k + 1], stator[k:], ts, yoke_ts


def write_meshes(rundir, level, yoke_cells, glued):
    """Rotor mesh with the sliding face's line elements; the stator as teeth
    and yoke with nodes of their own (glued) or as one conforming grid with
    the yoke on the given cuts."""
    rotor, teeth_rs, yoke_rs, ts, yoke_ts = stator_parts(level, yoke_cells)
    os.makedirs(rundir, exist_ok=True)
    nodes, hexes, node = mesh.polar_grid(rotor, ts, machine.ZS, machine.material)
    i = len(rotor) - 1
    lines = [(machine.FACE_MAT, node(i, 0, k), node(i, 0, k + 1)) for k in range(len(machine.ZS) - 1)]
    mesh.write_native(os.path.join(rundir, "rotor_mesh"), nodes, hexes, lines)
    if not glued:
        if yoke_ts != ts:
            raise ValueError("the conforming stator takes the teeth's cuts")
        nodes, hexes, _ = mesh.polar_grid(teeth_rs + yoke_rs[1:], ts, machine.ZS, machine.material)
        mesh.write_native(os.path.join(rundir, "pre_geom"), nodes, hexes)
        return
    nodes, hexes, node = mesh.polar_grid(teeth_rs, ts, machine.ZS, machine.material)
    i = len(teeth_rs) - 1
    lines = [(NC_MAT, node(i, 0, k), node(i, 0, k + 1)) for k in range(len(machine.ZS) - 1)]
    yoke_nodes, yoke_hexes, _ = mesh.polar_grid(yoke_rs, yoke_ts, machine.ZS, machine.material)
    first = len(nodes)
    nodes += [(n + first, x, y, z) for n, x, y, z in yoke_nodes]
    hexes += [(m, [v + first for v in h]) for m, h in yoke_hexes]
    mesh.write_native(os.path.join(rundir, "pre_geom"), nodes, hexes, lines)


def run(exe, rundir, level, yoke_cells, steps, nc_division, glued=True):
    write_meshes(rundir, level, yoke_cells, glued)
    return qvlib.run(exe, rundir, glued_input(36 * level, steps, machine.THETA0, nc_division))


def quantities(doc):
    """Per step: rotor and stator line, the total, the force regions, the
    forces of the materials away from the face and the co-energy (a flat
    list). A node's force is shared among the materials of its elements by
    volume; the twin nodes on the face each see one part's elements only,
    so the stator iron and air, which meet on the face, share their nodes'
    forces otherwise than on the conforming mesh (their sum, the stator
    line and the total are the same)."""
    f = doc["FORCE_NODAL"]["FORCE"]
    keys = ["ROTOR", "STATOR", "TOTAL"] + [str(m) for m in (machine.ROTOR_IRON,) + machine.PHASES]
    out = []
    for s in range(len(f["ROTOR"])):
        row = [v for k in keys for v in f[k][s]]
        row += [v for r in doc["FORCE_NODAL"]["REGION"][s] for v in r]
        row += machine.coenergy(doc)[s:s + 1]
        out.append(row)
    return out


def matching_cuts(exe, work):
    """Yoke cut at the teeth's angles, grid at the same steps: the glued
    stator must give the conforming stator's torques, forces and energies
    at every rotor position; the parts left apart must not."""
    steps = machine.TOOTH_STEPS + 1
    conf = run(exe, os.path.join(work, "matching_conforming"), 1, 36, steps, 0, glued=False)
    glued = run(exe, os.path.join(work, "matching_glued"), 1, 36, steps, 36)
    apart = run(exe, os.path.join(work, "matching_apart"), 1, 36, steps, 0)
    a, b, c = quantities(glued), quantities(conf), quantities(apart)
    if len(a) != steps or len(b) != steps:
        qvlib.fail("%d and %d steps for %d" % (len(a), len(b), steps))
    scale = max(abs(v) for row in b for v in row)
    worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra, rb))
    T = [r[5] for r in machine.nodal(conf, "ROTOR")]
    Tg = [r[5] for r in machine.nodal(glued, "ROTOR")]
    Ta = [r[5] for r in machine.nodal(apart, "ROTOR")]
    t_scale = max(abs(v) for v in T)
    apart_diff = max(abs(x - y) for x, y in zip(Ta, T)) / t_scale
    print("matching cuts, %d rotor positions: torque %.4e .. %.4e N m; glued against conforming: largest "
          "difference %.2e of %.3e over %d quantities per step (torque %.2e); parts left apart: torque off by %.1f %%"
          % (steps, min(T), max(T), worst, scale, len(b[0]), max(abs(x - y) for x, y in zip(Tg, T)),
             100 * apart_diff))
    if worst > 1e-7 * scale:
        qvlib.fail("matching cuts: the glued stator differs from the conforming one by %.3e (of %.3e)" % (worst, scale))
    # The glued stator under the spanning tree (whose forest takes both
    # faces' edges as joined): the same field.
    rundir = os.path.join(work, "matching_glued_tree")
    write_meshes(rundir, 1, 36, True)
    tree = quantities(qvlib.run(exe, rundir, qvlib.with_card(glued_input(36, steps, machine.THETA0, 36),
                                                             "* TREE_GAUGE", "0 0 0 0 0 0")))
    gauged = max(abs(x - y) for ra, rb in zip(tree, b) for x, y in zip(ra, rb))
    print("glued stator under TREE_GAUGE 0 against the conforming one: largest difference %.2e" % gauged)
    if len(tree) != steps or gauged > 1e-7 * scale:
        qvlib.fail("TREE_GAUGE 0: the glued stator differs from the conforming one by %.3e" % gauged)
    # The band tree of the sliding face (TREE_GAUGE 4), whose elements do not
    # reach the nonconforming face: the same field.
    rundir = os.path.join(work, "matching_glued_band")
    write_meshes(rundir, 1, 36, True)
    band = quantities(qvlib.run(exe, rundir, qvlib.with_card(glued_input(36, steps, machine.THETA0, 36),
                                                             "* TREE_GAUGE", "4 0 0 0 0 0")))
    gauged = max(abs(x - y) for ra, rb in zip(band, b) for x, y in zip(ra, rb))
    print("glued stator under TREE_GAUGE 4 against the conforming one: largest difference %.2e" % gauged)
    if len(band) != steps or gauged > 1e-7 * scale:
        qvlib.fail("TREE_GAUGE 4: the glued stator differs from the conforming one by %.3e" % gauged)
    # A rerun without pre-processing reads both faces back from the mesh
    # and scratch files.
    rundir = os.path.join(work, "matching_glued")
    again = qvlib.run(exe, rundir, qvlib.with_card(glued_input(36, steps, machine.THETA0, 36), "* PRE_PROCESSING",
                                                   "0 1"))
    rerun = max(abs(x - y) for ra, rb in zip(quantities(again), a) for x, y in zip(ra, rb))
    print("glued stator rerun without pre-processing: largest difference %.2e" % rerun)
    if len(quantities(again)) != steps or rerun > 1e-9 * scale:
        qvlib.fail("the rerun without pre-processing differs by %.3e" % rerun)
    # A transient run (theta 1, no conductors) of the glued stator: every
    # step solves the static field of its position.
    text = glued_input(36, steps, machine.THETA0, 36)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    rundir = os.path.join(work, "matching_transient")
    write_meshes(rundir, 1, 36, True)
    Tt = [r[5] for r in machine.nodal(qvlib.run(exe, rundir, text), "ROTOR")]
    transient = max(abs(x - y) for x, y in zip(Tt, T))
    print("transient run of the glued stator (theta 1): %d steps, largest difference to the conforming static "
          "torques %.2e (relative %.1e)" % (len(Tt), transient, transient / t_scale))
    if len(Tt) != steps or transient > 1e-6 * t_scale:
        qvlib.fail("the transient torques of the glued stator differ from the static ones by %.3e" % transient)
    if apart_diff < 0.05:
        qvlib.fail("the parts left apart give nearly the conforming torque (%.2f %%): the comparison shows no joint"
                   % (100 * apart_diff))


def saturating(text):
    """The run made nonlinear (Newton-Raphson): the stator iron on the
    saturating B-H curve of the sliding sector cases."""
    sector = qvlib.sibling_case("sliding_surface", "sliding_sector", "sector.py")
    iron = "\n%d 0 0 0 %g 0 0 0 0 0\n" % (machine.STATOR_IRON, machine.MU_IRON)
    if iron not in text:
        qvlib.fail("saturating: no stator iron card")
    text = text.replace(iron, "\n%d 0 1 0 %g 0 0 0 0 0\n" % (machine.STATOR_IRON, machine.MU_IRON))
    text = qvlib.with_card(text, "* STATIC", "1 0 0 0 2 1 0 0")
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 0 0 0 1 0")
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-11 1.0 60 0 0 0 0 0")
    return qvlib.with_card(text, "* NO_CURVES", sector.curve_cards().rstrip("\n"))


def saturating_stator(exe, work):
    """Newton-Raphson with the stator iron on a curve that saturates at
    0.3 T (the torque falls to a fifth of the linear machine's): yoke cut at
    the teeth's angles, the glued stator against the conforming one at three
    rotor positions."""
    steps = 3
    torques = []
    for kind, glued, nc_division in (("conforming", False, 0), ("glued", True, 36)):
        rundir = os.path.join(work, "saturating_" + kind)
        write_meshes(rundir, 1, 36, glued)
        doc = qvlib.run(exe, rundir, saturating(glued_input(36, steps, machine.THETA0, nc_division)))
        torques.append([r[5] for r in machine.nodal(doc, "ROTOR")])
    scale = max(abs(v) for v in torques[0])
    worst = max(abs(a - b) for a, b in zip(*torques))
    print("saturating stator (Newton), %d rotor positions: torque %.4e .. %.4e N m, glued against conforming: "
          "largest difference %.2e (relative %.1e)" % (steps, min(torques[0]), max(torques[0]), worst, worst / scale))
    if len(torques[1]) != steps or worst > 1e-7 * scale:
        qvlib.fail("saturating stator: the glued torques differ from the conforming ones by %.3e" % worst)


def ac_sector(exe, work):
    """AC 1: the sector of sliding_surface_ac (a stator magnet on the sliding
    cylinder, a conducting rotor block seeing the slip frequency) with its
    stator meshed as an inner ring (r 0.5 .. 0.65, holding the magnet) and
    an outer ring with nodes of its own, glued on r = 0.65 by a periodic
    TYPE 2 face of the sector's eight grid steps. Rotor turned by one and a
    half grid steps, slip 0.5: the fields at the phases and the rotor's
    one-cycle Joule loss must equal those of the conforming stator."""
    ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
    sector = qvlib.sibling_case("sliding_surface", "sliding_sector", "sector.py")
    section = ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
               "2 0 %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % (sector.T_CELLS, NC_MAT, sector.SECTOR))
    turn = 1.5 * sector.STEP
    results = {}
    for kind in ("conforming", "glued"):
        phases, loss = None, None
        for average in (0, 1):
            rundir = os.path.join(work, "ac_%s_%d" % (kind, average))
            os.makedirs(rundir, exist_ok=True)
            material = ac.material(0.0)
            nodes, hexes, node = mesh.polar_grid(sector.RS_ROTOR, sector.TS, sector.ZS, material)
            i = len(sector.RS_ROTOR) - 1
            lines = [(sector.FACE_MAT, node(i, 0, k), node(i, 0, k + 1)) for k in range(len(sector.ZS) - 1)]
            mesh.write_native(os.path.join(rundir, "rotor_mesh"), nodes, hexes, lines)
            text = ac.sliding_text(ac.SIGMA, 0.5, turn, average)
            if kind == "conforming":
                nodes, hexes, _ = mesh.polar_grid(sector.RS_STATOR, sector.TS, sector.ZS, material)
                mesh.write_native(os.path.join(rundir, "pre_geom"), nodes, hexes)
            else:
                nodes, hexes, node = mesh.polar_grid(sector.RS_STATOR[:2], sector.TS, sector.ZS, material)
                lines = [(NC_MAT, node(1, 0, k), node(1, 0, k + 1)) for k in range(len(sector.ZS) - 1)]
                outer, outer_hexes, _ = mesh.polar_grid(sector.RS_STATOR[1:], sector.TS, sector.ZS, material)
                first = len(nodes)
                nodes += [(n + first, x, y, z) for n, x, y, z in outer]
                hexes += [(m, [v + first for v in h]) for m, h in outer_hexes]
                mesh.write_native(os.path.join(rundir, "pre_geom"), nodes, hexes, lines)
                text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 2 0 0 1 0")
                at = text.index("*   ANGLE(deg) *\n", text.index("* CYCLIC  *"))
                at = text.index("\n", at + len("*   ANGLE(deg) *\n")) + 1
                text = text[:at] + section + text[at:]
            qvlib.run(exe, rundir, text)
            if average:
                loss = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
            else:
                phases = sector.phase_rows(rundir)
        results[kind] = (phases, loss)
    (a, loss_a), (b, loss_b) = results["glued"], results["conforming"]
    if set(a) != set(b) or any(set(a[p]) != set(b[p]) for p in b):
        qvlib.fail("AC: the glued run gives other phases or elements than the conforming one")
    worst = max(abs(a[p][e][i] - b[p][e][i]) for p in b for e in b[p] for i in range(3))
    largest = max(abs(v) for p in b for e in b[p] for v in b[p][e])
    print("AC sector, slip 0.5, rotor turned by 1.5 grid steps: %d phases, largest |B| %.4e T, glued against "
          "conforming: largest difference %.2e T; rotor loss %.6e W glued, %.6e W conforming"
          % (len(b), largest, worst, loss_a, loss_b))
    if largest < 1e-3 or worst > 1e-8 * largest or abs(loss_a - loss_b) > 1e-7 * abs(loss_b) or loss_b <= 0.0:
        qvlib.fail("AC: the glued stator differs from the conforming one (B by %.3e T, loss %.6e against %.6e W)"
                   % (worst, loss_a, loss_b))


def own_cuts(exe, work):
    """Yoke cut into 3/4 as many cells as the teeth part, grid at the teeth's
    steps: the torque over a tooth pitch against the conforming stator, at
    two levels of the mesh."""
    steps = machine.TOOTH_STEPS + 1
    diffs = []
    for level in LEVELS:
        conf = run(exe, os.path.join(work, "own_conforming%d" % level), level, 36 * level, steps, 0, glued=False)
        glued = run(exe, os.path.join(work, "own_glued%d" % level), level, 27 * level, steps, 27 * level)
        T = [r[5] for r in machine.nodal(conf, "ROTOR")]
        Tg = [r[5] for r in machine.nodal(glued, "ROTOR")]
        scale = max(abs(v) for v in T)
        d = max(abs(x - y) for x, y in zip(Tg, T)) / scale
        mean, mean_g = sum(T) / len(T), sum(Tg) / len(Tg)
        diffs.append(d)
        print("own cuts, level %d (teeth %d, yoke %d cells per half machine): mean torque %.6e glued, %.6e "
              "conforming (%.3f %%); largest difference over a tooth pitch %.3f %% of the peak"
              % (level, 36 * level, 27 * level, mean_g, mean, 100 * (mean_g / mean - 1), 100 * d))
        if len(Tg) != steps:
            qvlib.fail("level %d: %d steps for %d" % (level, len(Tg), steps))
    if not diffs[1] < diffs[0]:
        qvlib.fail("own cuts: the difference from the conforming stator does not fall with the mesh (%s)" % diffs)
    if diffs[1] > TOL_GLUED:
        qvlib.fail("own cuts: the glued stator is %.2f %% off the conforming one" % (100 * diffs[1]))


def kuhn_tetrahedra(nodes, hexes):
    """Each hexahedron of hex_grid (corners 000, 100, 110, 010, 001, 101,
    111, 011) split into six tetrahedra along its main diagonal, positively
    ordered, so that neighbours share their face diagonals."""
    at = {n: (x, y, z) for n, x, y, z in nodes}
    corner = {(0, 0, 0): 0, (1, 0, 0): 1, (1, 1, 0): 2, (0, 1, 0): 3, (0, 0, 1): 4, (1, 0, 1): 5, (1, 1, 1): 6,
              (0, 1, 1): 7}
    tets = []
    for material, h in hexes:
        for order in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
            c, t = [0, 0, 0], [h[0]]
            for axis in order:
                c[axis] += 1
                t.append(h[corner[tuple(c)]])
            p = [at[n] for n in t]
            v = [[p[m][q] - p[0][q] for q in range(3)] for m in (1, 2, 3)]
            det = (v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0])
                   + v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]))
            if det < 0:
                t[1], t[2] = t[2], t[1]
            tets.append((material, t))
    return tets


def box_patch(exe, work):
    """The box of sliding_surface (stator below z = 0.5, the mover above,
    sliding along x with the box's period of 1 m) with the stator in two
    blocks of hexahedra glued on the plane z = 0.25 (TYPE 1, a closed
    periodic grid along x; base line of line elements along y at x = 0),
    the lower block cut along x at positions of its own. The whole box one
    magnet of remanence Br, its walls free: B = Br in every element to 1e-9,
    with the mover at rest, at whole grid steps and between them; so under
    the band tree (TREE_GAUGE 4), also where the elements along the sliding
    face reach the glued face, and there, with iron cells in the box, the
    band's field is that of the spanning tree and of no gauge."""
    slide = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
    walls = [(0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=slide.magnet_source(slide.BR), ht0_planes=walls,
                               iccg_conv=1.0e-12, energy=0)
    iron_text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 50.0)], source=slide.magnet_source(slide.BR),
                                    ht0_planes=walls, iccg_conv=1.0e-12, energy=0)
    xs, ys = [i / 4.0 for i in range(5)], [0.0, 0.5, 1.0]
    for low_cells, division, nc_division, shift, steps in ((6, 4, 4, 0.25, 3), (3, 8, 6, 0.1, 3), (5, 8, 5, 0.3, 2)):
        rundir = os.path.join(work, "patch_%d_%d_%d" % (low_cells, division, nc_division))
        os.makedirs(rundir, exist_ok=True)
        low, _, _ = mesh.hex_grid([i / low_cells for i in range(low_cells + 1)], ys, [0.0, 0.125, 0.25], 1,
                                  lambda c: 1)
        high, high_hexes, node = mesh.hex_grid(xs, ys, [0.25, 0.375, 0.5], len(low) + 1, lambda c: 1)
        low_hexes = mesh.hex_grid([i / low_cells for i in range(low_cells + 1)], ys, [0.0, 0.125, 0.25], 1,
                                  lambda c: 1)[1]
        lines = [(NC_MAT, node(0, j, 0), node(0, j + 1, 0)) for j in range(len(ys) - 1)]
        mesh.write_native(os.path.join(rundir, "pre_geom"), low + high, low_hexes + high_hexes, lines)
        mover, mover_hexes, node = mesh.hex_grid(xs, ys, [0.5, 0.75, 1.0], 1, lambda c: 1)
        lines = [(slide.FACE_MAT, node(0, j, 0), node(0, j + 1, 0)) for j in range(len(ys) - 1)]
        mesh.write_native(os.path.join(rundir, "rotor_mesh"), mover, mover_hexes, lines)
        run_text = qvlib.with_card(slide.sliding_input(text, division, shift, steps), "* NODE_ORDER",
                                   "1 1 0 2 0 0 1 0")
        at = run_text.index("1.0 0 0\n", run_text.index("* CYCLIC  *")) + len("1.0 0 0\n")
        run_text = run_text[:at] + (
            "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
            "1 0 %d %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % (nc_division, NC_MAT)) + run_text[at:]
        qvlib.run(exe, rundir, run_text)
        steps_rows = qvlib.magnetic_step_rows(rundir)
        worst = max(abs(r[3 + k] - slide.BR[k]) for rows in steps_rows.values() for r in rows.values() for k in range(3))
        count = sum(len(rows) for rows in steps_rows.values())
        print("patch test: lower stator block of %d cells under the upper of 4, grids of %d (sliding) and %d "
              "(glued) steps, mover shifted by %g per step: %d steps, %d rows, largest |B - Br| %.2e T"
              % (low_cells, division, nc_division, shift, len(steps_rows), count, worst))
        if len(steps_rows) != steps or count != steps * (4 * low_cells + 32) or worst > 1e-9:
            qvlib.fail("%s: B differs from the uniform Br by %.3e T (%d rows)" % (rundir, worst, count))
    # The band tree (TREE_GAUGE 4) on the first patch: exact again, also
    # with the upper stator block one cell of tetrahedra thick (its nodes
    # numbered from the sliding face down, so that its edges leave the
    # sliding face), where the elements along the sliding face reach the
    # glued face, a sliding-face node with edges to several nodes of the
    # glued face (those nodes give up their gradients, the glued face's
    # edges stay out of the band's tree). The glued grid of 3 steps is
    # coarser than that block's 4 cells: its nodes' gradients on the face
    # are no free gauge there (a band tree through two of them left the
    # uniform field 0.79 T off). On that mesh with
    # an iron cell in each block and the mover (the magnet the rest), the
    # field is far from uniform: the band's gauge must give the field of
    # the spanning tree (TREE_GAUGE 0) and of no gauge (-1).
    def iron(c):
        return 2 if (c[0] < 0.25 and c[1] < 0.5) or (0.5 < c[0] < 0.75 and c[1] > 0.5) else 1

    patch_runs = (("patch_band", [0.25, 0.375, 0.5], lambda c: 1, (4,)),
                  ("patch_band_reaching", [0.5, 0.25], lambda c: 1, (4,)),
                  ("iron_band_reaching", [0.5, 0.25], iron, (4, 0, -1)))
    for name, upper, material, gauges in patch_runs:
        fields = []
        for gauge in gauges:
            rundir = os.path.join(work, "%s_%d" % (name, gauge))
            os.makedirs(rundir, exist_ok=True)
            low, low_hexes, _ = mesh.hex_grid([i / 6.0 for i in range(7)], ys, [0.0, 0.125, 0.25], 1, material)
            high, high_hexes, node = mesh.hex_grid(xs, ys, upper, len(low) + 1, material)
            if len(upper) == 2:
                high_hexes = kuhn_tetrahedra(high, high_hexes)
            k = upper.index(0.25)
            lines = [(NC_MAT, node(0, j, k), node(0, j + 1, k)) for j in range(len(ys) - 1)]
            mesh.write_native(os.path.join(rundir, "pre_geom"), low + high, low_hexes + high_hexes, lines)
            mover, mover_hexes, node = mesh.hex_grid(xs, ys, [0.5, 0.75, 1.0], 1, material)
            lines = [(slide.FACE_MAT, node(0, j, 0), node(0, j + 1, 0)) for j in range(len(ys) - 1)]
            mesh.write_native(os.path.join(rundir, "rotor_mesh"), mover, mover_hexes, lines)
            run_text = qvlib.with_card(slide.sliding_input(iron_text if name.startswith("iron") else text, 4, 0.25,
                                                           3), "* NODE_ORDER", "1 1 0 2 0 0 1 0")
            at = run_text.index("1.0 0 0\n", run_text.index("* CYCLIC  *")) + len("1.0 0 0\n")
            run_text = run_text[:at] + (
                "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
                "1 0 3 %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % NC_MAT) + run_text[at:]
            run_text = qvlib.with_card(run_text, "* TREE_GAUGE", "%d 0 0 0 0 0" % gauge)
            qvlib.run(exe, rundir, run_text)
            fields.append(qvlib.magnetic_step_rows(rundir))
        band = fields[0]
        if len(gauges) == 1:
            worst = max(abs(r[3 + k] - slide.BR[k]) for rows in band.values() for r in rows.values() for k in range(3))
            print("%s under TREE_GAUGE 4: %d steps, largest |B - Br| %.2e T" % (name, len(band), worst))
            if len(band) != 3 or worst > 1e-9:
                qvlib.fail("%s: B differs from the uniform Br by %.3e T" % (name, worst))
            continue
        largest = max(abs(v) for rows in band.values() for r in rows.values() for v in r[3:6])
        for gauge, other in zip(gauges[1:], fields[1:]):
            if set(other) != set(band) or any(set(other[s]) != set(band[s]) for s in band):
                qvlib.fail("%s: TREE_GAUGE %d gives other steps or elements than TREE_GAUGE 4" % (name, gauge))
            worst = max(abs(band[s][e][3 + k] - other[s][e][3 + k]) for s in band for e in band[s] for k in range(3))
            print("%s: TREE_GAUGE 4 against %d: %d steps, largest |B| %.4e T, largest difference %.2e T"
                  % (name, gauge, len(band), largest, worst))
            if len(band) != 3 or worst > 1e-8 * largest:
                qvlib.fail("%s: the band tree's field differs from TREE_GAUGE %d's by %.3e T (of %.3e)"
                           % (name, gauge, worst, largest))


def main(exe, work):
    only = sys.argv[3:]
    if not only or "patch" in only:
        box_patch(exe, work)
    if not only or "matching" in only:
        matching_cuts(exe, work)
    if not only or "saturating" in only:
        saturating_stator(exe, work)
    if not only or "ac" in only:
        ac_sector(exe, work)
    if not only or "own" in only:
        own_cuts(exe, work)
    print("sliding and nonconforming: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
