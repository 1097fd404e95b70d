"""A circular filament coil (LOOP, I = 1000 A, radius R = 0.3 m) moving along
the axis in a box of air [-1, 1]^3 m of 16^3 hexahedra (the coil's reduced-
potential region), the mesh standing. The currents and fields the
post-processing integrates need no turning there:
- Static steps, the coil at z = -0.5 + 0.1 t (t = 1, 2, 3 s): the flux
  density the B integration gives at a point on the axis (the coil series
  and the air integrated), and the magnetic flux through a square surface of
  the plane z = 0, equal those of the filament's Biot-Savart field at the
  coil's position of each step.
- A transient step with a conducting cube (sigma 1e6 S/m, |x|, |y|, |z| <
  0.25 m, total potential) as the coil moves from z = -0.5 m to -0.45 m: the
  current through a half section of the cube (plane y = 0, x > 0; CUR_FLUX),
  the B integration at a point (the cube's eddy currents and the coil
  series integrated) and the magnetic flux through the square equal
  those of its twin without motion, two standing loops at the step's two
  positions, the one at the new position ramping up from 0 to I over the
  step and the one at the old position down from I to 0 (1e-6 of the
  largest). The eddy current is not small (its flux is checked to be).
- The harmonics (POST_FFT 1) of static steps of the coil swinging along the
  axis: B integrated at the point and the flux through the square, per
  order and phase, against the transform of the filament's Biot-Savart
  values at the steps' positions."""
import cmath
import json
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

I, R, Z0 = 1000.0, 0.3, -0.5
N, L = 16, 1.0
H = 2.0 * L / N
CORE, SIGMA = 0.25, 1.0e6
A = 0.25  # half-width of the flux surface (plane z = 0)
POINT = (0.0, 0.0, 0.5)  # B integration point, above the cube
SQUARE, SECTION = 60, 70
TOL_STATIC, TOL_TWIN = 1.0e-4, 1.0e-6


def node_id(i, j, k):
    return 1 + i + (N + 1) * (j + (N + 1) * k)


def grid_index(x):
    return int(round((x + L) / H))


def write_mesh(path, core):
    """The air box (with the conducting cube when core), the flux square at
    z = 0 and the half section y = 0 of the cube as surface elements."""
    faces = []
    lo, hi, k = grid_index(-A), grid_index(A), grid_index(0.0)
    for j in range(lo, hi):
        for i in range(lo, hi):
            faces.append((204, SQUARE, [node_id(i, j, k), node_id(i + 1, j, k), node_id(i + 1, j + 1, k),
                                        node_id(i, j + 1, k)]))
    j = grid_index(0.0)
    for k in range(grid_index(-CORE), grid_index(CORE)):
        for i in range(grid_index(0.0), grid_index(CORE)):
            faces.append((204, SECTION, [node_id(i, j, k), node_id(i + 1, j, k), node_id(i + 1, j, k + 1),
                                         node_id(i, j, k + 1)]))
    xs = [-L + i * H for i in range(N + 1)]
    qvlib.write_hex_grid(path, "air box with a cube, a square and a half section", xs, xs, xs,
                         lambda c: 2 if core and all(abs(v) < CORE for v in c) else 1, faces)


def reference_flux(zc):
    """The filament's flux through the square |x|, |y| <= A at z = 0."""
    cells, total = 8, 0.0
    for ci in range(cells):
        for cj in range(cells):
            for u, wu in qvlib.GAUSS8:
                for v, wv in qvlib.GAUSS8:
                    x = A * (ci + 0.5 + 0.5 * u) / cells
                    y = A * (cj + 0.5 + 0.5 * v) / cells
                    _, bz = qvlib.filament_loop_B(I, R, zc, math.hypot(x, y), 0.0)
                    total += bz * wu * wv * (A / cells / 2.0) ** 2
    return 4.0 * total


def time_cards(functions):
    out = "* NO_DATA *\n%d 0\n" % len(functions)
    for k, (c0, c1) in enumerate(functions, start=1):
        out += ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (k, c0, c1))
    return out


