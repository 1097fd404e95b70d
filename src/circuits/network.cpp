/*
 * Turns a list of two-node elements into loop equations: a spanning tree is traced through the
 * nodes, the elements left off it become the independent loop currents, and each element's current
 * is written as a signed sum of them in its dependence_list. Everything works on the one global
 * network, which create_network makes and free_network releases. Elements are added and given
 * their nodes first; then construct_network traces the tree, builds the dependences, prints them,
 * stops on networks that cannot be solved and, if asked, marks what is tied to the rotor. The
 * later steps read groups, indices and parents left by the earlier ones, so their order is fixed.
 */
#include "circuits/network.h"

#include <algorithm>

#include "circuits/network_map.h"
#include "circuits/network_switch.h"
#include "circuits/nonlinear_network_element.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/table.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

// Null until create_network runs. Several functions below test for null, but the building and
// printing ones use it directly and need an existing network.
_NETWORK *network = nullptr;
int network_on = 0;
int no_NETWORK = 0;

std::vector<NetworkSkippedLine> network_skipped_lines;

// Returns an empty string when nothing was skipped, so the stops below can test it and append the
// note to their own message.
std::string network_skipped_note() {
  if (network_skipped_lines.empty()) return std::string();
  std::string text = " The NETWORK block has lines that were skipped because their first word is no keyword of the "
                     "block (R, L, C, FEM, VPS, CPS, CPS1, D1, D2, EQ, TAB, VR, SWITCH, M, TR, SETV, SETI, TABLE, "
                     "END):";
  for (const NetworkSkippedLine &l : network_skipped_lines)
    text += " \"" + l.word + "\" in line " + std::to_string(l.line) + ";";
  // Each entry ends in a semicolon; the last one is turned into a full stop before the closing
  // sentence.
  text.back() = '.';
  return text + " Their elements are not in the network.\n";
}

namespace {

// The flush puts the text in the file before the EXIT that follows in the callers. A null file is
// allowed and prints nothing.
void stop_on_print(FILE *file, const char *text) {
  if (file != nullptr) {
    fputs(text, file);
    fflush(file);
  }
}

// "Add (e, s) to a list": a second entry for e sums into the first and
// leaves the list when the sum is exactly 0.
void add_dependence(std::vector<_NETWORK_DEPENDENCE> &list, _NETWORK_ELEMENT *e, double s) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->element == e) {
      // The exact comparison with zero is sound because the callers add only 1 or -1. A branch met
      // with +1 on one side of a loop and -1 on the other drops out this way.
      it->coefficient += s;
      if (it->coefficient == 0.0) list.erase(it);
      return;
    }
  // New entries go to the front. As set_element_dependency walks the elements from newest to
  // oldest, the lists end up in the order of the elements.
  list.insert(list.begin(), {e, s});
}

// The depth-first trace of one tree from root, without recursion: each frame
// is a node, the branch through which it was reached and the next position
// in its incident list.
void trace_tree(_NETWORK_NODE *root) {
  struct Frame {
    _NETWORK_NODE *node;
    _NETWORK_ELEMENT *parent;
    size_t next;
  };
  std::vector<Frame> stack{{root, nullptr, 0}};
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next >= f.node->incident_elements.size()) {
      stack.pop_back();
      continue;
    }
    _NETWORK_NODE *n = f.node;
    _NETWORK_ELEMENT *p = f.parent;
    // The position advances before a push, so when the deeper frame is popped this node goes on
    // with its next element.
    _NETWORK_ELEMENT *e = n->incident_elements[f.next++];
    _NETWORK_NODE *a = e->node1, *b = e->node2;
    // Every node starts in a group of its own, and joined nodes take the group of the root.
    // Different groups therefore mean that the far node is not in this tree yet.
    const int ga = a->group, gb = b->group;
    if (ga != gb && (e->flags & (NETWORK_TRACED | NETWORK_INDEPENDENT)) == 0) {
      // A tree branch: the far end joins this tree.
      a->group = b->group = n->group;
      e->flags = static_cast<unsigned char>((e->flags & ~NETWORK_INDEPENDENT) | NETWORK_TRACED);
      _NETWORK_NODE *far = n == a ? b : a;
      double c;
      if (n == a) {
        // The parent is stored at the end nearer the root and the other end is cleared. A branch
        // that touches the root gets null at both ends, which is where trace_tree_in_inverse
        // stops.
        e->parent_at_node1 = p;
        e->parent_at_node2 = nullptr;
        c = 1.0;
      } else {
        e->parent_at_node2 = p;
        e->parent_at_node1 = nullptr;
        c = -1.0;
      }
      far->tree_branch = e;
      far->tree_parent = n;
      far->tree_coefficient = c;
      stack.push_back({far, e, 0});  // f may move: not used below
      continue;
    }
    // An untraced element within one group closes a loop and becomes independent. An independent
    // element is met from both ends, and each visit records the parent at that end. A tree branch
    // seen again from its far end fits neither condition and is passed over.
    if ((ga == gb && (e->flags & NETWORK_TRACED) == 0) || (e->flags & NETWORK_INDEPENDENT) != 0) {
      e->flags |= NETWORK_INDEPENDENT | NETWORK_TRACED;
      if (n == e->node1)
        e->parent_at_node1 = p;
      else
        e->parent_at_node2 = p;
    }
  }
}

