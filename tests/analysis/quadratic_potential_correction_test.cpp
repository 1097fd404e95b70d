#include "analysis/quadratic_potential_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "solvers/solve_controls.h"
#include "solvers/system_equation.h"

namespace {

// Six unknowns: edges 0 .. 3, mid-side potentials 4 and 5. The steps'
// matrices as the dielectric analysis forms them: R (conduction, rate and
// potential columns alike) and D (permittivity) symmetric, T = R + D + H
// with the stiffness H on the edges only, so that T's potential columns
// are those of R + D. The steps take R on the edge columns only.
constexpr int kN = 6;
using Dense = std::vector<std::vector<double>>;

Dense symmetric(const double seed, bool positive) {
  Dense a(kN, std::vector<double>(kN, 0.0));
  for (int i = 0; i < kN; i++)
    for (int j = 0; j <= i; j++) a[i][j] = a[j][i] = 0.1 * std::sin(seed * (i + 1) + 0.7 * (j + 2));
  if (positive)
    for (int i = 0; i < kN; i++) a[i][i] += 2.0;
  return a;
}

// x = a^-1 b over the rows and columns in `rows`, by elimination.
std::vector<double> dense_solve(Dense a, std::vector<double> b, const std::vector<int> &rows) {
  const size_t m = rows.size();
  Dense s(m, std::vector<double>(m + 1, 0.0));
  for (size_t i = 0; i < m; i++) {
    for (size_t j = 0; j < m; j++) s[i][j] = a[rows[i]][rows[j]];
    s[i][m] = b[rows[i]];
  }
  for (size_t k = 0; k < m; k++) {
    size_t p = k;
    for (size_t i = k + 1; i < m; i++)
      if (std::fabs(s[i][k]) > std::fabs(s[p][k])) p = i;
    std::swap(s[k], s[p]);
    for (size_t i = k + 1; i < m; i++) {
      const double f = s[i][k] / s[k][k];
      for (size_t j = k; j <= m; j++) s[i][j] -= f * s[k][j];
    }
  }
  std::vector<double> x(kN, 0.0);
  for (size_t k = m; k-- > 0;) {
    double v = s[k][m];
    for (size_t j = k + 1; j < m; j++) v -= s[k][j] * x[rows[j]];
    x[rows[k]] = v / s[k][k];
  }
  return x;
}

struct Steps {
  Dense T, R, D;
  std::vector<int> rp, index;
  std::vector<double> t, r, d;
  std::vector<unsigned char> edge_column = {1, 1, 1, 1, 0, 0};
  _MATRIX_PROFILE profile{};
  Steps(bool conducting_5) {
    Dense H = symmetric(0.9, true);
    for (int i = 0; i < kN; i++)
      for (int j = 0; j < kN; j++)
        if (i >= 4 || j >= 4) H[i][j] = 0.0;
    R = symmetric(1.3, true);
    D = symmetric(2.1, true);
    if (!conducting_5)
      for (int i = 0; i < kN; i++) R[i][5] = R[5][i] = 0.0;
    T = Dense(kN, std::vector<double>(kN, 0.0));
    for (int i = 0; i < kN; i++)
      for (int j = 0; j < kN; j++) T[i][j] = R[i][j] + D[i][j] + H[i][j];
    rp.push_back(0);
    for (int i = 0; i < kN; i++) {
      for (int j = 0; j <= i; j++) {
        index.push_back(j + 1);
        t.push_back(T[i][j]);
        r.push_back(R[i][j]);
        d.push_back(D[i][j]);
      }
      rp.push_back((int)index.size());
    }
    profile.type = 1;
    profile.n = kN;
    profile.count = (int)index.size();
    profile.index = index.data();
    profile.row_head_pointers = rp.data();
  }
  QuadraticPotentialTerms terms(double c2, double c3) {
    QuadraticPotentialTerms w;
    w.profile = &profile;
    w.n = kN;
    w.T_lower = t.data();
    w.R_lower = r.data();
    w.D_lower = d.data();
    w.edge_column = edge_column.data();
    w.c2 = c2;
    w.c3 = c3;
    return w;
  }
};

QuadraticPotentials candidates_4_and_5() {
  QuadraticPotentials q;
  q.candidates = {4, 5};
  q.place = {-1, -1, -1, -1, 0, 1};
  return q;
}

// The periodic correction over N steps solves N (T - R_edges - D) p = r,
// the whole period's operator. Solving the potentials' rows first and the
// edge rows (with the potentials' couplings moved to their right-hand
// side) after gives the same p as eliminating the whole operator at once.
TEST(QuadraticPotentials, TwoStagesSolveThePeriodsOperator) {
  const double N = 8.0;
  Steps s(true);
  Dense E(kN, std::vector<double>(kN, 0.0));
  for (int i = 0; i < kN; i++)
    for (int j = 0; j < kN; j++) E[i][j] = N * s.T[i][j] - N * ((j < 4 ? s.R[i][j] : 0.0) + s.D[i][j]);
  const std::vector<double> r0 = {0.3, -0.8, 0.25, 1.1, -0.6, 0.45};
  const std::vector<double> exact = dense_solve(E, r0, {0, 1, 2, 3, 4, 5});

  QuadraticPotentials q = candidates_4_and_5();
  quadratic_potential_rows(q, s.terms(N, -N));
  ASSERT_EQ(q.unknowns, (std::vector<int>{4, 5}));
  EXPECT_LT(q.row_edge_share, 1e-12);
  std::vector<double> r = r0, reference(kN, 1.0);
  _CG_ITERATION cg{};
  cg.ICCG_CONV = 1e-14;
  ASSERT_TRUE(solve_quadratic_potentials(q, r.data(), reference.data(), kN, &cg));
  EXPECT_EQ(r[4], 0.0);
  EXPECT_EQ(r[5], 0.0);
  std::vector<double> p = dense_solve(E, r, {0, 1, 2, 3});
  apply_quadratic_potentials(q, p.data());
  for (int i = 0; i < kN; i++) EXPECT_NEAR(p[i], exact[i], 1e-12 * std::fabs(exact[i]) + 1e-14) << "unknown " << i;
}

// A mid-side potential that no conductor reaches (permittivity only):
// a steady potential drives nothing there, the period's operator has no
// row for it, and it is left alone.
TEST(QuadraticPotentials, PotentialsWithoutConductionAreLeftAlone) {
  Steps s(false);
  QuadraticPotentials q = candidates_4_and_5();
  quadratic_potential_rows(q, s.terms(8.0, -8.0));
  EXPECT_EQ(q.unknowns, (std::vector<int>{4}));
  std::vector<double> r = {0.0, 0.0, 0.0, 0.0, 1.0, 0.7}, p(kN, -3.0);
  _CG_ITERATION cg{};
  cg.ICCG_CONV = 1e-14;
  ASSERT_TRUE(solve_quadratic_potentials(q, r.data(), nullptr, kN, &cg));
  EXPECT_EQ(r[5], 0.7);
  apply_quadratic_potentials(q, p.data());
  EXPECT_EQ(p[5], -3.0);
  EXPECT_NE(p[4], -3.0);
}

// In a mesh of both rules the solve moves every candidate's current out of
// the other rows' right-hand side, and only the corrected candidates take
// their solution into the correction.
TEST(QuadraticPotentials, MixedRulesCorrectOnlyTheirOwnCandidates) {
  Steps s(true);
  QuadraticPotentials q = candidates_4_and_5();
  q.rule = {1, 0};
  quadratic_potential_rows(q, s.terms(8.0, -8.0));
  ASSERT_EQ(q.unknowns, (std::vector<int>{4, 5}));
  std::vector<double> r = {0.3, -0.8, 0.25, 1.1, -0.6, 0.45}, p(kN, -3.0);
  _CG_ITERATION cg{};
  cg.ICCG_CONV = 1e-14;
  ASSERT_TRUE(solve_quadratic_potentials(q, r.data(), nullptr, kN, &cg));
  EXPECT_EQ(r[4], 0.0);
  EXPECT_EQ(r[5], 0.0);
  apply_quadratic_potentials(q, p.data());
  EXPECT_EQ(p[4], -3.0);
  EXPECT_NE(p[5], -3.0);
}

// The potentials corrected from their own rows are those that only
// mid-side nodes of TETRA_N10E18 hold (their corners' linear hats are the
// edges' gradients); a node of such an element that another element type
// shares has no single rule, and a potential there stops the form. Where
// the other elements' potentials are field, theirs are candidates too, for
// the right-hand side only, and the corners stay out.
TEST(QuadraticPotentials, MidSideNodesOfEighteenFunctionTetrahedraOnly) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
  _NODE *saved_nodes = nodes;
  _V_ELEMENT *saved_elements = v_elements;
  const int saved_no_nodes = no_nodes, saved_no_elements = no_v_elements;
  // Nodes 0 .. 9 the 10-node tetrahedron, 10 .. 12 with node 0 a 4-node one.
  // Unknowns 1 .. 10 of nodes 0 .. 9, 11 .. 13 of nodes 10 .. 12.
  _NODE node[13] = {};
  std::vector<_VARIABLE> variable(13);
  std::vector<_POTENTIAL> potential(13);
  for (int i = 0; i < 13; i++) {
    variable[(size_t)i] = {1.0, i + 1, PHI_NODE};
    potential[(size_t)i] = {1, &variable[(size_t)i], nullptr, 0, 0, nullptr, nullptr};
  }
  _NODE *ten[10], *four[4] = {&node[0], &node[10], &node[11], &node[12]};
  for (int i = 0; i < 10; i++) ten[i] = &node[i];
  _V_ELEMENT element[2] = {};
  element[0].type = TETRA_N10E18;
  element[0].nodes = ten;
  element[1].type = TETRA_N4E6;
  element[1].nodes = four;
  for (const bool others_field : {false, true})
    for (const bool shared_potential : {false, true}) {
      SCOPED_TRACE(shared_potential ? "shared node with a potential" : "shared node without one");
      SCOPED_TRACE(others_field ? "other elements' potentials field" : "other elements' potentials left");
      for (int i = 0; i < 13; i++) node[i].potential = i == 0 && !shared_potential ? nullptr : &potential[(size_t)i];
      nodes = node, no_nodes = 13, v_elements = element, no_v_elements = 2;
      QuadraticPotentials q;
      const bool single_rule = mark_quadratic_potentials(q, 13, others_field);
      nodes = saved_nodes, no_nodes = saved_no_nodes, v_elements = saved_elements, no_v_elements = saved_no_elements;
      EXPECT_EQ(single_rule, !shared_potential);
      if (!others_field) {
        EXPECT_EQ(q.candidates, (std::vector<int>{4, 5, 6, 7, 8, 9}));
        continue;
      }
      EXPECT_EQ(q.candidates, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
      EXPECT_TRUE(q.any_right_hand_side_only());
      for (int a = 0; a < (int)q.candidates.size(); a++) EXPECT_EQ(q.corrected(a), q.candidates[(size_t)a] < 10);
    }
}

// Where the edges do not carry every node gradient (a spanning tree, or
// eliminated edges of the 24 functions) every nodal potential is a
// candidate: each unknown once however many nodes share it (periodic
// partners), no given potential, none at or beyond the size; their solve
// serves the edges' right-hand side only.
TEST(QuadraticPotentials, EveryNodalPotentialWhereTheEdgesLackGradients) {
  _NODE *saved_nodes = nodes;
  const int saved_no_nodes = no_nodes;
  const int size = 6;
  // Node: (kind, unknown) or none.
  const int kind[6] = {PHI_NODE, PHI_NODE, PHI_NODE_GIVEN, PHI_NODE, PHI_NODE, -1};
  const int unknown[6] = {3, 1, 2, 3, 7, 0};
  _NODE node[6] = {};
  std::vector<_VARIABLE> variable(6);
  std::vector<_POTENTIAL> potential(6);
  for (int i = 0; i < 6; i++) {
    variable[(size_t)i] = {1.0, unknown[i], kind[i]};
    potential[(size_t)i] = {1, &variable[(size_t)i], nullptr, 0, 0, nullptr, nullptr};
    node[i].potential = kind[i] < 0 ? nullptr : &potential[(size_t)i];
  }
  nodes = node, no_nodes = 6;
  QuadraticPotentials q;
  mark_every_potential(q, size);
  nodes = saved_nodes, no_nodes = saved_no_nodes;
  EXPECT_EQ(q.candidates, (std::vector<int>{0, 2}));
  EXPECT_EQ(q.place, (std::vector<int>{0, -1, 1, -1, -1, -1}));
  EXPECT_TRUE(q.right_hand_side_only);
}

}  // namespace
