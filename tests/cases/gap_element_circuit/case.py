"""A magnetic circuit with a thin air gap: a ring r1 < r < r2 about the z axis,
a slab 0 < z < T between two Bn = 0 planes, made of a magnet sector (angle
am, magnetized along the circle: Br as MT in a cylindrical system, recoil
mu_r MU_M) and iron (mu_r MU_I) around the rest, cut across on the negative
x axis by a gap of constant width g. Inside and outside the ring a
flux-excluding material keeps the flux in the ring. The gap is modelled
twice: meshed as an air slot, and as a gap element (triangles of a gap
surface material of thickness g on the plane where the iron touches
itself). The iron is nearly an equipotential of the scalar potential psi
across the gap, so H = psi / g in the gap and H = -psi / (r am) in the
magnet at radius r; the flux per unit height is the same through both:
Br (r2 - r1) - mu0 MU_M psi ln(r2 / r1) / am = mu0 psi (r2 - r1) / g, the
circuit law (mu0 N I / g with the magnet's equivalent current). The flux
through the magnet with the gap element must equal that of the meshed gap
within 1 %, and both the circuit law within 2 % (the iron's own reluctance).
The nodal force pulling the iron across the gap is the same with the gap
element as with the meshed gap within 2 %, and the Maxwell stress of the
meshed slot within 3 % (check_gap_force). A gap material that no surface
element uses stops the run, naming it.
A ring of four such magnets (centred on 0, 90, 180 and 270 degrees, each of
angle am) and four gaps between them (gap elements on 45, 135, 225 and 315
degrees) obeys the same law; modelled as one 90-degree sector (-45 to 45
degrees) with a periodic condition, whose gap lies on the periodic boundary,
it must give the flux of the whole ring meshed as four turned copies of that
sector (check_periodic_sector). Made of a conductor (sigma 1e6, mu_r 1)
between Ht = 0 planes, in air from a hole at r0 = 0.02 m out to R, with the
gap surfaces running across the whole air and ring, the same ring in a
uniform axial 50 Hz field carries eddy currents that the four insulating
gaps cut (the electric scalar potential takes its own values on each side,
POTENTIAL 2): the loss of the periodic sector must be a quarter of the cut
ring's, and the cut ring's at most a fifth of the closed ring's (with the
current forced to return within each quarter the loss falls towards the
share of the induced field's variation across the ring's width, (r2 - r1)^2
/ 12 against the mean r^2: 4 % when only the radial variation counted).
The periodic sector of the cut ring must also give the whole cut ring's loss
with the air a reduced-potential region (POTENTIAL 3, and 1, where the
conductor carries no scalar potential), the gap surfaces then stopping at
the ring's faces; gap surfaces running on from the ring through the
reduced-potential air would have to join the layer's two sides where they
cross the ring's faces (the faces between the two regions keep the nodes
they were made with), and the run stops right after the mesh is read,
before any element matrix is formed, naming the gap material (a layer wholly inside the reduced air is served: see
../gap_reduced_region)."""
import math
import os
import shutil
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

BR, MU_M, MU_I, MU_OUT, MU_WEAK = 1.2, 1.05, 1000.0, 1.0e-3, 20.0
R1, R2, AM, T, G = 0.05, 0.1, 0.5, 0.01, 0.001
H = float(os.environ.get("CIRCUIT_H", "0.005"))
SOURCE = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n1 1 0.0 %r 0.0\n" % BR)
COORDINATES = ("*COORDINATE * NO_COORDINATES *\nCOORDINATE 1\n"
               "*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n1 2 0 0 0\n"
               "*  EX  *\n1 0 0\n*  EZ  *\n0 0 1\n")
SMAT_COUNT = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n"
REFUSAL = ("**** Gap material 5: its surface in a reduced-potential region meets the region's boundary with the "
           "total-potential region inside its rim")
GAP_MATERIAL = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n5 2 0 1 %r 0\n" % G


