"""Conductor sources whose current comes from potentials over the part
(PHICOIL, DCCURR, SDEFCOIL) on a deforming material. The model is the iron
plunger of ../motion_deformed_plunger (mu_r 1000, a LOOP coil below it,
lifted by d = 0.1 m between step 1 and step 2 in a box of deforming air).

- PHICOIL and DCCURR: a U-shaped conductor of one material (listed as
  deforming) carrying 1000 A: two legs of 0.125 x 0.25 m from the mesh's
  bottom face z = -1 m up to z = -0.125 m at |x| from 0.375 to 0.5 m, joined
  by a bar from z = -0.125 to 0 m under the plunger. The current enters at
  the bottom face of the first leg (the in-surface) and leaves through the
  second leg's bottom face on the outer boundary.
- SDEFCOIL: a bar of 0.125 x 0.25 m along x through the whole mesh
  (0 < y < 0.125 m, -0.25 < z < 0 m) under the plunger, its four sides the
  coil's faces, carrying 1000 A along x.

The parts inside the box stretch and shear with the node file's weights
(under the plunger they are lifted by up to d, beside it by less), so the
potentials and the load depend on where the nodes stand: the potentials are
made again, and the load made, at the moved nodes. For each kind, step 1
gives the static run on the mesh as read and step 2 the static run on a
mesh whose nodes stand where the node file puts them: B of every element
and node, the current density of every element, the force on the plunger,
the energy, and the source's Joule loss (the card's SIGMA). The current
density in the stretched part differs clearly from the one at rest (by
about 29 %), and so does the loss, while the current through each layer of
cells outside the box is the card's current at both steps. (Measured with
the code changed for the purpose: with the load left as made at rest, B of
step 2 is off by 7.6e-5 T (PHICOIL) and 3.5e-5 T (SDEFCOIL); with the
potentials left as made at rest and carried by the moved nodes, by
3.1e-3 T and 3.5e-5 T; the run as built agrees to 2e-10 T.)

The SDEFCOIL runs once more with REGULARIZATION 1 (deformed and static
alike): each step's load is regularized once, from unknowns numbered afresh
at the moved nodes. (Measured with the code changed for the purpose: with
the numbering left from the previous load, the second solve finds every
node's entry numbered 1 (the first left psi in its coefficient) and the run
stops in its factorization. This
bar's current is divergence-free to round-off, so its psi is of order
1e-12 A/m2 in grad psi: the case checks that the load is made and equals
the static one, not the size of the correction.)

The U in transient steps (POTENTIAL 2, its own SIGMA) fed by a SUFCUR
terminal on the in-surface: held at +d from the first step, every step's B
and J are those of the run without motion on the moved nodes; held, and
lifted from 0 to +d over the steps, every layer of the first leg carries the
terminal's current. The same terminal as the series of a CIRCUIT and of a
NETWORK (1 V through a resistor), held at +d: every step's current and flux
linkage (of its current path through the U) are those of the run without
motion on the moved nodes. (Measured with the flux vector left as made
where the mesh was read: the currents agree, the flux linkage is 1.4e-3
off.) All of it runs three times: in the eddy-current form and in the
steady-current one (no regular mesh) with the time-integrated potential
(PHI_OPTION 0) and with the potential itself (PHI_OPTION 1); without motion
the series' currents of every form and drive are those of the eddy-current
form on the CIRCUIT. (Measured with the deforming conductor's terms formed
as in eddy-current runs: the steady-current steps were 5e4 times (PHI_OPTION
0) and 13 % (PHI_OPTION 1) off from the second step; with a step of 1 s the
NETWORK took the terminal's potential for a flux and carried 1.6 times the
current after three steps, without motion as well.) The supply given
7000 A without a stored field, the U held at +d from the start, starts
from the static field of that current on the stretched U: every step's
current and flux linkage are those of the two-run path on the moved nodes
(the static run there, then the restart from its solutions), in every form
and from a NETWORK's SETI too. (Measured with the start's conductor terms
taken from the U as read: 4986.6 A at the first step where that path takes
5038.5 A.)

The conducting U also runs in static steps of the steady-current form,
lifted by d between step 1 and step 2, fed by its terminal (PHI_OPTION 1,
on its own current and as the series of a CIRCUIT on a current supply and
of a NETWORK on a current source)
and as an eddy conductor in the coil's field (PHI_OPTION 0 and 1): each
step gives the static run on the mesh with the step's nodes (B, force,
energy, and J with the terminal), and the terminal's current passes every
layer of the first leg. (Measured with the deforming conductor's
conductance left out of the static step, as the stored matrices leave it:
the first step stopped in its factorization, the U's node rows empty.)

A surface of given vector potential (MPOTSUF) on the top of the deforming
bar, in place of its source: lifted by d between two static steps, each
step is the static run on the mesh with the step's nodes (B to 1e-8 of the
largest, solved to 1e-13; the lift moves B by 1.8 %); held at +d in
transient steps over the bar made conducting, the given values rising with
time, every step's B and J are those of the run without motion on the
moved nodes. (Measured with the code changed for the purpose: without the
deforming elements' curl-curl coupling of the given values, B of the first
static step was 66 T off the run at rest; without the deforming bar's
conductivity coupling of their rate, the transient J was 2.5 times its
largest off.) Scaled to 0.025 (coil and surface alike), the surface rides
with the plunger moved by a mechanical system iterated with the field:
each of three steps is the static run on the nodes of its last iterate
(B, force, energy).

The PHICOIL runs once more with the plunger moved by a mechanical system
iterated with the field (POSITION_ERROR, the nodal force on the plunger):
each iterate makes the potentials and the load again at its nodes, and
each of three static steps gives the static run on the nodes of its last
iterate (interpolated from the node file at the body's position): B, J,
force, energy and loss."""
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import (motion_rows, node_file, recolor_cells, replace, static_runs_on_iterates,  # noqa: E402
                              steps_against_static, with_surfaces, write)

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")
COIL = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n"
CONDUCTOR, IN_SURFACE, SERIES = 60, 50, 3
CURRENT, SIGMA = 1000.0, 3.0e7
LEG = (0.375, 0.5)  # |x| of the legs (the LOOP coil of radius 0.3 m passes inside them)
HALF_WIDTH = 0.125  # |y| of the conductor
BAR = (-0.125, 0.0)  # z of the U's bar
BLOCK = (-0.25, 0.0)  # z of the SDEFCOIL bar
BLOCK_Y = (0.0, 0.125)  # its y (one cell: no node inside it outside the box)
FACES = (51, 52, 53, 54)  # its sides y-, z+, y+, z-


