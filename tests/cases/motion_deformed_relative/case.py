"""The deformed plunger of motion_deformed_plunger and motion_deformed_eddy
(iron plunger above a LOOP coil in a box of deforming air, lifted by
d = 0.1 m), with the whole mesh carried by a global motion and with its coil
in a circuit or network. Motion is relative, and a deformed mesh held at +d
is a mesh whose nodes stand there.

- A global motion that lifts the whole mesh by g (MOTION 4, GLOBAL_MOTION_ID)
  while the plunger deforms its box to +d gives, static and transient, the
  run of the plunger held at +d with the coil placed g lower (solver
  tolerance); the displacement file of such a run gives the deformation
  alone (the rows of the run without the global motion), with a warning.
- The coil carried by the plunger's motion (MOTION 4) as the series of a
  CIRCUIT (a voltage supply through a resistor), and as an FEM element of a
  NETWORK of the same supply and resistor: held at +d, static and
  transient, it gives the run of the coil placed d higher beside the
  plunger held at +d (MOTION 3), supply currents included; held at 0 it
  gives the run without motion.
- A standing coil in a NETWORK around the plunger held at +d gives,
  step by step, the run without motion on a mesh whose nodes stand where
  the node file puts them (solver tolerance), and the energy of the mesh
  built with the plunger at +d within 1 %.
- Conductivities from tables at given temperatures (TEMP_DEPEND), of the
  rigid plunger and of the deforming box, rising with time: the plunger held
  at +d gives, step by step, the run without motion on the moved nodes
  (solver tolerance), and differs from the run of constant conductivities."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

eddy = qvlib.sibling_case("motion_deformed_eddy", "deformed_eddy")
plunger = eddy.plunger
D, G = plunger.D, 0.07
replace, fail, rel = eddy.replace, eddy.fail, eddy.rel

# The coil of the CIRCUIT form (two LOOP conductors of 500 A each) in a
# NETWORK of the same voltage supply (time function 1) and resistor.
NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 1.0\nFEM 3 3 1 1\nEND\n"


def with_network(text):
    text = with_circuit(text)
    start = text.index("CIRCUIT\n* NO_SERIES")
    return text[:start] + NETWORK + text[text.index("END\n", start) + 4:]


def with_circuit(text):
    for old, new in eddy.CIRCUIT:
        text = replace(text, old, new)
    return text


def carried_coil(text):
    """The coil (of the CIRCUIT form) carried by the plunger's motion."""
    text = replace(text, "COIL 1 1 2 0 0 1 0", "COIL 1 1 1 0 0 1 0")
    return replace(eddy.with_moving_coil(text), "COIL 1 1 1 1 0 1 0", "COIL 1 1 2 1 0 1 0")


def placed_coil(text, z):
    """The two LOOP conductors at z instead of -0.5."""
    text = replace(text, "LOOP 500 0.3 -0.5 ", "LOOP 500 0.3 %r " % z)
    return replace(text, "LOOP- 500 0.3 -0.5 ", "LOOP- 500 0.3 %r " % z)


