"""An iron plunger (mu_r 1000, 0.5 x 0.5 x 0.5 m) above a LOOP coil, inside a
box of deforming air that separates it from the fixed air of the rest of the
cube. A prescribed motion lifts the plunger by d = 0.1 m between step 1
(position 0) and step 2; the deforming air follows the node file that the
generator writes from 26 control-volume hexahedra around the plunger.

- Step 1 (motion position 0) gives the result of a static run without motion
  on the same mesh (solver tolerance).
- Step 2 gives the result of a static run on a mesh whose nodes stand where
  the node file puts them (solver tolerance): the deforming elements'
  matrices follow their nodes.
- Step 2 gives the magnetic energy of a static run on a mesh built directly
  with the plunger at +d (other node layers, no sheared elements) within
  1 %, and its force on the plunger within 2 % (the nodal force of these
  coarse meshes still changes by 4 % when they are halved; the energy by
  0.3 %, and the two meshes' energies then agree to 0.1 %).
- The same run with a node file given by the user (comma form "GRID," in
  millimetres after a "UNIT MM" line) gives the generator's result.
- The generated file moves the plunger's nodes rigidly by d and a node
  halfway up the gap by d/2 (the trilinear weight of its control volume);
  its neutral copy "deform.neu" (neutral switch 1) holds the same nodes.
- The displacement file (DISP) holds, per output step, every deforming and
  rigid node's displacement from where the mesh was read: none at step 1,
  the node file's position less the mesh's at step 2; the fixed coil's
  drawing nodes are written with none.
- A post-processing run alone on the deformed run's files moves the nodes
  again and prints the same forces and energies.
- With a global motion (MOTION 4, the plunger's motion carrying the whole
  mesh) the displacement file gives the deformation alone, the same rows,
  and the run warns that it does.
- A waveguide port (WGMODE) outside a circuit carries no current in these
  steps: the deformed run with one prints the deformed run's forces and
  energies, and warns once that the port does nothing there.
- What cannot be done stops with a message naming it (table VARIANTS)."""
import os
import shutil
import subprocess
import sys

D = 0.1
XY = [-1.0, -0.75, -0.5, -0.375, -0.25, -0.125, 0.0, 0.125, 0.25, 0.375, 0.5, 0.75, 1.0]
Z = [-1.0, -0.75, -0.5, -0.375, -0.25, -0.125, 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 1.0]
REFINE = int(os.environ.get("REFINE", "1"))


def refined(levels):
    out = [levels[0]]
    for a, b in zip(levels, levels[1:]):
        out += [a + (b - a) * (k + 1) / REFINE for k in range(REFINE)]
    return out
PLUNGER, AIR, DEFORMING, CONTROL = 1, 2, 3, 9


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def inside(v, lo, hi):
    return lo - 1e-9 <= v <= hi + 1e-9


def mesh(z_levels, plunger_z, control_volumes):
    """Native mesh text: hexahedra on the grid XY x XY x z_levels (each
    interval cut in REFINE)."""
    box_z = (z_levels[4], z_levels[12])
    XYr, z_levels = refined(XY), refined(z_levels)
    nx, nz = len(XYr), len(z_levels)
    number = lambda i, j, k: 1 + i + nx * (j + nx * k)
    lines = ["GRID    (I12,3E16.8)"]
    for k in range(nz):
        for j in range(nx):
            for i in range(nx):
                lines.append("%12d %15.8e %15.8e %15.8e" % (number(i, j, k), XYr[i], XYr[j], z_levels[k]))
    lines.append("      -1")
    lines.append("CONC    (8I12)")
    e = 0
    for k in range(nz - 1):
        for j in range(nx - 1):
            for i in range(nx - 1):
                x, y, z = (XYr[i] + XYr[i + 1]) / 2, (XYr[j] + XYr[j + 1]) / 2, (z_levels[k] + z_levels[k + 1]) / 2
                in_xy = lambda h: abs(x) < h and abs(y) < h
                if in_xy(0.25) and plunger_z[0] < z < plunger_z[1]:
                    mat = PLUNGER
                elif in_xy(0.5) and box_z[0] < z < box_z[1]:
                    mat = DEFORMING
                else:
                    mat = AIR
                e += 1
                n = [number(i, j, k), number(i + 1, j, k), number(i + 1, j + 1, k), number(i, j + 1, k),
                     number(i, j, k + 1), number(i + 1, j, k + 1), number(i + 1, j + 1, k + 1), number(i, j + 1, k + 1)]
                lines.append("%12d%12d%12d" % (e, 308, mat) + "".join("%12d" % v for v in n[:5]))
                lines.append("".join("%12d" % v for v in n[5:]))
    if control_volumes:
        # 3 x 3 x 3 coarse hexahedra on the box corners, without the plunger's.
        cx = [XYr.index(v) for v in (-0.5, -0.25, 0.25, 0.5)]
        cz = [z_levels.index(v) for v in (-0.25, 0.0, 0.5, 0.75)]
        for a in range(3):
            for b in range(3):
                for c in range(3):
                    if (a, b, c) == (1, 1, 1):
                        continue
                    i0, i1, j0, j1, k0, k1 = cx[a], cx[a + 1], cx[b], cx[b + 1], cz[c], cz[c + 1]
                    n = [number(i0, j0, k0), number(i1, j0, k0), number(i1, j1, k0), number(i0, j1, k0),
                         number(i0, j0, k1), number(i1, j0, k1), number(i1, j1, k1), number(i0, j1, k1)]
                    e += 1
                    lines.append("%12d%12d%12d" % (e, 308, CONTROL) + "".join("%12d" % v for v in n[:5]))
                    lines.append("".join("%12d" % v for v in n[5:]))
    lines.append("      -1")
    return "\n".join(lines) + "\n"


