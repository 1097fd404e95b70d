"""What the deformed-plunger cases share: edits of the control input, the
run directory, the material of chosen cells of the block mesh text, and the
comparison of B rows against a static run on the moved nodes."""

import os
import subprocess

import qvlib


def replace(text, old, new):
    if old not in text:
        qvlib.fail("no %r in the control input" % old)
    return text.replace(old, new, 1)


def write(rundir, control, geometry):
    os.makedirs(rundir, exist_ok=True)
    open(os.path.join(rundir, "input"), "w").write(control)
    open(os.path.join(rundir, "pre_geom"), "w").write(geometry)


def recolor_cells(geometry, material_of):
    """The mesh text with each hexahedron whose material_of(centre, material)
    is not None given that material."""
    nodes, elements = qvlib.native_mesh(geometry)
    lines = geometry.split("\n")
    for kind, material, ids, k in elements.values():
        if kind != 308:
            continue
        c = [sum(nodes[n][a] for n in ids) / 8 for a in range(3)]
        mat = material_of(c, material)
        if mat is not None:
            lines[k] = lines[k][:24] + "%12d" % mat + lines[k][36:]
    return "\n".join(lines)


def compare(a, b, what, tolerance=1e-6, floor=1e-4):
    """B rows a against b: rows in common, their largest |B| above floor, the
    largest difference within tolerance of it; returns that ratio."""
    common = set(a) & set(b)
    largest = max(max(abs(v) for v in b[n]) for n in common)
    worst = max(max(abs(x - y) for x, y in zip(a[n], b[n])) for n in common)
    print("%s: %d rows, largest |B| %.4e T, largest difference %.2e T" % (what, len(common), largest, worst))
    if len(common) < 0.9 * len(b) or largest < floor or worst > tolerance * largest:
        qvlib.fail("%s: B differs by %.3e T (%d rows of %d in common)" % (what, worst, len(common), len(b)))
    return worst / largest


def rel(a, b):
    return abs(a - b) / abs(b)


def stops_with(exe, rundir, message, what):
    """Runs rundir and fails unless it stops with message on stderr."""
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    text = open(os.path.join(rundir, ".stderr")).read()
    if status == 0 or message not in text:
        qvlib.fail("%s: status %d, %s" % (what, status, text))
