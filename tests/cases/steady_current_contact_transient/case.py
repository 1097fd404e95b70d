"""Transient runs of the two-layer plate of ../steady_current_contact_speeds
(materials 2 below and 5 above z = 5 mm, each a regular mesh of 40 layers
sharing the base nodes of the face between them, POTENTIAL 2, PHI_OPTION 1):
the magnets come on at t = 0 and the layers' eddy currents settle over a
few milliseconds; backward steps (THETA 1) of 1 ms:

(a) two layers at 1 and 1 + 1e-6 m/s (the edges along the motion on the
    contact carry A = 0) repeat every step's loss of one regular mesh
    covering both at 1 m/s within 1e-5, while the first step carries more
    than ten times the settled loss (the switch-on is in the comparison);
(b) at 1 and 2 m/s the moving-frame form and the fixed-frame form
    (FIXED_COORDINATE 1, v x B directly, nothing taken out) give every
    step's loss within 1e-6 and the last step's drags within 1e-6;
(c) the last step has settled (the rate of the magnetic energy is below
    1e-3 of the loss), so that its drag power equals its Joule
    loss (within 1 %, the upwind lag of the static run), and it gives the
    loss and drags of the static run at 1 and 2 m/s within 1e-4; so do
    steps of half the length.
(d) one body (one regular mesh over both layers at 1 m/s) with steps of
    THETA below 1 (the table THETAS), with the scalar potential itself
    (PHI_OPTION 1), which stands inside the step, with its time integral
    (PHI_OPTION 0) and with the vector potential alone (POTENTIAL 0): every
    step's magnetic energy and Joule loss of the moving-frame form equal
    those of the fixed-frame form within 1e-8 and 1e-6, the switch-on steps
    included (the field of a uniformly moving conductor is one physics in
    either frame; a step's current is the one the step balances, its
    motion terms taken inside the step too; taken at the step's end, the
    losses of the three forms differed by 1 %, 3 % and 8e-4), at two step
    lengths, and the last of 16 steps of 0.5 ms gives the loss of the
    static run of one body within 1e-4.
(e) the contact below THETA 1 (2/3, 16 steps of 0.5 ms): layers at 1 and
    1 + 1e-6 m/s repeat every step of one body of (d) within 1e-5; at 1 and
    2 m/s both frames give every step's loss within 1e-6, and the last
    step gives the loss and drags of the static run within 1e-4.
(f) the upper layer at rest on no regular mesh, the lower at 1 m/s, in
    backward steps (8 of 1 ms) and at THETA 2/3 (16 of 0.5 ms): every
    step's loss and the last step's drags are the limit of the upper layer
    on its own mesh at 1e-4 m/s (within 1e-3), the same in both frames
    (within 1e-6), and the settled last step (its loss changed by less
    than 1e-5, 1e-4 at THETA 2/3 whose steps alternate about the settled
    one) gives the static run of the layer at rest (within 1e-4) with the
    drag power of the moving layer equal to the loss of both (run()).
"""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

contact = qvlib.sibling_case("steady_current_contact_speeds", "steady_current_contact_speeds_case")
brake = contact.brake
static_control = contact.control
STEPS, DT, THETA = [8], [1.0e-3], [1.0]
# (THETA, steps, step length, whether the last step has settled, POTENTIAL, PHI_OPTION)
THETAS = [(2.0 / 3.0, 8, 1.0e-3, False, 2, 1), (2.0 / 3.0, 16, 0.5e-3, True, 2, 1), (0.8, 16, 0.5e-3, True, 2, 1),
          (2.0 / 3.0, 8, 1.0e-3, False, 2, 0), (2.0 / 3.0, 8, 1.0e-3, False, 0, 0)]
# (THETA, steps, step length, largest change of the last step's loss) of (f)
REST = [(1.0, 8, 1.0e-3, 1e-5), (2.0 / 3.0, 16, 0.5e-3, 1e-4)]


def transient_control(v1, v2, **kw):
    text = static_control(v1, v2, **kw)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 %r " % THETA[0])
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS[0], DT[0]))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS[0])


