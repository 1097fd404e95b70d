"""Conducting disc (radius R, thickness d, sigma) at the origin with its axis
along z, in the uniform AC field of a UNIF source (peak B0 along z), air
around it in a box of half side 3R. At low frequency the eddy current is
J = sigma w B0 r / 2 (peak), and the one-cycle average Joule loss is
P = pi sigma w^2 B0^2 d R^4 / 16; the disc's own field, a quarter period
behind, changes it only to second order in mu0 sigma w d R (here 0.04).
The disc is modelled twice: as a thin-conductor sheet (a plane surface of a
thin-conductor material of thickness d) and meshed as a conducting cylinder.
Each loss (HEAT JOULE of output.json) must come within 3 % of P, and the
sheet's within 2 % of the meshed disc's, with and without the electric
scalar potential (POTENTIAL 2 with the tree gauge, POTENTIAL 0 without).
The same in a transient run whose field ramps at dB/dt = 1 T/s: once the
disc's own field (time constant about mu0 sigma d R = 1.3 ms) has settled,
the loss is pi sigma (dB/dt)^2 d R^4 / 8 at every step.
The sheet's terms are the same whatever form the system takes: with
POTENTIAL 2 the sheet's loss in AC and in the ramp is the same (to the
solver's tolerance) in an asymmetric system (MATRIX_ASYMMETRICITY 1), with
displacement currents (AC 4, air of relative permittivity 1: w eps0 is 1e-15
of sigma) and in the dielectric formulation (AC 3 and TRANSIENT 3, whose
scalar unknowns take the phi option's form)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, R, D, B0, F = 1.0e6, 0.1, 0.01, 1.0, 5.0
H = float(os.environ.get("DISC_H", "0.01"))
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n5 3 %r 1 %r 0\n" % (SIGMA, D)


def disc_material(text, thin):
    """The disc's conductivity: the thin-conductor material after the air, or
    the conductivity of material 1."""
    if thin:
        last = "2 1 0 0 1 0 0 0 0 0\n"
        return text.replace("NO_SMAT_IDS\n1 0 0\n", "NO_SMAT_IDS\n1 0 1\n", 1).replace(last, last + SMAT, 1)
    return text.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)


def control(thin, potential, tree_gauge):
    materials = [(2, 1, 0, 1.0)] if thin else [(1, 0, 0, 1.0), (2, 1, 0, 1.0)]
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                               magnetic=0, energy=0, tree_gauge=tree_gauge)
    text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
    return qvlib.ac_input(disc_material(text, thin), F)


def ramp_control(thin):
    materials = [(2, 1, 0, 1.0)] if thin else [(1, 0, 0, 1.0), (2, 1, 0, 1.0)]
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               magnetic=0, energy=0)
    for header, values in (("* STATIC * STEP", "0 0 0 1 0 0 0 0"), ("* NO_STEPS", "20 0.0 0.0005 1 0 0 0 0 0 0"),
                           ("* INITIAL_STEP * LAST_STEP", "18 20 1 1 0 0 0"), ("*  Q_AVERAGE", "0 1 0 0"),
                           ("*   C0", "0 1 0 0 0 0 0")):
        text = qvlib.with_card(text, header, values)
    return disc_material(text, thin)


# Forms of the system the sheet must not notice: (name, AC run?, edit).
def asymmetric(text):
    return qvlib.swap(text, "MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n0 0 0 0 0 1\n")


def with_analysis(card, values):
    def edit(text):
        text = qvlib.with_card(text, card, values)
        return qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 1\n")  # air: eps_r 1
    return edit


FORMS = (("MATRIX_ASYMMETRICITY 1", True, asymmetric),
         ("AC 4", True, with_analysis("* STATIC * STEP", "0 0 4 0 0 0 0 0")),
         ("AC 3", True, with_analysis("* STATIC * STEP", "0 0 3 0 0 0 0 0")),
         ("ramp", False, lambda text: text),
         ("ramp, MATRIX_ASYMMETRICITY 1", False, asymmetric),
         # The dielectric time loop ungauged and with the tree gauge.
         ("ramp, TRANSIENT 3", False,
          lambda text: qvlib.swap(with_analysis("* STATIC * STEP", "0 0 0 3 0 0 0 0")(text),
                                  "MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n")),
         ("ramp, TRANSIENT 3, tree gauge", False, with_analysis("* STATIC * STEP", "0 0 0 3 0 0 0 0")))


def forms(exe, work, here):
    """The sheet's loss in each form of FORMS against the plain AC run (and
    ramp) with POTENTIAL 2 and the tree gauge; returns the failures."""
    failures = []
    mesh = os.path.join(work, "forms.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "disc.geo"), mesh, h=H, R=R, d=D, L=3 * R, thin=1)
    w = 2 * math.pi * F
    ac_formula = math.pi * SIGMA * w * w * B0 * B0 * D * R ** 4 / 16
    reference = {True: qvlib.ac_joule_loss(os.path.join(work, "sheet_potential2"))["TOTAL"][0], False: None}
    for name, ac, edit in FORMS:
        rundir = os.path.join(work, "form_" + name.replace(" ", "_").replace(",", ""))
        if ac:
            qvlib.run(exe, rundir, edit(control(1, 2, 0)), mesh)
            loss = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
            formula = ac_formula
        else:
            text = qvlib.with_card(ramp_control(1), "* POTENTIAL *", "2 0 0 0")
            text = qvlib.swap(text, "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0\n")
            doc = qvlib.run(exe, rundir, edit(text), mesh)
            loss = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [None])[-1]
            formula = math.pi * SIGMA * D * R ** 4 / 8
            if loss is None:
                qvlib.fail("%s: no loss in output.json" % name)
            if reference[False] is None:
                reference[False] = loss
        diff = abs(loss - reference[ac]) / reference[ac]
        err = abs(loss - formula) / formula
        print("%s: sheet loss %.6e W, %.2e from the plain run, %.2f %% off the formula" % (name, loss, diff, 100 * err))
        if diff > 1e-4 or err > 0.03:
            failures.append("%s: %.2e from the plain run, %.2f %% off the formula" % (name, diff, 100 * err))
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    w = 2 * math.pi * F
    expected = math.pi * SIGMA * w * w * B0 * B0 * D * R ** 4 / 16
    failures = []
    # (POTENTIAL, TREE_GAUGE): the tree gauge leaves the scalar potential to
    # carry the gradient part of E in the conductors.
    for potential, tree_gauge in ((0, -1), (2, 0)):
        loss = {}
        for name, thin in (("sheet", 1), ("meshed", 0)):
            rundir = os.path.join(work, "%s_potential%d" % (name, potential))
            os.makedirs(rundir, exist_ok=True)
            mesh = os.path.join(rundir, "disc.bdf")
            qvlib.gmsh_mesh(os.path.join(here, "disc.geo"), mesh, h=H, R=R, d=D, L=3 * R, thin=thin)
            qvlib.run(exe, rundir, control(thin, potential, tree_gauge), mesh)
            loss[name] = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
            err = abs(loss[name] - expected) / expected
            print("POTENTIAL %d, %s disc: loss %.6e W, low-frequency formula %.6e W, error %.2f %%"
                  % (potential, name, loss[name], expected, 100 * err))
            if err > 0.03:
                failures.append("POTENTIAL %d %s: %.2f %% off the formula" % (potential, name, 100 * err))
        diff = abs(loss["sheet"] - loss["meshed"]) / loss["meshed"]
        print("POTENTIAL %d: sheet against meshed disc %.2f %%" % (potential, 100 * diff))
        if diff > 0.02:
            failures.append("POTENTIAL %d: sheet differs from the meshed disc by %.2f %%" % (potential, 100 * diff))
    # The ramp: every printed step carries the steady loss.
    expected = math.pi * SIGMA * D * R ** 4 / 8
    loss = {}
    for name, thin in (("sheet", 1), ("meshed", 0)):
        rundir = os.path.join(work, "%s_ramp" % name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "disc.bdf")
        qvlib.gmsh_mesh(os.path.join(here, "disc.geo"), mesh, h=H, R=R, d=D, L=3 * R, thin=thin)
        steps = qvlib.run(exe, rundir, ramp_control(thin), mesh).get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        if not steps or len(steps) != 3:
            qvlib.fail("%s ramp: the losses of the last three steps are not in output.json" % name)
        loss[name] = steps[-1]
        err = max(abs(q - expected) for q in steps) / expected
        print("ramp, %s disc: loss %.6e W, formula %.6e W, error %.2f %%" % (name, loss[name], expected, 100 * err))
        if err > 0.03:
            failures.append("ramp %s: %.2f %% off the formula" % (name, 100 * err))
    diff = abs(loss["sheet"] - loss["meshed"]) / loss["meshed"]
    print("ramp: sheet against meshed disc %.2f %%" % (100 * diff))
    if diff > 0.02:
        failures.append("ramp: sheet differs from the meshed disc by %.2f %%" % (100 * diff))
    failures += forms(exe, work, here)
    if failures:
        qvlib.fail("; ".join(failures))
    print("thin conductor disc: passed")


qvlib.main(body)
