#include "assembly/node_potential_assembly.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "assembly/element_matrix_streams.h"
#include "assembly/matrix_profile.h"
#include "assembly/node_potential_elements.h"
#include "assembly/node_potential_unknowns.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "solvers/dense_matrix.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"
#include "sources/time_evolutions.h"

namespace {

// One contribution -K_ug (times the entries' coefficients) to the coupling
// vector of given number g at unknown u (both 1-based).
struct Coupling {
  int g, u;
  double x;
};

struct Assembly {
  _MATRIX_PROFILE *profile;
  double *values;
  std::vector<Coupling> coupling;
  _SYMMETRIC_MATRIX *mutual;
};

int given_number(const _POTENTIAL *p) {
  for (int k = 0; k < potential_count(p); ++k)
    if (p->variables[k].type == PHI_NODE_GIVEN) return p->variables[k].no;
  return 0;
}

int unknown_number(const _POTENTIAL *p) {
  for (int k = 0; k < potential_count(p); ++k)
    if (p->variables[k].type == PHI_NODE) return p->variables[k].no;
  return 0;
}

// The scatter of one packed element matrix q over the nodes' lists. Each
// stored value serves its symmetric pair once: the matrix keeps one triangle
// and the mutual matrix is symmetric; the coupling takes both orders. Two
// different entries with one number land both halves on one diagonal place.
// The region factor k (the model is 1/k of the device) multiplies all three
// parts alike: the field is the device's, and the charges (currents) the
// couplings and the mutual matrix give are the device's totals.
void scatter(Assembly &a, _NODE *const *element_nodes, int n, const double *q, bool with_given) {
  const double f_region = region_multi;
  for (int i = 0, position = 0; i < n; ++i) {
    const _POTENTIAL *Li = element_nodes[i]->potential;
    if (potential_count(Li) == 0) {
      position += i + 1;
      continue;
    }
    for (int j = 0; j <= i; ++j, ++position) {
      const _POTENTIAL *Lj = element_nodes[j]->potential;
      const double qij = q[position];
      if (qij == 0.0) continue;
      for (int ea = 0; ea < Li->count; ++ea) {
        const _VARIABLE &va = Li->variables[ea];
        const int last = i == j ? ea + 1 : potential_count(Lj);
        for (int eb = 0; eb < last; ++eb) {
          const _VARIABLE &vb = Lj->variables[eb];
          const double x = qij * va.coefficient * vb.coefficient;
          const bool same_place = va.no == vb.no && va.type == vb.type && !(i == j && ea == eb);
          const double f = same_place ? 2.0 : 1.0;
          if (va.type == PHI_NODE && vb.type == PHI_NODE) {
            a.values[location_in_symmetric_matrix(va.no, vb.no, a.profile->row_head_pointers, a.profile->index)] +=
                x * f * f_region;
          } else if (!with_given) {
            continue;
          } else if (va.type == PHI_NODE && vb.type == PHI_NODE_GIVEN) {
            a.coupling.push_back({vb.no, va.no, -x * f_region});
          } else if (va.type == PHI_NODE_GIVEN && vb.type == PHI_NODE) {
            a.coupling.push_back({va.no, vb.no, -x * f_region});
          } else if (va.type == PHI_NODE_GIVEN && vb.type == PHI_NODE_GIVEN) {
            add_symmetric_matrix_component(a.mutual, va.no - 1, vb.no - 1, x * f * f_region);
          }
        }
      }
    }
  }
}

// Reads the volume records of a stream (and, for heat conduction, the
// heat-transfer records after them) and scatters them; with_given: the
// couplings and the mutual part too.
void assemble_stream(Assembly &a, bool thermal, _FFILE *file = ffile_element_h_matrices, bool with_given = true) {
  ffile_open(file, "r");
  double *q = real_allocate(NODE_POTENTIAL_MATRIX_VALUES, "element_matrix in assemble_h_matrix");
  int number = 0, m = 0;
  while (read_element_matrix_record(file, &number, &m, q, NODE_POTENTIAL_MATRIX_VALUES, no_v_elements)) {
    _V_ELEMENT *e = &v_elements[number - 1];
    const int n = e->type->no_nodes;
    if (m != n * (n + 1) / 2 || !node_potential_element_used(e)) continue;
    scatter(a, e->nodes, n, q, with_given);
  }
  if (thermal)
    while (read_element_matrix_record(file, &number, &m, q, NODE_POTENTIAL_MATRIX_VALUES, no_input_s_elements)) {
      _S_ELEMENT *s = &input_s_elements[number - 1];
      const int n = s->type->no_nodes;
      if (m == n * (n + 1) / 2) scatter(a, s->nodes, n, q, false);
    }
  ffile_close(file);
  FREE(&q, "element_matrix in assemble_h_matrix");
}

// The coupling vectors as sparse vectors over n unknowns, one per given
// number (index g - 1).
std::vector<SPARSE_VECTOR *> coupling_vectors(std::vector<Coupling> &c, int n, int G) {
  std::sort(c.begin(), c.end(), [](const Coupling &a, const Coupling &b) { return a.g != b.g ? a.g < b.g : a.u < b.u; });
  std::vector<SPARSE_VECTOR *> v(static_cast<size_t>(G), nullptr);
  std::vector<double> work(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  size_t k = 0;
  for (int g = 1; g <= G; ++g) {
    const size_t first = k;
    for (; k < c.size() && c[k].g == g; ++k) work[static_cast<size_t>(c[k].u - 1)] += c[k].x;
    v[static_cast<size_t>(g - 1)] = shrink_vector_to_sparse(n, work.data());
    for (size_t j = first; j < k; ++j) work[static_cast<size_t>(c[j].u - 1)] = 0.0;
  }
  return v;
}

void replace_load_vector(_FIELD_SOURCE *s, SPARSE_VECTOR *v) {
  if (s->load_vector != nullptr) free_sparse_vector(s->load_vector);
  s->load_vector = v;
}

SPARSE_VECTOR *copy_of(const SPARSE_VECTOR *v) {
  std::vector<double> dense;
  int n = 0;
  for (int k = 0; k < v->count; ++k) n = std::max(n, v->index[k] + 1);
  dense.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  for (int k = 0; k < v->count; ++k) dense[static_cast<size_t>(v->index[k])] = v->values[k];
  return shrink_vector_to_sparse(n, dense.data());
}

// Sets the sources' vectors from the couplings and stores the mutual matrix.
void finish(Assembly &a, int n, bool thermal) {
  const int G = no_given_potentials;
  std::vector<SPARSE_VECTOR *> c = coupling_vectors(a.coupling, n, G);
  auto coupling_of = [&](const _POTENTIAL *own) -> SPARSE_VECTOR * {
    const int g = given_number(own);
    return g >= 1 && g <= G ? copy_of(c[static_cast<size_t>(g - 1)]) : shrink_vector_to_sparse(0, nullptr);
  };
  std::vector<double> work(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (thermal) {
      if (const _THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(s))
        if (t->type == 0) replace_load_vector(s, coupling_of(t->data.temperature_given->potential));
      continue;
    }
    if (const _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      if (d->pot_or_charge != 0) {
        replace_load_vector(s, coupling_of(d->potential));
      } else if (const int u = unknown_number(d->potential); u >= 1) {
        replace_load_vector(s, one_component_sparse_vector(u - 1, floating_conductor_total(d)));
      }
    } else if (const _ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      // The node entries carry their values as coefficients, so that the
      // couplings are -K_ug value_g: their sum is the load of unit amplitude.
      std::fill(work.begin(), work.end(), 0.0);
      for (int k = 0; k < d->no_potential_nodes; ++k) {
        const int g = given_number(d->potential_nodes[k].potential);
        if (g < 1 || g > G) continue;
        const SPARSE_VECTOR *v = c[static_cast<size_t>(g - 1)];
        for (int e = 0; e < v->count; ++e) work[static_cast<size_t>(v->index[e])] += v->values[e];
      }
      replace_load_vector(s, shrink_vector_to_sparse(n, work.data()));
    }
  }
  for (SPARSE_VECTOR *v : c) free_sparse_vector(v);
  FREE(&field_sources.resistances, "field_sources.resistances");
  field_sources.resistances = G > 0 ? convert_symmetric_to_full_matrix(a.mutual) : nullptr;
  delete_symmetric_matrix_create(a.mutual);
}

double *assemble(_MATRIX_PROFILE *p, bool thermal) {
  Assembly a{p, real_allocate(static_cast<unsigned long>(p->count > 0 ? p->count : 1), "h_matrix"), {},
             create_symmetric_matrix(no_given_potentials)};
  assemble_stream(a, thermal);
  finish(a, p->n, thermal);
  return a.values;
}

// Element vector of a density over a volume element: f_k = integral N_k
// value; returns the element's volume.
double volume_element_vector(_V_ELEMENT *e, double value, double *f) {
  const _V_ELEMENT_TYPE *type = e->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[NODE_POTENTIAL_MAX_NODES][3], lg[NODE_POTENTIAL_MAX_NODES][3], N[NODE_POTENTIAL_MAX_NODES], inv[9];
  int numbers[NODE_POTENTIAL_MAX_NODES];
  v_element_geometry_of(e, &g, xyz, numbers);
  for (int k = 0; k < type->no_nodes; ++k) f[k] = 0.0;
  const GAUSSN *rule = *type->gauss;
  double V = 0.0;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    type->gradient_functions(u, v, w, lg);
    type->shape_functions(u, v, w, N);
    const double Jw = v_jacobian(&g, u, v, w, lg, inv) * rule->w[p];
    V += Jw;
    for (int k = 0; k < type->no_nodes; ++k) f[k] += N[k] * value * Jw;
  }
  return V;
}

void surface_element_vector(_S_ELEMENT *s, double weight, double *f) {
  const _S_ELEMENT_TYPE *type = s->type;
  double G[NODE_POTENTIAL_MAX_NODES][2], N[NODE_POTENTIAL_MAX_NODES];
  for (int k = 0; k < type->no_nodes; ++k) f[k] = 0.0;
  const GAUSSN *rule = *type->gauss;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p];
    type->gradient_functions(u, v, G);
    type->shape_functions(u, v, N);
    const double Jw = s_jacobian(s, u, v, G) * rule->w[p];
    for (int k = 0; k < type->no_nodes; ++k) f[k] += N[k] * weight * Jw;
  }
}

