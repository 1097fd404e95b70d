"""Surface-current series whose conductors touch the sliding surface, at
THETA 1/2 (the sector of ../sliding_surface_current_series_on_face: the
stator bar on the face on a sine current or voltage, the rotor block on the
face on its own constant current, the rotor one grid step per step).

- Plain steps, the bar on its own sine current: every solve converges over
  40 periods, and the settled period's bar loss lies on the smooth curve of
  the settled loss against THETA: within 0.1 % of its quadratic
  extrapolation from THETA 0.55, 0.6 and 2/3 (THETA moves the settled loss
  by 1.6 % between 2/3 and 1/2). A step that carried its residual wrongly
  at THETA 1/2, where the rows without rate pass it on undamped, leaves the
  curve (such runs stalled and diverged).
- The simplified time-periodic correction (anti-periodic, the rotor's
  unknowns taken as repeating) at THETA 1/2 against a long plain run at
  THETA 1/2, every solve converging: the bar on a CIRCUIT's sine voltage,
  its current's amplitude and offset and its loss within 1 % in the second
  period (the plain run's offset five times that), the NETWORK and 2
  threads giving the CIRCUIT's currents (to 1e-6 of their amplitude: the
  threads' solver preconditions by blocks of its own); the bar on its own sine current
  (the rotor block on its own current, or on a CIRCUIT's constant voltage)
  within 1 % in the third period; an ELMCUR bar of the CIRCUIT on a sine
  voltage beside the rotor block's own current within 1 % in the third
  period (its current alternates about the periodic state after each
  correction: THETA 1/2 hardly damps what the correction's change leaves
  in the block's fast eddy currents; the plain run's offset five times
  that).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

face = qvlib.sibling_case("sliding_surface_current_series_on_face", "sliding_surface_current_series_on_face_case")
HALF, PERIOD, TP_TOL = face.HALF, face.PERIOD, face.TP_TOL
THETA = 0.5
PLAIN_PERIODS = 40
# The quadratic in THETA through these settled losses, taken at THETA 1/2.
CURVE_THETAS = (0.55, 0.6, 2.0 / 3.0)
CURVE_TOL = 1e-3


def converged(rundir, what):
    """Fails unless every solve of the run met its tolerance."""
    stalled = open(os.path.join(rundir, ".stderr")).read().count("doesn't converge")
    if stalled:
        qvlib.fail("%s: %d solves stopped short" % (what, stalled))


def plain_steps(exe, work):
    """The settled bar loss of plain runs at THETA 1/2 and beside it (the
    bar and the block on their own currents); returns that at THETA 1/2."""
    settled = {}
    for theta in (THETA,) + CURVE_THETAS:
        rundir = os.path.join(work, "plain_theta%.4f" % theta)
        face.mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, face.own_current_text(PLAIN_PERIODS, 0, False, theta=theta))
        converged(rundir, "plain run at THETA %g" % theta)
        last, before = face.bar_loss(doc, PLAIN_PERIODS - 1), face.bar_loss(doc, PLAIN_PERIODS - 2)
        if abs(last - before) > 1e-5 * last:
            qvlib.fail("plain run at THETA %g: not settled (%.6e, %.6e W)" % (theta, before, last))
        settled[theta] = last
    extrapolated = 0.0
    for a in CURVE_THETAS:
        weight = 1.0
        for b in CURVE_THETAS:
            if b != a:
                weight *= (THETA - b) / (a - b)
        extrapolated += weight * settled[a]
    off = abs(settled[THETA] - extrapolated) / extrapolated
    spread = abs(settled[THETA] - settled[CURVE_THETAS[-1]]) / extrapolated
    print("plain steps: settled bar loss at THETA 1/2 %.6e W, extrapolated from THETA %s %.6e W (%.4f %% off; "
          "THETA 2/3 %.3f %% away)" % (settled[THETA], ", ".join("%.3g" % t for t in CURVE_THETAS), extrapolated,
                                      100 * off, 100 * spread))
    if off > CURVE_TOL:
        qvlib.fail("plain steps at THETA 1/2: settled bar loss %.3f %% off the curve through THETA %s"
                   % (100 * off, CURVE_THETAS))
    return settled[THETA]


def circuit_bar(exe, work):
    """The bar on a CIRCUIT's (or NETWORK's) sine voltage."""
    rundir = os.path.join(work, "circuit_long")
    face.mesh(rundir, 0.0, True)
    doc = qvlib.run(exe, rundir, face.corrected_text(face.LONG_PERIODS, 0, 0, 0, theta=THETA))
    converged(rundir, "long plain run")
    ref = face.bar_figures(face.series_rows(rundir)[1], doc, face.LONG_PERIODS - 1)
    print("periodic state, THETA 1/2: bar current amplitude %.5e A (mean %.1e A), bar loss %.5e W" % ref)
    failures, circuit = [], None
    # name, N_CORRECT, NETWORK, PARALLEL_NO
    for name, n_correct, network, threads in (("uncorrected", 0, False, 1), ("simplified", -HALF, False, 1),
                                              ("network", -HALF, True, 1), ("threads", -HALF, False, 2)):
        rundir = os.path.join(work, "circuit_" + name)
        face.mesh(rundir, 0.0, True)
        t = face.corrected_text(3, n_correct, 1 if n_correct else 0, 0, theta=THETA, network=network)
        if threads != 1:
            t = qvlib.with_card(t, "* NODE_ORDER", "1 1 0 0 0 0 %d 0" % threads)
        doc = qvlib.run(exe, rundir, t)
        converged(rundir, name)
        rows = face.series_rows(rundir)[1]
        if len(rows) != 3 * PERIOD:
            qvlib.fail("%s: %d steps printed" % (name, len(rows)))
        if circuit is not None:
            worst = max(abs(a[0] - b[0]) for a, b in zip(rows, circuit)) / ref[0]
            print("%-12s: currents of the CIRCUIT run to %.1e of the amplitude" % (name, worst))
            # 2 threads solve with a preconditioner of their own: the same
            # currents to the solver's tolerance.
            if worst > 1e-6:
                failures.append("%s: currents off the CIRCUIT run by %.2e" % (name, worst))
            continue
        got = face.bar_figures(rows, doc, 1)
        off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
        print("%-12s: second period off the periodic state: amplitude %.3f %%, offset %.3f %%, loss %.3f %%"
              % ((name,) + tuple(100 * e for e in off)))
        if n_correct == 0:
            if off[1] < 5 * TP_TOL:
                failures.append("uncorrected: the offset is gone already (%.3f)" % off[1])
        else:
            circuit = rows
            if max(off) > TP_TOL:
                failures.append("%s: %s off the periodic state" % (name, ", ".join("%.2f %%" % (100 * e) for e in off)))
    if failures:
        qvlib.fail("; ".join(failures))


def own_current(exe, work, settled):
    """The bar on its own sine current, the rotor block on its own current
    (settled: the long plain run's settled bar loss) or on a CIRCUIT's
    constant voltage: the third period's bar loss."""
    for name, block_circuit in (("own currents", False), ("block on a CIRCUIT", True)):
        tag = name.replace(" ", "_")
        ref = settled
        if block_circuit:
            rundir = os.path.join(work, "%s_long" % tag)
            face.mesh(rundir, 0.0, True)
            doc = qvlib.run(exe, rundir, face.own_current_text(PLAIN_PERIODS, 0, block_circuit, theta=THETA))
            converged(rundir, "%s, long plain run" % name)
            ref = face.bar_loss(doc, PLAIN_PERIODS - 1)
        rundir = os.path.join(work, "%s_simplified" % tag)
        face.mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, face.own_current_text(3, -HALF, block_circuit, theta=THETA))
        converged(rundir, "%s, simplified" % name)
        off = [abs(face.bar_loss(doc, k) - ref) / ref for k in range(3)]
        print("%s, THETA 1/2: settled bar loss %.5e W; corrected periods off it by %s"
              % (name, ref, ", ".join("%.2f %%" % (100 * e) for e in off)))
        if off[2] > TP_TOL:
            qvlib.fail("%s, THETA 1/2: third period's bar loss %.2f %% off the settled period" % (name, 100 * off[2]))


