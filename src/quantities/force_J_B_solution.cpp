// J x B forces of the present solution: the post-processing pass with its
// regions, table and nodal values, the block of the force-harmonic record,
// the harmonic pass and the rotor force of the motion.
#include <vector>

#include "boundary/thin_conductors.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "dofs/solution_values.h"
#include "motion/motion_kinematics.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/force_J_B.h"
#include "quantities/force_to_nodes.h"
#include "quantities/point_current.h"
#include "quantities/thin_conductor_forces.h"
#include "sources/field_sources.h"

namespace {

bool conducting(const _V_ELEMENT *e) {
  return e->material != nullptr && (e->material->flags & MAT_FLAG_CURRENT_REGION) != 0;
}

bool wanted() { return print_out.FORCE_J_B != 0 || post_file_out.FORCE_J_B != 0; }

bool thin_conductors_take_part() { return calculation.STATIC == 0 && no_thin_conductor_elements != 0; }

// The force arrays of the thin-conductor set come with every call of a run
// that has them; a caller that passes none would print totals without the
// sheets' share.
void require_thin_conductor_array(const double *thin_element_forces) {
  if (thin_conductors_take_part() && thin_element_forces == nullptr) {
    error_message("*** Error: J x B forces: no array for the forces of the thin-conductor set. Job stops.\n");
    EXIT(1);
  }
}

// J at a point of a current-carrying element: the current of the conductor
// sources whose parts hold its material (DCCURR, SDEFCOIL, PHICOIL, ELMCUR,
// at their present amplitudes), else the eddy or conduction current of a
// conducting material, none of which flows in a static run without steady
// currents. The sources' loss totals are left as they are.
int present_current(const _V_ELEMENT *e, double u, double v, double w, double, void *, double *J) {
  double Q;
  if (current_density_of_field_sources(const_cast<_V_ELEMENT *>(e), u, v, w, 0.0, J, &Q) != CURRENT_NONE) return 1;
  if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0) return 0;
  if (e->material->sigma == nullptr) return 0;
  J_and_Q_in_a_v_element(const_cast<_V_ELEMENT *>(e), u, v, w, J, &Q);
  return 1;
}

// Edge values of B as the flux density of the element gives it: with the
// COIL source potential on source-coupled elements and in direct-current runs.
void present_edge_values(const _V_ELEMENT *e, void *, double *a) {
  const int with_source = (Direct_Current != 0 || (e->flags & 0xC0) != 0) ? 1 : 0;
  for (int j = 0; j < e->type->no_edges; j++) a[j] = edge_sign(e, j) * A_on_an_edge(with_source, e->edges[j]);
}

// The result system: its Cartesian counterpart for lever arms when it is
// cylindrical; nothing for the global system (or when global components are
// asked for).
struct Frame {
  const _COORDINATE *system = nullptr;
  _COORDINATE cartesian{};
  explicit Frame(bool result_system = true) {
    const _COORDINATE *c = result_system ? post_file_out.POST_COORDINATE : nullptr;
    if (c == nullptr || c->type == 0) return;
    system = c;
    cartesian = *c;
    if (cartesian.type == 2) cartesian.type = 1;
  }
};

// The element's centre, moved with its mesh's motion unless POST_FFT is set.
void element_centre(_V_ELEMENT *e, double *p) {
  for (int k = 0; k < 3; k++) p[k] = e->centre[k];
  if (post_file_out.POST_FFT == 0 && global_model != nullptr) move_point_global(p, get_motion_of_element(e));
}

// A sheet's centre where its mesh stands (the one mesh a global motion
// carries), as the volume elements' centres.
void sheet_centre(_S_ELEMENT *s, double *p) {
  global_position_in_s_element(s, p);
  if (post_file_out.POST_FFT == 0 && global_model != nullptr) move_point_global(p, get_motion_of_node(s->nodes[0]));
}

void node_position(_NODE *n, double *p) {
  p[0] = n->x, p[1] = n->y, p[2] = n->z;
  if (post_file_out.POST_FFT == 0) vector_rotation_at_node(p, n);
}

