"""Moving runs continued from their stored steps (DATA_TYPE 3: the same
numbering, the stored step's solution and the body's row of "old_motion").

Each row of the table runs a moving model straight through N steps, and
again as a first run of K steps followed by a run restarted from its stored
step K ("solutions" and "motion" of the first run as "old_solutions" and
"old_motion", INITIAL_TIME at step K, the stored mesh and matrices). The
restarted run must continue the trajectory of the uninterrupted one: its
step n has the position, velocity and force of step K + n of the whole run
(to the motion file's six digits), and its stored solution is that of step
K + n (to the linear solver's tolerance). The rows:

- plunger: an iron block pulled by a coil, a mechanical system carrying the
  mesh (global motion), static steps, explicit coupling (the force of the
  restart step's solution drives the first restarted step);
- plunger_iterated: the same with the body and the field solved together in
  every step (POSITION_ERROR 1e-8 m);
- eddy_brake: a conducting block flying over a coil in transient steps, the
  eddy currents of step K carried into the restart by its stored solution;
- moving_coil: a loop coil moved by a prescribed motion, a series of a
  transient circuit on a voltage supply (the coil currents are unknowns);
- sliding_rotor: a rotor turned by a prescribed motion behind sliding
  surfaces beside a conducting block, transient (field compared element by
  element).

A run restarted without its body's state (the first run's motion file cut
before step K) warns that the body starts from the last row it has."""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

CASES = os.path.join(HERE, "..")


def motion_rows(rundir):
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in l.split()] for l in lines[3:]]


def stored_steps(rundir):
    """{step: (time, solution)} of the step records of "solutions" (runs
    without sliding faces)."""
    buf = open(os.path.join(rundir, "solutions"), "rb").read()
    _, header, pos = qvlib._read_map(buf, 0)
    flag, _ = struct.unpack_from("<2i", buf, pos)
    pos += 8
    total, sources = header[1], header[2]
    out = {}
    while pos < len(buf):
        if flag:
            pos += 8 * sources
        step, = struct.unpack_from("<i", buf, pos)
        time, = struct.unpack_from("<d", buf, pos + 4)
        out[step] = (time, struct.unpack_from("<%dd" % total, buf, pos + 12))
        pos += 12 + 8 * total
    if pos != len(buf):
        qvlib.fail("%s: solutions does not end with a whole record" % rundir)
    return out


def compare_rows(name, half, whole, k):
    if len(half) != len(whole) - k:
        qvlib.fail("%s: %d restarted rows, %d expected" % (name, len(half), len(whole) - k))
    scale = [max(abs(r[c]) for r in whole) for c in range(len(whole[0]))]
    for n, (a, b) in enumerate(zip(half, whole[k:])):
        for c, (p, q) in enumerate(zip(a, b)):
            # To the file's six digits; the force passes zero.
            if abs(p - q) > 2e-5 * abs(q) + 5e-6 * scale[c]:
                qvlib.fail("%s: restarted step %d, column %d: %r, the whole run's step %d: %r"
                           % (name, n + 1, c, a, k + n + 1, b))


def compare_solutions(name, half, whole, k, tol):
    steps = sorted(s for s in half if s > 0)
    if not steps:
        qvlib.fail("%s: the restarted run stored no step" % name)
    for s in steps:
        x, y = half[s][1], whole[k + s][1]
        if abs(half[s][0] - whole[k + s][0]) > 1e-9:
            qvlib.fail("%s: restarted step %d at t = %r, whole step %d at %r" % (name, s, half[s][0], k + s,
                                                                                 whole[k + s][0]))
        size = max(abs(v) for v in y)
        diff = max(abs(p - q) for p, q in zip(x, y))
        if diff > tol * size:
            qvlib.fail("%s: restarted step %d differs from step %d by %.3e of the largest unknown"
                       % (name, s, k + s, diff / size))
    return len(steps)


