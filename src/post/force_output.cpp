#include "post/force_output.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/ideas_post.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "quantities/nodal_force.h"

_FFILE *ffile_surface_force = nullptr;

namespace {

int *output_nodeID = nullptr;          // nodes of output elements, built once
int *output_surface_nodeID = nullptr;  // nodes of the force surfaces, built once

// Whether an input surface element lies on a force surface.
bool on_force_surface(const _S_ELEMENT &s) {
  for (int t = 0; t < nodal_force_on_surfaces->NO_SMAT_IDS; ++t)
    if (s.property_id == nodal_force_on_surfaces->mats[t]) return true;
  return false;
}

// 1 for the nodes of the input surface elements of the force surfaces.
int *mark_force_surface_nodes(const char *name) {
  int *mask = int_allocate(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), name);
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (!on_force_surface(s)) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) {
      const long at = s.nodes[k] - nodes;
      if (at >= 0 && at < no_nodes) mask[at] = 1;
    }
  }
  return mask;
}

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

// The rows of a force result file: plain per step, one harmonic at a phase
// (fft: no DUDIV codes), or one power-spectrum value per row (the first of
// each triple).
enum class ForceRows { plain, fft, spectrum };

// Values of one row: 4 (Fx, Fy, Fz, |F|) or, for a spectrum, the first of
// the triple; false when the row is not written.
int row_values(ForceRows rows, const double *f, bool divide, double volume, double v[4]) {
  if (rows != ForceRows::spectrum) return force_values(f, divide, volume, v) ? 4 : 0;
  if (f[0] == 0.0) return 0;
  v[0] = divide ? f[0] / volume : f[0];
  return 1;
}

// The nodal-force harmonic in the POST_COORDINATE system at the point p.
void in_post_coordinate(double *f, const double *p) {
  if (post_file_out.POST_COORDINATE == nullptr || post_file_out.post_coordinate_id == 0) return;
  double out[3];
  local_vector(post_file_out.POST_COORDINATE, f, out, p);
  for (int k = 0; k < 3; ++k) f[k] = out[k];
}

void node_set(FILE *file, int step, double time, int kind, const char *title, const double *node, const int *mask,
              ForceRows rows = ForceRows::plain, bool local = false) {
  _FILE_TYPE &w = output_file_type;
  char label[64];
  snprintf(label, sizeof label, "%s", title);
  const int columns = rows == ForceRows::spectrum ? 1 : 4;
  w.write_nval_header(file, step, kind, time, label, columns);
  for (int i = 0; i < no_nodes; ++i) {
    if (mask != nullptr && mask[i] == 0) continue;
    double f[3] = {node[3 * i], node[3 * i + 1], node[3 * i + 2]};
    if (local) {
      const double p[3] = {nodes[i].x, nodes[i].y, nodes[i].z};
      in_post_coordinate(f, p);
    }
    double v[4];
    if (row_values(rows, f, false, 1.0, v) == 0) continue;
    w.write_nval_data(file, nodes[i].number, columns, v);
  }
  w.write_terminator2(file);
}

// I-DEAS: the nodal forces as dataset 2414 (the writer table's node set is
// dataset 55).
void ideas_2414_node_set(FILE *file, int step, double time, const double *node, const int *mask) {
  char label[] = "NODE - FX, FY, FZ, |F| - NODAL";
  IDEAS_write_2414_nval_header(file, step, data_ForceNodal_N, time, label, 4);
  for (int i = 0; i < no_nodes; ++i) {
    if (mask != nullptr && mask[i] == 0) continue;
    double v[4];
    if (!force_values(node + 3 * i, false, 1.0, v)) continue;
    IDEAS_write_2414_nval_data(file, nodes[i].number, 4, v);
  }
  output_file_type.write_terminator2(file);
}

bool geometry_copies_started = false;  // this run's first copy cut the earlier ones

