/*
 * Recomputes coil voltages from stored solutions when the inductances and load vectors of the
 * coils change with motion. A window of n slots holds one level per solution record; reading fills
 * a slot, the flux pass installs each slot in turn and evaluates its fluxes, and the voltage pass
 * turns the differences into rates. Rotation then frees the oldest slot for the next record. Start
 * must come first and end last, because the sources' load vector pointers are borrowed during the
 * replay and given back at the end. When the replay is off, every entry point returns at once.
 */
#include "post/moving_coil_voltages.h"

#include <vector>

#include "analysis/moving_coil_levels.h"
#include "circuits/circuit_currents.h"
#include "circuits/circuit_input.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "circuits/network_results.h"
#include "circuits/power_supply_matrices.h"
#include "circuits/source_amplitudes.h"
#include "coils/coil_inductance.h"
#include "core/exit.h"
#include "input/time_controls.h"
#include "post/transient_output.h"
#include "sources/field_sources.h"

namespace {

struct Level {
  // The inductance matrix, no_field_sources squared entries, in the order of
  // field_sources.inductance.
  std::vector<double> L;
  std::vector<SPARSE_VECTOR *> f;  // one per COIL source, table order
};

struct Replay {
  bool on = false;
  int unknowns = 0;
  int next_step = 0;  // the step whose level the file gives next
  std::vector<Level> slots;
  // Kept so that the end can put the pointers back; its size also tells how many load vectors to
  // read per level.
  std::vector<SPARSE_VECTOR *> own;          // the sources' load vectors before the replay
  std::vector<std::vector<double>> fluxes;  // per slot, per series or network element
} replay;

bool network_levels() { return network_follows_coil_motion(); }

// Sizes the flux rows: by element for a network, otherwise by series circuit, matching the index
// used when they are filled.
size_t flux_count() { return network_levels() ? network->elements.size() : static_cast<size_t>(circuit.no_series); }

std::vector<_FIELD_SOURCE *> coil_sources() {
  std::vector<_FIELD_SOURCE *> coils;
  for (int i = 0; i < field_sources.no_field_sources; ++i)
    if (field_sources.data[i]->type == SOURCE_COIL) coils.push_back(field_sources.data[i]);
  return coils;
}

// The slots own their load vectors, so one must be released before it is refilled or dropped;
// clearing the list alone would leak them.
void release(Level &level) {
  for (SPARSE_VECTOR *&v : level.f) {
    release_COIL_load_vector(v);
    v = nullptr;
  }
  level.f.clear();
}

// The level of slot k in the sources, the inductance matrix and the circuit.
void install(int k) {
  // The slot must have been read before, since load vectors are taken from it for every coil
  // source by position.
  Level &level = replay.slots[static_cast<size_t>(k)];
  const std::vector<_FIELD_SOURCE *> coils = coil_sources();
  for (size_t i = 0; i < coils.size(); ++i) coils[i]->load_vector = level.f[i];
  for (size_t i = 0; i < level.L.size(); ++i) field_sources.inductance[i] = level.L[i];
  // Called after the new inductances are in place, so that the circuit matrices are formed with
  // this level and not the previous one.
  power_supply_matrix();
}

}  // namespace

void moving_coil_replay_start(int n, int unknowns) {
  replay.on = moving_coil_levels_followed() && field_sources.inductance != nullptr;
  if (!replay.on) return;
  replay.unknowns = unknowns;
  const size_t mm = static_cast<size_t>(field_sources.no_field_sources) * field_sources.no_field_sources;
  replay.slots.assign(static_cast<size_t>(n), Level{});
  for (Level &level : replay.slots) level.L.assign(mm, 0.0);
  replay.fluxes.assign(static_cast<size_t>(n), std::vector<double>(flux_count(), 0.0));
  replay.next_step = 0;
  replay.own.clear();
  for (_FIELD_SOURCE *s : coil_sources()) replay.own.push_back(s->load_vector);
  open_coil_inductances_file(false);
}

