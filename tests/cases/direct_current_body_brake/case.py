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
   0.2 %. A block whose conductivity follows its temperature (TEMP_DEPEND)
   runs iterated too: held at 20 degrees by a table that gives SIGMA there,
   its rows are the plain block's; heated by its eddy currents (conductivity
   falling to a quarter over 200 degrees), the same balance holds, and its
   velocities in the step's limit (taken from two step lengths) are the
   explicit coupling's, within 5 % of what an explicit step misses.

3. A body that moves the loop past the standing block instead: the form's
   eddy currents have no field, so the force on the coil is the reaction
   of the block's J x B force (closed currents: equal and opposite). The
   loop falling at 1 m/s through the standing block is the free run seen
   from the block: every row mirrors it (position, velocity and force
   negated), explicit or iterated, and the same balance holds.

4. Beside a second, standing loop: the force of its field on the moving
   loop's currents (integrated over the moving loop's integration twin) is
   added. Held, it is I^2 dM/dd of the coaxial loops' mutual inductance
   (elliptic integrals over both sections), within 1 %; falling from 0.16 m
   above the standing loop past the block, the work I^2 (M(end) - M(start))
   is the kinetic energy gained plus the heat, within 2 % explicit and
   iterated. Started at rest, the iterated body takes in its first step
   the pull where that step ends (I^2 dM/dd, within 1 %; its first iterate
   stands where the step began, with no eddy current and no load, which
   used to leave the step unconverged), and the same balance holds. A
   block at rest before the loop, iterated, settles every step within two
   iterates and stays put. Without the integration twin the run is refused
   at input.

   Each loop on a body of its own (two mechanical systems that move COIL
   sources): each body takes the reaction of the block's eddy currents in
   its own loop's field and the force of the other loop on its currents.
   Held, the two forces are I^2 dM/dd and its negative, within 1 %; a
   2 kg body falling at 1 m/s from 0.08 m and a 3 kg one rising at 0.8 m/s
   from -0.08 m, both past the block, gain the kinetic energy that the work
   I^2 (M(end) - M(start)) leaves after the heat, within 2 % explicit and
   iterated. This used to stop at input.
   A body that turns (about the z axis) a straight bar held above a
   standing bar crossed at 30 and 60 degrees takes the moment of the
   standing bar's force on its currents about its axis: the Biot-Savart
   torque of the two bars (x cross (J x B) over the turning bar, the
   standing one a bundle of filaments), within 1 %. This used to stop at
   input.
   A loop held by its body above the block that a prescribed global motion
   carries up takes, at every step, the force of the loop carried down at
   the same speed over the standing block (the same relative motion). This
   used to stop at input.
   A global motion that turns the mesh: a bar held by its turning body over
   the block turned about an off-centre axis takes the moment of the bar
   turned the other way past the standing block; a bar pushed across the
   block held a quarter turn takes the force over the standing block (block
   and grid are the same after a quarter turn); a bar held over the turning
   block takes the reaction to the block's total nodal force in the run
   with the bar turned the other way, turned by the mesh's angle at the
   step's middle (each equal to the printed digits); a free bar spinning
   over the block turned and shifted by the global motion loses its
   kinetic energy to the Joule heat (within 1 % in the step's limit). These
   used to stop at input.
   A global motion that a body drives: spinning the block at 900 deg/s,
   too heavy to slow, it gives the held bar the force of the prescribed
   turn (the mesh stands at the step's middle at the mean of the body's
   angles at the step's start and end); free, the block drags a bar that
   turns about another axis, and the kinetic energy the two lose is the
   Joule heat (within 1 % in the step's limit).
   A body that moves along z and turns a bar by its position (one degree a
   metre) beside a crossed standing bar, and moves a loop along z above a
   standing loop: held, its force is the loops' I^2 dM/dd plus the bars'
   Biot-Savart torque times pi/180 (with the turn's motion listed last the
   body turns: the torque plus the loops' force times 180/pi); free, the bars' work is the kinetic
   energy plus the heat (within 1 % in the step's limit), and its rows are
   those of a body that turns the bar with the moment of inertia of its
   mass. Both used to stop at input.
   One body whose position carries the block along z (the global motion)
   and turns a coil about z takes the sum of the block's force and the
   coil's moment times pi/180: held, at every step the sum of a body that
   carries the block beside a prescribed turn and one that turns the coil
   (bar 1 beside a crossed standing bar) beside a prescribed carriage, to
   the printed digits; free (a loop turned about an axis off its own), the
   kinetic energy lost is the block's Joule heat (within 1 % in the step's
   limit). It took the turn's moment alone and was refused at input; with
   POTENTIAL 2 (no force on the bar) it still is. A turn that moves
   nothing beside the global motion adds no work: held, the body takes at
   every step the force of a body that carries the block beside a
   prescribed turn (times 180/pi with the turn listed last, the body then
   turning); free, the kinetic energy lost is the block's Joule heat
   (within 2 %), and listed last, with the mass per degree of the same
   body, the path is the same. It was refused at input.

5. Field harmonics (POST_FFT 1) of a loop swinging above the block (a
   prescribed sine, 16 and 32 steps a period): the form has no memory, so
   every step is the settled state, and the one-cycle heats of the
   harmonics add up to the mean heat of the period's steps (Parseval, to
   1e-4). Each harmonic's eddy current takes the rate of the harmonic of
   the coils' summed potentials as the steps took it (their difference over
   a step), beside the solution's harmonic half a step back, where the
   steps' solutions stand. Before, the field harmonics stopped at input.

6. The potential forms: the loop on a 0.5 kg body falling past the block
   wrapped in a layer of total-potential air, with the reduced scalar
   potential in the air round the loop (POTENTIAL 1 and 3), takes at every
   step the force of the edge vector potential in the whole mesh
   (POTENTIAL 2, an independent formulation of the same field), within 1 %
   of the largest, and the block's heat of each step within 3 %. Steps of
   THETA 2/3 from the field 0 used to stop there before their first step
   (a reduced region's elements have no edges).

7. The potential forms with the block held in reduced-potential air (the
   air cell round it, whose interface is the block's surface), the loop on
   from the start, THETA 1: from the second step on the body's force and the
   block's printed nodal force are the volume integral of J x B over the
   block (the run's element J and B), within 3 % of the largest, in
   POTENTIAL 0 to 3. The printed force used to leave out the reduced side
   at the interface nodes (-0.62 N where the body took -4.7 N). At THETA 2/3
   from that start the air's field alternates and the forces with it (-0.41
   N with the reduced vector potential, -10.3 N with the scalar one, J x B
   -7.7 N): the run warns of it, naming the forces (with the scalar one it
   did not warn).

Before, every such run stopped at input: the force handed to the body was the
stress of the coils' field on the layer round the block, which the form's
field (the same with or without the block) does not exert, and which was
large where the loop came near the layer (a block carried past a loop sped
up while it dissipated heat)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

dcef = qvlib.sibling_case("direct_current_energy_force", "direct_current_energy_force_case")

A, W, I = 0.05, 0.01, 2.0e4   # loop radius, section side (m), current (A)
SIGMA = 5.0e7                  # block conductivity (S/m)
MU0 = 4e-7 * math.pi


def loop_source(z, beside=None):
    """The loop at z; with beside, a second loop standing at that z (series
    2), the first then listed with its integration twin (LOOP-, divided),
    over which the force between them is integrated."""
    if beside is None:
        return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
                "COIL 1 1 1 0 0 0 0\n" + qvlib.loop(I, A, z, W, W) + "*END of COIL *\nEND\n")
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL 1 1 2 0 0 0 0\n" + qvlib.loop(I, A, z, W, W) + qvlib.loop(I, A, z, W, W, (4, 4, 4, 8)) +
            "*END of COIL *\nEND\n" +
            "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL 2 1 1 0 0 0 0\n" + qvlib.loop(I, A, beside, W, W) + "*END of COIL *\nEND\n")


# The block's conductivity against its temperature: TYPE 0 rows give
# SIGMA at 20 degrees from 0 to 200 (the run stays at 20 degrees); TYPE 1
# heats the block by its Joule loss (density 1 kg/m3 and 70 J/(kg K): the
# brake's half joule warms it by some 100 degrees, halving its conductivity).
SIGMA_TABLES = {
    "flat": "* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n* TEMPERATURE * SIGMA *\n0 %r\n200 %r\n" % (SIGMA, SIGMA),
    "heated": ("* CURVE_ID * NO_DATA * TYPE *\n3 2 1\n* DENSITY[kg/m3] *\n1\n"
               "* TEMPERATURE * SIGMA * SPECIFIC_HEAT *\n20 %r 70\n220 %r 70\n" % (SIGMA, 0.25 * SIGMA)),
}
TEMPERATURES = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 20.0\n"


def body_input(steps, dt, mass, v0, loop_z, spring, coil=False, position_error=0.0, tempered=None, beside=None):
    t = dcef.dc_input([(1, 0, SIGMA), (2, 1, 0)], loop_source(loop_z, beside), steps=steps, dt=dt, energy=0,
                      force_nodal=0)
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
        text = qvlib.swap(text, "COIL 1 1 %d 0 0 0 0\n" % (1 if beside is None else 2),
                          "COIL 1 1 %d 1 0 0 0\n" % (1 if beside is None else 2))
        text = qvlib.swap(text, "* GLOBAL_MOTION_ID *\n1\n", "* GLOBAL_MOTION_ID *\n0\n")
    if tempered:
        # The block's conductivity follows its temperature (TEMP_DEPEND).
        text = qvlib.card(text, "STATIC * STEP", "0 0 0 1 1 0 1 0")
        text = qvlib.swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, "1 0 0 %r 1 0 0 0 3 0\n" % SIGMA)
        text = text.rstrip("\n") + "\n* NO_SIGMA_DEPENDENT_CURVES *\n1\n" + SIGMA_TABLES[tempered]
    return text


def write_block(rundir, n=6):
    """The block on an n x n x n/3 grid with one air cell round it, written
    as the run's mesh."""
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((-0.035, -0.03), 1), ((-0.03, 0.03), n), ((0.03, 0.035), 1)])
    zs = qvlib.grid_lines([((-0.015, -0.01), 1), ((-0.01, 0.01), n // 3), ((0.01, 0.015), 1)])
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "block", xs, xs, zs,
                         lambda c: 1 if max(abs(c[0]), abs(c[1])) < 0.03 and abs(c[2]) < 0.01 else 2)


def run(exe, rundir, n, steps, dt, mass, v0, loop_z, spring=0.0, coil=False, position_error=0.0, tempered=None,
        beside=None):
    """Heat of steps 2.. (W) and the motion rows (t, x, v, force of the step
    before) of the block on an n x n x n/3 grid with one air cell round it."""
    write_block(rundir, n)
    if tempered:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(TEMPERATURES)
    doc = qvlib.run(exe, rundir, body_input(steps, dt, mass, v0, loop_z, spring, coil, position_error, tempered,
                                                beside))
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
    for name, spring, dt, steps, coil, iterated, tempered in (
            ("free", 0.0, 0.0005, 400, False, False, None), ("spring", 20.0, 0.0005, 400, False, False, None),
            ("free_coarse", 0.0, 0.001, 200, False, False, None), ("coil", 0.0, 0.0005, 400, True, False, None),
            ("iterated", 0.0, 0.0005, 400, False, True, None),
            ("iterated_coarse", 0.0, 0.001, 200, False, True, None),
            ("iterated_coil", 0.0, 0.0005, 400, True, True, None),
            ("iterated_flat", 0.0, 0.0005, 400, False, True, "flat"),
            ("heated", 0.0, 0.0005, 400, False, False, "heated"),
            ("heated_coarse", 0.0, 0.001, 200, False, False, "heated"),
            ("iterated_heated", 0.0, 0.0005, 400, False, True, "heated"),
            ("iterated_heated_coarse", 0.0, 0.001, 200, False, True, "heated")):
        # The moving loop starts where the block sees it in the free run
        # and falls towards the block at its speed.
        v0 = -1.0 if coil else 1.0
        heat, rows = run(exe, os.path.join(work, name), 6, steps, dt, mass, v0, 0.1, spring, coil,
                         1e-9 if iterated else 0.0, tempered)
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
    # A block heated by its eddy currents (its conductivity falling as it
    # warms): each iterate gives it its share of the iterate's rate, so the
    # iterated body's velocities in the step's limit (from two step lengths)
    # are the explicit coupling's, to a small part of what one explicit step
    # of the length misses.
    def velocity_limit(fine, coarse):
        return [2 * a[2] - b[2] for a, b in zip(motions[fine][::2], motions[coarse])]
    explicit = velocity_limit("heated", "heated_coarse")
    iterated = velocity_limit("iterated_heated", "iterated_heated_coarse")
    worst = max(abs(a - b) for a, b in zip(explicit, iterated))
    lag = max(abs(a[2] - v) for a, v in zip(motions["heated"][::2], explicit))
    print("heated block: iterated velocities in the step's limit within %.2e m/s of the explicit coupling's (an "
          "explicit step misses %.2e m/s)" % (worst, lag))
    if not worst < 0.05 * lag:
        failures.append("heated block iterated: limit velocities %r m/s off the explicit limit (explicit step %r)"
                        % (worst, lag))
    # The loop moved past the standing block is the block carried past the
    # standing loop, seen from the block (rows mirrored); a block whose
    # conductivity table holds it at SIGMA takes each iterate's share of the
    # rate where the stored terms of the plain block stand (rows equal).
    for block, other, sign in (("free", "coil", 1), ("iterated", "iterated_coil", 1),
                               ("iterated", "iterated_flat", -1)):
        top = max(abs(r[3]) for r in motions[block])
        worst = max(max(abs(a[1] + sign * b[1]) / 0.1, abs(a[2] + sign * b[2]), abs(a[3] + sign * b[3]) / top)
                    for a, b in zip(motions[block], motions[other]))
        print("%s against %s: rows %s within %.2e" % (other, block, "mirrored" if sign > 0 else "equal", worst))
        if worst > 1e-6:
            failures.append("the rows of %s do not match those of %s: %r" % (other, block, worst))


def elliptic(m):
    """The complete elliptic integrals K and E of the parameter m = k^2 (the
    arithmetic-geometric mean)."""
    a, b, c = 1.0, math.sqrt(1.0 - m), math.sqrt(m)
    total, power = 0.5 * m, 1.0
    while abs(c) > 1e-16:
        a, b, c = 0.5 * (a + b), math.sqrt(a * b), 0.5 * (a - b)
        power *= 2.0
        total += 0.5 * power * c * c
    return math.pi / (2.0 * a), math.pi / (2.0 * a) * (1.0 - total)


def mutual(d):
    """The mutual inductance (H) of two coaxial loops of radius A and square
    section W, d apart: the filament formula of elliptic integrals averaged
    over both sections (4 x 4 Gauss points each)."""
    gauss = ((-0.8611363115940526, 0.34785484513745385), (-0.3399810435848563, 0.6521451548625461),
             (0.3399810435848563, 0.6521451548625461), (0.8611363115940526, 0.34785484513745385))
    total = 0.0
    for r1, w1 in gauss:
        for z1, v1 in gauss:
            for r2, w2 in gauss:
                for z2, v2 in gauss:
                    a, b, h = A + 0.5 * W * r1, A + 0.5 * W * r2, d + 0.5 * W * (z1 - z2)
                    m = 4.0 * a * b / ((a + b) ** 2 + h * h)
                    K, E = elliptic(m)
                    k = math.sqrt(m)
                    total += w1 * v1 * w2 * v2 * MU0 * math.sqrt(a * b) * ((2.0 / k - k) * K - 2.0 / k * E)
    return total / 16.0


# The falling body: mass (kg), start velocity (m/s), step (s), steps.
MASS, V0, DT, STEPS = 0.5, -0.5, 0.0002, 300


def between_coils(exe, work, failures):
    # A loop that the body moves above a second, standing loop of the same
    # current: the form forms the force between them from the moving loop's
    # currents in the standing loop's field, F = I^2 dM/dd (attraction).
    # 1. Held (a heavy body at rest, no eddy current): the force of the
    #    first step against the derivative of the mutual inductance.
    for d in (0.06, 0.12):
        _, rows = run(exe, os.path.join(work, "between%d" % round(1000 * d)), 6, 2, 0.002, 1.0e30, 0.0, 0.5 * d,
                      coil=True, beside=-0.5 * d)
        h = 1e-5
        reference = I * I * (mutual(d + h) - mutual(d - h)) / (2 * h)
        print("loops %.2f m apart: force %.6e N, I^2 dM/dd %.6e N" % (d, rows[2][3], reference))
        if abs(rows[2][3] / reference - 1.0) > 0.01:
            failures.append("loops %r m apart: force %r N against %r N" % (d, rows[2][3], reference))
    # 2. Free (MASS kg at V0 m/s, 0.16 m above the standing loop): it falls
    #    past the block, which brakes it; the work of the force between the
    #    loops, I^2 (M(end) - M(start)), is the change of the kinetic energy
    #    plus the heat.
    #    Started at rest, the iterated body's first iterate stands where
    #    the step began (no eddy current, no load): it must take the pull of
    #    the standing loop from its next iterate on and settle the step.
    for name, dt, steps, iterated, v0 in (("between_free", DT, STEPS, False, V0),
                                          ("between_iterated", DT, STEPS, True, V0),
                                          ("between_iterated_at_rest", DT, STEPS, True, 0.0)):
        heat, rows = run(exe, os.path.join(work, name), 6, steps, dt, MASS, v0, 0.08, coil=True,
                         position_error=1e-9 if iterated else 0.0, beside=-0.08)
        lag = 0 if iterated else 1
        work_done = I * I * (mutual(0.16 + rows[-1][1]) - mutual(0.16))
        first = -rows[1 + lag][3] * 0.5 * (rows[0][2] + rows[1][2])
        loss = dt * (first + sum(heat[:steps - 1 - lag]))
        kinetic = 0.5 * MASS * (rows[-1][2] ** 2 - rows[0][2] ** 2)
        imbalance = (kinetic + loss - work_done) / work_done
        print("%s: fell %.4f m to %.4f m/s; work %.6e J, kinetic %.6e J, heat %.6e J, imbalance %.3f %%" %
              (name, -rows[-1][1], rows[-1][2], work_done, kinetic, loss, 100 * imbalance))
        if abs(imbalance) > 0.02 or loss < 0.05 * work_done or rows[-1][1] > -0.05:
            failures.append("%s: work %r J against kinetic %r J and heat %r J" % (name, work_done, kinetic, loss))
        if v0 == 0.0:
            # The first step takes the pull where it ends (hardly moving yet,
            # the eddy currents' reaction is small beside it).
            d = 0.16 + rows[1][1]
            pull = I * I * (mutual(d + h) - mutual(d - h)) / (2 * h)
            print("%s: first step's force %.6e N, I^2 dM/dd at its end %.6e N" % (name, rows[1][3], pull))
            if abs(rows[1][3] / pull - 1.0) > 0.01:
                failures.append("%s: first step's force %r N against %r N" % (name, rows[1][3], pull))


def resting(exe, work, failures):
    # A block at rest before the standing loop, iterated with the field: no
    # motion, no eddy current, no force, so every step's load is exactly
    # nothing. Each step must settle on its first iterates (the first of
    # the run once more, its start force being none of the field's) with
    # the body where it stood.
    rundir = os.path.join(work, "resting")
    write_block(rundir)
    doc = qvlib.run(exe, rundir, body_input(4, 0.0005, 1.0, 0.0, 0.1, 0.0, position_error=1e-9))
    rows = [[float(v) for v in line.split()] for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]]
    counts = doc["NEWTON"]["ITERATION"]
    print("block at rest, iterated: iterates per step %s, largest |x|, |v|, |F| %r" %
          (counts, max(abs(v) for r in rows for v in r[1:])))
    if len(rows) != 5 or any(v != 0.0 for r in rows for v in r[1:]) or max(counts) > 2 or \
            not all(doc["NEWTON"]["CONVERGE"]):
        failures.append("block at rest, iterated: rows %r, iterates %r" % (rows, counts))


def two_carriers_input(steps, dt, z, masses, velocities, position_error=0.0):
    """Loop 1 at z on body 1 (time function 2), loop 2 at -z on body 2
    (time function 3), each listed with its integration twin."""
    t = body_input(steps, dt, masses[0], velocities[0], z, 0.0, coil=True, position_error=position_error, beside=-z)
    t = qvlib.swap(t, "COIL 2 1 1 0 0 0 0\n" + qvlib.loop(I, A, -z, W, W),
                   "COIL 2 1 2 2 0 0 0\n" + qvlib.loop(I, A, -z, W, W) + qvlib.loop(I, A, -z, W, W, (4, 4, 4, 8)))
    t = qvlib.swap(t, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    first, motions = t.index("* TIME_ID * OPTION *\n2 3\n"), t.index("* MOTION *  NO_MOTIONS *")
    second = t[first:motions].replace("* TIME_ID * OPTION *\n2 3\n", "* TIME_ID * OPTION *\n3 3\n")
    second = qvlib.swap(second, "\n0 %r %r 0 0 0 0 0\n" % (velocities[0], position_error),
                        "\n0 %r %r 0 0 0 0 0\n" % (velocities[1], position_error))
    second = qvlib.swap(second, "\n%r 0 0 0 0 0\n" % masses[0], "\n%r 0 0 0 0 0\n" % masses[1])
    t = t[:motions] + second + t[motions:]
    t = qvlib.swap(t, "MOTION 1\n", "MOTION 2\n")
    return qvlib.swap(t, "1 0 0 2 0 0\n", "1 0 0 2 0 0\n2 0 0 3 0 0\n")


def two_carriers_run(exe, rundir, steps, dt, z, masses, velocities, position_error=0.0):
    """Heat of steps 2.. (W) and the rows (t, x1, v1, F1, x2, v2, F2)."""
    write_block(rundir)
    doc = qvlib.run(exe, rundir, two_carriers_input(steps, dt, z, masses, velocities, position_error))
    values = [float(v) for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]
              for v in line.split() if not v[0].isalpha()]
    # The head row holds no force: t, x1, v1, x2, v2.
    rows = [(values[0], values[1], values[2], 0.0, values[3], values[4], 0.0)]
    rows += [tuple(values[k:k + 7]) for k in range(5, len(values), 7)]
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    if len(rows) != steps + 1 or len(heat) != steps - 1:
        qvlib.fail("two carriers: %d motion rows and %d heat rows for %d steps" % (len(rows), len(heat), steps))
    return heat, rows


def two_carriers(exe, work, failures):
    # Each loop on a body of its own: each body takes the reaction of the
    # block's eddy currents in its own loop's field and the force of the
    # other loop on its currents.
    # 1. Held, 0.06 m apart: the forces are I^2 dM/dd, equal and opposite.
    d = 0.06
    _, rows = two_carriers_run(exe, os.path.join(work, "two_held"), 2, 0.002, 0.5 * d, (1.0e30, 1.0e30), (0.0, 0.0))
    h = 1e-5
    reference = I * I * (mutual(d + h) - mutual(d - h)) / (2 * h)
    print("two carriers held %.2f m apart: forces %.6e N and %.6e N, I^2 dM/dd %.6e N" %
          (d, rows[2][3], rows[2][6], reference))
    if abs(rows[2][3] / reference - 1.0) > 0.01 or abs(rows[2][6] / reference + 1.0) > 0.01:
        failures.append("two carriers held: forces %r N and %r N against %r N" % (rows[2][3], rows[2][6], reference))
    # 2. Free, 0.5 kg falling from 0.08 m and 1 kg rising from -0.08 m at
    #    0.5 m/s, both past the block: the work of the force between the
    #    loops, I^2 (M(end) - M(start)), is the kinetic energy gained plus
    #    the heat.
    masses, velocities, steps = (2.0, 3.0), (-1.0, 0.8), 150
    for name, iterated in (("two_free", False), ("two_iterated", True)):
        heat, rows = two_carriers_run(exe, os.path.join(work, name), steps, DT, 0.08, masses, velocities,
                                      position_error=1e-9 if iterated else 0.0)
        lag = 0 if iterated else 1
        gap = 0.16 + rows[-1][1] - rows[-1][4]
        work_done = I * I * (mutual(gap) - mutual(0.16))
        first = -(rows[1 + lag][3] * 0.5 * (rows[0][2] + rows[1][2]) + rows[1 + lag][6] * 0.5 * (rows[0][5] + rows[1][5]))
        loss = DT * (first + sum(heat[:steps - 1 - lag]))
        kinetic = sum(0.5 * m * (rows[-1][c] ** 2 - rows[0][c] ** 2) for m, c in zip(masses, (2, 5)))
        imbalance = (kinetic + loss - work_done) / work_done
        print("%s: gap %.4f m, speeds %.4f and %.4f m/s; work %.6e J, kinetic %.6e J, heat %.6e J, imbalance %.3f %%" %
              (name, gap, rows[-1][2], rows[-1][5], work_done, kinetic, loss, 100 * imbalance))
        if abs(imbalance) > 0.02 or loss < 0.05 * work_done:
            failures.append("%s: work %r J against kinetic %r J and heat %r J" % (name, work_done, kinetic, loss))


# Two straight bars of square section (side BA, length BL, current I): bar
# 1 along x at z = BZ, turned about the z axis by a body; bar 2 standing at
# z = -BZ, turned by an angle in the xy plane.
BA, BL, BZ = 0.01, 0.1, 0.03
GAUSS4 = ((-0.8611363115940526, 0.34785484513745385), (-0.3399810435848563, 0.6521451548625461),
          (0.3399810435848563, 0.6521451548625461), (0.8611363115940526, 0.34785484513745385))


def bar_cards(angle, z, twin):
    c, s = math.cos(angle), math.sin(angle)
    h = 0.5 * BL
    return ("*GCE * CURRENT *\nGCE%s %r\n%r %r %r %r %r %r\n%r %r 0.0 0.0 0.0 %r\n" %
            ("-" if twin else "", I, -h * c, -h * s, z, h * c, h * s, z, -0.5 * BA * s, 0.5 * BA * c, 0.5 * BA) +
            ("* NDIV * INT_X * INT_Y * INT_Z *\n8 4 4 4\n" if twin else ""))


def segment_B(p, a, b):
    """B (T) at p of a filament current I from a to b (Biot-Savart)."""
    d = [b[k] - a[k] for k in range(3)]
    length = math.sqrt(sum(v * v for v in d))
    u = [v / length for v in d]
    ap = [p[k] - a[k] for k in range(3)]
    along = sum(ap[k] * u[k] for k in range(3))
    r = [ap[k] - along * u[k] for k in range(3)]
    rho2 = sum(v * v for v in r)
    cos1 = along / math.sqrt(along * along + rho2)
    cos2 = (along - length) / math.sqrt((along - length) ** 2 + rho2)
    scale = MU0 * I / (4 * math.pi * rho2) * (cos1 - cos2)
    return [scale * (u[1] * r[2] - u[2] * r[1]), scale * (u[2] * r[0] - u[0] * r[2]), scale * (u[0] * r[1] - u[1] * r[0])]


def bar_torque(angle):
    """Torque (N m) about z on bar 1 in the field of bar 2: x cross (J x B)
    over bar 1's volume, bar 2 a bundle of filaments over its section."""
    c, s, h = math.cos(angle), math.sin(angle), 0.5 * BL
    filaments = []
    for u, wu in GAUSS4:
        for v, wv in GAUSS4:
            off = (-0.5 * BA * s * u, 0.5 * BA * c * u, -BZ + 0.5 * BA * v)
            filaments.append((wu * wv / 4, (-h * c + off[0], -h * s + off[1], off[2]),
                              (h * c + off[0], h * s + off[1], off[2])))
    total = 0.0
    parts = 16
    for k in range(parts):
        for t, wt in GAUSS4:
            x = -h + BL * (k + 0.5 * (t + 1)) / parts
            for u, wu in GAUSS4:
                for v, wv in GAUSS4:
                    p = (x, 0.5 * BA * u, BZ + 0.5 * BA * v)
                    B = [0.0, 0.0, 0.0]
                    for w, a, b in filaments:
                        g = segment_B(p, a, b)
                        for i in range(3):
                            B[i] += w * g[i]
                    # I dl x B along x over the section: (0, -B_z, B_y) I.
                    fx, fy = 0.0, -I * B[2]
                    weight = wt * BL / parts / 2 * wu * wv / 4
                    total += weight * (p[0] * fy - p[1] * fx)
    return total


def turning_bar(exe, work, failures):
    # A body that turns a bar (DIRECTION 4 about the z axis) above a standing
    # bar crossed at an angle: the moment of the standing bar's force on its
    # currents about the axis, held at rest (no eddy current).
    for degrees in (30, 60):
        angle = math.radians(degrees)
        source = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
                  "COIL 1 1 2 1 0 0 0\n" + bar_cards(0.0, BZ, False) + bar_cards(0.0, BZ, True) + "*END of COIL *\nEND\n"
                  "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
                  "COIL 2 1 1 0 0 0 0\n" + bar_cards(angle, -BZ, False) + "*END of COIL *\nEND\n")
        text = body_input(2, 0.002, 1.0e30, 0.0, 0.08, 0.0, coil=True, beside=-0.08)
        first, last = text.index("*COIL   * SERIES_NO"), text.index("*END of SOURCE *")
        text = text[:first] + source + text[last:]
        text = qvlib.swap(text, "1 0 0 2 0 0\n", "1 0 0 0 2 0\n")
        rundir = os.path.join(work, "turning_bar%d" % degrees)
        write_block(rundir)
        qvlib.run(exe, rundir, text)
        rows = [[float(v) for v in line.split()] for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]]
        reference = bar_torque(angle)
        print("bar turned beside a bar at %d degrees: torque %.6e N m, Biot-Savart %.6e N m" %
              (degrees, rows[2][3], reference))
        if abs(rows[2][3] / reference - 1.0) > 0.01:
            failures.append("turning bar at %d degrees: torque %r N m against %r N m" % (degrees, rows[2][3], reference))


