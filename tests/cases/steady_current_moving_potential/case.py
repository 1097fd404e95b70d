"""Transient steady-current runs of a plate moving on its regular mesh with
the scalar potential itself as unknown (POTENTIAL 2, PHI_OPTION 1), against
its time integral (PHI_OPTION 0): the plate of
steady_current_sliding_face_conductor on the conforming mesh (no sliding
face), of a high conductivity (1e8 S/m), under the magnet row at rest, the
magnets on from t = 0, 160 steps of 0.1 ms. With backward steps both forms
are one system (V = d psi / dt + U (psi - psi_up)), and below THETA 1 too,
so every step's loss and field must agree within 1e-6 of the peaks, a
half and a whole layer per step, with the motion and against it. (With
PHI_OPTION 1 the gradient part of A, which the gauge leaves free in a
moving conductor, once grew some 1.5 times a step from the solver's
tolerance, through the motion term of the old level: the field left
PHI_OPTION 0's by 1e17 of the peak after 160 steps, every solve
converged.)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

face = qvlib.sibling_case("steady_current_sliding_face_conductor", "steady_current_sliding_face_conductor_case")
sliding, brake = face.sliding, face.brake
STEPS, DT, SIGMA = 160, 1.0e-4, 1.0e8
# layers per step (the sign: the plate's direction), THETA
ROWS = ((-0.5, 1.0), (0.5, 2.0 / 3.0), (1.0, 1.0), (-1.0, 2.0 / 3.0))
APART = 1e-6


def run(exe, work, courant, theta, phi_option):
    pitch = brake.PERIOD / face.LAYERS
    rundir = os.path.join(work, "c%g_theta%.3f_phi%d" % (courant, theta, phi_option))
    face.write_meshes(rundir, face.LAYERS, on_face=False)
    t = sliding.control_input(courant * pitch / DT, face.LAYERS, sliding=False, steps=STEPS, dt=DT, transient=True)
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "2 0 %d 0" % phi_option)
    t = qvlib.with_card(t, "* ICCG_CONV", "1e-10 1.0 100 1000 0 %r 0 0 0" % theta)
    plate = "2 0 0 %r 1 0 0 0 0 0\n" % brake.SIGMA
    if plate not in t:
        qvlib.fail("the plate's material card is not where this case expects it")
    t = t.replace(plate, "2 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    card = "* INITIAL_STEP * LAST_STEP"
    values = t.split(card, 1)[1].split("\n", 2)[1].split()
    values[3] = "1"  # each step's own field
    doc = qvlib.run(exe, rundir, qvlib.with_card(t, card, " ".join(values)))
    with open(os.path.join(rundir, ".stderr")) as f:
        folded = "the potential V printed and written for their nodes is 0" in f.read()
    if folded != (phi_option == 1):
        qvlib.fail("%s: the warning that the moving plate's potential is folded into A is %s"
                   % (rundir, "missing" if phi_option == 1 else "given where nothing is folded"))
    return sliding.step_fields(rundir), sliding.step_losses(doc)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for courant, theta in ROWS:
        fields0, losses0 = run(exe, work, courant, theta, 0)
        fields1, losses1 = run(exe, work, courant, theta, 1)
        if len(losses0) < STEPS - 1 or len(losses1) != len(losses0) or sorted(fields0) != sorted(fields1):
            qvlib.fail("%g layers a step, THETA %.4g: the runs do not report every step" % (courant, theta))
        if not abs(losses0[0] - losses0[-1]) > 0.1 * losses0[-1]:
            qvlib.fail("the steps do not carry the switch-on: the comparison does not tell")
        loss = max(abs(a - b) for a, b in zip(losses0, losses1)) / max(losses0)
        gap = max(sliding.compare(fields1[t], fields0[t]) for t in fields0)
        print("%+g layers a step, THETA %.4g: %d steps, loss %.6e .. %.6e W; PHI_OPTION 1 off PHI_OPTION 0 by %.1e "
              "(loss), %.1e (B) of the peaks" % (courant, theta, STEPS, losses0[0], losses0[-1], loss, gap))
        if loss > APART or gap > APART:
            qvlib.fail("%g layers a step, THETA %.4g: PHI_OPTION 1 leaves PHI_OPTION 0 (loss %.3e, B %.3e)"
                       % (courant, theta, loss, gap))
    print("moving plate with the scalar potential: passed")


if __name__ == "__main__":
    qvlib.main(body)
