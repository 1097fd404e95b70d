#include "boundary/far_boundary.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/matrix_profile.h"
#include "dofs/potential.h"
#include "solvers/system_equation.h"
#include "input/element_controls.h"
#include "boundary/boundary_conditions_reader.h"
#include "boundary/cyclic.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "core/files.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

struct Face {
  std::vector<_NODE> node_records;
  std::vector<_NODE *> node_list;
  _S_ELEMENT element{};
  Face(_S_ELEMENT_TYPE *type, const std::vector<std::array<double, 3>> &xyz) : node_records(xyz.size()) {
    for (size_t p = 0; p < xyz.size(); p++) {
      node_records[p] = _NODE{};
      node_records[p].x = xyz[p][0];
      node_records[p].y = xyz[p][1];
      node_records[p].z = xyz[p][2];
      node_list.push_back(&node_records[p]);
    }
    element.type = type;
    element.nodes = node_list.data();
  }
};

void ensure_types() {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
}

double form(const std::vector<double> &M, const std::vector<double> &x, int T, int n_entities) {
  double q = 0;
  int pos = 0;
  for (int a = 0; a < n_entities; a++)
    for (int b = 0; b <= a; b++)
      for (int k = 0; k < T; k++)
        for (int l = 0; l < (a == b ? k + 1 : T); l++, pos++) {
          const double v = M[pos] * x[a * T + k] * x[b * T + l];
          q += (a * T + k == b * T + l) ? v : 2 * v;
        }
  return q;
}

using qvtest::kMu0;

const std::vector<std::array<double, 3>> kSquare = {{{-1, -1, 1}}, {{1, -1, 1}}, {{1, 1, 1}}, {{-1, 1, 1}}};

class FarBoundaryElement : public ::testing::Test {
 protected:
  void SetUp() override { ensure_types(); }
  void TearDown() override {
    no_boundary_terms = 3;
    normal_boundary_term = 1;
    boundary_element_center[0] = boundary_element_center[1] = boundary_element_center[2] = 0.0;
  }
  void settings(int T, int normal, std::array<double, 3> center = {0, 0, 0}) {
    no_boundary_terms = T;
    normal_boundary_term = normal;
    for (int i = 0; i < 3; i++) boundary_element_center[i] = center[i];
  }
  std::vector<double> matrix(_S_ELEMENT_TYPE *type, const std::vector<std::array<double, 3>> &xyz, int *size) {
    Face f(type, xyz);
    std::vector<double> M(300 * 301 / 2 + 1);
    boundary_element_matrix(&f.element, M.data(), size);
    M.resize(static_cast<size_t>(*size));
    return M;
  }
};

TEST_F(FarBoundaryElement, RadialTables) {
  EXPECT_DOUBLE_EQ(boundary_F_F(0), 1.0 / 3);
  EXPECT_DOUBLE_EQ(boundary_F_F(1), 1.0 / 5);
  EXPECT_DOUBLE_EQ(boundary_F_F(2), 1.0 / 7);
  EXPECT_DOUBLE_EQ(boundary_mF_dF(1, 1), 0.4);
  EXPECT_DOUBLE_EQ(boundary_mF_dF(3, 1), 1.0);
  EXPECT_DOUBLE_EQ(boundary_mF_dF(1, 3), 0.0);
  EXPECT_DOUBLE_EQ(boundary_dF_dF(0, 0), 1.0 / 3);
  EXPECT_DOUBLE_EQ(boundary_dF_dF(1, 1), 3.8);
  EXPECT_DOUBLE_EQ(boundary_dF_dF(2, 2), 65.0 / 7);
  const double off[] = {1, 5, 11, 19, 29, 41, 55, 71, 89};
  for (int m = 0; m < 9; m++) {
    EXPECT_DOUBLE_EQ(boundary_dF_dF(m, 9), off[m]);
    EXPECT_DOUBLE_EQ(boundary_dF_dF(9, m), off[m]);
  }
}

