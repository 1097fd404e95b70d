"""The full time-periodic correction (TP_EEC_OPTION 0) beside an
eddy-current conductor of the rotor mesh on the sliding face in a transient
steady-current run (STEADY_CURRENT 1).

The machine sector of ../tp_correction_sliding_phases (90 degrees,
anti-periodic, the rotor turning a grid step per step, 24 steps a period):
three COIL series on voltage supplies switched on at t = 0 (their DC
offsets decay over some periods), the rotor's conducting block on the face
(its face edges take the grid's values where the rotor stands; its eddy
currents decay within a few steps), and in the stator, off the face, a
conducting ring on a regular mesh moving at VELOCITY 2000 degrees/s (its
motion terms make the run a steady-current one; measured, its settled loss
is 0.16 W moving and 0.28 W at rest).

Checks, against the last period of a plain run of 30 periods (its last two
periods agree within 1e-4):
- the plain run's second period is far off (the currents more than 10 %);
- the anti-periodic correction placed back by N_BACK 2 at THETA 1: the
  second period's currents (each step, of the amplitude) and each step's
  loss of the ring and of the block (of their settled means) within 1 %;
  the same with the scalar potential in the conductors (POTENTIAL 2),
  against the long run without it;
- the same by N_BACK 1 at THETA 2/3, in the third period (as beside the
  block without the ring: the second period's block losses 1.6 % off);
- with the scalar potential below THETA 1 (the conductors' face nodes on
  the grid positions, FITTNESS 1e-6): N_BACK 2 at THETA 2/3 in the second
  period, at THETA 1/2 in the third (its second period's block losses
  1.3 % off, as without the scalar potential; at THETA 1/2 the ring's
  loss alternates from step to step, 1.5 and 0.2 W, in the long run and
  the corrected one alike: the start's imbalance, which the run warns of,
  carried on undamped);
- every solve converged (status 0).
With PHI_OPTION 1 (the scalar potential itself, at each step's new level)
the plain run with the scalar potential gives every step's currents and
losses of the long run above (the equations of PHI_OPTION 0 at THETA 1):
at THETA 1 over two periods, at THETA 2/3 over sixteen (once its solves
stalled from the first step and a NaN residual ended the run at THETA
2/3; later the rotor's turning fed the grid's gradient part on into the
potential, which grew about 2.7 times a period). The full correction with
PHI_OPTION 1 beside the rotor's conductor with the scalar potential takes
the sum of the period's potentials into its right-hand side (the potential
is no time integral there): at THETA 1, placed back by N_BACK 2, the second
period within 1 % of the long run above; below THETA 1 as well, beside the
block on the face and the ring moving on its regular mesh, whose nodal rows
the step after each correction balances (once the steps after each
correction stalled and the runs ran away): N_BACK 2 at THETA 2/3 in the
second period, at THETA 1/2 in the third, against the long runs above.
"""
import json
import os
import re
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

phases = qvlib.sibling_case("tp_correction_sliding_phases", "tp_correction_sliding_phases_case")

MODEL = "antiperiodic60"
STEPS = phases.MODELS[MODEL]["steps"]
RING, RING_SIGMA, VELOCITY = 34, 1.0e6, 2000.0
LONG_PERIODS = 30
TOL = 0.01
# PHI_OPTION 1 against the long run, each step: THETA (None: 1), periods.
PHI_OPTION_1_RUNS = ((None, 2), (phases.THETA_2_3, 16))
PHI_OPTION_1_TOL = 1e-4
# THETA (None: 1), N_BACK, the period measured (0: the first), POTENTIAL,
# PHI_OPTION
RUNS = ((None, 2, 1, 0, 0), (None, 2, 1, 2, 0), (None, 2, 1, 2, 1), (phases.THETA_2_3, 1, 2, 0, 0),
        (phases.THETA_2_3, 2, 1, 2, 0), ("0.5", 2, 2, 2, 0), (phases.THETA_2_3, 2, 1, 2, 1), ("0.5", 2, 2, 2, 1))


def with_ring(pick):
    def ring(r, t, z):
        return RING if 0.7 < r < 0.8 and 0.1 < z < 0.2 else pick(r, t, z)
    return ring


def steady_current(text, potential):
    """The run as a steady-current one, the ring on a regular mesh moving at
    VELOCITY over the sector's cells."""
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 1")
    angle = re.search(r"\*   ANGLE\(deg\) \*\n[^\n]*\n", text)
    text = text[:angle.end()] + ("* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n"
                                 "* MAT_ID_NOS *\n%d\n" % (VELOCITY, phases.CELLS, RING)) + text[angle.end():]
    text = phases.with_conducting_iron(text, RING, RING_SIGMA, potential)
    return qvlib.swap(text, "\n%d 0 1 %r 1000.0 " % (RING, RING_SIGMA), "\n%d 0 0 %r 1.0 " % (RING, RING_SIGMA))


def sector_input(rundir, periods, theta, n_correct=0, n_back=0, potential=0, phi_option=0):
    """The mesh files in rundir and the control input. With the scalar
    potential below THETA 1 the face's FITTNESS snaps the mesh's 8-digit
    coordinates to the grid positions."""
    os.makedirs(rundir, exist_ok=True)
    phases.mesh.rotor_stator(rundir, phases.FACE_BLOCK_RS_ROTOR, phases.bars.RS_STATOR, phases.bars.TS,
                             phases.bars.ZS, with_ring(phases.face_block_material(MODEL, True)), phases.FACE_MAT)
    text = phases.run_input(MODEL, periods, n_correct, 0, "", theta=theta, n_back=n_back, winding="coils")
    text = phases.with_conducting_iron(text, phases.FACE_BLOCK, phases.FACE_BLOCK_SIGMA, 0)
    text = qvlib.swap(text, "\n%d 0 1 %r 1000.0 " % (phases.FACE_BLOCK, phases.FACE_BLOCK_SIGMA),
                      "\n%d 0 0 %r 1.0 " % (phases.FACE_BLOCK, phases.FACE_BLOCK_SIGMA))
    text = steady_current(text, potential)
    if phi_option:
        text = qvlib.with_card(text, "* POTENTIAL", "%d 0 %d 0" % (potential, phi_option))
    return qvlib.with_fitness(text, 1e-6) if potential and theta is not None else text


