#include "dofs/regular_mesh_grid.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/written_files.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "motion/regular_mesh.h"

namespace {

const char *const name_regular_mesh_pot = "regular_mesh_pot";

int cyclic_kind() { return cyclics.number > 0 ? cyclics.cyclic[0].kind : 0; }

bool listed(const _REGULAR_MESH &m, int material_id) {
  for (int k = 0; k < m.no_region_ids; ++k)
    if (m.region_ids[k] == material_id) return true;
  return false;
}

bool is_base(const _REGULAR_MESH &m, _NODE *n) {
  if (get_cyclic_node(n, 0, 1) != nullptr) return true;
  if (cyclic_kind() != 2) return false;
  if (node_on_axis(n)) return true;
  return m.closed == 1 && 0.5 * m.pitch > std::fabs(std::atan2(n->y, n->x) - initial_solution_phase);
}

// The layer of P in the column of base node B, or -1 when P is not on it.
int layer_in_column(const _REGULAR_MESH &m, _NODE *P, _NODE *B) {
  const _CYCLIC &c = cyclics.cyclic[0];
  if (c.kind == 1) {
    LINE line{};
    line.p1 = {B->x, B->y, B->z};
    line.p2 = {B->x + c.DX, B->y + c.DY, B->z + c.DZ};
    if (!node_on_line(P, &line, 0)) return -1;
    const double length = std::sqrt(c.DX * c.DX + c.DY * c.DY + c.DZ * c.DZ);
    const double d = (c.DX * (P->x - B->x) + c.DY * (P->y - B->y) + c.DZ * (P->z - B->z)) / length;
    return static_cast<int>(d / m.pitch + 0.1);
  }
  if (c.kind == 2) {
    MY_POINT p{P->x, P->y, P->z}, b{B->x, B->y, B->z};
    double rp[3], rb[3];
    cylindrical_coordinate(&p, rp);
    cylindrical_coordinate(&b, rb);
    if ((rp[0] - rb[0]) * (rp[0] - rb[0]) + (rp[2] - rb[2]) * (rp[2] - rb[2]) >= distance_for_judgement2) return -1;
    double dtheta = rp[1] - rb[1];
    if (dtheta < 0.0) dtheta += 2.0 * 3.141592653589793;
    return static_cast<int>(dtheta / m.pitch + 0.1);
  }
  return -1;
}

void build_grid(_REGULAR_MESH &m) {
  const int L = m.no_layers;
  // Every layer holds nodes of its own: more layers than nodes is no mesh.
  if (L > no_nodes) {
    error_message("**** REGULAR_NDIV %d: more layers than the %d nodes of the mesh. Job stops. ****\n", L, no_nodes);
    EXIT(1);
  }
  for (int i = 0; i < no_nodes; ++i) nodes[i].state &= ~NODE_STATE_REGULAR_MESH;
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (!listed(m, e.material_id)) continue;
    for (int k = 0; k < v_element_type_no_nodes(e.type); ++k) e.nodes[k]->state |= NODE_STATE_REGULAR_MESH;
  }
  auto marked = [](const _NODE *n) { return (n->state & NODE_STATE_REGULAR_MESH) != 0; };
  std::vector<_NODE *> base;
  for (int i = 0; i < no_nodes; ++i)
    if (marked(&nodes[i]) && is_base(m, &nodes[i])) base.push_back(&nodes[i]);
  const int nb = static_cast<int>(base.size());
  m.no_base_nodes = nb;
  m.nodes = CALLOC_T<_NODE *>(static_cast<unsigned long>((L + 1) * nb > 0 ? (L + 1) * nb : 1), "mesh->nodes");
  for (int c = 0; c < nb; ++c) m.nodes[c] = base[static_cast<size_t>(c)];
  for (int i = 0; i < no_nodes; ++i) {
    _NODE *P = &nodes[i];
    if (!marked(P)) continue;
    for (int c = 0; c < nb; ++c) {
      _NODE *B = base[static_cast<size_t>(c)];
      if (P == B) {
        if (m.closed == 0) break;
        m.nodes[L * nb + c] = P;
        continue;
      }
      const int layer = layer_in_column(m, P, B);
      if (layer <= 0) continue;
      if (layer > L) {
        error_message("**** Regular mesh: node %d lies %d layers from its base node %d, beyond the %d layers of one "
                      "period. Job stops. ****\n",
                      P->number, layer, B->number, L);
        EXIT(1);
      }
      m.nodes[layer * nb + c] = P;
      break;
    }
  }
  // Where each grid node stands first (layer 0 before the copies of a ring).
  std::unordered_map<const _NODE *, std::pair<int, int>> where;
  for (int l = 0; l <= L; ++l)
    for (int c = 0; c < nb; ++c)
      if (const _NODE *n = m.nodes[l * nb + c]) where.emplace(n, std::make_pair(l, c));
  std::vector<_EDGE *> base_edges;
  for (int i = 0; i < no_edges; ++i) {
    _EDGE *e = &edges[i];
    if (marked(e->start) && marked(e->end) && is_base(m, e->start) && is_base(m, e->end)) base_edges.push_back(e);
  }
  const int ne = static_cast<int>(base_edges.size());
  m.no_base_edges = ne;
  m.parallel_edges =
      CALLOC_T<_REGULAR_MESH_EDGE>(static_cast<unsigned long>(L * nb > 0 ? L * nb : 1), "mesh->parallel_edges");
  m.transverse_edges = CALLOC_T<_REGULAR_MESH_EDGE>(static_cast<unsigned long>((L + 1) * ne > 0 ? (L + 1) * ne : 1),
                                                    "mesh->transvese_edges");
  for (int j = 0; j < ne; ++j) m.transverse_edges[j] = {base_edges[static_cast<size_t>(j)], 1, 0, 0, 0};
  for (int i = 0; i < no_edges; ++i) {
    _EDGE *E = &edges[i];
    if (!marked(E->start) || !marked(E->end)) continue;
    auto w1 = where.find(E->start), w2 = where.find(E->end);
    if (w1 == where.end() || w2 == where.end()) continue;
    int l1 = w1->second.first, c1 = w1->second.second, l2 = w2->second.first, c2 = w2->second.second;
    if (c1 == c2) {
      if (m.closed == 1) {
        if (l1 == 0 && l2 != 1) l1 = L;
        else if (l2 == 0 && l1 != 1) l2 = L;
      }
      const int low = l1 < l2 ? l1 : l2;
      if (low < 0 || low >= L) continue;
      m.parallel_edges[low * nb + c1] = {E, static_cast<int16_t>(l1 < l2 ? 1 : -1), 0, 0, 0};
      continue;
    }
    _NODE *B1 = base[static_cast<size_t>(c1)], *B2 = base[static_cast<size_t>(c2)];
    for (int j = 0; j < ne; ++j) {
      _EDGE *b = base_edges[static_cast<size_t>(j)];
      if (b == E) {
        m.transverse_edges[j] = {E, 1, 0, c1, c2};
        break;
      }
      const int s = edge_node_connection(b, B1, B2);
      if (s == 0) continue;
      const int l = l1 != 0 ? l1 : l2;
      if (l <= L) m.transverse_edges[l * ne + j] = {E, static_cast<int16_t>(s), l, s == 1 ? c1 : c2, s == 1 ? c2 : c1};
      break;
    }
  }
}

