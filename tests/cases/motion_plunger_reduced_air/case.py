"""The plunger of ../motion_plunger_circuit (an iron block, mu_r 1000, in
[-0.25, 0.25]^2 x [0, 0.5] m, 16^3 hexahedra on [-1, 1]^3 m, a one-turn coil
of radius 0.3 m at z = -0.5 m) with the air around the block in the coil's
reduced-potential region right up to the block, against the same plunger
wrapped in a layer of total-potential air. The elements the nodal force on
the block integrates over are then reduced-region elements, whose flux
density is the reduced potential's plus the coil's own field.
- Static, the coil fed with 1000 A: the force on the block is the same on
  both meshes (they differ only in the potential the air takes), and each
  equals the virtual work (1/2) I^2 dL/dz, the inductance from the flux
  linkages of two static runs with the block displaced by +-dz against the
  coil, within 12 % (the nodal force and the flux linkage agree only as the
  mesh is refined; the layer mesh gives 10 %).
- The same with the reduced scalar potential in the reduced air (POTENTIAL
  1): the field there is minus its gradient plus the coil's; the force is
  the virtual work's within 12 % again.
- Transient circuit (0.1 V behind 0.1 mOhm; also as a NETWORK), position
  iteration: the force
  on the block that drives the equation of motion in each step (the motion
  file) equals the force post-processing prints for that step's solution
  and position; the coil's current there is the circuit's, which the solve
  takes from its own unknowns (the current rises from 850 A to 1000 A over
  the steps).
- Force harmonics (POST_FFT -1) of the block at rest with the coil on the
  transient circuit: those of the block's force region (whose border
  elements take the coil's field times each step's circuit current) and of
  its material line are the transform of the steps' printed forces."""
import cmath
import json
import math
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

plunger = qvlib.sibling_case("motion_plunger_circuit", "plunger")

CURRENT, DZ = 1000.0, 0.01


def in_block(c):
    return abs(c[0]) < 0.25 and abs(c[1]) < 0.25 and 0 < c[2] < 0.5


def reduced_air(c):
    return 1 if in_block(c) else 2


MESHES = [("layer", plunger.material), ("reduced", reduced_air)]


def wide(text):
    """Listings with eight digits."""
    return qvlib.swap(text, "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n2 1 1 0 0 0 0 0 0 0\n",
                      "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n2 1 1 0 0 1 0 0 0 0\n")


def region_forces(d):
    """Fz of force region 1, one per printed table."""
    out = open(os.path.join(d, "output")).read().splitlines()
    return [float(out[i + 2].split()[5]) for i, line in enumerate(out) if "Force in regions (N) and torque" in line]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = wide(plunger.base_input(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                "motion_plunger_circuit")))
    force, virtual_work = {}, {}
    for name, material in MESHES:
        plunger.material = material
        runs = {z: plunger.run(exe, work, "%s_%+g" % (name, z), plunger.still(text, z, CURRENT)) for z in (-DZ, 0.0, DZ)}
        F = region_forces(runs[0.0])
        if len(F) != 1:
            qvlib.fail("%s: %d force tables" % (name, len(F)))
        psi = {z: plunger.sources(d)[-1][2] for z, d in runs.items()}
        # psi = L I; F = (1/2) I^2 dL/dz = (1/2) I dpsi/dz.
        virtual = 0.5 * CURRENT * (psi[DZ] - psi[-DZ]) / (2 * DZ)
        force[name], virtual_work[name] = F[0], virtual
        print("%s: nodal force %.6e N, virtual work %.6e N (%.2f %%)"
              % (name, F[0], virtual, 100 * (F[0] - virtual) / virtual))
        if not (virtual < 0 and abs(F[0] - virtual) <= 0.12 * abs(virtual)):
            qvlib.fail("%s: nodal force %.6e N, virtual work %.6e N" % (name, F[0], virtual))
    if abs(force["reduced"] - force["layer"]) > 0.02 * abs(force["layer"]):
        qvlib.fail("reduced air %.6e N, total-potential layer %.6e N" % (force["reduced"], force["layer"]))
    # The scalar form in the reduced air (its solve stops near 1e-9).
    scalar = qvlib.swap(text, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0",
                        "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n1 0 0 0")
    scalar = qvlib.swap(scalar, "\n1.0e-10 1.0 10 1000 0 1.0 0 0 0\n", "\n1.0e-8 1.0 10 1000 0 1.0 0 0 0\n")
    plunger.material = reduced_air
    F = region_forces(plunger.run(exe, work, "scalar", plunger.still(scalar, 0.0, CURRENT)))
    print("reduced scalar potential: nodal force %.6e N" % F[0])
    virtual = virtual_work["reduced"]
    if not (len(F) == 1 and abs(F[0] - virtual) <= 0.12 * abs(virtual)):
        qvlib.fail("reduced scalar potential: nodal force %s N, virtual work %.6e N" % (F, virtual))
    # The equation of motion's force: four steps of the transient circuit,
    # each printed in post-processing; the same supply as a NETWORK.
    plunger.material = reduced_air
    circuit = plunger.stepped(text, 4, 0.02, "1.0e-9")
    start, end = circuit.index("CIRCUIT\n"), circuit.index("END\n*END of SOURCE")
    network = circuit[:start] + "NETWORK 0 0\nVPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n" % plunger.R + circuit[end + 4:]
    for name, supply in [("circuit", circuit), ("network", network)]:
        d = plunger.run(exe, work, name, supply)
        rows, printed = plunger.motion(d), region_forces(d)
        if not (len(rows) == len(printed) == 4):
            qvlib.fail("%s: %d motion rows, %d force tables" % (name, len(rows), len(printed)))
        for k, (row, F) in enumerate(zip(rows, printed)):
            print("%s step %d: force %.5e N (motion file), %.8e N (printed)" % (name, k + 1, row[3], F))
            if not (F < 0 and abs(row[3] - F) <= 1e-5 * abs(F)):
                qvlib.fail("%s step %d: the motion's force %.6e N, printed %.8e N" % (name, k + 1, row[3], F))
    force_harmonics(exe, work, text)
    print("plunger in reduced air: passed")


