"""One mechanical system moving the magnets of the eddy-current brake two
ways at once in the steady-current analysis (the mesh and lift of
steady_current_deformed: the plate a regular mesh moving at v along x under
the magnet row). The body's position q lifts the magnets by q along z (a
deformed-mesh motion, the magnets its rigid materials, the air of the gap
and above them deforming) and the global motion (MOTION 4) carries the
whole mesh by q along x. The body takes the work of the field per unit of
q: the magnets' force along z plus their force along x (the plate's drag).

- Held (a body of 1e30 kg) at q, static steps at two plate speeds (the
  drag turning with the speed) and transient steps (the magnets' field
  switched on over the moving plate): at every step the body takes the sum
  of what two bodies of one way each take (one driving the lift, the other
  motion held at q by a time function, and the other way round) to 1e-8;
  each way's term is well above that.
- Free (static steps, released at rest with the magnets lifted by D,
  explicit and iterated with the field): the kinetic energy it gains is the
  work along its path of the one-way bodies' summed force, within 2 %
  (explicit 0.7 %, iterated 0.04 % found); the drag's work is a tenth of
  the lift's, against it, so a body that took the lift's force alone fails.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

deformed = qvlib.sibling_case("steady_current_deformed", "steady_current_deformed_case")
brake = deformed.brake
D = deformed.D
EMPTY_RIGID, EMPTY_DEFORMING = 8, 9  # the global motion's deformed-mesh block: materials without elements
HEAVY = 1e30

BODY = ("* TIME_ID * OPTION *\n3 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * "
        "PSIM_FORCE_OUT * PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n%r 0 %r 0 0 0 0 0\n"
        "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
        "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
        "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
        "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 2 0\n* MAT_IDS *\n3 4\n")


def control(v, lift, shift, start, mass=HEAVY, steps=2, dt=1.0, transient=False, position_error=0.0):
    """lift and shift name what drives the deformed-mesh motion (along z)
    and the global motion (along x): "body" (the mechanical system, TIME_ID
    3, starting at rest at start) or a position held by TIME_ID 2."""
    text = deformed.control_input(v, steps=steps, dt=dt, t0=0.0 if transient else -1.0, transient=transient,
                                  held=True, kind=4)
    held = shift if lift == "body" else lift
    text = qvlib.swap(text, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
                      % D, "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r 0 0 0 0 0 0\n"
                      % (start if held == "body" else held))
    text = qvlib.swap(text, "* NO_DATA *\n2 0\n", "* NO_DATA *\n3 0\n")
    text = qvlib.swap(text, "* MOTION *  NO_MOTIONS *", BODY % (start, position_error, mass) + "* MOTION *  NO_MOTIONS *")
    text = qvlib.swap(text, "MOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n"
                      "1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n",
                      "MOTION 2\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n"
                      "1 0 0 %d 0 0\n2 %d 0 0 0 0\n* GLOBAL_MOTION_ID *\n2\n"
                      % (3 if lift == "body" else 2, 3 if shift == "body" else 2))
    text = qvlib.swap(text, "* NO_CURVES *", "* DEFORM_MOTION_ID *\n2\n"
                      "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
                      "0.0 1.0 1 1 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n* NO_CURVES *"
                      % (EMPTY_RIGID, EMPTY_DEFORMING))
    count = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n6 0 0\n"
    text = qvlib.swap(text, count, count.replace("6 0 0", "8 0 0"))
    return qvlib.swap(text, "%d 0 0 0 1 0 0 0 0 0\n" % deformed.ABOVE, "%d 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      "%d 0 0 0 1 0 0 0 0 0\n" % (deformed.ABOVE, EMPTY_RIGID, EMPTY_DEFORMING))


def run(exe, work, name, text):
    rundir = os.path.join(work, name)
    deformed.write_mesh(rundir)
    deformed.write_node_file(rundir)
    with open(os.path.join(rundir, "deform_mesh"), "a") as f:
        f.write("GRID    (I8,3E16.8)\n      -1\n")
    qvlib.run(exe, rundir, text)
    return qvlib.motion_rows(rundir)


def rows_of(exe, work, name, *args, **kwargs):
    return run(exe, work, name, control(*args, **kwargs))


# Held cases: plate speed (m/s; reversed, the drag along x turns) | where
# the body holds the magnets | steps (static or transient).
HELD = [
    (1.0, 0.5 * D, False),
    (-2.0, 0.25 * D, False),
    (2.0, 0.5 * D, True),
]
V_FREE, MASS, FREE_STEPS, FREE_DT = 1.0, 100.0, 30, 0.01
SAMPLES, SAMPLE = 10, 0.1 * D


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for v, q, transient in HELD:
        kw = dict(steps=6, dt=2.0e-4, transient=True) if transient else {}
        tag = "%s_%g_%g" % ("transient" if transient else "static", v, q)
        both, lift, shift = (rows_of(exe, work, "held_%s_%s" % (name, tag), v, lf, sh, q, **kw)
                             for name, lf, sh in (("both", "body", "body"), ("lift", "body", q), ("shift", q, "body")))
        print("held at %g m, plate at %g m/s, %s: two ways %s; lift alone %s, shift alone %s"
              % (q, v, "transient" if transient else "static", [r[3] for r in both], [r[3] for r in lift],
                 [r[3] for r in shift]))
        if any(abs(r[1] - q) > 1e-15 for r in both + lift + shift):
            qvlib.fail("a held body moved")
        # The first row is the force of the step before the first: none.
        if len(both) != len(lift) or len(both) != len(shift) or len(both) < 2:
            qvlib.fail("the runs give other step counts")
        for a, b, c in zip(both[1:], lift[1:], shift[1:]):
            if abs(a[3] - (b[3] + c[3])) > 1e-8 * max(abs(b[3]), abs(c[3])):
                qvlib.fail("the two-way body takes %r N, the ways alone add to %r N" % (a[3], b[3] + c[3]))
            if min(abs(b[3]), abs(c[3])) < 1e-4 * max(abs(b[3]), abs(c[3])):
                qvlib.fail("one way's force is too small to tell the sum from the other's: %r, %r" % (b[3], c[3]))
            if v * c[3] <= 0.0:
                qvlib.fail("the drag on the magnets does not follow the plate: %r N at %g m/s" % (c[3], v))
    # Free: released at rest with the magnets lifted by D, it falls toward the
    # plate and is dragged along; its kinetic energy is the work of the ways'
    # summed force along its path, sampled by held bodies of one way each.
    curve = [-(rows_of(exe, work, "curve_lift_%d" % k, V_FREE, "body", q, q)[-1][3] +
               rows_of(exe, work, "curve_shift_%d" % k, V_FREE, q, "body", q)[-1][3])
             for k, q in ((k, D - k * SAMPLE) for k in range(SAMPLES))]
    for coupling, error in (("explicit", 0.0), ("iterated", 1e-12)):
        free = rows_of(exe, work, "free_" + coupling, V_FREE, "body", "body", D, MASS, FREE_STEPS + 1, FREE_DT,
                       position_error=error)
        qvlib.mover_energy("free two-way body (%s)" % coupling, D - free[-1][1], free[-1][2], MASS, curve, SAMPLE,
                           tolerance=0.02, curve="the ways' summed force")
    print("steady-current two-way body: passed")


if __name__ == "__main__":
    qvlib.main(body)
