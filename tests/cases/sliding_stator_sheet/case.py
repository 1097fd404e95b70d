"""A thin-conductor sheet beside a sliding surface, at rest and in the mover.

The box of ../sliding_surface (stator below the face z = 0.5, mover above,
sliding along x over the 1 m period, eight grid steps) with a magnet block
(Br along z) in the mover, which slides at 12.5 m/s (one grid step a step
of 10 ms, THETA 1), over a sheet at rest in the stator: the plane z = 0.25
across the period, 0.25 < y < 0.75, sigma 1e6 S/m, 10 mm thick. The
magnet's field runs over the sheet as a travelling pattern, so the sheet's
loss settles to a constant.

- The sheet against the same conductor meshed as a layer two cells thick
  (0.245 .. 0.255) of the stator: every step's Joule loss within 1 % of the
  largest, and the settled step's J x B drag on it (along x, the way the
  magnet moves) within 1 %.
- The field of the conductor's currents alone (B_INTEG over its material)
  at three points of the stator at every step within 1 % of its largest
  there, and
  the sheet's current densities in the current file within 1 % of the
  largest, against the mean of the layer's two cells under each sheet
  element.
- The frames exchanged: the conductor in the mover, which then lies below
  the face and slides under the magnet, now in the stator above. The sheet
  against the layer as above (the drag now against the mover's motion), and
  the sheet mirrored in x about the magnet's centre plane is the stator's
  sheet: its loss at every step and its drag (opposite) to 1e-9, its terms
  made in its moving mesh's frame against a sheet at rest.
- A turning sector (a quarter, periodic; a magnet block outside the sliding
  cylinder r = 0.5, a sheet on r = 0.35 inside it): the sheet in the turning
  rotor against the same sheet at rest with the magnet's part turning the
  other way (the outer mesh then the moving one): loss at every step and
  torque about the axis to 1e-9, and the harmonics of the second period's
  J x B forces and torques (POST_FFT) to 1e-9 of the largest.
- The turning conductor's power balance: the sheet and the layer in the
  turning rotor of a finer sector (16 cells, the gap to the sliding
  cylinder split in two), in steps of a quarter of the 11.25-degree step:
  over the second period the mean of -torque x omega (rad/s) within 1 % of
  the mean loss (the first period, which starts from rest, is not settled).
- In both frames, in steps of a quarter grid step, the power of the drag
  (|F| times the speed) over the last grid step within 1 % of the sheet's
  loss there (the settled travelling pattern; the time steps leave 5.4 % out
  at a grid step a step, 0.7 % at a quarter).
- The mover of the exchanged frames carried by a free mechanical system
  pushed by its rotor mesh's J x B force (FORCE_TYPE 1), starting at the
  prescribed speed: the mover's loss of speed with the sheet within 1 % of
  that with the layer, the sheet's force on the body that of the J x B
  table (the step before: explicit coupling) to 1e-6.
- A sheet on the face (z = 0.5), of the stator or of the mover, against
  the same sheet with the face a cell above it, in steps of 1/32 of the
  period: the settled loss and drag within 1 % at 8 cells along x and 0.5 %
  at 16, the difference at least halved by the finer mesh (THETA 1, the
  stator's at 2/3 too), and at 16 cells drag x speed within 1 % of the
  loss. In steady-current runs (no regular mesh) such a sheet, of either
  side, POTENTIAL 0 and 2 with PHI_OPTION 0 and 1: static, the field at
  every step that of the run without the sheet (a static step holds the
  field still: no current in a sheet at rest); transient at THETA 1, 2/3
  and 1/2, the sheet's loss at every step and the field those of the plain
  transient run (for a conductor at rest the scalar potential and its time
  integral are one system).
- In the AC form of a sliding run (the sector of ../sliding_surface_ac,
  a sheet of the stator on a cylinder beside the magnet): at slip 1 the
  run gives the conforming sector's field and the sheet's loss (to 1e-9,
  the same discrete problem); at slip 1/2 the run at slip 1 with the
  rotor's conductivity halved (the sheet at rest sees the supply
  frequency at any slip), the rotor's loss half of that run's. A sheet in
  the rotor mesh (on its conductor's cylinder r = 0.35) takes the slip as
  the rotor's conductors do: at slip 1 the conforming sector with the sheet
  there (field and sheet loss to 1e-9), at slip 1/2 the run at slip 1 with
  the rotor's and the sheet's conductivities halved, field to 1e-9, both
  losses half of that run's. A sheet on the sliding face itself, of the
  stator or of the rotor: at slip 1 the conforming sector with the sheet
  there (field and sheet loss to 1e-9); the rotor's at slip 1/2 the run at
  slip 1 with the conductivities halved, its loss half of that run's.
"""
import json
import math
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh  # noqa: E402
import qvlib  # noqa: E402

base = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
# Per step of the current file, {element: (Jx, Jy, Jz)}.
current_rows = qvlib.sibling_case("thin_conductor_carried", "thin_conductor_carried_case").current_rows
D, ZC = 0.01, 0.25
ZS_LOW = [0.0, 0.125, ZC - D / 2, ZC, ZC + D / 2, 0.375, 0.5]
ZS_HIGH = [0.5, 0.625, 0.75, 1.0]
SHEET, LAYER = 6, base.CONDUCTOR
SPEED, DT, STEPS = 12.5, 0.01, 8
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n" % (SHEET, base.SIGMA, D)


def material(layer, d=D):
    """The materials by element centre: the magnet above, and with `layer`
    the conducting layer of thickness d at z = ZC."""
    def m(c):
        if c[2] > 0.5:
            magnet = abs(c[2] - 0.6875) < 1e-9 and 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75
            return base.MAGNET if magnet else base.AIR
        return LAYER if layer and abs(c[2] - ZC) < d / 2 and 0.25 < c[1] < 0.75 else base.AIR
    return m


