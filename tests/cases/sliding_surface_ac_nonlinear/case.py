"""Sliding surface (MOTION 2) in nonlinear AC runs (AC 1, NON_LINEAR 1,
Newton-Raphson on the first harmonic): a 90-degree sector of a rotor
(r 0.2 .. 0.5 m) inside a stator (r 0.5 .. 0.8 m), the sliding cylinder
r = 0.5 with eight grid positions per sector (one per mesh cell). The rotor
carries a magnet block beside the face, driven sinusoidally (Mz = M0
cos wt), and a ring of conducting saturating iron at its inner radius; the
stator carries a tooth of the same iron on the face, so nonlinear elements
lie along the face on the fixed side and their tangent terms reach the
grid unknowns.

- Slip 1: the rotor's conductors see the supply frequency, the system is
  that of the conforming sector (no sliding face) whose rotor materials are
  turned by k cells and solved afresh; both Newton iterations converge to
  the one discrete solution, so every element's B agrees at every phase to
  the convergence (1e-9 of the largest |B|, beyond the nine significant
  digits of the mesh coordinates and of the result file). The iron must
  saturate at its peak (else the check proves nothing nonlinear) and its
  eddy currents must put the field out of phase.
- Slip s: the rotor's conductors at s w give the system of slip 1 with the
  rotor conductivity times s; B must equal that run's.
- The fixed point of the law's reluctivity (NON_LINEAR_METHOD 1) gives
  Newton's B."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector
from sector import FACE_MAT, SECTOR, STEP, T_CELLS

MAGNET, IRON, AIR, STATOR_IRON = 1, 2, 3, 5
MU_I = sector.MU_I
FREQUENCY, SIGMA = 50.0, 5.0e3
TURNS = (0, 3)


def material(turn_deg):
    def pick(r, t, z):
        if r > 0.5:
            return STATOR_IRON if 22.5 < t < 56.25 and r < 0.65 else AIR
        if r < 0.35:
            return IRON if 0.0 < (t - turn_deg) % SECTOR < 67.5 else AIR
        return MAGNET if 0.0 < (t - turn_deg) % SECTOR < 22.5 else AIR
    return pick


def base_text(sigma):
    source = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
              "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n%d 0 0.0 0.0 1.0\n" % MAGNET)
    static = qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 1, 1000.0), (AIR, 0, 0, 1.0),
                                            (STATOR_IRON, 0, 1, 1000.0)],
                                 source=source, iccg_conv=1.0e-13, energy=0, newton_conv=1.0e-11,
                                 newton_iterations=60, curves=sector.curve_cards())
    card = "%d 0 1 0 1000 0 0 0 0 0\n" % IRON
    if card not in static:
        qvlib.fail("no iron card %r" % card)
    static = static.replace(card, "%d 0 1 %r 1000 0 0 0 0 0\n" % (IRON, sigma), 1)
    text = qvlib.ac_input(static, FREQUENCY, average=0, print_heat=0, phases=(0.0, 360.0, 30.0))
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 0 0 0 1 0")
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_text(turn_deg, slip=1.0, sigma=SIGMA):
    text = qvlib.with_card(base_text(sigma), "* STATIC", "0 0 1 0 2 1 0 0")
    return sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn_deg, slip=slip)


def conforming_text():
    text = qvlib.with_card(base_text(SIGMA), "* STATIC", "0 0 1 0 0 1 0 0")
    return sector.conforming_sector(text, SECTOR)


def phase_rows(rundir):
    """{phase line: {position in the sector: (material, B)}} of the
    element-centre magnetic file, rotor rows where the rotor stands."""
    steps = sector.phase_rows(rundir, with_material=True)
    if len(steps) != 13:
        qvlib.fail("%s: %d phases in the magnetic file, not 13 (0 to 360 degrees)" % (rundir, len(steps)))
    return steps


def run(exe, work, name, text, turn_deg, sliding=True):
    rundir = os.path.join(work, name)
    sector.write_meshes(rundir, material(0.0 if sliding else turn_deg), sliding)
    qvlib.run(exe, rundir, text)
    return phase_rows(rundir)


def magnitude(b):
    return math.sqrt(sum(v * v for v in b))


def compare(a, b, what):
    """B of every element at every phase: to the Newton convergence, beyond
    the nine significant digits of the coordinates and of the file."""
    if set(a) != set(b) or any(set(a[p]) != set(b[p]) for p in b):
        qvlib.fail("%s: the runs give other phases or elements" % what)
    if any(a[p][e][0] != b[p][e][0] for p in b for e in b[p]):
        qvlib.fail("%s: other materials than the reference" % what)
    worst = max(max(abs(u - v) for u, v in zip(a[p][e][1], b[p][e][1])) for p in b for e in b[p])
    largest = max(max(abs(v) for v in b[p][e][1]) for p in b for e in b[p])
    tolerance = 1e-9 * largest + 1.5e-8 * largest
    print("%s: %d phases, largest |B| %.4f T, largest difference %.2e T (allowed %.1e)"
          % (what, len(b), largest, worst, tolerance))
    if worst > tolerance:
        qvlib.fail("%s: B differs by %.3e T" % (what, worst))


def saturated_and_lagging(rows, what):
    """The iron saturates at its peak (secant mu_r far below the curve's
    initial one) and its field is not in phase everywhere (eddy currents):
    the phase at which |B| peaks differs between elements."""
    iron = {e for p in rows for e in rows[p] if rows[p][e][0] in (IRON, STATOR_IRON)}
    peak = max(magnitude(rows[p][e][1]) for p in rows for e in iron)
    mu = sector.secant_mu_r(peak)
    peaks = {max(rows, key=lambda p: magnitude(rows[p][e][1])) for e in iron if rows[next(iter(rows))][e][0] == IRON}
    print("%s: iron peak |B| %.4f T, secant mu_r %.1f; the rotor iron peaks at %d phases" % (what, peak, mu, len(peaks)))
    if mu > MU_I / 10:
        qvlib.fail("%s: the iron does not saturate (secant mu_r %.1f at its largest |B|)" % (what, mu))
    if len(peaks) < 2:
        qvlib.fail("%s: the rotor iron's field is in phase everywhere (no eddy currents)" % what)


def main(exe, work):
    for k in TURNS:
        sliding = run(exe, work, "sliding_%d" % k, sliding_text(k * STEP), k * STEP)
        conforming = run(exe, work, "conforming_%d" % k, conforming_text(), k * STEP, False)
        saturated_and_lagging(conforming, "conforming sector turned by %d grid steps" % k)
        compare(sliding, conforming, "slip 1, rotor turned by %d grid steps, against the conforming sector" % k)
    s = 0.6
    slipped = run(exe, work, "slip", sliding_text(STEP, slip=s), 0.0)
    scaled = run(exe, work, "slip1_sigma", sliding_text(STEP, sigma=SIGMA * s), 0.0)
    compare(slipped, scaled, "slip %g against slip 1 with sigma times %g" % (s, s))
    # The fixed point of the law's reluctivity (NON_LINEAR_METHOD 1) reaches
    # Newton's solution with sliding surfaces. (The vacuum's, -1, contracts by
    # about 1 - 1/mu_r per iteration: too slowly for this iron.)
    newton = run(exe, work, "sliding_newton_0", sliding_text(0.0), 0.0)
    fixed = run(exe, work, "sliding_fixed_point",
                qvlib.with_card(sliding_text(0.0), "* NON_LINEAR_CONV", "1e-11 1.0 200 0 0 0 0 1"), 0.0)
    compare(fixed, newton, "slip 1, NON_LINEAR_METHOD 1 against Newton")
    print("sliding surface AC nonlinear: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
