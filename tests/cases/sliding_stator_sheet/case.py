"""A thin-conductor sheet in the stator beside a sliding surface.

The box of ../sliding_surface (stator below the face z = 0.5, mover above,
sliding along x over the 1 m period, eight grid steps) with a magnet block
(Br along z) in the mover, which slides at 12.5 m/s (one grid step a step
of 10 ms, THETA 1), over a sheet at rest in the stator: the plane z = 0.25
across the period, 0.25 < y < 0.75, sigma 1e6 S/m, 10 mm thick. The
magnet's field runs over the sheet as a travelling pattern, so the sheet's
loss settles to a constant.

- The sheet against the same conductor meshed as a layer two cells thick
  (0.245 .. 0.255) of the stator: every step's Joule loss within 1 % of the
  largest, and the settled step's J x B drag on it (along x, the way the
  magnet moves) within 1 %.
- A sheet in the mover (the frames exchanged: the sheet carried over the
  magnet at rest) stops right after the mesh is read, naming the element
  and the mesh: its loss comes out right, but its J x B force is not
  formed. So does a stator sheet on the face (not measured), naming the
  element, the node and the face.
- In the AC form of a sliding run (the sector of ../sliding_surface_ac)
  a sheet stops when the control input is read: a rotor's conductors take
  the slip, a sheet's terms do not.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh  # noqa: E402
import qvlib  # noqa: E402

base = qvlib.sibling_case("sliding_surface", "sliding_surface_case")
D, ZC = 0.01, 0.25
ZS_LOW = [0.0, 0.125, ZC - D / 2, ZC, ZC + D / 2, 0.375, 0.5]
ZS_HIGH = [0.5, 0.625, 0.75, 1.0]
SHEET, LAYER = 6, base.CONDUCTOR
SPEED, DT, STEPS = 12.5, 0.01, 8
SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n" % (SHEET, base.SIGMA, D)


def material(layer):
    def m(c):
        if c[2] > 0.5:
            magnet = abs(c[2] - 0.6875) < 1e-9 and 0.125 < c[0] < 0.375 and 0.25 < c[1] < 0.75
            return base.MAGNET if magnet else base.AIR
        return LAYER if layer and abs(c[2] - ZC) < D / 2 and 0.25 < c[1] < 0.75 else base.AIR
    return m


def sheet_faces(node, k):
    return [(204, SHEET, [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)])
            for j in range(len(base.YS) - 1) for i in range(len(base.XS) - 1)
            if 0.25 < (base.YS[j] + base.YS[j + 1]) / 2 < 0.75]


def text(sheet):
    t = base.eddy_text()
    t = qvlib.swap(t, "1e-12 1.0 100 1000 0 0 0 0 0\n", "1e-12 1.0 100 1000 0 1.0 0 0 0\n")
    t = base.transient_input(t, 8, SPEED, STEPS, DT, base.SIGMA)
    t = qvlib.with_card(t, "*  Q_AVERAGE", "0 1 0 0")
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "1 0 0 0")
    if sheet:
        last = "%d 0 0 %r 1 0 0 0 0 0\n" % (base.CONDUCTOR, base.SIGMA)
        t = qvlib.swap(t, "NO_SMAT_IDS\n4 0 0\n", "NO_SMAT_IDS\n4 0 1\n").replace(last, last + SMAT, 1)
    return t


def body():
    exe, work = sys.argv[1], sys.argv[2]
    res = {}
    for name, sheet in (("sheet", True), ("layer", False)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh.cut_box(rundir, base.XS, base.YS, ZS_LOW, ZS_HIGH, material(not sheet), base.FACE_MAT)
        if sheet:
            nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, ZS_LOW, 1, material(False))
            mesh.write_native(rundir + "/pre_geom", nodes, hexes, faces=sheet_faces(node, ZS_LOW.index(ZC)))
        doc = qvlib.run(exe, rundir, text(sheet))
        key = str(SHEET if sheet else LAYER)
        res[name] = (doc["HEAT"]["JOULE"][key], doc["FORCE_J_B"]["FORCE"][key][-1][0])
    (s, fs), (l, fl) = res["sheet"], res["layer"]
    worst = max(abs(a - b) for a, b in zip(s, l)) / max(l)
    print("loss per step: sheet %s W, layer %s W: within %.2e of the largest; settled drag %.5f N against %.5f N"
          % (["%.4f" % x for x in s], ["%.4f" % x for x in l], worst, fs, fl))
    if len(s) != STEPS or len(l) != STEPS or worst > 0.01:
        qvlib.fail("the stator sheet's losses differ from the layer's")
    if abs(s[-1] - s[-2]) > 1e-4 * s[-1] or not s[-1] > 0.1 * s[0]:
        qvlib.fail("the sheet's loss does not settle to the travelling pattern's: %s" % s)
    if abs(fs - fl) > 0.01 * abs(fl) or not fl > 0.0:
        qvlib.fail("the stator sheet's drag %.5f N differs from the layer's %.5f N" % (fs, fl))
    # A sheet in the mover.
    rundir = os.path.join(work, "mover_sheet")
    os.makedirs(rundir, exist_ok=True)
    zs_high = [0.5, 0.625, 0.75 - D / 2, 0.75, 0.75 + D / 2, 0.875, 1.0]
    mesh.cut_box(rundir, base.XS, base.YS, [0.0, 0.25, 0.375, 0.5], zs_high, lambda c: base.AIR, base.FACE_MAT)
    nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, zs_high, 1, lambda c: base.AIR)
    lines = [(base.FACE_MAT, node(0, j, 0), node(0, j + 1, 0)) for j in range(len(base.YS) - 1)]
    mesh.write_native(rundir + "/rotor_mesh", nodes, hexes, lines, faces=sheet_faces(node, zs_high.index(0.75)))
    qvlib.expect_stopped_after_mesh(exe, rundir, text(True), "which moves against a sliding face", "system_matrices")
    err = open(os.path.join(rundir, "check"), errors="replace").read()
    if "A sheet in a moving mesh is not available in this build" not in err or "lies in mesh 2" not in err:
        qvlib.fail("the mover's sheet: no full message: %s" % err[-600:])
    # A stator sheet on the face.
    rundir = os.path.join(work, "face_sheet")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, base.XS, base.YS, ZS_LOW, ZS_HIGH, material(False), base.FACE_MAT)
    nodes, hexes, node = mesh.hex_grid(base.XS, base.YS, ZS_LOW, 1, material(False))
    mesh.write_native(rundir + "/pre_geom", nodes, hexes, faces=sheet_faces(node, len(ZS_LOW) - 1))
    qvlib.expect_stopped_after_mesh(exe, rundir, text(True), "A sheet touching a sliding face is not available",
                                    "system_matrices")
    # The AC form.
    ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
    t = ac.sliding_text(base.SIGMA, 0.5, 0.0)
    last = "%d 0 0 %r 1 0 0 0 0 0\n" % (ac.CONDUCTOR, base.SIGMA)
    t = qvlib.swap(t, "NO_SMAT_IDS\n3 0 0\n", "NO_SMAT_IDS\n3 0 1\n").replace(last, last + SMAT, 1)
    qvlib.expect_refused_at_input(exe, os.path.join(work, "ac"), t, "MOTION 2 with thin conductors in an AC run "
                                  "with sliding surfaces is not available in this build")
    print("sliding stator sheet: passed")


if __name__ == "__main__":
    qvlib.main(body)
