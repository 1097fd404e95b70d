/*
 * Reads a table of temperatures over time and turns it into current and previous values for each
 * pair. The readers fill a record given by the caller; they don't install it as temperature_data,
 * which the evaluation functions read. Pairs hold column numbers, so they must be made from the
 * sorted table, and before the first evaluation. Each evaluation then picks or interpolates one
 * row and spreads it over the pairs through temperature_pair_columns.
 */
#include "temperature/temperature_data.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "input/control_input.h"
#include "temperature/nastran_temperature.h"

_TempeartureData *temperature_data = nullptr;
double *temperature_at_a_time = nullptr;
int no_temperature_pairs = 0;
int *temperature_pair_columns = nullptr;

namespace {

// Set once a table of one time has been copied into the pairs; only free_temperature_data clears
// it. Pairs made after that copy would not be filled by set_temperature_at_a_time, so make them
// first.
bool one_time_table_copied = false;
RESULT_FORMAT_TEMPERATURE_READER result_format_reader = nullptr;

void check_line(const char *text) {
  if (check_file_open()) fputs(text, ffile_check->fp);
}

// Times must increase strictly: the interpolation divides by their gaps.
void require_increasing_times(const _FFILE *file, const _TempeartureData *d) {
  // Starts at 1 to compare each time with the one before, so a single row always passes. The
  // negated > also refuses equal times and NaN, which a plain <= would let through.
  for (int s = 1; s < d->no_steps; s++)
    if (!(d->times[s] > d->times[s - 1])) {
      error_message("**** The times of file %s must increase: row %d at %16.8e follows %16.8e ****\n", file->name,
                    s + 1, d->times[s], d->times[s - 1]);
      EXIT(1);
    }
}

// The end line, the order by id of element and node data, the close.
void finish_reading(_FFILE *file, _TempeartureData *record) {
  check_line("* End temperature.dat file *\n\n");
  // sort_temperature_data works only on the global table, so the record stands in for it during
  // the sort and the former pointer is put back.
  _TempeartureData *keep = temperature_data;
  temperature_data = record;
  sort_temperature_data();
  temperature_data = keep;
  ffile_close(file);
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
}

}  // namespace

// The stride of values: column j of step s is at s * length + j. Readers, sorting and
// interpolation must agree on it.
int temperature_row_length(const _TempeartureData *d) {
  return d->type == 1 ? d->no_ids : d->type == 2 ? d->no_node_ids : d->n;
}

void read_temperature_file(_FFILE *file, _TempeartureData *record, int no_steps, int no_data, int n_elements,
                           int type, int input_type, int /*redirect*/) {
  record->n = n_elements;
  record->type = type;
  record->input_type = input_type;
  // One entry per element, so with type 0 no_data must not exceed n_elements; read_temperature
  // checks this before the call.
  record->ids = int_allocate(n_elements > 0 ? n_elements : 1, "ids in set_temperature_data");
  record->times = real_allocate(no_steps, "time in read_temperature");
  // The cast comes before the product, so large tables don't overflow int.
  record->values = real_allocate(static_cast<unsigned long>(no_steps) * no_data, "tmp in read_temperature");
  record->time_ids = type != 0 ? int_allocate(no_data, "time_ids in set_temperature_data") : nullptr;
  int *ids = type == 0 ? record->ids : record->time_ids;
  check_line("* IDS *\n");
  for (int k = 0; k < no_data; k++)
    KavIO::readNInputsFile(file, "", "%d", [&] { return ids[k] >= 1; }, no_data, k, ids[k], 10);
  check_line("* TIME * IDS *\n");
  if (input_type != 0) {
    error_message("Non support intput type of temperature.dat%d\n", input_type);
    EXIT(1);
  }
  for (int s = 0; s < no_steps; s++) {
    // A row holds no_data + 1 numbers, the time first, hence the k - 1 below. With no_data = 3,
    // the number k = 2 of step s = 1 goes to values[1 * 3 + 2 - 1] = values[4], the second column
    // of the second row.
    for (int k = 0; k <= no_data; k++) {
      double v = 0.0;
      KavIO::readNInputsFile(file, "", "%lf", [] { return true; }, no_data + 1, k, v, 10, 11);
      if (k == 0)
        record->times[s] = v;
      else
        record->values[static_cast<long>(s) * no_data + k - 1] = v;
    }
  }
  record->no_ids = type == 1 ? no_data : 0;
  record->no_steps = no_steps;
  require_increasing_times(file, record);
}

