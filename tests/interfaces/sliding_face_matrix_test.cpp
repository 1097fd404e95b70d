// The sliding block of a system matrix against the product P^T K P of the
// element matrices K and the edge potentials P, formed densely.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"
#include "test_support.h"

namespace {

constexpr int kOwn = 3;    // the system's own unknowns
constexpr int kAdded = 5;  // grid unknowns
constexpr int kEdges = 6;  // tetrahedra

struct Fixture {
  std::vector<_NODE> nodes = std::vector<_NODE>(4);
  std::vector<_EDGE> edges;
  std::vector<_EDGE *> edge_pointers;
  std::vector<_NODE *> node_pointers;
  std::vector<_POTENTIAL> potentials;
  std::vector<std::vector<_VARIABLE>> entries;
  std::vector<_V_ELEMENT> elements;
  std::vector<std::vector<double>> K;  // packed lower triangles
  _MagneticProperty linear{};
  _MagneticProperty nonlinear{};
  _MAT_PROPERTY material{}, iron{};
};

// A system matrix of kOwn rows (full lower triangle) with room for the block.
_SPARSE_MATRIX *system_with_block(int reserve) {
  const int own = kOwn * (kOwn + 1) / 2;
  auto *M = CALLOC_T<_SPARSE_MATRIX>(1, "test");
  M->n = kOwn;
  M->no_entries = own;
  M->profile = CALLOC_T<_MATRIX_PROFILE>(1, "test");
  M->profile->n = kOwn;
  M->profile->row_head_pointers = CALLOC_T<int>(kOwn + kAdded + 1, "test");
  M->profile->no_elements_in_rows = CALLOC_T<int>(kOwn + kAdded, "test");
  M->profile->index = CALLOC_T<int>(static_cast<unsigned long>(own + reserve), "test");
  M->matrix_lower = CALLOC_T<double>(static_cast<unsigned long>(own + reserve), "test");
  int k = 0;
  for (int r = 0; r < kOwn; r++) {
    M->profile->row_head_pointers[r] = k;
    M->profile->no_elements_in_rows[r] = r;
    for (int c = 1; c <= r + 1; c++) M->profile->index[k++] = c;
  }
  M->profile->row_head_pointers[kOwn] = k;
  sliding_no_unknowns = kAdded;
  added_matrix_create(M, static_cast<unsigned long>(own + reserve), 0, nullptr);
  return M;
}

// The same with both halves stored, the block's profile made.
_SPARSE_MATRIX *asymmetric_system_with_block(int reserve) {
  _SPARSE_MATRIX *M = system_with_block(reserve);
  M->asymmetric = 1;
  M->next->asymmetric = 1;
  M->matrix_upper = CALLOC_T<double>(static_cast<unsigned long>(kOwn * (kOwn + 1) / 2 + reserve), "test");
  M->next->matrix_upper = M->matrix_upper + M->no_entries;
  sliding_face_matrix_profile(M);
  return M;
}

class SlidingBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
    (void)types;
    region_multi = 1.0;
    Phi_gauge = Phi_gauge0 = 1;
    max_no_edges_in_v_element = kEdges;
    sliding_faces = _SLIDING_FACES{};
    sliding_faces.no_added_unknowns = kAdded;
  }
  void TearDown() override {
    v_elements = nullptr;
    no_v_elements = 0;
    sliding_faces = _SLIDING_FACES{};
  }

  // Three tetrahedra on shared edges whose potentials mix own and grid
  // unknowns (some edges without one); the second element has a nonlinear
  // law and stays out of the values; the third is not along a face.
  void build(Fixture &f, std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n_edges = 10;
    f.edges.resize(n_edges);
    f.potentials.resize(n_edges);
    f.entries.resize(n_edges);
    for (int e = 0; e < n_edges; e++) {
      f.edges[e] = _EDGE{};
      if (e % 5 == 4) continue;  // no potential
      const int count = 1 + e % 3;
      for (int j = 0; j < count; j++) {
        const int no = 1 + static_cast<int>(rng() % (kOwn + kAdded));
        f.entries[e].push_back({u(rng), no, A_EDGE});
      }
      if (e == 3) f.entries[e].push_back({u(rng), kOwn + 2, A_EDGE_SOURCE});  // not an A_EDGE entry
      // One unknown once per list, as the potential builder keeps them.
      std::vector<_VARIABLE> kept;
      for (const _VARIABLE &v : f.entries[e]) {
        bool seen = false;
        for (_VARIABLE &k : kept)
          if (k.no == v.no && k.type == v.type) seen = true, k.coefficient += v.coefficient;
        if (!seen) kept.push_back(v);
      }
      f.entries[e] = kept;
      f.potentials[e] = _POTENTIAL{};
      f.potentials[e].count = static_cast<int>(kept.size());
      f.potentials[e].variables = f.entries[e].data();
      f.edges[e].potential = &f.potentials[e];
    }
    f.linear.type = 0;
    f.nonlinear.type = 2;
    f.material.magnetic = &f.linear;
    f.iron.magnetic = &f.nonlinear;
    const int local[3][kEdges] = {{0, 1, 2, 3, 4, 5}, {3, 5, 6, 7, 8, 9}, {0, 2, 6, 8, 9, 1}};
    f.edge_pointers.resize(3 * kEdges);
    f.node_pointers.assign(4, &f.nodes[0]);
    f.elements.resize(3);
    f.K.resize(3);
    for (int el = 0; el < 3; el++) {
      _V_ELEMENT &v = f.elements[el];
      v = _V_ELEMENT{};
      v.number = el + 1;
      v.type = v_element_type_of_native_code(304);
      for (int i = 0; i < kEdges; i++) f.edge_pointers[el * kEdges + i] = &f.edges[local[el][i]];
      v.edges = &f.edge_pointers[el * kEdges];
      v.nodes = f.node_pointers.data();
      v.edge_directions[0] = static_cast<uint32_t>(rng());
      v.material = el == 1 ? &f.iron : &f.material;
      v.flags = el == 2 ? 0 : V_ELEMENT_FLAG_SLIDING;
      for (int k = 0; k < kEdges * (kEdges + 1) / 2; k++) f.K[el].push_back(u(rng));
    }
    v_elements = f.elements.data();
    no_v_elements = 3;
    ffile_open(ffile_element_h_matrices, "w");
    for (int el = 0; el < 3; el++) {
      const int head[2] = {el + 1, static_cast<int>(f.K[el].size())};
      fwrite(head, sizeof(int), 2, ffile_element_h_matrices->fp);
      fwrite(f.K[el].data(), sizeof(double), f.K[el].size(), ffile_element_h_matrices->fp);
    }
    const int end = -1;
    fwrite(&end, sizeof(int), 1, ffile_element_h_matrices->fp);
    ffile_close(ffile_element_h_matrices);
  }
  qvtest::RunDirectory dir_;
};

