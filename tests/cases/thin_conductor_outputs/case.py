"""Outputs of a thin-conductor sheet: the current through a cut surface that
crosses it, the harmonics of its current and of its J x B force.
The conducting disc of thin_conductor_disc (radius R, thickness d, sigma, in
the uniform AC field B0 cos(wt) along its axis) is cut by the half-plane
y = 0, x > 0 of the air box, given as surface elements of their own
(property 7, all normals along +y) and listed as a current surface
(CUR_FLUX). At low frequency J = sigma w B0 r / 2 (peak, azimuthal), so the
current through the radial cut has the peak I = sigma w B0 d R^2 / 4; the
disc's own field changes it only to second order in mu0 sigma w d R.
The disc is modelled as a thin-conductor sheet, whose current crosses the
cut on the sheet's radius, and meshed as a conducting cylinder, whose
current crosses the cut's faces inside it. The peak of the phase values at
0 and 90 degrees must come within 3 % of I for both, and the two models
within 1 % of the peak of each other at each phase, with and without the
electric scalar potential. The same runs integrate the field of the disc's currents on its
axis (B_INTEG of the sheet's surface material, or of the meshed disc): Bz
peak = mu0/2 times the integral of K r^2 / (r^2 + z^2)^1.5 over the radius,
within 2 % (averaged over the thickness for the meshed disc).
Harmonics: the sheet in a transient run of the same sinusoidal field, two
periods of STEPS steps from rest, whose second period (from t = 1/F, where
the source's phase is 0 again) is replayed order by
order (POST_FFT 1) at 0 and 90 degrees: the first harmonic of the cut
current must equal the AC run's phase values within 1 % of the peak (the
time stepping enters only through the disc's small own field), and every
other order must carry less than 0.5 % of the peak. The spectra of the same
period (POST_FFT 1 with AVERAGE) write for every sheet element the amplitude
of J at its centre per order in the current file: at order 1 sigma w B0 r / 2
(the sheet's edge functions hold this field exactly) within 1 % of its rim
value, and less than 0.5 % of it at every other order.
J x B: with K = sigma d w B0 r / 2 sin(wt) and B = B0 cos(wt), the sheet
carries the radial force density sigma d w B0^2 r / 4 sin(2wt) per area. The
force harmonics of the period (POST_FFT -1) of every sheet element must be
radial and of order 2: their sum of amplitudes within 1 % of
sigma d w B0^2 / 4 times the integral of the radius over the sheet (times
sin(w dt) / (w dt), the effect of forming the samples between neighbouring
steps), the tangential and axial parts below 1 % of it, every order but the
mean (which carries the disc's own field) below 0.5 % of it."""
import json
import math
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, R, D, B0, F = 1.0e6, 0.1, 0.01, 1.0, 5.0
H = float(os.environ.get("DISC_H", "0.01"))
CUT = 7
STEPS = 20  # per period
AXIS = (0.02, 0.05, 0.1)  # B integration points on the axis (m)
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n5 3 %r 1 %r 0\n" % (SIGMA, D)


def disc_material(text, thin):
    if thin:
        last = "2 1 0 0 1 0 0 0 0 0\n"
        return text.replace("NO_SMAT_IDS\n1 0 0\n", "NO_SMAT_IDS\n1 0 1\n", 1).replace(last, last + SMAT, 1)
    return text.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)


def with_current_surface(text):
    """CUR_FLUX 1 with the cut as the one current surface."""
    text = qvlib.with_card(text, "*  Q_AVERAGE", "0 0 0 1")
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* FORCE_J_B * FORCE_NODAL"):
            lines[i + 2:i + 2] = ["* NO_SURFACES *", "1", "* MAT_ID_NOS *", "%d" % CUT]
            return "\n".join(lines)
    qvlib.fail("no FORCE_J_B card in the control input")


def control(thin, potential, tree_gauge):
    materials = [(2, 1, 0, 1.0)] if thin else [(1, 0, 0, 1.0), (2, 1, 0, 1.0)]
    # The field of the disc's currents alone on its axis (the sheet's surface
    # material 5, or the meshed disc's material 1; no COIL series).
    section = qvlib.b_integ_section([(0.0, 0.0, z) for z in AXIS], mat_ids=[5 if thin else 1], coil_series=[])
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               magnetic=0, energy=0, tree_gauge=tree_gauge, b_integ=1, b_integ_section=section)
    text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
    return with_current_surface(qvlib.ac_input(disc_material(text, thin), F, average=0, print_heat=0))


