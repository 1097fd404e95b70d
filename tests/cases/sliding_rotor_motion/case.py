"""A free rotor behind a sliding surface, turned by its own torque.

The machine of ../sliding_machine_torque (half of a two-pole salient iron
rotor in a stator of six teeth with magnetized blocks, the anti-periodic
condition giving the other half) with the stator field held at its value of
t = 0. The rotor, at rest at THETA0 degrees, is the moving side of the
sliding cylinder and a mechanical system of moment of inertia J about z
(MOTION_TYPE 1: the nodal torque on the rotor elements along the faces,
REGION_FACTOR 2 for the whole machine) turns it, in static steps with
explicit coupling (theta 0.5).

- The torque that drives each step is that of the previous step's solution:
  REGION_FACTOR times the rotor torque that the post-processing prints for
  that step (the line checked against virtual work in the torque case), so
  the replay also puts the rotor where the body was.
- The steps integrate the equation of motion exactly as the theta method
  states it: J (v - v0) / h = torque, x - x0 = h (v + v0) / 2 (rotation in
  degrees, the moment of inertia per degree).
- Against the torque curve T(theta) of a run that turns the rotor by a
  prescribed motion in steps of SWEEP degrees: the kinetic energy at the end
  equals the work of that torque from THETA0 to the end angle within 1 %,
  and the end angle approaches the solution of J theta'' = 2 T(theta) (RK4):
  the explicit coupling lags the torque by one step, so halving the step
  halves the gap (ratio 1.7 to 2.3).
- The displacement file (DISP 1) lists at every step each rotor node turned
  about z by the body's angle from where it was read, and no stator node.
- A transient run (theta 1, no conductors) moves the rotor along the path of
  the static steps; its displacement file (DISP -1) lists the stator nodes
  moved by the inverse of the rotor's turn.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_case")

J = 4.0e-4        # kg m^2, the whole rotor
FACTOR = 2.0      # REGION_FACTOR: the modelled half of the machine
END = 0.4         # s
SWEEP = 0.5       # degrees between the positions of the torque curve
SWEEP_STEPS = 61  # THETA0 .. THETA0 + 30 degrees


def held_field_input(steps, dt, rotor):
    """The machine in static steps of dt from t = 0, the magnetizations held
    at their t = 0 values; rotor: the time item that turns the rotor (id 2)."""
    text = machine.machine_input(36, steps, 0.0)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    turning = "".join(machine.wave(j + 3, c3=machine.M0 * math.sin(math.radians(a)),
                                   c4=machine.M0 * math.cos(math.radians(a)))
                      for j, a in enumerate(machine.TEETH)) + machine.wave(2, c0=0.0, c1=360.0)
    if turning not in text:
        qvlib.fail("the machine's time functions are not where this case expects them")
    held = "".join(machine.wave(j + 3, c0=machine.M0 * math.cos(math.radians(a)))
                   for j, a in enumerate(machine.TEETH))
    return text.replace(turning, held + rotor)


def body(position_error=0.0, force_type=0):
    return ("* TIME_ID * OPTION *\n2 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n%r 0 %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n1 %r 0 %d\n"
            % (machine.THETA0, position_error, J, FACTOR, force_type))


def rotor_torque(doc):
    return [r[5] for r in machine.nodal(doc, "ROTOR")]


def torque_curve(exe, work):
    """T(theta) at THETA0 + SWEEP k, the rotor turned by a prescribed motion."""
    text = held_field_input(SWEEP_STEPS, 1.0, machine.wave(2, c0=machine.THETA0 - SWEEP, c1=SWEEP))
    T = rotor_torque(machine.run_machine(exe, os.path.join(work, "sweep"), 1, text))
    if len(T) != SWEEP_STEPS:
        qvlib.fail("the sweep printed %d torques for %d steps" % (len(T), SWEEP_STEPS))
    if min(T) <= 0.0:
        qvlib.fail("the torque curve changes sign (%.3e): the rotor would not turn on" % min(T))
    return T


def torque_at(T, x, sweep=SWEEP):
    """The torque on the whole rotor at x (degrees) from the curve T sampled
    every `sweep` degrees from THETA0."""
    k = min(max(int((x - machine.THETA0) / sweep), 0), len(T) - 2)
    s = (x - machine.THETA0 - sweep * k) / sweep
    return FACTOR * ((1.0 - s) * T[k] + s * T[k + 1])


def integrated(T, end, n=4000, v0=0.0, sweep=SWEEP):
    """RK4 of J theta'' = 2 T(theta) (theta in degrees), from THETA0 at v0
    deg/s (from rest unless given)."""
    m = J * math.pi / 180.0
    x, v, h = machine.THETA0, v0, end / n
    f = lambda x, v: (v, torque_at(T, x, sweep) / m)
    for _ in range(n):
        k1 = f(x, v)
        k2 = f(x + 0.5 * h * k1[0], v + 0.5 * h * k1[1])
        k3 = f(x + 0.5 * h * k2[0], v + 0.5 * h * k2[1])
        k4 = f(x + h * k3[0], v + h * k3[1])
        x += h / 6.0 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0])
        v += h / 6.0 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1])
    return x


def work_of(T, x1, n=3000, sweep=SWEEP):
    """The work of the torque curve from THETA0 to x1 (trapezoids)."""
    h = (x1 - machine.THETA0) / n
    return sum(0.5 * (torque_at(T, machine.THETA0 + i * h, sweep) + torque_at(T, machine.THETA0 + (i + 1) * h, sweep))
               * math.radians(h) for i in range(n))


def motion_rows(rundir):
    return [[float(v) for v in l.split()] for l in open(os.path.join(rundir, "motion")).read().splitlines()[3:]]


def grid_nodes(path):
    """Node number -> coordinates of a native mesh or geometry file (every
    GRID block of its meshes)."""
    nodes, grid = {}, False
    for line in open(path).read().splitlines():
        f = line.split()
        if f and not f[0].lstrip("-").isdigit():
            grid = f[0] == "GRID"
        elif grid and len(f) == 4:
            nodes[int(f[0])] = [float(v) for v in f[1:]]
    return nodes


def check_displacements(rundir, angles, stator=False):
    """Step k lists every rotor node, turned about z by angles[k] degrees
    from where it was read, and no stator node; stator: every stator node
    moved back by that turn (the rotor's motion seen from the rotor), and no
    rotor node."""
    at = grid_nodes(os.path.join(rundir, "post_geom"))
    listed = len(grid_nodes(os.path.join(rundir, "pre_geom" if stator else "rotor_mesh")))
    steps = []
    for line in open(os.path.join(rundir, "disp")).read().splitlines():
        f = line.split()
        if line.startswith("STEP"):
            steps.append({})
        elif len(f) == 4 and steps and f[0].isdigit():
            steps[-1][int(f[0])] = [float(v) for v in f[1:]]
    if len(steps) != len(angles):
        qvlib.fail("the displacement file holds %d steps for %d" % (len(steps), len(angles)))
    worst = 0.0
    for rows, angle in zip(steps, angles):
        c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        if len(rows) != listed:
            qvlib.fail("%d displacement rows at %g degrees for %d nodes" % (len(rows), angle, listed))
        sign = -1.0 if stator else 1.0
        for n, d in rows.items():
            x, y, z = at[n]
            r = math.hypot(x, y)
            if (r < machine.R_FACE * (1 - 1e-6)) if stator else (r > machine.R_FACE * (1 + 1e-6)):
                qvlib.fail("node %d on the other side has a displacement" % n)
            want = (sign * (c * x - s * y - x), sign * (s * x + c * y - y), 0.0)
            worst = max(worst, max(abs(a - b) for a, b in zip(d, want)))
    print("displacements (DISP %d): %d %s nodes at %d steps, by the body's angle to %.1e m"
          % (-1 if stator else 1, listed, "stator" if stator else "rotor", len(steps), worst))
    if worst > 1e-8:
        qvlib.fail("the rotor nodes' displacements leave the rotation by %.3e m" % worst)


def free_rotor(exe, work, steps, T, displacements=False):
    """One run of the free rotor; returns its end angle and motion rows."""
    name = "free_%d" % steps
    h = END / steps
    text = held_field_input(steps, h, body())
    if displacements:
        text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 1 0 0 0 0 0 0")
    doc = machine.run_machine(exe, os.path.join(work, name), 1, text)
    lines = open(os.path.join(work, name, "motion")).read().splitlines()
    rows = motion_rows(os.path.join(work, name))
    if lines[0] != str(steps + 1) or len(rows) != steps or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %s" % (name, lines[:3]))
    t = [0.0] + [r[0] for r in rows]
    x = [machine.THETA0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    F = [0.0] + [r[3] for r in rows]
    printed = rotor_torque(doc)
    if len(printed) != steps or abs(t[-1] - END) > 1e-9:
        qvlib.fail("%s: %d printed torques, last time %r" % (name, len(printed), t[-1]))
    # The driving torque: that of the previous step's solution (the first
    # step has no solution before it).
    scale = max(abs(f) for f in F)
    fed = max(abs(F[k + 1] - FACTOR * printed[k - 1]) for k in range(1, steps))
    if F[1] != 0.0 or fed > 1e-6 * scale:
        qvlib.fail("%s: the torque fed to the rotor differs from the printed rotor torque by %.3e" % (name, fed))
    m = J * math.pi / 180.0
    worst = 0.0
    for k in range(1, steps + 1):
        worst = max(worst, abs(m * (v[k] - v[k - 1]) / h - F[k]) / scale,
                    abs(x[k] - x[k - 1] - 0.5 * h * (v[k] + v[k - 1])) / (x[-1] - x[0]))
    if worst > 1e-6:
        qvlib.fail("%s: the steps leave the theta method by %.3e" % (name, worst))
    kinetic = 0.5 * J * math.radians(v[-1]) ** 2
    w = work_of(T, x[-1])
    print("%s: %d steps of %g s, end angle %.5f deg, %.4f deg/s; kinetic energy %.6e J, work of the torque "
          "curve %.6e J (%.3f %%); theta method met to %.1e"
          % (name, steps, h, x[-1], v[-1], kinetic, w, 100.0 * (kinetic / w - 1.0), worst))
    if x[-1] < x[0] + 10.0 or abs(kinetic / w - 1.0) > 0.01:
        qvlib.fail("%s: kinetic energy %.6e J against the work %.6e J" % (name, kinetic, w))
    if displacements:
        check_displacements(os.path.join(work, name), x[1:])
    return x[-1], rows


def transient_rotor(exe, work, static_rows):
    """Theta 1 without conductors: every step solves the static field of its
    position, so the rotor takes the path of the static steps."""
    steps = len(static_rows)
    text = qvlib.with_card(held_field_input(steps, END / steps, body()), "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    text = qvlib.with_card(text, "* MESH * CURRENT", "1 0 0 0 0 -1 0 0 0 0 0 0")
    machine.run_machine(exe, os.path.join(work, "transient"), 1, text)
    rows = motion_rows(os.path.join(work, "transient"))
    check_displacements(os.path.join(work, "transient"), [r[1] for r in rows], stator=True)
    worst = max(abs(a - b) / max(abs(b), 1e-30) for ra, rb in zip(rows, static_rows) for a, b in zip(ra, rb) if b != 0.0)
    print("transient run (theta 1): %d steps, largest relative difference to the static path %.1e" % (len(rows), worst))
    if len(rows) != steps or worst > 1e-6:
        qvlib.fail("the transient rotor leaves the static path by %.3e" % worst)


# The iterated coupling with CONST_DISPLACEMENT fits the step's length to
# each iterate: static steps take their loads at the iterate's time again
# (../sliding_rotor_displacement_iterated), transient steps their step
# matrices, old level and loads, with CYCLE too
# (../sliding_rotor_displacement_transient). The dielectric form takes no
# motion: the faces' grid joins the vector potential alone.
ITERATED_DISPLACEMENT = body(position_error=1e-6).replace("\n%r 0 0 0 0 0\n" % J, "\n%r 0 0 0 0 0.5\n" % J)
THETA_1 = ("* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
REFUSED = (
    ("iterated_const_displacement_dielectric", ITERATED_DISPLACEMENT,
     (("* STATIC", "0 0 0 3 2 0 0 0"), THETA_1, ("* POTENTIAL * NODAL_FORCE_OPTION", "2 0 0 0")),
     "Motion in the dielectric analysis (TRANSIENT 3) is not defined: moving, sliding and deforming meshes have no "
     "dielectric terms"),
)


def refusals(exe, work):
    for name, rotor, cards, message in REFUSED:
        text = held_field_input(2, 0.01, rotor)
        for card, values in cards:
            text = qvlib.with_card(text, card, values)
        qvlib.expect_refused_at_input(exe, os.path.join(work, "refused_" + name), text, message)


def main(exe, work):
    T = torque_curve(exe, work)
    (coarse, rows), (fine, _) = free_rotor(exe, work, 40, T, True), free_rotor(exe, work, 80, T)
    transient_rotor(exe, work, rows)
    exact = integrated(T, END)
    ratio = (coarse - exact) / (fine - exact)
    print("J theta'' = 2 T(theta): end angle %.5f deg; gap of the free rotor %.4f deg (40 steps), %.4f deg "
          "(80 steps), ratio %.2f" % (exact, coarse - exact, fine - exact, ratio))
    if not 1.7 <= ratio <= 2.3:
        qvlib.fail("the end angle does not approach the integrated torque at first order (ratio %.2f)" % ratio)
    refusals(exe, work)
    print("sliding rotor motion: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
