"""Time-periodic correction of eddy-current runs. Two thin
conducting sheets (sigma, thickness t, at x = +-a) screen the air between
them from a uniform field H0 sin(wt) parallel to their faces, switched on at
t = 0 (a COIL source of uniform field). The pair is a one-time-constant
circuit, tau = mu0 sigma t a, here tau = 8 periods. Started from rest, the
screened field inside carries a DC offset as large as its AC amplitude, which
decays with tau: over many periods. In the periodic steady state the period
mean of the inside field is zero.

Checks, against a long uncorrected run of the same problem (whose last
period is the discrete periodic state) and the AC run:
- the uncorrected run's second period still holds the offset (period mean
  of the inside field above half its amplitude) and the mean square of the
  inside field (its magnetic energy) is far above the periodic one;
- the corrected runs (periodic form, N_CORRECT = steps per period, and
  anti-periodic form, N_CORRECT = -steps per half period) have a second
  period whose inside mean field is below 10 % of the amplitude, whose
  Joule loss is within 2 % of the periodic one and of the AC run, and whose
  inside energy is within 2 % of the periodic one;
- the simplified correction (TP_EEC_OPTION 1, anti-periodic) takes out the
  offset the same way;
- a post-processing-only rerun of a corrected run reproduces its outputs,
  and one whose correction file was cut short stops, naming it.
The offset of such a field-driven problem sits in the screened field: the
sheets' current, and with it the loss, carries only 1 / (w tau) of it, so
the loss of the uncorrected run is near the periodic one too. With the air
between the sheets replaced by saturating iron, the flux must settle within
three (anti-periodic form) or four (periodic form) periods, where the plain
run takes ten or more, with the steps solved by Newton or by fixed-point
passes (nonlinear_iron).
"""
import os
import re
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import (IRON_MU, LONG_PERIODS, SINE_TIME_FUNCTION, STEPS, iron_curve, sine_time_function)

IRON_PLAIN_PERIODS = 30
TOL = 0.02


swap = qvlib.swap