def harmonic_control(potential, tree_gauge):
    """The sheet's AC input turned into a transient run over two periods
    whose second period is transformed and replayed at 0 and 90 degrees."""
    swap = qvlib.swap
    text = qvlib.control_input(materials=[(2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               magnetic=0, energy=0, tree_gauge=tree_gauge)
    text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
    stored = 2 * STEPS + 2
    t = swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, 1.0 / (F * STEPS)))
    # Step k lies at k dt: the transformed period starts at t = 1/F, where
    # the phase of the source is 0 again.
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d 2 0 0 0\n" % (STEPS, stored - 1, STEPS))
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n"
             "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % F)
    t = swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
             "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / F))
    return with_current_surface(disc_material(t, 1))


def spectrum_control():
    """The harmonic run with the current spectra of the period instead of
    the replay (AVERAGE 1 lists no steps: no current surface)."""
    t = qvlib.swap(harmonic_control(0, -1), "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n", "POST_FFT *\n2 1 0 0 1 1 0 0 0 1\n")
    t = qvlib.swap(t, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n", "")
    t = qvlib.swap(t, "* NO_SURFACES *\n1\n* MAT_ID_NOS *\n%d\n" % CUT, "")
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 0 0 0")
    return qvlib.with_card(t, "* MESH * CURRENT *", "0 1 0 0 0 0 0 0 0 0 0 0")


def force_control():
    """The harmonic run with the J x B force series of the period."""
    t = qvlib.swap(harmonic_control(0, -1), "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n")
    t = qvlib.swap(t, "* NO_SURFACES *\n1\n* MAT_ID_NOS *\n%d\n" % CUT, "")
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 0 0 0")
    return qvlib.with_card(t, "* MESH * CURRENT *", "0 0 0 1 0 0 0 0 0 0 0 0")


def sheet_triangles(path):
    """(element number, centre x, centre y, area) of every thin-conductor
    triangle (property 5), in file order."""
    grid, trias = {}, []
    for line in open(path):
        s = line.strip().split(",")
        if s[0] == "GRID":
            grid[int(s[1])] = [float(v) for v in s[3:6]]
        elif s[0] == "CTRIA3" and int(s[2]) == 5:
            trias.append((int(s[1]), [int(v) for v in s[3:6]]))
    out = []
    for e, ns in trias:
        a, b, c = (grid[n] for n in ns)
        area = 0.5 * abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]))
        out.append((e, (a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, area, (a, b, c)))
    return out


def integral_of_radius(a, b, c, n=8):
    """The integral of the distance from the z axis over the triangle abc:
    the centre rule on its n^2 similar sub-triangles."""
    area = 0.5 * abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / (n * n)
    total = 0.0
    for i in range(n):
        for j in range(n - i):
            # the upright sub-triangle at (i, j) and, below the last row, the inverted one
            for (s, t) in (((i + 1 / 3) / n, (j + 1 / 3) / n),) + ((((i + 2 / 3) / n, (j + 2 / 3) / n),) if i + j < n - 1 else ()):
                x = a[0] + s * (b[0] - a[0]) + t * (c[0] - a[0])
                y = a[1] + s * (b[1] - a[1]) + t * (c[1] - a[1])
                total += math.hypot(x, y) * area
    return total


def sheet_centres(path):
    """Centre radius of every thin-conductor triangle by element number."""
    return {e: math.hypot(x, y) for e, x, y, _, _ in sheet_triangles(path)}


def current_spectra(path):
    """Per order, the element rows (number, value) of the current file."""
    orders = []
    for line in open(path):
        s = line.split()
        if line.startswith("STEP"):
            orders.append({})
        elif orders and len(s) == 2 and s[0].isdigit():
            orders[-1][int(s[0])] = float(s[1])
    return orders


def orient_cut(path):
    """Turns every triangle of the cut so that its normal points along +y."""
    lines = open(path).read().split("\n")
    grid = {}
    for line in lines:
        s = line.split(",")
        if s[0] == "GRID":
            grid[int(s[1])] = [float(v) for v in s[3:6]]
    for i, line in enumerate(lines):
        s = line.split(",")
        if s[0] == "CTRIA3" and int(s[2]) == CUT:
            a, b, c = (grid[int(v)] for v in s[3:6])
            ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2])
            if ny < 0:
                s[4], s[5] = s[5], s[4]
                lines[i] = ",".join(s)
    open(path, "w").write("\n".join(lines))