int a_unknown(const _EDGE *e) {
  if (e == nullptr) return 0;
  const _VARIABLE *v = find_variable(e->potential, A_EDGE);
  return v != nullptr ? v->no : 0;
}

[[noreturn]] void unfit_file(const char *why) {
  error_message("**** file %s does not fit the regular meshes of this run: %s. Job stops. ****\n",
                name_regular_mesh_pot, why);
  EXIT(1);
}
// The materials at rest (conducting, on no regular mesh or on one at
// VELOCITY 0) that reach a moving regular mesh through shared nodes, directly or through other such
// materials, found before the unknowns are numbered.
std::vector<const _MAT_PROPERTY *> rest_contact_materials;

// A conducting element on no regular mesh, or on one at VELOCITY 0.
bool at_rest_conductor(const REGULAR_MESHES *meshes, const _V_ELEMENT &e) {
  if (e.material == nullptr || e.material->sigma == nullptr) return false;
  for (int b = 0; b < meshes->no_meshes; ++b)
    if (listed(meshes->meshes[b], e.material_id) && meshes->meshes[b].velocity != 0.0) return false;
  return true;
}

// Fills rest_contact_materials; touching[node index] is 1 for the nodes of
// their elements.
void find_rest_contact(const REGULAR_MESHES *meshes, std::vector<char> &touching) {
  rest_contact_materials.clear();
  touching.assign(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  // 1 + the moving mesh at a node, and the mesh a joined material reaches.
  std::vector<int> moving(touching.size(), 0), reached(touching.size(), 0);
  auto index = [](const _NODE *p) {
    const long at = p - nodes;
    return at >= 0 && at < no_nodes ? at : -1L;
  };
  for (int b = 0; b < meshes->no_meshes; ++b) {
    const _REGULAR_MESH &B = meshes->meshes[b];
    if (B.velocity == 0.0) continue;
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!listed(B, e.material_id)) continue;
      for (int k = 0; k < v_element_type_no_nodes(e.type); ++k)
        if (const long at = index(e.nodes[k]); at >= 0) moving[static_cast<size_t>(at)] = b + 1;
    }
  }
  auto flagged = [](const _MAT_PROPERTY *m) {
    for (const _MAT_PROPERTY *f : rest_contact_materials)
      if (f == m) return true;
    return false;
  };
  // One pass per material reached at most: a material joins when one of
  // its nodes is a moving mesh's or a joined material's.
  for (bool grew = true; grew;) {
    grew = false;
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!at_rest_conductor(meshes, e) || flagged(e.material)) continue;
      int mesh = 0;
      for (int k = 0; k < v_element_type_no_nodes(e.type); ++k) {
        const long at = index(e.nodes[k]);
        if (at < 0 || (moving[static_cast<size_t>(at)] == 0 && touching[static_cast<size_t>(at)] == 0)) continue;
        mesh = moving[static_cast<size_t>(at)] != 0 ? moving[static_cast<size_t>(at)] : reached[static_cast<size_t>(at)];
        rest_contact_materials.push_back(e.material);
        grew = true;
        break;
      }
      if (!grew) continue;
      for (int j = 0; j < no_v_elements; ++j) {
        const _V_ELEMENT &f = v_elements[j];
        if (f.material != e.material) continue;
        for (int k = 0; k < v_element_type_no_nodes(f.type); ++k)
          if (const long at = index(f.nodes[k]); at >= 0) {
            touching[static_cast<size_t>(at)] = 1;
            if (reached[static_cast<size_t>(at)] == 0) reached[static_cast<size_t>(at)] = mesh;
          }
      }
      break;
    }
  }
}

}  // namespace

