/*
 * Reports the results of a node-potential solution in two forms: a table of source potentials with
 * their charges or currents, and field files with element and node vectors. For static runs the
 * table is computed afresh at each call from the solution vector and the given potentials. For AC
 * runs the phasor rows are computed once, kept in a file-level list and then evaluated at the
 * phase of each output time, so the preparing call must come before the printing one. The field
 * files share a single writer, which takes F = -grad phi in each element and turns it into the
 * quantity asked for. Source rows also go to the JSON output.
 */
#include "post/node_potential_output.h"

#include <cmath>
#include <string>
#include <vector>

#include "assembly/node_potential_assembly.h"
#include "core/allocate.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_temperature.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "mesh/v_element_faces.h"
#include "formats/output_file_type.h"
#include "json/tarn_json.h"
#include "quantities/node_potential_fields.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"
#include "sources/time_evolutions.h"

namespace {

double np_dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Numbers are 1-based, so 0 means that the node or electrode has no entry of this type. In that
// case the coefficient is left as the caller set it.
int first_number(const _POTENTIAL *p, _VARIABLE_TYPE type, double *coefficient = nullptr) {
  for (int k = 0; k < potential_count(p); ++k)
    if (p->variables[k].type == type) {
      if (coefficient != nullptr) *coefficient = p->variables[k].coefficient;
      return p->variables[k].no;
    }
  return 0;
}

// Sparse dot product of the source's load vector with the solution. The indices are used as they
// stand, unlike the 1-based numbers of the potential entries; a source without a load vector gives
// 0.
double load_times(const _FIELD_SOURCE *s, const double *x) {
  const SPARSE_VECTOR *v = s->load_vector;
  double sum = 0.0;
  for (int k = 0; v != nullptr && k < v->count; ++k) sum += v->values[k] * x[v->index[k]];
  return sum;
}

// The mean over its area of the potential of a surface's elements (each
// element's vertices averaged) into mean[0, m) from node_value(node, v),
// which fills v[0, m); false for a surface without area.
template <class NodeValue>
bool charge_sheet_mean_potential(int surface_id, int m, NodeValue node_value, double *mean) {
  // Each element counts by its area. Two elements of area 1 and 3 whose vertices average 10 and 20
  // give (1 * 10 + 3 * 20) / 4 = 17.5.
  double area = 0.0;
  for (int c = 0; c < m; ++c) mean[c] = 0.0;
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *e = &input_s_elements[k];
    if (e->property_id != surface_id || e->nodes == nullptr) continue;
    const int nv = s_element_type_no_vertices(e->type);
    const double a = area_of_surface_element(e);
    for (int i = 0; i < nv; ++i) {
      // The callbacks add to v rather than set it, so it must start at zero for each vertex. Its
      // size limits m to 2.
      double v[2] = {0.0, 0.0};
      node_value(e->nodes[i], v);
      for (int c = 0; c < m; ++c) mean[c] += a * v[c] / nv;
    }
    area += a;
  }
  // Without area the division is skipped, the means stay 0 and the caller gets false.
  for (int c = 0; c < m && area > 0.0; ++c) mean[c] /= area;
  return area > 0.0;
}

// Sums coefficient x value of the node's entries of a type: the unknowns'
// (x) or the given values', one (real) or two (re, im) values a number.
void add_node_entries(const _NODE *n, _VARIABLE_TYPE type, const double *x, int m, bool weighted, double *v) {
  // A node without potential data, or a null value array, adds nothing.
  const _POTENTIAL *p = n->potential;
  for (int j = 0; p != nullptr && x != nullptr && j < p->count; ++j) {
    if (p->variables[j].type != type) continue;
    // Unknowns are scaled by the coefficient of their entry, while given values are taken as
    // stored; the callers choose this through weighted.
    const double c = weighted ? p->variables[j].coefficient : 1.0;
    // Values of one number lie next to each other: with m = 2, number 3 is read from x[4] (real)
    // and x[5] (imaginary).
    for (int k = 0; k < m; ++k) v[k] += c * x[m * (p->variables[j].no - 1) + k];
  }
}

