"""Nodal forces of the direct-current form (POTENTIAL 4) beside thin
conductors and gap layers.

The form's field is the COIL sources' own; a conductor's eddy current has
no field of its own. A flat annulus (r1 < r < r2) in the plane z = zs above
a filament loop (radius a, plane z = 0) whose current ramps, I(t) = I0 (1 +
10 t), carries the sheet current K = -sigma d dA/dt along the circumference
(no scalar potential in a closed ring) and is pushed away with
F_z = sigma d I dI/dt integral of A1 B1_r 2 pi r dr (A1, B1 per ampere,
elliptic integrals).

1. Thin conductor. The annulus as a thin-conductor sheet (surface elements
   of thickness d on the faces z = zs of an air mesh): its nodal forces
   (the SMAT line) must meet the integral of K x B above, and its J x B
   force (the stress of the coils' field beside the sheet adds nothing but
   its quadrature error, 0.1 %); and the same annulus meshed as a conducting
   layer of thickness d about z = zs must give the sheet's force, at d and
   at d / 4 (each with the sheet of its thickness; the field across the
   layer's thickness sets their integrals 0.8 % and 0.05 % apart, the
   layer's discretization about 1 %).
2. Gap layer. A conducting ring (thickness t, its faces z = zr, zr + t)
   under a gap layer of air (MU 1, thickness g) on its upper face: the
   form's field has no magnetization, so the layer changes nothing; the
   ring's nodal force (MAT line) must equal the ring's without the layer on
   the same mesh, and the ring's with the layer meshed as air elements of
   thickness g, and the analytic force.
3. Gap layer of MU other than 1 (2 and 5) on the same ring. The layer's
   own field is B_n e + mu H_t of the coils' field beside it, so its stress
   on its faces differs from the air's by the normal pressure
   p = B_n^2 (1/mu - 1/mu0)/2 - (mu - mu0) H_t^2/2 (the tangential traction
   B_n H_t is the same). The rim nodes of the layer take both faces' stress
   (nothing); the inner copies on the ring's face take the lower face's, so
   the ring's force changes from the MU 1 layer's by the integral of p
   weighted 1 inside the rim cells and falling linearly to 0 across them
   (analytic field; 0.3-0.4 %, the chords of the 48-sided mesh), and the
   total not at all (the air above takes the opposite). Before, such a layer
   was refused at input.
4. Force regions (FORCE_NODAL 2) take the same forces: the ring as a region
   (its eddy currents' J x B, and the layer's pull on its face), and the air
   under the sheet as a region (the sheet's nodes are its nodes)."""
import math
import os
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
import qvlib

# The direct-current form's control input, the loop's potential and the
# ramp of the force case beside this one.
dc = qvlib.sibling_case("direct_current_energy_force", "dc_energy_force")

MU0 = qvlib.MU0
I0 = dc.I0
RA, R1, R2, SIGMA = 0.05, 0.03, 0.05, 1.0e6
ZS, D = 0.0225, 0.005          # sheet plane and thickness
ZR, TR, G = 0.02, 0.005, 0.0005  # ring, its thickness, the gap's thickness
NT = 48
SHEET, GAP = 5, 7
UNDER = 4  # the air under the sheet: force region 1 of the sheet runs


def force_per_rate(z0, z1):
    """integral over R1 < r < R2, z0 < z < z1 of A1 B1_r 2 pi r (at z0 for
    z1 = z0: per unit thickness)."""
    total = 0.0
    parts = 8
    zpoints = [(z0, 1.0)] if z1 == z0 else [((z0 + z1) / 2 + (z1 - z0) / 2 * v, wv * (z1 - z0) / 2)
                                             for v, wv in qvlib.GAUSS8]
    for p in range(parts):
        a, b = R1 + (R2 - R1) * p / parts, R1 + (R2 - R1) * (p + 1) / parts
        for u, wu in qvlib.GAUSS8:
            r = (a + b) / 2 + (b - a) / 2 * u
            for z, wz in zpoints:
                br, _ = qvlib.filament_loop_B(1.0, RA, 0.0, r, z)
                total += wu * (b - a) / 2 * wz * dc.loop_A(RA, r, z) * br * 2 * math.pi * r
    return total


def radii():
    h = (R2 - R1) / 4
    return [R1 - 2 * h + h * i for i in range(9)], 2, 6  # the annulus between indices 2 and 6


def node(rs, i, j, k):
    return 1 + i + len(rs) * (j % NT + NT * k)


