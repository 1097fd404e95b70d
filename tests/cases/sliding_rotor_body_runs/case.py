"""A rotor turned by a mechanical system behind a sliding surface: a body
pushed by the torque of its force region, cyclic loads and restarts.

The held field of ../sliding_rotor_motion in static steps, the body pushed
by the nodal torque on the rotor iron (MOTION_TYPE 0, NO_MAT_IDS 1): each
step is driven by REGION_FACTOR times the torque that the post-processing
prints for force region 1 (the rotor iron) at the step before, and the rotor
turns as the body pushed by the nodal torque on the rotor (MOTION_TYPE 1),
a second sum of the same torque, within 1 % of the turn.

Turning field: the half machine of ../sliding_machine_torque, its stator blocks magnetized
along a field that turns at 360 degrees per second (period 1 s), the rotor
iron conducting, in transient steps (THETA 1) of 1/24 s over two periods.
A mechanical system of moment of inertia J (MOTION_TYPE 1, the nodal torque
on the rotor, REGION_FACTOR 2) turns the rotor from rest; the field drags it
round by a few hundred degrees.

- CYCLE 24: the loads of the first period are stored and replayed in the
  second while the rotor stands wherever the body has turned it (each mesh's
  own loads do not follow the rotor, the grid rows take the magnets' loads
  at each step's position): every step gives the angle, speed and torque of
  the same run without CYCLE.
- Restart: the run of 48 steps, and the run of 24 steps continued from its
  stored step 24 (DATA_TYPE 3, "old_solutions" and "old_motion" of the first
  run): the body starts from its row of step 24 and the rotor stands there,
  and every restarted step has the angle, speed and torque of the whole
  run's, to 5e-5 of each column's largest value with explicit coupling and
  to 1e-5 with POSITION_ERROR (they reach 2.6e-5 and 3.7e-6). What is left
  is the rounding of the body's state to the nine digits that "old_motion"
  holds (WIDE): the restart places the rotor, and makes the rotor side's
  face potentials, at the rounded angle (up to 5e-7 degrees off), and the
  torque of the restored field there is 3e-6 off at the first restarted
  step, a difference the turning field carries on; written with seventeen
  digits, the same state continues the whole run to 1e-11. A restart
  placing the rotor at its input angle instead would be off by the whole
  turn.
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
restart = qvlib.sibling_case("motion_restart_continuation", "motion_restart_case")

SIGMA = 1.0e5      # S/m, the rotor iron
PERIOD = 24        # steps per turn of the field
STEPS = 2 * PERIOD
DT = 1.0 / PERIOD


def turning_input(steps, cycle=0, position_error=0.0):
    """The machine with the turning stator field and the body on the rotor,
    transient steps of DT from t = 0."""
    text = machine.machine_input(36, steps, 0.0)
    rotor = machine.wave(2, c0=0.0, c1=360.0)
    if rotor not in text:
        qvlib.fail("the rotor's time function is not where this case expects it")
    text = text.replace(rotor, motion.body(position_error=position_error))
    iron = "%d 0 0 0 %g 0 0 0 0 0\n" % (machine.ROTOR_IRON, machine.MU_IRON)
    if iron not in text:
        qvlib.fail("the rotor material is not where this case expects it")
    text = text.replace(iron, "%d 0 0 %r %g 0 0 0 0 0\n" % (machine.ROTOR_IRON, SIGMA, machine.MU_IRON))
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 %d 0 0 0 0 0" % (steps, DT, cycle))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)


def write_meshes(rundir):
    rotor, stator, ts = machine.grid(1)
    os.makedirs(rundir, exist_ok=True)
    machine.mesh.rotor_stator(rundir, rotor, stator, ts, machine.ZS, machine.material, machine.FACE_MAT)


def same_rows(what, a, b, tol):
    if len(a) != len(b):
        qvlib.fail("%s: %d rows against %d" % (what, len(a), len(b)))
    scale = [max(abs(r[c]) for r in b) for c in range(4)]
    worst = max(abs(p - q) / scale[c] for ra, rb in zip(a, b) for c, (p, q) in enumerate(zip(ra, rb)))
    if worst > tol:
        qvlib.fail("%s: the rows differ by %.3e of each column's largest value" % (what, worst))
    return worst


def cyclic(exe, work):
    rows = []
    for cycle in (0, PERIOD):
        rundir = os.path.join(work, "cycle_%d" % cycle)
        write_meshes(rundir)
        qvlib.run(exe, rundir, turning_input(STEPS, cycle))
        rows.append(motion.motion_rows(rundir))
    plain, replayed = rows
    if len(plain) != STEPS or not abs(plain[-1][1] - machine.THETA0) > 90.0:
        qvlib.fail("the field does not pull the rotor along: %d rows, end angle %r" % (len(plain), plain[-1][1]))
    worst = same_rows("CYCLE %d against no CYCLE" % PERIOD, replayed, plain, 1e-7)
    print("CYCLE %d: the %d steps turn the rotor to %.4f deg at %.3f deg/s as without CYCLE (to %.1e)"
          % (PERIOD, STEPS, replayed[-1][1], replayed[-1][2], worst))


def restarted(exe, work, position_error):
    name = "restart_iterated" if position_error else "restart"
    text = turning_input(STEPS, 0, position_error)
    whole, half = restart.halves(exe, work, name, write_meshes, text, STEPS, PERIOD, DT)
    w, h = motion.motion_rows(whole), motion.motion_rows(half)
    worst = same_rows(name, h, w[PERIOD:], 1e-5 if position_error else 5e-5)
    print("%s: the %d restarted steps continue the whole run from %.4f deg (to %.1e), end angle %.4f deg"
          % (name, len(h), w[PERIOD - 1][1], worst, h[-1][1]))


def region_body(exe, work):
    """The held field of ../sliding_rotor_motion, static steps: the body
    pushed by the nodal torque on its force region, the rotor iron
    (MOTION_TYPE 0), against the body pushed by the nodal torque on the
    rotor (MOTION_TYPE 1)."""
    steps = 40
    h = motion.END / steps
    ends = {}
    for name in ("rotor", "region"):
        body = motion.body()
        if name == "region":
            card = "1 %r 0 0\n" % motion.FACTOR
            if card not in body:
                qvlib.fail("the body's force card is not where this case expects it")
            body = body.replace(card, "0 %r 1 0\n* MAT_IDS *\n%d\n" % (motion.FACTOR, machine.ROTOR_IRON))
        rundir = os.path.join(work, "pushed_by_" + name)
        doc = machine.run_machine(exe, rundir, 1, motion.held_field_input(steps, h, body))
        rows = motion.motion_rows(rundir)
        if len(rows) != steps:
            qvlib.fail("%s: %d motion rows for %d steps" % (name, len(rows), steps))
        ends[name] = rows[-1][1]
        if name == "region":
            # The torque that drives each step: REGION_FACTOR times that of
            # force region 1 (the rotor iron) of the previous step's solution.
            torque = [r[5] for r in machine.region(doc, 1)]
            F = [0.0] + [r[3] for r in rows]
            scale = max(abs(f) for f in F)
            fed = max(abs(F[k + 1] - motion.FACTOR * torque[k - 1]) for k in range(1, steps))
            if F[1] != 0.0 or fed > 1e-6 * scale:
                qvlib.fail("the torque fed to the body differs from the rotor iron's by %.3e" % fed)
    turned = ends["rotor"] - machine.THETA0
    gap = abs(ends["region"] - ends["rotor"]) / turned
    print("MOTION_TYPE 0 on the rotor iron: the body takes its region's torque; end angle %.5f deg against %.5f "
          "deg pushed by the rotor's torque (%.2f %% of the turn)" % (ends["region"], ends["rotor"], 100.0 * gap))
    if not turned > 10.0 or gap > 0.01:
        qvlib.fail("the body pushed by its region turns the rotor to %.5f deg, by the rotor's torque %.5f deg"
                   % (ends["region"], ends["rotor"]))


def main(exe, work):
    region_body(exe, work)
    cyclic(exe, work)
    restarted(exe, work, 0.0)
    restarted(exe, work, 1e-7)
    print("sliding rotor body runs: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
