"""Restarts continue the trajectory of the unbroken run. A sphere of radius
1 m of a nonlinear magnet (TYPE 1: irreversible demagnetization) in the
uniform field B0(t) of a UNIF source over three steps, B0 = 0, -0.3 T
(past the knee), 0: step 3 lies on the recoil line that step 2 left, so it
depends on the state the run carries. Each restarted run stores step 2 of
a first run of two steps ("old_solutions", "old_demagnetization_solution")
and solves step 3 from there; its B in every element and its lost
remanence equal those of the unbroken run's step 3.
- Static runs: DATA_TYPE 0, 2 (MULTI 0: mapped, nodal potentials left out)
  and 3 (the same numbering, the values as they stand).
- Transient runs (no conductor, THETA 1): DATA_TYPE 3.
- The temperature-dependent magnet (two curves, at 20 and 120 degrees) of
  TYPE 1 at 70 degrees, between its curves: DATA_TYPE 0 and 3.
- A start from the solution of an AC run (DATA_TYPE 1, which keeps no
  demagnetization): the magnets start without loss (a warning says so) and
  the run equals the restart from the same state stored by a static run
  (DATA_TYPE 0) with a record of no loss.
- A linear magnet without memory, static, DATA_TYPE 3 with INITIAL_STEP 2 and
  INITIAL_TIME 1: the run starts from zero and solves the steps 2 and 3 again,
  each offered the stored solution of its step as start vector (the print-out
  says it read both); both equal the unbroken run's.
- Transient from a stored step with DATA_TYPE 3 of a run with another number
  of unknowns stops with a message naming old_solutions."""
import math
import os
import shutil
import struct
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R, B0 = 1.05, 0.3
ALPHA, BETA = -0.0012, -0.002
C20 = [(-1e6, -0.3), (-6e5, 0.0), (-5e5, 0.54), (0.0, 1.2)]
H_SIZE = 0.2
swap = qvlib.swap

# Time function 1: cos(pi t / 2), which is 0, -1, 0 at t = 1, 2, 3; 2: the constant 1.
TIME = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n*   C0 .. C6   *\n0 0 0 0 1 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 4 0\n* TIME_ID * OPTION *\n2 0\n*   C0 .. C6   *\n1 0 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
STEPS = "1 0.0 1.0 1 0 0 0 0 0 0\n"
OUTPUT = "1 1 1 0 0 0 0\n"


def curve_at(T):
    kb, kh = 1.0 + ALPHA * (T - 20.0), 1.0 + BETA * (T - 20.0)
    return [(h * kh, b * kb) for h, b in C20]


def points(c):
    return "".join("%r %r\n" % p for p in c)


def single():
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
        "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 4\n"
        "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n1 1 1 %r 0\n"
        "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n" % MU_R)
    curves = "0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 4 0\n" + points(C20)
    return source, curves, "nonlinear"


def with_temperature():
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
        "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 5\n"
        "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU *\n1 1 7 %r\n"
        "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n" % MU_R)
    text = "0 0 0 0 1\n* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n7 4 2 1\n* TEMPERATURE *\n20 120\n"
    for i, T in enumerate((20.0, 120.0)):
        text += "* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n%d 4 0\n" % (20 + i) + points(curve_at(T))
    return source, text, "temperature"


def linear():
    source = qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1) + (
        "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 2 1 0\n"
        "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 0 0 1.2\n")
    return source, "0 0 0 0 0\n", "linear"


