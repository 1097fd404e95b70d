"""Eddy-current brake in the steady-current analysis: a conducting plate
moves at speed v along x under a row of permanent magnets of alternating
polarity. The model is one period (0.2 m) along x (periodic condition) and a
slice along y whose faces carry Bn = 0 planes, so that the field is that of
an infinitely wide plate; the plate is a regular mesh of 40 layers. With the
vector potential alone (POTENTIAL 0) the eddy current of such a plate is
J = sigma v x B exactly (no charge can gather), so:

(a) v = 0 gives no current, no loss and the field of the magnetostatic run
    of the same model (1e-8 of the peak);
(b) at small magnetic Reynolds number Rm = mu0 sigma v / k (k = 2 pi / period)
    the Joule loss tends to P0 = sigma v^2 * integral of Bz^2 over the plate
    (Bz of the run at rest), the drag F = integral of J x B is P / v
    (the work of the drag is the Joule loss) and both scale as v^2 and v;
(c) up to a cell Peclet number mu0 sigma v h / 2 of 150 the upwind current
    and field stay free of cell-to-cell oscillation (along the motion each
    rises and falls once per period) and the drag has fallen below its peak,
    which lies near a sheet Reynolds number mu0 sigma d v / 2 of 1;
(d) with the scalar potential (POTENTIAL 2) the wide slice gives the same
    current, a plate of finite width between air loses the share of the
    classical edge law per harmonic of Bz, and a reversed speed gives the
    same loss and the opposite drag;
(e) a two-period model started from the one-period run's regular-mesh
    potentials (MULTI 2) repeats its loss; a file that does not fit stops;
(f) a finite plate of two layers, each a regular mesh of its own (they share
    the base nodes of the face between them), at rest gives the magnetostatic
    field and moving at one speed the current, loss, drag and field of one
    regular mesh covering both, with and without the scalar potential; at
    two different speeds with PHI_OPTION 0 the run stops naming a shared
    base node (../steady_current_contact_speeds solves that contact with
    PHI_OPTION 1).
"""
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

PERIOD, WIDTH = 0.2, 0.02
PLATE = (0.0, 0.01)            # plate thickness along z, m
MAGNETS = (0.02, 0.04)         # magnet row along z, m
SPLIT = 0.005                  # the face between the two layers of a split plate, (f)
BR, SIGMA = 1.0, 1.0e6
K = 2.0 * math.pi / PERIOD


def material(c, width=None, split=False):
    if PLATE[0] < c[2] < PLATE[1] and (width is None or 0.0 < c[1] < width):
        return 5 if split and c[2] > SPLIT else 2
    if PLATE[0] < c[2] < PLATE[1]:
        return 1
    if MAGNETS[0] < c[2] < MAGNETS[1]:
        return 3 if c[0] % PERIOD < PERIOD / 2 else 4
    return 1


