// Moving COIL series driven by a circuit or network with CALC_IND on
// (transient runs, and static runs of a circuit): at each coil position the
// mutual inductances between the series and the supply matrices are
// computed anew, after the series' load vectors of that position. The level
// of every step, from the start (step 0) on, goes to the scratch file
// "coil_inductances", stored or not in "solutions": the inductance matrix
// (m x m doubles, m the number of field sources), then the load vector of
// every COIL source in table order (sparse-vector records).
#pragma once

// True when this run stores a level for each coil position: a transient
// circuit or network that follows the moving coils, or a static circuit of
// moving COIL series whose inductances are asked for.
bool moving_coil_levels_followed();

// Opens "coil_inductances" for writing and keeps the air-core inductances
// the recomputation starts from.
void moving_coil_levels_start();
// Inductances and supply matrices of the present positions; stores the level.
void moving_coil_level();
// Position iteration: the inductances and supply matrices of the iterate's
// positions, not stored; after the step has converged, its level (the
// inductances and the load vectors as they stand) is stored once.
void moving_coil_iterate_level();
void store_moving_coil_level();
void moving_coil_levels_close();
