"""Surface-current terminals on gap elements with a periodic condition. A
conducting ring r1 < r < r2 about the z axis (slab 0 < z < T between two
Ht = 0 planes, sigma 1e3 S/m, in air from a hole at r0 out to R) is cut by
four gap layers (a gap material of 1 mm) at 45, 135,
225 and 315 degrees, each the terminal of a surface-current source of
I = 100 A (constant; transient A-phi steps of 1 ms, far beyond the
diffusion time, so the flow is steady). The layers' normals turn with the
ring, so the four terminals are in series round it: each quarter takes in
at one terminal's fed face what the next one's held face draws off.

The whole ring (four turned copies of one 90-degree sector, a source on
each layer) and the sector alone with a periodic rotation (CYCLIC 2, 90
degrees; its layer lies on the periodic boundary, the fed nodes' partners
held at zero) must agree: the Joule heat (the sector's times four) to 1e-9,
B at every element of the sector and of each turned copy to 1e-6 of the
peak. Both obey the physics: the heat is I^2 R with R = 2 pi / (sigma T
ln(r2 / r1)) (0.5 %, the polygonal circle), and Ampere's law round the
conductor, whose loops close along the Ht = 0 planes: the mean axial H in
the air inside the ring less that outside is I / T (0.5 %).
As an antiperiodic sector (SYMMETRICITY 1) the same ring stops before the
solve: its images would carry the current in opposite senses. A ladder of
two rings joined by bridges, whose loops alternate, is checked as an
antiperiodic sector against the whole ladder (check_antiperiodic_ladder).
The whole ring is also run with the tree gauge (check_tree_gauge_ring): the
tree must not join two nodes of a terminal face, whose potentials are held
(a path round the ring from a layer's fed side to its held side fixed a
line integral of A that the held potentials make physical, and the turned
copies then differed by 1e-5 of the peak)."""
import math
import os
import subprocess
import sys
import types
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
GAP_CASE = os.path.join(HERE, "..", "gap_element_circuit")


def gap_case():
    """The mesh helpers and dimensions of the gap_element_circuit case."""
    path = os.path.join(GAP_CASE, "case.py")
    module = types.ModuleType("gap_case")
    module.__file__ = path
    with open(path) as f:
        source = f.read().replace("qvlib.main(body)", "")
    exec(compile(source, path, "exec"), module.__dict__)
    return module


g = gap_case()
I, SIGMA = 100.0, 1.0e3
MU0 = 4e-7 * math.pi


def control(n_sources, cyclic, tree_gauge, signs=None, symmetricity=0, iccg_conv=1e-12):
    """signs: the sign of each source's current (all +I when not given);
    symmetricity 1: the periodic condition is antiperiodic."""
    signs = signs or [1] * n_sources
    source = "".join("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                     "SUFCUR %d 1 %d %r 0 0\n" % (7 + k, 5 + k, signs[k] * I) for k in range(n_sources))
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], source=source, magnetic=3, energy=0,
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, g.T)], iccg_conv=iccg_conv, tree_gauge=tree_gauge)
    text = qvlib.swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    count = "NO_SMAT_IDS\n2 0 0\n"
    text = qvlib.swap(text, count, count.replace(" 0 0\n", " 0 %d\n" % n_sources))
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 0 1 0 0 0 0 0\n" + "".join(
        "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 2 0 1 %r 0\n" % (5 + k, g.G)
        for k in range(n_sources)))
    for header, values in (("* STATIC * STEP", "0 0 0 1 0 0 0 0"), ("* POTENTIAL *", "2 0 0 0"),
                           ("* NO_STEPS", "3 0.0 1.0e-3 1 0 0 0 0 0 0"), ("* INITIAL_STEP * LAST_STEP", "1 3 1 0 0 0 0"),
                           ("*  Q_AVERAGE", "0 1 0 0")):
        text = qvlib.with_card(text, header, values)
    text = qvlib.swap(text, "%r 1.0 100 1000 0 0 0 0 0\n" % iccg_conv,
                      "%r 1.0 100 1000 0 1.0 0 0 0\n" % iccg_conv)  # backward Euler
    if cyclic:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 %d 0 0 0 0 0 0\n*   ANGLE(deg) *\n90" % symmetricity)
    return text


