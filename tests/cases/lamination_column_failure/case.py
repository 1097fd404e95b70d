"""The laminated slab of ../quantities_iron_loss_slab (IRON_LOSS -1, 1D_TYPE
1) with sheets 1e150 m thick: the column of every iron element overflows,
and its one-dimensional analysis cannot be solved in any step. Such a
column used to add 0 W and the run ended with status 0, the lamination loss
printed as 0. The run must end as not converged (status 3), with a warning
on standard error and in the check file that names an element of the slab,
its material and the reason, the first few in full, and output.json must
say that the lamination loss is not converged. The same slab with sheets
of 0.35 mm still ends with status 0 and a loss."""
import json
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

slab = qvlib.sibling_case("quantities_iron_loss_slab", "slab")


def run(exe, work, name, sheet):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "pre_geom.bdf")
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + slab.H * i for i in range(slab.CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    elements = qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * slab.CELLS + [2, 2], slab.H)
    text = slab.control(1, kind=-1, f=slab.F_SHEET, sigma=slab.SIGMA)
    text = qvlib.swap(text, "%r %r %r %r 1\n" % (slab.MD, slab.KE, slab.KH, slab.SHEET),
                      "%r %r %r %r 1\n" % (slab.MD, slab.KE, slab.KH, sheet))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    with open(os.path.join(rundir, "output.json")) as f:
        doc = json.load(f)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    return r, doc, check


def body():
    exe, work = sys.argv[1], sys.argv[2]
    r, doc, check = run(exe, work, "thin_sheets", slab.SHEET)
    loss = doc["IRON_LOSS"]["LOSS"]["TOTAL"][-1]
    if r.returncode != 0 or "lamination" in r.stderr or not loss[2] > 0:
        qvlib.fail("sheets of 0.35 mm: status %d, lamination loss %s, stderr %s" % (r.returncode, loss, r.stderr[-500:]))
    print("sheets of 0.35 mm: status 0, lamination loss %.5e W" % loss[2])
    r, doc, check = run(exe, work, "overflowing_sheets", 1e150)
    if r.returncode != 3:
        qvlib.fail("sheets of 1e150 m: status %d (3 expected), stderr %s" % (r.returncode, r.stderr[-800:]))
    warning = "**** warning: the one-dimensional lamination analysis of element "
    told = [line for line in r.stderr.splitlines() if line.startswith(warning)]
    if not told or "(material 1) failed" not in told[0] or "singular" not in told[0]:
        qvlib.fail("no warning naming the element, its material and the reason: %s" % r.stderr[-800:])
    if len(told) > 5 or "further failed steps of the lamination analysis are counted" not in r.stderr:
        qvlib.fail("the failed steps are not counted after the first five: %d told" % len(told))
    if told[0] not in check:
        qvlib.fail("the check file lacks the warning")
    text = json.dumps(doc)
    if "lamination loss is not converged" not in text:
        qvlib.fail("output.json does not say that the lamination loss is not converged: %s" % text[:600])
    print("sheets of 1e150 m: status 3; %s" % told[0])
    print("lamination column failure: passed")


if __name__ == "__main__":
    qvlib.main(body)
