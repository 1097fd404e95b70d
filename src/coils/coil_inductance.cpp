// Self and mutual inductances between COIL series and their scratch file.
#include "coils/coil_inductance.h"

#include "coils/coil_integration.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/element_controls.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

// Source indexes (+1) named in the partial lines of the pair being computed.
int isrc0 = 0, jsrc0 = 0;

_FFILE *ffile_coil_inductances = nullptr;

bool inductance_element(int id) {
  return id == COIL_LOOP || id == COIL_GCE || id == COIL_ARC || id == COIL_MESH || id == COIL_RECT || id == COIL_RACE;
}

// J.A of the elements of a in the field of b, with the partial lines.
double series_sum(_FIELD_SOURCE *a, _FIELD_SOURCE *b) {
  coil_integration.integralSource = b->field.external;
  isrc0 = a->index + 1;
  jsrc0 = b->index + 1;
  return inductance_between_COIL_series(a->field.external);
}

// The value of a pair: elements of first in the field of second, or the
// other way round when that gives exactly 0.
double pair_value(_FIELD_SOURCE *first, _FIELD_SOURCE *second) {
  double sum = series_sum(first, second);
  if (first != second && sum == 0.0) sum = series_sum(second, first);
  return sum * region_multi;
}

void print_pair(const _FIELD_SOURCE *i, const _FIELD_SOURCE *j, double value) {
  fprintf(ffile_print_out->fp, "      Series No. %d -- No. %d : %15.5e (H) ***\n", i->index + 1, j->index + 1, value);
  fflush(ffile_print_out->fp);
}

template <class PAIR>
void inductance_frame(const char *header, PAIR pair) {
  _StopWatch *watch = createStopWatch();
  startWatch(watch);
  coil_integration.no_A_evaluation_points = 0;
  fputs(header, ffile_print_out->fp);
  fflush(ffile_print_out->fp);
  const int n = field_sources.no_field_sources;
  for (int i = 0; i < n; ++i) {
    _FIELD_SOURCE *si = field_sources.data[i];
    if (si->type != SOURCE_COIL) continue;
    for (int j = 0; j <= i; ++j) {
      _FIELD_SOURCE *sj = field_sources.data[j];
      if (sj->type == SOURCE_COIL) pair(si, sj, static_cast<long>(si->index) * n + sj->index);
    }
  }
  fputs("\n", ffile_print_out->fp);
  stopWatch(watch);
  fprintf(ffile_check->fp, "*** Time for Inductunce calculation  %15.5e (sec) , Evaluation points: %ld ***\n",
          getUserTime(watch), coil_integration.no_A_evaluation_points);
  FREE(&watch, "stop watch");
}

bool inductance_file_usable() { return ffile_coil_inductances != nullptr && calculate_COIL_inductance != 0; }

}  // namespace

double inductance_between_COIL_series(_EXTERNAL_FIELD *series) {
  double sum = 0.0;
  for (int k = 0; k < series->no_elements; ++k) {
    _FIELD_PARAMETER *param = &series->field[k];
    if (param->ndiv == 0 || !inductance_element(series->field_ids[k])) continue;
    const double term = param->type->CalcInductance(param);
    if (term != 0.0) {
      fprintf(ffile_check->fp, "*  Partial inductance from Ser. %d to Ser. %d coil %d = %15.5e\n", isrc0, jsrc0, k,
              term);
      fflush(ffile_check->fp);
    }
    sum += term;
  }
  return sum;
}

void calculate_COIL_inductances(double *L) {
  inductance_frame("\n ************ Inductance between COIL series ***************************\n",
                   [L](_FIELD_SOURCE *si, _FIELD_SOURCE *sj, long at) {
                     if (si->field.external->potential != sj->field.external->potential) return;
                     const double value = pair_value(si, sj);
                     print_pair(si, sj, value);
                     L[at] += value;
                   });
}

void calculate_COIL_mutual_inductances(double *L) {
  inductance_frame("\n ************ Mutual Inductance between COIL series ***************************\n",
                   [L](_FIELD_SOURCE *si, _FIELD_SOURCE *sj, long at) {
                     if (si == sj) return;
                     _EXTERNAL_FIELD *fi = si->field.external, *fj = sj->field.external;
                     if (fi->potential != fj->potential) {
                       L[at] = 0.0;
                       return;
                     }
                     if (fi->motion == fj->motion) return;
                     // The elements of the fixed (or first) series in the field of the moving one.
                     double sum = fj->motion != nullptr ? series_sum(si, sj) : series_sum(sj, si);
                     if (sum == 0.0) sum = series_sum(sj, si);
                     const double value = sum * region_multi;
                     print_pair(si, sj, value);
                     L[at] = value;
                   });
}

void set_air_core_coil_inductances() {
  const long n = field_sources.no_field_sources;
  double *copy = real_allocate(n * n > 0 ? n * n : 1, "field_sources.self_inductances");
  for (long k = 0; k < n * n; ++k) copy[k] = field_sources.inductance != nullptr ? field_sources.inductance[k] : 0.0;
  FREE(&field_sources.self_inductances, "field_sources.self_inductances");
  field_sources.self_inductances = copy;
}

void open_coil_inductances_file(bool write) {
  if (write) {
    if (ffile_coil_inductances != nullptr) return;
    ffile_coil_inductances = ffile_create("coil_inductances", FFILE_BINARY);
    ffile_open(ffile_coil_inductances, "w");
    return;
  }
  if (ffile_coil_inductances == nullptr) ffile_coil_inductances = ffile_create("coil_inductances", FFILE_BINARY);
  ffile_close(ffile_coil_inductances);
  ffile_open(ffile_coil_inductances, "r");
}

void close_coil_inductances_file() {
  if (ffile_coil_inductances != nullptr) ffile_close(ffile_coil_inductances);
}

void write_coil_inductances_file(double *L) {
  if (!inductance_file_usable() || ffile_coil_inductances->fp == nullptr) return;
  const size_t n = static_cast<size_t>(field_sources.no_field_sources) * field_sources.no_field_sources;
  if (fwrite(L, sizeof(double), n, ffile_coil_inductances->fp) != n) {
    error_message("**** Write error on the file %s. Job stops. ****\n", ffile_coil_inductances->name);
    EXIT(1);
  }
}

void read_coil_inductances_file(double *L) {
  if (!inductance_file_usable() || ffile_coil_inductances->fp == nullptr) return;
  const size_t n = static_cast<size_t>(field_sources.no_field_sources) * field_sources.no_field_sources;
  if (fread(L, sizeof(double), n, ffile_coil_inductances->fp) != n) {
    error_message("**** The file %s ends before its inductance record. Job stops. ****\n",
                  ffile_coil_inductances->name);
    EXIT(1);
  }
}
