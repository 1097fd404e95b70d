"""Eddy loss of the direct-current form (POTENTIAL 4) in a closed ring.

A flat conducting ring (radii r1 < r2, thickness t, sigma) lies across a
uniform coil field B(t) = B0 cos(wt + p) along its axis. The direct-current form
has no reaction field, so the induced field is E = -(dB/dt) r / 2 along the
circumference, which no scalar potential can cancel in a closed ring: the
instantaneous loss is P(t) = sigma (dB/dt)^2 pi t (r2^4 - r1^4) / 8, its
period average pi sigma w^2 B0^2 t (r2^4 - r1^4) / 16. The same field in a
flat square plate of side a and thickness t (no hole) is partly cancelled by
the conductor's potential: the loss of a square of side a per unit (dB/dt)^2
is sigma t a^4 c with c = 0.03514 (the torsion constant of the square,
0.1406 a^4, over four), against a^4 / 24 = 0.04167 without the potential,
which is what the plate alone, all on the outer boundary, must give: there
PHI_BOUNDARY_CONDITION 0 holds its potential at zero. All must meet the period average (AVERAGE 1) and the one-cycle heat of the
first harmonic of the stored period (POST_FFT 1) within the discretisation
error, and the ring its loss at each stored step. The J x B force harmonics
of the stored period (POST_FFT -1) carry the same current: the ring's force
density is radial, J B = sigma r w B0^2 sin(2(wt + p)) / 4, so the sum over
its elements of the 2f amplitude is sigma w B0^2 2 pi t (r2^3 - r1^3) / 12,
with no mean and no other order."""
import math
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, B0, FREQ, STEPS = 1.0e6, 0.1, 50.0, 40
R1, R2, T = 0.02, 0.04, 0.005
NR, NT = 4, 48
PHASE = math.radians(10.0)


def write_mesh(path, nodes, hexes):
    out = ["* conductor in air", "GRID    (I12,3E16.8)"]
    out += ["%12d%16.8e%16.8e%16.8e" % ((i + 1,) + tuple(p)) for i, p in enumerate(nodes)]
    out += ["      -1", "CONC    (8I12)"]
    for e, (mat, n) in enumerate(hexes):
        out.append("%12d%12d%12d" % (e + 1, 308, mat) + "".join("%12d" % v for v in n[:5]))
        out.append("".join("%12d" % v for v in n[5:]))
    out.append("      -1")
    open(path, "w").write("\n".join(out) + "\n")


