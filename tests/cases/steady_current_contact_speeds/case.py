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
    (PHI_OPTION 0, static and nonlinear transient) (static nonlinear runs
    with such a contact: ../steady_current_contact_nonlinear; transient
    runs: ../steady_current_contact_transient and
    ../steady_current_contact_nonlinear_transient; MOTION runs have no case
    yet).
(f) A moving layer touching a conducting layer at rest that has no regular
    mesh: the limit of the upper layer on its own mesh as its speed goes to
    0 (the upper layer at 1e-4 m/s, within 1e-3), the same in both forms
    (within 1e-6) and as the upper layer on a regular mesh at VELOCITY 0
    (within 1e-8), and the drag power of the moving layer equals the loss
    of both. Runs that cannot solve it (POTENTIAL 0, PHI_OPTION 0 static
    and transient) stop right after the mesh, naming the mesh, both
    materials, the shared node and why (transient runs:
    ../steady_current_contact_transient).
(g) A conductor source (ELMCUR along the motion) in the upper layer, which
    keeps its conductivity, at rest (on no regular mesh and on one at
    VELOCITY 0) or moving (at its own speed, or with the lower layer on one
    mesh): the drags are those without the source (within 1e-3), their
    power is the loss beyond that of the source's current alone (within
    1 %; the source's row of the loss table carries the layer's whole loss),
    and the current through every section x = const of the plate is the
    source's (within 1e-3), the induced currents closing through the
    contact.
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
        text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 %d 0 1" % (1 if nonlinear else 0))
        text = qvlib.with_card(text, "* NO_STEPS", "2 0.0 0.001 1 0 0 0 0 0 0")
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 2 1 0 0 0 0")
    return text


def run(work, cell, v1, v2, at_rest=False, source=0.0, **kw):
    """at_rest: the upper layer at rest on no regular mesh (v2 is then 0).
    source: the current density (A/m2) of an ELMCUR source along the motion
    in the upper layer (keeping its conductivity), 0 none; the loss returned
    is then the loss beyond that of the source's current alone."""
    name = "v%g_%g%s%s%s" % (v1, v2, "_rest" if at_rest else "", "_elmcur" if source else "",
                             "".join("_%s%s" % (k, kw[k]) for k in sorted(kw)))
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS, W, NY, MARGIN, split=True)
    text = control(v1, 2.0 if at_rest else v2, **kw)
    text = with_layer_at_rest(text) if at_rest else text
    doc = qvlib.run(qvlib_exe, rundir, with_elmcur(text, source) if source else text)
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    rows = brake.current_rows(rundir)
    force = {}
    for material in (2, 5):
        layer = [n for n, r in B.items() if r[1] == material]
        J = {n: rows.get(n, [0.0] * 5) for n in layer}
        force[material] = sum(J[n][1] * B[n][7] - J[n][2] * B[n][6] for n in layer) * cell  # (J x B)_x
    loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    if source:
        # The source's row carries the upper layer's whole loss, which the
        # conductors' total holds too; the loss of its current alone is
        # J^2 / sigma over the layer.
        source_loss = doc["HEAT"]["SOURCE"]["7"]
        while isinstance(source_loss, list):
            source_loss = source_loss[-1]
        own = source * source / brake.SIGMA * brake.PERIOD * W * (brake.PLATE[1] - brake.SPLIT)
        print("%-32s conductors' table %.8e W, source %.8e W, of the source's current alone %.8e W"
              % (name, loss, source_loss, own))
        if not source_loss < loss:
            qvlib.fail("%s: the conductors' total %.8e W does not hold the source's loss %.8e W"
                       % (name, loss, source_loss))
        loss -= own
        section_currents(rundir, B, rows, cell, source)
    power = -(force[2] * v1 + force[5] * v2)
    print("%-32s loss %.8e W, drag of the lower layer %.8e N, of the upper %.8e N, drag power / loss %.5f"
          % (name, loss, force[2], force[5], power / loss))
    if abs(power / loss - 1.0) > 0.01:
        qvlib.fail("%s: the drag power is %.2f %% off the Joule loss" % (name, 100 * (power / loss - 1.0)))
    return loss, force[2], force[5]


