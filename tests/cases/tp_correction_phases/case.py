"""Phase corrections (TP_EEC_OPTION -3 and 3) of a three-phase winding.
Three small loops (radius 5 cm, 2 mm square sections) on the axis of the
air-filled mesh of ../circuit_two_coils_in_series, 0.3 m apart, each a COIL
series of a CIRCUIT on its own voltage supply with an external resistance
that makes L / R about eight periods; the voltages are switched on at
t = 0. Each current carries a DC offset that decays with L / R. The loops
hardly couple (k ~ 1e-3), so the periodic state of each phase is the AC
phasor V / (R + j w L) of its supply, shifted by its voltage's phase.

- K-phase correction (TP_EEC_OPTION -3): the supplies are displaced by 60
  degrees (V sin(w t - a 60 deg), a = 0, 1, 2), so that a sixth of a period
  maps phase a - 1 onto phase a and phase 2 onto minus phase 0; the
  correction every sixth of a period (N_CORRECT -6 of 36 steps a period)
  removes the offsets.
- Three-phase correction (TP_EEC_OPTION 3, FUNDAMENTAL_FREQUENCY the supply
  frequency): a balanced system (120 degrees); its rotating axis components
  are constant in the periodic state and turn against the rotation with the
  offsets, whose turning the correction takes out (N_CORRECT 2).
Checks, for every phase in the second period against the AC run: current
amplitude within 2 %, mean below 5 % of the amplitude, phase lag behind
phase 0 its voltage's displacement within 1 degree; the uncorrected run
still holds the offsets there (a mean above 30 % of the amplitude); a
post-processing-only rerun reproduces the printed currents; the same winding
on a NETWORK gives the same currents. Refused when the
control input is read: the phase correction of a series that is not a COIL
in a circuit. (Meshes of reduced and total potential regions, with and
without the correction of the source potentials on their interface, are run
by ../tp_correction_phases_block.)
"""
import cmath
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "circuit_two_coils_in_series")
V = 1.0e-3       # supply voltage amplitude (V)
FREQUENCY = 50.0
R = 1.5e-6       # external resistance of each series (Ohm)
STEPS = 36       # per period
TOL = 0.02

card = qvlib.card


swap = qvlib.swap


def base_input(spacing, network=False, block=None, heights=(-0.6, -0.3, 0.0), resistance=R):
    """The three loops on their supplies (at z = heights), phase a displaced
    by a * spacing degrees; the whole mesh a reduced-potential region, or with
    block (a conductivity) the mesh's block a conducting total-potential
    region. With network, the supplies and resistances are a NETWORK instead
    of the CIRCUIT."""
    t = open(os.path.join(SOURCE_DIR, "input")).read()
    t = swap(t, "1 0 0 0 1 0 0 0 0 0\n", "1 1 0 0 1 0 0 0 0 0\n" if block is None else "1 0 0 %r 1 0 0 0 0 0\n" % block)
    t = card(t, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0.5 0.5 0 0")
    t = card(t, "MAGNETIC_ENERGY", "0 0 0 0")
    t = card(t, "MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 0 0 0 0 0")
    t = card(t, "MESH   *   A   *   V", "0 0 0 0 0 0")
    coils = "".join("COIL %d 0 2 0 0 1 0\nLOOP 1 0.05 %r 0.002 0.002\nLOOP- 1 0.05 %r 0.002 0.002\n"
                    "* NDIV * IX * IY * IZ *\n24 2 2 2\nEND\n" % (a + 1, z, z)
                    for a, z in enumerate(heights))
    circuit = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
               "REGION_PARALLEL *\n3 3 0 2 1 1 0\n* SERIES_IDS *\n1 2 3\n* R *\n%r %r %r\n"
               "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 2 0.0\n3 1 3 0.0\nEND\n" %
               ((resistance,) * 3))
    if network:
        circuit = "NETWORK 0 0\n" + "".join("VPS %d %d %d %d\nR %d %d %d %r\nFEM %d %d %d %d\n" % (
            3 * a + 1, 3 * a + 1, 3 * a + 2, a + 1, 3 * a + 2, 3 * a + 2, 3 * a + 3, resistance, 3 * a + 3, 3 * a + 3,
            3 * a + 1, a + 1) for a in range(3)) + "END\n"
    t = t[:t.index("COIL 1 0 2")] + coils + circuit + t[t.index("*END of SOURCE"):]
    functions = "".join("* TIME_ID * OPTION *\n%d 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r %r\n"
                        % (a + 1, V, 1.0 / FREQUENCY, -90.0 - a * spacing) for a in range(3))
    return swap(t, "* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
                "1.0e-3 0.02 0\n", "* NO_DATA *\n3 0\n" + functions)


def transient_input(spacing, periods, n_correct=0, option=0, post_only=False, network=False, source_correction=1,
                    **loops):
    """The transient run of base_input(spacing, network, **loops) over whole
    periods, with the correction TP_EEC_OPTION option every n_correct steps."""
    steps = periods * STEPS
    dt = 1.0 / (FREQUENCY * STEPS)
    t = card(base_input(spacing, network, **loops), "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    phases = ""
    if option:
        # One COIL series per phase; the three-phase form turns at the supply frequency.
        phases = ("\n* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n"
                  "1 %d %r 0\n* MAT_ID_NOS *\n1\n* MAT_ID_NOS *\n2\n* MAT_ID_NOS *\n3" % (source_correction, FREQUENCY))
    t = swap(t, "* FREQUENCY *\n50.0 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n",
             "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
             "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n%d 0.0 %r 1 0 %d 0 %d 0 0%s\n"
             "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * "
             "CONT *\n1 %d 1 1 0 1 0\n" % (steps, dt, n_correct, option, phases, steps))
    if post_only:
        t = card(t, "PRE_PROCESSING * MAKE_SYSTEM_MATRICES", "0 0")
        t = card(t, "SOLVE_EQUATION * POST_PROCESSING", "0 1")
    return t


def refused(exe, rundir, text, message):
    """The run stops before pre-processing with message on standard error."""
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE_DIR, "pre_geom"), os.path.join(rundir, "pre_geom"))
    open(os.path.join(rundir, "input"), "w").write(text)
    p = subprocess.run([exe, "-d", rundir + "/"], capture_output=True, text=True, timeout=600)
    if p.returncode == 0 or message not in p.stderr or os.path.exists(os.path.join(rundir, "mesh_data")):
        return "%s: status %d, %r" % (os.path.basename(rundir), p.returncode, p.stderr[-300:])
    return None