def with_smat(text, lines):
    text = qvlib.swap(text, "NO_SMAT_IDS\n2 0 0\n", "NO_SMAT_IDS\n2 0 %d\n" % len(lines))
    return qvlib.swap(text, "2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n"
                      "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK * SIGMA_DEPEND *\n" + "".join(lines))


def control(sigma_material, smat=(), region=None, under=False):
    """The control input; region: the MAT_ID of force region 1 (FORCE_NODAL
    2); under: material UNDER (air) in the material list."""
    # Material 2 last: the surface materials follow its line.
    materials = [(1, 0, SIGMA if sigma_material else 0)] + ([(UNDER, 0, 0)] if under else []) + [(2, 1, 0)]
    text = dc.dc_input(materials, qvlib.coil_source([qvlib.loop(I0, RA, 0.0, 0.0, 0.0)]), energy=0, force_j_b=1,
                       force_nodal=2 if region else 1)
    text = qvlib.swap(text, "NO_SMAT_IDS\n%d 0 0\n" % len(materials), "NO_SMAT_IDS\n2 0 0\n")
    text = with_smat(text, smat) if smat else text
    text = qvlib.swap(text, "NO_SMAT_IDS\n2 0 %d\n" % len(smat), "NO_SMAT_IDS\n%d 0 %d\n" % (len(materials), len(smat)))
    if region:
        lines = text.split("\n")
        at = [i for i, l in enumerate(lines) if l.startswith("*") and "FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY" in l][0]
        text = "\n".join(lines[:at + 2] + ["* NO_FORCE_REGIONS *", "1", "* NO_MAT_IDS *", "1", "* MAT_IDS *",
                                            str(region)] + lines[at + 2:])
    return text


def region_force(doc):
    """The last step's (Fx, Fy, Fz, Mx, My, Mz) of force region 1."""
    rows = doc.get("FORCE_NODAL", {}).get("REGION")
    if not rows:
        qvlib.fail("output.json has no force region: %s" % doc.get("FORCE_NODAL"))
    last = rows[-1]
    return last[0] if isinstance(last[0], list) else last


def exact_force(t, per_rate):
    return SIGMA * dc.current(t) * 10 * I0 * per_rate


def entry(doc, kind, key):
    """The last step's (Fx, Fy, Fz, Mx, My, Mz) of a material or surface
    material of the force table `kind`."""
    rows = doc.get(kind, {}).get("FORCE", {}).get(key)
    if not rows:
        qvlib.fail("output.json has no %s entry %s: %s" % (kind, key, doc.get(kind)))
    return rows[-1]


