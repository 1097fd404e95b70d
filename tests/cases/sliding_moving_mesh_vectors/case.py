"""Field vectors of a moving mesh in the magnetic result file (MAGNETIC 1:
element and node rows).

The turning sector of ../sliding_surface: a rotor (r 0.2 .. 0.5 m) whose
magnet block turns with it inside a stator with an iron tooth, the sliding
cylinder r = 0.5 (eight grid positions per 90-degree sector). The rotor is
solved in its own frame; its rows must give the field where the rotor
stands: at the step where the rotor is turned by k grid steps, the B of
every element and of every node must be the B of the static run of the
conforming sector whose rotor materials are turned by k cells, at the same
place (the rotor's element k at its turned centre, its node at its turned
position). Nodes on the sliding cylinder are averaged over one side's
elements only in the sliding run and are left out. Places beyond the sector
are turned back into it (a periodic condition: the same field turned);
nodes on the sector's edges are averaged over one side in either run and
are left out too."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import mesh
import qvlib

sliding = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
KS = (0, 1, 3)
STEP = sliding.SECTOR / sliding.T_CELLS


def steps(path):
    """[({element: B}, {node: B})] of every step of a native result file."""
    return qvlib.native_steps(path, 3)


def into_sector(position, b):
    """(key, B) of a place turned back into the first sector."""
    x, y, z = position
    t = (math.degrees(math.atan2(y, x)) + 1e-7) % 360.0  # a place on a sector's edge goes to the next
    q = int(t // sliding.SECTOR)
    a = -math.radians(q * sliding.SECTOR)
    c, s = math.cos(a), math.sin(a)
    key = (round(c * x - s * y, 6) + 0.0, round(s * x + c * y, 6) + 0.0, round(z, 6) + 0.0)
    return key, (c * b[0] - s * b[1], s * b[0] + c * b[1], b[2])


def one_sided(p):
    """Nodes whose value is the mean over the elements of one side only: on
    the sliding cylinder, and on the sector's periodic edges (theta 0 or 90
    degrees of a mesh)."""
    t = math.degrees(math.atan2(p[1], p[0]))
    return abs(math.hypot(p[0], p[1]) - 0.5) < 1e-9 or abs(t) < 1e-6 or abs(t - sliding.SECTOR) < 1e-6


def turned(p, deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return (c * p[0] - s * p[1], s * p[0] + c * p[1], p[2])


def with_result_file(text):
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 0 1 0 0 0 0")  # element and node rows
    return qvlib.with_card(text, "* MESH * CURRENT", "0 0 1 0 0 0 0 0 1 0 0 0")  # MAGNETIC 1, MAGNETIZATION 1


def magnet_text(m):
    """The turning sector's control input with its rotor magnet magnetized
    along m."""
    return qvlib.control_input(materials=[(sliding.MAGNET, 0, 0, 1.0), (sliding.IRON, 0, 0, 100.0),
                                          (sliding.AIR, 0, 0, 1.0)],
                               source=sliding.magnet_source(m), iccg_conv=1.0e-13, energy=0)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    # The magnet of ../sliding_surface (along z, which the turn leaves), and
    # one along x of the rotor's frame: the conforming sector's magnet lies
    # along x turned by k grid steps, and the magnetization rows of the
    # rotor's elements must show it so.
    compare_runs(exe, os.path.join(work, "along_z"), lambda k: (0.0, 0.0, 1.0))
    compare_runs(exe, os.path.join(work, "along_x"), lambda k: turned((0.6, 0.0, 0.0), k * STEP))
    print("moving mesh vectors: passed")


def compare_runs(exe, work, magnetization):
    text = magnet_text(magnetization(0))
    rundir = os.path.join(work, "sliding")
    os.makedirs(rundir, exist_ok=True)
    mesh.rotor_stator(rundir, sliding.RS_ROTOR, sliding.RS_STATOR, sliding.TS, sliding.ZS, sliding.turning_material(),
                      sliding.FACE_MAT)
    run_text = sliding.rotation_input(text, sliding.T_CELLS, STEP, KS[-1] + 1)
    # The element-centre list (MAGNETIC 3) gives each element's place at each step.
    qvlib.run(exe, rundir, run_text)
    places = {t: {n: r[:3] for n, r in rows.items()} for t, rows in qvlib.magnetic_step_rows(rundir).items()}
    qvlib.run(exe, rundir, with_result_file(run_text))
    results = steps(os.path.join(rundir, "magnetic"))
    stator = qvlib.native_grid(os.path.join(rundir, "pre_geom"))
    offset = 1000 * (max(stator) // 1000 + 1)  # the rotor's nodes are numbered after the stator's
    rotor = {n + offset: p for n, p in qvlib.native_grid(os.path.join(rundir, "rotor_mesh")).items()}
    if len(results) != KS[-1] + 1:
        qvlib.fail("%d steps in the magnetic file, expected %d" % (len(results), KS[-1] + 1))
    for k in KS:
        confdir = os.path.join(work, "conforming_%d" % k)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_polar(confdir, sliding.RS_ROTOR + sliding.RS_STATOR[1:], sliding.TS, sliding.ZS,
                         sliding.turning_material(k * STEP))
        conf_text = qvlib.with_card(magnet_text(magnetization(k)), "* INPUT_MESH_FILE", "2 0 0 0 0")
        conf_text = sliding.sector.conforming_sector(conf_text, sliding.SECTOR)
        qvlib.run(exe, confdir, with_result_file(conf_text))
        conf_elements, conf_nodes = steps(os.path.join(confdir, "magnetic"))[-1]
        conf_grid = qvlib.native_grid(os.path.join(confdir, "pre_geom"))
        elements, nodes = results[k]
        # Elements: B of the sliding run's element at its place against the
        # conforming sector's element at the same place.
        a = dict(into_sector(places[float(k)][n], b) for n, b in elements.items())
        b_conf = {}
        # The conforming sector's element centres, from its mesh (hexahedra
        # numbered in order, eight nodes each).
        centres = element_centres(confdir)
        for n, centre in centres.items():
            key, value = into_sector(centre, conf_elements[n])
            b_conf[key] = value
        sliding.compare(a, b_conf, "elements, rotor turned by %d grid steps" % k)
        # Nodes off the sliding cylinder: the rotor's where the turn takes them.
        a, b = {}, {}
        for n, value in nodes.items():
            p = rotor[n] if n in rotor else stator[n]
            if one_sided(p):
                continue
            key, v = into_sector(turned(p, k * STEP) if n in rotor else p, value)
            if not one_sided(key):
                a[key] = v
        for n, value in conf_nodes.items():
            p = conf_grid[n]
            if not one_sided(p):
                key, v = into_sector(p, value)
                b[key] = v
        common = set(a) & set(b)
        if len(common) < 60:
            qvlib.fail("nodes, rotor turned by %d grid steps: only %d places in common" % (k, len(common)))
        sliding.compare({p: a[p] for p in common}, {p: b[p] for p in common},
                        "nodes, rotor turned by %d grid steps" % k)
        # The magnetization rows of the magnet's elements.
        m_sliding = steps(os.path.join(rundir, "magnetization"))[k][0]
        m_conf = steps(os.path.join(confdir, "magnetization"))[-1][0]
        a = dict(into_sector(places[float(k)][n], m) for n, m in m_sliding.items())
        b = dict(into_sector(centres[n], m) for n, m in m_conf.items())
        sliding.compare(a, b, "magnetization, rotor turned by %d grid steps" % k)


def element_centres(rundir):
    """{element: centre} of the hexahedra of a native mesh file (a first
    line with number, code 308, material and five nodes, a second with
    three)."""
    nodes = qvlib.native_grid(os.path.join(rundir, "pre_geom"))
    centres, on, first = {}, False, None
    for line in open(os.path.join(rundir, "pre_geom")):
        if line.startswith("CONC"):
            on = True
            continue
        if not on:
            continue
        s = [int(v) for v in line.split()]
        if s == [-1]:
            break
        if first is None:
            if len(s) > 2 and s[1] == 308:
                first = s
            continue
        ids = first[3:] + s
        centres[first[0]] = tuple(sum(nodes[i][c] for i in ids) / 8.0 for c in range(3))
        first = None
    return centres


qvlib.main(body)