void moving_coil_replay_read(int k, int step) {
  if (!replay.on) return;
  // The levels are read forward only, so a step already passed cannot be fetched again.
  if (step < replay.next_step) {
    error_message("**** The record of step %d in \"solutions\" comes after the level of step %d in "
                  "\"coil_inductances\". Job stops. ****\n",
                  step, replay.next_step - 1);
    EXIT(1);
  }
  Level &level = replay.slots[static_cast<size_t>(k)];
  // The file has a level for every step while solutions may skip some, so levels are read in
  // sequence and the last one stays. With next_step 3 and step 5, levels 3, 4 and 5 are read, 5 is
  // kept and next_step becomes 6.
  for (; replay.next_step <= step; ++replay.next_step) {
    read_coil_inductances_file(level.L.data());
    release(level);
    for (size_t i = 0; i < replay.own.size(); ++i) level.f.push_back(read_COIL_load_vector(replay.unknowns));
  }
}

void moving_coil_replay_fluxes(int n, int h, const double *t, double *const *x) {
  if (!replay.on) return;
  for (int k = 0; k < n; ++k) {
    install(k);
    std::vector<double> &flux = replay.fluxes[static_cast<size_t>(k)];
    if (network_levels()) {
      network_element_currents(t[k], x[k], false);
      // Entries of other element types keep the zero they were given at the start.
      for (auto &e : network->elements)
        if (e->type == NETWORK_FEM) flux[static_cast<size_t>(e->index)] = network_fem_flux(e.get(), x[k]);
      continue;
    }
    // The currents of this record must be set before the fluxes are evaluated from them.
    set_amplitude(t[k], x[k]);
    circuit_flux_and_voltage(t[k], 0, x[k], nullptr);
    for (int s = 0; s < circuit.no_series; ++s) {
      const _CIRCUIT_PARM *c = circuit.field_sources[s]->circuit_parm;
      flux[static_cast<size_t>(s)] = c != nullptr ? c->flux / circuit.scale : 0.0;
    }
  }
  // The loop leaves the last slot installed; slot h is put back for whatever the caller evaluates
  // next.
  install(h);
}

void moving_coil_replay_voltages(int n, int rule, const double *t) {
  if (!replay.on || n < 2) return;
  const std::vector<double> &first = replay.fluxes[0], &last = replay.fluxes[static_cast<size_t>(n - 1)];
  std::vector<double> rates(first.size()), mean(first.size());
  for (size_t s = 0; s < first.size(); ++s) {
    // The rate spans the whole window, while the mean covers only its first interval. Fluxes 2,
    // 2.5 and 4 at times 0, 0.1 and 0.2 give a rate of 10 and a mean of 2.25. The first and last
    // times must differ.
    rates[s] = (last[s] - first[s]) / (t[n - 1] - t[0]);
    mean[s] = 0.5 * (first[s] + replay.fluxes[1][s]);
  }
  if (network_levels())
    set_network_fem_flux_rates(rates);
  else
    circuit_voltages_from_flux_rates(time_controls.time, rates.data(), rule == 2 ? mean.data() : nullptr);
}

void moving_coil_replay_rotate(int n) {
  if (!replay.on || n < 2) return;
  // Slots A, B, C become B, C, A: the oldest goes to the end with its vectors, which the next read
  // into that slot releases.
  Level oldest = std::move(replay.slots[0]);
  for (int k = 0; k + 1 < n; ++k) replay.slots[static_cast<size_t>(k)] = std::move(replay.slots[static_cast<size_t>(k + 1)]);
  replay.slots[static_cast<size_t>(n - 1)] = std::move(oldest);
}

void moving_coil_replay_end() {
  if (!replay.on) return;
  const std::vector<_FIELD_SOURCE *> coils = coil_sources();
  // The original pointers go back before the slots are released, so that no source is left
  // pointing at a freed vector.
  for (size_t i = 0; i < coils.size() && i < replay.own.size(); ++i) coils[i]->load_vector = replay.own[i];
  for (Level &level : replay.slots) release(level);
  replay.slots.clear();
  // An empty list withdraws the rates set during the replay.
  if (network_levels()) set_network_fem_flux_rates({});
  close_coil_inductances_file();
  replay.on = false;
}
