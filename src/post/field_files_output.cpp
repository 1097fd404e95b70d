/*
 * Writes one output step of the electric field and one of the displacements, through the shared
 * output_file_type writer, and reports how many values some outputs take. Both writers run in the
 * same order: declare the storage bounds, open the step, write a header and its rows, terminate
 * the block, then close the step in one of two ways chosen by post_data_file. Electric values are
 * computed per volume element and averaged at nodes. Displacements come from the motions of moving
 * meshes or from stored reference positions of deforming ones, and the set of output nodes is
 * cached between steps.
 */
#include "post/field_files_output.h"

#include <cmath>
#include <vector>

#include "coils/coil_geometry_output.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "materials/tensor.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "mesh/v_element_faces.h"
#include "motion/deformed_mesh.h"
#include "motion/motion.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "motion/motion_kinematics.h"
#include "quantities/J_and_Q_in_a_v_element.h"

namespace {

// Elements without a material are left out here, so code behind this filter, such as
// flux_density_of, can dereference e->material.
bool field_output_element(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double field_length(const double v[3]) { return std::sqrt(dot(v, v)); }

// D = eps E at a point of the element; a material without permittivity gives 0.
void flux_density_of(const _V_ELEMENT *e, const double E[3], const double position[3], double D[3]) {
  if (e->material->eps == nullptr) {
    D[0] = D[1] = D[2] = 0.0;
    return;
  }
  tensor_vector(e->material->eps, E, position, D);
}

}  // namespace

void output_electric_file(FILE *file, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  const bool field = post_file_out.E == 2;  // else D
  // These are upper bounds, taken before filtering: elements rejected by field_output_element and
  // nodes that no output element touches get no row.
  w.set_stored_area(no_v_elements, 5, no_nodes, 5, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, data_E_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - EX, EY, EZ, |E|";
    w.write_eval_header(file, step, data_E_E, time, label, 5);
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!field_output_element(*e)) continue;
      const double *c = e->type->center;
      // The field is evaluated at local element coordinates, while the permittivity tensor is
      // evaluated at a position in space, hence the separate call to point_in_v_element.
      double E[3], D[3], position[3];
      E_in_a_v_element(e, c[0], c[1], c[2], E);
      point_in_v_element(e, c[0], c[1], c[2], position);
      flux_density_of(e, E, position, D);
      const double *shown = field ? E : D;
      // The fifth value is the energy density D.E/2 whichever field is shown, which is why E and D
      // are both computed. With E = (2, 0, 0) and D = (6, 0, 0) the row is 2, 0, 0, 2, 6 for E and
      // 6, 0, 0, 6, 6 for D.
      double values[5] = {shown[0], shown[1], shown[2], field_length(shown), 0.5 * dot(D, E)};
      w.write_eval_data(file, e->number, 5, values, (post_data_file == 4 ? 300 : 0) + e->type->no_nodes);
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0) {
    // At least one entry is requested, so a model without nodes does not ask for an empty array.
    const unsigned long nn = static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1);
    double *sums[3] = {real_allocate(nn, "E_at_nodes[ixyz]"), real_allocate(nn, "E_at_nodes[ixyz]"),
                       real_allocate(nn, "E_at_nodes[ixyz]")};
    int *no_summations = int_allocate(nn, "no_summations");
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!field_output_element(*e)) continue;
      const double *c = e->type->center;
      double centre[3];
      // The permittivity is taken at the element centre for all nodes of the element, while E
      // below is taken at each node.
      point_in_v_element(e, c[0], c[1], c[2], centre);
      for (int k = 0; k < e->type->no_nodes; ++k) {
        const double *local = e->type->node_local_coordinates[k];
        double E[3], D[3];
        E_in_a_v_element(e, local[0], local[1], local[2], E);
        flux_density_of(e, E, centre, D);
        const double *shown = field ? E : D;
        // Pointer difference into the global nodes array gives the index shared by the sums, the
        // counts and the row loop below. It needs e->nodes to point into that array.
        const long at = e->nodes[k] - nodes;
        for (int j = 0; j < 3; ++j) sums[j][at] += shown[j];
        ++no_summations[at];
      }
    }
    char label[] = "NODE - EX, EY, EZ, |E|, PHI";
    w.write_nval_header(file, step, data_E_N, time, label, 5);
    for (int i = 0; i < no_nodes; ++i) {
      // A node touched by no output element has no average; skipping it also avoids a division by
      // zero.
      if (no_summations[i] == 0) continue;
      double v[3];
      // Plain average over the adjoining output elements, not weighted by their size:
      // contributions 2 and 4 give 3. The length is taken from the averaged vector, so 1 and -1
      // give 0, not 1.
      for (int j = 0; j < 3; ++j) v[j] = sums[j][i] / no_summations[i];
      double values[5] = {v[0], v[1], v[2], field_length(v), V_at_a_node(&nodes[i], 0.0)};
      w.write_nval_data(file, nodes[i].number, 5, values);
    }
    w.write_terminator2(file);
    for (double *&s : sums) FREE(&s, "E_at_nodes[ixyz]");
    FREE(&no_summations, "no_summations");
  }
  if (post_data_file == 4) {
    const bool elements = post_file_out.ELEM_OUT != 0, nodes_out = post_file_out.NODE_OUT != 0;
    DUDIV_end_step(file, time, {{elements, data_E_E, 95, 0}, {nodes_out, data_E_N, 93, 0},
                                {nodes_out, data_QSurfacevol2_E, 92, 4}});
  } else {
    char tag[] = "ELEC";
    w.post_data_output(file, step, tag, 170, 2, time);
  }
  // Pushes the finished step out of the stdio buffer, so it can be read while the run goes on.
  fflush(file);
}

