"""Magnetic energy and nodal force of the direct-current form (POTENTIAL 4)
with a moving COIL.

Two coaxial loops of square cross-section (radius A, side W): loop 1 stands
at z = 0, loop 2 moves along z at speed V. The form's field is the coils'
own field wherever they stand; each step is taken at the middle of its two
records (where the replay puts the step), so the energy and the forces of a
step are those of the coils at that middle position, z2 = Z0 + V t.

1. Energy. The energy of the pair is L1 I1^2/2 + L2 I2^2/2 + M(z2) I1 I2;
   reversing I1 leaves the self terms and turns the mutual one, so the
   printed energies of the two runs differ by 2 M(z2) I1 I2 at each step
   (M of the two loops, filaments of the cross-sections summed by Gauss
   points, elliptic integrals). The mesh reaches twenty radii out, where the
   mutual term's integrand (falling as r^-6) leaves nothing to speak of;
   the cells round the windings, as wide as the windings, leave some 0.4 %
   (a finer outer grading changes nothing; cells of 5 mm met the steps'
   mutual energy changes to 1e-5).
2. Force. The nodal forces of every node above the plane between the loops
   add up to the force on loop 2 (the loop's force on itself sums to
   nothing over any surface round it): F_z = -I2 2 pi r B1_r summed over its
   cross-section (the radial field of loop 1), independent of the energy's
   M; it must meet I1 I2 dM/dz2 as well (central difference of M) and turn
   with I1.
3. Energy balance along the motion: the mutual energy's change between two
   steps is the work of the mutual force over the way (Simpson's rule over
   three steps).

4. Force harmonics of magnetostatic steps (STATIC 1, POST_FFT -1): the
   form's static steps carry no eddy current, each is the coils' field where
   its record put them, so the harmonics of the nodal force on the upper
   half (force region of its material) over the four steps are the discrete
   Fourier coefficients of F_z(z2) at the records' times z2 = Z0 + V t_j.

The magnetic energy and nodal forces of moving coils in this form used to
stop at input, and so did the force harmonics of its static steps."""
import cmath
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

dcef = qvlib.sibling_case("direct_current_energy_force", "direct_current_energy_force_case")

MU0 = qvlib.MU0
A, W = 0.05, 0.01               # loop radius, side of the square cross-section (m)
I1, I2 = 2.0e4, 1.5e4           # loop currents (A)
Z0, V, DT, STEPS = 0.035, 0.5, 0.02, 4
Z_CUT = 0.02                    # a grid plane between the loops


def filament_M(r1, z1, r2, z2):
    """Mutual inductance of two coaxial filament loops (Maxwell)."""
    m = 4 * r1 * r2 / ((r1 + r2) ** 2 + (z2 - z1) ** 2)
    K, E = qvlib.ellipk_e(m)
    k = math.sqrt(m)
    return MU0 * math.sqrt(r1 * r2) * ((2 / k - k) * K - 2 / k * E)


def section():
    """(r offset, z offset, weight) of the Gauss points of a cross-section."""
    return [(W / 2 * u, W / 2 * v, wu * wv / 4) for u, wu in qvlib.GAUSS8[::2] + qvlib.GAUSS8[1::2]
            for v, wv in qvlib.GAUSS8]


SECTION = section()


def mutual(z2):
    return sum(w1 * w2 * filament_M(A + a1, b1, A + a2, z2 + b2)
               for a1, b1, w1 in SECTION for a2, b2, w2 in SECTION)


def force_z(z2):
    """Force on loop 2 along z: -I2 2 pi r B1_r over its cross-section."""
    total = 0.0
    for a2, b2, w2 in SECTION:
        r = A + a2
        br = sum(w1 * qvlib.filament_loop_B(I1, A + a1, b1, r, z2 + b2)[0] for a1, b1, w1 in SECTION)
        total += -w2 * I2 * 2 * math.pi * r * br
    return total


def grid(lo, hi, h, outer):
    inner = [lo + h * i for i in range(int(round((hi - lo) / h)) + 1)]
    grow = [1.5 ** k for k in range(1, 12)]
    out = [hi + h * sum(grow[:k]) for k in range(1, len(grow) + 1)]
    out = [x for x in out if x < hi + outer] + [hi + outer]
    back = [lo - (x - hi) for x in out]
    return list(reversed(back)) + inner + out


