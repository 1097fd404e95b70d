// The sparse matrix record: products, insertion, transposition, norms and the
// binary record; the matrix dumps.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "solver_fixture.h"
#include "solvers/ic_factorisation.h"
#include "solvers/matrix_dumps.h"
#include "solvers/solver_kernels.h"

using namespace qv_test;

namespace {

using SparseMatrixTest = SolverTest;

// The product is subtracted from y, so 10 - 3 * 2 leaves 4. Starting from zero, the 3 x 3 case
// gives the negated product: the single stored coupling (3, 1) must act in both rows, adding 1 * 3
// to row 1 and 1 * 1 to row 3, for 7, 10 and 19.
TEST_F(SparseMatrixTest, SymmetricMinusProduct) {
  // One row: y -= a x.
  _SYSTEM_EQUATION *one = make_system(from_dense({{3}}, {0}), 0);
  double x = 2, y = 10;
  minus_product_of_matrix_and_vector_for_symmetric_profile(1, one->matrix, &x, &y);
  EXPECT_EQ(y, 4);
  system_equation_free(&one);
  // Whole 3 x 3 against the dense product; a row without couplings included.
  std::vector<std::vector<double>> a = {{4, 0, 1}, {0, 5, 0}, {1, 0, 6}};
  _SYSTEM_EQUATION *s = make_system(from_dense(a, {0, 0, 0}), 0);
  EXPECT_EQ(s->matrix->profile->no_elements_in_rows[1], 0);
  double xv[3] = {1, 2, 3}, yv[3] = {0, 0, 0};
  minus_product_of_matrix_and_vector_for_symmetric_profile(3, s->matrix, xv, yv);
  EXPECT_EQ(yv[0], -7);
  EXPECT_EQ(yv[1], -10);
  EXPECT_EQ(yv[2], -19);
  EXPECT_EQ(s->matrix->profile->index[0], 1);  // columns back to 1-based
  system_equation_free(&s);
}

// c_MatrixIndices shifts the columns to 0-based in place and fortran_MatrixIndices shifts them
// back. A copy is therefore taken first, over all 2 * 5 - 1 = 9 entries.
TEST_F(SparseMatrixTest, IndexShiftRoundTrip) {
  _SYSTEM_EQUATION *s = make_system(laplacian_1d(5), 0);
  std::vector<int> before(s->matrix->profile->index, s->matrix->profile->index + 9);
  c_MatrixIndices(s->matrix);
  EXPECT_EQ(s->matrix->profile->index[0], 0);
  fortran_MatrixIndices(s->matrix);
  for (int p = 0; p < 9; p++) EXPECT_EQ(s->matrix->profile->index[p], before[p]);
  system_equation_free(&s);
}

// One lower profile serves both arrays: lower[p] holds entry (i, j) and upper[p] its mirror (j,
// i).
TEST_F(SparseMatrixTest, AsymmetricInsertionAndProduct) {
  // Lower profile of a full 3 x 3 pattern.
  int rp[4] = {0, 1, 3, 6}, index[6] = {1, 1, 2, 1, 2, 3};
  double lower[6] = {}, upper[6] = {};
  // Row 2 starts at position 1 and its diagonal is at position 2. A diagonal value is written to
  // both arrays.
  addValue_in_asymmetric_matrix(2, 2, 5.0, lower, upper, rp, index);
  EXPECT_EQ(lower[2], 5.0);
  EXPECT_EQ(upper[2], 5.0);
  // Entry (1, 3) is looked up as row 3, column 1, which is position 3, and goes to upper only.
  addValue_in_asymmetric_matrix(1, 3, 7.0, lower, upper, rp, index);  // above the diagonal
  EXPECT_EQ(upper[3], 7.0);
  EXPECT_EQ(lower[3], 0.0);
  addValue_in_asymmetric_matrix(3, 1, 2.0, lower, upper, rp, index);
  EXPECT_EQ(lower[3], 2.0);
  // The symmetric form sets both halves from the call with i >= j. Ignoring i < j keeps a pair
  // that is visited in both orders from being added twice.
  symmetric_addValue_in_asymmetric_matrix(1, 2, 9.0, lower, upper, rp, index);  // i < j: nothing
  EXPECT_EQ(lower[1], 0.0);
  symmetric_addValue_in_asymmetric_matrix(2, 1, 9.0, lower, upper, rp, index);
  EXPECT_EQ(lower[1], 9.0);
  EXPECT_EQ(upper[1], 9.0);
  // Row 4 holds only its diagonal, so (4, 1) has no position and the insertion exits. EXPECT_EXIT
  // runs the call in a child process, so the test itself goes on.
  int rp4[5] = {0, 1, 3, 6, 7}, index4[7] = {1, 1, 2, 1, 2, 3, 4};
  double lower4[7] = {}, upper4[7] = {};
  EXPECT_EXIT(addValue_in_asymmetric_matrix(4, 1, 1.0, lower4, upper4, rp4, index4), ::testing::ExitedWithCode(1),
              "Location error in matrix i=4, j=1");
}

// A full row is gathered from both halves: row 2 takes its columns 1 and 2 from the lower array
// and column 3 from the upper value stored under row 3. The stored 16, 24 and 88 are listed as 2,
// 3 and 11, an eighth of each. The 80 belongs to row 1 and must not appear.
TEST_F(SparseMatrixTest, RowListingOfAsymmetricMatrix) {
  // The system lives on the stack and only lends its asymmetric flag to the creation, so just the
  // matrix is freed at the end.
  _SYSTEM_EQUATION sys{};
  sys.asymmetric = 1;
  _SPARSE_MATRIX *A = sparse_matrix_create(3, 5, &sys, cg_iteration);
  int rp[4] = {0, 1, 3, 5}, index[5] = {1, 1, 2, 2, 3};
  double lower[5] = {8, 16, 24, 32, 40}, upper[5] = {8, 80, 24, 88, 40};
  for (int i = 0; i < 4; i++) A->profile->row_head_pointers[i] = rp[i];
  for (int p = 0; p < 5; p++) A->profile->index[p] = index[p], A->matrix_lower[p] = lower[p], A->matrix_upper[p] = upper[p];
  FILE *fp = tmpfile();
  print_matrix_row(A, 2, fp);
  std::string text = stream_text(fp);
  fclose(fp);
  char expected[256];
  snprintf(expected, sizeof expected, "****** Matrix elemernts row=%d *********\n %d   %30.20e\n %d   %30.20e\n %d   %30.20e\n", 2,
           1, 2.0, 2, 3.0, 3, 11.0);
  EXPECT_EQ(text, expected);
  free_sparse_matrix(&A);
}

// Here the rows hold both triangles, with 1-based columns, and nothing is mirrored: 10 - (1 + 2) =
// 7 and 10 - (3 + 4) = 3.
TEST_F(SparseMatrixTest, RawFullRowProduct) {
  int rp[3] = {0, 2, 4}, index[4] = {1, 2, 1, 2};
  double v[4] = {1, 2, 3, 4}, x[2] = {1, 1}, y[2] = {10, 10};
  minus_product_of_matrix_and_vector_for_asymmetric_profile(2, v, rp, index, x, y);
  EXPECT_EQ(y[0], 7);
  EXPECT_EQ(y[1], 3);
}

// The transposition derives the upper rows from the lower ones, with the diagonal first in each
// row and not counted in no_elements_in_rows_upper. A diagonal matrix therefore has zero counts
// but row heads that still advance by one.
TEST_F(SparseMatrixTest, TranspositionOfDiagonalAndFullPattern) {
  _SYSTEM_EQUATION *d = make_system(from_dense({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {0, 0, 0}), 0);
  // The work array holds n + 1 integers and can be used again for the second matrix.
  int work[4];
  matrix_transposition(3, d->matrix, work);
  _MATRIX_PROFILE *p = d->matrix->profile;
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->no_elements_in_rows_upper[i], 0);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(p->row_head_pointers_upper[i], i);
  system_equation_free(&d);
  _SYSTEM_EQUATION *f = make_system(from_dense({{1, 2, 3}, {2, 4, 5}, {3, 5, 6}}, {0, 0, 0}), 0);
  matrix_transposition(3, f->matrix, work);
  p = f->matrix->profile;
  // Upper row 0: diagonal, then columns 2 and 3.
  EXPECT_EQ(p->no_elements_in_rows_upper[0], 2);
  EXPECT_EQ(p->index_upper[0], 1);
  EXPECT_EQ(p->index_upper[1], 2);
  EXPECT_EQ(p->index_upper[2], 3);
  // Position 2 is the third entry of upper row 0, the value 3 that the lower profile keeps in row
  // 3, column 1.
  EXPECT_EQ(f->matrix->matrix_upper[2], 3);
  system_equation_free(&f);
}

// With scaling on, each component is multiplied by its D before squaring: (2 * 1)^2 + (3 * 1)^2 =
// 13.
TEST_F(SparseMatrixTest, WeightedNorms) {
  _SYSTEM_EQUATION *s = make_system(laplacian_1d(2), 0);
  s->matrix->D[0] = 2;
  s->matrix->D[1] = 3;
  double x[2] = {1, 1};
  EXPECT_EQ(vector_norm2(2, s->matrix, x), 13);
  // Complex vectors interleave real and imaginary parts, so these are 1 + i and 2i, with squared
  // moduli 2 and 4.
  double xc[4] = {1, 1, 0, 2};
  EXPECT_EQ(vector_norm2_complex(2, s->matrix, xc), 2 * 4 + 4 * 9);
  // Without scaling D is ignored and the sum is 1 + 1.
  s->matrix->scaling = 0;
  EXPECT_EQ(vector_norm2(2, s->matrix, x), 2);
  system_equation_free(&s);
}

// The added block owns no separate storage: its pointers continue into the main matrix's arrays.
// The five rows store 1, 2, 2, 2 and 2 entries, so three main rows take 5 positions and the two
// added rows the other 4.
TEST_F(SparseMatrixTest, AddedBlockContinuesTheMainArrays) {
  qv_grid::LowerSystem S = laplacian_1d(5);
  // These globals must be set before the matrix and its block are created. The fixture does not
  // reset them, so the test clears them right afterwards.
  sliding_matrix_run = 1;
  sliding_no_unknowns = 2;
  controls.renumbering = 0;
  _SYSTEM_EQUATION *s = make_system(S, 0);  // 5 rows: 3 main and 2 added
  _SPARSE_MATRIX *A = s->matrix;
  // The matrix was created with all five rows to make room for the block. It is now cut down to
  // its main part.
  A->n = 3;
  A->no_entries = 5;
  _SPARSE_MATRIX *B = added_matrix_create(A, 9, 0, cg_iteration);
  sliding_matrix_run = 0;
  sliding_no_unknowns = 0;
  EXPECT_EQ(A->next, B);
  EXPECT_EQ(B->n, 2);
  EXPECT_EQ(B->allocated_entries, 4);
  EXPECT_EQ(B->matrix_lower, A->matrix_lower + 5);
  EXPECT_EQ(B->D, A->D + 3);
  EXPECT_EQ(B->profile->index, A->profile->index + 5);
  EXPECT_EQ(B->profile->row_head_pointers, A->profile->row_head_pointers + 3);
  B->no_entries = 4;
  EXPECT_EQ(sparse_matrix_positions(A), 9);
  // Scale the whole matrix, then undo the scaling of the added rows only.
  s->matrix->scaling = 1;
  sparse_matrix_preconditioning(A, s, &controls);
  EXPECT_EQ(B->scaled, 1);
  inverse_scaling(A);
  EXPECT_EQ(B->scaled, 0);
  // Scaling and unscaling may each round, so the values are compared within a few units in the
  // last place.
  for (int p = 5; p < 9; p++) EXPECT_DOUBLE_EQ(A->matrix_lower[p], S.values[p]);
  EXPECT_DOUBLE_EQ(A->matrix_lower[4], 1.0);  // main diagonal stays scaled
  system_equation_free(&s);
}

// Adds a binary stream for matrix records. The name given to it matters, since the reader's error
// message repeats it.
class RecordTest : public SolverTest {
 protected:
  _FFILE *file = nullptr;
  // The base set-up comes first, because building a matrix needs its solver controls. TearDown
  // runs in the opposite order.
  void SetUp() override {
    SolverTest::SetUp();
    file = ffile_create("matrix_record", FFILE_BINARY);
    file->fp = tmpfile();
    file->state = FFILE_WRITING;
  }
  void TearDown() override {
    fclose(file->fp);
    FREE(&file->name, "ffile->name");
    FREE(&file, "ffile");
    SolverTest::TearDown();
  }
};

TEST_F(RecordTest, AsymmetricScaledFactorisedRoundTrip) {
  qv_grid::LowerSystem S = from_dense({{4, 1, 0}, {1, 5, 2}, {0, 2, 6}}, {0, 0, 0});
  // Position 3 is where row 3 starts, so the inserted column 1 keeps the row ascending: 1, 2, 3.
  // The last row head must grow from 5 to 6 with it.
  S.index.insert(S.index.begin() + 3, 1);  // add the (3, 1) position: 6 entries
  S.values.insert(S.values.begin() + 3, 0.5);
  S.row_head_pointers[3] = 6;
  _SYSTEM_EQUATION sys{};
  sys.asymmetric = 1;
  sys.n = 3;
  _SPARSE_MATRIX *A = sparse_matrix_create(3, 6, &sys, cg_iteration);
  for (int i = 0; i <= 3; i++) A->profile->row_head_pointers[i] = S.row_head_pointers[i];
  for (int p = 0; p < 6; p++) {
    A->profile->index[p] = S.index[p];
    A->matrix_lower[p] = S.values[p];
    // The lower and upper arrays differ in sign, and L and U by an offset, so swapped arrays would
    // show. The values are exact in binary, which allows exact comparison after reading.
    A->matrix_upper[p] = -S.values[p];
    A->L[p] = p + 0.5;
    A->U[p] = p - 0.5;
  }
  for (int i = 0; i < 3; i++) A->D[i] = A->Diag[i] = i + 1.25;
  A->scaled = A->factorized = 1;
  A->block_factor = -1;
  write_sparse_matrix(file, A);
  // The record takes 344 bytes. The last group is 30 doubles: four arrays of one value per entry
  // and two of one value per row.
  EXPECT_EQ(ftell(file->fp), 12 * 4 + 8 + (8 + 4 * 4 + 4 * 6) + (6 + 6 + 3 + 6 + 3 + 6) * 8);
  rewind(file->fp);
  _SPARSE_MATRIX *B = read_sparse_matrix(file, nullptr);
  EXPECT_EQ(B->n, 3);
  EXPECT_EQ(B->no_entries, 6);
  EXPECT_EQ(B->asymmetric, 1);
  EXPECT_EQ(B->block_factor, -1);
  for (int p = 0; p < 6; p++) {
    EXPECT_EQ(B->profile->index[p], A->profile->index[p]);
    EXPECT_EQ(B->matrix_lower[p], A->matrix_lower[p]);
    EXPECT_EQ(B->matrix_upper[p], A->matrix_upper[p]);
    EXPECT_EQ(B->L[p], A->L[p]);
    EXPECT_EQ(B->U[p], A->U[p]);
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(B->D[i], A->D[i]);
    EXPECT_EQ(B->Diag[i], A->Diag[i]);
    // The expected count is worked out from A's row heads, since this test never fills A's own
    // no_elements_in_rows.
    EXPECT_EQ(B->profile->no_elements_in_rows[i], A->profile->row_head_pointers[i + 1] - A->profile->row_head_pointers[i] - 1);
  }
  free_sparse_matrix(&A);
  free_sparse_matrix(&B);
  EXPECT_EQ(B, nullptr);
}

// The two damaged records are read in child processes, so each exit is checked without ending the
// test.
TEST_F(RecordTest, ShortOrCorruptRecordStopsNamingTheFile) {
  _SYSTEM_EQUATION *s = make_system(laplacian_1d(4), 0);
  write_sparse_matrix(file, s->matrix);
  long size = ftell(file->fp);
  // Cut the file short.
  fflush(file->fp);
  // The buffer is flushed first, so the file holds the whole record before its last 8 bytes, one
  // double, are cut off.
  ASSERT_EQ(ftruncate(fileno(file->fp), size - 8), 0);
  rewind(file->fp);
  EXPECT_EXIT(read_sparse_matrix(file, nullptr), ::testing::ExitedWithCode(1), "matrix_record is shorter");
  // A column outside its row.
  rewind(file->fp);
  // Row 2 of the lower profile may only hold columns 1 and 2. Column 4 exists in the matrix but
  // lies right of that row's diagonal.
  s->matrix->profile->index[1] = 4;
  // Writing the full record again over the cut one restores its length, which leaves the bad
  // column as the only error.
  write_sparse_matrix(file, s->matrix);
  rewind(file->fp);
  EXPECT_EXIT(read_sparse_matrix(file, nullptr), ::testing::ExitedWithCode(1), "bad profile");
  system_equation_free(&s);
}

// Gives each test a directory of its own for the dump files, so files of earlier runs cannot mix
// with appended output.
class DumpTest : public SolverTest {
 protected:
  std::string dir;
  char *saved = nullptr;
  void SetUp() override {
    SolverTest::SetUp();
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qv_dumps_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    saved = run_directory;
    // run_directory points into the buffer of dir, so dir must stay unchanged until TearDown puts
    // the saved pointer back.
    run_directory = dir.data();
    reset_matrix_dumps();
  }
  void TearDown() override {
    run_directory = saved;
    reset_matrix_dumps();
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    SolverTest::TearDown();
  }
  // A file that cannot be opened reads as an empty string.
  std::string file(const char *name) {
    std::ifstream in(dir + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(DumpTest, MatrixMarketOfOneByOne) {
  _SYSTEM_EQUATION *s = make_system(from_dense({{2.5}}, {1}), 0);
  write_matrix_Matrix_Market_format(1, s->matrix);
  char line[64];
  // The expected line is built with the same number format, so the test need not spell out the
  // digits of the exponent.
  snprintf(line, sizeof line, "%d  %d  %23.15e\n", 1, 1, 2.5);
  EXPECT_EQ(file("matrix_mm.mtx"), std::string("%%MatrixMarket matrix coordinate real general\n1  1  1\n") + line + "\n");
  system_equation_free(&s);
}

// The profile stores three entries, but the general format needs both halves: 2 diagonals and the
// coupling as (2, 1) and (1, 2) make 4.
TEST_F(DumpTest, SymmetricTwoByTwoListsTheCouplingTwiceAndAppends) {
  _SYSTEM_EQUATION *s = make_system(from_dense({{2, 1}, {1, 3}}, {1, -1}), 0);
  write_matrix_Matrix_Market_format(2, s->matrix);
  write_RHS_Matrix_Market_format(2, s->RHS);
  std::string m = file("matrix_mm.mtx");
  EXPECT_NE(m.find("\n2  2  4\n"), std::string::npos);
  char l1[64], l2[64];
  snprintf(l1, sizeof l1, "%d  %d  %23.15e\n", 2, 1, 1.0);
  snprintf(l2, sizeof l2, "%d  %d  %23.15e\n", 1, 2, 1.0);
  EXPECT_NE(m.find(std::string(l1) + l2), std::string::npos);
  int lines = 0;
  for (char c : m) lines += c == '\n';
  // Two header lines, four entries and the closing blank line.
  EXPECT_EQ(lines, 2 + 4 + 1);
  write_matrix_Matrix_Market_format(2, s->matrix);
  std::string twice = file("matrix_mm.mtx");
  // The second dump appends a complete copy, header included, instead of replacing the first.
  EXPECT_EQ(twice, m + m);
  char r[64];
  snprintf(r, sizeof r, " %d   %23.15e\n", 2, -1.0);
  EXPECT_NE(file("RHS_mm.mtx").find(std::string("%%MatrixMarket vector coordinate real general\n2\n")), std::string::npos);
  EXPECT_NE(file("RHS_mm.mtx").find(r), std::string::npos);
  write_matrix_data(2, s->matrix);
  // This dump counts the 3 stored entries, not the 4 of the full matrix. The 39 characters cover
  // the heading and the start of the first row.
  EXPECT_EQ(file("matrix.dat").substr(0, 39), "Matrix: dimension=2, no_nonzeros = 3\n1 ");
  write_RHS_debug(2, s->RHS);
  EXPECT_EQ(file("RHS.dat").substr(0, 2), "2\n");
  system_equation_free(&s);
}

// The stored columns 1 and 3 of the last row are listed as 0 and 2. The count 4 is that of the
// lower profile, three diagonals and one coupling.
TEST_F(DumpTest, ProfileListingShowsZeroBasedColumns) {
  _SYSTEM_EQUATION *s = make_system(from_dense({{1, 0, 1}, {0, 1, 0}, {1, 0, 1}}, {0, 0, 0}), 0);
  write_matrix_profile_debug(ffile_check, 3, s->matrix->profile);
  EXPECT_EQ(check_text(), "Matrix: dimension=3, no_nonzeros = 4\n     row-0   0\n     row-1   1\n     row-2   0  2\n");
  system_equation_free(&s);
}

}  // namespace
