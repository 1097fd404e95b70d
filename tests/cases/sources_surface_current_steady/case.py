"""SUFCUR terminals in steady-current runs with the scalar potential itself
(PHI_OPTION 1), against what fixes their current:

(a) the bar of ../sources_surface_current_bar (A = 0.01 m x 0.02 m, L = 0.1 m,
    sigma = 1e3 S/m) fed with I = 100 A through its z = 0 end, at rest: the
    static run carries J = I/A along +z in every element and loses
    I^2 L / (sigma A), and stores the magnetic energy of the settled steps
    of a run in time (THETA 1) within 1e-6; the transient runs of
    PHI_OPTION 1 and 0 agree at every step and their last step is the
    static run's;
(a') a coaxial line: a round conductor r < a at rest fed with I through its
    z = 0 end, the current returning through the Bn = 0 wall r = b, a slice
    of height h: the static run gives B = mu0 I / (2 pi r) outside and
    mu0 I r / (2 pi a^2) inside, the energy (mu0 I^2 h / 4 pi)(1/4 +
    ln(b/a)) and, as the series of a CIRCUIT on a current supply, the flux
    linkage 2 W / I of that energy and L I of the analytic inductance; every
    element's B is that of the settled steps of the same line in time;
(b) the plate of ../steady_current_eddy_brake moving at v under its magnets
    on a regular mesh, fed with I through its y = 0 face: through every
    layer across y flows I (the eddy current of the motion closes in each
    layer), and PHI_OPTION 1 gives PHI_OPTION 0's current in every element
    at every step of a transient run, whose last step is the static run's,
    in the moving and in the fixed frame (FIXED_COORDINATE 0 and 1);
(c) the two bars of ../steady_current_circuit above the moving plate, each a
    SUFCUR series fed at one end, in series on one voltage supply V: with
    PHI_OPTION 0 the transient run rises to V / (2R), R = W / (sigma_b A);
    with PHI_OPTION 1 every step carries PHI_OPTION 0's supply current, on
    a CIRCUIT (THETA 1 and 1/2; also with a supply of V on each bar) and on
    a NETWORK; a static run on a current
    supply I loses 2 I^2 R in the bars, and the plate under their field
    the loss of the settled steps in time; on a voltage supply it is refused
    when the control input is read; one terminal on the moving plate and on
    a bar at rest apart from it stops before the solve;
(d) the plate's terminal of (b) on a CIRCUIT with an external resistor and a
    voltage supply: PHI_OPTION 1 carries PHI_OPTION 0's supply current in
    every step (the terminal's current enters the moving rows with their
    weight, its potential the supply row as it is);
(f) the two bars of (c) and a COIL series (a hairpin of bars above them,
    in a reduced-potential region over the magnet row) on one voltage
    supply V, and on two supplies (the coil on its own): with PHI_OPTION 1
    every step carries PHI_OPTION 0's supply currents (1e-7 of V / 2R), the
    coil moving along x (MOTION 1: the supply rows follow its position) at
    THETA 1 and 1/2, also on a NETWORK, and held (MOTION 0); each series of a
    supply takes its own factors (the coil's first on the supply gave the
    bars 1/dt times the current);
(e) the bar of (a) on I cos(2 pi t / T), 8 steps a period, with the
    time-periodic correction (full and simplified, anti-periodic and
    periodic, THETA 1 and 2/3): every step's loss with PHI_OPTION 1 within
    1e-6 of PHI_OPTION 0's, the steps right after the corrections among
    them; at THETA 1 also the Ohmic loss of the current the replay's
    centred window takes, R ((I(t_k) + I(t_k+1)) / 2)^2 (J = I/A).
"""
import math
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sources_lib"))
import qvlib  # noqa: E402
from conductor_checks import current_rows, layer_flux, read_mesh  # noqa: E402

brake = qvlib.sibling_case("steady_current_eddy_brake", "brake")
circuit = qvlib.sibling_case("steady_current_circuit", "circuit")
circuit.brake.material = circuit.material  # the brake's grid with the two bars in the magnets' place

STEPS, DT = 12, 5.0e-3


def kind(text, static, phi, fixed=0):
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d 0 0 0 1" % (static, 1 - static))
    return qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d %d" % (phi, fixed))


def backward_euler(text, theta=1.0):
    return qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 %r " % theta)


def same_currents(what, a, b, scale, tol=1e-6):
    """Two runs' supply currents step by step, within tol of scale."""
    if len(a) != len(b) or not a:
        qvlib.fail("%s: %d and %d steps of supply currents" % (what, len(a), len(b)))
    worst = max(abs(x - y) for x, y in zip(a, b))
    if worst > tol * scale:
        qvlib.fail("%s: the supply currents differ by %.3e of the scale" % (what, worst / scale))
    return worst / scale


def network_currents(rundir, element):
    text = open(os.path.join(rundir, "output")).read()
    rows = [float(m) for m in re.findall(r"Network elements\s+\*+\n.*\n(?:.*\n)*?\s+%d\s+(\S+)\s+\S+" % element,
                                         text)]
    if not rows:
        qvlib.fail("no current of network element %d in %s/output" % (element, rundir))
    return rows


def transient(text, steps=STEPS, dt=DT):
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)


def run(exe, work, name, text, mesh):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    open(os.path.join(rundir, "pre_geom"), "w").write(mesh)
    doc = qvlib.run(exe, rundir, text)
    return rundir, doc


