"""Conductor and SUFCUR sources in the dielectric analysis (TRANSIENT 3,
with the symmetric step matrices and with the asymmetric ones under the
tree gauge), each against the eddy-current run (TRANSIENT 1) of the same
model, where the permittivity plays no part (none is given), and the
surface current against the charge balance of implicit Euler steps where it
does.
- Conductor series on a CIRCUIT voltage step (THETA 1/2, the step helper of
  ../network_conductor_sources): the PHICOIL ring of
  ../circuit_coil_supplies, the ELMCUR bar, the DCCURR bar and the SDEFCOIL
  block; the ELMCUR bar also as the FEM branch of a NETWORK. Supply currents
  of every step as TRANSIENT 1 (1e-8 of the largest).
- The SUFCUR bar of ../sources_surface_current_bar fed by 1e5 t A over
  three steps of 1 ms, THETA 1 and 1/2: the bar's Joule heat of every output
  step as TRANSIENT 1 (1e-9). With eps = sigma dt in the bar (THETA 1) each
  step balances the charge, eps (E_n - E_n-1) + dt sigma E_n = dt J_n, so
  that sigma E_n / J0 = (f_n + sigma E_n-1 / J0) / 2 with f_n = n; the heat
  printed for a step is that of the mean field of the step and the one
  before (as the TRANSIENT 1 figures show: 5000 (n - 1/2)^2 W). So also on
  the asymmetric matrix without a tree gauge, whose solves need the
  correction along the gauge vectors of the bar (null vectors of the
  step's conductor terms): every step converged, and the heat that of the
  tree-gauged steps (1e-8), also with THETA 1/2.
- The SUFCUR bar of ../sources_surface_current_circuit on its CIRCUIT
  (1 V supply with 0.5 Ohm in series, and a 1 A current supply) and on a
  NETWORK of the same loop: supply currents and voltages of every step as
  TRANSIENT 1 (1e-8); the network's loop current that of the CIRCUIT
  (1e-9) and, once the bar's inductance has settled, V / (R + R_bar) = 1 A
  with R_bar = L / (sigma A) = 0.5 Ohm, so that the bar takes I^2 R_bar.
  The 1 V supply straight across the bar (no resistor in the loop) with the
  asymmetric step matrices: V / R_bar = 2 A.
- The CIRCUIT's supply given the settled current V / (R + R_bar) without a
  stored field (and the NETWORK's voltage source by SETI): TRANSIENT 1 starts in the static field of that current and
  keeps it in every step (1e-9). So does TRANSIENT 3 (also with
  eps = sigma dt in the bar), whose start puts the bar's scalar potential
  (the potential itself in this analysis) at the static potential: every
  stored step is the start to 1e-10 of its largest unknown, the steps'
  fixed point, also with REGION_FACTOR 2 (settled at V / (R + 2 R_bar);
  measured with the potential taken without the factor, the first step
  moved it by half its largest unknown). Given twice the settled current,
  every step's supply current is that of TRANSIENT 1 (1e-8). (Measured
  with the bar's static current left out of the start: 0.99998 A at the
  first step.)
- The same with the bar's conductivity from a table sigma(T) = 500 +
  10 (T - 20) S/m at 95 degrees (TEMP_DEPEND; such conductors hold no
  stored conductivity record): given V / (R + L / (sigma(95) A)), TRANSIENT
  1 (CIRCUIT and a NETWORK's SETI) and 3 keep it in every step (1e-9);
  given twice that, every step's current is that of the bar of the constant
  conductivity sigma(95) (1e-9). With the temperature falling from 95
  degrees at the start to 20 at the third step, TRANSIENT 3's stored start
  (the bar's potential I R_bar(T) among its unknowns) is that of the bar
  held at 95 (1e-12 of its largest unknown) and every step takes
  V / (R + R_bar(T)) at its own temperature (1e-5, the bar's L / R being
  short against the step). (Measured with the tabled bar left out of the
  start: the given current had no effect at all, given either current the
  first step took 1.19998 A of a settled 1.2 A.)"""
