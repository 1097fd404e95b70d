"""The ring coil of examples/coil_circuit (a LOOP of radius a = 0.3 m and
square section c = 2 mm with its LOOP- twin, the COIL series of a CIRCUIT,
R = 1 mOhm in series) on an AC voltage supply V cos(w t), V = 1 mV, 50 Hz,
in the A-phi form (POTENTIAL 2) of AC 1 and of the dielectric forms AC 3,
-3, -4, -5 and -6 (the last four with the asymmetric matrix under the tree
gauge). Nothing conducts and the permittivities are those of the vacuum, so
every form must give the supply current I = V / (R + j w L), L the thin-ring
inductance mu0 a (ln(8a/g) - 2), g = 0.447049 c, within 1 %, and the same
current as AC 1 (1e-6); so must the same supply as a NETWORK (a voltage
source, the resistor and the coil as its FEM branch). With the medium
around the coil conducting (1e7 S/m) its eddy currents change the current
(by more than 1e-4 of it), and every form gives AC 1's current to 1e-3 of
that change."""
import cmath
import json
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples", "coil_circuit")
V, R, A, C, F = 1.0e-3, 1.0e-3, 0.3, 0.002, 50.0
SIGMA = 1.0e7  # S/m, the medium of the last runs
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 0.001\nFEM 3 3 1 1\nEND\n"


def control(ac, network=False, sigma=0.0):
    card = qvlib.card
    t = open(os.path.join(EXAMPLE, "input")).read()
    if sigma:
        t = qvlib.swap(t, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 %r 1 0 0 0 0 0\n" % sigma)
    t = card(t, "STATIC * STEP * AC", "0 0 %d 0 0 0 0 0" % ac)
    t = card(t, "* POTENTIAL *", "2 0 0 0")
    # Every form under the tree gauge, the last four with the asymmetric matrix.
    t = card(t, "* TREE_GAUGE *", "0 1 0 0 0 %d" % (1 if ac < 0 else 0))
    t = card(t, "* ICCG_CONV *", "1.0e-9 1.0 1.2 10 0 0 0 0 0")
    t = qvlib.swap(t, t[t.index("* NO_STEPS"):t.index("* INPUT_MESH_FILE")],
                   "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n" % F)
    t = qvlib.swap(t, t[t.index("* TIME_ID * OPTION *"):t.index("* NO_CURVES")],
                   "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n" % (V, 1.0 / F))
    if network:
        t = qvlib.swap(t, t[t.index("CIRCUIT\n"):t.index("END\n", t.index("CIRCUIT\n")) + 4], NETWORK)
    return t


def current(rundir, doc):
    """The supply current's phasor from its values at 0 and 90 degrees."""
    if "NETWORK" in doc:
        c = doc["NETWORK"]["CURRENT"]["1"]
    else:
        text = open(os.path.join(rundir, "output")).read()
        c = [float(m) for m in re.findall(r"Power Sources.*?\n.*?\n\s+1\s+(\S+)\s+\S+", text, re.S)]
    if len(c) != 2:
        qvlib.fail("%s: %d phases of the supply current" % (rundir, len(c)))
    return complex(c[0], -c[1])


def body():
    exe, work = sys.argv[1], sys.argv[2]
    L = qvlib.MU0 * A * (math.log(8 * A / (0.447049 * C)) - 2)
    expected = V / (R + 2j * math.pi * F * L)
    failures, reference = [], None
    for ac in (1, 3, -3, -4, -5, -6):
        for network in (False, True):
            name = "ac%d%s" % (ac, "_network" if network else "")
            rundir = os.path.join(work, name)
            os.makedirs(rundir, exist_ok=True)
            shutil.copyfile(os.path.join(EXAMPLE, "pre_geom"), os.path.join(rundir, "pre_geom"))
            doc = qvlib.run(exe, rundir, control(ac, network))
            I = current(rundir, doc)
            if reference is None:
                reference = I
            off, same = abs(I - expected) / abs(expected), abs(I - reference) / abs(reference)
            print("AC %d%s: I = %s A, V / (R + j w L) = %s A: %.2e off, %.1e off AC 1" %
                  (ac, " NETWORK" if network else "", I, expected, off, same))
            if off > 0.01 or same > 1.0e-6:
                failures.append("AC %d%s: %.2e off V / (R + j w L), %.2e off AC 1" %
                                (ac, " NETWORK" if network else "", off, same))
    # The medium around the coil conducts: its eddy currents change the
    # current, by the same amount in every form.
    air, reference = reference, None
    for ac in (1, 3, -3, -4, -5, -6):
        rundir = os.path.join(work, "conducting_ac%d" % ac)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(os.path.join(EXAMPLE, "pre_geom"), os.path.join(rundir, "pre_geom"))
        I = current(rundir, qvlib.run(exe, rundir, control(ac, sigma=SIGMA)))
        if reference is None:
            reference = I
        eddy = abs(reference - air)
        print("AC %d, medium of %g S/m: I = %s A; the eddy currents change it by %.2e, this form differs from AC 1 "
              "by %.1e of that" % (ac, SIGMA, I, eddy / abs(air), abs(I - reference) / eddy))
        if eddy < 1.0e-4 * abs(air) or abs(I - reference) > 1.0e-3 * eddy:
            failures.append("AC %d, conducting medium: eddy-current change %.2e, %.2e off AC 1" %
                            (ac, eddy / abs(air), abs(I - reference) / abs(reference)))
    if failures:
        qvlib.fail("; ".join(failures))
    print("circuits in the dielectric AC forms: passed")


qvlib.main(body)
