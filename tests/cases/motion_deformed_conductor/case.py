"""Conductor sources (ELMCUR) in a deformed-mesh run. The model is the
iron plunger of ../motion_deformed_plunger (mu_r 1000, a LOOP coil below it,
lifted by d = 0.1 m between step 1 and step 2 in a box of deforming air),
with two square rings of hexahedra around the z axis, each carrying 1000 A
from element to element (one material per side and per corner):

- a fixed ring below the box (z from -0.75 to -0.5 m, between 0.5 and
  0.75 m from the axis), whose load is made once;
- a deforming ring in the box, in the layer below the plunger (z from
  -0.125 to 0 m, between 0.25 and 0.375 m from the axis): its upper inner
  nodes move with the plunger, the others by the node file's weights (its
  elements do not stay parallelepipeds), so its load is made again at the
  moved nodes (an element current given by its edge values T loads
  int N . curl T, which is the same wherever the element's nodes stand: the
  case checks the run, not the remaking);
- a rigid ring inside the plunger (z from 0.25 to 0.375 m, between 0.125
  and 0.25 m from the axis), listed with the plunger as rigid: its current
  travels with the plunger, its load made where the mesh was read.

Step 1 gives the static run on the mesh as read, step 2 the static run on a
mesh whose nodes stand where the node file puts them (B of every element
and node, the force on the plunger and the energy, to the solver's
tolerance). The same runs are made again with REGULARIZATION 1 and the
deforming ring's top side carrying twice the current of its other pieces
(not conserved: the regularization takes out its gradient part, solved at
the moved nodes for each load). (Measured with the code changed for the
purpose: with the load of each step regularized twice, B of step 1 is off
by 3.9e-3 T of 6.6e-2 T; with the numbering left from the previous load
the run stopped in the second solve's factorization; the run as built
agrees to 1e-9 T.) The fixed and rigid rings reach no Bn = 0 plane nor the
outer boundary: psi is held at zero on one node of each (before, the
regularization solve of such a floating ring did not converge and the run
stopped, static runs alike)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import node_file, recolor_cells, replace, steps_against_static, stops_with, write  # noqa: E402

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")
COIL = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n"
# Hexahedron faces: 1 z-, 2 z+, 3 y-, 4 x+, 5 y+, 6 x-. Counter-clockwise
# current seen from +z: (side or corner, in face, out face).
PIECES = {"bottom": (6, 4), "right": (3, 5), "top": (4, 6), "left": (5, 3),
          "bottom_right": (6, 5), "top_right": (3, 6), "top_left": (4, 3), "bottom_left": (5, 4)}
FIXED = dict((name, 20 + k) for k, name in enumerate(sorted(PIECES)))
DEFORMING = dict((name, 30 + k) for k, name in enumerate(sorted(PIECES)))
RIGID = dict((name, 40 + k) for k, name in enumerate(sorted(PIECES)))
CURRENT = 1000.0


def piece(cx, cy, inner, outer):
    """The ring piece of the cell centred at (cx, cy) of a square ring
    between inner and outer, or None."""
    mid = (inner + outer) / 2
    ax, ay = abs(cx), abs(cy)
    if max(ax, ay) < inner or max(ax, ay) > outer:
        return None
    near = lambda v: abs(abs(v) - mid) < 1e-9
    if near(cx) and near(cy):
        return ("top" if cy > 0 else "bottom") + ("_right" if cx > 0 else "_left")
    if near(cy) and ax < inner:
        return "top" if cy > 0 else "bottom"
    if near(cx) and ay < inner:
        return "right" if cx > 0 else "left"
    return None


def with_rings(geometry):
    """The mesh text with the cells of the two rings given the pieces' materials."""
    def material_of(c, material):
        if -0.75 < c[2] < -0.5:
            return FIXED.get(piece(c[0], c[1], 0.5, 0.75))
        if -0.125 < c[2] < 0.0:
            return DEFORMING.get(piece(c[0], c[1], 0.25, 0.375))
        if 0.25 < c[2] < 0.375:
            return RIGID.get(piece(c[0], c[1], 0.125, 0.25))
        return None
    return recolor_cells(geometry, material_of)


