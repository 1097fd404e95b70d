"""Eddy-current brake of steady_current_eddy_brake (a conducting plate, a
regular mesh of 40 layers, moving at speed v along x through a periodic
model; Bn = 0 on the faces of the slice along y) driven by a circuit instead
of magnets: two conducting bars above the plate run across the slice along y,
fed through their end faces (DCCURR) in opposite directions, and one voltage
supply V drives both in series. Each bar has R = W / (sigma_b A), so:

(a) the static steady-current run carries the supply current V / (2 R) at
    rest and moving (no flux changes in a steady state);
(b) a twin fed by the current V / (2 R) without a circuit gives the same
    plate loss and drag;
(c) at low speed the plate's loss tends to sigma v^2 * integral of Bz^2
    (Bz of the run at rest) within 1.5 % and the drag power equals it
    within 1 %;
(d) a transient steady-current run (backward Euler) switched on at t = 0
    rises to the supply current V / (2 R) and to the static run's loss
    within 0.1 %; at rest its supply current and loss are those of the
    plain transient run (no regular mesh) at every step;
(e) the supply given INITIAL_CURRENT I0 without a stored field starts from
    the static steady-current field of the bars at I0 (the moving plate's
    steady current in it): every stored step equals the two-run path (the
    static run of the bars fed I0, then the transient run restarted from
    its solutions) to 1e-10 of the largest unknown, with the vector
    potential alone and with the scalar potential (PHI_OPTION 0 and 1, a
    plate between air), and with a saturating plate by Newton iterations;
    given the steady current itself, every step keeps the start's field and
    current (the steady state is settled).
"""
import math
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
import qvlib  # noqa: E402
import case as brake  # noqa: E402

BARS = ((0.04, 0.06), (0.14, 0.16))  # along x, m; along z the brake's magnet row
SIGMA_BAR, V = 5.0e7, 1.0
R = brake.WIDTH / (SIGMA_BAR * (BARS[0][1] - BARS[0][0]) * (brake.MAGNETS[1] - brake.MAGNETS[0]))
I = V / (2 * R)
STEPS, DT = 30, 5.0e-3  # the bars rise with L / 2R of about 7 ms
brake_material, brake_mesh, brake_input = brake.material, brake.write_mesh, brake.control_input


def material(c, width=None):
    if brake.MAGNETS[0] < c[2] < brake.MAGNETS[1]:
        return next((3 + k for k, (a, b) in enumerate(BARS) if a < c[0] < b), 1)
    return brake_material(c, width)


def write_mesh(path, layers, *args, **kwargs):
    """The brake's grid with the bars, and the in-faces of the bars: bar 1
    at y = 0 (surface id 10), bar 2 at y = W (surface id 11)."""
    cell = brake_mesh(path, layers, *args, **kwargs)
    lines, nodes, xs, ys, zs, count = qvlib.box_grid_of_native_mesh(path)
    quads = []
    for (a, b), y, sid in ((BARS[0], ys[0], 10), (BARS[1], ys[-1], 11)):
        for i in range(len(xs) - 1):
            for k in range(len(zs) - 1):
                if a < (xs[i] + xs[i + 1]) / 2 < b and brake.MAGNETS[0] < (zs[k] + zs[k + 1]) / 2 < brake.MAGNETS[1]:
                    count += 1
                    n = [nodes[(xs[i], y, zs[k])], nodes[(xs[i + 1], y, zs[k])], nodes[(xs[i + 1], y, zs[k + 1])],
                         nodes[(xs[i], y, zs[k + 1])]]
                    quads.append("%12d%12d%12d" % (count, 204, sid) + "".join("%12d" % v for v in n))
    if not quads:
        qvlib.fail("no in-face of the bars in the grid")
    open(path, "w").write("\n".join(lines[:-1] + quads + lines[-1:]) + "\n")
    return cell


MAGNET_SOURCE = "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 2 0\n"


def bars(current):
    return ("*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR 7 1 0\n"
            "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n3 10 %r %r 0\n"
            "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR 8 1 0\n"
            "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n4 11 %r %r 0\n"
            % (current, SIGMA_BAR, current, SIGMA_BAR))


def without_magnets(text, source):
    start = text.index(MAGNET_SOURCE)
    end = text.index("*END of SOURCE *")
    return text[:start] + source + text[end:]


def circuit_input(velocity, layers, *args, **kwargs):
    circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
               "REGION_PARALLEL *\n2 1 0 2 2 0 0\n* SERIES_IDS *\n7 8\n* K *\n1\n1\n"
               "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")
    text = without_magnets(brake_input(velocity, layers, *args, **kwargs), bars(100.0) + circuit)
    return qvlib.with_card(text, "*   C0    *   C1", "%r 0 0 0 0 0 0" % V)


def current_input(velocity, layers, *args, **kwargs):
    return without_magnets(brake_input(velocity, layers, *args, **kwargs), bars(I))


def transient_input(velocity, layers, *args, **kwargs):
    text = circuit_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ", "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 1.0 ")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % STEPS)


