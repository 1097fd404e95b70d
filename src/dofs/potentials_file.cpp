/*
 * Stores the variable lists of edges, nodes, sources, power supplies and network elements as a
 * tagged binary map, and reads them back into two contiguous pools, one of lists and one of
 * entries. A map is a header of five counts, then records of tag, owner and list, closed by an end
 * tag. Reading opens the pools from the header or from given sizes, clears the owners' pointers
 * and lets each record take the next free part. The last functions walk the map of an earlier
 * solution and carry its values to this run's equation numbers; they need set_old_solution_limits
 * first.
 */
#include "dofs/potentials_file.h"

#include <functional>
#include <unordered_map>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "mesh_io/binary_check.h"
#include "mesh/meshed_model.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "input/source_records.h"
#include "input/node_source_records.h"

int total_no_unknowns = 0;
int total_no_potentials = 0;
// The two public pointers serve as cursors to the next free list and entry while a map is read,
// and stand at the start of the pools afterwards.
_POTENTIAL *potential_pointers = nullptr;
_VARIABLE *variable_pointers = nullptr;

namespace {
// While this is null, no network records are counted or written, and a network record met on
// reading stops the run.
const NetworkMapHandlers *network_map = nullptr;
}  // namespace

void set_network_map_handlers(const NetworkMapHandlers *handlers) { network_map = handlers; }

int network_map_lists(int *no_variables) {
  *no_variables = 0;
  return network_map != nullptr ? network_map->count(no_variables) : 0;
}

namespace {

// The starts are kept apart from the moving cursors because the memory can be freed only through
// them.
_POTENTIAL *pool_start = nullptr;
_VARIABLE *entries_start = nullptr;
int pool_lists_left = 0;
int pool_entries_left = 0;
int number_limit = 0;  // largest equation number of the map being read
int old_limit = 0, current_limit = 0;

void put_int(_FFILE *f, int v) { blocked_write(&v, sizeof(v), 1, f); }

// Kinds whose number must lie within the map's total unknown count. Source variables have a range
// of their own, and given values are not checked against either. The last test takes in every kind
// from 1000 up, so DEFORMATION_NODE is covered too.
bool kind_with_unknown(int type) {
  return type == A_EDGE || type == PHI_NODE || type == OMEGA_NODE || type == UPWIND || type == DOWNWIND ||
         type == CIRCUIT_CURRENT || type == NETWORK_CHARGE || type == REGULARIZATION_NODE || type == THIN_ELEMENT ||
         type == GAUGE_NODE || type == CHARGE_NODE || type >= REGULARIZATION_CURRENT_BASE;
}

// The sources whose current variable has a record of tag 4.
bool has_current_record(int type) {
  return type == SOURCE_COIL || type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL ||
         type == SOURCE_DCCURR || type == SOURCE_WGMODE;
}

// With create false a source without circuit data is left as it is, so merely visiting the sources
// changes nothing. Reading passes true, because a record may arrive before the source has such
// data.
_POTENTIAL **current_list_of(_FIELD_SOURCE *s, bool create) {
  if (s->circuit_parm == nullptr) {
    if (!create) return nullptr;
    s->circuit_parm = static_cast<_CIRCUIT_PARM *>(CALLOC(1, sizeof(_CIRCUIT_PARM), "data->circuit_parm"));
  }
  return &s->circuit_parm->potential;
}

_POTENTIAL **mpotsuf_list_of(_FIELD_SOURCE *s) {
  return s->field.magnetic_potential_surface != nullptr ? &s->field.magnetic_potential_surface->potential : nullptr;
}

// The power supplies that carry a current unknown (voltage supplies of
// transient and AC runs).
template <class F>
void for_each_power_supply_list(F f) {
  if (circuit.flag != 1) return;
  // A supply with a null list is passed over and so gets no record, unlike an edge or node, which
  // gets an empty one.
  for (int i = 0; i < circuit.no_power_supplies; i++)
    if (circuit.power_supplies[i].potential != nullptr) f(&circuit.power_supplies[i]);
}

void read_owner_and_skip(_FFILE *f) {
  bin_int(f);
  skip_a_potential(f);
}

}  // namespace

