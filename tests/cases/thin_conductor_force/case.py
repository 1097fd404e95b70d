"""Force on a conducting disc under a coil. A LOOP coil (peak current I,
mean radius 0.08 m, cross-section 1 cm x 1 cm, plane z = 0.06 m) drives AC
eddy currents in a disc (radius R = 0.1 m, thickness d = 0.01 m, sigma) at
the origin, axis along z, air around both in a box of half side 0.3 m. At
low frequency the eddy current follows the coil's vector potential,
J = -sigma dA/dt: with the coil's peak fields A_phi = a(r) and B_r = b(r)
at the disc, the axial force at the phase w t = 45 deg is
Fz = -sigma w sin(wt) cos(wt) times the integral of a b over the disc (the
disc's own field lags by a quarter period and enters only to second order). The disc is modelled twice, as a
thin-conductor sheet (a plane surface of a thin-conductor material of
thickness d, whose B takes its tangential part from the mean of the fields on
its two faces) and meshed as a conducting cylinder; the J x B forces
(FORCE_J_B of output.json) must agree within 2 %, and each must come within
3 % of the low-frequency integral. The radial forces cancel by symmetry. The
coil force (COIL_FORCE with the B integration of the disc's currents, the
sheet's surface material or the meshed disc) must be the reaction of the
disc's force within 2 %.
A coil that moves (MOTION 1, the only moving part; the disc stays) at
constant current down towards the disc at speed v: at low speed the disc's
current is J = sigma v B_r, so its loss P and its axial force Fz obey the
power balance P = -v Fz (the magnetic energy of the eddy currents changes
only to second order). The sheet's force must equal the meshed disc's
within 2 %, and at each printed step each model's loss its -v Fz within 5 %
and the sheet's loss the meshed disc's within 5 % (the coil's field grows
across the disc's thickness, so the meshed disc carries 1.2 % more loss
than the plane sheet; the rest is the sheet's discretization, 4.4 % at
element size 10 mm and 3.3 % at 7 mm)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, R, D, F = 1.0e6, 0.1, 0.01, 5.0
I, RC, ZC, WR, WA = 1000.0, 0.08, 0.06, 0.01, 0.01
PHASE = 45.0
H = float(os.environ.get("DISC_H", "0.01"))
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n5 3 %r 1 %r 0\n" % (SIGMA, D)


def control(thin):
    materials = [(2, 1, 0, 1.0)] if thin else [(1, 0, 0, 1.0), (2, 1, 0, 1.0)]
    # The coil force in the field of the disc's currents (the sheet's surface
    # material 5, or the meshed disc's material 1), on a force-only copy of
    # the coil (LOOP-integration element: 12 divisions, 4 x 4 points).
    section = qvlib.b_integ_section([], mat_ids=[5 if thin else 1], coil_series=[])
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.loop(I, RC, ZC, WR, WA),
                                                                   qvlib.loop(I, RC, ZC, WR, WA, integration=(12, 4, 0, 4))],
                                                                  potential=1),
                               magnetic=0, energy=0, tree_gauge=0, coil_force=1, b_integ_section=section)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if thin:
        last = "2 1 0 0 1 0 0 0 0 0\n"
        text = text.replace("NO_SMAT_IDS\n1 0 0\n", "NO_SMAT_IDS\n1 0 1\n", 1).replace(last, last + SMAT, 1)
    else:
        text = text.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    return qvlib.ac_input(text, F, average=0, print_heat=0, phases=(PHASE, PHASE, 90.0))


def loop_A_B(rho, z):
    """(A_phi, B_r) of the coil at (rho, z): filaments over its cross-section."""
    a = br = 0.0
    for u, wu in qvlib.GAUSS8:
        for v, wv in qvlib.GAUSS8:
            r = RC + 0.5 * WR * u
            dz = z - (ZC + 0.5 * WA * v)
            i = I * wu * wv / 4.0
            m = 4.0 * r * rho / ((r + rho) ** 2 + dz ** 2)
            K, E = qvlib.ellipk_e(m)
            k = math.sqrt(m)
            a += qvlib.MU0 * i / (math.pi * k) * math.sqrt(r / rho) * ((1.0 - m / 2.0) * K - E)
            br += qvlib.filament_loop_B(i, r, ZC + 0.5 * WA * v, rho, z)[0]
    return a, br


def expected_force():
    """-sigma w sin cos times the integral of A_phi B_r over the disc
    (midplane values times d; Gauss points across the radius)."""
    w = 2 * math.pi * F
    total = 0.0
    n = 40
    for j in range(n):
        for x, wx in qvlib.GAUSS8:
            rho = R * (j + 0.5 + 0.5 * x) / n
            a, br = loop_A_B(rho, 0.0)
            total += 0.5 * wx * R / n * a * br * 2 * math.pi * rho * D
    ph = math.radians(PHASE)
    return -SIGMA * w * math.sin(ph) * math.cos(ph) * total


def disc_force(doc, key):
    """(Fx, Fy, Fz) of the FORCE_J_B entry of the disc's material."""
    entry = doc.get("FORCE_J_B", {}).get("FORCE", {}).get(key)
    if not entry:
        qvlib.fail("output.json has no FORCE_J_B entry %s: %s" % (key, doc.get("FORCE_J_B")))
    return entry[-1][:3]