def sources(text, deforming_card, doubled=None):
    """The ring materials (air), the two ELMCUR sources after the coil, the
    deforming ring in the deforming list, and the magnetic result file."""
    mats = sorted(FIXED.values()) + sorted(DEFORMING.values()) + sorted(RIGID.values())
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % (3 + len(mats)))
    text = replace(text, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n" +
                   "".join("%d 0 0 0 1 0 0 0 0 0\n" % m for m in mats))
    block = ""
    for series, table in ((3, FIXED), (4, DEFORMING), (5, RIGID)):
        block += "*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d %d 0 0\n" % (series, len(table))
        block += "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n"
        for name in sorted(table):
            current = 2 * CURRENT if table[name] == doubled else CURRENT
            block += "%d %d %d %r 0 0\n" % ((table[name],) + PIECES[name] + (current,))
    text = replace(text, COIL, COIL + block)
    if deforming_card:
        ids = [plunger.DEFORMING] + sorted(DEFORMING.values())
        rigid = [plunger.PLUNGER] + sorted(RIGID.values())
        text = replace(text, "0.0 0.1 1 1 9 0\n", "0.0 0.1 %d %d 9 0\n" % (len(rigid), len(ids)))
        text = replace(text, "* RIGID_MAT_IDS *\n%d\n" % plunger.PLUNGER,
                       "* RIGID_MAT_IDS *\n" + " ".join(str(i) for i in rigid) + "\n")
        text = replace(text, "* DEFORM_MAT_IDS *\n%d\n" % plunger.DEFORMING,
                       "* DEFORM_MAT_IDS *\n" + " ".join(str(i) for i in ids) + "\n")
    return replace(text, SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n", SWITCHES + "0 0 1 0 0 0 0 0 0 0 0 0\n")


def results(rundir):
    """Per printed step: (Fz of region 1, total magnetic energy)."""
    out = open(os.path.join(rundir, "output")).read().splitlines()
    forces = [float(out[i + 2].split()[5]) for i, l in enumerate(out) if "Force in regions (N) and torque" in l]
    energies, table = [], False
    for line in out:
        if "Total magnetic energy" in line:
            table = True
        elif table and line.strip().startswith("Total "):
            energies.append(float(line.split()[1]))
            table = False
    return forces, energies


GAUGE = "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"


def regularized(text, on):
    """The control input with REGULARIZATION 1 when on."""
    return replace(text, GAUGE + "0 0 0 0 0 0\n", GAUGE + "0 1 0 0 0 0\n") if on else text


def one_run(exe, work, regularization):
    tag = "_regularized" if regularization else ""
    deformed = os.path.join(work, "deformed" + tag)
    # With REGULARIZATION the deforming ring's top side carries twice the
    # current of the others: a current that is not conserved, whose gradient
    # part the regularization takes out.
    doubled = DEFORMING["top"] if regularization else None
    write(deformed, regularized(sources(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)), True,
                                        doubled), regularization),
          with_rings(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, deformed)
    nodes = node_file(deformed)
    rest = with_rings(plunger.mesh(plunger.Z, (0.0, 0.5), False))
    at_rest, same = os.path.join(work, "at_rest" + tag), os.path.join(work, "same_nodes" + tag)
    static = regularized(sources(plunger.control_input(False, 1), False, doubled), regularization)
    write(at_rest, static, rest)
    write(same, static, plunger.moved_nodes_mesh(rest, nodes))
    for d in (at_rest, same):
        plunger.run(exe, d)
    # The deforming ring's inner nodes move with the plunger.
    moved = [n for n, p in nodes.items() if abs(abs(p[0]) - 0.25) < 1e-6 and abs(p[2] - plunger.D) < 1e-6]
    if not moved:
        qvlib.fail("no node of the deforming ring moves with the plunger")
    steps, _ = steps_against_static("deformed" + tag, deformed, (at_rest, same), results)
    rest_B = qvlib.native_steps(os.path.join(at_rest, "magnetic"), 3)[-1][0]
    change = max(max(abs(x - y) for x, y in zip(steps[1][0][n], rest_B[n])) for n in rest_B)
    print("step 2 against the plunger at rest: largest difference %.3e T" % change)
    if change < 1e-3 * max(max(abs(v) for v in b) for b in rest_B.values()):
        qvlib.fail("step 2 shows the field at rest")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    one_run(exe, work, False)
    # With REGULARIZATION 1 each load of the deforming ring is regularized
    # once, from unknowns numbered afresh at the moved nodes.
    one_run(exe, work, True)
    print("deformed mesh conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