def carried_block(exe, work, failures):
    # The loop held by its body above the block that a prescribed global
    # motion carries up at 0.5 m/s, against the loop that its (too heavy to
    # slow) body carries down at 0.5 m/s over the standing block: the same
    # relative motion, so every step's force on the loop must be the same
    # (Galilean relativity; the form's eddy currents follow the relative
    # motion alone).
    speed, steps = 0.5, 20
    carried = body_input(steps, 0.002, 1.0e30, 0.0, 0.04, 0.0, coil=True)
    carried = qvlib.swap(carried, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    at = carried.index("* MOTION *  NO_MOTIONS *")
    carried = (carried[:at] + "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
               "   C6    *\n0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % speed + carried[at:])
    carried = qvlib.swap(carried, "MOTION 1\n", "MOTION 2\n")
    carried = qvlib.swap(carried, "1 0 0 2 0 0\n", "1 0 0 2 0 0\n2 0 0 3 0 0\n")
    carried = qvlib.swap(carried, "* GLOBAL_MOTION_ID *\n0\n", "* GLOBAL_MOTION_ID *\n2\n")
    runs = {}
    for name, text in (("carried_block", carried),
                       ("carried_loop", body_input(steps, 0.002, 1.0e30, -speed, 0.04, 0.0, coil=True))):
        rundir = os.path.join(work, name)
        write_block(rundir)
        qvlib.run(exe, rundir, text)
        runs[name] = [float(line.split()[3]) for line in open(os.path.join(rundir, "motion")).read().splitlines()[4:]]
    block, loop = runs["carried_block"], runs["carried_loop"]
    worst = max(abs(a - b) for a, b in zip(block, loop)) / max(abs(b) for b in loop)
    print("loop over a carried block: forces %.6e .. %.6e N, the moving loop's %.6e .. %.6e N, largest difference "
          "%.1e of the largest" % (block[0], block[-1], loop[0], loop[-1], worst))
    if len(block) != steps - 1 or len(loop) != len(block) or worst > 1e-6 or not min(loop) > 0:
        failures.append("loop over a carried block: forces %r N against %r N" % (block, loop))


# A z axis through (0.01, 0, 0), off the block's and the bar's middle.
OFF_AXIS = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n"
            "1 1 0.01 0 0\n*                           *    EX_X  *    EX_Y   *   EX_Z  *\n1 0 0\n"
            "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n0 0 1\n")
TURN = ("* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
        "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def bar_input(steps, dt, mass, v0, angle=0.0, held="1 0 0 2 0 0\n", mesh_turn=None):
    """The body (TIME_ID 2) moving a bar at z = 0.04 m turned by angle in the
    xy plane over the block, its motion card held (MOTIN_ID 1); the z axis
    through (0.01, 0, 0) is COORD_ID 1. mesh_turn = (C0 deg, C1 deg/s): a
    global motion (MOTIN_ID 2, TIME_ID 3) turns the mesh about that axis."""
    source = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
              "COIL 1 1 1 1 0 0 0\n" + bar_cards(angle, 0.04, False) + "*END of COIL *\nEND\n")
    text = body_input(steps, dt, mass, v0, 0.04, 0.0, coil=True)
    first, last = text.index("*COIL   * SERIES_NO"), text.index("*END of SOURCE *")
    text = qvlib.swap(text[:first] + source + text[last:], "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n", OFF_AXIS)
    text = qvlib.swap(text, "1 0 0 2 0 0\n", held)
    if mesh_turn is None:
        return text
    text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    at = text.index("* MOTION *  NO_MOTIONS *")
    text = text[:at] + TURN % mesh_turn + text[at:]
    text = qvlib.swap(text, "MOTION 1\n", "MOTION 2\n")
    text = qvlib.swap(text, held, held + "2 0 0 0 3 1\n")
    return qvlib.swap(text, "* GLOBAL_MOTION_ID *\n0\n", "* GLOBAL_MOTION_ID *\n2\n")


def block_run(exe, work, name, text):
    """Runs text on the block's 6 x 6 x 2 grid: (output.json, motion rows)."""
    rundir = os.path.join(work, name)
    write_block(rundir)
    doc = qvlib.run(exe, rundir, text)
    motion = os.path.join(rundir, "motion")
    rows = ([[float(v) for v in line.split()] for line in open(motion).read().splitlines()[2:]]
            if os.path.exists(motion) else [])
    return doc, rows


def turned_mesh(exe, work, failures):
    # Each case: a run with a global motion that turns the block about the
    # off-centre axis, and the run it must equal, row by row (every printed
    # digit): (name, bar angle, motion card, mesh turn (C0, C1), the
    # reference's bar velocity and motion card).
    #  turning: a bar held by its turning body (DIRECTION 4 about the axis)
    #    over the block turned at 900 deg/s is the bar that its (too heavy
    #    to slow) body turns the other way past the standing block: the same
    #    relative motion turned about the axis, and its moment about it.
    #  quarter: a bar across y pushed along x at 0.5 m/s over the block held
    #    a quarter turn about z through the origin (axis card 0): block and
    #    grid are the same after a quarter turn, so the force along x is
    #    that over the standing block; the reaction, formed in the turned
    #    mesh's axes, must be turned back into global axes.
    steps = 12
    for name, angle, held, mesh_turn, v0, reference in (
            ("turning", 0.0, "1 0 0 0 2 1\n", (0.0, 900.0), -900.0, "1 0 0 0 2 1\n"),
            ("quarter", 0.5 * math.pi, "1 2 0 0 0 0\n", (90.0, 0.0), 0.5, "1 2 0 0 0 0\n")):
        moved = bar_input(steps, 0.002, 1.0e30, 0.0 if name == "turning" else v0, angle, held, mesh_turn)
        if name == "quarter":
            moved = qvlib.swap(moved, "2 0 0 0 3 1\n", "2 0 0 0 3 0\n")
        _, turned = block_run(exe, work, name + "_turned", moved)
        _, standing = block_run(exe, work, name + "_standing", bar_input(steps, 0.002, 1.0e30, v0, angle, reference))
        a, b = [r[3] for r in turned[2:]], [r[3] for r in standing[2:]]
        worst = max(abs(x - y) for x, y in zip(a, b)) / max(abs(y) for y in b)
        print("%s block: %.6e .. %.6e, standing block %.6e .. %.6e (N, N m), largest difference %.1e of the largest"
              % (name, a[0], a[-1], b[0], b[-1], worst))
        if len(a) != steps - 1 or len(b) != len(a) or not worst < 1e-6 or not max(map(abs, b)) > 1e-3:
            failures.append("%s block: %r against %r" % (name, a, b))


def turning_mesh(exe, work, failures):
    # A bar along x held by its body (along x, too heavy to move) over the
    # block that a global motion turns at 900 deg/s about the off-centre
    # axis, against the bar that a prescribed motion turns the other way
    # about that axis past the standing block, without a body: the first run
    # is the second turned by the mesh's angle, so the held bar's force
    # along x is the reaction to the second's total nodal force (the J x B
    # force of its eddy currents; the stress of the coil's field sums to
    # nothing over the mesh) turned by the angle of the step's middle, where
    # both take the step's potentials and currents. A body's row at time t
    # gives the force of the step before (its middle t - 1.5 dt); the second
    # run prints each stored step's nodal forces at its middle.
    speed, steps, dt = 900.0, 12, 0.002
    _, rows = block_run(exe, work, "turning_mesh", bar_input(steps, dt, 1.0e30, 0.0, 0.0, "1 2 0 0 0 0\n", (0.0, speed)))
    text = bar_input(steps, dt, 1.0e30, 0.0, 0.0, "1 0 0 0 2 1\n")
    first, last = text.index("* TIME_ID * OPTION *\n2 3\n"), text.index("* MOTION *  NO_MOTIONS *")
    text = text[:first] + (TURN % (0.0, -speed)).replace("\n3 0\n", "\n2 0\n", 1) + text[last:]
    block_run(exe, work, "turning_bar", qvlib.card(text, "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 1 0 0"))
    held = {round(r[0] / dt): r[3] for r in rows[1:]}
    pairs = []
    for chunk in open(os.path.join(work, "turning_bar", "output")).read().split("Step No.")[1:]:
        middle = float(chunk.split("Time")[1].split()[0])
        if "Total NODAL Forces and Torques" not in chunk or round(middle / dt + 1.5) not in held:
            continue
        total = [float(v) for v in chunk.split("Total NODAL Forces and Torques")[1].split(" Total ")[1].split()[:3]]
        angle = math.radians(speed * middle)
        pairs.append((held[round(middle / dt + 1.5)], -(math.cos(angle) * total[0] - math.sin(angle) * total[1])))
    worst = max(abs(a - b) for a, b in pairs) / max(abs(b) for _, b in pairs)
    print("bar held over a turning block: forces %.6e .. %.6e N, the turning bar's turned reaction %.6e .. %.6e N, "
          "largest difference %.1e of the largest" % (pairs[0][0], pairs[-1][0], pairs[0][1], pairs[-1][1], worst))
    if len(pairs) != steps - 2 or not worst < 1e-6 or not max(abs(b) for _, b in pairs) > 1e-4:
        failures.append("bar held over a turning block: (force, reference) %r N" % pairs)


def turning_free_bar(exe, work, failures):
    # A free bar (DIRECTION 4 about z through the origin, moment of inertia
    # 2e-4 kg m2) spinning at 900 deg/s over the block that a global motion
    # holds turned by 30 degrees about the off-centre axis (shifted and
    # turned): its kinetic energy goes into the block's Joule heat. The
    # force of step k moves the body over step k + 1, so the imbalance has a
    # part of the order of the step.
    inertia, imbalance = 2.0e-4, {}
    for name, dt, steps in (("free_bar", 0.0005, 400), ("free_bar_coarse", 0.001, 200)):
        text = bar_input(steps, dt, inertia, 900.0, 0.0, "1 0 0 0 2 0\n", (30.0, 0.0))
        doc, rows = block_run(exe, work, name, text)
        heat = doc["HEAT"]["JOULE"]["TOTAL"]
        w = [math.radians(r[2]) for r in rows]
        loss = dt * (-rows[2][3] * 0.5 * (w[0] + w[1]) + sum(heat[:steps - 2]))
        kinetic = 0.5 * inertia * (w[-1] ** 2 - w[0] ** 2)
        imbalance[name] = (kinetic + loss) / loss
        print("%s: kinetic %.6e J, heat %.6e J, imbalance %.3f %%; end at %.2f deg/s" %
              (name, kinetic, loss, 100 * imbalance[name], rows[-1][2]))
        if len(rows) != steps + 1 or abs(imbalance[name]) > 0.02 or not loss > 0.2 * 0.5 * inertia * w[0] ** 2:
            failures.append("%s: kinetic %r J against heat %r J" % (name, kinetic, loss))
    limit = 2 * imbalance["free_bar"] - imbalance["free_bar_coarse"]
    print("free bar beside a turned block: imbalance %.3f %% at the step's limit" % (100 * limit))
    if abs(limit) > 0.01:
        failures.append("free bar beside a turned block: imbalance %r in the step's limit" % limit)

def carried_and_turned_input(steps, dt, mass, v0, loop="1 0 0 0 2 1\n", mesh="2 0 0 2 0 0\n", prescribed=None,
                             bars=False):
    """The loop at z = 0.04 m over the block, its motion card loop (a turn
    about the z axis through (0.01, 0, 0)); with bars instead bar 1 above
    the block (its motion, and an integration twin) and bar 2 below it,
    standing, crossed at 60 degrees. The global motion (MOTIN_ID 2) carries
    the mesh by the card mesh; TIME_ID 2 is the body, TIME_ID 3 the
    prescribed (C0, C1) when given."""
    text = bar_input(steps, dt, mass, v0, 0.0, loop)
    first, last = text.index("*COIL   * SERIES_NO"), text.index("*END of SOURCE *")
    head = "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
    if bars:
        source = (head + "COIL 1 1 2 1 0 0 0\n" + bar_cards(0.0, BZ, False) + bar_cards(0.0, BZ, True) +
                  "*END of COIL *\nEND\n" + head + "COIL 2 1 1 0 0 0 0\n" + bar_cards(math.pi / 3, -BZ, False) +
                  "*END of COIL *\nEND\n")
    else:
        source = head + "COIL 1 1 1 1 0 0 0\n" + qvlib.loop(I, A, 0.04, W, W) + "*END of COIL *\nEND\n"
    text = text[:first] + source + text[last:]
    text = qvlib.swap(text, loop, loop + mesh)
    text = qvlib.swap(qvlib.swap(text, "MOTION 1\n", "MOTION 2\n"), "* GLOBAL_MOTION_ID *\n0\n",
                      "* GLOBAL_MOTION_ID *\n2\n")
    if prescribed is None:
        return text
    text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    at = text.index("* MOTION *  NO_MOTIONS *")
    return text[:at] + TURN % prescribed + text[at:]


def carried_and_turned(exe, work, failures):
    # One body whose position q carries the block along z (the global
    # motion, q m) and turns a coil about z (q degrees): its force is the
    # block's force along z plus the coil's moment about the axis times
    # pi/180. Held (too heavy to slow at 1 m/s, bar 1 turned over the block
    # beside the crossed standing bar 2, whose Biot-Savart moment on it
    # makes the turn's term a few 1e-3 of the sum), it takes at every step
    # the sum of a body that carries the block while a time function turns
    # the bar at 1 deg/s and a body that turns the bar while a time function
    # carries the block at 1 m/s (each the same relative motion). Free (the
    # loop turned about an axis 1 cm off its own), its kinetic energy goes
    # into the block's Joule heat (within 2 %, 1 % in the step's limit).
    steps, dt, speed = 12, 0.002, 1.0
    rows = {}
    for name, bar, mesh, prescribed in (("both", "1 0 0 0 2 0\n", "2 0 0 2 0 0\n", None),
                                        ("carries", "1 0 0 0 3 0\n", "2 0 0 2 0 0\n", (0.0, speed)),
                                        ("turns", "1 0 0 0 2 0\n", "2 0 0 3 0 0\n", (0.0, speed))):
        _, r = block_run(exe, work, "carried_and_turned_" + name,
                         carried_and_turned_input(steps, dt, 1.0e30, speed, bar, mesh, prescribed, bars=True))
        rows[name] = [x[3] for x in r[2:]]
    sums = [a + b * math.pi / 180.0 for a, b in zip(rows["carries"], rows["turns"])]
    worst = max(abs(a - b) for a, b in zip(rows["both"], sums)) / max(abs(b) for b in sums)
    share = min(abs(b * math.pi / 180.0 / a) for a, b in zip(rows["carries"], rows["turns"]))
    print("block carried and bar turned by one body: forces %.9e .. %.9e N, the carrier's force plus the turner's "
          "moment x pi/180 %.9e .. %.9e N, largest difference %.1e of the largest (the moment's share at least %.1e)"
          % (rows["both"][0], rows["both"][-1], sums[0], sums[-1], worst, share))
    if len(sums) != steps - 1 or len(rows["both"]) != len(sums) or not worst < 1e-3 * share:
        failures.append("block carried and bar turned: %r against %r" % (rows["both"], sums))
    mass, imbalance = 1.0, {}
    for name, step, n in (("free_carried_and_turned", 0.0005, 400), ("free_carried_and_turned_coarse", 0.001, 200)):
        doc, r = block_run(exe, work, name, carried_and_turned_input(n, step, mass, speed))
        heat = doc["HEAT"]["JOULE"]["TOTAL"]
        loss = step * (-r[2][3] * 0.5 * (r[0][2] + r[1][2]) + sum(heat[:n - 2]))
        kinetic = 0.5 * mass * (r[-1][2] ** 2 - r[0][2] ** 2)
        imbalance[name] = (kinetic + loss) / loss
        print("%s: kinetic %.6e J, heat %.6e J, imbalance %.3f %%; end at %.4f m/s" %
              (name, kinetic, loss, 100 * imbalance[name], r[-1][2]))
        if len(r) != n + 1 or abs(imbalance[name]) > 0.02 or not loss > 0.2 * 0.5 * mass * speed ** 2:
            failures.append("%s: kinetic %r J against heat %r J" % (name, kinetic, loss))
    limit = 2 * imbalance["free_carried_and_turned"] - imbalance["free_carried_and_turned_coarse"]
    print("block carried and bar turned, free: imbalance %.3f %% at the step's limit" % (100 * limit))
    if abs(limit) > 0.01:
        failures.append("block carried and bar turned, free: imbalance %r in the step's limit" % limit)


def carried_beside_idle_turn(exe, work, failures):
    # One body whose position carries the block along z (the global motion)
    # and drives a turn that moves nothing (the loop above the block names
    # no motion): the turn adds no work, so the body takes the block's force
    # along z alone, counted per degree when the turn is listed last (the
    # body then turns: times 180/pi). Held at 1 m/s (1 deg/s), every step
    # is that of a body that carries the block while a time function drives
    # the turn. Free with the turn listed first, the kinetic energy lost is
    # the block's Joule heat (within 2 %); listed last, with the mass seen
    # per degree (times (180/pi)^2), the body takes the same path.
    steps, dt, speed = 12, 0.002, 1.0
    idle = lambda text: qvlib.swap(text, "COIL 1 1 1 1 0 0 0\n", "COIL 1 1 1 0 0 0 0\n")
    turn_first, turn_last = "1 0 0 0 2 1\n2 0 0 2 0 0\n", "2 0 0 2 0 0\n1 0 0 0 2 1\n"
    for order, motions, per_unit in (("turn_first", turn_first, 1.0), ("turn_last", turn_last, 180.0 / math.pi)):
        rows = {}
        for name, loop, prescribed in (("both", "1 0 0 0 2 1\n", None), ("carries", "1 0 0 0 3 1\n", (0.0, speed))):
            text = idle(carried_and_turned_input(steps, dt, 1.0e30, speed, loop, "2 0 0 2 0 0\n", prescribed))
            if name == "both":
                text = qvlib.swap(text, turn_first, motions)
            _, r = block_run(exe, work, "idle_%s_%s" % (order, name), text)
            rows[name] = [x[3] for x in r[2:]]
        worst = max(abs(a - b * per_unit) for a, b in zip(rows["both"], rows["carries"])) / \
            max(abs(b * per_unit) for b in rows["carries"])
        print("block carried beside an idle turn (%s): forces %.9e .. %.9e, the carrier's x %.6f %.9e .. %.9e, "
              "largest difference %.1e of the largest" % (order.replace("_", " "), rows["both"][0], rows["both"][-1],
                                                           per_unit, rows["carries"][0], rows["carries"][-1], worst))
        if len(rows["carries"]) != steps - 1 or len(rows["both"]) != steps - 1 or not worst < 1e-8 or \
                not max(map(abs, rows["carries"])) > 1e-3:
            failures.append("block carried beside an idle turn (%s): %r against %r" % (order, rows["both"],
                                                                                        rows["carries"]))
    mass, n, step = 1.0, 200, 0.001
    doc, first = block_run(exe, work, "idle_free_turn_first",
                           idle(carried_and_turned_input(n, step, mass, speed)))
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    loss = step * (-first[2][3] * 0.5 * (first[0][2] + first[1][2]) + sum(heat[:n - 2]))
    kinetic = 0.5 * mass * (first[-1][2] ** 2 - first[0][2] ** 2)
    print("block carried beside an idle turn, free: kinetic %.6e J, heat %.6e J, imbalance %.3f %%; end at %.4f m/s"
          % (kinetic, loss, 100 * (kinetic + loss) / loss, first[-1][2]))
    if len(first) != n + 1 or abs((kinetic + loss) / loss) > 0.02 or not loss > 0.2 * 0.5 * mass * speed ** 2:
        failures.append("block carried beside an idle turn, free: kinetic %r J against heat %r J" % (kinetic, loss))
    _, last = block_run(exe, work, "idle_free_turn_last",
                        qvlib.swap(idle(carried_and_turned_input(n, step, mass * (180.0 / math.pi) ** 2, speed)),
                                   turn_first, turn_last))
    worst = max(max(abs(a[c] - b[c]) / max(abs(x[c]) for x in first) for c in (1, 2)) for a, b in zip(first, last))
    print("block carried beside an idle turn, free, the turn listed last: path against the turn listed first "
          "%.1e of the largest position and speed" % worst)
    if len(last) != len(first) or not worst < 1e-6:
        failures.append("block carried beside an idle turn, free, the turn listed last: another path")


# A body that moves along z and, by the same position, turns COIL sources
# (PHI_TIME_ID; one degree a metre) beside other coils: bar 1 above the
# crossed standing bar 2 turns with it, a loop of LOOP_I above a standing
# loop moves with it along z. The loops' fields are symmetric about every
# plane through the axis and the bars cross the axis in such planes, so
# loops and bars exchange no force or moment.
LOOP_I = 400.0


def mixed_input(steps, dt, mass, angle, loops, turn_last=False):
    """The body (TIME_ID 2, at rest) turns bar 1 (motion 1) and moves the
    loop along z (motion 2, listed last: the body moves along z); with
    turn_last the turn is listed last (the body turns)."""
    source = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
              "COIL 1 1 2 1 0 0 0\n" + bar_cards(0.0, BZ, False) + bar_cards(0.0, BZ, True) + "*END of COIL *\nEND\n"
              "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
              "COIL 2 1 1 0 0 0 0\n" + bar_cards(angle, -BZ, False) + "*END of COIL *\nEND\n")
    if loops:
        source += ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
                   "COIL 3 1 2 2 0 0 0\n" + qvlib.loop(LOOP_I, A, 0.08, W, W) +
                   qvlib.loop(LOOP_I, A, 0.08, W, W, (4, 4, 4, 8)) + "*END of COIL *\nEND\n"
                   "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
                   "COIL 4 1 1 0 0 0 0\n" + qvlib.loop(LOOP_I, A, -0.08, W, W) + "*END of COIL *\nEND\n")
    text = body_input(steps, dt, mass, 0.0, 0.08, 0.0, coil=True, beside=-0.08)
    first, last = text.index("*COIL   * SERIES_NO"), text.index("*END of SOURCE *")
    text = qvlib.swap(text[:first] + source + text[last:], "MOTION 1\n", "MOTION 2\n")
    motions = "2 0 0 2 0 0\n1 0 0 0 2 0\n" if turn_last else "1 0 0 0 2 0\n2 0 0 2 0 0\n"
    return qvlib.swap(text, "1 0 0 2 0 0\n", motions)


