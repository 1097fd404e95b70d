"""A gap surface in a deformed mesh. The iron plunger of
../motion_deformed_plunger (mu_r 1000, above a LOOP coil, lifted by
d = 0.1 m between step 1 and step 2 in a box of deforming air) carries a
gap layer (thickness 0.01 m, mu_r 1) on its bottom face, between the rigid
plunger and the deforming air. Gap processing gives the plunger's side its
own copies of the face's nodes after the node file is written; they take
the end positions of the surface's nodes, and the layer moves rigidly with
the plunger (its reluctance, made where the mesh was read, stays right).

- Step 1 gives the static run on the mesh as read, step 2 the static run on
  a mesh whose nodes stand where the node file puts them, both with the
  gap (B of every element and node, the force on the plunger and the
  energy, to the solver's tolerance); the gap changes the force.
- A gap surface between deforming elements (the box's air on both sides,
  upright under the plunger, where the flux spreads sideways through it)
  stretches with the air: its reluctance is made again where the nodes
  stand at each step, and the steps again give the static runs on the mesh
  as read and on the moved nodes (B, force, energy, solver tolerance: 2.7e-10
  T of 2.7e-3 T); the gap changes the force by 0.3 %, and with the
  reluctance kept as read (a temporary change) step 2 was 3.1e-6 T off.
  The same gap in transient runs with eddy currents (theta 2/3, the plunger
  held at +d, ../motion_deformed_eddy): step by step the transient run on
  the moved nodes (force, energy, Joule heat; the old time level without
  the stretched reluctance, a temporary change, put the force 1.1e-3 off);
  static Newton steps with a saturating plunger held at +d: the Newton run
  on the moved nodes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import node_at, node_file, rel, replace, steps_against_static, with_surfaces, write  # noqa: E402

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")
GAP, THICK = 6, 0.01


def with_gap(geometry, z=0.0):
    """The mesh text with quadrilaterals of the gap material on z, under the
    plunger (|x|, |y| < 0.25)."""
    nodes = node_at(geometry)
    xy = [-0.25, -0.125, 0.0, 0.125, 0.25]
    return with_surfaces(geometry, [(GAP, [nodes[(xy[a], xy[b], z)] for a, b in
                                           ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1))])
                                    for j in range(4) for i in range(4)], after_nodes=True)


def gap_input(text):
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 1\n")
    text = replace(text, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n"
                   "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 1 %r 0\n" % (GAP, THICK))
    return replace(text, SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n", SWITCHES + "0 0 1 0 0 0 0 0 0 0 0 0\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    deformed = os.path.join(work, "deformed")
    write(deformed, gap_input(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL))),
          with_gap(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, deformed)
    nodes = node_file(deformed)
    rest = plunger.mesh(plunger.Z, (0.0, 0.5), False)
    at_rest, same, plain = (os.path.join(work, n) for n in ("at_rest", "same_nodes", "without_gap"))
    write(at_rest, gap_input(plunger.control_input(False, 1)), with_gap(rest))
    write(same, gap_input(plunger.control_input(False, 1)), with_gap(plunger.moved_nodes_mesh(rest, nodes),
                                                                      plunger.D))
    write(plain, plunger.control_input(False, 1), plunger.moved_nodes_mesh(rest, nodes))
    for d in (at_rest, same, plain):
        plunger.run(exe, d)
    steps_against_static("deformed", deformed, (at_rest, same), plunger.results, floor=1e-6)
    F, _ = plunger.results(deformed)
    Fp, _ = plunger.results(plain)
    print("step 2 without the gap: Fz %.6e N" % Fp[0])
    if rel(F[1], Fp[0]) < 0.01:
        qvlib.fail("the gap hardly changes the force: the test does not tell")

    # A gap surface in the deforming air under the plunger, upright on
    # x = 0.125 (where the flux spreads out sideways), between deforming
    # elements on both sides: its faces stretch with the air.
    stretched = os.path.join(work, "stretched")
    write(stretched, gap_input(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL))),
          with_upright_gap(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, stretched)
    nodes = node_file(stretched)
    rest_gap = with_upright_gap(rest)
    s_rest, s_same, s_plain = (os.path.join(work, n) for n in ("stretched_at_rest", "stretched_same_nodes",
                                                                "stretched_without_gap"))
    write(s_rest, gap_input(plunger.control_input(False, 1)), rest_gap)
    write(s_same, gap_input(plunger.control_input(False, 1)), plunger.moved_nodes_mesh(rest_gap, nodes))
    write(s_plain, plunger.control_input(False, 1), plunger.moved_nodes_mesh(rest, nodes))
    for d in (s_rest, s_same, s_plain):
        plunger.run(exe, d)
    if not [n for n in gap_nodes(rest_gap) if n in nodes]:
        qvlib.fail("the upright gap surface has no node that the node file moves: the test does not tell")
    steps_against_static("stretched gap", stretched, (s_rest, s_same), plunger.results, floor=1e-6)
    F, _ = plunger.results(stretched)
    Fp, _ = plunger.results(s_plain)
    print("stretched gap, step 2 without the gap: Fz %.6e N" % Fp[0])
    if rel(F[1], Fp[0]) < 1e-3:
        qvlib.fail("the upright gap hardly changes the force: the test does not tell")

    # The same gap in transient runs (theta 2/3, eddy currents in the
    # plunger and the deforming box): held at +d, step by step the transient
    # run on the moved nodes (the old time level takes the stretched
    # reluctance too).
    eddy = qvlib.sibling_case("motion_deformed_eddy", "motion_deformed_eddy_case")
    box = "3 0 0 %r 1 0 0 0 0 0\n" % eddy.SIGMA_BOX
    gap_card = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 1 %r 0\n" % (GAP, THICK)

    def transient_gap_input(text):
        text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                       "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 1\n")
        return replace(text, box, box + gap_card)

    held = os.path.join(work, "transient_held")
    write(held, transient_gap_input(eddy.control((plunger.D, 0.0), True, False)),
          with_upright_gap(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, held)
    held_nodes = eddy.node_file(held)
    t_same, t_plain = os.path.join(work, "transient_same_nodes"), os.path.join(work, "transient_without_gap")
    write(t_same, transient_gap_input(eddy.control(None, True, False)), plunger.moved_nodes_mesh(rest_gap, held_nodes))
    write(t_plain, eddy.control(None, True, False), plunger.moved_nodes_mesh(rest, held_nodes))
    for d in (t_same, t_plain):
        plunger.run(exe, d)
    r_held, r_same, r_plain = (eddy.results(d) for d in (held, t_same, t_plain))
    print("transient, held at +d with the stretched gap: Fz %r, energy %r, heat %r" % r_held)
    print("transient on the moved nodes: Fz %r, energy %r, heat %r" % r_same)
    eddy.compare("transient held at +d with the stretched gap against the moved nodes", r_held, r_same, 1e-6)
    if max(rel(a, b) for a, b in zip(r_held[0], r_plain[0])) < 1e-3 or min(r_held[2]) <= 0:
        qvlib.fail("transient: the gap hardly changes the force, or no eddy currents: the test does not tell")

    # Newton steps with a saturating plunger, static, held at +d: the run on
    # the moved nodes.
    nl_box = "3 0 0 0 1 0 0 0 0 0\n"
    nl_held, nl_same = os.path.join(work, "newton_held"), os.path.join(work, "newton_same_nodes")
    nl_input = lambda text: replace(replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                                            "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 1\n"), nl_box,
                                    nl_box + gap_card)
    write(nl_held, nl_input(eddy.control((plunger.D, 0.0), False, True)),
          with_upright_gap(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, nl_held)
    write(nl_same, nl_input(eddy.control(None, False, True)), plunger.moved_nodes_mesh(rest_gap, eddy.node_file(nl_held)))
    plunger.run(exe, nl_same)
    r_held, r_same = eddy.results(nl_held), eddy.results(nl_same)
    print("Newton, held at +d with the stretched gap: Fz %r, energy %r" % r_held[:2])
    print("Newton on the moved nodes: Fz %r, energy %r" % r_same[:2])
    eddy.compare("Newton held at +d with the stretched gap against the moved nodes", r_held, r_same, 1e-6,
                  fields=(0, 1))
    print("deformed mesh gap: passed")


def with_upright_gap(geometry):
    """The mesh text with quadrilaterals of the gap material on x = 0.125,
    |y| < 0.25, -0.25 < z < 0 (in the deforming air under the plunger)."""
    nodes = node_at(geometry)
    ys, zs = [-0.25, -0.125, 0.0, 0.125, 0.25], [-0.25, -0.125, 0.0]
    return with_surfaces(geometry, [(GAP, [nodes[(0.125, ys[a], zs[b])] for a, b in
                                           ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1))])
                                    for j in range(2) for i in range(4)], after_nodes=True)


def gap_nodes(geometry):
    """The nodes of the gap material's quadrilaterals in the mesh text."""
    _, elements = qvlib.native_mesh(geometry)
    return set(n for kind, material, ids, _ in elements.values() if kind == 204 and material == GAP for n in ids)


qvlib.main(body)