def section_currents(rundir, B, rows, cell, source):
    """The current along the motion through each section x = const of the
    plate (both layers) is the source's, J times the upper layer's section:
    the currents induced in the two layers close through the contact."""
    dx = brake.PERIOD / LAYERS
    sections = {}
    for n, r in B.items():
        if r[1] in (2, 5):
            k = int(r[2] // dx)
            sections[k] = sections.get(k, 0.0) + rows.get(n, [0.0] * 5)[0] * cell / dx
    # (the local faces 4 to 6 of the grid's elements run along -x)
    expected = -source * W * (brake.PLATE[1] - brake.SPLIT)
    worst = max(abs(i - expected) for i in sections.values())
    print("%s: current through the %d sections of the plate within %.3e A of the source's %.6g A"
          % (os.path.basename(rundir), len(sections), worst, expected))
    if len(sections) != LAYERS or worst > -1e-3 * expected:
        qvlib.fail("%s: the current through a section of the plate is %.3e A off the source's %g A"
                   % (os.path.basename(rundir), worst, expected))


def with_layer_at_rest(text):
    """The control input with the upper layer (material 5, conducting) at
    rest on no regular mesh of its own: only the lower layer moves."""
    block = "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n2.0 %d 1\n* MAT_ID_NOS *\n5\n" % LAYERS
    if "* NO_REGULAR_MESH *\n2\n" not in text or block not in text:
        qvlib.fail("no second regular mesh in the control input")
    return text.replace("* NO_REGULAR_MESH *\n2\n", "* NO_REGULAR_MESH *\n1\n").replace(block, "")


def with_elmcur(text, density):
    """The control input with an ELMCUR source of the current density given
    (A/m2) along the motion in the upper layer (material 5), which keeps its
    conductivity."""
    card = ("*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\nELMCUR 7 1 1 0\n"
            "* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n5 4 6 %r %r 1\n"
            % (density, brake.SIGMA))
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
    results, results_runs = {}, {}
    for v2 in (2.0, -1.0, 3.0):
        moving = run(work, cell, 1.0, v2)
        fixed = run(work, cell, 1.0, v2, fixed=1)
        if not close(moving, fixed, 1e-6):
            qvlib.fail("at 1 and %g m/s the moving-frame and fixed-frame forms differ: %s against %s"
                       % (v2, moving, fixed))
        results[v2] = moving[0]
        results_runs[v2] = moving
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
    refused(work, "transient_nonlinear", control(1.0, 2.0, phi_option=0, nonlinear=True, transient=True),
            "give PHI_OPTION 1")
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
                          ("transient", dict(transient=True, phi_option=0), "give PHI_OPTION 1")):
        refused(work, "layer_at_rest_" + name, with_layer_at_rest(control(1.0, 2.0, **kw)),
                "with material 5, a conductor at rest with no regular mesh", contact="Regular mesh 1 (material 2")
        if why not in open(os.path.join(work, "layer_at_rest_" + name, ".stderr")).read():
            qvlib.fail("layer_at_rest_%s: the message does not say '%s'" % (name, why))
    # (g) A conductor source (ELMCUR along the motion, 1e5 A/m2) in the upper
    # layer, keeping its conductivity, at rest or moving: its current adds
    # the source's current alone to that of the run without it (J x B of the
    # uniform source current under the alternating row has no mean, and the
    # field of the source's current, the same at every x, drives none), so
    # the drags are those without the source and their power is the loss
    # beyond the source current's own (run()); the current through every
    # section is the source's. (Before, the source conductor's current was
    # the source's alone: drag 0 N against 0.697 N without the source.)
    for name, base, v1, v2, kw in (("at rest", rest, 1.0, 0.0, dict(at_rest=True)),
                                   ("mesh at 0 m/s", rest_mesh, 1.0, 0.0, {}),
                                   ("moving at 2 m/s", results_runs[2.0], 1.0, 2.0, {}),
                                   ("one mesh at 1 m/s", one, 1.0, 1.0, dict(one=True))):
        fed = run(work, cell, v1, v2, source=1.0e5, **kw)
        print("source in the upper layer %s: loss beyond the source's own, drags %s against %s without it"
              % (name, fed, base))
        if not close(fed[1:], base[1:], 1e-3) or not close(fed[:1], base[:1], 1e-2):
            qvlib.fail("source in the upper layer %s: loss and drags %s against %s without the source"
                       % (name, fed, base))
    print("steady-current contact at two speeds: passed")


if __name__ == "__main__":
    qvlib.main(body)
