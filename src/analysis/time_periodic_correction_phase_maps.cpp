// The phase maps of the phase corrections (TP_EEC_OPTION 3 and -k) that
// correct the currents of the COIL series of the phases: per phase the
// current unknowns of its series, slot s of every phase corresponding, and
// the fixed phase matrix.
#include "analysis/simplified_time_periodic_correction.h"
#include "analysis/time_periodic_correction.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "solvers/solver_output.h"
#include "solvers/system_equation.h"
#include "sources/field_sources.h"

#include <algorithm>
#include <vector>

namespace {

const _FIELD_SOURCE *series(int id) {
  for (int i = 0; i < field_sources.no_field_sources; i++)
    if (field_sources.data[i]->SERIES_NO == id) return field_sources.data[i];
  return nullptr;
}

// The current unknowns (0-based) of a series driven by a circuit.
std::vector<long long> current_unknowns(const _FIELD_SOURCE *s, int size) {
  std::vector<long long> u;
  const _POTENTIAL *p = s->circuit_parm != nullptr ? s->circuit_parm->potential : nullptr;
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &v = p->variables[a];
    if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= size) u.push_back(v.no - 1);
  }
  return u;
}

[[noreturn]] void not_polynominal() {
  error_message("**** elements in properties are not polynominal. ***\n");
  check_printf("**** elements in properties are not polynominal. ***\n");
  EXIT(1);
}

// An edge of the interface between the reduced and the total potential
// region, where the source potential of a coil meets the unknowns.
bool source_edge(const _EDGE &e) { return (e.flags & 0x18u) == 0x08u && potential_count(e.potential) > 0; }

}  // namespace

const char *unbuilt_phase_correction() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr || !(c->option < 0 || c->option == 3) || c->polynominal_index == nullptr) return nullptr;
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  // The potentials of rotor phases need sliding motion, which the correction does not serve.
  if (q->source_correction == 0) return "of the potentials of rotor phases (SOURCE_CORRECTION 0)";
  for (int k = 0; k < q->no_phases * q->no_mat_ids; k++) {
    const _FIELD_SOURCE *s = series(q->prop_index[k]);
    if (s == nullptr || s->type != SOURCE_COIL || s->in_circuit == 0)
      return "by phases of other series than COIL series driven by a CIRCUIT or NETWORK (MAT_ID_NOS)";
  }
  return nullptr;
}

void check_phase_counts() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr || c->polynominal_index == nullptr) return;
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  std::vector<int> counts((size_t)q->no_phases, 0);
  // Pairs of a COIL source and a listed identifier of its series.
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    for (int j = 0; j < q->no_phases; j++)
      for (int k = 0; k < q->no_mat_ids; k++)
        if (q->prop_index[j * q->no_mat_ids + k] == s->SERIES_NO) counts[(size_t)j]++;
  }
  for (int j = 1; j < q->no_phases; j++)
    if (counts[(size_t)j] != counts[0]) not_polynominal();
}