def same_sets(what, a, b, scale, tol=1e-6):
    if len(a) != len(b) or not a:
        qvlib.fail("%s: %d and %d steps of currents" % (what, len(a), len(b)))
    worst = 0.0
    for ra, rb in zip(a, b):
        if sorted(ra) != sorted(rb):
            qvlib.fail("%s: different elements carry current" % what)
        worst = max([worst] + [abs(ra[n][c] - rb[n][c]) for n in ra for c in range(3)])
    if worst > tol * scale:
        qvlib.fail("%s: the currents differ by %.3e of the scale" % (what, worst / scale))
    return worst / scale


def bar(exe, work):
    src = os.path.join(HERE, "..", "sources_surface_current_bar")
    mesh = open(os.path.join(src, "pre_geom")).read()
    text = open(os.path.join(src, "input")).read()
    text = qvlib.swap(text, "0 0 0 0 0 0 0 0\n* NO_MAT_IDS", "0 0 0 0 0 0 0 0\n* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS")
    I, A, L, sigma = 100.0, 0.01 * 0.02, 0.1, 1e3
    _, elements = read_mesh(os.path.join(src, "pre_geom"))
    bar_elements = sorted(n for n, (m, _) in elements.items() if m == 2)
    static, doc = run(exe, work, "bar_static", with_energy(kind(text, 1, 1)), mesh)
    # The static step carries the terminal's current into the field: the
    # energy of the settled steps of the run in time (the bar's time
    # constant mu0 sigma A is 1e-7 s, a step 1 ms).
    _, settled = run(exe, work, "bar_settled", with_energy(transient(kind(text, 0, 1), 3, 1.0e-3), 1.0), mesh)
    W, Wt = (d["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"][-1][0] for d in (doc, settled))
    if not Wt > 0.0 or abs(W - Wt) > 1e-6 * Wt:
        qvlib.fail("the static bar stores %.9e J, the settled steps in time %.9e J" % (W, Wt))
    rows = current_rows(os.path.join(static, "current"))[-1]
    if sorted(rows) != bar_elements:
        qvlib.fail("the static bar: the current file lists other elements than the bar's")
    for n, J in rows.items():
        if abs(J[2] - I / A) > 1e-6 * I / A or abs(J[0]) + abs(J[1]) > 1e-6 * I / A:
            qvlib.fail("the static bar: element %d carries %s, not I/A along +z" % (n, J[:3]))
    P = I * I * L / (sigma * A)
    loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    if abs(loss - P) > 1e-6 * P:
        qvlib.fail("the static bar loses %.9e W, not I^2 L/(sigma A) = %.9e W" % (loss, P))
    sets = {}
    for phi in (1, 0):
        rundir, _ = run(exe, work, "bar_transient_%d" % phi, transient(kind(text, 0, phi), 3, 1.0e-3), mesh)
        sets[phi] = current_rows(os.path.join(rundir, "current"))
    d = same_sets("the transient bar with PHI_OPTION 1 and 0", sets[1], sets[0], I / A)
    s = same_sets("the transient bar's last step and the static run", sets[1][-1:], [rows], I / A)
    print("bar: static J = I/A in %d elements, loss %.9e W (I^2 L/(sigma A) %.9e W), energy %.9e J (settled "
          "steps %.9e J); transient PHI_OPTION 1 against 0 %.1e, last step against static %.1e of I/A"
          % (len(rows), loss, P, W, Wt, d, s))


def with_energy(text, theta=0.0):
    """The printed magnetic energy, the element field file, solves to 1e-12
    (the step's THETA given)."""
    text = qvlib.with_card(text, "* ICCG_CONV * ACCEL_FACTOR", "1.0e-12 1.0 1.2 10 0 %r 0 0 0" % theta)
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 1 1 0 0 0 0 1 0 0 0 0")
    return qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 0 1 0")


def element_fields(rundir):
    """{element: (Bx, By, Bz)} of the last step of the element field file."""
    rows = {}
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("STEP"):
            rows = {}
        v = line.split()
        if len(v) == 5 and v[0].isdigit():
            rows[int(v[0])] = tuple(float(x) for x in v[1:4])
    if not rows:
        qvlib.fail("%s: no element field rows" % rundir)
    return rows