import json
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
ring_variants = qvlib.sibling_case("circuit_coil_supplies", "ring_variants", "variants.py")
network_variants = qvlib.sibling_case("network_conductor_sources", "network_variants", "variants.py")
card = qvlib.card
FORMS = ((3, 0), (3, 1))
SIGMA, EPS0, DT = 1.0e3, 8.854187817e-12, 1.0e-3
R_BAR = 0.1 / (SIGMA * 0.01 * 0.02)  # L / (sigma A) of the SUFCUR bar


def read(name):
    return open(os.path.join(HERE, "..", name, "input")).read()


def form(text, kind, asymmetric, theta=None, gauge=0):
    t = card(text, "* STATIC * STEP * AC", "0 0 0 %d 0 0 0 0" % kind)
    t = card(t, "* POTENTIAL *", "2 0 0 0")
    t = card(t, "* TREE_GAUGE *", "%d 0 0 0 0 %d" % (gauge, asymmetric))
    if theta is not None:
        return card(t, "* ICCG_CONV *", "1.0e-10 1.0 1.2 10 0 %r 0 0 0" % theta)
    lines = t.split("\n")
    i = next(k for k, line in enumerate(lines) if line.startswith("* ICCG_CONV *"))
    lines[i + 1] = " ".join(["1.0e-11"] + lines[i + 1].split()[1:])
    return "\n".join(lines)


def run(exe, work, name, mesh, text):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    shutil.copy(os.path.join(HERE, "..", mesh, "pre_geom"), rundir)
    return qvlib.run(exe, rundir, text)


def supplies(doc):
    group = doc["POWER_SOURCES"] if "POWER_SOURCES" in doc else doc["NETWORK"]
    out = []
    for key in ("CURRENT", "VOLTAGE"):
        for k in sorted(group.get(key, {})):
            out += group[key][k]
    return out


def models():
    def stepped(name, series, network=False):
        t = network_variants.step(read(name), 20, 2.0e-5)
        t = network_variants.circuit(t, series)
        if network:
            t = network_variants.network(network_variants.without_circuit(t, ""), series)
        return t
    surface = read("sources_surface_current_circuit")
    return [("ring", "circuit_coil_supplies", ring_variants.transient(read("circuit_coil_supplies"), steps=20)),
            ("elmcur_bar", "sources_dc_current_bar", stepped("sources_elmcur_bar", 7)),
            ("dccurr_bar", "sources_dc_current_bar", stepped("sources_dc_current_bar", 7)),
            ("sdefcoil_block", "sources_s_def_coil_block", stepped("sources_s_def_coil_block", 5)),
            ("elmcur_bar_network", "sources_dc_current_bar", stepped("sources_elmcur_bar", 7, network=True)),
            ("sufcur_voltage_supply", "sources_surface_current_circuit", surface),
            ("sufcur_current_supply", "sources_surface_current_circuit",
             qvlib.swap(surface, "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n",
                        "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\n")),
            ("sufcur_network", "sources_surface_current_circuit",
             network_variants.without_circuit(surface, network_variants.NETWORK_BAR)),
            ]


def bar(eps_r):
    t = card(read("sources_surface_current_bar"), "*   C0    *", "0 1000.0 0 0 0 0 0")
    return qvlib.swap(t, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % eps_r)


SIGMA_TABLE = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n"
               "* TEMPERATURE * SIGMA *\n20 5e2\n120 1.5e3\n")
T_BAR = 95.0
SIGMA_T = 500.0 + 10.0 * (T_BAR - 20.0)  # the table's sigma at T_BAR


