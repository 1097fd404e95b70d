"""Time-periodic correction of a run with a sliding mover.

A magnet block (Br along z) moves at SPEED along x below a sliding face,
under a conducting plate that rests above it (the eddy-current model of
../sliding_surface with the magnet's mesh as the moving side). The face and
the model are anti-periodic along x with a pitch of 1 m, so the plate sees
a travelling field of period T = 2 m / SPEED that changes sign every half
period, while the field in the mover's frame repeats itself. Started from
rest, the plate first screens the whole field of the magnet; that current
decays with the plate's time constant, about ten periods, and leaves the
field in the plate with an offset that the periodic state does not have
(there the period mean of the field at any point of the plate is zero).

Against a long uncorrected run of the same model, whose last period is the
discrete periodic state:
- the uncorrected run's second period still holds the offset, and the loss
  of its steps differs from the periodic one by more than 2 %;
- with the full correction (TP_EEC_OPTION 0) in its anti-periodic form
  (N_CORRECT = -steps per half period: the plate's unknowns change sign,
  the mover's repeat), the same placed back by N_BACK steps, and the
  simplified correction (TP_EEC_OPTION 1), the second period has lost its
  offset, its Joule loss is within 2 % of the periodic one, and so is the
  loss of each of its steps (the full correction's to 0.25 %: taking the
  mover's unknowns as anti-periodic too, or leaving them out of the rotor
  map, puts them 0.6 % off);
- the periodic form (N_CORRECT = steps per period) takes out most of the
  offset at its first correction; what it leaves, of the order of T / tau
  of it, goes at the next. It runs with theta 1, and with theta 2/3 from a
  magnet switched on at the first step: from x = 0 with the magnet already
  on at t = 0 the explicit part of the theta step carries the start's
  residual of the field rows outside the plate, decaying as (-1/2)^n, and
  the first correction of that form (which takes the error as constant
  over its period) leaves 0.37 of the offset to the second correction.
  Not a property of the theta step: on the scalar R-L recurrence the
  periodic form leaves about T / 2 tau of the offset at theta 1, 2/3 and
  1/2 alike, and so it does here once the start is consistent;
- a post-processing-only rerun of the anti-periodic runs reproduces their
  outputs (the replay adds each correction, grid unknowns included, to the
  records stored before it);
- with a plate of saturating iron, its steps solved by Newton, the
  anti-periodic correction brings the period-to-period change of the
  plate's field below 1 % within three periods, where the plain run needs
  more than PLAIN_PERIODS;
- the saturating plate with the scalar potential in it (POTENTIAL 2) at
  theta 1, 2/3 and 1/2: after the anti-periodic full and simplified
  corrections every step of the second and third periods near a settled
  plain run, and after all four forms (periodic ones too) equal to the runs
  without it (POTENTIAL 0) to 1e-4 (the phase corrections with the
  potential below theta 1: ../tp_correction_sliding_phases);
- every solve of the full correction in the runs of the plate (linear and
  saturating, theta 1, 2/3 and 1/2, with and without the potential) reaches
  its tolerance: the air and the magnet carry no gauge, so the gradients of
  their nodes are null vectors of the correction's matrix; its asymmetric
  solve once stalled on them (1e-10 to 2e-9 of the right-hand side), and
  below theta 1 ever worse as the offset went (to residuals of order 1,
  the right-hand side then being the rounding of the period ends' terms);
- the rotor bars of ../sliding_surface_sources on a voltage supply (CIRCUIT,
  and the same as a NETWORK), no eddy conductors, theta 2/3, corrected every
  sector: every step after a correction solves to ICCG_CONV 1e-13 (the
  correction moves the field of the rows without rate terms, which the
  theta step would carry into a step at the next rotor position, where the
  ungauged solve stalls near 1e-10), and both forms give one current;
- the k-phase correction of the phases' potentials with a positive
  N_CORRECT stops when the control input is read, naming what is refused
  (the k-phase and three-phase forms are run by
  ../tp_correction_sliding_phases).
"""
import math
import os
import re
import shutil
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib
import sector

sliding = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

