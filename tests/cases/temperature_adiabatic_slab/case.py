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
the plain SIGMA sigma0, step by step to the solver's tolerance.

The dielectric analysis (TRANSIENT 3, POTENTIAL 2, the slab with a
permittivity) takes the same tables: its steps add the conductivity of the
tabled conductors at their temperatures beside the stored permittivity
blocks. The heated runs of the eddy-current and dielectric analyses on
the symmetric matrix, and on the asymmetric one (MATRIX_ASYMMETRICITY 1,
POTENTIAL 2, no tree gauge) solved by ILU-BiCG (SOLVER 1), all meet the
same checks: each element's rise the same in every step, the heat capacity
times the slab's rise in every step its Joule heat (energy conservation,
within 1e-4 of the first step's and 2 % of the analytic power), and the
heat of each layer of bricks (from the rise of its elements) that of the
analytic field, sigma (mu0 H' x)^2 over the layer, within 5e-3 of the
largest layer's (the edge elements' share of the linear field; the
tetrahedra of a brick each take their own share, so the layers, not the
elements, meet the analytic field). There the asymmetric matrix's element
heat is the symmetric matrix's within 1e-5 of the largest element's: E is
fixed by the field, whatever gauge either solve leaves. The default solver
of the asymmetric matrix, ILU-BiCGSTAB, stops at ICCG_CONV with the
conductors' unknowns less converged (their rows weigh some thousandth of
the curl terms in the residual): its element heat jumps by some 1e-3 from
step to step, so its dielectric run is held to the slab's energy balance
alone. In the skin-effect regime the tabled conductivity gives
the flux density of the plain SIGMA on either matrix, with a permittivity
negligible (eps / sigma 1e-17 s) and with one whose displacement current
matters (eps / sigma a step, the permittivity blocks as large as the
conductivity's); and with the permittivity negligible and the element
temperatures rising over the run (20 to 40 degrees, sigma from 1e6 to 2e6)
the dielectric run's flux density is the eddy-current run's (TRANSIENT 1,
the same table and temperatures) within 1e-4 of the largest."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS = 1.0e3, 0.01, 0.005, 10
RHO, C, T0, SLOPE = 1.0, 0.1, 20.0, 0.05
RAMP, DT, STEPS = 1.0e6, 1.0, 10


swap = qvlib.swap
# The analyses the heated and tabled runs take: (name, TRANSIENT, MATRIX_ASYMMETRICITY).
EDDY = ("eddy-current", 1, 0)
FORMS = (EDDY, ("dielectric", 3, 0), ("dielectric, asymmetric matrix", 3, 1))
# The asymmetric matrix solved by ILU-BiCG (SOLVER 1), against the symmetric
# matrix of the same analysis.
EDDY_BICG = ("eddy-current, asymmetric matrix, ILU-BiCG", 1, 1)
DIELECTRIC_BICG = ("dielectric, asymmetric matrix, ILU-BiCG", 3, 1)
BICG = {EDDY_BICG: EDDY, DIELECTRIC_BICG: FORMS[1]}
HEATED = FORMS + tuple(BICG)
EPS_R = 1.0  # the slab's relative permittivity in the heated runs: eps / sigma 1e-14 s


def in_form(text, form, eps_r=EPS_R):
    """The control input in the analysis of form; the dielectric forms take
    POTENTIAL 2 and the slab's (material 1's) relative permittivity eps_r."""
    name, kind, asymmetric = form
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* STATIC * STEP"):
            v = lines[i + 1].split()
            lines[i + 1] = " ".join(v[:3] + [str(kind)] + v[4:])
        elif kind == 3 and line.startswith("* MAT_ID * POTENTIAL"):
            lines[i + 1] = " ".join(lines[i + 1].split()[:9] + [repr(eps_r)])
    t = "\n".join(lines)
    if kind != 3 and not asymmetric:
        return t
    t = qvlib.card(t, "* POTENTIAL * NODAL", "2 0 0 0")
    if form in BICG:
        lines = t.split("\n")
        for i, line in enumerate(lines):
            if line.startswith("* ICCG_CONV"):
                v = lines[i + 1].split()
                lines[i + 1] = " ".join(v[:4] + ["1"] + v[5:])
                break
        t = "\n".join(lines)
    return qvlib.card(t, "* TREE_GAUGE * REGULARIZATION", "-1 0 0 0 0 %d" % asymmetric)


def heated_input(static, sigma_hot, form=EDDY):
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 1 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (STEPS, DT))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % STEPS)
    t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 1 0\n" % SIGMA)
    t = in_form(t, form)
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


def run(exe, work, static, mesh, name, sigma_hot, post_format, form=EDDY):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 %r\n" % T0)
    text = heated_input(static, sigma_hot, form)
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


def slab_powers(ids, table, volume, h):
    """The slab's Joule power per face area in each step whose rise the file
    shows, from its heat capacity: rho c sum(V dT) / dt."""
    return [sum((table[n + 1][j + 1] - table[n][j + 1]) * RHO * C / DT * volume[ids[j]] for j in range(len(ids)))
            / (h * h) for n in range(1, STEPS)]


