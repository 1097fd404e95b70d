/*
 * Computes Fourier transforms of complex data stored as alternating real and imaginary parts. fft
 * works in place for power-of-two lengths with the tables of fft_init; czt handles other lengths
 * by turning the sum into a convolution done with two such transforms. czt_init, czt and czt_end
 * share the plan behind cztp, which must point to a struct beforehand, and its work array allows
 * one czt at a time. DFT and IDFT are direct sums that need no plan.
 */
#include "core/transforms.h"

#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/files.h"

czt_struct *cztp = nullptr;

static const long double kTwoPi = 6.283185307179586477L;
static const long double kPi = 3.1415926535897932385L;

int fft_init(fft_struct *plan, int n) {
  // For positive n, n & (n - 1) is 0 just for powers of two, which the halving steps and the
  // quarter-turn table need.
  if (n < 4 || (n & (n - 1)) != 0) return 1;
  // Three quarters of a turn are enough: fft reads sines below index n/2 and cosines n/4 further
  // on.
  double *sine = static_cast<double *>(IF_CALLOC(static_cast<unsigned long>(3 * n / 4), sizeof(double), "fft sine"));
  int *rev = static_cast<int *>(IF_CALLOC(static_cast<unsigned long>(n), sizeof(int), "fft bit reversal"));
  if (sine == nullptr || rev == nullptr) {
    FREE(&sine);
    FREE(&rev);
    plan->n = 0;
    plan->sine = nullptr;
    plan->rev = nullptr;
    return 2;
  }
  const int quarter = n / 4;
  // Angles up to an eighth of a turn fill the first quarter, since the cosine of an angle is the
  // sine of its complement.
  for (int k = 0; k <= n / 8; ++k) {
    long double angle = kTwoPi * k / n;
    sine[k] = static_cast<double>(sinl(angle));
    sine[quarter - k] = static_cast<double>(cosl(angle));
  }
  for (int k = 0; k < quarter; ++k) {
    sine[n / 2 - k] = sine[k];
    sine[n / 2 + k] = -sine[k];
  }
  rev[0] = 0;
  int r = 0;
  // Adds 1 to a counter whose bits run backwards, so the carry moves down from the top bit: n = 8
  // gives 0, 4, 2, 6, 1, 5, 3, 7.
  for (int i = 1; i < n; ++i) {
    int h = n / 2;
    while (h <= r) {
      r -= h;
      h /= 2;
    }
    r += h;
    rev[i] = r;
  }
  plan->n = n;
  plan->sine = sine;
  plan->rev = rev;
  return 0;
}

