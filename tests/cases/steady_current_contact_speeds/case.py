"""Two conductors in contact moving at different speeds on their own regular
meshes: the finite plate of ../steady_current_eddy_brake (width 0.1 m
between air, under the periodic magnet row) split at z = 5 mm into two
layers, each a regular mesh of 40 layers (materials 2 below, 5 above), which
share the base nodes of the face between them. The scalar potential
(POTENTIAL 2, PHI_OPTION 1) carries the electric potential of the contact.

(a) The power balance: the magnets stand still, so the Joule loss equals the
    power of the drags, -(F1 v1 + F2 v2), F_k the J x B force on layer k
    (within 1 %, the upwind lag of the single plate, which loses 0.63 %).
(b) Two formulations agree: the moving-frame upwind terms, where the edges
    along the motion on the contact carry A = 0 (so that phi - v.A of both
    sides is one potential), and the fixed-frame terms (FIXED_COORDINATE 1),
    where v x B enters directly and nothing is taken out: loss and both
    drags within 1e-6 at 1 and 2, 1 and -1, 1 and 3 m/s.
(c) Nearly one speed (1 and 1 + 1e-6 m/s, the contact edges taken out) gives
    the loss and drags of one regular mesh covering both layers at 1 m/s
    (every edge kept) within 1e-5: taking them out is a gauge there.
(d) At low magnetic Reynolds number (0.04 per m/s) the current is linear in
    the two speeds, so the loss at speeds (1, t) is a quadratic in t: its
    values at t = 1 (the one-body run), -1 and 2 give that at t = 3 within
    0.2 %.
(e) Runs that cannot hold one potential on the contact stop right after the
    mesh is read, naming the meshes, the shared node and why: the vector
    potential alone (POTENTIAL 0), the time-integral scalar potential
    (PHI_OPTION 0), a transient run of THETA 2/3 (nonlinear runs with such
    a contact: ../steady_current_contact_nonlinear; transient runs of THETA
    1: ../steady_current_contact_transient; MOTION runs have no case yet).
(f) A moving layer touching a conducting layer at rest that has no regular
    mesh: the limit of the upper layer on its own mesh as its speed goes to
    0 (the upper layer at 1e-4 m/s, within 1e-3), the same in both forms
    (within 1e-6) and as the upper layer on a regular mesh at VELOCITY 0
    (within 1e-8), and the drag power of the moving layer equals the loss
    of both. Runs that cannot solve it (POTENTIAL 0, PHI_OPTION 0, transient)
    stop right after the mesh, naming the mesh, both materials, the shared
    node and why; so does a conductor source (ELMCUR) in the layer at rest,
    naming the source, its material and the moving mesh, and one in a
    moving layer, naming the source, its material and its mesh.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

brake = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake_case")
W, NY, MARGIN, LAYERS = 0.1, 10, 0.02, 40


def control(v1, v2, one=False, potential=2, phi_option=1, fixed=0, nonlinear=False, transient=False):
    meshes = [(v1, [2, 5])] if one else [(v1, [2]), (v2, [5])]
    text = brake.control_input(v1, LAYERS, W, potential, MARGIN, meshes=meshes, iccg_conv=1.0e-10)
    text = qvlib.with_card(text, "* POTENTIAL * NODAL_FORCE_OPTION", "%d 0 %d %d" % (potential, phi_option, fixed))
    if nonlinear:
        text = qvlib.with_card(text, "* STATIC * STEP", "1 0 0 0 0 1 0 1")
    if transient:
        text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
        text = qvlib.with_card(text, "* NO_STEPS", "2 0.0 0.001 1 0 0 0 0 0 0")
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 2 1 0 0 0 0")
    return text


def run(work, cell, v1, v2, at_rest=False, **kw):
    """at_rest: the upper layer at rest on no regular mesh (v2 is then 0)."""
    name = "v%g_%g%s%s" % (v1, v2, "_rest" if at_rest else "", "".join("_%s%s" % (k, kw[k]) for k in sorted(kw)))
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS, W, NY, MARGIN, split=True)
    text = control(v1, 2.0 if at_rest else v2, **kw)
    doc = qvlib.run(qvlib_exe, rundir, with_layer_at_rest(text) if at_rest else text)
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    rows = brake.current_rows(rundir)
    force = {}
    for material in (2, 5):
        layer = [n for n, r in B.items() if r[1] == material]
        J = {n: rows.get(n, [0.0] * 5) for n in layer}
        force[material] = sum(J[n][1] * B[n][7] - J[n][2] * B[n][6] for n in layer) * cell  # (J x B)_x
    loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    power = -(force[2] * v1 + force[5] * v2)
    print("%-32s loss %.8e W, drag of the lower layer %.8e N, of the upper %.8e N, drag power / loss %.5f"
          % (name, loss, force[2], force[5], power / loss))
    if abs(power / loss - 1.0) > 0.01:
        qvlib.fail("%s: the drag power is %.2f %% off the Joule loss" % (name, 100 * (power / loss - 1.0)))
    return loss, force[2], force[5]


def with_layer_at_rest(text):
    """The control input with the upper layer (material 5, conducting) at
    rest on no regular mesh of its own: only the lower layer moves."""
    block = "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n2.0 %d 1\n* MAT_ID_NOS *\n5\n" % LAYERS
    if "* NO_REGULAR_MESH *\n2\n" not in text or block not in text:
        qvlib.fail("no second regular mesh in the control input")
    return text.replace("* NO_REGULAR_MESH *\n2\n", "* NO_REGULAR_MESH *\n1\n").replace(block, "")


def with_elmcur(text):
    """The control input with an ELMCUR source of 1e6 A/m2 along the motion
    in the upper layer (material 5), which keeps its conductivity."""
    card = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 7 1 1 0\n"
            "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n5 4 6 1.0e6 %r 1\n" % brake.SIGMA)
    if "*END of SOURCE *" not in text:
        qvlib.fail("no SOURCE section in the control input")
    return text.replace("*END of SOURCE *", card + "*END of SOURCE *", 1)


def refused(work, name, text, words, contact="Regular meshes 1 and 2 share base node"):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS, W, NY, MARGIN, split=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    with open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([qvlib_exe, "-d", rundir + "/"], stdout=subprocess.DEVNULL, stderr=err,
                                 stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    first = next((l for l in message.splitlines() if "Regular mesh" in l), message.strip()[:200])
    print("%s: status %d, %s" % (name, status, first))
    if status != 1 or contact not in message or words not in message:
        qvlib.fail("%s does not stop right after the mesh naming the contact and '%s'" % (name, words))
    if os.path.exists(os.path.join(rundir, "output.json")) and "Solve" in open(os.path.join(rundir, "check")).read():
        qvlib.fail("%s reached the solve" % name)


def body():
    global qvlib_exe
    qvlib_exe, work = sys.argv[1], sys.argv[2]
    cell = brake.write_mesh(os.path.join(work, "probe"), LAYERS, W, NY, MARGIN, split=True)

    def close(a, b, tol):
        return all(abs(x - y) <= tol * max(abs(x), abs(y), 1e-300) for x, y in zip(a, b))

    one = run(work, cell, 1.0, 1.0, one=True)
    # (c) nearly one speed
    near = run(work, cell, 1.0, 1.000001)
    if not close(near, one, 1e-5):
        qvlib.fail("layers at 1 and 1 + 1e-6 m/s do not give the result of one body: %s against %s" % (near, one))
    # (a), (b)
    results = {}
    for v2 in (2.0, -1.0, 3.0):
        moving = run(work, cell, 1.0, v2)
        fixed = run(work, cell, 1.0, v2, fixed=1)
        if not close(moving, fixed, 1e-6):
            qvlib.fail("at 1 and %g m/s the moving-frame and fixed-frame forms differ: %s against %s"
                       % (v2, moving, fixed))
        results[v2] = moving[0]
    # (d) the loss is a quadratic in the second speed
    p1, pm, p2, p3 = one[0], results[-1.0], results[2.0], results[3.0]
    a_plus_c, two_b = (p1 + pm) / 2, (p1 - pm) / 2
    c = (p2 - two_b * 2 - a_plus_c) / 3
    a = a_plus_c - c
    predicted = a + 3 * two_b + 9 * c
    print("loss at 1 and 3 m/s %.8e W, from the quadratic through 1, -1, 2 m/s %.8e W (%.2e)"
          % (p3, predicted, p3 / predicted - 1))
    if abs(p3 / predicted - 1.0) > 0.002:
        qvlib.fail("the loss does not follow a quadratic form of the two speeds")
    # (e) refusals
    refused(work, "vector_potential_alone", control(1.0, 2.0, potential=0, phi_option=0),
            "give POTENTIAL 2 or 3 with PHI_OPTION 1")
    refused(work, "time_integral_potential", control(1.0, 2.0, phi_option=0), "give PHI_OPTION 1")
    refused(work, "transient_theta", control(1.0, 2.0, transient=True), "built for backward steps (THETA 1)")
    # (f) the upper layer at rest on no regular mesh: the limit of the upper
    # layer on a regular mesh of its own as its speed goes to 0 (1e-4 m/s:
    # its share of the result changes by that relative amount), in both
    # forms; the energy balance holds in run(). (Before, its rows carried
    # no current into the field and did not balance it at the contact with
    # the moving layer's weight: loss and drag came out 38 % low.)
    rest = run(work, cell, 1.0, 0.0, at_rest=True)
    rest_fixed = run(work, cell, 1.0, 0.0, at_rest=True, fixed=1)
    slow = run(work, cell, 1.0, 1.0e-4)
    if not close(rest, slow, 1e-3):
        qvlib.fail("the layer at rest does not give the limit of the layer at 1e-4 m/s: %s against %s" % (rest, slow))
    if not close(rest, rest_fixed, 1e-6):
        qvlib.fail("with the layer at rest the moving-frame and fixed-frame forms differ: %s against %s"
                   % (rest, rest_fixed))
    # A regular mesh at VELOCITY 0 is the same conductor at rest.
    rest_mesh = run(work, cell, 1.0, 0.0)
    if not close(rest, rest_mesh, 1e-8):
        qvlib.fail("the layer on a regular mesh at VELOCITY 0 differs from the layer at rest on none: %s against %s"
                   % (rest_mesh, rest))
    # ... and stops where the contact cannot be solved, naming the mesh, both
    # materials, the shared node and why
    for name, kw, why in (("p0", dict(potential=0, phi_option=0), "give POTENTIAL 2 or 3 with PHI_OPTION 1"),
                          ("phi0", dict(phi_option=0), "give PHI_OPTION 1"),
                          ("transient", dict(transient=True), "built for static runs (TRANSIENT 0)")):
        refused(work, "layer_at_rest_" + name, with_layer_at_rest(control(1.0, 2.0, **kw)),
                "with material 5, a conductor at rest with no regular mesh", contact="Regular mesh 1 (material 2")
        if why not in open(os.path.join(work, "layer_at_rest_" + name, ".stderr")).read():
            qvlib.fail("layer_at_rest_%s: the message does not say '%s'" % (name, why))
    # A conductor source in the layer at rest (ELMCUR along the motion,
    # keeping its conductivity) stops too, on no regular mesh and on one at
    # VELOCITY 0: the current its potential carries would be left out of the
    # source conductor's current and loss (the current file gave the layer
    # the source's current alone, its drag 0 N against 0.447 N without the
    # source).
    for name, text in (("elmcur_at_rest", with_layer_at_rest(control(1.0, 2.0))),
                       ("elmcur_mesh_at_0", control(1.0, 0.0))):
        refused(work, name, with_elmcur(text), "ELMCUR 7: its conductor, material 5, is at rest",
                contact="regular mesh 1 (moving at 1 m/s, VELOCITY)")
    # ... and so does one in a moving layer: the current that the motion
    # drives in it would be left out of its current and force (the drag of a
    # plate under the magnet row came out 0 N against 0.697 N without the
    # source).
    for name, text, mesh in (("elmcur_moving", control(1.0, 2.0), "regular mesh 2 (at 2 m/s, VELOCITY)"),
                             ("elmcur_one_mesh", control(1.0, 1.0, one=True), "regular mesh 1 (at 1 m/s, VELOCITY)")):
        refused(work, name, with_elmcur(text), "ELMCUR 7: its conductor, material 5, moves with", contact=mesh)
    print("steady-current contact at two speeds: passed")


if __name__ == "__main__":
    qvlib.main(body)
