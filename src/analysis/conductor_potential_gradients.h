// The gradients of the conductors' nodal potentials (POTENTIAL 2 or 3).
//
// In a conductor the field takes the potentials as A + grad psi: the vector
// n_w that raises the nodal unknown w by one and lowers the edge unknowns
// around its nodes by the gradient this makes changes no field and no
// current, so n_w is a null vector of every step matrix (stiffness, rate
// and tangent terms alike). A right-hand side is solvable only when it is
// orthogonal to every n_w: the divergence of the edge rows' loads at a
// conductor's node must equal the load of its nodal row.
#pragma once

#include <cstddef>
#include <vector>

//
// The 18 edge functions of TETRA_N10E18 hold no gradient of a quadratic node
// function, only those of the corner nodes' linear hats lambda_a: there n_w
// of a corner node takes, besides the edges' -grad lambda_a (-1 and +1 on
// the corner edges, -1/2 and +1/2 on the segments between mid-side nodes),
// the potential's share lambda_a = 1/2 at the mid-side nodes beside it, and
// the mid-side nodes have no n_w of their own.
struct ConductorGradients {
  // For each nodal unknown (0-based) of the list: the edge unknowns and the
  // values n_w takes there (n_w is 1 at the nodal unknown itself).
  std::vector<int> nodal;        // the nodal unknowns
  std::vector<int> heads;        // entries of nodal[k]: [heads[k], heads[k + 1])
  std::vector<int> unknown;      // edge unknowns
  std::vector<double> value;     // n_w there
  // The further nodal unknowns n_w raises (mid-side nodes of TETRA_N10E18)
  // and its values there, not scaled by edge_scale: entries of nodal[k] in
  // [node_heads[k], node_heads[k + 1]); node_heads empty when there are none.
  std::vector<int> node_heads;
  std::vector<int> node_unknown;
  std::vector<double> node_value;
  // The edge values above are those of a nodal unknown that is the time
  // integral of the potential. Where it is the potential itself (the
  // dielectric analysis, whose rows weight it by the step's rate terms), the
  // gradient that one unit of it balances is dt times as large: n_w takes
  // the edge values times edge_scale = dt there.
  double edge_scale = 1.0;
  // The weight of each listed nodal unknown's own row in the combination
  // of rows that the step matrix leaves without rank (its left null vector:
  // weight times the nodal row plus the listed edge values times the edge
  // rows); empty where it is 1 for every one. Conductors whose node rows are
  // written in the moving frame (a regular mesh moving with the scalar
  // potential itself as unknown) divide those rows by the speed term.
  std::vector<double> row_weight;
};

// The nodes of the mesh's TETRA_N10E18 elements, whose edge functions hold
// the gradients of the corners' linear hats only: per node 0 none of
// theirs, 1 a corner, 2 a mid-side node (parent: the two corner nodes it
// lies between, where the hats are 1/2), -1 shared with elements of other
// types (no single rule). Empty when the mesh has no TETRA_N10E18.
struct LinearHatNodes {
  std::vector<signed char> kind;  // per node
  std::vector<int> parent;        // two node indices per node
};
LinearHatNodes linear_hat_nodes();

struct _EDGE;

// A nodal unknown (0-based) and its coefficient in a potential difference.
struct NodalTerm {
  int unknown;
  double coefficient;
};

// The change psi(end) - psi(start) of the conductors' nodal potentials along
// edge e, as the edge functions hold its gradient: at a mid-side node of
// TETRA_N10E18 (hats from linear_hat_nodes) psi counts as the mean of its
// corners' (the corners' linear hats), elsewhere as the node's own. Writes
// up to 16 terms (unknowns below `size`, each once; a term may be 0) and
// returns their count; clears `representable` where a node is shared with
// elements of another type or holds more potentials than are written.
int edge_potential_change(const _EDGE *e, const LinearHatNodes &hats, int size, NodalTerm *change,
                          bool &representable);

