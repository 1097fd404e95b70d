"""Conductor sources whose current the program works out on the conductor
itself (DCCURR: a conduction problem; PHICOIL: the same with unit
conductivity; SDEFCOIL: from four faces of the coil) in sliding-surface
(MOTION 2) runs: the 90-degree sector of the sliding_surface_sources case
(rotor r 0.2 .. 0.5 m, stator r 0.5 .. 0.8 m, eight grid positions per
sector, iron on both sides), each conductor an axial bar one cell away
from the face:

- stator cell 1 (r 0.6 .. 0.7): DCCURR, fed at its z = 0 terminal face;
- stator cell 6: PHICOIL, fed the other way at its z = 0 terminal face;
- stator cell 4: SDEFCOIL between its faces at r 0.6, 0.7 and at the cell's
  two angles;
- rotor cell 1 (r 0.3 .. 0.4): DCCURR with IN_ROTOR 1, turning with the
  rotor.

Each current lives in its conductor's elements, so it and its loads do
not depend on where the rotor stands. The static run turned by k grid
steps must give, in every element and in B integrated off the mesh, the
field of the conforming sector (no sliding face) whose rotor is turned by
the same angle and solved afresh; the same with the iron saturating
(Newton). A transient run without conductivity (the sources are constant;
the start error halves at every step with theta 2/3) must settle, 41 grid
steps (one sector and one step) on, on the static field one step on. A
conductor touching the face, or lying in the other mesh than its IN_ROTOR
names, stops before the solve. Such sources as series of a circuit are
refused at input (without one an AC run cannot use them)."""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_sources", "sliding_sources_case")

STEP, T_CELLS, SECTOR, FACE_MAT = base.STEP, base.T_CELLS, base.SECTOR, base.FACE_MAT
RS_ROTOR, RS_STATOR, TS, ZS = base.RS_ROTOR, base.RS_STATOR, base.TS, base.ZS
IRON, AIR = base.IRON, base.AIR
DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR = 10, 11, 13, 7
DC_IN, PHI_IN, ROTOR_IN = 21, 22, 23
SDEF_FACES = (31, 32, 33, 34)
DC_CELL, PHI_CELL, SDEF_CELL, ROTOR_CELL = 1, 6, 4, 1
CURRENT = 20000.0
KS = base.KS


def bar_material(turn_deg, rotor_radii=(0.3, 0.4), stator_radii=(0.6, 0.7)):
    """The bars (rotor bar turned by turn_deg) and the iron of the coil runs."""
    in_cell = lambda t, c: base.in_cells(t, (c, c))

    def pick(r, t, z):
        if r > 0.5:
            if stator_radii[0] < r < stator_radii[1]:
                for cell, mat in ((DC_CELL, DC_BAR), (PHI_CELL, PHI_BAR), (SDEF_CELL, SDEF_BAR)):
                    if in_cell(t, cell):
                        return mat
            return IRON if r < 0.6 and 22.5 < t < 45.0 else AIR
        u = (t - turn_deg) % SECTOR
        if rotor_radii[0] < r < rotor_radii[1] and in_cell(u, ROTOR_CELL):
            return ROTOR_BAR
        return IRON if (r < 0.3 and 33.75 < u < 56.25) or (r > 0.4 and 45.0 < u < 56.25) else AIR
    return pick


def xyz(r, t_deg, z):
    t = math.radians(t_deg)
    return (r * math.cos(t), r * math.sin(t), z)


