"""CONST_DISPLACEMENT on the first of two mechanical systems.

The double-sided mover of ../sliding_mover_two_meshes (its upper half in
"rotor_mesh", its lower half in "rotor_mesh2", each the moving side of its
own face), each half moved by a body of its own (MOTION_TYPE 1, explicit
coupling). The first body moves by D at every step, the step's length fitted
to it; the second body follows its own equation of motion over those steps.

- Halves of equal mass: the machine is mirror-symmetric about the stator's
  mid-plane, so both halves feel the same force, and the second body, whose
  theta step over the fitted length moves it by exactly what fixes that
  length, takes the first body's path (positions k D, velocities, forces).
  (D = 1/512 m here.) Each body's kinetic energy is half the work of the whole mover's force
  curve (prescribed motion) up to its end position, within 2 %.
- Masses 0.3 and 0.7: the halves part. The first body stands at k D after
  step k; the second body's position at the fitted times (less the first
  step, which holds both bodies while there is no force yet) approaches that
  of a reference run without CONST_DISPLACEMENT (iterated, fine steps) at
  first order as D halves.
- The run warns that the other body moves over the first body's steps.
- Iterated with the field (POSITION_ERROR): every iterate fits the step to
  the first body, and the second takes its iterate over that length. The
  first step has no force at its start: the first body moves by D at rest
  in the step's given length, the second by its equation. Each body's
  kinetic energy is the trapezoidal work of the force on its own half (the
  force listing of its rotor mesh, 0 before the first step) along its own
  path (the first body's from the end of the first step) to 1e-6, where
  the explicit coupling misses that balance by its
  rectangles (0.4 %); the second body's displacement in each step is the
  fitted length times its mean velocity (to 1e-5 D, the motion file's
  digits). Equal halves: both kinetic
  energies together are the work of the whole mover's force curve from
  D / 2 (where the first step leaves the pair, on the mean) to the pair's
  mean end position within 2 % (the halves stand D apart, a second-order
  change of the field's energy). Without conductors its transient steps
  (THETA 1) move as its static steps.
"""
import bisect
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

single = qvlib.sibling_case("sliding_mover_body", "sliding_mover_body_case")
double = qvlib.sibling_case("sliding_mover_two_meshes", "sliding_mover_two_meshes_case")

MASS, END, SWEEP, SWEEP_STEPS = single.MASS, single.END, single.SWEEP, single.SWEEP_STEPS
D = SWEEP / 4
WARNING = ("of mechanical system 1: every step's length is fitted so that this body moves by it; the other 1 "
           "mechanical system(s) move by their own equations of motion over those steps")


def force_curve(exe, work):
    """The whole mover's force Fx (both rotor rows) at x = SWEEP k."""
    text = single.mover_input(SWEEP_STEPS, 1.0, single.line(-SWEEP, SWEEP))
    return [r[0] for r in double.rotor_rows(double.run(exe, os.path.join(work, "sweep"), text, True))]


def two_bodies(exe, work, name, steps, dt, m1, m2, displacement, position_error=0.0, listing=None, edit=None):
    """Both halves moved by bodies of masses m1, m2, the first with the
    given CONST_DISPLACEMENT; the motion rows (t, x1, v1, F1, x2, v2, F2).
    listing: a list that receives per step the force along x on each half
    (the force listing of "rotor_mesh" and "rotor_mesh2"); edit: a change
    of the control input."""
    text = double.two_sided(single.mover_input(steps, dt, single.body(position_error, mass=m1,
                                                                     displacement=displacement)), True)
    text = double.two_bodies(text, m2)
    if not position_error:
        text = qvlib.swap(text, single.body(1e-9, time_id=3, mass=m2), single.body(0.0, time_id=3, mass=m2))
    if edit is not None:
        text = edit(text)
    rundir = os.path.join(work, name)
    double.write_meshes(rundir, True)
    force = qvlib.run(exe, rundir, text)["FORCE_NODAL"]["FORCE"]
    if listing is not None:
        listing.extend((a[0], b[0]) for a, b in zip(force["ROTOR"], force["ROTOR2"]))
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    values = [[float(v) for v in l.split()] for l in lines[5:]]
    rows = [a + b for a, b in zip(values[0::2], values[1::2])]
    if len(rows) != steps or any(len(r) != 7 for r in rows):
        qvlib.fail("%s: the motion file holds %s" % (name, lines[:6]))
    warned = WARNING in open(os.path.join(rundir, ".stderr")).read()
    if warned != bool(displacement):
        qvlib.fail("%s: the warning of the fitted steps is %s" % (name, "given" if warned else "missing"))
    return rows


def on_k_D(name, rows, d, first=0):
    """The first body at (k + first) D after step k + 1 (the first step has
    no force yet: in explicit coupling the body at rest is held, first = 0;
    iterated, it moves by D at rest, first = 1)."""
    off = max(abs(r[1] - (k + first) * d) for k, r in enumerate(rows))
    times = [0.0] + [r[0] for r in rows]
    if off > 1e-12 or min(b - a for a, b in zip(times, times[1:])) <= 0.0:
        qvlib.fail("%s: the first body is off k D by %.3e m" % (name, off))
    return off