def elmcur_bar(exe, work):
    """An ELMCUR bar of the CIRCUIT on its sine voltage beside the rotor
    block's own current: the bar current's amplitude and offset and the
    stator loop's loss in the third period."""
    rundir = os.path.join(work, "elmcur_long")
    face.mesh(rundir, 0.0, True)
    doc = qvlib.run(exe, rundir, face.elmcur_bar_text(face.DRIVEN_LONG_PERIODS, 0, 0, theta=THETA))
    converged(rundir, "ELMCUR bar, long plain run")
    ref = face.bar_figures(face.series_rows(rundir)[1], doc, face.DRIVEN_LONG_PERIODS - 1, face.cur.LOOP)
    failures = []
    for run, n_correct in (("plain", 0), ("simplified", -HALF)):
        rundir = os.path.join(work, "elmcur_" + run)
        face.mesh(rundir, 0.0, True)
        doc = qvlib.run(exe, rundir, face.elmcur_bar_text(3, n_correct, 1 if n_correct else 0, theta=THETA))
        converged(rundir, "ELMCUR bar, " + run)
        for k in (1, 2):
            got = face.bar_figures(face.series_rows(rundir)[1], doc, k, face.cur.LOOP)
            off = (abs(got[0] - ref[0]) / ref[0], abs(got[1] - ref[1]) / ref[0], abs(got[2] - ref[2]) / ref[2])
            print("ELMCUR bar, %s, THETA 1/2: period %d off the periodic state: amplitude %.3f %%, offset %.3f %%, "
                  "loss %.3f %%" % ((run, k + 1) + tuple(100 * e for e in off)))
        if n_correct == 0 and off[1] < 5 * TP_TOL:
            failures.append("ELMCUR bar, plain: the offset is gone already (%.3f)" % off[1])
        if n_correct != 0 and max(off) > TP_TOL:
            failures.append("ELMCUR bar: %s off the periodic state" % ", ".join("%.2f %%" % (100 * e) for e in off))
    if failures:
        qvlib.fail("; ".join(failures))


def main(exe, work):
    settled = plain_steps(exe, work)
    circuit_bar(exe, work)
    own_current(exe, work, settled)
    elmcur_bar(exe, work)
    print("surface-current series on the face at THETA 1/2: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