// One row of the table, written to the print file and to JSON. The value is labelled a current
// when electro_static is 2 and a charge otherwise; WIDE only adds digits to the printed text.
void print_row(FILE *f, int series, double potential, double value) {
  fprintf(f, post_file_out.WIDE != 0 ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %12.5e      %12.5e\n",
          series, potential, value);
  _addTarnJson_TagTag2ID("SOURCES", "POTENTIAL", series, potential);
  _addTarnJson_TagTag2ID("SOURCES", calculation.electro_static == 2 ? "CURRENT" : "CHARGE", series, value);
}

bool np_output_element(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

// What the post files show: the element record and the vector averaged at
// the nodes, from the field F = -grad phi at a local point.
enum class FieldFile { electric, current, heat };

// Record sizes, codes and titles of one kind of field file. The tag must have at least four
// characters, because the writer below copies five with the terminator.
struct FileLayout {
  int element_values, step_code, element_code, node_code;
  const char *element_title, *node_title, *tag;
  int base_id, vector_kind;
};

// Serves the electric and the current file alike. Its fifth element value is an energy or loss
// density, which the title does not list; heat records stop at the magnitude.
const FileLayout kElectric = {5, data_E_E, data_E_E, data_E_N, "ELEMENT - EX, EY, EZ, |E|",
                              "NODE - EX, EY, EZ, |E|, PHI", "ELEC", 170, 2};
const FileLayout kHeat = {4, 13, 21, 22, "ELEMENT - QX, QY, QZ, |Q|", "NODE - QX, QY, QZ, |Q|, PHI", "TEMP", 210, 0};

// The flux k F of the element's coefficient at the centre; none gives zero.
void flux(_V_ELEMENT *e, const _LinearProperty *k, const double F[3], double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  if (k == nullptr) return;
  double position[3] = {0.0, 0.0, 0.0};
  // A cylindrical tensor has axes that turn with position, so a point is needed. The element
  // centre is used even when F was taken at a node, which gives one set of axes per element.
  if (k->cylindrical()) {
    const double *c = e->type->center;
    point_in_v_element(e, c[0], c[1], c[2], position);
  }
  tensor_vector(k, F, position, out);
}

// The element record of the step (values) and the vector of node k (k < 0:
// at the centre, for the record).
void element_values(_V_ELEMENT *e, FieldFile kind, const double F[3], double *values, double node_vector[3]) {
  // The node vector is set on every path, whereas the record is filled only when values is not
  // null. The pass over the nodes relies on this and passes null.
  const _MAT_PROPERTY *m = e->material;
  if (kind == FieldFile::heat) {
    // In heat runs the material's eps holds the coefficient that turns -grad phi into the heat
    // flux.
    flux(e, m->eps, F, node_vector);
    if (values != nullptr) {
      for (int c = 0; c < 3; ++c) values[c] = node_vector[c];
      values[3] = std::sqrt(np_dot(node_vector, node_vector));
    }
    return;
  }
  // With electro_static 2 an electric file gets the same content as a current file: J, its
  // magnitude and the loss density J . F.
  if (calculation.electro_static == 2 || kind == FieldFile::current) {
    _LinearProperty local;
    flux(e, element_conductivity(e, &local), F, node_vector);  // J at the element's temperature
    if (values != nullptr) {
      for (int c = 0; c < 3; ++c) values[c] = node_vector[c];
      values[3] = std::sqrt(np_dot(node_vector, node_vector));
      values[4] = np_dot(node_vector, F);
    }
    return;
  }
  for (int c = 0; c < 3; ++c) node_vector[c] = F[c];
  if (values == nullptr) return;
  double D[3];
  _LinearProperty local;
  flux(e, element_permittivity(e, &local), F, D);
  // The switch chooses whether D or F fills the first four values. The energy density needs both
  // and does not depend on it: D = (2, 0, 0) and F = (4, 0, 0) give 0.5 * 8 = 4 either way.
  const double *shown = post_file_out.E == 1 ? D : F;
  for (int c = 0; c < 3; ++c) values[c] = shown[c];
  values[3] = std::sqrt(np_dot(shown, shown));
  values[4] = 0.5 * np_dot(D, F);
}

// Writes one step: the element records at the element centres, then the node averages, then the
// closing call with the tag. Either of the two blocks can be switched off, but the step header and
// the closing call are always written.
void write_field_file(FILE *file, int step, double time, FieldFile kind) {
  const FileLayout &L = kind == FieldFile::heat ? kHeat : kElectric;
  _FILE_TYPE &w = output_file_type;
  const _POST_FILE_OUT &p = post_file_out;
  // The five node values are the three components, the magnitude and the potential.
  w.set_stored_area(no_v_elements, L.element_values, no_nodes, 5, p.ELEM_OUT, p.NODE_OUT);
  w.write_step(file, step, L.step_code, time);
  if (p.ELEM_OUT != 0) {
    // Copied with its terminator, since the writer gets a pointer to non-const characters.
    std::vector<char> title(L.element_title, L.element_title + std::char_traits<char>::length(L.element_title) + 1);
    w.write_eval_header(file, step, L.element_code, time, title.data(), L.element_values);
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!np_output_element(*e)) continue;
      const double *c = e->type->center;
      double F[3], values[5] = {0, 0, 0, 0, 0}, unused[3];
      node_potential_field(e, c[0], c[1], c[2], F);
      element_values(e, kind, F, values, unused);
      // The last argument tells the element shape by its node count; for post_data_file 4 it is
      // raised by 300, so an 8-node element is passed as 308.
      w.write_eval_data(file, e->number, L.element_values, values, (post_data_file == 4 ? 300 : 0) + e->type->no_nodes);
    }
    w.write_terminator2(file);
  }
  if (p.NODE_OUT != 0) {
    const size_t nn = static_cast<size_t>(no_nodes > 0 ? no_nodes : 1);
    // Three sums per node and a count of the contributions. Every output element adds its own
    // vector at each of its nodes, as the field may jump from element to element.
    std::vector<double> sums(3 * nn, 0.0);
    std::vector<int> counts(nn, 0);
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!np_output_element(*e)) continue;
      for (int k = 0; k < e->type->no_nodes; ++k) {
        const double *local = e->type->node_local_coordinates[k];
        double F[3], v[3];
        node_potential_field(e, local[0], local[1], local[2], F);
        element_values(e, kind, F, nullptr, v);
        // The index comes from a pointer difference, so element nodes must point into the global
        // node array.
        const size_t at = static_cast<size_t>(e->nodes[k] - nodes);
        for (int c = 0; c < 3; ++c) sums[3 * at + static_cast<size_t>(c)] += v[c];
        counts[at]++;
      }
    }
    std::vector<char> title(L.node_title, L.node_title + std::char_traits<char>::length(L.node_title) + 1);
    w.write_nval_header(file, step, L.node_code, time, title.data(), 5);
    for (int i = 0; i < no_nodes; ++i) {
      const size_t at = static_cast<size_t>(i);
      // Nodes that belong to no output element have no average and are left out; this also keeps
      // the division below from meeting zero.
      if (counts[at] == 0) continue;
      double values[5];
      for (int c = 0; c < 3; ++c) values[c] = sums[3 * at + static_cast<size_t>(c)] / counts[at];
      // The magnitude is that of the averaged vector, not an average of magnitudes: (1, 0, 0) and
      // (-1, 0, 0) give 0, not 1.
      values[3] = std::sqrt(np_dot(values, values));
      // The potential is taken at the node itself and needs no averaging over elements.
      values[4] = V_at_a_node_electro_static(&nodes[i]);
      w.write_nval_data(file, nodes[i].number, 5, values);
    }
    w.write_terminator2(file);
  }
  std::vector<char> tag(L.tag, L.tag + 5);
  w.post_data_output(file, step, tag.data(), L.base_id, L.vector_kind, time);
  fflush(file);
}

}  // namespace