def bar_work(angle, turn):
    """The work (J) of bar 2's field (crossed at angle) on bar 1 turned from 0
    by turn (rad): the Biot-Savart torque integrated over the turn (8 Gauss
    points a part of at most 20 degrees)."""
    gauss = ((-0.9602898564975363, 0.1012285362903763), (-0.7966664774136267, 0.2223810344533745),
             (-0.5255324099163290, 0.3137066959003402), (-0.1834346424956498, 0.3626837833783620),
             (0.1834346424956498, 0.3626837833783620), (0.5255324099163290, 0.3137066959003402),
             (0.7966664774136267, 0.2223810344533745), (0.9602898564975363, 0.1012285362903763))
    parts = int(abs(turn) / math.radians(20)) + 1
    half = 0.5 * turn / parts
    return sum(half * w * bar_torque(angle - (2 * p + 1 + t) * half) for p in range(parts) for t, w in gauss)


def translating_turn(exe, work, failures):
    # 1. Held at rest (no eddy current): the force along z is dW/dz at fixed
    #    currents, the loops' LOOP_I^2 dM/dd plus bar 1's Biot-Savart torque
    #    times its turn per metre (pi/180 rad); with the turn listed last
    #    the body turns, and takes dW/dphi per radian: the torque plus the
    #    loops' force times their shift per radian (180/pi m).
    angle, h = math.radians(-60), 1e-5
    loops = LOOP_I ** 2 * (mutual(0.16 + h) - mutual(0.16 - h)) / (2 * h)
    for name, turn_last, reference in (("mixed_held", False, loops + bar_torque(angle) * math.pi / 180),
                                       ("mixed_held_turning", True, loops * 180 / math.pi + bar_torque(angle))):
        _, rows = block_run(exe, work, name, mixed_input(2, 0.002, 1.0e30, angle, True, turn_last))
        print("%s: force %.9e, the loops' and bars' dW/dq %.9e (N or N m)" % (name, rows[2][3], reference))
        if abs(rows[2][3] / reference - 1.0) > 1e-4:
            failures.append("%s: %r against %r" % (name, rows[2][3], reference))
    # 2. Free from rest beside bar 2 at 60 degrees (mass 2e-3 (pi/180)^2 kg,
    #    bar 1 swings past it over the block): the bars' work is the kinetic
    #    energy plus the Joule heat, the explicit coupling's imbalance of the
    #    order of the step (within 1 % in its limit). Its rows are those of
    #    the body that turns bar 1 with a moment of inertia of 2e-3 kg m2
    #    (the force per radian: the torque).
    inertia, angle, imbalance = 2.0e-3, math.radians(60), {}
    mass = inertia * (math.pi / 180) ** 2
    for name, dt, steps in (("mixed_free", 0.0005, 200), ("mixed_free_coarse", 0.001, 100)):
        doc, rows = block_run(exe, work, name, mixed_input(steps, dt, mass, angle, False))
        heat = doc["HEAT"]["JOULE"]["TOTAL"]
        loss, kinetic = dt * sum(heat[:steps - 2]), 0.5 * mass * rows[-1][2] ** 2
        bars = bar_work(angle, math.radians(rows[-1][1]))
        imbalance[name] = (kinetic + loss - bars) / bars
        print("%s: turned %.3f deg, the bars' work %.6e J, kinetic %.6e J, heat %.6e J, imbalance %.3f %%" %
              (name, rows[-1][1], bars, kinetic, loss, 100 * imbalance[name]))
        if len(rows) != steps + 1 or abs(imbalance[name]) > 0.03 or not loss > 0.02 * bars:
            failures.append("%s: the bars' work %r J against kinetic %r J and heat %r J" % (name, bars, kinetic, loss))
        if name == "mixed_free":
            _, turned = block_run(exe, work, "mixed_turned", mixed_input(steps, dt, inertia, angle, False, True))
            worst = max(max(abs(a[1] - b[1]), abs(a[2] - b[2]) / 1e3, abs(a[3] * 180 / math.pi - b[3]))
                        for a, b in zip(rows[1:], turned[1:]))
            print("body along z against the body that turns: rows within %.1e" % worst)
            if len(turned) != len(rows) or worst > 1e-6:
                failures.append("body along z against the turning body: rows %r apart" % worst)
    limit = 2 * imbalance["mixed_free"] - imbalance["mixed_free_coarse"]
    print("body along z turning a bar: imbalance %.3f %% at the step's limit" % (100 * limit))
    if abs(limit) > 0.01:
        failures.append("body along z turning a bar: imbalance %r in the step's limit" % limit)


