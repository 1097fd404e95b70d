#include "sources/source_settings.h"

#include "core/exit.h"
#include "core/files.h"
#include "motion/motion.h"

int no_source_variables = 0;
_CIRCUIT circuit{};
double region_multi = 1.0;
double region_parallel = 1.0;
int no_given_potentials = 0;
double *given_potentials = nullptr;
double *given_potentials_in_AC = nullptr;
double *given_potential_rates = nullptr;
int PSIM_coupling_simulation = 0;
int external_field_source_is_used_in_circuit_or_network = 0;

_POWER_SUPPLY *pointer_of_power_supply(int id) {
  if (circuit.flag != 1 || circuit.power_supplies == nullptr) return nullptr;
  for (int i = 0; i < circuit.no_power_supplies; ++i)
    if (circuit.power_supplies[i].id == id) return &circuit.power_supplies[i];
  return nullptr;
}

_MOTION *motion_pointer(int id) {
  if (id == 0) return nullptr;
  for (int i = 0; i < no_motions; ++i)
    if (motions[i].motion_id == id) return &motions[i];
  error_message("**** MOTION ID %d is not found. *******\n", id);
  EXIT(1);
}
