#include "mesh_io/input_mesh_data.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "mesh/cyclic.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/other_mesh_formats.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "motion/deformed_mesh.h"

_FFILE *get_VUZAV_mesh_ffile(int n) {
  char name[32];
  if (n == 0)
    snprintf(name, sizeof(name), "pre_geom");
  else if (n == 1)
    snprintf(name, sizeof(name), "rotor_mesh");
  else
    snprintf(name, sizeof(name), "rotor_mesh%d", n);
  if (pre_mesh_file == 12) {
    size_t len = strlen(name);
    snprintf(name + len, sizeof(name) - len, "%s", input_mesh_file_type.extension);
  }
  return ffile_create(name, FFILE_TEXT);
}

namespace {

// Codes whose files are converted from another program's format first.
bool converted_code(int code) { return code == 1 || (code >= 3 && code <= 10) || code == 16; }

// A model read from a file must have volume elements: an empty file, or one
// that is not a mesh file at all, gives none.
void require_volume_elements(const _MESHED_MODEL *model, const char *file_name) {
  if (model->no_v_elements > 0) return;
  error_message("**** Mesh file %s has no volume elements (%d nodes read): it is empty or not a mesh file ****\n",
                file_name, model->no_nodes);
  EXIT(1);
}

void free_file_record(_FFILE *file) {
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
}

}  // namespace

void check_mesh_input_code() {
  int code = pre_mesh_file;
  bool known = code == 0 || code == 2 || code == 12 || code == 13 || code == 14 || converted_code(code);
  if (!known) {
    error_message("**** Mesh input code %d is not a mesh input code ****\n", code);
    EXIT(1);
  }
}

void helical_twist(_MESHED_MODEL *model, double pitch) {
  for (int i = 0; i < model->no_nodes; i++) {
    _NODE *n = &model->nodes[i];
    double phi = 2.0 * std::numbers::pi * n->z / pitch;
    double c = std::cos(phi), s = std::sin(phi);
    double x = n->x * c - n->y * s;
    double y = n->x * s + n->y * c;
    n->x = x;
    n->y = y;
  }
}

double helical_deform(_MESHED_MODEL *model) {
  if (cyclics.number > 0 && cyclics.cyclic != nullptr) {
    const _CYCLIC &first = cyclics.cyclic[0];
    if (first.kind == 4 && first.DEFORM != 0 && first.PITCH != 0.0) helical_twist(model, first.PITCH);
  }
  return 2.0 * std::numbers::pi;
}

void input_mesh_data(_MESHED_MODEL *first, const MeshGenerators &generators) {
  check_mesh_input_code();
  create_mesh_input_pools();  // those pre-processing has not made yet
  // Line elements of sliding and nonconforming faces come from the mesh files.
  int sliding_lines = (calculation.sliding_motion == 1 || apply_nonconformal_mesh == 2) ? 1 : 0;
  // 2-D mesh files are extruded into the 3-D native files read below.
  const bool layered = geometry_2D.GEOMETRY != 0 && without_mesh == 0 && pre_mesh_file != 0;
  if (layered && geometry_2D.GEOMETRY == 4) generators.read_layers();

  if (without_mesh != 0) {
    first->no_nodes = first->no_v_elements = first->no_input_s_elements = 0;
    first->min_node_no = first->max_node_no = first->min_element_no = first->max_element_no = 0;
    first->nodes = nullptr;
    first->v_elements = nullptr;
    first->input_s_elements = nullptr;
  } else {
    // Another program's mesh file is converted into the native file first;
    // a 2-D native file is then extruded into the 3-D one.
    if (converted_code(pre_mesh_file)) {
      mesh_file_convertor(layered ? "pre_geom2D" : "pre_geom");
      // Later conversions (a deformed mesh's nodes) replace the name of the
      // last one; the servo links are read from this file.
      FREE(&input_mesh_file_type.model_file_name, "model_file_name");
      if (input_mesh_file_type.input_file_name != nullptr) {
        const size_t n = strlen(input_mesh_file_type.input_file_name) + 1;
        input_mesh_file_type.model_file_name = static_cast<char *>(CALLOC(n, 1, "model_file_name"));
        memcpy(input_mesh_file_type.model_file_name, input_mesh_file_type.input_file_name, n);
      }
    }
    if (layered) generators.extrude_mesh("pre_geom2D", "pre_geom", 0);
    _FFILE *file = get_VUZAV_mesh_ffile(0);
    if (pre_mesh_file == 0)
      generators.block_mesh(first);
    else if (pre_mesh_file == 13 && !layered)
      read_ZIZORADED_geom_data(first, file, 0);
    else if (pre_mesh_file == 14 && !layered)
      read_ZID_geom_data(first, file, 0);
    else
      read_VUZAV_geom_data(first, file, sliding_lines, 0, v_element_nodes_list);
    if (pre_mesh_file != 0) require_volume_elements(first, file->name);
    free_file_record(file);
    helical_deform(first);
  }

  if (calculation.sliding_motion == 1 && number_of_meshes > 1) {
    _MESHED_MODEL *previous = first;
    for (int i = 1; i < number_of_meshes && previous->next != nullptr; i++) {
      _MESHED_MODEL *rotor = previous->next;
      // Rotor meshes are converted unless they are native text (2-D files are
      // then extruded), and read with the native reader whatever the code.
      std::string number = i == 1 ? "" : std::to_string(i);
      if (layered) {
        if (pre_mesh_file != 2) mesh_file_convertor(("rotor_mesh2D" + number).c_str());
        generators.extrude_mesh(("rotor_mesh2D" + number).c_str(), ("rotor_mesh" + number).c_str(), i);
      }
      _FFILE *file = get_VUZAV_mesh_ffile(i);
      if (!layered && pre_mesh_file != 2) mesh_file_convertor(file->name);
      read_VUZAV_geom_data(rotor, file, sliding_lines, 0, v_element_nodes_list);
      require_volume_elements(rotor, file->name);
      free_file_record(file);
      renumber_rotor_mesh(previous, rotor);
      previous = rotor;
    }
  }
  // The node file of a deformed mesh the user gives (no control volumes):
  // converted like the first model's file, and a 2-D one extruded with the
  // node numbers of the extruded mesh.
  if (calculation.sliding_motion == 0 && calculation.mesh_motion == 1 && deformed_mesh != nullptr &&
      deformed_mesh[0].control_volume_id == 0) {
    if (converted_code(pre_mesh_file)) mesh_file_convertor(layered ? name_deform_mesh2D : name_deform_mesh);
    if (layered) generators.extrude_nodes(name_deform_mesh2D, name_deform_mesh);
  }
  if (layered && geometry_2D.GEOMETRY == 4) generators.free_layers();
}

int triangle_on_quad_nodes(_NODE *const *triangle, _NODE *const *quad) {
  int i = -1;
  for (int k = 0; k < 4; k++)
    if (quad[k] == triangle[0]) {
      i = k;
      break;
    }
  if (i < 0) return -1;
  auto q = [quad, i](int d) { return quad[(i + d + 8) % 4]; };
  _NODE *b = triangle[1], *c = triangle[2];
  if (b == q(-1) && c == q(-2)) return 2;
  if (b == q(-1) && c == q(1)) return 1;
  if (b == q(2) && c == q(1)) return 0;
  return -1;
}
