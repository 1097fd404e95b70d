"""COIL series of circuits and networks beside or as coils that turn with
the rotor (IN_ROTOR 1) in static (linear and Newton), AC (linear; Newton on
a NETWORK) and Newton transient sliding-surface (MOTION 2) runs: the
sector of sliding_rotor_coil_circuit (a rotor inside a stator, the sliding
cylinder r = 0.5, eight grid positions per 90-degree sector, iron in both
meshes; the stator coil in its pocket, region 1; the rotor coil in a rotor
pocket, region 2, given where the rotor stands at rest).

Every sliding run is compared with the conforming sector (no sliding face)
whose rotor materials and rotor coil are turned as far, the rotor coil a
plain coil of the one mesh there (IN_ROTOR 0):

- Static, the rotor turned 0, 1 and 3 grid steps, linear and Newton (the
  iron saturates): the stator coil the series of a voltage supply beside
  the rotor coil on a current of its own, and both coils series of voltage
  supplies. Each supply's current is V0 / R; B of every element must equal
  the conforming sector's, and the NETWORK's the CIRCUIT's. The turn must
  move B well beyond the compared digits.
- AC at slip s (1 and 0.2), the rotor 3 grid steps on, the rotor's
  conducting block: the stator series sees the supply frequency f, the
  rotor series the slip frequency s f, and the block s f. The conforming
  sector at f takes the block's conductivity times s and the rotor
  supply's voltage and resistance divided by s (V = R I + j s w psi is
  V / s = (R / s) I + j w psi): the supplies' currents at every phase and
  B at every phase must agree; NETWORK = CIRCUIT. Newton on the first
  harmonic on a NETWORK (a CIRCUIT is refused in nonlinear AC runs). The
  slip must move the currents well beyond the compared digits.
- Newton transient, the rotor held 3 grid steps on, the rotor's conducting
  block, theta 1, 2/3 and 1/2 (THETA and THETA_NETWORK): current and flux
  linkage of every supply at every step to the printed digits, the last
  step's B; NETWORK = CIRCUIT. And the rotor turning one grid step per step
  (theta 1, no conductor, the iron saturating): each step's flux linkages
  and B must be those of the conforming sector turned as far, solved
  statically with that step's printed currents on current supplies, and
  every supply must keep V0 = R i + (psi_n - psi_(n-1)) / dt.
- The full time-periodic correction of Newton runs, the rotor turning a
  sector per eight steps (periodic and anti-periodic, theta 1 and 2/3; both
  series at theta 1/2): every series' current within 1 % of the settled
  period's swing some periods before the plain run; the simplified
  correction (anti-periodic, theta 2/3) likewise."""
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

S = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
C = qvlib.sibling_case("sliding_rotor_coil_circuit", "sliding_rotor_coil_circuit_case")
STEP, SECTOR, T_CELLS, FACE_MAT = S.STEP, S.SECTOR, S.T_CELLS, S.FACE_MAT
R_EXT = 1.0e-4
# Static and transient supplies (V) and the rotor coil's own current (A).
V_STATOR, V_ROTOR, ROTOR_I = 0.05, 300.0, 3.0e6
# Newton: the loops' currents some 1.5 MA where the iron saturates.
NL_V_STATOR, NL_V_ROTOR, NL_ROTOR_I = 150.0, 2000.0, 2.0e7
# AC: R sets the loops' L / R near a period; the rotor supply and the
# rotor coil's own current lag the stator's by PHASE degrees.
FREQUENCY, AC_R, PHASE = 50.0, 1.0e-5, 30.0
AC_V_STATOR, AC_V_ROTOR = 0.05, 0.08
# Newton AC: the currents' peaks some 2 MA (stator) and 20 MA (rotor).
NL_AC_V_STATOR, NL_AC_V_ROTOR = 20.0, 250.0
AC_SLIPS, AC_TURN = (1.0, 0.2), 3
KS = (0, 1, 3)
TRANSIENT_STEPS, DT = 4, 1.0e-3


