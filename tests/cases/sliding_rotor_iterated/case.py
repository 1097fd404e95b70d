"""A free rotor behind a sliding surface whose motion is iterated with the
field within each step (POSITION_ERROR).

The reluctance rotor of ../sliding_rotor_motion (the salient iron rotor in
the stator field held at its value of t = 0, a mechanical system of moment
of inertia J turning it by the nodal torque on the rotor, FORCE_TYPE 0), in
static steps with the theta method of 0.5, iterated: in every step the
rotor is placed at each iterate's angle, the field solved there and the
torque of that field drives the next iterate, until the angle changes by
less than POSITION_ERROR.

- Each step meets the theta method with the torque of the step's start and
  that of its end: the torque printed for the step's own solution (the
  explicit coupling of ../sliding_rotor_motion drives a step by the torque of
  the one before).
- Energy: the kinetic energy at the end equals the work of the torque curve
  T(theta) (a run turning the rotor by a prescribed motion) within 0.2 %.
- The end angle approaches the solution of J theta'' = 2 T(theta) (RK4) at
  second order: halving the step divides the gap by 3.2 to 4.8, and the
  iterated run of 20 steps lies closer than the explicit run of 40.

The eddy-current brake of ../sliding_rotor_jxb_brake, iterated (FORCE_TYPE
1, transient steps): the torque of each step's end is the J x B torque of
the step's own currents, and the kinetic energy the rotor loses equals the
Joule heat of its eddy currents within 2 %.

The same brake in the steady-current analysis with the scalar potential in
the conductors (POTENTIAL 2): with PHI_OPTION 1 a step solves for the
potential itself, with 0 for its time integral; at THETA 1 both are the
same equations, so the iterated bodies' positions, velocities and torques
agree to the solver's tolerance (1e-6 of the largest value), which each
iterate's J x B torque meets only if it takes the potential itself, not a
rate of it, under PHI_OPTION 1.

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

ERROR = 1e-7      # degrees


SWEEP = 0.1       # degrees between the positions of the torque curve
SWEEP_STEPS = 301 # THETA0 .. THETA0 + 30 degrees


def torque_curve(exe, work):
    """T(theta) at THETA0 + SWEEP k, the rotor turned by a prescribed motion
    (finer than ../sliding_rotor_motion's: the gaps below are small)."""
    text = motion.held_field_input(SWEEP_STEPS, 1.0, machine.wave(2, c0=machine.THETA0 - SWEEP, c1=SWEEP))
    T = motion.rotor_torque(machine.run_machine(exe, os.path.join(work, "sweep"), 1, text))
    if len(T) != SWEEP_STEPS or min(T) <= 0.0:
        qvlib.fail("the sweep printed %d torques, the least %.3e" % (len(T), min(T) if T else 0.0))
    return T


def iterated(exe, work, steps, T):
    """One run of the iterated rotor; returns the gap of its end angle to
    the integrated motion with the start it had."""
    name = "iterated_%d" % steps
    h = motion.END / steps
    text = motion.held_field_input(steps, h, motion.body(position_error=ERROR))
    doc = machine.run_machine(exe, os.path.join(work, name), 1, text)
    rows = motion.motion_rows(os.path.join(work, name))
    printed = [motion.FACTOR * t for t in motion.rotor_torque(doc)]
    if len(rows) != steps or len(printed) != steps or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: %d motion rows, %d printed torques" % (name, len(rows), len(printed)))
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    F = [r[3] for r in rows]
    # The torque that ended each step's last advance is that of its own
    # solution, to the change of the last iterate; the step started from
    # that of the step before (0 before the first step: no solution yet).
    scale = max(abs(f) for f in printed)
    own = max(abs(F[k] - printed[k]) for k in range(steps)) / scale
    m = motion.J * math.pi / 180.0
    start = [0.0] + printed
    worst = 0.0
    for k in range(1, steps + 1):
        worst = max(worst, abs(m * (v[k] - v[k - 1]) / h - 0.5 * (start[k - 1] + printed[k - 1])) / scale,
                    abs(x[k] - x[k - 1] - 0.5 * h * (v[k] + v[k - 1])) / (x[-1] - x[0]))
    kinetic = 0.5 * motion.J * math.radians(v[-1]) ** 2
    w = motion.work_of(T, x[-1], sweep=SWEEP)
    # The first step lacks half its start torque: the motion integrated from
    # the start velocity that leaves, -h T(THETA0) / (2 J).
    reference = motion.integrated(T, motion.END, 8000, -h * motion.torque_at(T, machine.THETA0, SWEEP) / (2.0 * m),
                                  SWEEP)
    print("%s: %d steps of %g s, end angle %.5f deg (integrated %.5f), %.4f deg/s; end torque against the step's "
          "own %.1e; theta method %.1e; kinetic energy %.6e J, work %.6e J (%.3f %%)"
          % (name, steps, h, x[-1], reference, v[-1], own, worst, kinetic, w, 100.0 * (kinetic / w - 1.0)))
    if own > 1e-4 or worst > 1e-4:
        qvlib.fail("%s: the steps are not driven by the torque of their own solutions (%.3e, %.3e)"
                   % (name, own, worst))
    if x[-1] < x[0] + 10.0 or abs(kinetic / w - 1.0) > 0.002:
        qvlib.fail("%s: kinetic energy %.6e J against the work %.6e J" % (name, kinetic, w))
    return x[-1] - reference


def brake_body(position_error):
    text = brake.body()
    card = "\n%r %r 0 0 0 0 0 0\n" % (machine.THETA0, brake.V0)
    if card not in text:
        qvlib.fail("the brake's first body card is not where this case expects it")
    return text.replace(card, "\n%r %r %r 0 0 0 0 0\n" % (machine.THETA0, brake.V0, position_error))


def braked(exe, work):
    """The eddy-current brake, iterated: each step ends on the J x B torque
    of its own currents, and the kinetic energy lost is the Joule heat."""
    rundir = os.path.join(work, "brake")
    text = brake.brake_input(brake.SIGMA).replace(brake.body(), brake_body(ERROR))
    doc = machine.run_machine(exe, rundir, 2, text)
    rows = motion.motion_rows(rundir)
    steps, dt = brake.STEPS, brake.DT
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [brake.V0] + [r[2] for r in rows]
    F = [r[3] for r in rows]
    jxb = [brake.FACTOR * row[5] for row in doc["FORCE_J_B"]["FORCE"][str(machine.ROTOR_IRON)]]
    heat = doc["HEAT"]["JOULE"]["TOTAL"]
    if len(rows) != steps or len(jxb) != steps or len(heat) != steps:
        qvlib.fail("%d motion rows, %d J x B rows and %d heat rows for %d steps" % (len(rows), len(jxb), len(heat), steps))
    scale = max(abs(f) for f in jxb)
    own = max(abs(F[k] - jxb[k]) for k in range(steps)) / scale
    m = brake.J * math.pi / 180.0
    start = [0.0] + jxb
    worst = max(abs(m * (v[k] - v[k - 1]) / dt - 0.5 * (start[k - 1] + jxb[k - 1])) / scale
                for k in range(1, steps + 1))
    k1 = int(round(brake.T1 / dt))
    kinetic = lambda k: 0.5 * brake.J * math.radians(v[k]) ** 2
    lost = kinetic(k1) - kinetic(steps)
    P = [None] + heat
    joule = brake.FACTOR * sum(0.5 * (P[k - 1] + P[k]) * dt for k in range(k1 + 1, steps + 1))
    print("brake: end torque against the J x B torque of the step's own currents %.1e, theta method %.1e; speed "
          "%.2f -> %.2f deg/s; kinetic energy lost %.6e J, Joule heat %.6e J (%.3f %%)"
          % (own, worst, v[k1], v[-1], lost, joule, 100.0 * (joule / lost - 1.0)))
    if own > 1e-4 or worst > 1e-4 or not 0.0 < v[-1] < 0.9 * brake.V0:
        qvlib.fail("the braked rotor's steps are not driven by their own J x B torque (%.3e, %.3e)" % (own, worst))
    if abs(joule / lost - 1.0) > 0.02:
        qvlib.fail("the kinetic energy lost %.6e J is not the Joule heat %.6e J" % (lost, joule))


def steady_current_brake(exe, work, phi_option):
    """The iterated brake in the steady-current analysis (no regular mesh),
    POTENTIAL 2 with this PHI_OPTION, on the coarse mesh; its motion rows."""
    text = brake.brake_input(brake.SIGMA).replace(brake.body(), brake_body(ERROR))
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 1")
    text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION", "2 0 %d 0" % phi_option)
    angle = text.index("* SEPERATE_ANGLE(deg) *\n")
    cut = text.index("\n", text.index("\n", angle) + 1) + 1
    text = text[:cut] + "* NO_REGULAR_MESH *\n0\n" + text[cut:]
    rundir = os.path.join(work, "steady_current_phi%d" % phi_option)
    machine.run_machine(exe, rundir, 1, text)
    rows = motion.motion_rows(rundir)
    if len(rows) != brake.STEPS:
        qvlib.fail("PHI_OPTION %d: %d motion rows for %d steps" % (phi_option, len(rows), brake.STEPS))
    return rows


def phi_options(exe, work):
    """PHI_OPTION 1 against PHI_OPTION 0: the same equations at THETA 1."""
    whole, integral = steady_current_brake(exe, work, 1), steady_current_brake(exe, work, 0)
    gaps = []
    for k, what in ((1, "angle"), (2, "velocity"), (3, "torque")):
        scale = max(abs(r[k]) for r in integral)
        gaps.append(max(abs(a[k] - b[k]) for a, b in zip(whole, integral)) / scale)
        if not gaps[-1] <= 1e-6:
            qvlib.fail("steady-current brake: the %s of PHI_OPTION 1 is %.3e of its largest value off PHI_OPTION 0's"
                       % (what, gaps[-1]))
    if not integral[-1][2] < 0.95 * brake.V0:
        qvlib.fail("steady-current brake: the rotor does not slow down (%.3f deg/s)" % integral[-1][2])
    print("steady-current brake, PHI_OPTION 1 against 0: angle, velocity and torque %.1e, %.1e, %.1e of their "
          "largest values apart" % tuple(gaps))


def main(exe, work):
    T = torque_curve(exe, work)
    gaps = [iterated(exe, work, steps, T) for steps in (20, 40, 80)]
    ratios = [gaps[0] / gaps[1], gaps[1] / gaps[2]]
    print("gaps to the integrated motion: %s deg; ratios %.2f, %.2f" % (["%.5f" % g for g in gaps], *ratios))
    if not all(3.0 <= r <= 5.0 for r in ratios):
        qvlib.fail("the iterated rotor does not approach the integrated motion at second order (%s)" % ratios)
    braked(exe, work)
    phi_options(exe, work)
    print("sliding rotor iterated: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
