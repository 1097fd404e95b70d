/*
 * Builds the lists of weighted unknowns and puts matrix and right-hand-side terms through them.
 * Additions end in grow, which moves the entries to a longer run while the record keeps its
 * address; a null list is created on demand, so callers must store the returned pointer. Numbering
 * starts at define_unknowns_to_node, which searches a node and its periodic partners for an
 * existing number, then spreads the number and its sign to those partners. Assembly reads the
 * finished lists, matrix terms between two lists going through for_each_pair. The two arenas are
 * shared state, and pointers into them die with free_potentials.
 */
#include "dofs/variables.h"

#include <cstring>

#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_vector.h"
#include "solvers/system_equation.h"

_BLOCKED_ARRAY_LIST *potentials_block_list = nullptr;
_BLOCKED_ARRAY_LIST *variables_block_list = nullptr;
int total_no_variables = 0;

static bool arenas_exist = false;

static void make_arenas() {
  if (arenas_exist) return;
  potentials_block_list = create_blocked_array_list(static_cast<int>(sizeof(_POTENTIAL)));
  variables_block_list = create_blocked_array_list(static_cast<int>(sizeof(_VARIABLE)));
  arenas_exist = true;
}

// Clearing the flag lets the next operation build new arenas; otherwise make_arenas would return
// early and leave the lists without storage.
void free_potentials() {
  free_blocked_array_list(&potentials_block_list);
  free_blocked_array_list(&variables_block_list);
  arenas_exist = false;
}

static _POTENTIAL *new_potential() {
  make_arenas();
  return static_cast<_POTENTIAL *>(get_element_from_blocked_array(potentials_block_list, 1));
}

// Grows the list by k zeroed entries at its end; returns the first new entry.
static _VARIABLE *grow(_POTENTIAL *p, int k) {
  // A list read back from the potentials map can arrive here before new_potential has run, so the
  // arenas may not exist yet.
  make_arenas();
  // Comparing with the limit minus k keeps the test itself from overflowing. With 39999 entries, k
  // = 1 still passes and k = 2 stops the run.
  if (p->count < 0 || k < 0 || p->count > MAX_VARIABLES_IN_A_LIST - k) {
    error_message("**** A variable list cannot hold more than %d entries (%d requested) ****\n",
                  MAX_VARIABLES_IN_A_LIST, p->count + k);
    EXIT(1);
  }
  int n = p->count + k;
  // The entries move, so a _VARIABLE pointer taken before this call still refers to the old run,
  // and writes through it no longer reach the list.
  auto *run = static_cast<_VARIABLE *>(get_element_from_blocked_array(variables_block_list, n));
  if (p->count > 0 && p->variables != nullptr)
    memcpy(run, p->variables, static_cast<size_t>(p->count) * sizeof(_VARIABLE));
  p->variables = run;
  p->count = n;
  // n - k is the old count: growing 3 entries by 2 returns the address of entry 3.
  return run + (n - k);
}

_POTENTIAL *potential_allocate(int n) {
  _POTENTIAL *p = new_potential();
  if (n > 0) grow(p, n);
  return p;
}

// The entries are copied too, so changing a coefficient in the clone leaves the source list as it
// was.
_POTENTIAL *potential_clone(const _POTENTIAL *p) {
  if (p == nullptr) return nullptr;
  _POTENTIAL *q = potential_allocate(p->count);
  if (p->count > 0) memcpy(q->variables, p->variables, static_cast<size_t>(p->count) * sizeof(_VARIABLE));
  return q;
}

// n is the number of entries to add, not the new length: a list of 3 called with n = 2 ends with
// 5.
_POTENTIAL *potential_reallocate(_POTENTIAL *p, int n) {
  if (p == nullptr) p = new_potential();
  if (n > 0) grow(p, n);
  return p;
}

