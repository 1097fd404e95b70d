/*
 * Checks the steps that turn a plain block of elements into a finished mesh: interval division,
 * flags on nodes, edges and elements, interface surfaces, the full define_mesh sequence and the
 * collection of domains. Most tests build a block, make it the current model, run one or more
 * define functions and inspect the flags they leave. Edges and surface elements are handed over
 * through globals, so edges must exist before surfaces are defined, and a model has to be current
 * before the functions that work on it without an argument.
 */
#include <cmath>
#include <filesystem>
#include <vector>

#include "dofs/tree_gauge.h"
#include "materials/mat_property.h"
#include "mesh/domains.h"
#include "meshgen/layers.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace {

class TopologyTest : public ::testing::Test {
 protected:
  TopologyRun run;
};

struct DivisionCase {
  double ratio;
  std::vector<double> points;  // n = 3 from 0 to 7
};

class DivisionTest : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(DivisionTest, EqualRatioDivision) {
  double x[4] = {-1, -1, -1, -1};
  const DivisionCase c = GetParam();
  equal_ratio_division(0.0, 7.0, 3, c.ratio, x);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(x[k], c.points[k], 1e-12);
}

// Ratio 2 gives intervals 1, 2, 4, which add up to 7. Ratios 0 and 1 both mean equal intervals,
// and -2 acts as 1/2, giving 4, 2, 1.
INSTANTIATE_TEST_SUITE_P(Ratios, DivisionTest,
                         ::testing::Values(DivisionCase{2.0, {0, 1, 3, 7}}, DivisionCase{0.0, {0, 7.0 / 3, 14.0 / 3, 7}},
                                           DivisionCase{1.0, {0, 7.0 / 3, 14.0 / 3, 7}},
                                           DivisionCase{-2.0, {0, 4, 6, 7}}, DivisionCase{0.5, {0, 4, 6, 7}}));

TEST(Division, NoIntervalsAndGivenWeights) {
  double x[2] = {-1, -1};
  // With no intervals only the start point is written; the -1 in x[1] shows that nothing follows
  // it.
  equal_ratio_division(3.0, 5.0, 0, 1.0, x);
  EXPECT_EQ(x[0], 3.0);
  EXPECT_EQ(x[1], -1.0);
  double weights[2] = {1, 3};
  // The weights 1 and 3 split the length 8 into 2 and 6. The returned array belongs to the caller.
  double *y = given_ratio_division(0.0, 8.0, 2, weights);
  EXPECT_DOUBLE_EQ(y[1], 2.0);
  EXPECT_DOUBLE_EQ(y[2], 8.0);
  FREE(&y, "division");
}

TEST_F(TopologyTest, NodeFlagsFromSurfaceElementsAndMeshNumbers) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements, 3);
  add_input_s_elements(m, QUAD_N4E4, {{1, 2, 5, 4}, {2, 3, 6, 5}}, S_ELEMENT_IMPEDANCE);
  m->input_s_elements[1].property_type = S_ELEMENT_GAP;
  // Puts gap bits on all nodes beforehand, so that the checks below can tell whether define_nodes
  // clears those no longer justified.
  for (int i = 0; i < m->no_nodes; i++) m->nodes[i].state |= NODE_STATE_GAP | NODE_STATE_GAP_DUPLICATE;
  m->nodes[0].flags |= NODE_FLAG_DIELECTRIC;
  set_current_model(m, 0);
  define_nodes(m);
  // Node 2 gets the conductor flag from the impedance element and the gap state from the other.
  // Nodes 1 and 3 belong to one element each and receive only its mark.
  _NODE *shared = &m->nodes[1];  // on both surface elements
  EXPECT_TRUE(shared->flags & NODE_FLAG_CONDUCTOR);
  EXPECT_TRUE(shared->state & NODE_STATE_GAP);
  EXPECT_TRUE(m->nodes[0].flags & NODE_FLAG_DIELECTRIC);  // never cleared here
  EXPECT_FALSE(m->nodes[2].flags & NODE_FLAG_CONDUCTOR);
  EXPECT_FALSE(m->nodes[0].state & NODE_STATE_GAP);
  EXPECT_FALSE(m->nodes[11].state & NODE_STATE_GAP_DUPLICATE);
  for (int i = 0; i < m->no_nodes; i++) EXPECT_EQ(mesh_no_of_node(&m->nodes[i]), 3);
  free_model(m);
}

TEST_F(TopologyTest, ConductorMaterialsMarkEdgesAndNodes) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  _LinearProperty sigma{};
  _MAT_PROPERTY copper{}, air{};
  copper.flags = MAT_FLAG_CONDUCTOR;
  copper.sigma = &sigma;
  air.eps = &sigma;  // a permittivity, used only in dielectric runs
  m->v_elements[0].material = &air;
  m->v_elements[1].material = &copper;
  set_current_model(m, 0);
  define_edges();
  define_nodes(m);
  // Twelve edges but eight nodes: the modulo covers all nodes and repeats four.
  for (int j = 0; j < 12; j++) {
    EXPECT_TRUE(m->v_elements[1].edges[j]->flags & EDGE_FLAG_CONDUCTOR);
    EXPECT_TRUE(m->v_elements[1].nodes[j % 8]->flags & NODE_FLAG_CONDUCTOR);
  }
  // This corner belongs to the air element alone, unlike the nodes shared with copper. Its
  // permittivity has an effect only once the dielectric switch is set.
  EXPECT_FALSE(node_at(m, 0, 0, 0)->flags & NODE_FLAG_CONDUCTOR);
  EXPECT_FALSE(node_at(m, 0, 0, 0)->flags & NODE_FLAG_DIELECTRIC);
  calculation.dielectric = 1;
  define_nodes(m);
  EXPECT_TRUE(node_at(m, 0, 0, 0)->flags & NODE_FLAG_DIELECTRIC);
  // A dielectric run makes the conductor interface from the non-conductor's face.
  set_current_model(m, 1);
  // define_edges was called directly, so the global chain is handed to the model here.
  m->edges = edges;
  std::map<int, int> tags;
  define_surface(m, tags);
  ASSERT_EQ(no_s_elements, 1);
  EXPECT_EQ(s_elements->property_id, 10001);
  for (int k = 0; k < 4; k++) EXPECT_TRUE(s_elements->nodes[k]->surface_flags & 1u);
  free_model(m);
}

