"""The plunger of ../motion_plunger (an iron block, mu_r 1000, in [-0.25,
0.25]^2 x [0, 0.5] m, carried by a mechanical system of 0.1 kg free along z:
the global motion of the mesh) on a finer grid of 16^3 hexahedra, the block
wrapped in a layer of air in the total-potential region (|x|, |y| < 0.5 m,
-0.25 < z < 0.75 m) inside the coil's reduced-potential air. Its coil (one
turn of radius 0.3 m and section 0.02 m x 0.02 m at z = -0.5 m, CALC_IND 1)
is the series of a transient CIRCUIT fed by 0.1 V behind 0.1 mOhm (1000 A
once settled, L / R = 14 ms), backward difference, 60 steps of 20 ms. The
block is pulled towards the coil; the position iteration (POSITION_ERROR
1e-9 m) solves the body, the field and the circuit together in every step,
with the inductances and supply matrices of each iterate's positions.
- Each step settles within the bound in a few iterations.
- The circuit follows the converged positions: at steps 30 and 60 the
  series' flux linkage equals that of a static run with the mesh at rest,
  the coil moved by minus the body's displacement and fed with the step's
  current (1.5e-5, two units of the listing's last digit; one step's lag of
  the level would be 1.6e-4 at step 60).
- The supply as a NETWORK (voltage source, resistor, the coil's FEM
  element): the circuit's trajectory (the motion file's six digits).
- The same in static steps with the coil on a current supply of 1000 A
  (a static circuit, CALC_IND 1): the flux linkage of the last step is that
  of the static run at its position.
- Energy from t = 0.2 s (the current settled) to the end: the supply's
  energy less the Joule loss, sum of (psi_k - psi_k-1) i_k, equals the
  change of the field energy psi i / 2 and of the kinetic energy within
  15 %; at half the step the balance changes by less than 1 % of the
  kinetic energy (what is left is the mesh's: the nodal force is the
  derivative of the energy with respect to the block's nodes, the flux
  linkage that with respect to the coil's place in the mesh; they agree
  as the mesh is refined).
- The explicit coupling lags the force by one step: the difference of its
  end position from the iterated one falls as the step (steps of 20 ms and
  10 ms: a ratio between 1.7 and 2.3).
- Post-processing alone replays the stored steps with their stored
  inductance levels (one per step): the same source listing.
- The supply given 1000 A (V/R) without a stored field, on a coarser grid
  (8^3): the run starts from the static field of that current with the
  body at its INITIAL_POSITION and INITIAL_VELOCITY and the force of that
  field, explicit and iterated (table GIVEN_STARTS). Against the two-run
  path (a static run on a current supply of 1000 A whose one step ends at
  t = 0, then the restart from its "solutions" and "motion") every stored
  record and motion row agree: the supply current to 1e-10, the field to
  1e-8 (the restart reads the body's state from the motion file's printed
  digits), the positions to those digits."""
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MASS, R, V = 0.1, 1.0e-4, 0.1


def material(c):
    x, y, z = c
    if abs(x) < 0.25 and abs(y) < 0.25 and 0 < z < 0.5:
        return 1
    if abs(x) < 0.5 and abs(y) < 0.5 and -0.25 < z < 0.75:
        return 3
    return 2


def write_mesh(path, cells=16):
    xs = qvlib.grid_lines([((-1.0, 1.0), cells)])
    qvlib.write_hex_grid(path, "block, total air layer, reduced air", xs, xs, xs, material)


