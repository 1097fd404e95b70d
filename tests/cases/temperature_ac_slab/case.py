"""Temperature-dependent materials in AC runs and in the period averages of
transient runs: the conducting slab of ../ac_slab_skin_effect (thickness
d = 10 mm between air layers, uniform field H0 parallel to its faces, a
column model). The conductivity table is sigma(T) = 4e5 + 1e4 (T - 20) S/m
(rows at 20 and 120); the temperatures are material data of two times,
t = -1 and t = 1, so that the AC run (time 0) takes their mean.

- Uniform temperature 80 (sigma(80) = 1e6 S/m, d/delta = 1.7): the one-cycle
  loss per face area meets (H0^2 / (sigma delta)) (sinh r - sin r) /
  (cosh r + cos r), r = d/delta, to the 3 % of the constant case, and equals
  the run with the constant SIGMA 1e6 to 1e-9.
- Two halves at 80 and 30 (sigma 1e6 and 5e5): each half's loss equals that
  of the run with the two constant conductivities, to 1e-9.
- Nonlinear AC: an iron slab whose B-H curve set holds C0 at 100 and C1 at
  200, at 200, gives the loss of the run with the single curve C1 to 1e-9.
- Transient run, period average (AVERAGE 1, second period of 40 steps) and
  the one-cycle heat of the period's first harmonic (POST_FFT 1): the
  conductivity from the table at a constant 80 gives the heat of the
  constant SIGMA 1e6, to 1e-8.
- Post-processing alone of a tabled run (the temperatures built from the
  input again) gives its loss again."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

D, AIR, CELLS, R = 0.01, 0.005, 40, 1.7
TABLE = "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n20 4e5\n120 1.4e6\n"
NO_TABLE = "* NO_SIGMA_DEPENDENT_CURVES *\n0\n"
HEADER = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n"
STEPS = 40  # per period of the transient runs


def sigma_of(T):
    return 4e5 + 1e4 * (T - 20.0)


swap = qvlib.swap


def temperatures(*means):
    """Material data of materials 1, 3, ... at t = -1 and 1, mean `means` at t = 0."""
    ids = " ".join(str(2 * k + 1) for k in range(len(means)))
    rows = ["%r %s" % (t, " ".join(repr(T + 10.0 * t) for T in means)) for t in (-1.0, 1.0)]
    return HEADER + "2 1 %d 0 0 0\n%s\n%s\n" % (len(means), ids, "\n".join(rows) + "\n")


def static_input(h, materials, curves="0 0 0 0 0\n", h0=1.0):
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0 * h0).replace(" 0\n", " 1\n")
    text = qvlib.control_input(materials=[(m[0], 0, m[1], m[2]) for m in materials] + [(2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                               iccg_conv=1.0e-12, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)], curves=curves,
                               newton_conv=1.0e-10, newton_iterations=60,
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    # Conductivity (a constant, or 1 with a table id) and the B-H law of each conductor.
    for mid, curve, mu, sigma, table, law5 in materials:
        text = swap(text, "%d 0 %d 0 %g 0 0 0 0 0\n" % (mid, curve, mu),
                    "%d 0 %d %r %g 0 %d 0 %d 0\n" % (mid, curve, sigma, mu, 2 if law5 else 0, table))
    return text


def with_switches(text, tables=None, nonlinear=False):
    """The analysis card with TEMP_DEPEND (and the conductivity tables, or none,
    after the curves) when tables is not None, and NON_LINEAR 1 with the line
    search when nonlinear."""
    head, rest = text.split("* STEADY_CURRENT *\n", 1)
    card, rest = rest.split("\n", 1)
    v = card.split()
    if nonlinear:
        v[5] = "1"
        rest = swap(rest, "MATRIX_ASYMMETRICITY *\n-1 0 0 0 0 0\n", "MATRIX_ASYMMETRICITY *\n-1 0 0 0 1 0\n")
    if tables is not None:
        v[6] = "1"
        rest += TABLE if tables else NO_TABLE
    return head + "* STEADY_CURRENT *\n" + " ".join(v) + "\n" + rest


def run(exe, work, name, text, mesh, temperature_data=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    if temperature_data is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(temperature_data)
    return rundir, qvlib.run(exe, rundir, text, mesh)


def post_only(exe, rundir, text):
    """Post-processing alone of a run directory: the temperatures are built again from the input."""
    text = swap(text, "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    return qvlib.run(exe, rundir, text)


def material_losses(doc, rundir):
    heat = doc.get("HEAT", {}).get("JOULE", {})
    if "TOTAL" not in heat:
        qvlib.fail("%s: no HEAT JOULE TOTAL in output.json: %s" % (rundir, heat))
    return heat


def bh_curves(kind):
    """The single curve C1, or the set (C0 at 100, C1 at 200) with its Bm table."""
    hs = [0.0] + [10.0 ** (1.0 + 5.0 * k / 24.0) for k in range(25)]

    def curve(js, mu_i):
        return [qvlib.MU0 * x + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * x / (2.0 * js))
                for x in hs]
    c0, c1 = curve(2.0, 3000.0), curve(1.6, 2000.0)
    if kind == "single":
        return "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n" % len(hs) + "".join("%.17g %.17g\n" % p for p in zip(hs, c1))
    return ("0 1 0 0 0\n* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n1 %d 2 0\n* TEMPERATURE *\n100 200\n" % len(hs) +
            "".join("%.17g %.17g %.17g\n" % r for r in zip(hs, c0, c1)) +
            "* NO_BM_DATA *  HM    *\n4 1000\n*   TEMPERATURE     *\n0 100 150 200\n*  BM     *\n2.0 1.8 1.75 1.6\n")


def transient_text(static, frequency, fft=False):
    return qvlib.sine_transient_input(static, frequency, STEPS, 2, 1, fft)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    area = h * h
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    halves = os.path.join(work, "halves.bdf")
    qvlib.layered_bdf(halves, xs, [2, 2] + [1] * (CELLS // 2) + [3] * (CELLS // 2) + [2, 2], h)
    sigma0 = sigma_of(80.0)
    delta = D / R
    f = 2.0 / (qvlib.MU0 * sigma0 * delta ** 2) / (2 * math.pi)
    failures = []

    def close(what, got, want, tol):
        err = abs(got - want) / abs(want)
        print("%s: %.10e against %.10e, relative difference %.2e" % (what, got, want, err))
        if not err <= tol:
            failures.append("%s: %.2e off" % (what, err))

    # Uniform temperature against the analytic loss and the constant run.
    tabled = with_switches(qvlib.ac_input(static_input(h, [(1, 0, 1.0, 1.0, 3, False)]), f), True)
    d1, doc = run(exe, work, "uniform", tabled, mesh, temperatures(80.0))
    d2, ref = run(exe, work, "uniform_constant", qvlib.ac_input(static_input(h, [(1, 0, 1.0, sigma0, 0, False)]), f), mesh)
    P = material_losses(doc, d1)["TOTAL"][0] / area
    analytic = 1.0 / (sigma0 * delta) * (math.sinh(R) - math.sin(R)) / (math.cosh(R) + math.cos(R))
    close("uniform 80: loss per face area against the skin-effect value", P, analytic, 0.03)
    close("uniform 80: loss against the constant conductivity", P, material_losses(ref, d2)["TOTAL"][0] / area, 1e-9)
    again = material_losses(post_only(exe, d1, tabled), d1)["TOTAL"][0] / area
    close("uniform 80: post-processing alone", again, P, 1e-12)

    # Two halves at their own temperatures against the constant conductivities.
    tabled = static_input(h, [(1, 0, 1.0, 1.0, 3, False), (3, 0, 1.0, 1.0, 3, False)])
    d1, doc = run(exe, work, "halves", with_switches(qvlib.ac_input(tabled, f), True), halves, temperatures(80.0, 30.0))
    constant = static_input(h, [(1, 0, 1.0, sigma_of(80.0), 0, False), (3, 0, 1.0, sigma_of(30.0), 0, False)])
    d2, ref = run(exe, work, "halves_constant", qvlib.ac_input(constant, f), halves)
    got, want = material_losses(doc, d1), material_losses(ref, d2)
    keys = sorted(k for k in want if k != "TOTAL")
    if not keys:
        failures.append("no loss per material in output.json: %s" % list(want))
    for k in keys:
        close("halves, %s" % k, got[k][0], want[k][0], 1e-9)
    if abs(got["TOTAL"][0] - want["TOTAL"][0]) > 1e-9 * want["TOTAL"][0] or not want["TOTAL"][0] > 0:
        failures.append("halves: total loss %r against %r" % (got["TOTAL"][0], want["TOTAL"][0]))

    # Nonlinear AC: the curve set at a curve temperature is that curve.
    nonlinear = []
    for kind in ("single", "set"):
        static = static_input(h, [(1, 1, 1000.0, 1.0e6, 0, kind == "set")], curves=bh_curves(kind), h0=300.0)
        text = with_switches(qvlib.ac_input(static, 50.0, phases=(0.0, 360.0, 10.0)), False if kind == "set" else None,
                             nonlinear=True)
        d, doc = run(exe, work, "nonlinear_" + kind, text, mesh, temperatures(200.0) if kind == "set" else None)
        nonlinear.append(material_losses(doc, d)["TOTAL"][0])
    close("nonlinear AC: the curve set at 200 against the single curve C1", nonlinear[1], nonlinear[0], 1e-9)

    # Period average and harmonics of a transient run at a constant temperature.
    constant_80 = HEADER + "2 1 1 0 0 0\n1\n0.0 80.0\n1.0 80.0\n"
    for fft, name, orders in ((False, "average", 1), (True, "harmonics", STEPS // 2 - 1)):
        tabled = with_switches(transient_text(static_input(h, [(1, 0, 1.0, 1.0, 3, False)]), f, fft), True)
        d1, doc = run(exe, work, name, tabled, mesh, constant_80)
        constant = transient_text(static_input(h, [(1, 0, 1.0, sigma0, 0, False)]), f, fft)
        d2, ref = run(exe, work, name + "_constant", constant, mesh)
        got, want = material_losses(doc, d1)["TOTAL"], material_losses(ref, d2)["TOTAL"]
        if len(got) != orders or len(want) != orders:
            failures.append("%s: %d entries expected: %s, %s" % (name, orders, got, want))
        close("%s at 80 against the constant conductivity" % name, got[0], want[0], 1e-8)
        again = material_losses(post_only(exe, d1, tabled), d1)["TOTAL"]
        close("%s at 80: post-processing alone" % name, again[0], got[0], 1e-12)
    if failures:
        qvlib.fail("; ".join(failures))
    print("temperature AC slab: passed")


qvlib.main(body)
