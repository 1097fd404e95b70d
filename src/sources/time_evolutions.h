// Time evolutions: the scalar functions of time of the TIME section that
// scale sources, supplies, switches and motions, found by their TIME_ID, and
// their evaluators.
#pragma once

struct _DYNAMIC_MOTION;
struct _UD;

enum {
  TIME_EVOLUTION_WAVE_FORM = 0,
  TIME_EVOLUTION_TABLE = 1,
  TIME_EVOLUTION_DYNAMIC_MOTION = 3,
  TIME_EVOLUTION_PSIM = 4,
  TIME_EVOLUTION_EXPRESSION = 11
};

// f(t) = C0 + C1 t + C2 e^(-t/TEXP) + C3 sin(2 pi t/TCYCLE) + C4 cos(2 pi t/TCYCLE)
//      + C5 e^(-t/TEXP) sin(2 pi t/TCYCLE) + C6 e^(-t/TEXP) cos(2 pi t/TCYCLE)
struct _WAVE_FORM {
  double C0, C1, C2, C3, C4, C5, C6;
  double TEXP;    // s
  double TCYCLE;  // s
  double PHASE;   // radians, already folded into C3 and C4
};

// Piecewise-linear table of (time, value) points.
struct _TIME_TABLE {
  int n;
  double *time;   // s, ascending
  double *value;
  double shift;   // 1e-10 x the smallest non-zero time step; half of it picks the side of a jump
  double cycle;   // period in s; 0: not periodic
};

// Input channel of the outside circuit simulator: two samples.
struct _PSIM_DATA {
  int psim_id;
  int psim_out_id;
  double time1, time0;
  double value1, value0;
};

struct _TIME_EVOLUTION {
  int time_id;
  int type;          // TIME_EVOLUTION_*
  double amplitude;  // magnitude of the AC phasor
  double omega;      // rad/s
  double phase;      // radians
  union {
    void *any;
    _WAVE_FORM *wave_form;
    _TIME_TABLE *time_table;
    _DYNAMIC_MOTION *dynamic_motion;
    _PSIM_DATA *psim;
    _UD *expression;
  } form;
};

// The table of time evolutions. Entries are allocated one by one and keep
// their addresses for the whole run; data holds them in input order.
struct _TIME_EVOLUTIONS {
  int count;
  _TIME_EVOLUTION **data;
  int no_psim_inputs;
  int no_psim_outputs;
};
extern _TIME_EVOLUTIONS time_evolutions;

// Reads the TIME section of the control input into time_evolutions.
void read_time_variation();
// Appends one zero-filled entry and returns it.
_TIME_EVOLUTION *allocate_time_evolution();
// The first entry with the id; 0 gives null; an unknown id stops the run.
_TIME_EVOLUTION *time_evolution_pointer(int id);
// The first co-simulator entry of that channel; 0 or none gives null.
_TIME_EVOLUTION *get_PSIM_time_evolution(int psim_id);
// Multiplies the amplitude and the coefficients or table values by factor.
void scale_time_evolution(_TIME_EVOLUTION *e, double factor);
// Releases every entry and empties the table (and forgets that a sinusoid
// set the AC frequency of an older input release).
void clear_time_evolutions();
void reset_time_variation_reader();

// Evaluators; a null entry gives 0. side (tables only): +1 the value just
// after t, -1 just before t, other values the plain value.
double time_function(double t, _TIME_EVOLUTION *e, int side);
double derivative_of_time_function(double t, _TIME_EVOLUTION *e);
// Integral of f from t_from to t_to.
double integral_of_time_function(double t_from, double t_to, _TIME_EVOLUTION *e);
// V = integral over s from 0 to 1 of f(t_b + s (t_a - t_b)) (1 - s^2).
double voltage_integral_time_function(double t_a, double t_b, _TIME_EVOLUTION *e);
// M = integral from t_b to t_a of f(tau) (tau - t_b).
double time_integral_function_of_source_field(double t_a, double t_b, _TIME_EVOLUTION *e);
