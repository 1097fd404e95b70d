// The face block of the binary mesh file: its layout, the round trip, and
// blocks that do not fit the run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "interfaces/sliding_face.h"
#include "mesh/meshed_model.h"
#include "mesh_io/binary_check.h"
#include "damaged_records.h"
#include "test_support.h"

namespace {

// A mesh of n edges numbered from 1. The model points into the vector's storage, so the vector
// must not be resized once the model is built.
struct Mesh {
  std::vector<_EDGE> edges;
  _MESHED_MODEL model{};
  Mesh(int n, int mesh_no) : edges(static_cast<size_t>(n)) {
    for (int k = 0; k < n; k++) edges[static_cast<size_t>(k)].number = k + 1;
    model.edges = edges.data();
    model.no_edges = n;
    model.mesh_no = static_cast<unsigned char>(mesh_no) & 7u;
  }
};

// Uses every second edge of the mesh, so n may be at most half its edge count. Base-line points
// cycle through 0, 1 and 2, the range of a two-segment base line.
_SLIDING_EDGES *side_of(Mesh &m, int n, int face) {
  auto *s = CALLOC_T<_SLIDING_EDGES>(1, "test");
  s->no_edges = n;
  s->model = &m.model;
  s->edges = CALLOC_T<_SLIDING_EDGE_POSITION>(static_cast<unsigned long>(n), "test");
  for (int k = 0; k < n; k++) {
    _EDGE *e = &m.edges[static_cast<size_t>(2 * k)];
    e->sliding_face = face;
    s->edges[k] = {e, k % 3, (k + 1) % 3, 0.1 * k, 0.1 * k + 0.05, 0.0, 0.0};
  }
  return s;
}

class FaceBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader is given only the stator's model, so the rotor, mesh 1, has to be reachable
    // through this link.
    stator_.model.next = &rotor_.model;
    for (int i = 0; i < 2; i++) {
      _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, nullptr, 0.0);
      f.division = 12;
      f.no_edges = 2;
      f.pitch = 0.5, f.delta = 0.5 / 12, f.direction = 2;
      f.first_point_edges = f.last_point_edges = 1;
      // Two segments of 12 divisions give (2 + 1) x 12 + 2 x 12 = 60 unknowns.
      f.no_added_unknowns = 60;
    }
    faces_.faces[0].fixed_edges = side_of(stator_, 10, 1);
    faces_.faces[0].moving_edges = side_of(rotor_, 12, 1);
    // Marks rotor edges 0, 2 .. 14 again, now with face 2; edges 16 .. 22 keep face 1.
    faces_.faces[1].moving_edges = side_of(rotor_, 8, 2);
  }
  void TearDown() override { free_sliding_faces(faces_); }
  // Writing releases the moving sides, so a test writes once and then works from the file.
  std::string write() {
    ffile_open(ffile_mesh_data, "wb");
    output_sliding_face_block(ffile_mesh_data, faces_);
    ffile_close(ffile_mesh_data);
    return dir_.path("mesh_data");
  }
  void read_back() {
    ffile_open(ffile_mesh_data, "rb");
    bin_begin(ffile_mesh_data);
    input_sliding_face_block(ffile_mesh_data, &stator_.model, faces_);
    bin_end(ffile_mesh_data);
    ffile_close(ffile_mesh_data);
  }
  qvtest::RunDirectory dir_;
  Mesh stator_{30, 0}, rotor_{30, 1};
  _SLIDING_FACES faces_{};
};

TEST_F(FaceBlock, RoundTrip) {
  // Face 1 takes 48 + (8 + 320) + (8 + 384) = 768 bytes, face 2 takes 48 + 4 + (8 + 256) = 316,
  // and the face count 4.
  const std::string path = write();
  // 4 + per face 48 + per side 4 (+ 4 and 32 per edge when it has edges).
  EXPECT_EQ(std::filesystem::file_size(path), 1088u);
  // What the block released: the moving sides and the fixed side's edges.
  EXPECT_EQ(faces_.faces[0].moving_edges, nullptr);
  EXPECT_EQ(faces_.faces[0].fixed_edges->edges, nullptr);
  // Clearing the marks and the pitch shows that the values checked below come from the file.
  for (_EDGE &e : rotor_.edges) e.sliding_face = 0;
  faces_.faces[0].pitch = 0.0;
  read_back();
  const _SLIDING_FACE &a = faces_.faces[0], &b = faces_.faces[1];
  EXPECT_DOUBLE_EQ(a.pitch, 0.5);
  EXPECT_EQ(a.no_added_unknowns, 60);
  ASSERT_NE(a.fixed_edges, nullptr);
  ASSERT_NE(a.moving_edges, nullptr);
  EXPECT_EQ(b.fixed_edges, nullptr);
  ASSERT_NE(b.moving_edges, nullptr);
  EXPECT_EQ(a.fixed_edges->no_edges, 10);
  EXPECT_EQ(a.moving_edges->no_edges, 12);
  EXPECT_EQ(b.moving_edges->model, &rotor_.model);
  EXPECT_EQ(b.moving_edges->no_edges, 8);
  // Record 4 was built from edge 2 x 4 = 8 with points 4 % 3 = 1 and 5 % 3 = 2, ending at 0.4 +
  // 0.05.
  const _SLIDING_EDGE_POSITION &p = a.moving_edges->edges[4];
  EXPECT_EQ(p.edge, &rotor_.edges[8]);
  EXPECT_EQ(p.start_point, 1);
  EXPECT_EQ(p.end_point, 2);
  EXPECT_DOUBLE_EQ(p.end_position, 0.45);
  EXPECT_EQ(rotor_.edges[20].sliding_face, 1);
  EXPECT_EQ(rotor_.edges[2].sliding_face, 2);
}

// A block that does not fit the run stops with the file named.
TEST_F(FaceBlock, BlocksThatDoNotFitTheRun) {
  // Offsets are in bytes: face 1 starts at 4, its fixed side at 52 and that side's first edge
  // record at 60.
  const qvtest::DamagedInt cases[] = {
      {"face count", 0, 3, "3 sliding faces"},
      {"division", 8, 7, "DIVISION 7"},
      {"no base line", 4, 0, "base line of 0 segments"},
      {"direction", 4 + 32, 5, "no positive pitch"},
      {"side count beyond the mesh", 52, 31, "edges of a sliding-face side"},
      {"mesh number", 56, 4, "names mesh 4"},
      {"edge number", 60, 31, "names edge 31"},
      {"base-line point", 68, 3, "base-line point 3"},
  };
  const std::string path = write();
  qvtest::expect_each_damage_stops(path, cases, [this] { read_back(); });
  // Byte 700 falls inside the tenth edge record of face 1's moving side, whose records start at
  // 388.
  qvtest::write_text(path, qvtest::read_text(path).substr(0, 700));
  EXPECT_EXIT(read_back(), ::testing::ExitedWithCode(1), "mesh_data");
}

}  // namespace