def in_u(c):
    if abs(c[1]) > HALF_WIDTH:
        return False
    if c[2] < BAR[0]:
        return LEG[0] < abs(c[0]) < LEG[1]
    return BAR[0] < c[2] < BAR[1] and abs(c[0]) < LEG[1]


def in_bar(c):
    return BLOCK_Y[0] < c[1] < BLOCK_Y[1] and BLOCK[0] < c[2] < BLOCK[1]


def quads(nodes, plane, value, ranges, into):
    """The grid's quadrilaterals in the plane (axis index) at value within
    ranges {axis: (lo, hi)} of the two other axes, their nodes ordered so
    that (p1 - p0) x (p2 - p0) points along +into or -into (into: +1 or -1
    along the plane's axis)."""
    a, b = [k for k in range(3) if k != plane]
    on = [n for n, p in nodes.items() if abs(p[plane] - value) < 1e-9]
    at = dict(((round(nodes[n][a], 6), round(nodes[n][b], 6)), n) for n in on)
    ua = sorted(set(round(nodes[n][a], 6) for n in on))
    ub = sorted(set(round(nodes[n][b], 6) for n in on))
    inside = lambda lo, hi, r: r[0] - 1e-9 <= lo and hi <= r[1] + 1e-9
    out = []
    for a0, a1 in zip(ua, ua[1:]):
        for b0, b1 in zip(ub, ub[1:]):
            if inside(a0, a1, ranges[a]) and inside(b0, b1, ranges[b]):
                # (a0,b0) -> (a1,b0) -> (a1,b1): e_a x e_b, which is +e_plane
                # for the cyclic order (a, b, plane).
                q = [at[(a0, b0)], at[(a1, b0)], at[(a1, b1)], at[(a0, b1)]]
                cyclic = (plane - a) % 3 == 2
                out.append(q if (into > 0) == cyclic else q[::-1])
    return out


def with_conductor(geometry, kind):
    """The mesh text with the conductor's cells in CONDUCTOR (never the
    control volumes) and its surfaces: the U's in-surface (the first leg's
    bottom faces, PHICOIL and DCCURR) or the bar's four sides (SDEFCOIL,
    normals into the bar)."""
    inside = in_bar if kind == "SDEFCOIL" else in_u
    text = recolor_cells(geometry, lambda c, material: CONDUCTOR if material != plunger.CONTROL and inside(c)
                         else None)
    nodes, _ = qvlib.native_mesh(text)
    if kind != "SDEFCOIL":
        faces = quads(nodes, 2, -1.0, {0: (-LEG[1], -LEG[0]), 1: (-HALF_WIDTH, HALF_WIDTH)}, -1)
        if not faces:
            qvlib.fail("no in-surface faces")
        return with_surfaces(text, [(IN_SURFACE, f) for f in faces])
    across_y = {0: (-1.0, 1.0), 2: BLOCK}
    across_z = {0: (-1.0, 1.0), 1: BLOCK_Y}
    sides = [(FACES[0], quads(nodes, 1, BLOCK_Y[0], across_y, +1)),
             (FACES[1], quads(nodes, 2, BLOCK[1], across_z, -1)),
             (FACES[2], quads(nodes, 1, BLOCK_Y[1], across_y, -1)),
             (FACES[3], quads(nodes, 2, BLOCK[0], across_z, +1))]
    if [len(f) for _, f in sides] != [24, 12, 24, 12]:
        qvlib.fail("the bar's sides have %s quadrilaterals" % [len(f) for _, f in sides])
    return with_surfaces(text, [(mat, q) for mat, faces in sides for q in faces])


