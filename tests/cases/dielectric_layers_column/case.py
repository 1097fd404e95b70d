"""A column P of two lossy dielectric layers stacked along y (thicknesses
d1, d2, layer 1 at the bottom) and a column Q of a good conductor stand
between the planes y = 0 and y = L = d1 + d2, where the normal flux density
and the scalar potential are zero (the planes join the columns as
electrodes). P occupies a < x < a + t, Q -a - t < x < -a; the air between
them belongs to the total-potential region, the air outside to the reduced
one, in which a uniform flux density Bz e^{jwt} is applied. The loop P-Q
links the flux Bz (2a + t) L per metre of z between the columns' centres,
so the series circuit gives the mean current density in P

    J = -j w Bz (2a + t) L / (d1 / Y1 + d2 / Y2 + L / YQ),  Yi = sigma_i + j w eps_i,

and the field J / Yi in layer i. Across P the field follows the flux linked,
linearly in x, so per layer the one-cycle average loss is
sigma_i |J / Yi|^2 V_i m / 2 and the electric energy eps_i |J / Yi|^2 V_i m / 4,
m = 1 + t^2 / (12 (2a + t)^2). The columns are thin (t / 2a = 1/40) and the
currents weak (their own flux density ~1e-8 of Bz), so these hold to ~1e-5.
Rows, in AC 3 and in the gauge form of AC -5: lossy layers; lossless layers, where the displacement current is
j w C V with C = t h / (d1 / eps1 + d2 / eps2) and V the loop's EMF (energy
C |V|^2 / 4, no loss); conducting layers without permittivity, whose loss
the ordinary eddy-current run (AC 1) gives as well. Each row is run with
the tree gauge too, which must change nothing, and so in AC 3 with the
asymmetric matrix (MATRIX_ASYMMETRICITY), which must give the same field,
also without the tree gauge (the symmetric run's figures to 1e-7, the
solvers' tolerance; 3e-11 measured in the lossy layers).
The asymmetric forms of AC -3, -4, -5 and -6 (gauge and charge variables,
under the tree gauge) must meet the same series layers, also for a lossy
layer under one that does not conduct (a conductor's charge rows beside a
dielectric's potential rows), and give the same E file; so must they
without the tree gauge (the symmetric AC 3 run's figures to 1e-7, the
tree-gauged ones' to 1e-5), where their solves converge, also with Bn = 0
planes of OPTION 1 (no gauge variable on the top plane); AC -3, -4 and -6
given with MATRIX_ASYMMETRICITY 0 are solved as asymmetric systems (with a
warning) and meet them too.
TRANSIENT 3 follows the implicit Euler steps of the series layers, with
either matrix (the asymmetric one also without the tree gauge), also when
one layer does not conduct and charges. Driven by a sine field, it takes
the time-periodic correction on either matrix, also without the tree gauge:
the corrected runs keep the plain run's steps and meet its settled period
(see periodic_correction). Driven by a sine field of a period well below the
layers' relaxation time, the anti-periodic corrections take the charge's
offset out (see anti_periodic_correction)."""
import json
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

EPS0 = 8.854187817e-12
F, BZ, A, T, D1, D2, H, AIR = 1.0e6, 1.0e-3, 0.01, 5.0e-4, 2.0e-3, 1.0e-3, 1.0e-3, 2.0e-3
L = D1 + D2
SIGMA_Q = 100.0
TOL = 1.0e-3


def mesh(path):
    xs = qvlib.grid_lines([((-A - T - AIR, -A - T), 2), ((-A - T, -A), 2), ((-A, A), 20), ((A, A + T), 4),
                           ((A + T, A + T + AIR), 2)])
    ys = qvlib.grid_lines([((0.0, D1), 4), ((D1, L), 2)])

    def material(c):
        x = c[0]
        if x < -A - T or x > A + T:
            return 3  # outer air, reduced region
        if x < -A:
            return 5  # Q
        if x < A:
            return 4  # air between the columns, total region
        return 1 if c[1] < D1 else 2
    qvlib.write_hex_grid(path, "layered column and return column", xs, ys, [0.0, H], material)
    # element number -> centre (x, y), numbered as the grid writer numbers them
    return {1 + i + (len(xs) - 1) * j: ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2)
            for j in range(len(ys) - 1) for i in range(len(xs) - 1)}


def control(layers, ac=3, tree_gauge=-1, asymmetric=0):
    """layers: ((sigma1, eps_r1), (sigma2, eps_r2)) of column P."""
    text = qvlib.ac_input(control_static(layers, tree_gauge), F)
    if asymmetric:
        text = qvlib.card(text, "* TREE_GAUGE *", "%d 0 0 0 0 1" % tree_gauge)
    return qvlib.card(text, "* STEADY_CURRENT *", "0 0 %d 0 0 0 0 0" % ac)