def path_balance(rows, listing, masses):
    """Per body, the kinetic energy at the end against the trapezoidal work
    of the listed force on its half along its path (no force before the
    first step), the first body's from the end of the first step (which
    holds it, or moves it by D at rest): the relative gaps."""
    gaps = []
    for body, m in enumerate(masses):
        x = [0.0] + [r[1 + 3 * body] for r in rows]
        f = [0.0] + [l[body] for l in listing]
        w = sum(0.5 * (f[k - 1] + f[k]) * (x[k] - x[k - 1]) for k in range(2 if body == 0 else 1, len(x)))
        gaps.append(0.5 * m * rows[-1][2 + 3 * body] ** 2 / w - 1.0)
    return gaps


def equal_halves(exe, work, F, steps=88):
    listing = []
    rows = two_bodies(exe, work, "equal", steps, 0.05, MASS / 2, MASS / 2, D / 2, listing=listing)
    off = on_k_D("equal", rows, D / 2)
    scale = [max(abs(r[c]) for r in rows) for c in range(7)]
    gap = max(abs(r[c] - r[c + 3]) / scale[c] for r in rows for c in (1, 2, 3))
    print("equal halves: %d steps to %.5f m in %.4f s, the first body at k D to %.1e m; the second body takes its "
          "path to %.1e relative" % (steps, rows[-1][1], rows[-1][0], off, gap))
    if gap > 1e-6:
        qvlib.fail("equal halves: the second body leaves the first body's path by %.3e" % gap)
    for body in (0, 1):
        x, v = rows[-1][1 + 3 * body], rows[-1][2 + 3 * body]
        kinetic, w = 0.5 * (MASS / 2) * v * v, 0.5 * qvlib.curve_work(F, SWEEP, x)
        print("body %d: kinetic energy %.6e J, half the work of the mover's force curve to %.5f m %.6e J (%+.3f %%)"
              % (body + 1, kinetic, x, w, 100.0 * (kinetic / w - 1.0)))
        if not 4 * SWEEP < x < (SWEEP_STEPS - 1) * SWEEP or abs(kinetic / w - 1.0) > 0.02:
            qvlib.fail("equal halves, body %d: kinetic energy %.6e J against the work %.6e J" % (body + 1, kinetic, w))
    return path_balance(rows, listing, (MASS / 2, MASS / 2))


def iterated(exe, work, name, steps, m1, m2, d, explicit_gaps=None):
    """Iterated with the field: the first body at k D from the first step
    on, which keeps its given length and the body's rest; the second body's
    steps over the fitted lengths; each body's energy balance along its path
    (better than the explicit coupling's, when given). The rows."""
    listing, dt = [], 0.05
    rows = two_bodies(exe, work, name, steps, dt, m1, m2, d, 1e-9, listing)
    off = on_k_D(name, rows, d, first=1)
    if abs(rows[0][0] - dt) > 1e-12 or rows[0][2] != 0.0:
        qvlib.fail("%s: the first step ends at %r s with the first body at %r m/s" % (name, rows[0][0], rows[0][2]))
    t, x, v = ([0.0] + [r[c] for r in rows] for c in (0, 4, 5))
    kinematic = max(abs(x[k] - x[k - 1] - 0.5 * (t[k] - t[k - 1]) * (v[k] + v[k - 1])) for k in range(1, len(t)))
    gaps = path_balance(rows, listing, (m1, m2))
    print("%s: %d steps to %.5f m in %.4f s, the first body at k D to %.1e m; the second body at %.5f m, its steps "
          "x - x0 = tau (v0 + v) / 2 to %.1e m; kinetic energy against the trapezoidal work of each half's listed "
          "force along its path: %+.1e, %+.1e%s" % (name, steps, rows[-1][1], rows[-1][0], off, rows[-1][4],
                                                   kinematic, gaps[0], gaps[1], "" if explicit_gaps is None else
                                                   " (explicit coupling: %+.1e, %+.1e)" % tuple(explicit_gaps)))
    if kinematic > 1e-5 * d or max(abs(g) for g in gaps) > 1e-6:
        qvlib.fail("%s: the second body's steps leave the fitted lengths by %.3e m, the energy balance by %s"
                   % (name, kinematic, gaps))
    if explicit_gaps is not None and min(abs(g) for g in explicit_gaps) < 1e-3:
        qvlib.fail("%s: the explicit coupling meets the trapezoidal balance (%s)" % (name, explicit_gaps))
    return rows


