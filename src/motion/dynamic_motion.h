// Mechanical systems: rigid bodies with one degree of freedom (a translation
// in metres or a rotation in degrees) whose position follows an equation of
// motion driven by the electromagnetic force, a constant or time-dependent
// force, a force proportional to the mass, springs, dampers and a user force
// F(x, v). Each is an item of the TIME section whose value at any time is
// the body's current position.
#pragma once

struct _XY_TABLE;
struct _POLYNOMINAL;
struct _UD;
struct _TIME_EVOLUTION;
struct _COORDINATE;
struct _MAT_PROPERTY;
struct _NODAL_FORCE_REGION;

// -999 as a lower and 999 as an upper bound mean no bound (exact tests).
constexpr double NO_LOWER_BOUND = -999.0;
constexpr double NO_UPPER_BOUND = 999.0;
// pi/180: a rotating body's mass is a moment of inertia per degree.
constexpr double MASS_PER_DEGREE = 0.017453292519943295;

struct _SPRING {
  int spring_type;  // 0 linear, 1 force table
  double lower_range, upper_range;  // acts at lower_range <= x <= upper_range
  double spring_const;
  double equil_position;
  _XY_TABLE *table;  // (POSITION, FORCE), type 1
  unsigned int table_hint;
};

struct _DAMPER {
  int damper_type;  // 0 polynomial in the speed, 1 C1 over the position, 2 force over the velocity
  double lower_range, upper_range;  // on the position
  _POLYNOMINAL *polynominal;        // type 0: C0 + C1 s + C2 s^2 + C3 s^3
  _XY_TABLE *velocity_table;        // type 2: (VELOCITY, FORCE)
  unsigned int velocity_table_hint;
  _XY_TABLE *position_table;  // type 1: (POSITION, C1)
  unsigned int position_table_hint;
};

struct _MECHANICAL_SYSTEM {
  double mass;  // MASS, or the mass table at the position; per degree for a rotation
  double previous_mass;
  double const_force;
  double static_friction;
  double lower_limit, upper_limit;            // NO_LOWER_BOUND / NO_UPPER_BOUND: none
  double lower_reflection, upper_reflection;  // 0 .. 1
  int mass_option;        // 0 constant mass; with a mass table OPTION + 1 (2: momentum kept)
  _XY_TABLE *mass_table;  // (POSITION, MASS) when MASS < 0
  unsigned int mass_table_hint;
  double mass_acceleration;   // adds mass x MASS_ACCELERATION
  double const_displacement;  // CONST_DISPLACEMENT
  int no_springs, no_dampers;
  int math_eq;  // 1: the user force F(x, v) is given
  _SPRING *springs;
  _DAMPER *dampers;
  _UD *equation;
  int time_const_force_id;              // TIME_CONST_FORCE as read (0: none)
  _TIME_EVOLUTION *time_const_force;    // resolved at the transient start; replaces CONST_FORCE
};

struct _DYNAMIC_MOTION {
  _MECHANICAL_SYSTEM *system;
  double position;  // m, or degrees for a rotation
  double previous_position;
  double velocity;  // m/s or deg/s
  double previous_velocity;
  double force;  // electromagnetic force (torque) along the direction x region_factor
  double previous_force;
  double delta_position;  // displacement of one step under CONST_DISPLACEMENT; 0: none
  int motion_type;        // 0 force on a region of materials, 1 force on the rotor
  // MOTION_TYPE 0: the region's materials (as read and resolved); the force
  // region itself is built on the mesh at the transient start.
  int no_region_mats;
  int *region_mat_ids;
  _MAT_PROPERTY **region_mats;
  _NODAL_FORCE_REGION *region;
  double region_factor;
  double position_error;  // 0 explicit coupling; > 0 bound of the position iteration
  int direction;          // 1 x, 2 y, 3 z, 4 rotation; set by the motion link step
  const _COORDINATE *coordinate;  // direction 4: centre (origin) and axis (EZ)
  int psim_in, psim_pos_out, psim_v_out, psim_force_out, psim_const_f_in;
  int force_type;  // MOTION_TYPE 1: 0 nodal force, 1 J x B force
};

// All mechanical systems in the order of their TIME items.
struct _DYNAMIC_MOTIONS {
  int count;
  _DYNAMIC_MOTION **data;
};
extern _DYNAMIC_MOTIONS dynamic_motions;

// Reads the cards of one mechanical system from the control input (after its
// "* TIME_ID * OPTION *" card with OPTION 3), appends it to dynamic_motions
// and returns it. Every error ends the run.
_DYNAMIC_MOTION *read_dynamic_motion_data();
void input_spring(_SPRING *spring);
void input_damper(_DAMPER *damper);
// Releases every mechanical system and empties the list.
void clear_dynamic_motions();

// Force of one spring at x and its derivative by x (nothing outside its range).
void spring_force(_SPRING *spring, double x, double *F, double *dFdx);
// Force of one damper at (x, v) and its derivatives (nothing outside its range).
void damper_force(_DAMPER *damper, double x, double v, double *F, double *dFdx, double *dFdv);
// The mass at x: the table value (per degree for direction 4) with a mass
// table, else the current mass.
double mass_at_position(_DYNAMIC_MOTION *body, double x);
// The mass force (mass at x or current mass) x MASS_ACCELERATION.
double mass_acceleration_force(_DYNAMIC_MOTION *body, double x);