def control_input(velocity, layers, width=WIDTH, potential=0, margin=0.0, periods=1, start="", meshes=None,
                  iccg_conv=1.0e-10):
    """meshes: (velocity, material ids) of each regular mesh; by default one
    mesh of the plate (material 2) at velocity. A split plate's upper layer
    is material 5, of the plate's conductivity."""
    source = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 2 0\n"
              "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
              "3 0 0.0 0.0 %r\n4 0 0.0 0.0 %r\n" % (BR, -BR))
    if meshes is None:
        meshes = [(velocity, [2])]
    split = any(5 in ids for _, ids in meshes)
    materials = [(1, 0, 0, 1.0), (2, 0, 0, 1.0), (3, 0, 0, 1.0), (4, 0, 0, 1.0)] + ([(5, 0, 0, 1.0)] if split else [])
    text = qvlib.control_input(materials=materials, source=source, mesh_file=2, iccg_conv=iccg_conv,
                               bn0_planes=[(0, 1, 0, -margin), (0, 1, 0, width + margin), (0, 0, 1, -0.06), (0, 0, 1, 0.1)])
    plate = "2 0 0 0 1 0 0 0 0 0\n"
    if plate not in text:
        qvlib.fail("no card of the plate material")
    text = text.replace(plate, "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    if split:
        text = text.replace("5 0 0 0 1 0 0 0 0 0\n", "5 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 0 0 1")
    text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
    if start:
        text = qvlib.with_card(text, "* INITIAL_STEP * DATA_TYPE", start)
    text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 1 3 0 0 0 0 1 0 0 0 0")
    cyclic = ("* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
              "1 0 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n%r 0 0\n" % (periods * PERIOD) +
              "* NO_REGULAR_MESH *\n%d\n" % len(meshes) +
              "".join("* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d %d\n* MAT_ID_NOS *\n%s\n"
                      % (v, layers, len(ids), " ".join(str(i) for i in ids)) for v, ids in meshes))
    old = ("* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
           "0 0 0 0 0 0 0 0\n")
    if old not in text:
        qvlib.fail("no CYCLIC card in the control input")
    return text.replace(old, cyclic)


def write_mesh(path, layers, width=WIDTH, ny=1, margin=0.0, periods=1, split=False):
    """The grid; with a margin the plate (0 < y < width) has air beside it."""
    lines = qvlib.grid_lines
    xs = lines([((0.0, periods * PERIOD), layers)])
    ys = lines([((-margin, 0.0), 2), ((0.0, width), ny), ((width, width + margin), 2)] if margin else
               [((0.0, width), ny)])
    zs = lines([((-0.06, -0.02), 2), ((-0.02, 0.0), 2), (PLATE, 4), ((PLATE[1], MAGNETS[0]), 2), (MAGNETS, 4),
                ((MAGNETS[1], 0.1), 4)])
    qvlib.write_hex_grid(path, "eddy brake: plate under a periodic magnet row", xs, ys, zs,
                         # (the cases that reuse this grid put in a material of two arguments)
                         lambda c: material(c, width if margin else None, split) if split else
                         material(c, width if margin else None))
    return (xs[1] - xs[0]) * width / ny * (PLATE[1] - PLATE[0]) / 4  # volume of a plate cell


def current_rows(rundir):
    """{element: (Jx, Jy, Jz, Q)} of the element-centre current file."""
    rows = {}
    for line in open(os.path.join(rundir, "current")):
        s = line.replace(",", " ").split()
        if len(s) >= 6 and s[0].isdigit():
            try:
                rows[int(s[0])] = [float(v) for v in s[-5:]]
            except ValueError:
                pass
    return rows


def run(exe, work, name, velocity, cell, layers, width=WIDTH, ny=1, potential=0, margin=0.0, periods=1, start="",
        files=(), meshes=None, iccg_conv=1.0e-10):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    split = meshes is not None and any(5 in ids for _, ids in meshes)
    write_mesh(os.path.join(rundir, "pre_geom"), layers, width, ny, margin, periods, split)
    for f in files:
        shutil.copyfile(f, os.path.join(rundir, os.path.basename(f)))
    # (the cases that reuse this run put in a control input of seven arguments)
    extra = {} if meshes is None else {"meshes": meshes, "iccg_conv": iccg_conv}
    doc = qvlib.run(exe, rundir, control_input(velocity, layers, width, potential, margin, periods, start, **extra))
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    rows = current_rows(rundir)
    plate = sorted(n for n, r in B.items() if r[1] in ((2, 5) if split else (2,)))
    J = {n: rows.get(n, [0.0] * 5) for n in plate}  # elements without current are not listed
    loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]  # element integrals of J.E
    drag = sum(J[n][1] * B[n][7] - J[n][2] * B[n][6] for n in plate) * cell  # (J x B)_x
    bz2 = sum(B[n][7] ** 2 for n in plate) * cell
    if velocity == 0.0:
        loss = sum(J[n][4] for n in plate) * cell
    return doc, B, J, plate, loss, drag, bz2