def control(gap_material, mu_out=MU_OUT, quadrant=False, irons=(), weak_irons=()):
    """quadrant: the iron of the quadrant x < 0 < y is a material of its own
    (6) and the nodal forces are printed; irons: further iron materials, the
    nodal forces printed; weak_irons: further materials of relative
    permeability MU_WEAK."""
    irons = tuple(irons) + ((6,) if quadrant else ())
    quadrant = bool(irons)
    materials = [(1, 0, 0, MU_M), (2, 0, 0, MU_I), (3, 0, 0, 1.0), (4, 0, 0, mu_out)] + \
        [(i, 0, 0, MU_I) for i in irons] + [(i, 0, 0, MU_WEAK) for i in weak_irons]
    text = qvlib.control_input(materials=materials, source=SOURCE, bn0_planes=[(0, 0, 1, 0), (0, 0, 1, T)])
    count = SMAT_COUNT.replace("4 0 0", "%d 0 0" % len(materials))
    last = "%d %d %d 0 %g 0 0 0 0 0\n" % materials[-1]
    for old, new in (("*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n", COORDINATES),
                     (count, count.replace(" 0 0\n", " 0 1\n") if gap_material else count),
                     (last, last + (GAP_MATERIAL if gap_material else ""))):
        if old not in text:
            qvlib.fail("control input: no card %r to replace" % old)
        text = text.replace(old, new, 1)
    if quadrant:
        text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL", "0 1 1 0")
    return text


def split_quadrant(mesh):
    """Gives the iron elements whose centres lie in x < 0 < y material 6."""
    with open(mesh) as f:
        lines = f.readlines()
    nodes = {}
    for line in lines:
        s = line.strip().split(",")
        if s[0] == "GRID":
            nodes[int(s[1])] = [float(v) for v in s[3:6]]
    count = 0
    for i, line in enumerate(lines):
        s = line.strip().split(",")
        if s[0] != "CTETRA" or int(s[2]) != 2:
            continue
        c = [sum(nodes[int(n)][k] for n in s[3:7]) / 4 for k in range(2)]
        if c[0] < 0 < c[1]:
            s[2] = "6"
            lines[i] = ",".join(s) + "\n"
            count += 1
    if count == 0:
        qvlib.fail("%s: no iron in the quadrant x < 0 < y" % mesh)
    with open(mesh, "w") as f:
        f.writelines(lines)


def magnet_flux(rundir):
    """Mean tangential B over the magnet's elements, weighted by volume / r
    (the flux per unit height over the radial extent r2 - r1)."""
    _, rows = qvlib.element_B(rundir)
    num = den = 0.0
    for r in rows:
        if r[1] != 1:
            continue
        x, y = r[3][0], r[3][1]
        rho = math.hypot(x, y)
        num += (-y * r[4][0] + x * r[4][1]) / rho / rho
        den += 1.0 / rho
    if den == 0.0:
        qvlib.fail("%s: no magnet elements in the results" % rundir)
    return num / den


def check_gap_force(exe, work, here):
    """The nodal force on the iron of the quadrant x < 0 < y, pulled across
    the gap: the same with the gap as a gap element and meshed as air, and
    the Maxwell stress B^2 / (2 mu0) over the iron's gap face from the mean
    B^2 in the meshed slot. Air around the ring (no surrounding material
    takes a share of the force at the face's edges) and the slot (or the gap
    surface) carried on through it, so that the face's edges are ordinary
    inside nodes of the gap."""
    forces = {}
    for name, gap in (("meshed_force", 1), ("gap_element_force", 0)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "circuit.bdf")
        qvlib.gmsh_mesh(os.path.join(here, "circuit.geo"), mesh, T=T, r1=R1, r2=R2, am=AM, g=G, h=H, gap=gap, cut=1)
        split_quadrant(mesh)
        doc = qvlib.run(exe, rundir, control(gap == 0, mu_out=1.0, quadrant=True), mesh)
        try:
            forces[name] = doc["FORCE_NODAL"]["FORCE"]["6"][0]
        except (KeyError, TypeError):
            qvlib.fail("%s: output.json has no nodal force of material 6: %s" % (name, doc.get("FORCE_NODAL")))
        print("%s: nodal force on the quadrant (%.4g, %.4g, %.4g) N" % ((name,) + tuple(forces[name][:3])))
    _, rows = qvlib.element_B(os.path.join(work, "meshed_force"))
    b2 = [r[4][0] ** 2 + r[4][1] ** 2 + r[4][2] ** 2 for r in rows
          if r[1] == 3 and r[3][0] < 0 and R1 < math.hypot(r[3][0], r[3][1]) < R2]
    if not b2:
        qvlib.fail("meshed_force: no slot elements across the iron")
    stress = sum(b2) / len(b2) / (2 * qvlib.MU0) * (R2 - R1) * T
    meshed, element = forces["meshed_force"], forces["gap_element_force"]
    print("Maxwell stress over the gap face %.4g N" % stress)
    # The pull is across the gap, towards -y; the other components are small.
    for name, f in forces.items():
        err = abs(-f[1] - stress) / stress
        print("%s: pull %.4g N, %.2f %% from the Maxwell stress" % (name, -f[1], 100 * err))
        if err > 0.03:
            qvlib.fail("%s: the pull across the gap is %.2f %% off the Maxwell stress" % (name, 100 * err))
    diff = math.sqrt(sum((a - b) ** 2 for a, b in zip(meshed[:3], element[:3]))) / abs(meshed[1])
    print("gap element force against the meshed gap: %.2f %%" % (100 * diff))
    if diff > 0.02:
        qvlib.fail("the nodal force with the gap element differs from the meshed gap by %.2f %%" % (100 * diff))


