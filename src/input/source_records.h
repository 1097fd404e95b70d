// The plain records of the field sources and of the circuit of the CIRCUIT
// section, as the SOURCE and CIRCUIT readers fill them, with the tables that
// hold them. Only data and lookups live here; what the sources compute is
// sources/, the coils' own element records are coils/.
#pragma once

#include "input/coil_source_record.h"
#include "solvers/sparse_vector.h"  // SPARSE_VECTOR

struct _TIME_EVOLUTION;
struct _POTENTIAL;
struct _V_ELEMENT;
struct _VOLUME_DOMAIN;
struct _VOLUME_DOMAINS;
struct _MESHED_MODEL;
struct _WAVE_GUIDE_MODE;
struct _FIELD_SOURCE;

// Source type codes.
enum {
  SOURCE_COIL = 0,
  SOURCE_ELMCUR = 1,
  SOURCE_MAGNET = 2,
  SOURCE_SUFCUR = 3,
  SOURCE_SDEFCOIL = 4,
  SOURCE_PHICOIL = 5,
  SOURCE_DCCURR = 6,
  SOURCE_EPOTSUF = 7,
  SOURCE_EPOTVOL = 8,
  SOURCE_POTNODE = 9,
  SOURCE_WGMODE = 10,
  SOURCE_TEMPSUF = 11,
  SOURCE_HEATVOL = 12,
  SOURCE_MPOTSUF = 13
};

// Circuit quantities of one source (allocated zeroed, "data->circuit_parm").
struct _CIRCUIT_PARM {
  _POTENTIAL *potential;
  double flux;          // Wb
  double voltage;       // V
  double current;       // A
  double current_rate;  // A/s
};

// Element load and current density of conductor and magnet sources.
struct _SOURCE_FUNCTIONS {
  void (*element_load)(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _V_ELEMENT *element, double *element_values,
                       double *Q);
  void (*current_density)(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, double amplitude, _V_ELEMENT *element,
                          double xi, double eta, double zeta, double *work, double *J, double *Q, int option);
};

// One terminal surface of a SUFCUR or SUFCUR2 source: all nodes of the
// surface share one scalar-potential unknown, on which the surface current is
// loaded.
struct _FIX_SURFACE {
  int surface_mat_id;
  _POTENTIAL *potential;  // the surface's common unknown (first entry)
  double current;         // A; a 0 on the card is taken as 1
  int mat_id;             // material behind the surface (0: none)
};

// Record of a SUFCUR (one surface) or SUFCUR2 (NO_PARTS surfaces) source.
struct _CURRENT_FIX {
  int count;
  _FIX_SURFACE *fix_surfaces;
  double *magnetic_flux;  // one per surface
};

// Record of an MPOTSUF source.
struct _MAGNETIC_POTENTIAL_SURFACE {
  int SURFACE_MAT_ID;
  _POTENTIAL *potential;  // given-potential variable of the surface
  int given;              // 1: the surface carries a given potential
};

struct _FIELD_SOURCE {
  int SERIES_NO;
  int index;    // position in the table
  int type;     // SOURCE_*
  int time_id;  // TIME_ID of the card (0: none)
  _TIME_EVOLUTION *time_evolution;  // resolved from time_id by set_time_to_source
  double amplitude;
  double amplitude_rate;
  union {
    void *any;
    _EXTERNAL_FIELD *external;
    void *internal_current;
    _VOLUME_DOMAINS *magnetized_regions;
    _CURRENT_FIX *current_fix;
    _VOLUME_DOMAINS *s_def_coil;
    _VOLUME_DOMAINS *phi_coil;
    _VOLUME_DOMAINS *dc_current;
    void *electric_potential_surface;
    void *electric_charge_input_data;
    void *electric_potential_node;
    _WAVE_GUIDE_MODE *mode;
    void *thermal_boundary_surface;
    void *heat_input_data;
    _MAGNETIC_POTENTIAL_SURFACE *magnetic_potential_surface;
  } field;
  SPARSE_VECTOR *load_vector;  // right-hand side of unit amplitude
  SPARSE_VECTOR *motion_load_vectors[4];
  short in_circuit;
  unsigned short IN_ROTOR;
  _CIRCUIT_PARM *circuit_parm;
  int no_regularization_variables;
  _SOURCE_FUNCTIONS *functions;
  int sigma_given;
  double joule_loss;  // W
  double induced_voltage;
};

// The table. Entries are allocated one by one and keep their addresses for
// the whole run; data[i] is the entry at position i.
struct _FIELD_SOURCES {
  int no_field_sources;
  _FIELD_SOURCE **data;
  double *resistances;       // by index
  double *inductance;        // n x n, row-major
  double *inductance0;       // n x n
  double *self_inductances;  // n x n
  int has_coil;
  int has_meshed_coil;
  _MESHED_MODEL *coil_mesh;
  // n x n, row-major, by index: resistances between conductor series whose
  // parts hold the same elements, zero diagonal (null when no two parts do).
  double *mutual_resistances;
};
extern _FIELD_SOURCES field_sources;

// Sum of NO_ELEMENTS over the COIL cards of the SOURCE section.
extern int no_COIL;

// The first entry with the series number; none stops the run.
_FIELD_SOURCE *pointer_of_field_source(int series_no);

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
  // no_series x no_field_sources: the resistance between a series' conductor
  // and that of a conductor source on its own current (zero for the others)
  double *own_current_resistance;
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
