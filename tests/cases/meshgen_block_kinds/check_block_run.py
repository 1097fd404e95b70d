"""Checks the print-out of one block-mesh run against what the block fixes.

Arguments: run directory, elements per air cell, elements per material cell,
the face normals whose faces carry a diagonal edge ("none", "z", "xy", "xyz";
"-" skips the edge counts), the diagonals through each cell, and 1 for
second-order elements (a node on every edge of the mesh).

- every phase completed;
- element count: cells times the elements each cell is split into;
- node count: the grid nodes, and for second-order elements one more node per
  edge of the mesh;
- element volumes (as pre-processing computed them): all positive, summing to
  the box and, over material 1, to the material box;
- unknowns: with A_t fixed on the outer boundary and a tree over the inner
  nodes, the inner edges less the inner nodes.
"""
import re
import sys

run, per_air, per_mat, faces, body, mid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
nx, ny, nz = 5, 5, 4
mat_cells = 3 * 2 * 1
cells = nx * ny * nz
box = 0.06 * 0.04 * 0.04
mat_box = 0.03 * 0.02 * 0.01

text = open(run + "/output").read()
start = text.index("Volume elements")
end = text.index("Node connection table", start)
row = re.compile(r"^\s+(\d+):\s+\S+\s+\d+\s+(\d+)\s+\S+\s+\S+\s+\S+\s+(\S+)\s*$")
volumes = []
for line in text[start:end].splitlines():
    m = row.match(line)
    if m:
        volumes.append((int(m.group(2)), float(m.group(3))))

errors = []
check = open(run + "/check").read()
for phase in ("Pre_processing", "Make_system_matrices", "Solve_equation", "Post_processing"):
    if f"  {phase} is completed " not in check:
        errors.append(f"no completion line for {phase}")
expected = mat_cells * per_mat + (cells - mat_cells) * per_air
if len(volumes) != expected:
    errors.append(f"{len(volumes)} elements, expected {expected}")
if any(v <= 0.0 for _, v in volumes):
    errors.append("an element volume is not positive")
total = sum(v for _, v in volumes)
material = sum(v for m, v in volumes if m == 1)
# Six printed digits per volume.
if abs(total - box) > 1e-5 * box:
    errors.append(f"volumes sum to {total!r}, the box is {box!r}")
if abs(material - mat_box) > 1e-5 * mat_box:
    errors.append(f"material volumes sum to {material!r}, the material box is {mat_box!r}")

nodes = (nx + 1) * (ny + 1) * (nz + 1)
if faces != "-":
    all_faces = {"x": (nx + 1) * ny * nz, "y": nx * (ny + 1) * nz, "z": nx * ny * (nz + 1)}
    edges = nx * (ny + 1) * (nz + 1) + ny * (nx + 1) * (nz + 1) + nz * (nx + 1) * (ny + 1)
    if faces != "none":
        edges += sum(all_faces[a] for a in faces)
    edges += int(body) * cells
    if mid == "1":
        nodes += edges

    inner_nodes = (nx - 1) * (ny - 1) * (nz - 1)
    inner_edges = nx * (ny - 1) * (nz - 1) + ny * (nx - 1) * (nz - 1) + nz * (nx - 1) * (ny - 1)
    inner_faces = {"x": (nx - 1) * ny * nz, "y": nx * (ny - 1) * nz, "z": nx * ny * (nz - 1)}
    if faces != "none":
        inner_edges += sum(inner_faces[a] for a in faces)
    inner_edges += int(body) * cells
    m = re.search(r"Number of unknowns *= *(\d+)", text)
    if m is None:
        errors.append("no unknown count")
    elif int(m.group(1)) != inner_edges - inner_nodes:
        errors.append(f"{m.group(1)} unknowns, expected {inner_edges - inner_nodes}")
m = re.search(r"number of nodes = *(\d+)", text)
if m is None or int(m.group(1)) != nodes:
    errors.append(f"node count {m and m.group(1)}, expected {nodes}")

for e in errors:
    print(run + ": " + e)
sys.exit(1 if errors else 0)