def plain_transient_input(velocity, layers, *args, **kwargs):
    text = qvlib.with_card(transient_input(velocity, layers, *args, **kwargs), "* STATIC * STEP", "0 0 0 1 0 0 0 0")
    start = text.index("* NO_REGULAR_MESH *")
    end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
    return text[:start] + text[end:]


def supply_currents(rundir):
    text = open(os.path.join(rundir, "output")).read()
    rows = [float(m) for m in re.findall(r"Power Sources\s+\*+\n.*\n\s+1\s+(\S+)\s+\S+", text)]
    if not rows:
        qvlib.fail("no supply current in %s/output" % rundir)
    return rows


def run(exe, work, name, kind, velocity, cell, layers):
    brake.control_input = kind
    return brake.run(exe, work, name, velocity, cell, layers)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers = 40
    brake.material, brake.write_mesh = material, write_mesh
    cell = write_mesh(os.path.join(work, "probe"), layers)
    rel = lambda a, b: abs(a - b) / abs(b)
    # (a) at rest: the supply current and the field the plate sees
    _, B0, J0, plate, loss0, drag0, bz2 = run(exe, work, "rest", circuit_input, 0.0, cell, layers)
    i0 = supply_currents(os.path.join(work, "rest"))[-1]
    print("at rest: supply current %.8e A (V / 2R %.8e A), plate loss %.3e W, integral of Bz^2 %.5e T2m3"
          % (i0, I, loss0, bz2))
    if rel(i0, I) > 1e-6 or loss0 != 0.0 or drag0 != 0.0 or not bz2 > 0.0:
        qvlib.fail("the circuit at rest does not carry V / 2R through a field-free plate current")
    results = []
    for v in (0.5, 1.0):
        name = "v%g" % v
        _, _, _, _, loss, drag, _ = run(exe, work, name, circuit_input, v, cell, layers)
        i = supply_currents(os.path.join(work, name))[-1]
        _, _, _, _, loss_c, drag_c, _ = run(exe, work, name + "_current", current_input, v, cell, layers)
        p0 = brake.SIGMA * v * v * bz2
        print("v = %g m/s: supply current %.8e A, loss %.6e W (current-fed twin %.6e W, low-speed law %.6e W), "
              "drag %.6e N (twin %.6e N), -drag v / loss %.5f" % (v, i, loss, loss_c, p0, drag, drag_c,
                                                                 -drag * v / loss))
        if rel(i, I) > 1e-6:
            qvlib.fail("the supply current at v = %g is not V / 2R" % v)
        if rel(loss, loss_c) > 1e-6 or rel(drag, drag_c) > 1e-6:
            qvlib.fail("the circuit-fed run at v = %g differs from the current-fed twin" % v)
        if rel(loss, p0) > 0.015 or abs(-drag * v / loss - 1.0) > 0.01:
            qvlib.fail("the loss or the drag power at v = %g is off the low-speed law" % v)
        results.append((v, loss))
    # (d) the transient run of the faster speed
    v, loss = results[-1]
    doc, _, _, _, loss_t, _, _ = run(exe, work, "transient", transient_input, v, cell, layers)
    currents = supply_currents(os.path.join(work, "transient"))
    print("transient at v = %g m/s: supply current %s ... %.8e A, last step loss %.6e W (static %.6e W)"
          % (v, ["%.4e" % c for c in currents[:3]], currents[-1], loss_t, loss))
    if rel(currents[-1], I) > 1e-3 or rel(loss_t, loss) > 1e-3:
        qvlib.fail("the transient circuit run does not settle to the steady state")
    if not currents[0] < 0.9 * I:
        qvlib.fail("the first step already carries the steady current: the case does not tell")
    rest = run(exe, work, "transient_rest", transient_input, 0.0, cell, layers)[0]["HEAT"]["JOULE"]["TOTAL"]
    plain = run(exe, work, "transient_plain", plain_transient_input, 0.0, cell, layers)[0]["HEAT"]["JOULE"]["TOTAL"]
    i_rest, i_plain = (supply_currents(os.path.join(work, n)) for n in ("transient_rest", "transient_plain"))
    print("transient at rest: supply current %s A, plain transient %s A; loss %s W, plain %s W"
          % (i_rest[:2], i_plain[:2], rest[:2], plain[:2]))
    if len(i_rest) != len(i_plain) or len(rest) != len(plain) or not plain[0] > 0.0:
        qvlib.fail("the transient runs at rest file different steps, or the switch-on drives no plate current")
    if max(abs(a - b) for a, b in zip(i_rest, i_plain)) > 1e-6 * I or \
            max(abs(a - b) for a, b in zip(rest, plain)) > 1e-6 * max(plain):
        qvlib.fail("the transient circuit run at rest differs from the plain transient run")
    given_start(exe, work, cell, layers)
    print("steady-current circuit: passed")