def coax(exe, work):
    """A round conductor r < a along z (prisms round the axis, hexahedra
    outside) in air to the Bn = 0 wall r = b, a slice 0 < z < h fed through
    its z = 0 end: the current returns through the wall, and the field is
    that of a coaxial line."""
    I, a, b, h, nt, nc, na = 100.0, 0.01, 0.03, 0.01, 48, 4, 10
    mu0 = 4.0e-7 * math.pi
    rs = [a * k / nc for k in range(1, nc + 1)] + [a * (b / a) ** (k / na) for k in range(1, na + 1)]
    per_level = 1 + nt * len(rs)

    def node(i, j, k):  # ring i at angle j, level k; i = -1 the axis
        return 1 + k * per_level + (0 if i < 0 else 1 + i + len(rs) * (j % nt))

    nodes = [(r * math.cos(2 * math.pi * j / nt), r * math.sin(2 * math.pi * j / nt), z) if i >= 0 else (0.0, 0.0, z)
             for z in (0.0, h) for i, j, r in [(-1, 0, 0.0)] + [(i, j, r) for j in range(nt) for i, r in
                                                                  enumerate(rs)]]
    elements, faces, radius = [], [], {}
    for j in range(nt):
        elements.append((306, 2, [node(-1, 0, 0), node(0, j, 0), node(0, j + 1, 0),
                                  node(-1, 0, 1), node(0, j, 1), node(0, j + 1, 1)]))
        faces.append((203, 10, [node(-1, 0, 0), node(0, j, 0), node(0, j + 1, 0)]))
        radius[len(elements)] = rs[0] * 2.0 / 3.0 * math.cos(math.pi / nt)
        for i in range(len(rs) - 1):
            corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            m = 2 if rs[i + 1] < a * (1 + 1e-9) else 1
            elements.append((308, m, [node(p, t, 0) for p, t in corners] + [node(p, t, 1) for p, t in corners]))
            radius[len(elements)] = (rs[i] + rs[i + 1]) / 2 * math.cos(math.pi / nt)
            if m == 2:
                faces.append((204, 10, [node(p, t, 0) for p, t in corners]))
    path = os.path.join(work, "coax_mesh")
    qvlib.write_native(path, "coaxial line", nodes, elements + faces)
    mesh = open(path).read()
    src = os.path.join(HERE, "..", "sources_surface_current_bar")
    text = open(os.path.join(src, "input")).read()
    text = qvlib.swap(text, "0 0 0 0 0 0 0 0\n* NO_MAT_IDS", "0 0 0 0 0 0 0 0\n* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS")
    # As the series of a CIRCUIT on a current supply of I (time function 1).
    series = qvlib.swap(text, "SUFCUR 7 1 10 100.0 0 0\n", "SUFCUR 7 0 10 1.0 0 2\nCIRCUIT\n* NO_SERIES * "
                        "NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
                        "1 1 0 2 2 1 0\n* SERIES_IDS *\n7\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\nEND\n")
    series = qvlib.swap(series, "\n1 0 0 0 0 0 0\n", "\n%r 0 0 0 0 0 0\n" % I)
    static, doc = run(exe, work, "coax_static", with_energy(kind(series, 1, 1)), mesh)
    settled, _ = run(exe, work, "coax_settled", with_energy(transient(kind(text, 0, 1), 3, 1.0e-3), 1.0), mesh)
    W = doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"][-1][0]
    psi = doc["SOURCES"]["FLUX"]["7"][-1]
    exact = mu0 * I * I * h / (4 * math.pi) * (0.25 + math.log(b / a))
    fields, reference = element_fields(static), element_fields(settled)
    if sorted(fields) != sorted(radius) or sorted(reference) != sorted(radius):
        qvlib.fail("the coax: the field files list other elements than the mesh's")
    peak = mu0 * I / (2 * math.pi * a)
    settled_err = max(abs(fields[n][k] - reference[n][k]) for n in fields for k in range(3)) / peak
    worst = 0.0
    for n, r in radius.items():
        Bx, By, Bz = fields[n]
        # the element's centre stands at angle 2 pi (j + 1/2) / nt
        j = (n - 1) // len(rs)
        t = 2 * math.pi * (j + 0.5) / nt
        exact_B = mu0 * I / (2 * math.pi) * (r / (a * a) if r < a else 1.0 / r)
        worst = max(worst, math.hypot(Bx + exact_B * math.sin(t), By - exact_B * math.cos(t), Bz) / peak)
    print("coax: static energy %.6e J (analytic %.6e J, %+.3f %%), flux linkage %.6e Wb (2 W / I %.6e Wb, L I %.6e "
          "Wb), B within %.2e of mu0 I / (2 pi a) of the analytic field and %.1e of the settled steps'"
          % (W, exact, 100 * (W / exact - 1), psi, 2 * W / I, 2 * exact / I, worst, settled_err))
    if abs(W - exact) > 1e-2 * exact or abs(psi - 2 * W / I) > 1e-6 * psi or abs(psi - 2 * exact / I) > 1e-2 * psi:
        qvlib.fail("the coax: energy %.6e J (analytic %.6e J), flux linkage %.6e Wb (2 W / I %.6e Wb)"
                   % (W, exact, psi, 2 * W / I))
    if worst > 0.03 or settled_err > 1e-6:
        qvlib.fail("the coax: B %.2e of the peak off the analytic field, %.1e off the settled steps'"
                   % (worst, settled_err))


