// Small dense matrices, the dense solvers, the symmetric eigenproblem and the
// sparse vector.
#include "solver_fixture.h"
#include "solvers/dense_matrix.h"
#include "solvers/sparse_vector.h"

using namespace qv_test;

namespace {

using DenseTest = SolverTest;

// Both index orders reach one stored entry: what is written at (3, 1) is read back at (1, 3) and
// the other way round, so a later set replaces the value and an add changes it once, 4 + 1 = 5.
TEST_F(DenseTest, PackedSymmetricStorage) {
  _SYMMETRIC_MATRIX *m = create_symmetric_matrix(4);
  set_symmetric_matrix_component(m, 3, 1, 2.5);
  EXPECT_EQ(get_symmetric_matrix_component(m, 1, 3), 2.5);
  set_symmetric_matrix_component(m, 1, 3, 4.0);
  EXPECT_EQ(get_symmetric_matrix_component(m, 3, 1), 4.0);
  add_symmetric_matrix_component(m, 3, 1, 1.0);
  EXPECT_EQ(get_symmetric_matrix_component(m, 1, 3), 5.0);
  for (int i = 0; i < 4; i++) set_symmetric_matrix_component(m, i, i, i + 1);
  // The expansion returns a newly allocated 4 x 4 array in which the single stored entry appears
  // on both sides of the diagonal; the caller releases it, here with FREE.
  double *f = convert_symmetric_to_full_matrix(m);
  EXPECT_EQ(f[1 * 4 + 3], 5.0);
  EXPECT_EQ(f[3 * 4 + 1], 5.0);
  double x[4] = {1, 1, 1, 1}, y[4];
  symmetric_matrix_multiplied_by_vector(m, x, y);
  // Row 1 holds 2 on the diagonal and 5 in column 3, row 3 holds 4 and the mirrored 5. The sums 7
  // and 9 also need the entries never set to be zero from creation.
  EXPECT_EQ(y[1], 2 + 5);
  EXPECT_EQ(y[3], 4 + 5);
  FILE *fp = tmpfile();
  // Printed without setting anything, so the text also shows that a new matrix starts at zero. Row
  // i prints its i + 1 entries up to the diagonal.
  _SYMMETRIC_MATRIX *three = create_symmetric_matrix(3);
  print_symmetric_matrix(fp, three);
  std::string text = stream_text(fp);
  fclose(fp);
  const std::string z = "    0.00e+00";  // "%12.2e" of 0
  EXPECT_EQ(text, z + "\n" + z + z + "\n" + z + z + z + "\n");
  zero_clear_symmetric_matrix(m);
  EXPECT_EQ(get_symmetric_matrix_component(m, 1, 3), 0.0);
  FREE(&f, "full matrix");
  delete_symmetric_matrix_create(m);
  delete_symmetric_matrix_create(three);
}

TEST_F(DenseTest, SymmetricSolveAndSelfTest) {
  // Self test: A(i, j) = 10 - max(i, j) with b = A 1 gives ones.
  symmetric_matrix_test();
  _SYMMETRIC_MATRIX *m = create_symmetric_matrix(3);
  double a[3][3] = {{4, 1, 2}, {1, 5, 1}, {2, 1, 6}};
  for (int i = 0; i < 3; i++)
    for (int j = i; j < 3; j++) set_symmetric_matrix_component(m, i, j, a[i][j]);
  // The right-hand side is overwritten by the solution, so the second solve below needs a fresh
  // copy in b2.
  double b[3] = {1, 2, 3};
  solve_symmetric_matrix_equation(m, b, 0);
  std::vector<double> x = dense_solve<double>({{4, 1, 2}, {1, 5, 1}, {2, 1, 6}}, {1, 2, 3});
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b[i], x[i], 1e-14);
  double b2[3] = {1, 2, 3};
  solve_symmetric_matrix_equation(m, b2, 1);  // factor reused
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b2[i], x[i], 1e-14);
  delete_symmetric_matrix_create(m);
}

