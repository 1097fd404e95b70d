"""Run directories of the variants built from the sliding-surface and
regular-mesh cases beside this one: python3 setups.py NAME DIR."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib


def sliding(rundir, on_face, transient):
    """The sector of ../sliding_conductor_sources: its rotor bar (DCCURR,
    series 4) one cell from the face, or in the cell at the face and driven
    by the case's NETWORK; transient runs take the time-periodic correction
    (which takes no grid part of a driven conductor on the face), the rotor
    iron conducting where the bar is off the face."""
    s = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_sources_case")
    if on_face:
        s.mesh_dir(rundir, 0.0, True, s.bar_material(0.0, (0.4, 0.5)), s.surfaces(0.0, (0.4, 0.5)))
        text = s.sector.sliding_sector(s.text(circuit=s.NETWORK), s.T_CELLS, s.FACE_MAT, s.SECTOR, 0.0, s.STEP)
        text = s.base.steps_input(text, 2 if transient else 1, transient, ramp=False)
    else:
        s.mesh_dir(rundir, 0.0, True)
        text = s.sliding_input(2 if transient else 1, transient=transient)
    if transient and not on_face:
        line = "\n%d 0 0 0 100 0 0 0 0 0\n" % s.IRON
        assert line in text, "no iron line in the control input"
        text = text.replace(line, "\n%d 0 0 1.0e6 100 0 0 0 0 0\n" % s.IRON)
    if transient:
        # The time-periodic correction, every two steps.
        text = qvlib.with_card(text, "* NO_STEPS", "2 0.0 1.0 1 0 2 0 0 0 0")
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)


def regular(rundir, speeds, layers):
    """The split plate of ../steady_current_eddy_brake: two regular meshes
    (materials 2 and 5) in contact, at the speeds and layer counts given."""
    b = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake_case")
    W, ny, margin = 0.1, 10, 0.02
    os.makedirs(rundir, exist_ok=True)
    b.write_mesh(os.path.join(rundir, "pre_geom"), layers[0], W, ny, margin, split=True)
    text = b.control_input(speeds[0], layers[0], W, 2, margin, meshes=[(speeds[0], [2]), (speeds[1], [5])])
    old = "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n* MAT_ID_NOS *\n5\n" % (speeds[1], layers[0])
    assert old in text, "no second regular mesh in the control input"
    text = text.replace(old, old.replace(" %d 1\n" % layers[0], " %d 1\n" % layers[1]))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)


def coil_pocket(rundir, where):
    """The sector of ../sliding_surface_sources with the stator coil (reduced
    region 1) given IN_ROTOR 1 while its pocket stays in the stator mesh
    ("other_mesh"), or the rotor coil's pocket (region 2) grown out to the
    cell at the sliding face ("on_face": the rotor coil stops)."""
    s = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
    pick = s.material(0.0)
    if where == "on_face":
        rest = pick
        pick = lambda r, t, z: s.ROTOR_POCKET if 0.4 < r < 0.5 and 0.1 < z < 0.2 and s.in_cells(t, s.ROTOR_CELLS) \
            else rest(r, t, z)
    s.mesh_dir(rundir, pick, True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(s.sliding_text(1, stator_in_rotor=1 if where == "other_mesh" else 0))


def crossing(rundir):
    """The sector of ../sliding_surface_current with an eddy-current block
    whose conductor goes on across the sliding face (stator and rotor
    elements of it meet at face nodes)."""
    c = qvlib.sibling_case("sliding_surface_current", "sliding_surface_current_case")
    c.src.mesh_dir(rundir, 0.0, True, c.material(0.0, (0.6, 0.7), block_across=True), c.surfaces((0.6, 0.7)))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(c.timed(c.sector.sliding_sector(c.text(0), c.T_CELLS, c.FACE_MAT, c.SECTOR, 0.0), 2))


def elmcur_bar(rundir, bar_kind, in_face=1):
    """An ELMCUR bar (material 2, 2 x 2 cells across, current along z from
    face in_face to face 2 of each element) in air of 10-node tetrahedra (six
    to a cell), EDGE_ORDER 2, with a bar of 8-node hexahedra ("hex8"), of
    15-node prisms (two to a cell, "prism15") or of 10-node tetrahedra
    ("tet10"); or all of 4-node tetrahedra, EDGE_ORDER 1 ("tet4"): the bar's
    local faces 1 and 2 turn from element to element. "hex20": a bar of
    20-node hexahedra, EDGE_TYPE 1; "hex8_tet4": a bar of 8-node hexahedra
    in 4-node tetrahedra, EDGE_ORDER 1 (the bar's faces lie against the
    triangles that split the air's cells)."""
    xs = [-0.03, -0.01, -0.005, 0.0, 0.005, 0.01, 0.03]
    zs = [0.0, 0.01, 0.02, 0.03, 0.04]
    n = len(xs)
    nodes = [(xs[i], xs[j], zs[k]) for k in range(len(zs)) for j in range(n) for i in range(n)]
    elements = []
    mid = qvlib.mid_side_nodes(nodes)

    for k in range(len(zs) - 1):
        for j in range(n - 1):
            for i in range(n - 1):
                corner = lambda b: 1 + i + (b & 1) + n * (j + (b >> 1 & 1) + n * (k + (b >> 2)))
                bar = abs(xs[i] + xs[i + 1]) < 0.01 and abs(xs[j] + xs[j + 1]) < 0.01
                if bar and bar_kind in ("hex8", "hex8_tet4"):
                    elements.append((308, 2, [corner(b) for b in (0, 1, 3, 2, 4, 5, 7, 6)]))
                    continue
                if bar and bar_kind == "hex20":
                    h = [corner(b) for b in (0, 1, 3, 2, 4, 5, 7, 6)]
                    # Corners, then the middles of the local edges 1-2, 4-3, 8-7, 5-6, 1-4, 5-8, 6-7, 2-3,
                    # 1-5, 2-6, 3-7, 4-8, in the file's order.
                    n20 = h + [mid(h[a - 1], h[b - 1]) for a, b in ((1, 2), (4, 3), (8, 7), (5, 6), (1, 4), (5, 8),
                                                                    (6, 7), (2, 3), (1, 5), (2, 6), (3, 7), (4, 8))]
                    elements.append((320, 2, [n20[q - 1] for q in (1, 9, 2, 16, 3, 10, 4, 13, 17, 18, 19, 20, 5, 12,
                                                                  6, 15, 7, 11, 8, 14)]))
                    continue
                if bar and bar_kind == "prism15":
                    # Bottom ring (corner, mid-side, ...), the vertical mid-side nodes, the top ring.
                    for a, b, c in ((0, 1, 3), (0, 3, 2)):
                        lo, hi = [corner(v) for v in (a, b, c)], [corner(v + 4) for v in (a, b, c)]
                        ring = lambda q: [q[0], mid(q[0], q[1]), q[1], mid(q[1], q[2]), q[2], mid(q[2], q[0])]
                        elements.append((315, 2, ring(lo) + [mid(lo[m], hi[m]) for m in range(3)] + ring(hi)))
                    continue
                # Six tetrahedra round the cell's diagonal, each of positive volume.
                for path in ((1, 3), (1, 5), (2, 3), (2, 6), (4, 5), (4, 6)):
                    c = [corner(0), corner(path[0]), corner(path[1]), corner(7)]
                    P = [nodes[v - 1] for v in c]
                    u = [[P[m][q] - P[0][q] for q in range(3)] for m in (1, 2, 3)]
                    if (u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0])
                            + u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0])) < 0:
                        c[1], c[2] = c[2], c[1]
                    if bar_kind in ("tet4", "hex8_tet4"):
                        elements.append((304, 2 if bar else 1, c))
                    else:
                        a, b, d, e = c
                        elements.append((310, 2 if bar else 1, [a, mid(a, b), b, mid(b, d), d, mid(d, a), mid(a, e),
                                                                mid(b, e), mid(d, e), e]))
    qvlib.write_native(os.path.join(rundir, "pre_geom"), "an ELMCUR bar in air", nodes, elements)
    source = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 7 1 1 0\n"
              "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n2 %d 2 1e6 5e7 0\n" % in_face)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, source=source)
    if bar_kind not in ("tet4", "hex8_tet4"):
        text = qvlib.with_card(text, "* NODE_ORDER", "2 2 0 0 0 0 1 0")
        text = text.replace("* ICCG_CONV", "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n%d 0 0\n* ICCG_CONV"
                            % (1 if bar_kind == "hex20" else 0), 1)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)


