"""Sphere of radius 1 m of a nonlinear magnet (TYPE 1: irreversible
demagnetization) magnetized along z, in the uniform field B0(t) of a UNIF
source, over three static steps: B0 = 0, -0.3 T (opposing), 0. Inside a
uniformly magnetized sphere the flux density and field lie on the load line
B = 3 B0 - 2 mu0 H. The demagnetization curve (H, B): (-1e6, -0.3),
(-6e5, 0), (-5e5, 0.54), (0, 1.2), its last segment the recoil line
(slope 1.05 mu0); the knee is at (-5e5, 0.54).
- Step 1: the operating point on the upper segment, B1 = 2 Br / (mu_r + 2).
- Step 2: driven past the knee onto the steep segment: B2 where the load line
  meets it, below the knee.
- Step 3: back on the recoil line through the lowest point of step 2, whose
  remanence is Br - dBr with dBr = Br - (B2 - mu_r mu0 H2): B3 = 2 (Br - dBr)
  / (mu_r + 2), so B3 / B1 = 1 - dBr / Br.
B is the mean over the elements within 0.5 m of the centre (magnetic file).
The magnetization file (MAGNETIZATION 2) holds per magnet element the lost
fraction dBr / |M| as its third value: none in step 1, the same in steps 2
and 3, and its mean equals 1 - B3 / B1 of the fields. The file
"demagnetization_solution" holds one record per stored step (int32 step,
int32 count, count float64 dBr): the last one the lost remanence dBr = Br
times the written fractions. A transient run of the same field averages its
demagnetization over an interval of stored steps as the static run does,
and over periods of one step each step's own."""
import math
import struct
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU0 = qvlib.MU0
BR, MU_R, B0 = 1.2, 1.05, 0.3
KNEE_H, KNEE_B, STEEP_H, STEEP_B = -5e5, 0.54, -6e5, 0.0
H_SIZE = 0.15

SOURCE = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
    "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 4\n"
    "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n1 1 1 %r 0\n"
    "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n" % MU_R)
CURVES = ("0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 4 0\n"
          "-1e6 -0.3\n%r %r\n%r %r\n0 %r\n" % (STEEP_H, STEEP_B, KNEE_H, KNEE_B, BR))
# Time function 1: cos(pi t / 2), which is 0, -1, 0 at t = 1, 2, 3; 2: the constant 1.
TIME = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n*   C0 .. C6   *\n0 0 0 0 1 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 4 0\n* TIME_ID * OPTION *\n2 0\n*   C0 .. C6   *\n1 0 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


swap = qvlib.swap


def analytic():
    c = MU_R * MU0
    b1 = 2.0 * BR / (MU_R + 2.0)
    s = (KNEE_B - STEEP_B) / (KNEE_H - STEEP_H)   # steep segment: B = KNEE_B + s (H - KNEE_H)
    h2 = (-3.0 * B0 - KNEE_B + s * KNEE_H) / (s + 2.0 * MU0)
    b2 = KNEE_B + s * (h2 - KNEE_H)
    dbr = BR - (b2 - c * h2)
    b3 = 2.0 * (BR - dbr) / (MU_R + 2.0)
    return b1, b2, b3, dbr


def steps_of(path, parse):
    blocks, cur = [], None
    for line in open(path):
        if line.startswith(("Time", "STEP")):
            cur = {}
            blocks.append(cur)
            continue
        r = parse(line)
        if cur is not None and r is not None:
            cur[r[0]] = r[1]
    return blocks


def magnetic_row(line):
    s = line.replace(",", " ").split()
    if len(s) >= 9 and s[0].isdigit():
        return int(s[0]), (int(s[1]), [float(v) for v in s[2:9]])
    return None


def demag_row(line):
    f = line.split()
    if len(f) == 4 and f[0].isdigit():
        return int(f[0]), [float(v) for v in f[1:]]
    return None