def sources(text, kind, deforming_card):
    """The conductor's material (air, no conductivity of its own), the
    source after the coil, the conductor in the deforming list, and the
    current and magnetic result files."""
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n")
    text = replace(text, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR)
    if kind == "SDEFCOIL":
        block = ("*SDEFCOIL  *SERIES_NO *NO_PARTS * IN_ROTOR *\nSDEFCOIL %d 1 0\n"
                 "* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n"
                 "%d %d %d %d %d %r %r 0\n" % ((SERIES, CONDUCTOR) + FACES + (CURRENT, SIGMA)))
    else:
        block = ("*%s  *SERIES_NO * NO_PARTS * IN_ROTOR *\n%s %d 1 0\n"
                 "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r %r 0\n"
                 % (kind, kind, SERIES, CONDUCTOR, IN_SURFACE, CURRENT, SIGMA))
    text = replace(text, COIL, COIL + block)
    if deforming_card:
        text = replace(text, "0.0 0.1 1 1 9 0\n", "0.0 0.1 1 2 9 0\n")
        text = replace(text, "* DEFORM_MAT_IDS *\n%d\n" % plunger.DEFORMING,
                       "* DEFORM_MAT_IDS *\n%d %d\n" % (plunger.DEFORMING, CONDUCTOR))
    return replace(text, SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n", SWITCHES + "0 1 1 0 0 0 0 0 0 0 0 0\n")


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


def losses(rundir):
    """The source's Joule loss per step of output.json."""
    heat = json.load(open(os.path.join(rundir, "output.json")))["HEAT"]["SOURCE"][str(SERIES)]
    return heat if isinstance(heat, list) else [heat]


def layer_currents(rundir, step, centres, kind):
    """The current through each layer of cells outside the box: of the U's
    first leg (Jz) or of the bar at x < -0.5 m (Jx); each cell's section is
    0.125 x 0.125 m and these cells are not moved."""
    rows = qvlib.native_steps(os.path.join(rundir, "current"), 3)[step][0]
    layers = {}
    for e, c in centres.items():
        if e not in rows:
            continue
        if kind == "SDEFCOIL" and c[0] < -0.5:
            layers[round(c[0], 6)] = layers.get(round(c[0], 6), 0.0) + rows[e][0] * 0.125 * 0.125
        elif kind != "SDEFCOIL" and c[2] < -0.25 and -LEG[1] < c[0] < -LEG[0]:
            layers[round(c[2], 6)] = layers.get(round(c[2], 6), 0.0) + rows[e][2] * 0.125 * 0.125
    return layers


def element_centres(geometry):
    nodes, elements = qvlib.native_mesh(geometry)
    return {e: [sum(nodes[n][a] for n in ids) / 8 for a in range(3)]
            for e, (kind, _, ids, _) in elements.items() if kind == 308}


GAUGE = "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"


def regularized(text, on):
    """The control input with REGULARIZATION 1 when on."""
    return replace(text, GAUGE + "0 0 0 0 0 0\n", GAUGE + "0 1 0 0 0 0\n") if on else text


def one_kind(exe, work, kind, regularization=False):
    label = kind + (" REGULARIZATION 1" if regularization else "")
    deformed = os.path.join(work, kind.lower() + ("_regularized" if regularization else ""))
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), kind)
    write(deformed, regularized(sources(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)), kind,
                                        True), regularization),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), kind))
    plunger.run(exe, deformed)
    at_rest, same = deformed + "_at_rest", deformed + "_same_nodes"
    static = regularized(sources(plunger.control_input(False, 1), kind, False), regularization)
    write(at_rest, static, rest)
    write(same, static, plunger.moved_nodes_mesh(rest, node_file(deformed)))
    for d in (at_rest, same):
        plunger.run(exe, d)
    steps_against_static(label, deformed, (at_rest, same), lambda d: results(d) + (losses(d),), currents=True)
    currents = qvlib.native_steps(os.path.join(deformed, "current"), 3)
    Q = losses(deformed)
    # The conductor's current at rest and stretched.
    rest_J = qvlib.native_steps(os.path.join(at_rest, "current"), 3)[-1][0]
    largest = max(max(abs(v) for v in j) for j in rest_J.values())
    change = max(max(abs(x - y) for x, y in zip(currents[1][0][e], rest_J[e])) for e in rest_J)
    print("%s: step 2 current density against the conductor at rest: largest difference %.3e of %.3e A/m2" %
          (label, change, largest))
    if change < 0.05 * largest:
        qvlib.fail("%s: the stretched conductor carries the current density at rest" % label)
    if not abs(Q[1] - Q[0]) > 0.01 * Q[0]:
        qvlib.fail("%s: the stretched conductor's loss %.6e W is the loss at rest %.6e W" % (label, Q[1], Q[0]))
    centres = element_centres(rest)
    for k in (0, 1):
        layers = layer_currents(deformed, k, centres, kind)
        if len(layers) != (2 if kind == "SDEFCOIL" else 4) or any(abs(abs(i) - CURRENT) > 1e-6 * CURRENT for i in layers.values()):
            qvlib.fail("%s step %d: the layers outside the box carry %s A" % (label, k + 1, layers))
    print("%s: loss step 1 %.6e W, step 2 %.6e W (ratio %.4f)" % (label, Q[0], Q[1], Q[1] / Q[0]))


ITERATED_STEPS, MASS = 3, 40.0  # kg: the plunger moves some 2 cm in the three steps


