"""Magnetic energy and nodal forces of the direct-current form (POTENTIAL 4).

The form has no field unknowns: every edge carries the COIL sources' own
potential A_s, so the field of a step is the sources' free-space field in
every element (reduced-potential regions included), and a conductor's eddy
current J = sigma (-dA_s/dt - grad V) has no field of its own.

1. Energy (coaxial line). An infinite line current I on the axis of an
   annulus of air (r1 < r < r2, length l; its outer layer a material of the
   coil's reduced region, listed with the rest in this form) stores
   W = L I^2 / 2 with L = mu0 l ln(r2/r1) / (2 pi). Energy, co-energy and
   BH/2 must all meet it, at two times of a ramped current (W grows with
   I^2).
2. Force between two conductors and energy conservation. Two long square
   bars along z (side a) carry +I and -I at a distance d through a slab of
   air of thickness l: the nodal forces on the nodes of the second bar add
   up to mu0 I^2 l / (2 pi d) pushing it away (the nodes of the bar and of
   the air two cells round it: the coils' field is taken at every
   integration point, so any such set gives the force on the bar). Moving the bar by one cell
   either way at constant current, the printed co-energy must change by the
   work of the nodal force along the way (Simpson's rule over the three
   positions: virtual work, F = +dW'/dx at constant current).
3. Force on an eddy current. A flat conducting ring (r1 < r < r2, thickness
   t, sigma) lies above a filament loop whose current ramps, I(t) = I0 (1 +
   10 t); with no reaction field the ring's current is J = -sigma dA/dt
   along the circumference and the ring is pushed away with
   F_z = sigma I dI/dt integral of A1 B1_r dV (A1, B1 per ampere, elliptic
   integrals). The nodal forces of the ring (printed per material) must meet
   it, and the J x B force of the same step. Before, the nodal forces read
   the stress of the coil's field alone, which has no divergence in a
   conductor: about nothing.
4. AC runs (AC 1) give them at each output phase p: the step of the
   current I0 cos p and its rate. The coax's energy meets L I^2/2 and the
   ring's force sigma I dI/dt times the same integral at 30, 45 and 60
   degrees. (Before, AC runs stopped at input.)
   The one-cycle average of an AC run (AVERAGE 1) stores L I0^2 / 4 in
   the coax whatever the current's phase (30 degrees here); it used to
   stop at input (bypassed, it came out 0: the complex solution holds no
   edge values in this form).
5. Period averages (AVERAGE 1) write no energy in any form: asked for
   with them, the energy is left out with a warning, and the averaged heat
   of the ring is the heat of a step (the linear ramp drives a steady eddy
   current).
6. Refused at input: the magnetic energy or nodal forces beside a magnetic
   material (not defined: the form does not magnetize it). (A gap layer of
   MU other than 1 is served: direct_current_sheet_gap_force.)"""
import json
import math
import os
import re
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU0 = qvlib.MU0
I0 = 1000.0


def polar_mesh(path, rs, nt, zs, material):
    """Hexahedra on rs x (nt angles of a full turn) x zs; material(r, z) at
    each element's centre."""
    nodes, index = [], {}
    for k, z in enumerate(zs):
        for j in range(nt):
            th = 2 * math.pi * j / nt
            for i, r in enumerate(rs):
                index[i, j, k] = len(nodes) + 1
                nodes.append((r * math.cos(th), r * math.sin(th), z))
    hexes = []
    for k in range(len(zs) - 1):
        for j in range(nt):
            jj = (j + 1) % nt
            for i in range(len(rs) - 1):
                c = [(i, j), (i + 1, j), (i + 1, jj), (i, jj)]
                n = [index[a, b, k] for a, b in c] + [index[a, b, k + 1] for a, b in c]
                hexes.append((308, material((rs[i] + rs[i + 1]) / 2, (zs[k] + zs[k + 1]) / 2), n))
    qvlib.write_native(path, "direct-current form", nodes, hexes)


