"""The slab of ../quantities_iron_loss_slab as laminated iron (PACKING 0.9,
sheets' normal along x, iron of a straight curve mu_i = 1000 mu0, sheets of
d = 0.35 mm and conductivity sigma), in a static run of a sinusoidal applied
field B0 / 1000 along z that lies in the sheets: the stack's in-plane field
strength is the sheets' own, so every sheet carries B(t) = B0 cos(w t + phi), and
the one-dimensional lamination analysis (IRON_LOSS -1) of each element
follows the eddy currents across its sheets with the iron's curve.

The expected loss is the periodic solution of the same sheet, continuous
across its thickness and stepped by the implicit Euler rule of the replayed
steps: with s = (1 - exp(-j w dt)) / dt and k^2 = mu_i sigma s, the half
sheet's potential is A(z) = (B0 d / 2) sinh(k (d/2 - z)) / sinh(k d / 2),
and the mean loss is sigma |s|^2 / 2 times the integral of |A|^2 over the
half sheet, per unit area of one face; times the iron volume (packing times
V) over d / 2. Two frequencies:
- 5 Hz (d / delta = 0.07): the classical sigma d^2 w^2 B0^2 / 24 per volume
  of iron, up to the difference quotient of 16 steps a period;
- 16.5 kHz (d / delta = 4), 1D_TYPE 0 (Newton on the iron's curve): the
  layered slab's skin effect lowers the loss to about 0.75 of the classical
  value, (3 / x) (sinh x - sin x) / (cosh x - cos x) at x = d / delta for a
  continuous sinusoid, which the 128 implicit steps a period meet within
  their first-order lag (under pi / 128); the run keeps the last of its
  three one-period intervals, when the columns have forgotten their start.
The loss lands in output.json (IRON_LOSS / LOSS / TOTAL, third value) and in
the printed table. The run used to stop at input: the lamination analysis
did not take packed layers.

The same sheets at 16.5 kHz without packing, written as per-axis curves and
as a two-dimensional curve whose direction along the field carries the
iron's curve and whose other directions carry mu 50, must lose what the
iron's sheet loses (the stepped value with the whole slab as iron): the
column takes the law in the sheet plane, not the curve of a global axis
(mu 50 would give a sheet near the classical loss, a third more). The
packed iron with an anisotropic SIGMA whose axes mix the sheets' current
direction with their normal loses what the sheet of the two axes'
conductivities in series loses (no current crosses the sheet faces). These
used to stop at input. A hysteresis law, and a material with loss
coefficients beside the laminated one, still stop at input."""
import cmath
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

slab = qvlib.sibling_case("quantities_iron_loss_slab", "slab")
swap = qvlib.swap

PACKING, SIGMA, SHEET, MU_I = 0.9, 2.0e6, 0.35e-3, slab.MU_I


def control(f, steps, periods, type_1d):
    """Static laminated run of `periods` periods of `steps` steps, the
    iron-loss intervals one period each from the second period on."""
    t = slab.control(1, kind=-1, f=f, static=True, packing=PACKING)
    t = swap(t, "1 0 1 0 %r %r 0 -1 0 0\n" % (MU_I, PACKING), "1 0 1 %r %r %r 0 -1 0 0\n" % (SIGMA, MU_I, PACKING))
    t = swap(t, "%r %r %r %r 1\n" % (slab.MD, slab.KE, slab.KH, slab.SHEET),
             "%r %r %r %r %d\n" % (slab.MD, slab.KE, slab.KH, SHEET, type_1d))
    dt = 1.0 / (f * slab.STEPS)
    stored = 2 * slab.STEPS + 2
    want_dt = 1.0 / (f * steps)
    t = swap(t, "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, dt),
             "%d 0.0 %r 1 0 0 0 0 0 0\n" % (periods * steps + 2, want_dt))
    t = swap(t, "CONT *\n%d %d %d 1 0 0 0\n" % (slab.STEPS + 1, stored - 1, slab.STEPS),
             "CONT *\n%d %d %d 1 0 0 0\n" % (steps + 1, periods * steps + 1, steps))
    # The field is sampled half a step off its zeros, so that no step of the
    # static run has a vanishing load.
    t = swap(t, "1.0 %r 0\n" % (1.0 / f), "1.0 %r %r\n" % (1.0 / f, 180.0 / steps))
    return t


