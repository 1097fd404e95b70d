"""Surface-current sources of sliding-surface (MOTION 2) transient runs
driven by a supply: the sector of ../sliding_surface_current, whose stator
loop (cut by a gap layer, the terminal of SUFCUR series 2) is fed by a
voltage supply through a CIRCUIT (series resistance R_EXT) or a NETWORK (a
voltage source, a resistor and the FEM element in series); the stator bar
keeps its own current (SUFCUR series 1).

- With the rotor held k grid steps on, every step's supply current, the
  series' flux linkage and the field equal those of the conforming sector
  (no sliding face) whose rotor is turned by as much and solved afresh,
  driven the same way.
- The NETWORK gives the CIRCUIT's current and flux linkage at every step.
- Each step keeps the loop equation of the supply in its backward-Euler
  form, V0 = (R_EXT + R) i_n + (psi_n - psi_(n-1)) / dt, with psi the
  printed flux linkage of the series (that of the loop's direct-current
  path) and R the loop's direct-current resistance: R found from each step
  must be one while the eddy currents of the loop and the rotor block die
  out, and equal V0 / i - R_EXT of the same supply at steps of 1 s, where
  the current has settled to its direct value.
- The supply given a current without a stored field (CIRCUIT
  INITIAL_CURRENT, NETWORK SETI), in transient steps and in steady-current
  steps with and without PHI_OPTION, the bar off the face and touching it
  (its static current then crosses face edges): given the loop's direct
  current, the static start is the settled state and every step keeps that
  current and the flux linkage; given less, every step's current, flux
  linkage change and field equal those of the conforming sector started
  alike.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

cur = qvlib.sibling_case("sliding_surface_current", "sliding_surface_current_case")
sources = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
base, src = cur.base, cur.src

V0, R_EXT = 2.0, 1.0e-4
LOOP_CARD = "SUFCUR 2 1 %d %r 0 0\n" % (cur.GAP, cur.I2)
SUPPLIED_CARD = "SUFCUR 2 0 %d 0.0 0 0\n" % cur.GAP
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 1 0 0\n* SERIES_IDS *\n2\n* R *\n%r\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n"
           "1 1 3 0.0\nEND\n" % R_EXT)
NETWORK = "NETWORK 0 0\nVPS 1 1 3 3\nR 2 3 2 %r\nFEM 3 2 1 2\nEND\n" % R_EXT


def supplied_text(block):
    """The sector's control input with series 2 on the supply (TIME_ID 3,
    added by `with_supply` once the sector's own time function 2 is in)."""
    t = qvlib.swap(cur.text(), LOOP_CARD, SUPPLIED_CARD)
    # Implicit steps (THETA and THETA_NETWORK 1); the current path's own
    # potential is solved to 1e-2 of ICCG_CONV, which 1e-12 keeps reachable.
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 1.0 0 0")
    return qvlib.swap(t, "*END of SOURCE *", block + "*END of SOURCE *")


def with_supply(t):
    """Adds the supply's time function 3, V0 from t = 0."""
    time_id, value = 3, V0
    count = re.search(r"\* NO_DATA \*\n(\d+) 0\n", t)
    t = t[:count.start(1)] + str(int(count.group(1)) + 1) + t[count.end(1):]
    block = ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (time_id, value))
    mark = "* MOTION *  NO_MOTIONS" if "* MOTION *  NO_MOTIONS" in t else "* NO_CURVES *"
    return qvlib.swap(t, mark, block + mark)


def series_rows(rundir):
    """(current, voltage, flux linkage) of series 2 at every printed step:
    its row of the sources' table, or that of the network's FEM element
    (element 3)."""
    text = open(os.path.join(rundir, "output")).read()
    if "***  Network elements" in text:
        rows = re.findall(r"\*\*\*  Network elements\s+\*+\n.*\n(?:\s+\d+\s+\S+\s+\S+(?:\s+\S+)?\n)*?\s+3\s+(\S+)\s+(\S+)"
                          r"\s+(\S+)\n", text)
    else:
        rows = re.findall(r"\*\*\*  Sources\s+\*+\n.*\n(?:\s+\d+\s+\S+\s+\S+\s+\S+\n)*?\s+2\s+(\S+)\s+(\S+)\s+(\S+)",
                          text)
    # A series on its own current lists "-" for what no circuit solves for.
    return [tuple(None if v == "-" else float(v) for v in r) for r in rows]


