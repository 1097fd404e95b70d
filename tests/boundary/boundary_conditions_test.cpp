/*
 * Feeds small hand-written boundary-condition sections to the control-input reader and checks the
 * global planes, fixed lines, periodic records and output symmetry it leaves behind. A fixture
 * writes each section to a run directory, resets the shared globals, sets the run options the
 * reader consults, and then reads the section in the test process. Valid input is checked through
 * those globals and the echoed check text, while faulty cards run in a child process because the
 * reader ends the program. The order reset, settings, open, read matters, since results would
 * otherwise carry over from the previous case.
 */
#include "boundary/boundary_conditions_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boundary/cyclic.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/planes.h"
#include "test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The section's globals back to their values before the section is read.
void reset_boundary_globals() {
  // Several expectations depend on these starting values being left alone: a section starting with
  // "0 0" has no expansion card, so it must still show 3 terms and a normal term of 1 afterwards.
  far_boundary_condition = 0;
  phi_boundary_condition = 0;
  no_boundary_terms = 3;
  boundary_element_center[0] = boundary_element_center[1] = boundary_element_center[2] = 0.0;
  normal_boundary_term = 1;
  distance_for_judgement = 0.0001;
  // Kept as the square of the distance above: 1e-4 squared is 1e-8.
  distance_for_judgement2 = 1e-8;
  Bn0_planes = Ht0_planes = nullptr;
  no_A_fixed_lines = 0;
  A_fixed_lines = nullptr;
  cyclics = _CYCLICS{0, nullptr};
  // As the B-integration section leaves it: one sector unless its card says more.
  symmetry = OUTPUT_SYMMETRY{0, 0, 0, 1, 0};
}

// The run settings the section depends on.
struct RunSettings {
  std::string release = "r12.0";
  int geometry = 0;
  // The unit follows the geometry: 0.01 with geometry 1 is a thickness in metres, 90.0 with
  // geometry 2 is an opening angle in degrees.
  double delta = 0.0;     // DELTA_Z (m) or DELTA_THETA (deg) as on the geometry card
  int add_symmetry = 0;   // the card's ADD_SYMMETRY
  // Non-zero makes a slab or wedge produce a periodic record where a magnetic run gets two Bn = 0
  // planes.
  int thermal = 0;
  int sliding = 0;
  // Must be non-zero for a rotation card to change the output symmetry.
  int b_integ = 0;
};

class BoundarySection : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the input is closed while its run
    // directory still exists.
    ffile_close(ffile_control_input);
    reset_boundary_globals();
  }

  // Writes the section as the control input and reads it in this process.
  void read(const std::string &section, const RunSettings &run = RunSettings()) {
    prepare(section, run);
    read_boundary_conditions();
    // The check file is written through a buffer, so it is flushed here for tests that look at the
    // echoed cards afterwards. The stream may be null, hence the test.
    if (ffile_check->fp) fflush(ffile_check->fp);
  }
  // Kept apart from read() so that exit tests can run it inside the child's statement, and so that
  // a test can open an input and call a lower-level reader on it directly.
  void prepare(const std::string &section, const RunSettings &run) {
    reset_boundary_globals();
    // Clearing the whole structures means a case differs from the next only in the settings
    // assigned below, even when one test reads many sections in a row.
    calculation = {};
    geometry_2D = {};
    print_out = {};
    post_file_out = {};
    calculation.thermal_static = run.thermal;
    calculation.sliding_motion = run.sliding;
    print_out.B_INTEG = run.b_integ;
    get_release(run.release.c_str());
    set_geometry_2D(run.geometry, run.delta, 1, run.add_symmetry, 0.0);
    // A test may call read() repeatedly. The stream of the previous section has to be closed so
    // that the rewritten file is then read from its first line.
    ffile_close(ffile_control_input);
    qvtest::write_text(dir_.path("input"), section);
    ffile_open(ffile_control_input, "r");
  }
  qvtest::RunDirectory dir_;
};

