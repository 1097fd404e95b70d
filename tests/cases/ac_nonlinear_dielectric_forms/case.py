"""The conducting iron slab of ../ac_nonlinear_slab (sigma = 1e6 S/m, the
saturating curve of mu_i = 1000, Js = 1.6 T) in a uniform AC field of
H0 = 3000 A/m at 50 Hz, solved by the nonlinear AC iteration in the A-phi
form (POTENTIAL 2): AC 1, the dielectric form AC 3 (no permittivity, so no
displacement current) and the asymmetric forms AC -3, -4, -5 and -6 under
the tree gauge. Every run converges, saturates the slab (the loss per H0^2
is below 0.9 of that at the curve's initial permeability) and
gives the loss of AC 1 to 1e-6.

Where the permittivity counts: the SUFCUR bar of ../sources_surface_current_bar
(sigma = 1e3 S/m, 500 A at 50 Hz) with eps = sigma / omega, the air around it
given the saturating curve of ../analysis_lib/screened_slab (mu_i = 100,
Js = 1 T), in AC 3 on the symmetric matrix, on the asymmetric one under the
tree gauge and on the asymmetric one without it, each by Newton steps
(NON_LINEAR 1), the law's fixed point (NON_LINEAR_METHOD 1) and the
fixed-point passes of NON_LINEAR 3, to NON_LINEAR_CONV 1e-10 with
ICCG_CONV 1e-12. Without a tree gauge the asymmetric passes' solves stall
on the bar's gauge vectors (nearly null through w^2 eps alone) and are
corrected along them. Every run ends converged with every solve converged
(status 0); the iron saturates (the peak flux density below 0.9 of the
linear run's at mu_i); the bar's Joule heat at the phases 0, 45 and 90
degrees is that of the charge balance (sigma + j w eps) E = J,
I^2 L / (4 sigma A) x (1, 2, 1), to 1e-9; without the tree gauge the flux
density is the symmetric matrix's (the same equations) to 1e-7 of the peak,
and it differs from the tree-gauged iteration's by the formulation's own
difference (the eps-weighted gradient terms the ungauged form keeps), at
most that of the linear runs at mu_i.
The same rows in AC -3 and AC -4 on the asymmetric matrix, with and without
the tree gauge (AC -3 carries gauge unknowns outside conductors only, as
AC 3 does; AC -4 in the bar too, which the correction's vectors leave
alone): every run converged with every solve converged, the charge
balance's heat, the symmetric AC 3 run's flux density without the tree
gauge (1e-7 of the peak; their added rows hold the gauge alone) and the
tree-gauged run's up to the linear runs' difference of that kind. Every
form's edge rows carry the displacement current of A (-w^2 eps A): without
it AC -4's flux density was 5.5e-4 of the peak off AC 3's here, and AC -6's
7.3e-7 in the column below.
The re-solves of NON_LINEAR 2 (RELAXATION 0.5) with a nonlinear impedance
face of that curve on the outer face x = 0 of the air, in air of MU 1, on
the asymmetric matrix with and without the tree gauge: the outer boundary's
tangential A is zero, which leaves the face without effect, so the
iteration relaxes onto the linear field; every re-solve without the tree
gauge is corrected along the bar's gauge vectors. Both converge with every
solve converged, give the charge balance's heat (1e-9), and their flux
densities differ as those of the linear runs in air (1e-6 of the peak).
AC -5 (a gauge unknown at every node, whose gauge rows enter no other
row) in all these rows, on the symmetric matrix too: without the tree
gauge its gauge vectors are exact null vectors and its solves take no
correction; every run converges, gives the charge balance's heat, and the
symmetric AC 3 run's flux density (1e-7 of the peak, its own symmetric run
as well); the tree-gauged run's within the larger of the linear runs'
difference and that bound (the form has no gauge difference: its linear
runs agree to 2e-11).
AC -6 (a charge unknown in conductors, whose charge rows refuse the SUFCUR
source in a conductor with permittivity) in the layered column of
../dielectric_layers_column with a lossy layer under one that does not
conduct, the iron between the columns saturating (saturating_column):
the lossy layer's displacement current is that of its charge rows.
The impedance faces of the hole in ../ac_nonlinear_impedance (the uniform
field H0 along them, so the loss per face is (1/2) R H0^2 for the surface
impedance R + jX in force), two cells across, the layers beside the faces
a lossy dielectric (sigma 1e-4 S/m, eps_r 2): the face nodes off the
symmetry planes carry free scalar potentials (impedance_hole). Linear
faces (MU 1000) in AC 3 under the tree gauge and AC -6 without it give
(1/2) sqrt(w mu / 2 sigma) H0^2 to 1e-5; the re-solves of the saturating
faces (NON_LINEAR 2) in AC 3 under the tree gauge and on the asymmetric
matrix without it, and in AC -6 with and without the tree gauge (whose
re-solves are corrected along the layers' gauge vectors), converge with
every solve converged, give the loss of R at the curve's point of H0
within 1 % and, without the tree gauge, the tree-gauged run's to 1e-6.
The same hole in the magnetic AC run (AC 1) and in AC 4 (permittivity in
the plain A-phi form, whose potential rows keep the magnetic run's scale):
linear faces in AC 4, and the re-solves of the saturating faces with and
without the tree gauge, which read the face's field from A + grad V (the
tree gauge leaves A alone a different field from the ungauged run's)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab

slab = qvlib.sibling_case("ac_nonlinear_slab", "ac_nonlinear_slab_case")
H0 = 3000.0
surface_bar = qvlib.sibling_case("ac_dielectric_surface_current", "ac_dielectric_surface_current_case")
column = qvlib.sibling_case("dielectric_layers_column", "dielectric_layers_column_case")
impedance = qvlib.sibling_case("ac_nonlinear_impedance", "ac_nonlinear_impedance_case")
HERE = os.path.dirname(os.path.abspath(__file__))
BAR = "sources_surface_current_bar"
BAR_CURRENT, BAR_SIGMA, BAR_L, BAR_AREA, F = 500.0, 1.0e3, 0.1, 0.01 * 0.02, 50.0
EPS_R = BAR_SIGMA / (2.0 * math.pi * F * 8.854187817e-12)
# (label, NON_LINEAR, NON_LINEAR_METHOD, LINE_SEARCH)
METHODS = (("Newton", 1, 0, 1), ("law's fixed point", 1, 1, 0), ("fixed-point passes", 3, 1, 0),
           ("impedance re-solves", 2, 0, 0))
# A nonlinear impedance face (surface material 11) on the outer face x = 0
# of the first air element, for NON_LINEAR 2.
TERMINAL = "          46         204          10           6           7          11          10\n"
IMPEDANCE_FACE = "          47         204          11           1           5          21          17\n"
# (label, TREE_GAUGE, MATRIX_ASYMMETRICITY)
FORMS = (("symmetric", -1, 0), ("tree gauge", 0, 1), ("asymmetric without tree gauge", -1, 1))
# The kinds the bar runs in; AC 3 first (its symmetric runs are the others'
# reference).
KINDS = (3, -3, -4, -5)
# The kinds built on the symmetric matrix too (their own reference there).
SYMMETRIC_KINDS = (3, -5)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    h = slab.D / slab.CELLS
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + h * i for i in range(slab.CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * slab.CELLS + [2, 2], h)
    area = h * h

    def loss(name, ac, tree_gauge, asymmetric, nonlinear=True, h0=H0):
        text = slab.inputs(h, 1000.0, h0, nonlinear)
        text = qvlib.card(text, "* POTENTIAL *", "2 0 0 0")
        text = qvlib.card(text, "* STEADY_CURRENT *", "0 0 %d 0 0 %d 0 0" % (ac, 1 if nonlinear else 0))
        text = qvlib.card(text, "* TREE_GAUGE *", "%d 0 0 0 %d %d" % (tree_gauge, 1 if nonlinear else 0, asymmetric))
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, text, mesh)
        if nonlinear and doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True]):
            qvlib.fail("%s: the nonlinear iteration did not converge: %s" % (name, doc.get("NEWTON")))
        return qvlib.ac_joule_loss(rundir)["TOTAL"][0] / area

    linear = loss("linear_ac1", 1, -1, 0, nonlinear=False, h0=1.0)
    reference = loss("ac1", 1, -1, 0)
    print("AC 1: loss per H0^2 %.6e, at the initial permeability %.6e" % (reference / H0 ** 2, linear))
    if not reference / H0 ** 2 < 0.9 * linear:
        qvlib.fail("the slab does not saturate: loss per H0^2 %.6e, linear %.6e" % (reference / H0 ** 2, linear))
    failures = []
    for ac, tree_gauge, asymmetric in ((3, -1, 0), (-3, 0, 1), (-4, 0, 1), (-5, 0, 1), (-6, 0, 1)):
        P = loss("ac%d" % ac, ac, tree_gauge, asymmetric)
        print("AC %d: loss %.10e W/m2, AC 1 %.10e W/m2, %.2e off" % (ac, P, reference, abs(P - reference) / reference))
        if abs(P - reference) > 1.0e-6 * reference:
            failures.append("AC %d: loss %.2e off AC 1" % (ac, abs(P - reference) / reference))
    saturating_bar(exe, work, failures)
    saturating_column(exe, work, failures)
    impedance_hole(exe, work, failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("nonlinear AC in the dielectric forms: passed")


def bar_input(nonlinear, method, line_search, gauge, asymmetric, mu_air=1.0, ac=3):
    """AC 3 of the SUFCUR bar with eps = sigma / omega; the air of the
    saturating curve (NON_LINEAR 1 and 3) or of the permeability mu_air;
    with NON_LINEAR 2 the impedance face of that curve (sigma = 1e6 S/m,
    RELAXATION 0.5); the element flux densities at the phases 0, 45 and 90
    degrees."""
    t = surface_bar.ac_input(BAR, ac, asymmetric, EPS_R)
    t = qvlib.card(t, "* STATIC * STEP * AC", "0 0 %d 0 0 %d 0 0" % (ac, nonlinear))
    t = qvlib.card(t, "* TREE_GAUGE *", "%d 0 0 0 %d %d" % (gauge, line_search, asymmetric))
    t = qvlib.card(t, "* ICCG_CONV *", "1.0e-12 1.0 1.2 10 0 0 0 0 0")
    relaxation = 0.5 if nonlinear == 2 else 1.0
    t = qvlib.card(t, "* NON_LINEAR_CONV *", "1.0e-10 %r 60 0 0 0 0 %d" % (relaxation, method))
    t = qvlib.card(t, "* MESH * CURRENT * MAGNETIC", "0 1 1 0 0 0 0 1 0 0 0 0")
    t = qvlib.swap(t, "0.0 90.0 90.0\n", "0.0 90.0 45.0\n")
    t = qvlib.swap(t, "SUFCUR 7 1 10 100.0 0 0", "SUFCUR 7 1 10 %r 0 0" % BAR_CURRENT)
    saturating_air = nonlinear in (1, 3)
    air = "\n1 0 %d 0 %r 0 0 0 0 0\n" % (1 if saturating_air else 0, 1.0 if nonlinear else mu_air)
    t = qvlib.swap(t, "\n1 0 0 0 1 0 0 0 0 0\n", air)
    if nonlinear == 2:
        t = qvlib.card(t, "* NO_MAT_IDS *", "2 0 1")
        bar_line = "\n2 0 0 1.0e3 1 0 0 0 0 %r\n" % EPS_R
        t = qvlib.swap(t, bar_line, bar_line + "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n11 1 1e6 1 1\n"
                       "*B_H_CURVE * AGARWAL *   K  *    HK  *\n1 1.0 0 0\n")
    if nonlinear:
        t = qvlib.card(t, "* NO_CURVES *", screened_slab.curve_cards(screened_slab.iron_curve()).rstrip("\n"))
    return t


def saturating_bar(exe, work, failures):
    mesh = open(os.path.join(HERE, "..", BAR, "pre_geom")).read()
    impedance_mesh = qvlib.swap(mesh, TERMINAL, TERMINAL + IMPEDANCE_FACE)

    def run(name, text, impedance=False):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        with open(os.path.join(rundir, "pre_geom"), "w") as f:
            f.write(impedance_mesh if impedance else mesh)
        doc = qvlib.run(exe, rundir, text)
        steps = qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
        return doc, [c for elements, _ in steps for e in sorted(elements) for c in elements[e]]

    def apart(got, want):
        return max(abs(u - v) for u, v in zip(got, want)) / max(abs(v) for v in want)

    w = BAR_CURRENT ** 2 * BAR_L / (4.0 * BAR_SIGMA * BAR_AREA)
    heat_want = [w, 2.0 * w, w]
    symmetric = {}
    for ac in KINDS:
        kind = "AC %d" % ac
        tag = "" if ac == 3 else "_acm%d" % -ac
        linear = {gauge: run("bar_linear_gauge%d%s" % (gauge, tag),
                             bar_input(0, 0, 0, gauge, 1, screened_slab.IRON_MU, ac=ac))[1] for gauge in (0, -1)}
        linear_gauge_difference = apart(linear[-1], linear[0])
        linear_peak = max(abs(v) for v in linear[0])
        print("bar, %s, linear at mu_i: peak %.4f T, without against with the tree gauge %.2e of the peak" %
              (kind, linear_peak, linear_gauge_difference))
        air = {gauge: run("bar_linear_air_gauge%d%s" % (gauge, tag), bar_input(0, 0, 0, gauge, 1, ac=ac))[1]
               for gauge in (0, -1)}
        for label, nonlinear, method, line_search in METHODS:
            fields = {}
            # The symmetric matrix's IC-COCG stops short in one of the
            # impedance re-solves of this model (status 3; the correction
            # serves the asymmetric matrix only). AC -3 and -4 are solved
            # on the asymmetric matrix only.
            forms = FORMS[1:] if nonlinear == 2 or ac not in SYMMETRIC_KINDS else FORMS
            for form, gauge, asymmetric in forms:
                name = "bar_nl%d_method%d_gauge%d_asym%d%s" % (nonlinear, method, gauge, asymmetric, tag)
                doc, fields[gauge, asymmetric] = run(
                    name, bar_input(nonlinear, method, line_search, gauge, asymmetric, ac=ac), nonlinear == 2)
                what = "bar, %s, %s, %s" % (kind, label, form)
                if doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True]):
                    failures.append("%s: the nonlinear iteration did not converge: %s" % (what, doc.get("NEWTON")))
                    continue
                heat = doc["HEAT"]["JOULE"]["2"]
                off = max(abs(a - b) for a, b in zip(heat, heat_want)) / w
                peak = max(abs(v) for v in fields[gauge, asymmetric])
                print("%s: %s iterations, heat %s W (%.2e off the charge balance), peak B %.4f T" %
                      (what, doc["NEWTON"]["ITERATION"], heat, off, peak))
                if len(heat) != 3 or not off <= 1.0e-9:
                    failures.append("%s: heat %s, charge balance %s" % (what, heat, heat_want))
                if nonlinear != 2 and not peak < 0.9 * linear_peak:
                    failures.append("%s: the iron does not saturate (peak %.4f T, linear %.4f T)" %
                                    (what, peak, linear_peak))
            if len(fields) != len(forms):
                continue
            if nonlinear == 2:
                # The air is linear: the difference from the tree-gauged
                # iteration is that of the linear runs in air.
                shifted = [u - v + c for u, v, c in zip(fields[-1, 1], fields[0, 1], air[0])]
                gauged = apart(shifted, air[-1])
                print("bar, %s, %s: B without less with the tree gauge against the linear runs' in air %.2e of the "
                      "peak" % (kind, label, gauged))
                if not gauged <= 1.0e-6:
                    failures.append("bar, %s, %s: B without less with the tree gauge %.2e of the peak off the linear "
                                    "runs'" % (kind, label, gauged))
                continue
            # AC -3, -4 and -5 without the tree gauge solve the equations of
            # AC 3, whose edge rows carry the whole displacement current
            # (their added rows hold the gauge or nothing of the field): the
            # flux density is the symmetric AC 3 run's, and so is that of
            # AC -5's symmetric run.
            if ac in SYMMETRIC_KINDS:
                symmetric[ac, label] = fields[-1, 0]
            same = apart(fields[-1, 1], symmetric[3, label])
            gauged = apart(fields[-1, 1], fields[0, 1])
            print("bar, %s, %s: B without the tree gauge against the symmetric AC 3 run %.2e, against the tree gauge "
                  "%.2e of the peak" % (kind, label, same, gauged))
            if not same <= 1.0e-7:
                failures.append("bar, %s, %s: B without the tree gauge %.2e of the peak off the symmetric AC 3 run's" %
                                (kind, label, same))
            if ac == -5:
                own = apart(symmetric[-5, label], symmetric[3, label])
                print("bar, AC -5, %s: symmetric B against the symmetric AC 3 run %.2e of the peak" % (label, own))
                if not own <= 1.0e-7:
                    failures.append("bar, AC -5, %s: symmetric B %.2e of the peak off the symmetric AC 3 run's" %
                                    (label, own))
            # AC -5's flux density takes no gauge difference (its linear
            # runs agree to 1.8e-11): there the iterations' own stop,
            # the bound against the symmetric run, is the bound.
            bound = max(linear_gauge_difference, 1.0e-7)
            if not gauged <= bound:
                failures.append("bar, %s, %s: B without the tree gauge %.2e of the peak off the tree-gauged, more "
                                "than the linear runs at mu_i (%.2e)" % (kind, label, gauged, bound))


# The layered column with a lossy layer (a conductor with permittivity)
# under one that does not conduct; the air between the columns is iron of
# the saturating curve, the applied field COLUMN_BZ (about 4.8 kA/m, where the law's fixed
# point still contracts).
COLUMN_LAYERS = ((1.0e-4, 2.0), (0.0, 10.0))
COLUMN_BZ = 0.006


def column_input(ac, nonlinear, method, line_search, gauge, asymmetric):
    """AC `ac` of the column at the phases 0, 45 and 90 degrees (the
    flux density written, no cycle averages); with nonlinear 0 the iron of
    the curve's initial permeability."""
    t = qvlib.ac_input(column.control_static(COLUMN_LAYERS, gauge), column.F, average=0, phases=(0.0, 90.0, 45.0),
                       magnetic=1)
    t = qvlib.card(t, "* STEADY_CURRENT *", "0 0 %d 0 0 %d 0 0" % (ac, nonlinear))
    t = qvlib.card(t, "* TREE_GAUGE *", "%d 0 0 0 %d %d" % (gauge, line_search, asymmetric))
    if ac == -6 and gauge == 0:
        # The tree-gauged solves of AC -6 here sit at the rounding floor of
        # their residual: the double-precision error of S x, 1e-16 |S| |x|,
        # is 2.5e-12 of |b|, and the true residual wanders between 1.0e-12
        # and 1.9e-12 (below 1e-12 by chance in some runs).
        t = qvlib.card(t, "* ICCG_CONV *", "1e-11 1.0 100 1000 0 0 0 0 0")
    t = qvlib.card(t, "* NON_LINEAR_CONV *", "1.0e-9 1.0 60 0 0 0 0 %d" % method)
    t = qvlib.swap(t, "UNIF 0.0 0.0 %r 1\n" % column.BZ, "UNIF 0.0 0.0 %r 1\n" % COLUMN_BZ)
    iron = "4 0 1 0 1 0 0 0 0 0\n" if nonlinear else "4 0 0 0 %r 0 0 0 0 0\n" % screened_slab.IRON_MU
    t = qvlib.swap(t, "\n4 0 0 0 1 0 0 0 0 0\n", "\n" + iron)
    if nonlinear:
        t = qvlib.card(t, "* NO_CURVES *", screened_slab.curve_cards(screened_slab.iron_curve()).rstrip("\n"))
    return t


