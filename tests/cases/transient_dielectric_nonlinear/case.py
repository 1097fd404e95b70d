"""Nonlinear laws in the dielectric analysis (TRANSIENT 3): the screened
field model of ../tp_correction_shield with saturating iron between the two
conducting sheets, driven by a uniform field B0 sin(wt) from t = 0 over one
period, with the symmetric step matrices (TREE_GAUGE -1) and the
asymmetric ones of the tree gauge (MATRIX_ASYMMETRICITY 1).
- Without permittivity the dielectric run is the eddy-current run
  (TRANSIENT 1) of the same model: the mean flux density in the iron at
  every step agrees within 1e-6 of its peak, for Newton steps (NON_LINEAR 1)
  and fixed-point passes (NON_LINEAR 3).
- Where the permittivity counts: the SUFCUR bar of
  ../sources_surface_current_bar, fed by 1e5 t A, given the saturating
  curve and eps = sigma dt (charge relaxation time eps / sigma of one step,
  THETA 1): its Joule heat of every output step is that of the implicit
  Euler charge balance eps (E_n - E_n-1) + dt sigma E_n = dt J_n (1e-6),
  for Newton steps and fixed-point passes in both forms. Without
  permittivity (TRANSIENT 1) the heat is that of the given current,
  sigma E_n = n J0. The fixed-point passes' flux density in every element
  at every output step is the Newton steps' of the same form (1e-6 of its
  peak), and without permittivity the same in both forms: the first pass
  of the asymmetric form solves a load on a single row from zero. The
  same for the fixed-point passes of the asymmetric form with each solver
  of the SOLVER card. So also on the asymmetric matrix without a tree
  gauge, whose passes' solves need the correction along the gauge vectors
  of the bar (nearly null through eps / dt^2 alone; the iron's curl terms
  leave them alone): every solve of every pass converged, the heat that of
  the tree-gauged passes (1e-8: the charge balance fixes the bar's E), and
  the flux density's difference from the tree-gauged passes that of the
  linear runs (the ungauged step's eps-weighted terms along gradient
  fields, 6e-5 of the peak), to 1e-6 of the peak.
- The periodic correction (N_CORRECT = steps of a period) over two periods
  of Newton steps without permittivity: as the eddy-current run (1e-4).
- Temperature-dependent sheets (TEMP_DEPEND, their conductivity from a
  table at the fixed temperature 80, sigma(80) the plain SIGMA) with the
  permittivity eps = 0.5 sigma / w: the inside field at every step is that
  of the run with the plain SIGMA (1e-8 of its peak), for Newton steps and
  fixed-point passes in both forms: the passes take the tabled conductors'
  block at the step's temperatures beside the permittivity blocks."""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import SINE_TIME_FUNCTION, STEPS, iron_curve, sine_time_function

EPS0 = 8.854187817e-12
HERE = os.path.dirname(os.path.abspath(__file__))
BAR_SIGMA, BAR_DT = 1.0e3, 1.0e-3
FORMS = (("symmetric", -1, 0), ("tree gauge, asymmetric", 0, 1))
UNGAUGED = ("asymmetric without a tree gauge", -1, 1)
swap, card = qvlib.swap, qvlib.card


def model_input(h, xs, f, nonlinear, curve, kind, gauge, asymmetric, periods=1, n_correct=0):
    """`periods` periods of TRANSIENT `kind` (1 or 3), the field stored every
    step, with the periodic correction every n_correct steps."""
    t = screened_slab.iron_input(h, xs, nonlinear, curve, iccg_conv=1.0e-11, newton_conv=1.0e-8)
    dt = 1.0 / (f * STEPS)
    t = swap(t, "* STEADY_CURRENT *\n%d 0 0 0 0 %d 0 0\n" % (1, nonlinear),
             "* STEADY_CURRENT *\n0 0 0 %d 0 %d 0 0\n" % (kind, nonlinear))
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d 0 0 0 0\n" % (periods * STEPS, dt, n_correct))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % (periods * STEPS))
    t = swap(t, SINE_TIME_FUNCTION, sine_time_function(f))
    t = card(t, "* POTENTIAL *", "2 0 0 0")  # nodal potentials in the conductors in both kinds
    line_search = 1 if nonlinear else 0
    return card(t, "* TREE_GAUGE *", "%d 0 0 0 %d %d" % (gauge, line_search, asymmetric))