void set_regular_mesh_in_mat_properties() {
  if (regular_meshes == nullptr) return;
  for (int i = 0; i < regular_meshes->no_meshes; ++i) {
    _REGULAR_MESH &m = regular_meshes->meshes[i];
    for (int k = 0; k < m.no_region_ids; ++k) get_mat_property_ptr(m.region_ids[k])->regular_mesh = &m;
  }
}

void create_regular_mesh() {
  if (regular_meshes == nullptr) return;
  for (int i = 0; i < regular_meshes->no_meshes; ++i) {
    _REGULAR_MESH &m = regular_meshes->meshes[i];
    free_regular_mesh(&m);  // a second build (the start from "regular_mesh_pot") replaces the first
    build_grid(m);
    if (check_file_open()) print_regular_mesh(ffile_check->fp, &m);
  }
}

void set_contacting_pararell_edge_in_regular_mesh(REGULAR_MESHES *meshes) {
  if (meshes == nullptr) return;
  // Meshes that share a base node are conductors in contact. Meshes of
  // different layer counts cannot hold one column of shared nodes (stopped
  // right after the mesh is read; stopped here too for a caller that skips
  // that check).
  const int n = meshes->no_meshes;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      const _REGULAR_MESH &A = meshes->meshes[a], &B = meshes->meshes[b];
      if (A.no_layers == B.no_layers) continue;
      for (int i = 0; i < A.no_base_nodes; ++i)
        for (int j = 0; j < B.no_base_nodes; ++j) {
          if (A.nodes[i] != B.nodes[j]) continue;
          error_message("**** Regular meshes %d and %d share base node %d but have %d and %d layers. Job stops. "
                        "****\n",
                        a + 1, b + 1, A.nodes[i]->number, A.no_layers, B.no_layers);
          EXIT(1);
        }
    }
  // Conductors at rest joined to a moving mesh: their node rows take the
  // weight of the moving rows and their current enters the field.
  std::vector<char> touching;
  find_rest_contact(meshes, touching);
  // In the fixed-frame form the upwind terms give v x B itself and the
  // scalar potential is that of the rest frame, one value at a shared node
  // whatever the speeds: nothing is taken out.
  if (static_coordinate_in_steady_current != 0) return;
  // A conductor at rest is a contact at speed 0: the moving mesh's edges
  // along the motion whose two nodes the conductor at rest holds carry A =
  // 0, a gauge on those nodes (A along them absorbed into a function of the
  // nodes) that makes phi - v.A of the moving side the rest potential there.
  for (int a = 0; a < n && !rest_contact_materials.empty(); ++a) {
    const _REGULAR_MESH &A = meshes->meshes[a];
    if (A.velocity == 0.0) continue;
    for (long k = 0; k < static_cast<long>(A.no_layers) * A.no_base_nodes; ++k) {
      _EDGE *e = A.parallel_edges[k].edge;
      if (e == nullptr) continue;
      const long s = e->start - nodes, t = e->end - nodes;
      if (s >= 0 && s < no_nodes && t >= 0 && t < no_nodes && touching[static_cast<size_t>(s)] != 0 &&
          touching[static_cast<size_t>(t)] != 0)
        e->flags |= EDGE_FLAG_EXCLUDED;
    }
  }
  // In the moving-frame form the upwind difference of the potentials gives
  // -(v.grad)A, so the scalar potential of each mesh is phi - v.A: at a
  // node shared by meshes of different speeds the two would differ by
  // (v1 - v2).A unless A along the motion vanishes there. The parallel
  // edges of every column whose base node meshes of different speeds share
  // are taken out of the unknowns (A = 0 on them): a gauge of the contact
  // (each column's potentials of A along it absorbed into a function on its
  // nodes) that leaves one rest-frame potential on the shared nodes. At one
  // speed phi - v.A is one value anyway, and every edge keeps its unknown:
  // the result is that of one mesh covering both (without the scalar
  // potential, A = 0 along the contact would be no gauge but would hold the
  // rest-frame potential of the contact at zero).
  std::vector<std::vector<char>> contacting(static_cast<size_t>(n));
  for (int a = 0; a < n; ++a)
    contacting[static_cast<size_t>(a)].assign(static_cast<size_t>(meshes->meshes[a].no_base_nodes), 0);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      const _REGULAR_MESH &A = meshes->meshes[a], &B = meshes->meshes[b];
      if (A.velocity == B.velocity) continue;
      std::unordered_map<const _NODE *, int> column_of;
      for (int j = 0; j < B.no_base_nodes; ++j) column_of.emplace(B.nodes[j], j);
      for (int i = 0; i < A.no_base_nodes; ++i) {
        auto hit = column_of.find(A.nodes[i]);
        if (hit == column_of.end()) continue;
        contacting[static_cast<size_t>(a)][static_cast<size_t>(i)] = 1;
        contacting[static_cast<size_t>(b)][static_cast<size_t>(hit->second)] = 1;
      }
    }
  for (int a = 0; a < n; ++a) {
    const _REGULAR_MESH &A = meshes->meshes[a];
    for (int c = 0; c < A.no_base_nodes; ++c) {
      if (!contacting[static_cast<size_t>(a)][static_cast<size_t>(c)]) continue;
      for (int l = 0; l < A.no_layers; ++l)
        if (_EDGE *e = A.parallel_edges[l * A.no_base_nodes + c].edge) e->flags |= EDGE_FLAG_EXCLUDED;
    }
  }
}

