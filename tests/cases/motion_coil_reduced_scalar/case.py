"""Moving COIL sources with the reduced scalar potential (POTENTIAL 1: the
reduced-potential air carries nodal scalar potentials, and the coil's
field enters through the loads on the region's surface).

The plunger of ../motion_plunger_reduced_air: an iron block (mu_r 1000) in
air that is the coil's reduced-potential region right up to the block, a
one-turn coil of radius 0.3 m at z = -0.5 m, a series of a CIRCUIT. The coil
moves away from the block along z at SPEED (its own motion), or the whole
mesh moves the other way (the global motion). At every step the coil's
loads are made on the region's surface where it stands, so a step is the
static run of the coil built there without motion:

- static steps, the coil on a current supply of 1000 A: the nodal force on
  the block and the series' flux linkage of every step are those of the
  static run with the coil built at the step's position (1e-7; the solver
  stops at 1e-7 of the right-hand side), for the coil moving and for the
  mesh moving;
- transient steps (backward difference), the coil on a voltage supply: the
  flux linkage and the force of steps 2 and 6 are those of the static run
  with the coil built at the step's position carrying the step's current
  (nothing conducts, so each step's field is the static field of its
  current); the supply as a NETWORK gives the circuit's currents and flux
  linkages (1e-8).

Before, these runs stopped when the control input was read."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

plunger = qvlib.sibling_case("motion_plunger_circuit", "plunger")
reduced = qvlib.sibling_case("motion_plunger_reduced_air", "plunger_reduced_air")

CURRENT = 1000.0
SPEED = 1.0  # m/s, the coil away from the block
# name | steps | step (s) | transient | the whole mesh moves
FORMS = [
    ("coil_static", 3, 0.02, False, False),
    ("mesh_static", 3, 0.02, False, True),
    ("coil_transient", 6, 0.005, True, False),
]
TOLERANCE = 1e-7


def scalar_input():
    """The plunger's control input with the reduced scalar potential."""
    text = reduced.wide(plunger.base_input(os.path.join(HERE, "..", "motion_plunger_circuit")))
    text = qvlib.swap(text, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0",
                      "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n1 0 0 0")
    return qvlib.swap(text, "\n1.0e-10 1.0 10 1000 0 1.0 0 0 0\n", "\n1.0e-7 1.0 10 1000 0 1.0 0 0 0\n")


def moving_input(text, steps, dt, transient, mesh):
    """Static steps on a current supply of CURRENT, or transient steps on
    the voltage supply; the coil moved by its own motion (z = -SPEED t), or
    the whole mesh by the global motion (z = +SPEED t)."""
    run = plunger.still(text, 0.0, plunger.V if transient else CURRENT)
    run = qvlib.swap(run, "\n1 0 0 0 0 0 0 0\n", "\n0 0 0 1 1 0 0 0\n" if transient else "\n1 0 0 0 1 0 0 0\n")
    if transient:
        run = qvlib.swap(run, "\n1 0 1 0.0\nEND", "\n1 1 1 0.0\nEND")
    if not mesh:
        run = qvlib.swap(run, "COIL 1 0 2 0 0 1 0", "COIL 1 0 2 1 0 1 0")
    run = qvlib.swap(run, "* NO_DATA *\n1 0", "* NO_DATA *\n2 0")
    run = qvlib.swap(run, "* NO_CURVES",
                     "* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6"
                     "    *\n0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                     "* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * "
                     "PHI_TIME_ID * COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n%d\n* NO_CURVES"
                     % (SPEED if mesh else -SPEED, 1 if mesh else 0))
    run = qvlib.swap(run, "\n1 0.0 0.02 1 0 0 0 0 0 0\n", "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (steps, dt))
    return qvlib.swap(run, "\n1 1 1 0 0 0 0\n", "\n1 %d 1 %d 0 0 0\n" % (steps, 1 if transient else 0))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = scalar_input()
    plunger.material = reduced.reduced_air
    results = {}
    for name, steps, dt, transient, mesh in FORMS:
        d = plunger.run(exe, work, name, moving_input(text, steps, dt, transient, mesh))
        forces, series = reduced.region_forces(d), plunger.sources(d)
        if len(series) != steps or len(forces) != steps:
            qvlib.fail("%s: %d listed steps, %d force tables" % (name, len(series), len(forces)))
        checked = (2, steps) if transient else range(1, steps + 1)
        for k in checked:
            current = series[k - 1][0]
            still = plunger.run(exe, work, "%s_built_%d" % (name, k), plunger.still(text, SPEED * dt * k, current))
            want_force, want_series = reduced.region_forces(still), plunger.sources(still)
            flux, want_flux = series[k - 1][2], want_series[0][2]
            print("%s step %d: current %.6e A, flux linkage %.8e Wb (built there %.8e), force %.8e N (built there "
                  "%.8e)" % (name, k, current, flux, want_flux, forces[k - 1], want_force[0]))
            if abs(flux - want_flux) > TOLERANCE * abs(want_flux):
                qvlib.fail("%s step %d: flux linkage %.8e Wb, the coil built there %.8e Wb"
                           % (name, k, flux, want_flux))
            if abs(forces[k - 1] - want_force[0]) > TOLERANCE * abs(want_force[0]):
                qvlib.fail("%s step %d: force %.8e N, the coil built there %.8e N"
                           % (name, k, forces[k - 1], want_force[0]))
        if abs(series[-1][2] - series[0][2]) < 1e-4 * abs(series[0][2]):
            qvlib.fail("%s: the flux linkage does not change as the coil moves" % name)
        results[name] = series
    # The transient supply as a NETWORK (voltage source, resistor, the
    # coil's FEM element): the circuit's currents and flux linkages.
    circuit = moving_input(text, 6, 0.005, True, False)
    start, end = circuit.index("CIRCUIT\n"), circuit.index("END\n*END of SOURCE")
    network = circuit[:start] + "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n" % plunger.R + \
        circuit[end + 4:]
    d = plunger.run(exe, work, "coil_transient_network", network)
    element = json.load(open(os.path.join(d, "output.json")))["NETWORK"]
    want = results["coil_transient"]
    got = list(zip(element["CURRENT"]["3"], element["FLUX"]["3"]))
    print("network: (current, flux linkage) %r\n  circuit %r" % (got, [(r[0], r[2]) for r in want]))
    if len(got) != len(want) or any(abs(a - r[0]) > 1e-8 * abs(r[0]) or abs(b - r[2]) > 1e-8 * abs(r[2])
                                    for (a, b), r in zip(got, want)):
        qvlib.fail("network: the FEM element's currents and flux linkages differ from the circuit's")


if __name__ == "__main__":
    qvlib.main(body)
