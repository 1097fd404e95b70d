"""Deforming iron, on the plunger model of motion_deformed_plunger (iron
plunger above a LOOP coil in a box of deforming air, lifted by d = 0.1 m).

The plunger's top layer is rigid iron; its three lower layers are iron of a
deforming material with the same law. The node file, given by the user,
lifts the plunger by d as a whole, stretches the air box as the generator
would (trilinear weights), and inside the deforming iron also moves the node
layers up and down and the inner nodes sideways, so that its elements are
truly distorted, while the plunger's outline is only lifted.

For a saturating B-H curve (Newton with the law at the element centre or at
the Gauss points, with a line search, in an asymmetric system, and the
fixed-point method) and for an anisotropic linear permeability (mu_x = mu_y
= 1000, mu_z = 5; also in an asymmetric system):
- held at +d: the force and energy of a run without motion on a mesh whose
  nodes stand where the node file puts them (solver tolerance): the
  deforming iron takes its own law, its tangent and residual (or its
  tensor) at the moved nodes, and nothing more;
- held at +d: the energy of a run on a mesh built directly with the plunger
  at +d within 1 % (0.3 % found) and its force within 4 %: the nodal force
  of these coarse meshes is what the distortion changes most (with mu_r
  1000 and the same node file it differs by 3.7 %, 2.1 % without the
  distortion inside the iron; saturating: 0.8 %, anisotropic: 1.1 %);
- held at 0: the run without motion on the mesh as read (solver tolerance);
- the iterations held at +d are those on the moved nodes (Newton: at most
  15 to 1e-8);
- the saturated (or anisotropic) force differs clearly from the force of the
  isotropic linear law (mu_r 1000), so that the checks tell the laws apart;
- a turning motion (PHI_TIME_ID) stops at input when the deforming iron's
  law would not turn with it (three different axis factors), and runs when
  it does (mu_x = mu_y, the turn about z);
- transient runs with conducting iron (theta 2/3: the old time level of the
  deforming iron's terms is taken at the moved nodes too): held at +d, step by
  step the transient run on the moved nodes."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

eddy = qvlib.sibling_case("motion_deformed_eddy", "deformed_eddy")
plunger = eddy.plunger
D = plunger.D
replace, fail, rel = eddy.replace, eddy.fail, eddy.rel
RIGID_IRON, DEFORMING_IRON = plunger.PLUNGER, 4
TOP = 0.375  # the rigid layer of the plunger starts here (mesh as read)
# Anisotropic iron: axis factors of MU -1 in the global frame.
ANISOTROPY = (1000.0, 1000.0, 5.0)


def split_iron(geometry, top):
    """The mesh text with the plunger's elements below z = top given the
    deforming iron's material."""
    nodes, out, grid = {}, [], True
    lines = geometry.splitlines()
    i = 0
    while i < len(lines):
        l = lines[i]
        if l.startswith("CONC"):
            grid = False
        elif grid and not l.startswith("GRID") and l.strip() != "-1":
            f = l.split()
            nodes[int(f[0])] = [float(v) for v in f[1:]]
        elif not grid and l.strip() != "-1" and len(l) >= 36 and int(l[24:36]) == RIGID_IRON:
            numbers = [int(l[k:k + 12]) for k in range(36, len(l), 12)] + \
                      [int(lines[i + 1][k:k + 12]) for k in range(0, len(lines[i + 1]), 12)]
            z = sum(nodes[n][2] for n in numbers) / len(numbers)
            if z < top:
                l = l[:24] + "%12d" % DEFORMING_IRON + l[36:]
        out.append(l)
        i += 1
    return "\n".join(out) + "\n"


def box_weight(x, y, z):
    """The generator's weight of the air box: 1 on the plunger, 0 on the box's
    border, trilinear between."""
    side = lambda s: min(1.0, max(0.0, (0.5 - abs(s)) / 0.25))
    height = 1.0 if 0.0 <= z <= 0.5 else min(1.0, max(0.0, (z + 0.25) / 0.25 if z < 0 else (0.75 - z) / 0.25))
    return side(x) * side(y) * height