def read_mesh(path):
    """Nodes, tetrahedra and triangles (id, property, nodes) of a free-field file."""
    nodes, tets = qvlib.read_bdf(path)
    with open(path) as f:
        trias = [tuple(int(v) for v in line.strip().split(",")[1:6]) for line in f if line.startswith("CTRIA3,")]
    return nodes, tets, trias


class MergedMesh:
    """Copies of a mesh, turned about the z axis or mirrored, that share the
    nodes where they meet."""

    def __init__(self):
        self.nodes, self.tets, self.trias, self.at = {}, [], [], {}

    def node(self, p):
        key = tuple(round(v, 9) for v in p)
        if key not in self.at:
            self.at[key] = len(self.nodes) + 1
            self.nodes[self.at[key]] = list(p)
        return self.at[key]

    def add(self, nodes, tets, trias, place, mirrored=False):
        ids = {i: self.node(place(p)) for i, p in nodes.items()}
        for t in tets:
            n = [ids[k] for k in t[2:]]
            if mirrored:
                n[1], n[2] = n[2], n[1]
            self.tets.append((len(self.tets) + 1, t[1], n[0], n[1], n[2], n[3]))
        for t in trias:
            self.trias.append((len(self.trias) + 1, t[1]) + tuple(ids[k] for k in t[2:]))

    def write(self, path):
        qvlib.write_bdf(path, self.nodes, self.tets, self.trias)


def turned(angle):
    c, s = math.cos(angle), math.sin(angle)
    return lambda p: [c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]]