// The null vectors of the run's model for the nodal potentials of its
// conductors, unknowns below `size` only. A nodal unknown whose gradient
// reaches an edge without a single unknown of its own (given values, shared
// combinations) is not listed, except on the face edges of the stator mesh
// that take shares of several grid unknowns of a sliding surface (an edge
// off the grid positions): there the grid values that give every face edge
// of the stator the node's gradient are swept in, and the node is listed
// when they settle.
void conductor_gradients(ConductorGradients &g, int size);

// rhs was changed by `change` in the rows marked in `rows` only; the nodal
// rows of the listed unknowns take the divergence of that change (divided
// by their row_weight), so that the change stays orthogonal to every null
// vector (the same change as in the formulation without nodal potentials,
// whose field is the same).
void complete_nodal_rows(const ConductorGradients &g, const std::vector<signed char> &rows, const double *change,
                         double *rhs);

// Appends the k-th nodal unknown of g with its vector to `to`.
void append_nodal_unknown(const ConductorGradients &g, size_t k, ConductorGradients &to);

// Moves the nodal unknowns of g whose gradient reaches an unknown from
// first_grid on (the grid unknowns of sliding faces: the node lies on a
// face) into `face`, in the same form. Such a node's null vector continues
// across the face: on the grid, and beyond it on the node of the other side
// that stands there, which changes as the rotor moves, so that its entries
// past the conductor's own rows are known only for the position at hand.
void split_face_nodes(ConductorGradients &g, int first_grid, ConductorGradients &face);

// x less x_w n_w over the listed nodal unknowns w: the same field and
// currents with the listed nodal potentials zero, their gradients held by
// the edges around their nodes (conductor and air edges alike).
void fold_nodal_potentials(const ConductorGradients &g, double *x);

// The null vectors through the conductors' nodes on sliding faces, formed
// where the rotor stands. A nodal function chi with values at some nodes
// raises the edge unknowns by -grad chi and each reached node's own
// potential by chi; that changes no field and no current as long as chi
// takes one value along an edge without an unknown of its own (a tree edge,
// a given value), over the nodes of a conductor without nodal potentials
// (its edges carry its current), and at the two nodes that stand at one grid
// position on either side of a face (their face edges take the same grid
// unknowns; with the sign of the two sides' weights). Starting from each
// listed nodal unknown with chi = 1 the class of nodes tied to it by those
// rules is the smallest such vector: a node of the rotor's conductor over
// the air of the stator reaches the stator's node under it and what the
// band's tree ties to that; over a conductor of the stator without nodal
// potentials it reaches every node of that conductor, and through it every
// other node of the rotor's conductor standing on it, whose potentials
// then share one vector. A conductor's node without a potential beside
// nodes with one (where the band's tree reaches into the conductor) keeps
// chi = 0. A class whose rules disagree (a node reached with two values,
// such a node reached, an edge of several unknowns) has no such vector and
// is left out.
struct FaceNullVectors {
  // Per vector: its nodal unknowns and their values chi, entries
  // [heads[k], heads[k + 1]); and all its entries (nodal and edge unknowns)
  // in [entry_heads[k], entry_heads[k + 1]).
  std::vector<int> heads, nodal;
  std::vector<double> chi;
  std::vector<int> entry_heads, unknown;
  std::vector<double> value;
};
// The vectors through the nodal unknowns of `face` (unknowns below size).
// Nodes that stand where another does are found through the edges sharing
// an unknown (a face's grid unknowns, periodic partners): the end that two
// edges or more of the node reach.
void face_null_vectors(const ConductorGradients &face, int size, FaceNullVectors &out);

// Appends the null vectors of the sliding faces' grid points: psi the hat
// of one grid point (1 there, 0 at the others) raises the grid unknowns by
// the grid's -grad psi, whose line integral along any face edge of either
// side is the difference of psi's interpolation at the edge's ends, so
// that every face node takes chi = psi where it stands and the vector goes
// on from there as face_null_vectors' do. Where the grid is coarser than a
// conductor's face cells a face node's own gradient is no grid field, and
// these are the vectors that its nodal row lies on. Kept: those that reach
// a conductor's nodal potential and meet every tie; left_out (when given)
// counts the hats beside a conductor's face node whose ties broke.
// first_grid: the first grid unknown (0-based).
void grid_hat_null_vectors(int size, int first_grid, FaceNullVectors &out, int *left_out = nullptr);