// Appends without merging, so an unknown present in both lists then has two entries, whose
// coefficients add up when the list is evaluated. An empty source or a zero factor leaves dst
// untouched, even when it is null.
_POTENTIAL *potential_copy(_POTENTIAL *dst, const _POTENTIAL *src, double factor) {
  if (src == nullptr || src->count == 0 || factor == 0.0) return dst;
  if (dst == nullptr) dst = new_potential();
  int n = src->count;
  // Count and address are taken before grow, so appending a list to itself still reads the old run
  // and stops after the old count.
  const _VARIABLE *from = src->variables;
  _VARIABLE *to = grow(dst, n);
  for (int i = 0; i < n; i++) {
    to[i] = from[i];
    if (factor != 1.0) to[i].coefficient *= factor;
  }
  return dst;
}

// Accumulates by number and type: adding 0.5 to an entry of 0.25 leaves one entry of 0.75. A zero
// coefficient creates nothing, so a null list stays null.
_POTENTIAL *add_variable_to_potential(_POTENTIAL *p, int no, double coefficient, _VARIABLE_TYPE type, int *counter) {
  if (coefficient == 0.0) return p;
  if (p == nullptr) p = new_potential();
  for (int i = 0; i < p->count; i++) {
    _VARIABLE *v = &p->variables[i];
    if (v->no == no && v->type == type) {
      v->coefficient += coefficient;
      return p;
    }
    // An entry released by remove_variable is taken over in place, which avoids moving the list;
    // counter stays unchanged because the list gets no longer.
    if (v->type == FREE_VARIABLE) {
      v->no = no;
      v->type = type;
      v->coefficient = coefficient;
      return p;
    }
  }
  _VARIABLE *v = grow(p, 1);
  v->no = no;
  v->type = type;
  v->coefficient = coefficient;
  if (counter != nullptr) (*counter)++;
  return p;
}

// Adds to a matching entry rather than replacing it: two calls with 1.0 for the same number and
// type give 2.0.
_POTENTIAL *set_variable(_POTENTIAL *p, _VARIABLE_TYPE type, int no, double coefficient) {
  return add_variable_to_potential(p, no, coefficient, type, nullptr);
}

_POTENTIAL *set_variable_in_cyclic_node(const _CYCLIC *cyclic, _POTENTIAL *p, _VARIABLE_TYPE type, int no,
                                        double coefficient) {
  if (cyclic != nullptr && cyclic->SYMMETRICITY == 1) coefficient = -coefficient;
  return set_variable(p, type, no, coefficient);
}

// Returns the first entry of the type. The pointer goes stale once the list grows.
_VARIABLE *find_variable(_POTENTIAL *p, _VARIABLE_TYPE type) {
  if (p == nullptr) return nullptr;
  for (int i = 0; i < p->count; i++)
    if (p->variables[i].type == type) return &p->variables[i];
  return nullptr;
}

// Only the type changes; the list keeps its length, and the slot waits for
// add_variable_to_potential to reuse it.
void remove_variable(_POTENTIAL *p, _VARIABLE_TYPE type) {
  if (p == nullptr) return;
  for (int i = 0; i < p->count; i++)
    if (p->variables[i].type == type) p->variables[i].type = FREE_VARIABLE;
}

// The pairs (i, j) of two lists with their doubled terms; f(no_i, no_j, t).
template <class F>
static void for_each_pair(_POTENTIAL *p, _POTENTIAL *q, F f) {
  // Within one list only j <= i is visited, since the matrix stores one triangle. Entries (5, 1.0)
  // and (5, -0.5) give 1.0, then -0.5 doubled to -1.0, then 0.25: the sum 0.25 is the square of
  // the total coefficient 0.5.
  for (int i = 0; i < p->count; i++) {
    const _VARIABLE &a = p->variables[i];
    // The lists are compared by address, so a clone counts as a second list and all its pairs are
    // visited.
    int last = (q == p) ? i + 1 : q->count;
    for (int j = 0; j < last; j++) {
      const _VARIABLE &b = q->variables[j];
      double t = a.coefficient * b.coefficient;
      bool same_entry = (q == p) && i == j;
      // A coupling term stands at (i, j) and at (j, i). Off the diagonal the stored triangle holds
      // one of the two; on the diagonal both fall on the same place, hence the factor 2.
      if (a.no == b.no && !same_entry) t *= 2.0;
      f(a.no, b.no, t);
    }
  }
}