namespace {

// Why conductors in contact at different speeds (one of them possibly a
// conductor at rest) cannot be solved in this run, or nullptr when they
// can: the scalar potential itself (POTENTIAL 2 or 3 with PHI_OPTION 1)
// carries the one rest-frame potential of the shared nodes, in static runs
// and transient runs of backward steps, linear or nonlinear, without MOTION
// or with MOTION 1 (the runs whose contact a case checks).
const char *unserved_contact() {
  // The contact of meshes at different speeds is given nothing but the
  // taking out of the edges along the motion on the shared base nodes: no
  // potential of the contact. Only the scalar potential itself can carry
  // one there (phi - v.A of both sides then meets in one rest-frame value);
  // with A alone the taken-out edges hold that potential at zero, and the
  // time integral of PHI_OPTION 0 has a different rate on each side. So
  // those forms stay refused.
  if (Phi_gauge != 0)
    return "with the vector potential alone (POTENTIAL 0 or 1) the electric potential of the contact would be held "
           "at zero; give POTENTIAL 2 or 3 with PHI_OPTION 1";
  if (Phi_option == 0)
    return "with PHI_OPTION 0 the scalar potential is a time integral whose rate differs on the two sides of the "
           "contact; give PHI_OPTION 1";
  // Nonlinear static runs are served: the contact lives in the conductor
  // terms, which the magnetic law does not touch (each Newton step solves
  // the linear contact with the tangent reluctivity of the iron).
  // MOTION 1 moves COIL sources, or the whole mesh with its regular meshes
  // (whose VELOCITY is taken against the mesh): the contact and its
  // conductor terms stay as read. Sliding and deforming meshes (MOTION 2 to
  // 4) move conductors against one another: the edges the contact takes out
  // of the unknowns are those of meshes whose nodes stand still against one
  // another, and nothing says how they meet the edges to which a sliding
  // face gives its potentials or the nodes a deformed mesh moves. Not
  // served.
  if (calculation.MOTION != 0 && calculation.MOTION != 1)
    return "a contact is defined for runs without MOTION or with MOTION 1 (moving coils or the whole mesh) only: "
           "nothing joins its taken-out edges to a sliding face's potentials or to the nodes a deformed mesh moves";
  if (calculation.TRANSIENT == 0) return nullptr;
  // Transient runs: A = 0 along the contact holds at zero the integral of A
  // along one period of each contact line, which no gauge removes (its rate
  // is an electromotive force round the period); fields of alternating
  // poles leave it zero in one body too. The contact is then a gauge step
  // by step: two meshes at nearly one speed repeat every step of one body
  // (1e-6, the speed difference), and the moving and fixed frames agree
  // (1e-9), with backward steps and below THETA 1 alike, since a step's
  // current is the one the step balances, its motion terms taken inside the
  // step where its scalar potential stands (place_motion_term_sample; taken
  // at the step's end, the switch-on steps of two meshes differed from one
  // body by 2 % of the loss). A conductor at rest is a contact at speed 0:
  // its node rows and their rate terms take the weight of the moving rows.
  // Nonlinear transient runs: the magnetic law lives in the reluctivity
  // terms, the contact in the conductor terms, which each Newton step takes
  // as in the linear run, at any THETA; so does a conductor at rest, whose
  // rows and rate terms are weighted inside the step like the moving ones.
  return nullptr;
}


}  // namespace