// The vector v (global components) at the global point p into the result
// system, in place; nothing without a result system.
void into_result_system(const Frame &frame, double *v, const double *p) {
  if (frame.system == nullptr) return;
  double out[3];
  local_vector(frame.system, v, out, p);
  for (int k = 0; k < 3; k++) v[k] = out[k];
}

// A force vector of the element turned with its motion and taken into the
// result system at its centre.
void to_result_frame(_V_ELEMENT *e, const Frame &frame, double *v) {
  if (post_file_out.POST_FFT == 0) vector_rotation_at_element(v, e);
  if (frame.system == nullptr) return;
  double p[3];
  element_centre(e, p);
  into_result_system(frame, v, p);
}

// Adds the force F (result-system components) at the global point p to the
// entry and the totals.
void add_to_entry(const Frame &frame, const double *F, const double *p, double *RF, double *RM, double *total,
                  double *torque) {
  double Fc[3] = {F[0], F[1], F[2]}, q[3] = {p[0], p[1], p[2]};
  if (frame.system != nullptr) {
    double g[3];
    global_vector(frame.system, F, g, p);
    local_vector(&frame.cartesian, g, Fc, p);
    local_position(&frame.cartesian, p, q);
  }
  const double t[3] = {q[1] * Fc[2] - q[2] * Fc[1], q[2] * Fc[0] - q[0] * Fc[2], q[0] * Fc[1] - q[1] * Fc[0]};
  for (int k = 0; k < 3; k++) {
    RF[k] += F[k];
    total[k] += F[k];
    RM[k] += t[k];
    torque[k] += t[k];
  }
}

// Step 4 of the pass: element forces of the conducting elements (turned and
// in the result system) and, with node output, the untransformed rows summed
// per node.
void element_forces_of_solution(const Frame &frame, double *element_forces, double *nodal_forces,
                                CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context) {
  double a[54], rows[27][3];
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    if (!conducting(el)) continue;
    double *f = &element_forces[3 * e];
    f[0] = f[1] = f[2] = 0.0;
    gather(el, context, a);
    element_J_B_matrix(el, a, current, context, rows);
    for (int j = 0; j < el->type->no_nodes; j++) {
      if (nodal_forces != nullptr)
        for (int k = 0; k < 3; k++) nodal_forces[3 * (el->nodes[j] - nodes) + k] += rows[j][k];
      double v[3] = {rows[j][0], rows[j][1], rows[j][2]};
      to_result_frame(el, frame, v);
      for (int k = 0; k < 3; k++) f[k] += v[k];
    }
  }
}

// Completion of the nodal forces for symmetry, averaged on request.
void nodal_symmetry(double *nodal_forces) {
  int *k = int_allocate(no_nodes, "flag in force_symmerry");
  force_symmetry(nodal_forces, k);
  if (post_file_out.jxb_force_averaged == 1)
    for (int n = 0; n < no_nodes; n++)
      if (k[n] != 0)
        for (int c = 0; c < 3; c++) nodal_forces[3 * n + c] /= k[n];
  FREE(&k, "flags");
}

// Step 9: each node's force turned with its motion and taken into the
// result system at its position.
void nodal_to_result_frame(const Frame &frame, double *nodal_forces) {
  for (int n = 0; n < no_nodes; n++) {
    double *F = &nodal_forces[3 * n];
    if (post_file_out.POST_FFT == 0) vector_rotation_at_node(F, &nodes[n]);
    if (frame.system == nullptr) continue;
    double p[3];
    node_position(&nodes[n], p);
    into_result_system(frame, F, p);
  }
}

const _THIN_CONDUCTOR_ELEMENT_SET &thin_set() {
  if (thin_conductor_set == nullptr) {
    error_message("*** Error: the thin-conductor set is not made. Job stops.\n");
    EXIT(1);
  }
  return *thin_conductor_set;
}