def expected(f, steps, V, packing=PACKING, sigma=SIGMA):
    """Mean lamination loss (W) of the stepped periodic sheet, and the
    classical and continuous-time slab values."""
    w = 2 * math.pi * f
    dt = 1.0 / (f * steps)
    s = (1 - cmath.exp(-1j * w * dt)) / dt
    k = cmath.sqrt(MU_I * qvlib.MU0 * sigma * s)
    L = SHEET / 2
    G = slab.B0 * L
    # integral over 0..L of |sinh(k y)|^2 dy, by parts of the real and imaginary k
    kr, ki = k.real, k.imag
    I = (math.sinh(2 * kr * L) / (2 * kr) - math.sin(2 * ki * L) / (2 * ki)) / 2 / abs(cmath.sinh(k * L)) ** 2
    per_area = sigma * abs(s) ** 2 / 2 * G * G * I
    iron = packing * V
    stepped = per_area * iron / L
    classical = sigma * SHEET ** 2 * w ** 2 * slab.B0 ** 2 / 24 * iron
    x = SHEET * math.sqrt(w * MU_I * qvlib.MU0 * sigma / 2)
    continuous = classical * 3 / x * (math.sinh(x) - math.sin(x)) / (math.cosh(x) - math.cos(x))
    return stepped, classical, continuous, x