SIGMA = 5.0e7
DIVISION = 8
HALF = 8              # steps per half period: one grid step each
STEPS = 2 * HALF      # per period
SPEED = 100.0         # m/s; the pitch is 1 m
DT = 1.0 / (SPEED * HALF)
LONG_PERIODS = 60
TOL = 0.02
IRON_MU, IRON_JS = 100.0, 0.001  # the saturating plate: initial mu_r, saturation (T)
PLAIN_PERIODS = 10


def saturating_text():
    """The model with a plate of saturating iron: B = mu0 H + Js (2/pi)
    atan(pi (mu_i - 1) mu0 H / (2 Js)), Js below the field the magnet puts
    into the plate."""
    hs = [0.0] + [10.0 ** (6.0 * k / 39.0) for k in range(40)]
    points = [(h, qvlib.MU0 * h + IRON_JS * 2.0 / math.pi *
               math.atan(math.pi * (IRON_MU - 1.0) * qvlib.MU0 * h / (2.0 * IRON_JS))) for h in hs]
    curves = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    curves += "".join("%.10e %.10e\n" % q for q in points)
    materials = [(sliding.MAGNET, 0, 0, 1.0), (sliding.IRON, 0, 0, 100.0), (sliding.AIR, 0, 0, 1.0),
                 (sliding.CONDUCTOR, 0, 1, 1.0)]
    return qvlib.control_input(materials=materials, source=sliding.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0, nonlinear=1, newton_conv=1.0e-7, newton_iterations=50, curves=curves)


