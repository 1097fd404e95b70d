// Base lines, grid unknowns and edge potentials of sliding faces, checked
// against the line integrals of fields the grid represents exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "dofs/variables.h"
#include "interfaces/sliding_face.h"
#include "mesh/meshed_model.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;

_NODE node_at(double x, double y, double z) {
  _NODE n{};
  n.x = x, n.y = y, n.z = z;
  return n;
}

class SlidingGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    distance_for_judgement = 1e-4;
    distance_for_judgement2 = 1e-8;
  }
  void TearDown() override {
    free_potentials();
    free_sliding_faces(faces_);
    faces_ = _SLIDING_FACES{};
    cyclics = _CYCLICS{0, nullptr};
  }
  // A face over base-line points at a = xs[i] (b = 0), translating along z.
  _SLIDING_FACE &flat_face(const std::vector<double> &xs, int D, double pitch, _CYCLIC *c) {
    _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, c, 0.0);
    f.division = D;
    f.pitch = pitch;
    f.direction = 2;
    f.delta = pitch / D;
    f.no_edges = static_cast<int>(xs.size()) - 1;
    f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(xs.size(), "test");
    for (size_t i = 0; i < xs.size(); i++) f.line_nodes[i] = {xs[i], 0.0, 0.0};
    f.first_point_edges = f.last_point_edges = 1;
    return f;
  }
  _SLIDING_FACES faces_{};
  qvtest::RunDirectory dir_;
};

// The value of a potential for given unknown values (unknown u at u - 1 - base).
double value(const _POTENTIAL *p, const std::vector<double> &x, int base) {
  if (p == nullptr) return 0.0;
  double v = 0.0;
  for (int i = 0; i < p->count; i++) v += p->variables[i].coefficient * x[static_cast<size_t>(p->variables[i].no - 1 - base)];
  return v;
}

_SLIDING_EDGE_POSITION position(int a, int b, double s, double e) { return {nullptr, a, b, s, e, 0.0, 0.0}; }

TEST_F(SlidingGrid, BaseLineFromScatteredLineElements) {
  _CYCLIC shift{};
  shift.kind = 1, shift.DZ = 0.1;
  _NODE n[4] = {node_at(0, 0, 0), node_at(0.1, 0, 0), node_at(0.25, 0, 0), node_at(0.3, 0, 0)};
  _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, &shift, 0.0);
  f.division = 8, f.mat_id = 3;
  // Stored out of order: the chain starts at the only head.
  count_sliding_faces_edges(faces_, 3, 1);
  count_sliding_faces_edges(faces_, 3, 1);
  count_sliding_faces_edges(faces_, 3, 1);
  EXPECT_EQ(count_sliding_faces_edges(faces_, 9, 1), 0);
  allocate_sliding_faces_edges(faces_, 1);
  add_sliding_edges(faces_, 3, 12, &n[2], &n[3], 1);
  add_sliding_edges(faces_, 3, 10, &n[0], &n[1], 1);
  add_sliding_edges(faces_, 3, 11, &n[1], &n[2], 1);
  set_sliding_face(faces_);
  EXPECT_EQ(f.no_edges, 3);
  EXPECT_EQ(f.circulating, 0);
  EXPECT_EQ(f.direction, 2);
  EXPECT_DOUBLE_EQ(f.pitch, 0.1);
  EXPECT_DOUBLE_EQ(f.delta, 0.0125);
  const double expected[4] = {0, 0.1, 0.25, 0.3};
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(f.line_nodes[i].b, expected[i]);  // (a, b) = (y, x) for motion along z
  EXPECT_EQ(f.edges, nullptr);
  const double over_point_2[3] = {0.25, 0.0, 0.7};
  EXPECT_EQ(position_in_base_plane(over_point_2, &f), 2);
  const double off_line[3] = {0.2, 0.0, 0.0};
  EXPECT_EQ(position_in_base_plane(off_line, &f), -1);
  _NODE *on[2] = {&n[1], &n[2]};
  EXPECT_EQ(on_sliding_faces(faces_, on, 2), 1);
}

