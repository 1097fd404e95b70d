// Reduction of the mesh to the elements whose matrices change during a solve,
// and its expansion back to the full mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/bit_array.h"
#include "input/calculation.h"
#include "input/motions.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh_io/mesh_data_file.h"
#include "dofs/mesh_reduction.h"
#include "dofs/potentials_file.h"
#include "dofs/variables.h"
#include "mesh/unknowns_test_support.h"
#include "motion/deformed_mesh.h"
#include "motion/deformed_nodes.h"

namespace {

using namespace meshtest;

std::string list_text(const _POTENTIAL *p) {
  std::ostringstream s;
  s << "[";
  if (p)
    for (int i = 0; i < p->count; i++)
      s << " " << p->variables[i].type << "," << p->variables[i].no << "," << p->variables[i].coefficient;
  s << " ]";
  return s.str();
}

// The whole mesh the globals describe, with the lists.
std::string dump_globals() {
  std::ostringstream s;
  s << no_nodes << " " << no_edges << " " << no_v_elements << " " << no_s_elements << " " << no_input_s_elements
    << "\n";
  for (int i = 0; i < no_nodes; i++)
    s << nodes[i].number << " " << nodes[i].x << " " << nodes[i].y << " " << nodes[i].z << " " << int(nodes[i].flags)
      << " " << nodes[i].state << list_text(nodes[i].potential) << "\n";
  for (int i = 0; i < no_edges; i++)
    s << edges[i].number << " " << edges[i].start->number << " " << edges[i].end->number << " "
      << int(edges[i].flags) << list_text(edges[i].potential) << "\n";
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &v = v_elements[i];
    s << v.number << " " << v.material_id << " " << int(v.flags) << " " << v.volume << " n";
    for (int k = 0; k < v.type->no_nodes; k++) s << " " << v.nodes[k]->number;
    s << " e";
    for (int k = 0; k < v.type->no_edges; k++) s << " " << v.edges[k]->number << "/" << get_bit(v.edge_directions, k);
    s << "\n";
  }
  for (int i = 0; i < no_input_s_elements; i++) {
    s << input_s_elements[i].number << " " << input_s_elements[i].property_type;
    for (int k = 0; k < input_s_elements[i].type->no_nodes; k++) s << " " << input_s_elements[i].nodes[k]->number;
    s << "\n";
  }
  return s.str();
}

struct SolvedRun {
  NumberedMesh mesh;
  _MAT_PROPERTY materials[2] = {};
  _MagneticProperty nonlinear{};
  SolvedRun(bool second_nonlinear) {
    materials[0].id = 1;
    materials[1].id = 2;
    nonlinear.type = 1;
    if (second_nonlinear) materials[1].magnetic = &nonlinear;
    mat_properties = materials;
    no_mat_properties = 2;
    _MESHED_MODEL &m = mesh.model;
    for (int i = 0; i < m.no_v_elements; i++) m.v_elements[i].material = &materials[m.v_elements[i].material_id - 1];
    mark_tree_and_bn0(&m);
    // Pre-processing: the file, then the mesh as the file holds it.
    output_mesh_file(&m);
    number_of_meshes = 1;
    global_model = set_meshed_model();
    input_mesh_file(global_model);
    // The system-matrix phase: numbering and the map.
    total_no_unknowns = define_unknowns(field_sources);
    compress_potentials();
  }
  ~SolvedRun() {
    data_expand();
    data_compressed = 0;
    free_potential_pools();
    free_mesh_file_arrays(global_model);
    FREE(&global_model);
    mat_properties = nullptr;
    no_mat_properties = 0;
    mesh.model.edges = nullptr;
    mesh.model.no_v_elements = 0;
  }
};