// Adds e with coefficient s to the branches from t up to the root of its tree.
void trace_tree_in_inverse(_NETWORK_ELEMENT *e, _NETWORK_ELEMENT *t, double s) {
  // The branch t itself is not entered here; the caller must have added it already. The sign flips
  // when two neighbouring branches both end, or both start, at their shared node, since a current
  // running through then goes along one and against the other.
  while (t != nullptr) {
    _NETWORK_ELEMENT *q;
    if (t->parent_at_node2 != nullptr) {
      q = t->parent_at_node2;
      if (q->node2 == t->node2) s = -s;
    } else if (t->parent_at_node1 != nullptr) {
      q = t->parent_at_node1;
      if (q->node1 == t->node1) s = -s;
    } else {
      return;
    }
    add_dependence(q->dependence_list, e, s);
    t = q;
  }
}

// A network in which some loop current or node is not determined: a loop
// that holds only voltage sources, or a node that one element alone reaches.
void check_singular_network(FILE *file) {
  char text[300];
  // Counts element ends per node, so an element with both ends on one node counts twice there. The
  // arrays are addressed by the index that identify_network_tree_structure gives out, not by the
  // position in the nodes list.
  std::vector<int> count(network->nodes.size(), 0);
  std::vector<_NETWORK_ELEMENT *> last(network->nodes.size(), nullptr);
  for (auto &e : network->elements)
    for (_NETWORK_NODE *n : {e->node1, e->node2}) {
      count[n->index]++;
      last[n->index] = e.get();
    }
  for (auto &np : network->nodes)
    if (count[np->index] == 1) {
      snprintf(text, sizeof(text),
               "-- The network node %d is connected only to the element ( ID=%d ): the node floats. Job is "
               "stopped!\n",
               np->ID, last[np->index]->ID);
      stop_on_print(file, text);
      error_message("%s", text);
      if (!network_skipped_note().empty()) error_message("%s", network_skipped_note().c_str());
      EXIT(1);
    }
  // Loops on which some element is not a voltage source.
  std::vector<char> limited(network->elements.size(), 0);
  // Each element other than a voltage source marks every loop it lies on. A loop current left
  // unmarked passes through voltage sources alone, for example two of them in parallel, and
  // nothing limits it. Current sources are exempt because their current is given.
  for (auto &e : network->elements)
    if (e->type != NETWORK_VPS)
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list) limited[d.element->index] = 1;
  for (_NETWORK_ELEMENT *x : network->independent_elements)
    if (x->type != NETWORK_CPS && limited[x->index] == 0) {
      snprintf(text, sizeof(text),
               "-- The loop of the network element ( ID=%d ) holds only voltage sources: its current is not "
               "determined. Job is stopped!\n",
               x->ID);
      stop_on_print(file, text);
      error_message("%s", text);
      if (!network_skipped_note().empty()) error_message("%s", network_skipped_note().c_str());
      EXIT(1);
    }
}

}  // namespace

