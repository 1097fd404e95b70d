"""Reads the native post geometry and magnetic file of one run and checks
that the NASTRAN and ABAQUS files of the same run, read back by meshio
(geometry) and by the documented punch layout (values), hold the same nodes,
elements and values.

usage: check_formats.py NATIVE_DIR NASTRAN_DIR ABAQUS_DIR [UNIVERSAL_DIR]

With UNIVERSAL_DIR, its universal-file mesh converted by gmsh to
"post_geom.msh" is read back by meshio, and the datasets 55 and 56 of its
magnetic file are read by their documented layout.
"""
import sys

import meshio
import numpy as np

native_dir, nastran_dir, abaqus_dir = sys.argv[1:4]
universal_dir = sys.argv[4] if len(sys.argv) > 4 else None


def read_native_geometry(path):
    nodes, elements, mode, pending = {}, [], None, []
    for line in open(path):
        if line.startswith("GRID"):
            mode = "g"
            continue
        if line.startswith("CONC"):
            mode = "c"
            continue
        if line.strip() == "-1":
            mode = None
            continue
        if mode == "g":
            f = line.split()
            nodes[int(f[0])] = np.array([float(v) for v in f[1:4]])
        elif mode == "c":
            pending += [int(v) for v in line.split()]
            while len(pending) >= 3 and len(pending) >= 3 + pending[1] % 100:
                n = pending[1] % 100
                elements.append((pending[0], pending[1], pending[2], pending[3:3 + n]))
                pending = pending[3 + n:]
    return nodes, elements


