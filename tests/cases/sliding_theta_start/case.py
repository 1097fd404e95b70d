"""Theta steps below 1 of a sliding run that starts from the field 0 with its
magnet on, the magnet touching the sliding face.

The box of ../sliding_surface cut by the face z = 0.5 (periodic along x,
pitch 1 m, eight grid positions per pitch): a magnet block of oblique
remanence in the layer just below the face, a conducting plate across the
period in the layer 0.625 .. 0.75 above it, air elsewhere. The start field
0 is not the static field of the magnet, so the rows without a rate (air,
the grid of the face) are out of balance at the start; their old level at
the first step would be (1 - theta) f0, formed at the moving side's start
position, which is no right-hand side at the next position (the solves
stalled, status 3). A run starts in balance instead: at its first step
those rows solve K x = f at the step's time, the conductors keep their
start 0.

- Without conductivity every step is the static field of its position
  (static steps through the same positions), at rest and moving by 0.4 of a
  grid step per step, at THETA 2/3 and 1/2 (before: 1.5 and 2 times the
  static field at step 1, then not converged).
- With the plate conducting, the magnet moving under the resting plate and
  the plate moving over the resting magnet are the same problem in the
  plate's frame: every step agrees there (the magnet on the face on the
  moving side in one run, on the resting side in the other). The steps are
  whole grid steps, where either side meets the grid as the other does.
- At rest, THETA 1 of the sliding mesh is the conforming mesh's run step
  by step; THETA 2/3 and 1/2 approach that run as the step halves, THETA
  2/3 at first order, 1/2 at second order or faster, and the limits agree.
  Moving (0.4 of a grid step per step at the coarsest), THETA 2/3 and 1/2
  approach THETA 1 of the sliding mesh likewise.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

base = qvlib.sibling_case("sliding_surface", "sliding_surface_case")

BR = (0.6, -0.48, 0.64)
MAGNET, AIR, CONDUCTOR = base.MAGNET, base.AIR, base.CONDUCTOR
ZS_LOW, ZS_HIGH = [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
THETAS = (("theta 2/3", 2.0 / 3.0), ("theta 1/2", 0.5))


def material(c, magnet_shift=0.0, plate=True):
    """The magnet in the layer below the face (x 0.125 .. 0.375 at rest),
    the plate across the period above it."""
    x = (c[0] - magnet_shift) % 1.0
    if abs(c[2] - 0.4375) < 1e-9 and 0.125 < x < 0.375 and 0.25 < c[1] < 0.75:
        return MAGNET
    if plate and abs(c[2] - 0.6875) < 1e-9 and 0.25 < c[1] < 0.75:
        return CONDUCTOR
    return AIR


def text(theta):
    materials = [(MAGNET, 0, 0, 1.0), (AIR, 0, 0, 1.0), (CONDUCTOR, 0, 0, 1.0)]
    t = qvlib.control_input(materials=materials, source=base.magnet_source(BR), iccg_conv=1.0e-12, energy=0)
    return qvlib.with_card(t, "* ICCG_CONV", "1e-12 1.0 100 1000 0 %r 0 0 0" % theta)


def transient(theta, speed, steps, dt, sigma):
    return base.transient_input(text(theta), 8, speed, steps, dt, sigma)


def sliding_run(exe, rundir, input_text, lower_moves=True):
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, ZS_LOW, ZS_HIGH, material, base.FACE_MAT, lower_moves)
    qvlib.run(exe, rundir, input_text)
    return base.step_rows(rundir)


def keyed(rows, offset=0.0):
    """{centre in the period: B}, the centres shifted by offset."""
    return {base.centre_key(r[0] + offset, r[1], r[2]): r[3:6] for r in rows.values()}


def largest_difference(a, b):
    if set(a) != set(b):
        qvlib.fail("the runs hold other elements (%d against %d)" % (len(a), len(b)))
    return max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b)


def static_every_step(exe, work):
    """No conductivity: each step is the static field of its position."""
    steps, dt = 4, 0.01
    for speed in (0.0, -5.0):
        static = sliding_run(exe, os.path.join(work, "static_%g" % speed),
                             base.sliding_input(text(1.0), 8, speed * dt, steps))
        for name, theta in THETAS:
            rundir = os.path.join(work, "no_sigma_%g_%s" % (speed, name.replace(" ", "_").replace("/", "_")))
            rows = sliding_run(exe, rundir, transient(theta, speed, steps, dt, 0.0))
            for k in range(1, steps + 1):
                base.compare(keyed(rows[round(k * dt, 10)]), keyed(static[float(k)]),
                             "%s, speed %g m/s, no conductivity, step %d against the static step" % (name, speed, k))


def frames(exe, work):
    """The magnet moving at -v under the resting plate against the plate
    moving at +v over the resting magnet, in the plate's frame."""
    speed, dt, steps = 12.5, 0.01, 4
    for name, theta in THETAS:
        tag = name.replace(" ", "_").replace("/", "_")
        magnet = sliding_run(exe, os.path.join(work, "magnet_moves_" + tag), transient(theta, -speed, steps, dt, base.SIGMA))
        plate = sliding_run(exe, os.path.join(work, "plate_moves_" + tag), transient(theta, speed, steps, dt, base.SIGMA),
                            lower_moves=False)
        still = sliding_run(exe, os.path.join(work, "magnet_moves_sigma0_" + tag), transient(theta, -speed, steps, dt, 0.0))
        for k in range(1, steps + 1):
            t = round(k * dt, 10)
            base.compare(keyed(plate[t], -speed * t), keyed(magnet[t]),
                         "%s, step %d: the plate moving against the magnet moving, in the plate's frame" % (name, k))
        effect = largest_difference(keyed(magnet[round(steps * dt, 10)]), keyed(still[round(steps * dt, 10)]))
        print("    %s: the eddy currents change B by up to %.4f T at the last step" % (name, effect))
        if effect < 0.002:
            qvlib.fail("%s: the plate's eddy currents leave the field unchanged (%.2e T)" % (name, effect))


