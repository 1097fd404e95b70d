// Self and mutual inductances between COIL series and their scratch file.
#include "coils/coil_inductance.h"

#include "coils/coil_integration.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/element_controls.h"
#include "mesh_io/binary_check.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

// Source indexes (+1) named in the partial lines of the pair being computed.
int isrc0 = 0, jsrc0 = 0;

// Null until open_coil_inductances_file first creates it. Closing keeps the object, so a later
// opening uses it again.
_FFILE *ffile_coil_inductances = nullptr;

// Filter in front of CalcInductance: elements of a kind not listed here are left out of the sum
// without a message, so a new conductor kind must be added to count.
bool inductance_element(int id) {
  return id == COIL_LOOP || id == COIL_GCE || id == COIL_ARC || id == COIL_MESH || id == COIL_RECT || id == COIL_RACE;
}

// J.A of the elements of a in the field of b, with the partial lines.
double series_sum(_FIELD_SOURCE *a, _FIELD_SOURCE *b) {
  // CalcInductance has no argument for the second source, so it travels in the shared record and
  // must be set before the elements of a are integrated.
  coil_integration.integralSource = b->field.external;
  isrc0 = a->index + 1;
  jsrc0 = b->index + 1;
  return inductance_between_COIL_series(a->field.external);
}

// The value of a pair: elements of first in the field of second, or the
// other way round when that gives exactly 0.
double pair_value(_FIELD_SOURCE *first, _FIELD_SOURCE *second) {
  // Mutual inductance is symmetric, so either order gives the same quantity. The sum is exactly 0
  // when, for example, first has no integration elements (ndiv 0); its partner may still have
  // some. A series paired with itself has no other order to try.
  double sum = series_sum(first, second);
  if (first != second && sum == 0.0) sum = series_sum(second, first);
  return sum * region_multi;
}

void print_pair(const _FIELD_SOURCE *i, const _FIELD_SOURCE *j, double value) {
  fprintf(ffile_print_out->fp, "      Series No. %d -- No. %d : %15.5e (H) ***\n", i->index + 1, j->index + 1, value);
  fflush(ffile_print_out->fp);
}

// Common loop of both calculations: pair is called for each two COIL sources with j <= i, so the
// lower triangle and the diagonal are visited and the entries above the diagonal stay as they are.
template <class PAIR>
void inductance_frame(const char *header, PAIR pair) {
  _StopWatch *watch = createStopWatch();
  startWatch(watch);
  // Reset here so that the count in the closing check line belongs to this pass alone.
  coil_integration.no_A_evaluation_points = 0;
  fputs(header, ffile_print_out->fp);
  fflush(ffile_print_out->fp);
  const int n = field_sources.no_field_sources;
  for (int i = 0; i < n; ++i) {
    _FIELD_SOURCE *si = field_sources.data[i];
    if (si->type != SOURCE_COIL) continue;
    for (int j = 0; j <= i; ++j) {
      _FIELD_SOURCE *sj = field_sources.data[j];
      // Row-major position from the table indexes: with 3 sources, indexes 2 and 1 give 2 * 3 + 1
      // = 7. The cast makes the product a long before it can overflow an int.
      if (sj->type == SOURCE_COIL) pair(si, sj, static_cast<long>(si->index) * n + sj->index);
    }
  }
  fputs("\n", ffile_print_out->fp);
  stopWatch(watch);
  fprintf(ffile_check->fp, "*** Time for Inductunce calculation  %15.5e (sec) , Evaluation points: %ld ***\n",
          getUserTime(watch), coil_integration.no_A_evaluation_points);
  FREE(&watch, "stop watch");
}

// With calculate_COIL_inductance at 0 the read and write functions below do nothing, even when the
// file is open.
bool inductance_file_usable() { return ffile_coil_inductances != nullptr && calculate_COIL_inductance != 0; }

// The file is written, or read, only while it is open that way.
bool open_for(int state) { return inductance_file_usable() && ffile_coil_inductances->state == state; }

}  // namespace