def base_input(case_dir):
    text = open(os.path.join(case_dir, "..", "motion_plunger", "input")).read()
    circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
               "REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n1\n* R *\n%r\n"
               "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n" % R)
    coil = ("COIL 1 0 2 0 0 1 0\nLOOP 1 0.3 -0.5 0.02 0.02\nLOOP- 1 0.3 -0.5 0.02 0.02\n"
            "* NDIV * IX * IY * IZ *\n24 2 2 2\nEND\n")
    for old, new in [("COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n", coil + circuit),
                     ("\n1 0 0 0 1 0 0 0\n", "\n0 0 0 1 1 0 0 0\n"),
                     ("\n1 1 0 0 0 0 1 0\n", "\n1 1 0 0 1 0 1 0\n"),
                     ("\n1.0e-9 1.0 10 1000 0 0 0 0 0\n", "\n1.0e-10 1.0 10 1000 0 1.0 0 0 0\n"),
                     ("\n0 0 0 0 0 0 0 0\n*  LOWER_LIMIT", "\n0 0 1.0e-9 0 0 0 0 0\n*  LOWER_LIMIT"),
                     ("\n0.1 0 0 0 0 0\n", "\n%r 0 0 0 0 0\n" % MASS),
                     ("\n59 59 1 0 0 0 0\n", "\n1 60 1 1 0 0 0\n"),
                     ("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0"),
                     ("2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n"),
                     ("*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V)]:
        if old not in text:
            qvlib.fail("the plunger's input has no %r" % old)
        text = text.replace(old, new, 1)
    return text


def stepped(text, steps, dt, position_error):
    text = qvlib.swap(text, "\n60 0.0 0.02 1 0 0 0 0 0 0\n", "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (steps, dt))
    text = qvlib.swap(text, "\n1 60 1 1 0 0 0\n", "\n1 %d 1 1 0 0 0\n" % steps)
    return qvlib.swap(text, "\n0 0 1.0e-9 0 0 0 0 0\n", "\n0 0 %s 0 0 0 0 0\n" % position_error)


def still(text, z, current):
    """Static, no motion, the coil at -0.5 - z, a current supply of `current`."""
    text = qvlib.swap(text, "\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 0 0 0 0\n")
    text = text[:text.index("* TIME_ID * OPTION *\n2 3")] + text[text.index("* NO_CURVES"):]
    text = qvlib.swap(text, "* NO_DATA *\n2 0", "* NO_DATA *\n1 0")
    text = qvlib.swap(text, "\n60 0.0 0.02 1 0 0 0 0 0 0\n", "\n1 0.0 0.02 1 0 0 0 0 0 0\n")
    text = qvlib.swap(text, "\n1 60 1 1 0 0 0\n", "\n1 1 1 0 0 0 0\n")
    zc = "%.9e" % (-0.5 - z)
    text = qvlib.swap(text, "LOOP 1 0.3 -0.5 ", "LOOP 1 0.3 %s " % zc)
    text = qvlib.swap(text, "LOOP- 1 0.3 -0.5 ", "LOOP- 1 0.3 %s " % zc)
    text = qvlib.swap(text, "\n1 1 1 0.0\nEND", "\n1 0 1 0.0\nEND")
    return qvlib.swap(text, "\n%r 0 0 0 0 0 0\n" % V, "\n%r 0 0 0 0 0 0\n" % current)


def run(exe, work, name, text, cells=16, restart_from=None):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    write_mesh(os.path.join(d, "pre_geom"), cells)
    for stored in ("solutions", "motion") if restart_from else ():
        shutil.copyfile(os.path.join(restart_from, stored), os.path.join(d, "old_" + stored))
    with open(os.path.join(d, "input"), "w") as f:
        f.write(text)
    with open(os.path.join(d, ".stdout"), "w") as out, open(os.path.join(d, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", d + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    if status != 0:
        qvlib.fail("%s: status %d: %s" % (name, status, open(os.path.join(d, ".stderr")).read()[-800:]))
    return d


def sources(d):
    """(current, voltage, flux linkage) of the series, one per listed step."""
    text = open(os.path.join(d, "output")).read()
    rows = re.findall(r"ID No\.\s+Amplitude\(Current\)\s+Voltage\s+Flux\s*\n\s*1\s+(\S+)\s+(\S+)\s+(\S+)", text)
    return [tuple(map(float, r)) for r in rows]


def motion(d):
    return [[float(v) for v in l.split()] for l in open(os.path.join(d, "motion")).read().splitlines()[3:]]


def balance(d, dt, t0=0.2):
    s, m = sources(d), motion(d)
    if len(s) != len(m):
        qvlib.fail("%s: %d source rows, %d motion rows" % (d, len(s), len(m)))
    k0 = int(round(t0 / dt)) - 1
    given = sum((s[k][2] - s[k - 1][2]) * s[k][0] for k in range(k0 + 1, len(s)))
    field = 0.5 * (s[-1][2] * s[-1][0] - s[k0][2] * s[k0][0])
    kinetic = 0.5 * MASS * (m[-1][2] ** 2 - m[k0][2] ** 2)
    return given, field, kinetic


# The supply given its steady current without a stored field: name |
# POSITION_ERROR (0: explicit coupling).
GIVEN_STARTS = [("given_explicit", "0"), ("given_iterated", "1.0e-9")]


def given_starts(exe, work, text, I0=V / R, steps=10, dt=0.02):
    start = "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n"
    for name, position_error in GIVEN_STARTS:
        t = stepped(text, steps, dt, position_error)
        # The two-run path's static run: one step from -dt to 0 on a current
        # supply of I0 (the iterated body moves over it).
        static = qvlib.swap(qvlib.swap(t, "\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 1 0 0 0\n"), "\n1 1 1 0.0\nEND",
                            "\n1 0 1 0.0\nEND")
        static = qvlib.swap(static, "\n%r 0 0 0 0 0 0\n" % V, "\n%r 0 0 0 0 0 0\n" % I0)
        static = qvlib.swap(static, "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (steps, dt), "\n1 %r %r 1 0 0 0 0 0 0\n" % (-dt, dt))
        static = qvlib.swap(static, "\n1 %d 1 1 0 0 0\n" % steps, "\n1 1 1 1 0 0 0\n")
        s = run(exe, work, name + "_static", static, cells=8)
        _, p1, v1 = motion(s)[-1][:3]
        given = qvlib.swap(t, "\n1 1 1 0.0\nEND", "\n1 1 1 %r\nEND" % I0)
        two = run(exe, work, name + "_two_runs", qvlib.swap(given, start + "-1 0 0 0", start + "1 0 0 0"), cells=8,
                  restart_from=s)
        # The given run's body starts where the static step left it.
        one = run(exe, work, name, qvlib.swap(given, "\n0 0 %s 0 0 0 0 0\n" % position_error,
                                              "\n%r %r %s 0 0 0 0 0\n" % (p1, v1, position_error)), cells=8)
        if "The start: the static field of the supplies' given currents" not in open(os.path.join(one, "output")).read():
            qvlib.fail("%s: no static start" % name)
        a, b = qvlib.solution_records(one), qvlib.solution_records(two)
        if len(a) != steps + 1 or len(b) != len(a):
            qvlib.fail("%s: %d and %d stored records" % (name, len(a), len(b)))
        field, current = 0.0, 0.0
        for (k, tk, x), (k2, tk2, y) in zip(a, b):
            if k != k2 or tk != tk2:
                qvlib.fail("%s: record %d at %r against %d at %r" % (name, k, tk, k2, tk2))
            field = max(field, max(abs(p - q) for p, q in zip(x[:-1], y[:-1])) / max(abs(q) for q in y[:-1]))
            current = max(current, abs(x[-1] - y[-1]) / I0)
        rows, rows2 = motion(one), motion(two)
        worst = max(abs(p - q) / (abs(q) + 1e-12) for r, r2 in zip(rows, rows2) for p, q in zip(r[1:3], r2[1:3]))
        print("%s: field %.2e, supply current %.2e, motion rows %.2e off the two-run path; end at %.6e m" %
              (name, field, current, worst, rows[-1][1]))
        if field > 1e-8 or current > 1e-10 or len(rows) != len(rows2) or len(rows) != steps or worst > 2e-5:
            qvlib.fail("%s: the static start with the body is not the two-run path" % name)
        # The start's force moves the body from the first step on, towards the coil.
        if not (rows[0][1] < p1 and rows[-1][1] < rows[0][1] and rows[0][3] < 0.0):
            qvlib.fail("%s: the body is not pulled from the start: %s" % (name, rows[:2]))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    case_dir = os.path.dirname(os.path.abspath(__file__))
    text = base_input(case_dir)
    given_starts(exe, work, text)
    it = run(exe, work, "iterated", text)
    out = open(os.path.join(it, "output")).read()
    if "position error" not in out or "Max non_linear iteration." in out:
        qvlib.fail("the position iteration did not settle every step")
    rows = motion(it)
    s = sources(it)
    if len(rows) != 60 or len(s) != 60:
        qvlib.fail("%d motion rows, %d source rows" % (len(rows), len(s)))
    if not (rows[-1][1] < -0.05 and all(b < a for a, b in zip([r[1] for r in rows[5:]], [r[1] for r in rows[6:]]))):
        qvlib.fail("the block is not pulled towards the coil: %s" % rows[-1])
    # The flux linkage of the converged positions.
    for k in (30, 60):
        z, (current, _, flux) = rows[k - 1][1], s[k - 1]
        ref = sources(run(exe, work, "still%d" % k, still(text, z, current)))[-1]
        if abs(flux - ref[2]) > 1.5e-5 * abs(ref[2]):
            qvlib.fail("step %d: flux linkage %.6e Wb, static run at the step's position %.6e Wb" % (k, flux, ref[2]))
        print("step %d: flux linkage %.6e Wb, static %.6e Wb" % (k, flux, ref[2]))
    # The same supply as a NETWORK: a voltage source, a resistor and the
    # coil's FEM element in one loop.
    start, end = text.index("CIRCUIT\n"), text.index("END\n*END of SOURCE")
    net = text[:start] + "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n" % R + text[end + 4:]
    networked = run(exe, work, "network", net)
    for a, b in zip(motion(networked), rows):
        if any(abs(p - q) > 2e-5 * abs(q) + 1e-12 for p, q in zip(a, b)):
            qvlib.fail("network: motion row %s, circuit %s" % (a, b))
    if len(motion(networked)) != len(rows):
        qvlib.fail("network: %d motion rows" % len(motion(networked)))
    print("network: the circuit's trajectory")
    # A static circuit (a current supply of 1000 A) in static steps: its
    # levels, printed flux linkages included, are those of the converged
    # positions too.
    fed = qvlib.swap(qvlib.swap(text, "\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 1 0 0 0\n"), "\n1 1 1 0.0\nEND", "\n1 0 1 0.0\nEND")
    fed = qvlib.swap(fed, "\n%r 0 0 0 0 0 0\n" % V, "\n1000.0 0 0 0 0 0 0\n")
    static = run(exe, work, "static_iterated", fed)
    z, (current, _, flux) = motion(static)[-1][1], sources(static)[-1]
    ref = sources(run(exe, work, "still_static", still(text, z, current)))[-1]
    if abs(flux - ref[2]) > 1.5e-5 * abs(ref[2]) or abs(current - 1000.0) > 1e-9:
        qvlib.fail("static steps: flux linkage %.6e Wb at %.6e A, static run there %.6e Wb" % (flux, current, ref[2]))
    print("static steps, the last: flux linkage %.6e Wb, static run there %.6e Wb" % (flux, ref[2]))
    # Energy.
    half = run(exe, work, "iterated_half", stepped(text, 120, 0.01, "1.0e-9"))
    errors = []
    for d, dt in [(it, 0.02), (half, 0.01)]:
        given, field, kinetic = balance(d, dt)
        errors.append((given - field - kinetic) / kinetic)
        print("%s: electrical %.6e J, field %.6e J, kinetic %.6e J, balance %.3e of the kinetic energy"
              % (os.path.basename(d), given, field, kinetic, errors[-1]))
        if abs(errors[-1]) > 0.15 or kinetic <= 0:
            qvlib.fail("energy balance %.3e" % errors[-1])
    if abs(errors[0] - errors[1]) > 0.01:
        qvlib.fail("the balance moves with the step: %s" % errors)
    # The explicit coupling, steps of 20 ms and 10 ms.
    explicit = run(exe, work, "explicit", stepped(text, 60, 0.02, "0"))
    explicit2 = run(exe, work, "explicit_half", stepped(text, 120, 0.01, "0"))
    lag = motion(it)[-1][1] - motion(explicit)[-1][1]
    lag2 = motion(half)[-1][1] - motion(explicit2)[-1][1]
    print("explicit against iterated at the end: %.4e m (20 ms), %.4e m (10 ms)" % (lag, lag2))
    if not (lag < 0 and lag2 < 0 and 1.7 <= lag / lag2 <= 2.3):
        qvlib.fail("explicit coupling: %.4e m and %.4e m" % (lag, lag2))
    # Post-processing alone.
    post = os.path.join(work, "post_only")
    shutil.copytree(it, post)
    text_post = open(os.path.join(post, "input")).read()
    text_post = re.sub(r"(\* PRE_PROCESSING[^\n]*\n)[^\n]*\n", r"\g<1>0 0\n", text_post, count=1)
    text_post = re.sub(r"(\* SOLVE_EQUATION[^\n]*\n)[^\n]*\n", r"\g<1>0 1\n", text_post, count=1)
    os.remove(os.path.join(post, "output"))
    with open(os.path.join(post, "input"), "w") as f:
        f.write(text_post)
    with open(os.path.join(post, ".stdout"), "w") as o, open(os.path.join(post, ".stderr"), "w") as e:
        status = subprocess.call([exe, "-d", post + "/"], stdout=o, stderr=e, stdin=subprocess.DEVNULL)
    if status != 0:
        qvlib.fail("post-processing alone: status %d: %s" % (status, open(os.path.join(post, ".stderr")).read()[-800:]))
    if sources(post) != s:
        qvlib.fail("post-processing alone lists other sources: %s against %s" % (sources(post)[-1:], s[-1:]))
    print("plunger circuit: passed")


if __name__ == "__main__":
    qvlib.main(body)
