"""The dielectric analysis (TRANSIENT 3) beside conductors more than one
cell across, where the conductors' scalar potential has nodes inside them.

- The screened sheets of ../tp_correction_dielectric, each two cells thick
  and the column two by two cells across, permittivity eps = 0.5 sigma / w
  in the sheets. The pair is a series circuit of the sheets' conduction
  and displacement currents about the flux between them: H0 - Hin =
  tau dHin/dt + te^2 d2Hin/dt2, tau = mu0 sigma t a, te^2 = mu0 eps t a.
  Over the 12th period (tau = 8) the inside field's amplitude against that of
  the eddy-current run (TRANSIENT 1, same mesh) is the ratio the circuit
  gives with the same implicit steps (0.869; 1 without the displacement
  current of the sheets' A), within 0.2 %, on the symmetric matrix and on
  the asymmetric one without a tree gauge; their last periods agree within
  1e-5 of the amplitude. Every step solve converges (exit status 0), and
  the run holds its periodic state (each solution takes the conductors'
  nodal potentials folded into the edges: without that the gauge the
  solves leave grew by 1.3 % a step and took the field with it after 30
  periods).
- With eps negligible (1e-9 of that) a plain period of TRANSIENT 3 is the
  TRANSIENT 1 period (1e-6 of the peak inside field; 1e-5 on the
  asymmetric matrix, whose ILU solves stop nearer their tolerance).
- Second-order edges (EDGE_ORDER 2, the mesh's tetrahedra given 10 nodes),
  symmetric and asymmetric matrix: every step solve converges and the
  first period's inside field (the root of its magnetic energy) is that of
  the first-order run within 2 % of its peak; with the 18 edge functions
  (EDGE_TYPE 1) the eddy-current run (TRANSIENT 1) under the tree gauge
  gives the field of the run without a gauge (1e-5 of its peak), and so
  does the dielectric run with the 24 (EDGE_TYPE 0, face segments
  eliminated, BIRO_STYLE 0), all its steps converged.
- The sheets' Joule heat over that first period, the 24 edge functions
  (EDGE_TYPE 0) and the 18 (EDGE_TYPE 1) on either matrix: the circuit's
  with the same steps within 1 % (each sheet carries E = a mu0 dHin/dt
  round the flux between them, 2 sigma t h^2 E^2 for the pair), and the two
  edge spaces within 1e-4 of each other: with the quadratic nodal
  potential both give E the same space, as they do in TRANSIENT 1. (The
  18 functions hold no gradient of a quadratic node function, only those
  of the corners' linear hats; folded as though they did, the potential's
  gauge put the heat 7 % above the circuit's.)
- The full anti-periodic correction (N_CORRECT below 0, TP_EEC_OPTION 0)
  of the sheets stops before the first step on either matrix: it keeps the
  gauge of the nodal potentials inside them (it grew to four times the
  periodic amplitude after six periods).
- The SUFCUR bar of ../sources_surface_current_bar meshed two by four
  cells across and five along, eps = sigma dt, fed by 1e5 t A over three
  steps of 1 ms (THETA 1): each step balances the charge, C (V_n -
  V_n-1) + dt G V_n = dt I_n (C = eps A / L, G = sigma A / L), so that
  sigma E_n / J0 = (f_n + sigma E_n-1 / J0) / 2; the Joule heat printed
  for a step is that of the mean field of the step and the one before.
  Symmetric and asymmetric matrices, with and without the tree gauge
  (1e-8). Heated by its Joule heat (TEMP_DEPEND, adiabatic rise), every
  element of the bar rises in each step by sigma E_n^2 dt / (rho c) of the
  step's field (1e-4, the digits of the temperature file), on either
  matrix.
- The same sheets in AC at the period's frequency, whose edge rows carry
  -w^2 eps A: the inside field (from the mean magnetic energy between the
  sheets) is the circuit's, |Hin / H0| = 1 / |1 + j w tau - w^2 te^2|, and
  its ratio to the eddy-current run's (AC 1) the circuit's ratio, within
  0.5 %: sheets one cell thick in AC 3 and AC -5 on either matrix
  (without a tree gauge), AC -3, AC -4 and AC -6, and sheets two cells
  thick in the same forms (AC -4's ILU solve there stalled at 8e-4 without
  the displacement current of A, with it at 0.17 while its gauge rows
  repeated the potential rows). The incomplete LU factors of the
  asymmetric matrix keep their pivots off zero beside the thick sheets
  (without that their ILU solves stalled: AC 3 at 2e-12 after 4866
  iterations, 600 to 1000 with it).
  The settled TRANSIENT 3 run above and the AC run are the same model at
  the steps' operator and at j w: each ratio over its circuit's agrees
  within 0.5 %. With eps negligible AC 3 is AC 1 (1e-8 of the energy; on
  either matrix for the thick sheets). Without the displacement current
  of A the AC 3 ratio was 1, and so were those of AC -4, -5 and -6 (the
  circuit gives 0.90)."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab as S

HERE = os.path.dirname(os.path.abspath(__file__))
EPS0 = 8.854187817e-12
EPS_W_OVER_SIGMA = 0.5
BAR_SIGMA, BAR_DT = 1.0e3, 1.0e-3
LONG = 12  # periods of the long runs, 1.5 time constants
card, swap = qvlib.card, qvlib.swap


def thick_sheets(work):
    """The layered mesh with each sheet two cells thick and the column two
    by two cells across."""
    xs, h = S.layers()
    t = S.T_SHEET
    planes = sorted(set(xs + [xs[1] + t / 2, xs[-2] - t / 2]))
    materials = []
    for a, b in zip(planes[:-1], planes[1:]):
        m = abs((a + b) / 2)
        materials.append(2 if m > S.A_HALF + t / 2 else (1 if m > S.A_HALF - t / 2 else 3))
    mesh = os.path.join(work, "thick.bdf")
    qvlib.layered_bdf(mesh, planes, materials, h / 2, cells=2)
    return mesh


def sheet_input(static, f, periods, kind=3, eps_ratio=EPS_W_OVER_SIGMA, asymmetric=False, second_order=False,
                n_correct=0, edge_card="0 0 0", heat=False):
    """TRANSIENT `kind` of the screened sheets over `periods` periods, the
    field stored every step, POTENTIAL 2; the sheets with eps = eps_ratio
    sigma / w; the time-periodic correction N_CORRECT n_correct."""
    dt = 1.0 / (f * S.STEPS)
    stored = periods * S.STEPS
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 %d 0 0 0 0\n" % kind)
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d 0 0 0 0\n" % (stored, dt, n_correct))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % stored)
    t = swap(t, S.SINE_TIME_FUNCTION, S.sine_time_function(f))
    eps_r = eps_ratio * S.SIGMA / (2.0 * math.pi * f) / EPS0
    t = swap(t, "\n1 0 0 %r 1 0 0 0 0 0\n" % S.SIGMA, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (S.SIGMA, eps_r))
    t = card(t, "* POTENTIAL *", "2 0 0 0")
    if asymmetric:
        t = card(t, "* TREE_GAUGE * REGULARIZATION", "-1 0 0 0 0 1")
    if second_order:
        t = card(t, "* NODE_ORDER * EDGE_ORDER",
                 "2 2 0 0 0 0 1 0\n* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n" + edge_card)
    if heat:
        t = card(t, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    return t


def circuit_ratio(f, periods=60):
    """The periodic amplitude of Hin with the sheets' displacement current
    against that without, both by implicit Euler steps of the circuit."""
    tau = qvlib.MU0 * S.SIGMA * S.T_SHEET * S.A_HALF
    dt = 1.0 / (f * S.STEPS)
    amplitudes = []
    for ratio in (EPS_W_OVER_SIGMA, 0.0):
        te2 = qvlib.MU0 * ratio * S.SIGMA / (2.0 * math.pi * f) * S.T_SHEET * S.A_HALF
        h = [0.0, 0.0]
        for k in range(1, periods * S.STEPS + 1):
            h0 = math.sin(2.0 * math.pi * f * k * dt)
            h.append((h0 + tau / dt * h[-1] + te2 / dt ** 2 * (2.0 * h[-1] - h[-2])) / (1.0 + tau / dt + te2 / dt ** 2))
        last = h[-S.STEPS:]
        amplitudes.append((max(last) - min(last)) / 2.0)
    return amplitudes[0] / amplitudes[1]


def circuit_heat(f, periods=1):
    """The sheets' mean Joule heat per step over the last of `periods`
    periods of the circuit's implicit Euler steps (H0 1 A/m): each sheet
    carries E = a mu0 dHin/dt along it, the pair 2 sigma t h^2 E^2, a step
    the heat of the mean field of the step and the one before."""
    w = 2.0 * math.pi * f
    a, t, h = S.A_HALF, S.T_SHEET, S.WIDTH
    tau = qvlib.MU0 * S.SIGMA * t * a
    te2 = qvlib.MU0 * EPS_W_OVER_SIGMA * S.SIGMA / w * t * a
    dt = 1.0 / (f * S.STEPS)
    hin, e, q = [0.0, 0.0], [0.0], []
    for k in range(1, periods * S.STEPS + 1):
        h0 = math.sin(w * k * dt)
        hin.append((h0 + tau / dt * hin[-1] + te2 / dt ** 2 * (2.0 * hin[-1] - hin[-2])) / (1.0 + tau / dt + te2 / dt ** 2))
        e.append(a * qvlib.MU0 * (hin[-1] - hin[-2]) / dt)
        q.append(2.0 * S.SIGMA * t * h * h * ((e[-1] + e[-2]) / 2.0) ** 2)
    return sum(q[-S.STEPS:]) / S.STEPS


def mean_heat(rundir):
    """The sheets' (material 1) Joule heat per step over the stored steps."""
    rows = json.load(open(os.path.join(rundir, "output.json")))["HEAT"]["JOULE"]["1"]
    return sum(rows) / len(rows)


