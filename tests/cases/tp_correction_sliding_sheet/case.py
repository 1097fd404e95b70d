"""The time-periodic correction with a thin-conductor sheet beside a sliding face.

The box of ../sliding_stator_sheet (a magnet block in the mover above the
face z = 0.5, a sheet at rest in the stator at z = 0.25 across the period,
0.25 < y < 0.75), made anti-periodic along x with a pitch of 1 m: the magnet
slides at 100 m/s, one grid step a step, so the sheet sees a travelling
field of period T = 2 m / 100 m/s (16 steps) that changes sign every half
period. The sheet, 1 mm thick at 1e9 S/m (a quarter of its skin depth at
1 / T), started from rest screens the magnet's field at first, and that
current decays over several periods: the plain run's second period is
still 7 % off the settled one. THETA 1 (and THETA 2/3 for the full
anti-periodic correction placed back by N_BACK 2, against the plain run at
THETA 2/3).

- Against the last period of a long plain run of the same model (the
  settled period: its last two periods agree within 1e-6), the second period's
  Joule loss of the sheet at every step, after the anti-periodic full
  correction (N_CORRECT -8, TP_EEC_OPTION 0), the same placed back by
  N_BACK 2, and the simplified anti-periodic correction (TP_EEC_OPTION 1),
  lies within 1 % of the largest settled step loss, and the J x B drag on
  the sheet in the third period within 1 % of the settled drag; so do the
  third period's loss and the fourth period's drag after the periodic form
  (N_CORRECT 16, N_BACK 0 and 2), which leaves of the order of T / tau of
  the offset to its second correction (its second period 1.3 % off, its
  third period's drag 1.5 %, as the conductor meshed as a layer).
- The same conductor meshed as a layer two cells thick, under the same
  corrections: the sheet's corrected loss and drag in the periods held above
  within 1.5 % of the layer's (the sheet's current
  is uniform across its thickness; the settled losses differ by 0.7 %), and
  the plain runs likewise in the settled period.
- The frames exchanged (the sheet in the mover below the face, the magnet
  in the stator above): after the periodic form (N_CORRECT 16, N_BACK 0
  and 2) the third period's loss and the fourth period's drag within 1 % of
  the settled period of a long plain run of that model (the plain run's
  third period 5 % off). With the magnet's strength pulsating as
  cos(2 pi t / T) (the field the mover sees then repeats every half period,
  the stator's changes sign): after the anti-periodic full correction
  (N_CORRECT -8, N_BACK 0 and 2) the second period's loss and the third
  period's drag within 1 % of the settled period (the plain run's second
  period 140 % off). The simplified anti-periodic correction (TP_EEC_OPTION
  1) keeps the mover's unknowns as the steps left them: the mover's sheet,
  and the same conductor meshed as a layer, come as far off in the second
  period as the plain run (within 1 % of its figure), and the run warns once,
  naming the sheet's SMAT_ID or the layer's material; the stator's
  conductors under it raise no such warning.
- Below THETA 1 the simplified anti-periodic correction (TP_EEC_OPTION 1,
  negative N_CORRECT) with air cells of 0.5 mm right beside the conductor
  (sheet, and layer of two cells), at THETA 2/3 and, placed back by N_BACK 2,
  at THETA 1/2: the second period's loss and the third period's drag within
  1 % of the settled period of a long plain run at the same THETA. Before
  the air beside the corrected conductor was balanced against it after each
  correction, the loss in the second period was 150 times the settled one
  (layer and sheet alike, THETA 2/3), growing tenfold each period. A
  post-processing-only rerun of the layer's runs makes the same outputs.
- The sheet on the face itself (z = 0.5, the stator's top; its edges there
  take the grid's potentials at each position), against the settled period
  of a long plain run of that model (its second period 5 % off): after the
  anti-periodic full correction, the same placed back by N_BACK 2 and the
  simplified one, the second period's loss and the third period's drag
  within 1 %, at THETA 1 and 2/3 (the simplified one at 2/3 also with an
  air cell of 0.5 mm right below the sheet, 0.03 % there, where a sheet
  off the face is balanced against that air after each correction); after
  the periodic form placed back by N_BACK 2 the third period's loss and the
  fourth period's drag. A sheet of the mover on the face, the stator's
  magnet pulsating at the period: after the full anti-periodic correction
  placed back by N_BACK 1 and 2 at THETA 1 the second period's loss and
  the third period's drag within 1 % of the settled period of a long plain
  run (its second period 71 % off); the simplified correction keeps the
  mover's unknowns (the sheet's grid unknowns on the face among them): as
  far off as the plain run, with one warning naming the sheet; the
  periodic form, N_BACK 0 and THETA 2/3 stop right after the mesh is
  read.
- Under Newton's iterations and the fixed point (NON_LINEAR_METHOD 1) the
  air is balanced as well, at the period end's step matrix with the laws'
  tangents there: with back iron on a saturating law, the sheet and the
  layer beside air cells of 0.5 mm at THETA 2/3, after the simplified
  anti-periodic correction (N_BACK 0 and 2), the third period's loss and
  the fourth period's drag within 1 % of the settled period of a long plain
  run of the same iteration (its third period 4.8 % off), the second
  period's loss within 3 % (N_BACK 0) and 1 % (N_BACK 2).
- At THETA 1/2 from the field 0 with the magnet on at t = 0 (a start out
  of balance, which every step carries on undamped): a layer one cell thick
  of the mover on the face under the stator's magnet pulsating at the
  period, after the full anti-periodic correction (N_BACK 0 and 2), the
  third period's loss within 1 % of the settled period of the run whose
  magnet comes on over the first step (the plain run from that start
  settles 73 % off it), with one warning that the correction took the
  imbalance out; the stator's layer under the mover's sliding magnet (the
  imbalance in the mover's rows, which the correction keeps) within 1 % of
  the plain run's own settled period in the second period, without it.
- On the linear materials beside air cells of 0.5 mm, THETA 2/3, the
  fixed points of NON_LINEAR 1 (NON_LINEAR_METHOD 1 and -1, the layer; 1,
  the sheet) balance that air too: after the simplified anti-periodic
  correction the third period's loss and drag within 1 % of the settled
  period of the long plain run, the second period's loss within 1 % (the
  layer) and 3 % (the sheet, as under Newton's iterations on those
  materials); unbalanced, the layer lost 150 times the settled loss in its
  second period, its corrections falling at first, status 0.
- Solved by passes of full solves (NON_LINEAR 3; no air is balanced there)
  the layer and the sheet stop when the control input is read, and so does
  the sheet beside a CIRCUIT under any iteration. Beside those cells, what
  the refusal offers instead: the layer's simplified correction under
  Newton's iterations on the same linear materials, the full correction
  under passes of full solves, and the simplified one under them at
  THETA 1 bring the second period's loss and the third period's drag
  within 1 % of the settled period of a long plain run at the same THETA.
- The mover's layer on the face with the scalar potential (POTENTIAL 2),
  across the pitch and so on the anti-periodic boundary: the full
  anti-periodic correction below THETA 1 stops right after the mesh is read
  (its solves stalled from the step after the first correction on and its
  losses grew to 1e11 times the settled ones and more, status 3).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh  # noqa: E402
import qvlib  # noqa: E402

sheet_case = qvlib.sibling_case("sliding_stator_sheet", "sliding_stator_sheet_case")
base = sheet_case.base
SIGMA, D, ZC = 1.0e9, 0.001, sheet_case.ZC
ZS_LOW = [0.0, 0.125, ZC - D / 2, ZC, ZC + D / 2, 0.375, 0.5]
SHEET, LAYER = sheet_case.SHEET, sheet_case.LAYER
SPEED, HALF = 100.0, 8
STEPS = 2 * HALF
DT = 1.0 / (SPEED * HALF)
LONG_PERIODS = 60
PULSATING_PERIODS = 40  # the pulsating run's last two periods within 4e-7
# Air cells of 0.5 mm right beside the conductor (the layer's two cells).
THIN = 0.0005
ZS_THIN = [0.0, 0.125, ZC - D / 2 - THIN, ZC - D / 2, ZC, ZC + D / 2, ZC + D / 2 + THIN, 0.375, 0.5]
# THETA, N_BACK of the simplified anti-periodic correction beside them;
# ICCG_CONV 1e-10 at THETA 1/2, where the plain run's solves stall just
# above 1e-12.
THIN_CORRECTIONS = ((2.0 / 3.0, 0, None), (0.5, 2, 1.0e-10))
CORRECTIONS = (  # N_CORRECT, N_BACK, TP_EEC_OPTION, first period (0-based) held to 1 %
    (-HALF, 0, 0, 1),
    (-HALF, 2, 0, 1),
    (-HALF, 0, 1, 1),
    (STEPS, 0, 0, 2),
    (STEPS, 2, 0, 2),
)
# The sheet on the face: the stator's and the mover's z grid, and per THETA
# the corrections held (N_CORRECT, N_BACK, TP_EEC_OPTION, first period
# (0-based) held to 1 %).
ZS_ON_FACE, HIGH_ON_FACE = [0.0, 0.125, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
ON_FACE = (  # THETA, the stator's z grid, the corrections
    (1.0, ZS_ON_FACE, ((-HALF, 0, 0, 1), (-HALF, 2, 0, 1), (-HALF, 0, 1, 1), (STEPS, 2, 0, 2))),
    (2.0 / 3.0, ZS_ON_FACE, ((-HALF, 0, 1, 1), (-HALF, 2, 0, 1))),
    # An air cell of 0.5 mm right below the sheet.
    (2.0 / 3.0, ZS_ON_FACE[:-1] + [0.5 - THIN, 0.5], ((-HALF, 0, 1, 1),)),
)
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n" % (SHEET, SIGMA, D)


def material(layer, iron=False):
    """iron: back iron below z = 0.125."""
    m = sheet_case.material(layer, D)
    return (lambda c: base.IRON if c[2] < 0.125 else m(c)) if iron else m


def saturating_text():
    """The eddy input with the iron on the saturating B-H curve of the
    sliding sector case, Newton's iterations."""
    sector = qvlib.sibling_case("sliding_surface", "sliding_sector", "sector.py")
    materials = [(base.MAGNET, 0, 0, 1.0), (base.IRON, 0, 1, 100.0), (base.AIR, 0, 0, 1.0), (base.CONDUCTOR, 0, 0, 1.0)]
    return qvlib.control_input(materials=materials, source=base.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0, nonlinear=1, newton_conv=1.0e-11, curves=sector.curve_cards())


