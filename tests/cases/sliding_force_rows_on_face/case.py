"""The nodal-force rows of materials on a sliding face.

A material's nodal force is the sum of its elements' shares of the forces at
their nodes. At a node on a sliding face the elements across the face are in
the other mesh and add nothing to that node's force, so the sum over a
material whose element touches the face is not the force on it (on the
magnet of ../sliding_mover_two_meshes it had the opposite sign to the force
on the whole mover, which the magnet alone carries). Such a row is not
given: the listing says so, it is left out of "output.json", and a warning
(stderr, "check", "output.json" WARNINGS), written before the first solve,
names the material and the face.

The mover of ../sliding_mover_body (magnet with Br along z above a stator
with an iron block, periodic along x), held at a whole-cell shift, in two
variants:

- touching: the magnet on the face from above, the iron on it from below;
  every material's row is not given, the rotor row is;
- apart: the magnet and the iron one cell off the face; their rows are given
  and equal the rows of the conforming model (one mesh, the same elements
  at the same places, so the same field); the air, which has no row, is not
  warned about.

A force region (FORCE_NODAL 2) of materials on the face takes its force
from the elements of its own mesh around it, so it leaves out the same
elements: its row stays (the region table is a list by region number) with
a warning naming the region, the material and the face.

Without a FORCE_NODAL request there is nothing to warn about.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import mesh
import qvlib

single = qvlib.sibling_case("sliding_mover_body", "sliding_mover_body_case")
MAGNET, IRON, AIR, FACE_MAT = single.MAGNET, single.IRON, single.AIR, single.FACE_MAT
XS, YS, ZS_LOW, ZS_HIGH = single.XS, single.YS, single.ZS_LOW, single.ZS_HIGH
SHIFT = 3.0 / 16.0  # three whole cells


def material(touching, shift=0.0):
    """Material at a cell centre c; the mover's cells shifted by shift."""
    def at(c):
        if c[2] < 0.5:
            iron_layer = c[2] > 0.25 if touching else c[2] < 0.25
            return IRON if 0.25 < c[0] < 0.625 and 0.25 < c[1] < 0.75 and iron_layer else AIR
        x = (c[0] - shift) % 1.0
        magnet_layer = c[2] < 0.75 if touching else c[2] > 0.75
        return MAGNET if 0.125 < x < 0.375 and 0.25 < c[1] < 0.75 and magnet_layer else AIR
    return at


REGION = "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n%d\n" % MAGNET


def with_region(text):
    """FORCE_NODAL 2 with the magnet as force region 1."""
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 2 0 0")
    lines = text.split("\n")
    at = [i for i, l in enumerate(lines) if l.startswith("* FORCE_J_B * FORCE_NODAL")][0]
    return "\n".join(lines[:at + 2]) + "\n" + REGION + "\n".join(lines[at + 2:])


def sliding_input(force_nodal=1):
    text = single.mover_input(1, 1.0, single.line(SHIFT, 0.0))
    if force_nodal == 2:
        return with_region(text)
    return qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 %d 0 0" % force_nodal)


def conforming_input():
    """The same sources and materials on one periodic mesh, nothing moving."""
    text = qvlib.control_input(materials=[(MAGNET, 0, 0, 1.0), (IRON, 0, 0, 100.0), (AIR, 0, 0, 1.0)],
                               source="* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
                                      "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                                      "%d 0 0.0 0.0 1.0\n" % MAGNET,
                               iccg_conv=1.0e-12, energy=0, magnetic=0)
    text = qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")
    text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 1 0 0")
    return qvlib.swap(text,
                      "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n0 0 0 0 0 0 0 0\n",
                      "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                      "SLIDE_OPTION *\n1 0 0 0 0 0 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n1.0 0 0\n")


def run_sliding(exe, rundir, touching, force_nodal=1):
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, material(touching), FACE_MAT)
    return qvlib.run(exe, rundir, sliding_input(force_nodal))


def run_conforming(exe, rundir, touching, region=False):
    os.makedirs(rundir, exist_ok=True)
    mesh.whole_box(rundir, XS, YS, ZS_LOW + ZS_HIGH[1:], material(touching, SHIFT))
    text = conforming_input()
    return qvlib.run(exe, rundir, with_region(text) if region else text)


def warning_of(material_id):
    return "FORCE_NODAL: material %d has an element" % material_id