def oriented(corners, inside):
    """The quadrilateral's corners in the order whose normal (p1 - p0) x
    (p2 - p0) points to `inside` (the coil faces' distances are taken on
    that side)."""
    p0, p1, p2 = (xyz(*c) for c in corners[:3])
    a = [p1[i] - p0[i] for i in range(3)]
    b = [p2[i] - p0[i] for i in range(3)]
    n = (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    q = xyz(*inside)
    return corners if sum(n[i] * (q[i] - p0[i]) for i in range(3)) > 0 else corners[::-1]


def surfaces(turn_deg, rotor_radii=(0.3, 0.4)):
    """(surface id, corners as (r, t_deg, z)) of the terminals and the coil
    faces; the rotor terminal turned by turn_deg."""
    out = []
    for sid, (r0, r1), cell, turn in ((DC_IN, (0.6, 0.7), DC_CELL, 0.0), (PHI_IN, (0.6, 0.7), PHI_CELL, 0.0),
                                      (ROTOR_IN, rotor_radii, ROTOR_CELL, turn_deg)):
        t0, t1 = TS[cell] + turn, TS[cell + 1] + turn
        out.append((sid, oriented([(r0, t0, 0.0), (r1, t0, 0.0), (r1, t1, 0.0), (r0, t1, 0.0)],
                                  ((r0 + r1) / 2, (t0 + t1) / 2, 0.05))))
    t0, t1 = TS[SDEF_CELL], TS[SDEF_CELL + 1]
    middle = lambda z0, z1: (0.65, (t0 + t1) / 2, (z0 + z1) / 2)
    for z0, z1 in zip(ZS, ZS[1:]):
        for sid, corners in ((SDEF_FACES[0], [(0.6, t0, z0), (0.6, t1, z0), (0.6, t1, z1), (0.6, t0, z1)]),
                             (SDEF_FACES[2], [(0.7, t0, z0), (0.7, t1, z0), (0.7, t1, z1), (0.7, t0, z1)]),
                             (SDEF_FACES[1], [(0.6, t0, z0), (0.7, t0, z0), (0.7, t0, z1), (0.6, t0, z1)]),
                             (SDEF_FACES[3], [(0.6, t1, z0), (0.7, t1, z0), (0.7, t1, z1), (0.6, t1, z1)])):
            out.append((sid, oriented(corners, middle(z0, z1))))
    return out


def add_surfaces(rundir, faces, rs_rotor, rs_stator, rotor_file):
    """Appends the faces as quadrilaterals (code 204) to the mesh files:
    rotor corners (r < 0.5) to rotor_file's grid of rs_rotor, the others
    to pre_geom's of rs_stator (polar grid numbering)."""
    def number(rs, r, t, z):
        i = min(range(len(rs)), key=lambda m: abs(rs[m] - r))
        j = min(range(len(TS)), key=lambda m: abs(((TS[m] - t + 180.0) % 360.0) - 180.0))
        k = ZS.index(z)
        return 1 + i + len(rs) * (j + len(TS) * k)
    by_file = {}
    for sid, corners in faces:
        rotor = all(c[0] < 0.5 - 1e-9 for c in corners)
        name, rs = (rotor_file, rs_rotor) if rotor else ("pre_geom", rs_stator)
        by_file.setdefault(name, []).append((sid, [number(rs, *c) for c in corners]))
    for name, quads in by_file.items():
        path = os.path.join(rundir, name)
        lines = open(path).read().rstrip("\n").split("\n")
        if lines[-1].strip() != "-1":
            qvlib.fail("%s: no closing -1 line" % path)
        records = ["%12d%12d%12d" % (900000 + q, 204, sid) + "".join("%12d" % v for v in n)
                   for q, (sid, n) in enumerate(quads)]
        with open(path, "w") as f:
            f.write("\n".join(lines[:-1] + records + [lines[-1]]) + "\n")


def mesh_dir(rundir, turn_deg, sliding, pick=None, faces=None):
    os.makedirs(rundir, exist_ok=True)
    pick = pick or bar_material(turn_deg)
    faces = faces if faces is not None else surfaces(turn_deg)
    if sliding:
        mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, pick, FACE_MAT)
        add_surfaces(rundir, faces, RS_ROTOR, RS_STATOR, "rotor_mesh")
    else:
        mesh.whole_polar(rundir, RS_ROTOR + RS_STATOR[1:], TS, ZS, pick)
        add_surfaces(rundir, faces, RS_ROTOR + RS_STATOR[1:], RS_ROTOR + RS_STATOR[1:], "pre_geom")


def source_cards(rotor_in_rotor=1, current=CURRENT):
    sdef = (SDEF_BAR,) + SDEF_FACES
    dc = lambda series, in_rotor, mat, face, i: (
        "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\nDCCURR %d 1 %d\n"
        "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r 5.0e7 0\n") % (series, in_rotor, mat, face, i)
    return (dc(1, 0, DC_BAR, DC_IN, current) +
            "*PHICOIL  *SERIES_NO * NO_PARTS * IN_ROTOR *\nPHICOIL 2 1 0\n"
            "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n%d %d %r 0 0\n" % (PHI_BAR, PHI_IN, -current) +
            "*SDEFCOIL  *SERIES_NO *NO_PARTS * IN_ROTOR *\nSDEFCOIL 3 1 0\n"
            "* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n"
            "%d %d %d %d %d %r 0 0\n" % (sdef + (0.5 * current,)) +
            dc(4, rotor_in_rotor, ROTOR_BAR, ROTOR_IN, 0.7 * current))


def text(rotor_in_rotor=1, nonlinear=None):
    """The control input; nonlinear: the current with the iron on the
    saturating curve (Newton-Raphson with line search, the law at every
    Gauss point)."""
    materials = [(IRON, 0, 1 if nonlinear else 0, 100.0), (AIR, 0, 0, 1.0)] + [
        (m, 0, 0, 1.0) for m in (DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR)]
    extra = base.integration_cards([IRON, DC_BAR, PHI_BAR, SDEF_BAR, ROTOR_BAR], [])
    if nonlinear:
        extra.update(nonlinear=1, newton_conv=1.0e-11, newton_iterations=60, curves=sector.curve_cards())
    t = qvlib.control_input(materials=materials, source=source_cards(rotor_in_rotor, nonlinear or CURRENT),
                            iccg_conv=1.0e-13, energy=0, **extra)
    # Without a tree gauge the curl-curl system is singular: the surface
    # coil's loads are made free of divergence (REGULARIZATION 1).
    t = qvlib.with_card(t, "* TREE_GAUGE", "-1 1 0 0 %d 0" % (1 if nonlinear else 0))
    if nonlinear:
        t = qvlib.with_card(t, "* POINTS_IN_1D", "3 7 1")
    return qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_input(steps, transient=False, rotor_in_rotor=1, nonlinear=None):
    t = sector.sliding_sector(text(rotor_in_rotor, nonlinear), T_CELLS, FACE_MAT, SECTOR, 0.0, STEP)
    t = base.steps_input(t, steps, transient, ramp=False, nonlinear=1 if nonlinear else 0)
    if transient:
        t = qvlib.with_card(t, "* NO_STEPS", "%d 0.0 1.0 1 0 0 0 0 0 0" % steps)
    return t


