// Counts of the curve tables of the B-H curve section (read_B_H_curves in
// material_reader.h). The single-valued tables are in b_h_curve.h.
#pragma once

extern int no_b_h_curves2D;
extern int no_b_h_magnet_curves;
extern int no_T_dependent_B_H_curves;
extern int no_T_depend_b_h_magnet_curves;
