"""Tree gauges of the meshes (TREE_GAUGE 0 to 3) in sliding-surface runs.

An edge on a sliding face takes the face's grid unknowns, which both sides
share, so a tree edge there fixes nothing; a mesh's tree that linked two
points of the face through the mesh's interior would fix the grid's
potential difference between them, and with the other mesh's tree linking
the same points it would close a loop across the face whose flux the gauge
sets to zero. Each mesh's tree therefore joins the edges on the faces first
(as it joins those of given A): its parts meet a face once, and the gauge
leaves the grid alone. A gauge changes no field, so every run must give
the field of the sliding band's tree (TREE_GAUGE 4) to the solves'
tolerance, at every step and phase:
- static steps turning the sliding_surface case's sector by half cells,
  far conditions 0 and 1 (the natural one leaves no boundary edge joined),
  TREE_GAUGE 0, 1, 2, 3;
- the transient plate on the face of sliding_conductor_on_face (eddy
  currents crossing the face, THETA 1), TREE_GAUGE 0 and 3;
- the AC block on the face of that case at slip 0.3 with the rotor 1.5
  cells turned, TREE_GAUGE 0 and 2 (B and the block's loss).
Before, these runs stopped when the control input was read. No tree
reaches the grid, so a COIL series without regularization stops under
TREE_GAUGE 0 too, as it does under 4 and -1.

The sliding band's tree itself against the ungauged run (TREE_GAUGE -1)
on the eddy bars of the machine sector of tp_correction_sliding_phases
(bars of POTENTIAL 2 on the band's far side, one period of the turning
rotor at theta 1): the bars' B at every step, each step's Joule loss and
the rotor's torque agree to the solves' tolerance on a stator of
tetrahedra (first order; 10-node with first-order edges, with 24 and
with 18 edge functions; 24 with the BIRO pairs, which gauge the
mid-side nodes themselves: the tree keeps away from them, with a
warning) and of 20-node hexahedra. The tree took a face node's edges to two nodes of one bar
(a tetrahedron over its face triangle), one of which no gradient could
gauge: the bars' field 99 % of its peak off on first-order tetrahedra.
Beside a conducting plate on the face (of the rotor with the scalar
potential and without it, of the stator without it) the band's tree gives
the ungauged run's B and losses at every step: without the potential a
tree edge at a conductor's node gauged a gradient that drives the plate's
current. Beside a stator plate with the potential it left the plate's loss
8 % off (cause not found): that run stops right after the mesh is read."""
import json
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

turning = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
partial = qvlib.sibling_case("sliding_surface_partial_cover", "sliding_surface_partial_cover_case")
plate = qvlib.sibling_case("sliding_conductor_on_face", "sliding_conductor_on_face_case")
ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
coils = qvlib.sibling_case("sliding_rotor_coil_circuit", "sliding_rotor_coil_circuit_case")


