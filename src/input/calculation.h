// The record of which analysis runs, decoded from the analysis-kind card and
// completed by a few later readers; read-only once the control input is read.
#pragma once

struct CALCULATION {
  int STATIC;
  int electro_static;
  int thermal_static;
  int AC;
  int TRANSIENT;
  int coil_motion;
  int sliding_motion;
  int mesh_motion;
  int MOTION;
  int NON_LINEAR;
  int nonlinear_network;
  int position_iteration;
  int nonlinear_solution;
  int TEMP_DEPEND;
  int STEADY_CURRENT;
  int dielectric;
  int ac_type4;
  int dynamic_motion;
  int PARALLEL_NO;
};
extern CALCULATION calculation;

// Second form of the electric scalar potential unknowns (0 or 1).
extern int Phi_option;
