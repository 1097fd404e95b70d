"""Gap elements in the node-potential analyses. A gap surface cuts the nodal
potential: the elements on each side of it get their own copies of the nodes
inside the surface, so no current (STATIC 3) and no electric flux (STATIC 2)
crosses it. Checked against physics and against the same model meshed with
the cut made in the mesh itself (the nodes inside the surface given twice,
once to the elements above it and once to those below, no gap material):

(a) a bar between two electrodes, its whole section cut by a gap surface
    that runs on into the air around it, carries no current; a gap surface
    over part of the section narrows its path; either gives the current, the
    Joule heat (V I) and the element currents of the cut mesh;
(b) the same with the bar a dielectric between the electrodes in air
    (electrostatic): the electrode charges and the element fields of the cut
    mesh, whether the gap surface covers the whole plane or part of it;
(c) the same in heat conduction: the heat flux and the temperatures of the
    cut mesh.
A run with a gap surface warns that it cuts the node potential."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
SIGMA, EPS, V = 5.0e7, 4.0, 1.0e-3
XS, YS = [0.0, 0.01, 0.015, 0.02, 0.03], [0.0, 0.02, 0.03, 0.04, 0.06]
NZ, L = 4, 0.1
ZS = [L * k / NZ for k in range(NZ + 1)]
CUT = 2                              # the gap surface lies on the grid plane z = ZS[CUT]
bar = lambda i, j, k: i in (1, 2) and j in (1, 2)
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
SOURCE = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n"
THERMAL_SOURCE = "* TEMPSUF * SERIES_NO * SURFACE_MAT_ID * TYPE * TIME_ID *\nTEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 2\n"
T0, T1 = 20.0, 100.0
GAP = ["* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *", "3 2 0 1 0.001 0"]
# The gap surfaces: over the whole plane, and over x < 0.015 (its rim x =
# 0.015 crosses the bar; the bar's nodes at x = 0.01 lie inside it).
COVERS = {"whole": lambda i, j, k: True, "part": lambda i, j, k: i <= 1}


def materials(static):
    if static == 4:
        return ["* MAT_ID * THERMAL_CONDUCTIVITY * DENSITY * SPECIFIC_HEAT *", "1 0.5 1000 -1", "2 50.0 7800 -1"]
    bar_card = "2 1 %r 0 0" % SIGMA if static == 3 else "2 %r 0 0 0" % EPS
    return ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 1 0 0 0", bar_card]


def inside(cover):
    """The grid nodes (i, j) of the plane z = ZS[CUT] inside the gap surface
    (on it, off its rim)."""
    cells = [(i, j) for i in range(len(XS) - 1) for j in range(len(YS) - 1) if cover(i, j, CUT)]
    faces_of = lambda i, j: sum((a, b) in cells for a in (i - 1, i) for b in (j - 1, j))
    return {(i, j) for i in range(len(XS)) for j in range(len(YS)) if faces_of(i, j) == 4}


def cut_mesh(path, cover):
    """The box mesh of npcase with the nodes inside the cover given twice:
    the elements above the plane take copies numbered after the grid."""
    nx, ny, nz = len(XS), len(YS), len(ZS)
    num = lambda i, j, k: 1 + i + nx * (j + ny * k)
    copies = {ij: nx * ny * nz + 1 + n for n, ij in enumerate(sorted(inside(cover)))}
    lines = ["* box mesh cut by hand", "GRID    (I12,3E16.8)"]
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                lines.append("%12d%16.8e%16.8e%16.8e" % (num(i, j, k), XS[i], YS[j], ZS[k]))
    for (i, j), n in sorted(copies.items(), key=lambda c: c[1]):
        lines.append("%12d%16.8e%16.8e%16.8e" % (n, XS[i], YS[j], ZS[CUT]))
    lines += ["      -1", "CONC    (8I12)"]
    values, number = [], 0
    node = lambda i, j, k, above: copies[(i, j)] if above and k == CUT and (i, j) in copies else num(i, j, k)
    for k in range(nz - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                number += 1
                corners = [(i, j, k), (i + 1, j, k), (i + 1, j + 1, k), (i, j + 1, k), (i, j, k + 1),
                           (i + 1, j, k + 1), (i + 1, j + 1, k + 1), (i, j + 1, k + 1)]
                values.append([number, 308, 2 if bar(i, j, k) else 1] + [node(*c, k >= CUT) for c in corners])
    for sid, level in ((11, 0), (12, nz - 1)):
        for j in range(ny - 1):
            for i in range(nx - 1):
                if bar(i, j, 0):
                    number += 1
                    values.append([number, 204, sid] + [num(a, b, level) for a, b in
                                                         ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1))])
    for v in values:
        for s in range(0, len(v), 8):
            lines.append("".join("%12d" % x for x in v[s:s + 8]))
    lines.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run(name, static, cover, gap):
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    mats = materials(static)
    if gap:
        q.box_mesh(d + "pre_geom", XS, YS, ZS, lambda i, j, k: 2 if bar(i, j, k) else 1,
                   [(11, 2, 0, bar), (12, 2, NZ, bar), (3, 2, CUT, cover)])
        mats = mats + GAP
    else:
        cut_mesh(d + "pre_geom", cover)
    if static == 4:
        text = q.control_input(static, mats, THERMAL_SOURCE, functions=(T0, T1), post_heat=1)
    else:
        text = q.control_input(static, mats, SOURCE, functions=(1.0, V), post_e=1, print_heat=static == 3)
    if gap:
        old = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n"
        assert old in text, "no material count card"
        text = text.replace(old, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 1\n")
    q.run(exe, d, text)
    warned = ["gap material 3: in electrostatic, current-flow and heat-conduction runs a gap surface cuts the node "
              "potential" in open(d + f).read() for f in (".stderr", "check")]
    if warned != [gap, gap]:
        raise AssertionError("%s: the warning of the gap surface on stderr and in check: %s" % (d, warned))
    if static == 4:
        return q.post_blocks(d + "heat")
    elements, _ = q.post_blocks(d + "electric")
    return q.sources_table(d), q.json_doc(d), elements


def close(x, y, tol, what):
    if not abs(x - y) <= tol:
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


A = (XS[3] - XS[1]) * (YS[3] - YS[1])
for static, kind, flow in ((3, "current", SIGMA * A * V / L), (2, "charge", EPS * 8.854187817e-12 * A * V / L)):
    for part in ("whole", "part"):
        gap = run("%s_gap_%d" % (part, static), static, COVERS[part], True)
        cut = run("%s_cut_%d" % (part, static), static, COVERS[part], False)
        print("STATIC %d, %s of the plane cut: electrode %s %.9e with the gap surface, %.9e in the cut mesh "
              "(the bar alone uncut %.6e)" % (static, part, kind, gap[0][2][1], cut[0][2][1], flow))
        close(gap[0][2][1], cut[0][2][1], 1e-9 * flow, "STATIC %d: electrode %s" % (static, kind))
        close(gap[0][1][1], cut[0][1][1], 1e-9 * flow, "STATIC %d: return electrode %s" % (static, kind))
        peak = max(abs(v) for r in cut[2].values() for v in r[:3])
        assert sorted(gap[2]) == sorted(cut[2]), "other elements in the electric files"
        gap_of_fields = max(abs(a - b) for n in cut[2] for a, b in zip(gap[2][n][:3], cut[2][n][:3]))
        print("  largest gap of the element fields %.3e (peak %.3e)" % (gap_of_fields, peak))
        close(gap_of_fields, 0.0, 1e-8 * peak, "STATIC %d: element fields" % static)
        if static != 3:
            continue
        # An insulating joint across the whole section of the bar stops its
        # current; over part of it, it narrows the path.
        if part == "whole":
            close(gap[0][2][1], 0.0, 1e-9 * flow, "current through a section cut whole")
        elif not 0.5 * flow < gap[0][2][1] < 0.999 * flow:
            raise AssertionError("the part cut does not narrow the path: %r of %r" % (gap[0][2][1], flow))
        heat = gap[1]["HEAT"]["JOULE"]["TOTAL"][0], cut[1]["HEAT"]["JOULE"]["TOTAL"][0]
        print("  Joule heat %.9e W with the gap surface, %.9e W in the cut mesh, V I %.9e W"
              % (heat[0], heat[1], V * gap[0][2][1]))
        close(heat[0], heat[1], 1e-9 * flow * V, "Joule heat")
        close(heat[0], V * gap[0][2][1], 1e-8 * flow * V, "Joule heat against V I")
# Heat conduction (STATIC 4): the bar of higher conductivity in a weaker
# conductor, its ends at two temperatures: the heat flux of the elements and
# the node temperatures of the cut mesh.
for part in ("whole", "part"):
    (flux_gap, temp_gap), (flux_cut, temp_cut) = (run("%s_%s_4" % (part, how), 4, COVERS[part], how == "gap")
                                                  for how in ("gap", "cut"))
    peak = max(abs(v) for r in flux_cut.values() for v in r[:3])
    flux_gap_max = max(abs(a - b) for n in flux_cut for a, b in zip(flux_gap[n][:3], flux_cut[n][:3]))
    # the nodes the two meshes share (the copies are numbered otherwise)
    shared = [n for n in temp_cut if n in temp_gap and n <= len(XS) * len(YS) * len(ZS)]
    temp_gap_max = max(abs(temp_gap[n][-1] - temp_cut[n][-1]) for n in shared)
    print("STATIC 4, %s of the plane cut: largest gap of the element heat flux %.3e W/m2 (peak %.3e), of the "
          "temperatures %.3e K" % (part, flux_gap_max, peak, temp_gap_max))
    assert sorted(flux_gap) == sorted(flux_cut), "other elements in the heat files"
    close(flux_gap_max, 0.0, 1e-8 * peak, "STATIC 4: element heat flux")
    close(temp_gap_max, 0.0, 1e-8 * T1, "STATIC 4: temperatures")
print("node-potential gap cases passed")
