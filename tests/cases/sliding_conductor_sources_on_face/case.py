"""Conductor sources with a given current whose conductor touches the
sliding surface (MOTION 2): the 90-degree sector of
../sliding_conductor_sources (rotor r 0.2 .. 0.5 m, stator r 0.5 .. 0.8 m,
eight grid positions per sector, iron on both sides), its bars moved onto
the face, each an axial bar whose current flows along the face:

- stator cells 1, 6 and 4 at r 0.5 .. 0.6: DCCURR, PHICOIL and SDEFCOIL
  (its faces at r 0.5 and 0.6 and at the cell's two angles);
- rotor cell 1 at r 0.4 .. 0.5: DCCURR with IN_ROTOR 1, turning with the
  rotor.

The bars' edges on the face carry no unknowns of their own: their loads go
onto the face's grid unknowns through the edges' values at the present
position (the rotor's at each step). The static run turns the rotor by half
a grid step per step: at whole grid steps k it must give, in every element
and in B integrated off the mesh, the field of the conforming sector (no
sliding face) whose rotor is turned by k grid steps and solved afresh.
Transient runs without conductivity must give every step of the static run,
between grid positions too: with THETA 1 every step is the static field of
its position, and so with THETA 2/3, whose old level takes the faces' loads
at the old position and whose start from the field 0 takes no old level in
the rows without a rate. The J x B force and torque of every material, the rotor's
bar on the face too, must be the conforming sector's at every whole grid
step. The printed resistance of each DCCURR bar is its length over sigma
times its cross-section (I^2 R its Joule heat).

Element currents (ELMCUR): a go and a return bar in the stator (r 0.5 ..
0.6) and in the rotor (r 0.4 .. 0.5), the rotor's go bar carrying 1.5
times its current in its middle layer, a current with divergence whose
gradient part REGULARIZATION 1 takes out of every load, the face edges'
too: against the conforming sector at whole grid steps.

A conductor on the face that a NETWORK drives in a transient run with the
time-periodic correction, and a conductor with elements in both meshes,
stop before the solve (the series of a CIRCUIT or NETWORK on the face
without the correction: ../sliding_conductor_series_on_face)."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import math
import qvlib
import sector

cs = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_sources_case")
base = cs.base

STEP, T_CELLS, SECTOR, FACE_MAT, KS = cs.STEP, cs.T_CELLS, cs.SECTOR, cs.FACE_MAT, cs.KS
ROTOR_ON_FACE, STATOR_ON_FACE = (0.4, 0.5), (0.5, 0.6)
HALF = STEP / 2.0


def material(turn_deg):
    return cs.bar_material(turn_deg, ROTOR_ON_FACE, STATOR_ON_FACE)


def faces(turn_deg):
    """The terminals and coil faces of the bars on the face: the stator's
    moved in by one cell (r 0.6 -> 0.5, 0.7 -> 0.6)."""
    inward = {0.6: 0.5, 0.7: 0.6}
    out = []
    for sid, quad in cs.surfaces(turn_deg, ROTOR_ON_FACE):
        if sid in (cs.DC_IN, cs.PHI_IN) or sid in cs.SDEF_FACES:
            quad = [(inward.get(c[0], c[0]), c[1], c[2]) for c in quad]
        out.append((sid, quad))
    return out


def mesh_dir(rundir, turn_deg, sliding, pick=None):
    """The meshes; in the sliding model the rotor bar's terminal (r 0.4 ..
    0.5, one edge on the face) goes to the rotor's mesh file."""
    quads = faces(turn_deg)
    if not sliding:
        cs.mesh_dir(rundir, turn_deg, False, pick or material(turn_deg), quads)
        return
    rotor = [q for q in quads if q[0] == cs.ROTOR_IN]
    cs.mesh_dir(rundir, turn_deg, True, pick or material(turn_deg), [q for q in quads if q[0] != cs.ROTOR_IN])
    # Inside the rotor's grid: nudged off r = 0.5 for the side test, numbered by the nearest radius.
    nudged = [(sid, [(c[0] - 1e-6 if c[0] == 0.5 else c[0], c[1], c[2]) for c in q]) for sid, q in rotor]
    rs = [r if r != 0.5 else 0.5 - 1e-6 for r in cs.RS_ROTOR]
    cs.add_surfaces(rundir, nudged, rs, cs.RS_STATOR, "rotor_mesh")


def with_theta(text, theta):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* ICCG_CONV"):
            v = lines[i + 1].split()
            v[5] = repr(theta)
            lines[i + 1] = " ".join(v)
            return "\n".join(lines)
    qvlib.fail("no solver card")


def half_steps(text, steps, transient=False):
    """The rotor turned by half a grid step per step: static steps at
    t = 0 .. steps - 1, or transient steps (THETA 1, dt 1) at t = 1 .. steps."""
    t = sector.sliding_sector(text, T_CELLS, FACE_MAT, SECTOR, 0.0, HALF)
    t = base.steps_input(t, steps, transient, ramp=False)
    if transient:
        t = with_theta(qvlib.with_card(t, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps), 1.0)
    return t