TEST_F(FarBoundaryElement, SizesFollowTermsAndNormalTerm) {
  struct Case {
    int T, normal;
    _S_ELEMENT_TYPE *type;
    int count;
  } cases[] = {
      {3, 0, QUAD_N4E4, 78}, {3, 1, QUAD_N4E4, 300}, {1, 1, TRIANGLE_N3E3, 21}, {0, 1, QUAD_N4E4, 0},
  };
  const std::vector<std::array<double, 3>> triangle = {{{-1, -1, 1}}, {{1, -1, 1}}, {{0, 1, 1}}};
  for (const Case &c : cases) {
    settings(c.T, c.normal);
    int size = -1;
    matrix(c.type, c.type == TRIANGLE_N3E3 ? triangle : kSquare, &size);
    EXPECT_EQ(size, c.count);
  }
}

// The matrix is the energy of the swept outside region: positive for any
// non-zero set of coefficients, unchanged when face and centre move or turn
// together, and scaled by 1/L when all lengths are (edge values are line
// integrals of A, so B ~ value / L^2 over a volume ~ L^3).
TEST_F(FarBoundaryElement, EnergyOfTheSweptRegion) {
  for (int normal = 0; normal <= 1; normal++) {
    SCOPED_TRACE(normal);
    settings(3, normal);
    const int n_entities = 4 + 4 * normal;
    int size = 0;
    const std::vector<double> M = matrix(QUAD_N4E4, kSquare, &size);
    unsigned seed = 7;
    for (int trial = 0; trial < 20; trial++) {
      std::vector<double> x(static_cast<size_t>(3 * n_entities));
      for (double &v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<double>(seed >> 8) / (1u << 24) - 0.5;
      }
      EXPECT_GT(form(M, x, 3, n_entities), 0.0);
    }
    const double L = 2.5, c = std::cos(0.7), s = std::sin(0.7);
    const std::array<double, 3> shift = {0.3, -2.0, 5.0};
    std::vector<std::array<double, 3>> scaled, moved;
    for (const auto &p : kSquare) {
      scaled.push_back({L * p[0], L * p[1], L * p[2]});
      // A turn about the x axis, then a shift, of face and centre alike.
      moved.push_back({p[0] + shift[0], c * p[1] - s * p[2] + shift[1], s * p[1] + c * p[2] + shift[2]});
    }
    const std::vector<double> Ms = matrix(QUAD_N4E4, scaled, &size);
    settings(3, normal, shift);
    const std::vector<double> Mm = matrix(QUAD_N4E4, moved, &size);
    double largest = 0;
    for (double v : M) largest = std::max(largest, std::fabs(v));
    for (size_t i = 0; i < M.size(); i++) {
      EXPECT_NEAR(Ms[i], M[i] / L, 1e-12 * largest);
      EXPECT_NEAR(Mm[i], M[i], 1e-12 * largest);
    }
  }
}

