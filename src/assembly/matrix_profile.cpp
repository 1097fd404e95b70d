#include "assembly/matrix_profile.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "assembly/circuit_profile.h"
#include "boundary/boundary_conditions_reader.h"
#include "boundary/far_boundary.h"
#include "boundary/gap_processing.h"
#include "coils/external_field_source.h"
#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "core/thread_settings.h"
#include "dofs/regular_mesh_grid.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "elements/element_types.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

// The groups of one element: its edge vector potentials, the nodal scalar
// potentials of conductors and dielectrics, the magnetic scalar potential of
// the reduced region.
static void element_connections(const _V_ELEMENT &e, _CONNECTION_VECTOR *c) {
  const int ne = e.type->no_edges, nn = e.type->no_nodes;
  if (e.edges != nullptr)
    for (int k = 0; k < ne; k++) add_connection(e.edges[k]->potential, A_EDGE, c);
  const _MAT_PROPERTY *m = e.material;
  if (m != nullptr && (m->sigma != nullptr || m->eps != nullptr))
    for (int k = 0; k < nn; k++) {
      const _POTENTIAL *p = e.nodes[k]->potential;
      if (p == nullptr) continue;
      add_connection(p, PHI_NODE, c);
      add_connection(p, GAUGE_NODE, c);
      add_connection(p, CHARGE_NODE, c);
    }
  // The neighbouring layer's unknowns that the motion terms of a moving
  // conductor reach.
  if (calculation.STEADY_CURRENT != 0 && m != nullptr && m->sigma != nullptr) {
    const double D = get_delta_time_inverse(&e);
    if (D != 0.0) {
      const _VARIABLE_TYPE w = D > 0.0 ? UPWIND : DOWNWIND;
      if (e.edges != nullptr)
        for (int k = 0; k < ne; k++) add_connection(e.edges[k]->potential, w, c);
      for (int k = 0; k < nn; k++) add_connection(e.nodes[k]->potential, w, c);
    }
  }
  if (Potential_in_reduced_region == 1 && (e.flags & 0x30) != 0)
    for (int k = 0; k < nn; k++) add_connection(e.nodes[k]->potential, OMEGA_NODE, c);
}

