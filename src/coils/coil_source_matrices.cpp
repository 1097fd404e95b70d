/*
 * Keeps one shared array, A_source_time_derivative, and fills it with the rate of the source
 * potentials: summed from the amplitude rates of the sources, copied from a ready rate, or formed
 * as a difference quotient of two potential vectors. Each setter first makes the array long enough
 * and then overwrites its first n entries, so a call replaces the result of the one before.
 */
#include "coils/coil_source_matrices.h"

#include "core/allocate.h"
#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

int derivative_length = 0;

void ensure_derivative(int n) {
  // A longer array is kept, so entries past n may be left from an earlier call. Growing drops the
  // old contents, which the callers rewrite anyway.
  if (A_source_time_derivative != nullptr && n <= derivative_length) return;
  FREE(&A_source_time_derivative, "A_source_time_derivative");
  A_source_time_derivative = real_allocate(n > 0 ? n : 1, "A_source_time_derivative");
  derivative_length = n;
}

}  // namespace

void set_time_derivative_of_field_sources(double t, int n) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    s->amplitude_rate =
        (s->in_circuit || s->time_evolution == nullptr) ? 0.0 : derivative_of_time_function(t, s->time_evolution);
  }
  set_time_derivative_from_source_rates(n);
}

void set_time_derivative_from_source_rates(int n) {
  ensure_derivative(n);
  for (int k = 0; k < n; ++k) A_source_time_derivative[k] = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const double *A = s->field.external->A_source;
    for (int k = 0; k < n; ++k) A_source_time_derivative[k] += s->amplitude_rate * A[k];
  }
}

void set_time_derivative_of_field_sources_to(const double *rate, int n) {
  ensure_derivative(n);
  for (int k = 0; k < n; ++k) A_source_time_derivative[k] = rate[k];
}

double get_time_derivative_of_field_sources(double **A, double dt, int n) {
  ensure_derivative(n);
  for (int k = 0; k < n; ++k) A_source_time_derivative[k] = (A[1][k] - A[0][k]) / dt;
  return dt;
}

void free_time_derivative_of_field_sources() {
  FREE(&A_source_time_derivative, "A_source_time_derivative");
  derivative_length = 0;
}
