"""Temperature-dependent node-potential runs over three steps whose
temperatures change. A bar of three materials in series (each a third of
the length L, one temperature each, conductivity from one table linear in
T) between electrodes: I = V / sum(L/3 / (sigma(T_m) A)), Joule heat V I,
at each step's temperatures. A plate capacitor of three layers whose
relative permittivity follows a table: Q = V / sum(d_m / (eps(T_m) A)), or,
charged with Q, the potential Q sum(d_m / (eps(T_m) A)); with a volume
charge in the layers, the charges of a two-point boundary problem. Each
run solved again on its stored system matrices repeats its steps.
The temperatures are linear in time, so the table rows interpolate them
exactly at any step time.
The same three-layer models in AC (one run at the temperatures of time 0):
each layer an admittance Y_m = (sigma_m + j w eps_m) A / (L/3) in series,
I = V / sum(1 / Y_m), with the conductivity (current flow) or the
permittivity (electrostatic form, charge I / (j w)) from the table at the
layer's temperature and the other coefficient fixed."""
import cmath
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
V, L, STEPS = 1.0e-3, 0.12, 3
xs, ys = [0.0, 0.01, 0.02, 0.03], [0.0, 0.02, 0.04, 0.06]
zs = [L * k / 6 for k in range(7)]
A_bar = 0.01 * 0.02
A_plates = 0.03 * 0.06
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
    return t + curve_section(scale)


