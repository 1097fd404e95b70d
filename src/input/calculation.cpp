/*
 * Translates integer input codes into the global calculation record and the separate potential
 * switches. decode_analysis_kind unpacks the codes, then calls set_calculation, which settles
 * conflicts between static, AC and transient analysis, and set_motion_type. decode_potential reads
 * dielectric and STEADY_CURRENT from the record, so it must run after decode_analysis_kind.
 */
#include "input/calculation.h"

#include "core/exit.h"
#include "core/files.h"

CALCULATION calculation = {};

int Phi_gauge = 0;
int Phi_gauge0 = 0;
int Potential_in_reduced_region = 0;
int Direct_Current = 0;
int Phi_option = 0;
int nodal_force_option = 0;
int static_coordinate_in_steady_current = 0;
int asymmetric_formula = 0;

void initialize_calculation_members(CALCULATION *c) {
  // These three members survive the reset, so they are saved before the whole record is
  // overwritten.
  const int thermal_static = c->thermal_static, dielectric = c->dielectric, parallel_no = c->PARALLEL_NO;
  *c = CALCULATION{};
  c->thermal_static = thermal_static;
  c->dielectric = dielectric;
  c->PARALLEL_NO = parallel_no;
}

void set_calculation() {
  CALCULATION &c = calculation;
  // The branches are in order of precedence: steady current without a transient, static, AC, and
  // transient for what remains. In the static branch only TRANSIENT 1 stops the run; another value
  // is cleared to 0.
  if (c.STEADY_CURRENT != 0 && c.TRANSIENT == 0) {
    c.STATIC = 1;
    c.AC = 0;
    c.TRANSIENT = 0;
  } else if (c.STATIC != 0) {
    if (c.TRANSIENT == 1) {
      const char *text =
          "Quorvane does not allow 'STATIC=1 and TRANSIENT=1' calculations.\n"
          "Set correctly 'STATIC=1 and TRANSIENT=0' or 'STATIC=0 and TRANSIENT=1'.\n";
      error_message("%s", text);
      EXIT_WITH_DETAILED_MESSAGE(1, text);
    }
    c.AC = 0;
    c.TRANSIENT = 0;
  } else if (c.AC != 0) {
    c.TRANSIENT = 0;
  } else {
    // With neither static nor AC selected the run becomes transient, even if TRANSIENT came in as
    // 0.
    c.TRANSIENT = 1;
    c.electro_static = 0;
    c.nonlinear_solution = c.NON_LINEAR;
    c.nonlinear_network = 0;
    c.position_iteration = 0;
    return;
  }
  if (c.electro_static != 0) {
    c.NON_LINEAR = 0;
    c.nonlinear_solution = 0;
  } else {
    c.nonlinear_solution = c.NON_LINEAR;
  }
  c.nonlinear_network = 0;
  c.position_iteration = 0;
}

void set_motion_type(int motion) {
  CALCULATION &c = calculation;
  // Code 4 sets both coil and mesh motion, and a code outside 1 to 4 clears all four flags.
  c.coil_motion = (motion == 1 || motion == 4) ? 1 : 0;
  c.sliding_motion = motion == 2 ? 1 : 0;
  c.mesh_motion = (motion == 3 || motion == 4) ? 1 : 0;
  c.MOTION = (motion >= 1 && motion <= 4) ? 1 : 0;
}

void decode_analysis_kind(const int *v) {
  CALCULATION &c = calculation;
  const int STATIC = v[0], AC = v[2], TRANSIENT = v[3], MOTION = v[4];
  c.thermal_static = 0;
  switch (STATIC) {
    case 0:
      c.STATIC = 0;
      c.electro_static = 0;
      break;
    case 1:
      c.STATIC = 1;
      c.electro_static = 0;
      break;
    case 2:
      c.STATIC = 1;
      c.electro_static = 1;
      break;
    case 3:
      c.STATIC = 1;
      c.electro_static = 2;
      break;
    default:  // 4: steady heat conduction
      c.STATIC = 1;
      c.electro_static = 0;
      c.thermal_static = 1;
      break;
  }
  c.ac_type4 = 0;
  if (AC == 0) {
    c.AC = 0;
  } else if (AC == 1) {
    c.AC = 1;
    c.STATIC = 0;
  } else if (AC == 2) {
    // Unlike AC 1, this and the codes below leave STATIC as it is. With STATIC 1 and TRANSIENT 0,
    // set_calculation then clears AC again.
    c.AC = 2;
    c.electro_static = 0;
  } else {  // 3, 4 and -3 .. -6
    c.AC = 1;
    if (AC == 4) c.ac_type4 = 1;
  }
  int transient = TRANSIENT;
  if (AC != 0) {
    // AC -5 becomes AC 1 with dielectric 5, and AC 3 gives dielectric 1. TRANSIENT 3 is turned
    // into 1 with dielectric 1 only when AC is 0.
    c.dielectric = AC == 3 ? 1 : (AC <= -3 ? -AC : 0);
  } else if (TRANSIENT == 3) {
    transient = 1;
    c.dielectric = 1;
  } else {
    c.dielectric = 0;
  }
  c.TRANSIENT = transient;
  c.NON_LINEAR = v[5];
  c.TEMP_DEPEND = v[6];
  c.STEADY_CURRENT = v[7];
  set_calculation();
  set_motion_type(MOTION);
}

void decode_potential(int potential, int nodal_force, int phi_option, int fixed_coordinate) {
  Direct_Current = 0;
  switch (potential) {
    case 0:
      Phi_gauge = 1;
      Potential_in_reduced_region = 0;
      break;
    case 1:
      Phi_gauge = 1;
      Potential_in_reduced_region = 1;
      break;
    case 2:
      Phi_gauge = 0;
      Potential_in_reduced_region = 0;
      break;
    case 3:
      Phi_gauge = 0;
      Potential_in_reduced_region = 1;
      break;
    default:  // 4
      Phi_gauge = 0;
      Direct_Current = 1;
      break;
  }
  Phi_gauge0 = Phi_gauge;
  // A dielectric run forces the option to 1. The caller's phi_option counts only for a steady
  // current without dielectric, and is otherwise ignored.
  if (calculation.dielectric != 0)
    Phi_option = 1;
  else if (calculation.STEADY_CURRENT != 0)
    Phi_option = phi_option;
  else
    Phi_option = 0;
  static_coordinate_in_steady_current = fixed_coordinate;
  asymmetric_formula = fixed_coordinate;
  nodal_force_option = nodal_force;
}