def edge_share(B, plate, layers, width):
    """Share of the loss of a plate of the given width in that of an unbounded
    one, from the harmonics of Bz along x in each layer of the plate."""
    kept = total = 0.0
    for z in sorted({B[n][4] for n in plate}):
        row = sorted((n for n in plate if B[n][4] == z and B[n][3] == min(B[m][3] for m in plate)),
                     key=lambda n: B[n][2])
        bz = [B[n][7] for n in row]
        for h in range(1, layers // 2 + 1):
            re = sum(b * math.cos(2 * math.pi * h * i / layers) for i, b in enumerate(bz))
            im = sum(b * math.sin(2 * math.pi * h * i / layers) for i, b in enumerate(bz))
            power = (re * re + im * im) * (1 if 2 * h == layers else 2)
            q = 2 * math.pi * h / PERIOD * width / 2
            kept += power * (1 - math.tanh(q) / q)
            total += power
    return kept / total


def same_field_as_magnetostatic(exe, work, layers, B0, plate):
    """The field of the plate at rest against the magnetostatic run of the
    same model (no steady-current analysis, no regular mesh)."""
    rundir = os.path.join(work, "magnetostatic%d" % layers)
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), layers)
    text = qvlib.with_card(control_input(0.0, layers), "* STATIC * STEP", "1 0 0 0 0 0 0 0")
    section = "* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n0.0 %d 1\n* MAT_ID_NOS *\n2\n" % layers
    if section not in text:
        qvlib.fail("no regular-mesh section in the control input")
    qvlib.run(exe, rundir, text.replace(section, ""))
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    peak = max(abs(v) for r in B.values() for v in r[5:8])
    gap = max(abs(a - b) for n in B for a, b in zip(B[n][5:8], B0[n][5:8]))
    print("%d layers, v = 0: B differs from the magnetostatic run's by %.3e T (peak %.3e T)" % (layers, gap, peak))
    if set(B) != set(B0) or gap > 1e-8 * peak:
        qvlib.fail("the plate at rest does not give the magnetostatic field")


def split_plate(exe, work):
    """(f) The finite plate of (d) in two layers (materials 2 below, 5 above
    z = SPLIT), each a regular mesh: the meshes share the base nodes of the
    face between the layers."""
    W, ny, margin, layers = 0.1, 10, 0.02, 40
    cell = write_mesh(os.path.join(work, "probe"), layers, W, ny, margin, split=True)
    rundir = os.path.join(work, "split_magnetostatic")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), layers, W, ny, margin, split=True)
    text = control_input(0.0, layers, W, 0, margin, meshes=[(0.0, [2]), (0.0, [5])])
    section = "* NO_REGULAR_MESH *\n2\n" + "".join(
        "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n0.0 %d 1\n* MAT_ID_NOS *\n%d\n" % (layers, i) for i in (2, 5))
    if section not in text:
        qvlib.fail("no regular-mesh section in the control input")
    qvlib.run(exe, rundir, qvlib.with_card(text.replace(section, ""), "* STATIC * STEP", "1 0 0 0 0 0 0 0"))
    B_static = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    peak = max(abs(v) for r in B_static.values() for v in r[5:8])

    def gap(a, b, first, last):
        return max(abs(x - y) for n in a for x, y in zip(a[n][first:last], b[n][first:last]))

    # The finite plate gathers charge at its edges: without the scalar
    # potential its solve needs a looser tolerance.
    for potential, conv, speeds in ((2, 1.0e-10, (1.0, 300.0)), (0, 1.0e-8, (1.0,))):
        _, B, J, plate, loss, drag, _ = run(exe, work, "split_rest_p%d" % potential, 0.0, cell, layers, W, ny, potential,
                                            margin, meshes=[(0.0, [2]), (0.0, [5])])
        jmax = max(abs(v) for n in plate for v in J[n][:3])
        print("split plate at rest, POTENTIAL %d: largest |J| %.3e A/m2, B differs from the magnetostatic run's by "
              "%.3e T (peak %.3e T)" % (potential, jmax, gap(B, B_static, 5, 8), peak))
        if jmax != 0.0 or set(B) != set(B_static) or gap(B, B_static, 5, 8) > 1e-8 * peak:
            qvlib.fail("the split plate at rest does not give the magnetostatic field")
        for v in speeds:
            two = run(exe, work, "split_two_p%d_v%g" % (potential, v), v, cell, layers, W, ny, potential, margin,
                      meshes=[(v, [2]), (v, [5])], iccg_conv=conv)
            one = run(exe, work, "split_one_p%d_v%g" % (potential, v), v, cell, layers, W, ny, potential, margin,
                      meshes=[(v, [2, 5])], iccg_conv=conv)
            jpeak = max(abs(x) for n in one[3] for x in one[2][n][:3])
            print("split plate, POTENTIAL %d, v = %g m/s: loss %.8e W with two meshes, %.8e W with one; drag %.8e N, "
                  "%.8e N; largest gap of B %.3e T, of J %.3e A/m2 (peak %.3e A/m2)"
                  % (potential, v, two[4], one[4], two[5], one[5], gap(two[1], one[1], 5, 8),
                     gap(two[2], one[2], 0, 3), jpeak))
            if (abs(two[4] / one[4] - 1.0) > 1e-9 or abs(two[5] / one[5] - 1.0) > 1e-9 or
                    gap(two[1], one[1], 5, 8) > 1e-9 * peak or gap(two[2], one[2], 0, 3) > 1e-9 * jpeak):
                qvlib.fail("two regular meshes at one speed do not give the result of one mesh covering both")
    # Layers in contact at different speeds are not served with PHI_OPTION 0.
    rundir = os.path.join(work, "split_two_speeds")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), layers, W, ny, margin, split=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control_input(1.0, layers, W, 2, margin, meshes=[(1.0, [2]), (2.0, [5])]))
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    print("split plate at 1 and 2 m/s: status %d, %s" % (status, message.strip().splitlines()[0] if message else ""))
    if status != 1 or "share base node" not in message or "at 1 and 2" not in message:
        qvlib.fail("layers in contact at different speeds do not stop the run naming a shared node")


