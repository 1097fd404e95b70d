/*
 * Keeps the global table of field sources: entries are appended, tied to their time functions,
 * given an amplitude for a time, and finally released with all they own. set_time_to_source must
 * run before set_amplitude_of_field_sources, which reads the pointers it resolves. The amplitudes
 * then flow into the given edge values of the potential surfaces, either as present values and
 * rates or, for harmonic runs, as phasors. The table is shared state, and its entries are told
 * apart by type, which also decides which member of field may be read.
 */
#include "sources/field_sources.h"

#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "sources/coil_source_services.h"
#include "sources/time_evolutions.h"
#include "sources/timed_loads.h"
#include "sources/DC_current.h"
#include "sources/s_def_coil.h"
#include "sources/phi_coil.h"
#include "sources/internal_current.h"
#include "sources/node_potential_sources.h"

_SOURCE_FUNCTIONS ELMCUR_FUNC = {nullptr, nullptr};
_SOURCE_FUNCTIONS SDEFCOIL_FUNC = {nullptr, nullptr};
_SOURCE_FUNCTIONS PHICOIL_FUNC = {nullptr, nullptr};
_SOURCE_FUNCTIONS DCCURR_FUNC = {nullptr, nullptr};
_SOURCE_FUNCTIONS MAGNETIZTION_FUNC = {nullptr, nullptr};

// The arrays are reached through the record, so they go before it. A source without a load vector
// passes through unchanged.
static void free_sparse(SPARSE_VECTOR **v) {
  if (*v == nullptr) return;
  FREE(&(*v)->index, "v->index");
  FREE(&(*v)->values, "v->values");
  FREE(v, "SPARSE_VECTOR");
}

void clear_field_sources() {
  // The type selects the release routine, so each branch has to match the member that the source's
  // reader filled. The entry itself goes last, because the branches still read its type and field.
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    free_sparse(&s->load_vector);
    for (SPARSE_VECTOR *&v : s->motion_load_vectors) free_sparse(&v);
    FREE(&s->circuit_parm, "data->circuit_parm");
    if (s->type == SOURCE_COIL && s->field.external) {
      _EXTERNAL_FIELD *x = s->field.external;
      release_coil_elements(x);  // the element objects and option records
      FREE(&x->A_source, "source->field.external->A_source");
      FREE(&x->B_source, "external->B_source");
      FREE(&x->B_source_at_nodes, "B_source_at_nodes");
      FREE(&x->B_source_at_element_centers, "B_source_at_element_centers");
      FREE(&x->point_fields.first, "point_fields.first");
      FREE(&x->point_fields.values, "point_fields.values");
      FREE(&x->point_fields.stamps, "point_fields.stamps");
      FREE(&s->field.external, "external_field");
    } else if (s->type == SOURCE_DCCURR) {
      free_DC_current(s);
    } else if (s->type == SOURCE_SDEFCOIL) {
      free_s_def_coil(s);
    } else if (s->type == SOURCE_PHICOIL) {
      free_phi_coil(s);
    } else if (s->type == SOURCE_ELMCUR) {
      free_internal_current(s);
    } else if (s->type == SOURCE_SUFCUR && s->field.current_fix != nullptr) {
      _CURRENT_FIX *fix = s->field.current_fix;
      FREE(&fix->fix_surfaces, "data->field.current_fix->fix_surfaces");
      FREE(&fix->magnetic_flux, "magnetic_flux in SUFCUR");
      FREE(&s->field.current_fix, "data->field.current_fix");
    } else if (s->type == SOURCE_MPOTSUF) {
      FREE(&s->field.magnetic_potential_surface, "data->field.magnetic_potential_surface");
    } else {
      free_node_potential_source_data(s);
    }
    FREE(&s, "data");
  }
  FREE(&field_sources.data, "field_sources.data");
  FREE(&field_sources.resistances, "field_sources.resistances");
  FREE(&field_sources.inductance, "field_sources.inductance");
  FREE(&field_sources.inductance0, "field_sources.inductance0");
  FREE(&field_sources.self_inductances, "field_sources.self_inductances");
  FREE(&field_sources.mutual_resistances, "field_sources.mutual_resistances");
  // The counts return to zero together with the pointers, so that the next allocate_field_source
  // starts a new table.
  field_sources = {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
  no_COIL = 0;
}

