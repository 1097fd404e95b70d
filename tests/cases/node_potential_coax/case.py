"""Coaxial capacitor a < r < b of relative permittivity er: a quarter of a
slice of height h (the cut planes left free act as symmetry planes) on a mesh
of quadratic tetrahedra whose faces follow the cylinders. The inner
electrode at V carries Q = C V with C = 2 pi er eps0 h / ln(b / a) / 4."""
import math
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
a, b, h, er, V = 0.01, 0.03, 0.005, 2.0, 10.0
d = os.path.join(work, "coax") + "/"
os.makedirs(d, exist_ok=True)
gmsh = shutil.which("gmsh")
if gmsh is None:
    raise SystemExit("gmsh is needed to mesh this case (apt-get install gmsh)")
subprocess.run([gmsh, "-v", "1", "-3", "-nt", "1", os.path.join(here, "coax.geo"), "-format", "bdf", "-o",
                d + "pre_geom.bdf"], check=True)
# gmsh names the faces by their geometric entity: the electrode faces take
# the surface ids 11 (r = a) and 12 (r = b) by their radius.
grid, lines = {}, open(d + "pre_geom.bdf").read().splitlines()
for line in lines:
    s = line.split(",")
    if s[0] == "GRID":
        grid[int(s[1])] = [float(v) for v in s[3:6]]
out = []
for line in lines:
    s = line.split(",")
    if s[0] == "CTRIA6":
        corners = [math.hypot(*grid[int(n)][:2]) for n in s[3:6]]
        assert max(corners) - min(corners) < 1e-4 * b, corners
        s[2] = "11" if corners[0] < (a + b) / 2 else "12"
    out.append(",".join(s))
open(d + "pre_geom.bdf", "w").write("\n".join(out) + "\n")
mats = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 %r 0 0 0" % er]
src = ("* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
       "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n")
q.run(exe, d, q.control_input(2, mats, src, functions=(V,), mesh_file=3))
rows = q.sources_table(d)
C = 2 * math.pi * er * q.EPS0 * h / math.log(b / a) / 4
for series, sign in ((1, 1.0), (2, -1.0)):
    Q = rows[series][1]
    assert abs(Q - sign * C * V) <= 5e-3 * C * V, (series, Q, sign * C * V)
print("coaxial capacitor: C = %.6e F, computed %.6e F" % (C, rows[1][1] / V))
