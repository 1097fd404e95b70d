"""A circular filament coil (LOOP, I = 1000 A, radius R = 0.3 m, plane
z = -0.5 m) in a box of air [-1, 1]^3 m of 16^3 hexahedra, all of it in the
coil's reduced-potential region. Flux loops in the plane z = 0 (squares of
half-width 0.25 m and 0.5 m round the axis, the larger one wider than the
coil) are given as node lists, as line elements of the mesh file and, for the
smaller square, as a surface of quadrilaterals and as one of triangles. The flux of each must equal
the flux of the coil's Biot-Savart field through the square (the integral of
B_z over it, by Gauss quadrature of the filament's field in elliptic
integrals) within 1e-4; a loop run the other way round gives the opposite
flux; the surface also reports the mean normal flux density, flux / area,
and writes its elements' values to the "flux" file. Every flux is printed in
"output" (Wb, T) and filed in output.json under MAG_FLUX."""
import json
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I, R, ZC = 1000.0, 0.3, -0.5
N, L = 16, 1.0
H = 2.0 * L / N
Z0 = 0.0
TOL = 1.0e-4
CORE, MU_CORE, TOL_CORE = 0.25, 1000.0, 0.01


def node_id(i, j, k):
    return 1 + i + (N + 1) * (j + (N + 1) * k)


def grid_index(x):
    return int(round((x + L) / H))


def square_nodes(a, reverse=False):
    """Node numbers round the square |x|, |y| <= a in the plane z = Z0,
    counter-clockwise seen from +z, closed (the first node again at the end)."""
    lo, hi, k = grid_index(-a), grid_index(a), grid_index(Z0)
    path = [(i, lo) for i in range(lo, hi)] + [(hi, j) for j in range(lo, hi)]
    path += [(i, hi) for i in range(hi, lo, -1)] + [(lo, j) for j in range(hi, lo, -1)]
    ids = [node_id(i, j, k) for i, j in path]
    ids.append(ids[0])
    return ids[::-1] if reverse else ids


def in_core(i, j, k):
    """Cells of the iron core [-CORE, CORE]^3 (IRON runs only)."""
    c = [-L + (m + 0.5) * H for m in (i, j, k)]
    return all(abs(v) < CORE for v in c)


def write_mesh(path, line_loops, surface_a, surface_id, iron=False, triangle_id=None):
    with open(path, "w") as f:
        f.write("* air box for the flux loops\nGRID    (I12,3E16.8)\n")
        for k in range(N + 1):
            for j in range(N + 1):
                for i in range(N + 1):
                    f.write("%12d%16.8e%16.8e%16.8e\n" % (node_id(i, j, k), -L + i * H, -L + j * H, -L + k * H))
        f.write("      -1\nCONC    (8I12)\n")
        number = 0
        for k in range(N):
            for j in range(N):
                for i in range(N):
                    number += 1
                    n = [node_id(i, j, k), node_id(i + 1, j, k), node_id(i + 1, j + 1, k), node_id(i, j + 1, k)]
                    n += [m + (N + 1) ** 2 for m in n]
                    mat = 2 if iron and in_core(i, j, k) else 1
                    f.write("%12d%12d%12d" % (number, 308, mat) + "".join("%12d" % m for m in n[:5]) + "\n")
                    f.write("".join("%12d" % m for m in n[5:]) + "\n")
        for mat, ids in line_loops:
            for a, b in zip(ids, ids[1:]):
                number += 1
                f.write("%12d%12d%12d%12d%12d\n" % (number, 102, mat, a, b))
        lo, hi, k = grid_index(-surface_a), grid_index(surface_a), grid_index(Z0)
        for j in range(lo, hi):
            for i in range(lo, hi):
                number += 1
                n = [node_id(i, j, k), node_id(i + 1, j, k), node_id(i + 1, j + 1, k), node_id(i, j + 1, k)]
                f.write("%12d%12d%12d" % (number, 204, surface_id) + "".join("%12d" % m for m in n) + "\n")
                if triangle_id is not None:
                    # The same cell as two triangles, split along alternating
                    # diagonals. A diagonal is no edge of the hexahedral mesh:
                    # it adds nothing, and the two triangles of a cell would
                    # take it in opposite directions, so the surface's total
                    # stays the circulation round its border edges.
                    t = ((n[0], n[1], n[2]), (n[0], n[2], n[3])) if (i + j) % 2 == 0 else \
                        ((n[0], n[1], n[3]), (n[1], n[2], n[3]))
                    for tri in t:
                        number += 1
                        f.write("%12d%12d%12d" % (number, 203, triangle_id) + "".join("%12d" % m for m in tri) + "\n")
        f.write("      -1\n")


def reference_flux(a):
    """The flux of the filament's B_z through the square |x|, |y| <= a at
    z = Z0: 8-point Gauss-Legendre on 8 x 8 cells of the quarter square."""
    cells, total = 8, 0.0
    for ci in range(cells):
        for cj in range(cells):
            for u, wu in qvlib.GAUSS8:
                for v, wv in qvlib.GAUSS8:
                    x = a * (ci + 0.5 + 0.5 * u) / cells
                    y = a * (cj + 0.5 + 0.5 * v) / cells
                    _, bz = qvlib.filament_loop_B(I, R, ZC, math.hypot(x, y), Z0)
                    total += bz * wu * wv * (a / cells / 2.0) ** 2
    return 4.0 * total


