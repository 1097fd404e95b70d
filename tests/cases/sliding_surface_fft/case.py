"""Harmonics (POST_FFT) of a sliding-surface (MOTION 2) run: the sector of
the sliding_surface_sources case (rotor r 0.2 .. 0.5 m inside a stator
r 0.5 .. 0.8 m, eight grid positions per 90 degrees, a coil in a stator
pocket and one in a rotor pocket, iron on both sides). A static run turns
the rotor one grid step per step through one sector, so its eight steps are
one period of the field (the sector repeats every 90 degrees); POST_FFT
turns them into harmonics, each written at the phases 0 and 90 degrees.

The rotor's harmonics are those of its own frame: a rotor element sees the
stator's field travel past it. They are checked against the conforming
sector (no sliding face) solved afresh at each of the eight rotor
positions: each rotor element's field, taken into the rotor's frame, and
each stator element's field form series of eight values whose discrete
Fourier coefficients X_k = (2/N) sum_j B_j exp(-2 pi i k j / N) (the mean
for k = 0) must give the written harmonic Re(X_k exp(i phase)) in every
element, for every order. The edges of the rotor's side of the face carry
other potentials at every step: transforming the values of the grid
unknowns alone (or the edges with the last step's potentials) would break
the rotor's field along the face. The travelling field must show: the
rotor's first harmonic is not small."""
import cmath
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")

N = base.T_CELLS  # steps per period: one grid step each, one sector in all
PHASES = (0.0, 90.0)
FFT_CARDS = ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
             "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n" % (1.0 / N))


def material(turn_deg):
    """The sources case's materials without the rotor's pocket (air): the
    stator coil alone drives the field."""
    pick = base.material(turn_deg)
    return lambda r, t, z: base.AIR if pick(r, t, z) == base.ROTOR_POCKET else pick(r, t, z)


def base_text():
    """The sources case's control input with the stator coil alone."""
    text = base.base_text(0.0)
    rotor_coil = base.coil(2, [base.arc(0.35, 22.5, 0.0)], 2, 1)
    if rotor_coil not in text:
        qvlib.fail("the control input has no rotor coil to take out")
    return text.replace(rotor_coil, "")


def fft_text():
    """The static run of N steps (t = 0 .. N - 1, the rotor one grid step per
    unit time) and the harmonics of its N steps."""
    text = sector.sliding_sector(base_text(), base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0, base.STEP)
    text = base.steps_input(text, N)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d %d 0 0 0 0" % (N, N))
    return qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n" + FFT_CARDS)


def conforming_rows(exe, work, k):
    """{position in the sector: B} of the conforming sector with the rotor
    turned by k grid steps."""
    rundir = os.path.join(work, "conforming_%d" % k)
    base.mesh_dir(rundir, material(k * base.STEP), False)
    text = sector.conforming_sector(base_text(), base.SECTOR)
    qvlib.run(exe, rundir, base.steps_input(text, 1, motion=0))
    steps = base.step_rows(rundir)
    if len(steps) != 1:
        qvlib.fail("%s: %d steps" % (rundir, len(steps)))
    return next(iter(steps.values()))


