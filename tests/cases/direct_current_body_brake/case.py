"""A conducting block carried by a mechanical system past a standing loop in
the direct-current form (POTENTIAL 4).

The loop (radius A, square section W, current I) stands on the axis of a
conducting block (0.06 x 0.06 x 0.02 m, sigma) that a mechanical system
carries along z through the global motion. The form has no reaction field:
the block's eddy current is J = sigma (-dA_s/dt - grad V) of the coils'
field seen from the moving block, and the force on the body is their
J x B_s. For a rigid conductor translated at v in a static field,
F . v = integral of J . (v x B) = -(Joule power) (the gradient part carries
no power, J having no divergence and no normal component), so:

1. Slow speed (0.1 m/s, a heavy body hardly slowed): every step's force
   times its speed is minus its Joule heat, to 2 % on the coarse grid and
   closer as the grid is refined; the force opposes the motion.
2. Energy balance (a body of 1 kg at 1 m/s rising through the loop,
   slowed to a fifth of its speed; the same with a spring about the start,
   which turns it back near the loop): the change of the kinetic energy
   plus the spring's energy is minus the heat of the steps, within 2 %;
   every force opposes the velocity of its step. The explicit coupling (a
   step's force moves the body over the next step) leaves an imbalance of
   the order of the step: halving the step halves it, and its limit is
   within 1 %. Iterated with the field (POSITION_ERROR), each step takes
   the force of its own end: the imbalance is smaller at the same step and
   its limit is the explicit coupling's (what is left is the grid's), to
   0.2 %.

3. A body that moves the loop past the standing block instead: the form's
   eddy currents have no field, so the force on the coil is the reaction
   of the block's J x B force (closed currents: equal and opposite). The
   loop falling at 1 m/s through the standing block is the free run seen
   from the block: every row mirrors it (position, velocity and force
   negated), explicit or iterated, and the same balance holds. Beside a second, standing loop
   (a force between coils, which the form does not form) it is refused at
   input.

Before, every such run stopped at input: the force handed to the body was the
stress of the coils' field on the layer round the block, which the form's
field (the same with or without the block) does not exert, and which was
large where the loop came near the layer (a block carried past a loop sped
up while it dissipated heat)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

dcef = qvlib.sibling_case("direct_current_energy_force", "direct_current_energy_force_case")

A, W, I = 0.05, 0.01, 2.0e4   # loop radius, section side (m), current (A)
SIGMA = 5.0e7                  # block conductivity (S/m)


def loop_source(z):
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL 1 1 1 0 0 0 0\n" + qvlib.loop(I, A, z, W, W) + "*END of COIL *\nEND\n")


def body_input(steps, dt, mass, v0, loop_z, spring, coil=False, position_error=0.0):
    t = dcef.dc_input([(1, 0, SIGMA), (2, 1, 0)], loop_source(loop_z), steps=steps, dt=dt, energy=0, force_nodal=0)
    t = qvlib.card(t, "STATIC * STEP", "0 0 0 1 1 0 0 0")
    t = qvlib.card(t, "Q_AVERAGE * HEAT", "0 1 0 0")
    # The block's scalar potential floats: a consistent singular system.
    t = qvlib.card(t, "ICCG_CONV * ACCEL_FACTOR", "1e-10 1.0 1e6 1000 0 0 0 0 0")
    head, tail = t[:t.index("* NO_DATA *\n")], t[t.index("* NO_CURVES"):]
    springs = "0 0 0\n" if not spring else (
        "1 0 0\n* SPRING_TYPE * LOWER_RANGE * UPPER_RANGE *\n0 -999 999\n* SPRING_CONST * EQUIL_POSITION *\n"
        "%r 0\n" % spring)
    times = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n"
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    body = ("* TIME_ID * OPTION *\n2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * "
            "PSIM_FORCE_OUT * PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n0 %r %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n%s"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n1\n"
            % (v0, position_error, mass, springs))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n1\n")
    text = head + times + body + motion + tail
    if coil:
        # The body moves the loop (MOTIN_ID 1); the mesh stands.
        text = qvlib.swap(text, "COIL 1 1 1 0 0 0 0\n", "COIL 1 1 1 1 0 0 0\n")
        text = qvlib.swap(text, "* GLOBAL_MOTION_ID *\n1\n", "* GLOBAL_MOTION_ID *\n0\n")
    return text


def run(exe, rundir, n, steps, dt, mass, v0, loop_z, spring=0.0, coil=False, position_error=0.0):
    """Heat of steps 2.. (W) and the motion rows (t, x, v, force of the step
    before) of the block on an n x n x n/3 grid with one air cell round it."""
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((-0.035, -0.03), 1), ((-0.03, 0.03), n), ((0.03, 0.035), 1)])
    zs = qvlib.grid_lines([((-0.015, -0.01), 1), ((-0.01, 0.01), n // 3), ((0.01, 0.015), 1)])
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "block", xs, xs, zs,
                         lambda c: 1 if max(abs(c[0]), abs(c[1])) < 0.03 and abs(c[2]) < 0.01 else 2)
    doc = qvlib.run(exe, rundir, body_input(steps, dt, mass, v0, loop_z, spring, coil, position_error))
    rows = []
    for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]:
        f = [float(v) for v in line.split()]
        rows.append(tuple(f) + ((0.0,) if len(f) == 3 else ()))
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    if len(rows) != steps + 1 or len(heat) != steps - 1:
        qvlib.fail("%d motion rows and %d heat rows for %d steps" % (len(rows), len(heat), steps))
    return heat, rows


def slow(exe, work, failures):
    # Step k (k >= 2) has the heat heat[k - 2]; its force stands in the row
    # of step k + 1, its speed is the mean of the rows k - 1 and k.
    errors = {}
    for n in (6, 12):
        dt = 0.002
        heat, rows = run(exe, os.path.join(work, "slow%d" % n), n, 5, dt, 1.0e3, 0.1, 0.04)
        worst = 0.0
        for k in range(2, 5):
            force, v = rows[k + 1][3], 0.5 * (rows[k - 1][2] + rows[k][2])
            if not force * v < 0:
                failures.append("grid %d, step %d: force %r N along the velocity %r m/s" % (n, k, force, v))
            worst = max(worst, abs(force * v + heat[k - 2]) / heat[k - 2])
        errors[n] = worst
        print("grid %d: force x speed against the Joule heat of steps 2 to 4 within %.3f %%" % (n, 100 * worst))
    if errors[6] > 0.02 or not errors[12] < errors[6]:
        failures.append("force x speed against the heat: %r (2 %% on the coarse grid, less on the fine)" % errors)


def balance(exe, work, failures):
    # The force of step k moves the body over step k + 1 (explicit
    # coupling), so the imbalance has a part of the order of the step,
    # which halves with it. Iterated with the field (POSITION_ERROR), each
    # step takes its own end force: the lag goes, and the imbalance left in
    # the step's limit is the grid's (the same as the explicit coupling's).
    mass, imbalance, motions = 1.0, {}, {}
    for name, spring, dt, steps, coil, iterated in (
            ("free", 0.0, 0.0005, 400, False, False), ("spring", 20.0, 0.0005, 400, False, False),
            ("free_coarse", 0.0, 0.001, 200, False, False), ("coil", 0.0, 0.0005, 400, True, False),
            ("iterated", 0.0, 0.0005, 400, False, True), ("iterated_coarse", 0.0, 0.001, 200, False, True),
            ("iterated_coil", 0.0, 0.0005, 400, True, True)):
        # The moving loop starts where the block sees it in the free run
        # and falls towards the block at its speed.
        v0 = -1.0 if coil else 1.0
        heat, rows = run(exe, os.path.join(work, name), 6, steps, dt, mass, v0, 0.1, spring, coil,
                         1e-9 if iterated else 0.0)
        motions[name] = rows
        # The force of step k stands in the row of step k + lag. The rows'
        # last velocity took the forces of steps 1 .. N - lag; step 1 (the
        # block far from the loop) is taken at its force times speed.
        lag = 0 if iterated else 1
        v0, x1, v1 = rows[0][2], rows[-1][1], rows[-1][2]
        first = -rows[1 + lag][3] * 0.5 * (rows[0][2] + rows[1][2])
        loss = dt * (first + sum(heat[:steps - 1 - lag]))
        kinetic = 0.5 * mass * (v1 * v1 - v0 * v0)
        stored = 0.5 * spring * x1 * x1
        imbalance[name] = (kinetic + stored + loss) / loss
        print("%s: kinetic %.6e J, spring %.6e J, heat %.6e J (step 1: %.2e J), imbalance %.3f %%; end %.4f m at "
              "%.4f m/s" % (name, kinetic, stored, loss, dt * first, 100 * imbalance[name], x1, v1))
        if abs(imbalance[name]) > 0.02 or loss < 0.5 * 0.5 * mass * v0 * v0:
            failures.append("%s: kinetic %r + spring %r J against heat %r J" % (name, kinetic, stored, loss))
        bad = [k for k in range(1, steps + 1 - lag) if rows[k + lag][3] * 0.5 * (rows[k - 1][2] + rows[k][2]) > 0]
        if bad:
            failures.append("%s: forces along the velocity in steps %s" % (name, bad[:5]))
    limit = 2 * imbalance["free"] - imbalance["free_coarse"]
    iterated_limit = 2 * imbalance["iterated"] - imbalance["iterated_coarse"]
    print("free body: imbalance %.3f %% at the step's limit (iterated: %.3f %%)" % (100 * limit, 100 * iterated_limit))
    if not abs(imbalance["free"]) < abs(imbalance["free_coarse"]) or abs(limit) > 0.01:
        failures.append("imbalance %r at half the step, %r at the step: %r in the limit" %
                        (imbalance["free"], imbalance["free_coarse"], limit))
    if not abs(imbalance["iterated"]) < abs(imbalance["free"]) or abs(iterated_limit - limit) > 0.002:
        failures.append("iterated: imbalance %r (explicit %r), %r in the limit (explicit %r)" %
                        (imbalance["iterated"], imbalance["free"], iterated_limit, limit))
    # The loop moved past the standing block is the block carried past the
    # standing loop, seen from the block.
    for block, loop in (("free", "coil"), ("iterated", "iterated_coil")):
        top = max(abs(r[3]) for r in motions[block])
        worst = max(max(abs(a[1] + b[1]) / 0.1, abs(a[2] + b[2]), abs(a[3] + b[3]) / top)
                    for a, b in zip(motions[block], motions[loop]))
        print("moving loop against the carried block (%s): rows mirrored within %.2e" % (block, worst))
        if worst > 1e-6:
            failures.append("the moving loop's rows do not mirror the carried block's (%s): %r" % (block, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    slow(exe, work, failures)
    balance(exe, work, failures)
    # A second loop standing beside the one the body moves.
    text = body_input(4, 0.002, 1.0, -1.0, 0.1, 0.0, coil=True)
    text = qvlib.swap(text, "*END of COIL *\nEND\n", "*END of COIL *\nEND\nCOIL 2 1 1 0 0 0 0\n" +
                      qvlib.loop(I, A, -0.1, W, W) + "END\n")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "two_coils"), text,
                                  "Mechanical systems that move COIL sources in the direct-current source form beside "
                                  "other COIL sources or a global motion are not available in this build")
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current body brake: passed")


if __name__ == "__main__":
    qvlib.main(body)
