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
    within 0.1 %, while the first step, still carrying the switch-on
    currents, is more than 10 % away from it;
(c) with the scalar potential (POTENTIAL 2; THETA 2/3 only) on a plate of finite width
    between air, whose edges gather charge, (a) and (b) hold again: at rest
    the steps are those of the plain transient run with the scalar
    potential, moving they settle to the static steady-current run, whose
    loss the eddy-brake case checks against the edge law.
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


def transient_input(velocity, layers, *args, **kwargs):
    text = static_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 %r " % THETA[0])
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % STEPS)


def plain_transient_input(velocity, layers, *args, **kwargs):
    """The same transient run without the steady-current analysis: no
    regular mesh section."""
    text = transient_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")
    start = text.index("* NO_REGULAR_MESH *")
    end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
    return text[:start] + text[end:]


def checks(exe, work, cell, layers, tag, **plate):
    rel = lambda a, b: abs(a - b) / abs(b)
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
    # (b) moving
    for v in (2.0 / (qvlib.MU0 * brake.SIGMA * (brake.PLATE[1] - brake.PLATE[0])), 1.0):
        brake.control_input = static_input
        _, _, _, _, loss, drag, _ = brake.run(exe, work, "static_v%g%s" % (v, tag), v, cell, layers, **plate)
        brake.control_input = transient_input
        doc, _, _, _, loss_t, drag_t, _ = brake.run(exe, work, "transient_v%g%s" % (v, tag), v, cell, layers,
                                                    **plate)
        first = doc["HEAT"]["JOULE"]["TOTAL"][0]
        print("v = %.4g m/s: static loss %.6e W, drag %.6e N; last step loss %.6e W, drag %.6e N; first step "
              "loss %.6e W" % (v, loss, drag, loss_t, drag_t, first))
        if rel(loss_t, loss) > 1e-3 or rel(drag_t, drag) > 1e-3:
            qvlib.fail("the transient run at v = %g does not settle to the steady-current run" % v)
        if rel(first, loss) < 0.1:
            qvlib.fail("the first step at v = %g already carries the steady loss: the case does not tell" % v)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers = 40
    finite = dict(width=0.1, ny=10, potential=2, margin=0.02)
    for theta, tag, plate in ((1.0, "", {}), (2.0 / 3.0, "_theta2_3", {}), (2.0 / 3.0, "_phi_theta2_3", finite)):
        THETA[0] = theta
        print("THETA %.6g, plate %s" % (theta, plate or "of the wide slice"))
        cell = brake.write_mesh(os.path.join(work, "probe"), layers, plate.get("width", brake.WIDTH),
                                plate.get("ny", 1), plate.get("margin", 0.0))
        checks(exe, work, cell, layers, tag, **plate)
    print("steady-current transient: passed")


if __name__ == "__main__":
    qvlib.main(body)
