"""Nonlinear transient runs of the two-layer plate with the saturating yoke
of ../steady_current_contact_nonlinear (materials 2 below and 5 above
z = 5 mm, each a regular mesh of 40 layers sharing the base nodes of the
face between them, POTENTIAL 2, PHI_OPTION 1, the yoke of a soft B-H
curve), Newton steps in every backward step (THETA 1) of 1 ms, the magnets
coming on at t = 0:

(a) two layers at 1 and 1 + 1e-6 m/s (the edges along the motion on the
    contact carry A = 0) repeat every step's loss of one regular mesh
    covering both at 1 m/s within 5e-4 and the last step's within 1e-5,
    while the first step carries more than ten times the settled loss and
    the steps take Newton iterations;
(b) at 1 and 2 m/s the moving-frame form and the fixed-frame form
    (FIXED_COORDINATE 1, v x B directly, nothing taken out) give every
    step's loss within 5e-4 and the last step's loss and drags within 1e-6.
    (With the inner solves of the derived ICCG_CONV_RATIO, 0.1, Newton
    converges tenfold per iteration and the switch-on steps depend on the
    path of the iteration, the frame's too, by about 1.5e-4 of the loss for
    one body without any contact: 9e-5 and 1.4e-4 above were of that order.
    The inner solves here take off 1e-3 of their start residual (control()):
    Newton converges quadratically in half the iterations, and the switch-on
    steps agree to 1.3e-6 and 4e-9.)
(c) the last step has settled (the rate of the magnetic energy is below
    1e-3 of the loss), its drag power equals its loss (within 1 %, run()),
    and it gives the loss and drags of the nonlinear static run at 1 and
    2 m/s within 1e-4;
(d) the upper layer at rest on no regular mesh: the settled last step (its
    loss changed by less than 1e-5) gives the nonlinear static run of the
    layer at rest within 1e-4, with the drag power of the moving layer equal
    to the loss of both (run()).
(e) the law at the Gauss points (MAT_POINTS 1, a single state) and steps of
    THETA 2/3 (16 of 0.5 ms): layers at 1 and 1 + 1e-6 m/s repeat every
    step's loss of one body within 1e-5; at 1 and 2 m/s both frames give
    every step's loss and the last step's drags within 1e-6, and the last
    step (its loss changed by less than 1e-4: the steps alternate about the
    settled one) gives the loss and drags of the nonlinear static run
    within 1e-4.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

nonlinear = qvlib.sibling_case("steady_current_contact_nonlinear", "steady_current_contact_nonlinear_case")
transient = qvlib.sibling_case("steady_current_contact_transient", "steady_current_contact_transient_case")
contact = transient.contact
brake = contact.brake


def control(v1, v2, **kw):
    """The nonlinear control input of the yoke, its inner solves taking off
    1e-3 of their start residual (ICCG_CONV_RATIO): Newton then converges
    quadratically, in about half the iterations of the derived ratio
    (ICCG_CONV / NON_LINEAR_CONV, 0.1), whose linear convergence also let
    the switch-on steps depend on the path of the iteration."""
    text = nonlinear.control(v1, v2, **kw)
    if "* NON_LINEAR_CONV" not in text or "\n1e-09 1.0 40 0 0 0 0 0\n" not in text:
        qvlib.fail("the nonlinear card is not what this case expects")
    return qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-09 1.0 40 0 1e-3 0 0 0")


def transient_control(v1, v2, **kw):
    """The nonlinear control input of the yoke, in backward steps."""
    return qvlib.with_card(transient.transient_control(v1, v2, **kw), "* STATIC * STEP", "0 0 0 1 0 1 0 1")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    contact.qvlib_exe = exe
    brake.material = nonlinear.material
    transient.static_control = control
    cell = brake.write_mesh(os.path.join(work, "probe"), contact.LAYERS, contact.W, contact.NY, contact.MARGIN,
                            split=True)

    def close(a, b, tol):
        return len(a) == len(b) and all(abs(x - y) <= tol * max(abs(x), abs(y), 1e-300) for x, y in zip(a, b))

    contact.control = control
    static = contact.run(os.path.join(work, "static"), cell, 1.0, 2.0)
    rest_static = contact.run(os.path.join(work, "rest_static"), cell, 1.0, 0.0, at_rest=True)
    contact.control = transient_control
    # (a) nearly one speed against one body, step by step
    _, one, _ = transient.run(work, cell, "one", 1.0, 1.0, one=True)
    _, near, _ = transient.run(work, cell, "near", 1.0, 1.000001)
    steps = transient.STEPS[0]
    iterations = open(os.path.join(work, "one", "v1_1_oneTrue", "output")).read().count("Non_linear iteration No.")
    print("one body: %d Newton iterations in %d steps, loss per step %s W" % (iterations, steps,
                                                                         " ".join("%.6e" % x for x in one)))
    print("1 and 1 + 1e-6 m/s: largest step difference %.2e" % max(abs(a / b - 1.0) for a, b in zip(near, one)))
    if iterations < 2 * steps:
        qvlib.fail("the steps take no Newton iterations: the case does not tell")
    if not one[0] > 10.0 * one[-1]:
        qvlib.fail("the first step carries no switch-on current: the comparison does not tell")
    if not close(near, one, 5e-4) or not close(near[-1:], one[-1:], 1e-5):
        qvlib.fail("layers at 1 and 1 + 1e-6 m/s do not repeat the steps of one body")
    # (b) two speeds, both frames
    moving, moving_steps, energy = transient.run(work, cell, "moving", 1.0, 2.0)
    fixed, fixed_steps, _ = transient.run(work, cell, "fixed", 1.0, 2.0, fixed=1)
    print("1 and 2 m/s: loss per step %s W; largest step difference of the two frames %.2e"
          % (" ".join("%.6e" % x for x in moving_steps),
             max(abs(a / b - 1.0) for a, b in zip(fixed_steps, moving_steps))))
    if not close(moving_steps, fixed_steps, 5e-4) or not close(moving, fixed, 1e-6):
        qvlib.fail("at 1 and 2 m/s the moving-frame and fixed-frame steps differ: %s against %s" % (moving, fixed))
    # (c) settled: the last step is the nonlinear static run
    dt = transient.DT[0]
    print("last step: dW/dt %.3e W against the loss %.6e W; static run %s"
          % (abs(energy[-1] - energy[-2]) / dt, moving[0], static))
    if abs(energy[-1] - energy[-2]) / dt > 1e-3 * moving[0]:
        qvlib.fail("the last step has not settled")
    if not close(moving, static, 1e-4):
        qvlib.fail("the last step does not give the static run: %s against %s" % (moving, static))
    # (d) the upper layer at rest
    rest, rest_steps, _ = transient.run(work, cell, "rest", 1.0, 0.0, at_rest=True)
    print("upper layer at rest: loss per step %s W; last step %s, static %s"
          % (" ".join("%.6e" % x for x in rest_steps), rest, rest_static))
    if abs(rest_steps[-1] / rest_steps[-2] - 1.0) > 1e-5 or not close(rest, rest_static, 1e-4):
        qvlib.fail("with the layer at rest the last step does not give the static run: %s against %s"
                   % (rest, rest_static))
    # (e) the contact at THETA 2/3, law at the Gauss points
    gauss = lambda v1, v2, **kw: nonlinear.gauss_points(control(v1, v2, **kw))
    transient.static_control = contact.control = gauss
    static = contact.run(os.path.join(work, "gauss_static"), cell, 1.0, 2.0)
    contact.control = transient_control
    transient.THETA[0], transient.STEPS[0], transient.DT[0] = 2.0 / 3.0, 16, 0.5e-3
    _, one, _ = transient.run(work, cell, "gauss_one", 1.0, 1.0, one=True)
    _, near, _ = transient.run(work, cell, "gauss_near", 1.0, 1.000001)
    moving, moving_steps, _ = transient.run(work, cell, "gauss_moving", 1.0, 2.0)
    fixed, fixed_steps, _ = transient.run(work, cell, "gauss_fixed", 1.0, 2.0, fixed=1)
    print("THETA 2/3, law at Gauss points: 1 and 1 + 1e-6 m/s: largest step difference from one body %.2e; 1 and 2 "
          "m/s: of the two frames %.2e, last step %s, static %s"
          % (max(abs(a / b - 1.0) for a, b in zip(near, one)),
             max(abs(a / b - 1.0) for a, b in zip(fixed_steps, moving_steps)), moving, static))
    if not one[0] > 10.0 * one[-1]:
        qvlib.fail("THETA 2/3: the first step carries no switch-on current: the comparison does not tell")
    if not close(near, one, 1e-5):
        qvlib.fail("THETA 2/3: layers at 1 and 1 + 1e-6 m/s do not repeat the steps of one body")
    if not close(moving_steps, fixed_steps, 1e-6) or not close(moving, fixed, 1e-6):
        qvlib.fail("THETA 2/3: at 1 and 2 m/s the moving-frame and fixed-frame steps differ: %s against %s"
                   % (moving, fixed))
    if abs(moving_steps[-1] / moving_steps[-2] - 1.0) > 1e-4 or not close(moving, static, 1e-4):
        qvlib.fail("THETA 2/3: the last step does not give the static run: %s against %s" % (moving, static))
    print("nonlinear transient steady-current contact: passed")


if __name__ == "__main__":
    qvlib.main(body)