def resistances(rundir, kind):
    """{series: resistance} printed for the sources of `kind`."""
    text = open(os.path.join(rundir, "output")).read()
    return {int(m.group(1)): float(m.group(2)) for m in re.finditer(
        r"\*\*\*\* %s resistance \(calculated from conductance \) of source series ID +(\d+) is +(\S+)" % kind, text)}


def with_j_b_forces(text):
    """The J x B force and torque of every material printed (output.json)."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("* FORCE_J_B * FORCE_NODAL"):
            v = lines[i + 1].split()
            v[0] = "1"
            lines[i + 1] = " ".join(v)
            return "\n".join(lines)
    qvlib.fail("no FORCE_J_B card")


def compare_j_b(sliding, conforming, what, rotor_bars):
    """The J x B force and torque (about the axis, in the fixed frame) of
    every material and their total, to 1e-7 of the largest value of each:
    the rotor's bars on the face take the field of their face edges at the
    rotor's position."""
    if set(sliding) != set(conforming):
        qvlib.fail("%s: other materials" % what)
    for m in sorted(conforming):
        a, b = sliding[m], conforming[m]
        largest = max(abs(v) for v in b)
        worst = max(abs(x - y) for x, y in zip(a, b))
        if m in rotor_bars:
            print("%s: J x B torque of rotor material %s %.9e N m, conforming %.9e N m" % (what, m, a[5], b[5]))
        if largest < 1.0 or worst > 1e-7 * largest:
            qvlib.fail("%s: the J x B force and torque of material %s differ by %.3e of %.3e" % (what, m, worst,
                                                                                                  largest))


def against_conforming(exe, work, name, text, pick_of, steps_static, rotor_bars):
    """The sliding run in half grid steps against the conforming sector at
    the whole grid steps KS (field, B integrated, J x B force and torque of
    every material); returns the sliding run's fields."""
    text = with_j_b_forces(text)
    rundir = os.path.join(work, name + "_sliding")
    mesh_dir(rundir, 0.0, True, pick_of(0.0))
    forces = qvlib.run(exe, rundir, half_steps(text, steps_static))["FORCE_J_B"]["FORCE"]
    sliding, integrated = base.step_rows(rundir), base.integrated_rows(rundir)
    fields = []
    for k in KS:
        confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
        mesh_dir(confdir, k * STEP, False, pick_of(k * STEP))
        doc = qvlib.run(exe, confdir, base.steps_input(sector.conforming_sector(text, SECTOR), 1, motion=0))
        fields.append(base.step_rows(confdir)[0.0])
        what = "%s: rotor turned by %d grid steps (%g degrees) against the conforming sector" % (name, k, k * STEP)
        base.compare(sliding[float(2 * k)], fields[-1], what)
        base.compare_tables(integrated[2 * k], base.integrated_rows(confdir)[0], what + ", B integration", "T")
        compare_j_b({m: v[2 * k] for m, v in forces.items()}, {m: v[0] for m, v in doc["FORCE_J_B"]["FORCE"].items()},
                    what, rotor_bars)
    change = max(max(abs(fields[-1][p][i] - fields[0][p][i]) for i in range(3)) for p in fields[0])
    print("%s: the turn of %g degrees changes B by up to %.4f T" % (name, KS[-1] * STEP, change))
    if change < 0.01:
        qvlib.fail("%s: turning the rotor left the field unchanged" % name)
    return rundir, sliding


def transient_half_steps(exe, work, name, text, static, steps, theta):
    """Transient steps without conductivity at half grid steps: with THETA 1
    each step solves the static field of its position; below it the old
    level of the faces' loads is taken at the old position, and a start
    from the field 0 takes no old level in the rows without a rate, so that
    every step is the static field of its position again."""
    rundir = os.path.join(work, "%s_transient_%s" % (name, theta))
    mesh_dir(rundir, 0.0, True)
    t = half_steps(text, steps, transient=True)
    qvlib.run(exe, rundir, t if theta == 1.0 else with_theta(t, theta))
    stepped = base.step_rows(rundir)
    for k in range(1, steps + 1):
        base.compare(stepped[float(k)], static[float(k)],
                     "%s: transient step (THETA %g) at %d half grid steps against the static step" % (name, theta, k))


