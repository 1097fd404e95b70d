// Flux density and current density of single elements with prescribed edge
// values, edge signs, reentrancy, and the delta-B check.
#include <omp.h>

#include <cstdio>
#include <string>

#include "mesh/element_geometry.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "elements/element_matrices.h"
#include "quantities_fixture.h"

using namespace qvq;

namespace flux_density_test {
// Three different nonzero components of mixed sign, so a swapped axis or a lost sign in a computed
// curl shows up as a wrong value.
const double B0[3] = {0.3, -1.2, 0.7};

// A = B0 x r / 2 is in the span of every edge family, so its curl is B0 at
// every point of every element kind.
TEST(FluxDensity, UniformFieldExactInEveryElementKind) {
  Material mat;
  for (_V_ELEMENT_TYPE *t : all_types()) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), &mat.m);
    double a[54];
    // Stops the test if the edge values do not reproduce the potential; the comparisons of B below
    // would then say nothing about the evaluation.
    ASSERT_LT(fit_edge_values(s, uniform_B_potential(B0), a), 1e-10);
    double B[3];
    calculate_B_center(&s.e, a, B);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(B[k], B0[k], 1e-9);
    // The centre, the point halfway from the centre to node 0, and the point 30 % of the way from
    // the centre to node 1. The weights of each point sum to one, so the same formula serves every
    // kind without a table of points per kind.
    const double pts[3][3] = {{t->center[0], t->center[1], t->center[2]},
                              {0.5 * t->center[0] + 0.5 * t->node_local_coordinates[0][0],
                               0.5 * t->center[1] + 0.5 * t->node_local_coordinates[0][1],
                               0.5 * t->center[2] + 0.5 * t->node_local_coordinates[0][2]},
                              {0.7 * t->center[0] + 0.3 * t->node_local_coordinates[1][0],
                               0.7 * t->center[1] + 0.3 * t->node_local_coordinates[1][1],
                               0.7 * t->center[2] + 0.3 * t->node_local_coordinates[1][2]}};
    for (const auto &p : pts) {
      B_in_a_v_element_of_values(&s.e, p[0], p[1], p[2], a, B);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(B[k], B0[k], 1e-9);
    }
    // Complex forms: real part a, imaginary part -2a.
    double re[54], im[54], il[108], Br[3], Bi[3], Bc[6];
    // The two complex functions take different layouts: calculate_B_center_complex reads separate
    // real and imaginary arrays, calculate_complex_B_center reads pairs, with edge j at 2j and 2j
    // + 1. Its result Bc is paired in the same way by component. The factor -2 keeps the parts
    // apart, so exchanged parts cannot pass.
    for (int j = 0; j < t->no_edges; j++) {
      re[j] = a[j];
      im[j] = -2.0 * a[j];
      il[2 * j] = re[j];
      il[2 * j + 1] = im[j];
    }
    calculate_B_center_complex(&s.e, re, im, Br, Bi);
    calculate_complex_B_center(&s.e, il, Bc);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(Br[k], B0[k], 1e-9);
      EXPECT_NEAR(Bi[k], -2.0 * B0[k], 1e-9);
      EXPECT_NEAR(Bc[2 * k], B0[k], 1e-9);
      EXPECT_NEAR(Bc[2 * k + 1], -2.0 * B0[k], 1e-9);
    }
  }
}

TEST(FluxDensity, EdgeSignsFollowDirectionBits) {
  Material mat;
  SingleElement s(HEXA_N8E12, skew(), &mat.m);
  // The bits are read from the top: 0xA is 1010 in binary, so edge 0 has bit 31 and edge 2 has bit
  // 29. The ten edges with a clear bit change sign, for example l[1] = -2 while l[2] = 3.
  s.e.edge_directions[0] = 0xA0000000u;  // local edges 0 and 2 run with their global edges
  double g[12], l[12];
  // Distinct values starting at 1 expose a misplaced entry as well as a wrong sign; a zero would
  // compare equal with either sign.
  for (int j = 0; j < 12; j++) g[j] = j + 1.0;
  signed_edge_values(&s.e, g, l);
  for (int j = 0; j < 12; j++) EXPECT_EQ(l[j], (j == 0 || j == 2) ? g[j] : -g[j]) << j;
}

