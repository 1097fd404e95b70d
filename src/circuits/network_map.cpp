/*
 * Writes the network's lists of unknowns to the potentials map, reads them back, and at a restart
 * carries old solution values over to the new unknowns. The map code reaches these functions
 * through a table of handlers that attach_network_to_potentials_map installs or removes. A record
 * is a tag, an element id and a list block; the caller has consumed the tag before a reader here
 * starts with the id. Readers find elements by id, so the network must have been built from its
 * cards first.
 */
#include "circuits/network_map.h"

#include <set>

#include "circuits/network.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "mesh_io/binary_check.h"
#include "dofs/potential.h"
#include "dofs/potentials_file.h"

namespace {

// An unknown number of 0 means that none was assigned, so such a capacitor has no voltage to store
// or restore.
bool has_voltage_unknown(const _NETWORK_ELEMENT &e) { return e.type == NETWORK_C && e.voltage_potential.no != 0; }

void put_int(_FFILE *f, int v) { blocked_write(&v, sizeof(v), 1, f); }

// An empty list is still written, as a null potential, so that the reader finds a block after the
// id in any case.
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

// At a restart: a loop current takes the old current of its own element
// (the sum over the old loops through it); the records of the other
// elements are checked only, their currents follow from the loops. A
// capacitor's voltage unknown takes its old value.
void restore_record(_FFILE *f, int tag, int kind, double *old, double *values) {
  const int id = bin_int(f);
  _NETWORK_ELEMENT *e = network != nullptr ? get_network_element_with_ID(id) : nullptr;
  if (tag == MAP_TAG_NETWORK_CAPACITANCE) {
    // The block has to be consumed even when nothing is restored; otherwise the next read would
    // start in the middle of this record.
    if (e == nullptr || !has_voltage_unknown(*e)) {
      skip_a_potential(f);
      return;
    }
    _POTENTIAL list{};
    list.count = 1;
    list.variables = &e->voltage_potential;
    if (set_new_potential_from_old(f, kind, &list, old, values) != 0) {
      error_message("Capacitor voltage data in old_solutions is conflict for Elem No.%d.\n", id);
      EXIT(1);
    }
    return;
  }
  if (e == nullptr || !e->has_current_potential()) {
    skip_a_potential(f);
    return;
  }
  // The element's own loop unknown is expected at the front of its list. An element without one
  // passes 0.
  const int unknown = e->unknown_index >= 0 ? e->current_potential.front().no : 0;
  if (set_network_current_from_old(f, kind, unknown, old, values) != 0) {
    error_message("Network element data in old_solutions is conflict for No.%d.\n", id);
    EXIT(1);
  }
}

const NetworkMapHandlers handlers{count_potentials_of_network, output_potentials_of_network, input_record,
                                  restore_record};

}  // namespace

// Counts only lists that hold entries, while output_potentials_of_network also writes records for
// empty ones. The number returned can therefore be smaller than the number of records.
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
  // Copies the entries into the element, replacing its former list; a null block leaves the list
  // empty.
  if (p != nullptr) e->current_potential.assign(p->variables, p->variables + p->count);
}

void input_potential_of_network_capacitance(_FFILE *f) {
  _NETWORK_ELEMENT *e = element_of_record(f);
  const _POTENTIAL *p = input_a_potential(f);
  if (p != nullptr && (e->type != NETWORK_C || p->count != 1))
    bin_mismatch(f, "network element %d has a voltage list of %d entries", e->ID, p->count);
  e->voltage_potential = p != nullptr ? p->variables[0] : _VARIABLE{};
}

int network_unknowns_of_map() {
  if (network == nullptr) return 0;
  // A loop current appears in the list of each element the loop passes through, so the set counts
  // it once: lists {1}, {1, 2} and {2} give two unknowns, not four.
  std::set<int> unknowns;
  for (auto &e : network->elements) {
    for (const _VARIABLE &v : e->current_potential)
      if (v.no > 0) unknowns.insert(v.no);
    if (has_voltage_unknown(*e)) unknowns.insert(e->voltage_potential.no);
  }
  return static_cast<int>(unknowns.size());
}

void attach_network_to_potentials_map(bool attach) { set_network_map_handlers(attach ? &handlers : nullptr); }
