"""Sliding surface (MOTION 2) in static runs: a box cut by the plane z = 0.5,
the stator below, the mover above, sliding along x with the periodic shift
of the box (pitch 1 m); the face's grid has DIVISION positions per pitch.

Patch test: the whole box is one magnet of remanence Br (mu_r 1) and every
outer face is left free (Ht = 0) apart from the periodic pair x = 0 / 1.
H = 0 and B = Br is the exact solution; it lies in the edge-element space
of both meshes and of the grid, so every element must show B = Br to 1e-9,
with the mover at rest, at whole grid steps and between them.

Against the conforming mesh: a magnet block in the mover (Br along z) drives
its flux across the face into an iron block of the stator (mu_r 100), the
box walls Bn = 0. With the grid step equal to the mesh step, the mover
shifted by k grid steps is the conforming mesh whose mover materials are
shifted by k cells (wrapped over the period) and solved afresh: every
element's B must agree to 1e-9 T.

Pitch shifts: with a periodic condition the field repeats after one pitch
and two; with an anti-periodic one (the field at x + 1 is minus that at x)
the mover shifted by one pitch gives the opposite field everywhere in the
period, and by two pitches the field it started with.

The same for a turning rotor: a 90-degree sector of a rotor (r 0.2 .. 0.5 m)
inside a stator (r 0.5 .. 0.8 m), the sliding cylinder r = 0.5 with eight
grid positions per sector; the rotor's magnet block (Br along z, which a
turn about z leaves as it is) turned by k grid steps against the conforming
sector with the rotor materials turned by k cells; turns by one and two
sectors under periodic and anti-periodic conditions. Rotor rows of the
result file are given where the turn takes them, with their vectors turned;
the file's nine significant digits bound how closely turned rows can
agree.

SLIDE_OPTION: the grid's positions along the motion are the nodes of the
mover's line elements of material DIVISION (slide_option).

Transient runs (theta 2/3), the sliding block rebuilt at every step and R's
block taken from the previous position: without conductors every step
settles on the static field of its position; with a conducting plate the
eddy currents must be the same whether the plate moves over the magnet or
the magnet under the plate."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mesh
import qvlib
import sector

BR = (0.6, -0.48, 0.64)
FACE_MAT = 9


def magnet_source(m):
    return ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
            "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
            "1 0 %r %r %r\n" % m)


def sliding_input(text, division, shift, steps=1, antiperiodic=0):
    """The static run with the mover shifted by shift(t) = shift * t at the
    times 1 .. steps."""
    text = qvlib.with_card(text, "* STATIC", "1 0 0 0 2 0 0 0")
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    text = text.replace(
        "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "0 0 0 0 0 0 0 0\n",
        "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "1 %d %d %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % (antiperiodic, division, FACE_MAT))
    text = text.replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    text = text.replace(
        "* NO_CURVES *",
        "* TIME_ID * OPTION *\n2 0\n"
        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 %r 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
        "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
        "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 2 0 0 0 0\n"
        "* ROTOR_MOTION_ID *\n1\n"
        "* NO_CURVES *" % shift)
    return text


def patch_test(exe, work):
    """Without a gauge and with the tree of the band along the face."""
    faces = [(0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    for gauge in (-1, 4):
        text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=faces,
                                   iccg_conv=1.0e-12, energy=0, tree_gauge=gauge)
        patch_runs(exe, os.path.join(work, "gauge%d" % gauge), text)


def patch_runs(exe, work, text):
    xs = qvlib.grid_lines([((0.0, 1.0), 4)])
    ys = qvlib.grid_lines([((0.0, 1.0), 2)])
    for division, shift, steps in ((4, 0.0, 1), (4, 0.25, 3), (8, 0.1, 3)):
        rundir = os.path.join(work, "patch_%d_%g" % (division, shift))
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, xs, ys, [0.0, 0.25, 0.5], [0.5, 0.75, 1.0], lambda c: 1, FACE_MAT)
        qvlib.run(exe, rundir, sliding_input(text, division, shift, steps))
        rows = qvlib.magnetic_csv(rundir)
        worst = max(abs(r[5 + k] - BR[k]) for r in rows for k in range(3))
        print("patch test (%s), division %d, shift %g per step, %d steps: %d rows, largest |B - Br| %.2e T"
              % (os.path.basename(work), division, shift, steps, len(rows), worst))
        if worst > 1e-9:
            qvlib.fail("patch test (division %d, shift %g): B differs from Br by %.3e T" % (division, shift, worst))


step_rows = qvlib.magnetic_step_rows


XS = [i / 8.0 for i in range(9)]
YS = [0.0, 0.25, 0.75, 1.0]
ZS_LOW, ZS_HIGH = [0.0, 0.25, 0.5], [0.5, 0.75, 1.0]
MAGNET, IRON, AIR = 1, 2, 3


def stator_material(c):
    return IRON if 0.25 < c[0] < 0.625 and 0.25 < c[1] < 0.75 and c[2] > 0.25 else AIR


def mover_material(c, shift=0.0):
    x = (c[0] - shift) % 1.0
    return MAGNET if 0.125 < x < 0.375 and 0.25 < c[1] < 0.75 and c[2] < 0.75 else AIR


def block_text(iccg_conv=1.0e-13):
    return qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)],
                               source=magnet_source((0.0, 0.0, 1.0)), iccg_conv=iccg_conv, energy=0)


def periodic_conforming(text, antiperiodic=0):
    return text.replace(
        "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "0 0 0 0 0 0 0 0\n",
        "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
        "1 %d 0 0 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % antiperiodic)


def centre_key(x, y, z):
    return (round(x % 1.0, 6) % 1.0, round(y, 6), round(z, 6))


def against_conforming(exe, work):
    text = block_text()
    rundir = os.path.join(work, "blocks_sliding")
    os.makedirs(rundir, exist_ok=True)
    ks = (0, 1, 3, 10)
    # shift(t) = t / 8 at t = 0, 1, ..., 10: the steps of ks are compared.
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, lambda c: stator_material(c) if c[2] < 0.5 else mover_material(c),
                 FACE_MAT)
    text_sliding = sliding_input(text, 8, 0.125, ks[-1])
    text_sliding = qvlib.with_card(text_sliding, "* NO_STEPS", "%d -1.0 1.0 1 0 0 0 0 0 0" % (ks[-1] + 1))
    text_sliding = qvlib.with_card(text_sliding, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % (ks[-1] + 1))
    qvlib.run(exe, rundir, text_sliding)
    sliding = step_rows(rundir)
    # Two threads give the same fields (to the solver's convergence).
    threads = os.path.join(work, "blocks_sliding_threads")
    shutil.copytree(rundir, threads)
    qvlib.run(exe, threads, qvlib.with_card(text_sliding, "* NODE_ORDER", "1 1 0 0 0 0 2 0"))
    worst = max(abs(a - b) for t in sliding for e in sliding[t] for a, b in zip(sliding[t][e], step_rows(threads)[t][e]))
    print("two threads against one: largest difference %.2e T" % worst)
    if worst > 1e-9:
        qvlib.fail("two threads give other fields than one (%.3e)" % worst)
    for k in ks:
        shift = k / 8.0
        confdir = os.path.join(work, "blocks_conforming_%d" % k)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_box(confdir, XS, YS, ZS_LOW + ZS_HIGH[1:],
                       lambda c: stator_material(c) if c[2] < 0.5 else mover_material(c, shift))
        qvlib.run(exe, confdir, periodic_conforming(qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")))
        conforming = {centre_key(*r[2:5]): r[5:8] for r in qvlib.magnetic_csv(confdir)}
        rows = sliding[float(k)]
        worst, largest = 0.0, 0.0
        for r in rows.values():
            b = conforming.get(centre_key(*r[0:3]))
            if b is None:
                qvlib.fail("shift %d: no conforming element at %s" % (k, r[0:3]))
            worst = max(worst, max(abs(r[3 + i] - b[i]) for i in range(3)))
            largest = max(largest, max(abs(v) for v in b))
        print("mover shifted by %d grid steps against the conforming mesh: %d elements, largest |B| %.4f T, "
              "largest difference %.2e T" % (k, len(rows), largest, worst))
        if len(rows) != len(conforming) or largest < 0.05 or worst > 1e-9:
            qvlib.fail("shift by %d grid steps: B differs from the conforming mesh by %.3e T" % (k, worst))


def pitch_shifts(exe, work):
    text = block_text()
    for antiperiodic in (0, 1):
        rundir = os.path.join(work, "pitch_%d" % antiperiodic)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH,
                     lambda c: stator_material(c) if c[2] < 0.5 else mover_material(c), FACE_MAT)
        # shift(t) = t at t = 0, 1, 2: none, one pitch, two pitches.
        run_text = sliding_input(text, 8, 1.0, 3, antiperiodic)
        run_text = qvlib.with_card(run_text, "* NO_STEPS", "3 -1.0 1.0 1 0 0 0 0 0 0")
        qvlib.run(exe, rundir, run_text)
        steps = {t: canonical(rows, antiperiodic) for t, rows in step_rows(rundir).items()}
        start = steps[0.0]
        for pitches in (1, 2):
            sign = -1.0 if antiperiodic and pitches == 1 else 1.0
            rows = steps[float(pitches)]
            worst = max(abs(rows[p][i] - sign * start[p][i]) for p in start for i in range(3))
            largest = max(abs(start[p][i]) for p in start for i in range(3))
            print("%s condition, mover shifted by %d pitch(es): largest |B| %.4f T, largest |B - %sB0| %.2e T"
                  % ("anti-periodic" if antiperiodic else "periodic", pitches, largest, "-" if sign < 0 else "",
                     worst))
            if len(rows) != len(start) or largest < 0.05 or worst > 1e-9:
                qvlib.fail("%d pitch shift (antiperiodic %d): B differs by %.3e T" % (pitches, antiperiodic, worst))


def canonical(rows, antiperiodic):
    """The field of a step at the element centres brought into the period
    [0, 1): a mover element shifted q pitches on shows the field there, which
    is (-1)^q times the field in the period under an anti-periodic condition."""
    out = {}
    for r in rows.values():
        q = int(r[0] // 1.0 + 1e-9) if r[0] > 0 else 0
        sign = -1.0 if antiperiodic and q % 2 == 1 else 1.0
        out[centre_key(*r[0:3])] = tuple(sign * v for v in r[3:6])
    return out


REFUSALS = (
    ("potential", "* POTENTIAL *", "4 0 0 0", "POTENTIAL: the direct-current form (POTENTIAL 4)"),
    # NON_LINEAR 2 serves AC runs (with sliding surfaces too: case
    # sliding_surface_ac_nonlinear_impedance), not transient ones.
    ("nonlinear", "* STATIC", "0 0 0 1 2 2 0 0", "The nonlinear surface impedance (NON_LINEAR 2) is not defined in "
     "the time loop"),
    ("ac", "* STATIC", "0 0 3 0 2 0 0 0", "AC: the dielectric and permittivity forms (AC 3, 4, -3 to -6) with sliding surfaces"),
    ("restart", "* INITIAL_STEP * DATA_TYPE", "1 1 0 0",
     "INITIAL_STEP: the restart of a sliding-surface run other than from a stored step of its own kind"),
    # TREE_GAUGE 0 to 3, refused here before, are built: case sliding_tree_gauges.
)


def refusals(exe, work):
    """Runs that the sliding surfaces cannot serve stop when the control
    input is read, before pre-processing, naming the card."""
    base = sliding_input(block_text(), 8, 0.125)
    cases = [(n, qvlib.with_card(base, h, v), m) for n, h, v, m in REFUSALS]
    coil = base.replace("MAGNET 1 1 1 0\n* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                        "1 0 0.0 0.0 1.0\n", qvlib.coil_source([qvlib.unif(0, 0, 1)]))
    for potential in (1, 3):
        cases.append(("coil_%d" % potential, qvlib.with_card(coil, "* POTENTIAL *", "%d 0 0 0" % potential),
                      "POTENTIAL: the reduced scalar potential (POTENTIAL 1 or 3) of COIL sources with sliding surfaces"))
    for name, text, message in cases:
        rundir = os.path.join(work, "refused_" + name)
        if name == "restart":
            # The restart file is there: the refusal is the sliding run's own.
            os.makedirs(rundir, exist_ok=True)
            open(os.path.join(rundir, "old_solutions"), "wb").close()
        sector.expect_refused(exe, rundir, text, message)


ALONG_MAT = 7


def grid_of_line_elements(text, along=ALONG_MAT):
    """SLIDE_OPTION 1 on the sliding card of sliding_input: the grid's
    positions along the motion are the nodes of the line elements of
    material DIVISION (here `along`), one step per element."""
    at = text.index("* CYCLIC  *  SYMMETRICITY * DIVISION")
    line_start = text.index("\n", at) + 1
    line_end = text.index("\n", line_start)
    v = text[line_start:line_end].split()
    v[2], v[7] = str(along), "1"
    return text[:line_start] + " ".join(v) + text[line_end:]


def graded_box(rundir, xs_stator, xs_mover, material, along=True):
    """The cut box of mesh.cut_box with the stator and the mover on cuts of
    their own along x; the mover also carries the line elements of
    ALONG_MAT along x at y = 0 on the face (its nodes at rest)."""
    nodes, hexes, _ = mesh.hex_grid(xs_stator, YS, ZS_LOW, 1, material)
    mesh.write_native(rundir + "/pre_geom", nodes, hexes)
    nodes, hexes, node = mesh.hex_grid(xs_mover, YS, ZS_HIGH, 1, material)
    lines = [(FACE_MAT, node(0, j, 0), node(0, j + 1, 0)) for j in range(len(YS) - 1)]
    if along:
        lines += [(ALONG_MAT, node(i, 0, 0), node(i + 1, 0, 0)) for i in range(len(xs_mover) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines)


XS_GRADED = [0.0, 0.1, 0.25, 0.5, 0.6, 0.75, 1.0]


def graded_material(c, shift=0.0):
    """On the graded cuts: an iron block in the stator under x in (0.25, 0.6),
    a magnet in the mover over x in (0.1, 0.5) moved by shift."""
    if c[2] < 0.5:
        return IRON if 0.25 < c[0] < 0.6 and 0.25 < c[1] < 0.75 and c[2] > 0.25 else AIR
    x = (c[0] - shift) % 1.0
    return MAGNET if 0.1 < x < 0.5 and 0.25 < c[1] < 0.75 and c[2] < 0.75 else AIR


def slide_option(exe, work):
    """SLIDE_OPTION: the face's grid along the mover's line elements.
    - Eight even elements give the grid of DIVISION 8: the same field at
      every shift, between grid positions too.
    - Graded elements (steps 0.1 to 0.25): a uniform Br crosses the face
      exactly at every shift, the stator cut on cuts of its own.
    - Stator and mover on the same graded cuts, which repeat after half a
      pitch: at rest and shifted by half a pitch every mover node lies on a
      grid position, and the field must equal that of the conforming box
      with the magnet moved by the shift, element by element (this holds
      for any grid that spans the two sides' common traces; it checks the
      wrap of a graded grid, not its positions, which the first check
      does).
    - Without pre-processing the grid's positions are not at hand: the run
      stops at input."""
    text = block_text()
    rows = {}
    for kind, run_text in (("line_elements", grid_of_line_elements(sliding_input(text, 8, 0.1, 4))),
                           ("uniform", sliding_input(text, 8, 0.1, 4))):
        rundir = os.path.join(work, "slide_option_" + kind)
        os.makedirs(rundir, exist_ok=True)
        graded_box(rundir, XS, XS, lambda c: stator_material(c) if c[2] < 0.5 else mover_material(c))
        qvlib.run(exe, rundir, run_text)
        rows[kind] = step_rows(rundir)
    peak = max(abs(v) for t in rows["uniform"] for r in rows["uniform"][t].values() for v in r[3:])
    worst = max(abs(a - b) for t in rows["uniform"] for e in rows["uniform"][t]
                for a, b in zip(rows["uniform"][t][e], rows["line_elements"][t][e]))
    print("SLIDE_OPTION, eight even line elements against DIVISION 8, 4 shifts of 0.1: largest |dB| %.2e T of "
          "%.3f T" % (worst, peak))
    if len(rows["line_elements"]) != 4 or worst > 1e-9 * peak:
        qvlib.fail("the grid along even line elements differs from DIVISION 8 by %.3e T" % worst)
    faces = [(0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    patch = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=faces,
                                iccg_conv=1.0e-12, energy=0)
    rundir = os.path.join(work, "slide_option_patch")
    os.makedirs(rundir, exist_ok=True)
    graded_box(rundir, [i / 5.0 for i in range(6)], XS_GRADED, lambda c: 1)
    qvlib.run(exe, rundir, grid_of_line_elements(sliding_input(patch, 8, 0.13, 4)))
    steps = step_rows(rundir)
    worst = max(abs(r[3 + k] - BR[k]) for t in steps for r in steps[t].values() for k in range(3))
    print("SLIDE_OPTION, graded grid, uniform Br, 4 shifts of 0.13: largest |B - Br| %.2e T" % worst)
    if len(steps) != 4 or worst > 1e-9:
        qvlib.fail("graded grid: B differs from the uniform Br by %.3e T" % worst)
    rundir = os.path.join(work, "slide_option_graded")
    os.makedirs(rundir, exist_ok=True)
    graded_box(rundir, XS_GRADED, XS_GRADED, graded_material)
    run_text = grid_of_line_elements(sliding_input(text, 8, 0.5, 2))
    run_text = qvlib.with_card(run_text, "* NO_STEPS", "2 -1.0 1.0 1 0 0 0 0 0 0")
    qvlib.run(exe, rundir, run_text)
    sliding = step_rows(rundir)
    for k in (0, 1):
        shift = 0.5 * k
        confdir = os.path.join(work, "slide_option_conforming_%d" % k)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_box(confdir, XS_GRADED, YS, ZS_LOW + ZS_HIGH[1:], lambda c, s=shift: graded_material(c, s))
        qvlib.run(exe, confdir, periodic_conforming(qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")))
        conforming = {centre_key(*r[2:5]): r[5:8] for r in qvlib.magnetic_csv(confdir)}
        rows = sliding.get(float(k), {})
        worst, largest = 0.0, 0.0
        for r in rows.values():
            b = conforming.get(centre_key(*r[0:3]))
            if b is None:
                qvlib.fail("graded grid, shift %g: no conforming element at %s" % (shift, r[0:3]))
            worst = max(worst, max(abs(r[3 + i] - b[i]) for i in range(3)))
            largest = max(largest, max(abs(v) for v in b))
        print("SLIDE_OPTION, graded grid, mover shifted by %g against the conforming box: %d elements, largest |B| "
              "%.4f T, largest difference %.2e T" % (shift, len(rows), largest, worst))
        if len(rows) != len(conforming) or largest < 0.05 or worst > 1e-9:
            qvlib.fail("graded grid, shift %g: B differs from the conforming box by %.3e T" % (shift, worst))
    # Without pre-processing the positions are not at hand.
    sector.expect_refused(exe, os.path.join(work, "slide_option_without_pre_processing"),
                          qvlib.with_card(grid_of_line_elements(sliding_input(text, 8, 0.1)), "* PRE_PROCESSING",
                                          "0 1"),
                          "SLIDE_OPTION: a sliding-face grid along moving-direction line elements needs PRE_PROCESSING 1")


# ---------------------------------------------------------------- a turning rotor

RS_ROTOR = [0.2, 0.35, 0.5]
RS_STATOR = [0.5, 0.65, 0.8]
T_CELLS, SECTOR = 8, 90.0
TS = [SECTOR * j / T_CELLS for j in range(T_CELLS + 1)]
ZS = [0.0, 0.1, 0.2]


def turning_material(shift_deg=0.0):
    """Stator: an iron tooth; rotor: a magnet block magnetized along z (the
    magnetization keeps its direction as the rotor turns about z)."""
    def material(r, t, z):
        if r > 0.5:
            return IRON if 30.0 < t < 50.0 and r < 0.65 else AIR
        return MAGNET if 0.0 < (t - shift_deg) % SECTOR < 22.5 and r > 0.35 else AIR
    return material


def rotation_input(text, division, step_deg, steps, antiperiodic=0):
    """The sliding run of the sector (periodic angle SECTOR) whose rotor turns
    by step_deg * t degrees at the times 0 .. steps - 1."""
    text = sliding_input(text, division, 0.0, steps, antiperiodic)
    text = text.replace("1 %d %d %d 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n" % (antiperiodic, division, FACE_MAT),
                        "2 %d %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % (antiperiodic, division, FACE_MAT, SECTOR))
    text = text.replace("1 2 0 0 0 0\n* ROTOR_MOTION_ID", "1 0 0 0 2 0\n* ROTOR_MOTION_ID")
    text = text.replace("0 0.0 0 0 0 0 0\n*  TEXP", "0 %r 0 0 0 0 0\n*  TEXP" % step_deg)
    return qvlib.with_card(text, "* NO_STEPS", "%d -1.0 1.0 1 0 0 0 0 0 0" % steps)


def rotated_canonical(rows, antiperiodic):
    """{position in the sector: B} of a step: a rotor element turned q sectors
    on shows the field there, the field of the sector turned by q sectors
    (times (-1)^q under an anti-periodic condition)."""
    out = {}
    for r in rows.values():
        x, y, z, b = r[0], r[1], r[2], r[3:6]
        t = math.degrees(math.atan2(y, x)) % 360.0
        q = int(t // SECTOR + 1e-9) if t > 1e-9 else 0
        a = -math.radians(q * SECTOR)
        c, s = math.cos(a), math.sin(a)
        sign = -1.0 if antiperiodic and q % 2 == 1 else 1.0
        key = (round(c * x - s * y, 6) + 0.0, round(s * x + c * y, 6) + 0.0, round(z, 6))
        out[key] = (sign * (c * b[0] - s * b[1]), sign * (s * b[0] + c * b[1]), sign * b[2])
    return out


def turning_text():
    return qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)],
                               source=magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-13, energy=0)


def compare(a, b, what):
    """Fields at the same places agree to 1e-9 T beyond the resolution of
    the file: nine significant digits per component, each turned value mixing
    two of them (5e-9 of the largest component, twice, times sqrt 2)."""
    worst = max(max(abs(a[p][i] - b[p][i]) for i in range(3)) for p in b)
    largest = max(max(abs(v) for v in b[p]) for p in b)
    tolerance = 1e-9 + 1.5e-8 * largest
    print("%s: %d elements, largest |B| %.4f T, largest difference %.2e T (allowed %.1e)"
          % (what, len(b), largest, worst, tolerance))
    if set(a) != set(b) or largest < 0.05 or worst > tolerance:
        qvlib.fail("%s: B differs by %.3e T" % (what, worst))


def turning_against_conforming(exe, work):
    """The rotor turned by k grid steps (one grid step = one cell of
    SECTOR / T_CELLS degrees) against the conforming sector whose rotor
    materials are turned by k cells and solved afresh."""
    text = turning_text()
    rundir = os.path.join(work, "turning_sliding")
    os.makedirs(rundir, exist_ok=True)
    mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, turning_material(), FACE_MAT)
    step = SECTOR / T_CELLS
    ks = (0, 1, 3, 10)
    run_text = rotation_input(text, T_CELLS, step, ks[-1] + 1)
    qvlib.run(exe, rundir, run_text)
    sliding = step_rows(rundir)
    # A run of the post-processing alone replays the stored records, each
    # with its sliding-edge record, and must write the same rows.
    os.remove(os.path.join(rundir, "magnetic"))
    run_text = qvlib.with_card(run_text, "* PRE_PROCESSING", "0 0")
    qvlib.run(exe, rundir, qvlib.with_card(run_text, "* SOLVE_EQUATION", "0 1"))
    if step_rows(rundir) != sliding:
        qvlib.fail("the post-processing alone wrote other rows than the whole run")
    print("post-processing alone: the same %d steps" % len(sliding))
    for k in ks:
        confdir = os.path.join(work, "turning_conforming_%d" % k)
        os.makedirs(confdir, exist_ok=True)
        mesh.whole_polar(confdir, RS_ROTOR + RS_STATOR[1:], TS, ZS, turning_material(k * step))
        conf_text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
        conf_text = conf_text.replace(
            "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
            "0 0 0 0 0 0 0 0\n",
            "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
            "2 0 0 0 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % SECTOR)
        qvlib.run(exe, confdir, conf_text)
        conforming = rotated_canonical({r[0]: r[2:8] for r in qvlib.magnetic_csv(confdir)}, 0)
        compare(rotated_canonical(sliding[float(k)], 0), conforming,
                "rotor turned by %d grid steps (%g degrees) against the conforming sector" % (k, k * step))


def turning_pitches(exe, work):
    """A turn by one sector and by two: the same field under a periodic
    condition; the opposite field and then the same under an anti-periodic
    one. Half-steps of the grid (a rotor between grid positions) are run on
    the way."""
    text = turning_text()
    for antiperiodic in (0, 1):
        rundir = os.path.join(work, "turning_pitch_%d" % antiperiodic)
        os.makedirs(rundir, exist_ok=True)
        mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, turning_material(), FACE_MAT)
        qvlib.run(exe, rundir, rotation_input(text, T_CELLS, SECTOR / 2, 5, antiperiodic))
        steps = {t: rotated_canonical(rows, antiperiodic) for t, rows in step_rows(rundir).items()}
        kind = "anti-periodic" if antiperiodic else "periodic"
        for half_turns, sign in ((2, -1.0 if antiperiodic else 1.0), (4, 1.0)):
            compare(steps[float(half_turns)], {p: tuple(sign * v for v in b) for p, b in steps[0.0].items()},
                    "%s sector, rotor turned by %d sector(s)" % (kind, half_turns // 2))
        # Between: half a sector is not a symmetry; the field must differ.
        worst = max(max(abs(steps[1.0][p][i] - steps[0.0][p][i]) for i in range(3)) for p in steps[0.0])
        if worst < 0.05:
            qvlib.fail("%s sector: the rotor turned by half a sector left the field unchanged" % kind)


# ---------------------------------------------------------------- transient runs

CONDUCTOR = 4
SIGMA = 1.0e6


def transient_input(text, division, speed, steps, dt, sigma=SIGMA):
    """The transient run (theta 2/3) whose mover moves by speed * t, the
    conductor material of conductivity sigma."""
    text = sliding_input(text, division, speed, steps)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 1 0 0 0" % steps)
    return text.replace("%d 0 0 0 1 0 0 0 0 0\n" % CONDUCTOR, "%d 0 0 %r 1 0 0 0 0 0\n" % (CONDUCTOR, sigma))


def quasi_static(exe, work):
    """Without conductors a transient step solves theta K(x_new) = theta f +
    (1 - theta) (f - K_old x_old): once the start error (x = 0 at t = 0 with
    the magnet on) has decayed by (1 - theta) / theta = 1/2 per step, every
    step is the static field at its position, which R's block of the old
    position must carry over. 41 steps of one grid step: the last lies one
    grid step on (modulo the pitch) and must give the static field there."""
    text = block_text(1.0e-12)
    rundir = os.path.join(work, "quasi_static")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, lambda c: stator_material(c) if c[2] < 0.5 else mover_material(c),
                 FACE_MAT)
    qvlib.run(exe, rundir, transient_input(text, 8, 0.125, 41, 1.0))
    last = canonical(step_rows(rundir)[41.0], 0)
    static = canonical(step_rows(os.path.join(work, "blocks_sliding"))[1.0], 0)
    compare(last, static, "transient run without conductors, 41 grid steps on, against the static run")


def eddy_layers(c, z_magnet, z_conductor):
    """A magnet block (Br along z) in one layer and a conducting plate across
    the whole period in another, air between them and the face."""
    if abs(c[2] - z_magnet) < 1e-9 and 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75:
        return MAGNET
    if abs(c[2] - z_conductor) < 1e-9 and 0.25 < c[1] < 0.75:
        return CONDUCTOR
    return AIR


def eddy_text():
    materials = [(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0), (CONDUCTOR, 0, 0, 1.0)]
    return qvlib.control_input(materials=materials, source=magnet_source((0.0, 0.0, 1.0)), iccg_conv=1.0e-12,
                               energy=0)


def eddy_frames(exe, work):
    """Eddy currents seen from either side: the conducting plate above the
    face moving at +v over a resting magnet, against the magnet below the
    face moving at -v under a resting plate. In the plate's frame both are
    the same problem, so at every step the field, given in the plate's
    frame, must agree in every element; and the eddy currents must matter
    (against the same run without conductivity)."""
    zs_low, zs_high = [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0]
    material = lambda c: eddy_layers(c, 0.3125, 0.6875)
    speed, dt, steps = 12.5, 0.01, 8
    runs = {}
    for name, lower_moves, v, sigma in (("plate_moves", False, speed, SIGMA), ("magnet_moves", True, -speed, SIGMA),
                                        ("plate_moves_sigma0", False, speed, 0.0)):
        rundir = os.path.join(work, "eddy_" + name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, XS, YS, zs_low, zs_high, material, FACE_MAT, lower_moves)
        qvlib.run(exe, rundir, transient_input(eddy_text(), 8, v, steps, dt, sigma))
        runs[name] = step_rows(rundir)
    effects = []
    for step in range(1, steps + 1):
        t = step * dt
        plate_frame = {}
        # In the first run the plate's frame is the mover's: shift all rows back.
        for name, offset in (("plate_moves", -speed * t), ("magnet_moves", 0.0), ("plate_moves_sigma0", -speed * t)):
            plate_frame[name] = canonical({e: (r[0] + offset,) + r[1:] for e, r in runs[name][t].items()}, 0)
        compare(plate_frame["plate_moves"], plate_frame["magnet_moves"],
                "eddy currents at step %d: plate moving against magnet moving" % step)
        effect = max(max(abs(plate_frame["plate_moves"][p][i] - plate_frame["plate_moves_sigma0"][p][i])
                         for i in range(3)) for p in plate_frame["magnet_moves"])
        print("    the eddy currents change B by up to %.4f T" % effect)
        effects.append(effect)
    if min(effects) < 0.002:
        qvlib.fail("the eddy currents of the moving plate leave the field unchanged (%.2e T)" % min(effects))


def conductor_on_the_face(exe, work):
    """A conductor with an edge on the face in a run with the time-periodic
    correction: its correction block is built from the face's h-terms alone
    (the steps themselves are built, see the sliding_conductor_on_face
    case), so the run stops before its first step, naming the element and
    the correction."""
    rundir = os.path.join(work, "eddy_on_face")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, [0.0, 0.25, 0.375, 0.5], [0.5, 0.625, 0.75, 1.0],
                 lambda c: eddy_layers(c, 0.3125, 0.5625), FACE_MAT)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(qvlib.with_card(transient_input(eddy_text(), 8, 12.5, 2, 0.01), "* NO_STEPS",
                                "2 0.0 0.01 1 0 2 0 0 0 0"))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    message = "conducts and has an edge on a sliding surface: the time-periodic correction (N_CORRECT, N_BACK)"
    if r.returncode != 1 or message not in r.stderr:
        qvlib.fail("conductor on the face: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    if os.path.exists(os.path.join(rundir, "magnetic")):
        qvlib.fail("conductor on the face: the run wrote results")
    print("conductor on the face: stopped before the first step")


def main(exe, work):
    patch_test(exe, work)
    against_conforming(exe, work)
    pitch_shifts(exe, work)
    turning_against_conforming(exe, work)
    turning_pitches(exe, work)
    quasi_static(exe, work)
    eddy_frames(exe, work)
    conductor_on_the_face(exe, work)
    refusals(exe, work)
    slide_option(exe, work)
    print("sliding surface: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
