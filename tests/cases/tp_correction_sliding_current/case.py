"""Time-periodic correction of sliding-surface runs with surface-current
sources and the scalar potential of conductors (POTENTIAL 2).

The sector of ../sliding_surface_current (stator bar and loop fed by SUFCUR
series 1 and 2, a conducting block in the rotor), its conductors at
SIGMA, so that the start-up decays with a time constant of about seven
passes of the rotor over the sector (N steps, one grid step each). The
sources are sinusoids:

- periodic sector, currents of period N steps: the field repeats itself
  after N steps in both meshes; corrected every N steps (N_CORRECT N);
- anti-periodic sector (SYMMETRICITY 1), the loop on a CIRCUIT whose supply
  voltage has a period of 2 N steps: the stator's field changes sign
  after N steps, the rotor's repeats itself (it has passed one pitch);
  corrected every half period (N_CORRECT -N).

Against the last block of N steps of a long uncorrected run (60 blocks,
the periodic state; its last blocks of one parity agree to 1e-5 of the
peak field), every step's field at the element centres of the corrected
run's fourth block lies within 1e-3 of the peak, where the uncorrected
run's fourth block is still more than 5e-3 off. A correction by phases
(TP_EEC_OPTION 3) whose phases are the bar, the loop and the block, which
no shift maps onto each other, stops before the first step.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib
import sector

cur = qvlib.sibling_case("sliding_surface_current", "sliding_surface_current_case")
sup = qvlib.sibling_case("sliding_surface_current_supplied", "sliding_surface_current_supplied_case")
base, src = cur.base, cur.src
cur.SIGMA = 2.0e7
N, DT = cur.T_CELLS, cur.DT
LONG, SHORT = 60, 4
CONST = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
         "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def sine(time_id, amplitude, period):
    return ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
            "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (time_id, amplitude, period))


def run_input(blocks, anti, n_correct=0, option=0):
    """anti: the anti-periodic sector with the loop on the CIRCUIT."""
    steps = blocks * N
    period = (2 if anti else 1) * N * DT
    t = qvlib.swap(cur.text(block_sigma=cur.SIGMA), CONST, sine(1, 1.0, period))
    if anti:
        t = qvlib.swap(t, sup.LOOP_CARD, sup.SUPPLIED_CARD)
        t = qvlib.swap(t, "*END of SOURCE *", sup.CIRCUIT + "*END of SOURCE *")
    t = sector.sliding_sector(t, N, cur.FACE_MAT, cur.SECTOR, 0.0, cur.STEP / DT)
    if anti:
        t = qvlib.swap(t, "\n2 0 %d %d 0 0 1 0\n" % (N, cur.FACE_MAT), "\n2 1 %d %d 0 0 1 0\n" % (N, cur.FACE_MAT))
        t = qvlib.swap(t, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
        t = qvlib.swap(t, "* MOTION *  NO_MOTIONS", sine(3, sup.V0, period) + "* MOTION *  NO_MOTIONS")
    t = base.steps_input(t, steps, True, motion=2, ramp=False)
    t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 %r 1 0 %d 0 %d 0 0" % (steps, DT, n_correct, option))
    return qvlib.with_card(t, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 1.0 0 0")


def blocks_of(exe, rundir, text, blocks):
    src.mesh_dir(rundir, 0.0, True, cur.material(0.0), cur.surfaces())
    qvlib.run(exe, rundir, text)
    rows = base.step_rows(rundir)
    if len(rows) != blocks * N:
        qvlib.fail("%s: %d field records for %d steps" % (rundir, len(rows), blocks * N))
    steps = [rows[t] for t in sorted(rows)]
    return [steps[k * N:(k + 1) * N] for k in range(blocks)]


def off(a, b):
    """Largest difference of B over a block's steps and elements, relative
    to the largest B of b."""
    peak = max(max(abs(v) for v in r[p]) for r in b for p in r)
    return max(max(abs(x[p][i] - y[p][i]) for i in range(3)) for x, y in zip(a, b) for p in y) / peak


def form(exe, work, name, anti):
    plain = blocks_of(exe, os.path.join(work, name + "_long"), run_input(LONG, anti), LONG)
    state = plain[-1]
    settled = off(plain[-3], state)
    corrected = blocks_of(exe, os.path.join(work, name + "_corrected"),
                          run_input(SHORT, anti, -N if anti else N), SHORT)
    # Blocks of the parity of the last one: the fourth and the sixtieth.
    got, before = off(corrected[SHORT - 1], state), off(plain[SHORT - 1], state)
    print("%s: long run's last blocks of one parity %.2e apart; fourth block: corrected %.2e, uncorrected %.2e off "
          "the periodic state" % (name, settled, got, before))
    if settled > 1e-5:
        qvlib.fail("%s: the long run has not settled (%.3e)" % (name, settled))
    if before < 5e-3:
        qvlib.fail("%s: the uncorrected run is periodic already (%.3e)" % (name, before))
    if got > 1e-3:
        qvlib.fail("%s: the corrected run's fourth block is %.3e off the periodic state" % (name, got))


def refusals(exe, work):
    t = run_input(1, False, N, 3).replace(
        "* INITIAL_STEP * LAST_STEP", "* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * "
        "NO_POLES_IN_MESH *\n1 0 %r 0\n* MAT_ID_NOS *\n%d\n* MAT_ID_NOS *\n%d\n* MAT_ID_NOS *\n%d\n"
        "* INITIAL_STEP * LAST_STEP" % (1.0 / (N * DT), cur.BAR, cur.LOOP, cur.BLOCK), 1)
    rundir = os.path.join(work, "phases_not_matched")
    src.mesh_dir(rundir, 0.0, True, cur.material(0.0), cur.surfaces())
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(t)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    out = os.path.join(rundir, "output")
    if r.returncode != 1 or "**** elements in properties are not polynominal." not in r.stderr or (
            os.path.exists(out) and "Power Sources" in open(out).read()):
        qvlib.fail("phases not matched: status %d, stderr %s" % (r.returncode, r.stderr[-300:]))
    print("phases that no shift maps onto each other: stopped before the first step")


def main(exe, work):
    form(exe, work, "periodic", False)
    form(exe, work, "anti-periodic on a circuit", True)
    refusals(exe, work)
    print("time-periodic correction of sliding runs with surface currents: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
