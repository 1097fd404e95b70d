// Harmonics of real time series: the shared work arrays of the chirp-z
// transform, the series transform that turns N samples over one period into
// the complex amplitudes of the orders 0 .. N/2 - 1, the pass-size rule of
// large conversions and the selection of the asked orders.
//
// A record of N doubles holds N/2 complex amplitudes a_k (re, im
// interleaved); the series is x(t) = sum_k Re a_k cos(2 pi k t / T) -
// Im a_k sin(2 pi k t / T), so a_0 is the mean value.
#pragma once

struct _FFILE;

// Work arrays (made by initialize_fft, freed by clear_fft): the samples of
// one series (N), its record (N), the frequency of every order (N/2) and the
// complex transform buffer (2N).
extern double *dValue;
extern double *dTransVal;
extern double *dTransPos;
extern double *afftv;

// Makes the work arrays and the chirp-z plan for n points; 0 on success, the
// plan's code otherwise (the arrays then stay freed).
int initialize_fft(int n);
void clear_fft();
// The series transform of the first n samples of dValue over the period T:
// dTransVal takes the record, dTransPos the frequencies k / T. b is unused.
void process_fft(int b, double T, int n);
// The same on series[0 .. n-1], the record written to file with the blocked
// writer.
void calculate_fft(_FFILE *file, double *series, int n, double T);

// Items per pass (*out_size) for items of per_item doubles within 2^24
// (small 1) or 2^26 doubles; returns the buffer length in doubles.
unsigned long callocAllocateData(int size, unsigned long per_item, int *out_size, int small);

// The asked orders: visited in ascending order, order k is taken when it
// equals the entry under the cursor, which then moves on; without a list
// every order is taken.
class HarmonicOrderCursor {
 public:
  HarmonicOrderCursor(const double *orders, int count) : orders_(orders), count_(count) {}
  bool take(int k);

 private:
  const double *orders_;
  int count_;
  int next_ = 0;
};
