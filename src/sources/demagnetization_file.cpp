/*
 * Stores and restores the dBr values of the nonlinear magnets' memory, one record per step. Each
 * record is a head of step and count followed by the values, and the readers move forward from the
 * present file position, either taking a record into the memory or seeking past it. Files must be
 * opened before records are written or read. Errors in a record end the run through bad_record.
 */
#include "sources/demagnetization_file.h"

#include <cstdint>
#include <vector>

#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "sources/magnet_nonlinear.h"

_FFILE *ffile_demagnetization_solutions = nullptr;
_FFILE *ffile_old_demagnetization_solutions = nullptr;

namespace {

[[noreturn]] void bad_record(const _FFILE *f, const char *what) {
  error_message("**** %s: %s. Job stops. ****\n", f->name, what);
  EXIT(1);
}

// A count of zero reads nothing and succeeds, so a record without magnet points is valid.
void read_exactly(void *data, unsigned long size, unsigned long count, _FFILE *f) {
  if (count > 0 && blocked_read(data, size, count, f) <= 0) bad_record(f, "the record is missing");
}

// Checked before the count becomes an array size or a seek distance.
int32_t checked_count(const _FFILE *f, int32_t count) {
  if (count < 0) bad_record(f, "a record with a negative count");
  return count;
}

// Drops the step number: callers take or pass whatever record comes next.
int32_t read_head(_FFILE *f) {
  int32_t head[2];
  read_exactly(head, sizeof(int32_t), 2, f);
  return checked_count(f, head[1]);
}

void take_dBr(_FFILE *f, int32_t count) {
  // Values are matched to points by position alone, so an unequal count would assign them to the
  // wrong points.
  if (count != Magnet_nonlinear_memory_count())
    bad_record(f, "the record is of another number of magnet points than this model has");
  std::vector<double> dBr(count);
  read_exactly(dBr.data(), sizeof(double), count, f);
  MagnetNonlinearMemory *R = Magnet_nonlinear_records();
  for (int32_t k = 0; k < count; ++k) R[k].dBr = dBr[k];
}

void pass_values(_FFILE *f, int32_t count) {
  // Each value is an 8-byte double: a count of 3 skips 24 bytes.
  if (count > 0 && blocked_fseek(f, 8ul * static_cast<unsigned long>(count), SEEK_CUR) != 0)
    bad_record(f, "the record is cut short");
}

}  // namespace

void open_demagnetization_file(bool write) {
  if (ffile_demagnetization_solutions == nullptr)
    ffile_demagnetization_solutions = ffile_create("demagnetization_solution", FFILE_BINARY);
  ffile_open(ffile_demagnetization_solutions, write ? "w" : "r");
}

void close_demagnetization_file() {
  if (ffile_demagnetization_solutions != nullptr) ffile_close(ffile_demagnetization_solutions);
}

void open_old_demagnetization_file() {
  if (ffile_old_demagnetization_solutions == nullptr)
    ffile_old_demagnetization_solutions = ffile_create("old_demagnetization_solution", FFILE_BINARY);
  if (ffile_open2(ffile_old_demagnetization_solutions, "r") == nullptr) {
    error_message("**** old_demagnetization_solution cannot be opened: the nonlinear magnets of the earlier run "
                  "are not known. Job stops. ****\n");
    EXIT(1);
  }
}

void close_old_demagnetization_file() {
  if (ffile_old_demagnetization_solutions != nullptr) ffile_close(ffile_old_demagnetization_solutions);
}

void write_dBr(_FFILE *f, int step) {
  const int32_t count = Magnet_nonlinear_memory_count();
  const int32_t head[2] = {step, count};
  // The head is written even when the count is zero, so every step keeps its record.
  blocked_write(head, sizeof(int32_t), 2, f);
  const MagnetNonlinearMemory *R = Magnet_nonlinear_records();
  std::vector<double> dBr(count);
  for (int32_t k = 0; k < count; ++k) dBr[k] = R[k].dBr;
  if (count > 0) blocked_write(dBr.data(), sizeof(double), count, f);
  end_blocked_write(f);
}

void read_dBr_for_restart(_FFILE *f) { take_dBr(f, read_head(f)); }

void skip_read_dBr(_FFILE *f) { pass_values(f, read_head(f)); }

void read_dBr_of_step(_FFILE *f, int step) {
  for (;;) {
    int32_t head[2];
    if (blocked_read(head, sizeof(int32_t), 2, f) <= 0) {
      error_message("**** %s holds no record of step %d, the step the run starts from. Job stops. ****\n", f->name,
                    step);
      EXIT(1);
    }
    const int32_t count = checked_count(f, head[1]);
    // Looking for step 3 in records 1, 2, 3 passes two and takes the third. Records already behind
    // the file position are not found.
    if (head[0] == step) return take_dBr(f, count);
    pass_values(f, count);
  }
}
