// The B-integration section and the image matrices of the model symmetry.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/boundary_conditions_reader.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "quantities/B_integration.h"
#include "quantities/point_current.h"
#include "test_support.h"

namespace {

void set_symmetry(int x, int y, int z, int rotation, int alternate_z) {
  symmetry.XSYMMETRY = x;
  symmetry.YSYMMETRY = y;
  symmetry.ZSYMMETRY = z;
  symmetry.ROTATION = rotation;
  symmetry.alternate_z = alternate_z;
  set_symmetry_matrix();
}

void apply(const double *M, const double *v, double *out) {
  for (int r = 0; r < 3; ++r) out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
}

// Each image maps a position, a current density and a magnetization.
TEST(SymmetryImages, MirrorsAndSectorsMapSourcesToTheirImages) {
  struct Case {
    int x, y, z, rotation, alternate_z, image;
    double position[3], current[3], magnetization[3];
  };
  const double p[3] = {1.0, 2.0, 3.0}, j[3] = {0.1, 0.2, 0.3}, m[3] = {4.0, 5.0, 6.0};
  const Case cases[] = {
      // Symmetric plane x = 0: flux parallel to it, image currents opposite to the reflection.
      {1, 0, 0, 1, 0, 1, {-1, 2, 3}, {0.1, -0.2, -0.3}, {-4, 5, 6}},
      // Antisymmetric plane x = 0: image currents equal to the reflection.
      {-1, 0, 0, 1, 0, 1, {-1, 2, 3}, {-0.1, 0.2, 0.3}, {4, -5, -6}},
      // Antiperiodic half turn: rotated by 180 degrees and reversed.
      {0, 0, 0, -2, 0, 1, {-1, -2, 3}, {0.1, 0.2, -0.3}, {4, 5, -6}},
      // Periodic quarter sector with z alternating: image 1 turned by 90 degrees, z flipped.
      {0, 0, 0, 4, 1, 1, {-2, 1, -3}, {-0.2, 0.1, -0.3}, {5, -4, 6}},
      // Image 0 is the identity.
      {1, 1, -1, 3, 0, 0, {1, 2, 3}, {0.1, 0.2, 0.3}, {4, 5, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + " rotation " +
                 std::to_string(c.rotation) + " image " + std::to_string(c.image));
    set_symmetry(c.x, c.y, c.z, c.rotation, c.alternate_z);
    const int nx = std::abs(c.x), ny = std::abs(c.y), nz = std::abs(c.z);
    EXPECT_EQ(symmetry_images.no_images, (nx + 1) * (ny + 1) * (nz + 1) * std::abs(c.rotation));
    double out[3];
    apply(symmetry_images.Position_symmetry + 9 * c.image, p, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.position[k], 1e-12);
    apply(symmetry_images.J_symmetry + 9 * c.image, j, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.current[k], 1e-12);
    apply(symmetry_images.B_symmetry + 9 * c.image, m, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.magnetization[k], 1e-12);
  }
  set_symmetry(0, 0, 0, 1, 0);
}

class BIntegrationInput : public ::testing::Test {
 public:
  void Read(const std::string &text) {
    qvtest::write_text(run_.path("input"), text);
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
    read_for_B_by_v_element_integration();
    ffile_close(ffile_control_input);
  }
  qvtest::RunDirectory run_;
};

TEST_F(BIntegrationInput, CardsFillTheRecord) {
  Read("1 0 -1 0\n2 2 1 1 0\n0.1 0.2 0.3\n-1 -2 -3\n* MAT_IDS *\n3 7\n* COIL_SERIES *\n5\n");
  const _B_INTEGRATION_POINTS &b = B_integration_points;
  EXPECT_EQ(symmetry.ROTATION, 1);  // 0 reads as one sector
  EXPECT_EQ(b.NO_POINTS, 2);
  EXPECT_EQ(b.points[1].z, -3.0);
  EXPECT_EQ(b.mat_ids[1], 7);
  EXPECT_EQ(b.coil_series[0], 5);
  EXPECT_EQ(b.INTEG_OPT, 1);
}

TEST_F(BIntegrationInput, BadCardsAndUnbuiltFormsStopNamingTheAsker) {
  struct Case {
    const char *text;
    int coil_force;
    const char *message;
  };
  const Case cases[] = {
      {"2 0 0 1\n", 0, "Error in card No.1"},                      // mirror value 2
      {"0 0 0 1\n1 0 0 0 0\n", 0, "Error in card No.2"},           // no ids at all
      {"0 0 0 1\n1 1 0 2 0\n", 0, "Error in card No.2"},           // INTEG_OPT 2
      {"0 0 0 1\n0 1 0 0 0\n0\n", 0, "Error in card No."},         // material id 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    post_file_out.COIL_FORCE = c.coil_force;
    EXPECT_EXIT(Read(c.text), ::testing::ExitedWithCode(1), c.message);
  }
  post_file_out.COIL_FORCE = 0;
}

// MESH_INPUT 1: the points come from the mesh later, so no point cards are
// read and the count waits for the mesh; the B_INTEG print then needs a
// result format that writes node data.
TEST_F(BIntegrationInput, PointsMeshReadsNoPointCardsAndNeedsANodeDataFormat) {
  const std::string text = "0 0 0 1\n5 0 1 0 1\n* MAT_IDS *\n* COIL_SERIES *\n4\n";
  const int saved_format = post_data_file, saved_print = print_out.B_INTEG;
  post_data_file = 2;
  print_out.B_INTEG = 1;
  Read(text);
  EXPECT_EQ(B_integration_points.MESH_INPUT, 1);
  EXPECT_EQ(B_integration_points.NO_POINTS, 0);
  EXPECT_EQ(B_integration_points.coil_series[0], 4);
  for (int code : {0, 3}) {
    SCOPED_TRACE(code);
    post_data_file = code;
    EXPECT_EXIT(Read(text), ::testing::ExitedWithCode(1),
                "MESH_INPUT 1 of the B-integration section with POST_DATA_FILE " + std::to_string(code));
  }
  // Coil forces alone do not use the points.
  print_out.B_INTEG = 0;
  post_file_out.COIL_FORCE = 1;
  Read(text);
  EXPECT_EQ(B_integration_points.coil_series[0], 4);
  post_file_out.COIL_FORCE = 0;
  post_data_file = saved_format;
  print_out.B_INTEG = saved_print;
}

}  // namespace

namespace {

// The sheet currents of listed thin-conductor materials are integrated:
// listing one passes the input checks, while the same request in an
// electrostatic run, which has no current density, stops.
TEST(BIntegrationRequests, ThinConductorsListedAreAccepted) {
  static int ids[1] = {3};
  B_integration_points.NO_MAT_IDS = 1;
  B_integration_points.mat_ids = ids;
  static _SMAT_PROPERTY thin[1] = {};
  thin[0].id = 3;
  thin[0].type = SMAT_THIN_CONDUCTOR;
  smat_properties = thin;
  no_smat_properties = 1;
  calculation.STATIC = 0;
  post_file_out.COIL_FORCE = 1;
  EXPECT_EXIT(
      {
        refuse_unbuilt_B_integration();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  calculation.electro_static = 1;
  EXPECT_EXIT(refuse_unbuilt_B_integration(), ::testing::ExitedWithCode(1),
              "COIL_FORCE: the B integration of listed materials in electrostatic and current-flow runs is not "
              "defined: these runs solve for the electric potential and form no magnetic field.");
  calculation.electro_static = 0;
  post_file_out.COIL_FORCE = 0;
  smat_properties = nullptr;
  no_smat_properties = 0;
  B_integration_points.NO_MAT_IDS = 0;
  B_integration_points.mat_ids = nullptr;
}

}  // namespace

namespace {

// The moving meshes whose elements the integration can place: sliding
// rotors, deforming meshes (their elements stand at the nodes the replay
// moved, also while coils move through them) and the one mesh that the
// global motion of a coil-motion run carries, deforming or not. Sliding
// rotors beside moving coils (no motion input gives them) are not served.
TEST(BIntegrationRequests, MovingMeshesServedAreSlidingRotorsDeformingAndCarriedMeshes) {
  const CALCULATION saved = calculation;
  _MOTION whole{};
  struct Row {
    int sliding, mesh_motion, coil_motion;
    bool global;
    bool served;
  };
  const Row rows[] = {
      {1, 0, 0, false, true}, {0, 1, 0, false, true}, {0, 1, 1, false, true},
      {0, 0, 1, true, true},  {0, 1, 1, true, true},   {1, 0, 1, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.sliding << r.mesh_motion << r.coil_motion << r.global);
    calculation = saved;
    calculation.MOTION = 1;
    calculation.sliding_motion = r.sliding;
    calculation.mesh_motion = r.mesh_motion;
    calculation.coil_motion = r.coil_motion;
    global_motion = r.global ? &whole : nullptr;
    const char *missing = B_integration_current_missing();
    if (r.served)
      EXPECT_EQ(missing, nullptr);
    else
      EXPECT_STREQ(missing, "field vectors of moving meshes");
  }
  global_motion = nullptr;
  calculation = saved;
}

}  // namespace

// A cylinder magnetized along its axis (M = 1 T, i.e. mu0 times the
// magnetization) as dipoles at the midpoints of cells in r, theta and z:
// outside it, on the axis, B is the field of its end charges,
// (M / 2) [(z + h) / sqrt(R^2 + (z + h)^2) - (z - h) / sqrt(R^2 + (z - h)^2)],
// and on the mid-plane off the cylinder the field of a thin solenoid's
// return flux points against M. The dipoles carry mu0 m / (4 pi).
TEST(MagnetizationDipoles, UniformCylinderGivesTheFieldOfItsEndCharges) {
  set_symmetry(0, 0, 0, 1, 0);
  const double R = 0.02, h = 0.03, M = 1.0, pi = std::acos(-1.0);
  const int nr = 40, nt = 64, nz = 60;
  std::vector<double> dipoles;
  for (int i = 0; i < nr; ++i)
    for (int j = 0; j < nt; ++j)
      for (int k = 0; k < nz; ++k) {
        const double r = R * (i + 0.5) / nr, t = 2.0 * pi * (j + 0.5) / nt, z = -h + 2.0 * h * (k + 0.5) / nz;
        const double volume = r * (R / nr) * (2.0 * pi / nt) * (2.0 * h / nz);
        dipoles.insert(dipoles.end(), {r * std::cos(t), r * std::sin(t), z, 0.0, 0.0, M * volume / (4.0 * pi)});
      }
  for (const double z : {1.5 * h, 3.0 * h, -2.0 * h}) {
    const double point[3] = {0.0, 0.0, z};
    double B[3] = {0.0, 0.0, 0.0};
    add_field_of_dipoles(dipoles, point, B);
    const double exact = 0.5 * M * ((z + h) / std::hypot(R, z + h) - (z - h) / std::hypot(R, z - h));
    EXPECT_NEAR(B[2], exact, 1e-3 * std::fabs(exact)) << z;
    EXPECT_NEAR(B[0], 0.0, 1e-9);
    EXPECT_NEAR(B[1], 0.0, 1e-9);
  }
  const double side[3] = {3.0 * R, 0.0, 0.0};
  double B[3] = {0.0, 0.0, 0.0};
  add_field_of_dipoles(dipoles, side, B);
  EXPECT_LT(B[2], 0.0);
  EXPECT_NEAR(B[0], 0.0, 1e-9 * std::fabs(B[2]));
}