def heated_checks(exe, work, static, mesh, tets, volume, h, form, failures, layers):
    """The slab heated in form: the constant table (the rise of every step
    the Joule heat of the first) and the sloped one (the explicit
    integration of dT/dt = sigma(T) E^2 / (rho c), per element on the
    symmetric matrices, over the slab on the asymmetric one). Returns the
    element ids and the two runs' temperature tables."""
    label, kind, asymmetric = form
    tag = "" if form == EDDY else ("_dielectric" if kind == 3 else "_eddy") + ("_asymmetric" if asymmetric else "") + \
        ("_bicg" if form in BICG else "")
    strict = form != FORMS[2]  # the default solver of the asymmetric matrix: the slab's balance alone
    ids, table = run(exe, work, static, mesh, "constant" + tag, SIGMA, 3, form)
    if sorted(ids) != sorted(t[0] for t in tets if t[1] == 1):
        qvlib.fail("%s: the file lists %d elements, the slab has %d"
                   % (label, len(ids), sum(1 for t in tets if t[1] == 1)))
    rise = [table[2][j + 1] - T0 for j in range(len(ids))]
    for j in range(len(ids)):
        if table[0][j + 1] != T0 or table[1][j + 1] != T0:
            failures.append("%s: element %d does not start at T0 in rows 1 and 2" % (label, ids[j]))
        for n in range(1, STEPS + 1):
            expected = T0 + (n - 1) * rise[j]
            if strict and abs(table[n][j + 1] - expected) > 1e-8 * n * abs(expected):  # 9 digits kept
                failures.append("%s: element %d, step %d: %r, T0 + N dT = %r" % (label, ids[j], n, table[n][j + 1],
                                                                                expected))
                break
    powers = slab_powers(ids, table, volume, h)
    power = powers[0]
    drift = max(abs(p / power - 1.0) for p in powers)
    analytic = SIGMA * (qvlib.MU0 * RAMP) ** 2 * D ** 3 / 12.0
    print("%s, constant sigma: Joule power %.6e W/m2 from the temperature rise, analytic %.6e W/m2; the steps' "
          "heat %.2e apart" % (label, power, analytic, drift))
    if abs(power - analytic) > 0.02 * analytic:
        failures.append("%s: slab power %.6e against %.6e" % (label, power, analytic))
    if drift > 1e-4:
        failures.append("%s: the steps' slab power %.3e apart" % (label, drift))
    # Each layer's heat, from its elements' rise in the last step, against
    # sigma (mu0 H' x)^2 over the layer.
    heat = {}
    for j, e in enumerate(ids):
        heat[layers[e]] = heat.get(layers[e], 0.0) + (table[STEPS][j + 1] - table[STEPS - 1][j + 1]) * RHO * C / DT * volume[e]
    exact = {}
    for k in heat:
        x0, x1 = -D / 2 + k * h, -D / 2 + (k + 1) * h
        exact[k] = SIGMA * (qvlib.MU0 * RAMP) ** 2 * h * h * (x1 ** 3 - x0 ** 3) / 3.0
    layer_gap = max(abs(heat[k] - exact[k]) for k in exact) / max(exact.values())
    print("%s, constant sigma: the layers' heat %.2e of the largest layer's off the analytic field (%d layers)"
          % (label, layer_gap, len(exact)))
    if len(exact) != CELLS or (strict and layer_gap > 5e-3):
        failures.append("%s: the layers' heat %.3e off the analytic field" % (label, layer_gap))
    # sigma(T), linear in T.
    ids2, hot = run(exe, work, static, mesh, "variable" + tag, SIGMA * (1.0 + SLOPE * 100.0), 2, form)
    if ids2 != ids:
        qvlib.fail("%s: the two runs list different elements" % label)
    worst_euler = worst_exact = worst_slab = 0.0
    for n in range(1, STEPS):
        # The slab's rise in step n against the heating law at the
        # temperatures the step was solved with.
        got = sum((hot[n + 1][j + 1] - hot[n][j + 1]) * volume[ids[j]] for j in range(len(ids)))
        law = sum(rise[j] * (1.0 + SLOPE * (hot[n][j + 1] - T0)) * volume[ids[j]] for j in range(len(ids)))
        worst_slab = max(worst_slab, abs(got / law - 1.0))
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
    print("%s, sigma(T): largest deviation from the explicit integration %.3e, from the exact solution %.3e "
          "(relative to the rise); the slab's rise %.2e off the heating law" % (label, worst_euler, worst_exact,
                                                                              worst_slab))
    if worst_slab > 1e-4:
        failures.append("%s, sigma(T): the slab's rise %.3e off the heating law" % (label, worst_slab))
    if strict and worst_euler > 1e-3:
        failures.append("%s, sigma(T): %.3e off the explicit integration" % (label, worst_euler))
    if worst_exact > 0.05:
        failures.append("%s, sigma(T): %.3e off the exact solution" % (label, worst_exact))
    return ids, table, hot


