// The time-periodic correction. Whole time loops on hand-made systems are
// checked against the correction system written out by hand (one period of
// theta-method steps summed with a constant correction p: N H p = b(x_N) -
// b(x_0), or (N H + 2R) p = -(b(x_N) + b(x_0))), and against what the
// correction is for: the distance to the discrete periodic state shrinks by
// the factor this algebra predicts. The simplified and phase forms are
// checked on their own, and the replay reader against the records written.
#include "analysis/time_periodic_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/simplified_time_periodic_correction.h"
#include "circuits/network.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "dofs/potential.h"
#include "dofs/unknowns.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/coil_source_record.h"
#include "input/element_controls.h"
#include "input/motions.h"
#include "input/solver_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "time_loop_fixture.h"

namespace {

using qvloop::recorded;
using qvloop::TimeLoopTest;
using qvloop::Wave;

using qvloop::dense_solve;

std::vector<double> product(const std::vector<double> &a, const std::vector<double> &x) {
  const int n = (int)x.size();
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) y[i] += a[i * n + j] * x[j];
  return y;
}

// The theta-method run written out: n unknowns, dense h and c, load F(t) =
// sin(2 pi t / period) load, steps of dt from rest; every `every` steps
// the solution x of step k N is replaced by x + p, p from the correction
// system with sign (+1 periodic, -1 anti-periodic). Returns the solutions
// of steps 1 .. steps (before the correction of their step, as the run
// stores them) and the corrections.
struct Reference {
  std::vector<std::vector<double>> x;
  std::vector<std::vector<double>> p;
};

Reference theta_run(int n, const std::vector<double> &h, const std::vector<double> &c, const std::vector<double> &load,
                    double period, double theta, double dt, int steps, int every, int sign) {
  std::vector<double> T(n * n), R(n * n);
  for (int k = 0; k < n * n; k++) {
    T[k] = theta * h[k] + c[k] / dt;
    R[k] = c[k] / dt - (1 - theta) * h[k];
  }
  Reference out;
  std::vector<double> x(n, 0.0), x_first(n, 0.0);
  for (int k = 1; k <= steps; k++) {
    if (every > 0 && k > 1 && (k - 1) % every == 0) {
      std::vector<double> M(n * n), r(n);
      const std::vector<double> b_last = product(R, x), b_first = product(R, x_first);
      for (int q = 0; q < n * n; q++) M[q] = every * (T[q] - R[q]) + (sign < 0 ? 2 * R[q] : 0.0);
      for (int i = 0; i < n; i++) r[i] = sign > 0 ? b_last[i] - b_first[i] : -(b_last[i] + b_first[i]);
      const std::vector<double> p = dense_solve(M, r);
      for (int i = 0; i < n; i++) x[i] += p[i];
      out.p.push_back(p);
    }
    if (every > 0 && (k - 1) % every == 0) x_first = x;
    const double t0 = (k - 1) * dt, t1 = k * dt;
    std::vector<double> b = product(R, x);
    for (int i = 0; i < n; i++)
      b[i] += ((1 - theta) * std::sin(2 * M_PI * t0 / period) + theta * std::sin(2 * M_PI * t1 / period)) * load[i];
    x = dense_solve(T, b);
    out.x.push_back(x);
  }
  return out;
}

std::vector<std::vector<double>> read_corrections(int n) {
  std::vector<std::vector<double>> out;
  FILE *f = fopen(path_in_run_directory(name_time_correction_solutions).c_str(), "rb");
  if (f == nullptr) return out;
  std::vector<double> v(n);
  while (fread(v.data(), sizeof(double), (size_t)n, f) == (size_t)n) out.push_back(v);
  fclose(f);
  return out;
}

class CorrectionTest : public TimeLoopTest {
 protected:
  _TIME_PERIODIC_CORRECTION record{};

  void SetUp() override {
    TimeLoopTest::SetUp();
    record = _TIME_PERIODIC_CORRECTION{};
    time_periodic_correction = &record;
  }
  void TearDown() override {
    time_periodic_correction = nullptr;
    TimeLoopTest::TearDown();
  }

  // A transient run of `periods` periods of `per_period` steps under a sine
  // load, corrected every `n_correct` steps (sign by N_CORRECT) by `option`.
  void run(int n, const std::vector<double> &h, const std::vector<double> &c, const std::vector<double> &load,
           int per_period, int periods, int n_correct, int option, double theta) {
    sources.clear();
    loads.clear();
    load_index.clear();
    load_values.clear();
    waves.clear();
    evolutions.clear();
    write_system(n, h, c);
    add_source(SOURCE_COIL, load, Wave{0, 0, 1.0, 1.0});
    transient(theta);
    set_segments(0.0, {{per_period * periods, 1.0 / per_period}});
    record.n_correct = std::abs(n_correct);
    record.sign = n_correct > 0 ? 1 : -1;
    record.option = option;
    transient_calculation();
  }
};

void expect_records(const Reference &ref, int from, int to, double rel) {
  double scale = 0;
  for (auto &x : ref.x)
    for (double v : x) scale = std::max(scale, std::fabs(v));
  ASSERT_GE(recorded.records.size(), (size_t)to + 1);
  for (int k = from; k <= to; k++)
    for (size_t i = 0; i < ref.x[k - 1].size(); i++)
      EXPECT_NEAR(recorded.records[k].x[i], ref.x[k - 1][i], rel * scale) << "step " << k << " unknown " << i;
}

// The weights of the correction system from N_CORRECT.
TEST(CorrectionCoefficients, FollowTheSignOfNCorrect) {
  struct Case {
    int n_correct;
    double c0, c1, c2, c3;
  } cases[] = {{4, -1, 1, 4, -4}, {-4, -1, -1, 4, -2}, {1, -1, 1, 1, -1}, {-6, -1, -1, 6, -4}};
  for (const Case &k : cases) {
    _TIME_PERIODIC_CORRECTION c{};
    c.n_correct = std::abs(k.n_correct);
    c.sign = k.n_correct > 0 ? 1 : -1;
    set_time_periodic_coefficients(&c);
    EXPECT_EQ(c.c0, k.c0) << k.n_correct;
    EXPECT_EQ(c.c1, k.c1) << k.n_correct;
    EXPECT_EQ(c.c2, k.c2) << k.n_correct;
    EXPECT_EQ(c.c3, k.c3) << k.n_correct;
  }
}

// Three coupled unknowns (one of them carries no conductivity): every stored
// step and every correction of a periodic and an anti-periodic run agree
// with the theta-method run corrected by the dense correction system.
TEST_F(CorrectionTest, FullCorrectionSolvesTheSummedStepEquations) {
  const std::vector<double> h = {4, -1, 0, -1, 3, -1, 0, -1, 2}, c = {2, 0.5, 0, 0.5, 1, 0, 0, 0, 0};
  const std::vector<double> load = {1, 0, 0.5};
  for (int n_correct : {8, -4}) {
    SCOPED_TRACE(n_correct);
    recorded = qvloop::Recorded{};
    run(3, h, c, load, 8, 3, n_correct, 0, 0.5);
    const Reference ref = theta_run(3, h, c, load, 1.0, 0.5, 1.0 / 8, 24, std::abs(n_correct), n_correct > 0 ? 1 : -1);
    expect_records(ref, 1, 24, 1e-9);
    const auto written = read_corrections(3);
    ASSERT_EQ(written.size(), ref.p.size());
    for (size_t k = 0; k < written.size(); k++)
      for (int i = 0; i < 3; i++) EXPECT_NEAR(written[k][i], ref.p[k][i], 1e-9) << "correction " << k;
  }
}

// One unknown, a slow RL circuit (time constant c / h = 10 periods):
// started from rest, its offset from the discrete periodic state y decays
// only by g^N = exp(-0.1) per period (g = R / T). One periodic correction
// with p = R (x_N - x_0) / (N h) leaves e_N + p = e_0 (g^N - g (1 - g^N) /
// (N (1 - g))): about (N - 1)(1 - g) / 2 of the offset, against 90 % uncorrected.
TEST_F(CorrectionTest, CorrectionTakesOutTheSlowOffsetOfOneUnknown) {
  const double h = 1.0, c = 10.0, theta = 0.5;
  const int N = 20;
  const double dt = 1.0 / N;
  run(1, {h}, {c}, {1.0}, N, 2, N, 0, theta);
  const double T = theta * h + c / dt, R = c / dt - (1 - theta) * h, g = R / T;
  const Reference plain = theta_run(1, {h}, {c}, {1.0}, 1.0, theta, dt, N, 0, 1);
  const double xN = plain.x[N - 1][0];
  const double y0 = xN / (1 - std::pow(g, N));  // x_N = g^N x_0 + s with x_0 = 0, periodic: y = g^N y + s
  const double e0 = -y0, eN = xN - y0;
  EXPECT_NEAR(eN, std::pow(g, N) * e0, 1e-12 * std::fabs(y0));
  const double p = R * xN / (N * h);
  const double left = eN + p;
  EXPECT_NEAR(left, e0 * (std::pow(g, N) - g * (1 - std::pow(g, N)) / (N * (1 - g))), 1e-12 * std::fabs(y0));
  EXPECT_LT(std::fabs(left), 0.06 * std::fabs(e0));
  EXPECT_GT(std::fabs(eN), 0.9 * std::fabs(e0));
  // The run went on from the corrected solution x_N + p.
  const double x_next = (R * (xN + p) + (1 - theta) * std::sin(2 * M_PI * N * dt) +
                         theta * std::sin(2 * M_PI * (N + 1) * dt)) / T;
  EXPECT_NEAR(recorded.records[N].x[0], xN, 1e-12 * std::fabs(y0));  // stored before its correction
  EXPECT_NEAR(recorded.records[N + 1].x[0], x_next, 1e-12 * std::fabs(y0));
}

// The correction is applied at the end of each period and written once per
// correction; the unknowns of nodal scalar potentials (phi_index) keep their
// values: their rows are identity rows and their right-hand side is zero,
// whether numbered after the unknown they couple to or before it.
TEST_F(CorrectionTest, ScalarPotentialsAreLeftAlone) {
  for (int phi : {1, 0}) {
    SCOPED_TRACE("scalar potential at unknown " + std::to_string(phi));
    const int a = 1 - phi;  // the other unknown
    std::vector<double> h(4), c(4), load(2, 0.0);
    h[a * 3] = 3, h[phi * 3] = 2, h[1] = h[2] = -1;
    c[a * 3] = c[phi * 3] = 1, c[1] = c[2] = 0.5;
    load[a] = 1;
    sources.clear();
    loads.clear();
    load_index.clear();
    load_values.clear();
    waves.clear();
    evolutions.clear();
    write_system(2, h, c);
    add_source(SOURCE_COIL, load, Wave{0, 0, 1.0, 1.0});
    transient(1.0);
    set_segments(0.0, {{12, 1.0 / 4}});
    record.n_correct = 4;
    record.sign = 1;
    static _VARIABLE variable{1.0, 2, PHI_NODE};
    static _POTENTIAL potential{1, &variable, nullptr, 0, 0, nullptr, nullptr};
    static _NODE node{};
    variable.no = phi + 1;
    node.potential = &potential;
    set_correction_phi_index(&record, 2, 1, &node);
    ASSERT_NE(record.phi_index, nullptr);
    EXPECT_EQ(record.phi_index[a], 0);
    EXPECT_EQ(record.phi_index[phi], 1);
    signed char *kept = record.phi_index;
    // transient_initial makes the map itself: hand over the nodes it reads.
    nodes = &node;
    no_nodes = 1;
    transient_calculation();
    FREE(&kept, "correction->phi_index");
    nodes = nullptr;
    no_nodes = 0;
    const auto written = read_corrections(2);
    ASSERT_EQ(written.size(), 2u);  // at steps 4 and 8; the one at 12 would act on step 13
    for (const auto &p : written) {
      EXPECT_EQ(p[phi], 0.0);
      EXPECT_NE(p[a], 0.0);
    }
  }
}

TEST(CorrectionMaps, PhiIndexInPeriodicAndAntiperiodicSlidingRunsWithoutTheNodalGauge) {
  static _VARIABLE variables[2] = {{1.0, 1, A_EDGE}, {1.0, 3, PHI_NODE}};
  static _POTENTIAL potential{2, variables, nullptr, 0, 0, nullptr, nullptr};
  _NODE node{};
  node.potential = &potential;
  // Anti-periodic sliding runs leave every conductor's nodal potential
  // alone, the stator's (no rotor map here) as well as the rotor's: it is a
  // gauge that the asymmetric correction matrix does not fix.
  struct Case {
    int sign, gauge, sliding;
    bool made;
  } cases[] = {{1, 0, 0, true}, {-1, 0, 0, false}, {1, 1, 0, false}, {-1, 0, 1, true}};
  const int sliding = calculation.sliding_motion;
  for (const Case &k : cases) {
    _TIME_PERIODIC_CORRECTION c{};
    c.sign = k.sign;
    Phi_gauge = k.gauge;
    calculation.sliding_motion = k.sliding;
    set_correction_phi_index(&c, 3, 1, &node);
    calculation.sliding_motion = sliding;
    ASSERT_EQ(c.phi_index != nullptr, k.made) << k.sign << " " << k.gauge << " " << k.sliding;
    if (c.phi_index != nullptr) {
      EXPECT_EQ(c.phi_index[0] + c.phi_index[1], 0);
      EXPECT_EQ(c.phi_index[2], 1);
      FREE(&c.phi_index, "correction->phi_index");
    }
  }
  Phi_gauge = 0;
  EXPECT_EQ(set_rotor_potential_index(-1, 3, 0, nullptr), nullptr);  // no sliding motion
}

// Anti-periodic runs with a sliding rotor: the rotor map marks the edge and
// node unknowns of the rotor's elements, not the stator's, and not the grid
// unknowns of the faces, which are those numbered after the system's own
// (from sliding_faces.first_unknown), wherever they lie in the map; a
// correction record keeps the map, and a second call returns it.
TEST(CorrectionMaps, RotorMapOfSlidingRuns) {
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
  const int size = 7;  // own unknowns 1..4, grid unknowns 5..6, then 7
  _VARIABLE stator_entries[2] = {{1.0, 1, A_EDGE}, {0.5, 6, A_EDGE}};
  _VARIABLE rotor_entries[3] = {{1.0, 2, A_EDGE}, {0.5, 5, A_EDGE}, {1.0, 7, A_EDGE}};
  _VARIABLE rotor_node_entry[1] = {{1.0, 3, PHI_NODE}};
  _VARIABLE stator_node_entry[1] = {{1.0, 4, PHI_NODE}};
  _POTENTIAL stator_edge{2, stator_entries, nullptr, 0, 0, nullptr, nullptr};
  _POTENTIAL rotor_edge{3, rotor_entries, nullptr, 0, 0, nullptr, nullptr};
  _POTENTIAL rotor_node{1, rotor_node_entry, nullptr, 0, 0, nullptr, nullptr};
  _POTENTIAL stator_node{1, stator_node_entry, nullptr, 0, 0, nullptr, nullptr};
  _EDGE edges[2] = {};
  edges[0].potential = &stator_edge;
  edges[1].potential = &rotor_edge;
  _NODE nodes[2] = {};
  nodes[0].potential = &stator_node;
  nodes[1].potential = &rotor_node;
  _EDGE *stator_edges[6], *rotor_edges[6];
  _NODE *stator_nodes[4], *rotor_nodes[4];
  for (int i = 0; i < 6; i++) stator_edges[i] = &edges[0], rotor_edges[i] = &edges[1];
  for (int i = 0; i < 4; i++) stator_nodes[i] = &nodes[0], rotor_nodes[i] = &nodes[1];
  _V_ELEMENT elements[2] = {};
  for (_V_ELEMENT &v : elements) v.type = v_element_type_of_native_code(304);
  elements[0].edges = stator_edges, elements[0].nodes = stator_nodes;
  elements[1].edges = rotor_edges, elements[1].nodes = rotor_nodes;
  elements[1].flags = static_cast<uint8_t>(1u << V_ELEMENT_FLAG_MESH_NO_SHIFT);
  const int sliding = calculation.sliding_motion;
  calculation.sliding_motion = 1;
  sliding_faces = _SLIDING_FACES{};
  sliding_faces.first_unknown = 4;
  sliding_faces.no_added_unknowns = 2;
  EXPECT_EQ(set_rotor_potential_index(1, size, 2, elements), nullptr);  // periodic: no map
  signed char *map = set_rotor_potential_index(-1, size, 2, elements);
  ASSERT_NE(map, nullptr);
  const signed char expected[size] = {0, 1, 1, 0, 0, 0, 1};
  for (int i = 0; i < size; i++) EXPECT_EQ(map[i], expected[i]) << "unknown " << i + 1;
  FREE(&map, "rotor_potential_index");
  // Kept in the correction record, and returned again.
  _TIME_PERIODIC_CORRECTION record{};
  record.sign = -1;
  time_periodic_correction = &record;
  map = set_rotor_potential_index(-1, size, 2, elements);
  EXPECT_EQ(record.rotor_potential_index, map);
  EXPECT_EQ(set_rotor_potential_index(-1, size, 2, elements), map);
  FREE(&record.rotor_potential_index, "correction->rotor_potential_index");
  time_periodic_correction = nullptr;
  sliding_faces = _SLIDING_FACES{};
  calculation.sliding_motion = sliding;
}

