"""Helpers of the conductor-source cases: the tensor-grid meshes of their
"pre_geom" (hexahedra only, plus the feeding quadrilaterals), the element
rows of the current file, and the flux of J through a layer of elements.

The flux through a layer is the layer's integral of J . n divided by its
thickness: on a box element the centre value of each component of J is its
mean over the element, and the layer mean is the flux that the discrete
current conserves exactly (it is the flux tested with the ramp across the
layer, a function of the element space)."""


def read_mesh(path):
    nodes, elements, block = {}, {}, None
    lines = open(path).read().split("\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith("GRID"):
            block = "grid"
        elif line.startswith("CONC"):
            block = "conc"
        elif line.strip() == "-1":
            block = None
        elif block == "grid" and line.strip():
            f = line.split()
            nodes[int(f[0])] = tuple(float(v) for v in f[1:4])
        elif block == "conc" and line.strip():
            f = [int(v) for v in line.split()]
            if f[1] == 308:
                f += [int(v) for v in lines[k + 1].split()]
                k += 1
                elements[f[0]] = (f[2], [nodes[n] for n in f[3:11]])
        k += 1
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