std::vector<_NETWORK_DEPENDENCE> voltage_dependence(const _NETWORK_NODE *node) {
  std::vector<const _NETWORK_NODE *> path;
  // The root has no tree branch, so its path is empty and so is its list.
  for (const _NETWORK_NODE *n = node; n != nullptr && n->tree_branch != nullptr; n = n->tree_parent) path.push_back(n);
  // Down from the root: each node lists its own branch, then its parent's
  // list in reverse.
  std::vector<_NETWORK_DEPENDENCE> list;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    std::vector<_NETWORK_DEPENDENCE> next{{(*it)->tree_branch, (*it)->tree_coefficient}};
    // The reversal changes the order of the entries, not their signs. For branches 1, 2, 3 counted
    // from the root the list grows as 1, then 2 1, then 3 1 2.
    next.insert(next.end(), list.rbegin(), list.rend());
    list = std::move(next);
  }
  return list;
}

_NETWORK *create_network() {
  // An existing network is released first, so pointers into its elements and nodes are no longer
  // valid after this call.
  free_network();
  network = new _NETWORK();
  attach_network_to_potentials_map(true);
  return network;
}

void free_network() {
  if (network == nullptr) return;
  // Switches, laws and tables are held by plain pointers and must be deleted before the network;
  // its elements and nodes go with it through their unique pointers.
  for (auto &e : network->elements) {
    delete_network_switch(e->network_switch);
    delete_nonlinear_network_element(e->law);
  }
  for (_XY_TABLE *&t : network->xy_table) delete_xy_table(&t);
  for (_XY_TABLE *&t : network->retired_xy_tables) delete_xy_table(&t);
  delete network;
  network = nullptr;
  attach_network_to_potentials_map(false);
}

_NETWORK_ELEMENT *new_network_element(int id, int type) {
  auto e = std::make_unique<_NETWORK_ELEMENT>();
  e->ID = id;
  e->type = type;
  // The index equals the position in the elements list because both grow by one here.
  // check_singular_network and make_tieset_matrix use the two interchangeably as array positions
  // or columns.
  e->index = network->no_elements++;
  network->elements.push_back(std::move(e));
  // The pointer stays valid while more elements are added, since the list holds unique pointers
  // and only these move.
  return network->elements.back().get();
}

void set_nodes_to_element(_NETWORK_ELEMENT *element, int node1, int node2) {
  auto node = [](int id) {
    // A null slot means an id not seen before. The slot is held by reference, so the new node is
    // stored in it and later elements with the same id share that node.
    _NETWORK_NODE *&n = network->node_by_ID[id];
    if (n == nullptr) {
      network->nodes.push_back(std::make_unique<_NETWORK_NODE>());
      n = network->nodes.back().get();
      n->ID = id;
      network->no_nodes++;
    }
    return n;
  };
  element->node1 = node(node1);
  element->node2 = node(node2);
}

void identify_network_tree_structure() {
  // Nodes are numbered newest first.
  const int n = static_cast<int>(network->nodes.size());
  for (int k = 0; k < n; k++) {
    _NETWORK_NODE *node = network->nodes[n - 1 - k].get();
    // With three nodes the last one made gets 0 and the first one 2. Equal group and index at the
    // start put each node in a group of its own.
    node->group = node->index = k;
    node->tree_branch = nullptr;
    node->tree_parent = nullptr;
    node->incident_elements.clear();
  }
  for (auto &e : network->elements) {
    e->node1->incident_elements.push_back(e.get());
    // An element with both ends on one node is listed once, so the trace meets it a single time.
    if (e->node2 != e->node1) e->node2->incident_elements.push_back(e.get());
  }
  for (auto &e : network->elements) {
    // Only the marks of the trace are cleared, which lets the structure be built again; other
    // flags of the element remain.
    e->flags &= static_cast<unsigned char>(~(NETWORK_INDEPENDENT | NETWORK_TRACED));
    e->parent_at_node1 = e->parent_at_node2 = nullptr;
    // The current of these elements has to be a loop current in its own right, so they are kept
    // off the tree before the trace starts.
    if (e->type == NETWORK_CPS || (e->type == NETWORK_VPS && (e->flags & NETWORK_INITIAL_CURRENT) != 0))
      e->flags |= NETWORK_INDEPENDENT;
  }
  // Roots: node1 of the newest element not traced yet.
  for (auto it = network->elements.rbegin(); it != network->elements.rend(); ++it)
    if (((*it)->flags & NETWORK_TRACED) == 0) trace_tree((*it)->node1);
  // The incident lists serve the trace alone; another call fills them afresh.
  for (auto &node : network->nodes) node->incident_elements = {};
}

