// Field values through variable lists.
#include <gtest/gtest.h>

#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "sources/source_settings.h"
#include "test_support.h"

namespace {

// Checks how edge and node field values are assembled from variable lists, whose entries pair an
// unknown's number with a coefficient. The fixture points the global solution vectors at its own
// small arrays, each test builds lists with set_variable, and the evaluators combine both. Numbers
// count from one, so unknown 3 reads x[2]. The inputs are exactly representable in binary, which
// is why plain equality is used.
struct Vectors : testing::Test {
  qvtest::RunDirectory run;
  double x[4] = {1.0, 2.0, 3.0, 4.0};
  double dx[4] = {10.0, 20.0, 30.0, 40.0};
  double source[2] = {0.5, 0.25};
  double given[1] = {7.0};
  void SetUp() override {
    calculation = CALCULATION{};
    solution = x;
    t_dot_of_solution = dx;
    A_source = source;
    given_potentials = given;
  }
  void TearDown() override {
    // These globals point into the fixture, so they must not outlive it.
    solution = t_dot_of_solution = A_source = given_potentials = nullptr;
    free_potentials();
    calculation = CALCULATION{};
  }
};

// A step from x_prev to x: the edge takes its rate; the node's potential,
// which PHI_OPTION solves for (0 in the index), stands as solved.
TEST_F(Vectors, StepRatesKeepThePotentialItself) {
  const double x_prev[2] = {1.0, 5.0}, x_new[2] = {3.0, 7.0};
  const unsigned char potential_index[2] = {1, 0};
  double rates[2] = {0.0, 0.0};
  // Redirects the rate vector to a local array, so set_solution_rates has its own two entries to
  // fill.
  t_dot_of_solution = rates;
  _EDGE e{};
  e.potential = set_variable(nullptr, A_EDGE, 1, 1.0);
  _NODE n{};
  n.potential = set_variable(nullptr, PHI_NODE, 2, 1.0);
  calculation.TRANSIENT = 1;
  set_solution_rates(x_new, x_prev, 2, 0.5, potential_index);
  EXPECT_EQ(A_dot_on_an_edge(&e, 0.0), (3.0 - 1.0) / 0.5);
  EXPECT_EQ(V_at_a_node(&n, 0.0), 7.0);
  set_solution_rates(x_new, x_prev, 2, 0.5, nullptr);  // the time integral of the potential
  EXPECT_EQ(V_at_a_node(&n, 0.0), (7.0 - 5.0) / 0.5);
}

TEST_F(Vectors, EdgeWithoutListIsZero) {
  _EDGE e{};
  EXPECT_EQ(A_on_an_edge(1, &e), 0.0);
  // Starting from 9.0 shows that a missing list still writes zeros to both outputs.
  double re = 9.0, im = 9.0;
  A_on_an_edge_complex(1.0, nullptr, &e, &re, &im);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
}

TEST_F(Vectors, SourceAndGivenTerms) {
  _EDGE e{};
  e.potential = set_variable(nullptr, A_EDGE, 3, 1.0);
  // set_variable takes the current list and returns the one to store back; nullptr starts a new
  // list.
  e.potential = set_variable(e.potential, A_EDGE_SOURCE, 2, -1.0);
  EXPECT_EQ(A_on_an_edge(1, &e), 3.0 - 0.25);
  // With first argument 0 the source term -1 * 0.25 drops out, while the given term below still
  // counts.
  EXPECT_EQ(A_on_an_edge(0, &e), 3.0);
  e.potential = set_variable(e.potential, A_EDGE_GIVEN, 1, 5.0);
  EXPECT_EQ(A_on_an_edge(0, &e), 3.0 + 7.0);  // given once, coefficient not applied
}

TEST_F(Vectors, ComplexValuesFromPairsOrFromTheDerivative) {
  _EDGE e{};
  e.potential = set_variable(nullptr, A_EDGE, 2, -1.0);
  double re, im;
  A_on_an_edge_complex(2.0, x, &e, &re, &im);  // pair of unknown 2: x[2], x[3]
  EXPECT_EQ(re, -3.0);
  EXPECT_EQ(im, -4.0);
  // Without a vector of pairs, the real part is -1 * x[1] and the imaginary part is the derivative
  // term -1 * dx[1] divided by minus the angular frequency.
  A_on_an_edge_complex(2.0, nullptr, &e, &re, &im);
  EXPECT_EQ(re, -2.0);
  EXPECT_EQ(im, 10.0);  // -20 / -2
}

TEST_F(Vectors, OmegaUsesTheFirstEntryOnly) {
  _NODE n{};
  n.potential = set_variable(nullptr, OMEGA_NODE, 1, 2.0);
  n.potential = set_variable(n.potential, OMEGA_NODE, 4, 1.0);
  // Unknown 1 gives 2 * 1 = 2; summing both entries would give 6.
  EXPECT_EQ(Omega_at_a_node(&n), 2.0);
}

TEST_F(Vectors, UpwindDifferenceFollowsTheVelocitySign) {
  calculation.STEADY_CURRENT = 1;
  _EDGE e{};
  e.potential = set_variable(nullptr, A_EDGE, 2, 1.0);
  e.potential = set_variable(e.potential, UPWIND, 1, 1.0);
  e.potential = set_variable(e.potential, DOWNWIND, 3, 1.0);
  EXPECT_EQ(A_dot_on_an_edge(&e, 2.0), 2.0 * (2.0 - 1.0));
  // A negative velocity takes the DOWNWIND neighbour, and the edge difference is scaled by the
  // speed: 2 * (2 - 3) = -2.
  EXPECT_EQ(A_dot_on_an_edge(&e, -2.0), 2.0 * (2.0 - 3.0));
  EXPECT_EQ(A_dot_on_an_edge(&e, 0.0), 0.0);
  // The node unknown is the scalar potential over v times the layer
  // difference, so the potential keeps the sign of v.
  _NODE n{};
  n.potential = set_variable(nullptr, PHI_NODE, 2, 1.0);
  n.potential = set_variable(n.potential, UPWIND, 1, 1.0);
  n.potential = set_variable(n.potential, DOWNWIND, 3, 1.0);
  EXPECT_EQ(V_at_a_node(&n, 2.0), 2.0 * (2.0 - 1.0));
  // Here the signed velocity multiplies the difference, so the result is +2 where the edge gave
  // -2.
  EXPECT_EQ(V_at_a_node(&n, -2.0), -2.0 * (2.0 - 3.0));
}

TEST_F(Vectors, SlideDifferenceUndividedAtTimeZero) {
  double w0[1] = {1.0}, w1[1] = {4.0}, times[2] = {0.0, 0.0};
  double *work[2] = {w0, w1};
  t_dot_solutions_for_slide = _T_DOT_SOLUTIONS{2, times, work};
  _EDGE e{};
  e.potential = set_variable(nullptr, A_EDGE, 1, 1.0);
  _VARIABLE earlier{1.0, 1, A_EDGE};
  e.potential->variables1 = &earlier;
  e.potential->count1 = 1;
  // Both times are equal, so the difference 4 - 1 is returned without dividing by a zero step.
  EXPECT_EQ(A_dot_on_an_edge_on_slide(&e, 0.0), 3.0);
  times[1] = 0.5;
  // The structure refers to the local times array, so the new step of 0.5 takes effect: 3 / 0.5 =
  // 6.
  EXPECT_EQ(A_dot_on_an_edge_on_slide(&e, 0.0), 6.0);
  // TearDown does not reset this global, which would otherwise keep pointing at locals of this
  // test.
  t_dot_solutions_for_slide = _T_DOT_SOLUTIONS{0, nullptr, nullptr};
}

TEST_F(Vectors, PrintedEdgeValuesFivePerLine) {
  _EDGE list[7] = {};
  // The modulo keeps unknown numbers within 1 to 4, the length of x.
  for (int i = 0; i < 7; i++) list[i].potential = set_variable(nullptr, A_EDGE, 1 + i % 4, 1.0);
  edges = list;
  no_edges = 7;
  ffile_open(ffile_print_out, "w");
  print_A_on_edges();
  // Buffered output must reach the disk before the file is read back while still open.
  fflush(ffile_print_out->fp);
  std::string text = qvtest::read_text(run.path("output"));
  size_t start = text.find("    1: ");
  ASSERT_NE(start, std::string::npos);
  size_t line_end = text.find('\n', start);
  std::string first = text.substr(start, line_end - start), second = text.substr(line_end + 1, text.find('\n', line_end + 1) - line_end - 1);
  EXPECT_NE(first.find("    5: "), std::string::npos);
  EXPECT_EQ(first.find("    6: "), std::string::npos);
  EXPECT_NE(second.find("    7: "), std::string::npos);
  ffile_close(ffile_print_out);
  edges = nullptr;
  no_edges = 0;
}

}  // namespace