def saturating_column(exe, work, failures):
    """The charge form AC -6 in the column of a lossy layer under one that
    does not conduct, the iron between the columns saturating: its charge
    rows give the lossy layer its displacement current. Every run of the
    methods converges, the iron saturates, and the series circuit of the
    layers holds with the flux linked that the run's own flux density gives
    (Faraday's law and the charge balance (sigma + j w eps) E = J across
    the layers): each layer's loss or energy to 1e-3. The asymmetric run
    without the tree gauge gives the flux density of the symmetric AC 3
    run by Newton steps (the same equations) to 1e-7 of the peak and the
    tree-gauged one's within the linear runs' difference. The tree-gauged
    runs solve to ICCG_CONV 1e-11: their residual's rounding floor lies at
    1e-12 to 2.5e-12."""
    path = os.path.join(work, "column_mesh.txt")
    centres = column.mesh(path)
    a, t, d1, d2 = column.A, column.T, column.D1, column.D2
    w = 2.0 * math.pi * column.F
    adm = [s + 1j * w * e * column.EPS0 for s, e in COLUMN_LAYERS]

    def run(name, text):
        rundir, doc = column.run(exe, work, name, text, path)
        steps = qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
        if len(steps) != 3:
            qvlib.fail("%s: %d phases in the magnetic file, not 3" % (name, len(steps)))
        return doc, {e: steps[0][0][e][2] - 1j * steps[2][0][e][2] for e in steps[0][0]}

    def apart(got, want):
        return max(abs(got[e] - want[e]) for e in want) / max(abs(v) for v in want.values())

    # The flux linked per metre of y between the columns' centres: the
    # cells of the bottom row from Q's inner half to P's inner half.
    row = min(y for _, y in centres.values())
    widths = {}
    for lo, hi in ((-a - t, -a), (-a, a), (a, a + t)):
        cells = [e for e, (x, y) in centres.items() if y == row and lo < x < hi]
        widths.update((e, (hi - lo) / len(cells)) for e in cells)
    linked = [e for e in widths if -a - t / 2 < centres[e][0] < a + t / 2]
    iron = [e for e in linked if abs(centres[e][0]) < a]
    linear = {gauge: run("column_linear_gauge%d" % gauge, column_input(-6, 0, 0, 0, gauge, 1))[1] for gauge in (0, -1)}
    linear_difference = apart(linear[-1], linear[0])
    linear_peak = max(abs(linear[0][e]) for e in iron)
    print("column, AC -6, linear at mu_i: iron %.4f T, without against with the tree gauge %.2e of the peak" %
          (linear_peak, linear_difference))
    # The symmetric AC 3 run by Newton steps is the reference of every
    # method (the same equations; its fixed-point passes of NON_LINEAR 3
    # stop short in their first IC-COCG solve at 2e-11).
    forms = (("symmetric AC 3", 3, -1, 0), ("AC -6 tree gauge", -6, 0, 1), ("AC -6 without tree gauge", -6, -1, 1))
    symmetric = None
    for label, nonlinear, method, line_search in METHODS[:3]:
        fields = {}
        for form, ac, gauge, asymmetric in forms[0 if symmetric is None else 1:]:
            what = "column, %s, %s" % (label, form)
            doc, B = run("column_nl%d_method%d_ac%d_gauge%d" % (nonlinear, method, -ac, gauge),
                         column_input(ac, nonlinear, method, line_search, gauge, asymmetric))
            if doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True]):
                failures.append("%s: the nonlinear iteration did not converge: %s" % (what, doc.get("NEWTON")))
                continue
            fields[form] = B
            peak = max(abs(B[e]) for e in iron)
            flux = abs(sum(B[e] * widths[e] for e in linked)) * column.L
            j = w * flux / abs(d1 / adm[0] + d2 / adm[1] + column.L / column.SIGMA_Q)
            m = 1.0 + t * t / (12.0 * (2 * a + t) ** 2)
            want = [abs(j / y) ** 2 * d * t * column.H * m for y, d in zip(adm, (d1, d2))]
            want = [(s / 2.0 * e2, e * column.EPS0 / 4.0 * e2) for (s, e), e2 in zip(COLUMN_LAYERS, want)]
            print("%s: %s iterations, iron %.4f T, flux linked %.6e Wb" % (what, doc["NEWTON"]["ITERATION"], peak,
                                                                        flux))
            if not peak < 0.9 * linear_peak:
                failures.append("%s: the iron does not saturate (%.4f T, linear %.4f T)" % (what, peak, linear_peak))
            for k in (0, 1):
                for name, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                            ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                    if want[k][i] == 0.0:
                        continue  # the layer that does not conduct
                    values = doc.get(group, {}).get(key, {}).get(str(k + 1))
                    if not isinstance(values, list) or len(values) != 3:
                        failures.append("%s: layer %d %s %s" % (what, k + 1, name, values))
                        continue
                    # Phases 0 and 90 degrees: the cycle's mean (the energy
                    # listed as a pair per phase).
                    at = [v[0] if isinstance(v, list) else v for v in values]
                    got = (at[0] + at[2]) / 2.0
                    scale = max(want[0][i], want[1][i])
                    print("%s: layer %d %s %.9e (series circuit %.9e)" % (what, k + 1, name, got, want[k][i]))
                    if not abs(got - want[k][i]) <= 1.0e-3 * scale:
                        failures.append("%s: layer %d %s %.6e, series circuit %.6e" % (what, k + 1, name, got,
                                                                                        want[k][i]))
        symmetric = fields.get("symmetric AC 3", symmetric)
        if symmetric is None or len(fields) != 2 + ("symmetric AC 3" in fields):
            continue
        same = apart(fields["AC -6 without tree gauge"], symmetric)
        gauged = apart(fields["AC -6 without tree gauge"], fields["AC -6 tree gauge"])
        print("column, %s: AC -6 without the tree gauge against the symmetric AC 3 run %.2e, against the tree gauge "
              "%.2e of the peak" % (label, same, gauged))
        if not same <= 1.0e-7:
            failures.append("column, %s: AC -6 B without the tree gauge %.2e of the peak off the symmetric AC 3 run's"
                            % (label, same))
        if not gauged <= max(linear_difference, 1.0e-7):
            failures.append("column, %s: AC -6 B without the tree gauge %.2e of the peak off the tree-gauged (linear "
                            "runs %.2e)" % (label, gauged, linear_difference))