// The nonlinear assembly calls calculate_B_center from its threads.
TEST(FluxDensity, CentreEvaluationIsReentrant) {
  Material mat;
  std::vector<_V_ELEMENT_TYPE *> types = all_types();
  std::vector<std::unique_ptr<SingleElement>> el;
  std::vector<std::array<double, 54>> a(types.size());
  // All elements and edge values are prepared before the parallel region, so the threads share
  // them as input and each keeps its own B.
  for (size_t i = 0; i < types.size(); i++) {
    el.push_back(std::make_unique<SingleElement>(types[i], skew(), &mat.m));
    fit_edge_values(*el[i], uniform_B_potential(B0), a[i].data());
  }
  int bad = 0;
  // Keeps the runtime from adjusting the team size, so that the four threads asked for below are
  // not reduced dynamically.
  omp_set_dynamic(0);
#pragma omp parallel num_threads(4) reduction(+ : bad)
  // The repetitions are divided among the threads and each one runs through all kinds, so
  // evaluations of the same and of different kinds can overlap. Deviations are summed by the
  // reduction and asserted once after the region.
  for (int rep = 0; rep < 50; rep++)
    for (size_t i = 0; i < types.size(); i++) {
      double B[3];
      calculate_B_center(&el[i]->e, a[i].data(), B);
      for (int k = 0; k < 3; k++) bad += std::fabs(B[k] - B0[k]) > 1e-9;
    }
  EXPECT_EQ(bad, 0);
}

namespace {
// Correction values per element: element number n gets the edge values of a
// uniform dB of length given in the table.
struct Corrections {
  std::vector<std::vector<double>> a;
};
// Callback through which the delta-B checks fetch the values of an element. Numbers start at 1, so
// element n reads entry n - 1 and the table needs an entry for it. The stored length decides how
// many values are copied: one per edge in the real check, two per edge in the complex one.
void gather(const _V_ELEMENT *e, void *ctx, double *values) {
  const auto *c = static_cast<Corrections *>(ctx);
  const auto &v = c->a[e->number - 1];
  for (size_t j = 0; j < v.size(); j++) values[j] = v[j];
}
}  // namespace

TEST(DeltaB, CountsMaximumTiesAndNotANumber) {
  Material linear(1, 1.0), iron(2, 1.0, 0.0, 0.0, MAGNETIC_ISOTROPIC_NONLINEAR);
  struct Case {
    const char *name;
    std::vector<double> lengths;  // |dB| per element; negative: linear material
    double tolerance;
    int unsatisfied;
    double max;
    int worst;  // element number, 0 none
  };
  const double nan = std::nan("");
  // In the tie case 0.75 occurs twice above 0.5, so two elements count and number 2 is reported,
  // not 3. In the last case 0.75 and the NaN both count, and the 0.25 that follows must not
  // displace the NaN as maximum.
  const std::vector<Case> cases = {
      {"no nonlinear element", {-1.0, -2.0}, 0.1, 0, 0.0, 0},
      {"equal to tolerance counts", {0.5, 0.25}, -1.0, 1, 0.5, 1},
      {"tie reports the first", {0.25, 0.75, 0.75}, 0.5, 2, 0.75, 2},
      {"linear element ignored", {0.25, -9.0}, 0.5, 0, 0.25, 1},
      {"not a number is reported", {0.75, nan, 0.25}, 0.5, 2, nan, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.lengths.size());
    std::vector<std::unique_ptr<SingleElement>> el;
    std::vector<_V_ELEMENT> array(n);
    Corrections corr;
    for (int i = 0; i < n; i++) {
      const double len = c.lengths[i];
      // A NaN length fails the test len < 0 and so gets the nonlinear material, which it needs in
      // order to be checked at all.
      el.push_back(std::make_unique<SingleElement>(HEXA_N8E12, skew(), len < 0 ? &linear.m : &iron.m));
      const double dB[3] = {0.0, 0.0, std::fabs(len) / 2.0};  // scale 2 below
      std::vector<double> a(12);
      fit_edge_values(*el[i], uniform_B_potential(dB), a.data());
      // Puts a NaN into one edge value directly, so the case does not depend on what the fit makes
      // of a NaN field.
      if (std::isnan(len)) a[3] = nan;
      corr.a.push_back(a);
      // The check wants one contiguous array, so the element is copied out of its fixture, which
      // stays alive in el. The number is set after the copy, which would otherwise overwrite it.
      array[i] = el[i]->e;
      array[i].number = i + 1;
    }
    // Start values that no case expects, so a count or maximum left unset by the check is noticed.
    int unsatisfied = -1;
    double max = -1.0;
    _V_ELEMENT *worst = nullptr;
    double tolerance = c.tolerance;
    // Rounding in the fit and the curl may move the measure off 0.5 in the last digits, so
    // equality can only be tested against the maximum the check itself returns. With that as
    // tolerance, the element of 0.5 counts and the one of 0.25 does not.
    if (tolerance < 0.0) {  // exactly the measure of the largest element
      check_dB_of_elements(array.data(), n, gather, &corr, 2.0, 1e30, &unsatisfied, &max, &worst);
      tolerance = max;
    }
    check_dB_of_elements(array.data(), n, gather, &corr, 2.0, tolerance, &unsatisfied, &max, &worst);
    EXPECT_EQ(unsatisfied, c.unsatisfied);
    if (std::isnan(c.max))
      EXPECT_TRUE(std::isnan(max));
    else
      EXPECT_NEAR(max, c.max, 1e-12);
    EXPECT_EQ(worst ? worst->number : 0, c.worst);
  }
}

