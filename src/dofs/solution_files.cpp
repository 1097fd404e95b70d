#include "dofs/solution_files.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "materials/material_reader.h"
#include "mesh_io/binary_check.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "input/coil_source_record.h"
#include "input/source_records.h"

namespace {

int coil_motion_on() { return calculation.coil_motion == 1 ? 1 : 0; }

int no_coil_sources() {
  int n = 0;
  for (int i = 0; i < field_sources.no_field_sources; i++)
    if (field_sources.data[i]->type == SOURCE_COIL) n++;
  return n;
}

void print_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char *format, ...) {
  if (ffile_print_out == nullptr || ffile_print_out->fp == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(ffile_print_out->fp, format, args);
  va_end(args);
  fflush(ffile_print_out->fp);
}

// Bytes of one step record after the source vector.
long record_bytes(int n) { return 4 + 8 + 8L * n; }

}  // namespace

void file_solutions_write_1(int step, double time, int n, double *values, _FFILE *file) {
  blocked_write(&step, sizeof(int), 1, file);
  blocked_write(&time, sizeof(double), 1, file);
  if (n > 0) blocked_write(values, sizeof(double), static_cast<unsigned long>(n), file);
  fflush(file->fp);
}

void file_solutions_write_2(double *values, int n) {
  if (n > 0) blocked_write(values, sizeof(double), static_cast<unsigned long>(n), ffile_solutions);
  fflush(ffile_solutions->fp);
}

void file_solutions_write_3() {
  int header[2] = {coil_motion_on(), coil_motion_on() ? 1 : no_coil_sources()};
  blocked_write(header, sizeof(int), 2, ffile_solutions);
}

int file_solutions_read_1(int *step, double *time, int n, double *values, _FFILE *file) {
  long left = bin_left(file);
  if (left == 0) return 0;
  if (left < record_bytes(n))
    bin_mismatch(file, "its last step record is cut short (%ld of %ld bytes)", left, record_bytes(n));
  *step = bin_int(file);
  *time = bin_double(file);
  if (n > 0) bin_read(file, values, sizeof(double), static_cast<unsigned long>(n));
  return 1;
}

int file_solutions_read_4(int *step, double *time, int n, double *values) {
  if (file_solutions_read_1(step, time, n, values, ffile_solutions) == 0) return 0;
  if (calculation.sliding_motion == 1) file_solutions_read_slide_motion(n);
  return 1;
}

int file_solutions_read_4_1(int n, double *vector) {
  if (post_file_out.AVERAGE == -2) post_file_out.AVERAGE = -1;
  if (n == 0 || !coil_motion_on()) return 1;
  if (bin_left(ffile_solutions) == 0) return 0;
  if (vector != nullptr)
    bin_read(ffile_solutions, vector, sizeof(double), static_cast<unsigned long>(n));
  else
    bin_skip(ffile_solutions, 8L * n);
  return 1;
}

void file_solutions_read_3(double *values, int n) {
  if (n > 0) bin_read(ffile_solutions, values, sizeof(double), static_cast<unsigned long>(n));
}

// The sliding-edge record that follows each solution record of a
// sliding-surface run is read by the sliding interfaces, which install the
// reader; without it the record cannot be passed and the run stops.
int (*sliding_edge_record_reader)(_FFILE *file, int n) = nullptr;

int file_solutions_read_slide_motion(int n) {
  if (sliding_edge_record_reader == nullptr) {
    error_message("**** The sliding-edge records of file %s cannot be read in this run. Job stops. ****\n",
                  ffile_solutions->name);
    EXIT(1);
  }
  return sliding_edge_record_reader(ffile_solutions, n);
}

void (*sliding_edge_record_skipper)(_FFILE *file) = nullptr;

SLIDING_EDGE_MIDPOINT sliding_edge_midpoint;