// Sums the terms of one series; coil_integration.integralSource must already name the other one,
// and isrc0 and jsrc0 serve the printed lines alone.
double inductance_between_COIL_series(_EXTERNAL_FIELD *series) {
  double sum = 0.0;
  for (int k = 0; k < series->no_elements; ++k) {
    _FIELD_PARAMETER *param = &series->field[k];
    if (param->ndiv == 0 || !inductance_element(series->field_ids[k])) continue;
    const double term = param->type->CalcInductance(param);
    // Zero terms are not listed. The coil number k printed here counts from 0, while the two
    // series numbers count from 1.
    if (term != 0.0) {
      fprintf(ffile_check->fp, "*  Partial inductance from Ser. %d to Ser. %d coil %d = %15.5e\n", isrc0, jsrc0, k,
              term);
      fflush(ffile_check->fp);
    }
    sum += term;
  }
  return sum;
}

// Values are added to what L holds, so the caller decides the starting contents; a second call on
// the same matrix adds the values again.
void calculate_COIL_inductances(double *L) {
  inductance_frame("\n ************ Inductance between COIL series ***************************\n",
                   [L](_FIELD_SOURCE *si, _FIELD_SOURCE *sj, long at) {
                     // Series that belong to different potentials are not coupled: the entry gets
                     // no contribution and keeps its value.
                     if (si->field.external->potential != sj->field.external->potential) return;
                     const double value = pair_value(si, sj);
                     print_pair(si, sj, value);
                     L[at] += value;
                   });
}

// Overwrites instead of adding, so it can be repeated as the coils move without clearing L.
// Diagonal entries and pairs that share a motion are skipped and keep the value L already has,
// which must therefore be filled beforehand.
void calculate_COIL_mutual_inductances(double *L) {
  inductance_frame("\n ************ Mutual Inductance between COIL series ***************************\n",
                   [L](_FIELD_SOURCE *si, _FIELD_SOURCE *sj, long at) {
                     if (si == sj) return;
                     _EXTERNAL_FIELD *fi = si->field.external, *fj = sj->field.external;
                     // Tested before the motions, so such a pair is set to 0 even when both series
                     // move together.
                     if (fi->potential != fj->potential) {
                       L[at] = 0.0;
                       return;
                     }
                     // The same motion pointer, or null for both, means that the two series keep
                     // their relative position and the stored value still holds.
                     if (fi->motion == fj->motion) return;
                     // The elements of the fixed (or first) series in the field of the moving one.
                     double sum = fj->motion != nullptr ? series_sum(si, sj) : series_sum(sj, si);
                     if (sum == 0.0) sum = series_sum(sj, si);
                     const double value = sum * region_multi;
                     print_pair(si, sj, value);
                     L[at] = value;
                   });
}

// The copy has its own storage, so later changes to field_sources.inductance do not reach it.
// Without an inductance matrix it is filled with zeros.
void set_air_core_coil_inductances() {
  const long n = field_sources.no_field_sources;
  // At least one double is requested, so a run without field sources does not ask for an empty
  // block.
  double *copy = real_allocate(n * n > 0 ? n * n : 1, "field_sources.self_inductances");
  for (long k = 0; k < n * n; ++k) copy[k] = field_sources.inductance != nullptr ? field_sources.inductance[k] : 0.0;
  FREE(&field_sources.self_inductances, "field_sources.self_inductances");
  field_sources.self_inductances = copy;
}

// True between bin_begin and bin_end, so that closing knows whether a checked reading has to be
// ended.
bool reading_coil_inductances = false;

