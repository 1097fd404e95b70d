"""B by volume-element integration and coil forces in whole runs.

1. Linear iron sphere (mu_r = 1000, radius 1 m) in the uniform field of a
   UNIF source (B0 = 1 T along z). The B-integration points lie in the air
   around it; with the iron's material and the UNIF series listed, B there is
   B0 plus the field of the sphere's magnetization, which outside the sphere
   is that of a dipole of polarization 3 (mu_r - 1) / (mu_r + 2) B0 over the
   sphere's volume. The B_INTEG table (from output.json) must meet it within
   5 % of the dipole part on the coarser mesh, and the error must fall when
   the mesh is refined.
2. The same mesh in air (mu_r = 1) with two coaxial loop coils, each a
   source series of a field LOOP of small section and a filament LOOP-
   integration element; COIL_FORCE with both series listed. The force on
   each loop is the pair force I1 I2 dM/dd of Maxwell's mutual inductance
   (its own field adds no net force); the two are equal and opposite.
3. The iron sphere of run 1 in the field of a coaxial loop coil. What the
   iron adds to the loop's self-inductance comes two ways: from the flux
   linkage, the flux of the iron's field (B integration with the iron's
   material only, at Gauss points of the loop's disk) per ampere; from the
   energy, 2 dW / I^2 with dW = 1/2 integral of M . B_loop / mu0 over the iron,
   M = (1 - 1/mu_r) B of the solution in each element. They agree within 1 %."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, B0, SIZES = 1000.0, 1.0, (0.17, 0.12)


def maxwell_M(r1, r2, d):
    k2 = 4.0 * r1 * r2 / ((r1 + r2) ** 2 + d * d)
    K, E = qvlib.ellipk_e(k2)
    k = math.sqrt(k2)
    return qvlib.MU0 * math.sqrt(r1 * r2) * ((2.0 / k - k) * K - (2.0 / k) * E)


def last(v):
    while isinstance(v, list) and v and isinstance(v[0], list):
        v = v[-1]
    return v


def sphere_run(exe, rundir, mesh):
    points = [(0.0, 0.0, 1.5), (1.6, 0.0, 0.0), (1.2, 0.9, 1.1), (0.0, -2.5, 1.0), (-3.0, 0.5, -2.0)]
    section = qvlib.b_integ_section(points, mat_ids=[1], coil_series=[1])
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               b_integ=3, b_integ_section=section, magnetic=0, energy=0)
    doc = qvlib.run(exe, rundir, text, mesh)
    rows = doc.get("B_INTEG", {}).get("B")
    if rows and isinstance(rows[0], list) and rows[0] and isinstance(rows[0][0], list):
        rows = rows[-1]  # one table per output step
    if not rows or len(rows) != len(points):
        qvlib.fail("B_INTEG rows in output.json: %r" % (rows,))
    pol = 3.0 * (MU_R - 1.0) / (MU_R + 2.0) * B0
    worst = 0.0
    for (x, y, z), row in zip(points, rows):
        r = math.sqrt(x * x + y * y + z * z)
        cos = z / r
        dip = [pol / 3.0 / r ** 3 * (3.0 * cos * c / r - (1.0 if k == 2 else 0.0)) for k, c in enumerate((x, y, z))]
        expected = [dip[0], dip[1], B0 + dip[2]]
        err = math.sqrt(sum((row[3 + k] - expected[k]) ** 2 for k in range(3)))
        scale = math.sqrt(sum(d * d for d in dip))
        print("B at (%g, %g, %g): (%.5f, %.5f, %.5f) T, analytic (%.5f, %.5f, %.5f), error %.2f %% of the dipole part"
              % (x, y, z, row[3], row[4], row[5], expected[0], expected[1], expected[2], 100 * err / scale))
        worst = max(worst, err / scale)
    return worst, rows


def post_only_on_four_threads(exe, rundir, work):
    """The B_INTEG table of post-processing the stored solution again with
    PARALLEL_NO 4."""
    again = os.path.join(work, "threads")
    shutil.copytree(rundir, again)
    lines = open(os.path.join(again, "input")).read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* PRE_PROCESSING"):
            lines[i + 1] = "0 0"
        if line.startswith("* SOLVE_EQUATION"):
            lines[i + 1] = "0 1"
        if line.startswith("* NODE_ORDER"):
            values = lines[i + 1].split()
            values[6] = "4"
            lines[i + 1] = " ".join(values)
    with open(os.path.join(again, "input"), "w") as f:
        f.write("\n".join(lines))
    with open(os.path.join(again, ".stdout"), "w") as out, open(os.path.join(again, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", again + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    doc = qvlib.check_run(again, status)
    rows = doc.get("B_INTEG", {}).get("B")
    return rows[-1] if rows and isinstance(rows[0][0], list) else rows


def force_run(exe, work, mesh):
    loops = ((2.0, -3.0, 1000.0), (2.5, -2.4, 800.0))  # radius, z, current
    sources = ""
    for series, (r, z, i) in enumerate(loops, start=1):
        sources += qvlib.coil_source([qvlib.loop(i, r, z, 0.02, 0.02),
                                      qvlib.loop(i, r, z, 0.0, 0.0, integration=(12, 5, 0, 5))],
                                     potential=1, series=series)
    section = qvlib.b_integ_section([], mat_ids=[], coil_series=[1, 2])
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)], source=sources, coil_force=1,
                               b_integ_section=section, magnetic=0, energy=0)
    rundir = os.path.join(work, "loops")
    doc = qvlib.run(exe, rundir, text, mesh)
    forces = doc.get("COIL_FORCE", {})
    total = []
    for series in ("1", "2"):
        divisions = forces.get(series, {})
        if len(divisions) != 12:
            qvlib.fail("series %s: %d force divisions in output.json, 12 expected" % (series, len(divisions)))
        total.append([sum(last(v)[k] for v in divisions.values()) for k in range(3)])
    (r1, z1, i1), (r2, z2, i2) = loops
    d, h = z2 - z1, 1e-6
    pair = i1 * i2 * (maxwell_M(r1, r2, d + h) - maxwell_M(r1, r2, d - h)) / (2 * h)
    print("force on loop 2: (%.6g, %.6g, %.6g) N, on loop 1: (%.6g, %.6g, %.6g) N, I1 I2 dM/dd = %.6g N"
          % (tuple(total[1]) + tuple(total[0]) + (pair,)))
    if abs(total[1][2] - pair) > 1e-3 * abs(pair) or abs(total[0][2] + pair) > 1e-3 * abs(pair):
        qvlib.fail("the coil forces miss I1 I2 dM/dd")
    for f in total:
        if math.hypot(f[0], f[1]) > 1e-6 * abs(pair):
            qvlib.fail("a coaxial loop has a side force: %r" % (f,))
    with open(os.path.join(rundir, "output"), errors="replace") as f:
        if "*** COIL Forces ***" not in f.read():
            qvlib.fail("no coil-force table in the print-out file")


def iron_inductance_run(exe, work, mesh):
    I, RL, ZL = 1000.0, 1.5, -1.5
    radial = qvlib.GAUSS8
    angles = [2.0 * math.pi * (k + 0.5) / 6 for k in range(6)]
    points = [(RL * 0.5 * (u + 1.0) * math.cos(t), RL * 0.5 * (u + 1.0) * math.sin(t), ZL)
              for u, _ in radial for t in angles]
    section = qvlib.b_integ_section(points, mat_ids=[1], coil_series=[])
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.loop(I, RL, ZL, 0.0, 0.0)], potential=1),
                               b_integ=3, b_integ_section=section, magnetic=3, energy=0)
    rundir = os.path.join(work, "inductance")
    doc = qvlib.run(exe, rundir, text, mesh)
    rows = doc["B_INTEG"]["B"]
    if isinstance(rows[0][0], list):
        rows = rows[-1]
    # Flux of the iron's field through the loop's disk, by rings of the radial rule.
    flux = 0.0
    for i, (u, w) in enumerate(radial):
        r = RL * 0.5 * (u + 1.0)
        bz = sum(rows[i * len(angles) + k][5] for k in range(len(angles))) / len(angles)
        flux += bz * 2.0 * math.pi * r * RL * 0.5 * w
    dL_flux = flux / I
    # Energy of the iron's magnetization in the loop's field.
    nodes, tets = qvlib.read_bdf(mesh)
    volume = {}
    for t in tets:
        a, b, c, d = (nodes[n] for n in t[2:6])
        e = [[b[k] - a[k] for k in range(3)], [c[k] - a[k] for k in range(3)], [d[k] - a[k] for k in range(3)]]
        volume[t[0]] = abs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0])
                           + e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6.0
    dW = 0.0
    for row in qvlib.magnetic_csv(rundir):
        if row[1] != 1:
            continue
        x, y, z = row[2:5]
        rho = math.hypot(x, y)
        br, bz = qvlib.filament_loop_B(I, RL, ZL, rho, z)
        bs = (br * x / rho, br * y / rho, bz) if rho > 0 else (0.0, 0.0, bz)
        m = [(1.0 - 1.0 / MU_R) * row[5 + k] for k in range(3)]
        dW += 0.5 * sum(m[k] * bs[k] for k in range(3)) / qvlib.MU0 * volume[row[0]]
    dL_energy = 2.0 * dW / I ** 2
    print("inductance added by the iron: %.6e H from the flux linkage, %.6e H from the energy"
          % (dL_flux, dL_energy))
    if abs(dL_flux - dL_energy) > 0.01 * abs(dL_energy):
        qvlib.fail("flux linkage and energy disagree on the iron's share of the inductance")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    errors = []
    for level, h in enumerate(SIZES):
        mesh = os.path.join(work, "sphere%d.bdf" % level)
        qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=h)
        worst, rows = sphere_run(exe, os.path.join(work, "sphere%d" % level), mesh)
        errors.append(worst)
        if level == 0 and post_only_on_four_threads(exe, os.path.join(work, "sphere0"), work) != rows:
            qvlib.fail("B integration on four threads differs from one thread")
        print("mesh size %.2f m: largest error %.2f %% of the dipole part" % (h, 100 * errors[-1]))
    if errors[0] > 0.05:
        qvlib.fail("B integration misses the dipole field by %.2f %%" % (100 * errors[0]))
    if not errors[1] < errors[0]:
        qvlib.fail("the B-integration error does not fall under refinement: %r" % errors)
    force_run(exe, work, os.path.join(work, "sphere0.bdf"))
    iron_inductance_run(exe, work, os.path.join(work, "sphere0.bdf"))
    print("coil forces and B integration: passed")


qvlib.main(body)
