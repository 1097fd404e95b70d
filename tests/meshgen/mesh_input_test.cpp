// The mesh input of pre-processing with generated meshes: the block mesh for
// mesh-input code 0, a layered 2-D mesh extruded before it is read, and the
// node file of a deformed 2-D mesh extruded with the numbers of the mesh.
#include <gtest/gtest.h>

#include "input/calculation.h"
#include "mesh_io/input_mesh_data.h"
#include "meshgen/block_data_reader.h"
#include "meshgen/layers.h"
#include "meshgen/mesh_generators.h"
#include "meshgen/translate_2D_to_3D.h"
#include "meshgen_test_support.h"
#include "motion/deformed_mesh.h"

using mgtest::GenRun;

namespace mesh_input_test {

// Fixture for globals that outlive a single test: the constructor clears what an earlier test may
// have set, and the destructor undoes what the tests below assign.
struct InputRun : GenRun {
  InputRun() {
    calculation = CALCULATION{};
    cyclics = _CYCLICS{0, nullptr};
    apply_nonconformal_mesh = 0;
    reset_read_layers_for_test();
    layers = nullptr;
  }
  // deformed_mesh may point at a record local to the test body, so it must not keep that address
  // once the case ends.
  ~InputRun() {
    geometry_2D = _GEOMETRY_2D{};
    calculation = CALCULATION{};
    deformed_mesh = nullptr;
  }
};

// Releases the three arrays of a model filled by input_mesh_data; each test calls it last, after
// its final look at the nodes and elements.
void free_model(_MESHED_MODEL &m) {
  FREE(&m.nodes);
  FREE(&m.v_elements);
  FREE(&m.input_s_elements);
}


TEST(MeshInput, BlockMeshForCodeZero) {
  InputRun run;
  pre_mesh_file = 0;
  geometry_2D.GEOMETRY = 3;  // a block mesh is not extruded
  // The coordinate rows repeat values, but the distinct ones are x 0, 1, y 0, 1 and z 0, 0.5, 1,
  // hence the 2 * 2 * 3 = 12 nodes expected below.
  run.open_control_input("* kind *\n3 0 0 0\n0 0 1 1\n0 0 1 1\n0 0.5 0.5 1\n0 1 0\n0 1 0\n1 0 1\n");
  read_block_data();
  // The control file is closed before the mesh is requested, so the block data must already be
  // held in memory by then.
  ffile_close(ffile_control_input);
  _MESHED_MODEL m{};
  input_mesh_data(&m, mesh_generators());
  EXPECT_EQ(m.no_nodes, 2 * 2 * 3);
  EXPECT_EQ(m.no_v_elements, 8);
  EXPECT_NEAR(mgtest::check_model(m), 1.0, 1e-14);
  free_model(m);
}

TEST(MeshInput, LayeredModelIsExtrudedThenRead) {
  InputRun run;
  pre_mesh_file = 2;
  geometry_2D.GEOMETRY = 4;
  // The heights 0, 0.25 and 0.5 bound two layers, so the single 2 x 1 quadrilateral becomes two
  // volume elements with a total volume of 2 * 1 * 0.5 = 1.
  run.write("2D_to_3D", "* control *\n2 1 1 0 0 1 0\n0\n0.25\n0.5\n* BASE *\n3\n* FROM *\n2 2 4\n* SURF *\n3 9 2\n");
  run.write("pre_geom2D", "GRID\n1 0 0 0\n2 2 0 0\n3 2 1 0\n4 0 1 0\n-1\nCONC\n1 204 3 1 2 3 4\n-1\n");
  _MESHED_MODEL m{};
  input_mesh_data(&m, mesh_generators());
  // The layer list must be gone after the read, while the layer count stays available.
  EXPECT_EQ(layers, nullptr);
  EXPECT_EQ(no_layers_2D_to_3D, 2);
  EXPECT_EQ(m.no_v_elements, 2);
  EXPECT_EQ(m.no_input_s_elements, 2);
  // The 2-D element carries material 3; the second extruded element must have 4 instead.
  EXPECT_EQ(m.v_elements[1].material_id, 4);
  EXPECT_NEAR(mgtest::check_model(m), 1.0, 1e-14);
  free_model(m);
}

TEST(MeshInput, DeformedTwoDimensionalNodesExtrudedWithTheMeshNumbers) {
  // The first row is the one that yields a file; each other row changes one input of it, so that
  // condition alone must suppress the output.
  struct Case {
    const char *what;
    int sliding, mesh_motion, control_volume_id;
    bool has_record, written;
  };
  const Case cases[] = {
      {"user node file", 0, 1, 0, true, true},
      {"control volumes: the generator writes the file later", 0, 1, 4, true, false},
      {"no deformed-mesh records", 0, 1, 0, false, false},
      {"no mesh motion", 0, 0, 0, true, false},
      {"sliding motion", 1, 1, 0, true, false},
  };
  for (const Case &c : cases) {
    InputRun run;
    pre_mesh_file = 2;
    geometry_2D.GEOMETRY = 1;
    geometry_2D.DELTA_Z = 0.5;
    calculation.sliding_motion = c.sliding;
    calculation.mesh_motion = c.mesh_motion;
    number_of_meshes = 1;
    _DEFORMED_MESH record{};
    record.control_volume_id = c.control_volume_id;
    deformed_mesh = c.has_record ? &record : nullptr;
    // Node 1500 leaves a gap in the numbering, which pushes the upper plane to an offset of 2000.
    run.write("pre_geom2D", "GRID\n1 0 0 0\n2 1 0 0\n3 1 1 0\n1500 0 1 0\n-1\nCONC\n7 204 1 1 2 3 1500\n-1\n");
    // Node 2 moves by 0.25 along x in the deformed section.
    run.write("deform_mesh2D", "GRID\n2 1.25 0 0\n3 1 1 0\n-1\n");
    _MESHED_MODEL m{};
    input_mesh_data(&m, mesh_generators());
    ASSERT_EQ(m.no_v_elements, 1) << c.what;
    const std::string path = run.path("deform_mesh");
    FILE *f = fopen(path.c_str(), "r");
    EXPECT_EQ(f != nullptr, c.written) << c.what;
    if (f != nullptr) fclose(f);
    if (c.written) {
      mgtest::Native d = mgtest::parse(qvtest::read_text(path));
      // Every deformed node names the node of the extruded mesh it moves:
      // the same number, the same place but for the displacement.
      EXPECT_EQ(d.node_order, (std::vector<int>{2, 3, 2002, 2003})) << c.what;
      for (int number : d.node_order) {
        const _NODE *n = nullptr;
        for (int i = 0; i < m.no_nodes; i++)
          if (m.nodes[i].number == number) n = &m.nodes[i];
        ASSERT_NE(n, nullptr) << number;
        // The remainder picks node 2 and its extruded copy 2002, since both planes take the same
        // displacement.
        const double dx = number % 1000 == 2 ? 0.25 : 0.0;
        EXPECT_NEAR(d.nodes[number][0], n->x + dx, 1e-12) << number;
        EXPECT_NEAR(d.nodes[number][1], n->y, 1e-12) << number;
        EXPECT_NEAR(d.nodes[number][2], n->z, 1e-12) << number;
      }
      EXPECT_TRUE(d.elements.empty());
    }
    free_model(m);
  }
}

}  // namespace mesh_input_test
