"""The J x B torque (FORCE_TYPE 1) of a sliding rotor's mechanical system
takes the currents of the conductor sources on the rotor.

The 90-degree sector of ../sliding_conductor_sources (linear iron, mu_r
100): stator bars (DCCURR, PHICOIL, SDEFCOIL) make a field, and the rotor
bar (DCCURR, IN_ROTOR 1, one cell r 0.3 .. 0.4, three elements along z)
carries I. The rotor is the mechanical system (MOTION_TYPE 1, FORCE_TYPE 1,
REGION_FACTOR 1) held by its static friction, so that the motion file's
force column is the J x B torque of each static step's solution.

- The field is linear in the currents, so the torque is T(I) = a I^2 + b I,
  and half the difference of the runs with +I and -I is the torque of the
  bar's current in the field B_ext the other sources make at the bar
  (half the sum of the two runs' fields there): r x (I L x B_ext), summed
  over the bar's elements at their centres, to 2e-5 (the centre's B times
  the volume against the Gauss sum of J x B: 1e-6 on this mesh).
- The bars as the series of a CIRCUIT on voltage supplies (static: each
  supply's current through its bar's resistance) give the torque of the run
  whose bars carry the circuit's currents (the source table's amplitudes)
  as their CURRENT: the torque takes the currents the circuit drives in the
  solution, not the zero amplitude a circuit's source holds between steps.
- Both need the DCCURR bar's current, its conductivity times its field,
  while the solve phase keeps the material's own conductivity (none).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

cs = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_sources_case")
motion = qvlib.sibling_case("sliding_rotor_motion", "sliding_rotor_motion_case")

L = cs.ZS[1] - cs.ZS[0]      # m, the height of each bar element
I_ROTOR = 0.7 * cs.CURRENT   # A, the rotor bar's current of the source cards

BODY = ("* TIME_ID * OPTION *\n2 3\n"
        "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
        "PSIM_V_OUT * PSIM_CONST_F_IN *\n0 0 0 0 0 0 0 0\n"
        "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
        "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
        "CONST_DISPLACEMENT *\n1.0 0 1e30 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
        "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n1 1.0 0 1\n")
TURNING = ("* TIME_ID * OPTION *\n2 0\n"
           "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r %r 0 0 0 0 0\n"
           "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % (0.0, cs.STEP))


def held_input(text):
    """The static sliding run of two steps whose rotor is the held body."""
    t = cs.sector.sliding_sector(text, cs.T_CELLS, cs.FACE_MAT, cs.SECTOR, 0.0, cs.STEP)
    t = cs.base.steps_input(t, 2, ramp=False)
    return qvlib.swap(t, TURNING, BODY)


def rotor_line(current):
    return "%d %d %r 5.0e7 0\n" % (cs.ROTOR_BAR, cs.ROTOR_IN, current)


def torque_run(exe, work, name, text):
    rundir = os.path.join(work, name)
    cs.mesh_dir(rundir, 0.0, True)
    doc = qvlib.run(exe, rundir, text)
    rows = motion.motion_rows(rundir)
    if len(rows) != 2 or any(len(r) != 4 or r[1] != 0.0 or r[2] != 0.0 for r in rows):
        qvlib.fail("%s: the held body's motion rows %s" % (name, rows))
    return doc, rows[1][3], cs.base.step_rows(rundir)[1.0]


def bar_keys(field):
    def in_bar(p):
        r, t = math.hypot(p[0], p[1]), math.degrees(math.atan2(p[1], p[0])) % 360.0
        return 0.3 < r < 0.4 and cs.base.in_cells(t, (cs.ROTOR_CELL, cs.ROTOR_CELL))
    keys = [p for p in field if in_bar(p)]
    if len(keys) != len(cs.ZS) - 1:
        qvlib.fail("the rotor bar has %d elements in the magnetic file" % len(keys))
    return keys


def source_currents(exe, work):
    base_text = cs.text()
    if rotor_line(I_ROTOR) not in base_text:
        qvlib.fail("the rotor bar's source card is not where this case expects it")
    _, plus, field_plus = torque_run(exe, work, "plus", held_input(base_text))
    _, minus, field_minus = torque_run(exe, work, "minus",
                                       held_input(base_text.replace(rotor_line(I_ROTOR), rotor_line(-I_ROTOR))))
    keys = bar_keys(field_plus)
    # r x (I L z x B) along z is I L (x Bx + y By) at each element's centre.
    expected = 0.0
    for p in keys:
        b = [(field_plus[p][i] + field_minus[p][i]) / 2.0 for i in range(3)]
        expected += I_ROTOR * L * (p[0] * b[0] + p[1] * b[1])
    own = (plus - minus) / 2.0
    print("rotor bar of %g A: J x B torque %.6e N m (+I), %.6e N m (-I); the bar's share %.6e N m, "
          "r x (I L x B_ext) %.6e N m (%.2e)" % (I_ROTOR, plus, minus, own, expected, abs(own / expected - 1.0)))
    if abs(expected) < 1.0 or abs(own / expected - 1.0) > 2e-5:
        qvlib.fail("the J x B torque of the rotor bar's current %.6e N m against r x (I L x B) %.6e N m"
                   % (own, expected))
    return plus


def in_circuit(exe, work):
    """The series 2, 3, 4 (PHICOIL, SDEFCOIL, rotor DCCURR) on voltage
    supplies against the run whose bars carry, as their CURRENT, the
    amplitudes the circuit drove (the source table's, nine digits; the
    fields of the two runs agree to 1e-9 T)."""
    t = cs.text(circuit=cs.CIRCUIT)
    doc, driven, _ = torque_run(exe, work, "circuit", held_input(t))
    series = cs.series_rows(os.path.join(work, "circuit"))[-1]
    i2, i3, i4 = (c for c, _ in series)
    t = qvlib.swap(t, "%d %d %r %r 0\n" % (cs.PHI_BAR, cs.PHI_IN, 1.0, cs.SERIES_SIGMA),
                   "%d %d %r %r 0\n" % (cs.PHI_BAR, cs.PHI_IN, i2, cs.SERIES_SIGMA))
    sdef = (cs.SDEF_BAR,) + cs.SDEF_FACES
    t = qvlib.swap(t, "%d %d %d %d %d %r %r 0\n" % (sdef + (1.0, cs.SERIES_SIGMA)),
                   "%d %d %d %d %d %r %r 0\n" % (sdef + (i3, cs.SERIES_SIGMA)))
    t = qvlib.swap(t, rotor_line(1.0), rotor_line(i4))
    t = qvlib.swap(t, cs.CIRCUIT, "")
    _, given, _ = torque_run(exe, work, "given_currents", held_input(t))
    print("circuit: series currents %.6e, %.6e, %.6e A; J x B torque %.6e N m, with the currents given %.6e N m "
          "(%.1e)" % (i2, i3, i4, driven, given, abs(driven / given - 1.0)))
    if abs(i4) < 1.0 or abs(driven / given - 1.0) > 1e-6:
        qvlib.fail("the J x B torque of the circuit's currents %.6e N m against %.6e N m with the currents given"
                   % (driven, given))


def main(exe, work):
    source_currents(exe, work)
    in_circuit(exe, work)
    print("sliding rotor J x B sources: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
