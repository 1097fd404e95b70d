"""The nodal-force rows of materials on a sliding face.

A material's nodal force is the sum of its elements' shares of the forces at
their nodes. At a node on a sliding face the elements around it are in two
meshes: the node's force takes the rows of its own mesh's elements and,
through the face, those of the other mesh's elements around the other
mesh's face nodes at the present position (each weighted by the node's
shape function there), so that the virtual displacement of the node moves
the face elements of both meshes, as in one mesh.

The mover of ../sliding_mover_body (magnet with Br along z above a stator
with an iron block, periodic along x), held at a whole-cell shift, so that
the face nodes of the two meshes meet; against the conforming model (one
mesh, the same elements at the same places):

- touching: the magnet on the face from above, the iron on it from below;
  the material rows equal the conforming model's (the nodes meet), with a
  warning on each material that between such positions the share across
  the face is interpolated; the total of
  the nodal forces (materials and air) is zero against the rows (Newton's
  third law; its moment is not compared: forces at periodic partners stand
  at either copy, and the mover's copies are shifted), and the materials'
  rows add up as the conforming model's;
- apart: the magnet and the iron one cell off the face; the same;
- the magnet as force region (FORCE_NODAL 2) on the face: the region's
  force equals the conforming model's (warned about likewise);
- harmonics of the steps' forces (POST_FFT -1), whose meshes stay in their
  input position: the rows of the materials on the face leave out the
  elements across it and are not given (listing, "output.json"), with a
  warning before the first solve naming the material and the face.

Without a FORCE_NODAL request there is nothing to warn about.
"""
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


def rows_against_conforming(name, doc, conf, warned):
    """The material rows (Fx, Fy, Fz, Mx, My, Mz) of the sliding model against the conforming model's; the
    warnings on force rows (the materials of `warned`, on the face); the totals of both near zero."""
    force, other = doc["FORCE_NODAL"]["FORCE"], conf["FORCE_NODAL"]["FORCE"]
    warnings = [w for w in doc.get("WARNINGS", []) + conf.get("WARNINGS", []) if "FORCE_NODAL" in w]
    wanted = [m for m in warned if any(w.startswith("FORCE_NODAL: material %d has an element" % m) and
                                       ("SURFACE_MAT_ID %d; the nodal forces at the face's nodes take the elements "
                                        "across the face" % FACE_MAT) in w for w in warnings)]
    if len(warnings) != len(warned) or len(wanted) != len(warned):
        qvlib.fail("%s: the warnings on force rows are %s" % (name, warnings))
    for m in (MAGNET, IRON):
        if str(m) not in force or str(m) not in other:
            qvlib.fail("%s: no row of material %d" % (name, m))
    rows = [(m, force[str(m)][0], other[str(m)][0]) for m in (MAGNET, IRON)]
    scale = max(abs(v) for _, a, _ in rows for v in a[0:3])
    gap = max(abs(x - y) for _, a, b in rows for x, y in zip(a[0:3], b[0:3]))
    moments = max(abs(x - y) for _, a, b in rows for x, y in zip(a[3:6], b[3:6]))
    total, conf_total = force["TOTAL"][0], other["TOTAL"][0]
    unbalanced = max(abs(v) for v in total[0:3] + conf_total[0:3])
    summed = [rows[0][1][c] + rows[1][1][c] for c in range(3)]
    conf_summed = [rows[0][2][c] + rows[1][2][c] for c in range(3)]
    print("%s: the magnet's and the iron's rows (Fz %.4e N, %.4e N) against the conforming model's: largest "
          "difference %.1e of %.4e (moments %.1e); total of all nodal forces %.1e N; the two rows add up to Fz %.4e N "
          "(conforming %.4e N)" % (name, rows[0][1][2], rows[1][1][2], gap, scale, moments, unbalanced, summed[2],
                                   conf_summed[2]))
    if scale <= 0.0 or gap > 1e-6 * scale or moments > 1e-6 * scale:
        qvlib.fail("%s: the sliding model's rows %s differ from the conforming model's" % (name, rows))
    if unbalanced > 1e-6 * scale or max(abs(a - b) for a, b in zip(summed, conf_summed)) > 1e-6 * scale:
        qvlib.fail("%s: the forces are not balanced as in one mesh: total %s, rows add up to %s (conforming %s)"
                   % (name, total, summed, conf_summed))
    return rows


