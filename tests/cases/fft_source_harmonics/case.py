"""Harmonics (POST_FFT) of conductor sources, their circuits and magnets.

Two bars of ../force_j_b_conductor_sources run through the air box: bar A
carries the constant current IA of its own DCCURR card, bar B the current
IB sin(wt) of a CIRCUIT current supply (TYPE 0) feeding its DCCURR series. No
material conducts (the sources' CAL_Je is 0), so the model is linear and,
with THETA 1, each step is the static field of its currents: the harmonics
of a period of steps must be the fields of the sources' own harmonics.

- Order 0 (the mean) is the field and the current of bar A alone: the
  magnetic and current files of order 0 equal those of a static run of bar
  A (bar B without current).
- Order 1 is the field and the current of bar B alone at IB: the magnetic and
  current files of order 1 at the phases 0 and 90 degrees equal those of the
  AC run of bar B's circuit (bar A without current) at the same phases, and
  so does the J x B force of bar B printed at each phase.
- With AVERAGE 1, the one-cycle Joule loss of the sources in order 1 (the
  table "Joule loss in sources" and output.json HEAT SOURCE) equals that of
  the AC run; bar A's direct current has none in order 1.
- The force harmonics (POST_FFT -1): the force on bar B is
  IB(t) (IA m + IB(t) s), so its order 1 is IB IA m, the pull of bar A at IA
  on bar B at IB (with the walls' images of bar A): the reference of
  ../force_j_b_conductor_sources.
- Bar B fed by a NETWORK current source (bar B its FEM branch) instead: its
  order 1 is again the AC run of the circuit.
- A magnet (bar A, remanence M0 times the sinusoid of its TIME_ID) beside
  linear iron (bar B): order 1 of the field and of the nodal forces on both
  equals the AC run of the magnet's phasor, order 0 carries no field; the
  hysteresis loss (min-max method) of order 1 equals the period average of
  the steps, the higher orders carry no iron loss.
- The field harmonics of a nonlinear magnet: see ../fft_nonlinear_magnet."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

bars = qvlib.sibling_case("force_j_b_conductor_sources", "bars_case")
D, IA, IB, FREQ, STEPS = 0.04, 300.0, 200.0, 50.0, 8
BARS = [(2, 10, -D / 2), (3, 11, D / 2)]
MATERIALS = [(1, 0, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)]
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 2 0 0\n* SERIES_IDS *\n8\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\nEND\n")
NETWORK = "NETWORK 0 0\nCPS 1 1 2 1\nFEM 2 2 1 8\nEND\n"


def base_input(bar_a=True, bar_b=True, circuit=False):
    source = (bars.dccurr(7, 2, 10, IA) if bar_a else "") + (bars.dccurr(8, 3, 11, 1.0) if bar_b else "")
    return qvlib.control_input(materials=MATERIALS, mesh_file=2, magnetic=0, energy=0, tree_gauge=-1,
                               div_iterations=100000, iccg_conv=1.0e-13, source=source + (CIRCUIT if circuit else ""))


def outputs(text, average=0, forces="1 0 0 0"):
    """The printed J x B forces and the current and magnetic (CSV) files;
    with average the heat file alone."""
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 0 0 0" if average else forces)
    return qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 1 0 0 0 0" if average else "0 1 3 0 0 0 0 0 0 0 0 0")


def static_input(bar_a=True, bar_b=True):
    return outputs(base_input(bar_a, bar_b))


def transient_input(average=0, fft=1, base=None, amplitude=IB):
    # Two periods stored, the harmonics of the second.
    base = base_input(circuit=True) if base is None else base
    t = qvlib.sine_transient_input(base, FREQ, STEPS, time_diff=1, average=1, fft=True)
    # THETA 1: each step solves the field of its own sources (the default
    # 2/3 carries a third of the previous step's residual, which decays by
    # half a step from the start at rest).
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-13 1.0 100 100000 0 1 0 0 0")
    t = outputs(t, average)
    t = qvlib.swap(t, "POST_FFT *\n2 1 0 0 1 1 0 0 0 1\n", "POST_FFT *\n2 1 0 0 %d 1 0 0 0 %d\n" % (average, fft))
    # The supply's current, shifted by -45 degrees: the harmonics take their
    # time from the first sample of the window, step STEPS + 1, where the
    # current is then at its crest, so that order 1 is IB cos of the phase, as
    # the AC run's phasor IB gives. The orders at the phases 0 and 90 degrees.
    t = qvlib.swap(t, "1.0 %r 0\n" % (1.0 / FREQ), "%r %r -45\n" % (amplitude, 1.0 / FREQ))
    t = qvlib.swap(t, "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % FREQ,
                   "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % FREQ +
                   ("* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" if average == 0 else ""))
    return t


def ac_run_input(average, base=None, amplitude=IB):
    base = base_input(bar_a=False, circuit=True) if base is None else base
    t = qvlib.ac_input(base, FREQ, average=average, print_heat=0, magnetic=None if average else 3)
    t = outputs(t, average)
    return qvlib.swap(t, "1.0 %r 0\n" % (1.0 / FREQ), "%r %r 0\n" % (amplitude, 1.0 / FREQ))


# The magnet model: bar A a magnet of remanence M0 along y whose TIME_ID is
# the sinusoid, bar B linear iron of MU_IRON; the nodal forces per material.
M0, MU_IRON = 1.0, 100.0
MAGNET = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n2 0 0.0 %r 0.0\n" % M0)


def magnet_input():
    """The iron carries loss coefficients (per unit volume: print IRON_LOSS 2)."""
    t = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, MU_IRON)], mesh_file=2,
                            magnetic=0, energy=0, tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-13,
                            source=MAGNET)
    return qvlib.swap(t, "3 0 0 0 %g 0 0 0 0 0\n" % MU_IRON,
                      "3 0 0 0 %g 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 7650.0 0.5 20.0\n" % MU_IRON)


def nodal_forces(text):
    """The printed nodal forces and iron loss (min-max method)."""
    return qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 1 0 2")


def step_rows(path):
    """[{element: values}] per output set ("Time" line) of a CSV magnetic file."""
    sets = []
    for line in open(path):
        if line.startswith("Time"):
            sets.append({})
            continue
        v = line.replace(",", " ").split()
        if sets and len(v) >= 9 and v[0].isdigit():
            sets[-1][int(v[0])] = [float(a) for a in v[5:8]]
    return sets


def current_rows(path):
    """[{element: (Jx, Jy, Jz)}] per step of the current file."""
    sets, rows = [], None
    for line in open(path):
        v = line.replace(",", " ").split()
        if not v:
            continue
        if not v[0].lstrip("-").replace(".", "").isdigit():
            rows = None
            continue
        if len(v) == 6 and v[0].isdigit() and "." in v[1]:
            if rows is None:
                rows = {}
                sets.append(rows)
            rows[int(v[0])] = [float(a) for a in v[1:4]]
        else:
            rows = None
    return sets


def compare(name, got, want, failures, scale):
    """Sets of element rows; a row that one side lacks counts as zero (the
    sources' elements have rows in every harmonic, a static run without
    their current has none)."""
    if len(got) != len(want):
        failures.append("%s: %d sets against %d" % (name, len(got), len(want)))
        return
    worst = 0.0
    for g, w in zip(got, want):
        for e in set(g) | set(w):
            a, b = g.get(e, [0.0] * 3), w.get(e, [0.0] * 3)
            worst = max([worst] + [abs(x - y) for x, y in zip(a, b)])
    print("%s: %d sets, largest difference %.3e (scale %.3e)" % (name, len(got), worst, scale))
    if worst > 1e-6 * scale:
        failures.append("%s: differs by %.3e (scale %.3e)" % (name, worst, scale))


def jxb_rows(doc, mat):
    return [row[:3] for row in doc.get("FORCE_J_B", {}).get("FORCE", {}).get(str(mat), [])]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    def run(name, text):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        bars.write_mesh(os.path.join(rundir, "pre_geom"), BARS)
        return rundir, qvlib.run(exe, rundir, text)

    fft_dir, fft_doc = run("harmonics", transient_input())
    static_dir, _ = run("static_a", static_input(bar_b=False))
    ac_dir, ac_doc = run("ac_b", ac_run_input(0))
    B0, Bs = step_rows(os.path.join(fft_dir, "magnetic0")), step_rows(os.path.join(static_dir, "magnetic"))
    B1, Bac = step_rows(os.path.join(fft_dir, "magnetic1")), step_rows(os.path.join(ac_dir, "magnetic"))
    Bscale = max(abs(v) for s in Bs + Bac for r in s.values() for v in r)
    compare("B of order 0 against the static run of bar A", B0, Bs, failures, Bscale)
    compare("B of order 1 against the AC run of bar B", B1, Bac, failures, Bscale)
    Bac_b, Bscale_b = Bac, Bscale
    J0, Js = current_rows(os.path.join(fft_dir, "current0")), current_rows(os.path.join(static_dir, "current"))
    J1, Jac = current_rows(os.path.join(fft_dir, "current1")), current_rows(os.path.join(ac_dir, "current"))
    Jscale = max(IA, IB) / (bars.W * bars.W)
    compare("J of order 0 against the static run of bar A", J0, Js, failures, Jscale)
    compare("J of order 1 against the AC run of bar B", J1, Jac, failures, Jscale)
    # The printed J x B of bar B: order 0 once, order 1 at 0 and 90 degrees, then the higher orders.
    f_fft, f_ac = jxb_rows(fft_doc, 3), jxb_rows(ac_doc, 3)
    if len(f_fft) < 3 or len(f_ac) != 2:
        failures.append("J x B rows of bar B: %d harmonic rows, %d AC rows" % (len(f_fft), len(f_ac)))
    else:
        fscale = qvlib.MU0 * IB * IB * bars.LZ / (2 * math.pi * D)
        worst = max(abs(a - b) for g, w in zip(f_fft[1:3], f_ac) for a, b in zip(g, w))
        print("J x B of bar B in order 1 at 0 and 90 degrees: %s, AC %s, largest difference %.3e N"
              % (f_fft[1:3], f_ac, worst))
        if worst > 1e-6 * fscale:
            failures.append("J x B of bar B in order 1 differs from AC by %.3e N" % worst)

    # The sources' one-cycle loss per order (AVERAGE 1) against the AC run's.
    _, spec_doc = run("spectra", transient_input(average=1))
    _, ac_avg_doc = run("ac_b_average", ac_run_input(1))
    q_fft = spec_doc.get("HEAT", {}).get("SOURCE", {}).get("8")
    q_ac = ac_avg_doc.get("HEAT", {}).get("SOURCE", {}).get("8")
    qa = spec_doc.get("HEAT", {}).get("SOURCE", {}).get("7")
    print("source loss of bar B: order 1 %s, AC %s; bar A's entries %s" % (q_fft and q_fft[:1], q_ac, qa))
    if not q_fft or not q_ac or abs(q_fft[0] - q_ac[0]) > 1e-6 * q_ac[0] or any(abs(v) > 1e-6 * q_ac[0] for v in q_fft[1:]):
        failures.append("the one-cycle source loss of order 1 %s is not the AC run's %s" % (q_fft, q_ac))

    # The force harmonics: order 1 of bar B's force is the pull of bar A.
    force_dir, force_doc = run("forces", transient_input(fft=-1))
    rows = jxb_rows(force_doc, 3)
    ref = bars.bar_reference(D / 2, IB, -D / 2, IA)
    own = bars.bar_reference(D / 2, IB, -D / 2, 0.0)
    mutual = (ref[0] - own[0], ref[1] - own[1])
    if len(rows) < 2:
        failures.append("no J x B force harmonics of bar B: %s" % rows)
    else:
        # Order 1 at the phases 0 and 90 degrees: its cosine and sine parts.
        amp = math.hypot(rows[1][0], rows[2][0])
        err = abs(amp - math.hypot(*mutual)) / math.hypot(*mutual)
        print("force harmonics of bar B: order 1 amplitude %.6e N, pull of bar A %.6e N, error %.3f %%"
              % (amp, math.hypot(*mutual), 100 * err))
        if err > 0.01:
            failures.append("the order-1 force on bar B is %.3f %% off the pull of bar A" % (100 * err))
    # The same current from a NETWORK current source through bar B as its FEM
    # branch: its order 1 is the AC run of the circuit.
    net_dir, _ = run("network_harmonics", transient_input().replace(CIRCUIT, NETWORK))
    compare("network: B of order 1 against the AC run of bar B",
            step_rows(os.path.join(net_dir, "magnetic1")), Bac_b, failures, Bscale_b)
    compare("network: J of order 1 against the AC run of bar B",
            current_rows(os.path.join(net_dir, "current1")), Jac, failures, Jscale)

    # The magnet model: order 1 is the AC run, field and nodal forces.
    fft_dir, fft_doc = run("magnet_harmonics", nodal_forces(transient_input(base=magnet_input(), amplitude=1.0)))
    ac_dir, ac_doc = run("magnet_ac", nodal_forces(ac_run_input(0, base=magnet_input(), amplitude=1.0)))
    B0, B1 = step_rows(os.path.join(fft_dir, "magnetic0")), step_rows(os.path.join(fft_dir, "magnetic1"))
    Bac = step_rows(os.path.join(ac_dir, "magnetic"))
    Bscale = max(abs(v) for s in Bac for r in s.values() for v in r)
    compare("magnet: B of order 1 against the AC run", B1, Bac, failures, Bscale)
    compare("magnet: B of order 0 against none", B0, [{e: [0.0] * 3 for e in B0[0]}] if B0 else [], failures, Bscale)
    for mat in (2, 3):
        f_fft = [r[:3] for r in fft_doc.get("FORCE_NODAL", {}).get("FORCE", {}).get(str(mat), [])]
        f_ac = [r[:3] for r in ac_doc.get("FORCE_NODAL", {}).get("FORCE", {}).get(str(mat), [])]
        if len(f_fft) < 3 or len(f_ac) != 2:
            failures.append("magnet: nodal forces of material %d: %s, AC %s" % (mat, f_fft, f_ac))
            continue
        fscale = max(abs(v) for r in f_ac for v in r)
        worst = max(abs(a - b) for g, w in zip(f_fft[1:3], f_ac) for a, b in zip(g, w))
        print("magnet: nodal force of material %d in order 1 at 0 and 90 degrees %s, AC %s, largest difference %.3e N"
              % (mat, f_fft[1:3], f_ac, worst))
        if fscale == 0.0 or worst > 1e-6 * fscale:
            failures.append("magnet: the nodal force of material %d in order 1 differs from AC by %.3e N" % (mat, worst))
    # The iron loss (min-max method) of the harmonics: the field is in phase
    # everywhere and the samples hold its extremes, so order 1 carries the
    # hysteresis loss of the period average of the steps (AVERAGE 1, no
    # harmonics); the other orders carry none. (The eddy part of the period
    # is formed from the steps' difference quotients of B, that of a
    # harmonic from its frequency: they agree only as the steps shrink.)
    t = qvlib.sine_transient_input(magnet_input(), FREQ, STEPS, time_diff=1, average=1)
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-13 1.0 100 100000 0 1 0 0 0")
    t = qvlib.with_card(qvlib.with_card(t, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 0 0 0"),
                        "* FORCE_J_B * FORCE_NODAL", "0 0 0 2")
    _, avg_doc = run("magnet_average", t)
    loss_fft = fft_doc.get("IRON_LOSS", {}).get("LOSS", {}).get("TOTAL")
    loss_avg = avg_doc.get("IRON_LOSS", {}).get("LOSS", {}).get("TOTAL")
    print("magnet: iron loss (eddy, hysteresis) of the harmonics %s, period average %s" % (loss_fft, loss_avg))
    if not loss_fft or not loss_avg or min(loss_avg[-1]) <= 0.0:
        failures.append("magnet: no iron loss of the harmonics or of the period: %s %s" % (loss_fft, loss_avg))
    else:
        scale = max(abs(v) for v in loss_avg[-1])
        if abs(loss_fft[0][1] - loss_avg[-1][1]) > 1e-6 * scale or loss_fft[0][0] <= 0.0 or \
                max(abs(v) for e in loss_fft[1:] for v in e) > 1e-6 * scale:
            failures.append("magnet: the iron loss of order 1 %s is not the period's %s" % (loss_fft, loss_avg))

    if failures:
        qvlib.fail("; ".join(failures))
    print("harmonics of conductor sources and magnets: passed")


if __name__ == "__main__":
    qvlib.main(body)
