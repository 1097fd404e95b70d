"""Permanent magnets carried by a deformed mesh. The model is the plunger of
../motion_deformed_plunger (a LOOP coil below a cube of 0.5 m in a box of
deforming air), the cube now a magnet (recoil mu_r 1.05, 1 T).

- Translation: a prescribed motion lifts the magnet by d = 0.1 m between
  step 1 (position 0) and step 2. Step 1 gives the static run on the mesh as
  read, step 2 the static run on a mesh whose nodes stand where the node
  file puts them, with the magnet there (B of every element and node, the
  force on the magnet and the energy, to the solver's tolerance).
- Deforming magnet: the deforming air under the magnet (a material of its
  own) is magnetized as well (0.2 T along z); its sides stretch with the
  lift, and so does the equivalent surface current M x n on them: its load
  is made at the moved nodes, and step 2 again gives the static run on the
  moved nodes.
- Turning: the motion turns the magnet (magnetized along x) by 15 degrees
  about the z axis. The magnetization turns with the body: step 2 gives the
  static run on the turned nodes whose magnet is magnetized along the turned
  x axis, and differs clearly from one magnetized along x.
- Iterated: a mechanical system iterated with the field (POSITION_ERROR)
  pulls the rigid magnet down onto the magnetized deforming material; each
  iterate's nodes get the deforming magnet's load made there, and each step
  gives the static run on the nodes of its last iterate; transient steps
  (THETA 1, nothing conducts) move the body as the static steps do
  (1e-6), also with the coil carried by the plunger's motion (MOTION 4);
  at THETA 1/2 every step is the step of a prescribed motion through the
  positions its iterates settled on (force and energy, 1e-6); with CYCLE 2
  (the loads made at every iterate's nodes all the same) the run without
  CYCLE (1e-12)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib  # noqa: E402
from deformed_plunger import (motion_rows, node_file, recolor_cells, replace, static_runs_on_iterates,  # noqa: E402
                              steps_against_static, write)

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
eddy = qvlib.sibling_case("motion_deformed_eddy", "deformed_eddy")
SWITCHES = ("* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * "
            "COIL_FORCE *\n")
COIL = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\nEND\n"
ANGLE = 15.0
UNDER = 5  # the deforming air under the magnet


def with_under(geometry):
    """The mesh text with the box's cells under the magnet in material UNDER."""
    return recolor_cells(geometry, lambda c, material: UNDER if material == plunger.DEFORMING and abs(c[0]) < 0.25
                         and abs(c[1]) < 0.25 and c[2] < 0.0 else None)


