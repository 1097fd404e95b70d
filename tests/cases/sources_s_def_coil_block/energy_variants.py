"""Static runs of the block coil on a 1 V supply, each in a directory of its
own. usage: energy_variants.py CASES_DIR RUNDIR
- gauss_circuit, gauss_network: the coil on a CIRCUIT voltage supply and as
  the FEM element of a network, the field energy summed over the Gauss points
  of each element (MAT_POINTS 1), on the mesh of the centre_r2 run;
- centre_r1, centre_r2, centre_r4: the CIRCUIT run with the energy taken at
  each element's centre (MAT_POINTS 0) on the box of the case with every
  interval split into 1, 2 and 4 (the mesh of ../sources_s_def_coil_vs_bar)."""
import os
import subprocess
import sys

cases, run = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(cases, "network_conductor_sources"))
from variants import card, circuit, network  # noqa: E402

base = open(os.path.join(cases, "sources_s_def_coil_block", "input")).read()
base = card(base, "MAGNETIC_ENERGY", "0 0 1 0")
base = card(base, "ICCG_CONV * ACCEL", "1.0e-8 1.0 1.0e3 10 0 0 0 0 0")
base = card(base, "C0    *   C1", "1.0 0 0 0 0 0 0")
mesh = os.path.join(cases, "sources_s_def_coil_vs_bar", "mesh.py")


def points(text, mat_points):
    return card(text, "POINTS_IN_1D", "3 7 %d" % mat_points)


variants = {
    "gauss_circuit": (circuit(points(base, 1), 5), 2),
    "gauss_network": (network(points(base, 1), 5), 2),
}
for r in (1, 2, 4):
    variants["centre_r%d" % r] = (circuit(points(base, 0), 5), r)
for name, (text, r) in variants.items():
    d = os.path.join(run, name)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "input"), "w").write(text)
    with open(os.path.join(d, "pre_geom"), "w") as f:
        subprocess.run([sys.executable, mesh, str(r)], stdout=f, check=True)
