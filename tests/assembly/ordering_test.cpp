// Orderings of the unknowns: reverse Cuthill-McKee by level sets, minimum
// degree, and the permutations of vectors, values and profiles.
#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/matrix_profile.h"
#include "assembly/renumbering.h"
#include "core/linked_list.h"
#include "core/thread_settings.h"
#include "input/solver_controls.h"
#include "solvers/sparse_matrix.h"
#include "tet_mesh.h"
#include "test_support.h"

namespace {

// Full (type 2) or lower (type 1) profile of an undirected graph on n vertices.
_MATRIX_PROFILE *graph_profile(int n, const std::vector<std::pair<int, int>> &edges, int type) {
  _MATRIX_PROFILE *p = create_matrix_profile(n);
  // The type has to be in place before set_profile_index, the one later call that receives the
  // profile and can choose between the full and the lower form.
  p->type = type;
  _LINKED_LIST_INT *lists = begin_profile_lists(n);
  _CONNECTION_VECTOR *c = create_connection_vector(2);
  for (auto [a, b] : edges) {
    // The reset limits a connection to the two ends of one edge. If {1, 2} were still in it when
    // {2, 3} is appended, unknowns 1 and 3 would be coupled as well.
    reset_connection(c);
    append_connection(c, a);
    append_connection(c, b);
    symmetric_put_numbers_in_list(c, lists);
  }
  set_profile_index(p, lists);
  free_connection_vector(&c);
  end_profile_lists(&lists);
  return p;
}

// Sorts a copy and compares it with 1..n, so a repeated or out-of-range number shows as a
// mismatch: {3, 1, 1} sorts to {1, 1, 3} and fails at the second place. The ASSERT leaves this
// helper only, and the calling test carries on.
void expect_permutation(const std::vector<int> &perm) {
  std::vector<int> sorted(perm);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); i++) ASSERT_EQ(sorted[i], (int)i + 1);
}

// Entries of the Cholesky factor (diagonal included) of the pattern under the
// ordering, by the column structures of the elimination tree.
long cholesky_fill(const _MATRIX_PROFILE *full, const std::vector<int> &perm) {
  const int n = full->n;
  // col[a] collects the rows below the diagonal of column a, in the new numbering and 0-based. A
  // set is used because elimination can bring the same row in from several columns.
  std::vector<std::set<int>> col(n);
  for (int i = 0; i < n; i++)
    for (int k = full->row_head_pointers[i]; k < full->row_head_pointers[i + 1]; k++) {
      // perm and index are both 1-based while the row pointers are 0-based offsets, hence the
      // three subtractions. The full pattern shows each coupling from both sides, and b > a keeps
      // it once and drops the diagonal.
      int a = perm[i] - 1, b = perm[full->index[k] - 1] - 1;
      if (b > a) col[a].insert(b);
    }
  // Starts with the n diagonal entries. For a star of 5 vertices with the hub numbered last, each
  // leaf column adds one entry and the fill is 5 + 4 = 9. With the hub first, the leaves become
  // fully coupled and it is 5 + 4 + 3 + 2 + 1 = 15.
  long fill = n;
  for (int j = 0; j < n; j++) {
    fill += (long)col[j].size();
    if (col[j].empty()) continue;
    // The parent in the elimination tree is the smallest row below the diagonal, and it inherits
    // the other rows of this column. Since a parent is always numbered higher than j, ascending
    // order guarantees that col[j] is complete when its size is added.
    int parent = *col[j].begin();
    for (int r : col[j])
      if (r != parent) col[parent].insert(r);
  }
  return fill;
}