_direct = []


def direct_resistance(exe, work):
    """R of the loop from the conforming sector on the supply at steps of
    1 s (THETA 1): the eddy currents and the flux linkage's rate are gone
    by the fifth step."""
    if not _direct:
        rundir = os.path.join(work, "direct")
        src.mesh_dir(rundir, 0.0, False, cur.material(0.0), cur.surfaces())
        text = cur.timed(with_supply(sector.conforming_sector(supplied_text(CIRCUIT), cur.SECTOR)), 0)
        text = qvlib.with_card(text, "* NO_STEPS", "5 0.0 1.0 1 0 0 0 0 0 0")
        qvlib.run(exe, rundir, qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 5 1 1 0 0 0"))
        rows = series_rows(rundir)
        if len(rows) != 5 or abs(rows[-1][2] - rows[-2][2]) > 1e-9 * abs(rows[-1][2]):
            qvlib.fail("steps of 1 s: the flux linkage has not settled: %s" % rows)
        _direct.append(V0 / rows[-1][0] - R_EXT)
        print("the loop's direct-current resistance: %.6e ohm" % _direct[0])
    return _direct[0]


def loop_equation(rows, what, resistance):
    previous = 0.0
    for n, (i, _, psi) in enumerate(rows):
        r = (V0 - (psi - previous) / cur.DT) / i - R_EXT
        previous = psi
        print("%s, step %d: current %.6e A, R from the loop equation %.6e ohm" % (what, n + 1, i, r))
        if abs(r - resistance) > 2e-8 * resistance:
            qvlib.fail("%s, step %d: the loop equation gives R = %.9e, not %.9e" % (what, n + 1, r, resistance))
    if abs(rows[-1][0] - rows[0][0]) < 0.1 * abs(rows[-1][0]):
        qvlib.fail("%s: the current hardly changes (%s)" % (what, rows))


def potential_3(exe, work):
    """POTENTIAL 3 (the scalar potential of conductors with the reduced
    form of COIL sources' regions, none here) gives the POTENTIAL 2 run:
    the sources on their own currents and on the CIRCUIT, the rotor held
    three grid steps on, every step's field and supply current."""
    k = 3
    for name, make in (("currents", cur.text), ("circuit", lambda: supplied_text(CIRCUIT))):
        rows, fields = {}, {}
        for potential in (2, 3):
            rundir = os.path.join(work, "potential_%d_%s" % (potential, name))
            src.mesh_dir(rundir, 0.0, True, cur.material(0.0), cur.surfaces())
            t = qvlib.with_card(make(), "* POTENTIAL *", "%d 0 0 0" % potential)
            qvlib.run(exe, rundir, cur.timed(with_supply(sector.sliding_sector(t, cur.T_CELLS, cur.FACE_MAT, cur.SECTOR,
                                                                              k * cur.STEP)), 2))
            rows[potential], fields[potential] = series_rows(rundir), base.step_rows(rundir)
        if sorted(fields[2]) != sorted(fields[3]) or len(fields[2]) != cur.STEPS:
            qvlib.fail("POTENTIAL 3, %s: steps %s against %s" % (name, sorted(fields[3]), sorted(fields[2])))
        for time in sorted(fields[2]):
            base.compare(fields[3][time], fields[2][time], "POTENTIAL 3 against 2, %s, t = %g s" % (name, time))
        if name == "circuit":
            sources.compare_series(rows[3], rows[2], "POTENTIAL 3 against 2, circuit")


GIVEN = 5000.0  # A, a start current below the loop's direct current


def steady_current(t, phi):
    """The steady-current form (no regular mesh) with PHI_OPTION phi."""
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi)
    lines = t.split("\n")
    i = lines.index("* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *")
    lines[i + 1] = " ".join(lines[i + 1].split()[:7] + ["1"])
    return qvlib.swap("\n".join(lines), "* NO_MAT_IDS", "* NO_REGULAR_MESH *\n0\n* NO_MAT_IDS")


