"""Harmonics (POST_FFT) of a surface-current terminal given as a SUFCUR2
series (no time function of its own) and fed by a CIRCUIT current supply.

The bar of ../sources_surface_current_bar (section A, sigma 1e3 S/m) with its
terminal now the one part of a SUFCUR2 series, the series the one branch of
a CIRCUIT whose current supply (TYPE 0) follows 100 A sin(wt), 50 Hz. As in
../fft_surface_sources the transient run takes three periods of N = 80 steps
of THETA 0.5 and transforms the third; its harmonic of the conducted charge
satisfies i w' q^ = I^ (the terminal's discrete charge balance, w' = (2/dt)
tan(w dt/2)), so order 1 of the current density is J = (w/w') I/A along the
bar at the phase 0 and nothing at 90 degrees, in every bar element (1e-6 of
I/A), and the current file of order 1 is the AC run of the same circuit
within 0.5 % of I/A."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sources_lib"))
import qvlib
from conductor_checks import current_rows, read_mesh

fs = qvlib.sibling_case("fft_surface_sources", "surface_sources_case")
CIRCUIT = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n"
           "1 1 0 2 2 0 0\n* SERIES_IDS *\n7\n* K *\n1\n* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\nEND\n")
STEPS = "3 0.0 1.0e-3 1 0 0 0 0 0 0\n"
TIME = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
        "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
CONV, CONV_NEW = "1.0e-6 1.0 1.2 10 0 0 0 0 0\n", "1.0e-12 1.0 1.2 10 0 %r 0 0 0\n"


def body():
    exe, work = sys.argv[1], sys.argv[2]
    mesh = fs.case_file("sources_surface_current_bar", "pre_geom")
    text = open(fs.case_file("sources_surface_current_bar", "input")).read()
    text = qvlib.swap(text, "SUFCUR 7 1 10 100.0 0 0\n", "* SUFCUR2 * SERIES_NO * NO_PARTS * IN_ROTOR *\nSUFCUR2 7 1 0\n"
                      "* MAT_ID * S_MAT_ID_IN * CURRENT *\n2 10 1.0\n" + CIRCUIT)
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 1 1 0 0 0 0 0 0 0 0 0")

    def run(name, t):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        open(os.path.join(rundir, "pre_geom"), "w").write(open(mesh).read())
        qvlib.run(exe, rundir, t)
        return rundir

    harmonics = run("harmonics", fs.amplitude(fs.transient(text, STEPS, TIME, CONV, CONV_NEW, 0.5), "%r" % fs.I))
    ac = run("ac", fs.amplitude(fs.ac(text, STEPS, TIME), "%r" % fs.I))
    J1 = current_rows(os.path.join(harmonics, "current1"))
    Jac = current_rows(os.path.join(ac, "current"))
    _, elements = read_mesh(mesh)
    bar = sorted(n for n, (m, _) in elements.items() if m == 2)
    scale = fs.I / fs.AREA
    want = [(fs.W / fs.W_STEP) * scale, 0.0]
    if len(J1) != 2 or len(Jac) != 2:
        qvlib.fail("%d phases of order 1, %d AC phases" % (len(J1), len(Jac)))
    worst = 0.0
    for k, rows in enumerate(J1):
        if sorted(rows) != bar:
            qvlib.fail("order 1 at phase %d has the elements %s" % (k, sorted(rows)[:5]))
        for J in rows.values():
            worst = max(worst, abs(J[2] - want[k]), abs(J[0]), abs(J[1]))
    d = fs.worst_difference(J1, Jac)
    print("order 1 of J against (w/w') I/A at 0 and 90 degrees: largest difference %.3e A/m^2 (I/A %.6e); against "
          "the AC run of the circuit %.3f %%" % (worst, scale, 100 * d / scale))
    if worst > 1e-6 * scale or d > 5e-3 * scale:
        qvlib.fail("order 1 of the circuit-fed terminal's current is not the charge balance's or the AC run's")
    print("harmonics of a circuit-fed SUFCUR2 terminal: passed")


if __name__ == "__main__":
    qvlib.main(body)
