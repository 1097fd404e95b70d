"""Deformed meshes (MOTION 3) in the steady-current analysis, on the
eddy-current brake of steady_current_eddy_brake: the magnet row (rigid
materials 3 and 4) is lifted along z by D; the air of the gap between the
plate and the magnets (material 6) and the air above the magnets (material
7, up to the fixed wall z = 0.1) stretch and shrink with it (the node file
"deform_mesh" puts their nodes at POSITION1 = D). The plate, a regular mesh
moving at v along x, stays where it was read.

(a) Static runs, the magnets at 0 and D: each step gives the element field
    and the loss of the static run without motion on a mesh whose nodes
    stand where the motion puts them (1e-8), and the lifted magnets give
    clearly less loss; the same with the plate of a saturating law (Newton
    steps, the law at the Gauss points), and with MOTION 4 (moving coils
    and deformed meshes; no coils here).
(b) Transient runs with the magnets held at D: every step equals the
    transient run without motion on the moved nodes.
(c) Transient runs, the magnets lifted at 1 m/s over the plate at rest: every
    step equals the plain transient run of the same motion (no regular mesh,
    no steady-current terms), whose plate carries the eddy currents of the
    lift.
(d) A regular mesh on a rigid or deforming material stops at input, saying
    why (its layers stay where the mesh was read).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

brake = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake_case")

D = 0.004  # the lift, m
GAP, ABOVE = 6, 7  # the deforming air
LAYERS = 40
# A soft saturating law, B = 0.3 T H / (H + 200 A/m) + mu0 H, at 201 points.
BH = [(h, 0.3 * h / (h + 200.0) + qvlib.MU0 * h) for h in [0.0] + [10.0 ** (0.5 + 5.5 * k / 199.0) for k in range(200)]]


def lifted(z, d):
    """Where the motion puts a node of height z at position d."""
    lo, hi = brake.PLATE[1], brake.MAGNETS[0]
    if z <= lo:
        return z
    if z <= hi:
        return lo + (z - lo) * (hi - lo + d) / (hi - lo)
    if z <= brake.MAGNETS[1]:
        return z + d
    return z + d * (0.1 - z) / (0.1 - brake.MAGNETS[1])


def grid(d=0.0):
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), LAYERS)])
    ys = [0.0, brake.WIDTH]
    zs = qvlib.grid_lines([((-0.06, -0.02), 2), ((-0.02, 0.0), 2), (brake.PLATE, 4), ((brake.PLATE[1], brake.MAGNETS[0]), 2),
                           (brake.MAGNETS, 4), ((brake.MAGNETS[1], 0.1), 4)])
    return xs, ys, [lifted(z, d) for z in zs]


def material(c, d=0.0):
    """The brake's materials, the gap and upper air in materials of their own
    (c the centre of a cell of the grid lifted by d)."""
    if brake.PLATE[1] < c[2] < brake.MAGNETS[0] + d:
        return GAP
    if brake.MAGNETS[1] + d < c[2]:
        return ABOVE
    return brake.material((c[0], c[1], c[2] - d if c[2] > brake.MAGNETS[0] else c[2]))


def write_mesh(rundir, d=0.0):
    os.makedirs(rundir, exist_ok=True)
    xs, ys, zs = grid(d)
    qvlib.write_hex_grid(os.path.join(rundir, "pre_geom"), "eddy brake, magnets lifted by %g m" % d, xs, ys, zs,
                         lambda c: material(c, d))


def write_node_file(rundir):
    """The nodes of the gap, the magnets and the air above at POSITION1."""
    xs, ys, zs = grid()
    _, _, moved = grid(D)
    with open(os.path.join(rundir, "deform_mesh"), "w") as f:
        f.write("GRID    (I8,3E16.8)\n")
        for k, z in enumerate(zs):
            if z < brake.PLATE[1] - 1e-12:
                continue
            for j, y in enumerate(ys):
                for i, x in enumerate(xs):
                    f.write("%8d %15.8e %15.8e %15.8e\n" % (1 + i + len(xs) * (j + len(ys) * k), x, y, moved[k]))
        f.write("      -1\n")


def control_input(v, motion=True, steps=2, dt=1.0, t0=-1.0, transient=False, held=False, rigid=(3, 4),
                  deforming=(GAP, ABOVE), speed=None, regular=True, nonlinear=False, kind=3):
    """motion: the magnets lifted by D t (held: at D from the start; speed:
    at that speed, m/s); regular False: the plain run without the regular
    mesh and the steady-current terms; kind: the MOTION value (4: moving
    coils and the deformed mesh, here without coils); nonlinear: the plate of a soft
    saturating law (Newton steps)."""
    text = brake.control_input(v, LAYERS)
    if nonlinear:
        text = qvlib.swap(text, "\n2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA, "\n2 0 1 %r 1 0 0 0 0 0\n" % brake.SIGMA)
        text = qvlib.with_card(text, "* NON_LINEAR_CONV", "1e-06 1.0 30 0 0 0 0 0")
        # the law at the Gauss points: its equations have one solution, so
        # that a step started from the last position's solution finds the
        # step solved afresh
        text = qvlib.with_card(text, "* POINTS_IN_1D", "3 7 1")
        text = qvlib.swap(text, "NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0\n", "NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
                          "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s" % (
                              len(BH), "".join("%.10e %.10e\n" % p for p in BH)))
    if not regular:
        start = text.index("* NO_REGULAR_MESH *")
        end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
        text = text[:start] + text[end:]
    count = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n"
    text = qvlib.swap(text, count, count.replace("4 0 0", "6 0 0"))
    text = qvlib.swap(text, "4 0 0 0 1 0 0 0 0 0\n", "4 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n%d 0 0 0 1 0 0 0 0 0\n"
                      % (GAP, ABOVE))
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 %d %d %d 0 %d" % (
        0 if transient else 1, 1 if transient else 0, kind if motion else 0, 1 if nonlinear else 0, 1 if regular else 0))
    text = qvlib.with_card(text, "* NO_STEPS", "%d %r %r 1 0 0 0 0 0 0" % (steps, t0, dt))
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % steps)
    if not motion:
        return text
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    return qvlib.swap(text, "* NO_CURVES *",
                      "* TIME_ID * OPTION *\n2 0\n"
                      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%s 0 0 0 0 0\n"
                      "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
                      "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
                      "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 2 0 0\n%s"
                      "* DEFORM_MOTION_ID *\n1\n"
                      "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
                      "0.0 %r %d %d 0 0\n* RIGID_MAT_IDS *\n%s\n* DEFORM_MAT_IDS *\n%s\n* NO_CURVES *"
                      % ("%r 0" % D if held else "0 %r" % (D if speed is None else speed),
                         "* GLOBAL_MOTION_ID *\n0\n" if kind == 4 else "", D, len(rigid), len(deforming), " ".join(map(str, rigid)),
                         " ".join(map(str, deforming))))


def key(r):
    return (round(r[0], 7), round(r[1], 7), round(r[2], 7))


def step_fields(rundir):
    """[{centre: B}] of every step in time order."""
    steps = qvlib.magnetic_step_rows(rundir)
    return [{key(r): r[3:6] for r in steps[t].values()} for t in sorted(steps)]


def compare(a, b):
    if set(a) != set(b):
        qvlib.fail("the two runs have other element centres")
    peak = max(abs(x) for r in b.values() for x in r)
    return max(abs(x - y) for c in a for x, y in zip(a[c], b[c])) / peak


def run(exe, work, name, text, d=0.0, node_file=False):
    rundir = os.path.join(work, name)
    write_mesh(rundir, d)
    if node_file:
        write_node_file(rundir)
    doc = qvlib.run(exe, rundir, text)
    return step_fields(rundir), doc["HEAT"]["JOULE"]["TOTAL"]


def static_steps(exe, work, v=1.0, nonlinear=False, kind=3):
    name = ("nonlinear_" if nonlinear else "") + ("motion4_" if kind == 4 else "")
    fields, losses = run(exe, work, name + "static_deformed", control_input(v, nonlinear=nonlinear, kind=kind),
                         node_file=True)
    for k, d in enumerate((0.0, D)):
        ref, ref_loss = run(exe, work, name + "static_moved_nodes_%d" % k,
                            control_input(v, motion=False, steps=1, t0=0.0, nonlinear=nonlinear), d)
        g, p = compare(fields[k], ref[0]), losses[k] / ref_loss[0] - 1.0
        print(name.replace("_", " ") + "static, magnets at %g m: loss %.9e W (static run on the moved nodes %.9e W), B against it %.1e of the "
              "peak" % (d, losses[k], ref_loss[0], g))
        if g > 1e-8 or abs(p) > 1e-8:
            qvlib.fail("a deformed-mesh step is not the static run on the moved nodes")
    print("the lifted magnets give %.1f %% of the loss at rest" % (100 * losses[1] / losses[0]))
    if not losses[1] < 0.9 * losses[0]:
        qvlib.fail("lifting the magnets does not lower the loss")


def transient_held(exe, work, v=2.0):
    kw = dict(steps=6, dt=2.0e-4, t0=0.0, transient=True)
    fields, losses = run(exe, work, "transient_held", control_input(v, held=True, **kw), node_file=True)
    ref, ref_losses = run(exe, work, "transient_moved_nodes", control_input(v, motion=False, **kw), D)
    g = max(compare(a, b) for a, b in zip(fields, ref))
    p = max(abs(a / b - 1.0) for a, b in zip(losses, ref_losses))
    print("transient, magnets held at %g m: %d steps, B against the run on the moved nodes %.1e of the peak, losses "
          "%.1e (first %.6e W, last %.6e W)" % (D, len(losses), g, p, losses[0], losses[-1]))
    if len(losses) != len(ref_losses) or len(losses) != 5 or g > 1e-8 or p > 1e-8:
        qvlib.fail("the transient deformed-mesh steps are not the run on the moved nodes")


def transient_lift(exe, work):
    kw = dict(steps=6, dt=5.0e-4, t0=0.0, transient=True, speed=1.0)
    fields, losses = run(exe, work, "transient_lift", control_input(0.0, **kw), node_file=True)
    ref, ref_losses = run(exe, work, "transient_lift_plain", control_input(0.0, regular=False, **kw), node_file=True)
    g = max(compare(a, b) for a, b in zip(fields, ref))
    p = max(abs(a / b - 1.0) for a, b in zip(losses, ref_losses))
    print("transient, magnets lifted at 1 m/s over the plate at rest: %d steps, B against the plain transient run "
          "%.1e of the peak, losses %.1e (step 2 %.6e W, last %.6e W)" % (len(losses), g, p, losses[1], losses[-1]))
    if len(losses) != len(ref_losses) or len(losses) != 5 or g > 1e-8 or p > 1e-7 or not losses[-1] > 0.0:
        qvlib.fail("the lift over the plate at rest is not the plain transient run")


def refusals(exe, work):
    """The plate's regular mesh may neither deform nor move rigidly."""
    for name, rigid, deforming, what in (("rigid", (2, 3, 4), (GAP, ABOVE), "rigid"),
                                         ("deforming", (3, 4), (2, GAP, ABOVE), "deforming")):
        rundir = os.path.join(work, "refused_" + name)
        write_mesh(rundir)
        write_node_file(rundir)
        qvlib.expect_refused_at_input(exe, rundir, control_input(1.0, rigid=rigid, deforming=deforming),
                                      "regular mesh 1 lists material 2, a %s material of the deformed-mesh motion: "
                                      "the layers of a regular mesh stay where the mesh was read" % what)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    refusals(exe, work)
    static_steps(exe, work)
    static_steps(exe, work, nonlinear=True)
    static_steps(exe, work, kind=4)
    transient_held(exe, work)
    transient_lift(exe, work)
    print("steady-current deformed mesh: passed")


if __name__ == "__main__":
    qvlib.main(body)
