// Harmonic post-processing of static and transient runs (POST_FFT): one
// period of stored results, the first STEP_INTERVAL = N steps of the first
// output-step range, is turned into harmonics of the orders 0 .. N/2 - 1,
// and per harmonic order either replayed at output phases into the order's
// own result files ("magnetic1", "current3", ...) or, with AVERAGE, written
// as power spectra and one-cycle averages.
//
// Work files: "solutions_fft" (one record of N doubles per unknown, the
// harmonics of its series), "field_souces_fft" (one per field source, in
// table order, the harmonics of its amplitude: time function, own current,
// circuit or network current), "solutions_force" and "solutions_force_fft"
// (force harmonics, POST_FFT -1).
#pragma once

#include <functional>

// The driver, called instead of the ordinary replay when POST_FFT is set.
void transient_output_fft_control();

// Field harmonics: the conversion of the stored solutions and the replay of
// every order (nothing with POST_FFT -1).
void convert_A_time_series_to_fft(int N);
void result_calculation_fft(int N);

// Number of COIL sources.
int no_EXTERNAL_CURRENT_TYPE();
// dst[j * stride] = amplitude of the j-th field source (every source, in
// table order: the replay scales each source's distribution by it).
void calculate_amplitude_of_field_sources(double *dst, int stride);
// Amplitude of the j-th field source := Re cos(angle) - Im sin(angle) of the
// harmonic `order` of its record (records of n complex values each).
void set_amplitude_fft(int n, int order, double angle, const double *values);

// Files and arrays of the per-order replays.
void output_prepare_fft(int n);
void output_close_fft();

// The banner of a replayed order: `written` counts the orders written
// before it (print-out file).
void print_order_banner(int written);
// The step banner of the force replay (print-out file).
void print_time_header(int step, double time);
// Power spectra of the field harmonic of one order (AVERAGE with POST_FFT > 0).
// rows: the harmonic's rows (the unknowns, then the moving sides' edges of
// sliding runs).
void result_calculation_power_spectrum(int order, double frequency, double *harmonic, int rows);

// The J x B and nodal-force power spectra of one field harmonic (part of
// result_calculation_power_spectrum).
void field_harmonic_force_spectra(int order, double frequency, const double *harmonic, int rows);

// Force harmonics (POST_FFT -1): the force series of one period into
// "solutions_force", its harmonics into "solutions_force_fft", and the
// per-order replay or power spectra.
void calculate_forces_transient();
void convert_forces_time_series_to_fft(int N);
void result_calculation_force_fft(int N);

// Replays the N samples of the output window from "solutions" (each
// sample's record with its rates, source amplitudes, summed COIL source
// potentials; in sliding runs the moving edges of its record) and calls
// visit() at each; short_series(taken, N) stops a file that ends early.
// Returns the length of the period.
double replay_window_samples(int N, const std::function<void()> &visit, void (*short_series)(int, int));