def driven_input(steps, dt, bar, inertia, spin):
    """The bar's body (TIME_ID 2) with the motion card bar = (held, mass),
    beside the block turned about the off-centre axis by a global motion
    that a body of the given moment of inertia drives (TIME_ID 3, spinning
    at spin deg/s, its force the block's J x B moment)."""
    text = bar_input(steps, dt, bar[1], 0.0, 0.0, bar[0], (0.0, spin))
    first, turn, motions = (text.index("* TIME_ID * OPTION *\n2 3\n"), text.index("* TIME_ID * OPTION *\n3 0\n"),
                            text.index("* MOTION *  NO_MOTIONS *"))
    lines = text[first:turn].replace("* TIME_ID * OPTION *\n2 3\n", "* TIME_ID * OPTION *\n3 3\n").split("\n")
    lines[3], lines[7] = "0 %r 0 0 0 0 0 0" % spin, "%r 0 0 0 0 0" % inertia
    return text[:turn] + "\n".join(lines) + text[motions:]


def two_body_rows(rundir):
    """(t, x1, v1, F1, x2, v2, F2) of a run of two bodies."""
    values = [float(v) for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]
              for v in line.split() if not v[0].isalpha()]
    return ([(values[0], values[1], values[2], 0.0, values[3], values[4], 0.0)] +
            [tuple(values[k:k + 7]) for k in range(5, len(values), 7)])


