// The scratch file "load_vector": the load vectors, COIL source potentials,
// resistances, inductances and circuit matrices of all sources, written when
// the system matrices are made and read back by the solve phase and by
// post-processing (possibly of a later run on the same directory).
//
// Layout (host byte order, no markers): int32 n; per source int32 SERIES_NO,
// int32 flag and, with flag 1, int32 c, int32 positions[c], float64 values[c]
// and for a COIL source float64 A_source[V]; then either the g x g matrix of
// the given potentials (electrostatic and thermal runs) or float64
// resistances[m] and inductance[m x m]; then, with a CIRCUIT, its four
// matrices.
#include <cstdint>
#include <cstdio>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "sources/field_sources.h"

namespace {

const char *const kIncorrect = "**** File load_vector is incorrect. Job is stopped.. *******\n";

// Time-domain electric runs with temperatures and node-potential runs on a
// deformed mesh keep one record per step; AC runs one record of the
// matrices at the run's temperatures.
bool step_records() { return node_potential_terms_each_step(); }

// The matrix of the given potentials takes the place of resistances and
// inductance in electrostatic, current-flow and thermal runs only.
bool given_potential_record() { return calculation.electro_static != 0 || calculation.thermal_static != 0; }

void write_int(int32_t v, _FFILE *f) { blocked_write(&v, sizeof v, 1, f); }

// Writes count doubles; a missing array stands for zeros.
void write_doubles(const double *v, long count, _FFILE *f) {
  if (count <= 0) return;
  if (v != nullptr) {
    blocked_write(v, sizeof(double), static_cast<unsigned long>(count), f);
    return;
  }
  const double zero = 0.0;
  for (long i = 0; i < count; ++i) blocked_write(&zero, sizeof zero, 1, f);
}

void write_record(int n, _FFILE *f) {
  write_int(n, f);
  const int m = field_sources.no_field_sources;
  for (int i = 0; i < m; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    write_int(s->SERIES_NO, f);
    write_int(s->load_vector != nullptr ? 1 : 0, f);
    if (s->load_vector == nullptr) continue;
    const SPARSE_VECTOR *v = s->load_vector;
    write_int(v->count, f);
    if (v->count > 0) {
      blocked_write(v->index, sizeof(int32_t), v->count, f);
      blocked_write(v->values, sizeof(double), v->count, f);
    }
    if (s->type == SOURCE_COIL) write_doubles(s->field.external->A_source, no_source_variables, f);
  }
  if (given_potential_record()) {
    const long g = no_given_potentials;
    write_doubles(field_sources.resistances, g * g, f);
  } else {
    write_doubles(field_sources.resistances, m, f);
    write_doubles(field_sources.inductance, static_cast<long>(m) * m, f);
  }
  if (circuit.flag == 1) {
    const long s = circuit.no_series, p = circuit.no_power_supplies;
    write_doubles(circuit.resistance, s * s, f);
    write_doubles(circuit.inductance, s * s, f);
    write_doubles(circuit.power_supply_resistance, p * p, f);
    write_doubles(circuit.power_supply_inductance, p * p, f);
    write_doubles(circuit.own_current_resistance, s * m, f);
  }
}

[[noreturn]] void incorrect() {
  error_message("%s", kIncorrect);
  EXIT(1);
}

// Reads count items; a file that ends first is an error.
void read_items(void *data, unsigned long size, unsigned long count, _FFILE *f) {
  if (count == 0) return;
  if (blocked_read(data, size, count, f) == 0) {
    error_message("**** File %s ends before its data is complete. ****\n", f->name);
    incorrect();
  }
}

int32_t file_read_int(_FFILE *f) {
  int32_t v = 0;
  read_items(&v, sizeof v, 1, f);
  return v;
}

// A count read from the file must be non-negative and its items must fit in
// what is left of the file before anything is allocated for them.
void check_count(long count, long item_bytes, _FFILE *f, const char *what) {
  if (count < 0 || (count > 0 && count > ffile_bytes_to_end(f) / item_bytes)) {
    error_message("**** File %s: %s of %ld entries does not fit the file. ****\n", f->name, what, count);
    incorrect();
  }
}

SPARSE_VECTOR *read_sparse(int n, _FFILE *f) {
  const int32_t count = file_read_int(f);
  check_count(count, 12, f, "a load vector");
  if (n >= 0 && count > n) {
    error_message("**** File %s: a load vector of %d entries for %d unknowns. ****\n", f->name, count, n);
    incorrect();
  }
  auto *v = CALLOC_T<SPARSE_VECTOR>(1, "SPARSE_VECTOR");
  v->count = count;
  if (count > 0) {
    v->index = int_allocate(count, "v->index");
    v->values = real_allocate(count, "v->values");
    read_items(v->index, sizeof(int32_t), count, f);
    read_items(v->values, sizeof(double), count, f);
  }
  for (int k = 0; k < count; ++k) {
    if (v->index[k] < 0 || (n >= 0 && v->index[k] >= n)) {
      error_message("**** File %s: load vector position %d outside the %d unknowns. ****\n", f->name, v->index[k],
                    n);
      FREE(&v->index, "v->index");
      FREE(&v->values, "v->values");
      FREE(&v, "SPARSE_VECTOR");
      incorrect();
    }
  }
  return v;
}

void file_free_sparse(SPARSE_VECTOR **v) {
  if (*v == nullptr) return;
  FREE(&(*v)->index, "v->index");
  FREE(&(*v)->values, "v->values");
  FREE(v, "SPARSE_VECTOR");
}

// Reads count doubles into an existing array of the circuit.
void read_matrix(double *target, long count, _FFILE *f) {
  if (count <= 0) return;
  if (target == nullptr) {
    error_message("**** File %s: circuit matrices without their circuit. ****\n", f->name);
    incorrect();
  }
  check_count(count, sizeof(double), f, "a circuit matrix");
  read_items(target, sizeof(double), static_cast<unsigned long>(count), f);
}

// expected_n >= 0: the number of unknowns of the model.
void read_record(int expected_n, _FFILE *f) {
  const int32_t n = file_read_int(f);
  if (n < 0 || (expected_n >= 0 && n != expected_n)) {
    error_message("**** File %s was written for %d unknowns, the model has %d. ****\n", f->name, n, expected_n);
    incorrect();
  }
  const int m = field_sources.no_field_sources;
  const int V = no_source_variables;
  if (V < 0) incorrect();
  for (int i = 0; i < m; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    const int32_t series = file_read_int(f);
    const int32_t flag = file_read_int(f);
    if (series != s->SERIES_NO || (flag != 0 && flag != 1)) incorrect();
    if (flag == 1) {
      file_free_sparse(&s->load_vector);
      s->load_vector = read_sparse(n, f);
      if (s->type == SOURCE_COIL) {
        FREE(&s->field.external->A_source, "souce->field.external->A_source");
        check_count(V, sizeof(double), f, "a source potential");
        s->field.external->A_source = real_allocate(V, "source->field.external->A_source");
        read_items(s->field.external->A_source, sizeof(double), V, f);
      }
    } else if (s->type == SOURCE_COIL && calculation.coil_motion == 1 && s->in_circuit == 0) {
      FREE(&s->field.external->A_source, "souce->field.external->A_source");
      s->field.external->A_source = real_allocate(V, "source->field.external->A_source");
    }
  }
  if (given_potential_record()) {
    const long g = no_given_potentials;
    if (g < 0) incorrect();
    check_count(g * g, sizeof(double), f, "the given-potential matrix");
    FREE(&field_sources.resistances, "field_sources.resistances");
    field_sources.resistances = real_allocate(g * g, "field_sources.resistances");
    read_items(field_sources.resistances, sizeof(double), g * g, f);
  } else {
    check_count(m + static_cast<long>(m) * m, sizeof(double), f, "resistances and inductances");
    FREE(&field_sources.resistances, "field_sources.resistances");
    field_sources.resistances = real_allocate(m, "field_sources.resistances");
    read_items(field_sources.resistances, sizeof(double), m, f);
    FREE(&field_sources.inductance, "field_sources.inductance");
    field_sources.inductance = real_allocate(static_cast<unsigned long>(m) * m, "field_sources.inductances");
    read_items(field_sources.inductance, sizeof(double), static_cast<unsigned long>(m) * m, f);
  }
  if (circuit.flag == 1) {
    const long sc = circuit.no_series, p = circuit.no_power_supplies;
    if (sc < 0 || p < 0) incorrect();
    read_matrix(circuit.resistance, sc * sc, f);
    read_matrix(circuit.inductance, sc * sc, f);
    read_matrix(circuit.power_supply_resistance, p * p, f);
    read_matrix(circuit.power_supply_inductance, p * p, f);
    read_matrix(circuit.own_current_resistance, sc * m, f);
  }
}

}  // namespace

void output_load_vector(int n) {
  _FFILE *f = ffile_load_vector;
  ffile_open(f, "w");
  write_record(n, f);
  end_blocked_write(f);
  ffile_close(f);
}

void output_load_vector_electrostatic_temp_depend(int n, int step) {
  _FFILE *f = ffile_load_vector;
  write_int(step, f);
  write_record(n, f);
}

void input_load_vector(int n) {
  if (step_records()) return;
  _FFILE *f = ffile_load_vector;
  ffile_open(f, "r");
  read_record(n, f);
  // One record is the whole file: anything after it belongs to another table.
  char extra;
  if (blocked_read(&extra, 1, 1, f) != 0) {
    error_message("**** File %s holds more than the sources of this run. ****\n", f->name);
    incorrect();
  }
  ffile_close(f);
}

void input_load_vector_electrostatic_temp_depend(int step, int n) {
  if (!step_records()) return;
  _FFILE *f = ffile_load_vector;
  for (;;) {
    int32_t stored = 0;
    if (blocked_read(&stored, sizeof stored, 1, f) == 0) {
      error_message("**** File %s holds no record of step %d. ****\n", f->name, step);
      incorrect();
    }
    read_record(n, f);
    if (stored == step) return;
  }
}