namespace {

// A moving regular mesh that shares a node with a conductor of no regular
// mesh (a conductor at rest) in a run that cannot solve that contact stops
// the run (the current that crosses the contact would not be conserved).
void refuse_moving_mesh_touching_conductor_at_rest(const REGULAR_MESHES *meshes) {
  const char *why = unserved_contact();
  if (why == nullptr) return;
  const int n = meshes->no_meshes;
  std::vector<int> owner(static_cast<size_t>(no_nodes), 0), owner_material(static_cast<size_t>(no_nodes), 0);
  for (int b = 0; b < n; ++b) {
    const _REGULAR_MESH &B = meshes->meshes[b];
    if (B.velocity == 0.0) continue;
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!listed(B, e.material_id)) continue;
      for (int k = 0; k < v_element_type_no_nodes(e.type); ++k) {
        const long at = e.nodes[k] - nodes;
        if (at < 0 || at >= no_nodes || owner[static_cast<size_t>(at)] != 0) continue;
        owner[static_cast<size_t>(at)] = b + 1;
        owner_material[static_cast<size_t>(at)] = e.material_id;
      }
    }
  }
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (e.material == nullptr || e.material->sigma == nullptr) continue;
    bool in_mesh = false;
    for (int b = 0; b < n && !in_mesh; ++b) in_mesh = listed(meshes->meshes[b], e.material_id);
    if (in_mesh) continue;
    for (int k = 0; k < v_element_type_no_nodes(e.type); ++k) {
      const long at = e.nodes[k] - nodes;
      if (at < 0 || at >= no_nodes || owner[static_cast<size_t>(at)] == 0) continue;
      const int a = owner[static_cast<size_t>(at)];
      const bool rotation = cyclic_kind() == 2;
      const double unit = rotation ? 0.017453292519943295 : 1.0;
      error_message("**** Regular mesh %d (material %d, moving at %g %s, VELOCITY) shares node %d with material %d, "
                    "a conductor at rest with no regular mesh: the potential of a moving conductor in contact with "
                    "one at rest is not defined in this run: %s. Job stops. ****\n"
                    "     Or put a layer of air (no conductivity) between them.\n",
                    a, owner_material[static_cast<size_t>(at)], meshes->meshes[a - 1].velocity / unit,
                    rotation ? "deg/s" : "m/s", e.nodes[k]->number, e.material_id, why);
      EXIT(1);
    }
  }
}

}  // namespace