// Rank of a small dense matrix (rows of equal length).
static int forest_test_rank(std::vector<std::vector<double>> a) {
  int rank = 0;
  const size_t columns = a.empty() ? 0 : a[0].size();
  for (size_t col = 0; col < columns && rank < (int)a.size(); col++) {
    size_t pivot = (size_t)rank;
    for (size_t i = (size_t)rank; i < a.size(); i++)
      if (std::fabs(a[i][col]) > std::fabs(a[pivot][col])) pivot = i;
    if (std::fabs(a[pivot][col]) < 1e-12) continue;
    std::swap(a[pivot], a[(size_t)rank]);
    for (size_t i = 0; i < a.size(); i++)
      if (i != (size_t)rank) {
        const double f = a[i][col] / a[(size_t)rank][col];
        for (size_t k = 0; k < columns; k++) a[i][k] -= f * a[(size_t)rank][k];
      }
    rank++;
  }
  return rank;
}

// The correction's forest without a tree gauge on two tetrahedra sharing a
// face: the gradients of node functions (equal across the edges without an
// unknown, which hold them at zero) are exactly what the marked edges fix:
// the marked edges' gradient rows are independent (no field direction is
// lost) and span every gradient the free edges take (none is left
// singular). Edges whose unknown is not their own leave nothing marked.
TEST(CorrectionMaps, ForestOfTheEdgesFixesExactlyTheNodalGradients) {
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
  const int pairs[9][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}};
  struct Case {
    const char *name;
    int unknown[9];  // per edge: its A_EDGE unknown (1-based), 0 none
    int second;      // an edge that carries a second A_EDGE unknown, -1 none
    bool built;
  } cases[] = {
      {"all edges free", {1, 2, 3, 4, 5, 6, 7, 8, 9}, -1, true},
      {"shared face without unknowns", {1, 2, 3, 0, 0, 0, 4, 5, 6}, -1, true},
      {"two edges share an unknown", {1, 2, 3, 4, 5, 6, 7, 8, 1}, -1, false},
      {"an edge of two unknowns", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, false},
  };
  _NODE *saved_nodes = nodes;
  _V_ELEMENT *saved_elements = v_elements;
  const int saved_no_nodes = no_nodes, saved_no_elements = no_v_elements;
  for (const Case &k : cases) {
    const int size = 10;
    std::vector<_VARIABLE> entries(18);
    _POTENTIAL potentials[9] = {};
    _EDGE edge[9] = {};
    _NODE node[5] = {};
    for (int e = 0; e < 9; e++) {
      int count = 0;
      if (k.unknown[e] != 0) entries[(size_t)(2 * e + count++)] = {1.0, k.unknown[e], A_EDGE};
      if (e == k.second) entries[(size_t)(2 * e + count++)] = {0.5, 10, A_EDGE};
      potentials[e] = {count, entries.data() + 2 * e, nullptr, 0, 0, nullptr, nullptr};
      edge[e].potential = &potentials[e];
      edge[e].start = &node[pairs[e][0]];
      edge[e].end = &node[pairs[e][1]];
    }
    _EDGE *first[6] = {&edge[0], &edge[1], &edge[2], &edge[3], &edge[4], &edge[5]};
    _EDGE *second[6] = {&edge[3], &edge[4], &edge[5], &edge[6], &edge[7], &edge[8]};
    _NODE *first_nodes[4] = {&node[0], &node[1], &node[2], &node[3]};
    _NODE *second_nodes[4] = {&node[1], &node[2], &node[3], &node[4]};
    _V_ELEMENT elements[2] = {};
    for (_V_ELEMENT &v : elements) v.type = v_element_type_of_native_code(304);
    elements[0].edges = first, elements[0].nodes = first_nodes;
    elements[1].edges = second, elements[1].nodes = second_nodes;
    nodes = node, no_nodes = 5, v_elements = elements, no_v_elements = 2;
    std::vector<signed char> marks((size_t)size, 0);
    _TIME_PERIODIC_CORRECTION c{};
    c.phi_index = marks.data();
    EXPECT_EQ(mark_correction_tree_edges(&c, size), k.built) << k.name;
    if (!k.built) {
      for (signed char m : marks) EXPECT_EQ(m, 0) << k.name;
      continue;
    }
    // Node functions equal across the fixed edges: columns of the nodes
    // such an edge joins are summed (one column per group).
    std::vector<int> group = {0, 1, 2, 3, 4};
    for (int pass = 0; pass < 9; pass++)
      for (int e = 0; e < 9; e++)
        if (k.unknown[e] == 0) {
          const int a = group[(size_t)pairs[e][0]], b = group[(size_t)pairs[e][1]], low = std::min(a, b);
          for (int &g : group)
            if (g == a || g == b) g = low;
        }
    auto gradient_row = [&](int e) {
      std::vector<double> row(5, 0.0);
      row[(size_t)group[(size_t)pairs[e][1]]] += 1.0;
      row[(size_t)group[(size_t)pairs[e][0]]] -= 1.0;
      return row;
    };
    std::vector<std::vector<double>> free_rows, marked_rows;
    for (int e = 0; e < 9; e++) {
      if (k.unknown[e] == 0) continue;
      free_rows.push_back(gradient_row(e));
      if (marks[(size_t)(k.unknown[e] - 1)]) marked_rows.push_back(gradient_row(e));
    }
    EXPECT_EQ(forest_test_rank(marked_rows), (int)marked_rows.size()) << k.name;
    EXPECT_EQ(forest_test_rank(marked_rows), forest_test_rank(free_rows)) << k.name;
    EXPECT_EQ(marks[9], 0) << k.name;
  }
  nodes = saved_nodes, no_nodes = saved_no_nodes, v_elements = saved_elements, no_v_elements = saved_no_elements;
}

// Null space of a small dense matrix (rows of n columns), one basis vector
// per free column of its reduced row echelon form.
static std::vector<std::vector<double>> forest_test_null_space(std::vector<std::vector<double>> a, size_t n) {
  std::vector<int> pivot_of(n, -1);
  size_t rank = 0;
  for (size_t col = 0; col < n && rank < a.size(); col++) {
    size_t p = rank;
    for (size_t i = rank; i < a.size(); i++)
      if (std::fabs(a[i][col]) > std::fabs(a[p][col])) p = i;
    if (std::fabs(a[p][col]) < 1e-12) continue;
    std::swap(a[p], a[rank]);
    const double d = a[rank][col];
    for (double &v : a[rank]) v /= d;
    for (size_t i = 0; i < a.size(); i++)
      if (i != rank && a[i][col] != 0.0) {
        const double f = a[i][col];
        for (size_t k = 0; k < n; k++) a[i][k] -= f * a[rank][k];
      }
    pivot_of[col] = (int)rank++;
  }
  std::vector<std::vector<double>> basis;
  for (size_t free = 0; free < n; free++) {
    if (pivot_of[free] >= 0) continue;
    std::vector<double> v(n, 0.0);
    v[free] = 1.0;
    for (size_t col = 0; col < n; col++)
      if (pivot_of[col] >= 0) v[col] = -a[(size_t)pivot_of[col]][free];
    basis.push_back(v);
  }
  return basis;
}

// The forest on a ring: a triangular prism (three tetrahedra) whose top
// face is the periodic or antiperiodic partner of its bottom face, top
// edges sharing the bottom edges' unknowns. The null vectors of the
// correction matrix are the x for which some node function phi (partners
// equal, or opposite when antiperiodic) has phi(end) - phi(start) =
// sum c x over every edge's terms: computed here from that system alone.
// The marked unknowns must be as many as these vectors' dimension and no
// such vector may vanish on them. On an antiperiodic ring the constant is
// no null vector (one more mark than on the periodic ring); with the faces
// held the periodic ring keeps no gradient, the antiperiodic one that of
// +1 below and -1 above. A slave edge of a nonconforming face that
// takes half of both paths round its quadrilateral is a gradient and is
// served; relations that are not (a slave edge of one path's halves, an
// unknown shared without partner nodes) build nothing.
TEST(CorrectionMaps, ForestOnPeriodicAndNonconformingEdgesFixesExactlyTheNodalGradients) {
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
  enum { B01, B02, B12, T34, T35, T45, V03, V14, V25, D13, D23, D24, EDGES };
  const int pairs[EDGES][2] = {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5},
                               {0, 3}, {1, 4}, {2, 5}, {1, 3}, {2, 3}, {2, 4}};
  const int tets[3][6] = {{B01, B02, V03, B12, D13, D23}, {B12, D13, V14, D23, D24, T34}, {D23, D24, V25, T34, T35, T45}};
  using Terms = std::vector<std::pair<double, int>>;  // (coefficient, unknown)
  struct Case {
    const char *name;
    int sign;       // partner sign of the top nodes, 0 no partners
    bool held;      // bottom and top edges without unknowns
    int slave;      // 0 none, 1 D13 half of both paths, 2 D13 half of one path
    bool built;
    int marks;
  } cases[] = {
      {"periodic ring", 1, false, 0, true, 2},
      {"antiperiodic ring", -1, false, 0, true, 3},
      {"periodic ring, faces held", 1, true, 0, true, 0},
      {"antiperiodic ring, faces held", -1, true, 0, true, 1},
      {"periodic ring, nonconforming diagonal", 1, false, 1, true, 2},
      {"antiperiodic ring, nonconforming diagonal", -1, false, 1, true, 3},
      {"diagonal of one path's halves", 1, false, 2, false, 0},
      {"unknowns shared without partner nodes", 0, false, 0, false, 0},
  };
  _NODE *saved_nodes = nodes;
  _V_ELEMENT *saved_elements = v_elements;
  const _CYCLICS saved_cyclics = cyclics;
  const int saved_no_nodes = no_nodes, saved_no_elements = no_v_elements;
  for (const Case &k : cases) {
    const int s = k.sign != 0 ? k.sign : 1;
    // Unknowns: 1-3 the bottom edges (the top ones' masters), 4-6 the
    // vertical edges, 7-9 the diagonals.
    std::vector<Terms> terms(EDGES);
    if (!k.held)
      for (int e : {B01, B02, B12}) {
        terms[(size_t)e] = {{1.0, e + 1}};
        terms[(size_t)(e + 3)] = {{(double)s, e + 1}};
      }
    for (int e : {V03, V14, V25}) terms[(size_t)e] = {{1.0, e - V03 + 4}};
    for (int e : {D13, D23, D24}) terms[(size_t)e] = {{1.0, e - D13 + 7}};
    // D13 on the quadrilateral 0-1-4-3: paths 1-0-3 and 1-4-3.
    if (k.slave == 1) terms[D13] = {{-0.5, 1}, {0.5, 4}, {0.5, 5}, {-0.5 * s, 1}};
    if (k.slave == 2) terms[D13] = {{0.5, 4}, {0.5, 5}};
    const int size = 9;
    std::vector<_VARIABLE> entries;
    entries.reserve(4 * EDGES);
    _POTENTIAL potentials[EDGES] = {};
    _EDGE edge[EDGES] = {};
    _NODE node[6] = {};
    for (int e = 0; e < EDGES; e++) {
      const size_t first = entries.size();
      for (const auto &[coefficient, no] : terms[(size_t)e]) entries.push_back({coefficient, no, A_EDGE});
      potentials[e] = {(int)terms[(size_t)e].size(), entries.data() + first, nullptr, 0, 0, nullptr, nullptr};
      edge[e].potential = &potentials[e];
      edge[e].start = &node[pairs[e][0]];
      edge[e].end = &node[pairs[e][1]];
    }
    _CYCLIC condition{};
    condition.SYMMETRICITY = s == -1 ? 1 : 0;
    cyclics.number = 1;
    cyclics.cyclic = &condition;
    _NODE_CYCLIC partner[3];
    _NODE_CYCLICS lists[3];
    for (int j = 0; j < 3; j++) {
      partner[j] = {&node[j], 4};
      lists[j] = {&partner[j], 1};
      if (k.sign != 0) node[j + 3].cyclic = &lists[j];
    }
    _EDGE *element_edges[3][6];
    _NODE *element_nodes[3][4] = {{&node[0], &node[1], &node[2], &node[3]},
                                  {&node[1], &node[2], &node[3], &node[4]},
                                  {&node[2], &node[3], &node[4], &node[5]}};
    _V_ELEMENT elements[3] = {};
    for (int t = 0; t < 3; t++) {
      for (int i = 0; i < 6; i++) element_edges[t][i] = &edge[tets[t][i]];
      elements[t].type = v_element_type_of_native_code(304);
      elements[t].edges = element_edges[t];
      elements[t].nodes = element_nodes[t];
    }
    nodes = node, no_nodes = 6, v_elements = elements, no_v_elements = 3;
    std::vector<signed char> marks((size_t)size, 0);
    _TIME_PERIODIC_CORRECTION c{};
    c.phi_index = marks.data();
    EXPECT_EQ(mark_correction_tree_edges(&c, size), k.built) << k.name;
    int marked = 0;
    for (signed char m : marks) marked += m;
    EXPECT_EQ(marked, k.marks) << k.name;
    if (k.built) {
      // Columns: phi of the six nodes, then the unknowns.
      const size_t n = 6 + (size_t)size;
      std::vector<std::vector<double>> system;
      for (int e = 0; e < EDGES; e++) {
        std::vector<double> row(n, 0.0);
        row[(size_t)pairs[e][1]] -= 1.0;
        row[(size_t)pairs[e][0]] += 1.0;
        for (const auto &[coefficient, no] : terms[(size_t)e]) row[6 + (size_t)no - 1] += coefficient;
        system.push_back(row);
      }
      // Unknowns that no edge carries are none of the mesh's.
      std::vector<bool> used((size_t)size, false);
      for (const Terms &t : terms)
        for (const auto &term : t) used[(size_t)term.second - 1] = true;
      for (int u = 0; u < size; u++)
        if (!used[(size_t)u]) {
          std::vector<double> row(n, 0.0);
          row[6 + (size_t)u] = 1.0;
          system.push_back(row);
        }
      for (int j = 0; j < 3 && k.sign != 0; j++) {
        std::vector<double> row(n, 0.0);
        row[(size_t)j + 3] = 1.0;
        row[(size_t)j] = -(double)s;
        system.push_back(row);
      }
      std::vector<std::vector<double>> gradients, on_marks;
      for (const std::vector<double> &v : forest_test_null_space(system, n)) {
        gradients.emplace_back(v.begin() + 6, v.end());
        std::vector<double> kept;
        for (int u = 0; u < size; u++)
          if (marks[(size_t)u]) kept.push_back(v[6 + (size_t)u]);
        on_marks.push_back(kept);
      }
      const int dimension = gradients.empty() ? 0 : forest_test_rank(gradients);
      EXPECT_EQ(dimension, marked) << k.name;
      if (marked > 0) {
        EXPECT_EQ(forest_test_rank(on_marks), dimension) << k.name;
      }
    }
    for (int j = 3; j < 6; j++) node[j].cyclic = nullptr;
  }
  cyclics = saved_cyclics;
  nodes = saved_nodes, no_nodes = saved_no_nodes, v_elements = saved_elements, no_v_elements = saved_no_elements;
}