def control_input(motion, steps, deform_card=""):
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "input.template")).read()
    text = text.replace("@MOTION@", "3" if motion else "0")
    text = text.replace("@STEPS@", str(steps))
    text = text.replace("@LAST@", "%d %d" % (steps, steps) if not motion else "1 %d" % steps)
    if motion:
        text = text.replace("@NO_DATA@", "2 0")
        text = text.replace("@MOTION_TIME@", open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "motion.template")).read() + deform_card)
    else:
        text = text.replace("@NO_DATA@", "1 0")
        text = text.replace("@MOTION_TIME@", "")
    return text


def run(exe, rundir):
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    if status != 0:
        fail("%s: status %d: %s" % (rundir, status, open(os.path.join(rundir, ".stderr")).read()))


def results(rundir):
    """Per printed step: (Fz of region 1, total magnetic energy)."""
    out = open(os.path.join(rundir, "output")).read().splitlines()
    forces = [float(out[i + 2].split()[5]) for i, l in enumerate(out) if "Force in regions (N) and torque" in l]
    energies = [float(l.split()[1]) for i, l in enumerate(out) if l.strip().startswith("Total ") and
                any("Total magnetic energy" in m for m in out[max(0, i - 8):i])]
    return forces, energies


def moved_nodes_mesh(geometry, nodes):
    """The mesh text with the listed nodes {node: [x, y, z]} put at their positions."""
    out, grid = [], True
    for l in geometry.splitlines():
        grid = grid and not l.startswith("CONC")
        if grid and not l.startswith("GRID") and l.strip() != "-1" and int(l[:12]) in nodes:
            l = "%12d %15.8e %15.8e %15.8e" % ((int(l[:12]),) + tuple(nodes[int(l[:12])]))
        out.append(l)
    return "\n".join(out) + "\n"


def displacements(rundir):
    """The mesh's node positions {node: [x, y, z]} and, per step of the
    displacement file, {node: [dx, dy, dz]}."""
    start = {}
    for l in open(os.path.join(rundir, "pre_geom")).read().split("CONC")[0].splitlines()[1:]:
        f = l.split()
        if len(f) == 4:
            start[int(f[0])] = [float(v) for v in f[1:]]
    steps, rows = [], None
    for l in open(os.path.join(rundir, "disp")).read().splitlines():
        if l.startswith("DISP"):
            rows = {}
            steps.append(rows)
        elif rows is not None and len(l.split()) == 4:
            f = l.split()
            rows[int(f[0])] = [float(v) for v in f[1:]]
    return start, steps


def deform_card(control_id, neutral=0):
    return ("* DEFORM_MOTION_ID *\n1\n"
            "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
            "0.0 %r 1 1 %d %d\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n"
            % (D, control_id, neutral, PLUNGER, DEFORMING))


# name | change of the deformed run's input (old, new) or of its files |
# text on standard error. Each stops the run with a non-zero status.
VARIANTS = [
    ("reduced_region", ("3 0 0 0 1 0 0 0 0 0", "3 1 0 0 1 0 0 0 0 0"),
     "in the reduced-potential region of COIL sources is not defined"),
    ("direct_current_form", ("FIXED_COORDINATE *\n0 0 0 0\n", "FIXED_COORDINATE *\n4 0 0 0\n"),
     "MOTION: a deformed mesh (MOTION 3 or 4) with the direct-current source form (POTENTIAL 4) is not defined"),
    ("same_positions", ("0.0 0.1 1 1 9 0", "0.1 0.1 1 1 9 0"), "Error in card No."),
    ("neutral_switch", ("0.0 0.1 1 1 9 0", "0.0 0.1 1 1 9 2"), "Error in card No."),
    ("unknown_material", ("* RIGID_MAT_IDS *\n1\n", "* RIGID_MAT_IDS *\n7\n"), "mat_property 7 is not found"),
    ("outside_control_volumes", "drop the control volume under the plunger", "lies in no control volume of material 9"),
    ("missing_node", "drop a node of the user's file", "in not found in deform_mesh"),
]