def ampere(rows):
    """Mean H_z in the air inside the ring less the mean outside."""
    inner = [r[7] / MU0 for r in rows if r[1] == 2 and math.hypot(r[2], r[3]) < g.R1]
    outer = [r[7] / MU0 for r in rows if r[1] == 2 and math.hypot(r[2], r[3]) > g.R2]
    return sum(inner) / len(inner) - sum(outer) / len(outer)


def turned_back(rows, sector_rows, k, sign):
    """The largest difference of B between the sector's elements and copy k's,
    turned back by k quarter turns and multiplied by sign."""
    n = len(sector_rows)
    c, s = math.cos(-k * math.pi / 2), math.sin(-k * math.pi / 2)
    worst = 0.0
    for a, b in zip(sector_rows, rows[k * n:(k + 1) * n]):
        x, y = c * b[2] - s * b[3], s * b[2] + c * b[3]
        if abs(x - a[2]) + abs(y - a[3]) + abs(b[4] - a[4]) > 1e-9:
            qvlib.fail("element %d of copy %d does not stand where its sector element does" % (b[0], k))
        bx, by = c * b[5] - s * b[6], s * b[5] + c * b[6]
        worst = max(worst, abs(sign * bx - a[5]), abs(sign * by - a[6]), abs(sign * b[7] - a[7]))
    return worst


def sector_and_ring(nodes, tets, trias):
    """The 90 degree sector (the half mesh and its mirror image in y = 0) and
    the whole ring of its four turned copies, copy k's layer the terminal
    surface 5 + k (of source 7 + k)."""
    sector = g.MergedMesh()
    sector.add(nodes, tets, trias, lambda p: list(p))
    sector.add(nodes, tets, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)
    whole = g.MergedMesh()
    for k in range(4):
        whole.add(sector.nodes, sector.tets, [(t[0], 5 + k) + tuple(t[2:]) for t in sector.trias],
                  g.turned(k * math.pi / 2))
    return sector, whole


