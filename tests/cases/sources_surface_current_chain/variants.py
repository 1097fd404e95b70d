"""Writes the run directories of the surface-current chain case: the ring
of the gap case (mesh.py there) cut once or twice, around a closed core of
high permeability that gives the ring an inductance of the order of the
step, driven by a current, a CIRCUIT or a NETWORK.

usage: variants.py CASES_DIR WORK STEPS DT"""
import os
import subprocess
import sys

cases, work, steps, dt = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
gap = os.path.join(cases, "sources_surface_current_gap")
base = open(os.path.join(gap, "input")).read()


def replace(text, old, new):
    assert text.count(old) == 1, old
    return text.replace(old, new)


base = replace(base, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 1\n", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 2\n")
base = replace(base, "2 0 0 1.0e3 1 0 0 0 0 0\n", "2 0 0 1.0e3 1 0 0 0 0 0\n5 0 0 0 1.0e5 0 0 0 0 0\n")
base = replace(base, "3 2 0 1 1.0e-4 0\n", "3 2 0 1 1.0e-4 0\n4 2 0 1 1.0e-4 0\n")
# Energies at the Gauss points (MAT_POINTS 1): W = psi I / 2 of the discrete field.
base = replace(base, "* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n")
base = replace(base, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
               "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 1 0\n")
base = replace(base, "\n3 0.0 1.0e-3 1 0 0 0 0 0 0\n", "\n%d 0.0 %s 1 0 0 0 0 0 0\n" % (steps, dt))
# Output rates as backward differences (TIME_DIFF 1), those of the implicit
# steps: the three-point difference would mix two steps' currents.
base = replace(base, "\n1 3 1 0 0 0 0\n", "\n1 %d 1 1 0 0 0\n" % steps)
SOURCE = "SUFCUR 7 1 3 100.0 0 0\n"

CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "%d %d 0 2 1 0 0\n* SERIES_IDS *\n%s\n* R *\n%s\n* K *\n%s* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n%sEND\n")


def circuit(series, supplies):
    """series: ids; supplies: 1 (one branch, K all 1) or len(series) (each its own, K = 1)."""
    n = len(series)
    k = "".join(" ".join("1" if supplies == 1 or p == s else "0" for p in range(supplies)) + "\n" for s in range(n))
    ps = "".join("%d 1 1 0.0\n" % (p + 1) for p in range(supplies))
    return CIRCUIT % (n, supplies, " ".join(map(str, series)), " ".join("0.0" for _ in series), k, ps)


def network(elements):
    return "NETWORK 0 0\nVPS 1 1 2 1\n" + "".join("FEM %d %d %d %d\n" % e for e in elements) + "END\n"


one = "SUFCUR 7 0 3 0.0 0 0\n"
two = "SUFCUR 7 0 3 0.0 0 0\nSUFCUR 8 0 4 0.0 0 0\n"
# name: (leg of mesh.py, sources)
variants = {
    "current": (2, "SUFCUR 7 1 3 100.0 0 0\nSUFCUR 8 1 4 100.0 0 0\n"),
    "circuit": (2, two + circuit([7, 8], 1)),
    "network": (2, two + network([(2, 2, 3, 7), (3, 3, 1, 8)])),
    "single_current": (0, SOURCE),
    "single_circuit": (0, one + circuit([7], 1)),
    "single_network": (0, one + network([(2, 2, 1, 7)])),
    # Refused: each series on a supply of its own; the two FEM elements in
    # parallel; in series but the second one reversed.
    "circuit_two_supplies": (2, two + circuit([7, 8], 2)),
    "network_parallel": (2, two + network([(2, 2, 1, 7), (3, 2, 1, 8)])),
    "network_reversed": (2, two + network([(2, 2, 3, 7), (3, 1, 3, 8)])),
}


def ac(text):
    """The AC run at 400 Hz (w L near R) with a 1 V peak supply of phase 0,
    output at phases 0 and 90 degrees."""
    text = replace(text, "* AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n",
                   "* AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n")
    start, end = text.index("* NO_STEPS"), text.index("* INPUT_MESH_FILE")
    text = text[:start] + ("* FREQUENCY *\n400.0 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n"
                           "0.0 90.0 90.0\n") + text[end:]
    text = replace(text, "* TIME_ID * OPTION *\n1 0\n", "* TIME_ID * OPTION *\n1 2\n")
    start = text.index("*   C0 ")
    end = text.index("\n", text.index("*  TEXP ", start)) + len("\n0 0 0\n")
    return text[:start] + "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 0.0025 0\n" + text[end:]


def threads(text):
    """The same run on four threads (PARALLEL_NO 4)."""
    return replace(text, "\n1 1 0 0 0 0 1 0\n", "\n1 1 0 0 0 0 4 0\n")


variants["ac_circuit"] = (2, variants["circuit"][1], ac)
variants["ac_network"] = (2, variants["network"][1], ac)
variants["circuit_threads"] = (2, variants["circuit"][1], threads)
for name, (leg, sources, *form) in variants.items():
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(gap, "mesh.py"), os.path.join(d, "pre_geom"), "ring", str(leg), "0",
                    "core"], check=True)
    text = replace(base, SOURCE, sources)
    open(os.path.join(d, "input"), "w").write(form[0](text) if form else text)
