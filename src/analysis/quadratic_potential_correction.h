// The periodic time-periodic correction of the dielectric analysis on
// TETRA_N10E18 (EDGE_TYPE 1): the nodal potentials of the mid-side nodes;
// on TETRA_N10E24 under a spanning tree gauge or with eliminated edges:
// the current of every nodal potential of the conductors, whose values
// stay (mark_every_potential).
//
// The 18 edge functions hold the gradients of the corners' linear hats
// only. Once the corners' potentials are folded into the edges, what the
// potential has beyond its linear interpolant stays on the mid-side nodes:
// field, not gauge, and the period's offset of it is part of what the
// correction must take out. The correction's own rows leave every nodal
// potential alone (identity rows); these potentials are corrected first,
// from the step's own operator:
//
// A correction p that is the same at every step changes a step's equation
// T x_n = R x_n-1 + D x_n-1 + ... by (T - R - D) p, where the steps take R
// on the edge columns only (the old level holds A, not V). T's nodal
// columns equal those of R + D, so that the nodal columns of the period's
// sum N (T - R - D) are N R there (the conduction current that a steady
// potential drives), and its nodal rows see no edge: the nodal rows give
// N R_VV p_V = r_V on their own, and the edge rows then take
// r_e - N R_eV p_V with p_V known.
#pragma once

#include <algorithm>
#include <vector>

struct _MATRIX_PROFILE;
struct _CG_ITERATION;

struct QuadraticPotentials {
  // The nodal unknowns (0-based) that only mid-side nodes of TETRA_N10E18
  // hold, ascending; per unknown of the system its place among them or -1.
  std::vector<int> candidates;
  std::vector<int> place;
  // Of those, the ones the conductors' rows reach (a diagonal in R), and
  // the block R_VV over them in compressed rows (local columns).
  std::vector<int> unknowns;
  std::vector<int> local;  // per system unknown: its place in `unknowns` or -1
  std::vector<int> heads, columns;
  std::vector<double> values, diagonal;
  // The coupling of the other rows to them: (row, local column, value).
  std::vector<int> coupling_rows, coupling_columns;
  std::vector<double> coupling_values;
  // Work vectors of the solve.
  std::vector<double> rhs, solution, residual, direction, product, preconditioned;
  // The largest entry of the block's rows in the other columns, against
  // the block's largest diagonal (zero where the split holds).
  double row_edge_share = 0.0;
  // The potentials' solve only moves their current out of the other rows'
  // right-hand side; the potentials stay as the steps hold them
  // (mark_every_potential). Per candidate where the mesh mixes both rules
  // (rule, empty otherwise): 1 right-hand side only, 0 corrected.
  bool right_hand_side_only = false;
  std::vector<signed char> rule;
  bool empty() const { return unknowns.empty(); }
  bool corrected(int candidate) const {
    return rule.empty() ? !right_hand_side_only : rule[(size_t)candidate] == 0;
  }
  bool any_right_hand_side_only() const {
    return right_hand_side_only || std::find(rule.begin(), rule.end(), 1) != rule.end();
  }
};

// Where the edges do not carry every node gradient (a spanning tree's edges
// hold no unknown; eliminated edges and BIRO_STYLE pairs take some out) the
// conductors' nodal potentials carry the rest of the conduction current's
// field: on screened sheets of TETRA_N10E24 under a tree, with their rows
// left out of the correction, 17 % of its right-hand side lay along the
// null vectors of its edge rows and its solves diverged. Their rows are
// solved to move that current out of the edges' right-hand side, but the
// potentials themselves are left as the steps hold them: they follow the
// corrected edges within a few steps (the charge relaxes), while a
// potential moved by the period's mean offset kicked that relaxation at
// every correction (on sheets two cells across the heat per period came
// out 3.5 % off in the third period, 0.00 % left alone). Lists every nodal
// unknown below `size` as a candidate, right-hand side only.
void mark_every_potential(QuadraticPotentials &q, int size);

// Lists the candidates of a run with TETRA_N10E18 elements, unknowns below
// `size`. Returns false when a node that TETRA_N10E18 shares with elements
// of other types holds a nodal potential (no single rule for its potential).
// With others_field, the potentials of the nodes of the other elements
// (20-node hexahedra, whose edges hold every node gradient, under a tree
// or with edges taken out) are candidates too, right-hand side only, as
// mark_every_potential lists them: each node takes the rule of its own
// elements. An unknown that nodes of both kinds hold (partners) then has
// no single rule either.
bool mark_quadratic_potentials(QuadraticPotentials &q, int size, bool others_field = false);

// The step matrices on the system's profile (upper values null: symmetric)
// and the correction's weights: the period's operator is
// c2 T + c3 (R + D), where the steps take R on the edge columns only
// (edge_column: 1 at edge unknowns, 0 at nodal ones).
struct QuadraticPotentialTerms {
  const _MATRIX_PROFILE *profile = nullptr;
  int n = 0;
  const double *T_lower = nullptr, *T_upper = nullptr;
  const double *R_lower = nullptr, *R_upper = nullptr;
  const double *D_lower = nullptr, *D_upper = nullptr;
  const unsigned char *edge_column = nullptr;
  double c2 = 0.0, c3 = 0.0;
};

// Takes the block and its couplings from the period's operator, whenever
// the step matrices are rebuilt.
void quadratic_potential_rows(QuadraticPotentials &q, const QuadraticPotentialTerms &terms);

// Solves the block for p_V against r_V, moves the other rows' terms of p_V
// from r (reference: the size of the terms of each row, grown by that of
// the moved ones) and clears r_V. Returns false when the solve stays short
// of the tolerance; cg takes its residual and iterations then.
bool solve_quadratic_potentials(QuadraticPotentials &q, double *r, double *reference, int n, _CG_ITERATION *cg);

// p_V into the correction p (nothing where the solve serves the right-hand
// side only).
void apply_quadratic_potentials(const QuadraticPotentials &q, double *p);
