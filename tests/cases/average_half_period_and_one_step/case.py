"""Period averages that used to stop at input: the half period (AVERAGE -1)
of a static run's iron loss, periods of one step (STEP_INTERVAL 1), and the
half-period iron loss of transient runs with the periodic start vector
(TP_STEP; see half_period_start_vector_and_correction).

Static half period: the iron block (mu_r 100) of ../fft_iron_force_harmonics
in the field of a LOOP coil carrying I(t) = 2 sin(wt + 0.3), f = 1 Hz, 16
static steps per period, step k at t = (k - 1)/16, given iron-loss
coefficients (the Bmax method's FREQUENCY 1 Hz). The field is
antiperiodic: step k + 8 is step k with the opposite sign. So the half period
of steps 2 to 9 (the second half mirrored) must give, element by element,
the loss of the whole period of steps 2 to 17, for the Bmax method (print
IRON_LOSS 1) and the min-max method (print IRON_LOSS 2); and the Bmax
densities must be the formula over the fields the time-step replay prints
at steps 2 to 17 (A_c = (max B_c - min B_c)/2, the extremes starting at 0):
eddy f^2 Ke (A_x^2 + A_y^2), hysteresis f Kh (A_x^2 + A_y^2 + A_z^2) per
kilogram. The period printed is one second. The same with two steps per
period (t = 0, 1/2, 1): the half is the one step 2, its interval the time
from step 1, mirrored.

Periods of one step: the conducting slab of ../average_slab_heat (d/delta
0.5 in a uniform field H0 sin(wt), 40 steps a period, TIME_DIFF 2). With
STEP_INTERVAL 1 every step is a period of its own: its average is the Joule
heat of that step, which the time-step replay of the same stored steps
prints; the mean of the one-step averages over the steps of a period (equal
steps) is the period's average (STEP_INTERVAL 40), which lies within 2 % of
the one-dimensional skin-effect loss (H0^2/(sigma delta)) (sinh r - sin r) /
(cosh r + cos r).

Kept refused at input (a table): see refused()."""
import math
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

coil = qvlib.sibling_case("motion_coil_average_iron_loss", "motion_coil_average_iron_loss_case")

N = 16
F, MD, KE, KH = 1.0, 7650.0, 1.0e-4, 0.02
BLOCK = 1


def block_text(n=N):
    text = open(os.path.join(HERE, "..", "fft_iron_force_harmonics", "input")).read()
    text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (n + 1, -1.0 / n, 1.0 / n))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % (n + 1))
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 0 0 0 0 0 0")
    text = qvlib.swap(text, "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n1.0 0\n"
                            "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n30 120 90\n", "")
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 3 0 0 0 0 0 0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 0 0 0")
    return qvlib.swap(text, "\n1 0 0 0 100 0 0 0 0 0\n",
                      "\n1 0 0 0 100 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n" % (MD, KE, KH))


def average_text(text, first, average, method, n=N):
    text = qvlib.swap(text, "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                      "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "%d %d %d 1 0 0 0" % (first, n + 1, n))
    text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 %d 0 0 0 0 0" % average)
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 0 0 0 0 1 0 0")
    # The Bmax method takes the frequency of its card, the min-max method the period's.
    card = "* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % F if method == 1 else ""
    return qvlib.swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                      "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 %d\n" % method + card)


