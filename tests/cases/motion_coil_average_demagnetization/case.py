"""The demagnetization (MAGNETIZATION 2) of the period averages (AVERAGE 1)
of a run whose COIL moves.

The nonlinear magnet sphere of ../magnet_nonlinear_sphere (irreversible
demagnetization past the knee of its curve) in the uniform field B0(t) of a
UNIF source, the source now carried by a motion along x (0.3 sin(2 pi t / 3
s) m): a uniform field is the same wherever its source stands, so each step
is still the sphere's load-line problem, B = 3 B0 - 2 mu0 H inside. Three
static steps, B0 = 0, -0.3 T, 0:
- the mean B inside meets the load line's B1, B2 and B3 as in the fixed run,
  and B3 / B1 = 1 - dBr / Br (the recoil line through the lowest point);
- the period average over the three steps (static steps: the
  demagnetization replay of stored steps) writes per element the largest
  ratio, permeance and lost fraction of the steps' own magnetization files
  (the time-step replay of the same run), and the mean lost fraction is
  1 - B3 / B1 of the fields;
- the same field as transient steps averaged over steps 2 and 3 (the memory
  taking in step 1 first) writes the maxima of the static steps 2 and 3.
The demagnetization of such averages used to stop at input."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

sphere = qvlib.sibling_case("magnet_nonlinear_sphere", "sphere_case")
swap = qvlib.swap
MOTION = ("* TIME_ID * OPTION *\n3 0\n*   C0 .. C6   *\n0 0 0 0.3 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 3 0\n"
          "* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
          "COORD_ID *\n1 3 0 0 0 0\n* GLOBAL_MOTION_ID *\n0\n")


def moving_text():
    """The sphere's three static steps with the UNIF source carried by motion 1."""
    text = qvlib.control_input(materials=[(1, 0, 0, sphere.MU_R), (2, 1, 0, 1.0)], source=sphere.SOURCE, nonlinear=1,
                               curves=sphere.CURVES)
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "3 0.0 1.0 1 0 0 0 0 0 0\n")
    text = swap(text, "1 1 1 0 0 0 0\n", "1 3 1 0 0 0 0\n")
    text = swap(text, "0 0 3 0 0 0 0 0 0 0 0 0\n", "0 0 3 0 0 0 0 0 2 0 0 0\n")
    text = swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")],
                swap(sphere.TIME, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n") + MOTION)
    text = swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n1 0 0 0 1 1 0 0\n")
    return swap(text, "\nCOIL 1 1 1 0 0 1 0\n", "\nCOIL 1 1 1 1 0 1 0\n")


def transient_interval_maxima(exe, work, text, mesh, steps):
    """The same field as transient steps (no conductor, THETA 1: every step
    solves the static problem of its time), the source still moving,
    averaged with STEP_INTERVAL 2 over steps 2 and 3: the maxima of the
    static steps 2 and 3."""
    text = swap(text, "* STEADY_CURRENT *\n1 0 0 0 1 1 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 1 1 0 0\n")
    text = swap(text, "1e-08 1.0 100 1000 0 0 0 0 0\n", "1e-08 1.0 100 1000 0 1 0 0 0\n")
    text = swap(text, "1 3 1 0 0 0 0\n", "2 3 2 1 0 0 0\n")
    text = swap(text, "POST_FFT *\n2 1 0 0 0 1", "POST_FFT *\n2 1 0 0 1 1")
    text = sphere.averaged_switches(text)
    got = sphere.averaged_set(exe, os.path.join(work, "sphere_transient_average"), text, mesh, steps[1:3])
    print("transient interval of steps 2-3: %d elements equal the static maxima" % len(got))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = moving_text()
    rundir = os.path.join(work, "sphere")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "sphere.bdf")
    qvlib.gmsh_mesh(os.path.join(HERE, "..", "analysis_lib", "sphere.geo"), mesh, h=sphere.H_SIZE)
    qvlib.run(exe, rundir, text, mesh)
    fields = sphere.steps_of(os.path.join(rundir, "magnetic"), sphere.magnetic_row)
    demag = sphere.steps_of(os.path.join(rundir, "magnetization"), sphere.demag_row)
    if len(fields) != 3 or len(demag) != 3:
        qvlib.fail("%d magnetic and %d magnetization steps, not 3" % (len(fields), len(demag)))
    b = []
    for rows in fields:
        inner = [r[1] for r in rows.values() if r[0] == 1 and math.sqrt(sum(v * v for v in r[1][:3])) < 0.5]
        b.append(sum(r[5] for r in inner) / len(inner))
    b1, b2, b3, dbr = sphere.analytic()
    print("B inside: %.5f %.5f %.5f T; load line %.5f %.5f %.5f T" % (b[0], b[1], b[2], b1, b2, b3))
    for got, want, tol, what in ((b[0], b1, 0.02, "step 1"), (b[1], b2, 0.05, "step 2"), (b[2], b3, 0.03, "step 3")):
        if abs(got - want) > tol * want:
            qvlib.fail("%s: B inside %.5f T, load line %.5f T (tolerance %.0f %%)" % (what, got, want, 100 * tol))
    ratio = b[2] / b[0]
    print("B3 / B1 = %.5f, recoil through the lowest point 1 - dBr / Br = %.5f" % (ratio, 1.0 - dbr / sphere.BR))
    if abs(ratio - (1.0 - dbr / sphere.BR)) > 0.015:
        qvlib.fail("step 3 is not on the recoil line through the lowest point of step 2")
    if max(v[2] for v in demag[1].values()) <= 0.0:
        qvlib.fail("step 2 lost no remanence")
    sphere.interval_maxima(exe, work, text, mesh, demag, 1.0 - ratio)
    transient_interval_maxima(exe, work, text, mesh, demag)
    print("moving-coil average demagnetization: passed")


if __name__ == "__main__":
    qvlib.main(body)
