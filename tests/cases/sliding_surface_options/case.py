"""Options of sliding-surface runs (MOTION 2) on the eddy-current box of the
sliding_surface case: stator below z = 0.5, mover above, sliding along x
over the 1 m period in eight grid steps; a magnet block (Br along z) in the
stator and a conducting plate across the period in the mover, above the
face (the plate moves at 12.5 m/s over the resting magnet).

TEMP_DEPEND: the plate's conductivity from a table sigma(T) at given
temperatures. With one temperature for the whole plate the field of every
step must be that of the run whose plate has sigma at that temperature;
with the plate cut into eight strips (one material each) at eight
temperatures, that of the run whose strips have the eight conductivities:
each strip keeps its own temperature as it moves (a plate on the face
itself: the sliding_face_temperature case). AC: the rotor's conductor of the
sliding_surface_ac sector at slip 0.5, with the table at one temperature,
against the run with the conductivity at that temperature.

NETWORK with a switch, a variable resistor and a nonlinear element: the
rotor sector of the sliding_conductor_sources case with its three
conductor series on voltage supplies, each loop with one of them (a
resistor given by a table V(I), a switch that opens after three steps, a
resistor given by a time function), in transient steps (Newton iterations
for the table) with the rotor held k grid steps on, against the conforming
sector turned as far: every step's currents and flux linkages, and the last
step's field, must agree; the switch's loop loses its current once it
opens.

MATRIX_ASYMMETRICITY 1: the system is symmetric, so the asymmetric solve
must give the symmetric run's field: static steps, transient steps (THETA
2/3), Newton steps with a saturating conductor on the face, linear and
nonlinear AC runs, and the time-periodic corrections (full and
simplified).

INITIAL_STEP with DATA_TYPE 1: a transient run started from the stored
solution of a sliding AC run (the sector of the sliding_surface_ac case,
rotor at rest, slip 1), taken at 0 and 60 degrees, against the conforming
sector started from its own AC solution: every step's field must agree,
which needs the grid unknowns of the face carried over with the others.

A sliding rotor turned by a mechanical system, restarted from a stored step
of its own run (DATA_TYPE 3, the body's state from "old_motion"), continues
the uninterrupted run's trajectory in static and transient steps."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

base = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
sources = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_sources_case")
face = qvlib.sibling_case("sliding_conductor_on_face", "sliding_conductor_on_face_case")
ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
acn = qvlib.sibling_case("sliding_surface_ac_nonlinear", "sliding_surface_ac_nonlinear_case")
rotor = qvlib.sibling_case("sliding_rotor_motion", "sliding_rotor_motion_case")
continuation = qvlib.sibling_case("motion_restart_continuation", "motion_restart_continuation_case")
tp = qvlib.sibling_case("tp_correction_sliding", "tp_correction_sliding_case")

XS, YS, FACE_MAT = base.XS, base.YS, base.FACE_MAT
MAGNET, IRON, AIR, CONDUCTOR = base.MAGNET, base.IRON, base.AIR, base.CONDUCTOR
ZS_LOW, ZS_HIGH = [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
SPEED, DT, STEPS = 12.5, 0.01, 8
STRIP = 10  # strip k of the plate is material STRIP + k

# sigma(T): 1e6 S/m at 20, 5e5 S/m at 120, linear between.
TABLE_ID = 3


def sigma_at(t):
    return 1.0e6 + (t - 20.0) * (5.0e5 - 1.0e6) / 100.0


CURVES = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n%d 2 0\n20 1e6\n120 5e5\n" % TABLE_ID)


def strip_of(c):
    return int(c[0] * 8.0)


def plate_layers(z_plate, strips):
    def material(c):
        m = base.eddy_layers(c, 0.3125, z_plate)
        return STRIP + strip_of(c) if strips and m == CONDUCTOR else m
    return material


def text_of(conductors, temp_depend, theta=None):
    """The transient eddy-current input; conductors: (material, sigma,
    table id) of the plate's materials."""
    materials = [(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)] + [(m, 0, 0, 1.0) for m, _, _ in conductors]
    text = qvlib.control_input(materials=materials, source=base.magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0)
    for m, sigma, table in conductors:
        old = "%d 0 0 0 1 0 0 0 0 0\n" % m
        if old not in text:
            qvlib.fail("no material line of %d" % m)
        text = text.replace(old, "%d 0 0 %r 1 0 0 0 %d 0\n" % (m, sigma, table))
    text = base.transient_input(text, 8, SPEED, STEPS, DT)
    if theta is not None:
        old = "1e-12 1.0 100 1000 0 0 0 0 0\n"
        if old not in text:
            qvlib.fail("the solver card has changed")
        text = text.replace(old, "1e-12 1.0 100 1000 0 %r 0 0 0\n" % theta)
    if temp_depend:
        text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 1 0")
        text += CURVES
    return text


