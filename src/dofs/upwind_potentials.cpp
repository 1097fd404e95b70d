/*
 * Gives the edges and nodes of layered regular meshes UPWIND and DOWNWIND entries, which express
 * their potential in the layer before and the layer after through unknowns that already exist.
 * set_up_wind_potential_of_regular_meshes takes the meshes one by one through regular_mesh_layers
 * and handles parallel edges, transverse edges and then nodes. References between ordinary edges
 * go straight into the potential lists, so the A_EDGE and PHI_NODE entries must be there first.
 * Those that touch a sliding face are collected in face_references, which callers read with
 * upwind_face_references and which restore_upwind_face_references rebuilds when only the
 * potentials were loaded.
 */
#include "dofs/upwind_potentials.h"

#include <unordered_map>
#include <vector>

#include "core/exit.h"
#include "core/files.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "dofs/regular_mesh_grid.h"
#include "motion/regular_mesh.h"

int no_regular_meshes() { return regular_meshes != nullptr ? regular_meshes->no_meshes : 0; }

// The layers of mesh index in the form of the references below; the tables
// are kept until the next call.
int regular_mesh_layers(int index, REGULAR_MESH_LAYERS *out) {
  static std::vector<REGULAR_MESH_PARALLEL_EDGE> parallel;
  static std::vector<REGULAR_MESH_TRANSVERSE_EDGE> transverse;
  // A return of 0, for an index out of range or a mesh whose nodes are not laid out, leaves *out
  // untouched.
  if (index < 0 || index >= no_regular_meshes()) return 0;
  const _REGULAR_MESH &m = regular_meshes->meshes[index];
  if (m.nodes == nullptr) return 0;
  // An open mesh has one more transverse plane than layers, while a closed one comes back to plane
  // 0: 4 layers give 5 planes when open and 4 when closed.
  const int L = m.no_layers, nb = m.no_base_nodes, ne = m.no_base_edges, T = m.closed ? L : L + 1;
  parallel.resize(static_cast<size_t>(L * nb));
  for (int k = 0; k < L * nb; ++k) parallel[static_cast<size_t>(k)] = {m.parallel_edges[k].edge, m.parallel_edges[k].sign};
  transverse.resize(static_cast<size_t>(T * ne));
  for (int k = 0; k < T * ne; ++k) {
    const _REGULAR_MESH_EDGE &e = m.transverse_edges[k];
    transverse[static_cast<size_t>(k)] = {e.edge, e.sign, e.start_column, e.end_column};
  }
  *out = {L, nb, ne, m.closed, m.nodes, parallel.data(), transverse.data()};
  return 1;
}

namespace {

int local_counter = 0;

// The references that involve an edge on a sliding face, by target edge.
std::unordered_map<const _EDGE *, std::vector<UPWIND_FACE_REFERENCE>> face_references;
// Becomes true even when there are no regular meshes, and from then on
// restore_upwind_face_references does nothing.
bool face_references_built = false;
// Set while the references of the face edges are laid out again over the
// potentials read from "potentials": those carry every other reference.
bool face_references_only = false;

bool deferred(const _EDGE *e, int type) {
  const auto at = face_references.find(e);
  if (at == face_references.end()) return false;
  for (const UPWIND_FACE_REFERENCE &r : at->second)
    if (r.type == type) return true;
  return false;
}

bool has(_POTENTIAL *p, int type) { return find_variable(p, type) != nullptr; }
// A reference set aside is not in the potential list, so both places are searched; otherwise an
// edge met twice in the layers would collect its face references twice.
bool has(_EDGE *e, int type) { return has(e->potential, type) || deferred(e, type); }

// Adds (m, type, c) for the A unknown of q scaled by factor, unless the
// target already holds an entry of that type from an earlier reference.
// An edge on a sliding face has no unknown of its own: its value is the
// face grid's at the present position, so a reference from or to it is
// kept aside and taken through the present potentials.
void refer_to_edge(_EDGE *target, int type, _EDGE *q, double factor) {
  if (q == nullptr) return;
  if (target->sliding_face != 0 || q->sliding_face != 0) {
    face_references[target].push_back(UPWIND_FACE_REFERENCE{type, q, factor});
    return;
  }
  // Must follow the sliding-face test: in this mode the face references are still collected and
  // only the ordinary ones are dropped.
  if (face_references_only) return;
  _VARIABLE *a = find_variable(q->potential, A_EDGE);
  if (a == nullptr) return;
  // The stored coefficient includes the sign q has on its own unknown: if q holds unknown 12 with
  // -1 and factor is -1, target gets unknown 12 with +1.
  target->potential = add_variable_to_potential(target->potential, a->no, factor * a->coefficient, type, &local_counter);
}

}  // namespace