def centre(cells):
    return (cells[0] + cells[1] + 1) * STEP / 2


def circuit_block(series, supplies, resistances):
    """A CIRCUIT of the given series, each fed alone by its own supply
    (PS_ID, TYPE 1 voltage or 0 current, TIME_ID) through its resistance."""
    n = len(series)
    k = "\n".join(" ".join("1" if i == j else "0" for j in range(n)) for i in range(n))
    ps = "".join("%d %d %d 0.0\n" % s for s in supplies)
    return ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
            "REGION_PARALLEL *\n%d %d 0 2 1 0 0\n* SERIES_IDS *\n%s\n* R *\n%s\n* K *\n%s\n"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n%s" % (
                n, n, " ".join("%d" % s for s in series), " ".join("%r" % r for r in resistances), k, ps) + "END\n")


def network_block(series, resistances):
    """The NETWORK form of circuit_block's voltage supplies: per series a
    loop of its supply (time function 1 or 3), its resistance and its FEM
    element (element 3 a + 3 feeds series a + 1)."""
    return "NETWORK 0 0\n" + "".join(
        "VPS %d %d %d %d\nR %d %d %d %r\nFEM %d %d %d %d\n" % (
            3 * a + 1, 3 * a + 1, 3 * a + 2, 1 if a == 0 else 3, 3 * a + 2, 3 * a + 2, 3 * a + 3, r, 3 * a + 3,
            3 * a + 3, 3 * a + 1, s) for a, (s, r) in enumerate(zip(series, resistances))) + "END\n"


def sine(time_id, amplitude, phase):
    return ("* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
            % (time_id, amplitude, 1.0 / FREQUENCY, phase))


