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
#include "sources/field_sources.h"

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
  // SOURCE_CORRECTION 1 corrects the currents only: the source potentials on
  // the interface of reduced and total potential regions follow the current
  // unknowns in the steps after the jump. Shifting those potentials as well
  // (SOURCE_CORRECTION 2) weights the phases unequally and leaves the total
  // potential field's response out.
  if (q->source_correction < 2) return nullptr;
  for (int i = 1; i < no_mat_properties; i++)
    if ((mat_properties[i].flags2 & MAT_FLAG2_REGION_MASK) != (mat_properties[0].flags2 & MAT_FLAG2_REGION_MASK))
      return "by phases with the correction of the source potentials on the interface of reduced and total "
             "potential regions (SOURCE_CORRECTION 2; SOURCE_CORRECTION 1 corrects the COIL currents only)";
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
  // The currents-only form leaves the interface edges to the steps that follow.
  q->no_source_edges = 0;
  if (interface_edges > 0 && q->source_correction >= 2) {
    // Refused when the control input is read; a mesh that brings them anyway stops here.
    error_message("*** Error: the phase correction of source potentials (SOURCE_CORRECTION 2) meets %d edges of a "
                  "potential-region interface, whose source potentials it does not correct. Job stops.\n",
                  interface_edges);
    EXIT(1);
  }
  if (interface_edges > 0)
    check_printf("the phase correction corrects the COIL currents only; %d interface edges keep their source "
                 "potentials\n",
                 interface_edges);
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
}
