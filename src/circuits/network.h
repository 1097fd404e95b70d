// The circuit network: two-terminal elements (resistors, inductors,
// capacitors, sources, switches, nonlinear elements, coil series of the field
// model) between numbered nodes, its spanning forest and tie-sets.
//
// Signs: an element's current flows from node1 to node2 through the element;
// its voltage is the potential of node2 minus that of node1 (a resistor
// carrying I has V = -R I, a voltage source V = f(t)). A loop is traversed in
// the direction of its independent element's current; Kirchhoff's voltage law
// is: the sum over the loop of coefficient times element voltage is 0.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dofs/variables.h"

struct _FIELD_SOURCE;
struct _TIME_EVOLUTION;
struct _XY_TABLE;
struct NetworkSwitch;
struct _NONLINEAR_NETWORK_ELEMENT;

enum {
  NETWORK_R = 0,
  NETWORK_L = 1,
  NETWORK_C = 2,
  NETWORK_FEM = 3,
  NETWORK_VPS = 4,
  NETWORK_CPS = 5,
  NETWORK_NONLINEAR = 6,
  NETWORK_SWITCH = 9,
  NETWORK_VR = 10,
};

enum : unsigned char {
  NETWORK_INDEPENDENT = 0x01,
  NETWORK_TRACED = 0x02,
  NETWORK_INITIAL_CURRENT = 0x04,
  NETWORK_IN_ROTOR = 0x08,
  NETWORK_PRINT = 0x10,
};

// The marker of an initial voltage that was not given.
constexpr double NETWORK_UNSET_VOLTAGE = 1e30;

struct _NETWORK_ELEMENT;

// One term of a signed sum over elements; coefficients are +1 or -1.
struct _NETWORK_DEPENDENCE {
  _NETWORK_ELEMENT *element;
  double coefficient;
};

struct _NETWORK_NODE {
  int group = 0;
  int ID = 0;
  int index = 0;
  std::vector<_NETWORK_ELEMENT *> incident_elements;  // only while the forest is traced
  // The tree branch through which the node was reached, the node at its
  // other end and the branch's sign in the node's voltage (null at a root).
  _NETWORK_ELEMENT *tree_branch = nullptr;
  _NETWORK_NODE *tree_parent = nullptr;
  double tree_coefficient = 0.0;
};

// The node's voltage against the root of its tree as a signed sum of tree
// branch voltages (the node's own branch first).
std::vector<_NETWORK_DEPENDENCE> voltage_dependence(const _NETWORK_NODE *node);

struct _NETWORK_ELEMENT {
  int ID = 0;
  int index = 0;           // 0-based order of reading
  int unknown_index = -1;  // own loop-current unknown (independent, not a current source)
  _NETWORK_NODE *node1 = nullptr;
  _NETWORK_NODE *node2 = nullptr;
  _NETWORK_ELEMENT *parent_at_node2 = nullptr;
  _NETWORK_ELEMENT *parent_at_node1 = nullptr;
  std::vector<_NETWORK_DEPENDENCE> dependence_list;  // current = sum of coefficient x independent current
  int type = NETWORK_R;
  std::vector<_VARIABLE> current_potential;  // the current over the loop unknowns; empty: none
  double current = 0.0;                      // A (real part in AC runs)
  double voltage = 0.0;                      // V (real part); right-hand-side scratch of the equations
  double flux = 0.0;                         // Wb, L and FEM elements
  double current_rate = 0.0;                 // A/s
  double current_im = 0.0;
  double voltage_im = 0.0;
  double INITIAL_VOLTAGE = 0.0;  // SETV; NETWORK_UNSET_VOLTAGE when not given
  // Type data.
  double value = 0.0;                 // RESISTANCE (R), INDUCTANCE (L), CAPACITANCE (C)
  _VARIABLE voltage_potential{};      // capacitor voltage unknown (no = 0: none)
  _FIELD_SOURCE *source = nullptr;    // FEM: the coil series
  int time_id = 0;                    // VPS, CPS, VR: TIME_ID of the card
  _TIME_EVOLUTION *evolution = nullptr;  // the time function it names (null: none)
  NetworkSwitch *network_switch = nullptr;
  _NONLINEAR_NETWORK_ELEMENT *law = nullptr;
  unsigned char flags = 0;

  bool independent() const { return (flags & NETWORK_INDEPENDENT) != 0; }
  bool has_current_potential() const { return !current_potential.empty(); }
};

struct _MUTUAL_INDUCTANCE {
  double MUTUAL_INDUCTANCE = 0.0;  // H
  _NETWORK_ELEMENT *element1 = nullptr;
  _NETWORK_ELEMENT *element2 = nullptr;
};

struct _NETWORK {
  int no_nodes = 0;
  int no_elements = 0;
  int no_unknown_elements = 0;
  int no_independent_elements = 0;
  int time_dependent = 0;  // a SWITCH or VR element exists
  int topology_built = 0;
  // Nodes in order of creation (the node of NODE1 before that of NODE2).
  std::vector<std::unique_ptr<_NETWORK_NODE>> nodes;
  std::unordered_map<int, _NETWORK_NODE *> node_by_ID;
  // Elements in card order (by index).
  std::vector<std::unique_ptr<_NETWORK_ELEMENT>> elements;
  std::vector<_NETWORK_ELEMENT *> independent_elements;  // card order
  std::vector<_MUTUAL_INDUCTANCE> mutual_inductance_list;  // newest card first
  std::vector<_MUTUAL_INDUCTANCE> transformer_list;        // newest card first; read by no equation
  std::vector<_XY_TABLE *> xy_table;                       // tables of the last TABLE card
  int no_xy_tables = 0;
  std::vector<_XY_TABLE *> retired_xy_tables;  // of earlier TABLE cards, no longer found
  int no_FEM_cards = 0;
  int total_unknowns = -1;  // field and network unknowns once the network's are appended
};

extern _NETWORK *network;  // null without a NETWORK block
extern int network_on;
extern int no_NETWORK;

// A new empty network (replacing any earlier one) and its release.
_NETWORK *create_network();
void free_network();

// Element and node construction, as the reader does it.
_NETWORK_ELEMENT *new_network_element(int id, int type);
void set_nodes_to_element(_NETWORK_ELEMENT *element, int node1, int node2);

// Topology, once in pre-processing: forest, tie-sets, print on file, loop
// and singularity checks, rotor marks (rotor marks only when asked).
void construct_network(FILE *file, bool mark_rotor);
void identify_network_tree_structure();
void set_element_dependency();
void output_network(FILE *file);
// The tie-set matrix, no_independent_elements rows by no_elements columns,
// stored column by column.
std::vector<double> make_tieset_matrix();
void print_tieset_matrix(FILE *file);
void search_network_connection_to_rotor();
void check_network_ids();
_NETWORK_ELEMENT *get_network_element_with_ID(int id);
void set_time_evolution_to_network();
// The independent element's position (0-based) in independent_elements, or -1.
int independent_position(const _NETWORK_ELEMENT *e);

// Lines of the NETWORK block whose first word is no keyword of the block:
// the reader skips them (with a warning); the stops of an incomplete network
// name them, since a misspelt element keyword leaves its nodes unconnected.
struct NetworkSkippedLine {
  std::string word;
  int line;
};
extern std::vector<NetworkSkippedLine> network_skipped_lines;
// The lines naming the skipped lines for a stop; empty when none was skipped.
std::string network_skipped_note();