def fundamental(values):
    """The amplitude of the period's sine in values (one period of samples)
    less a straight line, which takes the slowly decaying offset (1.5 time
    constants in, its curvature over the period is 1e-3 of the amplitude)."""
    n = len(values)
    rows = [[1.0, k / n, math.cos(2.0 * math.pi * k / n), math.sin(2.0 * math.pi * k / n)] for k in range(n)]
    a = [[sum(r[i] * r[j] for r in rows) for j in range(4)] + [sum(r[i] * v for r, v in zip(rows, values))]
         for i in range(4)]
    for i in range(4):
        for j in range(i + 1, 4):
            q = a[j][i] / a[i][i]
            a[j] = [u - q * w for u, w in zip(a[j], a[i])]
    c = [0.0] * 4
    for i in range(3, -1, -1):
        c[i] = (a[i][4] - sum(a[i][j] * c[j] for j in range(i + 1, 4))) / a[i][i]
    return math.hypot(c[2], c[3])


def inside_energy_root(rundir):
    """The root of the magnetic energy between the sheets (material 3) at
    every stored step."""
    rows = json.load(open(os.path.join(rundir, "output.json")))["MAGNETIC_ENERGY"]["ENERGY"]["3"]
    return [math.sqrt(max(r[0], 0.0)) for r in rows]