def bar_resistance(rundir):
    """Each DCCURR bar's printed resistance against L / (sigma A): 0.3 m of
    a cell whose cross-section is the trapezoid (r1^2 - r0^2) sin(step) / 2."""
    printed = resistances(rundir, "DC_current")
    for series, (r0, r1) in ((1, STATOR_ON_FACE), (4, ROTOR_ON_FACE)):
        expected = 0.3 / (5.0e7 * 0.5 * (r1 * r1 - r0 * r0) * math.sin(math.radians(STEP)))
        got = printed.get(series)
        print("DCCURR series %d on the face: resistance %.6e ohm, L / (sigma A) %.6e ohm" % (series, got or 0.0,
                                                                                          expected))
        if got is None or abs(got - expected) > 1e-4 * expected:
            qvlib.fail("DCCURR series %d: resistance %s, L / (sigma A) %.6e" % (series, got, expected))


# ---------------------------------------------------------------- element currents

ROTOR_MIDDLE = 12  # the middle layer of the rotor's go bar


def elmcur_material(turn_deg):
    """The ELMCUR bars of ../sliding_surface_sources moved onto the face:
    the stator's (cells 1 and 6) at r 0.5 .. 0.6, the rotor's (cells 1 and
    4) at r 0.4 .. 0.5, the rotor's go bar's middle layer a material of its
    own."""
    rotor = base.bar_material(turn_deg, ROTOR_ON_FACE)

    def pick(r, t, z):
        if r > 0.5:
            if r < 0.6 and base.in_cells(t, (1, 1)):
                return base.STATOR_GO
            if r < 0.6 and base.in_cells(t, (6, 6)):
                return base.STATOR_BACK
            return base.IRON if r < 0.6 and 22.5 < t < 45.0 else base.AIR
        m = rotor(r, t, z)
        return ROTOR_MIDDLE if m == base.ROTOR_GO and 0.1 < z < 0.2 else m
    return pick


def elmcur_text():
    """The rotor's go bar carries 1.5 times its current in its middle layer:
    a current that is not free of divergence, whose gradient part the
    regularization (REGULARIZATION 1) takes out of the loads, those of the
    face edges too."""
    bars = (base.STATOR_GO, base.STATOR_BACK, base.ROTOR_GO, base.ROTOR_BACK, ROTOR_MIDDLE)
    materials = [(base.IRON, 0, 0, 100.0), (base.AIR, 0, 0, 1.0)] + [(m, 0, 0, 1.0) for m in bars]
    current = base.BAR_CURRENT
    rotor = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 2 3 0 1\n"
             "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n"
             "%d 1 2 %r 0.0 0\n%d 1 2 %r 0.0 0\n%d 2 1 %r 0.0 0\n"
             % (base.ROTOR_GO, current, ROTOR_MIDDLE, 1.5 * current, base.ROTOR_BACK, current))
    text = qvlib.control_input(materials=materials, source=base.elmcur(1, base.STATOR_GO, base.STATOR_BACK, 0) + rotor,
                               iccg_conv=1.0e-13, energy=0, **base.integration_cards(list(bars) + [base.IRON], []))
    text = qvlib.with_card(text, "* TREE_GAUGE", "-1 1 0 0 0 0")
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def stops(exe, work):
    """The rotor DCCURR bar on the face as a FEM element of a NETWORK in a
    transient run with the time-periodic correction, and a
    DCCURR whose conductor lies in both meshes (the rotor bar's material
    given to a stator cell as well)."""
    both = material(0.0)

    def in_both(r, t, z):
        if 0.6 < r < 0.7 and base.in_cells(t, (7, 7)):
            return cs.ROTOR_BAR
        return both(r, t, z)
    cases = (("network_bar_on_face", None, cs.text(circuit=cs.NETWORK),
              "touches a sliding surface, and a NETWORK drives the source in a run with the time-periodic "
              "correction"),
             ("conductor_in_both_meshes", in_both, cs.text(),
              "of the conductor of source series 4 lies in the stator mesh, but the source has IN_ROTOR 1: a conductor "
              "source's current flows in the one mesh its IN_ROTOR names, and a current across a sliding surface is not "
              "defined"))
    for name, pick, text, message in cases:
        rundir = os.path.join(work, name)
        mesh_dir(rundir, 0.0, True, pick)
        run_text = half_steps(text, 1)
        if name == "network_bar_on_face":
            run_text = qvlib.with_card(half_steps(text, 2, True), "* NO_STEPS", "2 0.0 1.0 1 0 2 0 0 0 0")
        qvlib.expect_stopped_after_mesh(exe, rundir, run_text, message, "magnetic")


def main(exe, work):
    steps = 2 * KS[-1] + 1
    rundir, static = against_conforming(exe, work, "bars", cs.text(), material, steps, (str(cs.ROTOR_BAR),))
    bar_resistance(rundir)
    for theta in (1.0, 2.0 / 3.0):
        transient_half_steps(exe, work, "bars", cs.text(), static, steps - 1, theta)
    against_conforming(exe, work, "element_currents", elmcur_text(), elmcur_material, steps,
                       tuple(str(m) for m in (base.ROTOR_GO, ROTOR_MIDDLE, base.ROTOR_BACK)))
    stops(exe, work)
    print("sliding conductor sources on the face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
