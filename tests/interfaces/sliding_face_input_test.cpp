// The sliding-face cards after the CYCLIC cards of the boundary section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "boundary/boundary_conditions_reader.h"
#include "boundary/cyclic.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;
// Far boundary, tolerance and the empty cards before the CYCLIC card (card 6).
const std::string kHead = "0 0\n1e-4\n0\n0\n0\n";

class SlidingFaceCards : public ::testing::Test {
 protected:
  void TearDown() override {
    ffile_close(ffile_control_input);
    free_sliding_faces(sliding_faces);
    sliding_faces = _SLIDING_FACES{};
    cyclics = _CYCLICS{0, nullptr};
  }
  void prepare(const std::string &cards, int sliding = 1) {
    free_sliding_faces(sliding_faces);
    sliding_faces = _SLIDING_FACES{};
    cyclics = _CYCLICS{0, nullptr};
    calculation = {};
    geometry_2D = {};
    print_out = {};
    post_file_out = {};
    calculation.sliding_motion = sliding;
    job_task.PRE_PROCESSING = 1;
    get_release("r12.0");
    set_geometry_2D(0, 0.0, 1, 0, 0.0);
    install_sliding_face_services();
    ffile_close(ffile_control_input);
    qvtest::write_text(dir_.path("input"), kHead + cards);
    ffile_open(ffile_control_input, "r");
  }
  void read(const std::string &cards, int sliding = 1) {
    prepare(cards, sliding);
    read_boundary_conditions();
  }
  qvtest::RunDirectory dir_;
};

TEST_F(SlidingFaceCards, FacesFromCards) {
  // One face per positive SURFACE_MAT_ID, numbered in order; each takes its
  // own card's periodic record, all the first card's LINE_INPUT.
  read("2 0 10 3 0.1 0 2 0\n90\n2 1 12 5 0.2 0\n90\n");
  ASSERT_EQ(sliding_faces.no_faces, 2);
  const _SLIDING_FACE &a = sliding_faces.faces[0], &b = sliding_faces.faces[1];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(b.number, 2);
  EXPECT_EQ(a.mat_id, 3);
  EXPECT_EQ(b.mat_id, 5);
  EXPECT_EQ(a.division, 10);
  EXPECT_EQ(b.division, 12);
  EXPECT_DOUBLE_EQ(a.fitness, 0.1);
  EXPECT_DOUBLE_EQ(b.fitness, 0.2);
  EXPECT_EQ(a.cyclic, &cyclics.cyclic[0]);
  EXPECT_EQ(b.cyclic, &cyclics.cyclic[1]);
  EXPECT_NEAR(a.cyclic->angle, kPi / 2, 1e-12);
  EXPECT_EQ(sliding_faces.line_input, 0);

  // The listed form, and a later card with SURFACE_MAT_ID 0 adds a periodic
  // condition and no face.
  read("2 0 7 -1 0.9 0 2 0\n90\n2\n12 4 0.1 0\n16 5 0.3\n2 0 0 0 0 0\n90\n");
  ASSERT_EQ(sliding_faces.no_faces, 2);
  EXPECT_EQ(cyclics.number, 2);
  EXPECT_EQ(sliding_faces.faces[0].division, 12);
  EXPECT_EQ(sliding_faces.faces[1].division, 16);
  EXPECT_EQ(sliding_faces.faces[1].mat_id, 5);
  EXPECT_DOUBLE_EQ(sliding_faces.faces[1].fitness, 0.3);
  EXPECT_EQ(sliding_faces.faces[1].moving_direction_mat_id, 0);

  // Line input: NO_LINES 0 is one line, 3 reads two more line cards.
  read("1 0 8 3 0.1 1 2 0\n0 0 0.1\n0 0 0 1 0 0 1 0\n1 0 8 4 0.1 0\n0 0 0.1\n0 0 0 1 0 0 2 3\n1 0 0 2 0 0\n2 0 0 3 0 0\n");
  ASSERT_EQ(sliding_faces.no_faces, 2);
  EXPECT_EQ(sliding_faces.line_input, 1);
  EXPECT_EQ(sliding_faces.faces[0].no_lines, 1);
  EXPECT_EQ(sliding_faces.faces[0].mesh_no, 1);
  EXPECT_EQ(sliding_faces.faces[1].no_lines, 3);
  EXPECT_DOUBLE_EQ(sliding_faces.faces[1].line[2].p2.x, 3.0);

  // SLIDE_OPTION, and DIV_OPTION of a listed face: the grid follows the line
  // elements whose material id is the CYCLIC card's DIVISION.
  read("2 0 8 3 0.1 0 0 1\n90\n");
  ASSERT_EQ(sliding_faces.no_faces, 1);
  EXPECT_EQ(sliding_faces.faces[0].moving_direction_mat_id, 8);
  read("2 0 7 -1 0.9 0 0 0\n90\n2\n12 4 0.1 1\n12 5 0.1 0\n");
  ASSERT_EQ(sliding_faces.no_faces, 2);
  EXPECT_EQ(sliding_faces.faces[0].moving_direction_mat_id, 7);
  EXPECT_EQ(sliding_faces.faces[1].moving_direction_mat_id, 0);

  // Without sliding motion no face is made.
  read("2 0 10 3 0.1 0 0 0\n90\n", 0);
  EXPECT_EQ(sliding_faces.no_faces, 0);
}

