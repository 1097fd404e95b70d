// Plasma filament sources and their current tables.
#include "sources/iter_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "sources/coil_source_services.h"
#include "sources/time_evolutions.h"

// Turns one text file of plasma filaments into unit-current coil loops and the time tables that
// drive them. The work has two stages that share the open file, its size and ncoil. The position
// reader opens the file, consumes the header and the filament rows and leaves the stream at the
// first current point. The current reader must come later, continues from that spot and closes the
// file. Both readers stop the run on malformed input instead of returning an error.
int ncoil = 0;

namespace {

_FFILE *ffile_ITER_plasma_file = nullptr;
// Size in bytes, taken once at opening; it bounds the counts of both stages before anything is
// allocated for them.
long plasma_file_bytes = 0;

[[noreturn]] void iter_bad_file(const char *what) {
  error_message("**** The plasma file %s %s. Job stops. ****\n",
                ffile_ITER_plasma_file != nullptr ? ffile_ITER_plasma_file->name : "", what);
  EXIT(1);
}

FILE *stream() { return ffile_ITER_plasma_file->fp; }

// Whitespace and line breaks are skipped alike, so only the order of values matters. A value such
// as 1.5 gives 1 here and leaves .5 for the next read.
int read_int() {
  int v = 0;
  if (fscanf(stream(), "%d", &v) != 1) iter_bad_file("ends or holds a value that is not an integer where one is due");
  return v;
}

double read_double() {
  double v = 0.0;
  if (fscanf(stream(), "%lf", &v) != 1) iter_bad_file("ends or holds a value that is not a number where one is due");
  return v;
}

void read_word() {
  char word[100];
  if (fscanf(stream(), "%99s", word) != 1) iter_bad_file("ends where a word is due");
}

}  // namespace

int ITER_plasma_file_open() { return ffile_ITER_plasma_file != nullptr ? 1 : 0; }

// Does nothing when no file is open, so it may be called before every opening.
void close_ITER_plasma_file() {
  if (ffile_ITER_plasma_file == nullptr) return;
  ffile_close(ffile_ITER_plasma_file);
  FREE(&ffile_ITER_plasma_file->name, "ffile->name");
  FREE(&ffile_ITER_plasma_file, "ffile");
}

void read_ITER_plasma_position_data(const char *file_name, int *source_index) {
  if (std::strchr(file_name, '/') != nullptr || std::strcmp(file_name, "..") == 0) {
    error_message("**** ITER: the plasma file %s must be a file of the run directory. Job stops. ****\n", file_name);
    EXIT(1);
  }
  close_ITER_plasma_file();
  ffile_ITER_plasma_file = ffile_create(file_name, FFILE_TEXT);
  ffile_open(ffile_ITER_plasma_file, "r");
  struct stat st{};
  // If the size cannot be had it counts as 0, and a header with any filaments is then refused.
  plasma_file_bytes = fstat(fileno(stream()), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  const long n1 = read_int(), n2 = read_int();
  // Each filament row holds four values: at least eight characters.
  if (n1 < 0 || n2 < 0 || (n1 > 0 && n2 > plasma_file_bytes / 8 / n1))
    iter_bad_file("has a header whose filament count does not fit the file");
  ncoil = static_cast<int>(n1 * n2);
  for (int i = 0; i < ncoil; ++i) {
    read_int();
    read_int();
    const double r = read_double(), z = read_double();
    // The negated test also refuses a radius that is not a number.
    if (!(r > 0.0) || !std::isfinite(z)) iter_bad_file("has a filament without a positive radius or a finite height");
    _FIELD_SOURCE *s = allocate_field_source();
    s->SERIES_NO = 1001 + i;
    s->time_id = 1001 + i;
    s->type = SOURCE_COIL;
    s->index = (*source_index)++;
    s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
    auto *record = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    record->no_elements = 1;
    record->field_ids = CALLOC_T<int>(1, "external_field.field_ids");
    record->field_ids[0] = COIL_LOOP;
    record->field = CALLOC_T<_FIELD_PARAMETER>(1, "external_field->field");
    // The potential region of a COIL card without POTENTIAL.
    record->potential = 1u;
    record->field[0].type = coil_filament_loop(r, z);
    record->field[0].coordinate = &GLOBAL_COORD;
    s->field.external = record;
  }
  // The filaments are COIL sources: the coil set-up of the run must see them.
  if (ncoil > 0) field_sources.has_coil = 1;
}

void read_ITER_plasma_current_data(int no_points) {
  if (ffile_ITER_plasma_file == nullptr) {
    error_message("**** TIME: plasma currents are asked for, but no ITER plasma file was given in the SOURCE "
                  "section. Job stops. ****\n");
    EXIT(1);
  }
  // A table is evaluated between two points; each point holds ncoil rows
  // of three values and a time: at least six characters per filament.
  if (ncoil > 0 && no_points < 2) iter_bad_file("is asked for fewer than two current points");
  // The + 1 stands for the point's time and avoids a division by zero without filaments. With 6000
  // bytes and 9 filaments, at most 6000 / 6 / 10 = 100 points pass.
  if (no_points < 0 || no_points > plasma_file_bytes / 6 / (ncoil + 1))
    iter_bad_file("cannot hold the number of current points asked for");
  // Other time functions may already be in the list, so the new tables are found from this offset.
  const int first = time_evolutions.count;
  for (int i = 0; i < ncoil; ++i) {
    _TIME_EVOLUTION *e = allocate_time_evolution();
    // Equals the time_id of filament i's source, which ties the two together.
    e->time_id = 1001 + i;
    e->type = TIME_EVOLUTION_TABLE;
    auto *table = CALLOC_T<_TIME_TABLE>(1, "time_table");
    table->n = no_points;
    table->time = real_allocate(no_points, "time_table.time");
    table->value = real_allocate(no_points, "time_table.value");
    e->form.time_table = table;
  }
  for (int p = 0; p < no_points; ++p) {
    read_word();
    const double t = read_double();
    for (int j = 0; j < ncoil; ++j) {
      // The two leading integers are dropped: rows belong to filaments by position alone, in the
      // order of the filament rows.
      read_int();
      read_int();
      _TIME_TABLE *table = time_evolutions.data[first + j]->form.time_table;
      table->time[p] = t;
      table->value[p] = read_double();
    }
    read_word();
    read_word();
    read_word();
  }
  for (int j = 0; j < ncoil; ++j) {
    _TIME_TABLE *table = time_evolutions.data[first + j]->form.time_table;
    double smallest = 1e10;
    for (int p = 0; p + 1 < no_points; ++p) {
      const double step = table->time[p + 1] - table->time[p];
      // Equal neighbouring times are allowed; they are only left out of the smallest step.
      if (step < 0.0) iter_bad_file("has current points whose times do not ascend");
      if (step != 0.0 && step < smallest) smallest = step;
    }
    // Times 0, 0.1, 0.1, 0.3 have the smallest nonzero step 0.1, giving a shift of 1e-11.
    table->shift = 1e-10 * smallest;
  }
  close_ITER_plasma_file();
}