def refusals(exe, work, nodes):
    for name, change, text in VARIANTS:
        rundir = os.path.join(work, "variant_" + name)
        os.makedirs(rundir, exist_ok=True)
        control = control_input(True, 2, deform_card(CONTROL))
        geometry = mesh(Z, (0.0, 0.5), True)
        if isinstance(change, tuple):
            if change[0] not in control:
                fail("%s: no %r in the control input" % (name, change[0]))
            control = control.replace(change[0], change[1], 1)
        elif name == "outside_control_volumes":
            lines = geometry.splitlines()
            last = max(i for i, l in enumerate(lines) if l[12:36].split() == ["308", str(CONTROL)])
            # The volumes are written bottom layer first; the one under the
            # plunger is the fifth.
            rows = [i for i, l in enumerate(lines) if l[12:36].split() == ["308", str(CONTROL)]]
            del lines[rows[4]:rows[4] + 2]
            geometry = "\n".join(lines) + "\n"
        else:
            control = control_input(True, 2, deform_card(0))
            geometry = mesh(Z, (0.0, 0.5), False)
            with open(os.path.join(rundir, "deform_mesh"), "w") as f:
                f.write("GRID    (I8,3E16.8)\n")
                for n, p in sorted(nodes.items())[1:]:
                    f.write("%8d %15.8e %15.8e %15.8e\n" % (n, p[0], p[1], p[2]))
                f.write("      -1\n")
        open(os.path.join(rundir, "input"), "w").write(control)
        open(os.path.join(rundir, "pre_geom"), "w").write(geometry)
        with open(os.path.join(rundir, ".stderr"), "w") as err:
            status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                     stdin=subprocess.DEVNULL)
        message = open(os.path.join(rundir, ".stderr")).read()
        if status == 0 or text not in message:
            fail("%s: status %d, expected %r on standard error: %s" % (name, status, text, message))