def temperatures(ids, values):
    """Material temperatures held over the run."""
    rows = "".join("%r %s\n" % (t, " ".join("%r" % v for v in values)) for t in (0.0, 1.0))
    return ("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n2 1 %d 0 0 0\n%s\n%s"
            % (len(ids), " ".join("%d" % i for i in ids), rows))


def run_box(exe, work, name, material, text, temperature=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, material, FACE_MAT)
    if temperature is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(temperature)
    qvlib.run(exe, rundir, text)
    return base.step_rows(rundir)


def same_steps(a, b, what):
    for step in range(1, STEPS + 1):
        t = step * DT
        base.compare(base.canonical(a[t], 0), base.canonical(b[t], 0), "%s, step %d" % (what, step))


def eddy_effect(a, b):
    return max(abs(x - y) for t in a for e in a[t] for x, y in zip(a[t][e][3:], b[t][e][3:]))


def temp_depend(exe, work):
    uniform = 70.0
    got = run_box(exe, work, "temperature_uniform", plate_layers(0.6875, False),
                  text_of([(CONDUCTOR, 1.0e6, TABLE_ID)], True), temperatures([CONDUCTOR], [uniform]))
    want = run_box(exe, work, "sigma_uniform", plate_layers(0.6875, False),
                   text_of([(CONDUCTOR, sigma_at(uniform), 0)], False))
    same_steps(got, want, "TEMP_DEPEND at %g against sigma(%g)" % (uniform, uniform))
    # The strips at 20, 30, ..., 90: the eddy currents see every strip's own
    # conductivity wherever the mover has taken it.
    strips = list(range(STRIP, STRIP + 8))
    temps = [20.0 + 10.0 * k for k in range(8)]
    got = run_box(exe, work, "temperature_strips", plate_layers(0.6875, True),
                  text_of([(m, 1.0e6, TABLE_ID) for m in strips], True), temperatures(strips, temps))
    want = run_box(exe, work, "sigma_strips", plate_layers(0.6875, True),
                   text_of([(m, sigma_at(t), 0) for m, t in zip(strips, temps)], False))
    same_steps(got, want, "TEMP_DEPEND strips against their conductivities")
    # The strips' conductivities must tell: against the uniform plate.
    effect = eddy_effect(want, run_box(exe, work, "sigma_strips_uniform", plate_layers(0.6875, True),
                                       text_of([(m, sigma_at(uniform), 0) for m in strips], False)))
    print("strips against a uniform plate: B differs by up to %.2e T" % effect)
    if effect < 1e-4:
        qvlib.fail("the strips' temperatures do not tell (%.2e T)" % effect)