// perm[old - 1] is the new number. Level sets from vertex 1 visit 1, 2, 3, and the reversal gives
// vertex 1 the number 3. Starting at the other end would give {1, 2, 3}, so the expected vector
// also fixes the starting vertex.
TEST(Ordering, ReverseCuthillMcKeeOnAPath) {
  qvtest::RunDirectory run;
  _MATRIX_PROFILE *p = graph_profile(3, {{1, 2}, {2, 3}}, 2);
  // Four integers of work space per row are handed to the ordering, as in the other calls below.
  std::vector<int> perm(3), work(4 * 3);
  int connections = 0;
  RenumberRCM(3, p, p->row_head_pointers, perm.data(), connections, work.data());
  EXPECT_EQ(perm, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(connections, 1);
  EXPECT_NE(run.check_text().find("scaling connect=1\n"), std::string::npos);
  free_matrix_profile(&p);
}

TEST(Ordering, IsolatedRowsComeFirstAndComponentsAreCounted) {
  qvtest::RunDirectory run;
  // Components {1, 2}, {4, 5, 6}; row 3 alone.
  _MATRIX_PROFILE *p = graph_profile(6, {{1, 2}, {4, 5}, {5, 6}}, 2);
  std::vector<int> perm(6), work(4 * 6);
  int connections = 0;
  RenumberRCM(6, p, p->row_head_pointers, perm.data(), connections, work.data());
  expect_permutation(perm);
  // Row 3 has no neighbour and is not counted as a component. It appears in the log as an
  // independent variable instead.
  EXPECT_EQ(connections, 2);
  EXPECT_EQ(perm[2], 1);  // the isolated row gets the lowest number
  EXPECT_NE(run.check_text().find("no_independent variables = 1\n"), std::string::npos);
  free_matrix_profile(&p);
}

TEST(Ordering, DisconnectedSystemIsReportedAndNumbersAreRewritten) {
  qvtest::RunDirectory run;
  _CG_ITERATION controls{};
  controls.renumbering = 1;
  _CG_ITERATION *saved = cg_iteration;
  // cg_iteration is a global that now points at a local object, so it must be put back before the
  // test returns.
  cg_iteration = &controls;
  qvmesh::TetMesh mesh(1, 1, 1);
  // Only two edges carry unknowns, with no element coupling them through the pattern.
  const int n = mesh.number_unknowns(false);
  _MATRIX_PROFILE *p = graph_profile(n, {{1, 2}, {3, 4}}, 2);
  std::vector<int> perm(n), work(4 * n);
  // renumber_variables overwrites the numbers inside the mesh's potentials, so the old ones are
  // saved first. They are needed afterwards as indices into perm.
  std::vector<int> before(mesh.edge.size());
  for (size_t g = 0; g < mesh.edge.size(); g++) before[g] = mesh.edge[g].potential->variables[0].no;
  renumber_variables(p, perm.data(), work.data());
  EXPECT_NE(run.check_text().find("*** Warning: System matrix is disconnected. Number of connections =2\n"),
            std::string::npos);
  for (size_t g = 0; g < mesh.edge.size(); g++)
    EXPECT_EQ(mesh.edge[g].potential->variables[0].no, perm[before[g] - 1]);
  cg_iteration = saved;
  free_matrix_profile(&p);
}

// The permutation swaps 1 and 2 and so has no fixed point: each of the three kinds that must keep
// its number would visibly change if it were permuted too. Only the A_EDGE entry goes from 1 to
// perm[0] = 2.
TEST(Ordering, GivenAndSourceVariablesKeepTheirNumbers) {
  _VARIABLE v[4] = {{1, 1, A_EDGE}, {1, 1, A_EDGE_SOURCE}, {1, 2, PHI_NODE_GIVEN}, {1, 1, A_EDGE_GIVEN}};
  _POTENTIAL p{4, v, nullptr, 0, 0, nullptr, nullptr};
  const int perm[2] = {2, 1};
  renumber_potential(&p, perm);
  EXPECT_EQ(v[0].no, 2);
  EXPECT_EQ(v[1].no, 1);
  EXPECT_EQ(v[2].no, 2);
  EXPECT_EQ(v[3].no, 1);
}

TEST(Ordering, MinimumDegreeIsAPermutationWithFillNoWorseThanRCM) {
  qvtest::RunDirectory run;
  qvmesh::TetMesh mesh(4, 4, 4);
  const int n = mesh.number_unknowns(false);
  _MATRIX_PROFILE *p = create_matrix_profile(n);
  // The full pattern is needed here, because cholesky_fill and both orderings read the neighbours
  // of a row from that row alone.
  p->type = 2;
  set_global_matrix_profile(p);
  // Taken before the ordering so that the comparison below proves the caller's column array is
  // unchanged after the call.
  std::vector<int> index_before(p->index, p->index + p->count);
  std::vector<int> amd(n), rcm(n), work(4 * n);
  int connections = 0;
  RenumberAMD(n, p->count, p, p->row_head_pointers, amd.data(), connections, work.data());
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(std::vector<int>(p->index, p->index + p->count), index_before);  // columns 1-based again
  expect_permutation(amd);
  RenumberRCM(n, p, p->row_head_pointers, rcm.data(), connections, work.data());
  EXPECT_EQ(connections, 1);
  expect_permutation(rcm);
  std::vector<int> identity(n);
  std::iota(identity.begin(), identity.end(), 1);
  const long fill_amd = cholesky_fill(p, amd), fill_rcm = cholesky_fill(p, rcm);
  // Equal fill is accepted, since both methods are heuristics and neither promises a minimum.
  EXPECT_LE(fill_amd, fill_rcm);
  EXPECT_NE(run.check_text().find("finish AMD ordering=0 :AMD_OK=0\n"), std::string::npos);
  free_matrix_profile(&p);
}

TEST(Ordering, MinimumDegreeOrdersAJumbledPatternAsTheCleanOne) {
  qvtest::RunDirectory run;
  // A star: unknown 1 couples to every other. Full pattern, 1-based columns;
  // the jumbled copy has unsorted rows and a repeated column.
  const int n = 5;
  std::vector<int> clean_rows = {0, 5, 7, 9, 11, 13}, clean = {1, 2, 3, 4, 5, 1, 2, 1, 3, 1, 4, 1, 5};
  // Row 1 repeats column 3 and row 4 repeats column 4, which makes 15 entries against the 13 of
  // the clean pattern (5 diagonal ones and 2 x 4 couplings).
  std::vector<int> jumbled_rows = {0, 6, 8, 10, 13, 15}, jumbled = {5, 3, 1, 4, 2, 3, 2, 1, 1, 3, 4, 1, 4, 5, 1};
  // Rows and columns are taken by value, so each run works on its own arrays. The row pointers
  // reach RenumberAMD through its separate argument, while those of the profile stay null.
  auto order = [&](std::vector<int> rows, std::vector<int> columns, int &connections) {
    _MATRIX_PROFILE p{};
    p.n = n;
    p.count = static_cast<int>(columns.size());
    p.index = columns.data();
    std::vector<int> perm(n), work(4 * n);
    RenumberAMD(n, p.count, &p, rows.data(), perm.data(), connections, work.data());
    // The entry count must still describe the caller's array after the call, even when the pattern
    // contained duplicates.
    EXPECT_EQ(columns.size(), static_cast<size_t>(p.count));
    return perm;
  };
  int clean_connections = 0, jumbled_connections = 0;
  const std::vector<int> expected = order(clean_rows, clean, clean_connections);
  const std::vector<int> perm = order(jumbled_rows, jumbled, jumbled_connections);
  EXPECT_EQ(clean_connections, 1);
  EXPECT_EQ(jumbled_connections, 1);
  expect_permutation(perm);
  EXPECT_EQ(perm, expected);
  EXPECT_EQ(perm[0], n);  // the hub is eliminated last, not kept first
  EXPECT_EQ(run.check_text().find("AMD failed!"), std::string::npos);
}

TEST(Ordering, ProfileAndValuePermutationsRoundTrip) {
  qvmesh::TetMesh mesh(2, 1, 1);
  const int n = mesh.number_unknowns(false);
  _MATRIX_PROFILE *lower = create_matrix_profile(n);
  lower->type = 1;
  set_global_matrix_profile(lower);
  _MATRIX_PROFILE *full = create_matrix_profile(n);
  full->type = 2;
  set_global_matrix_profile(full);
  const int m = lower->count;
  // Expansion in place gives the full pattern; shrinking gives the lower one back.
  std::vector<int> index(2 * m - n), frhp(n + 1), counts(n);
  std::copy(lower->index, lower->index + m, index.begin());
  expand_lower_matrix_profile(n, index.data(), lower->row_head_pointers, frhp.data(), counts.data());
  EXPECT_EQ(std::vector<int>(frhp.begin(), frhp.end()),
            std::vector<int>(full->row_head_pointers, full->row_head_pointers + n + 1));
  EXPECT_EQ(std::vector<int>(index.begin(), index.end()), std::vector<int>(full->index, full->index + full->count));
  shrink_full_matrix_profile(n, index.data(), lower->row_head_pointers, frhp.data());
  EXPECT_EQ(std::vector<int>(index.begin(), index.begin() + m), std::vector<int>(lower->index, lower->index + m));
  // A reversed numbering; values travel to the new pattern and back.
  std::vector<int> perm(n);
  // Reversal is the hardest case for the triangles: every off-diagonal pair changes its order, so
  // each entry below the diagonal moves above it.
  for (int i = 0; i < n; i++) perm[i] = n - i;
  std::vector<int> nindex(m), nrhp(n + 1);
  renumber_matrix_profile(n, perm.data(), lower->index, lower->row_head_pointers, nindex.data(), nrhp.data(),
                          counts.data());
  for (int r = 0; r < n; r++) {
    EXPECT_EQ(nindex[nrhp[r + 1] - 1], r + 1);  // diagonal last
    for (int k = nrhp[r]; k + 1 < nrhp[r + 1]; k++) EXPECT_LT(nindex[k], nindex[k + 1]);
  }
  std::vector<double> values(m), moved(m), back(m), upper(m), moved_upper(m), back_upper(m), back_lower(m);
  // The values are distinct, positive in the lower array and negative in the upper one, so both a
  // misplaced entry and one taken from the wrong array are detected.
  for (int k = 0; k < m; k++) {
    values[k] = 1.0 + k;
    upper[k] = -1.0 - k;
  }
  renumber_matrix(n, perm.data(), lower->row_head_pointers, lower->index, nrhp.data(), nindex.data(), values.data(),
                  moved.data(), 1);
  inv_renumber_matrix(n, perm.data(), lower->row_head_pointers, lower->index, nrhp.data(), nindex.data(),
                      moved.data(), back.data(), 1);
  // Exact equality is right here, because a permutation copies values and does no arithmetic.
  EXPECT_EQ(back, values);
  renumber_asymmetric_matrix(n, perm.data(), lower->row_head_pointers, lower->index, nrhp.data(), nindex.data(),
                             values.data(), upper.data(), moved.data(), moved_upper.data(), 1);
  // An off-diagonal entry of a reversed numbering swaps its triangle.
  const int q = lower->row_head_pointers[n - 1];  // first entry of the last row
  // The last row becomes row 1, and column c of entry q becomes n + 1 - c, which is greater than
  // 1. The new lower entry at (n + 1 - c, 1) is therefore the old entry (c, n) from above the
  // diagonal, which the upper array keeps at position q.
  const int p_new = location_in_symmetric_matrix(perm[n - 1], perm[lower->index[q] - 1], nrhp.data(), nindex.data());
  EXPECT_EQ(moved[p_new], upper[q]);
  inv_renumber_asymmetric_matrix(n, perm.data(), lower->row_head_pointers, lower->index, nrhp.data(), nindex.data(),
                                 moved.data(), moved_upper.data(), back_lower.data(), back_upper.data(), 1);
  EXPECT_EQ(back_lower, values);
  EXPECT_EQ(back_upper, upper);
  std::vector<double> x(n), y(n), z(n);
  for (int i = 0; i < n; i++) x[i] = i;
  renumber_vector(n, perm.data(), x.data(), y.data());
  // Unknown 1 carries the value 0 and gets the number n, so the zero must arrive in the last
  // place.
  EXPECT_EQ(y[n - 1], 0.0);
  // The arguments keep the vector in the old numbering first: here z is written and y is read,
  // whereas renumber_vector reads its first vector and writes the second.
  inv_renumber_double_vector(n, perm.data(), z.data(), y.data());
  EXPECT_EQ(z, x);
  free_matrix_profile(&lower);
  free_matrix_profile(&full);
}

// Runs the round trip a solve makes: renumbering permutes the matrix, D and the right-hand side,
// and recover_renumbering must bring back the values, D and the pattern exactly. Both calls modify
// the arrays in place, so the originals are copied beforehand.
TEST(Ordering, PerSolveRenumberingAndRecoveryRestoreEverything) {
  qvtest::RunDirectory run;
  _CG_ITERATION controls{};
  controls.renumbering = 1;
  _CG_ITERATION *saved = cg_iteration;
  cg_iteration = &controls;
  qvmesh::TetMesh mesh(2, 2, 1);
  const int n = mesh.number_unknowns(false);
  _MATRIX_PROFILE *lower = create_matrix_profile(n);
  lower->type = 1;
  set_global_matrix_profile(lower);
  const int m = lower->count;
  // Both pattern arrays have twice the needed length. The original occupies the first half, and
  // the renumbered row pointers are expected behind it, at offset n + 1.
  std::vector<int> rhp(2 * n + 2), index(2 * m), below(n), perm(n);
  std::copy(lower->row_head_pointers, lower->row_head_pointers + n + 1, rhp.begin());
  std::copy(lower->index, lower->index + m, index.begin());
  _MATRIX_PROFILE profile{};
  profile.type = 1;
  profile.n = n;
  profile.count = m;
  profile.row_head_pointers = rhp.data();
  profile.index = index.data();
  profile.no_elements_in_rows = below.data();
  std::vector<double> values(m), upper(m), L(m), U(m), D(n), rhs(n), x(n);
  for (int k = 0; k < m; k++) {
    values[k] = 1.0 + 0.5 * k;
    upper[k] = -2.0 - k;
  }
  for (int i = 0; i < n; i++) {
    D[i] = 0.1 * (i + 1);
    rhs[i] = i;
    x[i] = -i;
  }
  const std::vector<double> values0 = values, upper0 = upper, D0 = D, rhs0 = rhs;
  const std::vector<int> rhp0(rhp.begin(), rhp.begin() + n + 1), index0(index.begin(), index.begin() + m);
  _SPARSE_MATRIX A{};
  A.n = n;
  A.asymmetric = 1;
  A.renumbering = 1;
  A.reorder_pending = 1;
  A.scaled = 1;
  A.profile = &profile;
  A.matrix_lower = values.data();
  A.matrix_upper = upper.data();
  A.L = L.data();
  A.U = U.data();
  A.D = D.data();
  // perm is storage for the ordering: renumbering fills it, and the recovery and the second pass
  // read it again through the matrix.
  A.renumbering_index = perm.data();
  std::vector<double> work(8 * n);
  renumbering(n, &A, rhs.data(), nullptr, work.data());
  expect_permutation(perm);
  EXPECT_EQ(A.renumbered, 1);
  EXPECT_EQ(A.reorder_pending, 0);
  EXPECT_EQ(profile.row_head_pointers, rhp.data() + n + 1);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(rhs[perm[i] - 1], rhs0[i]);
    EXPECT_EQ(D[perm[i] - 1], D0[i]);
    for (int k = rhp0[i]; k < rhp0[i + 1]; k++) {
      const int a = perm[i], b = perm[index0[k] - 1];
      // The profile now points at the renumbered pattern, so the new position is looked up there,
      // while the loop runs over the saved original.
      const int q = location_in_symmetric_matrix(a, b, profile.row_head_pointers, profile.index);
      // The entry (i, j) below the diagonal stays below it only when a > b.
      EXPECT_EQ(values[q], a >= b ? values0[k] : upper0[k]);
    }
  }
  recover_renumbering(n, &A, x.data(), work.data());
  EXPECT_EQ(values, values0);
  EXPECT_EQ(upper, upper0);
  EXPECT_EQ(D, D0);
  EXPECT_EQ(profile.row_head_pointers, rhp.data());
  EXPECT_EQ(std::vector<int>(rhp.begin(), rhp.begin() + n + 1), rhp0);
  EXPECT_EQ(std::vector<int>(index.begin(), index.begin() + m), index0);
  // Each row contains its diagonal, so the count of entries beside it is the row length minus one.
  for (int i = 0; i < n; i++) EXPECT_EQ(below[i], rhp0[i + 1] - rhp0[i] - 1);
  // A second pass without a rebuilt pattern keeps the ordering.
  const std::vector<int> perm0 = perm;
  // The first pass cleared reorder_pending and it is not set again, so perm must be reused. Null
  // vectors are accepted when only the matrix is to be permuted.
  renumbering(n, &A, nullptr, nullptr, work.data());
  EXPECT_EQ(perm, perm0);
  recover_renumbering(n, &A, nullptr, work.data());
  EXPECT_EQ(values, values0);
  cg_iteration = saved;
  free_matrix_profile(&lower);
}

