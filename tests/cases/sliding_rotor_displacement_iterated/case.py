"""A free sliding rotor of constant displacement per step (CONST_DISPLACEMENT)
coupled to the field by the position iteration (POSITION_ERROR).

The free rotor of ../sliding_rotor_const_displacement (the held stator field,
moment of inertia J, the nodal torque of the rotor, REGION_FACTOR 2, theta
0.5, static steps) iterated with the field within each step: every iterate
of a step puts the rotor D degrees on and fits the step's length tau to the
torque at both ends of the step, T0 (the start's) and T1 (the iterate's).

- Every step moves the body by exactly D; the first, with no torque at its
  start, keeps the body's speed (0) and the step's length, every later one
  takes the time tau = 2 D / (v0 + v) of the trapezoidal position rule.
- Energy: with the torque of both ends, J (v^2 - v0^2) / 2 = (T0 + T1) D / 2,
  so the kinetic energy at the end is the trapezoidal sum of the torque curve
  T(theta) at the steps' positions, which a run that turns the rotor by a
  prescribed motion through the same positions gives (the field of a
  position does not depend on the time in the held field): to 1e-6 (it
  reaches 3e-9), where the rectangles of either end's torque are 3.6e-4
  away. The explicit coupling, which holds the body in its first step and
  drives every later step by the torque of its start at both ends, gives the
  rectangle sum of the starts' torques (to 1e-6).
- The stator's magnetization ramped as 1 + RAMP t: the torque at a position
  scales by (1 + RAMP t)^2 with t the end of the step, which each iterate
  moves; the kinetic energy is the trapezoidal sum of those torques at the
  steps' times and positions (to 1e-6): each iterate takes the step's loads
  at its own time.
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

D = motion.SWEEP   # degrees per step: the positions of the torque curve
STEPS = 41         # THETA0 .. THETA0 + 20 degrees
DT = 0.01          # s, the first step's length


def body(position_error):
    return motion.body(position_error=position_error).replace(
        "\n%r 0 0 0 0 0\n* NO_SPRINGS" % motion.J, "\n%r 0 0 0 0 %r\n* NO_SPRINGS" % (motion.J, D))


def run(exe, work, name, position_error):
    text = motion.held_field_input(STEPS, DT, body(position_error))
    if ("0 %r\n* NO_SPRINGS" % D) not in text:
        qvlib.fail("no CONST_DISPLACEMENT in the mechanical data")
    machine.run_machine(exe, os.path.join(work, name), 1, text)
    rows = motion.motion_rows(os.path.join(work, name))
    if len(rows) != STEPS or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows" % (name, len(rows)))
    return rows


RAMP = 1.0  # 1/s: the ramped magnetization M0 (1 + RAMP t)


def ramped(exe, work, T):
    """The stator's magnetization ramped in time: the field of the linear
    machine, and so the torque at a position, scales by (1 + RAMP t)^2, t the
    time at the end of the step, which each iterate fits anew (the step's
    loads are taken at it)."""
    text = motion.held_field_input(STEPS, DT, body(1e-6))
    for j, a in enumerate(machine.TEETH):
        m = machine.M0 * math.cos(math.radians(a))
        text = qvlib.swap(text, machine.wave(j + 3, c0=m), machine.wave(j + 3, c0=m, c1=m * RAMP))
    # The iterates converge on the step's time as the field converges.
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-10 1.0 30 0 0 0 0 0")
    machine.run_machine(exe, os.path.join(work, "ramped"), 1, text)
    rows = motion.motion_rows(os.path.join(work, "ramped"))
    if len(rows) != STEPS:
        qvlib.fail("ramped: the motion file holds %d rows" % len(rows))
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    F = lambda k: motion.FACTOR * (1.0 + RAMP * t[k]) ** 2 * T[k]
    kinetic = 0.5 * motion.J * math.radians(v[-1]) ** 2
    work_done = sum(0.5 * (F(k - 1) + F(k)) * math.radians(D) for k in range(2, STEPS + 1))
    held = sum(0.5 * motion.FACTOR * (T[k - 1] + T[k]) * math.radians(D) for k in range(2, STEPS + 1))
    moves = max(abs(x[k] - machine.THETA0 - k * D) for k in range(STEPS + 1))
    print("ramped magnetization: end at %.4f s, %.4f deg; kinetic energy %.8e J, trapezoids of (1 + RAMP t)^2 T at "
          "the steps' ends %.8e J (%.1e), of the held field's T %.8e J"
          % (t[-1], x[-1], kinetic, work_done, abs(kinetic / work_done - 1.0), held))
    if moves > 1e-6 or abs(kinetic / work_done - 1.0) > 1e-6 or abs(held / work_done - 1.0) < 0.1:
        qvlib.fail("ramped: positions off by %.3e deg, kinetic energy %.8e J against the work %.8e J"
                   % (moves, kinetic, work_done))


def main(exe, work):
    T = motion.torque_curve(exe, work)
    if len(T) < STEPS + 1:
        qvlib.fail("the torque curve is shorter than the run")
    rows = run(exe, work, "iterated", 1e-6)
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    moves = max(abs(x[k] - machine.THETA0 - k * D) for k in range(STEPS + 1))
    lengths = max(abs((t[k] - t[k - 1]) - 2.0 * D / (v[k - 1] + v[k])) / (t[k] - t[k - 1]) for k in range(2, STEPS + 1))
    print("iterated: positions THETA0 + k D to %.1e deg; first step %g s at %g deg/s; later step lengths "
          "2 D / (v0 + v) to %.1e" % (moves, t[1], v[1], lengths))
    if moves > 1e-6 or abs(t[1] - DT) > 1e-12 or v[1] != 0.0 or lengths > 1e-6:
        qvlib.fail("the iterated steps: positions off by %.3e deg, first step %r s at %r deg/s, lengths off by %.3e"
                   % (moves, t[1], v[1], lengths))
    kinetic = 0.5 * motion.J * math.radians(v[-1]) ** 2
    trapezoids = sum(0.5 * motion.FACTOR * (T[k] + T[k + 1]) * math.radians(D) for k in range(1, STEPS))
    rectangles = sum(motion.FACTOR * T[k] * math.radians(D) for k in range(1, STEPS))
    print("kinetic energy %.8e J; trapezoidal work of the torque curve %.8e J (%.1e); rectangles %.8e J (%.1e)"
          % (kinetic, trapezoids, abs(kinetic / trapezoids - 1.0), rectangles, abs(kinetic / rectangles - 1.0)))
    if abs(kinetic / trapezoids - 1.0) > 1e-6 or abs(rectangles / trapezoids - 1.0) < 1e-4:
        qvlib.fail("the kinetic energy %.8e J against the trapezoidal work %.8e J" % (kinetic, trapezoids))
    # The explicit coupling holds the body in its first step (no torque at
    # either end) and then drives each step by the torque of its start.
    explicit = run(exe, work, "explicit", 0.0)
    e = 0.5 * motion.J * math.radians(explicit[-1][2]) ** 2
    starts = sum(motion.FACTOR * T[k] * math.radians(D) for k in range(0, STEPS - 1))
    print("explicit coupling: end angle %.4f deg, kinetic energy %.8e J, the rectangles of the steps' starts %.8e J "
          "(%.1e)" % (explicit[-1][1], e, starts, abs(e / starts - 1.0)))
    if abs(explicit[-1][1] - machine.THETA0 - (STEPS - 1) * D) > 1e-6 or abs(e / starts - 1.0) > 1e-6:
        qvlib.fail("the explicit coupling's kinetic energy %.8e J against the rectangle sum %.8e J" % (e, starts))
    ramped(exe, work, T)
    print("sliding rotor displacement iterated: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
