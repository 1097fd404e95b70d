#!/usr/bin/env python3
"""Writes the mesh and the results of a finished run as one VTU file, for
ParaView, VisIt or any VTK reader.

usage: python3 scripts/to_vtu.py RUNDIR/ [-o OUT.vtu] [--mesh FILE] [--step K]
                                 [RESULT_FILE ...]

The mesh is the one the run wrote with MESH 1 on the result-file card
("post_geom": native text, POST_DATA_FILE 2, or ABAQUS input, 7), or the
native mesh the run read or converted its input mesh to (--mesh
RUNDIR/pre_geom; a NASTRAN file that meshio reads also goes). Every node
block of the file goes into one point set: the drawn COIL sources and any
further model meshes are cells of their own, told apart by the cell data
"block" (1 the first block of the file, 2 the next, ...).

Results, by element number (cell data) and node number (point data):
  magnetic  MAGNETIC 3 (comma-separated): "B" (T) and "|B|" at the element
            centres; MAGNETIC 1 or 2 in the native format: "B", "|B|" per
            element and per node.
  current   native format: "J" (A/m2), "|J|", "Q" (W/m3) per element / node.
  heat      native format: the element table ("Q", W/m3) or the data sets.
By default those of the three files that are in RUNDIR; K selects the output
step (1 the first; by default the last). A cell without a value (the air of
a current file, the drawn coil) holds NaN. The cell data "element" and
"material" hold the element number and its material (MAT_ID).

Needs meshio and numpy (Debian: apt-get install python3-meshio).
"""
import argparse
import math
import os
import sys

try:
    import meshio
    import numpy as np
except ImportError as e:
    sys.exit("to_vtu.py needs meshio and numpy (Debian: apt-get install python3-meshio; pip: pip install meshio): %s" % e)

# Native element type numbers (300 + nodes volumes, 200 + nodes surfaces,
# 102 lines) and the VTK cell of each; the native order of the second-order
# cells' nodes (corners and mid-side nodes in turn round each face) becomes
# VTK's: perm[k] is the native position of VTK node k.
NATIVE_CELLS = {
    102: ("line", None),
    203: ("triangle", None),
    204: ("quad", None),
    206: ("triangle6", [0, 2, 4, 1, 3, 5]),
    208: ("quad8", [0, 2, 4, 6, 1, 3, 5, 7]),
    304: ("tetra", None),
    305: ("pyramid", None),
    306: ("wedge", None),
    308: ("hexahedron", None),
    # native: 1 5 2 8 3 6 7 10 9 4 in the internal numbering
    310: ("tetra10", [0, 2, 4, 9, 1, 3, 5, 6, 7, 8]),
    # native: bottom ring, vertical mid-side nodes, top ring
    315: ("wedge15", [0, 2, 4, 9, 11, 13, 1, 3, 5, 10, 12, 14, 6, 7, 8]),
    320: ("hexahedron20", [0, 2, 4, 6, 12, 14, 16, 18, 1, 3, 5, 7, 13, 15, 17, 19, 8, 9, 10, 11]),
}
ABAQUS_CELLS = {
    "B31": "line", "S3R": "triangle", "S3": "triangle", "S4": "quad", "S4R": "quad", "S6": "triangle6",
    "S8": "quad8", "S8R": "quad8", "C3D4": "tetra", "C3D5": "pyramid", "C3D6": "wedge", "C3D8": "hexahedron",
    "C3D10": "tetra10", "C3D13": "pyramid13", "C3D15": "wedge15", "C3D20": "hexahedron20",
}


class Mesh:
    """Nodes by number and elements (number, VTK type, material, block,
    node numbers in VTK order)."""

    def __init__(self):
        self.nodes = {}        # number -> (x, y, z)
        self.node_block = {}   # number -> block
        self.elements = []     # (number, type, material, block, [node numbers])


def stop(message):
    sys.exit("to_vtu.py: " + message)


