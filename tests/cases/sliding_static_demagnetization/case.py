"""Demagnetization of nonlinear magnets (MAGNETIZATION 2) in the period
averages (AVERAGE 1) of a static sliding-surface run.

The static sector of ../sliding_surface_fft (the stator coil beside iron on
both sides of the sliding face; the rotor turns one grid step per step, so
its N steps are one period) with a block of the rotor along the face (r 0.4
.. 0.5 m, two grid cells wide, all layers) a nonlinear magnet (TYPE 1,
Newton) magnetized radially (MR of a cylindrical system about z: the same
in every position of the rotor). The averaged data set of the period holds
per magnet element the largest demagnetization ratio, permeance and lost
fraction over the period's positions, each from the field of its record
(the face's moving edges with that record's potentials), the magnet's
memory taking in the records in order.

- Recoil line (the curve's knee far below every working point): nothing is
  lost, and every element's ratio and permeance must be the largest over
  the conforming sector (no sliding face) solved afresh at each of the N
  rotor positions with the magnet turned as far (1e-6).
- A knee above some working points: the points pushed past it lose
  remanence, which the memory keeps from position to position. The first
  position (nothing lost before it) must give the conforming sector's
  values; the averages must be the largest of the per-step data sets that
  the time-step replay (AVERAGE 0) of the same run writes; and the lost
  remanence of the average, element by element, the solve's own memory
  after the period (the last record of "demagnetization_solution"). The
  solve's memory must therefore take in each step at its own position: a
  step starts from the solution of the step before with the rotor moved
  on, whose edges along the face take other potentials (taking that in,
  the solve lost 0.37 T where the positions in order lose 0.12 T). The
  loss must grow after the first position."""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

fft = qvlib.sibling_case("sliding_surface_fft", "sliding_surface_fft_case")
base, N = fft.base, fft.N
MAGNET_MAT = 13
MAGNET_CELLS = (1, 2)
BR, MU_R = 1.2, 1.05
KNEE_B = 0.45
COORDINATES = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n"
               "*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n1 2 0 0 0\n"
               "*  EX  *\n1 0 0\n*  EZ  *\n0 0 1\n")


def curve(knee_b):
    """The demagnetization curve: the recoil line (slope MU_R mu0) from
    (0, BR) down to the knee at B = knee_b, then a steep fall."""
    knee_h = -(BR - knee_b) / (MU_R * qvlib.MU0)
    return ("0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 4 0\n"
            "%r %r\n%r %r\n%r %r\n0 %r\n" % (knee_h - 2e5, knee_b - 0.9, knee_h - 1e5, knee_b - 0.5, knee_h, knee_b,
                                              BR))


def material(turn_deg):
    pick = fft.material(turn_deg)

    def with_magnet(r, t, z):
        u = (t - turn_deg) % base.SECTOR
        if 0.4 < r < 0.5 and base.in_cells(u, MAGNET_CELLS):
            return MAGNET_MAT
        return pick(r, t, z)
    return with_magnet


def magnet_text(text, knee_b):
    count = int(text.split("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n")[1].split()[0])
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % count,
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 0\n" % (count + 1))
    text = qvlib.swap(text, "\n%d 0 0 0 1 0 0 0 0 0\n" % base.AIR,
                      "\n%d 0 0 0 1 0 0 0 0 0\n%d 0 0 0 %r 0 0 0 0 0\n" % (base.AIR, MAGNET_MAT, MU_R))
    text = qvlib.swap(text, "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n", COORDINATES)
    text = qvlib.swap(text, "*END of SOURCE", 
                      "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 3 1 1 4\n"
                      "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n%d 1 1 %r 0\n"
                      "* COORD_ID * MX(MR) * MY(MT) * MZ *\n1 1 0 0\n*END of SOURCE" % (MAGNET_MAT, MU_R))
    if not text.endswith("0 0 0 0 0\n"):
        qvlib.fail("the control input does not end with the curve counts")
    return text[:-len("0 0 0 0 0\n")] + curve(knee_b)


