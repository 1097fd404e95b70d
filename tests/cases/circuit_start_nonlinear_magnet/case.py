"""A voltage supply's INITIAL_CURRENT beside a nonlinear magnet.

The nonlinear magnet (bar A, remanence 1.2 T, knee at H = -8e5 A/m) and the
DCCURR bar B of ../fft_nonlinear_magnet; bar B on a 1 mV voltage supply
given I0 = 3e5 A, whose field drives parts of the magnet below its knee
(the static field of the bars at I0 differs by more than 1 % of its largest
value from that beside the linear magnet of the recoil line). Without a
stored field the run starts from the static field of I0, the magnet's
memory taking it in as the two-run path does: every stored step equals the
static run of bar B fed I0 by a current supply + the restart from its
solutions and demagnetization, and the supply current falls from I0."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

fnm = qvlib.sibling_case("fft_nonlinear_magnet", "fft_nonlinear_magnet_case")
I0, V, STEPS, DT = 3.0e5, 1.0e-3, 10, 1.0e-3


def circuit(supply_type, initial):
    return ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
            "REGION_PARALLEL *\n1 1 0 2 2 0 0\n* SERIES_IDS *\n8\n* K *\n1\n"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 %d 1 %r\nEND\n" % (supply_type, initial))


def model(nonlinear, supply_type, initial, c0, transient):
    """The bars with the magnet of either law; the supply on time function 1
    (the constant c0), the magnet on the constant 1."""
    source = (fnm.NONLINEAR if nonlinear else fnm.LINEAR) + fnm.bars.dccurr(8, 3, 11, 1.0) + \
        circuit(supply_type, initial)
    t = qvlib.control_input(materials=fnm.MATERIALS, mesh_file=2, magnetic=0, energy=0, tree_gauge=-1,
                            div_iterations=100000, iccg_conv=1.0e-13, source=source)
    t = qvlib.swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    t = qvlib.swap(t, "* NO_CURVES", fnm.CONSTANT_ONE + "* NO_CURVES")
    t = qvlib.with_card(t, "*   C0", "%r 0 0 0 0 0 0" % c0)
    t = qvlib.with_card(t, "* STATIC * STEP", "%d 0 0 %d 0 %d 0 0" % (0 if transient else 1, 1 if transient else 0,
                                                                      1 if nonlinear else 0))
    t = qvlib.with_card(t, "* NON_LINEAR_CONV", "1.0e-10 1.0 100 0 0 0 0 0")
    if transient:
        t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
        t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS)
        t = qvlib.with_card(t, "* ICCG_CONV", "1e-13 1.0 100 100000 0 1 0 0 0")
    if nonlinear:
        if not t.endswith("0 0 0 0 0\n"):
            qvlib.fail("the control input does not end with the curve counts")
        t = t[:-len("0 0 0 0 0\n")] + fnm.CURVE
    return t


def body():
    exe, work = sys.argv[1], sys.argv[2]
    given = model(True, 1, I0, V, True)
    runs = (("static", model(True, 0, 0.0, I0, False)), ("linear_static", model(False, 0, 0.0, I0, False)),
            ("given", given), ("two_runs", qvlib.with_card(given, "* INITIAL_STEP * DATA_TYPE", "1 0 0 0")))
    for name, text in runs:
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        fnm.bars.write_mesh(os.path.join(rundir, "pre_geom"), fnm.fsh.BARS)
        if name == "two_runs":
            for source, target in (("solutions", "old_solutions"),
                                   ("demagnetization_solution", "old_demagnetization_solution")):
                shutil.copyfile(os.path.join(work, "static", source), os.path.join(rundir, target))
        qvlib.run(exe, rundir, text)
    records = {name: qvlib.solution_records(os.path.join(work, name)) for name, _ in runs}
    nonlinear, linear = records["static"][-1][2], records["linear_static"][-1][2]
    field = max(abs(v) for v in linear)
    knee = max(abs(a - b) for a, b in zip(nonlinear, linear)) / field
    print("static field of I0: nonlinear against linear magnet %.3e of the largest value" % knee)
    if knee < 0.01:
        qvlib.fail("the field of I0 leaves the magnet on its straight part: the case does not tell")
    one, two = records["given"], records["two_runs"]
    if len(one) != STEPS + 1 or len(two) != len(one):
        qvlib.fail("%d and %d stored records" % (len(one), len(two)))
    if "The start: the static field of the supplies' given currents" not in \
            open(os.path.join(work, "given", "output")).read():
        qvlib.fail("no static start")
    worst = 0.0
    for (k, t, x), (k2, t2, y) in zip(one, two):
        scale = max(abs(v) for v in y[:-1])
        if k != k2 or t != t2 or abs(x[-1] - y[-1]) > 1e-12 * I0:
            qvlib.fail("record %d: step %d at %r, supply current %r against %d at %r, %r" % (k, k2, t2, x[-1], k, t,
                                                                                            y[-1]))
        worst = max(worst, max(abs(a - b) for a, b in zip(x[:-1], y[:-1])) / scale)
    currents = [x[-1] for _, _, x in one]
    print("given start against the two-run path: %.3e of the field; supply current %.6e ... %.6e A"
          % (worst, currents[0], currents[-1]))
    if worst > 1e-12 or currents[0] != I0 or any(b >= a for a, b in zip(currents, currents[1:])):
        qvlib.fail("the static start beside the nonlinear magnet is not the two-run path")
    print("given supply current beside a nonlinear magnet: passed")


if __name__ == "__main__":
    qvlib.main(body)