def body():
    exe, work = sys.argv[1], sys.argv[2]
    D, H, AIR, CELLS = slab.D, slab.H, slab.AIR, slab.CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + H * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], H)
    V = D * H * H
    for name, f, steps, periods, type_1d, tol_continuous in (
            ("low", 5.0, 16, 2, 1, (math.pi / 16) ** 2 / 3 + 1e-3),
            ("high", 16.54e3, 128, 4, 0, math.pi / 128)):
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, control(f, steps, periods, type_1d), mesh)
        got = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
        if len(got) != 3:
            qvlib.fail("%s: output.json holds no lamination loss: %s" % (name, got))
        stepped, classical, continuous, x = expected(f, steps, V)
        print("%s: d / delta = %.3f, continuous slab / classical = %.4f" % (name, x, continuous / classical))
        # 20 linear elements across the half sheet (a tenth of the skin depth at 16.5 kHz)
        slab.check("%s: lamination loss against the stepped sheet" % name, got[2], stepped, 3e-3)
        slab.check("%s: lamination loss against the slab of a sinusoid" % name, got[2], continuous, tol_continuous)
        if name == "low":
            slab.check("low: lamination loss against the classical value", got[2], classical, tol_continuous)
        text = open(os.path.join(rundir, "output")).read().split("Total iron loss  in regions")[-1]
        total = [r.split() for r in text.splitlines() if r.split()[:1] == ["Total"]][0]
        slab.check("%s: lamination loss (output)" % name, float(total[3]), got[2], 1e-4)
    # The same sheets written with direction-dependent laws (no packing):
    # per-axis curves whose curve along the field (global z, the sheets' x
    # axis) is the iron's and whose other axes carry a curve of mu 50; a
    # two-dimensional curve whose rolling direction is the field's, with the
    # iron's curve along it and mu 50 across. The column takes the law in
    # the sheet plane, so each must lose what the iron's sheet loses.
    low_mu = "* BH_CURVE_ID * NO_DATA *\n2 2\n0 0\n1e6 %.17g\n" % (50.0 * qvlib.MU0 * 1e6)
    grid = [0.0, 0.5, 1.0, 1.5, 2.0, 4.0]
    sheet_table = ("* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n1 %d 2 0\n" % len(grid)
                   + "".join("%.17g %.17g 0\n" % (b, b / (MU_I * qvlib.MU0)) for b in grid)
                   + "".join("%.17g 0 %.17g\n" % (b, b / (50.0 * qvlib.MU0)) for b in grid))
    laws = (("per_axis_curves", "1 0 1 %r %r 0 1 -1 0 0\n* COORD_ID  * B_H_x(r) * B_H_y(t) * B_H_z * MU_x(r)  * "
             "MU_y(t) * MU_z *\n0 2 2 1 1 1 1\n" % (SIGMA, MU_I), "2 0 0 0 0\n", low_mu),
            ("sheet_curve", "1 0 1 %r %r 0 3 -1 0 0\n* COORD_ID * B_H_xy * B_H_z * MU_z *\n1 1 0 1\n" % (SIGMA, MU_I),
             "2 0 1 0 0\n", low_mu + sheet_table))
    for name, card, count, extra in laws:
        t = control(16.54e3, 128, 4, 0)
        t = swap(t, "1 0 1 %r %r %r 0 -1 0 0\n0 1 0 0\n" % (SIGMA, MU_I, PACKING), card)
        t = swap(t, "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 2\n", count + "* BH_CURVE_ID * NO_DATA *\n1 2\n")
        t = swap(t, "1e6 %.17g\n" % (MU_I * qvlib.MU0 * 1e6), "1e6 %.17g\n%s" % (MU_I * qvlib.MU0 * 1e6, extra))
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, t, mesh)
        got = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
        stepped = expected(16.54e3, 128, V, 1.0)[0]
        slab.check("%s: lamination loss against the stepped sheet" % name, got[2], stepped, 3e-3)
    # The packed iron's conductivity anisotropic: factors 0.5, 2 and 7 along
    # the axes of a system turned by 30 degrees about z, so that the current
    # along the sheets (global y, the field along z) and the normal (global
    # x) mix two of its axes. No current crosses the sheet faces: along the
    # sheets the two conduct in series, f1 f2 / (f1 cos^2 + f2 sin^2) SIGMA.
    c30, s30 = math.cos(math.pi / 6), math.sin(math.pi / 6)
    t = control(16.54e3, 128, 4, 0)
    t = swap(t, "1 0 1 %r %r %r 0 -1 0 0\n0 1 0 0\n" % (SIGMA, MU_I, PACKING),
             "1 0 1 %r %r %r 0 -1 0 0\n* COORD_ID * FX(FR) * FY(FT) * FZ *\n2 0.5 2.0 7.0\n0 1 0 0\n"
             % (-SIGMA, MU_I, PACKING))
    t = swap(t, "*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n", "*COORDINATE * NO_COORDINATES *\nCOORDINATE 2\n")
    t = swap(t, "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n1 0 0\n",
             "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n1 0 0\n2 1 0 0 0\n%r %r 0\n0 0 1\n"
             % (c30, s30))
    rundir = os.path.join(work, "anisotropic_sigma")
    doc = qvlib.run(exe, rundir, t, mesh)
    along = 0.5 * 2.0 / (0.5 * c30 ** 2 + 2.0 * s30 ** 2) * SIGMA
    slab.check("anisotropic SIGMA: lamination loss against the stepped sheet of the series conductivity",
               doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1][2], expected(16.54e3, 128, V, PACKING, along)[0], 3e-3)
    # A hysteresis law has no single-valued H(B) for the column's depths,
    # and a material without a sheet thickness no column: both stop at input,
    # naming the material and its law or kind.
    ja = ("1 0 0 %r 1 0 4 -1 0 0\n* COORD_ID * MYUZ * DB_CAL *\n0 1000 0.01\n* MS * K * C * A * ALPHA *\n"
          "1.6e6 400 0.2 1100 1.6e-3\n1.6e6 400 0.2 1100 1.6e-3\n" % SIGMA)
    plain = "2 1 0 0 1 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 7650 1e-4 0.02\n"
    refusals = (
        ("hysteresis_law", lambda t: swap(t, "1 0 1 %r %r %r 0 -1 0 0\n0 1 0 0\n" % (SIGMA, MU_I, PACKING), ja),
         "IRON_LOSS output: the lamination analysis (IRON_LOSS -1, -2 on the MAT card) of material 1 (law: "
         "Jiles-Atherton hysteresis) is not defined: the column takes one single-valued H(B) at each depth of the "
         "sheet, and a hysteresis law has none"),
        ("mixed_kinds", lambda t: swap(t, "2 1 0 0 1 0 0 0 0 0\n", plain),
         "the lamination analysis of material 1 (IRON_LOSS -1 or -2 on its MAT card) beside the loss coefficients "
         "alone of material 2 (IRON_LOSS 1 or 2) is not defined"),
    )
    for name, change, message in refusals:
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
        qvlib.expect_refused_at_input(exe, rundir, change(control(5.0, 16, 2, 1)), message)
    print("lamination of packed iron: passed")


if __name__ == "__main__":
    qvlib.main(body)