def run(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE_DIR, "pre_geom"), os.path.join(rundir, "pre_geom"))
    return qvlib.run(exe, rundir, text)


supply_currents = qvlib.three_supply_currents


def fundamental(values):
    """The phasor (amplitude, phase) of one period of samples of a cosine
    A cos(w t + p), t = (k + 1) dt, and their mean."""
    n = len(values)
    c = sum(v * cmath.exp(-2j * math.pi * (k + 1) / n) for k, v in enumerate(values)) * 2 / n
    return abs(c), cmath.phase(c), sum(values) / n


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for label, spacing, n_correct, option in (("k-phase", 60.0, -(STEPS // 6), -3),
                                              ("three-phase", 120.0, 2, 3)):
        ac_dir = os.path.join(work, label + "_ac")
        run(exe, ac_dir, base_input(spacing))
        at0, at90 = supply_currents(ac_dir)
        # The phasor from the currents printed at 0 and 90 degrees: I(0) = Re,
        # I(90) = -Im of A e^{jp} for a cosine time function.
        ac = [complex(a, -b) for a, b in zip(at0, at90)]
        print("%s AC run: amplitudes %s, phases %s deg" % (label, ["%.5e" % abs(z) for z in ac],
                                                           ["%.2f" % math.degrees(cmath.phase(z)) for z in ac]))
        for name, nc, opt in (("uncorrected", 0, 0), ("corrected", n_correct, option)):
            rundir = os.path.join(work, "%s_%s" % (label, name))
            run(exe, rundir, transient_input(spacing, 2, nc, opt))
            currents = supply_currents(rundir)
            if len(currents) != 2 * STEPS:
                failures.append("%s %s: %d steps printed" % (label, name, len(currents)))
                continue
            second = [fundamental([row[a] for row in currents[STEPS:]]) for a in range(3)]
            for a, (amplitude, phase, mean) in enumerate(second):
                amp_err = abs(amplitude - abs(ac[a])) / abs(ac[a])
                offset = abs(mean) / abs(ac[a])
                lag = math.degrees(second[0][1] - phase) % 360.0
                print("%s %-11s phase %d second period: amplitude %.5e (%.2f %% off the AC run), mean %.3f of it, "
                      "lag behind phase 0 %.2f deg" % (label, name, a, amplitude, 100 * amp_err, offset, lag))
                if name == "uncorrected":
                    continue
                lag_err = abs((lag - a * spacing + 180.0) % 360.0 - 180.0)
                if amp_err > TOL or offset > 0.05 or lag_err > 1.0:
                    failures.append("%s phase %d: amplitude %.2f %% off, mean %.3f, lag %.2f deg" %
                                    (label, a, 100 * amp_err, offset, lag))
            if name == "uncorrected" and max(m / abs(z) for (_, _, m), z in zip(second, ac)) < 0.3:
                failures.append("%s uncorrected: the offsets are gone already" % label)
            if name == "corrected":
                again = os.path.join(work, "%s_post_only" % label)
                shutil.copytree(rundir, again)
                qvlib.run(exe, again, transient_input(spacing, 2, nc, opt, post_only=True))
                if supply_currents(again) != currents:
                    failures.append("%s: the post-processing rerun prints other currents" % label)
                # The same winding on a NETWORK: the currents of its FEM elements.
                doc = run(exe, os.path.join(work, label + "_network"), transient_input(spacing, 2, nc, opt,
                                                                                       network=True))
                flows = [doc.get("NETWORK", {}).get("CURRENT", {}).get(str(3 * a + 3), []) for a in range(3)]
                worst = max(abs(f[k] - row[a]) for a, f in enumerate(flows) for k, row in enumerate(currents)
                            if k < len(f)) / abs(ac[0])
                if any(len(f) != len(currents) for f in flows) or worst > 1e-6:
                    failures.append("%s: the NETWORK run's currents are off the CIRCUIT run's by %.2e of the "
                                    "amplitude" % (label, worst))
                print("%s NETWORK run: currents within %.1e of the amplitude of the CIRCUIT run's" % (label, worst))
    k_phase = transient_input(60.0, 2, -(STEPS // 6), -3)
    for name, text, message in (
            ("not_a_circuit_coil", swap(k_phase, "* MAT_ID_NOS *\n3", "* MAT_ID_NOS *\n4"),
             "TP_EEC_OPTION: the time-periodic correction by phases of other series than COIL series driven by a "
             "CIRCUIT or NETWORK (MAT_ID_NOS)"),):
        failure = refused(exe, os.path.join(work, name), text, message)
        if failure:
            failures.append(failure)
    if failures:
        qvlib.fail("; ".join(failures))
    print("phase corrections of a three-phase winding: passed")


if __name__ == "__main__":
    qvlib.main(body)