void refuse_regular_meshes_in_contact(const REGULAR_MESHES *meshes) {
  if (meshes == nullptr || no_nodes <= 0) return;
  const int n = meshes->no_meshes;
  // The contact to report: at a base node when there is one. Meshes of
  // different layer counts first, then those of different speeds that this
  // run cannot solve.
  struct Contact {
    int a = 0, b = 0, material_a = 0, material_b = 0;
    const _NODE *node = nullptr;
    bool base = false;
    const char *why = nullptr;
  };
  auto find = [&](bool layers) {
    // The mesh (1-based) and material of the first element of a regular
    // mesh met at each node.
    std::vector<int> owner(static_cast<size_t>(no_nodes), 0);
    std::vector<int> owner_material(static_cast<size_t>(no_nodes), 0);
    Contact found;
    for (int b = 0; b < n && !found.base; ++b) {
      const _REGULAR_MESH &B = meshes->meshes[b];
      for (int i = 0; i < no_v_elements && !found.base; ++i) {
        const _V_ELEMENT &e = v_elements[i];
        if (!listed(B, e.material_id)) continue;
        for (int k = 0; k < v_element_type_no_nodes(e.type) && !found.base; ++k) {
          const long at = e.nodes[k] - nodes;
          if (at < 0 || at >= no_nodes) continue;
          int &o = owner[static_cast<size_t>(at)];
          if (o == 0) {
            o = b + 1;
            owner_material[static_cast<size_t>(at)] = e.material_id;
            continue;
          }
          const _REGULAR_MESH &A = meshes->meshes[o - 1];
          if (o == b + 1) continue;
          const char *why = nullptr;
          if (layers) {
            if (A.no_layers == B.no_layers) continue;
          } else {
            if (A.velocity == B.velocity || (why = unserved_contact()) == nullptr) continue;
          }
          const bool base = is_base(A, e.nodes[k]);
          if (found.node != nullptr && !base) continue;
          found = {o, b + 1, owner_material[static_cast<size_t>(at)], e.material_id, e.nodes[k], base, why};
        }
      }
    }
    return found;
  };
  Contact found = find(true);
  const bool layers = found.node != nullptr;
  if (!layers) found = find(false);
  if (found.node == nullptr) {
    refuse_moving_mesh_touching_conductor_at_rest(meshes);
    return;
  }
  const _REGULAR_MESH &A = meshes->meshes[found.a - 1], &B = meshes->meshes[found.b - 1];
  const bool rotation = cyclic_kind() == 2;
  const double unit = rotation ? 0.017453292519943295 : 1.0;
  if (!layers)
    error_message("**** Regular meshes %d and %d share %s %d (of material %d and material %d) but move at %g and %g "
                  "%s (VELOCITY): the potential of conductors in contact at different speeds is not defined here: "
                  "%s. Job stops. "
                  "****\n",
                  found.a, found.b, found.base ? "base node" : "node", found.node->number, found.material_a,
                  found.material_b, A.velocity / unit, B.velocity / unit, rotation ? "deg/s" : "m/s", found.why);
  else
    error_message("**** Regular meshes %d and %d share %s %d (of material %d and material %d) but have %d and %d "
                  "layers (REGULAR_NDIV): meshes in contact must have as many layers, whose columns hold the shared "
                  "nodes. Job stops. ****\n",
                  found.a, found.b, found.base ? "base node" : "node", found.node->number, found.material_a,
                  found.material_b, A.no_layers, B.no_layers);
  EXIT(1);
}