SHEET_TABLE = "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n20 4e5\n120 1.4e6\n"
SHEET_TEMPERATURE = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 80.0\n"


def with_sheet_permittivity(text, f, tabled):
    """The sheets (material 1) with eps = 0.5 sigma / w; tabled: their
    conductivity from table 3 at the material temperature (TEMP_DEPEND),
    sigma(80) = SIGMA."""
    eps_r = 0.5 * screened_slab.SIGMA / (2.0 * math.pi * f) / EPS0
    sheets = "\n1 0 0 %r 1 0 0 0 0 0\n" % screened_slab.SIGMA
    if not tabled:
        return swap(text, sheets, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (screened_slab.SIGMA, eps_r))
    head, rest = swap(text, sheets, "\n1 0 0 1.0 1 0 0 0 3 %r\n" % eps_r).split("* STEADY_CURRENT *\n", 1)
    v = rest.split("\n", 1)
    values = v[0].split()
    values[6] = "1"
    return head + "* STEADY_CURRENT *\n" + " ".join(values) + "\n" + v[1] + SHEET_TABLE


def bar_input(nonlinear, gauge, asymmetric, kind=3, solver=0):
    """The SUFCUR bar of ../sources_surface_current_bar (sigma 1e3 S/m, fed
    by 1e5 t A over three steps of 1 ms, THETA 1) in TRANSIENT `kind`, the
    bar of the saturating curve and (TRANSIENT 3) with eps = sigma dt; the
    element flux densities written; the SOLVER card value `solver`."""
    t = open(os.path.join(HERE, "..", "sources_surface_current_bar", "input")).read()
    t = card(t, "* STATIC * STEP * AC", "0 0 0 %d 0 %d 0 0" % (kind, nonlinear))
    t = card(t, "* MESH * CURRENT * MAGNETIC", "0 1 1 0 0 0 0 1 0 0 0 0")
    t = card(t, "* TREE_GAUGE *", "%d 0 0 0 0 %d" % (gauge, asymmetric))
    t = card(t, "* ICCG_CONV *", "1.0e-10 1.0 1.2 10 %d 1.0 0 0 0" % solver)
    t = card(t, "* NON_LINEAR_CONV *", "1.0e-8 1.0 50 0 0 0 0 0")
    t = card(t, "*   C0    *", "0 1000.0 0 0 0 0 0")
    eps = BAR_SIGMA * BAR_DT / EPS0 if kind == 3 else 0
    t = swap(t, "\n2 0 0 1.0e3 1 0 0 0 0 0\n", "\n2 0 1 1.0e3 1 0 0 0 0 %r\n" % eps)
    return card(t, "* NO_CURVES *", screened_slab.curve_cards(iron_curve()).rstrip("\n"))


def bar_heat():
    """Implicit Euler charge balance of the bar, eps (E_n - E_n-1) + dt
    sigma E_n = dt J_n with eps = sigma dt: sigma E_n / J0 = (n + sigma
    E_n-1 / J0) / 2; the heat printed for a step is that of the mean field
    of the step and the one before, 5000 W at sigma E = J0."""
    e = [0.0]
    for n in (1, 2, 3):
        e.append((n + e[-1]) / 2.0)
    return [5000.0 * ((e[1] + e[2]) / 2.0) ** 2, 5000.0 * ((e[2] + e[3]) / 2.0) ** 2]