double sign_of(const _V_ELEMENT &v, int i) { return ((v.edge_directions[0] >> (31 - i)) & 1u) ? 1.0 : -1.0; }

// G = sum over assembled elements of (S P)^T K (S P), dense over all unknowns.
std::vector<std::vector<double>> dense_product(const Fixture &f, double factor) {
  const int n = kOwn + kAdded;
  std::vector<std::vector<double>> G(n + 1, std::vector<double>(n + 1, 0.0));
  for (int el = 0; el < 2; el++) {
    if (el == 1) continue;  // the nonlinear element
    const _V_ELEMENT &v = f.elements[el];
    auto K = [&](int i, int k) { return i >= k ? f.K[el][i * (i + 1) / 2 + k] : f.K[el][k * (k + 1) / 2 + i]; };
    for (int i = 0; i < kEdges; i++)
      for (int k = 0; k < kEdges; k++) {
        const _POTENTIAL *pi = v.edges[i]->potential, *pk = v.edges[k]->potential;
        if (pi == nullptr || pk == nullptr) continue;
        for (int a = 0; a < pi->count; a++)
          for (int b = 0; b < pk->count; b++) {
            if (pi->variables[a].type != A_EDGE || pk->variables[b].type != A_EDGE) continue;
            G[pi->variables[a].no][pk->variables[b].no] += factor * sign_of(v, i) * sign_of(v, k) * K(i, k) *
                                                          pi->variables[a].coefficient * pk->variables[b].coefficient;
          }
      }
  }
  return G;
}