def read_native(path):
    """GRID / CONC blocks of the native text (fixed columns or the comma
    form), each ended by -1."""
    mesh, mode, block, width, pending, comma, volume = Mesh(), None, 0, 8, [], False, False
    for number_line, line in enumerate(open(path, errors="replace"), 1):
        text = line.rstrip("\n")
        head = text[:4]
        if head in ("GRID", "CONC") and (text[4:].strip() == "," or text[4:].lstrip().startswith("(")):
            mode, comma = head, "," in text[4:6]
            if head == "GRID":
                block += 1
            else:
                width = 12 if "I12" in text else 8
                volume = "12X" in text  # number, type, material, the volume (12 columns), nodes
                pending = []
            continue
        if text.strip() == "-1" or text.strip() == "-1,":
            if mode == "CONC" and pending:
                stop("%s: an element record of its CONC block ends at line %d" % (path, number_line))
            mode = None
            continue
        if mode == "GRID":
            f = text.replace(",", " ").split()
            if len(f) < 4:
                continue
            number = int(f[0])
            if number in mesh.nodes:
                stop("%s: node %d is listed twice (line %d)" % (path, number, number_line))
            mesh.nodes[number] = tuple(float(v) for v in f[1:4])
            mesh.node_block[number] = block
        elif mode == "CONC":
            if comma:
                pending += [int(v) for v in text.split(",") if v.strip()]
            elif volume:
                fields = [text[k:k + width] for k in range(0, 3 * width, width)]
                fields += [text[k:k + width] for k in range(3 * width + 12, len(text), width)]
                pending += [int(v) for v in fields if v.strip()]
            else:
                pending += [int(text[k:k + width]) for k in range(0, len(text), width) if text[k:k + width].strip()]
            while len(pending) >= 3 and len(pending) >= 3 + pending[1] % 100:
                number, code, material = pending[:3]
                n = code % 100
                nodes = pending[3:3 + n]
                pending = pending[3 + n:]
                if code not in NATIVE_CELLS:
                    stop("%s: element %d has the type number %d, which this script does not convert" % (path, number, code))
                kind, perm = NATIVE_CELLS[code]
                if perm is not None:
                    nodes = [nodes[p] for p in perm]
                mesh.elements.append((number, kind, material, block, nodes))
    return mesh


def read_abaqus(path):
    """"*NODE" and "*ELEMENT, TYPE=..., ELSET=P<material>" sections; every
    *NODE section is a block of its own."""
    mesh, mode, block, kind, material, pending = Mesh(), None, 0, None, 0, []
    for number_line, line in enumerate(open(path, errors="replace"), 1):
        text = line.strip()
        if text.startswith("**") or not text:
            continue
        if text.startswith("*"):
            words = [w.strip() for w in text.split(",")]
            keyword = words[0].upper()
            options = dict((w.split("=", 1) + [""])[:2] for w in words[1:])
            options = {k.strip().upper(): v.strip() for k, v in options.items()}
            if keyword == "*NODE":
                mode, block = "node", block + 1
            elif keyword == "*ELEMENT":
                mode = "element"
                name = options.get("TYPE", "").upper()
                if name not in ABAQUS_CELLS:
                    stop("%s: element type %s (line %d) is not converted by this script" % (path, name, number_line))
                kind = ABAQUS_CELLS[name]
                elset = options.get("ELSET", "")
                material = int(elset[1:]) if elset[:1].upper() == "P" and elset[1:].lstrip("-").isdigit() else 0
            else:
                mode = None
            continue
        if mode == "node":
            f = text.split(",")
            number = int(f[0])
            if number in mesh.nodes:
                stop("%s: node %d is listed twice (line %d)" % (path, number, number_line))
            mesh.nodes[number] = tuple(float(v) for v in f[1:4])
            mesh.node_block[number] = block
        elif mode == "element":
            pending += [int(v) for v in text.split(",") if v.strip()]
            if text.endswith(","):
                continue  # the record goes on on the next line
            number, nodes = pending[0], pending[1:]
            pending = []
            mesh.elements.append((number, kind, material, mesh.node_block.get(nodes[0], 0), nodes))
    return mesh


def read_nastran(path):
    """NASTRAN bulk data by meshio's reader (GRID and element cards; the
    material is the property id of the card)."""
    try:
        m = meshio.read(path, file_format="nastran")
    except Exception as e:
        stop("%s: meshio does not read this NASTRAN file (%s); convert the native mesh the run wrote "
             "instead: \"pre_geom\" of the run directory, or \"post_geom\" with MESH 1" % (path, e))
    mesh = Mesh()
    for number, p in zip(m.points_id, m.points):
        mesh.nodes[int(number)] = tuple(float(v) for v in p)
        mesh.node_block[int(number)] = 1
    if not m.cells:
        stop("%s: meshio reads no elements from this NASTRAN file; write the mesh in the native form "
             "(POST_DATA_FILE 2) or as ABAQUS input (7)" % path)
    refs = m.cell_data.get("nastran:ref", [[0] * len(b.data) for b in m.cells])
    for block, ids, ref in zip(m.cells, m.cells_id, refs):
        for cell, number, material in zip(block.data, ids, ref):
            mesh.elements.append((int(number), block.type, int(material), 1, [int(m.points_id[i]) for i in cell]))
    return mesh


