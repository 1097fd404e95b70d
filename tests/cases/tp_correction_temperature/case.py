"""The time-periodic correction with temperature-dependent conductivity
(TEMP_DEPEND and given temperatures).

The screened field of ../tp_correction_shield: two thin conducting sheets
screen the air between them from a uniform field H0 sin(wt) switched on at
t = 0; the pair is a one-time-constant circuit of tau = 8 periods, so that a
plain run carries the screened field's DC offset over many periods. Here
the sheets' conductivity comes from the table sigma(T) = 4e5 + 1e4 (T - 20)
S/m at the material temperature 80 given for all times (sigma(80) = 1e6
S/m, the constant conductivity of the other runs).

- Every form (plain; full correction periodic, N_CORRECT = N, and
  anti-periodic, N_CORRECT = -N/2; simplified anti-periodic) gives, at every
  step of three periods, the inside field of the run with the constant
  conductivity to 1e-8 of its amplitude: the correction matrix and
  right-hand side hold the tabled conductivity as the steps do (before,
  the full correction took the tabled sheets for rows without a rate and
  changed nothing there).
- The corrected runs meet the periodic state (the last period of a long
  plain run of the constant conductivity), the anti-periodic forms in their
  second period, the periodic form in its third (its first correction leaves
  about T / (2 tau) of the offset): inside mean field below 1 % of the
  amplitude and every step within 2 % of it, where the plain run's second
  period is still off by its offset.
- The dielectric analysis of the same sheets (TRANSIENT 3, POTENTIAL 2,
  the sheets' permittivity eps = 0.5 sigma / w, so that their displacement
  current is half the conduction current), on the symmetric matrix and on
  the asymmetric one without a tree gauge: every form gives the inside
  field of the dielectric run with the constant conductivity at every step
  to 1e-8 of the amplitude: its steps and corrections take the tabled
  conductors beside the permittivity blocks as the stored conductivity.
- The adiabatic temperature rise (the temperatures rise with the Joule heat:
  no periodic state) with the correction is refused when the control input
  is read.
"""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
from screened_slab import LONG_PERIODS, SIGMA, STEPS, model, transient_input

TABLE = "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n20 4e5\n120 1.4e6\n"
# Material 1 at 80 at the times 0 and 1 s (the runs end long before).
TEMPERATURES = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n2 1 1 0 0 0\n1\n0.0 80.0\n1.0 80.0\n"
swap = qvlib.swap
EPS0 = 8.854187817e-12
# The analyses: (name, TRANSIENT, MATRIX_ASYMMETRICITY).
ANALYSES = (("eddy-current", 1, 0), ("dielectric", 3, 0), ("dielectric, asymmetric matrix", 3, 1))