def averaged_set(exe, rundir, text, mesh, steps):
    """Runs an averaged variant and checks its one magnetization data set:
    per element the largest ratio, permeance and lost fraction of the given
    per-step sets, floored at the reset values (1e-30, 1e-30, 0)."""
    os.makedirs(rundir, exist_ok=True)
    qvlib.run(exe, rundir, text, mesh)
    sets = steps_of(os.path.join(rundir, "magnetization"), demag_row)
    if len(sets) != 1:
        qvlib.fail("%s: %d averaged magnetization data sets, not 1" % (rundir, len(sets)))
    got = sets[0]
    if sorted(got) != sorted(steps[0]):
        qvlib.fail("%s: the averaged data set holds other elements than the per-step sets" % rundir)
    for e, values in got.items():
        for k, floor in enumerate((1e-30, 1e-30, 0.0)):
            want = max([floor] + [s[e][k] for s in steps])
            if abs(values[k] - want) > 1e-9 * max(abs(want), 1e-30):
                qvlib.fail("%s: element %d value %d: interval maximum %r, largest per-step value %r"
                           % (rundir, e, k, values[k], want))
    return got


def averaged_switches(text):
    """An averaged run writes the averaged magnetization alone: no field file
    at the steps."""
    return swap(text, "IRON_LOSS * E * COIL_FORCE *\n0 0 3 0 0 0 0 0 2 0 0 0\n",
                "IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 0 0 0 2 0 0 0\n")


def interval_maxima(exe, work, text, mesh, steps, lost):
    """The same run averaged (AVERAGE 1) over one interval of the three steps:
    its data set holds the per-step maxima, and its mean lost fraction is
    still 1 - B3 / B1."""
    text = swap(text, "1 3 1 0 0 0 0\n", "1 3 3 0 0 0 0\n")
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1", "POST_FFT *\n2 1 0 0 1 1")
    text = averaged_switches(text)
    got = averaged_set(exe, os.path.join(work, "sphere_average"), text, mesh, steps)
    mean = sum(v[2] for v in got.values()) / len(got)
    print("interval maxima: %d elements, mean lost fraction %.5f" % (len(got), mean))
    if abs(mean - lost) > 0.005:
        qvlib.fail("the interval's lost fraction %.5f differs from that of the fields %.5f" % (mean, lost))


def transient_interval_maxima(exe, work, text, mesh, steps):
    """The same field as a transient run (no conductor, THETA 1: every step
    solves the static problem of its time) averaged with STEP_INTERVAL 2 over
    steps 2 and 3; the memory takes in step 1 before the interval. Its data
    set holds the maxima of the static steps 2 and 3."""
    text = swap(text, "1 0 0 0 0 1 0 0\n", "0 0 0 1 0 1 0 0\n")
    text = swap(text, "1e-08 1.0 100 1000 0 0 0 0 0\n", "1e-08 1.0 100 1000 0 1 0 0 0\n")
    text = swap(text, "1 3 1 0 0 0 0\n", "2 3 2 1 0 0 0\n")
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1", "POST_FFT *\n2 1 0 0 1 1")
    text = averaged_switches(text)
    got = averaged_set(exe, os.path.join(work, "sphere_transient_average"), text, mesh, steps[1:3])
    print("transient interval of steps 2-3: %d elements equal the static maxima" % len(got))