def check_tree_gauge_ring(exe, work):
    """The whole ring on a coarser mesh (the tree-gauged solve converges
    slowly on the fine one) with the tree gauge and without: B of the two
    runs and of each turned copy against the first, 1e-6 of the peak (the
    tree through the terminals gave 1e-5)."""
    half = os.path.join(work, "coarse_half.bdf")
    qvlib.gmsh_mesh(os.path.join(GAP_CASE, "sector.geo"), half, T=g.T, r1=g.R1, r2=g.R2, am=g.AM, h=2 * g.H, cut=1)
    nodes, tets, trias = g.read_mesh(half)
    tets = [(t[0], 1 if t[1] in (1, 2) else 2) + t[2:] for t in tets]
    sector, whole = sector_and_ring(nodes, tets, trias)
    rows = {}
    for name, gauge in (("coarse_ring", -1), ("coarse_ring_tree", 0)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        path = os.path.join(rundir, "ring.bdf")
        whole.write(path)
        qvlib.run(exe, rundir, control(4, False, gauge, iccg_conv=1e-10), path)
        rows[name] = qvlib.magnetic_csv(rundir)
    failures = []
    plain, tree = rows["coarse_ring"], rows["coarse_ring_tree"]
    peak = max(abs(r[8]) for r in plain)
    worst = max(abs(a[i] - b[i]) for a, b in zip(plain, tree) for i in (5, 6, 7))
    print("whole ring with the tree gauge against the ring without: %.2e of the peak" % (worst / peak))
    if worst > 1e-6 * peak:
        failures.append("the tree-gauged ring differs from the ring without a gauge by %.2e of the peak" % (worst / peak))
    n = len(tree) // 4
    for k in range(1, 4):
        worst = turned_back(tree, tree[:n], k, 1)
        print("tree-gauged ring: B of the copy at %d degrees turned back against the first: %.2e of the peak"
              % (90 * k, worst / peak))
        if worst > 1e-6 * peak:
            failures.append("tree-gauged ring, copy at %d degrees: %.2e of the peak" % (90 * k, worst / peak))
    return failures


LADDER = dict(r0=0.02, r1=0.04, r2=0.05, rm=0.06, r3=0.07, r4=0.08, R=0.1, b=0.1)


def check_antiperiodic_ladder(exe, work):
    """An antiperiodic sector: two rings r1 < r < r2 and r3 < r < r4 joined by
    radial bridges at 0, 90, 180 and 270 degrees (a ladder of four loops),
    the inner ring cut at 45, 135, 225 and 315 degrees by gap terminals
    whose currents alternate, +I, -I, +I, -I: each loop between two bridges
    carries its terminal's current, the next loop the opposite one, and each
    bridge the two loops' currents together. The 90-degree sector (-45 to
    45 degrees, one terminal on its periodic boundary, the fed nodes'
    partners held at zero) with CYCLIC 2, SYMMETRICITY 1, must give the whole
    ladder: the heat times four to 1e-9, B of each copy turned back and
    multiplied by (-1)^k to 1e-6 of the peak (copies differ in sign only:
    the heat alone would not see a reversed current)."""
    half = os.path.join(work, "ladder_half.bdf")
    qvlib.gmsh_mesh(os.path.join(HERE, "ladder.geo"), half, T=g.T, h=g.H, **LADDER)
    nodes, tets, trias = g.read_mesh(half)

    def material(t):
        x, y = [sum(nodes[n][i] for n in t[2:]) / 4 for i in range(2)]
        r, a = math.hypot(x, y), math.atan2(y, x)
        inside = (LADDER["r1"] < r < LADDER["r2"] or LADDER["r3"] < r < LADDER["r4"] or
                  (LADDER["r2"] < r < LADDER["r3"] and a < LADDER["b"]))
        return 1 if inside else 2
    tets = [(t[0], material(t)) + t[2:] for t in tets]
    sector, whole = sector_and_ring(nodes, tets, trias)
    signs = [1, -1, 1, -1]
    heat, rows = {}, {}
    for name, mesh, sources, cyclic in (("ladder_sector", sector, 1, True), ("ladder", whole, 4, False)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        path = os.path.join(rundir, "ring.bdf")
        mesh.write(path)
        doc = qvlib.run(exe, rundir, control(sources, cyclic, -1, signs[:sources], symmetricity=1, iccg_conv=1e-10), path)
        heat[name] = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        rows[name] = qvlib.magnetic_csv(rundir)
        if not heat[name] or len(heat[name]) != 2:
            qvlib.fail("%s: no Joule heat of the two printed steps: %s" % (name, doc.get("HEAT")))
    failures = []
    diff = abs(4 * heat["ladder_sector"][-1] - heat["ladder"][-1]) / heat["ladder"][-1]
    print("ladder: Joule heat: sector x 4 %.9e W, whole %.9e W (%.2e)" % (
        4 * heat["ladder_sector"][-1], heat["ladder"][-1], diff))
    if diff > 1e-9:
        failures.append("ladder: the sector's heat times four differs from the whole ladder's by %.2e" % diff)
    peak = max(abs(r[8]) for r in rows["ladder"])
    if len(rows["ladder"]) != 4 * len(rows["ladder_sector"]):
        qvlib.fail("the whole ladder has %d elements, four sectors %d" % (len(rows["ladder"]),
                                                                         4 * len(rows["ladder_sector"])))
    for k in range(4):
        worst = turned_back(rows["ladder"], rows["ladder_sector"], k, signs[k])
        print("ladder: B of the copy at %d degrees turned back, times %+d, against the sector: %.2e of the peak "
              "%.4e T" % (90 * k, signs[k], worst / peak, peak))
        if worst > 1e-6 * peak:
            failures.append("ladder, copy at %d degrees: B differs from the sector's by %.2e of the peak"
                            % (90 * k, worst / peak))
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    half = os.path.join(work, "cut_half.bdf")
    qvlib.gmsh_mesh(os.path.join(GAP_CASE, "sector.geo"), half, T=g.T, r1=g.R1, r2=g.R2, am=g.AM, h=g.H, cut=1)
    nodes, tets, trias = g.read_mesh(half)
    tets = [(t[0], 1 if t[1] in (1, 2) else 2) + t[2:] for t in tets]  # ring: conductor 1; the rest: air 2
    sector, whole = sector_and_ring(nodes, tets, trias)
    heat, rows = {}, {}
    for name, mesh, sources, cyclic, gauge in (("sector", sector, 1, True, 0), ("ring", whole, 4, False, -1)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        path = os.path.join(rundir, "ring.bdf")
        mesh.write(path)
        doc = qvlib.run(exe, rundir, control(sources, cyclic, gauge), path)
        heat[name] = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        rows[name] = qvlib.magnetic_csv(rundir)
        if not heat[name] or len(heat[name]) != 2:
            qvlib.fail("%s: no Joule heat of the two printed steps: %s" % (name, doc.get("HEAT")))
    failures = []
    law = I * I * 2 * math.pi / (SIGMA * g.T * math.log(g.R2 / g.R1))
    diff = abs(4 * heat["sector"][-1] - heat["ring"][-1]) / heat["ring"][-1]
    print("Joule heat: sector x 4 %.9e W, whole ring %.9e W (%.2e), I^2 R %.6e W" % (
        4 * heat["sector"][-1], heat["ring"][-1], diff, law))
    if diff > 1e-9:
        failures.append("the sector's heat times four differs from the whole ring's by %.2e" % diff)
    if abs(heat["ring"][-1] - law) / law > 0.005:
        failures.append("the whole ring's heat is %.3f %% off I^2 R" % (100 * abs(heat["ring"][-1] - law) / law))
    n, ring = len(rows["sector"]), rows["ring"]
    peak = max(abs(r[8]) for r in ring)
    if len(ring) != 4 * n:
        qvlib.fail("the whole ring has %d elements, four sectors %d" % (len(ring), 4 * n))
    for k in range(4):
        worst = turned_back(ring, rows["sector"], k, 1)
        print("B of the copy at %d degrees turned back against the sector: %.2e of the peak %.4e T"
              % (90 * k, worst / peak, peak))
        if worst > 1e-6 * peak:
            failures.append("copy at %d degrees: B differs from the sector's by %.2e of the peak" % (90 * k, worst / peak))
    for name in ("sector", "ring"):
        jump = ampere(rows[name])
        print("%s: H_z inside less outside %.6g A/m, I / T %.6g A/m" % (name, jump, I / g.T))
        if abs(jump - I / g.T) > 0.005 * I / g.T:
            failures.append("%s: Ampere's law: the jump of H_z is %.6g A/m, not I / T" % (name, jump))
    # The single ring as an antiperiodic sector: its images would carry the
    # current in opposite senses, each layer feeding both of its sides. It
    # stops before the system is solved (the solver stalled on it).
    rundir = os.path.join(work, "antiperiodic_ring")
    os.makedirs(rundir, exist_ok=True)
    sector.write(os.path.join(rundir, "pre_geom.bdf"))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control(1, True, 0, symmetricity=1))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    message = ("**** SUFCUR source series ID 7: the conductor that joins the two sides of gap surface 5 meets the "
               "antiperiodic boundary only at that surface")
    if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "solutions")):
        failures.append("antiperiodic ring: status %d, stderr %s" % (r.returncode, r.stderr[-400:]))
    failures += check_tree_gauge_ring(exe, work)
    failures += check_antiperiodic_ladder(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("surface-current gap terminals in a periodic sector: passed")


qvlib.main(body)