def run(work, cell, name, v1, v2, **kw):
    """(loss, drag of the lower layer, of the upper) of the last step, the
    losses of every step and the magnetic energy of every step."""
    last = contact.run(os.path.join(work, name), cell, v1, v2, **kw)
    (rundir,) = glob.glob(os.path.join(work, name, "v*"))
    doc = json.load(open(os.path.join(rundir, "output.json")))
    losses = doc["HEAT"]["JOULE"]["TOTAL"]
    energy = [w[0] for w in doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"]]  # (energy, co-energy, ...) per step
    if len(losses) != STEPS[0] or len(energy) != STEPS[0]:
        qvlib.fail("%s: %d losses and %d energies for %d steps" % (name, len(losses), len(energy), STEPS[0]))
    return last, losses, energy


def body():
    exe, work = sys.argv[1], sys.argv[2]
    contact.qvlib_exe = exe
    cell = brake.write_mesh(os.path.join(work, "probe"), contact.LAYERS, contact.W, contact.NY, contact.MARGIN,
                            split=True)

    def close(a, b, tol):
        return len(a) == len(b) and all(abs(x - y) <= tol * max(abs(x), abs(y), 1e-300) for x, y in zip(a, b))

    static = contact.run(os.path.join(work, "static"), cell, 1.0, 2.0)
    contact.control = transient_control
    # (a) nearly one speed against one body, step by step
    _, one, _ = run(work, cell, "one", 1.0, 1.0, one=True)
    _, near, _ = run(work, cell, "near", 1.0, 1.000001)
    print("one body, loss per step %s W" % " ".join("%.6e" % x for x in one))
    print("1 and 1 + 1e-6 m/s: largest step difference %.2e" % max(abs(a / b - 1.0) for a, b in zip(near, one)))
    if not one[0] > 10.0 * one[-1]:
        qvlib.fail("the first step carries no switch-on current: the comparison does not tell")
    if not close(near, one, 1e-5):
        qvlib.fail("layers at 1 and 1 + 1e-6 m/s do not repeat the steps of one body")
    # (b) two speeds, both frames
    moving, moving_steps, energy = run(work, cell, "moving", 1.0, 2.0)
    fixed, fixed_steps, _ = run(work, cell, "fixed", 1.0, 2.0, fixed=1)
    print("1 and 2 m/s: loss per step %s W; largest step difference of the two frames %.2e"
          % (" ".join("%.6e" % x for x in moving_steps),
             max(abs(a / b - 1.0) for a, b in zip(fixed_steps, moving_steps))))
    if not close(moving_steps, fixed_steps, 1e-6) or not close(moving, fixed, 1e-6):
        qvlib.fail("at 1 and 2 m/s the moving-frame and fixed-frame steps differ: %s against %s" % (moving, fixed))
    # (c) settled: the last step is the static run, at either step length
    rate = abs(energy[-1] - energy[-2]) / DT[0]
    print("last step: dW/dt %.3e W against the loss %.6e W; static run %s" % (rate, moving[0], static))
    if rate > 1e-3 * moving[0]:
        qvlib.fail("the last step has not settled")
    if not close(moving, static, 1e-4):
        qvlib.fail("the last step does not give the static run: %s against %s" % (moving, static))
    STEPS[0], DT[0] = 16, 0.5e-3
    half, _, _ = run(work, cell, "half_steps", 1.0, 2.0)
    if not close(half, static, 1e-4):
        qvlib.fail("the last of the half steps does not give the static run: %s against %s" % (half, static))
    # (d) one body below THETA 1, both frames
    contact.control = static_control
    one_static = contact.run(os.path.join(work, "one_static"), cell, 1.0, 1.0, one=True)
    contact.control = transient_control
    one_steps = {}
    for theta, steps, dt, settled, potential, phi in THETAS:
        THETA[0], STEPS[0], DT[0] = theta, steps, dt
        form = dict(potential=potential, phi_option=phi)
        tag = "theta%g_dt%g_p%d_phi%d" % (theta, dt, potential, phi)
        m_last, m_steps, m_energy = run(work, cell, "one_moving_" + tag, 1.0, 1.0, one=True, **form)
        f_last, f_steps, f_energy = run(work, cell, "one_fixed_" + tag, 1.0, 1.0, one=True, fixed=1, **form)
        one_steps[theta, dt, potential, phi] = m_steps
        print("THETA %.4g, steps of %g ms, POTENTIAL %d, PHI_OPTION %d: largest step difference of the two frames: "
              "energy %.2e, loss %.2e; last loss %.6e and %.6e W, static %.6e W"
              % (theta, 1e3 * dt, potential, phi, max(abs(a / b - 1.0) for a, b in zip(m_energy, f_energy)),
                 max(abs(a / b - 1.0) for a, b in zip(m_steps, f_steps)), m_last[0], f_last[0], one_static[0]))
        if not close(m_energy, f_energy, 1e-8):
            qvlib.fail("THETA %g: the magnetic energy of a step differs between the frames" % theta)
        if not close(m_steps, f_steps, 1e-6):
            qvlib.fail("THETA %g, steps of %g s, %s: the Joule loss of a step differs between the frames"
                       % (theta, dt, form))
        if settled and not (close(m_last[:1], one_static[:1], 1e-4) and close(f_last[:1], one_static[:1], 1e-4)):
            qvlib.fail("THETA %g: the last step does not give the static run of one body" % theta)
    # (e) the contact below THETA 1
    THETA[0], STEPS[0], DT[0] = 2.0 / 3.0, 16, 0.5e-3
    _, near, _ = run(work, cell, "near_theta", 1.0, 1.000001)
    moving, moving_steps, _ = run(work, cell, "moving_theta", 1.0, 2.0)
    fixed, fixed_steps, _ = run(work, cell, "fixed_theta", 1.0, 2.0, fixed=1)
    one = one_steps[THETA[0], DT[0], 2, 1]
    print("THETA 2/3, 1 and 1 + 1e-6 m/s: largest step difference from one body %.2e; 1 and 2 m/s: of the two "
          "frames %.2e, last step %s, static %s" % (max(abs(a / b - 1.0) for a, b in zip(near, one)),
                                                   max(abs(a / b - 1.0) for a, b in zip(fixed_steps, moving_steps)),
                                                   moving, static))
    if not close(near, one, 1e-5):
        qvlib.fail("THETA 2/3: layers at 1 and 1 + 1e-6 m/s do not repeat the steps of one body")
    if not close(moving_steps, fixed_steps, 1e-6) or not close(moving, fixed, 1e-6):
        qvlib.fail("THETA 2/3: at 1 and 2 m/s the moving-frame and fixed-frame steps differ")
    if not close(moving, static, 1e-4):
        qvlib.fail("THETA 2/3: the last step does not give the static run: %s against %s" % (moving, static))
    # (f) the upper layer at rest touching the moving lower layer, in the
    # steps of REST (THETA, steps, step length, how little the last step's
    # loss changes: below THETA 1 the steps alternate about the settled one)
    contact.control = static_control
    rest_static = contact.run(os.path.join(work, "rest_static"), cell, 1.0, 0.0, at_rest=True)
    contact.control = transient_control
    for theta, steps, dt, settled in REST:
        THETA[0], STEPS[0], DT[0] = theta, steps, dt
        tag = "_theta%g" % theta
        rest, rest_steps, _ = run(work, cell, "rest" + tag, 1.0, 0.0, at_rest=True)
        rest_fixed, rest_fixed_steps, _ = run(work, cell, "rest_fixed" + tag, 1.0, 0.0, at_rest=True, fixed=1)
        slow, slow_steps, _ = run(work, cell, "slow" + tag, 1.0, 1.0e-4)
        print("THETA %.4g, upper layer at rest: loss per step %s W; largest step difference from the layer at 1e-4 "
              "m/s %.2e, of the two frames %.2e; last step %s, static %s"
              % (theta, " ".join("%.6e" % x for x in rest_steps),
                 max(abs(a / b - 1.0) for a, b in zip(rest_steps, slow_steps)),
                 max(abs(a / b - 1.0) for a, b in zip(rest_steps, rest_fixed_steps)), rest, rest_static))
        if not close(rest_steps, slow_steps, 1e-3) or not close(rest, slow, 1e-3):
            qvlib.fail("THETA %g: the layer at rest does not give the steps of the layer at 1e-4 m/s" % theta)
        if not close(rest_steps, rest_fixed_steps, 1e-6) or not close(rest, rest_fixed, 1e-6):
            qvlib.fail("THETA %g: with the layer at rest the moving-frame and fixed-frame steps differ" % theta)
        if abs(rest_steps[-1] / rest_steps[-2] - 1.0) > settled or not close(rest, rest_static, 1e-4):
            qvlib.fail("THETA %g: with the layer at rest the last step does not give the static run: %s against %s"
                       % (theta, rest, rest_static))
    print("transient steady-current contact: passed")


if __name__ == "__main__":
    qvlib.main(body)