TEST_F(SlidingBlock, BlockIsTheProductOfPotentialsAndElementMatrices) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Fixture f;
    build(f, rng);
    _SPARSE_MATRIX *M = system_with_block(200);
    for (int k = 0; k < M->no_entries; k++) M->matrix_lower[k] = 7.0;  // the system's own values stay
    region_multi = 2.0;
    sliding_face_matrix_profile(M);
    assemble_sliding_face_h_matrix(M, 0.5, 1);
    const std::vector<std::vector<double>> G = dense_product(f, 2.0 * 0.5);
    const _SPARSE_MATRIX *B = M->next;
    const _MATRIX_PROFILE *p = B->profile;
    EXPECT_EQ(p->row_head_pointers[0], M->no_entries);
    long positions = 0;
    for (int r = 0; r < kAdded; r++) {
      const int row = kOwn + 1 + r;
      const int head = p->row_head_pointers[r];
      ASSERT_EQ(p->row_head_pointers[r + 1] - head, p->no_elements_in_rows[r] + 1);
      EXPECT_EQ(M->profile->index[head + p->no_elements_in_rows[r]], row);  // the diagonal last
      positions += p->no_elements_in_rows[r] + 1;
      for (int j = 0; j <= p->no_elements_in_rows[r]; j++) {
        const int col = M->profile->index[head + j];
        if (j > 0) {
          EXPECT_LT(M->profile->index[head + j - 1], col);  // ascending
        }
        EXPECT_NEAR(M->matrix_lower[head + j], G[row][col], 1e-12) << row << "," << col;
      }
      // Every coupling of the row is in its profile.
      for (int col = 1; col < row; col++) {
        if (G[row][col] == 0.0) continue;
        bool found = false;
        for (int j = 0; j < p->no_elements_in_rows[r]; j++) found |= M->profile->index[head + j] == col;
        EXPECT_TRUE(found) << row << "," << col;
      }
    }
    EXPECT_EQ(B->no_entries, positions);
    EXPECT_EQ(sliding_face_matrix_count(kOwn), positions);
    for (int k = 0; k < M->no_entries; k++) EXPECT_EQ(M->matrix_lower[k], 7.0);
    EXPECT_EQ(B->block_factor, 1.0);
    // A reset zeroes the block and marks it empty.
    assemble_sliding_face_c_matrix(M, 0.0, 0.0, 1);
    EXPECT_EQ(B->block_factor, -1.0);
    for (int k = 0; k < B->no_entries; k++) EXPECT_EQ(B->matrix_lower[k], 0.0);
  }
}

TEST_F(SlidingBlock, DisconnectRowsAndTheReserve) {
  std::mt19937 rng(9);
  Fixture f;
  build(f, rng);
  _SLIDING_FACE faces[2] = {};
  faces[0].number = 1, faces[0].no_added_unknowns = 2;
  faces[1].number = 2, faces[1].no_added_unknowns = 3;
  int flags[3] = {0, 1, 0};
  faces[1].no_unknowns_on_slide = 3;
  faces[1].disconnect_sliding_variables = flags;
  sliding_faces.no_faces = 2;
  sliding_faces.faces = faces;
  _SPARSE_MATRIX *M = system_with_block(200);
  sliding_face_matrix_profile(M);
  assemble_sliding_face_h_matrix(M, 1.0, 1);
  std::vector<double> before(M->matrix_lower, M->matrix_lower + M->no_entries + M->next->no_entries);
  set_sliding_disconnect_rows(M);
  // Row of unknown kOwn + 4 (face 2, offset 1): zeros left of a unit diagonal;
  // every other value unchanged.
  const _MATRIX_PROFILE *p = M->next->profile;
  const int r = 3, head = p->row_head_pointers[r], c = p->no_elements_in_rows[r];
  for (int k = 0; k < static_cast<int>(before.size()); k++) {
    if (k >= head && k < head + c)
      EXPECT_EQ(M->matrix_lower[k], 0.0);
    else if (k == head + c)
      EXPECT_EQ(M->matrix_lower[k], 1.0);
    else
      EXPECT_EQ(M->matrix_lower[k], before[static_cast<size_t>(k)]);
  }
  EXPECT_NE(dir_.check_text().find("set disconnect variables in sliding_matrix =1\n"), std::string::npos);
  sliding_faces.faces = nullptr;
  sliding_faces.no_faces = 0;
  // A profile beyond the reserve of the system's arrays stops the run.
  _SPARSE_MATRIX *small = system_with_block(2);
  EXPECT_EXIT(sliding_face_matrix_profile(small), ::testing::ExitedWithCode(1), "sliding block needs");
}