def temp_depend_ac(exe, work):
    """AC: the rotor's conducting block of the sliding_surface_ac sector at
    slip 0.5, its conductivity from the table at 70 degrees, against the run
    with sigma(70)."""
    runs = []
    for name, temp_depend, sigma in (("ac_temperature", True, ac.SIGMA), ("ac_sigma", False, sigma_at(70.0)),
                                     ("ac_sigma_20", False, ac.SIGMA)):
        rundir = os.path.join(work, name)
        ac.sector.write_meshes(rundir, ac.material(0.0), True)
        text = ac.sliding_text(sigma, 0.5, 3 * ac.STEP)
        if temp_depend:
            old = "%d 0 0 %r 1 0 0 0 0 0\n" % (ac.CONDUCTOR, ac.SIGMA)
            if old not in text:
                qvlib.fail("no conductor card in the AC input")
            text = text.replace(old, "%d 0 0 %r 1 0 0 0 %d 0\n" % (ac.CONDUCTOR, ac.SIGMA, TABLE_ID))
            text = qvlib.with_card(text, "* STATIC", "0 0 1 0 2 0 1 0") + CURVES
            with open(os.path.join(rundir, "temperature.dat"), "w") as f:
                f.write(temperatures([ac.CONDUCTOR], [70.0]))
        qvlib.run(exe, rundir, text)
        runs.append(ac.phase_rows(rundir))
    ac.compare(runs[0], runs[1], "AC, TEMP_DEPEND at 70 against sigma(70)", 1e-8)
    effect = max(max(abs(runs[1][p][e][i] - runs[2][p][e][i]) for e in runs[1][p] for i in range(3)) for p in runs[1])
    print("AC: sigma(70) against sigma(20) changes B by up to %.2e T" % effect)
    if effect < 1e-4:
        qvlib.fail("AC: the conductivity's temperature does not tell (%.2e T)" % effect)


# The bars' resistance is about 5e-7 ohm: the elements of the loops are of
# that order. Time function 5 gives the variable resistor its value.
R_LOOP, R_OFF, T_OPEN = 5.0e-7, 1.0e-2, 3.0e-3
NETWORK = ("NETWORK 0 0\nTABLE 1\n1 2\n-1.0e7 %r\n1.0e7 %r\n"
           "VPS 1 1 2 1\nTAB 7 2 7 1\nFEM 2 7 1 2\n"
           "VPS 3 3 4 1\nSWITCH 8 4 8 %r %r\n1 0 0 0\n0 %r\nFEM 4 8 3 3\n"
           "VPS 5 5 6 1\nVR 9 6 9 5\nFEM 6 9 5 4\nEND\n" % (1.0e7 * R_LOOP, -1.0e7 * R_LOOP, R_LOOP, R_OFF, T_OPEN))
