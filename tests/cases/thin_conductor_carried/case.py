"""A thin-conductor sheet riding on the mesh that a global motion carries.

The sheet is the disc of ../thin_conductor_disc (radius R, thickness d,
sigma, a plane surface in a box of air), under the LOOP coil
of ../thin_conductor_force (constant current, coaxial, 0.06 m above it).
Only the relative motion of loop and sheet matters, so two runs of one
discrete problem (THETA 1, the field starting from 0):
- coil/: the loop comes down along z at V by its own motion, the mesh stands;
- mesh/: the loop stands and the global motion carries the mesh up at V.
At every step the sheet, the box and the loop stand in the two runs alike up
to the shift V t of the whole, so the sheet's eddy-current loss, its J x B
force and the field of its currents (B_INTEG over the sheet's material
alone) agree: the field at the fixed point P of mesh/ is that of coil/ at
P - V t, which coil/ integrates at one point per step. A third run with
the global motion held at rest (moving by 0 m/s) gives the standing run's
loss. turned/: the loop and the mesh turn together by 15 degrees a step
about the x axis (one motion, the coil's own and the global one): they
stand at every step as in the standing run turned by R, so the loss is the
standing run's, the sheet's force and its current densities in the current
file are its own turned by R and the field at the fixed point P is its
field at R^-1 P turned by R.
The mesh's own frame carries the sheet's terms and its rate of A;
before, the run stopped at input, and with that stop lifted the field of
the sheet was integrated where the mesh stood at rest."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIGMA, R, D, L = 1.0e6, 0.1, 0.01, 0.3
H = float(os.environ.get("DISC_H", "0.01"))
V, DT, STEPS = 1.0, 0.002, 8
I, RC, ZC, WR, WA = 1000.0, 0.08, 0.06, 0.01, 0.01
P = (0.03, 0.01, -0.05)
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n5 3 %r 1 %r 0\n" % (SIGMA, D)
MOTION = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
          "COORD_ID *\n1 %s\n* GLOBAL_MOTION_ID *\n%d\n")
SHIFT, TURN = "0 0 2 0 0", "0 0 0 2 1"
DEGREES = 15.0
# System 1: its z axis along the global x axis.
X_AXIS = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n"
          "1 1 0 0 0\n*                           *    EX_X  *    EX_Y   *   EX_Z  *\n0 1 0\n"
          "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n1 0 0\n")


def current_rows(rundir):
    """Per step of the current file, {element: (Jx, Jy, Jz)}."""
    steps = []
    for line in open(os.path.join(rundir, "current")):
        f = line.split()
        if line.startswith("EVAL"):
            steps.append({})
        elif steps and len(f) == 6 and f[0].isdigit():
            steps[-1][int(f[0])] = tuple(float(v) for v in f[1:4])
    return steps


def control(coil_motion, global_motion, speed, points, motion=SHIFT):
    """The transient run: coil_motion / global_motion 1 give the loop or the
    mesh motion 1, z = speed t (or, motion TURN, an angle of speed t degrees
    about the global x axis); points: the B_INTEG points."""
    text = qvlib.control_input(
        materials=[(2, 1, 0, 1.0)],
        source=qvlib.coil_source([qvlib.loop(I, RC, ZC, WR, WA)], potential=1),
        magnetic=0, energy=0, tree_gauge=0, iccg_conv=1.0e-10, b_integ=2,
        b_integ_section=qvlib.b_integ_section(points, [5], []))
    last = "2 1 0 0 1 0 0 0 0 0\n"
    text = qvlib.swap(text, "NO_SMAT_IDS\n1 0 0\n", "NO_SMAT_IDS\n1 0 1\n").replace(last, last + SMAT, 1)
    for header, values in (("* STATIC * STEP", "0 0 0 1 %d 0 0 0" % (1 if coil_motion or global_motion else 0)),
                           ("* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT)),
                           ("* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % STEPS), ("*  Q_AVERAGE", "0 1 0 0"),
                           ("* FORCE_J_B * FORCE_NODAL", "1 0 0 0")):
        text = qvlib.with_card(text, header, values)
    text = qvlib.swap(text, "1.0 100 1000 0 0 0 0 0\n", "1.0 100 1000 0 1 0 0 0\n")  # THETA 1
    if coil_motion:
        text = qvlib.swap(text, "COIL 1 1 1 0 0 1 0", "COIL 1 1 1 1 0 1 0")
    if coil_motion or global_motion:
        text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
        text = qvlib.swap(text, "* NO_CURVES", "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   "
                          "C4     *  C5    *   C6    *\n0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                          % speed + MOTION % (motion, global_motion) + "* NO_CURVES")
    if motion == TURN:
        text = qvlib.swap(text, "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n", X_AXIS)
    return text


def turn(a, v):
    """v turned by a (radians) about the global x axis."""
    c, s = math.cos(a), math.sin(a)
    return (v[0], c * v[1] - s * v[2], s * v[1] + c * v[2])


def results(doc, rundir):
    loss = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
    force = doc.get("FORCE_J_B", {}).get("FORCE", {}).get("5")
    B = doc.get("B_INTEG", {}).get("B")
    if loss is None or force is None or B is None or len(loss) != STEPS or len(force) != STEPS or len(B) != STEPS:
        qvlib.fail("%s: no loss, sheet force or B_INTEG for every step" % rundir)
    return loss, force, B


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = os.path.join(work, "disc.bdf")
    qvlib.gmsh_mesh(os.path.join(HERE, "..", "thin_conductor_disc", "disc.geo"), mesh, h=H, R=R, d=D, L=L, thin=1)
    shifted = [(P[0], P[1], P[2] - V * DT * k) for k in range(1, STEPS + 1)]
    runs = {}
    for name, coil_motion, global_motion, speed, points in (
            ("coil", 1, 0, -V, shifted), ("mesh", 0, 1, V, [P]),
            ("at_rest", 0, 1, 0.0, [P]), ("standing", 0, 0, 0.0, [P])):
        rundir = os.path.join(work, name)
        runs[name] = results(qvlib.run(exe, rundir, control(coil_motion, global_motion, speed, points), mesh), rundir)
    failures = []

    def compare(what, pairs):
        """pairs: per step (got, want) vectors; the worst difference over the
        steps against the largest |want| of the run."""
        scale = max(max(abs(v) for v in want) for _, want in pairs)
        worst = max(max(abs(g - w) for g, w in zip(got, want)) for got, want in pairs)
        print("%s: within %.1e of the largest %.6e" % (what, worst / scale, scale))
        if worst > 1e-6 * scale:
            failures.append("%s: %.1e apart" % (what, worst / scale))

    # The loop carried past the mesh against the mesh carried past the loop.
    coil, moved = runs["coil"], runs["mesh"]
    for k in range(STEPS):
        print("step %d: sheet loss %.6e / %.6e W, force z %.6e / %.6e N, B at P %.6e / %.6e T"
              % (k + 1, coil[0][k], moved[0][k], coil[1][k][2], moved[1][k][2], coil[2][k][k][5], moved[2][k][0][5]))
    compare("carried mesh, sheet loss", [([moved[0][k]], [coil[0][k]]) for k in range(STEPS)])
    compare("carried mesh, sheet force", [(moved[1][k][:3], coil[1][k][:3]) for k in range(STEPS)])
    compare("carried mesh, B at P", [(moved[2][k][0][3:6], coil[2][k][k][3:6]) for k in range(STEPS)])
    # The loop and the mesh turned together against the standing run.
    angles = [math.radians(DEGREES * k) for k in range(1, STEPS + 1)]
    current = lambda text: qvlib.with_card(text, "* MESH * CURRENT *", "0 1 0 0 0 0 0 0 0 0 0 0")
    turned = results(qvlib.run(exe, os.path.join(work, "turned"),
                               current(control(1, 1, DEGREES / DT, [P], TURN)), mesh), "turned")
    still = results(qvlib.run(exe, os.path.join(work, "still"),
                              current(control(0, 0, 0.0, [turn(-a, P) for a in angles])), mesh), "still")
    for k, a in enumerate(angles):
        print("turned %g deg: sheet loss %.6e W, force %s N, turned standing force %s N"
              % (DEGREES * (k + 1), turned[0][k], ["%.5e" % v for v in turned[1][k][:3]],
                 ["%.5e" % v for v in turn(a, still[1][k][:3])]))
    compare("turned, sheet loss", [([turned[0][k]], [still[0][k]]) for k in range(STEPS)])
    compare("turned, sheet force", [(turned[1][k][:3], turn(a, still[1][k][:3])) for k, a in enumerate(angles)])
    compare("turned, B at P", [(turned[2][k][0][3:6], turn(a, still[2][k][k][3:6])) for k, a in enumerate(angles)])
    # The sheets' current densities of the current file, turned with the mesh.
    J_turned, J_still = current_rows(os.path.join(work, "turned")), current_rows(os.path.join(work, "still"))
    if len(J_turned) != STEPS or len(J_still) != STEPS or not J_still[0] or set(J_turned[0]) != set(J_still[0]):
        qvlib.fail("the current files hold other steps or elements")
    compare("turned, sheet J of the current file",
            [(J_turned[k][e], turn(a, J_still[k][e])) for k, a in enumerate(angles) for e in J_still[k]])
    compare("global motion at rest, sheet loss",
            [([runs["at_rest"][0][k]], [runs["standing"][0][k]]) for k in range(STEPS)])
    if failures:
        qvlib.fail("; ".join(failures))
    print("thin conductor carried: passed")


if __name__ == "__main__":
    qvlib.main(body)
