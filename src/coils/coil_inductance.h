// Self and mutual inductances of COIL sources (coil series): the volume
// integral, over the integration elements of one series, of its current
// density dotted with the vector potential of the other series, both for
// unit amplitude, times region_multi. The scratch file "coil_inductances"
// keeps them per step for moving coils.
#pragma once

struct _EXTERNAL_FIELD;
struct SPARSE_VECTOR;

// Adds every pair's value into L[a][b] (a >= b by table index; n x n doubles,
// row-major, n the number of field sources).
void calculate_COIL_inductances(double *L);
// Recomputes and stores the entries of the pairs that move relative to each
// other.
void calculate_COIL_mutual_inductances(double *L);
// J.A of the integration elements of series in the field of
// coil_integration.integralSource, with the partial lines.
double inductance_between_COIL_series(_EXTERNAL_FIELD *series);
// field_sources.self_inductances := a copy of the inductance matrix.
void set_air_core_coil_inductances();

void open_coil_inductances_file(bool write);
void close_coil_inductances_file();
void write_coil_inductances_file(double *L);
void read_coil_inductances_file(double *L);
// Appends the load vector of every COIL source, in table order.
void output_COIL_load_vectors();
// The next load vector of the file, every count and position checked
// against the file and the n unknowns (a damaged file stops the run).
SPARSE_VECTOR *read_COIL_load_vector(int n);
void release_COIL_load_vector(SPARSE_VECTOR *v);
