"""The iterated coupling (POSITION_ERROR) of a sliding rotor of constant
displacement per step (CONST_DISPLACEMENT) in transient steps.

The eddy-current brake of ../sliding_rotor_jxb_brake (a non-magnetic
conducting rotor spinning in the held stator field, turned by the J x B
torque of its eddy currents, FORCE_TYPE 1, REGION_FACTOR 2), driven by a
constant torque TM (CONST_FORCE) larger than the drag, so that it turns on.
Every step moves the rotor by D degrees and lasts the time tau in which the
theta method of the equation of motion (0.5) covers D; each iterate of the
position iteration fits tau anew, and the step's matrices, old level and
loads are formed again at the iterate's time and length. Every check runs
with the field's steps at theta 1 and at theta 2/3: below 1 the old level
keeps the sliding block of the step's start, whose product with the old
solution is kept when the iterate's position gives the block another
profile (read through the new profile, the old values broke the solves of
the iterates after the first wherever the profile changed).

- Positions THETA0 + k D exactly (the motion file's nine digits).
- Mechanics: J (v^2 - v0^2) / 2 = (TM + (F0 + F1) / 2) D in every step, F0
  the magnetic torque of the step's start (the J x B torque printed for the
  step before) and F1 that of its end (the motion file's).
- Each step ends on the J x B torque of its own currents (to 1e-6 of the
  largest): the iterates go on until the step's length has settled, not
  only its position, which CONST_DISPLACEMENT fixes from the first iterate.
- Energy: from the time T1 on (the currents of switching the field on have
  decayed), the work of the driving torque equals the kinetic energy gained
  plus the Joule heat of the eddy currents (the printed heat of the modelled
  half, times 2, over the steps' own lengths) within 2 %, and the work of
  the magnetic torque is minus that heat within 2 %.
- The step length the run starts from is only the first iterate's guess:
  runs that start from DT and from 4 DT agree (to 1e-6; with the step
  matrices left at the guessed length they differed by 25 times a value).
- CYCLE (the sources' loads of the first CYCLE steps stored and replayed):
  with the field held the cyclic run (theta 2/3) meets the energy checks
  above and is the run without CYCLE. With magnetizations rising as
  1 + RISE t, each step of the first cycle stores its loads at the time
  its iterates settled on, and every later step takes them back: the
  cyclic run equals the run without CYCLE whose magnetizations follow the
  piecewise linear function through the replayed values at the cyclic
  run's step times (to 1e-6; it differs from the rising run without CYCLE
  by 0.3 after the first cycle, and not at all within it).
- As the displacement shrinks, the iterated run and the explicit run (no
  POSITION_ERROR: each step driven by the torque of its start) meet: their
  speeds at the end angle differ by half as much at D / 2 as at D (1.7 to
  2.3 times less: the explicit coupling is of first order).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_case")
motion = qvlib.sibling_case("sliding_rotor_motion", "sliding_rotor_motion_case")
brake = qvlib.sibling_case("sliding_rotor_jxb_brake", "sliding_rotor_jxb_brake_case")

D = 0.9        # degrees per step
TM = 2.0e-4    # N m, the driving torque (the drag is about 9e-5 N m)
STEPS = 60     # to THETA0 + 54 degrees, about 0.013 s
ERROR = 1e-12  # POSITION_ERROR (with FORCE_TYPE 1 also the bound on the change of the step's time, s)
THETAS = (1.0, 2.0 / 3.0)  # theta of the field's steps
CYCLE = 4      # steps of the sources' period (CYCLE)
RISE = 100.0   # 1/s: the magnetizations of the replay check grow as 1 + RISE t


def held_functions():
    """The time functions that hold the stator blocks' magnetizations."""
    return "".join(machine.wave(j + 3, c0=machine.M0 * math.cos(math.radians(a)))
                   for j, a in enumerate(machine.TEETH))


def rising_functions():
    """The blocks' magnetizations times 1 + RISE t."""
    return "".join(machine.wave(j + 3, c0=machine.M0 * math.cos(math.radians(a)),
                                c1=RISE * machine.M0 * math.cos(math.radians(a)))
                   for j, a in enumerate(machine.TEETH))


def table_functions(points):
    """The blocks' magnetizations times the piecewise linear g through
    points (time, g)."""
    return "".join("* TIME_ID * OPTION *\n%d 1\n* NO_TIME_POINTS * CYCLE *\n%d 0\n" % (j + 3, len(points))
                   + "".join("%r %r\n" % (t, g * machine.M0 * math.cos(math.radians(a))) for t, g in points)
                   for j, a in enumerate(machine.TEETH))