def run_text(run, kind, turn, sliding, *, nonlinear=False, network=False, conductor=False, speed=0.0, steps=1,
             slip=1.0, theta=None, volts=None, currents=None, ramp=0.0, r=None, newton_conv=1.0e-11):
    """run "static" (steps at t = 0 .. steps - 1), "ac" (phases 0, 45 and 90
    degrees; Newton over the period) or "transient" (dt DT, a voltage step
    at t = 0). kind "stator": the stator coil the series of a voltage supply
    (time function 1), the rotor coil on its own current (time function 3);
    "both": both coils series of voltage supplies (time functions 1 and 3).
    sliding: the rotor turned `turn` degrees at t = 0 and turning at `speed`
    degrees per second (AC: at slip `slip`); otherwise the conforming sector
    with the rotor turned `turn`, in AC runs the rotor supply's voltage and
    resistance divided by `slip` and the block's conductivity times it.
    volts: (stator, rotor) supply voltages or the rotor coil's current;
    currents: the series on current supplies of these currents; ramp: the
    rate of the rotor coil's own current (A/s, kind "stator"); r: the
    loops' resistance; newton_conv: NON_LINEAR_CONV."""
    ac = run == "ac"
    if volts is None:
        volts = {"static": (NL_V_STATOR, NL_V_ROTOR if kind == "both" else NL_ROTOR_I) if nonlinear else
                 (V_STATOR, V_ROTOR if kind == "both" else ROTOR_I),
                 "ac": (NL_AC_V_STATOR, NL_AC_V_ROTOR if kind == "both" else NL_ROTOR_I) if nonlinear else
                 (AC_V_STATOR, AC_V_ROTOR if kind == "both" else ROTOR_I),
                 "transient": (NL_V_STATOR, NL_V_ROTOR if kind == "both" else NL_ROTOR_I)}[run]
    r = (AC_R if ac else R_EXT) if r is None else r
    factor = 1.0 if sliding else slip
    resistances = [r, r / factor][:1 if kind == "stator" else 2]
    volts = (volts[0], volts[1] / factor if kind == "both" else volts[1])
    materials = [(S.IRON, 0, 1 if nonlinear else 0, 100.0), (S.AIR, 0, 0, 1.0), (S.STATOR_POCKET, 1, 0, 1.0),
                 (S.ROTOR_POCKET, 2, 0, 1.0)] + ([(S.CONDUCTOR, 0, 0, 1.0)] if conductor else [])
    stator = C.coil_card(1, 0, 0.65, centre(S.STATOR_CELLS), 0.0, 1, 0)
    rotor = C.coil_card(2, 3 if kind == "stator" else 0, 0.35, centre(S.ROTOR_CELLS), 0.0 if sliding else turn, 2,
                        1 if sliding else 0)
    series = [1] if kind == "stator" else [1, 2]
    if currents is not None:
        block = circuit_block(series, [(1, 0, 4), (2, 0, 5)][:len(series)], resistances)
    elif network:
        block = network_block(series, resistances)
    else:
        block = circuit_block(series, [(1, 1, 1), (2, 1, 3)][:len(series)], resistances)
    # The first-harmonic Newton of AC runs closes in slowly (some 0.9 a step
    # on the deeply saturated iron): more iterations.
    extra = dict(nonlinear=1, newton_conv=newton_conv, newton_iterations=300 if ac else 60,
                 curves=sector.curve_cards()) if nonlinear else {}
    text = qvlib.control_input(materials=materials, source=stator + rotor + block, iccg_conv=1.0e-13, energy=0,
                               **extra)
    if conductor:
        sigma = S.CONDUCTOR_SIGMA * (1.0 if sliding else slip)
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % S.CONDUCTOR, "\n%d 0 0 %r 1 0 0 0 0 0\n" % (S.CONDUCTOR, sigma))
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 %d 0" % (1 if nonlinear else 0))
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 0 1 0 1 0")
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    if nonlinear:
        # The law at the Gauss points (the element equations the gradient
        # of an energy: Newton converges at every rotor position).
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
    motion = 2 if sliding else 0
    if ac:
        text = qvlib.ac_input(qvlib.with_card(text, "* STATIC", "1 0 0 0 0 0 0 0"), FREQUENCY, average=0, print_heat=0,
                              phases=(0.0, 360.0, 45.0) if nonlinear else (0.0, 90.0, 45.0))
        text = qvlib.swap(text, "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 ",
                          "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r " % volts[0])
        text = qvlib.with_card(text, "* STATIC", "0 0 1 0 %d %d 0 0" % (motion, 1 if nonlinear else 0))
    else:
        text = S.steps_input(text, steps, run == "transient", motion=motion, ramp=False,
                             nonlinear=1 if nonlinear else 0)
        text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                          "1 0 0 0 0 0 0\n", "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                          "%r 0 0 0 0 0 0\n" % volts[0])
        if run == "transient":
            text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, DT))
    if theta is not None:
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-13 1.0 100 1000 0 %r %r 0 0" % (theta, theta))
    if sliding:
        text = sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn, speed, slip if ac else None)
    else:
        text = sector.conforming_sector(text, SECTOR)
        text = C.time_function(text, 2, 0.0, 0.0)
    if ac:
        after = "* MOTION *  NO_MOTIONS *" if sliding else "* NO_CURVES *"
        text = qvlib.swap(text, after, sine(3, volts[1], -PHASE) + after)
        text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    else:
        text = C.time_function(text, 3, volts[1], ramp if kind == "stator" else 0.0)
    for k, current in enumerate(currents or ()):
        text = C.time_function(text, 4 + k, current, 0.0)
    return text


def supplies(rundir):
    """Per step or phase {series: (current, voltage, flux linkage)}: the
    sources' table, or the network's FEM elements."""
    text = open(os.path.join(rundir, "output")).read()
    return C.network_rows(rundir) if "***  Network elements" in text else C.supply_rows(rundir)


