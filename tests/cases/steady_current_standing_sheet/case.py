"""A thin-conductor sheet at rest in steady-current runs.

The eddy-current brake of ../steady_current_eddy_brake (a plate, a regular
mesh of 40 layers moving along x under a periodic row of alternating
magnets, one period long) gets a thin-conductor sheet at rest in the air
below the plate (the plane z = -0.02, sigma 1e6 S/m, 2 mm). The magnets
come on at t = 0 (transient runs, backward Euler steps). Three forms: the
wide slice with the vector potential alone (POTENTIAL 0), and a plate and
sheet of finite width between air with the scalar potential (POTENTIAL 2,
PHI_OPTION 0 and 1), where the sheet's edges gather charge. In each:

(a) at v = 0 every step's Joule loss, and the sheet's own, is that of the
    plain transient run of the same model (no steady-current analysis, no
    regular mesh) within the solver tolerance;
(b) moving at the speed where the drag peaks, the field settles to the one
    of the static steady-current run without the sheet, which stands still
    in the laboratory: the sheet's loss dies away (the last step's below
    1e-6 of the first's) and the plate's last-step loss and drag are those
    of the static run within 0.1 % (a sheet at rest carries no current in a
    steady field, and the static run with the sheet gives those of the run
    without it within 1e-9: with the scalar potential the sheet's nodes
    take its conductance rows there);
    The sheet's loss in every step is that of the same conductor meshed as
    a layer at rest two cells thick, within 1 % of the largest.

And once:
(c) a sheet listed among a regular mesh's materials (a moving sheet) stops
    when the control input is read: a regular mesh is made of volume
    elements and a sheet has no speed terms;
(d) a sheet at rest on the moving plate's face (sliding contact, whose
    transient steps do not settle to the contact's steady current) stops
    right after the mesh is read, naming its element, the shared node and
    the plate's material.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

brake = qvlib.sibling_case("steady_current_eddy_brake", "brake")
LAYERS, STEPS, DT = 40, 30, 1.0e-3
SHEET_Z, SHEET_ID, SHEET_SIGMA, SHEET_D = -0.02, 6, 1.0e6, 0.002
LAYER_ID = 7
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n" % (SHEET_ID, SHEET_SIGMA, SHEET_D)
# (POTENTIAL, PHI_OPTION, width of plate and sheet or None for the wide
# slice); a finite plate and sheet have air beside them.
FORMS = ((0, 0, None), (2, 0, 0.1), (2, 1, 0.1))
FINITE_NY, MARGIN = 10, 0.02
FORM = [FORMS[0]]


def write_mesh(path, sheet, layer=False, at=SHEET_Z):
    """The brake's grid, with the sheet's quadrilaterals on z = at, or
    with the sheet as a conducting layer of two cells through its
    thickness (material LAYER_ID)."""
    width = FORM[0][2]
    lines = qvlib.grid_lines
    xs = lines([((0.0, brake.PERIOD), LAYERS)])
    ys = (lines([((-MARGIN, 0.0), 2), ((0.0, width), FINITE_NY), ((width, width + MARGIN), 2)]) if width else
          lines([((0.0, brake.WIDTH), 1)]))
    zs = lines([((-0.06, SHEET_Z - SHEET_D / 2), 2), ((SHEET_Z - SHEET_D / 2, SHEET_Z + SHEET_D / 2), 2),
                ((SHEET_Z + SHEET_D / 2, 0.0), 2), (brake.PLATE, 4), ((brake.PLATE[1], brake.MAGNETS[0]), 2),
                (brake.MAGNETS, 4), ((brake.MAGNETS[1], 0.1), 4)])
    nx, ny = len(xs), len(ys)
    k = min(range(len(zs)), key=lambda i: abs(zs[i] - at))
    node = lambda i, j: 1 + i + nx * (j + ny * k)
    inside = lambda y: width is None or 0.0 < y < width
    faces = [(204, SHEET_ID, [node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)])
             for j in range(ny - 1) for i in range(nx - 1) if inside((ys[j] + ys[j + 1]) / 2)] if sheet else []
    material = lambda c: (LAYER_ID if layer and abs(c[2] - SHEET_Z) < SHEET_D / 2 and inside(c[1]) else
                          brake.material(c, width))
    qvlib.write_hex_grid(path, "eddy brake with a sheet at rest below the plate", xs, ys, zs, material, faces)
    return (xs[1] - xs[0]) * (ys[1] - ys[0] if width is None else width / FINITE_NY) * \
        (brake.PLATE[1] - brake.PLATE[0]) / 4  # volume of a plate cell


def control(velocity, sheet, transient, regular=True, listed=(), layer=False):
    potential, phi_option, width = FORM[0]
    text = brake.control_input(velocity, LAYERS, width or brake.WIDTH, potential, MARGIN if width else 0.0)
    header = "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n"
    start = text.index(header) + len(header)
    end = text.index("\n", start)
    values = text[start:end].split()
    values[2] = str(phi_option)
    text = text[:start] + " ".join(values) + text[end:]
    last = "4 0 0 0 1 0 0 0 0 0\n"
    if layer:
        text = qvlib.swap(text, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n5 0 0\n").replace(
            last, last + "%d 0 0 %r 1 0 0 0 0 0\n" % (LAYER_ID, SHEET_SIGMA), 1)
    if sheet:
        text = qvlib.swap(text, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n4 0 1\n").replace(last, last + SMAT, 1)
    if listed:
        text = qvlib.swap(text, "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n* MAT_ID_NOS *\n2\n"
                          % (velocity, LAYERS),
                          "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d %d\n* MAT_ID_NOS *\n%s\n"
                          % (velocity, LAYERS, 1 + len(listed), " ".join(str(i) for i in (2,) + tuple(listed))))
    if transient:
        text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ", "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 1 ")
        text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 %d" % (1 if regular else 0))
        text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (STEPS, DT))
        text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % STEPS)
    if not regular:
        start = text.index("* NO_REGULAR_MESH *")
        end = text.index("* MAT_ID_NOS *\n2\n") + len("* MAT_ID_NOS *\n2\n")
        text = text[:start] + text[end:]
    return text


def run(exe, work, name, velocity, sheet=True, transient=True, regular=True, layer=False):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    cell = write_mesh(os.path.join(rundir, "pre_geom"), sheet and not layer, layer)
    doc = qvlib.run(exe, rundir, control(velocity, sheet and not layer, transient, regular, layer=layer))
    B = {r[0]: r for r in qvlib.magnetic_csv(rundir)}
    rows = brake.current_rows(rundir)
    plate = sorted(n for n, r in B.items() if r[1] == 2)
    J = {n: rows.get(n, [0.0] * 5) for n in plate}
    plate_loss = sum(J[n][4] for n in plate) * cell
    drag = sum(J[n][1] * B[n][7] - J[n][2] * B[n][6] for n in plate) * cell
    return doc, plate_loss, drag


def checks(exe, work, tag):
    rel = lambda a, b: abs(a - b) / abs(b)
    joule = lambda doc, key: doc["HEAT"]["JOULE"][key]
    # (a) at rest
    rest = run(exe, work, "rest" + tag, 0.0)[0]
    plain = run(exe, work, "plain" + tag, 0.0, regular=False)[0]
    a, b = joule(rest, "TOTAL"), joule(plain, "TOTAL")
    sheet, sheet_plain = joule(rest, str(SHEET_ID)), joule(plain, str(SHEET_ID))
    print("v = 0: loss per step %s W, plain transient %s W; sheet %s W, plain %s W"
          % (a[:3], b[:3], sheet[:3], sheet_plain[:3]))
    if len(a) != len(b) or len(a) < STEPS - 1 or max(abs(x - y) for x, y in zip(a, b)) > 1e-6 * max(b):
        qvlib.fail("the model at rest differs from the plain transient run")
    if not sheet[0] > 1e-3 * a[0] or max(abs(x - y) for x, y in zip(sheet, sheet_plain)) > 1e-6 * max(sheet_plain):
        qvlib.fail("the sheet's loss at rest differs from the plain transient run's")
    # (b) moving at the peak drag's speed
    v = 2.0 / (qvlib.MU0 * brake.SIGMA * (brake.PLATE[1] - brake.PLATE[0]))
    _, loss, drag = run(exe, work, "static_bare" + tag, v, sheet=False, transient=False)
    _, loss1, drag1 = run(exe, work, "static" + tag, v, transient=False)
    print("static run with the sheet: loss %.6e W, drag %.6e N" % (loss1, drag1))
    if rel(loss1, loss) > 1e-9 or rel(drag1, drag) > 1e-9:
        qvlib.fail("the static run with the sheet differs from the one without it")
    moving, loss_t, drag_t = run(exe, work, "moving" + tag, v)
    sheet = joule(moving, str(SHEET_ID))
    print("v = %.4g m/s: static loss %.6e W, drag %.6e N (without the sheet); last step %.6e W, %.6e N; sheet loss "
          "first %.3e W, last %.3e W" % (v, loss, drag, loss_t, drag_t, sheet[0], sheet[-1]))
    if rel(loss_t, loss) > 1e-3 or rel(drag_t, drag) > 1e-3:
        qvlib.fail("the transient run with the sheet does not settle to the static run")
    if not sheet[0] > 1e-6 * joule(moving, "TOTAL")[0] or not sheet[-1] < 1e-6 * sheet[0]:
        qvlib.fail("the sheet's loss does not die away in the settled field: %s" % sheet)
    # The sheet against the same conductor meshed as a layer at rest.
    layer = joule(run(exe, work, "moving_layer" + tag, v, layer=True)[0], str(LAYER_ID))
    worst = max(abs(x - y) for x, y in zip(sheet, layer)) / max(layer)
    print("the sheet's loss per step %s W, the layer's %s W: within %.2e of the largest"
          % (["%.4e" % x for x in sheet[:4]], ["%.4e" % x for x in layer[:4]], worst))
    if len(layer) != len(sheet) or worst > 0.01:
        qvlib.fail("the sheet at rest differs from the layer at rest")
    return v


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for form in FORMS:
        FORM[0] = form
        print("POTENTIAL %d, PHI_OPTION %d, %s:" % (form[0], form[1], "width %g m" % form[2] if form[2] else
                                                    "wide slice"))
        v = checks(exe, work, "_p%d_%d" % form[:2])
    FORM[0] = FORMS[0]
    # (c) a moving sheet
    rundir = os.path.join(work, "listed")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), True)
    qvlib.expect_refused_at_input(exe, rundir, control(v, True, True, listed=(SHEET_ID,)),
                                  "MAT_ID_NOS: a moving thin-conductor sheet (surface material %d listed in regular "
                                  "mesh 1) is not defined: a regular mesh is built from the layers of volume elements"
                                  % SHEET_ID)
    # (d) a sheet at rest on the moving plate's face
    rundir = os.path.join(work, "touching")
    os.makedirs(rundir, exist_ok=True)
    write_mesh(os.path.join(rundir, "pre_geom"), True, at=brake.PLATE[0])
    qvlib.expect_stopped_after_mesh(exe, rundir, control(v, True, True), "shares node", "system_matrices")
    err = open(os.path.join(rundir, "check"), errors="replace").read()
    if "with material 2 of a regular mesh. A sheet at rest in sliding contact with a moving conductor" not in err:
        qvlib.fail("the touching sheet's message does not name the plate: %s" % err[-600:])
    print("steady-current standing sheet: passed")


if __name__ == "__main__":
    qvlib.main(body)