def coil(series, time_id, motion, z):
    return ("*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
            "COIL %d %d 1 %d 0 1 0\n" % (series, time_id, motion) + qvlib.loop(1.0, A, z, W, W) +
            "*END of COIL *\nEND\n")


def times(functions):
    out = "* NO_DATA *\n%d 0\n" % len(functions)
    for k, (c0, c1) in enumerate(functions, start=1):
        out += ("* TIME_ID * OPTION *\n%d 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "%r %r 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (k, c0, c1))
    return out


def moving_input(sign):
    """Loop 1 (time function 1, sign I1) standing, loop 2 (time function 2,
    I2) moved along z by time function 3 (V t)."""
    source = coil(1, 1, 0, 0.0) + coil(2, 2, 1, Z0)
    t = dcef.dc_input([(1, 0, 0), (2, 1, 0)], source, steps=STEPS, dt=DT, node_out=1)
    t = qvlib.card(t, "STATIC * STEP", "0 0 0 1 1 0 0 0")
    t = qvlib.card(t, "NODE_ORDER * EDGE_ORDER", "1 1 0 0 0 0 4 0")
    head, tail = t[:t.index("* NO_DATA *\n")], t[t.index("* NO_CURVES"):]
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 3 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    return head + times([(sign * I1, 0.0), (I2, 0.0), (0.0, V)]) + motion + tail


