/*
 * Stops the run when a source's load, its card value times its time function, would leave the
 * range the field computation accepts. Eligible field sources are first turned into a list of
 * loads; each load is then evaluated at the starting time and after each time step, or once by its
 * amplitude in an AC run. Both cases end in the same range test. The loads hold pointers to time
 * evolutions, so those must be read before the list is built and outlive it.
 */
#include "sources/timed_loads.h"

#include <cmath>
#include <cstdio>

#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"
#include "sources/time_evolutions.h"

namespace {

// Written as a negated comparison so that NaN, which fails the test inside, counts as beyond the
// limit.
bool beyond_limit(double v) { return !(std::fabs(v) <= KavIO::kLargestCardValue); }

double largest_magnitude(const double *v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
  return m;
}

double magnet_card_value(const _FIELD_SOURCE *s) {
  const _VOLUME_DOMAINS *d = s->field.magnetized_regions;
  double m = 0.0;
  for (int i = 0; d != nullptr && i < d->no_domains; ++i) {
    const auto *r = static_cast<const _MAGNETIZED_REGION *>(d->domains[i].part);
    if (r == nullptr) continue;
    m = std::fmax(m, largest_magnitude(r->magnetization, 3));
    if (r->dist_type == MAGNETIZATION_PER_ELEMENT && r->data.element_magetization != nullptr) {
      const _ELEMENT_MAGNETIZATION *e = r->data.element_magetization;
      for (int k = 0; k < e->count; ++k) m = std::fmax(m, largest_magnitude(e->element_data[k].M, 3));
    } else if (r->dist_type == MAGNETIZATION_MULTIPOLE && r->data.magnetized_sin_func != nullptr) {
      // The magnitudes of the orders are added as if they all peaked together: a largest component
      // of 3 with amplitudes 0.5 and -1.5 gives 3 x 2 = 6. A sum below 1 counts as 1, so the
      // result is at least the plain magnetization.
      const _MAGNETIZED_SIN_FUNC *f = r->data.magnetized_sin_func;
      double sum = 0.0;
      for (int k = 0; k < f->NO_ORDERS && f->mag_amplitudes != nullptr; ++k)
        sum += std::fabs(f->mag_amplitudes[k].AMPLITUDE);
      m = std::fmax(m, largest_magnitude(f->M, 3) * std::fmax(sum, 1.0));
    }
  }
  return m > 0.0 ? m : 1.0;
}

// Time functions whose values the control input alone fixes.
bool evaluable_at_input(const _TIME_EVOLUTION *e) {
  return e != nullptr && e->type != TIME_EVOLUTION_DYNAMIC_MOTION && e->type != TIME_EVOLUTION_PSIM;
}

}  // namespace

void require_timed_load_in_range(const TimedLoad &load, double f, double t) {
  char when[64];
  if (std::isnan(t))
    std::snprintf(when, sizeof when, "as the amplitude of its AC phasor");
  else
    std::snprintf(when, sizeof when, "at time %g s", t);
  // The function is tested before the product because a small card value could hide it: ten times
  // the limit, multiplied by 0.01, is only a tenth of the limit.
  if (beyond_limit(f)) {
    error_message("**** %s: its time function (TIME_ID %d) is %g %s, which the field computation cannot take "
                  "(beyond %g in magnitude). Job stops. ****\n",
                  load.name, load.time_id, f, when, KavIO::kLargestCardValue);
    EXIT(1);
  }
  const double product = load.card_value * f;
  if (beyond_limit(product)) {
    error_message("**** %s: its card value %g times its time function (TIME_ID %d), %g %s, is %g, beyond %g in "
                  "magnitude, which the field computation cannot take. Job stops. ****\n",
                  load.name, load.card_value, load.time_id, f, when, product, KavIO::kLargestCardValue);
    error_message("     (each value is accepted on its own; the load is their product: lower the card value or "
                  "the time function)\n");
    EXIT(1);
  }
}

// Falls back to 1 where no positive magnitude is found, so that the product equals the time
// function and the check bears on that alone.
double card_value_of_source(const _FIELD_SOURCE *s) {
  switch (s->type) {
    case SOURCE_COIL:
      return s->field.external != nullptr && s->field.external->card_strength > 0.0 ? s->field.external->card_strength
                                                                                    : 1.0;
    case SOURCE_MAGNET:
      return magnet_card_value(s);
    case SOURCE_SUFCUR: {
      double m = 0.0;
      const _CURRENT_FIX *fix = s->field.current_fix;
      for (int i = 0; fix != nullptr && i < fix->count; ++i) m = std::fmax(m, std::fabs(fix->fix_surfaces[i].current));
      return m > 0.0 ? m : 1.0;
    }
    default:
      return 1.0;
  }
}

void append_field_source_timed_loads(std::vector<TimedLoad> &loads) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->in_circuit || s->time_id == 0 || carries_own_current(s->type) || s->type == SOURCE_WGMODE) continue;
    TimedLoad load{};
    std::snprintf(load.name, sizeof load.name, "%s series %d", source_kind_name(s->type), s->SERIES_NO);
    load.card_value = card_value_of_source(s);
    // An id of 0 was skipped above and an unknown one ends the run here, so the stored pointer is
    // not null.
    load.evolution = time_evolution_pointer(s->time_id);
    load.time_id = s->time_id;
    loads.push_back(load);
  }
}

void check_timed_loads_over_run(const std::vector<TimedLoad> &loads) {
  for (const TimedLoad &load : loads) {
    _TIME_EVOLUTION *e = load.evolution;
    if (!evaluable_at_input(e)) continue;
    if (calculation.AC) {
      // NaN in place of a time makes the message call the value a phasor amplitude.
      require_timed_load_in_range(load, e->amplitude, std::nan(""));
      continue;
    }
    // Time adds up across the segments: from 0, two steps of 0.1 and then one of 0.5 test 0, 0.1,
    // 0.2 and 0.7 s.
    double t = time_controls.INITIAL_TIME;
    require_timed_load_in_range(load, time_function(t, e, 0), t);
    for (int k = 0; k < time_controls.NO_DATA && time_controls.segments != nullptr; ++k) {
      const _TIME_SEGMENT &segment = time_controls.segments[k];
      for (int step = 0; step < segment.NO_STEPS; ++step) {
        t += segment.DELTA_TIME;
        require_timed_load_in_range(load, time_function(t, e, 0), t);
      }
    }
  }
}
