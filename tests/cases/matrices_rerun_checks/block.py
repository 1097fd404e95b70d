"""A conducting block (material 2, 1e5 S/m) in the uniform field of a
reduced region (material 1), air around it (material 3), on the conforming
mesh of ../nonconformal_surface: python3 block.py
ac|dielectric|transient|nonlinear DIR. ac: 50 Hz phasors; dielectric: the
same with displacement currents (AC 3, the block's EPS 1e-6); transient:
four steps of 1 ms with the field switched on at t = 0; nonlinear: the same steps with the block on a B-H curve (B-H
curve 1: 0.5 T at 7957.7 A/m, 1.5 T at 15915.5 A/m, 2 T at 1e6 A/m)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

kind, rundir = sys.argv[1], sys.argv[2]
blocks = qvlib.sibling_case("nonconformal_surface", "blocks", "mesh.py")
inside = lambda x, y, z: 1.0 < x < 1.5 and 0.25 < y < 0.75 and 0.25 < z < 0.75
nodes, tets = blocks.glued(4, 8, 8, lambda x, y, z: 1 if x < 0.5 else 2 if inside(x, y, z) else 3, nx=(4, 4))
at, number = {}, {}
for i in sorted(nodes):
    number[i] = at.setdefault(tuple(round(c, 9) for c in nodes[i]), i)
os.makedirs(rundir, exist_ok=True)
blocks.write_bdf(os.path.join(rundir, "pre_geom.bdf"), {i: p for i, p in nodes.items() if number[i] == i},
                 [(e, m, [number[v] for v in t]) for e, m, t in tets])
text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0)],
                           source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1), energy=0)
text = text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 0\n")
if kind in ("ac", "dielectric"):
    text = qvlib.ac_input(text, 50.0)
    if kind == "dielectric":
        text = qvlib.with_card(text, "* STATIC", "0 0 3 0 0 0 0 0")
        text = text.replace("\n2 0 0 1e5 1 0 0 0 0 0\n", "\n2 0 0 1e5 1 0 0 0 0 1e-6\n")
else:
    text = qvlib.transient_steps(text, 4, 0.001)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 0 0 0 0")
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 1 0 0 0 0")
if kind == "nonlinear":
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 0 1 0 0")
    text = text.replace("\n2 0 0 1e5 1 0 0 0 0 0\n", "\n2 0 1 1e5 1 0 0 0 0 0\n")
    text = qvlib.with_card(text, "* NO_CURVES", "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 4\n0 0\n7957.7 0.5\n"
                           "15915.5 1.5\n1e6 2")
with open(os.path.join(rundir, "input"), "w") as f:
    f.write(qvlib.with_card(text, "* POTENTIAL *", "2 0 0 0"))