void add_value_in_matrix_for_potentials(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        _POTENTIAL *q, double x) {
  if (x == 0.0 || p == nullptr || q == nullptr) return;
  for_each_pair(p, q, [&](int i, int j, double t) {
    matrix[location_in_symmetric_matrix(i, j, row_head_pointers, index)] += x * t;
  });
}

// Assigns where add_value_in_matrix_for_potentials accumulates, so earlier contents of the visited
// locations are lost.
void set_value_in_matrix_for_potentials(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        _POTENTIAL *q, double x) {
  if (x == 0.0 || p == nullptr || q == nullptr) return;
  for_each_pair(p, q, [&](int i, int j, double t) {
    matrix[location_in_symmetric_matrix(i, j, row_head_pointers, index)] = x * t;
  });
}

void add_value_in_matrix_for_potentials_complex(double *matrix, _MATRIX_PROFILE *profile, _POTENTIAL *p,
                                                _POTENTIAL *q, double re, double im) {
  if ((re == 0.0 && im == 0.0) || p == nullptr || q == nullptr) return;
  for_each_pair(p, q, [&](int i, int j, double t) {
    int k = location_in_symmetric_matrix(i, j, profile->row_head_pointers, profile->index);
    // Real and imaginary parts are interleaved: location k of the profile occupies doubles 2k and
    // 2k + 1.
    matrix[2 * k] += re * t;
    matrix[2 * k + 1] += im * t;
  });
}

// Each entry of the list selects a row by its equation number, and v is added there scaled by x
// times the entry's coefficient.
void add_vector_in_matrix_for_potential(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        SPARSE_VECTOR *v, double x) {
  if (p == nullptr || v == nullptr) return;
  for (int i = 0; i < p->count; i++)
    add_sparse_vector_to_matrix(v, x * p->variables[i].coefficient, p->variables[i].no, matrix, row_head_pointers,
                                index);
}

void add_vector_in_matrix_for_potential_complex(double *matrix, _MATRIX_PROFILE *profile, _POTENTIAL *p,
                                                SPARSE_VECTOR *v, double re, double im) {
  if (p == nullptr || v == nullptr) return;
  for (int i = 0; i < p->count; i++) {
    double c = p->variables[i].coefficient;
    if (c == 0.0) continue;
    add_sparse_vector_to_matrix_in_complex(v, re * c, im * c, p->variables[i].no, matrix, profile->row_head_pointers,
                                           profile->index);
  }
}

void add_value_in_vector_for_potential(double *vector, _POTENTIAL *p, double x) {
  if (x == 0.0 || p == nullptr) return;
  // Equation numbers start at 1 and the array at 0, so unknown 1 goes to vector[0].
  for (int i = 0; i < p->count; i++) vector[p->variables[i].no - 1] += p->variables[i].coefficient * x;
}

// --- nodes and their periodic partners -------------------------------------

static const _CYCLIC *condition_of_code(unsigned char code) {
  // The low two bits select the periodic condition, and bit 2 is the direction flag tested by
  // followed. Code 6 (binary 110) means condition 2, followed; code 2 is the same condition, not
  // followed.
  int k = code & 3;
  if (cyclics.cyclic == nullptr || k >= cyclics.number) return nullptr;
  return &cyclics.cyclic[k];
}

// A code whose condition does not exist counts as periodic, without a sign change.
static bool antiperiodic(unsigned char code) {
  const _CYCLIC *c = condition_of_code(code);
  return c != nullptr && c->SYMMETRICITY == 1;
}

static bool followed(unsigned char code) { return ((code >> 2) & 1) != 0; }

// Depth-first search along the followed links. The caller sets *sign beforehand; it is flipped on
// the way back, once per antiperiodic link of the successful path, so two such links cancel.
// Visited nodes are not marked, so the followed links must not form a loop.
_VARIABLE *find_cyclic_node_variable(_NODE *node, int *sign, _VARIABLE_TYPE type) {
  _VARIABLE *v = find_variable(node->potential, type);
  if (v != nullptr) return v;
  if (node->cyclic == nullptr) return nullptr;
  for (int i = 0; i < node->cyclic->no_entries; i++) {
    const _NODE_CYCLIC &link = node->cyclic->entries[i];
    if (!followed(link.code) || link.node == nullptr) continue;
    v = find_cyclic_node_variable(link.node, sign, type);
    if (v != nullptr) {
      if (antiperiodic(link.code)) *sign = -*sign;
      return v;
    }
  }
  return nullptr;
}

