// The members that read the solution through the variable lists of the
// element's edges: reversed edges, source potentials, the delta-B check on a
// correction vector and the force matrix on the solution.
#include "coils/direct_current_source.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/element_force_matrix.h"
#include "quantities/magnetic_energy.h"
#include "quantities_fixture.h"

using namespace qvq;

namespace solution_values_test {
const double B0[3] = {-0.4, 0.9, 0.25};

// One element whose edges carry unknowns 1..m with global values chosen so
// that the signed local values reproduce B0; edges alternate in direction.
struct SolvedElement {
  SingleElement s;
  _EDGE edge[54]{};
  _EDGE *edge_list[54];
  std::vector<double> x, source;
  SolvedElement(_V_ELEMENT_TYPE *t, _MAT_PROPERTY *m) : s(t, skew(), m) {
    double a[54];
    fit_edge_values(s, uniform_B_potential(B0), a);
    s.e.edge_directions[0] = 0xAAAAAAAAu;
    s.e.edge_directions[1] = 0xAAAAAAAAu;
    x.resize(t->no_edges);
    source.assign(t->no_edges, 0.0);
    for (int j = 0; j < t->no_edges; j++) {
      edge[j].potential = set_variable(nullptr, A_EDGE, j + 1, 1.0);
      edge[j].potential = set_variable(edge[j].potential, A_EDGE_SOURCE, j + 1, 1.0);
      edge_list[j] = &edge[j];
      x[j] = edge_sign(&s.e, j) * a[j];  // global value
    }
    s.e.edges = edge_list;
  }
};

struct SolutionGuard {
  double *saved = solution, *saved_source = A_source;
  ~SolutionGuard() {
    solution = saved;
    A_source = saved_source;
  }
};

TEST(SolutionMembers, ReversedEdgesAndSourcePotential) {
  SolutionGuard guard;
  Material iron(1, 50.0, 0.0, 0.0, MAGNETIC_ISOTROPIC_NONLINEAR);
  for (_V_ELEMENT_TYPE *t : {HEXA_N8E12, TETRA_N10E24, PRISM_N15E9}) {
    SCOPED_TRACE(t->name);
    SolvedElement el(t, &iron.m);
    solution = el.x.data();
    // a source potential equal to the solution doubles B where it is included
    A_source = el.x.data();
    double B[3];
    B_in_a_v_element(&el.s.e, t->center[0], t->center[1], t->center[2], B);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(B[k], B0[k], 1e-9);
    el.s.e.flags = 0x40;  // source-coupled element
    B_in_a_v_element(&el.s.e, t->center[0], t->center[1], t->center[2], B);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(B[k], 2.0 * B0[k], 1e-9);
    el.s.e.flags = 0;
    B_at_element_center_in_total_region(&el.s.e, el.x.data(), B);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(B[k], B0[k], 1e-9);
    // The delta-B check of the solution taken as a correction, scaled by 0.5.
    int unsatisfied;
    double max;
    _V_ELEMENT *worst;
    check_dB_in_nonlinear_calculation(&el.s.e, 1, el.x.data(), 0.5, 0.1, &unsatisfied, &max, &worst);
    EXPECT_NEAR(max, 0.5 * std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]), 1e-9);
    EXPECT_EQ(unsatisfied, 1);
    // Complex correction (x, x): twice the length.
    std::vector<double> c(2 * el.x.size());
    for (size_t j = 0; j < el.x.size(); j++) c[2 * j] = c[2 * j + 1] = el.x[j];
    check_complex_dB_in_nonlinear_calculation(&el.s.e, 1, 1.0, c.data(), 0.5, 0.1, &unsatisfied, &max, &worst);
    EXPECT_NEAR(max, std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]), 1e-9);
  }
}

TEST(SolutionMembers, ForceMatrixAndEnergyOnTheSolution) {
  SolutionGuard guard;
  Material air(1, 1.0);
  SolvedElement el(HEXA_N20E36, &air.m);
  el.s.e.volume = el.s.measure();
  solution = el.x.data();
  A_source = el.source.data();
  double F[27][3], G[27][3], a[54];
  magnetic_element_force_matrix(&el.s.e, nullptr, F);
  fit_edge_values(el.s, uniform_B_potential(B0), a);
  magnetic_element_force_matrix_of_values(&el.s.e, a, G);
  for (int i = 0; i < 20; i++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(F[i][k], G[i][k], 1e-9 * (1.0 + std::fabs(G[i][k])));
  double W, Wc;
  magnetic_energy_in_a_element(&el.s.e, &W, &Wc);
  const double expect = 0.5 * (B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]) / MU0 * el.s.e.volume;
  EXPECT_NEAR(W, expect, 1e-9 * expect);
  EXPECT_NEAR(Wc, expect, 1e-9 * expect);
}

// J from the time derivative of the solution: dA/dt = -E1 gives J = sigma E1.
TEST(SolutionMembers, CurrentDensityFromTheRateOfTheSolution) {
  SolutionGuard guard;
  double *saved_dot = t_dot_of_solution;
  const int saved_gauge = Phi_gauge;
  Phi_gauge = 1;
  const double sigma = 3.0e7, E1[3] = {0.2, -0.1, 0.4};
  Material cu(1, 1.0, sigma);
  SolvedElement el(HEXA_N8E12, &cu.m);
  double a[54];
  fit_edge_values(el.s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = -E1[k]; }, a);
  std::vector<double> rate(12);
  for (int j = 0; j < 12; j++) rate[j] = edge_sign(&el.s.e, j) * a[j];
  t_dot_of_solution = rate.data();
  double J[3], Q;
  J_and_Q_in_a_v_element(&el.s.e, 0.1, -0.2, 0.3, J, &Q);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(J[k], sigma * E1[k], 1e-9 * sigma);
  const double E2 = E1[0] * E1[0] + E1[1] * E1[1] + E1[2] * E1[2];
  EXPECT_NEAR(Q, sigma * E2, 1e-9 * sigma);
  // The element's Joule power through its conductivity matrix.
  std::vector<double> work(3321);
  const double V = el.s.measure();
  EXPECT_NEAR(Q_in_a_v_element(&el.s.e, work.data(), 3321, 0.0), sigma * E2 * V, 1e-9 * sigma * E2 * V);
  // A direct-current run takes the rates of the source potentials instead:
  // exactly what the direct-current routine gives.
  std::vector<double> zero(12, 0.0);
  t_dot_of_solution = zero.data();
  double *saved_rate = A_source_time_derivative;
  _EDGE *saved_edges = edges;
  const int saved_no_edges = no_edges, saved_dc = Direct_Current;
  edges = el.edge, no_edges = 12, Direct_Current = 1;
  A_source_time_derivative = rate.data();
  double Jd[3], Qd, Jr[3], Qr;
  J_and_Q_in_a_v_element(&el.s.e, 0.1, -0.2, 0.3, Jd, &Qd);
  J_and_Q_in_a_v_element_direct_current(&el.s.e, 0.1, -0.2, 0.3, Jr, &Qr);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(Jd[k], Jr[k]);
    EXPECT_NEAR(Jd[k], sigma * E1[k], 1e-9 * sigma);
  }
  EXPECT_EQ(Qd, Qr);
  A_source_time_derivative = saved_rate;
  edges = saved_edges, no_edges = saved_no_edges, Direct_Current = saved_dc;
  t_dot_of_solution = saved_dot;
  Phi_gauge = saved_gauge;
}

}  // namespace solution_values_test
