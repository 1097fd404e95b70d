#include "boundary/far_boundary.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "boundary/boundary_conditions_reader.h"
#include "boundary/cyclic.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"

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

constexpr double kMu0 = 1.2566370614359173e-06;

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

}  // namespace
