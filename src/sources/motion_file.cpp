#include "sources/motion_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "mesh_io/binary_check.h"
#include "motion/dynamic_motion.h"
#include "solvers/solver_output.h"
#include "sources/time_evolutions.h"

namespace {

const char *number_format() { return post_file_out.WIDE != 0 ? "%16.8e" : "%13.5e"; }

// Writes the values with the run's number format, separated as the file
// lays them out: a leading "  " for the rows of the further bodies.
void write_values(FILE *fp, bool lead, std::initializer_list<double> values) {
  const char *f = number_format();
  bool first = true;
  for (double v : values) {
    if (!first || lead) fputs("  ", fp);
    fprintf(fp, f, v);
    first = false;
  }
  fputc('\n', fp);
}

int index_of(const _DYNAMIC_MOTION *body) {
  for (int j = 0; j < dynamic_motions.count; ++j)
    if (dynamic_motions.data[j] == body) return j;
  return -1;
}

// One row of one body as read from a motion file.
struct Row {
  double time;
  double position, velocity, force;
  bool has_force;
};

// The rows of every body of a motion file: rows[j][i] is row i of body j.
struct History {
  long count = 0;
  std::vector<std::vector<Row>> rows;
};

bool read_line(FILE *fp, std::string &line) {
  line.clear();
  int c;
  while ((c = fgetc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c != EOF || !line.empty();
}

// Up to n numbers of the line; the count converted.
int parse_numbers(const std::string &line, double *out, int n) {
  const char *p = line.c_str();
  int k = 0;
  for (; k < n; ++k) {
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    out[k] = v;
    p = end;
  }
  return k;
}

[[noreturn]] void bad_row(const char *name, long row, int body) {
  error_message("**** file %s: row %ld of mechanical system %d is not a row of numbers. Job stops. ****\n", name, row,
                body + 1);
  EXIT(1);
}

// Reads the file as written for `bodies` bodies. Rows stop at the end of
// the file or after `count` rows.
History read_history(FILE *fp, const char *name, int bodies) {
  History h;
  h.rows.resize(bodies);
  std::string line;
  if (!read_line(fp, line) || std::sscanf(line.c_str(), "%ld", &h.count) != 1 || h.count < 0) {
    error_message("**** file %s does not begin with its row count. Job stops. ****\n", name);
    EXIT(1);
  }
  if (!read_line(fp, line)) return h;  // the heading of body 0
  for (long i = 0; i < h.count; ++i) {
    Row first{};
    if (!read_line(fp, line)) break;
    double v[4] = {0, 0, 0, 0};
    const int got = parse_numbers(line, v, 4);
    if (got < 3) bad_row(name, i, 0);
    first = {v[0], v[1], v[2], v[3], got == 4};
    std::vector<Row> further;
    for (int j = 1; j < bodies; ++j) {
      if (i == 0 && !read_line(fp, line)) return h;  // the heading of body j
      if (!read_line(fp, line)) return h;
      double w[3] = {0, 0, 0};
      const int n = parse_numbers(line, w, 3);
      if (n < 2) bad_row(name, i, j);
      further.push_back({first.time, w[0], w[1], w[2], n == 3});
    }
    h.rows[0].push_back(first);
    for (int j = 1; j < bodies; ++j) h.rows[j].push_back(further[j - 1]);
  }
  return h;
}

_FFILE *create_named(const char *name) { return ffile_create(name, FFILE_TEXT); }

void release_named(_FFILE **file) {
  ffile_close(*file);
  FREE(&(*file)->name, "ffile->name");
  FREE(file, "ffile");
}

bool motion_records_kept() { return calculation.MOTION == 1 && calculation.position_iteration == 1; }

}  // namespace

void write_motion_file_head(int no_steps, double t, int with_force) {
  FILE *fp = ffile_open(ffile_motion, "w");
  fprintf(fp, "%d\n", no_steps + 1);
  fputs("*  TIME         ", fp);
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *b = dynamic_motions.data[j];
    fputs("POSITION     VELOCITY       MAG_FORCE\n", fp);
    if (j == 0 && with_force)
      write_values(fp, false, {t, b->position, b->velocity, b->force});
    else if (j == 0)
      write_values(fp, false, {t, b->position, b->velocity});
    else if (with_force)
      write_values(fp, true, {b->position, b->velocity, b->force});
    else
      write_values(fp, true, {b->position, b->velocity});
  }
  fflush(fp);
}

void output_motion_position(double t, _DYNAMIC_MOTION *body, int index) {
  if (ffile_motion == nullptr || ffile_motion->state != FFILE_WRITING || ffile_motion->fp == nullptr) return;
  FILE *fp = ffile_motion->fp;
  if (index == 0)
    write_values(fp, false, {t, body->position, body->velocity, body->force});
  else
    write_values(fp, true, {body->position, body->velocity, body->force});
  fflush(fp);
}

void write_dynamic_motion_position(_DYNAMIC_MOTION *body, _FFILE *file) {
  if (body == nullptr || !motion_records_kept()) return;
  const double state[3] = {body->position, body->velocity, body->force};
  blocked_write(state, sizeof(double), 3, file);
  if (file->fp != nullptr) fflush(file->fp);
}

int read_dynamic_motion_position(_DYNAMIC_MOTION *body, _FFILE *file) {
  if (body == nullptr || !motion_records_kept()) return 0;
  // The periodic files are read with the record checks of the solution
  // records they follow, which keep the file's position.
  double state[3];
  if (bin_left(file) < static_cast<long>(sizeof state)) return 0;
  bin_read(file, state, sizeof(double), 3);
  body->position = state[0];
  body->velocity = state[1];
  body->force = state[2];
  return 1;
}

double set_dynamic_motion(_DYNAMIC_MOTION *body, int step) {
  _MECHANICAL_SYSTEM *sys = body->system;
  sys->time_const_force = time_evolution_pointer(sys->time_const_force_id);
  if (initial_solution_no == -1) return 0.0;
  _FFILE *old = create_named("old_motion");
  if (ffile_open2(old, "r") == nullptr) {
    error_message("****  file %s cannot be opened **** \n", old->name);
    EXIT(1);
  }
  const int j = index_of(body);
  const History h = read_history(old->fp, old->name, dynamic_motions.count);
  const std::string name = old->name;
  release_named(&old);
  const std::vector<Row> &rows = h.rows[j < 0 ? 0 : j];
  if (step < 0 || step >= static_cast<int>(rows.size())) {
    if (initial_solution_type != 3) {
      error_message("\n******** initial_solution cannot be read from file old_motion ************\n");
      EXIT(1);
    }
    // Stored solutions restart: the body keeps the last row it has, which is
    // not the state of the stored step it starts from.
    warning_message("*** Warning: file %s holds no row of step %d of mechanical system %d (it ends at step %d): the "
                    "body starts from %s.\n",
                    name.c_str(), step, (j < 0 ? 0 : j) + 1, static_cast<int>(rows.size()) - 1,
                    rows.empty() ? "its input position and velocity" : "the last row");
    if (!rows.empty()) {
      const Row &r = rows.back();
      body->position = r.position;
      body->velocity = r.velocity;
      if (r.has_force) body->force = r.force;
      if (sys->mass_option != 0) sys->mass = mass_at_position(body, body->position);
    }
    return 0.0;
  }
  const Row &r = rows[step];
  body->position = r.position;
  body->velocity = r.velocity;
  if (r.has_force) body->force = r.force;
  // Explicit coupling: the force of the restart step's own solution drives
  // the next step.
  if (calculation.position_iteration == 0 && step + 1 < static_cast<int>(rows.size()) && rows[step + 1].has_force)
    body->force = rows[step + 1].force;
  if (j <= 0) {
    print_out_printf("\n******** initial_solution is read from file old_motion ************\n");
    print_out_printf("       time          = %e\n\n", r.time);
  }
  // The mass of a table at the restart position, per degree for a rotation.
  if (sys->mass_option != 0) sys->mass = mass_at_position(body, body->position);
  return step == 0 ? r.time : r.time - rows[step - 1].time;
}

void read_motion_table() {
  for (int k = 0; k < time_evolutions.count; ++k) {
    _TIME_EVOLUTION *e = time_evolutions.data[k];
    if (e->type != TIME_EVOLUTION_DYNAMIC_MOTION) continue;
    const int j = index_of(e->form.dynamic_motion);
    if (ffile_open(ffile_motion, "r") == nullptr) {
      error_message("****  file %s cannot be opened **** \n", ffile_motion->name);
      EXIT(1);
    }
    const History h = read_history(ffile_motion->fp, ffile_motion->name, dynamic_motions.count);
    ffile_close(ffile_motion);
    const std::vector<Row> &rows = h.rows[j < 0 ? 0 : j];
    if (rows.empty()) {
      error_message("**** file %s holds no position of mechanical system TIME_ID %d. Job stops. ****\n",
                    ffile_motion->name, e->time_id);
      EXIT(1);
    }
    auto *table = CALLOC_T<_TIME_TABLE>(1, "time_table");
    table->n = static_cast<int>(rows.size());
    table->time = real_allocate(table->n, "time_table->time");
    table->value = real_allocate(table->n, "time_table->value");
    double smallest = 1e10;
    for (int i = 0; i < table->n; ++i) {
      table->time[i] = rows[i].time;
      table->value[i] = rows[i].position;
      const double step = i > 0 ? table->time[i] - table->time[i - 1] : 0.0;
      if (step > 0.0 && step < smallest) smallest = step;
    }
    table->shift = 1e-10 * smallest;
    // The list of mechanical systems keeps owning the body.
    e->form.time_table = table;
    e->type = TIME_EVOLUTION_TABLE;
  }
}
