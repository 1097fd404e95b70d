"""A coil on a constant current that turns with the rotor, stepped at
THETA 1/2 in the sliding machine sector of ../tp_correction_sliding_rotor_coils
(periodic model, twelve grid positions, one grid step per time step).

The rotor's field winding (COIL loops in rotor pockets, IN_ROTOR 1) is on
its full current from the first step; the stator's three COIL series lie on
supplies of zero voltage, so that they carry only what the turning field
induces in them, and the sector has no other conductor. The theta method at
THETA 1/2 rings undamped after such a start: the field outside the coils'
pockets is twice the static field of the rotor's position at the odd steps
and zero at the even ones (K x_n = f + (f - K x_(n-1)) with x_0 = 0). At the
even steps the new loads and the carried old level cancel to rounding, and
that rounding need not lie in the range of the matrix at the rotor's next
position: every such solve must still end (no "ICCG doesn't converge", exit
status 0).

Checks, against the same run at THETA 1 (the static field of the coil at
each position, the induced stator currents being small): at every step of
two periods, B at the centres of the elements outside the coils' pockets
(iron and air, total potential) is twice that of the THETA 1 run at the odd
steps and zero at the even steps, within 1e-5 of the largest |B| (the
currents induced in the stator series differ between the two runs: 2e-6).
"""
import math
import os
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

R = qvlib.sibling_case("tp_correction_sliding_rotor_coils", "tp_correction_sliding_rotor_coils_case")
MODEL = "periodic"
PERIODS = 2
TOL = 1e-5


def run_input(theta):
    m = R.MODELS[MODEL]
    text = R.run_input(MODEL, "prescribed", PERIODS, theta=theta)
    # The stator supplies at zero voltage.
    supply = "%r %r" % (R.V0, m["steps"] * R.DT)
    if supply not in text:
        qvlib.fail("no stator supply amplitude to zero in the control input")
    return text.replace(supply, "0.0 %r" % (m["steps"] * R.DT))


def outside_B(rundir):
    """Per step (by time) {element: B} of the iron and air elements."""
    steps = qvlib.magnetic_step_rows(rundir)
    mats = {r[0]: r[1] for r in qvlib.magnetic_csv(rundir)}
    keep = {e for e, mat in mats.items() if mat in (R.IRON, R.AIR)}
    return {t: {e: b[3:6] for e, b in rows.items() if e in keep} for t, rows in steps.items()}


def main(exe, work):
    fields = {}
    for theta in (1.0, 0.5):
        rundir = os.path.join(work, "theta_%g" % theta)
        R.run(exe, MODEL, rundir, run_input(theta))
        check = open(os.path.join(rundir, "check")).read()
        if "doesn't converge" in check:
            qvlib.fail("THETA %g: a solve did not converge" % theta)
        fields[theta] = outside_B(rundir)
    static, half = fields[1.0], fields[0.5]
    times = sorted(static)
    steps = PERIODS * R.MODELS[MODEL]["steps"]
    if len(times) != steps or sorted(half) != times or not static[times[0]]:
        qvlib.fail("%d and %d output steps of %d" % (len(times), len(half), steps))
    peak = max(math.sqrt(sum(v * v for v in b)) for t in times for b in static[t].values())
    worst = 0.0
    for k, t in enumerate(times):
        factor = 2.0 if k % 2 == 0 else 0.0  # steps 1, 3, ... twice the static field, 2, 4, ... none
        for e, b in static[t].items():
            worst = max(worst, max(abs(half[t][e][i] - factor * b[i]) for i in range(3)) / peak)
    print("THETA 1/2, %d steps: B outside the pockets within %.2e of the peak |B| %.4e T of twice the static "
          "field (odd steps) and zero (even steps)" % (steps, worst, peak))
    if worst > TOL:
        qvlib.fail("THETA 1/2 field %.3e of the peak off the theta method's ringing of the static field" % worst)
    print("rotor coil at THETA 1/2: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