def tree(text, gauge):
    """The control input with TREE_GAUGE `gauge` (the card's other values kept)."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* TREE_GAUGE"):
            values = lines[i + 1].split()
            lines[i + 1] = " ".join([str(gauge)] + values[1:])
            return "\n".join(lines)
    qvlib.fail("the TREE_GAUGE card was not found")


def largest_difference(a, b):
    return (max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b), max(max(abs(v) for v in b[p]) for p in b))


def static_steps(exe, work):
    half = sector.STEP / 2.0
    for far in (0, 1):
        text = turning.turning_text().replace("\n1e-13 1.0", "\n1e-12 1.0")
        if far == 1:
            text = partial.far_natural(text)
        runs = {}
        for gauge in (4, 0, 1, 2, 3):
            rundir = os.path.join(work, "static_far%d_tree%d" % (far, gauge))
            partial.write_meshes(rundir, True, turning.turning_material(0.0))
            qvlib.run(exe, rundir, turning.rotation_input(tree(text, gauge), sector.T_CELLS, half, 6))
            runs[gauge] = turning.step_rows(rundir)
        for gauge in (0, 1, 2, 3):
            for t in runs[4]:
                turning.compare(turning.rotated_canonical(runs[gauge][t], 0), turning.rotated_canonical(runs[4][t], 0),
                                "static step at %g half cells, far condition %d, TREE_GAUGE %d against 4" %
                                (t, far, gauge))


def transient_plate(exe, work):
    runs = {}
    for gauge in (4, 0, 3):
        rundir = plate.run_box(exe, work, "plate_tree%d" % gauge, [0.5, 0.625, 0.75, 1.0], plate.layers(0.5625), False,
                               plate.SPEED, text=tree(plate.eddy_text(), gauge))
        runs[gauge] = turning.step_rows(rundir)
    for gauge in (0, 3):
        for t in runs[4]:
            a = turning.canonical(runs[gauge][t], 0)
            b = turning.canonical(runs[4][t], 0)
            worst, largest = largest_difference(a, b)
            print("transient plate on the face, t %g s, TREE_GAUGE %d against 4: largest |B| %.4f T, largest "
                  "difference %.2e T" % (t, gauge, largest, worst))
            if largest < 0.05 or worst > 1e-9 + 1.5e-8 * largest:
                qvlib.fail("transient plate, TREE_GAUGE %d: B differs by %.3e T" % (gauge, worst))


def ac_block(exe, work):
    def material(turn_deg):
        def pick(r, t, z):
            if r > 0.5:
                return ac.MAGNET if 22.5 < t < 45.0 and r < 0.65 else ac.AIR
            return ac.CONDUCTOR if 0.0 < (t - turn_deg) % ac.SECTOR < 45.0 and r > 0.35 else ac.AIR
        return pick

    ac.material = material
    turn = 1.5 * ac.STEP
    runs = {}
    for gauge in (4, 0, 2):
        runs[gauge] = ac.run(exe, os.path.join(work, "ac"), "block_tree%d" % gauge,
                             lambda a: tree(ac.sliding_text(ac.SIGMA, 0.3, turn, a), gauge), turn)
    for gauge in (0, 2):
        ac.compare(runs[gauge][0], runs[4][0], "AC block on the face, slip 0.3, TREE_GAUGE %d against 4" % gauge, 1e-9)
        print("    block loss %.9e W, TREE_GAUGE 4 %.9e W" % (runs[gauge][1], runs[4][1]))
        if ac.relative(runs[gauge][1], runs[4][1]) > 1e-9:
            qvlib.fail("AC block, TREE_GAUGE %d: loss %.9e W against %.9e W" % (gauge, runs[gauge][1], runs[4][1]))


def unregularized_coil_series(exe, work):
    turn = 3 * coils.STEP
    text = qvlib.with_card(coils.run_text("stator", turn, True, True), "* TREE_GAUGE", "0 0 0 0 0 0")
    rundir = os.path.join(work, "refused_unregularized_tree0")
    coils.S.mesh_dir(rundir, coils.S.material(turn, True), True)
    qvlib.expect_refused_at_input(exe, rundir, text, "TREE_GAUGE 0 with REGULARIZATION 0: COIL 1 is a series of the "
                                  "CIRCUIT")


# Stator elements of the band-tree runs: (name, NODE_ORDER and EDGE_ORDER,
# EDGE_TYPE, BIRO_STYLE, tetrahedra).
BAND_TREE_MESHES = (("first-order tetrahedra", (1, 1), 0, -1, True),
                    ("10-node tetrahedra, first-order edges", (2, 1), 0, -1, True),
                    ("10-node tetrahedra, 24 edge functions", (2, 2), 0, -1, True),
                    ("10-node tetrahedra, 18 edge functions", (2, 2), 1, -1, True),
                    ("10-node tetrahedra, 24 edge functions, BIRO pairs", (2, 2), 0, 0, True),
                    ("20-node hexahedra", (2, 2), 0, -1, False))
# Of the peak B and the mean loss; of the peak torque (a difference of the
# stresses on both sides of the face, which the solves' tolerance reaches
# less closely).
BAND_TREE_TOL = 1e-7
BAND_TREE_TORQUE_TOL = 1e-6


def band_tree(exe, work):
    phases = qvlib.sibling_case("tp_correction_sliding_phases", "tp_correction_sliding_phases_case")
    text = qvlib.with_card(phases.eddy_input("antiperiodic", 1), "* FORCE_J_B * FORCE_NODAL", "0 1 0 0")
    for name, orders, edge_type, biro, tetrahedra in BAND_TREE_MESHES:
        runs = {}
        for gauge in (-1, 4):
            rundir = os.path.join(work, "band_tree_%s_%d" % (name.replace(" ", "_").replace(",", ""), gauge))
            loss, field = phases.second_order_eddy_run(exe, rundir, text, 1, edge_type, gauge="%d 0 0 0 0 0" % gauge,
                                                       orders=orders, biro=biro, stator_tetrahedra=tetrahedra)
            with open(os.path.join(rundir, "output.json")) as f:
                torque = [row[5] for row in json.load(f)["FORCE_NODAL"]["FORCE"]["ROTOR"]]
            runs[gauge] = loss, field, torque
            warned = "TREE_GAUGE 4 with BIRO_STYLE 0: the pairs gauge the mid-side nodes" in \
                open(os.path.join(rundir, "check"), errors="replace").read()
            if warned != (gauge == 4 and biro == 0):
                qvlib.fail("band tree on %s, TREE_GAUGE %d: the BIRO_STYLE warning %s" %
                           (name, gauge, "given" if warned else "missing"))
        (loss, field, torque), (ref_loss, ref_field, ref_torque) = runs[4], runs[-1]
        peak = max(abs(v) for r in ref_field for b in r.values() for v in b)
        errors = (phases.worst(field, ref_field) / peak,
                  max(abs(a - b) for a, b in zip(loss, ref_loss)) / (sum(ref_loss) / len(ref_loss)),
                  max(abs(a - b) for a, b in zip(torque, ref_torque)) / max(abs(t) for t in ref_torque))
        print("band tree on %s: B %.1e of its peak, loss %.1e of its mean, torque %.1e of its peak off the "
              "ungauged run" % ((name,) + errors))
        if len(torque) != len(loss) or max(errors[:2]) > BAND_TREE_TOL or errors[2] > BAND_TREE_TORQUE_TOL:
            qvlib.fail("band tree on %s: B, loss, torque %.3e %.3e %.3e off" % ((name,) + errors))


# A conducting plate on the sliding face beside those eddy bars (the plate
# of tp_correction_sliding_phases, in the stator's first layer or the
# rotor's last): side, POTENTIAL. Two periods of the turning rotor.
BAND_TREE_PLATES = (("rotor", 0), ("rotor", 2), ("stator", 0))
BAND_TREE_PLATE_PERIODS = 2


def band_tree_plates(exe, work):
    """The band's tree beside a conductor's nodes on the face, against the
    ungauged run: the plate's and the total loss at every step and the bars'
    B. Without the scalar potential in the plate a tree edge at a
    conductor's node gauged a gradient that reaches the plate's nodes on the
    face where the rotor brings them, and drives its current (the rotor's
    plate lost 4.7 times its loss)."""
    phases = qvlib.sibling_case("tp_correction_sliding_phases", "tp_correction_sliding_phases_case")
    for side, potential in BAND_TREE_PLATES:
        runs = {}
        for gauge in (-1, 4):
            rundir = os.path.join(work, "band_tree_plate_%s_%d_%d" % (side, potential, gauge))
            phases.bars.mesh_dir(rundir, phases.plate_material(side), True)
            text = tree(phases.plate_input(BAND_TREE_PLATE_PERIODS, potential=potential), gauge)
            doc = qvlib.run(exe, rundir, text)
            runs[gauge] = doc["HEAT"]["JOULE"], phases.bar_field(rundir)
        (loss, field), (ref_loss, ref_field) = runs[4], runs[-1]
        peak = max(abs(v) for r in ref_field for b in r.values() for v in b)
        errors = [phases.worst(field, ref_field) / peak]
        for mat in (str(phases.PLATE), "TOTAL"):
            errors.append(max(abs(a - b) for a, b in zip(loss[mat], ref_loss[mat])) /
                          (sum(ref_loss[mat]) / len(ref_loss[mat])))
        print("band tree beside a %s plate on the face, POTENTIAL %d: B %.1e of its peak, the plate's loss %.1e and "
              "the total %.1e of their means off the ungauged run" % ((side, potential) + tuple(errors)))
        if len(loss["TOTAL"]) != len(ref_loss["TOTAL"]) or max(errors) > BAND_TREE_TOL:
            qvlib.fail("band tree beside a %s plate, POTENTIAL %d: B, plate loss, loss %.3e %.3e %.3e off"
                       % ((side, potential) + tuple(errors)))


def band_tree_stator_potential(exe, work):
    """With the scalar potential in a plate of the stator on the face the
    band tree left the run off the ungauged one (8 % of the plate's loss,
    cause not found): the run stops right after the mesh is read (beside the
    rotor's plate, and without the potential, it gives the ungauged run:
    band_tree_plates)."""
    phases = qvlib.sibling_case("tp_correction_sliding_phases", "tp_correction_sliding_phases_case")
    rundir = os.path.join(work, "band_tree_stator_2")
    phases.bars.mesh_dir(rundir, phases.plate_material("stator"), True)
    qvlib.expect_stopped_after_mesh(exe, rundir, phases.plate_input(1, potential=2), BAND_TREE_STOP % phases.PLATE,
                                    "system_r_matrix")


BAND_TREE_STOP = ("of material %d of the stator mesh conducts and has a node on a sliding surface, and the sliding "
                  "band's tree beside such a conductor with the scalar potential in it is not available")


def main(exe, work):
    static_steps(exe, work)
    transient_plate(exe, work)
    ac_block(exe, work)
    unregularized_coil_series(exe, work)
    band_tree(exe, work)
    band_tree_plates(exe, work)
    band_tree_stator_potential(exe, work)
    print("sliding tree gauges: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
