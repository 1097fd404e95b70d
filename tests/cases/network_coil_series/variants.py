"""Control inputs of the coil-series network runs, made from the AC run of
two coaxial loops in ../circuit_two_coils_in_series (its first loop, radius
0.3 m, 2 mm square section, in air): the loop as the FEM element of a network
fed by a voltage step through a resistor in transient runs (in air at two
time steps, and beside a conducting block), the same loop with the block as
the one series of a CIRCUIT, the network in an AC run (also as a nonlinear
AC run and with an asymmetric system), the block run with an asymmetric
system, a rectifier feeding the loop beside the block (symmetric and
asymmetric, the block also of saturating iron), and a transient run without the coil
inductances (CALC_IND 0), which is refused.
usage: variants.py BASE_INPUT RUNDIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

V, R = 1.0e-3, 1.0e-3
NETWORK = "NETWORK 0 0\nVPS 1 1 2 %d\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n"
# Diode 2 from the source, diode 5 across resistor 3 and the loop (element 4).
RECTIFIER = "NETWORK 0 0\nVPS 1 1 2 2\nD1 2 2 3 1e-6 1e3\nD1 5 1 3 1e-6 1e3\nR 3 3 4 %r\nFEM 4 4 1 1\nEND\n"
# Saturating at a few A/m, where the loop's field in the block lies.
BH_CURVE = ("* BH_CURVE_ID * NO_DATA *\n1 7\n0 0\n1 1e-3\n2 1.6e-3\n5 2.2e-3\n20 2.5e-3\n1000 3.75e-3\n"
            "1e6 1.26")
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 1 0 0\n* SERIES_IDS *\n1\n* R *\n%r\n* K *\n1\n"
           "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 2 0.0\nEND\n" % R)


card = qvlib.card


swap = qvlib.swap


def one_loop(text, block):
    """The second loop and the circuit give way to the block."""
    return text[:text.index("COIL 2 0 2")] + block + text[text.index("*END of SOURCE"):]


def transient(text, steps, dt, block):
    text = card(text, "STATIC * STEP * AC", "0 0 0 1 0 0 0 0")
    text = swap(text, "* FREQUENCY *\n50.0 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n",
                "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
                "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n%d 0.0 %r 1 0 0 0 0 0 0\n"
                "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * "
                "CONT *\n1 %d 1 1 0 1 0\n" % (steps, dt, steps))
    text = card(text, "ICCG_CONV * ACCEL", "1.0e-12 1.0 1.2 10 0 0 0 0 0")
    text = card(text, "POST_DATA_FILE", "2 1 1 0 0 1 0 0 0 0")
    text = swap(text, "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0e-3 0.02 0\n",
                "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % V)
    return one_loop(text, block)


def asymmetric(text):
    """Both triangles of the system (MATRIX_ASYMMETRICITY 1), solved by ILU-GMRES."""
    text = card(text, "MATRIX_ASYMMETRICITY", "0 0 0 0 0 1")
    return card(text, "ICCG_CONV * ACCEL", "1.0e-13 1.0 1.2 10 4 0 0 0 1000")


def plate(text):
    return swap(text, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 3.0e7 1 0 0 0 0 0\n")


if __name__ == "__main__":
    base, run = open(sys.argv[1]).read(), sys.argv[2]
    network = NETWORK % (2, R)
    variants = {
        "rl_coarse": transient(base, 40, 1.0e-4, network),
        "rl_fine": transient(base, 80, 5.0e-5, network),
        "plate_network": plate(transient(base, 40, 1.0e-4, network)),
        "plate_circuit": plate(transient(base, 40, 1.0e-4, CIRCUIT)),
        "ac": one_loop(card(base, "POST_DATA_FILE", "2 1 1 0 0 1 0 0 0 0"), NETWORK % (1, R)),
    }
    variants["no_inductances"] = card(variants["rl_coarse"], "CALC_IND", "1 1 0 0 0 0 1 0")
    # The AC run as a nonlinear AC run (its materials are linear: one period
    # in 8 phases) and with an asymmetric system.
    variants["ac_nonlinear"] = card(card(variants["ac"], "STATIC * STEP * AC", "0 0 1 0 0 1 0 0"),
                                    "INITIAL_PHASE * LAST_PHSE", "0.0 360.0 45.0")
    variants["ac_asymmetric"] = card(variants["ac"], "MATRIX_ASYMMETRICITY", "0 0 0 0 0 1")
    # The block run with an asymmetric system (both triangles, ILU-GMRES).
    variants["plate_asymmetric"] = asymmetric(variants["plate_network"])
    # A half-wave rectifier with a freewheeling diode feeding the loop beside
    # the block from a sine of 2 ms period, with a symmetric and with an
    # asymmetric system.
    rectifier = plate(transient(base, 40, 1.0e-4, RECTIFIER % R))
    rectifier = card(rectifier, "NON_LINEAR_CONV", "1.0e-10 1.0 20 0 0 0 0 0")
    variants["plate_rectifier"] = swap(rectifier, "\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % V,
                                       "\n0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0.002 0\n" % V)
    variants["plate_rectifier_asymmetric"] = asymmetric(variants["plate_rectifier"])
    # The same with the block of saturating iron (NON_LINEAR 1): the diodes
    # and the iron in one Newton iteration (the block's eddy currents shield
    # most of the iron at this frequency).
    iron = swap(variants["plate_rectifier"], "\n1 0 0 3.0e7 1 0 0 0 0 0\n", "\n1 0 1 3.0e7 1000 0 0 0 0 0\n")
    iron = card(card(iron, "STATIC * STEP * AC", "0 0 0 1 0 1 0 0"), "NO_CURVES", "1 0 0 0 0\n" + BH_CURVE)
    variants["plate_rectifier_iron"] = iron
    variants["plate_rectifier_iron_asymmetric"] = asymmetric(iron)
    for name, text in variants.items():
        os.makedirs(os.path.join(run, name), exist_ok=True)
        open(os.path.join(run, name, "input"), "w").write(text)