def supply_currents(rundir):
    """{series: [current at each step or phase]} of the power supplies: a
    CIRCUIT's as printed, a NETWORK's source elements (1 and 4) from
    output.json."""
    import json
    doc = json.load(open(os.path.join(rundir, "output.json")))
    if "NETWORK" in doc:
        got = doc["NETWORK"]["CURRENT"]
        return {a + 1: got[str(3 * a + 1)] for a in range(2) if str(3 * a + 1) in got}
    text = open(os.path.join(rundir, "output")).read()
    out = {}
    for table in re.findall(r"Power Sources.*?\n.*?\n((?:\s+\d+\s+\S+\s+\S+\n)+)", text):
        for line in table.splitlines():
            v = line.split()
            out.setdefault(int(v[0]), []).append(float(v[1]))
    return out


def compare_currents(a, b, what, digits=1e-8):
    if set(a) != set(b) or not b:
        qvlib.fail("%s: supplies %s and %s" % (what, sorted(a), sorted(b)))
    for p in sorted(b):
        S.compare_currents(a[p], b[p], "%s, supply %d" % (what, p), digits)


def mesh_dir(rundir, turn, sliding, conductor=False):
    S.mesh_dir(rundir, S.material(turn, conductor), sliding)


def compare_fields(a, b, what, turn):
    """B of two runs element by element: the pockets, whose B holds the
    coils' own fields (some 95 T at 20 MA, steep near the wire, so that the
    nine digits of the conforming mesh's nodes show at 2e-8 of it), to 4e-8
    of their largest; the rest (iron, air, conductor) to 2e-8 of its."""
    pocket = S.pocket_keys(turn)
    for inside, part, relative in ((True, "pockets", 4e-8), (False, "outside the pockets", 2e-8)):
        x = {p: v for p, v in a.items() if pocket(p) == inside}
        y = {p: v for p, v in b.items() if pocket(p) == inside}
        S.compare(x, y, "%s, %s" % (what, part), relative, least=1e-4)


def static(exe, work):
    """Static runs, the rotor turning one grid step per step, against the
    conforming sector turned as far: B and the supplies' V / R."""
    for nonlinear in (False, True):
        for kind in ("stator", "both"):
            fields, series_rows = {}, {}
            for network in (False, True) if kind == "both" else (False,):
                name = "static_%s_%s%s" % (kind, "network" if network else "circuit", "_newton" if nonlinear else "")
                rundir = os.path.join(work, name)
                mesh_dir(rundir, 0.0, True)
                qvlib.run(exe, rundir, run_text("static", kind, 0.0, True, nonlinear=nonlinear, network=network,
                                                speed=STEP, steps=KS[-1] + 1))
                fields[network] = S.step_rows(rundir)
                rows = series_rows[network] = supplies(rundir)
                if len(rows) != KS[-1] + 1:
                    qvlib.fail("%s: %d steps of the supplies" % (name, len(rows)))
                volts = (NL_V_STATOR, NL_V_ROTOR) if nonlinear else (V_STATOR, V_ROTOR)
                got = supply_currents(rundir)
                expected = {p + 1: [volts[p] / R_EXT] * (KS[-1] + 1) for p in range(len(got))}
                compare_currents(got, expected, name + ": V / R")
                if network:
                    continue
                for k in KS:
                    confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
                    mesh_dir(confdir, k * STEP, False)
                    qvlib.run(exe, confdir, run_text("static", kind, k * STEP, False, nonlinear=nonlinear))
                    conforming = S.step_rows(confdir)[0.0]
                    # Flux linkage and current of every series.
                    C.compare_supplies([rows[k]], supplies(confdir), "%s, rotor turned by %d grid steps" % (name, k))
                    compare_fields(fields[False][float(k)], conforming, "%s, rotor turned by %d grid steps"
                                   % (name, k), k * STEP)
                    if nonlinear and k == KS[-1]:
                        S.iron_saturates(conforming, k * STEP, name)
            start, end = fields[False][0.0], fields[False][float(KS[-1])]
            change = max(max(abs(end[p][i] - start[p][i]) for i in range(3)) for p in start)
            largest = max(max(abs(v) for v in start[p]) for p in start)
            print("static %s series: the turn changes B by up to %.3e T of %.3e T" % (kind, change, largest))
            if change < 0.02 * largest:
                qvlib.fail("static %s series: turning the rotor left the field unchanged" % kind)
            if True in fields:
                C.compare_supplies(series_rows[True], series_rows[False], "static both series%s: NETWORK against "
                                   "CIRCUIT" % (", Newton" if nonlinear else ""))
                for t in fields[False]:
                    S.compare(fields[True][t], fields[False][t], "static both series: NETWORK against CIRCUIT, t = %g"
                              % t, 1e-12, least=1e-4)