// Adds factor f_k times each entry's coefficient to target[number - 1] for
// the entries of the given kind of each node.
void scatter_vector(_NODE *const *element_nodes, int n, const double *f, double factor, _VARIABLE_TYPE type,
                    double *target) {
  for (int k = 0; k < n; ++k) {
    const _POTENTIAL *p = element_nodes[k]->potential;
    for (int e = 0; e < potential_count(p); ++e)
      if (p->variables[e].type == type) target[p->variables[e].no - 1] += factor * f[k] * p->variables[e].coefficient;
  }
}

// The element values of a list; per_element: each value is the element's
// total, spread evenly over its volume.
template <class Entry>
void volume_load(const Entry *entries, int count, int Entry::*id, double Entry::*value, bool per_element,
                 double factor, _VARIABLE_TYPE type, double *target) {
  // The first value listed for an element counts.
  std::unordered_map<int, double> value_of;
  value_of.reserve(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) value_of.emplace(entries[j].*id, entries[j].*value);
  double f[NODE_POTENTIAL_MAX_NODES];
  for (int k = 0; k < no_v_elements; ++k) {
    _V_ELEMENT *e = &v_elements[k];
    const auto listed = value_of.find(e->number);
    const double x = listed != value_of.end() ? listed->second : 0.0;
    if (x == 0.0) continue;
    const double V = volume_element_vector(e, per_element ? 1.0 : x, f);
    const double scale = per_element ? (V > 0.0 ? x / V : 0.0) : 1.0;
    scatter_vector(e->nodes, e->type->no_nodes, f, factor * scale, type, target);
  }
}