def coil_force(doc):
    """(Fx, Fy, Fz) on the coil at the output phase, summed over its divisions."""
    divisions = doc.get("COIL_FORCE", {}).get("1", {})
    if not divisions:
        qvlib.fail("output.json has no COIL_FORCE entry of series 1: %s" % doc.get("COIL_FORCE"))
    total = [0.0, 0.0, 0.0]
    for v in divisions.values():
        while isinstance(v, list) and v and isinstance(v[0], list):
            v = v[-1]
        for k in range(3):
            total[k] += v[k]
    return total


V, DT, NS = 0.5, 0.002, 10


def moving_coil_control(thin):
    """The coil (constant current) moving down at speed V, NS implicit-Euler
    steps of DT; the last three steps printed."""
    materials = [(2, 1, 0, 1.0)] if thin else [(1, 0, 0, 1.0), (2, 1, 0, 1.0)]
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.loop(I, RC, ZC, WR, WA)], potential=1),
                               magnetic=0, energy=0, tree_gauge=0)
    text = qvlib.swap(text, "COIL 1 1 1 0 0 1 0", "COIL 1 1 1 1 0 1 0")  # MOTIN_ID 1
    for header, values in (("* STATIC * STEP", "0 0 0 1 1 0 0 0"), ("* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (NS, DT)),
                           ("* INITIAL_STEP * LAST_STEP", "%d %d 1 1 0 0 0" % (NS - 2, NS)), ("*  Q_AVERAGE", "0 1 0 0"),
                           ("* FORCE_J_B * FORCE_NODAL", "1 0 0 0")):
        text = qvlib.with_card(text, header, values)
    text = qvlib.swap(text, "1.0 100 1000 0 0 0 0 0\n", "1.0 100 1000 0 1 0 0 0\n")  # THETA 1
    # Time function 2: the coil's displacement -V t along z.
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    text = qvlib.swap(text, "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n* TIME_ID * OPTION *\n2 0\n"
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 %r 0 0 0 0 0\n"
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (-V))
    text = qvlib.swap(text, "* NO_CURVES *", "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                      "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 2 0 0\n"
                      "* GLOBAL_MOTION_ID *\n0\n* NO_CURVES *")
    if thin:
        last = "2 1 0 0 1 0 0 0 0 0\n"
        return text.replace("NO_SMAT_IDS\n1 0 0\n", "NO_SMAT_IDS\n1 0 1\n", 1).replace(last, last + SMAT, 1)
    return text.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)