def halves(exe, work, name, setup, text, whole_steps, k, dt, bodies=True):
    """The whole run and the two halves; returns their directories."""
    whole = os.path.join(work, name, "whole")
    half = os.path.join(work, name, "halves")
    for d in (whole, half):
        os.makedirs(d, exist_ok=True)
        setup(d)
    qvlib.run(exe, whole, steps_text(text, whole_steps, 0.0, dt))
    qvlib.run(exe, half, steps_text(text, k, 0.0, dt))
    shutil.copyfile(os.path.join(half, "solutions"), os.path.join(half, "old_solutions"))
    if bodies:
        shutil.copyfile(os.path.join(half, "motion"), os.path.join(half, "old_motion"))
    shutil.copyfile(os.path.join(half, "solutions"), os.path.join(half, "first_solutions"))
    again = steps_text(text, whole_steps - k, k * dt, dt)
    again = qvlib.with_card(again, "* INITIAL_STEP * DATA_TYPE", "%d 3 0 0" % k)
    again = qvlib.with_card(again, "* PRE_PROCESSING", "0 0")
    qvlib.run(exe, half, again)
    if bodies and "initial_solution is read from file old_motion" not in open(os.path.join(half, "output")).read():
        qvlib.fail("%s: the restarted run did not read its body from old_motion" % name)
    return whole, half


def steps_text(text, steps, start, dt):
    t = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, start, dt))
    return qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "%d %d 1 1 0 0 0" % (steps, steps))


def plunger(exe, work, iterated):
    name = "plunger_iterated" if iterated else "plunger"
    text = open(os.path.join(CASES, "motion_plunger", "input")).read()
    if iterated:
        text = qvlib.with_card(text, "*  INITIAL_POSITION", "0 0 1.0e-8 0 0 0 0 0")
    geom = os.path.join(CASES, "motion_plunger", "pre_geom")
    whole, half = halves(exe, work, name, lambda d: shutil.copyfile(geom, os.path.join(d, "pre_geom")), text,
                         60, 30, 0.02)
    w, h = motion_rows(whole), motion_rows(half)
    compare_rows(name, h, w, 30)
    n = compare_solutions(name, stored_steps(half), stored_steps(whole), 30, 1e-6)
    # The block moved on in the restarted steps (the comparison is not of a body at rest).
    if not abs(h[-1][1] - h[0][1]) > 0.01:
        qvlib.fail("%s: the block hardly moved after the restart: %r .. %r" % (name, h[0], h[-1]))
    if iterated and "position error" not in open(os.path.join(half, "output")).read():
        qvlib.fail("plunger_iterated: the restarted run did not iterate the positions")
    print("%s: %d restarted steps continue the whole run (end position %.6e m, velocity %.6e m/s)"
          % (name, n, h[-1][1], h[-1][2]))
    return half


def eddy_brake(exe, work):
    name = "eddy_brake"
    text = open(os.path.join(CASES, "motion_eddy_brake", "input")).read()
    mesh = os.path.join(CASES, "motion_eddy_brake", "mesh.py")

    def setup(d):
        import subprocess
        subprocess.check_call([sys.executable, mesh, os.path.join(d, "pre_geom"), "coarse"])
    whole, half = halves(exe, work, name, setup, text, 72, 36, 0.0125)
    w, h = motion_rows(whole), motion_rows(half)
    compare_rows(name, h, w, 36)
    stored_whole, stored_half = stored_steps(whole), stored_steps(half)
    n = compare_solutions(name, stored_half, stored_whole, 36, 1e-6)
    # The restart's start is the stored step 36 itself, eddy currents and all.
    if max(abs(p - q) for p, q in zip(stored_half[0][1], stored_whole[36][1])) != 0.0:
        qvlib.fail("eddy_brake: the restarted run's start is not the stored step 36")
    # The field's force changes the block's speed after the restart.
    if not abs(h[-1][2] - h[0][2]) > 1e-2:
        qvlib.fail("eddy_brake: the speed hardly changed after the restart: %r .. %r" % (h[0], h[-1]))
    print("eddy_brake: %d restarted steps continue the whole run (end velocity %.6e m/s)" % (n, h[-1][2]))


