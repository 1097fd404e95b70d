"""The eddy-current brake of steady_current_eddy_brake (a plate moving at
speed v under a periodic magnet row, one period on a regular mesh) with the
plate's conductivity taken from a table sigma(T) = 5e5 + 1e4 (T - 20) S/m at
temperatures given per step (TEMP_DEPEND, static steady-current runs):

(a) at 95 degrees (sigma 1.25e6 S/m) and low speed the Joule loss follows
    the low-speed law sigma(T) v^2 * integral of Bz^2 (1.5 %) and equals the
    run with the constant conductivity 1.25e6 S/m (1e-6);
(b) three static steps at temperatures 20, 70 and 120 degrees give, step by
    step, the losses of the constant conductivities 5e5, 1e6 and 1.5e6 S/m
    (1e-6), 1 : 2 : 3 within the low-speed law;
(c) with the scalar potential in the plate (POTENTIAL 2) on a plate of
    finite width, whose node rows come from the tabled conductor alone, the
    loss and drag equal those of the constant conductivity (1e-6), and at
    rest the plate carries no current.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

brake = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake")

TABLE = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n"
         "* TEMPERATURE * SIGMA *\n20 5e5\n120 1.5e6\n")
TEMPERATURE_HEADER = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n"


def sigma_of(T):
    return 5e5 + 1e4 * (T - 20.0)


def brake_input(velocity, layers, sigma=None, steps=1, **kw):
    """The brake's control input with the plate's constant conductivity
    sigma, or with the table (sigma None); steps static steps of 1 s."""
    text = brake.control_input(velocity, layers, **kw)
    card = "2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    if card not in text:
        qvlib.fail("no card of the plate")
    if sigma is None:
        text = text.replace(card, "2 0 0 1 1 0 0 0 3 0\n")
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 0 1 1")
        text = text.rstrip("\n") + "\n" + TABLE
    else:
        text = text.replace(card, "2 0 0 %r 1 0 0 0 0 0\n" % sigma)
    text = qvlib.with_card(text, "* NO_STEPS * INITIAL_TIME", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    return text


def run(exe, work, name, velocity, layers, temperatures=None, sigma=None, steps=1, **kw):
    """Loss per step, drag of the last step, integral of Bz^2 of the plate;
    temperatures: [(time, T)] of the plate when the table is used."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh = dict((k, kw[k]) for k in ("width", "ny", "margin") if k in kw)
    cell = brake.write_mesh(os.path.join(rundir, "pre_geom"), layers, **mesh)
    if temperatures is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(TEMPERATURE_HEADER + "%d 1 1 0 0 0\n2\n" % len(temperatures))
            f.write("".join("%r %r\n" % tp for tp in temperatures))
    cards = dict((k, kw[k]) for k in ("width", "potential", "margin") if k in kw)
    doc = qvlib.run(exe, rundir, brake_input(velocity, layers, sigma, steps, **cards))
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    rows = brake.current_rows(rundir)
    plate = sorted(n for n, r in B.items() if r[1] == 2)
    J = {n: rows.get(n, [0.0] * 5) for n in plate}
    drag = sum(J[n][1] * B[n][7] - J[n][2] * B[n][6] for n in plate) * cell
    bz2 = sum(B[n][7] ** 2 for n in plate) * cell
    jmax = max(abs(v) for n in plate for v in J[n][:3])
    return list(doc["HEAT"]["JOULE"]["TOTAL"]), drag, bz2, jmax


def close(a, b, tol):
    return abs(a - b) <= tol * max(abs(a), abs(b))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers, v = 40, 0.5
    _, _, bz2, _ = run(exe, work, "rest", 0.0, layers, sigma=brake.SIGMA)
    # (a) one temperature
    T = 95.0
    tabled, drag_t, _, _ = run(exe, work, "tabled", v, layers, temperatures=[(0.0, T)])
    const, drag_c, _, _ = run(exe, work, "constant", v, layers, sigma=sigma_of(T))
    law = sigma_of(T) * v * v * bz2
    print("T = %g (sigma %.4g S/m), v = %g m/s: loss %.8e W tabled, %.8e W constant, low-speed law %.5e W (%.4f); "
          "drag %.8e / %.8e N" % (T, sigma_of(T), v, tabled[-1], const[-1], law, tabled[-1] / law, drag_t, drag_c))
    if not close(tabled[-1], const[-1], 1e-6) or not close(drag_t, drag_c, 1e-6):
        qvlib.fail("the tabled plate does not carry the current of its conductivity at its temperature")
    if abs(tabled[-1] / law - 1.0) > 0.015:
        qvlib.fail("the tabled plate's loss is off the low-speed law")
    # (b) three steps (at t = 1, 2, 3 s) at 20, 70, 120 degrees
    steps = run(exe, work, "steps", v, layers, temperatures=[(1.0, 20.0), (3.0, 120.0)], steps=3)[0]
    if len(steps) != 3:
        qvlib.fail("%d step losses for three steps" % len(steps))
    for k, loss in enumerate(steps):
        sigma = sigma_of(20.0 + 50.0 * k)
        ref = run(exe, work, "step%d" % k, v, layers, sigma=sigma)[0][-1]
        print("step %d: loss %.8e W, constant sigma %.4g S/m %.8e W, law %.4f" %
              (k + 1, loss, sigma, ref, loss / (sigma * v * v * bz2)))
        if not close(loss, ref, 1e-6):
            qvlib.fail("step %d does not carry the current of its temperature's conductivity" % (k + 1))
    if abs(steps[2] / steps[0] / 3.0 - 1.0) > 0.015:
        qvlib.fail("the step losses do not follow the conductivities 1 : 2 : 3")
    # (c) the scalar potential, finite plate
    finite = dict(width=0.1, ny=10, margin=0.02, potential=2)
    tabled, drag_t, _, _ = run(exe, work, "phi_tabled", 1.0, layers, temperatures=[(0.0, T)], **finite)
    const, drag_c, _, _ = run(exe, work, "phi_constant", 1.0, layers, sigma=sigma_of(T), **finite)
    print("POTENTIAL 2, finite plate, v = 1 m/s: loss %.8e / %.8e W, drag %.8e / %.8e N"
          % (tabled[-1], const[-1], drag_t, drag_c))
    if not close(tabled[-1], const[-1], 1e-6) or not close(drag_t, drag_c, 1e-6):
        qvlib.fail("with the scalar potential the tabled plate differs from the constant one")
    _, _, _, jmax = run(exe, work, "phi_rest", 0.0, layers, temperatures=[(0.0, T)], **finite)
    print("POTENTIAL 2, tabled plate at rest: largest |J| %.3e A/m2" % jmax)
    if jmax != 0.0:
        qvlib.fail("a tabled plate at rest carries current")
    print("steady-current temperature-dependent plate: passed")


if __name__ == "__main__":
    qvlib.main(body)
