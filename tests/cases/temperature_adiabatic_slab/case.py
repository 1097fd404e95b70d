"""Adiabatic heating of a thin conducting slab (thickness D, sigma(T) from a
TYPE 1 table, density rho, specific heat c) in a uniform magnetic field
parallel to its faces that rises linearly, H = H' t. The slab is far thinner
than the skin depth over a step, so its eddy field is negligible: the
electric field E(x) = mu0 H' x is fixed by the applied field, and every
element's Joule power density is sigma(T) times a constant of the element.

Constant sigma: each step adds the same rise to each element, so after N
steps T_N = T0 + N q dt / (rho c) exactly (row N + 1 of the file holds the
temperatures step N + 1 is solved with); summed over the slab the Joule power is
sigma (mu0 H')^2 D^3 / 12 per face area. Rows 1 and 2 of the file both hold
T0 (the first step is solved at the start temperatures).

sigma(T) = sigma0 (1 + a (T - T0)): the element temperatures follow the
explicit integration T_{n+1} = T_n + dt q0 (1 + a (T_n - T0)) / (rho c) of
dT/dt = sigma(T) E^2 / (rho c), q0 the power density at sigma0, and lie
within the first-order error of the exact solution
T0 + (exp(a q0 t / (rho c)) - 1) / a. The six tetrahedra of a brick have
their own centres and so their own temperatures: the current shifts a little
between them, some 1e-4 of the rise, far below the step's first-order error
(some 1e-2), which taking sigma at the wrong end of the step would show.
The temperatures are compared at the digits the file keeps. The heat result
files show the temperature each step was solved with: the native file as a
third value per element, the NASTRAN file in TEMP* records at the mean of a
node's heated elements.

In the skin-effect regime (sigma0 = 1e6 S/m, steps of a fraction of the
diffusion time) the conductivity of the step matrices matters: a run whose
conductivity comes from a table at the element temperature (sigma(20) =
sigma0 on a sloped table, no heating) has the flux density of the run with
the plain SIGMA sigma0, step by step to the solver's tolerance."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS = 1.0e3, 0.01, 0.005, 10
RHO, C, T0, SLOPE = 1.0, 0.1, 20.0, 0.05
RAMP, DT, STEPS = 1.0e6, 1.0, 10


swap = qvlib.swap


def heated_input(static, sigma_hot):
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 1 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (STEPS, DT))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % STEPS)
    t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 1 0\n" % SIGMA)
    t = swap(t, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 1 0 0 0 0 0\n")
    return t + ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n1 2 1\n* DENSITY[kg/m3] *\n%r\n"
                "* TEMPERATURE * SIGMA *\n%r %r %r\n%r %r %r\n" % (RHO, T0, SIGMA, C, T0 + 100.0, sigma_hot, C))


def read_temperature_file(path):
    tokens = open(path).read().split()
    rows, n = int(tokens[0]), int(tokens[1])
    ids = [int(v) for v in tokens[3:3 + n]]
    values = [float(v) for v in tokens[3 + n:]]
    if len(values) != rows * (n + 1):
        qvlib.fail("%s: %d values, %d rows of %d expected" % (path, len(values), rows, n + 1))
    table = [values[r * (n + 1):(r + 1) * (n + 1)] for r in range(rows)]
    return ids, table


def run(exe, work, static, mesh, name, sigma_hot, post_format):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 %r\n" % T0)
    text = heated_input(static, sigma_hot)
    # The heat result file of every step.
    text = swap(text, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 1 0 0 0 0\n")
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n%d 1 0 0 0 1 0 0 0 0\n" % post_format)
    qvlib.run(exe, rundir, text, mesh)
    ids, table = read_temperature_file(os.path.join(rundir, "temperature"))
    if len(table) != STEPS + 1:
        qvlib.fail("%s: %d rows, %d expected" % (name, len(table), STEPS + 1))
    for r, row in enumerate(table):
        if abs(row[0] - r * DT) > 1e-12:
            qvlib.fail("%s: row %d at time %r" % (name, r + 1, row[0]))
    return ids, table


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    nodes, tets = qvlib.read_bdf(mesh)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0 * RAMP).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-12, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    volume = {}
    for t in tets:
        p = [nodes[n] for n in t[2:]]
        v = [[p[m][q] - p[0][q] for q in range(3)] for m in (1, 2, 3)]
        volume[t[0]] = abs(v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0])
                           + v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0])) / 6.0
    failures = []
    # Constant sigma.
    ids, table = run(exe, work, static, mesh, "constant", SIGMA, 3)
    if sorted(ids) != sorted(t[0] for t in tets if t[1] == 1):
        qvlib.fail("the file lists %d elements, the slab has %d" % (len(ids), sum(1 for t in tets if t[1] == 1)))
    rise = [table[2][j + 1] - T0 for j in range(len(ids))]
    for j in range(len(ids)):
        if table[0][j + 1] != T0 or table[1][j + 1] != T0:
            failures.append("element %d does not start at T0 in rows 1 and 2" % ids[j])
        for n in range(1, STEPS + 1):
            expected = T0 + (n - 1) * rise[j]
            if abs(table[n][j + 1] - expected) > 1e-8 * n * abs(expected):  # the file keeps 9 digits
                failures.append("element %d, step %d: %r, T0 + N dT = %r" % (ids[j], n, table[n][j + 1], expected))
                break
    power = sum(rise[j] * RHO * C / DT * volume[ids[j]] for j in range(len(ids))) / (h * h)
    analytic = SIGMA * (qvlib.MU0 * RAMP) ** 2 * D ** 3 / 12.0
    print("constant sigma: Joule power %.6e W/m2 from the temperature rise, analytic %.6e W/m2" % (power, analytic))
    if abs(power - analytic) > 0.02 * analytic:
        failures.append("slab power %.6e against %.6e" % (power, analytic))
    # sigma(T), linear in T.
    ids2, hot = run(exe, work, static, mesh, "variable", SIGMA * (1.0 + SLOPE * 100.0), 2)
    if ids2 != ids:
        qvlib.fail("the two runs list different elements")
    worst_euler = worst_exact = 0.0
    for j in range(len(ids)):
        T = T0
        for n in range(1, STEPS + 1):
            if n >= 2:
                T += rise[j] * (1.0 + SLOPE * (T - T0))
            got = hot[n][j + 1]
            total = max(abs(T - T0), 1e-30)
            worst_euler = max(worst_euler, abs(got - T) / total)
        k = rise[j] / DT  # q0 / (rho c)
        exact = T0 + (math.exp(SLOPE * k * (STEPS - 1) * DT) - 1.0) / SLOPE
        worst_exact = max(worst_exact, abs(hot[STEPS][j + 1] - exact) / max(abs(exact - T0), 1e-30))
    print("sigma(T): largest deviation from the explicit integration %.3e, from the exact solution %.3e (relative to the rise)"
          % (worst_euler, worst_exact))
    if worst_euler > 1e-3:
        failures.append("sigma(T): %.3e off the explicit integration" % worst_euler)
    if worst_exact > 0.05:
        failures.append("sigma(T): %.3e off the exact solution" % worst_exact)
    # The conductivity of the step matrices from a table.
    skin = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=3, energy=0,
                               iccg_conv=1.0e-12, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    skin = swap(skin, "1 0.0 1.0 1 0 0 0 0 0 0\n", "4 0.0 2e-05 1 0 0 0 0 0 0\n")
    skin = swap(skin, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 4 1 1 0 0 0\n")
    skin = swap(skin, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 1 0 0 0 0 0\n")
    plain = swap(skin, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    plain = swap(plain, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 1e6 1 0 0 0 0 0\n")
    tabled = swap(skin, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 1 0\n")
    tabled = swap(tabled, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 1 1 0 0 0 3 0\n")
    tabled += "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n0 0\n40 2e6\n"
    qvlib.run(exe, os.path.join(work, "plain"), plain, mesh)
    tabled_dir = os.path.join(work, "tabled")
    os.makedirs(tabled_dir, exist_ok=True)
    with open(os.path.join(tabled_dir, "temperature.dat"), "w") as f:
        f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 20.0\n")
    qvlib.run(exe, tabled_dir, tabled, mesh)
    a, b = qvlib.magnetic_csv(os.path.join(work, "plain")), qvlib.magnetic_csv(tabled_dir)
    scale = max(r[8] for r in a)
    worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra[5:8], rb[5:8]))
    spread = max(abs(r[7] - qvlib.MU0 * RAMP * 4 * 2e-05) for r in a if r[1] == 1)
    print("skin regime: largest difference of B %.3e T of %.3e T; eddy field %.3e T" % (worst, scale, spread))
    if len(a) != len(b) or worst > 1e-6 * scale:
        failures.append("the tabled conductivity differs from SIGMA: %.3e T of %.3e T" % (worst, scale))
    if spread < 1e-3 * scale:
        failures.append("no eddy field in the skin-effect runs (%.3e T)" % spread)
    # The heat results carry the temperatures each step was solved with: the
    # native heat file as the third value of an element, the NASTRAN TEMP*
    # records as the mean over a node's heated elements.
    column = dict(zip(ids, range(len(ids))))
    step, worst_heat, rows = None, 0.0, 0
    for line in open(os.path.join(work, "variable", "heat")):
        if line.startswith("EVAL"):
            step = int(line[4:8])
            continue
        v = line.split()
        if step is None or len(v) != 4 or int(v[0]) not in column:
            continue
        worst_heat = max(worst_heat, abs(float(v[3]) - hot[step][column[int(v[0])] + 1]))
        rows += 1
    around = {}
    for t in tets:
        if t[1] == 1:
            for n in t[2:]:
                around.setdefault(n, []).append(t[0])
    worst_temp, records = 0.0, 0
    for line in open(os.path.join(work, "constant", "post_geom")):
        if not line.startswith("TEMP*"):
            continue
        s, node, T = int(line[8:24]), int(line[24:40]), float(line[40:56])
        mean = sum(table[s][column[e] + 1] for e in around[node]) / len(around[node])
        worst_temp = max(worst_temp, abs(T - mean))
        records += 1
    print("heat results: largest temperature difference %.3e in %d heat file rows, %.3e in %d TEMP* records"
          % (worst_heat, rows, worst_temp, records))
    if rows != STEPS * len(ids) or worst_heat > 1e-6:
        failures.append("heat file temperatures %.3e off" % worst_heat)
    if records == 0 or worst_temp > 1e-6:
        failures.append("TEMP* records %.3e off (%d records)" % (worst_temp, records))
    # "temperature_check" (native format) lists the start temperature of every
    # slab element with the table's conductivity there.
    checked, in_elements = {}, False
    for line in open(os.path.join(work, "variable", "temperature_check")):
        v = line.split()
        if line.startswith("EVAL"):
            in_elements = True
        elif in_elements and len(v) == 3:
            checked[int(v[0])] = (float(v[1]), float(v[2]))
        else:
            in_elements = False
    if sorted(checked) != sorted(ids):
        failures.append("temperature_check lists %d elements, the slab has %d" % (len(checked), len(ids)))
    elif any(abs(T - T0) > 1e-8 * T0 or abs(s - SIGMA) > 1e-8 * SIGMA for T, s in checked.values()):
        failures.append("temperature_check rows are not (T0, SIGMA)")
    if failures:
        qvlib.fail("; ".join(failures[:10]))
    print("adiabatic slab: passed")


if __name__ == "__main__":
    qvlib.main(body)