def node_positions(geometry):
    """{node: [x, y, z]} at position d for every node of the box."""
    positions = {}
    for l in geometry.split("CONC")[0].splitlines()[1:]:
        f = l.split()
        if len(f) != 4:
            continue
        n, (x, y, z) = int(f[0]), [float(v) for v in f[1:]]
        if not (abs(x) <= 0.5 + 1e-9 and abs(y) <= 0.5 + 1e-9 and -0.25 - 1e-9 <= z <= 0.75 + 1e-9):
            continue
        p = [x, y, z + D * box_weight(x, y, z)]
        if abs(x) <= 0.25 + 1e-9 and abs(y) <= 0.25 + 1e-9 and 1e-9 < z < TOP - 1e-9:
            # Inside the deforming iron: layers tilted along x, inner nodes
            # pushed sideways; the plunger's faces keep their planes.
            s = math.sin(math.pi * z / TOP)
            p[2] += 0.04 * s * (1.0 + 2.0 * x)
            if abs(x) < 0.25 - 1e-9 and abs(y) < 0.25 - 1e-9:
                p[0] += 0.03 * s * (1.0 - (4.0 * x) ** 2)
                p[1] -= 0.02 * s
        positions[n] = p
    return positions


def write_node_file(rundir, positions):
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for n, p in sorted(positions.items()):
            f.write("%8d %15.8e %15.8e %15.8e\n" % (n, p[0], p[1], p[2]))
        f.write("      -1\n")


def control(law, motion, transient=False, method=0, points=0, amps=None):
    """Control input: law "saturating", "anisotropic" or "linear" (mu_r 1000);
    motion position (C0, C1) or None; NON_LINEAR_METHOD method; MAT_POINTS
    points (0: the law at the element centre, 1: at the Gauss points); the
    coil's current factor amps (saturating runs: eddy.AMPS; else 1)."""
    text = eddy.control(motion, transient, law == "saturating", amps)
    text = replace(text, "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *\n3 7 0",
                   "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *\n3 7 %d" % points)
    if motion is not None:
        text = replace(text, plunger.deform_card(plunger.CONTROL),
                       "* DEFORM_MOTION_ID *\n1\n* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *"
                       "  CONTROL_VOLUME_ID *\n0.0 %r 1 2 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d %d\n"
                       % (D, RIGID_IRON, plunger.DEFORMING, DEFORMING_IRON))
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0")
    head = "* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS\n"
    start = text.index(head) + len(head)
    iron = text[start:text.index("\n", start)]
    if law == "anisotropic":
        f = iron.split()
        f[4] = "-1"
        iron = " ".join(f) + "\n* COORD_ID  *  FX(FR)   *  FY(FT)  *  FZ  *\n0 %r %r %r" % ANISOTROPY
    text = text[:start] + iron + "\n" + " ".join([str(DEFORMING_IRON)] + iron.split(" ")[1:]) + \
        text[text.index("\n", start):]
    # Tight iterations, so that runs of one problem agree to the solver's tolerance.
    # The fixed point takes Newton's equation (the centre's H corrected by the
    # law's tangent at the Gauss points), which beside this iron it reaches
    # by about 0.99 an iteration.
    text = replace(text, "1.0e-4 1.0 20 0 0 0 0 0", "1.0e-8 1.0 %d 0 0 0 0 %d" % (2000 if method else 30, method))
    return text


CARD = "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"
LINE_SEARCH = (CARD + "0 0 0 0 0 0", CARD + "0 0 0 0 1 0")
ASYMMETRIC = (CARD + "0 0 0 0 0 0", CARD + "0 0 0 0 0 1")


