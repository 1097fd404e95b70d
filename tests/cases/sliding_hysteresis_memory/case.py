"""Hysteresis laws (the play model) in a sliding-surface run: every point's
memory follows its element, taking in each step at that step's own
position.

The static sector of ../sliding_surface_fft (the stator coil in its pocket,
a linear iron tooth in the stator, the rotor's iron on the play model) under
an antiperiodic condition of 90 degrees, the rotor turning one whole pitch
(90 degrees, eight grid steps) per step, the coil's current a sinusoid
I(t) = I0 sin(2 pi t / 8 + 20 deg) at t = 0, 1, .. . One pitch on, every
rotor element stands where its image stood, whose field is the reverse:
with the stator linear, the run is the conforming sector (no sliding face)
with the rotor at rest and the current (-1)^t I(t), which is the sinusoid of
frequency 1/8 + 1/2 at the same instants. So every rotor element's field
(in the rotor's frame) must equal the conforming sector's at every step, and
every stator element's its reverse at the odd steps; the magnetic energy
printed at every step (the play model's gathered along each point's path)
must be the conforming sector's too.

A step starts from the solution of the step before with the rotor one pitch
on, where the rotor's edges along the face take the reversed potentials
while the rest of the rotor keeps its own: a field that never existed in
the rotor elements beside the face. The memory took it in at the start of
every step before, and the rotor's field left the conforming sector's by
far more than the solve's tolerance.

The stator likewise: the tooth on the play model too, the condition
periodic (one pitch on, the same field): the run is the conforming sector
with the current I(t), both meshes' memories following their elements.

A transient run of the antiperiodic sector (no conductors, theta 1: every
step the static field of its current and position) replayed with
TIME_DIFF 3: the replay's window keeps three records and its memory follows
the middle one, whose edges along the face must be that record's own: its
printed energies must be the conforming run's."""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

fft = qvlib.sibling_case("sliding_surface_fft", "sliding_surface_fft_case")
toroid = qvlib.sibling_case("hysteresis_play_toroid", "hysteresis_play_toroid_case")
base = fft.base
STEPS = 10
PERIOD = 8.0
SLOW = 40.0
ROTOR_IRON = 16
CURRENT = 500.0 * base.CURRENT
PLAY = "0 1000 0.01 1 0 0 0\n"
SOURCE_TIME = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
               "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def material(r, t, z):
    pick = fft.material(0.0)(r, t, z)
    return ROTOR_IRON if pick == base.IRON and r < 0.5 else pick


def play_text(stator_play, cycle):
    """The sector's cards: the rotor's iron (and with stator_play the
    stator's) on the play model, the coil's current a sinusoid of period
    `cycle`, Newton to a tight tolerance, the magnetic energy printed."""
    text = qvlib.swap(fft.base_text(), "\nARC %r\n" % base.CURRENT, "\nARC %r\n" % CURRENT)
    count = int(re.search(r"\* NO_MAT_IDS \* EXTEND_TOTAL \* NO_SMAT_IDS\n(\d+) 0 0\n", text).group(1))
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % count,
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % (count + 1))
    law = " 0 0 0 1 0 5 0 0 0\n* COORD_ID * MU_z * DB_CAL * PLAY_ID *\n" + PLAY
    stator = ("\n%d" % base.IRON + law) if stator_play else "\n%d 0 0 0 100 0 0 0 0 0\n" % base.IRON
    text = qvlib.swap(text, "\n%d 0 0 0 100 0 0 0 0 0\n" % base.IRON, stator + "%d" % ROTOR_IRON + law)
    text = qvlib.swap(text, SOURCE_TIME, "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
                      "1.0 %r 20\n" % cycle)
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-9 1.0 60 0 0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 0 1 0")
    return text


def antiperiodic(text, sliding):
    old = "2 0 %d %d 0 0 1 0\n" % (base.T_CELLS, base.FACE_MAT) if sliding else "2 0 0 0 0 0 1 0\n"
    return qvlib.swap(text, old, "2 1" + old[3:])


