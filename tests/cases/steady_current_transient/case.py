"""Transient steady-current runs on the eddy-current brake of
steady_current_eddy_brake (a plate, a regular mesh of 40 layers, moving at
speed v along x under a periodic row of alternating magnets). The magnets
come on at t = 0 and the plate's eddy currents die out over a few
milliseconds (mu0 sigma / k^2 = 1.3 ms); every check is made with backward
Euler steps and again with THETA 2/3, whose explicit share of the upwind
terms must not grow although a step carries the plate over up to 32 layers:

(a) at v = 0 every step's Joule loss is that of a plain transient run of the
    same model (no regular mesh) within the solver tolerance;
(b) at the speed where the drag peaks (sheet Reynolds number
    mu0 sigma d v / 2 = 1) and at low speed, the last of 30 steps of 1 ms
    gives the loss and drag of the static steady-current run at that speed
    within 0.1 %, while the first step, still carrying the switch-on, is
    more than 10 % away from it in its loss or its magnetic energy (at the
    peak speed a step carries the plate over 0.8 of a period, so that the
    motion currents set in within the first step: its loss is 15 % away in
    backward steps, 5 to 8 % with THETA 2/3, where its current is the one
    balanced inside the step; there the start's imbalance, carried on by
    -(1 - THETA)/THETA, puts its field 80 % away);
(c) with the scalar potential (POTENTIAL 2; THETA 2/3 only) on a plate of finite width
    between air, whose edges gather charge, (a) and (b) hold again: at rest
    the steps are those of the plain transient run with the scalar
    potential, moving they settle to the static steady-current run, whose
    loss the eddy-brake case checks against the edge law;
(d) the same with the potential itself as unknown (PHI_OPTION 1) in place of
    its time integral: (a) and (b) hold again, against the static run with
    PHI_OPTION 1;
(e) both forms describe one field: with backward Euler steps, each step's
    current taken at its own end (TIME_DIFF 1), every step's loss and drag
    of PHI_OPTION 1 equals that of PHI_OPTION 0 within the solver tolerance,
    and so does the last step's drag (the rate of the potential's integral
    is the potential);
(f) the finite plate is symmetric under x -> -x and the magnet row under that
    mirror and a shift: a reversed speed gives every step's loss again and
    the opposite drag, in both forms.
(g) the forms agree below THETA 1 too: with THETA 2/3 every step's loss of
    PHI_OPTION 1 equals that of PHI_OPTION 0 within 1e-6 (at both speeds of
    (b)), the switch-on steps included, each step's current
    being the one the step balances (its motion terms taken inside the
    step).
(h) the forms agree over many short steps: the finite plate at rest, of a
    thirty times higher conductivity, in 30 backward steps of 0.1 ms (the
    loss falls by an order of magnitude while the plate lets the field
    in): every step's loss and magnetic energy of PHI_OPTION 1 equal those
    of PHI_OPTION 0 within 1e-6. (A gradient part of A that the old level
    carried into the right-hand side grew four times a step with
    PHI_OPTION 1, and its losses grew without bound from step 20 on.)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
import qvlib  # noqa: E402
import case as brake  # noqa: E402

STEPS, DT = 30, 1.0e-3
static_input = brake.control_input


THETA = [1.0]  # the step's theta, set by the loop of body()
PHI_OPTION = [0]  # PHI_OPTION of the runs
TIME_DIFF = [0]  # TIME_DIFF of the transient runs' output


def phi_option_input(velocity, layers, *args, **kwargs):
    """The static steady-current run with the PHI_OPTION of the runs."""
    text = static_input(velocity, layers, *args, **kwargs)
    header = "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n"
    start = text.index(header) + len(header)
    end = text.index("\n", start)
    values = text[start:end].split()
    values[2] = str(PHI_OPTION[0])
    return text[:start] + " ".join(values) + text[end:]


def transient_input(velocity, layers, *args, **kwargs):
    text = phi_option_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 %r " % THETA[0])
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 %d 0 0 0" % (STEPS, TIME_DIFF[0]))


def plain_transient_input(velocity, layers, *args, **kwargs):
    """The same transient run without the steady-current analysis: no
    regular mesh section."""
    text = transient_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")
    start = text.index("* NO_REGULAR_MESH *")
    end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
    return text[:start] + text[end:]


def checks(exe, work, cell, layers, tag, **plate):
    """The losses of every step of the transient runs, by speed."""
    rel = lambda a, b: abs(a - b) / abs(b)
    energy = lambda doc, k: doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"][k][0]  # (energy, co-energy, ...) per step
    # (a) at rest
    brake.control_input = transient_input
    rest = brake.run(exe, work, "rest" + tag, 0.0, cell, layers, **plate)[0]["HEAT"]["JOULE"]["TOTAL"]
    brake.control_input = plain_transient_input
    plain = brake.run(exe, work, "plain" + tag, 0.0, cell, layers, **plate)[0]["HEAT"]["JOULE"]["TOTAL"]
    print("v = 0: loss per step %s W, plain transient %s W" % (rest[:3], plain[:3]))
    if len(rest) != len(plain) or len(rest) < STEPS - 1 or max(abs(a - b) for a, b in zip(rest, plain)) > 1e-6 * max(plain):
        qvlib.fail("the plate at rest differs from the plain transient run")
    if not plain[0] > 0.0:
        qvlib.fail("the magnets' switch-on drives no eddy currents: the case does not tell")
    series = {}
    # (b) moving
    for v in (2.0 / (qvlib.MU0 * brake.SIGMA * (brake.PLATE[1] - brake.PLATE[0])), 1.0):
        brake.control_input = phi_option_input
        static, _, _, _, loss, drag, _ = brake.run(exe, work, "static_v%g%s" % (v, tag), v, cell, layers, **plate)
        brake.control_input = transient_input
        doc, _, _, _, loss_t, drag_t, _ = brake.run(exe, work, "transient_v%g%s" % (v, tag), v, cell, layers,
                                                    **plate)
        first = doc["HEAT"]["JOULE"]["TOTAL"][0]
        series[v] = doc["HEAT"]["JOULE"]["TOTAL"]
        print("v = %.4g m/s: static loss %.6e W, drag %.6e N, energy %.6e J; last step loss %.6e W, drag %.6e N; "
              "first step loss %.6e W, energy %.6e J" % (v, loss, drag, energy(static, 0), loss_t, drag_t, first,
                                                        energy(doc, 0)))
        if rel(loss_t, loss) > 1e-3 or rel(drag_t, drag) > 1e-3:
            qvlib.fail("the transient run at v = %g does not settle to the steady-current run" % v)
        if rel(first, loss) < 0.1 and rel(energy(doc, 0), energy(static, 0)) < 0.1:
            qvlib.fail("the first step at v = %g already carries the steady loss and field: the case does not tell"
                       % v)
    return series


def forms_and_mirror(exe, work, cell, layers, plate):
    """(e) and (f): step by step, PHI_OPTION 0 against 1 and +v against -v."""
    global STEPS
    steps = STEPS
    STEPS = 8
    THETA[0], TIME_DIFF[0] = 1.0, 1
    v = 1.0
    series = {}
    brake.control_input = transient_input
    try:
        for phi in (0, 1):
            PHI_OPTION[0] = phi
            for sign in (1, -1):
                name = "euler_phi%d_v%+d" % (phi, sign)
                result = brake.run(exe, work, name, sign * v, cell, layers, **plate)
                series[phi, sign] = (result[0]["HEAT"]["JOULE"]["TOTAL"], result[5])
    finally:
        STEPS = steps
        PHI_OPTION[0], TIME_DIFF[0] = 0, 0
    reference, drag = series[0, 1]
    print("backward Euler, v = %g m/s: losses %s W, last drag %.6e N" % (v, ["%.6e" % x for x in reference], drag))
    if len(reference) != 8 or not reference[0] > 10.0 * reference[-1]:
        qvlib.fail("the steps do not carry the switch-on transient: the comparison does not tell")
    for (phi, sign), (losses, drag_t) in sorted(series.items()):
        worst = max(abs(a - b) / b for a, b in zip(losses, reference))
        print("  PHI_OPTION %d, speed %+g: largest step loss difference %.2e, drag %.6e N" % (phi, sign * v, worst,
                                                                                             drag_t))
        if len(losses) != len(reference) or worst > 1e-6:
            qvlib.fail("PHI_OPTION %d at speed %+g does not repeat the steps of PHI_OPTION 0 at %+g"
                       % (phi, sign * v, v))
        if abs(drag_t - sign * drag) > 1e-6 * abs(drag):
            qvlib.fail("the drag of PHI_OPTION %d at speed %+g is not %s that at %+g" % (
                phi, sign * v, "the opposite of" if sign < 0 else "equal to", v))


def long_rest(exe, work, cell, layers, plate):
    """(h): PHI_OPTION 1 against 0 over many short steps at rest."""
    global STEPS, DT
    kept = STEPS, DT, brake.SIGMA
    STEPS, DT, brake.SIGMA = 30, 1.0e-4, 3.0e7
    THETA[0] = 1.0
    brake.control_input = transient_input
    series = {}
    try:
        for phi in (0, 1):
            PHI_OPTION[0] = phi
            doc = brake.run(exe, work, "long_rest_phi%d" % phi, 0.0, cell, layers, **plate)[0]
            series[phi] = (doc["HEAT"]["JOULE"]["TOTAL"],
                           [e[0] for e in doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"]])
    finally:
        STEPS, DT, brake.SIGMA = kept
        PHI_OPTION[0] = 0
    (loss0, energy0), (loss1, energy1) = series[0], series[1]
    if len(loss0) < 29 or len(loss1) != len(loss0) or len(energy1) != len(energy0):
        qvlib.fail("the runs of many short steps do not report every step")
    if not loss0[0] > 5.0 * loss0[-1]:
        qvlib.fail("the short steps do not carry the decay of the eddy currents: the comparison does not tell")
    worst = max(abs(a - b) / a for a, b in zip(loss0, loss1))
    worst_energy = max(abs(a - b) / a for a, b in zip(energy0, energy1))
    print("at rest, %d steps of 0.1 ms: loss %.6e .. %.6e W; largest step difference of PHI_OPTION 1 from 0: "
          "loss %.2e, energy %.2e" % (len(loss0), loss0[0], loss0[-1], worst, worst_energy))
    if worst > 1e-6 or worst_energy > 1e-6:
        qvlib.fail("at rest over many short steps PHI_OPTION 1 does not repeat the steps of PHI_OPTION 0")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers = 40
    # Five cells across the finite plate: every check compares runs on this
    # one mesh (ten cells took twice the time for the same figures).
    finite = dict(width=0.1, ny=5, potential=2, margin=0.02)
    losses = {}
    for theta, phi, tag, plate in ((1.0, 0, "", {}), (2.0 / 3.0, 0, "_theta2_3", {}),
                                   (2.0 / 3.0, 0, "_phi_theta2_3", finite), (2.0 / 3.0, 1, "_phi1_theta2_3", finite)):
        THETA[0], PHI_OPTION[0] = theta, phi
        print("THETA %.6g, PHI_OPTION %d, plate %s" % (theta, phi, plate or "of the wide slice"))
        cell = brake.write_mesh(os.path.join(work, "probe"), layers, plate.get("width", brake.WIDTH),
                                plate.get("ny", 1), plate.get("margin", 0.0))
        losses[tag] = checks(exe, work, cell, layers, tag, **plate)
    # (g) the two forms below THETA 1
    for v, reference in sorted(losses["_phi_theta2_3"].items()):
        steps = losses["_phi1_theta2_3"][v]
        worst = max(abs(a - b) / b for a, b in zip(steps, reference))
        print("THETA 2/3, v = %.4g m/s: largest step loss difference of PHI_OPTION 1 from 0 %.2e" % (v, worst))
        if len(steps) != len(reference) or worst > 1e-6:
            qvlib.fail("THETA 2/3, v = %g: PHI_OPTION 1 does not repeat the steps of PHI_OPTION 0" % v)
    PHI_OPTION[0] = 0
    forms_and_mirror(exe, work, cell, layers, finite)
    long_rest(exe, work, cell, layers, finite)
    print("steady-current transient: passed")


if __name__ == "__main__":
    qvlib.main(body)
