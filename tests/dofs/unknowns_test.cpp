// Numbering of the field unknowns on two hexahedra with a tree and a Bn = 0
// face, periodic edges and second-order marks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "boundary/cyclic.h"
#include "dofs/edge_unknowns.h"
#include "dofs/unknowns.h"
#include "input/element_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"
#include "mesh/unknowns_test_support.h"
#include "sources/field_sources.h"

namespace {

using namespace meshtest;

// Every number 1..count is carried by exactly one edge with coefficient 1
// (no periodic sets here).
void expect_each_number_once(_MESHED_MODEL *m, int count) {
  std::multiset<int> seen;
  for (int i = 0; i < m->no_edges; i++)
    if (_VARIABLE *v = find_variable(m->edges[i].potential, A_EDGE)) {
      seen.insert(v->no);
      EXPECT_EQ(v->coefficient, 1.0);
    }
  ASSERT_EQ(static_cast<int>(seen.size()), count);
  for (int k = 1; k <= count; k++) EXPECT_EQ(seen.count(k), 1u) << k;
}

TEST(DefineUnknowns, CotreeEdgesOffTheDirichletFaceAreTheUnknowns) {
  NumberedMesh mesh;
  ASSERT_EQ(mesh.model.no_nodes, 12);
  ASSERT_EQ(mesh.model.no_edges, 20);
  // Without gauge or boundary: every edge is an unknown.
  EXPECT_EQ(define_unknowns(field_sources), 20);
  expect_each_number_once(&mesh.model, 20);
  // Tree of N - 1 = 11 edges and 4 Bn = 0 edges (disjoint): 20 - 11 - 4 = 5.
  mark_tree_and_bn0(&mesh.model);
  EXPECT_EQ(define_unknowns(field_sources), 5);
  EXPECT_EQ(no_unknowns, 5);
  expect_each_number_once(&mesh.model, 5);
  for (int i = 0; i < mesh.model.no_edges; i++) {
    const _EDGE &e = mesh.model.edges[i];
    bool fixed = (e.flags & (EDGE_FLAG_TREE | EDGE_FLAG_BN0)) != 0;
    EXPECT_EQ(find_variable(e.potential, A_EDGE) == nullptr, fixed) << e.start->number << "-" << e.end->number;
  }
  // A magnetostatic run gives conductor nodes no electric potential.
  for (int i = 0; i < mesh.model.no_nodes; i++) EXPECT_EQ(mesh.model.nodes[i].potential, nullptr);
}

TEST(DefineUnknowns, TransientConductorNodesGetPotentialsAfterTheirElementsEdges) {
  NumberedMesh mesh;
  calculation.STATIC = 0;
  calculation.TRANSIENT = 1;
  for (int i = 0; i < mesh.model.no_nodes; i++) mesh.model.nodes[i].flags |= NODE_FLAG_CONDUCTOR;
  // Element by element, its 12 edges and then its new nodes: 12 + 8, then
  // 8 new edges and 4 new nodes.
  EXPECT_EQ(define_unknowns(field_sources), 32);
  _V_ELEMENT *first = &mesh.model.v_elements[0];
  for (int k = 0; k < 12; k++) EXPECT_LE(find_variable(first->edges[k]->potential, A_EDGE)->no, 12);
  for (int k = 0; k < 8; k++) {
    int no = find_variable(first->nodes[k]->potential, PHI_NODE)->no;
    EXPECT_GT(no, 12);
    EXPECT_LE(no, 20);
  }
}

// The tree of a sliding band runs from the face's nodes (here x = 0) across
// the band (the x edges to x = 10) to a conductor beyond it (x = 10 to 20).
// A nodal potential at a node where a tree edge ends would undo that edge's
// gauge: those nodes hold none in sliding runs with the band's tree; the
// conductor's other nodes, and every conductor node otherwise, hold one.
TEST(DefineUnknowns, ConductorNodesAtTheEndsOfTheSlidingBandTreeHoldNoPotential) {
  struct Case {
    int sliding, gauge;
    bool band_ends_held;
  };
  const int saved_gauge = gauge_of_tree_edges;
  for (const Case &c : {Case{1, 4, false}, Case{0, 4, true}, Case{1, -1, true}}) {
    NumberedMesh mesh;
    calculation.STATIC = 0;
    calculation.TRANSIENT = 1;
    calculation.sliding_motion = c.sliding;
    gauge_of_tree_edges = c.gauge;
    for (int n : {2, 3, 6, 7, 9, 10, 11, 12}) node_of(&mesh.model, n)->flags |= NODE_FLAG_CONDUCTOR;
    if (c.gauge == 4)
      for (auto &t : {std::make_pair(1, 2), std::make_pair(4, 3), std::make_pair(5, 6), std::make_pair(8, 7)})
        edge_between(&mesh.model, t.first, t.second)->flags |= EDGE_FLAG_TREE;
    define_unknowns(field_sources);
    for (int n : {2, 3, 6, 7})
      EXPECT_EQ(find_variable(node_of(&mesh.model, n)->potential, PHI_NODE) != nullptr, c.band_ends_held)
          << "node " << n << ", sliding " << c.sliding << ", gauge " << c.gauge;
    for (int n : {9, 10, 11, 12}) EXPECT_NE(find_variable(node_of(&mesh.model, n)->potential, PHI_NODE), nullptr) << n;
    for (int n : {1, 4, 5, 8}) EXPECT_EQ(find_variable(node_of(&mesh.model, n)->potential, PHI_NODE), nullptr) << n;
  }
  gauge_of_tree_edges = saved_gauge;
  calculation = CALCULATION{};
}

TEST(DefineUnknowns, AntiperiodicEdgesShareOneUnknownWithOppositeSigns) {
  NumberedMesh mesh;
  create_mesh_input_pools();
  _CYCLIC condition{};
  condition.SYMMETRICITY = 1;
  cyclics = _CYCLICS{1, &condition};
  mark_tree_and_bn0(&mesh.model);
  // Face x = 20: 9-11 is the image of 10-12 in the same direction.
  _EDGE *source = edge_between(&mesh.model, 9, 11), *image = edge_between(&mesh.model, 10, 12);
  ASSERT_TRUE(source && image);
  add_cyclic_node_index(source->start, source->start == node_of(&mesh.model, 9) ? node_of(&mesh.model, 10)
                                                                               : node_of(&mesh.model, 12), 0, 1, 0);
  add_cyclic_node_index(source->end, source->end == node_of(&mesh.model, 11) ? node_of(&mesh.model, 12)
                                                                            : node_of(&mesh.model, 10), 0, 1, 0);
  _EDGE_CYCLIC entry{image, 0};
  _EDGE_CYCLICS list{&entry, 1};
  source->cyclic = &list;
  EXPECT_EQ(define_unknowns(field_sources), 4);
  _VARIABLE *a = find_variable(source->potential, A_EDGE), *b = find_variable(image->potential, A_EDGE);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->no, b->no);
  EXPECT_EQ(a->coefficient * b->coefficient, -1.0);
  free_mesh_input_pools();
}

