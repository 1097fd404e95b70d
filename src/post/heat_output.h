// Joule heat: the printed tables of the print-out file and the heat result
// files "heat" and "surface_heat".
#pragma once
#include <cstdio>

// Joule heat per conducting region (volume materials, then, outside static
// runs, thin-conductor surface materials) and the total, times the mesh
// symmetry factor; also reported to the JSON document (HEAT / JOULE).
void print_Q_average_in_elements(double total, double *Q);
// One-cycle average Joule heat of an AC run per region; nothing when total is 0.
void print_Q_total_av_in_regions(double total, double *Q);
// One-cycle average Joule heat per impedance region; nothing when total is 0.
void print_Q_total_av_in_imp_regions(double total, double *Qs);
// B (3 per volume element) at every volume element centre.
void print_B_at_element_centers(double *B);
// J (3 per volume element) and Q (1 per volume element) at the centres of
// the conducting volume elements.
void print_J_and_Q_at_element_centers(double *J, double *Q);

// Heat result file of one step. Q: the heat (W) of every volume element,
// then of every thin-conductor surface element. HEAT 2: text rows with the
// centres; otherwise the "HEAT - Q, Q*V" data set.
void output_heat_file(FILE *file, int step, double time, double *Q);
// Surface heat file of one step (impedance elements); QS the heat (W) and
// Qdensity the heat per area of every input surface element.
void output_surface_heat_file(FILE *file, int step, double time, double *QS, double *Qdensity);
void output_heat_file_by_element_center(FILE *file, int step, double time, double *Q);
void output_surface_heat_file_by_element_center(FILE *file, int step, double time, double *QS, double *Qdensity);