TEST_F(SlidingFaceCards, CardsThatStopTheRun) {
  struct Case {
    const char *name;
    const char *cards;
    int card;
    const char *reason;
  } cases[] = {
      {"negative pitch", "1 0 8 3 0.1 0 0 0\n-0.2 0 0\n", 7, nullptr},
      {"negative pitch of a later card", "2 0 8 3 0.1 0 2 0\n90\n1 0 8 4 0.1 0\n0 -0.1 0\n", 9, nullptr},
      {"DIVISION 0 of a later card", "2 0 8 3 0.1 0 2 0\n90\n2 0 0 4 0.1 0\n90\n", 9, "DIVISION"},
      {"NUMBER_SLIDING_FACES 0", "2 0 7 -1 0.9 0 0 0\n90\n0\n", 8, nullptr},
      {"face card DIVISION 0", "2 0 7 -1 0.9 0 0 0\n90\n1\n0 4 0.1 0\n", 9, nullptr},
      {"face card SURFACE_MAT_ID 0", "2 0 7 -1 0.9 0 0 0\n90\n1\n12 0 0.1 0\n", 9, nullptr},
      {"face card FITNESS 0.5", "2 0 7 -1 0.9 0 0 0\n90\n1\n12 4 0.5 0\n", 9, nullptr},
      {"missing face card", "2 0 7 -1 0.9 0 0 0\n90\n2\n12 4 0.1 0\n", 9, nullptr},
      {"DIV_OPTION without a moving-direction id", "2 0 0 -1 0.9 0 0 0\n90\n1\n12 4 0.1 1\n", 9, "DIV_OPTION"},
      {"SLIDE_OPTION without pre-processing", "2 0 8 3 0.1 0 0 1\n90\n", 7, "PRE_PROCESSING 1"},
      {"NO_LINES -1", "1 0 8 3 0.1 1 0 0\n0 0 0.1\n0 0 0 1 0 0 1 -1\n", 8, nullptr},
      {"MESH_NO 8", "1 0 8 3 0.1 1 0 0\n0 0 0.1\n0 0 0 1 0 0 8 1\n", 8, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string card = "Error in card No\\." + std::to_string(c.card) + " in file input";
    const std::string pattern = c.reason != nullptr ? std::string(c.reason) + "(.|\n)*" + card : card;
    EXPECT_EXIT((prepare(c.cards), job_task.PRE_PROCESSING = std::strstr(c.name, "pre-processing") ? 0 : 1,
                 read_boundary_conditions()),
                ::testing::ExitedWithCode(1), pattern);
  }
}

// The mesh passes hand the line elements of a face's id to the faces and
// ask for the base lines once the meshes are read.
TEST_F(SlidingFaceCards, MeshPassesReachTheFaces) {
  read("1 0 4 7 0.1 0 0 0\n0 0 0.2\n");
  distance_for_judgement = 1e-4;
  distance_for_judgement2 = 1e-8;
  _NODE n[3] = {};
  n[1].x = 0.1, n[2].x = 0.3;
  EXPECT_EQ(accept_sliding_line(7, 2), 1);
  EXPECT_EQ(accept_sliding_line(8, 2), 0);
  EXPECT_EQ(accept_sliding_line(7, 2), 1);
  add_sliding_line(7, 21, &n[1], &n[2], 2);
  add_sliding_line(7, 20, &n[0], &n[1], 2);
  set_up_interface_faces(nullptr, 0);
  const _SLIDING_FACE &f = sliding_faces.faces[0];
  EXPECT_EQ(f.mesh_no, 2);
  ASSERT_EQ(f.no_edges, 2);
  EXPECT_DOUBLE_EQ(f.pitch, 0.2);
  EXPECT_DOUBLE_EQ(f.delta, 0.05);
  EXPECT_DOUBLE_EQ(f.line_nodes[2].b, 0.3);  // (a, b) = (y, x) for motion along z
  _NODE *on[2] = {&n[0], &n[2]};
  EXPECT_EQ(on_interface_faces(0, on, 2), 1);
  _NODE off{};
  off.x = 0.2;
  on[1] = &off;
  EXPECT_EQ(on_interface_faces(0, on, 2), 0);
}

// The card readers admit only positive shifts and angles; the faces check
// their own record as well, so that no grid without a positive step exists.
TEST_F(SlidingFaceCards, FaceWithoutAPositiveGridStep) {
  struct Case {
    const char *name;
    _CYCLIC record;
    int division;
    const char *reason;
  } cases[] = {
      {"negative shift", {0, 1, 0, -0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, "pitch of a sliding face"},
      {"no shift", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, "needs a periodic condition"},
      {"helix", {0, 4, 0, 0, 0, 0.1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 8, "needs a periodic condition"},
      {"step below the smallest double", {0, 1, 0, 4.9e-324, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, "grid step"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    prepare("");
    EXPECT_EXIT(read_sliding_face_cards(3, c.division, 0.1, &c.record, 0), ::testing::ExitedWithCode(1), c.reason);
  }
  prepare("");
  EXPECT_EXIT(read_sliding_face_cards(3, 8, 0.1, nullptr, 0), ::testing::ExitedWithCode(1), "needs a periodic condition");
}

}  // namespace