// Counting, writing and clearing all go through this walk, so they agree on which sources have
// records and in which order. The callback gets the address of the list pointer, so it can replace
// the list, and must accept that the list itself is null. The chain of tests gives a source
// records of one tag only.
void for_each_source_list(const std::function<void(_FIELD_SOURCE *, int, _POTENTIAL **)> &f) {
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (has_current_record(s->type)) {
      if (_POTENTIAL **p = current_list_of(s, false)) f(s, MAP_TAG_SOURCE_CURRENT, p);
    } else if (s->type == SOURCE_MPOTSUF) {
      if (_POTENTIAL **p = mpotsuf_list_of(s)) f(s, MAP_TAG_MPOTSUF, p);
    } else if (_ELECTRIC_POTENTIAL_SURFACE *e = electric_potential_surface(s)) {
      f(s, MAP_TAG_SURFACE_POTENTIAL, &e->potential);
    } else if (_THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(s)) {
      if (t->type == 0) f(s, MAP_TAG_TEMPSUF, &t->data.temperature_given->potential);
    } else if (_ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      // One record per node entry, in entry order.
      for (int k = 0; k < d->no_potential_nodes; k++) f(s, MAP_TAG_POTENTIAL_NODE, &d->potential_nodes[k].potential);
    } else if (s->type == SOURCE_SUFCUR && s->field.current_fix != nullptr) {
      // One record per terminal surface, in surface order: each record is one
      // block, as every reader that passes over the map expects.
      _CURRENT_FIX *fix = s->field.current_fix;
      for (int k = 0; k < fix->count; k++) f(s, MAP_TAG_SUFCUR, &fix->fix_surfaces[k].potential);
    }
  }
}

// Lists handed out earlier lie in these pools, so the pointers that edges, nodes and sources still
// hold must be reset before they are followed again.
void free_potential_pools() {
  FREE(&pool_start, "potential_pointers");
  FREE(&entries_start, "variable_pointers");
  potential_pointers = nullptr;
  variable_pointers = nullptr;
}

// The sizes are fixed for the whole read: the pools never grow, so pointers into them stay valid
// while further lists are added. Any earlier pools are released first.
void begin_potential_pools(int lists, int entries, int limit) {
  free_potential_pools();
  pool_start = static_cast<_POTENTIAL *>(CALLOC(lists, sizeof(_POTENTIAL), "potential_pointers"));
  entries_start = static_cast<_VARIABLE *>(CALLOC(entries, sizeof(_VARIABLE), "variable_pointers"));
  potential_pointers = pool_start;
  variable_pointers = entries_start;
  pool_lists_left = lists;
  pool_entries_left = entries;
  number_limit = limit;
}

// The remaining counts are not restored, so another map needs begin_potential_pools before its
// lists are read.
void rewind_potential_pools() {
  potential_pointers = pool_start;
  variable_pointers = entries_start;
}

// A list shared by two owners counts twice, as it is also written twice and comes back as two
// lists. A non-null list without entries counts as a list but takes no place on reading, so the
// total is an upper limit for the pool.
void count_potentials() {
  int lists = 0, entries = 0;
  auto count = [&](const _POTENTIAL *p) {
    if (p == nullptr) return;
    lists++;
    entries += p->count;
  };
  for (int i = 0; i < no_edges; i++) count(edges[i].potential);
  for (int i = 0; i < no_nodes; i++) count(nodes[i].potential);
  for_each_source_list([&](_FIELD_SOURCE *, int, _POTENTIAL **p) { count(*p); });
  for_each_power_supply_list([&](_POWER_SUPPLY *s) { count(s->potential); });
  int network_entries = 0;
  lists += network_map_lists(&network_entries);
  total_no_potentials = lists;
  total_no_variables = entries + network_entries;
}

