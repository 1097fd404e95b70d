"""A lossy capacitor in AC: two layers (permittivity eps_i, conductivity
sigma_i, thickness d_i) between plates of area A that cover the whole faces,
so that the field is one-dimensional and linear in each layer. Each layer is
an admittance Y_i = (sigma_i + j w eps_i) A / d_i and the two are in series:
I = V / (1/Y1 + 1/Y2). The current-flow form gives the electrode current,
the electrostatic form the electrode charge Q = I / (j w); the printed
values at phase theta are Re(X exp(j theta)); the Joule heat at a phase is
sum sigma_i A d_i Re(E_i exp(j theta))^2 with E_i = I / (Y_i d_i)."""
import cmath
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
F = 1000.0
w = 2 * math.pi * F
xs = ys = [0.0, 0.05, 0.1]
zs = [0.0, 1e-3, 2e-3, 3e-3, 4e-3, 5e-3]
A, d = 0.01, (2e-3, 3e-3)
eps_r, sigma = (4.0, 2.0), (1.0e-7, 5.0 * w * q.EPS0)  # layer 2: loss factor 5 (IOP 1)
Y = [(sigma[i] + 1j * w * eps_r[i] * q.EPS0) * A / d[i] for i in (0, 1)]
Z = 1 / Y[0] + 1 / Y[1]
V = 100.0
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
LAYER2 = {"sigma": "2 %r %r 0 0" % (eps_r[1], sigma[1]), "iop": "2 %r 5.0 0 1" % eps_r[1]}


def close(x, y, tol, what):
    if not abs(x - y) <= tol * abs(y):
        raise AssertionError("%s: %r, expected %r" % (what, x, y))


def phasor_table(rundir):
    """{series: (potential, charge or current)} of the peak-phasor table."""
    text = open(os.path.join(rundir, "output"), errors="replace").read()
    rows = {}
    for line in text.split("***  Sources (peak phasors)")[1].splitlines()[2:]:
        s = line.split()
        if len(s) != 5:
            break
        rows[int(s[0])] = (complex(float(s[1]), float(s[2])), complex(float(s[3]), float(s[4])))
    return rows


def joule_at(theta, I):
    return sum(sigma[i] * A * d[i] * ((I / (Y[i] * d[i])) * cmath.exp(1j * theta)).real ** 2 for i in (0, 1))


# (name, STATIC, layer-2 card, sources, time functions, electrode, expected
# phasors {series: (potential, value)}). The value is a current (STATIC 3) or
# a charge (STATIC 2).
I0 = 2.0e-4 * cmath.exp(1j * math.radians(30.0))
CASES = [
    ("current", 3, "iop", "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n", [(V, 0.0)],
     {1: (V, V / Z), 2: (0.0, -V / Z)}),
    ("current_sigma", 3, "sigma", "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n", [(V, 0.0)],
     {1: (V, V / Z), 2: (0.0, -V / Z)}),
    ("charge", 2, "sigma", "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n", [(V, 0.0)],
     {1: (V, V / Z / (1j * w)), 2: (0.0, -V / Z / (1j * w))}),
    ("floating", 3, "sigma", "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 0 1 0\n", [(abs(I0), 30.0)],
     {1: (0.0, -I0), 2: (I0 * Z, I0)}),
    # A current sheet at the layers' interface (inside the mesh) between
    # grounded electrodes: the layers in parallel, V = I0 / (Y1 + Y2).
    ("sheet", 3, "sigma", "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 0 0\nEPOTSUF 3 13 0 1 0\n", [(abs(I0), 30.0)],
     {1: (0.0, -I0 * Y[0] / (Y[0] + Y[1])), 2: (0.0, -I0 * Y[1] / (Y[0] + Y[1])), 3: (I0 / (Y[0] + Y[1]), I0)}),
]