def bar_heat_without_permittivity():
    """sigma E_n = n J0: the heat of the mean field of steps 1, 2 and 2, 3."""
    return [5000.0 * 1.5 ** 2, 5000.0 * 2.5 ** 2]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    xs, h = screened_slab.layers()
    mesh = os.path.join(work, "shield.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 1] + [3] * screened_slab.CELLS_GAP + [1, 2], h)
    f = screened_slab.iron_frequency()
    curve = iron_curve()
    failures = []

    def flux(name, *args, periods=1, n_correct=0):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, model_input(h, xs, f, *args, periods=periods, n_correct=n_correct), mesh)
        return screened_slab.inside_field(rundir, range(1, periods * STEPS + 1))

    def near(what, got, want, tol, unit="T"):
        if len(got) != len(want) or not want:
            failures.append("%s: %d values against %d" % (what, len(got), len(want)))
            return None
        peak = max(abs(v) for v in want)
        worst = max(abs(u - v) for u, v in zip(got, want)) / peak
        print("%s: largest difference %.2e of the peak (%.4f %s)" % (what, worst, peak, unit))
        if not worst <= tol:
            failures.append("%s: %.2e of the peak apart" % (what, worst))
        return worst

    for label, gauge, asymmetric in FORMS:
        tag = "asym" if asymmetric else "sym"
        for nonlinear in (1, 3):
            plain = flux("t1_nl%d_%s" % (nonlinear, tag), nonlinear, curve, 1, gauge, asymmetric)
            if max(abs(v) for v in plain) < 0.3:
                failures.append("the iron does not saturate: peak %.3f T" % max(abs(v) for v in plain))
            got = flux("t3_nl%d_%s" % (nonlinear, tag), nonlinear, curve, 3, gauge, asymmetric)
            near("%s, NON_LINEAR %d, no permittivity: TRANSIENT 3 against TRANSIENT 1" % (label, nonlinear), got,
                 plain, 1.0e-6)
    # Temperature-dependent sheets beside the permittivity blocks.
    for label, gauge, asymmetric in FORMS:
        tag = "asym" if asymmetric else "sym"
        for nonlinear in (1, 3):
            fields = []
            for tabled in (False, True):
                rundir = os.path.join(work, "t3_nl%d_%s_%s" % (nonlinear, tag, "tabled" if tabled else "eps"))
                os.makedirs(rundir, exist_ok=True)
                with open(os.path.join(rundir, "temperature.dat"), "w") as fh:
                    fh.write(SHEET_TEMPERATURE)
                text = with_sheet_permittivity(model_input(h, xs, f, nonlinear, curve, 3, gauge, asymmetric), f, tabled)
                qvlib.run(exe, rundir, text, mesh)
                fields.append(screened_slab.inside_field(rundir, range(1, STEPS + 1)))
            near("%s, NON_LINEAR %d, sheets with permittivity: tabled conductivity against SIGMA" % (label, nonlinear),
                 fields[1], fields[0], 1.0e-8)
    # The charge balance of the bar with its saturating permeability.
    # The periodic correction over two periods of Newton steps, where the
    # permittivity has no part: as in the eddy-current run, to the
    # correction solve's accuracy (the two forms' correction systems differ
    # in the conductors' nodal rows, which the correction leaves alone, and
    # their solves end on different iterates).
    plain = flux("t1_nl1_corrected", 1, curve, 1, -1, 0, periods=2, n_correct=STEPS)
    got = flux("t3_nl1_corrected", 1, curve, 3, -1, 0, periods=2, n_correct=STEPS)
    near("NON_LINEAR 1 with the periodic correction: TRANSIENT 3 against TRANSIENT 1", got, plain, 1.0e-4)
    # The bar's first step loads a single row; a fixed-point pass solves it
    # from zero to the solver's tolerance.
    fields, heats = {}, {}

    def bar_forms(kind):
        return FORMS + ((UNGAUGED,) if kind == 3 else ())

    def bar_tag(kind, gauge, asymmetric, nonlinear):
        return "bar_t%d_nl%d_%s%s" % (kind, nonlinear, "asym" if asymmetric else "sym",
                                      "_ungauged" if asymmetric and gauge == -1 else "")

    def bar_run(kind, gauge, asymmetric, nonlinear):
        rundir = os.path.join(work, bar_tag(kind, gauge, asymmetric, nonlinear))
        os.makedirs(rundir, exist_ok=True)
        shutil.copy(os.path.join(HERE, "..", "sources_surface_current_bar", "pre_geom"), rundir)
        doc = qvlib.run(exe, rundir, bar_input(nonlinear, gauge, asymmetric, kind))
        steps = qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
        return doc, [c for elements, _ in steps for e in sorted(elements) for c in elements[e]]

    for kind in (1, 3):
        for label, gauge, asymmetric in bar_forms(kind):
            for nonlinear in (1, 3):
                doc, fields[kind, gauge, asymmetric, nonlinear] = bar_run(kind, gauge, asymmetric, nonlinear)
                heat = heats[kind, gauge, asymmetric, nonlinear] = doc["HEAT"]["JOULE"]["2"]
                what = "eps = sigma dt" if kind == 3 else "no permittivity"
                near("TRANSIENT %d, %s, NON_LINEAR %d: SUFCUR bar with %s, Joule heat" %
                     (kind, label, nonlinear, what), heat, bar_heat() if kind == 3 else bar_heat_without_permittivity(),
                     1.0e-6, "W")
                solves = doc.get("ICCG", {}).get("CONVERGE", [])
                if asymmetric and gauge == -1 and not (solves and all(all(step) for step in solves)):
                    failures.append("TRANSIENT 3, %s, NON_LINEAR %d: a pass's solve did not converge" %
                                    (label, nonlinear))
    for kind in (1, 3):
        for label, gauge, asymmetric in bar_forms(kind):
            near("TRANSIENT %d, %s: SUFCUR bar, B of NON_LINEAR 3 against NON_LINEAR 1" % (kind, label),
                 fields[kind, gauge, asymmetric, 3], fields[kind, gauge, asymmetric, 1], 1.0e-6)
    # Without a tree gauge against the tree-gauged passes: the charge
    # balance fixes the heat; the flux density differs by the ungauged
    # step's eps-weighted terms along gradient fields, as in the linear
    # steps of the same bar.
    linear = {gauge: bar_run(3, gauge, 1, 0)[1] for gauge in (-1, 0)}
    for nonlinear in (1, 3):
        near("TRANSIENT 3, NON_LINEAR %d: SUFCUR bar, heat without against with the tree gauge" % nonlinear,
             heats[3, -1, 1, nonlinear], heats[3, 0, 1, nonlinear], 1.0e-8, "W")
        shifted = [u - v + w for u, v, w in zip(fields[3, -1, 1, nonlinear], fields[3, 0, 1, nonlinear], linear[0])]
        near("TRANSIENT 3, NON_LINEAR %d: SUFCUR bar, B without less with the tree gauge against the linear steps'" %
             nonlinear, shifted, linear[-1], 1.0e-6)
    # The fixed-point passes of the asymmetric form with every other solver
    # of the SOLVER card (BiCG, GPBiCG, MRTR, GMRES): the first pass solves
    # the load on a single row from zero to the full tolerance as well.
    for kind in (1, 3):
        for solver, name in ((1, "BiCG"), (2, "GPBiCG"), (3, "MRTR"), (4, "GMRES")):
            rundir = os.path.join(work, "bar_t%d_nl3_asym_solver%d" % (kind, solver))
            os.makedirs(rundir, exist_ok=True)
            shutil.copy(os.path.join(HERE, "..", "sources_surface_current_bar", "pre_geom"), rundir)
            heat = qvlib.run(exe, rundir, bar_input(3, 0, 1, kind, solver))["HEAT"]["JOULE"]["2"]
            near("TRANSIENT %d, asymmetric, NON_LINEAR 3, SOLVER %d (%s): SUFCUR bar, Joule heat" % (kind, solver, name),
                 heat, bar_heat() if kind == 3 else bar_heat_without_permittivity(), 1.0e-6, "W")
            steps = qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
            got = [c for elements, _ in steps for e in sorted(elements) for c in elements[e]]
            near("TRANSIENT %d, asymmetric, SOLVER %d (%s): SUFCUR bar, B of NON_LINEAR 3 against NON_LINEAR 1" %
                 (kind, solver, name), got, fields[kind, 0, 1, 1], 1.0e-6)
    near("TRANSIENT 1: SUFCUR bar, B of NON_LINEAR 3 of the asymmetric form against the symmetric form",
         fields[1, 0, 1, 3], fields[1, -1, 0, 3], 1.0e-6)
    if failures:
        qvlib.fail("; ".join(failures))
    print("nonlinear dielectric analysis: passed")


qvlib.main(body)