def with_body(text):
    """The prescribed lift replaced by a mechanical system iterated with the
    field, pushed by the nodal force on the plunger (MOTION_TYPE 0)."""
    return replace(text, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "-0.1 0.1 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                   "2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * "
                   "PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n0 0 1e-10 0 0 0 0 0\n"
                   "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
                   "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
                   "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
                   "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n%d\n"
                   % (MASS, plunger.PLUNGER))


def iterated_given_surface(exe, work, value):
    """The surface of given vector potential on the bar's top (the first
    time function at value, coil and surface alike) with the plunger moved
    by a mechanical system iterated with the field: each step gives the
    static run on the nodes of its last iterate (B, force, energy)."""
    label = "MPOTSUF iterated"
    deformed = os.path.join(work, "mpotsuf_iterated")
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "SDEFCOIL")
    ramp = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
    scaled = lambda text: replace(text, "1 0\n" + ramp + "1 0 0 0 0 0 0\n", "1 0\n" + ramp + "%r 0 0 0 0 0 0\n" % value)
    write(deformed, scaled(with_body(given_surface(sources(plunger.control_input(
        True, ITERATED_STEPS, plunger.deform_card(plunger.CONTROL)), "SDEFCOIL", True), False))),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "SDEFCOIL"))
    plunger.run(exe, deformed)
    x = [r[1] for r in motion_rows(deformed)]
    print("%s: the body moves the plunger to %s m" % (label, ", ".join("%.5f" % v for v in x)))
    if len(x) != ITERATED_STEPS or not 0.005 < abs(x[-1]) < plunger.D:
        qvlib.fail("%s: the body's path %s is not a move within the node file's stroke" % (label, x))
    statics = static_runs_on_iterates(plunger, exe, deformed, rest, scaled(given_surface(sources(
        plunger.control_input(False, 1), "SDEFCOIL", False), False)), x)
    scale = max(abs(f) for f in results(deformed)[0])
    steps_against_static(label, deformed, statics, results, force_scale=scale)


def iterated_kind(exe, work, kind):
    """The plunger moved by a mechanical system iterated with the field over
    the stretching conductor: every iterate makes the potentials and the
    load again at its nodes, and each step gives the static run on the
    nodes of its last iterate (interpolated from the node file at the body's
    position): B, J, force, energy and loss."""
    label = kind + " iterated"
    deformed = os.path.join(work, kind.lower() + "_iterated")
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), kind)
    write(deformed, with_body(sources(plunger.control_input(True, ITERATED_STEPS, plunger.deform_card(plunger.CONTROL)),
                                      kind, True)),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), kind))
    plunger.run(exe, deformed)
    rows = motion_rows(deformed)
    x = [r[1] for r in rows]
    print("%s: the body moves the plunger to %s m" % (label, ", ".join("%.5f" % v for v in x)))
    if len(rows) != ITERATED_STEPS or not 0.005 < abs(x[-1]) < plunger.D:
        qvlib.fail("%s: the body's path %s is not a move within the node file's stroke" % (label, x))
    statics = static_runs_on_iterates(plunger, exe, deformed, rest, sources(plunger.control_input(False, 1), kind, False),
                                      x)
    scale = max(abs(f) for f in results(deformed)[0])
    steps_against_static(label, deformed, statics, lambda d: results(d) + (losses(d),), currents=True,
                         force_scale=scale)


