"""A free mover behind a translating sliding surface, pushed by its own force.

The box of ../sliding_surface cut by the plane z = 0.5: the stator below
with an iron block (mu_r 100), the mover above with a magnet block (Br along
z) that the iron pulls along x; the periodic shift of the box is 1 m. A
mechanical system of mass M moves the mover along x (its motion's X_TIME_ID
names the body; MOTION_TYPE 1: the nodal force on the mover's elements along
the face), from rest, in static steps.

- Force curve: the mover moved by a prescribed motion in steps of SWEEP m;
  the force on it that the post-processing prints (the x component of the
  rotor row).
- Explicit coupling (theta 0.5): each step is driven by the force of the
  previous step's solution, exactly that printed row; the steps keep the
  theta method; the kinetic energy at the end is the work of the force curve
  from the start to the end position within 2 % (160 steps; 4 % with 80),
  and halving the step halves the lag of the end position behind the
  integrated curve (first order).
- Iterated coupling (POSITION_ERROR): the kinetic energy is the work of the
  force curve within 0.5 %.
- CONST_DISPLACEMENT: the steps after the first (which has no force yet)
  move the mover by exactly D each, their
  lengths fitted; the kinetic energy is the work of the force curve within
  2 %; without conductors its transient steps (THETA 1), explicit and
  iterated, move exactly as its static steps.
- A body that moves no rotor mesh stops when the control input is read
  (the mover on a prescribed motion beside it, or a second body beside the
  mover's), and so does a body across the faces' translation.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

FACE_MAT = 9
MAGNET, IRON, AIR = 1, 2, 3
XS = [i / 16.0 for i in range(17)]
YS = [0.0, 0.25, 0.75, 1.0]
ZS_LOW, ZS_HIGH = [0.0, 0.25, 0.5], [0.5, 0.75, 1.0]
MASS = 1.0e3       # kg
END = 0.8          # s
SWEEP = 1.0 / 64   # m between the positions of the force curve (a quarter grid step)
SWEEP_STEPS = 27   # 0 .. 0.40625 m


def material(c):
    if c[2] < 0.5:
        return IRON if 0.25 < c[0] < 0.625 and 0.25 < c[1] < 0.75 and c[2] > 0.25 else AIR
    return MAGNET if 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75 and c[2] < 0.75 else AIR


def body(position_error=0.0, motion_type=1, time_id=2, displacement=0.0, mass=MASS):
    return ("* TIME_ID * OPTION *\n%d 3\n"
            "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
            "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 0 %r 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n%r 0 0 0 0 %r\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n%d 1.0 %d 0\n%s"
            % (time_id, position_error, mass, displacement, motion_type, 0 if motion_type else 1,
               "" if motion_type else "* MAT_IDS *\n%d\n" % MAGNET))


def line(c0, c1):
    return ("* TIME_ID * OPTION *\n2 0\n"
            "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r %r 0 0 0 0 0\n"
            "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (c0, c1))


def mover_input(steps, dt, items, no_data=2, motion="1 2 0 0 0 0"):
    """Static steps of dt from t = 0; items: the TIME items after the
    constant 1 (the mover's motion names time id 2)."""
    text = qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)],
                               source="* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
                                      "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                                      "%d 0 0.0 0.0 1.0\n" % MAGNET,
                               iccg_conv=1.0e-12, energy=0, magnetic=0)
    text = qvlib.with_card(text, "* STATIC", "1 0 0 0 2 0 0 0")
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 1 0 0")
    text = qvlib.swap(text,
                      "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n0 0 0 0 0 0 0 0\n",
                      "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n1 0 16 %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % FACE_MAT)
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n%d 0\n" % no_data)
    return qvlib.swap(text, "* NO_CURVES *",
                      items + "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                      "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n%s\n"
                      "* ROTOR_MOTION_ID *\n1\n* NO_CURVES *" % motion)


def run(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, material, FACE_MAT)
    return qvlib.run(exe, rundir, text)


def mover_force(doc):
    return [r[0] for r in doc["FORCE_NODAL"]["FORCE"]["ROTOR"]]


def force_curve(exe, work):
    """F(x) at x = SWEEP k, the mover moved by a prescribed motion."""
    F = mover_force(run(exe, os.path.join(work, "sweep"), mover_input(SWEEP_STEPS, 1.0, line(-SWEEP, SWEEP))))
    if len(F) != SWEEP_STEPS or F[0] <= 0.0 or F[-1] >= 0.0:
        qvlib.fail("the force curve has %d points, %.3e N .. %.3e N: no well to move in" % (len(F), F[0], F[-1]))
    print("force curve: %d positions 0 .. %g m, %.4e N .. %.4e N" % (len(F), SWEEP * (SWEEP_STEPS - 1), F[0], F[-1]))
    return F


def integrated(F, end, n=8000):
    """RK4 of M x'' = F(x) from rest at 0."""
    x, v, h = 0.0, 0.0, end / n
    f = lambda x, v: (v, qvlib.curve_value(F, SWEEP, x) / MASS)
    for _ in range(n):
        k1 = f(x, v)
        k2 = f(x + 0.5 * h * k1[0], v + 0.5 * h * k1[1])
        k3 = f(x + 0.5 * h * k2[0], v + 0.5 * h * k2[1])
        k4 = f(x + h * k3[0], v + h * k3[1])
        x += h / 6.0 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0])
        v += h / 6.0 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1])
    return x


