#include "coils/external_field_source.h"

#include <algorithm>
#include <vector>

#include "dofs/element_scatter.h"
#include "dofs/profile_lists.h"
#include "boundary/gap_processing.h"
#include "coils/direct_current_source.h"
#include "coils/source_fields_on_mesh.h"
#include "coils/source_h_matrix.h"
#include "coils/source_regularization.h"
#include "core/allocate.h"
#include "core/linked_list.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "dofs/nonconformal_potentials.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "sources/field_sources.h"
#include "solvers/sparse_vector.h"

namespace {

constexpr unsigned kEdgeInterfaceBits = 3u << EDGE_FLAG_INTERFACE_SHIFT;
// Surface property of the faces between conductors and non-conductors.
constexpr int kConductorInterfaceProperty = 10001;

bool regularization_on() { return cg_iteration != nullptr && cg_iteration->REGULARIZATION != 0; }

bool is_interface_edge(const _EDGE *e) { return (e->flags & kEdgeInterfaceBits) != 0; }

unsigned node_interface_code(const _NODE *p) { return (p->state >> NODE_STATE_INTERFACE_SHIFT) & 3u; }

bool is_interface_element(const _V_ELEMENT &e) { return ((e.flags >> V_ELEMENT_FLAG_SOURCE_SHIFT) & 3u) != 0; }

// Appends one A_EDGE_SOURCE entry to the edge's list.
void append_source_variable(_EDGE *e, int number, double coefficient) {
  const int at = potential_count(e->potential);
  e->potential = potential_reallocate(e->potential, 1);
  _VARIABLE &v = e->potential->variables[at];
  v.type = A_EDGE_SOURCE;
  v.no = number;
  v.coefficient = coefficient;
}

_MATRIX_PROFILE *source_h_matrix_profile(int n) {
  _MATRIX_PROFILE *profile = create_matrix_profile(n);
  profile->type = 0;
  const int capacity = far_boundary_condition == 2 ? 54 * (no_boundary_terms > 0 ? no_boundary_terms : 1) : 54;
  _CONNECTION_VECTOR *rows = create_connection_vector(capacity);
  _CONNECTION_VECTOR *columns = create_connection_vector(54);
  _LINKED_LIST_INT *lists = begin_profile_lists(n);
  for (int k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT &e = v_elements[k];
    if (!is_interface_element(e) || e.edges == nullptr) continue;
    reset_connection(rows);
    reset_connection(columns);
    for (int j = 0; j < e.type->no_edges; ++j) {
      add_connection(e.edges[j]->potential, A_EDGE, rows);
      add_connection(e.edges[j]->potential, A_EDGE_SOURCE, columns);
    }
    put_numbers_in_list(rows, columns, lists);
  }
  set_profile_index(profile, lists);
  source_matrix_length = profile->count;
  end_profile_lists(&lists);
  free_connection_vector(&rows);
  free_connection_vector(&columns);
  return profile;
}

}  // namespace

void make_external_field_source_matrices(int n, double *(*assemble_coupling)(_MATRIX_PROFILE *profile)) {
  int count = 0;
  const double coefficient = Direct_Current ? 1.0 : -1.0;
  for (int i = 0; i < no_edges; ++i)
    if (Direct_Current || (is_interface_edge(&edges[i]) && (edges[i].nonconformal & 1) == 0))
      append_source_variable(&edges[i], ++count, coefficient);
  no_source_variables = count;
  // The diagonals of quadrilateral-triangle junctions follow their sides.
  if (!Direct_Current) tie_nonconformal_source_variables();
  if (Direct_Current) {
    write_source_h_matrix(n, count, 0, nullptr, nullptr, nullptr);
    return;
  }
  _MATRIX_PROFILE *profile = source_h_matrix_profile(n);
  double *values = assemble_coupling(profile);
  if (regularization_on()) external_field_regularization_work = calculate_regularization_matrices(n);
  write_source_h_matrix(n, count, profile->count, profile->row_head_pointers, profile->index, values);
  FREE(&values, "source_h_matrix");
  free_matrix_profile(&profile);
}

