"""Helpers of the conductor-source cases: the tensor-grid meshes of their
"pre_geom" (hexahedra only, plus the feeding quadrilaterals), the element
rows of the current file, and the flux of J through a layer of elements.

The flux through a layer is the layer's integral of J . n divided by its
thickness: on a box element the centre value of each component of J is its
mean over the element, and the layer mean is the flux that the discrete
current conserves exactly (it is the flux tested with the ramp across the
layer, a function of the element space)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402


def read_mesh(path):
    """nodes {number: (x, y, z)} and the hexahedra {number: (material, their
    eight corner points)} of a native mesh file."""
    grid, conc = qvlib.native_mesh(open(path).read())
    nodes = {n: tuple(p) for n, p in grid.items()}
    elements = {e: (material, [nodes[n] for n in ids]) for e, (kind, material, ids, _) in conc.items() if kind == 308}
    return nodes, elements


def box(corners):
    lo = [min(c[a] for c in corners) for a in range(3)]
    hi = [max(c[a] for c in corners) for a in range(3)]
    return lo, hi


def current_rows(path):
    """Element rows (Jx, Jy, Jz, |J|, Q) of every step's element set."""
    sets, rows = [], None
    for line in open(path).read().split("\n"):
        if line.startswith("EVAL"):
            rows = {}
            sets.append(rows)
        elif line.strip() == "-1" or line[:4] in ("STRE", "STEP"):
            rows = None
        elif rows is not None and line.strip():
            f = line.split()
            rows[int(f[0])] = [float(v) for v in f[1:6]]
    return sets


def layer_flux(elements, rows, axis, lo, hi, inside=None):
    """Flux of J along the axis through the layer lo <= x_axis <= hi of the
    elements that carry current (and whose box (lo, hi) passes inside, when
    given)."""
    total = 0.0
    for number, J in rows.items():
        b_lo, b_hi = box(elements[number][1])
        if b_lo[axis] < lo - 1e-12 or b_hi[axis] > hi + 1e-12:
            continue
        if inside is not None and not inside(b_lo, b_hi):
            continue
        volume = 1.0
        for a in range(3):
            volume *= b_hi[a] - b_lo[a]
        total += J[axis] * volume / (hi - lo)
    return total