// Second-order tetrahedra without a tree gauge: two tetrahedra sharing a
// face, their null space taken from the curls of the element functions at
// sample points (the combinations of unknowns whose field has no curl
// anywhere). The marked unknowns are as many as the null space has
// dimensions and no null vector vanishes on them; eliminated higher-order
// edges leave nothing marked. The anti-periodic form hands no map in (it
// corrects every unknown): the marks land in the map made for it (no
// conductors here, so its forest is the periodic one).
TEST(CorrectionMaps, SecondOrderForestFixesExactlyTheCurlFreeCombinations) {
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
  const double corner[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, 0.4, -1.0}};
  const int tets[2][4] = {{0, 1, 2, 3}, {0, 2, 1, 4}};
  // Local mid-edge nodes 5 .. 10 between these local corners.
  const int mid_ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
  struct Case {
    const char *name;
    _V_ELEMENT_TYPE *type;
    bool fixed_face;  // the first tetrahedron's face (1, 2, 3) holds no unknowns
    bool eliminated;  // a segment flagged as an eliminated higher-order edge
    bool built;
    bool anti_periodic = false;
  } cases[] = {
      {"24 functions", TETRA_N10E24, false, false, true},
      {"24 functions, a face held", TETRA_N10E24, true, false, true},
      {"18 functions", TETRA_N10E18, false, false, true},
      {"18 functions, a face held", TETRA_N10E18, true, false, true},
      {"24 functions, an eliminated edge", TETRA_N10E24, false, true, false},
      {"24 functions, anti-periodic", TETRA_N10E24, true, false, true, true},
  };
  _NODE *saved_nodes = nodes;
  _V_ELEMENT *saved_elements = v_elements;
  const int saved_no_nodes = no_nodes, saved_no_elements = no_v_elements, saved_order = order_of_edge_shape_functions;
  order_of_edge_shape_functions = 2;
  for (const Case &k : cases) {
    const int ne = k.type->no_edges;
    // Global nodes: 5 corners, then one per distinct corner pair.
    std::vector<std::pair<int, int>> pairs;
    auto global_node = [&](const int *t, int local) {
      if (local < 4) return t[local];
      int a = t[mid_ends[local - 4][0]], b = t[mid_ends[local - 4][1]];
      if (a > b) std::swap(a, b);
      for (size_t i = 0; i < pairs.size(); i++)
        if (pairs[i] == std::make_pair(a, b)) return 5 + (int)i;
      pairs.emplace_back(a, b);
      return 4 + (int)pairs.size();
    };
    std::vector<std::vector<int>> element_nodes(2, std::vector<int>(10));
    for (int t = 0; t < 2; t++)
      for (int i = 0; i < 10; i++) element_nodes[(size_t)t][(size_t)i] = global_node(tets[t], i);
    const int n_nodes = 5 + (int)pairs.size();
    // Global edges between node pairs, oriented from the lower node number.
    std::vector<std::pair<int, int>> edge_ends;
    std::vector<std::vector<int>> element_edge(2, std::vector<int>((size_t)ne));
    std::vector<std::vector<double>> element_sign(2, std::vector<double>((size_t)ne));
    for (int t = 0; t < 2; t++)
      for (int i = 0; i < ne; i++) {
        const int a = element_nodes[(size_t)t][(size_t)k.type->edge_nodes[i][0] - 1];
        const int b = element_nodes[(size_t)t][(size_t)k.type->edge_nodes[i][1] - 1];
        const std::pair<int, int> key(std::min(a, b), std::max(a, b));
        size_t e = 0;
        while (e < edge_ends.size() && edge_ends[e] != key) e++;
        if (e == edge_ends.size()) edge_ends.push_back(key);
        element_edge[(size_t)t][(size_t)i] = (int)e;
        element_sign[(size_t)t][(size_t)i] = a < b ? 1.0 : -1.0;
      }
    const size_t n_edges = edge_ends.size();
    // The held face: corners 1, 2, 3 and their mid-edge nodes.
    auto on_held_face = [&](size_t e) {
      auto on = [&](int node) {
        if (node < 5) return node >= 1 && node <= 3;
        const std::pair<int, int> &p = pairs[(size_t)node - 5];
        return p.first >= 1 && p.first <= 3 && p.second >= 1 && p.second <= 3;
      };
      return k.fixed_face && on(edge_ends[e].first) && on(edge_ends[e].second);
    };
    std::vector<int> unknown(n_edges, 0);
    int size = 0;
    for (size_t e = 0; e < n_edges; e++)
      if (!on_held_face(e)) unknown[e] = ++size;
    std::vector<_VARIABLE> entries(n_edges);
    std::vector<_POTENTIAL> potentials(n_edges);
    std::vector<_EDGE> edge(n_edges);
    std::vector<_NODE> node((size_t)n_nodes);
    for (size_t e = 0; e < n_edges; e++) {
      entries[e] = {1.0, unknown[e], A_EDGE};
      potentials[e] = {unknown[e] != 0 ? 1 : 0, &entries[e], nullptr, 0, 0, nullptr, nullptr};
      edge[e] = _EDGE{};
      edge[e].potential = &potentials[e];
      edge[e].start = &node[(size_t)edge_ends[e].first];
      edge[e].end = &node[(size_t)edge_ends[e].second];
    }
    if (k.eliminated) edge[(size_t)element_edge[0][(size_t)ne - 1]].order_flags |= EDGE_ORDER_ELIMINATED;
    std::vector<std::vector<_EDGE *>> edge_pointers(2, std::vector<_EDGE *>((size_t)ne));
    std::vector<std::vector<_NODE *>> node_pointers(2, std::vector<_NODE *>(10));
    _V_ELEMENT elements[2] = {};
    for (int t = 0; t < 2; t++) {
      for (int i = 0; i < ne; i++)
        edge_pointers[(size_t)t][(size_t)i] = &edge[(size_t)element_edge[(size_t)t][(size_t)i]];
      for (int i = 0; i < 10; i++)
        node_pointers[(size_t)t][(size_t)i] = &node[(size_t)element_nodes[(size_t)t][(size_t)i]];
      elements[t].type = k.type;
      elements[t].edges = edge_pointers[(size_t)t].data();
      elements[t].nodes = node_pointers[(size_t)t].data();
    }
    nodes = node.data(), no_nodes = n_nodes, v_elements = elements, no_v_elements = 2;
    std::vector<signed char> marks((size_t)size, 0);
    _TIME_PERIODIC_CORRECTION c{};
    c.sign = k.anti_periodic ? -1 : 1;
    c.phi_index = k.anti_periodic ? nullptr : marks.data();
    EXPECT_EQ(mark_correction_tree_edges(&c, size), k.built) << k.name;
    if (k.anti_periodic) {
      ASSERT_NE(c.phi_index, nullptr) << k.name;
      std::copy(c.phi_index, c.phi_index + size, marks.begin());
      FREE(&c.phi_index, "correction->phi_index");
    }
    if (!k.built) {
      for (signed char m : marks) EXPECT_EQ(m, 0) << k.name;
      continue;
    }
    // The curl of the field of the unknowns at sample points of both
    // elements (xj: the rows of the gradients of u, v, w).
    const double samples[8][3] = {{0.1, 0.2, 0.3}, {0.5, 0.1, 0.1}, {0.2, 0.6, 0.1}, {0.1, 0.1, 0.7},
                                  {0.25, 0.25, 0.25}, {0.05, 0.4, 0.45}, {0.3, 0.05, 0.5}, {0.6, 0.3, 0.05}};
    std::vector<std::vector<double>> curl_rows;
    std::vector<double> R((size_t)ne * 3);
    for (int t = 0; t < 2; t++) {
      double J[3][3], xj[9];
      for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++) J[r][col] = corner[tets[t][col + 1]][r] - corner[tets[t][0]][r];
      const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                         J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                         J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
      // Row i of the inverse of J is grad of the i-th local coordinate.
      for (int i = 0; i < 3; i++)
        for (int r = 0; r < 3; r++) {
          const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
          xj[3 * i + r] = (J[r1][i1] * J[r2][i2] - J[r1][i2] * J[r2][i1]) / det;
        }
      for (const auto &p : samples) {
        k.type->rotation_functions(p[0], p[1], p[2], xj, reinterpret_cast<double(*)[3]>(R.data()));
        for (int r = 0; r < 3; r++) {
          std::vector<double> row((size_t)size, 0.0);
          for (int i = 0; i < ne; i++) {
            const int u = unknown[(size_t)element_edge[(size_t)t][(size_t)i]];
            if (u != 0) row[(size_t)u - 1] += element_sign[(size_t)t][(size_t)i] * R[(size_t)(3 * i + r)];
          }
          curl_rows.push_back(row);
        }
      }
    }
    int marked = 0;
    for (signed char m : marks) marked += m;
    std::vector<std::vector<double>> on_marks;
    int dimension = 0;
    for (const std::vector<double> &v : forest_test_null_space(curl_rows, (size_t)size)) {
      dimension++;
      std::vector<double> kept;
      for (int u = 0; u < size; u++)
        if (marks[(size_t)u]) kept.push_back(v[(size_t)u]);
      on_marks.push_back(kept);
    }
    EXPECT_GT(dimension, 0) << k.name;
    EXPECT_EQ(marked, dimension) << k.name;
    EXPECT_EQ(forest_test_rank(on_marks), dimension) << k.name;
  }
  order_of_edge_shape_functions = saved_order;
  nodes = saved_nodes, no_nodes = saved_no_nodes, v_elements = saved_elements, no_v_elements = saved_no_elements;
}

// The current of a supply that feeds a surface-current series is left
// alone by the periodic correction, as the nodal potentials are; the
// current of a supply that feeds a coil is corrected with the field.
TEST(CorrectionMaps, SupplyCurrentsOfSurfaceCurrentSeriesLeftAlone) {
  struct Case {
    int type;
    signed char marked;
  } cases[] = {{SOURCE_SUFCUR, 1}, {SOURCE_COIL, 0}};
  for (const Case &k : cases) {
    _FIELD_SOURCE source{};
    source.type = k.type;
    _FIELD_SOURCE *series[1] = {&source};
    _VARIABLE current{1.0, 3, CIRCUIT_CURRENT};
    _POTENTIAL unknown{1, &current, nullptr, 0, 0, nullptr, nullptr};
    _POWER_SUPPLY supply{};
    supply.type = POWER_SUPPLY_VOLTAGE;
    supply.potential = &unknown;
    const _CIRCUIT saved = circuit;
    circuit = _CIRCUIT{};
    circuit.flag = 1;
    circuit.no_series = circuit.no_power_supplies = 1;
    circuit.field_sources = series;
    circuit.power_supplies = &supply;
    _TIME_PERIODIC_CORRECTION c{};
    c.sign = 1;
    set_correction_phi_index(&c, 3, 0, nullptr);
    circuit = saved;
    ASSERT_NE(c.phi_index, nullptr);
    EXPECT_EQ(c.phi_index[2], k.marked) << k.type;
    EXPECT_EQ(c.phi_index[0] + c.phi_index[1], 0);
    FREE(&c.phi_index, "correction->phi_index");
  }
}

// The periodic correction placed back follows the offset of one free
// current only: a CIRCUIT's one voltage supply (current supplies are given,
// not free), and the row is that supply's current.
TEST(CorrectionMaps, SingleFreeCurrentOfTheSupplies) {
  struct Case {
    std::vector<int> types;
    int row;  // -1: not a single free current
  } cases[] = {{{POWER_SUPPLY_VOLTAGE}, 4},
               {{POWER_SUPPLY_CURRENT, POWER_SUPPLY_VOLTAGE}, 5},
               {{POWER_SUPPLY_VOLTAGE, POWER_SUPPLY_VOLTAGE}, -1},
               {{POWER_SUPPLY_CURRENT}, -1},
               {{}, -1}};
  for (const Case &k : cases) {
    std::vector<_VARIABLE> currents;
    // Supply i's current is unknown 5 + i (row 4 + i).
    for (size_t i = 0; i < k.types.size(); i++) currents.push_back({1.0, 5 + (int)i, CIRCUIT_CURRENT});
    std::vector<_POTENTIAL> unknowns(k.types.size());
    std::vector<_POWER_SUPPLY> supplies(k.types.size());
    for (size_t i = 0; i < k.types.size(); i++) {
      unknowns[i] = _POTENTIAL{1, &currents[i], nullptr, 0, 0, nullptr, nullptr};
      supplies[i] = _POWER_SUPPLY{};
      supplies[i].type = k.types[i];
      supplies[i].potential = &unknowns[i];
    }
    ASSERT_EQ(network, nullptr);
    const _CIRCUIT saved = circuit;
    circuit = _CIRCUIT{};
    circuit.flag = 1;
    circuit.no_power_supplies = (int)supplies.size();
    circuit.power_supplies = supplies.empty() ? nullptr : supplies.data();
    const bool single = time_periodic_single_free_current();
    const int row = time_periodic_single_free_current_row();
    circuit = saved;
    EXPECT_EQ(single, k.row >= 0) << k.types.size();
    EXPECT_EQ(row, k.row) << k.types.size();
  }
}

// With asymmetric step matrices the correction matrix has upper values of
// its own: M = c3 R + c2 T entry by entry in both triangles, identity rows
// for the unknowns left alone, and a second rebuild of the step matrices
// gives the same M (T enters once per rebuild, not once more).
// An anti-periodic correction over asymmetric step matrices on the full
// lower profile of 3 rows: (0,0) (1,0) (1,1) (2,0) (2,1) (2,2).
struct ThreeRowCorrection {
  int index[6] = {1, 1, 2, 1, 2, 3}, rows[4] = {0, 1, 3, 6}, below[3] = {0, 1, 2};
  _MATRIX_PROFILE profile{};
  _SPARSE_MATRIX system{};
  _CG_ITERATION controls{};
  _TIME_PERIODIC_CORRECTION c{};
  explicit ThreeRowCorrection(int n_correct, bool asymmetric = true) {
    profile.type = 1;
    profile.n = 3;
    profile.count = 6;
    profile.index = index;
    profile.row_head_pointers = rows;
    profile.no_elements_in_rows = below;
    system.n = 3;
    system.profile = &profile;
    cg_iteration = &controls;
    matrix_asymmetry = asymmetric ? 1 : 0;
    c.n_correct = n_correct;
    c.sign = -1;
    set_time_periodic_coefficients(&c);
    c.matrix = create_time_periodic_matrix(&system);
  }
  ~ThreeRowCorrection() {
    matrix_asymmetry = 0;
    free_time_periodic_matrix(c.matrix);
    cg_iteration = nullptr;
  }
};