def layered_mesh(path, point, us, vs, conductor, closed_v, zs=None):
    """Hexahedra on the grid us x vs x zs (ZS unless given) mapped by point(u, v, z); the
    element is the conductor (material 1) where conductor(u, v, z) holds at
    its centre, air of the coil's reduced region (material 2) elsewhere;
    closed_v joins the last v cell to the first (a full turn)."""
    zs = ZS if zs is None else zs
    nodes, index = [], {}
    nv = len(vs) - (1 if closed_v else 0)
    for k, z in enumerate(zs):
        for j in range(nv):
            for i, u in enumerate(us):
                index[i, j, k] = len(nodes) + 1
                nodes.append(point(u, vs[j], z))
    hexes = []
    for k in range(len(zs) - 1):
        for j in range(len(vs) - 1):
            jj = (j + 1) % nv
            for i in range(len(us) - 1):
                c = [(i, j), (i + 1, j), (i + 1, jj), (i, jj)]
                n = [index[a, b, k] for a, b in c] + [index[a, b, k + 1] for a, b in c]
                mid = ((us[i] + us[i + 1]) / 2, (vs[j] + vs[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                hexes.append((1 if conductor(*mid) else 2, n))
    write_mesh(path, nodes, hexes)


ZS = [-T, 0.0, T, 2 * T]


def ring_mesh(path):
    h = (R2 - R1) / NR
    us = [R1 - h + h * i for i in range(NR + 3)]
    vs = [2 * math.pi * j / NT for j in range(NT + 1)]
    layered_mesh(path, lambda r, th, z: (r * math.cos(th), r * math.sin(th), z), us, vs,
                 lambda r, th, z: R1 < r < R2 and 0 < z < T, True)


def plate_mesh(path, a, n):
    h = a / n
    us = [-a / 2 - h + h * i for i in range(n + 3)]
    layered_mesh(path, lambda x, y, z: (x, y, z), us, us,
                 lambda x, y, z: abs(x) < a / 2 and abs(y) < a / 2 and 0 < z < T, False)


def bare_plate_mesh(path, a, n):
    """The plate alone, one layer thick: every node lies on the outer
    boundary, where PHI_BOUNDARY_CONDITION 0 holds the potential at zero, so
    the run has no unknowns and the current is -sigma dA_s/dt throughout."""
    us = [-a / 2 + a * i / n for i in range(n + 1)]
    layered_mesh(path, lambda x, y, z: (x, y, z), us, us, lambda x, y, z: True, False, [0.0, T])


def dc_input(average=1, fft=False):
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                 mesh_file=2, magnetic=0, energy=0, iccg_conv=1.0e-6)
    static = qvlib.swap(static, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    t = qvlib.sine_transient_input(static, FREQ, STEPS, time_diff=2, average=1, fft=fft)
    if average == 0:  # the same steps, each step's own heat
        t = qvlib.swap(t, "POST_FFT *\n2 1 0 0 1 1", "POST_FFT *\n2 1 0 0 0 1")
    # A phase that keeps dB/dt off zero at every step: a step without a
    # source has nothing to solve.
    t = qvlib.swap(t, "1.0 %r 0\n" % (1.0 / FREQ), "1.0 %r %r\n" % (1.0 / FREQ, math.degrees(PHASE)))
    t = qvlib.swap(t, "* PHI_BOUNDARY_CONDITION *\n0 0\n", "* PHI_BOUNDARY_CONDITION *\n0 0\n")
    return qvlib.swap(t, "* FIXED_COORDINATE *\n0 0 0 0\n", "* FIXED_COORDINATE *\n4 0 0 0\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    w = 2 * math.pi * FREQ
    failures = []
    a = 0.04
    # The bare plate's potential is zero, its loss sigma (dB/dt)^2 / 4 times
    # the integral of x^2 + y^2 over the plate, t a^4 / 6; the field is
    # linear in the element, so only rounding parts it from the mesh's value.
    cases = (("ring", ring_mesh, math.pi * SIGMA * w * w * B0 * B0 * T * (R2 ** 4 - R1 ** 4) / 16, 0.03),
             ("plate", lambda p: plate_mesh(p, a, 16), SIGMA * T * a ** 4 * 0.140577 / 4 * (w * B0) ** 2 / 2, 0.03),
             ("bare_plate", lambda p: bare_plate_mesh(p, a, 8), SIGMA * T * a ** 4 / 24 * (w * B0) ** 2 / 2, 1e-6))
    # The period average (AVERAGE 1) and the one-cycle heat of the first
    # harmonic of the stored period (POST_FFT 1), whose higher orders carry
    # no heat.
    for name, make, exact, tol in cases:
        for fft in (False, True):
            rundir = os.path.join(work, name + ("_fft" if fft else ""))
            os.makedirs(rundir, exist_ok=True)
            make(os.path.join(rundir, "pre_geom"))
            doc = qvlib.run(exe, rundir, dc_input(fft=fft))
            heat = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
            if not heat or len(heat) != (STEPS // 2 - 1 if fft else 1):
                qvlib.fail("%s: unexpected HEAT JOULE TOTAL: %s" % (rundir, doc.get("HEAT")))
            err = abs(heat[0] - exact) / exact
            what = "first harmonic" if fft else "period average"
            print("%s: %s %.6e W, analytic %.6e W, error %.3f %%" % (name, what, heat[0], exact, 100 * err))
            if err > tol:
                failures.append("%s: %s %.6e W against %.6e W" % (name, what, heat[0], exact))
            if fft and max(heat[1:]) > 1e-6 * heat[0]:
                failures.append("%s: heat in the higher harmonics: %s" % (name, heat[1:]))
    # The ring's instantaneous loss at the stored steps: the time function is
    # cos(wt + p), the sample of TIME_DIFF 2 the midpoint of two steps.
    rundir = os.path.join(work, "ring_steps")
    os.makedirs(rundir, exist_ok=True)
    ring_mesh(os.path.join(rundir, "pre_geom"))
    doc = qvlib.run(exe, rundir, dc_input(average=0))
    heat, times = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL"), doc.get("STEP", {}).get("TIME")
    if not heat or not times or len(heat) != len(times):
        qvlib.fail("%s: per-step heat and times expected: %s %s" % (rundir, heat, times))
    for q, t in zip(heat, times):
        rate = B0 * w * math.sin(w * t + PHASE)
        exact = SIGMA * rate * rate * math.pi * T * (R2 ** 4 - R1 ** 4) / 8
        err = abs(q - exact) / exact
        print("ring at t = %.5f s: loss %.6e W, analytic %.6e W, error %.3f %%" % (t, q, exact, 100 * err))
        if err > 0.03:
            failures.append("ring at t = %r s: loss %.6e W against %.6e W" % (t, q, exact))
    # The J x B force harmonics of the stored period (POST_FFT -1): one record
    # of STEPS doubles per element and component, order k at 2k and 2k + 1.
    rundir = os.path.join(work, "ring_forces")
    os.makedirs(rundir, exist_ok=True)
    ring_mesh(os.path.join(rundir, "pre_geom"))
    t = qvlib.swap(dc_input(), "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n",
                   "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n"
                   "%r 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 0 90\n" % FREQ)
    t = qvlib.swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 1", "COIL_FORCE *\n0 0 0 1 0 0 0 0")
    qvlib.run(exe, rundir, t)
    data = open(os.path.join(rundir, "solutions_force_fft"), "rb").read()
    elements = (NR + 2) * NT * (len(ZS) - 1)
    if len(data) < 8 * STEPS * 3 * elements:
        qvlib.fail("%s: solutions_force_fft holds %d bytes, fewer than %d elements" % (rundir, len(data), elements))
    record = lambda i: struct.unpack_from("<%dd" % STEPS, data, 8 * STEPS * i)
    radial, other = 0.0, 0.0
    for e in range(elements):
        x, y, z = record(3 * e), record(3 * e + 1), record(3 * e + 2)
        radial += math.sqrt(x[4] ** 2 + x[5] ** 2 + y[4] ** 2 + y[5] ** 2)
        other = max([other] + [math.hypot(c[2 * k], c[2 * k + 1]) for c in (x, y) for k in range(STEPS // 2) if k != 2] +
                    [math.hypot(z[2 * k], z[2 * k + 1]) for k in range(STEPS // 2)])
    exact = SIGMA * w * B0 * B0 * 2 * math.pi * T * (R2 ** 3 - R1 ** 3) / 12
    err = abs(radial - exact) / exact
    print("ring J x B: 2f amplitude summed %.6e N, analytic %.6e N, error %.3f %%; largest other term %.3e N" %
          (radial, exact, 100 * err, other))
    if err > 0.03 or other > 1e-6 * exact:
        failures.append("ring J x B harmonics: 2f sum %.6e N against %.6e N, other terms up to %.3e N" %
                        (radial, exact, other))
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current ring loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
