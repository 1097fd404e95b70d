"""Control inputs of the conductor-source network runs. usage: variants.py CASES_DIR RUNDIR
- from ../circuit_coil_supplies (the PHICOIL ring, a static run at 40 A):
  that static run (its field energy gives L), the ring as the FEM element of
  a network fed by a 1 mV step at two time steps (theta 1/2), and the same
  step through a CIRCUIT voltage supply;
- from ../sources_surface_current_circuit (a bar fed through its terminal
  surface, 1 V behind 0.5 Ohm): the CIRCUIT run and the same circuit as a
  network."""
import os
import sys

V = 1.0e-3
STEPS, DT = 100, 2.0e-5
NETWORK_RING = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 8\nEND\n"
NETWORK_BAR = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 0.5\nFEM 3 3 1 7\nEND\n"


def card(text, header, data):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("*") and header in line:
            lines[i + 1] = data
            return "\n".join(lines)
    raise SystemExit("no card " + header)


def without_circuit(text, block):
    """The CIRCUIT block (up to its END line) gives way to block."""
    start = text.index("CIRCUIT\n")
    return text[:start] + block + text[text.index("END\n", start) + 4:]


def circuit(text):
    old = "2 10 40.0 3.0e7 0\n"
    if old not in text:
        raise SystemExit("no PHICOIL part")
    return text.replace(old, old + "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * "
                        "IN_CON * REGION_PARALLEL *\n1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n"
                        "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n", 1)


def ring_step(text, steps, dt):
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
    variants = {
        "ring_static": (ring, "circuit_coil_supplies"),
        "ring_coarse": (ring_step(circuit(ring), STEPS, DT), "circuit_coil_supplies"),
        "ring_fine": (ring_step(circuit(ring), 2 * STEPS, DT / 2), "circuit_coil_supplies"),
        "ring_circuit": (ring_step(circuit(ring), STEPS, DT), "circuit_coil_supplies"),
        "bar_circuit": (bar, "sources_surface_current_circuit"),
        "bar_network": (without_circuit(bar, NETWORK_BAR), "sources_surface_current_circuit"),
    }
    for name in ("ring_coarse", "ring_fine"):
        variants[name] = (without_circuit(variants[name][0], NETWORK_RING), variants[name][1])
    for name, (text, mesh) in variants.items():
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
        os.system("cp '%s' '%s'" % (os.path.join(cases, mesh, "pre_geom"), os.path.join(run, name, "pre_geom")))