// An entry is written field by field as kind, number and coefficient, which is not the order of
// the fields in memory; both the readers and the skipping code rely on it. A null list and an
// empty one are both written as a bare count of 0.
void output_a_potential(_FFILE *f, _POTENTIAL *p) {
  int n = p != nullptr ? p->count : 0;
  put_int(f, n);
  for (int i = 0; i < n; i++) {
    const _VARIABLE &v = p->variables[i];
    put_int(f, v.type);
    put_int(f, v.no);
    blocked_write(&v.coefficient, sizeof(double), 1, f);
  }
}

void output_potentials(_FFILE *f) {
  count_potentials();
  // The system has at least its field unknowns, whether or not the phase
  // that appends circuit unknowns has set the total.
  if (total_no_unknowns < no_unknowns) total_no_unknowns = no_unknowns;
  // read_potentials_map takes these five counts in the same order, and file_solutions_skip relies
  // on the two unknown counts standing first.
  const int header[5] = {no_unknowns, total_no_unknowns, no_source_variables, total_no_potentials,
                         total_no_variables};
  blocked_write(header, sizeof(int), 5, f);
  for (int i = 0; i < no_edges; i++) {
    put_int(f, MAP_TAG_EDGE);
    // The owner is the position from 0 in the full array, not the edge's number; the maps of a
    // reduced mesh are indexed by it.
    put_int(f, i);
    output_a_potential(f, edges[i].potential);
  }
  for (int i = 0; i < no_nodes; i++) {
    put_int(f, MAP_TAG_NODE);
    put_int(f, i);
    output_a_potential(f, nodes[i].potential);
  }
  for_each_source_list([&](_FIELD_SOURCE *s, int tag, _POTENTIAL **p) {
    put_int(f, tag);
    put_int(f, s->SERIES_NO);
    output_a_potential(f, *p);
  });
  for_each_power_supply_list([&](_POWER_SUPPLY *s) {
    put_int(f, MAP_TAG_POWER_SUPPLY);
    put_int(f, s->id);
    output_a_potential(f, s->potential);
  });
  // The handler writes its own tags. Its records must come before the end tag, where every reader
  // stops.
  if (network_map != nullptr) network_map->output(f);
  put_int(f, MAP_TAG_END);
}

// Takes the next list and a run of n entries from the pools; begin_potential_pools must have been
// called. An empty block gives null and uses no pool space. The space is checked before the
// cursors move: with 5 entries left, a list of 4 fits and leaves 1, and a following list of 2
// stops the run.
_POTENTIAL *input_a_potential(_FFILE *f) {
  int n = bin_check_count(f, bin_int(f), VARIABLE_RECORD_BYTES, MAX_VARIABLES_IN_A_LIST, "variable count of a list");
  if (n == 0) return nullptr;
  if (pool_lists_left < 1 || n > pool_entries_left)
    bin_mismatch(f, "its lists hold more than the %d lists and %d entries of its header", total_no_potentials,
                 total_no_variables);
  _POTENTIAL *p = potential_pointers++;
  pool_lists_left--;
  *p = _POTENTIAL{};
  p->count = n;
  p->variables = variable_pointers;
  variable_pointers += n;
  pool_entries_left -= n;
  for (int i = 0; i < n; i++) {
    _VARIABLE &v = p->variables[i];
    v.type = bin_int(f);
    v.no = bin_int(f);
    v.coefficient = bin_double(f);
    if (kind_with_unknown(v.type) && (v.no < 1 || v.no > number_limit))
      bin_mismatch(f, "equation number %d is not in 1 .. %d", v.no, number_limit);
    if (v.type == A_EDGE_SOURCE && (v.no < 1 || v.no > no_source_variables))
      bin_mismatch(f, "source variable %d is not in 1 .. %d", v.no, no_source_variables);
  }
  return p;
}

// Moves past the count and its entries without touching the pools, leaving the file at the next
// tag.
void skip_a_potential(_FFILE *f) {
  int n = bin_check_count(f, bin_int(f), VARIABLE_RECORD_BYTES, MAX_VARIABLES_IN_A_LIST, "variable count of a list");
  bin_skip(f, n * VARIABLE_RECORD_BYTES);
}