TEST_F(SlidingGrid, ClosedAndBrokenChains) {
  _CYCLIC shift{};
  shift.kind = 1, shift.DZ = 0.1;
  _NODE n[4] = {node_at(0, 0, 0), node_at(1, 0, 0), node_at(1, 1, 0), node_at(0, 1, 0)};
  _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, &shift, 0.0);
  f.division = 4, f.mat_id = 1;
  f.no_edges = 4;
  f.edges = CALLOC_T<_SLIDING_INPUT_EDGE>(4, "test");
  for (int i = 0; i < 4; i++) f.edges[i] = {i + 1, &n[i], &n[(i + 1) % 4]};
  set_sliding_face(faces_);
  EXPECT_EQ(f.circulating, 1);
  EXPECT_DOUBLE_EQ(f.line_nodes[4].a, f.line_nodes[0].a);
  EXPECT_DOUBLE_EQ(f.line_nodes[4].b, f.line_nodes[0].b);
  EXPECT_NE(dir_.check_text().find("Sliding edges are circulating"), std::string::npos);

  // An element against its neighbours gives two heads.
  f.no_edges = 3;
  f.edges = CALLOC_T<_SLIDING_INPUT_EDGE>(3, "test");
  f.edges[0] = {1, &n[0], &n[1]};
  f.edges[1] = {2, &n[2], &n[1]};
  f.edges[2] = {3, &n[2], &n[3]};
  EXPECT_EXIT(set_sliding_face(faces_), ::testing::ExitedWithCode(1), "Sliding edges do not connect");
  f.no_edges = 0;
  EXPECT_EXIT(set_sliding_face(faces_), ::testing::ExitedWithCode(1), "Sliding edges do not detect by MAT_ID=1");
}

TEST_F(SlidingGrid, EdgeAcrossTheCutOfARotatingFace) {
  _CYCLIC rotation{};
  rotation.kind = 2, rotation.angle = kPi / 2;
  _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, &rotation, 0.0);
  f.no_edges = 1;
  f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(2, "test");
  f.line_nodes[0] = {0.04, 0.0, 0.0};
  f.line_nodes[1] = {0.04, 0.01, 0.0};
  _NODE s = node_at(0.04 * std::cos(-3.1), 0.04 * std::sin(-3.1), 0.0);
  _NODE e = node_at(0.04 * std::cos(3.1), 0.04 * std::sin(3.1), 0.0);
  _EDGE edge{};
  edge.start = &s, edge.end = &e;
  _SLIDING_EDGE_POSITION p{};
  edge_position_in_sliding_face(&edge, &p, &f);
  EXPECT_NEAR(p.start_position, 2 * kPi - 3.1, 1e-12);
  EXPECT_NEAR(p.end_position, 3.1, 1e-12);
  EXPECT_EQ(p.start_point, 0);
  EXPECT_EQ(p.end_point, 0);
  _NODE off = node_at(0.05, 0.0, 0.0);
  edge.end = &off;
  EXPECT_EXIT(edge_position_in_sliding_face(&edge, &p, &f), ::testing::ExitedWithCode(1),
              "Something is wrong in definition of sliding face");
}

