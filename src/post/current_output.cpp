/*
 * Turns the currents derived from the present solution into element and node rows of the result
 * files: per time step, as the magnitude of one harmonic, or for impedance surfaces. Each writer
 * walks the volume or surface elements once per state, writes an element row as it goes, and
 * meanwhile sums the values at each element's nodes. The node block follows from the means of
 * those sums, so it can only be written after the walk. The writers share one output object and
 * its sequence: stored area, step, element header, element rows, terminator, then the node block
 * and the closing call of the step.
 */
#include "post/current_output.h"

#include <cmath>

#include "boundary/impedance_boundary.h"
#include "boundary/thin_conductors.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "mesh/s_elements.h"
#include "dofs/solution_values.h"
#include "mesh/v_element_faces.h"
#include "post/field_files_output.h"
#include "post/magnetic_output.h"
#include "post/moving_mesh_vectors.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "quantities/post_vectors.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "sources/field_sources.h"
#include "sources/DC_current.h"
#include "sources/internal_current.h"

namespace {

// Tests the material pointer first, so an element without a material is left out instead of being
// dereferenced.
bool output_element(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The sources' loss totals, kept aside while a writer evaluates currents.
struct SavedLosses {
  // Owned by this object and freed in its destructor, so a copy would free it twice. At least one
  // value is allocated, even without sources.
  double *values = nullptr;
  SavedLosses() {
    const int n = field_sources.no_field_sources;
    values = real_allocate(static_cast<unsigned long>(n > 0 ? n : 1), "joule_loss of field sources");
    for (int k = 0; k < n; ++k) values[k] = field_sources.data[k]->joule_loss;
  }
  // Puts the totals back when the writer's scope ends, so that whatever its current evaluations
  // did to joule_loss is dropped. The loop reads the source count again: it must not have grown
  // since the constructor ran.
  ~SavedLosses() {
    for (int k = 0; k < field_sources.no_field_sources; ++k) field_sources.data[k]->joule_loss = values[k];
    FREE(&values, "joule_loss of field sources");
  }
};

// Calls f(s) for every thin-conductor element selected for output, in runs
// whose sheets carry currents.
template <class F>
void for_each_output_sheet(F f) {
  // Without sheets, or in a static run, f is never called and the writers go on with volume rows
  // alone.
  if (no_thin_conductor_elements == 0 || calculation.STATIC != 0) return;
  for (int i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR || s->property == nullptr || (s->property->flags & 1u) == 0)
      continue;
    // Calls come in the order of input_s_elements. The spectrum writer relies on two walks giving
    // the same order, because it pairs their results by a running row number.
    f(s);
  }
}

// Sums of J and Q per node with the number of contributions, indexed by the position in the nodes
// array and not by the node's number. Owns its arrays, so it is passed by reference.
struct NodeSums {
  double *J[3];
  double *Q;
  int *count;
  explicit NodeSums(unsigned long n) {
    for (double *&j : J) j = real_allocate(n, "J_at_nodes[ixyz]");
    Q = real_allocate(n, "Q_at_nodes");
    count = int_allocate(n, "no_summations");
  }
  ~NodeSums() {
    for (double *&j : J) FREE(&j, "J_at_nodes[ixyz]");
    FREE(&Q, "Q_at_nodes");
    FREE(&count, "no_summations");
  }
  void clear(int n) {
    for (int i = 0; i < n; ++i) J[0][i] = J[1][i] = J[2][i] = Q[i] = 0.0, count[i] = 0;
  }
  // Each call counts as one contribution with equal weight, whatever the size of the element it
  // comes from.
  void add(long i, const double j[3], double q) {
    for (int k = 0; k < 3; ++k) J[k][i] += j[k];
    Q[i] += q;
    ++count[i];
  }
  // Divides by count[i], so callers must first skip nodes whose count is 0.
  void mean(long i, double j[3]) const {
    for (int k = 0; k < 3; ++k) j[k] = J[k][i] / count[i];
  }
};

// The node block of a current file: for every node that collected values,
// the mean J and |J| (columns 4), then the mean Q (5), then the node's V (6).
void write_node_means(FILE *file, int step, int data, double time, char *label, int columns, const NodeSums &sums) {
  _FILE_TYPE &w = output_file_type;
  w.write_nval_header(file, step, data, time, label, columns);
  for (int i = 0; i < no_nodes; ++i) {
    // A node that no current-carrying element touched gets no row at all, rather than a row of
    // zeros; this also keeps the divisions below away from a zero count.
    if (sums.count[i] == 0) continue;
    double J[3];
    sums.mean(i, J);
    // |J| is the length of the mean vector, not the mean of the lengths: contributions (1,0,0) and
    // (-1,0,0) give 0, not 1. The row always holds six values, of which the first `columns` are
    // asked for, so with 4 the Q entry is not requested.
    double values[6] = {J[0], J[1], J[2], length(J), sums.Q[i] / sums.count[i], 0.0};
    if (columns == 6) values[5] = V_at_a_node(&nodes[i], 0.0);
    w.write_nval_data(file, nodes[i].number, columns, values);
  }
  w.write_terminator2(file);
}

}  // namespace