double get_delta_time_inverse(const _V_ELEMENT *element) {
  const _MAT_PROPERTY *m = element->material;
  return m != nullptr && m->regular_mesh != nullptr ? m->regular_mesh->delta_time_inverse : 0.0;
}

bool regular_mesh_rest_contact(const _V_ELEMENT *element) {
  for (const _MAT_PROPERTY *m : rest_contact_materials)
    if (m == element->material) return true;
  return false;
}

double regular_mesh_rest_row_weight() {
  double largest = 0.0;
  for (int i = 0; regular_meshes != nullptr && i < regular_meshes->no_meshes; ++i)
    largest = std::fmax(largest, std::fabs(regular_meshes->meshes[i].delta_time_inverse));
  return largest > 0.0 ? 1.0 / largest : 1.0;
}

double regular_mesh_node_row_weight(const _V_ELEMENT *element) {
  const double d = std::fabs(get_delta_time_inverse(element));
  if (d == 0.0 || regular_meshes == nullptr) return 1.0;
  double largest = 0.0;
  for (int i = 0; i < regular_meshes->no_meshes; ++i)
    largest = std::fmax(largest, std::fabs(regular_meshes->meshes[i].delta_time_inverse));
  return largest > 0.0 ? d / largest : 1.0;
}

int in_regular_mesh_region(const _V_ELEMENT *element, const _REGULAR_MESH *mesh) {
  return listed(*mesh, element->material_id) ? 1 : 0;
}

void print_regular_mesh(FILE *f, const _REGULAR_MESH *m) {
  const int L = m->no_layers, nb = m->no_base_nodes, ne = m->no_base_edges;
  fprintf(f, "\n\n*********** Regular mesh **********************************************\n");
  fprintf(f, "     number of layers     = %d\n", L);
  fprintf(f, "     number of base_nodes = %d\n", nb);
  fprintf(f, "     number of base_edges = %d\n", ne);
  fprintf(f, "------------ nodes ----------------------\n");
  for (int l = 0; l <= L; ++l) {
    for (int c = 0; c < nb; ++c) fprintf(f, "%d  ", m->nodes[l * nb + c] != nullptr ? m->nodes[l * nb + c]->number : 0);
    fprintf(f, "\n");
  }
  auto signed_number = [](const _REGULAR_MESH_EDGE &e) { return e.edge != nullptr ? e.sign * e.edge->number : 0; };
  fprintf(f, "\n------------ transverse edges  ----------------------\n");
  for (int l = 0; l < (m->closed ? L : L + 1); ++l) {
    for (int j = 0; j < ne; ++j) fprintf(f, "%d  ", signed_number(m->transverse_edges[l * ne + j]));
    fprintf(f, "\n");
  }
  fprintf(f, "\n------------ parallel edges  ----------------------\n");
  for (int l = 0; l < L; ++l) {
    for (int c = 0; c < nb; ++c) fprintf(f, "%d  ", signed_number(m->parallel_edges[l * nb + c]));
    fprintf(f, "\n");
  }
}