def dc_input(materials, source, steps=2, dt=0.1, energy=1, force_nodal=1, force_j_b=0, node_out=0):
    """A transient run of the direct-current form: `steps` steps of dt, each
    stored from the second (the backward difference of TIME_DIFF 1 needs the
    one before); time function 1 is 1 + 10 t. materials: (id, region,
    sigma)."""
    t = qvlib.control_input(materials=[(m[0], m[1], 0, 1.0) for m in materials], source=source,
                            mesh_file=2, magnetic=0, energy=energy, iccg_conv=1.0e-7)
    for m in materials:
        if m[2]:
            t = qvlib.swap(t, "%d %d 0 0 1 0 0 0 0 0\n" % (m[0], m[1]), "%d %d 0 %r 1 0 0 0 0 0\n" % (m[0], m[1], m[2]))
    t = qvlib.card(t, "STATIC * STEP", "0 0 0 1 0 0 0 0")
    t = qvlib.card(t, "POTENTIAL * NODAL_FORCE_OPTION", "4 0 0 0")
    t = qvlib.card(t, "NO_STEPS * INITIAL_TIME", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    t = qvlib.card(t, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "1 %d 1 1 0 0 0" % steps)
    t = qvlib.card(t, "POST_DATA_FILE * ELEM_OUT", "2 1 %d 0 0 1 0 0 0 0" % node_out)
    t = qvlib.card(t, "MESH * CURRENT * MAGNETIC", "%d 0 0 0 %d 0 0 0 0 0 0 0" % (node_out, node_out))
    t = qvlib.card(t, "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "%d %d %d 0" % (force_j_b, force_nodal, energy))
    return qvlib.card(t, "C0    *   C1", "1 10 0 0 0 0 0")


def energy_rows(doc):
    """[(time, total energy, co-energy, BH/2)] of every step."""
    times = doc["STEP"]["TIME"]
    rows = doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"]
    return [(t,) + tuple(r) for t, r in zip(times, rows)]


def current(t):
    return I0 * (1.0 + 10.0 * t)


# ---------------------------------------------------------------- 1. coaxial energy
R1, R2, LC = 0.01, 0.05, 0.01


def coax(work, failures):
    rundir = os.path.join(work, "coax")
    os.makedirs(rundir, exist_ok=True)
    nr = 16
    rs = [R1 * (R2 / R1) ** (i / nr) for i in range(nr + 1)]
    polar_mesh(os.path.join(rundir, "pre_geom"), rs, 64, [0.0, LC],
               lambda r, z: 2 if r > rs[-2] else 1)
    line = "*LINE * CURRENT *\nLINE %r\n0.0 0.0 0.0 0.0 0.0 1.0\n" % I0
    doc = qvlib.run(qvlib_exe, rundir, dc_input([(1, 0, 0), (2, 1, 0)], qvlib.coil_source([line]), steps=3,
                                                force_nodal=0))
    inductance = MU0 * LC * math.log(R2 / R1) / (2 * math.pi)
    rows = energy_rows(doc)
    if len(rows) != 2:
        failures.append("coax: %d energy rows, 2 expected" % len(rows))
    for t, w, wc, h in rows:
        exact = inductance * current(t) ** 2 / 2
        err = max(abs(v - exact) for v in (w, wc, h)) / exact
        print("coax at t = %.2f s: energy %.6e J, co-energy %.6e J, BH/2 %.6e J, L I^2/2 %.6e J, error %.3f %%" %
              (t, w, wc, h, exact, 100 * err))
        if err > 1e-4:
            failures.append("coax at t = %r s: energy %.6e, %.6e, %.6e J against %.6e J" % (t, w, wc, h, exact))
    shell = doc["MAGNETIC_ENERGY"]["ENERGY"].get("2")
    exact_shell = MU0 * LC * math.log(R2 / rs[-2]) / (4 * math.pi) * current(rows[-1][0]) ** 2
    if not shell or abs(shell[-1][0] - exact_shell) > 1e-4 * exact_shell:
        failures.append("coax: the reduced region's material 2 lists %s J, its share is %.6e J" % (shell, exact_shell))


# ---------------------------------------------------------------- 2. two bars
A, H, LB, D0 = 0.01, 0.005, 0.01, 0.06


def bar_grid():
    inner = qvlib.grid_lines([((-0.1, 0.1), 40)])
    outer = [0.1 * 1.25 ** k for k in range(1, 13)]
    return [-x for x in reversed(outer)] + inner + outer


def nodal_force_file(rundir):
    """{node: (x, y, z, Fx, Fy, Fz)} of the last step of the "force" file."""
    where = qvlib.native_grid(os.path.join(rundir, "post_geom"))
    out = {}
    for line in open(os.path.join(rundir, "force")).read().split("STEP")[-1].splitlines()[2:]:
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            out[int(f[0])] = tuple(where[int(f[0])]) + tuple(float(v) for v in f[1:])
    if not out:
        qvlib.fail("%s: no nodal forces in the force file" % rundir)
    return out


def bars(work, failures):
    g = bar_grid()
    zs = [-LB / 2, LB / 2]
    results = {}
    for shift in (-1, 0, 1):
        x2 = D0 / 2 + shift * H
        rundir = os.path.join(work, "bars_%+d" % shift)
        os.makedirs(rundir, exist_ok=True)
        # The outermost cells are air of the coil's reduced region (which
        # the form's field fills as it does the rest).
        qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "two bars", g, g, zs,
                             lambda c: 2 if max(abs(c[0]), abs(c[1])) > g[-2] else 1)
        gce = lambda i, x: ("*GCE * CURRENT *\nGCE %r\n%r 0.0 -50.0 %r 0.0 50.0\n%r 0.0 0.0 0.0 %r 0.0\n" %
                            (i, x, x, A / 2, A / 2))  # half widths
        source = qvlib.coil_source([gce(I0, -D0 / 2), gce(-I0, x2)])
        doc = qvlib.run(qvlib_exe, rundir, dc_input([(1, 0, 0), (2, 1, 0)], source, node_out=1))
        nodes = nodal_force_file(rundir)
        # The nodes of the bar and of the air two cells round it: any set
        # that holds bar 2 and not bar 1 takes the force on it.
        reach = A / 2 + 2 * H + 1e-9
        on_bar = [v for v in nodes.values() if abs(v[0] - x2) <= reach and abs(v[1]) <= reach]
        fx = sum(v[3] for v in on_bar)
        fy = sum(v[4] for v in on_bar)
        t, w, wc, h = energy_rows(doc)[-1]
        i = current(t)
        exact = MU0 * i * i * LB / (2 * math.pi * (x2 + D0 / 2))
        err = abs(fx - exact) / exact
        print("bars at d = %.3f m: nodal force on bar 2 (%.6e, %.6e) N, mu0 I^2 l / (2 pi d) %.6e N, error %.3f %%;"
              " co-energy %.9e J" % (x2 + D0 / 2, fx, fy, exact, 100 * err, wc))
        if err > 1e-3 or abs(fy) > 1e-6 * exact:
            failures.append("bars at d = %r: nodal force (%.6e, %.6e) N against %.6e N" % (x2 + D0 / 2, fx, fy, exact))
        results[shift] = (fx, wc)
    work_done = 2 * H / 6 * (results[-1][0] + 4 * results[0][0] + results[1][0])
    change = results[1][1] - results[-1][1]
    err = abs(change - work_done) / work_done
    print("bars: co-energy change %.6e J, work of the nodal force %.6e J, error %.4f %%" %
          (change, work_done, 100 * err))
    if err > 0.002:
        failures.append("bars: co-energy change %.6e J against the work of the nodal force %.6e J" % (change, work_done))


# ---------------------------------------------------------------- 3. ring over a loop
RA, RR1, RR2, ZR, TR, SIGMA = 0.05, 0.03, 0.05, 0.02, 0.005, 1.0e6


def loop_A(radius, rho, z):
    """A_phi of a filament loop of unit current about the z axis in z = 0."""
    q = (radius + rho) ** 2 + z * z
    m = 4 * radius * rho / q
    K, E = qvlib.ellipk_e(m)
    k = math.sqrt(m)
    return MU0 / (math.pi * k) * math.sqrt(radius / rho) * ((1 - m / 2) * K - E)


def ring_force_per_rate():
    """integral over the ring of A1 B1_r 2 pi r dr dz."""
    total = 0.0
    parts = 8
    for p in range(parts):
        a, b = RR1 + (RR2 - RR1) * p / parts, RR1 + (RR2 - RR1) * (p + 1) / parts
        for u, wu in qvlib.GAUSS8:
            r = (a + b) / 2 + (b - a) / 2 * u
            for v, wv in qvlib.GAUSS8:
                z = ZR + TR / 2 + TR / 2 * v
                br, _ = qvlib.filament_loop_B(1.0, RA, 0.0, r, z)
                total += wu * wv * (b - a) / 2 * TR / 2 * loop_A(RA, r, z) * br * 2 * math.pi * r
    return total


def ring_mesh(rundir, sectors):
    os.makedirs(rundir, exist_ok=True)
    h = (RR2 - RR1) / 4
    rs = [RR1 - 2 * h + h * i for i in range(9)]
    zs = [ZR - TR, ZR, ZR + TR, ZR + 2 * TR]
    polar_mesh(os.path.join(rundir, "pre_geom"), rs, sectors, zs,
               lambda r, z: 1 if RR1 < r < RR2 and ZR < z < ZR + TR else 2)


def ring(work, failures):
    rundir = os.path.join(work, "ring")
    ring_mesh(rundir, 48)
    loop = qvlib.loop(I0, RA, 0.0, 0.0, 0.0)
    doc = qvlib.run(qvlib_exe, rundir, dc_input([(1, 0, SIGMA), (2, 1, 0)], qvlib.coil_source([loop]),
                                                energy=0, force_j_b=1))
    t = doc["STEP"]["TIME"][-1]
    exact = SIGMA * current(t) * 10 * I0 * ring_force_per_rate()
    nodal = doc["FORCE_NODAL"]["FORCE"]["1"][-1]
    jxb = doc["FORCE_J_B"]["FORCE"]["1"][-1] if "FORCE" in doc.get("FORCE_J_B", {}) else None
    err = abs(nodal[2] - exact) / exact
    print("ring at t = %.2f s: nodal force (%.4e, %.4e, %.6e) N, J x B %s, analytic F_z %.6e N, error %.3f %%" %
          (t, nodal[0], nodal[1], nodal[2], jxb, exact, 100 * err))
    if err > 0.02 or max(abs(nodal[0]), abs(nodal[1])) > 1e-6 * exact:
        failures.append("ring: nodal force %s N against F_z %.6e N" % (nodal[:3], exact))
    if jxb is None or abs(jxb[2] - nodal[2]) > 0.01 * exact:
        failures.append("ring: J x B force %s N against the nodal force %s N" % (jxb, nodal[:3]))


# ---------------------------------------------------------------- 4. AC phases
F_AC = 50.0
PHASES = (30.0, 45.0, 60.0)


def ac_input(materials, source, energy=1, force_nodal=1, force_j_b=0):
    """The AC form (AC 1) of dc_input: the current I0 cos(w t), w = 2 pi
    F_AC, given at the output phases PHASES."""
    t = qvlib.card(dc_input(materials, source, energy=energy, force_nodal=force_nodal, force_j_b=force_j_b),
                   "STATIC * STEP", "0 0 1 0 0 0 0 0")
    t = qvlib.swap(t, t[t.index("* NO_STEPS"):t.index("* INPUT_MESH_FILE")],
                   "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n%r %r %r\n"
                   % (F_AC, PHASES[0], PHASES[-1], PHASES[1] - PHASES[0]))
    return qvlib.swap(t, t[t.index("* TIME_ID * OPTION *"):t.index("* NO_CURVES")],
                      "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r 0\n"
                      % (1.0 / F_AC))


def ac_phases(work, failures):
    """At an output phase p an AC run of the form is the step of the current
    I = I0 cos p and its rate dI/dt = -w I0 sin p: the coax stores
    L I^2 / 2, and the ring is pushed by sigma I dI/dt times the integral
    of A1 B1_r (attracted here, the current falling)."""
    rundir = os.path.join(work, "ac_coax")
    os.makedirs(rundir, exist_ok=True)
    nr = 16
    rs = [R1 * (R2 / R1) ** (i / nr) for i in range(nr + 1)]
    polar_mesh(os.path.join(rundir, "pre_geom"), rs, 64, [0.0, LC], lambda r, z: 2 if r > rs[-2] else 1)
    line = "*LINE * CURRENT *\nLINE %r\n0.0 0.0 0.0 0.0 0.0 1.0\n" % I0
    doc = qvlib.run(qvlib_exe, rundir, ac_input([(1, 0, 0), (2, 1, 0)], qvlib.coil_source([line]), force_nodal=0))
    inductance = MU0 * LC * math.log(R2 / R1) / (2 * math.pi)
    energies = doc["MAGNETIC_ENERGY"]["ENERGY"]["TOTAL"]
    if len(energies) != len(PHASES):
        failures.append("AC coax: %d energy rows for %d phases" % (len(energies), len(PHASES)))
    for p, row in zip(PHASES, energies):
        exact = inductance * (I0 * math.cos(math.radians(p))) ** 2 / 2
        err = max(abs(v - exact) for v in row) / exact
        print("AC coax at %g deg: energy %.6e J, L I^2/2 %.6e J, error %.4f %%" % (p, row[0], exact, 100 * err))
        if err > 1e-4:
            failures.append("AC coax at %g deg: energy %s J against %.6e J" % (p, row, exact))
    rundir = os.path.join(work, "ac_ring")
    ring_mesh(rundir, 48)
    loop = qvlib.loop(I0, RA, 0.0, 0.0, 0.0)
    doc = qvlib.run(qvlib_exe, rundir, ac_input([(1, 0, SIGMA), (2, 1, 0)], qvlib.coil_source([loop]), energy=0,
                                                force_j_b=1))
    nodal, jxb = doc["FORCE_NODAL"]["FORCE"]["1"], doc["FORCE_J_B"]["FORCE"]["1"]
    if len(nodal) != len(PHASES) or len(jxb) != len(PHASES):
        failures.append("AC ring: %d nodal and %d J x B rows for %d phases" % (len(nodal), len(jxb), len(PHASES)))
    w, per_rate = 2 * math.pi * F_AC, ring_force_per_rate()
    for p, f, g in zip(PHASES, nodal, jxb):
        current_p = I0 * math.cos(math.radians(p))
        exact = SIGMA * current_p * (-w * I0 * math.sin(math.radians(p))) * per_rate
        err = abs(f[2] - exact) / abs(exact)
        print("AC ring at %g deg: nodal F_z %.6e N, J x B %.6e N, analytic %.6e N, error %.3f %%" %
              (p, f[2], g[2], exact, 100 * err))
        if err > 0.02 or abs(g[2] - f[2]) > 0.01 * abs(exact) or max(abs(f[0]), abs(f[1])) > 1e-6 * abs(exact):
            failures.append("AC ring at %g deg: nodal %s, J x B %s N against F_z %.6e N" % (p, f[:3], g[:3], exact))


def ac_average(work, failures):
    """The one-cycle average (AVERAGE 1) of the coax's energy: the current
    I0 cos(w t + 30 deg) stores L I^2 / 2, whose mean over a cycle is
    L I0^2 / 4 whatever the current's phase. Asked for beside it, the
    nodal forces are left out with the warning of every form's averages."""
    rundir = os.path.join(work, "ac_coax_average")
    os.makedirs(rundir, exist_ok=True)
    nr = 16
    rs = [R1 * (R2 / R1) ** (i / nr) for i in range(nr + 1)]
    polar_mesh(os.path.join(rundir, "pre_geom"), rs, 64, [0.0, LC], lambda r, z: 2 if r > rs[-2] else 1)
    line = "*LINE * CURRENT *\nLINE %r\n0.0 0.0 0.0 0.0 0.0 1.0\n" % I0
    text = ac_input([(1, 0, 0), (2, 1, 0)], qvlib.coil_source([line]), force_nodal=0)
    text = qvlib.swap(text, "1.0 %r 0\n" % (1.0 / F_AC), "1.0 %r 30\n" % (1.0 / F_AC))
    text = qvlib.card(text, "POST_DATA_FILE * ELEM_OUT", "2 1 0 0 1 1 0 0 0 0")
    text = qvlib.card(text, "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 1 1 0")
    doc = qvlib.run(qvlib_exe, rundir, text)
    inductance = MU0 * LC * math.log(R2 / R1) / (2 * math.pi)
    exact = inductance * I0 ** 2 / 4
    rows = doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("TOTAL", [])
    got = rows[-1][0] if rows else None
    print("AC coax one-cycle average energy %s J, L I0^2/4 %.6e J" % (got, exact))
    if got is None or len(rows) != 1 or abs(got - exact) > 1e-4 * exact:
        failures.append("AC coax average: energy %s J against L I0^2/4 %.6e J" % (rows, exact))
    warned = any("print FORCE_NODAL" in w and "one-cycle averages" in w for w in doc.get("WARNINGS", []))
    if not warned or "FORCE_NODAL" in doc:
        failures.append("AC coax average: nodal forces %s, warning %s" % ("FORCE_NODAL" in doc, warned))


# ---------------------------------------------------------------- 5. period averages
def averages(work, failures):
    """The period averages write no energy in any form (warned): asked for
    with the average, the energy is left out and the run goes on. The
    current ramps linearly, so the rate of the source potential, the eddy
    current and its heat are the same in every step: the heat averaged over
    the period is the heat of a step of the plain run."""
    loop = qvlib.loop(I0, RA, 0.0, 0.0, 0.0)
    heat = {}
    for average in (0, 1):
        rundir = os.path.join(work, "average%d" % average)
        ring_mesh(rundir, 24)
        text = dc_input([(1, 0, SIGMA), (2, 1, 0)], qvlib.coil_source([loop]), steps=4, force_nodal=0)
        text = qvlib.card(text, "POST_DATA_FILE * ELEM_OUT", "2 1 0 0 %d 1 0 0 0 0" % average)
        text = qvlib.card(text, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "1 4 2 1 0 0 0")
        text = qvlib.card(text, "Q_AVERAGE * HEAT", "0 1 0 0")
        doc = qvlib.run(qvlib_exe, rundir, text)
        heat[average] = doc["HEAT"]["JOULE"]["TOTAL"][0]
        warned = any("AVERAGE 1 with print MAGNETIC_ENERGY" in w for w in doc.get("WARNINGS", []))
        if average == 1 and (not warned or "MAGNETIC_ENERGY" in doc):
            failures.append("average: energy %s, warning %s" % ("MAGNETIC_ENERGY" in doc, warned))
    print("period average of the heat %.6e W, a step's %.6e W" % (heat[1], heat[0]))
    if not heat[0] > 0 or abs(heat[1] - heat[0]) > 1e-9 * heat[0]:
        failures.append("average heat %r W against a step's %r W" % (heat[1], heat[0]))


# ---------------------------------------------------------------- 6. refusals
def refusals(work):
    rundir = os.path.join(work, "ring")
    loop = qvlib.loop(I0, RA, 0.0, 0.0, 0.0)
    text = dc_input([(1, 0, SIGMA), (2, 1, 0)], qvlib.coil_source([loop]), energy=0)
    iron = qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 100 0 0 0 0 0\n")
    qvlib.expect_refused_at_input(qvlib_exe, rundir + "_iron", iron,
                                  "FORCE_NODAL: the nodal force output of the direct-current source form (POTENTIAL 4)"
                                  " beside the magnetic material 2 is not defined: the form solves for no magnetic "
                                  "field")


def body():
    global qvlib_exe
    qvlib_exe, work = sys.argv[1], sys.argv[2]
    failures = []
    coax(work, failures)
    bars(work, failures)
    ring(work, failures)
    ac_phases(work, failures)
    ac_average(work, failures)
    averages(work, failures)
    refusals(work)
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current energy and forces: passed")


if __name__ == "__main__":
    qvlib.main(body)
