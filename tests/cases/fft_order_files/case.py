"""Per-order files of POST_FFT beside the field: the magnetization
("magnetization<k>"), the coil forces (printed per phase, output.json
COIL_FORCE), B on the nodes of a points mesh ("B_integ<k>") and the surface
currents of impedance surfaces ("surface_current<k>").

- The magnet model of ../fft_source_harmonics (a magnet bar whose remanence
  M0 follows a sinusoid, beside a bar of linear iron), transient with THETA
  1, so that each step is the static field of its source: order 1 of the
  magnetization at the phases 0 and 90 degrees equals what the AC run of the
  magnet's phasor writes at the same phases, for MAGNETIZATION 1 (B - mu0 H),
  -1 (H) and 3 (energies); in the magnet (recoil MU 1) B - mu0 H is the
  remanence itself, M0 along y at phase 0 and none at 90 degrees.
- Two coaxial LOOP coils in air (the model of ../fft_coil_harmonics), both
  carrying I(t) = 2 sin(wt) + 0.5 sin(3wt + 0.7) times their own current:
  order k at phase p replays I_k(p) = Re(a_k e^{ip}) with a_1 = -2i and
  a_3 = -0.5i e^{0.7i}. B on the nodes of a points mesh is the loops' own
  field (Biot-Savart of the filament loops, computed here) times I_k(p); the
  force on the upper loop is I1 I2 I_k(p)^2 dM/dd of Maxwell's mutual
  inductance and that on the lower one its opposite.
- An impedance surface in a transient run takes no part in the solve (a
  warning says so) and carries no current: its file of each order is
  written, with no current rows, as its file of the steps is.
- The power spectra (AVERAGE) and the force harmonics (POST_FFT -1) form none
  of these quantities: such runs stop when the control input is read, as do
  the nonlinear magnetization modes (MAGNETIZATION 2)."""
import cmath
import math
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

src = qvlib.sibling_case("fft_source_harmonics", "fft_source_case")

MAGNETIZATION_MODES = (1, -1, 3)


def with_switch(text, index, value):
    """The output-switch card with switch `index` (0 MESH .. 11 COIL_FORCE) set."""
    head = "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n"
    start = text.index(head) + len(head)
    end = text.index("\n", start)
    v = text[start:end].split()
    v[index] = str(value)
    return text[:start] + " ".join(v) + text[end:]


def magnetization_rows(path):
    """[{element: (x, y, z, |M|)}] per step of a native magnetization file."""
    return [e for e, _ in qvlib.native_steps(path)]


