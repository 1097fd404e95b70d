"""SUFCUR sources in the dielectric forms of AC runs (AC 3 with either
matrix; AC -3 to -6 with the asymmetric matrix under the tree gauge; AC -5
with the symmetric one). The bar of ../sources_surface_current_bar
(section A = 0.01 m x 0.02 m, L = 0.1 m, sigma = 1e3 S/m) is fed at 50 Hz
through its z = 0 terminal; the z = L end is grounded by the outer boundary.
- free: 100 A peak by the source itself. Without permittivity every form
  gives the plain form's (AC 1) Joule heat at the phases 0 and 90 degrees,
  and that is I^2 L / (sigma A) at phase 0 (the field is far below the bar's
  diffusion frequency).
- displacement: the bar with eps = sigma / omega, so that the fed current
  splits equally into conduction and displacement current in the bar:
  E = J / (sigma + j omega eps) = J (1 - j) / (2 sigma), and the Joule heat
  is I^2 L / (4 sigma A) at phase 0 and at phase 90 degrees (AC 3, -3, -4,
  -5), also with the asymmetric matrix and no tree gauge. The flux density
  carries the whole fed current (Ampere's law around the bar), not the
  conduction current I / (1 + j): it is the bar's without permittivity
  (AC 1) in AC 3 (to 1e-4 of the peak, the w^2 eps terms) and in AC -5 on
  either matrix, with and without the tree gauge (to 1e-8). AC -6
  stops at input with this model: its charge rows close the
  terminal without the displacement flux through it.
- circuit: the bar of ../sources_surface_current_circuit on a CIRCUIT with
  0.5 Ohm in series, fed by a 1 V voltage supply and by a 1 A current
  supply: every form gives the plain form's supply current and voltage.
- network: the same loop (1 V supply, 0.5 Ohm, the bar) as a NETWORK in
  every form: the CIRCUIT's loop current (1e-9), I = V / (R + R_bar) = 1 A
  with R_bar = L / (sigma A) = 0.5 Ohm, and the bar's heat I^2 R_bar at
  phase 0. With eps = sigma / omega in the bar (all forms but AC -6) the
  bar's impedance is R_bar / (1 + j): I = V / (R + R_bar / (1 + j)) =
  1.2 + 0.4j A as the CIRCUIT gives it, and the heat R_bar Re(I_c)^2 and
  R_bar Im(I_c)^2 at the phases 0 and 90 degrees of the conduction current
  I_c = I / (1 + j). The bar's own inductance (omega L / R ~ 5e-6) sets the
  tolerance of the analytic figures."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
F, I, L, SIGMA, AREA = 50.0, 100.0, 0.1, 1.0e3, 0.01 * 0.02
EPS0 = 8.854187817e-12
FORMS = ((3, 0), (3, 1), (-3, 1), (-4, 1), (-5, 0), (-5, 1), (-6, 1))
card = qvlib.card
network_variants = qvlib.sibling_case("network_conductor_sources", "network_variants", "variants.py")
R_BAR = L / (SIGMA * AREA)


def ac_input(case, ac, asymmetric, eps_r=0.0, current_supply=False):
    t = open(os.path.join(HERE, "..", case, "input")).read()
    t = card(t, "* STATIC * STEP * AC", "0 0 %d 0 0 0 0 0" % ac)
    t = card(t, "* TREE_GAUGE *", "0 0 0 0 0 %d" % asymmetric)
    t = card(t, "* ICCG_CONV *", "1.0e-10 1.0 1.2 10 0 0 0 0 0")
    t, n = re.subn(r"\* NO_STEPS.*?(?=\* INPUT_MESH_FILE)", "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * "
                   "PHASE_INTERVAL \n0.0 90.0 90.0\n" % F, t, count=1, flags=re.S)
    t, m = re.subn(r"\* TIME_ID \* OPTION \*\n.*\n\*   C0 .*\n.*\n\*  TEXP.*\n.*\n",
                   "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / F),
                   t, count=1)
    if n != 1 or m != 1:
        qvlib.fail("the control input of %s has changed: no time cards to turn into the AC cards" % case)
    t = qvlib.swap(t, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % eps_r)
    if current_supply:
        t = qvlib.swap(t, "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n",
                       "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\n")
    return t


def run(exe, work, name, case, text, status=0):
    rundir = os.path.join(work, name.replace("-", "m"))
    os.makedirs(rundir, exist_ok=True)
    shutil.copy(os.path.join(HERE, "..", case, "pre_geom"), rundir)
    if status == 0:
        return qvlib.run(exe, rundir, text)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    got = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL)
    return got, open(os.path.join(rundir, "check"), errors="replace").read(), rundir


def network_loop(text):
    """The CIRCUIT of the text (1 V supply, 0.5 Ohm, the bar) as a NETWORK, with the heat output."""
    t = network_variants.without_circuit(text, network_variants.NETWORK_BAR)
    t = card(t, "* MESH * CURRENT * MAGNETIC", "0 1 0 0 0 0 0 1 0 0 0 0")
    return card(t, "*  Q_AVERAGE * HEAT", "0 1 0 0")


def heat(doc):
    return doc["HEAT"]["JOULE"]["2"]


def supply(doc):
    return doc["POWER_SOURCES"]["CURRENT"]["1"] + doc["POWER_SOURCES"]["VOLTAGE"]["1"]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    def near(what, got, want, scale, tol):
        err = max(abs(a - b) for a, b in zip(got, want)) / scale
        print("%s: %s against %s, relative difference %.2e" % (what, got, want, err))
        if not err <= tol:
            failures.append("%s %s, expected %s" % (what, got, want))

    # Free source, no permittivity: the plain form and I^2 R at phase 0.
    plain = heat(run(exe, work, "free_ac1", "sources_surface_current_bar",
                     ac_input("sources_surface_current_bar", 1, 0)))
    near("free AC 1 heat (W)", plain, [I * I * L / (SIGMA * AREA), 0.0], I * I * L / (SIGMA * AREA), 1e-6)
    for ac, asym in FORMS:
        doc = run(exe, work, "free_ac%d_%d" % (ac, asym), "sources_surface_current_bar",
                  ac_input("sources_surface_current_bar", ac, asym))
        near("free AC %d%s heat (W)" % (ac, " asymmetric" if asym else ""), heat(doc), plain, plain[0], 1e-9)
    # Displacement current in the bar: eps = sigma / omega.
    eps_r = SIGMA / (2.0 * math.pi * F * EPS0)
    want = I * I * L / (4.0 * SIGMA * AREA)
    for ac, asym in FORMS[:-1]:
        doc = run(exe, work, "displacement_ac%d_%d" % (ac, asym), "sources_surface_current_bar",
                  ac_input("sources_surface_current_bar", ac, asym, eps_r))
        near("displacement AC %d%s heat (W)" % (ac, " asymmetric" if asym else ""), heat(doc), [want, want], want,
             1e-6)
        if (ac, asym) == (3, 0):
            symmetric = heat(doc)
    # AC 3 and AC -3 to -5 on the asymmetric matrix without a tree gauge:
    # the bar's gauge vectors are nearly null (through w^2 eps alone); the
    # solve corrects along them (in AC -5 with the gauge variable's entries),
    # converges and meets the symmetric matrix's heat.
    for ac in (3, -3, -4, -5):
        text = card(ac_input("sources_surface_current_bar", ac, 1, eps_r), "* TREE_GAUGE *", "-1 0 0 0 0 1")
        doc = run(exe, work, "displacement_ac%d_ungauged" % ac, "sources_surface_current_bar", text)
        label = "displacement AC %d asymmetric, no tree gauge" % ac
        if doc.get("ICCG", {}).get("CONVERGE") != [[True]]:
            failures.append("%s: the solve did not converge" % label)
        near("%s, heat (W)" % label, heat(doc), [want, want], want, 1e-6)
        near("%s, against the symmetric matrix" % label, heat(doc), symmetric, want, 1e-9)
    # The flux density carries the whole fed current I (Ampere's law around
    # the bar), not its conduction part I / (1 + j): with the bar's
    # uniform current density it is that of the bar without permittivity
    # (the plain form AC 1), up to the w^2 eps terms the forms leave out
    # of the edge rows (5e-5 of the peak in AC 3).
    def flux_density(name, ac, gauge, asymmetric, eps):
        text = card(ac_input("sources_surface_current_bar", ac, asymmetric, eps), "* TREE_GAUGE *",
                    "%d 0 0 0 0 %d" % (gauge, asymmetric))
        text = card(text, "* ICCG_CONV *", "1.0e-12 1.0 1.2 10 0 0 0 0 0")
        text = card(text, "* MESH * CURRENT * MAGNETIC", "0 1 1 0 0 0 0 1 0 0 0 0")
        run(exe, work, "flux_" + name, "sources_surface_current_bar", text)
        steps = qvlib.native_steps(os.path.join(work, "flux_" + name.replace("-", "m"), "magnetic"), 2)
        return [c for elements, _ in steps for e in sorted(elements) for c in elements[e]]

    whole = flux_density("ac1", 1, 0, 0, 0.0)
    peak = max(abs(v) for v in whole)
    for label, ac, gauge, asymmetric, tol in (("AC 3", 3, 0, 0, 1e-4), ("AC -5", -5, 0, 0, 1e-8),
                                              ("AC -5 asymmetric", -5, 0, 1, 1e-8),
                                              ("AC -5 asymmetric, no tree gauge", -5, -1, 1, 1e-8)):
        got = flux_density("ac%d_%d_%d" % (ac, -gauge, asymmetric), ac, gauge, asymmetric, eps_r)
        err = max(abs(a - b) for a, b in zip(got, whole)) / peak if len(got) == len(whole) else math.inf
        print("displacement %s: flux density %.2e of the peak (%.4f T) off the whole current's" % (label, err, peak))
        if not err <= tol:
            failures.append("displacement %s: flux density %.2e of the peak off the whole current's" % (label, err))
    status, check, rundir = run(exe, work, "displacement_acm6", "sources_surface_current_bar",
                                ac_input("sources_surface_current_bar", -6, 1, eps_r), status=1)
    message = "The SUFCUR source in the charge formulation (AC -6) with a conductor that has a permittivity (EPS)"
    print("displacement AC -6: status %d" % status)
    if status != 1 or message not in check or os.path.exists(os.path.join(rundir, "mesh_data")):
        failures.append("AC -6 with a permittivity in the conductor: status %d, not stopped at input" % status)
    # The bar on a CIRCUIT.
    for label, current_supply in (("voltage supply", False), ("current supply", True)):
        name = label.replace(" ", "_")
        plain = supply(run(exe, work, "%s_ac1" % name, "sources_surface_current_circuit",
                           ac_input("sources_surface_current_circuit", 1, 0, current_supply=current_supply)))
        for ac, asym in FORMS:
            doc = run(exe, work, "%s_ac%d_%d" % (name, ac, asym), "sources_surface_current_circuit",
                      ac_input("sources_surface_current_circuit", ac, asym, current_supply=current_supply))
            near("%s AC %d%s current and voltage" % (label, ac, " asymmetric" if asym else ""), supply(doc), plain,
                 1.0, 1e-9)
    # The loop as a NETWORK, without and with displacement current in the bar.
    w = 2.0 * math.pi * F
    for label, eps_r, forms in (("network", 0.0, FORMS), ("network displacement", SIGMA / (w * EPS0), FORMS[:-1])):
        y = SIGMA + 1j * w * eps_r * EPS0
        i = 1.0 / (0.5 + L / (y * AREA))
        ic = i * SIGMA / y
        name = label.replace(" ", "_")
        for ac, asym in forms:
            what = "%s AC %d%s" % (label, ac, " asymmetric" if asym else "")
            circuit_doc = run(exe, work, "%s_circuit_ac%d_%d" % (name, ac, asym), "sources_surface_current_circuit",
                              ac_input("sources_surface_current_circuit", ac, asym, eps_r))
            doc = run(exe, work, "%s_ac%d_%d" % (name, ac, asym), "sources_surface_current_circuit",
                      network_loop(ac_input("sources_surface_current_circuit", ac, asym, eps_r)))
            got = doc["NETWORK"]["CURRENT"]["1"]
            near(what + " loop current against the CIRCUIT (A)", got,
                 circuit_doc["POWER_SOURCES"]["CURRENT"]["1"], 1.0, 1e-9)
            near(what + " loop current (A)", got, [i.real, -i.imag], 1.0, 2e-5)
            near(what + " bar heat (W)", heat(doc), [R_BAR * ic.real ** 2, R_BAR * ic.imag ** 2], R_BAR, 2e-5)
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC dielectric forms with SUFCUR sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