def saturating_plate(text):
    """The plate on B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js)),
    mu_i 50, Js 1 T, solved by Newton iterations (NON_LINEAR 1)."""
    mu0, js, mu_i = 4.0e-7 * math.pi, 1.0, 50.0
    hs = [0.0] + [10.0 ** (7.0 * k / 49.0) for k in range(50)]
    points = [(h, mu0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * mu0 * h / (2.0 * js))) for h in hs]
    text = qvlib.swap(text, "\n2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n2 0 1 %r 1 0 0 0 0 0\n" % brake.SIGMA)
    text = qvlib.swap(text, "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n",
                      "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n"
                      % len(points) + "".join("%.10e %.10e\n" % q for q in points))
    flags = text.split("* STEADY_CURRENT *\n")[1].split("\n")[0].split()
    flags[5] = "1"
    text = qvlib.with_card(text, "* STATIC * STEP", " ".join(flags))
    return qvlib.with_card(text, "* NON_LINEAR_CONV", "1.0e-10 1.0 50 0 0 0 0 0")


def given_start(exe, work, cell, layers, v=1.0):
    """(e): (POTENTIAL, PHI_OPTION, air margin beside the plate, I0 / I,
    saturating plate) of each row; the last row starts at the steady
    current."""
    def options(text, phi_option, nonlinear):
        text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION",
                               " ".join(text.split("* POTENTIAL * NODAL_FORCE_OPTION")[1].split("\n")[1].split()[:2]) +
                               " %d 0" % phi_option)
        text = text.replace("\n1e-10 1.0 100 1000 ", "\n1e-12 1.0 100 1000 ")
        return saturating_plate(text) if nonlinear else text

    starts = {}
    for potential, phi_option, margin, share, nonlinear in ((0, 0, 0.0, 2.0, False), (2, 0, 0.01, 2.0, False),
                                                            (2, 1, 0.01, 2.0, False), (0, 0, 0.0, 1.0, False),
                                                            (0, 0, 0.0, 2.0, True)):
        I0 = share * I
        tag = "given_%d_%d_%g%s" % (potential, phi_option, share, "_saturating" if nonlinear else "")

        def given(velocity, layers, *args, **kwargs):
            text = transient_input(velocity, layers, *args, **kwargs)
            return options(qvlib.swap(text, "1 1 1 0.0\nEND\n", "1 1 1 %r\nEND\n" % I0), phi_option, nonlinear)

        def static(velocity, layers, *args, **kwargs):
            return options(without_magnets(brake_input(velocity, layers, *args, **kwargs), bars(I0)), phi_option,
                           nonlinear)

        records = {}
        for name, kind, start in ((tag + "_static", static, ""), (tag, given, ""), (tag + "_two_runs", given, "1 0 0 0")):
            rundir = os.path.join(work, name)
            if start:
                os.makedirs(rundir, exist_ok=True)
                shutil.copyfile(os.path.join(work, tag + "_static", "solutions"),
                                os.path.join(rundir, "old_solutions"))
            brake.control_input = kind
            brake.run(exe, work, name, v, cell, layers, ny=2 if margin else 1, potential=potential, margin=margin,
                      start=start)
            records[name] = qvlib.solution_records(rundir)
        one, two = records[tag], records[tag + "_two_runs"]
        starts[tag] = one[0][2]
        if "The start: the static field of the supplies' given currents" not in \
                open(os.path.join(work, tag, "output")).read():
            qvlib.fail("%s: no static start" % tag)
        if len(one) != STEPS + 1 or len(two) != len(one):
            qvlib.fail("%s: %d and %d stored steps" % (tag, len(one), len(two)))
        scale = max(abs(a) for a in two[0][2])
        worst = max(max(abs(a - b) for a, b in zip(x, y)) for (_, _, x), (_, _, y) in zip(one, two)) / scale
        currents = supply_currents(os.path.join(work, tag))
        print("%s: worst step against the two-run path %.2e of the largest unknown; supply current %.6e ... %.6e A"
              % (tag, worst, currents[0], currents[-1]))
        if [r[:2] for r in one] != [r[:2] for r in two] or worst > 1e-10:
            qvlib.fail("%s: the static start does not give the two-run path" % tag)
        if share == 1.0:
            drift = max(max(abs(a - b) for a, b in zip(one[0][2], x)) for _, _, x in one) / scale
            if drift > 1e-10 or max(abs(c - I0) for c in currents) > 1e-8 * I0:
                qvlib.fail("%s: the steady state started from the steady current moves (%.2e)" % (tag, drift))
        # The bars run across the margins too: R grows with their length.
        steady = I * brake.WIDTH / (brake.WIDTH + 2 * margin)
        if share != 1.0 and (currents[0] >= I0 or any(b > a for a, b in zip(currents, currents[1:])) or
                             abs(currents[-1] - steady) > 1e-3 * steady):
            qvlib.fail("%s: the current does not fall from I0 to the steady current %.6e A" % (tag, steady))
    # The saturating plate (deep in saturation under the bars) moves the
    # start's field by 2 % of its largest value.
    linear, saturating = starts["given_0_0_2"], starts["given_0_0_2_saturating"]
    if max(abs(a - b) for a, b in zip(linear, saturating)) < 0.01 * max(abs(a) for a in linear[:-1]):
        qvlib.fail("the saturating plate leaves the start's field as it is")


if __name__ == "__main__":
    qvlib.main(body)
