// The temperature-dependent conductivity section of the control input: tables
// of conductivity (or relative permittivity) against temperature, TYPE 1
// tables with a density and a specific heat for the adiabatic temperature
// rise of conductors.
#pragma once

struct _XY_TABLE;

struct _SIGMA_VS_TEMPERATURE_TABLE {
  double density;    // kg/m3 of a TYPE 1 table; 0 for TYPE 0
  _XY_TABLE *table;  // id CURVE_ID; x temperature, y SIGMA and, TYPE 1, c in J/(kg K)
  unsigned int hint;
};

extern _SIGMA_VS_TEMPERATURE_TABLE *T_dependent_sigma;  // "sigma_vs_temperature_tables"
extern int no_T_dependent_sigma_curves;

// Reads "* NO_SIGMA_DEPENDENT_CURVES *" and the tables that follow it.
void read_Temperature_Dependent_Sigma();
// 1 when a TYPE 1 table was read: the run heats its conductors adiabatically.
int IsCalculateAdiabaticTemperatureRise();
// The first table of id curve_id, or null.
_SIGMA_VS_TEMPERATURE_TABLE *find_t_depend_sigma_table(int curve_id);
// 1 when the table carries a specific heat (TYPE 1).
int t_depend_table_heats(const _SIGMA_VS_TEMPERATURE_TABLE *table);
// SIGMA at temperature T, linear between rows and along the end rows outside
// them. Reads only the table: safe from any thread.
double t_depend_sigma_value(const _SIGMA_VS_TEMPERATURE_TABLE *table, double T);
// The specific heat of a TYPE 1 table at T, the same way.
double t_depend_specific_heat(const _SIGMA_VS_TEMPERATURE_TABLE *table, double T);
// Temperature rise of one step: q dt / (density c(T)) for the Joule power
// density q (W/m3) over dt (s), starting from T.
double adiabatic_temperature_rise(const _SIGMA_VS_TEMPERATURE_TABLE *table, double q, double dt, double T);

// Forgets the tables (tests; a run reads them once).
void free_t_depend_sigma_tables();
