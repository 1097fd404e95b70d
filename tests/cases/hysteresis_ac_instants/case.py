"""AC runs of a play-model iron ring (r1 < r < r2, slab 0 < z < T between two
Bn = 0 planes) around a straight conductor on its axis that carries the
current I0 cos(w t), 1 Hz, the law walked round the period at 24 phases.

Closed ring: by Ampere's law H in the core is I(t) / (2 pi r) at every
instant whatever the material. At every output phase and core element the
magnetization file (J = B - mu0 H of the law's state at that phase) and the
magnetic file give H = (B - J) / mu0, which must be Ampere's H. The energy
the run prints for the core rises from the first phase to the last (one
period on) by the hysteresis loss of the period: the sum over the core
elements of volume times the area of the loop of the phase values of B and
H from the files. Post-processed again with output phases 25 degrees apart
over five periods (an interval that does not divide the period, walked in
steps of 5 degrees), H is still Ampere's at every phase and the energy
gains five loop areas.

The B integration at points off the core (the core's magnetization at each
phase and the conductor) gives the conductor's field alone: the azimuthal
magnetization of the closed ring has no poles."""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU0 = 1.2566370614359173e-6
PHASES = 24
# The ring and play-model law of the transient ring case.
toroid = qvlib.sibling_case("hysteresis_play_toroid", "hysteresis_play_toroid_case")
T, R1, R2, R = toroid.T, toroid.R1, toroid.R2, toroid.R
shape_file, tet_volume = toroid.shape_file, toroid.tet_volume


def steps_of_magnetic(rundir):
    """[{element: (x, y, z, Bx, By, Bz)}] of the phases of the magnetic file, in order."""
    return [rows for _, rows in sorted(toroid.steps_of_magnetic(rundir).items())]


swap = qvlib.swap


def with_switch(text, index, value):
    """The output-switch card with switch `index` (0 MESH .. 11 COIL_FORCE) set."""
    head = "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *\n"
    start = text.index(head) + len(head)
    end = text.index("\n", start)
    v = text[start:end].split()
    v[index] = str(value)
    return text[:start] + " ".join(v) + text[end:]


def ac_control(amplitude, points=(), one_point=0):
    """The AC run: the conductor's current amplitude, B (MAGNETIC 3) and the
    magnetization (MAGNETIZATION 1) at every phase, the printed energies and,
    with points, their B integration (the core and the conductor)."""
    gce = ("*GCE    * CURRENT(A)*\nGCE %r\n* XS YS ZS XE YE ZE *\n0 0 -50 0 0 50\n"
           "* W1 * W2 *\n0.004 0 0 0 0.004 0\n" % amplitude)
    # The plane z = 0 is a mirror of the flux (Bn = 0): the integration adds
    # the images of the sources below it.
    section = qvlib.b_integ_section(points, mat_ids=[1], coil_series=[1], symmetry=(0, 0, 1, 1),
                                    integ_opt=one_point) if points else ""
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 1, 0, 1.0)],
                                 source=qvlib.coil_source([gce], potential=1), nonlinear=1, newton_conv=1.0e-6,
                                 newton_iterations=60, magnetic=3, energy=1, iccg_conv=1.0e-10,
                                 bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)], b_integ=3 if points else 0,
                                 b_integ_section=section)
    static = swap(static, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 5 0 0 0\n* COORD_ID * MU_z * DB_CAL * PLAY_ID *\n"
                  "0 1000 0.01 1 0 0 0\n")
    static = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n")
    text = qvlib.ac_input(static, 1.0, average=0, print_heat=0, phases=(0.0, 360.0, 360.0 / PHASES))
    text = swap(text, "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n")
    return with_switch(text, 8, 1)