def transient_input(static, frequency, periods, n_correct=0, option=0, average=1, post_only=False, interval=STEPS):
    dt = 1.0 / (frequency * STEPS)
    stored = periods * STEPS
    t = re.sub(r"(\* STEADY_CURRENT \*\n)1 0 0 0 0 (\d) 0 0\n", r"\g<1>0 0 0 1 0 \2 0 0\n", static, count=1)
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 %d 0 %d 0 0\n" % (stored, dt, n_correct, option))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d %d 1 0 0 0\n" % (stored, interval))
    t = swap(t, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 %d 1 0 0 0 0\n" % average)
    t = swap(t, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 1 0 0\n")
    t = swap(t, SINE_TIME_FUNCTION, sine_time_function(frequency))
    if post_only:
        t = swap(t, "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                 "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    return t


def settled_period(b, limit):
    """The first period p (1-based) whose flux differs from that of period
    p - 1 by less than `limit` of its amplitude at every step, or None."""
    periods = [b[k * STEPS:(k + 1) * STEPS] for k in range(len(b) // STEPS)]
    for p in range(1, len(periods)):
        amplitude = max(abs(v) for v in periods[p])
        if max(abs(u - v) for u, v in zip(periods[p], periods[p - 1])) < limit * amplitude:
            return p + 1
    return None


def nonlinear_iron(exe, work, mesh, h, xs, inside_field):
    """The air between the sheets filled with saturating iron (no
    conductivity): the offset of its flux decays with the iron's own time
    constant, here about IRON_TAU periods at the initial permeability, and
    drives the iron into saturation on one side. Counts the periods until
    the flux of one period differs from that of the period before by less
    than 1 %: the anti-periodic correction (the form of a sine source) must
    get there within three periods and the periodic one within four (its
    first correction leaves the first-order part of the offset, about
    T / (2 tau), for the second), while the plain run needs ten or more.
    The same for steps solved by Newton (NON_LINEAR 1) and by fixed-point
    passes (NON_LINEAR 3): both solve the same step equations to
    NON_LINEAR_CONV, so their plain runs give one flux; and the fixed-point
    run of a straight B-H curve is the linear run of that permeability."""
    points = iron_curve()

    def iron_input(nonlinear, curve, iron_mu=IRON_MU):
        return screened_slab.iron_input(h, xs, nonlinear, curve, iccg_conv=1.0e-10, newton_conv=1.0e-6,
                                        iron_mu=iron_mu)

    f = screened_slab.iron_frequency()
    failures, counts, plain = [], {}, {}
    for nonlinear in (1, 3):
        text = iron_input(nonlinear, points)
        for form, n_correct, periods in (("plain", 0, IRON_PLAIN_PERIODS), ("periodic", STEPS, 4),
                                         ("anti-periodic", -(STEPS // 2), 4)):
            name = "iron %s NON_LINEAR %d" % (form, nonlinear)
            rundir = os.path.join(work, name.replace(" ", "_"))
            doc = qvlib.run(exe, rundir, transient_input(text, f, periods, n_correct), mesh)
            b = inside_field(rundir, range(1, periods * STEPS + 1))
            counts[name] = settled_period(b, 0.01)
            if nonlinear == 3 and form == "anti-periodic":
                # The replay of the stored solutions and corrections alone.
                again = rundir + "_post_only"
                shutil.copytree(rundir, again)
                doc2 = qvlib.run(exe, again, transient_input(text, f, periods, n_correct, post_only=True))
                if doc2.get("HEAT") != doc.get("HEAT"):
                    failures.append("%s, post-processing rerun: %s against %s" % (name, doc2.get("HEAT"), doc.get("HEAT")))
            if form == "plain":
                plain[nonlinear] = b
            print("%-31s flux peak %.3f T, first period within 1 %% of the one before: %s" %
                  (name, max(abs(v) for v in b), counts[name]))
            if form == "plain" and counts[name] is not None and counts[name] < 10:
                failures.append("%s: the plain run settles in %s periods already" % (name, counts[name]))
            most = {"plain": None, "periodic": 4, "anti-periodic": 3}[form]
            if most is not None and (counts[name] is None or counts[name] > most):
                failures.append("%s: settles in %s periods" % (name, counts[name]))
    # INIT_OPTION 1: each step's first pass starts its solve from zero.
    rundir = os.path.join(work, "iron_plain_NON_LINEAR_3_INIT_OPTION_1")
    text = iron_input(3, points).replace("\n1e-06 1.0 50 0 ", "\n1e-06 1.0 50 1 ", 1)
    qvlib.run(exe, rundir, transient_input(text, f, 2), mesh)
    plain["3, INIT_OPTION 1"] = inside_field(rundir, range(1, 2 * STEPS + 1))
    peak = max(abs(v) for v in plain[1])
    for key in (3, "3, INIT_OPTION 1"):
        worst = max(abs(u - v) for u, v in zip(plain[1], plain[key])) / peak
        print("plain runs, fixed-point (NON_LINEAR %s) against Newton: largest flux difference %.2e of the peak" %
              (key, worst))
        if worst > 1.0e-6:
            failures.append("fixed-point steps (NON_LINEAR %s) against Newton steps: flux %.2e of the peak apart" %
                            (key, worst))
    # A straight curve of the initial permeability: the fixed-point passes
    # meet the linear run's steps.
    line = [(v, qvlib.MU0 * IRON_MU * v) for v, _ in points]
    b = {}
    for name, text in (("linear", iron_input(0, None)), ("straight curve", iron_input(3, line))):
        rundir = os.path.join(work, "iron_" + name.replace(" ", "_"))
        qvlib.run(exe, rundir, transient_input(text, f, 2), mesh)
        b[name] = inside_field(rundir, range(1, 2 * STEPS + 1))
    worst = max(abs(u - v) for u, v in zip(b["linear"], b["straight curve"])) / max(abs(v) for v in b["linear"])
    print("straight B-H curve, fixed-point against the linear run: largest flux difference %.2e of the peak" % worst)
    if worst > 1.0e-8:
        failures.append("fixed-point steps on a straight curve against the linear run: %.2e of the peak" % worst)
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    xs, h = screened_slab.layers()
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)

    def second_period(rundir, doc):
        """Joule loss, mean and mean square of the inside field over steps N+1 .. 2N."""
        b = inside_field(rundir, range(STEPS + 1, 2 * STEPS + 1))
        loss = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])
        if len(loss) < 2:
            qvlib.fail("%s: no second period in HEAT JOULE TOTAL: %s" % (rundir, loss))
        return loss[1], sum(b) / STEPS, sum(v * v for v in b) / STEPS

    failures = []
    # The periodic state: the last period of a long uncorrected run.
    long_dir = os.path.join(work, "long")
    doc = qvlib.run(exe, long_dir, transient_input(static, f, LONG_PERIODS), mesh)
    last = range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1)
    b = inside_field(long_dir, last)
    amplitude = (max(b) - min(b)) / 2
    ref_loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    ref_square = sum(v * v for v in b) / STEPS
    print("periodic state: loss %.6e W, inside field amplitude %.4e T, mean %.2e T" %
          (ref_loss, amplitude, sum(b) / STEPS))
    ac_dir = os.path.join(work, "ac")
    qvlib.run(exe, ac_dir, qvlib.ac_input(static, f), mesh)
    ac_loss = qvlib.ac_joule_loss(ac_dir)["TOTAL"][0]
    err = abs(ref_loss - ac_loss) / ac_loss
    print("AC run: loss %.6e W (periodic transient %.3f %% off)" % (ac_loss, 100 * err))
    if err > TOL:
        failures.append("the long run's last period against the AC run: %.3f %% off" % (100 * err))

    runs = (("uncorrected", 0, 0), ("periodic", STEPS, 0), ("anti-periodic", -(STEPS // 2), 0),
            ("simplified", -(STEPS // 2), 1))
    for name, n_correct, option in runs:
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, transient_input(static, f, 3, n_correct, option), mesh)
        loss, mean, square = second_period(rundir, doc)
        offset, loss_err, energy_err = abs(mean) / amplitude, abs(loss - ref_loss) / ref_loss, abs(square - ref_square) / ref_square
        print("%-14s second period: loss %.6e W (%.3f %% off), inside mean field %.3f of the amplitude, "
              "inside mean square %.3f %% off" % (name, loss, 100 * loss_err, offset, 100 * energy_err))
        if n_correct == 0:
            if offset < 0.5 or energy_err < 0.5:
                failures.append("uncorrected: the offset is gone already (%.3f, %.3f)" % (offset, energy_err))
            continue
        ac_err = abs(loss - ac_loss) / ac_loss
        if offset > 0.1 or loss_err > TOL or ac_err > TOL or energy_err > TOL:
            failures.append("%s: offset %.3f, loss %.3f %% off (%.3f %% off the AC run), mean square %.3f %% off" %
                            (name, offset, 100 * loss_err, 100 * ac_err, 100 * energy_err))
        if name == "periodic":
            # The replay of the stored solutions alone gives the same outputs.
            again = os.path.join(work, "post_only")
            shutil.copytree(rundir, again)
            doc2 = qvlib.run(exe, again, transient_input(static, f, 3, n_correct, option, post_only=True))
            if doc2.get("HEAT") != doc.get("HEAT"):
                failures.append("post-processing rerun: %s against %s" % (doc2.get("HEAT"), doc.get("HEAT")))
            # A correction file that ends early stops the replay at the first
            # window that needs the missing record, naming the file.
            path = os.path.join(again, "time_correction_solutions")
            size = os.path.getsize(path)
            with open(path, "r+b") as fc:
                fc.truncate(size // 2)
            with open(os.path.join(again, ".stderr"), "w") as err:
                status = subprocess.call([exe, "-d", again + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                         stdin=subprocess.DEVNULL)
            message = open(os.path.join(again, ".stderr")).read()
            if status == 0 or "time_correction_solutions holds no correction of step %d" % (2 * STEPS) not in message:
                failures.append("a replay with a correction file cut short: status %d, %r" % (status, message))
    # The replay step by step: the loss of each step of the second period
    # (the first one's window reaches back over the correction) is that of
    # the periodic state.
    per_step = {}
    for name, n_correct, periods in (("long", 0, LONG_PERIODS), ("periodic", STEPS, 2)):
        rundir = os.path.join(work, name + "_steps")
        doc = qvlib.run(exe, rundir, transient_input(static, f, periods, n_correct, average=0, interval=1), mesh)
        per_step[name] = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])
        if len(per_step[name]) != periods * STEPS:
            qvlib.fail("%s: %d step losses, %d expected" % (rundir, len(per_step[name]), periods * STEPS))
    reference, corrected = per_step["long"][-STEPS:], per_step["periodic"][STEPS:]
    worst = max(abs(u - v) for u, v in zip(corrected, reference)) / (sum(reference) / STEPS)
    print("step by step replay of the second period: largest loss difference %.3f %% of the mean" % (100 * worst))
    if worst > TOL:
        failures.append("step losses of the corrected second period: %.3f %% off" % (100 * worst))
    failures += nonlinear_iron(exe, work, mesh, h, xs, inside_field)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction: passed")


qvlib.main(body)