def static_harmonics(exe, work, xs, zs, failures):
    """The force harmonics of the static steps against the Fourier
    coefficients of the analytic force at the records' times."""
    rundir = os.path.join(work, "static_harmonics")
    os.makedirs(rundir, exist_ok=True)
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "two loops", xs, xs, zs,
                         lambda c: 2 if max(abs(c[0]), abs(c[1])) > xs[-2] or not zs[1] < c[2] < zs[-2]
                         else (3 if c[2] > Z_CUT else 1))
    t = moving_input(1)
    t = qvlib.swap(t, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n")
    t = qvlib.swap(t, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n")
    t = qvlib.card(t, "STATIC * STEP", "1 0 0 0 1 0 0 0")
    t = qvlib.swap(t, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 1 1 0\n",
                   "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n1 2 0 0\n"
                   "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n3\n")
    t = qvlib.card(t, "MESH * CURRENT * MAGNETIC", "0 0 0 0 0 0 0 0 0 0 0 0")
    t = qvlib.card(t, "INITIAL_STEP * LAST_STEP * STEP_INTERVAL", "1 %d %d 1 0 0 0" % (STEPS, STEPS))
    t = qvlib.swap(t, "\n2 1 1 0 0 1 0 0 0 0\n",
                   "\n2 1 1 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                   "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % (1 / (STEPS * DT)))
    doc = qvlib.run(exe, rundir, t)
    f = [force_z(Z0 + V * DT * (j + 1)) for j in range(STEPS)]
    coeffs = [sum(f) / STEPS] + [2.0 / STEPS * sum(v * cmath.exp(-2j * math.pi * k * j / STEPS) for j, v in enumerate(f))
                                 for k in range(1, STEPS // 2)]
    want = [coeffs[0].real] + [(coeffs[k] * cmath.exp(1j * math.radians(p))).real
                               for k in range(1, STEPS // 2) for p in (0, 90)]
    got = [r[0][2] for r in doc["FORCE_NODAL"]["REGION"]]
    jxb = max(abs(v) for r in doc["FORCE_J_B"]["FORCE"]["TOTAL"] for v in r[:3])
    worst = max(abs(g - w) for g, w in zip(got, want)) if len(got) == len(want) else float("inf")
    print("static force harmonics %r N, Fourier coefficients of F_z at the records %r N, largest difference %.2e N; "
          "J x B %.1e N" % (got, want, worst, jxb))
    if worst > 1e-3 * abs(want[0]) or jxb > 1e-9 * abs(want[0]):
        failures.append("static force harmonics %r N against %r N (J x B %r N)" % (got, want, jxb))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    xs = grid(-0.08, 0.08, 0.01, 1.0)
    zs = grid(-0.03, 0.11, 0.01, 1.0)
    static_harmonics(exe, work, xs, zs, failures)
    if not any(abs(z - Z_CUT) < 1e-12 for z in zs):
        qvlib.fail("no grid plane at z = %r" % Z_CUT)
    runs = {}
    for sign in (1, -1):
        rundir = os.path.join(work, "plus" if sign > 0 else "minus")
        os.makedirs(rundir, exist_ok=True)
        qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "two loops", xs, xs, zs,
                             lambda c: 2 if max(abs(c[0]), abs(c[1])) > xs[-2] or not zs[1] < c[2] < zs[-2] else 1)
        doc = qvlib.run(exe, rundir, moving_input(sign))
        rows = dcef.energy_rows(doc)
        nodes = dcef.nodal_force_file(rundir)
        above = [v for v in nodes.values() if v[2] > Z_CUT + 1e-9]
        force = tuple(sum(v[3 + c] for v in above) for c in range(3))
        runs[sign] = (rows, force)
    rows_p, force_p = runs[1]
    rows_m, force_m = runs[-1]
    if len(rows_p) != STEPS - 1 or len(rows_m) != len(rows_p):
        qvlib.fail("%d and %d energy rows, %d expected" % (len(rows_p), len(rows_m), STEPS - 1))
    mutual_w = []
    for (t, w, wc, h), (tm, wm, wcm, hm) in zip(rows_p, rows_m):
        z2 = Z0 + V * t
        exact = 2 * mutual(z2) * I1 * I2
        got = w - wm
        err = abs(got - exact) / exact
        print("t = %.3f s, z2 = %.4f m: energy %.6e / %.6e J, difference %.6e J, 2 M I1 I2 %.6e J, error %.3f %%;"
              " co-energy %.6e J, BH/2 %.6e J" % (t, z2, w, wm, got, exact, 100 * err, wc, h))
        if err > 6e-3 or abs(w - wc) > 1e-9 * w or abs(w - h) > 1e-9 * w:
            failures.append("t = %r: energy difference %.6e J against 2 M I1 I2 %.6e J (energy %r, co-energy %r, "
                            "BH/2 %r)" % (t, got, exact, w, wc, h))
        mutual_w.append((z2, got / 2))
    # The force of the last step (the force file's last record).
    z2 = Z0 + V * rows_p[-1][0]
    exact = force_z(z2)
    by_m = I1 * I2 * (mutual(z2 + 1e-5) - mutual(z2 - 1e-5)) / 2e-5
    print("z2 = %.4f m: nodal force above the cut %s N (I1 reversed %s N), analytic F_z %.6e N, I1 I2 dM/dz %.6e N" %
          (z2, ["%.6e" % f for f in force_p], ["%.6e" % f for f in force_m], exact, by_m))
    if abs(by_m - exact) > 1e-5 * abs(exact):
        failures.append("analytic force %.6e N and I1 I2 dM/dz %.6e N disagree" % (exact, by_m))
    for name, f, s in (("plus", force_p, 1), ("minus", force_m, -1)):
        if abs(f[2] - s * exact) > 1e-4 * abs(exact) or max(abs(f[0]), abs(f[1])) > 1e-3 * abs(exact):
            failures.append("%s: nodal force %s N against F_z %.6e N" % (name, f, s * exact))
    # Energy balance: the mutual energy's change over two steps is the work
    # of the mutual force I1 I2 dM/dz along the way.
    (za, wa), (zb, wb), (zc, wc) = mutual_w[-3:]
    work_done = (zc - za) / 6 * (force_z(za) + 4 * force_z(zb) + force_z(zc))
    err = abs((wc - wa) - work_done) / abs(work_done)
    print("mutual energy change %.6e J, work of the force %.6e J, error %.3f %%" % (wc - wa, work_done, 100 * err))
    if err > 8e-3:
        failures.append("mutual energy change %.6e J against the work %.6e J" % (wc - wa, work_done))
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current moving coil energy and forces: passed")


if __name__ == "__main__":
    qvlib.main(body)