def sign_changes(values):
    signs = [v > 0 for v in values if v != 0.0]
    return sum(1 for a, b in zip(signs, signs[1:] + signs[:1]) if a != b)


def extrema(values):
    """The number of extrema of a periodic row (a cell-to-cell oscillation
    adds one on nearly every cell)."""
    d = [b - a for a, b in zip(values, values[1:] + values[:1])]
    return sum(1 for a, b in zip(d, d[1:] + d[:1]) if a * b < 0)


def low_speed(exe, work, cell, layers, bz2, speeds=(0.5, 1.0)):
    """Runs at two low speeds (0.5 and 1 m/s unless given) against the
    low-speed law sigma v^2 * bz2 (1.5 %), the balance of drag power and loss
    (1 %) and F ~ v, P ~ v^2 (1 %); returns the gap of the loss at the first
    speed to the law."""
    results = []
    for v in speeds:
        rm = qvlib.MU0 * SIGMA * v / K
        _, B, J, _, loss, drag, _ = run(exe, work, "v%g_%d" % (v, layers), v, cell, layers)
        p0 = SIGMA * v * v * bz2
        print("  v = %g m/s (Rm %.3f): loss %.5e W (low-speed law %.5e W, ratio %.4f), drag %.5e N, "
              "-drag v / loss %.4f" % (v, rm, loss, p0, loss / p0, drag, -drag * v / loss))
        if abs(loss / p0 - 1.0) > 0.015:
            qvlib.fail("the loss at v = %g is %.2f %% off the low-speed law" % (v, 100 * (loss / p0 - 1)))
        if abs(-drag * v / loss - 1.0) > 0.01:
            qvlib.fail("the drag power at v = %g is %.2f %% off the Joule loss" % (v, 100 * (-drag * v / loss - 1)))
        results.append((v, loss, drag))
    (v1, p1, f1), (v2, p2, f2) = results
    print("  drag ratio %.4f for speed ratio %.1f, loss ratio %.4f" % (f2 / f1, v2 / v1, p2 / p1))
    if abs(f2 / f1 / (v2 / v1) - 1.0) > 0.01 or abs(p2 / p1 / (v2 / v1) ** 2 - 1.0) > 0.01:
        qvlib.fail("drag and loss do not follow F ~ v, P ~ v^2 at low speed")
    return abs(p1 / (SIGMA * v1 * v1 * bz2) - 1.0)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    errors = []
    for layers in (40, 80):
        cell = write_mesh(os.path.join(work, "probe"), layers)
        # (a) at rest
        _, B0, J0, plate, loss0, drag0, bz2 = run(exe, work, "rest%d" % layers, 0.0, cell, layers)
        jmax0 = max(abs(v) for n in plate for v in J0[n][:3])
        print("%d layers, v = 0: loss %.3e W, drag %.3e N, largest |J| %.3e A/m2, integral of Bz^2 %.4e T2m3"
              % (layers, loss0, drag0, jmax0, bz2))
        if jmax0 != 0.0 or loss0 != 0.0 or drag0 != 0.0:
            qvlib.fail("a plate at rest carries current")
        if layers == 40:
            same_field_as_magnetostatic(exe, work, layers, B0, plate)
        # (b) low speed
        errors.append(low_speed(exe, work, cell, layers, bz2))
    if not errors[1] < 0.6 * errors[0]:
        qvlib.fail("the gap to the low-speed law does not shrink with the layers: %s" % errors)
    # (c) drag over the sheet Reynolds number s = mu0 sigma d v / 2, up to a
    # cell Peclet number mu0 sigma v h / 2 of 150 (d plate thickness, h pitch)
    layers = 40
    cell = write_mesh(os.path.join(work, "probe"), layers)
    _, _, _, _, _, _, bz2 = run(exe, work, "rest%d" % layers, 0.0, cell, layers)
    h, d = PERIOD / layers, PLATE[1] - PLATE[0]
    dz = d / 4
    curve = []
    for sheet in (0.1, 0.3, 1.0, 3.0, 10.0, 30.0, 100.0, 300.0):
        v = 2 * sheet / (qvlib.MU0 * SIGMA * d)
        peclet = qvlib.MU0 * SIGMA * v * h / 2
        _, B, J, plate, loss, drag, _ = run(exe, work, "s%g" % sheet, v, cell, layers)
        thin = SIGMA * v * bz2 / (1 + sheet * sheet)
        worst, most = (0, 0), 0
        for k in range(4):
            row = sorted((n for n in plate if PLATE[0] + k * dz < B[n][4] < PLATE[0] + (k + 1) * dz),
                         key=lambda n: B[n][2])
            # the total variation of a profile with one maximum and one minimum
            # is twice their difference; every extremum more adds to it (at
            # low speed the flat field under each magnet already dips a little)
            for profile in ([J[n][1] for n in row], [B[n][7] for n in row]):
                variation = sum(abs(b - a) for a, b in zip(profile, profile[1:] + profile[:1]))
                worst = max(worst, (sign_changes(profile), variation / (2 * (max(profile) - min(profile)))))
                most = max(most, extrema(profile))
        print("s %5.1f (v %.4g m/s, cell Peclet %5.2f): drag %.5e N (thin-sheet law %.5e N, ratio %.3f), "
              "loss %.5e W, -drag v / loss %.4f, sign changes of Jy or Bz along a row %d, variation / 2 (max - min) %.4f, "
              "extrema in a row %d" % (sheet, v, peclet, drag, thin, -drag / thin, loss, -drag * v / loss, worst[0],
                                        worst[1], most))
        # Beyond a cell Peclet number of 15 the deeper rows, where the field
        # has faded, rise and fall a second time over several cells (the
        # harmonics of the magnet row fade at different rates): their
        # variation grows, but they have no more extrema than the rows of the
        # plate at low speed, where the flat field under each magnet dips.
        if (worst[0] != 2 or (curve and most > curve[0][3]) or
                (curve and peclet <= 15.0 and worst[1] > curve[0][2] + 1e-9)):
            qvlib.fail("the current oscillates along the plate at s = %g" % sheet)
        # The upwind difference lags the field by up to half a layer: the balance
        # of drag power and loss holds to the order of the cell Peclet number.
        if peclet < 1.0 and abs(-drag * v / loss - 1.0) > 0.01:
            qvlib.fail("the drag power at s = %g is %.2f %% off the Joule loss" % (sheet, 100 * (-drag * v / loss - 1)))
        curve.append((sheet, -drag, worst[1], most))
    peak = max(curve, key=lambda c: c[1])
    print("the drag peaks at s = %g" % peak[0])
    if not 0.3 <= peak[0] <= 3.0 or not curve[-1][1] < 0.5 * peak[1]:
        qvlib.fail("the drag does not peak near s = 1 and fall beyond: %s" % curve)
    # (d) the scalar potential (POTENTIAL 2): on the wide slice nothing changes;
    # a plate of finite width W gathers charge at its edges, and at low speed
    # each harmonic n of Bz keeps the share 1 - tanh(k_n W / 2) / (k_n W / 2)
    # of its loss; a reversed speed gives the same loss and the opposite drag.
    v = 1.0
    _, _, _, _, loss_a, drag_a, _ = run(exe, work, "phi_wide", v, cell, layers, potential=2)
    _, _, _, _, loss_0, drag_0, _ = run(exe, work, "a_wide", v, cell, layers)
    print("wide slice, v = %g: loss %.6e W with the scalar potential, %.6e W without" % (v, loss_a, loss_0))
    if abs(loss_a / loss_0 - 1.0) > 1e-6 or abs(drag_a / drag_0 - 1.0) > 1e-6:
        qvlib.fail("the scalar potential changes the current of the wide slice")
    W, ny, margin = 0.1, 10, 0.02
    cell = write_mesh(os.path.join(work, "probe"), layers, W, ny, margin)
    _, B0, _, plate, _, _, bz2 = run(exe, work, "rest_finite", 0.0, cell, layers, W, ny, margin=margin)
    share = edge_share(B0, plate, layers, W)
    loss_inf = SIGMA * v * v * bz2  # the unbounded plate's loss at low speed, as in (b)
    results = {}
    for sign in (1, -1):
        _, _, _, _, loss, drag, _ = run(exe, work, "phi_finite%+d" % sign, sign * v, cell, layers, W, ny, 2, margin)
        results[sign] = (loss, drag)
        print("plate of width %g m, v = %+g m/s: loss %.5e W, %.4f of the unbounded plate's (harmonic edge law "
              "%.4f), drag %.5e N, -drag v / loss %.4f" % (W, sign * v, loss, loss / loss_inf, share, drag,
                                                           -drag * sign * v / loss))
        if abs(loss / loss_inf / share - 1.0) > 0.03:
            qvlib.fail("the loss of the finite plate is %.2f %% off the edge law" % (100 * (loss / loss_inf / share - 1)))
        if abs(-drag * sign * v / loss - 1.0) > 0.01:
            qvlib.fail("the drag power of the finite plate is off its Joule loss")
    if abs(results[-1][0] / results[1][0] - 1.0) > 1e-6 or abs(results[-1][1] / results[1][1] + 1.0) > 1e-6:
        qvlib.fail("a reversed speed changes the loss or does not reverse the drag: %s" % results)
    # (e) a model of two periods started from the regular-mesh potentials of
    # the one-period run ("regular_mesh_pot", MULTI 2) solves the same problem
    # as without the start; a file of the wrong layer count stops the run.
    layers = 20
    cell = write_mesh(os.path.join(work, "probe"), layers)
    one = run(exe, work, "one_period", v, cell, layers)
    pot = os.path.join(work, "one_period", "regular_mesh_pot")
    started = run(exe, work, "two_periods_started", v, cell, 2 * layers, periods=2, start="-1 2 0 2", files=[pot])
    plain = run(exe, work, "two_periods", v, cell, 2 * layers, periods=2)
    print("two periods: loss %.8e W started from the one-period potentials, %.8e W from zero, one period %.8e W"
          % (started[4], plain[4], one[4]))
    if abs(started[4] / plain[4] - 1.0) > 1e-6 or abs(plain[4] / (2 * one[4]) - 1.0) > 1e-6:
        qvlib.fail("the two-period runs do not repeat the one-period loss")
    rundir = os.path.join(work, "three_copies")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), 2 * layers, periods=2)
    shutil.copyfile(pot, os.path.join(rundir, "regular_mesh_pot"))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control_input(v, 2 * layers, periods=2, start="-1 2 0 3"))
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    print("MULTI 3 against 40 layers: status %d, %s" % (status, message.strip().splitlines()[0] if message else ""))
    if status != 1 or "regular_mesh_pot" not in message:
        qvlib.fail("a potential file of the wrong layer count does not stop the run naming it")
    split_plate(exe, work)
    print("steady-current eddy brake: passed")


if __name__ == "__main__":
    qvlib.main(body)