def unconverged(rundir):
    return open(os.path.join(rundir, ".stderr"), errors="replace").read().count("doesn't converge")


def bar_mesh(path, nx=2, ny=4, nz=5):
    """The bar (x 0.01 .. 0.02, y 0.02 .. 0.04, z 0 .. 0.1) in its air box
    (x 0 .. 0.03, y 0 .. 0.06), nx by ny cells across the bar, nz along;
    the SUFCUR terminal (surface id 10) on the bar's face z = 0."""
    def grid(a, b, n):
        return [a + (b - a) * i / n for i in range(n)]
    xs = grid(0.0, 0.01, nx) + grid(0.01, 0.02, nx) + grid(0.02, 0.03, nx) + [0.03]
    ys = grid(0.0, 0.02, ny) + grid(0.02, 0.04, ny) + grid(0.04, 0.06, ny) + [0.06]
    zs = grid(0.0, 0.1, nz) + [0.1]

    def in_bar(x, y):
        return 0.01 < x < 0.02 and 0.02 < y < 0.04
    nxs, nys = len(xs), len(ys)
    faces = []
    for i in range(nxs - 1):
        for j in range(nys - 1):
            if in_bar((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2):
                n = [1 + a + nxs * b for a, b in ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1))]
                faces.append((204, 10, n))
    qvlib.write_hex_grid(path, "lossy dielectric bar", xs, ys, zs, lambda c: 2 if in_bar(c[0], c[1]) else 1, faces)


