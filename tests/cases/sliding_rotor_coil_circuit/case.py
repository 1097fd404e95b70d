"""COIL series of circuits beside coils that turn with the rotor, in linear
transient sliding-surface (MOTION 2) runs: the sector of a rotor inside a
stator of the sliding_surface_sources case (the sliding cylinder r = 0.5,
eight grid positions per 90-degree sector, iron in both meshes), the stator
coil (IN_ROTOR 0) in a stator pocket, its own reduced-potential region 1,
and the rotor coil (IN_ROTOR 1, given where the rotor stands at rest) in a
rotor pocket, region 2, that turns with the rotor.

Coils of different regions have no air-core mutual inductance between
them: each one's field reaches the other's flux linkage through the field
unknowns, which the sliding faces join at each step's position. So a
series' flux linkage follows a rotor coil's field as the rotor turns.

- Held rotor, k grid steps on, against the conforming sector (no sliding
  face) whose rotor materials and rotor coil are turned as far, the rotor
  coil a plain coil of the one mesh there (IN_ROTOR 0): the stator coil as
  the series of a voltage supply beside the rotor coil on a rising current
  of its own, with a conducting block in the rotor; and both coils as the
  series of two voltage supplies (the rotor coil's supply is a rotor
  supply). Current and flux linkage of every supply at every step must
  equal the conforming sector's to the printed digits.
- Turning rotor, one grid step per time step, the rotor coil on a constant
  current, no conductor, backward-Euler steps: every step must keep the
  supply's loop equation V0 = R i + (psi_n - psi_(n-1)) / dt with the
  printed current and flux linkage (the same loops as a NETWORK must give
  the CIRCUIT's currents and flux linkages), and every step's flux linkage
  must be that of the conforming sector turned as far, solved with the stator
  supply's current of that step as a current supply (without conductors the
  field is that of the step's position and currents alone). The turning
  must change the current by more than the checks' tolerance many times
  over (it is compared with the held run's). The same with both loops
  without resistance on cosine supplies of three steps' period: at the
  third step every flux linkage and current is back at zero, and that step
  must solve (the previous step's solution is a start farther from it than
  zero) with its currents within 1e-6 of the largest.
- The time-periodic correction: the stator series beside the rotor coil
  turning on a constant current (a sector per eight steps), its loop's L/R
  some thirty sectors' turns: the full correction (periodic and
  anti-periodic, the anti-periodic sector's supply a sine of two turns'
  period) and the simplified one (anti-periodic) bring the fourth period
  within 1 % of the settled period's swing (the last of 400 periods of a
  plain run), where the plain run's fourth period is off by more than a
  tenth of the swing (periodic: some 160 swings). A stator and a rotor coil
  in one region stop the run when the control input is read (the
  corrections by phases of such runs: ../tp_correction_sliding_rotor_coils).
- The stator series' voltage supply given INITIAL_CURRENT I0 without a
  stored field starts from the static field of I0 beside the rotor coil,
  the faces joining the meshes where the rotor stands at the start: every
  step's current and flux linkage must be those of the two-run path (a
  static run of the sector at that position on a current supply of I0, then
  the same transient run restarted from its solutions) to 1e-10 of the
  largest; the rotor held three grid steps on beside the conducting block,
  and turning from there between grid positions under a tree gauge. The
  same loop as a NETWORK given I0 by SETI must give the CIRCUIT's steps.
- Without REGULARIZATION the series stop when the control input is read
  unless a tree gauges the whole mesh (TREE_GAUGE 0, the conforming
  sector only: its currents within 1 % of the regularized run's); an axial
  tree (TREE_GAUGE 1 to 3) stops them once the trees are built when it
  leaves nodes unreached (x and y on the sector), and where it reaches
  them all (z) runs like the spanning tree."""
import json
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

S = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
STEP, SECTOR, T_CELLS, FACE_MAT = S.STEP, S.SECTOR, S.T_CELLS, S.FACE_MAT
STEPS, DT = 6, 1.0e-4
V0, R_EXT = 0.05, 1.0e-4
# Ampere-turns of the rotor coil at its own time function (3): I = C0 + C1 t.
ROTOR_I0, ROTOR_RATE = 1.0e5, 1.0e10
ROTOR_I = 3.0e6
# The rotor series' supply: of the order of ROTOR_I through R_EXT.
V_ROTOR = 300.0
# The turning rotor's pocket stays off the sector's periodic boundary.
TURNING_STEPS = 4
# The windings of no resistance: sinusoidal supplies of a period of so many
# steps, whose backward-Euler flux linkages come back to zero after a period.
SINE_STEPS = 3
# The corrected runs: a loop resistance whose L/R spans some 30 periods of
# P_STEPS steps (a sector's turn); the plain run settles over PLAIN_PERIODS.
R_CORRECTED, P_STEPS, CORRECTED_PERIODS, PLAIN_PERIODS = 2.0e-6, 8, 4, 400


def centre(cells):
    return (cells[0] + cells[1] + 1) * STEP / 2


def coil_card(series, time_id, radius, centre_deg, turn_deg, potential, in_rotor):
    """A COIL of one full-turn ARC of 1 A (the time function or the circuit
    gives the current) with its integration element for the inductances."""
    ring = [S.arc(radius, centre_deg, turn_deg, False, 1.0), S.arc(radius, centre_deg, turn_deg, True, 1.0)]
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d %d %d 0 %d %d 0\n" % (series, time_id, len(ring), in_rotor, potential) + "".join(ring) +
            "*END of COIL *\nEND\n")


def circuit_block(series, supplies, r_ext=R_EXT):
    """A CIRCUIT of the given series, each fed alone by its own supply
    (PS_ID, TYPE 1 voltage or 0 current, TIME_ID) through R_EXT."""
    n = len(series)
    ids = " ".join("%d" % s for s in series)
    r = " ".join("%r" % r_ext for _ in series)
    k = "\n".join(" ".join("1" if i == j else "0" for j in range(n)) for i in range(n))
    ps = "".join("%d %d %d 0.0\n" % (p, t, tid) for p, t, tid in supplies)
    return ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
            "REGION_PARALLEL *\n%d %d 0 2 1 0 0\n* SERIES_IDS *\n%s\n* R *\n%s\n* K *\n%s\n"
            "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n%s" % (n, n, ids, r, k, ps) + "END\n")


def time_function(text, time_id, c0, c1):
    """The control input with one more time function C0 + C1 t (after the
    others, before the motions)."""
    m = re.search(r"\* NO_DATA \*\n(\d+) 0\n", text)
    if m is None:
        qvlib.fail("no NO_DATA card")
    text = text.replace(m.group(0), "* NO_DATA *\n%d 0\n" % (int(m.group(1)) + 1), 1)
    after = "* MOTION *  NO_MOTIONS *" if "* MOTION *  NO_MOTIONS *" in text else "* NO_CURVES *"
    return text.replace(after, "* TIME_ID * OPTION *\n%d 0\n"
                        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r %r 0 0 0 0 0\n"
                        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (time_id, c0, c1) + after, 1)


def network_block(series, r_ext=R_EXT):
    """The NETWORK form of circuit_block's voltage supplies: per series a
    loop of its supply, R_EXT and its FEM element."""
    loops = "".join("VPS %d %d %d %d\nR %d %d %d %r\nFEM %d %d %d %d\n" % (
        3 * a + 1, 3 * a + 1, 3 * a + 2, 1 if a == 0 else 3, 3 * a + 2, 3 * a + 2, 3 * a + 3, r_ext, 3 * a + 3,
        3 * a + 3, 3 * a + 1, s) for a, s in enumerate(series))
    return "NETWORK 0 0\n" + loops + "END\n"