def free_mover(exe, work, steps, F, position_error=0.0, tolerance=0.02):
    name = "%s_%d" % ("iterated" if position_error else "free", steps)
    h = END / steps
    doc = run(exe, os.path.join(work, name), mover_input(steps, h, body(position_error)))
    lines = open(os.path.join(work, name, "motion")).read().splitlines()
    rows = qvlib.motion_rows(os.path.join(work, name))
    if lines[0] != str(steps + 1) or len(rows) != steps or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %s" % (name, lines[:3]))
    t = [0.0] + [r[0] for r in rows]
    x = [0.0] + [r[1] for r in rows]
    v = [0.0] + [r[2] for r in rows]
    fed = [0.0] + [r[3] for r in rows]
    printed = mover_force(doc)
    if len(printed) != steps or abs(t[-1] - END) > 1e-9:
        qvlib.fail("%s: %d printed forces, last time %r" % (name, len(printed), t[-1]))
    scale = max(abs(f) for f in printed)
    if position_error:
        # Each step ends on the force of its own solution.
        gap = max(abs(fed[k + 1] - printed[k]) for k in range(steps))
        start = fed[1] - fed[1]
    else:
        # The force of the previous step's solution (none before the first).
        gap = max(abs(fed[k + 1] - printed[k - 1]) for k in range(1, steps))
        start = fed[1]
    if start != 0.0 or gap > 1e-6 * scale:
        qvlib.fail("%s: the force fed to the body differs from the printed mover force by %.3e N" % (name, gap))
    worst = 0.0
    for k in range(1, steps + 1):
        drive = 0.5 * (fed[k - 1] + fed[k]) if position_error else fed[k]
        worst = max(worst, abs(MASS * (v[k] - v[k - 1]) / h - drive) / scale,
                    abs(x[k] - x[k - 1] - 0.5 * h * (v[k] + v[k - 1])) / (x[-1] - x[0]))
    if worst > 1e-6:
        qvlib.fail("%s: the steps leave the theta method by %.3e" % (name, worst))
    print("%s: theta method met to %.1e" % (name, worst))
    qvlib.mover_energy(name, x[-1], v[-1], MASS, F, SWEEP, tolerance, head="%d steps of %g s, " % (steps, h))
    return x[-1]