void set_element_dependency() {
  network->no_independent_elements = 0;
  network->independent_elements.clear();
  for (auto &e : network->elements) e->dependence_list.clear();
  // Walking backwards and inserting at the front leaves independent_elements in the order of the
  // elements list.
  for (auto it = network->elements.rbegin(); it != network->elements.rend(); ++it) {
    _NETWORK_ELEMENT *e = it->get();
    if (!e->independent()) continue;
    network->no_independent_elements++;
    network->independent_elements.insert(network->independent_elements.begin(), e);
    add_dependence(e->dependence_list, e, 1.0);
    if (_NETWORK_ELEMENT *q = e->parent_at_node2) {
      // Two elements that both end at the shared node carry the loop current in opposite
      // directions. For elements 1 (A-B), 2 (B-C) and 3 (C-A), element 3 is independent and 1 and
      // 2 both get +1; with 2 given as (C-B) it gets -1.
      const double s = q->node2 == e->node2 ? -1.0 : 1.0;
      add_dependence(q->dependence_list, e, s);
      trace_tree_in_inverse(e, q, s);
    }
    // Both walks run up to the root, not just to where they meet. The branches above the meeting
    // point get opposite signs from the two walks and cancel in add_dependence.
    if (_NETWORK_ELEMENT *q = e->parent_at_node1) {
      const double s = q->node1 == e->node1 ? -1.0 : 1.0;
      add_dependence(q->dependence_list, e, s);
      trace_tree_in_inverse(e, q, s);
    }
  }
  int k = 0;
  for (auto &e : network->elements) e->unknown_index = -1;
  // A current source keeps -1 because its current is given. Independent elements of types R, CPS
  // and L, in that order, get 0, -1 and 1, and the count of unknowns is 2.
  for (_NETWORK_ELEMENT *e : network->independent_elements)
    if (e->type != NETWORK_CPS) e->unknown_index = k++;
  network->no_unknown_elements = k;
}

