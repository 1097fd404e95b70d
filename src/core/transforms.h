// Fourier transforms: a radix-2 complex FFT for power-of-two lengths and,
// built on it, the chirp-z transform (Bluestein) for any number of samples.
// Complex sequences are interleaved (real, imaginary) pairs of doubles.
#pragma once

struct fft_struct {
  int n;          // length, a power of two of at least 4; 0 when empty
  int *rev;       // bit-reversal table, n entries
  double *sine;   // sin(2 pi k / n), k = 0 .. 3n/4 - 1
};

struct czt_struct {
  fft_struct fft;  // the FFT plan of length M
  int N;           // number of input samples
  int n_out;       // number of outputs computed
  int M;           // FFT length, smallest power of two >= N + n_out
  double *chirp;   // N complex values exp(-i pi k^2 / N)
  double *filter;  // M complex values, transform of the padded conjugate chirp
  double *work;    // M complex values
};

// The chirp-z plan in use; its owner allocates the record and sets the pointer.
extern czt_struct *cztp;

// 0 on success, 1 for a length that is not a power of two >= 4, 2 when memory runs out.
int fft_init(fft_struct *plan, int n);
// In place. flag 0: forward transform scaled by 1/n; flag != 0: inverse, unscaled.
void fft(const fft_struct *plan, int flag, double *data);
void fft_end(fft_struct *plan);

// Prepares the plan of cztp: 0 on success, 1 when N <= 1, 2 when memory runs out.
int czt_init(int N, int n_out);
// flag 0: X[k] = (1/N) sum x[j] e^(-2 pi i j k / N); flag != 0: the conjugate
// transform, unscaled. Writes the first n_out values back into data.
void czt(int flag, double *data);
void czt_end();

// Direct transforms: out[k] = sum in[j] e^(-2 pi i j k / n) of n real values;
// out[k] = (1/n) sum in[j] e^(+2 pi i j k / n) of n complex values.
void DFT(int n, double *out, const double *in);
void IDFT(int n, double *out, const double *in);