def with_global_motion(text, g):
    """A second motion, lifting the whole mesh by g, as the global motion;
    its deformed-mesh block names two materials without elements."""
    text = replace(text, "MOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n"
                   "1 0 0 2 0 0\n", "MOTION 2\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
                   "COORD_ID *\n1 0 0 2 0 0\n2 0 0 3 0 0\n* GLOBAL_MOTION_ID *\n2\n")
    text = replace(text, "* NO_DATA *\n2 0", "* NO_DATA *\n3 0")
    text = replace(text, "* TIME_ID * OPTION *\n2 0\n", "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3"
                   "     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                   "* TIME_ID * OPTION *\n2 0\n" % g)
    text = replace(text, "* DEFORM_MAT_IDS *\n3\n", "* DEFORM_MAT_IDS *\n3\n* DEFORM_MOTION_ID *\n2\n"
                   "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
                   "0.0 1.0 1 1 0 0\n* RIGID_MAT_IDS *\n4\n* DEFORM_MAT_IDS *\n5\n")
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n5 0 0")
    text = replace(text, "\n* SOURCE *", "\n4 0 0 0 1 0 0 0 0 0\n5 0 0 0 1 0 0 0 0 0\n* SOURCE *")
    for analysis in ("1 0 0 0 3 0 0 0", "0 0 0 1 3 0 0 0"):
        if analysis in text:
            return text.replace(analysis, analysis.replace(" 3 0 0 0", " 4 0 0 0"), 1)
    fail("no MOTION 3 analysis card")


# sigma(T) of the plunger (curve 3) and of the box (curve 4); the plunger's
# temperature rises from 20 to 120, the box's from 20 to 70 over the run.
CURVES = ("* NO_SIGMA_DEPENDENT_CURVES *\n2\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n20 2e4\n120 4e4\n"
          "* CURVE_ID * NO_DATA * TYPE *\n4 2 0\n20 2e5\n120 1e5\n")
TEMPERATURES = ("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n2 1 2 0 0 0\n1 3\n"
                "0.0 20.0 20.0\n%r 120.0 70.0\n" % (eddy.STEPS * eddy.DT))


def temperature_dependent(text):
    for analysis in ("0 0 0 1 3 0 0 0", "0 0 0 1 0 0 0 0"):
        if analysis in text:
            text = text.replace(analysis, analysis[:-3] + "1 0", 1)
            break
    else:
        fail("no transient analysis card")
    text = replace(text, "1 0 0 %r 1000 0 0 0 0 0" % eddy.SIGMA_PLUNGER, "1 0 0 %r 1000 0 0 0 3 0" % eddy.SIGMA_PLUNGER)
    text = replace(text, "3 0 0 %r 1 0 0 0 0 0" % eddy.SIGMA_BOX, "3 0 0 %r 1 0 0 0 4 0" % eddy.SIGMA_BOX)
    return text + CURVES


def main():
    exe, work = sys.argv[1], sys.argv[2]
    base = plunger.mesh(plunger.Z, (0.0, 0.5), True)
    base_plain = plunger.mesh(plunger.Z, (0.0, 0.5), False)

    def run(name, text, geometry=base):
        rundir = eddy.prepare(work, name, text, geometry)
        plunger.run(exe, rundir)
        return rundir

    def same(what, a, b, tolerance=1e-6, fields=(0, 1, 2), currents=False):
        got, want = eddy.results(a), eddy.results(b)
        eddy.compare(what, got, want, tolerance, fields)
        if currents:
            ca, cb = eddy.supply_currents(a), eddy.supply_currents(b)
            if not ca or len(ca) != len(cb) or any(rel(x, y) > tolerance for x, y in zip(ca, cb)):
                fail("%s: supply currents %r against %r" % (what, ca, cb))
        return got

    # The global motion.
    for transient in (False, True):
        kind = "transient" if transient else "static"
        fields = (0, 1, 2) if transient else (0, 1)
        moved = same("global motion by %g (%s)" % (G, kind),
                     run("global_" + kind, with_global_motion(eddy.control((D, 0.0), transient, False), G)),
                     run("coil_lower_" + kind, replace(eddy.control((D, 0.0), transient, False),
                                                       "LOOP 1000 0.3 -0.5 ", "LOOP 1000 0.3 %r " % (-0.5 - G))),
                     fields=fields)
        held = eddy.results(run("held_" + kind, eddy.control((D, 0.0), transient, False)))
        if rel(moved[1][-1], held[1][-1]) < 1e-2:
            fail("the global motion does not tell in the energy")
    text = with_global_motion(eddy.control((D, 0.0), False, False), G).replace(
        "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 0",
        "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 1")
    rundir = eddy.prepare(work, "global_disp", text, base)
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    if status != 0 or "the displacement file (DISP) of a deformed mesh that a global motion" not in message:
        fail("DISP with a global motion: status %d, %r" % (status, message))
    # The file gives the deformation alone: the rows of the run without the
    # global motion.
    plain = eddy.prepare(work, "plain_disp", eddy.control((D, 0.0), False, False).replace(
        "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 0",
        "* DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n0 0 0 0 0 1"), base)
    if subprocess.call([exe, "-d", plain + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL) != 0:
        fail("DISP without a global motion: the run fails")
    _, carried_rows = plunger.displacements(rundir)
    _, plain_rows = plunger.displacements(plain)
    moved = [n for n in plain_rows[-1] if any(plain_rows[-1][n])]
    if not moved or len(carried_rows) != len(plain_rows) or any(
            max(abs(a - b) for a, b in zip(carried_rows[-1][n], plain_rows[-1][n])) > 1e-12 for n in moved):
        fail("DISP with a global motion: not the deformation of the run without it")

    # The carried coil in a circuit and in a network.
    for name, supplied in (("circuit", with_circuit), ("network", with_network)):
        for transient in (False, True) if name == "circuit" else (True,):
            kind = "transient" if transient else "static"
            for position in (D, 0.0):
                text = supplied(eddy.control((position, 0.0), transient, False))
                tag = "%s_%s_%g" % (name, kind, position)
                carried = run("carried_" + tag, carried_coil(text))
                if position == 0.0:
                    reference = run("at_rest_" + tag, supplied(eddy.control(None, transient, False)), base_plain)
                else:
                    reference = run("placed_" + tag, placed_coil(text, -0.5 + position))
                same("%s, coil carried at %g (%s)" % (name, position, kind), carried, reference,
                     fields=(0, 1, 2) if transient else (0, 1), currents=name == "circuit")

    # A standing coil in a network around the plunger held at +d.
    held = run("network_held", with_network(eddy.control((D, 0.0), True, False)))
    moved_nodes = plunger.moved_nodes_mesh(base_plain, eddy.node_file(held))
    same("network, held at +d against the moved nodes", held,
         run("network_same_nodes", with_network(eddy.control(None, True, False)), moved_nodes))
    z = list(plunger.Z)
    z[4:13] = [-0.25, (-0.25 + D) / 2, D, D + 0.125, D + 0.25, D + 0.375, D + 0.5, D + 0.5 + (0.25 - D) / 2, 0.75]
    same("network, held at +d against the mesh built there", held,
         run("network_built_at_d", with_network(eddy.control(None, True, False)),
             plunger.mesh(z, (D, 0.5 + D), False)), tolerance=0.01, fields=(1,))


    # Temperature-dependent conductivities.
    held = eddy.prepare(work, "temperature_held", temperature_dependent(eddy.control((D, 0.0), True, False)), base)
    open(os.path.join(held, "temperature.dat"), "w").write(TEMPERATURES)
    plunger.run(exe, held)
    same_nodes = eddy.prepare(work, "temperature_same_nodes", temperature_dependent(eddy.control(None, True, False)),
                              plunger.moved_nodes_mesh(base_plain, eddy.node_file(held)))
    open(os.path.join(same_nodes, "temperature.dat"), "w").write(TEMPERATURES)
    plunger.run(exe, same_nodes)
    got = same("temperature-dependent conductivities, held at +d against the moved nodes", held, same_nodes)
    constant = eddy.results(run("constant_held", eddy.control((D, 0.0), True, False)))
    if max(rel(a, b) for a, b in zip(got[2], constant[2])) < 0.05:
        fail("the temperatures do not tell in the Joule heat")


if __name__ == "__main__":
    main()
