// The magnetic result file "magnetic": B per output element (at its centre)
// and per output node (the mean over the output elements sharing it), in
// the mode of the MAGNETIC switch (1, -1, 2, 3, 11).
#pragma once
#include <cstdio>

struct _V_ELEMENT;
struct _NODE;

// Null when the vectors of the magnetic file are placed where their mesh
// stands, else what is left unplaced (a guard: the motion input gives every
// moving mesh a motion its vectors follow).
const char *magnetic_output_missing();

// One output step of the magnetic file.
void output_magnetic_file(FILE *file, int step, double time);
// One harmonic: |complex B| per output element and node; harmonic holds
// (re, im) per unknown. The solution is left holding the imaginary parts.
// rows: the harmonic's rows (the unknowns, then any rows of their own that
// edge potentials read, as the moving sides' edges of sliding runs).
void output_magnetic_power_spectrum(FILE *file, int step, double time, double *harmonic, int rows);
// Values per step (CADAS).
int output_magnetic_data_no();
// Source field at an element centre / a node, written to B; mode 0 the
// sources on the side of the region, 1 the others, 2 all COIL sources.
void calculate_external_source_B_at_element_center(double time, _V_ELEMENT *e, double B[3], int mode);
void calculate_external_source_B_at_node(double time, _NODE *n, double B[3], int region, int mode);
// Releases the source-field caches: the per-source node fields of the COIL
// sources and the summed fields at the nodes and element centres.
void free_external_source_B();
// The comma-separated pair of the element-centre form.
void output_step_header_magnetic_file_by_element_center(FILE *file, int step, double time);
void output_magnetic_file_by_element_center(FILE *file, _V_ELEMENT *e, double B[4]);

// Set while harmonics are replayed: every call recomputes the source fields.
extern int reset_time;
// Set by the harmonic driver while it writes power spectra: gives the field
// sources the amplitudes of the real (part 0) or imaginary (part 1) part of
// the harmonic whose spectrum is written; null leaves the amplitudes alone.
extern void (*harmonic_source_part)(int part);
