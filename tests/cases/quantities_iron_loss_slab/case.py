"""Iron loss of a slab (thickness 10 mm, mu_r 1, no conductivity) in the
uniform field B(t) = B0 cos(w t) along z (f = 50 Hz, B0 = 1.5 T), so that B
in every slab element is exactly the applied field. The slab's loss card
takes a loss frame (COORD_ID 1) whose x axis is the global z axis. A
transient run of two periods of 16 steps averages the second period
(AVERAGE 1) and reports the iron loss of the slab:
- Bmax method (print IRON_LOSS 1, exponents 2): eddy MD f^2 Ke B0^2 V and
  hysteresis MD f Kh B0^2 V (coefficients per unit mass);
- min-max method (print IRON_LOSS 2): the same hysteresis loss (one major
  loop), and the eddy-current loss MD Ke / (2 pi^2) times the mean of the
  squared rates (B_k - B_k-1)^2 / dt^2 over the N - 1 rates of the period,
  times V.
The totals are printed in "output" (W) and filed in output.json (IRON_LOSS /
LOSS / TOTAL and per material); the "iron_loss" result file holds per element
the loss densities and losses, whose sum is the total. A laminated run
(IRON_LOSS -1) and an AC run with a complex permeability follow (their
functions say what they check)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

D, AIR, CELLS = 0.01, 0.005, 4
H = D / CELLS
STEPS, F, B0 = 16, 50.0, 1.5
MU_I, PACKING = 1000.0, 0.95
MD, KE, KH = 7650.0, 1.0e-4, 0.02
SHEET, SIGMA, F_SHEET = 0.35e-3, 2.0e6, 5.0
TOL = 1e-5  # the solver tolerance 1e-10 on rates of 16 steps a period


swap = qvlib.swap


def control(method, kind=1, f=F, sigma=0.0, fft=False, static=False, average=1, fmt=2, packing=None):
    """packing: the slab as laminated iron of a straight curve mu_i = MU_I mu0
    with that packing factor, its sheets' normal along x, in the applied
    field B0 / MU_I (a static nonlinear run)."""
    applied = B0 / MU_I if packing else B0
    unif = qvlib.unif(0.0, 0.0, applied).replace(" 0\n", " 1\n")
    nonlinear = {}
    if packing:
        nonlinear = dict(nonlinear=1, newton_conv=1.0e-10, newton_iterations=60,
                         curves="1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 2\n0 0\n1e6 %.17g\n" % (MU_I * qvlib.MU0 * 1e6))
    t = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                            source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                            iccg_conv=1.0e-10, tree_gauge=0, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, H)],
                            ht0_planes=[(0, 0, 1, 0), (0, 0, 1, H), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)],
                            b_integ_section="* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % f
                            if method == 1 and not fft else "", **nonlinear)
    if kind == 1:
        card = "* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n1 %r %r %r\n" % (MD, KE, KH)
    else:
        card = ("* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  * THICKNESS * 1D_TYPE *\n1 %r %r %r %r 1\n"
                % (MD, KE, KH, SHEET))
    if packing:
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 1 0 %r %r 0 %d 0 0\n0 1 0 0\n%s" % (MU_I, packing, kind, card))
    else:
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 %d 0 0\n%s" % (sigma, kind, card))
    t = swap(t, "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n",
             "*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n"
             "1 1 0 0 0\n*                           *    EX_X  *    EX_Y   *   EX_Z  *\n0 0 1\n"
             "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n1 0 0\n")
    dt = 1.0 / (f * STEPS)
    stored = 2 * STEPS + 2
    if not static:
        t = swap(t, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, dt))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d 1 0 0 0\n" % (STEPS + 1, stored - 1, STEPS))
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n%d 1 0 0 %d 1 0 0 0 %d\n" % (fmt, average, 1 if fft else 0) +
             ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % f if fft else "") +
             ("* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" if fft and average == 0 else ""))
    t = swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 1 0 0\n")
    t = swap(t, "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n", "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 %d\n" % method)
    t = swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
             "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n" % (1.0 / f))
    return t


def printed_totals(rundir):
    text = open(os.path.join(rundir, "output")).read()
    if "Total iron loss  in regions" not in text:
        qvlib.fail("%s: no iron-loss table" % rundir)
    rows = text.split("Total iron loss  in regions")[-1].splitlines()
    mat = [r.split() for r in rows if r.split()[:1] == ["1"]][0]
    total = [r.split() for r in rows if r.split()[:1] == ["Total"]][0]
    return [float(v) for v in mat[1:3]], [float(v) for v in total[1:3]]


def file_sums(rundir):
    """Sum of the eddy and hysteresis losses (columns 2 and 4) of the element rows of "iron_loss"."""
    e = h = 0.0
    rows = 0
    for line in open(os.path.join(rundir, "iron_loss")):
        s = line.split()
        if len(s) == 7 and s[0].isdigit():
            e += float(s[2])
            h += float(s[4])
            rows += 1
    return e, h, rows


def check(what, got, want, tol=TOL):
    if abs(got - want) > tol * abs(want):
        qvlib.fail("%s: %.9e W, expected %.9e W" % (what, got, want))
    print("%s: %.9e W against %.9e W" % (what, got, want))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + H * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    elements = qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], H)
    V = D * H * H
    dt = 1.0 / (F * STEPS)
    samples = [B0 * math.cos(2 * math.pi * F * k * dt) for k in range(STEPS + 1, 2 * STEPS + 1)]
    rates = sum(((b - a) / dt) ** 2 for a, b in zip(samples, samples[1:])) / (STEPS - 1)
    hysteresis = MD * F * KH * B0 ** 2 * V
    want = {1: (MD * F ** 2 * KE * B0 ** 2 * V, hysteresis),
            2: (MD * KE / (2 * math.pi ** 2) * rates * V, hysteresis)}
    got = {}
    for method in (1, 2):
        rundir = os.path.join(work, "method%d" % method)
        doc = qvlib.run(exe, rundir, control(method), mesh)
        mat, total = printed_totals(rundir)
        for k, name in ((0, "eddy"), (1, "hysteresis")):
            # printed with 4 digits
            check("method %d, %s loss (output)" % (method, name), total[k], want[method][k], 1e-4)
            check("method %d, %s loss of material 1 (output)" % (method, name), mat[k], want[method][k], 1e-4)
        entry = doc["IRON_LOSS"]["LOSS"]
        for k, name in ((0, "eddy"), (1, "hysteresis")):
            check("method %d, %s loss (output.json)" % (method, name), entry["TOTAL"][-1][k], want[method][k])
            check("method %d, %s loss of material 1 (output.json)" % (method, name), entry["1"][-1][k],
                  want[method][k])
        e, h, rows = file_sums(rundir)
        if rows != CELLS * 6:
            qvlib.fail("iron_loss holds %d element rows, the slab has %d elements" % (rows, CELLS * 6))
        check("method %d, eddy loss (iron_loss file)" % method, e, want[method][0], 1e-5)
        check("method %d, hysteresis loss (iron_loss file)" % method, h, want[method][1], 1e-5)
        got[method] = entry["TOTAL"][-1]
    # The two methods agree for a sinusoid: the hysteresis loss exactly, the
    # eddy-current loss up to the difference quotient of 16 steps a period.
    check("hysteresis, min-max against Bmax", got[2][1], got[1][1])
    check("eddy, min-max against Bmax", got[2][0], got[1][0], (math.pi / STEPS) ** 2 / 3 + 1.0 / STEPS)
    other_replays(exe, work, mesh, V, want, got)
    lamination(exe, work, mesh, V)
    ac_loss(exe, work, mesh, V)
    harmonics(exe, work, mesh, V, want[1])
    print("iron loss: passed (%d elements)" % elements)


def other_replays(exe, work, mesh, V, want, transient):
    """The same period in other replays, each against the analytic losses:
    - a static run of the same steps (the field is the applied one at every
      step; the period is the steps' spacing times their number);
    - AVERAGE -1: only half the period is stored and averaged; since
      B(t + T/2) = -B(t) the mirrored half completes exactly the samples of
      the whole period, so both methods give the losses of the AVERAGE 1 run;
    - the data set in the DUDIV format: the eddy and hysteresis losses and
      densities of every element, one data set each, sum to the totals;
    - laminated iron (PACKING 0.95, sheets' normal along x, iron of mu_i =
      1000 mu0) in the field B0 / 1000 along z, in the sheets: the sheets
      carry B0 (the stack's in-plane field is the sheets' field), and the
      losses are the packing factor times the Bmax losses of B0."""
    # The half period leans on the field of steps 16 and 24, where the start
    # of the transient run (the field switched on at t = 0) still shows at
    # (1/2)^16 (theta = 2/3 carries it on with -1/2 per step).
    for name, kw, tol in (("static", dict(static=True), TOL), ("half", dict(average=-1), 4 * 0.5 ** 16)):
        for method in (1, 2):
            rundir = os.path.join(work, "%s%d" % (name, method))
            doc = qvlib.run(exe, rundir, control(method, **kw), mesh)
            got = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
            for k, what in ((0, "eddy"), (1, "hysteresis")):
                check("%s, method %d, %s loss" % (name, method, what), got[k], want[method][k], tol)
                check("%s, method %d, %s loss against AVERAGE 1" % (name, method, what), got[k],
                      transient[method][k], tol)
    rundir = os.path.join(work, "dudiv")
    doc = qvlib.run(exe, rundir, control(1, fmt=4), mesh)
    total = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
    sets, current = {}, None
    lines = open(os.path.join(rundir, "iron_loss")).read().splitlines()
    for i, line in enumerate(lines):
        for label in ("Joule Heat t -E-", "Joule Heat tvol -E-", "Hysteresis  -E-", "Hysteresisvol -E-"):
            if label in line:
                current = sets.setdefault(label, [])
                break
        else:
            f = line.split()
            if line.strip() == "-1":
                current = None
            elif current is not None and len(f) == 3 and f[0].isdigit():
                current.append(float(f[2]))
    if sorted(len(v) for v in sets.values()) != [CELLS * 6] * 4:
        qvlib.fail("DUDIV iron_loss: data sets %s" % {k: len(v) for k, v in sets.items()})
    check("DUDIV, eddy loss", sum(sets["Joule Heat tvol -E-"]), total[0], 1e-5)
    check("DUDIV, hysteresis loss", sum(sets["Hysteresisvol -E-"]), total[1], 1e-5)
    # densities per unit mass (post IRON_LOSS 1) of elements of equal volume
    element_mass = V / (CELLS * 6) * MD
    check("DUDIV, eddy loss density", sum(sets["Joule Heat t -E-"]) * element_mass, total[0], 1e-5)
    check("DUDIV, hysteresis loss density", sum(sets["Hysteresis  -E-"]) * element_mass, total[1], 1e-5)
    # NASTRAN: no data set; the period's heat loads (QVOL, loss per volume of
    # each element, no Joule heat in this slab) carry the iron loss.
    t = swap(control(1, fmt=3), "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 1 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 1 0 1 0 0\n")
    rundir = os.path.join(work, "nastran")
    doc = qvlib.run(exe, rundir, t, mesh)
    total = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
    loads = [float(line[24:40]) for line in open(os.path.join(rundir, "post_geom")) if line.startswith("QVOL*")]
    if len(loads) != CELLS * 6 or os.path.exists(os.path.join(rundir, "iron_loss")):
        qvlib.fail("NASTRAN: %d heat loads for %d slab elements" % (len(loads), CELLS * 6))
    check("NASTRAN heat loads", sum(loads) * V / (CELLS * 6), total[0] + total[1], 1e-7)
    rundir = os.path.join(work, "packing")
    doc = qvlib.run(exe, rundir, control(1, static=True, packing=PACKING), mesh)
    got = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
    for k, what in ((0, "eddy"), (1, "hysteresis")):
        check("laminated iron, %s loss" % what, got[k], PACKING * want[1][k], 1e-6)


def harmonics(exe, work, mesh, V, bmax):
    """POST_FFT 1 with AVERAGE (and without, beside the fields of each
    harmonic): the stored period is turned into harmonics
    and the iron loss of each is formed from its peak complex flux density
    with the Bmax formulas (exponents 2, the harmonic's frequency): the
    fundamental carries the Bmax losses of the sinusoid, with either form of
    the coefficients (per unit mass with print IRON_LOSS 1, per unit volume
    with 2), and the other harmonics none."""
    for method, average in ((1, 1), (2, 1), (1, 0)):
        rundir = os.path.join(work, "fft%d_%d" % (method, average))
        doc = qvlib.run(exe, rundir, control(method, fft=True, average=average), mesh)
        entries = doc["IRON_LOSS"]["LOSS"]["TOTAL"]
        if len(entries) < 2:
            qvlib.fail("fft: %d harmonic entries of the iron loss" % len(entries))
        check("fft, print %d, eddy loss of the fundamental" % method, entries[0][0], bmax[0])
        check("fft, print %d, hysteresis loss of the fundamental" % method, entries[0][1], bmax[1])
        rest = max(abs(v) for e in entries[1:] for v in e)
        if rest > 1e-6 * bmax[1]:
            qvlib.fail("fft: a higher harmonic carries %.3e W" % rest)


def ac_loss(exe, work, mesh, V):
    """AC run (AC 2) of the slab with the complex permeability mu0 (2 + 0.5 j)
    (MU_Im 0.5, the loss part) in the applied field B0 along the faces: H0 =
    B0 / mu0 inside, and the one-cycle iron loss is (w / 2) mu0 MU_Im H0^2 V,
    whatever the phase of the field. A lamination card (IRON_LOSS -1) leaves
    that loss and is warned of: its analysis does not run in AC."""
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0).replace(" 0\n", " 1\n")],
                                                          potential=1),
                                 magnetic=0, energy=0, iccg_conv=1.0e-10, tree_gauge=0,
                                 bn0_planes=[(0, 1, 0, 0), (0, 1, 0, H)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, H), (1, 0, 0, -D / 2 - AIR),
                                             (1, 0, 0, D / 2 + AIR)])
    t = qvlib.ac_input(static, F, average=1, print_heat=0)
    t = swap(t, "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 2 0 0 0 0 0\n")
    t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 1 0 0 0\n* MU_Re *  MU_Im *\n2.0 0.5\n")
    t = swap(t, "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n", "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 2\n")
    t = swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 1 0 0\n")
    rundir = os.path.join(work, "ac")
    doc = qvlib.run(exe, rundir, t, mesh)
    want = 2 * math.pi * F / 2 * qvlib.MU0 * 0.5 * (B0 / qvlib.MU0) ** 2 * V
    got = doc["IRON_LOSS"]["LOSS"]
    check("AC iron loss (output.json)", got["TOTAL"][-1][0], want)
    check("AC iron loss of material 1 (output.json)", got["1"][-1][0], want)
    text = open(os.path.join(rundir, "output")).read().split("Total iron loss  in regions  ( 1 cycle average )")[-1]
    total = [r.split() for r in text.splitlines() if r.split()[:1] == ["Total"]][0]
    check("AC iron loss (output)", float(total[1]), want, 1e-4)
    e, h, rows = file_sums(rundir)
    check("AC iron loss (iron_loss file)", e, want, 1e-5)
    # With a lamination card (IRON_LOSS -1) the loss stays that of MU_Im,
    # and the check file says that the lamination analysis does not run.
    t = swap(t, "2.0 0.5\n", "2.0 0.5\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  * THICKNESS * 1D_TYPE *\n"
             "0 %r %r %r %r 1\n" % (MD, KE, KH, SHEET))
    t = swap(t, "1 0 0 0 1 0 1 0 0 0\n", "1 0 0 0 1 0 1 -1 0 0\n")
    rundir = os.path.join(work, "ac_lamination")
    doc = qvlib.run(exe, rundir, t, mesh)
    check("AC iron loss with a lamination card (output.json)", doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1][0], want)
    warning = "material 1: the lamination analysis of its IRON_LOSS -1 or -2 card (THICKNESS, 1D_TYPE) does not run"
    if warning not in open(os.path.join(rundir, "check"), errors="replace").read():
        qvlib.fail("AC run with a lamination card: no warning that the lamination analysis does not run")


def lamination(exe, work, mesh, V):
    """IRON_LOSS -1: the slab (now of conductivity sigma, at f = 5 Hz, far
    below its own skin effect) is laminated in sheets of 0.35 mm, 1D_TYPE 1.
    The sheets' columns respond at once at this frequency (their time
    constant is 1e-7 s): the lamination loss is sigma d^2 / 12 times the mean
    of the squared rates of B over the 16 steps of the period, times V, the
    classical sigma d^2 w^2 B0^2 / 24 V up to the difference quotient. A
    conductivity from a temperature table that gives sigma at the slab's
    temperature gives the same loss (1e-9), also when post-processed alone."""
    rundir = os.path.join(work, "lamination")
    doc = qvlib.run(exe, rundir, control(1, kind=-1, f=F_SHEET, sigma=SIGMA), mesh)
    dt = 1.0 / (F_SHEET * STEPS)
    samples = [B0 * math.cos(2 * math.pi * F_SHEET * k * dt) for k in range(STEPS, 2 * STEPS + 1)]
    rates = sum(((b - a) / dt) ** 2 for a, b in zip(samples, samples[1:])) / STEPS
    want = SIGMA * SHEET ** 2 / 12.0 * rates * V
    classical = SIGMA * SHEET ** 2 * (2 * math.pi * F_SHEET * B0) ** 2 / 24.0 * V
    got = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
    if len(got) != 3:
        qvlib.fail("output.json: the lamination loss is not filed beside the others: %s" % got)
    check("lamination loss (output.json)", got[2], want, 0.01)
    check("lamination loss against the classical value", got[2], classical, (math.pi / STEPS) ** 2 / 3 + 0.01)
    text = open(os.path.join(rundir, "output")).read().split("Total iron loss  in regions")[-1]
    total = [r.split() for r in text.splitlines() if r.split()[:1] == ["Total"]][0]
    check("lamination loss (output)", float(total[3]), got[2], 1e-4)
    # The same sheets whose conductivity comes from a table at the slab's
    # temperature (sigma(40) = SIGMA on a sloped table): the same loss.
    tabled = swap(control(1, kind=-1, f=F_SHEET, sigma=SIGMA), "1 0 0 %r 1 0 0 -1 0 0\n" % SIGMA, "1 0 0 1 1 0 0 -1 3 0\n")
    tabled = swap(tabled, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 1 0\n")
    tabled += ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n0 %r\n100 %r\n"
               % (0.5 * SIGMA, 1.75 * SIGMA))
    tabled_dir = os.path.join(work, "lamination_tabled")
    os.makedirs(tabled_dir, exist_ok=True)
    with open(os.path.join(tabled_dir, "temperature.dat"), "w") as f:
        f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 40.0\n")
    check("lamination loss with a tabled conductivity", qvlib.run(exe, tabled_dir, tabled, mesh)["IRON_LOSS"]["LOSS"]["TOTAL"][-1][2],
          got[2], 1e-9)
    # Post-processing alone: nothing else has set the material's conductivity.
    tabled = swap(tabled, "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                  "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    check("lamination loss with a tabled conductivity, post-processing alone",
          qvlib.run(exe, tabled_dir, tabled)["IRON_LOSS"]["LOSS"]["TOTAL"][-1][2], got[2], 1e-9)


if __name__ == "__main__":
    qvlib.main(body)