def check_periodic_sector(exe, work, here, law):
    """The ring of four magnets and four gap elements: one periodic sector
    against the whole ring, and both against the circuit law."""
    half = os.path.join(work, "sector_half.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "sector.geo"), half, T=T, r1=R1, r2=R2, am=AM, h=H)
    nodes, tets, trias = read_mesh(half)
    sector = MergedMesh()
    sector.add(nodes, tets, trias, lambda p: list(p))
    sector.add(nodes, tets, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)  # the gap at -45 degrees is its image
    whole = MergedMesh()
    for k in range(4):
        whole.add(sector.nodes, sector.tets, sector.trias, turned(k * math.pi / 2))
    results = {}
    for name, mesh, cyclic in (("sector", sector, "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90"),
                               ("ring", whole, "0 0 0 0 0 0 0 0")):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        path = os.path.join(rundir, "ring.bdf")
        mesh.write(path)
        text = qvlib.with_card(control(True), "* CYCLIC * SYMMETRICITY", cyclic)
        qvlib.run(exe, rundir, text, path)
        results[name] = magnet_flux(rundir)
        err = abs(results[name] - law) / law
        print("%s of four magnets and gaps: mean B across the magnets %.6f T, circuit law %.5f T, error %.3f %%"
              % (name, results[name], law, 100 * err))
        if err > 0.02:
            qvlib.fail("%s of four magnets: the flux is %.3f %% off the circuit law" % (name, 100 * err))
    diff = abs(results["sector"] - results["ring"]) / results["ring"]
    print("periodic sector against the whole ring: %.2e" % diff)
    if diff > 1e-5:
        qvlib.fail("the periodic sector differs from the whole ring by %.2e" % diff)


def check_periodic_forces(exe, work, here):
    """Nodal forces with the gap on the periodic boundary. The ring of four
    magnets and four gap elements, the gap surfaces running through the air
    (the two faces of each gap belong to different sides), with the iron of
    one sector split at its magnet: material 6 beside the gap at 45 degrees,
    material 7 beside the gap at -45 degrees. The periodic sector finds the
    side of its gap that lies beyond 45 degrees across the boundary, at -45
    degrees: material 7 takes the pull of that side, turned. The sector is
    mirror symmetric (y -> -y reverses the magnetization, forces are
    quadratic), so material 7 takes material 6's force mirrored; the whole
    ring (four turned copies of the sector, the sector's iron 6 and 7 only
    once) gives the same forces and torques on 6 and 7 as the sector, and a
    zero net force in the plane and torque about the axis. The pull on 6 is
    towards the gap."""
    half = os.path.join(work, "force_half.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "sector.geo"), half, T=T, r1=R1, r2=R2, am=AM, h=H, cut=1)
    nodes, tets, trias = read_mesh(half)
    upper = [(t[0], 6 if t[1] == 2 else t[1]) + t[2:] for t in tets]
    lower = [(t[0], 7 if t[1] == 2 else t[1]) + t[2:] for t in tets]
    sector = MergedMesh()
    sector.add(nodes, upper, trias, lambda p: list(p))
    sector.add(nodes, lower, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)
    whole = MergedMesh()
    for k in range(4):
        tets_k = sector.tets if k == 0 else [(t[0], 2 if t[1] in (6, 7) else t[1]) + tuple(t[2:])
                                             for t in sector.tets]
        whole.add(sector.nodes, tets_k, sector.trias, turned(k * math.pi / 2))
    forces = {}
    for name, mesh, cyclic in (("force_sector", sector, "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90"),
                               ("force_ring", whole, "0 0 0 0 0 0 0 0")):
        rundir = os.path.join(work, name)
        path = os.path.join(rundir, "ring.bdf")
        os.makedirs(rundir, exist_ok=True)
        mesh.write(path)
        text = qvlib.with_card(control(True, mu_out=1.0, irons=(6, 7)), "* CYCLIC * SYMMETRICITY", cyclic)
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 5000 0 0 0 0 0")
        doc = qvlib.run(exe, rundir, text, path)
        try:
            forces[name] = {m: doc["FORCE_NODAL"]["FORCE"][m][-1] for m in ("6", "7", "TOTAL")}
        except (KeyError, TypeError):
            qvlib.fail("%s: output.json has no nodal forces of materials 6 and 7: %s" % (name, doc.get("FORCE_NODAL")))
        for m in ("6", "7", "TOTAL"):
            print("%s: material %s force (%.6g, %.6g, %.6g) N, torque %.6g N m"
                  % ((name, m) + tuple(forces[name][m][:3]) + (forces[name][m][5],)))
    sector, ring = forces["force_sector"], forces["force_ring"]
    scale = math.sqrt(sum(v * v for v in sector["6"][:3]))
    lever = scale * R2
    c = math.cos(math.pi / 4)
    pull = -c * sector["6"][0] + c * sector["6"][1]  # along the circle at 45 degrees
    print("pull of material 6 towards the gap %.6g N" % pull)
    if pull < 0.5 * scale:
        qvlib.fail("the force on material 6 does not pull it towards the gap: %s" % sector["6"])
    f6, f7 = sector["6"], sector["7"]
    mirror = max(abs(f7[0] - f6[0]), abs(f7[1] + f6[1]), abs(f7[2] - f6[2])) / scale
    mirror_m = abs(f7[5] + f6[5]) / lever
    print("sector: material 7 against material 6 mirrored: force %.2e, torque %.2e" % (mirror, mirror_m))
    if mirror > 1e-9 or mirror_m > 1e-9:
        qvlib.fail("sector: the side across the periodic boundary does not take the mirrored force (%.2e, %.2e)"
                   % (mirror, mirror_m))
    for m in ("6", "7"):
        d = max(abs(a - b) for a, b in zip(sector[m][:3], ring[m][:3])) / scale
        dm = max(abs(a - b) for a, b in zip(sector[m][3:], ring[m][3:])) / lever
        print("material %s: sector against the whole ring: force %.2e, torque %.2e" % (m, d, dm))
        if d > 1e-9 or dm > 1e-9:
            qvlib.fail("material %s: the periodic sector's force differs from the whole ring's (%.2e, %.2e)"
                       % (m, d, dm))
    # Fz, Mx and My of the tetrahedra between the two Bn = 0 planes are not
    # held to zero by the mesh's symmetry.
    net = max(abs(v) for v in ring["TOTAL"][:2]) / scale
    net_m = abs(ring["TOTAL"][5]) / lever
    print("whole ring: net force in the plane %.2e, net torque about z %.2e" % (net, net_m))
    if net > 1e-9 or net_m > 1e-9:
        qvlib.fail("whole ring: the nodal forces do not sum to zero (%.2e, %.2e)" % (net, net_m))


def check_mirrored_periodic_forces(exe, work, here):
    """Nodal forces with the gap on the boundary of a rotation with mirror
    (CYCLIC 3: each next sector is the last one turned by 90 degrees and
    mirrored in z). The ring of four magnets and gaps as above, the slab now
    -T/2 < z < T/2, its iron of relative permeability MU_I above z = 0 and
    MU_WEAK below, so that the field and the forces are not symmetric in z;
    the next sector, mirrored, has the weak iron on top. The magnets' field
    circulates the same way in every sector, an antiperiodic condition for
    this kind (B is an axial vector, the mirror reverses its turn). One
    sector's iron split into materials 6 (upper) and 8 (lower) beside the
    gap at 45 degrees, 7 and 9 beside the gap at -45 degrees. The periodic
    sector must give the forces and torques of the whole ring (the four
    copies, odd ones mirrored) on each of them: the sides of the gap across
    the boundary and the nodes paired there take the force of the mirrored
    neighbour, its z part reversed. The same without gap elements, the
    iron running on across the boundary: its nodes there pair with those of
    the mirrored neighbour."""
    half = os.path.join(work, "mirror_half.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "sector.geo"), half, T=T / 2, r1=R1, r2=R2, am=AM, h=H, cut=1)
    nodes, tets, trias = read_mesh(half)

    def irons(upper, lower):
        return [(t[0], upper if t[1] == 2 else t[1]) + t[2:] for t in tets], \
               [(t[0], lower if t[1] == 2 else t[1]) + t[2:] for t in tets]
    sector = MergedMesh()
    up, down = irons(6, 8)
    sector.add(nodes, up, trias, lambda p: list(p))
    sector.add(nodes, down, trias, lambda p: [p[0], p[1], -p[2]], mirrored=True)
    up, down = irons(7, 9)
    sector.add(nodes, up, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)
    sector.add(nodes, down, (), lambda p: [p[0], -p[1], -p[2]])
    whole = MergedMesh()
    for k in range(4):
        tets_k = sector.tets if k == 0 else [(t[0], {6: 2, 7: 2, 8: 11, 9: 11}.get(t[1], t[1])) + tuple(t[2:])
                                             for t in sector.tets]
        turn = turned(k * math.pi / 2)
        whole.add(sector.nodes, tets_k, sector.trias,
                  (lambda p, turn=turn: turn([p[0], p[1], -p[2]])) if k % 2 else turn, mirrored=k % 2 == 1)
    for gap in (True, False):
        compare_mirrored_forces(exe, work, sector, whole, gap)


def compare_mirrored_forces(exe, work, sector, whole, gap):
    """Sector against whole ring of check_mirrored_periodic_forces; without
    gap elements the iron runs on across the periodic boundary, whose nodes
    then pair with the mirrored neighbour's."""
    if not gap:
        bare = {}
        for name, mesh in (("sector", sector), ("whole", whole)):
            bare[name] = MergedMesh()
            bare[name].add(mesh.nodes, mesh.tets, (), lambda p: list(p))
        sector, whole = bare["sector"], bare["whole"]
    forces, flux = {}, {}
    materials = ("6", "7", "8", "9")
    suffix = "" if gap else "_no_gap"
    for name, mesh, cyclic in (("mirror_sector" + suffix, sector, "3 1 0 0 0 0 0 0\n*   ANGLE(deg) *\n90"),
                               ("mirror_ring" + suffix, whole, "0 0 0 0 0 0 0 0")):
        rundir = os.path.join(work, name)
        path = os.path.join(rundir, "ring.bdf")
        os.makedirs(rundir, exist_ok=True)
        mesh.write(path)
        text = control(gap, mu_out=1.0, irons=(6, 7), weak_irons=(8, 9, 11))
        text = qvlib.swap(text, "0 0 1 0 0\n0 0 1 %g 0\n" % T, "0 0 1 %g 0\n0 0 1 %g 0\n" % (-T / 2, T / 2))
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", cyclic)
        text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 5000 0 0 0 0 0")
        doc = qvlib.run(exe, rundir, text, path)
        flux[name] = magnet_flux(rundir)
        try:
            forces[name] = {m: doc["FORCE_NODAL"]["FORCE"][m][-1] for m in materials}
        except (KeyError, TypeError):
            qvlib.fail("%s: output.json has no nodal forces of materials 6 to 9: %s" % (name, doc.get("FORCE_NODAL")))
        for m in materials:
            print("%s: material %s force (%.6g, %.6g, %.6g) N, torque (%.6g, %.6g, %.6g) N m"
                  % ((name, m) + tuple(forces[name][m][:6])))
    what = "rotation with mirror" + (", gaps" if gap else ", no gaps")
    diff = abs(flux["mirror_sector" + suffix] - flux["mirror_ring" + suffix]) / flux["mirror_ring" + suffix]
    print("%s: mean B across the magnets, sector against the whole ring %.2e" % (what, diff))
    if diff > 1e-6:
        qvlib.fail("%s: the sector's flux differs from the whole ring's by %.2e" % (what, diff))
    sector, ring = forces["mirror_sector" + suffix], forces["mirror_ring" + suffix]
    scale = math.sqrt(sum(v * v for v in sector["6"][:3]))
    lever = scale * R2
    fz = [sector[m][2] / scale for m in materials]
    print("%s: Fz of 6 to 9 over the force on 6: %s" % (what, " ".join("%.3g" % v for v in fz)))
    for m in materials:
        d = max(abs(a - b) for a, b in zip(sector[m][:3], ring[m][:3])) / scale
        dm = max(abs(a - b) for a, b in zip(sector[m][3:6], ring[m][3:6])) / lever
        print("%s, material %s: sector against the whole ring: force %.2e, torque %.2e" % (what, m, d, dm))
        if d > 1e-9 or dm > 1e-9:
            qvlib.fail("%s, material %s: the periodic sector's force differs from the whole ring's (%.2e, %.2e)"
                       % (what, m, d, dm))


def check_cut_ring(exe, work, here):
    """The conducting ring cut by four gaps: the periodic sector against the
    whole ring, and the cut ring against the closed one."""
    half = os.path.join(work, "cut_half.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "sector.geo"), half, T=T, r1=R1, r2=R2, am=AM, h=H, cut=1)
    nodes, tets, trias = read_mesh(half)
    tets = [(t[0], 1 if t[1] in (1, 2) else 2) + t[2:] for t in tets]  # ring: conductor 1; the rest: air 2
    sector = MergedMesh()
    sector.add(nodes, tets, trias, lambda p: list(p))
    sector.add(nodes, tets, (), lambda p: [p[0], -p[1], p[2]], mirrored=True)
    whole, closed = MergedMesh(), MergedMesh()
    for k in range(4):
        whole.add(sector.nodes, sector.tets, sector.trias, turned(k * math.pi / 2))
    closed.add(whole.nodes, whole.tets, (), lambda p: list(p))
    loss = {}
    runs = [("cut_sector", sector, True, 4, 2), ("cut_ring", whole, True, 1, 2), ("closed_ring", closed, False, 1, 2)]
    # With the air a reduced-potential region the gap surfaces stop at the
    # ring's faces: across the air they would cut its scalar potential.
    in_ring = {name: MergedMesh() for name in ("sector", "whole")}
    for name, mesh in (("sector", sector), ("whole", whole)):
        trias = [t for t in mesh.trias
                 if R1 < math.hypot(*[sum(mesh.nodes[n][k] for n in t[2:]) / 3 for k in range(2)]) < R2]
        in_ring[name].add(mesh.nodes, mesh.tets, trias, lambda p: list(p))
    runs += [("%s_potential%d" % (name, p), mesh, True, copies, p) for p in (3, 1)
             for name, mesh, copies in (("cut_sector", in_ring["sector"], 4), ("cut_ring", in_ring["whole"], 1))]
    runs += [("through_reduced_air", whole, True, 1, 3)]
    for name, mesh, gaps, copies, potential in runs:
        text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                   source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                                   magnetic=0, energy=0, ht0_planes=[(0, 0, 1, 0), (0, 0, 1, T)])
        text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
        text = qvlib.swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 1000000.0 1 0 0 0 0 0\n")
        if gaps:
            count = "NO_SMAT_IDS\n2 0 0\n"
            text = qvlib.swap(text, count, count.replace(" 0 0\n", " 0 1\n"))
            text = qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n" + GAP_MATERIAL)
        if copies == 4:
            text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90")
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        path = os.path.join(rundir, "ring.bdf")
        mesh.write(path)
        if name == "through_reduced_air":
            shutil.copyfile(path, os.path.join(rundir, "pre_geom.bdf"))
            with open(os.path.join(rundir, "input"), "w") as f:
                f.write(qvlib.ac_input(text, 50.0))
            r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL)
            if r.returncode == 0 or REFUSAL not in r.stderr:
                qvlib.fail("gaps through reduced air: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
            # Decided on the mesh as read, before any element matrix is formed.
            for f in ("element_h_matrices", "element_c_matrices", "mesh_data"):
                if os.path.exists(os.path.join(rundir, f)):
                    qvlib.fail("gaps through reduced air: pre-processing wrote %s before stopping" % f)
            continue
        qvlib.run(exe, rundir, qvlib.ac_input(text, 50.0), path)
        loss[name] = copies * qvlib.ac_joule_loss(rundir)["TOTAL"][0]
        print("%s: Joule loss of the whole ring %.6e W" % (name, loss[name]))
    for p in (3, 1):
        sector_loss, ring_loss = loss["cut_sector_potential%d" % p], loss["cut_ring_potential%d" % p]
        diff = abs(sector_loss - ring_loss) / ring_loss
        print("cut ring, POTENTIAL %d: periodic sector against the whole ring %.2e" % (p, diff))
        if diff > 1e-5:
            qvlib.fail("cut ring, POTENTIAL %d: the periodic sector differs from the whole ring by %.2e" % (p, diff))
    diff = abs(loss["cut_sector"] - loss["cut_ring"]) / loss["cut_ring"]
    share = loss["cut_ring"] / loss["closed_ring"]
    print("cut ring: periodic sector against the whole ring %.2e, against the closed ring %.3f" % (diff, share))
    if diff > 1e-5:
        qvlib.fail("cut ring: the periodic sector differs from the whole ring by %.2e" % diff)
    if share > 0.2:
        qvlib.fail("cut ring: the gaps leave %.3f of the closed ring's loss" % share)
    check_cut_ring_direct_current(exe, work, sector, whole, closed)


def check_cut_ring_direct_current(exe, work, sector, whole, closed):
    """The cut ring in the direct-current form (POTENTIAL 4: no reaction
    field, the current driven by -dA_s/dt of the coil field, here B0 sin wt
    along the axis). The quarters do not see each other's currents, so the
    four gaps leave each quarter the loss it has alone: the cut ring's loss
    must be four times that of one quarter that conducts alone, without gap
    elements (the other quarters air), and the periodic sector's loss (gap
    nodes on the periodic boundary) a quarter of the whole cut ring's. The
    closed ring carries the whole induced field's current, sigma (B0 w r /
    2)^2 over its volume, whose period average is pi sigma w^2 B0^2 T (r2^4 -
    r1^4) / 16 (within the discretisation of the circle)."""
    b0, freq, steps, sigma = 0.1, 50.0, 8, 1.0e6
    quarter = MergedMesh()
    tets = []
    for t in whole.tets:  # the copy at 0 degrees conducts; the others become air
        c = [sum(whole.nodes[n][k] for n in t[2:]) / 4 for k in range(2)]
        own = t[1] == 1 and abs(math.atan2(c[1], c[0])) < math.pi / 4
        tets.append((t[0], 1 if own else 2) + tuple(t[2:]))
    quarter.add(whole.nodes, tets, (), lambda p: list(p))
    loss = {}
    for name, mesh, gaps, copies in (("dc_cut_sector", sector, True, 4), ("dc_cut_ring", whole, True, 1),
                                     ("dc_quarter", quarter, False, 4), ("dc_closed_ring", closed, False, 1)):
        text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                   source=qvlib.coil_source([qvlib.unif(0.0, 0.0, b0)], potential=1),
                                   magnetic=0, energy=0, ht0_planes=[(0, 0, 1, 0), (0, 0, 1, T)], iccg_conv=1.0e-10)
        text = qvlib.swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % sigma)
        if gaps:
            count = "NO_SMAT_IDS\n2 0 0\n"
            text = qvlib.swap(text, count, count.replace(" 0 0\n", " 0 1\n"))
            text = qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n" + GAP_MATERIAL)
        if name == "dc_cut_sector":
            text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90")
        text = qvlib.sine_transient_input(text, freq, steps, time_diff=2, average=1)
        # A phase that keeps the rate off zero at every step (a step without
        # load has nothing to solve).
        text = qvlib.swap(text, "1.0 %r 0\n" % (1.0 / freq), "1.0 %r 10.0\n" % (1.0 / freq))
        text = qvlib.swap(text, "* FIXED_COORDINATE *\n0 0 0 0\n", "* FIXED_COORDINATE *\n4 0 0 0\n")
        rundir = os.path.join(work, name)
        path = os.path.join(rundir, "ring.bdf")
        os.makedirs(rundir, exist_ok=True)
        mesh.write(path)
        doc = qvlib.run(exe, rundir, text, path)
        heat = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
        if not heat:
            qvlib.fail("%s: no period-average Joule loss: %s" % (name, doc.get("HEAT")))
        loss[name] = copies * heat[0]
        print("%s: period-average Joule loss of the whole ring %.6e W" % (name, loss[name]))
    w = 2 * math.pi * freq
    law = math.pi * sigma * w * w * b0 * b0 * T * (R2 ** 4 - R1 ** 4) / 16
    err = abs(loss["dc_closed_ring"] - law) / law
    print("direct-current form, closed ring: %.3f %% from the law %.6e W" % (100 * err, law))
    if err > 0.03:
        qvlib.fail("direct-current form: the closed ring's loss is %.3f %% off the law" % (100 * err))
    for name, ref in (("dc_cut_sector", "dc_cut_ring"), ("dc_quarter", "dc_cut_ring")):
        diff = abs(loss[name] - loss[ref]) / loss[ref]
        print("direct-current form: %s against %s %.2e" % (name, ref, diff))
        if diff > 1e-6:
            qvlib.fail("direct-current form: %s differs from %s by %.2e" % (name, ref, diff))
    share = loss["dc_cut_ring"] / loss["dc_closed_ring"]
    print("direct-current form: the cut ring keeps %.3f of the closed ring's loss" % share)
    if share > 0.2:
        qvlib.fail("direct-current form: the gaps leave %.3f of the closed ring's loss" % share)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    psi = BR * (R2 - R1) / (qvlib.MU0 * ((R2 - R1) / G + MU_M * math.log(R2 / R1) / AM))
    law = qvlib.MU0 * psi / G  # the mean B over the gap, the flux per unit height over r2 - r1
    results = {}
    for name, gap in (("meshed", 1), ("gap_element", 0)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "circuit.bdf")
        qvlib.gmsh_mesh(os.path.join(here, "circuit.geo"), mesh, T=T, r1=R1, r2=R2, am=AM, g=G, h=H, gap=gap)
        qvlib.run(exe, rundir, control(gap == 0), mesh)
        results[name] = magnet_flux(rundir)
        err = abs(results[name] - law) / law
        print("%s: mean B across the magnet %.5f T, circuit law %.5f T, error %.3f %%"
              % (name, results[name], law, 100 * err))
        if err > 0.02:
            qvlib.fail("%s: the flux is %.3f %% off the circuit law" % (name, 100 * err))
    diff = abs(results["gap_element"] - results["meshed"]) / results["meshed"]
    print("gap element against the meshed gap: %.3f %%" % (100 * diff))
    if diff > 0.01:
        qvlib.fail("the gap element differs from the meshed gap by %.3f %%" % (100 * diff))
    check_gap_force(exe, work, here)
    check_periodic_sector(exe, work, here, law)
    check_periodic_forces(exe, work, here)
    check_mirrored_periodic_forces(exe, work, here)
    check_cut_ring(exe, work, here)
    # The gap material in a mesh without its surface elements.
    rundir = os.path.join(work, "unused")
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control(True))
    qvlib.gmsh_mesh(os.path.join(here, "circuit.geo"), os.path.join(rundir, "pre_geom.bdf"), T=T, r1=R1, r2=R2,
                    am=AM, g=G, h=0.01, gap=1)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode == 0 or "Gap material 5" not in r.stderr:
        qvlib.fail("unused gap material: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    check_gap_copies_at_largest_number(exe, work)
    print("gap element circuit: passed")


def check_gap_copies_at_largest_number(exe, work):
    """The copies of the gap surface's nodes are numbered above the mesh's
    largest node number: with a node numbered 2147483647 they would run past
    the int range, and the run stops with a message instead."""
    nodes, tets, trias = read_mesh(os.path.join(work, "gap_element", "circuit.bdf"))
    top = max(nodes)
    renumber = lambda k: 2147483647 if k == top else k
    rundir = os.path.join(work, "gap_copies_past_int_range")
    os.makedirs(rundir, exist_ok=True)
    qvlib.write_bdf(os.path.join(rundir, "pre_geom.bdf"), {renumber(k): p for k, p in nodes.items()},
                    [t[:2] + tuple(renumber(k) for k in t[2:]) for t in tets],
                    [t[:2] + tuple(renumber(k) for k in t[2:]) for t in trias])
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(control(True))
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 1 or "would run past 2147483647" not in r.stderr:
        qvlib.fail("gap node copies past the int range: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))


qvlib.main(body)