for name, static, layer2, source, functions, expected in CASES:
    dr = os.path.join(work, name) + "/"
    os.makedirs(dr, exist_ok=True)
    q.box_mesh(dr + "pre_geom", xs, ys, zs, lambda i, j, k: 1 if k < 2 else 2,
               [(11, 2, 0, lambda i, j, k: True), (12, 2, len(zs) - 1, lambda i, j, k: True)] +
               ([(13, 2, 2, lambda i, j, k: True)] if " 13 " in source else []))
    mats = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 %r %r 0 0" % (eps_r[0], sigma[0]), LAYER2[layer2]]
    text = q.control_input(static, mats, EPOT + source, functions=(1.0,) * len(functions), print_heat=1 if static == 3 else 0)
    if static == 2:
        # The electric file with E (E column 2) and the current file (CURRENT 1).
        text = text.replace("COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 1 0 0 0 0 0 0 0 0 2 0\n")
    q.run(exe, dr, q.ac_input(text, F, functions))
    rows = phasor_table(dr)
    for series, (potential, value) in expected.items():
        if potential != 0.0:
            close(rows[series][0], potential, 1e-8, "%s: potential of %d" % (name, series))
        close(rows[series][1], value, 1e-8, "%s: %s of %d" % (name, "current" if static == 3 else "charge", series))
    # The listings at phases 0 and 90 degrees: Re(X exp(j theta)).
    doc = q.json_doc(dr)
    tag = "CURRENT" if static == 3 else "CHARGE"
    for series, (potential, value) in expected.items():
        listed = doc["SOURCES"][tag][str(series)]
        for k, theta in enumerate((0.0, math.pi / 2)):
            close(listed[k], (value * cmath.exp(1j * theta)).real, 1e-8, "%s: %s of %d at phase %d" % (name, tag, series, k))
    if static == 2:
        # The last phase (90 degrees): E = Re(E_i j) = -Im(E_i) in layer i, J = sigma_i E.
        I = V / Z
        for path, factor in (("electric", (1.0, 1.0)), ("current", sigma)):
            elements, _ = q.post_blocks(dr + path)
            assert len(elements) == 4 * 5, (path, len(elements))
            for n, values in elements.items():
                i = 0 if (n - 1) // 4 < 2 else 1
                Ez = -(I / (Y[i] * d[i])).imag
                close(values[2], factor[i] * Ez, 1e-8, "%s: z component in element %d" % (path, n))
    if static == 3 and name != "sheet":
        I = expected[1][1] if name != "floating" else I0
        heat = doc["HEAT"]["JOULE"]["TOTAL"]
        for k, theta in enumerate((0.0, math.pi / 2)):
            close(heat[k], joule_at(theta, I), 1e-8, "%s: Joule heat at phase %d" % (name, k))
        # The mean of the two phases is the cycle average |I|^2 Re(Z) / 2.
        close((heat[0] + heat[1]) / 2, abs(I) ** 2 * Z.real / 2, 1e-8, "%s: average Joule heat" % name)

# The one-cycle averages (AVERAGE 1): the Joule heat |I|^2 Re(Z) / 2 in all,
# |I / Y_i|^2 Re(Y_i) / 2 in layer i, and in the heat file per element.
dr = os.path.join(work, "average") + "/"
os.makedirs(dr, exist_ok=True)
q.box_mesh(dr + "pre_geom", xs, ys, zs, lambda i, j, k: 1 if k < 2 else 2,
           [(11, 2, 0, lambda i, j, k: True), (12, 2, len(zs) - 1, lambda i, j, k: True)])
mats = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 %r %r 0 0" % (eps_r[0], sigma[0]), LAYER2["sigma"]]
text = q.control_input(3, mats, EPOT + "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n", print_heat=1, post_heat=1)
text = q.ac_input(text, F, [(V, 0.0)]).replace("POST_FFT *\n2 1 1 0 0 ", "POST_FFT *\n2 1 1 0 1 ")
q.run(exe, dr, text)
I = V / Z
joule = q.json_doc(dr)["HEAT"]["JOULE"]
close(joule["TOTAL"][0], abs(I) ** 2 * Z.real / 2, 1e-8, "average: total Joule heat")
for m in (1, 2):
    layer = abs(I / Y[m - 1]) ** 2 * Y[m - 1].real / 2
    close(joule[str(m)][0], layer, 1e-8, "average: Joule heat of layer %d" % m)
heat, _ = q.post_blocks(dr + "heat")
assert len(heat) == 20, len(heat)
for n, values in heat.items():
    i = 0 if (n - 1) // 4 < 2 else 1
    close(values[1], abs(I / Y[i]) ** 2 * Y[i].real / 2 / (4 * (2 if i == 0 else 3)), 1e-8, "average: heat of element %d" % n)

# The electrostatic form with AVERAGE 1 and print MAGNETIC_ENERGY: the
# one-cycle average electric energy eps_i |E_i|^2 / 4 times the layer volume.
dr = os.path.join(work, "average_energy") + "/"
os.makedirs(dr, exist_ok=True)
q.box_mesh(dr + "pre_geom", xs, ys, zs, lambda i, j, k: 1 if k < 2 else 2,
           [(11, 2, 0, lambda i, j, k: True), (12, 2, len(zs) - 1, lambda i, j, k: True)])
text = q.control_input(2, mats, EPOT + "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 0 0\n", print_force=0)
text = text.replace("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                    "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 1 0\n")
text = q.ac_input(text, F, [(V, 0.0)]).replace("POST_FFT *\n2 1 1 0 0 ", "POST_FFT *\n2 1 1 0 1 ")
q.run(exe, dr, text)
energy = q.json_doc(dr)["ELECTRIC_ENERGY"]["ENERGY"]
total = 0.0
for m in (1, 2):
    W = eps_r[m - 1] * q.EPS0 * abs(I / (Y[m - 1] * d[m - 1])) ** 2 / 4 * A * d[m - 1]
    total += W
    close(energy[str(m)][0][0], W, 1e-8, "average electric energy of layer %d" % m)
close(energy["TOTAL"][0][0], total, 1e-8, "average electric energy")
print("AC node-potential cases passed")
