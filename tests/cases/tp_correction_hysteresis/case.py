"""The time-periodic correction with hysteresis laws.

The screened field of ../tp_correction_shield, with the air between the two
conducting sheets replaced by a non-conducting core of play-model iron (the
law of ../hysteresis_play_toroid): the sheets carry K = Ha - Hi = sigma t a
dBi/dt, a one-time-constant circuit whose time constant mu sigma t a is a few
periods at the core's permeability, switched on at t = 0 with Ha = H0
sin(wt), so that a plain run carries the core's flux offset over many
periods, and its hysteresis loop with it. The periodic state is the last
period of a long plain run.

- The anti-periodic forms (full, N_CORRECT = -N/2, and simplified) meet the
  periodic state in their second period, the full periodic form (N_CORRECT =
  N) in its third (its first correction leaves part of the offset, as with
  linear sheets): the core's mean flux density below 1 % of the amplitude
  and every step within 1 % of it, where the plain run's second period is
  still far off. The hysteresis points walk through each correction's jump, so
  the corrected run goes on along the settled loop.
- N_BACK with hysteresis laws stops when the control input is read.
"""
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import STEPS, model, transient_input

toroid = qvlib.sibling_case("hysteresis_play_toroid", "toroid")
swap = qvlib.swap
H0 = 15000.0  # A/m, the applied field's amplitude: the screened core swings a loop of about 0.5 T
SHEET_SIGMA = 800.0  # S/m: a time constant of a few periods at the core's permeability
LONG_PERIODS = 60
PLAY_CORE = "3 0 0 0 1 0 5 0 0 0\n* COORD_ID * MU_z * DB_CAL * PLAY_ID *\n0 1000 0.01 1 0 0 0\n"


def hysteretic(text):
    """The core of play-model iron, the sheets' conductivity, H0, Newton."""
    text = swap(text, "3 0 0 0 1 0 0 0 0 0\n", PLAY_CORE)
    text = swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % screened_slab.SIGMA, "1 0 0 %r 1 0 0 0 0 0\n" % SHEET_SIGMA)
    text = swap(text, "UNIF 0.0 0.0 %r 1\n" % qvlib.MU0, "UNIF 0.0 0.0 %r 1\n" % (H0 * qvlib.MU0))
    head, rest = text.split("* STEADY_CURRENT *\n", 1)
    card, rest = rest.split("\n", 1)
    v = card.split()
    v[5] = "1"  # NON_LINEAR
    text = head + "* STEADY_CURRENT *\n" + " ".join(v) + "\n" + rest
    return swap(text, "0.0001 1.0 30 0 0 0 0 0\n", "1e-06 1.0 60 0 0 0 0 0\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, inside_field = model(work)

    def run(name, text):
        rundir = os.path.join(work, name.replace(" ", "_"))
        os.makedirs(rundir, exist_ok=True)
        with open(os.path.join(rundir, "shape"), "w") as fh:
            fh.write(toroid.shape_file())
        doc = qvlib.run(exe, rundir, text, mesh)
        newton = doc.get("NEWTON", {})
        if not newton.get("CONVERGE") or not all(c is True for c in newton["CONVERGE"]):
            qvlib.fail("%s: the nonlinear iteration did not converge" % rundir)
        return rundir

    failures = []
    long_dir = run("long", hysteretic(transient_input(static, f, LONG_PERIODS)))
    long_field = inside_field(long_dir, range(1, LONG_PERIODS * STEPS + 1))
    settled = long_field[-STEPS:]
    amplitude = (max(settled) - min(settled)) / 2
    before = long_field[-2 * STEPS:-STEPS]
    drift = max(abs(a - b) for a, b in zip(before, settled)) / amplitude
    print("periodic state: core flux density amplitude %.4f T, mean %.2e T, last two periods %.2e apart"
          % (amplitude, sum(settled) / STEPS, drift))
    if amplitude < 0.3 or drift > 1e-3:
        failures.append("the long run is not settled on a swinging loop (amplitude %.3f T, drift %.2e)"
                        % (amplitude, drift))
    for name, n_correct, option in (("plain", 0, 0), ("periodic", STEPS, 0), ("anti-periodic", -(STEPS // 2), 0),
                                    ("simplified anti-periodic", -(STEPS // 2), 1)):
        # The periodic form's first correction leaves about T / (2 tau) of
        # the offset for its second (as with the linear sheets of
        # ../tp_correction_temperature): its third period is judged.
        judged = 3 if n_correct > 0 else 2
        rundir = run(name, hysteretic(transient_input(static, f, judged, n_correct, 0, option)))
        period = inside_field(rundir, range((judged - 1) * STEPS + 1, judged * STEPS + 1))
        mean = abs(sum(period) / STEPS) / amplitude
        off = max(abs(a - b) for a, b in zip(period, settled)) / amplitude
        print("%-25s period %d: mean %.4f of the amplitude, steps up to %.3f %% off the periodic state"
              % (name, judged, mean, 100 * off))
        if n_correct == 0:
            if off < 0.1:  # the plain run's second period
                failures.append("plain: the second period is settled already (%.3f)" % off)
        elif mean > 0.01 or off > 0.01:
            failures.append("%s: period %d mean %.4f, steps %.3f %% off" % (name, judged, mean, 100 * off))
    rundir = os.path.join(work, "n_back")
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    with open(os.path.join(rundir, "shape"), "w") as fh:
        fh.write(toroid.shape_file())
    qvlib.expect_refused_at_input(exe, rundir, hysteretic(transient_input(static, f, 2, STEPS, 2)),
                                  "N_BACK: the time-periodic correction with hysteresis laws")
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrected runs of the hysteretic core: passed")


qvlib.main(body)