def driven_turn(exe, work, failures):
    # A global motion that a body drives turns the block beside a bar that
    # another body moves: the reaction on the bar is turned into global axes
    # by the mesh's angle at the step's middle, the mean of the driving
    # body's angles at the step's start and end.
    # 1. Spinning at 900 deg/s, too heavy to slow: the held bar's force along
    #    x is that over the block the prescribed global motion turns.
    speed, steps, dt = 900.0, 12, 0.002
    _, prescribed = block_run(exe, work, "prescribed_turn",
                              bar_input(steps, dt, 1.0e30, 0.0, 0.0, "1 2 0 0 0 0\n", (0.0, speed)))
    rundir = os.path.join(work, "driven_turn")
    write_block(rundir)
    qvlib.run(exe, rundir, driven_input(steps, dt, ("1 2 0 0 0 0\n", 1.0e30), 1.0e30, speed))
    driven = two_body_rows(rundir)
    a, b = [r[3] for r in driven[2:]], [r[3] for r in prescribed[2:]]
    worst = max(abs(x - y) for x, y in zip(a, b)) / max(abs(y) for y in b)
    print("bar held over a block a heavy body spins: %.6e .. %.6e N, over the prescribed turn %.6e .. %.6e N, largest "
          "difference %.1e of the largest" % (a[0], a[-1], b[0], b[-1], worst))
    if len(a) != steps - 1 or len(b) != len(a) or not worst < 1e-6 or not max(map(abs, b)) > 1e-4:
        failures.append("bar held over a driven turn: %r N against %r N" % (a, b))
    # 2. Free: the block (2e-4 kg m2 at 900 deg/s about the off-centre axis)
    #    drags the bar (2e-5 kg m2, at rest, turning about z through the
    #    origin) by its eddy currents: the kinetic energy the two lose is
    #    the Joule heat, within 1 % in the step's limit, explicit or
    #    iterated (POSITION_ERROR: the step's middle between its start and
    #    each iterate), the two limits the same within 0.2 %.
    inertia, bar_inertia, imbalance = 2.0e-4, 2.0e-5, {}
    for name, dt, steps, iterated in (("driven_free", 0.0005, 200, False), ("driven_free_coarse", 0.001, 100, False),
                                      ("driven_iterated", 0.0005, 200, True),
                                      ("driven_iterated_coarse", 0.001, 100, True)):
        rundir = os.path.join(work, name)
        write_block(rundir)
        text = driven_input(steps, dt, ("1 0 0 0 2 0\n", bar_inertia), inertia, speed)
        if iterated:
            text = qvlib.swap(text, "\n0 0.0 0.0 0 0 0 0 0\n", "\n0 0.0 1e-09 0 0 0 0 0\n")
            text = qvlib.swap(text, "\n0 %r 0 0 0 0 0 0\n" % speed, "\n0 %r 1e-09 0 0 0 0 0\n" % speed)
        doc = qvlib.run(exe, rundir, text)
        rows = two_body_rows(rundir)
        heat = doc["HEAT"]["JOULE"]["TOTAL"]
        # The force of step k stands in the row of step k + lag; the first
        # step's heat is the block's torque times its speed.
        lag = 0 if iterated else 1
        w, u = [math.radians(r[5]) for r in rows], [math.radians(r[2]) for r in rows]
        loss = dt * (-rows[1 + lag][6] * 0.5 * (w[0] + w[1]) + sum(heat[:steps - 1 - lag]))
        kinetic = 0.5 * inertia * (w[-1] ** 2 - w[0] ** 2) + 0.5 * bar_inertia * u[-1] ** 2
        imbalance[name] = (kinetic + loss) / loss
        print("%s: block at %.2f deg/s, bar at %.2f deg/s, kinetic %.6e J, heat %.6e J, imbalance %.3f %%" %
              (name, rows[-1][5], rows[-1][2], kinetic, loss, 100 * imbalance[name]))
        if (len(rows) != steps + 1 or abs(imbalance[name]) > 0.03 or
                not 0.5 * bar_inertia * u[-1] ** 2 > 0.05 * 0.5 * inertia * w[0] ** 2):
            failures.append("%s: kinetic %r J against heat %r J" % (name, kinetic, loss))
    limits = [2 * imbalance[name] - imbalance[name + "_coarse"] for name in ("driven_free", "driven_iterated")]
    print("bar dragged by a driven turn: imbalance %.3f %% (explicit), %.3f %% (iterated) at the step's limit" %
          (100 * limits[0], 100 * limits[1]))
    if max(map(abs, limits)) > 0.01 or abs(limits[0] - limits[1]) > 0.002:
        failures.append("bar dragged by a driven turn: imbalances %r in the step's limit" % limits)