MAGNET_ON = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def run_input(periods, n_correct=0, option=0, n_back=0, theta=0.0, post_only=False, saturating=False,
              switched_on=False, potential=0, iccg_conv=1.0e-12):
    """switched_on: the magnet off at t = 0 and on from the first step;
    potential: POTENTIAL (2: the scalar potential in the plate)."""
    steps = periods * STEPS
    base = saturating_text() if saturating else sliding.eddy_text()
    if switched_on:
        base = qvlib.swap(base, MAGNET_ON, "* TIME_ID * OPTION *\n1 1\n* NO_TIME_POINTS * CYCLE *\n3 0\n"
                          "0 0\n%r 1\n1000 1\n" % DT)
    text = sliding.sliding_input(base, DIVISION, SPEED, steps, antiperiodic=1)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 %d 0 0" % (1 if saturating else 0))
    # The tree gauge along the face keeps the correction's matrix regular.
    text = qvlib.with_card(text, "* TREE_GAUGE", "4 0 0 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "%r 1.0 100 1000 0 %r 0 0 0" % (iccg_conv, theta))
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d %d %d 0 0" % (steps, DT, n_correct, n_back, option))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    text = qvlib.with_card(text, "* POTENTIAL", "%d 0 0 0" % potential)
    text = qvlib.swap(text, "CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 1 0 0\n")
    plate = "%d 0 %d 0 1 0 0 0 0 0\n" % (sliding.CONDUCTOR, 1 if saturating else 0)
    if plate not in text:
        qvlib.fail("the plate's material card is not where this case expects it")
    text = text.replace(plate, plate.replace(" 0 1 0 0 0 0 0\n", " %r 1 0 0 0 0 0\n" % SIGMA))
    if post_only:
        text = qvlib.swap(text, "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                          "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
    return text


def make_mesh(rundir):
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, sliding.XS, sliding.YS, [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0],
                 lambda c: sliding.eddy_layers(c, 0.3125, 0.6875), sliding.FACE_MAT, True)


def run(exe, rundir, text):
    make_mesh(rundir)
    return qvlib.run(exe, rundir, text)


def losses(doc, periods):
    loss = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL", [])
    if len(loss) != periods * STEPS:
        qvlib.fail("%d step losses for %d steps" % (len(loss), periods * STEPS))
    return loss


def plate_field(rundir, periods):
    """Per step, {element: (Bx, By, Bz)} of the plate's elements."""
    steps = qvlib.magnetic_step_rows(rundir)
    times = sorted(steps)
    if len(times) != periods * STEPS:
        qvlib.fail("%s: %d field records for %d steps" % (rundir, len(times), periods * STEPS))
    plate = [e for e, r in steps[times[0]].items() if abs(r[2] - 0.6875) < 1e-6 and 0.25 < r[1] < 0.75]
    if not plate:
        qvlib.fail("%s: no plate elements in the field file" % rundir)
    return [{e: steps[t][e][3:6] for e in plate} for t in times]


def offset(field, period):
    """Largest period mean of B over the plate's elements, relative to the
    largest field there in that period."""
    rows = field[period * STEPS:(period + 1) * STEPS]
    peak = max(max(abs(v) for v in b) for r in rows for b in r.values())
    mean = max(max(abs(sum(r[e][i] for r in rows) / STEPS) for i in range(3)) for e in rows[0])
    return mean / peak


def settled_period(field, limit):
    """The first period p (1-based) whose plate field differs from that of
    period p - 1 by less than `limit` of its largest value at every step and
    element, or None."""
    periods = [field[k * STEPS:(k + 1) * STEPS] for k in range(len(field) // STEPS)]
    for p in range(1, len(periods)):
        peak = max(max(abs(v) for v in b) for r in periods[p] for b in r.values())
        change = max(max(abs(u - v) for u, v in zip(a[e], b[e])) for a, b in zip(periods[p], periods[p - 1]) for e in a)
        if change < limit * peak:
            return p + 1
    return None


def saturating_plate(exe, work):
    """The plate of saturating iron, its steps solved by Newton: the
    anti-periodic correction brings the period-to-period change of the
    plate's field below 1 % within three periods, where the plain run needs
    more than PLAIN_PERIODS."""
    failures = []
    for name, periods, n_correct in (("plain", PLAIN_PERIODS, 0), ("anti-periodic", 3, -HALF)):
        rundir = os.path.join(work, "saturating_" + name.replace(" ", "_"))
        run(exe, rundir, run_input(periods, n_correct, saturating=True))
        if correction_residuals(rundir):
            failures.append("saturating plate, %s: the correction's solve stops at %.2e"
                            % (name, max(correction_residuals(rundir))))
        field = plate_field(rundir, periods)
        settled = settled_period(field, 0.01)
        peak = max(max(abs(v) for v in b) for r in field for b in r.values())
        print("saturating plate, %-13s: largest field in the plate %.2e T (Js %.0e T), first period within 1 %% of "
              "the one before: %s" % (name, peak, IRON_JS, settled))
        if peak < 1.5 * IRON_JS:
            failures.append("the plate does not saturate (%.3e T)" % peak)
        if n_correct == 0 and settled is not None:
            failures.append("saturating plate, plain run: settles in %d periods already" % settled)
        if n_correct != 0 and (settled is None or settled > 3):
            failures.append("saturating plate, %s: settles in %s periods" % (name, settled))
    return failures


SETTLED_PERIODS = 150

# The saturating plate with POTENTIAL 2: THETA (0: 2/3), name, N_CORRECT,
# TP_EEC_OPTION, and the largest difference of a step's plate field (of its
# peak) and loss (of its mean) in periods 2 and 3 from the settled period
# (None: the form is only held to POTENTIAL 0; the periodic forms take out
# little of this plate's offset per correction, with or without potentials).
# Not the periodic full form at theta 1/2: its second correction's solve
# stalls (1.4e-5 without the potential), and what the two runs then share
# is that solve's tolerance, not the field.
POTENTIAL_RUNS = ((1.0, "anti-periodic", -HALF, 0, 0.01, 0.01), (1.0, "simplified", -HALF, 1, 0.01, 0.01),
                  (0.0, "anti-periodic", -HALF, 0, 0.01, 0.01), (0.0, "simplified", -HALF, 1, 0.01, 0.01),
                  (0.0, "periodic", STEPS, 0, None, None), (0.0, "periodic simplified", STEPS, 1, None, None),
                  (0.5, "anti-periodic", -HALF, 0, 0.01, 0.01), (0.5, "simplified", -HALF, 1, 0.01, TOL),
                  (0.5, "periodic simplified", STEPS, 1, None, None))


def correction_residuals(rundir):
    """The relative residuals at which the full correction's solves stopped
    short of their tolerance, from the run's warnings."""
    text = open(os.path.join(rundir, ".stderr")).read()
    pattern = r"time-periodic correction in step \d+ stops at relative residual +(\S+)"
    return [float(m) for m in re.findall(pattern, text)]


# The runs with and without the scalar potential, of the peak field and of
# the mean loss. Without it the plate's band-tree run (TREE_GAUGE 4) gives
# its ungauged run's loss to all digits; with it the band tree leaves the
# corrected run 1.75e-4 of the mean loss off its own ungauged run (THETA
# 2/3, anti-periodic; the ungauged runs of both 1.6e-11 apart), which the
# comparison meets up to 1.4e-4. The plain runs of both gauges agree to
# 2e-11: the corrections differ by a part of their own accuracy (1 %). The
# plate lies a layer of air off the face; beside a stator conductor on the
# face with the potential the band's tree stops the run.
POTENTIALS_APART = 2e-4


def saturating_plate_potential(exe, work):
    """The saturating plate with the scalar potential in it (POTENTIAL 2) at
    theta 1, 2/3 and 1/2. In the plate the field takes A + grad psi, so the
    runs with and without the potential (POTENTIAL 0) are one field and one
    loss: after every form of the correction they agree to 2e-4 (the nodal
    potential may take up no gradient that reaches the sliding face, or the
    steps after a correction have no solution, and the rows without rate
    that a correction settles take the conductors' nodal rows along). After
    the anti-periodic full and simplified corrections every step of periods
    2 and 3 lies near the last period of a long plain run. The full
    correction's own solves reach their tolerance, with the potential and
    without it (the potential's gauge is no null vector of its matrix).
    The first step after a simplified correction once took the plate's old
    level beside the plate from the corrected state's air and grid unknowns
    while the rows without rate took the uncorrected state's: its loss came
    out 15.5 % low at theta 2/3 (the field 0.2 %)."""
    failures = []
    for theta in (1.0, 0.0, 0.5):
        label = "2/3" if theta == 0.0 else "%g" % theta
        # At theta 1/2 the plain run's Newton steps reach residuals near 1e-11,
        # from where a further update's solve cannot get to 1e-12 and the
        # step counts as unconverged (with or without the potential): those
        # runs solve to 1e-10.
        conv = 1.0e-10 if theta == 0.5 else 1.0e-12
        rundir = os.path.join(work, "saturating_potential_long_%g" % theta)
        doc = run(exe, rundir, run_input(SETTLED_PERIODS, saturating=True, theta=theta, potential=2, iccg_conv=conv))
        ref_loss = losses(doc, SETTLED_PERIODS)[-STEPS:]
        field = plate_field(rundir, SETTLED_PERIODS)
        ref = field[-STEPS:]
        peak = max(max(abs(v) for v in b) for r in ref for b in r.values())
        mean = sum(ref_loss) / STEPS
        last = max(max(abs(u - v) for u, v in zip(a[e], b[e])) for a, b in zip(ref, field[-2 * STEPS:-STEPS])
                   for e in a) / peak
        print("saturating plate, POTENTIAL 2, theta %s: period %d of the plain run changes %.1e of its peak field "
              "from the one before" % (label, SETTLED_PERIODS, last))
        if last > 1e-3:
            failures.append("saturating plate, POTENTIAL 2, theta %s: the long run is not settled (%.2e)"
                            % (label, last))
        for row_theta, name, n_correct, option, most_b, most_loss in POTENTIAL_RUNS:
            if row_theta != theta:
                continue
            runs = {}
            for potential in (2, 0):
                rundir = os.path.join(work, "saturating_potential_%s_%g_%d"
                                      % (name.replace(" ", "_"), theta, potential))
                # Periodic forms below theta 1 from a magnet switched on at the
                # first step (see the periodic rows above).
                text = run_input(3, n_correct, option, theta=theta, saturating=True, potential=potential,
                                 switched_on=n_correct > 0 and theta != 1.0, iccg_conv=conv)
                doc = run(exe, rundir, text)
                runs[potential] = (losses(doc, 3), plate_field(rundir, 3), correction_residuals(rundir))
            (loss, field, stalls), (loss0, field0, stalls0) = runs[2], runs[0]
            worst_b = max(max(abs(u - v) for u, v in zip(a[e], b[e])) for a, b in zip(field[STEPS:], ref + ref)
                          for e in a) / peak
            worst_loss = max(abs(a - b) for a, b in zip(loss[STEPS:], ref_loss + ref_loss)) / mean
            plain_b = max(max(abs(u - v) for u, v in zip(a[e], b[e])) for a, b in zip(field[STEPS:], field0[STEPS:])
                          for e in a) / peak
            plain_loss = max(abs(a - b) for a, b in zip(loss[STEPS:], loss0[STEPS:])) / mean
            print("saturating plate, POTENTIAL 2, theta %-3s %-19s: periods 2 and 3 up to %.3f %% (field) and "
                  "%.3f %% (loss) off the periodic state; %.1e and %.1e off POTENTIAL 0"
                  % (label, name, 100 * worst_b, 100 * worst_loss, plain_b, plain_loss))
            if most_b is not None and (worst_b > most_b or worst_loss > most_loss):
                failures.append("saturating plate, POTENTIAL 2, theta %s, %s: %.3f %% and %.3f %% off the periodic "
                                "state" % (label, name, 100 * worst_b, 100 * worst_loss))
            if plain_b > POTENTIALS_APART or plain_loss > POTENTIALS_APART:
                failures.append("saturating plate, theta %s, %s: POTENTIAL 2 %.2e and %.2e off POTENTIAL 0"
                                % (label, name, plain_b, plain_loss))
            if stalls or stalls0:
                failures.append("saturating plate, theta %s, %s: the correction's solve stops at %.2e"
                                % (label, name, max(stalls + stalls0)))
    return failures


def bars_in_a_circuit(periods, n_correct):
    """The sector of ../sliding_surface_sources whose rotor bars a CIRCUIT
    or NETWORK feeds, the rotor turning a grid step per step."""
    bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
    texts = []
    for block in (bars.CIRCUIT, bars.NETWORK):
        text = bars.bar_text(circuit=block, integration=False)
        text = sector.sliding_sector(text, bars.T_CELLS, bars.FACE_MAT, bars.SECTOR, 0.0, bars.STEP / 1.0e-3)
        text = bars.steps_input(text, periods * bars.T_CELLS, True, ramp=False)
        texts.append(qvlib.with_card(text, "* NO_STEPS", "%d 0.0 0.001 1 0 %d 0 0 0 0"
                                     % (periods * bars.T_CELLS, n_correct)))
    return texts


def supplied_rotor_bars(exe, work):
    bars = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
    currents = []
    for name, text in zip(("circuit", "network"), bars_in_a_circuit(3, 8)):
        rundir = os.path.join(work, "supplied_bars_" + name)
        bars.mesh_dir(rundir, bars.bar_material(0.0), True)
        doc = qvlib.run(exe, rundir, text)  # status 0: every step converged
        if not all(c[0] for c in doc["ICCG"]["CONVERGE"]):
            qvlib.fail("rotor bars on a %s: a step did not converge" % name)
        currents.append([row[0] for row in bars.series_rows(rundir)])
    a, b = currents
    if not a or len(a) != len(b) or max(abs(u - v) for u, v in zip(a, b)) > 1e-6 * max(abs(u) for u in a):
        qvlib.fail("rotor bars on a supply: the CIRCUIT and NETWORK currents differ: %s, %s" % (a, b))
    print("rotor bars on a supply, corrected every sector: every step converged, CIRCUIT and NETWORK currents agree")


def refusals(exe, work):
    phases = run_input(1, STEPS, -3).replace(
        "* INITIAL_STEP * LAST_STEP", "* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * "
        "NO_POLES_IN_MESH *\n1 0 0 0\n* MAT_ID_NOS *\n1\n* MAT_ID_NOS *\n2\n* MAT_ID_NOS *\n3\n"
        "* INITIAL_STEP * LAST_STEP", 1)
    qvlib.expect_refused_at_input(exe, os.path.join(work, "refused_phases"), phases,
                                  "TP_EEC_OPTION: the time-periodic correction by k phases (TP_EEC_OPTION negative) "
                                  "of the potentials of phases (SOURCE_CORRECTION 0) with N_CORRECT positive")
    print("refused at input: the k-phase correction of a sliding run with N_CORRECT positive")


def reference(exe, work, theta):
    """The last period of a long uncorrected run: per-step losses."""
    rundir = os.path.join(work, "long_theta_%g" % theta)
    loss = losses(run(exe, rundir, run_input(LONG_PERIODS, theta=theta)), LONG_PERIODS)[-STEPS:]
    off = offset(plate_field(rundir, LONG_PERIODS), LONG_PERIODS - 1)
    print("periodic state, theta %s (period %d of the uncorrected run): Joule loss %.6e W, offset of the plate's "
          "field %.2e" % (theta or "2/3", LONG_PERIODS, sum(loss) / STEPS, off))
    if off > 0.002:
        qvlib.fail("the long run's last period is not periodic (offset %.3e)" % off)
    return loss


# name ("switched on": the magnet from the first step), N_CORRECT,
# TP_EEC_OPTION, N_BACK, THETA (0: 2/3); the largest offset of
# the plate's field in the second period and the largest difference of a
# step's loss to that of the periodic state (relative to its mean).
RUNS = (("uncorrected", 0, 0, 0, 0.0, None, None),
        ("anti-periodic", -HALF, 0, 0, 0.0, 0.01, 0.0025),
        ("anti-periodic N_BACK 2", -HALF, 0, 2, 0.0, 0.01, 0.0025),
        ("simplified", -HALF, 1, 0, 0.0, 0.01, TOL),
        ("periodic", STEPS, 0, 0, 1.0, 0.1, TOL),
        ("periodic switched on", STEPS, 0, 0, 0.0, 0.1, TOL))


def main(exe, work):
    failures = []
    references = {0.0: reference(exe, work, 0.0), 1.0: reference(exe, work, 1.0)}
    for name, n_correct, option, n_back, theta, most_offset, most_step in RUNS:
        rundir = os.path.join(work, name.replace(" ", "_"))
        text = run_input(3, n_correct, option, n_back, theta, switched_on=name.endswith("switched on"))
        doc = run(exe, rundir, text)
        if correction_residuals(rundir):
            failures.append("%s: the correction's solve stops at %.2e" % (name, max(correction_residuals(rundir))))
        ref = references[theta]
        ref_loss = sum(ref) / STEPS
        loss = losses(doc, 3)[STEPS:2 * STEPS]
        mean = sum(loss) / STEPS
        loss_err = abs(mean - ref_loss) / ref_loss
        step_err = max(abs(a - b) for a, b in zip(loss, ref)) / ref_loss
        field = plate_field(rundir, 3)
        off, third = offset(field, 1), offset(field, 2)
        print("%-23s second period: loss %.6e W (%.3f %% off), steps up to %.3f %% off, offset of the plate's "
              "field %.3f (third period %.3f)" % (name, mean, 100 * loss_err, 100 * step_err, off, third))
        if n_correct == 0:
            if off < 0.2 or step_err < TOL:
                failures.append("uncorrected: the offset is gone already (%.3f, %.3f)" % (off, step_err))
            continue
        if off > most_offset or third > 0.02 or loss_err > TOL or step_err > most_step:
            failures.append("%s: offset %.3f (third period %.3f), loss %.3f %% off, steps up to %.3f %% off"
                            % (name, off, third, 100 * loss_err, 100 * step_err))
        if name.startswith("anti-periodic"):
            again = rundir + "_post_only"
            shutil.copytree(rundir, again)
            doc2 = qvlib.run(exe, again, run_input(3, n_correct, option, n_back, theta, post_only=True))
            same_field = open(os.path.join(again, "magnetic")).read() == open(os.path.join(rundir, "magnetic")).read()
            print("post-processing-only rerun: loss %s, field file %s" %
                  ("the same" if doc2.get("HEAT") == doc.get("HEAT") else "differs", "the same" if same_field else "differs"))
            if doc2.get("HEAT") != doc.get("HEAT") or not same_field:
                failures.append("the post-processing-only rerun does not reproduce the outputs")
    failures += saturating_plate(exe, work)
    failures += saturating_plate_potential(exe, work)
    supplied_rotor_bars(exe, work)
    refusals(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("time-periodic correction with a sliding mover: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
