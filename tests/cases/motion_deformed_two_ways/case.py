"""One mechanical system moving its iron two ways at once, on the plunger
model of motion_deformed_plunger (iron plunger, mu_r 1000, in a box of
deforming air, here above a rectangular coil centred off its axis): the
body's position q lifts the plunger by q along z (a deformed-mesh motion,
the plunger its rigid material) and the global motion (MOTION 4) carries
the whole mesh past the standing coil, by q along x (way "shift") or turned
by q degrees about a z axis 1 m from the plunger (way "turn"). The body
takes the work of the field per unit of q: the plunger's force along z
plus its force along x, or plus its moment about the turn's axis times
pi/180; the turning global motion being linked last, that body turns and
counts per radian (times 180/pi).

- Held (a body of 1e30 kg) at q0, static steps: the body takes the sum of
  what two bodies of one way each take (one driving the lift, the other
  motion held at q0 by a time function, and the other way round), with
  those factors; each way's term is well above the sum's rounding, so a
  body that took one way's force alone fails. Shift: also in transient steps
  (plunger and box conducting, the coil switched on) at every step.
- Shift: a mesh built with the plunger at q0 and the coil placed q0 lower
  along x (no motion) gives its force along x plus along z within 4 % (2.1 %
  found; these coarse meshes' nodal forces differ by 2 to 3 % alone).
- Free (static steps, released at rest at q0, explicit and iterated with
  the field): the kinetic energy the body gains is the work along its path
  of the summed force of the one-way bodies, within 2 % (explicit 0.8 % and
  0.4 %, iterated 0.04 % and 0.03 % found).
- A MAT_IDS material that none of the body's motions carries stops at
  input; so does an AC run of the body (with the stop of every mechanical
  system in AC runs)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402

eddy = qvlib.sibling_case("motion_deformed_eddy", "deformed_eddy")
relative = qvlib.sibling_case("motion_deformed_relative", "deformed_relative")
spring = qvlib.sibling_case("motion_deformed_spring", "deformed_spring")
plunger = eddy.plunger
replace, rel = eddy.replace, eddy.rel

Q0 = 0.06      # m: the plunger lifted and the mesh carried by this much
H = 0.01       # m: half the step of the energy difference
HEAVY = 1e30   # kg: a body held where it starts
MASS, FREE_STEPS, FREE_DT = 0.01, 30, 0.01
SAMPLES, SAMPLE = 10, 0.005  # the force curve along the free path
BUILT_TOLERANCE = 0.04
YT = 1.0  # m: the turning global motion's axis lies this far from the plunger

# The coil beside the plunger's axis: a rectangle below it, centred at
# x = -XC, so that the plunger also feels a pull along x.
XC = 0.45


def coil(x):
    return "RECT 1000 0\n%r 0 -0.5 0.25 0.25 0.05 0.02 0.02\n" % x


BODY = ("2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * "
        "PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n%r 0 %r 0 0 0 0 0\n"
        "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
        "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
        "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
        "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 %d 0\n* MAT_IDS *\n%s\n")


def fail(message):
    qvlib.fail(message)


def control(lift, shift, start, mass=HEAVY, steps=2, dt=1.0, mat_ids=(1,), transient=False, position_error=0.0):
    """Static run of the plunger: lift and shift name what drives the
    deformed-mesh motion (along z) and the global motion (along x): "body"
    (the mechanical system, TIME_ID 2, starting at rest at start), or a
    position held by a time function (TIME_ID 3)."""
    text = relative.with_global_motion(eddy.control((0.0, 0.0), transient, False), 0.0)
    text = replace(text, "LOOP 1000 0.3 -0.5 0 0\n", coil(-XC))
    # The global motion carries the mesh along x.
    text = replace(text, "1 0 0 2 0 0\n2 0 0 3 0 0\n",
                   "1 0 0 %d 0 0\n2 %d 0 0 0 0\n" % (2 if lift == "body" else 3, 2 if shift == "body" else 3))
    held = shift if lift == "body" else lift
    text = replace(text, "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   "
                   "C6    *\n0.0 0 0 0 0 0 0\n", "* TIME_ID * OPTION *\n3 0\n*   C0    *   C1    *   C2    *   C3     "
                   "*   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n" % (held if held != "body" else 0.0))
    text = replace(text, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                   "0.0 0.0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                   BODY % (start, position_error, mass, len(mat_ids), " ".join(str(m) for m in mat_ids)))
    if not transient:
        text = replace(text, "1 0.0 %r 1" % eddy.DT, "%d 0.0 %r 1" % (steps, dt))
        text = replace(text, "* CONT *\n1 1", "* CONT *\n1 %d" % steps)
    return text


def run(exe, work, name, text):
    rundir = eddy.prepare(work, name, text, plunger.mesh(plunger.Z, (0.0, 0.5), True))
    plunger.run(exe, rundir)
    return rundir


def energies(rundir):
    return plunger.results(rundir)[1]


def turned(text):
    """The global motion turning the mesh about the z axis through
    (0, -YT, 0) by the body's position in degrees instead of shifting it."""
    text = replace(text, "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n",
                   "*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n*  COORD_ID  *   TYPE      *    X0    *    Y0     "
                   "*   Z0    *\n1 1 0 %r 0\n*  EX  *\n1 0 0\n*  EZ  *\n0 0 1\n" % -YT)
    for t in ("2", "3"):
        if "\n2 %s 0 0 0 0\n" % t in text:
            return replace(text, "\n2 %s 0 0 0 0\n" % t, "\n2 0 0 0 %s 1\n" % t)
    fail("no global motion card")