def axial_field_formula(z, thickness=0.0):
    """Bz (peak) on the axis at height z of the azimuthal sheet current
    K = sigma d w B0 r / 2: mu0 / 2 times the integral over r of K r^2 / (r^2 + z^2)^1.5
    (Simpson, 400 intervals), averaged over the thickness by Gauss-Legendre
    (three points) for a disc of that thickness."""
    def sheet(h):
        n, total = 400, 0.0
        for i in range(n + 1):
            r = R * i / n
            f = SIGMA * D * w_of(F) * B0 * r / 2 * r * r / (r * r + h * h) ** 1.5
            total += f * (1 if i in (0, n) else 4 if i % 2 else 2)
        return qvlib.MU0 / 2 * total * R / n / 3
    if thickness == 0.0:
        return sheet(z)
    g = math.sqrt(0.6)
    return sum(wt * D * sheet(z + s * thickness / 2) for s, wt in ((-g, 5 / 18), (0.0, 8 / 18), (g, 5 / 18))) / D


def w_of(f):
    return 2 * math.pi * f


def axial_fields(rundir):
    """Bz at the axis points at the two output phases of an AC run."""
    rows = json.load(open(os.path.join(rundir, "output.json"))).get("B_INTEG", {}).get("B")
    if not rows or len(rows) != 2 or any(len(table) != len(AXIS) for table in rows):
        qvlib.fail("%s: B_INTEG tables of the two phases in output.json: %r" % (rundir, rows))
    return [[row[5] for row in table] for table in rows]