def control(made, steps, t0=0.0, transient=False, restart=None):
    """restart: (INITIAL_STEP, DATA_TYPE) or None."""
    source, curves, kind = made
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=source,
                               nonlinear=0 if kind == "linear" else 1, curves=curves, newton_conv=1e-8,
                               newton_iterations=60, iccg_conv=1e-11)
    text = swap(text, STEPS, "%d %r 1.0 1 0 0 0 0 0 0\n" % (steps, t0))
    text = swap(text, OUTPUT, "1 %d 1 0 0 0 0\n" % steps)
    if kind != "linear":
        text = swap(text, "0 0 3 0 0 0 0 0 0 0 0 0\n", "0 0 3 0 0 0 0 0 2 0 0 0\n")
    text = swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")], TIME)
    nl = 0 if kind == "linear" else 1
    if transient:
        text = swap(text, "1 0 0 0 0 %d 0 0\n" % nl, "0 0 0 1 0 %d 0 0\n" % nl)
        text = swap(text, "1e-11 1.0 100 1000 0 0 0 0 0\n", "1e-11 1.0 100 1000 0 1 0 0 0\n")
    if kind == "temperature":
        text = swap(text, "0 0 0 1 0 1 0 0\n" if transient else "1 0 0 0 0 1 0 0\n",
                    "0 0 0 1 0 1 1 0\n" if transient else "1 0 0 0 0 1 1 0\n")
        text += "* NO_SIGMA_DEPENDENT_CURVES *\n0\n"
    if restart is not None:
        text = swap(text, "MULTI *\n-1 0 0 0\n", "MULTI *\n%d %d 0 0\n" % restart)
    return text


TEMPERATURE = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n1\n0.0 70.0\n"


def run(exe, work, mesh, name, text, kind, old=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    if kind == "temperature":
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(TEMPERATURE)
    if old is not None:
        shutil.copyfile(os.path.join(old, "solutions"), os.path.join(rundir, "old_solutions"))
        if kind != "linear":
            shutil.copyfile(os.path.join(old, "demagnetization_solution"),
                            os.path.join(rundir, "old_demagnetization_solution"))
    qvlib.run(exe, rundir, text, mesh)
    return rundir


def fields(rundir, record=-1):
    return {r[0]: r[5] for r in qvlib.solution_B(rundir, record)}


def lost(rundir):
    """The lost remanence dBr (T) of every magnet point in the last record of
    "demagnetization_solution" (int32 step, int32 count, count float64)."""
    raw = open(os.path.join(rundir, "demagnetization_solution"), "rb").read()
    pos, last = 0, None
    while pos < len(raw):
        step, count = struct.unpack_from("<2i", raw, pos)
        last = (step, struct.unpack_from("<%dd" % count, raw, pos + 8))
        pos += 8 + 8 * count
    if last is None:
        qvlib.fail("%s: demagnetization_solution holds no record" % rundir)
    return dict(enumerate(last[1]))


def compare(what, ref, got, failures, tol=1e-7):
    scale = max(math.sqrt(sum(c * c for c in b)) for b in ref.values())
    if sorted(ref) != sorted(got):
        failures.append("%s: other elements" % what)
        return
    worst = max(abs(x - y) for e in ref for x, y in zip(ref[e], got[e]))
    print("%s: B largest difference %.3e T of %.3e T" % (what, worst, scale))
    if worst > tol * scale:
        failures.append("%s: B %.3e T off" % (what, worst))


def compare_lost(what, ref, got, failures):
    worst = max(abs(ref[e] - got.get(e, 1e9)) for e in ref)
    most = max(ref.values())
    print("%s: lost remanence up to %.4f T, largest difference %.2e T" % (what, most, worst))
    if most <= 0.01 or worst > 1e-6 or sorted(ref) != sorted(got):
        failures.append("%s: lost fractions differ by %g (largest %g)" % (what, worst, most))


def magnet_restarts(exe, work, mesh, made, transient, types, failures):
    kind = made[2]
    tag = "%s_%s" % (kind, "transient" if transient else "static")
    whole = run(exe, work, mesh, tag + "_whole", control(made, 3, transient=transient), kind)
    first = run(exe, work, mesh, tag + "_first", control(made, 2, transient=transient), kind)
    ref, ref_lost = fields(whole), lost(whole)
    for data_type in types:
        name = "%s_restart_type%d" % (tag, data_type)
        second = run(exe, work, mesh, name, control(made, 1, 2.0, transient, (2, data_type)), kind, first)
        compare(name, ref, fields(second), failures)
        compare_lost(name, ref_lost, lost(second), failures)


def start_vectors(exe, work, mesh, failures):
    """The static linear run of DATA_TYPE 3: from zero, the stored steps as start vectors."""
    made = linear()
    whole = run(exe, work, mesh, "linear_whole", control(made, 3), "linear")
    again = run(exe, work, mesh, "linear_restart_type3", control(made, 2, 1.0, False, (2, 3)), "linear", whole)
    for k in (0, 1):
        compare("linear DATA_TYPE 3, step %d" % (k + 2), fields(whole, k + 1), fields(again, k), failures)
    out = open(os.path.join(again, "output"), errors="replace").read()
    read = out.count("previous_solution is read from file old_solutions")
    print("linear DATA_TYPE 3: %d stored steps read as start vectors" % read)
    if read != 2 or "time step no. = 2\n" not in out or "time step no. = 3\n" not in out:
        failures.append("linear DATA_TYPE 3: %d stored steps read, not 2 (steps 2 and 3)" % read)


def other_numbering(exe, work, coarse, first, failures):
    """DATA_TYPE 3 takes the values as they stand: a stored run of another
    mesh (another count of unknowns) stops the run."""
    rundir = os.path.join(work, "other_numbering")
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control(linear(), 1, 2.0, True, (2, 3)))
    shutil.copyfile(coarse, os.path.join(rundir, "pre_geom.bdf"))
    shutil.copyfile(os.path.join(first, "solutions"), os.path.join(rundir, "old_solutions"))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    print("DATA_TYPE 3 on another mesh: status %d" % r.returncode)
    if r.returncode != 1 or "old_solutions" not in r.stderr or "same numbering" not in r.stderr:
        failures.append("DATA_TYPE 3 on another mesh: status %d, stderr %r" % (r.returncode, r.stderr[-400:]))