TEST(DeltaB, ComplexMeasureAddsTheTwoLengths) {
  Material iron(2, 1.0, 0.0, 0.0, MAGNETIC_ISOTROPIC_NONLINEAR);
  SingleElement s(TETRA_N4E6, skew(), &iron.m);
  const double dB[3] = {0.0, 0.3, 0.4};  // length 0.5
  double a[6];
  fit_edge_values(s, uniform_B_potential(dB), a);
  Corrections corr;
  corr.a.push_back({});
  // Each edge value is stored as a pair with equal real and imaginary parts, so both parts of dB
  // have length 0.5. Their sum gives 3 (0.5 + 0.5) = 3.0, above the tolerance 2.9; a root of
  // squares would give about 2.12 and fail both the maximum and the count. The single entry
  // belongs to element number 1.
  for (int j = 0; j < 6; j++) corr.a[0].insert(corr.a[0].end(), {a[j], a[j]});
  int unsatisfied;
  double max;
  _V_ELEMENT *worst;
  check_complex_dB_of_elements(&s.e, 1, gather, &corr, 3.0, 2.9, &unsatisfied, &max, &worst);
  EXPECT_NEAR(max, 3.0 * (0.5 + 0.5), 1e-12);
  EXPECT_EQ(unsatisfied, 1);
  EXPECT_EQ(worst, &s.e);
}

TEST(DeltaB, ResultLine) {
  Material mat;
  SingleElement s(HEXA_N8E12, skew(), &mat.m);
  s.e.number = 42;
  auto line = [&](int n, double m, const _V_ELEMENT *w) {
    char buf[256] = {};
    FILE *f = fmemopen(buf, sizeof buf, "w");
    print_result_of_check_dB(f, n, m, w);
    // Closing flushes the stream into buf, so it has to come before the string is built.
    fclose(f);
    return std::string(buf);
  };
  EXPECT_EQ(line(0, 0.0, nullptr), "Max delta B = 0.0\n");
  EXPECT_EQ(line(3, 0.125, &s.e), "Max delta B =    1.25e-01, Element No.= 42, Number of unsatisfied elements= 3\n");
}

// E = -(dA/dt + grad V): a uniform rate of A and a linear V give a uniform
// field; J = sigma E and Q = sigma |E|^2 in every element kind.
TEST(CurrentDensity, UniformFieldExactInEveryElementKind) {
  const double sigma = 5.8e7;
  Material cu(1, 1.0, sigma);
  const double E1[3] = {1.5, -0.5, 2.0};  // from dA/dt = -E1
  const double E2[3] = {-0.25, 0.75, 0.5};  // from V = -E2 . r
  for (_V_ELEMENT_TYPE *t : all_types()) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), &cu.m);
    double rate[54];
    // The fitted potential is taken as dA/dt here, so the edge values are rates and E = -dA/dt =
    // E1.
    ASSERT_LT(fit_edge_values(s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = -E1[k]; }, rate),
              1e-10);
    double V[27];
    for (int i = 0; i < t->no_nodes; i++)
      V[i] = -(E2[0] * s.node[i].x + E2[1] * s.node[i].y + E2[2] * s.node[i].z);
    double E[3], J[3], Q;
    // Without nodal potentials only dA/dt contributes. The second call adds V, and E becomes E1 +
    // E2 = (1.25, 0.25, 2.5).
    E_J_Q_of_values(&s.e, t->center[0], t->center[1], t->center[2], rate, nullptr, E, J, &Q);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(E[k], E1[k], 1e-9);
      EXPECT_NEAR(J[k], sigma * E1[k], 1e-9 * sigma);
    }
    EXPECT_NEAR(Q, sigma * (E1[0] * E1[0] + E1[1] * E1[1] + E1[2] * E1[2]), 1e-8 * sigma);
    E_J_Q_of_values(&s.e, t->center[0], t->center[1], t->center[2], rate, V, E, J, &Q);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(E[k], E1[k] + E2[k], 1e-9);
  }
}

TEST(CurrentDensity, NoConductivityNoCurrentAndNaNCarried) {
  Material air;
  SingleElement s(HEXA_N8E12, skew(), &air.m);
  double rate[12] = {0}, E[3], J[3], Q;
  // One nonzero rate gives a field that is not zero, so the zero J and Q come from the missing
  // conductivity and not from a vanishing E.
  rate[0] = 1.0;
  E_J_Q_of_values(&s.e, 0, 0, 0, rate, nullptr, E, J, &Q);
  EXPECT_EQ(J[0], 0.0);
  EXPECT_EQ(Q, 0.0);
  EXPECT_NE(E[0] * E[0] + E[1] * E[1] + E[2] * E[2], 0.0);
  Material cu(1, 1.0, 1.0);
  s.e.material = &cu.m;
  rate[1] = std::nan("");
  E_J_Q_of_values(&s.e, 0, 0, 0, rate, nullptr, E, J, &Q);
  EXPECT_TRUE(std::isnan(Q));
}

