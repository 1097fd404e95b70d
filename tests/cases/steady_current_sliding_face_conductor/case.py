"""Transient steady-current runs with a conductor on the sliding face and
the scalar potential itself as unknown (POTENTIAL 2, PHI_OPTION 1): the
brake of steady_current_sliding with the face cut along the plate's top
(z = 0.01 m), so that the plate (at rest, VELOCITY 0, in the stator) has its
top edges on the face, and the magnet row above it in the mover. The plate
is narrower than the slice, with air beside it, so that its current closes
along its sides (charges gather there). The field starts from 0 with the
magnets on.

(a) Mover at rest: every step gives the field of the conforming mesh (no
    face).
(b) Mover sliding half a grid step per step (steps between grid points
    follow steps on them): PHI_OPTION 1 solves the scalar potential V of
    each step, PHI_OPTION 0 its time integral psi; for a conductor at rest
    the two are one system (V = (psi_new - psi_old) / dt), so every step
    must give the same field and loss.
(d) Many short steps at rest: the plate thirty times better conducting, 40
    steps of 0.1 ms, over which its loss falls by seven orders of magnitude:
    every step of PHI_OPTION 1 gives the field and loss of PHI_OPTION 0 on
    the conforming mesh within 5e-8 of their peaks. (A gradient part of A that the old level carried
    into the right-hand side grew with PHI_OPTION 1 from step to step; the
    losses passed 1e50 W, some of them negative.)
(c) Below THETA 1 such a run stops right after the mesh is read, naming the
    element: its moving steps leave a part of the load without solution;
    so does the full time-periodic correction (TP_EEC_OPTION 0) at THETA 1.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib  # noqa: E402
import mesh  # noqa: E402

sliding = qvlib.sibling_case("steady_current_sliding", "steady_current_sliding_case")
brake = sliding.brake
# A plate of finite width with air beside it (Bn = 0 planes MARGIN beyond):
# its current closes along its sides.
MARGIN = 0.01
control_input = brake.control_input
brake.control_input = lambda v, layers, **kw: control_input(v, layers, margin=MARGIN, **kw)


def write_meshes(rundir, layers, on_face=True):
    """The brake's grid with the face along the plate's top (its top edges
    lie on it), or the conforming grid."""
    os.makedirs(rundir, exist_ok=True)
    xs = qvlib.grid_lines([((0.0, brake.PERIOD), layers)])
    ys = qvlib.grid_lines([((-MARGIN, 0.0), 1), ((0.0, brake.WIDTH), 2), ((brake.WIDTH, brake.WIDTH + MARGIN), 1)])
    zs = qvlib.grid_lines([((-0.06, -0.02), 2), ((-0.02, 0.0), 2), (brake.PLATE, 4),
                           ((brake.PLATE[1], brake.MAGNETS[0]), 2), (brake.MAGNETS, 4), ((brake.MAGNETS[1], 0.1), 4)])

    def material(c):
        return brake.material(c, brake.WIDTH)

    if on_face:
        mesh.cut_box(rundir, xs, ys, [z for z in zs if z <= brake.PLATE[1] + 1e-12],
                     [z for z in zs if z >= brake.PLATE[1] - 1e-12], material, sliding.FACE_MAT)
    else:
        mesh.whole_box(rundir, xs, ys, zs, material)


LAYERS, STEPS, DT = 20, 8, 1.0e-3
ICCG_CONV = 1.0e-9
SPEED = 0.5 * brake.PERIOD / LAYERS / DT  # half a grid step per step


def text(phi_option, theta, speed, on_face=True):
    t = sliding.control_input(0.0, LAYERS, sliding=on_face, speed=speed, steps=STEPS, dt=DT, transient=True)
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
    t = qvlib.with_card(t, "* ICCG_CONV", "%g 1.0 100 1000 0 %r 0 0 0" % (ICCG_CONV, theta))
    return t


def run(exe, work, name, text, on_face=True):
    rundir = os.path.join(work, name)
    write_meshes(rundir, LAYERS, on_face)
    doc = qvlib.run(exe, rundir, text)
    fields, losses = sliding.step_fields(rundir), sliding.step_losses(doc)
    if len(losses) != STEPS - 1 or len(fields) != STEPS - 1:  # the start is not written
        qvlib.fail("%s: %d losses and %d fields for %d steps" % (name, len(losses), len(fields), STEPS))
    return fields, losses


def agree(name, a, b, what, tolerance):
    """B of every step within tolerance of the peak, the losses within
    tolerance of the largest."""
    gap = max(sliding.compare(a[0][t], b[0][t]) for t in b[0])
    loss = max(abs(x - y) for x, y in zip(a[1], b[1])) / max(b[1])
    print("%s: %d steps, B against %s %.1e of the peak, losses %.1e (last %.6e W)"
          % (name, len(a[0]), what, gap, loss, a[1][-1]))
    if gap > tolerance or loss > tolerance:
        qvlib.fail("%s does not give %s" % (name, what))


def long_rest(exe, work):
    """(d): PHI_OPTION 1 on the face against PHI_OPTION 0 without it, over
    many short steps at rest."""
    global STEPS, DT, ICCG_CONV
    kept = STEPS, DT, ICCG_CONV, brake.SIGMA
    STEPS, DT, ICCG_CONV, brake.SIGMA = 40, 1.0e-4, 1.0e-11, 3.0e7
    try:
        face = run(exe, work, "long_rest", text(1, 1.0, 0.0))
        conforming = run(exe, work, "long_rest_conforming_phi_option_0", text(0, 1.0, 0.0, on_face=False),
                         on_face=False)
    finally:
        STEPS, DT, ICCG_CONV, brake.SIGMA = kept
    if not conforming[1][0] > 1e6 * conforming[1][-1] > 0.0:
        qvlib.fail("the short steps do not carry the decay of the eddy currents: %s" % conforming[1])
    # (the field of 40 steps solved to ICCG_CONV 1e-11 agrees to 1e-8 of its peak)
    agree("PHI_OPTION 1 on the face, 40 short steps at rest", face, conforming, "PHI_OPTION 0 on the conforming mesh",
          5e-8)


def main(exe, work):
    global ICCG_CONV
    ICCG_CONV = 1.0e-11
    rest = run(exe, work, "rest", text(1, 1.0, 0.0))
    conforming = run(exe, work, "rest_conforming", text(1, 1.0, 0.0, on_face=False), on_face=False)
    agree("PHI_OPTION 1, mover at rest", rest, conforming, "the conforming mesh", 1e-8)
    long_rest(exe, work)
    ICCG_CONV = 1.0e-10
    runs = [run(exe, work, "sliding_phi_option_%d" % k, text(k, 1.0, SPEED)) for k in (1, 0)]
    agree("PHI_OPTION 1, mover sliding", runs[0], runs[1], "PHI_OPTION 0", 1e-7)
    if not min(runs[0][1]) > 0.1 * max(runs[0][1]):
        qvlib.fail("the plate on the face carries almost no current: %s" % runs[0][1])
    rundir = os.path.join(work, "theta_2_3")
    write_meshes(rundir, LAYERS)
    qvlib.expect_refused_at_input(exe, rundir, text(1, 2.0 / 3.0, SPEED),
                                  "conducts and has an edge on a sliding surface: THETA 0.666667 with PHI_OPTION")
    # The full time-periodic correction beside the plate (built beside the
    # stator's eddy-current conductors of other runs) stops as well.
    rundir = os.path.join(work, "full_correction")
    write_meshes(rundir, LAYERS)
    qvlib.expect_refused_at_input(exe, rundir, qvlib.with_card(text(1, 1.0, SPEED), "* NO_STEPS",
                                                               "%d 0.0 %r 1 0 4 0 0 0 0" % (STEPS, DT)),
                                  "conducts and has an edge on a sliding surface: the time-periodic correction "
                                  "(N_CORRECT, N_BACK) with TP_EEC_OPTION 0 beside a conductor of the rotor mesh, a "
                                  "conductor series or a steady-current conductor on a face")
    print("steady-current plate on the sliding face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
