"""Electrostatic plate capacitors against what physics fixes.

A box of A = a x b carries two layers between z = 0 and z = d1 + d2 (relative
permittivities e1, e2); the side faces are left free (FAR_BOUNDARY_CONDITION
1), so that they act as symmetry planes and the field is the uniform field
of the infinite capacitor. C = A / (d1/(e1 eps0) + d2/(e2 eps0)).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
a, b, d1, d2, e1, e2, V = 0.02, 0.01, 0.001, 0.002, 4.0, 1.0, 100.0
A = a * b
C1, C2 = e1 * q.EPS0 * A / d1, e2 * q.EPS0 * A / d2
C = C1 * C2 / (C1 + C2)
xs = [a * i / 4 for i in range(5)]
ys = [b * i / 2 for i in range(3)]
zs = [0.0, d1 / 2, d1, d1 + d2 / 2, d1 + d2]
MATS = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 %r 0 0 0" % e1, "2 %r 0 0 0" % e2]
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
everywhere = lambda i, j, k: True


def close(x, y, tol, what):
    if not abs(x - y) <= tol * abs(y):
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


def case_dir(name):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    return d + "/"


def post_only_rerun(d):
    """Runs post-processing alone on what the full run left and checks that
    the electrode table is the same."""
    first = q.sources_table(d)
    text = open(d + "input").read()
    text = text.replace("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1", "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0")
    text = text.replace("* SOLVE_EQUATION * POST_PROCESSING *\n1 1", "* SOLVE_EQUATION * POST_PROCESSING *\n0 1")
    os.remove(d + "output")
    q.run(exe, d, text)
    again = q.sources_table(d)
    assert again == first, (d, first, again)


def plates(d, material=lambda i, j, k: 1 if k < 2 else 2):
    return q.box_mesh(d + "pre_geom", xs, ys, zs, material, [(11, 2, 0, everywhere), (12, 2, 4, everywhere)])


def energy_print(text):
    """Switches the energy print on (print FORCE_NODAL left as given)."""
    head = "MAGNETIC_ENERGY * IRON_LOSS *\n"
    i = text.index(head) + len(head)
    fields = text[i:text.index("\n", i)].split()
    fields[2] = "1"
    return text[:i] + " ".join(fields) + text[text.index("\n", i):]


def check_layer_energies(d, doc):
    """The charge Q = C V on the series layers stores Q^2 / (2 C_i) in layer
    i, C V^2 / 2 in all: in the JSON summary (energy = co-energy) and in the
    print-out listing."""
    Q = C * V
    expected = {1: Q * Q / (2 * C1), 2: Q * Q / (2 * C2)}
    rows = doc["ELECTRIC_ENERGY"]["ENERGY"]
    for mat, w in expected.items():
        energy, co_energy = rows[str(mat)][0]
        close(energy, w, 1e-6, "energy of layer %d" % mat)
        close(co_energy, w, 1e-6, "co-energy of layer %d" % mat)
    total = rows["TOTAL"][0]
    close(total[0], 0.5 * C * V * V, 1e-6, "total electric energy")
    close(total[1], 0.5 * C * V * V, 1e-6, "total electric co-energy")
    text = open(d + "output", errors="replace").read()
    head = "*** Total electric energy in regions"
    assert head in text, "no electric energy listing"
    lines = text[text.index(head):].splitlines()[2:5]
    listed = {int(l.split()[0]): float(l.split()[1]) for l in lines[:2]}
    for mat, w in expected.items():
        close(listed[mat], w, 1e-6, "listed energy of layer %d" % mat)
    assert lines[2].split()[0] == "Total", lines
    close(float(lines[2].split()[1]), 0.5 * C * V * V, 1e-6, "listed total energy")


# Given plates, the electric file with D (E = 1) and renumbered unknowns:
# charge -+C V on the plates, D = C V / A and energy C V^2 / 2.
for renumbering in (0, 1):
    d = case_dir("plates%d" % renumbering)
    cells = plates(d)
    src = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n"
    q.run(exe, d, energy_print(q.control_input(2, MATS, src, functions=(1.0, V), post_e=1,
                                               renumbering=renumbering, print_force=1)))
    rows = q.sources_table(d)
    close(rows[2][0], V, 1e-12, "top plate potential")
    close(rows[2][1], C * V, 1e-6, "top plate charge")
    close(rows[1][1], -C * V, 1e-6, "bottom plate charge")
    doc = q.json_doc(d)
    close(doc["SOURCES"]["CHARGE"]["2"][0], C * V, 1e-6, "JSON charge")
    # Nodal forces on the nodes of layer 1: its face to the air is pulled with
    # D^2 A (1/eps0 - 1/(e1 eps0)) / 2, the grounded plate under it with
    # D^2 A / (2 e1 eps0): D^2 A / (2 eps0) along +z in all.
    D = C * V / A
    force = doc["FORCE_NODAL"]["FORCE"]["1"][0]
    close(force[2], D * D * A / (2 * q.EPS0), 1e-6, "nodal force on layer 1")
    assert abs(force[0]) < 1e-9 * force[2] and abs(force[1]) < 1e-9 * force[2], force
    elements, nodes = q.post_blocks(d + "electric")
    energy = sum(values[4] * cells[n][1] for n, values in elements.items())
    close(energy, 0.5 * C * V * V, 1e-6, "field energy")
    check_layer_energies(d, doc)
    for n, values in elements.items():
        close(-values[2], C * V / A, 1e-6, "D in element %d" % n)
    for n, values in nodes.items():
        z = zs[(n - 1) // (len(xs) * len(ys))]
        phi = V * (z / d1 * C / C1 if z <= d1 else 1 - (d1 + d2 - z) / d2 * C / C2)
        close(values[4] + 1.0, phi + 1.0, 1e-6, "potential at node %d" % n)

# The top plate as potential nodes (mesh node numbers, value 2, amplitude
# V / 2): the node group carries the charge of the plate.
d = case_dir("potnode")
plates(d)
top = [n for n in range(1, len(xs) * len(ys) * len(zs) + 1) if n > len(xs) * len(ys) * (len(zs) - 1)]
src = (EPOT + "EPOTSUF 1 11 1 0 0\n* POTNODE * SERIES_NO * SURFACE_MAT_ID * NO_NODES * TIME_ID *\n"
       "POTNODE 5 0 %d 2\n" % len(top) + "".join("%d 2.0\n" % n for n in top))
q.run(exe, d, energy_print(q.control_input(2, MATS, src, functions=(1.0, V / 2))))
rows = q.sources_table(d)
close(rows[5][0], V, 1e-12, "potential-node potential")
close(rows[5][1], C * V, 1e-6, "potential-node charge")
close(rows[1][1], -C * V, 1e-6, "plate charge against potential nodes")
check_layer_energies(d, q.json_doc(d))
post_only_rerun(d)
check_layer_energies(d, q.json_doc(d))

# A conductor fills the layer boundary region d1 <= z <= d1 + d2/2 (cut out of
# the mesh); its surface carries the charge Qf as one floating conductor,
# given as a charge per unit area of its two faces (UNIT_TYPE 1):
# phi_f = (C2' V + Qf) / (C1 + C2'), C2' the capacitance of the upper half
# layer.
d = case_dir("floating")
hole = lambda i, j, k: None if k == 2 else (1 if k < 2 else 2)
faces = [(11, 2, 0, everywhere), (12, 2, 4, everywhere), (13, 2, 2, everywhere), (13, 2, 3, everywhere)]
q.box_mesh(d + "pre_geom", xs, ys, zs, hole, faces)
Qf = 2.0e-11
src = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\nEPOTSUF 3 13 0 3 1\n"
q.run(exe, d, q.control_input(2, MATS, src, functions=(1.0, V, Qf / (2 * A))))
rows = q.sources_table(d)
C2h = e2 * q.EPS0 * A / (d2 / 2)
phi_f = (C2h * V + Qf) / (C1 + C2h)
close(rows[3][0], phi_f, 1e-6, "floating conductor potential")
close(rows[3][1], Qf, 1e-9, "floating conductor charge")
close(rows[2][1], C2h * (V - phi_f), 1e-6, "top plate charge beside the floating conductor")
post_only_rerun(d)

# A uniform volume charge density rho (C/m3) in one layer of permittivity e1
# between grounded plates: phi_max = rho L^2 / (8 e1 eps0) at mid-height,
# each plate carries -rho A L / 2. Nodal values of linear elements are exact
# for this one-dimensional problem.
d = case_dir("volume_charge")
L, rho, nz = 0.002, 1.0e-3, 8
zs_v = [L * k / nz for k in range(nz + 1)]
cells = q.box_mesh(d + "pre_geom", xs, ys, zs_v, lambda i, j, k: 1,
                   [(11, 2, 0, everywhere), (12, 2, nz, everywhere)])
src = (EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 0 0\n"
       "* EPOTVOL * SERIES_NO * NUM_ELEMENTS * TIME_ID * UNIT_TYPE *\n"
       "EPOTVOL 3 %d 1 1\n" % len(cells) + "".join("%d %r\n" % (n, rho) for n in sorted(cells)))
q.run(exe, d, q.control_input(2, MATS, src, functions=(1.0,), post_e=2))
rows = q.sources_table(d)
close(rows[1][1], -rho * A * L / 2, 1e-6, "grounded plate charge")
close(rows[2][1], -rho * A * L / 2, 1e-6, "grounded plate charge")
post_only_rerun(d)
_, nodes = q.post_blocks(d + "electric")
per_layer = len(xs) * len(ys)
mid = [values[4] for n, values in nodes.items() if (n - 1) // per_layer == nz // 2]
for phi in mid:
    close(phi, rho * L * L / (8 * e1 * q.EPS0), 1e-6, "potential at mid-height")
# One half of the plates (x <= a/2) with a region factor of 2 (a network
# card of two resistors) stands for the whole capacitor: the field is the
# whole one's, and so are the plate charges, the charge a floating
# conductor is given and takes (as a total, UNIT_TYPE 0, or per unit area),
# and the charges a sheet or a volume charge put on the plates; the field
# energy is that of the modelled half. Grounded plates around a sheet of
# charge Qs at z = d1: phi_s = Qs / (C1 + C2), which the sheet's row lists.
HALF = "NETWORK 2 0\nR 1 1 2 1.0\nR 2 2 1 1.0\nEND\n"
VOL = "* EPOTVOL * SERIES_NO * NUM_ELEMENTS * TIME_ID * UNIT_TYPE *\n"
Qf, Qs, rho = 2.0e-11, 3.0e-11, 1.0e-3
phi_f = (C2h * V + Qf) / (C1 + C2h)
phi_s = Qs / (C1 + C2)
plate = lambda sid: (sid, 2, 0 if sid == 11 else 4, everywhere)
layers = lambda i, j, k: 1 if k < 2 else 2
half_cases = [
    # name, material, surfaces, sources after the plates, time functions, {series: (potential, charge)}
    ("given", layers, [], "", (1.0, V), {1: (0.0, -C * V), 2: (V, C * V)}),
    ("floating_total", hole, [(13, 2, 2, everywhere), (13, 2, 3, everywhere)], "EPOTSUF 3 13 0 3 0\n",
     (1.0, V, Qf), {2: (V, C2h * (V - phi_f)), 3: (phi_f, Qf)}),
    ("floating_density", hole, [(13, 2, 2, everywhere), (13, 2, 3, everywhere)], "EPOTSUF 3 13 0 3 1\n",
     (1.0, V, Qf / (2 * A)), {2: (V, C2h * (V - phi_f)), 3: (phi_f, Qf)}),
    ("sheet_total", layers, [(13, 2, 2, everywhere)], "EPOTSUF 3 13 0 3 0\n",
     (1.0, 0.0, Qs), {1: (0.0, -C1 * phi_s), 2: (0.0, -C2 * phi_s), 3: (phi_s, Qs)}),
    ("sheet_density", layers, [(13, 2, 2, everywhere)], "EPOTSUF 3 13 0 3 1\n",
     (1.0, 0.0, Qs / A), {1: (0.0, -C1 * phi_s), 2: (0.0, -C2 * phi_s), 3: (phi_s, Qs)}),
    ("volume_density", lambda i, j, k: 1, [], VOL + "EPOTVOL 3 %d 1 1\n",
     (1.0, 0.0), {1: (0.0, -rho * A * (d1 + d2) / 2), 2: (0.0, -rho * A * (d1 + d2) / 2)}),
]
for name, material, surfaces, extra, functions, expected in half_cases:
    d = case_dir("half_" + name)
    cells = q.box_mesh(d + "pre_geom", xs[:3], ys, zs, material, [plate(11), plate(12)] + surfaces)
    if "%d" in extra:
        volumes = sorted(n for n in cells)
        extra = extra % len(volumes) + "".join("%d %r\n" % (n, rho) for n in volumes)
    src = EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n" + extra + HALF
    q.run(exe, d, energy_print(q.control_input(2, MATS, src, functions=functions, post_e=1)))
    rows = q.sources_table(d)
    for series, (potential, charge) in expected.items():
        close(rows[series][0] + V, potential + V, 1e-6, "%s: potential of series %d" % (name, series))
        close(rows[series][1], charge, 1e-6, "%s: charge of series %d" % (name, series))
    # A charge surface inside the mesh is a sheet, not a floating conductor:
    # the run says so (its row is its charge and mean potential).
    sheet_warned = "(surface 13, POT_OR_CHARGE 0): the surface lies inside the mesh" in open(d + "check").read()
    assert sheet_warned == name.startswith("sheet"), (name, sheet_warned)
    if name == "given":
        elements, _ = q.post_blocks(d + "electric")
        assert len(elements) == len(cells)
        for n, values in elements.items():
            close(-values[2], C * V / A, 1e-6, "half: D in element %d" % n)
        close(q.json_doc(d)["ELECTRIC_ENERGY"]["ENERGY"]["TOTAL"][0][0], C * V * V / 4, 1e-6, "half: field energy")
    post_only_rerun(d)
print("electrostatic cases passed")

# What these runs cannot do, or give no meaning to, stops the run when the
# control input is read.
CONDUCTORS = [MATS[0], "1 %r 1.0 0 0" % e1, "2 %r 1.0 0 0" % e2]
HEAT_CARD = "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n"
PRINT_CARD = "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n"
FORCE_CARD = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n"
B_INTEG_SECTION = ("* XSYMMETRY * YSYMMETRY * ZSYMMETRY * ROTATION *\n0 0 0 1\n"
                   "* NO_POINTS * NO_MAT_IDS * NO_COIL_SERIES *   INTEG_OPT *  MESH_INPUT *\n1 1 0 0 0\n"
                   "*   XP(m) *    YP(m)  *      ZP(m)  *\n0.0 0.0 0.9\n* MAT_IDS *\n1\n* COIL_SERIES *\n")


refusals = [
    # An AC 4 electrostatic run: the permittivity form is made of edge arrays.
    ("STATIC 2 or 3 with AC 3, 4 or -3 to -6", 2, MATS,
     lambda t: t.replace("\n2 0 0 0 0 0 0 0\n", "\n2 0 4 0 0 0 0 0\n"),
     "is not defined: the dielectric and permittivity forms are made of edge arrays"),
    ("print MAGNETIC_ENERGY", 3, CONDUCTORS, energy_print, "is not defined: these runs solve a node potential alone"),
    # Harmonics of three static steps: the transform holds no harmonic of the
    # electrodes' given potentials.
    ("POST_FFT", 2, MATS,
     lambda t: t.replace("\n1 0.0 1.0 1 0 0 0 0 0 0\n", "\n3 0.0 1.0 1 0 0 0 0 0 0\n")
     .replace("\n1 1 1 0 0 0 0\n", "\n1 3 3 0 0 0 0\n")
     .replace("\n2 1 1 0 0 1 0 0 0 0\n", "\n2 1 1 0 0 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n50 0\n"
              "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 180 30\n"),
     "a harmonic of the EPOTSUF source (series 1) is not defined: the transform takes the unknowns"),
    # These runs form no magnetic field.
    ("print A", 3, CONDUCTORS, lambda t: t.replace(PRINT_CARD + "0 0 0 0 0 0\n", PRINT_CARD + "0 1 0 0 0 0\n"),
     "this output in electrostatic, current-flow and heat-conduction runs is not defined: it is a quantity of the "
     "magnetic field"),
    ("The B-integration section", 3, CONDUCTORS,
     lambda t: t.replace(PRINT_CARD + "0 0 0 0 0 0\n", PRINT_CARD + "0 0 0 0 1 0\n").replace(
         FORCE_CARD + "0 0 0 0\n", FORCE_CARD + "0 0 0 0\n" + B_INTEG_SECTION),
     "the B integration of listed materials in electrostatic and current-flow runs is not defined"),
    # No current flows in an electrostatic run: it has no Joule heat.
    ("print HEAT output", 2, MATS, lambda t: t.replace(HEAT_CARD + "0 0 0 0\n", HEAT_CARD + "0 1 0 0\n"),
     "the Joule heat of an electrostatic run (STATIC 2) is not defined: its materials have a permittivity and no "
     "conductivity"),
    # The numbering of node potentials ties nothing across a nonconforming
    # face: the face would be an outer boundary.
    ("QUAD_TRI 2", 3, CONDUCTORS,
     lambda t: t.replace("\n1 1 0 0 0 0 1 0\n", "\n1 1 0 2 0 0 1 0\n").replace(
         "\n0 0 0 0 0 0 0 0\n* NO_MAT_IDS", "\n0 0 0 0 0 0 0 0\n"
         "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
         "1 -1 4 -1 0 1 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 1\n"
         "* SX * SY * SZ * EX * EY * EZ * MESH_NO * NO_LINES * NO_DIVISION *\n1 0 0 1 1 0 0 1 4\n* NO_MAT_IDS"),
     "is not defined: the face grids are unknowns of the magnetic analyses"),
    # A heat-conduction material has no temperature table.
    ("TEMP_DEPEND with STATIC 4", 4, ["* MAT_ID * THERMAL_CONDUCTIVITY * DENSITY * SPECIFIC_HEAT *", "1 1.0 7800 -1"],
     lambda t: t.replace("\n4 0 0 0 0 0 0 0\n", "\n4 0 0 0 0 0 1 0\n") + "* NO_SIGMA_DEPENDENT_CURVES *\n0\n",
     "is not defined: the heat-conduction material card"),
]
SOURCES = {4: "* TEMPSUF * SERIES_NO * SURFACE_MAT_ID * TYPE * TIME_ID *\nTEMPSUF 1 11 0 1\n"}
for k, (card, static, mats, change, why) in enumerate(refusals):
    d = case_dir("refused%d" % k)
    plates(d)
    text = change(q.control_input(static, mats, SOURCES.get(static, EPOT + "EPOTSUF 1 11 1 0 0\n"), functions=(1.0,)))
    q.run(exe, d, text, expect_status=1)
    err = open(d + ".stderr").read()
    assert ("**** %s: " % card) in err and why in err, (card, err)
    assert not os.path.exists(d + "system_matrices"), card
print("refusals passed")