// The pivot limit is an absolute one and lies between the two values tried: 1e-10 ends the run,
// 2e-10 still solves. The k in the message counts from 1.
TEST_F(DenseTest, SingularPivotsStopTheRun) {
  _SYMMETRIC_MATRIX *tiny = create_symmetric_matrix(1);
  set_symmetric_matrix_component(tiny, 0, 0, 1e-10);
  double b = 1;
  // The exit happens in a child process of the test, so the matrix and b are unchanged here
  // afterwards; the solve below still starts from b = 1 and gives 1 / 2e-10 = 5e9.
  EXPECT_EXIT(solve_symmetric_matrix_equation(tiny, &b, 0), ::testing::ExitedWithCode(1),
              "Symmetric matrix  is singular at k=1");
  set_symmetric_matrix_component(tiny, 0, 0, 2e-10);
  solve_symmetric_matrix_equation(tiny, &b, 0);
  EXPECT_NEAR(b, 5e9, 1);
  // All ones passes the first pivot and fails at the second: eliminating row 1 leaves 1 - 1 * 1 =
  // 0, hence k=2.
  _SYMMETRIC_MATRIX *ones = create_symmetric_matrix(2);
  for (int i = 0; i < 2; i++)
    for (int j = i; j < 2; j++) set_symmetric_matrix_component(ones, i, j, 1.0);
  double b2[2] = {1, 1};
  EXPECT_EXIT(solve_symmetric_matrix_equation(ones, b2, 0), ::testing::ExitedWithCode(1),
              "Symmetric matrix  is singular at k=2");
  // A negative eps asks for the built-in tolerance, which is written back through the argument.
  // The three numbers are the packed form of the 2 x 2 matrix with 2 on the diagonal and 1 beside
  // it.
  double eps = -1, w[2];
  int n = 2, ier = 0;
  double a[3] = {2, 1, 2};
  slu1_(a, &n, &n, &eps, w, &ier);
  EXPECT_EQ(eps, 3.52e-15);
  EXPECT_EQ(ier, 0);
  int n1 = 1;
  eps = 0;
  slu1_(a, &n, &n1, &eps, w, &ier);
  EXPECT_EQ(ier, -1);
  delete_symmetric_matrix_create(tiny);
  delete_symmetric_matrix_create(ones);
}

TEST_F(DenseTest, GeneralInversion) {
  int n = 3, L[3], M[3];
  double D;
  double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The inverse replaces the matrix in place and the determinant comes back in D; L and M are
  // integer work arrays with one element per row.
  matinv_(id, &n, &D, L, M);
  EXPECT_EQ(D, 1.0);
  for (int i = 0; i < 9; i++) EXPECT_EQ(id[i], (i % 4 == 0) ? 1.0 : 0.0);
  // Column-major, needs row and column exchanges.
  double a[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10}, inv[9];
  for (int i = 0; i < 9; i++) inv[i] = a[i];
  matinv_(inv, &n, &D, L, M);
  // The rows are (1, 2, 3), (4, 5, 6), (7, 8, 10), so the determinant is 2 + 4 - 9 = -3. The
  // product check below needs the untouched a, which is why inv was filled as a copy.
  EXPECT_NEAR(D, -3.0, 1e-12);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += a[k * 3 + i] * inv[j * 3 + k];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  double z[4] = {0, 0, 0, 0};
  int two = 2;
  // A singular matrix is reported through D = 0 and the call returns, unlike the symmetric solver,
  // which ends the run.
  matinv_(z, &two, &D, L, M);
  EXPECT_EQ(D, 0.0);
}

TEST_F(DenseTest, EigenvaluesOfTheTestMatrix) {
  double a[4] = {1.0 / 3, 1.0 / 4, 1.0 / 4, 1.0 / 5}, values[2], vectors[4];
  // Eigenvalues come out in descending order and vector k occupies the n numbers from vectors + n
  // * k. Their sum is the trace, 1/3 + 1/5 = 0.5333.
  eigen_calc(2, a, 1e-8, values, vectors);
  EXPECT_NEAR(values[0], 0.525402912, 1e-8);
  EXPECT_NEAR(values[1], 0.00793042173, 1e-8);
  // A separate copy, so that the check of A v = lambda v does not depend on what the routine
  // leaves in a.
  double orig[4] = {1.0 / 3, 1.0 / 4, 1.0 / 4, 1.0 / 5};
  for (int k = 0; k < 2; k++) {
    double *v = vectors + 2 * k;
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1], 1.0, 1e-12);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(orig[i] * v[0] + orig[2 + i] * v[1], values[k] * v[i], 1e-9);
  }
  // With ne = -2 the two eigenvalues come smallest first, the reverse of eigen_calc. With nv = 0
  // no vectors are asked for and the vector argument may be null. The negative eps is replaced by
  // 1e-7 and written back.
  int n = 2, ne = -2, nv = 0;
  double b[4] = {1.0 / 3, 1.0 / 4, 1.0 / 4, 1.0 / 5}, e[2], w[12], eps = -1;
  int iw[2];
  deigrs_(b, &n, &n, &ne, &nv, &n, &eps, w, iw, e, nullptr);
  EXPECT_EQ(eps, 1e-7);
  EXPECT_NEAR(e[0], 0.00793042173, 1e-8);
  EXPECT_NEAR(e[1], 0.525402912, 1e-8);
  // Order 1: neg1 holds 1 and asks for one vector. The eigenvalue is the entry itself and the
  // vector is exactly 1, replacing the 0 put in vv.
  int one = 1, neg1 = 1;
  double c = 4.5, ev, vv = 0, w1[6];
  deigrs_(&c, &one, &one, &one, &neg1, &one, &eps, w1, iw, &ev, &vv);
  EXPECT_EQ(ev, 4.5);
  EXPECT_EQ(vv, 1.0);
}