def run_text(kind, turn_deg, sliding, conductor=False, rotor_current=(ROTOR_I0, ROTOR_RATE), currents=None,
             speed=0.0, theta=None, steps=STEPS, network=False, r_ext=R_EXT, sine_steps=None):
    """The transient run. kind "stator": the stator coil the series of a
    voltage supply (time function 1, V0), the rotor coil on its own current
    (time function 3, rotor_current (C0, C1)); "both": both coils series of
    voltage supplies (time functions 1 and 3, V0 and V_ROTOR). sliding: the
    rotor turned turn_deg at t = 0 and turning at speed degrees per second;
    otherwise the conforming sector with the rotor turned turn_deg.
    currents: the supplies current supplies of these currents (time
    functions 4 and 5). theta: THETA and THETA_NETWORK. network: the
    voltage supplies as a NETWORK. sine_steps: kind "both" with the
    voltages sinusoids (cosines) of V0 and V_ROTOR of a period of so many
    steps."""
    materials = [(S.IRON, 0, 0, 100.0), (S.AIR, 0, 0, 1.0), (S.STATOR_POCKET, 1, 0, 1.0),
                 (S.ROTOR_POCKET, 2, 0, 1.0)] + ([(S.CONDUCTOR, 0, 0, 1.0)] if conductor else [])
    coil_turn = 0.0 if sliding else turn_deg
    in_rotor = 1 if sliding else 0
    stator = coil_card(1, 0, 0.65, centre(S.STATOR_CELLS), 0.0, 1, 0)
    rotor = coil_card(2, 3 if kind == "stator" else 0, 0.35, centre(S.ROTOR_CELLS), coil_turn, 2, in_rotor)
    series = [1] if kind == "stator" else [1, 2]
    if currents is None:
        supplies = [(1, 1, 1), (2, 1, 3)][:len(series)]
    else:
        supplies = [(1, 0, 4), (2, 0, 5)][:len(series)]
    block = network_block(series, r_ext) if network else circuit_block(series, supplies, r_ext)
    text = qvlib.control_input(materials=materials, source=stator + rotor + block,
                               iccg_conv=1.0e-13, energy=0)
    if conductor:
        text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % S.CONDUCTOR,
                          "\n%d 0 0 %r 1 0 0 0 0 0\n" % (S.CONDUCTOR, S.CONDUCTOR_SIGMA))
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 0 0")
    text = qvlib.with_card(text, "* NODE_ORDER", "1 1 0 0 1 0 1 0")
    if theta is not None:
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-13 1.0 100 1000 0 %r %r 0 0" % (theta, theta))
    text = qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % V0)
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    if sliding:
        text = sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn_deg, speed)
    else:
        text = sector.conforming_sector(text, SECTOR)
        text = time_function(text, 2, 0.0, 0.0)
    text = time_function(text, 3, *(rotor_current if kind == "stator" else (V_ROTOR, 0.0)))
    if sine_steps is not None:
        for time_id, volts, c in ((1, V0, "%r 0" % V0), (3, V_ROTOR, "%r %r" % (V_ROTOR, 0.0))):
            text = qvlib.swap(text, "* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5"
                              "    *   C6    *\n%s 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (time_id, c),
                              "* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n"
                              % (time_id, volts, sine_steps * DT))
    for k, current in enumerate(currents or ()):
        text = time_function(text, 4 + k, current, 0.0)
    text = S.steps_input(text, steps, True, motion=2 if sliding else 0, ramp=False)
    return qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, DT))


def supply_rows(rundir):
    """Per printed step {series: (current, voltage, flux linkage)} of the
    sources' table of the print-out."""
    text = open(os.path.join(rundir, "output")).read()
    out = []
    for table in re.split(r"\*\*\*  Sources\s+\*+\n", text)[1:]:
        rows = {}
        for line in table.splitlines()[1:]:
            v = line.split()
            if len(v) != 4 or not v[0].isdigit():
                break
            rows[int(v[0])] = tuple(float(a) for a in v[1:])
        out.append(rows)
    return out