TEST(DefineUnknowns, FarBoundaryEdgesHaveNoUnknownUnderTheFirstCondition) {
  NumberedMesh mesh;
  for (int i = 0; i < mesh.model.no_edges; i++)
    if (mesh.model.edges[i].start->x > 0.015 && mesh.model.edges[i].end->x > 0.015)
      mesh.model.edges[i].flags |= EDGE_FLAG_FAR_BOUNDARY;
  far_boundary_condition = 0;
  EXPECT_EQ(define_unknowns(field_sources), 16);  // the 4 edges of the face x = 20
  far_boundary_condition = 1;
  EXPECT_EQ(define_unknowns(field_sources), 20);
  far_boundary_condition = 0;
}

TEST(DefineUnknowns, ExcludedAndEliminatedEdgesGetNothing) {
  NumberedMesh mesh;
  _EDGE *e = edge_between(&mesh.model, 9, 10);
  e->flags |= EDGE_FLAG_EXCLUDED;
  EXPECT_EQ(unknown_A_edge(e), 0);
  e->flags = 0;
  e->order_flags = EDGE_ORDER_ELIMINATED;
  EXPECT_EQ(unknown_A_edge(e), 0);
  e->order_flags = 0;
  e->nonconformal = 1;
  EXPECT_EQ(unknown_A_edge(e), 0);
  e->nonconformal = 0;
  calculation.sliding_motion = 1;
  e->sliding_face = 2;
  EXPECT_EQ(unknown_A_edge(e), 0);
  calculation.sliding_motion = 0;
  EXPECT_EQ(unknown_A_edge(e), 1);
  e->flags |= EDGE_FLAG_TREE | EDGE_FLAG_CONDUCTOR;
  EXPECT_EQ(unknown_A_edge(e), 0);
  calculation.STATIC = 0;
  Phi_gauge = 1;  // a conducting tree edge carries A when the potential is gauged away
  EXPECT_EQ(unknown_A_edge(e), 1);
  Phi_gauge = 0;
  Direct_Current = 1;
  EXPECT_EQ(unknown_A_edge(e), 0);
  Direct_Current = 0;
}