TEST(MeshReduction, ExpansionRestoresTheFullMesh) {
  SolvedRun run(true);
  std::string before = dump_globals();
  data_compress();
  EXPECT_EQ(data_compressed, 1);
  // Only the nonlinear element 102 stays, with its 8 nodes and 12 edges.
  EXPECT_EQ(no_v_elements, 1);
  EXPECT_EQ(v_elements[0].number, 102);
  EXPECT_EQ(no_nodes, 8);
  EXPECT_EQ(no_edges, 12);
  EXPECT_EQ(no_input_s_elements, 0);
  EXPECT_EQ(no_node_pointers, 8);
  EXPECT_EQ(no_edge_pointers, 12);
  // Kept in the order of the full mesh: nodes 2, 3, 6, 7, 9, 10, 11, 12.
  const int order[8] = {2, 3, 6, 7, 9, 10, 11, 12};
  for (int i = 0; i < 8; i++) EXPECT_EQ(nodes[i].number, order[i]);
  // The element's nodes and edges point into the reduced arrays.
  for (int k = 0; k < 8; k++) EXPECT_TRUE(v_elements[0].nodes[k] >= nodes && v_elements[0].nodes[k] < nodes + 8);
  for (int k = 0; k < 12; k++) EXPECT_TRUE(v_elements[0].edges[k] >= edges && v_elements[0].edges[k] < edges + 12);
  // The unknowns of the kept edges: the 4 cotree edges of the face x = 20 (1 is on x = 10).
  int with_lists = 0;
  for (int i = 0; i < no_edges; i++) with_lists += edges[i].potential != nullptr;
  EXPECT_EQ(with_lists, 5);
  EXPECT_EQ(total_no_potentials, 5);
  data_expand();
  EXPECT_EQ(dump_globals(), before);
}

TEST(MeshReduction, LinearModelKeepsNoElement) {
  SolvedRun run(false);
  std::string before = dump_globals();
  data_compress();
  EXPECT_EQ(no_v_elements, 0);
  EXPECT_EQ(no_nodes, 0);
  EXPECT_EQ(no_edges, 0);
  data_expand();
  EXPECT_EQ(dump_globals(), before);
}

// A holder of mesh pointers across the reduction (a force region): the
// element it keeps stays, and its pointers follow the element and its last
// node into the kept arrays.
struct Held {
  _V_ELEMENT *element = nullptr;
  _NODE *node = nullptr;
  long element_at = -1, node_at = -1;
};
Held held;

TEST(MeshReduction, HoldersKeepTheirElementsAndFollowThem) {
  SolvedRun run(false);
  held = Held{&v_elements[0], v_elements[0].nodes[7]};
  const int element_number = held.element->number, node_number = held.node->number;
  mesh_reduction_holders = {
      [](void (*mark)(_V_ELEMENT *)) { mark(held.element); },
      [](_V_ELEMENT *element_base, _NODE *node_base) {
        held.element_at = held.element - element_base;
        held.node_at = held.node - node_base;
      },
      [](_V_ELEMENT *element_base, _NODE *node_base, const int *element_map, const int *node_map) {
        held.element = element_base + element_map[held.element_at];
        held.node = node_base + node_map[held.node_at];
      }};
  data_compress();
  mesh_reduction_holders = {nullptr, nullptr, nullptr};
  // The linear model alone keeps nothing; the holder's element and its nodes stay.
  EXPECT_EQ(no_v_elements, 1);
  EXPECT_EQ(no_nodes, 8);
  EXPECT_EQ(held.element, &v_elements[0]);
  EXPECT_EQ(held.element->number, element_number);
  ASSERT_TRUE(held.node >= nodes && held.node < nodes + no_nodes);
  EXPECT_EQ(held.node->number, node_number);
  EXPECT_EQ(held.element->nodes[7], held.node);
}

// The values an element's field is made of: its node positions and the
// potential of each of its edges along the edge's direction in the element,
// gathered from a solution vector through the edges' lists.
std::vector<double> element_field_values(const _V_ELEMENT &v, const std::vector<double> &x) {
  std::vector<double> out;
  for (int k = 0; k < v.type->no_nodes; k++) out.insert(out.end(), {v.nodes[k]->x, v.nodes[k]->y, v.nodes[k]->z});
  for (int k = 0; k < v.type->no_edges; k++) {
    double a = 0.0;
    if (const _POTENTIAL *p = v.edges[k]->potential)
      for (int i = 0; i < p->count; i++)
        if (p->variables[i].type == A_EDGE) a += p->variables[i].coefficient * x[static_cast<size_t>(p->variables[i].no - 1)];
    out.push_back(get_bit(v.edge_directions, k) ? a : -a);
  }
  return out;
}