// Writes one step of J and Q: volume elements first, then sheets in the same element block, then
// the node means. Both kinds of element add to the same sums, so a node shared by a sheet and a
// volume element gets one mean over both.
void output_current_file(FILE *file, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  // The sixth column, the node's V, is added only for steady-current runs with the phi option.
  const int node_columns = (calculation.STEADY_CURRENT != 0 && Phi_option != 0) ? 6 : 5;
  const bool elements_out = post_file_out.ELEM_OUT != 0, nodes_out = post_file_out.NODE_OUT != 0;
  // For file type 4 the row code is a base plus the node count: an 8-node volume element gives 308
  // and a 4-node sheet, whose base is 200, gives 204. Other types get the bare node count.
  const int elem_code_base = post_data_file == 4 ? 300 : 0;
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, 5, no_nodes, node_columns, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  SavedLosses losses;
  NodeSums sums(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1));
  w.write_step(file, step, data_J_E, time);
  if (elements_out) {
    char label[] = "ELEMENT - JX, JY, JZ, |J|, Q";
    w.write_eval_header(file, step, data_J_E, time, label, 5);
  }
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!output_element(*e)) continue;
    if (elements_out) {
      const double *c = e->type->center;
      double J[3], Q;
      // An element that reports CURRENT_NONE writes no row, so the block can hold fewer rows than
      // there are output elements.
      if (current_density_of_distributed_type(e, c[0], c[1], c[2], 0.0, J, &Q) != CURRENT_NONE) {
        element_vector_where_mesh_stands(e, J);
        if (post_coordinate_set() != 0) {
          double position[3];
          point_in_v_element(e, c[0], c[1], c[2], position);
          // The position is moved along with the vector before the change of coordinates, since
          // to_post_coordinate takes both and they have to belong to the same place of the mesh.
          element_position_where_mesh_stands(e, position);
          to_post_coordinate(J, position);
        }
        double values[5] = {J[0], J[1], J[2], length(J), Q};
        w.write_eval_data(file, e->number, 5, values, elem_code_base + e->type->no_nodes);
      }
    }
    if (nodes_out) {
      for (int k = 0; k < e->type->no_nodes; ++k) {
        const double *local = e->type->node_local_coordinates[k];
        double J[3], Q;
        // Elements without current are not counted, so they do not dilute the mean: a node with J
        // of 6 and 4 from two conductors and an air neighbour gets 5, not 10/3.
        if (current_density_of_distributed_type(e, local[0], local[1], local[2], 0.0, J, &Q) == CURRENT_NONE)
          continue;
        _NODE *node = e->nodes[k];
        node_vector_where_mesh_stands(node, J);
        double position[3] = {node->x, node->y, node->z};
        node_position_where_mesh_stands(node, position);
        to_post_coordinate(J, position);
        // The vector is added after it was turned and converted, so the mean is formed from
        // components in the output system.
        sums.add(node - nodes, J, Q);
      }
    }
  }
  for_each_output_sheet([&](_S_ELEMENT *s) {
    if (elements_out) {
      double uv[2] = {s->type->center[0], s->type->center[1]}, J[3], Q;
      J_and_Q_in_a_thin_conductor_element(s, uv, J, &Q);
      // Where the sheet's mesh stands, as the volume elements' vectors.
      node_vector_where_mesh_stands(s->nodes[0], J);
      if (post_coordinate_set() != 0) {
        double position[3];
        position_in_s_element(s, s_nodal_shape_function, position);
        node_position_where_mesh_stands(s->nodes[0], position);
        to_post_coordinate(J, position);
      }
      double values[5] = {J[0], J[1], J[2], length(J), Q};
      w.write_eval_data(file, s->number, 5, values, (post_data_file == 4 ? 200 : 0) + s->type->no_nodes);
    }
    if (nodes_out)
      for (int k = 0; k < s->type->no_nodes; ++k) {
        double uv[2] = {s->type->node_local_coordinates[k][0], s->type->node_local_coordinates[k][1]}, J[3], Q;
        J_and_Q_in_a_thin_conductor_element(s, uv, J, &Q);
        _NODE *node = s->nodes[k];
        node_vector_where_mesh_stands(node, J);
        double position[3] = {node->x, node->y, node->z};
        node_position_where_mesh_stands(node, position);
        to_post_coordinate(J, position);
        sums.add(node - nodes, J, Q);
      }
  });
  // Closed only here because the sheet rows belong to the same element block as the volume rows.
  if (elements_out) w.write_terminator2(file);
  if (nodes_out) {
    char label[] = "NODE - JX, JY, JZ, |J|, Q";
    write_node_means(file, step, data_J_N, time, label, node_columns, sums);
  }
  if (post_data_file == 4) {
    // The last number of each entry agrees with the place of the quantity in the rows written
    // above: J starts at index 0, Q stands at index 4.
    DUDIV_end_step(file, time, {{elements_out, data_J_E, 95, 0}, {elements_out, data_Q_E, 94, 4},
                                {nodes_out, data_J_N, 93, 0}, {nodes_out, data_Q_N, 92, 4}});
  } else {
    char tag[] = "CURR";
    w.post_data_output(file, step, tag, 10, 2, time);
  }
  fflush(file);
}