def swing_input(n, harmonics):
    """The loop swinging 0.03 m about z = 0.05 above the block (a prescribed
    sine of period 0.04 s), n steps a period, one period after a first
    step; with harmonics, the heat of each harmonic of that period (POST_FFT
    1 with AVERAGE 1)."""
    period = 0.04
    t = dcef.dc_input([(1, 0, SIGMA), (2, 1, 0)], loop_source(0.05), steps=n + 1, dt=period / n, energy=0,
                      force_nodal=0)
    t = qvlib.card(t, "STATIC * STEP", "0 0 0 1 1 0 0 0")
    t = qvlib.card(t, "Q_AVERAGE * HEAT", "0 1 0 0")
    t = qvlib.card(t, "ICCG_CONV * ACCEL_FACTOR", "1e-10 1.0 1e6 1000 0 0 0 0 0")
    t = qvlib.swap(t, "COIL 1 1 1 0 0 0 0\n", "COIL 1 1 1 1 0 0 0\n")
    head, tail = t[:t.index("* NO_DATA *\n")], t[t.index("* NO_CURVES"):]
    times = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n"
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n* TIME_ID * OPTION *\n2 0\n"
             "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 0 0 0.03 0 0 0\n"
             "*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % period)
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    t = head + times + motion + tail
    if harmonics:
        t = qvlib.card(t, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "2 %d %d 1 0 0 0" % (n + 1, n))
        t = qvlib.card(t, "Q_AVERAGE * HEAT", "1 0 0 0")
        t = qvlib.card(t, "POST_DATA_FILE * ELEM_OUT", "2 1 0 0 1 1 0 0 0 1")
        t = qvlib.swap(t, "\n2 1 0 0 1 1 0 0 0 1\n", "\n2 1 0 0 1 1 0 0 0 1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n"
                       "%r 0\n" % (1.0 / period))
    return t


