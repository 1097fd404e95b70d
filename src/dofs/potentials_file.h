// The potentials map "potentials": every variable list of the run (edges,
// nodes, field sources, circuit and network elements) with the counts that
// size the system. The same map heads every solution file.
//
// Layout (little-endian, no padding): five int32 counts (no_unknowns,
// total_no_unknowns, no_source_variables, total_no_potentials,
// total_no_variables), then records of int32 tag, int32 owner and variable
// blocks (int32 n, then n x {int32 type, int32 number, float64 coefficient})
// up to the end tag 9.
//
// Reading rebuilds the lists in two compact pools sized by the header. The
// reader checks every count against the bytes left in the file and against
// the header, every position and equation number against its range; a file
// that does not fit stops the run with a message naming it.
#pragma once

#include <functional>

struct _FFILE;
struct _POTENTIAL;
struct _VARIABLE;
struct _NODE;
struct _EDGE;
struct _FIELD_SOURCE;

enum {
  MAP_TAG_EDGE = 0,
  MAP_TAG_NODE = 1,
  MAP_TAG_SUFCUR = 2,
  MAP_TAG_SURFACE_POTENTIAL = 3,
  MAP_TAG_SOURCE_CURRENT = 4,
  MAP_TAG_POWER_SUPPLY = 5,
  MAP_TAG_NETWORK = 6,
  MAP_TAG_NETWORK_CAPACITANCE = 7,
  MAP_TAG_END = 9,
  MAP_TAG_TEMPSUF = 10,
  MAP_TAG_MPOTSUF = 11,
  MAP_TAG_POTENTIAL_NODE = 12,
};

constexpr long POTENTIALS_HEADER_BYTES = 20;
constexpr long VARIABLE_RECORD_BYTES = 16;

extern int total_no_unknowns;
extern int total_no_potentials;
// The compact pools of the lists read from a map (cursors while reading).
extern _POTENTIAL *potential_pointers;
extern _VARIABLE *variable_pointers;

void count_potentials();
void output_potentials(_FFILE *file);
// Where the lists of a map go: the node and edge arrays (cleared first), the
// map's node and edge positions (0 .. node_positions - 1, ...) to array
// indices (-1: not kept, the list is passed over; null: the same index), and
// the pool sizes (-1: the map header's counts).
struct POTENTIALS_MAP_TARGET {
  _NODE *nodes;
  int no_nodes;
  _EDGE *edges;
  int no_edges;
  const int *node_map, *edge_map;
  int node_positions, edge_positions;
  int lists, entries;
};
// The one reader of a map: header, then every record into the target and the
// field sources' lists (the counts of the header become the run's).
void read_potentials_map(_FFILE *file, const POTENTIALS_MAP_TARGET &target);
// The map of the current mesh.
void input_potentials(_FFILE *file);
void compress_potentials();
void output_a_potential(_FFILE *file, _POTENTIAL *p);
_POTENTIAL *input_a_potential(_FFILE *file);
void skip_a_potential(_FFILE *file);
int file_solutions_skip(_FFILE *file, int *no_unknowns_of_file);
// Maps one block of an old map onto a current list (kind 1 real, 2 complex
// values, 3 real old values into the real parts of complex ones); 2 on a
// conflict, else 0. Old numbers are checked against the
// old unknown count and current numbers against the current one (set by
// set_old_solution_limits).
int set_new_potential_from_old(_FFILE *file, int kind, _POTENTIAL *list, double *old, double *values);
void set_old_solution_limits(int old_unknowns, int current_unknowns);
// The block of a circuit supply in an old map holds its one current
// variable (CIRCUIT_CURRENT): v (two values) receives its old value, which
// also goes to the first unknown of list (the supply's current unknown in
// this run). Returns 0, 1 when list has no unknown (nothing written), 2
// when the old block's first variable is not a current (a conflict).
int set_supply_current_from_old(_FFILE *file, int kind, const _POTENTIAL *list, double *old, double *values,
                                double *v);
// The block of a network element in an old map holds its current over the
// old loop currents: their sum (coefficient x old value) goes to equation
// number unknown of this run (0: none, the block is only checked). Returns
// 2 when a variable of the block is not a current (a conflict), else 0.
int set_network_current_from_old(_FFILE *file, int kind, int unknown, double *old, double *values);
// A network record (tag 6 or 7) of an old map after its tag, through the
// network's restore handler; false, nothing read, when none is set.
bool restore_network_record(_FFILE *file, int tag, int kind, double *old, double *values);
// Releases the pools of the last map read.
void free_potential_pools();
// New pools of the given sizes for lists read one by one with
// input_a_potential (equation numbers up to number_limit); the cursors go
// back to the pools' starts with rewind_potential_pools.
void begin_potential_pools(int lists, int entries, int number_limit);
void rewind_potential_pools();

// Every variable list of a field source that the map carries, with its tag
// (MAP_TAG_SOURCE_CURRENT or MAP_TAG_MPOTSUF).
void for_each_source_list(const std::function<void(_FIELD_SOURCE *, int, _POTENTIAL **)> &f);

// The circuit network's lists (records of tags 6 and 7) belong to a folder
// above this one, which installs its handlers while a network exists (null:
// none). Without them a map carries no network record, and a network record
// met in a file stops the run as an unknown network element.
struct NetworkMapHandlers {
  int (*count)(int *no_variables);  // lists, and their entries into *no_variables
  void (*output)(_FFILE *file);     // every record of tags 6 and 7
  void (*input)(_FFILE *file, int tag);  // one record after its tag
  // One record of an old map after its tag, at a restart: the old values
  // (kind as in set_new_potential_from_old) onto the network's unknowns.
  void (*restore)(_FFILE *file, int tag, int kind, double *old, double *values);
};
void set_network_map_handlers(const NetworkMapHandlers *handlers);
// The network's lists in a map (0 without a network) and their entries.
int network_map_lists(int *no_variables);