void set_polynominal_source_index(_TIME_PERIODIC_CORRECTION *c, int size) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const int K = q->no_phases, ids = q->no_mat_ids;
  c->rotor_potential_index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "correction->rotor_potential_index");
  check_phase_counts();
  // Per phase the current unknowns of its series, in the order of the
  // source table and of the listed identifiers.
  std::vector<std::vector<long long>> lists((size_t)K);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    for (int j = 0; j < K; j++)
      for (int k = 0; k < ids; k++) {
        if (q->prop_index[j * ids + k] != s->SERIES_NO) continue;
        for (long long u : current_unknowns(s, size)) {
          c->rotor_potential_index[u] = 1;
          lists[(size_t)j].push_back(u);
        }
      }
  }
  int interface_edges = 0;
  for (int e = 0; e < no_edges; e++)
    if (source_edge(edges[e])) interface_edges++;
  size_t slots = 0;
  for (const auto &l : lists) slots = l.size() > slots ? l.size() : slots;
  q->no_slots = (int)slots;
  // SOURCE_CORRECTION 1 corrects the currents only: the interface edges keep
  // their values, so the reduced potential there follows the new currents.
  // SOURCE_CORRECTION 2 moves the interface edges with the source potentials
  // of the corrected currents, so the reduced potential there is kept.
  q->no_source_edges = 0;
  if (interface_edges > 0 && q->source_correction >= 2) {
    // The edges' variables are kept: the mesh reduction drops edges.
    long long terms = 0;
    for (int e = 0; e < no_edges; e++)
      if (source_edge(edges[e])) terms += potential_count(edges[e].potential);
    q->elem_index = CALLOC_T<long long>((unsigned long)interface_edges + 1, "correction->elem_index");
    q->edge_terms = CALLOC_T<_SOURCE_EDGE_TERM>((unsigned long)(terms > 0 ? terms : 1), "correction->edge_terms");
    q->edge_moves = CALLOC_T<double>((unsigned long)(terms > 0 ? terms : 1), "correction->edge_moves");
    long long at = 0;
    for (int e = 0; e < no_edges; e++) {
      if (!source_edge(edges[e])) continue;
      const _POTENTIAL *p = edges[e].potential;
      for (int a = 0; a < potential_count(p); a++)
        q->edge_terms[at++] = {p->variables[a].no, (int)p->variables[a].type, p->variables[a].coefficient};
      q->elem_index[++q->no_source_edges] = at;
    }
    check_printf("the phase correction moves %d interface edges with the source potentials of the corrected "
                 "currents\n",
                 interface_edges);
  } else if (interface_edges > 0) {
    check_printf("the phase correction corrects the COIL currents only; %d interface edges keep their values\n",
                 interface_edges);
  }
  check_printf("polynomial source\n");
  check_printf(" %d   %d\n", (int)lists[0].size(), q->no_slots);
  q->potential_index = CALLOC_T<long long *>((unsigned long)K, "correction->potential_index");
  for (int j = 0; j < K; j++) {
    long long *slot = CALLOC_T<long long>((unsigned long)(slots > 0 ? slots : 1), "correction->potential_index->index");
    for (size_t s = 0; s < slots; s++) slot[s] = s < lists[(size_t)j].size() ? lists[(size_t)j][s] : -1;
    // A repeated unknown keeps its first slot.
    for (size_t s = 0; s < slots; s++)
      for (size_t r = 0; r < s; r++)
        if (slot[s] != -1 && slot[r] == slot[s]) slot[s] = -1;
    q->potential_index[j] = slot;
  }
  // The phase matrix: the fixed +-1 matrix, or the rotating transformation
  // at angle 0 (each period sets its own angle).
  q->matrix0 = CALLOC_T<double>((unsigned long)(K * K), "correction->polynominal_index->matrix0");
  if (c->option < 0)
    set_k_phase_matrix(q->matrix0, K);
  else
    set_rotating_transformation(q->matrix0, 0.0);
  check_printf("\npolynominal-matrix\n");
  for (int r = 0; r < K; r++) {
    for (int col = 0; col < K; col++) check_printf("%lf   ", q->matrix0[r * K + col]);
    check_printf("\n");
  }
  check_flush();
}

void set_polynominal_rotor_potential_index(_TIME_PERIODIC_CORRECTION *c, int size, int, _V_ELEMENT *) {
  if (c->polynominal_index == nullptr) return;
  if (c->polynominal_index->source_correction != 0) return set_polynominal_source_index(c, size);
  // The potentials of rotor phases: refused when the control input is read.
  error_message("*** Error: the phase maps of rotor potentials are not available in this build. Job stops.\n");
  EXIT(1);
}

