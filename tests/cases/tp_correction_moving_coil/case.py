"""The time-periodic correction with a COIL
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
- it is, step by step, the corrected run of the source at rest (1e-5 of the
  amplitude: the full correction's system is solved to the solver's
  tolerance): the moved source's loads, made again at every step, leave the
  correction as the standing source's (the full correction's system holds
  no source terms at all).
The same with N_BACK 2 (each correction placed onto the solution kept two
steps before the period's end, the last three steps computed again with the
source where their times put it), and with the full correction (TP_EEC_OPTION
0): anti-periodic (also with N_BACK 2), and periodic (N_CORRECT = steps per
period), whose first correction leaves the offset's first-order part, about
T / (2 tau), so that its third period meets the periodic state.
The full anti-periodic forms once more with the source at rest and the mesh
carried by the global motion on the opposite path z = -d sin(2 w t): the
moving source's corrected runs (1e-9 of the amplitude)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import SWING, moving
from screened_slab import LONG_PERIODS, STEPS



def carried(text, f):
    """The source at rest and the whole mesh on the path z = -SWING sin(2 w t)
    (time function 2, the global motion)."""
    swap = qvlib.swap
    t = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 1 0 0 0\n")
    t = swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    swing = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (-SWING, 0.5 / f))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    return swap(t, "* NO_CURVES", swing + motion + "* NO_CURVES")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)
    long_dir = os.path.join(work, "long")
    qvlib.run(exe, long_dir, screened_slab.transient_input(static, f, LONG_PERIODS), mesh)
    settled = inside_field(long_dir, range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    amplitude = (max(settled) - min(settled)) / 2
    b = {}
    half = -(STEPS // 2)
    # name | N_CORRECT | N_BACK | TP_EEC_OPTION | the period that must meet
    # the periodic state (the periodic form's first correction leaves the
    # offset's first-order part, about T / (2 tau), for its second) | how
    # far the run may be from the run at rest (the simplified correction
    # combines solved states; the full one solves a system to its tolerance)
    forms = (("simplified", half, 0, 1, 2, 1e-6), ("simplified N_BACK 2", half, 2, 1, 2, 1e-6),
             ("full periodic", STEPS, 0, 0, 3, 1e-5), ("full anti-periodic", half, 0, 0, 2, 1e-5),
             ("full anti-periodic N_BACK 2", half, 2, 0, 2, 1e-5))
    for name, n_correct, n_back, option, _, _ in (("plain", 0, 0, 0, 2, 0),) + forms:
        kinds = ("moving", "at rest") if n_correct else ("moving",)
        if name.startswith("full anti-periodic"):
            kinds += ("carried",)
        for kind in kinds:
            text = screened_slab.transient_input(static, f, 3, n_correct, n_back, option)
            text = {"moving": moving, "carried": carried}[kind](text, f) if kind != "at rest" else text
            key = "%s %s" % (name, kind)
            rundir = os.path.join(work, key.replace(" ", "_"))
            qvlib.run(exe, rundir, text, mesh)
            b[key] = inside_field(rundir, range(1, 3 * STEPS + 1))
    failures = []
    mean = abs(sum(b["plain moving"][STEPS:2 * STEPS]) / STEPS) / amplitude
    print("plain run of the moving source: second period's inside mean field %.3f of the amplitude" % mean)
    if mean < 0.5:
        failures.append("the plain moving run has lost its offset already (%.3f)" % mean)
    for name, _, _, _, period, tolerance in forms:
        run = b[name + " moving"]
        off = [max(abs(u - v) for u, v in zip(run[(k - 1) * STEPS:k * STEPS], settled)) / amplitude for k in (2, 3)]
        same = max(abs(u - v) for u, v in zip(run, b[name + " at rest"])) / amplitude
        print("%-28s moving source: periods 2 and 3 %.4f and %.4f of the amplitude off the periodic state, %.2e off "
              "the run at rest" % (name, off[0], off[1], same))
        if off[period - 2] > 0.01 or same > tolerance:
            failures.append("%s: period %d %.4f of the amplitude off, %.2e off the run at rest" %
                            (name, period, off[period - 2], same))
        if name + " carried" in b:
            relative = max(abs(u - v) for u, v in zip(b[name + " carried"], run)) / amplitude
            print("%-28s mesh carried past the source at rest: %.1e of the amplitude off the moving source's run" %
                  (name, relative))
            if relative > 1e-9:
                failures.append("%s: the carried mesh is %.2e of the amplitude off the moving source" %
                                (name, relative))
    if failures:
        qvlib.fail("; ".join(failures))
    print("moving-coil correction: passed")


qvlib.main(body)
