"""Sliding surface (MOTION 2) in AC runs: a 90-degree sector of a rotor
(r 0.2 .. 0.5 m) inside a stator (r 0.5 .. 0.8 m), the sliding cylinder
r = 0.5 with eight grid positions per sector (one per mesh cell). The
stator holds a magnet block beside the face, driven sinusoidally (a
phasor source along the face's grid rows too); the rotor holds a
conducting block away from the face.

The frequency-domain model of a rotor turning at slip s sees its
conductors at the slip frequency s w: the conductivity term of rotor
elements is j s w sigma. So:

- slip 1: the rotor conductor is at rest relative to the field; the run
  must equal the AC run of the conforming sector (no sliding face) whose
  rotor materials are turned to the same position, to the solver's
  tolerance;
- slip s: the system is the slip-1 system with the rotor conductivity
  scaled by s, so B must equal that run's; the rotor loss, taken with the
  rotor's own frequency (|J|^2 / 2 sigma, J = -j s w sigma A), is s times
  the loss of that run (rotor loss = slip times the power across the gap);
- at low slip the eddy currents hardly react on the field, so the loss
  goes as s^2: doubling a small slip gives four times the loss, and at
  slip 1 the reaction keeps the loss below the s^2 law."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector
from sector import FACE_MAT, SECTOR, STEP, T_CELLS

MAGNET, AIR, CONDUCTOR = 1, 3, 4
SIGMA, FREQUENCY = 1.0e6, 50.0
BR = (math.cos(math.radians(34.0)), math.sin(math.radians(34.0)), 0.0)


def material(turn_deg):
    """Stator: a magnet block on the face; rotor: a conducting block at
    the inner radius, turned by turn_deg."""
    def pick(r, t, z):
        if r > 0.5:
            return MAGNET if 22.5 < t < 45.0 and r < 0.65 else AIR
        return CONDUCTOR if 0.0 < (t - turn_deg) % SECTOR < 45.0 and r < 0.35 else AIR
    return pick


def base_text(sigma, average):
    source = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
              "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
              "%d 0 %r %r %r\n" % ((MAGNET,) + BR))
    text = qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (AIR, 0, 0, 1.0), (CONDUCTOR, 0, 0, 1.0)],
                               source=source, iccg_conv=1.0e-13, energy=0)
    text = text.replace("%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, sigma))
    # The phases of the field, or the one-cycle Joule heat.
    text = qvlib.ac_input(text, FREQUENCY, average=average, print_heat=average)
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_text(sigma, slip, turn_deg, average=0):
    """The AC run with the rotor at turn_deg (the motion's position at time
    0) and slip SUBERI_S."""
    text = qvlib.with_card(base_text(sigma, average), "* STATIC", "0 0 1 0 2 0 0 0")
    return sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, turn_deg, slip=slip)


def conforming_text(sigma, average=0):
    return sector.conforming_sector(base_text(sigma, average), SECTOR)


def phase_rows(rundir):
    return sector.phase_rows(rundir)


def run_dir(work, name, turn_deg, sliding):
    """The meshes of one run: the rotor mesh at rest (the motion turns it),
    or the conforming sector turned by turn_deg."""
    rundir = os.path.join(work, name)
    sector.write_meshes(rundir, material(0.0 if sliding else turn_deg), sliding)
    return rundir


def run(exe, work, name, text, turn_deg, sliding=True):
    """The fields at the phases of one run (AVERAGE 0) and the one-cycle
    Joule heat of the same run with AVERAGE 1."""
    rundir = run_dir(work, name, turn_deg, sliding)
    qvlib.run(exe, rundir, text(0))
    average = run_dir(work, name + "_average", turn_deg, sliding)
    qvlib.run(exe, average, text(1))
    return phase_rows(rundir), qvlib.ac_joule_loss(average)["TOTAL"][0]


def compare(a, b, what, tolerance):
    if set(a) != set(b):
        qvlib.fail("%s: the runs give other phases or elements" % what)
    worst = max(max(abs(a[p][e][i] - b[p][e][i]) for e in b[p] for i in range(3)) for p in b)
    largest = max(max(abs(v) for e in b[p] for v in b[p][e]) for p in b)
    print("%s: %d phases, largest |B| %.4e T, largest difference %.2e T" % (what, len(b), largest, worst))
    if largest < 1e-3 or worst > tolerance * largest:
        qvlib.fail("%s: B differs by %.3e T (allowed %.1e)" % (what, worst, tolerance * largest))


def relative(a, b):
    return abs(a - b) / abs(b)


def impedance_surface(text):
    """The control input with one impedance surface material (id 7)."""
    text = text.replace("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 1\n")
    return text.replace("* SOURCE *\n", "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n7 1 1e6 1 0 0\n"
                        "* SOURCE *\n", 1)


def main(exe, work):
    # Slip 1 against the conforming sector, the rotor at two positions.
    losses = {}
    for k in (0, 3):
        turn = k * STEP
        sliding, p_sliding = run(exe, work, "slip1_turn%d" % k, lambda a: sliding_text(SIGMA, 1.0, turn, a), turn)
        conforming, p_conforming = run(exe, work, "conforming_turn%d" % k, lambda a: conforming_text(SIGMA, a), turn, False)
        compare(sliding, conforming, "slip 1, rotor turned %d grid steps, against the conforming sector" % k, 2e-8)
        print("    rotor loss %.6e W, conforming %.6e W" % (p_sliding, p_conforming))
        # The native meshes give nine significant digits per coordinate, so
        # the turned conforming mesh stands 1e-8 off the turned rotor.
        if p_conforming <= 0.0 or relative(p_sliding, p_conforming) > 1e-7:
            qvlib.fail("slip 1: loss %.9e W against %.9e W" % (p_sliding, p_conforming))
        losses[k] = p_sliding
    if relative(losses[3], losses[0]) < 1e-3:
        qvlib.fail("turning the rotor by three grid steps left the loss unchanged")
    # Slip s against slip 1 with the rotor conductivity scaled by s.
    for s in (0.05, 0.3):
        slipped, p_slip = run(exe, work, "slip%g" % s, lambda a: sliding_text(SIGMA, s, 0.0, a), 0.0)
        scaled, p_scaled = run(exe, work, "slip1_sigma%g" % s, lambda a: sliding_text(SIGMA * s, 1.0, 0.0, a), 0.0)
        compare(slipped, scaled, "slip %g against slip 1 with sigma times %g" % (s, s), 1e-9)
        print("    rotor loss %.6e W = %g x %.6e W (ratio %.9f)" % (p_slip, s, p_scaled, p_slip / (s * p_scaled)))
        if relative(p_slip, s * p_scaled) > 1e-9:
            qvlib.fail("slip %g: rotor loss %.9e W, not slip times %.9e W" % (s, p_slip, p_scaled))
    # Low slip: loss proportional to s^2.
    p = {}
    for s in (0.002, 0.004):
        rundir = run_dir(work, "low_slip%g" % s, 0.0, True)
        qvlib.run(exe, rundir, sliding_text(SIGMA, s, 0.0, 1))
        p[s] = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
    ratio = p[0.004] / p[0.002]
    print("low slip: loss at 0.004 / loss at 0.002 = %.6f (s^2 law: 4); slip 1 / (s^2 law from 0.002) = %.4f"
          % (ratio, losses[0] / (p[0.002] / 0.002 ** 2)))
    if abs(ratio - 4.0) > 4e-3:
        qvlib.fail("low slip: loss ratio %.6f, not 4" % ratio)
    if not losses[0] < 0.99 * p[0.002] / 0.002 ** 2:
        qvlib.fail("slip 1: the eddy currents' reaction does not reduce the loss below the s^2 law")
    print("sliding surface AC: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
