"""Deformed meshes (MOTION 3) in the electrostatic, current-flow and
heat-conduction analyses (STATIC 2, 3, 4): a rigid plate (material 2) is
lifted along z by a mechanical system held at a constant speed; the layer
under it (material 1, from the fixed face z = 0 to the plate) stretches with
it. Each step forms the system matrix, the couplings of the electrode (or
temperature) faces and the distributed loads again where the nodes stand, so
each step is the one-dimensional layer of the step's thickness d:

1. Capacitor, plate at V: charge C V with C = eps A / d at every step; the
   force on the plate (the body's) -eps A V^2 / (2 d^2), and equal to the
   virtual work +dW/dd at fixed voltage from the energies of the steps
   beside it (central difference over steps 1e-6 m apart).
2. The plate floating with a given charge Q: its potential Q d / (eps A),
   force -Q^2 / (2 eps A) = -dW/dd at fixed charge.
3. Resistor: current sigma A V / d at every step.
4. Heat: the fixed face at T0, the plate's face giving off heat to T_out
   through h, a heat density in the layer: the face temperatures and the
   heat flux of the one-dimensional slab of thickness d at every step.

Before, each of these runs stopped at input (the deformed mesh formed again
the terms of the magnetic analyses alone)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "node_potential_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import npcase as q  # noqa: E402
import qvlib  # noqa: E402

a, b, d0, t, LIFT = 0.02, 0.01, 0.002, 0.001, 0.002
A = a * b
NZ = 4
XS = [a * i / 4 for i in range(5)]
YS = [b * i / 2 for i in range(3)]
ZS = [d0 * k / NZ for k in range(NZ + 1)] + [d0 + t]
EPS, SIGMA, K = 2.5, 4.0e6, 3.0
V, Q, T0, T_OUT, H, HEAT = 100.0, 2.0e-10, 20.0, 80.0, 400.0, 2.0e6
every = lambda i, j, k: True


def write(rundir):
    os.makedirs(rundir, exist_ok=True)
    q.box_mesh(os.path.join(rundir, "pre_geom"), XS, YS, ZS, lambda i, j, k: 1 if k < NZ else 2,
               [(11, 2, 0, every), (12, 2, NZ, every)])
    # Every node of the layer and the plate where the motion's POSITION1
    # (LIFT) puts it.
    moved = [z * (d0 + LIFT) / d0 for z in ZS[:-1]] + [ZS[-1] + LIFT]
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for k, z in enumerate(moved):
            for j, y in enumerate(YS):
                for i, x in enumerate(XS):
                    f.write("%8d %15.8e %15.8e %15.8e\n" % (1 + i + len(XS) * (j + len(YS) * k), x, y, z))
        f.write("      -1\n")


def control(static, source, functions, steps, start, speed, body=None):
    """The layer's analysis; the plate moved from start (m above d0 at
    t = 1) at speed (m/s), one step a second after t = 1: by a mechanical system held
    at that speed (body; by default in the electrostatic runs, which give
    the force on it) or by a time function."""
    if body is None:
        body = static == 2
    if static == 4:
        mats = ["* MAT_ID * THERMAL_CONDUCTIVITY * DENSITY * SPECIFIC_HEAT *", "1 %r 7800 -1" % K,
                "2 %r 7800 -1" % K]
    else:
        # The plate is an electrode: no field in it.
        mats = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 %r %r 0 0" % (EPS, SIGMA), "2 0 0 0 0"]
    text = q.control_input(static, mats, source, functions=functions, print_force=1 if static == 2 else 0,
                           post_heat=1 if static == 4 else 0)
    if static == 2:
        head = "MAGNETIC_ENERGY * IRON_LOSS *\n"
        i = text.index(head) + len(head)
        text = text[:i] + "0 1 1 0" + text[text.index("\n", i):]
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 0 3 0 0 0" % static)
    text = qvlib.with_card(text, "* NO_STEPS", "%d 1.0 1.0 1 0 0 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    n = len(functions) + 1
    text = qvlib.swap(text, "* NO_DATA *\n%d 0\n" % len(functions), "* NO_DATA *\n%d 0\n" % n)
    driver = ("* TIME_ID * OPTION *\n%d 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * "
            "PSIM_FORCE_OUT * PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n%r %r 0 0 0 0 0 0\n"
            "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
            "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
            "CONST_DISPLACEMENT *\n1e30 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
            "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n2\n"
            % (n, start, speed)) if body else (
        "* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
        "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (n, start - speed, speed))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n"
              "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 %d 0 0\n"
              "* DEFORM_MOTION_ID *\n1\n"
              "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
              "0.0 %r 1 1 0 0\n* RIGID_MAT_IDS *\n2\n* DEFORM_MAT_IDS *\n1\n" % (n, LIFT))
    return qvlib.swap(text, "* NO_CURVES *", driver + motion + "* NO_CURVES *")


def motion_rows(rundir):
    """(t, position, velocity, force of the step before) of the body."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()[2:]
    return [[float(v) for v in line.split()] for line in lines]


