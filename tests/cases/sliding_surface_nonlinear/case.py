"""Sliding surface (MOTION 2) in nonlinear static and transient runs
(NON_LINEAR 1, Newton-Raphson, and the fixed points): a 90-degree sector of a rotor (r 0.2 .. 0.5 m) inside a
stator (r 0.5 .. 0.8 m), the sliding cylinder r = 0.5 with eight grid
positions per sector (one per mesh cell). The rotor carries a magnet block
(Br along z, which a turn about z leaves as it is) beside the face and a
ring of saturating iron at its inner radius; the stator carries a tooth of
the same iron on the face, so nonlinear elements lie along the face on the
fixed side.

The rotor turned by k grid steps must give the field of the conforming
sector (no sliding face) whose rotor materials are turned by k cells and
solved afresh: both Newton iterations converge to the one discrete
solution, so every element's B agrees to the convergence (1e-9 of the
largest |B|, beyond the nine significant digits of the mesh coordinates
and of the result file), also when one run turns the rotor from step to
step. The iron must saturate (the check means nothing on the linear part
of the curve).

A transient run without conductors whose magnet grows from zero (M = t M0,
dt 1) while the rotor turns one grid step per unit time: the start x = 0 is
the solution at t = 0, and each step's residual is -(1 - theta)/theta times
the last one's, so every step solved to convergence is the static field of
its magnetization and position: step k must equal the conforming sector
turned by k grid steps with the magnet at k M0, solved afresh by Newton."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector
from sector import FACE_MAT, SECTOR, STEP, T_CELLS

MAGNET, IRON, AIR = 1, 2, 3
MU_I = sector.MU_I
TURNS = (0, 1, 3)


def material(turn_deg):
    def pick(r, t, z):
        if r > 0.5:
            return IRON if 22.5 < t < 56.25 and r < 0.65 else AIR
        if r < 0.35:
            return IRON if 0.0 < (t - turn_deg) % SECTOR < 67.5 else AIR
        return MAGNET if 0.0 < (t - turn_deg) % SECTOR < 22.5 else AIR
    return pick


def base_text():
    cards = sector.curve_cards()
    source = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
              "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n%d 0 0.0 0.0 1.0\n" % MAGNET)
    text = qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 1, 1000.0), (AIR, 0, 0, 1.0)],
                               source=source, iccg_conv=1.0e-13, energy=0, nonlinear=1, newton_conv=1.0e-11,
                               newton_iterations=60, curves=cards)
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_text(turn_deg, steps=1):
    """The static run whose rotor stands at turn_deg, or turns by one grid
    step per unit time from 0 at the times 0 .. steps - 1."""
    text = qvlib.with_card(base_text(), "* STATIC", "1 0 0 0 2 1 0 0")
    if steps > 1:
        text = qvlib.with_card(text, "* NO_STEPS", "%d -1.0 1.0 1 0 0 0 0 0 0" % steps)
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    return sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn_deg, STEP if steps > 1 else 0.0)


def conforming_text(magnet_scale=1.0):
    """The conforming sector, its magnet at magnet_scale times M0."""
    text = base_text()
    if magnet_scale != 1.0:
        text = qvlib.swap(text, TIME_FUNCTION_1 % "1", TIME_FUNCTION_1 % repr(magnet_scale))
    return sector.conforming_sector(text, SECTOR)


TIME_FUNCTION_1 = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "%s 0 0 0 0 0 0\n")


def transient_text(steps):
    """The transient run at t = 1 .. steps (theta 2/3, dt 1): the magnet's
    time function t, the rotor one grid step per unit time from 0 at t = 0."""
    text = qvlib.with_card(base_text(), "* STATIC", "0 0 0 1 2 1 0 0")
    text = qvlib.swap(text, TIME_FUNCTION_1 % "1", TIME_FUNCTION_1 % "0 1")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    return sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, 0.0, STEP)


def rotated(rows):
    """{position in the sector: (material, B)} of one step's rows (rotor rows
    where the rotor stands), brought into the sector [0, 90)."""
    out = {}
    for mat, x, y, z, bx, by, bz in rows:
        t = math.degrees(math.atan2(y, x)) % 360.0
        q = int(t // SECTOR + 1e-9) if t > 1e-9 else 0
        a = -math.radians(q * SECTOR)
        c, s = math.cos(a), math.sin(a)
        key = (round(c * x - s * y, 6) + 0.0, round(s * x + c * y, 6) + 0.0, round(z, 6))
        out[key] = (mat, (c * bx - s * by, s * bx + c * by, bz))
    return out


def steps_of(rundir):
    steps, rows = {}, None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time"):
            rows = steps.setdefault(float(line.split(",")[1]), [])
            continue
        v = line.replace(",", " ").split()
        if rows is not None and len(v) >= 8 and v[0].isdigit():
            rows.append((int(v[1]),) + tuple(float(a) for a in v[2:8]))
    return {t: rotated(r) for t, r in steps.items()}


def only_step(rundir):
    steps = steps_of(rundir)
    if len(steps) != 1:
        qvlib.fail("%s: %d steps in the magnetic file, not 1" % (rundir, len(steps)))
    return next(iter(steps.values()))


def saturation(rows):
    """The secant relative permeability B / (mu0 H) of the curve at the
    largest |B| in the iron (MU_I on the curve's linear part)."""
    return sector.secant_mu_r(max(math.sqrt(sum(v * v for v in f)) for mat, f in rows.values() if mat == IRON))


def compare(rows, conforming, what):
    """B of every element against the conforming sector: to the Newton
    convergence, beyond the nine significant digits of the mesh coordinates
    and of the result file (each turned component mixes two printed ones)."""
    if set(rows) != set(conforming) or any(rows[p][0] != conforming[p][0] for p in rows):
        qvlib.fail("%s: other elements or materials than the conforming sector" % what)
    worst = max(max(abs(a - b) for a, b in zip(rows[p][1], conforming[p][1])) for p in rows)
    largest = max(max(abs(v) for v in conforming[p][1]) for p in conforming)
    tolerance = 1e-9 * largest + 1.5e-8 * largest
    mu = saturation(conforming)
    print("%s: %d elements, largest |B| %.4f T, secant mu_r %.1f at the iron's largest |B|, largest difference "
          "%.2e T (allowed %.1e)" % (what, len(rows), largest, mu, worst, tolerance))
    if mu > MU_I / 10:
        qvlib.fail("the iron does not saturate (secant mu_r %.1f at its largest |B|)" % mu)
    if worst > tolerance:
        qvlib.fail("%s: B differs from the conforming sector by %.3e T" % (what, worst))


def main(exe, work):
    # Two steps in one run: the second turns the rotor on by one grid step
    # (a new block, Newton iterations from the first step's solution).
    stepsdir = os.path.join(work, "sliding_steps")
    sector.write_meshes(stepsdir, material(0.0))
    qvlib.run(exe, stepsdir, sliding_text(0.0, 2))
    two_steps = steps_of(stepsdir)
    for k in TURNS:
        rundir = os.path.join(work, "sliding_%d" % k)
        sector.write_meshes(rundir, material(0.0))
        qvlib.run(exe, rundir, sliding_text(k * STEP))
        confdir = os.path.join(work, "conforming_%d" % k)
        sector.write_meshes(confdir, material(k * STEP), False)
        qvlib.run(exe, confdir, conforming_text())
        conforming = only_step(confdir)
        compare(only_step(rundir), conforming, "rotor turned by %d grid steps" % k)
        if float(k) in two_steps:
            compare(two_steps[float(k)], conforming, "two-step run, step at %d grid steps" % k)
    if len(two_steps) != 2:
        qvlib.fail("the two-step run wrote %d steps" % len(two_steps))
    # Two threads assemble the nonlinear elements (those along the face
    # among them) into copies of their own: the same field.
    threads = os.path.join(work, "sliding_threads")
    sector.write_meshes(threads, material(0.0))
    qvlib.run(exe, threads, qvlib.with_card(sliding_text(STEP), "* NODE_ORDER", "1 1 0 0 0 0 2 0"))
    one, two = only_step(os.path.join(work, "sliding_1")), only_step(threads)
    worst = max(max(abs(a - b) for a, b in zip(one[p][1], two[p][1])) for p in one)
    print("two threads against one: largest difference %.2e T" % worst)
    if set(one) != set(two) or worst > 1e-9:
        qvlib.fail("two threads give other fields than one (%.3e T)" % worst)
    transient(exe, work)
    fixed_points(exe, work)
    print("sliding surface nonlinear: passed")


def transient(exe, work):
    rundir = os.path.join(work, "transient_sliding")
    sector.write_meshes(rundir, material(0.0))
    qvlib.run(exe, rundir, transient_text(TURNS[-1]))
    steps = steps_of(rundir)
    for k in TURNS[1:]:
        confdir = os.path.join(work, "transient_conforming_%d" % k)
        sector.write_meshes(confdir, material(k * STEP), False)
        qvlib.run(exe, confdir, conforming_text(float(k)))
        compare(steps[float(k)], only_step(confdir),
                "transient step %d (magnet %d M0, rotor %d grid steps on) against the static conforming sector"
                % (k, k, k))


# The fixed points iterate Newton's equations with another matrix: where
# the law is taken at the element centres (MAT_POINTS 0) the field at each
# Gauss point is the centre's corrected by the law's tangent there, whatever
# the method. Each is checked against the conforming sector solved by the
# same method and against Newton's field of it: the fixed point of the
# vacuum's reluctivity (NON_LINEAR_METHOD -1, which contracts for every law;
# that of the laws' secant reluctivity, 1, swings without end in this iron,
# with or without sliding faces), alone and in the fixed-point passes of
# NON_LINEAR 3. (cards, what)
# It crawls beside the unsaturated iron (about 0.9993 an iteration: some
# 21000 to 1e-11), so the static rows go to 1e-12. (Its field took the
# vacuum's reluctivity in the Gauss points' correction before, 0.06 T of
# 0.47 T off Newton's.) The passes of NON_LINEAR 3 cycle about a jump of the
# centre-mode residual and end by Newton's iterations, which hold the centre
# tangents below 1e-4 of the reference, where Newton's own run held none: the
# state they are held at fixes the equation (1.4e-3 T off Newton's field),
# so they are checked against the same passes alone. The transient rows
# take the law at the Gauss points (MAT_POINTS 1), which has no such jump
# (at the centres two paths to step 3 held the tangents at 6e-5 and 5.6e-5
# of their references and came 3.6e-3 T apart).
VACUUM = ("* NON_LINEAR_CONV", "1e-12 1.0 40000 0 0 0 0 -1")
VACUUM_STEPS = ("* NON_LINEAR_CONV", "1e-11 1.0 40000 0 0 0 0 -1")
GAUSS_POINTS = ("* POINTS_IN_1D", "3 7 1")
FIXED_POINTS = (
    ((VACUUM,), "fixed point of the vacuum's reluctivity (NON_LINEAR_METHOD -1)"),
    ((VACUUM, ("* STATIC", "1 0 0 0 %d 3 0 0")), "fixed-point passes (NON_LINEAR 3)"),
)


def with_cards(text, cards, motion):
    for header, values in cards:
        text = qvlib.with_card(text, header, values % motion if "%d" in values else values)
    return text


def fixed_points(exe, work):
    """Static runs of the rotor turned by one grid step, and a transient run
    of three steps, by the fixed-point methods: the field of the conforming
    sector solved by the same method, and in the static runs Newton's."""
    k = TURNS[1]
    newton = only_step(os.path.join(work, "conforming_%d" % k))
    for n, (cards, what) in enumerate(FIXED_POINTS):
        rundir = os.path.join(work, "fixed_point_%d" % n)
        sector.write_meshes(rundir, material(0.0))
        qvlib.run(exe, rundir, with_cards(sliding_text(k * STEP), cards, 2))
        confdir = os.path.join(work, "fixed_point_conforming_%d" % n)
        sector.write_meshes(confdir, material(k * STEP), False)
        qvlib.run(exe, confdir, with_cards(conforming_text(), cards, 0))
        compare(only_step(rundir), only_step(confdir), "%s, rotor turned by %d grid steps" % (what, k))
        if n == 0:
            compare(only_step(rundir), newton, "%s, rotor turned by %d grid steps, against Newton" % (what, k))
    # Transient: the magnet grows while the rotor turns (see transient()).
    rundir = os.path.join(work, "fixed_point_transient")
    sector.write_meshes(rundir, material(0.0))
    qvlib.run(exe, rundir, with_cards(transient_text(TURNS[-1]), (VACUUM_STEPS, GAUSS_POINTS), 2))
    steps = steps_of(rundir)
    # The same transient run on the conforming sector (its rotor standing):
    # each step's old level is the load of the fixed point's own equation.
    standing = os.path.join(work, "fixed_point_transient_standing")
    sector.write_meshes(standing, material(0.0), False)
    text = qvlib.with_card(base_text(), "* STATIC", "0 0 0 1 0 1 0 0")
    text = qvlib.swap(text, TIME_FUNCTION_1 % "1", TIME_FUNCTION_1 % "0 1")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % TURNS[-1])
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % TURNS[-1])
    qvlib.run(exe, standing, with_cards(sector.conforming_sector(text, SECTOR), (VACUUM_STEPS, GAUSS_POINTS), 0))
    standing_steps = steps_of(standing)
    for k in TURNS[1:]:
        confdir = os.path.join(work, "fixed_point_transient_standing_conforming_%d" % k)
        sector.write_meshes(confdir, material(0.0), False)
        qvlib.run(exe, confdir, with_cards(conforming_text(float(k)), (VACUUM_STEPS, GAUSS_POINTS), 0))
        compare(standing_steps[float(k)], only_step(confdir),
                "transient step %d of the standing conforming sector by the fixed point" % k)
    for k in TURNS[1:]:
        confdir = os.path.join(work, "fixed_point_transient_conforming_%d" % k)
        sector.write_meshes(confdir, material(k * STEP), False)
        qvlib.run(exe, confdir, with_cards(conforming_text(float(k)), (VACUUM_STEPS, GAUSS_POINTS), 0))
        compare(steps[float(k)], only_step(confdir),
                "transient step %d by the fixed point of the vacuum's reluctivity" % k)


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