TEST_F(SlidingGrid, GridUnknownsAndRows) {
  _CYCLIC c{};
  c.kind = 1, c.DZ = 1.0;
  flat_face({0, 1, 2}, 4, 1.0, &c);
  flat_face({0, 1, 2}, 4, 1.0, &c);
  // (n + 1) D + n D unknowns per face, face after face.
  EXPECT_EQ(set_variables_to_sliding_faces(100, faces_), 140);
  EXPECT_EQ(faces_.no_added_unknowns, 40);
  const _SLIDING_FACE &a = faces_.faces[0], &b = faces_.faces[1];
  EXPECT_EQ(a.h_variables[0][0].no, 101);
  EXPECT_EQ(b.h_variables[0][0].no, 121);
  EXPECT_EQ(b.v_variables[1][3].no, 140);
  EXPECT_EQ(a.v_variables[1][4].no, a.v_variables[1][0].no);  // periodic wrap entry
  EXPECT_EQ(a.v_variables[1][4].coefficient, 1.0);

  // The wrap entry and the copied last row follow the periodic condition.
  struct Case {
    int kind, symmetricity, sign;
    int wrap_row;       // row whose entry 0 row 0 wraps onto
    double wrap_coefficient;
    double last_row_coefficient;
  } cases[] = {
      {1, 0, 0, 0, 1.0, 0.0}, {2, 1, -1, 0, -1.0, -1.0}, {3, 0, 1, 1, -1.0, 1.0}, {3, 1, 1, 1, 1.0, 1.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind * 10 + k.symmetricity);
    free_sliding_faces(faces_);
    _CYCLIC cc{};
    cc.kind = k.kind, cc.SYMMETRICITY = k.symmetricity, cc.DZ = 1.0, cc.angle = 1.0;
    _SLIDING_FACE &f = flat_face({0, 1, 2}, 4, 1.0, &cc);
    f.periodic_sign = k.sign;
    const int total = set_variables_to_sliding_faces(0, faces_);
    EXPECT_EQ(total, k.sign != 0 ? 8 + 8 : 12 + 8);
    EXPECT_EQ(f.v_variables[0][4].no, f.v_variables[k.wrap_row][0].no);
    EXPECT_EQ(f.v_variables[0][4].coefficient, k.wrap_coefficient);
    if (k.sign != 0) {
      EXPECT_EQ(f.h_variables[2][1].no, f.h_variables[0][1].no);
      EXPECT_EQ(f.h_variables[2][1].coefficient, k.last_row_coefficient);
    }
  }

  // No grid edges along the motion at a point on the axis.
  free_sliding_faces(faces_);
  _SLIDING_FACE &f = flat_face({0, 1, 2}, 4, 1.0, &c);
  f.first_point_edges = 0;
  EXPECT_EQ(set_variables_to_sliding_faces(0, faces_), 16);
  EXPECT_EQ(f.h_variables[0], nullptr);
  EXPECT_EQ(f.h_variables[1][0].no, 1);
}