def read_mesh(path):
    with open(path, errors="replace") as f:
        head = [f.readline() for _ in range(40)]
    # The native block headings: "GRID    (I8,3E16.8)" or "GRID," alone.
    native = lambda line: line.startswith("GRID    (") or line.strip() == "GRID,"
    if any(line.upper().startswith("*NODE") for line in head) or head[0].startswith("**"):
        return read_abaqus(path)
    if any(native(line) for line in head):
        return read_native(path)
    if any(line.startswith(("GRID", "BEGIN BULK", "CTETRA", "CHEXA")) for line in head):
        return read_nastran(path)
    # A title may come first; look further.
    with open(path, errors="replace") as f:
        for line in f:
            if native(line):
                return read_native(path)
            if line.upper().startswith("*NODE"):
                return read_abaqus(path)
            if line.startswith(("GRID", "BEGIN BULK")):
                return read_nastran(path)
    stop("%s: no nodes found (neither the native GRID blocks, ABAQUS *NODE nor NASTRAN GRID cards)" % path)


def csv_steps(path):
    """Steps of a comma-separated element-centre file ("Time, t", a heading
    row, then number, material, x, y, z, values...)."""
    steps = []
    for line in open(path, errors="replace"):
        f = [v.strip() for v in line.rstrip("\n").split(",")]
        if f and f[-1] == "":
            f.pop()  # the closing comma of files written before it was dropped
        if not f or not f[0]:
            continue
        if f[0].startswith("Time"):
            steps.append({"time": float(f[1]), "element": {}, "node": {}})
        elif f[0].lstrip("-").isdigit() and steps:
            steps[-1]["element"][int(f[0])] = (int(f[1]), [float(v) for v in f[5:]])
    return steps


def table_steps(path):
    """Steps of a blank-separated element table ("Time=t", a heading row, then
    number, material, x, y, z, values...), as the heat file's."""
    steps = []
    for line in open(path, errors="replace"):
        if line.startswith("Time="):
            steps.append({"time": float(line.split("=")[1]), "element": {}, "node": {}})
            continue
        f = line.split()
        if steps and len(f) >= 6 and f[0].isdigit():
            steps[-1]["element"][int(f[0])] = (int(f[1]), [float(v) for v in f[5:]])
    return steps