int independent_position(const _NETWORK_ELEMENT *e) {
  const auto &v = network->independent_elements;
  auto it = std::find(v.begin(), v.end(), e);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

std::vector<double> make_tieset_matrix() {
  const int rows = network->no_independent_elements;
  // Stored by columns: one row per independent element, one column per element. With 2 rows, row 1
  // of column 3 is at 1 + 3 x 2 = 7.
  std::vector<double> m(static_cast<size_t>(rows) * network->elements.size(), 0.0);
  for (size_t j = 0; j < network->elements.size(); j++)
    for (const _NETWORK_DEPENDENCE &d : network->elements[j]->dependence_list) {
      const int i = independent_position(d.element);
      if (i >= 0) m[static_cast<size_t>(i) + j * rows] = d.coefficient;
    }
  return m;
}

void print_tieset_matrix(FILE *file) {
  const std::vector<double> m = make_tieset_matrix();
  const int rows = network->no_independent_elements;
  fprintf(file, "      ");
  for (auto &e : network->elements) fprintf(file, "%5d", e->ID);
  fprintf(file, "\n");
  for (int i = 0; i < rows; i++) {
    fprintf(file, "%5d:", network->independent_elements[i]->ID);
    for (size_t j = 0; j < network->elements.size(); j++) fprintf(file, "%5.0f", m[i + j * rows]);
    fprintf(file, "\n");
  }
}

void output_network(FILE *file) {
  if (file != nullptr) {
    fprintf(file, "******* Network structure ********************************************************\n");
    fprintf(file, "Number of independent elements = %d\n", network->no_independent_elements);
    fprintf(file, "Independent elements \n          No.      ID \n");
    int k = 1;
    for (_NETWORK_ELEMENT *e : network->independent_elements) fprintf(file, "       %5d   %5d \n", k++, e->ID);
    fprintf(file, "Node voltage dependences\n");
    fprintf(file, "  Node ID: Element IDs\n");
    for (auto it = network->nodes.rbegin(); it != network->nodes.rend(); ++it) {
      fprintf(file, "    %5d;", (*it)->ID);
      for (const _NETWORK_DEPENDENCE &d : voltage_dependence(it->get()))
        fprintf(file, "%s %5d  ", d.coefficient > 0.0 ? " +" : " -", d.element->ID);
      fprintf(file, "\n");
    }
    fprintf(file, " Element dependences \n");
    print_tieset_matrix(file);
    fprintf(file, "**********************************************************************************\n");
  }
  // This test runs even when there is no file to print to. An element forced off the tree, such as
  // a current source, may join two separate trees; its ends then keep different groups and no path
  // leads its current back.
  for (_NETWORK_ELEMENT *e : network->independent_elements)
    if (e->node1->group != e->node2->group) {
      char text[200];
      snprintf(text, sizeof(text), "-- The network element ( ID=%d ) does not close a loop. Job is stopped!\n", e->ID);
      stop_on_print(file, text);
      error_message("%s", text);
      if (!network_skipped_note().empty()) error_message("%s", network_skipped_note().c_str());
      EXIT(1);
    }
}

void construct_network(FILE *file, bool mark_rotor) {
  identify_network_tree_structure();
  set_element_dependency();
  output_network(file);
  check_singular_network(file);
  if (mark_rotor) search_network_connection_to_rotor();
  // Set last, so it is reached only after both stops have been passed.
  network->topology_built = 1;
}

// The marks run through the loops and the couplings until nothing changes.
void search_network_connection_to_rotor() {
  // Old marks are cleared first, and the search then starts from the FEM elements whose source
  // lies in the rotor.
  for (auto &e : network->elements) {
    e->flags &= static_cast<unsigned char>(~NETWORK_IN_ROTOR);
    if (e->type == NETWORK_FEM && e->source != nullptr && e->source->IN_ROTOR != 0) e->flags |= NETWORK_IN_ROTOR;
  }
  // Marks are only ever added and a pass without a new one ends the loop, so it finishes after at
  // most one pass more than there are elements.
  for (bool changed = true; changed;) {
    changed = false;
    auto mark = [&](_NETWORK_ELEMENT *e) {
      if ((e->flags & NETWORK_IN_ROTOR) == 0) {
        e->flags |= NETWORK_IN_ROTOR;
        changed = true;
      }
    };
    // A marked element marks the loop currents it carries, and the next loop marks every element
    // on a marked loop. A mark thus spreads over neighbouring loops that share an element.
    for (auto &e : network->elements)
      if (e->flags & NETWORK_IN_ROTOR)
        for (const _NETWORK_DEPENDENCE &d : e->dependence_list) mark(d.element);
    for (auto &e : network->elements)
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element->flags & NETWORK_IN_ROTOR) mark(e.get());
    for (_MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
      // A coupling matters only when exactly one side is marked; the mark then passes to the other
      // side.
      const bool a = (m.element1->flags & NETWORK_IN_ROTOR) != 0, b = (m.element2->flags & NETWORK_IN_ROTOR) != 0;
      if (a != b) mark(a ? m.element2 : m.element1);
    }
  }
}

void check_network_ids() {
  const auto &v = network->elements;
  // Compares every pair and stops at the first match. Without this, get_network_element_with_ID
  // would find only the newest of two elements with one ID.
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = i + 1; j < v.size(); j++)
      if (v[i]->ID == v[j]->ID) {
        error_message("***** NETWORK ID %d is overlapped in input file!\n", v[i]->ID);
        EXIT(1);
      }
}

_NETWORK_ELEMENT *get_network_element_with_ID(int id) {
  if (network == nullptr) return nullptr;
  // Newest first, as the reader's list runs.
  for (auto it = network->elements.rbegin(); it != network->elements.rend(); ++it)
    if ((*it)->ID == id) return it->get();
  return nullptr;
}

void set_time_evolution_to_network() {
  if (network == nullptr) return;
  // Only sources and VR elements take a time function from their time_id; the pointer of other
  // types is left as it is. A switch has its own resolved, if it has switch data.
  for (auto &e : network->elements) {
    if (e->type == NETWORK_VPS || e->type == NETWORK_CPS || e->type == NETWORK_VR)
      e->evolution = time_evolution_pointer(e->time_id);
    if (e->type == NETWORK_SWITCH && e->network_switch != nullptr) resolve_switch_time_evolution(e->network_switch);
  }
}
