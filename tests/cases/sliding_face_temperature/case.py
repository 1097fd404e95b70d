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

A table that asks for the adiabatic temperature rise (TYPE 1) stops the run
right after the mesh is read, naming TEMP_DEPEND, the element and the
table: the Joule heat of the steps is taken from the rates of the unknowns,
which for an edge on the face are those of the face's grid."""
import os
import subprocess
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


HEATING_CURVES = ("* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n%d 2 1\n* DENSITY[kg/m3] *\n"
                  "8900\n20 1e6 385\n120 5e5 385\n" % TABLE_ID)


def adiabatic_rise_refused(exe, work):
    rundir = os.path.join(work, "adiabatic_on_face")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ON_FACE, opt.plate_layers(0.5625, False), FACE_MAT)
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write(opt.temperatures([CONDUCTOR], [70.0]))
    text = opt.text_of([(CONDUCTOR, 1.0e6, TABLE_ID)], True, theta=1.0)
    text = qvlib.swap(text, opt.CURVES, HEATING_CURVES)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    message = ("temperature-dependent conductivity (SIGMA_DEPEND_ID %d) whose table gives the adiabatic temperature "
               "rise (TYPE 1)" % TABLE_ID)
    if r.returncode != 1 or "TEMP_DEPEND: element" not in r.stderr or message not in r.stderr or \
            os.path.exists(os.path.join(rundir, "system_matrices")):
        qvlib.fail("heated plate on the face: status %d, stderr %s" % (r.returncode, r.stderr[-600:]))
    print("heated plate on the face (adiabatic rise): stopped after the mesh was read")


def main(exe, work):
    adiabatic_rise_refused(exe, work)
    given_temperatures(exe, work)
    rising_temperature(exe, work)
    print("sliding face temperature: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