def close(x, y, tol, what, failures):
    if not abs(x - y) <= tol * abs(y):
        failures.append("%s: %r, expected %r" % (what, x, y))


EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
TEMP = "* TEMPSUF * SERIES_NO * SURFACE_MAT_ID * TYPE * TIME_ID *\n"
STEPS, START, SPEED = 5, 0.0005, 0.0004


def gaps(rundir=None):
    """The layer's thickness at each step: where the body stood, or where
    the time function puts the plate."""
    if rundir is None:
        return [d0 + START + SPEED * (k + 1) for k in range(STEPS)]
    return [d0 + r[1] for r in motion_rows(rundir)[1:]]


def capacitor(exe, work, failures):
    eps = EPS * q.EPS0
    # name, plate series card, functions, the energy and the force on the
    # plate at gap d, the plate's charge (None: not listed), the sign of the
    # virtual work (fixed voltage +, fixed charge -). With its charge given
    # the plate's face is a charge sheet over the plate, which holds no field
    # (material 2 without permittivity), so all its field lines end on the
    # grounded face.
    rows = [
        ("voltage", "EPOTSUF 2 12 1 2 0\n", (0.0, V),
         lambda d: (eps * A * V * V / (2 * d), -eps * A * V * V / (2 * d * d)), lambda d: eps * A * V / d, 1.0),
        ("charge", "EPOTSUF 2 12 0 2 0\n", (0.0, Q),
         lambda d: (Q * Q * d / (2 * eps * A), -Q * Q / (2 * eps * A)), None, -1.0),
    ]
    for name, plate, functions, exact, charge, sign in rows:
        rundir = os.path.join(work, "capacitor_" + name)
        write(rundir)
        src = EPOT + "EPOTSUF 1 11 1 1 0\n" + plate
        q.run(exe, rundir, control(2, src, functions, STEPS, START, SPEED))
        doc = q.json_doc(rundir)
        d = gaps(rundir)
        forces = [r[3] for r in motion_rows(rundir)[2:]]
        energies = [w[0] for w in doc["ELECTRIC_ENERGY"]["ENERGY"]["TOTAL"]]
        for k, dk in enumerate(d):
            energy, force = exact(dk)
            close(energies[k], energy, 1e-7, "%s, step %d: energy" % (name, k + 1), failures)
            if charge is not None:
                close(doc["SOURCES"]["CHARGE"]["2"][k], charge(dk), 1e-7, "%s, step %d: plate charge" % (name, k + 1),
                      failures)
            if k < len(forces):
                close(forces[k], force, 1e-6, "%s, step %d: force on the plate" % (name, k + 1), failures)
        print("%s: gaps %s m, energies %s J, forces %s N" % (name, d, energies, forces))
        # Virtual work: three steps 1e-6 m apart around the gap d0 + START.
        h = 1.0e-6
        rundir = os.path.join(work, "virtual_" + name)
        write(rundir)
        q.run(exe, rundir, control(2, src, functions, 3, START - h, h))
        energy = [w[0] for w in q.json_doc(rundir)["ELECTRIC_ENERGY"]["ENERGY"]["TOTAL"]]
        virtual = sign * (energy[2] - energy[0]) / (2 * h)
        force = motion_rows(rundir)[3][3]
        print("%s: force %.9e N, virtual work %s dW/dd %.9e N" % (name, force, "+" if sign > 0 else "-", virtual))
        close(force, virtual, 1e-5, "%s: force against the virtual work" % name, failures)


