"""Loops that mechanical systems move in the potential forms (POTENTIAL 0
to 3) take the force on their coils: the J x B force of their currents in
the field of the coils outside them (over the integration twins of their
windings) and the reaction of the force on the magnetic and conducting
materials in the solved field.

1. Two coaxial loops in air (the field is the coils' own), one held by a
   heavy body 0.06 and 0.12 m above the other: the body's force is
   I^2 dM/dd of the loops' mutual inductance (elliptic integrals averaged
   over both sections), within 0.1 %, with the edge vector potential in the
   whole mesh (POTENTIAL 0 and 2).
   Without an integration twin of the moved loop the run stops at input.
2. The same loop falling freely (0.5 kg, from 0.16 m at 0.5 m/s, 150
   steps of 0.2 ms: some 3 cm) towards the standing loop: the kinetic
   energy gained is the loops' work I^2 (M(end) - M(start)), within 1 %
   coupled explicitly and 0.3 % iterated with the field.
3. A loop held above an iron block (mu_r 1000, no conductivity) wrapped
   in total-potential air in a box of reduced-potential air: the body's force (the reaction of the iron's nodal force) against
   the J x B force of the loop's current in the field of the iron's
   magnetization, integrated by Biot-Savart over the block's elements
   (COIL_FORCE with the block listed), an independent formulation; they
   close in as the grid is refined (within 3 % on the 6-cell grid, 1.5 % on
   the 12-cell one).
4. A loop moved beside a standing loop over the iron takes the J x B of
   its current in the field of the other loop and of the iron's
   magnetization (Biot-Savart over the block): against dW_co/dq, the loops'
   I^2 dM/dd and the iron's share (half the integral of M . B_s / mu0 over
   the block, from the element fields of the steps either side), within 1 %
   on the 6- and 12-cell grids; falling freely (5 kg) it gains the
   co-energy gained as kinetic energy (within 2 % coupled explicitly, 0.5 %
   iterated); one body lifting the upper loop and shifting the lower one
   takes the sum of the two one-way bodies. A half model whose iron
   reaches the cut plane (the mesh's outer boundary), or whose loops cross
   it, stops once the mesh is read: the iron beyond is not in that sum. With
   the block's surface the interface of the reduced-potential air (no
   total-potential layer) the iron's nodal force misses more: the run
   warns, the force within 6 % (with 1 cm cells at the block).

5. A body that carries the conducting block along z and turns a bar
   above it about the z axis takes at every step the block's force
   plus the loop's moment x pi/180: the sum of the two bodies that each
   drive one of the motions (the other prescribed alike).

Before, a body moving coils in these forms took the nodal force of its
MAT_IDS materials, which it does not move (the force on them, not on its
coils), beside other coils or in several directions it was refused at
input; beside other coils over iron, or in several groups, it stopped at
input."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

brake = qvlib.sibling_case("direct_current_body_brake", "direct_current_body_brake_case")

I, A, W = brake.I, brake.A, brake.W
MU_IRON = 1000.0


def potential_input(text, potential):
    """The brake's body input in the potential form `potential`, its block
    turned into air (no conductivity), under a tree gauge at THETA 1."""
    text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
    text = qvlib.swap(text, "\n1 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n1 0 0 0 1 0 0 0 0 0\n")
    text = qvlib.card(text, "TREE_GAUGE * REGULARIZATION", "0 0 0 0 0 0")
    return qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1e-6 1.0 1e6 1000 0 1 0 0 0")


def motion_rows(rundir):
    """The start state and the step rows (t, x, v, force of the step
    before) of the body."""
    lines = open(os.path.join(rundir, "motion")).read().splitlines()[2:]
    return [[float(v) for v in line.split()] for line in lines]


def loops_in_air(exe, work, failures):
    for potential in (0, 2):
        for d in (0.06, 0.12):
            rundir = os.path.join(work, "held%d_%d" % (potential, round(1000 * d)))
            brake.write_block(rundir, 6)
            text = potential_input(brake.body_input(2, 0.002, 1.0e30, 0.0, 0.5 * d, 0.0, coil=True,
                                                    beside=-0.5 * d), potential)
            qvlib.run(exe, rundir, text)
            rows = motion_rows(rundir)
            h = 1e-5
            reference = I * I * (brake.mutual(d + h) - brake.mutual(d - h)) / (2 * h)
            print("POTENTIAL %d, loops %.2f m apart: force %.6e N, I^2 dM/dd %.6e N" %
                  (potential, d, rows[2][3], reference))
            if abs(rows[2][3] / reference - 1.0) > 1e-3:
                failures.append("POTENTIAL %d, loops %r m apart: force %r N against I^2 dM/dd %r N" %
                                (potential, d, rows[2][3], reference))


def undivided(exe, work):
    # The force between the loops is integrated over the moved loop's
    # integration twin: without one the run stops at input.
    text = potential_input(brake.body_input(2, 0.002, 1.0e30, 0.0, 0.03, 0.0, coil=True, beside=-0.03), 2)
    text = qvlib.swap(text, "COIL 1 1 2 1 0 0 0\n", "COIL 1 1 1 1 0 0 0\n")
    text = qvlib.swap(text, qvlib.loop(I, A, 0.03, W, W, (4, 4, 4, 8)), "")
    rundir = os.path.join(work, "undivided")
    brake.write_block(rundir, 6)
    qvlib.expect_refused_at_input(exe, rundir, text,
                                  "COIL series 1: a COIL source without integration elements, moved by a mechanical "
                                  "system beside other COIL sources in the potential forms (POTENTIAL 0 to 3) is not "
                                  "defined")


def falling_loop(exe, work, failures):
    mass, v0, dt, steps = 0.5, -0.5, 0.0002, 150
    for name, iterated, tolerance in (("free", False, 0.01), ("iterated", True, 0.003)):
        rundir = os.path.join(work, name)
        brake.write_block(rundir, 6)
        text = potential_input(brake.body_input(steps, dt, mass, v0, 0.08, 0.0, coil=True,
                                                position_error=1e-9 if iterated else 0.0, beside=-0.08), 2)
        qvlib.run(exe, rundir, text)
        rows = motion_rows(rundir)
        work_done = I * I * (brake.mutual(0.16 + rows[-1][1]) - brake.mutual(0.16))
        kinetic = 0.5 * mass * (rows[-1][2] ** 2 - rows[0][2] ** 2)
        imbalance = (kinetic - work_done) / work_done
        print("%s: fell %.4f m to %.4f m/s; work of the loops %.6e J, kinetic energy gained %.6e J (%.3f %%)" %
              (name, -rows[-1][1], rows[-1][2], work_done, kinetic, 100 * imbalance))
        if abs(imbalance) > tolerance or rows[-1][1] > -0.02:
            failures.append("%s: kinetic energy gained %r J against the loops' work %r J" % (name, kinetic, work_done))


def iron_input(n, beside=False):
    """A loop (with its integration twin) held 0.04 m above an iron block
    (0.06 x 0.06 x 0.02 m, n x n x n/3 cells) wrapped in a 1 cm layer of
    total-potential air (material 3) in a box of reduced-potential air 0.24
    m wide; with beside, a second loop standing under the block. THETA 1:
    from the field 0 with the loop on, THETA 2/3 leaves the field
    alternating from step to step."""
    z = 0.04
    source = ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
              "COIL 1 1 2 1 0 0 0\n" + qvlib.loop(I, A, z, W, W) + qvlib.loop(I, A, z, W, W, (4, 4, 4, 8)) +
              "*END of COIL *\nEND\n")
    if beside:
        source += ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * "
                   "INTO_MESHED_COIL *\nCOIL 2 1 1 0 0 0 0\n" + qvlib.loop(I, A, -z, W, W) + "*END of COIL *\nEND\n")
    text = brake.body_input(2, 0.002, 1.0e30, 0.0, z, 0.0)
    start = text.index("*COIL   * SERIES_NO")
    text = text[:start] + source + text[text.index("END\n", start) + 4:]
    text = qvlib.swap(text, "* GLOBAL_MOTION_ID *\n1\n", "* GLOBAL_MOTION_ID *\n0\n")
    text = qvlib.swap(text, "\n1 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n1 0 0 0 %r 0 0 0 0 0\n" % MU_IRON)
    text = qvlib.swap(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0",
                      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0")
    text = qvlib.swap(text, "\n2 1 0 0 1 0 0 0 0 0\n", "\n2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n")
    text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "2 0 0 0")
    text = qvlib.card(text, "TREE_GAUGE * REGULARIZATION", "0 0 0 0 0 0")
    text = qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1e-6 1.0 1e6 1000 0 1 0 0 0")
    text = qvlib.card(text, "MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 0 0 0 0 1")
    head = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n"
    return qvlib.swap(text, head, head + qvlib.b_integ_section([], mat_ids=[1], coil_series=[]))


def iron_grid(n):
    outer = max(2, n // 2)
    xs = qvlib.grid_lines([((-0.12, -0.04), outer), ((-0.04, -0.03), 1), ((-0.03, 0.03), n), ((0.03, 0.04), 1),
                           ((0.04, 0.12), outer)])
    zs = qvlib.grid_lines([((-0.12, -0.02), outer + 1), ((-0.02, -0.01), 1), ((-0.01, 0.01), n // 3),
                           ((0.01, 0.02), 1), ((0.02, 0.12), outer + 1)])
    return xs, zs


def write_iron(rundir, n, cut=None):
    """The grid of iron_grid; with cut, its part x >= cut alone."""
    os.makedirs(rundir, exist_ok=True)
    xs, zs = iron_grid(n)

    def material(c):
        if max(abs(c[0]), abs(c[1])) < 0.03 and abs(c[2]) < 0.01:
            return 1
        return 3 if max(abs(c[0]), abs(c[1])) < 0.04 and abs(c[2]) < 0.02 else 2
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "iron", [x for x in xs if cut is None or x > cut - 1e-12], xs, zs,
                         material)


def iron_block(exe, work, failures):
    misses = {}
    for n in (6, 12):
        rundir = os.path.join(work, "iron%d" % n)
        write_iron(rundir, n)
        doc = qvlib.run(exe, rundir, iron_input(n))
        body = motion_rows(rundir)[2][3]
        divisions = doc["COIL_FORCE"]["1"]
        magnetization = sum(brake_last(v)[2] for v in divisions.values())
        misses[n] = abs(body / magnetization - 1.0)
        print("iron block, grid %d: body %.6e N, loop's J x B in the iron's magnetization field %.6e N (%.2f %%)" %
              (n, body, magnetization, 100 * misses[n]))
        if not body < 0.0 or not magnetization < 0.0:
            failures.append("iron block, grid %d: the loop is not drawn to the iron (%r N, %r N)" %
                            (n, body, magnetization))
    if misses[12] > 0.015 or misses[6] > 0.03 or not misses[12] < misses[6]:
        failures.append("iron block: the body's force against the magnetization's field misses %r" % misses)
    # The block's surface as the interface of the reduced-potential air
    # (its 1 cm layer reduced too): the nodal force on the iron misses more
    # there, the run warns of it, and the body's force stays within 6 % of
    # the magnetization's field (4.8 %; +17.9 N against -40.2 N with 3 cm
    # cells at the block).
    rundir = os.path.join(work, "iron_interface")
    write_iron(rundir, 6)
    doc = qvlib.run(exe, rundir, qvlib.swap(iron_input(6), "\n3 0 0 0 1 0 0 0 0 0\n", "\n3 1 0 0 1 0 0 0 0 0\n"))
    body = motion_rows(rundir)[2][3]
    magnetization = sum(brake_last(v)[2] for v in doc["COIL_FORCE"]["1"].values())
    warned = "is a magnetic material whose surface is the interface of a reduced-potential region" in open(
        os.path.join(rundir, "check")).read()
    print("iron block at the interface: body %.6e N, the magnetization's field %.6e N, warned %s" %
          (body, magnetization, warned))
    if not warned or abs(body / magnetization - 1.0) > 0.06:
        failures.append("iron block at the interface: body %r N against %r N, warned %r" % (body, magnetization, warned))


def half_model(exe, work):
    # The part x > cut of the loops over the iron, the plane x = cut the
    # mesh's outer boundary (Bn = 0 there, as the loops' field has it at
    # x = 0): the sum of the block's dipoles in free space leaves out what
    # lies beyond (the body took 0.80 of the whole model's force cut at
    # x = 0 through the iron, 0.95 cut at x = -0.04, 1 cm off it, across the
    # loops), so the run stops once the mesh is read.
    for cut, message in ((0.0, "FAR_BOUNDARY_CONDITION 0 with MAT_ID 1: volume element"),
                         (-0.04, "FAR_BOUNDARY_CONDITION 0: the windings of the COIL sources reach x = -0.05")):
        rundir = os.path.join(work, "cut%d" % round(100 * cut))
        write_iron(rundir, 6, cut=cut)
        qvlib.expect_stopped_after_mesh(exe, rundir, iron_input(6, beside=True), message, "system_matrices")


G4 = ((-0.8611363115940526, 0.34785484513745385), (-0.3399810435848563, 0.6521451548625461),
      (0.3399810435848563, 0.6521451548625461), (0.8611363115940526, 0.34785484513745385))


def loop_field(p, zc):
    """B (T) at p of a loop of the brake's current, radius and section at
    height zc: the filament formulas of elliptic integrals averaged over the
    section (4 x 4 Gauss points)."""
    x, y, z = p
    rho, B = math.hypot(x, y), [0.0, 0.0, 0.0]
    for r1, w1 in G4:
        for z1, v1 in G4:
            a, h = A + 0.5 * W * r1, z - (zc + 0.5 * W * z1)
            s = (a + rho) ** 2 + h * h
            K, E = brake.elliptic(4.0 * a * rho / s)
            c = qvlib.MU0 * I / (2.0 * math.pi * math.sqrt(s)) * w1 * v1 / 4.0
            d = (a - rho) ** 2 + h * h
            B[2] += c * (K + (a * a - rho * rho - h * h) / d * E)
            if rho > 1e-12:
                br = c * h / rho * (-K + (a * a + rho * rho + h * h) / d * E)
                B[0] += br * x / rho
                B[1] += br * y / rho
    return B


def field_output(text, magnetic):
    """The control input without the COIL_FORCE outputs (the B-integration
    section and the file), with or without the element fields."""
    text = qvlib.swap(text, qvlib.b_integ_section([], mat_ids=[1], coil_series=[]), "")
    return qvlib.card(text, "MESH * CURRENT * MAGNETIC", "0 0 %d 0 0 0 0 0 0 0 0 0" % (1 if magnetic else 0))


def iron_cells(n):
    """{element number: (centre, volume)} of the block's cells (write_iron's
    numbering)."""
    xs, zs = iron_grid(n)
    cells, number = {}, 0
    for k in range(len(zs) - 1):
        for j in range(len(xs) - 1):
            for i in range(len(xs) - 1):
                number += 1
                c = ((xs[i] + xs[i + 1]) / 2, (xs[j] + xs[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                if max(abs(c[0]), abs(c[1])) < 0.03 and abs(c[2]) < 0.01:
                    cells[number] = (c, (xs[i + 1] - xs[i]) * (xs[j + 1] - xs[j]) * (zs[k + 1] - zs[k]))
    return cells


def element_fields(path, numbers):
    """{time: {element: B}} of the listed elements in a native post file."""
    steps, current = {}, None
    lines = open(path).read().splitlines()
    for k, line in enumerate(lines):
        if line.startswith("STEP"):
            current = steps.setdefault(float(lines[k + 1].split()[2]), {})
            continue
        v = line.split()
        if current is not None and len(v) == 5 and v[0].isdigit() and int(v[0]) in numbers \
                and int(v[0]) not in current:
            current[int(v[0])] = [float(x) for x in v[1:4]]
    return steps


def iron_beside(exe, work, failures):
    # The loop moved 4 cm above the block beside a loop standing 4 cm under
    # it: the body's force is the work of the field per unit of its position
    # at fixed currents, dW_co/dq. For the linear iron W_co = I^2 M(d) (the
    # loops) + the iron's share, half the integral of M . B_s / mu0 over the
    # block (M = B - mu0 H of the solved field, B_s the loops' field), taken
    # from the block's element fields of the steps q -/+ dq around the held
    # step (central difference), the loops' share from the elliptic
    # integrals. Before, such a run stopped at input (the iron's nodal force
    # is the force of both loops on it).
    dq, dt = 0.002, 0.002
    misses = {}
    for n in (6, 12):
        rundir = os.path.join(work, "iron_beside%d" % n)
        write_iron(rundir, n)
        text = iron_input(n, beside=True)
        start = text.index("*  INITIAL_POSITION")
        first, second = text.index("\n", start) + 1, text.index("\n", text.index("\n", start) + 1)
        text = text[:first] + "%r %r 0 0 0 0 0 0" % (-2 * dq, dq / dt) + text[second:]
        text = qvlib.card(text, "NO_STEPS", "4 0.0 %r 1 0 0 0 0 0 0" % dt)
        text = qvlib.card(text, "INITIAL_STEP * LAST_STEP", "1 4 1 0 0 0 0")
        text = field_output(text, True)
        qvlib.run(exe, rundir, text)
        rows = motion_rows(rundir)
        cells = iron_cells(n)
        energy = {}
        for t, B in element_fields(os.path.join(rundir, "magnetic"), cells).items():
            q = -2 * dq + round(t / dt) * dq
            w = 0.0
            for e, (c, V) in cells.items():
                Bs = [u + v for u, v in zip(loop_field(c, 0.04 + q), loop_field(c, -0.04))]
                w += sum((1.0 - 1.0 / MU_IRON) * B[e][k] * Bs[k] for k in range(3)) * V / (2.0 * qvlib.MU0)
            energy[round(q / dq)] = w
        h = 1e-5
        loops = I * I * (brake.mutual(0.08 + h) - brake.mutual(0.08 - h)) / (2 * h)
        work_done = loops + (energy[1] - energy[-1]) / (2 * dq)
        force = rows[3][3]
        misses[n] = abs(force / work_done - 1.0)
        print("loop beside a standing loop over the iron, grid %d: body %.6e N, dW_co/dq %.6e N (loops %.6e N), "
              "%.2f %%" % (n, force, work_done, loops, 100 * misses[n]))
    if not (misses[6] < 0.01 and misses[12] < 0.01):
        failures.append("loop beside a standing loop over the iron: the body's force against dW_co/dq misses %r"
                        % misses)


def iron_coenergy(rundir, n, positions, beside_z=-0.04):
    """{step time: the iron's share of the co-energy} of a run whose upper
    loop stands 0.04 + positions(t) high."""
    cells = iron_cells(n)
    shares = {}
    for t, B in element_fields(os.path.join(rundir, "magnetic"), cells).items():
        z = 0.04 + positions(t)
        w = 0.0
        for e, (c, V) in cells.items():
            Bs = [u + v for u, v in zip(loop_field(c, z), loop_field(c, beside_z))]
            w += sum((1.0 - 1.0 / MU_IRON) * B[e][k] * Bs[k] for k in range(3)) * V / (2.0 * qvlib.MU0)
        shares[t] = w
    return shares


def falling_beside_iron(exe, work, failures):
    # The upper loop falls freely (5 kg, from 0.04 m at 0.5 m/s) towards the
    # iron and the loop under it: from the first step to the last the
    # kinetic energy gained is the co-energy gained at fixed currents, the
    # loops' I^2 (M(end) - M(start)) and the iron's share (its element
    # fields at both steps), coupled explicitly (the force of each step
    # moves the body over the next) and iterated with the field.
    mass, v0, dt, steps = 5.0, -0.5, 0.0004, 30
    for name, iterated, tolerance in (("explicit", False, 0.02), ("iterated", True, 0.005)):
        rundir = os.path.join(work, "iron_fall_" + name)
        write_iron(rundir, 6)
        text = iron_input(6, beside=True)
        start = text.index("*  INITIAL_POSITION")
        first, second = text.index("\n", start) + 1, text.index("\n", text.index("\n", start) + 1)
        text = text[:first] + "0 %r %r 0 0 0 0 0" % (v0, 1e-9 if iterated else 0.0) + text[second:]
        text = qvlib.swap(text, "\n1e+30 0 0 0 0 0\n", "\n%r 0 0 0 0 0\n" % mass)
        text = qvlib.card(text, "NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
        text = qvlib.card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
        text = field_output(text, True)
        qvlib.run(exe, rundir, text)
        rows = motion_rows(rundir)
        where = {round(r[0] / dt): r[1] for r in rows}
        shares = iron_coenergy(rundir, 6, lambda t: where[round(t / dt)])
        t0, t1 = min(shares), max(shares)
        x0, x1 = where[round(t0 / dt)], where[round(t1 / dt)]
        v = {round(r[0] / dt): r[2] for r in rows}
        kinetic = 0.5 * mass * (v[round(t1 / dt)] ** 2 - v[round(t0 / dt)] ** 2)
        work_done = I * I * (brake.mutual(0.08 + x1) - brake.mutual(0.08 + x0)) + shares[t1] - shares[t0]
        imbalance = (kinetic - work_done) / work_done
        print("%s fall beside the iron: %.4f m to %.4f m/s; co-energy gained %.6e J (iron %.6e J), kinetic energy "
              "%.6e J (%.3f %%)" % (name, x1 - x0, v[round(t1 / dt)], work_done, shares[t1] - shares[t0], kinetic,
                                    100 * imbalance))
        if abs(imbalance) > tolerance or x1 - x0 > -0.005:
            failures.append("%s fall beside the iron: kinetic energy %r J against the co-energy gained %r J"
                            % (name, kinetic, work_done))


def two_groups(exe, work, failures):
    # One body lifts the loop above the iron (z) and shifts the loop under it
    # sideways (x): two groups of coils, each taking the J x B of its
    # currents in the other loop's field and the iron's magnetization's. Its
    # force is at every step the sum of two bodies that each drive one of
    # the motions, the other prescribed alike (held at 1 m/s from 0).
    steps, dt, speed = 4, 0.002, 1.0
    forces = {}
    for name, lift, shift in (("both", 2, 2), ("lifts", 2, 3), ("shifts", 3, 2)):
        text = iron_input(6, beside=True)
        text = qvlib.swap(text, "COIL 2 1 1 0 0 0 0\n" + qvlib.loop(I, A, -0.04, W, W),
                          "COIL 2 1 2 2 0 0 0\n" + qvlib.loop(I, A, -0.04, W, W) +
                          qvlib.loop(I, A, -0.04, W, W, (4, 4, 4, 8)))
        start = text.index("*  INITIAL_POSITION")
        first, second = text.index("\n", start) + 1, text.index("\n", text.index("\n", start) + 1)
        text = text[:first] + "0 %r 0 0 0 0 0 0" % speed + text[second:]
        text = qvlib.card(text, "NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
        text = qvlib.card(text, "INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
        text = field_output(text, False)
        text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
        text = qvlib.swap(text, "* MOTION *  NO_MOTIONS *\nMOTION 1\n",
                          "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                          "   C6    *\n0 %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                          "* MOTION *  NO_MOTIONS *\nMOTION 2\n" % speed)
        text = qvlib.swap(text, "\n1 0 0 2 0 0\n", "\n1 0 0 %d 0 0\n2 %d 0 0 0 0\n" % (lift, shift))
        rundir = os.path.join(work, "two_groups_" + name)
        write_iron(rundir, 6)
        qvlib.run(exe, rundir, text)
        forces[name] = [r[3] for r in motion_rows(rundir)[2:]]
    sums = [a + b for a, b in zip(forces["lifts"], forces["shifts"])]
    worst = max(abs(a - b) for a, b in zip(forces["both"], sums)) / max(abs(b) for b in sums)
    share = min(abs(b / a) for a, b in zip(forces["lifts"], forces["shifts"]))
    print("loops lifted and shifted by one body over the iron: forces %s N, the two bodies' sum %s N, largest "
          "difference %.1e of the largest (the shift's share at least %.1e)" % (forces["both"], sums, worst, share))
    if len(sums) != steps - 1 or len(forces["both"]) != len(sums) or not worst < 1e-6 or not share > 1e-3:
        failures.append("loops lifted and shifted over the iron: %r against %r" % (forces["both"], sums))


def carried_and_turned(exe, work, failures):
    # One body whose position q carries the conducting block along z (the
    # global motion, q m) and turns a bar above it about the z axis
    # (q degrees), held at 1 m/s, POTENTIAL 2 at THETA 1: its
    # force is the block's force along z plus the bar's moment about the
    # axis times pi/180, at every step the sum of a body that carries the
    # block while a time function turns the loop at 1 deg/s and a body that
    # turns the loop while a time function carries the block at 1 m/s (the
    # same relative motion). It was refused at input (the loop's force was
    # not given).
    steps, dt, speed = 6, 0.002, 1.0
    rows = {}
    for name, loop, mesh, prescribed in (("both", "1 0 0 0 2 0\n", "2 0 0 2 0 0\n", None),
                                         ("carries", "1 0 0 0 3 0\n", "2 0 0 2 0 0\n", (0.0, speed)),
                                         ("turns", "1 0 0 0 2 0\n", "2 0 0 3 0 0\n", (0.0, speed))):
        text = brake.carried_and_turned_input(steps, dt, 1.0e30, speed, loop, mesh, prescribed, bars=True)
        # Bar 1 alone, turned 0.4 rad off the block's sides (aligned, the
        # block's currents turn it by nothing): the standing bar 2 goes.
        second = text.rindex("*COIL   * SERIES_NO", 0, text.index("COIL 2 1 1 0 0 0 0\n"))
        text = text[:second] + text[text.index("END\n", second) + 4:]
        for twin in (False, True):
            text = qvlib.swap(text, brake.bar_cards(0.0, brake.BZ, twin), brake.bar_cards(0.4, brake.BZ, twin))
        text = qvlib.card(text, "POTENTIAL * NODAL_FORCE_OPTION", "2 0 0 0")
        text = qvlib.card(text, "TREE_GAUGE * REGULARIZATION", "0 0 0 0 0 0")
        text = qvlib.card(text, "ICCG_CONV * ACCEL_FACTOR", "1e-8 1.0 1e6 1000 0 1 0 0 0")
        _, r = brake.block_run(exe, work, "carried_and_turned_" + name, text)
        rows[name] = [x[3] for x in r[2:]]
    sums = [a + b * math.pi / 180.0 for a, b in zip(rows["carries"], rows["turns"])]
    worst = max(abs(a - b) for a, b in zip(rows["both"], sums)) / max(abs(b) for b in sums)
    share = min(abs(b * math.pi / 180.0 / a) for a, b in zip(rows["carries"], rows["turns"]))
    print("block carried and bar turned by one body, POTENTIAL 2: forces %s N, the carrier's force plus the "
          "turner's moment x pi/180 %s N, largest difference %.1e of the largest (the moment's share at least %.1e)"
          % (rows["both"], sums, worst, share))
    if len(sums) != steps - 1 or len(rows["both"]) != len(sums) or not worst < 1e-3 * share or not share > 0.0:
        failures.append("block carried and bar turned, POTENTIAL 2: %r against %r" % (rows["both"], sums))


def brake_last(v):
    while isinstance(v, list) and v and isinstance(v[0], list):
        v = v[-1]
    return v


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    loops_in_air(exe, work, failures)
    undivided(exe, work)
    falling_loop(exe, work, failures)
    iron_block(exe, work, failures)
    iron_beside(exe, work, failures)
    half_model(exe, work)
    falling_beside_iron(exe, work, failures)
    two_groups(exe, work, failures)
    carried_and_turned(exe, work, failures)
    if failures:
        qvlib.fail("; ".join(failures))
    print("moved coils in the potential forms: passed")


if __name__ == "__main__":
    qvlib.main(body)