def ac(exe, work):
    """AC runs at slip s, the rotor AC_TURN grid steps on, the rotor's
    conducting block: against the conforming sector at f with the block's
    conductivity and the rotor supply's admittance times s (see the
    module's text): the supplies' currents and B at every phase; NETWORK =
    CIRCUIT; the slip must move the currents."""
    turn = AC_TURN * STEP
    currents = {}
    for nonlinear in (False, True):
        for kind in ("stator", "both"):
            for slip in AC_SLIPS:
                fields = {}
                for network in (False, True) if not nonlinear else (True,):
                    name = "ac_%s_%s_slip%g%s" % (kind, "network" if network else "circuit", slip,
                                                   "_newton" if nonlinear else "")
                    what = "AC, %s series on a %s%s, slip %g, rotor %d grid steps on" % (
                        kind, "NETWORK" if network else "CIRCUIT", ", Newton" if nonlinear else "", slip, AC_TURN)
                    rundir = os.path.join(work, name + "_sliding")
                    mesh_dir(rundir, 0.0, True, True)
                    qvlib.run(exe, rundir, run_text("ac", kind, turn, True, nonlinear=nonlinear, network=network,
                                                    conductor=True, slip=slip))
                    confdir = os.path.join(work, name + "_conforming")
                    mesh_dir(confdir, turn, False, True)
                    qvlib.run(exe, confdir, run_text("ac", kind, turn, False, nonlinear=nonlinear, network=network,
                                                     conductor=True, slip=slip))
                    a, b = supply_currents(rundir), supply_currents(confdir)
                    compare_currents(a, b, what)
                    x, y = sector.phase_rows(rundir), sector.phase_rows(confdir)
                    if len(x) != (9 if nonlinear else 3) or list(x) != list(y):
                        qvlib.fail("%s: phases %s against %s" % (what, list(x), list(y)))
                    for phase, line in enumerate(y):
                        compare_fields(x[line], y[line], "%s, phase %d degrees" % (what, 45 * phase), turn)
                    if nonlinear:
                        peak = max(y.values(), key=lambda rows: max(sum(v * v for v in f) for f in rows.values()))
                        S.iron_saturates(peak, turn, what, lambda t: S.material(t, True))
                    currents[kind, slip, nonlinear, network] = a
                    fields[network] = x
                if not nonlinear:
                    what = "AC, %s series, slip %g: NETWORK against CIRCUIT" % (kind, slip)
                    compare_currents(currents[kind, slip, False, True], currents[kind, slip, False, False], what)
                    for line, rows in fields[False].items():
                        S.compare(fields[True][line], rows, "%s, %s" % (what, line), 3e-8, least=1e-4)
            for network in (True,) if nonlinear else (False,):
                u, v = currents[kind, 1.0, nonlinear, network], currents[kind, 0.2, nonlinear, network]
                for p in sorted(v):
                    change = max(abs(x - y) for x, y in zip(u[p], v[p])) / max(abs(y) for y in v[p])
                    print("AC, %s series%s: the slip changes supply %d's current by %.2e of its largest"
                          % (kind, ", Newton" if nonlinear else "", p, change))
                    if change < 1e-6:
                        qvlib.fail("AC, %s series: the slip leaves supply %d's current unchanged" % (kind, p))