// The leading term does not depend on how many terms follow it, and with one
// term the edge-pair entries are S(u - v, u - v) / (3 mu0): the node-edge
// entries of T = 1 equal (uei_vnj - vei_vnj) / (3 mu0), so the edge block
// of an element with the normal term is that of one without.
TEST_F(FarBoundaryElement, TermsAreNested) {
  const std::vector<std::array<double, 3>> skew = {{{-1, -1.2, 1.1}}, {{1.3, -1, 0.9}}, {{1, 1, 1.4}}, {{-0.8, 1, 1}}};
  int size1 = 0, size2 = 0;
  settings(1, 1);
  const std::vector<double> M1 = matrix(QUAD_N4E4, skew, &size1);
  settings(2, 1);
  const std::vector<double> M2 = matrix(QUAD_N4E4, skew, &size2);
  settings(1, 0);
  int size0 = 0;
  const std::vector<double> M0 = matrix(QUAD_N4E4, skew, &size0);
  ASSERT_EQ(size1, 36);
  ASSERT_EQ(size2, 136);
  // Entity pair (a, b): T = 1 stores it at a(a+1)/2 + b; T = 2 stores its
  // (k0, l0) first, at 4 a(a+1)/2 + 4 b minus the missing upper entries of
  // the earlier diagonal blocks (one each).
  for (int a = 0; a < 8; a++)
    for (int b = 0; b <= a; b++) {
      const int at1 = a * (a + 1) / 2 + b;
      const int at2 = 4 * (a * (a + 1) / 2 + b) - a;
      EXPECT_NEAR(M2[static_cast<size_t>(at2)], M1[static_cast<size_t>(at1)], 1e-9 * std::fabs(M1[0]));
      if (a < 4) {
        EXPECT_DOUBLE_EQ(M0[static_cast<size_t>(at1)], M1[static_cast<size_t>(at1)]);
      }
    }
  EXPECT_GT(M1[0], 0.0);
  EXPECT_LT(M1[0], 1.0 / kMu0);
}

TEST_F(FarBoundaryElement, FaceThroughTheCentreIsRefused) {
  settings(2, 1, {0.0, 0.0, 1.0});
  int size = 0;
  EXPECT_EXIT(matrix(QUAD_N4E4, kSquare, &size), ::testing::ExitedWithCode(1),
              "far-boundary element 0: its face passes through BE_CENTER");
  // A face whose plane passes through the centre outside the face too.
  settings(2, 1, {5.0, 0.0, 1.0});
  EXPECT_EXIT(matrix(QUAD_N4E4, kSquare, &size), ::testing::ExitedWithCode(1), "passes through BE_CENTER");
}

// The exterior of a cube around a dipole: with the edge values of the
// dipole's vector potential on the faces (line integrals along the local
// edges; A is tangential to the spheres about the dipole, so the normal term
// carries nothing) the far-boundary elements hold the field energy of the
// whole outside, 1/(2 mu0) |B|^2 over the region beyond the cube. The error
// falls with the square of the face size.
double exterior_dipole_energy(int n, int T) {
  no_boundary_terms = T;
  normal_boundary_term = 1;
  auto A = [&](const double *r, double *out) {  // unit dipole along z at the origin
    const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double k = 1e-7 / (d * d * d);
    out[0] = -k * r[1];
    out[1] = k * r[0];
    out[2] = 0.0;
  };
  const double g[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831, 0.9061798459386640};
  const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                        0.2369268850561891};
  double W = 0;
  std::vector<double> M(300 * 301 / 2 + 1);
  for (int axis = 0; axis < 3; axis++)
    for (int side : {-1, 1}) {
      double nrm[3] = {0, 0, 0}, t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
      nrm[axis] = side;
      t1[(axis + 1) % 3] = 1;
      t2[(axis + 2) % 3] = side;  // t1 x t2 = outward normal
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
          const double u0 = -1 + 2.0 * i / n, u1 = -1 + 2.0 * (i + 1) / n;
          const double v0 = -1 + 2.0 * j / n, v1 = -1 + 2.0 * (j + 1) / n;
          const double uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
          std::vector<std::array<double, 3>> xyz;
          for (const auto &q : uv) {
            std::array<double, 3> x{};
            for (int c = 0; c < 3; c++) x[c] = nrm[c] + q[0] * t1[c] + q[1] * t2[c];
            xyz.push_back(x);
          }
          Face f(QUAD_N4E4, xyz);
          int size = 0;
          boundary_element_matrix(&f.element, M.data(), &size);
          std::vector<double> x(static_cast<size_t>(T * 8), 0.0);
          for (int e = 0; e < 4; e++) {
            const int *en = QUAD_N4E4->edge_nodes[e];
            const auto &p0 = xyz[static_cast<size_t>(en[0] - 1)], &p1 = xyz[static_cast<size_t>(en[1] - 1)];
            double value = 0;
            for (int q = 0; q < 5; q++) {
              double r[3], a[3];
              for (int c = 0; c < 3; c++) r[c] = 0.5 * (p0[c] + p1[c]) + 0.5 * g[q] * (p1[c] - p0[c]);
              A(r, a);
              for (int c = 0; c < 3; c++) value += 0.5 * gw[q] * a[c] * (p1[c] - p0[c]);
            }
            x[static_cast<size_t>(e * T)] = value;
          }
          W += 0.5 * form(M, x, T, 8);
        }
    }
  return W;
}