def conducting_block(rundir):
    """The conforming mesh of ../nonconformal_surface (4 cells per metre):
    a conducting block (material 2, 1e5 S/m) beside a uniform 50 Hz field's
    reduced region, AC with POTENTIAL 2."""
    blocks = qvlib.sibling_case("nonconformal_surface", "blocks", "mesh.py")
    inside = lambda x, y, z: 1.0 < x < 1.5 and 0.25 < y < 0.75 and 0.25 < z < 0.75
    nodes, tets = blocks.glued(4, 8, 8, lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z) else 3, nx=(4, 4))
    at, number = {}, {}
    for i in sorted(nodes):
        number[i] = at.setdefault(tuple(round(c, 9) for c in nodes[i]), i)
    os.makedirs(rundir, exist_ok=True)
    blocks.write_bdf(os.path.join(rundir, "pre_geom.bdf"), {i: p for i, p in nodes.items() if number[i] == i},
                     [(e, m, [number[v] for v in t]) for e, m, t in tets])
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1), energy=0)
    text = qvlib.ac_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n"), 50.0)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(qvlib.with_card(text, "* POTENTIAL *", "2 0 0 0"))


name, rundir = sys.argv[1], sys.argv[2]
if name == "sliding_source_on_face":
    sliding(rundir, True, True)
elif name == "sliding_conductor_on_face":
    sliding(rundir, False, True)
elif name in ("coil_pocket_other_mesh", "coil_pocket_on_face"):
    coil_pocket(rundir, name[len("coil_pocket_"):])
elif name == "conductor_across_face":
    crossing(rundir)
elif name == "regular_two_speeds":
    regular(rundir, (1.0, 2.0), (40, 40))
elif name == "regular_two_layer_counts":
    regular(rundir, (1.0, 1.0), (40, 20))
elif name in ("elmcur_hex8_bar", "elmcur_tet4_bar", "elmcur_prism15_bar", "elmcur_tet10_bar", "elmcur_hex20_bar",
              "elmcur_hex8_tet4_bar"):
    elmcur_bar(rundir, name[len("elmcur_"):-len("_bar")])
elif name == "conducting_block":
    conducting_block(rundir)
elif name == "elmcur_tet4_face5_bar":
    elmcur_bar(rundir, "tet4", in_face=5)
else:
    sys.exit("unknown variant " + name)
