"""Iron-loss coefficients on a material of a reduced-potential region.

The LOOP coil of ../motion_coil_average_iron_loss below the conducting block
(iron-loss coefficients, total-potential region), here at rest over 16 static
steps of its swing's current, with the same coefficients also given to the
air of the coil's reduced-potential region (material 2, POTENTIAL 1). The
flux density of a reduced region is the field its coils do not make, so the
period's loss of that material leaves the coil's own field out: the loss of
its elements is far below the Bmax formula over the field of the magnetic
file (which adds the coil's field), while the block's loss meets it. Such a
run used to give that loss without a word; it now warns (standard error,
check file, output.json WARNINGS) naming the material and the region."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

avg = qvlib.sibling_case("motion_coil_average_iron_loss", "average_case")
WARNING = ("material 2 has iron-loss coefficients but lies in reduced-potential region 1 (its POTENTIAL): its flux "
           "density there is the field that the region's COIL sources do not make")


def with_air_loss(text):
    return qvlib.swap(text, "\n2 1 0 0 1 0 0 0 0 0\n", "\n2 1 0 0 1 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *"
                      "\n0 %r %r %r\n" % (avg.MD, avg.KE, avg.KH))


def material_elements(rundir, material):
    out = set()
    for line in open(os.path.join(rundir, "magnetic")):
        v = line.replace(",", " ").split()
        if len(v) >= 8 and v[0].isdigit() and int(v[1]) == material:
            out.add(int(v[0]))
    return out


def worst_against_formula(series, rows, elements):
    """The largest relative difference of the hysteresis densities from the
    Bmax formula over the magnetic file's fields, and the largest wanted."""
    times = sorted(series)
    worst, largest = 0.0, 0.0
    for e in elements:
        A = [(max([0.0] + [series[t][e][3 + c] for t in times]) - min([0.0] + [series[t][e][3 + c] for t in times]))
             / 2.0 for c in range(3)]
        want = avg.F * avg.KH * (A[0] ** 2 + A[1] ** 2 + A[2] ** 2)
        worst = max(worst, abs(rows[e][2] - want) / want)
        largest = max(largest, want)
    return worst, largest


def body():
    exe, work = sys.argv[1], sys.argv[2]
    static_steps = lambda average: with_air_loss(avg.variant_text(True, 1, 16, 1, average))
    rundir, _ = avg.run(exe, work, "run", static_steps(False))
    series = qvlib.magnetic_step_rows(rundir)
    air, block = material_elements(rundir, 2), material_elements(rundir, 1)
    rundir, doc = avg.run(exe, work, "run", static_steps(True), post_only=True)
    err = open(os.path.join(rundir, ".stderr")).read()
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    warnings = json.dumps(doc.get("WARNINGS", []))
    if WARNING not in err or WARNING not in check or "material 2 has iron-loss coefficients" not in warnings:
        qvlib.fail("no warning of the iron-loss material in the reduced region: %s" % err[-500:])
    rows = avg.loss_rows(rundir)
    block_worst, _ = worst_against_formula(series, rows, block)
    air_worst, air_largest = worst_against_formula(series, rows, air)
    print("block: largest difference from the formula %.2e; air of the coil's region: %.2e (largest density of its "
          "whole field %.4e W/kg)" % (block_worst, air_worst, air_largest))
    if block_worst > 2e-5 or air_worst < 0.5:
        qvlib.fail("the loss of the reduced region's material is not the one the warning speaks of")
    print("iron loss in a reduced region: passed")


if __name__ == "__main__":
    qvlib.main(body)
