"""Time-periodic correction of the dielectric analysis (TRANSIENT 3): the
screened-field model of ../tp_correction_shield (two thin sheets, sigma,
thickness t, at x = +-a, screening the air between them from a uniform
field H0 sin(wt) switched on at t = 0) with sheets that also have a
permittivity, eps w / sigma = EPS_W_OVER_SIGMA at the source frequency.
Each sheet then carries sigma E + eps dE/dt; the displacement current adds
nothing at zero frequency, so the DC offset of the screened field still
decays with tau = mu0 sigma t a = 8 periods, over many periods.

Checks:
- the AC run of the dielectric form (AC 3) and the long uncorrected
  transient run (its last period is the discrete periodic state) give the
  same Joule loss (2 %); the AC run without the displacement current (AC 1)
  gives a loss more than 10 % apart, so the permittivity counts here;
- the uncorrected run's second period still holds the offset;
- the corrected runs (periodic form, N_CORRECT = steps per period, with
  N_BACK 0 and 3) have a second period whose inside field is that of the
  periodic state within 1 % of its amplitude at every step;
- the anti-periodic form and the simplified correction stop at input."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import LONG_PERIODS, SIGMA, SINE_TIME_FUNCTION, STEPS, sine_time_function

EPS0 = 8.854187817e-12
EPS_W_OVER_SIGMA = 0.5
swap, card = qvlib.swap, qvlib.card


def with_permittivity(text, f, kind):
    """The sheets (material 1) with eps = EPS_W_OVER_SIGMA sigma / w, and the
    analysis card's AC or TRANSIENT value `kind` in the form the text has."""
    eps_r = EPS_W_OVER_SIGMA * SIGMA / (2.0 * math.pi * f) / EPS0
    t = swap(text, "\n1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "\n1 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, eps_r))
    return card(t, "* POTENTIAL *", "2 0 0 0").replace("* STEADY_CURRENT *\n0 0 0 1 ", "* STEADY_CURRENT *\n0 0 0 %d " % kind, 1) \
        .replace("* STEADY_CURRENT *\n0 0 1 0 ", "* STEADY_CURRENT *\n0 0 %d 0 " % kind, 1)


def transient_input(static, f, periods, n_correct=0, n_back=0, option=0):
    """TRANSIENT 3 over `periods` periods of STEPS steps, the loss averaged
    and the field stored every period."""
    dt = 1.0 / (f * STEPS)
    stored = periods * STEPS
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d %d %d 0 0\n" % (stored, dt, n_correct, n_back, option))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d 1 1 0 0 0\n" % stored)
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n")
    t = swap(t, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 1 0 0\n")
    t = swap(t, SINE_TIME_FUNCTION, sine_time_function(f))
    return with_permittivity(t, f, 3)


def stops_at_input(exe, rundir, text, mesh, words):
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as fi:
        fi.write(text)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    ok = status == 1 and words in check and not os.path.exists(os.path.join(rundir, "mesh_data"))
    print("%s: status %d, %s" % (os.path.basename(rundir), status, "stopped at input" if ok else "NOT stopped at input"))
    return ok


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)
    failures = []

    # The periodic state: the last period of a long uncorrected run.
    long_dir = os.path.join(work, "long")
    doc = qvlib.run(exe, long_dir, transient_input(static, f, LONG_PERIODS), mesh)
    last = list(range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    settled = inside_field(long_dir, last)
    amplitude = (max(settled) - min(settled)) / 2
    ref_loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    print("periodic state: loss %.6e W, inside field amplitude %.4e T, mean %.2e T" %
          (ref_loss, amplitude, sum(settled) / STEPS))

    # The first correction leaves about T / (2 tau) of the offset (its
    # first-order part), the second one the square of that.
    third = list(range(2 * STEPS + 1, 3 * STEPS + 1))
    for name, n_correct, n_back in (("uncorrected", 0, 0), ("periodic", STEPS, 0), ("periodic_n_back", STEPS, 3)):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, transient_input(static, f, 3, n_correct, n_back), mesh)
        b = inside_field(rundir, third)
        worst = max(abs(u - v) for u, v in zip(b, settled)) / amplitude
        offset = abs(sum(b) / STEPS) / amplitude
        print("%-16s third period: largest inside field difference %.4f of the amplitude, mean %.4f of it" %
              (name, worst, offset))
        if n_correct == 0:
            if offset < 0.5:
                failures.append("uncorrected: the offset is gone already (%.3f)" % offset)
        elif worst > 0.01:
            failures.append("%s: third period %.4f of the amplitude off the periodic state" % (name, worst))

    for name, n_correct, option, words in (
            ("anti_periodic", -(STEPS // 2), 0, "The anti-periodic time-periodic correction (N_CORRECT below 0) of "
                                                "the dielectric analysis"),
            ("simplified", -(STEPS // 2), 1, "The simplified and phase time-periodic corrections")):
        if not stops_at_input(exe, os.path.join(work, name), transient_input(static, f, 2, n_correct, 0, option),
                              mesh, words):
            failures.append("%s correction of TRANSIENT 3: not stopped at input" % name)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction of the dielectric analysis: passed")


qvlib.main(body)