// Weights of single edges on a uniform grid of step 1 with fitness 0.1.
TEST_F(SlidingGrid, WeightsOfSingleEdges) {
  _CYCLIC c{};
  c.kind = 1, c.DZ = 8.0;
  _SLIDING_FACE &f = flat_face({0, 1, 2}, 8, 8.0, &c);
  f.fitness = 0.1;
  set_variables_to_sliding_faces(0, faces_);
  int counter = 0;
  auto weight_of = [&](const _POTENTIAL *p, const _VARIABLE &entry) {
    for (int i = 0; p != nullptr && i < p->count; i++)
      if (p->variables[i].no == entry.no) return p->variables[i].coefficient;
    return 0.0;
  };
  struct Transverse {
    double at, w2, w3;
  } transverse[] = {{2.03, 1.0, 0.0}, {2.97, 0.0, 1.0}, {2.5, 0.5, 0.5}, {2.25, 0.75, 0.25}};
  for (const Transverse &t : transverse) {
    const _SLIDING_EDGE_POSITION pos = position(0, 1, t.at, t.at);
    const _POTENTIAL *p = get_potential_of_sliding_edge(faces_, &f, &pos, 0.0, &counter);
    EXPECT_DOUBLE_EQ(weight_of(p, f.v_variables[0][2]), t.w2);
    EXPECT_DOUBLE_EQ(weight_of(p, f.v_variables[0][3]), t.w3);
    // The same edge stored the other way round.
    const _SLIDING_EDGE_POSITION back = position(1, 0, t.at, t.at);
    EXPECT_DOUBLE_EQ(weight_of(get_potential_of_sliding_edge(faces_, &f, &back, 0.0, &counter), f.v_variables[0][2]),
                     -t.w2);
  }
  const _SLIDING_EDGE_POSITION along = position(1, 1, 1.25, 3.5), against = position(1, 1, 3.5, 1.25);
  const _POTENTIAL *p = get_potential_of_sliding_edge(faces_, &f, &along, 0.0, &counter);
  const _POTENTIAL *q = get_potential_of_sliding_edge(faces_, &f, &against, 0.0, &counter);
  const double w[4] = {0.0, 0.75, 1.0, 0.5};
  for (int k = 0; k < 4; k++) {
    EXPECT_DOUBLE_EQ(weight_of(p, f.h_variables[1][k]), w[k]);
    EXPECT_DOUBLE_EQ(weight_of(q, f.h_variables[1][k]), -w[k]);
  }
  // A grid position no fixed-side edge uses takes its nearest used
  // neighbours: one step below and two above give 2/3 and 1/3.
  f.no_unknowns_on_slide = faces_.no_added_unknowns;
  f.disconnect_sliding_variables = CALLOC_T<int>(static_cast<size_t>(f.no_unknowns_on_slide), "test");
  f.disconnect_sliding_variables[f.v_variables[0][3].no - 1] = 1;
  f.disconnect_sliding_variables[f.v_variables[0][4].no - 1] = 1;
  const _SLIDING_EDGE_POSITION hole = position(0, 1, 3.0, 3.0);
  p = get_potential_of_sliding_edge(faces_, &f, &hole, 0.0, &counter);
  EXPECT_NEAR(weight_of(p, f.v_variables[0][2]), 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(weight_of(p, f.v_variables[0][5]), 1.0 / 3.0, 1e-15);
}

// Exact line integral of A = (A_a, A_s) = (c3, c1 + c2 a) along a straight
// edge in the (a, s) plane; its curl, the normal flux density, is uniform.
struct UniformField {
  double c1, c2, c3;
  double integral(double a0, double s0, double a1, double s1) const {
    return c3 * (a1 - a0) + (c1 + c2 * 0.5 * (a0 + a1)) * (s1 - s0);
  }
};

// The grid values of the field: grid edges along the motion at each point
// and across each segment.
std::vector<double> grid_values(const _SLIDING_FACE &f, const UniformField &A, int base, int total) {
  std::vector<double> x(static_cast<size_t>(total - base), 0.0);
  for (int i = 0; i <= f.no_edges; i++)
    for (int j = 0; f.h_variables[i] != nullptr && j < f.division; j++) {
      const _VARIABLE &v = f.h_variables[i][j];
      x[static_cast<size_t>(v.no - 1 - base)] = v.coefficient * A.integral(f.line_nodes[i].a, 0, f.line_nodes[i].a, f.delta);
    }
  for (int i = 0; i < f.no_edges; i++)
    for (int j = 0; j < f.division; j++) {
      const _VARIABLE &v = f.v_variables[i][j];
      x[static_cast<size_t>(v.no - 1 - base)] =
          A.integral(f.line_nodes[i].a, j * f.delta, f.line_nodes[i + 1].a, j * f.delta);
    }
  return x;
}

// Patch test: edges of every kind, at any position and displacement, carry
// the exact line integral of a field of uniform normal flux density through
// the grid; so do edges across more than one segment of the base line (the
// corner edges of second-order elements whose mid-side nodes lie on it).
TEST_F(SlidingGrid, UniformFluxCrossesTheFaceExactly) {
  _CYCLIC c{};
  c.kind = 1, c.DZ = 0.06;
  const std::vector<double> xs = {0.0, 0.013, 0.02, 0.041, 0.05};
  _SLIDING_FACE &f = flat_face(xs, 12, 0.06, &c);
  const int total = set_variables_to_sliding_faces(7, faces_);
  const UniformField A{0.3, -1.7, 0.45};
  const std::vector<double> x = grid_values(f, A, 7, total);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-0.2, 0.2), len(-0.02, 0.02);
  int counter = 0;
  double worst = 0.0;
  const int n = static_cast<int>(xs.size());
  for (int trial = 0; trial < 500; trial++) {
    const int a = static_cast<int>(rng() % xs.size());
    const int kind = trial % 5;  // along the motion, across, slant; across and slant over 2 .. 4 segments
    int b = kind == 0 ? a : (a + 1 < n ? a + 1 : a - 1);
    if (kind >= 3) b = a + 2 < n && (a < 2 || rng() % 2 == 0) ? a + 2 + static_cast<int>(rng() % (n - a - 2)) : a - 2;
    const double s = pos(rng), d = pos(rng);
    const double e = kind == 1 || kind == 3 ? s : s + len(rng);
    const _SLIDING_EDGE_POSITION p = position(a, b, s, e);
    const double got = value(get_potential_of_sliding_edge(faces_, &f, &p, d, &counter), x, 7);
    const double exact = A.integral(xs[static_cast<size_t>(a)], s + d, xs[static_cast<size_t>(b)], e + d);
    worst = std::fmax(worst, std::fabs(got - exact));
  }
  EXPECT_LT(worst, 1e-12);
}