def against_conforming(exe, work, name, nonlinear=None):
    rundir = os.path.join(work, name + "_sliding")
    mesh_dir(rundir, 0.0, True)
    qvlib.run(exe, rundir, sliding_input(KS[-1] + 1, nonlinear=nonlinear))
    sliding, integrated = base.step_rows(rundir), base.integrated_rows(rundir)
    fields = []
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, "%s_conforming_%d" % (name, k))
        mesh_dir(confdir, turn, False)
        t = base.steps_input(sector.conforming_sector(text(nonlinear=nonlinear), SECTOR), 1, motion=0,
                             nonlinear=1 if nonlinear else 0)
        qvlib.run(exe, confdir, t)
        fields.append(base.step_rows(confdir)[0.0])
        if nonlinear:
            base.iron_saturates(fields[-1], turn, "%s conforming %d" % (name, k), bar_material)
        what = "%s: rotor turned by %d grid steps (%g degrees) against the conforming sector" % (name, k, turn)
        base.compare(sliding[float(k)], fields[-1], what, 2e-8 if nonlinear else 1.5e-8)
        base.compare_tables(integrated[k], base.integrated_rows(confdir)[0], what + ", B integration", "T")
    change = max(max(abs(fields[-1][p][i] - fields[0][p][i]) for i in range(3)) for p in fields[0])
    print("%s: the turn of %g degrees changes B by up to %.4f T" % (name, KS[-1] * STEP, change))
    if change < 0.01:
        qvlib.fail("%s: turning the rotor left the field unchanged" % name)
    return sliding, integrated


def transient(exe, work, static):
    rundir = os.path.join(work, "transient_sliding")
    mesh_dir(rundir, 0.0, True)
    qvlib.run(exe, rundir, sliding_input(41, transient=True))
    what = "transient run without conductivity, 41 grid steps on, against the static run one grid step on"
    base.compare(base.step_rows(rundir)[41.0], static[0][1.0], what)
    base.compare_tables(base.integrated_rows(rundir)[-1], static[1][1], what + ", B integration", "T")


def stopped_on_mesh(exe, work):
    """A conductor on the face (the rotor bar at r 0.4 .. 0.5), a rotor bar
    whose source says IN_ROTOR 0, and a stator coil on the face (the
    surface coil at r 0.5 .. 0.6)."""
    cases = (("rotor_bar_on_face", bar_material(0.0, (0.4, 0.5)), surfaces(0.0, (0.4, 0.5)), 1,
              "of the conductor of source series 4 touches a sliding surface"),
             ("rotor_bar_in_rotor_0", None, None, 0,
              "of the conductor of source series 4 lies in the rotor mesh, but the source has IN_ROTOR 0"),
             ("stator_bar_on_face", bar_material(0.0, stator_radii=(0.5, 0.6)), None, 1,
              "of the conductor of source series 1 touches a sliding surface"))
    for name, pick, faces, in_rotor, message in cases:
        rundir = os.path.join(work, name)
        if name == "stator_bar_on_face":
            faces = [(s, [(0.5 if c[0] == 0.6 else 0.6 if c[0] == 0.7 else c[0], c[1], c[2]) for c in q])
                     if s in (DC_IN, PHI_IN) or s in SDEF_FACES else (s, q) for s, q in surfaces(0.0)]
        mesh_dir(rundir, 0.0, True, pick, faces)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(sliding_input(1, rotor_in_rotor=in_rotor))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "magnetic")):
            qvlib.fail("%s: status %d, stderr %s" % (name, r.returncode, r.stderr[-500:]))
        print("%s: stopped before the solve (%s)" % (name, message))


def refused_at_input(exe, work):
    """The potential-defined coil as the series of a voltage supply."""
    t = qvlib.swap(sliding_input(1), "*END of SOURCE *", base.CIRCUIT + "*END of SOURCE *")
    sector.expect_refused(exe, os.path.join(work, "refused_circuit"), t,
                          "CIRCUIT: a PHICOIL, SDEFCOIL or DCCURR series of a circuit or network with sliding surfaces")


def main(exe, work):
    static = against_conforming(exe, work, "static")
    transient(exe, work, static)
    against_conforming(exe, work, "nonlinear", nonlinear=8 * CURRENT)
    stopped_on_mesh(exe, work)
    refused_at_input(exe, work)
    print("sliding conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
