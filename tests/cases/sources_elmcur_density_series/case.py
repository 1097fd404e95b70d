"""An ELMCUR series of OPTION 1, whose CURRENT is a current density D: each
element carries D times the area of its in-face, so the series carries D
times the section of its conductor.

(a) The bar of ../force_j_b_conductor_sources (square section W x W along
    z, 2 x 2 element columns, both ends on the outer boundary) on its own
    current: the sources' table lists D W^2 (not D), which is the current
    the current file shows through each layer of the bar, and the printed
    resistance is that of the bar, LZ / (SIGMA W^2).
(b) The same bar as the series of a CIRCUIT's current supply of I0 amperes
    (static): the current through each layer is I0, the series and the
    supply list I0 (the circuit's current was the density before: the bar
    carried I0 W^2 amperes).
(c) A closed ring of hexahedra (current from each element's theta-low face
    to its theta-high face) has no ends through which one current enters:
    on its own current it lists "-" for the current; as the series of a
    CIRCUIT it stops right after the mesh is read, naming the series."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sources_lib"))
from conductor_checks import current_rows, layer_flux, read_mesh

bars_case = qvlib.sibling_case("force_j_b_conductor_sources", "force_j_b_conductor_sources_case")
W, LZ, NZ = bars_case.W, bars_case.LZ, bars_case.NZ
SIGMA, D, I0, SERIES = 5.0e7, 1.0e6, 250.0, 7


def control(in_face, out_face, circuit):
    """Static run: air (1) and the conductor (2, not conducting itself) in
    the total-potential region; the ELMCUR series of density D, on its own
    or on the CIRCUIT's current supply of time function 1 (I0)."""
    source = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR %d 1 1 0\n"
              "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n2 %d %d %r %r 0\n"
              % (SERIES, in_face, out_face, D, SIGMA))
    if circuit:
        source += ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                   "REGION_PARALLEL *\n1 1 0 2 2 1 0\n* SERIES_IDS *\n%d\n"
                   "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 0 1 0.0\nEND\n" % SERIES)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, 1.0)], mesh_file=2, magnetic=0, energy=0,
                               tree_gauge=-1, div_iterations=100000, iccg_conv=1.0e-10, source=source)
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 1 0 0 0 0 0 0 0 0 0 0")
    return qvlib.swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n",
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % I0)


def bar_run(exe, work, name, circuit):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    bars_case.write_mesh(os.path.join(rundir, "pre_geom"), [(2, 10, 0.0)])
    doc = qvlib.run(exe, rundir, control(1, 2, circuit))
    _, elements = read_mesh(os.path.join(rundir, "pre_geom"))
    rows = current_rows(os.path.join(rundir, "current"))[-1]
    flux = [layer_flux(elements, rows, 2, LZ * k / NZ, LZ * (k + 1) / NZ) for k in range(NZ)]
    return rundir, doc, flux


def listed(doc, section, key, ident):
    entry = doc.get(section, {}).get(key, {}).get(str(ident))
    while isinstance(entry, list):
        entry = entry[-1] if entry else None
    return entry


def ring_control(circuit):
    """The ring's run; its solve (the air round the ring's hole) settles at
    a relative residual near 1e-8."""
    return qvlib.with_card(control(3, 5, circuit), "* ICCG_CONV", "1e-07 1.0 100 100000 0 0 0 0 0")


def ring_mesh(path):
    """A ring of material 2 (R1 <= r <= R2, 0 <= z <= H) in air, 24
    hexahedra round."""
    rs = [0.01, 0.02, 0.03, 0.05, 0.08]
    zs = [-0.04, -0.01, 0.0, 0.01, 0.02, 0.05]
    qvlib.write_polar_grid(path, "a ring in air", rs, 24, zs,
                           lambda r, z: 2 if 0.02 < r < 0.03 and 0.0 < z < 0.01 else 1)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    section = W * W
    # (a) On its own current.
    rundir, doc, flux = bar_run(exe, work, "bar_own_current", False)
    I = listed(doc, "SOURCES", "AMPLITUDE", SERIES)
    out = open(os.path.join(rundir, "output")).read()
    R = float(out.split("Internal resistance (calculated from conductance ) of source series ID %d is" % SERIES)[1]
              .split()[0])
    R_bar = LZ / (SIGMA * section)
    print("(a) own current: listed %s A; D W^2 = %.6e A; through the layers %s A; printed resistance %.6e Ohm, "
          "LZ / (SIGMA W^2) = %.6e Ohm" % (I, D * section, ", ".join("%.6e" % f for f in flux), R, R_bar))
    if I is None or abs(I - D * section) > 1e-9 * D * section:
        failures.append("(a) the listed current %s is not D W^2 = %g A" % (I, D * section))
    if any(abs(f - D * section) > 1e-6 * D * section for f in flux):
        failures.append("(a) the current through the layers %s is not D W^2" % flux)
    if abs(R - R_bar) > 1e-5 * R_bar:
        failures.append("(a) the printed resistance %.6e is not the bar's %.6e Ohm" % (R, R_bar))
    # (b) On a current supply of I0.
    rundir, doc, flux = bar_run(exe, work, "bar_circuit", True)
    I = listed(doc, "SOURCES", "AMPLITUDE", SERIES)
    supply = listed(doc, "POWER_SOURCES", "CURRENT", 1)
    print("(b) circuit: series %s A, supply %s A; through the layers %s A (I0 = %g A)"
          % (I, supply, ", ".join("%.6e" % f for f in flux), I0))
    if I is None or supply is None or abs(I - I0) > 1e-9 * I0 or abs(supply - I0) > 1e-9 * I0:
        failures.append("(b) the listed currents %s, %s are not I0" % (I, supply))
    if any(abs(f - I0) > 1e-6 * I0 for f in flux):
        failures.append("(b) the current through the layers %s is not I0 = %g A" % (flux, I0))
    # (c) The closed ring: theta-low face 3 to theta-high face 5.
    rundir = os.path.join(work, "ring_own_current")
    os.makedirs(rundir, exist_ok=True)
    ring_mesh(os.path.join(rundir, "pre_geom"))
    doc = qvlib.run(exe, rundir, ring_control(False))
    row = [line for line in open(os.path.join(rundir, "output")).read().split("\n")
           if line.split()[:1] == [str(SERIES)] and "-" in line.split()[1:2]]
    print("(c) ring on its own current: the row %r; output.json SOURCES %s" % (row[:1], doc.get("SOURCES")))
    if not row or listed(doc, "SOURCES", "AMPLITUDE", SERIES) is not None:
        failures.append("(c) the ring on its own current lists a current")
    rundir = os.path.join(work, "ring_circuit")
    os.makedirs(rundir, exist_ok=True)
    ring_mesh(os.path.join(rundir, "pre_geom"))
    qvlib.expect_stopped_after_mesh(exe, rundir, ring_control(True),
                                    "ELMCUR series %d, OPTION 1 (CURRENT a current density), is a series of the "
                                    "CIRCUIT: its conductor has no ends" % SERIES, "system_matrices")
    if failures:
        qvlib.fail("; ".join(failures))
    print("ELMCUR density series: passed")


if __name__ == "__main__":
    qvlib.main(body)