def check_marked(rundir, doc, marked, given):
    """The rows of `marked` are not given (listing, JSON) and warned about
    before the first solve; those of `given` are listed and not warned
    about."""
    force = doc["FORCE_NODAL"]["FORCE"]
    listing = open(os.path.join(rundir, "output"), errors="replace").read()
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    stderr = open(os.path.join(rundir, ".stderr"), errors="replace").read()
    warnings = json.dumps(doc.get("WARNINGS", []))
    solve = check.find("*******  Solve_equation is completed ********")
    for m in marked:
        if str(m) in force:
            qvlib.fail("%s: material %d touches the face and still has a row %s" % (rundir, m, force[str(m)]))
        line = ("   MAT    %4d  not given: an element of the material is on the sliding face of SURFACE_MAT_ID %d\n"
                % (m, FACE_MAT))
        if line not in listing:
            qvlib.fail("%s: the listing does not say material %d's row is not given" % (rundir, m))
        text = warning_of(m)
        at = check.find(text)
        if text not in stderr or text not in warnings or at < 0 or at > solve:
            qvlib.fail("%s: no warning on material %d before the solve (stderr, check, WARNINGS)" % (rundir, m))
        if ("sliding face of SURFACE_MAT_ID %d;" % FACE_MAT) not in check[at:at + 200]:
            qvlib.fail("%s: the warning on material %d does not name face %d: %s" % (rundir, m, FACE_MAT,
                                                                                   check[at:at + 200]))
    for m in given:
        if str(m) not in force or warning_of(m) in check or ("   MAT    %4d  not given" % m) in listing:
            qvlib.fail("%s: material %d stands off the face and has no row (or a warning)" % (rundir, m))
    rotor = force["ROTOR"][0]
    if abs(rotor[0]) + abs(rotor[2]) <= 0.0:
        qvlib.fail("%s: no force on the mover %s" % (rundir, rotor))
    return rotor


def main(exe, work):
    touching = run_sliding(exe, os.path.join(work, "touching"), True)
    rotor = check_marked(os.path.join(work, "touching"), touching, (MAGNET, IRON), ())
    print("touching: the rows of materials %d and %d are not given and warned about; the mover's row Fx %.4e N, "
          "Fz %.4e N" % (MAGNET, IRON, rotor[0], rotor[2]))
    conf = run_conforming(exe, os.path.join(work, "touching_conforming"), True)
    if str(MAGNET) not in conf["FORCE_NODAL"]["FORCE"] or conf.get("WARNINGS"):
        qvlib.fail("the conforming model lost the magnet's row or warns: %s" % conf.get("WARNINGS"))

    apart = run_sliding(exe, os.path.join(work, "apart"), False)
    check_marked(os.path.join(work, "apart"), apart, (), (MAGNET, IRON))
    if apart.get("WARNINGS"):
        qvlib.fail("apart: only air (which has no row) touches the face, yet: %s" % apart["WARNINGS"])
    conf = run_conforming(exe, os.path.join(work, "apart_conforming"), False)
    rows = [(m, apart["FORCE_NODAL"]["FORCE"][str(m)][0], conf["FORCE_NODAL"]["FORCE"][str(m)][0])
            for m in (MAGNET, IRON)]
    scale = max(abs(v) for _, a, _ in rows for v in a[0:3])
    gap = max(abs(x - y) for _, a, b in rows for x, y in zip(a[0:3], b[0:3]))
    print("apart: the magnet's and the iron's rows (Fz %.4e N, %.4e N) against the conforming model's: largest "
          "difference %.1e of %.4e" % (rows[0][1][2], rows[1][1][2], gap, scale))
    if scale <= 0.0 or gap > 1e-6 * scale:
        qvlib.fail("apart: the sliding model's rows %s differ from the conforming model's" % rows)
    # Magnet above iron: they attract, equal and opposite along z.
    if not rows[0][1][2] < 0.0 < rows[1][1][2]:
        qvlib.fail("apart: the magnet and the iron do not attract each other: %s" % rows)

    # A force region of the magnet on the face: its force leaves out the
    # stator's elements across the face too, and is warned about.
    rundir = os.path.join(work, "touching_region")
    doc = run_sliding(exe, rundir, True, force_nodal=2)
    conf = run_conforming(exe, os.path.join(work, "touching_region_conforming"), True, region=True)
    text = "FORCE_NODAL: force region 1 has material %d on the sliding face of SURFACE_MAT_ID %d;" % (MAGNET, FACE_MAT)
    stderr = open(os.path.join(rundir, ".stderr"), errors="replace").read()
    if text not in stderr or not any(w.startswith(text) for w in doc.get("WARNINGS", [])) or conf.get("WARNINGS"):
        qvlib.fail("no warning on the force region of the magnet on the face: %s" % doc.get("WARNINGS"))
    print("touching, the magnet as force region: Fz %.4e N (warned about), on the conforming mesh %.4e N"
          % (doc["FORCE_NODAL"]["REGION"][0][0][2], conf["FORCE_NODAL"]["REGION"][0][0][2]))

    quiet = run_sliding(exe, os.path.join(work, "no_force_output"), True, force_nodal=0)
    if any("FORCE_NODAL" in w for w in quiet.get("WARNINGS", [])):
        qvlib.fail("a warning on force rows in a run that lists none: %s" % quiet.get("WARNINGS"))
    print("sliding force rows on face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