int is_interface_s_element_of(const _S_ELEMENT *face, unsigned potential) {
  const unsigned code = potential & 3u;
  if (code == 0) return 0;
  // Boundary surface elements are plain when made and carry type 1 once read
  // back from the binary mesh file; both keep their interface code.
  if (face->property_type == S_ELEMENT_PLAIN || face->property_type == 1) {
    if (face->property_id == kConductorInterfaceProperty) return 0;
    // A face between two potential regions carries its interface code; the
    // node marks may hold another region's code where interfaces meet.
    if (face->property_id >= 1 && face->property_id <= 3) return static_cast<unsigned>(face->property_id) == code;
  }
  for (int j = 0; j < face->type->no_nodes; ++j)
    if (node_interface_code(face->nodes[j]) != code) return 0;
  return 1;
}

namespace {

// The integrals of one interface face: edge values, node fluxes, node
// regularization values.
struct FaceIntegrals {
  double e[REGULARIZATION_MAX_EDGES], v[REGULARIZATION_MAX_NODES], g[REGULARIZATION_MAX_NODES];
};

// Faces integrated at once: bounds the work space, large enough to keep the
// threads busy.
constexpr int FACE_BATCH = 4096;

}  // namespace

namespace {

// The coil's load on the gap layers of its reduced region: the region's own
// load is taken on its faces towards the total region, as if the scalar
// potential were continuous inside; a layer cuts it, and adds (mu_r - 1)
// times the normal source field on its two sides (see gap_layer_source_factor).
void gap_layer_loads(_EXTERNAL_FIELD *source, double *load, int n) {
  const int region = static_cast<int>(source->potential & 3u);
  if (region == 0) return;
  double e[REGULARIZATION_MAX_EDGES], v[REGULARIZATION_MAX_NODES];
  for (int g = 0; g < no_gap_elements; ++g) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    if (gap_layer_reduced_region(gap) != region) continue;
    const double factor = gap_layer_source_factor(gap);
    if (factor == 0.0) continue;
    surface_integration_of_external_field(source, gap.surface, 0, e, v, nullptr);
    for (int side = GAP_UPPER; side <= GAP_LOWER; ++side) {
      const double f = side == GAP_UPPER ? factor : -factor;
      for (int j = 0; j < gap.surface->type->no_nodes; ++j) {
        const _POTENTIAL *p = gap.side[side].face_nodes[j]->potential;
        for (int q = 0; q < potential_count(p); ++q) {
          const _VARIABLE &var = p->variables[q];
          if (var.type == OMEGA_NODE && var.no >= 1 && var.no <= n) load[var.no - 1] += f * v[j] * var.coefficient;
        }
      }
    }
  }
}

}  // namespace

