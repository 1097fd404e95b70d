"""CYCLE beside a sliding rotor's mechanical system of CONST_DISPLACEMENT.

The spinning conducting rotor of ../sliding_rotor_jxb_brake (the held stator
field, J x B torque of its eddy currents, transient steps of theta 1) with
CONST_DISPLACEMENT D: each step turns it by D in the time its motion takes,
so the steps' lengths follow the body. CYCLE replays the mesh rows' loads
of the first CYCLE steps by the step count (the grid rows of the sliding
faces take the magnets' loads at each step's position and time):

- with the held (time-constant) field the loads of every step are the
  same, so the run with CYCLE has every step's time, angle, speed and torque
  of the run without CYCLE (to 1e-9 of each column's largest value), its
  eddy currents and the step lengths fitted to them included;
- the run says that the replayed loads are those of the step count, not of
  each step's own time.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_case")
motion = qvlib.sibling_case("sliding_rotor_motion", "sliding_rotor_motion_case")
brake = qvlib.sibling_case("sliding_rotor_jxb_brake", "sliding_rotor_jxb_brake_case")

D = 0.9      # degrees per step
CYCLE = 10


def run(exe, work, cycle):
    name = "cycle_%d" % cycle
    text = brake.brake_input(brake.SIGMA, D)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 %d 0 0 0 0 0" % (brake.STEPS, brake.DT, cycle))
    rundir = os.path.join(work, name)
    machine.run_machine(exe, rundir, 1, text)
    rows = motion.motion_rows(rundir)
    if len(rows) != brake.STEPS or any(len(r) != 4 for r in rows):
        qvlib.fail("%s: the motion file holds %d rows" % (name, len(rows)))
    warned = "CYCLE %d with mechanical system 1 of CONST_DISPLACEMENT" % cycle in open(
        os.path.join(rundir, ".stderr")).read()
    return rows, warned


def main(exe, work):
    plain, quiet = run(exe, work, 0)
    replayed, warned = run(exe, work, CYCLE)
    scale = [max(abs(r[c]) for r in plain) for c in range(4)]
    worst = max(abs(p - q) / scale[c] for a, b in zip(replayed, plain) for c, (p, q) in enumerate(zip(a, b)))
    lengths = sorted(set(round(b[0] - a[0], 9) for a, b in zip(plain, plain[1:])))
    print("CONST_DISPLACEMENT %g deg, CYCLE %d: %d steps of %d lengths (%.3e .. %.3e s) to %.4f deg; CYCLE against "
          "no CYCLE %.1e; warned %s (without CYCLE %s)"
          % (D, CYCLE, len(plain), len(lengths), lengths[0], lengths[-1], replayed[-1][1], worst, warned, quiet))
    if len(lengths) < 10 or worst > 1e-9 or not warned or quiet:
        qvlib.fail("CYCLE with CONST_DISPLACEMENT: rows differ by %.3e, %d step lengths, warned %s"
                   % (worst, len(lengths), warned))
    print("sliding rotor displacement cycle: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