// The target t describes where edges and nodes go. Its arrays may be smaller than the mesh the map
// was written for, in which case its maps turn full positions into kept ones. Sources and supplies
// are found by their own numbers instead.
void read_potentials_map(_FFILE *f, const POTENTIALS_MAP_TARGET &t) {
  bin_begin(f);
  if (bin_left(f) < POTENTIALS_HEADER_BYTES) bin_mismatch(f, "it holds %ld bytes, less than its header", bin_left(f));
  int h[5];
  for (int &v : h) v = bin_int(f);
  bin_check_count(f, h[0], 0, -1, "unknown count");
  bin_check_count(f, h[1], 0, -1, "total unknown count");
  if (h[1] < h[0]) bin_mismatch(f, "total unknown count %d is below the field unknown count %d", h[1], h[0]);
  bin_check_count(f, h[2], 0, -1, "source variable count");
  bin_check_count(f, h[3], 4, -1, "list count");
  bin_check_count(f, h[4], VARIABLE_RECORD_BYTES, -1, "variable count");
  no_unknowns = h[0];
  total_no_unknowns = h[1];
  no_source_variables = h[2];
  total_no_potentials = h[3];
  total_no_variables = h[4];
  // Without sliding motion only the field unknowns count towards the total, yet the pools below
  // still get the file's own total as their limit. With 100 field unknowns and 103 in all, the
  // total becomes 100 while a current numbered 102 is still accepted.
  if (calculation.sliding_motion == 0) total_no_unknowns = no_unknowns;
  begin_potential_pools(t.lists >= 0 ? t.lists : total_no_potentials, t.entries >= 0 ? t.entries : total_no_variables,
                        h[1]);

  // The old pools are gone by now, so every pointer is cleared first. Owners whose records are
  // missing then end up with no list instead of a stale one.
  for (int i = 0; i < t.no_edges; i++) t.edges[i].potential = nullptr;
  for (int i = 0; i < t.no_nodes; i++) t.nodes[i].potential = nullptr;
  for_each_source_list([&](_FIELD_SOURCE *, int, _POTENTIAL **p) { *p = nullptr; });
  for_each_power_supply_list([&](_POWER_SUPPLY *s) { s->potential = nullptr; });

  // The next terminal surface of each surface-current source, the next node
  // entry of each potential-node source.
  std::unordered_map<const _FIELD_SOURCE *, int> next_surface, next_node;
  // The given numbers of the node-potential sources give their count.
  int given = 0;
  // Tells a map without such records, which leaves no_given_potentials as it was, from one whose
  // records hold no given value, which sets it to 0.
  bool given_records = false;
  // Keeps the largest number seen, so given values numbered 1, 3 and 2 yield a count of 3.
  auto note_given = [&](const _POTENTIAL *p) {
    given_records = true;
    for (int k = 0; p != nullptr && k < p->count; k++)
      if (p->variables[k].type == PHI_NODE_GIVEN && p->variables[k].no > given) given = p->variables[k].no;
  };
  for (;;) {
    int tag = bin_int(f);
    if (tag == MAP_TAG_END) break;
    switch (tag) {
      case MAP_TAG_SUFCUR: {
        _FIELD_SOURCE *s = pointer_of_field_source(bin_int(f));
        _CURRENT_FIX *fix = s->type == SOURCE_SUFCUR ? s->field.current_fix : nullptr;
        // The record names only the source, so its place among the source's records selects the
        // surface. The counter starts at 0 and is held by reference: the first record fills
        // surface 0, the second surface 1, and one more than fix->count stops the run.
        int &k = next_surface[s];
        if (fix == nullptr || k >= fix->count)
          bin_mismatch(f, "source %d has no terminal surface %d", s->SERIES_NO, k + 1);
        fix->fix_surfaces[k++].potential = input_a_potential(f);
        break;
      }
      case MAP_TAG_SURFACE_POTENTIAL:
      case MAP_TAG_TEMPSUF: {
        _FIELD_SOURCE *s = pointer_of_field_source(bin_int(f));
        _ELECTRIC_POTENTIAL_SURFACE *e = tag == MAP_TAG_SURFACE_POTENTIAL ? electric_potential_surface(s) : nullptr;
        // Within this case t is the thermal surface and hides the target of the same name.
        _THERMAL_BOUNDARY_SURFACE *t = tag == MAP_TAG_TEMPSUF ? thermal_boundary_surface(s) : nullptr;
        if (e == nullptr && (t == nullptr || t->type != 0))
          bin_mismatch(f, "source %d has no surface of a given value", s->SERIES_NO);
        _POTENTIAL *p = input_a_potential(f);
        (e != nullptr ? e->potential : t->data.temperature_given->potential) = p;
        note_given(p);
        break;
      }
      case MAP_TAG_POTENTIAL_NODE: {
        _FIELD_SOURCE *s = pointer_of_field_source(bin_int(f));
        _ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s);
        int &k = next_node[s];
        if (d == nullptr || k >= d->no_potential_nodes)
          bin_mismatch(f, "source %d has no potential node %d", s->SERIES_NO, k + 1);
        d->potential_nodes[k].potential = input_a_potential(f);
        // The counter moves on only here, after the list has been stored and its given numbers
        // noted for the same entry.
        note_given(d->potential_nodes[k++].potential);
        break;
      }
      case MAP_TAG_EDGE:
      case MAP_TAG_NODE: {
        const bool edge = tag == MAP_TAG_EDGE;
        int position = bin_int(f);
        // The position is checked against the size of the full mesh, which is also the length the
        // map must have, not against the size of the target array.
        int count = edge ? t.edge_positions : t.node_positions;
        if (position < 0 || position >= count) {
          if (edge)
            error_message("Edge number %d in file potentials is greater than no_edges %d\n", position, count);
          else
            error_message("Node number %d in file potentials is greater than no_nodes %d\n", position, count);
          EXIT(1);
        }
        const int *map = edge ? t.edge_map : t.node_map;
        // A negative map value marks an entity that was not kept; its block must still be passed
        // over so that the next tag is read correctly. With the map 0, -1, 1 the record of
        // position 1 is skipped and that of position 2 goes to the kept entity 1.
        const int k = map != nullptr ? map[position] : position;
        if (k < 0)
          skip_a_potential(f);
        else if (edge)
          t.edges[k].potential = input_a_potential(f);
        else
          t.nodes[k].potential = input_a_potential(f);
        break;
      }
      case MAP_TAG_SOURCE_CURRENT: {
        _FIELD_SOURCE *s = pointer_of_field_source(bin_int(f));
        _POTENTIAL *p = input_a_potential(f);
        *current_list_of(s, true) = p;
        break;
      }
      case MAP_TAG_MPOTSUF: {
        _FIELD_SOURCE *s = pointer_of_field_source(bin_int(f));
        _POTENTIAL **list = s->type == SOURCE_MPOTSUF ? mpotsuf_list_of(s) : nullptr;
        if (list == nullptr) bin_mismatch(f, "source %d has no surface potential", s->SERIES_NO);
        *list = input_a_potential(f);
        break;
      }
      case MAP_TAG_POWER_SUPPLY: {
        int id = bin_int(f);
        _POWER_SUPPLY *supply = pointer_of_power_supply(id);
        if (supply == nullptr) {
          error_message("Power_supply id_no %d is not found.\n", id);
          EXIT(1);
        }
        supply->potential = input_a_potential(f);
        break;
      }
      case MAP_TAG_NETWORK:
      case MAP_TAG_NETWORK_CAPACITANCE:
        if (network_map == nullptr) {
          error_message("*** Network element ID=%d cannot be found. Job is stopped.\n", bin_int(f));
          EXIT(1);
        }
        // Only the tag has been consumed, so the handler has to read the owner and the rest of the
        // record itself.
        network_map->input(f, tag);
        break;
      default:
        // Records of no source of this build: owner and block passed over.
        read_owner_and_skip(f);
        break;
    }
  }
  if (given_records) no_given_potentials = given;
  rewind_potential_pools();
}