def in_analysis(text, f, analysis):
    """The run in the analysis: the dielectric ones with POTENTIAL 2 and the
    sheets' permittivity 0.5 sigma / w."""
    name, kind, asymmetric = analysis
    if kind == 1:
        return text
    t = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 3 0 0 0 0\n")
    eps_r = 0.5 * SIGMA / (2.0 * math.pi * f) / EPS0
    t = swap(t, "\n1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, eps_r))
    t = qvlib.card(t, "* POTENTIAL * NODAL", "2 0 0 0")
    return qvlib.card(t, "* TREE_GAUGE * REGULARIZATION", "-1 0 0 0 0 %d" % asymmetric)


def tabled(text):
    """TEMP_DEPEND on, the sheets' conductivity 1 times table 3, the table after the curves."""
    text = swap(text, "\n1 0 0 %r 1 0 0 0 0 " % SIGMA, "\n1 0 0 1.0 1 0 0 0 3 ")
    head, rest = text.split("* STEADY_CURRENT *\n", 1)
    card, rest = rest.split("\n", 1)
    v = card.split()
    v[6] = "1"
    return head + "* STEADY_CURRENT *\n" + " ".join(v) + "\n" + rest + TABLE


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = model(work)

    def run(name, text):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        with open(os.path.join(rundir, "temperature.dat"), "w") as fh:
            fh.write(TEMPERATURES)
        qvlib.run(exe, rundir, text, mesh)
        return rundir

    failures = []
    long_dir = run("long", transient_input(static, f, LONG_PERIODS))
    settled = inside_field(long_dir, range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    amplitude = (max(settled) - min(settled)) / 2
    print("periodic state: inside field amplitude %.5e T" % amplitude)
    forms = (("plain", 0, 0), ("periodic", STEPS, 0), ("anti-periodic", -(STEPS // 2), 0),
             ("simplified anti-periodic", -(STEPS // 2), 1))
    for analysis in ANALYSES[1:]:
        for name, n_correct, option in forms:
            fields = {}
            for kind in ("constant", "tabled"):
                text = in_analysis(transient_input(static, f, 3, n_correct, option), f, analysis)
                rundir = run(("%s %d %d %s" % (name, analysis[1], analysis[2], kind)).replace(" ", "_"),
                             tabled(text) if kind == "tabled" else text)
                fields[kind] = inside_field(rundir, range(1, 3 * STEPS + 1))
            same = max(abs(a - b) for a, b in zip(fields["tabled"], fields["constant"])) / amplitude
            print("%s, %-25s tabled against constant conductivity %.2e of the amplitude" % (analysis[0], name, same))
            if same > 1e-8:
                failures.append("%s, %s: the tabled conductivity's run is %.2e off the constant one's"
                                % (analysis[0], name, same))
    for name, n_correct, option in forms:
        fields = {}
        for kind in ("constant", "tabled"):
            text = transient_input(static, f, 3, n_correct, option)
            rundir = run(("%s %s" % (name, kind)).replace(" ", "_"), tabled(text) if kind == "tabled" else text)
            fields[kind] = inside_field(rundir, range(1, 3 * STEPS + 1))
        same = max(abs(a - b) for a, b in zip(fields["tabled"], fields["constant"])) / amplitude
        # The periodic form's first correction leaves about T / (2 tau) of
        # the offset for its second: its third period is judged.
        judged = 3 if n_correct > 0 else 2
        period = fields["tabled"][(judged - 1) * STEPS:judged * STEPS]
        mean = abs(sum(period) / STEPS) / amplitude
        off = max(abs(a - b) for a, b in zip(period, settled)) / amplitude
        print("%-25s tabled against constant conductivity %.2e of the amplitude; period %d: mean %.4f, "
              "steps up to %.3f %% off the periodic state" % (name, same, judged, mean, 100 * off))
        if same > 1e-8:
            failures.append("%s: the tabled conductivity's run is %.2e off the constant one's" % (name, same))
        if n_correct == 0:
            if mean < 0.5:  # the plain run's second period
                failures.append("plain: the offset is gone already (%.3f)" % mean)
        elif mean > 0.01 or off > 0.02:
            failures.append("%s: period %d mean %.4f, steps %.3f %% off" % (name, judged, mean, 100 * off))
    # The adiabatic temperature rise (a table of TYPE 1: the conductivity
    # and the specific heat).
    text = tabled(transient_input(static, f, 2, -(STEPS // 2)))
    text = swap(text, "3 2 0\n20 4e5\n120 1.4e6\n", "3 2 1\n* DENSITY[kg/m3] *\n8900\n20 4e5 385\n120 1.4e6 385\n")
    rundir = os.path.join(work, "adiabatic_rise")
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "temperature.dat"), "w") as fh:
        fh.write(TEMPERATURES)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    qvlib.expect_refused_at_input(exe, rundir, text, "N_CORRECT: the time-periodic correction with the adiabatic "
                                  "temperature rise of TEMP_DEPEND")
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrected runs with temperature-dependent conductivity: passed")


qvlib.main(body)