TEST(CorrectionMatrix, AsymmetricStepMatricesRebuiltAlike) {
  ThreeRowCorrection f(4);
  _TIME_PERIODIC_CORRECTION &c = f.c;
  ASSERT_EQ(c.matrix->asymmetric, 1);
  signed char phi[3] = {0, 0, 1};
  c.phi_index = phi;
  const double R_lower[6] = {5, -1, 4, 0.5, -2, 3}, R_upper[6] = {5, -1.5, 4, 0.25, -3, 3};
  const double T_lower[6] = {7, -2, 6, 1, -1, 9}, T_upper[6] = {7, -2.5, 6, 2, -4, 9};
  for (int rebuild = 0; rebuild < 2; rebuild++) {
    set_linear_R_matrix_to_time_periodic_correction(&c, R_lower, 0.1, R_upper);
    add_linear_T_matrix_to_time_periodic_correction(&c, T_lower, T_upper);
    for (int k = 0; k < 3; k++) {
      EXPECT_DOUBLE_EQ(c.matrix->matrix_lower[k], c.c3 * R_lower[k] + c.c2 * T_lower[k]) << rebuild << " " << k;
      EXPECT_DOUBLE_EQ(c.matrix->matrix_upper[k], c.c3 * R_upper[k] + c.c2 * T_upper[k]) << rebuild << " " << k;
    }
    // Row 2 is left alone: 0 below the diagonal in both triangles, 1 on it.
    for (int k = 3; k < 5; k++) {
      EXPECT_EQ(c.matrix->matrix_lower[k], 0.0);
      EXPECT_EQ(c.matrix->matrix_upper[k], 0.0);
    }
    EXPECT_EQ(c.matrix->matrix_lower[5], 1.0);
    EXPECT_EQ(c.matrix->matrix_upper[5], 1.0);
  }
  matrix_asymmetry = 0;
  EXPECT_FALSE(time_periodic_matrix_is_asymmetric(&c));
}

// In anti-periodic sliding runs the rotor's rows of R are weighted by c3 - 2,
// the stator's by c3. An upper value at row i, column j (i < j) is the entry
// (i, j) of row i and sits in row j's storage: it takes row i's weight. A
// rotor supply coupled to a stator supply by an external mutual inductance
// shares such entries.
TEST(CorrectionMatrix, RotorRowWeightFollowsTheRowOfEachValue) {
  ThreeRowCorrection f(6);
  _TIME_PERIODIC_CORRECTION &c = f.c;
  const int *index = f.index;
  ASSERT_EQ(c.matrix->asymmetric, 1);
  // Rows 0 and 2 stator, row 1 rotor.
  signed char rotor[3] = {0, 1, 0};
  c.rotor_potential_index = rotor;
  const int sliding = calculation.sliding_motion;
  calculation.sliding_motion = 1;
  const double R_lower[6] = {5, -1, 4, 0.5, -2, 3}, R_upper[6] = {5, -1.5, 4, 0.25, -3, 3};
  set_linear_R_matrix_to_time_periodic_correction(&c, R_lower, 0.1, R_upper);
  calculation.sliding_motion = sliding;
  // The rotor rows keep a small share of their rate term.
  auto weight = [&](int row) { return rotor[row] != 0 ? c.c3 - 2.0 + 1e-6 * c.c2 : c.c3; };
  const int row_of[6] = {0, 1, 1, 2, 2, 2};
  for (int k = 0; k < 6; k++) {
    const int i = row_of[k], j = index[k] - 1;
    EXPECT_DOUBLE_EQ(c.matrix->matrix_lower[k], weight(i) * R_lower[k]) << k;  // entry (i, j)
    EXPECT_DOUBLE_EQ(c.matrix->matrix_upper[k], weight(j) * R_upper[k]) << k;  // entry (j, i)
  }
  c.rotor_potential_index = nullptr;
}

// The unknowns left alone have identity rows: their correction is zero and
// that of the others is the solution of the system without them, wherever
// they stand in the numbering. A row stores its couplings to the unknowns
// numbered before it; those to the unknowns after it lie in the later
// rows' storage, in both triangles. The stored system is solved as the
// solvers read it: a lower value of row i at column j is the entry (i, j),
// its upper value (the same value when symmetric) the entry (j, i).
TEST(CorrectionMatrix, UnknownsLeftAloneAreCoupledToNoOther) {
  const double R_lower[6] = {5, -1, 4, 0.5, -2, 3}, R_upper[6] = {5, -1.5, 4, 0.25, -3, 3};
  const double T_lower[6] = {7, -2, 6, 1, -1.5, 9}, T_upper[6] = {7, -2.5, 6, 2, -4, 9};
  const int row_of[6] = {0, 1, 1, 2, 2, 2};
  for (bool asymmetric : {false, true})
    for (int alone = 0; alone < 3; alone++) {
      SCOPED_TRACE(std::string(asymmetric ? "asymmetric" : "symmetric") + ", unknown left alone " +
                   std::to_string(alone));
      ThreeRowCorrection f(4, asymmetric);
      _TIME_PERIODIC_CORRECTION &c = f.c;
      ASSERT_EQ(c.matrix->asymmetric, asymmetric ? 1 : 0);
      signed char phi[3] = {0, 0, 0};
      phi[alone] = 1;
      c.phi_index = phi;
      set_linear_R_matrix_to_time_periodic_correction(&c, R_lower, 0.1, asymmetric ? R_upper : nullptr);
      add_linear_T_matrix_to_time_periodic_correction(&c, T_lower, asymmetric ? T_upper : nullptr);
      std::vector<double> stored(9), whole(9);
      for (int k = 0; k < 6; k++) {
        const int i = row_of[k], j = f.index[k] - 1;
        stored[i * 3 + j] = c.matrix->matrix_lower[k];
        stored[j * 3 + i] = asymmetric ? c.matrix->matrix_upper[k] : c.matrix->matrix_lower[k];
        whole[i * 3 + j] = c.c3 * R_lower[k] + c.c2 * T_lower[k];
        whole[j * 3 + i] = asymmetric ? c.c3 * R_upper[k] + c.c2 * T_upper[k] : whole[i * 3 + j];
      }
      std::vector<double> r = {1.0, -2.0, 0.5};
      r[alone] = 0.0;  // as the correction clears it
      const std::vector<double> p = dense_solve(stored, r);
      EXPECT_EQ(p[alone], 0.0);
      int others[2], m = 0;
      for (int i = 0; i < 3; i++)
        if (i != alone) others[m++] = i;
      std::vector<double> reduced(4);
      for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++) reduced[a * 2 + b] = whole[others[a] * 3 + others[b]];
      const std::vector<double> q = dense_solve(reduced, {r[others[0]], r[others[1]]});
      for (int a = 0; a < 2; a++) EXPECT_NEAR(p[others[a]], q[a], 1e-12 * std::fabs(q[a])) << "unknown " << others[a];
      c.phi_index = nullptr;
    }
}

// N_BACK moves the time loop back step by step, each step by the length of
// its own time segment, across segment boundaries (empty segments skipped).
TEST(TimeLoopPosition, StepsLocatedAndMovedBackAcrossSegments) {
  _TIME_SEGMENT segments[3] = {{3, 0.1}, {0, 9.0}, {4, 0.2}};
  TIME_CONTROLS controls{};
  controls.NO_DATA = 3;
  controls.segments = segments;
  struct Case {
    int step, segment, in_segment;
  } cases[] = {{1, 0, 1}, {3, 0, 3}, {4, 2, 1}, {7, 2, 4}, {8, -1, 5}};
  for (const Case &k : cases) {
    int in_segment = 0;
    EXPECT_EQ(locate_time_step(&controls, k.step, &in_segment), k.segment) << k.step;
    EXPECT_EQ(in_segment, k.in_segment) << k.step;
  }
  controls.step = 6;
  controls.time = 3 * 0.1 + 3 * 0.2;
  move_time_loop_back(4, 0.2, &controls);
  EXPECT_EQ(controls.step, 2);
  EXPECT_EQ(controls.step_in_segment, 2);
  EXPECT_NEAR(controls.time, 2 * 0.1, 1e-15);
}

// The simplified correction replaces the solution at the end of a period
// of N steps by half the difference of the period's end and start.
class SimplifiedTest : public ::testing::Test {
 protected:
  qvtest::RunDirectory dir;
  _TIME_PERIODIC_CORRECTION record{};
  _SYSTEM_EQUATION equation{};
  TIME_CONTROLS controls{};
  _TIME_SEGMENT segment{8, 0.125};
  std::vector<double> p, backward;

  // One slot of three phases (unknowns 0, 1, 2) under a periodic condition,
  // which the three-phase correction of n_correct steps at the given
  // fundamental frequency takes. The slot holds the pointers the record
  // takes; it stays where it was made until free_three_phase_record.
  struct ThreePhaseSlot {
    _CYCLIC cyclic{};
    _POLYNOMINAL_INDEX q{};
    long long l0[1] = {0}, l1[1] = {1}, l2[1] = {2};
    long long *lists[3] = {l0, l1, l2};
    double m0[9] = {};
  };
  void three_phase_record(ThreePhaseSlot &slot, int n_correct, double frequency) {
    slot.cyclic.kind = 2;
    slot.cyclic.SYMMETRICITY = 0;
    cyclics.number = 1;
    cyclics.cyclic = &slot.cyclic;
    record = _TIME_PERIODIC_CORRECTION{};
    record.option = 3;
    record.sign = 1;
    record.n_correct = n_correct;
    equation.n = 3;
    record.equation = &equation;
    p.assign(3, 0.0);
    record.p = p.data();
    slot.q.no_phases = 3;
    slot.q.no_slots = 1;
    slot.q.source_correction = 0;
    slot.q.fundamental_frequency = frequency;
    slot.q.potential_index = slot.lists;
    slot.q.matrix0 = slot.m0;
    record.polynominal_index = &slot.q;
  }
  void free_three_phase_record(ThreePhaseSlot &slot) {
    FREE(&slot.q.sum_solution, "sum_solution");
    FREE(&slot.q.before, "correction->before");
    FREE(&record.p2, "correction->p2");
    release_time_periodic_correction_scratch(&record);
    cyclics = _CYCLICS{};
  }

  void SetUp() override {
    record = _TIME_PERIODIC_CORRECTION{};
    record.option = 1;
    record.sign = -1;
    record.n_correct = 4;
    equation.n = 3;
    record.equation = &equation;
    p.assign(3, 0.0);
    record.p = p.data();
    controls.segments = &segment;
    time_periodic_correction = &record;
    if (ffile_time_correction_solutions == nullptr)
      ffile_time_correction_solutions = ffile_create(name_time_correction_solutions, FFILE_BINARY);
    ffile_open(ffile_time_correction_solutions, "w");
    open_check_file();
  }
  void TearDown() override {
    ffile_close(ffile_time_correction_solutions);
    time_periodic_correction = nullptr;
  }
  // Steps 0 .. N with the given start and end solutions; returns x after the last.
  std::vector<double> period(std::vector<double> start, std::vector<double> end) {
    std::vector<double> x = start;
    simplified_time_periodic_correction_exec(0.0, 0.125, x.data(), nullptr, &equation, &controls);
    for (int s = 1; s < record.n_correct; s++)
      simplified_time_periodic_correction_exec(0.125 * s, 0.125, x.data(), nullptr, &equation, &controls);
    x = end;
    simplified_time_periodic_correction_exec(0.5, 0.125, x.data(), nullptr, &equation, &controls);
    return x;
  }
};

TEST_F(SimplifiedTest, HalfTheDifferenceOfTheEndAndStart) {
  struct Case {
    int sign;
    std::vector<double> start, end, expected, p;
  } cases[] = {
      // Anti-periodic already: unchanged, p = 0.
      {-1, {1, -2, 3}, {-1, 2, -3}, {-1, 2, -3}, {0, 0, 0}},
      // A periodic pair in an anti-periodic run: its anti-periodic part is 0.
      {-1, {1, -2, 3}, {1, -2, 3}, {0, 0, 0}, {-1, 2, -3}},
      {-1, {1, 0, 0}, {0.5, 1, 2}, {-0.25, 0.5, 1}, {-0.75, -0.5, -1}},
      // Periodic runs keep the end state: two states do not tell a
      // repeating state from an offset, and every other combination of
      // them brings back what the period's steps took off.
      {1, {1, 0, 0}, {0.5, 1, 2}, {0.5, 1, 2}, {0, 0, 0}},
  };
  for (const Case &k : cases) {
    record.step_count = 0;
    record.sign = k.sign;
    const std::vector<double> x = period(k.start, k.end);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(x[i], k.expected[i]);
    EXPECT_EQ(record.step_count, 1);  // the next period began at the same step
  }
  ffile_close(ffile_time_correction_solutions);
  const auto written = read_corrections(3);
  ASSERT_EQ(written.size(), 4u);
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(written[k][i], cases[k].p[i]) << k << " " << i;
}

// N_BACK 2, N 10: the solution of step count 8 is kept; at the end of the
// period the corrected kept solution replaces x and the time loop goes back
// three steps, so that the step repeated first starts the next period.
TEST_F(SimplifiedTest, NBackKeepsTheSolutionAndMovesTheLoopBack) {
  record.n_correct = 10;
  record.n_back = 2;
  backward.assign(3, 0.0);
  record.backward = backward.data();
  controls.time = 0.0;
  controls.step = 0;
  controls.step_in_segment = 0;
  std::vector<double> x(3);
  int back = 0;
  for (int k = 0; k <= 10 && !back; k++) {
    controls.step++;
    controls.step_in_segment++;
    controls.time += 0.125;
    x = {1.0 * k, 2.0 * k, -1.0 * k};  // x holds the solution of step count k
    back = simplified_time_periodic_correction_exec(controls.time - 0.125, 0.125, x.data(), nullptr, &equation,
                                                    &controls);
    EXPECT_EQ(back, k == 10 ? 1 : 0) << k;
    // The step just kept is named, so that its residual is kept with it.
    EXPECT_EQ(time_periodic_correction_kept_solution(&record), k == 8 ? record.backward : nullptr) << k;
  }
  EXPECT_EQ(backward, (std::vector<double>{8, 16, -8}));
  // p = -(x_start + x_end) / 2 with x_start = 0, x_end = x(10); x = backward + p.
  EXPECT_EQ(x, (std::vector<double>{8 - 5, 16 - 10, -8 + 5}));
  EXPECT_EQ(controls.step, 11 - 3);
  EXPECT_EQ(controls.step_in_segment, 11 - 3);
  EXPECT_DOUBLE_EQ(controls.time, 0.125 * 8);
  EXPECT_EQ(record.step_count, 0);
}

// Phase forms: the fixed matrices, and the two-phase correction of
// unknowns that are the same in both phases (slot by slot).
TEST(PhaseMatrices, KPhaseAndRotatingTransformations) {
  double m[9];
  set_k_phase_matrix(m, 3);
  const double expected[9] = {1, 1, 1, -1, 1, 1, -1, -1, 1};
  for (int k = 0; k < 9; k++) EXPECT_EQ(m[k], expected[k]);
  // At angle 0 the rotating transformation is the orthogonal matrix of the
  // axis and zero-sequence components; at any angle it stays orthogonal.
  set_rotating_transformation(m, 0.0);
  const double at0[9] = {std::sqrt(2.0 / 3), -1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 0, 1 / std::sqrt(2.0),
                         -1 / std::sqrt(2.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  for (int k = 0; k < 9; k++) EXPECT_NEAR(m[k], at0[k], 1e-15);
  set_rotating_transformation(m, 0.7);
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += m[a * 3 + k] * m[b * 3 + k];
      EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-14);
    }
}