namespace {

void skip_sliding_edge_record(_FFILE *file) {
  if (calculation.sliding_motion != 1) return;
  if (sliding_edge_record_skipper == nullptr) {
    error_message("**** The sliding-edge records of file %s cannot be read in this run. Job stops. ****\n",
                  file->name);
    EXIT(1);
  }
  sliding_edge_record_skipper(file);
}

}  // namespace

void file_solutions_source_read(int n, int keep) {
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    _EXTERNAL_FIELD *data = s->field.external;
    FREE(&data->A_source, "data->A_source");
    if (keep) {
      data->A_source = real_allocate(static_cast<unsigned long>(n), "data->A_source");
      if (n > 0) bin_read(ffile_solutions, data->A_source, sizeof(double), static_cast<unsigned long>(n));
    } else {
      bin_skip(ffile_solutions, 8L * n);
    }
  }
}

namespace {

// The scan shared by both restart readers. Result: 1 found, 0 not found
// (*last_read: the last step read, -1 when none).
int scan_for_step(_FFILE *f, int step, double *time, int n, double *values, int n_source, int has_source,
                  int *last_read, bool messages) {
  *last_read = -1;
  for (;;) {
    // A step beyond the wanted one stays to be read by a later scan.
    const long record_start = bin_position(f);
    if (has_source) {
      if (bin_left(f) < 8L * n_source) {
        if (messages) error_message("FREAD error!\n");
        return 0;
      }
      bin_skip(f, 8L * n_source);
    }
    if (bin_left(f) < 4) {
      if (messages) error_message("FREAD error!\n");
      return 0;
    }
    int s = bin_int(f);
    *last_read = s;
    if (bin_left(f) < 8 + 8L * n) {
      if (messages) error_message("FSEEK error!\n");
      return 0;
    }
    if (s == step) {
      *time = bin_double(f);
      if (n > 0) bin_read(f, values, sizeof(double), static_cast<unsigned long>(n));
      skip_sliding_edge_record(f);
      return 1;
    }
    if (s > step) {
      bin_seek(f, record_start);
      return 0;
    }
    bin_skip(f, 8 + 8L * n);
    // A sliding-surface run follows each record with its sliding edges.
    skip_sliding_edge_record(f);
  }
}

}  // namespace

void file_solutions_read_2(int step, int *found, double *time, int n, double *values, int n_source) {
  _FFILE *f = ffile_old_solutions;
  if (bin_left(f) < 8) bin_mismatch(f, "it ends before its solution header");
  int has_source = bin_int(f);
  bin_int(f);
  int last = -1;
  if (scan_for_step(f, step, time, n, values, n_source, has_source != 0, &last, true)) {
    *found = step;
    print_line("\n******** initial_solution is read from file old_solutions ************\n");
    print_line("       time step no. = %d\n", step);
    print_line("       time          = %e\n\n", *time);
    return;
  }
  error_message("\n******** initial_solution cannot be read from file old_solutions %d, %d ************\n", last, step);
  EXIT(1);
}

void file_solutions_read_2_1(int step, int *found, double *time, int n, double *values, int n_source, int has_source,
                             _FFILE *file) {
  if (step < 0) return;
  int last = -1;
  if (scan_for_step(file, step, time, n, values, n_source, has_source, &last, false)) {
    *found = step;
    print_line("\n******** previous_solution is read from file old_solutions ************\n");
    print_line("       time step no. = %d\n", step);
    print_line("       time          = %e\n\n", *time);
  }
}

void DebugWrite_file_solutions(double *values) {
  if (!check_file_open()) return;
  FILE *out = ffile_check->fp;
  fputs("\nsolution\n", out);
  for (int i = 0; i < total_no_unknowns; i++) fprintf(out, "%30.15e\n", values[i]);
  fputs("\n", out);
  fflush(out);
}

