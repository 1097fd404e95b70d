"""Steady current flow in a bar of conductivity sigma and section A between
electrodes at its ends, L apart, inside an air box that carries no current:
I = sigma A V / L, Joule heat V I, J = sigma V / L along the bar."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
sigma, V = 5.0e7, 1.0e-3
xs, ys = [0.0, 0.01, 0.02, 0.03], [0.0, 0.02, 0.04, 0.06]
nz, L = 5, 0.1
zs = [L * k / nz for k in range(nz + 1)]
A = (xs[2] - xs[1]) * (ys[2] - ys[1])
I = sigma * A * V / L
bar = lambda i, j, k: i == 1 and j == 1
MATS = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 0 0 0 0", "2 1 %r 0 0" % sigma]
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"


def close(x, y, tol, what):
    if not abs(x - y) <= tol * abs(y):
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


def mesh(d):
    faces = [(11, 2, 0, bar), (12, 2, nz, bar)]
    return q.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, k: 2 if bar(i, j, k) else 1, faces)


def unknowns(d):
    for line in open(d + "output"):
        if "Number of unknowns" in line:
            return int(line.split("=")[1])


# Given electrodes. Only the bar's nodes carry unknowns (the air nodes touch
# no conductor): its 24 nodes less the 8 of the electrodes.
for far in (0, 1):
    d = os.path.join(work, "electrodes%d" % far) + "/"
    os.makedirs(d, exist_ok=True)
    cells = mesh(d)
    src = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n"
    q.run(exe, d, q.control_input(3, MATS, src, functions=(1.0, V), far=far, post_e=1, print_heat=1, post_heat=1))
    assert unknowns(d) == 16, unknowns(d)
    rows = q.sources_table(d)
    close(rows[2][1], I, 1e-9, "electrode current")
    close(rows[1][1], -I, 1e-9, "return electrode current")
    doc = q.json_doc(d)
    close(doc["SOURCES"]["CURRENT"]["2"][0], I, 1e-9, "JSON current")
    close(doc["HEAT"]["JOULE"]["2"][0], V * I, 1e-9, "Joule heat of the bar")
    close(doc["HEAT"]["JOULE"]["TOTAL"][0], V * I, 1e-9, "total Joule heat")
    elements, _ = q.post_blocks(d + "electric")
    for n, values in elements.items():
        if cells[n][0] == 2:
            close(-values[2], sigma * V / L, 1e-9, "J in element %d" % n)
            close(values[4], sigma * (V / L) ** 2, 1e-9, "J.E in element %d" % n)
        else:
            assert values == [0.0] * 5, (n, values)
    # The heat file: the Joule heat density and heat of the bar's elements.
    heat, _ = q.post_blocks(d + "heat")
    assert sorted(heat) == sorted(n for n in cells if cells[n][0] == 2), sorted(heat)
    for n, values in heat.items():
        close(values[0], sigma * (V / L) ** 2, 1e-8, "heat density in element %d" % n)
        close(values[1], V * I / nz, 1e-8, "heat of element %d" % n)

# The end at z = L fed with the current I through a floating electrode: it
# takes the potential I L / (sigma A).
d = os.path.join(work, "floating") + "/"
os.makedirs(d, exist_ok=True)
mesh(d)
src = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 0 2 0\n"
q.run(exe, d, q.control_input(3, MATS, src, functions=(1.0, I), post_e=0))
rows = q.sources_table(d)
close(rows[2][0], V, 1e-9, "floating electrode potential")
close(rows[2][1], I, 1e-12, "floating electrode current")
close(rows[1][1], -I, 1e-9, "return electrode current")
# One half of the bar (x <= 0.015, the air beside it left out) with a region
# factor of 2 (a network card of two resistors) stands for the whole bar:
# the same J and electrode potentials, the whole bar's current through the
# electrodes, and the Joule heat of the modelled half. The floating
# electrode is fed with the whole bar's current.
HALF = "NETWORK 2 0\nR 1 1 2 1.0\nR 2 2 1 1.0\nEND\n"
for name, top, functions, expected in (("electrodes", "EPOTSUF 2 12 1 2 0\n", (1.0, V), (V, I)),
                                       ("floating", "EPOTSUF 2 12 0 2 0\n", (1.0, I), (V, I))):
    d = os.path.join(work, "half_" + name) + "/"
    os.makedirs(d, exist_ok=True)
    every = lambda i, j, k: True
    half_xs = [xs[1], (xs[1] + xs[2]) / 2]
    cells = q.box_mesh(d + "pre_geom", half_xs, ys[1:3], zs, lambda i, j, k: 2,
                       [(11, 2, 0, every), (12, 2, nz, every)])
    src = EPOT + "EPOTSUF 1 11 1 0 0\n" + top + HALF
    q.run(exe, d, q.control_input(3, MATS, src, functions=functions, post_e=1, print_heat=1))
    rows = q.sources_table(d)
    close(rows[2][0], expected[0], 1e-9, "half bar: top electrode potential")
    close(rows[2][1], expected[1], 1e-9, "half bar: top electrode current")
    close(rows[1][1], -I, 1e-9, "half bar: return electrode current")
    close(q.json_doc(d)["HEAT"]["JOULE"]["TOTAL"][0], V * I / 2, 1e-9, "half bar: Joule heat of the model")
    elements, _ = q.post_blocks(d + "electric")
    assert len(elements) == len(cells)
    for n, values in elements.items():
        close(-values[2], sigma * V / L, 1e-9, "half bar: J in element %d" % n)
print("current-flow cases passed")
