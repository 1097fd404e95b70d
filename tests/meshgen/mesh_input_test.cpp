// The mesh input of pre-processing with generated meshes: the block mesh for
// mesh-input code 0 and a layered 2-D mesh extruded before it is read.
#include <gtest/gtest.h>

#include "input/calculation.h"
#include "mesh/input_mesh_data.h"
#include "meshgen/block_data_reader.h"
#include "meshgen/layers.h"
#include "meshgen/translate_2D_to_3D.h"
#include "meshgen_test_support.h"

using mgtest::GenRun;

namespace {

struct InputRun : GenRun {
  InputRun() {
    calculation = CALCULATION{};
    cyclics = _CYCLICS{0, nullptr};
    apply_nonconformal_mesh = 0;
    reset_read_layers_for_test();
    layers = nullptr;
  }
  ~InputRun() { geometry_2D = _GEOMETRY_2D{}; }
};

void free_model(_MESHED_MODEL &m) {
  FREE(&m.nodes);
  FREE(&m.v_elements);
  FREE(&m.input_s_elements);
}

}  // namespace

TEST(MeshInput, BlockMeshForCodeZero) {
  InputRun run;
  pre_mesh_file = 0;
  geometry_2D.GEOMETRY = 3;  // a block mesh is not extruded
  run.open_control_input("* kind *\n3 0 0 0\n0 0 1 1\n0 0 1 1\n0 0.5 0.5 1\n0 1 0\n0 1 0\n1 0 1\n");
  read_block_data();
  ffile_close(ffile_control_input);
  _MESHED_MODEL m{};
  input_mesh_data(&m);
  EXPECT_EQ(m.no_nodes, 2 * 2 * 3);
  EXPECT_EQ(m.no_v_elements, 8);
  EXPECT_NEAR(mgtest::check_model(m), 1.0, 1e-14);
  free_model(m);
}

TEST(MeshInput, LayeredModelIsExtrudedThenRead) {
  InputRun run;
  pre_mesh_file = 2;
  geometry_2D.GEOMETRY = 4;
  run.write("2D_to_3D", "* control *\n2 1 1 0 0 1 0\n0\n0.25\n0.5\n* BASE *\n3\n* FROM *\n2 2 4\n* SURF *\n3 9 2\n");
  run.write("pre_geom2D", "GRID\n1 0 0 0\n2 2 0 0\n3 2 1 0\n4 0 1 0\n-1\nCONC\n1 204 3 1 2 3 4\n-1\n");
  _MESHED_MODEL m{};
  input_mesh_data(&m);
  EXPECT_EQ(layers, nullptr);
  EXPECT_EQ(no_layers_2D_to_3D, 2);
  EXPECT_EQ(m.no_v_elements, 2);
  EXPECT_EQ(m.no_input_s_elements, 2);
  EXPECT_EQ(m.v_elements[1].material_id, 4);
  EXPECT_NEAR(mgtest::check_model(m), 1.0, 1e-14);
  free_model(m);
}
