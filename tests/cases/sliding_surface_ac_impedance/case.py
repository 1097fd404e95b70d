"""Impedance surfaces in the rotor of a sliding-surface AC run: the sector
of the sliding_surface_ac case, a magnet block in the stator driven at f,
the rotor all air but for an impedance surface (a conductor left out of the
mesh) on the cylinder r = 0.35 over half the sector.

A rotor turning at slip s sees the field at s f, and the stator holds no
conductor, so the sliding run at slip s and f must be the run of the
conforming sector (one mesh, no sliding face) at the frequency s f: the
same B at every phase (a rotor phase is one of its own cycle) and the same
one-cycle loss of the surface. Slip 1 is the rotor at rest.

An impedance surface with an edge on the sliding face: the hole of the
conductor reaches the face (the rotor from r 0.2 to 0.5 over HOLE_CELLS),
its side plane at HOLE[0] carries the surface, and the far condition is the
natural one (FAR_BOUNDARY_CONDITION 1), so that the hole's walls and the
face over the hole are free (with A = 0 the surface's edges would all be
held). The surface's couplings that involve the grid go to the sliding
block at the rotor's position:
- rotor turned by whole cells (0 and 2): the conforming sector with the
  hole and surface turned alike, at s f: B and the surface loss;
- rotor turned by fractions of a cell (1.5, 2.25, 2.5 cells), where the
  surface's edge on the face is a weighted sum of grid unknowns: the power
  balance. The stator holds no loss, so the power the magnet delivers,
  (omega / 2) integral of M . B(T/4) over the magnet (B(T/4) the quadrature
  part of B, M = Br / mu0), is the air-gap power, of which the rotor's
  surface takes the share s (the rest is mechanical): loss = s x source.
  The magnet's cells have the volume (r2^2 - r1^2) sin(dt) dz / 2 and their
  mean B at the centre; the conforming sector meets the same balance.
Before, such runs stopped right after the mesh was read; without the block
terms the fields are 3e-2 T off and the balance fails outright."""
import math
import os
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


def on_face_meshes(rundir, sliding_mesh, cells=0):
    """The hole reaching the face with the surface on its side plane; for
    the conforming sector hole and surface turned by `cells` cells."""
    os.makedirs(rundir, exist_ok=True)

    def turned_material(r, t, z):
        if r < 0.5 and HOLE[0] < (t - cells * sector.STEP) % sector.SECTOR < HOLE[1]:
            return None
        return material(r, t, z, 0.0)

    def faces(node):
        return side_surface(lambda i, j, k: node(i, j + cells, k), SIDE_OUTWARD)

    if not sliding_mesh:
        write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_ROTOR + sector.RS_STATOR[1:], sector.TS, sector.ZS,
                                                    turned_material), faces)
        return
    write(rundir + "/pre_geom", mesh.polar_grid(sector.RS_STATOR, sector.TS, sector.ZS, turned_material),
          lambda node: [])
    grid = mesh.polar_grid(sector.RS_ROTOR, sector.TS, sector.ZS, turned_material)
    i = len(sector.RS_ROTOR) - 1
    lines = [(sector.FACE_MAT, grid[2](i, 0, k), grid[2](i, 0, k + 1)) for k in range(len(sector.ZS) - 1)]
    write(rundir + "/rotor_mesh", grid, faces, lines)


def far_natural(text):
    """FAR_BOUNDARY_CONDITION 1; its AC solves level off near 3e-9 of the
    first residual (the conforming sector's too): they stop at 1e-8."""
    text = qvlib.swap(text, "PHI_BOUNDARY_CONDITION *\n0 0\n", "PHI_BOUNDARY_CONDITION *\n1 0\n")
    return qvlib.swap(text, "\n1e-13 1.0", "\n1e-8 1.0")


def rotor_at(text, cells):
    return qvlib.swap(text, "\n0.0 0.0 0 0 0 0 0\n", "\n%r 0.0 0 0 0 0 0\n" % (cells * sector.STEP))


