"""The simplified anti-periodic correction beside a thin conducting layer of
the stator near a winding on a supply.

The sector of ../tp_correction_sliding_circuit (the stator bars, r 0.6 ..
0.7, the one series of a supply of V0 sin(w t) switched on at t = 0, the
rotor's iron teeth turning one grid step per step, no rotor source), with a
layer of the stator between the face and the bars: 1 mm thick at r = 0.55,
1e9 S/m, across the whole sector, air (or the iron's tooth) cells of 0.5 mm
right beside it. Started from rest the winding's current and the layer's
eddy currents carry offsets that a plain run keeps for many periods (its
second period's layer loss more than 100 % off the settled one).

- Linear, THETA 2/3 and 1/2, on a CIRCUIT (N_BACK 0) and on a NETWORK
  (N_BACK 2): after the simplified anti-periodic correction (TP_EEC_OPTION
  1, N_CORRECT -8) the third period's layer loss at every step and the
  second period's winding current within 1 % of the settled period (the
  last of a long plain run at the same THETA, whose last two periods agree
  within 1e-4); placed back by N_BACK 2 the second period's loss as well.
  There the air beside the layer is balanced against the corrected layer
  after each correction.
- The same over saturating iron solved by Newton's iterations, THETA 2/3
  and 1/2, CIRCUIT (N_BACK 0) and NETWORK (N_BACK 2), against a long plain
  Newton run (a few linear solves inside its Newton iterations stall just
  above ICCG_CONV there and it ends with status 3; its last two periods
  agree within 1e-4): the same bounds. The air is balanced there too, at
  the period end's matrix with the laws' tangents (unbalanced, the layer's
  loss came 25 times the settled one in the second period at THETA 2/3,
  134 times at 1/2 and growing, exit 0).
- Solved by the fixed point (NON_LINEAR_METHOD 1), which balances nothing
  beside a supply, the same runs stop right after the mesh is read.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh  # noqa: E402
import qvlib  # noqa: E402

circuit = qvlib.sibling_case("tp_correction_sliding_circuit", "tp_correction_sliding_circuit_case")
bars = circuit.bars
STEPS, HALF = circuit.STEPS, circuit.STEPS // 2
SIGMA, RC, D, THIN = 1.0e9, 0.55, 0.001, 0.0005
RS_STATOR = [0.5, RC - D / 2 - THIN, RC - D / 2, RC + D / 2, RC + D / 2 + THIN, 0.6, 0.7, 0.8]
LONG_PERIODS = 100
_bars = bars.bar_material(0.0)


def material(r, t, z):
    return bars.CONDUCTOR if r > 0.5 and abs(r - RC) < D / 2 else _bars(r, t, z)


def text(periods, n_correct=0, n_back=0, network=False, theta=1.0, saturating=False):
    t = circuit.run_input(periods, True, n_correct, 1, n_back, network, theta, saturating)
    return qvlib.swap(t, "%d 0 0 %r 1 0 0 0 0 0\n" % (bars.CONDUCTOR, bars.CONDUCTOR_SIGMA),
                      "%d 0 0 %r 1 0 0 0 0 0\n" % (bars.CONDUCTOR, SIGMA))


def mesh_dir(rundir):
    os.makedirs(rundir, exist_ok=True)
    mesh.rotor_stator(rundir, bars.RS_ROTOR, RS_STATOR, bars.TS, bars.ZS, material, bars.FACE_MAT)


def run(exe, work, name, *args, unconverged_solves=False, **kwargs):
    """unconverged_solves: the run may end with status 3 for linear solves
    inside Newton's iterations that stalled, and for nothing else."""
    rundir = os.path.join(work, name)
    mesh_dir(rundir)
    if unconverged_solves:
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(text(*args, **kwargs))
        with open(os.path.join(rundir, ".stderr"), "w") as err:
            status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                     stdin=subprocess.DEVNULL)
        stops = [line for line in open(os.path.join(rundir, ".stderr")) if line.startswith("****")]
        if status not in (0, 3) or any("linear solves of the step's nonlinear iteration" not in line and
                                       "ICCG doesn't converge in" not in line for line in stops):
            qvlib.fail("%s: status %d, %s" % (name, status, stops[-3:]))
        with open(os.path.join(rundir, "output.json")) as f:
            doc = json.load(f)
    else:
        doc = qvlib.run(exe, rundir, text(*args, **kwargs))
    return doc["HEAT"]["JOULE"][str(bars.CONDUCTOR)], circuit.currents(rundir, doc)


def period(values, k):
    return values[k * STEPS:(k + 1) * STEPS]


def off(values, reference):
    return max(abs(a - b) for a, b in zip(values, reference)) / max(abs(r) for r in reference)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for theta, saturating in ((2.0 / 3.0, False), (0.5, False), (2.0 / 3.0, True), (0.5, True)):
        tag = "%d%s" % (round(100 * theta), "_newton" if saturating else "")
        theta_label = "THETA %.3g%s" % (theta, ", Newton" if saturating else "")
        loss, current = run(exe, work, "plain_" + tag, LONG_PERIODS, theta=theta, saturating=saturating,
                            unconverged_solves=saturating)
        settled = (period(loss, LONG_PERIODS - 1), period(current, LONG_PERIODS - 1))
        change = off(period(loss, LONG_PERIODS - 2), settled[0])
        plain = off(period(loss, 1), settled[0])
        print("%s plain: last two periods within %.1e, second period's loss %.2e off" % (theta_label, change, plain))
        if change > 1e-4 or plain < 0.5:
            failures.append("%s: the plain run does not settle slowly (%.2e, %.2e)" % (theta_label, change, plain))
        for network, n_back in ((False, 0), (True, 2)):
            label = "%s, %s, N_BACK %d" % (theta_label, "NETWORK" if network else "CIRCUIT", n_back)
            loss, current = run(exe, work, "corrected_%s_%d" % (tag, n_back), 3, -HALF, n_back, network, theta,
                                saturating)
            second, third, flow = (off(period(loss, 1), settled[0]), off(period(loss, 2), settled[0]),
                                   off(period(current, 1), settled[1]))
            print("  %s: layer loss of period 2 %.2e, of period 3 %.2e, current of period 2 %.2e off"
                  % (label, second, third, flow))
            if third > 0.01 or flow > 0.01 or (n_back and second > 0.01):
                failures.append("%s: %.2e / %.2e / %.2e off the settled period" % (label, second, third, flow))
    rundir = os.path.join(work, "fixed_point")
    mesh_dir(rundir)
    for theta in (2.0 / 3.0, 0.5):
        for network in (False, True):
            t = text(3, -HALF, 0, network, theta, saturating=True)
            t = qvlib.with_card(t, "* NON_LINEAR_CONV", "0.001 1.0 50 0 0 0 0 1")
            qvlib.expect_stopped_after_mesh(
                exe, rundir, t,
                "N_CORRECT -8 with TP_EEC_OPTION 1 at THETA %g in a nonlinear run (other than by Newton's iterations) "
                "with a %s beside the eddy currents of material %d of the stator mesh is not available in this build"
                % (theta, "NETWORK" if network else "CIRCUIT", bars.CONDUCTOR), "system_matrices",
                label="fixed point, THETA %.3g, %s" % (theta, "NETWORK" if network else "CIRCUIT"))
    if failures:
        qvlib.fail("; ".join(failures))
    print("simplified correction beside a layer near a supplied winding: passed")


if __name__ == "__main__":
    qvlib.main(body)