void set_cyclic_node_variable(_NODE *node, int no, int sign, _VARIABLE_TYPE type) {
  // A node that already has the type is left alone, because set_variable would add to its
  // coefficient. Its partners are visited all the same.
  if (find_variable(node->potential, type) == nullptr) node->potential = set_variable(node->potential, type, no, sign);
  if (node->cyclic == nullptr) return;
  for (int i = 0; i < node->cyclic->no_entries; i++) {
    const _NODE_CYCLIC &link = node->cyclic->entries[i];
    if (!followed(link.code) || link.node == nullptr) continue;
    // The sign is passed by value, so a flip for one partner does not carry over to the next.
    set_cyclic_node_variable(link.node, no, antiperiodic(link.code) ? -sign : sign, type);
  }
}

// last is the highest number given out so far, and the return value replaces it. With last = 10
// and no number found, the node gets 11 and 11 is returned; when a partner already has one, 10
// comes back unchanged.
int define_unknowns_to_node(_NODE *node, int last, _VARIABLE_TYPE type) {
  int sign = 1;
  int number;
  _VARIABLE *v = find_cyclic_node_variable(node, &sign, type);
  if (v != nullptr) {
    number = v->no;
    // The cast relies on coefficients of +1 or -1, as a fraction would be cut to 0. A partner
    // holding -1 behind an antiperiodic link gives this node +1.
    sign = static_cast<int>(v->coefficient) * sign;
  } else {
    number = last + 1;
    node->potential = set_variable(node->potential, type, number, 1.0);
    last = number;
  }
  // Runs in both cases: a reused number still has to reach this node and partners that lack it.
  set_cyclic_node_variable(node, number, sign, type);
  return last;
}

// --- vector variables ---------------------------------------------------------
// The vector entries have their own array, counted by `count` as the scalar
// entries are; an append grows both so that both stay `count` long. Nothing
// in the run calls these operations yet.

static _VECTOR_VARIABLE *grow_vector(_POTENTIAL *p) {
  // Taken before grow raises the count, so n is also the index of the new vector entry.
  int n = p->count;
  _VARIABLE *scalar = grow(p, 1);
  scalar->type = FREE_VARIABLE;
  // The arena hands out units of _VARIABLE size, so the byte count is converted, and the extra
  // unit covers the remainder of the division. If the sizes were 40 and 16 bytes, three entries
  // would need 120 bytes: 7 whole units plus one, 128 bytes.
  auto *run = static_cast<_VECTOR_VARIABLE *>(
      get_element_from_blocked_array(variables_block_list, static_cast<int>((n + 1) * sizeof(_VECTOR_VARIABLE) /
                                                                            sizeof(_VARIABLE)) + 1));
  // Scalar entries made before the first vector entry have no vector counterpart; their slots are
  // marked free so that searches do not read an unset type.
  if (n > 0 && p->vector_variables != nullptr)
    memcpy(run, p->vector_variables, static_cast<size_t>(n) * sizeof(_VECTOR_VARIABLE));
  else
    for (int i = 0; i < n; i++) run[i].type = FREE_VARIABLE;
  p->vector_variables = run;
  return &run[n];
}

_VECTOR_VARIABLE *find_vector_variable(_POTENTIAL *p, _VARIABLE_TYPE type) {
  if (p == nullptr || p->vector_variables == nullptr) return nullptr;
  for (int i = 0; i < p->count; i++)
    if (p->vector_variables[i].type == type) return &p->vector_variables[i];
  return nullptr;
}