def harmonics(exe, work, failures):
    # The form has no memory: every step of the swing is its settled state.
    # The heats of the harmonics of one period add up to the mean heat of
    # its steps (Parseval), when each harmonic's eddy current pairs the
    # rate of the coils' potentials with the solution as the steps did.
    for n in (16, 32):
        docs = {}
        for name, on in (("swing", False), ("swing_harmonics", True)):
            rundir = os.path.join(work, "%s%d" % (name, n))
            write_block(rundir)
            docs[name] = qvlib.run(exe, rundir, swing_input(n, on))
        steps = docs["swing"]["HEAT"]["JOULE"]["TOTAL"]
        orders = docs["swing_harmonics"]["HEAT"]["JOULE"]["TOTAL"]
        mean = sum(steps) / len(steps)
        print("swing, %d steps a period: mean heat of the steps %.9e W, the harmonics' heats add up to %.9e W "
              "(orders 1 .. %d)" % (n, mean, sum(orders), len(orders)))
        if len(steps) != n or len(orders) != n // 2 - 1 or abs(sum(orders) / mean - 1.0) > 1e-4:
            failures.append("swing, %d steps: the harmonics' heats %r W against the steps' mean %r W" %
                            (n, orders, mean))


def reduced_forms(exe, work, failures):
    # The loop on a 0.5 kg body falling at 0.5 m/s past the block, in the
    # potential forms: the block in a layer of total-potential air (material
    # 3) inside the reduced scalar potential's air round the loop (POTENTIAL 1
    # and 3) against the edge vector potential in the whole mesh (POTENTIAL
    # 2), an independent formulation of the same field. Steps of THETA 2/3
    # from the field 0 used to stop before the first step in the reduced
    # forms.
    def layered(c):
        if max(abs(c[0]), abs(c[1])) < 0.03 and abs(c[2]) < 0.01:
            return 1
        return 3 if max(abs(c[0]), abs(c[1])) < 0.035 and abs(c[2]) < 0.015 else 2

    results = {}
    for potential in (2, 1, 3):
        rundir = os.path.join(work, "reduced%d" % potential)
        os.makedirs(rundir, exist_ok=True)
        xs = qvlib.grid_lines([((-0.04, -0.035), 1), ((-0.035, -0.03), 1), ((-0.03, 0.03), 6), ((0.03, 0.035), 1),
                               ((0.035, 0.04), 1)])
        zs = qvlib.grid_lines([((-0.02, -0.015), 1), ((-0.015, -0.01), 1), ((-0.01, 0.01), 2), ((0.01, 0.015), 1),
                               ((0.015, 0.02), 1)])
        qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "block", xs, xs, zs, layered)
        text = body_input(4, 0.002, 0.5, -0.5, 0.08, 0.0, coil=True)
        text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
        text = qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1e-6 1.0 1e6 1000 0 0 0 0 0")
        text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0",
                          "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0")
        text = qvlib.swap(text, "\n2 1 0 0 1 0 0 0 0 0\n", "\n2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n")
        doc = qvlib.run(exe, rundir, text)
        rows = [[float(v) for v in line.split()] for line in open(os.path.join(rundir, "motion")).read().splitlines()[2:]]
        results[potential] = (doc["HEAT"]["JOULE"]["TOTAL"], [r[3] for r in rows[2:]])
    heat, force = results[2]
    peak = max(abs(f) for f in force)
    for potential in (1, 3):
        h, f = results[potential]
        print("reduced form %d: forces %s N against %s N, heats %s W against %s W" %
              (potential, f, force, h, heat))
        if len(f) != len(force) or len(h) != len(heat) or max(abs(a - b) for a, b in zip(f, force)) > 0.01 * peak \
                or max(abs(a / b - 1.0) for a, b in zip(h, heat)) > 0.03:
            failures.append("loop moved by its body, POTENTIAL %d: forces %r N and heats %r W where POTENTIAL 2 gives "
                            "%r N and %r W" % (potential, f, h, force, heat))


