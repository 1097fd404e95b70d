"""Steady heat conduction through a slab of conductivity k and thickness L:
q = k dT / L between two faces of given temperature; with a uniform volume
heat Q and both faces at T0, T_max = T0 + Q L^2 / (8 k) at mid-thickness;
with a heat-transfer face (coefficient h, outside temperature T_out),
q = (T_out - T0) / (L / k + 1 / h)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
k, L, nz = 2.0, 0.1, 20
xs, ys = [0.0, 0.01, 0.02], [0.0, 0.01, 0.02]
zs = [L * i / nz for i in range(nz + 1)]
everywhere = lambda i, j, kk: True
MATS = ["* MAT_ID * THERMAL_CONDUCTIVITY * DENSITY * SPECIFIC_HEAT *", "1 %r 7800 -1" % k]
TEMP = "* TEMPSUF * SERIES_NO * SURFACE_MAT_ID * TYPE * TIME_ID *\n"
per_layer = len(xs) * len(ys)


def close(x, y, tol, what):
    if not abs(x - y) <= tol * abs(y):
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


# One half of the slab (x <= 0.01) with a region factor of 2 (a network card
# of two resistors) stands for the whole slab: the same temperatures and flux.
HALF = "NETWORK 2 0\nR 1 1 2 1.0\nR 2 2 1 1.0\nEND\n"


def run(name, src, functions, half=False):
    d = os.path.join(work, name + ("_half" if half else "")) + "/"
    os.makedirs(d, exist_ok=True)
    cells = q.box_mesh(d + "pre_geom", xs[:2] if half else xs, ys, zs, lambda i, j, kk: 1,
                       [(11, 2, 0, everywhere), (12, 2, nz, everywhere)])
    q.run(exe, d, q.control_input(4, MATS, src + (HALF if half else ""), functions=functions, post_heat=1))
    elements, nodes = q.post_blocks(d + "heat")
    if half:
        per_layer_half = 2 * len(ys)
        # Node n of the half mesh lies on layer (n - 1) // per_layer_half:
        # renumbered as the whole mesh counts its layers.
        nodes = {1 + ((n - 1) // per_layer_half) * per_layer + (n - 1) % per_layer_half: v for n, v in nodes.items()}
    return cells, elements, nodes


T0, T1 = 20.0, 100.0
cells, elements, nodes = run("two_faces", TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 2\n", (T0, T1))
for n, values in elements.items():
    close(values[2], -k * (T1 - T0) / L, 1e-9, "heat flux in element %d" % n)
    close(values[3], k * (T1 - T0) / L, 1e-9, "heat flux magnitude in element %d" % n)
for n, values in nodes.items():
    close(values[4], T0 + (T1 - T0) * zs[(n - 1) // per_layer] / L, 1e-9, "temperature at node %d" % n)

# The heat of each element given in W (TYPE 1): Q times its volume; as a
# density (TYPE 0) Q itself.
Q = 1.0e5
for half in (False, True):
    for heat_type in (1, 0):
        cells = q.box_mesh(os.devnull, xs[:2] if half else xs, ys, zs, lambda i, j, kk: 1, [])
        heat = lambda n: Q * cells[n][1] if heat_type == 1 else Q
        src = (TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 1\n* HEATVOL * SERIES_NO * NUM_ELEMENTS * TYPE * TIME_ID *\n"
               "HEATVOL 3 %d %d 2\n" % (len(cells), heat_type) + "".join("%d %r\n" % (n, heat(n)) for n in sorted(cells)))
        cells, elements, nodes = run("volume_heat%d" % heat_type, src, (T0, 1.0), half)
        mid = [values[4] for n, values in nodes.items() if (n - 1) // per_layer == nz // 2]
        assert len(mid) == (2 * len(ys) if half else per_layer)
        for T in mid:
            close(T, T0 + Q * L * L / (8 * k), 1e-3, "temperature at mid-thickness")
        assert max(values[4] for values in nodes.values()) == max(mid)

h, T_out = 50.0, 100.0
src = TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 1 0\n* TRANSFER_COEFF * OUT_TEMPERATURE *\n%r %r\n" % (h, T_out)
flux = (T_out - T0) / (L / k + 1 / h)
for half in (False, True):
    cells, elements, nodes = run("transfer", src, (T0,), half)
    # The file holds nine significant digits.
    for n, values in elements.items():
        close(-values[2], flux, 1e-8, "heat flux through the transfer face, element %d" % n)
    for n, values in nodes.items():
        close(values[4], T0 + flux * zs[(n - 1) // per_layer] / k, 1e-8, "temperature at node %d" % n)
print("thermal cases passed")