TEST_F(TopologyTest, ElementFlagsKeepRegionAndMarkInterfaceEdges) {
  Block b = hex_block(2, 1, 1);
  b.elements[1].region = 2;
  _MESHED_MODEL *m = build_model(b.xyz, b.elements, 1);
  // Sets the sliding bit in advance to show that define_v_elements clears it while the mesh number
  // and region stay.
  for (int i = 0; i < 2; i++) m->v_elements[i].flags |= V_ELEMENT_FLAG_SLIDING | 0xC0u;
  prepare_edges(m);
  std::map<int, int> tags;
  define_surface(m, tags);
  define_v_elements(m);
  for (int i = 0; i < 2; i++) {
    _V_ELEMENT *v = &m->v_elements[i];
    EXPECT_FALSE(v->flags & V_ELEMENT_FLAG_SLIDING);
    EXPECT_EQ(mesh_no_of_element(v), 1);
  }
  EXPECT_EQ(m->v_elements[0].flags >> V_ELEMENT_FLAG_SOURCE_SHIFT, 0);
  // The top bits hold the element's index in the model, so the second element gives 1.
  EXPECT_EQ(m->v_elements[1].flags >> V_ELEMENT_FLAG_SOURCE_SHIFT, 1);
  EXPECT_EQ((m->v_elements[1].flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3, 2);
  EXPECT_DOUBLE_EQ(m->v_elements[1].centre[0], 1.5);
  free_model(m);
}

TEST_F(TopologyTest, DefineMeshBuildsEverythingOfAModel) {
  Block b = hex_block(3, 3, 3);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  far_boundary_condition = 1;
  define_mesh(m, identify_tree);
  // Three directions, each with 4 * 4 grid lines of 3 edges, make 144.
  EXPECT_EQ(m->no_edges, 3 * 4 * 4 * 3);
  EXPECT_EQ(m->edges, edges);
  int far = 0, tree = 0;
  for (_EDGE *e = m->edges; e != nullptr; e = e->next) {
    far += (e->flags & EDGE_FLAG_FAR_BOUNDARY) ? 1 : 0;
    tree += (e->flags & EDGE_FLAG_TREE) ? 1 : 0;
    EXPECT_TRUE(e->flags & EDGE_FLAG_TOTAL);
  }
  // Each of the six sides has 2 * 3 * 4 = 24 edges. The 12 cube edges, 3 mesh edges long, belong
  // to two sides and are subtracted once: 144 - 36 = 108.
  EXPECT_EQ(far, 6 * 3 * 4 * 2 - 12 * 3);
  // A spanning tree joins 64 nodes with 63 edges.
  EXPECT_EQ(tree, m->no_nodes - 1);
  free_model(m);
}

TEST_F(TopologyTest, NonconformingSetUpIsTimedEvenWithoutFaces) {
  // Mode 1 comes last, so the file it opens is still there for the clean-up after the loop.
  for (int mode : {0, 1}) {
    Block b = hex_block(1, 1, 1);
    _MESHED_MODEL *m = build_model(b.xyz, b.elements);
    apply_nonconformal_mesh = mode;
    define_mesh(m, identify_tree);
    const bool timed = run.check_text().find("*** Time for nonconformal_edges") != std::string::npos;
    EXPECT_EQ(timed, mode == 1);
    EXPECT_EQ(std::filesystem::exists(run.path("nonconformal_edges")), mode == 1);
    free_model(m);
  }
  apply_nonconformal_mesh = 0;
  ffile_close(ffile_nonconformal_edges);
  // The name is freed before the struct that holds its pointer.
  FREE(&ffile_nonconformal_edges->name);
  FREE(&ffile_nonconformal_edges);
}

TEST_F(TopologyTest, DomainNodesAndElementsByMaterial) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  _MAT_PROPERTY iron{}, air{};
  m->v_elements[1].material = &iron;
  set_current_model(m, 0);
  _MAT_PROPERTY *parts[1] = {&iron};
  _VOLUME_DOMAIN list[2] = {};
  list[0].material = &air;
  list[1].material = &iron;
  list[1].part = parts;
  list[1].no_parts = 1;
  _VOLUME_DOMAINS domains{2, list};
  EXPECT_EQ(in_domains(&domains, &iron), &list[1]);
  // The count decides, not the array: with zero domains even a listed material is not found.
  _VOLUME_DOMAINS none{0, list};
  EXPECT_EQ(in_domains(&none, &air), nullptr);
  domain_nodes_and_elements(&list[1]);
  EXPECT_EQ(list[1].nodes.count, 8);
  EXPECT_EQ(list[1].v_elements.count, 1);
  EXPECT_EQ(list[1].v_elements.elements[0], &m->v_elements[1]);
  // No element carries this material, so the node list stays empty. Only nodes are requested here,
  // which is why the element list is freed for the second domain alone.
  domain_nodes(&list[0]);
  EXPECT_EQ(list[0].nodes.count, 0);
  for (_VOLUME_DOMAIN *d : {&list[0], &list[1]}) FREE(&d->nodes.nodes);
  FREE(&list[1].v_elements.elements);
  free_model(m);
}

}  // namespace