def skin_input(static, form, eps_r=EPS_R, tabled=False):
    """The skin-effect runs: four steps of 2e-5 s, sigma 1e6 S/m plain or
    from table 3 at the element temperature."""
    t = swap(static, "1 0.0 1.0 1 0 0 0 0 0 0\n", "4 0.0 2e-05 1 0 0 0 0 0 0\n")
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 4 1 1 0 0 0\n")
    t = swap(t, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 1 0 0 0 0 0\n")
    if tabled:
        t = swap(t, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 1 0\n")
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 1 1 0 0 0 3 0\n")
        t += "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n0 0\n40 2e6\n"
    else:
        t = swap(t, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 1e6 1 0 0 0 0 0\n")
    return in_form(t, form, eps_r)


def skin_run(exe, work, name, text, mesh, temperatures="1 1 1 0 0 0\n1\n0.0 20.0\n"):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n" + temperatures)
    qvlib.run(exe, rundir, text, mesh)
    return qvlib.magnetic_csv(rundir)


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
    layers = {t[0]: int((sum(nodes[n][0] for n in t[2:]) / 4.0 + D / 2) // h) for t in tets if t[1] == 1}
    failures = []
    heated = {}
    for form in HEATED:
        heated[form] = heated_checks(exe, work, static, mesh, tets, volume, h, form, failures, layers)
    # The asymmetric matrix's element heat (the rise of the constant run) is
    # the symmetric matrix's.
    for asymmetric, symmetric in BICG.items():
        a, b = heated[symmetric][1], heated[asymmetric][1]
        if heated[symmetric][0] != heated[asymmetric][0]:
            qvlib.fail("%s: the runs list different elements" % asymmetric[0])
        rise = [a[STEPS][j] - a[STEPS - 1][j] for j in range(1, len(a[0]))]
        gap = max(abs(b[STEPS][j] - b[STEPS - 1][j] - rise[j - 1]) for j in range(1, len(a[0]))) / max(rise)
        print("%s: element heat %.2e of the largest element's off the symmetric matrix's" % (asymmetric[0], gap))
        if gap > 1e-5:
            failures.append("%s: element heat %.3e off the symmetric matrix's" % (asymmetric[0], gap))
    ids, table, hot = heated[EDDY]
    # The conductivity of the step matrices from a table.
    skin = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=3, energy=0,
                               iccg_conv=1.0e-12, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    # eps / sigma a step: the displacement current of the slab matters.
    lossy = 1.0e6 * 2e-05 / 8.854187817e-12
    rows = [(form, EPS_R) for form in FORMS] + [(form, lossy) for form in FORMS if form[1] == 3]
    for form, eps_r in rows:
        tag = "%s_%d%s" % (form[1], form[2], "_lossy" if eps_r != EPS_R else "")
        a = skin_run(exe, work, "plain_" + tag, skin_input(skin, form, eps_r), mesh)
        b = skin_run(exe, work, "tabled_" + tag, skin_input(skin, form, eps_r, tabled=True), mesh)
        scale = max(r[8] for r in a)
        worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra[5:8], rb[5:8]))
        spread = max(abs(r[7] - qvlib.MU0 * RAMP * 4 * 2e-05) for r in a if r[1] == 1)
        print("skin regime, %s%s: largest difference of B %.3e T of %.3e T; eddy field %.3e T"
              % (form[0], ", eps / sigma a step" if eps_r != EPS_R else "", worst, scale, spread))
        if len(a) != len(b) or worst > 1e-6 * scale:
            failures.append("%s: the tabled conductivity differs from SIGMA: %.3e T of %.3e T" % (tag, worst, scale))
        if spread < 1e-3 * scale:
            failures.append("%s: no eddy field in the skin-effect runs (%.3e T)" % (tag, spread))
    # Temperatures rising over the run: the dielectric run with a negligible
    # permittivity is the eddy-current run.
    rising = "2 1 1 0 0 0\n1\n0.0 20.0\n8e-05 40.0\n"
    eddy = skin_run(exe, work, "rising_eddy", skin_input(skin, EDDY, tabled=True), mesh, rising)
    scale = max(r[8] for r in eddy)
    held = qvlib.magnetic_csv(os.path.join(work, "tabled_1_0"))
    change = max(abs(x - y) for ra, rb in zip(eddy, held) for x, y in zip(ra[5:8], rb[5:8]))
    print("rising temperatures: B %.3e T of %.3e T off the run held at 20 degrees" % (change, scale))
    if change < 1e-2 * scale:
        failures.append("the rising temperatures leave B as at 20 degrees (%.3e T)" % change)
    for form in FORMS[1:]:
        got = skin_run(exe, work, "rising_%d_%d" % form[1:], skin_input(skin, form, tabled=True), mesh, rising)
        worst = max(abs(x - y) for ra, rb in zip(eddy, got) for x, y in zip(ra[5:8], rb[5:8]))
        print("rising temperatures, %s: B %.3e T of %.3e T off the eddy-current run" % (form[0], worst, scale))
        if len(got) != len(eddy) or worst > 1e-4 * scale:
            failures.append("rising temperatures, %s: B %.3e T of %.3e T off the eddy-current run"
                            % (form[0], worst, scale))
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