def run_input(d, steps, position_error, guess, theta, cycle=0, functions=None):
    """The brake driven by TM, D per step; the first step's length guessed
    as guess times the brake's DT (scaled with d); theta of the field's
    steps; CYCLE cycle; functions: the blocks' time functions in place of
    the held ones."""
    text = brake.brake_input(brake.SIGMA, d)
    if functions is not None:
        if held_functions() not in text:
            qvlib.fail("the blocks' time functions are not where this case expects them")
        text = text.replace(held_functions(), functions)
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 %r 0 0 0" % theta)
    first = "\n%r %r 0 0 0 0 0 0\n" % (machine.THETA0, brake.V0)
    mass = "\n%r 0 0 0 0 %r\n" % (brake.J, d)
    if first not in text or mass not in text:
        qvlib.fail("the brake's body cards are not where this case expects them")
    text = text.replace(first, "\n%r %r %r 0 0 0 0 0\n" % (machine.THETA0, brake.V0, position_error))
    text = text.replace(mass, "\n%r %r 0 0 0 %r\n" % (brake.J, TM, d))
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 %d 0 0 0 0 0" % (steps, guess * brake.DT * d / D, cycle))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    return jxb_and_heat_only(text)


def jxb_and_heat_only(text):
    """The printed J x B torque and heat that the checks read, without the
    brake's nodal forces (and their force regions) and magnetic energy,
    which took a third of each run and enter no check (the rotor turns by
    the J x B torque)."""
    if machine.regions() not in text:
        qvlib.fail("the brake's force regions are not where this case expects them")
    text = text.replace(machine.regions(), "")
    return qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 0 0 0")


def run(exe, work, name, level, d, steps, position_error, theta, guess=1.0, cycle=0, functions=None):
    rundir = os.path.join(work, name)
    doc = machine.run_machine(exe, rundir, level,
                              run_input(d, steps, position_error, guess, theta, cycle, functions))
    rows = motion.motion_rows(rundir)
    if len(rows) != steps or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows" % (name, len(rows)))
    if "not converged" in open(os.path.join(rundir, ".stderr")).read():
        qvlib.fail("%s: the run did not converge" % name)
    return doc, rows


def energy(exe, work, theta, cycle=0):
    doc, rows = run(exe, work, "iterated_theta_%g_cycle_%d" % (theta, cycle), 2, D, STEPS, ERROR, theta, cycle=cycle)
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [brake.V0] + [r[2] for r in rows]
    F = [0.0] + [r[3] for r in rows]
    heat = [None] + doc["HEAT"]["JOULE"]["TOTAL"]
    # The torque each step starts from: that of the previous step's
    # solution (0 at the start), printed for the rotor conductor.
    start = [0.0] + [brake.FACTOR * row[5] for row in doc["FORCE_J_B"]["FORCE"][str(machine.ROTOR_IRON)]]
    if len(heat) != STEPS + 1 or len(start) != STEPS + 1:
        qvlib.fail("%d heat and %d torque rows for %d steps" % (len(heat) - 1, len(start) - 1, STEPS))
    moves = max(abs(x[k] - machine.THETA0 - k * D) for k in range(STEPS + 1))
    kinetic = lambda k: 0.5 * brake.J * math.radians(v[k]) ** 2
    mechanics = max(abs(kinetic(k) - kinetic(k - 1) - (TM + 0.5 * (start[k - 1] + F[k])) * math.radians(D))
                    for k in range(1, STEPS + 1)) / kinetic(STEPS)
    own = max(abs(F[k] - start[k]) for k in range(1, STEPS + 1)) / max(abs(f) for f in start)
    print("theta %g, CYCLE %d, iterated: positions THETA0 + k D to %.1e deg; kinetic energy of each step against the "
          "trapezoid of its torques %.1e of the end's; end torques against the J x B torque of the steps' own "
          "currents %.1e" % (theta, cycle, moves, mechanics, own))
    if moves > 1e-6 or mechanics > 1e-6 or own > 1e-6:
        qvlib.fail("theta %g, the steps: positions off by %.3e deg, kinetic energy off by %.3e, end torques off by "
                   "%.3e" % (theta, moves, mechanics, own))
    k1 = next(k for k in range(STEPS + 1) if t[k] >= brake.T1)
    drive = TM * math.radians(x[-1] - x[k1])
    gained = kinetic(STEPS) - kinetic(k1)
    joule = brake.FACTOR * sum(0.5 * (heat[k - 1] + heat[k]) * (t[k] - t[k - 1]) for k in range(k1 + 1, STEPS + 1))
    magnetic = sum(0.5 * (start[k - 1] + F[k]) * math.radians(D) for k in range(k1 + 1, STEPS + 1))
    print("from %.4f s to %.4f s (speed %.1f -> %.1f deg/s): work of the drive %.6e J, kinetic energy gained %.6e J "
          "+ Joule heat %.6e J (%.3f %%); work of the magnetic torque %.6e J against the heat (%.3f %%)"
          % (t[k1], t[-1], v[k1], v[-1], drive, gained, joule, 100.0 * ((gained + joule) / drive - 1.0), magnetic,
             100.0 * (-magnetic / joule - 1.0)))
    if not (v[-1] > v[k1] and joule > 0.2 * drive and gained > 0.2 * drive):
        qvlib.fail("the rotor is not both driven and braked: speed %.1f -> %.1f deg/s" % (v[k1], v[-1]))
    if abs((gained + joule) / drive - 1.0) > 0.02 or abs(-magnetic / joule - 1.0) > 0.02:
        qvlib.fail("the drive's work %.6e J is not the kinetic energy %.6e J plus the heat %.6e J"
                   % (drive, gained, joule))
    return rows


