#include "analysis/non_circuit_source_loads.h"

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/time_controls.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

#include <cstdio>
#include <vector>

// The sparse-vector record is declared by both the sources and the solvers
// headers; the one routine used here is declared directly.
void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y);

namespace {

// Summed unweighted source load of the last time level computed or read
// (cyclic runs). It carries the new-time load of one step into the old-time
// part of the next step, so it lives until the end of the time loop.
double *cyclic_load = nullptr;
int cyclic_load_size = 0;
// A step formed again within its position iteration: the old level takes
// the load the step's first forming took (kept here), the new level the
// record of the step, summed at the step's new time again up to CYCLE and
// written over the step's own record.
bool forming_again = false;
std::vector<double> step_start_load;

// The dielectric analysis (TRANSIENT 3) solves for the scalar potential
// itself: its node rows balance the charge over the step, so a terminal's
// surface current enters them as its charge, the current times the step.
// These loads are added at each step with its length, beside the others
// (and beside the cyclic records, which hold no step length).
bool charge_load(const _FIELD_SOURCE *s) {
  return s->type == SOURCE_SUFCUR && Phi_option != 0 && calculation.dielectric != 0;
}

bool contributes(const _FIELD_SOURCE *s) {
  if (s->in_circuit != 0 || s->load_vector == nullptr || charge_load(s)) return false;
  return s->type == SOURCE_COIL || s->type == SOURCE_MAGNET || s->type == SOURCE_SUFCUR || s->type == SOURCE_MPOTSUF ||
         carries_own_current(s->type);
}

// A DC-current or surface-defined coil source outside a circuit carries its
// own constant CURRENT.
// So does a surface-current source without time function.
double source_factor(const _FIELD_SOURCE *s, double t) {
  if (s->type == SOURCE_SUFCUR && s->time_evolution == nullptr) return 1.0;
  return carries_own_current(s->type) ? 1.0 : time_function(t, s->time_evolution, 0);
}

void add_sources(double *y, double t, double w) {
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (contributes(s)) add_sparse_vector(s->load_vector, w * source_factor(s, t), y);
  }
}

void add_charge_loads(double *y, double t, double dt, double w) {
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit == 0 && s->load_vector != nullptr && charge_load(s))
      add_sparse_vector(s->load_vector, w * dt * source_factor(s, t), y);
  }
}

double *cyclic_buffer(int n) {
  if (cyclic_load != nullptr && cyclic_load_size < n) free_cyclic_load_buffer();
  if (cyclic_load == nullptr) {
    cyclic_load = real_allocate((unsigned long)(n > 0 ? n : 1), "load_vector");
    cyclic_load_size = n;
  }
  return cyclic_load;
}

void sum_sources_into_buffer(int n, double t) {
  for (int i = 0; i < n; i++) cyclic_load[i] = 0.0;
  add_sources(cyclic_load, t, 1.0);
}

// Record ((step - 1) mod CYCLE) + 1 of "cyclic_source" into the buffer.
void read_cyclic_record(int n, int step) {
  const int cycle = time_controls.CYCLE;
  if ((step - 1) % cycle == 0) blocked_rewind(ffile_cyclic_source);
  if (n > 0 && blocked_read(cyclic_load, sizeof(double), (unsigned long)n, ffile_cyclic_source) <= 0) {
    error_message("*** Error: file %s holds no source load for step %d. Job stops.\n", ffile_cyclic_source->name,
                  step);
    EXIT(1);
  }
}

void write_cyclic_record(int n) {
  if (n > 0) blocked_write(cyclic_load, sizeof(double), (unsigned long)n, ffile_cyclic_source);
  end_blocked_write(ffile_cyclic_source);
}

void add_weighted_buffer(int n, double *rhs, double w) {
  for (int i = 0; i < n; i++) rhs[i] += w * cyclic_load[i];
}

}  // namespace