# ---------------------------------------------------------------- 1. the sheet
def sheet(work, failures):
    rs, i1, i2 = radii()
    zs = [ZS - 2 * D, ZS - D, ZS, ZS + D, ZS + 2 * D]
    under = lambda r, z: 2 if r > rs[-2] else UNDER if R1 < r < R2 and ZS - D < z < ZS else 1
    # The air under the sheet's place as a force region, without the sheet:
    # the coils' field alone, whose stress on the closed surface around the
    # air is zero but for its quadrature error on this mesh. The form's field
    # is the coils' whatever the sheet carries, so the sheet adds its force
    # to this.
    rundir = os.path.join(work, "no_sheet")
    os.makedirs(rundir, exist_ok=True)
    qvlib.write_polar_grid(os.path.join(rundir, "pre_geom"), "air over a loop", rs, NT, zs, under)
    air_alone = region_force(qvlib.run(qvlib_exe, rundir, control(False, (), UNDER, True)))
    for d in (D, D / 4):
        # The sheet on the faces z = ZS of an air mesh.
        faces = [(204, SHEET, [node(rs, i, j, 2), node(rs, i + 1, j, 2), node(rs, i + 1, j + 1, 2),
                               node(rs, i, j + 1, 2)]) for j in range(NT) for i in range(i1, i2)]
        rundir = os.path.join(work, "sheet_%g" % d)
        os.makedirs(rundir, exist_ok=True)
        qvlib.write_polar_grid(os.path.join(rundir, "pre_geom"), "sheet over a loop", rs, NT, zs,
                               under, faces)
        doc = qvlib.run(qvlib_exe, rundir, control(False, ["%d 3 %r 1 %r 0\n" % (SHEET, SIGMA, d)], UNDER, True))
        t = doc["STEP"]["TIME"][-1]
        exact = exact_force(t, d * force_per_rate(ZS, ZS))
        nodal = entry(doc, "FORCE_NODAL", str(SHEET))
        jxb = entry(doc, "FORCE_J_B", str(SHEET))
        err = abs(nodal[2] - exact) / exact
        print("sheet d = %g m at t = %.2f s: nodal force (%.3e, %.3e, %.6e) N, J x B Fz %.6e N, "
              "integral of K x B %.6e N, error %.3f %%" % (d, t, nodal[0], nodal[1], nodal[2], jxb[2], exact, 100 * err))
        if err > 0.02 or max(abs(nodal[0]), abs(nodal[1])) > 1e-6 * exact:
            failures.append("sheet d = %g: nodal force %s N against F_z %.6e N" % (d, nodal[:3], exact))
        if abs(jxb[2] - nodal[2]) > 5e-3 * exact:
            failures.append("sheet d = %g: J x B force %.6e N against the nodal force %.6e N" % (d, jxb[2], nodal[2]))
        # The air under the sheet as a force region: the sheet's nodes are
        # its nodes, so the sheet adds its force to the region's.
        region = [a - b for a, b in zip(region_force(doc), air_alone)]
        err = abs(region[2] - exact) / exact
        print("sheet d = %g m: force region of the air under it less that without the sheet (%.3e N): "
              "(%.3e, %.3e, %.6e) N, error %.3f %%" % (d, air_alone[2], region[0], region[1], region[2], 100 * err))
        if err > 0.02 or max(abs(region[0]), abs(region[1])) > 1e-6 * exact:
            failures.append("sheet d = %g: the force region under it %s N against F_z %.6e N" % (d, region[:3], exact))
        # The same annulus meshed as a conducting layer of thickness d about z = ZS.
        zl = [ZS - 2 * D, ZS - D, ZS - d / 2, ZS + d / 2, ZS + D, ZS + 2 * D]
        rundir = os.path.join(work, "layer_%g" % d)
        os.makedirs(rundir, exist_ok=True)
        qvlib.write_polar_grid(os.path.join(rundir, "pre_geom"), "layer over a loop", rs, NT, zl,
                               lambda r, z: 1 if R1 < r < R2 and abs(z - ZS) < d / 2 else 3 if r > rs[-2] else 2)
        text = qvlib.swap(control(True), "2 1 0 0 1 0 0 0 0 0\n", "2 0 0 0 1 0 0 0 0 0\n3 1 0 0 1 0 0 0 0 0\n")
        text = qvlib.swap(text, "NO_SMAT_IDS\n2 0 0\n", "NO_SMAT_IDS\n3 0 0\n")
        doc = qvlib.run(qvlib_exe, rundir, text)
        layer = entry(doc, "FORCE_NODAL", "1")
        exact_layer = exact_force(t, force_per_rate(ZS - d / 2, ZS + d / 2))
        diff = abs(layer[2] - nodal[2]) / exact
        print("layer d = %g m: nodal force Fz %.6e N (its own integral %.6e N), sheet %.6e N, apart %.3f %%" %
              (d, layer[2], exact_layer, nodal[2], 100 * diff))
        if diff > 0.02:
            failures.append("layer d = %g: nodal force %.6e N against the sheet's %.6e N" % (d, layer[2], nodal[2]))


# ---------------------------------------------------------------- 2. the gap layer
def ring_runs(work, names, mu_r=1.0):
    """The last step's force table of the ring runs `names`: "none" (no
    layer), "gap" (the layer of relative permeability mu_r on the ring's
    upper face), "air" (the layer meshed as air)."""
    rs, i1, i2 = radii()
    docs = {}
    for name in names:
        top = ZR + TR + (G if name == "air" else 0.0)
        zs = [ZR - TR, ZR, ZR + TR] + ([top] if name == "air" else []) + [top + TR]
        faces = []
        if name == "gap":
            # The layer on the ring's upper face, its normal up (into the air).
            faces = [(204, GAP, [node(rs, i, j, 2), node(rs, i + 1, j, 2), node(rs, i + 1, j + 1, 2),
                                 node(rs, i, j + 1, 2)]) for j in range(NT) for i in range(i1, i2)]
        rundir = os.path.join(work, "ring_%s_%g" % (name, mu_r))
        os.makedirs(rundir, exist_ok=True)
        qvlib.write_polar_grid(os.path.join(rundir, "pre_geom"), "ring over a loop", rs, NT, zs,
                               lambda r, z: 1 if R1 < r < R2 and ZR < z < ZR + TR else 2, faces)
        smat = ["%d 2 0 %r %r\n" % (GAP, mu_r, G)] if name == "gap" else ()
        docs[name] = qvlib.run(qvlib_exe, rundir, control(True, smat, region=1))
    return docs


