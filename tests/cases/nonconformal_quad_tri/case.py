"""Quadrilateral-triangle junctions (QUAD_TRI 1): a block of hexahedra meets a
block of tetrahedra on the plane x = 1, two triangles covering each
quadrilateral face, the diagonal edge tied to the quadrilateral's sides.

Patch test: the box [0, 2] x [0, 1] x [0, 1] is one magnet of remanence Br
along a direction that crosses the junction, Ht = 0 on all its faces. The
field H is zero and B = Br everywhere is the exact solution; it lies in the
edge-element space on both sides and satisfies the diagonal relations
exactly (the two triangles of a square have equal flux), so every element
must show B = Br to 1e-9. Without the relations the hexahedra's faces on
the junction would be a far boundary (Bn = 0) and the field would be lost."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mesh
import qvlib

BR = (0.6, -0.48, 0.64)


def magnet_source(m):
    return ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
            "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
            "1 0 %r %r %r\n" % m)


def quad_tri(text, value=1):
    return qvlib.with_card(text, "* NODE_ORDER", "1 1 0 %d 0 0 1 0" % value)


def patch_test(exe, work):
    faces = [(1, 0, 0, 0), (1, 0, 0, 2), (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 1, 1)]
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=magnet_source(BR), ht0_planes=faces,
                               iccg_conv=1.0e-12, energy=0)
    # The second mesh is numbered and listed at random, so that edges run
    # both ways and the faces start at every vertex.
    for n, seed in ((2, None), (3, 7)):
        rundir = os.path.join(work, "patch%d" % n)
        os.makedirs(rundir, exist_ok=True)
        nodes, hexes, tets = mesh.box(2.0, n, 1.0, lambda x, y, z: 1)
        if seed is not None:
            nodes, hexes, tets = mesh.shuffled(nodes, hexes, tets, seed)
        mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, hexes, tets)
        qvlib.run(exe, rundir, quad_tri(text))
        rows = qvlib.magnetic_csv(rundir)
        if len(rows) != len(hexes) + len(tets):
            qvlib.fail("patch %d: %d element rows for %d elements" % (n, len(rows), len(hexes) + len(tets)))
        worst = max(abs(r[5 + k] - BR[k]) for r in rows for k in range(3))
        print("patch test, %d cells per metre: %d hexahedra, %d tetrahedra, %s unknowns, largest |B - Br| %.2e T"
              % (n, len(hexes), len(tets), qvlib.unknowns(rundir), worst))
        if worst > 1e-9:
            qvlib.fail("patch %d: B differs from the uniform Br by %.3e T" % (n, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    patch_test(exe, work)
    print("quadrilateral-triangle junctions: passed")


qvlib.main(body)