TEST(DefineUnknowns, PairRuleMarksTheEdgeTowardsTheSmallerCornerNumber) {
  NumberedMesh mesh;
  // A hexahedron of HEXA_N20E36 needs only its corner numbers and 36 edges.
  _NODE corners[20] = {};
  _NODE *node_list[20];
  for (int i = 0; i < 20; i++) {
    corners[i].number = 100 - i;  // descending: b < a on every pair
    node_list[i] = &corners[i];
  }
  _EDGE edge_store[36] = {};
  _EDGE *edge_list[36];
  for (int i = 0; i < 36; i++) edge_list[i] = &edge_store[i];
  _V_ELEMENT v{};
  v.type = HEXA_N20E36;
  v.nodes = node_list;
  v.edges = edge_list;
  const int saved_gauge = gauge_of_tree_edges;
  gauge_of_tree_edges = -1;
  high_order_element_biro_style = 1;
  SetHighOrderElementBoundaries(&v);
  // Pair (node 0, node 1) marks unknown 0, pair (node 3, node 2) unknown 1 ...
  // (node 0, node 3): 12, (node 0, node 4): 24; the partners 4, 16, 28 stay.
  for (int k : {0, 3, 12, 24}) EXPECT_TRUE(edge_store[k].order_flags & EDGE_ORDER_ELIMINATED) << k;
  for (int k : {4, 16, 28, 8}) EXPECT_FALSE(edge_store[k].order_flags & EDGE_ORDER_ELIMINATED) << k;
  // An edge with an interface code blocks every mark.
  for (auto &e : edge_store) e.order_flags = 0;
  edge_store[35].flags = 1u << EDGE_FLAG_INTERFACE_SHIFT;
  SetHighOrderElementBoundaries(&v);
  for (auto &e : edge_store) EXPECT_EQ(e.order_flags, 0);
  // A tree over the mesh gauges the mid-side gradients itself: no pairs.
  edge_store[35].flags = 0;
  for (int gauge : {0, 2}) {
    gauge_of_tree_edges = gauge;
    SetHighOrderElementBoundaries(&v);
    for (auto &e : edge_store) EXPECT_EQ(e.order_flags, 0) << "TREE_GAUGE " << gauge;
  }
  gauge_of_tree_edges = saved_gauge;
  high_order_element_biro_style = 0;
}

}  // namespace

namespace {

// A source table of one SUFCUR source with one terminal surface.
struct OneTerminalSource {
  _FIX_SURFACE surface;
  _CURRENT_FIX fix{1, &surface, nullptr};
  _FIELD_SOURCE source{};
  _FIELD_SOURCE *table[1] = {&source};
  _FIELD_SOURCES sources{};
  OneTerminalSource(int surface_id, double current) : surface{surface_id, nullptr, current, 0} {
    source.type = SOURCE_SUFCUR;
    source.field.current_fix = &fix;
    sources.no_field_sources = 1;
    sources.data = table;
  }
  OneTerminalSource(const OneTerminalSource &) = delete;
  OneTerminalSource &operator=(const OneTerminalSource &) = delete;
};

// A terminal surface on the face x = 0 of the first hexahedron: its four
// conductor nodes share one new unknown, numbered after the element pass, and
// the surface's own list carries the same number.
TEST(DefineUnknowns, TerminalSurfaceNodesShareOneUnknown) {
  NumberedMesh mesh;
  calculation.STATIC = 0;
  calculation.TRANSIENT = 1;
  for (int i = 0; i < mesh.model.no_nodes; i++) mesh.model.nodes[i].flags |= NODE_FLAG_CONDUCTOR;
  _S_ELEMENT face{};
  face.type = QUAD_N4E4;
  face.property_id = 7;
  _NODE *corners[4] = {node_of(&mesh.model, 1), node_of(&mesh.model, 4), node_of(&mesh.model, 8),
                       node_of(&mesh.model, 5)};
  face.nodes = corners;
  input_s_elements = &face;
  no_input_s_elements = 1;
  OneTerminalSource terminal_source(7, 2.0);
  _FIX_SURFACE &surface = terminal_source.surface;
  _FIELD_SOURCES &sources = terminal_source.sources;
  // 32 unknowns of edges and nodes without the surface; the face's four
  // nodes give up their own potentials (a potential of their own besides the
  // shared one would leave the system singular), and the surface takes one.
  EXPECT_EQ(define_unknowns(sources), 29);
  ASSERT_NE(surface.potential, nullptr);
  EXPECT_EQ(surface.potential->variables[0].no, 29);
  for (_NODE *n : corners) {
    EXPECT_NE(n->state & NODE_STATE_SURFACE_CURRENT, 0u);
    int shared = 0, own = 0;
    for (int q = 0; q < n->potential->count; q++)
      if (n->potential->variables[q].type == PHI_NODE) (n->potential->variables[q].no == 29 ? shared : own)++;
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(own, 0);
  }
  for (int i = 0; i < mesh.model.no_nodes; i++) {
    _NODE *n = &mesh.model.nodes[i];
    if (n->state & NODE_STATE_SURFACE_CURRENT) continue;
    for (int q = 0; q < n->potential->count; q++) EXPECT_NE(n->potential->variables[q].no, 29);
  }
  input_s_elements = nullptr;
  no_input_s_elements = 0;
}

}  // namespace