namespace {

// The lower parts of the rows that the volume elements give (column below
// the row), in compressed rows, each row sorted and without repeats.
struct LowerRows {
  std::vector<long> start;   // n + 1 offsets into cols
  std::vector<int> length;   // the columns of row r: cols[start[r]] .. cols[start[r] + length[r] - 1]
  std::unique_ptr<int[]> cols;
};

// The element groups of element k into c (emptied first).
void element_group(int k, int type, _CONNECTION_VECTOR *c) {
  reset_connection(c);
  element_connections(v_elements[k], c);
  if (type == 1) circuit_element_connections(v_elements[k], c);
}

// visit(c) for the group of every volume element, on T threads; each thread
// gathers into its own connection vector of `groups`.
template <class Visit>
void each_element_group(int type, _CONNECTION_VECTOR **groups, int T, Visit visit) {
#pragma omp parallel num_threads(T) if (T > 1)
  {
    _CONNECTION_VECTOR *c = groups[omp_get_thread_num()];
#pragma omp for schedule(dynamic, 1024)
    for (int k = 0; k < no_v_elements; k++) {
      element_group(k, type, c);
      visit(c);
    }
  }
}

// The pairs of every element group, gathered on T threads: a count pass, a
// fill pass (places taken atomically, so a row's order is arbitrary) and a
// pass per row that sorts it and drops repeats; the result does not depend
// on T. Each thread gathers into its own connection vector of `groups`.
LowerRows element_lower_rows(int n, int type, _CONNECTION_VECTOR **groups, int T) {
  LowerRows rows;
  std::vector<long> count(static_cast<size_t>(n) + 1, 0);
  each_element_group(type, groups, T, [&](const _CONNECTION_VECTOR *c) {
    for (int i = 0; i < c->count; i++) {
      const int a = c->v[i];
      long below = 0;
      for (int j = 0; j < c->count; j++) below += c->v[j] < a ? 1 : 0;
      if (below == 0) continue;
#pragma omp atomic
      count[static_cast<size_t>(a)] += below;
    }
  });
  // count[a] holds row a - 1's pairs; turn them into starts.
  for (int r = 0; r < n; r++) count[static_cast<size_t>(r) + 1] += count[static_cast<size_t>(r)];
  std::vector<long> next(count.begin(), count.end() - 1);
  rows.cols.reset(new int[static_cast<size_t>(std::max(count[static_cast<size_t>(n)], 1L))]);
  each_element_group(type, groups, T, [&](const _CONNECTION_VECTOR *c) {
    for (int i = 0; i < c->count; i++) {
      const int a = c->v[i];
      for (int j = 0; j < c->count; j++) {
        if (c->v[j] >= a) continue;
        long at;
#pragma omp atomic capture
        at = next[static_cast<size_t>(a) - 1]++;
        rows.cols[static_cast<size_t>(at)] = c->v[j];
      }
    }
  });
  // Each row sorted, its repeats dropped (the row keeps its place).
  rows.length.assign(static_cast<size_t>(n), 0);
#pragma omp parallel for schedule(dynamic, 4096) num_threads(T) if (T > 1)
  for (int r = 0; r < n; r++) {
    int *first = rows.cols.get() + count[static_cast<size_t>(r)];
    int *last = rows.cols.get() + count[static_cast<size_t>(r) + 1];
    std::sort(first, last);
    rows.length[static_cast<size_t>(r)] = static_cast<int>(std::unique(first, last) - first);
  }
  rows.start = std::move(count);
  return rows;
}

// Row r's lower part: the union of the element rows and the list of the
// other groups, ascending. Writes it to out (when not null) and returns its length.
int merge_lower_row(const LowerRows &rows, const _LINKED_LIST_INT &list, int r, int *out) {
  const int *a = rows.cols.get() + rows.start[static_cast<size_t>(r)];
  const int *a_end = a + rows.length[static_cast<size_t>(r)];
  const _LINKABLE_INT *l = list.head;
  int m = 0;
  while (a != a_end || l != nullptr) {
    int v;
    if (l == nullptr || (a != a_end && *a < l->value)) {
      v = *a++;
    } else if (a == a_end || l->value < *a) {
      v = l->value;
      l = l->next;
    } else {
      v = *a++;
      l = l->next;
    }
    if (out != nullptr) out[m] = v;
    m++;
  }
  return m;
}

// Compresses the merged lower rows into p by p->type, as set_profile_index
// does for lists alone: type 1 the lower part and the diagonal, type 2 the
// whole symmetric pattern, other types the lower part.
void set_profile_index_of_rows(_MATRIX_PROFILE *p, const LowerRows &rows, const _LINKED_LIST_INT *lists, int T) {
  const int n = p->n, type = p->type;
  int *len = p->no_elements_in_rows;
#pragma omp parallel for schedule(dynamic, 4096) num_threads(T) if (T > 1)
  for (int i = 0; i < n; i++) len[i] = merge_lower_row(rows, lists[i], i, nullptr);
  // Lower part only, for the offsets of the merged rows.
  std::vector<long> lower(static_cast<size_t>(n) + 1, 0);
  for (int i = 0; i < n; i++) lower[static_cast<size_t>(i) + 1] = lower[static_cast<size_t>(i)] + len[i];
  std::unique_ptr<int[]> merged(new int[static_cast<size_t>(std::max(lower[static_cast<size_t>(n)], 1L))]);
#pragma omp parallel for schedule(dynamic, 4096) num_threads(T) if (T > 1)
  for (int i = 0; i < n; i++) merge_lower_row(rows, lists[i], i, merged.get() + lower[static_cast<size_t>(i)]);
  // The whole pattern (type 2) takes the transpose of the lower part: each
  // thread owns a block of rows and scans the lower rows that can reach it
  // (a column lies below its row), in ascending row order.
  const long total_lower = lower[static_cast<size_t>(n)];
  auto own_block = [&](int t, int *a, int *b) {
    const int team = omp_get_num_threads();
    const int chunk = n / team + (n % team != 0 ? 1 : 0);
    *a = std::min(n, t * chunk);
    *b = std::min(n, *a + chunk);
  };
  if (type == 2) {
#pragma omp parallel num_threads(T) if (T > 1)
    {
      int a, b;
      own_block(omp_get_thread_num(), &a, &b);
      for (long q = lower[static_cast<size_t>(a)]; q < total_lower && a < b; q++) {
        const int r = merged[static_cast<size_t>(q)] - 1;
        if (r >= a && r < b) len[r]++;
      }
    }
  }
  if (type == 1 || type == 2)
    for (int i = 0; i < n; i++) len[i]++;
  set_row_pointers(p, len);
  const int *rp = p->row_head_pointers;
  if (type != 2) {
#pragma omp parallel for schedule(dynamic, 4096) num_threads(T) if (T > 1)
    for (int i = 0; i < n; i++) {
      const long from = lower[static_cast<size_t>(i)], m = lower[static_cast<size_t>(i) + 1] - from;
      for (long q = 0; q < m; q++) p->index[rp[i] + q] = merged[static_cast<size_t>(from + q)];
      if (type == 1) p->index[rp[i] + m] = i + 1;
    }
    return;
  }
  // The whole pattern: row i is its lower part, the diagonal, then the rows
  // above whose lower parts hold i, ascending.
#pragma omp parallel num_threads(T) if (T > 1)
  {
    int a, b;
    own_block(omp_get_thread_num(), &a, &b);
    for (int i = a; i < b; i++) {
      const long from = lower[static_cast<size_t>(i)], m = lower[static_cast<size_t>(i) + 1] - from;
      for (long q = 0; q < m; q++) p->index[rp[i] + q] = merged[static_cast<size_t>(from + q)];
      p->index[rp[i] + m] = i + 1;
      len[i] = static_cast<int>(m) + 1;
    }
    for (int i = a; i < n && a < b; i++)
      for (long q = lower[static_cast<size_t>(i)]; q < lower[static_cast<size_t>(i) + 1]; q++) {
        const int r = merged[static_cast<size_t>(q)] - 1;
        if (r >= a && r < b) p->index[rp[r] + len[r]++] = i + 1;
      }
  }
}

}  // namespace

