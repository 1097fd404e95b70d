"""Temperature-dependent conductors (TEMP_DEPEND, SIGMA_DEPEND_ID) with
edges on a sliding surface (MOTION 2) in transient runs: the eddy-current
box of the sliding_surface_options case (stator below z = 0.5, mover above,
sliding along x at 12.5 m/s over the 1 m period in eight grid steps, a
magnet block in the stator), its conducting plate touching the face from
above (0.5 .. 0.625), THETA 1.

The plate's conductivity comes from the table sigma(T) at temperatures
given in temperature.dat. The terms of its edges on the face are formed at
each step's temperatures:
- one temperature for the whole plate: every step's field must be that of
  the plate whose constant conductivity is sigma at that temperature;
- the plate cut into eight strips across the motion at eight temperatures
  (one material each): that of the strips with the eight constant
  conductivities, and it must differ from the uniform plate's (each strip
  keeps its temperature as it moves);
- temperatures that change in time (70 degrees at t = 0 rising to 120 at
  0.08 s): every step's field differs from the constant-temperature run's,
  and the field of the last step must be approached by the same run with
  the plate lifted off the face by a thin air layer (an ordinary conductor,
  whose edges all have unknowns of their own) as the layer thins, the gap
  shrinking in proportion to the layer.

A table that asks for the adiabatic temperature rise (TYPE 1): the plate's
rise energy in each step (heat capacity times the rise of its elements)
must be the step's Joule heat (at THETA 1 and 2/3)."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

opt = qvlib.sibling_case("sliding_surface_options", "sliding_surface_options_case")
face = qvlib.sibling_case("sliding_conductor_on_face", "sliding_conductor_on_face_case")
base = opt.base

XS, YS, FACE_MAT, CONDUCTOR = opt.XS, opt.YS, opt.FACE_MAT, opt.CONDUCTOR
ZS_LOW, STRIP, TABLE_ID, STEPS, DT = opt.ZS_LOW, opt.STRIP, opt.TABLE_ID, opt.STEPS, opt.DT
ON_FACE = [0.5, 0.625, 0.75, 1.0]


def run_box(exe, work, name, zs_high, material, text, temperature=None):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, zs_high, material, FACE_MAT)
    if temperature is not None:
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write(temperature)
    qvlib.run(exe, rundir, text)
    return base.step_rows(rundir)


def rising(ids, start, end, t_end):
    """Material temperatures rising linearly from start at t = 0 to end at
    t_end (the same for every listed material)."""
    rows = "".join("%r %s\n" % (t, " ".join("%r" % v for _ in ids)) for t, v in ((0.0, start), (t_end, end)))
    return ("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n2 1 %d 0 0 0\n%s\n%s"
            % (len(ids), " ".join("%d" % i for i in ids), rows))


def given_temperatures(exe, work):
    uniform = 70.0
    plate = opt.plate_layers(0.5625, False)
    got = run_box(exe, work, "uniform_temperature", ON_FACE, plate,
                  opt.text_of([(CONDUCTOR, 1.0e6, TABLE_ID)], True, theta=1.0),
                  opt.temperatures([CONDUCTOR], [uniform]))
    want = run_box(exe, work, "uniform_sigma", ON_FACE, plate,
                   opt.text_of([(CONDUCTOR, opt.sigma_at(uniform), 0)], False, theta=1.0))
    opt.same_steps(got, want, "plate on the face at %g degrees against sigma(%g)" % (uniform, uniform))
    strips = list(range(STRIP, STRIP + 8))
    temps = [20.0 + 10.0 * k for k in range(8)]
    plate = opt.plate_layers(0.5625, True)
    got = run_box(exe, work, "strip_temperatures", ON_FACE, plate,
                  opt.text_of([(m, 1.0e6, TABLE_ID) for m in strips], True, theta=1.0),
                  opt.temperatures(strips, temps))
    want_strips = run_box(exe, work, "strip_sigmas", ON_FACE, plate,
                          opt.text_of([(m, opt.sigma_at(t), 0) for m, t in zip(strips, temps)], False, theta=1.0))
    opt.same_steps(got, want_strips, "strips on the face at their temperatures against their conductivities")
    effect = opt.eddy_effect(want_strips, run_box(exe, work, "strip_uniform_sigma", ON_FACE, plate,
                                                  opt.text_of([(m, opt.sigma_at(uniform), 0) for m in strips], False,
                                                              theta=1.0)))
    print("strips on the face against a uniform plate: B differs by up to %.2e T" % effect)
    if effect < 1e-4:
        qvlib.fail("the strips' temperatures do not tell on the face (%.2e T)" % effect)


def rising_temperature(exe, work):
    text = opt.text_of([(CONDUCTOR, 1.0e6, TABLE_ID)], True, theta=1.0)
    heating = rising([CONDUCTOR], 70.0, 120.0, STEPS * DT)
    steady = run_box(exe, work, "steady_70", ON_FACE, opt.plate_layers(0.5625, False), text,
                     opt.temperatures([CONDUCTOR], [70.0]))
    on_face = run_box(exe, work, "rising_on_face", ON_FACE, opt.plate_layers(0.5625, False), text, heating)
    t = STEPS * DT
    change = opt.eddy_effect({t: on_face[t]}, {t: steady[t]})
    a, b = face.stator_rows(on_face[t]), face.stator_rows(steady[t])
    stator_change = face.largest_gap(a, b)
    print("rising temperature on the face: the last step's B differs from 70 degrees held by %.3e T (stator %.3e T)"
          % (change, stator_change))
    if stator_change < 1e-4:
        qvlib.fail("the rising temperature does not tell (%.2e T)" % stator_change)
    gaps = []
    for d in (0.02, 0.01, 0.005):
        zs_high = [0.5, 0.5 + d, 0.625 + d, 0.75, 1.0]
        rows = run_box(exe, work, "rising_layer_%g" % d, zs_high, opt.plate_layers(0.5625 + d, False), text, heating)
        gaps.append(face.largest_gap(face.stator_rows(rows[t]), a))
        print("rising temperature, air layer %g m: the stator's B differs from the plate on the face by %.3e T"
              % (d, gaps[-1]))
    for k in range(1, len(gaps)):
        if not gaps[k] < 0.65 * gaps[k - 1]:
            qvlib.fail("the air-layer runs do not approach the plate on the face: %s" % gaps)
    limit = 2.0 * gaps[-1] - gaps[-2]
    print("rising temperature, air layer: the gap extrapolated to d = 0 is %.2e T; the temperature's own effect "
          "%.2e T" % (limit, stator_change))
    if not abs(limit) < 0.1 * stator_change:
        qvlib.fail("the air layers do not converge on the plate on the face: gaps %s, temperature effect %.3e T"
                   % (gaps, stator_change))


# sigma(T) of the adiabatic rise: density 1000 kg/m3 and c 1 J/(kg K), so
# that a step heats the plate by about a degree (the temperature file keeps
# nine digits).
HEATING_CURVES = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n%d 2 1\n* DENSITY[kg/m3] *\n"
                  "1000\n20 1e6 1\n120 5e5 1\n" % TABLE_ID)
RHO_C = 1000.0
HEAT_PRINT = "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n"


def adiabatic_rise(exe, work):
    """Energy balance of the plate on the face: each step's rise times the
    heat capacity must be the step's Joule heat, which post-processing forms
    from each record's values where the faces stood then. (Heated by the
    rates of the grid's unknowns instead, the plate took 80-93 % too little
    from step 2 on.)"""
    volume = (XS[1] - XS[0]) * (YS[2] - YS[1]) * (ON_FACE[1] - ON_FACE[0])
    for theta in (1.0, 2.0 / 3.0):
        rundir = os.path.join(work, "adiabatic_on_face_theta_%.2f" % theta)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, XS, YS, ZS_LOW, ON_FACE, opt.plate_layers(0.5625, False), FACE_MAT)
        with open(os.path.join(rundir, "temperature.dat"), "w") as f:
            f.write("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n%d\n0.0 70.0\n"
                    % CONDUCTOR)
        text = opt.text_of([(CONDUCTOR, 1.0e6, TABLE_ID)], True, theta=theta)
        text = qvlib.swap(text, opt.CURVES, HEATING_CURVES)
        text = qvlib.swap(text, HEAT_PRINT + "0 0 0 0\n", HEAT_PRINT + "0 1 0 0\n")
        qvlib.run(exe, rundir, text)
        with open(os.path.join(rundir, "output.json")) as f:
            heat = json.load(f)["HEAT"]["JOULE"]["TOTAL"]
        tokens = open(os.path.join(rundir, "temperature")).read().split()
        rows, n = int(tokens[0]), int(tokens[1])
        values = [float(v) for v in tokens[3 + n:]]
        table = [values[r * (n + 1):(r + 1) * (n + 1)] for r in range(rows)]
        if n != 8 or rows != STEPS + 1 or len(heat) != STEPS:
            qvlib.fail("THETA %g: %d elements, %d rows, %d heats" % (theta, n, rows, len(heat)))
        # Row k holds the temperatures step k was solved at; row k + 1 those
        # after its rise.
        worst, rise = 0.0, 0.0
        for k in range(1, STEPS):
            energy = sum(table[k + 1][j + 1] - table[k][j + 1] for j in range(n)) * RHO_C * volume
            rise = max(rise, max(table[k + 1][j + 1] - table[k][j + 1] for j in range(n)))
            worst = max(worst, abs(energy / DT / heat[k - 1] - 1.0))
        print("heated plate on the face, THETA %.3g: rise energy against the Joule heat within %.1e over %d steps "
              "(largest rise %.3g K)" % (theta, worst, STEPS - 1, rise))
        if worst > 1e-6 or rise < 0.1:
            qvlib.fail("heated plate on the face, THETA %g: rise energy %.3e off the Joule heat" % (theta, worst))


def main(exe, work):
    adiabatic_rise(exe, work)
    given_temperatures(exe, work)
    rising_temperature(exe, work)
    print("sliding face temperature: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
