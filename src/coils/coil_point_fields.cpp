/*
 * Gives the coils' flux density at element integration points from a table kept for each coil, and
 * forms it only where the table has no valid entry. Opening the outermost scope lays out the
 * tables and raises a coil's stamp when its placement has changed. The lookup then accepts a slot
 * only when its stamp equals the coil's and its stored point matches bit for bit. The kept field
 * is taken before the amplitude, which is applied at each call, so a change of amplitude leaves
 * the tables valid.
 */
#include "coils/coil_point_fields.h"

#include <cstring>

#include "coils/external_field.h"
#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

namespace {

int open_scopes = 0;
// Memory kept over all coils, and what one slot takes (a point, B, a stamp).
constexpr double kBudgetBytes = 256.0 * 1024 * 1024;
constexpr double kSlotBytes = 6 * sizeof(double) + sizeof(unsigned);

const GAUSSN *rule_of(const _V_ELEMENT &e) {
  return e.type != nullptr && e.type->gauss != nullptr ? *e.type->gauss : nullptr;
}

void drop(_COIL_POINT_FIELDS &k) {
  FREE(&k.first, "point_fields.first");
  FREE(&k.values, "point_fields.values");
  FREE(&k.stamps, "point_fields.stamps");
  k.elements = 0;
}

// One slot per integration point of each element, in element order, as far
// as the coil's share of the budget goes.
void lay_out(_COIL_POINT_FIELDS &k, long budget_slots) {
  drop(k);
  k.first = CALLOC_T<long>(static_cast<unsigned long>(no_v_elements) + 1, "point_fields.first");
  long slots = 0;
  for (int e = 0; e < no_v_elements; ++e) {
    const GAUSSN *rule = rule_of(v_elements[e]);
    const long n = rule != nullptr ? rule->no_points : 0;
    // An element that does not fit gets an empty range, and a later, smaller one may still fit:
    // with 10 slots and rules of 8, 4 and 2 points, first becomes 0, 8, 8, 10, and only the second
    // element is formed at every call.
    if (slots + n <= budget_slots) slots += n;
    k.first[e + 1] = slots;
  }
  k.elements = no_v_elements;
  if (slots > 0) {
    k.values = real_allocate(static_cast<unsigned long>(6 * slots), "point_fields.values");
    k.stamps = CALLOC_T<unsigned>(static_cast<unsigned long>(slots), "point_fields.stamps");
  }
}

// The slot of element e's integration point (u, v, w), or -1.
long slot_of(const _COIL_POINT_FIELDS &k, const _V_ELEMENT *e, double u, double v, double w) {
  if (k.stamps == nullptr || v_elements == nullptr) return -1;
  const long i = e - v_elements;
  if (i < 0 || i >= k.elements) return -1;
  const GAUSSN *rule = rule_of(*e);
  if (rule == nullptr) return -1;
  const long n = k.first[i + 1] - k.first[i];
  // The local coordinates are compared exactly, so a caller has to pass the rule's own values; a
  // point off by rounding gives -1 and is formed anew.
  for (long p = 0; p < n && p < rule->no_points; ++p)
    if (rule->p[0][p] == u && rule->p[1][p] == v && rule->p[2][p] == w) return k.first[i] + p;
  return -1;
}

}  // namespace

CoilPointFieldScope::CoilPointFieldScope() {
  // Only the outermost scope prepares the tables. The counter rises on every path, which matches
  // the decrement in the destructor.
  if (open_scopes++ > 0) return;
  int coils = 0;
  for (int s = 0; s < field_sources.no_field_sources; ++s)
    if (is_coil_source(field_sources.data[s])) ++coils;
  if (coils == 0) return;
  // A slot takes 6 * 8 + 4 = 52 bytes, so one coil may have 5162220 slots and each of two coils
  // 2581110.
  const long budget_slots = static_cast<long>(kBudgetBytes / kSlotBytes / coils);
  for (int s = 0; s < field_sources.no_field_sources; ++s) {
    _FIELD_SOURCE *source = field_sources.data[s];
    if (!is_coil_source(source)) continue;
    _COIL_POINT_FIELDS &k = source->field.external->point_fields;
    if (k.first == nullptr || k.elements != no_v_elements) {
      lay_out(k, budget_slots);
      // Stamp 0 forces the branch below to record the placement and raise the stamp to 1, which no
      // zeroed slot carries.
      k.stamp = 0;
    }
    double placement[12];
    coil_placement(source->field.external, placement);
    if (k.stamp == 0 || std::memcmp(placement, k.placement, sizeof placement) != 0) {
      std::memcpy(k.placement, placement, sizeof placement);
      // A new stamp leaves every kept value stale; after a wrap of the
      // counter the stamps start again from a clean table.
      if (++k.stamp == 0) {
        if (k.stamps != nullptr) std::memset(k.stamps, 0, sizeof(unsigned) * static_cast<size_t>(k.first[k.elements]));
        k.stamp = 1;
      }
    }
  }
}

CoilPointFieldScope::~CoilPointFieldScope() { --open_scopes; }

void coil_sources_B_at_element_point(const _V_ELEMENT *e, double u, double v, double w, const double *point,
                                     int region, int mode, const double *amplitudes, double B[3]) {
  if (open_scopes == 0) {
    coil_sources_B_at_a_point(point, region, mode, amplitudes, B);
    return;
  }
  B[0] = B[1] = B[2] = 0.0;
  for (int s = 0; s < field_sources.no_field_sources; ++s) {
    _FIELD_SOURCE *source = field_sources.data[s];
    if (!is_coil_source(source) || !coil_source_selected(source, region, mode)) continue;
    const double a = amplitudes != nullptr ? amplitudes[s] : source->amplitude;
    _COIL_POINT_FIELDS &k = source->field.external->point_fields;
    const long slot = k.stamp != 0 ? slot_of(k, e, u, v, w) : -1;
    double b[3];
    if (slot >= 0 && k.stamps[slot] == k.stamp && std::memcmp(&k.values[6 * slot], point, 3 * sizeof(double)) == 0) {
      std::memcpy(b, &k.values[6 * slot + 3], sizeof b);
    } else {
      double at[3] = {point[0], point[1], point[2]};
      B_source_field_at_a_point(source->field.external, at, b);
      if (slot >= 0) {
        std::memcpy(&k.values[6 * slot], point, 3 * sizeof(double));
        std::memcpy(&k.values[6 * slot + 3], b, sizeof b);
        k.stamps[slot] = k.stamp;
      }
    }
    for (int j = 0; j < 3; ++j) B[j] += a * b[j];
  }
}