void set_global_matrix_profile(_MATRIX_PROFILE *p) {
  _LINKED_LIST_INT *lists = begin_profile_lists(p->n);
  _CONNECTION_VECTOR *c = create_connection_vector(81);
  if (p->type == 1 && circuit.flag == 1 && no_v_elements > 0) {
    _FIELD_SOURCES table = field_sources;
    put_COIL_connection_in_list(c, lists, &table, v_elements, no_v_elements);
  }
  // The volume elements' pairs are gathered into compressed rows (on the
  // team), the few other groups into sorted row lists; the two are merged.
  const int T = numthreads > 1 ? numthreads : 1;
  std::vector<_CONNECTION_VECTOR *> groups(static_cast<size_t>(T));
  for (_CONNECTION_VECTOR *&g : groups) g = create_connection_vector(81);
  LowerRows element_rows = element_lower_rows(p->n, p->type, groups.data(), T);
  for (_CONNECTION_VECTOR *&g : groups) free_connection_vector(&g);
  if (Potential_in_reduced_region == 1)
    for (int k = 0; k < no_s_elements; k++) {
      const _S_ELEMENT &s = s_elements[k];
      reset_connection(c);
      if (s.edges != nullptr)
        for (int j = 0; j < s.type->no_edges; j++) add_connection(s.edges[j]->potential, A_EDGE, c);
      for (int j = 0; j < s.type->no_nodes; j++) add_connection(s.nodes[j]->potential, OMEGA_NODE, c);
      symmetric_put_numbers_in_list(c, lists);
    }
  // A gap layer in a reduced region joins the scalar potentials of its sides.
  if (Potential_in_reduced_region == 1)
    for (int k = 0; k < no_gap_elements; k++) {
      const _GAP_ELEMENT &gap = gap_elements[k];
      if (gap_layer_reduced_region(gap) == 0) continue;
      reset_connection(c);
      for (int side = GAP_UPPER; side <= GAP_LOWER; side++)
        for (int j = 0; j < gap.surface->type->no_nodes; j++)
          add_connection(gap.side[side].face_nodes[j]->potential, OMEGA_NODE, c);
      symmetric_put_numbers_in_list(c, lists);
    }
  if ((no_impedance_elements > 0 || no_thin_conductor_elements > 0) && Phi_gauge == 0)
    for (int k = 0; k < no_input_s_elements; k++) {
      const _S_ELEMENT &s = input_s_elements[k];
      if (s.property_type != S_ELEMENT_IMPEDANCE && s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      reset_connection(c);
      if (s.edges != nullptr)
        for (int j = 0; j < s.type->no_edges; j++) add_connection(s.edges[j]->potential, A_EDGE, c);
      for (int j = 0; j < s.type->no_nodes; j++) add_connection(s.nodes[j]->potential, PHI_NODE, c);
      symmetric_put_numbers_in_list(c, lists);
    }
  if (far_boundary_condition == 2) far_boundary_profile_connections(c, lists);
  if (p->type == 1) {
    circuit_matrix_profile(c, lists);
    wave_guide_port_connections(c, lists);
  }
  set_profile_index_of_rows(p, element_rows, lists, T);
  free_connection_vector(&c);
  end_profile_lists(&lists);
}