// Turning by k grid steps moves an edge onto the grid unknowns k places on;
// two pitches give the same potential, one pitch of an antiperiodic face the
// opposite one.
TEST_F(SlidingGrid, ShiftsByGridStepsAndPitches) {
  for (int symmetricity : {0, 1}) {
    SCOPED_TRACE(symmetricity);
    free_potentials();
    free_sliding_faces(faces_);
    _CYCLIC c{};
    c.kind = 2, c.angle = kPi / 4, c.SYMMETRICITY = symmetricity;
    _SLIDING_FACE &f = flat_face({0.04, 0.05, 0.06}, 6, kPi / 4, &c);
    const int total = set_variables_to_sliding_faces(0, faces_);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(total));
    for (double &v : x) v = u(rng);
    int counter = 0;
    const double D = f.delta, P = f.pitch;
    const _SLIDING_EDGE_POSITION edges[] = {position(1, 1, 0.3 * D, 2.6 * D), position(0, 1, 1.4 * D, 1.4 * D),
                                            position(2, 1, 0.2 * D, 1.7 * D), position(0, 0, 5.5 * D, 4.0 * D)};
    for (const _SLIDING_EDGE_POSITION &p : edges) {
      const double at0 = value(get_potential_of_sliding_edge(faces_, &f, &p, 0.0, &counter), x, 0);
      const double sign = symmetricity == 1 ? -1.0 : 1.0;
      EXPECT_NEAR(value(get_potential_of_sliding_edge(faces_, &f, &p, 2 * P, &counter), x, 0), at0, 1e-12);
      EXPECT_NEAR(value(get_potential_of_sliding_edge(faces_, &f, &p, -2 * P, &counter), x, 0), at0, 1e-12);
      EXPECT_NEAR(value(get_potential_of_sliding_edge(faces_, &f, &p, P, &counter), x, 0), sign * at0, 1e-12);
      EXPECT_NEAR(value(get_potential_of_sliding_edge(faces_, &f, &p, -3 * P, &counter), x, 0), sign * at0, 1e-12);
    }
    // An edge along the motion covering grid edges 1 and 2 at point 1,
    // turned by k steps, covers grid edges 1 + k and 2 + k (past the pitch
    // with the sign of the condition).
    const _SLIDING_EDGE_POSITION along = position(1, 1, 1 * D, 3 * D);
    for (int k = 0; k < 12; k++) {
      double expected = 0.0;
      for (int j = 1 + k; j <= 2 + k; j++) {
        const double sign = (j / 6) % 2 == 1 && symmetricity == 1 ? -1.0 : 1.0;
        expected += sign * x[static_cast<size_t>(f.h_variables[1][j % 6].no - 1)];
      }
      EXPECT_NEAR(value(get_potential_of_sliding_edge(faces_, &f, &along, k * D, &counter), x, 0), expected, 1e-12)
          << "k=" << k;
    }
  }
}

}  // namespace
