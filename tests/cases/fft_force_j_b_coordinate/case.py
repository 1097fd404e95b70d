"""J x B force harmonics (POST_FFT -1) in a POST_COORDINATE system.

The flat conducting ring of ../direct_current_ring_loss lies across the
uniform field B0 cos(wt + p) of a coil along its axis z; its eddy current
runs round the circumference, so the J x B force on every element of the
ring is radial. Its harmonics are written once in the global components
and once in the cylindrical system about the z axis (POST_COORDINATE): there
every element's force of order 2 (the force goes with B^2) must have its
radial component equal to the length of the global force, with the sign
of that force along the element's radius, and no tangential or axial
component; the printed totals of the two runs are the sums of those
components. The other orders carry no force."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

ring = qvlib.sibling_case("direct_current_ring_loss", "ring_case")
CYLINDER = ("COORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n1 2 0 0 0\n"
            "*                           *    EX_X  *    EX_Y   *   EX_Z  *\n1 0 0\n"
            "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n0 0 1")


def forces_input(coordinate):
    t = qvlib.swap(ring.dc_input(), "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n",
                   "POST_FFT *\n2 1 0 0 0 1 0 %d 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n"
                   "%r 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n30 30 90\n" % (coordinate, ring.FREQ))
    t = qvlib.swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 1", "COIL_FORCE *\n0 0 0 1 0 0 0 0")
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if coordinate:
        t = qvlib.swap(t, "COORDINATE 0", CYLINDER)
    return t


def element_rows(path):
    rows = {}
    for line in open(path):
        v = line.replace(",", " ").split()
        if len(v) >= 5 and v[0].isdigit():
            try:
                rows[int(v[0])] = [float(a) for a in v[1:5]]
            except ValueError:
                pass
    return rows


def centres(path):
    """Element centres (x, y) of the ring mesh."""
    lines = open(path).read().split("\n")
    nodes, out = {}, {}
    i = lines.index("GRID    (I12,3E16.8)") + 1
    while not lines[i].strip().startswith("-1"):
        nodes[int(lines[i][:12])] = (float(lines[i][12:28]), float(lines[i][28:44]))
        i += 1
    i = lines.index("CONC    (8I12)") + 1
    while not lines[i].strip().startswith("-1"):
        a = [int(lines[i][k:k + 12]) for k in range(0, len(lines[i]), 12)]
        b = [int(lines[i + 1][k:k + 12]) for k in range(0, len(lines[i + 1]), 12)]
        n = a[3:] + b
        out[a[0]] = (sum(nodes[m][0] for m in n) / 8, sum(nodes[m][1] for m in n) / 8)
        i += 2
    return out


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    runs = {}
    for name, coordinate in (("global", 0), ("cylindrical", 1)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        ring.ring_mesh(os.path.join(rundir, "pre_geom"))
        doc = qvlib.run(exe, rundir, forces_input(coordinate))
        runs[name] = (rundir, doc)
    g_dir, c_dir = runs["global"][0], runs["cylindrical"][0]
    mids = centres(os.path.join(g_dir, "pre_geom"))
    g, c = element_rows(os.path.join(g_dir, "force_J_B2")), element_rows(os.path.join(c_dir, "force_J_B2"))
    if not g or sorted(g) != sorted(c):
        qvlib.fail("the order-2 files hold different elements: %d and %d rows" % (len(g), len(c)))
    largest = max(row[3] for row in g.values())
    worst = 0.0
    for e, F in g.items():
        x, y = mids[e]
        r = math.hypot(x, y)
        radial = (F[0] * x + F[1] * y) / r
        L = c[e]
        # Radial: the cylindrical row is (Fr, 0, 0) with Fr the global force along the radius.
        worst = max(worst, abs(L[0] - radial), abs(L[1]), abs(L[2]), abs(abs(L[0]) - F[3]), abs(L[3] - F[3]))
    print("order 2: %d elements, largest |F| %.4e N, largest departure of the cylindrical rows %.3e N"
          % (len(g), largest, worst))
    if worst > 1e-6 * largest:
        failures.append("the cylindrical rows of order 2 depart by %.3e N (largest force %.3e N)" % (worst, largest))
    for k in (1, 3):
        rows = element_rows(os.path.join(c_dir, "force_J_B%d" % k))
        big = max([row[3] for row in rows.values()] + [0.0])
        if big > 1e-6 * largest:
            failures.append("order %d carries a force of %.3e N" % (k, big))
    # The printed totals: components in the system of each run.
    tg = runs["global"][1].get("FORCE_J_B", {}).get("FORCE", {}).get("TOTAL")
    tc = runs["cylindrical"][1].get("FORCE_J_B", {}).get("FORCE", {}).get("TOTAL")
    if not tg or not tc or len(tg) != len(tc):
        qvlib.fail("no printed J x B totals per order: %s %s" % (tg, tc))
    sum_radial = sum(c[e][0] for e in c)
    print("order 2 totals: global %s, cylindrical %s; sum of the radial components %.6e N"
          % (tg[2][:3], tc[2][:3], sum_radial))
    if abs(tc[2][0] - sum_radial) > 1e-6 * abs(sum_radial) or max(abs(v) for v in tc[2][1:3]) > 1e-6 * abs(sum_radial):
        failures.append("the cylindrical total of order 2 %s is not the sum of the radial rows %.6e" % (tc[2], sum_radial))
    if max(abs(v) for v in tg[2][:3]) > 1e-6 * abs(sum_radial):
        failures.append("the global total of order 2 is not zero: %s" % tg[2])
    if failures:
        qvlib.fail("; ".join(failures))
    print("J x B harmonics in a POST_COORDINATE system: passed")


if __name__ == "__main__":
    qvlib.main(body)