def bar_input(asymmetric, gauge):
    t = open(os.path.join(HERE, "..", "sources_surface_current_bar", "input")).read()
    t = card(t, "*   C0    *", "0 1000.0 0 0 0 0 0")
    t = swap(t, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % (BAR_SIGMA * BAR_DT / EPS0))
    t = card(t, "* STATIC * STEP * AC", "0 0 0 3 0 0 0 0")
    t = card(t, "* TREE_GAUGE *", "%d 0 0 0 0 %d" % (gauge, asymmetric))
    return card(t, "* ICCG_CONV *", "1.0e-10 1.0 1.2 10 0 1.0 0 0 0")


def ac_sheet_input(static, f, ac, eps_ratio=EPS_W_OVER_SIGMA, asymmetric=False):
    """AC `ac` of the screened sheets at f, the sheets with eps = eps_ratio
    sigma / w (POTENTIAL 2) unless ac is 1; the mean magnetic energy
    listed. The ILU solves beside the thick sheets take 600 to 1000
    iterations, above the default limit of this small mesh (its unknowns
    plus 10)."""
    t = qvlib.ac_input(card(static, "* ICCG_CONV *", "1e-12 1.0 100 1000 0 0 0 0 5000"), f)
    t = swap(t, "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 %d 0 0 0 0 0\n" % ac)
    if ac != 1:
        eps_r = eps_ratio * S.SIGMA / (2.0 * math.pi * f) / EPS0
        t = swap(t, "\n1 0 0 %r 1 0 0 0 0 0\n" % S.SIGMA, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (S.SIGMA, eps_r))
        t = card(t, "* POTENTIAL *", "2 0 0 0")
    if asymmetric:
        t = card(t, "* TREE_GAUGE * REGULARIZATION", "-1 0 0 0 0 1")
    return t


