"""COIL sources in periodic sector models. The reduced potential of a
coil's region is tied across a periodic boundary like the total one; that
is right only where the coils' own field repeats under the condition.

- Translation (x period 0.4 m, a rectangular coil per period, an iron slab
  of mu_r 100 above the coils, air around): the coil's reduced region a box
  round the coil inside the sector. The one-period model equals the
  two-period model with both coils meshed (B at every element centre, and
  the flux linkage of the coil computed from B through its opening), to the
  solver's tolerance.
- Rotation (90 degrees about z, a LOOP on the axis, four iron blocks, all
  the air reduced): the loop's field repeats, so the reduced region may
  reach the periodic boundary: the quarter equals the whole model meshed.
- The same translation sector with all the air reduced (the coil inside
  the sector, or centred on the periodic boundary so that half of it lies
  outside): the coil's field does not repeat there; both runs stop in
  pre-processing naming the COIL source and the condition (before this
  check they ran to the end with 6 % and 100 % of the peak B wrong)."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

H = 0.05
TOL = 1.0e-5  # of the peak |B|: the models are the same discrete problem


def rect(x):
    return ("*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\nRECT 1000 0\n"
            "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   B(m)   *   R(m)   *   W(m)   *   H(m)   *\n"
            "%r 0 -0.1 0.06 0.1 0.02 0.02 0.04\n" % x)


def translation_input(work, name, x0, x1, coils, period, confined):
    """The slab model on [x0, x1]: iron (total region) for 0.1 < z < 0.2,
    the air of the coils' reduced region (everywhere, or a box round each
    coil when confined), the rest of the air total."""
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    xs = [x0 + i * H for i in range(int(round((x1 - x0) / H)) + 1)]
    ys = [-0.4 + i * H for i in range(17)]

    def material(c):
        if 0.1 < c[2] < 0.2:
            return 1
        if not confined:
            return 2
        for i, xc in enumerate(coils):
            if abs(c[0] - xc) < 0.15 and abs(c[1]) < 0.2 and -0.25 < c[2] < 0.05:
                return 2 if i == 0 else 4
        return 3
    qvlib.write_hex_grid(os.path.join(d, "pre_geom"), "slab over coils", xs, ys, ys, material)
    # Confined, each coil has a reduced region of its own (a second COIL
    # source for the second), so that every box holds the field of its own
    # coil as the sector's box does.
    sources = (qvlib.coil_source([rect(coils[0])]) + "".join(
        qvlib.coil_source([rect(x)], potential=2, series=2) for x in coils[1:])) if confined else \
        qvlib.coil_source([rect(x) for x in coils])
    text = qvlib.control_input([(1, 0, 0, 100.0), (2, 1, 0, 1.0), (3, 0, 0, 1.0), (4, 2, 0, 1.0)],
                               sources, mesh_file=2, tree_gauge=0, iccg_conv=1.0e-11, max_iterations=20000)
    text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY",
                           "1 0 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0" % period)
    return d, text


def rotation_input(work, name, quarter):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    n = 6
    side = [i * 0.1 for i in range(n + 1)]
    xs = side if quarter else [-v for v in reversed(side[1:])] + side
    zs = [-0.6 + i * 0.1 for i in range(13)]

    def material(c):
        iron = 0.2 < abs(c[0]) < 0.4 and 0.2 < abs(c[1]) < 0.4 and -0.1 < c[2] < 0.3
        return 1 if iron else 2
    qvlib.write_hex_grid(os.path.join(d, "pre_geom"), "loop and four blocks", xs, xs, zs, material)
    text = qvlib.control_input([(1, 0, 0, 100.0), (2, 1, 0, 1.0)],
                               qvlib.coil_source([qvlib.loop(1000.0, 0.25, -0.2, 0.0, 0.0)]), mesh_file=2,
                               tree_gauge=0, iccg_conv=1.0e-11, max_iterations=20000)
    if quarter:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90")
    return d, text


def compare(what, part, whole):
    qvlib.element_centre_B_agree(what, part, whole, TOL)


def linkage(rows, xc):
    """The flux of Bz through the opening of the coil at xc, from the
    element rows of the layer just above the coil plane (z = -0.075)."""
    return sum(r[7] * H * H for r in rows
               if abs(r[4] + 0.075) < 1e-6 and abs(r[2] - xc) < 0.06 and abs(r[3]) < 0.1)


def refused(d, text):
    with open(os.path.join(d, "input"), "w") as f:
        f.write(text)
    with open(os.path.join(d, ".stdout"), "w") as out, open(os.path.join(d, ".stderr"), "w") as err:
        status = subprocess.call([EXE, "-d", d + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    message = open(os.path.join(d, ".stderr")).read()
    if status != 1 or "COIL source 1 (SERIES_NO 1, reduced-potential region 1)" not in message \
            or "does not repeat under CYCLIC condition 1 (kind 1, periodic)" not in message:
        qvlib.fail("%s: status %d, expected the stop naming the coil and the condition:\n%s" % (d, status, message))
    if "Solve_equation is completed" in open(os.path.join(d, "check"), errors="replace").read():
        qvlib.fail("%s: the stop came after the solve" % d)
    print("%s: refused" % os.path.basename(d))


def body():
    global EXE
    EXE, work = sys.argv[1], sys.argv[2]
    d, text = translation_input(work, "sector", 0.0, 0.4, [0.2], 0.4, True)
    qvlib.run(EXE, d + "/", text)
    sector = qvlib.magnetic_csv(d)
    d, text = translation_input(work, "two_periods", 0.0, 0.8, [0.2, 0.6], 0.8, True)
    qvlib.run(EXE, d + "/", text)
    whole = qvlib.magnetic_csv(d)
    compare("translation sector", sector, whole)
    psi_s, psi_0, psi_1 = linkage(sector, 0.2), linkage(whole, 0.2), linkage(whole, 0.6)
    print("flux through the coil opening: sector %.9e, two periods %.9e and %.9e Wb" % (psi_s, psi_0, psi_1))
    if psi_s == 0.0 or max(abs(psi_s - psi_0), abs(psi_s - psi_1)) > 1.0e-5 * abs(psi_s):
        qvlib.fail("flux linkage of the sector differs from the two-period model")

    d, text = rotation_input(work, "quarter", True)
    qvlib.run(EXE, d + "/", text)
    quarter = qvlib.magnetic_csv(d)
    d, text = rotation_input(work, "whole_turn", False)
    qvlib.run(EXE, d + "/", text)
    compare("rotation quarter", quarter, qvlib.magnetic_csv(d))

    d, text = translation_input(work, "reduced_air_at_boundary", 0.0, 0.4, [0.2], 0.4, False)
    refused(d, text)
    d, text = translation_input(work, "coil_across_boundary", 0.0, 0.4, [0.0], 0.4, False)
    refused(d, text)
    print("periodic coil sector: passed")


qvlib.main(body)