def network_rows(rundir):
    """Per printed step {series: (current, voltage, flux linkage)} of the FEM
    elements of network_block (element 3 a + 3 feeds series a + 1)."""
    text = open(os.path.join(rundir, "output")).read()
    out = []
    for table in re.split(r"\*\*\*  Network elements\s+\*+\n", text)[1:]:
        rows = {}
        for line in table.splitlines()[1:]:
            v = line.split()
            if not v or not v[0].isdigit():
                break
            if len(v) == 4 and int(v[0]) % 3 == 0:
                rows[int(v[0]) // 3] = tuple(float(a) for a in v[1:])
        out.append(rows)
    return out


def compare_supplies(a, b, what, digits=1e-8):
    """Current and flux linkage of every series at every step agree to
    `digits` of the largest (1e-8: the printed nine digits and the meshes'
    nine digits)."""
    if len(a) != len(b) or not b or any(set(x) != set(y) for x, y in zip(a, b)):
        qvlib.fail("%s: other steps or series (%d and %d steps)" % (what, len(a), len(b)))
    for series in sorted(b[0]):
        for column, name in ((0, "current"), (2, "flux linkage")):
            largest = max(abs(r[series][column]) for r in b)
            worst = max(abs(x[series][column] - y[series][column]) for x, y in zip(a, b))
            print("%s: series %d %s over %d steps, largest %.6e, largest difference %.2e"
                  % (what, series, name, len(b), largest, worst))
            if largest == 0.0 or worst > digits * largest:
                qvlib.fail("%s: the %s of series %d differs by %.3e of %.3e" % (what, name, series, worst, largest))


def held(exe, work):
    """The rotor held k grid steps on against the conforming sector turned as
    far, with the conducting block in the rotor; the rotor coil's current
    must change the stator series' current by more than 10 %."""
    k = 3
    turn = k * STEP
    for kind in ("stator", "both"):
        what = "%s, rotor held %d grid steps on" % (
            "stator series beside the rotor coil" if kind == "stator" else "stator and rotor series", k)
        rundir = os.path.join(work, "held_%s_sliding" % kind)
        S.mesh_dir(rundir, S.material(0.0, True), True)
        qvlib.run(exe, rundir, run_text(kind, turn, True, True))
        confdir = os.path.join(work, "held_%s_conforming" % kind)
        S.mesh_dir(confdir, S.material(turn, True), False)
        qvlib.run(exe, confdir, run_text(kind, turn, False, True))
        compare_supplies(supply_rows(rundir), supply_rows(confdir), what + ", against the conforming sector")
    alone = os.path.join(work, "held_stator_without_rotor_current")
    S.mesh_dir(alone, S.material(turn, True), True)
    qvlib.run(exe, alone, run_text("stator", turn, True, True, rotor_current=(0.0, 0.0)))
    a = [r[1][0] for r in supply_rows(os.path.join(work, "held_stator_sliding"))]
    b = [r[1][0] for r in supply_rows(alone)]
    change = max(abs(x - y) for x, y in zip(a, b)) / max(abs(y) for y in b)
    print("the rotor coil's current changes the stator series' current by up to %.1f %%" % (100.0 * change))
    if change < 0.1:
        qvlib.fail("the rotor coil's current changes the stator series' current by %.3g only" % change)


# The turning rows: kind, the series' loop resistance, the sine supplies'
# period in steps (None: constant voltages), the rundir's name.
TURNING_ROWS = (("stator", R_EXT, None, "turning_stator"),
                ("both", R_EXT, None, "turning_both"),
                # No resistance (V = dpsi/dt): after a period of the supplies
                # every flux linkage, and so every current, is back at zero.
                ("both", 0.0, SINE_STEPS, "turning_both_no_resistance"))


def turning(exe, work):
    """The rotor turning one grid step per time step (theta 1 for the field
    and the circuit): the loop equation of every voltage supply with the
    printed current and flux linkage, and every step's flux linkages against
    the conforming sector at the step's position driven by the step's
    currents; the turning changes the currents by more than 10 % against
    the rotor held at its start. The windings of no resistance on
    sinusoidal supplies: the step whose currents come back to zero (a period
    of the supplies) must solve, its currents within 1e-6 of the largest."""
    for kind, r_ext, sine_steps, stem in TURNING_ROWS:
        voltages = (V0,) if kind == "stator" else (V0, V_ROTOR)
        name = ("stator series beside the rotor coil" if kind == "stator" else "stator and rotor series") + (
            "" if sine_steps is None else ", no resistance, sinusoidal supplies of %d steps" % sine_steps)
        options = dict(rotor_current=(ROTOR_I, 0.0), theta=1.0, steps=TURNING_STEPS, r_ext=r_ext,
                       sine_steps=sine_steps)
        rundir = os.path.join(work, stem)
        S.mesh_dir(rundir, S.material(0.0), True)
        qvlib.run(exe, rundir, run_text(kind, 0.0, True, speed=STEP / DT, **options))
        heldir = os.path.join(work, stem + "_held")
        S.mesh_dir(heldir, S.material(0.0), True)
        qvlib.run(exe, heldir, run_text(kind, 0.0, True, **options))
        a, h = supply_rows(rundir), supply_rows(heldir)
        if kind == "both" and sine_steps is None:
            # The same loops as a NETWORK: the same currents and flux linkages.
            netdir = os.path.join(work, stem + "_network")
            S.mesh_dir(netdir, S.material(0.0), True)
            qvlib.run(exe, netdir, run_text(kind, 0.0, True, speed=STEP / DT, network=True, **options))
            compare_supplies(network_rows(netdir), a, "%s, turning: NETWORK against CIRCUIT" % name)
        if len(a) != TURNING_STEPS or len(h) != TURNING_STEPS:
            qvlib.fail("%s, turning: %d and %d steps" % (name, len(a), len(h)))
        for series, v in enumerate(voltages, 1):
            psi = [0.0] + [r[series][2] for r in a]
            if sine_steps is None:
                supply = [v] * TURNING_STEPS
            else:
                # OPTION 2 of PHASE 0: v cos(2 pi t / TCYCLE).
                supply = [v * math.cos(2.0 * math.pi * (n + 1) / sine_steps) for n in range(TURNING_STEPS)]
            worst = max(abs(supply[n] - r_ext * r[series][0] - (psi[n + 1] - psi[n]) / DT) for n, r in enumerate(a))
            print("%s, turning: series %d, |V - R i - dpsi/dt| up to %.2e V of %g V" % (name, series, worst, v))
            if worst > 1e-6 * v:
                qvlib.fail("%s, turning: series %d misses its loop equation by %.3e V" % (name, series, worst))
            if sine_steps is not None:
                largest = max(abs(r[series][0]) for r in a)
                back = abs(a[sine_steps - 1][series][0])
                print("%s, turning: series %d, current after a period of the supplies %.2e of the largest %.6e A"
                      % (name, series, back / largest, largest))
                if back > 1e-6 * largest:
                    qvlib.fail("%s, turning: series %d keeps %.3e A after a period of the supplies" % (name, series, back))
        change = max(abs(x[1][0] - y[1][0]) for x, y in zip(a, h)) / max(abs(y[1][0]) for y in h)
        print("%s: the turning changes the stator current by up to %.1f %% against the held rotor"
              % (name, 100.0 * change))
        if change < 0.1:
            qvlib.fail("%s: the turning changes the stator current by %.3g only" % (name, change))
        conforming = []
        for n in range(1, TURNING_STEPS + 1):
            confdir = os.path.join(work, "%s_conforming_%d" % (stem, n))
            S.mesh_dir(confdir, S.material(n * STEP), False)
            currents = [a[n - 1][series][0] for series in sorted(a[n - 1])]
            qvlib.run(exe, confdir, run_text(kind, n * STEP, False, rotor_current=(ROTOR_I, 0.0), currents=currents,
                                             theta=1.0, steps=1))
            conforming += supply_rows(confdir)
        # The currents are given from the printed nine digits.
        compare_supplies(a, conforming, "%s, turning: each step against the conforming sector at its position" % name,
                         3e-8)


def corrected_text(anti, steps, n_correct, option):
    """The stator series beside the turning rotor coil (one grid step per
    time step, a sector per P_STEPS steps, theta 1) on a loop of
    R_CORRECTED, whose slow rise the correction skips: periodic, on V0; or,
    in the anti-periodic sector, on V0 sin(2 pi t / (2 P_STEPS dt))."""
    text = run_text("stator", 0.0, True, rotor_current=(ROTOR_I, 0.0), speed=STEP / DT, theta=1.0, steps=steps,
                    r_ext=R_CORRECTED)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 %d 0 0" % (steps, DT, n_correct, option))
    # The currents grow large: the solver's bound relative to them.
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-11 1.0 100 1000 0 1.0 1.0 0 0")
    if anti:
        text = anti_periodic_sine(text, V0, 2 * P_STEPS * DT)
    return text


def anti_periodic_sine(text, volts, period):
    """The sector's face made anti-periodic and supply 1's constant volts
    turned into a sine of that amplitude and period."""
    text = qvlib.swap(text, "\n2 0 %d %d 0 0 1 0\n" % (T_CELLS, FACE_MAT), "\n2 1 %d %d 0 0 1 0\n" % (T_CELLS, FACE_MAT))
    return qvlib.swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                      "   C6    *\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % volts,
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n"
                      % (volts, period))