# name, THETA and THETA_NETWORK (None: the defaults)
THETAS = (("theta 1", 1.0), ("theta 2/3", None), ("theta 1/2", 0.5))


def held(exe, work):
    """Newton, the rotor held AC_TURN grid steps on, its conducting block,
    a voltage step at t = 0 (the rotor coil of kind "stator" on a current of
    its own rising from 0 at t = 0, so that the zero start is a solved
    state): every supply's current and flux linkage and the
    last step's B against the conforming sector turned as far; NETWORK =
    CIRCUIT; theta 1/2 must move B from theta 1 (the block's rate rows)."""
    turn = AC_TURN * STEP
    for kind in ("stator", "both"):
        last = {}
        for name, theta in THETAS:
            rows = {}
            for network in (False, True) if kind == "both" else (False,):
                tag = "held_%s_%s_%s" % (kind, "network" if network else "circuit", re.sub(r"[ /]", "_", name))
                what = "Newton transient, %s series on a %s, %s, rotor held %d grid steps on" % (
                    kind, "NETWORK" if network else "CIRCUIT", name, AC_TURN)
                runs = []
                for sliding in (True, False):
                    rundir = os.path.join(work, tag + ("_sliding" if sliding else "_conforming"))
                    mesh_dir(rundir, 0.0 if sliding else turn, sliding, True)
                    qvlib.run(exe, rundir, run_text("transient", kind, turn, sliding, nonlinear=True, network=network,
                                                    conductor=True, steps=TRANSIENT_STEPS, theta=theta,
                                                    volts=(NL_V_STATOR, 0.0 if kind == "stator" else NL_V_ROTOR),
                                                    ramp=NL_ROTOR_I / (TRANSIENT_STEPS * DT)))
                    runs.append(rundir)
                rows[network] = [supplies(d) for d in runs]
                C.compare_supplies(rows[network][0], rows[network][1], what, 3e-8)
                fields = [[v for t, v in S.step_rows(d).items() if abs(t - TRANSIENT_STEPS * DT) < 1e-9][0]
                          for d in runs]
                compare_fields(fields[0], fields[1], what + ", last step", turn)
                S.iron_saturates(fields[1], turn, what, lambda t: S.material(t, True))
                if not network:
                    last[name] = fields[0]
            if True in rows:
                C.compare_supplies(rows[True][0], rows[False][0], "Newton transient, %s series, %s: NETWORK against "
                                   "CIRCUIT" % (kind, name), 3e-8)
        a, b = last["theta 1"], last["theta 1/2"]
        change = max(max(abs(u - v) for u, v in zip(a[p], b[p])) for p in a)
        print("Newton transient, %s series: theta 1/2 moves B by up to %.3e T from theta 1" % (kind, change))
        if change < 1e-5:
            qvlib.fail("Newton transient, %s series: theta 1/2 and 1 give the same field" % kind)