def given_text(block, current, sliding, turn, form):
    """The supply given `current` without a stored field; form: "transient"
    or the PHI_OPTION of the steady-current form."""
    t = supplied_text(block)
    t = sector.sliding_sector(t, cur.T_CELLS, cur.FACE_MAT, cur.SECTOR, turn) if sliding \
        else sector.conforming_sector(t, cur.SECTOR)
    t = cur.timed(with_supply(t), 2 if sliding else 0)
    if current is not None:
        head = "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n"
        t = (qvlib.swap(t, head + "1 1 3 0.0\n", head + "1 1 3 %r\n" % current) if block == CIRCUIT else
             qvlib.swap(t, "FEM 3 2 1 2\nEND", "FEM 3 2 1 2\nSETI 1 %r\nEND" % current))
    return t if form == "transient" else steady_current(t, form)


# The bar off the face (r 0.6 .. 0.7), and two cells thick touching it (r
# 0.5 .. 0.7, fed through its outer cell as before): the start's static
# current of the bar then crosses face edges, which take the face grid's
# unknowns where the rotor stands.
BARS = ((0.6, 0.7), (0.5, 0.7))


def given_start(exe, work, resistance):
    for bar in BARS:
        given_start_beside(exe, work, resistance, bar)


def given_start_beside(exe, work, resistance, bar):
    k = 3
    turn = k * cur.STEP
    settled = V0 / (R_EXT + resistance)
    on_face = bar[0] == 0.5
    for form in ("transient", 0, 1):
        for name, block in (("circuit", CIRCUIT), ("network", NETWORK)):
            what = "given start, %s, %s form%s" % (name, form if form == "transient" else "PHI_OPTION %d" % form,
                                                   ", the bar on the face" if on_face else "")
            tag = "%s_%s%s" % (name, form, "_on_face" if on_face else "")
            rundir = os.path.join(work, "given_settled_%s" % tag)
            src.mesh_dir(rundir, 0.0, True, cur.material(0.0, bar), cur.surfaces())
            qvlib.run(exe, rundir, given_text(block, settled, True, turn, form))
            if "The start: the static field of the supplies' given currents" not in \
                    open(os.path.join(rundir, "output")).read():
                qvlib.fail("%s: no static start" % what)
            rows = series_rows(rundir)
            drift = max(abs(r[0] - settled) for r in rows) / settled
            change = max(abs(r[2] - rows[0][2]) for r in rows) / abs(rows[0][2])
            print("%s, given the direct current %.9e A: currents within %.1e of it, flux linkages within %.1e of the "
                  "first step's" % (what, settled, drift, change))
            if len(rows) != cur.STEPS or drift > 5e-7 or change > 5e-7:
                qvlib.fail("%s: given %.9e A the steps leave it: %s" % (what, settled, rows))
            rundir = os.path.join(work, "given_%s" % tag)
            src.mesh_dir(rundir, 0.0, True, cur.material(0.0, bar), cur.surfaces())
            qvlib.run(exe, rundir, given_text(block, GIVEN, True, turn, form))
            confdir = os.path.join(work, "given_%s_conforming" % tag)
            src.mesh_dir(confdir, turn, False, cur.material(turn, bar), cur.surfaces())
            qvlib.run(exe, confdir, given_text(block, GIVEN, False, turn, form))
            a, b = series_rows(rundir), series_rows(confdir)
            if len(a) != cur.STEPS or len(b) != cur.STEPS:
                qvlib.fail("%s: %d and %d steps" % (what, len(a), len(b)))
            # The flux linkage of the cut loop's open path depends on the
            # gauge of the conductors' vector potential, which the two starts
            # leave differing by a gradient: its changes are compared.
            di = max(abs(x[0] - y[0]) for x, y in zip(a, b)) / GIVEN
            steps = [(x[2] - p[2], y[2] - q[2]) for x, p, y, q in zip(a[1:], a, b[1:], b)]
            dpsi = max(abs(u - v) / abs(v) for u, v in steps)
            print("%s, given %g A: currents within %.1e of it, flux linkage changes within %.1e of the conforming "
                  "sector's" % (what, GIVEN, di, dpsi))
            if di > 5e-7 or dpsi > 1e-6 or not GIVEN < a[0][0] < a[-1][0]:
                qvlib.fail("%s: %s against the conforming sector's %s" % (what, a, b))
            fa, fb = base.step_rows(rundir), base.step_rows(confdir)
            if sorted(fa) != sorted(fb) or len(fa) != cur.STEPS:
                qvlib.fail("%s: steps %s against %s" % (what, sorted(fa), sorted(fb)))
            for time in sorted(fa):
                # (on the face the steps' own solver noise with PHI_OPTION 1
                # reaches 3.4e-7 of the largest)
                base.compare(fa[time], fb[time], "%s, t = %g s, against the conforming sector" % (what, time),
                             relative=1e-6 if on_face else 1e-7)
    rundir = os.path.join(work, "given_none%s" % ("_on_face" if on_face else ""))
    src.mesh_dir(rundir, 0.0, True, cur.material(0.0, bar), cur.surfaces())
    qvlib.run(exe, rundir, given_text(CIRCUIT, None, True, turn, "transient"))
    first = series_rows(rundir)[0][0]
    print("from no current the first step takes %.6e A of the direct %.6e A" % (first, settled))
    if first > 0.9 * settled:
        qvlib.fail("from no current the first step is near the direct current: %r" % first)


