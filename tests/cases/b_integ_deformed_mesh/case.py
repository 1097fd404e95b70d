"""B by volume-element integration in a run whose mesh deforms: the iron
plunger of ../motion_deformed_plunger (mu_r 1000, above a LOOP coil, lifted
by d = 0.1 m between step 1 and step 2 while the air box around it deforms
by the generated node file), with the plunger's material listed and points
above, beside and off the corner of the box.

- Step 2: B at the points equals that of a static run on the mesh whose
  nodes stand where the node file puts them (solver tolerance): the
  plunger's magnetization is integrated where the replay has moved its
  elements, not where the mesh was read, nor moved twice.
- Step 1 equals the static run on the mesh as read.
- B above the plunger grows as it rises towards the point (the check tells
  the two positions apart).
- The coil rising with the plunger by the same motion (MOTION 4, no global
  motion: the coil moves through the mesh while its region deforms): step 2
  equals the static run on the moved nodes with the loop 0.1 m higher, and
  differs from the run whose coil stands.
- The plunger's motion carrying the whole deforming mesh as its global
  motion (MOTION 4, GLOBAL_MOTION_ID 1; the loop standing, its field listed
  too): each step equals the static run on the nodes deformed where the
  node file puts them in the mesh's rest frame and then shifted with the
  whole mesh by the motion's d, the points standing (the plunger 2 d above
  where it was read); so does the force on each of the loop's divisions
  (COIL_FORCE, the plunger's integrated field at the standing loop)."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

plunger = qvlib.sibling_case("motion_deformed_plunger", "deformed_plunger")
POINTS = [(0.0, 0.0, 0.9), (0.8, 0.0, 0.3), (0.6, 0.6, 0.6)]
SECTION = ("* XSYMMETRY * YSYMMETRY * ZSYMMETRY * ROTATION *\n0 0 0 1\n"
           "* NO_POINTS * NO_MAT_IDS * NO_COIL_SERIES *   INTEG_OPT *  MESH_INPUT *\n%d 1 0 0 0\n"
           "*   XP(m) *    YP(m)  *      ZP(m)  *\n" % len(POINTS) +
           "".join("%r %r %r\n" % p for p in POINTS) + "* MAT_IDS *\n1\n* COIL_SERIES *\n")


def with_coil(text):
    """B integration of the coil's field as well, and the force on the loop
    (COIL_FORCE, 24 divisions of an integration twin) in the plunger's field."""
    text = qvlib.swap(text, "\n%d 1 0 0 0\n" % len(POINTS), "\n%d 1 1 0 0\n" % len(POINTS)).replace(
        "* COIL_SERIES *\n", "* COIL_SERIES *\n1\n", 1)
    text = qvlib.swap(text, "\nCOIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n",
                      "\nCOIL 1 1 2 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nLOOP- 1000 0.3 -0.5 0.01 0.01\n"
                      "* NDIV * IX * IY * IZ *\n24 2 2 2\n")
    return qvlib.swap(text, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0", "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 1")


def coil_forces(d):
    """Per step of output.json, the force (N) of each of the loop's 24 divisions."""
    divisions = json.load(open(os.path.join(d, "output.json")))["COIL_FORCE"]["1"]
    return [[divisions[str(m)][s] for m in range(1, 25)] for s in range(len(divisions["1"]))]


def carried_mesh(geometry, nodes, dz):
    """The mesh text with the listed nodes {node: [x, y, z]} put at their
    positions, then every node shifted by dz along z."""
    out, grid = [], True
    for l in geometry.splitlines():
        grid = grid and not l.startswith("CONC")
        if grid and not l.startswith("GRID") and l.strip() != "-1":
            n = int(l[:12])
            x, y, z = nodes[n] if n in nodes else [float(v) for v in l[12:].split()]
            l = "%12d %15.8e %15.8e %15.8e" % (n, x, y, z + dz)
        out.append(l)
    return "\n".join(out) + "\n"


def with_b_integration(text):
    old = "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n0 0 0 0 0 0"
    if old not in text or "* NO_FORCE_REGIONS *" not in text:
        qvlib.fail("the plunger's control input has no print card or force regions")
    text = text.replace(old, "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n0 0 0 0 3 0")
    return text.replace("* NO_FORCE_REGIONS *", SECTION + "* NO_FORCE_REGIONS *", 1)


def run(exe, d):
    with open(os.path.join(d, ".stdout"), "w") as out, open(os.path.join(d, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", d + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    if status != 0:
        qvlib.fail("%s: status %d: %s" % (d, status, open(os.path.join(d, ".stderr")).read()[-2000:]))


def tables(d):
    """The B_INTEG tables of the print-out file, one per printed step:
    [(Bx, By, Bz)] per point."""
    out, result = open(os.path.join(d, "output"), errors="replace").read().splitlines(), []
    for i, line in enumerate(out):
        if "B by v_element integration (T)" in line:
            rows = [l.split() for l in out[i + 1:i + 12] if l.split()[:1] and l.split()[0].isdigit()]
            result.append([tuple(float(v) for v in r[4:7]) for r in rows[:len(POINTS)]])
    return result


def same(what, a, b):
    scale = max(abs(v) for row in b for v in row)
    worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra, rb))
    print("%s: worst difference %.3e T of %.3e T" % (what, worst, scale))
    if len(a) != len(POINTS) or worst > 1e-7 * scale:
        qvlib.fail("%s: %r against %r" % (what, a, b))


def main():
    exe, work = sys.argv[1], sys.argv[2]
    dirs = {n: os.path.join(work, n) for n in ("deformed", "at_rest", "nodes_moved", "coil_rising",
                                                 "nodes_and_coil_moved", "carried", "carried_1", "carried_2",
                                                 "deformed_in_place")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    open(os.path.join(dirs["deformed"], "pre_geom"), "w").write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
    deforming = with_b_integration(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)))
    open(os.path.join(dirs["deformed"], "input"), "w").write(deforming)
    run(exe, dirs["deformed"])
    # The loop takes the plunger's motion (MOTIN_ID 1); no global motion.
    rising = qvlib.swap(qvlib.swap(deforming, "\n1 0 0 0 3 0 0 0\n", "\n1 0 0 0 4 0 0 0\n"),
                        "\nCOIL 1 1 1 0 0 1 0\n", "\nCOIL 1 1 1 1 0 1 0\n")
    rising = qvlib.swap(rising, "\n1 0 0 2 0 0\n", "\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    open(os.path.join(dirs["coil_rising"], "pre_geom"), "w").write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
    open(os.path.join(dirs["coil_rising"], "input"), "w").write(rising)
    run(exe, dirs["coil_rising"])
    # The plunger's motion also carries the whole mesh (GLOBAL_MOTION_ID
    # 1); the loop stands.
    carried = qvlib.swap(deforming, "\n1 0 0 0 3 0 0 0\n", "\n1 0 0 0 4 0 0 0\n")
    carried = with_coil(qvlib.swap(carried, "\n1 0 0 2 0 0\n", "\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n"))
    open(os.path.join(dirs["carried"], "pre_geom"), "w").write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
    open(os.path.join(dirs["carried"], "input"), "w").write(carried)
    run(exe, dirs["carried"])
    nodes = {}
    for line in open(os.path.join(dirs["deformed"], "deform_mesh")).read().splitlines()[1:-2]:
        f = line.split()
        nodes[int(f[0])] = [float(v) for v in f[1:]]
    at_rest = plunger.mesh(plunger.Z, (0.0, 0.5), False)
    open(os.path.join(dirs["at_rest"], "pre_geom"), "w").write(at_rest)
    open(os.path.join(dirs["nodes_moved"], "pre_geom"), "w").write(plunger.moved_nodes_mesh(at_rest, nodes))
    open(os.path.join(dirs["nodes_and_coil_moved"], "pre_geom"), "w").write(plunger.moved_nodes_mesh(at_rest, nodes))
    for name in ("at_rest", "nodes_moved", "nodes_and_coil_moved"):
        text = with_b_integration(plunger.control_input(False, 1))
        if name == "nodes_and_coil_moved":
            text = qvlib.swap(text, "\nLOOP 1000 0.3 -0.5 0 0\n", "\nLOOP 1000 0.3 -0.4 0 0\n")
        open(os.path.join(dirs[name], "input"), "w").write(text)
        run(exe, dirs[name])
    for name, moved, dz in (("carried_1", {}, 0.0), ("carried_2", nodes, plunger.D), ("deformed_in_place", nodes, 0.0)):
        d = dirs[name]
        open(os.path.join(d, "pre_geom"), "w").write(carried_mesh(at_rest, moved, dz))
        open(os.path.join(d, "input"), "w").write(with_coil(with_b_integration(plunger.control_input(False, 1))))
        run(exe, d)
    deformed = tables(dirs["deformed"])
    if len(deformed) != 2:
        qvlib.fail("the deformed run printed %d B_INTEG tables" % len(deformed))
    same("step 1 against the mesh as read", deformed[0], tables(dirs["at_rest"])[-1])
    same("step 2 against the moved nodes", deformed[1], tables(dirs["nodes_moved"])[-1])
    if not deformed[1][0][2] > 1.02 * deformed[0][0][2]:
        qvlib.fail("B above the plunger does not grow as it rises: %r" % [t[0] for t in deformed])
    rising = tables(dirs["coil_rising"])
    if len(rising) != 2:
        qvlib.fail("the run with the rising coil printed %d B_INTEG tables" % len(rising))
    same("rising coil, step 1 against the mesh as read", rising[0], tables(dirs["at_rest"])[-1])
    same("rising coil, step 2 against the moved nodes and loop", rising[1], tables(dirs["nodes_and_coil_moved"])[-1])
    shift = max(abs(x - y) for ra, rb in zip(rising[1], deformed[1]) for x, y in zip(ra, rb))
    print("the coil's rise changes the integrated B by up to %.3e T" % shift)
    if shift < 1e-3 * max(abs(v) for row in deformed[1] for v in row):
        qvlib.fail("the coil's rise left the integrated B unchanged")
    carried = tables(dirs["carried"])
    if len(carried) != 2:
        qvlib.fail("the run with the global motion printed %d B_INTEG tables" % len(carried))
    for step in (1, 2):
        same("global motion, step %d against the carried nodes" % step, carried[step - 1],
             tables(dirs["carried_%d" % step])[-1])
    forces = coil_forces(dirs["carried"])
    for step in (1, 2):
        at_rest = coil_forces(dirs["carried_%d" % step])[-1]
        scale = max(abs(v) for f in at_rest for v in f)
        worst = max(abs(a - b) for fa, fb in zip(forces[step - 1], at_rest) for a, b in zip(fa, fb))
        print("global motion, step %d: coil forces against the carried nodes: worst difference %.3e N of %.3e N"
              % (step, worst, scale))
        if not scale > 0 or worst > 1e-7 * scale:
            qvlib.fail("global motion, step %d: coil forces %r against %r" % (step, forces[step - 1], at_rest))
    uncarried = tables(dirs["deformed_in_place"])[-1]
    shift = max(abs(x - y) for ra, rb in zip(carried[1], uncarried) for x, y in zip(ra, rb))
    print("the global motion's shift changes the integrated B by up to %.3e T" % shift)
    if shift < 1e-3 * max(abs(v) for row in uncarried for v in row):
        qvlib.fail("the global motion left the integrated B unchanged")
    print("B integration in a deforming mesh: passed")


qvlib.main(main)
