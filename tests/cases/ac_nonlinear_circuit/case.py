"""A winding on an AC voltage supply in a saturating medium, solved by the
nonlinear AC iteration with the winding's CIRCUIT row.

The ring conductor of circuit_coil_supplies is the one series of a CIRCUIT
on a voltage supply V cos(w t) (V sin(w t) in the transient runs); the
medium around it follows B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H /
(2 Js)) (mu_i = 3, Js = 10 uT) and does not conduct. At the frequency of two
periods per time constant of the ring in air the flux of the winding is
nearly sinusoidal, so that the first harmonic of the period's field, which
the AC iteration solves for, carries the fundamental of the supply current.

Checks:
- linear curve: the nonlinear AC run of a straight curve B = 3 mu0 H gives
  the supply current of the linear AC run of MU 3 (1e-6), as a CIRCUIT and
  as a NETWORK (a voltage source and the ring as its FEM branch);
- saturating: at 1 mV and 3 mV the supply current's phasor of the nonlinear
  AC run is the fundamental of the settled transient run's current within
  1 % (the transient's own step error, 32 steps a period, is about 0.3 %),
  the iteration converges, and the medium saturates: the current per volt
  is more than twice that of the linear range; the NETWORK form gives the
  CIRCUIT's current (1e-6).
"""
import cmath
import json
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "circuit_coil_supplies")
MU_I, JS = 3.0, 1.0e-5
FREQUENCY = 2.0 / 6.367e-4  # two periods per time constant L / R of the ring in air
STEPS, PERIODS = 32, 24
PHASES = (0.0, 360.0, 10.0)
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 1 8\nEND\n"
card, swap = qvlib.card, qvlib.swap


def curve(mu_i=MU_I, js=JS):
    hs = [0.0] + [10.0 ** (-2.0 + 6.0 * k / 49.0) for k in range(50)]
    if js is None:  # the straight line of mu_i
        return [(h, mu_i * qvlib.MU0 * h) for h in hs]
    return [(h, qvlib.MU0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js)))
            for h in hs]


def base_input(v, medium, network=False):
    """medium: ("linear", mu) or ("curve", points)."""
    t = open(os.path.join(SOURCE_DIR, "input")).read()
    if medium[0] == "linear":
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 %r 0 0 0 0 0\n" % medium[1])
    else:
        t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 0 1 0 1 0 0 0 0 0\n")
        t = swap(t, "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n",
                 "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n" %
                 len(medium[1]) + "".join("%.10e %.10e\n" % q for q in medium[1]))
    t = card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0")
    t = card(t, "NON_LINEAR_CONV", "1.0e-8 1.0 50 0 0 0 0 0")
    t = card(t, "MAGNETIC_ENERGY", "0 0 0 0")
    supply = NETWORK if network else (
        "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
        "1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\nEND\n")
    t = swap(t, "2 10 40.0 3.0e7 0\n", "2 10 40.0 3.0e7 0\n" + supply)
    return t, v


def sine(t, v, phase):
    return swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                % (v, 1.0 / FREQUENCY, phase))