void free_polynominal_index(_TIME_PERIODIC_CORRECTION *c) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr) return;
  if (q->potential_index != nullptr)
    for (int j = 0; j < q->no_phases; j++) FREE(&q->potential_index[j], "correction->potential_index->index");
  FREE(&q->potential_index, "correction->potential_index");
  FREE(&q->matrix0, "correction->polynominal_index->matrix0");
  FREE(&q->sum_solution, "sum_solution");
  FREE(&q->before, "correction->before");
  FREE(&q->elem_index, "correction->elem_index");
  FREE(&q->edge_terms, "correction->edge_terms");
  FREE(&q->edge_moves, "correction->edge_moves");
  q->no_source_edges = 0;
}

void keep_listed_unknowns(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->potential_index == nullptr) return;
  if (q->before == nullptr)
    q->before = CALLOC_T<double>((unsigned long)(q->no_phases * q->no_slots > 0 ? q->no_phases * q->no_slots : 1),
                                 "correction->before");
  for (int a = 0; a < q->no_phases; a++)
    for (int s = 0; s < q->no_slots; s++) {
      const long long u = q->potential_index[a][s];
      q->before[a * q->no_slots + s] = u != -1 ? x[u] : 0.0;
    }
}

void applied_phase_change(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->before == nullptr) return;
  for (int a = 0; a < q->no_phases; a++)
    for (int s = 0; s < q->no_slots; s++) {
      const long long u = q->potential_index[a][s];
      if (u != -1) c->p[u] = x[u] - q->before[a * q->no_slots + s];
    }
  for (long long k = 0; q->no_source_edges > 0 && k < q->elem_index[q->no_source_edges]; k++)
    if (q->edge_moves[k] != 0.0) c->p[q->edge_terms[k].no - 1] += q->edge_moves[k];
}

void correct_source_edges(_TIME_PERIODIC_CORRECTION *c, double *x) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->no_source_edges == 0 || q->before == nullptr) return;
  std::fill(q->edge_moves, q->edge_moves + q->elem_index[q->no_source_edges], 0.0);
  // The change the correction made to a listed unknown (0 for others).
  auto change = [q, x](long long u) {
    for (int a = 0; a < q->no_phases; a++)
      for (int s = 0; s < q->no_slots; s++)
        if (q->potential_index[a][s] == u) return x[u] - q->before[a * q->no_slots + s];
    return 0.0;
  };
  // Each interface unknown moves once, by the change of the source potential
  // on the first edge that carries it (images of an edge carry the same one).
  std::vector<char> moved((size_t)c->equation->n, 0);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const _POTENTIAL *current = s->circuit_parm != nullptr ? s->circuit_parm->potential : nullptr;
    double step = 0.0;
    for (int a = 0; a < potential_count(current); a++) {
      const _VARIABLE &v = current->variables[a];
      if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= c->equation->n) step += v.coefficient * change(v.no - 1);
    }
    if (step == 0.0) continue;
    const double *A = s->field.external->A_source;
    std::fill(moved.begin(), moved.end(), 0);
    for (int k = 0; k < q->no_source_edges; k++) {
      const _SOURCE_EDGE_TERM *first = q->edge_terms + q->elem_index[k], *last = q->edge_terms + q->elem_index[k + 1];
      // The edge's reduced potential is the sum of its unknowns and of its
      // source terms; the unknowns take up the source terms' change.
      double source = 0.0, weight = 0.0;
      for (const _SOURCE_EDGE_TERM *v = first; v < last; v++) {
        if (v->type == A_EDGE_SOURCE && v->no >= 1 && v->no <= no_source_variables)
          source += v->coefficient * A[v->no - 1];
        if (v->type == A_EDGE && v->no >= 1 && v->no <= c->equation->n && !moved[(size_t)v->no - 1])
          weight += v->coefficient * v->coefficient;
      }
      if (weight == 0.0) continue;
      for (const _SOURCE_EDGE_TERM *v = first; v < last; v++) {
        if (v->type != A_EDGE || v->no < 1 || v->no > c->equation->n || moved[(size_t)v->no - 1]) continue;
        const double move = -v->coefficient * source * step / weight;
        x[v->no - 1] += move;
        q->edge_moves[v - q->edge_terms] += move;
        moved[(size_t)v->no - 1] = 1;
      }
    }
  }
}
