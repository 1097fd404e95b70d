// The heat of the NASTRAN result format: volume heat loads (QVOL*) and
// placeholder temperatures (TEMP*) appended to the post geometry file, so
// that a thermal analysis reads the mesh and its loads from one file.
#pragma once
#include <cstdio>

// QVOL cards of the output thin-conductor elements (their heat entries follow
// the volume entries in Q; the entry itself, zero entries included).
void QVOL_of_thin_conductor(FILE *file, int load_set, double *Q);
// QVOL cards of the output volume elements with non-zero heat (heat per
// volume), then those of the thin-conductor elements.
void output_QVOL_data(FILE *file, int load_set, double *Q);
// TEMP records at 20 degrees for the nodes of the output volume elements
// with heat, then for the nodes of the output thin-conductor elements.
void output_dummy_TEMP_data(FILE *file, int set, double *heat);
// The NASTRAN form of the heat file of one step: the cards go to the post
// geometry file (opened for appending the first time).
void output_NASTRAN_heat(int step, double *Q);
// Ends the post geometry file after the last heat cards ("ENDDATA"); with
// NASTRAN and the heat output on, also when no step wrote any.
void close_NASTRAN_heat();
