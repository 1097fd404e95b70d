"""What the deformed-plunger cases share: edits of the control input, the
run directory, the material of chosen cells of the block mesh text, and the
comparison of B rows against a static run on the moved nodes."""

import os
import subprocess

import qvlib


def replace(text, old, new):
    if old not in text:
        qvlib.fail("no %r in the control input" % old)
    return text.replace(old, new, 1)


def write(rundir, control, geometry):
    os.makedirs(rundir, exist_ok=True)
    open(os.path.join(rundir, "input"), "w").write(control)
    open(os.path.join(rundir, "pre_geom"), "w").write(geometry)


def recolor_cells(geometry, material_of):
    """The mesh text with each hexahedron whose material_of(centre, material)
    is not None given that material."""
    nodes, elements = qvlib.native_mesh(geometry)
    lines = geometry.split("\n")
    for kind, material, ids, k in elements.values():
        if kind != 308:
            continue
        c = [sum(nodes[n][a] for n in ids) / 8 for a in range(3)]
        mat = material_of(c, material)
        if mat is not None:
            lines[k] = lines[k][:24] + "%12d" % mat + lines[k][36:]
    return "\n".join(lines)


def with_surfaces(geometry, surfaces, after_nodes=False):
    """The mesh text with the quadrilaterals [(material, node numbers)]
    added to its element block, numbered after its elements, or after its
    largest node number when after_nodes (the same numbers in the mesh with
    control volumes and the one without, whose rows are compared)."""
    nodes, elements = qvlib.native_mesh(geometry)
    lines = geometry.rstrip("\n").split("\n")
    if lines[-1].strip() != "-1":
        qvlib.fail("the mesh text does not end its element block")
    last = max(nodes) if after_nodes else max(elements, default=0)
    if after_nodes and max(elements, default=0) > last:
        qvlib.fail("the mesh has element numbers above its largest node number")
    extra = ["%12d%12d%12d" % (last + 1 + k, 204, mat) + "".join("%12d" % v for v in quad)
             for k, (mat, quad) in enumerate(surfaces)]
    return "\n".join(lines[:-1] + extra + [lines[-1]]) + "\n"


def node_at(geometry):
    """{(x, y, z) rounded to 1e-9: node} of the mesh text."""
    nodes, _ = qvlib.native_mesh(geometry)
    return {tuple(round(v, 9) for v in p): n for n, p in nodes.items()}


def compare(a, b, what, tolerance=1e-6, floor=1e-4):
    """B rows a against b: rows in common, their largest |B| above floor, the
    largest difference within tolerance of it; returns that ratio."""
    common = set(a) & set(b)
    largest = max(max(abs(v) for v in b[n]) for n in common)
    worst = max(max(abs(x - y) for x, y in zip(a[n], b[n])) for n in common)
    print("%s: %d rows, largest |B| %.4e T, largest difference %.2e T" % (what, len(common), largest, worst))
    if len(common) < 0.9 * len(b) or largest < floor or worst > tolerance * largest:
        qvlib.fail("%s: B differs by %.3e T (%d rows of %d in common)" % (what, worst, len(common), len(b)))
    return worst / largest


def rel(a, b):
    return abs(a - b) / abs(b)


def stops_with(exe, rundir, message, what):
    """Runs rundir and fails unless it stops with message on stderr."""
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    text = open(os.path.join(rundir, ".stderr")).read()
    if status == 0 or message not in text:
        qvlib.fail("%s: status %d, %s" % (what, status, text))


def node_file(rundir):
    """{node: [x, y, z]} of the run's node file (deform_mesh)."""
    nodes = {}
    for line in open(os.path.join(rundir, "deform_mesh")).read().splitlines()[1:]:
        f = line.split()
        if len(f) == 4:
            nodes[int(f[0])] = [float(v) for v in f[1:]]
    return nodes


def motion_rows(rundir):
    """The rows of the run's motion file (its three heading lines left out)."""
    return [[float(v) for v in line.split()] for line in open(os.path.join(rundir, "motion")).read().splitlines()[3:]]


def steps_against_static(label, deformed, statics, results, currents=False, floor=1e-4, force_scale=None):
    """Step k + 1 of the deformed run against the static run statics[k] (its
    last step): B of every element and node (and J of every element when
    currents), the force and the energy (and the loss when results gives a
    third list) to 1e-6 of their own size; the force measured against
    force_scale instead when given (a force that passes through 0).
    results(rundir): the printed (forces, energies[, losses]) per step.
    Returns the deformed run's B steps and the static runs' results."""
    steps = qvlib.native_steps(os.path.join(deformed, "magnetic"), 3)
    J = qvlib.native_steps(os.path.join(deformed, "current"), 3) if currents else None
    if len(steps) != len(statics) or (currents and len(J) != len(statics)):
        qvlib.fail("%s: %d steps in the magnetic file%s, %d expected" %
                   (label, len(steps), " and %d in the current file" % len(J) if currents else "", len(statics)))
    got = results(deformed)
    if any(len(v) < len(statics) for v in got):
        qvlib.fail("%s: the run prints %s values per quantity, %d steps" % (label, [len(v) for v in got], len(statics)))
    out = []
    for k, d in enumerate(statics):
        name, against = "%s step %d" % (label, k + 1), os.path.basename(d)
        elements, node_rows = qvlib.native_steps(os.path.join(d, "magnetic"), 3)[-1]
        compare(steps[k][0], elements, "%s, B of elements, against %s" % (name, against), floor=floor)
        compare(steps[k][1], node_rows, "%s, B of nodes, against %s" % (name, against), floor=floor)
        if currents:
            compare(J[k][0], qvlib.native_steps(os.path.join(d, "current"), 3)[-1][0],
                    "%s, J of elements, against %s" % (name, against), floor=1.0)
        static = results(d)
        out.append(static)
        # A static run has one step; its loss is read from the list's end.
        pairs = [(got[0][k], static[0][0]), (got[1][k], static[1][0])]
        if len(got) > 2:
            pairs.append((got[2][k], static[2][-1]))
        units = ("N", "J", "W")
        print("%s: %s; static %s" % (name, ", ".join("%s %.6e %s" % (w, a, u) for w, (a, _), u in
                                                    zip(("Fz", "energy", "loss"), pairs, units)),
                                     ", ".join("%.6e %s" % (b, u) for (_, b), u in zip(pairs, units))))
        (f, fs), rest = pairs[0], pairs[1:]
        force_off = abs(f - fs) > 1e-6 * force_scale if force_scale is not None else rel(f, fs) > 1e-6
        if force_off or any(rel(a, b) > 1e-6 for a, b in rest):
            qvlib.fail("%s: force, energy%s differs from %s" % (name, " or loss" if len(pairs) > 2 else "", against))
    return steps, out


def static_runs_on_iterates(plunger, exe, deformed, rest, static_text, positions):
    """For each step's body position, the static run static_text on the mesh
    text rest with its nodes where the deformed run's node file puts them at
    that position (between rest and the file's end positions at the stroke
    plunger.D, linearly); runs them and returns their directories."""
    at_rest, moved = qvlib.native_mesh(rest)[0], node_file(deformed)
    dirs = []
    for k, position in enumerate(positions):
        w = position / plunger.D
        nodes = {n: [a + w * (b - a) for a, b in zip(at_rest[n], p)] for n, p in moved.items()}
        same = deformed + "_step%d_same_nodes" % (k + 1)
        write(same, static_text, plunger.moved_nodes_mesh(rest, nodes))
        plunger.run(exe, same)
        dirs.append(same)
    return dirs