// The other side of sliding faces (DISP other than 1) exists in sliding
// runs only. The phases of an AC run are phases of one model whose moving
// meshes stand where their motions put them at time 0: each phase gets
// those displacements.
const char *displacement_output_undefined() {
  if (post_file_out.DISP == 0 || calculation.MOTION != 1) return nullptr;
  if (post_file_out.DISP == 1) return nullptr;
  if (calculation.coil_motion == 1 && calculation.sliding_motion == 0 && calculation.mesh_motion == 0)
    return "the displacement seen from the other side of sliding faces (DISP -1) is not defined in a run without "
           "sliding faces: a moving coil has no other side, its nodes move by their own motion. Set DISP 1 for "
           "those displacements.";
  return nullptr;
}

namespace {

// The nodes of the output elements (volume elements and, where sheets carry
// currents, thin-conductor elements), marked once; the count of incidences
// bounds the rows of a step.
struct DisplacementNodes {
  std::vector<unsigned char> marked;
  // Counts a node once per element that uses it, so it can exceed the number of marked nodes: two
  // 8-node bricks sharing a face give 16 incidences for 12 nodes.
  int incidences = 0;
};

const DisplacementNodes &displacement_nodes() {
  static DisplacementNodes d;
  // The marks are rebuilt only when the number of nodes differs from that of the last call. A
  // change of elements or of material output flags with the same node count keeps the old marks.
  if (static_cast<int>(d.marked.size()) == no_nodes) return d;
  d.marked.assign(static_cast<size_t>(no_nodes), 0);
  d.incidences = 0;
  auto mark = [&](_NODE *const *element_nodes, int count) {
    for (int j = 0; j < count; ++j) {
      d.marked[static_cast<size_t>(element_nodes[j] - nodes)] = 1;
      ++d.incidences;
    }
  };
  for (int e = 0; e < no_v_elements; ++e)
    if (field_output_element(v_elements[e])) mark(v_elements[e].nodes, v_elements[e].type->no_nodes);
  if (calculation.STATIC == 0)
    for (int i = 0; i < no_input_s_elements; ++i) {
      const _S_ELEMENT &s = input_s_elements[i];
      if (s.property_type == S_ELEMENT_THIN_CONDUCTOR && s.property != nullptr && (s.property->flags & 1u) != 0)
        mark(s.nodes, s.type->no_nodes);
    }
  return d;
}

// Nodes of moving meshes (a global motion, sliding rotors): DISP 1 their
// displacement by the motion of their own mesh, other values minus that of
// the mesh across the sliding faces.
void write_moving_mesh_displacements(FILE *file, const _FILE_TYPE &w, const DisplacementNodes &d) {
  const bool own = post_file_out.DISP == 1;
  for (int i = 0; i < no_nodes; ++i) {
    if (d.marked[static_cast<size_t>(i)] == 0) continue;
    _NODE *node = &nodes[i];
    const _MOTION *m = own ? get_motion_of_node(node) : get_stator_motion_of_node(node);
    // A node without a motion on the chosen side gets no row, rather than a row of zeros.
    if (m == nullptr) continue;
    // move_point_global works on the array it is given, so the starting point is kept apart for
    // the difference.
    double at[3] = {node->x, node->y, node->z}, moved[3] = {node->x, node->y, node->z};
    move_point_global(moved, m);
    const double sign = own ? 1.0 : -1.0;
    // A motion that takes x from 1.0 to 1.2 gives 0.2 with DISP 1 and -0.2 otherwise, since from
    // the other side the node appears to move backwards.
    double u[3] = {sign * (moved[0] - at[0]), sign * (moved[1] - at[1]), sign * (moved[2] - at[2])};
    w.write_disp_data(file, node->number, u);
  }
}

}  // namespace

