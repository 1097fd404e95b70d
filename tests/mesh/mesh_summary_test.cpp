// The mesh summary of the print-out file on a small hand-made model, against
// the layout of its lines.
#include "mesh/mesh_summary.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"

namespace {

// The test builds a small model by hand, prints its summary into memory and compares the whole
// text with one put together here, so wording, spacing, order and counts are checked in one
// comparison. Model owns the arrays and its _MESHED_MODEL member only points into them. The
// expected text holds fixed counts that belong to the marks set in the Model constructor, so a
// change to those marks needs a matching change in expected(). The run settings are globals: the
// test sets them before each print and restores them at the end.
std::string format(const char *f, int value) {
  char buf[256];
  snprintf(buf, sizeof(buf), f, value);
  return buf;
}

// With open_memstream the pointer and size are only valid after a flush or close, so the text is
// taken after fclose. The buffer then belongs to the caller and is released with free. Building
// the string from pointer and size keeps a stray zero byte, which would show up as a difference.
std::string summary_text(_MESHED_MODEL *model) {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  print_summary_to(out, model);
  fclose(out);
  std::string text(data, size);
  free(data);
  return text;
}

// Materials: linear iron, a conductor of permeability 1, iron on a B-H curve.
struct Materials {
  // The two magnetic records are shared by address: iron and copper both use the linear one and
  // differ only in their flags. As the materials point into this object, a copy of it would still
  // refer to the original's records.
  _MagneticProperty linear{}, curve{};
  _MAT_PROPERTY iron{}, copper{}, bh{};
  Materials() {
    linear.type = MAGNETIC_LINEAR;
    curve.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    iron.magnetic = &linear;
    iron.flags = MAT_FLAG_MAGNETIC;
    copper.magnetic = &linear;
    copper.flags = MAT_FLAG_CONDUCTOR;
    bh.magnetic = &curve;
    bh.flags = MAT_FLAG_MAGNETIC;
  }
};

// Five nodes, four volume elements (three hexahedra, one tetrahedron), three
// surface elements, five edges, each carrying some of the marks counted.
struct Model {
  // The model and its partner lists hold addresses of the members below, so a Model must stay
  // where it was constructed and outlive each use of m.
  Materials mats;
  _NODE nodes[5] = {};
  _NODE_CYCLIC node_partners[2] = {};
  _NODE_CYCLICS node_cyclic{node_partners, 2};
  _V_ELEMENT v[4] = {};
  _S_ELEMENT s[3] = {};
  _EDGE edges[5] = {};
  _EDGE_CYCLIC edge_partners[3] = {};
  _EDGE_CYCLICS edge_cyclic{edge_partners, 3};
  // Eleven characters and the terminating zero fill the array exactly; a longer name needs a
  // larger size.
  char name[12] = "Global Mesh";
  _MESHED_MODEL m{};
  Model() {
    // The Gauss tables are created only if none exist yet, so the Models of later cases reuse
    // them.
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
    nodes[0].Bn0 = 1;
    nodes[1].Ht0 = 1;
    // The same node also has the Ht0 mark, which shows that one node may count in several lines.
    nodes[1].state = NODE_STATE_FAR_BOUNDARY;
    node_partners[0].node = &nodes[3];
    node_partners[1].node = &nodes[4];
    // One node holds a list of two partners, and the expected periodic count is 2: neither the
    // single holder nor all three nodes involved.
    nodes[2].cyclic = &node_cyclic;
    nodes[3].flags = NODE_FLAG_CONDUCTOR | NODE_FLAG_DIELECTRIC;
    // The expected sliding count is 1 although the value is 2, so nodes are counted and the face
    // values are not added up.
    nodes[4].sliding_face = 2;
    nodes[4].nonconformal_face = 1;
    // By element this gives one conductor (1), three magnetic elements (0, 2 and 3) and one
    // nonlinear element (2), the region counts of a magnetic run.
    _MAT_PROPERTY *material[4] = {&mats.iron, &mats.copper, &mats.bh, &mats.iron};
    for (int i = 0; i < 4; ++i) {
      v[i].type = i == 3 ? TETRA_N4E6 : HEXA_N8E12;
      v[i].material = material[i];
    }
    v[3].flags = 1u << V_ELEMENT_FLAG_REGION_SHIFT;  // reduced region
    s[0].type = s[1].type = QUAD_N4E4;
    s[2].type = TRIANGLE_N3E3;
    edges[0].flags = EDGE_FLAG_BN0 | EDGE_FLAG_FAR_BOUNDARY;
    edge_partners[0].edge = &edges[2];
    edge_partners[1].edge = &edges[3];
    // The third slot keeps a null edge. The expected count of 2 therefore depends on the count
    // field being respected, not on the size of the array.
    edge_cyclic.count = 2;  // two of the three slots in use
    edges[1].cyclic = &edge_cyclic;
    edges[1].flags = EDGE_FLAG_CONDUCTOR;
    // The interface field holds the value 2 but adds one edge to its line, and the same edge is
    // also the only tree edge.
    edges[2].flags = (2u << EDGE_FLAG_INTERFACE_SHIFT) | EDGE_FLAG_TREE;
    edges[3].sliding_face = 1;
    // This edge and the next carry their marks in different fields, and the expected nonconformal
    // count of 2 needs both fields to be looked at.
    edges[3].nonconformal = 1;
    edges[4].nonconformal_face = 3;
    m.name = name;
    m.nodes = nodes, m.no_nodes = 5;
    m.v_elements = v, m.no_v_elements = 4;
    m.s_elements = s, m.no_s_elements = 3;
    m.edges = edges, m.no_edges = 5;
  }
};

// The type lines of the types in counts, in the order of the type set.
template <class Type> std::string type_lines(Type *const *set, int no_types, const std::map<std::string, int> &counts) {
  std::string t;
  // Walking the type set, not the map, gives the lines in the set's order, whereas the map would
  // sort them by name. A name that is not in the set yields no line.
  for (int i = 0; i < no_types; ++i) {
    auto it = counts.find(set[i]->name);
    if (it == counts.end()) continue;
    char line[256];
    // The name is padded to 40 characters so that the equals sign falls in the same column as in
    // the fixed lines.
    snprintf(line, sizeof(line), "                         %-40s= %6d\n", it->first.c_str(), it->second);
    t += line;
  }
  return t;
}

struct Case {
  const char *what;
  int electro_static, sliding_motion, nonconformal;
};

// The summary the model must give, line by line.
std::string expected(const Case &c) {
  const bool regions = c.electro_static == 0;
  std::string t;
  t += "      No. of Parallel = 2, No. of Parallel Solver = 3\n\n\n\n";
  t += "*************************************** Global Mesh ***************************************** \n\n";
  t += "                      *****************  Summary of mesh  ***************** \n\n";
  t += format("                         total number of nodes                   = %6d\n", 5);
  t += format("                         total number of volume elements         = %6d\n", 4);
  t += format("                         total number of surface elements        = %6d\n", 3);
  t += format("                         total number of edges                   = %6d\n\n\n", 5);
  t += "                      **********************  Nodes  ********************** \n\n";
  t += format("                         on Bn = 0 planes                        = %6d\n", 1);
  t += format("                         on Ht = 0 planes                        = %6d\n", 1);
  t += format("                         on far boundaries                       = %6d\n", 1);
  t += format("                         on periodic face                        = %6d\n", 2);
  t += format("                         on conductors                           = %6d\n", 1);
  if (c.electro_static) t += format("                         on dielectric                           = %6d\n", 1);
  if (c.sliding_motion) t += format("                         on sliding_face                         = %6d\n", 1);
  if (c.nonconformal == 2) t += format("                         on nonconformal_face                    = %6d\n", 1);
  t += "\n\n";
  t += "                      *****************  Volume elements  ***************** \n\n";
  t += type_lines(V_ELEMENT_TYPE_SET, NO_OF_V_ELEMENT_TYPES, {{"HEXA_N8E12", 3}, {"TETRA_N4E6", 1}});
  t += format("                         in conductors                           = %6d\n", regions ? 1 : 0);
  t += format("                         in magnetic regions                     = %6d\n", regions ? 3 : 0);
  t += format("                         in non_linear magnetic regions          = %6d\n", regions ? 1 : 0);
  t += format("                         in air regions                          = %6d\n", 0);
  // Total and reduced elements add up to the four volume elements in either kind of run: 3 + 1 in
  // a magnetic one, 0 + 4 in an electrostatic one.
  t += format("                         in total potential regions              = %6d\n", regions ? 3 : 0);
  t += format("                         in reduced potential regions            = %6d\n", regions ? 1 : 4);
  t += "\n\n";
  t += "                      *****************  Surface elements ***************** \n\n";
  t += type_lines(S_ELEMENT_TYPE_SET, NO_OF_S_ELEMENT_TYPES, {{"QUAD_N4E4", 2}, {"TRIANGLE_N3E3", 1}});
  t += "\n\n";
  t += "                      **********************  Edges  ********************** \n\n";
  t += format("                         on Bn = 0 planes                        = %6d\n", 1);
  t += format("                         on far boundaries                       = %6d\n", 1);
  t += format("                         on periodic face                        = %6d\n", 2);
  t += format("                         on conductors                           = %6d\n", 1);
  t += format("                         on interface of potential regions       = %6d\n", 1);
  if (c.sliding_motion) t += format("                         on sliding_face                         = %6d\n", 1);
  if (c.nonconformal) t += format("                         on nonconformal_face                    = %6d\n", 2);
  t += format("                         number of tree edges                    = %6d\n", 1);
  t += "\n\n";
  return t;
}

}  // namespace

