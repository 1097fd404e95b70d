"""Outputs of the node-potential analyses checked against circuit laws.

1. AC current flow (STATIC 3, AC 1) in a bar of conductivity sigma, section
   A and length L between two electrodes, the upper one at the potential
   V cos(w t + p): the bar is a resistance R = L / (sigma A), so at phase
   theta the electrode current is I(theta) = V cos(theta + p) / R, the
   current density in the bar is J = I / A along -z (the upper electrode
   drives it down), J.E = J^2 / sigma, and the Joule heat is I^2 R.
2. Steady heat conduction (STATIC 4): the materials carry no electric
   conductivity, so the printed Joule-heat table holds no region and a zero
   total, with a warning that says so; the heat-flux file is unchanged."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import npcase as q
import qvlib

exe, work = sys.argv[1], sys.argv[2]


def close(x, y, tol, what, floor=0.0):
    if not abs(x - y) <= tol * abs(y) + floor:
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


def steps(path):
    """[({element: values}, {node: values})] of every step of a native post file."""
    return [tuple({k: list(v) for k, v in rows.items()} for rows in step) for step in qvlib.native_steps(path)]


# ---- 1. the current file of an AC current-flow run ------------------------
F, sigma, V, p = 50.0, 5.0e7, 1.0e-3, 20.0
nz, L = 5, 0.1
zs = [L * k / nz for k in range(nz + 1)]
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
MATS = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 0 0 0 0", "2 1 %r 0 0" % sigma]
PHASES = (0.0, 60.0, 120.0)
# (name, xs, ys, bar cells): the bar in an air box that carries no current,
# and the bar alone (its node rows are then those of the bar only).
for name, xs, ys, bar in (("in_air", [0.0, 0.01, 0.02, 0.03], [0.0, 0.02, 0.04, 0.06], lambda i, j, k: i == 1 and j == 1),
                          ("alone", [0.01, 0.02], [0.02, 0.04], lambda i, j, k: True)):
    d = os.path.join(work, "ac_" + name) + "/"
    os.makedirs(d, exist_ok=True)
    A = (0.01) * (0.02)
    R = L / (sigma * A)
    # Surface 13 cuts the bar across at mid-length: the current through it
    # (CUR_FLUX, along its normal +z) is -I.
    cells = q.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, k: 2 if bar(i, j, k) else 1,
                       [(11, 2, 0, bar), (12, 2, nz, bar), (13, 2, 2, bar)])
    text = q.control_input(3, MATS, EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n", functions=(1.0, 1.0),
                           post_e=1, print_heat=1)
    text = text.replace("*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 1 0 0\n",
                        "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 1 0 1\n")
    text = text.replace("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                        "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n"
                        "* NO_SURFACES *\n1\n* MAT_ID_NOS *\n13\n")
    text = q.ac_input(text, F, [(0.0, 0.0), (V, p)], phases=(PHASES[0], PHASES[-1], PHASES[1] - PHASES[0]))
    q.run(exe, d, text)
    doc = q.json_doc(d)
    files = steps(d + "current")
    assert len(files) == len(PHASES), len(files)
    for k, theta in enumerate(PHASES):
        I = V * math.cos(math.radians(theta + p)) / R
        close(doc["SOURCES"]["CURRENT"]["2"][k], I, 1e-9, "%s: electrode current at phase %g" % (name, theta))
        close(doc["HEAT"]["JOULE"]["TOTAL"][k], I * I * R, 1e-9, "%s: Joule heat at phase %g" % (name, theta))
        close(doc["CUR_FLUX"]["J"]["13"][k][0], -I, 1e-9, "%s: current through the cut at phase %g" % (name, theta))
        elements, nodes = files[k]
        # Every element has a row: the air's current is zero.
        assert sorted(elements) == sorted(cells), (name, theta, sorted(elements))
        for n, values in elements.items():
            if cells[n][0] == 2:
                close(values[0], 0.0, 0.0, "%s: Jx of element %d" % (name, n), floor=1e-7 * abs(I / A))
                close(values[1], 0.0, 0.0, "%s: Jy of element %d" % (name, n), floor=1e-7 * abs(I / A))
                close(-values[2], I / A, 1e-7, "%s: Jz of element %d at phase %g" % (name, n, theta))
                close(values[3], abs(I / A), 1e-7, "%s: |J| of element %d" % (name, n))
                close(values[4], (I / A) ** 2 / sigma, 1e-7, "%s: J.E of element %d" % (name, n))
            else:
                assert values == [0.0] * 5, (name, n, values)
        if name == "alone":
            assert len(nodes) == 4 * (nz + 1), len(nodes)
            for n, values in nodes.items():
                close(-values[2], I / A, 1e-7, "%s: Jz of node %d at phase %g" % (name, n, theta))
                close(values[4], (I / A) ** 2 / sigma, 1e-7, "%s: J.E of node %d" % (name, n))

# ---- 2. the Joule-heat table of a heat-conduction run ----------------------
k_th, T0, T1 = 40.0, 20.0, 80.0
xs = ys = [0.0, 0.1]
zs = [0.0, 0.05, 0.1]
TEMP = "* TEMPSUF * SERIES_NO * SURFACE_MAT_ID * TYPE * TIME_ID *\n"
every = lambda i, j, k: True
for print_heat, post_heat in ((1, 0), (1, 1), (0, 1)):
    d = os.path.join(work, "thermal_%d%d" % (print_heat, post_heat)) + "/"
    os.makedirs(d, exist_ok=True)
    cells = q.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, k: 1, [(11, 2, 0, every), (12, 2, 2, every)])
    mats = ["* MAT_ID * THERMAL_CONDUCTIVITY * DENSITY * SPECIFIC_HEAT *", "1 %r 7800 460" % k_th]
    text = q.control_input(4, mats, TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 2\n", functions=(T0, T1),
                           post_heat=post_heat, print_heat=print_heat)
    q.run(exe, d, text)
    out = open(d + "output", errors="replace").read()
    table = out.split("*** Total Joule heatin loss in regions")
    assert len(table) == 2, "thermal %d%d: one Joule-heat table expected" % (print_heat, post_heat)
    rows = table[1].splitlines()[1:3]
    assert rows[0].split() == ["MAT", "No.", "Q", "(W)"] and rows[1].split()[0] == "Total", rows
    assert float(rows[1].split()[1]) == 0.0, rows
    assert q.json_doc(d)["HEAT"]["JOULE"]["TOTAL"][0] == 0.0
    err = open(d + ".stderr").read()
    assert "no electric conductivity, so the printed Joule heat is 0 W" in err, err
    if post_heat:
        elements, _ = q.post_blocks(d + "heat")
        for n, values in elements.items():
            close(values[2], -k_th * (T1 - T0) / 0.1, 1e-7, "heat flux in element %d" % n)
print("node-potential output cases passed")
