// Plasma filaments of a tokamak equilibrium (SOURCE keyword ITER): one text
// file gives the filament positions (read with the SOURCE section, one COIL
// source of a unit-current filament loop per filament, series numbers and
// TIME_IDs 1001, 1002, ...) and their currents over time (read with the
// TIME section into one time table per filament).
#pragma once

#include "sources/field_sources.h"

// Number of filaments of the plasma file read last.
extern int ncoil;

// Opens the plasma file (a plain name in the run directory), reads its
// filament rows and appends their sources, indices from *source_index on.
void read_ITER_plasma_position_data(const char *file_name, int *source_index);
// Appends the ncoil current tables of no_points points from the open plasma
// file, then closes it. Without an open plasma file the run stops.
void read_ITER_plasma_current_data(int no_points);
// 1 while a plasma file waits for its currents.
int ITER_plasma_file_open();
// Closes a plasma file whose currents were never asked for.
void close_ITER_plasma_file();