TEST_F(DenseTest, EigenvectorsOfLargerMatrices) {
  // diag(3, 1, 2): eigenvalues 3, 2, 1 with the axes as vectors.
  double d[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2}, values[3], vectors[9];
  eigen_calc(3, d, 1e-12, values, vectors);
  EXPECT_NEAR(values[0], 3, 1e-10);
  EXPECT_NEAR(values[1], 2, 1e-10);
  EXPECT_NEAR(values[2], 1, 1e-10);
  // An eigenvector is fixed only up to its sign, hence the absolute values. The second vector
  // belongs to eigenvalue 2, which sits on the third axis, so its component 2 is the one of size
  // 1.
  EXPECT_NEAR(std::fabs(vectors[0]), 1, 1e-10);
  EXPECT_NEAR(std::fabs(vectors[3 + 2]), 1, 1e-10);
  EXPECT_NEAR(std::fabs(vectors[6 + 1]), 1, 1e-10);
  // Double eigenvalue: orthonormal vectors.
  double dd[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  eigen_calc(3, dd, 1e-12, values, vectors);
  double dot = 0;
  // Any two independent vectors of the plane of eigenvalue 2 would satisfy A v = 2 v, so their
  // orthogonality has to be checked on its own.
  for (int i = 0; i < 3; i++) dot += vectors[i] * vectors[3 + i];
  EXPECT_NEAR(dot, 0, 1e-8);
  // A full 6 x 6: A v = lambda v for every pair, descending order.
  const int n = 6;
  double a[n * n], orig[n * n], val[n], vec[n * n];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[j * n + i] = orig[j * n + i] = 1.0 / (1 + i + j) + (i == j ? 1.0 : 0.0);
  eigen_calc(n, a, 1e-12, val, vec);
  for (int k = 0; k < n; k++) {
    if (k > 0) {
      EXPECT_GE(val[k - 1], val[k]);
    }
    for (int i = 0; i < n; i++) {
      double s = 0;
      for (int j = 0; j < n; j++) s += orig[j * n + i] * vec[k * n + j];
      EXPECT_NEAR(s, val[k] * vec[k * n + i], 1e-8);
    }
  }
}

TEST_F(DenseTest, EigenArgumentErrors) {
  int n = 2, ne = 0, nv = 0, ne3 = 3;
  double a[4] = {1, 0, 0, 1}, e[2] = {5, 5}, w[12], eps = 1e-8;
  int iw[2];
  // A count of zero returns with e as it was; a count above the order, 3 for n = 2, sets e[0] to
  // zero instead.
  deigrs_(a, &n, &n, &ne, &nv, &n, &eps, w, iw, e, nullptr);
  EXPECT_EQ(e[0], 5);
  deigrs_(a, &n, &n, &ne3, &nv, &n, &eps, w, iw, e, nullptr);
  EXPECT_EQ(e[0], 0);
}

using SparseVectorTest = SolverTest;

TEST_F(SparseVectorTest, BuildExpandAddDot) {
  // Zeros of either sign are dropped, while NaN is kept because it compares unequal to zero; that
  // leaves positions 1, 4 and 5.
  double x[6] = {0, 1.5, 0, -0.0, NAN, 2};
  SPARSE_VECTOR *v = shrink_vector_to_sparse(6, x);
  ASSERT_EQ(v->count, 3);
  EXPECT_EQ(v->index[0], 1);
  EXPECT_EQ(v->index[1], 4);
  EXPECT_EQ(v->index[2], 5);
  free_sparse_vector(v);
  double zeros[3] = {0, 0, 0};
  SPARSE_VECTOR *e = shrink_vector_to_sparse(3, zeros);
  EXPECT_EQ(e->count, 0);
  EXPECT_EQ(dot_product_between_sparse_vector_and_vector(e, zeros), 0.0);
  free_sparse_vector(e);
  // Indices may be unsorted and repeated. Index 2 occurs twice, so adding with factor 2
  // accumulates 2 * (1 + 3) = 8 there, while a lookup returns 1 and an expansion 3.
  SPARSE_VECTOR *s = allocate_sparse_vector(3);
  s->index[0] = 2, s->values[0] = 1;
  s->index[1] = 0, s->values[1] = 2;
  s->index[2] = 2, s->values[2] = 3;
  double y[3] = {NAN, 0, NAN};
  add_sparse_vector(s, 0.0, y);  // factor 0: nothing, NaN stays
  EXPECT_TRUE(std::isnan(y[0]));
  double z[3] = {0, 0, 0};
  add_sparse_vector(s, 2.0, z);
  EXPECT_EQ(z[2], 8);
  EXPECT_EQ(z[0], 4);
  EXPECT_EQ(get_value_from_sparse_vector(s, 2), 1);  // first match
  EXPECT_EQ(get_value_from_sparse_vector(s, 1), 0);
  double ones[3] = {1, 1, 1};
  EXPECT_EQ(dot_product_between_sparse_vector_and_vector(s, ones), 6);
  // This product pairs the second vector with the entries by their position, not by their index: 1
  // * 1 + 2 * 10 + 3 * 100 = 321. Going by index would give 402.
  double by_entry[3] = {1, 10, 100};
  EXPECT_EQ(dot_product_between_sparse_vector_and_A_source_vector(s, by_entry), 321);
  double c[6] = {};
  // The factor is 1 - i and the target holds real and imaginary parts in turn, so index 2 lands in
  // c[4] and c[5] with 4 and -4.
  add_sparse_vector_in_complex(s, 1.0, -1.0, c);
  EXPECT_EQ(c[4], 4);
  EXPECT_EQ(c[5], -4);
  double dense[3];
  expand_sparse_vector(s, 3, dense);
  EXPECT_EQ(dense[2], 3);  // the later entry overwrites
  clear_sparse_vector(s);
  EXPECT_EQ(s->values[2], 0);
  free_sparse_vector(s);
  SPARSE_VECTOR *one = one_component_sparse_vector(4, 2.5);
  EXPECT_EQ(one->count, 1);
  free_sparse_vector(one);
  double r0[3] = {1, 0, 0}, r1[3] = {-1, 0, 2};
  double *rows[2] = {r0, r1};
  // A column is kept when some row is nonzero in it, judged before summing: column 0 has 1 and -1,
  // column 1 has only zeros and is left out.
  SPARSE_VECTOR *sum = shrink_vectors_to_sparse(3, 2, rows);
  ASSERT_EQ(sum->count, 2);
  EXPECT_EQ(sum->index[0], 0);
  EXPECT_EQ(sum->values[0], 0.0);  // kept although the sum is zero
  free_sparse_vector(sum);
  double vals[3] = {1, 2, 3};
  int rp[4] = {0, 2, 2, 3};
  // With a null last argument each entry is minus the sum of its row: -(1 + 2) = -3 for row 0. Row
  // 1 is empty and is left out, so the second entry has index 2.
  SPARSE_VECTOR *g = general_sparse_matrix_to_sparse_vector(3, 1.0, vals, rp, nullptr);
  ASSERT_EQ(g->count, 2);
  EXPECT_EQ(g->values[0], -3);
  EXPECT_EQ(g->index[1], 2);
  free_sparse_vector(g);
}

TEST_F(SparseVectorTest, ProfileMatrixInsertion) {
  qv_grid::LowerSystem S = laplacian_1d(3);
  SPARSE_VECTOR *s = allocate_sparse_vector(2);
  s->index[0] = 0, s->values[0] = 1;
  s->index[1] = 1, s->values[1] = 2;
  // The row number 2 counts from 1 while the indices of the sparse vector count from 0. Row 2
  // occupies slots 1 and 2, its off-diagonal -1 and its diagonal 2, which receive 3 * 1 and 3 * 2.
  add_sparse_vector_to_matrix(s, 3.0, 2, S.values.data(), S.row_head_pointers.data(), S.index.data());
  EXPECT_EQ(S.values[1], -1 + 3);
  EXPECT_EQ(S.values[2], 2 + 6);
  std::vector<double> cv(2 * S.values.size(), 0.0);
  add_sparse_vector_to_matrix_in_complex(s, 0.0, 1.0, 2, cv.data(), S.row_head_pointers.data(), S.index.data());
  EXPECT_EQ(cv[2 * 2 + 1], 2);
  free_sparse_vector(s);
}

TEST_F(SparseVectorTest, BinaryRecords) {
  _FFILE *f = ffile_create("load_vector", FFILE_BINARY);
  f->fp = tmpfile();
  SPARSE_VECTOR *empty = allocate_sparse_vector(0);
  output_sparse_vector(empty, f);
  // A record is a 4-byte count followed by 12 bytes per entry, a 4-byte index and an 8-byte value;
  // an empty vector writes the count alone.
  EXPECT_EQ(ftell(f->fp), 4);
  SPARSE_VECTOR *s = allocate_sparse_vector(2);
  s->index[0] = 7, s->values[0] = 0.5;
  s->index[1] = 9, s->values[1] = -1.5;
  output_sparse_vector(s, f);
  EXPECT_EQ(ftell(f->fp), 4 + 4 + 12 * 2);
  rewind(f->fp);
  SPARSE_VECTOR *e2 = input_sparse_vector(f);
  EXPECT_EQ(e2->count, 0);
  SPARSE_VECTOR *big = allocate_sparse_vector(3);
  // Reading into an existing vector needs room for the record: two entries fit into three, whereas
  // the three-entry record written next does not fit into s and stops the run.
  read_sparse_vector(big, f);
  EXPECT_EQ(big->count, 3);  // keeps its own count
  EXPECT_EQ(big->index[1], 9);
  EXPECT_EQ(big->values[1], -1.5);
  rewind(f->fp);
  output_sparse_vector(big, f);
  rewind(f->fp);
  EXPECT_EXIT(read_sparse_vector(s, f), ::testing::ExitedWithCode(1), "exceeds");
  // A count larger than the rest of the file holds stops before allocating.
  rewind(f->fp);
  const int32_t huge = 1 << 30;
  // Only the count at the start is overwritten. It now claims 2^30 entries of 12 bytes in a file
  // of 40 bytes.
  fwrite(&huge, sizeof huge, 1, f->fp);
  rewind(f->fp);
  EXPECT_EXIT(input_sparse_vector(f), ::testing::ExitedWithCode(1), "runs past the end of file load_vector");
  debug_write_sparse_vector(ffile_check, s);
  EXPECT_EQ(check_text(), "size = 2\nindex[7] = 5.000000e-01\nindex[9] = -1.500000e+00\n");
  fclose(f->fp);
  FREE(&f->name, "ffile->name");
  FREE(&f, "ffile");
  for (SPARSE_VECTOR *v : {empty, s, e2, big}) free_sparse_vector(v);
}

TEST_F(SparseVectorTest, TimeDifferentiation) {
  SPARSE_VECTOR *v[3];
  for (int k = 0; k < 3; k++) {
    v[k] = allocate_sparse_vector(1);
    v[k]->index[0] = 4;
    // The values 0, 1, 4 at the times 0, 1, 3 give the slopes 1 / 1 = 1 and 3 / 2 = 1.5.
    v[k]->values[0] = k * k;
  }
  double t[3] = {0, 1, 3};
  SPARSE_VECTOR *d2 = time_differentiation_for_sparse_vector(2, t, v);
  EXPECT_EQ(d2->values[0], 1);
  // Three points give the plain mean of the two slopes, 1.25, not weighted by the unequal steps.
  SPARSE_VECTOR *d3 = time_differentiation_for_sparse_vector(3, t, v);
  EXPECT_EQ(d3->values[0], 0.5 * (1 + 1.5));
  // One point has no slope: the result is zero but keeps the index, as a new vector to be freed
  // like the others.
  SPARSE_VECTOR *d0 = time_differentiation_for_sparse_vector(1, t, v);
  EXPECT_EQ(d0->values[0], 0);
  EXPECT_EQ(d0->index[0], 4);
  for (SPARSE_VECTOR *x : {v[0], v[1], v[2], d2, d3, d0}) free_sparse_vector(x);
}

}  // namespace