def control_static(layers, tree_gauge=-1):
    (s1, e1), (s2, e2) = layers
    mats = [(1, 0, 0, 1.0), (2, 0, 0, 1.0), (3, 1, 0, 1.0), (4, 0, 0, 1.0), (5, 0, 0, 1.0)]
    text = qvlib.control_input(materials=mats, mesh_file=2, tree_gauge=tree_gauge,
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, BZ).replace(" 0\n", " 1\n")],
                                                        potential=1),
                               magnetic=0, energy=1, iccg_conv=1.0e-12,
                               bn0_planes=[(0, 1, 0, 0), (0, 1, 0, L)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, H), (1, 0, 0, -A - T - AIR),
                                           (1, 0, 0, A + T + AIR)])
    text = text.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 %r\n" % (s1, e1), 1)
    text = text.replace("2 0 0 0 1 0 0 0 0 0\n", "2 0 0 %r 1 0 0 0 0 %r\n" % (s2, e2), 1)
    text = text.replace("5 0 0 0 1 0 0 0 0 0\n", "5 0 0 %r 1 0 0 0 0 0\n" % SIGMA_Q, 1)
    text = text.replace("* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n", 1)
    return qvlib.card(text, "* POTENTIAL *", "2 0 0 0")


def transient(layers, steps, dt, theta, ramp, kind=3, tree_gauge=-1, more=(), asymmetric=0, period=None,
              n_correct=0):
    """TRANSIENT kind (3 by default) of the same model: Bz grows as Bz t / ramp
    from t = 0, a step of the loop's EMF. more: further time segments
    (steps, dt). With a period: Bz sin(2 pi t / period) instead, and the
    time-periodic correction every n_correct steps (0 none)."""
    text = control_static(layers, tree_gauge)
    if asymmetric:
        text = qvlib.card(text, "* TREE_GAUGE *", "%d 0 0 0 0 1" % tree_gauge)
    text = qvlib.card(text, "* STATIC * STEP * AC", "0 0 0 %d 0 0 0 0" % kind)
    text = qvlib.card(text, "* ICCG_CONV *", "1e-12 1.0 100.0 1000 0 %r 0 0 0" % theta)
    text = qvlib.card(text, "* NO_STEPS *", "%d 0.0 %r %d 0 %d 0 0 0 0" % (steps, dt, 1 + len(more), n_correct) +
                      "".join("\n* NO_STEPS *  DELTA_TIME(s) * \n%d %r" % m for m in more))
    text = qvlib.card(text, "* INITIAL_STEP * LAST_STEP *", "1 %d 1 1 0 0 0" % (steps + sum(m[0] for m in more)))
    if period is not None:
        text = qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    "
                                "*   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                          "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r -90\n" % period)
    else:
        text = qvlib.card(text, "*   C0    *", "0 %r 0 0 0 0 0" % (1.0 / ramp))
    text = text.replace("CUR_FLUX *\n0 0 0 0\n", "CUR_FLUX *\n0 1 0 0\n", 1)
    return text


def series(layers):
    """(loss, energy) per layer of P from the series circuit."""
    w = 2.0 * math.pi * F
    ys = [s + 1j * w * e * EPS0 for s, e in layers]
    j = -1j * w * BZ * (2 * A + T) * L / (D1 / ys[0] + D2 / ys[1] + L / SIGMA_Q)
    m = 1.0 + T * T / (12.0 * (2 * A + T) ** 2)
    out = []
    for (s, e), y, d in zip(layers, ys, (D1, D2)):
        e2 = abs(j / y) ** 2 * d * T * H * m
        out.append((s / 2.0 * e2, e * EPS0 / 4.0 * e2))
    return out


def per_material(doc, group, key, mat, rundir):
    try:
        value = doc[group][key][str(mat)]
    except (KeyError, TypeError):
        return 0.0
    while isinstance(value, list):
        value = value[0]
    return value


def electric_phasors(rundir):
    """{element: (Ex, Ey, Ez) peak phasors} from the "electric" file of an AC
    run written at phases 0 and 90 degrees: X = x(0) - j x(90)."""
    steps = []
    for line in open(os.path.join(rundir, "electric")):
        if line.startswith("STEP"):
            steps.append({})
        elif steps and len(line.split()) == 6:
            p = line.split()
            steps[-1][int(p[0])] = [float(v) for v in p[1:4]]
    if len(steps) != 2 or not steps[0] or set(steps[0]) != set(steps[1]):
        qvlib.fail("%s: the electric file holds %d phases, not 0 and 90 degrees" % (rundir, len(steps)))
    return {k: [complex(a, -b) for a, b in zip(steps[0][k], steps[1][k])] for k in steps[0]}


def run(exe, work, name, text, path):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(path, os.path.join(rundir, "pre_geom"))
    return rundir, qvlib.run(exe, rundir, text)