def sliding_text(knee_b, average):
    """The static run of N steps, the rotor one grid step per step, with the
    period's averages (average 1: the demagnetization alone) or the
    time-step replay (the centres' field and the demagnetization of every
    step)."""
    text = sector.sliding_sector(magnet_text(fft.base_text(), knee_b), base.T_CELLS, base.FACE_MAT, base.SECTOR, 0.0,
                                 base.STEP)
    text = base.steps_input(text, N, nonlinear=1)
    if average:
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d %d 0 0 0 0" % (N, N))
        text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n")
        return qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 2 0 0 0")
    return qvlib.with_card(text, "* MESH * CURRENT", "0 0 3 0 0 0 0 0 2 0 0 0")


def conforming_text(knee_b):
    text = sector.conforming_sector(magnet_text(fft.base_text(), knee_b), base.SECTOR)
    text = base.steps_input(text, 1, motion=0, nonlinear=1)
    return qvlib.with_card(text, "* MESH * CURRENT", "0 0 3 0 0 0 0 0 2 0 0 0")


def demag_sets(rundir):
    """[{element: (ratio, permeance, lost fraction)}] of the magnetization file, one per data set."""
    sets = []
    for line in open(os.path.join(rundir, "magnetization")):
        if line.startswith(("Time", "STEP")):
            sets.append({})
            continue
        f = line.split()
        if sets and len(f) == 4 and f[0].isdigit():
            sets[-1][int(f[0])] = tuple(float(v) for v in f[1:])
    return [s for s in sets if s]


def centres(rundir):
    """{element: centre} of the first step of the magnetic file."""
    steps = qvlib.magnetic_step_rows(rundir)
    first = steps[min(steps)]
    return {e: tuple(round(v, 6) + 0.0 for v in r[:3]) for e, r in first.items()}