namespace {

// AC runs: each electrode row as peak phasors (potential, charge or current).
struct PhasorRow {
  // In v and q, entry 0 is the real and entry 1 the imaginary part.
  int series;
  double v[2], q[2];
};
// Filled by prepare_electro_static_result_in_AC and read at each AC output time. It keeps its rows
// until the next preparation clears them.
std::vector<PhasorRow> ac_rows;

// The value at time t is the real part of phasor * exp(i theta), that is re * cos - im * sin. A
// phasor (3, 4) gives 3 at theta = 0 and -4 at a quarter period. Without omega_control the angle
// is 0 and the real parts are printed.
void print_rows_at_phase(double t) {
  const double theta = omega_control != nullptr ? omega_control->omega * t : 0.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  FILE *f = ffile_print_out->fp;
  fputs("***  Sources   *********************************************************\n", f);
  fputs(calculation.electro_static == 2 ? "       ID No.      Potential(V)         Current(A) \n"
                                        : "       ID No.      Potential(V)         Charge(C) \n",
        f);
  for (const PhasorRow &r : ac_rows)
    print_row(f, r.series, r.v[0] * cs - r.v[1] * sn, r.q[0] * cs - r.q[1] * sn);
  fputs("\n\n", f);
}

}  // namespace

// Builds the phasor rows from the complex solution x, which holds a real and imaginary pair for
// each unknown, then prints them as peak values. Surfaces and node series for which no number or
// area is found get no row.
void prepare_electro_static_result_in_AC(double omega, const double *x) {
  restore_electrode_surfaces();
  ac_rows.clear();
  const int G = no_given_potentials;
  // Two values for each given number, and room for one number when there are none, so that the
  // arrays are never empty.
  const size_t g2 = 2 * static_cast<size_t>(G > 0 ? G : 1);
  std::vector<double> given(g2, 0.0), R(g2, 0.0), on_given(g2, 0.0);
  if (G > 0) {
    // The given phasors must be filled first, because the reactions are computed from them.
    given_potential_phasors_of_node_sources(given.data());
    given_value_reactions_in_AC(omega, x, given.data(), R.data());
    loads_on_given_values_in_AC(on_given.data());
  }
  // Adds the pair of the 1-based number g: g = 2 reads entries 2 and 3.
  auto add = [](double *to, const double *from, int g) {
    to[0] += from[2 * (g - 1)];
    to[1] += from[2 * (g - 1) + 1];
  };
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    PhasorRow r{s->SERIES_NO, {0.0, 0.0}, {0.0, 0.0}};
    if (_ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      // An electrode with a prescribed potential: the potential is known and the charge or current
      // follows from the reaction, less the distributed load on that number. A reaction of 5 with
      // a load of 2 gives 3.
      if (d->pot_or_charge != 0) {
        const int g = first_number(d->potential, PHI_NODE_GIVEN);
        if (g < 1 || g > G) continue;
        add(r.v, given.data(), g);
        add(r.q, R.data(), g);
        r.q[0] -= on_given[2 * (g - 1)];
        r.q[1] -= on_given[2 * (g - 1) + 1];
      } else if (const int c = first_number(d->potential, PHI_NODE); c >= 1) {
        // The imposed total: with UNIT_TYPE 1 the amplitude is per unit area.
        const _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
        // A series in a circuit has no time evolution here, so its imposed total is listed as 0.
        const double scale = (e != nullptr ? e->amplitude : 0.0) * floating_conductor_total(d);
        r.v[0] = x[2 * (c - 1)];
        r.v[1] = x[2 * (c - 1) + 1];
        // With this sign of the phase the row printed at time t becomes scale * cos(theta +
        // phase).
        r.q[0] = e != nullptr ? scale * std::cos(e->phase) : 0.0;
        r.q[1] = e != nullptr ? scale * std::sin(e->phase) : 0.0;
      } else if (charge_sheet_mean_potential(
                     d->surface_mat_id, 2,
                     [x, &given](const _NODE *n, double *v) {
                       // The potential of a sheet node may come from unknowns, given values or
                       // both, so the two are summed.
                       add_node_entries(n, PHI_NODE, x, 2, true, v);
                       add_node_entries(n, PHI_NODE_GIVEN, given.data(), 2, false, v);
                     },
                     r.v)) {
        // A charge sheet inside the mesh: its imposed total and the mean of
        // its potential over its area.
        const _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
        const double scale = (e != nullptr ? e->amplitude : 0.0) * floating_conductor_total(d);
        r.q[0] = e != nullptr ? scale * std::cos(e->phase) : 0.0;
        r.q[1] = e != nullptr ? scale * std::sin(e->phase) : 0.0;
      } else {
        continue;
      }
    } else if (const _ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      // The charge (current) of all its nodes; the mean of their potentials.
      int n = 0;
      for (int k = 0; k < d->no_potential_nodes; ++k) {
        const int g = first_number(d->potential_nodes[k].potential, PHI_NODE_GIVEN);
        // Nodes without a valid given number are neither summed nor counted, so they do not pull
        // the mean down.
        if (g < 1 || g > G) continue;
        n++;
        add(r.v, given.data(), g);
        add(r.q, R.data(), g);
        r.q[0] -= on_given[2 * (g - 1)];
        r.q[1] -= on_given[2 * (g - 1) + 1];
      }
      if (n == 0) continue;
      // Only the potential is divided by the node count; q stays the total over the nodes.
      r.v[0] /= n;
      r.v[1] /= n;
    } else {
      continue;
    }
    ac_rows.push_back(r);
  }
  FILE *f = ffile_print_out->fp;
  const bool current = calculation.electro_static == 2;
  fputs("***  Sources (peak phasors)   ***********************************************\n", f);
  fputs(current ? "       ID No.   Re Potential(V)    Im Potential(V)     Re Current(A)      Im Current(A) \n"
                : "       ID No.   Re Potential(V)    Im Potential(V)     Re Charge(C)       Im Charge(C) \n",
        f);
  for (const PhasorRow &r : ac_rows) {
    fprintf(f, "       %5d  %17.9e  %17.9e  %17.9e  %17.9e\n", r.series, r.v[0], r.v[1], r.q[0], r.q[1]);
    std::vector<double> v = {r.v[0], r.v[1]}, q = {r.q[0], r.q[1]};
    _addTarnJson_TagTag2IDVec("SOURCES", "POTENTIAL_PHASOR", r.series, &v);
    _addTarnJson_TagTag2IDVec("SOURCES", current ? "CURRENT_PHASOR" : "CHARGE_PHASOR", r.series, &q);
  }
  fputs("\n\n", f);
}