def conducting_u(text, form):
    """The PHICOIL input (POTENTIAL 2) whose U conducts with its own SIGMA,
    fed by a SUFCUR terminal on the in-surface (the current returns through
    the outer boundary). form: (STEADY_CURRENT, PHI_OPTION)."""
    text = replace(text, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0\n",
                   "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n2 0 %d 0\n" % form[1])
    if form[0]:  # the steady-current form (no regular mesh: the U is at rest in its frame)
        line = text.index("STEADY_CURRENT *\n") + len("STEADY_CURRENT *\n")
        end = text.index("\n", line)
        text = text[:end - 1] + "1" + text[end:]
        cyclic = text.index("* CYCLIC * SYMMETRICITY")
        cut = text.index("\n", text.index("\n", cyclic) + 1) + 1
        text = text[:cut] + "* NO_REGULAR_MESH *\n0\n" + text[cut:]
    text = replace(text, "%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, SURFACE_SIGMA))
    block = text[text.index("*PHICOIL"):text.index("*END of SOURCE *")]
    text = replace(text, block, "* SUFCUR * SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * "
                   "INTEGRATED_MAT_ID *\nSUFCUR %d 1 %d %r 0 0\n" % (SERIES, IN_SURFACE, CURRENT))
    return text


def transient_surface_current(text, motion, form=(0, 0)):
    """conducting_u in transient steps; the deformed run's motion held at
    motion (m) from the first step."""
    return in_transient_steps(conducting_u(text, form), motion)


def in_transient_steps(text, motion):
    """The static input text in transient steps; the deformed run's motion
    held at motion (m) from the first step, or lifted ("lift")."""
    text = replace(text,
                   "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n1 0 0 0 ",
                   "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n0 0 0 1 ")
    # THETA 1; every step printed, the rates by the step and the one before.
    text = replace(text, "\n1.0e-10 1.0 10 2000 0 0 0 0 0\n", "\n1.0e-10 1.0 10 2000 0 1.0 0 0 0\n")
    text = replace(text, "\n%d %d 1 0 0 0 0\n" % (1 if motion is not None else STEPS, STEPS),
                   "\n1 %d 1 1 0 0 0\n" % STEPS)
    if motion is None:
        return text
    if motion == "lift":  # 0 at the first step, +d at the third
        return replace(text, "-0.1 0.1 0 0 0 0 0\n", "%r %r 0 0 0 0 0\n" % (-plunger.D / 2, plunger.D / 2))
    return replace(text, "-0.1 0.1 0 0 0 0 0\n", "%r 0 0 0 0 0 0\n" % motion)


SURFACE_SIGMA, STEPS = 1.0e6, 3


def fields_against(deformed, same, label, tolerance=1e-6):
    """Every step's B and J of elements of the deformed run against those of
    the run without motion on the moved nodes, to tolerance of the largest."""
    worst = {}
    for kind in ("magnetic", "current"):
        a = qvlib.native_steps(os.path.join(deformed, kind), 3)
        b = qvlib.native_steps(os.path.join(same, kind), 3)
        if len(a) != STEPS or len(b) != STEPS:
            qvlib.fail("%s: %d and %d steps of %s" % (label, len(a), len(b), kind))
        for k in range(STEPS):
            scale = max(max(abs(v) for v in row) for row in b[k][0].values())
            gap = max(max(abs(x - y) for x, y in zip(a[k][0][e], b[k][0][e])) for e in b[k][0])
            worst[kind] = max(worst.get(kind, 0.0), gap / scale)
    print("%s against the moved nodes: B within %.1e, J within %.1e of the largest" %
          (label, worst["magnetic"], worst["current"]))
    if max(worst.values()) > tolerance:
        qvlib.fail("%s: %s off the run on the moved nodes" % (label, worst))


def given_surface(text, transient):
    """The SDEFCOIL input with the bar's top face (z = 0, under the plunger)
    a surface of given vector potential on the first time function in place
    of the bar's source. In transient steps the bar conducts (POTENTIAL 2,
    its own SIGMA) and the time function rises as t, coil and surface alike,
    so that the given values' rate drives eddy currents in the bar."""
    block = text[text.index("*SDEFCOIL"):text.index("*END of SOURCE *")]
    text = replace(text, block, "*MPOTSUF  *  SERIES_NO  * SURFACE_MAT_ID * TIME_ID *\nMPOTSUF %d %d 1\n"
                   % (SERIES, FACES[1]))
    if not transient:
        return text
    text = replace(text, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0\n",
                   "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n2 0 0 0\n")
    text = replace(text, "%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, SURFACE_SIGMA))
    ramp = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
    return replace(text, "1 0\n" + ramp + "1 0 0 0 0 0 0\n", "1 0\n" + ramp + "0 1 0 0 0 0 0\n")


def given_surface_runs(exe, work):
    """A surface of given vector potential on the deforming bar's top face:
    lifted by d between two static steps, each step is the static run on a
    mesh whose nodes stand where the step's are (B of elements and nodes,
    force, energy), and the lift changes the field clearly; held at +d in
    transient steps over the conducting bar, every step's B and J are those
    of the run without motion on the moved nodes."""
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "SDEFCOIL")
    moving_mesh = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "SDEFCOIL")
    deformed = os.path.join(work, "mpotsuf_static")
    # Solved to 1e-13: each static solve starts from another vector, and at
    # 1e-10 the runs part by 1.4e-7 of the largest B through the solver alone.
    tight = lambda text: replace(text, "\n1.0e-10 1.0 10 2000 ", "\n1.0e-13 1.0 10 20000 ")
    write(deformed, tight(given_surface(sources(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)),
                                                "SDEFCOIL", True), False)), moving_mesh)
    plunger.run(exe, deformed)
    at_rest, same = deformed + "_at_rest", deformed + "_same_nodes"
    static = tight(given_surface(sources(plunger.control_input(False, 1), "SDEFCOIL", False), False))
    write(at_rest, static, rest)
    write(same, static, plunger.moved_nodes_mesh(rest, node_file(deformed)))
    for d in (at_rest, same):
        plunger.run(exe, d)
    steps, _ = steps_against_static("MPOTSUF static", deformed, (at_rest, same), results)
    a = qvlib.native_steps(os.path.join(at_rest, "magnetic"), 3)[-1][0]
    b = qvlib.native_steps(os.path.join(same, "magnetic"), 3)[-1][0]
    largest = max(max(abs(v) for v in row) for row in a.values())
    change = max(max(abs(x - y) for x, y in zip(a[e], b[e])) for e in a)
    off = max(max(abs(x - y) for x, y in zip(steps[k][0][e], (a, b)[k][e])) for k in (0, 1) for e in a)
    print("MPOTSUF static: B within %.1e of the largest %.3e T; the lift changes it by %.3e" %
          (off / largest, largest, change / largest))
    if off > 1e-8 * largest or change < 1e-2 * largest:
        qvlib.fail("MPOTSUF static: the lifted surface's field is %.1e off the run on the moved nodes, %.1e off the "
                   "one at rest" % (off / largest, change / largest))
    deformed = os.path.join(work, "mpotsuf_transient")
    write(deformed, in_transient_steps(given_surface(sources(plunger.control_input(
        True, STEPS, plunger.deform_card(plunger.CONTROL)), "SDEFCOIL", True), True), plunger.D), moving_mesh)
    plunger.run(exe, deformed)
    same = deformed + "_same_nodes"
    write(same, in_transient_steps(given_surface(sources(plunger.control_input(False, STEPS), "SDEFCOIL", False), True),
                                   None), plunger.moved_nodes_mesh(rest, node_file(deformed)))
    plunger.run(exe, same)
    fields_against(deformed, same, "MPOTSUF transient on the conducting bar held at +d", 1e-8)