void fft(const fft_struct *plan, int flag, double *data) {
  const int n = plan->n;
  if (n == 0) return;
  for (int i = 0; i < n; ++i) {
    int j = plan->rev[i];
    // Bit reversal is its own inverse, so without this test each pair would be swapped twice and
    // end where it began.
    if (i < j) {
      double re = data[2 * i], im = data[2 * i + 1];
      data[2 * i] = data[2 * j];
      data[2 * i + 1] = data[2 * j + 1];
      data[2 * j] = re;
      data[2 * j + 1] = im;
    }
  }
  const int quarter = n / 4;
  for (int h = 1; h < n; h *= 2) {
    const int stride = n / (2 * h);
    for (int i = 0; i < h; ++i) {
      double s = plan->sine[i * stride];
      double c = plan->sine[i * stride + quarter];
      // Flag 0 uses the exponent with the minus sign, any other flag the plus sign.
      if (flag != 0) s = -s;
      for (int j = i; j < n; j += 2 * h) {
        double *a = data + 2 * j;
        double *b = data + 2 * (j + h);
        double tr = b[0] * c + b[1] * s;
        double ti = b[1] * c - b[0] * s;
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
  // Only flag 0 divides by n, so a call with flag 0 followed by one with flag 1 gives the data
  // back.
  if (flag == 0) {
    const double scale = 1.0 / n;
    for (int k = 0; k < 2 * n; ++k) data[k] *= scale;
  }
}

void fft_end(fft_struct *plan) {
  FREE(&plan->sine);
  FREE(&plan->rev);
  plan->n = 0;
}

static void czt_release(czt_struct *p) {
  FREE(&p->chirp);
  FREE(&p->filter);
  FREE(&p->work);
  p->N = p->n_out = p->M = 0;
  fft_end(&p->fft);
}

int czt_init(int N, int n_out) {
  czt_struct *p = cztp;
  if (N <= 1) return 1;
  if (n_out < 2 || n_out > N) n_out = N;
  int M = 1;
  while (M < N + n_out) M *= 2;
  if (check_file_open()) fprintf(ffile_check->fp, "step_no=%d, calculate_no=%d\n", N, M);
  if (fft_init(&p->fft, M) != 0) return 2;
  p->N = N;
  p->n_out = n_out;
  p->M = M;
  p->chirp = static_cast<double *>(IF_CALLOC(2UL * static_cast<unsigned long>(N), sizeof(double), "czt chirp"));
  p->filter = static_cast<double *>(IF_CALLOC(2UL * static_cast<unsigned long>(M), sizeof(double), "czt filter"));
  p->work = static_cast<double *>(IF_CALLOC(2UL * static_cast<unsigned long>(M), sizeof(double), "czt work"));
  if (p->chirp == nullptr || p->filter == nullptr || p->work == nullptr) {
    czt_release(p);
    return 2;
  }
  // q is k * k modulo 2N, built from (k + 1)^2 = k^2 + 2k + 1; the chirp repeats after 2N, and
  // small angles keep their precision. N = 5 gives 0, 1, 4, 9, 6.
  long q = 0;
  for (int k = 0; k < N; ++k) {
    long double angle = kPi * static_cast<long double>(q) / N;
    p->chirp[2 * k] = static_cast<double>(cosl(angle));
    p->chirp[2 * k + 1] = -static_cast<double>(sinl(angle));
    q = (q + 2L * k + 1) % (2L * N);
  }
  double *f = p->filter;
  // The factor M cancels the 1/M that the flag 0 transform applies to the filter; the 1/M from
  // transforming the data in czt remains as the scale of the convolution.
  f[0] = M;
  f[1] = 0;
  for (int k = 1; k < N; ++k) {
    double re = M * p->chirp[2 * k], im = -M * p->chirp[2 * k + 1];
    f[2 * k] = f[2 * (M - k)] = re;
    f[2 * k + 1] = f[2 * (M - k) + 1] = im;
  }
  for (int lo = n_out, hi = M - N; lo <= hi; ++lo, --hi) {
    f[2 * lo] = f[2 * lo + 1] = 0;
    f[2 * hi] = f[2 * hi + 1] = 0;
  }
  fft(&p->fft, 0, f);
  return 0;
}

// a *= b, or a *= conj(b) when conjugate is set.
static inline void multiply(double *a, const double *b, bool conjugate) {
  double br = b[0], bi = conjugate ? -b[1] : b[1];
  double re = a[0] * br - a[1] * bi;
  double im = a[0] * bi + a[1] * br;
  a[0] = re;
  a[1] = im;
}

// Rests on jk = (j^2 + k^2 - (k - j)^2) / 2: the data take one chirp factor before the convolution
// and one after it. czt_init must have succeeded first. Only the first n_out values are replaced;
// later ones keep their input.
void czt(int flag, double *data) {
  czt_struct *p = cztp;
  const bool conjugate = flag != 0;
  const int N = p->N, M = p->M;
  double *w = p->work;
  for (int j = 0; j < N; ++j) {
    w[2 * j] = data[2 * j];
    w[2 * j + 1] = data[2 * j + 1];
    multiply(w + 2 * j, p->chirp + 2 * j, conjugate);
  }
  for (int j = N; j < M; ++j) w[2 * j] = w[2 * j + 1] = 0;
  fft(&p->fft, 0, w);
  for (int k = 0; k < M; ++k) multiply(w + 2 * k, p->filter + 2 * k, conjugate);
  fft(&p->fft, 1, w);
  for (int k = 0; k < p->n_out; ++k) {
    data[2 * k] = w[2 * k];
    data[2 * k + 1] = w[2 * k + 1];
    multiply(data + 2 * k, p->chirp + 2 * k, conjugate);
  }
  if (flag == 0) {
    const double scale = 1.0 / N;
    for (int k = 0; k < 2 * p->n_out; ++k) data[k] *= scale;
  }
}

void czt_end() { czt_release(cztp); }

static const double kTwoPiDouble = 6.283185307179586;

// Takes n real values and writes n unscaled complex ones; out must not overlap in, which is read
// again for each k.
void DFT(int n, double *out, const double *in) {
  for (int k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int j = 0; j < n; ++j) {
      // The product runs from left to right in double, so j * k is not formed as an int that could
      // overflow.
      double angle = kTwoPiDouble * j * k / n;
      re += in[j] * cos(angle);
      im -= in[j] * sin(angle);
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
}

// Takes complex input and divides by n, so it undoes DFT up to rounding; here the plus-sign
// transform carries the scale, unlike in fft.
void IDFT(int n, double *out, const double *in) {
  for (int k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int j = 0; j < n; ++j) {
      double angle = kTwoPiDouble * j * k / n;
      double c = cos(angle), s = sin(angle);
      re += in[2 * j] * c - in[2 * j + 1] * s;
      im += in[2 * j] * s + in[2 * j + 1] * c;
    }
    out[2 * k] = re / n;
    out[2 * k + 1] = im / n;
  }
}