def read_native_values(path):
    sets, rows = [], None
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith(("EVAL", "STRE")):
            rows = {}
            sets.append((line[:4], rows))
        elif line == "      -1":
            rows = None
        elif rows is not None and line:
            rows[int(line[:8])] = [float(line[8 + 13 * k:21 + 13 * k]) for k in range((len(line) - 8) // 13)]
    return sets


def read_punch_values(path):
    """Data sets of the punch layout: 80-column lines, 72 columns of text and
    a line counter that restarts at 1 with the data of a step; a row takes
    two lines."""
    sets, rows, expected, pending = [], None, 0, None
    lines = open(path).read().split("\n")
    assert lines[0] == "**", lines[0]
    for line in lines[1:]:
        if not line:
            continue
        assert len(line) == 80, repr(line)
        text, counter = line[:72], int(line[72:])
        if text.startswith("$TITLE"):
            rows = {}
            sets.append(rows)
            if counter == 1:
                expected = 0
        expected += 1
        assert counter == expected, (counter, expected, line)
        if text.startswith("$"):
            continue
        if text.startswith("-CONT-"):
            assert text[6:24].strip() == ""
            values = [float(text[24 + 16 * k:40 + 16 * k]) for k in range(3)]
            rows[pending[0]] = pending[1] + values
            pending = None
        else:
            assert text[12:24] == " " * 11 + "G", repr(text)
            pending = (int(text[:12]), [float(text[24 + 16 * k:40 + 16 * k]) for k in range(3)])
    return sets


# VTK edge tables of the second-order cells: mid-side node -> its edge.
MID_EDGES = {
    "tetra10": [(0, 1), (1, 2), (0, 2), (0, 3), (1, 3), (2, 3)],
    "wedge15": [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (0, 3), (1, 4), (2, 5)],
    "hexahedron20": [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4),
                     (0, 4), (1, 5), (2, 6), (3, 7)],
}
CORNERS = {"tetra": 4, "tetra10": 4, "wedge": 6, "wedge15": 6, "hexahedron": 8, "hexahedron20": 8}
NATIVE_TYPE = {304: "tetra", 310: "tetra10", 306: "wedge", 315: "wedge15", 308: "hexahedron", 320: "hexahedron20"}


def check_cell(kind, p, tol):
    """The node coordinates p of one cell in the reader's (VTK) order form
    a valid cell: positive volume, straight edges with their mid-side nodes
    in the middle, the top of a wedge or brick over its bottom."""
    if kind.startswith("tetra"):
        assert np.linalg.det(np.array([p[1] - p[0], p[2] - p[0], p[3] - p[0]])) > 0, (kind, p)
    if kind.startswith("hexahedron"):
        assert np.linalg.det(np.array([p[1] - p[0], p[3] - p[0], p[4] - p[0]])) > 0, (kind, p)
        for a, b in [(0, 4), (1, 5), (2, 6), (3, 7)]:
            assert np.allclose(p[b] - p[a], p[4] - p[0], atol=tol), (kind, p)
        for a, b, c, d in [(0, 1, 3, 2), (4, 5, 7, 6)]:  # opposite sides of the quads
            assert np.allclose(p[b] - p[a], p[d] - p[c], atol=tol), (kind, p)
    if kind.startswith("wedge"):
        for a, b in [(0, 3), (1, 4), (2, 5)]:
            assert np.allclose(p[b] - p[a], p[3] - p[0], atol=tol), (kind, p)
    for k, (a, b) in enumerate(MID_EDGES.get(kind, [])):
        assert np.allclose(p[CORNERS[kind] + k], 0.5 * (p[a] + p[b]), atol=tol), (kind, k, p)


nodes, elements = read_native_geometry(native_dir + "/post_geom")
native_values = read_native_values(native_dir + "/magnetic")
tol = 2e-5  # NASTRAN small-field coordinates carry five decimals

# NASTRAN: GRID cards by node number, element cards by element number.
mesh = meshio.read(nastran_dir + "/post_geom", file_format="nastran")
assert sorted(mesh.points_id.tolist()) == sorted(nodes), "NASTRAN node numbers"
for number, point in zip(mesh.points_id, mesh.points):
    assert np.allclose(point, nodes[number], atol=1e-5), (number, point, nodes[number])
by_number = {e[0]: e for e in elements}
seen = 0
for block, ids, refs in zip(mesh.cells, mesh.cells_id, mesh.cell_data["nastran:ref"]):
    for cell, number, material in zip(block.data, ids, refs):
        native = by_number[number]
        assert NATIVE_TYPE[native[1]] == block.type, (number, block.type, native[1])
        assert material == native[2], (number, material, native[2])
        numbers = mesh.points_id[cell]
        assert sorted(numbers) == sorted(native[3]), (number, numbers, native[3])
        check_cell(block.type, mesh.points[cell], tol)
        seen += 1
assert seen == len(elements), (seen, len(elements))

# ABAQUS: nodes in file order (meshio keeps it), elements in one section per
# type and material whose ELSET names the material; meshio reads the
# sections in file order.
mesh = meshio.read(abaqus_dir + "/post_geom", file_format="abaqus")
order = list(nodes)
assert len(mesh.points) == len(order)
for point, number in zip(mesh.points, order):
    assert np.allclose(point, nodes[number], rtol=1e-5, atol=1e-12), (number, point)
SIZES = {"C3D4": 4, "C3D10": 10, "C3D6": 6, "C3D15": 15, "C3D8": 8, "C3D20": 20}
sections, current = [], None
for line in open(abaqus_dir + "/post_geom"):
    if line.startswith("*ELEMENT"):
        kind = line.split("TYPE=")[1].split(",")[0]
        current = (SIZES[kind], int(line.split("ELSET=P")[1]), [])
        sections.append(current)
    elif line.startswith("*"):
        current = None
    elif current is not None:
        current[2].extend(int(v) for v in line.split(",") if v.strip())
listed = []
for size, material, numbers in sections:
    assert len(numbers) % (size + 1) == 0
    for k in range(0, len(numbers), size + 1):
        assert by_number[numbers[k]][2] == material, (numbers[k], material)
        listed.append(numbers[k])
assert sorted(listed) == sorted(by_number), "ABAQUS element numbers"
assert len({(s[0], s[1]) for s in sections}) == len(sections), "one section per type and material"
cells = [(block.type, cell) for block in mesh.cells for cell in block.data]
assert len(cells) == len(listed)
for (kind, cell), number in zip(cells, listed):
    native = by_number[number]
    assert NATIVE_TYPE[native[1]] == kind, (number, kind)
    assert sorted(order[i] for i in cell) == sorted(native[3]), number
    check_cell(kind, mesh.points[cell], 1e-9)

# Values: every row of the ABAQUS data sets equals the native row, the
# missing fifth and sixth values written as zero.
punch = read_punch_values(abaqus_dir + "/magnetic")
assert len(punch) == len(native_values), (len(punch), len(native_values))
for rows, (_, native_rows) in zip(punch, native_values):
    assert sorted(rows) == sorted(native_rows)
    for number, values in rows.items():
        want = native_rows[number] + [0.0] * (6 - len(native_rows[number]))
        assert np.allclose(values, want, rtol=1e-5, atol=1e-12), (number, values, want)


def read_universal_values(path):
    """Datasets 55 (node data) and 56 (element data): delimiter, number, the
    label, the kind, three empty lines, three records of the data and the
    time; then per entity its number and 6 and a line of six values."""
    lines = open(path).read().split("\n")
    sets, i = [], 0
    while i < len(lines):
        if lines[i] == "    -1" and i + 1 < len(lines) and lines[i + 1] in ("    55", "    56"):
            assert lines[i + 3] == ("Node Data" if lines[i + 1] == "    55" else "Element Data "), lines[i + 3]
            assert lines[i + 4:i + 7] == ["", "", ""]
            assert lines[i + 7].split()[-1] == "6"
            rows, i = {}, i + 10
            while lines[i] != "    -1":
                number, count = (int(v) for v in lines[i].split())
                assert count == 6
                text = lines[i + 1]
                rows[number] = [float(text[13 * k:13 * k + 13]) for k in range(len(text) // 13)]
                i += 2
            sets.append(rows)
        i += 1
    return sets


if universal_dir is not None:
    mesh = meshio.read(universal_dir + "/post_geom.msh")
    # The native file prints six digits: each point is the nearest node.
    numbers_ = np.array(list(nodes))
    coords = np.array([nodes[n] for n in numbers_])
    nearest = []
    for p in mesh.points:
        d = np.linalg.norm(coords - p, axis=1)
        assert d.min() <= 1e-5 * max(1.0, np.abs(p).max()), p
        nearest.append(numbers_[d.argmin()])
    by_nodes = {tuple(sorted(e[3])): e for e in elements}
    seen = 0
    for block in mesh.cells:
        if block.type not in CORNERS:
            continue
        for cell in block.data:
            numbers = tuple(sorted(nearest[i] for i in cell))
            native = by_nodes[numbers]
            assert NATIVE_TYPE[native[1]] == block.type, (native[0], block.type)
            check_cell(block.type, mesh.points[cell], 1e-9)
            seen += 1
    assert seen == len(elements), (seen, len(elements))
    sets = read_universal_values(universal_dir + "/magnetic")
    assert len(sets) == len(native_values)
    for rows, (_, native_rows) in zip(sets, native_values):
        assert sorted(rows) == sorted(native_rows)
        for number, values in rows.items():
            want = native_rows[number] + [0.0] * (6 - len(native_rows[number]))
            assert np.allclose(values, want, rtol=1e-5, atol=1e-12), (number, values, want)

print("ok", len(nodes), "nodes", len(elements), "elements")
