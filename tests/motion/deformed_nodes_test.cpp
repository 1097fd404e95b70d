#include <gtest/gtest.h>

#include "motion/deformed_nodes.h"

namespace {

// The three record layouts the generator writes, each read back under its
// header's format, and the forms a user's file may take.
TEST(DeformedNodeRecords, ReadUnderTheirFormat) {
  struct Case {
    const char *format;
    const char *line;
    int id;
    double x, y, z;
  } cases[] = {
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.50000e-01  3.12500e+00\n", 12, 0.01, -0.25, 3.125},
      {"(I8,3E16.8)", "     123  1.00000000e-02 -2.50000000e-01  3.12500000e+00\n", 123, 0.01, -0.25, 3.125},
      {"(I12,3E16.8)", "  1234567890  1.00000000e-02 -2.50000000e-01  3.12500000e+00", 1234567890, 0.01, -0.25,
       3.125},
      // Fields touch: only the columns tell them apart.
      {"(I4,3E10.3)", "   7-1.000E+00 2.500E-01-3.000E+00", 7, -1.0, 0.25, -3.0},
      {"(I4,2X,3F8.3)", "   9xx   1.000  -2.500   0.125", 9, 1.0, -2.5, 0.125},
      {"(I4,3D12.4)", "   5  0.1000D+01  0.2000D+01  0.3000D+01", 5, 1.0, 2.0, 3.0},
      // The comma form "GRID,": no edit format.
      {",", "42, 1.0e-3, -2.0, 7,\n", 42, 1.0e-3, -2.0, 7.0},
  };
  for (const Case &c : cases) {
    int id = 0;
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(gridrd(c.line, c.format, &id, &x, &y, &z), 1) << c.format << " " << c.line;
    EXPECT_EQ(id, c.id) << c.format;
    EXPECT_DOUBLE_EQ(x, c.x) << c.format;
    EXPECT_DOUBLE_EQ(y, c.y) << c.format;
    EXPECT_DOUBLE_EQ(z, c.z) << c.format;
  }
}

TEST(DeformedNodeRecords, MalformedRecordsAreRefused) {
  struct Case {
    const char *format;
    const char *line;
  } cases[] = {
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.50000e-01\n"},  // short of its columns
      {"(I8,3E13.5)", "    12.5  1.00000e-02 -2.50000e-01  3.12500e+00"},  // a number that is no integer
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.5000xe-01  3.12500e+00"},  // not a number
      {"(I8,3Q13.5)", "      12  1.00000e-02 -2.50000e-01  3.12500e+00"},  // an unknown descriptor
      {",", "42, 1.0e-3, -2.0"},                                           // three values
  };
  for (const Case &c : cases) {
    int id = 0;
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(gridrd(c.line, c.format, &id, &x, &y, &z), 0) << c.format << " " << c.line;
  }
}

}  // namespace

// Node lists and their interpolation on the two hexahedra of two_hexa_mm
// (element 101 on x in [0, 10] mm, 102 on [10, 20] mm).
#include <cmath>
#include <string>

#include "core/coordinate.h"
#include "materials/mat_property.h"
#include "mesh/unknowns_test_support.h"
#include "motion/deformed_mesh.h"
#include "motion/motion.h"
#include "sources/time_evolutions.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

using namespace meshtest;

using qvtest::kPi;
// The node lists only ask whether a component has a time function.
_TIME_EVOLUTION present_function{};
_TIME_EVOLUTION *const present = &present_function;

struct DeformingPair {
  NumberedMesh mesh;
  _MAT_PROPERTY materials[2]{};
  _MOTION motion{};
  int rigid_id = 1, deform_id = 2;
  _DEFORMED_MESH entry{};
  DeformingPair(int kind_of_second) {
    materials[0].id = 1;
    materials[0].flags = 1u << MAT_FLAG_MOTION_SHIFT;
    materials[1].id = 2;
    materials[1].flags = static_cast<uint8_t>(kind_of_second << MAT_FLAG_MOTION_SHIFT);
    mesh.model.v_elements[0].material = &materials[0];
    mesh.model.v_elements[1].material = &materials[1];
    entry.motion = &motion;
    entry.no_rigid_mat_ids = entry.no_deform_mat_ids = 1;
    entry.rigid_properties = &rigid_id;
    entry.deform_properties = &deform_id;
    no_motions = 1;
    motions = &motion;
    deformed_mesh = &entry;
  }
  ~DeformingPair() {
    free_deformed_mesh();
    deformed_mesh = nullptr;
    motions = nullptr;
    no_motions = 0;
  }
  void read(const std::string &file) {
    qvtest::write_text(mesh.run.path("deform_mesh"), file);
    set_deform_motion_to_nodes(no_v_elements, v_elements, no_nodes, nodes, 0, nullptr);
    read_deformed_nodes(no_v_elements, v_elements, no_nodes, nodes, 0.001);
  }
};