def run(exe, work, name, amplitude, points=(), gap=0.0, one_point=0):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "ring.bdf")
    here = os.path.dirname(os.path.abspath(__file__))
    qvlib.gmsh_mesh(os.path.join(here, "ring.geo"), mesh, T=T, r1=R1, r2=R2, R=R, gap=gap)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(shape_file())
    doc = qvlib.run(exe, rundir, ac_control(amplitude, points, one_point), mesh)
    newton = doc.get("NEWTON", {})
    if newton.get("CONVERGE") not in (True, [True], [[True]]):
        qvlib.fail("%s: the nonlinear AC iteration did not converge: %s" % (rundir, newton))
    return rundir, mesh, doc


def loops_against_ampere(rundir, mesh, amplitude, phases):
    """H = (B - J) / mu0 of the files of rundir at the output phases (degrees)
    against Ampere's H: fails when off; returns the core's volumes and the
    area of its loops walked through the phases (sum of volume x the
    trapezoids of H dB) with the files' H and with Ampere's H."""
    B = steps_of_magnetic(rundir)
    J = [e for e, _ in qvlib.native_steps(os.path.join(rundir, "magnetization"))]
    if len(B) != len(phases) or len(J) != len(phases):
        qvlib.fail("%s: %d phases of B, %d of the magnetization, %d expected" % (rundir, len(B), len(J), len(phases)))
    nodes, tets = qvlib.read_bdf(mesh)
    volume = {t[0]: tet_volume([nodes[n] for n in t[2:6]]) for t in tets if t[1] == 1}
    if set(J[0]) != set(volume):
        qvlib.fail("%s: the magnetization file lists %d elements, the core has %d" % (rundir, len(J[0]), len(volume)))
    # H = (B - J) / mu0 against Ampere's H at every phase: the worst element
    # against the peak of H, and the core's mean.
    worst, mean, peak, area, area_ampere, jmax = 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
    current = [amplitude * math.cos(math.radians(p)) for p in phases]
    for e, v in volume.items():
        x, y = B[0][e][0], B[0][e][1]
        r = math.hypot(x, y)
        h, b = [], []
        for k in range(len(phases)):
            tangent = (-y / r, x / r, 0.0)
            bt = sum(B[k][e][3 + c] * tangent[c] for c in range(3))
            jt = sum(J[k][e][c] * tangent[c] for c in range(3))
            h.append((bt - jt) / MU0)
            b.append(bt)
            jmax = max(jmax, abs(jt))
            ampere = current[k] / (2 * math.pi * r)
            worst = max(worst, abs(h[-1] - ampere))
            peak = max(peak, abs(ampere))
            mean += abs(h[-1] - ampere) * v
        for k in range(1, len(phases)):
            area += v * 0.5 * (h[k] + h[k - 1]) * (b[k] - b[k - 1])
            ha, hb = (current[q] / (2 * math.pi * r) for q in (k, k - 1))
            area_ampere += v * 0.5 * (ha + hb) * (b[k] - b[k - 1])
    mean /= sum(volume.values()) * len(phases)
    print("%s: %d core elements, %d phases, peak J %.3f T; H from the files against Ampere's H: worst %.3f A/m, "
          "mean %.3f A/m of a peak %.3f A/m" % (os.path.basename(rundir), len(volume), len(phases), jmax, worst, mean,
                                                peak))
    if not jmax > 0.1 or worst > 0.08 * peak or mean > 0.02 * peak:
        qvlib.fail("%s: H = (B - J) / mu0 of the files is off Ampere's H" % rundir)
    return volume, area, area_ampere, jmax


