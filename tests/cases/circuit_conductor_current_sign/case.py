"""The sign of a conductor source's CURRENT when a circuit drives it.

The PHICOIL ring of ../circuit_coil_supplies (one part) in static runs:
given its current on the part card (CURRENT +I and -I, no circuit), and as
the one series of a CIRCUIT whose current supply drives I, with the part's
CURRENT +1 and -1 (and -2.5: the first part's CURRENT gives the direction,
its size is that of the circuit's current). The field is linear in the
current, so:

- CURRENT -1 in the circuit gives the field of the given-current run with
  -I, element by element, and CURRENT +1 that with +I;
- the two given runs are each other's negatives (the field is not zero).
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

RING = os.path.join(HERE, "..", "circuit_coil_supplies")
I = 30.0
PART = "2 10 40.0 3.0e7 0\n"


def given(current):
    return qvlib.swap(open(os.path.join(RING, "input")).read(), PART, "2 10 %r 3.0e7 0\n" % current)


def in_circuit(card_current):
    return qvlib.swap(given(card_current), "2 10 %r 3.0e7 0\n" % card_current,
                      "2 10 %r 3.0e7 0\nCIRCUIT\n"
                      "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                      "REGION_PARALLEL *\n1 1 0 2 2 1 0\n* SERIES_IDS *\n8\n"
                      "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 2 0.0\nEND\n" % card_current)


def with_supply_time(text):
    """Time function 2: the supply's current I."""
    return qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n").replace(
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n* TIME_ID * OPTION *\n2 0\n"
        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % I, 1)


def field(exe, work, name, text):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(RING, "pre_geom"), os.path.join(rundir, "pre_geom"))
    qvlib.run(exe, rundir, text)
    rows = {}
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("STEP"):
            rows = {}
        v = line.split()
        if len(v) == 5 and v[0].isdigit():
            rows[int(v[0])] = [float(a) for a in v[1:4]]
    if not rows:
        qvlib.fail("%s: the magnetic file holds no element rows" % rundir)
    return rows


def difference(a, b, sign=1.0):
    if sorted(a) != sorted(b):
        qvlib.fail("the runs list different elements")
    return max(abs(a[e][k] - sign * b[e][k]) for e in a for k in range(3))


def main(exe, work):
    plus, minus = field(exe, work, "given_plus", given(I)), field(exe, work, "given_minus", given(-I))
    peak = max(abs(v) for b in plus.values() for v in b)
    mirror = difference(plus, minus, -1.0)
    print("given currents +-%g A: peak |B| component %.4e T, B(+I) + B(-I) %.1e T" % (I, peak, mirror))
    if peak <= 0.0 or mirror > 1e-9 * peak:
        qvlib.fail("the given-current runs are not each other's negatives")
    for card, want, name in ((1.0, plus, "+I"), (-1.0, minus, "-I"), (-2.5, minus, "-I")):
        got = field(exe, work, "circuit_%g" % card, with_supply_time(in_circuit(card)))
        d = difference(got, want)
        print("circuit current %g A, part CURRENT %g: against the given run with %s %.1e T" % (I, card, name, d))
        if d > 1e-6 * peak:
            qvlib.fail("the circuit run with CURRENT %g is not the given run with %s (%.3e T)" % (card, name, d))
    print("circuit conductor current sign: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
