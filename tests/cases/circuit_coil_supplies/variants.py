"""Control inputs of the circuit runs, made from the static run "input" of
this directory (a PHICOIL ring at CURRENT 40 A): the same conductor as the
one series of a CIRCUIT, fed by a voltage or a current supply, in a
transient or an AC run. usage: variants.py RUNDIR"""
import os
import sys

V = 1.0e-3        # supply voltage (V), step or AC amplitude
I_AC = 10.0       # current of the AC current supply (A)
FREQUENCY = 250.0
DT, STEPS = 2.0e-5, 100


def card(text, header, data):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("*") and header in line:
            lines[i + 1] = data
            return "\n".join(lines)
    raise SystemExit("no card " + header)


def swap(text, old, new):
    if old not in text:
        raise SystemExit("no text " + old)
    return text.replace(old, new, 1)


NONE = 999.0      # the INITIAL_CURRENT that stands for none given
HALF = 40         # the step after which the split runs restart
I_STATIC = 40.0   # the ring's CURRENT in the static run of "input" (A)


def circuit(text, supply_type, time_id=1, initial=0.0):
    return swap(text, "2 10 40.0 3.0e7 0\n",
                "2 10 40.0 3.0e7 0\nCIRCUIT\n"
                "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
                "1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n"
                "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 %d %d %r\nEND\n" % (supply_type, time_id, initial))


def transient(text, initial=0.0, steps=STEPS):
    text = card(text, "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, DT))
    text = card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = card(text, "MAGNETIC_ENERGY", "0 0 0 0")
    text = card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V)
    return circuit(text, 1, initial=initial)


def restart(text, initial):
    """The second part of the split run: from step HALF of "old_solutions"
    to the end of the uninterrupted run, on the first part's system files."""
    text = transient(text, initial, STEPS - HALF)
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d %r %r 1 0 0 0 0 0 0" % (STEPS - HALF, HALF * DT, DT))
    text = card(text, "INITIAL_STEP * DATA_TYPE", "%d 0 0 0" % HALF)
    return card(text, "PRE_PROCESSING * MAKE_SYSTEM", "0 0")


def from_static(text):
    """The transient run started from the static run of "input" (the ring at
    I_STATIC), its supply given that current: DATA_TYPE 0 from step 1."""
    text = transient(text, I_STATIC)
    return card(text, "INITIAL_STEP * DATA_TYPE", "1 0 0 0")


def static(text):
    text = card(text, "MAGNETIC_ENERGY", "0 0 0 0")
    text = card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V)
    return circuit(text, 1)


def ac(text, supply_type, amplitude):
    text = card(text, "STATIC * STEP * AC", "0 0 1 0 0 0 0 0")
    text = swap(text, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
                "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n1 0.0 1.0 1 0 0 0 0 0 0\n",
                "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n" % FREQUENCY)
    text = swap(text, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
                "ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    text = card(text, "MAGNETIC_ENERGY", "0 0 0 0")
    text = swap(text, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n"
                % (amplitude, 1.0 / FREQUENCY))
    return circuit(text, supply_type)


# The saturating medium: material 1 (the air around the ring) follows
# B = mu0 H + Js (2/pi) atan(pi (MU_I - 1) mu0 H / (2 Js)); the ring's
# flux per ampere at I_STATIC is two thirds of that near V_SATURATING / R.
MU_I, JS = 3.0, 2.0e-4
V_SATURATING = 3.0e-4   # the supply's voltage in the saturating runs (V)
DT_SATURATING = 4.0e-5
MU0 = 4.0e-7 * 3.141592653589793


def saturating(text):
    import math
    hs = [0.0] + [10.0 ** (-2.0 + 6.0 * k / 49.0) for k in range(50)]
    points = [(h, MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * MU0 * h / (2.0 * JS)))
              for h in hs]
    text = swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 1 0 1 0 0 0 0 0\n")
    text = swap(text, "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n",
                "* NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  *  B  *\n" %
                len(points) + "".join("%.10e %.10e\n" % q for q in points))
    text = card(text, "ICCG_CONV * ACCEL_FACTOR", "1.0e-10 1.0 1.2 10 0 0 0 0 0")
    text = card(text, "NON_LINEAR_CONV", "1.0e-10 1.0 50 0 0 0 0 0")
    return text


def nonlinear_flag(text):
    """NON_LINEAR 1 on the run's analysis card."""
    head = "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n"
    flags = text.split(head)[1].split("\n")[0].split()
    flags[5] = "1"
    return card(text, "STATIC * STEP * AC", " ".join(flags))


SATURATING_STEPS = 150