def source_power(rundir):
    """(omega / 2) integral of M . B(T/4) over the magnet's cells."""
    steps = list(sector.phase_rows(rundir, with_material=True).values())
    volume = 0.5 * (0.65 ** 2 - 0.5 ** 2) * math.sin(math.radians(sector.STEP)) * (sector.ZS[1] - sector.ZS[0])
    total = 0.0
    for key, (mat, _) in steps[0].items():
        if mat == base.MAGNET:
            quarter = steps[1][key][1]
            total += volume * sum(base.BR[i] / qvlib.MU0 * quarter[i] for i in range(3))
    return 0.5 * 2.0 * math.pi * FREQUENCY * total


def on_face(exe, work):
    """The surface with an edge on the sliding face (module text)."""
    for slip, cells in ((1.0, 0), (1.0, 2), (0.2, 2)):
        name = "on_face_slip%g_cells%d" % (slip, cells)
        d_s, d_c = os.path.join(work, name), os.path.join(work, name + "_conforming")
        on_face_meshes(d_s, True)
        qvlib.run(exe, d_s, rotor_at(far_natural(sliding(slip, 0)), cells))
        on_face_meshes(d_c, False, cells)
        qvlib.run(exe, d_c, far_natural(conforming(slip * FREQUENCY, 0)))
        base.compare(by_order(sector.phase_rows(d_s)), by_order(sector.phase_rows(d_c)),
                     "surface on the face, slip %g, rotor turned %d cells, against the conforming sector" %
                     (slip, cells), 5e-8)
        on_face_meshes(d_s + "_average", True)
        p_s = surface_loss(qvlib.run(exe, d_s + "_average", rotor_at(far_natural(sliding(slip, 1)), cells)),
                           d_s + "_average")
        on_face_meshes(d_c + "_average", False, cells)
        p_c = surface_loss(qvlib.run(exe, d_c + "_average", far_natural(conforming(slip * FREQUENCY, 1))),
                           d_c + "_average")
        print("    surface loss %.9e W, conforming %.9e W" % (p_s, p_c))
        # The small loss with the surface far from the magnet (rotor at 0,
        # 3.5e-3 W against 1.6e3 W at 2 cells) carries the solves' 1e-8 to
        # about 1e-5.
        if p_c <= 0.0 or abs(p_s - p_c) > 5e-5 * p_c:
            qvlib.fail("%s: impedance loss %.9e W against %.9e W" % (name, p_s, p_c))
        if slip == 1.0 and cells == 2:
            balance(d_c, p_c, 1.0, "conforming sector, surface turned 2 cells")
    for slip, cells in ((1.0, 1.5), (1.0, 2.25), (1.0, 2.5), (0.2, 2.5)):
        name = "on_face_slip%g_cells%g" % (slip, cells)
        d_s = os.path.join(work, name)
        on_face_meshes(d_s, True)
        qvlib.run(exe, d_s, rotor_at(far_natural(sliding(slip, 0)), cells))
        on_face_meshes(d_s + "_average", True)
        p_s = surface_loss(qvlib.run(exe, d_s + "_average", rotor_at(far_natural(sliding(slip, 1)), cells)),
                           d_s + "_average")
        balance(d_s, p_s, slip, "slip %g, rotor turned %g cells" % (slip, cells))


def balance(rundir, loss, slip, what):
    source = source_power(rundir)
    print("    %s: magnet delivers %.9e W, surface loss %.9e W (slip x source %.9e W)" % (what, source, loss,
                                                                                         slip * source))
    if loss <= 1.0 or abs(loss - slip * source) > 1e-6 * loss:
        qvlib.fail("%s: the surface loss %.9e W is not slip x the magnet's power %.9e W" % (what, loss, slip * source))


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
    on_face(exe, work)
    print("sliding surface AC impedance: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