def transient_one_step_periods(exe, work, text, mesh, steps):
    """The transient run of the same field averaged over periods of one step
    (STEP_INTERVAL 1, steps 1 to 3): each step is a period of its own, so
    its data set holds that step's own values, the memory still carrying
    the loss of step 2 into step 3."""
    text = swap(text, "1 0 0 0 0 1 0 0\n", "0 0 0 1 0 1 0 0\n")
    text = swap(text, "1e-08 1.0 100 1000 0 0 0 0 0\n", "1e-08 1.0 100 1000 0 1 0 0 0\n")
    text = swap(text, "1 3 1 0 0 0 0\n", "1 3 1 1 0 0 0\n")
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1", "POST_FFT *\n2 1 0 0 1 1")
    rundir = os.path.join(work, "sphere_one_step_periods")
    os.makedirs(rundir, exist_ok=True)
    qvlib.run(exe, rundir, averaged_switches(text), mesh)
    sets = steps_of(os.path.join(rundir, "magnetization"), demag_row)
    if len(sets) != len(steps):
        qvlib.fail("one-step periods: %d magnetization data sets, not %d" % (len(sets), len(steps)))
    for k, (got, want) in enumerate(zip(sets, steps)):
        if sorted(got) != sorted(want):
            qvlib.fail("one-step period %d holds other elements than its step" % (k + 1))
        for e, values in got.items():
            for i, floor in enumerate((1e-30, 1e-30, 0.0)):
                w = max(floor, want[e][i])
                if abs(values[i] - w) > 1e-9 * max(abs(w), 1e-30):
                    qvlib.fail("one-step period %d: element %d value %d is %r, the step's own %r"
                               % (k + 1, e, i, values[i], w))
    print("transient one-step periods: %d data sets equal their steps' own" % len(sets))


def split_by_restart(exe, work, text, mesh, last, b_last):
    """The same three steps as two runs: steps 1 and 2, then one step from t = 2
    that starts from the stored solution of step 2 (DATA_TYPE 0) with that
    run's demagnetization records. The second run ends where the unbroken one
    does: the same lost fraction per element and the same B inside."""
    first = os.path.join(work, "sphere_first")
    second = os.path.join(work, "sphere_second")
    text_first = swap(text, "3 0.0 1.0 1 0 0 0 0 0 0\n", "2 0.0 1.0 1 0 0 0 0 0 0\n")
    text_first = swap(text_first, "1 3 1 0 0 0 0\n", "1 2 1 0 0 0 0\n")
    qvlib.run(exe, first, text_first, mesh)
    text_second = swap(text, "3 0.0 1.0 1 0 0 0 0 0 0\n", "1 2.0 1.0 1 0 0 0 0 0 0\n")
    text_second = swap(text_second, "1 3 1 0 0 0 0\n", "1 1 1 0 0 0 0\n")
    text_second = swap(text_second, "MULTI *\n-1 0 0 0\n", "MULTI *\n2 0 0 0\n")
    os.makedirs(second, exist_ok=True)
    shutil.copyfile(os.path.join(first, "solutions"), os.path.join(second, "old_solutions"))
    shutil.copyfile(os.path.join(first, "demagnetization_solution"),
                    os.path.join(second, "old_demagnetization_solution"))
    qvlib.run(exe, second, text_second, mesh)
    demag = steps_of(os.path.join(second, "magnetization"), demag_row)
    fields = steps_of(os.path.join(second, "magnetic"), magnetic_row)
    if len(demag) != 1 or len(fields) != 1:
        qvlib.fail("the restarted run wrote %d magnetization and %d magnetic steps, not 1" % (len(demag), len(fields)))
    got = demag[0]
    if sorted(got) != sorted(last):
        qvlib.fail("the restarted run's magnetization file holds other elements")
    worst = max(abs(got[e][2] - last[e][2]) for e in last)
    inner = [r[1] for r in fields[0].values() if r[0] == 1 and math.sqrt(sum(v * v for v in r[1][:3])) < 0.5]
    b = sum(r[5] for r in inner) / len(inner)
    mean = sum(v[2] for v in got.values()) / len(got)
    print("restarted from step 2: lost fraction mean %.5f (largest difference %.2e), B inside %.5f T (unbroken %.5f T)"
          % (mean, worst, b, b_last))
    if worst > 1e-6:
        qvlib.fail("the restarted run's lost fraction differs from the unbroken run's by %g" % worst)
    if abs(b - b_last) > 1e-4 * b_last:
        qvlib.fail("the restarted run's B inside %.6f T differs from the unbroken run's %.6f T" % (b, b_last))