// Two phases of two slots each: unknowns 0, 1 in phase 0 and 2, 3 in
// phase 1 (slot s pairs 0-2 and 1-3), every unknown of orientation +1, the
// source correction of the two-phase form attached to a record of option -2
// and N 2.
struct TwoPhaseSlots {
  _POLYNOMINAL_INDEX q{};
  long long phase0[2] = {0, 1}, phase1[2] = {2, 3};
  long long *lists[2] = {phase0, phase1};
  double m0[4];
  signed char signs[4] = {1, 1, 1, 1};
  _TIME_PERIODIC_CORRECTION *record;

  TwoPhaseSlots(_TIME_PERIODIC_CORRECTION &r, _SYSTEM_EQUATION &equation, std::vector<double> &p) : record(&r) {
    equation.n = 4;
    p.assign(4, 0.0);
    r.p = p.data();
    r.option = -2;
    r.n_correct = 2;
    q.no_phases = 2;
    q.no_slots = 2;
    q.source_correction = 1;
    q.potential_index = lists;
    set_k_phase_matrix(m0, 2);
    q.matrix0 = m0;
    r.polynominal_index = &q;
    r.rotor_potential_index = signs;
  }
  ~TwoPhaseSlots() {
    FREE(&q.sum_solution, "sum_solution");
    FREE(&q.before, "correction->before");
    FREE(&q.end_state, "correction->end_state");
    record->polynominal_index = nullptr;
    record->rotor_potential_index = nullptr;
  }
  // The correction of the period from start to end: START gives
  // p_a = -0.5 sum_c M[a][c] x_c per slot, END subtracts the transposed
  // combination, and each phase receives the mean over its slots.
  std::vector<double> phase_means(const double *start, const std::vector<double> &end) const {
    double acc[4];
    for (int s = 0; s < 2; s++) {
      const int u0 = (int)phase0[s], u1 = (int)phase1[s];
      acc[u0] = -0.5 * (start[u0] + start[u1]) - 0.5 * (end[u0] - end[u1]);
      acc[u1] = -0.5 * (-start[u0] + start[u1]) - 0.5 * (end[u0] + end[u1]);
    }
    const double mean0 = (acc[0] + acc[1]) / 2, mean1 = (acc[2] + acc[3]) / 2;
    return {mean0, mean0, mean1, mean1};
  }
};

TEST_F(SimplifiedTest, TwoPhaseCorrectionAveragesEachPhase) {
  TwoPhaseSlots slots(record, equation, p);
  const double start[4] = {1, 3, 2, 4};
  std::vector<double> x(start, start + 4);
  simplified_time_periodic_correction_exec(0.0, 0.125, x.data(), nullptr, &equation, &controls);
  // START: p_a = -0.5 sum_c M[a][c] x_c per slot: phase 0 -0.5 (x0 + x1'), phase 1 -0.5 (-x0 + x1').
  EXPECT_DOUBLE_EQ(p[0], -0.5 * (1 + 2));
  EXPECT_DOUBLE_EQ(p[2], -0.5 * (-1 + 2));
  simplified_time_periodic_correction_exec(0.125, 0.125, x.data(), nullptr, &equation, &controls);
  const std::vector<double> end = {2, 6, 4, 8};
  x = end;
  simplified_time_periodic_correction_exec(0.25, 0.125, x.data(), nullptr, &equation, &controls);
  // END subtracts the transposed combination; each phase gets its mean.
  const std::vector<double> mean = slots.phase_means(start, end);
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(x[i], end[i] + mean[i]) << i;
}

// Placed back (N_BACK 1 of N 2): the two-phase correction is formed on the
// period's end state as without N_BACK, and its change (each phase's mean)
// lands on the solution kept one step before the end; the record holds that
// change and the time loop goes back two steps.
TEST_F(SimplifiedTest, TwoPhaseCorrectionPlacedBackMovesTheKeptSolution) {
  TwoPhaseSlots slots(record, equation, p);
  record.n_back = 1;
  backward.assign(4, 0.0);
  record.backward = backward.data();
  controls.step = 1;
  const double start[4] = {1, 3, 2, 4};
  const std::vector<double> kept = {7, -1, 5, 0.5}, end = {2, 6, 4, 8};
  std::vector<double> x(start, start + 4);
  EXPECT_EQ(simplified_time_periodic_correction_exec(0.0, 0.125, x.data(), nullptr, &equation, &controls), 0);
  x = kept;
  controls.step = 2;
  EXPECT_EQ(simplified_time_periodic_correction_exec(0.125, 0.125, x.data(), nullptr, &equation, &controls), 0);
  EXPECT_EQ(backward, kept);
  x = end;
  controls.step = 3;
  EXPECT_EQ(simplified_time_periodic_correction_exec(0.25, 0.125, x.data(), nullptr, &equation, &controls), 1);
  const std::vector<double> mean = slots.phase_means(start, end);
  for (int i = 0; i < 4; i++) {
    EXPECT_DOUBLE_EQ(x[i], kept[i] + mean[i]) << i;
    EXPECT_DOUBLE_EQ(p[i], mean[i]) << i;
  }
  EXPECT_EQ(controls.step, 3 - 2);
  EXPECT_EQ(record.step_count, 0);
  record.backward = nullptr;
  record.n_back = 0;
}

// The k-phase form of edge potentials, slot by slot: phase U's edges are
// phase 0's shifted by U pitches, each unknown the edge's value times its
// orientation. A state that moves one phase on over the period (the last
// phase onto minus the first) plus an offset that stays is brought back to
// that state exactly, the offset of every edge in its own orientation.
TEST_F(SimplifiedTest, KPhaseCorrectionOfEdgePotentialsTakesEachEdgesOffset) {
  const int K = 3, S = 2, n = K * S;
  equation.n = n;
  p.assign(n, 0.0);
  record.p = p.data();
  record.option = -K;
  record.n_correct = 2;
  _POLYNOMINAL_INDEX q{};
  q.no_phases = K;
  q.no_slots = S;
  q.source_correction = 0;
  // Phase a, slot s: unknown 3 s + a (phases interleaved).
  long long lists[K][S];
  long long *rows[K];
  for (int a = 0; a < K; a++) {
    for (int s = 0; s < S; s++) lists[a][s] = 3 * s + a;
    rows[a] = lists[a];
  }
  q.potential_index = rows;
  double m0[K * K];
  set_k_phase_matrix(m0, K);
  q.matrix0 = m0;
  record.polynominal_index = &q;
  signed char signs[n] = {1, -1, 1, -1, -1, 1};
  record.rotor_potential_index = signs;
  // Edge values: g_start per phase and slot, the state one phase on, and
  // the offsets.
  const double g[K][S] = {{0.3, -1.2}, {0.8, 0.5}, {-0.4, 2.0}}, d[K][S] = {{0.7, 0.1}, {-0.2, 0.9}, {1.5, -0.6}};
  double moved[K][S];
  for (int s = 0; s < S; s++) {
    moved[0][s] = -g[K - 1][s];
    for (int a = 1; a < K; a++) moved[a][s] = g[a - 1][s];
  }
  auto unknowns = [&](const double (*v)[S], bool offset) {
    std::vector<double> x(n);
    for (int a = 0; a < K; a++)
      for (int s = 0; s < S; s++) {
        const long long u = lists[a][s];
        x[u] = signs[u] * (v[a][s] + (offset ? d[a][s] : 0.0));
      }
    return x;
  };
  const std::vector<double> x = period(unknowns(g, true), unknowns(moved, true)), expected = unknowns(moved, false);
  for (int u = 0; u < n; u++) EXPECT_NEAR(x[u], expected[u], 1e-14) << u;
  FREE(&q.sum_solution, "sum_solution");
  FREE(&q.before, "correction->before");
  record.polynominal_index = nullptr;
  record.rotor_potential_index = nullptr;
}

// SOURCE_CORRECTION 2: the unknowns of the interface edges move with the
// source potentials of the corrected currents, so that each edge's reduced
// potential (unknown - source potential of the present currents) is the
// same after the correction; the record holds all that x received, so that
// the replay adds the same.
TEST_F(SimplifiedTest, InterfaceEdgesKeepTheirReducedPotential) {
  // Unknowns: 0 the current of phase 0, 1 that of phase 1, 2 and 3 the
  // unknowns of two interface edges with source variables 1 and 2.
  equation.n = 4;
  p.assign(4, 0.0);
  record.p = p.data();
  record.option = -2;
  record.n_correct = 2;
  _POLYNOMINAL_INDEX q{};
  q.no_phases = 2;
  q.no_slots = 1;
  q.source_correction = 2;
  long long phase0[1] = {0}, phase1[1] = {1};
  long long *lists[2] = {phase0, phase1};
  q.potential_index = lists;
  double m0[4];
  set_k_phase_matrix(m0, 2);
  q.matrix0 = m0;
  _SOURCE_EDGE_TERM terms[4] = {{3, A_EDGE, 1.0}, {1, A_EDGE_SOURCE, -1.0}, {4, A_EDGE, 1.0}, {2, A_EDGE_SOURCE, -1.0}};
  long long starts[3] = {0, 2, 4};
  double moves[4] = {};
  q.edge_terms = terms;
  q.elem_index = starts;
  q.edge_moves = moves;
  q.no_source_edges = 2;
  record.polynominal_index = &q;
  // Two COIL series on the two currents; their source potentials per ampere.
  double a0[2] = {0.5, 0.25}, a1[2] = {-1.0, 2.0};
  _EXTERNAL_FIELD f0{}, f1{};
  f0.A_source = a0;
  f1.A_source = a1;
  _VARIABLE i0{1.0, 1, CIRCUIT_CURRENT}, i1{1.0, 2, CIRCUIT_CURRENT};
  _POTENTIAL u0{1, &i0, nullptr, 0, 0, nullptr, nullptr}, u1{1, &i1, nullptr, 0, 0, nullptr, nullptr};
  _CIRCUIT_PARM c0{}, c1{};
  c0.potential = &u0;
  c1.potential = &u1;
  _FIELD_SOURCE s0{}, s1{};
  s0.type = s1.type = SOURCE_COIL;
  s0.field.external = &f0;
  s1.field.external = &f1;
  s0.circuit_parm = &c0;
  s1.circuit_parm = &c1;
  _FIELD_SOURCE *table[2] = {&s0, &s1};
  const _FIELD_SOURCES saved = field_sources;
  const int saved_variables = no_source_variables;
  field_sources.no_field_sources = 2;
  field_sources.data = table;
  no_source_variables = 2;
  auto reduced = [&](const std::vector<double> &x, int edge) {
    return x[2 + edge] - (a0[edge] * x[0] + a1[edge] * x[1]);
  };
  std::vector<double> x = {1, 3, 0.7, -0.2};
  simplified_time_periodic_correction_exec(0.0, 0.125, x.data(), nullptr, &equation, &controls);
  simplified_time_periodic_correction_exec(0.125, 0.125, x.data(), nullptr, &equation, &controls);
  x = {2, 5, 0.9, 0.4};
  const std::vector<double> end = x;
  simplified_time_periodic_correction_exec(0.25, 0.125, x.data(), nullptr, &equation, &controls);
  field_sources = saved;
  no_source_variables = saved_variables;
  ASSERT_NE(x[0], end[0]);  // the currents were corrected
  ASSERT_NE(x[1], end[1]);
  for (int e = 0; e < 2; e++) EXPECT_NEAR(reduced(x, e), reduced(end, e), 1e-14) << e;
  ffile_close(ffile_time_correction_solutions);
  const auto written = read_corrections(4);
  ffile_open(ffile_time_correction_solutions, "a");
  ASSERT_EQ(written.size(), 1u);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(written[0][(size_t)i], x[(size_t)i] - end[(size_t)i], 1e-14) << i;
  FREE(&q.sum_solution, "sum_solution");
  FREE(&q.before, "correction->before");
  record.polynominal_index = nullptr;
}

// The three-phase correction is given up for good once the squared norm of
// its correction grows by more than 2.5 from one period to the next. The
// correction is linear in the change over the period, so two periods whose
// axis-component changes differ by a factor k give norms in the ratio k^2.
TEST_F(SimplifiedTest, ThreePhaseCorrectionIsGivenUpWhenItGrows) {
  struct Case {
    double factor;
    int given_up;
  } cases[] = {{1.5, 0}, {2.0, 1}};
  for (const Case &k : cases) {
    record = _TIME_PERIODIC_CORRECTION{};
    record.option = 3;
    record.sign = 1;
    record.n_correct = 1;
    equation.n = 3;
    record.equation = &equation;
    p.assign(3, 0.0);
    record.p = p.data();
    _POLYNOMINAL_INDEX q{};
    q.no_phases = 3;
    q.no_slots = 1;
    q.fundamental_frequency = 8.0;  // one turn of the transformation per step of 0.125 s
    long long l0[1] = {0}, l1[1] = {1}, l2[1] = {2};
    long long *lists[3] = {l0, l1, l2};
    q.potential_index = lists;
    double m0[9];
    q.matrix0 = m0;
    record.polynominal_index = &q;
    std::vector<double> x = {0.2, 0.1, -0.3};
    simplified_time_periodic_correction_exec(0.0, 0.125, x.data(), nullptr, &equation, &controls);
    for (int i = 0; i < 3; i++) x[i] += (i == 0 ? 1.0 : i == 1 ? -1.0 : 0.0);
    simplified_time_periodic_correction_exec(0.125, 0.125, x.data(), nullptr, &equation, &controls);
    const double first = record.previous_norm2;
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(record.converged, 0);
    for (int i = 0; i < 3; i++) x[i] += k.factor * (i == 0 ? 1.0 : i == 1 ? -1.0 : 0.0);
    const std::vector<double> before = x;
    simplified_time_periodic_correction_exec(0.25, 0.125, x.data(), nullptr, &equation, &controls);
    EXPECT_NEAR(record.previous_norm2, k.factor * k.factor * first, 1e-12 * first);
    EXPECT_EQ(record.converged, k.given_up) << k.factor;
    EXPECT_NE(x, before);  // the period's correction was applied either way
    if (k.given_up) {
      // The record of that period is the correction applied, not zero.
      ffile_close(ffile_time_correction_solutions);
      const auto written = read_corrections(3);
      ASSERT_EQ(written.size(), 4u);  // two periods of each case
      double norm2 = 0;
      for (double v : written.back()) norm2 += v * v;
      EXPECT_NEAR(norm2, record.previous_norm2, 1e-12 * norm2);
      ffile_open(ffile_time_correction_solutions, "a");
      // From now on nothing changes and a zero record closes every period.
      const std::vector<double> kept = x;
      simplified_time_periodic_correction_exec(0.375, 0.125, x.data(), nullptr, &equation, &controls);
      EXPECT_EQ(x, kept);
    }
    FREE(&q.sum_solution, "sum_solution");
    FREE(&q.before, "correction->before");
    FREE(&record.p2, "correction->p2");
  }
}

