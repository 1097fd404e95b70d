"""A magnetizing run and the magnet it makes. Run 1: an iron sphere on a B-H
curve in the uniform field 0.5 T of a UNIF source, with the magnetization
output 4 and a rate table of rate 1 and X 1, so that every iron element
leaves M = B - mu0 H, written to "initial_magnetization.dat". Run 2: the
same sphere as a magnet of mu_r 1 whose per-element magnetization is read
from that file (READ_OPTION 1), alone in air. A uniformly magnetized sphere
has B = 2 M / 3 inside: the mean B near the centre in run 2 must be 2/3 of
the mean M that run 1 left there (within the mesh's error), and every iron
element must have been read."""
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

B0, H_SIZE, TOL = 0.5, 0.2, 0.03
CURVE = ("1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 3\n*   H_AT/M     *      B_T    *\n"
         "0 0\n1000 1.0\n100000 2.0\n"
         "* NO_MAGNETIZATION_CURVES *\n1\n* CURVE_ID * NO_DATA * B_H_CURVE_ID *\n1 2 1\n"
         "* H [A/m] * RATE *\n0 1 1\n1e6 1 1\n")


swap = qvlib.swap


def inner_mean(values, centres):
    inner = [n for n, c in centres.items() if sum(v * v for v in c) ** 0.5 < 0.5 and n in values]
    return sum(values[n] for n in inner) / len(inner), len(inner)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    first = os.path.join(work, "magnetizing")
    text = qvlib.control_input(materials=[(1, 0, 1, 1000.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               nonlinear=1, curves=CURVE)
    text = swap(text, "0 0 3 0 0 0 0 0 0 0 0 0\n", "0 0 3 0 0 0 0 0 4 0 0 0\n")
    qvlib.run(exe, first, text, mesh)
    table = os.path.join(first, "initial_magnetization.dat")
    M = {}
    for line in open(table):
        f = line.split()
        if len(f) == 7 and f[0].isdigit():
            if int(f[1]) != 1 or float(f[6]) != 1.0:
                qvlib.fail("table line of another material or rate: %s" % line)
            M[int(f[0])] = float(f[4])
    centres = {r[0]: r[3] for r in qvlib.element_B(first)[1] if r[1] == 1}
    if set(M) != set(centres):
        qvlib.fail("the table holds %d elements, the iron has %d" % (len(M), len(centres)))
    second = os.path.join(work, "magnet")
    os.makedirs(second, exist_ok=True)
    shutil.copyfile(table, os.path.join(second, "initial_magnetization.dat"))
    source = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 %d 1\n"
              "*  MAT_ID   *  COORD_ID   *  READ_OPTION *\n1 0 1\n" % len(M))
    qvlib.run(exe, second, qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], source=source), mesh)
    check = open(os.path.join(second, "check"), errors="replace").read()
    read = sum(1 for line in check.split("* Start initial_magnetization.dat file *")[1].splitlines()
               if len(line.split()) == 5 and line.split()[0].isdigit() and "e" in line.split()[2])
    if read != len(M):
        qvlib.fail("run 2 read %d element lines, the table has %d" % (read, len(M)))
    rows = qvlib.element_B(second)[1]
    B = {r[0]: r[4][2] for r in rows if r[1] == 1}
    m, n = inner_mean(M, centres)
    b, _ = inner_mean(B, centres)
    err = abs(b - 2.0 * m / 3.0) / (2.0 * m / 3.0)
    print("M left %.5f T, B of the magnet %.5f T over %d elements: B / M = %.5f (2/3), error %.2f %%"
          % (m, b, n, b / m, 100 * err))
    if err > TOL:
        qvlib.fail("B inside the magnet is not 2 M / 3")
    print("magnetizing chain: passed")


qvlib.main(body)
