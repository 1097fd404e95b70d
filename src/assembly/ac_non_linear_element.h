// Nonlinear magnetic laws in AC (phasor) analyses. The periodic state of a
// nonlinear element is rebuilt from the complex solution: at each evaluation
// point the flux density B(t) = Re(B e^{j phi}) is sampled at the phases of
// one period, the law gives H and dH/dB at every sample, and
//   - the element vector is the integral of curl N_i . H1, H1 the first
//     harmonic (a peak phasor) of H(t): H1 = (2/N) sum_j H_j e^{-j phi_j};
//   - the element tangent is the integral of curl N_i . G curl N_k with
//     G = G0 + |G2|: G0 the period mean of dH/dB, G2 its second harmonic
//     turned to the phase of B. The derivative of H1 by the phasor B is
//     dH1 = G0 dB + G2 conj(dB), not complex linear; G is its stiffness
//     along the amplitude of B (d|H1|/d|B| for a field of one direction),
//     the largest over the phases of dB, so the corrections approach the
//     solution without overshooting. G is real and symmetric (the complex
//     system stays complex symmetric); for a law with constant dH/dB = nu
//     G = nu and H1 = nu B exactly, so a linear curve solves in one Newton
//     step to the linear AC answer.
// Every evaluation point of the element's Gauss rule has its own waveform,
// harmonic and tangent. In centre mode (MAT_POINTS 0) the law is sampled at
// the element centre only and each Gauss point takes the centre harmonic
// corrected to first order, H1_c + G0_c (B_p - B_c), as the static Newton
// routines do.
//
// The phase samples (one period, uniform) are set by the AC iteration before
// its first pass. Rows belong to the element's local edges without direction
// signs (the scatter applies them). The edge values are read from the global
// `solution` (interleaved complex pairs).
#pragma once

#include <vector>

struct _V_ELEMENT;
struct _SPARSE_MATRIX;
struct AcPointSamples;

// The caller-owned scratch of the passes on threads: per thread above the
// first a copy of the matrix values (and of the upper values of an asymmetric
// matrix) and of the right-hand side, and per thread the samples of a point.
// Kept between passes; made at the first pass.
struct AcPassCopies {
  std::vector<double> lower, upper, rhs;
  std::vector<AcPointSamples> samples;
  AcPassCopies();
  ~AcPassCopies();
  void prepare(int threads, long matrix_values, bool with_upper, long rhs_values);
};

// N phases phi_j = initial + j * interval (radians) for j = 0 .. N - 1; the
// samples must span one period (N * interval = 2 pi) for the harmonics to be
// exact. Replaces the samples of an earlier call.
void set_AC_phase_samples(int N, double initial, double interval);
void clear_AC_phase_samples();
int AC_phase_sample_count();

// Packed real tangent (n(n+1)/2 values, count set to that), complex element
// vector r (2n doubles: real and imaginary part per local edge). With the
// fixed-point method (NON_LINEAR_METHOD 1 or -1) the matrix is that of the
// period mean of the law's reluctivity per axis, or of the vacuum's; the
// element vector is the same. With the MESH print switch it writes the
// trace of the element to the check file: N lines with B(t), H(t) and the
// diagonal of dH/dB(t) of the last Gauss point (centre mode: of the centre),
// and one with the first harmonics of B, H and the diagonal of dH/dB there.
// omega is not read.
// Serial: the trace shares one buffer.
void non_linear_AC_element_h_matrix(double omega, const _V_ELEMENT *element, double *h, double *r, int *count);
// The complex element load alone (2n doubles): the same vector without the
// tangent and without the trace.
void non_linear_complex_element_load(double omega, const _V_ELEMENT *element, double *r);

// Every nonlinear element (ascending): tangent into the real parts of the
// complex matrix values (times region_multi, through the A_EDGE entries and
// edge signs; into both halves of an asymmetric matrix), element vector subtracted from rhs (both parts). x is not
// read (the element routines read `solution`).
void assemble_non_linear_AC_matrix(double omega, _SPARSE_MATRIX *matrix, double *rhs, double *x);
// res -= the complex element loads of every nonlinear element (both parts).
void non_linear_complex_residual(double omega, double *x, double *res);

// Whether the two passes above run on the threads: the solvers' parallel
// mode (PARALLEL_NO above 1, PARALLEL_OPTION 0) without the trace of the
// MESH print switch (the trace goes to the check file element by element).
bool AC_passes_on_threads();
// The same passes on numthreads threads (n unknowns: rhs and res hold 2n
// doubles). Each thread takes a block of the nonlinear elements into its
// copies, added to the system in thread order: the sums differ from the
// serial pass's by round-off only, and are the same from run to run at a
// given thread count.
void assemble_non_linear_AC_matrix_on_threads(_SPARSE_MATRIX *matrix, double *rhs, int n, AcPassCopies &copies);
void non_linear_complex_residual_on_threads(double *res, int n, AcPassCopies &copies);
