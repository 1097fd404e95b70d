"""Sphere of radius 1 m of a temperature-dependent nonlinear magnet
magnetized along z, whose demagnetization curves are given at 20 and 120
degrees, in the uniform field B0(t) of a UNIF source. The curve at 20 is
(H, B): (-1e6, -0.3), (-6e5, 0), (-5e5, 0.54), (0, 1.2); the curve at T
follows from it by the temperature coefficients ALPHA of the remanence and
BETA of the coercivity: B scaled by 1 + ALPHA (T - 20), H by 1 + BETA (T - 20).

- At a curve's own temperature the magnet is that curve: every element's B
  equals that of the run with the single curve (MagneticType 8) to 1e-9 of
  the largest B, in every step of a run that drives the magnet (TYPE 1,
  irreversible) past its knee and back: B0 = 0, -0.3 T, 0. The lost
  remanence written per element is the same too.
- The remanence and the coercivity of a curve at T are those the
  coefficients give: the magnet at 120 equals the single curve scaled so.
- Between the curves the field along the direction is the blend H = (1 - w)
  H20(B) + w H120(B), w = (T - 20) / 100. On the upper segments of both
  curves this is a straight line B = Br* + mu0 mu* H: at 70 the magnet equals
  the single-curve magnet of that line (whose remanence is not the mean of
  the two), to 1e-9 of the largest B; B inside is 2 Br* / (mu* + 2) (the
  uniformly magnetized sphere) to 0.5 % once the mesh's own error, that of
  the run at 20 against 2 Br / (mu_r + 2), is taken out.
- Temperatures that change in time: a TYPE-0 magnet whose material is at
  120, 70 and 20 at the three steps equals, in steps 1 and 3 (no field from
  outside), the single-curve runs at 120 and at 20.
- The same temperatures in the result-file format (FORMAT 1: STEP and EVAL
  blocks) give the same run as the id list and rows.
- A run whose temperatures cannot be read (no "temperature.dat" or
  "temperature.bdf") stops when the control input is read, before
  pre-processing."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU0 = qvlib.MU0
MU_R, B0 = 1.05, 0.3
ALPHA, BETA = -0.0012, -0.002
C20 = [(-1e6, -0.3), (-6e5, 0.0), (-5e5, 0.54), (0.0, 1.2)]
H_SIZE = 0.2


def curve_at(T):
    kb, kh = 1.0 + ALPHA * (T - 20.0), 1.0 + BETA * (T - 20.0)
    return [(h * kh, b * kb) for h, b in C20]


TIME = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n*   C0 .. C6   *\n0 0 0 0 1 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 4 0\n* TIME_ID * OPTION *\n2 0\n*   C0 .. C6   *\n1 0 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


swap = qvlib.swap


def points(c):
    return "".join("%r %r\n" % p for p in c)


def single(c, kind):
    """The single-curve magnet (MagneticType 8) of curve c."""
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
        "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 4\n"
        "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n1 %d 1 %r 0\n"
        "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n" % (kind, MU_R))
    curves = "0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 %d 0\n" % len(c) + points(c)
    return source, curves, False


def set_curves(set_type):
    """The curves at 20 and 120: as the coefficients give them with a table per
    curve (TYPE 1); in one common table (TYPE 0) both on the H points of the
    curve at 20, the B values of each curve."""
    lo, hi = curve_at(20.0), curve_at(120.0)
    if set_type == 0:
        hi = [(a[0], b[1]) for a, b in zip(lo, hi)]
    return lo, hi


def with_temperature(kind, set_type):
    """The temperature-dependent magnet (INPUT_TYPE 5) of the curves at 20 and
    120 (set_curves). The direction vector's length does not matter."""
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
        "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 5\n"
        "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU *\n1 %d 7 %r\n"
        "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 2.5\n" % (kind, MU_R))
    lo, hi = set_curves(set_type)
    text = "0 0 0 0 1\n* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n7 4 2 %d\n* TEMPERATURE *\n20 120\n" % set_type
    if set_type == 0:
        text += "".join("%r %r %r\n" % (a[0], a[1], b[1]) for a, b in zip(lo, hi))
    else:
        for i, c in enumerate((lo, hi)):
            text += "* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n%d 4 0\n" % (20 + i) + points(c)
    return source, text, True