// The three-phase correction of one period on a settled balanced wave (its
// axis components standing still) plus a balanced offset that lasts: the
// offset turns by 2h against the axes over the period. On second-order edges
// under a periodic condition, not placed back, the correction is the exact
// inverse of that turn and leaves the wave alone; otherwise (the first-order
// estimate, dividing by 2h) it takes out sin(h)/h of the offset turned by h,
// and |1 - e^{ih} sin(h)/h| of it is left.
TEST_F(SimplifiedTest, ThreePhaseCorrectionOfALastingOffset) {
  constexpr double kTwoPi = 6.283185307179586, kDt = 0.125;
  const int saved_order = order_of_edge_shape_functions;
  struct Case {
    int n_correct;
    double degrees;  // the angle the axes turn over the period
    int edge_order;
  } cases[] = {{1, 30.0, 2}, {2, 60.0, 2}, {3, 90.0, 2}, {2, 60.0, 1}, {4, 120.0, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.degrees << " degrees, edge order " << k.edge_order);
    order_of_edge_shape_functions = k.edge_order;
    ThreePhaseSlot slot;
    three_phase_record(slot, k.n_correct, k.degrees / 360.0 / (k.n_correct * kDt));
    _POLYNOMINAL_INDEX &q = slot.q;
    const double omega = kTwoPi * q.fundamental_frequency, t0 = 0.3;
    auto wave = [&](int a, double t) { return 2.0 * std::cos(omega * t - a * kTwoPi / 3 + 0.4); };
    auto offset = [&](int a) { return 0.7 * std::cos(1.1 - a * kTwoPi / 3); };
    std::vector<double> x(3);
    for (int s = 0; s <= k.n_correct; s++) {
      const double t = t0 + s * kDt;
      for (int a = 0; a < 3; a++) x[(size_t)a] = wave(a, t) + offset(a);
      simplified_time_periodic_correction_exec(t, kDt, x.data(), nullptr, &equation, &controls);
    }
    const double h = 0.5 * k.degrees * kTwoPi / 360.0;
    const double left = k.edge_order == 2 ? 0.0 : std::hypot(1.0 - std::cos(h) * std::sin(h) / h, std::sin(h) * std::sin(h) / h);
    double left2 = 0.0, offset2 = 0.0;
    for (int a = 0; a < 3; a++) {
      const double r = x[(size_t)a] - wave(a, t0 + k.n_correct * kDt);
      left2 += r * r;
      offset2 += offset(a) * offset(a);
    }
    EXPECT_NEAR(std::sqrt(left2 / offset2), left, 1e-12);
    free_three_phase_record(slot);
  }
  order_of_edge_shape_functions = saved_order;
}

// Over five steps or more (at THETA 2/3 and above; from 0.6 over six, on
// the means of neighbouring steps) the same correction fits, beside a
// balanced offset that lasts, a balanced mode dying out by r a step and one
// ringing by -(1 - THETA) / THETA a step (at THETA 1 there only in the
// first step), and takes all three out at the period's end: what is left
// is the settled wave alone, whatever r.
TEST_F(SimplifiedTest, ThreePhaseCorrectionOfAnOffsetAndDecayingModes) {
  constexpr double kTwoPi = 6.283185307179586, kDt = 0.125;
  const int saved_order = order_of_edge_shape_functions;
  const double saved_theta = theta_method_theta;
  struct Case {
    int n_correct;
    double degrees;  // the angle the axes turn over the period
    double theta, r;
  } cases[] = {{4, 120.0, 1.0, 0.77}, {5, 150.0, 1.0, 0.5},   {5, 100.0, 2.0 / 3.0, 0.77},
               {6, 90.0, 0.8, 0.3},   {5, 150.0, 0.6, 0.77}, {7, 140.0, 0.62, 0.5}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.degrees << " degrees, THETA " << k.theta << ", r " << k.r);
    order_of_edge_shape_functions = 2;
    theta_method_theta = k.theta;
    ThreePhaseSlot slot;
    three_phase_record(slot, k.n_correct, k.degrees / 360.0 / (k.n_correct * kDt));
    _POLYNOMINAL_INDEX &q = slot.q;
    const double omega = kTwoPi * q.fundamental_frequency, t0 = 0.3, ring = -(1.0 - k.theta) / k.theta;
    auto wave = [&](int a, double t) { return 2.0 * std::cos(omega * t - a * kTwoPi / 3 + 0.4); };
    auto balanced = [&](double size, double angle, int a) { return size * std::cos(angle - a * kTwoPi / 3); };
    std::vector<double> x(3);
    for (int s = 0; s <= k.n_correct; s++) {
      const double t = t0 + s * kDt;
      for (int a = 0; a < 3; a++)
        x[(size_t)a] = wave(a, t) + balanced(0.7, 1.1, a) + balanced(0.9, -0.5, a) * std::pow(k.r, s) +
                       balanced(0.3, 2.0, a) * std::pow(ring, s);
      simplified_time_periodic_correction_exec(t, kDt, x.data(), nullptr, &equation, &controls);
    }
    for (int a = 0; a < 3; a++) EXPECT_NEAR(x[(size_t)a], wave(a, t0 + k.n_correct * kDt), 1e-10);
    free_three_phase_record(slot);
  }
  order_of_edge_shape_functions = saved_order;
  theta_method_theta = saved_theta;
}

// A correction period longer than (steps of an electrical period - 2) / 2
// and than 150 degrees: the first two corrections come early enough that
// both lie within the first electrical period, each over at most 150
// degrees, and the solve makes every correction at the step the replay of
// the stored records adds it to (and counts as made by a run's last step).
// Where an electrical period cannot hold two such periods, or the
// correction period is short enough, every period has N_CORRECT steps.
TEST_F(SimplifiedTest, ThreePhaseFirstCorrectionsLieWithinTheFirstElectricalPeriod) {
  constexpr double kDt = 0.125;
  const int saved_order = order_of_edge_shape_functions;
  const double saved_theta = theta_method_theta;
  const TIME_CONTROLS saved_controls = time_controls;
  struct Case {
    int n_correct, per_period;  // steps of an electrical period
    double theta;
    bool early;
  } cases[] = {{6, 12, 1.0, true},  {12, 12, 2.0 / 3.0, true}, {9, 12, 0.6, true}, {30, 24, 1.0, true},
               {5, 12, 1.0, false}, {4, 8, 1.0, false},        {6, 10, 0.6, false}, {9, 24, 1.0, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "N_CORRECT " << k.n_correct << ", " << k.per_period << " steps, THETA "
                                    << k.theta);
    order_of_edge_shape_functions = 2;
    theta_method_theta = k.theta;
    ThreePhaseSlot slot;
    three_phase_record(slot, k.n_correct, 1.0 / (k.per_period * kDt));
    _TIME_SEGMENT steps{10 * k.per_period, kDt};
    time_controls = TIME_CONTROLS{};
    time_controls.NO_DATA = 1;
    time_controls.segments = &steps;
    const CorrectionSpacing spacing = time_periodic_correction_spacing(&record);
    const int first = three_phase_first_period_steps(&record);
    EXPECT_EQ(first < k.n_correct, k.early);
    if (k.early) {
      EXPECT_LE(spacing.step(2), k.per_period);
      EXPECT_LE(first * 360.0 / k.per_period, 150.0 + 1e-9);
      EXPECT_GT(2 * k.n_correct + 2, k.per_period);  // else the second would come after the period
    }
    // A balanced wave and a lasting offset; the steps at which the solve corrects.
    const double omega = 6.283185307179586 * slot.q.fundamental_frequency, third = 2.0943951023931953;
    std::vector<double> x(3);
    std::vector<long> made_at;
    for (long s = 0; made_at.size() < 4; s++) {
      for (int a = 0; a < 3; a++)
        x[(size_t)a] = std::cos(omega * s * kDt - a * third) + 0.3 * std::cos(0.7 - a * third);
      const int before = record.corrections_made;
      simplified_time_periodic_correction_exec(s * kDt, kDt, x.data(), nullptr, &equation, &controls);
      if (record.corrections_made != before) made_at.push_back(s);
      ASSERT_LT(s, 20L * k.per_period);
    }
    for (long j = 1; j <= 4; j++) {
      EXPECT_EQ(made_at[(size_t)j - 1], spacing.step(j)) << "correction " << j;
      steps.NO_STEPS = (int)spacing.step(j);
      EXPECT_EQ(time_periodic_corrections_made(&record, &time_controls), j - 1);
      steps.NO_STEPS = (int)spacing.step(j) + 1;
      EXPECT_EQ(time_periodic_corrections_made(&record, &time_controls), j);
    }
    free_three_phase_record(slot);
  }
  time_controls = saved_controls;
  order_of_edge_shape_functions = saved_order;
  theta_method_theta = saved_theta;
}

// Two runs of that correction in one process, their steps taken in turn
// (each its own record): each fits the steps of its own period and ends on
// its settled wave, as alone.
TEST_F(SimplifiedTest, ThreePhaseFitsOfTwoRecordsKeepTheirOwnSteps) {
  constexpr double kTwoPi = 6.283185307179586, kDt = 0.125;
  const int saved_order = order_of_edge_shape_functions;
  const double saved_theta = theta_method_theta;
  order_of_edge_shape_functions = 2;
  theta_method_theta = 1.0;
  struct Run {
    int n_correct;
    double degrees, r;
    ThreePhaseSlot slot;
    _TIME_PERIODIC_CORRECTION record;
    std::vector<double> p, x;
  } runs[] = {{4, 120.0, 0.77, {}, {}, {}, {}}, {5, 150.0, 0.5, {}, {}, {}, {}}};
  for (Run &k : runs) {
    three_phase_record(k.slot, k.n_correct, k.degrees / 360.0 / (k.n_correct * kDt));
    k.record = record;
    k.p.assign(3, 0.0);
    k.record.p = k.p.data();
    k.x.assign(3, 0.0);
  }
  auto wave = [&](const Run &k, int a, double t) {
    return 2.0 * std::cos(kTwoPi * k.slot.q.fundamental_frequency * t - a * kTwoPi / 3 + 0.4);
  };
  auto balanced = [&](double size, double angle, int a) { return size * std::cos(angle - a * kTwoPi / 3); };
  const double t0 = 0.3;
  for (int s = 0; s <= 5; s++)
    for (Run &k : runs) {
      if (s > k.n_correct) continue;
      const double t = t0 + s * kDt;
      for (int a = 0; a < 3; a++)
        k.x[(size_t)a] = wave(k, a, t) + balanced(0.7, 1.1, a) + balanced(0.9, -0.5, a) * std::pow(k.r, s);
      time_periodic_correction = &k.record;
      simplified_time_periodic_correction_exec(t, kDt, k.x.data(), nullptr, &equation, &controls);
    }
  time_periodic_correction = &record;
  for (Run &k : runs) {
    SCOPED_TRACE(testing::Message() << k.degrees << " degrees");
    for (int a = 0; a < 3; a++) EXPECT_NEAR(k.x[(size_t)a], wave(k, a, t0 + k.n_correct * kDt), 1e-10);
    record = k.record;
    free_three_phase_record(k.slot);
  }
  order_of_edge_shape_functions = saved_order;
  theta_method_theta = saved_theta;
}

// Below THETA 1 in a sliding run where no balance of the rows without rate
// follows the simplified anti-periodic correction (here: no rotor map), the
// corrections' sizes are watched: three in a row that each grow by a quarter
// or more mark the results as not converged when the third is made; a run
// whose last corrections grew ends so, unless the last is below a tenth of
// the largest; growths below 1e-3 of the largest are rounding, and
// corrections that only fell are not flagged.
TEST_F(SimplifiedTest, UnbalancedSimplifiedCorrectionsThatGrowAreFlagged) {
  const int saved_sliding = calculation.sliding_motion;
  const double saved_theta = theta_method_theta;
  calculation.sliding_motion = 1;
  theta_method_theta = 2.0 / 3.0;
  struct Case {
    std::vector<double> sizes;
    const char *flagged;  // the summary's words, null: not flagged
  } cases[] = {
      {{1.0, 0.5, 0.25}, nullptr},
      {{1.0, 1e-4, 2e-4, 4e-4, 8e-4}, nullptr},
      {{1.0, 0.05, 0.08}, nullptr},
      {{1.0, 0.5, 0.7, 0.9, 1.2}, "grew from correction to correction from step"},
      {{1.0, 0.5, 0.7}, "was still growing at the run's end (step"},
  };
  int first_step = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.sizes.size() << " corrections, the last " << k.sizes.back());
    first_step += 100;
    _TIME_PERIODIC_CORRECTION run{};
    run.option = 1;
    run.sign = -1;
    run.n_correct = 4;
    run.equation = CALLOC_T<_SYSTEM_EQUATION>(1, "SYSTEM EQUATION");
    run.equation->n = 3;
    run.p = real_allocate(3, "time_periodic_correction->p");
    const std::vector<double> start(3, 0.0);
    time_periodic_correction_note_state(&run, start.data(), 3, false, false);
    const std::string before = unconverged_result();
    int step = first_step;
    for (const double size : k.sizes) {
      run.p[0] = size;
      run.p[1] = run.p[2] = 0.0;
      simplified_correction_watch_growth(&run, step += 8);
    }
    time_periodic_correction = &run;
    free_time_periodic_correction();
    time_periodic_correction = &record;
    if (k.flagged == nullptr) {
      EXPECT_EQ(unconverged_result(), before);
    } else {
      EXPECT_NE(unconverged_result().find(k.flagged), std::string::npos) << unconverged_result();
      EXPECT_NE(unconverged_result().find(std::to_string(step)), std::string::npos) << unconverged_result();
    }
  }
  calculation.sliding_motion = saved_sliding;
  theta_method_theta = saved_theta;
}

// Passes of full solves (NON_LINEAR 3) leave the air beside the conductors
// unbalanced after the simplified anti-periodic correction of a sliding run
// below THETA 1, where NON_LINEAR 1 would balance it: such a run stops. Not
// beside a CIRCUIT (no iteration balances there), at THETA 1, or under
// NON_LINEAR 0 and 1; beside a SUFCUR series only once the mesh is read,
// where the series lies off the faces (on a face its rotor unknowns repeat
// and the fixed points take Newton's steps).
TEST_F(SimplifiedTest, PassesOfFullSolvesStopWhereNonLinearOneBalancesTheAir) {
  const CALCULATION saved_calculation = calculation;
  const double saved_theta = theta_method_theta;
  const int saved_flag = circuit.flag;
  const _FIELD_SOURCES saved_sources = field_sources;
  _FIELD_SOURCE sufcur{};
  sufcur.type = SOURCE_SUFCUR;
  _FIELD_SOURCE *listed[1] = {&sufcur};
  _TIME_PERIODIC_CORRECTION run{};
  run.option = 1;
  run.sign = -1;
  run.n_correct = 8;
  calculation.sliding_motion = 1;
  calculation.TRANSIENT = 1;
  struct Case {
    int non_linear, circuit_flag;
    double theta;
    bool series, mesh_read, stops;
  } cases[] = {
      {3, 0, 2.0 / 3.0, false, false, true}, {3, 0, 0.5, false, true, true},   {1, 0, 2.0 / 3.0, false, false, false},
      {0, 0, 2.0 / 3.0, false, false, false}, {3, 1, 2.0 / 3.0, false, false, false}, {3, 0, 1.0, false, false, false},
      {3, 0, 2.0 / 3.0, true, false, false},  {3, 0, 2.0 / 3.0, true, true, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "NON_LINEAR " << k.non_linear << ", CIRCUIT " << k.circuit_flag << ", THETA "
                                    << k.theta << ", SUFCUR " << k.series << ", mesh read " << k.mesh_read);
    calculation.NON_LINEAR = k.non_linear;
    circuit.flag = k.circuit_flag;
    theta_method_theta = k.theta;
    field_sources.no_field_sources = k.series ? 1 : 0;
    field_sources.data = listed;
    if (k.stops)
      EXPECT_EXIT(refuse_unbalanced_simplified_sliding_correction(&run, k.mesh_read), testing::ExitedWithCode(1),
                  "NON_LINEAR 3 with N_CORRECT -8, TP_EEC_OPTION 1 and THETA .* in a sliding run: the simplified "
                  "anti-periodic correction below THETA 1 solved by passes of full solves is not available");
    else
      refuse_unbalanced_simplified_sliding_correction(&run, k.mesh_read);
  }
  field_sources = saved_sources;
  circuit.flag = saved_flag;
  theta_method_theta = saved_theta;
  calculation = saved_calculation;
}