def check_moving_coil(exe, work, geo):
    failures = []
    loss, fz = {}, {}
    for name, thin, key in (("sheet", 1, "5"), ("meshed", 0, "1")):
        rundir = os.path.join(work, "moving_coil_" + name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "disc.bdf")
        qvlib.gmsh_mesh(geo, mesh, h=H, R=R, d=D, L=0.3, thin=thin)
        doc = qvlib.run(exe, rundir, moving_coil_control(thin), mesh)
        loss[name] = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        forces = doc.get("FORCE_J_B", {}).get("FORCE", {}).get(key)
        if not loss[name] or not forces or len(loss[name]) != 3 or len(forces) != 3:
            qvlib.fail("moving coil, %s: no loss or force of the three printed steps in output.json" % name)
        fz[name] = [f[2] for f in forces]
        for step, (p, f) in enumerate(zip(loss[name], fz[name]), NS - 2):
            balance = abs(p + V * f) / p
            print("moving coil, %s disc, step %d: loss %.5e W, -v Fz %.5e W (%.2f %%)"
                  % (name, step, p, -V * f, 100 * balance))
            if balance > 0.05:
                failures.append("moving coil, %s, step %d: loss and -v Fz differ by %.2f %%" % (name, step, 100 * balance))
    for step in range(3):
        df = abs(fz["sheet"][step] - fz["meshed"][step]) / abs(fz["meshed"][step])
        dp = abs(loss["sheet"][step] - loss["meshed"][step]) / loss["meshed"][step]
        print("moving coil, step %d: sheet against meshed disc: force %.2f %%, loss %.2f %%" % (NS - 2 + step, 100 * df, 100 * dp))
        if df > 0.02 or dp > 0.05:
            failures.append("moving coil, step %d: sheet against meshed force %.2f %%, loss %.2f %%"
                            % (NS - 2 + step, 100 * df, 100 * dp))
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    geo = os.path.join(here, "..", "thin_conductor_disc", "disc.geo")
    expected = expected_force()
    failures = []
    fz = {}
    for name, thin, key in (("sheet", 1, "5"), ("meshed", 0, "1")):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "disc.bdf")
        qvlib.gmsh_mesh(geo, mesh, h=H, R=R, d=D, L=0.3, thin=thin)
        doc = qvlib.run(exe, rundir, control(thin), mesh)
        f = disc_force(doc, key)
        fz[name] = f[2]
        # The disc's currents push the coil as hard as the coil's field pushes
        # them (the coil's own field gives it no net force).
        fc = coil_force(doc)
        react = abs(fc[2] + f[2]) / abs(f[2])
        print("%s disc: force on the coil (%.3e, %.3e, %.6e) N, against minus the disc's Fz %.2f %%"
              % (name, fc[0], fc[1], fc[2], 100 * react))
        if react > 0.02:
            failures.append("%s: the coil force misses the reaction of the disc's force by %.2f %%" % (name, 100 * react))
        err = abs(f[2] - expected) / abs(expected)
        print("%s disc: F = (%.3e, %.3e, %.6e) N, low-frequency integral Fz %.6e N, error %.2f %%"
              % (name, f[0], f[1], f[2], expected, 100 * err))
        if err > 0.03:
            failures.append("%s: Fz %.2f %% off the integral" % (name, 100 * err))
        if math.hypot(f[0], f[1]) > 1e-2 * abs(f[2]):
            failures.append("%s: radial forces do not cancel" % name)
    diff = abs(fz["sheet"] - fz["meshed"]) / abs(fz["meshed"])
    print("sheet against meshed disc: %.2f %%" % (100 * diff))
    if diff > 0.02:
        failures.append("the sheet's force differs from the meshed disc's by %.2f %%" % (100 * diff))
    failures += check_moving_coil(exe, work, geo)
    if failures:
        qvlib.fail("; ".join(failures))
    print("thin conductor force: passed")


qvlib.main(body)
