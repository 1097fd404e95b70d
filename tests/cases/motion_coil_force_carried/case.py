"""Coil forces (COIL_FORCE) and B by integration (print B_INTEG) in runs
whose global motion (GLOBAL_MOTION_ID) carries the mesh.

The LOOP coil and iron block of ../motion_coil_force (a coil of 1e4 A,
radius 0.1 m, 0.12 m below a block of mu_r 1000; 24 force divisions; B
integrated over the block and, here, with the coil's own field (COIL_SERIES
1) at the point p = (0.03, 0.01, -0.07)) move rigidly together: the coil by
its own motion and the mesh by the global motion, the same motion,
- carried/: along x by 0.05 m per step;
- turned/: about the z axis by 10 degrees per step.
The coil and the block then stand at every step as in the static run
without motion, moved (or turned, by R) as a whole: each division's force is
the static run's (turned by R), and B at the fixed global point p is the
static run's B at R^-1 (p - d), turned by R, which the static run
integrates at those points (one per step). The forces and B agree to 1e-6.
Before, the run stopped at input: the coil forces and B integration of a
run whose global motion moves the mesh were not built (the coils' field was
taken at the point as if it stood in the mesh at rest)."""
import json
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
P = (0.03, 0.01, -0.07)
STEPS = 3


def base_input():
    text = open(os.path.join(HERE, "..", "motion_coil_force", "input")).read()
    return qvlib.swap(text, "1 1 0 0 0\n*   XP(m) *    YP(m)  *      ZP(m)  *\n0.03 0.01 -0.07\n* MAT_IDS *\n1\n"
                      "* COIL_SERIES *\n", "1 1 1 0 0\n*   XP(m) *    YP(m)  *      ZP(m)  *\n0.03 0.01 -0.07\n"
                      "* MAT_IDS *\n1\n* COIL_SERIES *\n1\n")


def moving_input(card):
    """The coil's motion 1 (time function 2: 0.05 t, or 10 t degrees) is
    also the global motion."""
    text = base_input()
    text = qvlib.swap(text, "1 2 0 0 0 0\n* GLOBAL_MOTION_ID *\n0\n", card + "\n* GLOBAL_MOTION_ID *\n1\n")
    if card.startswith("1 0 0 0 2"):
        text = qvlib.swap(text, "0 0.05 0 0 0 0 0\n", "0 10 0 0 0 0 0\n")
    return text


def static_input(points):
    text = base_input()
    for old, new in [("1 0 0 0 1 0 0 0\n", "1 0 0 0 0 0 0 0\n"), ("3 0.0 1.0 1 0", "1 0.0 1.0 1 0"),
                     ("1 3 1 1 0 0 0\n", "1 1 1 1 0 0 0\n"), ("COIL 1 1 2 1 0 1 0", "COIL 1 1 2 0 0 1 0"),
                     ("1 1 1 0 0\n*   XP(m) *    YP(m)  *      ZP(m)  *\n0.03 0.01 -0.07\n",
                      "%d 1 1 0 0\n*   XP(m) *    YP(m)  *      ZP(m)  *\n" % len(points) +
                      "".join("%.12e %.12e %.12e\n" % p for p in points))]:
        text = qvlib.swap(text, old, new)
    start, end = text.index("* MOTION *  NO_MOTIONS *"), text.index("* NO_CURVES")
    return text[:start] + text[end:]


def load(doc):
    divisions = doc["COIL_FORCE"]["1"]
    if sorted(int(k) for k in divisions) != list(range(1, 25)):
        qvlib.fail("COIL_FORCE divisions %s" % sorted(divisions))
    forces = [[divisions[str(m)][s] for m in range(1, 25)] for s in range(len(divisions["1"]))]
    return forces, doc["B_INTEG"]["B"]


def turn(a, v):
    c, s = math.cos(a), math.sin(a)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = os.path.join(work, "pre_geom")
    subprocess.check_call([sys.executable, os.path.join(HERE, "..", "motion_eddy_brake", "mesh.py"), mesh])
    failures = []
    for name, card, place in (
            ("carried", "1 2 0 0 0 0", lambda k: (0.05 * k, 0.0)),
            ("turned", "1 0 0 0 2 0", lambda k: (0.0, math.radians(10 * k)))):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        with open(mesh) as f, open(os.path.join(rundir, "pre_geom"), "w") as g:
            g.write(f.read())
        moving, B = load(qvlib.run(exe, rundir, moving_input(card)))
        if len(moving) != STEPS or len(B) != STEPS:
            qvlib.fail("%s: %d force steps, %d B steps" % (name, len(moving), len(B)))
        # The static run: the point of step k seen from the configuration at rest.
        points = []
        for k in range(1, STEPS + 1):
            d, a = place(k)
            points.append(turn(-a, (P[0] - d, P[1], P[2])))
        still_dir = os.path.join(work, name + "_still")
        os.makedirs(still_dir, exist_ok=True)
        with open(mesh) as f, open(os.path.join(still_dir, "pre_geom"), "w") as g:
            g.write(f.read())
        still, Bs = load(qvlib.run(exe, still_dir, static_input(points)))
        scale = max(math.hypot(*f) for f in still[0])
        for k in range(1, STEPS + 1):
            d, a = place(k)
            worst = max(abs(p - q) for fm, fs in zip(moving[k - 1], still[0]) for p, q in zip(fm, turn(a, fs)))
            total = [sum(f[c] for f in moving[k - 1]) for c in range(3)]
            bm, bs = B[k - 1][0], Bs[0][k - 1]
            want = turn(a, bs[3:6])
            wb = max(abs(p - q) for p, q in zip(bm[3:6], want))
            print("%s, step %d: 24 division forces against the static run's turned: %.2e of %.4e N (total %.6e %.6e "
                  "%.6e N); B at p %s T against %s T (%.2e)"
                  % (name, k, worst / scale, scale, total[0], total[1], total[2], ["%.6e" % v for v in bm[3:6]],
                     ["%.6e" % v for v in want], wb / bs[6]))
            if worst > 1e-6 * scale:
                failures.append("%s, step %d: the division forces differ by %.2e of the largest" % (name, k, worst / scale))
            if wb > 1e-6 * bs[6] or max(abs(bm[q] - P[q]) for q in range(3)) > 1e-9:
                failures.append("%s, step %d: B at p differs by %.2e of |B|" % (name, k, wb / bs[6]))
    if failures:
        qvlib.fail("; ".join(failures))
    print("coil forces and B integration with a global motion: passed")


if __name__ == "__main__":
    qvlib.main(body)
