"""Theta steps from the field 0 with sources already on at the start, where
nothing conducts.

A magnet sphere of radius 1 m (linear, mu_r 1.05, Br along z) in a cube of
air, or a current loop of radius 2 m round it in the air; no conductor. A
transient run without initial data starts from x0 = 0. Every row is
algebraic, theta (H x1 - f1) + (1 - theta) (H x0 - f0) = 0, so with the
source at a constant amplitude from the start on the field at step n is
    B_n = (1 - r^n) B_s,  r = -(1 - THETA) / THETA,
B_s the static field of the same source (a static run): it alternates about
B_s, undamped at THETA 1/2 (2 B_s and 0), halving at THETA 2/3, and equals B_s
at THETA 1. A source switched on from 0 at the start (amplitude t) starts in
balance: B_n = t_n B_s at any THETA.

At THETA 1/2 the steps between (B_n = 0) solve a right-hand side that is
nothing but the residual the solve of the step before left: no solver meets
a relative tolerance there, and such a run ends not converged (status 3),
its field at those steps zero to that residual. That is what the warning
warns of; the case takes status 3 from those runs only.

Checked, element by element against the static runs, and the warning of an
unbalanced start on standard error exactly where r^n is not zero: the
constant sources below THETA 1, never at THETA 1 or for the ramp."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

BR, MU_R = 1.2, 1.05
H_SIZE = 0.35
STEPS = 4
WARNING = "the run starts from the field 0 with sources on at its start time"
swap = qvlib.swap

# (label, source, THETA, C0, C1 of the amplitude a(t) = C0 + C1 t, warned)
RUNS = [
    ("magnet on, THETA 1/2", "magnet", 0.5, 1.0, 0.0, True),
    ("magnet on, THETA 2/3", "magnet", 2.0 / 3.0, 1.0, 0.0, True),
    ("magnet on, THETA 1", "magnet", 1.0, 1.0, 0.0, False),
    ("magnet ramp, THETA 1/2", "magnet", 0.5, 0.0, 1.0, False),
    ("coil on, THETA 1/2", "coil", 0.5, 1.0, 0.0, True),
    ("coil ramp, THETA 2/3", "coil", 2.0 / 3.0, 0.0, 1.0, False),
]


def control(source, c0, c1, theta=None):
    """Both sources take time function 1, a(t) = c0 + c1 t; theta None: a
    static run at t = 1."""
    if source == "magnet":
        text = qvlib.coil_source([qvlib.unif(0.0, 0.0, 0.0)], potential=1)
        text += ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 1 1 0\n"
                 "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 0 0 0 %r\n" % BR)
    else:
        text = qvlib.coil_source([qvlib.loop(1000.0, 2.0, 0.0, 0.2, 0.2)], potential=1)
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=text, iccg_conv=1e-7,
                               energy=0)
    text = swap(text, "*\n1 0 0 0 0 0 0\n*  TEXP", "*\n%r %r 0 0 0 0 0\n*  TEXP" % (c0, c1))
    if theta is None:
        return text
    text = qvlib.with_card(qvlib.transient_steps(text, STEPS, 1.0), "* STATIC", "0 0 0 1 0 0 0 0")
    return qvlib.card(text, "THETA", "1e-7 1.0 100 1000 0 %r 0 0 0" % theta)


def run_stalling(exe, rundir, text, mesh):
    """A run whose cancelled steps may stop short: status 0 or 3."""
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 timeout=1800)
    if status not in (0, 3):
        qvlib.fail("%s: exit status %d" % (rundir, status))
    return status


def fields(rundir, records):
    return [{r[0]: r[5] for r in qvlib.solution_B(rundir, k)} for k in records]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "sphere.geo"), mesh, h=H_SIZE)
    static = {}
    for source in ("magnet", "coil"):
        rundir = os.path.join(work, "static_" + source)
        qvlib.run(exe, rundir, control(source, 1.0, 0.0), mesh)
        static[source] = fields(rundir, [-1])[0]
    failures = []
    for label, source, theta, c0, c1, warned in RUNS:
        rundir = os.path.join(work, label.replace(", ", "_").replace(" ", "_").replace("/", "_"))
        text = control(source, c0, c1, theta)
        if theta == 0.5 and c1 == 0.0:
            status = run_stalling(exe, rundir, text, mesh)
        else:
            qvlib.run(exe, rundir, text, mesh)
            status = 0
        said = open(os.path.join(rundir, ".stderr"), errors="replace").read()
        count = said.count(WARNING)
        if count != (1 if warned else 0):
            failures.append("%s: the unbalanced start warned %d times (%d expected): %s"
                            % (label, count, 1 if warned else 0, said[-600:]))
        r = -(1.0 - theta) / theta
        B_s = static[source]
        scale = max(math.sqrt(sum(c * c for c in b)) for b in B_s.values())
        steps = fields(rundir, range(1, STEPS + 1))
        worst, line = 0.0, []
        for n, B_n in enumerate(steps, start=1):
            k = 1.0 - r ** n if c1 == 0.0 else c0 + c1 * n
            off = max(abs(x - k * y) for e in B_s for x, y in zip(B_n[e], B_s[e])) / scale
            mean = sum(B_n[e][2] for e in B_s) / sum(B_s[e][2] for e in B_s)
            line.append("%.4f (%.4f)" % (mean, k))
            worst = max(worst, off)
        print("%-24s status %d, warned %d; B_n / B_s at steps 1..%d (predicted): %s; largest misfit %.2e of max |B_s|"
              % (label, status, count, STEPS, " ".join(line), worst))
        if sorted(steps[0]) != sorted(B_s) or worst > 1e-5:
            failures.append("%s: the steps' field is not (1 - r^n) B_s (misfit %.2e)" % (label, worst))
    if failures:
        qvlib.fail("; ".join(failures))
    print("theta unbalanced start: passed")


qvlib.main(body)
