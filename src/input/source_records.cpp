/*
 * Defines the shared source and circuit tables in their empty starting state, together with two
 * linear lookups over them. The lookups differ on a miss: an unknown series number ends the run,
 * while an unknown supply id gives null.
 */
#include "input/source_records.h"

#include "core/exit.h"
#include "core/files.h"

_FIELD_SOURCES field_sources = {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
int no_COIL = 0;
int no_source_variables = 0;
_CIRCUIT circuit{};
double region_multi = 1.0;
double region_parallel = 1.0;
int no_given_potentials = 0;
double *given_potentials = nullptr;
double *given_potentials_in_AC = nullptr;
double *given_potential_rates = nullptr;
int PSIM_coupling_simulation = 0;

_FIELD_SOURCE *pointer_of_field_source(int series_no) {
  for (int i = 0; i < field_sources.no_field_sources; ++i)
    if (field_sources.data[i]->SERIES_NO == series_no) return field_sources.data[i];
  error_message("Field source data series_no %d is not found.\n", series_no);
  EXIT(1);
}

_POWER_SUPPLY *pointer_of_power_supply(int id) {
  // Null also means that no circuit was read, so callers cannot tell the two cases apart.
  if (circuit.flag != 1 || circuit.power_supplies == nullptr) return nullptr;
  for (int i = 0; i < circuit.no_power_supplies; ++i)
    if (circuit.power_supplies[i].id == id) return &circuit.power_supplies[i];
  return nullptr;
}
