"""The simplified time-periodic correction (TP_EEC_OPTION 1) with a COIL
source moved by a prescribed motion, on the screened-field model of
../tp_correction_shield (two thin sheets screening the air between them
from a uniform field B0 sin(wt) along z, tau = 8 periods).

The uniform source swings along its own field, z = d sin(2 w t) (its path
repeats every half period of the field, the period of the anti-periodic
correction): its vector potential B0 z x r / 2 is the same wherever it
stands on that line, so the field is the one of the source at rest. Checks:
- the moving source's plain run keeps the screened field's offset in its
  second period (its inside mean field above half the amplitude of the
  periodic state, the last period of a long plain run at rest);
- the moving source's corrected run (N_CORRECT = -steps per half period)
  meets that periodic state in its second period: the inside field of every
  step within 1 % of the amplitude;
- it is, step by step, the corrected run of the source at rest (solver
  tolerance): the moved source's loads, made again at every step, leave
  the correction as the standing source's.
The same with N_BACK 2 (each correction placed onto the solution kept two
steps before the period's end, the last three steps computed again with the
source where their times put it)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import LONG_PERIODS, STEPS

SWING = 0.003  # m


def moving(text, f):
    """The source on the swing z = SWING sin(2 w t) (time function 2)."""
    swap = qvlib.swap
    t = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 1 0 0 0\n")
    t = swap(t, "COIL 1 1 1 0 0 1 0\n", "COIL 1 1 1 1 0 1 0\n")
    t = swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    swing = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (SWING, 0.5 / f))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    return swap(t, "* NO_CURVES", swing + motion + "* NO_CURVES")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)
    long_dir = os.path.join(work, "long")
    qvlib.run(exe, long_dir, screened_slab.transient_input(static, f, LONG_PERIODS), mesh)
    settled = inside_field(long_dir, range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    amplitude = (max(settled) - min(settled)) / 2
    second = range(STEPS + 1, 2 * STEPS + 1)
    b = {}
    half = -(STEPS // 2)
    for name, n_correct, n_back, motion in (("plain moving", 0, 0, True), ("corrected moving", half, 0, True),
                                            ("corrected at rest", half, 0, False),
                                            ("corrected moving N_BACK 2", half, 2, True),
                                            ("corrected at rest N_BACK 2", half, 2, False)):
        text = screened_slab.transient_input(static, f, 3, n_correct, n_back, 1 if n_correct else 0)
        rundir = os.path.join(work, name.replace(" ", "_"))
        qvlib.run(exe, rundir, moving(text, f) if motion else text, mesh)
        b[name] = inside_field(rundir, second)
    failures = []
    mean = abs(sum(b["plain moving"]) / STEPS) / amplitude
    print("plain run of the moving source: second period's inside mean field %.3f of the amplitude" % mean)
    if mean < 0.5:
        failures.append("the plain moving run has lost its offset already (%.3f)" % mean)
    for back in ("", " N_BACK 2"):
        run = b["corrected moving" + back]
        worst = max(abs(u - v) for u, v in zip(run, settled)) / amplitude
        print("corrected run of the moving source%s: second period %.4f of the amplitude off the periodic state" %
              (back, worst))
        if worst > 0.01:
            failures.append("the corrected moving run%s: second period %.4f of the amplitude off" % (back, worst))
        same = max(abs(u - v) for u, v in zip(run, b["corrected at rest" + back])) / amplitude
        print("corrected runs%s moving and at rest: %.2e of the amplitude apart" % (back, same))
        if same > 1.0e-6:
            failures.append("the corrected runs%s moving and at rest: %.2e of the amplitude apart" % (back, same))
    if failures:
        qvlib.fail("; ".join(failures))
    print("moving-coil correction: passed")


qvlib.main(body)