void surface_load(int surface_id, double weight, double factor, _VARIABLE_TYPE type, double *target) {
  double f[NODE_POTENTIAL_MAX_NODES];
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *s = &input_s_elements[k];
    if (s->property_id != surface_id) continue;
    surface_element_vector(s, weight, f);
    scatter_vector(s->nodes, s->type->no_nodes, f, factor, type, target);
  }
}

// The distributed load of a source times factor onto the entries of the
// kind; false for a source that has none (other kinds, an electrode surface
// that is given or a floating conductor).
// Densities and the values of single elements hold in every copy of the
// model and carry the region factor as the matrix does; the total of a whole
// surface (a charge surface of UNIT_TYPE 0) is the device's total and does
// not.
bool distributed_load(const _FIELD_SOURCE *s, double factor, _VARIABLE_TYPE type, double *target) {
  const double scaled = factor * region_multi;
  if (const _ELECTRIC_CHARGE_INPUT_DATA *d = electric_charge_input_data(s)) {
    volume_load(d->element_charge, d->no_elements, &_ELEMENT_CHARGE::element_id, &_ELEMENT_CHARGE::charge,
                d->unit_type == 0, scaled, type, target);
  } else if (const _ELECTRIC_POTENTIAL_SURFACE *e = electric_potential_surface(s)) {
    if (e->pot_or_charge != 0 || (e->flags & EPOTSUF_FLOATING) != 0) return false;
    // UNIT_TYPE 0: the amplitude is the surface's total charge.
    const double weight = e->unit_type != 0 ? 1.0 : (e->area > 0.0 ? 1.0 / e->area : 0.0);
    surface_load(e->surface_mat_id, weight, e->unit_type != 0 ? scaled : factor, type, target);
  } else if (const _HEAT_INPUT_DATA *h = heat_input_data(s)) {
    volume_load(h->heat_input_data, h->no_elements, &_ELEMENT_HEAT::element_id, &_ELEMENT_HEAT::heat, h->type == 1,
                scaled, type, target);
  } else if (const _THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(s)) {
    if (t->type != 1) return false;
    const _HEAT_TRANSFER *x = t->data.heat_transfer;
    surface_load(t->surface_mat_id, x->transfer_coeff * x->out_temperature, scaled, type, target);
  } else {
    return false;
  }
  return true;
}

