"""The time-periodic correction with hysteresis laws.

The screened field of ../tp_correction_shield, with the air between the two
conducting sheets replaced by a non-conducting core of play-model iron (the
law of ../hysteresis_play_toroid, whose vector model lies in the xy plane:
the applied field is along y): the sheets carry K = Ha - Hi = sigma t a
dBi/dt, a one-time-constant circuit whose time constant mu sigma t a is a
few periods at the core's permeability, switched on at t = 0 with Ha = H0
sin(wt), so that a plain run carries the core's flux offset over many
periods, and its hysteresis loop with it.

A hysteretic core has a family of periodic states: the plain run settles
(after hundreds of periods: its last two periods 3e-12 T apart after 300)
on a loop that keeps about 2 % of the amplitude as a remanent offset left
by the switch-on. The anti-periodic forms go to the member without offset.
So each corrected run is judged by what fixes a periodic state:

- the judged period and the one after it agree within 1 % of the amplitude
  (the run has settled), the anti-periodic forms (full, N_CORRECT = -N/2,
  and simplified) in their second period, the full periodic form (N_CORRECT
  = N) in its third (its first correction leaves part of the offset, as with
  linear sheets);
- the loop about its mean meets the plain run's settled loop about its mean
  within 1 % (the core's H of the replay, (B - J) / mu0, within 2 % of its
  amplitude: the difference of two nearly equal printed values);
- the anti-periodic forms' mean flux density is below 1 % of the amplitude.
- The same with N_BACK 4 (the steps after the kept solution computed again
  from the corrected one, the points back where they stood at the kept
  solution).
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import A_HALF, STEPS, T_SHEET, WIDTH, model, transient_input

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
    # The field along y, in the plane of the vector play model (its z axis
    # is linear): Bn = 0 on the z planes, Ht = 0 on the y planes.
    text = swap(text, "UNIF 0.0 0.0 %r 1\n" % qvlib.MU0, "UNIF 0.0 %r 0.0 1\n" % (H0 * qvlib.MU0))
    y_planes, z_planes = "0 1 0 0 0\n0 1 0 %r 0\n" % WIDTH, "0 0 1 0 0\n0 0 1 %r 0\n" % WIDTH
    text = swap(text, y_planes, "@Y@")
    text = swap(text, z_planes, y_planes)
    text = swap(text, "@Y@", z_planes)
    head, rest = text.split("* STEADY_CURRENT *\n", 1)
    card, rest = rest.split("\n", 1)
    v = card.split()
    v[5] = "1"  # NON_LINEAR
    text = head + "* STEADY_CURRENT *\n" + " ".join(v) + "\n" + rest
    return swap(text, "0.0001 1.0 30 0 0 0 0 0\n", "1e-06 1.0 60 0 0 0 0 0\n")


def with_core_field(text, periods, judged):
    """Results at every step of period `judged` of a run of `periods`: B and
    the magnetization of the replay (which walks the laws' points along the
    stored steps and the corrections)."""
    text = swap(text, "CONT *\n1 %d %d 1 0 0 0\n" % (periods * STEPS, STEPS),
                "CONT *\n%d %d 1 1 0 0 0\n" % ((judged - 1) * STEPS + 1, judged * STEPS))
    return swap(text, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n", "COIL_FORCE *\n0 0 1 0 0 0 0 0 1 0 0 0\n")


def core_H(rundir):
    """The mean Hy (B - J) / mu0 of the core elements at each result step."""
    B = [e for e, _ in qvlib.native_steps(os.path.join(rundir, "magnetic"))]
    J = [e for e, _ in qvlib.native_steps(os.path.join(rundir, "magnetization"))]
    if len(B) != STEPS or len(J) != STEPS:
        qvlib.fail("%s: %d steps of B and %d of the magnetization, %d expected" % (rundir, len(B), len(J), STEPS))
    out = []
    for b, j in zip(B, J):
        core = [e for e in j if e in b]
        if not core:
            qvlib.fail("%s: no core element in the magnetization file" % rundir)
        out.append(sum((b[e][1] - j[e][1]) / qvlib.MU0 for e in core) / len(core))
    return out


def inside_field(rundir, steps):
    """Mean By over the core between the sheets at each stored step."""
    values = []
    for k in steps:
        rows = [r for r in qvlib.solution_B(rundir, k) if abs(r[4][0]) < A_HALF - T_SHEET]
        values.append(sum(r[3] * r[5][1] for r in rows) / sum(r[3] for r in rows))
    return values


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh, static, f, _ = model(work)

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
    long_dir = run("long", with_core_field(hysteretic(transient_input(static, f, LONG_PERIODS)), LONG_PERIODS,
                                           LONG_PERIODS))
    settled_H = core_H(long_dir)
    amplitude_H = (max(settled_H) - min(settled_H)) / 2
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
    def centred(values):
        m = sum(values) / len(values)
        return [v - m for v in values]

    for name, n_correct, n_back, option in (("plain", 0, 0, 0), ("periodic", STEPS, 0, 0),
                                            ("anti-periodic", -(STEPS // 2), 0, 0),
                                            ("simplified anti-periodic", -(STEPS // 2), 0, 1),
                                            ("anti-periodic N_BACK", -(STEPS // 2), 4, 0),
                                            ("periodic N_BACK", STEPS, 4, 0)):
        # The periodic form's first correction leaves about T / (2 tau) of
        # the offset for its second (as with the linear sheets of
        # ../tp_correction_temperature): its third period is judged.
        judged = 3 if n_correct > 0 else 2
        rundir = run(name, with_core_field(hysteretic(transient_input(static, f, judged + 1, n_correct, n_back, option)),
                                           judged + 1, judged))
        field = inside_field(rundir, range(1, (judged + 1) * STEPS + 1))
        period, following = field[(judged - 1) * STEPS:judged * STEPS], field[judged * STEPS:]
        mean = abs(sum(period) / STEPS) / amplitude
        repeat = max(abs(a - b) for a, b in zip(period, following)) / amplitude
        shape = max(abs(a - b) for a, b in zip(centred(period), centred(settled))) / amplitude
        shape_H = max(abs(a - b) for a, b in zip(centred(core_H(rundir)), centred(settled_H))) / amplitude_H
        print("%-25s period %d: mean %.4f of the amplitude, the next period %.3f %% off it; about its mean %.3f %% "
              "off the plain run's settled loop (the replay's core H %.3f %%)"
              % (name, judged, mean, 100 * repeat, 100 * shape, 100 * shape_H))
        if n_correct == 0:
            if repeat < 0.1:  # the plain run's second period
                failures.append("plain: the second period is settled already (%.3f)" % repeat)
        elif (n_correct < 0 and mean > 0.01) or repeat > 0.01 or shape > 0.01 or shape_H > 0.02:
            failures.append("%s: period %d mean %.4f, next period %.3f %% off, loop %.3f %%, H %.3f %% off"
                            % (name, judged, mean, 100 * repeat, 100 * shape, 100 * shape_H))
    if failures:
        qvlib.fail("; ".join(failures))
    print("corrected runs of the hysteretic core: passed")


qvlib.main(body)
