// The binary mesh file: record sizes, a write and read-back that restores
// every field the file carries, and cut or foreign files that stop the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "boundary/gap_processing.h"
#include "core/bit_array.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"
#include "mesh/s_elements.h"
#include "mesh/topology_test_support.h"
#include "mesh_io/binary_check.h"
#include "mesh_io/mesh_data_file.h"
#include "mesh/unknowns_test_support.h"

namespace {

using namespace meshtest;

// Everything the file carries of a model, as text.
std::string dump(_MESHED_MODEL *m) {
  std::ostringstream s;
  s << "N " << m->no_nodes << " E " << m->no_edges << " V " << m->no_v_elements << " I " << m->no_input_s_elements
    << "\n";
  for (int i = 0; i < m->no_nodes; i++) {
    const _NODE &n = m->nodes[i];
    s << n.number << " " << n.x << " " << n.y << " " << n.z << " " << int(n.flags) << " " << n.Bn0 << " " << n.Ht0
      << " " << n.state << " " << n.sliding_face << " |";
    if (n.cyclic)
      for (int k = 0; k < n.cyclic->no_entries; k++)
        s << " " << n.cyclic->entries[k].node->number << ":" << int(n.cyclic->entries[k].code);
    s << "\n";
  }
  for (int i = 0; i < m->no_edges; i++) {
    const _EDGE &e = m->edges[i];
    s << e.number << " " << e.start->number << " " << e.end->number << " " << int(e.flags) << " "
      << int(e.nonconformal) << " " << e.sliding_face << " |";
    if (e.cyclic)
      for (int k = 0; k < (e.cyclic->count & 3); k++)
        s << " " << e.cyclic->entries[k].edge->number << ":" << int(e.cyclic->entries[k].code);
    s << "\n";
  }
  for (int i = 0; i < m->no_v_elements; i++) {
    const _V_ELEMENT &v = m->v_elements[i];
    s << v.number << " " << v.type->id << " " << int(v.flags) << " " << v.volume << " " << v.material_id << " n";
    for (int k = 0; k < v.type->no_nodes; k++) s << " " << v.nodes[k]->number;
    s << " e";
    if (v.edges)
      for (int k = 0; k < v.type->no_edges; k++) s << " " << v.edges[k]->number << "/" << get_bit(v.edge_directions, k);
    s << " c " << (v.centre ? v.centre[0] : 0.0) << "\n";
  }
  for (int i = 0; i < m->no_input_s_elements; i++) {
    const _S_ELEMENT &e = m->input_s_elements[i];
    s << e.number << " " << e.property_type << " " << e.property_id << " " << e.type->id;
    for (int k = 0; k < e.type->no_nodes; k++) s << " " << e.nodes[k]->number;
    s << "\n";
  }
  return s.str();
}

long file_size(const std::string &path) { return static_cast<long>(std::filesystem::file_size(path)); }

struct MeshFile {
  MeshRun run;
  _MESHED_MODEL model = make_model();
  double centres[6] = {0.005, 0.005, 0.005, 0.015, 0.005, 0.005};
  _EDGE_CYCLIC edge_partner[1];
  _EDGE_CYCLICS edge_list[1];
  _MAT_PROPERTY materials[2] = {};
  MeshFile() {
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    materials[0].id = 1;
    materials[1].id = 2;
    mat_properties = materials;
    no_mat_properties = 2;
    run.copy("two_hexa_mm", "pre_geom");
    read_native(&model, "pre_geom");
    build_edges(&model);
    mark_tree_and_bn0(&model);
    use_model(&model);
    // Fields with values in every bit the file carries.
    _NODE *n9 = node_of(&model, 9), *n10 = node_of(&model, 10);
    n9->flags |= NODE_FLAG_CONDUCTOR;
    n9->Bn0 = 2;
    n9->Ht0 = 1;
    n9->state |= NODE_STATE_FAR_BOUNDARY | (2u << NODE_STATE_INTERFACE_SHIFT) | NODE_STATE_SURFACE_CURRENT |
                 NODE_STATE_GAP_DUPLICATE | (5u << NODE_STATE_MESH_NO_SHIFT);
    n9->sliding_face = 3;
    n10->sliding_face = 3;
    add_cyclic_node_index(n9, n10, 1, 1, 0);
    add_cyclic_node_index(n10, n9, 2, 0, 0);
    _EDGE *e = edge_between(&model, 9, 10);
    e->nonconformal = 1;
    e->sliding_face = 3;
    e->flags |= EDGE_FLAG_FAR_BOUNDARY | (3u << EDGE_FLAG_INTERFACE_SHIFT) | EDGE_FLAG_TOTAL;
    edge_partner[0] = _EDGE_CYCLIC{edge_between(&model, 11, 12), 1};
    edge_list[0] = _EDGE_CYCLICS{edge_partner, 1};
    e->cyclic = edge_list;
    for (int i = 0; i < 2; i++) {
      model.v_elements[i].centre = &centres[3 * i];
      model.v_elements[i].volume = 1.0e-6;
      model.v_elements[i].flags = static_cast<uint8_t>(0x80 | (i << 4) | 1);
      model.v_elements[i].material = &materials[model.v_elements[i].material_id - 1];
    }
    model.min_node_no = 1;
    model.max_node_no = 12;
    model.min_element_no = 101;
    model.max_element_no = 201;
  }
  ~MeshFile() {
    free_mesh_file_arrays(global_model);
    FREE(&global_model);
    calculation = CALCULATION{};
    mat_properties = nullptr;
    no_mat_properties = 0;
  }
  // Writes the model; the writer releases its node and element arrays.
  std::string write() {
    std::string before = dump(&model);
    for (int i = 0; i < model.no_v_elements; i++) model.v_elements[i].edges = nullptr;  // kept in `before`
    build_edges_again_for_writer();
    output_mesh_file(&model);
    return before;
  }
  void build_edges_again_for_writer() {
    // The element edge lists were cleared above only to be rebuilt: the
    // writer walks the very same edge array.
    for (int i = 0; i < model.no_v_elements; i++) {
      _V_ELEMENT *v = &model.v_elements[i];
      v->edges = static_cast<_EDGE **>(CALLOC(v->type->no_edges, sizeof(_EDGE *), "test edge list"));
      for (int k = 0; k < v->type->no_edges; k++) {
        _NODE *a = v->nodes[v->type->edge_nodes[k][0] - 1], *b = v->nodes[v->type->edge_nodes[k][1] - 1];
        v->edges[k] = edge_between(&model, a->number, b->number);
      }
    }
  }
  void read() {
    number_of_meshes = 1;
    global_model = set_meshed_model();
    input_mesh_file(global_model);
  }
};

TEST(MeshDataFile, SizesFollowTheRecordFormulas) {
  MeshFile f;
  f.write();
  // Header 32 + model header 80; 12 nodes of 76 bytes and 2 partners of 8;
  // 20 edges of 44 bytes and 1 partner of 8; two hexahedra with edges
  // (64 + 4 x 8 + 4 x 12 + 8); one quadrilateral without edges (16 + 16 + 4);
  // boundary-element count 4.
  long expected = 32 + 80 + 12 * 76 + 2 * 8 + 20 * 44 + 8 + 2 * (64 + 32 + 48 + 8) + 36 + 4;
  EXPECT_EQ(file_size(f.run.path("mesh_data")), expected);
}

TEST(MeshDataFile, LongNodeRecordsInDielectricRuns) {
  MeshFile f;
  calculation.dielectric = 1;
  f.write();
  long expected = 32 + 80 + 12 * 84 + 2 * 8 + 20 * 44 + 8 + 2 * (64 + 32 + 48 + 8) + 36 + 4;
  EXPECT_EQ(file_size(f.run.path("mesh_data")), expected);
  f.read();
  EXPECT_EQ(no_nodes, 12);
}

TEST(MeshDataFile, ReadBackRestoresEveryStoredField) {
  MeshFile f;
  std::string before = f.write();
  EXPECT_EQ(f.model.nodes, nullptr);  // released by the writer
  f.read();
  _MESHED_MODEL *m = global_model;
  EXPECT_EQ(dump(m), before);
  EXPECT_EQ(m->min_element_no, 101);
  EXPECT_EQ(no_nodes, 12);
  EXPECT_EQ(no_edges, 20);
  // The edge between two nodes of sliding face 3 lies on it again.
  EXPECT_EQ(edge_between(m, 9, 10)->sliding_face, 3);
  EXPECT_EQ(edge_between(m, 1, 2)->sliding_face, 0);
}

// Two models read back, the first without gap elements and the second with
// four (a gap plane through a 2 x 2 x 2 block): the run's gap elements are
// the second model's, reached through the run's array and its count.
TEST(MeshDataFile, GapElementsOfALaterModelAreTheRunsAfterReadBack) {
  topotest::TopologyRun run;
  calculation = CALCULATION{};
  set_s_element_types_of_orders(1, 1);
  GapProperty layer{};
  layer.mu = 1.2566370614359173e-06;
  layer.thick = 1e-3;
  _SMAT_PROPERTY gap_material{};
  gap_material.id = 7;
  gap_material.type = SMAT_GAP;
  gap_material.prop.gap_prop = &layer;
  smat_properties = &gap_material;
  no_smat_properties = 1;
  mat_properties = nullptr;
  no_mat_properties = 0;

  topotest::Block one = topotest::hex_block(1, 1, 1), block = topotest::hex_block(2, 2, 2);
  _MESHED_MODEL *stator = topotest::build_model(one.xyz, one.elements, 0);
  _MESHED_MODEL *rotor = topotest::build_model(block.xyz, block.elements, 1, 101);
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  std::vector<std::vector<int>> quads;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) quads.push_back({id(i, j, 1), id(i + 1, j, 1), id(i + 1, j + 1, 1), id(i, j + 1, 1)});
  topotest::add_input_s_elements(rotor, QUAD_N4E4, quads, S_ELEMENT_GAP);
  for (int i = 0; i < rotor->no_input_s_elements; i++) rotor->input_s_elements[i].property = &gap_material;
  for (_MESHED_MODEL *m : {stator, rotor}) {
    topotest::prepare_edges(m);
    set_s_region(m);
  }
  gap_processing(rotor);
  ASSERT_EQ(stator->no_gap_elements, 0);
  ASSERT_EQ(rotor->no_gap_elements, 4);
  ASSERT_EQ(rotor->no_coincident_nodes, 2);
  stator->next = rotor;
  boundary_elements = nullptr;
  no_boundary_elements = 0;
  output_mesh_file(stator);  // releases the models' arrays
  FREE(&stator);
  FREE(&rotor);

