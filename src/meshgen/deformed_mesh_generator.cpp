/*
 * Computes where the nodes listed for each motion stand at the second motion position and writes
 * them to the deformed node file and, on request, to a neutral file. generate_deformed_nodes first
 * turns the control volumes into elements with bounding boxes, then gives the nodes weights and
 * free flags; for_each_written_node uses both to choose between interpolation and a direct move.
 * The weight and flag arrays run parallel to model->nodes and are indexed by pointer difference,
 * so node pointers must point into that one array. The control-volume elements are temporary and
 * live until both files are written.
 */
#include "meshgen/deformed_mesh_generator.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/written_files.h"
#include "elements/element_types.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "mesh_io/mesh_file_type.h"
#include "motion/deformation_input.h"
#include "motion/deformed_mesh.h"
#include "motion/deformed_nodes.h"
#include "motion/motion.h"
#include "formats/femap_post.h"
#include "formats/vuzav_post.h"

namespace {

const char *const name_deform_neutral = "deform.neu";

// Kind 2 is a deforming material and kind 1 a rigid one; the weights treat other kinds as fixed.
int kind_of(const _V_ELEMENT &e) { return material_motion_kind(e.material); }

bool rotates(const _DEFORMED_MESH &d) { return d.motion != nullptr && d.motion->phi_time != nullptr; }

// Needs d.motion, so moved calls it only after rotates has found one.
const _COORDINATE *axis_of(const _DEFORMED_MESH &d) {
  return d.motion->coordinate != nullptr ? d.motion->coordinate : &GLOBAL_COORD;
}

// The stroke of the motion: along its direction, or (0, angle in radians, 0)
// for a rotation.
void shift_of(const _DEFORMED_MESH &d, double shift[3]) {
  // The mesh stands at position0, so only the difference counts: from 10 to 40 degrees s is 30,
  // and shift[1] becomes 0.5236.
  const double s = d.position1 - d.position0;
  const _MOTION *m = d.motion;
  shift[0] = shift[1] = shift[2] = 0.0;
  // The first non-null pointer in the order x, y, z, phi decides, so at most one component is set;
  // with none the stroke stays zero.
  if (m->x_time != nullptr) shift[0] = s;
  else if (m->y_time != nullptr) shift[1] = s;
  else if (m->z_time != nullptr) shift[2] = s;
  else if (m->phi_time != nullptr) shift[1] = s * 3.141592653589793 / 180.0;
}

// p moved by s times the stroke.
void moved(const _DEFORMED_MESH &d, const _NODE *node, const double shift[3], double s, double out[3]) {
  out[0] = node->x;
  out[1] = node->y;
  out[2] = node->z;
  if (rotates(d)) {
    // The angle is added in cylindrical coordinates so that the node keeps its radius: at radius 2
    // and angle 0, a 90 degree stroke with s = 0.5 leads to (1.414, 1.414), still at radius 2.
    translate_xyz_to_rtz(axis_of(d), out);
    out[1] += s * shift[1];
    translate_rtz_to_xyz(axis_of(d), out);
    return;
  }
  for (int c = 0; c < 3; ++c) out[c] += s * shift[c];
}

// The control volumes' elements on the model's nodes and their boxes.
void set_up_control_volumes(_MESHED_MODEL *model) {
  std::unordered_map<int, _NODE *> by_number;
  by_number.reserve(static_cast<size_t>(model->no_nodes));
  // Control volumes name their nodes by number, and this map leads back to the model's nodes; of
  // two nodes with the same number the later one wins.
  for (int i = 0; i < model->no_nodes; ++i) by_number[model->nodes[i].number] = &model->nodes[i];
  const double tol = distance_for_judgement;
  for (int k = 0; k < no_motions; ++k) {
    _DEFORMED_MESH &d = deformed_mesh[k];
    for (int i = 0; i < d.no_control_volumes; ++i) {
      _CONTROL_VOLUME &c = d.control_volumes[i];
      const int nn = v_element_type_no_nodes(c.type);
      c.element = CALLOC_T<_V_ELEMENT>(1, "control_volumes");
      c.element->number = c.number;
      c.element->type = c.type;
      c.element->material_id = d.control_volume_id;
      // Room for 27 pointers, the same bound as N in get_deformed_position; the nodes pointed to
      // stay the model's.
      c.element->nodes = CALLOC_T<_NODE *>(27, "control_volumes");
      // The box starts inside out, so the first node sets both ends in each direction.
      c.x_min = c.y_min = c.z_min = 1e10;
      c.x_max = c.y_max = c.z_max = -1e10;
      for (int j = 0; j < nn; ++j) {
        auto it = by_number.find(c.node_numbers[j]);
        if (it == by_number.end()) {
          error_message("**** Node %d of control-volume element %d is not in the mesh. Job stops. ****\n",
                        c.node_numbers[j], c.number);
          EXIT(1);
        }
        const _NODE *p = c.element->nodes[j] = it->second;
        c.x_min = std::fmin(c.x_min, p->x), c.x_max = std::fmax(c.x_max, p->x);
        c.y_min = std::fmin(c.y_min, p->y), c.y_max = std::fmax(c.y_max, p->y);
        c.z_min = std::fmin(c.z_min, p->z), c.z_max = std::fmax(c.z_max, p->z);
      }
      // Widened so that rounding does not turn away a node on the boundary before its local
      // coordinates are examined.
      c.x_min -= tol, c.y_min -= tol, c.z_min -= tol;
      c.x_max += tol, c.y_max += tol, c.z_max += tol;
    }
  }
}

void free_control_volume_elements() {
  for (int k = 0; k < no_motions; ++k)
    for (int i = 0; i < deformed_mesh[k].no_control_volumes; ++i) {
      _CONTROL_VOLUME &c = deformed_mesh[k].control_volumes[i];
      if (c.element == nullptr) continue;
      // The pointer array goes first, since it is reached only through the element.
      FREE(&c.element->nodes, "control_volumes");
      FREE(&c.element, "control_volumes");
    }
}

// The position at the second motion position of every listed node of motion d.
template <class Write>
void for_each_written_node(_MESHED_MODEL *model, _DEFORMED_MESH &d, const double *weight, const char *free_node,
                           Write &&write) {
  double shift[3];
  shift_of(d, shift);
  std::vector<_NODE *> listed;
  collect_motion_nodes(d, model->no_v_elements, model->v_elements, model->no_nodes, model->nodes, listed);
  for (_NODE *p : listed) {
    double out[3];
    // A border node of the deforming region moves by its weight (0 beside
    // fixed material, 1 beside rigid); a node of rigid elements alone by the
    // whole stroke.
    const double w = weight[p - model->nodes];
    // Weight -1 marks a node of no deforming element; it is turned into 1 here, as moved would
    // otherwise carry the node backwards by the whole stroke.
    if (free_node[p - model->nodes])
      get_deformed_position(&d, p, shift, weight, model->nodes, out);
    else
      moved(d, p, shift, w < 0.0 ? 1.0 : w, out);
    write(p, out);
  }
}

// Stops the run when the file cannot be opened, so callers use the result without a test.
FILE *open_for_writing(const char *name) {
  FILE *f = fopen_dir(name, "w");
  if (f == nullptr) {
    error_message("****  file %s cannot be opened **** \n", name);
    EXIT(1);
  }
  return f;
}

}  // namespace