def gap(work, failures):
    docs = ring_runs(work, ("none", "gap", "air"))
    forces = {name: entry(doc, "FORCE_NODAL", "1") for name, doc in docs.items()}
    regions = {name: region_force(doc) for name, doc in docs.items()}
    t = docs["none"]["STEP"]["TIME"][-1]
    exact = exact_force(t, force_per_rate(ZR, ZR + TR))
    for name, f in forces.items():
        err = abs(f[2] - exact) / exact
        print("ring, %s above it: nodal force (%.3e, %.3e, %.6e) N, analytic F_z %.6e N, error %.3f %%" %
              (name, f[0], f[1], f[2], exact, 100 * err))
        if err > 0.02:
            failures.append("ring, %s above it: nodal force %s N against F_z %.6e N" % (name, f[:3], exact))
    # The ring as a force region: its own eddy currents' J x B (the form's
    # stress around it is that of the coils' field alone) and, with the
    # layer, the layer's pull on the ring's own copies of the face's nodes,
    # which no air element touches.
    for name, f in regions.items():
        err = abs(f[2] - exact) / exact
        print("ring, %s above it: force region (%.3e, %.3e, %.6e) N, error %.3f %%" % (name, f[0], f[1], f[2], 100 * err))
        if err > 0.02 or abs(f[2] - forces[name][2]) > 0.002 * exact:
            failures.append("ring, %s above it: force region %s N against F_z %.6e N (its MAT line %.6e N)" %
                            (name, f[:3], exact, forces[name][2]))
    for name in ("gap", "air"):
        diff = abs(forces[name][2] - forces["none"][2]) / exact
        print("ring: with %s above it against none: %.4f %%" % (name, 100 * diff))
        if diff > 0.002:
            failures.append("ring: nodal force with %s above it %.6e N against %.6e N without" %
                            (name, forces[name][2], forces["none"][2]))
    return docs["gap"]


def layer_pressure(t, mu_r):
    """Integral over the ring's upper face of the layer's extra normal
    pressure, weighted by the inner copies' share (0 at the rims r1, r2,
    1 from one cell inside them)."""
    rs, i1, i2 = radii()
    h = rs[i1 + 1] - rs[i1]
    mu, z = mu_r * MU0, ZR + TR
    total = 0.0
    for i in range(i1, i2):
        a, b = rs[i], rs[i + 1]
        for u, wu in qvlib.GAUSS8:
            r = (a + b) / 2 + (b - a) / 2 * u
            weight = min(1.0, (r - R1) / h, (R2 - r) / h)
            br, bz = qvlib.filament_loop_B(dc.current(t), RA, 0.0, r, z)
            p = 0.5 * bz * bz * (1.0 / mu - 1.0 / MU0) - 0.5 * (mu - MU0) * (br / MU0) ** 2
            total += wu * (b - a) / 2 * weight * p * 2 * math.pi * r
    return total


def magnetic_gap(work, failures, base):
    """`base`: the run with the layer of MU 1."""
    for mu_r in (2.0, 5.0):
        doc = ring_runs(work, ("gap",), mu_r)["gap"]
        t = doc["STEP"]["TIME"][-1]
        expect = layer_pressure(t, mu_r)
        ring = entry(doc, "FORCE_NODAL", "1")[2] - entry(base, "FORCE_NODAL", "1")[2]
        total = entry(doc, "FORCE_NODAL", "TOTAL")[2] - entry(base, "FORCE_NODAL", "TOTAL")[2]
        err = abs(ring - expect) / abs(expect)
        print("gap layer of MU %g: the ring's force changes by %.6e N, the layer's pressure %.6e N (%.3f %%); "
              "the total by %.3e N" % (mu_r, ring, expect, 100 * err, total))
        if err > 0.01:
            failures.append("gap layer of MU %g: the ring's force changes by %.6e N where the layer's pressure "
                            "gives %.6e N" % (mu_r, ring, expect))
        if abs(total) > 1e-6 * abs(expect):
            failures.append("gap layer of MU %g: the total force changes by %.3e N (the faces' pulls are equal and "
                            "opposite)" % (mu_r, total))


def body():
    global qvlib_exe
    qvlib_exe, work = sys.argv[1], sys.argv[2]
    failures = []
    sheet(work, failures)
    magnetic_gap(work, failures, gap(work, failures))
    if failures:
        qvlib.fail("; ".join(failures))
    print("direct-current sheet and gap forces: passed")


if __name__ == "__main__":
    qvlib.main(body)