def main(exe, work):
    for touching in (True, False):
        name = "touching" if touching else "apart"
        doc = run_sliding(exe, os.path.join(work, name), touching)
        conf = run_conforming(exe, os.path.join(work, name + "_conforming"), touching)
        rows = rows_against_conforming(name, doc, conf, (MAGNET, IRON) if touching else ())
        # Magnet above iron, apart: they attract, along z.
        if not touching and not rows[0][1][2] < 0.0 < rows[1][1][2]:
            qvlib.fail("%s: the magnet and the iron do not attract each other: %s" % (name, rows))
        rotor = doc["FORCE_NODAL"]["FORCE"]["ROTOR"][0]
        if abs(rotor[0]) + abs(rotor[2]) <= 0.0:
            qvlib.fail("%s: no force on the mover %s" % (name, rotor))

    # The magnet as force region on the face: the elements around it in both
    # meshes.
    rundir = os.path.join(work, "touching_region")
    doc = run_sliding(exe, rundir, True, force_nodal=2)
    conf = run_conforming(exe, os.path.join(work, "touching_region_conforming"), True, region=True)
    region, other = doc["FORCE_NODAL"]["REGION"][0][0], conf["FORCE_NODAL"]["REGION"][0][0]
    gap = max(abs(a - b) for a, b in zip(region, other))
    print("touching, the magnet as force region: Fz %.4e N, on the conforming mesh %.4e N; largest difference %.1e"
          % (region[2], other[2], gap))
    text = ("FORCE_NODAL: force region 1 has material %d on the sliding face of SURFACE_MAT_ID %d; its force takes "
            "the elements across the face" % (MAGNET, FACE_MAT))
    if not any(w.startswith(text) for w in doc.get("WARNINGS", [])) or gap > 1e-6 * max(abs(v) for v in other[0:3]):
        qvlib.fail("the force region on the face: %s against %s (warnings %s)" % (region, other, doc.get("WARNINGS")))

    # Harmonics of the steps' forces (POST_FFT -1) keep the meshes in their
    # input position: there the rows of materials on the face leave out the
    # elements across it and are not given, with a warning before the solve.
    rundir = os.path.join(work, "touching_harmonics")
    os.makedirs(rundir, exist_ok=True)
    mesh.cut_box(rundir, XS, YS, ZS_LOW, ZS_HIGH, material(True), FACE_MAT)
    text = qvlib.with_card(single.mover_input(4, 1.0, single.line(SHIFT, 0.0)), "* FORCE_J_B * FORCE_NODAL", "0 1 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 4 4 1 0 0 0")
    text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                      "POST_FFT *\n2 1 0 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n0.25 0\n"
                      "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n")
    doc = qvlib.run(exe, rundir, text)
    listing = open(os.path.join(rundir, "output"), errors="replace").read()
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    for m in (MAGNET, IRON):
        line = ("   MAT    %4d  not given: an element of the material is on the sliding face of SURFACE_MAT_ID %d\n"
                % (m, FACE_MAT))
        text = "FORCE_NODAL: material %d has an element" % m
        at, solve = check.find(text), check.find("*******  Solve_equation is completed ********")
        if line not in listing or str(m) in doc["FORCE_NODAL"]["FORCE"] or at < 0 or at > solve or \
                not any(w.startswith(text) for w in doc.get("WARNINGS", [])):
            qvlib.fail("POST_FFT -1: material %d's row on the face is given, or not warned about" % m)
    print("POST_FFT -1, touching: the rows of materials %d and %d are not given and warned about" % (MAGNET, IRON))

    quiet = run_sliding(exe, os.path.join(work, "no_force_output"), True, force_nodal=0)
    if any("FORCE_NODAL" in w for w in quiet.get("WARNINGS", [])):
        qvlib.fail("a warning on force rows in a run that lists none: %s" % quiet.get("WARNINGS"))
    print("sliding force rows on face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