void input_potentials(_FFILE *f) {
  // No maps are given, so positions in the file are positions in the arrays, and the -1 sizes make
  // the header's totals size the pools.
  read_potentials_map(f, {nodes, no_nodes, edges, no_edges, nullptr, nullptr, no_nodes, no_edges, -1, -1});
}

// Packs separately built lists into the pools by a round trip through the file. The lists must be
// written before they are freed and freed before the map is read, and list pointers taken before
// the call are no longer usable afterwards.
void compress_potentials() {
  ffile_open(ffile_potentials, "w");
  output_potentials(ffile_potentials);
  ffile_close(ffile_potentials);
  free_potentials();
  ffile_open(ffile_potentials, "r");
  input_potentials(ffile_potentials);
  bin_end(ffile_potentials);
  ffile_close(ffile_potentials);
}

// Walks the whole map without storing any list and leaves the file just behind the end tag, where
// a reader can go on. This works only because every record, network ones included, is an owner
// followed by one block.
int file_solutions_skip(_FFILE *f, int *no_unknowns_of_file) {
  bin_begin(f);
  bin_seek(f, 0);
  if (bin_left(f) < POTENTIALS_HEADER_BYTES) bin_mismatch(f, "it holds %ld bytes, less than its header", bin_left(f));
  *no_unknowns_of_file = bin_check_count(f, bin_int(f), 0, -1, "unknown count");
  int total = bin_check_count(f, bin_int(f), 0, -1, "total unknown count");
  // Passes over the three remaining header counts, 4 bytes each.
  bin_skip(f, 12);
  for (;;) {
    int tag = bin_int(f);
    if (tag == MAP_TAG_END) break;
    read_owner_and_skip(f);
  }
  return total;
}