def text(sheet, periods, n_correct=0, n_back=0, option=0, theta=1.0, pulsating=False, saturating=False,
         switched_on=False):
    """pulsating: the magnet's strength follows cos(2 pi t / T) (the magnet
    in the stator, the sheet in the mover: the field the mover sees repeats
    every half period, the stator's changes sign); saturating: the iron on
    a saturating law, Newton's iterations; switched_on: the magnet comes on
    over the first step (times 1 - exp(-t / (DT / 20))), a start in
    balance."""
    steps = periods * STEPS
    t = saturating_text() if saturating else base.eddy_text()
    t = qvlib.swap(t, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)
    t = base.transient_input(t, 8, SPEED, steps, DT, SIGMA)
    t = qvlib.swap(t, "\n1 0 8 %d 0 0 1 0\n" % base.FACE_MAT, "\n1 1 8 %d 0 0 1 0\n" % base.FACE_MAT)
    t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 %d %d %d 0 0" % (steps, DT, n_correct, n_back, option))
    t = qvlib.with_card(t, "* TREE_GAUGE", "4 0 0 0 0 0")
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 1 0 0")
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if sheet:
        last = "%d 0 0 %r 1 0 0 0 0 0\n" % (base.CONDUCTOR, SIGMA)
        t = qvlib.swap(t, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n4 0 1\n").replace(last, last + SMAT, 1)
    if pulsating or switched_on:
        # C0 + C2 e^(-t/TEXP) + C4 cos(wt) + C6 e^(-t/TEXP) cos(wt)
        c = [0, 0, 0, 0, 1, 0, 0] if pulsating else [1, 0, 0, 0, 0, 0, 0]
        if switched_on:
            c[6 if pulsating else 2] = -1
        t = qvlib.swap(t, "MAGNET 1 1 1 0\n", "MAGNET 1 3 1 0\n")
        t = qvlib.swap(t, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
        t = qvlib.swap(t, "* MOTION *  NO_MOTIONS *",
                       "* TIME_ID * OPTION *\n3 0\n"
                       "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%s\n"
                       "*  TEXP   *   TCYCLE  *    PHASE   *\n%s %s 0\n* MOTION *  NO_MOTIONS *"
                       % (" ".join("%d" % v for v in c), "%r" % (DT / 20) if switched_on else "0",
                          "%r" % (STEPS * DT) if pulsating else "0"))
    if saturating:
        t = qvlib.with_card(t, "* STATIC", "0 0 0 1 2 1 0 0")
    return t


def run(exe, work, name, sheet, periods, n_correct=0, n_back=0, option=0, theta=1.0, zs=ZS_LOW, iccg=None,
        moving=False, pulsating=False, sheet_z=ZC, high=None, saturating=False, method=0, solve=None):
    """moving: the frames exchanged, the conductor in the mover below the
    face, the magnet in the stator above; sheet_z: the sheet's plane, high
    the upper mesh's z grid; saturating: back iron on a saturating law,
    solved by NON_LINEAR_METHOD method; solve: a change of the control
    input's nonlinear iteration."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, zs, high or base_high(), material(not sheet, saturating), base.FACE_MAT,
                 lower_moves=moving)
    if sheet:
        nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, zs, 1, material(False, saturating))
        faces = sheet_case.sheet_faces(node, zs.index(sheet_z))
        if moving:
            top = len(zs) - 1
            lines = [(base.FACE_MAT, node(0, j, top), node(0, j + 1, top)) for j in range(len(base.YS) - 1)]
            mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines, faces=faces)
        else:
            mesh.write_native(rundir + "/pre_geom", nodes, hexes, faces=faces)
    t = text(sheet, periods, n_correct, n_back, option, theta, pulsating, saturating)
    if method != 0:
        t = qvlib.with_card(t, "* NON_LINEAR_CONV", "1e-11 1.0 100 0 0 0 0 %d" % method)
    if iccg is not None:
        t = qvlib.swap(t, "1e-12 1.0 100 1000", "%g 1.0 100 1000" % iccg)
    if solve is not None:
        t = solve(t)
    doc = qvlib.run(exe, rundir, t)
    key = str(SHEET if sheet else LAYER)
    loss = doc["HEAT"]["JOULE"][key]
    drag = [f[0] for f in doc["FORCE_J_B"]["FORCE"][key]]
    if len(loss) != periods * STEPS or len(drag) != periods * STEPS:
        qvlib.fail("%s: %d losses and %d forces for %d steps" % (name, len(loss), len(drag), periods * STEPS))
    return loss, drag


def base_high():
    return sheet_case.ZS_HIGH


def period(values, p):
    return values[p * STEPS:(p + 1) * STEPS]


def off(values, reference):
    return max(abs(a - b) for a, b in zip(values, reference)) / max(abs(r) for r in reference)


def full_passes(t):
    """Nonlinear materials solved by passes of full solves (NON_LINEAR 3)."""
    return qvlib.with_card(t, "* STATIC", "0 0 0 1 2 3 0 0")


def fixed_point(t, method=1):
    """NON_LINEAR 1 (on the linear materials) solved by the fixed-point
    method (NON_LINEAR_METHOD 1 or -1), or by Newton's iterations (method 0)."""
    t = qvlib.with_card(t, "* STATIC", "0 0 0 1 2 1 0 0")
    return qvlib.with_card(t, "* NON_LINEAR_CONV", "1e-11 1.0 30 0 0 0 0 %d" % method)


def newton(t):
    return fixed_point(t, 0)


def saturating(exe, work, failures):
    """Back iron (z < 0.125) on the saturating B-H curve of the sliding
    sector case, air cells of 0.5 mm beside the conductor, THETA 2/3, solved
    by Newton's iterations (about ten a step) and by the fixed point
    (NON_LINEAR_METHOD 1): after the simplified anti-periodic correction
    (N_BACK 0 and 2) the third period's loss and the fourth period's drag
    within 1 % of the settled period of a long plain run of the same
    iteration (its third period 4.8 % off); the second period's loss within
    3 % (N_BACK 0) and 1 % (N_BACK 2). Unbalanced, the layer's corrections
    grew until the guard ended the run."""
    theta = 2.0 / 3.0
    for iteration, method in (("Newton", 0), ("fixed point", 1)):
        for name, sheet in (("sheet", True), ("layer", False)):
            tag = "%s_saturating%s" % (name, "_fixed_point" if method else "")
            loss, drag = run(exe, work, tag + "_plain", sheet, LONG_PERIODS, theta=theta, zs=ZS_THIN,
                             saturating=True, method=method)
            reference = (loss[-STEPS:], drag[-STEPS:])
            plain = off(period(loss, 2), reference[0])
            for n_back, second in ((0, 0.03), (2, 0.01)):
                label = "%s, saturating back iron (%s), air cells of 0.5 mm, THETA 2/3, TP_EEC_OPTION 1 N_BACK %d" % (
                    name, iteration, n_back)
                loss, drag = run(exe, work, "%s_%d" % (tag, n_back), sheet, 4, -HALF, n_back, 1, theta, ZS_THIN,
                                 saturating=True, method=method)
                lo2, lo, dr = (off(period(loss, 1), reference[0]), off(period(loss, 2), reference[0]),
                               off(period(drag, 3), reference[1]))
                print("  %s: loss of period 2 %.2e, of period 3 %.2e (plain %.2e), drag of period 4 %.2e off"
                      % (label, lo2, lo, plain, dr))
                if lo2 > second or lo > 0.01 or dr > 0.01 or plain < 0.03:
                    failures.append("%s: %.2e / %.2e / %.2e off the settled period (plain %.2e)"
                                    % (label, lo2, lo, dr, plain))


# The mover's sheet on the face: the forms that stop right after the mesh
# is read (N_CORRECT, N_BACK, TP_EEC_OPTION, THETA, the cause named).
MOVER_ON_FACE_STOPPED = (
    (STEPS, 2, 0, 1.0, "with the periodic form (N_CORRECT positive)"),
    (-HALF, 0, 0, 1.0, "with N_BACK 0"),
    (-HALF, 2, 0, 2.0 / 3.0, "with THETA 0.666667"),
)


def mover_on_face(exe, work, failures):
    """The mover's sheet on the face (z = 0.5, the mover below it) under
    the stator's magnet pulsating at the period (the field the mover sees
    repeats every half period): after the full anti-periodic correction
    placed back by N_BACK 1 and 2 at THETA 1 the second period's loss and
    the third period's drag within 1 % of the settled period of a long
    plain run (its second period 71 % off). Its face values are corrected
    in the mover's frame. The simplified correction (N_BACK 0 and 2) keeps
    the mover's unknowns: the second period as far off as the plain run's
    (within 1 % of its figure), with one warning naming the sheet. The
    other forms stop right after the mesh is read, naming why."""
    face = dict(zs=ZS_ON_FACE, sheet_z=0.5, high=HIGH_ON_FACE, moving=True, pulsating=True)
    loss, drag = run(exe, work, "face_mover_plain", True, PULSATING_PERIODS, **face)
    reference = (loss[-STEPS:], drag[-STEPS:])
    plain = off(period(loss, 1), reference[0])
    for n_back in (1, 2):
        label = "the mover's sheet on the face, pulsating magnet, N_CORRECT %d N_BACK %d" % (-HALF, n_back)
        corrected_loss, corrected_drag = run(exe, work, "face_mover_%d" % n_back, True, 3, -HALF, n_back, **face)
        lo, dr = off(period(corrected_loss, 1), reference[0]), off(period(corrected_drag, 2), reference[1])
        print("  %s: loss of period 2 %.2e (plain %.2e), drag of period 3 %.2e off" % (label, lo, plain, dr))
        if lo > 0.01 or dr > 0.01 or plain < 0.3:
            failures.append("%s: %.2e / %.2e off the settled period (plain %.2e)" % (label, lo, dr, plain))
    # The simplified correction keeps the mover's unknowns, the sheet's grid
    # unknowns on the face among them: the sheet comes as far off as in the
    # plain run, and the run warns once, naming it.
    for n_back in (0, 2):
        label = "the mover's sheet on the face, pulsating magnet, TP_EEC_OPTION 1 N_BACK %d" % n_back
        simplified, _ = run(exe, work, "face_mover_simplified_%d" % n_back, True, 2, -HALF, n_back, 1, **face)
        corrected = off(period(simplified, 1), reference[0])
        err = open(os.path.join(work, "face_mover_simplified_%d" % n_back, ".stderr"), errors="replace").read()
        warned = err.count("the eddy currents of the rotor mesh's conductors (the thin-conductor sheet of SMAT_ID %d "
                           "among them)" % SHEET)
        print("  %s: loss of period 2 %.2e off (plain %.2e); warned %d times" % (label, corrected, plain, warned))
        if warned != 1 or abs(corrected - plain) > 0.01 * plain:
            failures.append("%s: %.2e off (plain %.2e), warned %d times" % (label, corrected, plain, warned))
    rundir = os.path.join(work, "face_mover_stopped")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, ZS_ON_FACE, HIGH_ON_FACE, material(False), base.FACE_MAT, lower_moves=True)
    nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, ZS_ON_FACE, 1, material(False))
    top = len(ZS_ON_FACE) - 1
    lines = [(base.FACE_MAT, node(0, j, top), node(0, j + 1, top)) for j in range(len(base.YS) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines, faces=sheet_case.sheet_faces(node, top))
    for n_correct, n_back, option, theta, why in MOVER_ON_FACE_STOPPED:
        qvlib.expect_stopped_after_mesh(exe, rundir, text(True, 3, n_correct, n_back, option, theta, pulsating=True),
                                        "The time-periodic correction beside a sheet of a moving mesh on a sliding "
                                        "face is built in the full anti-periodic form (TP_EEC_OPTION 0, N_CORRECT "
                                        "negative) at THETA 1 placed back by N_BACK 1 or more, and in the simplified "
                                        "one (TP_EEC_OPTION 1, which keeps that mesh's unknowns), and is not "
                                        "available in this build " + why, "system_matrices")


# A layer one cell thick (D) right below the face, started from the field 0
# with the magnet on at t = 0 at THETA 1/2: the layer's mesh moves (the
# stator's magnet pulsating at the period, the start out of balance in the
# stator's rows) or rests (the mover's magnet sliding, out of balance in the
# mover's rows); N_BACK, the first period (0-based) held to 1 %, and whether
# of the settled period of the run started in balance (the correction
# takes the imbalance out, and says so) or of the plain run's own (it keeps
# it, as that run does).
ZS_FACE_LAYER = ZS_ON_FACE[:-1] + [0.5 - D, 0.5]


def face_layer(c):
    """The layer one cell thick (D) right below the face across the pitch,
    the magnet in the upper mesh."""
    if c[2] > 0.5:
        magnet = abs(c[2] - 0.6875) < 1e-9 and 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75
        return base.MAGNET if magnet else base.AIR
    return LAYER if c[2] > 0.5 - D and 0.25 < c[1] < 0.75 else base.AIR


OUT_OF_BALANCE = ((True, 0, 2, True), (True, 2, 2, True), (False, 1, 1, False), (False, 2, 1, False))
OUT_OF_BALANCE_MESSAGE = "the full time-periodic correction takes the start's imbalance out"


def out_of_balance(exe, work, failures):
    """At THETA 1/2 a start from the field 0 with the magnet on leaves the
    air's rows an imbalance that every step carries on undamped: the plain
    run settles on a period of its own, far from that of the same run with
    the magnet switched on over the first step (a start in balance, whose
    settled period is the periodic state). With the stator's magnet
    pulsating at the period the full anti-periodic correction from the
    start out of balance meets the periodic state in the third period (the
    mover's layer) and says once that it took the imbalance out; before,
    it came 80 to 90 % off it in every period, and 10 to 17 % off the plain
    run's own period. Under the mover's sliding magnet (the stator's layer)
    the imbalance lies in the mover's rows, which the correction keeps: it
    meets the plain run's period in the second period, without a word."""
    def run_layer(name, moving, periods, n_correct=0, n_back=0, switched_on=False):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, base.XS, base.YS, ZS_FACE_LAYER, HIGH_ON_FACE, face_layer, base.FACE_MAT,
                     lower_moves=moving)
        t = text(False, periods, n_correct, n_back, 0, 0.5, pulsating=moving, switched_on=switched_on)
        doc = qvlib.run(exe, rundir, qvlib.swap(t, "1e-12 1.0 100 1000", "1e-11 1.0 100 1000"))
        loss = doc["HEAT"]["JOULE"][str(LAYER)]
        if len(loss) != periods * STEPS:
            qvlib.fail("%s: %d losses for %d steps" % (name, len(loss), periods * STEPS))
        return loss, open(os.path.join(rundir, ".stderr"), errors="replace").read()

    for moving in (True, False):
        side = "mover" if moving else "stator"
        balanced, _ = run_layer("out_of_balance_%s_switched_on" % side, moving, PULSATING_PERIODS, switched_on=True)
        settled = balanced[-STEPS:]
        plain, _ = run_layer("out_of_balance_%s_plain" % side, moving, PULSATING_PERIODS)
        change = off(settled, balanced[-2 * STEPS:-STEPS])
        kept = off(plain[-STEPS:], settled)
        print("%s's layer on the face, THETA 1/2: the plain run from the start out of balance settles %.2e off the "
              "run switched on (its last two periods within %.1e)" % (side, kept, change))
        if change > 1e-6 or kept < 0.1:
            failures.append("%s's layer out of balance: the plain runs %.2e apart (settled to %.1e)"
                            % (side, kept, change))
        for layer_moves, n_back, held, taken_out in OUT_OF_BALANCE:
            if layer_moves != moving:
                continue
            loss, err = run_layer("out_of_balance_%s_%d" % (side, n_back), moving, held + 2, -HALF, n_back)
            lo = off(period(loss, held), settled if taken_out else plain[-STEPS:])
            told = err.count(OUT_OF_BALANCE_MESSAGE)
            print("  N_CORRECT %d N_BACK %d from the start out of balance: loss of period %d %.2e off the settled "
                  "period of the %s; told %d times" % (-HALF, n_back, held + 1, lo,
                                                       "start in balance" if taken_out else "plain run", told))
            if lo > 0.01 or told != (1 if taken_out else 0):
                failures.append("%s's layer out of balance, N_BACK %d: %.2e off, told %d times"
                                % (side, n_back, lo, told))


