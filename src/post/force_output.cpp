#include "post/force_output.h"

#include <cmath>

#include "core/allocate.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "post/formats/output_file_type.h"

namespace {

int *output_nodeID = nullptr;  // nodes of output elements, built once

bool output_material(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

bool output_thin(const _S_ELEMENT &s) {
  return s.property_type == S_ELEMENT_THIN_CONDUCTOR && s.property != nullptr && (s.property->flags & 1u) != 0;
}

double thin_volume(const _S_ELEMENT &s) {
  double thick = 0.0;
  if (s.property != nullptr && s.property->type == SMAT_THIN_CONDUCTOR && s.property->prop.thin_conductor)
    thick = s.property->prop.thin_conductor->thick;
  return s.area * thick;
}

// Fx, Fy, Fz, |F| of f, divided by volume when divide; false when |F| is 0.
bool force_values(const double *f, bool divide, double volume, double v[4]) {
  const double m = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (m == 0.0) return false;
  v[0] = f[0];
  v[1] = f[1];
  v[2] = f[2];
  v[3] = m;
  if (divide)
    for (int k = 0; k < 4; ++k) v[k] /= volume;
  return true;
}

int v_code(const _V_ELEMENT &e) { return (post_data_file == 4 ? 300 : 0) + e.type->no_nodes; }
int s_code(const _S_ELEMENT &s) { return (post_data_file == 4 ? 200 : 0) + s.type->no_nodes; }

void node_set(FILE *file, int step, double time, int kind, const char *title, const double *node, const int *mask) {
  _FILE_TYPE &w = output_file_type;
  char label[64];
  snprintf(label, sizeof label, "%s", title);
  w.write_nval_header(file, step, kind, time, label, 4);
  for (int i = 0; i < no_nodes; ++i) {
    if (mask != nullptr && mask[i] == 0) continue;
    double v[4];
    if (!force_values(node + 3 * i, false, 1.0, v)) continue;
    w.write_nval_data(file, nodes[i].number, 4, v);
  }
  w.write_terminator2(file);
}

void build_output_nodes() {
  if (output_nodeID != nullptr) return;
  output_nodeID = int_allocate(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), "output_nodeID");
  auto mark = [](_NODE *const *list, int n) {
    for (int k = 0; k < n; ++k) {
      const long at = list[k] - nodes;
      if (at >= 0 && at < no_nodes) output_nodeID[at] = 1;
    }
  };
  for (int i = 0; i < no_v_elements; ++i)
    if (output_material(v_elements[i])) mark(v_elements[i].nodes, v_elements[i].type->no_nodes);
  if (calculation.STATIC == 0 && no_thin_conductor_elements != 0)
    for (int i = 0; i < no_input_s_elements; ++i)
      if (output_thin(input_s_elements[i])) mark(input_s_elements[i].nodes, input_s_elements[i].type->no_nodes);
}

}  // namespace

void output_force_J_B(FILE *file, int step, double time, double *element, double *thin, double *node) {
  _FILE_TYPE &w = output_file_type;
  const bool divide = post_file_out.FORCE_J_B == 2;
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, 4, no_nodes, 4, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  w.write_step(file, step, data_JxB_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - FX, FY, FZ, |F| _ JXB";
    w.write_eval_header(file, step, data_JxB_E, time, label, 4);
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!output_material(e) || (e.material->flags & MAT_FLAG_CURRENT_REGION) == 0) continue;
      double v[4];
      if (!force_values(element + 3 * i, divide, e.volume, v)) continue;
      w.write_eval_data(file, e.number, 4, v, v_code(e));
    }
    if (thin != nullptr && no_thin_conductor_elements != 0 && calculation.STATIC == 0) {
      int k = 0;
      for (int i = 0; i < no_input_s_elements; ++i) {
        const _S_ELEMENT &s = input_s_elements[i];
        if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
        double v[4];
        if (force_values(thin + 3 * k++, divide, thin_volume(s), v)) w.write_eval_data(file, s.number, 4, v, s_code(s));
      }
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0)
    node_set(file, step, time, data_JxB_N, "NODE - FX, FY, FZ, |F| _ JXB", node, nullptr);
  char tag[] = "LFOR";
  w.post_data_output(file, step, tag, 60, 2, time);
  fflush(file);
}

void output_force_nodal(FILE *file, int step, double time, double *node, double *element, double *thin) {
  _FILE_TYPE &w = output_file_type;
  const bool divide = post_file_out.FORCE_NODAL == 2;
  build_output_nodes();
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, 4, no_nodes, 4, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  w.write_step(file, step, data_ForceNodal_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - FX, FY, FZ, |F| - NODAL";
    w.write_eval_header(file, step, data_ForceNodal_E, time, label, 4);
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!output_material(e)) continue;
      double v[4];
      if (!force_values(element + 3 * i, divide, e.volume, v)) continue;
      w.write_eval_data(file, e.number, 4, v, v_code(e));
    }
    if (thin != nullptr && no_thin_conductor_elements != 0 && calculation.STATIC == 0) {
      int k = 0;
      for (int i = 0; i < no_input_s_elements; ++i) {
        const _S_ELEMENT &s = input_s_elements[i];
        if (!output_thin(s)) continue;
        double v[4];
        if (force_values(thin + 3 * k++, divide, thin_volume(s), v)) w.write_eval_data(file, s.number, 4, v, s_code(s));
      }
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0)
    node_set(file, step, time, data_ForceNodal_N, "NODE - FX, FY, FZ, |F| - NODAL", node, output_nodeID);
  char tag[] = "NFOR";
  w.post_data_output(file, step, tag, 80, 2, time);
}

int output_force_J_B_data_no() {
  if (post_file_out.FORCE_J_B == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 4 : 0) + (post_file_out.NODE_OUT != 0 ? 4 : 0);
}

int output_force_nodal_data_no() {
  if (post_file_out.FORCE_NODAL == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 4 : 0) + (post_file_out.NODE_OUT != 0 ? 4 : 0);
}

void free_force_output_masks() { FREE(&output_nodeID, "output_nodeID"); }