def control(core, transient, steps, dt, coils, functions, motion):
    """coils: (time id, motion id, centre z) per LOOP, each its own series."""
    materials = [(1, 1, 0, 1.0), (2, 0, 0, 1.0)] if core else [(1, 1, 0, 1.0)]
    surfaces = "* NO_LOOPS *  READ_OPTION *\n1 2\n* MAT_IDS *\n%d\n" % SQUARE
    if core:
        surfaces += "* NO_SURFACES *\n1\n* MAT_ID_NOS *\n%d\n" % SECTION
    source = "".join(
        "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
        "COIL %d %d 1 %d 0 1 0\n" % (s + 1, t, m) + qvlib.loop(I, R, z, 0.0, 0.0) + "*END of COIL *\nEND\n"
        for s, (t, m, z) in enumerate(coils))
    text = qvlib.control_input(materials=materials, mesh_file=2, magnetic=0, energy=0, tree_gauge=0 if core else -1,
                               div_iterations=100000, iccg_conv=1.0e-10, source=source, b_integ=1,
                               b_integ_section=surfaces + qvlib.b_integ_section([POINT], [2 if core else 1], list(range(1, len(coils) + 1))))
    text = qvlib.swap(text, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 0 1 %d\n" % (1 if core else 0))
    if core:
        text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    text = qvlib.swap(text, "\n1 0 0 0 0 0 0 0\n",
                      "\n%d 0 0 %d %d 0 0 0\n" % (0 if transient else 1, 1 if transient else 0, 1 if motion else 0))
    text = qvlib.swap(text, "\n1 0.0 1.0 1 0 0 0 0 0 0\n", "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (steps, dt))
    text = qvlib.swap(text, "\n1 1 1 0 0 0 0\n", "\n1 %d 1 %d 0 0 0\n" % (steps, 1 if transient else 0))
    start = text.index("* NO_DATA *\n")
    end = text.index("* NO_CURVES")
    moving = ""
    if motion:
        moving = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
                  "COORD_ID *\n1 0 0 %d 0 0\n* GLOBAL_MOTION_ID *\n0\n" % len(functions))
    return text[:start] + time_cards(functions) + moving + text[end:]


def point_B(doc, step):
    return doc["B_INTEG"]["B"][step][0][3:6]


def square_flux(doc, step):
    return doc["MAG_FLUX"]["B"][str(SQUARE)][step][0]


def harmonics_of_swinging_coil(exe, work):
    """Static steps of the coil swinging along the axis, z = Z0 + D sin(2 pi
    t / T) at t = 1 .. 8 s (T = 8 s), with the harmonics of the eight steps
    (POST_FFT 1): B integrated at the point and the flux through the
    square, replayed per order at the phases 0 and 90 degrees, equal
    Re(a_k exp(j phase)) of the transform a_k of the filament's Biot-Savart
    values at the eight positions."""
    steps, swing = 8, 0.2
    d = os.path.join(work, "swinging")
    os.makedirs(d, exist_ok=True)
    write_mesh(os.path.join(d, "pre_geom"), core=False)
    text = control(False, False, steps, 1.0, [(1, 1, Z0)], [(1.0, 0.0), (0.0, 0.0)], True)
    text = qvlib.swap(text, "0.0 0.0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (swing, float(steps)))
    text = qvlib.swap(text, "\n1 %d 1 0 0 0 0\n" % steps, "\n1 %d %d 0 0 0 0\n" % (steps, steps))
    text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                      "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                      "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % (1.0 / steps))
    # The power spectra (AVERAGE 1) are formed of the field harmonics alone:
    # B integrated at points is left out there with a warning (the fluxes'
    # step listing is refused).
    spectra = qvlib.swap(qvlib.swap(text, "* NO_LOOPS *  READ_OPTION *\n1 2\n* MAT_IDS *\n%d\n" % SQUARE, ""),
                         "CUR_FLUX *\n0 0 1 0\n", "CUR_FLUX *\n0 0 0 0\n")
    spectra = qvlib.swap(spectra, "2 1 0 0 0 1 0 0 0 1\n", "2 1 0 0 1 1 0 0 0 1\n")
    spectra = qvlib.swap(spectra, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n", "")
    spectra_dir = os.path.join(work, "swinging_spectra")
    os.makedirs(spectra_dir, exist_ok=True)
    write_mesh(os.path.join(spectra_dir, "pre_geom"), core=False)
    spectra_doc = qvlib.run(exe, spectra_dir, spectra)
    warning = ("Warning: print B_INTEG with POST_FFT 1 and AVERAGE 1: the power spectra give the spectra, each "
               "order's one-cycle heat and iron loss, so the values of B integrated at points are not written")
    if warning not in open(os.path.join(spectra_dir, "check")).read() or "B_INTEG" in spectra_doc:
        qvlib.fail("the power spectra of the swinging coil: B_INTEG is not left out with its warning")
    doc = qvlib.run(exe, d, text)
    positions = [Z0 + swing * math.sin(2 * math.pi * t / steps) for t in range(1, steps + 1)]

    def replayed_transform(series):
        """Re(a_k exp(j phase)) per order and phase, as the replay prints them."""
        out = []
        for order in range(steps // 2):
            a = sum(x * cmath.exp(-2j * math.pi * j * order / steps) for j, x in enumerate(series)) / steps
            a = a if order == 0 else 2 * a
            out += [(a * cmath.exp(1j * math.radians(p))).real for p in ((0.0,) if order == 0 else (0.0, 90.0))]
        return out

    for what, series, replayed in (
            ("B_INTEG", [qvlib.filament_loop_B(I, R, z, 0.0, POINT[2])[1] for z in positions],
             [step[0][3:6] for step in doc["B_INTEG"]["B"]]),
            ("MAG_FLUX", [reference_flux(z) for z in positions],
             [[0.0, 0.0, row[0]] for row in doc["MAG_FLUX"]["B"][str(SQUARE)]])):
        expected = replayed_transform(series)
        scale = max(abs(x) for x in series)
        if len(replayed) != len(expected):
            qvlib.fail("harmonics of the swinging coil: %d %s tables, not %d" % (len(replayed), what, len(expected)))
        worst = max(max(abs(b[2] - want), math.hypot(b[0], b[1])) for b, want in zip(replayed, expected))
        print("swinging coil: %s harmonics of %d orders, largest difference from the transform of Biot-Savart "
              "%.3e of %.3e (first harmonic %.4e)" % (what, steps // 2, worst, scale, math.hypot(*expected[1:3])))
        if worst > TOL_STATIC * scale:
            qvlib.fail("the %s harmonics of the swinging coil differ from the transform of Biot-Savart by %.3e"
                       % (what, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    # Static steps: the coil at z = -0.5 + 0.1 t against Biot-Savart.
    d = os.path.join(work, "static")
    os.makedirs(d, exist_ok=True)
    write_mesh(os.path.join(d, "pre_geom"), core=False)
    doc = qvlib.run(exe, d, control(False, False, 3, 1.0, [(1, 1, Z0)], [(1.0, 0.0), (0.0, 0.1)], True))
    for step in range(3):
        zc = Z0 + 0.1 * (step + 1)
        _, bz = qvlib.filament_loop_B(I, R, zc, 0.0, POINT[2])
        got = point_B(doc, step)
        if abs(got[2] - bz) > TOL_STATIC * abs(bz) or math.hypot(got[0], got[1]) > TOL_STATIC * abs(bz):
            qvlib.fail("static step %d: B at the point %s T, Biot-Savart Bz %.9e T" % (step + 1, got, bz))
        want = reference_flux(zc)
        if abs(square_flux(doc, step) - want) > TOL_STATIC * abs(want):
            qvlib.fail("static step %d: flux %.9e Wb, Biot-Savart %.9e Wb" % (step + 1, square_flux(doc, step), want))
        print("static step %d: Bz %.9e T (%.9e), flux %.9e Wb (%.9e)" % (step + 1, got[2], bz, square_flux(doc, step), want))
    # One transient step past the conducting cube, and its twin.
    dt, v = 1.0e-3, 50.0
    z1 = Z0 + v * dt
    d = os.path.join(work, "moving")
    os.makedirs(d, exist_ok=True)
    write_mesh(os.path.join(d, "pre_geom"), core=True)
    moving = qvlib.run(exe, d, control(True, True, 1, dt, [(1, 1, Z0)], [(1.0, 0.0), (0.0, v)], True))
    d = os.path.join(work, "twin")
    os.makedirs(d, exist_ok=True)
    write_mesh(os.path.join(d, "pre_geom"), core=True)
    twin = qvlib.run(exe, d, control(True, True, 1, dt, [(1, 0, z1), (2, 0, Z0)], [(0.0, 1.0 / dt), (1.0, -1.0 / dt)],
                                     False))
    current = [doc["CUR_FLUX"]["J"][str(SECTION)][-1][0] for doc in (moving, twin)]
    b = [point_B(doc, -1) for doc in (moving, twin)]
    flux = [square_flux(doc, -1) for doc in (moving, twin)]
    scale_b = max(abs(c) for c in b[1])
    for what, p, q, scale in [("current through the half section", current[0], current[1], abs(current[1])),
                              ("flux through the square", flux[0], flux[1], abs(flux[1]))] + \
                             [("B%s at the point" % "xyz"[c], b[0][c], b[1][c], scale_b) for c in range(3)]:
        if abs(p - q) > TOL_TWIN * scale:
            qvlib.fail("%s: %.9e moving, %.9e twin" % (what, p, q))
        print("%s: %.9e moving, %.9e twin" % (what, p, q))
    # The eddy current: sigma times the induced field over the section is of
    # the order of sigma v B / 2 x the section's area (> 1 % of it).
    _, bz = qvlib.filament_loop_B(I, R, Z0, 0.0, 0.0)
    if not abs(current[0]) > 0.01 * SIGMA * v * abs(bz) * CORE * 2 * CORE / 2:
        qvlib.fail("the eddy current %.6e A is negligible" % current[0])
    harmonics_of_swinging_coil(exe, work)
    print("current flux: passed")


qvlib.main(body)