def turning(exe, work):
    """Newton, theta 1, the rotor turning one grid step per step, no
    conductor: each step's flux linkages and B equal the conforming sector
    turned as far, solved statically with the step's printed currents on
    current supplies; every voltage supply keeps V = R i + (psi_n -
    psi_(n-1)) / dt; NETWORK = CIRCUIT."""
    for kind in ("stator", "both"):
        rows = {}
        for network in (False, True) if kind == "both" else (False,):
            rundir = os.path.join(work, "turning_%s_%s" % (kind, "network" if network else "circuit"))
            mesh_dir(rundir, 0.0, True)
            qvlib.run(exe, rundir, run_text("transient", kind, 0.0, True, nonlinear=True, network=network,
                                            speed=STEP / DT, steps=TRANSIENT_STEPS, theta=1.0))
            rows[network] = supplies(rundir)
        name = "Newton transient, %s series, rotor turning" % kind
        if True in rows:
            C.compare_supplies(rows[True], rows[False], name + ": NETWORK against CIRCUIT", 3e-8)
        a = rows[False]
        if len(a) != TRANSIENT_STEPS:
            qvlib.fail("%s: %d steps" % (name, len(a)))
        fields = S.step_rows(os.path.join(work, "turning_%s_circuit" % kind))
        conforming = []
        for n in range(1, TRANSIENT_STEPS + 1):
            confdir = os.path.join(work, "turning_%s_conforming_%d" % (kind, n))
            mesh_dir(confdir, n * STEP, False)
            currents = [a[n - 1][series][0] for series in sorted(a[n - 1])]
            qvlib.run(exe, confdir, run_text("static", kind, n * STEP, False, nonlinear=True, currents=currents))
            conforming += supplies(confdir)
            what = "%s, step %d (%d grid steps on)" % (name, n, n)
            compare_fields(fields[round(n * DT, 9)], S.step_rows(confdir)[0.0], what, n * STEP)
            if n == TRANSIENT_STEPS:
                S.iron_saturates(S.step_rows(confdir)[0.0], n * STEP, what)
        # The currents are given from the printed nine digits.
        C.compare_supplies(a, conforming, name + ": each step against the static conforming sector", 3e-8)
        for series, v in enumerate((NL_V_STATOR, NL_V_ROTOR)[:len(a[0])], 1):
            psi = [0.0] + [r[series][2] for r in conforming]
            worst = max(abs(v - R_EXT * r[series][0] - (psi[n + 1] - psi[n]) / DT) for n, r in enumerate(a))
            print("%s: series %d, |V - R i - dpsi/dt| up to %.2e V of %g V" % (name, series, worst, v))
            if worst > 1e-6 * v:
                qvlib.fail("%s: series %d misses its loop equation by %.3e V" % (name, series, worst))


# The full time-periodic correction of a Newton run: the stator series
# (TP_V through TP_R: its loop's L / R some three sector turns) beside the
# rotor coil on NL_ROTOR_I (the iron saturates), the rotor turning a sector
# per T_CELLS steps; in the anti-periodic sector the supply a sine of two
# turns' period. Newton to 1e-9 with ICCG to 1e-10 (tighter, updates at
# round-off level stall).
# The plain runs' lengths in periods (anti-periodic, periodic): the last
# period of each differs from the one before by 3.2e-5 of the swing or less
# (the rotor's loop: 1.4e-7 of its level) and from the 60th period by
# 1.5e-5 (3.5e-7), below 1 / 250 of the checked bounds.
TP_V, TP_R, PLAIN_PERIODS = 0.05, 2.0e-6, {True: 30, False: 45}


def corrected_text(periods, n_correct, anti, theta, kind="stator", option=0):
    steps = periods * T_CELLS
    text = run_text("transient", kind, 0.0, True, nonlinear=True, speed=STEP / DT, steps=steps, theta=theta,
                    volts=(TP_V, NL_ROTOR_I if kind == "stator" else NL_ROTOR_I * TP_R), r=TP_R,
                    newton_conv=1.0e-9)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 %d 0 0" % (steps, DT, n_correct, option))
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r %r 0 0" % (theta, theta))
    if anti:
        text = C.anti_periodic_sine(text, TP_V, 2 * T_CELLS * DT)
    return text


