/*
 * Turns real samples into harmonic amplitudes through work arrays shared by all calls, so one
 * series is handled at a time. initialize_fft comes first, then process_fft or calculate_fft for
 * each series, then clear_fft.
 */
#include "core/harmonic_transform.h"

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/transforms.h"

double *dValue = nullptr;
double *dTransVal = nullptr;
double *dTransPos = nullptr;
double *afftv = nullptr;

int initialize_fft(int n) {
  const unsigned long m = static_cast<unsigned long>(n > 1 ? n : 2);
  dValue = real_allocate(m, "fft_dValue");
  dTransVal = real_allocate(m, "fft_dVal");
  dTransPos = real_allocate(m / 2 + 1, "fft_dPos");
  afftv = real_allocate(2 * m, "afftv");
  cztp = CALLOC_T<czt_struct>(1, "czt_struct");
  const int code = czt_init(n, n);
  if (code != 0) clear_fft();
  return code;
}

void clear_fft() {
  if (cztp != nullptr) {
    czt_end();
    FREE(&cztp, "czd");
  }
  FREE(&dValue, "dValue");
  FREE(&dTransVal, "dTransVal");
  FREE(&dTransPos, "dTransPos");
  FREE(&afftv, "afftv");
}

void process_fft(int, double T, int n) {
  for (int j = 0; j < n; ++j) {
    afftv[2 * j] = dValue[j];
    afftv[2 * j + 1] = 0.0;
  }
  // czt is given no length, so n must be the one passed to initialize_fft.
  czt(0, afftv);
  for (int k = 0; k < n / 2; ++k) {
    dTransPos[k] = k / T;
    // Doubling adds the mirrored order n - k of a real series; order 0 has no mirror and is halved
    // again below.
    dTransVal[2 * k] = 2.0 * afftv[2 * k];
    dTransVal[2 * k + 1] = 2.0 * afftv[2 * k + 1];
  }
  if (n / 2 > 0) {
    dTransVal[0] *= 0.5;
    dTransVal[1] *= 0.5;
  }
}

void calculate_fft(_FFILE *file, double *series, int n, double T) {
  for (int j = 0; j < n; ++j) dValue[j] = series[j];
  // For odd n the transform leaves the last double unset: n = 5 fills four.
  for (int j = 0; j < n; ++j) dTransVal[j] = 0.0;
  process_fft(n, T, n);
  blocked_write(dTransVal, sizeof(double), static_cast<unsigned long>(n), file);
}

// Halves until the pass fits: 1000 items of 100000 with small 1 end at 125.
unsigned long callocAllocateData(int size, unsigned long per_item, int *out_size, int small) {
  const unsigned long limit = small == 1 ? (1ul << 24) : (1ul << 26);
  long items = size;
  while (items > 0 && static_cast<unsigned long>(items) * per_item > limit) items /= 2;
  if (items <= 0) items = 2;
  *out_size = static_cast<int>(items);
  return static_cast<unsigned long>(items) * per_item;
}

// Entries must be distinct whole numbers: with {1, 1, 3} the second 1 blocks 3.
bool HarmonicOrderCursor::take(int k) {
  if (orders_ == nullptr || count_ == 0) return true;
  if (next_ >= count_) return false;
  if (static_cast<double>(k) != orders_[next_]) return false;
  ++next_;
  return true;
}
