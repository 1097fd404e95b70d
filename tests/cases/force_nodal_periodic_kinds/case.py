"""Nodal forces under the helical and offset periodic conditions (CYCLIC 4
and 5), each cell against a larger model solved afresh.

The cells are those of ../sources_surface_current_gap_periodic_kinds: a
conducting bar along u fed by a surface-current terminal (a gap layer of
1 mm on the periodic face u = 0, or on its image face u = L), in air walled
by Bn = 0 faces, now with an iron band (mu_r 100) beside the bar that the
bar's field pulls. The cell is mapped into space by its condition (5: a
straight cell sheared along y, translation given as period and offset; 4: a
ring sector sheared along z, a quarter turn of a helix; 1: the straight
translation, the reference built before). The larger model repeats the cell
N times by the condition's map G, the cells from -L/2 to (N - 1/2) L closed
by the N-fold condition, its layers inside.

A node on the cell's periodic boundary takes the share of the elements (and
of the gap layer) beyond it from its partner, turned by the condition; the
larger model holds the same node inside. So the nodal force at every place
of the larger model's copy k must be the cell's force at that place mapped
by G^k (turned about z for the helix), to 1e-6 of the largest nodal force;
a place between two copies takes the force of the cell's node and its
partner once, or, where the gap layer lies, the sum of its two sides. For
the translations the region totals (iron and conductor) of the larger model
must also be N times the cell's. Before, the run stopped at input: the
nodal force at a helical or offset periodic boundary was not built."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

kinds = qvlib.sibling_case("sources_surface_current_gap_periodic_kinds", "kinds")
MU_IRON = 100.0

# name, kind, the layer on the image face, cell shape, copies in the larger model
CASES = [
    ("translation", 1, False, kinds.STRAIGHT, 3),
    ("offset_translation", 5, False, kinds.STRAIGHT, 3),
    ("offset_translation_image_face", 5, True, kinds.STRAIGHT, 2),
    ("helix", 4, False, kinds.HELIX, 2),
    ("helix_image_face", 4, True, kinds.HELIX, 3),
]


class IronCell(kinds.Cell):
    """The periodic cell with an iron band (material 3) where the ladder
    has its second bar."""

    def material(self, u, v, w):
        m = kinds.Cell.material(self, u, v, w)
        ws = self.ws
        middle = ws[0] + (ws[-1] - ws[0]) / 3 < w < ws[-1] - (ws[-1] - ws[0]) / 3
        return 3 if m == 2 and middle and self.bar2[0] < v < self.bar2[1] else m


def control(signs, cyclic):
    text = kinds.control(signs, cyclic)
    text = qvlib.swap(text, "NO_SMAT_IDS\n2 0 ", "NO_SMAT_IDS\n3 0 ")
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 0 1 0 0 0 0 0\n3 0 0 0 %r 0 0 0 0 0\n" % MU_IRON)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 1 0 0")
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "1 0 3 0 1 0 0 0 0 0 0 0")
    text = qvlib.with_card(text, "* POST_DATA_FILE * ELEM_OUT * NODE_OUT", "2 0 1 0 0 1 0 0 0 0")
    return text


def nodal_forces(rundir):
    """{place: (position, (Fx, Fy, Fz), nodes)} of the first step of the
    "force" file, the nodes of one place (the two faces of a gap layer, as
    many as "post_geom" holds there) summed; places are positions rounded to 10 um (the grid lines lie 2.5 mm
    apart or more)."""
    where, on = {}, False
    for line in open(os.path.join(rundir, "post_geom")):
        if line.startswith("GRID"):
            on = True
            continue
        if line.startswith("CONC"):
            break
        f = line.split()
        if on and len(f) == 4:
            where[int(f[0])] = [float(v) for v in f[1:]]
    count = {}
    for p in where.values():
        count[place(p)] = count.get(place(p), 0) + 1
    out = {}
    for line in open(os.path.join(rundir, "force")).read().split("STEP")[1].splitlines()[2:]:
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            p = where[int(f[0])]
            old = out.get(place(p), (p, (0.0, 0.0, 0.0)))[1]
            out[place(p)] = (p, tuple(old[q] + float(f[1 + q]) for q in range(3)), count[place(p)])
    return out


def place(p):
    return tuple(int(round(c * 1e5)) for c in p)


def region_forces(doc, rundir):
    """{material: (Fx, Fy, Fz, Mx, My, Mz)} of the first printed step."""
    entry = doc.get("FORCE_NODAL", {}).get("FORCE", {})
    if "1" not in entry or "3" not in entry:
        qvlib.fail("%s: output.json has no nodal forces of materials 1 and 3: %s" % (rundir, entry))
    return {m: entry[m][0] for m in ("1", "3")}


def turn(kind, j, cell, v):
    """A polar vector (force or position) of the cell carried to copy j."""
    if kind in (1, 5):
        return tuple(v)
    c, s = math.cos(j * cell.L), math.sin(j * cell.L)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def check(exe, work, name, kind, image_face, shape, copies):
    cell = IronCell(kind, shape, False)
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    kinds.write_mesh(os.path.join(rundir, "pre_geom"), cell, 0.0, 1, [(cell.nu if image_face else 0, 5, None)])
    doc = qvlib.run(exe, rundir, control([1], kinds.cyclic_cards(kind, False, cell, 1)))
    cut_nodes, cut_regions = nodal_forces(rundir), region_forces(doc, rundir)
    whole_dir = os.path.join(work, name + "_whole")
    os.makedirs(whole_dir, exist_ok=True)
    half = cell.nu // 2
    layers = [(half + k * cell.nu, 5 + k, None) for k in range(copies)]
    kinds.write_mesh(os.path.join(whole_dir, "pre_geom"), cell, -half * cell.du, copies, layers)
    doc = qvlib.run(exe, whole_dir, control([1] * copies, kinds.cyclic_cards(kind, False, cell, copies)))
    whole_nodes, whole_regions = nodal_forces(whole_dir), region_forces(doc, whole_dir)
    failures = []
    # Place by place: a place p of the cell is the place G^c p of copy c in
    # the larger model, or, past its end, G^(c - N) p. A node on a periodic
    # face and its partner on the other face are one node of the structure
    # and carry its whole force: the place of the larger model between two
    # copies takes it once. Where the gap layer lies on the face, its two
    # sides are nodes of their own (the place of the cell holds two nodes),
    # whose forces the larger model's place sums.
    expected = {}
    for p, f, n in cut_nodes.values():
        u = p[0] if kind in (1, 5) else math.atan2(p[1], p[0])
        if abs(u - cell.L) < 1e-6:
            partner = cut_nodes.get(place(cell.map_point(-1, p)))
            if partner is None:
                failures.append("%s: the place %s of the cell has no partner" % (name, p))
                continue
            if n == 1 and partner[2] == 1:
                continue  # the node's force is its partner's
        for c in range(copies):
            for jj in (c, c - copies):
                m = place(cell.map_point(jj, p))
                if m in whole_nodes:
                    break
            else:
                failures.append("%s: the place %s of the cell has no place in copy %d of the larger model"
                                % (name, p, c))
                continue
            mapped = turn(kind, jj, cell, f)
            old = expected.get(m, (p, (0.0, 0.0, 0.0), 0))
            expected[m] = (p, tuple(old[1][q] + mapped[q] for q in range(3)), old[2] + 1)
    peak = max(math.sqrt(sum(c * c for c in f)) for _, f, _ in whole_nodes.values())
    worst, boundary, where = 0.0, 0, None
    for m, (p, f, shares) in expected.items():
        d = max(abs(f[q] - whole_nodes[m][1][q]) for q in range(3))
        boundary += 1 if shares == 2 else 0
        if d > worst:
            worst, where = d, (p, f, whole_nodes[m][1])
    print("%s: %d places of the larger model (%d on faces between copies) against the cell's nodal forces mapped: "
          "%.2e of the peak %.4e N" % (name, len(expected), boundary, worst / peak, peak))
    if worst > 1e-6 * peak or boundary == 0:
        print("%s: the worst place, the cell's %s: %s, the larger model's %s" % ((name,) + where))
        failures.append("%s: the cell's nodal forces differ from the larger model's by %.2e of the peak (%d places "
                        "between copies)" % (name, worst / peak, boundary))
    # The translations: the region totals (the iron pulled towards the bar,
    # the bar pushed off the wall) of the larger model are N times the
    # cell's. (A helix turns each copy's force, and its larger model, cut
    # mid-cell, sums other parts of the structure: its places say it all.)
    if kind in (1, 5):
        for m, what in (("1", "conductor"), ("3", "iron")):
            a, b = cut_regions[m], whole_regions[m]
            want = [copies * a[q] for q in range(3)]
            scale = max(abs(v) for v in want)
            diff = max(abs(x - y) for x, y in zip(b[:3], want)) / scale
            print("%s: %s force of the cell x %d %s, larger model %s (%.2e)"
                  % (name, what, copies, ["%.6e" % v for v in want], ["%.6e" % v for v in b[:3]], diff))
            if diff > 1e-6:
                failures.append("%s: the %s force of the cell times %d differs from the larger model's by %.2e"
                                % (name, what, copies, diff))
    return failures


def main_body():
    exe, work = sys.argv[1], sys.argv[2]
    only = os.environ.get("QV_CASE")
    failures = []
    for row in CASES:
        if not only or row[0] == only:
            failures += check(exe, work, *row)
    if failures:
        qvlib.fail("; ".join(failures))
    print("nodal forces under every periodic kind: passed")


if __name__ == "__main__":
    qvlib.main(main_body)