void open_coil_inductances_file(bool write) {
  if (write) {
    // A file already open for writing stays as it is.
    if (ffile_coil_inductances != nullptr && ffile_coil_inductances->state == FFILE_WRITING) return;
    if (ffile_coil_inductances == nullptr) ffile_coil_inductances = ffile_create("coil_inductances", FFILE_BINARY);
    // Ends a reading that may still be active before the file is opened in the other direction.
    close_coil_inductances_file();
    ffile_open(ffile_coil_inductances, "w");
    return;
  }
  if (ffile_coil_inductances == nullptr) ffile_coil_inductances = ffile_create("coil_inductances", FFILE_BINARY);
  // Unlike the writing branch, a file already open for reading is closed and opened again, so
  // reading restarts at the first record.
  close_coil_inductances_file();
  ffile_open(ffile_coil_inductances, "r");
  // Every count and record is read against the bytes the file holds.
  bin_begin(ffile_coil_inductances);
  reading_coil_inductances = true;
}

void close_coil_inductances_file() {
  if (ffile_coil_inductances == nullptr) return;
  // bin_end must come before the file is closed. Clearing the flag afterwards keeps a second close
  // from ending the same reading twice.
  if (reading_coil_inductances) bin_end(ffile_coil_inductances);
  reading_coil_inductances = false;
  ffile_close(ffile_coil_inductances);
}

// Writes the whole n x n matrix without a count or tag in front, so reads must follow the order of
// the writes and use the same number of sources.
void write_coil_inductances_file(double *L) {
  if (!open_for(FFILE_WRITING)) return;
  const size_t n = static_cast<size_t>(field_sources.no_field_sources) * field_sources.no_field_sources;
  if (fwrite(L, sizeof(double), n, ffile_coil_inductances->fp) != n) {
    error_message("**** Write error on the file %s. Job stops. ****\n", ffile_coil_inductances->name);
    EXIT(1);
  }
}

void read_coil_inductances_file(double *L) {
  if (!open_for(FFILE_READING)) return;
  const long n = static_cast<long>(field_sources.no_field_sources) * field_sources.no_field_sources;
  // Checked before L is touched: 3 sources need 9 doubles, 72 bytes. When the file is not open for
  // reading, the function has already returned and L is unchanged.
  if (bin_left(ffile_coil_inductances) < n * static_cast<long>(sizeof(double))) {
    error_message("**** The file %s ends before its inductance record. Job stops. ****\n",
                  ffile_coil_inductances->name);
    EXIT(1);
  }
  bin_read(ffile_coil_inductances, L, sizeof(double), static_cast<unsigned long>(n));
}

void output_COIL_load_vectors() {
  if (!open_for(FFILE_WRITING)) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    // A COIL source without a load vector still writes an empty one; otherwise the reader would
    // give the following vectors to the wrong sources.
    const SPARSE_VECTOR none{0, nullptr, nullptr};
    output_sparse_vector(s->load_vector != nullptr ? s->load_vector : &none, ffile_coil_inductances);
  }
}

// Returns null when the file is not open for reading, but an empty vector for a stored count of 0.
// The caller gives the result back through release_COIL_load_vector.
SPARSE_VECTOR *read_COIL_load_vector(int n) {
  _FFILE *f = ffile_coil_inductances;
  if (!open_for(FFILE_READING)) return nullptr;
  if (bin_left(f) < 4) bin_mismatch(f, "it ends before the load vector of a COIL source");
  // 12 is the size of one entry in bytes: a 4-byte index and an 8-byte value. A vector of 10
  // entries thus needs 120 bytes after its count.
  const int count = bin_check_count(f, bin_int(f), 12, n, "entries of a COIL load vector");
  SPARSE_VECTOR *v = allocate_sparse_vector(count);
  bin_read(f, v->index, sizeof(int32_t), static_cast<unsigned long>(count));
  bin_read(f, v->values, sizeof(double), static_cast<unsigned long>(count));
  // Indexes count from 0, so n itself is already out of range; the message adds 1 to name the
  // unknown from 1.
  for (int k = 0; k < count; ++k)
    if (v->index[k] < 0 || v->index[k] >= n)
      bin_mismatch(f, "a COIL load vector names unknown %d of %d", v->index[k] + 1, n);
  return v;
}

void release_COIL_load_vector(SPARSE_VECTOR *v) { free_sparse_vector(v); }
