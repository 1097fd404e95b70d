"""Half models with a symmetry plane against the whole models made of the
half and its mirror image (the same elements on both sides, so element k of
the half is element k of the whole):
- the coil above the iron plate, half x >= 0, with a plane of zero normal
  flux density (Bn = 0) at x = 0;
- the iron sphere in the uniform field along z, half z >= 0, with a plane of
  zero tangential field (Ht = 0) at z = 0.
Each half model must give the same flux density as the whole model in every
element it shares with it, and half the magnetic energy of the
total-potential region."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

TOL_FIELD = 1.0e-3
TOL_ENERGY = 1.0e-3

MODELS = [
    # name, geo, part, mirror axis, size, source, plane kind, plane
    ("coil and plate, Bn = 0 plane x = 0", "coil_plate.geo", 2, 0, 0.028,
     qvlib.coil_source([qvlib.loop(1000.0, 0.1, 0.4, 0.01, 0.01)], potential=1), "bn0", (1, 0, 0, 0)),
    ("iron sphere, Ht = 0 plane z = 0", "sphere.geo", 1, 2, 0.3,
     qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1), "ht0", (0, 0, 1, 0)),
]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    materials = [(1, 0, 0, 1000.0), (2, 1, 0, 1.0)]
    for k, (name, geo, part, axis, h, source, kind, plane) in enumerate(MODELS):
        half_dir, full_dir = os.path.join(work, "model%d_half" % k), os.path.join(work, "model%d_whole" % k)
        os.makedirs(half_dir, exist_ok=True)
        half_mesh, full_mesh = os.path.join(half_dir, "half.bdf"), os.path.join(work, "whole%d.bdf" % k)
        qvlib.gmsh_mesh(os.path.join(lib, geo), half_mesh, h=h, part=part)
        qvlib.mirror_bdf(half_mesh, full_mesh, axis)
        planes = {"bn0_planes": [plane]} if kind == "bn0" else {"ht0_planes": [plane]}
        half_doc = qvlib.run(exe, half_dir, qvlib.control_input(materials, source, **planes), half_mesh)
        full_doc = qvlib.run(exe, full_dir, qvlib.control_input(materials, source), full_mesh)
        where, half_rows = qvlib.element_B(half_dir)
        _, full_rows = qvlib.element_B(full_dir)
        full_rows = {r[0]: r for r in full_rows}
        size = lambda b: math.sqrt(sum(v * v for v in b))
        scale = max(size(r[4]) for r in full_rows.values())
        worst = 0.0
        for r in half_rows:
            f = full_rows.get(r[0])
            if f is None or any(abs(r[3][j] - f[3][j]) > 1e-9 for j in range(3)):
                qvlib.fail("%s: element %d of the half model is not in the whole model" % (name, r[0]))
            d = size([r[4][j] - f[4][j] for j in range(3)])
            worst = max(worst, d / max(size(f[4]), 0.01 * scale))
        mu_r = {0: 1000.0, 1: 1.0}
        w_where, w_half = qvlib.total_region_energy(half_doc, half_dir, mu_r)
        _, w_full = qvlib.total_region_energy(full_doc, full_dir, mu_r)
        ratio = w_full / (2.0 * w_half) if w_half > 0 else float("inf")
        print("%s: unknowns %s (half) and %s (whole); largest difference of B (%s) over %d elements %.2e "
              "(relative); energy (%s) %.6e J (half) and %.6e J (whole), whole / (2 half) = %.6f"
              % (name, qvlib.unknowns(half_dir), qvlib.unknowns(full_dir), where, len(half_rows), worst, w_where,
                 w_half, w_full, ratio))
        if worst > TOL_FIELD:
            qvlib.fail("%s: the half model's field differs from the whole model's by %.2e" % (name, worst))
        if abs(ratio - 1.0) > TOL_ENERGY:
            qvlib.fail("%s: the half model's energy is not half the whole model's (ratio %.6f)" % (name, ratio))
    print("symmetry planes: passed")


qvlib.main(body)
