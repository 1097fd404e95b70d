/*
 * Checks how a sparse matrix stored row by row goes to the file source_matrix, comes back, and is
 * subtracted from a load vector. The fixture gives each test its own run directory and resets the
 * shared globals afterwards. Malformed files are written as raw bytes and must end the reader with
 * exit code 1 and a message naming the file.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coils/source_h_matrix.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "sources/source_settings.h"
#include "test_support.h"

namespace {

class SourceMatrixFile : public ::testing::Test {
 public:
  // cg_iteration may have pointed at a local of the test body, which is gone by now, so the
  // pointer must not outlive the test.
  ~SourceMatrixFile() override {
    Direct_Current = 0;
    cg_iteration = saved_;
    no_source_variables = 0;
  }
  void Write(const std::vector<int32_t> &ints, const std::vector<double> &doubles) {
    std::string bytes(reinterpret_cast<const char *>(ints.data()), ints.size() * 4);
    bytes.append(reinterpret_cast<const char *>(doubles.data()), doubles.size() * 8);
    qvtest::write_text(run_.path("source_matrix"), bytes);
  }
  qvtest::RunDirectory run_;
  _CG_ITERATION *saved_ = cg_iteration;
};
using SourceMatrixFileDeath = SourceMatrixFile;

// Three unknowns, two source variables: rows {1: 2.0}, {}, {1: -1.0, 2: 0.5}.
const int kStarts[4] = {0, 1, 1, 3};
// Columns count from 1 while row starts are offsets from 0: the last row starts at 1 and ends
// before 3, so it owns entries 1 and 2.
const int kIndex[3] = {1, 1, 2};
const double kValues[3] = {2.0, -1.0, 0.5};

TEST_F(SourceMatrixFile, WrittenAndReadBack) {
  write_source_h_matrix(3, 2, 3, kStarts, kIndex, kValues);
  EXPECT_EQ(source_matrix_length, 3);
  // Two counts, four row starts, three columns and three doubles, packed without padding: 60
  // bytes.
  EXPECT_EQ(qvtest::read_text(run_.path("source_matrix")).size(), 8u + 16u + 12u + 24u);
  SOURCE_H_MATRIX *h = read_source_h_matrix(3);
  EXPECT_EQ(no_source_variables, 2);
  ASSERT_EQ(h->length, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h->p_ksum[i], kStarts[i]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(h->matrix[k], kValues[k]);
  // load -= H A_source.
  const double A[2] = {10.0, 4.0};
  // The last row gives -1.0 * 10 + 0.5 * 4 = -8, so its load becomes 9; the empty row keeps 1.
  double load[3] = {1.0, 1.0, 1.0};
  subtract_source_h_product(3, h, A, load);
  EXPECT_EQ(load[0], 1.0 - 20.0);
  EXPECT_EQ(load[1], 1.0);
  EXPECT_EQ(load[2], 1.0 + 10.0 - 2.0);
  free_source_h_matrix(h);
  free_source_h_matrix(nullptr);
}

TEST_F(SourceMatrixFile, DirectCurrentFileHoldsOnlyTheCount) {
  Direct_Current = 1;
  write_source_h_matrix(3, 7, 0, nullptr, nullptr, nullptr);
  const std::string bytes = qvtest::read_text(run_.path("source_matrix"));
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(*reinterpret_cast<const int32_t *>(bytes.data()), 7);
}

TEST_F(SourceMatrixFileDeath, DamagedFilesAreRefused) {
  struct Case {
    const char *what;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
  };
  // Sound integers would be the counts 2 and 3, starts 0, 1, 1, 3 and columns 1, 1, 2; each case
  // departs from them as its label says.
  const std::vector<Case> cases = {
      {"truncated", {2, 3, 0, 1, 1, 3, 1, 1}, {}},
      {"count larger than the file", {2, 1000000, 0, 1, 1, 3, 1, 1, 2}, {2.0, -1.0, 0.5}},
      {"negative count", {-2, 3, 0, 1, 1, 3, 1, 1, 2}, {2.0, -1.0, 0.5}},
      {"column beyond the variables", {2, 3, 0, 1, 1, 3, 1, 1, 3}, {2.0, -1.0, 0.5}},
      {"column zero", {2, 3, 0, 1, 1, 3, 0, 1, 2}, {2.0, -1.0, 0.5}},
      {"rows not ascending", {2, 3, 0, 2, 1, 3, 1, 1, 2}, {2.0, -1.0, 0.5}},
      {"last row start not L", {2, 3, 0, 1, 1, 2, 1, 1, 2}, {2.0, -1.0, 0.5}},
      {"columns not ascending in a row", {2, 3, 0, 1, 1, 3, 1, 2, 1}, {2.0, -1.0, 0.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.ints, c.doubles);
    // The exit happens in a child process, so the loop goes on to the next case.
    EXPECT_EXIT(read_source_h_matrix(3), testing::ExitedWithCode(1), "source_matrix");
  }
}

// With REGULARIZATION on the regularization matrices must follow the source
// H matrix: a file without them is refused naming it, and without
// REGULARIZATION nothing may follow.
TEST_F(SourceMatrixFileDeath, RegularizationBlockMustMatchTheRun) {
  _CG_ITERATION control{};
  control.REGULARIZATION = 1;
  cg_iteration = &control;
  write_source_h_matrix(3, 2, 3, kStarts, kIndex, kValues);
  EXPECT_EXIT(read_source_h_matrix(3), testing::ExitedWithCode(1), "source_matrix");
  cg_iteration = saved_;
  // The extra 7 makes the file 64 bytes where its counts call for 60.
  Write({2, 3, 0, 1, 1, 3, 1, 1, 2, 7}, {2.0, -1.0, 0.5});
  EXPECT_EXIT(read_source_h_matrix(3), testing::ExitedWithCode(1), "source_matrix");
}

}  // namespace