// Writes the magnitude of J for one harmonic, given as `rows` pairs of values. The currents are
// evaluated twice, once from each part of the pair, and the two vectors are combined as
// sqrt(|J0|^2 + |J1|^2): J0 = (3,0,0) and J1 = (0,4,0) give 5. It overwrites the shared
// t_dot_of_solution, which holds the rates of the second part on return.
void output_current_power_spectrum(FILE *file, int step, double frequency, double *harmonic, int rows) {
  _FILE_TYPE &w = output_file_type;
  const double omega = 6.283185307179586 * frequency;
  const bool elements_out = post_file_out.ELEM_OUT != 0, nodes_out = post_file_out.NODE_OUT != 0;
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, 1, no_nodes, 1, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  SavedLosses losses;
  const unsigned long nn = static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1);
  NodeSums sums(nn);
  // One slot per possible element row; the extra one keeps the size above zero when there are no
  // elements.
  double *J_power =
      real_allocate(static_cast<unsigned long>(no_v_elements + no_thin_conductor_elements + 1), "J_power");
  double *J_power_at_nodes = real_allocate(nn, "J_power_at_nodes");
  w.write_step(file, step, data_J_E, frequency);
  char label[] = "ELEMENT - JX, JY, JZ, |J|, Q";
  if (elements_out) w.write_eval_header(file, step, data_J_E, frequency, label, 1);

  // One walk over the output elements with the rates of one part of the
  // harmonic; pass 0 stores |J|, pass 1 writes the magnitudes.
  for (int pass = 0; pass < 2; ++pass) {
    // With u = Re[(a + jb) e^{j omega t}] the rate is -omega b at angle 0 and -omega a at 90
    // degrees. The two passes are thus states a quarter period apart, whose squares add up to the
    // squared magnitude. The rates must be set before any current is evaluated in the pass.
    for (int i = 0; i < rows; ++i) t_dot_of_solution[i] = -omega * harmonic[2 * i + pass];
    // The direct-current form drives its eddy current by the sources' rate:
    // each pass is the order's state at its phase, sources included.
    if (Direct_Current != 0 && harmonic_source_part != nullptr) harmonic_source_part(pass);
    // The sums start afresh in each pass; otherwise the second part's means would be mixed with
    // the first part's.
    sums.clear(no_nodes);
    int row = 0;
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!output_element(*e)) continue;
      if (elements_out) {
        const double *c = e->type->center;
        double J[3], Q;
        if (current_density_of_distributed_type(e, c[0], c[1], c[2], 0.0, J, &Q) != CURRENT_NONE) {
          if (pass == 0) {
            J_power[row] = length(J);
          } else {
            double value = std::sqrt(J_power[row] * J_power[row] + length(J) * length(J));
            w.write_eval_data(file, e->number, 1, &value, e->type->no_nodes);
          }
          // Advances only for elements that carry a current. Both passes must therefore accept the
          // same elements in the same order, or a magnitude would combine the parts of two
          // different elements.
          ++row;
        }
      }
      if (nodes_out) {
        for (int k = 0; k < e->type->no_nodes; ++k) {
          const double *local = e->type->node_local_coordinates[k];
          double J[3], Q;
          if (current_density_of_distributed_type(e, local[0], local[1], local[2], 0.0, J, &Q) == CURRENT_NONE)
            continue;
          // No turning or change of coordinates is needed here, as only lengths are written and a
          // rotation common to all vectors at a node leaves the length of their mean unchanged.
          sums.add(e->nodes[k] - nodes, J, Q);
        }
      }
    }
    // The sheet currents of the thin conductors, after the volume elements.
    for_each_output_sheet([&](_S_ELEMENT *s) {
      if (elements_out) {
        double uv[2] = {s->type->center[0], s->type->center[1]}, J[3], Q;
        J_and_Q_in_a_thin_conductor_element(s, uv, J, &Q);
        if (pass == 0) {
          J_power[row] = length(J);
        } else {
          double value = std::sqrt(J_power[row] * J_power[row] + length(J) * length(J));
          w.write_eval_data(file, s->number, 1, &value, s->type->no_nodes);
        }
        // Sheets carry on the row count of the volume elements, so both share J_power without
        // overlapping.
        ++row;
      }
      if (nodes_out)
        for (int k = 0; k < s->type->no_nodes; ++k) {
          double uv[2] = {s->type->node_local_coordinates[k][0], s->type->node_local_coordinates[k][1]}, J[3], Q;
          J_and_Q_in_a_thin_conductor_element(s, uv, J, &Q);
          sums.add(s->nodes[k] - nodes, J, Q);
        }
    });
    // Keeps the first part's node lengths before the next pass clears the sums. They are packed
    // without gaps: if only nodes 2 and 5 collected values, they take slots 0 and 1.
    if (pass == 0) {
      int counted = 0;
      for (int i = 0; i < no_nodes; ++i) {
        if (sums.count[i] == 0) continue;
        double J[3];
        sums.mean(i, J);
        J_power_at_nodes[counted++] = length(J);
      }
    }
  }
  if (elements_out) w.write_terminator2(file);
  if (nodes_out) {
    char node_label[] = "NODE - JX, JY, JZ, |J|, Q";
    w.write_nval_header(file, step, data_J_N, frequency, node_label, 1);
    int counted = 0;
    for (int i = 0; i < no_nodes; ++i) {
      if (sums.count[i] == 0) continue;
      double J[3];
      sums.mean(i, J);
      // Reads the packed slots back in the order they were filled. This holds as long as the
      // second pass gave values to the same nodes as the first.
      const double a = J_power_at_nodes[counted++], b = length(J);
      double value = std::sqrt(a * a + b * b);
      w.write_nval_data(file, nodes[i].number, 1, &value);
    }
    w.write_terminator2(file);
  }
  char tag[] = "CURR";
  w.post_data_output(file, step, tag, 10, 2, frequency);
  FREE(&J_power, "J_power");
  FREE(&J_power_at_nodes, "J_power_at_nodes");
  fflush(file);
}