void distributed_load_vectors(int n, bool thermal) {
  double *work = real_allocate(static_cast<unsigned long>(n > 0 ? n : 1), "work");
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    const bool own_kind = thermal ? (s->type == SOURCE_HEATVOL || s->type == SOURCE_TEMPSUF)
                                  : (s->type == SOURCE_EPOTVOL || s->type == SOURCE_EPOTSUF);
    if (!own_kind) continue;
    std::fill(work, work + n, 0.0);
    if (distributed_load(s, 1.0, PHI_NODE, work)) replace_load_vector(s, shrink_vector_to_sparse(n, work));
  }
  FREE(&work, "work");
}

// AC electric runs: the complex element matrix A = a_h h + a_c c of the
// run at omega from the h (permittivity) and c (conductivity) streams:
// electrostatic A = h - j c / omega (the charge form), current flow
// A = j omega h + c (the current form), times the region factor as the
// system matrix. visit(e, re, im) gets the packed values of every element
// the run uses.
template <class Visit>
void walk_AC_element_matrices(double omega, Visit visit) {
  const bool charge_form = calculation.electro_static == 1;
  const double k = region_multi;
  const double h_re = charge_form ? k : 0.0, h_im = charge_form ? 0.0 : omega * k;
  const double c_re = charge_form ? 0.0 : k, c_im = charge_form ? -k / omega : 0.0;
  _FFILE *hf = ffile_element_h_matrices, *cf = ffile_element_c_matrices;
  ffile_open(hf, "r");
  ffile_open(cf, "r");
  std::vector<double> h(NODE_POTENTIAL_MATRIX_VALUES), c(NODE_POTENTIAL_MATRIX_VALUES);
  std::vector<double> re(NODE_POTENTIAL_MATRIX_VALUES), im(NODE_POTENTIAL_MATRIX_VALUES);
  int number = 0, m = 0, c_number = 0, c_m = 0;
  while (read_element_matrix_record(hf, &number, &m, h.data(), NODE_POTENTIAL_MATRIX_VALUES, no_v_elements)) {
    if (!read_element_matrix_record(cf, &c_number, &c_m, c.data(), NODE_POTENTIAL_MATRIX_VALUES, no_v_elements) ||
        c_number != number || c_m != m) {
      error_message("*** Error: element-matrix files %s and %s disagree at element %d. Job stops.\n", hf->name,
                    cf->name, number);
      EXIT(1);
    }
    _V_ELEMENT *e = &v_elements[number - 1];
    const int n = e->type->no_nodes;
    if (m != n * (n + 1) / 2 || !node_potential_element_used(e)) continue;
    for (int k = 0; k < m; ++k) {
      re[static_cast<size_t>(k)] = h_re * h[static_cast<size_t>(k)] + c_re * c[static_cast<size_t>(k)];
      im[static_cast<size_t>(k)] = h_im * h[static_cast<size_t>(k)] + c_im * c[static_cast<size_t>(k)];
    }
    visit(e, re.data(), im.data());
  }
  ffile_close(hf);
  ffile_close(cf);
}

