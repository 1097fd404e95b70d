"""Nonlinear impedance surfaces (NON_LINEAR 2) in the rotor of a
sliding-surface AC run: the sector and the impedance surfaces of
sliding_surface_ac_impedance (a magnet block in the stator driven at f, the
rotor air but for the surface of a conductor left out of the mesh), the
surface's material on a saturating B-H curve (IMP_TYPE 1), which the field
of the magnet drives deep into saturation, solved by re-solving with the
admittance of each iterate.

A rotor at slip s sees s f: the sliding run must be the conforming sector's
(one mesh) run of the same surface at s f, B at every phase and the
surface's one-cycle loss:
- the surface on the cylinder r = 0.35 off the face, slip 1 and 0.2;
- the surface on the side plane of a hole that reaches the face (an edge
  on the face, whose couplings go to the face's block at every iteration),
  the rotor turned 2 cells, slip 1 and 0.2, against the conforming sector
  with hole and surface turned alike;
- the same surface with the rotor turned 2.5 cells (its face edge a
  weighted sum of grid unknowns): the power balance, surface loss = s times
  the power the magnet delivers, the stator holding no loss.
The nonlinear loss must differ from the linear surface's (same SIGMA and
MU) by far more than the compared digits, and every iteration converge."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

I = qvlib.sibling_case("sliding_surface_ac_impedance", "sliding_surface_ac_impedance_case")
LINEAR_CARD = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n7 1 1e6 1 0 0\n"
NONLINEAR_CARD = ("* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n7 1 1e6 1 1\n"
                  "*B_H_CURVE * AGARWAL *   K  *    HK  *\n1 1.0 0 0\n")


def nonlinear(text):
    """NON_LINEAR 2 with the surface on B-H curve 1 (sector.curve), the
    re-solves until the residual is below 1e-10 (1e-7 under the natural far
    condition, whose solves level off near 1e-8)."""
    text = qvlib.swap(text, LINEAR_CARD, NONLINEAR_CARD)
    lines = text.split("\n")
    at = next(i for i, l in enumerate(lines) if l.startswith("* STATIC")) + 1
    values = lines[at].split()
    values[5] = "2"
    lines[at] = " ".join(values)
    text = "\n".join(lines)
    conv = 1e-7 if "PHI_BOUNDARY_CONDITION *\n1 0\n" in text else 1e-10
    text = qvlib.card(text, "NON_LINEAR_CONV", "%g 1.0 300 0 0 0 0 0" % conv)
    return qvlib.card(text, "NO_CURVES", sector.curve_cards().rstrip("\n"))


def run(exe, rundir, text):
    doc = qvlib.run(exe, rundir, text)
    newton = doc.get("NEWTON", {})
    if newton.get("CONVERGE") not in (True, [True], [[True]]):
        qvlib.fail("%s: the iteration did not converge: %s" % (rundir, newton))
    return doc


def against_conforming(exe, work, name, sliding_text, conforming_text, meshes, relative):
    """Phases and the one-cycle loss of the sliding run against the
    conforming sector's; returns the sliding run's loss."""
    d_s, d_c = os.path.join(work, name), os.path.join(work, name + "_conforming")
    meshes(d_s, True)
    run(exe, d_s, nonlinear(sliding_text(0)))
    meshes(d_c, False)
    run(exe, d_c, nonlinear(conforming_text(0)))
    I.base.compare(I.by_order(sector.phase_rows(d_s)), I.by_order(sector.phase_rows(d_c)),
                   "%s against the conforming sector" % name, relative)
    meshes(d_s + "_average", True)
    meshes(d_c + "_average", False)
    p_s = I.surface_loss(run(exe, d_s + "_average", nonlinear(sliding_text(1))), d_s)
    p_c = I.surface_loss(run(exe, d_c + "_average", nonlinear(conforming_text(1))), d_c)
    print("    %s: surface loss %.9e W, conforming %.9e W" % (name, p_s, p_c))
    if p_c <= 0.0 or abs(p_s - p_c) > relative * 10 * p_c:
        qvlib.fail("%s: impedance loss %.9e W against %.9e W" % (name, p_s, p_c))
    return p_s


def body(exe, work):
    f = I.FREQUENCY
    for slip in (1.0, 0.2):
        p = against_conforming(exe, work, "off_face_slip%g" % slip, lambda a: I.sliding(slip, a),
                               lambda a: I.conforming(slip * f, a), I.write_meshes, 1e-6)
        if slip == 1.0:
            d = os.path.join(work, "linear_surface")
            I.write_meshes(d, True)
            linear = I.surface_loss(qvlib.run(exe, d, I.sliding(slip, 1)), d)
            print("    linear surface: loss %.9e W (nonlinear / linear %.3f)" % (linear, p / linear))
            if abs(p - linear) < 0.1 * linear:
                qvlib.fail("the saturating surface gives nearly the linear surface's loss")
    for slip in (1.0, 0.2):
        cells = 2
        against_conforming(exe, work, "on_face_slip%g_cells%d" % (slip, cells),
                           lambda a: I.rotor_at(I.far_natural(I.sliding(slip, a)), cells),
                           lambda a: I.far_natural(I.conforming(slip * f, a)),
                           lambda d, sliding_mesh: I.on_face_meshes(d, True) if sliding_mesh
                           else I.on_face_meshes(d, False, cells), 1e-5)
    slip, cells = 0.2, 2.5
    d = os.path.join(work, "on_face_slip%g_cells%g" % (slip, cells))
    I.on_face_meshes(d, True)
    run(exe, d, nonlinear(I.rotor_at(I.far_natural(I.sliding(slip, 0)), cells)))
    I.on_face_meshes(d + "_average", True)
    loss = I.surface_loss(run(exe, d + "_average", nonlinear(I.rotor_at(I.far_natural(I.sliding(slip, 1)), cells))),
                          d)
    I.balance(d, loss, slip, "slip %g, rotor turned %g cells" % (slip, cells))
    print("sliding surface AC nonlinear impedance: passed")


if __name__ == "__main__":
    qvlib.main(lambda: body(sys.argv[1], sys.argv[2]))