def surface_current(exe, work, form):
    """A SUFCUR terminal feeding the U (deforming) in transient steps, the
    plunger held at +d from the first step: every step's B and J are those
    of the run without motion on the mesh whose nodes stand where the node
    file puts them. form: (STEADY_CURRENT, PHI_OPTION); PHI_OPTION 1 takes
    the scalar potential itself at each step, 0 its time integral."""
    name = "STEADY_CURRENT %d PHI_OPTION %d" % form
    deformed = os.path.join(work, "sufcur_held_%d%d" % form)
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "PHICOIL")
    write(deformed, transient_surface_current(sources(plunger.control_input(True, STEPS, plunger.deform_card(plunger.CONTROL)),
                                                      "PHICOIL", True), plunger.D, form),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "PHICOIL"))
    plunger.run(exe, deformed)
    same = deformed + "_same_nodes"
    write(same, transient_surface_current(sources(plunger.control_input(False, STEPS), "PHICOIL", False), None, form),
          plunger.moved_nodes_mesh(rest, node_file(deformed)))
    plunger.run(exe, same)
    fields_against(deformed, same, "SUFCUR %s on the deforming U held at +d" % name)
    # Lifted over the steps (at 0, then at +d), the stretching U carries the
    # terminal's current through every layer of its first leg.
    moving = os.path.join(work, "sufcur_moving_%d%d" % form)
    write(moving, transient_surface_current(sources(plunger.control_input(True, STEPS, plunger.deform_card(
        plunger.CONTROL)), "PHICOIL", True), "lift", form),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "PHICOIL"))
    plunger.run(exe, moving)
    centres = element_centres(rest)
    for rundir in (deformed, moving):
        for k in range(STEPS):
            layers = layer_currents(rundir, k, centres, "SUFCUR")
            if len(layers) != 4 or any(abs(abs(i) - CURRENT) > 1e-6 * CURRENT for i in layers.values()):
                qvlib.fail("SUFCUR %s step %d: the first leg's layers carry %s A" % (os.path.basename(rundir), k + 1,
                                                                                      layers))


def static_steady_current(exe, work, phi_option, feed):
    """The conducting U in static steps of the steady-current form, lifted
    by d between step 1 and step 2, fed by its terminal on its own current
    (feed "SUFCUR") or as the series of a CIRCUIT on a current supply or of a
    NETWORK on a current source, or
    (feed None) an eddy conductor in the coil's field: each step is the
    static run on a mesh whose nodes stand where that step's are (B of
    elements and nodes, force, energy; J and the series' current when fed),
    and a fed U carries its current through every layer of the first leg
    (J = I / A)."""
    label = "static STEADY_CURRENT PHI_OPTION %d %s" % (phi_option, feed or "eddy U")
    deformed = os.path.join(work, "static_%d_%s" % (phi_option, (feed or "eddy").lower()))
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "PHICOIL")

    def control(text):
        text = conducting_u(text, (1, phi_option))
        if feed is None:
            return replace(text, text[text.index("* SUFCUR"):text.index("*END of SOURCE *")], "")
        # The series on a current supply or source (a static run takes no voltage).
        if feed == "CIRCUIT":
            return replace(series_drive(text, feed), "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n",
                           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\n")
        if feed == "NETWORK":
            return replace(series_drive(text, feed), "VPS 1 1 2 1\n", "CPS 1 1 2 1\n")
        return text
    write(deformed, control(sources(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)),
                                    "PHICOIL", True)),
          with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "PHICOIL"))
    plunger.run(exe, deformed)
    at_rest, same = deformed + "_at_rest", deformed + "_same_nodes"
    static = control(sources(plunger.control_input(False, 1), "PHICOIL", False))
    write(at_rest, static, rest)
    write(same, static, plunger.moved_nodes_mesh(rest, node_file(deformed)))
    for d in (at_rest, same):
        plunger.run(exe, d)
    steps_against_static(label, deformed, (at_rest, same), results, currents=feed is not None)
    if feed is None:
        return
    current = CURRENT
    if feed != "SUFCUR":
        got = [r[0] for r in series_rows(deformed, feed)]
        current = series_rows(at_rest, feed)[0][0]
        if len(got) != 2 or any(abs(i - current) > 1e-9 * abs(current) for i in got) or current == 0.0:
            qvlib.fail("%s: the series carries %s A, %r A without motion" % (label, got, current))
    centres = element_centres(rest)
    for k in (0, 1):
        layers = layer_currents(deformed, k, centres, "SUFCUR")
        if len(layers) != 4 or any(abs(abs(i) - abs(current)) > 1e-6 * abs(current) for i in layers.values()):
            qvlib.fail("%s step %d: the first leg's layers carry %s A" % (label, k + 1, layers))


