"""Iron loss of the period averages (AVERAGE 1) of a run whose COIL moves.

The swinging coil of ../motion_coil_periodic (a LOOP of 1e5 A, 0.1 m below
the conducting block, swinging along x as 0.15 sin(2 pi t / 0.2 s) m, 16
transient steps a period), the block given iron-loss coefficients (Bmax
method, print IRON_LOSS 1, exponents 2, 5 Hz). Each averaged record's field
is the solution's with the coil where that step put it (its stored summed
source potential), so every block element's loss densities must be those of
the Bmax formula over the fields the time-step replay of the same run gives
at the period's steps: with A_c = (max B_c - min B_c) / 2 over the steps
(the extremes starting at 0),
eddy f^2 Ke (A_x^2 + A_y^2) and hysteresis f Kh (A_x^2 + A_y^2 + A_z^2) per
kilogram.

- Transient, TIME_DIFF 1 (each record its own sample), steps 17 to 32;
- transient, TIME_DIFF 3 (the middle record of three), steps 16 to 31;
- static steps (the coil's field alone, no eddy currents), steps 1 to 16.
The periods' averages used to stop at input; the play-model loss of a
period (print IRON_LOSS 3): see ../motion_coil_average_play_loss."""
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

F, MD, KE, KH = 5.0, 7650.0, 1.0e-4, 0.02
BLOCK = 1


def base_text():
    text = open(os.path.join(HERE, "..", "motion_coil_periodic", "input")).read()
    text = qvlib.swap(text, "\n1 0 0 1.0e7 1 0 0 0 0 0\n",
                      "\n1 0 0 1.0e7 1 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n" % (MD, KE, KH))
    return qvlib.with_card(text, "* MESH * CURRENT", "1 0 3 0 0 0 0 0 0 0 0 0")


def variant_text(static, first, last, W, average, text=None):
    text = base_text() if text is None else text
    if static:
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 1 0 0 0")
        text = qvlib.with_card(text, "* NO_STEPS", "16 0.0 0.0125 1 0 0 0 0 0 0")
    if not average:
        return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d 1 %d 0 0 0" % (first, last, W))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d 16 %d 0 0 0" % (first, last, W))
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 1 0 0 0 0 0")
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 0 0 0 0 1 0 0")
    return qvlib.swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                      "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n"
                      "* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % F)


