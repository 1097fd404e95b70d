"""The iron plunger of motion_deformed_plunger (in a box of deforming air
above a LOOP coil that pulls it down) hangs on a linear spring of
constant K whose rest position is 0: a mechanical system carries the
deformed-mesh motion. The body is nearly massless and damped, so the steps
relax it towards the position x where the spring balances the magnetic pull:
F(x) = K x (both negative).

- Static steps, explicit coupling: the body settles (its last steps move it
  by less than 1e-7 m) at x near -0.05 m, where the force of the last
  solution equals K x (1e-4); a static run whose prescribed motion holds the
  plunger at that x gives the same force and energy (solver tolerance); a
  mesh built directly with the plunger at x gives K x within 2 % (the
  force of these coarse meshes) and the same energy within 1 %.
- Iterated coupling (POSITION_ERROR): the same equilibrium, and at its last
  step the field of the nodes where the body's last iterate put them.
- Transient steps, explicit coupling, conducting plunger and box: once the
  eddy currents of the switch-on have decayed, the same equilibrium.
- Nonlinear runs (Newton, a saturating plunger, a stiffer spring): the
  equilibrium of the nonlinear force, checked against a Newton run held at
  that position; fixed-point iterations (NON_LINEAR_METHOD 1, NON_LINEAR 3)
  of a plunger held at +d give the Newton run held there.
- A body without spring whose electromagnetic force is switched off
  (REGION_FACTOR 0) stays at 0 and gives the run without motion exactly.
- Iterated coupling in transient steps (conducting plunger and box, the
  heavier body of iterated coupling): each iterate forms the step anew at
  its positions, so every step equals the step of a prescribed motion
  through the same positions (a time table of the body's positions:
  force and Joule heat within 1e-7); the difference to explicit coupling
  of the same body halves with the step length (both first order); the
  body settles at the static equilibrium. With CONST_DISPLACEMENT (a
  step length per iterate, defined beside sliding surfaces only) it stops
  when the control input is read. (motion_deformed_spring_circuit: the
  coil on a circuit, a network or the body's motion.)"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

eddy = qvlib.sibling_case("motion_deformed_eddy", "deformed_eddy")
plunger = eddy.plunger

K, K_NONLINEAR = 0.4, 4.0e7  # N/m
STEPS = 40
# Mass (kg) and damper (N s/m) per unit spring constant: explicit coupling
# relaxes a nearly massless body; the iterations of iterated coupling take
# the mechanical force at the iterate without its derivatives and converge
# only while the mass outweighs (K + C / dt) dt^2.
EXPLICIT, ITERATED = (2.5e-4, 0.25), (6.25, 3.75)
FIXED_POINT_AMPS = 2000.0


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def replace(text, old, new):
    if old not in text:
        fail("no %r in the control input" % old)
    return text.replace(old, new, 1)


def held(position, transient=False, nonlinear=False):
    """Control input of the plunger held at a position (prescribed motion)."""
    return eddy.control((position, 0.0), transient, nonlinear)


def on_spring(transient=False, nonlinear=False, position_error=0.0, k=K, factor=1.0, springs=1, steps=STEPS,
              start=0.0, mechanics=None, dt=1.0):
    """Control input of the plunger on the spring, steps steps of dt with
    backward-Euler motion steps, every step printed; mass and damper per
    unit spring constant those of its coupling unless given."""
    mechanics = mechanics or (ITERATED if position_error else EXPLICIT)
    text = held(0.0, transient, nonlinear)
    text = replace(text, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "0.0 0.0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                   "2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * "
                   "PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n%r 0 %r 0 0 0 0 0\n"
                   "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
                   "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
                   "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n%d 1 0\n%s"
                   "* DAMPER_TYPE * LOWER_RANGE * UPPER_RANGE * \n0 -999 999\n* C0 * C1 * C2 * C3 *\n0 %r 0 0\n"
                   "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 %r 1 0\n* MAT_IDS *\n1\n"
                   % (start, position_error, mechanics[0] * k, springs,
                      "* SPRING_TYPE  * LOWER_RANGE * UPPER_RANGE * \n0 -999 999\n* SPRING_CONST *  EQUIL_POSITION * "
                      "\n%r 0\n" % k if springs else "", mechanics[1] * k, factor))
    held_steps = 1 if not transient else eddy.STEPS
    text = replace(text, "%d 0.0 %r 1" % (held_steps, eddy.DT), "%d 0.0 %r 1" % (steps, dt))
    text = replace(text, "* CONT *\n1 %d" % held_steps, "* CONT *\n1 %d" % steps)
    if position_error:
        text = replace(text, "1.0e-4 1.0 20 0 0 0 0 0", "1.0e-4 1.0 100 0 0 0 0 0")
    # Backward-Euler motion steps: the relaxation does not ring.
    return replace(text, "1.0e-10 1.0 10 2000 0 0 0 0 0", "1.0e-10 1.0 10 2000 0 0 0 1.0 0")


def along(positions, steps):
    """Control input of the plunger moved through (time, position) points by
    a prescribed motion (a time table), steps transient steps of 1 s."""
    text = held(-0.123, transient=True)
    text = replace(text, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "-0.123 0.0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                   "2 1\n* NO_TIME_POINTS * CYCLE *\n%d 0\n" % len(positions) +
                   "".join("%r %r\n" % p for p in positions))
    text = replace(text, "%d 0.0 %r 1" % (eddy.STEPS, eddy.DT), "%d 0.0 1.0 1" % steps)
    return replace(text, "* CONT *\n1 %d" % eddy.STEPS, "* CONT *\n1 %d" % steps)


def motion_rows(rundir):
    """Rows (time, position, velocity, force) of the motion file."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in l.split()] for l in lines[3:]]