def held_forms(exe, work, failures):
    # The block held (a body of 1e30 kg at rest) under the loop at 0.08 m,
    # on from the start, in the potential forms, the air cell round the
    # block reduced-potential air (POTENTIAL 0 and 2: reduced vector
    # potential; 1 and 3: reduced scalar potential): the interface of the
    # reduced region is the block's surface. A nonmagnetic body takes the
    # J x B of its currents in the whole field: the volume integral over the
    # block of the run's element J and B (centre values, element volumes),
    # an independent formulation of the force that the body and the printed
    # nodal force of the block take from the stress of the air cell. THETA 1
    # (from the field 0 with the loop on, THETA 2/3 leaves the air's field
    # alternating, and the stress with it: the run warns). Checked from step
    # 2: the first step's skin (5.6 mm) is thinner than the block's cells
    # (10 mm; the first step is 17 % off on this grid, 4 % on a grid of
    # half the cell). The printed force of the block used to leave out the
    # reduced side at the interface nodes (-0.62 N where the body took
    # -4.7 N).
    steps = 5
    for potential, theta in ((0, 1), (1, 1), (2, 1), (3, 1), (1, 0)):
        rundir = os.path.join(work, "held%d_theta%d" % (potential, theta))
        write_block(rundir, 6)
        text = body_input(steps, 0.002, 1.0e30, 0.0, 0.08, 0.0)
        text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
        text = qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1e-6 1.0 1e6 1000 0 %d 0 0 0" % theta)
        text = qvlib.card(text, "MESH * CURRENT * MAGNETIC", "1 1 1 0 0 0 0 0 0 0 0 0")
        text = qvlib.card(text, "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 1 0 0")
        doc = qvlib.run(exe, rundir, text)
        if theta != 1:
            # The default THETA 2/3 from this start: warned of, forces named.
            check = open(os.path.join(rundir, "check")).read()
            if "The nodal forces and the forces of mechanical systems are the stress of that field" not in check:
                failures.append("POTENTIAL %d, THETA 2/3 from an unbalanced start: no warning of the forces" %
                                potential)
            continue
        # The body's row of a step holds the force of the step before.
        body = [r[3] for r in qvlib.motion_rows(rundir)[1:]]
        printed = [r[2] for r in doc["FORCE_NODAL"]["FORCE"]["1"]]
        nodes, elements = qvlib.native_mesh(open(os.path.join(rundir, "post_geom")).read())
        J, B = qvlib.native_steps(os.path.join(rundir, "current"), 3), qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
        jxb = []
        for (je, _), (be, _) in zip(J, B):
            total = 0.0
            for e, j in je.items():
                corners = [nodes[n] for n in elements[e][2][:8]]
                volume = 1.0
                for k in range(3):
                    volume *= max(c[k] for c in corners) - min(c[k] for c in corners)
                total += (j[0] * be[e][1] - j[1] * be[e][0]) * volume
            jxb.append(total)
        peak = max(abs(f) for f in jxb)
        print("held block, POTENTIAL %d: body %s N, printed %s N, J x B %s N" %
              (potential, ["%.4f" % f for f in body], ["%.4f" % f for f in printed], ["%.4f" % f for f in jxb]))
        if len(jxb) != steps or len(printed) != steps or len(body) != steps - 1:
            failures.append("held block, POTENTIAL %d: %d J x B, %d printed and %d body rows" %
                            (potential, len(jxb), len(printed), len(body)))
            continue
        for k in range(1, steps - 1):
            if abs(body[k] - jxb[k]) > 0.03 * peak or abs(printed[k] - jxb[k]) > 0.03 * peak or \
                    abs(printed[k] - body[k]) > 1e-6 * peak:
                failures.append("held block, POTENTIAL %d, step %d: body %r N, printed %r N, J x B %r N" %
                                (potential, k + 1, body[k], printed[k], jxb[k]))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    slow(exe, work, failures)
    balance(exe, work, failures)
    between_coils(exe, work, failures)
    resting(exe, work, failures)
    two_carriers(exe, work, failures)
    turning_bar(exe, work, failures)
    carried_block(exe, work, failures)
    turned_mesh(exe, work, failures)
    turning_mesh(exe, work, failures)
    turning_free_bar(exe, work, failures)
    carried_and_turned(exe, work, failures)
    carried_beside_idle_turn(exe, work, failures)
    translating_turn(exe, work, failures)
    driven_turn(exe, work, failures)
    harmonics(exe, work, failures)
    reduced_forms(exe, work, failures)
    held_forms(exe, work, failures)
    # The force between coils is integrated over the moving loop's
    # integration twin: without one the run is refused at input.
    text = qvlib.swap(body_input(4, 0.002, 1.0, 0.0, 0.08, 0.0, coil=True, beside=-0.08),
                      "COIL 1 1 2 1 0 0 0\n", "COIL 1 1 1 1 0 0 0\n")
    text = qvlib.swap(text, "*LOOP  * CURRENT(A) * RADIUS(m)* CENTER_Z(m)* RADIAL_W(m)*  AXIAL_W(m) *\n"
                      "LOOP- %r %r %r %r %r\n* NDIV * INT_X * INT_Y * INT_Z *\n4 4 4 8\n" % (I, A, 0.08, W, W), "")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "undivided"), text,
                                  "COIL series 1, moved by a mechanical system beside other COIL sources in the "
                                  "direct-current source form, has no integration elements")
    # One body whose position drives a shift (the block carried along z by
    # the global motion) and a turn about z, moving the bar or not, is built
    # in either form (the moved coils take their own force; see
    # carried_beside_idle_turn and ../motion_moved_coil_potential_forms).
    # In the potential forms moved coils beside others take the mesh's force
    # as the J x B of their currents in its magnetization's field, which
    # holds no eddy current: a body moving a loop beside a standing loop
    # over the conducting block, or each loop on a body of its own, stops at
    # input there.
    for potential in (0, 1, 2, 3):
        for name, text in (("beside", body_input(4, 0.002, 0.5, -0.5, 0.08, 0.0, coil=True, beside=-0.08)),
                           ("carriers", two_carriers_input(4, 0.002, 0.08, (2.0, 3.0), (-1.0, 0.8)))):
            text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
            qvlib.expect_refused_at_input(exe, os.path.join(work, "potential%d_%s" % (potential, name)), text,
                                          "MAT_ID 1: a mechanical system that moves COIL sources beside other "
                                          "COIL sources, or in several groups, in the potential forms (POTENTIAL "
                                          "%d) with a conducting material is not available in this build" %
                                          potential)
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current body brake: passed")


if __name__ == "__main__":
    qvlib.main(body)