def from_ac_solution(exe, work, mesh, failures):
    """DATA_TYPE 1: the magnets start from the solution of an AC run (the
    sphere without magnet in the field 0.3 T at phase 0: 0.31 T inside,
    below the magnet's knee), which keeps no
    demagnetization: a warning says they start without loss. The run then
    equals the restart from the same state stored by a static run (DATA_TYPE
    0) whose demagnetization record holds no loss."""
    plain = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)],
                                source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                iccg_conv=1e-11)
    ac_dir = os.path.join(work, "ac_start")
    qvlib.run(exe, ac_dir, qvlib.ac_input(plain, 50.0, average=0, print_heat=0), mesh)
    static_dir = os.path.join(work, "static_start")
    qvlib.run(exe, static_dir, plain, mesh)
    # A record of step 1 without loss, of as many magnet points as the magnet runs have.
    raw = open(os.path.join(work, "nonlinear_static_first", "demagnetization_solution"), "rb").read()
    count = struct.unpack_from("<2i", raw, 0)[1]
    with open(os.path.join(static_dir, "demagnetization_solution"), "wb") as f:
        f.write(struct.pack("<2i", 1, count) + bytes(8 * count))
    made = single()
    ref = run(exe, work, mesh, "restart_from_static", control(made, 1, 1.0, False, (1, 0)), "nonlinear", static_dir)
    rundir = os.path.join(work, "restart_from_ac")
    os.makedirs(rundir, exist_ok=True)
    shutil.copyfile(os.path.join(ac_dir, "solutions"), os.path.join(rundir, "old_solutions"))
    qvlib.run(exe, rundir, control(made, 1, 1.0, False, (0, 1)), mesh)
    stderr = open(os.path.join(rundir, ".stderr"), errors="replace").read()
    if "solution of an AC run (DATA_TYPE 1), which keeps no demagnetization" not in stderr:
        failures.append("DATA_TYPE 1: no warning that the magnets start without loss")
    compare("DATA_TYPE 1 against DATA_TYPE 0 from the same state", fields(ref), fields(rundir), failures, 1e-6)
    compare_lost("DATA_TYPE 1 against DATA_TYPE 0 from the same state", lost(ref), lost(rundir), failures)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    coarse = os.path.join(work, "coarse.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), coarse, h=0.3)
    failures = []
    magnet_restarts(exe, work, mesh, single(), False, (0, 2, 3), failures)
    magnet_restarts(exe, work, mesh, single(), True, (3,), failures)
    magnet_restarts(exe, work, mesh, with_temperature(), False, (0, 3), failures)
    from_ac_solution(exe, work, mesh, failures)
    start_vectors(exe, work, mesh, failures)
    other_numbering(exe, work, coarse, os.path.join(work, "linear_whole"), failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("restart continuation: passed")


qvlib.main(body)