namespace {

void start_solution_file() {
  ffile_open(ffile_solutions, "w");
  output_potentials(ffile_solutions);
  file_solutions_write_3();
}

// The old map's edge and node records onto the current lists.
void map_old_solution(_FFILE *f, int kind, double *old, double *solution) {
  for (;;) {
    int tag = bin_int(f);
    if (tag == MAP_TAG_END) return;
    if (tag == MAP_TAG_EDGE || tag == MAP_TAG_NODE) {
      int position = bin_int(f);
      const bool edge = tag == MAP_TAG_EDGE;
      const int count = edge ? no_edges : no_nodes;
      if (position < 0 || position >= count) {
        if (edge)
          error_message("Edge number %d in file old_solutions is greater than no_edges %d.\n", position, count);
        else
          error_message("Node number %d in file potentials is greater than no_nodes %d\n", position, count);
        EXIT(1);
      }
      if (edge && calculation.sliding_motion == 1 && edges[position].sliding_face != 0) {
        skip_a_potential(f);
        continue;
      }
      _POTENTIAL *list = edge ? edges[position].potential : nodes[position].potential;
      if (set_new_potential_from_old(f, kind, list, old, solution) != 0) {
        if (edge)
          error_message("Edge data in old_solutions is conflict for Edge No.%d.\n", position);
        else
          error_message("Node data in old_solutions is conflict for Node No.%d.\n", position);
        EXIT(1);
      }
    } else if (tag == MAP_TAG_POWER_SUPPLY) {
      // The current of a circuit supply, by its PS_ID: a voltage supply
      // starts from it; a current supply follows its own function.
      const int id = bin_int(f);
      _POWER_SUPPLY *supply = circuit.flag == 1 ? pointer_of_power_supply(id) : nullptr;
      if (supply == nullptr) {
        skip_a_potential(f);
        continue;
      }
      const _POTENTIAL *list = supply->type == POWER_SUPPLY_VOLTAGE ? supply->potential : nullptr;
      double v[2];
      const int result = set_supply_current_from_old(f, kind, list, old, solution, v);
      if (result == 2) {
        error_message("Power supply data in old_solutions is conflict for Power supply No.%d.\n", id);
        EXIT(1);
      }
      if (result == 1 && calculation.AC == 0)
        fprintf(ffile_print_out->fp, "Initial current of Power supply No.%d should be %13.5e A.\n", id, v[0]);
    } else if ((tag == MAP_TAG_NETWORK || tag == MAP_TAG_NETWORK_CAPACITANCE) &&
               restore_network_record(f, tag, kind, old, solution)) {
      continue;
    } else {
      // Source records (a source current follows its circuit or its own
      // value), and network records of a run without a network.
      bin_int(f);
      skip_a_potential(f);
    }
  }
}

}  // namespace

int restart_material_memories = 0;

bool restart_reads_start_state() {
  if (initial_solution_no == -1 || (initial_solution_type == 2 && initial_solution_multi != 0)) return false;
  return !(initial_solution_type == 3 && calculation.STATIC != 0 && PlayModelFlag == 0 &&
           restart_material_memories == 0);
}