void load_vector_by_external_field_source(int n, _EXTERNAL_FIELD *source, double *load, SOURCE_H_MATRIX *matrix,
                                          double *A_source, int *A_flags, double *reg_rhs) {
  if (Direct_Current) {
    load_vector_by_external_field_source_direct_current2(n, source, load, A_source, A_flags);
    return;
  }
  for (int i = 0; i < n; ++i) load[i] = 0.0;
  const int regularize = regularization_on() && reg_rhs != nullptr ? cg_iteration->REGULARIZATION : 0;
  // The field integrals of a batch of faces on the run's threads, then their
  // sums into the load in face order, as one thread would add them.
  std::vector<int> faces;
  std::vector<FaceIntegrals> integrals(static_cast<size_t>(std::min(FACE_BATCH, std::max(no_s_elements, 1))));
  faces.reserve(integrals.size());
  const int T = numthreads > 1 ? numthreads : 1;
  for (int first = 0; first < no_s_elements; first += FACE_BATCH) {
    const int last = std::min(no_s_elements, first + FACE_BATCH);
    faces.clear();
    for (int k = first; k < last; ++k)
      if (is_interface_s_element_of(&s_elements[k], source->potential)) faces.push_back(k);
    const int count = static_cast<int>(faces.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(T) if (T > 1 && count > 1)
    for (int i = 0; i < count; ++i) {
      FaceIntegrals &f = integrals[static_cast<size_t>(i)];
      surface_integration_of_external_field(source, &s_elements[faces[static_cast<size_t>(i)]], regularize, f.e, f.v,
                                            f.g);
    }
    for (int i = 0; i < count; ++i) {
      _S_ELEMENT *face = &s_elements[faces[static_cast<size_t>(i)]];
      const FaceIntegrals &f = integrals[static_cast<size_t>(i)];
      if (face->edges != nullptr)
        for (int j = 0; j < face->type->no_edges; ++j) {
          if (f.e[j] == 0.0) continue;
          const double sigma = edge_sign(&face->edge_directions, j);
          const _POTENTIAL *p = face->edges[j]->potential;
          for (int q = 0; q < potential_count(p); ++q) {
            const _VARIABLE &var = p->variables[q];
            if (var.type == A_EDGE && var.no >= 1 && var.no <= n) load[var.no - 1] += sigma * f.e[j] * var.coefficient;
          }
        }
      if (regularize) regularization_load_vector(face, f.g, reg_rhs);
      if (Potential_in_reduced_region == 1)
        for (int j = 0; j < face->type->no_nodes; ++j) {
          const _POTENTIAL *p = face->nodes[j]->potential;
          for (int q = 0; q < potential_count(p); ++q) {
            const _VARIABLE &var = p->variables[q];
            if (var.type == OMEGA_NODE && var.no >= 1 && var.no <= n) load[var.no - 1] += f.v[j] * var.coefficient;
          }
        }
    }
  }
  if (Potential_in_reduced_region == 1) gap_layer_loads(source, load, n);
  if (Potential_in_reduced_region != 0) return;
  external_field_source_A_on_edges(source, A_source, A_flags);
  if (matrix != nullptr) subtract_source_h_product(n, matrix, A_source, load);
}

namespace {

// L[row b][column a] -= sum over interface edges of f_a(u) A_b(s) c.
template <class EdgeTest>
void internal_inductance(int n, double *L, bool same_side, EdgeTest take_edge) {
  const int m = field_sources.no_field_sources;
  double *f = real_allocate(n > 0 ? n : 1, "values in external_field_source_internal_inductance");
  for (int ia = 0; ia < m; ++ia) {
    _FIELD_SOURCE *a = field_sources.data[ia];
    if (a->type != SOURCE_COIL) continue;
    if (a->load_vector != nullptr)
      expand_sparse_vector(a->load_vector, n, f);
    else
      for (int i = 0; i < n; ++i) f[i] = 0.0;
    for (int ib = 0; ib < m; ++ib) {
      _FIELD_SOURCE *b = field_sources.data[ib];
      if (b->type != SOURCE_COIL || b->index < a->index) continue;
      if (same_side && (b->field.external->potential & 3u) != (a->field.external->potential & 3u)) continue;
      const double *A = b->field.external->A_source;
      if (A == nullptr) continue;
      double x = L[static_cast<long>(b->index) * m + a->index];
      for (int i = 0; i < no_edges; ++i) {
        const _EDGE &e = edges[i];
        if (!take_edge(e)) continue;
        const _POTENTIAL *p = e.potential;
        x -= take_edge.correction(p, f, A, n);
      }
      L[static_cast<long>(b->index) * m + a->index] = x;
    }
  }
  FREE(&f, "values in external_field_source_internal_inductance");
}

struct InterfaceEdges {
  bool operator()(const _EDGE &e) const {
    return is_interface_edge(&e) && potential_count(e.potential) > 0 && e.cyclic == nullptr;
  }
  // Source variables times the first A_EDGE variable of the list.
  double correction(const _POTENTIAL *p, const double *f, const double *A, int n) const {
    const _VARIABLE *first = nullptr;
    for (int q = 0; q < p->count && first == nullptr; ++q)
      if (p->variables[q].type == A_EDGE) first = &p->variables[q];
    if (first == nullptr || first->no < 1 || first->no > n) return 0.0;
    double sum = 0.0;
    for (int q = 0; q < p->count; ++q)
      if (p->variables[q].type == A_EDGE_SOURCE && p->variables[q].no >= 1 && p->variables[q].no <= no_source_variables)
        sum += f[first->no - 1] * A[p->variables[q].no - 1] * first->coefficient;
    return sum;
  }
};

struct AllEdges {
  bool operator()(const _EDGE &e) const { return potential_count(e.potential) > 0; }
  double correction(const _POTENTIAL *p, const double *f, const double *A, int n) const {
    double sum = 0.0;
    for (int q = 0; q < p->count; ++q) {
      if (p->variables[q].type != A_EDGE_SOURCE) continue;
      const int s = p->variables[q].no;
      if (s < 1 || s > no_source_variables) continue;
      for (int r = 0; r < p->count; ++r)
        if (p->variables[r].type == A_EDGE && p->variables[r].no >= 1 && p->variables[r].no <= n)
          sum += f[p->variables[r].no - 1] * A[s - 1];
    }
    return sum;
  }
};

}  // namespace

void external_field_source_internal_inductance(int n, double *L) { internal_inductance(n, L, true, InterfaceEdges{}); }

void external_field_source_internal_inductance0(int n, double *L) { internal_inductance(n, L, false, AllEdges{}); }

namespace {

// The edge and scalar-potential unknowns of the reduced regions' faces.
void reduced_face_connection(_CONNECTION_VECTOR *vector) {
  for (int k = 0; k < no_s_elements; ++k) {
    const _S_ELEMENT &s = s_elements[k];
    if (s.edges != nullptr)
      for (int j = 0; j < s.type->no_edges; ++j) add_connection(s.edges[j]->potential, A_EDGE, vector);
    for (int j = 0; j < s.type->no_nodes; ++j) add_connection(s.nodes[j]->potential, OMEGA_NODE, vector);
  }
}

}  // namespace

std::vector<int> COIL_interface_unknowns() {
  std::vector<int> numbers;
  // The scalar potential in the reduced regions: the edges and nodes of the
  // regions' faces (see set_COIL_connection).
  if (Potential_in_reduced_region == 1) {
    _CONNECTION_VECTOR *c = create_connection_vector(81);
    reduced_face_connection(c);
    numbers.assign(c->v, c->v + c->count);
    free_connection_vector(&c);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
  }
  for (int k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT &e = v_elements[k];
    if (!is_interface_element(e) || e.edges == nullptr) continue;
    for (int j = 0; j < e.type->no_edges; ++j)
      if (const _POTENTIAL *p = e.edges[j]->potential)
        for (int q = 0; q < p->count; ++q)
          if (p->variables[q].type == A_EDGE) numbers.push_back(p->variables[q].no);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void set_COIL_connection(_CONNECTION_VECTOR *vector, _V_ELEMENT *elements, int count) {
  // With the scalar potential in the reduced regions a COIL's load lies on
  // the edges and nodes of its region's faces (the regularization, when on,
  // moves it along the same faces' edges): its series' current couples with
  // those.
  if (Potential_in_reduced_region == 1) reduced_face_connection(vector);
  for (int k = 0; k < count && Potential_in_reduced_region != 1; ++k) {
    const _V_ELEMENT &e = elements[k];
    if (!is_interface_element(e) || e.edges == nullptr) continue;
    for (int j = 0; j < e.type->no_edges; ++j) add_connection(e.edges[j]->potential, A_EDGE, vector);
  }
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type == SOURCE_COIL && s->circuit_parm != nullptr)
      add_connection(s->circuit_parm->potential, CIRCUIT_CURRENT, vector);
  }
}

void put_COIL_connection_in_list(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *lists, _FIELD_SOURCES *sources,
                                 _V_ELEMENT *elements, int count) {
  _LINKED_LIST_INT columns;
  initialize_list(&columns);
  bool built = false;
  for (int i = 0; i < sources->no_field_sources; ++i) {
    _FIELD_SOURCE *s = sources->data[i];
    if (s->type != SOURCE_COIL || s->circuit_parm == nullptr || s->circuit_parm->potential == nullptr) continue;
    const _POTENTIAL *p = s->circuit_parm->potential;
    for (int q = 0; q < p->count; ++q) {
      if (p->variables[q].type != CIRCUIT_CURRENT) continue;
      if (!built) {
        // Every collected number goes in: only the entries below a row enter
        // it, so each coupling the assembly writes has its place.
        reset_connection(work);
        set_COIL_connection(work, elements, count);
        for (int k = 0; k < work->count; ++k) put_sorted(&columns, work->v[k]);
        built = true;
      }
      const int r = p->variables[q].no;
      if (r < 1) continue;
      if (lists[r - 1].head == nullptr) copy_linkable_int2(&lists[r - 1], &columns, r);
    }
  }
}