def global_motion_displacements(exe, work, deformed_steps):
    """MOTION 4 with a global motion (the plunger's own motion): the
    displacement file gives the deformation alone, the rows of the run
    without global motion, and the run says so."""
    rundir = os.path.join(work, "global_motion")
    os.makedirs(rundir, exist_ok=True)
    control = control_input(True, 2, deform_card(CONTROL))
    for old, new in (("1 0 0 0 3 0 0 0", "1 0 0 0 4 0 0 0"), ("1 0 0 2 0 0\n", "1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n"),
                     ("COIL_FORCE *\n0 0 0 0 0 0", "COIL_FORCE *\n0 0 0 0 0 1")):
        if old not in control:
            fail("global motion: no %r in the control input" % old)
        control = control.replace(old, new, 1)
    open(os.path.join(rundir, "input"), "w").write(control)
    open(os.path.join(rundir, "pre_geom"), "w").write(mesh(Z, (0.0, 0.5), True))
    run(exe, rundir)
    warning = "the displacement file (DISP) of a deformed mesh that a global motion (GLOBAL_MOTION_ID) carries gives " \
              "the deformation alone"
    for name in (".stderr", "check"):
        if warning not in open(os.path.join(rundir, name)).read():
            fail("global motion: no warning in %s" % name)
    _, steps = displacements(rundir)
    if len(steps) != len(deformed_steps):
        fail("global motion: disp holds %d steps" % len(steps))
    for got, expected in zip(steps, deformed_steps):
        for n, d in expected.items():
            if n in got and max(abs(a - b) for a, b in zip(got[n], d)) > 1e-12:
                fail("global motion: node %d displaced by %r, without it %r" % (n, got[n], d))
        if not set(n for n in expected if any(expected[n])) <= set(got):
            fail("global motion: deforming nodes missing from disp")


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base_z = Z
    moved_z = list(Z)
    # Directly built: the plunger's layers at +d, the layers below and above
    # it spread evenly over what is left of the box; the rest as before.
    moved_z[4:13] = [-0.25, (-0.25 + D) / 2, D, D + 0.125, D + 0.25, D + 0.375, D + 0.5,
                     D + 0.5 + (0.25 - D) / 2, 0.75]
    dirs = {name: os.path.join(work, name) for name in ("deformed", "user_file", "at_rest", "moved")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    open(os.path.join(dirs["deformed"], "pre_geom"), "w").write(mesh(base_z, (0.0, 0.5), True))
    with_disp = control_input(True, 2, deform_card(CONTROL, neutral=1)).replace(
        "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
        "COIL_FORCE *\n0 0 0 0 0 0", "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * "
        "MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 1")
    if with_disp == control_input(True, 2, deform_card(CONTROL, neutral=1)):
        fail("no DISP switch in the control input")
    open(os.path.join(dirs["deformed"], "input"), "w").write(with_disp)
    open(os.path.join(dirs["at_rest"], "pre_geom"), "w").write(mesh(base_z, (0.0, 0.5), False))
    open(os.path.join(dirs["at_rest"], "input"), "w").write(control_input(False, 1))
    open(os.path.join(dirs["moved"], "pre_geom"), "w").write(mesh(moved_z, (D, 0.5 + D), False))
    open(os.path.join(dirs["moved"], "input"), "w").write(control_input(False, 1))
    for name in ("deformed", "at_rest", "moved"):
        run(exe, dirs[name])

    # The generated node file: fixed-width records of the native format.
    text = open(os.path.join(dirs["deformed"], "deform_mesh")).read().splitlines()
    if text[0] != "GRID    (I8,3E16.8)" or text[-2:] != ["      -1", "      -1"]:
        fail("deform_mesh layout: %r ... %r" % (text[0], text[-2:]))
    nodes = {}
    for l in text[1:-2]:
        f = l.split()
        nodes[int(f[0])] = [float(v) for v in f[1:]]
    XYr, Zr = refined(XY), refined(Z)
    number = lambda x, y, z: 1 + XYr.index(x) + len(XYr) * (XYr.index(y) + len(XYr) * Zr.index(z))
    for at, expected in [((0.0, 0.0, 0.0), (0.0, 0.0, D)),  # plunger bottom centre: rigid
                         ((0.0, 0.0, 0.5), (0.0, 0.0, 0.5 + D)),  # plunger top centre
                         ((0.0, 0.0, -0.125), (0.0, 0.0, -0.125 + D / 2)),  # halfway down the gap
                         ((0.375, 0.0, 0.25), (0.375, 0.0, 0.25 + D / 2))]:  # halfway out at the side
        got = nodes.get(number(*at))
        if got is None or max(abs(a - b) for a, b in zip(got, expected)) > 1e-5:
            fail("node %d at %r, expected %r" % (number(*at), got, expected))
    on_box = number(0.5, 0.0, 0.25)  # on the box face next to fixed air: never moves, never listed
    if on_box in nodes:
        fail("node %d on the fixed border is listed" % on_box)
    # The neutral copy (switch 1): one node block of the same nodes and
    # positions, in metres.
    neutral = open(os.path.join(dirs["deformed"], "deform.neu")).read().splitlines()
    if neutral[:2] != ["   -1", "   403"] or neutral[-1] != "   -1":
        fail("deform.neu layout: %r ... %r" % (neutral[:2], neutral[-1]))
    copied = {}
    for l in neutral[2:-1]:
        f = l.split(",")
        if len(f) != 16 or f[1:11] != ["0", "0", "1", "46", "0", "0", "0", "0", "0", "0"]:
            fail("deform.neu record %r" % l)
        copied[int(f[0])] = [float(v) for v in f[11:14]]
    if set(copied) != set(nodes) or any(max(abs(a - b) for a, b in zip(copied[n], nodes[n])) > 1e-5 for n in nodes):
        fail("deform.neu does not hold the nodes of deform_mesh")

    # The displacement file, step by step.
    start, steps = displacements(dirs["deformed"])
    if len(steps) != 2:
        fail("disp holds %d steps" % len(steps))
    coil_nodes = set(steps[0]) - set(start)
    if set(steps[0]) != set(steps[1]) or set(steps[0]) - coil_nodes != set(nodes) or not coil_nodes:
        fail("disp lists other nodes than the node file and the coil drawing")
    for n in steps[0]:
        moved_by = [a - b for a, b in zip(nodes[n], start[n])] if n in nodes else [0.0, 0.0, 0.0]
        if max(abs(v) for v in steps[0][n]) > 0 or max(abs(a - b) for a, b in zip(steps[1][n], moved_by)) > 1e-7:
            fail("node %d: displacements %r %r, expected 0 and %r" % (n, steps[0][n], steps[1][n], moved_by))

    # The user's own file: the comma form in millimetres.
    user = dirs["user_file"]
    open(os.path.join(user, "pre_geom"), "w").write(mesh(base_z, (0.0, 0.5), False))
    open(os.path.join(user, "input"), "w").write(control_input(True, 2, deform_card(0)))
    with open(os.path.join(user, "deform_mesh"), "w") as f:
        f.write("UNIT MM\nGRID,\n")
        for n, p in sorted(nodes.items()):
            f.write("%d, %.10e, %.10e, %.10e,\n" % (n, p[0] * 1000, p[1] * 1000, p[2] * 1000))
        f.write("      -1\n")
    run(exe, user)

    # A mesh without motion whose nodes stand where the node file puts them.
    same = os.path.join(work, "same_nodes")
    os.makedirs(same, exist_ok=True)
    shutil.copy(os.path.join(dirs["at_rest"], "input"), same)
    open(os.path.join(same, "pre_geom"), "w").write(
        moved_nodes_mesh(open(os.path.join(dirs["at_rest"], "pre_geom")).read(), nodes))
    run(exe, same)

    # Post-processing alone, from the stored solutions and "deform_mesh".
    post_only = os.path.join(work, "post_only")
    shutil.copytree(dirs["deformed"], post_only)
    for name in ("output", "output.json", "disp"):
        os.remove(os.path.join(post_only, name))
    text = open(os.path.join(post_only, "input")).read()
    text = text.replace("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1", "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0")
    text = text.replace("* SOLVE_EQUATION * POST_PROCESSING *\n1 1", "* SOLVE_EQUATION * POST_PROCESSING *\n0 1")
    open(os.path.join(post_only, "input"), "w").write(text)
    run(exe, post_only)

    F_def, E_def = results(dirs["deformed"])
    if results(post_only) != (F_def, E_def):
        fail("post-processing alone prints %r, the run %r" % (results(post_only), (F_def, E_def)))
    F_rest, E_rest = results(dirs["at_rest"])
    F_moved, E_moved = results(dirs["moved"])
    F_user, E_user = results(user)
    F_same, E_same = results(same)
    if len(F_def) != 2 or len(E_def) != 2 or len(F_rest) != 1 or len(F_moved) != 1 or len(F_user) != 2:
        fail("printed steps: %r %r %r %r" % (F_def, F_rest, F_moved, F_user))
    print("Fz: deformed %r, at rest %r, moved %r, user file %r" % (F_def, F_rest, F_moved, F_user))
    print("energy: deformed %r, at rest %r, moved %r" % (E_def, E_rest, E_moved))
    rel = lambda a, b: abs(a - b) / abs(b)
    if rel(F_def[0], F_rest[0]) > 1e-6 or rel(E_def[0], E_rest[0]) > 1e-6:
        fail("position 0 differs from the run without motion")
    if rel(F_def[1], F_same[0]) > 1e-6 or rel(E_def[1], E_same[0]) > 1e-6:
        fail("step 2 differs from the run on the moved nodes: %r %r" % (F_same, E_same))
    if rel(F_def[1], F_moved[0]) > 0.02 or rel(E_def[1], E_moved[0]) > 0.01:
        fail("the deformed mesh at +d differs from the mesh built there")
    if rel(F_def[1], F_rest[0]) < 0.05:
        fail("moving the plunger by d hardly changes the force: the test does not tell")
    # The file's five digits.
    if max(rel(a, b) for a, b in zip(F_user + E_user, F_def + E_def)) > 1e-4:
        fail("the user's node file gives another result")
    port = os.path.join(work, "with_port")
    os.makedirs(port, exist_ok=True)
    shutil.copyfile(os.path.join(dirs["deformed"], "pre_geom"), os.path.join(port, "pre_geom"))
    control = control_input(True, 2, deform_card(CONTROL))
    with_port = control.replace("*END of SOURCE *", "WGMODE 2 1 0 1 0\n0 0.1 0.05 1 0\n*END of SOURCE *", 1)
    if with_port == control:
        fail("no end of the SOURCE section in the control input")
    open(os.path.join(port, "input"), "w").write(with_port)
    run(exe, port)
    if results(port) != (F_def, E_def):
        fail("the deformed run with a port outside a circuit prints %r, without %r" % (results(port), (F_def, E_def)))
    warned = open(os.path.join(port, ".stderr")).read().count("Warning: SOURCE: the WGMODE port series ID 2 is no "
                                                              "series of a CIRCUIT")
    if warned != 1:
        fail("the deformed run with a port outside a circuit warned of it %d times" % warned)
    global_motion_displacements(exe, work, steps)
    refusals(exe, work, nodes)


if __name__ == "__main__":
    main()
