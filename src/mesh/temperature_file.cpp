/*
 * Keeps the element temperatures of a run as a text table, one row per time, and loads such a
 * table as the temperature data. The functions share one file record, ffile_temperature:
 * open_temperature_file makes and opens it, the writers use its stream, and close_temperature_file
 * releases it. Writing starts with a head and a first row, and later rows are appended in the same
 * element order. On reading, the rows fill temperature_data, which is sorted, paired with the
 * elements and set to its first time.
 */
#include "mesh/temperature_file.h"

#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/time_controls.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "temperature/temperature_data.h"

namespace {

_FFILE *ffile_temperature = nullptr;

// The listed elements: every element that needs a temperature, so that the
// read-back finds them all.
bool listed(const _V_ELEMENT &e) { return element_needs_temperature(&e) != 0; }

// The time is followed by the listed values, with a line break after every tenth value. Twelve
// elements give a line with the time and ten values, then a line with two.
void write_row(FILE *fp) {
  fprintf(fp, "%16.8e", time_controls.time);
  int k = 0;
  for (int i = 0; i < no_v_elements; i++) {
    if (!listed(v_elements[i])) continue;
    fprintf(fp, "%16.8e", get_temperature_in_v_element(&v_elements[i]));
    if (++k % 10 == 0) fputc('\n', fp);
  }
  // Ten or twenty values have already ended their line in the loop. The test k == 0 covers a row
  // that holds only the time, since 0 % 10 is 0 as well.
  if (k == 0 || k % 10 != 0) fputc('\n', fp);
  fflush(fp);
}

}  // namespace

_FFILE *open_temperature_file(int mode) {
  if (ffile_temperature == nullptr) ffile_temperature = ffile_create("temperature", FFILE_TEXT);
  if (mode == 1) {
    ffile_open(ffile_temperature, "w");
    write_header_in_temperature_file();
  } else {
    ffile_open(ffile_temperature, "r");
  }
  return ffile_temperature;
}

void write_header_in_temperature_file() {
  FILE *fp = ffile_temperature->fp;
  int n = 0;
  for (int i = 0; i < no_v_elements; i++) n += listed(v_elements[i]) ? 1 : 0;
  // The row count includes the one written below for the opening time, so 20 steps announce 21
  // rows.
  fprintf(fp, "%d %d 0\n", time_controls.total_steps + 1, n);
  if (n > 0) {
    // Sixteen blanks fill the width of the time column, so the first ten element numbers stand
    // above their values.
    fputs("                ", fp);
    int k = 0;
    for (int i = 0; i < no_v_elements; i++) {
      if (!listed(v_elements[i])) continue;
      fprintf(fp, "%16d", v_elements[i].number);
      if (++k % 10 == 0 || k == n) fputc('\n', fp);
    }
  }
  write_row(fp);
}

void write_temperature_file() { write_row(ffile_temperature->fp); }

void close_temperature_file() {
  if (ffile_temperature == nullptr) return;
  ffile_close(ffile_temperature);
  FREE(&ffile_temperature->name, "ffile->name");
  FREE(&ffile_temperature, "ffile_temperature");
}

void read_temperature_file_for_post_processing() {
  // The file takes the place of the temperature input, also after a solve in
  // this run.
  free_temperature_data();
  temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
  _TempeartureData *d = temperature_data;
  _FFILE *file = open_temperature_file(0);
  if (check_file_open()) fputs("\n* Start temperature file *\n", ffile_check->fp);
  int rows = 0, n = 0;
  KavIO::readInputFile(file, "", "%d %d",
                       [&] { return rows >= 1 && n >= 0 && KavIO::countFits(file, "R", rows) && KavIO::countFits(file, "n", n); },
                       &rows, &n);
  // A row has n + 1 values, the time and n temperatures. With 100 rows of 9 elements the size
  // asked for is 100 * 10 * 2 = 2000.
  if (!KavIO::countFits(file, "R * n", static_cast<long>(rows) * (n + 1) * 2)) KavIO::readInputFileError(file);
  read_temperature_file(file, d, rows, n, n, 0, 0, 1);
  if (check_file_open()) fputs("* End temperature file *\n\n", ffile_check->fp);
  sort_temperature_data();
  int *columns = int_allocate(n > 0 ? n : 1, "temperature_pair_columns");
  // File column k belongs to pair k, so the map is the identity.
  for (int k = 0; k < n; k++) columns[k] = k;
  make_temperature_pairs(n, columns);
  FREE(&columns, "temperature_pair_columns");
  reset_temperature_data(no_v_elements, v_elements);
  // The head is accepted only with rows >= 1, so there is a first time to set.
  set_temperature_at_a_time(d->times[0]);
  set_temperature_at_a_pre_time();
  close_temperature_file();
  set_t_depend_sigma_curves();
}
