// The co-simulator output file "PSIMout" as time tables.
#include "sources/PSIM_coupler.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "sources/time_evolutions.h"

namespace {

[[noreturn]] void bad_file(const char *what) {
  error_message("**** The co-simulator file %s %s. Job stops. ****\n", ffile_PSIM->name, what);
  EXIT(1);
}

}  // namespace

// Reads the whole file into memory and checks it before any time entry is touched, then builds one
// table per channel that an entry asks for. Channels without an entry are passed over.
void set_PSIM_table() {
  if (ffile_PSIM == nullptr) ffile_PSIM = ffile_create("PSIMout", FFILE_TEXT);
  FILE *f = ffile_open(ffile_PSIM, "r");
  struct stat st{};
  // A failed fstat counts as size zero, so the check below then refuses any positive row count.
  // With 100 bytes and 3 + 1 value columns, at most 100 / 2 / 5 = 10 rows are accepted.
  const long bytes = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  long nin = 0, nskip = 0, nrows = 0;
  if (fscanf(f, "%ld %ld %ld", &nin, &nskip, &nrows) != 3) bad_file("has no header of three counts");
  // Every value takes at least two characters (a digit and a separator).
  if (nin < 0 || nskip < 0 || nrows < 0 || nrows > bytes / 2 / (1 + nin + nskip))
    bad_file("has counts that do not fit the file");
  if (nrows < 2) bad_file("has fewer than two rows, which no table can be evaluated from");
  std::vector<double> times(static_cast<size_t>(nrows)), inputs(static_cast<size_t>(nrows * nin));
  for (long r = 0; r < nrows; ++r) {
    if (fscanf(f, "%lf", &times[r]) != 1) bad_file("ends or holds a value that is not a number");
    // Equal neighbouring times pass, which lets a table hold a jump; only a step back stops the
    // run.
    if (r > 0 && times[r] < times[r - 1]) bad_file("has times that do not ascend");
    // Skipped columns must still be read, to bring the file position to the next row's time.
    for (long k = 0; k < nin + nskip; ++k) {
      double v = 0.0;
      if (fscanf(f, "%lf", &v) != 1) bad_file("ends or holds a value that is not a number");
      if (k < nin) inputs[r * nin + k] = v;
    }
  }
  ffile_close(ffile_PSIM);
  // Zero steps are left out, since they would make the shift zero; steps of 0.001 and 0.002 give a
  // shift of 1e-13.
  double smallest = 1e10;
  for (long r = 0; r + 1 < nrows; ++r)
    if (times[r + 1] - times[r] != 0.0 && times[r + 1] - times[r] < smallest) smallest = times[r + 1] - times[r];
  for (long j = 1; j <= nin; ++j) {
    _TIME_EVOLUTION *e = get_PSIM_time_evolution(static_cast<int>(j));
    if (e == nullptr) continue;
    FREE(&e->form.psim, "data->form.psim");
    auto *table = CALLOC_T<_TIME_TABLE>(1, "time_table");
    table->n = static_cast<int>(nrows);
    table->time = real_allocate(nrows, "time_table->time");
    table->value = real_allocate(nrows, "time_table->value");
    // Channels count from 1 and columns from 0: with nin = 3, channel 2 of row 2 is inputs[7].
    for (long r = 0; r < nrows; ++r) table->time[r] = times[r], table->value[r] = inputs[r * nin + j - 1];
    table->shift = 1e-10 * smallest;
    e->form.time_table = table;
    e->type = TIME_EVOLUTION_TABLE;
  }
}
