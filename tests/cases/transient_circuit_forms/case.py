"""The ring coil of examples/coil_circuit (a LOOP of radius a = 0.3 m and
square section c = 2 mm, the COIL series of a CIRCUIT, R = 1 mOhm in
series) switched onto a voltage supply of V = 1 mV at t = 0, 40 steps of
0.1 ms, in the A-phi form (POTENTIAL 2) of the eddy-current transient run
(TRANSIENT 1) and of the dielectric transient form (TRANSIENT 3; symmetric
without a gauge, and asymmetric under the tree gauge). Nothing conducts and
the permittivities are those of the vacuum, so every form must give the
R-L rise (V/R)(1 - exp(-t R/L)), L the thin-ring inductance mu0 a
(ln(8a/g) - 2), g = 0.447049 c, within 1 % at every step, and TRANSIENT 1's
current to 1e-6; so must the same supply as a NETWORK (a voltage source,
the resistor and the coil as its FEM branch). With the medium around the
coil conducting (1e7 S/m) its eddy currents slow the rise (by more than
1e-4 of the current), and the dielectric form gives TRANSIENT 1's current
to 1e-3 of that change at every step. The supply given INITIAL_CURRENT
3 A in the conducting medium without a stored field starts the dielectric
form from the static field of 3 A: under the tree gauge every stored record
equals the static run (a current supply of 3 A) + DATA_TYPE 0 restart bit
for bit; without a gauge the supply current does to 1e-12 (the vector
potential's gradient part, which the gauge leaves to the solver, is the
solver's own in each path). In the direct-current form (POTENTIAL 4) a
CIRCUIT or NETWORK stops at input."""
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples", "coil_circuit")
V, R, A, C = 1.0e-3, 1.0e-3, 0.3, 0.002
SIGMA = 1.0e7  # S/m, the medium of the last runs
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 0.001\nFEM 3 3 1 1\nEND\n"
# (TRANSIENT kind, MATRIX_ASYMMETRICITY, TREE_GAUGE)
FORMS = ((1, 0, -1), (3, 0, -1), (3, 1, 0))


def control(transient, asymmetric, gauge, network=False, sigma=0.0):
    card = qvlib.card
    t = open(os.path.join(EXAMPLE, "input")).read()
    if sigma:
        t = qvlib.swap(t, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 %r 1 0 0 0 0 0\n" % sigma)
    t = card(t, "* STATIC * STEP * AC", "0 0 0 %d 0 0 0 0" % transient)
    t = card(t, "* POTENTIAL *", "2 0 0 0")
    t = card(t, "* TREE_GAUGE *", "%d 1 0 0 0 %d" % (gauge, asymmetric))
    if network:
        t = qvlib.swap(t, t[t.index("CIRCUIT\n"):t.index("END\n", t.index("CIRCUIT\n")) + 4], NETWORK)
    return t


def currents(rundir, doc):
    """(time, supply current) of every step."""
    if "TRANSIENT 3" in rundir_forms.get(rundir, "") and "ELECTRIC_ENERGY" not in doc:
        qvlib.fail("%s: no electric energy listed: the run did not take the dielectric form" % rundir)
    text = open(os.path.join(rundir, "output")).read()
    times = [float(b.split("Time")[1].split()[0]) for b in text.split("Step No.")[1:]]
    if "NETWORK" in doc:
        c = [float(x) for x in doc["NETWORK"]["CURRENT"]["1"]]
    else:
        c = [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]
    if len(c) != 40 or len(times) != 40:
        qvlib.fail("%s: %d steps, %d supply currents" % (rundir, len(times), len(c)))
    return list(zip(times, c))


rundir_forms = {}


def solve(work, name, text):
    rundir = os.path.join(work, name)
    rundir_forms[rundir] = "TRANSIENT 3" if "_t3" in "_" + name else ""
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(EXAMPLE, "pre_geom"), os.path.join(rundir, "pre_geom"))
    return currents(rundir, qvlib.run(qvlib_exe, rundir, text))