def corrected(exe, work):
    """The full correction (periodic and anti-periodic) and the simplified
    one (anti-periodic, the form it is made for) against the last period of
    a plain run of PLAIN_PERIODS periods: the currents of the last of
    CORRECTED_PERIODS periods within 1 % of the settled period's swing
    (max - min), where the plain run at the same period is off by more than
    a tenth of it."""
    for anti, option in ((False, 0), (True, 0), (True, 1)):
        n = P_STEPS
        name = "%s %s correction" % ("anti-periodic" if anti else "periodic", "simplified" if option else "full")
        plaindir = os.path.join(work, "corrected_plain_%s" % ("anti" if anti else "periodic"))
        if not os.path.exists(os.path.join(plaindir, "output")):
            S.mesh_dir(plaindir, S.material(0.0), True)
            qvlib.run(exe, plaindir, corrected_text(anti, PLAIN_PERIODS * n, 0, 0))
        plain = [r[1][0] for r in supply_rows(plaindir)]
        rundir = os.path.join(work, "corrected_%s_%d" % ("anti" if anti else "periodic", option))
        S.mesh_dir(rundir, S.material(0.0), True)
        qvlib.run(exe, rundir, corrected_text(anti, CORRECTED_PERIODS * n, -n if anti else n, option))
        a = [r[1][0] for r in supply_rows(rundir)]
        if len(a) != CORRECTED_PERIODS * n or len(plain) != PLAIN_PERIODS * n:
            qvlib.fail("%s: %d and %d steps" % (name, len(a), len(plain)))
        settled, last = plain[-n:], a[-n:]
        swing = max(settled) - min(settled)
        error = max(abs(x - y) for x, y in zip(last, settled))
        uncorrected = max(abs(x - y) for x, y in zip(plain[(CORRECTED_PERIODS - 1) * n:CORRECTED_PERIODS * n], settled))
        print("%s: period %d against period %d of the plain run: %.3e A of a swing of %.4e A (the plain run's period "
              "%d: %.3e A)" % (name, CORRECTED_PERIODS, PLAIN_PERIODS, error, swing, CORRECTED_PERIODS, uncorrected))
        if error > 1e-2 * swing or uncorrected < 0.1 * swing:
            qvlib.fail("%s: %.3e A off the settled period (swing %.3e A, plain run %.3e A)"
                       % (name, error, swing, uncorrected))


