"""A conductor source on a deforming material driven by a CIRCUIT or a
NETWORK. The model is the iron plunger of ../motion_deformed_plunger (mu_r
1000, not conducting) without its coil; the one source is the square ring
of ../motion_deformed_conductor below it (ELMCUR, 1 A from element to
element through its eight pieces, z from -0.125 to 0 m, between 0.25 and
0.375 m from the axis), on a voltage supply of 1 V. A node file of the
user's lifts the plunger by p (0 to d = 0.1 m) and the top of the ring with
it, its bottom staying: the ring's elements stay boxes whose height grows
from h = 0.125 m to h + p, so its resistance is R(p) = R0 h / (h + p), R0
that at rest (every element's current density falls as 1 / (h + p), its
volume grows as h + p). The air around
stretches (the shift falls linearly to the fixed box faces).

- Static steps at p = 0, d/2 and d: the supply current is 1 V / R(p) and
  each step is the static run without motion on the nodes where the node
  file puts them (its printed resistance is R(p) too, 1e-5): current and
  magnetic energy within 1e-6; the ring's printed Joule loss is I^2 R(p).
- Transient steps in the resistive limit (L / R a millionth of the step),
  the plunger lifted at constant speed: the current is 1 V / R(p) at every
  step, the ring's printed Joule loss I^2 R(p) and the field's energy that
  of the static step at the same position and current (1e-4). A body of
  1 kg lifting the plunger from d / 10 s, iterated with the field within
  each step (POSITION_ERROR): every step is the step of a prescribed motion
  through the positions its iterates settled on (current and energy, 1e-6;
  with the ring's load and resistance left at the step's start, the
  current lags a step behind, 7 % off). The body coupled explicitly (the
  force of the step before) meets it as the step shrinks: the largest
  gap between their positions halves with the step (0.3 .. 0.7).
- Transient steps with L / R twice the run's length over 160 backward-Euler
  steps (the current still rising as the ring stretches): the flux linkage
  over the current is the static steps' L(p) (no eddy currents; 1e-6), and
  the supply's energy is the Joule heat of R(p) plus the field's energy
  I psi / 2 at the end plus the work of the field on the lifted parts (the
  sum of I^2 dL / 2, L = psi / I), within 2 % (backward Euler dissipates
  L dI^2 / 2 a step: 0.6 % here). (The printed energy of MAT_POINTS 0 sums B H
  / 2 at the element centres times the volumes: B varies within these
  hexahedra, so it is 3 % below I psi / 2 on this coarse mesh; the static
  steps with MAT_POINTS 1 give I psi / 2 within 1e-6.)
- The same ring as the FEM element of a NETWORK with a resistor of R0 in
  series: static steps give 1 V / (R0 + R(p)), the transient steps of the
  resistive limit likewise (1e-4); with L / R as above the network's run
  gives the circuit's run with the resistor added to the ring (1e-6).
- The iterated body in static steps: every step's current is 1 V / R(p)
  at the body's position (1e-6) and the step that of its path prescribed;
  on the network with R0, 1 V / (R0 + R(p)) (1e-6).
- The iterated body on a current supply of 1 A (a quarter of L / R, 40
  steps): every step is the step of its path prescribed (flux, energy
  and loss 1e-6, the series voltage 1e-5), the loss I^2 R(p), and from the end of
  the first step on the supply's energy is the Joule heat plus the change
  of the field's energy I psi / 2 plus the work I^2 dL / 2 of the field on
  the lifted parts, within 2 %.
(Before, every run of such a source stopped at input: the coupling and the
resistance were made once where the mesh was read; later the iterated body
in static steps or with a current supply.)"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import recolor_cells, rel, replace, write  # noqa: E402

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
ring = qvlib.sibling_case("motion_deformed_conductor", "motion_deformed_conductor_case")

D = 0.1
H = 0.125  # the ring's height
RING = [30 + k for k in range(len(ring.PIECES))]
SERIES = 4
BODY_MASS = 1.0  # kg: the force on the plunger changes its speed by a few per cent
COIL = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n"


def shift(x, y, z):
    """The z shift of a node at p = d (0 outside the box |x|, |y| <= 0.5,
    -0.25 <= z <= 0.75)."""
    m = max(abs(x), abs(y))
    fxy = 1.0 if m <= 0.375 else max(0.0, (0.5 - m) / 0.125)
    if z <= -0.125:
        fz = 0.0  # the ring's bottom and below
    elif z <= 0.0:
        fz = (z + 0.125) / 0.125
    elif z <= 0.5:
        fz = 1.0
    else:
        fz = max(0.0, (0.75 - z) / 0.25)
    return D * fxy * fz


def geometry():
    def material_of(c, material):
        if -0.125 < c[2] < 0.0:
            p = ring.piece(c[0], c[1], 0.25, 0.375)
            if p is not None:
                return ring.DEFORMING[p]
        return None
    return recolor_cells(plunger.mesh(plunger.Z, (0.0, 0.5), False), material_of)


def nodes_at(text, w):
    """{node: position} of every node in the box at p = w d."""
    nodes, _ = qvlib.native_mesh(text)
    out = {}
    for n, (x, y, z) in nodes.items():
        if max(abs(x), abs(y)) <= 0.5 + 1e-9 and -0.25 - 1e-9 <= z <= 0.75 + 1e-9:
            out[n] = [x, y, z + w * shift(x, y, z)]
    return out


def node_file(rundir, text):
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for n, p in sorted(nodes_at(text, 1.0).items()):
            f.write("%8d %15.8e %15.8e %15.8e\n" % (n, p[0], p[1], p[2]))
        f.write("      -1\n")


DEFORM = ("* DEFORM_MOTION_ID *\n1\n"
          "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
          "0.0 %r 1 %d 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%s\n"
          % (D, 1 + len(RING), plunger.PLUNGER, " ".join(str(m) for m in [plunger.DEFORMING] + RING)))


def circuit_block(external):
    return ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
            "REGION_PARALLEL *\n1 1 0 2 %d 1 0\n* SERIES_IDS *\n%d\n%s"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n"
            % (1 if external else 2, SERIES, "* R *\n%r\n" % external if external else ""))


def network_block(external):
    return "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 %d\nEND\n" % (external, SERIES)


def control(motion, transient, steps, dt, sigma, driver):
    """motion: the position C0 + C1 t (None: no motion); driver: the
    CIRCUIT or NETWORK block."""
    text = plunger.control_input(motion is not None, steps, DEFORM if motion is not None else "")
    code = 3 if motion is not None else 0
    text = replace(text, "1 0 0 0 %d 0 0 0" % code, "%d 0 0 %d %d 0 0 0" % (0 if transient else 1,
                                                                          1 if transient else 0, code))
    text = replace(text, "%d 0.0 1.0 1" % steps, "%d 0.0 %r 1" % (steps, dt))
    if motion is None:
        text = replace(text, "* CONT *\n%d %d" % (steps, steps), "* CONT *\n1 %d" % steps)
    # Every step printed, the rates of the backward difference.
    text = replace(text, "* CONT *\n1 %d 1 0" % steps, "* CONT *\n1 %d 1 1" % steps)
    # Backward Euler, the circuit's rows too.
    text = replace(text, "1.0e-10 1.0 10 2000 0 0 0 0 0", "1.0e-10 1.0 10 2000 0 1.0 1.0 0 0")
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % (3 + len(RING)))
    text = replace(text, "2 1 0 0 1 0 0 0 0 0\n", "2 0 0 0 1 0 0 0 0 0\n")
    text = replace(text, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n" +
                   "".join("%d 0 0 0 1 0 0 0 0 0\n" % m for m in RING))
    block = "*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d %d 0 0\n" % (SERIES, len(RING))
    block += "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n"
    for name in sorted(ring.PIECES):
        block += "%d %d %d 1.0 %r 0\n" % ((ring.DEFORMING[name],) + ring.PIECES[name] + (sigma,))
    text = replace(text, COIL, block + driver)
    if motion is not None:
        text = replace(text, "-0.1 0.1 0 0 0 0 0", "%r %r 0 0 0 0 0" % motion)
    return text


def with_time_function_2(text, block):
    """The control input with block in place of time function 2 (the
    plunger's position)."""
    start = text.index("* TIME_ID * OPTION *\n2 0\n")
    return text[:start] + block + text[text.index("* MOTION *  NO_MOTIONS *"):]


def with_body(text, v0, mass, position_error=1e-12):
    """A body of mass, lifted at v0 from 0, carries the plunger, pushed by
    the nodal force on it, iterated with the field (POSITION_ERROR; 0:
    explicit coupling)."""
    return with_time_function_2(text, (
        "* TIME_ID * OPTION *\n2 3\n"
        "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
        "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 %r %r 0 0 0 0 0\n"
        "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
        "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
        "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n"
        "* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
        "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n%d\n"
        % (v0, position_error, mass, plunger.PLUNGER)))


def motion_rows(rundir):
    """[time, position, velocity, force] of the motion file, its start row first."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()
    return [[float(v) for v in line.split()] for line in lines[2:] if line.strip()]


def run(exe, work, name, text, geometry_text):
    rundir = os.path.join(work, name)
    write(rundir, text, geometry_text)
    if "DEFORM_MOTION_ID" in text:
        node_file(rundir, geometry_text)
    plunger.run(exe, rundir)
    return rundir


def listing(rundir):
    """Per printed step: (supply current, magnetic energy, series (current,
    voltage, flux), the series' Joule loss)."""
    out = open(os.path.join(rundir, "output")).read()
    currents = [float(m) for m in re.findall(r"Power Sources\s+\*+\n.*\n\s+1\s+(\S+)\s+\S+", out)]
    series = [tuple(map(float, m)) for m in
              re.findall(r"\*\*\*  Sources\s+\*+\n.*\n\s+%d\s+(\S+)\s+(\S+)\s+(\S+)" % SERIES, out)]
    loss = [float(m) for m in re.findall(r"Joule loss in sources\s+\*+\n.*\n\s+%d\s+(\S+)" % SERIES, out)]
    return currents, ring.results(rundir)[1], series, loss


def network_currents(rundir):
    """Per printed step: the current of the FEM element (ID 3)."""
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Network elements\s+\*+\n.*\n(?:.*\n)*?\s+3\s+(\S+)\s+\S+\s+\S+\n", text)]


def printed_resistance(rundir):
    m = re.search(r"Internal resistance \(calculated from conductance \) of source series ID %d is\s+(\S+)" % SERIES,
                  open(os.path.join(rundir, "output")).read())
    if m is None:
        qvlib.fail("%s: no printed resistance" % rundir)
    return float(m.group(1))


def check(what, got, want, tolerance):
    if len(got) != len(want) or not got:
        qvlib.fail("%s: %d values against %d" % (what, len(got), len(want)))
    worst = max(rel(a, b) for a, b in zip(got, want))
    print("%s: largest relative difference %.2e" % (what, worst))
    if worst > tolerance:
        qvlib.fail("%s: %r against %r (allowed %g)" % (what, got, want, tolerance))


def main():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = geometry()
    sigma = 1e3
    R = lambda p, R0: R0 * H / (H + p)

    # Static steps at 0, d/2, d; the static runs on the moved nodes.
    static = run(exe, work, "static", control((-D / 2, D / 2), False, 3, 1.0, sigma, circuit_block(0)), mesh)
    I_s, W_s, _, Q_s = listing(static)
    # R0 from the current at rest (the printed value has six digits).
    R0 = 1.0 / I_s[0]
    check("static step at rest: printed resistance against 1 V / I", [printed_resistance(static)], [R0], 1e-5)
    check("static steps: supply current against 1 V / R(p)", I_s, [1.0 / R(p, R0) for p in (0, D / 2, D)], 1e-6)
    check("static steps: the ring's Joule loss against I^2 R(p)", Q_s,
          [i * i * R(p, R0) for i, p in zip(I_s, (0, D / 2, D))], 1e-4)
    for k, w in ((1, 0.5), (2, 1.0)):
        moved = plunger.moved_nodes_mesh(mesh, nodes_at(mesh, w))
        same = run(exe, work, "same_nodes_%d" % k, control(None, False, 1, 1.0, sigma, circuit_block(0)), moved)
        check("static run on the nodes at p = %g: printed resistance against R(p)" % (w * D),
              [printed_resistance(same)], [R(w * D, R0)], 1e-5)
        I, W, _, _ = listing(same)
        check("static step at p = %g against the run on its nodes (current, energy)" % (w * D),
              [I_s[k], W_s[k]], [I[0], W[0]], 1e-6)
    psi_s = [s[2] for s in listing(static)[2]]
    L = [f / i for f, i in zip(psi_s, I_s)]
    # The field's energy with the linear laws integrated at the Gauss points
    # (MAT_POINTS 1) is I psi / 2 on the deformed mesh at every position (the
    # listing above, MAT_POINTS 0, takes B H / 2 at the element centres).
    gauss = run(exe, work, "static_gauss_points",
                replace(control((-D / 2, D / 2), False, 3, 1.0, sigma, circuit_block(0)), "3 7 0\n", "3 7 1\n"),
                mesh)
    I_g, W_g, series_g, _ = listing(gauss)
    check("static steps, laws at the Gauss points: magnetic energy against I psi / 2", W_g,
          [0.5 * s[0] * s[2] for s in series_g], 1e-6)
    check("static steps, laws at the Gauss points: current and flux as at the centres",
          I_g + [s[2] for s in series_g], I_s + psi_s, 1e-6)
    print("R0 %.6e Ohm, L(p) %r H" % (R0, L))
    if rel(L[2], L[0]) < 0.01:
        qvlib.fail("lifting the plunger hardly changes the ring's inductance: the case does not tell")
    tau = L[0] / R0

    # Transient, resistive limit: 10 steps of 1 s, lifted at d / 10 s.
    steps = 10
    limit = run(exe, work, "resistive", control((0.0, D / steps), True, steps, 1.0, sigma, circuit_block(0)), mesh)
    I_r, W_r, _, Q_r = listing(limit)
    positions = [D * (n + 1) / steps for n in range(steps)]
    check("resistive limit: supply current against 1 V / R(p)", I_r, [1.0 / R(p, R0) for p in positions], 1e-4)
    check("resistive limit: the ring's Joule loss against I^2 R(p)", Q_r,
          [i * i * R(p, R0) for i, p in zip(I_r, positions)], 1e-4)
    check("resistive limit: energy at p = d/2 and d against the static steps",
          [W_r[4] / I_r[4] ** 2, W_r[9] / I_r[9] ** 2], [W_s[1] / I_s[1] ** 2, W_s[2] / I_s[2] ** 2], 1e-4)

    # A body lifting the plunger, iterated with the field within each step:
    # every step is the step of a prescribed motion through the positions
    # its iterates settled on (the motion file's table).
    body = run(exe, work, "body_iterated", with_body(control((0.0, 0.0), True, steps, 1.0, sigma, circuit_block(0)),
                                                     D / steps, BODY_MASS), mesh)
    rows = motion_rows(body)
    table = "* TIME_ID * OPTION *\n2 1\n%d 0\n" % len(rows) + "".join("%r %r\n" % (r[0], r[1]) for r in rows)
    along = run(exe, work, "body_path", with_time_function_2(
        control((0.0, 0.0), True, steps, 1.0, sigma, circuit_block(0)), table), mesh)
    I_b, W_b, _, _ = listing(body)
    I_p, W_p, _, _ = listing(along)
    slowed = (rows[-1][2] - rows[0][2]) / rows[0][2]
    print("iterated body: %+.2f %% of its speed at the end, at %.6e m" % (100 * slowed, rows[-1][1]))
    if abs(slowed) < 0.01 or len(rows) != steps + 1:
        qvlib.fail("iterated body: the force hardly moves it, or the motion file holds %d rows" % len(rows))
    check("iterated body against its path prescribed (current, energy)", I_b + W_b, I_p + W_p, 1e-6)
    # Explicit coupling (the force of the step before) and the iterated one
    # meet as the step shrinks: their gap halves with it (both first order).
    gaps = []
    for dt in (1.0, 0.5):
        n = int(round(steps / dt))
        paths = [motion_rows(run(exe, work, "body_%s_dt%g" % (kind, dt), with_body(
            control((0.0, 0.0), True, n, dt, sigma, circuit_block(0)), D / steps, BODY_MASS, error), mesh))
            for kind, error in (("explicit", 0.0), ("iterated", 1e-12))]
        gaps.append(max(abs(a[1] - b[1]) for a, b in zip(*paths) if abs(a[0] - round(a[0])) < 1e-9))
    print("explicit against iterated coupling over %d s: largest gap %.4e m at dt = 1 s, %.4e m at dt = 0.5 s"
          % (steps, gaps[0], gaps[1]))
    if not 1e-6 < gaps[0] or not 0.3 < gaps[1] / gaps[0] < 0.7:
        qvlib.fail("explicit and iterated coupling do not meet as the step shrinks: %r" % gaps)

    # Static steps iterated: every iterate's currents follow R(p) of its
    # nodes (Ohm's law of the static circuit), so each step's current is
    # 1 V / R(p) at the position the body settled on, and the step is the
    # static step of its path prescribed.
    static_body = run(exe, work, "body_iterated_static", with_body(
        control((0.0, 0.0), False, steps, 1.0, sigma, circuit_block(0)), D / steps, BODY_MASS), mesh)
    rows_s = motion_rows(static_body)
    table_s = "* TIME_ID * OPTION *\n2 1\n%d 0\n" % len(rows_s) + "".join("%r %r\n" % (r[0], r[1]) for r in rows_s)
    along_s = run(exe, work, "body_path_static", with_time_function_2(
        control((0.0, 0.0), False, steps, 1.0, sigma, circuit_block(0)), table_s), mesh)
    I_bs, W_bs, _, _ = listing(static_body)
    if len(rows_s) != steps + 1 or rows_s[-1][1] < 0.5 * D:
        qvlib.fail("static iterated body: the motion file %r does not lift the plunger" % rows_s)
    check("static iterated body: supply current against 1 V / R(p) at its positions", I_bs,
          [1.0 / R(r[1], R0) for r in rows_s[1:]], 1e-6)
    check("static iterated body against its path prescribed (current, energy)", I_bs + W_bs,
          listing(along_s)[0] + listing(along_s)[1], 1e-6)
    # The ring in a NETWORK with a resistor of R0: 1 V / (R0 + R(p)).
    static_net = run(exe, work, "body_iterated_static_network", with_body(
        control((0.0, 0.0), False, steps, 1.0, sigma, network_block(R0)), D / steps, BODY_MASS), mesh)
    rows_n = motion_rows(static_net)
    if len(rows_n) != steps + 1 or rows_n[-1][1] < 0.5 * D:
        qvlib.fail("static iterated body on a network: the motion file %r does not lift the plunger" % rows_n)
    check("static iterated body on a network: current against 1 V / (R0 + R(p)) at its positions",
          network_currents(static_net), [1.0 / (R0 + R(r[1], R0)) for r in rows_n[1:]], 1e-6)

    # A current supply of 1 A: each iterate's new level takes the ring's
    # load and resistance of its nodes. The step is that of the path
    # prescribed (the series' voltage, flux and the field's energy), the
    # ring's loss I^2 R(p), and the supply's energy the loss plus the
    # change of the field's energy I psi / 2 plus the work of the field on
    # the lifted parts (the sum of I^2 dL / 2 at constant current), 2 %.
    # (Before, such a run stopped when the control input was read.)
    def current_supply(text):
        return replace(text, "* INITIAL_CURRENT *\n1 1 1 0.0\n", "* INITIAL_CURRENT *\n1 0 1 0.0\n")
    csteps = 40
    cdt = tau / 4 / csteps
    fed = run(exe, work, "body_iterated_current_supply", with_body(current_supply(
        control((0.0, 0.0), True, csteps, cdt, sigma, circuit_block(0))), D / (tau / 4), BODY_MASS), mesh)
    rows_c = motion_rows(fed)
    table_c = "* TIME_ID * OPTION *\n2 1\n%d 0\n" % len(rows_c) + "".join("%r %r\n" % (r[0], r[1]) for r in rows_c)
    along_c = run(exe, work, "body_path_current_supply", with_time_function_2(current_supply(
        control((0.0, 0.0), True, csteps, cdt, sigma, circuit_block(0))), table_c), mesh)
    _, W_c, series_c, Q_c = listing(fed)
    _, W_cp, series_cp, Q_cp = listing(along_c)
    if len(series_c) != csteps or len(rows_c) != csteps + 1:
        qvlib.fail("current supply: %d series rows, %d motion rows" % (len(series_c), len(rows_c)))
    check("current supply: iterated body against its path prescribed (flux, energy, loss)",
          [v[2] for v in series_c] + W_c + Q_c, [v[2] for v in series_cp] + W_cp + Q_cp, 1e-6)
    # The voltage's inductive part is a difference of fluxes over a step.
    check("current supply: iterated body against its path prescribed (voltage)",
          [v[1] for v in series_c], [v[1] for v in series_cp], 1e-5)
    p_c = [r[1] for r in rows_c[1:]]
    check("current supply: the ring's loss against I^2 R(p)", Q_c,
          [v[0] ** 2 * R(p, R0) for v, p in zip(series_c, p_c)], 1e-4)
    # From the end of the first step, which switches the current on (its
    # backward-Euler step loses L I^2 / 2 of it).
    supplied = sum(v[0] * v[1] * cdt for v in series_c[1:])
    lost = sum(v[0] ** 2 * R(p, R0) * cdt for v, p in zip(series_c[1:], p_c[1:]))
    Lc = [v[2] / v[0] for v in series_c]
    field_c = 0.5 * series_c[-1][0] * series_c[-1][2] - 0.5 * series_c[0][0] * series_c[0][2]
    work_c = sum(0.5 * v[0] ** 2 * (Lc[n + 1] - Lc[n]) for n, v in enumerate(series_c[1:]))
    print("current supply: supply %.6e J, Joule %.6e J, field %.6e J, work %.6e J" % (supplied, lost, field_c, work_c))
    if min(abs(work_c), abs(field_c)) < 0.05 * supplied:
        qvlib.fail("current supply: the field's share does not tell")
    check("current supply: supply energy against Joule heat + field energy + work", [lost + field_c + work_c],
          [supplied], 0.02)

    # Transient, L / R twice the run: the energy balance.
    steps, T = 160, tau / 2
    dt = T / steps
    rise = run(exe, work, "inductive", control((0.0, D / T), True, steps, dt, sigma, circuit_block(0)), mesh)
    I_i, W_i, series, _ = listing(rise)
    if len(I_i) != steps or len(W_i) != steps or len(series) != steps:
        qvlib.fail("inductive: %d currents, %d energies, %d series rows" % (len(I_i), len(W_i), len(series)))
    p_i = [D * (n + 1) / steps for n in range(steps)]
    psi = [s[2] for s in series]
    # No eddy currents: the linkage is the static steps' L(p) I.
    check("inductive: flux linkage over current at p = d/2 and d against the static steps",
          [psi[steps // 2 - 1] / I_i[steps // 2 - 1], psi[-1] / I_i[-1]], L[1:], 1e-6)
    supply = sum(1.0 * i * dt for i in I_i)
    joule = sum(R(p, R0) * i ** 2 * dt for p, i in zip(p_i, I_i))
    Ls = [L[0]] + [f / i for f, i in zip(psi, I_i)]
    field = 0.5 * psi[-1] * I_i[-1]
    work_done = sum(0.5 * i ** 2 * (Ls[n + 1] - Ls[n]) for n, i in enumerate(I_i))
    print("inductive: supply %.6e J, Joule %.6e J, field %.6e J (printed %.6e J), work %.6e J, final current %.4g "
          "of 1 V / R(d)" % (supply, joule, field, W_i[-1], work_done, I_i[-1] * R(D, R0)))
    if field < 0.1 * supply or abs(work_done) < 0.01 * supply or I_i[-1] * R(D, R0) > 0.95:
        qvlib.fail("inductive: the field's share does not tell")
    check("inductive: supply energy against Joule heat + field energy + work", [joule + field + work_done],
          [supply], 0.02)

    # The ring in a NETWORK with a resistor of R0.
    net = run(exe, work, "network_static",
              control((-D / 2, D / 2), False, 3, 1.0, sigma, network_block(R0)), mesh)
    check("network, static steps: current against 1 V / (R0 + R(p))", network_currents(net),
          [1.0 / (R0 + R(p, R0)) for p in (0, D / 2, D)], 1e-6)
    steps = 10
    net = run(exe, work, "network_resistive",
              control((0.0, D / steps), True, steps, 1.0, sigma, network_block(R0)), mesh)
    check("network, resistive limit: current against 1 V / (R0 + R(p))", network_currents(net),
          [1.0 / (R0 + R(p, R0)) for p in positions], 1e-4)
    steps = 160
    net = run(exe, work, "network_inductive", control((0.0, D / T), True, steps, dt, sigma, network_block(R0)), mesh)
    lumped = run(exe, work, "circuit_inductive_R0", control((0.0, D / T), True, steps, dt, sigma, circuit_block(R0)),
                 mesh)
    check("network against the circuit with the resistor (current)", network_currents(net), listing(lumped)[0], 1e-6)
    print("deforming conductor on a circuit: passed")


if __name__ == "__main__":
    qvlib.main(main)