// Must be called before values are carried over: the limits bound the indices into the old and the
// new solution arrays.
void set_old_solution_limits(int old_unknowns, int current_unknowns) {
  old_limit = old_unknowns;
  current_limit = current_unknowns;
}

// Pairs the old entries with this run's list by kind and exactly equal coefficient. Kind 1 copies
// real values, kind 3 puts real values into complex storage with a zero imaginary part, and
// otherwise complex values are copied. Returns 2 when an accepted old entry finds no partner, else
// 0; values set before such a conflict stay set. On each return the block has been consumed.
int set_new_potential_from_old(_FFILE *f, int kind, _POTENTIAL *list, double *old, double *values) {
  int m = bin_check_count(f, bin_int(f), VARIABLE_RECORD_BYTES, MAX_VARIABLES_IN_A_LIST, "variable count of a list");
  if (list == nullptr) {
    bin_skip(f, m * VARIABLE_RECORD_BYTES);
    return 0;
  }
  // The search position only moves forward, so both lists must hold their matching entries in the
  // same order and no entry of this run is used twice.
  int j = 0;
  for (int i = 0; i < m; i++) {
    int t = bin_int(f);
    int o = bin_int(f);
    double a = bin_double(f);
    bool accepted = t == A_EDGE || t == PHI_NODE || t == OMEGA_NODE || t == NETWORK_CHARGE || t == GAUGE_NODE;
    if (!accepted || (t == PHI_NODE && initial_solution_type == 2)) continue;
    while (j < list->count && !(list->variables[j].type == t && list->variables[j].coefficient == a)) j++;
    if (j >= list->count) {
      // The current entry is already read, so m - i - 1 remain: with m = 4 and i = 1, two are
      // skipped.
      bin_skip(f, (m - i - 1) * VARIABLE_RECORD_BYTES);
      return 2;
    }
    int e = list->variables[j].no;
    if (o < 1 || o > old_limit) bin_mismatch(f, "equation number %d is not in 1 .. %d", o, old_limit);
    if (e < 1 || e > current_limit) bin_mismatch(f, "the run's equation number %d is not in 1 .. %d", e, current_limit);
    if (kind == 1) {
      values[e - 1] = old[o - 1];
    } else if (kind == 3) {
      values[2 * e - 2] = old[o - 1];
      values[2 * e - 1] = 0.0;
    } else {
      // Complex values are stored as pairs and equation numbers start at 1, so equation 3 has its
      // real part at index 4 and its imaginary part at index 5.
      values[2 * e - 2] = old[2 * o - 2];
      values[2 * e - 1] = old[2 * o - 1];
    }
    j++;
  }
  return 0;
}