// Step 6: the forces of the thin-conductor set in global components and,
// with node output, their rows summed per node.
void thin_conductor_forces_of_solution(double *thin_forces, double *nodal_forces) {
  double rows[3 * 9 + 1];
  const _THIN_CONDUCTOR_ELEMENT_SET &set = thin_set();
  for (int k = 0; k < set.no_elements; k++) {
    _THIN_CONDUCTOR_ELEMENT *tc = &set.elements[k];
    _S_ELEMENT *s = tc->s_element;
    force_J_B_on_thin_conductor_element(tc, rows);
    double *f = &thin_forces[3 * k];
    f[0] = f[1] = f[2] = 0.0;
    for (int j = 0; j < s->type->no_nodes; j++)
      for (int c = 0; c < 3; c++) {
        f[c] += rows[3 * j + c];
        if (nodal_forces != nullptr) nodal_forces[3 * (s->nodes[j] - nodes) + c] += rows[3 * j + c];
      }
    // Turned with the sheet's mesh, as the volume elements' forces.
    if (post_file_out.POST_FFT == 0) vector_rotation_at_node(f, s->nodes[0]);
  }
}

// The thin-conductor forces taken into the result system at each surface
// element's centre.
void thin_forces_to_result_frame(const Frame &frame, double *thin_forces) {
  if (frame.system == nullptr) return;
  const _THIN_CONDUCTOR_ELEMENT_SET &set = thin_set();
  for (int k = 0; k < set.no_elements; k++) {
    double *f = &thin_forces[3 * k];
    double p[3];
    sheet_centre(set.elements[k].s_element, p);
    into_result_system(frame, f, p);
  }
}

// Regions and totals from the element forces (and those of the thin-conductor
// set when given); the table when printing.
void regions_and_table(const Frame &frame, double *element_forces, const double *thin_forces = nullptr,
                       const double *fixed_total = nullptr) {
  const int entries = no_mat_properties + no_smat_properties;
  double *RF = real_allocate(3ul * entries, "force_to_region in force_J_B");
  double *RM = real_allocate(3ul * entries, "torque_by_force_to_region in force_J_B");
  double total[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    if (!conducting(el)) continue;
    const int m = static_cast<int>(el->material - mat_properties);
    double p[3];
    element_centre(el, p);
    add_to_entry(frame, &element_forces[3 * e], p, &RF[3 * m], &RM[3 * m], total, torque);
  }
  for (int k = 0; thin_forces != nullptr && k < thin_conductor_set->no_elements; k++) {
    _S_ELEMENT *s = thin_conductor_set->elements[k].s_element;
    const int m = no_mat_properties + static_cast<int>(s->property - smat_properties);
    double p[3];
    sheet_centre(s, p);
    add_to_entry(frame, &thin_forces[3 * k], p, &RF[3 * m], &RM[3 * m], total, torque);
  }
  if (fixed_total != nullptr)
    for (int k = 0; k < 3; k++) {
      total[k] = fixed_total[k];
      torque[k] = fixed_total[3 + k];
    }
  if (print_out.FORCE_J_B != 0 && post_file_out.AVERAGE == 0)
    print_force_J_B_table(ffile_print_out->fp, total, RF, torque, RM, post_file_out.WIDE);
  FREE(&RF, "force_to_region");
  FREE(&RM, "torque_by_force_to_region");
}

}  // namespace

void force_J_B(double *element_forces, double *thin_element_forces, double *nodal_forces,
               CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context) {
  if (!wanted()) return;
  const Frame frame;
  const bool node_out = post_file_out.NODE_OUT != 0 && nodal_forces != nullptr;
  if (node_out)
    for (int i = 0; i < 3 * no_nodes; i++) nodal_forces[i] = 0.0;
  element_forces_of_solution(frame, element_forces, node_out ? nodal_forces : nullptr, current, gather, context);
  // The sheets' shell currents are those of the present solution.
  require_thin_conductor_array(thin_element_forces);
  const bool thin = thin_conductors_take_part();
  if (thin) {
    thin_conductor_forces_of_solution(thin_element_forces, node_out ? nodal_forces : nullptr);
    thin_forces_to_result_frame(frame, thin_element_forces);
  }
  regions_and_table(frame, element_forces, thin ? thin_element_forces : nullptr);
  if (node_out) {
    nodal_symmetry(nodal_forces);
    nodal_to_result_frame(frame, nodal_forces);
  }
}

void force_J_B(double *element_forces, double *thin_element_forces, double *nodal_forces) {
  if (!wanted()) return;
  force_J_B(element_forces, thin_element_forces, nodal_forces, present_current, present_edge_values, nullptr);
}

