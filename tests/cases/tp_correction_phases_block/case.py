"""Phase corrections in a mesh of reduced and total potential regions, of the
currents only (SOURCE_CORRECTION 1) and with the interface edges moved by
the source potentials of the corrected currents (SOURCE_CORRECTION 2): the three loops of ../tp_correction_phases below the mesh's block,
which is a conducting total-potential region; the K-phase correction
(TP_EEC_OPTION -3) with the supplies displaced by 60 degrees and the
three-phase correction (TP_EEC_OPTION 3) of a balanced system (120 degrees). The corrected currents change the source
potentials on the interface of the two regions in the steps that follow the
jump; the block's eddy currents answer within a fraction of a period.

Periodic reference, for each displacement: the last period of a long
uncorrected run (the same time steps) and the AC run of the same circuit.
Checks, in the second period:
corrected, every current within 1 % of its amplitude in the long run at every
step, the block's mean Joule loss within 1 % of the long run's and 2 % of the
AC run's (36 steps a period put the long run itself about 1 % below the AC
run), the block's loss at every step within 3 % of its peak (each correction
moves the currents a little and the block answers each jump with a short
eddy burst); uncorrected, the currents still hold their offsets (more than
10 % of the amplitude off) and the block's loss follows them (more than 6 % of
its peak off at some step). The mean loss hardly sees the offsets (their
cross term with the periodic rate averages out over a period).
With SOURCE_CORRECTION 2 the same bounds hold, except that the block's
surface, where the interface edges move at each jump, answers with a larger
burst (within 5 % of the peak); the run must differ from the currents-only
one (the edges do move). With either form the field outside the block
(element-centre B) stays within 2 % of the periodic state's largest value at
every step: the runs step at THETA 1/2, where whatever imbalance a jump left
in the rows without rate would be carried on undamped, alternating from step
to step. The currents-only jump leaves the interface edges at the
uncorrected currents' source potentials, so that the field rows outside the
block lose their balance by the jump's source terms; the first step after
each correction takes the old level of those rows from the uncorrected
state, and they follow the corrected currents at once. So too with the
block on a saturating curve, its steps solved by Newton (saturating_block:
the currents-only correction against a long plain run of the saturating
block, currents within 1 % and the field outside within 2 %).
"""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

loops = qvlib.sibling_case("tp_correction_phases", "three_loops")