def resistor(exe, work, failures):
    rundir = os.path.join(work, "resistor")
    write(rundir)
    q.run(exe, rundir, control(3, EPOT + "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 2 0\n", (0.0, V), STEPS, START, SPEED))
    currents = q.json_doc(rundir)["SOURCES"]["CURRENT"]["2"]
    d = gaps()
    for k, dk in enumerate(d):
        close(currents[k], SIGMA * A * V / dk, 1e-7, "resistor, step %d: current" % (k + 1), failures)
    print("resistor: lengths %s m, currents %s A" % (d, currents))


def slab(d):
    """T(z) = T0 + c z - HEAT z^2 / (2 K) with -K T'(d) = H (T(d) - T_OUT):
    the slope c and the temperature of the plate's face."""
    c = (HEAT * d - H * (T0 - HEAT * d * d / (2 * K) - T_OUT)) / (K + H * d)
    return c, T0 + c * d - HEAT * d * d / (2 * K)


def heat(exe, work, failures):
    rundir = os.path.join(work, "heat")
    write(rundir)
    cells = [n for n in range(1, NZ * (len(XS) - 1) * (len(YS) - 1) + 1)]
    src = (TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 1 0\n* TRANSFER_COEFF * OUT_TEMPERATURE *\n%r %r\n" % (H, T_OUT) +
           "* HEATVOL * SERIES_NO * NUM_ELEMENTS * TYPE * TIME_ID *\nHEATVOL 3 %d 0 2\n" % len(cells) +
           "".join("%d %r\n" % (n, HEAT) for n in cells))
    q.run(exe, rundir, control(4, src, (T0, 1.0), STEPS, START, SPEED))
    d = gaps()
    # The last step's temperatures on the nodes and flux in the elements of
    # the layer: linear elements give the one-dimensional slab's nodal
    # values, and its flux at the middle of each element.
    elements, nodes = q.post_blocks(os.path.join(rundir, "heat"))
    c, top = slab(d[-1])
    per_layer = len(XS) * len(YS)
    for n, values in nodes.items():
        k = (n - 1) // per_layer
        if k <= NZ:
            z = d[-1] * k / NZ
            close(values[4], T0 + c * z - HEAT * z * z / (2 * K), 1e-7, "heat, node %d" % n, failures)
    per_cell_layer = (len(XS) - 1) * (len(YS) - 1)
    for n, values in elements.items():
        k = (n - 1) // per_cell_layer
        if k < NZ:
            z = d[-1] * (k + 0.5) / NZ
            close(values[2], -K * c + HEAT * z, 1e-7, "heat, flux in element %d" % n, failures)
    print("heat: thickness %.6e m, plate face %.6f C (slab %.6f C)" % (
        d[-1], [v[4] for n, v in nodes.items() if (n - 1) // per_layer == NZ][0], top))


def bodies_without_force(exe, work):
    # The current-flow and heat analyses solve no field that pushes a body.
    for static in (3, 4):
        src = (EPOT + "EPOTSUF 1 11 1 1 0\nEPOTSUF 2 12 1 2 0\n" if static == 3 else
               TEMP + "TEMPSUF 1 11 0 1\nTEMPSUF 2 12 0 2\n")
        rundir = os.path.join(work, "body_%d" % static)
        write(rundir)
        qvlib.expect_refused_at_input(exe, rundir, control(static, src, (0.0, V), 2, START, SPEED, body=True),
                                      "STATIC %d with OPTION 3: a mechanical system in a current-flow or "
                                      "heat-conduction run is not defined" % static)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    capacitor(exe, work, failures)
    resistor(exe, work, failures)
    heat(exe, work, failures)
    bodies_without_force(exe, work)
    if failures:
        qvlib.fail("; ".join(failures[:8]))
    print("deformed meshes in the node-potential analyses: passed")


if __name__ == "__main__":
    qvlib.main(body)
