// Magnetic energy and co-energy of volume elements from their signed edge
// values of A and the magnetic law of their material, the electric energy
// from the electric field, and the per-material listings.
#pragma once

#include <cstdio>

struct _V_ELEMENT;

// Energy and co-energy (J) of one element. At the element centre (the
// element's stored volume as its measure) unless materials are evaluated at
// the Gauss points. The co-energy is the law's co-energy density; the energy
// is B.H minus it, for a magnet |B|^2/mu minus it, for the hysteresis laws
// the energy density the law returns.
void magnetic_energy_of_values(const _V_ELEMENT *element, const double *edge_values, double *energy,
                               double *co_energy);
// One-cycle average energy (J) of an AC element: values interleaved (re, im)
// per edge, signed; 1/4 of (B_re.H_re + B_im.H_im) at the Gauss points.
double magnetic_energy_in_AC_of_values(const _V_ELEMENT *element, const double *values);

// Electric energy (J) of one element: 0.5 D.E over the element (centre or
// Gauss points); rates and node values as E_J_Q_of_values takes them.
// energy and co_energy are equal. No permittivity: 0.
void electric_energy_of_values(const _V_ELEMENT *element, const double *edge_rates, const double *node_values,
                               double *energy, double *co_energy);

// The time-domain listings on the stream: one row per material whose
// potential region is 0, then the total; wide selects the "%16.8e" fields.
// Every row also goes to the JSON summary (the total with id 0).
void print_magnetic_energy_table(FILE *file, const double *energy, const double *co_energy, int wide);
void print_electric_energy_table(FILE *file, const double *energy, const double *co_energy, int wide);
// The AC listings (every material, never wide).
void print_magnetic_energy_in_AC_table(FILE *file, const double *energy);
void print_electric_energy_in_AC_table(FILE *file, const double *energy);

// Signed local edge values of an element from the caller's solution.
typedef void (*ELEMENT_VALUES_GATHER)(const _V_ELEMENT *element, void *context, double *values);

// Per-material energy and co-energy (no_mat_properties entries each, zeroed
// first) over the present mesh's elements outside the reduced-potential
// region.
void total_magnetic_energy_of(ELEMENT_VALUES_GATHER gather, void *context, double *energy, double *co_energy);
// The element energy on the present solution (edge values without the coil
// source part).
void magnetic_energy_in_a_element(const _V_ELEMENT *element, double *energy, double *co_energy);

// Per-material energy and co-energy of the last printed step
// (no_mat_properties each), made by magnetic_energy_output_prepare and
// released by magnetic_energy_output_close.
extern double *energy_in_regions;
extern double *co_energy_in_regions;
void magnetic_energy_output_prepare();
void magnetic_energy_output_close();
// The preparation of the drivers: the per-material arrays and, with
// AVERAGE, print IRON_LOSS 3 and a play-model material, the sums of the
// play-model loss (quantities/play_model_iron_loss).
void prepare_PlayModel_iron_loss_files();
// Per-material sums on the present solution (zeroed first).
void total_magnetic_energy(double *energy, double *co_energy);
// The time-domain listing of the present solution on the print-out file,
// each row also filed under MAGNETIC_ENERGY of the JSON summary.
void print_magnetic_energy();

// AC: one-cycle average energy of an element of the interleaved complex
// solution x (null: the present solution and its time derivative), the
// per-material sums over every element, and the AC listing.
void magnetic_energy_in_AC_in_a_element(double omega, double *x, const _V_ELEMENT *element, double *energy);
void total_magnetic_energy_in_AC(double omega, double *x, double *energy);
void print_magnetic_energy_in_AC(double omega, double *x);

// Electric energy of the present solution (runs with displacement
// currents): per element, per material outside the reduced-potential region,
// and the listing with its ELECTRIC_ENERGY entries into the two arrays that
// electric_energy_output_prepare makes.
extern double *electric_energy_in_regions;
extern double *co_electric_energy_in_regions;
void electric_energy_output_prepare();
void electric_energy_output_close();
void electric_energy_in_a_element(const _V_ELEMENT *element, double *energy, double *co_energy);
void total_electric_energy(double *energy, double *co_energy);
void print_electric_energy();
// AC: 1/4 of the quadratic form of each element's permittivity matrix, read
// from the element electric-matrix stream, over the element's complex
// values; a record cut short ends the sum. An element number or count out
// of range stops the run naming the file.
void total_electric_energy_in_AC(double omega, double *x, double *energy);
void print_electric_energy_in_AC(double omega, double *x);