R0 = 1.0e-4  # the loop's resistor, ohm (the U's own resistance is of the same order)


def series_drive(text, drive):
    """The SUFCUR terminal of transient_surface_current as the series of a
    CIRCUIT or a NETWORK: the first time function as the supply's voltage
    through R0; INTEGRATED_MAT_ID the U, whose current path gives the flux
    linkage."""
    text = replace(text, "SUFCUR %d 1 %d %r 0 0\n" % (SERIES, IN_SURFACE, CURRENT),
                   "SUFCUR %d 0 %d 1.0 0 %d\n" % (SERIES, IN_SURFACE, CONDUCTOR))
    if drive == "CIRCUIT":
        block = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                 "REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n%d\n* R *\n%r\n"
                 "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n" % (SERIES, R0))
    else:
        block = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 %d\nEND\n" % (R0, SERIES)
    return replace(text, "*END of SOURCE *", block + "*END of SOURCE *")


def series_rows(rundir, drive):
    """Per printed step: (current, flux linkage) of the terminal's series,
    from the series table of a CIRCUIT or the FEM element of a NETWORK."""
    text = open(os.path.join(rundir, "output")).read()
    if drive == "CIRCUIT":
        pattern = r"Amplitude\(Current\)\s+Voltage\s+Flux\s*\n(?:\s+\d+\s+\S+\n)*?\s+%d\s+(\S+)\s+\S+\s+(\S+)" % SERIES
    else:
        pattern = r"Network elements\s+\*+\n.*\n(?:.*\n)*?\s+3\s+(\S+)\s+\S+\s+(\S+)\n"
    return [(float(i), float(f)) for i, f in re.findall(pattern, text)]


def surface_current_series(exe, work, form):
    """The SUFCUR terminal as the series of a CIRCUIT and of a NETWORK, held
    at +d from the first step: every step's current and flux linkage are
    those of the run without motion on the moved nodes. form: as in
    surface_current. Returns the rows of those runs without motion by drive."""
    name = "STEADY_CURRENT %d PHI_OPTION %d" % form
    plain = {}
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "PHICOIL")
    for drive in ("CIRCUIT", "NETWORK"):
        deformed = os.path.join(work, "sufcur_%s_held_%d%d" % ((drive.lower(),) + form))
        write(deformed, series_drive(transient_surface_current(sources(plunger.control_input(
            True, STEPS, plunger.deform_card(plunger.CONTROL)), "PHICOIL", True), plunger.D, form), drive),
              with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "PHICOIL"))
        plunger.run(exe, deformed)
        same = deformed + "_same_nodes"
        write(same, series_drive(transient_surface_current(sources(plunger.control_input(False, STEPS), "PHICOIL",
                                                                   False), None, form), drive),
              plunger.moved_nodes_mesh(rest, node_file(deformed)))
        plunger.run(exe, same)
        a, b = series_rows(deformed, drive), series_rows(same, drive)
        plain[drive] = b
        if len(a) != STEPS or len(b) != STEPS:
            qvlib.fail("SUFCUR %s series of a %s held: %d and %d steps of the series" % (name, drive, len(a), len(b)))
        current = max(abs(r[0]) for r in b)
        flux = max(abs(r[1]) for r in b)
        di = max(abs(x[0] - y[0]) for x, y in zip(a, b)) / current
        df = max(abs(x[1] - y[1]) for x, y in zip(a, b)) / flux
        print("SUFCUR %s series of a %s on the deforming U held at +d against the moved nodes: current within "
              "%.1e, flux linkage within %.1e (largest %.6e A, %.6e Wb)" % (name, drive, di, df, current, flux))
        if di > 1e-6 or df > 1e-6:
            qvlib.fail("SUFCUR %s series of a %s held at +d: current %.1e, flux %.1e off the run on the moved "
                       "nodes" % (name, drive, di, df))
    return plain


GIVEN = 7000.0  # A, the supply's given start current (the settled current is about 5.5 kA)