def curve_section(scale):
    rows = "".join("%r %r 0\n" % (T, s * scale) for T, s in TABLE)
    return ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n1 2 1\n* DENSITY[kg/m3] *\n1.0\n"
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
# A third of the plates (x <= 0.01) with a region factor of 3 (a network
# card of two resistors) stands for the whole capacitor at every step.
THIRD = "NETWORK 3 0\nR 1 1 2 1.0\nR 2 2 1 1.0\nEND\n"
CASES = [
    # name, STATIC, material cards, cells, table scale, faces, expected value per unit V at temperatures
    ("bar", 3, ["1 0 0 0 0"] + ["%d 0 0 1 0" % m for m in MATS],
     lambda i, j, k: MATS[k // 2] if bar(i, j, k) else 1, 1.0, [(11, 2, 0, bar), (12, 2, 6, bar)],
     lambda T: 1.0 / sum((L / 3) / (table_value(T[m]) * A_bar) for m in MATS)),
    ("plates", 2, ["%d 1.0 0 1 0" % m for m in MATS],
     lambda i, j, k: MATS[k // 2], 1.0e-7, [(11, 2, 0, lambda i, j, k: True), (12, 2, 6, lambda i, j, k: True)],
     lambda T: 1.0 / sum((L / 3) / (1e-7 * table_value(T[m]) * q.EPS0 * A_plates) for m in MATS)),
]
# The mesh's x grid lines, what the source section adds and the card of
# the second electrode, per case. Charged plates: the second plate carries
# the charge V (C) and stands at the potential V / C(T).
GIVEN, CHARGED = "EPOTSUF 2 12 1 2 0\n", "EPOTSUF 2 12 0 2 0\n"
CASES = [c + (xs, "", GIVEN) for c in CASES]
CASES.append(("plates_third",) + CASES[1][1:7] + (xs[:2], THIRD, GIVEN))
CASES.append(("plates_charged",) + CASES[1][1:9] + (CHARGED,))
# Plates at 0 and V around layers holding the charge density RHO: with
# D = D0 + RHO z, -int (D / eps) dz = V gives D0 = -(V + RHO Iz) / I1
# (I1 = int dz / eps, Iz = int z dz / eps over the layers), and the upper
# plate holds -(D0 + RHO L) A.
RHO = 1.0e-11
VOLUME = "* EPOTVOL * SERIES_NO * NUM_ELEMENTS * TIME_ID * UNIT_TYPE *\nEPOTVOL 3 %d 1 1\n"


def reruns_replay(exe, d, tag, first, what, first_no):
    """A rerun of the solve on the stored system matrices, then of the
    post-processing alone: each listed value as the whole run gave it
    (what: a format of the rerun's name and the value's number, counted
    from first_no)."""
    for phases, rerun in (("1 1", "solve rerun on the stored matrices"), ("0 1", "post-only rerun")):
        text = open(d + "input").read().replace("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n",
                                                "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n")
        text = text.replace("* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                            "* SOLVE_EQUATION * POST_PROCESSING *\n%s\n" % phases)
        q.run(exe, d, text)
        again = per_step(d, tag, 2)
        for k in range(len(first)):
            close(again[k], first[k], 1e-12, what % (rerun, k + first_no))


def upper_plate_charge(T):
    eps = [1e-7 * table_value(T[m]) * q.EPS0 for m in MATS]
    I1 = sum((L / 3) / e for e in eps)
    Iz = sum(((L * (k + 1) / 3) ** 2 - (L * k / 3) ** 2) / (2 * e) for k, e in enumerate(eps))
    return -(-(V + RHO * Iz) / I1 + RHO * L) * A_plates / V


CASES.append(("plates_volume_charge",) + CASES[1][1:6] + (upper_plate_charge, xs, VOLUME, GIVEN))
for name, static, mats, cells, scale, faces, per_volt, mesh_xs, extra, second in CASES:
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    numbers = q.box_mesh(d + "pre_geom", mesh_xs, ys, zs, cells, faces)
    if extra == VOLUME:
        extra = VOLUME % len(numbers) + "".join("%d %r\n" % (n, RHO) for n in sorted(numbers))
    with open(d + "temperature.dat", "w") as f:
        f.write(temperature_file())
    cards = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *"] + mats
    q.run(exe, d, control_input(static, cards, EPOT + "EPOTSUF 1 11 1 0 0\n" + second + extra, scale))
    times = step_times(d)
    assert len(times) == STEPS and len(set(times)) == STEPS, times
    tag = "CURRENT" if static == 3 else "POTENTIAL" if second == CHARGED else "CHARGE"
    values = per_step(d, tag, 2)
    assert len(values) == STEPS, values
    for k, t in enumerate(times):
        T = {m: T0[m] + RATE[m] * t for m in MATS}
        want = V / per_volt(T) if second == CHARGED else V * per_volt(T)
        close(values[k], want, 1e-9, "%s: %s at step %d" % (name, tag, k + 1))
        if static == 3:
            close(q.json_doc(d)["HEAT"]["JOULE"]["TOTAL"][k], V * V * per_volt(T), 1e-9, "bar: Joule heat at step %d" % (k + 1))
    # A rerun of the solve on the stored system matrices, then of the
    # post-processing alone, replays each step as the whole run made it.
    reruns_replay(exe, d, tag, values, "%s: %%s, step %%d" % name, 1)

# AC: current flow with sigma(T) and fixed eps, electrostatic form with
# eps(T) and fixed sigma; listings at phases 0 and 90 degrees are
# Re(X exp(j theta)).
F = 1000.0
w = 2 * math.pi * F
EPS_R, SIGMA = 3.0, 2.0e-7
AC_CASES = [
    # name, STATIC, material cards, table scale, layer admittance per unit area and length at temperature T
    ("layers_ac", 3, ["%d %r 0 1 0" % (m, EPS_R) for m in MATS], 1.0e-14,
     lambda T: 1e-14 * table_value(T) + 1j * w * EPS_R * q.EPS0),
    ("plates_ac", 2, ["%d 1.0 %r 1 0" % (m, SIGMA) for m in MATS], 1.0e-7,
     lambda T: SIGMA + 1j * w * 1e-7 * table_value(T) * q.EPS0),
]
for name, static, mats, scale, admittance in AC_CASES:
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    area = A_plates  # layers over the whole cross-section: no field outside
    q.box_mesh(d + "pre_geom", xs, ys, zs, CASES[1][3], CASES[1][5])
    with open(d + "temperature.dat", "w") as f:
        f.write(temperature_file())
    cards = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *"] + mats
    text = q.control_input(static, cards, EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n", functions=(1.0, V),
                           print_heat=1 if static == 3 else 0)
    text = text.replace("\n%d 0 0 0 0 0 0 0\n" % static, "\n%d 0 0 0 0 0 1 0\n" % static, 1)
    q.run(exe, d, q.ac_input(text, F, [(1.0, 0.0), (V, 0.0)]) + curve_section(scale))
    I = V / sum((L / 3) / (admittance(T0[m]) * area) for m in MATS)
    value = I if static == 3 else I / (1j * w)
    tag = "CURRENT" if static == 3 else "CHARGE"
    listed = per_step(d, tag, 2)
    for k, theta in enumerate((0.0, math.pi / 2)):
        close(listed[k], (value * cmath.exp(1j * theta)).real, 1e-8, "%s: %s at phase %d" % (name, tag, k))
    if static == 3:
        # Joule heat at a phase: sum sigma_m (A L/3) Re(E_m exp(j theta))^2.
        heat = q.json_doc(d)["HEAT"]["JOULE"]["TOTAL"]
        for k, theta in enumerate((0.0, math.pi / 2)):
            want = sum(1e-14 * table_value(T0[m]) * area * (L / 3) *
                       ((I / (admittance(T0[m]) * area)) * cmath.exp(1j * theta)).real ** 2 for m in MATS)
            close(heat[k], want, 1e-8, "%s: Joule heat at phase %d" % (name, k))
    reruns_replay(exe, d, tag, listed[:2], "%s: %%s, phase %%d" % name, 0)
print("temperature-dependent node-potential cases passed")