  global_model = static_cast<_MESHED_MODEL *>(CALLOC(2, sizeof(_MESHED_MODEL), "global_model"));
  global_model[0].next = &global_model[1];
  global_model[1].mesh_no = 1;
  input_mesh_file(global_model);
  _MESHED_MODEL *second = &global_model[1];
  ASSERT_EQ(no_gap_elements, 4);
  ASSERT_NE(gap_elements, nullptr);
  EXPECT_EQ(gap_elements, second->gap_elements);
  EXPECT_EQ(no_nodes, 8 + 27 + 2);
  for (int k = 0; k < no_gap_elements; k++) {
    _S_ELEMENT *s = gap_element_surface(gap_elements, k);
    EXPECT_GE(s, second->input_s_elements);
    EXPECT_LT(s, second->input_s_elements + second->no_input_s_elements);
    EXPECT_EQ(s->property, &gap_material);
    for (int side = 0; side < 2; side++) {
      GAP_ELEMENT_SIDE g;
      ASSERT_TRUE(gap_element_side(gap_elements, k, side, &g));
      ASSERT_NE(g.element, nullptr);
      EXPECT_GE(g.element, second->v_elements);
      EXPECT_LT(g.element, second->v_elements + second->no_v_elements);
      ASSERT_EQ(g.no_nodes, 4);
      for (int j = 0; j < 4; j++) {
        EXPECT_GE(g.nodes[j], second->nodes);
        EXPECT_LT(g.nodes[j], second->nodes + second->no_nodes);
      }
    }
  }
  free_mesh_file_arrays(global_model);
  FREE(&global_model);
  smat_properties = nullptr;
  no_smat_properties = 0;
  calculation = CALCULATION{};
}

