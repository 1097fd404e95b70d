"""The two-layer plate of ../steady_current_contact_speeds (materials 2 below
and 5 above z = 5 mm, each a regular mesh of 40 layers sharing the base
nodes of the face between them, POTENTIAL 2, PHI_OPTION 1) with the
saturating back yoke of ../steady_current_nonlinear_yoke over the magnets
(material 6, a soft B-H curve), solved by Newton steps:

(a) the yoke saturates: the loss of one body at 1 m/s differs by more than
    5 % from that with a yoke of constant mu_r 1000;
(b) two layers at 1 and 1 + 1e-6 m/s (the edges along the motion on the
    contact taken out) give the loss and drags of one regular mesh covering
    both at 1 m/s within 1e-5;
(c) at 1 and 2, and 1 and -1 m/s the drag power -(F1 v1 + F2 v2) equals the
    Joule loss within 1 % (the current that crosses the contact is neither
    lost nor made there), and the moving-frame form (A = 0 on the contact
    edges along the motion) and the fixed-frame form (FIXED_COORDINATE 1,
    v x B directly, nothing taken out) give loss and both drags within 1e-6;
(d) the upper layer at rest on no regular mesh: the limit of the upper layer
    on its own mesh at 1e-4 m/s (within 1e-3), the same in both forms
    (within 1e-6), and the drag power of the moving layer is the loss of
    both.
(e) one body (one regular mesh over both layers at 1 m/s) in transient
    Newton steps (THETA 1, 8 steps of 1 ms from the magnets' switch-on) with
    the law at the Gauss points (MAT_POINTS 1, a single state): every
    step's loss is the same in the moving and the fixed frame within 1e-7,
    the first step carrying more than ten times the settled loss, and the
    last step gives the loss of the static run within 1e-5.
"""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

contact = qvlib.sibling_case("steady_current_contact_speeds", "steady_current_contact_speeds_case")
yoke = qvlib.sibling_case("steady_current_nonlinear_yoke", "steady_current_nonlinear_yoke_case")
brake = contact.brake
plain_material, plain_control = brake.material, contact.control
YOKE = 6
MU_R = [0]  # 0: the yoke of the saturating law; else its constant mu_r


def material(c, width=None, split=False):
    return YOKE if yoke.YOKE[0] < c[2] < yoke.YOKE[1] else plain_material(c, width, split)


def control(v1, v2, **kw):
    """The contact case's control input, nonlinear, with the yoke."""
    text = plain_control(v1, v2, nonlinear=True, **kw)
    text = qvlib.with_card(text, "* NO_MAT_IDS * EXTEND_TOTAL", "6 0 0")
    upper = "5 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    law = "6 0 1 0 1000 0 0 0 0 0\n" if MU_R[0] == 0 else "6 0 0 0 %g 0 0 0 0 0\n" % MU_R[0]
    text = qvlib.swap(text, upper, upper + law)
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-09 1.0 40 0 0 0 0 0")
    if not text.endswith("NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n"):
        qvlib.fail("no curve card at the end of the control input")
    return text[:-len("0 0 0 0 0\n")] + "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" % (
        len(yoke.BH), "".join("%.6g %.6g\n" % p for p in yoke.BH))


STEPS, DT = 8, 1.0e-3


def gauss_points(text):
    return qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")


def transient_control(v1, v2, **kw):
    """(e): Newton steps of THETA 1 from the switch-on, law at Gauss points."""
    text = gauss_points(control(v1, v2, **kw))
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 1 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 1.0 ")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)


def step_losses(work, name, cell, **kw):
    """The Joule loss of every step of a transient run of one body."""
    contact.run(os.path.join(work, name), cell, 1.0, 1.0, one=True, **kw)
    (rundir,) = glob.glob(os.path.join(work, name, "v*"))
    losses = json.load(open(os.path.join(rundir, "output.json")))["HEAT"]["JOULE"]["TOTAL"]
    if len(losses) != STEPS:
        qvlib.fail("%s: %d losses for %d steps" % (name, len(losses), STEPS))
    return losses