def tabled_bar(exe, work, name, text, table, temperatures=((0.0, T_BAR),)):
    """The SUFCUR bar's run with its conductivity from the table at the
    temperatures [(time, T)] (table true) or the constant sigma(T_BAR); its
    document."""
    plain = "\n2 0 0 1.0e3 1 0 0 0 0 0\n"
    if table:
        text = qvlib.swap(text, plain, "\n2 0 0 1 1 0 0 0 3 0\n")
        fields = text.split("* STATIC * STEP", 1)[1].split("\n")[1].split()
        text = card(text, "* STATIC * STEP", " ".join(fields[:6] + ["1"] + fields[7:]))
        text = text.rstrip("\n") + "\n" + SIGMA_TABLE
    else:
        text = qvlib.swap(text, plain, "\n2 0 0 %r 1 0 0 0 0 0\n" % SIGMA_T)
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    if table:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n%d 1 1 0 0 0\n2\n"
                    % len(temperatures) + "".join("%r %r\n" % row for row in temperatures))
    return run(exe, work, name, "sources_surface_current_circuit", text)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    def near(what, got, want, scale, tol):
        err = max(abs(a - b) for a, b in zip(got, want)) / scale if len(got) == len(want) and got else 1.0
        print("%s: %s against %s, relative difference %.2e" % (what, got, want, err))
        if not err <= tol:
            failures.append("%s %s, expected %s" % (what, got, want))

    loop_current = {}
    for name, mesh, text in models():
        plain = supplies(run(exe, work, name + "_t1", mesh, form(text, 1, 0)))
        scale = max(abs(x) for x in plain)
        if scale == 0.0:
            failures.append("%s: no supply figures in TRANSIENT 1" % name)
            continue
        for kind, asym in FORMS:
            doc = run(exe, work, "%s_t%d_%d" % (name, kind, asym), mesh, form(text, kind, asym))
            near("%s TRANSIENT 3%s supplies" % (name, " asymmetric" if asym else ""), supplies(doc), plain, scale,
                 1e-8)
            if name in ("sufcur_voltage_supply", "sufcur_network"):
                group = doc["POWER_SOURCES"] if "POWER_SOURCES" in doc else doc["NETWORK"]
                loop_current[name, asym] = group["CURRENT"]["1"]
    # The NETWORK's loop is the CIRCUIT's: the same current in every step,
    # settling at V / (R + R_bar).
    for asym in (0, 1):
        label = "SUFCUR bar on a NETWORK, TRANSIENT 3%s" % (" asymmetric" if asym else "")
        got, want = loop_current.get(("sufcur_network", asym)), loop_current.get(("sufcur_voltage_supply", asym))
        if got is None or want is None:
            failures.append("%s: no loop current" % label)
            continue
        near(label + " loop current (A) against the CIRCUIT", got, want, 1.0, 1e-9)
        near(label + " settled loop current (A)", got[-1:], [1.0 / (0.5 + R_BAR)], 1.0, 1e-8)
    # The supply straight across the bar: the loop row has no diagonal (the
    # symmetric matrices are indefinite there); the asymmetric ones solve it.
    bare = network_variants.network(network_variants.without_circuit(read("sources_surface_current_circuit"), ""), 7)
    doc = run(exe, work, "sufcur_network_bare", "sources_surface_current_circuit", form(bare, 3, 1))
    near("SUFCUR bar straight on a NETWORK supply, TRANSIENT 3 asymmetric settled current (A)",
         doc["NETWORK"]["CURRENT"]["1"][-1:], [1.0 / R_BAR], 1.0, 1e-8)
    for theta in (1.0, 0.5):
        plain = run(exe, work, "bar_t1_%g" % theta, "sources_surface_current_bar",
                    form(bar(0.0), 1, 0, theta))["HEAT"]["JOULE"]["2"]
        if theta == 1.0:
            near("SUFCUR bar TRANSIENT 1 heat (W)", plain, [5000.0 * 1.5 ** 2, 5000.0 * 2.5 ** 2], 5000.0, 1e-9)
        for kind, asym in FORMS:
            doc = run(exe, work, "bar_t%d_%d_%g" % (kind, asym, theta), "sources_surface_current_bar",
                      form(bar(0.0), kind, asym, theta))
            near("SUFCUR bar THETA %g TRANSIENT 3%s heat (W)" % (theta, " asymmetric" if asym else ""),
                 doc["HEAT"]["JOULE"]["2"], plain, plain[-1], 1e-9)
    e = [0.0]
    for n in (1, 2, 3):
        e.append((n + e[-1]) / 2.0)
    want = [5000.0 * ((e[1] + e[2]) / 2.0) ** 2, 5000.0 * ((e[2] + e[3]) / 2.0) ** 2]
    heats = {}
    for kind, asym, gauge in [(k, a, 0) for k, a in FORMS] + [(3, 1, -1)]:
        label = " asymmetric" if asym else ""
        if gauge == -1:
            label += " without a tree gauge"
        doc = run(exe, work, "bar_displacement_%d%s" % (asym, "_ungauged" if gauge == -1 else ""),
                  "sources_surface_current_bar", form(bar(SIGMA * DT / EPS0), kind, asym, 1.0, gauge))
        heats[asym, gauge] = doc["HEAT"]["JOULE"]["2"]
        near("SUFCUR bar with eps = sigma dt, TRANSIENT 3%s heat (W)" % label, heats[asym, gauge], want, want[-1],
             1e-8)
        solves = doc.get("ICCG", {}).get("CONVERGE", [])
        if gauge == -1 and not (solves and all(all(step) for step in solves)):
            failures.append("TRANSIENT 3 asymmetric without a tree gauge: a step's solve did not converge")
    # The ungauged asymmetric steps against the tree-gauged ones: with
    # eps d2A/dt2 in the edge rows a gauge vector changes no E of the step,
    # and the two agree to the solves' tolerance (1e-10, bound 1e-8 as
    # above).
    near("SUFCUR bar with eps = sigma dt, TRANSIENT 3 asymmetric heat without against with the tree gauge (W)",
         heats[1, -1], heats[1, 0], want[-1], 1e-8)
    # THETA 1/2: the gauge vectors' potential pairs with the rate over the
    # step whatever theta weighs the curl-curl terms with.
    half = [run(exe, work, "bar_displacement_half_%d" % gauge, "sources_surface_current_bar",
                form(bar(SIGMA * DT / EPS0), 3, 1, 0.5, gauge))["HEAT"]["JOULE"]["2"] for gauge in (0, -1)]
    near("SUFCUR bar with eps = sigma dt, THETA 1/2, TRANSIENT 3 asymmetric heat without against with the tree "
         "gauge (W)", half[1], half[0], max(half[0]), 1e-8)
    # The supply given its settled current V / (R + R_bar) without a stored
    # field: TRANSIENT 1 starts in the static field of that direct current
    # through the bar and keeps it in every step; TRANSIENT 3 stops when the
    # control input is read (its start would leave the bar's current out).
    settled = 1.0 / (0.5 + R_BAR)
    head = "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n"
    given = qvlib.swap(read("sources_surface_current_circuit"), head + "1 1 1 0.0\n", head + "1 1 1 %r\n" % settled)
    doc = run(exe, work, "sufcur_given_settled_t1", "sources_surface_current_circuit", form(given, 1, 0))
    near("SUFCUR bar given its settled current, TRANSIENT 1 supply current (A)", doc["POWER_SOURCES"]["CURRENT"]["1"],
         [settled] * len(doc["POWER_SOURCES"]["CURRENT"]["1"]), settled, 1e-9)
    loop = network_variants.NETWORK_BAR.replace("FEM 3 3 1 7\nEND", "FEM 3 3 1 7\nSETI 1 %r\nEND" % settled)
    network = network_variants.without_circuit(read("sources_surface_current_circuit"), loop)
    doc = run(exe, work, "sufcur_given_settled_network_t1", "sources_surface_current_circuit", form(network, 1, 0))
    near("SUFCUR bar on a NETWORK given its settled current by SETI, TRANSIENT 1 loop current (A)",
         doc["NETWORK"]["CURRENT"]["1"], [settled] * len(doc["NETWORK"]["CURRENT"]["1"]), settled, 1e-9)
    # TRANSIENT 3 starts there too, the bar's scalar potential (the
    # potential itself in this analysis) at the static potential: every
    # stored step is the start (the steps' fixed point, as the direct
    # current settles), with and without eps = sigma dt in the bar; from a
    # NETWORK's SETI the loop current stays 1 A; so with REGION_FACTOR 2.
    # Given 2 A, the supply current of every step is that of TRANSIENT 1.
    eps_bar = qvlib.swap(given, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % (SIGMA * DT / EPS0))
    # REGION_FACTOR 2: the field is half the loop's, whose settled current is
    # V / (R + 2 R_bar) (the start's potential as the steps take it).
    halved = 1.0 / (0.5 + 2.0 * R_BAR)
    factor_two = qvlib.swap(qvlib.swap(given, "REGION_PARALLEL *\n1 1 0 2 1 0 0\n",
                                       "REGION_PARALLEL *\n1 1 2 2 1 0 0\n"),
                            head + "1 1 1 %r\n" % settled, head + "1 1 1 %r\n" % halved)
    variants = ((0, "", given, settled), (1, " with eps = sigma dt", eps_bar, settled),
                (2, " with REGION_FACTOR 2", factor_two, halved))
    for (kind, asym), (eps, what, text, current) in [(f, v) for f in FORMS for v in variants]:
        label = "SUFCUR bar given its settled current, TRANSIENT 3%s%s" % (" asymmetric" if asym else "", what)
        name = "sufcur_given_settled_t3_%d_%d" % (asym, eps)
        doc = run(exe, work, name, "sources_surface_current_circuit", form(text, kind, asym))
        near(label + " supply current (A)", doc["POWER_SOURCES"]["CURRENT"]["1"],
             [current] * len(doc["POWER_SOURCES"]["CURRENT"]["1"]), current, 1e-9)
        records = qvlib.solution_records(os.path.join(work, name))
        start = records[0][2] if records else []
        scale = max([abs(v) for v in start[:-1]] or [0.0])
        moved = max([max(abs(a - b) for a, b in zip(x[:-1], start[:-1])) for _, _, x in records[1:]] or [1.0])
        print("%s: every stored step within %.1e of the start's largest unknown" % (label, moved / max(scale, 1e-300)))
        if len(records) != 4 or scale == 0.0 or moved > 1e-10 * scale:
            failures.append("%s: %d stored steps, %.1e of the start off it" % (label, len(records), moved / scale))
        if eps == 2:
            continue
        doc = run(exe, work, "sufcur_given_settled_network_t3_%d_%d" % (asym, eps), "sources_surface_current_circuit",
                  form(network if not eps else qvlib.swap(network, "\n2 0 0 1.0e3 1 0 0 0 0 0\n",
                                                          "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % (SIGMA * DT / EPS0)),
                       kind, asym))
        near(label + ", a NETWORK's SETI, loop current (A)", doc["NETWORK"]["CURRENT"]["1"],
             [settled] * len(doc["NETWORK"]["CURRENT"]["1"]), settled, 1e-9)
    twice = qvlib.swap(read("sources_surface_current_circuit"), head + "1 1 1 0.0\n",
                       head + "1 1 1 %r\n" % (2 * settled))
    plain = run(exe, work, "sufcur_given_twice_t1", "sources_surface_current_circuit",
                form(twice, 1, 0))["POWER_SOURCES"]["CURRENT"]["1"]
    for kind, asym in FORMS:
        doc = run(exe, work, "sufcur_given_twice_t3_%d" % asym, "sources_surface_current_circuit",
                  form(twice, kind, asym))
        near("SUFCUR bar given twice its settled current, TRANSIENT 3%s supply current against TRANSIENT 1 (A)"
             % (" asymmetric" if asym else ""), doc["POWER_SOURCES"]["CURRENT"]["1"], plain, settled, 1e-8)
    # The bar's conductivity from a table at its temperature: the start
    # forms its static current at that conductivity.
    settled = 1.0 / (0.5 + 0.1 / (SIGMA_T * 0.01 * 0.02))
    surface = read("sources_surface_current_circuit")
    for drive in ("CIRCUIT", "NETWORK"):
        for kind, asym in ((1, 0),) + (FORMS if drive == "CIRCUIT" else ()):
            label = "SUFCUR bar of tabled conductivity on a %s, TRANSIENT %d%s" % (drive, kind,
                                                                               " asymmetric" if asym else "")
            for factor in (1, 2):
                if drive == "CIRCUIT":
                    text = qvlib.swap(surface, head + "1 1 1 0.0\n", head + "1 1 1 %r\n" % (factor * settled))
                else:
                    text = network_variants.without_circuit(surface, network_variants.NETWORK_BAR.replace(
                        "FEM 3 3 1 7\nEND", "FEM 3 3 1 7\nSETI 1 %r\nEND" % (factor * settled)))
                name = "sufcur_tabled_%s_t%d_%d_%d" % (drive.lower(), kind, asym, factor)
                group = "POWER_SOURCES" if drive == "CIRCUIT" else "NETWORK"
                got = tabled_bar(exe, work, name, form(text, kind, asym), True)[group]["CURRENT"]["1"]
                if factor == 1:
                    near(label + " given V / (R + R_bar(T)), current (A)", got, [settled] * len(got), settled, 1e-9)
                else:
                    want = tabled_bar(exe, work, name + "_constant", form(text, kind, asym),
                                      False)[group]["CURRENT"]["1"]
                    near(label + " given twice that, current against the constant sigma(T) (A)", got, want,
                         settled, 1e-9)
    # The temperature falling from T_BAR at the start to 20 degrees at the
    # third step: the start takes the conductivity of the start's
    # temperature (TRANSIENT 3 stores the bar's potential, I R_bar(T)),
    # each step that of its own.
    given = qvlib.swap(surface, head + "1 1 1 0.0\n", head + "1 1 1 %r\n" % settled)
    got = tabled_bar(exe, work, "sufcur_tabled_cooling", form(given, 3, 0), True,
                     ((0.0, T_BAR), (3.0 * DT, 20.0)))["POWER_SOURCES"]["CURRENT"]["1"]
    start, held = (qvlib.solution_records(os.path.join(work, name))[0][2]
                   for name in ("sufcur_tabled_cooling", "sufcur_tabled_circuit_t3_0_1"))
    off = max(abs(a - b) for a, b in zip(start, held)) / max(abs(v) for v in held)
    print("SUFCUR bar of tabled conductivity cooling from %g degrees: the stored start within %.1e of the bar's "
          "held there" % (T_BAR, off))
    if len(start) != len(held) or not off <= 1e-12:
        failures.append("the cooling tabled bar's start is %.1e off the bar's held at %g degrees" % (off, T_BAR))
    times = [DT * (k + 1) for k in range(3)]
    temperature = [T_BAR + (20.0 - T_BAR) * t / (3.0 * DT) for t in times]
    want = [1.0 / (0.5 + 0.1 / ((500.0 + 10.0 * (T - 20.0)) * 0.01 * 0.02)) for T in temperature]
    near("SUFCUR bar of tabled conductivity cooling from %g degrees, TRANSIENT 3 current against V / (R + R_bar(T)) "
         "of each step's temperature (A)" % T_BAR, got, want[:len(got)], settled, 1e-5)
    if failures:
        qvlib.fail("; ".join(failures))
    print("TRANSIENT 3 with conductor and SUFCUR sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