def check_closed_ring(exe, work):
    amplitude = 100.0  # peak B near 0.3 T
    points = [(0.045, 0.0, 0.01), (0.0, -0.105, 0.005), (-0.07, 0.07, 0.015)]
    rundir, mesh, doc = run(exe, work, "closed", amplitude, points)
    volume, area, area_ampere, jmax = loops_against_ampere(rundir, mesh, amplitude,
                                                           [360.0 * k / PHASES for k in range(PHASES + 1)])
    check_integration(rundir, doc, points, amplitude, jmax)
    rows = doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("1", [])
    if len(rows) != PHASES + 1:
        qvlib.fail("%s: %d energy rows of the core, %d expected" % (rundir, len(rows), PHASES + 1))
    printed = rows[-1][0] - rows[0][0]
    print("closed ring: printed energy gain over the period %.6e J; loop area of the files %.6e J, with Ampere's "
          "H %.6e J; energy at the first phase %.6e J, co-energy %.6e J" %
          (printed, area, area_ampere, rows[0][0], rows[0][1]))
    if not area > 0 or abs(printed - area) > 0.03 * area or abs(area_ampere - area) > 0.02 * area:
        qvlib.fail("%s: the printed hysteresis loss of the period is off the area of the loops" % rundir)
    if abs(rows[0][0] - rows[0][1]) > 1e-6 * abs(rows[0][0]):
        qvlib.fail("%s: energy and co-energy differ at the first phase: %r" % (rundir, rows[0]))
    check_rerun_off_the_period(exe, rundir, mesh, amplitude, points, area)


# Reruns of the closed ring's solution: (PHASE_INTERVAL, LAST_PHSE) in
# degrees. 25 divides no period but is five steps of a 5-degree division;
# 7.77 is a whole number of steps of no division of 10000 steps or fewer.
RERUNS = [(25.0, 1800.0), (7.77, 1800.0)]


def check_rerun_off_the_period(exe, rundir, mesh, amplitude, points, area):
    """The solution of the closed ring post-processed again with output
    phases that do not divide the period (RERUNS, from 0 over five periods):
    at every phase H from the files is still Ampere's, and the energy printed
    at a phase exceeds that of the phase p periods before (or nearest it, to
    0.05 degrees) by p times the hysteresis loss of a period (the loop area of
    the run)."""
    for interval, last in RERUNS:
        again = rundir + "_every_%g_degrees" % interval
        shutil.copytree(rundir, again)
        text = qvlib.card(ac_control(amplitude, points), "INITIAL_PHASE * LAST_PHSE", "0.0 %r %r" % (last, interval))
        doc = qvlib.run(exe, again, qvlib.post_only_input(text))
        phases = [interval * k for k in range(int(last / interval + 1e-9) + 1)]
        loops_against_ampere(again, mesh, amplitude, phases)
        rows = doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}).get("1", [])
        if len(rows) != len(phases):
            qvlib.fail("%s: %d energy rows of the core, %d expected" % (again, len(rows), len(phases)))
        # The most whole periods that m intervals span.
        m, p = max(((m, round(m * interval / 360.0)) for m in range(1, len(phases))
                    if round(m * interval / 360.0) >= 1 and abs(m * interval - 360.0 * round(m * interval / 360.0)) < 0.05),
                   key=lambda mp: mp[1])
        gains = [rows[k + m][0] - rows[k][0] for k in range(len(phases) - m)]
        worst = max(abs(g - p * area) for g in gains)
        print("rerun every %g degrees: printed energy gain over %d periods (%d phases) %.6e .. %.6e J, %d loop areas "
              "of the run %.6e J" % (interval, p, m, min(gains), max(gains), p, p * area))
        if worst > 0.03 * p * area:
            qvlib.fail("%s: the printed hysteresis loss of %d periods is off %d loop areas" % (again, p, p))


def check_integration(rundir, doc, points, amplitude, jmax):
    """The B integration at points off the core at every phase: the core's
    magnetization (azimuthal, without poles) adds nothing outside it, so the
    sum is the conductor's field 2e-7 I(t) / r; the element-wise constant
    magnetization of the mesh cancels to a thousandth of its peak jmax."""
    rows = doc.get("B_INTEG", {}).get("B", [])
    if len(rows) != PHASES + 1:
        qvlib.fail("%s: %d phases of the B integration, %d expected" % (rundir, len(rows), PHASES + 1))
    worst, peak = 0.0, 0.0
    for k in range(PHASES + 1):
        current = amplitude * math.cos(2 * math.pi * k / PHASES)
        for i, (x, y, _) in enumerate(points):
            r = math.hypot(x, y)
            want = (-2e-7 * current * y / r ** 2, 2e-7 * current * x / r ** 2, 0.0)
            got = rows[k][i][3:6]
            worst = max(worst, math.sqrt(sum((a - b) ** 2 for a, b in zip(want, got))))
            peak = max(peak, 2e-7 * amplitude / r)
    print("closed ring: B integration at %d points off the core against the conductor's field: worst %.3e T of a "
          "peak %.3e T" % (len(points), worst, peak))
    if worst > 1e-3 * jmax:
        qvlib.fail("%s: the B integration off the core is not the conductor's field" % rundir)