# (label, AC, TREE_GAUGE, MATRIX_ASYMMETRICITY, NON_LINEAR) of the
# impedance hole; a row without the tree gauge follows its tree-gauged one.
HOLE_ROWS = (("AC 3, tree gauge, linear faces", 3, 0, 0, 0),
             ("AC -6, without tree gauge, linear faces", -6, -1, 1, 0),
             ("AC 3, tree gauge", 3, 0, 0, 2),
             ("AC 3, asymmetric without tree gauge", 3, -1, 1, 2),
             ("AC -6, tree gauge", -6, 0, 1, 2),
             ("AC -6, without tree gauge", -6, -1, 1, 2),
             ("AC 4, without tree gauge, linear faces", 4, -1, 0, 0),
             ("AC 1, tree gauge", 1, 0, 0, 2),
             ("AC 1, without tree gauge", 1, -1, 0, 2),
             ("AC 4, tree gauge", 4, 0, 0, 2),
             ("AC 4, without tree gauge", 4, -1, 0, 2))
HOLE_H0, HOLE_MU = 1.0e4, 1000.0


def impedance_hole(exe, work, failures):
    """The impedance faces of the hole beside lossy dielectric layers, two
    cells across in y and z, linear and by the re-solves of NON_LINEAR 2."""
    sigma, d, air = impedance.SIGMA, impedance.D, impedance.AIR
    delta = d / impedance.RATIO
    w = 2.0 / (qvlib.MU0 * sigma * delta ** 2)
    cells = 2
    xs = [-d / 2 - air, -d / 2 - air / 2, -d / 2, d / 2, d / 2 + air / 2, d / 2 + air]
    mesh = os.path.join(work, "hole.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 1, None, 1, 2], delta, cells=cells, surfaces=[(2, 3, -1), (3, 3, 1)])
    area = 2 * (cells * delta) ** 2
    faces = {0: "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n3 1 %r %r 0 0\n" % (sigma, HOLE_MU),
             2: "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n3 1 %r 1 1\n"
                "*B_H_CURVE * AGARWAL *   K  *    HK  *\n1 %r 0.0 0.0\n" % (sigma, impedance.AGARWAL)}
    # (1/2) R H0^2: R of MU, and of the curve's point at H0.
    want = {0: 0.5 * math.sqrt(w * HOLE_MU * qvlib.MU0 / (2.0 * sigma)) * HOLE_H0 ** 2,
            2: 0.5 * 16.0 / (3.0 * math.pi * sigma * math.sqrt(2.0 * HOLE_H0 / (
                sigma * w * impedance.AGARWAL * impedance.B_of_H(HOLE_H0)))) * HOLE_H0 ** 2}
    tolerance = {0: 1.0e-5, 2: 1.0e-2}
    gauged = None
    for label, ac, gauge, asymmetric, nonlinear in HOLE_ROWS:
        t = impedance.control(cells * delta, w, HOLE_H0, faces[nonlinear], nonlinear == 2, 0.5)
        t = qvlib.card(t, "* POTENTIAL *", "2 0 0 0")
        t = qvlib.card(t, "* STEADY_CURRENT *", "0 0 %d 0 0 %d 0 0" % (ac, nonlinear))
        t = qvlib.card(t, "* TREE_GAUGE *", "%d 0 0 0 0 %d" % (gauge, asymmetric))
        # The solves creep: no divergence stop, room for BiCGSTAB's iterations.
        t = qvlib.card(t, "* ICCG_CONV *", "1.0e-12 1.0 1e10 1000 0 0 0 0 5000")
        t = qvlib.swap(t, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 1e-4 1 0 0 0 0 2\n")
        what = "impedance hole, %s" % label
        try:
            doc = qvlib.run(exe, os.path.join(work, "hole_ac%d_gauge%d_asym%d_nl%d" % (-ac, -gauge, asymmetric,
                                                                                    nonlinear)), t, mesh)
        except qvlib.CaseFailure as e:
            failures.append("%s: %s" % (what, str(e).splitlines()[0]))
            continue
        if nonlinear and doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True]):
            failures.append("%s: the nonlinear iteration did not converge: %s" % (what, doc.get("NEWTON")))
            continue
        P = doc["HEAT"]["IMPEDANCE"]["TOTAL"][0] / area
        off = P / want[nonlinear] - 1.0
        print("%s: loss per face %.9e W/m2, (1/2) R H0^2 %.9e W/m2, %.2e off" % (what, P, want[nonlinear], off))
        if not abs(off) <= tolerance[nonlinear]:
            failures.append("%s: loss %.2e off (1/2) R H0^2" % (what, off))
        if gauge == 0:
            gauged = P
        elif nonlinear == 2 and gauged is not None:
            print("%s: against the tree-gauged run %.2e" % (what, P / gauged - 1.0))
            if not abs(P / gauged - 1.0) <= 1.0e-6:
                failures.append("%s: loss %.2e off the tree-gauged run's" % (what, P / gauged - 1.0))


qvlib.main(body)