def transient_iterated(exe, work, steps=12):
    """Nothing conducts, so the iterated pair's transient steps (THETA 1),
    each iterate forming its step again at the fitted length, move as its
    static steps: the same motion rows."""
    transient = lambda text: qvlib.with_card(qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0"), "* ICCG_CONV",
                                             "1e-12 1.0 100 1000 0 1 0 0 0")
    rows = [two_bodies(exe, work, "iterated_%s" % kind, steps, 0.05, 0.3 * MASS, 0.7 * MASS, D, 1e-9, edit=edit)
            for kind, edit in (("static", None), ("transient", transient))]
    gap, _ = qvlib.paths_gap(*rows)
    print("iterated, masses 0.3 and 0.7: %d transient steps without conductors move as the static steps to %.1e "
          "relative" % (steps, gap))
    if gap > 1e-7:
        qvlib.fail("iterated: the transient steps leave the static steps' path by %.3e" % gap)


def iterated_equal(exe, work, F, explicit_gaps, steps=88):
    """Equal halves: the kinetic energy of both is the work of the whole
    mover's force curve from D / 2 (the pair's mean after the first step)
    to the pair's mean end position."""
    d = D / 2
    rows = iterated(exe, work, "iterated_equal", steps, MASS / 2, MASS / 2, d, explicit_gaps)
    r = rows[-1]
    kinetic = 0.25 * MASS * (r[2] ** 2 + r[5] ** 2)
    mean = 0.5 * (r[1] + r[4])
    w = qvlib.curve_work(F, SWEEP, mean) - qvlib.curve_work(F, SWEEP, 0.5 * d)
    print("iterated equal halves: ends %.5f m and %.5f m; kinetic energy %.6e J, work of the mover's force curve "
          "from %g m to the mean end %.6e J (%+.3f %%)" % (r[1], r[4], kinetic, 0.5 * d, w, 100.0 * (kinetic / w - 1.0)))
    if not 4 * SWEEP < mean < (SWEEP_STEPS - 1) * SWEEP or abs(kinetic / w - 1.0) > 0.02:
        qvlib.fail("iterated equal halves: kinetic energy %.6e J against the work %.6e J" % (kinetic, w))


def position_at(times, xs, t):
    k = min(max(bisect.bisect_left(times, t), 1), len(times) - 1)
    s = (t - times[k - 1]) / (times[k] - times[k - 1])
    return (1.0 - s) * xs[k - 1] + s * xs[k]


def unequal_halves(exe, work):
    """The first body's steps of D, D/2 and D/4 up to the same position
    (24 D): the second body's end position and the end time (less the
    first step, which holds both bodies while there is no force yet)
    converge at first order, to the reference run without CONST_DISPLACEMENT
    (iterated, fine steps) within its own error."""
    steps = 320
    ref = two_bodies(exe, work, "unequal_reference", steps, END / steps, 0.3 * MASS, 0.7 * MASS, 0.0, 1e-9)
    ends = []
    for k in (1, 2, 4):
        d, n = D / k, 24 * k + 1
        name = "unequal_%d" % n
        rows = two_bodies(exe, work, name, n, 0.05, 0.3 * MASS, 0.7 * MASS, d)
        off = max(abs(r[1] - j * d) for j, r in enumerate(rows))
        if off > 1e-12:
            qvlib.fail("%s: the first body is off k D by %.3e m" % (name, off))
        ends.append((rows[-1][0] - rows[0][0], rows[-1][4]))
        print("masses 0.3 and 0.7, D = %g m: %d steps, the first body at k D to %.1e m; at %.5f m after %.5f s the "
              "second body stands at %.6f m" % (d, n, off, rows[-1][1], ends[-1][0], ends[-1][1]))
    # The reference at the time the first body reaches 24 D.
    times, first, second = [0.0] + [r[0] for r in ref], [0.0] + [r[1] for r in ref], [0.0] + [r[4] for r in ref]
    goal = 24 * D
    k = bisect.bisect_left(first, goal)
    if k == 0 or k >= len(first):
        qvlib.fail("the reference's first body does not reach %.5f m" % goal)
    s = (goal - first[k - 1]) / (first[k] - first[k - 1])
    t_ref, x_ref = (1 - s) * times[k - 1] + s * times[k], (1 - s) * second[k - 1] + s * second[k]
    for c, what in ((0, "time"), (1, "second body's position")):
        a, b = ends[0][c] - ends[1][c], ends[1][c] - ends[2][c]
        limit = ends[2][c] - b  # first-order extrapolation
        want = t_ref if c == 0 else x_ref
        print("%s: differences %.3e and %.3e as D halves (ratio %.2f); extrapolated %.6f, reference %.6f (%+.2f %%)"
              % (what, a, b, a / b, limit, want, 100.0 * (limit / want - 1.0)))
        if not 1.5 <= a / b <= 2.6 or abs(limit / want - 1.0) > 0.01:
            qvlib.fail("the %s does not converge at first order to the reference" % what)


def main(exe, work):
    F = force_curve(exe, work)
    explicit_gaps = equal_halves(exe, work, F)
    iterated_equal(exe, work, F, explicit_gaps)
    unequal_halves(exe, work)
    iterated(exe, work, "iterated_unequal", 49, 0.3 * MASS, 0.7 * MASS, D / 2)
    transient_iterated(exe, work)
    print("sliding mover displaced bodies: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