def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=SOURCE, nonlinear=1,
                               curves=CURVES)
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "3 0.0 1.0 1 0 0 0 0 0 0\n")
    text = swap(text, "1 1 1 0 0 0 0\n", "1 3 1 0 0 0 0\n")
    text = swap(text, "0 0 3 0 0 0 0 0 0 0 0 0\n", "0 0 3 0 0 0 0 0 2 0 0 0\n")
    text = swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")], TIME)
    rundir = os.path.join(work, "sphere")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    qvlib.run(exe, rundir, text, mesh)
    fields = steps_of(os.path.join(rundir, "magnetic"), magnetic_row)
    demag = steps_of(os.path.join(rundir, "magnetization"), demag_row)
    if len(fields) != 3 or len(demag) != 3:
        qvlib.fail("%d magnetic and %d magnetization steps, not 3" % (len(fields), len(demag)))
    b = []
    for rows in fields:
        inner = [r[1] for r in rows.values() if r[0] == 1 and math.sqrt(sum(v * v for v in r[1][:3])) < 0.5]
        b.append(sum(r[5] for r in inner) / len(inner))
    b1, b2, b3, dbr = analytic()
    print("B inside: %.5f %.5f %.5f T; analytic %.5f %.5f %.5f T" % (b[0], b[1], b[2], b1, b2, b3))
    for got, want, tol, what in ((b[0], b1, 0.02, "step 1"), (b[1], b2, 0.05, "step 2"), (b[2], b3, 0.03, "step 3")):
        if abs(got - want) > tol * want:
            qvlib.fail("%s: B inside %.5f T, analytic %.5f T (tolerance %.0f %%)" % (what, got, want, 100 * tol))
    if not b[1] < KNEE_B:
        qvlib.fail("step 2 did not drive the magnet past its knee: B %.5f T" % b[1])
    ratio = b[2] / b[0]
    print("B3 / B1 = %.5f, recoil through the knee 1 - dBr / Br = %.5f" % (ratio, 1.0 - dbr / BR))
    if abs(ratio - (1.0 - dbr / BR)) > 0.015:
        qvlib.fail("step 3 is not on the recoil line through the knee of step 2")
    knee = [[v[2] for v in block.values()] for block in demag]
    if max(knee[0]) != 0.0:
        qvlib.fail("step 1 lost remanence: %g" % max(knee[0]))
    if knee[1] != knee[2]:
        qvlib.fail("the recoil of step 3 changed the lost remanence")
    mean = sum(knee[2]) / len(knee[2])
    print("lost fraction: mean %.5f over %d elements; 1 - B3 / B1 = %.5f" % (mean, len(knee[2]), 1.0 - ratio))
    if abs(mean - (1.0 - ratio)) > 0.005:
        qvlib.fail("the written lost fraction %.5f differs from that of the fields %.5f" % (mean, 1.0 - ratio))
    raw = open(os.path.join(rundir, "demagnetization_solution"), "rb").read()
    count = len(knee[2])
    if len(raw) != 3 * (8 + 8 * count):
        qvlib.fail("demagnetization_solution holds %d bytes, not 3 records of %d points" % (len(raw), count))
    last = sorted(struct.unpack_from("<%dd" % count, raw, 2 * (8 + 8 * count) + 8))
    written = sorted(BR * f for f in knee[2])
    if max(abs(a - b) for a, b in zip(last, written)) > 1e-6:
        qvlib.fail("the last record of demagnetization_solution differs from the written fractions")
    interval_maxima(exe, work, text, mesh, demag, 1.0 - ratio)
    split_by_restart(exe, work, text, mesh, demag[2], b[2])
    transient_interval_maxima(exe, work, text, mesh, demag)
    transient_one_step_periods(exe, work, text, mesh, demag)
    print("nonlinear magnet sphere: passed")


if __name__ == "__main__":
    qvlib.main(body)