// Cut and corrupted files: each stops the run with a message naming the file.
struct Corruption {
  const char *name;
  long offset;  // -1: cut the file to `value` bytes
  int value;
  const char *message;
};

TEST(MeshDataFile, CutOrForeignFilesStop) {
  const long first_node = MESH_FIRST_NODE_OFFSET;
  const Corruption cases[] = {
      {"empty", -1, 0, "mesh_data does not fit this run"},
      {"cut in the header", -1, 20, "mesh_data does not fit this run"},
      {"cut inside a node", -1, first_node + 30, "mesh_data does not fit this run"},
      {"cut before the last record", -1, 2000, "ends at byte"},
      {"node total beyond the file", 0, 1 << 24, "node count"},
      {"negative edge total", 4, -3, "edge count"},
      {"model node count above the total", 32 + 28, 13, "node count 13 is out of range"},
      {"materials of another run", 32 + 24, 7, "written with 7 materials, the run has 2"},
      {"node position out of range", first_node + 12 * 76 + 2 * 8 + 4, 40, "node position 40"},
      {"trailing bytes of a second model", -2, 0, "follow the last mesh model"},
  };
  for (const Corruption &c : cases) {
    SCOPED_TRACE(c.name);
    MeshFile f;
    f.write();
    std::string path = f.run.path("mesh_data");
    std::string bytes = qvtest::read_text(path);
    if (c.offset == -1) {
      bytes.resize(static_cast<size_t>(c.value));
    } else if (c.offset == -2) {
      bytes += std::string(100, '\0');
    } else {
      memcpy(&bytes[static_cast<size_t>(c.offset)], &c.value, 4);
    }
    qvtest::write_text(path, bytes);
    EXPECT_EXIT(f.read(), testing::ExitedWithCode(1), c.message);
  }
}