def corrected(exe, work):
    """The full correction, periodic (N_CORRECT T_CELLS) and anti-periodic
    (-T_CELLS), at theta 1 and 2/3 (the stator series beside the rotor coil
    on a constant current: at theta 1/2 the field of the current switched
    on at t = 0 rings undamped, corrected or not), and at theta 1/2 with
    both series on supplies (everything starts from zero), and the
    simplified correction (anti-periodic, theta 2/3), against the last
    period of a plain run of PLAIN_PERIODS[anti] periods: every series' current
    in the given period within 1 % of the settled period's swing (a series
    whose swing is below 1 % of its level, the rotor's loop on a constant
    supply: within 1e-4 of the level), where the plain run's is off by more
    than ten times as much."""
    plains = {}
    # name, series, anti-periodic, THETA, periods, period within 1 %, TP_EEC_OPTION
    for name, kind, anti, theta, periods, first, option in (
            ("periodic theta 1", "stator", False, 1.0, 6, 6, 0),
            ("anti-periodic theta 1", "stator", True, 1.0, 3, 3, 0),
            ("anti-periodic theta 2/3", "stator", True, 2.0 / 3.0, 3, 3, 0),
            ("simplified anti-periodic theta 2/3", "stator", True, 2.0 / 3.0, 3, 3, 1),
            ("periodic theta 2/3", "stator", False, 2.0 / 3.0, 6, 6, 0),
            ("both series, periodic theta 1/2", "both", False, 0.5, 6, 6, 0)):
        n = T_CELLS
        key = (kind, anti, theta)
        if key not in plains:
            plaindir = os.path.join(work, "corrected_plain_%s" % re.sub(r"[ /,-]+", "_", name))
            mesh_dir(plaindir, 0.0, True)
            qvlib.run(exe, plaindir, corrected_text(PLAIN_PERIODS[anti], 0, anti, theta, kind))
            plains[key] = supplies(plaindir)
            S.iron_saturates(S.step_rows(plaindir)[round(PLAIN_PERIODS[anti] * n * DT, 9)],
                             PLAIN_PERIODS[anti] * n * STEP % SECTOR,
                             "Newton, corrections, plain run, %s" % name)
        plain = plains[key]
        rundir = os.path.join(work, "corrected_%s" % re.sub(r"[ /,-]+", "_", name))
        mesh_dir(rundir, 0.0, True)
        qvlib.run(exe, rundir, corrected_text(periods, -n if anti else n, anti, theta, kind, option))
        rows = supplies(rundir)
        if len(rows) != periods * n or len(plain) != PLAIN_PERIODS[anti] * n:
            qvlib.fail("%s: %d and %d steps" % (name, len(rows), len(plain)))
        for series in sorted(plain[0]):
            a, b = [r[series][0] for r in rows], [r[series][0] for r in plain]
            settled = b[-n:]
            swing = max(settled) - min(settled)
            sign = -1.0 if anti and (PLAIN_PERIODS[anti] - first) % 2 else 1.0
            error = max(abs(x - sign * y) for x, y in zip(a[(first - 1) * n:first * n], settled))
            uncorrected = max(abs(x - sign * y) for x, y in zip(b[(first - 1) * n:first * n], settled))
            # A series whose swing is below 1 % of its level (the rotor's
            # loop on a constant supply): within 1e-4 of the level.
            level = max(abs(y) for y in settled)
            bound = 1e-2 * swing if swing > 1e-2 * level else 1e-4 * level
            print("Newton, %s correction, series %d: period %d against period %d of the plain run: %.3e A of a swing "
                  "of %.4e A, level %.4e A (the plain run's period %d: %.3e A)" % (
                      name, series, first, PLAIN_PERIODS[anti], error, swing, level, first, uncorrected))
            if error > bound or uncorrected < 10 * error:
                qvlib.fail("Newton, %s correction, series %d: %.3e A off the settled period (swing %.3e A, plain "
                           "run %.3e A)" % (name, series, error, swing, uncorrected))


def main(exe, work):
    parts = sys.argv[3:] or ["static", "ac", "transient", "corrected"]
    if "static" in parts:
        static(exe, work)
    if "ac" in parts:
        ac(exe, work)
    if "transient" in parts:
        held(exe, work)
        turning(exe, work)
    if "corrected" in parts:
        corrected(exe, work)
    print("sliding rotor coil series: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
