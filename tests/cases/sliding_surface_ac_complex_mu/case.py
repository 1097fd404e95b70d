"""Complex permeabilities (AC 2) in a sliding-surface AC run: the sector of
the sliding_surface_ac case, a magnet block in the stator driven at f, a
block of complex permeability mu0 (2 - 0.5 j) on each side of the sliding
face (material 5 in the rotor, 6 in the stator), no conductor.

- Slip 1 (the rotor at rest) must be the AC 2 run of the conforming sector
  (one mesh, no sliding face): the same B at the phases and the same loss
  of each material, also of the elements with an edge on the face.
- Without conductors the field does not depend on the slip; the rotor's
  material runs through its cycle at s f, so its one-cycle loss (w/2) beta
  |B|^2 is s times that of slip 1, the stator's stays.

The dielectric and permittivity forms stop when the control input is read:
their scalar potential is each mesh's own at the face and the face's block
holds no permittivity terms."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

base = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
ROTOR_MU, STATOR_MU = 5, 6
SLIP = 0.3


def material(turn_deg):
    def pick(r, t, z):
        if r > 0.5:
            if 22.5 < t < 45.0 and r < 0.65:
                return base.MAGNET
            return STATOR_MU if 56.25 < t < 78.75 and r < 0.65 else base.AIR
        return ROTOR_MU if 0.0 < (t - turn_deg) % sector.SECTOR < 33.75 and r > 0.35 else base.AIR
    return pick


def text():
    static = qvlib.control_input(
        materials=[(base.MAGNET, 0, 0, 1.0), (base.AIR, 0, 0, 1.0), (ROTOR_MU, 0, 0, 1.0), (STATOR_MU, 0, 0, 1.0)],
        source=("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 1 1 0\n"
                "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n"
                "%d 0 %r %r %r\n" % ((base.MAGNET,) + base.BR)), iccg_conv=1.0e-13, energy=0)
    for m in (ROTOR_MU, STATOR_MU):
        static = qvlib.swap(static, "%d 0 0 0 1 0 0 0 0 0\n" % m, "%d 0 0 0 1 0 1 0 0 0\n* MU_Re *  MU_Im *\n2.0 0.5\n" % m)
    static = qvlib.swap(static, "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n", "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 2\n")
    t = qvlib.ac_input(static, base.FREQUENCY, average=0, print_heat=0)
    t = qvlib.with_card(t, "* STATIC", "0 0 2 0 0 0 0 0")
    return qvlib.with_card(t, "* INPUT_MESH_FILE", "2 0 0 0 0")


def sliding_text(slip):
    t = qvlib.with_card(text(), "* STATIC", "0 0 2 0 2 0 0 0")
    return sector.sliding_sector(t, sector.T_CELLS, sector.FACE_MAT, sector.SECTOR, 0.0, slip=slip)


def run(exe, work, name, input_text, sliding):
    rundir = os.path.join(work, name)
    sector.write_meshes(rundir, material(0.0), sliding)
    doc = qvlib.run(exe, rundir, input_text)
    loss = doc["IRON_LOSS"]["LOSS"]
    return sector.phase_rows(rundir), {m: loss[str(m)][-1][0] for m in (ROTOR_MU, STATOR_MU)}


def main(exe, work):
    b1, p1 = run(exe, work, "slip1", sliding_text(1.0), True)
    bc, pc = run(exe, work, "conforming", sector.conforming_sector(text(), sector.SECTOR), False)
    base.compare(b1, bc, "AC 2, slip 1 against the conforming sector", 2e-8)
    print("    losses at slip 1 %s W, conforming %s W" % (p1, pc))
    for m in (ROTOR_MU, STATOR_MU):
        if pc[m] <= 0.0 or abs(p1[m] - pc[m]) > 1e-7 * pc[m]:
            qvlib.fail("slip 1: loss of material %d %.9e W against %.9e W" % (m, p1[m], pc[m]))
    bs, ps = run(exe, work, "slip%g" % SLIP, sliding_text(SLIP), True)
    base.compare(bs, b1, "AC 2, slip %g against slip 1" % SLIP, 1e-9)
    print("    losses at slip %g %s W" % (SLIP, ps))
    if abs(ps[ROTOR_MU] - SLIP * p1[ROTOR_MU]) > 1e-9 * p1[ROTOR_MU]:
        qvlib.fail("slip %g: rotor loss %.9e W, not slip times %.9e W" % (SLIP, ps[ROTOR_MU], p1[ROTOR_MU]))
    if abs(ps[STATOR_MU] - p1[STATOR_MU]) > 1e-9 * p1[STATOR_MU]:
        qvlib.fail("slip %g: stator loss %.9e W, not %.9e W" % (SLIP, ps[STATOR_MU], p1[STATOR_MU]))
    for ac in (4, -5):
        refused = qvlib.with_card(qvlib.with_card(base.sliding_text(base.SIGMA, 1.0, 0.0), "* STATIC",
                                                  "0 0 %d 0 2 0 0 0" % ac), "* POTENTIAL", "2 0 0 0")
        sector.expect_refused(exe, base.run_dir(work, "refused_ac%d" % ac, 0.0, True), refused,
                              "AC: the dielectric and permittivity forms (AC 3, 4, -3 to -6) with sliding surfaces")
    print("sliding surface AC complex permeability: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