// The packed form against the full symmetric matrix, zeros and complex values included.
TEST(JouleHeat, QuadraticFormsEqualTheFullForm) {
  const int n = 7;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> U(-1, 1);
  // K holds the lower triangle row by row, entry (r, c) with c <= r at r (r + 1) / 2 + c, so 28
  // values for n = 7; (2, 1) is at 4.
  double K[n * (n + 1) / 2], full[n][n];
  for (int r = 0, p = 0; r < n; r++)
    for (int c = 0; c <= r; c++, p++) full[r][c] = full[c][r] = K[p] = U(rng);
  double u[n], uc[2 * n];
  for (int i = 0; i < n; i++) {
    u[i] = (i % 3 == 1) ? 0.0 : U(rng);
    uc[2 * i] = u[i];
    uc[2 * i + 1] = (i % 3 == 1) ? 0.0 : U(rng);
  }
  double P = 0.0, Pc = 0.0;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      P += full[r][c] * u[r] * u[c];
      // For a real symmetric matrix the mixed terms of real and imaginary parts cancel, which
      // leaves the sum of two real forms.
      Pc += full[r][c] * (uc[2 * r] * uc[2 * c] + uc[2 * r + 1] * uc[2 * c + 1]);
    }
  EXPECT_NEAR(element_quadratic_form(K, u, n), P, 1e-13);
  EXPECT_NEAR(element_quadratic_form_complex(K, uc, n), Pc, 1e-13);
  // AC values: edges times omega, nodes times omega (or not with phi_option).
  const double edges[4] = {1, 2, 3, 4}, nodes_v[2] = {5, 6};
  double ua[6 * 2 / 2 * 2];
  // Two edge pairs are followed by one node pair, so ua[5] is the imaginary part of the node: 10 *
  // 6 = 60, or plain 6 when the option is 1.
  AC_local_values(10.0, 0, edges, 2, nodes_v, 1, ua);
  EXPECT_EQ(ua[0], 10.0);
  EXPECT_EQ(ua[5], 60.0);
  AC_local_values(10.0, 1, edges, 2, nodes_v, 1, ua);
  EXPECT_EQ(ua[5], 6.0);
}

// The quadratic form of the element conductivity matrix over the local rates
// of a uniform field is the Joule power sigma |E|^2 V.
TEST(JouleHeat, ElementPowerOfAUniformField) {
  const double sigma = 2.0e6;
  Material cu(1, 1.0, sigma);
  const double E1[3] = {0.5, -1.5, 1.0};
  // The settings are global, so they are copied here and put back after the last kind.
  const _ELEMENT_MATRIX_SETTINGS saved = element_matrix_settings;
  element_matrix_settings.Phi_gauge = 1;
  for (_V_ELEMENT_TYPE *t : all_types()) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), &cu.m);
    double rate[54];
    fit_edge_values(s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = -E1[k]; }, rate);
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int nn[27];
    v_element_geometry_of(&s.e, &g, xyz, nn);
    _ELEMENT_MATERIAL em{};
    em.id = 1;
    em.sigma = &cu.sigma_p;
    em.permeability = &cu.mu;
    g.material = &em;
    static double h[ELEMENT_H_VALUES], c[ELEMENT_C_VALUES], e[ELEMENT_C_VALUES], hi[ELEMENT_H_VALUES],
        q[ELEMENT_Q_VALUES];
    int n_h = 0, n_c = 0, n_e = 0, n_hi = 0, n_q = 0;
    ASSERT_EQ(v_element_matrix(&g, h, c, e, hi, q, &n_h, &n_c, &n_e, &n_hi, &n_q), 1);
    // The form below reads c as a packed triangle over the edges, for example 78 values for 12
    // edges, so the count must agree first.
    ASSERT_EQ(n_c, t->no_edges * (t->no_edges + 1) / 2);
    const double P = element_quadratic_form(c, rate, t->no_edges);
    // |E1|^2 = 0.25 + 2.25 + 1 = 3.5, so the power is 7e6 times the volume.
    const double expect = sigma * (E1[0] * E1[0] + E1[1] * E1[1] + E1[2] * E1[2]) * s.measure();
    EXPECT_NEAR(P, expect, 1e-8 * expect);
  }
  element_matrix_settings = saved;
}

}  // namespace flux_density_test
