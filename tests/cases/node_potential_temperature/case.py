"""Temperature-dependent node-potential runs over three steps whose
temperatures change. A bar of three materials in series (each a third of
the length L, one temperature each, conductivity from one table linear in
T) between electrodes: I = V / sum(L/3 / (sigma(T_m) A)), Joule heat V I,
at each step's temperatures. A plate capacitor of three layers whose
relative permittivity follows a table: Q = V / sum(d_m / (eps(T_m) A)).
The temperatures are linear in time, so the table rows interpolate them
exactly at any step time."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
V, L, STEPS = 1.0e-3, 0.12, 3
xs, ys = [0.0, 0.01, 0.02, 0.03], [0.0, 0.02, 0.04, 0.06]
zs = [L * k / 6 for k in range(7)]
A_bar = 0.01 * 0.02
MATS = (2, 3, 4)
T0 = {2: 20.0, 3: 60.0, 4: 100.0}   # at t = 0
RATE = {2: 10.0, 3: 30.0, 4: -20.0}  # per second
TABLE = ((0.0, 6.0e7), (200.0, 3.0e7))  # conductivity, or relative permittivity times 1e-7
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"


def close(x, y, tol, what):
    if not abs(x - y) <= tol * abs(y):
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


def table_value(T):
    (t0, s0), (t1, s1) = TABLE
    return s0 + (s1 - s0) * (T - t0) / (t1 - t0)


def temperature_file():
    rows = "".join("%r %s\n" % (t, " ".join("%r" % (T0[m] + RATE[m] * t) for m in MATS)) for t in range(STEPS + 2))
    return ("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n%d 1 %d 0 0 0\n%s\n%s"
            % (STEPS + 2, len(MATS), " ".join(str(m) for m in MATS), rows))


def control_input(static, materials, source, scale):
    t = q.control_input(static, materials, source, functions=(1.0, V), post_e=1, print_heat=1 if static == 3 else 0)
    t = t.replace("\n%d 0 0 0 0 0 0 0\n" % static, "\n%d 0 0 0 0 0 1 0\n" % static, 1)
    t = t.replace("1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 1.0 1 0 0 0 0 0 0\n" % STEPS, 1)
    t = t.replace("CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 0 0 0 0\n" % STEPS, 1)
    rows = "".join("%r %r 0\n" % (T, s * scale) for T, s in TABLE)
    return t + ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n1 2 1\n* DENSITY[kg/m3] *\n1.0\n"
                "* TEMPERATURE * SIGMA *\n" + rows)


def step_times(rundir):
    times = []
    for line in open(rundir + "output", errors="replace"):
        if line.startswith("----- Time step"):
            times.append(float(line.split()[5]))
    return times


def per_step(rundir, tag, series):
    return q.json_doc(rundir)["SOURCES"][tag][str(series)]


bar = lambda i, j, k: i == 1 and j == 1
CASES = [
    # name, STATIC, material cards, cells, table scale, faces, expected value per unit V at temperatures
    ("bar", 3, ["1 0 0 0 0"] + ["%d 0 0 1 0" % m for m in MATS],
     lambda i, j, k: MATS[k // 2] if bar(i, j, k) else 1, 1.0, [(11, 2, 0, bar), (12, 2, 6, bar)],
     lambda T: 1.0 / sum((L / 3) / (table_value(T[m]) * A_bar) for m in MATS)),
    ("plates", 2, ["%d 1.0 0 1 0" % m for m in MATS],
     lambda i, j, k: MATS[k // 2], 1.0e-7, [(11, 2, 0, lambda i, j, k: True), (12, 2, 6, lambda i, j, k: True)],
     lambda T: 1.0 / sum((L / 3) / (1e-7 * table_value(T[m]) * q.EPS0 * 0.03 * 0.06) for m in MATS)),
]
for name, static, mats, cells, scale, faces, per_volt in CASES:
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    q.box_mesh(d + "pre_geom", xs, ys, zs, cells, faces)
    with open(d + "temperature.dat", "w") as f:
        f.write(temperature_file())
    cards = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *"] + mats
    q.run(exe, d, control_input(static, cards, EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n", scale))
    times = step_times(d)
    assert len(times) == STEPS and len(set(times)) == STEPS, times
    tag = "CURRENT" if static == 3 else "CHARGE"
    values = per_step(d, tag, 2)
    assert len(values) == STEPS, values
    for k, t in enumerate(times):
        T = {m: T0[m] + RATE[m] * t for m in MATS}
        close(values[k], V * per_volt(T), 1e-9, "%s: %s at step %d" % (name, tag, k + 1))
        if static == 3:
            close(q.json_doc(d)["HEAT"]["JOULE"]["TOTAL"][k], V * V * per_volt(T), 1e-9, "bar: Joule heat at step %d" % (k + 1))
    # A rerun of the post-processing alone replays each step's records.
    text = open(d + "input").read().replace("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n",
                                            "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n")
    text = text.replace("* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n", "* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    first = values
    q.run(exe, d, text)
    again = per_step(d, tag, 2)
    for k in range(STEPS):
        close(again[k], first[k], 1e-12, "%s: post-only rerun, step %d" % (name, k + 1))
print("temperature-dependent node-potential cases passed")