def native_steps(path):
    """STEP lines and the EVAL (element) and STRE (node) data sets of a
    native result file."""
    steps, rows = [], None
    lines = open(path, errors="replace").read().split("\n")
    k = 0
    while k < len(lines):
        text = lines[k]
        if text.startswith("STEP"):
            f = lines[k + 1].replace(",", " ").split()
            steps.append({"time": float(f[2]), "element": {}, "node": {}})
            k += 2
            continue
        if text.startswith(("EVAL", "STRE")):
            if not steps:
                steps.append({"time": 0.0, "element": {}, "node": {}})
            rows = steps[-1]["element" if text.startswith("EVAL") else "node"]
            comma = text[4:5] == ","
            wide = 12 if "(I12" in text else 8
            width = 16 if "E16" in text else 13
        elif text.strip() in ("-1", "-1,"):
            rows = None
        elif rows is not None and text.strip():
            if comma:
                f = [v for v in text.split(",") if v.strip()]
                number, values = int(f[0]), [float(v) for v in f[1:]]
            else:
                number = int(text[:wide])
                values = [float(text[wide + width * j:wide + width * (j + 1)]) for j in range((len(text) - wide) // width)]
            rows[number] = (None, values)
        k += 1
    return steps


# Names of the columns of the known result files: a vector of three
# components, then scalars.
COLUMNS = {
    "magnetic": ["B", "|B|"],
    "current": ["J", "|J|", "Q"],
    "heat": ["Q", "Q*V"],
}


def split_columns(name, count):
    base = os.path.basename(name)
    names = COLUMNS.get(base.rstrip("0123456789"), [base])
    out, at = [], 0
    for n in names:
        width = 3 if n in ("B", "J") else 1
        if at + width > count:
            break
        out.append((n, at, width))
        at += width
    while at < count:
        out.append(("%s_%d" % (base, at + 1), at, 1))
        at += 1
    return out


def read_results(path):
    with open(path, errors="replace") as f:
        head = f.read(4096)
    if head.startswith("Time,"):
        return csv_steps(path)
    if head.startswith("Time="):
        return table_steps(path)
    if "EVAL" in head or "STRE" in head or head.startswith("STEP"):
        return native_steps(path)
    stop("%s: neither comma-separated, an element table nor native data sets; write it with "
         "POST_DATA_FILE 2 (native) or MAGNETIC 3" % path)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("rundir")
    p.add_argument("results", nargs="*", help="result files (default: magnetic, current, heat where present)")
    p.add_argument("-o", "--output", help="VTU file (default RUNDIR/results.vtu)")
    p.add_argument("--mesh", help="mesh file (default RUNDIR/post_geom)")
    p.add_argument("--step", type=int, default=0, help="output step, 1 the first (default the last)")
    a = p.parse_args()
    run = a.rundir
    mesh_path = a.mesh or os.path.join(run, "post_geom")
    if not os.path.exists(mesh_path):
        stop("%s does not exist: give the run MESH 1 on the result-file card (\"* MESH * CURRENT * MAGNETIC *\"), "
             "which writes it, or name the mesh file the run read with --mesh" % mesh_path)
    mesh = read_mesh(mesh_path)
    if not mesh.elements:
        stop("%s holds no elements" % mesh_path)
    numbers = sorted(mesh.nodes)
    index = {n: i for i, n in enumerate(numbers)}
    points = np.array([mesh.nodes[n] for n in numbers], dtype=float)
    # Cells grouped by type, in the order the types first appear.
    kinds = []
    for e in mesh.elements:
        if e[1] not in kinds:
            kinds.append(e[1])
    groups = {k: [e for e in mesh.elements if e[1] == k] for k in kinds}
    position = {}
    seen = set()
    for k in kinds:
        for i, e in enumerate(groups[k]):
            if e[0] in seen:
                stop("%s: element %d is listed twice" % (mesh_path, e[0]))
            seen.add(e[0])
            position[e[0]] = (k, i)
    cells = []
    for k in kinds:
        try:
            data = np.array([[index[n] for n in e[4]] for e in groups[k]], dtype=np.int64)
        except KeyError as missing:
            stop("%s: a %s cell names node %s, which the file does not list" % (mesh_path, k, missing))
        cells.append((k, data))
    cell_data = {
        "element": [np.array([e[0] for e in groups[k]], dtype=np.int64) for k in kinds],
        "material": [np.array([e[2] for e in groups[k]], dtype=np.int64) for k in kinds],
        "block": [np.array([e[3] for e in groups[k]], dtype=np.int64) for k in kinds],
    }
    point_data = {}
    results = a.results or [os.path.join(run, f) for f in ("magnetic", "current", "heat")
                            if os.path.exists(os.path.join(run, f))]
    written = []
    for path in results:
        if not os.path.exists(path) and os.path.exists(os.path.join(run, path)):
            path = os.path.join(run, path)
        steps = read_results(path)
        if not steps:
            stop("%s holds no output step" % path)
        if a.step < 0 or a.step > len(steps):
            stop("%s holds %d output steps; --step %d is not among them" % (path, len(steps), a.step))
        step = steps[a.step - 1 if a.step else -1]
        for where in ("element", "node"):
            rows = step[where]
            if not rows:
                continue
            count = max(len(v) for _, v in rows.values())
            if where == "element":
                arrays = {k: np.full((len(groups[k]), count), math.nan) for k in kinds}
                for number, (material, values) in rows.items():
                    if number not in position:
                        stop("%s: element %d is not in the mesh %s: the files are not of the same run"
                             % (path, number, mesh_path))
                    k, i = position[number]
                    if material is not None and material != groups[k][i][2]:
                        stop("%s: element %d has material %d there and %d in %s: the files are not of the same run"
                             % (path, number, material, groups[k][i][2], mesh_path))
                    arrays[k][i, :len(values)] = values
                for name, at, width in split_columns(path, count):
                    cell_data[name] = [arrays[k][:, at] if width == 1 else arrays[k][:, at:at + width] for k in kinds]
                    written.append("%s (cells)" % name)
            else:
                values = np.full((len(points), count), math.nan)
                for number, (_, v) in rows.items():
                    if number not in index:
                        stop("%s: node %d is not in the mesh %s: the files are not of the same run" % (path, number, mesh_path))
                    values[index[number], :len(v)] = v
                for name, at, width in split_columns(path, count):
                    point_data[name] = values[:, at] if width == 1 else values[:, at:at + width]
                    written.append("%s (points)" % name)
    out = a.output or os.path.join(run, "results.vtu")
    meshio.write(out, meshio.Mesh(points, cells, point_data=point_data, cell_data=cell_data), file_format="vtu")
    blocks = sorted(set(mesh.node_block.values()))
    print("%s: %d points, %d cells (%s), %d node block(s); data: %s" % (
        out, len(points), len(mesh.elements), ", ".join("%d %s" % (len(groups[k]), k) for k in kinds), len(blocks),
        ", ".join(["element", "material", "block"] + written)))


if __name__ == "__main__":
    main()