def refused(exe, work):
    """Coils of both meshes in one region stop when the control input is
    read."""
    # The rotor coil in the stator coil's region 1 (its mutual inductance
    # would stay that of the start).
    text = qvlib.swap(run_text("stator", 0.0, True), "\nCOIL 2 3 2 0 1 2 0\n", "\nCOIL 2 3 2 0 1 1 0\n")
    sector.expect_refused(exe, os.path.join(work, "refused_one_region"), text,
                          "POTENTIAL: COIL sources of the stator and the rotor (IN_ROTOR 0 and 1) in one reduced-potential "
                          "region beside COIL series of a circuit or network with sliding surfaces")


# Without regularization a COIL's load keeps a part along node gradients,
# which no tree gauges with TREE_GAUGE -1 (or 4, the sliding band only):
# the series' current would come out near zero (the sliding runs ended
# with status 0). name, sliding, kind, NETWORK, TREE_GAUGE card, the
# message.
UNREGULARIZED = (
    ("band", True, "stator", False, "4 0 0 0 0 0",
     "TREE_GAUGE 4 with REGULARIZATION 0: COIL 1 is a series of the CIRCUIT"),
    ("no_tree_network", True, "both", True, "-1 0 0 0 0 0",
     "TREE_GAUGE -1 with REGULARIZATION 0: COIL 1 is a series of the NETWORK"),
    ("no_tree_conforming", False, "both", False, "-1 0 0 0 0 0",
     "TREE_GAUGE -1 with REGULARIZATION 0: COIL 1 is a series of the CIRCUIT"),
    # The axial trees of x and y leave node groups of the conforming sector
    # unreached (the series came out near 1e-5 A): stopped once the trees
    # are built, before the element matrices.
    ("tree_x_conforming", False, "both", False, "1 0 0 0 0 0",
     "TREE_GAUGE 1 with REGULARIZATION 0: COIL 1 is a series of the CIRCUIT, and the tree leaves"),
    ("tree_y_conforming", False, "stator", False, "2 0 0 0 0 0",
     "TREE_GAUGE 2 with REGULARIZATION 0: COIL 1 is a series of the CIRCUIT, and the tree leaves"))