int packed_index(int i, int j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

}  // namespace

double *assemble_h_matrix_electro_static(_MATRIX_PROFILE *p, _FIELD_SOURCES *) { return assemble(p, false); }

double *assemble_h_matrix_thermal_static(_MATRIX_PROFILE *p, _FIELD_SOURCES *) { return assemble(p, true); }

void assemble_non_linear_h_matrix_electro_static(_SPARSE_MATRIX *A, _FIELD_SOURCES *, int step) {
  _MATRIX_PROFILE *p = A->profile;
  const bool thermal = calculation.thermal_static != 0;
  if (A->matrix_lower == nullptr)
    A->matrix_lower = real_allocate(static_cast<unsigned long>(p->count > 0 ? p->count : 1), "c_matrix");
  std::fill(A->matrix_lower, A->matrix_lower + p->count, 0.0);
  Assembly a{p, A->matrix_lower, {}, create_symmetric_matrix(no_given_potentials)};
  // Blocks of elements: the matrices at the present temperatures and node
  // positions in parallel, then the checks and the scatter in element order.
  constexpr int kBlock = 2048;
  std::vector<double> block(static_cast<size_t>(kBlock) * NODE_POTENTIAL_MATRIX_VALUES);
  std::vector<double> volume(kBlock);
  std::vector<int> count(kBlock);
  const int T = numthreads > 0 ? numthreads : 1;
  for (int start = 0; start < no_v_elements; start += kBlock) {
    const int size = std::min(kBlock, no_v_elements - start);
    _V_ELEMENT *elements = v_elements + start;
#pragma omp parallel for num_threads(T) schedule(static)
    for (int b = 0; b < size; b++)
      volume[static_cast<size_t>(b)] = node_potential_h_matrix(
          &elements[b], &block[static_cast<size_t>(b) * NODE_POTENTIAL_MATRIX_VALUES], &count[static_cast<size_t>(b)]);
    for (int b = 0; b < size; b++) {
      _V_ELEMENT *e = &elements[b];
      store_checked_volume(e, volume[static_cast<size_t>(b)]);
      if (node_potential_element_used(e))
        scatter(a, e->nodes, e->type->no_nodes, &block[static_cast<size_t>(b) * NODE_POTENTIAL_MATRIX_VALUES], true);
    }
  }
  // Heat conduction: the heat transfer of the surfaces where they stand.
  if (thermal)
    for (int k = 0; k < no_input_s_elements; ++k) {
      _S_ELEMENT *s = &input_s_elements[k];
      if (s->type->no_nodes > NODE_POTENTIAL_MAX_NODES) continue;
      int m = 0;
      boundary_element_matrix_thermal_static(s, block.data(), &m);
      if (m == s->type->no_nodes * (s->type->no_nodes + 1) / 2) scatter(a, s->nodes, s->type->no_nodes, block.data(), false);
    }
  // On a deformed mesh the electrode areas (a floating conductor's charge
  // per unit area) and the distributed charge and heat loads follow the
  // nodes too.
  const bool deforms = node_potential_mesh_deforms();
  if (deforms && !thermal) restore_electrode_surfaces();
  finish(a, p->n, thermal);
  if (deforms) distributed_load_vectors(p->n, thermal);
  output_load_vector_electrostatic_temp_depend(p->n, step);
}

double *assemble_c_matrix_electro_static(_MATRIX_PROFILE *p, double *v) {
  std::fill(v, v + p->count, 0.0);
  Assembly a{p, v, {}, nullptr};
  assemble_stream(a, false, ffile_element_c_matrices, false);
  return v;
}