def sector_run(exe, rundir, periods, theta, n_correct=0, n_back=0, potential=0, phi_option=0):
    """Per step the coil currents and the ring's and the block's losses."""
    doc = qvlib.run(exe, rundir, sector_input(rundir, periods, theta, n_correct, n_back, potential, phi_option))
    joule = doc.get("HEAT", {}).get("JOULE", {})
    values = phases.currents(rundir), joule.get(str(RING), []), joule.get(str(phases.FACE_BLOCK), [])
    if any(len(v) != periods * STEPS for v in values):
        qvlib.fail("%s: %s values for %d steps" % (rundir, [len(v) for v in values], periods * STEPS))
    return values


def off(state, run, k):
    """Period k of run against the settled period: the currents (of the
    amplitude) and the ring's and the block's step losses (of their means)."""
    ref, amps, means = state
    cur, ring, block = (v[k * STEPS:(k + 1) * STEPS] for v in run)
    return (max(abs(x[a] - y[a]) / amps[a] for x, y in zip(cur, ref[0]) for a in range(3)),
            max(abs(x - y) for x, y in zip(ring, ref[1])) / means[0],
            max(abs(x - y) for x, y in zip(block, ref[2])) / means[1])


def corrected_runs(exe, work, longs):
    failures, states = [], {}
    for theta, n_back, k, potential, phi_option in RUNS:
        label = "theta %s" % dict(phases.THETAS)[theta]
        if theta not in states:
            run = sector_run(exe, os.path.join(work, "long_" + re.sub(r"\W+", "_", label)), LONG_PERIODS, theta)
            longs[theta] = run, states
            ref = tuple(v[-STEPS:] for v in run)
            amps = [(max(r[a] for r in ref[0]) - min(r[a] for r in ref[0])) / 2 for a in range(3)]
            states[theta] = state = ref, amps, [sum(ref[1]) / STEPS, sum(ref[2]) / STEPS]
            settled, plain = off(state, run, LONG_PERIODS - 2), off(state, run, 1)
            print("%s: settled ring loss %.5e W, block loss %.5e W (last two periods %.1e apart); the plain run's "
                  "second period: currents %.1f %%, ring %.1f %%, block %.1f %% off"
                  % ((label,) + tuple(state[2]) + (max(settled),) + tuple(100 * e for e in plain)))
            if max(settled) > 1e-4 or plain[0] < 10 * TOL or min(state[2]) <= 0.0:
                failures.append("%s: settled %s, plain run's second period %s off" % (label, settled, plain))
        name = "%s, N_BACK %d%s%s" % (label, n_back, ", POTENTIAL %d" % potential if potential else "",
                                      ", PHI_OPTION 1" if phi_option else "")
        run = sector_run(exe, os.path.join(work, re.sub(r"\W+", "_", name)), k + 1, theta, -STEPS // 2, n_back,
                         potential, phi_option)
        errs = off(states[theta], run, k)
        print("%-32s period %d: currents %.4f %%, ring %.4f %%, block %.4f %% off"
              % ((name, k + 1) + tuple(100 * e for e in errs)))
        if max(errs) > TOL:
            failures.append("%s: period %d %s off" % (name, k + 1, errs))
    return failures


def plain_phi_option_1(exe, work, longs):
    """The plain run with the scalar potential and PHI_OPTION 1 against the
    long run, step by step: the currents of the settled amplitude, the
    ring's and the block's losses of the long run's mean over that period."""
    failures = []
    for theta, periods in PHI_OPTION_1_RUNS:
        label = "theta %s" % dict(phases.THETAS)[theta]
        run = sector_run(exe, os.path.join(work, "phi_option_1_" + re.sub(r"\W+", "_", label)), periods, theta,
                         potential=2, phi_option=1)
        long_run, states = longs[theta]
        amps = states[theta][1]
        worst = [0.0, 0.0, 0.0]
        for k in range(periods):
            cur, ring, block = (v[k * STEPS:(k + 1) * STEPS] for v in run)
            ref = [v[k * STEPS:(k + 1) * STEPS] for v in long_run]
            worst[0] = max([worst[0]] + [abs(x[a] - y[a]) / amps[a] for x, y in zip(cur, ref[0]) for a in range(3)])
            for i, (mine, theirs) in enumerate(((ring, ref[1]), (block, ref[2]))):
                mean = sum(theirs) / STEPS
                worst[i + 1] = max([worst[i + 1]] + [abs(x - y) / mean for x, y in zip(mine, theirs)])
        print("PHI_OPTION 1, %s, %d periods against the long run: currents %.1e, ring %.1e, block %.1e off"
              % (label, periods, worst[0], worst[1], worst[2]))
        if max(worst) > PHI_OPTION_1_TOL:
            failures.append("PHI_OPTION 1, %s: %s off the long run" % (label, worst))
    return failures


def main(exe, work):
    longs = {}
    failures = corrected_runs(exe, work, longs)
    failures += plain_phi_option_1(exe, work, longs)
    if failures:
        qvlib.fail("; ".join(failures))
    print("full correction beside the rotor block on the face in steady-current runs: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