namespace {

// Reads the block of current variables of an old map: v receives the sum of
// coefficient x old value over its entries, or with first_only the old value
// of its first entry alone. 0 for an empty block, 2 when an entry read is not
// a current (a conflict), else 1.
int old_current_of_block(_FFILE *f, int kind, const double *old, bool first_only, double *v) {
  const int m =
      bin_check_count(f, bin_int(f), VARIABLE_RECORD_BYTES, MAX_VARIABLES_IN_A_LIST, "variable count of a list");
  v[0] = v[1] = 0.0;
  int result = m == 0 ? 0 : 1;
  for (int i = 0; i < m; i++) {
    const int t = bin_int(f);
    const int o = bin_int(f);
    const double a = bin_double(f);
    // The entry is read before this test, so the block is consumed to its end even after a
    // conflict or when only the first entry matters.
    if (result == 2 || (first_only && i > 0)) continue;
    if (t != CIRCUIT_CURRENT) {
      result = 2;
      continue;
    }
    if (o < 1 || o > old_limit) bin_mismatch(f, "equation number %d is not in 1 .. %d", o, old_limit);
    // In the summing case, entries of weight 0.5 on old values 2 and 4 give 3; with first_only the
    // weight is ignored and the result is 2.
    const double c = first_only ? 1.0 : a;
    v[0] += c * (kind == 2 ? old[2 * o - 2] : old[o - 1]);
    if (kind == 2) v[1] += c * old[2 * o - 1];
  }
  return result;
}

// Equation number e of this run (0: none) takes the old current v.
void put_old_current(_FFILE *f, int kind, int e, const double *v, double *values) {
  if (e == 0) return;
  if (e < 1 || e > current_limit) bin_mismatch(f, "the run's equation number %d is not in 1 .. %d", e, current_limit);
  if (kind == 1) {
    values[e - 1] = v[0];
  } else {
    values[2 * e - 2] = v[0];
    // For a real old solution v[1] was left at 0, so the imaginary part is cleared.
    values[2 * e - 1] = v[1];
  }
}

}  // namespace

// Uses the first entry of each list alone, without its coefficient. Returns 0 when the value was
// placed or the old block was empty, 1 when this run has no list for it and the caller finds the
// value in v, and 2 on a conflict. v needs room for two doubles.
int set_supply_current_from_old(_FFILE *f, int kind, const _POTENTIAL *list, double *old, double *values,
                                double *v) {
  const int result = old_current_of_block(f, kind, old, true, v);
  if (result != 1) return result;
  if (list == nullptr || list->count == 0) return 1;
  put_old_current(f, kind, list->variables[0].no, v, values);
  return 0;
}

// Here the weighted sum of the old block goes to a single unknown. An empty block leaves values
// unchanged and counts as success, as does unknown 0, which has no place to store the current.
int set_network_current_from_old(_FFILE *f, int kind, int unknown, double *old, double *values) {
  double v[2];
  const int result = old_current_of_block(f, kind, old, false, v);
  if (result == 2) return 2;
  if (result == 1) put_old_current(f, kind, unknown, v, values);
  return 0;
}

// On false nothing has been read from the file, so the caller still has the rest of the record to
// pass over. The restore handler is optional even when the other network handlers are installed.
bool restore_network_record(_FFILE *f, int tag, int kind, double *old, double *values) {
  if (network_map == nullptr || network_map->restore == nullptr) return false;
  network_map->restore(f, tag, kind, old, values);
  return true;
}