// Opens "post_geom" to append this run's copies of the nodal forces; the
// copies (datasets 2414) an earlier run of the directory appended are cut
// off first, so that a rerun of the post-processing replaces them.
FILE *open_geometry_for_force_copies() {
  if (!geometry_copies_started) {
    geometry_copies_started = true;
    const std::string path = path_in_run_directory(ffile_post_geom->name);
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string line, previous;
      std::streamoff at = 0, previous_at = 0;
      bool cut = false;
      while (std::getline(in, line)) {
        if (line == "  2414" && previous == "    -1") {
          cut = true;
          break;
        }
        previous = line;
        previous_at = at;
        at = in.tellg();
      }
      in.close();
      std::error_code failed;
      if (cut) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(previous_at), failed);
      if (failed) {
        error_message("****  file %s cannot be written **** \n", ffile_post_geom->name);
        EXIT(1);
      }
    }
  }
  return ffile_open(ffile_post_geom, "a");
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

namespace {

void force_J_B_rows(ForceRows rows, FILE *file, int step, double time, double *element, double *thin, double *node) {
  _FILE_TYPE &w = output_file_type;
  const bool divide = post_file_out.FORCE_J_B == 2;
  const int columns = rows == ForceRows::spectrum ? 1 : 4;
  // DUDIV holds the values of a step until its index records close it:
  // every form of the rows gets the codes and the closing.
  const bool dudiv = post_data_file == 4;
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, columns, no_nodes, columns, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  w.write_step(file, step, data_JxB_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - FX, FY, FZ, |F| _ JXB";
    w.write_eval_header(file, step, data_JxB_E, time, label, columns);
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!output_material(e) || (e.material->flags & MAT_FLAG_CURRENT_REGION) == 0) continue;
      double v[4];
      if (row_values(rows, element + 3 * i, divide, e.volume, v) == 0) continue;
      w.write_eval_data(file, e.number, columns, v, (dudiv ? 300 : 0) + e.type->no_nodes);
    }
    if (thin != nullptr && no_thin_conductor_elements != 0 && calculation.STATIC == 0) {
      int k = 0;
      for (int i = 0; i < no_input_s_elements; ++i) {
        const _S_ELEMENT &s = input_s_elements[i];
        if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
        double v[4];
        if (row_values(rows, thin + 3 * k++, divide, thin_volume(s), v) != 0)
          w.write_eval_data(file, s.number, columns, v, (dudiv ? 200 : 0) + s.type->no_nodes);
      }
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0)
    node_set(file, step, time, data_JxB_N, "NODE - FX, FY, FZ, |F| _ JXB", node, nullptr, rows);
  if (dudiv) {
    DUDIV_force_J_B(file, time);
  } else {
    char tag[] = "LFOR";
    w.post_data_output(file, step, tag, 60, rows == ForceRows::plain ? 2 : 0, time);
  }
  fflush(file);
}

// The nodal-force rows of the harmonic forms: no node mask, and the fft
// form expressed in the POST_COORDINATE system.
void force_nodal_rows(ForceRows rows, FILE *file, int step, double time, double *node, double *element,
                      double *thin) {
  _FILE_TYPE &w = output_file_type;
  const bool divide = post_file_out.FORCE_NODAL == 2;
  const int columns = rows == ForceRows::spectrum ? 1 : 4;
  const bool local = rows == ForceRows::fft;
  const bool dudiv = post_data_file == 4;  // the codes and the closing, as in the step file
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, columns, no_nodes, columns, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  w.write_step(file, step, data_ForceNodal_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - FX, FY, FZ, |F| - NODAL";
    w.write_eval_header(file, step, data_ForceNodal_E, time, label, columns);
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!output_material(e)) continue;
      double f[3] = {element[3 * i], element[3 * i + 1], element[3 * i + 2]};
      if (local && e.centre != nullptr) in_post_coordinate(f, e.centre);
      double v[4];
      if (row_values(rows, f, divide, e.volume, v) == 0) continue;
      w.write_eval_data(file, e.number, columns, v, dudiv ? v_code(e) : e.type->no_nodes);
    }
    if (thin != nullptr && no_thin_conductor_elements != 0 && calculation.STATIC == 0) {
      int k = 0;
      for (int i = 0; i < no_input_s_elements; ++i) {
        const _S_ELEMENT &s = input_s_elements[i];
        if (!output_thin(s)) continue;
        double f[3] = {thin[3 * k], thin[3 * k + 1], thin[3 * k + 2]};
        ++k;
        if (local && s.centre != nullptr) in_post_coordinate(f, s.centre);
        double v[4];
        if (row_values(rows, f, divide, thin_volume(s), v) != 0)
          w.write_eval_data(file, s.number, columns, v, dudiv ? s_code(s) : s.type->no_nodes);
      }
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0)
    node_set(file, step, time, data_ForceNodal_N, "NODE - FX, FY, FZ, |F| - NODAL", node, nullptr, rows, local);
  if (dudiv) {
    DUDIV_end_step(file, time, {{post_file_out.ELEM_OUT != 0, data_ForceNodal_E, 95, 0},
                                {post_file_out.NODE_OUT != 0, data_ForceNodal_N, 93, 0}});
    return;
  }
  char tag[] = "NFOR";
  w.post_data_output(file, step, tag, 80, 2, time);
}

}  // namespace