// The time-periodic correction's variant adds to what the block holds, both
// triangles: without marks every value times the factor; with marks the
// entries in a marked (rotor) unknown's row whole, the others times the
// factor. The lower value at (row, column) is the entry of the higher
// unknown's row, the upper value that of the lower unknown's row.
TEST_F(SlidingBlock, CorrectionVariantWeighsTheRowsOfTheRotor) {
  std::mt19937 rng(5);
  Fixture f;
  build(f, rng);
  const double factor = 1.0 / 3.0;
  const signed char marks[kOwn + kAdded] = {1, 0, 1, 0, 0, 0, 0, 0};
  const std::vector<std::vector<double>> G = dense_product(f, 1.0);
  for (const signed char *m : {static_cast<const signed char *>(nullptr), marks}) {
    SCOPED_TRACE(m != nullptr ? "marks" : "no marks");
    _SPARSE_MATRIX *M = asymmetric_system_with_block(200);
    const int count = M->no_entries + M->next->no_entries;
    for (int k = 0; k < count; k++) M->matrix_lower[k] = M->matrix_upper[k] = 0.25;  // kept and added to
    assemble_sliding_face_h_matrix_in_time_periodic_correction(M, factor, m);
    const _MATRIX_PROFILE *p = M->next->profile;
    for (int r = 0; r < kAdded; r++) {
      const int row = kOwn + 1 + r;
      for (int j = 0; j <= p->no_elements_in_rows[r]; j++) {
        const int k = p->row_head_pointers[r] + j, col = M->profile->index[k];
        const double weight_lower = m != nullptr && m[row - 1] != 0 ? 1.0 : factor;
        const double weight_upper = m != nullptr && m[col - 1] != 0 ? 1.0 : factor;
        EXPECT_NEAR(M->matrix_lower[k], 0.25 + weight_lower * G[row][col], 1e-12) << row << "," << col;
        EXPECT_NEAR(M->matrix_upper[k], 0.25 + weight_upper * G[col][row], 1e-12) << row << "," << col;
      }
    }
    for (int k = 0; k < M->no_entries; k++) EXPECT_EQ(M->matrix_lower[k], 0.25);  // own values unchanged
  }
}

// The conductors' terms of a step may differ between the two rows of an
// entry (a node row takes c / dt on a face edge's rate, the edge row c on the
// node's potential): the block mirrored from its lower values keeps that
// difference, until a held row drops it or the next step's block is formed.
TEST_F(SlidingBlock, MirrorKeepsTheConductorsAsymmetricPart) {
  std::mt19937 rng(11);
  Fixture f;
  build(f, rng);
  _SPARSE_MATRIX *M = asymmetric_system_with_block(200);
  assemble_sliding_face_h_matrix(M, 1.0, 1);
  const long first = M->no_entries, count = M->next->no_entries;
  clear_sliding_conductor_skew(M);
  std::vector<double> skew(static_cast<size_t>(count), 0.0);
  for (long k = 0; k < count; k += 2) {
    const double lower = 1000.0 * (k + 1), upper = k + 1.0;
    M->matrix_lower[first + k] += lower;
    M->matrix_upper[first + k] += upper;
    add_sliding_conductor_skew(M, first + k, lower - upper);
    skew[static_cast<size_t>(k)] = lower - upper;
  }
  const std::vector<double> lower(M->matrix_lower + first, M->matrix_lower + first + count);
  mirror_sliding_block(M, 1.0);
  for (long k = 0; k < count; k++)
    EXPECT_DOUBLE_EQ(M->matrix_upper[first + k], lower[static_cast<size_t>(k)] - skew[static_cast<size_t>(k)]) << k;
  // An entry outside the block stops the run.
  EXPECT_EXIT(add_sliding_conductor_skew(M, first - 1, 1.0), ::testing::ExitedWithCode(1), "outside the sliding block");
  // The next step's block starts without it.
  assemble_sliding_face_h_matrix(M, 1.0, 1);
  mirror_sliding_block(M, 1.0);
  for (long k = 0; k < count; k++) EXPECT_EQ(M->matrix_upper[first + k], M->matrix_lower[first + k]) << k;
}

}  // namespace