TEST_F(FarBoundaryElement, ExteriorEnergyOfADipole) {
  // Exact: mu0/(96 pi^2) times the sum over the faces of
  // (3 cos^2 theta + 1) (r.n) / |r|^6 over the face (|r| >= 1, smooth).
  const double kPi = 3.14159265358979323846;
  double I = 0;
  const int m = 400;
  for (int axis = 0; axis < 3; axis++)
    for (int i = 0; i < m; i++)
      for (int j = 0; j < m; j++) {
        const double u = -1 + (2.0 * i + 1) / m, v = -1 + (2.0 * j + 1) / m;
        double r[3];
        r[axis] = 1;
        r[(axis + 1) % 3] = u;
        r[(axis + 2) % 3] = v;
        const double d2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        const double c2 = r[2] * r[2] / d2;
        I += 2 * (3 * c2 + 1) / (d2 * d2 * d2) * (4.0 / (m * m));  // both faces of the axis
      }
  const double exact = kMu0 / (96 * kPi * kPi) * I;
  const double e4 = exterior_dipole_energy(4, 1) / exact - 1, e8 = exterior_dipole_energy(8, 1) / exact - 1;
  EXPECT_LT(std::fabs(e8), 0.02);
  EXPECT_LT(std::fabs(e8), 0.3 * std::fabs(e4));
  // Further terms with zero coefficients and the normal term add nothing.
  EXPECT_NEAR(exterior_dipole_energy(4, 3), exterior_dipole_energy(4, 1), 1e-12 * exact);
}

// The scratch file: one record per element in chain order, then the end mark.
class BoundaryMatrixFile : public FarBoundaryElement {
 protected:
  void TearDown() override {
    FarBoundaryElement::TearDown();
    ffile_close(ffile_boundary_matrix);
    ffile_boundary_matrix = nullptr;
    boundary_elements = nullptr;
    no_boundary_elements = 0;
  }
  void write_raw(const std::vector<int32_t> &words) {
    std::FILE *f = std::fopen(dir_.path("boundary_matrix").c_str(), "wb");
    if (!words.empty()) std::fwrite(words.data(), sizeof(int32_t), words.size(), f);
    std::fclose(f);
  }
  qvtest::RunDirectory dir_;
};

TEST_F(BoundaryMatrixFile, RecordsInChainOrder) {
  settings(2, 0);
  Face near(QUAD_N4E4, kSquare);
  std::vector<std::array<double, 3>> far_square;
  for (const auto &p : kSquare) far_square.push_back({3 * p[0], 3 * p[1], 3 * p[2]});
  Face far(QUAD_N4E4, far_square);
  near.element.next = &far.element;
  write_boundary_matrices(&near.element, 2);
  const std::string bytes = qvtest::read_text(dir_.path("boundary_matrix"));
  const int count = 36;  // N = 8
  ASSERT_EQ(bytes.size(), 2 * (8 + count * sizeof(double)) + 4);
  const char *at = bytes.data();
  for (int k = 0; k < 2; k++) {
    int32_t head[2];
    std::memcpy(head, at, 8);
    EXPECT_EQ(head[0], k + 1);
    EXPECT_EQ(head[1], count);
    std::vector<double> stored(static_cast<size_t>(count)), expected(static_cast<size_t>(count));
    std::memcpy(stored.data(), at + 8, count * sizeof(double));
    int size = 0;
    boundary_element_matrix(k == 0 ? &near.element : &far.element, expected.data(), &size);
    EXPECT_EQ(stored, expected);
    at += 8 + count * sizeof(double);
  }
  int32_t end_mark;
  std::memcpy(&end_mark, at, 4);
  EXPECT_EQ(end_mark, -1);
  // The far face three times as large: every value a third (energy ~ 1/L).
  double first_near, first_far;
  std::memcpy(&first_near, bytes.data() + 8, 8);
  std::memcpy(&first_far, bytes.data() + 8 + count * sizeof(double) + 8, 8);
  EXPECT_NEAR(first_far, first_near / 3, 1e-12 * first_near);
}