def built_at(position):
    """Mesh text with the plunger built at the position (the layers below
    and above it spread evenly over the rest of the box)."""
    z = list(plunger.Z)
    z[4:13] = [-0.25, (-0.25 + position) / 2, position, position + 0.125, position + 0.25, position + 0.375,
               position + 0.5, position + 0.5 + (0.25 - position) / 2, 0.75]
    return plunger.mesh(z, (position, 0.5 + position), False)


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = plunger.mesh(plunger.Z, (0.0, 0.5), True)
    base_plain = plunger.mesh(plunger.Z, (0.0, 0.5), False)

    def run(name, text, geometry=base):
        rundir = eddy.prepare(work, name, text, geometry)
        plunger.run(exe, rundir)
        return rundir

    def settled(name, rundir, k, steps=STEPS, settle=1e-7, printed=STEPS):
        """The body's last position, after checking that it settled where
        the spring balances the force of the last solution."""
        rows = motion_rows(rundir)
        if len(rows) != steps:
            fail("%s: %d rows in the motion file" % (name, len(rows)))
        x = [r[1] for r in rows]
        if max(abs(a - b) for a, b in zip(x[-4:], x[-5:])) > settle:
            fail("%s: the body does not settle: %r" % (name, x[-6:]))
        forces = eddy.results(rundir)[0]
        if len(forces) != printed:
            fail("%s: %d printed steps" % (name, len(forces)))
        if not -0.08 < x[-1] < -0.02 or rel(forces[-1], k * x[-1]) > 1e-4:
            fail("%s: at x = %r the force %r against the spring's %r" % (name, x[-1], forces[-1], k * x[-1]))
        return x[-1]

    # Static, explicit coupling.
    spring = run("spring", on_spring())
    x = settled("spring", spring, K)
    r = eddy.results(spring)
    hold = eddy.results(run("held", held(x)))
    built = eddy.results(run("built_at_x", eddy.control(None, False, False), built_at(x)))
    print("equilibrium x = %r: force %r (spring %r), held %r, built %r" % (x, r[0][-1], K * x, hold[0], built[0]))
    if rel(r[0][-1], hold[0][0]) > 1e-6 or rel(r[1][-1], hold[1][0]) > 1e-6:
        fail("the settled body's field %r %r differs from the run held there %r" % (r[0][-1], r[1][-1], hold))
    if rel(built[0][0], K * x) > 0.02 or rel(built[1][0], r[1][-1]) > 0.01:
        fail("the mesh built at x = %r gives force %r and energy %r, the spring %r and the run %r" % (
            x, built[0][0], built[1][0], K * x, r[1][-1]))

    # Iterated coupling.
    # It starts 5 mm above the equilibrium: each step brings it 5 times closer.
    iterated = run("iterated", on_spring(position_error=1e-7, start=x + 0.005))
    xi = settled("iterated", iterated, K, settle=1e-6)
    held_i = eddy.results(run("iterated_held", held(xi)))
    ri = eddy.results(iterated)
    if rel(xi, x) > 1e-4 or rel(ri[0][-1], held_i[0][0]) > 1e-6:
        fail("iterated coupling: x = %r (explicit %r), force %r, held there %r" % (xi, x, ri[0][-1], held_i[0][0]))

    # Transient, explicit coupling: the eddy currents decay, the equilibrium stays.
    transient = run("transient", on_spring(transient=True))
    # The replay of a transient run's rates starts at its second step.
    xt = settled("transient", transient, K, printed=STEPS - 1)
    if rel(xt, x) > 1e-4:
        fail("transient: the body settles at %r, the static run at %r" % (xt, x))
    if min(eddy.results(transient)[2]) <= 0:
        fail("transient: no Joule heat: the run carries no eddy currents")

    # Nonlinear: Newton with explicit and iterated coupling.
    newton = run("newton", on_spring(nonlinear=True, k=K_NONLINEAR))
    xn = settled("newton", newton, K_NONLINEAR)
    held_n = eddy.results(run("newton_held", held(xn, nonlinear=True)))
    rn = eddy.results(newton)
    if rel(rn[0][-1], held_n[0][0]) > 1e-5:
        fail("Newton: the settled body's force %r, held there %r" % (rn[0][-1], held_n[0][0]))
    newton_i = run("newton_iterated", on_spring(nonlinear=True, k=K_NONLINEAR, position_error=1e-7, start=xn + 0.005))
    if rel(settled("newton_iterated", newton_i, K_NONLINEAR, settle=1e-6), xn) > 1e-4:
        fail("Newton, iterated coupling: another equilibrium")
    # Fixed-point iterations held at +d: the Newton run's field (a coil of
    # 2000 A: the fixed-point passes of this plunger stall above the bound
    # when it saturates deeply, with or without motion).
    def fixed_point_input(analysis, method):
        text = eddy.control((plunger.D, 0.0), False, True, FIXED_POINT_AMPS)
        text = replace(text, "1 0 0 0 3 1 0 0", analysis)
        return replace(text, "1.0e-4 1.0 20 0 0 0 0 0", "1.0e-6 1.0 200 0 0 0 0 %d" % method)
    reference = eddy.results(run("newton_at_d", fixed_point_input("1 0 0 0 3 1 0 0", 0)))
    for name, analysis, method in [("fixed_point", "1 0 0 0 3 1 0 0", 1), ("stored_h", "1 0 0 0 3 3 0 0", 0)]:
        text = fixed_point_input(analysis, method)
        got = eddy.results(run(name, text))
        if rel(got[0][0], reference[0][0]) > 1e-4 or rel(got[1][0], reference[1][0]) > 1e-5:
            fail("%s held at +d: %r, Newton %r" % (name, got, reference))

    # Iterated coupling in transient steps.
    # Every step is the step of its final positions: a prescribed motion
    # through the body's positions gives the same fields.
    start = x + 0.005
    few = run("transient_iterated_steps", on_spring(transient=True, position_error=1e-9, steps=4, start=start))
    path = [(0.0, start)] + [(r[0], r[1]) for r in motion_rows(few)]
    got, ref = eddy.results(few), eddy.results(run("transient_along", along(path, 4)))
    print("transient iterated steps at %r: force %r, prescribed %r; heat %r, prescribed %r"
          % ([p[1] for p in path], got[0], ref[0], got[2], ref[2]))
    if len(got[0]) != 3 or len(ref[0]) != 3 or \
            any(rel(a, b) > 1e-7 for a, b in zip(got[0] + got[2], ref[0] + ref[2])):
        fail("transient iterated coupling: the steps differ from the prescribed motion through their positions")
    # Explicit and iterated coupling of the same body: the gap halves with dt.
    gaps = []
    for dt in (1.0, 0.5):
        steps = int(round(8 / dt))
        paths = [motion_rows(run("transient_%s_dt%g" % (name, dt),
                                 on_spring(transient=True, position_error=error, steps=steps, start=start,
                                           mechanics=ITERATED, dt=dt)))
                 for name, error in (("explicit", 0.0), ("iterated", 1e-9))]
        gaps.append(max(abs(a[1] - b[1]) for a, b in zip(*paths) if abs(a[0] - round(a[0])) < 1e-9))
    print("explicit against iterated coupling over 8 s: largest gap %r at dt = 1 s, %r at dt = 0.5 s" % tuple(gaps))
    if not 0.3 < gaps[1] / gaps[0] < 0.7:
        fail("transient coupling: explicit and iterated do not meet as the step shrinks: %r" % gaps)
    # Settled: the static equilibrium.
    iterated_t = run("transient_iterated", on_spring(transient=True, position_error=1e-9, start=start))
    xit = settled("transient_iterated", iterated_t, K, settle=3e-6, printed=STEPS - 1)
    if rel(xit, x) > 1e-4:
        fail("transient iterated: the body settles at %r, the static run at %r" % (xit, x))

    # With CONST_DISPLACEMENT it stops at input.
    text = replace(on_spring(transient=True, position_error=1e-7), "%r 0 0 0 0 0\n* NO_SPRINGS" % (ITERATED[0] * K),
                   "%r 0 0 0 0 0.001\n* NO_SPRINGS" % (ITERATED[0] * K))
    rundir = eddy.prepare(work, "transient_iterated_refused", text, base)
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    if status == 0 or ("CONST_DISPLACEMENT: a constant displacement per step without sliding surfaces is not "
                       "defined: it fits each step's length to the displacement of a sliding rotor") \
            not in message or os.path.exists(os.path.join(rundir, "mesh_data")):
        fail("transient iterated coupling: status %d, %r" % (status, message))

    # No force, no spring: the body stays where the mesh was read.
    still = eddy.results(run("still", on_spring(factor=0.0, springs=0)))
    rest = eddy.results(run("at_rest", eddy.control(None, False, False), base_plain))
    if any(r[1] != 0.0 for r in motion_rows(os.path.join(work, "still"))):
        fail("a body without force moved")
    if still[0][-1] != rest[0][0] or still[1][-1] != rest[1][0]:
        fail("the body at 0 gives %r, the run without motion %r" % (still, rest))


if __name__ == "__main__":
    main()
