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


def run(name, src, functions):
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    cells = q.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, kk: 1,
                       [(11, 2, 0, everywhere), (12, 2, nz, everywhere)])
    q.run(exe, d, q.control_input(4, MATS, src, functions=functions, post_heat=1))
    elements, nodes = q.post_blocks(d + "heat")
    return cells, elements, nodes


T0, T1 = 20.0, 100.0
cells, elements, nodes = run("two_faces", TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 2\n", (T0, T1))
for n, values in elements.items():
    close(values[2], -k * (T1 - T0) / L, 1e-9, "heat flux in element %d" % n)
    close(values[3], k * (T1 - T0) / L, 1e-9, "heat flux magnitude in element %d" % n)
for n, values in nodes.items():
    close(values[4], T0 + (T1 - T0) * zs[(n - 1) // per_layer] / L, 1e-9, "temperature at node %d" % n)

# The heat of each element given in W (TYPE 1): Q times its volume.
Q = 1.0e5
src = (TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 1\n* HEATVOL * SERIES_NO * NUM_ELEMENTS * TYPE * TIME_ID *\n"
       "HEATVOL 3 %d 1 2\n" % len(cells) + "".join("%d %r\n" % (n, Q * cells[n][1]) for n in sorted(cells)))
cells, elements, nodes = run("volume_heat", src, (T0, 1.0))
mid = [values[4] for n, values in nodes.items() if (n - 1) // per_layer == nz // 2]
assert len(mid) == per_layer
for T in mid:
    close(T, T0 + Q * L * L / (8 * k), 1e-3, "temperature at mid-thickness")
assert max(values[4] for values in nodes.values()) == max(mid)

h, T_out = 50.0, 100.0
src = TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 1 0\n* TRANSFER_COEFF * OUT_TEMPERATURE *\n%r %r\n" % (h, T_out)
cells, elements, nodes = run("transfer", src, (T0,))
flux = (T_out - T0) / (L / k + 1 / h)
# The file holds nine significant digits.
for n, values in elements.items():
    close(-values[2], flux, 1e-8, "heat flux through the transfer face, element %d" % n)
for n, values in nodes.items():
    close(values[4], T0 + flux * zs[(n - 1) // per_layer] / k, 1e-8, "temperature at node %d" % n)
print("thermal cases passed")