def iterations(rundir):
    return sum(1 for l in open(os.path.join(rundir, "output")) if l.startswith("Non_linear iteration No."))


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = split_iron(plunger.mesh(plunger.Z, (0.0, 0.5), False), TOP)
    positions = node_positions(base)
    same = plunger.moved_nodes_mesh(base, positions)
    moved_z = list(plunger.Z)
    moved_z[4:13] = [-0.25, (-0.25 + D) / 2, D, D + 0.125, D + 0.25, D + 0.375, D + 0.5,
                     D + 0.5 + (0.25 - D) / 2, 0.75]
    built = split_iron(plunger.mesh(moved_z, (D, 0.5 + D), False), TOP + D)

    def run(name, text, geometry, node_file=False):
        rundir = eddy.prepare(work, name, text, geometry)
        if node_file:
            write_node_file(rundir, positions)
        plunger.run(exe, rundir)
        return rundir

    # Laws: name | law | NON_LINEAR_METHOD (-1: the fixed point on the
    # reluctivity of vacuum; with the law's own it swings between two states
    # on this plunger, with or without motion) | MAT_POINTS | other changes
    # of the control input (line search; the asymmetric system, whose
    # Newton tangent is the exact one of the centre's law).
    laws = [("newton", "saturating", 0, 0, []), ("newton_gauss_points", "saturating", 0, 1, []),
            ("line_search", "saturating", 0, 0, [LINE_SEARCH]), ("asymmetric", "saturating", 0, 0, [ASYMMETRIC]),
            ("fixed_point", "saturating", -1, 0, []), ("anisotropic", "anisotropic", 0, 0, []),
            ("anisotropic_asymmetric", "anisotropic", 0, 0, [ASYMMETRIC])]
    linear_force = None
    found = {}
    for name, law, method, points, changes in laws:
        def form(motion):
            text = control(law, motion, method=method, points=points)
            for old, new in changes:
                text = replace(text, old, new)
            return text
        held = run(name + "_held", form((D, 0.0)), base, True)
        r = {"held": eddy.results(held)}
        for other, text, geometry, node_file in [
                ("same_nodes", form(None), same, False),
                ("built_at_d", form(None), built, False),
                ("at_zero", form((0.0, 0.0)), base, True),
                ("at_rest", form(None), base, False)]:
            rundir = run("%s_%s" % (name, other), text, geometry, node_file)
            r[other] = eddy.results(rundir)
        print(name, r)
        found[name] = r
        if law == "saturating":
            # The deforming iron's tangent is the one at the moved nodes: the
            # iterations of the held run are those of the run on the moved nodes.
            counts = [iterations(d) for d in (held, os.path.join(work, name + "_same_nodes"))]
            print("%s: %d and %d iterations" % (name, counts[0], counts[1]))
            if counts[0] != counts[1] or counts[0] == 0 or (method == 0 and counts[0] > 15):
                fail("%s: %d iterations held at +d, %d on the moved nodes" % (name, counts[0], counts[1]))
        eddy.compare(name + ": held at +d against the moved nodes", r["held"], r["same_nodes"], 1e-6, fields=(0, 1))
        eddy.compare(name + ": held at 0 against the run without motion", r["at_zero"], r["at_rest"], 1e-6,
                     fields=(0, 1))
        eddy.compare(name + ": held at +d against the mesh built there (energy)", r["held"], r["built_at_d"], 0.01,
                     fields=(1,))
        eddy.compare(name + ": held at +d against the mesh built there (force)", r["held"], r["built_at_d"], 0.04,
                     fields=(0,))
        if rel(r["held"][0][0], r["at_rest"][0][0]) < 0.05:
            fail(name + ": the force at +d and at 0 hardly differ: the runs do not tell the positions apart")
        amps = eddy.AMPS if law == "saturating" else None
        if linear_force is None or name == "anisotropic":
            linear_force = eddy.results(run("linear_held_" + law, control("linear", (D, 0.0), amps=amps), base,
                                            True))[0][0]
        if rel(r["held"][0][0], linear_force) < 0.2:
            fail("%s: force %r, with the isotropic linear law %r: the law does not tell" % (name, r["held"][0][0],
                                                                                          linear_force))
        print("%s: force %r, with the isotropic linear law %r" % (name, r["held"][0][0], linear_force))

    # The fixed point iterates Newton's equation: the same force and energy.
    eddy.compare("fixed point against Newton, held at +d", found["fixed_point"]["held"], found["newton"]["held"], 1e-6,
                 fields=(0, 1))

    # A turning motion (PHI_TIME_ID) of the same node file: nothing turns the
    # deforming iron's axes, so only a law unchanged by the turn (mu_x = mu_y
    # about z) runs; such a run puts the nodes where the file does and gives
    # the held run.
    turning = replace(control("anisotropic", (D, 0.0)), "1 0 0 2 0 0\n", "1 0 0 0 2 0\n")
    rundir = run("turning_anisotropic", turning, base, True)
    eddy.compare("turning motion against the held run", eddy.results(rundir),
                 eddy.results(os.path.join(work, "anisotropic_held")), 1e-6, fields=(0, 1))
    qvlib.expect_refused_at_input(
        exe, os.path.join(work, "turning_three_factors"),
        turning.replace("0 %r %r %r" % ANISOTROPY, "0 %r %r %r" % (ANISOTROPY[0], ANISOTROPY[0] / 2, ANISOTROPY[2])),
        "PHI_TIME_ID: a turning deformed-mesh motion of material %d, whose magnetic law has axes, is not defined"
        % DEFORMING_IRON)

    # Transient runs with conducting iron (Newton with the law at the Gauss
    # points: with the centre's law alone a step of this run, held or on the
    # moved nodes alike, cycles about 1e-4 above NON_LINEAR_CONV).
    for law in ("saturating", "anisotropic"):
        pair = []
        for name, motion, geometry, node_file in [("held", (D, 0.0), base, True), ("same_nodes", None, same, False)]:
            pair.append(eddy.results(run("transient_%s_%s" % (law, name), control(law, motion, True, points=1),
                                         geometry, node_file)))
        eddy.compare("transient %s: held at +d against the moved nodes" % law, pair[0], pair[1], 1e-6)


if __name__ == "__main__":
    main()