void output_force_J_B(FILE *file, int step, double time, double *element, double *thin, double *node) {
  force_J_B_rows(ForceRows::plain, file, step, time, element, thin, node);
}

void output_force_J_B_fft(FILE *file, int step, double time, double *element, double *thin, double *node) {
  force_J_B_rows(ForceRows::fft, file, step, time, element, thin, node);
}

void output_force_J_B_power_spectrum(FILE *file, int step, double frequency, double *element, double *thin,
                                     double *node) {
  force_J_B_rows(ForceRows::spectrum, file, step, frequency, element, thin, node);
}

void output_force_nodal_fft(FILE *file, int step, double time, double *node, double *element, double *thin) {
  force_nodal_rows(ForceRows::fft, file, step, time, node, element, thin);
}

void output_force_nodal_power_spectrum(FILE *file, int step, double frequency, double *node, double *element,
                                       double *thin) {
  force_nodal_rows(ForceRows::spectrum, file, step, frequency, node, element, thin);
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
  // I-DEAS with force surfaces: the node set again, as dataset 2414, in the
  // geometry file (when this run's results have one).
  if (post_data_file == 1 && nodal_force_on_surfaces != nullptr && post_file_out.NODE_OUT != 0 &&
      post_file_out.MESH != 0) {
    FILE *geometry = open_geometry_for_force_copies();
    ideas_2414_node_set(geometry, step, time, node, output_nodeID);
    ffile_close(ffile_post_geom);
  }
  if (post_data_file == 4) {
    DUDIV_end_step(file, time, {{post_file_out.ELEM_OUT != 0, data_ForceNodal_E, 95, 0},
                                {post_file_out.NODE_OUT != 0, data_ForceNodal_N, 93, 0}});
  } else {
    char tag[] = "NFOR";
    w.post_data_output(file, step, tag, 80, 2, time);
  }
  // The nodal forces of the force surfaces, in the surface-force file (in
  // CADAS framed as a step of that file, its value blocks written at the end;
  // in DUDIV the stored node rows written as the step's data set, as in the
  // other files of the format).
  if (nodal_force_on_surfaces != nullptr && ffile_surface_force != nullptr && ffile_surface_force->fp != nullptr) {
    if (output_surface_nodeID == nullptr) output_surface_nodeID = mark_force_surface_nodes("output_nodeID");
    FILE *surface = ffile_surface_force->fp;
    if (post_data_file == 6) CADAS_write_step_header(surface, step, time);
    w.set_stored_area(0, 0, no_nodes, 4, 0, post_file_out.NODE_OUT);
    w.write_step(surface, step, data_ForceNodal_E, time);
    if (post_data_file == 1)
      ideas_2414_node_set(surface, step, time, node, output_surface_nodeID);
    else
      node_set(surface, step, time, data_ForceNodal_N, "NODE - FX, FY, FZ, |F| - NODAL", node, output_surface_nodeID);
    if (post_data_file == 6) {
      char tag[] = "NFOR";
      w.post_data_output(surface, step, tag, 80, 2, time);
      CADAS_write_step_end(surface);
    } else if (post_data_file == 4) {
      DUDIV_end_step(surface, time, {{true, data_ForceNodal_N, 93, 0}});
    }
    fflush(surface);
  }
}

