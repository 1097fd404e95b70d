"""A linear AC run at a very low frequency gives the static field. A
conducting permeable sphere (radius 1 m, mu_r = 10, sigma = 1e6 S/m) in the
uniform field of a UNIF source (1 T along z): a static run and an AC run with
a/delta = 1e-3 on the same mesh. B at the element centres of the AC run at
phase 0 (the real part of the phasor) must equal the static B to 1e-6 of the
largest static value; at phase 90 (minus the imaginary part, of order
(a/delta)^2) it must be below 1e-5 of it."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, MU_R, RATIO = 1.0e6, 10.0, 1.0e-3


def last_two_phases(rundir):
    """Element rows of the phases 0 and 90 of the magnetic file."""
    blocks, rows = [], None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            rows = []
            blocks.append(rows)
            continue
        s = line.replace(",", " ").split()
        if rows is not None and len(s) >= 9 and s[0].lstrip("-").isdigit():
            rows.append([float(v) for v in s[5:8]])
    if len(blocks) != 2:
        qvlib.fail("%s: the magnetic file holds %d phases, not 2" % (rundir, len(blocks)))
    return blocks


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    static = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                                 magnetic=3, energy=0, iccg_conv=1.0e-12)
    static = static.replace("1 0 0 0 %g 0 0 0 0 0\n" % MU_R, "1 0 0 %r %g 0 0 0 0 0\n" % (SIGMA, MU_R), 1)
    w = 2.0 * RATIO ** 2 / (qvlib.MU0 * MU_R * SIGMA)
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=0.3)
    qvlib.run(exe, os.path.join(work, "static"), static, mesh)
    ac = qvlib.ac_input(static, w / (2 * math.pi), average=0, print_heat=0, phases=(0.0, 90.0, 90.0))
    qvlib.run(exe, os.path.join(work, "ac"), ac, mesh)
    s = [r[5:8] for r in qvlib.magnetic_csv(os.path.join(work, "static"))]
    re, im = last_two_phases(os.path.join(work, "ac"))
    if not (len(s) == len(re) == len(im)):
        qvlib.fail("element counts differ: %d, %d, %d" % (len(s), len(re), len(im)))
    bmax = max(abs(v) for r in s for v in r)
    d_re = max(abs(a - b) for r, q in zip(s, re) for a, b in zip(r, q)) / bmax
    d_im = max(abs(v) for r in im for v in r) / bmax
    print("largest static B %.6f T; phase 0 differs by %.3e, phase 90 is %.3e of it" % (bmax, d_re, d_im))
    if d_re > 1.0e-6:
        qvlib.fail("the AC field at phase 0 differs from the static field by %.3e" % d_re)
    if d_im > 1.0e-5:
        qvlib.fail("the AC field at phase 90 is %.3e of the static field" % d_im)
    print("AC low frequency: passed")


qvlib.main(body)
