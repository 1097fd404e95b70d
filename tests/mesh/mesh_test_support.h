// Shared set-up of the mesh tests: a scratch run directory with the check
// file open, the element types, the mesh input pools, and fixture files
// copied into the run directory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "test_support.h"

namespace meshtest {

inline std::string fixture_path(const std::string &name) {
  const char *dir = std::getenv("QV_TEST_SOURCE_DIR");
  std::string base = dir ? dir : "tests";
  return base + "/mesh/fixtures/" + name;
}

inline void ensure_element_types() {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
}

// A run directory with the settings of a plain run: one static mesh, metres.
class MeshRun : public qvtest::RunDirectory {
 public:
  MeshRun() {
    ensure_element_types();
    calculation = CALCULATION{};
    number_of_meshes = 1;
    without_mesh = 0;
    geometry_2D = _GEOMETRY_2D{};
    apply_nonconformal_mesh = 0;
    pre_mesh_file = 2;
    input_mesh_file_type = _INPUT_MESH_FILE_TYPE{};
    cyclics = _CYCLICS{0, nullptr};
    distance_for_judgement = 1.0e-6;
    distance_for_judgement2 = 1.0e-12;
    create_mesh_input_pools();
  }
  ~MeshRun() { free_mesh_input_pools(); }
  // Copies a fixture into the run directory under the given name.
  // A fixture that cannot be found stops the test program with a message
  // (run it through ctest, or set QV_TEST_SOURCE_DIR to tests/ of the checkout).
  void copy(const std::string &fixture, const std::string &name) const {
    const std::string from = fixture_path(fixture);
    if (!std::ifstream(from).good()) {
      std::fprintf(stderr, "test fixture %s not found: run through ctest or set QV_TEST_SOURCE_DIR\n", from.c_str());
      std::exit(2);
    }
    qvtest::write_text(path(name), qvtest::read_text(from));
  }
  void write(const std::string &name, const std::string &text) const { qvtest::write_text(path(name), text); }
};

// A model zeroed as the chain makes it, with its mesh number.
inline _MESHED_MODEL make_model(int mesh_no = 0) {
  _MESHED_MODEL m{};
  m.mesh_no = static_cast<unsigned char>(mesh_no);
  return m;
}

// Reads a native file of the run directory into the model (mode 0).
inline void read_native(_MESHED_MODEL *model, const char *name, int mode = 0) {
  _FFILE *file = ffile_create(name, FFILE_TEXT);
  read_VUZAV_geom_data(model, file, 0, mode, v_element_nodes_list);
  FREE(&file->name);
  FREE(&file);
}

inline void free_model_arrays(_MESHED_MODEL *m) {
  FREE(&m->nodes);
  FREE(&m->v_elements);
  FREE(&m->input_s_elements);
}

// Node numbers of element nodes 1..n.
inline std::vector<int> node_numbers(_NODE **list, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; i++) out.push_back(list[i] ? list[i]->number : 0);
  return out;
}

}  // namespace meshtest