# way | the global motion's control input | the work of its force (or
# moment) per unit of the position (a turn of 1 degree: pi/180 rad) | the
# body's own unit per unit of work (a turning body, the global motion being
# linked last, counts per radian: 180/pi) | its MASS for the free path (a
# turning body's moment of inertia: the shifting body's mass seen per degree).
WAYS = [
    ("shift", lambda t: t, 1.0, 1.0, MASS),
    ("turn", turned, math.pi / 180.0, 180.0 / math.pi, MASS * (180.0 / math.pi) ** 2),
]


def main():
    exe, work = sys.argv[1], sys.argv[2]
    for way, form, per_unit, unit, mass in WAYS:
        def rows(name, *args, **kwargs):
            return qvlib.motion_rows(run(exe, work, "%s_%s" % (way, name), form(control(*args, **kwargs))))

        # Held at q0: the two-way body and the bodies of one way each.
        both, lift, other = rows("held_both", "body", "body", Q0), rows("held_lift", "body", Q0, Q0), \
            rows("held_other", Q0, "body", Q0)
        f_both, f_lift, f_other = both[-1][3], lift[-1][3], other[-1][3]
        work_lift, work_other = f_lift, f_other * per_unit
        print("%s, held at %r: two ways %.9e; lift alone %.9e N, %s alone %.9e (%.9e J per unit)"
              % (way, Q0, f_both, f_lift, way, f_other, work_other))
        if any(abs(r[1] - Q0) > 1e-12 for r in both + lift + other):
            fail("%s: a held body moved" % way)
        if rel(f_both, (work_lift + work_other) * unit) > 1e-8:
            fail("%s: the two-way body takes %r, the ways alone add to %r" % (way, f_both,
                                                                               (work_lift + work_other) * unit))
        if abs(work_other) < 1e-4 * abs(work_lift):
            fail("%s: its force is too small to tell the sum from the lift's: %r" % (way, work_other))
        if way == "shift":
            # Transient steps, the plunger and the box conducting, the coil
            # switched on at the start: every step's force is the sum too.
            both, lift, other = (rows("transient_" + name, *args, transient=True) for name, args in
                                 (("both", ("body", "body", Q0)), ("lift", ("body", Q0, Q0)),
                                  ("other", (Q0, "body", Q0))))
            sums = [a[3] + b[3] for a, b in zip(lift, other)]
            print("transient, held: two ways %s; the ways alone add to %s" % ([r[3] for r in both], sums))
            if len(both) != eddy.STEPS or len(sums) != eddy.STEPS or rel(both[0][3], both[-1][3]) < 1e-3 or \
                    any(rel(r[3], f) > 1e-8 for r, f in zip(both, sums)):
                fail("transient: the two-way body's forces against the ways' sums")
            if min(abs(work_lift), abs(work_other)) < 0.2 * abs(work_lift + work_other):
                fail("one way's force is too small to tell the sum from it: %r, %r" % (work_lift, work_other))
            # A mesh built with the plunger lifted by q0, the coil placed q0
            # lower along x, no motion: its force along z plus along x.
            text = replace(eddy.control(None, False, False), "LOOP 1000 0.3 -0.5 0 0\n", coil(-XC - Q0))
            built = eddy.prepare(work, "built_at_q0", text, spring.built_at(Q0))
            plunger.run(exe, built)
            fx, fz = region_force(built)
            print("built at q0: Fx %.6e N + Fz %.6e N = %.6e N (%+.3f %% against the two-way body)"
                  % (fx, fz, fx + fz, 100.0 * (f_both / (fx + fz) - 1.0)))
            if rel(f_both, fx + fz) > BUILT_TOLERANCE:
                fail("the two-way body takes %r N, the mesh built there %r N" % (f_both, fx + fz))

        # Free: released at rest at q0, it moves down and toward the coil;
        # its kinetic energy is the work of the ways' summed force along its
        # path, sampled by held bodies of one way each.
        curve = [-(rows("lift_%d" % k, "body", q, q)[-1][3] + rows("other_%d" % k, q, "body", q)[-1][3] * per_unit)
                 for k, q in ((k, Q0 - k * SAMPLE) for k in range(SAMPLES))]
        for coupling, error in (("explicit", 0.0), ("iterated", 1e-9)):
            free = rows("free_" + coupling, "body", "body", Q0, mass, FREE_STEPS, FREE_DT, position_error=error)
            qvlib.mover_energy("free two-way body (%s, %s)" % (way, coupling), Q0 - free[-1][1], free[-1][2], MASS,
                               curve, SAMPLE, tolerance=0.02, curve="the ways' summed force")

    # A material of MAT_IDS that none of the body's motions carries: the
    # deforming box, beside a second deformed-mesh motion instead of the
    # global one.
    text = replace(control("body", "body", Q0, mat_ids=(1, 3)), "* GLOBAL_MOTION_ID *\n2\n",
                   "* GLOBAL_MOTION_ID *\n0\n")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "carried_by_none"), text,
                                  "**** MAT_IDS 3 of TIME_ID 2: a material that none of the motions of a mechanical "
                                  "system of several directions carries (TIME_ID 2) is not defined")
    # An AC run takes no mechanical system: its own stop names the run.
    text = replace(control("body", "body", Q0), "1 0 0 0 4 0 0 0", "0 0 1 0 4 0 0 0")
    text = qvlib.with_card(qvlib.with_card(text, "* NO_STEPS", "50 0 0 0"), "* INITIAL_STEP * LAST_STEP", "0 180 30")
    qvlib.expect_refused_at_input(exe, os.path.join(work, "ac"), text,
                                  "A mechanical system (OPTION 3) of MOTION 4 cannot be combined with an AC analysis "
                                  "(AC 1)")


def region_force(rundir):
    """(Fx, Fz) of force region 1 at the run's last step."""
    out = open(os.path.join(rundir, "output")).read().splitlines()
    rows = [out[i + 2].split() for i, l in enumerate(out) if "Force in regions (N) and torque" in l]
    return float(rows[-1][3]), float(rows[-1][5])


if __name__ == "__main__":
    qvlib.main(main)
