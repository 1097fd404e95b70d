"""The fixed point of the vacuum's reluctivity (NON_LINEAR_METHOD -1) in a
long nonlinear sliding run, against Newton's.

The sector of ../tp_correction_sliding_circuit with the stator's bars on
the sliding face on their own current, with eddy currents of their own,
under the field of the rotor's bars, over iron that saturates at a few mT,
the laws taken at the element centres (MAT_POINTS 0). Plain runs of 40
periods by Newton and by the fixed point, both at NON_LINEAR_CONV 1e-3:
- the fixed point's run ends with every step and solve converged (status 0):
  a gradient through the face's grid points, which changes no field, grows
  3 to 13 times a period in nonlinear steps; the start check resets it
  (without it the fixed point's solves fell short from the 15th period on);
- its last period's mean Joule loss within 1e-3 of Newton's (measured
  2.6e-4; both iterate one equation: with the centre's H corrected by the
  vacuum's reluctivity instead of the law's tangent the fixed point's loss
  came 7 % above Newton's)."""
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

sliding = qvlib.sibling_case("tp_correction_sliding_circuit", "supplied_sliding")

PERIODS = 40
TOL = 1e-3


def text(method):
    t = sliding.conducting_bars(sliding.without_circuit(sliding.run_input(PERIODS, "stator face", saturating=True)))
    t = qvlib.with_card(t, "* STATIC", "0 0 0 1 2 1 0 0")
    return qvlib.with_card(t, "* NON_LINEAR_CONV", "0.001 1.0 %d 0 0 0 0 %d" % (1000 if method else 50, method))


def main(exe, work):
    means = {}
    for name, method in (("newton", 0), ("fixed_point", -1)):
        rundir = os.path.join(work, name)
        sliding.bars.mesh_dir(rundir, sliding.material("stator face"), True)
        doc = qvlib.run(exe, rundir, text(method))
        loss = doc["HEAT"]["JOULE"]["TOTAL"]
        means[name] = sliding.mean(sliding.period(loss, PERIODS - 1))
        warnings = open(os.path.join(rundir, ".stderr")).read().strip()
        if warnings:
            qvlib.fail("%s: the run warned: %s" % (name, warnings[:400]))
    off = abs(means["fixed_point"] - means["newton"]) / means["newton"]
    print("last period's mean loss: Newton %.6f, fixed point %.6f (%.2e apart)"
          % (means["newton"], means["fixed_point"], off))
    if off > TOL:
        qvlib.fail("the fixed point's loss is %.3e off Newton's" % off)
    print("fixed point in a long sliding run: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