def body():
    exe, work = sys.argv[1], sys.argv[2]
    contact.qvlib_exe = exe
    brake.material = material
    contact.control = control
    cell = brake.write_mesh(os.path.join(work, "probe"), contact.LAYERS, contact.W, contact.NY, contact.MARGIN,
                            split=True)

    def close(a, b, tol):
        return all(abs(x - y) <= tol * max(abs(x), abs(y), 1e-300) for x, y in zip(a, b))

    one = contact.run(work, cell, 1.0, 1.0, one=True)
    iterations = open(os.path.join(work, "v1_1_oneTrue", "output")).read().count("Non_linear iteration No.")
    # (a) the yoke saturates
    MU_R[0] = 1000
    linear = contact.run(os.path.join(work, "linear_yoke"), cell, 1.0, 1.0, one=True)
    MU_R[0] = 0
    print("one body at 1 m/s: %d Newton iterations, loss %.6e W (yoke of mu_r 1000: %.6e W)"
          % (iterations, one[0], linear[0]))
    if iterations < 3 or abs(one[0] / linear[0] - 1.0) < 0.05:
        qvlib.fail("the yoke does not saturate: the case does not tell")
    # (b) nearly one speed
    near = contact.run(work, cell, 1.0, 1.000001)
    if not close(near, one, 1e-5):
        qvlib.fail("layers at 1 and 1 + 1e-6 m/s do not give the result of one body: %s against %s" % (near, one))
    # (c) two speeds: balance (in run) and the two forms
    for v2 in (2.0, -1.0):
        moving = contact.run(work, cell, 1.0, v2)
        fixed = contact.run(work, cell, 1.0, v2, fixed=1)
        if not close(moving, fixed, 1e-6):
            qvlib.fail("at 1 and %g m/s the moving-frame and fixed-frame forms differ: %s against %s"
                       % (v2, moving, fixed))
    # (d) the upper layer at rest
    rest = contact.run(work, cell, 1.0, 0.0, at_rest=True)
    rest_fixed = contact.run(work, cell, 1.0, 0.0, at_rest=True, fixed=1)
    slow = contact.run(work, cell, 1.0, 1.0e-4)
    if not close(rest, slow, 1e-3):
        qvlib.fail("the layer at rest does not give the limit of the layer at 1e-4 m/s: %s against %s" % (rest, slow))
    if not close(rest, rest_fixed, 1e-6):
        qvlib.fail("with the layer at rest the moving-frame and fixed-frame forms differ: %s against %s"
                   % (rest, rest_fixed))
    # (e) transient Newton steps of one body, both frames
    contact.control = lambda v1, v2, **kw: gauss_points(control(v1, v2, **kw))
    static = contact.run(os.path.join(work, "gauss_static"), cell, 1.0, 1.0, one=True)
    contact.control = transient_control
    moving = step_losses(work, "steps_moving", cell)
    fixed = step_losses(work, "steps_fixed", cell, fixed=1)
    print("transient, law at Gauss points: loss per step %s W; largest step difference of the two frames %.2e; "
          "static run %.8e W" % (" ".join("%.6e" % x for x in moving),
                                 max(abs(a / b - 1.0) for a, b in zip(fixed, moving)), static[0]))
    if not moving[0] > 10.0 * moving[-1]:
        qvlib.fail("the first step carries no switch-on current: the comparison does not tell")
    if not close(moving, fixed, 1e-7):
        qvlib.fail("the moving-frame and fixed-frame Newton steps differ: %s against %s" % (moving, fixed))
    if not close(moving[-1:], static[:1], 1e-5):
        qvlib.fail("the last step does not give the static run: %.8e against %.8e W" % (moving[-1], static[0]))
    print("nonlinear steady-current contact: passed")


if __name__ == "__main__":
    qvlib.main(body)
