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

// Compact vector: count entries at 0-based positions index[k] with values[k].
struct SPARSE_VECTOR {
  int count;
  int *index;
  double *values;
};

// The data record of one COIL source (_EXTERNAL_FIELD) is the coil
// subsystem's own.
#include "coils/external_field.h"

// Number of source variables of the COIL sources.
extern int no_source_variables;

// The circuit of the CIRCUIT section.
struct _POWER_SUPPLY {
  int PS_ID;
  int TIME_ID;
  _TIME_EVOLUTION *time_evolution;  // resolved from TIME_ID in pre-processing
  double current;
  double voltage;
};
struct _CIRCUIT {
  int flag;  // 1 when a CIRCUIT section was read
  int no_series;
  int no_power_supplies;
  double *resistance;               // no_series x no_series
  double *inductance;               // no_series x no_series
  double *power_supply_resistance;  // no_power_supplies x no_power_supplies
  double *power_supply_inductance;  // no_power_supplies x no_power_supplies
  _POWER_SUPPLY *power_supplies;
};
extern _CIRCUIT circuit;

// Region factor of the model (REGION_FACTOR / REGION_PARALLEL).
extern double region_multi;
extern double region_parallel;

// Prescribed potentials of the present time, by given-potential number - 1.
extern int no_given_potentials;
extern double *given_potentials;

// 1 in runs coupled to the outside circuit simulator.
extern int PSIM_coupling_simulation;

// The motion with the given id; 0 gives null; an unknown id stops the run.
_MOTION *motion_pointer(int id);

// 1 when a CIRCUIT or NETWORK drives a COIL source.
extern int external_field_source_is_used_in_circuit_or_network;
