"""A COIL winding beside the layer of elements that a thin-conductor sheet
takes into the total-potential region.

The sheet is the disc of ../thin_conductor_disc (radius R, a plane surface
of a thin-conductor material in a box of air, element size h on the disc,
growing away from it), under the standing LOOP coil of
../thin_conductor_carried (constant current, coaxial, mean radius RC,
centre plane z = ZC). The elements that touch the sheet's nodes leave the
air's reduced-potential region for the total-potential region, where the
coil's field does not enter: a winding passing through one of them would
lose its current there. Measured with the run let through at h = 0.02
(the 40 mm elements at the disc's rim reach the loop at ZC = 0.06): the
sheet's loss settled at 33.9 W (POTENTIAL 0; with POTENTIAL 2 it decays,
but the first step's loss is 1.07 W against 0.646 W at h = 0.01 and the
sheet's lateral force 0.009 N against 7e-6 N), where a standing loop of
constant current drives no loss once the switch-on has died away.
Per row (h, ZC), the case decides from the mesh alone whether the loop's
centre circle passes through a tetrahedron with a node on the sheet (and
through no other element there): then the run must stop right after the
mesh is read, naming the COIL, an element of that layer that holds a point
of the winding and what to change; else it must run, and its sheet loss
must die away (the last step's below 1e-6 of the first's). The loop at
ZC = 0.06 on the 10 mm mesh is the standing run of ../thin_conductor_carried.
A loop that moves (its own motion, down at 1 m/s from ZC = 0.06) meets the
mesh elsewhere during the run than where it stands as read: it runs, with
a warning naming the element of the layer it stands in as read."""
import math
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
carried = qvlib.sibling_case("thin_conductor_carried", "carried")
R, D, L, RC = carried.R, carried.D, carried.L, carried.RC
# (element size on the disc, loop centre plane): the loop in the sheet's
# layer, and the loop well clear of it on the same mesh.
ROWS = ((0.02, 0.06), (0.02, 0.15))
WARNING = "COIL 1: where the coil stands as read, its conductor passes through element %d"
MESSAGE = ("COIL 1: its conductor passes through element %d (at (%s)), which the mesh set-up moved from "
           "reduced-potential region 1 of material 2 into the total-potential region because it touches a "
           "thin-conductor sheet.")
ADVICE = "mesh finer near the sheet (or near the coil), or place the coil farther from the sheet. Job stops."


def sheet_nodes(path):
    nodes = set()
    for line in open(path):
        s = line.strip().split(",")
        if s[0] == "CTRIA3" and int(s[2]) == 5:
            nodes.update(int(v) for v in s[3:6])
    return nodes


def barycentric(tet, nodes, p):
    """The barycentric coordinates of p in the tetrahedron (node ids)."""
    a, b, c, d = (nodes[n] for n in tet)
    m = [[b[i] - a[i], c[i] - a[i], d[i] - a[i]] for i in range(3)]
    det = lambda m: (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                     + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    full = det(m)
    r = [p[i] - a[i] for i in range(3)]
    lam = [det([[r[i] if k == j else m[i][k] for k in range(3)] for i in range(3)]) / full for j in range(3)]
    return [1.0 - sum(lam)] + lam


def in_layer(nodes, tets, sheet, zc, samples=720):
    """Whether a point of the loop's centre circle lies inside a tetrahedron
    with a node on the sheet."""
    layer = [t[2:] for t in tets if sheet.intersection(t[2:])]
    for k in range(samples):
        a = 2 * math.pi * k / samples
        p = (RC * math.cos(a), RC * math.sin(a), zc)
        for t in layer:
            if min(barycentric(t, nodes, p)) > 1e-9:
                return True
    return False


def body():
    exe, work = sys.argv[1], sys.argv[2]
    meshes = {}
    for h, zc in ROWS:
        if h not in meshes:
            mesh = os.path.join(work, "disc_%g.bdf" % h)
            qvlib.gmsh_mesh(os.path.join(HERE, "..", "thin_conductor_disc", "disc.geo"), mesh, h=h, R=R, d=D, L=L,
                            thin=1)
            meshes[h] = (mesh,) + qvlib.read_bdf(mesh) + (sheet_nodes(mesh),)
        mesh, nodes, tets, sheet = meshes[h]
        carried.ZC = zc
        text = carried.control(0, 0, 0.0, [carried.P])
        rundir = os.path.join(work, "h%g_z%g" % (h, zc))
        passes = in_layer(nodes, tets, sheet, zc)
        print("h %g, loop at z %g: %s the sheet's layer" % (h, zc, "passes through" if passes else "clear of"))
        if passes != (zc < 0.1):
            qvlib.fail("h %g, loop at z %g: the mesh puts the loop %s the layer; the row expects otherwise"
                       % (h, zc, "in" if passes else "clear of"))
        if passes:
            os.makedirs(rundir, exist_ok=True)
            shutil.copyfile(mesh, os.path.join(rundir, "pre_geom.bdf"))
            qvlib.expect_stopped_after_mesh(exe, rundir, text, ADVICE, "element_h_matrices")
            err = open(os.path.join(rundir, "check"), errors="replace").read()
            head = err[err.find("COIL 1: its conductor passes through element "):]
            number = int(head.split()[7])
            point = [float(v) for v in head[head.find("(at (") + 5:head.find("))")].split(",")]
            if (MESSAGE % (number, head[head.find("(at (") + 5:head.find("))")])) not in err:
                qvlib.fail("no full message: %s" % head[:400])
            tet = [t[2:] for t in tets if t[0] == number]
            # The element named holds the point named, touches the sheet, and
            # the point lies on the loop's winding (its centre plane, within
            # the chord of a 15 degree piece of the radius).
            if (not tet or not sheet.intersection(tet[0]) or min(barycentric(tet[0], nodes, point)) < -1e-6
                    or abs(point[2] - zc) > 1e-9 or abs(math.hypot(point[0], point[1]) - RC) > RC * 0.01):
                qvlib.fail("element %d at %s: not a sheet element holding a point of the winding" % (number, point))
            print("element %d touches the sheet and holds the winding's point %s" % (number, point))
            carried.ZC = zc
            doc = qvlib.run(exe, rundir + "_moving", carried.control(1, 0, -1.0, [carried.P]), mesh)
            if not any((WARNING % number) in w for w in doc.get("WARNINGS", [])):
                qvlib.fail("the moving loop: no warning naming element %d in %s" % (number, doc.get("WARNINGS")))
            print("the moving loop runs with the warning on element %d" % number)
        else:
            doc = qvlib.run(exe, rundir, text, mesh)
            loss = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
            print("sheet loss per step: %s W" % ["%.3e" % v for v in loss])
            if not loss or not loss[-1] < 1e-6 * loss[0]:
                qvlib.fail("h %g, loop at z %g: the sheet's loss does not die away: %s" % (h, zc, loss))
    print("thin conductor coil layer: passed")


if __name__ == "__main__":
    qvlib.main(body)
