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
The whole ring is run without the tree gauge: with it, its turned copies
differ from each other by 2e-5 of the peak (the copy numbered first agrees
with the sector)."""
import math
import os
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


def control(n_sources, cyclic, tree_gauge):
    source = "".join("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                     "SUFCUR %d 1 %d %r 0 0\n" % (7 + k, 5 + k, I) for k in range(n_sources))
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], source=source, magnetic=3, energy=0,
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, g.T)], iccg_conv=1e-12, tree_gauge=tree_gauge)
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
    text = qvlib.swap(text, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 1.0 0 0 0\n")  # backward Euler
    if cyclic:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90")
    return text


def ampere(rows):
    """Mean H_z in the air inside the ring less the mean outside."""
    inner = [r[7] / MU0 for r in rows if r[1] == 2 and math.hypot(r[2], r[3]) < g.R1]
    outer = [r[7] / MU0 for r in rows if r[1] == 2 and math.hypot(r[2], r[3]) > g.R2]
    return sum(inner) / len(inner) - sum(outer) / len(outer)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    half = os.path.join(work, "cut_half.bdf")
    qvlib.gmsh_mesh(os.path.join(GAP_CASE, "sector.geo"), half, T=g.T, r1=g.R1, r2=g.R2, am=g.AM, h=g.H, cut=1)
    nodes, tets, trias = g.read_mesh(half)
    tets = [(t[0], 1 if t[1] in (1, 2) else 2) + t[2:] for t in tets]  # ring: conductor 1; the rest: air 2
    sector = g.MergedMesh()
    sector.add(nodes, tets, trias, lambda p: list(p))
    sector.add(nodes, tets, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)
    whole = g.MergedMesh()
    for k in range(4):  # copy k's layer is the terminal of source 7 + k
        whole.add(sector.nodes, sector.tets, [(t[0], 5 + k) + tuple(t[2:]) for t in sector.trias],
                  g.turned(k * math.pi / 2))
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
        c, s = math.cos(-k * math.pi / 2), math.sin(-k * math.pi / 2)
        worst = 0.0
        for a, b in zip(rows["sector"], ring[k * n:(k + 1) * n]):
            x, y = c * b[2] - s * b[3], s * b[2] + c * b[3]
            if abs(x - a[2]) + abs(y - a[3]) + abs(b[4] - a[4]) > 1e-9:
                qvlib.fail("element %d of copy %d does not stand where its sector element does" % (b[0], k))
            bx, by = c * b[5] - s * b[6], s * b[5] + c * b[6]
            worst = max(worst, abs(bx - a[5]), abs(by - a[6]), abs(b[7] - a[7]))
        print("B of the copy at %d degrees turned back against the sector: %.2e of the peak %.4e T"
              % (90 * k, worst / peak, peak))
        if worst > 1e-6 * peak:
            failures.append("copy at %d degrees: B differs from the sector's by %.2e of the peak" % (90 * k, worst / peak))
    for name in ("sector", "ring"):
        jump = ampere(rows[name])
        print("%s: H_z inside less outside %.6g A/m, I / T %.6g A/m" % (name, jump, I / g.T))
        if abs(jump - I / g.T) > 0.005 * I / g.T:
            failures.append("%s: Ampere's law: the jump of H_z is %.6g A/m, not I / T" % (name, jump))
    if failures:
        qvlib.fail("; ".join(failures))
    print("surface-current gap terminals in a periodic sector: passed")


qvlib.main(body)