// s is the factor for a reference that passes the end of the mesh and re-enters at the other end.
// The first reference of a type wins, so an edge or node that already has its entry is left alone.
void set_up_wind_potential_of_a_regular_mesh(const REGULAR_MESH_LAYERS &r, double s) {
  const int L = r.L, Nb = r.Nb, Eb = r.Eb;
  const int T = r.closed ? L : L + 1;
  const bool fixed = static_coordinate_in_steady_current != 0;
  auto P = [&](int j, int k) -> const REGULAR_MESH_PARALLEL_EDGE & { return r.parallel[j * Nb + k]; };
  auto X = [&](int j, int k) -> const REGULAR_MESH_TRANSVERSE_EDGE & { return r.transverse[j * Eb + k]; };

  // Parallel edges.
  for (int j = 0; j < L; j++)
    for (int k = 0; k < Nb; k++) {
      const REGULAR_MESH_PARALLEL_EDGE &p = P(j, k);
      _EDGE *e = p.edge;
      if (e == nullptr) continue;
      if (fixed && e->sliding_face != 0) {
        // The edge refers to itself here, and refer_to_edge sets that aside because the edge lies
        // on a sliding face.
        if (!has(e, UPWIND)) refer_to_edge(e, UPWIND, e, 1.0);
        if (!has(e, DOWNWIND)) refer_to_edge(e, DOWNWIND, e, 1.0);
        continue;
      }
      if (fixed && !face_references_only) {
        _VARIABLE *a = find_variable(e->potential, A_EDGE);
        if (a == nullptr) continue;
        // Copied because the calls below may change the list that a points into.
        _VARIABLE own = *a;
        if (!has(e->potential, UPWIND))
          e->potential = add_variable_to_potential(e->potential, own.no, own.coefficient, UPWIND, &local_counter);
        if (!has(e->potential, DOWNWIND))
          e->potential = add_variable_to_potential(e->potential, own.no, own.coefficient, DOWNWIND, &local_counter);
        continue;
      }
      // Layers wrap round. With L = 4 and s = -1, layer 0 takes layer 3 upwind with factor -1,
      // layer 3 takes layer 0 downwind with -1, and the layers between use 1. The two edge signs
      // then convert between the edges' own directions.
      const REGULAR_MESH_PARALLEL_EDGE &up = j == 0 ? P(L - 1, k) : P(j - 1, k);
      const double wu = j == 0 ? s : 1.0;
      const REGULAR_MESH_PARALLEL_EDGE &down = j == L - 1 ? P(0, k) : P(j + 1, k);
      const double wd = j == L - 1 ? s : 1.0;
      if (!has(e, UPWIND)) refer_to_edge(e, UPWIND, up.edge, wu * p.sign * up.sign);
      if (!has(e, DOWNWIND)) refer_to_edge(e, DOWNWIND, down.edge, wd * p.sign * down.sign);
    }

  // Transverse edges.
  for (int j = 0; j < T; j++)
    for (int k = 0; k < Eb; k++) {
      const REGULAR_MESH_TRANSVERSE_EDGE &x = X(j, k);
      _EDGE *e = x.edge;
      if (e == nullptr) continue;
      const double sigma = x.sign;
      // Tested once for the whole group: up to three references of one type belong together, and a
      // test before each would stop after the first.
      if (!has(e, UPWIND)) {
        const REGULAR_MESH_TRANSVERSE_EDGE &q = j == 0 ? X(L - 1, k) : X(j - 1, k);
        const double w = j == 0 ? s : 1.0;
        // R is the layer between the plane referred to and plane j; for j = 0 that is the last
        // layer, reached through the wrap.
        const int R = j == 0 ? L - 1 : j - 1;
        if (q.edge != nullptr) refer_to_edge(e, UPWIND, q.edge, sigma * w * q.sign);
        // With the parallel edges a and b of layer R added, the sum follows the other three sides
        // of the quad: back along a, across the neighbouring plane, forward along b. Downwind the
        // signs of a and b are reversed.
        if (fixed) {
          refer_to_edge(e, UPWIND, P(R, x.a).edge, -(sigma * w * P(R, x.a).sign));
          refer_to_edge(e, UPWIND, P(R, x.b).edge, sigma * w * P(R, x.b).sign);
        }
      }
      if (!has(e, DOWNWIND)) {
        int qj, R;
        double w;
        if (r.closed && j == L - 1) {
          qj = 0;
          w = 1.0;
          R = j;
        } else if (j == L) {
          // The last plane of an open mesh matches plane 0, so the next one is plane 1 across
          // layer 0: with L = 4, plane 4 refers to plane 1 with factor s.
          qj = 1;
          w = s;
          R = 0;
        } else {
          qj = j + 1;
          w = 1.0;
          R = j;
        }
        const REGULAR_MESH_TRANSVERSE_EDGE &q = X(qj, k);
        if (q.edge != nullptr) refer_to_edge(e, DOWNWIND, q.edge, sigma * w * q.sign);
        if (fixed) {
          refer_to_edge(e, DOWNWIND, P(R, x.a).edge, sigma * w * P(R, x.a).sign);
          refer_to_edge(e, DOWNWIND, P(R, x.b).edge, -(sigma * w * P(R, x.b).sign));
        }
      }
    }

  // Nodes.
  if (Phi_gauge == 1 || Phi_option != 0 || face_references_only) return;
  auto N = [&](int j, int k) { return r.nodes[j * Nb + k]; };
  auto refer_to_node = [&](_NODE *n, int type, _NODE *d, double w) {
    // Nothing is added when the neighbour is absent or the node already has an entry of this type.
    if (d == nullptr || has(n->potential, type)) return;
    _VARIABLE *v = find_variable(d->potential, PHI_NODE);
    if (v == nullptr) return;
    n->potential = add_variable_to_potential(n->potential, v->no, w, type, &local_counter);
  };
  for (int j = 0; j < T; j++)
    for (int k = 0; k < Nb; k++) {
      _NODE *n = N(j, k);
      if (n == nullptr) continue;
      refer_to_node(n, UPWIND, j == 0 ? N(L - 1, k) : N(j - 1, k), j == 0 ? s : 1.0);
      if (r.closed && j == L - 1)
        refer_to_node(n, DOWNWIND, N(0, k), 1.0);
      else if (j == L)
        refer_to_node(n, DOWNWIND, N(1, k), s);
      else
        refer_to_node(n, DOWNWIND, N(j + 1, k), 1.0);
    }
}