def static_half_period(exe, work, N=N):
    rundir = os.path.join(work, "block%d" % N)
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "..", "time_expression_source", "pre_geom"), os.path.join(rundir, "pre_geom"))
    text = block_text(N)
    qvlib.run(exe, rundir, text)
    series = qvlib.magnetic_step_rows(rundir)
    times = sorted(series)
    if len(times) != N + 1:
        qvlib.fail("block: %d steps in the replay" % len(times))
    block = coil.block_elements(rundir)
    # Antiperiodic: step k + 8 is step k reversed.
    top = max(abs(v) for t in times for e in block for v in series[t][e][3:6])
    odd = max(abs(series[times[k + N // 2]][e][3 + c] + series[times[k]][e][3 + c])
              for k in range(1, N // 2 + 1) for e in block for c in range(3))
    print("block, %d steps: %d elements, largest B %.4e T, step k + %d against -(step k) %.2e T"
          % (N, len(block), top, N // 2, odd))
    if top <= 0.0 or odd > 1e-6 * top:
        qvlib.fail("block: the steps' field is not antiperiodic")
    period = times[1:]
    # The min-max method finds the loops between the extremes inside the
    # period, which two samples do not have: the Bmax method alone there.
    for method in (1, 2) if N > 2 else (1,):
        losses = {}
        for average in (1, -1):
            doc = qvlib.run(exe, rundir, average_text(text, 2, average, method, N))
            T = doc.get("STEP", {}).get("PERIOD")
            if not T or len(T) != 1 or abs(T[0] - 1.0 / F) > 1e-9:
                qvlib.fail("IRON_LOSS %d, AVERAGE %d: STEP PERIOD %r, one period of 1 s expected" % (method, average, T))
            losses[average] = coil.loss_rows(rundir)
            if set(losses[average]) != block:
                qvlib.fail("IRON_LOSS %d, AVERAGE %d: %d elements in the iron-loss file, the block has %d"
                           % (method, average, len(losses[average]), len(block)))
        full, half = losses[1], losses[-1]
        largest = max(w[2] for w in full.values())
        worst = max(abs(half[e][c] - full[e][c]) for e in block for c in range(4)) / largest
        print("IRON_LOSS %d: largest hysteresis density %.4e W/kg, half period (mirrored) against the whole period "
              "%.2e of it" % (method, largest, worst))
        if largest <= 0.0 or worst > 1e-5:
            qvlib.fail("IRON_LOSS %d: the half period's loss is not the whole period's" % method)
        if method != 1:
            continue
        worst = 0.0
        for e in block:
            A = [(max([0.0] + [series[t][e][3 + c] for t in period]) - min([0.0] + [series[t][e][3 + c] for t in period]))
                 / 2.0 for c in range(3)]
            want = (F * F * KE * (A[0] ** 2 + A[1] ** 2), F * KH * (A[0] ** 2 + A[1] ** 2 + A[2] ** 2))
            for g, w in zip((half[e][0], half[e][2]), want):
                worst = max(worst, abs(g - w) / w)
        print("IRON_LOSS 1, half period: largest relative difference from the formula over the steps' fields %.2e"
              % worst)
        if worst > 2e-5:
            qvlib.fail("IRON_LOSS 1: the half period's loss is not the formula over the steps' fields")


SIGMA, D, AIR, CELLS, R = 1.0e6, 0.01, 0.005, 20, 0.5
STEPS = 40  # per period


def one_step_periods(exe, work):
    mesh = slab_mesh(work)
    static, h, f, analytic = slab_static()
    text = qvlib.sine_transient_input(static, f, STEPS, 2, 1)
    first, last = STEPS + 1, 2 * STEPS + 1
    period_card = "CONT *\n%d %d %d 2 0 0 0\n" % (first, last, STEPS)
    rundir = os.path.join(work, "slab")
    # The time-step replay: the heat of every step.
    steps_text = qvlib.swap(text, period_card, "CONT *\n%d %d 1 2 0 0 0\n" % (first, last))
    steps_text = qvlib.swap(steps_text, "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n")
    doc = qvlib.run(exe, rundir, steps_text, mesh)
    step_heat = dict(zip(range(first, last + 1), doc["HEAT"]["JOULE"]["TOTAL"]))
    if len(doc["STEP"]["TIME"]) != last - first + 1:
        qvlib.fail("slab: the replay printed %d steps, not the steps %d .. %d" % (len(doc["STEP"]["TIME"]), first, last))
    # Periods of one step, and the period of STEPS steps, of the same stored steps.
    one = qvlib.run(exe, rundir, qvlib.post_only_input(qvlib.swap(text, period_card,
                                                                  "CONT *\n%d %d 1 2 0 0 0\n" % (first, last))))
    ones = one["HEAT"]["JOULE"]["TOTAL"]
    periods = one["STEP"]["PERIOD"]
    whole = qvlib.run(exe, rundir, qvlib.post_only_input(text))["HEAT"]["JOULE"]["TOTAL"]
    steps = sorted(s for s in step_heat if first <= s <= last)
    if len(ones) != len(steps) or len(periods) != len(steps) or not whole:
        qvlib.fail("slab: %d one-step averages and %d periods for %d steps %d .. %d, %d whole periods"
                   % (len(ones), len(periods), len(steps), first, last, len(whole)))
    dt = 1.0 / (f * STEPS)
    worst_T = max(abs(T - dt) for T in periods) / dt
    scale = max(step_heat[s] for s in steps)
    worst = max(abs(q - step_heat[s]) for q, s in zip(ones, steps)) / scale
    mean = sum(ones[:STEPS]) / STEPS
    print("slab: %d periods of one step (each %.2e off dt), against the heat of the steps %.2e of the largest %.4e W; "
          "their mean over steps %d .. %d %.6e W, the period's average %.6e W (%.2e)"
          % (len(ones), worst_T, worst, scale, steps[0], steps[STEPS - 1], mean, whole[0], abs(mean - whole[0]) / whole[0]))
    if worst_T > 1e-9 or worst > 1e-9 or abs(mean - whole[0]) > 1e-9 * whole[0]:
        qvlib.fail("slab: the one-step averages are not the steps' heat, or their mean not the period's average")
    P = mean / (h * h)
    err = abs(P - analytic) / analytic
    print("slab: mean of the one-step averages %.6e W/m2, skin-effect loss %.6e W/m2, %.3f %%" % (P, analytic, 100 * err))
    if err > 0.02:
        qvlib.fail("slab: the mean of the one-step averages is %.3f %% off the skin-effect loss" % (100 * err))


def slab_static():
    """The slab of ../average_slab_heat (its control input before the time
    stepping) and its mesh's cell size, frequency and skin-effect loss."""
    h = D / CELLS
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")],
                                                          potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    delta = D / R
    f = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2) / (2 * math.pi)
    analytic = 1.0 / (SIGMA * delta) * (math.sinh(R) - math.sin(R)) / (math.cosh(R) + math.cos(R))
    return static, h, f, analytic


def slab_mesh(work):
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    if not os.path.exists(mesh):
        qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    return mesh


def slab_loss_text(time_diff, n_correct=0, tp_step=0):
    """The slab given iron-loss coefficients (Bmax method at the frequency
    of the field), half a period stored after the first period (steps 41
    to 62), the half period averaged (AVERAGE -1) from step 41 on; the
    card of the step count carries N_CORRECT and TP_STEP."""
    static, h, f, _ = slab_static()
    static = qvlib.swap(static, "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA,
                        "1 0 0 %r 1 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n"
                        % (SIGMA, MD, KE, KH))
    text = qvlib.sine_transient_input(static, f, STEPS, time_diff, -1)
    stored = STEPS + STEPS // 2 + 2
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 0 %d 0" % (stored, 1.0 / (f * STEPS), n_correct, tp_step))
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 0 0 1 0 1 0 0")
    return f, qvlib.swap(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n",
                         "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n"
                         "* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % f)


def half_period_start_vector_and_correction(exe, work):
    """AVERAGE -1 iron loss with the periodic start vector (TP_STEP, which
    used to stop at input) and with the time-periodic correction (N_CORRECT)
    whose correcting step lies before the samples of the half.

    TP_STEP only gives each solve its start vector (the solution of TP_STEP
    steps back, negative: reversed): the half period's loss must be that of
    the run without it, element by element, for TP_STEP 40 and -20.
    N_CORRECT 40 corrects step 40, before the half (TIME_DIFF 1, samples at
    steps 41 to 60): the averaged loss must be the Bmax formula over the
    fields the time-step replay of the same corrected steps prints, the half
    and the half reversed (A_c = the largest |B_c| of the half)."""
    mesh = slab_mesh(work)
    losses = {}
    for name, tp_step in (("plain", 0), ("tp_step", STEPS), ("tp_step_reversed", -(STEPS // 2))):
        f, text = slab_loss_text(1, tp_step=tp_step)
        rundir = os.path.join(work, "slab_half_" + name)
        qvlib.run(exe, rundir, text, mesh)
        losses[name] = coil.loss_rows(rundir)
    plain = losses["plain"]
    largest = max(w[2] for w in plain.values())
    if not plain or largest <= 0.0:
        qvlib.fail("slab: %d elements with iron loss, largest %r" % (len(plain), largest))
    for name in ("tp_step", "tp_step_reversed"):
        worst = max(abs(losses[name][e][c] - plain[e][c]) for e in plain for c in range(4)) / largest
        print("slab, %s: half-period iron loss against the run without TP_STEP %.2e of the largest hysteresis "
              "density %.4e W/kg" % (name, worst, largest))
        if set(losses[name]) != set(plain) or worst > 1e-6:
            qvlib.fail("slab, %s: the half-period iron loss differs from the run without TP_STEP" % name)
    # The corrected run: its time-step replay prints B at the steps, its average the loss.
    f, text = slab_loss_text(1, n_correct=STEPS)
    rundir = os.path.join(work, "slab_half_corrected")
    steps_text = qvlib.with_card(text, "* POST_DATA_FILE", "2 1 1 0 0 0 0 0 0 0")
    steps_text = qvlib.with_card(steps_text, "* MESH * CURRENT", "1 0 3 0 0 0 0 0 0 0 0 0")
    steps_text = qvlib.with_card(steps_text, "* INITIAL_STEP * LAST_STEP", "%d %d 1 1 0 0 0" % (STEPS + 1, 3 * STEPS // 2))
    steps_text = qvlib.swap(steps_text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 1\n"
                                        "* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % f,
                            "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n")
    qvlib.run(exe, rundir, steps_text, mesh)
    series = qvlib.magnetic_step_rows(rundir)
    times = sorted(series)
    if len(times) != STEPS // 2:
        qvlib.fail("slab, corrected: %d steps in the replay, not %d" % (len(times), STEPS // 2))
    slab = coil.block_elements(rundir)
    qvlib.run(exe, rundir, qvlib.post_only_input(text))
    rows = coil.loss_rows(rundir)
    if set(rows) != slab:
        qvlib.fail("slab, corrected: the iron-loss file lists %d elements, the slab has %d" % (len(rows), len(slab)))
    worst = 0.0
    for e in slab:
        A = [max(abs(series[t][e][3 + c]) for t in times) for c in range(3)]
        want = (f * f * KE * (A[0] ** 2 + A[1] ** 2), f * KH * (A[0] ** 2 + A[1] ** 2 + A[2] ** 2))
        for g, w in zip((rows[e][0], rows[e][2]), want):
            worst = max(worst, abs(g - w) / w)
    print("slab, corrected at step %d: half-period iron loss against the formula over the replay's fields %.2e"
          % (STEPS, worst))
    if worst > 2e-5:
        qvlib.fail("slab, corrected: the half-period iron loss is not the formula over the corrected steps' fields")


def refused(exe, work):
    """What stays refused, each at input with its reason: a static half
    period from step 1 (no field before the half to mirror from), of an odd
    STEP_INTERVAL; the iron loss of a period of
    one step, and the min-max iron loss of fewer than six (the period's first
    and last steps are no turning points, and a sinusoid sampled so sparsely
    can keep an extreme there); half a period of one step; the demagnetization of a half
    period (the magnets' own field keeps its sign half a period later). The
    demagnetization of periods of one step is checked by
    ../magnet_nonlinear_sphere."""
    base = block_text()
    loss = lambda t, first, n, average: qvlib.with_card(average_text(t, first, average, 1), "* INITIAL_STEP * LAST_STEP",
                                                       "%d %d %d 1 0 0 0" % (first, N + 1, n))
    table = (
        ("static_half_from_step_1", loss(base, 1, N, -1),
         "AVERAGE -1: the mirrored half of a static run starts from the field of the step before INITIAL_STEP"),
        ("static_half_odd", loss(base, 2, 15, -1),
         "AVERAGE -1: the half period of STEP_INTERVAL 15 (odd) of a static run is not defined"),
        ("one_step_iron_loss", loss(base, 2, 1, 1),
         "AVERAGE 1: the iron loss of a period of STEP_INTERVAL 1 is not defined"),
        ("min_max_of_five_steps", qvlib.with_card(average_text(base, 2, 1, 2), "* INITIAL_STEP * LAST_STEP",
                                                  "2 %d 5 1 0 0 0" % (N + 1)),
         "STEP_INTERVAL 5 with print IRON_LOSS 2: the min-max iron loss of a period of 5 steps is not defined"),
        ("one_step_half", qvlib.with_card(qvlib.with_card(base, "* STATIC * STEP", "0 0 0 1 0 0 0 0"),
                                          "* POST_DATA_FILE", "2 1 1 0 -1 0 0 0 0 0"),
         "AVERAGE -1: half a period of STEP_INTERVAL 1 is not defined"),
        ("static_half_demagnetization",
         qvlib.with_card(qvlib.with_card(loss(base, 2, N, -1), "* MESH * CURRENT", "1 0 0 0 0 0 0 0 2 1 0 0"),
                         "* POST_DATA_FILE", "2 1 1 0 -1 0 0 0 0 0"),
         "AVERAGE -1: the demagnetization (MAGNETIZATION 2) of a half period is not defined"),
    )
    for name, text, message in table:
        rundir = os.path.join(work, "refused_" + name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(os.path.join(HERE, "..", "time_expression_source", "pre_geom"),
                        os.path.join(rundir, "pre_geom"))
        text = qvlib.swap(text, "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n",
                          "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n") \
            if "MAKE_SYSTEM_MATRICES *\n0 0\n" in text else text
        qvlib.expect_refused_at_input(exe, rundir, text, message)
    # With TIME_DIFF 2 the first sample of the half (step 41) is the
    # midpoint of the steps 40 and 41, and step 40 is corrected.
    rundir = os.path.join(work, "refused_corrected_midpoint")
    qvlib.expect_refused_at_input(exe, rundir, slab_loss_text(2, n_correct=STEPS)[1],
                                  "AVERAGE -1: step %d, among the steps %d to %d that the half period's samples read, "
                                  "is a correcting step" % (STEPS, STEPS, 3 * STEPS // 2))


def main(exe, work):
    refused(exe, work)
    # Sixteen steps a period, and two: a half of one step, its interval the
    # time from the step before it.
    for n in (N, 2):
        static_half_period(exe, work, n)
    one_step_periods(exe, work)
    half_period_start_vector_and_correction(exe, work)
    print("half period and one-step averages: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
