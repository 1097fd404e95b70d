/*
 * Checks how define_edges turns the node pairs of elements into one shared, numbered and directed
 * edge list, and how later steps read or change that list. A mesh test builds a model, makes it
 * current with set_current_model and then calls define_edges, which leaves its result in the
 * globals edges and no_edges and in the elements' edge pointers and direction bits. The tests of
 * convert_to_second_order copy these globals into the model first. One test works out the
 * numbering with a plain map and compares it with the result for several thread counts. The helper
 * tests near the end use hand-made nodes and edges and no mesh.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "core/bit_array.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "materials/mat_property.h"
#include "mesh/topology_test_support.h"
#include "mesh/v_element_faces.h"

using namespace topotest;

namespace {

class EdgesTest : public ::testing::Test {
 protected:
  TopologyRun run;
};

// The element's edge j joins its local nodes like the mesh edge exactly when
// its direction bit is set.
void expect_consistent_bits(_V_ELEMENT *v) {
  for (int j = 0; j < v->type->no_edges; j++) {
    _EDGE *e = v->edges[j];
    _NODE *a = v->nodes[v->type->edge_nodes[j][0] - 1], *b = v->nodes[v->type->edge_nodes[j][1] - 1];
    int bit = get_bit(v->edge_directions, j);
    if (bit) {
      EXPECT_EQ(e->start, a);
      EXPECT_EQ(e->end, b);
    } else {
      EXPECT_EQ(e->start, b);
      EXPECT_EQ(e->end, a);
    }
  }
}

// Each cube has 12 edges and the shared face holds 4 of them, so 12 + 12 - 4 = 20. The list is
// walked from number 1 upwards.
TEST_F(EdgesTest, TwoHexahedraSharingAFaceHaveTwentyEdgesWithConsistentBits) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  set_current_model(m, 0);
  define_edges();
  EXPECT_EQ(no_edges, 20);
  std::vector<_EDGE *> list = chain();
  ASSERT_EQ(list.size(), 20u);
  for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(list[i]->number, static_cast<int>(i) + 1);
  std::set<_EDGE *> first(m->v_elements[0].edges, m->v_elements[0].edges + 12);
  int shared = 0;
  for (int j = 0; j < 12; j++) shared += first.count(m->v_elements[1].edges[j]) ? 1 : 0;
  EXPECT_EQ(shared, 4);
  expect_consistent_bits(&m->v_elements[0]);
  expect_consistent_bits(&m->v_elements[1]);
  // The first element fixes every orientation of its own edges.
  for (int j = 0; j < 12; j++) EXPECT_EQ(get_bit(m->v_elements[0].edge_directions, j), 1);
  free_model(m);
}

// The edge made last heads the list as number 1. For a lone tetrahedron local edge 0 is thus
// number 6, and the last local edge, which runs from node 4 to node 2, is number 1.
TEST_F(EdgesTest, OneTetrahedronNumbersItsEdgesBackwardsFromTheLocalOrder) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  set_current_model(m, 0);
  define_edges();
  ASSERT_EQ(no_edges, 6);
  const int pairs[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {4, 2}};
  for (int j = 0; j < 6; j++) {
    _EDGE *e = m->v_elements[0].edges[j];
    EXPECT_EQ(e->number, 6 - j);
    EXPECT_EQ(e->start->number, pairs[j][0]);
    EXPECT_EQ(e->end->number, pairs[j][1]);
  }
  EXPECT_EQ(edges->number, 1);
  EXPECT_EQ(edges->start->number, 4);
  free_model(m);
}

// The numbering rule of the edges, built independently: an edge is made where
// an element (volume elements, then input surface elements) first meets its
// node pair, runs as that element lists it, and the edge made last is number 1.
// A block whose node array and element order are shuffled, part of it
// conductor and with impedance faces on top, gives that numbering, direction
// bits and conductor marks on any number of threads.
TEST_F(EdgesTest, NumberingFollowsTheFirstMeetingOnAnyNumberOfThreads) {
  Block b = hex_block(5, 4, 3);
  const int n = static_cast<int>(b.xyz.size());
  std::vector<int> moved(static_cast<size_t>(n));  // block node i + 1 sits at position moved[i] + 1
  for (int i = 0; i < n; i++) moved[static_cast<size_t>(i)] = (i * 37) % n;  // 37 is prime to 120
  std::vector<std::array<double, 3>> xyz(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    xyz[static_cast<size_t>(moved[static_cast<size_t>(i)])] = b.xyz[static_cast<size_t>(i)];
  std::vector<ElementSpec> els;
  for (size_t k = 0; k < b.elements.size(); k++) {
    ElementSpec e = b.elements[(k * 7) % b.elements.size()];  // 7 is prime to 60
    for (int &q : e.nodes) q = moved[static_cast<size_t>(q) - 1] + 1;
    els.push_back(e);
  }
  // A layer has 6 * 5 = 30 nodes, so the top layer starts at 90 and a step in y adds 6.
  auto top = [&](int i, int j) { return moved[static_cast<size_t>(90 + i + 6 * j)] + 1; };  // block node on z = 3
  std::vector<std::vector<int>> tops;
  // Three separate top faces, starting at x = 0, 2 and 4. The volume elements have already met
  // their edges, so these add conductor marks but no edges.
  for (int i = 0; i < 5; i += 2) tops.push_back({top(i, 1), top(i + 1, 1), top(i + 1, 2), top(i, 2)});
  _MAT_PROPERTY conductor{};
  conductor.flags |= MAT_FLAG_CONDUCTOR;
  const int saved_threads = numthreads;
  for (int threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(threads);
    _MESHED_MODEL *m = build_model(xyz, els);
    for (int k = 0; k < m->no_v_elements; k += 3) m->v_elements[k].material = &conductor;
    add_input_s_elements(m, QUAD_N4E4, tops, S_ELEMENT_IMPEDANCE);
    // The rule, element by element.
    std::map<std::pair<_NODE *, _NODE *>, int> made;  // lower, higher node -> order of making
    std::vector<std::pair<_NODE *, _NODE *>> runs;    // start, end in the order of making
    std::vector<bool> in_conductor;
    // Looks up the pair by its lower and higher node address, so both directions of a walk find
    // the same entry. The direction is kept in runs by the first element to meet the pair, and
    // later elements can only add the conductor mark.
    auto meet = [&](_NODE **nodes, const int (*pairs)[2], int count, bool cond) {
      for (int j = 0; j < count; j++) {
        _NODE *a = nodes[pairs[j][0] - 1], *c = nodes[pairs[j][1] - 1];
        auto key = std::make_pair(std::min(a, c), std::max(a, c));
        auto it = made.find(key);
        if (it == made.end()) {
          it = made.emplace(key, static_cast<int>(runs.size())).first;
          runs.push_back({a, c});
          in_conductor.push_back(false);
        }
        if (cond) in_conductor[static_cast<size_t>(it->second)] = true;
      }
    };
    for (int k = 0; k < m->no_v_elements; k++) {
      _V_ELEMENT *v = &m->v_elements[k];
      meet(v->nodes, v->type->edge_nodes, v->type->no_edges, v->material != nullptr);
    }
    for (int k = 0; k < m->no_input_s_elements; k++) {
      _S_ELEMENT *s = &m->input_s_elements[k];
      meet(s->nodes, s->type->edge_nodes, s->type->no_edges, true);
    }
    numthreads = threads;
    set_current_model(m, 0);
    define_edges();
    numthreads = saved_threads;
    const int N = static_cast<int>(runs.size());
    ASSERT_EQ(no_edges, N);
    std::vector<_EDGE *> list = chain();
    ASSERT_EQ(static_cast<int>(list.size()), N);
    for (int i = 0; i < N; i++) {
      const _EDGE *e = list[static_cast<size_t>(i)];
      // Turns the list position into the order of making: position 0, number 1, is the last entry
      // N - 1, and position N - 1 is the first.
      const size_t c = static_cast<size_t>(N - 1 - i);
      EXPECT_EQ(e->number, i + 1);
      EXPECT_EQ(e->start, runs[c].first);
      EXPECT_EQ(e->end, runs[c].second);
      EXPECT_EQ((e->flags & EDGE_FLAG_CONDUCTOR) != 0, in_conductor[c]);
    }
    for (int k = 0; k < m->no_v_elements; k++) {
      _V_ELEMENT *v = &m->v_elements[k];
      for (int j = 0; j < v->type->no_edges; j++) {
        _NODE *a = v->nodes[v->type->edge_nodes[j][0] - 1], *c = v->nodes[v->type->edge_nodes[j][1] - 1];
        EXPECT_EQ(v->edges[j]->number, N - made[std::make_pair(std::min(a, c), std::max(a, c))]);
      }
      expect_consistent_bits(v);
    }
    for (int k = 0; k < m->no_input_s_elements; k++) {
      _S_ELEMENT *s = &m->input_s_elements[k];
      for (int j = 0; j < s->type->no_edges; j++) {
        _NODE *a = s->nodes[s->type->edge_nodes[j][0] - 1];
        EXPECT_EQ(get_bit(&s->edge_directions, j), s->edges[j]->start == a ? 1 : 0);
      }
    }
    free_model(m);
  }
}

// Global tangential field of a unit value on the mesh edge, seen from the element.
void edge_field(_V_ELEMENT *v, _EDGE *edge, const double *xyz, double *W) {
  V_ELEMENT_POSITIONS storage;
  _V_ELEMENT_GEOMETRY *g = v_element_geometry(v, &storage);
  double u, vv, w;
  ASSERT_EQ(get_local_coordinate(v, const_cast<double *>(xyz), &u, &vv, &w), 1);
  double lg[27][3], inv[9], E[54][3];
  v->type->gradient_functions(u, vv, w, lg);
  v_jacobian(g, u, vv, w, lg, inv);
  v->type->edge_functions(u, vv, w, inv, E);
  W[0] = W[1] = W[2] = 0.0;
  for (int j = 0; j < v->type->no_edges; j++) {
    if (v->edges[j] != edge) continue;
    // A cleared bit means that the mesh edge runs against the local edge, so the local function
    // changes sign to stand for the mesh edge's direction.
    const double s = get_bit(v->edge_directions, j) ? 1.0 : -1.0;
    for (int c = 0; c < 3; c++) W[c] += s * E[j][c];
  }
}

// An edge field may jump in its normal part from one element to the next, but its tangential part
// must agree. Here n is the face normal, so n x W drops the part that may jump.
TEST_F(EdgesTest, TangentialTracesAgreeAcrossTheSharedFace) {
  // Two distorted hexahedra sharing the plane x = 1, the second listed with a
  // rotated node order so that the shared edges run against its local edges.
  std::vector<std::array<double, 3>> xyz = {{0, 0, 0},   {1, 0, 0},   {1, 1, 0},   {0, 1.2, 0},  {0, 0, 1},   {1, 0, 1},
                                            {1, 1, 1},   {0, 1, 1.1}, {2.1, 0, 0}, {2, 1, 0.1}, {2, 0, 1},   {2, 1.1, 1}};
  std::vector<ElementSpec> els = {{HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}, {HEXA_N8E12, {10, 3, 7, 12, 9, 2, 6, 11}}};
  _MESHED_MODEL *m = build_model(xyz, els);
  set_current_model(m, 0);
  define_edges();
  EXPECT_EQ(no_edges, 20);
  _V_ELEMENT *a = &m->v_elements[0], *b = &m->v_elements[1];
  const double points[3][3] = {{1, 0.3, 0.4}, {1, 0.8, 0.15}, {1, 0.5, 0.9}};
  const double n[3] = {1, 0, 0};
  int checked = 0;
  for (int j = 0; j < 12; j++) {
    _EDGE *e = a->edges[j];
    // An exact comparison works, since the shared nodes are given x = 1 as a literal. It picks the
    // 4 edges of the shared face, and with 3 points each that is 12 checks.
    bool on_face = e->start->x == 1.0 && e->end->x == 1.0;
    if (!on_face) continue;
    for (const auto &p : points) {
      double Wa[3], Wb[3];
      edge_field(a, e, p, Wa);
      edge_field(b, e, p, Wb);
      // n x W agrees on both sides.
      const double ta[3] = {n[1] * Wa[2] - n[2] * Wa[1], n[2] * Wa[0] - n[0] * Wa[2], n[0] * Wa[1] - n[1] * Wa[0]};
      const double tb[3] = {n[1] * Wb[2] - n[2] * Wb[1], n[2] * Wb[0] - n[0] * Wb[2], n[0] * Wb[1] - n[1] * Wb[0]};
      for (int c = 0; c < 3; c++) EXPECT_NEAR(ta[c], tb[c], 1e-9);
      checked++;
    }
  }
  EXPECT_EQ(checked, 12);
  free_model(m);
}

// With Potential_in_reduced_region set, the region-2 element gets no edge array at all, so the 12
// edges are those of the first cube, the shared face's included.
TEST_F(EdgesTest, ReducedRegionElementsHaveNoEdgesWhenTheySayNoUnknowns) {
  Block b = hex_block(2, 1, 1);
  b.elements[1].region = 2;
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  Potential_in_reduced_region = 1;
  set_current_model(m, 0);
  define_edges();
  EXPECT_EQ(no_edges, 12);
  EXPECT_EQ(m->v_elements[1].edges, nullptr);
  free_model(m);
}

// The first surface element lies on a cube face and adds no edge. The second is cut to its first
// three nodes 5, 6, 9: edge 5-6 is there already, so only two are new. All of them become
// conductor edges, 4 + 3.
TEST_F(EdgesTest, InputSurfaceElementsReuseFaceEdgesAndMarkImpedanceEdgesAsConductors) {
  Block b = hex_block(1, 1, 1);
  b.xyz.push_back({5, 5, 5});
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  // One on the bottom face, one off every face.
  add_input_s_elements(m, QUAD_N4E4, {{1, 2, 4, 3}, {5, 6, 9, 9}}, S_ELEMENT_IMPEDANCE);
  m->input_s_elements[1].type = TRIANGLE_N3E3;
  set_current_model(m, 0);
  define_edges();
  EXPECT_EQ(no_edges, 12 + 2);  // the triangle 5-6-9 adds 6-9 and 9-5
  for (int j = 0; j < 4; j++) {
    EXPECT_TRUE(m->input_s_elements[0].edges[j]->flags & EDGE_FLAG_CONDUCTOR);
    EXPECT_LE(m->input_s_elements[0].edges[j]->number, no_edges);
  }
  int conductors = 0;
  for (_EDGE *e : chain()) conductors += (e->flags & EDGE_FLAG_CONDUCTOR) ? 1 : 0;
  EXPECT_EQ(conductors, 4 + 3);
  free_model(m);
}

TEST_F(EdgesTest, PotentialRegionMarksFollowTheTotalRegionElements) {
  Block b = hex_block(2, 1, 1);
  b.elements[1].region = 1;
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  set_current_model(m, 1);
  define_edges();
  // Every edge is marked first, so the count also shows that the call takes marks away. The 12
  // edges of the region-0 cube keep theirs, the 4 on the shared face among them; the other 8 lose
  // it.
  for (_EDGE *e : chain()) e->flags |= EDGE_FLAG_TOTAL;
  set_potential_region_on_edges();
  int total = 0;
  for (_EDGE *e : chain()) total += (e->flags & EDGE_FLAG_TOTAL) ? 1 : 0;
  EXPECT_EQ(total, 12);
  free_model(m);
}

struct ConversionCase {
  int first_node_number;
  int first_mid_number;
};

class ConversionTest : public EdgesTest, public ::testing::WithParamInterface<ConversionCase> {};

// The 12 nodes end at 1000 or at 2500. Mid-side numbers begin one above the next full thousand, so
// at 1001 in the first case, where 1000 is itself a full thousand, and at 3001 in the second.
TEST_P(ConversionTest, MidSideNodesNumberedInTheNextThousandAndRepointed) {
  const ConversionCase c = GetParam();
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements, 0, c.first_node_number);
  // A second model that starts at node number 1 would clash with the new numbers, so the
  // conversion must move its range up.
  _MESHED_MODEL *next = build_model({{9, 9, 9}}, {}, 1, 1);
  m->next = next;
  calculation.electro_static = 1;
  set_current_model(m, 0);
  define_edges();
  // define_edges leaves its result in the globals; the conversion is given only the model, so the
  // edges are handed over first.
  m->edges = edges;
  m->no_edges = no_edges;
  convert_to_second_order(m);
  EXPECT_EQ(m->no_nodes, 12 + 20);
  EXPECT_EQ(m->max_node_no, c.first_mid_number - 1001 + 20 + 1000);
  for (int i = 0; i < 2; i++) {
    _V_ELEMENT *v = &m->v_elements[i];
    EXPECT_EQ(v->type, HEXA_N20E12);
    for (int k = 0; k < 20; k++) {
      // As the model gains 20 nodes its array may move, so each element pointer has to lie within
      // the present one.
      EXPECT_GE(v->nodes[k], m->nodes);
      EXPECT_LT(v->nodes[k], m->nodes + m->no_nodes);
    }
    for (int j = 0; j < 12; j++) {
      _NODE *mid = v->nodes[HEXA_N8E12->mid_nodes[j] - 1];
      _EDGE *e = v->edges[j];
      EXPECT_DOUBLE_EQ(mid->x, 0.5 * (e->start->x + e->end->x));
      EXPECT_DOUBLE_EQ(mid->z, 0.5 * (e->start->z + e->end->z));
      EXPECT_GE(mid->number, c.first_mid_number);
      EXPECT_LT(mid->number, c.first_mid_number + 20);
    }
  }
  std::set<int> numbers;
  for (int i = 12; i < m->no_nodes; i++) numbers.insert(m->nodes[i].number);
  EXPECT_EQ(numbers.size(), 20u);
  EXPECT_EQ(*numbers.begin(), c.first_mid_number);
  for (_EDGE *e = m->edges; e != nullptr; e = e->next) {
    EXPECT_GE(e->start, m->nodes);
    EXPECT_LT(e->start, m->nodes + 12);
  }
  EXPECT_GT(next->min_node_no, m->max_node_no);
  free_model(next);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ConversionTest,
                         ::testing::Values(ConversionCase{989, 1001}, ConversionCase{2489, 3001}));

// With Phi_gauge set and the electrostatic switch left off, the call must return with the 8 nodes
// and the linear type as they were.
TEST_F(EdgesTest, MagneticRunWithScalarGaugeConvertsNothing) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  Phi_gauge = 1;
  set_current_model(m, 0);
  define_edges();
  m->edges = edges;
  m->no_edges = no_edges;
  convert_to_second_order(m);
  EXPECT_EQ(m->no_nodes, 8);
  EXPECT_EQ(m->v_elements[0].type, HEXA_N8E12);
  free_model(m);
}

// The signs tell direction: 1 along the edge, -1 against it, 0 for no match. The line off is
// parallel to the edge at y = 1, so running the same way is not enough to lie on a line.
TEST_F(EdgesTest, SmallEdgeHelpers) {
  _NODE n[3] = {};
  n[1].x = 2.0;
  n[2].y = 1.0;
  _EDGE e{};
  e.start = &n[0];
  e.end = &n[1];
  EXPECT_EQ(edge_node_connection(&e, &n[0], &n[1]), 1);
  EXPECT_EQ(edge_node_connection(&e, &n[1], &n[0]), -1);
  EXPECT_EQ(edge_node_connection(&e, &n[0], &n[2]), 0);
  EXPECT_DOUBLE_EQ(edge_length(&e), 2.0);
  LINE along{{-1, 0, 0}, {5, 0, 0}}, against{{5, 0, 0}, {-1, 0, 0}}, off{{0, 1, 0}, {1, 1, 0}};
  EXPECT_EQ(edge_on_line(&e, &along, 0), 1);
  EXPECT_EQ(edge_on_line(&e, &against, 0), -1);
  EXPECT_EQ(edge_on_line(&e, &off, 0), 0);
}

// Nodes 1 and 2 have the partners 3 and 4, so a, from 1 to 2, maps to the walk 3 to 4. b runs from
// 4 to 3, hence the sign -1. The later partner c is ignored, and the relation goes one way: b has
// no partner.
TEST_F(EdgesTest, CyclicEdgeKeepsFirstPartnerAndGivesTheRelativeDirection) {
  _NODE n[4] = {};
  for (int i = 0; i < 4; i++) n[i].number = i + 1;
  _EDGE a{}, b{}, c{};
  a.start = &n[0];
  a.end = &n[1];
  b.start = &n[3];
  b.end = &n[2];
  add_cyclic_node_index(&n[0], &n[2], 0, 1, 0);
  add_cyclic_node_index(&n[1], &n[3], 0, 1, 0);
  add_cyclic_edge_index(&a, &b, 0);
  add_cyclic_edge_index(&a, &c, 0);
  int sign = 0;
  EXPECT_EQ(get_cyclic_edge(&a, 0, &sign), &b);
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(get_cyclic_edge(&a, 1, nullptr), nullptr);
  EXPECT_EQ(get_cyclic_edge(&b, 0, &sign), nullptr);
}

}  // namespace

// The edges of the mesh as the later phases hold them (one array): every
// edge is found from its node numbers in either order, with the direction of
// the walk; a pair that no edge joins gives none and leaves the direction
// alone; of two edges joining one pair the first in the array is taken.
TEST_F(EdgesTest, EdgeOfTwoNodeNumbers) {
  _NODE n[4] = {};
  for (int i = 0; i < 4; i++) n[i].number = 10 * (i + 1);
  _EDGE list[4] = {};
  const int joins[4][2] = {{0, 1}, {1, 2}, {3, 2}, {2, 1}};
  for (int i = 0; i < 4; i++) list[i].start = &n[joins[i][0]], list[i].end = &n[joins[i][1]];
  _EDGE *saved = edges;
  const int saved_count = no_edges;
  edges = list;
  no_edges = 4;
  int direction = 0;
  EXPECT_EQ(get_edge_with_node_nos(10, 20, &direction), &list[0]);
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(get_edge_with_node_nos(30, 40, &direction), &list[2]);
  EXPECT_EQ(direction, -1);
  // list[3] runs from 30 to 20 and would give direction 1, but list[1] joins the same pair earlier
  // in the array, so it is taken and the direction is -1.
  EXPECT_EQ(get_edge_with_node_nos(30, 20, &direction), &list[1]);
  EXPECT_EQ(direction, -1);
  direction = 7;
  EXPECT_EQ(get_edge_with_node_nos(10, 30, &direction), nullptr);
  EXPECT_EQ(direction, 7);
  edges = saved;
  no_edges = saved_count;
}