TEST_F(BoundaryMatrixFile, EmptyListHoldsTheEndMarkAlone) {
  write_boundary_matrices(nullptr, 0);
  EXPECT_EQ(qvtest::read_text(dir_.path("boundary_matrix")), std::string("\xff\xff\xff\xff", 4));
  double H[3] = {1, 2, 3};
  _MATRIX_PROFILE profile{};
  EXPECT_EQ(assemble_boundary_h_matrix(&profile, H), H);
  EXPECT_EQ(H[0] + H[1] + H[2], 6.0);
}

TEST_F(BoundaryMatrixFile, ReaderChecksTheRecords) {
  settings(1, 0);
  Face face(QUAD_N4E4, kSquare);
  double H[16] = {};
  _MATRIX_PROFILE profile{};
  struct Case {
    const char *name;
    std::vector<int32_t> words;
    int elements;
    const char *message;
  } cases[] = {
      {"no end mark", {}, 0, "boundary_matrix: ends without its end mark"},
      {"record without element", {1, 0, -1}, 0, "record does not match the far-boundary elements"},
      {"counter out of order", {2, 10}, 1, "record does not match the far-boundary elements"},
      {"count of another element", {1, 6}, 1, "size does not match its element"},
      {"negative count", {1, -3}, 1, "size does not match its element"},
      {"fewer records than elements", {-1}, 1, "holds fewer records than far-boundary elements"},
      {"short record", {1, 10, 0, 0}, 1, "boundary_matrix"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_raw(c.words);
    boundary_elements = &face.element;
    no_boundary_elements = c.elements;
    EXPECT_EXIT(assemble_boundary_h_matrix(&profile, H), ::testing::ExitedWithCode(1), c.message);
  }
}

// Scattering keeps the energy: for any values z of the unknowns, z' H z
// equals the element's quadratic form over the signed, weighted entity values.
TEST_F(BoundaryMatrixFile, ScatterKeepsTheEnergy) {
  settings(2, 1);
  int size = 0;
  const std::vector<double> M = matrix(QUAD_N4E4, kSquare, &size);
  const int T = 2, n_entities = 8;
  // Equations 1..9: edge 2 has none, node 1 shares the equations of node 0
  // (a periodic partner) with the opposite sign.
  std::vector<int> eq(16);
  std::vector<double> coef(16, 1.0), sign = {1, -1, 1, -1, 1, 1, 1, 1};
  int next = 1;
  for (int e = 0; e < n_entities; e++)
    for (int k = 0; k < T; k++) {
      if (e == 2) {
        eq[e * T + k] = 0;
      } else if (e == 5) {
        eq[e * T + k] = eq[4 * T + k];
        coef[e * T + k] = -1.0;
      } else {
        eq[e * T + k] = next++;
      }
    }
  const int n = next - 1;
  // A full lower profile: row i holds columns 1..i-1 and then i.
  std::vector<int> heads(1, 0), index;
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= i; j++) index.push_back(j);
    heads.push_back(static_cast<int>(index.size()));
  }
  _MATRIX_PROFILE profile{};
  profile.type = 1;
  profile.n = n;
  profile.count = static_cast<int>(index.size());
  profile.index = index.data();
  profile.row_head_pointers = heads.data();
  std::vector<double> H(index.size(), 0.0);
  add_boundary_element_matrix(M.data(), 4, 4, T, eq.data(), coef.data(), sign.data(), &profile, H.data());
  std::vector<double> z(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; i++) z[static_cast<size_t>(i)] = std::sin(1.7 * i) + 0.2;
  double zHz = 0;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++) {
      const double v = H[static_cast<size_t>(heads[static_cast<size_t>(i) - 1] + j - 1)] * z[i] * z[j];
      zHz += i == j ? v : 2 * v;
    }
  std::vector<double> x(16);
  for (int e = 0; e < n_entities; e++)
    for (int k = 0; k < T; k++) {
      const int q = eq[e * T + k];
      x[e * T + k] = q == 0 ? 0.0 : sign[e] * coef[e * T + k] * z[q];
    }
  EXPECT_NEAR(zHz, form(M, x, T, n_entities), 1e-10 * std::fabs(zHz));
}