namespace {

// A terminal surface on a gap layer at the face x = 10 between the two
// hexahedra; the upper side's face nodes are 2, 3, 7, 6 and the far face's
// nodes 9, 10, 12, 11 stand for the lower side's copies. The conducting side
// takes the terminal's unknown (the upper side when both conduct) and keeps
// no potential of its own; where both conduct, the lower face keeps none at
// all (held at 0); a non-conducting side's nodes keep their own potential; a
// layer with air on both sides gives the terminal no unknown.
TEST(DefineUnknowns, GapTerminalGoesToTheConductingSide) {
  struct Case {
    bool upper_conducts, lower_conducts;
    int fed;  // 0 upper, 1 lower, -1 none
  } cases[] = {{true, true, 0}, {true, false, 0}, {false, true, 1}, {false, false, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "upper " << c.upper_conducts << ", lower " << c.lower_conducts);
    NumberedMesh mesh;
    calculation.STATIC = 0;
    calculation.TRANSIENT = 1;
    for (int i = 0; i < mesh.model.no_nodes; i++) mesh.model.nodes[i].flags |= NODE_FLAG_CONDUCTOR;
    _LinearProperty sigma{};
    _MAT_PROPERTY conductor{}, air{};
    conductor.sigma = &sigma;
    mesh.model.v_elements[0].material = c.upper_conducts ? &conductor : &air;
    mesh.model.v_elements[1].material = c.lower_conducts ? &conductor : &air;
    _NODE *upper[4], *lower[4];
    const int upper_numbers[4] = {2, 3, 7, 6}, lower_numbers[4] = {9, 10, 12, 11};
    for (int k = 0; k < 4; k++) {
      upper[k] = node_of(&mesh.model, upper_numbers[k]);
      lower[k] = node_of(&mesh.model, lower_numbers[k]);
    }
    _S_ELEMENT face{};
    face.type = QUAD_N4E4;
    face.property_type = S_ELEMENT_GAP;
    face.property_id = 3;
    face.nodes = upper;
    _GAP_ELEMENT gap{};
    gap.surface = &face;
    gap.side[GAP_UPPER].element = &mesh.model.v_elements[0];
    gap.side[GAP_UPPER].face_nodes = upper;
    gap.side[GAP_LOWER].element = &mesh.model.v_elements[1];
    gap.side[GAP_LOWER].face_nodes = lower;
    gap_elements = &gap;
    no_gap_elements = 1;
    OneTerminalSource terminal_source(3, 1.0);
    _FIX_SURFACE &surface = terminal_source.surface;
    _FIELD_SOURCES &sources = terminal_source.sources;
    const int count = define_unknowns(sources);
    gap_elements = nullptr;
    no_gap_elements = 0;
    if (c.fed < 0) {
      EXPECT_EQ(surface.potential, nullptr);
      continue;
    }
    ASSERT_NE(surface.potential, nullptr);
    const int terminal = surface.potential->variables[0].no;
    EXPECT_GE(terminal, 1);
    EXPECT_LE(terminal, count);
    auto potentials = [](_NODE *n) {
      std::vector<int> numbers;
      for (int q = 0; n->potential != nullptr && q < n->potential->count; q++)
        if (n->potential->variables[q].type == PHI_NODE) numbers.push_back(n->potential->variables[q].no);
      return numbers;
    };
    _NODE **fed = c.fed == 0 ? upper : lower, **other = c.fed == 0 ? lower : upper;
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(potentials(fed[k]), std::vector<int>{terminal}) << fed[k]->number;
      const std::vector<int> own = potentials(other[k]);
      if (c.upper_conducts && c.lower_conducts) {
        EXPECT_TRUE(own.empty()) << other[k]->number;
      } else {
        ASSERT_EQ(own.size(), 1u) << other[k]->number;
        EXPECT_NE(own[0], terminal);
      }
    }
  }
}

}  // namespace