def run(exe, work, name, text, post_only=False):
    """A whole run, or (post_only) the post-processing alone of the run
    already solved in the directory."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    if post_only:
        text = qvlib.swap(text, "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                          "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    else:
        subprocess.check_call([sys.executable, os.path.join(HERE, "..", "motion_eddy_brake", "mesh.py"),
                               os.path.join(rundir, "pre_geom")])
    return rundir, qvlib.run(exe, rundir, text)


def block_elements(rundir):
    """The element numbers of the block (material 1) in the magnetic file."""
    out = set()
    for line in open(os.path.join(rundir, "magnetic")):
        v = line.replace(",", " ").split()
        if len(v) >= 8 and v[0].isdigit() and int(v[1]) == BLOCK:
            out.add(int(v[0]))
    return out


def loss_rows(rundir):
    """{element: (eddy density, eddy loss, hysteresis density, hysteresis loss)} of "iron_loss"."""
    rows = {}
    for line in open(os.path.join(rundir, "iron_loss")):
        s = line.split()
        if len(s) == 7 and s[0].isdigit():
            rows[int(s[0])] = tuple(float(v) for v in s[1:5])
    return rows


def check(exe, work, label, static, first, last, W, solved=None):
    """The time-step replay and the average of the steps first .. last
    with TIME_DIFF W; solved: the directory of a run whose steps serve."""
    name = solved if solved is not None else label
    steps_dir, _ = run(exe, work, name, variant_text(static, first, last, W, False), post_only=solved is not None)
    series = qvlib.magnetic_step_rows(steps_dir)
    times = sorted(series)
    if len(times) != 16:
        qvlib.fail("%s: %d steps in the replay" % (label, len(times)))
    block = block_elements(steps_dir)
    # The same stored steps averaged by a post-processing run.
    average_dir, doc = run(exe, work, name, variant_text(static, first, last, W, True), post_only=True)
    rows = loss_rows(average_dir)
    if set(rows) != block:
        qvlib.fail("%s: the iron-loss file lists %d elements, the block has %d" % (label, len(rows), len(block)))
    worst, largest, swing = 0.0, 0.0, 0.0
    for e in block:
        # The extremes of an interval start at 0 (the Bmax method's rule).
        A = [(max([0.0] + [series[t][e][3 + c] for t in times]) - min([0.0] + [series[t][e][3 + c] for t in times]))
             / 2.0 for c in range(3)]
        want = (F * F * KE * (A[0] ** 2 + A[1] ** 2), F * KH * (A[0] ** 2 + A[1] ** 2 + A[2] ** 2))
        got = (rows[e][0], rows[e][2])
        for g, w in zip(got, want):
            worst = max(worst, abs(g - w) / w)
        largest = max(largest, want[1])
        swing = max(swing, max(A))
    print("%s: %d block elements, largest swing of B %.4e T, largest hysteresis density %.4e W/kg, largest "
          "relative difference from the formula over the steps' fields %.2e" % (label, len(block), swing, largest, worst))
    # The files' digits (the magnetic file's B, the loss file's five digits).
    if worst > 2e-5 or swing < 1e-3:
        qvlib.fail("%s: the averaged iron loss is not that of the steps' fields" % label)


def half_period(exe, work, static=False):
    """AVERAGE -1: the block without conductivity (each step the field of
    its coil's place and current), the coil swinging at twice the rate
    (0.15 sin(2 pi t / 0.1 s) m) with the current cos(2 pi t / 0.2 s): half a
    period on, the coil stands where it stood and carries the reverse
    current, so the field is the reverse and the half period's loss (the
    second half mirrored) must be the whole period's, element by element;
    in transient and in static steps."""
    text = qvlib.swap(base_text(), "\n1 0 0 1.0e7 1 0 0 1 0 0\n", "\n1 0 0 0 1 0 0 1 0 0\n")
    text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 0.2 0\n")
    text = qvlib.swap(text, "0 0 0 0.15 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0.2 0\n",
                      "0 0 0 0.15 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0.1 0\n")
    name = "static_half" if static else "half"
    if static:
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 1 0 0 0")
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    subprocess.check_call([sys.executable, os.path.join(HERE, "..", "motion_eddy_brake", "mesh.py"),
                           os.path.join(rundir, "pre_geom")])
    qvlib.run(exe, rundir, text)
    losses = {}
    for average in (1, -1):
        t = variant_text(False, 17, 32, 1, True, text)
        t = qvlib.with_card(t, "* POST_DATA_FILE", "2 1 1 0 %d 0 0 0 0 0" % average)
        run(exe, work, name, t, post_only=True)
        losses[average] = loss_rows(rundir)
    worst = max(abs(losses[-1][e][c] - w[c]) / w[c] for e, w in losses[1].items() for c in (0, 2))
    largest = max(w[2] for w in losses[1].values())
    print("%s: %d block elements, largest hysteresis density %.4e W/kg, the half period's against the "
          "whole period's %.2e" % (name.replace("_", " "), len(losses[1]), largest, worst))
    if set(losses[-1]) != set(losses[1]) or worst > 1e-4 or largest <= 0.0:
        qvlib.fail("%s: the mirrored half's iron loss is not the whole period's" % name.replace("_", " "))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    check(exe, work, "transient", False, 17, 32, 1)
    check(exe, work, "centred", False, 16, 31, 3, solved="transient")
    check(exe, work, "static", True, 1, 16, 1)
    half_period(exe, work)
    half_period(exe, work, static=True)
    print("moving-coil average iron loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
