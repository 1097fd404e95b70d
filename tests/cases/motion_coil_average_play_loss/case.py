"""The play-model hysteresis loss (print IRON_LOSS 3) of the period averages
(AVERAGE 1) of a run whose COIL moves.

The play-model toroid of ../hysteresis_play_toroid, its long straight
conductor (the COIL on the axis, 100 m long) now moving along its own axis as
Z(t) = 0.05 sin(2 pi t / 0.7 s) m: every step stores the conductor's own
source potential where it stands. Ampere's law still gives H = I / (2 pi r)
in the core (the ends stay 50 m away), so the loss the averaging run prints
for the second period times the period must equal the sum over the core
elements of volume times the area of the B-H loop (B of the time-step replay
of the same run) within 1 %, and the per-element losses of its "iron_loss"
file must sum to it. The play-model loss of such averages used to stop at
input."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

toroid = qvlib.sibling_case("hysteresis_play_toroid", "toroid_case")
swap = qvlib.swap
MOTION = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
          "0 0 0 0.05 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0.7 0\n"
          "* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
          "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")


def moving(text):
    """The conductor carried along the axis by motion 1 (time function 2)."""
    text = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 1 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 1 1 0 0\n")
    text = swap(text, "\nCOIL 1 1 1 0 0 1 0\n", "\nCOIL 1 1 1 1 0 1 0\n")
    text = swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    return swap(text, "* NO_CURVES *", MOTION + "* NO_CURVES *")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    rundir = os.path.join(work, "toroid")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "toroid.bdf")
    qvlib.gmsh_mesh(os.path.join(HERE, "..", "hysteresis_play_toroid", "toroid.geo"), mesh, T=toroid.T,
                    r1=toroid.R1, r2=toroid.R2, R=toroid.R)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(toroid.shape_file())
    doc = qvlib.run(exe, rundir, moving(toroid.control(True)), mesh)
    loss = toroid.printed_loss(doc, rundir)
    text = open(os.path.join(rundir, "output"), errors="replace").read()
    if "Total iron loss  in regions (PlayModel)" not in text:
        qvlib.fail("%s: no play-model loss listing in the output file" % rundir)
    averaged = os.path.join(work, "averaged")
    shutil.copytree(rundir, averaged)
    # The steps of the second period replayed into the magnetic file.
    qvlib.run(exe, rundir, moving(toroid.control(False)))
    energy = toroid.loop_energy(rundir, mesh, toroid.I0)
    toroid.check("moving conductor", loss * toroid.PERIOD, energy)
    toroid.check_data_set(averaged, mesh, loss, energy)
    print("moving-coil play-model loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