def control(made, steps):
    source, curves, temperature = made
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=source, nonlinear=1,
                               curves=curves, newton_conv=1e-8, newton_iterations=60, iccg_conv=1e-11)
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 1.0 1 0 0 0 0 0 0\n" % steps)
    text = swap(text, "1 1 1 0 0 0 0\n", "1 %d 1 0 0 0 0\n" % steps)
    text = swap(text, "0 0 3 0 0 0 0 0 0 0 0 0\n", "0 0 3 0 0 0 0 0 2 0 0 0\n")
    text = swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")], TIME)
    if temperature:
        text = swap(text, "1 0 0 0 0 1 0 0\n", "1 0 0 0 0 1 1 0\n")
        text += "* NO_SIGMA_DEPENDENT_CURVES *\n0\n"
    return text


def material_temperature(T):
    return "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 %r\n" % T


def run(exe, work, mesh, name, text, T=None, steps=1):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    if T is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(T if isinstance(T, str) else material_temperature(T))
    qvlib.run(exe, rundir, text, mesh)
    fields = [{r[0]: r[5] for r in qvlib.solution_B(rundir, k)} for k in range(steps)]
    lost = demag_sets(os.path.join(rundir, "magnetization"))
    return fields, lost


def demag_sets(path):
    sets, cur = [], None
    for line in open(path):
        if line.startswith(("Time", "STEP")):
            cur = {}
            sets.append(cur)
            continue
        f = line.split()
        if cur is not None and len(f) == 4 and f[0].isdigit():
            cur[int(f[0])] = float(f[3])
    return sets


def inside(rundir, record):
    """The mean B along z of the magnet elements within 0.5 m of the centre."""
    rows = [r for r in qvlib.solution_B(rundir, record) if r[1] == 0 and math.sqrt(sum(v * v for v in r[4])) < 0.5]
    return sum(r[5][2] for r in rows) / len(rows)


def stops_at_input(exe, work, mesh, name, text, temperatures, message):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    if temperatures is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(temperatures)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    print("%s: status %d" % (name, r.returncode))
    if r.returncode != 1 or message not in r.stderr:
        qvlib.fail("%s: status %d, stderr %r" % (name, r.returncode, r.stderr[-500:]))
    if "Pre_processing is completed" in check or os.path.exists(os.path.join(rundir, "mesh_data")):
        qvlib.fail("%s: the run stopped after pre-processing, not when its control input was read" % name)


