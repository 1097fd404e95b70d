// Least stand-ins for records and settings that the field sources use but
// that belong to other parts of the system (sparse vectors, the circuit
// record, the drivers' given potentials); the run settings come from the
// control input's own headers. Each is declared here with only the members the
// field-source code reads or writes, under the name its owner uses, so that
// the owner's full declaration replaces it.
#pragma once

struct _MOTION;
struct _TIME_EVOLUTION;

#include "input/control_input.h"    // frelease
#include "input/output_controls.h"  // post_file_out
#include "input/time_controls.h"    // omega_control

#include "solvers/sparse_vector.h"  // SPARSE_VECTOR

// The data record of one COIL source (_EXTERNAL_FIELD) is the coil
// subsystem's own.
#include "coils/external_field.h"

// Number of source variables of the COIL sources.
extern int no_source_variables;

// The circuit of the CIRCUIT section: coil series fed by power supplies.
struct _POTENTIAL;
struct _FIELD_SOURCE;
enum { POWER_SUPPLY_CURRENT = 0, POWER_SUPPLY_VOLTAGE = 1 };
struct _POWER_SUPPLY {
  int id;                // PS_ID, > 0
  int type;              // POWER_SUPPLY_VOLTAGE or POWER_SUPPLY_CURRENT
  double current;        // INITIAL_CURRENT, then the supply's total current (A)
  double current_rate;   // A/s
  double voltage;        // V
  _POTENTIAL *potential;  // current unknown of a voltage supply (none otherwise)
  int time_id;           // TIME_ID (0: none)
  _TIME_EVOLUTION *time_evolution;  // resolved from time_id after the input is read
  unsigned char flags;   // bit 0: the supply feeds series in the rotor
};
constexpr unsigned char POWER_SUPPLY_IN_ROTOR = 1;
// The INITIAL_CURRENT that stands for none given.
constexpr double NO_INITIAL_CURRENT = 999.0;
struct _CONNECTION_MATRIX {
  int given;       // 1: read; 0: supply p drives series p
  double *matrix;  // no_series x no_power_supplies, K[s][p] at s * P + p
};
struct _CIRCUIT {
  int flag;  // 1 when a CIRCUIT section was read
  double scale;
  int no_series;
  int no_power_supplies;
  int *coil_ids;                    // series numbers, card order
  _FIELD_SOURCE **field_sources;    // the source of each series
  double *inductance;               // no_series x no_series
  double *external_inductance;      // as read, symmetric
  double *resistance;               // no_series x no_series
  double *external_resistance;      // as read, symmetric
  _POWER_SUPPLY *power_supplies;
  double *power_supply_inductance;  // no_power_supplies x no_power_supplies
  double *power_supply_resistance;  // no_power_supplies x no_power_supplies
  _CONNECTION_MATRIX connection_matrix;
};
extern _CIRCUIT circuit;
// The supply whose id is given, by a search in card order; null when none.
_POWER_SUPPLY *pointer_of_power_supply(int id);

// Region factor of the model (REGION_FACTOR / REGION_PARALLEL).
extern double region_multi;
extern double region_parallel;

// Prescribed potentials of the present time, by given-potential number - 1.
extern int no_given_potentials;
extern double *given_potentials;
// AC runs: the given values as phasors (real and imaginary part per number);
// null outside the post-processing of AC runs.
extern double *given_potentials_in_AC;
// AC runs: the rates of the given values at the present phase; null elsewhere.
extern double *given_potential_rates;

// 1 in runs coupled to the outside circuit simulator.
extern int PSIM_coupling_simulation;

// The motion with the given id; 0 gives null; an unknown id stops the run.
_MOTION *motion_pointer(int id);

// 1 when a CIRCUIT or NETWORK drives a COIL source.
extern int external_field_source_is_used_in_circuit_or_network;
