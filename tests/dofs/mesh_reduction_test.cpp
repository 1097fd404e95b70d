// Reduction of the mesh to the elements whose matrices change during a solve,
// and its expansion back to the full mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/bit_array.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh_io/mesh_data_file.h"
#include "dofs/mesh_reduction.h"
#include "dofs/potentials_file.h"
#include "mesh/unknowns_test_support.h"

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