def periodic_correction(exe, work, path, failures):
    """TRANSIENT 3 driven by Bz sin(wt), the period four relaxation times
    tau of the layers, 16 steps a period, for lossy layers and for a lossy
    layer under one that does not conduct (which charges): a plain run of
    LONG periods settles (e^-24 of its start left); runs of three periods
    with the time-periodic correction at each period's end, on the
    symmetric and the asymmetric matrix without a tree gauge and the
    asymmetric one with it. The correction leaves the nodal potentials, and
    so the layers' charge, alone, and the loop's inductive time is far below
    a step: it has nothing slow to take out, and the corrected runs must
    keep the plain run's steps (within the gap the tree gauge leaves between
    the steps' solutions) and meet its settled period in their third one
    (the charge has relaxed to e^-8 by then); their correction solves must
    reach the tolerance. Without a tree gauge the correction's edge system
    is singular on the nodes' gradients, with a right-hand side not
    orthogonal to them."""
    steps, long_periods = 16, 6
    for layers_name, layers in (("lossy", ((1.0e-3, 2.0), (1.0e-4, 10.0))), ("charging", ((1.0e-3, 2.0), (0.0, 10.0)))):
        (s1, e1), (s2, e2) = layers
        tau = (e1 * D2 + e2 * D1) * EPS0 / (s1 * D2 + s2 * D1)
        period = 4.0 * tau
        dt = period / steps

        def histories(name, periods, n_correct, tree_gauge, asymmetric):
            text = transient(layers, periods * steps, dt, 1.0, 1.0, 3, tree_gauge, (), asymmetric, period, n_correct)
            rundir, doc = run(exe, work, "%s_%s" % (layers_name, name), text, path)
            stops = open(os.path.join(rundir, ".stderr"), errors="replace").read().count(
                "the solve of the time-periodic correction in step")
            return doc["HEAT"]["JOULE"]["1"], [e[0] for e in doc["ELECTRIC_ENERGY"]["ENERGY"]["2"]], stops

        heat, energy, _ = histories("sine_plain", long_periods, 0, -1, 0)
        settled = (heat[-steps:], energy[-steps:])
        peaks = (max(settled[0]), max(settled[1]))
        for label, tree_gauge, asymmetric in (("symmetric", -1, 0), ("asymmetric", -1, 1),
                                              ("asymmetric tree gauge", 0, 1)):
            got = histories("sine_corrected_" + label.replace(" ", "_"), 3, steps, tree_gauge, asymmetric)
            third = max(max(abs(a - b) / p for a, b in zip(h[2 * steps:], want))
                        for h, want, p in zip(got[:2], settled, peaks))
            kept = max(max(abs(a - b) / p for a, b in zip(h, plain[:3 * steps]))
                       for h, plain, p in zip(got[:2], (heat, energy), peaks))
            print("TRANSIENT 3 %s layers, sine field, periodic correction, %s: third period %.2e of the peaks off "
                  "the settled one, steps %.2e off the plain run's; %d correction solve(s) short of the tolerance" %
                  (layers_name, label, third, kept, got[2]))
            # Without the tree gauge the steps are those of the plain run's
            # gauge; the tree gauge moves them by up to 2e-4 from the first step.
            if third > 0.01 or kept > (2e-5 if tree_gauge == -1 else 1e-3) or got[2]:
                failures.append("TRANSIENT 3 %s layers, periodic correction %s: third period %.3e off the settled "
                                "one, steps %.3e off the plain run's, %d correction solve(s) short" %
                                (layers_name, label, third, kept, got[2]))