// The table holds pointers, so growing it may move the pointer array but not the entries: a
// pointer returned earlier stays valid until clear_field_sources.
_FIELD_SOURCE *allocate_field_source() {
  if (field_sources.data == nullptr) field_sources.no_field_sources = 0;
  auto *entry = CALLOC_T<_FIELD_SOURCE>(1, "data");
  if (field_sources.no_field_sources == 0) {
    field_sources.data = CALLOC_T<_FIELD_SOURCE *>(1, "data");
  } else {
    field_sources.data = static_cast<_FIELD_SOURCE **>(REALLOC(
        field_sources.data, sizeof(_FIELD_SOURCE *) * (field_sources.no_field_sources + 1UL), "field_sources.data"));
  }
  field_sources.data[field_sources.no_field_sources++] = entry;
  return entry;
}

// Kinds whose amplitude comes only from a circuit or network.
static bool never_timed(int type) {
  return type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_DCCURR ||
         type == SOURCE_WGMODE;
}

// Run this after the time functions and motions have been read. Kinds that are never timed get a
// null evolution whatever their time_id says, and set_amplitude_of_field_sources relies on that
// null.
void set_time_to_source() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (never_timed(s->type)) {
      s->time_evolution = nullptr;
    } else {
      s->time_evolution = time_evolution_pointer(s->time_id);
      if (s->type == SOURCE_COIL && s->field.external)
        s->field.external->motion = motion_pointer(s->field.external->motion_id);
    }
  }
  if (circuit.flag == 1) {
    for (int i = 0; i < circuit.no_power_supplies; ++i)
      circuit.power_supplies[i].time_evolution = time_evolution_pointer(circuit.power_supplies[i].time_id);
  }
}

int carries_own_current(int type) {
  return type == SOURCE_DCCURR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_ELMCUR ? 1 : 0;
}

// The type picks the record, and every other kind falls to internal_current_domains, which returns
// null for it, hence the result 0. A DCCURR domain holds an array of parts, so its count is tested
// before the first part is read.
double own_current(const _FIELD_SOURCE *s) {
  const _VOLUME_DOMAINS *d = s->type == SOURCE_DCCURR     ? s->field.dc_current
                             : s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil
                             : s->type == SOURCE_PHICOIL  ? s->field.phi_coil
                                                          : internal_current_domains(s);
  if (d == nullptr || d->no_domains < 1 || d->domains[0].part == nullptr) return 0.0;
  if (s->type == SOURCE_ELMCUR) return static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[0].part)->current;
  const void *part = d->domains[0].part;
  if (s->type == SOURCE_DCCURR)
    return d->domains[0].no_parts > 0 ? static_cast<const _DC_CURRENT_PART *>(part)->current : 0.0;
  if (s->type == SOURCE_SDEFCOIL) return static_cast<const _S_DEF_COIL_PART *>(part)->CURRENT;
  return static_cast<const _PHI_COIL_PART *>(part)->CURRENT;
}

// Each amplitude is settled in steps: 0 in a circuit, else the time function or 0 without one,
// then 1 for the kinds that carry their current themselves. The order matters, since the later
// steps overwrite the earlier value.
void set_amplitude_of_field_sources(double t) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    // The early continue also leaves circuit_parm->current untouched for a driven source.
    if (s->in_circuit) {
      s->amplitude = 0.0;
      continue;
    }
    s->amplitude = s->time_evolution ? time_function(t, s->time_evolution, 0) : 0.0;
    // A time function that runs out of range (an expression such as exp(t)
    // over a long run), or whose product with the source's card values does,
    // would turn every field and residual into NaN.
    if (s->time_evolution != nullptr && !carries_own_current(s->type)) {
      TimedLoad load{};
      std::snprintf(load.name, sizeof load.name, "%s series %d", source_kind_name(s->type), s->SERIES_NO);
      load.card_value = card_value_of_source(s);
      load.evolution = s->time_evolution;
      load.time_id = s->time_id;
      require_timed_load_in_range(load, s->amplitude, t);
    }
    // A surface-current source without time function that no circuit drives
    // carries its surface currents as read.
    if (s->type == SOURCE_SUFCUR && s->time_evolution == nullptr) s->amplitude = 1.0;
    // A DC-current, surface-defined or potential-defined coil source that no
    // circuit drives carries its own CURRENT, which its potentials hold.
    if (carries_own_current(s->type)) {
      s->amplitude = 1.0;
      if (s->circuit_parm != nullptr) s->circuit_parm->current = own_current(s);
    }
  }
  // These two copy amplitudes into the given potentials, so they have to follow the loop.
  set_given_potentials_of_node_sources();
  set_given_values_of_potential_surfaces();
}

