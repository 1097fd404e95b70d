"""The adiabatic heating of temperature_adiabatic_slab (a thin slab whose
conductivity comes from a TYPE 1 table, in a field that rises linearly)
with its start temperatures given as node temperatures in "temperature.bdf":
the element cards of the slab and a TEMP record per node, T = T0 + G x,
linear across the slab. An element starts from the interpolation of its
nodes' temperatures, which for a linear field is T0 + G x at its centre, and
heats by its own Joule energy from there:

(a) constant sigma: every element starts at T0 + G x_c (the file's row 1 and
    2) and rises by the same amount per step as in the run whose
    "temperature.dat" gives T0 to the whole slab (the rise does not depend on
    the temperature), to the digits the temperature file keeps;
(b) sigma(T) linear in T: the run equals, step by step and element by
    element, the run whose "temperature.dat" gives each element its centre
    temperature as element data (TYPE 0).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

slab = qvlib.sibling_case("temperature_adiabatic_slab", "temperature_adiabatic_slab")
G = 1000.0  # K/m: 10 degrees across the slab
HEADER = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n"


def run(exe, work, static, mesh, name, sigma_hot, files):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    for f, text in files.items():
        with open(os.path.join(rundir, f), "w") as out:
            out.write(text)
    qvlib.run(exe, rundir, slab.heated_input(static, sigma_hot), mesh)
    ids, table = slab.read_temperature_file(os.path.join(rundir, "temperature"))
    if len(table) != slab.STEPS + 1:
        qvlib.fail("%s: %d rows, %d expected" % (name, len(table), slab.STEPS + 1))
    return ids, table


def body():
    exe, work = sys.argv[1], sys.argv[2]
    D, AIR, CELLS, T0 = slab.D, slab.AIR, slab.CELLS, slab.T0
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    nodes, tets = qvlib.read_bdf(mesh)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0 * slab.RAMP).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-12, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    heated = [t for t in tets if t[1] == 1]
    bulk, seen = "", set()
    for t in heated:
        bulk += "CTETRA  " + "".join("%8d" % v for v in t) + "\n"
        seen.update(t[2:])
    bulk += "".join("TEMP    %8d%8d%8s\n" % (1, n, "%8.4f" % (T0 + G * nodes[n][0])) for n in sorted(seen))
    # The node values as the file holds them; the centre of a tetrahedron is
    # the mean of its corners.
    node_T = {n: float("%8.4f" % (T0 + G * nodes[n][0])) for n in seen}
    centre = {t[0]: sum(node_T[n] for n in t[2:]) / 4.0 for t in heated}
    failures = []
    # (a) constant sigma
    _, uniform = run(exe, work, static, mesh, "uniform", slab.SIGMA,
                     {"temperature.dat": HEADER + "1 1 1 0 0 0\n1\n0.0 %r\n" % T0})
    ids, table = run(exe, work, static, mesh, "nodes_constant", slab.SIGMA, {"temperature.bdf": bulk})
    worst = 0.0
    for j, e in enumerate(ids):
        rise = uniform[2][j + 1] - T0
        for n in range(slab.STEPS + 1):
            want = centre[e] + max(n - 1, 0) * rise
            worst = max(worst, abs(table[n][j + 1] - want) / max(abs(want), 1.0))
    spread = max(centre.values()) - min(centre.values())
    print("constant sigma from node temperatures (start %.4f .. %.4f): largest relative difference from the start "
          "plus the uniform run's rise %.3e" % (min(centre.values()), max(centre.values()), worst))
    if worst > 1e-8 * (slab.STEPS + 1) or spread < 5.0:
        failures.append("constant sigma: the node-temperature run is %.3e off" % worst)
    # (b) sigma(T)
    hot = slab.SIGMA * (1.0 + slab.SLOPE * 100.0)
    ids_n, from_nodes = run(exe, work, static, mesh, "nodes_variable", hot, {"temperature.bdf": bulk})
    order = sorted(centre)
    element_data = (HEADER + "1 0 %d 0 0 0\n" % len(order) + " ".join(map(str, order)) + "\n0.0 " +
                    " ".join(repr(centre[e]) for e in order) + "\n")
    ids_e, from_elements = run(exe, work, static, mesh, "elements_variable", hot, {"temperature.dat": element_data})
    if ids_n != ids_e:
        qvlib.fail("the two runs list different elements")
    worst = max(abs(a - b) / max(abs(a), 1.0) for ra, rb in zip(from_nodes, from_elements) for a, b in zip(ra, rb))
    heated_by = max(from_nodes[-1][j + 1] - from_nodes[0][j + 1] for j in range(len(ids_n)))
    print("sigma(T): node temperatures against element data of the centre temperatures: largest relative "
          "difference %.3e (rise up to %.3f)" % (worst, heated_by))
    if worst > 1e-9 or heated_by <= 0.0:
        failures.append("sigma(T): the node-temperature run differs from the element data by %.3e" % worst)
    if failures:
        qvlib.fail("; ".join(failures))
    print("adiabatic rise from node temperatures: passed")


if __name__ == "__main__":
    qvlib.main(body)