END = 0.04
DTS = (0.01, 0.005, 0.0025, 0.00125)


def at_end(exe, rundir, theta, speed, dt):
    steps = int(round(END / dt))
    return keyed(sliding_run(exe, rundir, transient(theta, speed, steps, dt, base.SIGMA))[round(END, 10)])


def conforming_at_rest(exe, work, dt):
    """The unsliding mesh, THETA 1, the plate's conductivity; every step."""
    rundir = os.path.join(work, "conforming_%g" % dt)
    os.makedirs(rundir, exist_ok=True)
    mesh.whole_box(rundir, base.XS, base.YS, ZS_LOW + ZS_HIGH[1:], material)
    steps = int(round(END / dt))
    t = qvlib.with_card(text(1.0), "* STATIC", "0 0 0 1 0 0 0 0")
    t = qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")
    t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    t = t.replace("%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, base.SIGMA))
    t = base.periodic_conforming(t)
    qvlib.run(exe, rundir, t)
    return base.step_rows(rundir)


def order(name, values, reference=None):
    """Differences of successive halvings (or to a reference run of each
    step) and their ratios."""
    if reference is None:
        d = [largest_difference(values[i], values[i + 1]) for i in range(len(values) - 1)]
    else:
        d = [largest_difference(v, r) for v, r in zip(values, reference)]
    ratios = [d[i] / d[i + 1] for i in range(len(d) - 1)]
    print("%s: differences %s T, ratios %s" % (name, " ".join("%.3e" % v for v in d),
                                               " ".join("%.2f" % r for r in ratios)))
    return d, ratios


def extrapolated(values):
    """The limit of a first-order sequence from its two finest members."""
    a, b = values[-2], values[-1]
    return {k: tuple(2.0 * y - x for x, y in zip(a[k], b[k])) for k in a}


# Ratios of successive halvings: THETA 2/3 is first order (2); THETA 1/2
# second order (4; its start, where the conductors' fast modes ring
# undamped, falls faster still).
SELF_RATIOS = {2.0 / 3.0: (1.7, 2.4), 0.5: (3.5, 20.0)}
# The limits (THETA 1 and 2/3 extrapolated from their finest two steps,
# THETA 1/2 its finest step) against the eddy currents' effect of about
# 0.01 T: they agree to a few 1e-5 T where the raw steps differ by 1e-3.
LIMITS = 3e-5


def against_theta1(what, reference, tag, speed):
    """The THETA below 1 runs of the DTS, each against the THETA 1 runs
    (reference, one per DT), and the limits."""
    limit = extrapolated(reference)
    for name, theta in THETAS:
        values = [at_end(exe_of_case, os.path.join(work_of_case, "%s_%s_%g" % (tag, name.replace(" ", "_")
                                                                                .replace("/", "_"), dt)),
                         theta, speed, dt) for dt in DTS]
        _, own = order("%s, %s, successive halvings" % (what, name), values)
        d, ratios = order("%s, %s against THETA 1 at t = %g" % (what, name, END), values, reference)
        low, high = SELF_RATIOS[theta]
        ends = extrapolated(values) if theta != 0.5 else values[-1]
        gap = largest_difference(ends, limit)
        print("    %s, %s: its limit against THETA 1's: %.2e T" % (what, name, gap))
        if not all(low <= r <= high for r in own) or not all(r >= 1.6 for r in ratios) or gap > LIMITS:
            qvlib.fail("%s, %s does not approach THETA 1 as DT halves" % (what, name))


exe_of_case, work_of_case = None, None


def step_convergence(exe, work):
    global exe_of_case, work_of_case
    exe_of_case, work_of_case = exe, work
    # At rest: the sliding mesh at THETA 1 is the conforming mesh, step by step.
    conforming = {dt: conforming_at_rest(exe, work, dt) for dt in DTS}
    for dt in DTS:
        rows = sliding_run(exe, os.path.join(work, "rest_theta1_%g" % dt),
                           transient(1.0, 0.0, int(round(END / dt)), dt, base.SIGMA))
        worst = max(largest_difference(keyed(rows[t]), keyed(conforming[dt][t])) for t in rows if t > 0.0)
        print("at rest, THETA 1, DT %g: sliding against conforming, every step: largest difference %.2e T" % (dt, worst))
        if worst > 1e-9:
            qvlib.fail("at rest, THETA 1, DT %g: the sliding mesh differs from the conforming one by %.3e T" % (dt, worst))
    against_theta1("at rest", [keyed(conforming[dt][round(END, 10)]) for dt in DTS], "rest", 0.0)
    # Moving: against THETA 1 of the sliding mesh.
    reference = [at_end(exe, os.path.join(work, "moving_theta1_%g" % dt), 1.0, -5.0, dt) for dt in DTS]
    against_theta1("moving", reference, "moving", -5.0)


def main(exe, work):
    static_every_step(exe, work)
    frames(exe, work)
    step_convergence(exe, work)
    print("sliding theta start: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