int set_initial_solution2(int n, double &time, double *solution) {
  if (initial_solution_type == 3 && calculation.STATIC != 0 && PlayModelFlag == 0 &&
      restart_material_memories == 0) {
    start_solution_file();
    return 0;
  }
  const int c = calculation.AC != 0 ? 2 : 1;
  const int c_old = initial_solution_type == 1 ? 2 : (initial_solution_type == 3 ? c : 1);
  for (long i = 0; i < static_cast<long>(n) * c; i++) solution[i] = 0.0;
  int old_no_unknowns = 0;

  if (initial_solution_type == 2 && initial_solution_multi != 0) {
    // The regular meshes' edge potentials of an earlier run, repeated
    // MULTI times along each mesh.
    create_regular_mesh();
    input_regular_mesh_potential(solution, initial_solution_multi);
  } else if (initial_solution_no != -1) {
    _FFILE *f = ffile_old_solutions;
    ffile_open(f, "r");
    bin_begin(f);
    if (bin_left(f) < POTENTIALS_HEADER_BYTES) bin_mismatch(f, "it holds %ld bytes, less than its header", bin_left(f));
    old_no_unknowns = bin_check_count(f, bin_int(f), 0, -1, "unknown count");
    const int T = bin_check_count(f, bin_int(f), 8L * c_old, -1, "total unknown count");
    const int S = bin_check_count(f, bin_int(f), 8, -1, "source variable count");
    if (T < old_no_unknowns) bin_mismatch(f, "total unknown count %d is below %d", T, old_no_unknowns);
    bin_skip(f, 8);
    for (int tag = bin_int(f); tag != MAP_TAG_END; tag = bin_int(f)) {
      bin_int(f);
      skip_a_potential(f);
    }
    double *old = real_allocate(static_cast<unsigned long>(c_old) * T, "old_solution");
    int found = -1;
    file_solutions_read_2(initial_solution_no, &found, &time, c_old * T, old, S);
    bin_end(f);
    ffile_close(f);

    if (calculation.AC == 0 && initial_solution_type == 1) {
      const double p = initial_solution_phase;
      for (int k = 0; k < T; k++) old[k] = old[2 * k] * std::cos(p) - old[2 * k + 1] * std::sin(p);
    }

    ffile_open(f, "r");
    bin_begin(f);
    bin_skip(f, POTENTIALS_HEADER_BYTES);
    if (initial_solution_type == 3) {
      // Continuation with the same numbering: the values as they are (at
      // most as many as both runs have).
      const long count = static_cast<long>(n < T ? n : T) * c_old;
      for (long i = 0; i < count; i++) solution[i] = old[i];
    } else {
      // Real values into a real run, pairs into an AC run; a real old
      // solution in an AC run gives the real parts.
      const int old_per_unknown = calculation.AC == 0 ? 1 : c_old;
      const int kind = c == 1 ? 1 : (old_per_unknown == 2 ? 2 : 3);
      set_old_solution_limits(T, n);
      map_old_solution(f, kind, old, solution);
      // The grid unknowns of sliding faces follow the system's unknowns in
      // both runs (the same faces on the same meshes): they carry over as
      // they stand; the edges on the faces take them at the restart's
      // position.
      // An AC solution in a real run: its values at the phase, one per
      // unknown (taken above).
      if (calculation.sliding_motion == 1) {
        const int per_old = calculation.AC == 0 && initial_solution_type == 1 ? 1 : c_old;
        if (T - old_no_unknowns != n - no_unknowns || c != per_old)
          bin_mismatch(f, "its %d grid unknowns of sliding faces are not this run's %d", T - old_no_unknowns,
                       n - no_unknowns);
        for (long i = 0; i < static_cast<long>(T - old_no_unknowns) * c; i++)
          solution[static_cast<long>(no_unknowns) * c + i] = old[static_cast<long>(old_no_unknowns) * per_old + i];
      }
    }
    bin_end(f);
    ffile_close(f);
    FREE(&old, "old_solution");
  }
  // A voltage supply given an INITIAL_CURRENT (other than 0 and 999) starts
  // from it, over the stored current of a restart: the supply's current is
  // its unknown over region_parallel. Without a stored field the run stops
  // when its input is read (the field would carry none of its flux).
  if (calculation.TRANSIENT != 0 && calculation.STATIC == 0 && circuit.flag == 1)
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      const _POWER_SUPPLY &ps = circuit.power_supplies[p];
      if (ps.type != POWER_SUPPLY_VOLTAGE || ps.current == 0.0 || ps.current == NO_INITIAL_CURRENT ||
          ps.potential == nullptr || ps.potential->count < 1)
        continue;
      const int u = ps.potential->variables[0].no;
      if (u >= 1 && u <= n) solution[u - 1] = ps.current * region_parallel;
    }
  start_solution_file();
  return old_no_unknowns;
}