def cut_currents(rundir, count=2):
    """The cut's current at each listed step (count: how many must be there)."""
    doc = json.load(open(os.path.join(rundir, "output.json")))
    values = [v[0] if isinstance(v, list) else v for v in doc.get("CUR_FLUX", {}).get("J", {}).get(str(CUT), [])]
    if count is not None and len(values) != count:
        qvlib.fail("%s: output.json has no two phase values of the cut's current: %s" % (rundir, doc.get("CUR_FLUX")))
    return values


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    geo = os.path.join(here, "..", "thin_conductor_disc", "disc.geo")
    w = 2 * math.pi * F
    expected = SIGMA * w * B0 * D * R * R / 4
    failures = []
    for potential, tree_gauge in ((0, -1), (2, 0)):
        current, fields = {}, {}
        for name, thin in (("sheet", 1), ("meshed", 0)):
            rundir = os.path.join(work, "%s_potential%d" % (name, potential))
            os.makedirs(rundir, exist_ok=True)
            mesh = os.path.join(rundir, "disc.bdf")
            qvlib.gmsh_mesh(geo, mesh, h=H, R=R, d=D, L=3 * R, thin=thin, cut=1)
            orient_cut(mesh)
            qvlib.run(exe, rundir, control(thin, potential, tree_gauge), mesh)
            current[name] = cut_currents(rundir)
            fields[name] = axial_fields(rundir)
            for i, z in enumerate(AXIS):
                formula = axial_field_formula(z, 0.0 if thin else D)
                peak = math.hypot(fields[name][0][i], fields[name][1][i])
                err = abs(peak - formula) / formula
                print("POTENTIAL %d, %s disc: B integration at z = %g m: Bz peak %.6e T, formula %.6e T, "
                      "error %.2f %%" % (potential, name, z, peak, formula, 100 * err))
                if err > 0.02:
                    failures.append("POTENTIAL %d %s: B integration at z = %g %.2f %% off" % (potential, name, z, 100 * err))
            peak = math.hypot(*current[name])
            err = abs(peak - expected) / expected
            print("POTENTIAL %d, %s disc: cut current at 0/90 deg %.6e / %.6e A, peak %.6e A, formula %.6e A, "
                  "error %.2f %%" % (potential, name, current[name][0], current[name][1], peak, expected, 100 * err))
            if err > 0.03:
                failures.append("POTENTIAL %d %s: %.2f %% off the formula" % (potential, name, 100 * err))
        for k, phase in enumerate((0, 90)):
            diff = abs(current["sheet"][k] - current["meshed"][k]) / expected
            print("POTENTIAL %d, %d deg: sheet against meshed disc %.2f %% of the peak" % (potential, phase, 100 * diff))
            if diff > 0.01:
                failures.append("POTENTIAL %d, %d deg: sheet differs from the meshed disc by %.2f %%"
                                % (potential, phase, 100 * diff))
        if potential == 0:
            ac_sheet = current["sheet"]
    # The harmonics of a transient run against the AC phasor.
    rundir = os.path.join(work, "sheet_harmonics")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "disc.bdf")
    qvlib.gmsh_mesh(geo, mesh, h=H, R=R, d=D, L=3 * R, thin=1, cut=1)
    orient_cut(mesh)
    qvlib.run(exe, rundir, harmonic_control(0, -1), mesh)
    values = cut_currents(rundir, None)
    # Order 0 is replayed once, every other order at both phases.
    if len(values) != 1 + 2 * (STEPS // 2 - 1):
        qvlib.fail("%s: %d cut currents, the orders 0 .. %d expected" % (rundir, len(values), STEPS // 2 - 1))
    first = values[1:3]
    print("harmonic 1: cut current at 0/90 deg %.6e / %.6e A, AC run %.6e / %.6e A"
          % (first[0], first[1], ac_sheet[0], ac_sheet[1]))
    for k, phase in enumerate((0, 90)):
        diff = abs(first[k] - ac_sheet[k]) / expected
        if diff > 0.01:
            failures.append("harmonic 1, %d deg: %.2f %% of the peak off the AC run" % (phase, 100 * diff))
    others = max(abs(v) for v in values[:1] + values[3:])
    print("largest cut current of the other orders %.3e A" % others)
    if others > 0.005 * expected:
        failures.append("the other orders carry %.3e A" % others)
    # The current spectra of the sheet elements.
    rundir = os.path.join(work, "sheet_spectra")
    qvlib.run(exe, rundir, spectrum_control(), mesh)
    radius = sheet_centres(mesh)
    orders = current_spectra(os.path.join(rundir, "current"))
    if len(orders) != STEPS // 2:
        qvlib.fail("%s: %d orders in the current file, %d expected" % (rundir, len(orders), STEPS // 2))
    rim = SIGMA * w * B0 * R / 2
    for k, rows in enumerate(orders):
        if set(rows) != set(radius):
            qvlib.fail("%s: order %d lists %d elements, the sheet has %d" % (rundir, k, len(rows), len(radius)))
        off = max(abs(rows[e] - (SIGMA * w * B0 * r / 2 if k == 1 else 0.0)) for e, r in radius.items()) / rim
        print("order %d: sheet J amplitudes at most %.3f %% of the rim value off" % (k, 100 * off))
        if off > (0.01 if k == 1 else 0.005):
            failures.append("order %d: sheet J amplitudes %.3f %% of the rim value off" % (k, 100 * off))
    # The J x B force harmonics of the sheet elements: the sheets' group comes
    # first in every record of the transformed series, one record of STEPS
    # values (re, im per order) per element and component.
    rundir = os.path.join(work, "sheet_forces")
    qvlib.run(exe, rundir, force_control(), mesh)
    trias = sheet_triangles(mesh)
    data = open(os.path.join(rundir, "solutions_force_fft"), "rb").read()
    if len(data) < 8 * STEPS * 3 * len(trias):
        qvlib.fail("%s: the force harmonics hold %d bytes, fewer than the sheet's records" % (rundir, len(data)))
    record = lambda i: struct.unpack_from("<%dd" % STEPS, data, 8 * STEPS * i)
    # The force samples take dA/dt and A between neighbouring steps (TIME_DIFF
    # 2), which scales a harmonic product of order 2 by sin(w dt) / (w dt).
    w_dt = w / (F * STEPS)
    scale = SIGMA * D * w * B0 * B0 / 4 * math.sin(w_dt) / w_dt
    radial = across = others = 0.0
    expected_sum = sum(scale * integral_of_radius(*corners) for _, _, _, _, corners in trias)
    for k, (_, x, y, _, _) in enumerate(trias):
        comp = [record(3 * k + c) for c in range(3)]
        r = math.hypot(x, y)
        ux, uy = x / r, y / r
        re = [comp[c][4] for c in range(3)]
        im = [comp[c][5] for c in range(3)]
        radial += math.hypot(re[0] * ux + re[1] * uy, im[0] * ux + im[1] * uy)
        across += math.hypot(re[1] * ux - re[0] * uy, im[1] * ux - im[0] * uy) + math.hypot(re[2], im[2])
        # The mean (order 0) holds the disc's own field's share, a quarter
        # period behind the source.
        for order in range(1, STEPS // 2):
            if order != 2:
                others += math.sqrt(sum(comp[c][2 * order] ** 2 + comp[c][2 * order + 1] ** 2 for c in range(3)))
    err = abs(radial - expected_sum) / expected_sum
    print("J x B order 2: sum of radial amplitudes %.6e N, formula %.6e N, error %.2f %%; tangential and axial "
          "%.2e N, other orders %.2e N" % (radial, expected_sum, 100 * err, across, others))
    if err > 0.01:
        failures.append("J x B order 2: %.2f %% off the formula" % (100 * err))
    if across > 0.01 * expected_sum:
        failures.append("J x B order 2: tangential and axial parts %.3e N" % across)
    if others > 0.005 * expected_sum:
        failures.append("J x B: the other orders carry %.3e N" % others)
    if failures:
        qvlib.fail("; ".join(failures))
    print("thin conductor outputs: passed")


qvlib.main(body)