def with_under_material(text, deforming):
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n", "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n")
    text = replace(text, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n" % UNDER)
    if deforming:
        text = replace(text, "0.0 0.1 1 1 9 0\n", "0.0 0.1 1 2 9 0\n")
        text = replace(text, "* DEFORM_MAT_IDS *\n%d\n" % plunger.DEFORMING,
                       "* DEFORM_MAT_IDS *\n%d %d\n" % (plunger.DEFORMING, UNDER))
    return text


def magnets(text, regions):
    """The plunger's material a magnet (recoil 1.05), the magnet source with
    regions [(material, (MX, MY, MZ))] after the coil, and the magnetic
    result file."""
    text = replace(text, "1 0 0 0 1000 0 0 0 0 0\n", "1 0 0 0 1.05 0 0 0 0 0\n")
    block = "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 1 %d 0\n" % len(regions)
    for mat, m in regions:
        block += "%d 0 %r %r %r\n" % ((mat,) + tuple(m))
    text = replace(text, COIL, COIL + block)
    return replace(text, SWITCHES + "0 0 0 0 0 0 0 0 0 0 0 0\n", SWITCHES + "0 0 1 0 0 0 0 0 0 0 0 0\n")


def turning(text):
    """The motion turns about the global z axis: 0 at step 1, ANGLE degrees at step 2."""
    text = replace(text, "1 0 0 2 0 0\n", "1 0 0 0 2 0\n")
    text = replace(text, "-0.1 0.1 0 0 0 0 0\n", "%r %r 0 0 0 0 0\n" % (-ANGLE, ANGLE))
    return replace(text, "0.0 0.1 1 1 9 0\n", "0.0 %r 1 1 9 0\n" % ANGLE)


def deformed_against_static(exe, work, name, regions, static_regions, turn=False, under=False):
    """Runs the deformed run and the static runs at rest and on its moved
    nodes; checks step 1 against the first and step 2 against the second.
    Returns the directories and the deformed run's steps."""
    deformed = os.path.join(work, name)
    control = magnets(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL)), regions)
    if turn:
        control = turning(control)
    keep = lambda text: text
    mesh_of, input_of = (with_under, with_under_material) if under else (keep, lambda text, deforming: text)
    write(deformed, input_of(control, True), mesh_of(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, deformed)
    rest = mesh_of(plunger.mesh(plunger.Z, (0.0, 0.5), False))
    at_rest, same = os.path.join(work, name + "_at_rest"), os.path.join(work, name + "_same_nodes")
    write(at_rest, input_of(magnets(plunger.control_input(False, 1), regions), False), rest)
    write(same, input_of(magnets(plunger.control_input(False, 1), static_regions), False),
          plunger.moved_nodes_mesh(rest, node_file(deformed)))
    for d in (at_rest, same):
        plunger.run(exe, d)
    steps, _ = steps_against_static(name, deformed, (at_rest, same), plunger.results)
    return deformed, at_rest, same, steps


ITERATED_STEPS, MASS = 3, 4.0e4
# THETA 1/2: the first step's field is twice the static one, its force four times,
# and the forces swing from step to step: a heavier body keeps the iterates
# contracting fast.
HALF_MASS = 16 * MASS


def iterated_input(regions, transient=False, theta="1", path=None, mass=MASS):
    """The deformed run of the magnets (the plunger's and the deforming one
    under it) moved by a mechanical system iterated with the field: the
    nodal force on the plunger (MOTION_TYPE 0) pulls it down from rest (the
    node file's positions extrapolated below POSITION0); transient steps at
    THETA theta. path: [(time, position)] of a prescribed motion (a time
    table) in place of the body."""
    control = with_under_material(magnets(plunger.control_input(True, ITERATED_STEPS,
                                                                plunger.deform_card(plunger.CONTROL)), regions), True)
    if transient:
        control = replace(control, "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * "
                          "STEADY_CURRENT *\n1 0 0 0 3 0 0 0\n", "* STATIC * STEP * AC * TRANSIENT * MOTION * "
                          "NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n0 0 0 1 3 0 0 0\n")
        control = replace(control, "\n1.0e-10 1.0 10 2000 0 0 0 0 0\n", "\n1.0e-10 1.0 10 2000 0 %s 0 0 0\n" % theta)
    start = "2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n" \
            "-0.1 0.1 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
    if path is not None:
        return replace(control, start, "2 1\n* NO_TIME_POINTS * CYCLE *\n%d 0\n" % len(path) +
                       "".join("%r %r\n" % p for p in path))
    return replace(control, start,
                      "2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * "
                      "PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n0 0 1e-10 0 0 0 0 0\n"
                      "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
                      "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
                      "CONST_DISPLACEMENT *\n%r 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
                      "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n%d\n"
                      % (mass, plunger.PLUNGER))


def iterated(exe, work, regions):
    """A mechanical system iterated with the field moves the plunger: every
    iterate moves the deforming nodes, and the deforming magnet's load is
    made at each iterate's nodes. Each step gives the static run on the
    nodes where the step's last iterate put them (interpolated from the node
    file at the body's position), B of every element and node, the force
    and the energy; transient steps (THETA 1, nothing conducts) move the
    body exactly as the static steps."""
    name = "iterated"
    rundir = os.path.join(work, name)
    write(rundir, iterated_input(regions), with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, rundir)
    rows = motion_rows(rundir)
    if len(rows) != ITERATED_STEPS:
        qvlib.fail("%s: %d motion rows" % (name, len(rows)))
    x = [r[1] for r in rows]
    print("%s: the body moves the plunger to %s m" % (name, ", ".join("%.5f" % v for v in x)))
    if not 0.005 < -x[-1] < plunger.D or not 0.0 > x[0] > x[1] > x[2]:
        qvlib.fail("%s: the body's path %s is not a pull down within the node file's stroke" % (name, x))
    rest = with_under(plunger.mesh(plunger.Z, (0.0, 0.5), False))
    statics = static_runs_on_iterates(plunger, exe, rundir, rest, with_under_material(
        magnets(plunger.control_input(False, 1), regions), False), x)
    # The force passes through 0 on the way: measured against its largest.
    scale = max(abs(f) for f in plunger.results(rundir)[0])
    _, static = steps_against_static(name, rundir, statics, plunger.results, force_scale=scale)
    for k, (Fs, _) in enumerate(static):
        if abs(rows[k][3] - Fs[0]) > 1e-6 * scale:
            qvlib.fail("%s step %d: the motion file's force %.6e N differs from the static run on its nodes %.6e N"
                       % (name, k + 1, rows[k][3], Fs[0]))
    transient_run = os.path.join(work, name + "_transient")
    write(transient_run, iterated_input(regions, transient=True),
          with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, transient_run)
    t_rows = motion_rows(transient_run)
    gap = max(abs(a - b) / max(abs(a), 1e-30) for r, q in zip(rows, t_rows) for a, b in zip(r[1:], q[1:]))
    print("%s: transient steps (THETA 1) move the body as the static steps to %.1e relative" % (name, gap))
    if len(t_rows) != ITERATED_STEPS or gap > 1e-6:
        qvlib.fail("%s: the transient steps move the body otherwise (%.3e)" % (name, gap))
    # The coil carried by the plunger's motion (MOTION 4): the transient
    # iterates add the whole new level of the sources at their positions,
    # the deforming magnet's load made there (once: before, its change over
    # the step was counted twice, and the transient steps' path, forces and
    # velocities were off the static steps' by up to 30 times).
    paths = []
    for transient in (False, True):
        moving = os.path.join(work, name + "_moving_coil" + ("_transient" if transient else ""))
        write(moving, eddy.with_moving_coil(iterated_input(regions, transient=transient)),
              with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
        plunger.run(exe, moving)
        paths.append(motion_rows(moving))
    gap = max(abs(a - b) / max(abs(a), 1e-30) for r, q in zip(*paths) for a, b in zip(r[1:], q[1:]))
    moved = max(abs(r[1] - q[1]) for r, q in zip(paths[0], rows))
    print("%s, moving coil: transient steps move the body as the static steps to %.1e relative (%.3e m off the "
          "standing coil's path)" % (name, gap, moved))
    if len(paths[1]) != ITERATED_STEPS or gap > 1e-6 or moved < 1e-4:
        qvlib.fail("%s, moving coil: the transient steps move the body otherwise (%.3e), or the coil's motion does "
                   "not tell (%.3e m)" % (name, gap, moved))
    # THETA 1/2: each iterate makes the loads of both levels again at its
    # nodes, as the step of a prescribed motion takes them at its end
    # nodes: every step is the step of the path its iterates settled on
    # (force and energy, 1e-6). (Nothing conducts, so the field alternates
    # about the static one from step to step: the first step's field, from
    # none, is twice the static one.)
    half = os.path.join(work, name + "_theta_half")
    write(half, iterated_input(regions, True, "0.5", mass=HALF_MASS),
          with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, half)
    h_rows = motion_rows(half)
    along = os.path.join(work, name + "_theta_half_path")
    write(along, iterated_input(regions, True, "0.5", path=[(0.0, 0.0)] + [(r[0], r[1]) for r in h_rows]),
          with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, along)
    got, ref = plunger.results(half), plunger.results(along)
    print("%s, THETA 1/2: positions %r\n  force %r, prescribed %r\n  energy %r, prescribed %r"
          % (name, [r[1] for r in h_rows], got[0], ref[0], got[1], ref[1]))
    scale = max(abs(f) for f in ref[0])
    if len(h_rows) != ITERATED_STEPS or len(got[0]) != len(ref[0]) or not ref[0] or \
            any(abs(a - b) > 1e-6 * scale for a, b in zip(got[0], ref[0])) or \
            any(abs(a - b) > 1e-6 * abs(b) for a, b in zip(got[1], ref[1])) or abs(h_rows[-1][1]) < 1e-3:
        qvlib.fail("%s, THETA 1/2: the steps differ from the prescribed motion through their positions" % name)
    # With CYCLE the deforming magnet's load is still made at every
    # iterate's nodes (the body's path need not repeat with the cycle): the
    # run without CYCLE, step by step.
    cyclic = os.path.join(work, name + "_cycle")
    write(cyclic, replace(iterated_input(regions, transient=True), "%d 0.0 1.0 1 0 0" % ITERATED_STEPS,
                          "%d 0.0 1.0 1 2 0" % ITERATED_STEPS),
          with_under(plunger.mesh(plunger.Z, (0.0, 0.5), True)))
    plunger.run(exe, cyclic)
    c_rows = motion_rows(cyclic)
    gap = max(abs(a - b) / max(abs(b), 1e-30) for r, q in zip(c_rows, t_rows) for a, b in zip(r[1:], q[1:]))
    got, ref = plunger.results(cyclic), plunger.results(transient_run)
    gap = max([gap] + [abs(a - b) / max(abs(b), 1e-30) for f in range(2) for a, b in zip(got[f], ref[f])])
    print("%s, CYCLE 2: the run without CYCLE to %.1e relative" % (name, gap))
    if len(c_rows) != ITERATED_STEPS or len(got[0]) != len(ref[0]) or gap > 1e-12:
        qvlib.fail("%s, CYCLE 2: the steps differ from the run without CYCLE (%.3e)" % (name, gap))

def body():
    exe, work = sys.argv[1], sys.argv[2]
    d = plunger.D

    # Translation of a rigid magnet.
    up = [(plunger.PLUNGER, (0.0, 0.0, 1.0))]
    deformed, at_rest, same, steps = deformed_against_static(exe, work, "lifted", up, up)
    rest_B = qvlib.native_steps(os.path.join(at_rest, "magnetic"), 3)[-1][0]
    change = max(max(abs(x - y) for x, y in zip(steps[1][0][n], rest_B[n])) for n in rest_B)
    print("lifted: step 2 against the magnet at rest: largest difference %.3e T" % change)
    if change < 0.05:
        qvlib.fail("step 2 shows the magnet at rest")

    # A magnetized deforming material: its load follows the nodes.
    both = up + [(UNDER, (0.0, 0.0, 0.2))]
    deformed_against_static(exe, work, "deforming", both, both, under=True)

    # Turning: the magnetization turns with the body.
    c, s = math.cos(math.radians(ANGLE)), math.sin(math.radians(ANGLE))
    along_x = [(plunger.PLUNGER, (1.0, 0.0, 0.0))]
    turned = [(plunger.PLUNGER, (c, s, 0.0))]
    deformed, at_rest, same, steps = deformed_against_static(exe, work, "turned", along_x, turned, turn=True)
    fixed = os.path.join(work, "turned_unturned_magnetization")
    write(fixed, magnets(plunger.control_input(False, 1), along_x), open(os.path.join(same, "pre_geom")).read())
    plunger.run(exe, fixed)
    elements = qvlib.native_steps(os.path.join(fixed, "magnetic"), 3)[-1][0]
    common = set(elements) & set(steps[1][0])
    change = max(max(abs(x - y) for x, y in zip(steps[1][0][n], elements[n])) for n in common)
    print("turned: largest difference to a magnet magnetized along x on the turned nodes %.3e T" % change)
    if change < 0.05:
        qvlib.fail("the turned magnet is not told from one magnetized along x")

    iterated(exe, work, both)
    print("deformed mesh magnets: passed")


qvlib.main(body)