def dipole_field(M, V, source, point):
    """The field (T) at point of a magnetic dipole J V (J in tesla, V in m3)
    at source: V / (4 pi) (3 (J.r) r / R^5 - J / R^3)."""
    r = [p - s for p, s in zip(point, source)]
    R2 = sum(c * c for c in r)
    R = math.sqrt(R2)
    mr = sum(m * c for m, c in zip(M, r))
    return [V / (4 * math.pi) * (3 * mr * c / R2 ** 2.5 - m / R ** 3) for m, c in zip(M, r)]


def check_gap(exe, work):
    """A ring cut by a gap: its magnetization has poles at the gap faces,
    whose field reaches the air. With one-point rules the B integration at
    every phase is the conductor's field plus the dipoles J V of the core
    elements at their centres (and their images in the mirror z = 0), J the
    magnetization that the magnetization file gives for that phase."""
    gap, amplitude = math.radians(12.0), 1000.0
    mid = -0.5 * gap
    points = [(0.105 * math.cos(mid), 0.105 * math.sin(mid), 0.01), (0.045 * math.cos(mid), 0.045 * math.sin(mid), 0.004),
              (0.075 * math.cos(mid), 0.075 * math.sin(mid), 0.012), (0.0, 0.1, 0.01)]
    rundir, mesh, doc = run(exe, work, "gap", amplitude, points, gap=gap, one_point=1)
    rows = doc.get("B_INTEG", {}).get("B", [])
    J = [e for e, _ in qvlib.native_steps(os.path.join(rundir, "magnetization"))]
    if len(rows) != PHASES + 1 or len(J) != PHASES + 1:
        qvlib.fail("%s: %d phases of the B integration, %d of the magnetization" % (rundir, len(rows), len(J)))
    nodes, tets = qvlib.read_bdf(mesh)
    core = {t[0]: ([sum(nodes[n][k] for n in t[2:6]) / 4 for k in range(3)], tet_volume([nodes[n] for n in t[2:6]]))
            for t in tets if t[1] == 1}
    worst, part = 0.0, 0.0
    for k in range(PHASES + 1):
        current = amplitude * math.cos(2 * math.pi * k / PHASES)
        for i, p in enumerate(points):
            r2 = p[0] ** 2 + p[1] ** 2
            want = [-2e-7 * current * p[1] / r2, 2e-7 * current * p[0] / r2, 0.0]
            magnet = [0.0, 0.0, 0.0]
            for e, (c, v) in core.items():
                m = J[k].get(e, (0.0, 0.0, 0.0))[:3]
                for src, mm in ((c, m), ((c[0], c[1], -c[2]), (m[0], m[1], -m[2]))):
                    for a, b in enumerate(dipole_field(mm, v, src, p)):
                        magnet[a] += b
            got = rows[k][i][3:6]
            worst = max(worst, math.sqrt(sum((g - w - m) ** 2 for g, w, m in zip(got, want, magnet))))
            part = max(part, math.sqrt(sum(m * m for m in magnet)))
    print("gap: B integration at %d points against the conductor and the dipoles of the magnetization file: worst "
          "difference %.3e T, largest field of the magnetization %.3e T" % (len(points), worst, part))
    if not part > 1e-3 or worst > 1e-3 * part:
        qvlib.fail("%s: the B integration is not the field of the magnetization of its phase" % rundir)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    check_closed_ring(exe, work)
    check_gap(exe, work)
    print("hysteresis AC instants: passed")


if __name__ == "__main__":
    qvlib.main(body)
