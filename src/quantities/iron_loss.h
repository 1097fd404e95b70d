// Iron loss of the elements whose magnetic law carries iron-loss parameters,
// from the flux density of the replayed solutions. Over each averaging
// interval every element records, per component of B in its loss frame, the
// extremes (Bmax method, print switch IRON_LOSS 1), and the sum of the
// squared rates and the turning points of the waveform (min-max method,
// IRON_LOSS 2 or -2); at the end of the interval they become an eddy-current
// and a hysteresis loss (W) per element, summed per material, printed, filed
// in output.json (IRON_LOSS / LOSS) and written to the "iron_loss" result file.
// Harmonic solutions and AC runs take the loss of complex flux densities.
#pragma once
#include <cstdio>

struct LOSS_PROPERTY;
struct _V_ELEMENT;
struct _COORDINATE;

// Module state; per-element arrays are indexed by the iron-loss element
// number o (iron-loss elements in volume-element order).
extern int no_elements_iron_loss;
extern double *different_B_for_eddy;  // eddy-current sum, then loss (W)
extern double *Bmax_for_hysteresis;   // hysteresis loss (W)
extern double *loss_in_regions;       // per material: eddy at m, hysteresis at M + m, lamination at 2M + m
extern double *eddy_loss_by_1D;       // lamination loss per element, summed over the interval (W)

// The fewest steps a period of the min-max method (print IRON_LOSS 2, -2):
// the first and last steps of a period are never turning points, and from
// this many steps on no phase of a sinusoid hides its extremes there.
constexpr int min_max_steps_a_period = 6;

// Loss densities of the Bmax method from the three amplitudes B, and of
// harmonic n from its complex components c (Re, Im of x, y, z).
double eddy_current_loss_Bmax(const double *B, const LOSS_PROPERTY *p);
double hysteresis_loss_Bmax(const double *B, const LOSS_PROPERTY *p);
double eddy_current_loss_fft(const double *c, int n, const LOSS_PROPERTY *p);
double hysteresis_loss_fft(const double *c, int n, const LOSS_PROPERTY *p);

// The iron-loss elements: those whose magnetic law carries a loss record
// (in AC runs: those whose magnetic law is complex).
int count_v_elements_iron_loss();
bool iron_loss_element(const _V_ELEMENT *e);
// Allocates the state and opens the result file when asked.
void prepare_iron_loss_files();
// The state of n elements and m materials alone (part of the preparation).
void allocate_iron_loss_state(int n, int m);
// The loss frame of element e at its centre: rows x, y, z in global
// components (for laminated iron the lamination's, z its normal).
void iron_loss_frame(_V_ELEMENT *e, double R[3][3]);
// The flux density of element e at its centre in its loss frame.
void iron_loss_frame_value(_V_ELEMENT *e, double b[3]);
// Records the frame value u of element o at position step (1-based) of the
// interval (extremes, rate sum, turning points) and keeps it as the previous
// value; rate_weight is 1 / dt^2.
void record_iron_loss_values(int o, const double u[3], int step, double rate_weight, const LOSS_PROPERTY *p);
// One replayed step of every iron-loss element. mirror: the step is of the
// mirrored second half of a half-period average, the increments of the
// first half taken again times each element's mirror sign.
void iron_loss_calculation_a_step(double dt, int step, int mirror);
// The mirror signs of the volume elements (no_v_elements entries, or null:
// -1 for every element): the field half a period on is the sign times the
// field now (-1 where the excitation reverses; a rotor turning by whole
// pitches of an antiperiodic sector may see its field again). The array
// must outlive the mirrored steps.
void set_iron_loss_mirror_signs(const signed char *signs);
void storeB_for_iron_loss();
// 1 when the records need the flux density of the replayed steps before the
// first interval (the lamination columns start from it, and the mirrored
// half of a half-period average starts from the value before the interval).
int iron_loss_keeps_history();
// Turns the interval's records into losses (W): period the interval's
// length, steps the number of its steps.
void iron_loss_calculation(double period, int steps);
// The losses of element o of volume V; the hysteresis terms are taken from
// (and consume) its turning points.
void element_iron_losses(int o, int element_number, const LOSS_PROPERTY *p, double V, double period, int steps,
                         double *E, double *H);
void output_iron_loss(double period, int steps);
// Adds the interval's eddy-current and hysteresis loss (W) of every iron-loss
// element to its entry of the per-element heat Q (the NASTRAN heat loads).
void add_iron_loss_to_heat(double *Q);
// The DUDIV form of a stored iron-loss data set: element blocks (index
// record 94) of the columns 0 to 3 (eddy-current loss density and loss,
// hysteresis loss density and loss) when ELEM_OUT is set, node blocks
// (record 92) when NODE_OUT is set (the data sets store no node rows), then
// the end record; a column past the stored ones is written as 0.
void DUDIV_iron_loss(FILE *f, double time);
void print_iron_loss();
void output_iron_loss_file(FILE *f, int step, double time);
void clear_iron_loss();
void free_iron_loss();
int isIronLossCalInSTATIC();

// Harmonics of a stored period (POST_FFT with AVERAGE): the losses (W) of
// harmonic order n of frequency (Hz), from its complex solution (interleaved
// per unknown), per element, material, print-out and data set.
void iron_loss_calculation_fft(int n, double frequency, double *harmonic);
// Loss densities of one harmonic of frequency fh from its peak components c
// (Re, Im of x, y, z in the loss frame): the Bmax formulas with exponents 2;
// the mass density enters once, whichever form the coefficients are stored in.
void harmonic_iron_losses(const double *c, double fh, const LOSS_PROPERTY *p, double *eddy, double *hysteresis);
// AC runs: the one-cycle loss of the elements whose law is complex, from the
// complex solution at the run's frequency (Hz).
void prepare_iron_loss_files_fft(int);
void iron_loss_calculation_in_AC(int step, double frequency, double *solution);
// The AC loss integral of one element: q * omega / 2 is its mean loss (W).
int element_iron_loss_in_AC(_V_ELEMENT *e, double omega, double *solution, double *q);
void print_iron_loss_in_AC();
void clear_iron_loss_fft();

// Null when the iron loss asked for has a meaning in this run, else the
// refusal's reason: what is not defined, why, and what to ask for instead.
// Decided from the control input.
const char *iron_loss_undefined();