// A deformed-mesh motion's node lists across the reduction: the deforming
// element stays with its nodes and edges, the listed nodes stay (node 1
// belongs to the rigid element only), and every list entry follows its node
// into the kept array; the kept element's field is that of the full mesh.
TEST(MeshReduction, DeformedNodeListsFollowTheirNodes) {
  SolvedRun run(false);
  run.materials[0].flags = 1u << MAT_FLAG_MOTION_SHIFT;  // rigid
  run.materials[1].flags = 2u << MAT_FLAG_MOTION_SHIFT;  // deforming
  auto node_numbered = [](int number) {
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].number == number) return &nodes[i];
    return static_cast<_NODE *>(nullptr);
  };
  _NODE *listed[3] = {node_numbered(1), node_numbered(7), node_numbered(12)};
  for (_NODE *n : listed) ASSERT_NE(n, nullptr);
  _DEFORMED_MESH entry{};
  entry.no_nodes = 3;
  entry.nodes = listed;
  deformed_mesh = &entry;
  no_motions = 1;
  calculation.mesh_motion = 1;
  struct Seen {
    int number;
    double x, y, z;
  } seen[3];
  for (int j = 0; j < 3; j++) seen[j] = {listed[j]->number, listed[j]->x, listed[j]->y, listed[j]->z};
  std::vector<double> x(static_cast<size_t>(total_no_unknowns));
  for (size_t i = 0; i < x.size(); i++) x[i] = std::sin(1.0 + static_cast<double>(i));
  const std::vector<double> field = element_field_values(v_elements[1], x);
  std::vector<int> connectivity;
  for (int k = 0; k < 8; k++) connectivity.push_back(v_elements[1].nodes[k]->number);
  data_compress();
  calculation.mesh_motion = 0;
  deformed_mesh = nullptr;
  no_motions = 0;
  ASSERT_EQ(no_v_elements, 1);
  EXPECT_EQ(v_elements[0].number, 102);
  EXPECT_EQ(no_nodes, 9);  // the deforming element's 8 and node 1
  EXPECT_EQ(no_edges, 12);
  for (int j = 0; j < 3; j++) {
    ASSERT_TRUE(listed[j] >= nodes && listed[j] < nodes + no_nodes) << j;
    EXPECT_EQ(listed[j]->number, seen[j].number);
    EXPECT_EQ(listed[j]->x, seen[j].x);
    EXPECT_EQ(listed[j]->y, seen[j].y);
    EXPECT_EQ(listed[j]->z, seen[j].z);
  }
  for (int k = 0; k < 8; k++) EXPECT_EQ(v_elements[0].nodes[k]->number, connectivity[static_cast<size_t>(k)]) << k;
  EXPECT_EQ(element_field_values(v_elements[0], x), field);
}

TEST(MeshReduction, ExpandWithoutReductionDoesNothing) {
  SolvedRun run(true);
  _NODE *full = nodes;
  data_compressed = 0;
  data_expand();
  EXPECT_EQ(nodes, full);
}

// The reduced mesh reads the map with the same header checks as every other
// read of it: a list count the file cannot hold stops the run.
TEST(MeshReduction, MapHeaderIsCheckedAsInEveryRead) {
  SolvedRun run(true);
  std::string bytes = qvtest::read_text(run.mesh.run.path("potentials"));
  const int lists = 1 << 26;
  memcpy(&bytes[12], &lists, 4);
  qvtest::write_text(run.mesh.run.path("potentials"), bytes);
  EXPECT_EXIT(data_compress(), testing::ExitedWithCode(1), "list count");
}

TEST(MeshReduction, CutMeshFileStops) {
  SolvedRun run(true);
  std::string bytes = qvtest::read_text(run.mesh.run.path("mesh_data"));
  bytes.resize(bytes.size() / 2);
  qvtest::write_text(run.mesh.run.path("mesh_data"), bytes);
  EXPECT_EXIT(data_compress(), testing::ExitedWithCode(1), "mesh_data does not fit this run");
}

}  // namespace
