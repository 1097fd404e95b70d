#include "analysis/moving_coil_levels.h"
#include "assembly/field_source_couplings.h"

#include "circuits/circuit_input.h"
#include "circuits/circuit_terms.h"
#include "circuits/network_equations.h"
#include "circuits/power_supply_matrices.h"
#include "coils/coil_inductance.h"
#include "core/allocate.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

// A static circuit takes its currents from the supplies alone; the
// inductances at each position give the printed values and the flux
// linkage of every series.
bool static_circuit_levels() {
  return circuit.flag == 1 && calculation.coil_motion == 1 && calculate_COIL_inductance != 0 &&
         external_field_source_is_used_in_circuit_or_network == 1 && calculation.STATIC != 0 &&
         calculation.TRANSIENT == 0 && calculation.AC == 0;
}

bool levels_followed() { return moving_coil_levels_followed(); }

}  // namespace

bool moving_coil_levels_followed() {
  return circuit_follows_coil_motion() || network_follows_coil_motion() || static_circuit_levels();
}

void moving_coil_levels_start() {
  if (!levels_followed()) return;
  const unsigned long mm = static_cast<unsigned long>(field_sources.no_field_sources) * field_sources.no_field_sources;
  if (field_sources.inductance0 == nullptr)
    field_sources.inductance0 = real_allocate(mm > 0 ? mm : 1, "field_sources.inductance0");
  // The matrix made with the system (or read back with it) holds the
  // air-core values of the start positions, without the interface terms.
  set_air_core_coil_inductances();
  open_coil_inductances_file(true);
}

void moving_coil_level() {
  if (!levels_followed()) return;
  recalculate_COIL_mutual_inductances();
  power_supply_matrix();
  output_COIL_load_vectors();
}

void moving_coil_iterate_level() {
  if (!levels_followed()) return;
  recalculate_COIL_mutual_inductances_unrecorded();
  power_supply_matrix();
}

void store_moving_coil_level() {
  if (!levels_followed()) return;
  write_coil_inductances_file(field_sources.inductance);
  output_COIL_load_vectors();
}

void moving_coil_levels_close() {
  if (levels_followed()) close_coil_inductances_file();
}