def moving_coil(exe, work):
    """A loop coil moved by a prescribed motion past a fixed one, both series
    of a transient circuit (the moving one on a voltage supply, its current
    an unknown of every step)."""
    name = "moving_coil"
    text = open(os.path.join(CASES, "motion_coil_circuit", "input")).read()
    text = qvlib.with_card(text, "* ICCG_CONV", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0")
    # Supply 2 a voltage supply; the fixed coil's current ramps up (5000 A/s)
    # and the moving coil's supply gives 0.1 mV.
    for old, new in [("\n2 0 3 0.0\n", "\n2 1 3 0.0\n"), ("\n1000 0 0 0 0 0 0\n", "\n0 5000 0 0 0 0 0\n")]:
        text = qvlib.swap(text, old, new)
    if text.count("\n0 0 0 0 0 0 0\n") != 1:
        qvlib.fail("moving_coil: the supply's time function is not the one line of seven zeros")
    text = text.replace("\n0 0 0 0 0 0 0\n", "\n1.0e-4 0 0 0 0 0 0\n")
    geom = os.path.join(CASES, "motion_coil_circuit", "pre_geom")
    whole, half = halves(exe, work, name, lambda d: shutil.copyfile(geom, os.path.join(d, "pre_geom")), text,
                         40, 20, 0.005, bodies=False)
    stored_whole, stored_half = stored_steps(whole), stored_steps(half)
    n = compare_solutions(name, stored_half, stored_whole, 20, 1e-6)
    print("moving_coil: %d restarted steps continue the whole run" % n)


def sliding_rotor(exe, work):
    mod = qvlib.sibling_case("sliding_surface_restart", "sliding_restart_case")
    base = mod.base
    steps, k, dt = mod.STEPS, mod.HALF, mod.DT
    whole = os.path.join(work, "sliding_rotor", "whole")
    half = os.path.join(work, "sliding_rotor", "halves")
    base.mesh_dir(whole, base.material(0.0, True), True)
    qvlib.run(exe, whole, mod.run_text(steps))
    base.mesh_dir(half, base.material(0.0, True), True)
    qvlib.run(exe, half, mod.run_text(k))
    shutil.copyfile(os.path.join(half, "solutions"), os.path.join(half, "old_solutions"))
    again = qvlib.with_card(mod.run_text(steps - k, k), "* INITIAL_STEP * DATA_TYPE", "%d 3 0 0" % k)
    qvlib.run(exe, half, again)
    a, b = mod.by_step(base.step_rows(whole)), mod.by_step(base.step_rows(half))
    for step in range(k + 1, steps + 1):
        if step not in b:
            qvlib.fail("sliding_rotor: the restarted run wrote no step %d" % step)
        base.compare(b[step], a[step], "sliding_rotor: restarted at step %d, step %d against the whole run"
                     % (k, step), 2e-9, absolute=1e-12)
    print("sliding_rotor: steps %d to %d continue the whole run" % (k + 1, steps))


def cut_motion_warns(exe, work, plunger_half):
    """old_motion without the row of the restart step: the run warns."""
    d = os.path.join(work, "cut_motion")
    shutil.copytree(plunger_half, d)
    lines = open(os.path.join(d, "old_motion")).read().splitlines()
    # The first run's rows up to step 20 only (head line, heading, rows 0 .. 20).
    open(os.path.join(d, "old_motion"), "w").write("\n".join(lines[:2 + 21]) + "\n")
    shutil.copyfile(os.path.join(d, "first_solutions"), os.path.join(d, "old_solutions"))
    qvlib.run(exe, d, open(os.path.join(d, "input")).read())
    err = open(os.path.join(d, ".stderr")).read()
    if "holds no row of step 30 of mechanical system 1 (it ends at step 20)" not in err:
        qvlib.fail("cut_motion: no warning of the missing row: %r" % err[-600:])
    print("cut_motion: warned")


def main(exe, work):
    half = plunger(exe, work, False)
    plunger(exe, work, True)
    eddy_brake(exe, work)
    moving_coil(exe, work)
    sliding_rotor(exe, work)
    cut_motion_warns(exe, work, half)
    print("motion restart continuation: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