// A magnetic run lists the region counts; an electrostatic one zeros them
// (every element then counts as reduced) and adds the dielectric nodes; the
// sliding lines follow sliding_motion 1; the nonconformal node line needs
// NONCONFORMAL 2, the edge line any nonzero value.
TEST(MeshSummary, CountsAndOptionalLines) {
  // The first case has none of the optional lines, the second has all of them, and the third has
  // only the nonconformal edge line.
  const Case cases[] = {
      {"magnetic", 0, 0, 0},
      {"electrostatic, sliding, nonconformal 2", 1, 1, 2},
      {"nonconformal 1", 0, 0, 1},
  };
  // These globals outlive the test, so their values are kept for the tests that run after it in
  // the same program.
  const CALCULATION saved = calculation;
  const int saved_nonconformal = apply_nonconformal_mesh, saved_parallel = no_parallel_calculation,
            saved_threads = numthreads;
  // Two different numbers, so that exchanging them in the header line would be noticed.
  no_parallel_calculation = 2;
  numthreads = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the whole record first keeps the settings of one case from reaching the next.
    calculation = CALCULATION{};
    calculation.electro_static = c.electro_static;
    calculation.sliding_motion = c.sliding_motion;
    apply_nonconformal_mesh = c.nonconformal;
    Model model;
    // A failed EXPECT lets the loop go on, so the remaining cases still run and the globals are
    // restored below.
    EXPECT_EQ(summary_text(&model.m), expected(c));
  }
  calculation = saved;
  apply_nonconformal_mesh = saved_nonconformal;
  no_parallel_calculation = saved_parallel;
  numthreads = saved_threads;
}