def same_rows(a, b):
    """The largest difference of two runs' motion rows, each column against
    its largest value."""
    return max(abs(p - q) / max(abs(r[c]) for r in a) for ra, rb in zip(a, b) for c, (p, q) in enumerate(zip(ra, rb)))


def cyclic_energy(exe, work, theta, rows):
    """With the field held, CYCLE repeats the same loads: the cyclic run
    meets the energy checks and is the run without CYCLE."""
    worst = same_rows(rows, energy(exe, work, theta, CYCLE))
    print("theta %g: CYCLE %d against the run without it: rows agree to %.1e" % (theta, CYCLE, worst))
    if worst > 1e-9:
        qvlib.fail("theta %g: the held field's run with CYCLE %d differs from the one without by %.3e"
                   % (theta, CYCLE, worst))


def cyclic_replay(exe, work, theta):
    """Magnetizations rising as 1 + RISE t: CYCLE takes the loads of the
    first CYCLE steps, each summed at the time its step settled on, over and
    over. The run is then the run without CYCLE whose magnetizations follow
    the piecewise linear g through (t_k, 1 + RISE t_j), t_k the cyclic run's
    step times and j = ((k - 1) mod CYCLE) + 1 (the old level of a step the
    value of the step before)."""
    steps = 3 * CYCLE
    _, cyclic = run(exe, work, "replay_cyclic_theta_%g" % theta, 1, D, steps, ERROR, theta, cycle=CYCLE,
                    functions=rising_functions())
    t = [0.0] + [r[0] for r in cyclic]
    points = [(0.0, 1.0)] + [(t[k], 1.0 + RISE * t[(k - 1) % CYCLE + 1]) for k in range(1, steps + 1)]
    _, table = run(exe, work, "replay_table_theta_%g" % theta, 1, D, steps, ERROR, theta,
                   functions=table_functions(points))
    _, rising = run(exe, work, "replay_rising_theta_%g" % theta, 1, D, steps, ERROR, theta,
                    functions=rising_functions())
    worst = same_rows(cyclic, table)
    first = same_rows(cyclic[:CYCLE], rising[:CYCLE])
    later = same_rows(cyclic[CYCLE:], rising[CYCLE:])
    print("theta %g, CYCLE %d of rising magnetizations: rows against the replayed table %.1e; against the rising "
          "run without CYCLE %.1e over the first cycle, %.1e after it" % (theta, CYCLE, worst, first, later))
    if worst > 1e-6 or first > 1e-9 or later < 1e-4:
        qvlib.fail("theta %g: the cyclic run of rising magnetizations differs from the replayed table by %.3e (from "
                   "the rising run by %.3e over the first cycle, %.3e after it)" % (theta, worst, first, later))


def guessed_length(exe, work, theta):
    """The step's length is fitted by every iterate: the length the run is
    given for its first step does not matter."""
    _, a = run(exe, work, "guess_1_theta_%g" % theta, 1, D, 10, ERROR, theta)
    _, b = run(exe, work, "guess_4_theta_%g" % theta, 1, D, 10, ERROR, theta, 4.0)
    worst = same_rows(a, b)
    print("first step's length guessed as DT and as 4 DT: rows agree to %.1e" % worst)
    if worst > 1e-6:
        qvlib.fail("the runs from two guessed step lengths differ by %.3e" % worst)


def explicit_limit(exe, work, theta):
    """The iterated and the explicit coupling meet as D shrinks."""
    gaps = []
    for d, steps in ((D, STEPS // 2), (D / 2, STEPS)):
        _, it = run(exe, work, "iterated_%g_theta_%g" % (d, theta), 1, d, steps, ERROR, theta)
        _, ex = run(exe, work, "explicit_%g_theta_%g" % (d, theta), 1, d, steps, 0.0, theta)
        if abs(it[-1][1] - ex[-1][1]) > 1e-6 or abs(it[-1][1] - machine.THETA0 - steps * d) > 1e-6:
            qvlib.fail("the runs of %g deg end at %.6f and %.6f deg" % (d, it[-1][1], ex[-1][1]))
        gaps.append(it[-1][2] - ex[-1][2])
        print("D = %g deg: end speed iterated %.5f deg/s, explicit %.5f deg/s" % (d, it[-1][2], ex[-1][2]))
    ratio = gaps[0] / gaps[1]
    print("gap of the speeds %.4f -> %.4f deg/s (ratio %.2f)" % (gaps[0], gaps[1], ratio))
    if not 1.7 <= ratio <= 2.3:
        qvlib.fail("the iterated and the explicit runs do not meet at first order (ratio %.2f)" % ratio)


def main(exe, work):
    for theta in THETAS:
        rows = energy(exe, work, theta)
        # At theta 1 the old level takes no loads; below it the cyclic
        # run's old level is the load of the step before.
        if theta != 1.0:
            cyclic_energy(exe, work, theta, rows)
        cyclic_replay(exe, work, theta)
        guessed_length(exe, work, theta)
        explicit_limit(exe, work, theta)
    print("sliding rotor displacement transient: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
