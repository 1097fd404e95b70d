"""Deformed meshes in transient and nonlinear runs, on the plunger model of
motion_deformed_plunger (iron plunger above a LOOP coil in a box of
deforming elements, lifted by d = 0.1 m).

Transient runs: the coil current is switched on at t = 0; the plunger
(rigid) conducts, and so does the deforming box around it, whose
conductivity matrix follows its stretched elements. A motion that holds the
plunger at +d from the start:
- gives, step by step, the energy, force and Joule heat of a transient run
  without motion on a mesh whose nodes stand where the node file puts them
  (solver tolerance): the stretched elements' curl-curl terms enter both
  time levels of the theta method (2/3 here) and their conductivity terms
  are taken at the moved nodes;
- gives the energy of a transient run on a mesh built directly with the
  plunger at +d within 1 % at every step, and the heat dissipated over the
  run within 1 %.
The same holds with backward Euler steps, a scalar potential in the
conductors (with and without PHI_OPTION), an asymmetric system and a coil
fed through a CIRCUIT by a voltage supply, whose current then agrees step by
step too (table FORMS). A motion that holds the plunger at 0 gives the run without motion
exactly.

The coil riding on the plunger's motion (MOTION 4), static and transient:
held at +d it gives the run of the coil placed d higher beside the plunger
held at +d (MOTION 3), held at 0 the run of the coil in place (solver
tolerance).

A plunger moving at constant speed through the run: at every step its
nodes stand where the node file puts them for the step's position (the
displacement file), and its Joule heat differs from the run at rest.

Nonlinear (Newton) static runs with a saturating plunger: held at +d = the
run on the moved nodes (solver tolerance) and the mesh built at +d within
1 % (energy; saturation more than halves the force of the linear law); the
transient nonlinear run held at +d = the transient
nonlinear run on the moved nodes, also with the coil on a CIRCUIT (the
supply current step by step too); with the plunger moving, the loop's
V = R i + dpsi/dt (theta 1/2) holds at every step (1e-6 of V)."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "motion_deformed_plunger"))
import case as plunger  # noqa: E402

D = plunger.D
STEPS, DT = 8, 0.01
SIGMA_PLUNGER, SIGMA_BOX = 2e4, 2e5
AMPS = 2e4  # the coil's current factor in nonlinear runs: the plunger saturates
# A smooth saturating law, B = 2 T H / (H + 800 A/m) + mu0 H, at 16 points.
BH = [(h, 2.0 * h / (h + 800.0) + 4e-7 * 3.141592653589793 * h) for h in
      [0.0] + [50.0 * 2.0 ** k for k in range(15)]]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def replace(text, old, new):
    if old not in text:
        fail("no %r in the control input" % old)
    return text.replace(old, new, 1)


def control(motion, transient, nonlinear, amps=None):
    """Control input: motion position C0 + C1 t (motion (C0, C1), None:
    without motion), transient or static, linear or nonlinear; the coil's
    current factor amps (AMPS in nonlinear runs, else 1)."""
    text = plunger.control_input(motion is not None, STEPS, plunger.deform_card(plunger.CONTROL))
    analysis = "%d 0 0 %d %d %d 0 0" % (0 if transient else 1, 1 if transient else 0, 3 if motion else 0,
                                        1 if nonlinear else 0)
    text = replace(text, "1 0 0 0 %d 0 0 0" % (3 if motion is not None else 0), analysis)
    text = replace(text, "%d 0.0 1.0 1" % STEPS, "%d 0.0 %r 1" % (STEPS if transient else 1, DT))
    text = replace(text, "* CONT *\n%s" % ("1 %d" % STEPS if motion is not None else "%d %d" % (STEPS, STEPS)),
                   "* CONT *\n1 %d" % (STEPS if transient else 1))
    text = replace(text, "1 0 0 0 1000 0 0 0 0 0", "1 0 %d %r 1000 0 0 0 0 0" % (1 if nonlinear else 0,
                                                                                 SIGMA_PLUNGER if transient else 0))
    text = replace(text, "3 0 0 0 1 0 0 0 0 0", "3 0 0 %r 1 0 0 0 0 0" % (SIGMA_BOX if transient else 0))
    text = replace(text, "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0", "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * "
                   "CUR_FLUX *\n0 %d" % (1 if transient else 0))
    if amps or nonlinear:
        text = replace(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0",
                       "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0" % (amps or AMPS))
    if nonlinear:
        text = replace(text, "NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0",
                       "NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" %
                       (len(BH), "".join("%.6g %.6g\n" % p for p in BH)))
    if motion is not None:
        text = replace(text, "-0.1 0.1 0 0 0 0 0", "%r %r 0 0 0 0 0" % motion)
    return text


# The coil as the series of a CIRCUIT: a voltage supply of 1 V and 1 Ohm,
# the coil's own inductance from its conductor section (CALC_IND).
CIRCUIT = [("* PARALLEL_OPTION\n1 1 0 0 0 0 1 0", "* PARALLEL_OPTION\n1 1 0 0 1 0 1 0"),
           ("COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n",
            "COIL 1 1 2 0 0 1 0\nLOOP 500 0.3 -0.5 0.02 0.02\nLOOP- 500 0.3 -0.5 0.02 0.02\n"
            "* NDIV * IX * IY * IZ *\n24 2 2 2\nEND\nCIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  "
            "IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n1 1 0 2 1 1 0\n* SERIES_IDS *\n1\n* R *\n1.0\n"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")]

# Forms of the transient step that the held run and the run on the moved
# nodes must agree in: name | (old, new) or a list of them, in both control
# inputs.
FORMS = [
    ("backward_euler", ("1.0e-10 1.0 10 2000 0 0 0", "1.0e-10 1.0 10 2000 0 1.0 0")),
    ("scalar_potential", ("* FIXED_COORDINATE *\n0 0 0 0", "* FIXED_COORDINATE *\n2 0 0 0")),
    ("phi_option", ("* FIXED_COORDINATE *\n0 0 0 0", "* FIXED_COORDINATE *\n2 0 1 0")),
    ("asymmetric", ("* MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0", "* MATRIX_ASYMMETRICITY *\n0 0 0 0 0 1")),
    ("circuit", CIRCUIT),
]


def with_moving_coil(text):
    """The coil carried by the plunger's motion (MOTION 4)."""
    text = replace(text, "COIL 1 1 1 0 0 1 0", "COIL 1 1 1 1 0 1 0")
    text = replace(text, "MOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n"
                   "1 0 0 2 0 0\n", "MOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
                   "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    for analysis in ("1 0 0 0 3 0 0 0", "0 0 0 1 3 0 0 0"):
        if analysis in text:
            return text.replace(analysis, analysis.replace(" 3 0 0 0", " 4 0 0 0"), 1)
    fail("no MOTION 3 analysis card")


def supply_currents(rundir):
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Power Sources\s+\*+\n.*\n\s+1\s+(\S+)\s+\S+", text)]


def results(rundir):
    """Per printed step: (Fz of region 1, total energy, total Joule heat)."""
    forces, energies = plunger.results(rundir)
    out = open(os.path.join(rundir, "output")).read().splitlines()
    heat = []
    for i, l in enumerate(out):
        if "Total Joule heat" in l:
            heat.append(float(next(m for m in out[i + 1:] if m.strip().startswith("Total")).split()[1]))
    return forces, energies, heat


def prepare(work, name, text, geometry, node_file=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    open(os.path.join(rundir, "input"), "w").write(text)
    open(os.path.join(rundir, "pre_geom"), "w").write(geometry)
    return rundir


def node_file(rundir):
    nodes = {}
    for l in open(os.path.join(rundir, "deform_mesh")).read().splitlines()[1:]:
        f = l.split()
        if len(f) == 4:
            nodes[int(f[0])] = [float(v) for v in f[1:]]
    return nodes


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def compare(what, got, want, tolerance, fields=(0, 1, 2)):
    for f in fields:
        if len(got[f]) != len(want[f]) or not got[f]:
            fail("%s: %d against %d printed steps" % (what, len(got[f]), len(want[f])))
        worst = max(rel(a, b) for a, b in zip(got[f], want[f]))
        if worst > tolerance:
            fail("%s: %s differs by %.3g (allowed %g): %r against %r" % (what, ("force", "energy", "heat")[f], worst,
                                                                      tolerance, got[f], want[f]))


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = plunger.mesh(plunger.Z, (0.0, 0.5), True)
    base_plain = plunger.mesh(plunger.Z, (0.0, 0.5), False)
    moved_z = list(plunger.Z)
    moved_z[4:13] = [-0.25, (-0.25 + D) / 2, D, D + 0.125, D + 0.25, D + 0.375, D + 0.5,
                     D + 0.5 + (0.25 - D) / 2, 0.75]
    moved = plunger.mesh(moved_z, (D, 0.5 + D), False)

    held = prepare(work, "held", control((D, 0.0), True, False), base)
    plunger.run(exe, held)
    nodes = node_file(held)
    same = plunger.moved_nodes_mesh(base_plain, nodes)
    runs = {"held": held}
    for name, text, geometry in [
            ("same_nodes", control(None, True, False), same),
            ("built_at_d", control(None, True, False), moved),
            ("at_zero", control((0.0, 0.0), True, False), base),
            ("at_rest", control(None, True, False), base_plain),
            ("moving", control((0.0, D / (STEPS * DT)), True, False).replace(
                "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 0",
                "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 1"), base),
            ("nl_held", control((D, 0.0), False, True), base),
            ("nl_same_nodes", control(None, False, True), same),
            ("nl_built_at_d", control(None, False, True), moved),
            ("nl_linear", control((D, 0.0), False, False, AMPS), base),
            ("nlt_held", control((D, 0.0), True, True), base),
            ("nlt_same_nodes", control(None, True, True), same)]:
        runs[name] = prepare(work, name, text, geometry)
        plunger.run(exe, runs[name])
    r = {name: results(d) for name, d in runs.items()}
    for name in sorted(r):
        print(name, r[name])

    compare("held at +d against the moved nodes", r["held"], r["same_nodes"], 1e-6)
    compare("held at +d against the mesh built there", r["held"], r["built_at_d"], 0.01, fields=(1,))
    # The heat dissipated over the run: each step's loss falls by a factor
    # of 4 to 10 and the small late ones carry the meshes' different decay rates.
    if rel(sum(r["held"][2]), sum(r["built_at_d"][2])) > 0.01:
        fail("held at +d: heat dissipated %r, on the mesh built there %r" % (sum(r["held"][2]),
                                                                          sum(r["built_at_d"][2])))
    compare("held at 0 against the run without motion", r["at_zero"], r["at_rest"], 1e-6)
    if min(r["held"][2]) <= 0 or max(rel(a, b) for a, b in zip(r["held"][1], r["at_rest"][1])) < 1e-3:
        fail("the held run carries no eddy currents or does not tell the positions apart")
    compare("Newton held at +d against the moved nodes", r["nl_held"], r["nl_same_nodes"], 1e-6, fields=(0, 1))
    compare("Newton held at +d against the mesh built there", r["nl_held"], r["nl_built_at_d"], 0.01, fields=(1,))
    if rel(r["nl_held"][0][0], r["nl_linear"][0][0]) < 0.2:
        fail("the plunger does not saturate: the nonlinear runs do not tell")
    compare("transient Newton held at +d against the moved nodes", r["nlt_held"], r["nlt_same_nodes"], 1e-6)
    for name, changes in FORMS:
        pair, currents = [], []
        for run_name, text, geometry in [("held", control((D, 0.0), True, False), base),
                                         ("same_nodes", control(None, True, False), same)]:
            for old, new in changes if isinstance(changes, list) else [changes]:
                text = replace(text, old, new)
            rundir = prepare(work, name + "_" + run_name, text, geometry)
            plunger.run(exe, rundir)
            pair.append(results(rundir))
            currents.append(supply_currents(rundir))
        compare(name + ": held at +d against the moved nodes", pair[0], pair[1], 1e-6)
        if len(currents[0]) != len(currents[1]) or any(rel(a, b) > 1e-6 for a, b in zip(*currents)):
            fail("%s: supply currents %r against %r" % (name, currents[0], currents[1]))
        if name == "circuit" and not (len(currents[0]) == len(pair[0][1]) and 0.0 < currents[0][0] < currents[0][-1]):
            fail("circuit: the supply current %r does not rise from the switch-on" % currents[0])

    # The coil on a CIRCUIT beside the saturating conducting plunger,
    # transient Newton: held at +d it is the run on the moved nodes step by
    # step, supply current included; moving, the deformation tells and the
    # loop's equation holds with the printed flux linkages.
    nlc = {}
    for run_name, text, geometry in [("held", control((D, 0.0), True, True), base),
                                     ("same_nodes", control(None, True, True), same),
                                     ("moving", control((0.0, D / (STEPS * DT)), True, True), base)]:
        for old, new in CIRCUIT:
            text = replace(text, old, new)
        # The series listed with its voltage and flux linkage.
        text = replace(text, "COIL 1 1 2 0 0 1 0", "COIL 1 0 2 0 0 1 0")
        rundir = prepare(work, "nl_circuit_" + run_name, text, geometry)
        plunger.run(exe, rundir)
        nlc[run_name] = (results(rundir), supply_currents(rundir))
        if run_name == "moving":
            series = [tuple(map(float, m)) for m in re.findall(
                r"Flux \s*\n\s*1\s+(\S+)\s+(\S+)\s+(\S+)", open(os.path.join(rundir, "output")).read())]
    # The loop of the moving run, theta 1/2 (THETA 0): the supply's AMPS
    # volts against 1 Ohm and the rate of the linkage over each step.
    if len(series) != len(nlc["moving"][1]) or len(series) < 2:
        fail("nonlinear circuit, moving: %d series rows" % len(series))
    for k in range(1, len(series)):
        loop = AMPS - 0.5 * (series[k][0] + series[k - 1][0]) - (series[k][2] - series[k - 1][2]) / DT
        if abs(loop) > 1e-6 * AMPS:
            fail("nonlinear circuit, moving, printed step %d: V - R i - dpsi/dt = %.3e V" % (k + 1, loop))
    compare("nonlinear circuit: held at +d against the moved nodes", nlc["held"][0], nlc["same_nodes"][0], 1e-6)
    currents = nlc["held"][1], nlc["same_nodes"][1]
    if len(currents[0]) != len(currents[1]) or any(rel(a, b) > 1e-6 for a, b in zip(*currents)):
        fail("nonlinear circuit: supply currents %r against %r" % currents)
    if not (len(currents[0]) == len(nlc["held"][0][1]) and 0.0 < currents[0][0] < currents[0][-1]):
        fail("nonlinear circuit: the supply current %r does not rise from the switch-on" % (currents[0],))
    if max(rel(a, b) for a, b in zip(nlc["moving"][0][2], nlc["held"][0][2])) < 1e-3:
        fail("nonlinear circuit: the moving plunger's heat is the held one's")

    # The coil on the plunger's motion (MOTION 4) against the coil placed
    # where the motion holds it.
    for transient in (False, True):
        for position, coil in ((D, "-0.5 + d"), (0.0, "-0.5")):
            pair = []
            for run_name, text in [("motion4", with_moving_coil(control((position, 0.0), transient, False))),
                                   ("placed", replace(control((position, 0.0), transient, False),
                                                      "LOOP 1000 0.3 -0.5 0 0", "LOOP 1000 0.3 %r 0 0"
                                                      % (-0.5 + position)))]:
                rundir = prepare(work, "%s_%s_%g" % (run_name, "transient" if transient else "static", position),
                                 text, base)
                plunger.run(exe, rundir)
                pair.append(results(rundir))
            compare("MOTION 4 (%s) held at %g against the coil at z = %s" % (
                "transient" if transient else "static", position, coil), pair[0], pair[1], 1e-6,
                fields=(0, 1, 2) if transient else (0, 1))
            if position == D:
                moved = pair[0]
            elif max(rel(a, b) for a, b in zip(moved[1], pair[0][1])) < 1e-3:
                fail("MOTION 4: the coil's position does not tell in the energy")

    # The moving plunger: its nodes at each step stand at the node file's
    # positions for that step's fraction of the stroke.
    start, steps = plunger.displacements(runs["moving"])
    if len(steps) != len(r["moving"][1]):
        fail("disp holds %d steps, the output %d" % (len(steps), len(r["moving"][1])))
    for k, rows in enumerate(steps):
        w = (k + 1) / STEPS
        for n, p in nodes.items():
            want = [(a - b) * w for a, b in zip(p, start[n])]
            if max(abs(a - b) for a, b in zip(rows[n], want)) > 1e-6:
                fail("moving plunger, step %d, node %d: displaced by %r, expected %r" % (k + 1, n, rows[n], want))
    if max(rel(a, b) for a, b in zip(r["moving"][2], r["at_rest"][2])) < 1e-3:
        fail("the moving plunger drives no eddy currents of its own")
    given_start(exe, work, base)


# The coil's voltage supply given a current I0 without a stored field, the
# plunger held at +d: name | nonlinear | I0 (A) | supply voltage (V, 1 Ohm).
GIVEN_STARTS = [
    ("given", False, 2.0, 1.0),
    ("given_nonlinear", True, 1.5 * AMPS, AMPS),
]


def given_start(exe, work, base):
    """The run starts from the static field of I0 on the moved nodes, the
    stretched elements' curl-curl terms in it (left out, they put the linear
    row's current 4.9 % off), by the static step's Newton iteration in the
    nonlinear row. Against the static run there (a current supply of I0) +
    the restart from its solutions the supply current agrees at every step
    to 1e-8 and decays from I0 towards V/R; the vector potential may differ
    by a gradient part in the conductors, which the static run's tree gauges
    and the transient run's leaves to the conductivity terms."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
    import qvlib
    c0 = "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"

    def circuit(text, supply_type, initial, volts):
        for old, new in CIRCUIT:
            text = replace(text, old, new)
        text = replace(text, "1 1 1 0.0\nEND\n", "1 %d 1 %r\nEND\n" % (supply_type, initial))
        return re.sub(re.escape(c0) + r"\S+ 0", lambda m: c0 + "%r 0" % volts, text, count=1)
    for name, nonlinear, I0, V in GIVEN_STARTS:
        given = circuit(control((D, 0.0), True, nonlinear), 1, I0, V)
        start = "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n"
        for run_name, text in ((name + "_static", circuit(control((D, 0.0), False, nonlinear), 0, 0.0, I0)),
                               (name, given), (name + "_two_runs", replace(given, start + "-1 0 0 0", start + "1 0 0 0"))):
            rundir = prepare(work, run_name, text, base)
            if run_name.endswith("_two_runs"):
                shutil.copyfile(os.path.join(work, name + "_static", "solutions"), os.path.join(rundir, "old_solutions"))
            plunger.run(exe, rundir)
        # The supply current, the last unknown of every stored record (step 0 too).
        one, two = ([x[-1] for _, _, x in qvlib.solution_records(os.path.join(work, n))]
                    for n in (name, name + "_two_runs"))
        worst = max(abs(a - b) / abs(b) for a, b in zip(one, two)) if one and len(one) == len(two) else float("inf")
        print("%s: %g A on the held plunger, supply current %r ... %r A, against the two-run path %.2e" %
              (name, I0, one[0] if one else None, one[-1] if one else None, worst))
        if worst > 1e-8 or not (I0 == one[0] > one[1] > one[-1] > V):
            fail("%s: the static start of the given current on the moved nodes is not the two-run path" % name)

if __name__ == "__main__":
    main()