// The cards after the far-boundary card, all empty.
const std::string kRest = "1e-4\n0\n0\n0\n0 0 0 0 0 0 0 0\n";

TEST_F(BoundarySection, FarBoundaryConditions) {
  // The second card is read for FAR 2 alone. It holds the number of terms, the centre and NORMAL,
  // where NORMAL -1 is stored as 0 and NORMAL 0 as 1. With "5 0.1 0.2 0.3 -1" the result is 5
  // terms, centre (0.1, 0.2, 0.3) and normal term 0.
  struct Case {
    const char *section;
    int far, phi, terms, normal;
    double center[3];
  } cases[] = {
      {"0 0\n", 0, 0, 3, 1, {0, 0, 0}},
      {"1 1\n", 1, 1, 3, 1, {0, 0, 0}},
      {"2 0\n5 0.1 0.2 0.3 -1\n", 2, 0, 5, 0, {0.1, 0.2, 0.3}},
      {"2 1\n0 0 0 0 0\n", 2, 1, 0, 1, {0, 0, 0}},
      {"2 0\n10 0 0 1\n", 2, 0, 10, 1, {0, 0, 1}},  // a missing NORMAL reads as 0
      {"3 0\n", 3, 0, 3, 1, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    read(std::string(c.section) + kRest);
    EXPECT_EQ(far_boundary_condition, c.far);
    EXPECT_EQ(phi_boundary_condition, c.phi);
    EXPECT_EQ(no_boundary_terms, c.terms);
    EXPECT_EQ(normal_boundary_term, c.normal);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(boundary_element_center[i], c.center[i]);
    EXPECT_EQ(cyclics.number, 0);
    EXPECT_EQ(cyclics.cyclic, nullptr);
    // A plane count of 0 still yields a list object with no planes in it, unlike the line array,
    // which stays null.
    ASSERT_NE(Bn0_planes, nullptr);
    ASSERT_NE(Ht0_planes, nullptr);
    EXPECT_EQ(Bn0_planes->no_planes, 0);
    EXPECT_EQ(Ht0_planes->no_planes, 0);
    EXPECT_EQ(A_fixed_lines, nullptr);
  }
  // A distance other than the default shows that both globals come from the card: 0.001 is stored
  // with its square, 1e-6.
  read("0 0\n0.001\n0\n0\n0\n0 0 0 0 0 0 0 0\n");
  EXPECT_DOUBLE_EQ(distance_for_judgement, 0.001);
  EXPECT_DOUBLE_EQ(distance_for_judgement2, 1e-6);
}

TEST_F(BoundarySection, PlanesAreNormalisedAndLinesKept) {
  // The card gives a normal and a right-hand side C, and all are divided by the normal's length.
  // "0 0 2 0.5" has length 2, giving c = 1 and d = -0.5 / 2 = -0.25. "3 4 0 10" has length 5,
  // giving (0.6, 0.8, 0) and d = -2. The heading that starts with an asterisk is passed over and
  // does not count as a plane.
  read("0 0\n1e-4\n2\n*     CX  * CY * CZ * C(m) * OPTION *\n0 0 2 0.5 0\n3 4 0 10 1\n"
       "1\n0 -1 0 0.2 0\n"
       "2\n0 0 0 0 0 1\n1 0 0 1 1 1\n0 0 0 0 0 0 0 0\n");
  ASSERT_EQ(Bn0_planes->no_planes, 2);
  // Unit normal, and a x + b y + c z + d the signed distance.
  const _PLANE &p = Bn0_planes->planes[0];
  EXPECT_DOUBLE_EQ(p.a, 0.0);
  EXPECT_DOUBLE_EQ(p.c, 1.0);
  EXPECT_DOUBLE_EQ(p.d, -0.25);
  const _PLANE &q = Bn0_planes->planes[1];
  EXPECT_DOUBLE_EQ(q.a, 0.6);
  EXPECT_DOUBLE_EQ(q.b, 0.8);
  EXPECT_DOUBLE_EQ(q.d, -2.0);
  EXPECT_EQ(q.option, 1);
  // The point is (1.2, 1.6, 7), and 3 * 1.2 + 4 * 1.6 = 10. Its z is arbitrary because the plane
  // is parallel to the z axis.
  double on_q[3] = {6.0 * 0.2, 8.0 * 0.2, 7.0};  // 3x + 4y = 10
  EXPECT_EQ(point_on_plane(on_q, &Bn0_planes->planes[1]), 1);
  ASSERT_EQ(Ht0_planes->no_planes, 1);
  EXPECT_DOUBLE_EQ(Ht0_planes->planes[0].b, -1.0);
  EXPECT_DOUBLE_EQ(Ht0_planes->planes[0].d, -0.2);
  ASSERT_EQ(no_A_fixed_lines, 2);
  // Each line card holds six coordinates, the first point p1 followed by the second point p2.
  EXPECT_DOUBLE_EQ(A_fixed_lines[0].p2.z, 1.0);
  EXPECT_DOUBLE_EQ(A_fixed_lines[1].p1.x, 1.0);
  EXPECT_DOUBLE_EQ(A_fixed_lines[1].p2.y, 1.0);
  // The second line card has no header of its own.
  const std::string check = dir_.check_text();
  EXPECT_NE(check.find("*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  *\n0 0 0 0 0 1\n1 0 0"),
            std::string::npos);
}

// Two-dimensional models: side planes for magnetic runs, a periodic record
// between the layer's faces otherwise.
TEST_F(BoundarySection, TwoDimensionalModels) {
  // A 90 degree wedge lies symmetrically about the x axis, so its faces are at -45 and +45
  // degrees. Their unit normals are (s45, s45, 0) and (-s45, s45, 0), and d is 0 because both
  // faces contain the z axis.
  const double s45 = std::sin(kPi / 4);
  struct Case {
    const char *name;
    RunSettings run;
    int planes;
    double plane[2][4];
    int records;
    int kind;
    // Metres for a kind 1 record and radians for kind 2, so the 90 degree wedge expects pi / 2.
    double shift_or_angle;
  } cases[] = {
      {"slab", {"r12.0", 1, 0.01, 0, 0, 0, 0}, 2, {{0, 0, 1, 0}, {0, 0, 1, -0.01}}, 0, 0, 0},
      {"slab without symmetry", {"r12.0", 1, 0.01, -1, 0, 0, 0}, 0, {}, 1, 1, 0.01},
      {"thermal slab", {"r12.0", 1, 0.01, 0, 1, 0, 0}, 0, {}, 1, 1, 0.01},
      {"wedge", {"r12.0", 2, 90.0, 0, 0, 0, 0}, 2, {{s45, s45, 0, 0}, {-s45, s45, 0, 0}}, 0, 0, 0},
      {"wedge without symmetry", {"r12.0", 2, 90.0, -1, 0, 0, 0}, 0, {}, 1, 2, kPi / 2},
      {"geometry 3", {"r12.0", 3, 90.0, 0, 0, 0, 0}, 0, {}, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    read("0 0\n" + kRest, c.run);
    ASSERT_EQ(Bn0_planes->no_planes, c.planes);
    for (int k = 0; k < c.planes; k++) {
      const _PLANE &p = Bn0_planes->planes[k];
      EXPECT_NEAR(p.a, c.plane[k][0], 1e-15);
      EXPECT_NEAR(p.b, c.plane[k][1], 1e-15);
      EXPECT_NEAR(p.c, c.plane[k][2], 1e-15);
      EXPECT_NEAR(p.d, c.plane[k][3], 1e-15);
      EXPECT_EQ(p.option, 0);
    }
    ASSERT_EQ(cyclics.number, c.records);
    // Cases with side planes, and geometry 3, have no record to look at, so the array must not be
    // indexed.
    if (c.records == 0) continue;
    const _CYCLIC &r = cyclics.cyclic[0];
    EXPECT_EQ(r.number, 0u);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.SYMMETRICITY, 0);
    if (c.kind == 1) {
      EXPECT_DOUBLE_EQ(r.DZ, c.shift_or_angle);
    } else {
      EXPECT_NEAR(r.angle, c.shift_or_angle, 1e-15);
      // The cosine of the rounded pi / 2 is about 6e-17 and not exactly zero, hence a tolerance.
      EXPECT_NEAR(r.cos_angle, 0.0, 1e-15);
      EXPECT_NEAR(r.sin_angle, 1.0, 1e-15);
    }
  }
  // The side planes hold the wedge's faces: the point at angle +45 degrees.
  read("0 0\n" + kRest, RunSettings{"r12.0", 2, 90.0, 0, 0, 0, 0});
  double at_45[3] = {s45, s45, 0.3};
  // Plane 1 gives -0.5 + 0.5 = 0 at this point, so it lies on that face. Plane 0 gives 0.5 + 0.5 =
  // 1, far from zero.
  EXPECT_EQ(point_on_plane(at_45, &Bn0_planes->planes[1]), 1);
  EXPECT_EQ(point_on_plane(at_45, &Bn0_planes->planes[0]), 0);
}

// The values each kind stores, and the cards it reads.
TEST_F(BoundarySection, KindsOfPeriodicConditions) {
  struct Case {
    const char *name;
    const char *cards;  // the CYCLIC card and what follows it
    std::string release;
    int kind, symmetricity;
    // Angles are expected in radians. A helix derives its angle from the shift and pitch as 2 pi
    // DZ / PITCH: 0.02 / 0.4 is a twentieth of a turn, pi / 10, and a negative pitch reverses the
    // sign. A half turn in r12.0 reads one more card for the splitting angle, whereas r10.0 reads
    // none and uses 90 degrees.
    double DX, DY, DZ, PITCH, angle, separate;
    int DEFORM, axis, lines;
  } cases[] = {
      {"translation", "1 0 0 0 0 0 0 0\n0 0.05 0\n", "r12.0", 1, 0, 0, 0.05, 0, 0, 0, 0, 0, 0, 0},
      {"rotation", "2 0 0 0 0 0 1 0\n90\n", "r12.0", 2, 0, 0, 0, 0, 0, kPi / 2, kPi / 2, 0, 0, 0},
      {"antiperiodic rotation", "2 1 0 0 0 0 1 0\n90\n", "r12.0", 2, 1, 0, 0, 0, 0, kPi / 2, kPi / 2, 0, 0, 1},
      {"half turn, splitting angle", "2 0 0 0 0 0 0 0\n180\n30\n", "r12.0", 2, 0, 0, 0, 0, 0, kPi, kPi / 6, 0, 0,
       0},
      {"half turn, old release", "2 0 0 0 0 0 0 0\n180\n", "r10.0", 2, 0, 0, 0, 0, 0, kPi, kPi / 2, 0, 0, 0},
      {"full turn", "3 0 0 0 0 0 0 0\n360\n", "r12.0", 3, 0, 0, 0, 0, 0, 2 * kPi, kPi / 2, 0, 0, 0},
      {"antiperiodic mirror rotation", "3 1 0 0 0 0 0 0\n45\n", "r12.0", 3, 1, 0, 0, 0, 0, kPi / 4, kPi / 2, 0, 0,
       0},
      {"helix", "4 0 0 0 0 0 0 0\n0 0 0.02 0.4 1\n", "r12.0", 4, 0, 0, 0, 0.02, 0.4, kPi / 10, 0, 1, 0, 0},
      {"left helix", "4 0 0 0 0 0 0 0\n0 0 0.02 -0.4 0\n", "r12.0", 4, 0, 0, 0, 0.02, -0.4, -kPi / 10, 0, 0, 0, 0},
      {"period and offset", "5 1 0 0 0 0 0 0\n0.1 0 0\n0 0.02 0\n", "r12.0", 5, 1, 0.1, 0.02, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings run;
    run.release = c.release;
    read("0 0\n1e-4\n0\n0\n0\n" + std::string(c.cards), run);
    ASSERT_EQ(cyclics.number, 1);
    const _CYCLIC &r = cyclics.cyclic[0];
    EXPECT_EQ(r.number, 0u);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.SYMMETRICITY, c.symmetricity);
    EXPECT_EQ(r.MESH_NO, 0);
    EXPECT_DOUBLE_EQ(r.DX, c.DX);
    EXPECT_DOUBLE_EQ(r.DY, c.DY);
    EXPECT_DOUBLE_EQ(r.DZ, c.DZ);
    EXPECT_DOUBLE_EQ(r.PITCH, c.PITCH);
    EXPECT_NEAR(r.angle, c.angle, 1e-15);
    // Translations carry no angle: the zeroed record keeps cosine and sine 0.
    const bool turns = c.kind >= 2 && c.kind <= 4;
    EXPECT_NEAR(r.cos_angle, turns ? std::cos(c.angle) : 0.0, 1e-15);
    EXPECT_NEAR(r.sin_angle, turns ? std::sin(c.angle) : 0.0, 1e-15);
    EXPECT_NEAR(r.separate_angle, c.separate, 1e-15);
    EXPECT_EQ(r.DEFORM, c.DEFORM);
    // For kind 5 this is the zero-based direction of the offset, not of the period: an offset of
    // "0 0.02 0" gives 1.
    EXPECT_EQ(r.axis, c.axis);
    // The antiperiodic rotation adds the z axis as an A = 0 line.
    ASSERT_EQ(no_A_fixed_lines, c.lines);
    if (c.lines == 1) {
      EXPECT_DOUBLE_EQ(A_fixed_lines[0].p1.z, 0.0);
      EXPECT_DOUBLE_EQ(A_fixed_lines[0].p2.x, 0.0);
      EXPECT_DOUBLE_EQ(A_fixed_lines[0].p2.z, 1.0);
    }
  }
  // The last case has no angle, so this text was echoed by an earlier one; prepare() does not
  // restart the check file.
  EXPECT_NE(dir_.check_text().find("* SEPERATE_ANGLE(deg) : use default 90deg *\n*   90.000000\n"), std::string::npos);
}

TEST_F(BoundarySection, AxisLineFollowsTheCardLines) {
  // The line from the card keeps index 0 and the z axis generated by the antiperiodic rotation is
  // appended at index 1.
  read("0 0\n1e-4\n0\n0\n1\n1 1 0 1 1 1\n2 1 0 0 0 0 0 0\n60\n");
  ASSERT_EQ(no_A_fixed_lines, 2);
  EXPECT_DOUBLE_EQ(A_fixed_lines[0].p1.x, 1.0);
  EXPECT_DOUBLE_EQ(A_fixed_lines[1].p1.x, 0.0);
  EXPECT_DOUBLE_EQ(A_fixed_lines[1].p2.z, 1.0);
}

TEST_F(BoundarySection, SeveralConditionsInCardOrder) {
  // A generated record, then the first card's condition, then a further one.
  RunSettings thermal_wedge{"r12.0", 2, 30.0, 0, 1, 0, 0};
  // The thermal 30 degree wedge contributes record 0 with pi / 6. N_CYCLIC 2 counts the conditions
  // on cards including the first, so one further card follows, "3 1 2", holding kind, SYMMETRICITY
  // and MESH_NO. That makes three records in all.
  read("0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n3 1 2\n45\n", thermal_wedge);
  ASSERT_EQ(cyclics.number, 3);
  EXPECT_EQ(cyclics.cyclic[0].kind, 2);
  EXPECT_NEAR(cyclics.cyclic[0].angle, kPi / 6, 1e-15);
  EXPECT_EQ(cyclics.cyclic[1].kind, 1);
  EXPECT_DOUBLE_EQ(cyclics.cyclic[1].DX, 0.1);
  EXPECT_EQ(cyclics.cyclic[2].kind, 3);
  EXPECT_EQ(cyclics.cyclic[2].SYMMETRICITY, 1);
  EXPECT_EQ(cyclics.cyclic[2].MESH_NO, 2);
  for (int k = 0; k < 3; k++) EXPECT_EQ(cyclics.cyclic[k].number, static_cast<unsigned>(k));
  // N_CYCLIC 0 and 1 give the same single condition.
  read("0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 0 0\n0 0 0.3\n");
  EXPECT_EQ(cyclics.number, 1);
  // An antiperiodic rotation on a further card also fixes A on the axis.
  read("0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n2 1 1\n180\n45\n");
  ASSERT_EQ(cyclics.number, 2);
  EXPECT_EQ(cyclics.cyclic[1].kind, 2);
  EXPECT_EQ(cyclics.cyclic[1].SYMMETRICITY, 1);
  // A half turn on a further card also reads its splitting-angle card, here 45 degrees.
  EXPECT_NEAR(cyclics.cyclic[1].separate_angle, kPi / 4, 1e-15);
  ASSERT_EQ(no_A_fixed_lines, 1);
  EXPECT_DOUBLE_EQ(A_fixed_lines[0].p2.z, 1.0);
  // Kind 5 on a further card with a mesh number.
  read("0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n5 0 1\n0 0.2 0\n0.01 0 0\n");
  ASSERT_EQ(cyclics.number, 2);
  EXPECT_EQ(cyclics.cyclic[1].kind, 5);
  EXPECT_EQ(cyclics.cyclic[1].MESH_NO, 1);
  EXPECT_DOUBLE_EQ(cyclics.cyclic[1].DX, 0.01);
  EXPECT_DOUBLE_EQ(cyclics.cyclic[1].DY, 0.2);
  // The period lies along y and the offset along x, so the direction index is 0.
  EXPECT_EQ(cyclics.cyclic[1].axis, 0);
}

TEST_F(BoundarySection, OutputSymmetryFromTheRotation) {
  struct Case {
    const char *cards;
    std::string release;
    int b_integ;
    // The expected rotation is the number of sectors in a full turn, negative if the sectors
    // alternate in sign. The quotient has to be rounded: 360 / 90.00225 is about 3.9999 and must
    // give 4, where truncation would give 3. Kind 3 also sets alternate_z. The value stays 1 for
    // r8.1, for a run without B integration and for a pure translation.
    int rotation, alternate_z;
  } cases[] = {
      {"2 0 0 0 0 0 0 0\n90\n", "r8.2", 1, 4, 0},
      {"2 1 0 0 0 0 0 0\n90\n", "r8.2", 1, -4, 0},
      {"3 0 0 0 0 0 0 0\n90\n", "r12.0", 1, 4, 1},
      {"2 0 0 0 0 0 0 0\n90.0022500\n", "r12.0", 1, 4, 0},  // 2 pi / angle just below 4
      {"2 0 0 0 0 0 0 0\n90\n", "r8.1", 1, 1, 0},
      {"2 0 0 0 0 0 0 0\n90\n", "r12.0", 0, 1, 0},
      {"1 0 0 0 0 0 0 0\n0.1 0 0\n", "r12.0", 1, 1, 0},
      // A rotation on a further card gives the same images as on the first.
      {"1 0 0 0 0 0 2 0\n0 0 0.1\n2 1 0\n90\n", "r12.0", 1, -4, 0},
      {"2 1 0 0 0 0 2 0\n90\n1 0 0\n0 0 0.1\n", "r12.0", 1, -4, 0},
      {"1 0 0 0 0 0 2 0\n0 0 0.1\n3 0 0\n90\n", "r12.0", 1, 4, 1},
  };
  for (const Case &c : cases) {
    // The release is part of the trace because the same cards appear in several rows with
    // different releases.
    SCOPED_TRACE(std::string(c.cards) + c.release);
    RunSettings run;
    run.release = c.release;
    run.b_integ = c.b_integ;
    read("0 0\n1e-4\n0\n0\n0\n" + std::string(c.cards), run);
    EXPECT_EQ(symmetry.ROTATION, c.rotation);
    EXPECT_EQ(symmetry.alternate_z, c.alternate_z);
  }
}

// Card errors stop the run with the number of the line read last.
TEST_F(BoundarySection, CardErrorsNameTheirLine) {
  struct Case {
    const char *name;
    std::string section;
    // Headings count as lines, so the same bad FAR value is reported at 1 without a heading and at
    // 2 with one. When the file ends too early the number is that of the last line present: two
    // planes announced but one given stops at 4.
    int line;
    // Needed by the row that combines four conditions with a slab lacking symmetry. The slab
    // generates a record of its own, and the total of five exceeds the limit of four.
    RunSettings run;
  } cases[] = {
      {"FAR 4", "4 0\n", 1, {}},
      {"FAR 4 after its heading", "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n4 0\n", 2, {}},
      {"FAR -1", "-1 0\n", 1, {}},
      {"PHI 2", "0 2\n", 1, {}},
      {"NORMAL 1", "2 0\n3 0 0 0 1\n", 2, {}},
      {"negative NO_BE_TERMS", "2 0\n-1 0 0 0 0\n", 2, {}},
      {"NO_BE_TERMS beyond the tables", "2 0\n11 0 0 0 0\n", 2, {}},
      {"DISTANCE_JUDGE 0", "0 0\n0\n", 2, {}},
      {"DISTANCE_JUDGE negative", "0 0\n-1e-4\n", 2, {}},
      {"DISTANCE_JUDGE missing", "0 0\n\n", 2, {}},
      {"DISTANCE_JUDGE not a number", "0 0\nabc\n", 2, {}},
      {"negative plane count", "0 0\n1e-4\n-1\n", 3, {}},
      {"end of file in the planes", "0 0\n1e-4\n2\n0 0 1 0 0\n", 4, {}},
      {"negative line count", "0 0\n1e-4\n0\n0\n-2\n", 5, {}},
      {"CYCLIC 6", "0 0\n1e-4\n0\n0\n0\n6 0 0 0 0 0 0 0\n", 6, {}},
      {"SYMMETRICITY 2", "0 0\n1e-4\n0\n0\n0\n1 2 0 0 0 0 0 0\n", 6, {}},
      {"negative N_CYCLIC", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 -1 0\n", 6, {}},
      {"N_CYCLIC without a condition", "0 0\n1e-4\n0\n0\n0\n0 0 0 0 0 0 2 0\n", 6, {}},
      {"more conditions than partner codes", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 5 0\n", 6, {}},
      {"four conditions and a 2-D record", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 4 0\n", 6, {"r12.0", 1, 0.01, -1}},
      {"translation off the axes", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 0 0\n0 0 -0.1\n", 7, {}},
      {"oblique translation", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 0 0\n0.1 0.1 0\n", 7, {}},
      {"ANGLE 0", "0 0\n1e-4\n0\n0\n0\n2 0 0 0 0 0 0 0\n0\n", 7, {}},
      {"ANGLE -90", "0 0\n1e-4\n0\n0\n0\n3 0 0 0 0 0 0 0\n-90\n", 7, {}},
      {"ANGLE 361", "0 0\n1e-4\n0\n0\n0\n3 0 0 0 0 0 0 0\n361\n", 7, {}},
      {"helix off the z axis", "0 0\n1e-4\n0\n0\n0\n4 0 0 0 0 0 0 0\n0.1 0 0.02 0.4 0\n", 7, {}},
      {"helix without pitch", "0 0\n1e-4\n0\n0\n0\n4 0 0 0 0 0 0 0\n0 0 0.02 0 0\n", 7, {}},
      {"helix DEFORM 2", "0 0\n1e-4\n0\n0\n0\n4 0 0 0 0 0 0 0\n0 0 0.02 0.4 2\n", 7, {}},
      {"zero period", "0 0\n1e-4\n0\n0\n0\n5 0 0 0 0 0 0 0\n0 0 0\n", 7, {}},
      {"zero offset", "0 0\n1e-4\n0\n0\n0\n5 0 0 0 0 0 0 0\n0.1 0 0\n0 0 0\n", 8, {}},
      {"further kind 5 on every mesh", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n5 0 0\n", 8, {}},
      {"further kind 0", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n0 0 1\n", 8, {}},
      {"further SYMMETRICITY 3", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n2 3 1\n", 8, {}},
      {"further ANGLE 0", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n2 1 1\n0\n", 9, {}},
      {"further MESH_NO 3", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n2 0 3\n", 8, {}},
      {"missing further card", "0 0\n1e-4\n0\n0\n0\n1 0 0 0 0 0 2 0\n0.1 0 0\n", 7, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The comma expression puts both the preparation and the read in the child process, so neither
    // the exit nor the changed globals reach this process. The message is matched as a regular
    // expression, which is why its full stops are escaped.
    EXPECT_EXIT((prepare(c.section, c.run), read_boundary_conditions()), ::testing::ExitedWithCode(1),
                "Error in card No\\." + std::to_string(c.line) + " in file input\n Job stops\\.");
  }
}

TEST_F(BoundarySection, SlidingRunCards) {
  RunSettings sliding;
  sliding.sliding = 1;
  struct Case {
    const char *name;
    const char *card;
  } errors[] = {
      {"no condition", "0 0 10 1 0.1 0 0 0\n"},
      {"kind 4", "4 0 10 1 0.1 0 0 0\n"},
      {"LINE_INPUT 2", "2 0 10 1 0.1 2 0 0\n"},
      {"negative N_CYCLIC", "2 0 10 1 0.1 0 -1 0\n"},
      {"FITTNESS 0.5", "2 0 10 1 0.5 0 0 0\n"},
      {"no face and no list", "2 0 0 0 0.1 0 0 0\n"},
  };
  for (const Case &c : errors) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT((prepare("0 0\n1e-4\n0\n0\n0\n" + std::string(c.card), sliding), read_boundary_conditions()),
                ::testing::ExitedWithCode(1), "Error in card No\\.6 in file input");
  }
  // This test links no sliding-face readers (every run installs them): a
  // valid card that asks for a face stops as an internal error naming the
  // section.
  EXPECT_EXIT((prepare("0 0\n1e-4\n0\n0\n0\n2 0 10 1 0.1 0 0 0\n90\n", sliding), read_boundary_conditions()),
              ::testing::ExitedWithCode(1),
              "Internal error: The boundary-condition section: the reader of the sliding faces was not installed");
  // Reaching the missing reader shows that this card passed the checks too, with -1 in the fourth
  // field and a FITTNESS of 0.9.
  EXPECT_EXIT((prepare("0 0\n1e-4\n0\n0\n0\n2 0 7 -1 0.9 0 0 0\n90\n", sliding), read_boundary_conditions()),
              ::testing::ExitedWithCode(1), "the reader of the sliding faces was not installed");
}

// Records filled directly, as the nonconforming faces have theirs filled.
TEST_F(BoundarySection, RecordNumbersAndUnknownKinds) {
  // The input holds just the values card of a translation, because set_cyclic_condition() is
  // called directly and takes its kind and symmetry from the arguments.
  prepare("0 0 0.25\n", RunSettings());
  _CYCLIC fifth{};
  set_cyclic_condition(4, 1, &fifth, -1, 0);
  EXPECT_EQ(fifth.number, 0u);  // index modulo 4
  EXPECT_EQ(fifth.kind, 1);
  EXPECT_EQ(fifth.SYMMETRICITY, -1);
  EXPECT_DOUBLE_EQ(fifth.DZ, 0.25);
  // A kind outside 1 to 5 reads no card and leaves the record zero.
  _CYCLIC other{};
  // Index 7 gives number 7 mod 4 = 3. The number and mesh are stored even though the kind is not
  // accepted and stays 0.
  set_cyclic_condition(7, 9, &other, 0, 2);
  EXPECT_EQ(other.number, 3u);
  EXPECT_EQ(other.kind, 0);
  EXPECT_EQ(other.MESH_NO, 2);
  EXPECT_EQ(other.angle, 0.0);
}

}  // namespace