def magnetization(exe, work, failures):
    for mode in MAGNETIZATION_MODES:
        def run(name, text):
            rundir = os.path.join(work, "magnetization%d" % mode, name)
            os.makedirs(rundir, exist_ok=True)
            src.bars.write_mesh(os.path.join(rundir, "pre_geom"), src.BARS)
            qvlib.run(exe, rundir, with_switch(text, 8, mode))
            return rundir
        fft = run("harmonics", src.transient_input(base=src.magnet_input(), amplitude=1.0))
        ac = run("ac", src.ac_run_input(0, base=src.magnet_input(), amplitude=1.0))
        m1 = magnetization_rows(os.path.join(fft, "magnetization1"))
        mac = magnetization_rows(os.path.join(ac, "magnetization"))
        if len(m1) != 2 or len(mac) != 2:
            failures.append("MAGNETIZATION %d: %d sets of order 1, %d of the AC run" % (mode, len(m1), len(mac)))
            continue
        scale = max(abs(v) for s in mac for r in s.values() for v in r)
        worst = 0.0
        for g, w in zip(m1, mac):
            if set(g) != set(w):
                failures.append("MAGNETIZATION %d: order 1 writes elements %d, AC %d" % (mode, len(g), len(w)))
            for e in set(g) & set(w):
                worst = max([worst] + [abs(a - b) for a, b in zip(g[e], w[e])])
        print("MAGNETIZATION %d: order 1 against the AC run, %d elements, largest difference %.3e (scale %.3e)"
              % (mode, len(m1[0]), worst, scale))
        if scale == 0.0 or worst > 1e-6 * scale:
            failures.append("MAGNETIZATION %d: order 1 differs from the AC run by %.3e" % (mode, worst))
        if mode == 1:
            # HyperView's one file of each order carries the magnetization too.
            hv_text = with_switch(src.transient_input(base=src.magnet_input(), amplitude=1.0), 2, 1)
            hv = run("hyperview", qvlib.with_card(hv_text, "* POST_DATA_FILE", "9 1 0 0 0 1 0 0 0 1"))
            sets = open(os.path.join(hv, "post.hwascii1")).read().count("$RESULT_TYPE = M-elem(v)")
            if sets != 2:
                failures.append("HyperView: post.hwascii1 holds %d magnetization sets, 2 expected" % sets)
            # The magnet's elements (material 2): M = B - mu0 H = M0 along y.
            magnet = [e for e in m1[0] if abs(m1[0][e][1] - src.M0) < 1e-6 * src.M0]
            if not magnet or any(abs(m1[0][e][0]) > 1e-9 or abs(m1[0][e][2]) > 1e-9 for e in magnet):
                failures.append("MAGNETIZATION 1: no element of the magnet holds M0 along y at phase 0")
            elif any(e in m1[1] and abs(m1[1][e][1]) > 1e-6 * src.M0 for e in magnet):
                failures.append("MAGNETIZATION 1: the magnet keeps its remanence at 90 degrees")
            else:
                print("MAGNETIZATION 1: %d magnet elements hold M0 = %g T along y at phase 0, none at 90 degrees"
                      % (len(magnet), src.M0))


# The coil model: the loops of the fft_coil_harmonics run (1000 A, radius
# 0.3 m at z = -0.5 m) and a second loop of 800 A, radius 0.25 m at z = -0.3 m.
LOOPS = ((1000.0, 0.3, -0.5), (800.0, 0.25, -0.3))
POINTS = {11: (0.0, 0.0, -0.4), 12: (0.1, 0.05, -0.2), 13: (0.4, 0.0, -0.45), 14: (-0.2, 0.3, 0.1),
          15: (0.05, -0.5, -0.9)}
A1, A3 = -2j, -0.5j * cmath.exp(0.7j)


def coil_input():
    text = open(os.path.join(HERE, "..", "fft_coil_harmonics", "input")).read()
    coils = ""
    for series, (i, r, z) in enumerate(LOOPS, start=1):
        coils += ("COIL %d 1 2 0 0 1 0\n" % series + "LOOP %r %r %r 0 0\n" % (i, r, z) +
                  "LOOP- %r %r %r 0 0\n* NDIV * INT_X * INT_Y * INT_Z *\n24 2 0 2\nEND\n" % (i, r, z))
    text = qvlib.swap(text, "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n", coils)
    text = with_switch(text, 11, 1)
    text = qvlib.with_card(text, "*   MESH   *   A   *   V   *   B   *   B_INTEG", "1 0 0 0 3 0")
    section = qvlib.b_integ_section([], mat_ids=[], coil_series=[1, 2]).replace("\n0 0 2 0 0\n", "\n5 0 2 0 1\n")
    section = section.replace("*   XP(m) *    YP(m)  *      ZP(m)  *\n", "")
    return qvlib.swap(text, "* GEOMETRY *", section + "* GEOMETRY *")


def write_points(path):
    lines = ["* points", "GRID"] + ["%d %r %r %r" % ((n,) + POINTS[n]) for n in sorted(POINTS)]
    lines += ["      -1", "CONC", "1 304 1 11 12 13 14", "      -1"]
    open(path, "w").write("\n".join(lines) + "\n")


def loop_field(p):
    """B of both loops at unit time function, at the point p."""
    x, y, z = p
    rho = math.hypot(x, y)
    B = [0.0, 0.0, 0.0]
    for i, r, zc in LOOPS:
        br, bz = qvlib.filament_loop_B(i, r, zc, rho, z)
        if rho > 0:
            B[0] += br * x / rho
            B[1] += br * y / rho
        B[2] += bz
    return B