void read_temperature(int n_elements, int n_nodes, _TempeartureData *record, const int *material_ids,
                      int no_material_ids) {
  _FFILE *file = ffile_create("temperature.dat", FFILE_TEXT);
  // Failure to open is not fatal here: it selects temperature.bdf instead.
  if (ffile_open2(file, "r") == nullptr) {
    FREE(&file->name, "ffile->name");
    FREE(&file, "ffile");
    file = ffile_create("temperature.bdf", FFILE_TEXT);
    ffile_open(file, "r");
    record->no_ids = no_material_ids;
    record->time_ids = int_allocate(no_material_ids > 0 ? no_material_ids : 1, "prop_ids");
    // A copy, because the record owns time_ids and free_temperature_data releases it.
    for (int k = 0; k < no_material_ids; k++) record->time_ids[k] = material_ids[k];
    read_temperature_BDF_file(file->fp, n_elements, n_nodes, record);
    finish_reading(file, record);
    return;
  }
  check_line("\n* Start temperature.dat file *\n");
  int no_steps = 0, type = 0, no_data = 0, input_type = 0, format = 0, redirect = 0;
  // The short card sets neither type nor format, so both stay 0: element data in the plain layout.
  if (frelease < 12.0) {
    int unused = 0;
    KavIO::readInputFile(file, "", "%d %d %d",
                         [&] { return no_steps >= 1 && no_data >= 1 && KavIO::countFits(file, "NO_STEPS", no_steps); },
                         &no_steps, &no_data, &unused);
  } else {
    KavIO::readInputFile(file, "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n",
                         "%d %d %d %d %d %d",
                         [&] {
                           return no_steps >= 1 && (type == 0 || type == 1) && no_data >= 1 && input_type == 0 &&
                                  KavIO::countFits(file, "NO_STEPS", no_steps) &&
                                  KavIO::countFits(file, "NO_DATA", no_data);
                         },
                         &no_steps, &type, &no_data, &input_type, &format, &redirect);
  }
  if (type == 0 && no_data != n_elements) {
    error_message("Number of elements in temperature.dat is not equal to necessary number %d.", n_elements);
    EXIT(1);
  }
  if (format != 0) {
    if (result_format_reader == nullptr) {
      error_message("**** FORMAT %d of temperature.dat: the reader of the result-file format is not installed. Job "
                    "stops. ****\n",
                    format);
      EXIT(1);
    }
    // The installed reader replaces read_temperature_file, which checks the times itself; here
    // that check has to follow separately.
    result_format_reader(file, record, no_steps, no_data, n_elements, type, input_type, redirect);
    require_increasing_times(file, record);
    finish_reading(file, record);
    return;
  }
  // Each value of a row takes at least two bytes of the file.
  if (!KavIO::countFits(file, "NO_STEPS * NO_DATA", static_cast<long>(no_steps) * (no_data + 1) * 2))
    KavIO::readInputFileError(file);
  // The test above comes before the arrays are allocated from the card's counts: 10 steps of 4
  // columns need at least 10 * 5 * 2 = 100 bytes.
  read_temperature_file(file, record, no_steps, no_data, n_elements, type, input_type, redirect);
  finish_reading(file, record);
}

void set_result_format_temperature_reader(RESULT_FORMAT_TEMPERATURE_READER reader) { result_format_reader = reader; }

void sort_temperature_data() {
  _TempeartureData *d = temperature_data;
  // Material columns are found by searching time_ids, so their order doesn't matter.
  if (d == nullptr || d->type == 1) return;
  const int n = temperature_row_length(d);
  if (n <= 1) return;
  int *index = int_allocate(n, "index in temperature.dat");
  for (int i = 0; i < n; i++) index[i] = i;
  sort_by_index(n, index, d->ids);
  int *ids = int_allocate(n, "ids in set_temperature_data");
  double *values = real_allocate(static_cast<unsigned long>(d->no_steps) * n, "data in read_temperature");
  // index[i] is the old column that moves to i. Ids 7, 3, 5 give index 1, 2, 0, so a row 10, 20,
  // 30 becomes 20, 30, 10. New arrays are filled because gathering in place would overwrite
  // entries still to be read. Pointers taken earlier to ids or values are invalid after the sort.
  for (int i = 0; i < n; i++) ids[i] = d->ids[index[i]];
  for (int s = 0; s < d->no_steps; s++)
    for (int i = 0; i < n; i++) values[static_cast<long>(s) * n + i] = d->values[static_cast<long>(s) * n + index[i]];
  FREE(&d->ids, "ids in set_temperature_data");
  FREE(&d->values, "tmp in read_temperature");
  FREE(&index, "index in temperature.dat");
  d->ids = ids;
  d->values = values;
}

