"""A spinning conducting rotor braked by its own eddy currents, turned by
the J x B torque (FORCE_TYPE 1) behind a sliding surface.

The half machine of ../sliding_machine_torque with the stator field held
at its value of t = 0 (../sliding_rotor_motion): the rotor "iron" is a
non-magnetic conductor (mu_r 1, SIGMA), so the field of the stator blocks
exerts no reluctance torque on it and the only torque is that of the eddy
currents its turning induces. A mechanical system of moment of inertia J
(MOTION_TYPE 1, FORCE_TYPE 1: the J x B torque on the rotor's conductors,
REGION_FACTOR 2 for the whole machine) starts at V0 degrees per second and
is coupled explicitly in transient steps (theta 1).

- The torque fed to each step is REGION_FACTOR times the z torque of the
  J x B force of the previous step's solution, which the post-processing
  prints for the rotor conductor material, and the steps meet the theta
  method of the equation of motion.
- Energy balance: once the currents of switching the field on have decayed
  (from the time T1 on), the kinetic energy the rotor loses equals the
  Joule heat of its eddy currents (the printed heat of the modelled half,
  times 2) integrated over the steps, within 2 %, on the mesh of level 2
  (the J x B torque and the heat are two discrete functionals of the
  field: level 1 leaves 3.2 %, level 2 1.0 %, halving the step changes
  neither).
- The rotor slows down, the torque opposes the velocity, and with the
  conductivity 0 the rotor keeps its speed (no torque).
- Static steps carry no eddy currents: the torque is 0 and the run warns.
- With CONST_DISPLACEMENT every step moves the rotor by the displacement;
  once the drag opposes the motion a step moves it back (the step length
  the time to come back there, as the equation of motion defines it), and
  the run warns.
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

J = 1.0e-7        # kg m^2, the whole rotor
FACTOR = 2.0      # REGION_FACTOR: the modelled half of the machine
SIGMA = 2.0e6     # S/m, the rotor conductor
V0 = 3600.0       # deg/s at the start
STEPS = 80
DT = 2.5e-4       # s
T1 = 0.005        # s: the switch-on currents have decayed


def body(displacement=0.0):
    return ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n%r %r 0 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 %r\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n1 %r 0 1\n"
            % (machine.THETA0, V0, J, displacement, FACTOR))


def brake_input(sigma, displacement=0.0):
    text = motion.held_field_input(STEPS, DT, body(displacement))
    rotor_line = "%d 0 0 0 %g 0 0 0 0 0\n" % (machine.ROTOR_IRON, machine.MU_IRON)
    if rotor_line not in text:
        qvlib.fail("the rotor material is not where this case expects it")
    text = text.replace(rotor_line, "%d 0 0 %r 1 0 0 0 0 0\n" % (machine.ROTOR_IRON, sigma))
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)
    text = qvlib.with_card(text, "*  Q_AVERAGE * HEAT", "0 1 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 2 1 0")
    return text


def run(exe, work, name, sigma, level):
    rundir = os.path.join(work, name)
    doc = machine.run_machine(exe, rundir, level, brake_input(sigma))
    rows = motion.motion_rows(rundir)
    if len(rows) != STEPS or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows" % (name, len(rows)))
    return doc, rows


def static_steps(exe, work):
    """Static steps carry no eddy currents: the J x B torque is 0, the rotor
    keeps its speed, and the run says so."""
    rundir = os.path.join(work, "static")
    text = motion.held_field_input(4, DT, body())
    text = text.replace("%d 0 0 0 %g 0 0 0 0 0\n" % (machine.ROTOR_IRON, machine.MU_IRON),
                        "%d 0 0 %r 1 0 0 0 0 0\n" % (machine.ROTOR_IRON, SIGMA))
    machine.run_machine(exe, rundir, 1, text)
    rows = motion.motion_rows(rundir)
    warned = "FORCE_TYPE 1: static steps carry no eddy currents" in open(os.path.join(rundir, ".stderr")).read()
    print("static steps: speeds %s, warned %s" % ([r[2] for r in rows], warned))
    if len(rows) != 4 or any(r[2] != V0 or r[3] != 0.0 for r in rows) or not warned:
        qvlib.fail("static steps of the J x B rotor: %s, warned %s" % (rows, warned))


def backwards(exe, work):
    """CONST_DISPLACEMENT on the braked rotor: once the drag opposes the
    motion, a step moves the body back by its displacement, in the time it
    takes to come back, and the run says so."""
    rundir = os.path.join(work, "displacement")
    D = 0.9
    machine.run_machine(exe, rundir, 1, brake_input(SIGMA, D))
    rows = motion.motion_rows(rundir)
    x = [machine.THETA0] + [r[1] for r in rows]
    back = [k for k in range(1, len(x)) if x[k] < x[k - 1]]
    moves = max(abs(abs(x[k] - x[k - 1]) - D) for k in range(1, len(x)))
    warned = "CONST_DISPLACEMENT: at" in open(os.path.join(rundir, ".stderr")).read()
    print("CONST_DISPLACEMENT %g deg on the braked rotor: steps of %g deg to %.1e, first step back %s, warned %s"
          % (D, D, moves, back[:1], warned))
    if moves > 1e-6 or not back or not warned:
        qvlib.fail("the braked rotor's constant displacement: steps off by %.3e, back %s, warned %s"
                   % (moves, back[:1], warned))


def main(exe, work):
    doc, rows = run(exe, work, "brake", SIGMA, 2)
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [V0] + [r[2] for r in rows]
    F = [0.0] + [r[3] for r in rows]
    jxb = [row[5] for row in doc["FORCE_J_B"]["FORCE"][str(machine.ROTOR_IRON)]]
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    if len(jxb) != STEPS or len(heat) != STEPS:
        qvlib.fail("%d J x B rows and %d heat rows for %d steps" % (len(jxb), len(heat), STEPS))
    scale = max(abs(f) for f in F)
    fed = max(abs(F[k + 1] - FACTOR * jxb[k - 1]) for k in range(1, STEPS))
    print("torque fed to the rotor against the printed J x B torque: largest %.4e N m, difference %.2e"
          % (scale, fed))
    if F[1] != 0.0 or scale == 0.0 or fed > 1e-6 * scale:
        qvlib.fail("the torque fed to the rotor is not the J x B torque of the previous step (%.3e)" % fed)
    m = J * math.pi / 180.0
    worst = max(abs(m * (v[k] - v[k - 1]) / DT - F[k]) / scale for k in range(1, STEPS + 1))
    worst = max([worst] + [abs(x[k] - x[k - 1] - 0.5 * DT * (v[k] + v[k - 1])) / (x[-1] - x[0])
                           for k in range(1, STEPS + 1)])
    # The motion file's nine digits of the speed bound the check.
    if worst > 1e-5:
        qvlib.fail("the steps leave the theta method by %.3e" % worst)
    k1 = int(round(T1 / DT))
    if not (v[-1] < 0.9 * V0 and v[-1] > 0.0 and all(f < 0.0 for f in F[k1:])):
        qvlib.fail("the rotor is not braked: end speed %.3f deg/s, torques %s" % (v[-1], F[:6]))
    kinetic = lambda k: 0.5 * J * math.radians(v[k]) ** 2
    lost = kinetic(k1) - kinetic(STEPS)
    # Step k's heat (index k - 1) is that of the currents at its end; the
    # trapezoid over the steps from T1 on, the whole machine.
    P = [None] + heat
    joule = FACTOR * sum(0.5 * (P[k - 1] + P[k]) * DT for k in range(k1 + 1, STEPS + 1))
    print("from %.4f s to %.4f s: speed %.2f -> %.2f deg/s; kinetic energy lost %.6e J, Joule heat %.6e J "
          "(%.3f %%)" % (t[k1], t[-1], v[k1], v[-1], lost, joule, 100.0 * (joule / lost - 1.0)))
    if abs(joule / lost - 1.0) > 0.02:
        qvlib.fail("the kinetic energy lost %.6e J is not the Joule heat %.6e J" % (lost, joule))
    _, free = run(exe, work, "sigma0", 0.0, 1)
    drift = max(abs(r[2] - V0) for r in free)
    print("conductivity 0: largest change of speed %.2e deg/s" % drift)
    if drift > 1e-9 * V0:
        qvlib.fail("the rotor without conductivity changes its speed by %.3e deg/s" % drift)
    backwards(exe, work)
    static_steps(exe, work)
    print("sliding rotor J x B brake: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
