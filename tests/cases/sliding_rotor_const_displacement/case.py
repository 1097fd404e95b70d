"""A free sliding rotor that moves by a constant angle per step
(CONST_DISPLACEMENT), each step's length fitted to it.

The free rotor of ../sliding_rotor_motion (the held stator field, moment of
inertia J, the nodal torque of the rotor, REGION_FACTOR 2, explicit
coupling, theta 0.5) with CONST_DISPLACEMENT D degrees:

- the first step, with no torque yet, holds the body at rest (a body at
  rest under no force stays) and keeps the step length; every later step
  moves it by exactly
  D, in the time tau in which D = v0 tau + (T / m) tau^2 / 2 with T the
  torque fed to the step (that of the previous step's solution), and ends
  at v = v0 + (T / m) tau; the times in the motion file add up the taus;
- energy: the kinetic energy at the end equals the work of the torque
  curve T(theta) (a sweep with the rotor turned by a prescribed motion)
  from THETA0 to the end angle within 2 %;
- a transient run (theta 1, no conductors) takes the same path.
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

D = 0.5      # degrees per step
STEPS = 51   # THETA0 .. THETA0 + 25 degrees
DT = 0.01    # s, the first step's length


def body():
    return motion.body().replace("\n%r 0 0 0 0 0\n* NO_SPRINGS" % motion.J,
                                 "\n%r 0 0 0 0 %r\n* NO_SPRINGS" % (motion.J, D))


def run(exe, work, name, transient):
    text = motion.held_field_input(STEPS, DT, body())
    if ("0 %r\n* NO_SPRINGS" % D) not in text:
        qvlib.fail("no CONST_DISPLACEMENT in the mechanical data")
    if transient:
        text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)
    doc = machine.run_machine(exe, os.path.join(work, name), 1, text)
    rows = motion.motion_rows(os.path.join(work, name))
    if len(rows) != STEPS or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows" % (name, len(rows)))
    # The post-processing replays each step where the body was: its rotor
    # torque is the one fed to the next step.
    printed = motion.rotor_torque(doc)
    scale = max(abs(r[3]) for r in rows)
    fed = max(abs(rows[k][3] - motion.FACTOR * printed[k - 1]) for k in range(1, STEPS))
    print("%s: the printed rotor torque against the torque fed to the next step: %.2e of %.4e N m" % (name, fed, scale))
    if len(printed) != STEPS or fed > 1e-6 * scale:
        qvlib.fail("%s: the torque fed to the rotor differs from the printed rotor torque by %.3e" % (name, fed))
    return rows


def main(exe, work):
    T = motion.torque_curve(exe, work)
    rows = run(exe, work, "static", False)
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    F = [0.0] + [r[3] for r in rows]
    m = motion.J * math.pi / 180.0
    worst = 0.0
    for k in range(1, STEPS + 1):
        tau = t[k] - t[k - 1]
        if k == 1:
            worst = max(worst, abs(tau - DT) / DT, abs(v[1]), abs(x[1] - x[0]))
            continue
        worst = max(worst, abs(x[k] - x[k - 1] - D) / D)
        a = F[k] / m
        want = (math.sqrt(v[k - 1] ** 2 + 2.0 * a * D) - v[k - 1]) / a
        worst = max(worst, abs(tau - want) / want, abs(v[k] - v[k - 1] - a * tau) / max(abs(v[k]), 1e-30))
    print("%d steps of %g degrees: end angle %.4f deg at %.5f s, %.4f deg/s; steps, lengths and speeds met to %.1e"
          % (STEPS, D, x[-1], t[-1], v[-1], worst))
    if worst > 1e-6:
        qvlib.fail("the steps leave the constant displacement by %.3e" % worst)
    if abs(t[-1] - STEPS * DT) < 1e-6:
        qvlib.fail("the step lengths were not fitted: the run ends at %.5f s" % t[-1])
    kinetic = 0.5 * motion.J * math.radians(v[-1]) ** 2
    w = motion.work_of(T, x[-1])
    print("kinetic energy %.6e J, work of the torque curve %.6e J (%.3f %%)" % (kinetic, w, 100.0 * (kinetic / w - 1.0)))
    if abs(kinetic / w - 1.0) > 0.02:
        qvlib.fail("kinetic energy %.6e J against the work %.6e J" % (kinetic, w))
    moving = run(exe, work, "transient", True)
    diff = max(abs(a - b) / max(abs(b), 1e-30) for ra, rb in zip(moving, rows) for a, b in zip(ra, rb) if b != 0.0)
    print("transient run (theta 1): largest relative difference to the static path %.1e" % diff)
    if diff > 1e-6:
        qvlib.fail("the transient rotor leaves the static path by %.3e" % diff)
    print("sliding rotor constant displacement: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