// The whole path: matrices written in pre-processing, read back and added
// through the variable lists of the face's edges and nodes.
TEST_F(BoundaryMatrixFile, AssemblyThroughTheVariableLists) {
  settings(2, 1);
  const int T = 2;
  Face face(QUAD_N4E4, kSquare);
  std::vector<_EDGE> edge_records(4);
  std::vector<_EDGE *> edge_list;
  for (_EDGE &e : edge_records) edge_list.push_back(&e);
  face.element.edges = edge_list.data();
  // Edge-direction bits from the top bit: edges 0 and 2 run with the
  // element (+1), edges 1 and 3 against it (-1).
  face.element.edge_directions = 0xA0000000u;
  // Variables: every edge and node two A_EDGE unknowns, except edge 3 (one
  // variable only: none used) and node 2 (a scalar potential in the place of
  // its first term, which is skipped).
  std::vector<std::vector<_VARIABLE>> lists(8);
  std::vector<_POTENTIAL> potentials(8);
  int next = 1;
  for (int e = 0; e < 8; e++) {
    if (e == 3) {
      lists[e] = {{1.0, next++, A_EDGE}};
    } else if (e == 6) {
      lists[e] = {{1.0, next++, PHI_NODE}, {1.0, next++, A_EDGE}};
    } else {
      lists[e] = {{1.0, next, A_EDGE}, {e == 5 ? -0.5 : 1.0, next + 1, A_EDGE}};
      next += 2;
    }
    potentials[e] = _POTENTIAL{};
    potentials[e].count = static_cast<int>(lists[e].size());
    potentials[e].variables = lists[e].data();
    if (e < 4) edge_records[e].potential = &potentials[e];
    else face.node_records[e - 4].potential = &potentials[e];
  }
  const int n = next - 1;
  std::vector<int> heads(1, 0), index;
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= i; j++) index.push_back(j);
    heads.push_back(static_cast<int>(index.size()));
  }
  _MATRIX_PROFILE profile{};
  profile.type = 1;
  profile.n = n;
  profile.count = static_cast<int>(index.size());
  profile.index = index.data();
  profile.row_head_pointers = heads.data();
  std::vector<double> H(index.size(), 0.0);

  write_boundary_matrices(&face.element, 1);
  boundary_elements = &face.element;
  no_boundary_elements = 1;
  const int keep_edges = max_no_edges_in_s_element, keep_nodes = max_no_nodes_in_s_element;
  max_no_edges_in_s_element = max_no_nodes_in_s_element = 4;
  EXPECT_EQ(assemble_boundary_h_matrix(&profile, H.data()), H.data());
  max_no_edges_in_s_element = keep_edges;
  max_no_nodes_in_s_element = keep_nodes;

  int size = 0;
  const std::vector<double> M = matrix(QUAD_N4E4, kSquare, &size);
  std::vector<double> z(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; i++) z[static_cast<size_t>(i)] = std::cos(0.9 * i) - 0.1;
  double zHz = 0;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++) {
      const double v = H[static_cast<size_t>(heads[static_cast<size_t>(i) - 1] + j - 1)] * z[i] * z[j];
      zHz += i == j ? v : 2 * v;
    }
  const double sign[8] = {1, -1, 1, -1, 1, 1, 1, 1};
  std::vector<double> x(16, 0.0);
  for (int e = 0; e < 8; e++) {
    if (e == 3) continue;  // fewer variables than terms: none used
    for (int k = 0; k < T; k++) {
      if (lists[e][k].type != A_EDGE) continue;  // node 2 keeps only its second term
      x[e * T + k] = sign[e] * lists[e][k].coefficient * z[lists[e][k].no];
    }
  }
  EXPECT_NEAR(zHz, form(M, x, T, 8), 1e-10 * std::fabs(zHz));
  // The unknowns of the skipped variables got nothing.
  for (int skipped : {lists[3][0].no, lists[6][0].no})
    EXPECT_EQ(H[static_cast<size_t>(heads[static_cast<size_t>(skipped)] - 1)], 0.0);
}

