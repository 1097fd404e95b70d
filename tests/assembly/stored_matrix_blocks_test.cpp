// The stored-matrix accumulators: stored blocks, member codes and their weights.
#include "assembly/stored_matrix_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/binary_files_test_support.h"
#include "input/calculation.h"

namespace {

// Stored blocks and member codes for the accumulators.
struct Accumulators : BinaryFiles {
  _FFILE *matrix = nullptr;
  CALCULATION saved_calculation = calculation;
  int saved_phi = Phi_option;
  _FFILE *saved_codes = ffile_ce_matrix_members;
  std::vector<double> values;
  std::vector<int32_t> codes;
  double work[4] = {0, 0, 0, 0};

  void SetUp() override {
    BinaryFiles::SetUp();
    // The accumulators get no codes file as an argument; they reach it through this global, so it
    // has to point at the test's own file.
    ffile_ce_matrix_members = make("ce_matrix_members");
  }
  void TearDown() override {
    calculation = saved_calculation;
    Phi_option = saved_phi;
    ffile_ce_matrix_members = saved_codes;
    BinaryFiles::TearDown();
  }
  // Writes the stored values and codes gathered so far and opens the matrix file.
  void store() {
    matrix = make("system_matrices");
    ffile_open(matrix, "w");
    blocked_write(values.data(), sizeof(double), values.size(), matrix);
    ffile_close(matrix);
    // Leaves the matrix open for reading at its first value but the codes closed, because the
    // accumulators open the codes themselves.
    ffile_open(matrix, "r");
    ffile_open(ffile_ce_matrix_members, "w");
    blocked_write(codes.data(), sizeof(int32_t), codes.size(), ffile_ce_matrix_members);
    ffile_close(ffile_ce_matrix_members);
  }
  // Only collects in memory until store() runs. Values and codes go to separate files, so a block
  // may come without codes.
  void block(std::vector<double> v, std::vector<int32_t> m = {}) {
    values.insert(values.end(), v.begin(), v.end());
    codes.insert(codes.end(), m.begin(), m.end());
  }
  long position() const { return ftell(matrix->fp); }
};

TEST_F(Accumulators, ThetaStepMatrixWithoutMemberCodes) {
  // Left-hand matrix of the theta method: theta K + C / dt, for every entry.
  Phi_option = 0;
  const double theta = 0.5, dt = 0.25;
  double K[3] = {4, -2, 6};
  block({1, 3, -5});  // C
  store();
  double dst[3] = {K[0], K[1], K[2]};
  load_and_add_data_from_file(matrix, 3, 1, dst, theta, work, 1 / dt, 0);
  EXPECT_DOUBLE_EQ(dst[0], theta * 4 + 1 / dt);
  EXPECT_DOUBLE_EQ(dst[1], theta * -2 + 3 / dt);
  EXPECT_DOUBLE_EQ(dst[2], theta * 6 - 5 / dt);
  EXPECT_EQ(position(), 24);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

// The code picks the weight of a stored value. In the first block codes 0 and 7 take f, code 1
// takes 1 / f and code 2 takes 1; in the second block code 1 takes 1, code 2 takes f and the
// others add nothing. With f = 4 and keep = 2 the entry of code 1 goes from 2 + 2 / 4 = 2.5 to
// 22.5.
TEST_F(Accumulators, MemberCodesWeighTheEntries) {
  Phi_option = 1;
  calculation.dielectric = 1;
  const double f = 4, keep = 2;
  block({1, 2, 3, 5}, {0, 1, 2, 7});
  block({10, 20, 30, 50}, {0, 1, 2, 7});
  store();
  double dst[4] = {1, 1, 1, 1};
  load_and_add_data_from_file(matrix, 4, 1, dst, keep, work, f, 0);
  EXPECT_DOUBLE_EQ(dst[0], keep + f * 1);
  EXPECT_DOUBLE_EQ(dst[1], keep + 2 / f);
  EXPECT_DOUBLE_EQ(dst[2], keep + 3);
  EXPECT_DOUBLE_EQ(dst[3], keep + f * 5);
  // The first form leaves the member codes open after this block's codes.
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_READING);
  EXPECT_EQ(ftell(ffile_ce_matrix_members->fp), 16);

  // The second form reopens (rewinds) the codes and adds the next block.
  blocked_rewind(matrix);
  // Starts from ones again because the flag 1 call accumulates the first block once more; the
  // difference from dst is then the second block alone.
  double d2[4] = {1, 1, 1, 1};
  load_and_add_data_from_file(matrix, 4, 1, d2, keep, work, f, 1);
  EXPECT_DOUBLE_EQ(d2[0], dst[0]);
  EXPECT_DOUBLE_EQ(d2[1], dst[1] + 20);
  EXPECT_DOUBLE_EQ(d2[2], dst[2] + f * 30);
  EXPECT_DOUBLE_EQ(d2[3], dst[3]);
  EXPECT_EQ(position(), 64);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

TEST_F(Accumulators, EmptyProfileStillClosesTheCodes) {
  Phi_option = 1;
  calculation.dielectric = 1;
  block({1});
  store();
  load_and_add_data_from_file(matrix, 0, 1, nullptr, 1, work, 2, 1);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

// Pairs are interleaved, the first value for A and the second for B, and one code weighs both.
// Code 0 gives B[0] = 3 * 2 + 2 * 10 = 26.
TEST_F(Accumulators, ConductivityRightAndLeftForms) {
  Phi_option = 1;
  calculation.dielectric = 2;
  const double f = 2, keep = 3;
  // Right-hand form (flag 0): one block of pairs.
  block({1, 10, 2, 20, 3, 30}, {0, 1, 2});
  store();
  double A[3] = {1, 1, 1}, B[3] = {2, 2, 2};
  load_and_add_data_from_file_for_dielectric_conductivity(matrix, 3, 1, A, B, keep, work, f, 0);
  EXPECT_DOUBLE_EQ(A[0], 3 + f * 1);
  EXPECT_DOUBLE_EQ(B[0], 6 + f * 10);
  EXPECT_DOUBLE_EQ(A[1], 3);  // code 1: only scaled by keep
  EXPECT_DOUBLE_EQ(B[1], 6);
  EXPECT_DOUBLE_EQ(A[2], 3 + 3);
  EXPECT_DOUBLE_EQ(B[2], 6 + 30);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_READING);
}

// The weights of codes 0, 1, 2 depend on the block: f, 1 / f, 1 for conductivity, 0, 1, f for the
// dielectric block and 0, f, f for the gauge block. A[1] sums 0.5 * 2 + 2 / 2 + 6 + 2 * 9 = 26.
TEST_F(Accumulators, ConductivityLeftFormWithGaugeBlocks) {
  Phi_option = 1;
  calculation.dielectric = 2;
  const double f = 2, keep = 0.5;
  block({1, 91, 2, 92, 4, 94}, {0, 1, 2});                // conductivity pairs, lower values taken
  block({99, 99, 99, 99, 99, 99});                        // skipped pairs (asymmetric conductivity)
  block({5, 50, 6, 60, 7, 70}, {0, 1, 2});                // dielectric block
  block({8, 80, 9, 90, 11, 110}, {0, 1, 2});              // gauge block
  store();
  double A[3] = {2, 2, 2}, B[3] = {4, 4, 4};
  load_and_add_data_from_file_for_dielectric_conductivity(matrix, 3, 1, A, B, keep, work, f, 1);
  EXPECT_DOUBLE_EQ(A[0], 1 + f * 1);
  EXPECT_DOUBLE_EQ(B[0], 2 + f * 1);
  EXPECT_DOUBLE_EQ(A[1], 1 + 2 / f + 6 + f * 9);
  EXPECT_DOUBLE_EQ(B[1], 2 + 2 / f + 60 + f * 90);
  EXPECT_DOUBLE_EQ(A[2], 1 + 4 + f * 7 + f * 11);
  EXPECT_DOUBLE_EQ(B[2], 2 + 4 + f * 70 + f * 110);
  EXPECT_EQ(position(), 4 * 48);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

// Code 1 changes sign in the gauge block, A[0] = 2 - 3 * 4 = -10, while code 2 takes f in both
// blocks, A[1] = 9 + 15 = 24.
TEST_F(Accumulators, DielectricMatrixReadsOnFromTheOpenCodes) {
  Phi_option = 1;
  calculation.dielectric = 2;
  const double f = 3;
  block({1, 1}, {0, 0});                     // consumed by a base accumulator
  block({2, 20, 3, 30}, {1, 2});             // E
  block({4, 40, 5, 50}, {1, 2});             // gauge E
  store();
  double dst[2] = {0, 0};
  // Has to run first with flag 0: it passes the first block and its two codes, and leaves both
  // files where the E block begins.
  load_and_add_data_from_file(matrix, 2, 1, dst, 1, work, f, 0);
  double A[2] = {0, 0}, B[2] = {0, 0};
  load_and_add_data_from_file_for_dielectric_matrix(matrix, 2, 1, A, B, 0, work, f);
  EXPECT_DOUBLE_EQ(A[0], 2 - f * 4);
  EXPECT_DOUBLE_EQ(B[0], 20 - f * 40);
  EXPECT_DOUBLE_EQ(A[1], f * 3 + f * 5);
  EXPECT_DOUBLE_EQ(B[1], f * 30 + f * 50);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

// A null B goes with one value per entry instead of a pair, and dielectric 1 with no gauge block
// after E.
TEST_F(Accumulators, DielectricMatrixSingleValuesWithoutB) {
  Phi_option = 1;
  calculation.dielectric = 1;
  block({1}, {0});
  block({2, 3, 4}, {1, 2, 0});
  store();
  double dst[1] = {0};
  load_and_add_data_from_file(matrix, 1, 1, dst, 1, work, 2, 0);
  double A[3] = {0, 0, 0};
  load_and_add_data_from_file_for_dielectric_matrix(matrix, 3, 1, A, nullptr, 0, work, 2);
  EXPECT_DOUBLE_EQ(A[0], 2);
  EXPECT_DOUBLE_EQ(A[1], 6);
  EXPECT_DOUBLE_EQ(A[2], 0);
  EXPECT_EQ(position(), 32);

  // Without dielectric terms nothing is read, but the codes are closed.
  calculation.dielectric = 0;
  // Opened by hand since the call before left the codes closed; otherwise the last check would
  // hold without any closing.
  ffile_open(ffile_ce_matrix_members, "r");
  load_and_add_data_from_file_for_dielectric_matrix(matrix, 3, 1, A, nullptr, 0, work, 2);
  EXPECT_EQ(position(), 32);
  EXPECT_EQ(ffile_ce_matrix_members->state, FFILE_CLOSED);
}

// Both calls get the same seven values, once in pieces of 1 and once of 3 (3 + 3 + 1, each within
// the four doubles of work), so the results must agree. Index 6 gives 0.5 * 6 + 2 * 7 = 17.
TEST_F(Accumulators, AsymmetricPiecesOfAnySize) {
  block({1, 2, 3, 4, 5, 6, 7});
  block({1, 2, 3, 4, 5, 6, 7});
  store();
  double A[7], B[7], C[7], D[7];
  for (int i = 0; i < 7; ++i) A[i] = B[i] = C[i] = D[i] = i;
  load_and_add_data_from_file_for_asymmetric_matrix(matrix, 7, 1, A, B, 0.5, work, 2);
  load_and_add_data_from_file_for_asymmetric_matrix(matrix, 7, 3, C, D, 0.5, work, 2);
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(A[i], 0.5 * i + 2 * (i + 1));
    EXPECT_DOUBLE_EQ(B[i], A[i]);
    EXPECT_DOUBLE_EQ(C[i], A[i]);
    EXPECT_DOUBLE_EQ(D[i], A[i]);
  }
}

TEST_F(Accumulators, MissingStoredValuesStop) {
  Phi_option = 0;
  block({1, 2});
  store();
  double dst[3] = {0, 0, 0};
  EXPECT_EXIT(load_and_add_data_from_file(matrix, 3, 1, dst, 1, work, 1, 0), testing::ExitedWithCode(1),
              "file system_matrices ends before the stored matrix is complete");
  Phi_option = 1;
  codes = {0};
  ffile_open(ffile_ce_matrix_members, "w");
  blocked_write(codes.data(), 4, 1, ffile_ce_matrix_members);
  ffile_close(ffile_ce_matrix_members);
  // Back at the first value, the two doubles now suffice for two entries, and it is the single
  // code that runs out.
  blocked_rewind(matrix);
  EXPECT_EXIT(load_and_add_data_from_file(matrix, 2, 1, dst, 1, work, 1, 0), testing::ExitedWithCode(1),
              "file ce_matrix_members ends before the stored matrix is complete");
}

}  // namespace