RESISTOR_FUNCTION = ("* TIME_ID * OPTION *\n5 0\n"
                     "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
                     "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % R_LOOP)


def with_resistor_function(text, count):
    """Time function 5 after the run's first one (count functions before)."""
    first = "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
    text = qvlib.swap(text, "* NO_DATA *\n%d 0\n" % count, "* NO_DATA *\n%d 0\n" % (count + 1))
    return qvlib.swap(text, first, first + RESISTOR_FUNCTION)


def network_elements(exe, work):
    steps, dt = sources.SERIES_STEPS, sources.SERIES_DT
    # THETA_NETWORK 1: the backward step, in which the switched loop's
    # current settles at once (at 1/2 it would ring from step to step).
    t = qvlib.swap(sources.text(circuit=NETWORK), "\n1e-13 1.0 100 1000 0 0 0 0 0\n",
                   "\n1e-13 1.0 100 1000 0 0 1.0 0 0\n")
    timing = lambda x: qvlib.with_card(x, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    # NON_LINEAR stays 0: the table makes the steps Newton iterations.
    for k in sources.KS[1:]:
        rundir = os.path.join(work, "network_sliding_%d" % k)
        sources.mesh_dir(rundir, 0.0, True)
        sliding = sources.sector.sliding_sector(t, sources.T_CELLS, sources.FACE_MAT, sources.SECTOR,
                                                k * sources.STEP)
        sliding = with_resistor_function(sliding, 2)
        qvlib.run(exe, rundir, timing(sources.base.steps_input(sliding, steps, True, ramp=False)))
        confdir = os.path.join(work, "network_conforming_%d" % k)
        sources.mesh_dir(confdir, k * sources.STEP, False)
        conforming = with_resistor_function(sources.sector.conforming_sector(t, sources.SECTOR), 1)
        qvlib.run(exe, confdir, timing(sources.base.steps_input(conforming, steps, True, motion=0, ramp=False)))
        what = "network with a table, a switch and a variable resistor, rotor held %d grid steps on" % k
        a, b = sources.series_rows(rundir), sources.series_rows(confdir)
        sources.compare_series(a, b, what, 1e-8)
        last = steps * dt
        fa = [v for x, v in sources.base.step_rows(rundir).items() if abs(x - last) < 1e-9]
        fb = [v for x, v in sources.base.step_rows(confdir).items() if abs(x - last) < 1e-9]
        if len(fa) != 1 or len(fb) != 1:
            qvlib.fail("%s: no last step" % what)
        sources.base.compare(fa[0], fb[0], what + ", last step", 1.5e-8)
        # The switch opens after T_OPEN: its loop (series 3) then carries
        # at most V0 / R_OFF (less what the loop's flux takes), far less
        # than before.
        before = min(abs(r[1][0]) for r in a[:int(round(T_OPEN / dt))])
        after = max(abs(r[1][0]) for r in a[int(round(T_OPEN / dt)) + 1:])
        print("%s: switched loop's current at least %.4e A before, at most %.4e A after (V0 / R_OFF %.4e A)"
              % (what, before, after, sources.V0 / R_OFF))
        if not (after < 0.1 * before and after < 1.01 * sources.V0 / R_OFF):
            qvlib.fail("%s: the switch's loop keeps %.3e of %.3e A" % (what, after, before))


def asymmetric(text):
    """The control input with MATRIX_ASYMMETRICITY 1."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* TREE_GAUGE"):
            values = lines[i + 1].split()
            values[5] = "1"
            lines[i + 1] = " ".join(values)
            return "\n".join(lines)
    qvlib.fail("no TREE_GAUGE card")


def asymmetric_systems(exe, work):
    """Each run with MATRIX_ASYMMETRICITY 1 against the same run with the
    symmetric system, which it must give: static steps of the sliding_surface
    blocks, the transient plate above the face (THETA 2/3), the saturating
    plate on the face (Newton, THETA 1), an AC run of the sliding sector
    (rotor conductor at slip 0.5)."""
    def pair(name, prepare, text):
        got = []
        for form in (lambda t: t, asymmetric):
            rundir = os.path.join(work, name + ("_asymmetric" if got else "_symmetric"))
            os.makedirs(rundir, exist_ok=True)
            prepare(rundir)
            qvlib.run(exe, rundir, form(text))
            got.append(rundir)
        return got
    blocks = lambda d: mesh.cut_box(d, XS, YS, base.ZS_LOW, base.ZS_HIGH,
                                    lambda c: base.stator_material(c) if c[2] < 0.5 else base.mover_material(c),
                                    FACE_MAT)
    static = base.sliding_input(base.block_text(), 8, 0.125, 4)
    static = qvlib.with_card(static, "* NO_STEPS", "5 -1.0 1.0 1 0 0 0 0 0 0")
    static = qvlib.with_card(static, "* INITIAL_STEP * LAST_STEP", "1 5 1 0 0 0 0")
    a, b = pair("static", blocks, static)
    ra, rb = base.step_rows(a), base.step_rows(b)
    for t in sorted(ra):
        base.compare(base.canonical(rb[t], 0), base.canonical(ra[t], 0), "asymmetric static step at t = %g" % t)
    plate = lambda d: mesh.cut_box(d, XS, YS, ZS_LOW, ZS_HIGH, plate_layers(0.6875, False), FACE_MAT)
    a, b = pair("transient", plate, text_of([(CONDUCTOR, base.SIGMA, 0)], False))
    same_steps(base.step_rows(b), base.step_rows(a), "asymmetric transient steps")
    on_face = lambda d: mesh.cut_box(d, XS, YS, ZS_LOW, ZS_HIGH, plate_layers(0.5625, False), FACE_MAT)
    a, b = pair("saturating_on_face", on_face, face.nonlinear_input(face.saturating_text(), 8, SPEED, STEPS, DT))
    same_steps(base.step_rows(b), base.step_rows(a), "asymmetric Newton steps, saturating plate on the face")
    ac_mesh = lambda d: ac.sector.write_meshes(d, ac.material(0.0), True)
    a, b = pair("ac", ac_mesh, ac.sliding_text(ac.SIGMA, 0.5, 3 * ac.STEP))
    ac.compare(ac.phase_rows(b), ac.phase_rows(a), "asymmetric AC run, slip 0.5", 1e-8)
    acn_mesh = lambda d: acn.sector.write_meshes(d, acn.material(0.0), True)
    a, b = pair("ac_nonlinear", acn_mesh, acn.sliding_text(3 * acn.STEP, slip=0.5))
    acn.compare(acn.phase_rows(b), acn.phase_rows(a), "asymmetric nonlinear AC run, slip 0.5")
    # The time-periodic corrections, full (anti-periodic) and simplified.
    for option in (0, 1):
        a, b = pair("correction_%d" % option, tp.make_mesh, tp.run_input(2, -tp.HALF, option))
        ra, rb = base.step_rows(a), base.step_rows(b)
        for t in sorted(ra):
            field = lambda rows: {e: r[3:6] for e, r in rows.items()}
            base.compare(field(rb[t]), field(ra[t]), "asymmetric time-periodic correction %d, t = %g" % (option, t))


AC_TURN = 3  # grid steps
AC_STEPS, AC_DT = 4, 1.0e-3


def ac_start_transient(sliding, phase_deg, start=True):
    """The transient run of the sliding_surface_ac sector (rotor held
    AC_TURN grid steps on), its magnet on cos(w t), from the stored AC
    solution taken at phase_deg (INITIAL_TIME phase_deg / 360 f)."""
    text = ac.base_text(ac.SIGMA, 0)
    text = qvlib.swap(text, "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n%r %r %r\n"
                      % (ac.FREQUENCY, 0.0, 90.0, 90.0),
                      "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
                      "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n%d %r %r 1 0 0 0 0 0 0\n"
                      "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
                      "ALL_STEP_OUTPUT * CONT *\n1 %d 1 1 0 0 0\n"
                      % (AC_STEPS, phase_deg / 360.0 / ac.FREQUENCY, AC_DT, AC_STEPS))
    if start:
        text = qvlib.with_card(text, "* INITIAL_STEP * DATA_TYPE", "0 1 %r 0" % phase_deg)
    if sliding:
        text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
        return ac.sector.sliding_sector(text, ac.T_CELLS, ac.FACE_MAT, ac.SECTOR, AC_TURN * ac.STEP)
    return qvlib.with_card(ac.sector.conforming_sector(text, ac.SECTOR), "* STATIC", "0 0 0 1 0 0 0 0")


def from_ac_solution(exe, work):
    """A transient run started from the stored solution of an AC run
    (DATA_TYPE 1): the sliding sector with the rotor held three grid steps
    on against the conforming sector turned as far, each from its own AC
    run's solution (rotor at slip 1), at phases 0 and 60 degrees: every
    step's field must agree; and the start must tell (against the sliding
    run started from zero)."""
    olds = {}
    for sliding in (True, False):
        rundir = os.path.join(work, "ac_start_%s" % ("sliding" if sliding else "conforming"))
        ac.sector.write_meshes(rundir, ac.material(0.0 if sliding else AC_TURN * ac.STEP), sliding)
        text = ac.sliding_text(ac.SIGMA, 1.0, AC_TURN * ac.STEP) if sliding else ac.conforming_text(ac.SIGMA)
        qvlib.run(exe, rundir, text)
        olds[sliding] = os.path.join(rundir, "solutions")
    for phase in (0.0, 60.0):
        rows = {}
        for sliding, start in ((True, True), (False, True), (True, False)):
            name = "from_ac_%g_%s%s" % (phase, "sliding" if sliding else "conforming", "" if start else "_zero")
            rundir = os.path.join(work, name)
            ac.sector.write_meshes(rundir, ac.material(0.0 if sliding else AC_TURN * ac.STEP), sliding)
            if start:
                shutil.copyfile(olds[sliding], os.path.join(rundir, "old_solutions"))
            qvlib.run(exe, rundir, ac_start_transient(sliding, phase, start))
            rows[(sliding, start)] = ac.phase_rows(rundir)
        a, b, z = rows[(True, True)], rows[(False, True)], rows[(True, False)]
        if len(a) < AC_STEPS:
            qvlib.fail("from the AC solution at %g degrees: %d steps" % (phase, len(a)))
        ac.compare(a, b, "transient from the AC solution at %g degrees: sliding against conforming" % phase, 1e-8)
        effect = max(max(abs(a[p][e][i] - z[p][e][i]) for e in a[p] for i in range(3)) for p in a)
        print("from the AC solution at %g degrees: the start changes B by up to %.4f T" % (phase, effect))
        if effect < 1e-3:
            qvlib.fail("from the AC solution at %g degrees: the start leaves the steps as from zero" % phase)


def rotor_restart(exe, work):
    """A free rotor turned by its torque (the sliding_rotor_motion machine,
    one mechanical system) in 8 steps, against the same run stopped after 4
    and restarted from its stored step 4 (DATA_TYPE 3, "old_solutions" and
    "old_motion"): static steps and transient steps (THETA 1) must continue
    the uninterrupted trajectory, the restart's first step driven by the
    torque of the stored step's solution with the rotor where the body
    stood."""
    steps, k, dt = 8, 4, 0.05
    for name, transient in (("static", False), ("transient", True)):
        text = rotor.held_field_input(steps, dt, rotor.body())
        if transient:
            text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
            text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
        whole, half = (os.path.join(work, "rotor_restart_%s_%s" % (name, part)) for part in ("whole", "half"))
        rotor.machine.run_machine(exe, whole, 1, continuation.steps_text(text, steps, 0.0, dt))
        rotor.machine.run_machine(exe, half, 1, continuation.steps_text(text, k, 0.0, dt))
        shutil.copyfile(os.path.join(half, "solutions"), os.path.join(half, "old_solutions"))
        shutil.copyfile(os.path.join(half, "motion"), os.path.join(half, "old_motion"))
        again = continuation.steps_text(text, steps - k, k * dt, dt)
        again = qvlib.with_card(again, "* INITIAL_STEP * DATA_TYPE", "%d 3 0 0" % k)
        qvlib.run(exe, half, qvlib.with_card(again, "* PRE_PROCESSING", "0 0"))
        if "initial_solution is read from file old_motion" not in open(os.path.join(half, "output")).read():
            qvlib.fail("%s restart: the body was not read from old_motion" % name)
        a, b = rotor.motion_rows(half), rotor.motion_rows(whole)
        continuation.compare_rows("%s restart of the free rotor" % name, a, b, k)
        print("%s restart of the free rotor at step %d: end angle %.6f deg (uninterrupted %.6f), torque of the "
              "first restarted step %.6e (uninterrupted %.6e)" % (name, k, a[-1][1], b[-1][1], a[0][3], b[k][3]))
        if b[-1][1] < b[k - 1][1] + 5.0:
            qvlib.fail("%s restart: the rotor hardly turns after the restart step" % name)


def main(exe, work):
    rotor_restart(exe, work)
    from_ac_solution(exe, work)
    asymmetric_systems(exe, work)
    network_elements(exe, work)
    temp_depend(exe, work)
    temp_depend_ac(exe, work)
    print("sliding surface options: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
