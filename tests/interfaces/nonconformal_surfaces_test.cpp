// The nonconforming-surface section and what the mesh passes ask of the
// faces.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "interfaces/interface_sections_reader.h"
#include "interfaces/nonconformal_surfaces.h"
#include "mesh/cyclic.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "test_support.h"

namespace {

class NonconformalSurfaces : public ::testing::Test {
 protected:
  void TearDown() override {
    ffile_close(ffile_control_input);
    free_sliding_faces(nonconformal_faces);
    nonconformal_faces = _SLIDING_FACES{};
    cyclics = _CYCLICS{0, nullptr};
  }
  void read(const std::string &cards) {
    free_sliding_faces(nonconformal_faces);
    nonconformal_faces = _SLIDING_FACES{};
    sliding_faces = _SLIDING_FACES{};
    cyclics = _CYCLICS{0, nullptr};
    calculation = {};
    apply_nonconformal_mesh = 2;
    distance_for_judgement = 1e-4;
    distance_for_judgement2 = 1e-8;
    install_sliding_face_services();
    install_nonconformal_surface_services();
    ffile_close(ffile_control_input);
    qvtest::write_text(dir_.path("input"), cards);
    ffile_open(ffile_control_input, "r");
    read_nonconformal_surface_conditions();
  }
  qvtest::RunDirectory dir_;
};

TEST_F(NonconformalSurfaces, FacesFromCards) {
  // First face with line input: NO_LINES 0 is one line; the second face has
  // line cards because the first card's LINE_INPUT says so, its condition's
  // cards before them.
  read("1 -1 4 -1 0.3 1 2\n0 0 1\n1 0 0 1 1 0 2 0 3\n2 0 6 5 0.1 0\n90\n0 0 0 1 0 0 0 2 2\n1 0 0 2 0 0 1\n");
  ASSERT_EQ(nonconformal_faces.no_faces, 2);
  EXPECT_EQ(nonconformal_faces.nonconformal, 1);
  EXPECT_EQ(nonconformal_faces.line_input, 1);
  const _SLIDING_FACE &a = nonconformal_faces.faces[0], &b = nonconformal_faces.faces[1];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(b.number, 2);
  EXPECT_EQ(a.nonconformal, 1);
  EXPECT_EQ(a.mat_id, -1);
  EXPECT_EQ(b.mat_id, 5);
  EXPECT_EQ(b.division, 6);
  EXPECT_DOUBLE_EQ(b.fitness, 0.1);
  // A first card cut off after N_FACES reads DIV_OPTION 0.
  EXPECT_EQ(a.moving_direction_mat_id, 0);
  // Each face has its own condition, outside the boundary section's.
  EXPECT_EQ(cyclics.number, 0);
  ASSERT_NE(a.cyclic, b.cyclic);
  EXPECT_EQ(a.cyclic->SYMMETRICITY, -1);
  EXPECT_DOUBLE_EQ(a.cyclic->DZ, 1.0);
  EXPECT_EQ(b.cyclic->kind, 2);
  EXPECT_EQ(a.no_lines, 1);
  EXPECT_EQ(a.mesh_no, 2);
  EXPECT_EQ(a.no_division_on_lines[0], 3);
  EXPECT_EQ(b.no_lines, 2);
  EXPECT_EQ(b.no_division_on_lines[1], 1);
  EXPECT_DOUBLE_EQ(b.line[1].p2.x, 2.0);
}

// Divided input lines give the base line: lines of 3 and 2 divisions give
// six points, each line adding its end point but not its start point.
TEST_F(NonconformalSurfaces, BaseLineFromDividedLines) {
  read("1 -1 4 -1 0 1 1 0\n0 0 2\n1 0 0 1 0.3 0 0 2 3\n1 0.3 0 1 0.5 0 2\n");
  set_up_interface_faces(nullptr, 1);
  const _SLIDING_FACE &f = nonconformal_faces.faces[0];
  ASSERT_EQ(f.no_edges, 5);
  EXPECT_DOUBLE_EQ(f.pitch, 2.0);
  EXPECT_DOUBLE_EQ(f.delta, 0.5);
  const double y[6] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(f.line_nodes[i].a, y[i], 1e-15);  // (a, b) = (y, x) for a grid along z
    EXPECT_DOUBLE_EQ(f.line_nodes[i].b, 1.0);
  }
  // An element face on the plane x = 1 within the grid's height lies on the
  // face; one above the height (open grid) or off the lines does not.
  _NODE n[3] = {};
  n[0].x = n[1].x = n[2].x = 1.0;
  n[1].y = 0.1, n[2].y = 0.1, n[2].z = 0.5;
  _NODE *v[3] = {&n[0], &n[1], &n[2]};
  EXPECT_EQ(on_interface_faces(1, v, 3), 1);
  n[2].z = 2.5;
  EXPECT_EQ(on_interface_faces(1, v, 3), 0);
  n[2].z = 0.5, n[2].y = 0.15;
  EXPECT_EQ(on_interface_faces(1, v, 3), 0);
}