def ac_input(v, medium, network=False):
    t, v = base_input(v, medium, network)
    t = card(t, "STATIC * STEP * AC", "0 0 1 0 0 %d 0 0" % (0 if medium[0] == "linear" else 1))
    t = swap(t, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
             "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n1 0.0 1.0 1 0 0 0 0 0 0\n",
             "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n%r %r %r\n" %
             ((FREQUENCY,) + PHASES))
    t = swap(t, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
             "ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    return sine(t, v, 0.0)


def transient_input(v, medium):
    t, v = base_input(v, medium)
    steps, dt = PERIODS * STEPS, 1.0 / (FREQUENCY * STEPS)
    t = card(t, "STATIC * STEP * AC", "0 0 0 1 0 1 0 0")
    t = card(t, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    t = card(t, "INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    return sine(t, v, -90.0)  # V sin(w t): its phasor is -j V


def run(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE_DIR, "pre_geom"), os.path.join(rundir, "pre_geom"))
    return qvlib.run(exe, rundir, text)


def supply_currents(rundir, doc):
    if "NETWORK" in doc:
        return doc["NETWORK"]["CURRENT"]["2"]
    text = open(os.path.join(rundir, "output")).read()
    return [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]


def ac_phasor(exe, rundir, text):
    """The supply current's phasor: its values at 0 and 90 degrees."""
    doc = run(exe, rundir, text)
    c = supply_currents(rundir, doc)
    quarter = int(round(90.0 / PHASES[2]))
    if len(c) != int(round((PHASES[1] - PHASES[0]) / PHASES[2])) + 1:
        qvlib.fail("%s: %d phases of the supply current" % (rundir, len(c)))
    if "NEWTON" in doc and doc["NEWTON"].get("CONVERGE") not in (True, [True]):
        qvlib.fail("%s: the nonlinear AC iteration did not converge: %s" % (rundir, doc["NEWTON"]))
    return complex(c[0], -c[quarter])


def with_phases(text, phases):
    return swap(text, "PHASE_INTERVAL \n%r %r %r\n" % PHASES, "PHASE_INTERVAL \n%r %r %r\n" % phases)


def check_lines(rundir):
    """The trace lines of the nonlinear elements in the check file: sample
    lines ("   (" ...) and harmonic lines ("   [" ...)."""
    text = open(os.path.join(rundir, "check"), errors="replace").read().split("\n")
    return sum(1 for l in text if l.startswith("   (")), sum(1 for l in text if l.startswith("   ["))


def methods(exe, work):
    """At 1 mV: the fixed points of the curve's reluctivity (NON_LINEAR_METHOD
    1) and of the vacuum's (-1), and Newton with both halves of the matrix
    stored (MATRIX_ASYMMETRICITY 1), give Newton's current (1e-6); the
    straight curve sampled at 3 phases gives the linear AC run's current
    (1e-6) with a warning that harmonics fold; the trace of the samples goes
    to the check file only with the MESH print switch."""
    global PHASES
    failures = []
    v = 1.0e-3
    base = ac_input(v, ("curve", curve()))
    newton_dir = os.path.join(work, "ac_1mV")
    newton = ac_phasor(exe, newton_dir, base)
    samples, harmonics = check_lines(newton_dir)
    if samples or harmonics:
        failures.append("MESH 0: %d sample and %d harmonic trace lines in the check file" % (samples, harmonics))
    variants = (("fixed_point", card(base, "NON_LINEAR_CONV", "1.0e-8 1.0 200 0 0 0 0 1")),
                ("fixed_point_vacuum", card(base, "NON_LINEAR_CONV", "1.0e-8 1.0 200 0 0 0 0 -1")),
                ("asymmetric", card(base, "MATRIX_ASYMMETRICITY", "0 0 0 0 0 1")),
                ("traced", card(base, "*   MESH   *   A   *", "1 0 0 0 0 0")))
    for name, text in variants:
        rundir = os.path.join(work, "method_" + name)
        current = ac_phasor(exe, rundir, text)
        rel = abs(current - newton) / abs(newton)
        iterations = open(os.path.join(rundir, "output")).read().count("Non_linear iteration No.")
        print("%s: I = %s A, %.2e off Newton, %d iterations" % (name, current, rel, iterations))
        if rel > 1.0e-6:
            failures.append("%s: %.2e off Newton's current" % (name, rel))
        if name.startswith("fixed_point") and "Fixed-Point error" not in open(os.path.join(rundir, "output")).read():
            failures.append("%s: no fixed-point error printed" % name)
        if name == "traced":
            samples, harmonics = check_lines(rundir)
            n = int(round(360.0 / PHASES[2]))
            print("MESH 1: %d sample and %d harmonic trace lines (%d samples a period)" % (samples, harmonics, n))
            if harmonics == 0 or samples != n * harmonics:
                failures.append("MESH 1: %d sample and %d harmonic trace lines" % (samples, harmonics))
    # Three samples hold a sinusoid's first harmonic exactly.
    saved, PHASES = PHASES, (0.0, 360.0, 120.0)
    try:
        linear = ac_phasor(exe, os.path.join(work, "linear_3"), ac_input(v, ("linear", MU_I)))
        rundir = os.path.join(work, "line_3")
        straight = ac_phasor(exe, rundir, ac_input(v, ("curve", curve(js=None))))
    finally:
        PHASES = saved
    rel = abs(straight - linear) / abs(linear)
    warned = "samples the period of the nonlinear laws at 3 phases" in open(os.path.join(rundir, ".stderr")).read()
    print("straight curve at 3 phases: %.2e off the linear AC run; warning %s" % (rel, warned))
    if rel > 1.0e-6 or not warned:
        failures.append("straight curve at 3 phases: %.2e off the linear run, warning %s" % (rel, warned))
    return failures


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    v = 1.0e-3
    linear = ac_phasor(exe, os.path.join(work, "linear"), ac_input(v, ("linear", MU_I)))
    for network in (False, True):
        name = "line_network" if network else "line"
        straight = ac_phasor(exe, os.path.join(work, name), ac_input(v, ("curve", curve(js=None)), network))
        rel = abs(straight - linear) / abs(linear)
        print("straight curve%s: I = %s A, linear AC run %s A, difference %.2e" %
              (" (NETWORK)" if network else "", straight, linear, rel))
        if rel > 1.0e-6:
            failures.append("straight curve%s: %.2e off the linear AC run" % (" NETWORK" if network else "", rel))
    for v in (1.0e-3, 3.0e-3):
        tag = "%gmV" % (v * 1e3)
        ac = ac_phasor(exe, os.path.join(work, "ac_" + tag), ac_input(v, ("curve", curve())))
        ac_network = ac_phasor(exe, os.path.join(work, "ac_network_" + tag), ac_input(v, ("curve", curve()), True))
        rundir = os.path.join(work, "transient_" + tag)
        doc = run(exe, rundir, transient_input(v, ("curve", curve())))
        current = supply_currents(rundir, doc)
        if len(current) != PERIODS * STEPS:
            qvlib.fail("%s: %d steps" % (rundir, len(current)))
        last, before = current[-STEPS:], current[-2 * STEPS:-STEPS]
        settled = max(abs(a - b) for a, b in zip(last, before)) / max(abs(a) for a in last)
        # Step k of the last period ends at phase 2 pi (k + 1) / STEPS; the
        # transient's supply is the AC run's turned by -90 degrees.
        fundamental = 2.0 / STEPS * sum(c * cmath.exp(-2j * math.pi * (k + 1) / STEPS) for k, c in enumerate(last))
        expected = ac * cmath.exp(-0.5j * math.pi)
        rel = abs(fundamental - expected) / abs(fundamental)
        print("%s: AC %s A, transient fundamental %s A (settled to %.1e), difference %.2e; %.0f A/V against %.0f "
              "A/V in the linear range; NETWORK %.1e off" % (tag, expected, fundamental, settled, rel, abs(ac) / v,
                                                            abs(linear) / 1.0e-3, abs(ac_network - ac) / abs(ac)))
        if settled > 1.0e-3:
            failures.append("%s: the transient run is not settled (%.2e)" % (tag, settled))
        if rel > 0.01:
            failures.append("%s: the AC current is %.2e off the transient's fundamental" % (tag, rel))
        if not abs(ac) / v > 2.0 * abs(linear) / 1.0e-3:
            failures.append("%s: the medium does not saturate (%.0f A/V)" % (tag, abs(ac) / v))
        if abs(ac_network - ac) > 1.0e-6 * abs(ac):
            failures.append("%s: the NETWORK run's current %s is off the CIRCUIT run's %s" % (tag, ac_network, ac))
    failures += methods(exe, work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("nonlinear AC circuit: passed")


qvlib.main(body)