def displaced_mover(exe, work, F, steps=48):
    """CONST_DISPLACEMENT D: every step after the first moves the mover by D exactly, its
    length fitted to the force of the step before; the kinetic energy is the
    work of the force curve within 2 %."""
    D = SWEEP / 4
    run(exe, os.path.join(work, "displaced"), mover_input(steps, 0.05, body(displacement=D)))
    rows = qvlib.motion_rows(os.path.join(work, "displaced"))
    # The first step has no force yet: the body at rest stays (static
    # friction 0 holds it while the force is 0); then D a step.
    off = max(abs(r[1] - k * D) for k, r in enumerate(rows))
    times = [0.0] + [r[0] for r in rows]
    if len(rows) != steps or off > 1e-12 or min(b - a for a, b in zip(times, times[1:])) <= 0.0:
        qvlib.fail("displaced: %d rows, positions off k D by %.3e m" % (len(rows), off))
    kinetic, w = 0.5 * MASS * rows[-1][2] ** 2, qvlib.curve_work(F, SWEEP, rows[-1][1])
    print("CONST_DISPLACEMENT %g m: %d steps to %.5f m in %.4f s, positions k D to %.1e m; kinetic energy %.6e J, "
          "work of the force curve %.6e J (%+.3f %%)" % (D, steps, rows[-1][1], times[-1], off, kinetic, w,
                                                       100.0 * (kinetic / w - 1.0)))
    if abs(kinetic / w - 1.0) > 0.02:
        qvlib.fail("displaced: kinetic energy %.6e J against the work %.6e J" % (kinetic, w))


def transient_displaced(exe, work, steps=12):
    """Nothing conducts, so transient steps (THETA 1) of the displaced mover,
    explicit and iterated, are its static steps: the same motion file."""
    D = SWEEP / 4
    for position_error in (0.0, 1e-9):
        rows = {}
        for kind, card in (("static", "1 0 0 0 2 0 0 0"), ("transient", "0 0 0 1 2 0 0 0")):
            name = "displaced_%s_%g" % (kind, position_error)
            text = mover_input(steps, 0.05, body(displacement=D, position_error=position_error))
            text = qvlib.with_card(qvlib.with_card(text, "* STATIC", card), "* ICCG_CONV", "1e-12 1.0 100 1000 0 1 0 0 0")
            run(exe, os.path.join(work, name), text)
            rows[kind] = open(os.path.join(work, name, "motion")).read().splitlines()[3:]
        if len(rows["static"]) != steps or rows["static"] != rows["transient"]:
            qvlib.fail("displaced, POSITION_ERROR %g: the transient steps do not move as the static steps" % position_error)
    print("CONST_DISPLACEMENT: transient steps without conductors = static steps, explicit and iterated")


REFUSED = "OPTION 3: a mechanical system that moves no rotor mesh of a sliding-surface run"


def refusals(exe, work):
    # The mover on a prescribed motion, the body moving nothing.
    cases = [("body_beside", mover_input(2, 0.01, line(0.0, 0.1) + body(time_id=3), no_data=3)),
             # The body along y while the mover slides along x.
             ("across", mover_input(2, 0.01, body(), motion="1 0 2 0 0 0")),
             # A second body whose motion no rotor mesh has.
             ("two_bodies", mover_input(2, 0.01, body() + body(time_id=3), no_data=3)
              .replace("1 2 0 0 0 0\n* ROTOR", "1 2 0 0 0 0\n2 3 0 0 0 0\n* ROTOR").replace("MOTION 1\n", "MOTION 2\n"))]
    messages = {"body_beside": REFUSED, "across": None, "two_bodies": REFUSED}
    for name, text in cases:
        rundir = os.path.join(work, "refused_" + name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, material, FACE_MAT)
        message = messages[name] or "cyclic data and motion data are incompatible"
        qvlib.expect_refused_at_input(exe, rundir, text, message)


def main(exe, work):
    F = force_curve(exe, work)
    coarse, fine = free_mover(exe, work, 80, F, tolerance=0.04), free_mover(exe, work, 160, F)
    exact = integrated(F, END)
    ratio = (coarse - exact) / (fine - exact)
    print("M x'' = F(x): end %.5f m; lag of the free mover %.5f m (80 steps), %.5f m (160 steps), ratio %.2f"
          % (exact, coarse - exact, fine - exact, ratio))
    if not 1.7 <= ratio <= 2.3:
        qvlib.fail("the end position does not approach the integrated force at first order (ratio %.2f)" % ratio)
    free_mover(exe, work, 40, F, position_error=1e-9, tolerance=0.005)
    displaced_mover(exe, work, F)
    transient_displaced(exe, work)
    refusals(exe, work)
    print("sliding mover body: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