def anti_periodic_correction(exe, work, path, failures):
    """TRANSIENT 3 driven by Bz sin(wt), the period a quarter of the layers'
    relaxation time tau, 16 steps a period: the layers' charge carries an
    offset that a plain run keeps over many periods (e^-1/4 of it a period;
    a plain run of LONG periods settles), and the field changes sign over
    half a period. The anti-periodic correction (N_CORRECT -8) corrects the
    nodal potentials as well, and so the charge: runs of two periods, the
    full correction on the symmetric and the asymmetric matrix without a
    tree gauge (its edges gauged by a forest of the edges), on the
    asymmetric one under the tree gauge, with N_BACK 3, and the simplified
    correction (TP_EEC_OPTION 1), must meet the settled period in their
    second period within 1 % of the peaks of layer 1's heat and layer 2's
    electric energy, where the plain run is still off by more; their
    correction solves must reach the tolerance."""
    steps, long_periods = 16, 36
    for layers_name, layers in (("lossy", ((1.0e-3, 2.0), (1.0e-4, 10.0))), ("charging", ((1.0e-3, 2.0), (0.0, 10.0)))):
        (s1, e1), (s2, e2) = layers
        tau = (e1 * D2 + e2 * D1) * EPS0 / (s1 * D2 + s2 * D1)
        period = tau / 4.0
        dt = period / steps

        def histories(name, periods, n_correct=0, tree_gauge=-1, asymmetric=0, n_back=0, option=0):
            text = transient(layers, periods * steps, dt, 1.0, 1.0, 3, tree_gauge, (), asymmetric, period, n_correct)
            text = qvlib.card(text, "* NO_STEPS *", "%d 0.0 %r 1 0 %d %d %d 0 0" % (periods * steps, dt, n_correct,
                                                                                      n_back, option))
            rundir, doc = run(exe, work, "%s_anti_%s" % (layers_name, name), text, path)
            stops = open(os.path.join(rundir, ".stderr"), errors="replace").read().count(
                "the solve of the time-periodic correction in step")
            return doc["HEAT"]["JOULE"]["1"], [e[0] for e in doc["ELECTRIC_ENERGY"]["ENERGY"]["2"]], stops

        heat, energy, _ = histories("plain_long", long_periods)
        settled = (heat[-steps:], energy[-steps:])
        peaks = (max(settled[0]), max(settled[1]))

        def second_period(got):
            return max(max(abs(a - b) / p for a, b in zip(h[steps:2 * steps], want))
                       for h, want, p in zip(got[:2], settled, peaks))
        plain = second_period((heat, energy))
        print("TRANSIENT 3 %s layers, sine field of period tau / 4, plain run: second period %.2e of the peaks off the "
              "settled one" % (layers_name, plain))
        if plain < 0.01:
            failures.append("TRANSIENT 3 %s layers: the plain run's second period is settled already (%.3e)" %
                            (layers_name, plain))
        for label, kwargs in (("full, symmetric", {}), ("full, asymmetric", {"asymmetric": 1}),
                              ("full, asymmetric tree gauge", {"asymmetric": 1, "tree_gauge": 0}),
                              ("full, N_BACK 3", {"n_back": 3}), ("simplified", {"option": 1})):
            got = histories(label.replace(", ", "_").replace(" ", "_"), 2, -steps // 2, **kwargs)
            off = second_period(got)
            print("TRANSIENT 3 %s layers, anti-periodic correction %s: second period %.2e of the peaks off the settled "
                  "one; %d correction solve(s) short of the tolerance" % (layers_name, label, off, got[2]))
            if off > 0.01 or got[2]:
                failures.append("TRANSIENT 3 %s layers, anti-periodic correction %s: second period %.3e off the "
                                "settled one, %d correction solve(s) short" % (layers_name, label, off, got[2]))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    path = os.path.join(work, "mesh.txt")
    centres = mesh(path)
    failures = []

    def near(what, got, want, scale):
        print("%s: %.9e (series circuit %.9e)" % (what, got, want))
        if abs(got - want) > TOL * scale:
            failures.append("%s %.6e, expected %.6e" % (what, got, want))

    w = 2.0 * math.pi * F
    rows = [("lossy", ((1.0e-4, 2.0), (1.0e-3, 10.0))),
            ("lossless", ((0.0, 2.0), (0.0, 10.0))),
            ("conductor", ((1.0e-3, 0.0), (2.0e-3, 0.0)))]
    # AC 3 and the gauge form of AC -5 (a nodal gauge variable beside the
    # scalar potential) solve the same field.
    symmetric = {}
    for name, layers, ac in [(n + ("" if ac == 3 else "_gauge"), l, ac) for ac in (3, -5) for n, l in rows]:
        rundir, doc = run(exe, work, name, control(layers, ac), path)
        if ac == 3:
            symmetric[name] = doc
        want = series(layers)
        for k in (0, 1):
            loss = per_material(doc, "HEAT", "JOULE", k + 1, rundir)
            energy = per_material(doc, "ELECTRIC_ENERGY", "ENERGY", k + 1, rundir)
            near("%s layer %d loss (W)" % (name, k + 1), loss, want[k][0], max(want[0][0], want[1][0], 1e-30))
            near("%s layer %d electric energy (J)" % (name, k + 1), energy, want[k][1],
                 max(want[0][1], want[1][1], 1e-30))
        if ac == 3:
            # The asymmetric matrix without a tree gauge: its solvers need the
            # correction along the gauge vectors of the layers (nearly null
            # through w^2 eps) to reach the tolerance; the same field as the
            # symmetric matrix solves.
            rundir, asym = run(exe, work, name + "_asymmetric", control(layers, 3, asymmetric=1), path)
            if asym.get("ICCG", {}).get("CONVERGE") != [[True]]:
                failures.append("%s AC 3 asymmetric without a tree gauge: the solve did not converge" % name)
            for k in (0, 1):
                for what, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                            ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                    got = per_material(asym, group, key, k + 1, rundir)
                    sym = per_material(doc, group, key, k + 1, rundir)
                    scale = max(want[0][i], want[1][i], 1e-30)
                    near("AC 3 asymmetric %s layer %d %s" % (name, k + 1, what), got, want[k][i], scale)
                    if abs(got - sym) > 1e-7 * scale:
                        failures.append("AC 3 asymmetric %s layer %d %s %.12e, symmetric %.12e" % (
                            name, k + 1, what, got, sym))
        if name.startswith("lossless"):
            # Displacement current j w C V: the energy C |V|^2 / 4 of the loop's EMF.
            c = T * H / (D1 / (layers[0][1] * EPS0) + D2 / (layers[1][1] * EPS0))
            v = w * BZ * (2 * A + T) * L
            total = sum(per_material(doc, "ELECTRIC_ENERGY", "ENERGY", k, rundir) for k in (1, 2))
            near("lossless C |V|^2 / 4 (J)", total, c * v * v / 4.0, c * v * v / 4.0)
        if name.startswith("conductor"):
            _, plain = run(exe, work, "conductor_ac1", control(layers, ac=1), path)
            for k in (1, 2):
                near("AC 1 layer %d loss (W)" % k, per_material(plain, "HEAT", "JOULE", k, rundir),
                     per_material(doc, "HEAT", "JOULE", k, rundir), want[0][0])
        # The tree gauge changes no field: the planes hold the scalar
        # potential, so no tree path may run from one to the other.
        # The asymmetric matrix of AC 3 holds the same equations in both
        # halves; it is solved under the tree gauge.
        forms = [(ac, 0) for ac in ((1, 3) if name == "conductor" else (3,))]
        twin = {}
        for ac, asymmetric in forms + ([(3, 1)] if ac == 3 else []):
            label = "AC %d%s tree gauge" % (ac, " asymmetric" if asymmetric else "")
            rundir, gauged = run(exe, work, "%s_ac%d_tree%s" % (name, ac, "_asymmetric" * asymmetric),
                                 control(layers, ac, tree_gauge=0, asymmetric=asymmetric), path)
            for k in (0, 1):
                for what, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                            ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                    got = per_material(gauged, group, key, k + 1, rundir)
                    near("%s %s layer %d %s" % (label, name, k + 1, what), got, want[k][i],
                         max(want[0][i], want[1][i], 1e-30))
                    if ac == 3 and not asymmetric:
                        twin[(k, i)] = got
                    elif ac == 3 and abs(got - twin[(k, i)]) > 1e-6 * max(want[0][i], want[1][i], 1e-30):
                        failures.append("%s %s layer %d %s %.9e, symmetric %.9e" % (label, name, k + 1, what, got,
                                                                                      twin[(k, i)]))
    # The forms of AC -3 (gauge variable outside conductors, part of the
    # field's potential there), AC -4 (gauge variable everywhere, with a
    # conductivity block), AC -5 with the asymmetric matrix and AC -6 (a
    # charge variable in conductors) solve the same field under the tree
    # gauge. The mixed row (a lossy layer under one that does not conduct)
    # joins a conductor's charge rows to a dielectric's potential rows.
    mixed = ("mixed", ((1.0e-4, 2.0), (0.0, 10.0)))
    tree_gauged = {}
    for (name, layers), ac in [(r, ac) for ac in (-3, -4, -5, -6) for r in rows + [mixed]]:
        label = "AC %d asymmetric tree gauge %s" % (ac, name)
        rundir, doc = run(exe, work, "%s_ac%d_tree_asymmetric" % (name, -ac),
                          control(layers, ac, tree_gauge=0, asymmetric=1), path)
        tree_gauged[(name, ac)] = doc
        want = series(layers)
        for k in (0, 1):
            for what, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                        ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                near("%s layer %d %s" % (label, k + 1, what), per_material(doc, group, key, k + 1, rundir),
                     want[k][i], max(want[0][i], want[1][i], 1e-30))
    # The same forms without a tree gauge: their solves need the correction
    # along the layers' gauge vectors to converge (in AC -5 these vectors,
    # with the gauge variable equal to the potential, are exact null vectors
    # and take none); they meet the series layers and give the field
    # of the symmetric AC 3 run (to 1e-7, the solvers' tolerance; 2e-10
    # measured) and of the tree-gauged run of the form (to 1e-5: under the
    # tree gauge the solves stop at 4e-13 to 7e-13 of a far worse
    # conditioned system, and the four forms' losses in the mixed row
    # spread over 3.5e-6 there).
    symmetric["mixed"] = run(exe, work, "mixed", control(mixed[1], 3), path)[1]
    for (name, layers), ac in [(r, ac) for ac in (-3, -4, -5, -6) for r in rows + [mixed]]:
        label = "AC %d asymmetric without a tree gauge %s" % (ac, name)
        rundir, doc = run(exe, work, "%s_ac%d_asymmetric" % (name, -ac), control(layers, ac, asymmetric=1), path)
        if doc.get("ICCG", {}).get("CONVERGE") != [[True]]:
            failures.append("%s: the solve did not converge" % label)
        want = series(layers)
        for k in (0, 1):
            for what, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                        ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                got = per_material(doc, group, key, k + 1, rundir)
                scale = max(want[0][i], want[1][i], 1e-30)
                near("%s layer %d %s" % (label, k + 1, what), got, want[k][i], scale)
                for other, bound, twin in (("symmetric AC 3", 1e-7, symmetric[name]),
                                           ("tree-gauged", 1e-5, tree_gauged[(name, ac)])):
                    ref = per_material(twin, group, key, k + 1, rundir)
                    if abs(got - ref) > bound * scale:
                        failures.append("%s layer %d %s %.12e, %s %.12e" % (label, k + 1, what, got, other, ref))
    # Bn = 0 planes of OPTION 1 leave the potential of the top layer's
    # (non-conducting) nodes on the plane y = L free and give them no gauge
    # variable, so AC -5 has no gauge vectors there; the ungauged forms still
    # converge and give the symmetric AC 3 run's field (to 1e-6: 8e-9
    # measured in the loss, 1.8e-7 in the top layer's energy, where the
    # symmetric solve stops at 8.5e-13 and the four forms agree to 1e-9).

    def option1(text):
        return qvlib.swap(qvlib.swap(text, "\n0 1 0 0 0\n", "\n0 1 0 0 1\n"), "\n0 1 0 %g 0\n" % L, "\n0 1 0 %g 1\n" % L)
    name, layers = mixed
    reference = run(exe, work, "mixed_option1", option1(control(layers, 3)), path)[1]
    for ac in (-3, -4, -5, -6):
        label = "AC %d asymmetric without a tree gauge, mixed layers, Bn = 0 planes of OPTION 1" % ac
        rundir, doc = run(exe, work, "mixed_option1_ac%d_asymmetric" % -ac, option1(control(layers, ac, asymmetric=1)),
                          path)
        if doc.get("ICCG", {}).get("CONVERGE") != [[True]]:
            failures.append("%s: the solve did not converge" % label)
        for k, (what, group, key) in enumerate((("layer 1 loss (W)", "HEAT", "JOULE"),
                                                ("layer 1 electric energy (J)", "ELECTRIC_ENERGY", "ENERGY"),
                                                ("layer 2 electric energy (J)", "ELECTRIC_ENERGY", "ENERGY"))):
            got = per_material(doc, group, key, 1 + k // 2, rundir)
            ref = per_material(reference, group, key, 1 + k // 2, rundir)
            print("%s %s: %.9e (symmetric AC 3 %.9e)" % (label, what, got, ref))
            if not abs(got - ref) <= 1e-6 * abs(ref):
                failures.append("%s %s %.12e, symmetric AC 3 %.12e" % (label, what, got, ref))
    # The E file of the lossy and the lossless layers at phases 0 and 90
    # degrees, in AC 3 (either matrix) and AC -5. Across each row of elements of layer i the mean of Ey
    # is the series field J / Yi, magnitude and phase; along a row Ey rises
    # by -j w Bz per metre of x (Faraday: the flux through the layer), which
    # the bottom row, far from the interface's lateral currents, follows.
    for (name, layers), (label, ac, tree_gauge, asymmetric) in [
            (r, f) for r in rows[:2] for f in (("AC 3", 3, -1, 0), ("AC 3 asymmetric tree gauge", 3, 0, 1),
                                               ("AC -5", -5, -1, 0)) +
            tuple(("AC %d asymmetric tree gauge" % ac, ac, 0, 1) for ac in (-3, -4, -5, -6))]:
        label = "%s %s" % (name, label)
        adm = [s + 1j * w * e * EPS0 for s, e in layers]
        j = -1j * w * BZ * (2 * A + T) * L / (D1 / adm[0] + D2 / adm[1] + L / SIGMA_Q)
        text = qvlib.ac_input(control_static(layers, tree_gauge), F, average=0, phases=(0.0, 90.0, 90.0))
        if asymmetric:
            text = qvlib.card(text, "* TREE_GAUGE *", "%d 0 0 0 0 1" % tree_gauge)
        text = qvlib.card(text, "* STEADY_CURRENT *", "0 0 %d 0 0 0 0 0" % ac)
        text = qvlib.card(text, "* MESH * CURRENT *", "0 0 0 0 0 0 0 0 0 0 2 0")
        rundir, _ = run(exe, work, "electric_%s_ac%d%s" % (name, ac, "_asymmetric" * asymmetric), text, path)
        E = electric_phasors(rundir)
        rows_of_P = {}
        for k, (x, y) in centres.items():
            if A < x < A + T:
                rows_of_P.setdefault(y, []).append((x, E[k][1]))
        worst = 0.0
        for height, row in rows_of_P.items():
            want = j / adm[0 if height < D1 else 1]
            mean = sum(e for _, e in row) / len(row)
            worst = max(worst, abs(mean / want - 1.0))
        print("%s: row means of Ey in the layers within %.2e of J / Yi" % (label, worst))
        if worst > 1e-4:
            failures.append("%s E file: row mean of Ey %.3e from J / Yi" % (label, worst))
        bottom = sorted(rows_of_P[min(rows_of_P)], key=lambda c: c[0])
        (x0, e0), (x1, e1) = bottom[0], bottom[-1]
        slope = -1j * w * BZ
        gap = abs((e1 - e0) / (x1 - x0) / slope - 1.0)
        print("  bottom row: dEy/dx within %.2e of -j w Bz" % gap)
        if gap > TOL:
            failures.append("%s E file: dEy/dx %.3e from -j w Bz" % (label, gap))
    # With AVERAGE the AC output is the one-cycle averages: a field at the
    # phases is refused at input, not written as an empty file.
    text = qvlib.card(control(rows[0][1]), "* MESH * CURRENT *", "0 0 0 0 0 0 0 0 0 0 2 0")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "electric_average"), text,
                                  "the E file of the one-cycle averages of an AC run is not defined")
    # TRANSIENT 3: the loop's EMF steps to V = Bz (2a + t) L / ramp at t = 0.
    # A node's equation is the charge balance of one implicit Euler step,
    # eps_i (E_i^n - E_i^(n-1)) + dt sigma_i E_i^n equal in both layers, with
    # d1 E1 + d2 E2 = V; its solution tends, first order in dt, to the
    # relaxation E1 = E1inf + (E1(0+) - E1inf) e^(-t / tau),
    # tau = (eps1 d2 + eps2 d1) / (sigma1 d2 + sigma2 d1).
    # Ungauged and with the tree gauge: the old step's displacement is that of
    # the whole old field, however A and grad V share it. Rows: name, layers,
    # tree gauge, asymmetric matrix, time segments in units of tau (steps,
    # dt / tau); the halved row halves the step length half way. The
    # asymmetric matrix (under the tree gauge, and without it, where its
    # steps are solved with the correction along the layers' gauge vectors)
    # must give the symmetric one's field; with a layer that does not conduct its nodes carry the gauge
    # variable, and the layer charges as a capacitor in series with the
    # conducting one.
    lossy, charging = ((1.0e-3, 2.0), (1.0e-4, 10.0)), ((1.0e-3, 2.0), (0.0, 10.0))
    runs = [("transient%d%s" % (parts, "_tree" if tree_gauge == 0 else ""), lossy, tree_gauge, 0,
             ((2 * parts, 1.0 / parts),)) for tree_gauge in (-1, 0) for parts in (10, 20)]
    runs.append(("transient_tree_halved", lossy, 0, 0, ((10, 0.1), (20, 0.05))))
    runs.append(("transient10_tree_asymmetric", lossy, 0, 1, ((20, 0.1),)))
    runs.append(("transient10_asymmetric", lossy, -1, 1, ((20, 0.1),)))
    runs.append(("charging_tree", charging, 0, 0, ((20, 0.1),)))
    runs.append(("charging_tree_asymmetric", charging, 0, 1, ((20, 0.1),)))
    ramp = 1.0
    m = 1.0 + T * T / (12.0 * (2 * A + T) ** 2)
    final_errors, histories = {}, {}
    for name, layers, tree_gauge, asymmetric, units in runs:
        (s1, e1), (s2, e2) = layers
        e1, e2 = e1 * EPS0, e2 * EPS0
        v = BZ * (2 * A + T) * L / ramp
        tau = (e1 * D2 + e2 * D1) / (s1 * D2 + s2 * D1)
        segments = tuple((count, f * tau) for count, f in units)
        (steps, dt), more = segments[0], segments[1:]
        rundir, doc = run(exe, work, name, transient(layers, steps, dt, 1.0, ramp, 3, tree_gauge, more, asymmetric),
                          path)
        times = doc["STEP"]["TIME"]
        heat1 = doc["HEAT"]["JOULE"]["1"]
        energy2 = doc["ELECTRIC_ENERGY"]["ENERGY"]["2"]
        histories[name] = (heat1, energy2)
        E1, E2, t, scheme = 0.0, 0.0, 0.0, {}
        for count, dt in segments:
            for n in range(count):
                # implicit Euler step of the two layers in series
                E1 = (e1 * E1 - e2 * E2 + (e2 + dt * s2) * v / D2) / (e1 + dt * s1 + (e2 + dt * s2) * D1 / D2)
                E2 = (v - D1 * E1) / D2
                t += dt
                scheme[round(t / tau * 1e6)] = (E1, E2)
        worst, first = 0.0, None
        for k, t in enumerate(times):
            E1n, E2n = scheme[round(t / tau * 1e6)]
            p1 = s1 * E1n ** 2 * D1 * T * H * m
            w2 = e2 / 2.0 * E2n ** 2 * D2 * T * H * m
            # While the capacitor charges, the current and so the heat die
            # away: measure them against their start.
            first = first or p1
            scale = p1 if layers is lossy else first
            worst = max(worst, abs(heat1[k] - p1) / scale, abs(energy2[k][0] / w2 - 1.0))
        print("TRANSIENT 3 %s: layer 1 heat and layer 2 energy within %.2e of the implicit Euler "
              "steps of the series layers over %d steps" % (name, worst, len(times)))
        if worst > TOL:
            failures.append("TRANSIENT 3 %s: %.3e from the series layers' steps" % (name, worst))
        if name.endswith("_asymmetric"):
            twin = histories[name[:-len("_asymmetric")]]
            gap = max(max(abs(a / b - 1.0) for a, b in zip(heat1, twin[0])),
                      max(abs(a[0] / b[0] - 1.0) for a, b in zip(energy2, twin[1])))
            print("  asymmetric matrix: within %.2e of the symmetric one" % gap)
            # Without a tree gauge both runs write each step's solution with
            # the conductors' nodal potentials folded into the edges (one
            # representative of the gauge); the ILU solves then start from
            # other vectors than the conjugate gradients and stop elsewhere
            # inside their tolerance: 1.3e-6 measured.
            if gap > (2e-6 if name == "transient10_asymmetric" else 1e-6):
                failures.append("TRANSIENT 3 %s: %.3e from the symmetric matrix" % (name, gap))
        if layers is not lossy:
            continue

        def exact(t):
            a0, ainf = e2 * v / (e1 * D2 + e2 * D1), s2 * v / (s1 * D2 + s2 * D1)
            return ainf + (a0 - ainf) * math.exp(-t / tau)

        t_end = times[-1]
        field = math.sqrt(heat1[-1] / (s1 * D1 * T * H * m))
        final_errors[name] = abs(field - exact(t_end)) / exact(t_end)
        print("  at t = %.3e s: E1 %.6e V/m, relaxation %.6e V/m" % (t_end, field, exact(t_end)))
    for gauge in ("", "_tree"):
        ratio = final_errors["transient10" + gauge] / final_errors["transient20" + gauge]
        print("TRANSIENT 3%s: error against the relaxation falls %.3f times when dt halves (first order: 2)"
              % (gauge, ratio))
        if not 1.8 < ratio < 2.2:
            failures.append("TRANSIENT 3%s error ratio %.3f, not first order" % (gauge, ratio))
    # TRANSIENT 1 of the conducting layers with the tree gauge: the EMF step
    # drives, through the series resistances (the loop's inductive time is
    # far below dt), a steady current at once.
    layers = ((1.0e-3, 0.0), (2.0e-3, 0.0))
    rundir, doc = run(exe, work, "transient_tree", transient(layers, 3, 1.0e-7, 1.0, ramp, 1, 0), path)
    j = v / (D1 / layers[0][0] + D2 / layers[1][0] + L / SIGMA_Q)
    for k, heat in enumerate(doc["HEAT"]["JOULE"]["1"]):
        near("TRANSIENT 1 tree gauge step %d layer 1 heat (W)" % (k + 1), heat,
             j * j / layers[0][0] * D1 * T * H * m, j * j / layers[0][0] * D1 * T * H * m)
    periodic_correction(exe, work, path, failures)
    anti_periodic_correction(exe, work, path, failures)
    # AC -3, -4 and -6 given with MATRIX_ASYMMETRICITY 0: the run says that
    # it takes the asymmetric system (their only form) and meets the series
    # layers as the asymmetric runs do.
    for ac in (-3, -4, -6):
        name, layers = rows[0]
        label = "AC %d given symmetric, tree gauge %s" % (ac, name)
        rundir, doc = run(exe, work, "%s_ac%d_tree_given_symmetric" % (name, -ac),
                          control(layers, ac, tree_gauge=0, asymmetric=0), path)
        if "AC %d is solved as an asymmetric system" % ac not in open(os.path.join(rundir, "check")).read():
            failures.append("%s: no warning that the system is asymmetric" % label)
        want = series(layers)
        for k in (0, 1):
            for what, group, key, i in (("loss (W)", "HEAT", "JOULE", 0),
                                        ("electric energy (J)", "ELECTRIC_ENERGY", "ENERGY", 1)):
                near("%s layer %d %s" % (label, k + 1, what), per_material(doc, group, key, k + 1, rundir),
                     want[k][i], max(want[0][i], want[1][i], 1e-30))
    if failures:
        qvlib.fail("; ".join(failures))
    print("dielectric layers column: passed")


if __name__ == "__main__":
    qvlib.main(body)