void free_regular_mesh(_REGULAR_MESH *mesh) {
  FREE(&mesh->nodes, "mesh->nodes");
  FREE(&mesh->parallel_edges, "mesh->parallel_edges");
  FREE(&mesh->transverse_edges, "mesh->transverse_edges");
}

void output_regular_mesh_potential(const double *solution) {
  FILE *f = fopen_dir(name_regular_mesh_pot, "w");
  if (f == nullptr) {
    error_message("****  file %s cannot be opened **** \n", name_regular_mesh_pot);
    EXIT(1);
  }
  const int n = regular_meshes != nullptr ? regular_meshes->no_meshes : 0;
  fprintf(f, "%d\n", n);
  for (int i = 0; i < n; ++i) {
    const _REGULAR_MESH &m = regular_meshes->meshes[i];
    const int L = m.no_layers, nb = m.no_base_nodes, ne = m.no_base_edges;
    fprintf(f, "%d\n%d\n%d\n", L, nb, ne);
    for (int l = 0; l < L; ++l)
      for (int j = 0; j < ne; ++j) {
        const int k = a_unknown(m.transverse_edges[l * ne + j].edge);
        fprintf(f, "%30.16e\n", k > 0 ? solution[k - 1] : 0.0);
      }
    for (int l = 0; l < L; ++l)
      for (int c = 0; c < nb; ++c) {
        const int k = a_unknown(m.parallel_edges[l * nb + c].edge);
        fprintf(f, "%30.16e\n", k > 0 ? solution[k - 1] : 0.0);
      }
  }
  fclose_written(f, name_regular_mesh_pot);
}

void input_regular_mesh_potential(double *solution, int multi) {
  FILE *f = fopen_dir(name_regular_mesh_pot, "r");
  if (f == nullptr) {
    error_message("****  file %s cannot be opened **** \n", name_regular_mesh_pot);
    EXIT(1);
  }
  const int n = regular_meshes != nullptr ? regular_meshes->no_meshes : 0;
  int count = 0;
  if (fscanf(f, "%d", &count) != 1 || count != n) {
    fclose(f);
    unfit_file("another number of meshes");
  }
  auto value = [f]() {
    double v = 0.0;
    if (fscanf(f, "%lf", &v) != 1 || !std::isfinite(v)) {
      fclose(f);
      unfit_file("it ends early or holds a value that is not a number");
    }
    return v;
  };
  for (int i = 0; i < n; ++i) {
    const _REGULAR_MESH &m = regular_meshes->meshes[i];
    int Lf = 0, Pf = 0, Tf = 0;
    if (fscanf(f, "%d %d %d", &Lf, &Pf, &Tf) != 3 || Lf < 1 || Pf != m.no_base_nodes || Tf != m.no_base_edges ||
        multi < 1 || static_cast<long>(multi) * Lf != m.no_layers) {
      fclose(f);
      unfit_file("its layers, base nodes or base edges are not those of the mesh");
    }
    auto put = [&](const _REGULAR_MESH_EDGE *table, int width, int l, int j, double v) {
      for (int k = 0; k < multi; ++k)
        if (const int u = a_unknown(table[(k * Lf + l) * width + j].edge); u > 0) solution[u - 1] = v;
    };
    for (int l = 0; l < Lf; ++l)
      for (int j = 0; j < Tf; ++j) put(m.transverse_edges, Tf, l, j, value());
    for (int l = 0; l < Lf; ++l)
      for (int j = 0; j < Pf; ++j) put(m.parallel_edges, Pf, l, j, value());
  }
  fclose(f);
}
