#include "analysis/deformed_mesh_steps.h"

#include "assembly/deformation_matrix.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "motion/deformed_mesh.h"
#include "motion/deformed_nodes.h"
#include "sources/source_settings.h"

namespace {
bool deforming_run() { return calculation.mesh_motion == 1 && deformed_mesh != nullptr; }
}  // namespace

void deformed_mesh_start() {
  if (!deforming_run()) return;
  set_deform_motion_to_nodes(no_v_elements, v_elements, no_nodes, nodes);
  read_deformed_nodes(no_v_elements, v_elements, no_nodes, nodes, input_mesh_file_type.UNIT == 1 ? 0.001 : 1.0);
}

void deformed_mesh_move_nodes() {
  if (!deforming_run()) return;
  set_deformed_node_position();
  refresh_moved_element_geometry(no_v_elements, v_elements);
}

void deformed_mesh_step_matrix(_SPARSE_MATRIX *M) {
  if (!deforming_run()) return;
  // The stored step matrix holds theta times the curl-curl terms in
  // transient runs and the terms themselves in static ones.
  const double factor = calculation.TRANSIENT != 0 && !Direct_Current ? theta_method_theta : 1.0;
  assemble_deformation_t_matrix(M, factor);
}

void deformed_mesh_close() {
  if (!deforming_run()) return;
  free_deformed_mesh();
  refresh_moved_element_geometry(no_v_elements, v_elements);
}