def inside_amplitude(doc):
    """|Hin| between the sheets from their mean magnetic energy, mu0 |Hin|^2
    / 4 per volume (peak phasor)."""
    xs, h = S.layers()
    volume = (2.0 * S.A_HALF - S.T_SHEET) * h * h
    return math.sqrt(4.0 * doc["MAGNETIC_ENERGY"]["ENERGY"]["3"][0][0] / (qvlib.MU0 * volume))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    thin, static, f, inside_field = S.model(work, iccg_conv=1.0e-10)
    mesh = thick_sheets(work)

    def run(name, text, mesh_file=mesh):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, text, mesh_file)
        stalls = unconverged(rundir)
        if stalls:
            failures.append("%s: %d step solve(s) not converged" % (name, stalls))
        return rundir

    # The periodic amplitude against the eddy-current run's.
    want = circuit_ratio(f)
    last = list(range((LONG - 1) * S.STEPS + 1, LONG * S.STEPS + 1))
    settled = {}
    for name, kind, asymmetric in (("eddy", 1, False), ("symmetric", 3, False), ("asymmetric", 3, True)):
        rundir = run("long_" + name, sheet_input(static, f, LONG, kind, asymmetric=asymmetric))
        settled[name] = inside_field(rundir, last)
    amplitude = {k: fundamental(v) for k, v in settled.items()}
    for name in ("symmetric", "asymmetric"):
        got = amplitude[name] / amplitude["eddy"]
        print("thick sheets, %s matrix: periodic inside field %.5f of the eddy-current run's, circuit %.5f"
              % (name, got, want))
        if abs(got / want - 1.0) > 0.002:
            failures.append("thick sheets %s: amplitude ratio %.5f, circuit %.5f" % (name, got, want))
    gap = max(abs(a - b) for a, b in zip(settled["symmetric"], settled["asymmetric"])) / amplitude["symmetric"]
    print("thick sheets: asymmetric against symmetric matrix, last period %.2e of the amplitude apart" % gap)
    if gap > 1.0e-5:
        failures.append("thick sheets: asymmetric matrix %.3e of the amplitude off the symmetric one" % gap)

    # The AC runs against the circuit and the settled transient run.
    w = 2.0 * math.pi * f
    tau = qvlib.MU0 * S.SIGMA * S.T_SHEET * S.A_HALF
    te2 = qvlib.MU0 * EPS_W_OVER_SIGMA * S.SIGMA / w * S.T_SHEET * S.A_HALF
    circuit = 1.0 / abs(1.0 + 1j * w * tau - w * w * te2)
    circuit_ratio_ac = abs(1.0 + 1j * w * tau) * circuit
    settled_share = amplitude["symmetric"] / amplitude["eddy"] / want
    for label, mesh_file, rows in (("one cell thick", thin, ((3, False), (3, True), (-3, True), (-4, True),
                                                            (-5, False), (-5, True), (-6, True))),
                                   ("two cells thick", mesh, ((3, False), (3, True), (-3, True), (-4, True),
                                                              (-5, False), (-5, True), (-6, True)))):
        tag = "thin" if mesh_file == thin else "thick"
        eddy = qvlib.run(exe, os.path.join(work, "ac1_" + tag), ac_sheet_input(static, f, 1), mesh_file)
        for ac, asymmetric in rows:
            name = "ac%d%s_%s" % (ac, "_asymmetric" if asymmetric else "", tag)
            doc = qvlib.run(exe, os.path.join(work, name), ac_sheet_input(static, f, ac, asymmetric=asymmetric),
                            mesh_file)
            got, ratio = inside_amplitude(doc), inside_amplitude(doc) / inside_amplitude(eddy)
            print("sheets %s, AC %d%s: |Hin/H0| %.6f (circuit %.6f), %.6f of AC 1's (circuit %.6f); over the "
                  "circuit %.6f, the settled TRANSIENT 3 run %.6f" % (label, ac, " asymmetric" if asymmetric else "",
                                                                      got, circuit, ratio, circuit_ratio_ac,
                                                                      ratio / circuit_ratio_ac, settled_share))
            for what, value, reference in (("|Hin/H0|", got, circuit), ("ratio to AC 1", ratio, circuit_ratio_ac),
                                           ("share of the circuit against the settled transient run's",
                                            ratio / circuit_ratio_ac, settled_share)):
                if abs(value / reference - 1.0) > 0.005:
                    failures.append("%s: %s %.6f, want %.6f" % (name, what, value, reference))
    # Negligible permittivity: the eddy-current run.
    eddy = qvlib.run(exe, os.path.join(work, "ac1_thick"), ac_sheet_input(static, f, 1), mesh)
    for asymmetric in (False, True):
        name = "ac3_negligible_eps%s" % ("_asymmetric" if asymmetric else "")
        doc = qvlib.run(exe, os.path.join(work, name), ac_sheet_input(static, f, 3, 1.0e-9, asymmetric), mesh)
        a, b = doc["MAGNETIC_ENERGY"]["ENERGY"]["3"][0][0], eddy["MAGNETIC_ENERGY"]["ENERGY"]["3"][0][0]
        print("thick sheets, AC 3%s, eps negligible: inside energy %.3e off AC 1's" %
              (" asymmetric" if asymmetric else "", abs(a / b - 1.0)))
        if abs(a / b - 1.0) > 1.0e-8:
            failures.append("%s: inside energy %.3e off AC 1's" % (name, abs(a / b - 1.0)))

    # Negligible permittivity: the eddy-current run.
    every = list(range(1, S.STEPS + 1))
    plain = inside_field(run("eddy", sheet_input(static, f, 1, 1)), every)
    peak = max(abs(v) for v in plain)
    for asymmetric in (False, True):
        name = "negligible_eps" + ("_asymmetric" if asymmetric else "")
        got = inside_field(run(name, sheet_input(static, f, 1, 3, 1.0e-9, asymmetric=asymmetric)), every)
        gap = max(abs(a - b) for a, b in zip(got, plain)) / peak
        print("thick sheets, eps negligible%s: %.2e of the peak off TRANSIENT 1"
              % (", asymmetric" if asymmetric else "", gap))
        if gap > (1.0e-5 if asymmetric else 1.0e-6):
            failures.append("%s: %.3e of the peak off TRANSIENT 1" % (name, gap))

    # Second-order edges: the root of the inside magnetic energy.
    mesh10 = S.quadratic(mesh, os.path.join(work, "thick10.bdf"))
    first = inside_energy_root(run("first_order", sheet_input(static, f, 1)))
    peak = max(first)
    want_heat = circuit_heat(f)
    for asymmetric in (False, True):
        name = "second_order" + ("_asymmetric" if asymmetric else "")
        rundir = run(name, sheet_input(static, f, 1, asymmetric=asymmetric, second_order=True, heat=True), mesh10)
        got = inside_energy_root(rundir)
        gap = max(abs(a - b) for a, b in zip(got, first)) / peak if len(got) == len(first) else 1.0
        print("thick sheets, EDGE_ORDER 2%s: root of the inside energy %.4f of its peak off the first-order run"
              % (", asymmetric" if asymmetric else "", gap))
        if gap > 0.02:
            failures.append("%s: %.4f of the peak off the first-order run" % (name, gap))
        heat = {0: mean_heat(rundir)}
        if not asymmetric:
            ungauged_24 = got
        heat[1] = mean_heat(run(name + "_edge_type_1", sheet_input(static, f, 1, asymmetric=asymmetric, second_order=True,
                                                                   heat=True, edge_card="1 0 0"), mesh10))
        for edge_type, value in heat.items():
            print("thick sheets, EDGE_ORDER 2, EDGE_TYPE %d%s: heat %.6e W, circuit %.6e W (%.4f)"
                  % (edge_type, ", asymmetric" if asymmetric else "", value, want_heat, value / want_heat))
            if abs(value / want_heat - 1.0) > 0.01:
                failures.append("%s EDGE_TYPE %d: heat %.6e W, circuit %.6e W" % (name, edge_type, value, want_heat))
        print("thick sheets, EDGE_ORDER 2%s: EDGE_TYPE 1 heat %.2e off EDGE_TYPE 0's"
              % (", asymmetric" if asymmetric else "", abs(heat[1] / heat[0] - 1.0)))
        if abs(heat[1] / heat[0] - 1.0) > 1.0e-4:
            failures.append("%s: EDGE_TYPE 1 heat %.6e W, EDGE_TYPE 0 %.6e W" % (name, heat[1], heat[0]))
    # The 18 edge functions (EDGE_TYPE 1) hold the gradients of the corner
    # nodes only: the tree gauge leaves the segments between mid-side nodes
    # alone, and the eddy-current run's B is that of the run without a gauge
    # (a tree through them put the inside field 47 % above it).
    ungauged = inside_energy_root(run("edge_type_1", sheet_input(static, f, 1, 1, second_order=True,
                                                                 edge_card="1 -1 -1"), mesh10))
    gauged = inside_energy_root(run("edge_type_1_tree", card(sheet_input(static, f, 1, 1, second_order=True,
                                                                        edge_card="1 -1 -1"),
                                                            "* TREE_GAUGE * REGULARIZATION", "0 0 0 0 0 0"), mesh10))
    gap = max(abs(a - b) for a, b in zip(gauged, ungauged)) / max(ungauged) if len(gauged) == len(ungauged) else 1.0
    print("thick sheets, EDGE_TYPE 1, TRANSIENT 1: root of the inside energy under the tree gauge %.2e of its peak off the "
          "run without a gauge" % gap)
    if gap > 1.0e-5:
        failures.append("EDGE_TYPE 1 under the tree gauge: %.3e of the peak off the run without a gauge" % gap)

    # The 24 edge functions with their face segments eliminated and the
    # BIRO_STYLE pairs (EDGE_TYPE card "0 0 0") under the tree gauge: the
    # tree gauges the mid-side nodes' gradients, so no pairs are taken
    # beside it (with both, every step stalled at 1e-9 .. 1e-7), and the
    # dielectric run's field is that of the run without a gauge.
    gauged = inside_energy_root(run("second_order_tree", card(sheet_input(static, f, 1, second_order=True),
                                                              "* TREE_GAUGE * REGULARIZATION", "0 1 0 0 0 0"), mesh10))
    gap = max(abs(a - b) for a, b in zip(gauged, ungauged_24)) / max(ungauged_24) \
        if len(gauged) == len(ungauged_24) else 1.0
    print("thick sheets, EDGE_TYPE 0 (\"0 0 0\"), TRANSIENT 3: root of the inside energy under the tree gauge %.2e of its "
          "peak off the run without a gauge" % gap)
    if gap > 1.0e-5:
        failures.append("EDGE_TYPE 0 under the tree gauge: %.3e of the peak off the run without a gauge" % gap)

    # The full anti-periodic correction keeps the nodal potentials' gauge,
    # which the sheets two cells thick have inside them: it stops before the
    # first step, naming a node there.
    for asymmetric in (False, True):
        name = "anti_periodic" + ("_asymmetric" if asymmetric else "")
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
        with open(os.path.join(rundir, "input"), "w") as fi:
            fi.write(sheet_input(static, f, 2, asymmetric=asymmetric, n_correct=-(S.STEPS // 2)))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL)
        stepped = "Time step" in open(os.path.join(rundir, "output"), errors="replace").read()
        said = re.search(r"N_CORRECT below 0\) with TP_EEC_OPTION 0 of the dielectric analysis \(TRANSIENT 3\) "
                         r"without a tree gauge \(TREE_GAUGE -1\) is not available beside conductors more than one "
                         r"cell across: their nodal potentials \(node \d+ inside a conductor\)", r.stderr)
        print("%s: status %d, %s" % (name, r.returncode, "stopped before the first step"
                                     if r.returncode == 1 and said and not stepped else "NOT stopped"))
        if r.returncode != 1 or not said or stepped or "TP_EEC_OPTION 1" not in r.stderr:
            failures.append("%s: status %d, %s" % (name, r.returncode, r.stderr[-400:]))

    # The lossy dielectric bar: the charge balance of implicit Euler steps.
    bar = os.path.join(work, "bar_geom")
    bar_mesh(bar)
    e = [0.0]
    for n in (1, 2, 3):
        e.append((n + e[-1]) / 2.0)
    heat = [5000.0 * ((e[1] + e[2]) / 2.0) ** 2, 5000.0 * ((e[2] + e[3]) / 2.0) ** 2]
    for asymmetric, gauge in ((0, -1), (0, 0), (1, -1), (1, 0)):
        name = "bar_%s_%s" % ("asymmetric" if asymmetric else "symmetric", "tree" if gauge == 0 else "no_tree")
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(bar, os.path.join(rundir, "pre_geom"))
        got = qvlib.run(exe, rundir, bar_input(asymmetric, gauge))["HEAT"]["JOULE"]["2"]
        gap = max(abs(a - b) for a, b in zip(got, heat)) / heat[-1] if len(got) == len(heat) else 1.0
        print("bar %s: heat %s W against %s W, %.2e apart" % (name, got, heat, gap))
        if gap > 1.0e-8:
            failures.append("%s: heat %s W, charge balance %s W" % (name, got, heat))
        if unconverged(rundir):
            failures.append("%s: a step solve did not converge" % name)
    # The bar heated by its Joule heat (TEMP_DEPEND, a table of TYPE 1 at the
    # constant conductivity, rho c = 1e6 J/(m3 K)): each step raises every
    # element of the bar by sigma E_n^2 dt / (rho c) of the step's own field,
    # E_n = e_n J0 / sigma, which the terminal's shared potential carries
    # (its value, not its rate: taken as a rate, the rise was 1e6 times
    # too large); the file's row n + 1 holds the temperatures of step n + 1.
    j0 = 100.0 / (0.01 * 0.02)
    want = [BAR_SIGMA * (e[n] * j0 / BAR_SIGMA) ** 2 * BAR_DT / 1.0e6 for n in (1, 2)]
    for asymmetric in (0, 1):
        name = "bar_heated_%s" % ("asymmetric" if asymmetric else "symmetric")
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(bar, os.path.join(rundir, "pre_geom"))
        with open(os.path.join(rundir, "temperature.dat"), "w") as fh:
            fh.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n2\n0.0 20.0\n")
        text = card(bar_input(asymmetric, -1), "* STATIC * STEP", "0 0 0 3 0 0 1 0")
        text = swap(text, "\n2 0 0 1.0e3 1 0 0 0 0 ", "\n2 0 0 1.0e3 1 0 0 0 4 ")
        text += ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n4 2 1\n* DENSITY[kg/m3] *\n1000\n"
                 "0 %r 1000\n1000 %r 1000\n" % (BAR_SIGMA, BAR_SIGMA))
        qvlib.run(exe, rundir, text)
        tokens = open(os.path.join(rundir, "temperature")).read().split()
        rows, count = int(tokens[0]), int(tokens[1])
        values = [float(v) for v in tokens[3 + count:]]
        table = [values[r * (count + 1) + 1:(r + 1) * (count + 1)] for r in range(rows)]
        worst = max(abs(table[n + 1][k] - table[n][k] - want[n - 1]) / want[n - 1]
                    for n in (1, 2) for k in range(count)) if rows == 4 and count == 40 else 1.0
        print("bar %s: rise of every element %.2e off sigma E^2 dt / (rho c) (%.5f, %.5f K)"
              % (name, worst, want[0], want[1]))
        if worst > 1.0e-4:
            failures.append("%s: temperature rise %.3e off sigma E^2 dt / (rho c)" % (name, worst))
    if failures:
        qvlib.fail("; ".join(failures))
    print("dielectric transient runs beside thick conductors: passed")


if __name__ == "__main__":
    qvlib.main(body)