def sheet_faces(node, k):
    return [(204, SHEET, [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)])
            for j in range(len(base.YS) - 1) for i in range(len(base.XS) - 1)
            if 0.25 < (base.YS[j] + base.YS[j + 1]) / 2 < 0.75]


# Points of the stator where the field of the conductor's currents alone is
# integrated (B_INTEG over its material).
POINTS = [(0.5, 0.5, 0.3), (0.3, 0.4, 0.2), (0.7, 0.6, 0.45)]


def text(sheet, steps=STEPS, dt=DT):
    materials = [(base.MAGNET, 0, 0, 1.0), (base.IRON, 0, 0, 100.0), (base.AIR, 0, 0, 1.0), (base.CONDUCTOR, 0, 0, 1.0)]
    t = qvlib.control_input(materials=materials, source=base.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                            energy=0, b_integ=2,
                            b_integ_section=qvlib.b_integ_section(POINTS, [SHEET if sheet else LAYER], []))
    t = qvlib.with_card(t, "* MESH * CURRENT *", "0 1 0 0 0 0 0 0 0 0 0 0")
    t = qvlib.swap(t, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 1.0 0 0 0\n")
    t = base.transient_input(t, 8, SPEED, steps, dt, base.SIGMA)
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 1 0 0")
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if sheet:
        last = "%d 0 0 %r 1 0 0 0 0 0\n" % (base.CONDUCTOR, base.SIGMA)
        t = qvlib.swap(t, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n4 0 1\n").replace(last, last + SMAT, 1)
    return t


def outputs_agree(fields, currents, first=1):
    """The field of the conductor's currents at POINTS and its current
    densities in the current file: the sheet's against the layer's. A sheet
    element over the x cell i stands for the two layer cells of that cell
    (k = 2 and 3 of the lower grid, numbered from first), whose mean it
    must meet."""
    if len(fields["sheet"]) != STEPS or len(fields["layer"]) != STEPS:
        qvlib.fail("B_INTEG: %d and %d steps for %d" % (len(fields["sheet"]), len(fields["layer"]), STEPS))
    nx, ny = len(base.XS) - 1, len(base.YS) - 1
    worst_b = worst_j = 0.0
    largest = [max(fields["layer"][step][p][6] for step in range(STEPS)) for p in range(len(POINTS))]
    for step in range(STEPS):
        for p, (ps, pl) in enumerate(zip(fields["sheet"][step], fields["layer"][step])):
            worst_b = max(worst_b, max(abs(a - b) for a, b in zip(ps[3:6], pl[3:6])) / largest[p])
        sheet, layer = currents["sheet"][step], currents["layer"][step]
        if len(sheet) != nx:
            qvlib.fail("the current file lists %d sheet elements at step %d, not %d" % (len(sheet), step + 1, nx))
        peak = max(max(abs(v) for v in j) for j in layer.values())
        for i, e in enumerate(sorted(sheet)):
            cells = [layer.get(first + i + nx * (1 + ny * k)) for k in (2, 3)]
            if None in cells:
                qvlib.fail("the current file lacks the layer's cells at step %d" % (step + 1))
            mean = [(a + b) / 2 for a, b in zip(*cells)]
            worst_j = max(worst_j, max(abs(a - b) for a, b in zip(sheet[e], mean)) / peak)
    print("  the sheet's field at the points within %.2e of its largest there, its current densities within %.2e of "
          "the "
          "largest, against the layer's" % (worst_b, worst_j))
    if worst_b > 0.01 or worst_j > 0.01:
        qvlib.fail("the sheet's B_INTEG or current output differs from the layer's (%.2e, %.2e)" % (worst_b, worst_j))

# The AC form: the sector of ../sliding_surface_ac (a magnet block of the
# stator on the face, driven at 50 Hz; a conducting block in the rotor) with
# a sheet of the stator on the cylinder r = AC_R over 0 .. 67.5 degrees.
AC_R, AC_D, AC_SIGMA = 0.7, 0.005, 1.0e7


def ac_sector(exe, work):
    import sector
    ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
    rs_stator = [0.5, 0.65, AC_R - AC_D / 2, AC_R, AC_R + AC_D / 2, 0.8]
    smat = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n" % (SHEET, AC_SIGMA, AC_D)

    def material(r, t, z):
        if r > 0.5:
            return ac.MAGNET if 22.5 < t < 45.0 and r < 0.65 else ac.AIR
        return ac.CONDUCTOR if 0.0 < t % 90.0 < 45.0 and r < 0.35 else ac.AIR

    def faces(rs, radius):
        i = rs.index(radius)
        return lambda node: [(204, SHEET, [node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1), node(i, j, k + 1)])
                             for k in range(len(sector.ZS) - 1) for j in range(len(sector.TS) - 1)
                             if sector.TS[j + 1] <= 67.5 + 1e-9]

    def with_sheet(text, rotor_sigma, sheet_sigma=AC_SIGMA):
        last = "%d 0 0 %r 1 0 0 0 0 0\n" % (ac.CONDUCTOR, rotor_sigma)
        text = qvlib.swap(text, "NO_SMAT_IDS\n3 0 0\n", "NO_SMAT_IDS\n3 0 1\n")
        if last not in text:
            qvlib.fail("the AC sector's conductor card is not where this case expects it")
        return text.replace(last, last + smat.replace(" %r 1 " % AC_SIGMA, " %r 1 " % sheet_sigma), 1)

    def run(name, sliding, slip=1.0, rotor_sigma=ac.SIGMA, rotor_sheet=False, sheet_sigma=AC_SIGMA, radius=None):
        """{phase: {position: B}} of the run and its one-cycle Joule losses;
        rotor_sheet: the sheet on the rotor's cylinder r = 0.35 (its
        conductor's outer face) instead of the stator's; radius: on that
        cylinder instead (0.5: the sliding face)."""
        out = []
        for average in (0, 1):
            rundir = os.path.join(work, "ac_%s_%d" % (name, average))
            os.makedirs(rundir, exist_ok=True)
            if sliding:
                sheets = {"rotor_faces": faces(sector.RS_ROTOR, radius or 0.35)} if rotor_sheet else \
                    {"stator_faces": faces(rs_stator, radius or AC_R)}
                mesh.rotor_stator(rundir, sector.RS_ROTOR, rs_stator, sector.TS, sector.ZS, material,
                                  sector.FACE_MAT, **sheets)
                text = ac.sliding_text(rotor_sigma, slip, 0.0, average)
            else:
                rs = sector.RS_ROTOR + rs_stator[1:]
                mesh.whole_polar(rundir, rs, sector.TS, sector.ZS, material,
                                 faces=faces(rs, radius or (0.35 if rotor_sheet else AC_R)))
                text = ac.conforming_text(rotor_sigma, average)
            doc = qvlib.run(exe, rundir, with_sheet(text, rotor_sigma, sheet_sigma))
            out.append(sector.phase_rows(rundir) if average == 0 else doc["HEAT"]["JOULE"])
        return out

    def field_off(a, b):
        rows = [(a[p][x], b[p][x]) for p in b for x in b[p] if x in a.get(p, {})]
        if len(rows) < 100:
            qvlib.fail("the AC runs share %d field rows" % len(rows))
        peak = max(max(abs(v) for v in q) for _, q in rows)
        return max(max(abs(u - v) for u, v in zip(p, q)) for p, q in rows) / peak

    key = str(SHEET)
    (b1, q1), (bc, qc) = run("slip1", True), run("conforming", False)
    (bh, qh), (bs, qs) = run("slip_half", True, 0.5), run("slip1_half_sigma", True, 1.0, 0.5 * ac.SIGMA)
    rotor = str(ac.CONDUCTOR)
    checks = [
        ("slip 1 against the conforming sector: field", field_off(b1, bc), 1e-9),
        ("slip 1 against the conforming sector: sheet loss", abs(q1[key][0] - qc[key][0]) / qc[key][0], 1e-9),
        ("slip 1/2 against slip 1 at half the rotor's conductivity: field", field_off(bh, bs), 1e-9),
        ("the same: sheet loss", abs(qh[key][0] - qs[key][0]) / qs[key][0], 1e-9),
        ("the same: rotor loss half", abs(qh[rotor][0] - 0.5 * qs[rotor][0]) / qh[rotor][0], 1e-9),
    ]
    for what, value, limit in checks:
        print("AC stator sheet, %s: %.2e" % (what, value))
        if not value <= limit:
            qvlib.fail("AC stator sheet, %s: %.2e off" % (what, value))
    if not qc[key][0] > 10.0 * qc[rotor][0]:
        qvlib.fail("the AC sheet's loss %r W is not the sector's main loss" % qc[key][0])
    # A sheet in the rotor mesh takes the slip as the rotor's conductors: at
    # slip 1/2 the run at slip 1 with the rotor's and the sheet's
    # conductivities halved, the rotor sheet's loss half of that run's.
    (b1, q1), (bc, qc) = run("rotor_sheet_slip1", True, rotor_sheet=True), run("rotor_sheet_conforming", False,
                                                                                rotor_sheet=True)
    for what, value in (("field", field_off(b1, bc)), ("sheet loss", abs(q1[key][0] - qc[key][0]) / qc[key][0])):
        print("AC rotor sheet, slip 1 against the conforming sector: %s: %.2e" % (what, value))
        if not value <= 1e-9:
            qvlib.fail("AC rotor sheet at slip 1, %s: %.2e off" % (what, value))
    (bh, qh), (bs, qs) = (run("rotor_sheet_slip_half", True, 0.5, rotor_sheet=True),
                          run("rotor_sheet_slip1_half_sigma", True, 1.0, 0.5 * ac.SIGMA, True, 0.5 * AC_SIGMA))
    for what, value in (("field", field_off(bh, bs)),
                        ("sheet loss half", abs(qh[key][0] - 0.5 * qs[key][0]) / qh[key][0]),
                        ("rotor loss half", abs(qh[rotor][0] - 0.5 * qs[rotor][0]) / qh[rotor][0])):
        print("AC rotor sheet, slip 1/2 against slip 1 at half the rotor's and the sheet's conductivity: %s: %.2e"
              % (what, value))
        if not value <= 1e-9:
            qvlib.fail("AC rotor sheet, %s: %.2e off" % (what, value))
    if not qh[key][0] > 0.0:
        qvlib.fail("the AC rotor sheet carries no loss")
    # A sheet on the sliding face (r = 0.5) of either side: at slip 1 the
    # conforming sector with the sheet there; the rotor's at slip 1/2 the run
    # at slip 1 with the rotor's and the sheet's conductivities halved.
    for side, rotor_sheet in (("stator", False), ("rotor", True)):
        (b1, q1), (bc, qc) = (run("face_%s_slip1" % side, True, rotor_sheet=rotor_sheet, radius=0.5),
                              run("face_%s_conforming" % side, False, rotor_sheet=rotor_sheet, radius=0.5))
        checks = [("field", field_off(b1, bc)), ("sheet loss", abs(q1[key][0] - qc[key][0]) / qc[key][0])]
        if rotor_sheet:
            (bh, qh), (bs, qs) = (run("face_rotor_slip_half", True, 0.5, rotor_sheet=True, radius=0.5),
                                  run("face_rotor_slip1_half_sigma", True, 1.0, 0.5 * ac.SIGMA, True, 0.5 * AC_SIGMA,
                                      radius=0.5))
            checks += [("slip 1/2 against slip 1 at half the conductivities: field", field_off(bh, bs)),
                       ("slip 1/2: sheet loss half", abs(qh[key][0] - 0.5 * qs[key][0]) / qh[key][0])]
        for what, value in checks:
            print("AC %s sheet on the face (slip 1 against the conforming sector unless named): %s: %.2e"
                  % (side, what, value))
            if not value <= 1e-9:
                qvlib.fail("AC %s sheet on the face, %s: %.2e off" % (side, what, value))
        if not qc[key][0] > 0.0:
            qvlib.fail("the AC %s sheet on the face carries no loss" % side)


def model(rundir, sheet, moving):
    """The box with the conductor below the face, as a sheet or as the layer:
    in the stator under the magnet of the mover, or (moving) in the mover,
    which then lies below the face, under the magnet of the stator above."""
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, ZS_LOW, ZS_HIGH, material(not sheet), base.FACE_MAT, lower_moves=moving)
    if not sheet:
        return
    nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, ZS_LOW, 1, material(False))
    faces = sheet_faces(node, ZS_LOW.index(ZC))
    if not moving:
        mesh.write_native(rundir + "/pre_geom", nodes, hexes, faces=faces)
        return
    top = len(ZS_LOW) - 1
    lines = [(base.FACE_MAT, node(0, j, top), node(0, j + 1, top)) for j in range(len(base.YS) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines, faces=faces)


def against_layer(exe, work, frame, moving):
    """The sheet against the layer in one frame: loss per step, settled drag
    (along x on the conductor: with the magnet's motion, against the
    mover's), the current file and B_INTEG."""
    res, fields, currents = {}, {}, {}
    for name, sheet in (("sheet", True), ("layer", False)):
        rundir = os.path.join(work, "%s_%s" % (frame, name))
        model(rundir, sheet, moving)
        doc = qvlib.run(exe, rundir, text(sheet))
        key = str(SHEET if sheet else LAYER)
        res[name] = (doc["HEAT"]["JOULE"][key], [f[0] for f in doc["FORCE_J_B"]["FORCE"][key]])
        fields[name] = doc.get("B_INTEG", {}).get("B", [])
        currents[name] = current_rows(rundir)
    (s, fs), (l, fl) = (res["sheet"][0], res["sheet"][1][-1]), (res["layer"][0], res["layer"][1][-1])
    worst = max(abs(a - b) for a, b in zip(s, l)) / max(l)
    print("%s: loss per step: sheet %s W, layer %s W: within %.2e of the largest; settled drag %.5f N against %.5f N"
          % (frame, ["%.4f" % x for x in s], ["%.4f" % x for x in l], worst, fs, fl))
    if len(s) != STEPS or len(l) != STEPS or worst > 0.01:
        qvlib.fail("%s: the sheet's losses differ from the layer's" % frame)
    if abs(s[-1] - s[-2]) > 1e-4 * s[-1] or not s[-1] > 0.1 * s[0]:
        qvlib.fail("%s: the sheet's loss does not settle to the travelling pattern's: %s" % (frame, s))
    # The magnet drags the conductor along: forward at rest, backward when moving.
    if abs(fs - fl) > 0.01 * abs(fl) or not fl * (-1.0 if moving else 1.0) > 0.0:
        qvlib.fail("%s: the sheet's drag %.5f N differs from the layer's %.5f N" % (frame, fs, fl))
    # The mover's elements are numbered from 1001.
    outputs_agree(fields, currents, 1001 if moving else 1)
    return res["sheet"]


# Steps of a quarter grid step: the power the drag takes from the relative
# motion, |F| v, is the sheet's loss in the settled travelling pattern; the
# time steps leave (on this box) 5.4 % out at a grid step a step, 1.5 % at
# half, 0.7 % at a quarter.
FINE = 4


def drag_power(exe, work, frame, moving):
    rundir = os.path.join(work, "%s_fine" % frame)
    model(rundir, True, moving)
    steps = 3 * STEPS
    doc = qvlib.run(exe, rundir, text(True, steps, DT / FINE))
    loss, drag = doc["HEAT"]["JOULE"][str(SHEET)], [f[0] for f in doc["FORCE_J_B"]["FORCE"][str(SHEET)]]
    if len(loss) != steps or len(drag) != steps:
        qvlib.fail("%s: %d losses and %d forces for %d steps" % (frame, len(loss), len(drag), steps))
    # Over the last grid step (its FINE steps), the pattern's own period.
    power, mean = abs(sum(drag[-FINE:])) * SPEED / FINE, sum(loss[-FINE:]) / FINE
    print("%s: over the last grid step in steps of a quarter, drag x speed %.4f W, loss %.4f W: %.2e"
          % (frame, power, mean, abs(power - mean) / mean))
    if abs(power - mean) > 0.01 * mean:
        qvlib.fail("%s: the drag's power %.4f W is not the sheet's loss %.4f W" % (frame, power, mean))


# The turning sector (a quarter, periodic): a magnet block (22.5 .. 45 deg,
# 0.5 < r < 0.65, magnetized along its centre's radius) outside the sliding
# cylinder r = 0.5, a sheet on the cylinder r = 0.35 inside it over the
# whole sector and height, one grid step (11.25 deg) a step.
TURN_RS_IN, TURN_RS_OUT = [0.2, 0.35, 0.5], [0.5, 0.65, 0.8]
TURN_TS, TURN_ZS = [90.0 * j / 8 for j in range(9)], [0.0, 0.1, 0.2]
TURN_SPEED = 11.25 / DT  # deg/s


def turning_model(rundir, inner_moves, steps=STEPS, dt=DT, ts=TURN_TS, rs_in=TURN_RS_IN, layer=False):
    """Writes the turning sector's meshes into rundir and returns its control
    input: the inner mesh (radii rs_in) turning at TURN_SPEED, or (not
    inner_moves) the outer one the other way; the conductor the sheet on
    r = 0.35 of the inner mesh, or (layer) the cells of rs_in 0.345 .. 0.355
    of that mesh. The sliding grid has a position per angular cell of ts."""
    def material(r, t, z):
        if layer and 0.345 < r < 0.355:
            return base.CONDUCTOR
        return base.MAGNET if r > 0.5 and 22.5 < t < 45.0 and r < 0.65 else base.AIR

    def sheet(node):
        i = rs_in.index(0.35)
        return [(204, SHEET, [node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1), node(i, j, k + 1)])
                for k in range(len(TURN_ZS) - 1) for j in range(len(ts) - 1)]

    a = math.radians(33.75)
    materials = [(base.MAGNET, 0, 0, 1.0), (base.IRON, 0, 0, 100.0), (base.AIR, 0, 0, 1.0), (base.CONDUCTOR, 0, 0, 1.0)]
    os.makedirs(rundir, exist_ok=True)
    inner = mesh.polar_grid(rs_in, ts, TURN_ZS, material)
    outer = mesh.polar_grid(TURN_RS_OUT, ts, TURN_ZS, material)
    # The moving mesh's base line: its row of nodes on the cylinder at 0 deg.
    moving, fixed, i = (inner, outer, len(rs_in) - 1) if inner_moves else (outer, inner, 0)
    base_line = [(base.FACE_MAT, moving[2](i, 0, k), moving[2](i, 0, k + 1)) for k in range(len(TURN_ZS) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", moving[0], moving[1], base_line,
                      faces=sheet(moving[2]) if inner_moves and not layer else ())
    mesh.write_native(rundir + "/pre_geom", fixed[0], fixed[1],
                      faces=sheet(fixed[2]) if not inner_moves and not layer else ())
    t = qvlib.control_input(materials=materials, source=base.magnet_source((math.cos(a), math.sin(a), 0.0)),
                            iccg_conv=1.0e-12, energy=0)
    t = qvlib.swap(t, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 1.0 0 0 0\n")
    t = base.transient_input(t, 8, TURN_SPEED if inner_moves else -TURN_SPEED, steps, dt, base.SIGMA)
    t = qvlib.swap(t, "1 0 8 %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % base.FACE_MAT,
                   "2 0 %d %d 0 0 1 0\n*   ANGLE(deg) *\n90.0\n" % (len(ts) - 1, base.FACE_MAT))
    t = qvlib.swap(t, "1 2 0 0 0 0\n* ROTOR_MOTION_ID", "1 0 0 0 2 0\n* ROTOR_MOTION_ID")
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 1 0 0")
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if not layer:
        last = "%d 0 0 %r 1 0 0 0 0 0\n" % (base.CONDUCTOR, base.SIGMA)
        t = qvlib.swap(t, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n4 0 1\n").replace(last, last + SMAT, 1)
    return t


def turning(exe, work, fft=False):
    """The sheet in the turning rotor against the same sheet at rest with the
    magnet's part turning the other way (its mesh then the moving one): the
    same relative motion, so the loss at every step and the torque about the
    axis (J x B forces turned with the rotor, at their turned places) to
    1e-9. fft: the harmonics (POST_FFT -1) of the second period's J x B
    forces and torques instead, every order and phase to 1e-9 of the
    largest (the fixed frame's)."""
    out = {}
    for name, inner_moves in (("turning_rotor_sheet", True), ("turning_magnet", False)):
        rundir = os.path.join(work, name)
        t = turning_model(rundir, inner_moves)
        if fft:
            t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (2 * STEPS, DT))
            t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "%d %d %d 1 0 0 0" % (STEPS + 1, 2 * STEPS, STEPS))
            t = qvlib.swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n"
                           "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                           "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n" % (1.0 / (STEPS * DT)))
            rundir = os.path.join(work, name + "_fft")
            os.makedirs(rundir, exist_ok=True)
            for f in ("pre_geom", "rotor_mesh"):
                shutil.copyfile(os.path.join(work, name, f), os.path.join(rundir, f))
        doc = qvlib.run(exe, rundir, t)
        rows = doc["FORCE_J_B"]["FORCE"][str(SHEET)]
        if fft:
            out[name] = rows
            continue
        out[name] = (doc["HEAT"]["JOULE"][str(SHEET)], [f[5] for f in rows])
    if fft:
        a, b = out["turning_rotor_sheet"], out["turning_magnet"]
        largest = max(max(abs(v) for v in r) for r in b)
        off = max(max(abs(x - y) for x, y in zip(p, q)) for p, q in zip(a, b)) / largest
        print("the turning sheet's J x B harmonics against the sheet at rest: %d rows within %.1e of the largest"
              % (len(a), off))
        if len(a) != len(b) or len(a) < 3 or off > 1e-9:
            qvlib.fail("the turning sheet's J x B harmonics differ from the sheet at rest's (%.1e)" % off)
        return
    (lr, tr), (lm, tm) = out["turning_rotor_sheet"], out["turning_magnet"]
    if len(lr) != STEPS or len(lm) != STEPS or not (lr[-1] > 0.1 * lr[0] and tr[-1] < 0.0):
        qvlib.fail("the turning sheet's runs: %s / %s" % (lr, tr))
    loss_off = max(abs(x - y) for x, y in zip(lr, lm)) / max(lr)
    torque_off = max(abs(x - y) for x, y in zip(tr, tm)) / max(abs(x) for x in tr)
    print("the sheet in the turning rotor against the sheet at rest under the magnet turned the other way: loss per "
          "step %.1e, torque %.1e (settled %.4f W, %.5f N m)" % (loss_off, torque_off, lr[-1], tr[-1]))
    if not (loss_off < 1e-9 and torque_off < 1e-9):
        qvlib.fail("the turning rotor's sheet differs from the sheet at rest (%.1e, %.1e)" % (loss_off, torque_off))


# The turning conductor's power balance: in the settled state the field's
# energy repeats every period, so the mean power the rotor's torque takes
# from the turning, -T omega (omega in rad/s), is the conductor's mean Joule
# loss. On the sector above (one cell of 0.15 m between the conductor and
# the sliding cylinder, eight per sector) the discrete J x B torque leaves
# 7 % of it out however small the steps (13 % at a grid step a step): the
# mesh, not the time steps; the sector with 16 cells and the gap split in
# two leaves 0.6 % (at a quarter grid step a step), finer meshes and steps
# less still. The first period holds
# the start from rest (the magnet switched on at t = 0): its loss exceeds
# the power by a third there.
TURN_FINE_TS = [90.0 * j / 16 for j in range(17)]


def turning_power(exe, work):
    """The sheet and the layer in the turning rotor, two periods in steps
    of a quarter of the 11.25-degree step: the second period's mean of
    -T omega within 1 % of its mean loss."""
    n = 4 * STEPS
    omega = math.radians(TURN_SPEED)
    for name, layer, rs_in, key in (("sheet", False, [0.2, 0.35, 0.425, 0.5], SHEET),
                                    ("layer", True, [0.2, 0.345, 0.355, 0.425, 0.5], base.CONDUCTOR)):
        rundir = os.path.join(work, "turning_power_" + name)
        doc = qvlib.run(exe, rundir, turning_model(rundir, True, 2 * n, DT / 4, TURN_FINE_TS, rs_in, layer))
        loss, torque = doc["HEAT"]["JOULE"][str(key)], [f[5] for f in doc["FORCE_J_B"]["FORCE"][str(key)]]
        if len(loss) != 2 * n or len(torque) != 2 * n:
            qvlib.fail("turning %s: %d losses and %d torques for %d steps" % (name, len(loss), len(torque), 2 * n))
        power, mean = -sum(torque[n:]) * omega / n, sum(loss[n:]) / n
        print("turning %s, second period: -T omega %.4f W, loss %.4f W: %.2e (first period %.3f of the loss)"
              % (name, power, mean, abs(power - mean) / mean, -sum(torque[:n]) * omega / sum(loss[:n])))
        if not abs(power - mean) <= 0.01 * mean:
            qvlib.fail("turning %s: the torque's power %.4f W is not the loss %.4f W" % (name, power, mean))


BODY_MASS = 0.05  # kg: the drag slows the mover by about 5 % over the run


def body_pushed_by_rotor_force(exe, work):
    """The mover of the exchanged frames carried by a free mechanical system
    (starting at the speed of the prescribed runs) that the J x B force of
    its rotor mesh pushes (MOTION_TYPE 1, FORCE_TYPE 1), the conductor as the
    sheet and as the layer: the mover's loss of speed over the run within 1 %
    (the drags differ by 0.25 %), and the sheet's force on the body at each
    step that of the step before in the J x B table to 1e-6."""
    body = ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 %r 0 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n1 1.0 0 1\n" % (SPEED, BODY_MASS))
    prescribed = ("* TIME_ID * OPTION *\n2 0\n"
                  "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                  "0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % SPEED)
    slowed = {}
    for name, sheet in (("sheet", True), ("layer", False)):
        rundir = os.path.join(work, "body_" + name)
        model(rundir, sheet, True)
        doc = qvlib.run(exe, rundir, qvlib.swap(text(sheet), prescribed, body))
        rows = [[float(v) for v in line.split()] for line in open(os.path.join(rundir, "motion")).read().splitlines()
                if len(line.split()) == 4 and not line.startswith("*")]
        if len(rows) != STEPS:
            qvlib.fail("body with the %s: %d rows of motion for %d steps" % (name, len(rows), STEPS))
        slowed[name] = SPEED - rows[-1][2]
        if sheet:
            drag = [f[0] for f in doc["FORCE_J_B"]["FORCE"][str(SHEET)]]
            off = max(abs(r[3] - d) for r, d in zip(rows[1:], drag)) / max(abs(d) for d in drag)
            print("body with the sheet: its force at each step the sheet's drag of the step before within %.1e" % off)
            if off > 1e-6:
                qvlib.fail("the body's force is not the sheet's J x B drag (%.1e)" % off)
    off = abs(slowed["sheet"] - slowed["layer"]) / slowed["layer"]
    print("body pushed by the mover's J x B force: slowed by %.5f m/s (sheet) and %.5f m/s (layer): %.2e"
          % (slowed["sheet"], slowed["layer"], off))
    if not (off < 0.01 and 0.02 * SPEED < slowed["layer"] < 0.2 * SPEED):
        qvlib.fail("the body pushed by the mover's sheet slowed by %.5f m/s, by the layer %.5f m/s"
                   % (slowed["sheet"], slowed["layer"]))


# A sheet on the face (z = 0.5): its edges there take the grid's potentials
# at each position. The reference is the same sheet with the face a cell
# (H) above it: the same model but for where the grid runs.
H = 0.0625
FACE_MODELS = {  # the stator's and the mover's z grid
    "on": ([0.0, 0.125, 0.25, 0.375, 0.5], [0.5, 0.5 + H, 0.625, 0.75, 1.0]),
    "off": ([0.0, 0.125, 0.25, 0.375, 0.5, 0.5 + H], [0.5 + H, 0.625, 0.75, 1.0]),
}


def face_model(rundir, where, moving, nx):
    """The sheet at z = 0.5 of the lower mesh (the mover's with `moving`,
    which then lies below the face under the magnet of the stator), nx
    cells along x (DIVISION nx)."""
    os.makedirs(rundir, exist_ok=True)
    xs = [i / float(nx) for i in range(nx + 1)]
    low, high = FACE_MODELS[where]
    m = material(False)
    mesh.cut_box(rundir, xs, base.YS, low, high, m, base.FACE_MAT, lower_moves=moving)
    nodes, hexes, node = mesh.hex_grid(xs, base.YS, low, 1, m)
    k = low.index(0.5)
    faces = [(204, SHEET, [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)])
             for j in range(len(base.YS) - 1) for i in range(nx) if 0.25 < (base.YS[j] + base.YS[j + 1]) / 2 < 0.75]
    if not moving:
        mesh.write_native(rundir + "/pre_geom", nodes, hexes, faces=faces)
        return
    top = len(low) - 1
    lines = [(base.FACE_MAT, node(0, j, top), node(0, j + 1, top)) for j in range(len(base.YS) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines, faces=faces)


def face_text(nx, steps, dt, theta=1.0):
    t = text(True, steps, dt)
    t = qvlib.swap(t, "\n1 0 8 %d 0 0 1 0\n" % base.FACE_MAT, "\n1 0 %d %d 0 0 1 0\n" % (nx, base.FACE_MAT))
    return qvlib.swap(t, "1e-12 1.0 100 1000 0 1.0 0 0 0\n", "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)


def on_the_face(exe, work):
    """In steps of an eighth of a period's 8 cells' grid step (a quarter of
    a grid step at 8 cells, half at 16), the settled means over the last four
    steps (whole grid steps: the travelling pattern's loss and drag ripple
    with the grid step): the sheet on the face against the
    face a cell above within 1 % at 8 cells and 0.5 % at 16, the difference
    shrinking with the mesh, and at 16 cells drag x speed within 1 % of the
    loss (the time step and the mesh leave 2.5 % out at 8 cells, on and off
    the face alike). Before the sheet's couplings to the grid were formed at
    each position its loss grew step after step (2.6 times by the eighth)."""
    rows = (  # frame, moving, THETA, cells along x
        ("stator", False, 1.0, 8), ("stator", False, 2.0 / 3.0, 8), ("mover", True, 1.0, 8),
        ("stator", False, 1.0, 16), ("mover", True, 1.0, 16))
    gaps = {}
    for frame, moving, theta, nx in rows:
        steps, window = 3 * nx, 4
        means = {}
        for where in ("on", "off"):
            rundir = os.path.join(work, "face_%s_%s_%d_%d" % (frame, where, round(100 * theta), nx))
            face_model(rundir, where, moving, nx)
            doc = qvlib.run(exe, rundir, face_text(nx, steps, DT / 4, theta))
            loss, drag = doc["HEAT"]["JOULE"][str(SHEET)], [f[0] for f in doc["FORCE_J_B"]["FORCE"][str(SHEET)]]
            if len(loss) != steps or len(drag) != steps:
                qvlib.fail("%s: %d losses and %d forces for %d steps" % (rundir, len(loss), len(drag), steps))
            means[where] = (sum(loss[-window:]) / window, sum(drag[-window:]) / window)
        (lo, do), (lf, df) = means["on"], means["off"]
        gap = max(abs(lo - lf) / lf, abs(do - df) / abs(df))
        gaps[(frame, theta, nx)] = gap
        balance = abs(abs(do) * SPEED - lo) / lo
        print("sheet of the %s on the face, THETA %.3g, %d cells: settled loss %.4f W, drag %.5f N; face a cell "
              "above %.4f W, %.5f N: %.2e; drag x speed against the loss %.2e" % (frame, theta, nx, lo, do, lf, df,
                                                                                  gap, balance))
        if not (gap < (0.01 if nx == 8 else 0.005) and do * (-1.0 if moving else 1.0) > 0.0):
            qvlib.fail("the %s's sheet on the face, THETA %.3g, %d cells: %.2e off the face a cell above"
                       % (frame, theta, nx, gap))
        if nx == 16 and balance > 0.01:
            qvlib.fail("the %s's sheet on the face: drag x speed %.2e off its loss" % (frame, balance))
    for frame in ("stator", "mover"):
        if not gaps[(frame, 1.0, 16)] < 0.5 * gaps[(frame, 1.0, 8)]:
            qvlib.fail("the %s's sheet on the face does not close in on the face a cell above with the mesh: %.2e "
                       "at 8 cells, %.2e at 16" % (frame, gaps[(frame, 1.0, 8)], gaps[(frame, 1.0, 16)]))


# Steady-current runs (no regular mesh here) with the sheet on the face:
# a static step holds the field at its position still, so the sheet at rest
# carries no current and leaves the field as it is without it; a transient
# step is the plain transient run's, the scalar potential itself (PHI_OPTION
# 1, V = (psi_new - psi_old) / dt for a conductor at rest) or its time
# integral alike. Rows: kind, POTENTIAL, PHI_OPTION, the sheet's mesh
# moving, THETA.
STEADY_ON_FACE = [("static", potential, phi, moving, 1.0)
                  for potential, phi in ((0, 0), (2, 0), (2, 1)) for moving in (False, True)] + \
                 [("transient", potential, phi, moving, theta)
                  for potential, phi in ((0, 0), (2, 0), (2, 1)) for moving in (False, True)
                  for theta in (1.0, 2.0 / 3.0, 0.5)]


def steady_current_on_the_face(exe, work):
    """The sheet on the face (8 cells, 12 steps of a quarter grid step) in
    steady-current runs: static, the field at the element centres at every
    step that of the same run without the sheet, to 1e-9 T; transient, the
    sheet's loss at every step and the field those of the plain transient
    run of the same model within 1e-8 of the largest."""
    nx, steps = 8, 12
    runs = {}

    def once(name, where, moving, text):
        if name not in runs:
            rundir = os.path.join(work, "steady_" + name)
            face_model(rundir, "on", moving, nx)
            if where == "bare":
                low, high = FACE_MODELS["on"]
                mesh.cut_box(rundir, [i / float(nx) for i in range(nx + 1)], base.YS, low, high, material(False),
                             base.FACE_MAT, lower_moves=moving)
            doc = qvlib.run(exe, rundir, text)
            runs[name] = (doc.get("HEAT", {}).get("JOULE", {}).get(str(SHEET)), qvlib.magnetic_step_rows(rundir))
        return runs[name]

    for kind, potential, phi, moving, theta in STEADY_ON_FACE:
        frame = "mover" if moving else "stator"
        t = face_text(nx, steps, DT / 4, theta)
        t = qvlib.with_card(t, "* MESH * CURRENT *", "0 1 3 0 0 0 0 0 0 0 0 0")
        t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "%d 0 %d 0" % (potential, phi))
        steady = qvlib.with_card(t, "* STATIC", "%d 0 0 %d 2 0 0 1" % (kind == "static", kind == "transient"))
        steady = qvlib.swap(steady, "* NO_MAT_IDS * EXTEND_TOTAL",
                            "* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS * EXTEND_TOTAL")
        tag = "%s_%d_%d_%s_%d" % (kind, potential, phi, frame, round(100 * theta))
        loss, field = once(tag, "on", moving, steady)
        if kind == "static":
            bare = qvlib.swap(steady, "NO_SMAT_IDS\n4 0 1\n", "NO_SMAT_IDS\n4 0 0\n").replace(SMAT, "")
            _, reference = once("static_bare_%d_%d_%s" % (potential, phi, frame), "bare", moving, bare)
            ref_loss = None
        else:
            ref_loss, reference = once("plain_%d_%s_%d" % (potential, frame, round(100 * theta)), "on", moving, t)
        rows = [(field[s][e], reference[s][e]) for s in reference for e in reference[s] if e in field.get(s, {})]
        largest = max(max(abs(v) for v in r[3:6]) for _, r in rows)
        b_off = max(max(abs(x - y) for x, y in zip(a[3:6], r[3:6])) for a, r in rows)
        if kind == "static":
            print("steady-current static, POTENTIAL %d PHI_OPTION %d, the %s's sheet on the face: field %.1e T off "
                  "the run without the sheet (largest %.3f T)" % (potential, phi, frame, b_off, largest))
            ok = b_off < 1e-9 and loss is None
        else:
            l_off = max(abs(a - b) for a, b in zip(loss, ref_loss)) / max(ref_loss)
            print("steady-current transient, POTENTIAL %d PHI_OPTION %d, THETA %.3g, the %s's sheet on the face: "
                  "loss %.1e, field %.1e of the largest off the plain transient run"
                  % (potential, phi, theta, frame, l_off, b_off / largest))
            ok = len(loss) == steps and l_off < 1e-8 and b_off < 1e-8 * largest
        if len(rows) != steps * len(reference[next(iter(reference))]) or largest < 0.05 or not ok:
            qvlib.fail("steady-current %s, POTENTIAL %d PHI_OPTION %d, THETA %.3g, the %s's sheet on the face: off "
                       "its reference" % (kind, potential, phi, theta, frame))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    sheets = {}
    for frame, moving in (("stator", False), ("mover", True)):
        sheets[frame] = against_layer(exe, work, frame, moving)
        drag_power(exe, work, frame, moving)
    # The frames exchanged: the mover's sheet passing under the magnet at
    # rest is, mirrored in x about the magnet's centre plane (x = 0.25, which
    # maps the grid and the period onto themselves), the stator's sheet under
    # the moving magnet: its terms in its moving mesh's frame against those
    # of a sheet at rest.
    (ls, fs), (lm, fm) = sheets["stator"], sheets["mover"]
    loss_off = max(abs(a - b) for a, b in zip(ls, lm)) / max(ls)
    drag_off = max(abs(a + b) for a, b in zip(fs, fm)) / max(abs(a) for a in fs)
    print("the mover's sheet against the stator's, mirrored: loss per step %.1e, drag (opposite) %.1e"
          % (loss_off, drag_off))
    if not (loss_off < 1e-9 and drag_off < 1e-9):
        qvlib.fail("the mover's sheet is not the stator's mirrored (%.1e, %.1e)" % (loss_off, drag_off))
    turning(exe, work)
    turning(exe, work, fft=True)
    turning_power(exe, work)
    body_pushed_by_rotor_force(exe, work)
    on_the_face(exe, work)
    steady_current_on_the_face(exe, work)
    ac_sector(exe, work)
    print("sliding stator sheet: passed")


if __name__ == "__main__":
    qvlib.main(body)
