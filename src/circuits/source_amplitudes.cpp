#include "circuits/source_amplitudes.h"

#include "circuits/circuit_currents.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/time_controls.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

void totaling_A_source(double *A, int n) {
  for (int i = 0; i < n; ++i) A[i] = 0.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != 0 || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const double a = s->amplitude;
    const double *As = s->field.external->A_source;
    for (int i = 0; i < n; ++i) A[i] += a * As[i];
  }
}

void totaling_A_source_sources_read_write(double *A, int n, int step, double /*time*/, int use_file) {
  if (step <= time_controls.CYCLE) {
    totaling_A_source(A, n);
    if (use_file != 0 && n > 0) {
      blocked_write(A, sizeof(double), static_cast<unsigned long>(n), ffile_cyclic_source);
      end_blocked_write(ffile_cyclic_source);
    }
    return;
  }
  if (use_file == 0 || n <= 0) return;
  if (blocked_read(A, sizeof(double), static_cast<unsigned long>(n), ffile_cyclic_source) <= 0) {
    error_message("*** Error: file %s holds no source potentials for step %d. Job stops.\n", ffile_cyclic_source->name,
                  step);
    EXIT(1);
  }
}

// The circuit's currents follow the solution and drive their series' sources.
void set_amplitude(double t, double *x) {
  set_amplitude_of_field_sources(t);
  if (x != nullptr) circuit_element_current(t, x);
}