def given_start(exe, work):
    """The terminal's supply given 7000 A without a stored field, the U held
    at +d from the start: the run starts from the static field of that
    current on the stretched U. Every step's current and flux linkage are
    those of the two-run path on a mesh whose nodes stand where the motion
    puts them (the static run there, PHI_OPTION 1 on a current supply of
    7000 A, then the transient run without motion restarted from its
    solutions, the supply given its 7000 A), in the eddy-current form and in
    the steady-current one with either scalar potential, from a CIRCUIT's
    INITIAL_CURRENT and (eddy-current form) a NETWORK's SETI."""
    head = "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n"
    start = "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n"
    rest = with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), False), "PHICOIL")
    static = None
    for form, drive in (((0, 0), "CIRCUIT"), ((0, 0), "NETWORK"), ((1, 0), "CIRCUIT"), ((1, 1), "CIRCUIT")):
        name = "given_start_%s_%d%d" % ((drive.lower(),) + form)
        deformed = os.path.join(work, name)
        text = series_drive(transient_surface_current(sources(plunger.control_input(
            True, STEPS, plunger.deform_card(plunger.CONTROL)), "PHICOIL", True), plunger.D, form), drive)
        text = (replace(text, head + "1 1 1 0.0\n", head + "1 1 1 %r\n" % GIVEN) if drive == "CIRCUIT" else
                replace(text, "FEM 3 3 1 %d\nEND" % SERIES, "FEM 3 3 1 %d\nSETI 1 %r\nEND" % (SERIES, GIVEN)))
        write(deformed, text, with_conductor(plunger.mesh(plunger.Z, (0.0, 0.5), True), "PHICOIL"))
        plunger.run(exe, deformed)
        if "The start: the static field of the supplies' given currents" not in \
                open(os.path.join(deformed, "output")).read():
            qvlib.fail("%s: no static start" % name)
        moved = plunger.moved_nodes_mesh(rest, node_file(deformed))
        if static is None:
            # The static run on the moved nodes: the series on a current
            # supply of its own time function (the coil keeps the first).
            static = os.path.join(work, "given_start_static")
            text = conducting_u(sources(plunger.control_input(False, 1), "PHICOIL", False), (1, 1))
            text = replace(series_drive(text, "CIRCUIT"), head + "1 1 1 0.0\n", head + "1 0 2 0.0\n")
            text = replace(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
            tail = "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
            at = text.index(tail) + len(tail)
            text = (text[:at] + "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  "
                    "C5    *   C6    *\n%r 0 0 0 0 0 0\n" % GIVEN + tail + text[at:])
            write(static, text, moved)
            plunger.run(exe, static)
        two = os.path.join(work, name + "_two_runs")
        text = series_drive(transient_surface_current(sources(plunger.control_input(False, STEPS), "PHICOIL", False),
                                                      None, form), "CIRCUIT")
        text = replace(replace(text, start + "-1 0 0 0", start + "1 0 0 0"), head + "1 1 1 0.0\n",
                       head + "1 1 1 %r\n" % GIVEN)
        write(two, text, moved)
        shutil.copyfile(os.path.join(static, "solutions"), os.path.join(two, "old_solutions"))
        plunger.run(exe, two)
        a, b = series_rows(deformed, drive), series_rows(two, "CIRCUIT")
        if len(a) != STEPS or len(b) != STEPS:
            qvlib.fail("%s: %d and %d steps of the series" % (name, len(a), len(b)))
        di = max(abs(x[0] - y[0]) for x, y in zip(a, b)) / GIVEN
        df = max(abs(x[1] - y[1]) / abs(y[1]) for x, y in zip(a, b))
        print("%s on the U held at +d against the two-run path on the moved nodes: current within %.1e of the "
              "given, flux linkage within %.1e; first step %.6e A" % (name, di, df, a[0][0]))
        if di > 1e-8 or df > 1e-7 or not 0.5 * GIVEN < a[0][0] < 0.9 * GIVEN:
            qvlib.fail("%s: currents %s, flux linkages %s; the two-run path %s" % (name, [r[0] for r in a],
                                                                                 [r[1] for r in a], b))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    given_start(exe, work)
    for kind in ("PHICOIL", "DCCURR", "SDEFCOIL"):
        one_kind(exe, work, kind)
    # The regularized source: each step's load is regularized once, at the
    # nodes where they stand.
    one_kind(exe, work, "SDEFCOIL", True)
    # A mechanical system iterated with the field moves the plunger over the
    # stretching conductor.
    iterated_kind(exe, work, "PHICOIL")
    # Static steady-current steps: the stretching U conducts where its
    # nodes stand, fed by its terminal (on its own current or as the
    # series of a CIRCUIT or NETWORK) or as an eddy conductor.
    for phi_option, feed in ((1, "SUFCUR"), (1, "CIRCUIT"), (1, "NETWORK"), (0, None), (1, None)):
        static_steady_current(exe, work, phi_option, feed)
    # A surface of given vector potential on the deforming bar, static and
    # transient, and moved by a mechanical system iterated with the field
    # (scaled down so that the plunger stays within the node file's stroke).
    given_surface_runs(exe, work)
    iterated_given_surface(exe, work, 0.025)
    # The terminal in the eddy-current form and in the steady-current one
    # with either scalar potential.
    series = {}
    for form in ((0, 0), (1, 0), (1, 1)):
        surface_current(exe, work, form)
        series[form] = surface_current_series(exe, work, form)
    # Without motion every form and drive gives the series the current of
    # the time-integrated potential (the U's own resistance and inductance
    # on the supply: the same loop equation whatever the field unknowns).
    reference = series[(0, 0)]["CIRCUIT"]
    largest = max(abs(r[0]) for r in reference)
    for form, drives in series.items():
        for drive, rows in drives.items():
            off = max(abs(x[0] - y[0]) for x, y in zip(rows, reference)) / largest
            if len(rows) != len(reference) or off > 1e-6:
                qvlib.fail("SUFCUR STEADY_CURRENT %d PHI_OPTION %d series of a %s without motion: currents %s, "
                           "%.1e of the largest off the time-integrated form's %s"
                           % (form + (drive, [r[0] for r in rows], off, [r[0] for r in reference])))
    print("deformed mesh conductor potentials: passed")


qvlib.main(body)