def coil_orders(exe, work, failures):
    rundir = os.path.join(work, "coils")
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "..", "time_expression_source", "pre_geom"), os.path.join(rundir, "pre_geom"))
    write_points(os.path.join(rundir, "B_integ_mesh"))
    doc = qvlib.run(exe, rundir, coil_input())
    # ORDERS {1, 3}, each at the phases 0 and 90 degrees.
    for name in ("B_integ0", "B_integ2", "COIL_force1"):
        if os.path.exists(os.path.join(rundir, name)):
            failures.append("%s written although ORDERS asks for 1 and 3 and no coil is meshed" % name)
    replay = [(1, 0.0, A1), (1, 90.0, A1), (3, 0.0, A3), (3, 90.0, A3)]
    worst = 0.0
    for order in (1, 3):
        path = os.path.join(rundir, "B_integ%d" % order)
        if not os.path.exists(path):
            failures.append("no file B_integ%d" % order)
            continue
        sets = [n for _, n in qvlib.native_steps(path)]
        if len(sets) != 2:
            failures.append("B_integ%d: %d node sets, 2 expected" % (order, len(sets)))
            continue
        for rows, (_, phase, a) in zip(sets, [r for r in replay if r[0] == order]):
            amp = (a * cmath.exp(1j * math.radians(phase))).real
            for n, p in POINTS.items():
                want = [amp * b for b in loop_field(p)]
                got = rows.get(n)
                size = math.sqrt(sum(b * b for b in loop_field(p)))
                if got is None:
                    failures.append("B_integ%d: no row of node %d" % (order, n))
                    continue
                err = max(abs(g - w) for g, w in zip(got[:3], want)) / size
                worst = max(worst, err)
    print("B_integ1, B_integ3: B on the points mesh against the loops' field, largest error %.2e of |B|" % worst)
    if worst > 2e-3:
        failures.append("B on the points mesh misses the loops' field of the order by %.2e" % worst)
    # The coil forces per phase of the replayed orders (output.json COIL_FORCE:
    # per series and division, one entry per printed table).
    (i1, r1, z1), (i2, r2, z2) = LOOPS
    d, h = z2 - z1, 1e-6
    pair = i1 * i2 * (forces_M(r1, r2, d + h) - forces_M(r1, r2, d - h)) / (2 * h)
    coil = doc.get("COIL_FORCE", {})
    totals = {}
    for series in ("1", "2"):
        divisions = coil.get(series, {})
        if len(divisions) != 24:
            failures.append("COIL_FORCE series %s: %d divisions" % (series, len(divisions)))
            return
        per_table = [list(zip(*[v[t] for v in divisions.values()])) for t in range(len(next(iter(divisions.values()))))]
        totals[series] = [[sum(c) for c in table] for table in per_table]
    if len(totals["2"]) != 4:
        failures.append("COIL_FORCE: %d printed tables, 4 expected (orders 1 and 3 at two phases)" % len(totals["2"]))
        return
    worst = 0.0
    for (order, phase, a), f1, f2 in zip(replay, totals["1"], totals["2"]):
        amp = (a * cmath.exp(1j * math.radians(phase))).real
        want = amp * amp * pair
        print("order %d at %3.0f degrees: force on loop 2 %.6e N, on loop 1 %.6e N, I_k^2 I1 I2 dM/dd %.6e N"
              % (order, phase, f2[2], f1[2], want))
        worst = max(worst, abs(f2[2] - want), abs(f1[2] + want), math.hypot(f2[0], f2[1]), math.hypot(f1[0], f1[1]))
    if worst > 1e-3 * abs(4 * pair):
        failures.append("the coil forces of the orders miss I_k(p)^2 I1 I2 dM/dd by %.3e N" % worst)


