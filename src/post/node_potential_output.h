// Results of the node-potential analyses: the electrode table (potential and
// charge or current of each electrode source), the electric and current post
// file and the heat-flux post file.
#pragma once
#include <cstdio>

// Charges (currents) of the given-potential sources from the solution, the
// mutual matrix and the load vectors, then the "Sources" table of the
// print-out and the JSON "SOURCES" entries.
// In AC runs the rows are the instantaneous values at the phase omega t of
// the phasors that prepare_electro_static_result_in_AC made.
void print_electro_static_result(double t, double *solution);
// AC runs: the peak phasors of every electrode's potential and charge
// (current) from the complex solution x (re, im per unknown), with the
// couplings of both the permittivity and the conductivity matrix; prints
// the phasor table and the JSON "SOURCES" POTENTIAL_PHASOR and
// CHARGE_PHASOR (CURRENT_PHASOR) entries [re, im].
void prepare_electro_static_result_in_AC(double omega, const double *x);
// One step of the electric post file: D or E (post switch E 1 or 2) and the
// energy density (D.E)/2 of electrostatic runs, J = sigma E and J.E of
// current-flow runs, per element; E (J) averaged at the nodes with phi.
void output_electric_file_electro_static(FILE *file, int step, double time);
// AC electrostatic runs: one step of the current post file, J = sigma E and
// J.E per element (the electric file's layout), J averaged at the nodes.
void output_current_file_electro_static(FILE *file, int step, double time);
// One step of the heat post file: q = -k grad T per element, averaged at the
// nodes with T.
void output_heat_file_thermal_static(FILE *file, int step, double time);