_POTENTIAL *add_vector_variable_to_potential(_POTENTIAL *p, int first, const double *c, _VARIABLE_TYPE type,
                                             int *counter) {
  if (c == nullptr) return p;
  if (p == nullptr) p = new_potential();
  if (p->vector_variables != nullptr) {
    for (int i = 0; i < p->count; i++) {
      _VECTOR_VARIABLE *v = &p->vector_variables[i];
      bool match = v->type == type && (v->no[0] == first || v->no[1] == first + 1 || v->no[2] == first + 2);
      if (match) {
        for (int k = 0; k < 3; k++) v->coefficient[k] += c[k];
        return p;
      }
      if (v->type == FREE_VARIABLE) {
        v->type = type;
        v->no[0] = first;
        for (int k = 0; k < 3; k++) v->coefficient[k] = c[k];
        return p;
      }
    }
  }
  // The three components take consecutive numbers: first = 4 gives 4, 5 and 6.
  _VECTOR_VARIABLE *v = grow_vector(p);
  for (int k = 0; k < 3; k++) {
    v->no[k] = first + k;
    v->coefficient[k] = c[k];
  }
  v->type = type;
  if (counter != nullptr) (*counter)++;
  return p;
}

_POTENTIAL *set_vector_variable(_POTENTIAL *p, _VARIABLE_TYPE type, int first, const double *c) {
  return add_vector_variable_to_potential(p, first, c, type, nullptr);
}

_POTENTIAL *set_vector_variable_in_cyclic_node(const _CYCLIC *cyclic, _POTENTIAL *p, _VARIABLE_TYPE type, int first,
                                               const double *c) {
  if (c == nullptr) return p;
  // Works on a copy, so the caller's coefficients keep their signs.
  double d[3] = {c[0], c[1], c[2]};
  if (cyclic != nullptr && cyclic->SYMMETRICITY == 1)
    for (double &x : d) x = -x;
  return set_vector_variable(p, type, first, d);
}

_VECTOR_VARIABLE *find_cyclic_node_vector_variable(_NODE *node, double *signs, _VARIABLE_TYPE type) {
  _VECTOR_VARIABLE *v = find_vector_variable(node->potential, type);
  if (v != nullptr) return v;
  if (node->cyclic == nullptr) return nullptr;
  for (int i = 0; i < node->cyclic->no_entries; i++) {
    const _NODE_CYCLIC &link = node->cyclic->entries[i];
    if (!followed(link.code) || link.node == nullptr) continue;
    v = find_cyclic_node_vector_variable(link.node, signs, type);
    if (v != nullptr) {
      // The three signs flip together, since an antiperiodic condition reverses the whole vector.
      if (antiperiodic(link.code))
        for (int k = 0; k < 3; k++) signs[k] = -signs[k];
      return v;
    }
  }
  return nullptr;
}

void set_cyclic_node_vector_variable(_NODE *node, int first, const double *c, _VARIABLE_TYPE type) {
  if (find_vector_variable(node->potential, type) == nullptr)
    node->potential = set_vector_variable(node->potential, type, first, c);
  if (node->cyclic == nullptr) return;
  for (int i = 0; i < node->cyclic->no_entries; i++) {
    const _NODE_CYCLIC &link = node->cyclic->entries[i];
    if (!followed(link.code) || link.node == nullptr) continue;
    // Copied afresh for each link, so that each partner's sign is derived from this node's
    // coefficients.
    double d[3] = {c[0], c[1], c[2]};
    if (antiperiodic(link.code))
      for (double &x : d) x = -x;
    set_cyclic_node_vector_variable(link.node, first, d, type);
  }
}

int define_vector_unknowns_to_node(_NODE *node, int last, _VARIABLE_TYPE type) {
  double signs[3] = {1.0, 1.0, 1.0};
  double c[3];
  int first;
  _VECTOR_VARIABLE *v = find_cyclic_node_vector_variable(node, signs, type);
  if (v != nullptr) {
    first = v->no[0];
    for (int k = 0; k < 3; k++) c[k] = v->coefficient[k] * signs[k];
  } else {
    // Three numbers are used per node: with last = 10 the components get 11, 12 and 13, and 13 is
    // returned.
    first = last + 1;
    c[0] = c[1] = c[2] = 1.0;
    node->potential = set_vector_variable(node->potential, type, first, c);
    last += 3;
  }
  set_cyclic_node_vector_variable(node, first, c, type);
  return last;
}