def in_sector(p, deg):
    """The point p turned by deg, brought back into the first sector."""
    q = fft.turn(p, deg)
    t = math.degrees(math.atan2(q[1], q[0])) % 360.0
    k = int(t // base.SECTOR + 1e-9) if t > 1e-9 else 0
    q = fft.turn(q, -k * base.SECTOR)
    return tuple(round(v, 6) + 0.0 for v in q)


def run_sliding(exe, work, name, knee_b, average):
    rundir = os.path.join(work, name)
    base.mesh_dir(rundir, material(0.0), True)
    doc = qvlib.run(exe, rundir, sliding_text(knee_b, average))
    return rundir, doc


def recoil_line(exe, work):
    """Nothing lost: the averages against the conforming sector."""
    knee = -0.5
    averaged, _ = run_sliding(exe, work, "recoil_average", knee, True)
    got = demag_sets(averaged)
    steps, _ = run_sliding(exe, work, "recoil_steps", knee, False)
    where = centres(steps)
    conforming = []
    for k in range(N):
        rundir = os.path.join(work, "conforming_%d" % k)
        base.mesh_dir(rundir, material(k * base.STEP), False)
        qvlib.run(exe, rundir, conforming_text(knee))
        values = demag_sets(rundir)
        if len(values) != 1:
            qvlib.fail("%s: %d data sets" % (rundir, len(values)))
        at = centres(rundir)
        conforming.append({at[e]: v for e, v in values[0].items()})
    if len(got) != 1 or len(got[0]) < 6:
        qvlib.fail("recoil line: %d averaged data sets (%s)" % (len(got), [len(s) for s in got]))
    worst, largest = 0.0, [0.0, 0.0]
    for e, v in got[0].items():
        p = where[e]
        series = []
        for k in range(N):
            series.append(conforming[k][fft.nearest(conforming[k], in_sector(p, k * base.STEP))])
        want = [max(s[c] for s in series) for c in range(3)]
        for c in range(2):
            largest[c] = max(largest[c], abs(want[c]))
            worst = max(worst, abs(v[c] - want[c]) / max(abs(want[c]), 1e-30))
        if abs(v[2]) > 1e-12 or abs(want[2]) > 1e-12:
            qvlib.fail("element %d lost remanence on the recoil line: %r, conforming %r" % (e, v, want))
        spread = max(s[0] for s in series) - min(s[0] for s in series)
        largest.append(spread)
    print("recoil line: %d magnet elements, largest ratio %.6f, permeance %.6f, largest spread of the ratio over "
          "the positions %.3e; largest relative difference from the conforming sector %.3e"
          % (len(got[0]), largest[0], largest[1], max(largest[2:]), worst))
    if worst > 1e-6 or max(largest[2:]) < 1e-3:
        qvlib.fail("recoil line: the averaged demagnetization differs from the conforming sector's maxima by %.3e"
                   % worst)


def solve_memory(rundir):
    """The lost remanence dBr of every memory point after each stored step
    ("demagnetization_solution": int32 step, int32 count, count float64)."""
    raw = open(os.path.join(rundir, "demagnetization_solution"), "rb").read()
    records, at = [], 0
    while at + 8 <= len(raw):
        step, count = struct.unpack_from("<ii", raw, at)
        at += 8
        records.append((step, list(struct.unpack_from("<%dd" % count, raw, at))))
        at += 8 * count
    return records


def past_the_knee(exe, work):
    """Remanence lost: the first position against the conforming sector
    (the memory untouched before it), the period's averages against the
    per-step data sets and the solve's own memory."""
    averaged, _ = run_sliding(exe, work, "knee_average", KNEE_B, True)
    got = demag_sets(averaged)
    steps, _ = run_sliding(exe, work, "knee_steps", KNEE_B, False)
    per_step = demag_sets(steps)
    where = centres(steps)
    memory = solve_memory(averaged)
    if len(got) != 1 or len(per_step) != N or len(memory) != N:
        qvlib.fail("past the knee: %d averaged data sets, %d per-step sets, %d memory records"
                   % (len(got), len(per_step), len(memory)))
    got = got[0]
    rundir = os.path.join(work, "knee_conforming_0")
    base.mesh_dir(rundir, material(0.0), False)
    qvlib.run(exe, rundir, conforming_text(KNEE_B))
    at = centres(rundir)
    first = {at[e]: v for e, v in demag_sets(rundir)[0].items()}
    worst_first = max(abs(a - b) for e, v in per_step[0].items()
                      for a, b in zip(v, first[fft.nearest(first, where[e])]))
    # The memory's points in element order, one per element (centres).
    numbers = sorted(got)
    final = memory[-1][1]
    worst_memory = max(abs(got[e][2] * BR - d) for e, d in zip(numbers, final))
    worst_max = max(abs(got[e][c] - max(s[e][c] for s in per_step)) for e in numbers for c in range(3))
    lost_first = max(per_step[0][e][2] for e in numbers)
    grew = max(got[e][2] - per_step[0][e][2] for e in numbers)
    print("past the knee: %d magnet elements; first position against the conforming sector %.3e; lost fraction "
          "after the first position up to %.5f, after the period up to %.5f (growth up to %.5f); the averages "
          "against the per-step maxima %.3e, the lost remanence against the solve's memory %.3e T"
          % (len(numbers), worst_first, lost_first, max(got[e][2] for e in numbers), grew, worst_max, worst_memory))
    if len(final) != len(numbers) or worst_first > 1e-6 or worst_max > 1e-9 or worst_memory > 1e-8:
        qvlib.fail("past the knee: the averaged demagnetization does not follow the positions")
    if lost_first < 1e-3 or grew < 1e-3:
        qvlib.fail("past the knee: the magnet loses no remanence (%g) or none after the first position (%g)"
                   % (lost_first, grew))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    recoil_line(exe, work)
    past_the_knee(exe, work)
    print("static sliding demagnetization averages: passed")


if __name__ == "__main__":
    qvlib.main(body)