// The profile of the mesh, built on one and on four threads, against the
// pairs of every element gathered one by one into sorted lists.
TEST(Ordering, GlobalProfileOnAnyThreadCountIsThatOfTheElementPairs) {
  qvtest::RunDirectory run;
  qvmesh::TetMesh mesh(3, 3, 2);
  const int n = mesh.number_unknowns(false);
  const int saved_threads = numthreads;
  for (int type : {1, 2}) {
    // The reference is rebuilt for each type by the plain serial route, independent of numthreads,
    // and then serves both thread counts.
    _MATRIX_PROFILE *reference = create_matrix_profile(n);
    reference->type = type;
    _LINKED_LIST_INT *lists = begin_profile_lists(n);
    _CONNECTION_VECTOR *c = create_connection_vector(6);
    for (int k = 0; k < no_v_elements; k++) {
      // Clearing the connection for each element restricts the pairs to the six edges of one
      // tetrahedron. Pairs shared by neighbouring elements are entered repeatedly and must still
      // appear once in the profile.
      reset_connection(c);
      for (int j = 0; j < 6; j++) add_connection(v_elements[k].edges[j]->potential, A_EDGE, c);
      symmetric_put_numbers_in_list(c, lists);
    }
    set_profile_index(reference, lists);
    free_connection_vector(&c);
    end_profile_lists(&lists);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << threads << " threads");
      numthreads = threads;
      _MATRIX_PROFILE *p = create_matrix_profile(n);
      p->type = type;
      set_global_matrix_profile(p);
      ASSERT_EQ(p->count, reference->count);
      // Row pointers and columns are compared element by element, so the order within a row must
      // not depend on how the threads divided the work.
      EXPECT_EQ(std::vector<int>(p->row_head_pointers, p->row_head_pointers + n + 1),
                std::vector<int>(reference->row_head_pointers, reference->row_head_pointers + n + 1));
      EXPECT_EQ(std::vector<int>(p->index, p->index + p->count),
                std::vector<int>(reference->index, reference->index + reference->count));
      free_matrix_profile(&p);
    }
    free_matrix_profile(&reference);
  }
  // The thread count is global and would otherwise carry over into later tests.
  numthreads = saved_threads;
}

}  // namespace