TEST(MeshDataFile, SkipFunctionsStepOverWholeRecords) {
  MeshFile f;
  f.write();
  ffile_open(ffile_mesh_data, "r");
  bin_begin(ffile_mesh_data);
  bin_skip(ffile_mesh_data, MESH_FIRST_NODE_OFFSET);
  for (int i = 0; i < 12; i++) skip_a_node(ffile_mesh_data);
  for (int i = 0; i < 20; i++) skip_an_edge(ffile_mesh_data);
  // Volume elements: number, type id, 8 nodes, has-edges, 12 edges, 2 words, then 52 bytes.
  bin_skip(ffile_mesh_data, 2 * (64 + 32 + 48 + 8));
  skip_s_element(ffile_mesh_data);
  EXPECT_EQ(bin_int(ffile_mesh_data), 0);  // boundary-element count
  EXPECT_EQ(bin_left(ffile_mesh_data), 0);
  bin_end(ffile_mesh_data);
  ffile_close(ffile_mesh_data);
}

// Skips short (through the stream buffer) and long (by positioning) land on
// the same words, and a skip past the end stops the run naming the file.
TEST(MeshDataFile, SkipsOfEveryLengthKeepThePosition) {
  MeshRun run;
  std::vector<int> words(5000);
  for (int i = 0; i < 5000; i++) words[static_cast<size_t>(i)] = 7 * i;
  qvtest::write_text(run.path("mesh_data"),
                     std::string(reinterpret_cast<const char *>(words.data()), words.size() * sizeof(int)));
  ffile_open(ffile_mesh_data, "r");
  bin_begin(ffile_mesh_data);
  const long skips[] = {0, 4, 4 * 100, 4 * 1023, 4 * 1024, 4 * 1025};
  long at = 0;
  for (long bytes : skips) {
    bin_skip(ffile_mesh_data, bytes);
    at += bytes / 4;
    EXPECT_EQ(bin_int(ffile_mesh_data), 7 * at) << bytes;
    at++;
  }
  EXPECT_EQ(bin_position(ffile_mesh_data), 4 * at);
  EXPECT_EXIT(bin_skip(ffile_mesh_data, 4 * (5000 - at) + 4), testing::ExitedWithCode(1), "mesh_data.*ends at byte 20000");
  bin_skip(ffile_mesh_data, 4 * (5000 - at));
  EXPECT_EQ(bin_left(ffile_mesh_data), 0);
  bin_end(ffile_mesh_data);
  ffile_close(ffile_mesh_data);
}

}  // namespace

// The sliding faces install the writer and reader of their section before a
// run reads its control input; this test links none, so asking for the
// section is an internal error naming it.
TEST(MeshDataFile, SlidingSurfaceSectionWithoutItsServiceIsAnInternalError) {
  const SlidingSurfaceSection saved = sliding_surface_section;
  sliding_surface_section = {nullptr, nullptr};
  EXPECT_EXIT(output_sliding_surface(nullptr), testing::ExitedWithCode(1),
              "Internal error: The mesh file: the writer of the sliding-surface section was not installed");
  EXPECT_EXIT(input_sliding_surface(nullptr, nullptr), testing::ExitedWithCode(1),
              "Internal error: The mesh file: the reader of the sliding-surface section was not installed");
  sliding_surface_section = saved;
}
