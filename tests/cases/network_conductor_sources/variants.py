"""Control inputs of the conductor-source network runs. usage: variants.py CASES_DIR RUNDIR
- from ../circuit_coil_supplies (the PHICOIL ring, a static run at 40 A):
  that static run (its field energy gives L), the ring as the FEM element of
  a network on 1 mV in a static run and fed by a 1 mV step at two time steps
  (theta 1/2), and the same step through a CIRCUIT voltage supply;
- from ../sources_surface_current_circuit (a bar fed through its terminal
  surface, 1 V behind 0.5 Ohm): the CIRCUIT run and the same circuit as a
  network;
- from ../sources_s_def_coil_block (a surface-defined coil in a block): the
  coil on a network fed by a 1 mV step and on a CIRCUIT voltage supply;
- from ../sources_elmcur_bar (element currents in the bar of
  sources_dc_current_bar): a 1 mV step on a network and on a CIRCUIT;
- the ring's network step with a given initial current (SETI) of its
  voltage source: the run starts from the static field of that current,
  as the static run (to a tight tolerance) and its restart do; the same in
  a saturating medium by Newton iterations, also with a variable resistor
  on the loop."""
import importlib.util
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

V = 1.0e-3
STEPS, DT = 100, 2.0e-5
I_SETI = 40.0  # the ring's CURRENT in its static run "input" (A)
NETWORK_STEP = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 %d\nEND\n"
NETWORK_BAR = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 0.5\nFEM 3 3 1 7\nEND\n"


card = qvlib.card


def without_circuit(text, block):
    """The CIRCUIT block (up to its END line) gives way to block."""
    start = text.index("CIRCUIT\n")
    return text[:start] + block + text[text.index("END\n", start) + 4:]


def circuit(text, series=8):
    """One voltage supply on TIME_ID 1 drives the series."""
    return text.replace("*END of SOURCE *", "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  "
                        "IN_RES * IN_CON * REGION_PARALLEL *\n1 1 0 2 2 1 0\n* SERIES_IDS *\n%d\n"
                        "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n*END of SOURCE *" % series, 1)


def network(text, series):
    return text.replace("*END of SOURCE *", NETWORK_STEP % series + "*END of SOURCE *", 1)


def step(text, steps, dt):
    text = card(text, "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    text = card(text, "ICCG_CONV * ACCEL", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0")
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    text = card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = card(text, "MAGNETIC_ENERGY", "0 0 0 0")
    return card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V)


if __name__ == "__main__":
    cases, run = sys.argv[1], sys.argv[2]
    ring = open(os.path.join(cases, "circuit_coil_supplies", "input")).read()
    bar = open(os.path.join(cases, "sources_surface_current_circuit", "input")).read()
    coil = open(os.path.join(cases, "sources_s_def_coil_block", "input")).read()
    elmcur = open(os.path.join(cases, "sources_elmcur_bar", "input")).read()
    # The ring's voltage source given the static run's 40 A by SETI; the
    # same in the saturating medium of circuit_coil_supplies by Newton
    # iterations, and with a variable resistor on the loop.
    seti = network(step(ring, STEPS, DT), 8).replace("VPS 1 1 2 1\n", "VPS 1 1 2 1\nSETI 1 %r\n" % I_SETI)
    found = importlib.util.spec_from_file_location("ring_variants",
                                                   os.path.join(cases, "circuit_coil_supplies", "variants.py"))
    ring_variants = importlib.util.module_from_spec(found)
    found.loader.exec_module(ring_variants)
    saturating = ring_variants.saturating(ring)
    saturating_seti = ring_variants.nonlinear_flag(network(step(saturating, STEPS, DT), 8).replace(
        "VPS 1 1 2 1\n", "VPS 1 1 2 1\nSETI 1 %r\n" % I_SETI))
    resistor = saturating_seti.replace("FEM 2 2 1 8\n", "FEM 2 2 3 8\nVR 3 3 1 1\n")
    variants = {
        "ring_static": (ring, "circuit_coil_supplies"),
        "ring_network_static": (network(card(ring, "C0    *   C1", "%r 0 0 0 0 0 0" % V), 8), "circuit_coil_supplies"),
        "ring_coarse": (network(step(ring, STEPS, DT), 8), "circuit_coil_supplies"),
        "ring_fine": (network(step(ring, 2 * STEPS, DT / 2), 8), "circuit_coil_supplies"),
        "ring_circuit": (circuit(step(ring, STEPS, DT)), "circuit_coil_supplies"),
        "ring_tight": (card(ring, "ICCG_CONV * ACCEL", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0"), "circuit_coil_supplies"),
        "ring_seti": (seti, "circuit_coil_supplies"),
        "ring_seti_from_static": (card(seti, "INITIAL_STEP * DATA_TYPE", "1 0 0 0"), "circuit_coil_supplies"),
        "saturating_static": (ring_variants.nonlinear_flag(saturating), "circuit_coil_supplies"),
        "saturating_seti": (saturating_seti, "circuit_coil_supplies"),
        "saturating_seti_from_static": (card(saturating_seti, "INITIAL_STEP * DATA_TYPE", "1 0 0 0"),
                                        "circuit_coil_supplies"),
        "saturating_seti_resistor": (resistor, "circuit_coil_supplies"),
        "saturating_seti_resistor_from_static": (card(resistor, "INITIAL_STEP * DATA_TYPE", "1 0 0 0"),
                                                 "circuit_coil_supplies"),
        "bar_circuit": (bar, "sources_surface_current_circuit"),
        "bar_network": (without_circuit(bar, NETWORK_BAR), "sources_surface_current_circuit"),
        "coil_network": (network(step(coil, 20, DT), 5), "sources_s_def_coil_block"),
        "coil_circuit": (circuit(step(coil, 20, DT), 5), "sources_s_def_coil_block"),
        "elmcur_network": (network(step(elmcur, 20, DT), 7), "sources_dc_current_bar"),
        "elmcur_circuit": (circuit(step(elmcur, 20, DT), 7), "sources_dc_current_bar"),
    }
    for name, (text, mesh) in variants.items():
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
        os.system("cp '%s' '%s'" % (os.path.join(cases, mesh, "pre_geom"), os.path.join(run, name, "pre_geom")))
