// The material section and the B-H curve section of the control input, and
// the run-wide switches that depend on the materials.
#pragma once

struct _LinearProperty;

// Reads the material section into mat_properties and smat_properties.
void read_mat_properties();
// Reads the B-H curve section and resolves the curve ids of every law.
void read_B_H_curves();
// Replaces the curve ids of every material law and nonlinear surface
// material by their curves (part of read_B_H_curves).
void set_b_h_curve_to_mat_property();

// The row of the law-choice table (1 to 9) that a MAT card selects in a run
// with the given NON_LINEAR and AC values.
int magnetic_law_row(int non_linear, int ac, int b_h_curve_id, int anisotropy, double packing);
// The MagneticType of a row.
int magnetic_type_of_row(int row);

// Switches set by the material section (only ever from 0 to 1, except the
// first, which takes EXTEND_TOTAL).
extern int extend_total_potential_region_switch;
extern int impedance_boundary_condition;
extern int use_gap_element;
extern int use_thin_conductor;
extern int J_A_flag;
extern int PlayModelFlag;
extern int ANISOTROPIC2D;