void output_surface_elements_for_nodal_force(_FILE_TYPE writers) {
  if (nodal_force_on_surfaces == nullptr) return;
  FILE *file = ffile_surface_force->fp;
  int *mask = mark_force_surface_nodes("surface_nodeID");
  writers.write_node_header(file);
  for (int i = 0; i < no_nodes; ++i) {
    if (mask[i] == 0) continue;
    double xyz[3] = {nodes[i].x, nodes[i].y, nodes[i].z};
    writers.write_node(file, nodes[i].number, xyz);
  }
  writers.write_terminator(file);
  writers.write_v_element_header(file);
  int numbers[32];
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    for (int t = 0; t < nodal_force_on_surfaces->NO_SMAT_IDS; ++t) {
      if (s.property_id != nodal_force_on_surfaces->mats[t]) continue;
      for (int k = 0; k < s.type->no_nodes; ++k) numbers[k] = s.nodes[k]->number;
      writers.write_s_element(file, s.number, s.type, numbers, s.property_id);
    }
  }
  writers.write_terminator(file);
  FREE(&mask, "surface_nodeID");
}

namespace {

// The formats of one shared result file give the surface-force file a model
// of its own beside the run's "post_geom" and shared file. CADAS: its file
// header, the model control data, the surfaces' nodes and faces, then a
// step per output step. HyperView: a result file of its own, whose node
// blocks bind to the nodes of "post_geom" (a HyperView result file holds no
// geometry).
void open_shared_format_surface_force_file() {
  FILE *file = ffile_open(ffile_surface_force, "w");
  if (post_data_file == 9) {
    HYPERVIEW_write_post_file_header(file);
    return;
  }
  CADAS_write_file_header(file, postfile_nodal_force);
  int *mask = mark_force_surface_nodes("surface_nodeID");
  int node_count = 0, face_count = 0;
  for (int i = 0; i < no_nodes; ++i) node_count += mask[i] != 0 ? 1 : 0;
  FREE(&mask, "surface_nodeID");
  for (int i = 0; i < no_input_s_elements; ++i)
    for (int t = 0; t < nodal_force_on_surfaces->NO_SMAT_IDS; ++t)
      face_count += input_s_elements[i].property_id == nodal_force_on_surfaces->mats[t] ? 1 : 0;
  CADAS_write_model_control_data(file, node_count, face_count);
  output_surface_elements_for_nodal_force(output_file_type);
}

}  // namespace

void open_surface_force_file() {
  if (ffile_surface_force == nullptr) ffile_surface_force = ffile_create("surface_force", FFILE_TEXT);
  if (shared_result_file()) {
    open_shared_format_surface_force_file();
    return;
  }
  post_file_open(ffile_surface_force, postfile_nodal_force);
  // I-DEAS: the units and the coordinate system the datasets 2414 refer to.
  if (post_data_file == 1 && ffile_surface_force->fp != nullptr) IDEAS_write_164_2420(ffile_surface_force->fp);
  output_surface_elements_for_nodal_force(output_file_type);
}

void close_surface_force_file() {
  if (ffile_surface_force == nullptr || ffile_surface_force->fp == nullptr) return;
  if (!shared_result_file()) {
    ffile_surface_force = post_file_close(ffile_surface_force);
    return;
  }
  ffile_close(ffile_surface_force);
  FREE(&ffile_surface_force->name, "ffile->name");
  FREE(&ffile_surface_force, "ffile");
}

void DUDIV_force_J_B(FILE *file, double time) {
  DUDIV_end_step(file, time, {{post_file_out.ELEM_OUT != 0, data_JxB_E, 95, 0},
                              {post_file_out.NODE_OUT != 0, data_JxB_N, 93, 0}});
}

int output_force_J_B_data_no() {
  if (post_file_out.FORCE_J_B == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 4 : 0) + (post_file_out.NODE_OUT != 0 ? 4 : 0);
}

int output_force_nodal_data_no() {
  if (post_file_out.FORCE_NODAL == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 4 : 0) + (post_file_out.NODE_OUT != 0 ? 4 : 0);
}

void free_force_output_masks() {
  geometry_copies_started = false;
  FREE(&output_nodeID, "output_nodeID");
  FREE(&output_surface_nodeID, "output_nodeID");
}