// The global profile holds every coupling the assembly adds: all far-boundary
// unknowns of one element's edges and, with the normal term, its nodes (the
// nodes' unknowns belong to no volume element).
TEST_F(BoundaryMatrixFile, ProfileCouplesEdgesAndNodesOfAnElement) {
  Face face(QUAD_N4E4, kSquare);
  std::vector<_EDGE> edge_records(4);
  std::vector<_EDGE *> edge_list;
  for (_EDGE &e : edge_records) edge_list.push_back(&e);
  face.element.edges = edge_list.data();
  // Two terms on every edge and node; equations 1..16.
  std::vector<std::vector<_VARIABLE>> lists(8);
  std::vector<_POTENTIAL> potentials(8);
  for (int e = 0; e < 8; e++) {
    lists[e] = {{1.0, 2 * e + 1, A_EDGE}, {1.0, 2 * e + 2, A_EDGE}};
    potentials[e] = _POTENTIAL{};
    potentials[e].count = 2;
    potentials[e].variables = lists[e].data();
    if (e < 4) edge_records[e].potential = &potentials[e];
    else face.node_records[e - 4].potential = &potentials[e];
  }
  boundary_elements = &face.element;
  no_boundary_elements = 1;
  auto entries = [](int normal) {
    normal_boundary_term = normal;
    _MATRIX_PROFILE *p = create_matrix_profile(16);
    p->type = 1;
    _LINKED_LIST_INT *rows = begin_profile_lists(16);
    _CONNECTION_VECTOR *c = create_connection_vector(8);
    far_boundary_profile_connections(c, rows);
    set_profile_index(p, rows);
    free_connection_vector(&c);
    end_profile_lists(&rows);
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= p->n; i++)
      for (int k = p->row_head_pointers[i - 1]; k < p->row_head_pointers[i]; k++) out.emplace_back(i, p->index[k]);
    free_matrix_profile(&p);
    return out;
  };
  auto has = [](const std::vector<std::pair<int, int>> &v, int i, int j) {
    return std::find(v.begin(), v.end(), std::make_pair(i, j)) != v.end();
  };
  const auto with_nodes = entries(1);
  for (int i = 1; i <= 16; i++)
    for (int j = 1; j <= i; j++) EXPECT_TRUE(has(with_nodes, i, j)) << i << "," << j;
  // Without the normal term the nodes' unknowns stay uncoupled.
  const auto edges_only = entries(0);
  for (int i = 1; i <= 8; i++)
    for (int j = 1; j <= i; j++) EXPECT_TRUE(has(edges_only, i, j)) << i << "," << j;
  EXPECT_FALSE(has(edges_only, 9, 1));
  EXPECT_FALSE(has(edges_only, 16, 15));
}

}  // namespace
