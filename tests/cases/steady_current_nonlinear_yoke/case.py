"""Eddy-current brake of steady_current_eddy_brake (a conducting plate moving
at speed v along x under a periodic row of alternating magnets, one period,
the plate a regular mesh of 40 layers) with a back yoke of saturating iron
over the magnets, solved by Newton steps. The yoke stands at rest, so the
plate's current is still J = sigma v x B:

(a) v = 0 gives no current, no loss and no drag;
(b) at low speed the loss tends to sigma v^2 * integral of Bz^2 over the
    plate, Bz of the nonlinear run at rest, within 1.5 % (the linear case's
    bound for 40 layers), the drag power equals the loss within 1 %, and
    drag and loss scale as v and v^2;
(c) the yoke saturates: the plate's integral of Bz^2 differs by more than
    5 % from that of a yoke of constant mu_r 1000;
(d) the moving plate itself of the saturating law: (a) and (b) hold again,
    at speeds 1000 times lower (the iron's permeability raises the magnetic
    Reynolds number as much), and the plate's integral of Bz^2 differs by
    more than 5 % from that of a plate of constant mu_r 1000.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
import qvlib  # noqa: E402
import case as brake  # noqa: E402

YOKE = (brake.MAGNETS[1], 0.07)  # along z, m: two cells of the brake's grid
# A soft saturating law, B = 0.3 T H / (H + 200 A/m) + mu0 H, at 16 points.
BH = [(h, 0.3 * h / (h + 200.0) + qvlib.MU0 * h) for h in [0.0] + [10.0 * 2.0 ** k for k in range(15)]]
plain_material, plain_input = brake.material, brake.control_input


def material(c, width=None):
    return 5 if YOKE[0] < c[2] < YOKE[1] else plain_material(c, width)


def nonlinear_input(velocity, layers, *args, **kwargs):
    text = plain_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 1 0 1")
    text = qvlib.with_card(text, "* NO_MAT_IDS * EXTEND_TOTAL", "5 0 0")
    text = qvlib.swap(text, "4 0 0 0 1 0 0 0 0 0\n", "4 0 0 0 1 0 0 0 0 0\n5 0 1 0 1000 0 0 0 0 0\n")
    text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-08 1.0 30 0 0 0 0 0")
    if not text.endswith("NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n"):
        qvlib.fail("no curve card at the end of the control input")
    return text[:-len("0 0 0 0 0\n")] + "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" % (
        len(BH), "".join("%.6g %.6g\n" % p for p in BH))


def linear_input(velocity, layers, *args, **kwargs):
    text = plain_input(velocity, layers, *args, **kwargs)
    text = qvlib.with_card(text, "* NO_MAT_IDS * EXTEND_TOTAL", "5 0 0")
    return qvlib.swap(text, "4 0 0 0 1 0 0 0 0 0\n", "4 0 0 0 1 0 0 0 0 0\n5 0 0 0 1000 0 0 0 0 0\n")


def iron_plate(text, law):
    """The control input with the plate of the given magnetic law (B-H
    curve id, mu_r)."""
    plate = "2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    return qvlib.swap(text, plate, "2 0 %d %r %g 0 0 0 0 0\n" % (law[0], brake.SIGMA, law[1]))


def nonlinear_plate_input(velocity, layers, *args, **kwargs):
    # Newton steps on this model stall at a few 1e-5 whether the plate moves
    # or not (the static run without regular mesh alike).
    text = qvlib.with_card(nonlinear_input(velocity, layers, *args, **kwargs), "* NON_LINEAR_CONV",
                           "1e-04 1.0 30 0 0 0 0 0")
    return iron_plate(text, (1, 1))


def linear_plate_input(velocity, layers, *args, **kwargs):
    return iron_plate(linear_input(velocity, layers, *args, **kwargs), (0, 1000))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers = 40
    brake.material = material
    cell = brake.write_mesh(os.path.join(work, "probe"), layers)
    brake.control_input = linear_input
    _, _, _, _, _, _, bz2_linear = brake.run(exe, work, "rest_linear", 0.0, cell, layers)
    brake.control_input = nonlinear_input
    _, _, J0, plate, loss0, drag0, bz2 = brake.run(exe, work, "rest", 0.0, cell, layers)
    iterations = open(os.path.join(work, "rest", "output")).read().count("Non_linear iteration No.")
    print("at rest: loss %.3e W, drag %.3e N, integral of Bz^2 %.5e T2m3 (linear yoke %.5e), %d Newton iterations"
          % (loss0, drag0, bz2, bz2_linear, iterations))
    if any(v != 0.0 for n in plate for v in J0[n][:3]) or loss0 != 0.0 or drag0 != 0.0:
        qvlib.fail("a plate at rest carries current")
    if abs(bz2 / bz2_linear - 1.0) < 0.05 or iterations < 3:
        qvlib.fail("the yoke does not saturate: the case does not tell")
    brake.low_speed(exe, work, cell, layers, bz2)
    # (d) the moving plate of the saturating law
    brake.control_input = linear_plate_input
    _, _, _, _, _, _, bz2_linear = brake.run(exe, work, "plate_rest_linear", 0.0, cell, layers)
    brake.control_input = nonlinear_plate_input
    _, _, J0, plate, loss0, drag0, bz2 = brake.run(exe, work, "plate_rest", 0.0, cell, layers)
    print("iron plate at rest: loss %.3e W, drag %.3e N, integral of Bz^2 %.5e T2m3 (linear plate %.5e)"
          % (loss0, drag0, bz2, bz2_linear))
    if any(v != 0.0 for n in plate for v in J0[n][:3]) or loss0 != 0.0 or drag0 != 0.0:
        qvlib.fail("an iron plate at rest carries current")
    if abs(bz2 / bz2_linear - 1.0) < 0.05:
        qvlib.fail("the plate does not saturate: the case does not tell")
    brake.low_speed(exe, work, cell, layers, bz2, speeds=(1.0e-3, 2.0e-3))
    print("steady-current nonlinear yoke: passed")


if __name__ == "__main__":
    qvlib.main(body)