def unregularized(exe, work):
    """COIL series without regularization and without a tree over the mesh
    stop when the control input is read (an axial tree that leaves nodes
    unreached: once the trees are built). The conforming sector's tree gauge
    (TREE_GAUGE 0) without regularization runs: its tree takes up the part
    of the loads along node gradients, whose field leaves the currents and
    flux linkages within 1 % of the regularized run's (the stator series'
    some 0.6 % off; the regularized run's are the same with and without the
    tree); so does the axial tree of z, which reaches every node there."""
    turn = 3 * STEP
    for name, sliding, kind, network, gauge, message in UNREGULARIZED:
        text = qvlib.with_card(run_text(kind, turn, sliding, True, network=network), "* TREE_GAUGE", gauge)
        rundir = os.path.join(work, "refused_unregularized_" + name)
        S.mesh_dir(rundir, S.material(turn, True), sliding)
        qvlib.expect_refused_at_input(exe, rundir, text, message)
    rundir = os.path.join(work, "held_both_conforming_tree")
    S.mesh_dir(rundir, S.material(turn, True), False)
    qvlib.run(exe, rundir, qvlib.with_card(run_text("both", turn, False, True), "* TREE_GAUGE", "0 0 0 0 0 0"))
    compare_supplies(supply_rows(rundir), supply_rows(os.path.join(work, "held_both_conforming")),
                     "stator and rotor series, conforming sector: tree gauge against regularization", 1e-2)
    # The axial tree of z reaches every node of the sector: it runs, and
    # its field is the spanning tree's.
    rundir = os.path.join(work, "held_both_conforming_tree_z")
    S.mesh_dir(rundir, S.material(turn, True), False)
    qvlib.run(exe, rundir, qvlib.with_card(run_text("both", turn, False, True), "* TREE_GAUGE", "3 0 0 0 0 0"))
    compare_supplies(supply_rows(rundir), supply_rows(os.path.join(work, "held_both_conforming")),
                     "stator and rotor series, conforming sector: tree of z against regularization", 1e-2)


# The start in the static field of a given current: name, the rotor's
# speed (degrees per second), TREE_GAUGE card (None: regularized, no tree).
GIVEN_STARTS = (("given_held", 0.0, None),
                # 4.5 degrees a step: between the grid positions.
                ("given_turning_tree", 0.4 * STEP / DT, "0 1 0 0 0 0"))
GIVEN_I0 = 300.0


def json_supply(rundir):
    """Per step (current, flux linkage) of supply 1's series, from
    output.json (twelve digits)."""
    with open(os.path.join(rundir, "output.json")) as f:
        doc = json.load(f)
    return list(zip(doc["POWER_SOURCES"]["CURRENT"]["1"], doc["SOURCES"]["FLUX"]["1"]))