def forces_M(r1, r2, d):
    k2 = 4.0 * r1 * r2 / ((r1 + r2) ** 2 + d * d)
    K, E = qvlib.ellipk_e(k2)
    k = math.sqrt(k2)
    return qvlib.MU0 * math.sqrt(r1 * r2) * ((2.0 / k - k) * K - (2.0 / k) * E)


def impedance(exe, work, failures):
    """The slab faces of ../impedance_surface_current as impedance surfaces
    in a transient run driven by a sinusoidal UNIF field."""
    SIGMA, D, AIR, h = 1.0e6, 0.01, 0.005, 0.0005
    rundir = os.path.join(work, "impedance")
    os.makedirs(rundir, exist_ok=True)
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2, -D / 2, D / 2, D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(rundir, "faces.bdf")
    tets = qvlib.layered_bdf(mesh, xs, [2, 1, None, 1, 2], h, surfaces=[(2, 3, -1), (3, 3, 1)])
    faces = [tets + k for k in (1, 2, 3, 4)]
    unif = qvlib.unif(qvlib.MU0, 0.0, 0.0).replace(" 0\n", " 1\n")
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                               iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h), (0, 0, 1, 0), (0, 0, 1, h)],
                               ht0_planes=[(1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n",
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 1\n")
    text = qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n"
                      "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n3 1 %r 1 0\n" % SIGMA)
    # Two periods stored, the harmonics of the second at the phases.
    text = qvlib.sine_transient_input(text, 50.0, 8, time_diff=1, average=1, fft=True)
    text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 1 1 0 0 0 1\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n")
    text = qvlib.swap(text, "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n50.0 0\n",
                      "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n50.0 0\n"
                      "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n")
    text = with_switch(with_switch(text, 1, 1), 7, 0)
    qvlib.run(exe, rundir, text, mesh)
    err = open(os.path.join(rundir, ".stderr")).read()
    if "take part only in AC runs" not in err:
        failures.append("impedance: no warning that the surfaces take no part: %r" % err[-300:])
    for order in range(4):
        path = os.path.join(rundir, "surface_current%d" % order)
        if not os.path.exists(path):
            failures.append("impedance: no file surface_current%d" % order)
            continue
        sets = [e for e, _ in qvlib.native_steps(path)]
        want = 1 if order == 0 else 2
        if len(sets) != want or any(sorted(r) != faces or any(v != (0.0,) * 4 for v in r.values()) for r in sets):
            failures.append("impedance: surface_current%d holds %r" % (order, sets))
    print("impedance: surface_current0 .. 3 written, the faces' rows zeros")


def refusals(exe, work):
    base = coil_input()
    rundir = os.path.join(work, "refused")
    rows = [
        # The phase card goes with AVERAGE 0 only.
        ("average", qvlib.swap(qvlib.with_card(base, "* POST_DATA_FILE", "2 1 0 0 1 0 0 0 0 1"),
                               "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n", ""),
         "POST_FFT: the coil forces (COIL_FORCE 1) in the power spectra (POST_FFT 1 with AVERAGE 1) is not defined"),
        ("force_harmonics", qvlib.with_card(base, "* POST_DATA_FILE", "2 1 0 0 0 0 0 0 0 -1"),
         "POST_FFT: the coil forces (COIL_FORCE 1) with the force harmonics (POST_FFT -1) is not defined"),
        ("demagnetization", with_switch(src.transient_input(base=src.magnet_input(), amplitude=1.0), 8, 2),
         "POST_FFT: the per-harmonic magnetization file of MAGNETIZATION 2 is not defined"),
    ]
    for name, text, message in rows:
        d = os.path.join(rundir, name)
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(os.path.join(HERE, "..", "time_expression_source", "pre_geom"), os.path.join(d, "pre_geom"))
        write_points(os.path.join(d, "B_integ_mesh"))
        qvlib.expect_refused_at_input(exe, d, text, message)
        print("%s: refused at input" % name)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    magnetization(exe, work, failures)
    coil_orders(exe, work, failures)
    impedance(exe, work, failures)
    refusals(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("per-order files: passed")


if __name__ == "__main__":
    qvlib.main(body)