void given_value_loads_in_AC(double omega, const double *given, double *rhs) {
  walk_AC_element_matrices(omega, [&](const _V_ELEMENT *e, const double *re, const double *im) {
    const int n = e->type->no_nodes;
    for (int j = 0; j < n; ++j) {
      const int g = given_number(e->nodes[j]->potential);
      if (g < 1 || g > no_given_potentials) continue;
      const double vr = given[2 * (g - 1)], vi = given[2 * (g - 1) + 1];
      for (int i = 0; i < n; ++i) {
        const _POTENTIAL *Li = e->nodes[i]->potential;
        const int k = packed_index(i, j);
        for (int ea = 0; ea < potential_count(Li); ++ea) {
          const _VARIABLE &va = Li->variables[ea];
          if (va.type != PHI_NODE) continue;
          rhs[2 * (va.no - 1)] -= va.coefficient * (re[k] * vr - im[k] * vi);
          rhs[2 * (va.no - 1) + 1] -= va.coefficient * (re[k] * vi + im[k] * vr);
        }
      }
    }
  });
}

void given_value_reactions_in_AC(double omega, const double *x, const double *given, double *R) {
  for (int g = 0; g < 2 * no_given_potentials; ++g) R[g] = 0.0;
  double phi[NODE_POTENTIAL_MAX_NODES][2];
  walk_AC_element_matrices(omega, [&](const _V_ELEMENT *e, const double *re, const double *im) {
    const int n = e->type->no_nodes;
    bool touches = false;
    for (int j = 0; j < n; ++j) {
      const _POTENTIAL *p = e->nodes[j]->potential;
      phi[j][0] = phi[j][1] = 0.0;
      for (int k = 0; k < potential_count(p); ++k) {
        const _VARIABLE &v = p->variables[k];
        if (v.type == PHI_NODE) {
          phi[j][0] += v.coefficient * x[2 * (v.no - 1)];
          phi[j][1] += v.coefficient * x[2 * (v.no - 1) + 1];
        } else if (v.type == PHI_NODE_GIVEN && v.no >= 1 && v.no <= no_given_potentials) {
          phi[j][0] += given[2 * (v.no - 1)];
          phi[j][1] += given[2 * (v.no - 1) + 1];
          touches = true;
        }
      }
    }
    if (!touches) return;
    for (int i = 0; i < n; ++i) {
      const int g = given_number(e->nodes[i]->potential);
      if (g < 1 || g > no_given_potentials) continue;
      for (int j = 0; j < n; ++j) {
        const int k = packed_index(i, j);
        R[2 * (g - 1)] += re[k] * phi[j][0] - im[k] * phi[j][1];
        R[2 * (g - 1) + 1] += re[k] * phi[j][1] + im[k] * phi[j][0];
      }
    }
  });
}

double floating_conductor_total(const _ELECTRIC_POTENTIAL_SURFACE *d) {
  // The amplitude is the conductor's total charge (current) in the device;
  // with UNIT_TYPE 1 a charge per unit area of the modelled surface, which
  // the device has k times.
  return d->unit_type == 1 ? d->area * region_multi : 1.0;
}

void load_vectors_electric_charge_volume_static(int n) { distributed_load_vectors(n, false); }

void load_vectors_thermal_static(int n) { distributed_load_vectors(n, true); }

void restore_electrode_surfaces() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(field_sources.data[i]);
    if (d == nullptr) continue;
    d->area = 0.0;
    for (int k = 0; k < no_input_s_elements; ++k)
      if (input_s_elements[k].property_id == d->surface_mat_id) d->area += area_of_surface_element(&input_s_elements[k]);
    d->flags &= static_cast<unsigned char>(~EPOTSUF_FLOATING);
    if (d->pot_or_charge == 0 && unknown_number(d->potential) != 0) d->flags |= EPOTSUF_FLOATING;
  }
}

void loads_on_given_values(double *f) {
  for (int g = 0; g < no_given_potentials; ++g) f[g] = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->in_circuit == 0) distributed_load(s, s->amplitude, PHI_NODE_GIVEN, f);
  }
}

void loads_on_given_values_in_AC(double *f) {
  const int G = no_given_potentials;
  std::vector<double> part(static_cast<size_t>(G > 0 ? G : 1));
  for (int g = 0; g < 2 * G; ++g) f[g] = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
    if (e == nullptr) continue;
    const double phasor[2] = {e->amplitude * std::cos(e->phase), e->amplitude * std::sin(e->phase)};
    for (int r = 0; r < 2; ++r) {
      std::fill(part.begin(), part.end(), 0.0);
      if (!distributed_load(s, phasor[r], PHI_NODE_GIVEN, part.data())) break;
      for (int g = 0; g < G; ++g) f[2 * g + r] += part[static_cast<size_t>(g)];
    }
  }
}
