"""Quadrilateral-triangle junctions (QUAD_TRI 1): a block of hexahedra meets a
block of tetrahedra on the plane x = 1, two triangles covering each
quadrilateral face, the diagonal edge tied to the quadrilateral's sides.

Patch test: the box [0, 2] x [0, 1] x [0, 1] is one magnet of remanence Br
along a direction that crosses the junction, Ht = 0 on all its faces. The
field H is zero and B = Br everywhere is the exact solution; it lies in the
edge-element space on both sides and satisfies the diagonal relations
exactly (the two triangles of a square have equal flux), so every element
must show B = Br to 1e-9. Without the relations the hexahedra's faces on
the junction would be a far boundary (Bn = 0) and the field would be lost.

Regions: a uniform applied field acting through a reduced-potential region
that meets a total-potential block on the junction must also come out
exactly (region_interface).

Magnet and iron: in the same box (now with Bn = 0 on its walls) a magnet
block (x in [0.25, 1], remanence 1 T along x) drives its flux across the
junction into an iron block (x in [1, 1.75], mu_r 1000) and back through the
air. The mean flux density in the iron (all its elements have one volume)
on the junction mesh is compared with the same grid made all of
tetrahedra and all of hexahedra, both conforming, at 4, 8 and 12 cells per
metre: the differences are discretisation errors and must fall with every
refinement, to within 3 % on the finest grid. The same holds for the
50 Hz Joule loss of a conductor that straddles the junction (eddy_currents)."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mesh
import qvlib

BR = (0.6, -0.48, 0.64)
BR_X, MU_IRON = 1.0, 1000.0
LEVELS = (4, 8, 12)
TOL_CONFORMING = 0.03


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
    # A run without pre-processing reads the relations that the last one left.
    os.remove(os.path.join(rundir, "magnetic"))
    qvlib.run(exe, rundir, qvlib.with_card(quad_tri(text), "* PRE_PROCESSING", "0 1"))
    worst = max(abs(r[5 + k] - BR[k]) for r in qvlib.magnetic_csv(rundir) for k in range(3))
    print("patch test without pre-processing: largest |B - Br| %.2e T" % worst)
    if worst > 1e-9:
        qvlib.fail("without pre-processing B differs from the uniform Br by %.3e T" % worst)


def region_interface(exe, work):
    """Uniform applied field (UNIF, B0 = Br of the patch test) acting through
    the reduced-potential region, a total-potential block of mu_r 1 meeting it
    on the junction, in the tetrahedra (interface elements on the triangles)
    or in the hexahedra (on the quadrilaterals); the diagonals beside the
    block lie in the reduced region and follow the sides' reduced values.
    The exact field is B0 in every element."""
    materials = [(1, 1, 0, 1.0), (2, 0, 0, 1.0)]
    text = qvlib.control_input(materials=materials, source=qvlib.coil_source([qvlib.unif(*BR)], potential=1),
                               iccg_conv=1.0e-12, energy=0)
    for name, x0, x1 in (("tetrahedra", 1.0, 1.5), ("hexahedra", 0.5, 1.0)):
        rundir = os.path.join(work, "regions_" + name)
        os.makedirs(rundir, exist_ok=True)
        nodes, hexes, tets = mesh.box(2.0, 4, 1.0, lambda x, y, z: 2 if inside(x, y, z, x0, x1) else 1)
        nodes, hexes, tets = mesh.shuffled(nodes, hexes, tets, 11)
        mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, hexes, tets)
        qvlib.run(exe, rundir, quad_tri(text))
        rows = qvlib.magnetic_csv(rundir)
        worst = max(abs(r[5 + k] - BR[k]) for r in rows for k in range(3))
        print("uniform applied field, total-potential block in the %s on the junction: %d elements, "
              "largest |B - B0| %.2e T" % (name, len(rows), worst))
        if worst > 1e-9:
            qvlib.fail("regions (%s): B differs from the applied field by %.3e T" % (name, worst))


def inside(x, y, z, x0, x1):
    return x0 < x < x1 and 0.25 < y < 0.75 and 0.25 < z < 0.75


def block_materials(x, y, z):
    return 1 if inside(x, y, z, 0.25, 1.0) else 2 if inside(x, y, z, 1.0, 1.75) else 3


def against_conforming(exe, work, name, text, materials, quantity, kinds, levels, tolerance):
    """Runs the junction mesh and the conforming meshes of the named kinds at
    each level and checks that the relative difference of the quantity from
    each conforming mesh falls with every refinement, to within the tolerance
    on the finest."""
    results = {}
    for n in levels:
        for kind, split in (("junction", 1.0),) + kinds:
            rundir = os.path.join(work, "%s_%s%d" % (name, kind, n))
            os.makedirs(rundir, exist_ok=True)
            nodes, hexes, tets = mesh.box(2.0, n, split, materials)
            mesh.write_bdf(os.path.join(rundir, "pre_geom.bdf"), nodes, hexes, tets)
            qvlib.run(exe, rundir, quad_tri(text, 1 if kind == "junction" else 0))
            results[kind, n] = quantity(rundir)
            print("%s, %s, %d cells per metre: %.6g" % (name, kind, n, results[kind, n]))
    for other, _ in kinds:
        diff = [abs(results["junction", n] - results[other, n]) / abs(results[other, n]) for n in levels]
        print("%s, junction against %s: relative differences %s"
              % (name, other, ", ".join("%.2f %%" % (100 * d) for d in diff)))
        if not all(diff[i + 1] < diff[i] for i in range(len(diff) - 1)):
            qvlib.fail("%s: the difference from the conforming mesh of %s does not fall under refinement" % (name, other))
        if diff[-1] > tolerance:
            qvlib.fail("%s: the junction mesh is %.2f %% off the %s mesh" % (name, 100 * diff[-1], other))


def mean_iron_bx(rundir):
    iron = [r for r in qvlib.magnetic_csv(rundir) if r[1] == 2]
    return sum(r[5] for r in iron) / len(iron)


def magnet_and_iron(exe, work):
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 0, 0, MU_IRON), (3, 0, 0, 1.0)],
                               source=magnet_source((BR_X, 0.0, 0.0)), iccg_conv=1.0e-10)
    against_conforming(exe, work, "mean Bx in the iron (T)", text, block_materials, mean_iron_bx,
                       (("tetrahedra", 0.0), ("hexahedra", 2.0)), (4, 8, 12), TOL_CONFORMING)


def eddy_currents(exe, work):
    """A conductor (sigma 1e6 S/m) across the junction in a uniform 50 Hz
    field along z: its Joule loss on the junction mesh against the all-
    tetrahedra mesh (conductor nodes and the diagonals inside it)."""
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               iccg_conv=1.0e-10, energy=0)
    text = qvlib.ac_input(text.replace("\n2 0 0 0 1 0 0 0 0 0\n", "\n2 0 0 1e6 1 0 0 0 0 0\n"), 50.0)
    against_conforming(exe, work, "Joule loss (W)", text,
                       lambda x, y, z: 2 if inside(x, y, z, 0.75, 1.25) else 1,
                       lambda rundir: qvlib.ac_joule_loss(rundir)["TOTAL"][0], (("tetrahedra", 0.0),), (4, 8),
                       TOL_CONFORMING)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    patch_test(exe, work)
    region_interface(exe, work)
    magnet_and_iron(exe, work)
    eddy_currents(exe, work)
    print("quadrilateral-triangle junctions: passed")


qvlib.main(body)