// The order of the passes matters: nodes of deforming elements become FREE, then volume elements
// and last rigid sheets turn FREE nodes into BORDER. Since only a FREE node can change, the first
// claim holds. A node touched by rigid element 5 and fixed element 9 gets weight 1 from element 5,
// and element 9 passes it by.
void define_unknowns_deform_potential(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, int n_s,
                                      _S_ELEMENT *s_elements, double *weight, char *free_node) {
  enum { NONE = 0, FREE = 1, BORDER = 2 };
  std::vector<char> state(static_cast<size_t>(n_nodes), NONE);
  for (int i = 0; i < n_nodes; ++i) weight[i] = -1.0, free_node[i] = 0;
  auto index = [nodes](const _NODE *p) { return static_cast<size_t>(p - nodes); };
  for (int i = 0; i < n_elements; ++i)
    if (kind_of(elements[i]) == 2)
      for (int k = 0; k < v_element_type_no_nodes(elements[i].type); ++k) {
        state[index(elements[i].nodes[k])] = FREE;
        weight[index(elements[i].nodes[k])] = 0.0;
      }
  // A border node takes the weight of the first fixed or rigid element
  // around it, in element order.
  for (int i = 0; i < n_elements; ++i) {
    const int kind = kind_of(elements[i]);
    if (kind == 2) continue;
    for (int k = 0; k < v_element_type_no_nodes(elements[i].type); ++k) {
      const size_t j = index(elements[i].nodes[k]);
      if (state[j] != FREE) continue;
      state[j] = BORDER;
      weight[j] = kind == 1 ? 1.0 : 0.0;
    }
  }
  // A rigid sheet inside the deforming region moves its nodes as a rigid
  // element would.
  for (int i = 0; i < n_s; ++i) {
    // A sheet changes only nodes still FREE, so where it ends on fixed material the shared nodes
    // keep weight 0.
    const _S_ELEMENT &s = s_elements[i];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR || surface_motion_kind(s.property) != 1) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) {
      const size_t j = index(s.nodes[k]);
      if (state[j] != FREE) continue;
      state[j] = BORDER;
      weight[j] = 1.0;
    }
  }
  for (int i = 0; i < n_nodes; ++i) free_node[i] = state[static_cast<size_t>(i)] == FREE ? 1 : 0;
}