def given_start(exe, work):
    """The stator series' supply given GIVEN_I0 without a stored field
    against the two-run path, and as a NETWORK's SETI against the CIRCUIT."""
    turn = 3 * STEP
    options = dict(rotor_current=(ROTOR_I0, 0.0), theta=1.0, steps=TURNING_STEPS)

    def text(speed, gauge, **more):
        t = run_text("stator", turn, True, True, speed=speed, **dict(options, **more))
        return t if gauge is None else qvlib.with_card(t, "* TREE_GAUGE", gauge)

    def in_mesh(name):
        rundir = os.path.join(work, name)
        S.mesh_dir(rundir, S.material(0.0, True), True)
        return rundir

    for name, speed, gauge in GIVEN_STARTS:
        one = in_mesh(name)
        qvlib.run(exe, one, qvlib.swap(text(speed, gauge), "\n1 1 1 0.0\n", "\n1 1 1 %r\n" % GIVEN_I0))
        with open(os.path.join(one, "output")) as f:
            if "The start: the static field of the supplies' given currents" not in f.read():
                qvlib.fail("%s: no static start" % name)
        # The static run at the start's position on a current supply of I0.
        static = in_mesh(name + "_static")
        t = text(0.0, gauge, currents=[GIVEN_I0], steps=1)
        t = qvlib.with_card(t, "* STATIC", "1 0 0 0 2 0 0 0")
        t = qvlib.with_card(t, "* NO_STEPS", "1 -1.0 1.0 1 0 0 0 0 0 0")
        qvlib.run(exe, static, qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "1 1 1 0 0 0 0"))
        two = in_mesh(name + "_two_runs")
        shutil.copyfile(os.path.join(static, "solutions"), os.path.join(two, "old_solutions"))
        qvlib.run(exe, two, qvlib.with_card(qvlib.swap(text(speed, gauge), "\n1 1 1 0.0\n", "\n1 1 1 %r\n" % GIVEN_I0),
                                            "* INITIAL_STEP * DATA_TYPE", "1 0 0 0"))
        a, b = json_supply(one), json_supply(two)
        runs = [(b, "the two-run path")]
        if speed == 0.0:
            net = in_mesh(name + "_network")
            qvlib.run(exe, net, qvlib.swap(text(speed, gauge, network=True), "FEM 3 3 1 1\nEND\n",
                                           "FEM 3 3 1 1\nSETI 1 %r\nEND\n" % GIVEN_I0))
            rows = network_rows(net)
            runs.append(([(r[1][0], r[1][2]) for r in rows], "the NETWORK's SETI start"))
        for other, what in runs:
            if len(a) != TURNING_STEPS or len(other) != TURNING_STEPS:
                qvlib.fail("%s: %d and %d steps against %s" % (name, len(a), len(other), what))
            for column, quantity in ((0, "current"), (1, "flux linkage")):
                largest = max(abs(r[column]) for r in a)
                worst = max(abs(x[column] - y[column]) for x, y in zip(a, other)) / largest
                # The NETWORK's table prints nine digits.
                tol = 1e-10 if other is b else 1e-8
                print("%s: %s of the one run against %s %.1e of the largest %.9e (first step %.9e)"
                      % (name, quantity, what, worst, largest, a[0][column]))
                if worst > tol:
                    qvlib.fail("%s: the %s differs from %s by %.3e of the largest" % (name, quantity, what, worst))
        # The start holds I0 and the supply's loop drives it towards V0 / R.
        if not GIVEN_I0 < a[0][0] < a[-1][0] < V0 / R_EXT:
            qvlib.fail("%s: the currents %r do not rise from I0 towards V0 / R" % (name, [r[0] for r in a]))


def main(exe, work):
    held(exe, work)
    given_start(exe, work)
    turning(exe, work)
    corrected(exe, work)
    refused(exe, work)
    unregularized(exe, work)
    print("sliding rotor coil circuit: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