SIGMA = 1.0e6        # block conductivity (S/m): skin depth 7 cm at 50 Hz
R = 6.5e-6           # external resistance of each series: L / R about two periods
LONG_PERIODS = 20    # ten times L / R
STEPS = loops.STEPS
# Displacement of the supplies, correction period and form: the K-phase
# correction every sixth of a period, the three-phase one every two steps.
CORRECTIONS = (("k-phase", 60.0, -(STEPS // 6), -3), ("three-phase", 120.0, 2, 3))
GEOMETRY = dict(block=SIGMA, heights=(-0.1, -0.35, -0.6), resistance=R)
TOL = 0.01
# The AC run has no time steps: 36 steps a period put the long run's loss
# about 1 % below it.
AC_TOL = 0.02
# Each correction in the second period still moves the currents a little,
# and the block answers each jump with a short eddy burst.
HEAT_TOL = 0.03
# Moving the interface edges jumps the potential on the block's surface.
HEAT_TOL_EDGES = 0.05
# The field outside the block, at every step of the second period (theta
# 1/2, which carries an imbalance that the corrected state left in the rows
# without rate on undamped, alternating from step to step), of its largest
# value: with the moved interface edges 0.71 % (k-phase correction) and
# 0.29 % (three-phase), with the currents only 0.46 % and 0.21 % (7.3 % and
# 4.6 %, alternating from step to step, where the step after a correction
# carried the old level of those rows at the corrected currents).
FIELD_TOL = 0.02


def with_heat(text):
    return qvlib.card(text, "Q_AVERAGE * HEAT", "0 1 0 0")


def with_field(text):
    """B at the element centres of every step in the "magnetic" file."""
    text = qvlib.card(text, "POST_DATA_FILE * ELEM_OUT", "2 1 0 0 0 1 0 0 0 0")
    return qvlib.card(text, "MESH * CURRENT * MAGNETIC", "0 0 1 0 0 0 0 0 0 0 0 0")


def outside_block(rundir):
    """The numbers of the mesh's elements outside the block (material 1)."""
    numbers, connectivity = set(), False
    for line in open(os.path.join(rundir, "pre_geom")):
        if line.startswith("CONC"):
            connectivity = True
            continue
        v = line.split()
        if connectivity and len(v) == 8 and v[1] == "308" and v[2] != "1":
            numbers.add(int(v[0]))
    return numbers


def step_fields(rundir, numbers):
    """Per step the B vectors of the elements `numbers` (in element order)
    from the "magnetic" file."""
    steps, rows, header = [], None, False
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("STEP"):
            header = True
            continue
        if header:
            header, rows = False, {}
            steps.append(rows)
            continue
        v = line.split()
        if rows is not None and len(v) == 5 and v[0].isdigit() and int(v[0]) in numbers:
            rows[int(v[0])] = tuple(float(a) for a in v[1:4])
    return [[r[k] for k in sorted(r)] for r in steps]


# The saturating block: B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H /
# (2 Js)); the loops' field in the block reaches about 0.7 Js, where the
# differential permeability has fallen from 3 to 2.2.
BLOCK_MU, BLOCK_JS = 3.0, 1.0e-6


def saturating(text):
    """The run with the block on the saturating curve, steps by Newton."""
    hs = [0.0] + [10.0 ** (-2.0 + 6.0 * k / 49.0) for k in range(50)]
    curve = [(h, qvlib.MU0 * h + BLOCK_JS * 2.0 / math.pi *
              math.atan(math.pi * (BLOCK_MU - 1.0) * qvlib.MU0 * h / (2.0 * BLOCK_JS))) for h in hs]
    t = qvlib.swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "1 0 1 %r 1 0 0 0 0 0\n" % SIGMA)
    t = qvlib.swap(t, "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n",
                   "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n" %
                   len(curve) + "".join("%.10e %.10e\n" % q for q in curve))
    t = qvlib.card(t, "STATIC * STEP * AC", "0 0 0 1 0 1 0 0")
    return qvlib.card(t, "NON_LINEAR_CONV", "1.0e-8 1.0 50 0 0 0 0 0")


def field_off(field, ref_field):
    """The largest distance of the B vectors from the periodic state's, of
    the periodic state's largest value."""
    ref_b = max(math.sqrt(sum(c * c for c in b)) for step in ref_field for b in step)
    return max(math.sqrt(sum((u - v) ** 2 for u, v in zip(b, r)))
               for step, ref in zip(field, ref_field) for b, r in zip(step, ref)) / ref_b


def saturating_block(exe, work, label, spacing, n_correct, option):
    """The currents-only correction of the loops below the saturating block,
    in its second period against the last of a long plain run."""
    outside = outside_block(os.path.join(work, "ac"))

    def transient(name, periods, n_correct=0, option=0):
        rundir = os.path.join(work, name)
        loops.run(exe, rundir, saturating(with_field(loops.transient_input(
            spacing, periods, n_correct, option, source_correction=1, **GEOMETRY))))
        return loops.supply_currents(rundir)[-STEPS:], step_fields(rundir, outside)[-STEPS:]

    ref_currents, ref_field = transient("saturating_long", LONG_PERIODS)
    currents, field = transient("saturating_corrected", 2, n_correct, option)
    amplitude = [max(abs(row[a]) for row in ref_currents) for a in range(3)]
    off = max(abs(row[a] - ref[a]) / amplitude[a] for row, ref in zip(currents, ref_currents) for a in range(3))
    field_error = field_off(field, ref_field)
    print("%s saturating block, currents only, second period: currents off the periodic state by up to %.3f %% of the "
          "amplitude, field outside the block by up to %.3f %% of its largest" % (label, 100 * off, 100 * field_error))
    if off > TOL or field_error > FIELD_TOL:
        return ["%s saturating block: currents %.3f %%, field outside the block %.3f %%" % (
            label, 100 * off, 100 * field_error)]
    return []


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for label, spacing, n_correct, option in CORRECTIONS:
        failures += corrections(exe, os.path.join(work, label), label, spacing, n_correct, option)
        failures += saturating_block(exe, os.path.join(work, label), label, spacing, n_correct, option)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase correction with a conducting total-potential block: passed")


def corrections(exe, work, label, spacing, n_correct, option):
    """The failures of one correction form against its periodic state."""
    failures = []
    ac_dir = os.path.join(work, "ac")
    # The one-cycle average loss (AVERAGE 1).
    ac_input = qvlib.card(loops.base_input(spacing, **GEOMETRY), "POST_DATA_FILE * ELEM_OUT", "0 1 1 0 1 1 0 0 0 0")
    ac_doc = loops.run(exe, ac_dir, with_heat(ac_input))
    ac_loss = ac_doc["HEAT"]["JOULE"]["1"][0]

    def transient(name, periods, n_correct=0, option=0, source_correction=1, post_only=False):
        rundir = os.path.join(work, name)
        if post_only:
            shutil.copytree(os.path.join(work, name.replace("_post_only", "")), rundir)
        doc = loops.run(exe, rundir, with_field(with_heat(loops.transient_input(
            spacing, periods, n_correct, option, source_correction=source_correction, post_only=post_only,
            **GEOMETRY))))
        currents, heat = loops.supply_currents(rundir), doc["HEAT"]["JOULE"]["1"]
        field = step_fields(rundir, outside)
        if len(currents) != periods * STEPS or len(heat) != periods * STEPS or len(field) != periods * STEPS:
            qvlib.fail("%s %s: %d currents, %d heat values and %d field records for %d steps" % (
                label, name, len(currents), len(heat), len(field), periods * STEPS))
        window = slice(STEPS, 2 * STEPS) if periods == 2 else slice(-STEPS, None)
        return currents[window], heat[window], field[window]

    outside = outside_block(os.path.join(work, "ac"))
    if not outside:
        qvlib.fail("%s: no element outside the block in the mesh" % label)
    ref_currents, ref_heat, ref_field = transient("long", LONG_PERIODS)
    ref_loss = sum(ref_heat) / STEPS
    amplitude = [max(abs(row[a]) for row in ref_currents) for a in range(3)]
    print("%s periodic state: current amplitudes %s A, block loss %.6e W (AC run %.6e W, %+.3f %%)" % (
        label, ["%.5e" % v for v in amplitude], ref_loss, ac_loss, 100 * (ref_loss / ac_loss - 1)))
    heats = {}
    for name, nc, opt, sc in (("uncorrected", 0, 0, 1), ("corrected", n_correct, option, 1),
                              ("edges_follow", n_correct, option, 2)):
        currents, heat, field = transient(name, 2, nc, opt, sc)
        heats[name] = heat
        # The field outside the block against the periodic state's, of its largest value.
        field_error = field_off(field, ref_field)
        off = max(abs(row[a] - ref[a]) / amplitude[a] for row, ref in zip(currents, ref_currents) for a in range(3))
        # The loss at each step against the periodic state's, of its peak.
        heat_off = max(abs(q - r) for q, r in zip(heat, ref_heat)) / max(ref_heat)
        loss = sum(heat) / STEPS
        loss_long, loss_ac = loss / ref_loss - 1, loss / ac_loss - 1
        print("%s %-11s second period: currents off the periodic state by up to %.3f %% of the amplitude, block "
              "loss by up to %.3f %% of its peak; mean block loss %+.3f %% from the long run, %+.3f %% from the AC "
              "run; field outside the block by up to %.3f %% of its largest" % (
                  label, name, 100 * off, 100 * heat_off, 100 * loss_long, 100 * loss_ac, 100 * field_error))
        if name == "uncorrected" and (off < 0.1 or heat_off < 2 * HEAT_TOL):
            failures.append("%s uncorrected: the offsets are gone already (%.3f %%, %.3f %%)" % (
                label, 100 * off, 100 * heat_off))
        heat_tol = HEAT_TOL_EDGES if name == "edges_follow" else HEAT_TOL
        if name != "uncorrected" and (off > TOL or heat_off > heat_tol or abs(loss_long) > TOL or abs(loss_ac) > AC_TOL):
            failures.append("%s %s: currents %.3f %%, loss %.3f %%, mean loss %+.3f %% / %+.3f %%" % (
                label, name, 100 * off, 100 * heat_off, 100 * loss_long, 100 * loss_ac))
        if name != "uncorrected" and field_error > FIELD_TOL:
            failures.append("%s %s: the field outside the block is %.3f %% off the periodic state's" % (
                label, name, 100 * field_error))
    # The replay adds what each correction gave x, the moved edges too.
    _, again, _ = transient("edges_follow_post_only", 2, n_correct, option, 2, post_only=True)
    replay = max(abs(a - b) for a, b in zip(again, heats["edges_follow"])) / max(ref_heat)
    print("%s: the post-processing rerun of edges_follow gives the block loss to %.1e of its peak" % (label, replay))
    if replay > 1e-9:
        failures.append("%s edges_follow: the post-processing rerun gives another block loss (%.2e of the peak)" % (
            label, replay))
    moved = max(abs(a - b) for a, b in zip(heats["edges_follow"], heats["corrected"])) / max(ref_heat)
    check = open(os.path.join(work, "edges_follow", "check")).read()
    print("%s: the moved interface edges change the block loss by up to %.3f %% of its peak" % (label, 100 * moved))
    if moved < 0.002 or "interface edges with the source potentials" not in check:
        failures.append("%s edges_follow: the interface edges did not move (%.4f %% of the peak)" % (
            label, 100 * moved))
    return failures


if __name__ == "__main__":
    qvlib.main(body)