// The k-phase correction is given up once its squared norm grows by more
// than 2.5 from one period to the next and past every earlier one's. Two
// phases of one slot, M = (1 1; -1 1): a period from x to y corrects by
// p = -(M x + M^T y) / 2, so the end y = M^-T (-2 p - M x) gives any p. The
// first period corrects by p1 = (-1/2, -1/2), each next by factor times the
// one before: squared norms in the ratio factor^2.
TEST_F(SimplifiedTest, KPhaseCorrectionIsGivenUpWhenItGrowsPastEveryEarlierOne) {
  struct Case {
    std::vector<double> factors;
    int given_up_at;  // the period after which it is given up, 0 never
  } cases[] = {{{1.5}, 0}, {{2.0}, 2}, {{0.25, 2.0}, 0}, {{0.25, 4.5}, 3}};
  for (const Case &k : cases) {
    record = _TIME_PERIODIC_CORRECTION{};
    record.option = -2;
    record.sign = -1;
    record.n_correct = 1;
    equation.n = 2;
    record.equation = &equation;
    p.assign(2, 0.0);
    record.p = p.data();
    _POLYNOMINAL_INDEX q{};
    q.no_phases = 2;
    q.no_slots = 1;
    long long l0[1] = {0}, l1[1] = {1};
    long long *lists[2] = {l0, l1};
    q.potential_index = lists;
    double m0[4];
    set_k_phase_matrix(m0, 2);
    q.matrix0 = m0;
    record.polynominal_index = &q;
    std::vector<double> x = {0.0, 0.0};
    double t = 0.0;
    simplified_time_periodic_correction_exec(t, 0.125, x.data(), nullptr, &equation, &controls);
    double wanted = -0.5;  // each component of the period's correction
    for (size_t period = 0; period <= k.factors.size(); period++) {
      if (period > 0) wanted *= k.factors[period - 1];
      // M x and the end y with M^T y = -2 p - M x (M^T = (1 -1; 1 1)).
      const double mx0 = x[0] + x[1], mx1 = x[1] - x[0];
      const double r0 = -2.0 * wanted - mx0, r1 = -2.0 * wanted - mx1;
      x = {(r0 + r1) / 2.0, (r1 - r0) / 2.0};
      const std::vector<double> before = x;
      t += 0.125;
      simplified_time_periodic_correction_exec(t, 0.125, x.data(), nullptr, &equation, &controls);
      // The period's correction was applied either way.
      for (int i = 0; i < 2; i++) EXPECT_NEAR(x[i], before[i] + wanted, 1e-13) << period;
      EXPECT_NEAR(record.previous_norm2, 2.0 * wanted * wanted, 1e-13);
      const bool given_up = k.given_up_at != 0 && (int)period + 1 >= k.given_up_at;
      EXPECT_EQ(record.converged, given_up ? 1 : 0) << "period " << period + 1;
    }
    if (record.converged) {
      const std::vector<double> kept = x;
      simplified_time_periodic_correction_exec(t + 0.125, 0.125, x.data(), nullptr, &equation, &controls);
      EXPECT_EQ(x, kept);
    }
    FREE(&q.sum_solution, "sum_solution");
    FREE(&q.before, "correction->before");
    record.polynominal_index = nullptr;
  }
}

// The phase card: the frequency and pole count count only for option 3
// (no poles read as one), and one list of identifiers per phase, ten a
// line. A first line of nine values for twelve identifiers, or an
// identifier 0, is the card error.
TEST(PhaseCards, ReadPerOption) {
  qvtest::RunDirectory run;
  const std::string twelve = "* MAT_ID_NOS *\n1 2 3 4 5 6 7 8 9 10\n11 12\n";
  struct Case {
    int option;
    std::string cards;
    int phases;
    double frequency;
    int poles;
  } cases[] = {{-2, "* head *\n12 1 50 4\n" + twelve + twelve, 2, 0.0, 0},
               {3, "12 1 50 0\n" + twelve + twelve + twelve, 3, 50.0, 1}};
  calculation = CALCULATION{};
  for (const Case &k : cases) {
    qvtest::write_text(run.path("input"), k.cards);
    _TIME_PERIODIC_CORRECTION record{};
    record.option = k.option;
    time_periodic_correction = &record;
    ffile_open(ffile_control_input, "r");
    read_polynominal_TP_EEC();
    ffile_close(ffile_control_input);
    const _POLYNOMINAL_INDEX *q = record.polynominal_index;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->no_phases, k.phases);
    EXPECT_EQ(q->no_mat_ids, 12);
    EXPECT_EQ(q->source_correction, 1);
    EXPECT_EQ(q->fundamental_frequency, k.frequency);
    EXPECT_EQ(q->no_poles, k.poles);
    for (int j = 0; j < k.phases; j++) EXPECT_EQ(q->prop_index[j * 12 + 11], 12);
    time_periodic_correction = nullptr;
  }
}

TEST(PhaseCardsDeathTest, BadListsAreCardErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qvtest::RunDirectory run;
  const char *inputs[] = {"12 1 0 0\n1 2 3 4 5 6 7 8 9\n10 11 12\n1 2 3 4 5 6 7 8 9 10\n11 12\n",
                          "2 1 0 0\n1 0\n3 4\n", "2 0 0 0\n1 2\n3 4\n"};
  const char *messages[] = {"Error in card No.", "Error in card No.", "needs SLIDE_MOTION=ON!"};
  for (int k = 0; k < 3; k++) {
    qvtest::write_text(run.path("input"), inputs[k]);
    EXPECT_EXIT(
        {
          static _TIME_PERIODIC_CORRECTION record{};
          record.option = -2;
          time_periodic_correction = &record;
          calculation = CALCULATION{};
          ffile_open(ffile_control_input, "r");
          read_polynominal_TP_EEC();
        },
        testing::ExitedWithCode(1), messages[k]);
  }
}

// The replay reads one record per correction and adds it to the buffered
// solutions; at the end of the file it reports 0.
TEST(CorrectionReplayReader, AddsEachRecordToTheBufferedSolutions) {
  qvtest::RunDirectory dir;
  const double records[2][2] = {{1.0, -2.0}, {0.5, 0.25}};
  FILE *f = fopen(path_in_run_directory(name_time_correction_solutions).c_str(), "wb");
  fwrite(records, sizeof(double), 4, f);
  fclose(f);
  std::vector<double> a = {10, 20}, b = {30, 40}, scratch(2);
  double *vectors[3] = {a.data(), b.data(), scratch.data()};
  EXPECT_EQ(read_time_periodic_correrction(2, 3, vectors), 1);
  EXPECT_EQ(a, (std::vector<double>{11, 18}));
  EXPECT_EQ(b, (std::vector<double>{31, 38}));
  EXPECT_EQ(read_time_periodic_correrction(2, 3, vectors), 1);
  EXPECT_EQ(a, (std::vector<double>{11.5, 18.25}));
  EXPECT_EQ(read_time_periodic_correrction(2, 3, vectors), 0);
  close_time_periodic_correction_replay();
}

}  // namespace

// The phase maps of the edge potentials of a sliding run. A rotor sector of
// 90 degrees, one cell deep in r and z and `cells` cells around, under a
// periodic or antiperiodic rotation condition: the edges on the sector's far
// side carry the unknowns of its near side (reversed when antiperiodic), and
// the tangential edges of odd cells run backwards. Phase 0 is one cell; phase
// U the cell its shift reaches, through the periodic boundary.
namespace phase_maps {

constexpr double kSector = 90.0;

struct Sector {
  int cells;
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_VARIABLE> variables;
  std::vector<_POTENTIAL> potentials;
  std::vector<std::vector<_NODE *>> element_nodes;
  std::vector<std::vector<_EDGE *>> element_edges;
  std::vector<_V_ELEMENT> elements;
  int unknowns = 0;

  _NODE *node(int i, int j, int k) { return &nodes[(size_t)((j * 2 + i) * 2 + k)]; }

  Sector(int cells_around, bool antiperiodic) : cells(cells_around) {
    nodes.resize((size_t)(4 * (cells + 1)));
    for (int j = 0; j <= cells; j++)
      for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) {
          const double r = 0.2 + 0.1 * i, t = (kSector / cells) * j * M_PI / 180.0;
          *node(i, j, k) = _NODE{};
          node(i, j, k)->x = r * std::cos(t), node(i, j, k)->y = r * std::sin(t), node(i, j, k)->z = 0.1 * k;
        }
    // Edges: per angular position j the two radial and two axial edges,
    // per cell the four tangential ones.
    struct Spec {
      _NODE *a, *b;
      int own;  // -1: a new unknown, else the edge whose unknown it carries
    };
    std::vector<Spec> specs;
    std::vector<std::vector<int>> at_j((size_t)cells + 1);
    for (int j = 0; j <= cells; j++) {
      const int n = (int)specs.size();
      for (int k = 0; k < 2; k++) specs.push_back({node(0, j, k), node(1, j, k), -1});
      for (int i = 0; i < 2; i++) specs.push_back({node(i, j, 0), node(i, j, 1), -1});
      for (int e = n; e < n + 4; e++) at_j[(size_t)j].push_back(e);
    }
    // Far-side edges carry the near side's unknowns (specs 0..3).
    for (int e = 4 * cells; e < 4 * cells + 4; e++) specs[(size_t)e].own = e - 4 * cells;
    std::vector<std::vector<int>> tangential((size_t)cells);
    for (int j = 0; j < cells; j++)
      for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) {
          tangential[(size_t)j].push_back((int)specs.size());
          if (j % 2 == 0)
            specs.push_back({node(i, j, k), node(i, j + 1, k), -1});
          else
            specs.push_back({node(i, j + 1, k), node(i, j, k), -1});
        }
    edges.resize(specs.size());
    variables.resize(specs.size());
    potentials.resize(specs.size());
    for (size_t e = 0; e < specs.size(); e++) {
      if (specs[e].own < 0)
        variables[e] = {1.0, ++unknowns, A_EDGE};
      else
        variables[e] = {antiperiodic ? -1.0 : 1.0, variables[(size_t)specs[e].own].no, A_EDGE};
      potentials[e] = _POTENTIAL{1, &variables[e], nullptr, 0, 0, nullptr, nullptr};
      edges[e] = _EDGE{};
      edges[e].start = specs[e].a, edges[e].end = specs[e].b, edges[e].potential = &potentials[e];
    }
    element_nodes.resize((size_t)cells);
    element_edges.resize((size_t)cells);
    elements.resize((size_t)cells);
    for (int j = 0; j < cells; j++) {
      for (int jj = j; jj <= j + 1; jj++)
        for (int i = 0; i < 2; i++)
          for (int k = 0; k < 2; k++) element_nodes[(size_t)j].push_back(node(i, jj, k));
      for (int e : at_j[(size_t)j]) element_edges[(size_t)j].push_back(&edges[(size_t)e]);
      for (int e : at_j[(size_t)j + 1]) element_edges[(size_t)j].push_back(&edges[(size_t)e]);
      for (int e : tangential[(size_t)j]) element_edges[(size_t)j].push_back(&edges[(size_t)e]);
      _V_ELEMENT &v = elements[(size_t)j];
      v = _V_ELEMENT{};
      v.number = j + 1;
      v.type = v_element_type_of_native_code(308);
      v.nodes = element_nodes[(size_t)j].data();
      v.edges = element_edges[(size_t)j].data();
      v.material_id = 1;
      v.flags = static_cast<uint8_t>(1u << V_ELEMENT_FLAG_MESH_NO_SHIFT);
    }
  }

  // The edge of cell j that carries unknown u (0-based).
  const _EDGE *edge_of(int j, long long u) const {
    for (const _EDGE *e : element_edges[(size_t)j])
      if (e->potential->variables[0].no - 1 == u) return e;
    return nullptr;
  }
};

// The run's globals for the maps: a sliding run, the sector's condition and
// a turning first motion; restored afterwards.
struct Globals {
  _CYCLIC cyclic{};
  _MOTION motion{};
  _TIME_PERIODIC_CORRECTION record{};
  _POLYNOMINAL_INDEX phases{};
  int prop[3] = {11, 12, 13};
  CALCULATION saved_calculation = calculation;

  Globals(int option, int sign, bool antiperiodic, bool turning, int poles) {
    // The element types take the slots of the Gauss rules when they are
    // first set up: the rules come first.
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
    (void)types;
    cyclic.kind = 2;
    cyclic.SYMMETRICITY = antiperiodic ? 1 : 0;
    cyclic.angle = kSector * M_PI / 180.0;
    cyclics.number = 1;
    cyclics.cyclic = &cyclic;
    motion.phi_time = turning ? reinterpret_cast<_TIME_EVOLUTION *>(&motion) : nullptr;  // only tested for null
    motions = &motion;
    no_motions = 1;
    calculation.sliding_motion = 1;
    sliding_faces = _SLIDING_FACES{};
    phases.no_phases = 3;
    phases.no_mat_ids = 1;
    phases.prop_index = prop;
    phases.no_poles = poles;
    record.option = option;
    record.sign = sign;
    record.polynominal_index = &phases;
    time_periodic_correction = &record;
  }
  ~Globals() {
    FREE(&record.rotor_potential_index, "correction->rotor_potential_index");
    if (phases.potential_index != nullptr)
      for (int j = 0; j < 3; j++) FREE(&phases.potential_index[j], "correction->potential_index->index");
    FREE(&phases.potential_index, "correction->potential_index");
    FREE(&phases.matrix0, "correction->polynominal_index->matrix0");
    time_periodic_correction = nullptr;
    cyclics = _CYCLICS{};
    motions = nullptr;
    no_motions = 0;
    sliding_faces = _SLIDING_FACES{};
    calculation = saved_calculation;
  }
};

// The angle of a point (degrees) and the point turned by `deg`.
double angle_of(const _NODE *n) { return std::atan2(n->y, n->x) * 180.0 / M_PI; }
bool at(const _NODE *n, double r, double deg, double z) {
  return std::fabs(std::hypot(n->x, n->y) - r) < 1e-9 && std::fabs(angle_of(n) - deg) < 1e-6 &&
         std::fabs(n->z - z) < 1e-9;
}

}  // namespace phase_maps