def control(section, iron=False):
    materials = [(1, 1, 0, 1.0), (2, 0, 0, MU_CORE)] if iron else [(1, 1, 0, 1.0)]
    text = qvlib.control_input(materials=materials, mesh_file=2, magnetic=3 if iron else 0, energy=0,
                               tree_gauge=0 if iron else -1, div_iterations=100000,
                               source=qvlib.coil_source([qvlib.loop(I, R, ZC, 0.0, 0.0)], potential=1),
                               b_integ_section=section)
    return text.replace("*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0\n",
                        "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 1 0\n")


def printed_rows(rundir, columns):
    text = open(os.path.join(rundir, "output")).read()
    if "Magnetic fluxes of flux loops" not in text:
        qvlib.fail("%s: no flux-loop table" % rundir)
    part = text.split("Magnetic fluxes of flux loops")[-1].split("\n\n\n")[0].splitlines()
    rows = [l.split() for l in part if l.strip()[:1].isdigit()]
    return {int(r[0]): [float(v) for v in r[2:2 + columns]] for r in rows}


def check(what, got, want):
    if abs(got - want) > TOL * abs(want):
        qvlib.fail("%s: flux %.9e Wb, Biot-Savart %.9e Wb (relative error %.2e)"
                   % (what, got, want, abs(got - want) / abs(want)))
    print("%s: %.9e Wb against %.9e Wb" % (what, got, want))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    small, large = reference_flux(0.25), reference_flux(0.5)
    loops = [square_nodes(0.25), square_nodes(0.5), square_nodes(0.25, reverse=True)]
    want = [small, large, -small]
    # node lists
    section = "* NO_LOOPS *  READ_OPTION *\n3 0\n"
    for ids in loops:
        section += "* NO_NODES *\n%d\n* NODE_IDS *\n" % len(ids)
        section += "".join("%d\n" % n if (k % 7 == 6 or k == len(ids) - 1) else "%d " % n for k, n in enumerate(ids))
    for option, text in ((0, section), (1, "* NO_LOOPS *  READ_OPTION *\n3 1\n* LINE_MAT_IDS *\n51\n52\n53\n"),
                         (2, "* NO_LOOPS *  READ_OPTION *\n2 2\n* MAT_IDS *\n60\n61\n")):
        rundir = os.path.join(work, "option%d" % option)
        os.makedirs(rundir, exist_ok=True)
        write_mesh(os.path.join(rundir, "pre_geom"), [(51 + k, ids) for k, ids in enumerate(loops)], 0.25, 60,
                   triangle_id=61)
        doc = qvlib.run(exe, rundir, control(text))
        if option < 2:
            rows = printed_rows(rundir, 1)
            json_fluxes = doc["MAG_FLUX"]["FLUX"][-1]
            for k in range(3):
                check("READ_OPTION %d, loop %d (output)" % (option, k + 1), rows[k + 1][0], want[k])
                check("READ_OPTION %d, loop %d (output.json)" % (option, k + 1), json_fluxes[k], want[k])
        else:
            rows = printed_rows(rundir, 2)
            flux, mean = rows[60]
            check("surface 60 (output)", flux, small)
            if abs(mean - flux / 0.25) > 1e-4 * abs(mean):
                qvlib.fail("surface 60: mean B %.6e T, flux / area %.6e T" % (mean, flux / 0.25))
            entry = doc["MAG_FLUX"]["B"]["60"][-1]
            check("surface 60 (output.json)", entry[0], small)
            records = [l.split() for l in open(os.path.join(rundir, "flux")) if l.split()[:1] == ["60"]]
            if len(records) != 16:
                qvlib.fail("flux file: %d records of surface 60, not 16" % len(records))
            area = (2 * 0.25 / 4) ** 2
            total = sum(float(r[5]) for r in records) * area
            check("surface 60 (flux file)", total, small)
            check("surface 61 of triangles (output)", rows[61][0], small)
            check("surface 61 of triangles (output.json)", doc["MAG_FLUX"]["B"]["61"][-1][0], small)
    core_check(exe, work)
    print("flux loops: passed")


def core_check(exe, work):
    """An iron cube (mu_r 1000, total-potential region) at the centre of the
    box: a flux loop round it in the plane z = 0 (half-width 0.375 m, in the
    air) takes the flux that B carries through the square, the sum over
    its cells of the normal flux density (mean of the element-centre values
    of the layers above and below the plane) times the cell area."""
    rundir = os.path.join(work, "core")
    os.makedirs(rundir, exist_ok=True)
    a = 0.375
    ids = square_nodes(a)
    section = "* NO_LOOPS *  READ_OPTION *\n1 0\n* NO_NODES *\n%d\n* NODE_IDS *\n%s\n" % (
        len(ids), " ".join(str(n) for n in ids))
    write_mesh(os.path.join(rundir, "pre_geom"), [], 0.25, 60, iron=True)
    doc = qvlib.run(exe, rundir, control(section, iron=True))
    rows = qvlib.magnetic_csv(rundir)
    flux_b = 0.0
    for r in rows:
        x, y, z = r[2:5]
        if abs(x) < a and abs(y) < a and abs(abs(z - Z0) - H / 2) < 1e-9:
            flux_b += 0.5 * r[7] * H * H
    got = doc["MAG_FLUX"]["FLUX"][-1][0]
    free = reference_flux(a)
    if abs(got - flux_b) > TOL_CORE * abs(flux_b):
        qvlib.fail("flux loop round the core %.6e Wb, flux of B through it %.6e Wb" % (got, flux_b))
    if not got > 2.0 * free:
        qvlib.fail("the core does not gather flux: %.6e Wb with it, %.6e Wb in air" % (got, free))
    print("core: loop %.6e Wb, B through the section %.6e Wb, coil alone %.6e Wb" % (got, flux_b, free))


qvlib.main(body)
