"""Impedance surfaces in the rotor of a sliding-surface AC run: the sector
of the sliding_surface_ac case, a magnet block in the stator driven at f,
the rotor all air but for an impedance surface (a conductor left out of the
mesh) on the cylinder r = 0.35 over half the sector.

A rotor turning at slip s sees the field at s f, and the stator holds no
conductor, so the sliding run at slip s and f must be the run of the
conforming sector (one mesh, no sliding face) at the frequency s f: the
same B at every phase (a rotor phase is one of its own cycle) and the same
one-cycle loss of the surface. Slip 1 is the rotor at rest.

An impedance surface with an edge on the sliding face stops the run right
after the mesh is read."""
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import mesh
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
SURFACE, FREQUENCY = 7, 50.0
HOLE_CELLS = (1, 2)  # angular cells 11.25 .. 33.75 degrees
HOLE = (sector.TS[1], sector.TS[3])
SIDE_OUTWARD = True


def material(r, t, z, reach=0.35):
    """The magnet block in the stator; the hole of the conductor left out
    (None) in the rotor at r 0.2 .. reach over HOLE_CELLS."""
    if r < reach and HOLE[0] < t < HOLE[1]:
        return None
    return base.MAGNET if r > 0.5 and 22.5 < t < 45.0 and r < 0.65 else base.AIR


def side_surface(node, outward):
    """Quadrilaterals on the hole's side plane at HOLE[0] over the outer
    rotor cell (r 0.35 .. 0.5): an edge on the sliding face."""
    def quad(k):
        q = [node(1, HOLE_CELLS[0], k), node(2, HOLE_CELLS[0], k), node(2, HOLE_CELLS[0], k + 1),
             node(1, HOLE_CELLS[0], k + 1)]
        return q if outward else q[::-1]
    return [(204, SURFACE, quad(k)) for k in range(len(sector.ZS) - 1)]


def surface(node, i, outward):
    """Quadrilaterals on the cylinder of radial node index i over the hole's
    angular cells, normal along +r (outward) or -r."""
    def quad(j, k):
        q = [node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1), node(i, j, k + 1)]
        return q if outward else q[::-1]
    return [(204, SURFACE, quad(j, k)) for j in HOLE_CELLS for k in range(len(sector.ZS) - 1)]


def write(path, grid, faces, lines=()):
    nodes, hexes, node = grid
    mesh.write_native(path, nodes, [h for h in hexes if h[0] is not None], lines, faces(node))


def with_surface(text):
    text = base.impedance_surface(text)
    if "\n7 1 1e6 1 0 0\n" not in text:
        qvlib.fail("the impedance surface card was not placed")
    return text


def ac(text, frequency, average):
    text = qvlib.ac_input(text, frequency, average=average, print_heat=average)
    return qvlib.with_card(text, "* INPUT_MESH_FILE", "2 0 0 0 0")


def static_text():
    return qvlib.control_input(
        materials=[(base.MAGNET, 0, 0, 1.0), (base.AIR, 0, 0, 1.0), (base.CONDUCTOR, 0, 0, 1.0)],
        source=("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
                "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                "%d 0 %r %r %r\n" % ((base.MAGNET,) + base.BR)), iccg_conv=1.0e-13, energy=0)


def sliding(slip, average):
    text = qvlib.with_card(ac(static_text(), FREQUENCY, average), "* STATIC", "0 0 1 0 2 0 0 0")
    return with_surface(sector.sliding_sector(text, sector.T_CELLS, sector.FACE_MAT, sector.SECTOR, 0.0, slip=slip))


def conforming(frequency, average):
    return with_surface(sector.conforming_sector(ac(static_text(), frequency, average), sector.SECTOR))


def write_meshes(rundir, sliding_mesh, side=None):
    """The stator and rotor meshes (or the conforming sector) with the hole
    and the impedance surface on its outer cylinder; side (an orientation):
    the hole reaches the sliding face, the surface on its side plane."""
    os.makedirs(rundir, exist_ok=True)
    faces = lambda node: surface(node, 1, True) if side is None else side_surface(node, side)
    if not sliding_mesh:
        write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_ROTOR + sector.RS_STATOR[1:], sector.TS, sector.ZS,
                                                    material), faces)
        return
    write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_STATOR, sector.TS, sector.ZS, material), lambda node: [])
    grid = mesh.polar_grid(sector.RS_ROTOR, sector.TS, sector.ZS,
                           material if side is None else lambda r, t, z: material(r, t, z, 0.5))
    i = len(sector.RS_ROTOR) - 1
    lines = [(sector.FACE_MAT, grid[2](i, 0, k), grid[2](i, 0, k + 1)) for k in range(len(sector.ZS) - 1)]
    write(rundir + "/rotor_mesh", grid, faces, lines)


def run(exe, work, name, text, sliding_mesh):
    rundir = os.path.join(work, name)
    write_meshes(rundir, sliding_mesh)
    doc = qvlib.run(exe, rundir, text)
    return doc, rundir


def by_order(steps):
    """The phases of a magnetic file keyed by their order (their lines give
    the time, which differs between frequencies)."""
    return {k: rows for k, rows in enumerate(steps.values())}


def surface_loss(doc, rundir):
    heat = doc.get("HEAT", {}).get("IMPEDANCE")
    if heat is None:
        qvlib.fail("%s: output.json has no HEAT IMPEDANCE entry: %s" % (rundir, doc.get("HEAT")))
    return heat["TOTAL"][0]


def main(exe, work):
    for slip in (1.0, 0.2):
        _, d_s = run(exe, work, "sliding_slip%g" % slip, sliding(slip, 0), True)
        _, d_c = run(exe, work, "conforming_f%g" % (slip * FREQUENCY), conforming(slip * FREQUENCY, 0), False)
        base.compare(by_order(sector.phase_rows(d_s)), by_order(sector.phase_rows(d_c)),
                     "slip %g against the conforming sector at %g Hz" % (slip, slip * FREQUENCY), 2e-8)
        doc_s, d_s = run(exe, work, "sliding_slip%g_average" % slip, sliding(slip, 1), True)
        doc_c, d_c = run(exe, work, "conforming_f%g_average" % (slip * FREQUENCY), conforming(slip * FREQUENCY, 1),
                         False)
        p_s, p_c = surface_loss(doc_s, d_s), surface_loss(doc_c, d_c)
        print("    surface loss %.9e W, conforming at %g Hz %.9e W" % (p_s, slip * FREQUENCY, p_c))
        if p_c <= 0.0 or abs(p_s - p_c) > 1e-7 * p_c:
            qvlib.fail("slip %g: impedance loss %.9e W against %.9e W" % (slip, p_s, p_c))
    # A hole that reaches the sliding face, the surface on its side.
    rundir = os.path.join(work, "on_face")
    write_meshes(rundir, True, side=SIDE_OUTWARD)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(sliding(0.2, 0))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    check = open(os.path.join(rundir, "check"), errors="replace").read()
    message = "has an edge on a sliding surface: the surface currents of such elements across the surface"
    if r.returncode != 1 or message not in r.stderr or "Making_system_matrices is completed" in check:
        qvlib.fail("the surface on the sliding face: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    print("impedance surface on the sliding face: stopped after the mesh was read")
    print("sliding surface AC impedance: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