def saturating_transient(text):
    """The transient run of the ring in the saturating medium by Newton
    iterations, the supply at V_SATURATING given I_STATIC, no stored start."""
    text = transient(saturating(text), I_STATIC, SATURATING_STEPS)
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (SATURATING_STEPS, DT_SATURATING))
    return nonlinear_flag(card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V_SATURATING))


# A Jiles-Atherton medium (a published parameter set of soft steel) in place
# of the saturating one, solved tightly: the start's hysteresis points take
# in its field as a restart from the static run's solution does.
JA = "0 1000 0.01\n* MS * K * C * A * ALPHA *\n1.6e6 400 0.2 1100 1.6e-3\n1.6e6 400 0.2 1100 1.6e-3\n"
HYSTERESIS_STEPS = 10


def hysteretic(text):
    text = swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 4 0 0 0\n* COORD_ID * MYUZ * DB_CAL *\n" + JA)
    text = card(text, "ICCG_CONV * ACCEL_FACTOR", "1.0e-13 1.0 1.2 10 0 0 0 0 0")
    return card(text, "NON_LINEAR_CONV", "1.0e-11 1.0 800 0 0 0 0 0")


def hysteresis_transient(text):
    """The ring in the Jiles-Atherton medium on V_SATURATING given I_STATIC."""
    text = transient(hysteretic(text), I_STATIC, HYSTERESIS_STEPS)
    text = card(text, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (HYSTERESIS_STEPS, DT_SATURATING))
    return nonlinear_flag(card(text, "C0    *   C1", "%r 0 0 0 0 0 0" % V_SATURATING))


if __name__ == "__main__":
    run = sys.argv[1]
    base = open(os.path.join(run, "input")).read()
    # Newton iterations to well below the step's change (the linear run's
    # ICCG_CONV 1e-6).
    nonlinear = card(card(transient(base), "STATIC * STEP * AC", "0 0 0 1 0 1 0 0"), "NON_LINEAR_CONV",
                     "1.0e-8 1.0 20 0 0 0 0 0")
    # The AC voltage supply by the nonlinear AC iteration (NON_LINEAR 1,
    # linear materials), its phases a whole period in eight steps.
    ac_nonlinear = swap(card(ac(base, 1, V), "STATIC * STEP * AC", "0 0 1 0 0 1 0 0"), "0.0 90.0 90.0\n",
                        "0.0 360.0 45.0\n")
    # The transient run with the asymmetric matrix storage and solver.
    asymmetric = card(transient(base), "MATRIX_ASYMMETRICITY", "0 0 0 0 0 1")
    with_network = swap(static(base), "\nEND\n", "\nEND\nNETWORK 0 0\nR 1 1 2 1.0\nR 2 2 1 1.0\nEND\n")
    # The transient run split at step HALF and restarted: with INITIAL_CURRENT
    # 999 (none given) and 0 both keep the stored current. A given current
    # other than these without a stored field starts from its static field.
    split = {"first_part": transient(base, 0.0, HALF), "restart_kept": restart(base, NONE),
             "restart_zero": restart(base, 0.0)}
    for name, text in split.items():
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
        os.system("cp '%s' '%s'" % (os.path.join(run, "pre_geom"), os.path.join(run, name, "pre_geom")))
    # The saturating medium, NON_LINEAR 1: the static run of the ring at
    # I_STATIC (the run "input" in that medium), the transient run started
    # from its field, and the same run without it, by Newton iterations and
    # by the fixed point of the curve's reluctivity (NON_LINEAR_METHOD 1).
    sat_given = saturating_transient(base)
    sat_from = card(sat_given, "INITIAL_STEP * DATA_TYPE", "1 0 0 0")
    hys_given = hysteresis_transient(base)
    for name, text in (("hysteresis_static", nonlinear_flag(hysteretic(base))), ("hysteresis_given", hys_given),
                       ("hysteresis_from_static", card(hys_given, "INITIAL_STEP * DATA_TYPE", "1 0 0 0")),
                       ("saturating_static", nonlinear_flag(saturating(base))), ("saturating_from_static", sat_from),
                       ("saturating_given", sat_given),
                       ("saturating_fixed_point", card(sat_given, "NON_LINEAR_CONV", "1.0e-10 1.0 200 0 0 0 0 1")),
                       ("static", static(base)), ("transient", transient(base)), ("transient_asymmetric", asymmetric),
                       ("given_start", transient(base, I_STATIC)), ("from_static", from_static(base)),
                       ("nonlinear", nonlinear),
                       ("ac_nonlinear", ac_nonlinear), ("with_network", with_network), ("ac_voltage", ac(base, 1, V)),
                       ("ac_current", ac(base, 0, I_AC))):
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
        os.system("cp '%s' '%s'" % (os.path.join(run, "pre_geom"), os.path.join(run, name, "pre_geom")))