// The displacements from where the mesh and the coils were read: of the
// nodes of moving meshes (coil motion, sliding rotors) or of the deforming
// nodes, then of the coils' drawing nodes.
void output_displacement_file(FILE *file, int step, double time) {
  const _FILE_TYPE &w = output_file_type;
  int coil_elements = 0, coil_nodes = 0;
  count_coil_data(&coil_elements, &coil_nodes);
  const bool deforming = calculation.mesh_motion == 1;
  // With both coil and mesh motion this is false, so the node rows come from the deformed meshes
  // alone and no node is written a second time from its rigid motion.
  const bool moving_mesh = (calculation.coil_motion == 1 && !deforming) ||
                           (calculation.sliding_motion == 1 && calculation.coil_motion == 0);
  // The row bound has to be known before the step is opened: coil drawing nodes plus either the
  // deformed meshes' nodes or the incidences of the output elements.
  int capacity = coil_nodes;
  if (deforming)
    for (int m = 0; deformed_mesh != nullptr && m < no_motions; ++m) capacity += deformed_mesh[m].no_nodes;
  else
    capacity += displacement_nodes().incidences;
  w.set_stored_area(0, 0, capacity, 3, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, data_Displacement_N, time);
  char label[] = "DISP - DX, DY, DZ, - NODAL";
  w.write_DISP_header(file, step, data_Displacement_N, time, label, 3);
  if (moving_mesh) write_moving_mesh_displacements(file, w, displacement_nodes());
  for (int m = 0; deforming && deformed_mesh != nullptr && m < no_motions; ++m) {
    const _DEFORMED_MESH &d = deformed_mesh[m];
    for (int j = 0; d.nodes != nullptr && j < d.no_nodes; ++j) {
      double reference[3] = {d.nodes1[3 * j], d.nodes1[3 * j + 1], d.nodes1[3 * j + 2]};
      // For a motion with phi_time the reference is held in cylindrical coordinates and must
      // become Cartesian before it is subtracted from the node's x, y, z. The conversion changes
      // the local copy, so nodes1 stays intact for later steps.
      if (d.motion->phi_time != nullptr)
        translate_rtz_to_xyz(d.motion->coordinate != nullptr ? d.motion->coordinate : &GLOBAL_COORD, reference);
      const _NODE *p = d.nodes[j];
      double u[3] = {p->x - reference[0], p->y - reference[1], p->z - reference[2]};
      w.write_disp_data(file, p->number, u);
    }
  }
  // The coil rows belong to the same block as the node rows, so they must come before the
  // terminator.
  output_coil_displacement(file, w);
  w.write_terminator2(file);
  if (post_data_file == 4) {
    DUDIV_end_step(file, time, {{post_file_out.NODE_OUT != 0, data_Displacement_N, 93, 0}});
  } else {
    char tag[] = "DISP";
    w.post_data_output(file, step, tag, 100, 1, time);
  }
  fflush(file);
}

int output_displacement_data_no() { return post_file_out.DISP != 0 ? 4 : 0; }

// Element and nodal output count 4 values each, so the result is 0, 4 or 8; without impedance
// elements it is 0 whatever was requested.
int output_surface_current_data_no() {
  if (post_file_out.CURRENT == 0 || no_impedance_elements == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 4 : 0) + (post_file_out.NODE_OUT != 0 ? 4 : 0);
}
