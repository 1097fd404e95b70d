"""Phase corrections (TP_EEC_OPTION -3 and 3) in the dielectric analysis
(TRANSIENT 3): the three loops on their supplies below the conducting
total-potential block of ../tp_correction_phases_block, the block given a
permittivity with eps w / sigma = 0.5 (its displacement current half its
conduction current at the supply frequency). Each loop's current carries a
DC offset that decays with L / R, about two periods; the steps of this form
remember the old rate of the potentials, and after each correction that
memory carries the same offset as the corrected state.

Periodic reference: the last period of a long plain run (20 periods, ten
times L / R) with the same steps. Checks, in the second period, for the
K-phase correction (supplies 60 degrees apart, every sixth of a period) and
the three-phase one (120 degrees, every two steps), of the currents only
(SOURCE_CORRECTION 1) and with the interface edges moved by the corrected
currents (SOURCE_CORRECTION 2), and of the currents only placed back
(N_BACK 1): every current within 1 % of its amplitude at every step and the
block's mean Joule loss within 1 % of the long run's; the plain run still
holds the offsets (more than 10 % of the amplitude). The block's loss at
every step within 3 % of its peak with the currents only, 10 % with the
moved edges (the block's surface answers each jump with a short burst, 8 %
of the peak against 3 % without permittivity). The moved edges placed back
stop at input.
"""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

loops = qvlib.sibling_case("tp_correction_phases", "three_loops")

SIGMA = 1.0e6
R = 6.5e-6
EPS0 = 8.854187817e-12
EPS_W_OVER_SIGMA = 0.5
LONG_PERIODS = 20
STEPS = loops.STEPS
GEOMETRY = dict(block=SIGMA, heights=(-0.1, -0.35, -0.6), resistance=R)
TOL = 0.01
# name, supply displacement, N_CORRECT, TP_EEC_OPTION
FORMS = (("k-phase", 60.0, -(STEPS // 6), -3), ("three-phase", 120.0, 2, 3))
# SOURCE_CORRECTION, N_BACK, bound of the step loss of its peak
VARIANTS = ((1, 0, 0.03), (2, 0, 0.10), (1, 1, 0.03))


def dielectric(text, n_correct, n_back, option):
    """TRANSIENT 3 with POTENTIAL 2, the block with its permittivity, N_BACK n_back."""
    eps_r = EPS_W_OVER_SIGMA * SIGMA / (2.0 * math.pi * loops.FREQUENCY) / EPS0
    t = qvlib.swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "1 0 0 %r 1 0 0 0 0 %r\n" % (SIGMA, eps_r))
    t = qvlib.card(t, "* POTENTIAL *", "2 0 0 0")
    t = qvlib.card(t, "STATIC * STEP * AC", "0 0 0 3 0 0 0 0")
    if n_back:
        t = qvlib.swap(t, " 1 0 %d 0 %d 0 0\n" % (n_correct, option), " 1 0 %d %d %d 0 0\n" % (n_correct, n_back, option))
    return qvlib.card(t, "Q_AVERAGE * HEAT", "0 1 0 0")


def text_of(spacing, periods, n_correct=0, option=0, source_correction=1, n_back=0):
    return dielectric(loops.transient_input(spacing, periods, n_correct, option, source_correction=source_correction,
                                            **GEOMETRY), n_correct, n_back, option)


def transient(exe, work, name, spacing, periods, *args):
    rundir = os.path.join(work, name)
    doc = loops.run(exe, rundir, text_of(spacing, periods, *args))
    currents, heat = loops.supply_currents(rundir), doc["HEAT"]["JOULE"]["1"]
    if len(currents) != periods * STEPS or len(heat) != periods * STEPS:
        qvlib.fail("%s: %d currents and %d heat values for %d steps" % (name, len(currents), len(heat), periods * STEPS))
    window = slice(STEPS, 2 * STEPS) if periods == 2 else slice(-STEPS, None)
    return currents[window], heat[window]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for label, spacing, n_correct, option in FORMS:
        ref_currents, ref_heat = transient(exe, work, label + "_long", spacing, LONG_PERIODS)
        amplitude = [max(abs(row[a]) for row in ref_currents) for a in range(3)]
        runs = [("plain", (0, 0, 1, 0), None)] + [
            ("source_correction_%d_n_back_%d" % (sc, nb), (n_correct, option, sc, nb), bound)
            for sc, nb, bound in VARIANTS]
        for name, args, bound in runs:
            currents, heat = transient(exe, work, "%s_%s" % (label, name), spacing, 2, *args)
            off = max(abs(row[a] - ref[a]) / amplitude[a] for row, ref in zip(currents, ref_currents) for a in range(3))
            heat_off = max(abs(q - r) for q, r in zip(heat, ref_heat)) / max(ref_heat)
            loss = sum(heat) / sum(ref_heat) - 1
            print("%s %s, second period: currents off the settled period by up to %.3f %% of the amplitude, block "
                  "loss by up to %.3f %% of its peak, mean loss %+.3f %%" % (
                      label, name, 100 * off, 100 * heat_off, 100 * loss))
            if bound is None:
                if off < 0.1:
                    failures.append("%s plain: the offsets are gone already (%.3f %%)" % (label, 100 * off))
            elif off > TOL or abs(loss) > TOL or heat_off > bound:
                failures.append("%s %s: currents %.3f %%, step loss %.3f %%, mean loss %+.3f %%" % (
                    label, name, 100 * off, 100 * heat_off, 100 * loss))
        problem = loops.refused(exe, os.path.join(work, label + "_edges_placed_back"),
                                text_of(spacing, 2, n_correct, option, 2, 1),
                                "with the interface edges moved by the corrected currents (SOURCE_CORRECTION 2) and "
                                "placed back (N_BACK)")
        if problem:
            failures.append("%s edges placed back not refused at input: %s" % (label, problem))
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase corrections of the dielectric analysis: passed")


if __name__ == "__main__":
    qvlib.main(body)