def main(exe, work):
    runs = {}
    for name, block in (("circuit", CIRCUIT), ("network", NETWORK)):
        for k in (0, 3):
            turn = k * cur.STEP
            rundir = os.path.join(work, "%s_sliding_%d" % (name, k))
            src.mesh_dir(rundir, 0.0, True, cur.material(0.0), cur.surfaces())
            qvlib.run(exe, rundir, cur.timed(with_supply(sector.sliding_sector(supplied_text(block), cur.T_CELLS,
                                                                               cur.FACE_MAT, cur.SECTOR, turn)), 2))
            confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
            src.mesh_dir(confdir, turn, False, cur.material(turn), cur.surfaces())
            qvlib.run(exe, confdir, cur.timed(with_supply(sector.conforming_sector(supplied_text(block), cur.SECTOR)), 0))
            what = "%s, rotor held %d grid steps on" % (name, k)
            a, b = series_rows(rundir), series_rows(confdir)
            print(what, a, b)
            sources.compare_series(a, b, what)
            fa, fb = base.step_rows(rundir), base.step_rows(confdir)
            if len(fa) != cur.STEPS or sorted(fa) != sorted(fb):
                qvlib.fail("%s: steps %s against %s" % (what, sorted(fa), sorted(fb)))
            for time in sorted(fa):
                base.compare(fa[time], fb[time], "%s, t = %g s, against the conforming sector" % (what, time))
            runs[name, k] = a
    for key, rows in runs.items():
        other = runs["circuit", key[1]]
        if len(rows) != len(other) or any(abs(x[c] - y[c]) > 1e-8 * abs(y[c]) for x, y in zip(rows, other) for c in (0, 2)):
            qvlib.fail("%s, rotor held %d grid steps on: %s against the CIRCUIT's %s" % (key + (rows, other)))
        loop_equation(rows, "%s, rotor held %d grid steps on" % key, direct_resistance(exe, work))
    potential_3(exe, work)
    given_start(exe, work, direct_resistance(exe, work))
    print("surface currents on a supply in sliding runs: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