def harmonic_rows(rows, n):
    """The mean, then Re(X_k exp(i phase)) at the phases 0 and 90 degrees of
    X_k = (2/n) sum_j x_j exp(-2 pi i k j / n), k = 1 .. n/2 - 1, per column."""
    out = [[sum(col) / n for col in zip(*rows)]]
    for k in range(1, n // 2):
        X = [2.0 / n * sum(v * cmath.exp(-2j * math.pi * k * j / n) for j, v in enumerate(col)) for col in zip(*rows)]
        out += [[x.real for x in X], [-x.imag for x in X]]
    return out


def force_harmonics(exe, work, text):
    """The block at rest, the coil on the transient circuit (0.1 V switched
    on behind 0.1 mOhm: the current rises over the steps): the harmonics of
    the nodal forces (POST_FFT -1) must be the transform of the forces the
    steps print. The border elements of the reduced air take the coil's
    field times the current of each step's solution; a current left at
    another step's value (or at none) would show."""
    n, first, dt = 8, 2, 0.002
    still = plunger.still(text, 0.0, CURRENT)
    still = qvlib.swap(still, "\n1 0 0 0 0 0 0 0\n", "\n0 0 0 1 0 0 0 0\n")
    still = qvlib.swap(still, "\n1 0.0 0.02 1 0 0 0 0 0 0\n", "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (n + 1, dt))
    still = qvlib.swap(still, "\n1 0 1 0.0\nEND", "\n1 1 1 0.0\nEND")
    still = qvlib.swap(still, "\n%r 0 0 0 0 0 0\n" % CURRENT, "\n%r 0 0 0 0 0 0\n" % plunger.V)
    steps = qvlib.swap(still, "\n1 1 1 0 0 0 0\n", "\n1 %d 1 1 0 0 0\n" % (n + 1))
    harmonics = qvlib.swap(still, "\n1 1 1 0 0 0 0\n", "\n%d %d %d 1 0 0 0\n" % (first, first + n - 1, n))
    harmonics = qvlib.swap(harmonics, "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n2 1 1 0 0 1 0 0 0 0\n",
                           "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n2 1 1 0 0 1 0 0 0 -1\n"
                           "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                           "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n" % (1.0 / (n * dt)))
    plunger.material = reduced_air
    docs = {name: json.load(open(os.path.join(plunger.run(exe, work, "circuit_" + name, t), "output.json")))
            for name, t in (("steps", steps), ("harmonics", harmonics))}
    d = os.path.join(work, "circuit_steps")
    currents = [row[0] for row in plunger.sources(d)][first - 1:first - 1 + n]
    if len(currents) != n or not currents[-1] > 1.05 * currents[0] > 0.0:
        qvlib.fail("transient circuit: the currents of the window do not rise: %r" % currents)
    # The force region of the block (the air elements round it) and the
    # block's material line.
    tables = {"region 1": lambda doc: [step[0] for step in doc["FORCE_NODAL"]["REGION"]],
              "MAT 1": lambda doc: doc["FORCE_NODAL"]["FORCE"]["1"]}
    for key, get in tables.items():
        rows = get(docs["steps"])[first - 1:first - 1 + n]
        want, got = harmonic_rows(rows, n), get(docs["harmonics"])
        scale = max(abs(v) for r in want for v in r)
        worst = max(abs(a - b) for r, q in zip(want, got) for a, b in zip(r, q)) if len(got) == len(want) else 1e300
        print("circuit-fed coil, nodal force %s: current %.1f .. %.1f A, %d harmonic rows, largest difference from "
              "the transform of the steps %.2e (of %.4e)" % (key, currents[0], currents[-1], len(got), worst, scale))
        if scale == 0.0 or worst > 1e-8 * scale:
            qvlib.fail("circuit-fed coil, nodal force %s: the harmonics differ from the transform of the steps' "
                       "forces by %.3e" % (key, worst))


if __name__ == "__main__":
    qvlib.main(body)