def body():
    global qvlib_exe
    qvlib_exe, work = sys.argv[1], sys.argv[2]
    L = qvlib.MU0 * A * (math.log(8 * A / (0.447049 * C)) - 2)
    failures, reference = [], None
    for transient, asymmetric, gauge in FORMS:
        for network in (False, True):
            name = "t%d_asym%d%s" % (transient, asymmetric, "_network" if network else "")
            rows = solve(work, name, control(transient, asymmetric, gauge, network))
            if reference is None:
                reference = rows
            off = max(abs(i - V / R * (1 - math.exp(-t * R / L))) / (V / R * (1 - math.exp(-t * R / L)))
                      for t, i in rows)
            same = max(abs(i - j) / abs(j) for (_, i), (_, j) in zip(rows, reference))
            print("TRANSIENT %d, MATRIX_ASYMMETRICITY %d%s: i(%.1e s) = %.6f A; worst %.2e off the R-L rise, "
                  "%.1e off TRANSIENT 1" % (transient, asymmetric, " NETWORK" if network else "", rows[21][0],
                                            rows[21][1], off, same))
            if off > 0.01 or same > 1.0e-6:
                failures.append("TRANSIENT %d asym %d%s: %.2e off the R-L rise, %.2e off TRANSIENT 1" %
                                (transient, asymmetric, " NETWORK" if network else "", off, same))
    air = reference
    # The medium around the coil conducts: its eddy currents slow the rise,
    # by the same amount in both forms (each against TRANSIENT 1 with the
    # same gauge and matrix storage).
    for asymmetric, gauge in ((0, -1), (1, 0)):
        plain = solve(work, "conducting_t1_asym%d" % asymmetric, control(1, asymmetric, gauge, sigma=SIGMA))
        rows = solve(work, "conducting_t3_asym%d" % asymmetric, control(3, asymmetric, gauge, sigma=SIGMA))
        eddy = max(abs(i - j) for (_, i), (_, j) in zip(plain, air))
        worst = max(abs(i - j) for (_, i), (_, j) in zip(rows, plain))
        print("TRANSIENT 3, MATRIX_ASYMMETRICITY %d, medium of %g S/m: the eddy currents change the current by up "
              "to %.3e A (%.2e of V/R), this form differs from TRANSIENT 1 by %.1e of that" %
              (asymmetric, SIGMA, eddy, eddy / (V / R), worst / eddy))
        if eddy < 1.0e-4 * V / R or worst > 1.0e-3 * eddy:
            failures.append("TRANSIENT 3 asym %d, conducting medium: eddy-current change %.2e A, %.2e A off "
                            "TRANSIENT 1" % (asymmetric, eddy, worst))
    given_start(work, failures)
    # The direct-current form (POTENTIAL 4) holds no vector potential for a
    # series' flux linkage: a CIRCUIT or NETWORK stops at input, naming it.
    for network in (False, True):
        text = qvlib.card(control(1, 0, -1, network), "* POTENTIAL *", "4 0 0 0")
        rundir = os.path.join(work, "direct_current%s" % ("_network" if network else ""))
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(os.path.join(EXAMPLE, "pre_geom"), os.path.join(rundir, "pre_geom"))
        qvlib.expect_refused_at_input(qvlib_exe, rundir, text, "The circuit or network coupling of the "
                                      "direct-current source form (POTENTIAL 4) is not defined: a supply row needs "
                                      "the flux of its COIL series in the vector potential")
    if failures:
        qvlib.fail("; ".join(failures))
    print("circuits in the transient forms: passed")


def given_start(work, failures, I0=3.0, steps=10):
    """The dielectric form started from a given supply current, against the
    static run of that current and the restart from its solutions."""
    for asymmetric, gauge in ((1, 0), (0, -1)):
        tag = "given_t3_asym%d" % asymmetric
        given = qvlib.swap(control(3, asymmetric, gauge, sigma=SIGMA), "1 1 1 0.0\nEND\n", "1 1 1 %r\nEND\n" % I0)
        given = qvlib.card(given, "* NO_STEPS", "%d 0.0 0.0001 1 0 0 0 0 0 0" % steps)
        given = qvlib.card(given, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
        static = qvlib.card(control(1, asymmetric, gauge, sigma=SIGMA), "* STATIC * STEP * AC", "1 0 0 0 0 0 0 0")
        static = qvlib.swap(qvlib.swap(static, "1 1 1 0.0\nEND\n", "1 0 1 0.0\nEND\n"), "\n0.001 0 0 0 0 0 0\n",
                            "\n%r 0 0 0 0 0 0\n" % I0)
        static = qvlib.card(qvlib.card(static, "* NO_STEPS", "1 0.0 0.0001 1 0 0 0 0 0 0"),
                            "* INITIAL_STEP * LAST_STEP", "1 1 1 1 0 0 0")
        records = {}
        for name, text in ((tag + "_static", static), (tag, given),
                           (tag + "_two_runs", qvlib.card(given, "* INITIAL_STEP * DATA_TYPE", "1 0 0 0"))):
            rundir = os.path.join(work, name)
            os.makedirs(rundir, exist_ok=True)
            shutil.copyfile(os.path.join(EXAMPLE, "pre_geom"), os.path.join(rundir, "pre_geom"))
            if name.endswith("_two_runs"):
                shutil.copyfile(os.path.join(work, tag + "_static", "solutions"), os.path.join(rundir, "old_solutions"))
            qvlib.run(qvlib_exe, rundir, text)
            records[name] = qvlib.solution_records(rundir)
        one, two = records[tag], records[tag + "_two_runs"]
        same = len(one) == len(two) == steps + 1 and all(k == k2 and t == t2 for (k, t, _), (k2, t2, _) in zip(one, two))
        field = max(max(abs(a - b) for a, b in zip(x[:-1], y[:-1])) / max(abs(v) for v in y[:-1])
                    for (_, _, x), (_, _, y) in zip(one, two))
        current = max(abs(x[-1] - y[-1]) for (_, _, x), (_, _, y) in zip(one, two)) / I0
        print("TRANSIENT 3, MATRIX_ASYMMETRICITY %d, given 3 A: against the two-run path the unknowns differ by %.1e "
              "of the field, the supply current by %.1e of I0; current %.6f ... %.6f A"
              % (asymmetric, field, current, one[0][2][-1], one[-1][2][-1]))
        if not same or current > 1e-12 or (gauge == 0 and field != 0.0) or one[0][2][-1] != I0 or \
                not V / R < one[-1][2][-1] < I0:
            failures.append("TRANSIENT 3 asym %d: the static start of 3 A is not the two-run path" % asymmetric)


qvlib.main(body)