// With no_ids 0 the loop never touches time_ids, which is null for element data.
int temperature_column_of_material(const _TempeartureData *d, int mat_id) {
  for (int j = 0; j < d->no_ids; j++)
    if (d->time_ids[j] == mat_id) return j;
  return -1;
}

// The old arrays are freed first, so columns must not point to the current
// temperature_pair_columns. With n = 0 one entry is still allocated.
void make_temperature_pairs(int n, const int *columns) {
  FREE(&temperature_at_a_time, "temperature_at_a_time");
  FREE(&temperature_pair_columns, "temperature_pair_columns");
  no_temperature_pairs = n;
  temperature_at_a_time = real_allocate(2ul * (n > 0 ? n : 1), "temperature_at_a_time");
  temperature_pair_columns = int_allocate(n > 0 ? n : 1, "temperature_pair_columns");
  for (int k = 0; k < n; k++) temperature_pair_columns[k] = columns[k];
}

void initialize_temperature() {
  const _TempeartureData *d = temperature_data;
  for (int k = 0; k < no_temperature_pairs; k++)
    temperature_at_a_time[2 * k] = temperature_at_a_time[2 * k + 1] = d->values[temperature_pair_columns[k]];
}

void set_temperature_at_a_time(double t) {
  const _TempeartureData *d = temperature_data;
  if (d == nullptr) return;
  const long width = temperature_row_length(d);
  if (d->no_steps < 2) {
    if (one_time_table_copied) return;
    initialize_temperature();
    one_time_table_copied = true;
    return;
  }
  unsigned int hint = 1;
  const unsigned int b = linear_interpolate_position(static_cast<unsigned int>(d->no_steps), d->times, t, &hint);
  // b is the upper row of the interval. With times 0, 10, 20 and t = 12.5, b = 2 and w = 0.25, so
  // 40 and 80 give 50. Beyond the last time w exceeds 1: t = 25 gives w = 1.5 and 100.
  const double w = (t - d->times[b - 1]) / (d->times[b] - d->times[b - 1]);
  const double *lo = &d->values[(b - 1) * width], *hi = &d->values[b * width];
  for (int k = 0; k < no_temperature_pairs; k++) {
    const int j = temperature_pair_columns[k];
    // Must precede the next line, which overwrites the current value. Every call shifts, so a
    // second call at the same t makes both values equal.
    temperature_at_a_time[2 * k + 1] = temperature_at_a_time[2 * k];
    temperature_at_a_time[2 * k] = lo[j] + (hi[j] - lo[j]) * w;
  }
}

void set_temperature_at_a_pre_time() {
  for (int k = 0; k < no_temperature_pairs; k++) temperature_at_a_time[2 * k + 1] = temperature_at_a_time[2 * k];
}

// Members go before the record that holds them. The installed result-format reader stays in place.
void free_temperature_data() {
  if (temperature_data != nullptr) {
    FREE(&temperature_data->ids, "ids in set_temperature_data");
    FREE(&temperature_data->times, "time in read_temperature");
    FREE(&temperature_data->values, "data in read_temperature");
    FREE(&temperature_data->time_ids, "time_ids in set_temperature_data");
    FREE(&temperature_data->input_ids, "time_ids in set_temperature_data");
    FREE(&temperature_data, "temperature_data");
  }
  FREE(&temperature_at_a_time, "temperature_at_a_time");
  FREE(&temperature_pair_columns, "temperature_pair_columns");
  no_temperature_pairs = 0;
  one_time_table_copied = false;
}

void check_temperature_input_files() {
  const std::string dat = path_in_run_directory("temperature.dat");
  FILE *f = fopen(dat.c_str(), "r");
  if (f == nullptr) {
    const std::string bdf = path_in_run_directory("temperature.bdf");
    FILE *g = fopen(bdf.c_str(), "r");
    if (g != nullptr) {
      refuse_free_field_temperature_cards(g);
      fclose(g);
      return;
    }
    error_message("**** TEMP_DEPEND: the run needs temperatures, but neither temperature.dat nor temperature.bdf can "
                  "be opened in the run directory. Job stops. ****\n");
    EXIT(1);
  }
  fclose(f);
}
