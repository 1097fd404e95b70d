"""Control inputs of the DC-current bar on a network. usage: variants.py CASES_DIR RUNDIR
From ../sources_dc_current_circuit (the bar of sources_dc_current_bar on a
1 V CIRCUIT supply): the bar as the FEM element of a network on a 1 V
voltage source in a static run, two transient runs of the voltage step
(backward Euler, 90 and 180 steps of L/(30R) and L/(60R)) and an AC run of
a 1 V peak supply at 50 Hz; the CIRCUIT runs of the coarser step and of
the AC supply beside them."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

card = qvlib.card
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 7\nEND\n"


def as_network(text):
    """The CIRCUIT block (up to its END line) gives way to the network."""
    start = text.index("CIRCUIT\n")
    return text[:start] + NETWORK + text[text.index("END\n", start) + 4:]


def transient(text, n):
    """3 time constants L/R (L about 1.5e-8 H) in 3n steps of L/(nR)."""
    text = card(text, "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (3 * n, 1.508e-3 / n))
    text = card(text, "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 0 0 0")
    return card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % (3 * n))


def ac(text):
    """A 1 V peak supply at 50 Hz, phases 0 and 90 degrees."""
    text = card(text, "STATIC * STEP * AC", "0 0 1 0 0 0 0 0")
    start = text.index("* NO_STEPS")
    text = text[:start] + "* FREQUENCY *\n50.0 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n" + \
        text[text.index("* INPUT_MESH_FILE"):]
    text = card(text, "TIME_ID * OPTION", "1 2")
    start = text.index("*   C0 ")
    end = text.index("0 0 0\n", text.index("TEXP", start)) + 6
    return text[:start] + "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 0.02 0\n" + text[end:]


if __name__ == "__main__":
    cases, run = sys.argv[1], sys.argv[2]
    base = open(os.path.join(cases, "sources_dc_current_circuit", "input")).read()
    variants = {
        "static": as_network(base),
        "t30": as_network(transient(base, 30)),
        "t60": as_network(transient(base, 60)),
        "ac": as_network(ac(base)),
        "circuit_t30": transient(base, 30),
        "circuit_ac": ac(base),
    }
    for name, text in variants.items():
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
        os.system("cp '%s' '%s'" % (os.path.join(cases, "sources_dc_current_bar", "pre_geom"),
                                    os.path.join(run, name, "pre_geom")))
