"""The periodic start vector (TP_STEP) with a rotor turned by its equation
of motion.

The eddy-current brake of ../sliding_rotor_jxb_brake (a non-magnetic
conducting rotor behind a sliding surface in the stator field held at its
value of t = 0, a mechanical system turning it by the J x B torque of its
currents, FORCE_TYPE 1, REGION_FACTOR 2), faster: SPEED degrees per second,
a turn in PERIOD steps, TP_STEP = PERIOD (in the rotor's frame its currents
repeat each turn, in the stator's the field stands: the solution of one turn
back is the periodic state's solution), two turns.

- A rotor of a moment of inertia so large that its speed stays SPEED (the
  brake's torque changes it by 1e-8) gives the Joule heat and the J x B
  torque of every step of the run that turns it at SPEED by a prescribed
  motion, to 1e-6, with explicit coupling and with the position iteration
  (whose steps start the body's first iterate from its state of one turn
  back, kept beside the solution in the periodic files); every solve of the
  second turn starts from the solution of one turn back.
- Energy: a rotor of moment of inertia J driven by the constant torque
  DRIVE (CONST_FORCE) against the brake speeds up; once the currents of
  switching the field on have decayed (from T1 on) the work of the drive
  equals the gain of kinetic energy plus the Joule heat of the eddy
  currents within 2 %, in the position iteration on the mesh of level 2
  (level 1 leaves 1.7 %).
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

SPEED = 18000.0   # deg/s at the start: 4.5 degrees per step
DT = 2.5e-4       # s
PERIOD = 80       # steps per turn
STEPS = 2 * PERIOD
HEAVY = 1.0       # kg m^2: the speed stays SPEED
J = 2.0e-7        # kg m^2, the driven rotor
DRIVE = 6.0e-4    # N m, twice the brake's torque at SPEED
T1 = 0.005        # s: the switch-on currents have decayed
ERROR = 1.0e-7    # degrees (POSITION_ERROR of the position iteration)


def rotor(inertia, position_error, drive=0.0):
    """The mechanical system of the rotor (time item 2)."""
    return ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n%r %r %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r %r 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n1 %r 0 1\n"
            % (machine.THETA0, SPEED, position_error, inertia, drive, brake.FACTOR))


def run(exe, work, name, item, level=1):
    """The brake over STEPS steps with TP_STEP = PERIOD, the rotor turned by
    the time item 2 given; returns (Joule heat, J x B torque, motion rows,
    solves started from the periodic start vector)."""
    text = brake.brake_input(brake.SIGMA)
    if brake.body() not in text:
        qvlib.fail("the brake's rotor is not where this case expects it")
    text = text.replace(brake.body(), item)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 %d 0" % (STEPS, DT, PERIOD))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)
    # The printed J x B torque and heat that the checks read, without the
    # brake's nodal forces (and their force regions) and magnetic energy,
    # which took a third of each run and enter no check.
    if machine.regions() not in text:
        qvlib.fail("the brake's force regions are not where this case expects them")
    text = qvlib.with_card(text.replace(machine.regions(), ""), "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY",
                           "1 0 0 0")
    rundir = os.path.join(work, name)
    doc = machine.run_machine(exe, rundir, level, text)
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    jxb = [r[5] for r in doc["FORCE_J_B"]["FORCE"][str(machine.ROTOR_IRON)]]
    rows = motion.motion_rows(rundir) if os.path.exists(os.path.join(rundir, "motion")) else []
    taken = open(os.path.join(rundir, "output"), errors="replace").read().count("*** set periodic initial value ***")
    if len(heat) != STEPS or len(jxb) != STEPS:
        qvlib.fail("%s: %d heat and %d torque rows for %d steps" % (name, len(heat), len(jxb), STEPS))
    return heat, jxb, rows, taken


def constant_speed(exe, work):
    given = run(exe, work, "given_speed", machine.wave(2, c0=machine.THETA0, c1=SPEED))
    failures = []
    for coupling, error in (("explicit coupling", 0.0), ("position iteration", ERROR)):
        heat, jxb, rows, taken = run(exe, work, "heavy_" + coupling.split()[0], rotor(HEAVY, error))
        drift = max(abs(r[2] - SPEED) for r in rows) / SPEED
        dq = max(abs(a - b) for a, b in zip(heat, given[0])) / max(given[0])
        dt = max(abs(a - b) for a, b in zip(jxb, given[1])) / max(abs(t) for t in given[1])
        print("heavy rotor, %s: speed within %.1e of %g deg/s; Joule heat %.1e and J x B torque %.1e (of the largest) "
              "from the run at given speed; %d and %d of the second turn's %d solves started from one turn back"
              % (coupling, drift, SPEED, dq, dt, taken, given[3], PERIOD))
        if len(rows) != STEPS or drift > 1e-6 or dq > 1e-6 or dt > 1e-6:
            failures.append("%s: the heavy rotor is %.2e (heat), %.2e (torque) off the run at given speed"
                            % (coupling, dq, dt))
        if taken < PERIOD or given[3] < PERIOD:
            failures.append("%s: only %d (given speed: %d) solves started from one turn back"
                            % (coupling, taken, given[3]))
    if failures:
        qvlib.fail("; ".join(failures))


def driven(exe, work):
    heat, jxb, rows, _ = run(exe, work, "driven", rotor(J, ERROR, DRIVE), level=2)
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [SPEED] + [r[2] for r in rows]
    k1 = int(round(T1 / DT))
    work_done = DRIVE * math.radians(x[-1] - x[k1])
    kinetic = 0.5 * J * (math.radians(v[-1]) ** 2 - math.radians(v[k1]) ** 2)
    # Step k's heat (index k - 1) is that of the currents at its end; the
    # trapezoid over the steps from T1 on, the whole machine.
    P = [None] + heat
    joule = brake.FACTOR * sum(0.5 * (P[k - 1] + P[k]) * DT for k in range(k1 + 1, STEPS + 1))
    gap = (kinetic + joule) / work_done - 1.0
    print("driven rotor: speed %.1f -> %.1f deg/s; drive work %.6e J, kinetic energy gained %.6e J, Joule heat "
          "%.6e J (%.3f %%)" % (v[k1], v[-1], work_done, kinetic, joule, 100.0 * gap))
    if len(rows) != STEPS or not v[-1] > 1.1 * v[k1] or not 0.3 < kinetic / work_done < 0.7:
        qvlib.fail("the driven rotor does not speed up as its drive and brake have it (%.1f -> %.1f deg/s)"
                   % (v[k1], v[-1]))
    if abs(gap) > 0.02:
        qvlib.fail("the drive's work %.6e J is not the kinetic energy gained plus the Joule heat, %.6e J"
                   % (work_done, kinetic + joule))


def main(exe, work):
    constant_speed(exe, work)
    driven(exe, work)
    print("periodic start vector with a rotor turned by its equation of motion: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