void force_J_B2(double *element_forces, double *thin_element_forces, double *nodal_forces, _FFILE *file,
                CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context) {
  // The record holds global components: the harmonic pass takes each
  // harmonic into the result system once, as the transform is linear.
  const Frame frame(false);
  const bool node_out = post_file_out.NODE_OUT != 0 && nodal_forces != nullptr;
  if (node_out)
    for (int i = 0; i < 3 * no_nodes; i++) nodal_forces[i] = 0.0;
  element_forces_of_solution(frame, element_forces, node_out ? nodal_forces : nullptr, current, gather, context);
  // The sheets' forces in global components; the harmonic pass takes them
  // into the result system.
  require_thin_conductor_array(thin_element_forces);
  const bool thin = thin_conductors_take_part();
  if (thin) thin_conductor_forces_of_solution(thin_element_forces, node_out ? nodal_forces : nullptr);
  if (node_out) nodal_symmetry(nodal_forces);
  if (no_thin_conductor_elements > 0 && thin_element_forces != nullptr) {
    if (!thin)
      for (int i = 0; i < 3 * no_thin_conductor_elements; i++) thin_element_forces[i] = 0.0;
    blocked_write(thin_element_forces, sizeof(double), 3ul * no_thin_conductor_elements, file);
  }
  blocked_write(element_forces, sizeof(double), 3ul * no_v_elements, file);
  if (node_out) blocked_write(nodal_forces, sizeof(double), 3ul * no_nodes, file);
}

void force_J_B2(double *element_forces, double *thin_element_forces, double *nodal_forces, _FFILE *file) {
  force_J_B2(element_forces, thin_element_forces, nodal_forces, file, present_current, present_edge_values,
             nullptr);
}

void force_J_B_fft(double *element_forces, double *thin_element_forces, double *nodal_forces) {
  force_J_B_fft_with_total(element_forces, thin_element_forces, nodal_forces, nullptr);
}

void J_B_total_in_fixed_frame(const double *element_forces, const double *thin_element_forces, double *total) {
  const Frame frame;
  const int entries = no_mat_properties + no_smat_properties;
  std::vector<double> RF(3ul * (entries > 0 ? entries : 1)), RM(RF.size());
  for (int k = 0; k < 6; k++) total[k] = 0.0;
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    if (!conducting(el)) continue;
    const int m = static_cast<int>(el->material - mat_properties);
    double F[3] = {element_forces[3 * e], element_forces[3 * e + 1], element_forces[3 * e + 2]};
    double p[3] = {el->centre[0], el->centre[1], el->centre[2]};
    if (global_model != nullptr) move_point_global(p, get_motion_of_element(el));
    vector_rotation_at_element(F, el);
    into_result_system(frame, F, p);
    add_to_entry(frame, F, p, &RF[3 * m], &RM[3 * m], total, total + 3);
  }
  const bool thin = thin_conductors_take_part() && thin_element_forces != nullptr;
  for (int k = 0; thin && k < thin_conductor_set->no_elements; k++) {
    _S_ELEMENT *s = thin_conductor_set->elements[k].s_element;
    const int m = no_mat_properties + static_cast<int>(s->property - smat_properties);
    double p[3], F[3] = {thin_element_forces[3 * k], thin_element_forces[3 * k + 1], thin_element_forces[3 * k + 2]};
    global_position_in_s_element(s, p);
    into_result_system(frame, F, p);
    add_to_entry(frame, F, p, &RF[3 * m], &RM[3 * m], total, total + 3);
  }
}

void force_J_B_fft_with_total(double *element_forces, double *thin_element_forces, double *nodal_forces,
                              const double *fixed_total) {
  if (!wanted()) return;
  require_thin_conductor_array(thin_element_forces);
  const bool thin = thin_conductors_take_part();
  const Frame frame;
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    if (conducting(el)) to_result_frame(el, frame, &element_forces[3 * e]);
  }
  if (thin) thin_forces_to_result_frame(frame, thin_element_forces);
  regions_and_table(frame, element_forces, thin ? thin_element_forces : nullptr, fixed_total);
  if (post_file_out.NODE_OUT != 0 && nodal_forces != nullptr) nodal_to_result_frame(frame, nodal_forces);
}