# The mover's layer on the face with the scalar potential (POTENTIAL 2),
# across the pitch and so on the anti-periodic boundary, under the full
# anti-periodic correction below THETA 1: the run stops right after the
# mesh is read (its solves stalled from the step after the first correction
# on, the losses grew to 1e11 times the settled ones and more, status 3).
# THETA, N_BACK, the magnet switched on over the first step.
PERIODIC_LAYER_STOPPED = ((2.0 / 3.0, 2, False), (0.6, 1, True), (0.5, 0, True))


def periodic_layer_stopped(exe, work):
    rundir = os.path.join(work, "periodic_layer_stopped")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, ZS_FACE_LAYER, HIGH_ON_FACE, face_layer, base.FACE_MAT, lower_moves=True)
    for theta, n_back, switched_on in PERIODIC_LAYER_STOPPED:
        t = text(False, 3, -HALF, n_back, 0, theta, pulsating=True, switched_on=switched_on)
        t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 0 0")
        qvlib.expect_stopped_after_mesh(exe, rundir, t, "the time-periodic correction (N_CORRECT %d, N_BACK %d) with "
                                        "TP_EEC_OPTION 0 at THETA %g beside an eddy-current conductor of the rotor "
                                        "mesh on a face with the scalar potential (POTENTIAL 2 or 3) that reaches a "
                                        "periodic boundary is not available in this build" % (-HALF, n_back, theta),
                                        "system_matrices",
                                        label="the mover's layer with the scalar potential, THETA %.3g, N_BACK %d"
                                        % (theta, n_back))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    settled, corrected = {}, {}
    for name, sheet in (("sheet", True), ("layer", False)):
        loss, drag = run(exe, work, name + "_plain", sheet, LONG_PERIODS)
        settled[name] = (loss[-STEPS:], drag[-STEPS:])
        change = off(loss[-STEPS:], loss[-2 * STEPS:-STEPS])
        second = off(period(loss, 1), settled[name][0])
        print("%s plain: settled loss %.4f W, drag %.5f N (last two periods within %.1e); second period %.2e off"
              % (name, loss[-1], drag[-1], change, second))
        if change > 1e-6 or second < 0.03:
            failures.append("%s: the plain run does not settle slowly (%.2e, %.2e)" % (name, change, second))
        for n_correct, n_back, option, held in CORRECTIONS:
            label = "%s N_CORRECT %d N_BACK %d TP_EEC_OPTION %d" % (name, n_correct, n_back, option)
            loss, drag = run(exe, work, "%s_%d_%d_%d" % (name, n_correct, n_back, option), sheet, held + 2,
                             n_correct, n_back, option)
            corrected[(name, n_correct, n_back, option)] = (period(loss, held), period(drag, held + 1))
            lo, dr = off(period(loss, held), settled[name][0]), off(period(drag, held + 1), settled[name][1])
            print("  %s: loss of period %d %.2e, drag of period %d %.2e off the settled period"
                  % (label, held + 1, lo, held + 2, dr))
            if lo > 0.01 or dr > 0.01:
                failures.append("%s: %.2e / %.2e off the settled period" % (label, lo, dr))
            err = open(os.path.join(work, "%s_%d_%d_%d" % (name, n_correct, n_back, option), ".stderr"),
                       errors="replace").read()
            if "eddy currents of the rotor mesh" in err:
                failures.append("%s: warned of the rotor's conductors, which it has none of" % label)
    for what, k in (("loss", 0), ("drag", 1)):
        d = off(settled["sheet"][k], settled["layer"][k])
        print("settled %s: sheet against layer %.2e" % (what, d))
        if d > 0.015:
            failures.append("settled %s: the sheet %.2e off the layer" % (what, d))
    for n_correct, n_back, option, _ in CORRECTIONS:
        s, l = corrected[("sheet", n_correct, n_back, option)], corrected[("layer", n_correct, n_back, option)]
        d = max(off(s[0], l[0]), off(s[1], l[1]))
        print("N_CORRECT %d N_BACK %d TP_EEC_OPTION %d: sheet against layer %.2e" % (n_correct, n_back, option, d))
        if d > 0.015:
            failures.append("N_CORRECT %d N_BACK %d TP_EEC_OPTION %d: the sheet %.2e off the layer"
                            % (n_correct, n_back, option, d))
    # THETA 2/3: the full anti-periodic correction placed back by N_BACK 2.
    loss, drag = run(exe, work, "sheet_plain_theta_67", True, LONG_PERIODS, theta=2.0 / 3.0)
    corrected_loss, corrected_drag = run(exe, work, "sheet_-8_2_0_theta_67", True, 3, -HALF, 2, 0, 2.0 / 3.0)
    lo, dr = off(period(corrected_loss, 1), loss[-STEPS:]), off(period(corrected_drag, 2), drag[-STEPS:])
    plain = off(period(loss, 1), loss[-STEPS:])
    print("THETA 2/3, N_CORRECT -8 N_BACK 2: loss of period 2 %.2e (plain %.2e), drag of period 3 %.2e off" % (lo, plain, dr))
    if lo > 0.01 or dr > 0.01 or plain < 0.03:
        failures.append("THETA 2/3: the corrected sheet %.2e / %.2e off the settled period (plain %.2e)" % (lo, dr, plain))
    # The sheet in the mover under the magnet of the stator: the periodic
    # form (the anti-periodic one wants stator sources that change sign).
    loss, drag = run(exe, work, "mover_sheet_plain", True, LONG_PERIODS, moving=True)
    for n_back in (0, 2):
        corrected_loss, corrected_drag = run(exe, work, "mover_sheet_%d_%d" % (STEPS, n_back), True, 4, STEPS, n_back,
                                             moving=True)
        lo, dr = off(period(corrected_loss, 2), loss[-STEPS:]), off(period(corrected_drag, 3), drag[-STEPS:])
        plain = off(period(loss, 2), loss[-STEPS:])
        print("mover's sheet, N_CORRECT %d N_BACK %d: loss of period 3 %.2e (plain %.2e), drag of period 4 %.2e off"
              % (STEPS, n_back, lo, plain, dr))
        if lo > 0.01 or dr > 0.01 or plain < 0.03:
            failures.append("the mover's sheet, N_BACK %d: %.2e / %.2e off the settled period (plain %.2e)"
                            % (n_back, lo, dr, plain))
    # The anti-periodic form beside the mover's sheet: the stator's magnet
    # pulsating at the period, so that the field the mover sees repeats every
    # half period and the stator's changes sign.
    loss, drag = run(exe, work, "mover_sheet_pulsating_plain", True, PULSATING_PERIODS, moving=True, pulsating=True)
    pulsating_plain = loss
    plain = off(period(loss, 1), loss[-STEPS:])
    for n_back in (0, 2):
        corrected_loss, corrected_drag = run(exe, work, "mover_sheet_pulsating_%d" % n_back, True, 3, -HALF, n_back,
                                             moving=True, pulsating=True)
        lo, dr = off(period(corrected_loss, 1), loss[-STEPS:]), off(period(corrected_drag, 2), drag[-STEPS:])
        print("mover's sheet, pulsating magnet, N_CORRECT %d N_BACK %d: loss of period 2 %.2e (plain %.2e), drag of "
              "period 3 %.2e off" % (-HALF, n_back, lo, plain, dr))
        if lo > 0.01 or dr > 0.01 or plain < 0.5:
            failures.append("the mover's sheet under the anti-periodic correction, N_BACK %d: %.2e / %.2e off the "
                            "settled period (plain %.2e)" % (n_back, lo, dr, plain))
    # The simplified anti-periodic correction keeps the rotor's unknowns as
    # the steps left them: a conductor of the mover (the sheet, and the same
    # conductor meshed as a layer) settles as in the plain run, and the run
    # warns once, naming it.
    for name, sheet, named in (("sheet", True, "the thin-conductor sheet of SMAT_ID %d" % SHEET),
                               ("layer", False, "material %d" % LAYER)):
        if not sheet:
            pulsating_plain, _ = run(exe, work, "mover_layer_pulsating_plain", False, PULSATING_PERIODS, moving=True,
                                     pulsating=True)
        simplified, _ = run(exe, work, "mover_%s_pulsating_simplified" % name, sheet, 2, -HALF, 0, 1, moving=True,
                            pulsating=True)
        settled_loss = pulsating_plain[-STEPS:]
        plain_off = off(period(pulsating_plain, 1), settled_loss)
        corrected_off = off(period(simplified, 1), settled_loss)
        err = open(os.path.join(work, "mover_%s_pulsating_simplified" % name, ".stderr"), errors="replace").read()
        warned = err.count("Warning: N_CORRECT -8 with TP_EEC_OPTION 1: the simplified anti-periodic correction does "
                           "not take out a start-up offset of the eddy currents of the rotor mesh's conductors (%s "
                           "among them)" % named)
        told = "the full correction (TP_EEC_OPTION 0)" in err
        print("mover's %s, pulsating magnet, simplified anti-periodic correction: loss of period 2 %.2e off (plain "
              "%.2e); warned %d times" % (name, corrected_off, plain_off, warned))
        if warned != 1 or not told or abs(corrected_off - plain_off) > 0.01 * plain_off or plain_off < 0.5:
            failures.append("the mover's %s under the simplified anti-periodic correction: %.2e off (plain %.2e), "
                            "warned %d times" % (name, corrected_off, plain_off, warned))
    # Below THETA 1 the simplified anti-periodic correction beside thin air
    # cells, against the settled period of the plain run at the same THETA.
    thin_settled = {}
    for theta, n_back, iccg in THIN_CORRECTIONS:
        for name, sheet in (("sheet", True), ("layer", False)):
            label = "%s, air cells of 0.5 mm, THETA %.3g, TP_EEC_OPTION 1 N_BACK %d" % (name, theta, n_back)
            tag = "%s_thin_%d" % (name, round(100 * theta))
            loss, drag = run(exe, work, tag + "_plain", sheet, LONG_PERIODS, theta=theta, zs=ZS_THIN, iccg=iccg)
            reference = (loss[-STEPS:], drag[-STEPS:])
            thin_settled[(tag, theta)] = reference
            plain = off(period(loss, 1), reference[0])
            loss, drag = run(exe, work, tag + "_simplified", sheet, 3, -HALF, n_back, 1, theta, ZS_THIN, iccg)
            lo, dr = off(period(loss, 1), reference[0]), off(period(drag, 2), reference[1])
            print("  %s: loss of period 2 %.2e (plain %.2e), drag of period 3 %.2e off" % (label, lo, plain, dr))
            if lo > 0.01 or dr > 0.01 or plain < 0.03:
                failures.append("%s: %.2e / %.2e off the settled period (plain %.2e)" % (label, lo, dr, plain))
            # The stored corrections hold the balanced air: a post-processing
            # rerun makes the same outputs.
            t = text(sheet, 3, -HALF, n_back, 1, theta)
            t = qvlib.swap(t, "1e-12 1.0 100 1000", "%g 1.0 100 1000" % iccg) if iccg is not None else t
            if not sheet and not qvlib.post_only_rerun_reproduces(
                    exe, os.path.join(work, tag + "_simplified"), t,
                    lambda d, doc: (doc.get("HEAT"), doc.get("FORCE_J_B"), open(os.path.join(d, "magnetic")).read())):
                failures.append("%s: the post-processing-only rerun does not reproduce the outputs" % label)
    # The sheet on the face (z = 0.5, the stator's top): its edges there
    # take the grid's potentials at each position.
    for theta, zs, rows in ON_FACE:
        tag = "face_%d_%d" % (round(100 * theta), len(zs))
        loss, drag = run(exe, work, tag + "_plain", True, LONG_PERIODS, theta=theta, zs=zs, sheet_z=0.5,
                         high=HIGH_ON_FACE)
        reference = (loss[-STEPS:], drag[-STEPS:])
        plain = off(period(loss, 1), reference[0])
        for n_correct, n_back, option, held in rows:
            label = "sheet on the face%s, THETA %.3g, N_CORRECT %d N_BACK %d TP_EEC_OPTION %d" % (
                ", air cells of 0.5 mm below" if zs != ZS_ON_FACE else "", theta, n_correct, n_back, option)
            loss, drag = run(exe, work, "%s_%d_%d_%d" % (tag, n_correct, n_back, option), True, held + 2, n_correct,
                             n_back, option, theta, zs, sheet_z=0.5, high=HIGH_ON_FACE)
            lo, dr = off(period(loss, held), reference[0]), off(period(drag, held + 1), reference[1])
            print("  %s: loss of period %d %.2e (plain %.2e in period 2), drag of period %d %.2e off"
                  % (label, held + 1, lo, plain, held + 2, dr))
            if lo > 0.01 or dr > 0.01 or plain < 0.03:
                failures.append("%s: %.2e / %.2e off the settled period (plain %.2e)" % (label, lo, dr, plain))
    # A sheet of the mover on the face under the stator's magnet pulsating at
    # the period: the full anti-periodic correction placed back at THETA 1;
    # the other forms stop right after the mesh is read.
    mover_on_face(exe, work, failures)
    # At THETA 1/2 from a start out of balance the full correction meets the
    # periodic state of the start in balance.
    out_of_balance(exe, work, failures)
    # With the scalar potential there, on the anti-periodic boundary, the full
    # correction below THETA 1 stops right after the mesh is read.
    periodic_layer_stopped(exe, work)
    # Newton's iterations balance the air as well, at the period end's step
    # matrix with the laws' tangents there: with saturating back iron.
    saturating(exe, work, failures)
    # The fixed points of NON_LINEAR 1 balance the air beside the corrected
    # conductor as Newton's iterations do, on the linear materials as well.
    theta = 2.0 / 3.0
    for name, sheet, method, second in (("layer", False, 1, 0.01), ("layer", False, -1, 0.01),
                                        ("sheet", True, 1, 0.03)):
        label = "%s, air cells of 0.5 mm, THETA 2/3, TP_EEC_OPTION 1, NON_LINEAR_METHOD %d" % (name, method)
        reference = thin_settled[("%s_thin_67" % name, theta)]
        loss, drag = run(exe, work, "%s_thin_fixed_point_%d" % (name, method), sheet, 3, -HALF, 0, 1, theta, ZS_THIN,
                         solve=lambda t, m=method: fixed_point(t, m))
        lo2, lo, dr = (off(period(loss, 1), reference[0]), off(period(loss, 2), reference[0]),
                       off(period(drag, 2), reference[1]))
        print("  %s: loss of period 2 %.2e, of period 3 %.2e, drag of period 3 %.2e off" % (label, lo2, lo, dr))
        if lo2 > second or lo > 0.01 or dr > 0.01:
            failures.append("%s: %.2e / %.2e / %.2e off the settled period" % (label, lo2, lo, dr))
    # Passes of full solves (NON_LINEAR 3) balance no air there: unbalanced,
    # the layer's corrections fell at first and then grew, its second period
    # 150 times the settled loss with status 0 over two periods. Layer and
    # sheet stop when the control input is read.
    for name, sheet in (("layer_passes", False), ("sheet_passes", True)):
        qvlib.expect_refused_at_input(exe, os.path.join(work, name), full_passes(text(sheet, 2, -HALF, 0, 1, theta)),
                                      "**** NON_LINEAR 3 with N_CORRECT -8, TP_EEC_OPTION 1 and THETA 0.666667 in a "
                                      "sliding run: the simplified anti-periodic correction below THETA 1 solved by "
                                      "passes of full solves is not available in this build")
    # Beside a CIRCUIT (a coil series on a supply) the sheet stops there
    # under any iteration.
    circuit = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
               "COIL 2 0 1 0 0 0 0\nLOOP 1000 0.3 -0.5 0 0\nEND\nCIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  "
               "REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n2\n"
               "* R *\n1.0\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n*END of SOURCE *")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "sheet_circuit"),
                                  qvlib.swap(text(True, 2, -HALF, 0, 1, 2.0 / 3.0), "*END of SOURCE *", circuit),
                                  "N_CORRECT -8 with TP_EEC_OPTION 1 at THETA 0.666667 with thin conductors beside "
                                  "sliding surfaces with passes of full solves (NON_LINEAR 3) or with a CIRCUIT or "
                                  "NETWORK is not available")
    # What the refusal offers instead settles beside the layer's thin air
    # cells: Newton's iterations (on the same linear materials), and under
    # passes of full solves the full correction, or THETA 1; the second period's
    # loss and the third period's drag within 1 % of the settled period of a
    # long plain run at the same THETA (the plain run's second period 7 % off).
    for label, theta, option, solve in (("Newton's iterations, THETA 2/3", 2.0 / 3.0, 1, newton),
                                        ("passes of full solves, full correction, THETA 2/3", 2.0 / 3.0, 0,
                                         full_passes),
                                        ("passes of full solves, THETA 1", 1.0, 1, full_passes)):
        tag = "layer_thin_%d" % round(100 * theta)
        if (tag, theta) not in thin_settled:
            loss, drag = run(exe, work, tag + "_plain", False, LONG_PERIODS, theta=theta, zs=ZS_THIN)
            thin_settled[(tag, theta)] = (loss[-STEPS:], drag[-STEPS:])
        reference = thin_settled[(tag, theta)]
        loss, drag = run(exe, work, tag + "_instead_%d" % option, False, 3, -HALF, 0, option, theta, ZS_THIN,
                         solve=solve)
        lo, dr = off(period(loss, 1), reference[0]), off(period(drag, 2), reference[1])
        print("  layer, air cells of 0.5 mm, TP_EEC_OPTION %d, %s: loss of period 2 %.2e, drag of period 3 %.2e off"
              % (option, label, lo, dr))
        if lo > 0.01 or dr > 0.01:
            failures.append("layer beside thin air cells, %s: %.2e / %.2e off the settled period" % (label, lo, dr))
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction with a sliding stator sheet: passed")


if __name__ == "__main__":
    qvlib.main(body)
