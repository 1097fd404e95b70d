"""Direction-dependent iron in an iron slab in a uniform field H0 along z,
parallel to its faces (the field strength is the same in and around the
slab; the flux density follows the material along z).

Per-axis curves (ANISOTROPY 1): with curve Cb on the z axis and Ca on x and
y, the slab must carry the flux density of the isotropic run with Cb; with
Ca on z and Cb across, that of the run with Ca (1e-6 of the flux density).

Two-dimensional curve (ANISOTROPY 3): a table whose rolling direction is
Cb and whose transverse direction is Ca, in a system whose rolling direction
is the field's: the run with Cb; in a system turned so that the field is
transverse: the run with Ca.

Laminated iron (PACKING p, iron of a straight curve mu = 1000 mu0): with
the lamination normal along x the field lies in the sheets, so the stack is
iron and gaps side by side, mu = p mu_i + (1 - p) mu0; with the normal along
z the field crosses the sheets, iron and gaps in series, 1/mu = p / mu_i +
(1 - p) / mu0. Each must meet the linear run with that permeability."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

D, AIR, CELLS, B0, P, MU_I = 0.01, 0.005, 4, 0.01, 0.9, 1000.0
HS = [0.0] + [10.0 ** (1.0 + 5.0 * k / 24.0) for k in range(25)]


def curve(js, mu_i):
    return [qvlib.MU0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js)) for h in HS]


CA, CB = curve(2.0, 3000.0), curve(1.6, 2000.0)
STRAIGHT = [(0.0, 0.0), (1.0e6, MU_I * qvlib.MU0 * 1.0e6)]


def table(cid, points):
    return "* BH_CURVE_ID * NO_DATA *\n%d %d\n" % (cid, len(points)) + "".join("%.17g %.17g\n" % p for p in points)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    _, tets = qvlib.read_bdf(mesh)
    iron = [t[0] for t in tets if t[1] == 1]
    curves = "2 0 0 0 0\n" + table(1, list(zip(HS, CA))) + table(2, list(zip(HS, CB)))
    straight = "1 0 0 0 0\n" + table(1, STRAIGHT)

    def run(name, iron_card, curve_cards, systems=None):
        t = qvlib.control_input(materials=[(1, 0, 1, 1000.0), (2, 1, 0, 1.0)],
                                source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0).replace(" 0\n", " 1\n")], potential=1),
                                nonlinear=1, newton_conv=1.0e-10, newton_iterations=60, iccg_conv=1.0e-11, magnetic=0,
                                energy=0, curves=curve_cards, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
        old = "1 0 1 0 1000 0 0 0 0 0\n"
        if old not in t:
            qvlib.fail("no iron card in the control input")
        if systems is not None:
            t = t.replace("*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n", systems)
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, t.replace(old, iron_card), mesh)
        return {r[0]: r[5] for r in qvlib.solution_B(rundir)}

    failures = []

    def compare(what, got, ref):
        scale = max(abs(ref[e][2]) for e in iron)
        worst = max(abs(x - y) for e in ref for x, y in zip(ref[e], got[e]))
        print("%s: largest difference %.3e T, slab %.6f T" % (what, worst, scale))
        if len(got) != len(ref) or worst > 1e-6 * scale:
            failures.append("%s: %.3e T off" % (what, worst))
        return scale

    rolling = run("rolling", "1 0 2 0 1000 0 0 0 0 0\n", curves)
    transverse = run("transverse", "1 0 1 0 1000 0 0 0 0 0\n", curves)
    compare("curve Cb along the field", run("axes_b", "1 0 1 0 1000 0 1 0 0 0\n0 1 1 2 0 0 0\n", curves), rolling)
    compare("curve Ca along the field", run("axes_a", "1 0 1 0 1000 0 1 0 0 0\n0 2 2 1 0 0 0\n", curves), transverse)
    # The two-dimensional table on the flux densities of both curves.
    def h_of(bs, b):
        for (h0, b0), (h1, b1) in zip(zip(HS, bs), zip(HS[1:], bs[1:])):
            if b <= b1:
                return h0 + (h1 - h0) * (b - b0) / (b1 - b0)
        qvlib.fail("flux density %r beyond the curve" % b)
    grid = sorted(set(b for b in CA + CB if b <= min(CA[-1], CB[-1])))
    rows_x = "".join("%.17g %.17g 0\n" % (b, h_of(CB, b)) for b in grid)
    rows_y = "".join("%.17g 0 %.17g\n" % (b, h_of(CA, b)) for b in grid)
    sheet = "2 0 1 0 0\n" + table(1, list(zip(HS, CA))) + table(2, list(zip(HS, CB))) + \
        "* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n1 %d 2 0\n" % len(grid) + rows_x + rows_y
    systems = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 2\n"
               "1 1 0 0 0\n0 0 1\n1 0 0\n"    # rolling along z, sheet normal along x
               "2 1 0 0 0\n0 1 0\n1 0 0\n")   # rolling along y: z is transverse
    compare("two-dimensional curve, rolling direction along the field",
            run("sheet_rolling", "1 0 1 0 1000 0 3 0 0 0\n1 1 0 1\n", sheet, systems), rolling)
    compare("two-dimensional curve, transverse direction along the field",
            run("sheet_transverse", "1 0 1 0 1000 0 3 0 0 0\n2 1 0 1\n", sheet, systems), transverse)
    mu_par = P * MU_I + (1.0 - P)
    mu_ser = 1.0 / (P / MU_I + (1.0 - P))
    for name, normal, mu in (("in the sheets", "1 0 0", mu_par), ("across the sheets", "0 0 1", mu_ser)):
        got = run("layers_" + normal.replace(" ", ""), "1 0 1 0 1000 %r 0 0 0 0\n0 %s\n" % (P, normal), straight)
        ref = run("linear_" + normal.replace(" ", ""), "1 0 0 0 %r 0 0 0 0 0\n" % mu, straight)
        slab = compare("laminated iron, field " + name, got, ref)
        expected = mu * B0
        if abs(slab - expected) > 1e-3 * expected:
            failures.append("laminated iron, field %s: %.6f T in the slab, mu H0 = %.6f T" % (name, slab, expected))
    if failures:
        qvlib.fail("; ".join(failures))
    print("anisotropic iron: passed")


qvlib.main(body)