def turn(v, deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def nearest(rows, p):
    key = min(rows, key=lambda q: sum((a - b) ** 2 for a, b in zip(p, q)))
    if sum((a - b) ** 2 for a, b in zip(p, key)) > 1e-10:
        qvlib.fail("no element of the conforming sector at %r" % (p,))
    return key


def series_of(position, rotor, conforming):
    """The N values of B at one element: a stator element where it stands,
    a rotor element at its rest position turned with the rotor, its field
    taken back into the rotor's frame."""
    out = []
    for k in range(N):
        if not rotor:
            out.append(conforming[k][nearest(conforming[k], position)])
            continue
        a = k * base.STEP
        p = turn(position, a)
        q = int((math.degrees(math.atan2(p[1], p[0])) % 360.0) // base.SECTOR + 1e-9)
        b = conforming[k][nearest(conforming[k], turn(p, -q * base.SECTOR))]
        out.append(turn(b, q * base.SECTOR - a))
    return out


def harmonic(values, order):
    """X_k of the N values (per component)."""
    f = 1.0 / N if order == 0 else 2.0 / N
    return [f * sum(values[j][c] * cmath.exp(-2j * math.pi * order * j / N) for j in range(N)) for c in range(3)]


def order_rows(rundir, order):
    """[{position: B}] of the file of one order, one table per phase."""
    path = os.path.join(rundir, "magnetic%d" % order)
    if not os.path.exists(path):
        qvlib.fail("the run wrote no %s" % path)
    tables = []
    for line in open(path):
        if line.startswith("Time"):
            tables.append({})
            continue
        v = line.replace(",", " ").split()
        if tables and len(v) >= 8 and v[0].isdigit():
            tables[-1][tuple(round(float(u), 6) + 0.0 for u in v[2:5])] = tuple(float(u) for u in v[5:8])
    return tables


REFUSALS = (
    ("forces", "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *", "0 1 0 0",
     "POST_FFT: the force harmonics of a sliding-surface run"),
    ("current", "* MESH * CURRENT", "0 1 3 0 0 0 0 0 0 0 0 0",
     "POST_FFT: the current density, electric field and Joule heat harmonics of a sliding-surface run"),
    ("energy", "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *", "0 0 1 0",
     "POST_FFT: the iron loss, B integration, magnetic energy and flux harmonics of a sliding-surface run"),
)


def refusals(exe, work):
    """The harmonics of a sliding run that are not served stop the run when
    its control input is read, naming the card."""
    for name, header, values, message in REFUSALS:
        rundir = os.path.join(work, "refused_" + name)
        base.mesh_dir(rundir, material(0.0), True)
        sector.expect_refused(exe, rundir, qvlib.with_card(fft_text(), header, values), message)


def main(exe, work):
    rundir = os.path.join(work, "sliding_fft")
    base.mesh_dir(rundir, material(0.0), True)
    qvlib.run(exe, rundir, fft_text())
    conforming = [conforming_rows(exe, work, k) for k in range(N)]
    largest = max(max(abs(v) for b in rows.values() for v in b) for rows in conforming)
    rotor_first = 0.0
    for order in range(N // 2):
        tables = order_rows(rundir, order)
        phases = PHASES[:1] if order == 0 else PHASES
        if len(tables) != len(phases):
            qvlib.fail("order %d: %d phases written, not %d" % (order, len(tables), len(phases)))
        worst = 0.0
        for table, phase in zip(tables, phases):
            if len(table) != len(conforming[0]):
                qvlib.fail("order %d: %d elements written, the sector has %d" % (order, len(table), len(conforming[0])))
            for position, b in table.items():
                if math.hypot(position[0], position[1]) > 0.8 or not 0.0 <= math.degrees(math.atan2(position[1], position[0])) <= 90.0:
                    qvlib.fail("order %d: an element written outside the sector at rest, at %r" % (order, position))
                rotor = math.hypot(position[0], position[1]) < 0.5
                x = harmonic(series_of(position, rotor, conforming), order)
                expected = [(c * cmath.exp(1j * math.radians(phase))).real for c in x]
                worst = max(worst, max(abs(u - v) for u, v in zip(b, expected)))
                if rotor and order == 1:
                    rotor_first = max(rotor_first, max(abs(c) for c in x))
        print("order %d: largest difference from the conforming sector's harmonic %.2e T (largest |B| %.4f T)"
              % (order, worst, largest))
        if worst > 1e-9 + 3e-8 * largest:
            qvlib.fail("order %d: the harmonic differs from the conforming sector's by %.3e T" % (order, worst))
    print("largest first harmonic of the rotor's field in its own frame: %.4e T" % rotor_first)
    if rotor_first < 1e-3 * largest:
        qvlib.fail("the rotor sees no travelling field (first harmonic %.3e T)" % rotor_first)
    refusals(exe, work)
    print("sliding surface harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