// Prints the source table at time t. In AC runs x is not used, since the stored rows already hold
// the solution.
void print_electro_static_result(double t, double *x) {
  if (calculation.AC != 0) {
    print_rows_at_phase(t);
    return;
  }
  restore_electrode_surfaces();
  const int G = no_given_potentials;
  std::vector<double> charges(static_cast<size_t>(G > 0 ? G : 1), 0.0);
  // Read here as a G x G matrix stored by rows, which gives each given number its part of the
  // charge from the given potentials. With G = 2, a first row (2, -2) and potentials 10 and 0, the
  // first entry is 20. Without the matrix these parts stay 0.
  const double *M = field_sources.resistances;
  for (int i = 0; i < G && M != nullptr && given_potentials != nullptr; ++i)
    for (int j = 0; j < G; ++j) charges[static_cast<size_t>(i)] += M[static_cast<size_t>(i) * G + j] * given_potentials[j];
  // Less the share of the distributed charges that the given nodes carry.
  std::vector<double> on_given(static_cast<size_t>(G > 0 ? G : 1), 0.0);
  loads_on_given_values(on_given.data());
  for (int g = 0; g < G; ++g) charges[static_cast<size_t>(g)] -= on_given[static_cast<size_t>(g)];
  // This and charge_of return 0 for a number outside 1 to G, so the 0 that first_number gives for
  // a missing entry can be passed straight in.
  auto given_value = [&](int g) { return given_potentials != nullptr && g >= 1 && g <= G ? given_potentials[g - 1] : 0.0; };
  auto charge_of = [&](int g) { return g >= 1 && g <= G ? charges[static_cast<size_t>(g - 1)] : 0.0; };
  FILE *f = ffile_print_out->fp;
  fputs("***  Sources   *********************************************************\n", f);
  fputs(calculation.electro_static == 2 ? "       ID No.      Potential(V)         Current(A) \n"
                                        : "       ID No.      Potential(V)         Charge(C) \n",
        f);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (_ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      if (d->pot_or_charge != 0) {
        const int g = first_number(d->potential, PHI_NODE_GIVEN);
        // The matrix part covers the given potentials alone; the product of the load vector with x
        // brings in the solved unknowns. The result is also stored in the source.
        d->charge = charge_of(g) - load_times(s, x);
        print_row(f, s->SERIES_NO, given_value(g), d->charge);
      } else if (const int c = first_number(d->potential, PHI_NODE); c >= 1) {
        // The imposed total: with UNIT_TYPE 1 the amplitude is per unit area.
        const double imposed = time_function(t, s->time_evolution, 0) * floating_conductor_total(d);
        // A floating electrode is the reverse case: its potential is solved for and its total is
        // imposed.
        print_row(f, s->SERIES_NO, x[c - 1], imposed);
      } else if (double mean; charge_sheet_mean_potential(
                     d->surface_mat_id, 1,
                     [x](const _NODE *n, double *v) {
                       add_node_entries(n, PHI_NODE, x, 1, true, v);
                       add_node_entries(n, PHI_NODE_GIVEN, given_potentials, 1, false, v);
                     },
                     &mean)) {
        // A charge sheet inside the mesh: its total charge and the mean of
        // its potential over its area (one value where the sheet is
        // equipotential).
        print_row(f, s->SERIES_NO, mean, time_function(t, s->time_evolution, 0) * floating_conductor_total(d));
      }
    } else if (_ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      int n = 0;
      double c_sum = 0.0, v_sum = 0.0, S = 0.0;
      for (int k = 0; k < d->no_potential_nodes; ++k) {
        double c = 0.0;
        const int g = first_number(d->potential_nodes[k].potential, PHI_NODE_GIVEN, &c);
        if (g == 0) continue;
        n++;
        c_sum += c;
        v_sum += given_value(g);
        S += charge_of(g);
      }
      // With no node found the mean is set to 0, so the test below also guards the division by n.
      const double c_mean = n > 0 ? c_sum / n : 0.0;
      if (c_mean == 0.0) {
        // Nodes held at 0 (or none located) carry no value the charge could be weighed by.
        if (check_file_open())
          fprintf(ffile_check->fp,
                  "**** POTNODE series ID %d: no node with a nonzero potential; no charge is listed. ****\n",
                  s->SERIES_NO);
        continue;
      }
      d->mean_potential = v_sum / n;
      d->charge = (S / c_mean - load_times(s, x)) / c_mean;
      print_row(f, s->SERIES_NO, d->mean_potential, d->charge);
    }
  }
  fputs("\n\n", f);
}

// Writes F or D with the energy density, or J with the loss density when electro_static is 2.
void output_electric_file_electro_static(FILE *file, int step, double time) {
  write_field_file(file, step, time, FieldFile::electric);
}

// Writes J from the conductivity whatever electro_static is, in the layout of the electric file.
void output_current_file_electro_static(FILE *file, int step, double time) {
  write_field_file(file, step, time, FieldFile::current);
}

// Writes the heat flux with its magnitude; the node records add the potential, which is the
// temperature in these runs.
void output_heat_file_thermal_static(FILE *file, int step, double time) {
  write_field_file(file, step, time, FieldFile::heat);
}