void free_cyclic_load_buffer() {
  FREE(&cyclic_load, "load_vector");
  cyclic_load_size = 0;
  step_start_load.clear();
  step_start_load.shrink_to_fit();
}

void cyclic_source_repeat_from(int step, int n) {
  const int cycle = time_controls.CYCLE;
  if (cycle <= 0 || step < 2) return;
  // "cyclic_source" holds one record of n values per step of the first
  // CYCLE steps (its summed load at the step's new time); step k reads
  // record ((k - 1) mod CYCLE) + 1. The step before takes its record again,
  // which leaves the file where the step's own record starts (or at the end
  // of the cycle, where the reader starts over).
  cyclic_buffer(n);
  end_blocked_write(ffile_cyclic_source);
  const unsigned long record = (unsigned long)(n > 0 ? n : 0) * sizeof(double);
  blocked_fseek(ffile_cyclic_source, (unsigned long)((step - 2) % cycle) * record, SEEK_SET);
  if (n > 0 && blocked_read(cyclic_load, sizeof(double), (unsigned long)n, ffile_cyclic_source) <= 0) {
    error_message("*** Error: file %s holds no source load for step %d. Job stops.\n", ffile_cyclic_source->name,
                  step - 1);
    EXIT(1);
  }
}

void RHS_vector_by_non_circuit_sources(double *rhs, double t, double dt, double w) {
  if (w == 0.0) return;
  add_sources(rhs, t, w);
  add_charge_loads(rhs, t, dt, w);
}

void RHS_vector_by_non_circuit_sources_read_write(int n, double *rhs, int step, double t, double w, int use_file) {
  cyclic_buffer(n);
  if (time_controls.CYCLE <= 0 || step <= time_controls.CYCLE) {
    sum_sources_into_buffer(n, t);
    if (use_file) write_cyclic_record(n);
  } else if (use_file) {
    read_cyclic_record(n, step);
  }
  add_weighted_buffer(n, rhs, w);
}

void cyclic_source_form_step_again(bool again) { forming_again = again; }

void cyclic_source_loads_at_old_time(int n, double *rhs, int step, double t_old, double dt, double w) {
  cyclic_buffer(n);
  if (forming_again) {
    if (static_cast<int>(step_start_load.size()) != n) {
      error_message("*** Error: the cyclic source load of the step's start was not kept for the position "
                    "iteration. Job stops.\n");
      EXIT(1);
    }
    for (int i = 0; i < n; i++) rhs[i] += w * step_start_load[static_cast<size_t>(i)];
    add_charge_loads(rhs, t_old, dt, w);
    return;
  }
  if (step <= time_controls.CYCLE) sum_sources_into_buffer(n, t_old);
  step_start_load.assign(cyclic_load, cyclic_load + (n > 0 ? n : 0));
  add_weighted_buffer(n, rhs, w);
  add_charge_loads(rhs, t_old, dt, w);
}

void cyclic_source_loads_at_new_time(int n, double *rhs, int step, double t, double dt, double w) {
  add_charge_loads(rhs, t, dt, w);
  cyclic_buffer(n);
  if (step > time_controls.CYCLE) {
    // Formed again, the buffer still holds the step's record.
    if (!forming_again) read_cyclic_record(n, step);
  } else {
    sum_sources_into_buffer(n, t);
    if (forming_again) {
      const unsigned long record = (unsigned long)(n > 0 ? n : 0) * sizeof(double);
      end_blocked_write(ffile_cyclic_source);
      if (blocked_fseek(ffile_cyclic_source, (unsigned long)((step - 1) % time_controls.CYCLE) * record, SEEK_SET) !=
          0) {
        error_message("*** Error: file %s: the source load of step %d cannot be written again. Job stops.\n",
                      ffile_cyclic_source->name, step);
        EXIT(1);
      }
    }
    write_cyclic_record(n);
  }
  add_weighted_buffer(n, rhs, w);
}