// Each slot of phase U holds the unknown of the edge that lies where the
// phase's shift turns the edge of the same slot of phase 0 (brought back
// through the periodic boundary past the sector's end), and the two
// orientation signs differ by the edges' relative direction, the image's
// sign (antiperiodic: -1), the phase's sign and the sign with which each
// edge carries its unknown.
TEST(CorrectionMaps, PhaseMapsOfEdgePotentialsFollowTheShiftedPositions) {
  using namespace phase_maps;
  struct Case {
    const char *name;
    int option, sign;
    bool antiperiodic;
    double shift_deg[3];  // of phases 1 and 2 (index 0 unused)
    int phase_sign[3];
    int cells;   // around the sector
    int width;   // cells of each phase: two share the edges of a face, whose
                 // repeated unknowns leave empty slots
  } cases[] = {
      {"k-phase, antiperiodic sector", -3, -1, true, {0, 30, 60}, {1, 1, 1}, 6, 1},
      {"k-phase, periodic sector", -3, -1, false, {0, 30, 60}, {1, 1, 1}, 6, 1},
      {"three-phase, periodic sector", 3, 1, false, {0, 30, 60}, {1, 1, 1}, 6, 1},
      // An antiperiodic sector is half an electrical period: phase 1 lies
      // 120 electrical degrees (60) on, phase 2 240 (120) on, that is 30
      // one sector back, reversed.
      {"three-phase, antiperiodic sector", 3, -1, true, {0, 60, 30}, {1, 1, -1}, 6, 1},
      {"three-phase, phases two cells wide", 3, 1, false, {0, 30, 60}, {1, 1, 1}, 12, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Sector sector(k.cells, k.antiperiodic);
    const double pitch = kSector / sector.cells;
    // Phase 0 ends with the last cell, on the sector's far side.
    std::vector<int> cells[3];
    for (int w = 0; w < k.width; w++) cells[0].push_back(sector.cells - 1 - w);
    for (int U = 1; U < 3; U++)
      for (int c0 : cells[0]) cells[U].push_back((c0 + (int)std::lround(k.shift_deg[U] / pitch)) % sector.cells);
    for (int U = 0; U < 3; U++)
      for (int c : cells[U]) sector.elements[(size_t)c].material_id = 11 + U;
    Globals g(k.option, k.sign, k.antiperiodic, true, 2);
    const int size = sector.unknowns;
    set_polynominal_rotor_potential_index(&g.record, size, sector.cells, sector.elements.data());
    ASSERT_NE(g.phases.potential_index, nullptr);
    ASSERT_EQ(g.phases.no_slots, k.width * (12 + 8));
    // Each unknown of a phase's cells once (a shared face's four edges once).
    const int distinct = 12 * k.width - 4 * (k.width - 1);
    auto edge_of = [&](int U, long long u) -> const _EDGE * {
      for (int c : cells[U])
        if (const _EDGE *e = sector.edge_of(c, u)) return e;
      return nullptr;
    };
    const signed char *orientation = g.record.rotor_potential_index;
    for (int U = 1; U < 3; U++) {
      int filled = 0;
      for (int s = 0; s < g.phases.no_slots; s++) {
        const long long u0 = g.phases.potential_index[0][s], uU = g.phases.potential_index[U][s];
        ASSERT_EQ(u0 == -1, uU == -1) << "slot " << s;
        if (u0 == -1) continue;
        ++filled;
        const _EDGE *a = edge_of(0, u0), *b = edge_of(U, uU);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr) << "phase " << U << " slot " << s << ": unknown outside the phase's cells";
        // Turn a's ends; past the sector's end come back by one sector.
        double ta = angle_of(a->start) + k.shift_deg[U], tb = angle_of(a->end) + k.shift_deg[U];
        int image = 1;
        if (std::max(ta, tb) > kSector + 1e-6) {
          ta -= kSector, tb -= kSector;
          image = k.antiperiodic ? -1 : 1;
        }
        int direction = 0;
        if (at(b->start, std::hypot(a->start->x, a->start->y), ta, a->start->z) &&
            at(b->end, std::hypot(a->end->x, a->end->y), tb, a->end->z))
          direction = 1;
        else if (at(b->end, std::hypot(a->start->x, a->start->y), ta, a->start->z) &&
                 at(b->start, std::hypot(a->end->x, a->end->y), tb, a->end->z))
          direction = -1;
        ASSERT_NE(direction, 0) << "phase " << U << " slot " << s << ": not at the turned position";
        const int carried = (int)a->potential->variables[0].coefficient * (int)b->potential->variables[0].coefficient;
        EXPECT_EQ(orientation[uU] * orientation[u0], direction * image * k.phase_sign[U] * carried)
            << "phase " << U << " slot " << s;
      }
      EXPECT_EQ(filled, distinct);
    }
    // The phase matrix of the option.
    double m[9];
    if (k.option < 0)
      set_k_phase_matrix(m, 3);
    else
      set_rotating_transformation(m, 0.0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(g.phases.matrix0[i], m[i]);
  }
}

// Where no element of another phase lies at the shifted position (the pitch
// does not divide the shift, or a rotation without a turning motion), where a
// phase element touches a sliding face, or where the phases hold unequal
// numbers of elements, or where no element carries the listed materials, the
// run stops before its first step.
TEST(CorrectionMapsDeathTest, PhaseMapsThatDoNotMatchStopTheRun) {
  using namespace phase_maps;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *name;
    int cells;
    bool turning;
    int phase_cells[3][2];  // up to two cells per phase, -1 none
    bool on_face;
    const char *message;
  } cases[] = {
      {"pitch of 18 degrees against a shift of 30", 5, true, {{4, -1}, {1, -1}, {2, -1}}, false,
       "potentials in elements are not polynominal"},
      {"no turning motion", 6, false, {{5, -1}, {1, -1}, {3, -1}}, false, "potentials in elements are not polynominal"},
      {"unequal phases", 6, true, {{5, 0}, {1, -1}, {3, -1}}, false, "elements in properties are not polynominal"},
      {"phase element on a sliding face", 6, true, {{5, -1}, {1, -1}, {3, -1}}, true, "has an edge on a sliding face"},
      {"no element in the phases' materials", 6, true, {{-1, -1}, {-1, -1}, {-1, -1}}, false,
       "No element of the materials of phase 1 of the phase correction"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EXIT(
        {
          Sector sector(k.cells, false);
          for (int U = 0; U < 3; U++)
            for (int c : k.phase_cells[U])
              if (c >= 0) sector.elements[(size_t)c].material_id = 11 + U;
          Globals g(-3, -1, false, k.turning, 0);
          if (k.on_face) {
            sliding_faces.first_unknown = 0;
            sliding_faces.no_added_unknowns = 1;
          }
          set_polynominal_rotor_potential_index(&g.record, sector.unknowns, k.cells, sector.elements.data());
        },
        testing::ExitedWithCode(1), k.message);
  }
}

// The phases of the potential correction list material numbers: a COIL
// series whose number equals one of them in one phase only leaves the
// phases' counts alone (the source correction's counts stop the run).
TEST(CorrectionMapsDeathTest, PhasesOfPotentialsListMaterialsNotSeries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  phase_maps::Globals g(3, -1, true, true, 2);
  _FIELD_SOURCE coil{};
  coil.type = SOURCE_COIL;
  coil.SERIES_NO = 11;
  _FIELD_SOURCE *table[1] = {&coil};
  const _FIELD_SOURCES saved = field_sources;
  field_sources.no_field_sources = 1;
  field_sources.data = table;
  check_phase_counts();  // exits the process when it counts the coil
  g.phases.source_correction = 1;
  EXPECT_EXIT(check_phase_counts(), testing::ExitedWithCode(1), "elements in properties are not polynominal");
  field_sources = saved;
}

// The three-phase correction of conductors whose field their edges carry
// alone, and of the same conductors with the scalar potential in their
// nodes: the field A + grad psi is the same, its split between edges and
// nodes is free (psi changes it arbitrarily here, and a constant per
// conductor, which no step sees, grows tenfold from period to period). The
// correction must not see the split: the same size of each period's
// correction, the same decision to go on with it, the same corrected field
// on the phases' edges, and the nodal potentials left alone (moved with
// their phases, their free part was taken for an offset and grew).
TEST_F(SimplifiedTest, ThreePhaseCorrectionOfConductorsSeesTheFieldNotItsSplit) {
  using namespace phase_maps;
  constexpr int kCells = 12, kSteps = 5;
  constexpr double kDt = 0.125, kTwoPi = 6.283185307179586;
  const double frequency = 1.0 / (kCells * kDt);  // 30 degrees a step
  segment = _TIME_SEGMENT{8, kDt};
  struct Result {
    std::vector<double> norms;
    std::vector<int> given_up;
    std::vector<std::vector<double>> field;  // per correction: A + grad psi on the phases' edges
    int nodal_slots = 0;
    double nodes_moved = 0.0;
  };
  // Phases 1 and 2 30 and 60 degrees on (antiperiodic: 60 and, reversed,
  // 30), directly or past the sector's end through the periodic image
  // (antiperiodic: reversed), every conductor clear of the sector's ends.
  struct Case {
    const char *name;
    bool antiperiodic;
    int phase_cell[3];
  } cases[] = {
      {"periodic sector", false, {1, 5, 9}},
      {"antiperiodic sector", true, {1, 9, 5}},
      {"periodic sector, phase 2 through the image", false, {5, 9, 1}},
      {"antiperiodic sector, phase 1 through the image", true, {5, 1, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool antiperiodic = c.antiperiodic;
    const int *phase_cell = c.phase_cell;
    std::vector<std::vector<double>> states;  // the edges' state before each call
    std::vector<double> corrected;
    auto run = [&](bool nodal) {
      Result out;
      Sector sector(kCells, antiperiodic);
      for (int a = 0; a < 3; a++) sector.elements[(size_t)phase_cell[a]].material_id = 11 + a;
      const int edge_unknowns = sector.unknowns;
      // The conductors' nodes: own unknowns after the edges'.
      std::vector<_VARIABLE> node_variables;
      std::vector<_POTENTIAL> node_potentials;
      node_variables.reserve(8 * 3);
      node_potentials.reserve(8 * 3);
      std::vector<int> node_phase;  // per nodal unknown (from edge_unknowns on)
      if (nodal)
        for (int a = 0; a < 3; a++)
          for (int i = 0; i < 8; i++) {
            _NODE *n = sector.element_nodes[(size_t)phase_cell[a]][(size_t)i];
            if (n->potential != nullptr) continue;
            node_variables.push_back({1.0, ++sector.unknowns, PHI_NODE});
            node_potentials.push_back(_POTENTIAL{1, &node_variables.back(), nullptr, 0, 0, nullptr, nullptr});
            n->potential = &node_potentials.back();
            node_phase.push_back(a);
          }
      const int n = sector.unknowns;
      Globals g(3, antiperiodic ? -1 : 1, antiperiodic, true, 2);
      set_polynominal_rotor_potential_index(&g.record, n, kCells, sector.elements.data());
      _POLYNOMINAL_INDEX &q = g.phases;
      q.fundamental_frequency = frequency;
      g.record.n_correct = 1;
      _SYSTEM_EQUATION system{};
      system.n = n;
      g.record.equation = &system;
      std::vector<double> p((size_t)n, 0.0);
      g.record.p = p.data();
      const signed char *orientation = g.record.rotor_potential_index;
      auto nodal_unknown = [&](const _NODE *node) { return node->potential != nullptr ? node->potential->variables[0].no - 1 : -1; };
      for (int s = 0; s < q.no_slots; s++)
        if (q.potential_index[0][s] >= edge_unknowns) ++out.nodal_slots;
      // The field: on the phases' edges, slot by slot, a balanced
      // three-phase wave and a balanced offset, which each step carries on
      // from the state the correction left, less a fifth; the other edges
      // fixed. The run without nodal potentials makes the states, the run
      // with them takes the same.
      auto wave = [&](int a, int s, double t) {
        return (1.0 + 0.1 * s) * std::cos(kTwoPi * frequency * t - a * kTwoPi / 3);
      };
      for (int k = 0; k < kSteps; k++) {
        const double t = k * kDt;
        std::vector<double> x((size_t)n, 0.0);
        if (nodal) {
          std::copy(states[(size_t)k].begin(), states[(size_t)k].end(), x.begin());
        } else if (k == 0) {
          for (int u = 0; u < edge_unknowns; u++) x[(size_t)u] = 0.01 * (u % 13);
          for (int a = 0; a < 3; a++)
            for (int s = 0; s < q.no_slots; s++) {
              const long long u = q.potential_index[a][s];
              if (u != -1) x[(size_t)u] = orientation[u] * (wave(a, s, t) + (0.3 + 0.05 * (s % 7)) * std::cos(a * kTwoPi / 3));
            }
        } else {
          x = states.back();
          for (int a = 0; a < 3; a++)
            for (int s = 0; s < q.no_slots; s++) {
              const long long u = q.potential_index[a][s];
              if (u != -1)
                x[(size_t)u] = orientation[u] * (wave(a, s, t) + 0.8 * (orientation[u] * corrected[(size_t)u] - wave(a, s, t - kDt)));
            }
        }
        if (!nodal) states.push_back(x);
        if (nodal) {
          // psi moves part of the field from the edges around each node
          // (air edges too) into the node; the constant per conductor
          // moves nothing.
          for (int u = edge_unknowns; u < n; u++)
            x[(size_t)u] = 0.01 * (u % 5 + 1) * (k + 1);
          for (const _EDGE &e : sector.edges) {
            const int u = e.potential->variables[0].no - 1, from = nodal_unknown(e.start), to = nodal_unknown(e.end);
            const double coefficient = e.potential->variables[0].coefficient;
            x[(size_t)u] -= ((to >= 0 ? x[(size_t)to] : 0.0) - (from >= 0 ? x[(size_t)from] : 0.0)) / coefficient;
          }
          for (int u = edge_unknowns; u < n; u++)
            x[(size_t)u] += 0.1 * (node_phase[(size_t)(u - edge_unknowns)] + 1) * std::pow(10.0, k);
        }
        const std::vector<double> given = x;
        simplified_time_periodic_correction_exec(t, kDt, x.data(), nullptr, &system, &controls);
        for (int u = edge_unknowns; u < n; u++)
          out.nodes_moved = std::max(out.nodes_moved, std::fabs(x[(size_t)u] - given[(size_t)u]));
        corrected = x;
        if (k == 0) continue;
        out.norms.push_back(g.record.previous_norm2);
        out.given_up.push_back(g.record.converged);
        std::vector<double> field;
        for (int a = 0; a < 3; a++)
          for (const _EDGE *e : sector.element_edges[(size_t)phase_cell[a]]) {
            const int u = e->potential->variables[0].no - 1, from = nodal_unknown(e->start), to = nodal_unknown(e->end);
            field.push_back(x[(size_t)u] + ((to >= 0 ? x[(size_t)to] : 0.0) - (from >= 0 ? x[(size_t)from] : 0.0)) /
                                               e->potential->variables[0].coefficient);
          }
        out.field.push_back(field);
      }
      FREE(&g.record.p2, "correction->p2");
      free_polynominal_index(&g.record);
      for (_NODE &node : sector.nodes) node.potential = nullptr;
      return out;
    };
    const Result edges = run(false), nodes = run(true);
    // The phases list the edges; the nodes stay where the solves put them.
    EXPECT_EQ(nodes.nodal_slots, 0);
    EXPECT_EQ(nodes.nodes_moved, 0.0);
    ASSERT_EQ(edges.norms.size(), (size_t)kSteps - 1);
    ASSERT_EQ(nodes.norms.size(), edges.norms.size());
    double peak = 0.0;
    for (const auto &f : edges.field)
      for (double v : f) peak = std::max(peak, std::fabs(v));
    for (size_t k = 0; k < edges.norms.size(); k++) {
      EXPECT_GT(edges.norms[k], 0.0);
      EXPECT_NEAR(nodes.norms[k], edges.norms[k], 1e-9 * edges.norms[k]) << "period " << k + 1;
      EXPECT_EQ(nodes.given_up[k], edges.given_up[k]) << "period " << k + 1;
      EXPECT_EQ(edges.given_up[k], 0);  // the offset's correction shrinks
      ASSERT_EQ(nodes.field[k].size(), edges.field[k].size());
      for (size_t i = 0; i < edges.field[k].size(); i++)
        EXPECT_NEAR(nodes.field[k][i], edges.field[k][i], 1e-12 * peak) << "period " << k + 1 << " edge " << i;
    }
  }
}
