"""Conductor series of a CIRCUIT whose conductors touch the sliding surface
(MOTION 2): the bars of ../sliding_conductor_sources_on_face (stator
PHICOIL and SDEFCOIL at r 0.5 .. 0.6, the rotor's DCCURR at r 0.4 .. 0.5,
turning with the rotor), each on a voltage supply of V0 and of conductivity
SERIES_SIGMA. The bars' edges on the face carry no unknowns of their own:
the series' load of unit current on the face's grid unknowns, at the
rotor's present position, is the part of the supply's coupling column and
flux-linkage row that moves with the rotor.

Static runs turned by k grid steps give the conforming sector's (no
sliding face, rotor turned as far) field and each series' current (V0 / R
of its bar, R = L / (sigma A)) and flux linkage. A transient run with such
a series stops right after the mesh is read."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

on_face = qvlib.sibling_case("sliding_conductor_sources_on_face", "sliding_conductor_sources_on_face_case")
# The series runs of the bars off the face, on the meshes with the bars on it.
series = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_series_case")
series.mesh_dir = lambda rundir, turn, sliding, pick=None, faces=None: on_face.mesh_dir(rundir, turn, sliding, pick)
series.bar_material = on_face.material


MESSAGE = ("of the conductor of source series 2 touches a sliding surface, and a CIRCUIT drives the source in a "
           "transient or AC run")


def transient_stops(exe, work):
    rundir = os.path.join(work, "transient_stops")
    on_face.mesh_dir(rundir, 0.0, True)
    text = series.sector.sliding_sector(series.text(circuit=series.CIRCUIT), series.T_CELLS, series.FACE_MAT,
                                        series.SECTOR, 0.0, series.STEP)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(series.base.steps_input(text, 2, True, ramp=False))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    if r.returncode != 1 or MESSAGE not in r.stderr or os.path.exists(os.path.join(rundir, "magnetic")):
        qvlib.fail("transient run: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    print("transient run: stopped before the solve (%s)" % MESSAGE)


def main(exe, work):
    series.circuit_series(exe, work, "circuit", series.CIRCUIT,
                          ohm_bars=((0, on_face.STATOR_ON_FACE), (2, on_face.ROTOR_ON_FACE)), transient=False)
    transient_stops(exe, work)
    print("sliding conductor series on the face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
