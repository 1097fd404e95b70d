// Moving COIL series driven by a circuit or network (transient runs with
// CALC_IND on):
// at each coil position the mutual inductances between the series and the
// supply matrices are computed anew, after the series' load vectors of that
// position. Each position's level goes to the scratch file
// "coil_inductances" beside the step's record of "solutions": the inductance
// matrix (m x m doubles, m the number of field sources), then the load
// vector of every COIL source in table order (sparse-vector records).
#pragma once

// Opens "coil_inductances" for writing and keeps the air-core inductances
// the recomputation starts from.
void moving_coil_levels_start();
// Inductances and supply matrices of the present positions; stores the level.
void moving_coil_level();
void moving_coil_levels_close();