// Outside AC runs (omega 0) the impedance surfaces took no part in the
// solve and carry no current: their rows are zeros.
void output_surface_current_file(FILE *file, int step, double time, double omega) {
  // Without impedance elements nothing is written, not even an empty step.
  if (no_impedance_elements == 0) return;
  auto surface_J = [omega](_S_ELEMENT *s, double *local, double J[3]) {
    // Zeroed first, so that J is defined when omega is 0 and the evaluation is skipped.
    J[0] = J[1] = J[2] = 0.0;
    if (omega > 0.0) J_in_an_impedance_element(omega, s, local, J);
  };
  _FILE_TYPE &w = output_file_type;
  const bool elements_out = post_file_out.ELEM_OUT != 0, nodes_out = post_file_out.NODE_OUT != 0;
  const int elem_code_base = post_data_file == 4 ? 200 : 0;
  w.set_stored_area(no_impedance_elements, 4, no_nodes, 4, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  NodeSums sums(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1));
  sums.clear(no_nodes);
  w.write_step(file, step, data_JSurface_E, time);
  if (elements_out) {
    char label[] = "ELEMENT - JX, JY, JZ, |J|";
    w.write_eval_header(file, step, data_JSurface_E, time, label, 4);
  }
  for (int i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_IMPEDANCE || s->property == nullptr || (s->property->flags & 1u) == 0) continue;
    if (elements_out) {
      double centre[2] = {s->type->center[0], s->type->center[1]}, J[3];
      surface_J(s, centre, J);
      if (post_coordinate_set() != 0) {
        double position[3];
        // position_in_s_element works from the shared shape function values, so they are set for
        // the centre here; with omega 0 the surface_J call above evaluates nothing that could have
        // set them.
        s_element_functions(s, centre[0], centre[1], 0);
        position_in_s_element(s, s_nodal_shape_function, position);
        to_post_coordinate(J, position);
      }
      double values[4] = {J[0], J[1], J[2], length(J)};
      w.write_eval_data(file, s->number, 4, values, elem_code_base + s->type->no_nodes);
    }
    if (nodes_out) {
      for (int k = 0; k < s->type->no_nodes; ++k) {
        double local[2] = {s->type->node_local_coordinates[k][0], s->type->node_local_coordinates[k][1]}, J[3];
        surface_J(s, local, J);
        _NODE *node = s->nodes[k];
        const double position[3] = {node->x, node->y, node->z};
        to_post_coordinate(J, position);
        // Q is passed as 0 because this file has four columns and its node block does not ask for
        // the Q entry.
        sums.add(node - nodes, J, 0.0);
      }
    }
  }
  if (elements_out) w.write_terminator2(file);
  if (nodes_out) {
    char label[] = "NODE - JX, JY, JZ, |J|";
    write_node_means(file, step, data_JSurface_N, time, label, 4, sums);
  }
  if (post_data_file == 4) {
    DUDIV_end_step(file, time, {{elements_out, data_JSurface_E, 95, 0}, {nodes_out, data_JSurface_N, 93, 0}});
  } else {
    char tag[] = "SCUR";
    w.post_data_output(file, step, tag, 110, 2, time);
  }
  // Hands the finished step to the system, so a reader can see it while the run goes on.
  fflush(file);
}