def run(exe, work, name, sliding, anti, transient=False):
    """The sliding run (the rotor a whole pitch per unit time) or the
    conforming sector at rest, t = 0 .. STEPS - 1 (transient: 1 .. STEPS,
    theta 1, replayed with TIME_DIFF 3)."""
    rundir = os.path.join(work, name)
    base.mesh_dir(rundir, material, sliding)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(toroid.shape_file())
    # Antiperiodic: the conforming sector's current is I(t) = sin(2 pi t /
    # SLOW + 20 deg), the sliding run's (-1)^t I(t), the sinusoid of
    # frequency 1/SLOW + 1/2 at whole t. Periodic: both PERIOD.
    cycle = PERIOD if not anti else SLOW if not sliding else 1.0 / (1.0 / SLOW + 0.5)
    text = play_text(not anti, cycle)
    if sliding:
        text = sector.sliding_sector(text, base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0, base.SECTOR)
    else:
        text = sector.conforming_sector(text, base.SECTOR)
    if anti:
        text = antiperiodic(text, sliding)
    text = base.steps_input(text, STEPS, transient, motion=2 if sliding else 0, ramp=False, nonlinear=1)
    if transient:
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-13 1.0 100 1000 0 1 0 0 0")
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 3 0 0 0" % STEPS)
    doc = qvlib.run(exe, rundir, text)
    return rundir, doc


def energies(rundir):
    """(rotor iron, total) of every "Total magnetic energy in regions" table."""
    out, lines = [], open(os.path.join(rundir, "output"), errors="replace").read().splitlines()
    for i, line in enumerate(lines):
        if "Total magnetic energy in regions" not in line:
            continue
        rotor = total = None
        for follow in lines[i + 2:i + 12]:
            v = follow.split()
            if v and v[0] == str(ROTOR_IRON):
                rotor = float(v[1])
            if v and v[0] == "Total":
                total = float(v[1])
                break
        if rotor is None or total is None:
            qvlib.fail("%s: an energy table without the rotor's iron or its total" % rundir)
        out.append((rotor, total))
    return out


def compare(exe, work, label, anti, transient=False):
    sliding, _ = run(exe, work, label + "_sliding", True, anti, transient)
    conforming, _ = run(exe, work, label + "_conforming", False, anti, transient)
    got, want = base.step_rows(sliding), base.step_rows(conforming)
    times = sorted(want)
    # The replay's centred window has no record after the last step.
    count = STEPS - 1 if transient else STEPS
    if sorted(got) != times or len(times) != count:
        qvlib.fail("%s: steps %s against %s" % (label, sorted(got), times))
    worst, largest, rotor_worst = 0.0, 0.0, 0.0
    for k, t in enumerate(times):
        a, b = got[t], want[t]
        if set(a) != set(b):
            qvlib.fail("%s: the runs give other elements" % label)
        for p, v in b.items():
            rotor = math.hypot(p[0], p[1]) < 0.5
            sign = -1.0 if anti and not rotor and round(t) % 2 == 1 else 1.0
            d = max(abs(a[p][c] - sign * v[c]) for c in range(3))
            worst = max(worst, d)
            if rotor:
                rotor_worst = max(rotor_worst, d)
            largest = max(largest, max(abs(c) for c in v))
    e_got, e_want = energies(sliding), energies(conforming)
    if len(e_got) != count or len(e_want) != count:
        qvlib.fail("%s: %d and %d energy tables" % (label, len(e_got), len(e_want)))
    e_worst = max(abs(x[c] - y[c]) / abs(y[c]) for x, y in zip(e_got, e_want) for c in range(2))
    print("%s: %d steps, largest |B| %.4f T, largest difference %.2e T (rotor %.2e T); rotor iron's energy %.4e .. %.4e J, "
          "largest relative difference %.2e" % (label, len(times), largest, worst, rotor_worst,
                                                 min(e[0] for e in e_want), max(e[0] for e in e_want), e_worst))
    # The files' ten digits: 1e-9 T; Newton's tolerance is far below.
    if largest < 0.05 or worst > 1e-9 * largest or e_worst > 1e-8:
        return "%s: the sliding run leaves the conforming sector" % label
    return None


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failed = [f for f in (compare(exe, work, "antiperiodic", True), compare(exe, work, "periodic", False),
                          compare(exe, work, "transient", True, transient=True)) if f]
    if failed:
        qvlib.fail("; ".join(failed))
    print("sliding hysteresis memories: passed")


if __name__ == "__main__":
    qvlib.main(body)
