// The analysis kind of the run (analysis-kind card) and the potential
// formulation (potential card).
#pragma once

struct CALCULATION {
  int STATIC;
  int electro_static;      // 1 electrostatic, 2 steady current flow
  int thermal_static;
  int AC;                  // 1 AC, 2 AC with complex material constants
  int TRANSIENT;
  int coil_motion;
  int sliding_motion;
  int mesh_motion;
  int MOTION;
  int NON_LINEAR;          // 0 linear, 1 Newton, 2 nonlinear impedance, 3 one fixed-point pass
  int nonlinear_network;
  int position_iteration;
  int nonlinear_solution;
  int TEMP_DEPEND;
  int STEADY_CURRENT;
  int dielectric;          // 0 none, 1/2 displacement terms (2 asymmetric), 3..6 forms of AC -3..-6
  int ac_type4;
  int dynamic_motion;
  int PARALLEL_NO;         // threads of the run
};
extern CALCULATION calculation;

// A run with displacement currents: a dielectric formulation or AC 4.
inline bool has_displacement_currents() { return calculation.dielectric != 0 || calculation.ac_type4 != 0; }

// An electrostatic, current-flow or heat-conduction run on a deformed mesh:
// its system matrix, the couplings of its given values and its distributed
// loads are formed again at every step where the nodes stand.
inline bool node_potential_mesh_deforms() {
  return (calculation.electro_static != 0 || calculation.thermal_static != 0) && calculation.mesh_motion == 1 &&
         calculation.AC == 0;
}
// The node-potential runs that form their terms at every step (element
// temperatures of electrostatic and current-flow runs, or a deformed mesh)
// and keep each step's loads and mutual matrix in "load_vector".
inline bool node_potential_terms_each_step() {
  return (calculation.electro_static != 0 && calculation.TEMP_DEPEND != 0 && calculation.AC == 0) ||
         node_potential_mesh_deforms();
}

// Globals of the potential card.
extern int Phi_gauge;
extern int Phi_gauge0;
extern int Potential_in_reduced_region;
extern int Direct_Current;
extern int Phi_option;
extern int nodal_force_option;
extern int static_coordinate_in_steady_current;
extern int asymmetric_formula;

// Zeroes every field except thermal_static, dielectric and PARALLEL_NO.
void initialize_calculation_members(CALCULATION *c);
// Resolves the analysis kind after the card's decoding; a static transient
// analysis stops the run.
void set_calculation();
void set_motion_type(int motion);
// Decodes the eight analysis-kind card values into calculation (then
// set_calculation and set_motion_type).
void decode_analysis_kind(const int *values);
// Decodes the four potential card values.
void decode_potential(int potential, int nodal_force, int phi_option, int fixed_coordinate);
