"""The output phases of a nonlinear AC run need not cover the period: the
laws are sampled over one whole period from INITIAL_PHASE in steps of
PHASE_INTERVAL, whatever LAST_PHSE. The saturating slab of
../ac_nonlinear_slab at H0 = 1000 A/m (one-cycle average loss) with the
output card 0 90 10 (a quarter period, ten phases) solves the same
equations as with 0 360 10 and must give the same loss; at each of its
output phases the printed heat must match that of the full card's run at
the same phase (both from one solution)."""
import json
import os
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(here, "..", "ac_nonlinear_slab"))
import qvlib
import case as slab

FULL = "PHASE_INTERVAL \n0.0 360.0 10.0\n"


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = slab.D / slab.CELLS
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + h * i for i in range(slab.CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * slab.CELLS + [2, 2], h)
    full = slab.inputs(h, 1000.0, 1000.0, True)
    if FULL not in full:
        qvlib.fail("no full-period phase card in the slab's input")
    quarter = full.replace(FULL, "PHASE_INTERVAL \n0.0 90.0 10.0\n", 1)
    losses = {}
    for name, text in (("full", full), ("quarter", quarter)):
        for average in (1, 0):
            if average == 0:  # the heat of each output phase
                text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 1 1", "POST_FFT *\n2 1 0 0 0 1")
            rundir = os.path.join(work, "%s_%d" % (name, average))
            doc = qvlib.run(exe, rundir, text, mesh)
            if doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True], [[True]]):
                qvlib.fail("%s: the iteration did not converge: %s" % (rundir, doc.get("NEWTON")))
            losses[name, average] = qvlib.ac_joule_loss(rundir)["TOTAL"]
    full_avg, quarter_avg = losses["full", 1][0], losses["quarter", 1][0]
    print("one-cycle average: full card %.12e W, quarter card %.12e W" % (full_avg, quarter_avg))
    if abs(full_avg - quarter_avg) > 1e-12 * full_avg:
        qvlib.fail("the quarter-period card changes the loss: %r against %r" % (quarter_avg, full_avg))
    at_full, at_quarter = losses["full", 0], losses["quarter", 0]
    if len(at_quarter) != 10 or len(at_full) < 10:
        qvlib.fail("phases: %d and %d instantaneous heats" % (len(at_quarter), len(at_full)))
    for k, q in enumerate(at_quarter):
        if abs(q - at_full[k]) > 1e-12 * max(abs(at_full[k]), 1e-30) + 1e-15 * full_avg:
            qvlib.fail("phase %d deg: heat %r, the full card's run %r" % (10 * k, q, at_full[k]))
    print("instantaneous heats at 0 .. 90 degrees equal those of the full card: %s" %
          " ".join("%.4e" % q for q in at_quarter))
    print("AC nonlinear phase cards: passed")


if __name__ == "__main__":
    qvlib.main(body)
