"""A static nonlinear run whose sinusoidal load passes through zero at a
step. The slab of ../quantities_iron_loss_slab as packed iron of a straight
curve in the applied field B0 cos(2 pi f t), sixteen steps a period, the
fourth at t = 1/(4f) where the load is nothing but the round-off of
cos(pi/2). The law is linear, so the field of every element follows the
load: B(step k) = B(step 1) cos(2 pi k/16) / cos(2 pi/16). The step at the
zero must have no field; measured against its vanishing load the Newton
iteration used to take it for a step without load and keep the field of
the step before."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

slab = qvlib.sibling_case("quantities_iron_loss_slab", "slab")
STEPS = 16


def swap(text, old, new):
    if old not in text:
        qvlib.fail("the control input has no %r" % old)
    return text.replace(old, new, 1)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    D, H, AIR, CELLS = slab.D, slab.H, slab.AIR, slab.CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + H * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], H)
    t = slab.control(2, kind=1, f=slab.F, static=True, packing=0.9, average=0)
    # The iron without an iron-loss law.
    card = "* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n1 %r %r %r\n" % (slab.MD, slab.KE, slab.KH)
    t = swap(t, "1 0 1 0 %r 0.9 0 1 0 0\n0 1 0 0\n%s" % (slab.MU_I, card), "1 0 1 0 %r 0.9 0 0 0 0\n0 1 0 0\n" % slab.MU_I)
    stored = 2 * slab.STEPS + 2
    dt = 1.0 / (slab.F * slab.STEPS)
    # Five steps, every one stored; no iron-loss interval.
    t = swap(t, "%d 0.0 %r 1 0 0 0 0 0 0\n" % (stored, dt), "5 0.0 %r 1 0 0 0 0 0 0\n" % dt)
    t = swap(t, "CONT *\n%d %d %d 1 0 0 0\n" % (slab.STEPS + 1, stored - 1, slab.STEPS), "CONT *\n1 5 1 1 0 0 0\n")
    t = swap(t, "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 2\n", "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n")
    t = swap(t, "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 1 0 0\n", "COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n")
    rundir = os.path.join(work, "run")
    qvlib.run(exe, rundir, t, mesh)
    fields = [{r[0]: r[5] for r in qvlib.solution_B(rundir, k)} for k in range(5)]
    first = fields[0]
    peak = max(math.sqrt(sum(v * v for v in b)) for b in first.values())
    worst = 0.0
    for k in range(5):
        ratio = math.cos(2 * math.pi * (k + 1) / STEPS) / math.cos(2 * math.pi / STEPS)
        err = max(max(abs(b[i] - ratio * first[e][i]) for i in range(3)) for e, b in fields[k].items()) / peak
        print("step %d: B against B(step 1) x %.6f: %.2e of the peak %.4f T" % (k + 1, ratio, err, peak))
        worst = max(worst, err)
    if worst > 1e-6:
        qvlib.fail("the field does not follow the load (%.2e of the peak)" % worst)
    print("nonlinear zero-load step: passed")


qvlib.main(body)
