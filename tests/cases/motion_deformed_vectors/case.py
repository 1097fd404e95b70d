"""Field vectors of a deforming mesh in the magnetic result file (MAGNETIC 1:
element and node rows).

The plunger of ../motion_deformed_plunger: an iron plunger above a LOOP
coil in a box of deforming air, lifted by d = 0.1 m between step 1 and
step 2 along the node file that the generator writes. The replay moves the
deforming nodes where they stand at each step, so the rows of step 2 must
be those of a static run on the same mesh whose nodes stand where the node
file puts them (same elements, same nodes), to the solver's tolerance, and
the rows of step 1 those of the static run on the mesh as read."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")


def with_magnetic_file(text):
    old = SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n"
    if old not in text:
        qvlib.fail("the control input has no plain output switches")
    return text.replace(old, SWITCHES + "0 0 1 0 0 0 0 0 0 0 0 0\n")


def steps(path):
    """[({element: B}, {node: B})] of every step of a native result file."""
    return qvlib.native_steps(path, 3)


def compare(a, b, what):
    common = set(a) & set(b)
    largest = max(max(abs(v) for v in b[n]) for n in common)
    worst = max(max(abs(x - y) for x, y in zip(a[n], b[n])) for n in common)
    print("%s: %d rows, largest |B| %.4e T, largest difference %.2e T" % (what, len(common), largest, worst))
    if len(common) < 0.9 * len(b) or largest < 1e-4 or worst > 1e-6 * largest:
        qvlib.fail("%s: B differs by %.3e T (%d rows of %d in common)" % (what, worst, len(common), len(b)))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    dirs = {name: os.path.join(work, name) for name in ("deformed", "at_rest", "same_nodes")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    base_z = plunger.Z
    open(os.path.join(dirs["deformed"], "pre_geom"), "w").write(plunger.mesh(base_z, (0.0, 0.5), True))
    open(os.path.join(dirs["deformed"], "input"), "w").write(
        with_magnetic_file(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL))))
    plunger.run(exe, dirs["deformed"])
    nodes = {}
    for line in open(os.path.join(dirs["deformed"], "deform_mesh")).read().splitlines()[1:-2]:
        f = line.split()
        nodes[int(f[0])] = [float(v) for v in f[1:]]
    rest = plunger.mesh(base_z, (0.0, 0.5), False)
    static = with_magnetic_file(plunger.control_input(False, 1))
    open(os.path.join(dirs["at_rest"], "pre_geom"), "w").write(rest)
    open(os.path.join(dirs["same_nodes"], "pre_geom"), "w").write(plunger.moved_nodes_mesh(rest, nodes))
    for name in ("at_rest", "same_nodes"):
        open(os.path.join(dirs[name], "input"), "w").write(static)
        plunger.run(exe, dirs[name])
    deformed = steps(os.path.join(dirs["deformed"], "magnetic"))
    if len(deformed) != 2:
        qvlib.fail("%d steps in the deformed run's magnetic file" % len(deformed))
    for k, name in ((0, "at_rest"), (1, "same_nodes")):
        elements, node_rows = steps(os.path.join(dirs[name], "magnetic"))[-1]
        compare(deformed[k][0], elements, "step %d, elements, against the static run %s" % (k + 1, name))
        compare(deformed[k][1], node_rows, "step %d, nodes, against the static run %s" % (k + 1, name))
    # The lift changes the field clearly: step 2 is not the field at rest.
    rest_elements = steps(os.path.join(dirs["at_rest"], "magnetic"))[-1][0]
    change = max(max(abs(x - y) for x, y in zip(deformed[1][0][n], rest_elements[n])) for n in rest_elements)
    print("step 2 against the mesh at rest: largest difference %.2e T" % change)
    if change < 1e-4 * max(max(abs(v) for v in b) for b in rest_elements.values()):
        qvlib.fail("step 2 shows the field at rest")
    print("deformed mesh vectors: passed")


qvlib.main(body)
