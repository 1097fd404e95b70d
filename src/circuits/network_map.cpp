#include "circuits/network_map.h"

#include "circuits/network.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "mesh_io/binary_check.h"
#include "dofs/potential.h"
#include "dofs/potentials_file.h"

namespace {

bool has_voltage_unknown(const _NETWORK_ELEMENT &e) { return e.type == NETWORK_C && e.voltage_potential.no != 0; }

void put_int(_FFILE *f, int v) { blocked_write(&v, sizeof(v), 1, f); }

void put_list(_FFILE *f, _VARIABLE *v, int n) {
  _POTENTIAL list{};
  list.count = n;
  list.variables = v;
  output_a_potential(f, n > 0 ? &list : nullptr);
}

_NETWORK_ELEMENT *element_of_record(_FFILE *f) {
  const int id = bin_int(f);
  _NETWORK_ELEMENT *e = network != nullptr ? get_network_element_with_ID(id) : nullptr;
  if (e == nullptr) {
    error_message("*** Network element ID=%d cannot be found. Job is stopped.\n", id);
    EXIT(1);
  }
  return e;
}

void input_record(_FFILE *f, int tag) {
  if (tag == MAP_TAG_NETWORK_CAPACITANCE)
    input_potential_of_network_capacitance(f);
  else
    input_potentials_of_network(f);
}

const NetworkMapHandlers handlers{count_potentials_of_network, output_potentials_of_network, input_record};

}  // namespace

int count_potentials_of_network(int *no_variables) {
  *no_variables = 0;
  if (network == nullptr) return 0;
  int lists = 0;
  for (auto &e : network->elements) {
    if (e->has_current_potential()) {
      lists++;
      *no_variables += static_cast<int>(e->current_potential.size());
    }
    if (has_voltage_unknown(*e)) {
      lists++;
      *no_variables += 1;
    }
  }
  return lists;
}

void output_potentials_of_network(_FFILE *f) {
  if (network == nullptr) return;
  for (auto &e : network->elements) {
    put_int(f, MAP_TAG_NETWORK);
    put_int(f, e->ID);
    put_list(f, e->current_potential.data(), static_cast<int>(e->current_potential.size()));
    if (e->type != NETWORK_C) continue;
    put_int(f, MAP_TAG_NETWORK_CAPACITANCE);
    put_int(f, e->ID);
    put_list(f, &e->voltage_potential, has_voltage_unknown(*e) ? 1 : 0);
  }
}

void input_potentials_of_network(_FFILE *f) {
  _NETWORK_ELEMENT *e = element_of_record(f);
  const _POTENTIAL *p = input_a_potential(f);
  e->current_potential.clear();
  if (p != nullptr) e->current_potential.assign(p->variables, p->variables + p->count);
}

void input_potential_of_network_capacitance(_FFILE *f) {
  _NETWORK_ELEMENT *e = element_of_record(f);
  const _POTENTIAL *p = input_a_potential(f);
  if (p != nullptr && (e->type != NETWORK_C || p->count != 1))
    bin_mismatch(f, "network element %d has a voltage list of %d entries", e->ID, p->count);
  e->voltage_potential = p != nullptr ? p->variables[0] : _VARIABLE{};
}

void attach_network_to_potentials_map(bool attach) { set_network_map_handlers(attach ? &handlers : nullptr); }