// Faces given by the line elements of a material id: the mesh reader offers
// them to the sliding faces first, then to the nonconforming ones.
TEST_F(NonconformalSurfaces, LineElementsOfTheFacesId) {
  read("1 -1 4 7 0.1 0 1 0\n0 0 1\n");
  _NODE n[3] = {};
  n[1].y = 0.5, n[2].y = 1.0;
  EXPECT_EQ(accept_sliding_line(7, 0), 1);
  EXPECT_EQ(accept_sliding_line(8, 0), 0);
  EXPECT_EQ(accept_sliding_line(7, 0), 1);
  add_sliding_line(7, 12, &n[1], &n[2], 0);
  add_sliding_line(7, 11, &n[0], &n[1], 0);
  set_up_interface_faces(nullptr, 1);
  const _SLIDING_FACE &f = nonconformal_faces.faces[0];
  ASSERT_EQ(f.no_edges, 2);
  EXPECT_DOUBLE_EQ(f.line_nodes[2].a, 1.0);
  EXPECT_DOUBLE_EQ(f.delta, 0.25);
}

TEST_F(NonconformalSurfaces, DivOptionNamesTheLineElementsOfTheGrid) {
  // DIVISION is then the material id of the line elements along the motion.
  job_task.PRE_PROCESSING = 1;
  read("1 -1 9 7 0 0 2 3\n0 0 1\n1 0 4 8 0 0\n0 0 2\n");
  job_task.PRE_PROCESSING = 0;
  ASSERT_EQ(nonconformal_faces.no_faces, 2);
  EXPECT_EQ(nonconformal_faces.faces[0].moving_direction_mat_id, 9);
  EXPECT_EQ(nonconformal_faces.faces[0].mat_id, 7);
  EXPECT_EQ(nonconformal_faces.faces[1].moving_direction_mat_id, 0);
}

TEST_F(NonconformalSurfaces, CardsThatStopTheRun) {
  struct Case {
    const char *name;
    const char *cards;
    const char *reason;
  } cases[] = {
      {"N_FACES 0", "1 -1 4 7 0 0 0 0\n", "N_FACES must be at least 1"},
      {"SURFACE_MAT_ID -1 on a later card", "1 -1 4 7 0 0 2 0\n0 0 1\n1 -1 4 -1 0 0\n", nullptr},
      {"SYMMETRICITY 2", "1 2 4 7 0 0 1 0\n", nullptr},
      {"FITTNESS 0.5", "1 0 4 7 0.5 0 1 0\n", nullptr},
      {"DIVISION 0 with an id", "1 0 0 7 0.1 0 1 0\n", nullptr},
      {"LINE_INPUT 2", "1 0 4 -1 0 2 1 0\n", nullptr},
      {"NO_DIVISION -1", "1 -1 4 -1 0 1 1 0\n0 0 1\n1 0 0 1 1 0 0 1 -1\n", nullptr},
      {"DIV_OPTION without pre-processing", "1 -1 4 7 0 0 1 3\n0 0 1\n", "DIV_OPTION(.|\n)*PRE_PROCESSING 1"},
      {"end of file", "1 -1 4 7 0 0 2 0\n0 0 1\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string card = "Error in card No\\.[0-9]+ in file input";
    const std::string pattern = c.reason != nullptr ? std::string(c.reason) + "(.|\n)*" + card : card;
    EXPECT_EXIT(read(c.cards), ::testing::ExitedWithCode(1), pattern);
  }
}

}  // namespace