void calculate_force_J_B_in_rotor(double *force, double *torque, CURRENT_DENSITY_FUNCTION current,
                                  J_B_VALUES_GATHER gather, void *context) {
  calculate_force_J_B_in_rotor_meshes(1u << 1, force, torque, current, gather, context);
}

namespace {

// The sheets of the meshes with their sides, made for the solve's J x B
// forces of rotor meshes (the output's set serves the output).
_THIN_CONDUCTOR_ELEMENT_SET *solve_sheets = nullptr;

// Adds the J x B force and torque of the sheets of the rotor meshes whose
// bits are set in meshes, on the present solution, each turned and placed
// where its mesh stands.
void add_rotor_sheet_forces(unsigned meshes, double *force, double *torque) {
  _THIN_CONDUCTOR_ELEMENT_SET *set = solve_sheets != nullptr ? solve_sheets : thin_conductor_set;
  if (set == nullptr || calculation.STATIC != 0 || Direct_Current != 0) return;
  double rows[3 * 9 + 1];
  for (int k = 0; k < set->no_elements; k++) {
    _THIN_CONDUCTOR_ELEMENT *tc = &set->elements[k];
    _S_ELEMENT *s = tc->s_element;
    const int mesh = mesh_no_of_node(s->nodes[0]);
    if (mesh < 1 || mesh > 7 || ((meshes >> mesh) & 1u) == 0 || s->type->no_nodes > 9) continue;
    force_J_B_on_thin_conductor_element(tc, rows);
    double F[3] = {0, 0, 0};
    for (int j = 0; j < s->type->no_nodes; j++)
      for (int c = 0; c < 3; c++) F[c] += rows[3 * j + c];
    vector_rotation_at_node(F, s->nodes[0]);
    double p[3];
    global_position_in_s_element(s, p);
    if (global_model != nullptr) move_point_global(p, get_motion_of_node(s->nodes[0]));
    for (int c = 0; c < 3; c++) force[c] += F[c];
    torque[0] += p[1] * F[2] - p[2] * F[1];
    torque[1] += p[2] * F[0] - p[0] * F[2];
    torque[2] += p[0] * F[1] - p[1] * F[0];
  }
}

}  // namespace

void keep_sheets_for_rotor_forces(bool keep) {
  if (!keep) {
    free_thin_conductor_set(solve_sheets);
    solve_sheets = nullptr;
    return;
  }
  if (solve_sheets == nullptr && no_thin_conductor_elements != 0 && global_model != nullptr)
    solve_sheets = set_thin_conductor_set(global_model);
}

void calculate_force_J_B_in_rotor_meshes(unsigned meshes, double *force, double *torque,
                                         CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context) {
  for (int k = 0; k < 3; k++) force[k] = torque[k] = 0.0;
  // The sheets take the present solution, which the given functions read
  // in every caller.
  add_rotor_sheet_forces(meshes, force, torque);
  double a[54], rows[27][3];
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    const int mesh = mesh_no_of_element(el);
    if (!conducting(el) || mesh < 1 || mesh > 7 || ((meshes >> mesh) & 1u) == 0) continue;
    gather(el, context, a);
    element_J_B_matrix(el, a, current, context, rows);
    double F[3] = {0, 0, 0};
    for (int j = 0; j < el->type->no_nodes; j++)
      for (int k = 0; k < 3; k++) F[k] += rows[j][k];
    vector_rotation_at_element(F, el);
    double p[3] = {el->centre[0], el->centre[1], el->centre[2]};
    if (global_model != nullptr) move_point_global(p, get_motion_of_element(el));
    for (int k = 0; k < 3; k++) force[k] += F[k];
    torque[0] += p[1] * F[2] - p[2] * F[1];
    torque[1] += p[2] * F[0] - p[0] * F[2];
    torque[2] += p[0] * F[1] - p[1] * F[0];
  }
}

void calculate_force_J_B_in_rotor(double *force, double *torque) {
  calculate_force_J_B_in_rotor(force, torque, present_current, present_edge_values, nullptr);
}

void calculate_force_J_B_in_rotor_meshes(unsigned meshes, double *force, double *torque) {
  calculate_force_J_B_in_rotor_meshes(meshes, force, torque, present_current, present_edge_values, nullptr);
}