namespace {

// The given-value number of an MPOTSUF source; 0 when it has none.
int given_number_of_potential_surface(const _FIELD_SOURCE *s) {
  // Numbers start at 1, which leaves 0 free to mean none. A number outside 1 to
  // no_given_potentials also gives 0, so callers can index with g - 1 without a further check.
  const _MAGNETIC_POTENTIAL_SURFACE *surface =
      s->type == SOURCE_MPOTSUF ? s->field.magnetic_potential_surface : nullptr;
  if (surface == nullptr || surface->given == 0 || potential_count(surface->potential) == 0) return 0;
  const int g = surface->potential->variables[0].no;
  return g >= 1 && g <= no_given_potentials ? g : 0;
}

}  // namespace

void set_given_values_of_potential_surfaces() {
  for (int i = 0; i < field_sources.no_field_sources && given_potentials != nullptr; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const int g = given_number_of_potential_surface(s);
    if (g == 0) continue;
    given_potentials[g - 1] = s->amplitude;
    if (given_potential_rates != nullptr) given_potential_rates[g - 1] = s->amplitude_rate;
  }
}

void set_given_rates_of_potential_surfaces(int kind, const double *t) {
  if (given_potential_rates == nullptr || kind < 1 || kind > 3) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const int g = given_number_of_potential_surface(s);
    if (g == 0) continue;
    // A source in a circuit is not evaluated by its own time function here.
    _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
    // The times in t must differ, as their difference is the divisor. With t = 0, 1, 3 and values
    // 0, 2, 10 the slopes are 2 and 4, and kind 3 gives 3. Kinds 1 and 2 read only t[0] and t[1].
    auto slope = [&](int k) { return (time_function(t[k + 1], e, 0) - time_function(t[k], e, 0)) / (t[k + 1] - t[k]); };
    given_potential_rates[g - 1] = kind == 3 ? 0.5 * (slope(0) + slope(1)) : slope(0);
  }
}

void set_given_phasors_of_potential_surfaces(double *y) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const int g = given_number_of_potential_surface(s);
    if (g == 0) continue;
    const _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
    // Real and imaginary parts lie side by side: g = 3 fills y[4] and y[5]. An amplitude of 10
    // with phase pi/2 gives 0 and 10. A source in a circuit or without a time function writes
    // zeros, so old values do not remain.
    y[2 * (g - 1)] = e != nullptr ? e->amplitude * std::cos(e->phase) : 0.0;
    y[2 * (g - 1) + 1] = e != nullptr ? e->amplitude * std::sin(e->phase) : 0.0;
  }
}

void set_given_phasors_from_source_amplitudes(const double *amplitudes, double *y) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const int g = given_number_of_potential_surface(field_sources.data[i]);
    if (g == 0) continue;
    // The two arrays are numbered differently: amplitudes by table position, y by given-value
    // number. The source at position 1 with g = 3 moves amplitudes[2] and [3] to y[4] and y[5].
    y[2 * (g - 1)] = amplitudes[2 * i];
    y[2 * (g - 1) + 1] = amplitudes[2 * i + 1];
  }
}

int fieldSourcesIncludeExternalCurrentNotInCircuit(_FIELD_SOURCES *sources) {
  for (int i = 0; i < sources->no_field_sources; ++i)
    if (sources->data[i]->type == SOURCE_COIL && sources->data[i]->in_circuit == 0) return 1;
  return 0;
}

int no_coils_in_field_sources() {
  int count = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    int type = field_sources.data[i]->type;
    if (type != SOURCE_MAGNET && type != SOURCE_MPOTSUF) ++count;
  }
  return count;
}