void get_deformed_position(_DEFORMED_MESH *entry, _NODE *node, const double shift[3], const double *weight,
                           const _NODE *nodes, double out[3]) {
  double p[3] = {node->x, node->y, node->z};
  for (int i = 0; i < entry->no_control_volumes; ++i) {
    _CONTROL_VOLUME &c = entry->control_volumes[i];
    // The box test spares the local-coordinate solution for volumes that cannot hold the node. It
    // does not prove the node inside, since a skewed element fills only part of its box.
    if (p[0] < c.x_min || p[0] > c.x_max || p[1] < c.y_min || p[1] > c.y_max || p[2] < c.z_min || p[2] > c.z_max)
      continue;
    double u = 0, v = 0, w = 0;
    get_local_coordinate(c.element, p, &u, &v, &w);
    // The margin of 0.001 accepts a node on a face whose computed coordinate comes out just over
    // 1.
    if (std::fabs(u) > 1.001 || std::fabs(v) > 1.001 || std::fabs(w) > 1.001) continue;
    double N[27];
    c.type->geometry_functions(u, v, w, N);
    double s = 0.0;
    for (int k = 0; k < c.type->no_nodes; ++k) {
      // Corners outside the deforming elements (-1) count as 0. In an 8-node brick with linear
      // functions each N is 1/8 at the centre, so four corners of weight 1 and four of weight 0
      // give s = 0.5, half the stroke.
      const double wk = weight[c.element->nodes[k] - nodes];
      s += N[k] * (wk < 0.0 ? 0.0 : wk);
    }
    moved(*entry, node, shift, s, out);
    return;
  }
  error_message("**** Node %d of the deforming region lies in no control volume of material %d. Job stops. ****\n",
                node->number, entry->control_volume_id);
  EXIT(1);
}

void generate_deformed_nodes(_MESHED_MODEL *model) {
  set_up_control_volumes(model);
  const int n = model->no_nodes;
  // At least one entry, so data() gives usable storage even for a model without nodes.
  std::vector<double> weight(static_cast<size_t>(n > 0 ? n : 1));
  std::vector<char> free_node(static_cast<size_t>(n > 0 ? n : 1));
  define_unknowns_deform_potential(model->no_v_elements, model->v_elements, n, model->nodes,
                                   model->no_input_s_elements, model->input_s_elements, weight.data(), free_node.data());
  set_deform_motion_to_nodes(model->no_v_elements, model->v_elements, n, model->nodes, model->no_input_s_elements,
                             model->input_s_elements);
  // Coordinates are divided by this: with UNIT 1 a value of 0.025 is written as 25.
  const double factor = input_mesh_file_type.UNIT == 1 ? 0.001 : 1.0;
  FILE *f = open_for_writing(name_deform_mesh);
  for (int k = 0; k < no_motions; ++k) {
    VUZAV_write_node_header(f);
    for_each_written_node(model, deformed_mesh[k], weight.data(), free_node.data(), [&](_NODE *p, double *out) {
      double xyz[3] = {out[0] / factor, out[1] / factor, out[2] / factor};
      VUZAV_write_node(f, p->number, xyz);
    });
    VUZAV_write_terminator2(f);
  }
  // Each motion's block has its own terminator; this further one follows the last block.
  VUZAV_write_terminator2(f);
  fclose_written(f, name_deform_mesh);
  // The first motion's flag decides for all motions. Here they share one node block, and the
  // coordinates go out without the division by factor.
  if (deformed_mesh[0].neutral_output != 0) {
    FILE *g = open_for_writing(name_deform_neutral);
    FEMAP_write_node_header(g);
    for (int k = 0; k < no_motions; ++k)
      for_each_written_node(model, deformed_mesh[k], weight.data(), free_node.data(),
                            [&](_NODE *p, double *out) { FEMAP_write_node(g, p->number, out); });
    FEMAP_write_terminator(g);
    fclose_written(g, name_deform_neutral);
  }
  // Only now, since the pass for the neutral file interpolates in these elements again.
  free_control_volume_elements();
}