// A node on the border with a fixed element stays where it is and is not
// listed; the others move by the weight of the motion's position.
TEST(DeformedNodeLists, FixedBorderStaysAndTheRestInterpolates) {
  DeformingPair pair(0);  // element 102 fixed
  pair.motion.x_time = present;
  pair.motion.direction = 1;
  pair.entry.position0 = 0.0;
  pair.entry.position1 = 0.004;
  std::string file = "GRID    (I8,3E16.8)\n";
  for (int n = 1; n <= 12; ++n) {
    const _NODE *p = node_of(&pair.mesh.model, n);
    char line[80];
    snprintf(line, sizeof(line), "%8d %15.8e %15.8e %15.8e\n", n, p->x * 1000 + 4, p->y * 1000, p->z * 1000);
    file += line;
  }
  pair.read(file + "      -1\n");
  // Nodes 1, 4, 5, 8 (x = 0) are the rigid element's own; 2, 3, 6, 7 touch
  // the fixed element.
  ASSERT_EQ(pair.entry.no_nodes, 4);
  for (double w : {0.5, 1.0, -0.25}) {
    set_motion_state(&pair.motion, w * 0.004, 0.0, 0.0, 0.0);
    set_deformed_node_position();
    EXPECT_NEAR(node_of(&pair.mesh.model, 1)->x, w * 0.004, 1e-15) << w;
    EXPECT_NEAR(node_of(&pair.mesh.model, 8)->x, w * 0.004, 1e-15) << w;
    EXPECT_EQ(node_of(&pair.mesh.model, 2)->x, 0.01);
  }
  free_deformed_mesh();
  EXPECT_EQ(node_of(&pair.mesh.model, 1)->x, 0.0);
}

// A turning motion interpolates the angle along the shorter arc: from 3.0
// to -3.0 rad with the motion turning forward passes through pi.
TEST(DeformedNodeLists, TurningNodesTakeTheShorterArc) {
  DeformingPair pair(2);
  pair.motion.phi_time = present;
  pair.motion.direction = 4;
  pair.entry.position0 = 0.0;
  pair.entry.position1 = 10.0;
  _NODE *p = node_of(&pair.mesh.model, 3);
  p->x = 0.01 * std::cos(3.0);
  p->y = 0.01 * std::sin(3.0);
  std::string file = "GRID    (I8,3E16.8)\n";
  for (int n = 1; n <= 12; ++n) {
    const _NODE *q = node_of(&pair.mesh.model, n);
    const double r = std::hypot(q->x, q->y), t = n == 3 ? -3.0 : std::atan2(q->y, q->x);
    char line[80];
    snprintf(line, sizeof(line), "%8d %15.8e %15.8e %15.8e\n", n, 1000 * r * std::cos(t), 1000 * r * std::sin(t),
             q->z * 1000);
    file += line;
  }
  pair.read(file + "      -1\n");
  ASSERT_EQ(pair.entry.no_nodes, 12);
  set_motion_state(&pair.motion, 0.0, 0.0, 0.0, 5.0);
  set_deformed_node_position();
  EXPECT_NEAR(std::atan2(p->y, p->x), kPi, 1e-6);
  EXPECT_NEAR(std::hypot(p->x, p->y), 0.01, 1e-9);
}

TEST(DeformedNodeLists, ANodeWithoutRecordStopsNamingIt) {
  DeformingPair pair(2);
  pair.motion.x_time = present;
  pair.motion.direction = 1;
  pair.entry.position1 = 1.0;
  EXPECT_EXIT(pair.read("GRID    (I8,3E16.8)\n       1  0.00000000e+00  0.00000000e+00  0.00000000e+00\n      -1\n"), testing::ExitedWithCode(1),
              "Node data for ID=2 in not found in deform_mesh");
}

}  // namespace