void set_up_wind_potential_of_regular_meshes() {
  // Old references must go first, since has() would take them as present and block the new ones.
  face_references.clear();
  face_references_built = true;
  const int n = no_regular_meshes();
  if (n == 0) return;
  double s = 1.0;
  // Only the first periodic condition decides the sign, and it applies to all regular meshes.
  if (cyclics.number > 0 && cyclics.cyclic[0].SYMMETRICITY == 1) s = -1.0;
  for (int i = 0; i < n; i++) {
    REGULAR_MESH_LAYERS layers{};
    if (!regular_mesh_layers(i, &layers)) continue;
    set_up_wind_potential_of_a_regular_mesh(layers, s);
  }
}

bool upwind_face_references_built() { return face_references_built; }

void restore_upwind_face_references() {
  if (face_references_built || no_regular_meshes() == 0) return;
  bool laid_out = false;
  for (int i = 0; i < no_regular_meshes(); i++) laid_out = laid_out || regular_meshes->meshes[i].nodes != nullptr;
  // The layers are created only when no mesh has its nodes yet; meshes still without nodes are
  // skipped by the loop that follows.
  if (!laid_out) create_regular_mesh();
  face_references_only = true;
  set_up_wind_potential_of_regular_meshes();
  // Must be reset, or a later full set-up would add no ordinary edge or node references.
  face_references_only = false;
}

// *first points into the stored list, so it holds only until the references are next rebuilt. An
// edge without references gives 0 and a null pointer.
int upwind_face_references(const _EDGE *e, const UPWIND_FACE_REFERENCE **first) {
  const auto at = face_references.find(e);
  if (at == face_references.end()) {
    *first = nullptr;
    return 0;
  }
  *first = at->second.data();
  return static_cast<int>(at->second.size());
}
