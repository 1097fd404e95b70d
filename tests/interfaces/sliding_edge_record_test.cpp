// The sliding-edge record that follows each solution record: its layout,
// the round trip into the moving sides, and records that do not fit the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "interfaces/sliding_face.h"
#include "mesh/meshed_model.h"
#include "mesh_io/binary_check.h"
#include "damaged_records.h"
#include "test_support.h"

namespace {

class EdgeRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Face 1 has a moving side of two edges holding 3 and 1 entries; face 2
    // has none.
    append_sliding_faces(faces_, 2, nullptr, 0.0);
    auto *side = CALLOC_T<_SLIDING_EDGES>(1, "test");
    side->no_edges = 2;
    side->edges = CALLOC_T<_SLIDING_EDGE_POSITION>(2, "test");
    side->edges[0].edge = &edges_[0];
    side->edges[1].edge = &edges_[1];
    faces_.faces[0].moving_edges = side;
    entries_[0] = {{0.25, 7, A_EDGE}, {-0.5, 9, A_EDGE}, {0.25, 12, A_EDGE}};
    entries_[1] = {{1.0, 3, A_EDGE}};
    for (int k = 0; k < 2; k++) {
      potentials_[k].count = static_cast<int>(entries_[k].size());
      potentials_[k].variables = entries_[k].data();
      edges_[k].potential = &potentials_[k];
    }
  }
  void TearDown() override { free_sliding_faces(faces_); }
  std::string write() {
    ffile_open(ffile_solutions, "wb");
    output_sliding_edge_potentials(faces_, ffile_solutions);
    ffile_close(ffile_solutions);
    return dir_.path("solutions");
  }
  void read_back(int values, int values_per_unknown = 1) {
    ffile_open(ffile_solutions, "rb");
    bin_begin(ffile_solutions);
    input_sliding_edge_potentials(faces_, ffile_solutions, values, values_per_unknown);
    bin_end(ffile_solutions);
    ffile_close(ffile_solutions);
  }
  qvtest::RunDirectory dir_;
  _SLIDING_FACES faces_{};
  _EDGE edges_[2]{};
  _POTENTIAL potentials_[2]{};
  std::vector<_VARIABLE> entries_[2];
};

TEST_F(EdgeRecord, RoundTrip) {
  const std::string path = write();
  // Face 1: 4 + 4 + (4 + 3 x 16) + (4 + 16); face 2: 4.
  EXPECT_EQ(std::filesystem::file_size(path), 84u);
  for (_EDGE &e : edges_) e.potential = nullptr;
  read_back(12);
  const _SLIDING_EDGES *side = faces_.faces[0].moving_edges;
  EXPECT_EQ(side->no_variables, 4);
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    const _POTENTIAL *p = edges_[k].potential;
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, static_cast<int>(entries_[k].size()));
    for (int j = 0; j < p->count; j++) {
      EXPECT_EQ(p->variables[j].no, entries_[k][static_cast<size_t>(j)].no);
      EXPECT_EQ(p->variables[j].type, A_EDGE);
      EXPECT_DOUBLE_EQ(p->variables[j].coefficient, entries_[k][static_cast<size_t>(j)].coefficient);
    }
  }
  EXPECT_EQ(faces_.faces[1].moving_edges, nullptr);
}

// A restart passes over the records of an earlier run: the skip ends where
// the record ends, and a cut-short record stops naming the file.
TEST_F(EdgeRecord, SkipPassesOneRecord) {
  const std::string path = write();
  ffile_open(ffile_solutions, "rb");
  bin_begin(ffile_solutions);
  skip_read_sliding_edge_potentials(faces_, ffile_solutions);
  EXPECT_EQ(bin_left(ffile_solutions), 0);
  bin_end(ffile_solutions);
  ffile_close(ffile_solutions);
  qvtest::write_text(path, qvtest::read_text(path).substr(0, 60));
  EXPECT_EXIT(
      {
        ffile_open(ffile_solutions, "rb");
        bin_begin(ffile_solutions);
        skip_read_sliding_edge_potentials(faces_, ffile_solutions);
      },
      ::testing::ExitedWithCode(1), "solutions");
}

// A record that does not fit the run stops with the file named.
TEST_F(EdgeRecord, RecordsThatDoNotFitTheRun) {
  const qvtest::DamagedInt cases[] = {
      {"edge count", 0, 3, "gives 3 edges to face 1"},
      {"entry total", 4, 1000, "sliding-edge entry count"},
      {"potential longer than the total", 8, 5, "sliding-edge potential length"},
      {"unknown beyond the records", 16, 13, "names unknown 13"},
      {"unknown 0", 16, 0, "names unknown 0"},
      {"entry type", 12, PHI_NODE, "of type"},
  };
  const std::string path = write();
  qvtest::expect_each_damage_stops(path, cases, [this] { read_back(12); });
  qvtest::write_text(path, qvtest::read_text(path).substr(0, 40));
  EXPECT_EXIT(read_back(12), ::testing::ExitedWithCode(1), "solutions");
}

// The complex records of AC runs hold two values per unknown: 24 values
// are 12 unknowns, so unknown 13 lies beyond them.
TEST_F(EdgeRecord, ComplexRecordsHoldTwoValuesPerUnknown) {
  const qvtest::DamagedInt cases[] = {{"unknown beyond the complex records", 16, 13, "names unknown 13"}};
  const std::string path = write();
  qvtest::expect_each_damage_stops(path, cases, [this] { read_back(24, 2); });
  read_back(24, 2);
  EXPECT_EQ(edges_[0].potential->variables[2].no, 12);
}

}  // namespace

// Harmonics: each moving-side edge is one value of its own, its potential
// over the record's solution; afterwards it reads its own unknown after the
// system's (face 2, without a moving side, takes no slot).
TEST_F(EdgeRecord, HarmonicsTransformTheMovingEdgesValues) {
  EXPECT_EQ(sliding_edge_fft_count(faces_), 2);
  std::vector<double> x(12);
  for (int i = 0; i < 12; i++) x[static_cast<size_t>(i)] = 1.0 + i;
  double values[4] = {-1.0, -1.0, -1.0, -1.0};
  calculate_sliding_edge_potentials_fft(faces_, x.data(), values, 2);
  EXPECT_DOUBLE_EQ(values[0], 0.25 * 7 - 0.5 * 9 + 0.25 * 12);
  EXPECT_DOUBLE_EQ(values[2], 3.0);
  EXPECT_DOUBLE_EQ(values[1], -1.0);
  set_sliding_edge_potentials_fft(faces_, 1000);
  for (int k = 0; k < 2; k++) {
    const _POTENTIAL *p = edges_[k].potential;
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, 1);
    EXPECT_EQ(p->variables[0].no, 1001 + k);
    EXPECT_EQ(p->variables[0].type, A_EDGE);
    EXPECT_DOUBLE_EQ(p->variables[0].coefficient, 1.0);
  }
}