def bar_corrected(exe, work):
    src = os.path.join(HERE, "..", "sources_surface_current_bar")
    mesh = open(os.path.join(src, "pre_geom")).read()
    text = open(os.path.join(src, "input")).read()
    text = qvlib.swap(text, "0 0 0 0 0 0 0 0\n* NO_MAT_IDS", "0 0 0 0 0 0 0 0\n* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS")
    I, A, L, sigma, per, dt = 100.0, 0.01 * 0.02, 0.1, 1e3, 8, 1.0e-3
    R = L / (sigma * A)
    # the terminal's current: I cos(2 pi t / T)
    text = qvlib.swap(text, "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "0 0 0 0 %r 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (1.0, per * dt))
    current = lambda t: I * math.cos(2 * math.pi * t / (per * dt))
    steps = 3 * per
    for theta in (1.0, 2.0 / 3.0):
        for n_correct, option in ((-per // 2, 0), (per, 0), (-per // 2, 1), (per, 1)):
            losses = {}
            for phi in (0, 1):
                body = transient(kind(text, 0, phi), steps, dt)
                body = qvlib.with_card(body, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 %d 0 0" % (steps, dt, n_correct, option))
                body = qvlib.swap(body, "\n1.0e-6 1.0 1.2 10 0 0 ", "\n1.0e-10 1.0 1.2 10 0 %r " % theta)
                _, doc = run(exe, work, "bar_corrected_%d_%d_%.2f_%d" % (n_correct, option, theta, phi), body, mesh)
                losses[phi] = list(doc["HEAT"]["JOULE"]["TOTAL"])
            peak = I * I * R
            if len(losses[1]) != len(losses[0]) or len(losses[1]) < steps - 1:
                qvlib.fail("the corrected bar: %d and %d losses" % (len(losses[1]), len(losses[0])))
            d = max(abs(a - b) for a, b in zip(losses[1], losses[0])) / peak
            ohm = 0.0
            if theta == 1.0:
                # (the losses start at the second step, the centre of the window of steps 1 to 3)
                ohm = max(abs(P - R * ((current((k + 1) * dt) + current((k + 2) * dt)) / 2) ** 2)
                          for k, P in enumerate(losses[1])) / peak
            what = "the bar with N_CORRECT %d TP_EEC_OPTION %d at THETA %.3g" % (n_correct, option, theta)
            if d > 1e-6 or ohm > 1e-6:
                qvlib.fail("%s: PHI_OPTION 1 %.2e of I^2 R off PHI_OPTION 0's loss, %.2e off the Ohmic loss"
                           % (what, d, ohm))
            print("%s: every step's loss with PHI_OPTION 1 within %.1e of PHI_OPTION 0's%s" %
                  (what, d, ", %.1e of the Ohmic loss" % ohm if theta == 1.0 else ""))


def plate_faces(path, sid):
    """The quadrilaterals of the plate's y = 0 face (surface id sid) put into
    the brake's grid."""
    lines, nodes, xs, ys, zs, count = qvlib.box_grid_of_native_mesh(path)
    quads = []
    for i in range(len(xs) - 1):
        for k in range(len(zs) - 1):
            if brake.PLATE[0] < (zs[k] + zs[k + 1]) / 2 < brake.PLATE[1]:
                count += 1
                n = [nodes[(xs[i], ys[0], zs[k])], nodes[(xs[i + 1], ys[0], zs[k])],
                     nodes[(xs[i + 1], ys[0], zs[k + 1])], nodes[(xs[i], ys[0], zs[k + 1])]]
                quads.append("%12d%12d%12d" % (count, 204, sid) + "".join("%12d" % v for v in n))
    open(path, "w").write("\n".join(lines[:-1] + quads + lines[-1:]) + "\n")


def moving_plate(exe, work, layers, v):
    I = 100.0
    path = os.path.join(work, "plate_mesh")
    brake.write_mesh(path, layers, ny=2)
    plate_faces(path, 12)
    mesh = open(path).read()
    text = brake.control_input(v, layers, potential=2)
    text = qvlib.swap(text, "*END of SOURCE *", "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * "
                      "INTEGRATED_MAT_ID *\nSUFCUR 7 1 12 %r 0 0\n*END of SOURCE *" % I)
    _, elements = read_mesh(path)
    runs = {}
    for name, body in (("static", kind(text, 1, 1)), ("static_fixed", kind(text, 1, 1, 1)), ("transient_1", transient(kind(text, 0, 1), 24)),
                       ("transient_0", transient(kind(text, 0, 0), 24))):
        rundir, _ = run(exe, work, "plate_" + name, body, mesh)
        runs[name] = current_rows(os.path.join(rundir, "current"))
    scale = I / (brake.PERIOD * (brake.PLATE[1] - brake.PLATE[0]))
    for name, sets in runs.items():
        rows = {n: J for n, J in sets[-1].items() if elements[n][0] == 2}
        for lo, hi in ((0.0, brake.WIDTH / 2), (brake.WIDTH / 2, brake.WIDTH)):
            flux = layer_flux(elements, rows, 1, lo, hi)
            if abs(flux - I) > 1e-6 * I:
                qvlib.fail("the moving plate (%s): %.9e A through the layer %g < y < %g, not I" % (name, flux, lo, hi))
        # the plate's eddy current runs along y, rising and falling along x
        eddy = max(J[1] for J in rows.values()) - min(J[1] for J in rows.values())
        if name == "static" and not eddy > 1e-2 * scale:
            qvlib.fail("the moving plate carries no eddy current: the case does not tell")
    d = same_sets("the moving plate with PHI_OPTION 1 and 0", runs["transient_1"], runs["transient_0"], scale)
    s = same_sets("the moving plate's last step and the static run", runs["transient_1"][-1:], runs["static"][-1:],
                  scale, 1e-5)
    f = same_sets("the moving plate's static run in the fixed and the moving frame", runs["static_fixed"][-1:],
                  runs["static"][-1:], scale)
    print("moving plate at %g m/s: I through every layer; transient PHI_OPTION 1 against 0 %.1e, last step against "
          "static %.1e, fixed frame against moving %.1e of I/A" % (v, d, s, f))


def series(exe, work, layers, v):
    cell = circuit.write_mesh(os.path.join(work, "series_mesh"), layers)
    mesh = open(os.path.join(work, "series_mesh")).read()
    sources = ("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
               "SUFCUR 7 0 10 1.0 0 3\nSUFCUR 8 0 11 1.0 0 4\n")
    text = circuit.circuit_input(v, layers)
    start = text.index("*DCCURR")
    text = text[:start] + sources + text[text.index("CIRCUIT\n"):]
    for m in (3, 4):
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % m, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (m, circuit.SIGMA_BAR))
    text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 1 0")
    I = circuit.I
    body = backward_euler(transient(kind(text, 0, 0), circuit.STEPS, circuit.DT))
    rundir, _ = run(exe, work, "series_transient", body, mesh)
    a = circuit.supply_currents(rundir)
    if abs(a[-1] - I) > 1e-3 * I or not a[0] < 0.9 * I:
        qvlib.fail("the transient series does not rise to V / 2R: %s A" % a)
    # One terminal on the moving plate and on a bar at rest apart from it:
    # their current balances are weighted differently, and the run stops
    # before the solve, naming the bar.
    mixed = os.path.join(work, "mixed")
    os.makedirs(mixed, exist_ok=True)
    circuit.write_mesh(os.path.join(mixed, "pre_geom"), layers)
    plate_faces(os.path.join(mixed, "pre_geom"), 10)
    own = text[:text.index(sources)] + "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * " \
        "INTEGRATED_MAT_ID *\nSUFCUR 7 0 10 100.0 0 0\n" + text[text.index("*END of SOURCE *"):]
    qvlib.expect_stopped_after_mesh(exe, mixed, kind(own, 1, 1), "SUFCUR source series ID 7 feeds conductors that "
                                    "move on a regular mesh (or touch one) and conductors at rest apart from them "
                                    "(material 3)", "solutions")
    print("series at %g m/s with PHI_OPTION 0: first step %.4e A, last %.9e A (V / 2R %.9e A)" % (v, a[0], a[-1], I))
    # With the scalar potential itself the supply rows take the terminals'
    # potentials times the step and the field rows the supply's current:
    # every step carries PHI_OPTION 0's current, on a CIRCUIT and a NETWORK.
    network = text[:text.index("CIRCUIT\n")] + "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 3 7\nFEM 3 3 1 8\nEND\n" + \
        text[text.index("END\n", text.index("CIRCUIT\n")) + 4:]
    # Two supplies, one a bar (K of zeros beside the ones), the same V each.
    apart = qvlib.swap(text, "2 1 0 2 2 0 0\n* SERIES_IDS *\n7 8\n* K *\n1\n1\n", "2 2 0 2 2 0 0\n* SERIES_IDS *\n7 8\n"
                       "* K *\n1 0\n0 1\n")
    apart = qvlib.swap(apart, "1 1 1 0.0\nEND", "1 1 1 0.0\n2 1 1 0.0\nEND")
    reference = {(text, 1.0): a}
    for drive, theta in (("circuit", 1.0), ("circuit", 0.5), ("network", 1.0), ("pair of supplies", 1.0)):
        source = {"circuit": text, "network": network, "pair of supplies": apart}[drive]
        plain = apart if drive == "pair of supplies" else text
        if (plain, theta) not in reference:
            rundir, _ = run(exe, work, "series_%s_%r" % (drive, theta),
                            backward_euler(transient(kind(plain, 0, 0), circuit.STEPS, circuit.DT), theta), mesh)
            reference[plain, theta] = circuit.supply_currents(rundir)
        rundir, _ = run(exe, work, "series_phi_%s_%r" % (drive, theta),
                        backward_euler(transient(kind(source, 0, 1), circuit.STEPS, circuit.DT), theta), mesh)
        got = network_currents(rundir, 2) if drive == "network" else circuit.supply_currents(rundir)
        d = same_currents("the series on a %s with PHI_OPTION 1 and 0 at THETA %g" % (drive, theta), got,
                          reference[plain, theta][:len(got)], I)
        print("series on a %s at THETA %g with PHI_OPTION 1: %d steps against PHI_OPTION 0 %.1e of V / 2R"
              % (drive, theta, len(got), d))
    given_start(exe, work, text, network, mesh)
    # A static run solves the supplies alone: a current supply gives the
    # bars their current, a voltage supply has no resistance of theirs.
    Is = 3.0
    rundir, doc = run(exe, work, "series_static_current",
                      kind(qvlib.swap(text, "1 1 1 0.0\nEND", "1 0 1 0.0\nEND"), 1, 1).replace(
                          "\n%r 0 0 0 0 0 0\n" % circuit.V, "\n%r 0 0 0 0 0 0\n" % Is), mesh)
    # The bars (materials 3 and 4) lose 2 I^2 R; their field drives eddy
    # currents in the plate (material 2) moving under them, as in the
    # settled steps of the same supply in time.
    joule = doc["HEAT"]["JOULE"]
    loss, P = joule["3"][-1] + joule["4"][-1], 2 * Is * Is * circuit.R
    if abs(loss - P) > 1e-6 * P:
        qvlib.fail("the static series on a current supply loses %.9e W, not 2 I^2 R = %.9e W" % (loss, P))
    _, settled = run(exe, work, "series_settled_current", backward_euler(transient(kind(qvlib.swap(
        text, "1 1 1 0.0\nEND", "1 0 1 0.0\nEND"), 0, 1), circuit.STEPS, circuit.DT)).replace(
            "\n%r 0 0 0 0 0 0\n" % circuit.V, "\n%r 0 0 0 0 0 0\n" % Is), mesh)
    plate, reference = joule["2"][-1], settled["HEAT"]["JOULE"]["2"][-1]
    if not reference > 0.0 or abs(plate - reference) > 1e-6 * reference:
        qvlib.fail("the static series on a current supply: the moving plate loses %.9e W under the bars' field, "
                   "the settled steps in time %.9e W" % (plate, reference))
    print("static series on a current supply of %g A: loss %.9e W (2 I^2 R %.9e W), the moving plate's under "
          "their field %.9e W (settled steps in time %.9e W)" % (Is, loss, P, plate, reference))
    qvlib.expect_refused_at_input(exe, os.path.join(work, "series_static_voltage"), kind(text, 1, 1),
                                  "SUFCUR source series ID 7 of a CIRCUIT or NETWORK with a voltage supply in a "
                                  "static steady-current run is not defined")
    return cell


def given_start(exe, work, text, network, mesh):
    """The supply given INITIAL_CURRENT I0 = 2 V / 2R (on a CIRCUIT, and a
    NETWORK's SETI) without a stored field: every stored step is the
    two-run path's (the static run with PHI_OPTION 1 on a current supply of
    I0, then the same transient run restarted from its solutions): with
    PHI_OPTION 1 the field rows to 1e-10 of their largest value, the supply
    current to 1e-10 of I0. With PHI_OPTION 0 the conductor's unknowns are
    the time integral of its potential, which the one run starts from 0 and
    the restart from the static potential: every unknown's change from the
    start to each step, and the start's other unknowns, to 1e-10 of their
    largest value; the supply current to 1e-10 of I0. With the bars'
    conductivity from a table at their temperature (TEMP_DEPEND), every
    step's supply current is that of the bars of the constant conductivity
    of the table at that temperature, with PHI_OPTION 1 and 0 (1e-9 of I0;
    measured with the tabled bars left out of the start: with PHI_OPTION 1
    the first step took a quarter of their current). With bar 1 reaching
    down to the moving plate (PHI_OPTION 0) the given start stops right
    after the mesh is read."""
    I0 = 2.0 * circuit.I

    def tight(t):
        return qvlib.swap(t, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 ", "* MAX_ITERATIONS *\n1e-14 1.0 100 1000 ")

    static = kind(qvlib.swap(text, "1 1 1 0.0\nEND", "1 0 1 0.0\nEND"), 1, 1).replace(
        "\n%r 0 0 0 0 0 0\n" % circuit.V, "\n%r 0 0 0 0 0 0\n" % I0)
    static_dir, _ = run(exe, work, "given_static", tight(static), mesh)
    for phi in (1, 0):
        for drive, source, zero, start in (
                ("circuit", text, "1 1 1 0.0\nEND", "1 1 1 %r\nEND" % I0),
                ("network", network, "FEM 3 3 1 8\nEND", "FEM 3 3 1 8\nSETI 1 %r\nEND" % I0)):
            name = "given_%s_phi_%d" % (drive, phi)
            given = tight(backward_euler(transient(kind(qvlib.swap(source, zero, start), 0, phi), circuit.STEPS,
                                                   circuit.DT)))
            one_dir, _ = run(exe, work, name, given, mesh)
            if "The start: the static field of the supplies' given currents" not in \
                    open(os.path.join(one_dir, "output")).read():
                qvlib.fail("the %s's given current: no static start" % drive)
            two_dir = os.path.join(work, name + "_two_runs")
            os.makedirs(two_dir, exist_ok=True)
            shutil.copyfile(os.path.join(static_dir, "solutions"), os.path.join(two_dir, "old_solutions"))
            run(exe, work, name + "_two_runs",
                qvlib.with_card(qvlib.swap(given, start, zero), "* INITIAL_STEP * DATA_TYPE", "1 0 0 0"), mesh)
            one, two = qvlib.solution_records(one_dir), qvlib.solution_records(two_dir)
            if len(one) != circuit.STEPS + 1 or [r[:2] for r in one] != [r[:2] for r in two]:
                qvlib.fail("the %s's given current: %d and %d stored steps" % (drive, len(one), len(two)))
            # The last unknown is the supply's current (the restart's record
            # of its start holds none).
            scale = max(abs(a) for a in two[0][2][:-1])
            if phi == 1:
                field = max(max(abs(a - b) for a, b in zip(x[:-1], y[:-1])) for (_, _, x), (_, _, y) in zip(one, two))
            else:
                # The one run's time integrals start at 0 (its other
                # unknowns at the static field), the restart's at the static
                # potential; the steps take their changes.
                x0, y0 = one[0][2], two[0][2]
                moved = [i for i in range(len(x0) - 1) if x0[i] == 0.0 and y0[i] != 0.0]
                if not moved:
                    qvlib.fail("the %s's given current with PHI_OPTION 0: no unknown starts at 0" % drive)
                field = max([0.0] + [abs(a - b) for i, (a, b) in enumerate(zip(x0[:-1], y0[:-1]))
                                     if i not in set(moved)])
                field = max([field] + [max(abs((a - a0) - (b - b0)) for a, a0, b, b0 in zip(x[:-1], x0, y[:-1], y0))
                                       for (_, _, x), (_, _, y) in zip(one[1:], two[1:])])
            field /= scale
            supply = max(abs(x[-1] - y[-1]) for (_, _, x), (_, _, y) in zip(one[1:], two[1:])) / I0
            a = network_currents(one_dir, 2) if drive == "network" else circuit.supply_currents(one_dir)
            print("given %.6e A on a %s with PHI_OPTION %d: against the two-run path the field %.1e of its largest, "
                  "the supply current %.1e of I0; first step %.6e A, last %.6e A"
                  % (I0, drive, phi, field, supply, a[0], a[-1]))
            if field > 1e-10 or supply > 1e-10 or one[0][2][-1] != I0 or not I0 > a[0] > a[-1] > circuit.I:
                qvlib.fail("the %s's given current with PHI_OPTION %d does not give the two-run path" % (drive, phi))
    # The bars' conductivity from a table sigma(T) at 95 degrees: the start
    # forms their static current at that conductivity, as the bars of the
    # constant sigma(95) take it.
    table = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n* TEMPERATURE * SIGMA *\n"
             "20 %r\n120 %r\n" % (0.5 * circuit.SIGMA_BAR, 1.5 * circuit.SIGMA_BAR))
    sigma_t = circuit.SIGMA_BAR * (0.5 + (95.0 - 20.0) / 100.0)
    for phi in (1, 0):
        currents = []
        for tabled in (True, False):
            given = qvlib.swap(text, "1 1 1 0.0\nEND", "1 1 1 %r\nEND" % I0)
            for m in (3, 4):
                given = qvlib.swap(given, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (m, circuit.SIGMA_BAR),
                                   "\n%d 0 0 %s 1 0 0 0 %d 0\n" % (m, "1" if tabled else repr(sigma_t), 3 * tabled))
            given = tight(backward_euler(transient(kind(given, 0, phi), circuit.STEPS, circuit.DT)))
            name = "given_%s_phi_%d" % ("tabled" if tabled else "sigma_t", phi)
            if tabled:
                given = qvlib.with_card(given, "* STATIC * STEP", "0 0 0 1 0 0 1 1").rstrip("\n") + "\n" + table
                os.makedirs(os.path.join(work, name), exist_ok=True)
                with open(os.path.join(work, name, "temperature.dat"), "w") as f:
                    f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 2 0 0 0\n3 4\n"
                            "0.0 95.0 95.0\n")
            currents.append(circuit.supply_currents(run(exe, work, name, given, mesh)[0]))
        d = same_currents("given %r A to the tabled bars with PHI_OPTION %d against the constant sigma(T)"
                          % (I0, phi), currents[0], currents[1], I0, 1e-9)
        print("given %.6e A to the bars tabled at 95 degrees, PHI_OPTION %d: every step the constant sigma(T)'s "
              "to %.1e of I0; first step %.6e A" % (I0, phi, d, currents[0][0]))
    # Bar 1 reaching down to the moving plate (a conductor at rest touching
    # a moving regular mesh), its supply given I0: with PHI_OPTION 0 the run
    # stops right after the mesh is read, before the start would take the
    # bar's node rows by their plain conductance.
    contact = os.path.join(work, "given_rest_contact")
    os.makedirs(contact, exist_ok=True)
    plain = circuit.brake.material

    def reaching(c, width=None):
        down = brake.PLATE[1] < c[2] < brake.MAGNETS[0] and circuit.BARS[0][0] < c[0] < circuit.BARS[0][1]
        return 3 if down else plain(c, width)
    circuit.brake.material = reaching
    try:
        circuit.write_mesh(os.path.join(contact, "pre_geom"), 40)
    finally:
        circuit.brake.material = plain
    given = qvlib.swap(text, "1 1 1 0.0\nEND", "1 1 1 %r\nEND" % I0)
    qvlib.expect_stopped_after_mesh(exe, contact,
                                    backward_euler(transient(kind(given, 0, 0), circuit.STEPS, circuit.DT)),
                                    "with material 3, a conductor at rest with no regular mesh: the potential of a "
                                    "moving conductor in contact with one at rest is not defined in this run: with "
                                    "PHI_OPTION 0", "element_c_matrices")


def plate_on_circuit(exe, work, layers, v):
    """The plate's terminal of moving_plate on a voltage supply through an
    external resistor: PHI_OPTION 1 against PHI_OPTION 0 at every step."""
    path = os.path.join(work, "plate_mesh")
    brake.write_mesh(path, layers, ny=2)
    plate_faces(path, 12)
    mesh = open(path).read()
    text = brake.control_input(v, layers, potential=2)
    text = qvlib.swap(text, "*END of SOURCE *", "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * "
                      "IN_ROTOR * INTEGRATED_MAT_ID *\nSUFCUR 7 0 12 1.0 0 0\nCIRCUIT\n* NO_SERIES * "
                      "NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
                      "1 1 0 2 1 1 0\n* SERIES_IDS *\n7\n* R *\n1e-4\n* PS_ID * TYPE * TIME_ID * "
                      "INITIAL_CURRENT *\n1 1 1 0.0\nEND\n*END of SOURCE *")
    sets = {}
    for phi in (0, 1):
        rundir, _ = run(exe, work, "plate_circuit_%d" % phi, backward_euler(transient(kind(text, 0, phi), 8)), mesh)
        sets[phi] = circuit.supply_currents(rundir)
    scale = max(abs(x) for x in sets[0])
    d = same_currents("the moving plate's terminal on a circuit with PHI_OPTION 1 and 0", sets[1], sets[0], scale)
    print("moving plate's terminal on a circuit: PHI_OPTION 1 against 0 %.1e of the largest current" % d)


# The coil's hairpin above the magnet row, in the reduced-potential region
# (air material 1 above z = 0.055; the air below is material 6 of the
# total-potential region, since the bars' currents cross the slice along y
# and a reduced region round them would have to carry their field).
COIL_Z, COIL_X0, COIL_SPEED, COIL_STEPS = 0.0625, 0.1, 0.3, 8


def moving_coil_series(exe, work, layers, v):
    """(f): PHI_OPTION 1 against 0 beside the COIL series, moving or held."""
    coil = qvlib.sibling_case("steady_current_moving_coil", "moving_coil")
    plain_material = circuit.brake.material

    def material(c, width=None):
        m = plain_material(c, width)
        return 6 if m == 1 and c[2] < 0.055 else m
    circuit.brake.material = material
    try:
        circuit.write_mesh(os.path.join(work, "coil_series_mesh"), layers)
    finally:
        circuit.brake.material = plain_material
    mesh = open(os.path.join(work, "coil_series_mesh")).read()
    bar_z, coil.BAR_Z = coil.BAR_Z, COIL_Z
    try:
        bars = re.sub(r"^GCE (\S+)$", lambda m: "GCE %r" % (float(m.group(1)) / coil.CURRENT), coil.bars(COIL_X0),
                      flags=re.M)
    finally:
        coil.BAR_Z = bar_z
    twins = "".join("GCE- %r\n%r 0.0 %r %r %r %r\n%r 0 0 0 0 %r\n* NDIV * INT_X * INT_Y * INT_Z *\n4 5 1 5\n"
                    % ((-1.0) ** k, COIL_X0 + k * brake.PERIOD / 2, COIL_Z, COIL_X0 + k * brake.PERIOD / 2,
                       brake.WIDTH, COIL_Z, 2 * coil.HALF, 2 * coil.HALF) for k in range(2))
    count = bars.count("GCE") + 2
    terminals = ("* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n"
                 "SUFCUR 7 0 10 1.0 0 3\nSUFCUR 8 0 11 1.0 0 4\n")
    base = circuit.circuit_input(v, layers)
    head = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL 1 0 %d %%d 0 0 0\n" % count)
    base = base[:base.index("*DCCURR")] + head + bars + twins + "*END of COIL *\nEND\n" + terminals + \
        base[base.index("CIRCUIT\n"):]
    for m in (3, 4):
        base = qvlib.swap(base, "\n%d 0 0 0 1 0 0 0 0 0\n" % m, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (m, circuit.SIGMA_BAR))
    base = qvlib.swap(base, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 1 0 0 1 0 0 0 0 0\n6 0 0 0 1 0 0 0 0 0\n")
    base = qvlib.swap(base, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n5 0 0")
    base = qvlib.with_card(base, "* NODE_ORDER * EDGE_ORDER", "1 1 0 0 1 0 1 0")  # CALC_IND 1
    gauge = base.index("* TREE_GAUGE * REGULARIZATION")
    line = base.index("\n", gauge) + 1
    # a COIL series of a CIRCUIT in the reduced region needs the tree gauge
    base = qvlib.with_card(base, "* TREE_GAUGE * REGULARIZATION", " ".join(["0"] + base[line:base.index("\n", line)].split()[1:]))
    one = ("3 1 0 2 2 0 0\n* SERIES_IDS *\n1 7 8\n* K *\n1\n1\n1\n", "1 1 1 0.0\nEND")
    two = ("3 2 0 2 2 0 0\n* SERIES_IDS *\n1 7 8\n* K *\n1 0\n0 1\n0 1\n", "1 1 1 0.0\n2 1 1 0.0\nEND")
    network = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 3 1\nFEM 3 3 4 7\nFEM 4 4 1 8\nEND\n"
    motion = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
              "0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n* MOTION *  NO_MOTIONS *\nMOTION 1\n"
              "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 2 0 0 0 0\n"
              "* GLOBAL_MOTION_ID *\n0\n" % COIL_SPEED)

    def control(supplies, moving, phi, theta):
        t = qvlib.swap(base, "COIL 1 0 %d %%d" % count, "COIL 1 0 %d %d" % (count, 1 if moving else 0))
        if supplies == "network":
            t = t[:t.index("CIRCUIT\n")] + network + t[t.index("END\n", t.index("CIRCUIT\n")) + 4:]
        else:
            pair = one if supplies == "one" else two
            t = qvlib.swap(t, "2 1 0 2 2 0 0\n* SERIES_IDS *\n7 8\n* K *\n1\n1\n", pair[0])
            t = qvlib.swap(t, "1 1 1 0.0\nEND", pair[1])
        if moving:
            t = re.sub(r"\* NO_DATA \*\n(\d+) 0\n", lambda m: "* NO_DATA *\n%d 0\n" % (int(m.group(1)) + 1), t, count=1)
            t = qvlib.swap(t, "* NO_CURVES", motion + "* NO_CURVES")
        t = backward_euler(transient(kind(t, 0, phi), COIL_STEPS, circuit.DT), theta)
        t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "3 0 %d 0" % phi)
        return qvlib.with_card(t, "* STATIC * STEP", "0 0 0 1 %d 0 0 1" % (1 if moving else 0))

    def currents(rundir, supplies):
        if supplies == "network":
            return network_currents(rundir, 3)
        text = open(os.path.join(rundir, "output")).read()
        rows = re.findall(r"Power Sources\s+\*+\n.*\n\s+1\s+\S+\s+\S+.*\n\s+2\s+(\S+)", text) \
            if supplies == "two" else None
        return [float(r) for r in rows] if rows is not None else circuit.supply_currents(rundir)

    I = circuit.I
    last = {}
    for supplies, moving, theta in (("one", True, 1.0), ("one", True, 0.5), ("two", True, 1.0),
                                    ("network", True, 1.0), ("one", False, 1.0)):
        got = {}
        for phi in (0, 1):
            name = "coil_series_%s_%s_%r_%d" % (supplies, "moving" if moving else "held", theta, phi)
            rundir, _ = run(exe, work, name, control(supplies, moving, phi, theta), mesh)
            got[phi] = currents(rundir, supplies)
        what = "the bars beside the %s COIL series on %s at THETA %g" % (
            "moving" if moving else "held", {"one": "one supply", "two": "two supplies", "network": "a NETWORK"}[
                supplies], theta)
        if len(got[0]) < COIL_STEPS - 1 or not 0.1 * I < got[0][-1] < 2.0 * I:
            qvlib.fail("%s: PHI_OPTION 0 carries %s A (V / 2R %.6e A)" % (what, got[0], I))
        d = same_currents(what + " with PHI_OPTION 1 and 0", got[1], got[0], I, 1e-7)
        print("%s: PHI_OPTION 1 against 0 over %d steps %.1e of V / 2R (last %.9e A)" % (what, len(got[1]), d,
                                                                                         got[1][-1]))
        last[supplies, moving, theta] = got[0][-1]
    # The coil's motion changes what the bars carry (its field over the moving
    # plate and the bars).
    if abs(last["one", True, 1.0] - last["one", False, 1.0]) < 1e-3 * I:
        qvlib.fail("the moving coil leaves the bars' current as the held one's: %r" % last)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    bar(exe, work)
    bar_corrected(exe, work)
    coax(exe, work)
    moving_plate(exe, work, 40, 1.0)
    series(exe, work, 40, 1.0)
    moving_coil_series(exe, work, 40, 1.0)
    plate_on_circuit(exe, work, 40, 1.0)
    print("surface currents in steady-current runs: passed")


if __name__ == "__main__":
    qvlib.main(body)