def compare(what, ref, got, failures):
    scale = max(math.sqrt(sum(c * c for c in b)) for b in ref.values())
    if sorted(ref) != sorted(got):
        failures.append("%s: other elements" % what)
        return
    worst = max(abs(x - y) for e in ref for x, y in zip(ref[e], got[e]))
    print("%s: largest difference %.3e T of %.3e T" % (what, worst, scale))
    if worst > 1e-9 * scale:
        failures.append("%s: %.3e T off" % (what, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    text = control(with_temperature(1, 1), 1)
    stops_at_input(exe, work, mesh, "no_temperatures", text, None, "neither temperature.dat nor temperature.bdf")
    failures = []
    # At the curve temperatures, over three steps past the knee and back.
    first_steps = {}
    for T in (20.0, 120.0):
        ref, ref_lost = run(exe, work, mesh, "single_%g" % T, control(single(curve_at(T), 1), 3), steps=3)
        got, got_lost = run(exe, work, mesh, "set_%g" % T, control(with_temperature(1, 1), 3), T, steps=3)
        first_steps[T] = ref[0]
        for k in range(3):
            compare("TYPE 1 at %g, step %d" % (T, k + 1), ref[k], got[k], failures)
        worst = max(abs(a[e] - b[e]) for a, b in zip(ref_lost, got_lost) for e in a)
        most = max(v for s in ref_lost for v in s.values())
        print("TYPE 1 at %g: lost fraction up to %.4f, largest difference %.2e" % (T, most, worst))
        if len(ref_lost) != 3 or len(got_lost) != 3 or most <= 0.0 or worst > 1e-6:
            failures.append("TYPE 1 at %g: the lost fractions differ by %g" % (T, worst))
    # Temperatures in time: 120, 70, 20 at t = 1, 2, 3.
    table = ("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n3 1 1 0 0 0\n1\n"
             "1.0 120\n2.0 70\n3.0 20\n")
    got, _ = run(exe, work, mesh, "set_in_time", control(with_temperature(0, 1), 3), table, steps=3)
    compare("TYPE 0 in time, step 1 at 120", first_steps[120.0], got[0], failures)
    compare("TYPE 0 in time, step 3 at 20", first_steps[20.0], got[2], failures)
    blocks = "".join("STEP\n%d 1 %r\nEVAL\n1 %r\n-1\n" % (k + 1, t, T)
                     for k, (t, T) in enumerate([(1.0, 120.0), (2.0, 70.0), (3.0, 20.0)]))
    result_format = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n3 1 1 0 1 0\n" + blocks
    again, _ = run(exe, work, mesh, "set_in_time_result_format", control(with_temperature(0, 1), 3), result_format,
                   steps=3)
    for k in range(3):
        compare("TYPE 0 in time, result-file format, step %d" % (k + 1), got[k], again[k], failures)
    # The mesh's error in B inside: the run at 20 in its first step against the
    # uniformly magnetized sphere.
    mesh_factor = inside(os.path.join(work, "single_20"), 0) / (2.0 * C20[-1][1] / (MU_R + 2.0))
    print("B inside at 20 against 2 Br / (mu_r + 2): factor %.5f" % mesh_factor)
    # Between the curves, on their upper segments: the line of the blend.
    T, w = 70.0, 0.5
    for set_type in (0, 1):
        lo, hi = set_curves(set_type)
        (h0, b0), (h1, b1) = lo[2], lo[3]
        (g0, c0), (g1, c1) = hi[2], hi[3]
        nu = (1 - w) * (h1 - h0) / (b1 - b0) + w * (g1 - g0) / (c1 - c0)     # dH/dB of the blend
        br = ((1 - w) * b1 * (h1 - h0) / (b1 - b0) + w * c1 * (g1 - g0) / (c1 - c0)) / nu
        mu_star = 1.0 / (nu * MU0)
        line = [(-6e5, br - 6e5 / nu), (0.0, br)]
        ref, _ = run(exe, work, mesh, "single_line%d" % set_type, control(single(line, 0), 1))
        name = "set_70_type%d" % set_type
        got, _ = run(exe, work, mesh, name, control(with_temperature(0, set_type), 1), T)
        compare("TYPE 0 at 70 (table TYPE %d) against the blended line" % set_type, ref[0], got[0], failures)
        got_inside = inside(os.path.join(work, name), 0) / mesh_factor
        want = 2.0 * br / (mu_star + 2.0)
        print("B inside at 70, mesh error taken out: %.5f T; 2 Br*/(mu* + 2) = %.5f T (Br* %.5f T, mu* %.4f)"
              % (got_inside, want, br, mu_star))
        if abs(got_inside - want) > 0.005 * want:
            failures.append("B inside at 70: %.5f T, not %.5f T" % (got_inside, want))
    if failures:
        qvlib.fail("; ".join(failures))
    print("temperature-dependent magnet sphere: passed")


qvlib.main(body)
