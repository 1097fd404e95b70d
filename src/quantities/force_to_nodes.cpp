#include "quantities/force_to_nodes.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "boundary/thin_conductors.h"
#include "coils/coil_point_fields.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/history.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "motion/motion_kinematics.h"
#include "json/tarn_json.h"
#include "quantities/element_force_matrix.h"
#include "quantities/gap_element_forces.h"
#include "quantities/thin_conductor_forces.h"
#include "sources/field_sources.h"

double *force_to_region = nullptr;
double *torque_by_force_to_region = nullptr;
double total_force[3];
double total_torque_by_force[3];
double force_to_rotor[8][3];
double torque_to_rotor[8][3];

namespace {

// Node multiplicities of the last replayed step of the force-harmonic mode.
int *flags = nullptr;

_FFILE *ffile_force_csv = nullptr;
_FFILE *ffile_torque_csv = nullptr;

// Bits of the node state word marking a node that takes no nodal force.
constexpr uint32_t NODE_STATE_NO_FORCE_MASK = 0x06;

// Nodes on the interface of a reduced-potential region, where the field of
// the two sides is formed differently; the direct-current form has the
// coils' whole field on both sides.
bool on_reduced_interface(const _NODE *n) {
  return Direct_Current == 0 && (n->state & NODE_STATE_NO_FORCE_MASK) != 0;
}

bool reduced_element(const _V_ELEMENT *el) { return (el->flags & 0x30) != 0 && Direct_Current == 0; }

// Where the interface lies in air, its nodes take no force: the rows of the
// total side alone at the other nodes then sum to the force on what the
// total region holds (the stress on the interface). A node of the interface
// that a force-taking material of the total region holds (a conductor or a
// magnetic material whose surface is the interface) is a node of that body:
// it takes the rows of the elements of both sides, the reduced side's with
// the coils' field added, as a mechanical system's force region takes them.
// Without them a body wrapped in reduced-potential air kept only the rows
// of its inner nodes (a block under a loop: 0.6 N where its J x B is 4.2 N).
// One flag per node.
std::vector<char> interface_nodes_of_bodies() {
  std::vector<char> held(static_cast<size_t>(no_nodes), 0);
  if (Direct_Current != 0) return held;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    const _MAT_PROPERTY *m = el->material;
    if ((el->flags & 0x30) != 0 || m == nullptr || (m->flags & MAT_FLAG_ACTIVE) == 0) continue;
    for (int i = 0; i < el->type->no_nodes; i++)
      if (on_reduced_interface(el->nodes[i])) held[static_cast<size_t>(el->nodes[i] - nodes)] = 1;
  }
  return held;
}

bool takes_no_force(const _NODE *n, const std::vector<char> &bodies) {
  return on_reduced_interface(n) && bodies[static_cast<size_t>(n - nodes)] == 0;
}

int no_force_surfaces() { return nodal_force_on_surfaces ? nodal_force_on_surfaces->NO_SMAT_IDS : 0; }

int node_mesh_number(const _NODE *n) { return (n->state >> NODE_STATE_MESH_NO_SHIFT) & 0x7; }

// The frame of lever arms: the result system itself when Cartesian, its
// Cartesian counterpart when cylindrical; null for the global system.
struct ResultFrame {
  const _COORDINATE *system = nullptr;
  _COORDINATE cartesian{};
  const _COORDINATE *frame = nullptr;
  ResultFrame() {
    const _COORDINATE *c = post_file_out.POST_COORDINATE;
    if (c == nullptr || c->type == 0) return;
    system = c;
    cartesian = *c;
    if (cartesian.type == 2) cartesian.type = 1;
    frame = &cartesian;
  }
  // F_loc (components in the system), F_cart (in the Cartesian frame) and
  // p_loc for a global force F at the global point p.
  void take(const double *F, const double *p, double *F_loc, double *F_cart, double *p_loc) const {
    if (system == nullptr) {
      for (int k = 0; k < 3; k++) F_loc[k] = F_cart[k] = F[k], p_loc[k] = p[k];
      return;
    }
    local_vector(system, F, F_loc, p);
    local_vector(frame, F, F_cart, p);
    local_position(frame, p, p_loc);
  }
  // For a force already in system components at the global point p.
  void cart_of_local(const double *F_loc, const double *p, double *F_cart, double *p_loc) const {
    if (system == nullptr) {
      for (int k = 0; k < 3; k++) F_cart[k] = F_loc[k], p_loc[k] = p[k];
      return;
    }
    double g[3];
    global_vector(system, F_loc, g, p);
    local_vector(frame, g, F_cart, p);
    local_position(frame, p, p_loc);
  }
};

// The node's position, moved with its mesh's motion unless the meshes stay
// in their input position (harmonic post-processing).
void force_node_position(const _NODE *node, double *p) {
  p[0] = node->x, p[1] = node->y, p[2] = node->z;
  if (post_file_out.POST_FFT == 0 && global_model != nullptr)
    move_point_global(p, get_motion_of_node(const_cast<_NODE *>(node)));
}

void add_json(const char *tag2, int id, const double *F, const double *M, double scale = 1.0) {
  std::vector<double> v = {scale * F[0], scale * F[1], scale * F[2], scale * M[0], scale * M[1], scale * M[2]};
  _addTarnJson_TagTag2IDVec("FORCE_NODAL", tag2, id, &v);
}

ELEMENT_FORCE_FUNCTION present_force_function() {
  return calculation.electro_static != 0 ? electric_element_force_matrix : magnetic_element_force_matrix;
}

void cross_add(const double *p, const double *F, double f, double *M) {
  M[0] += f * (p[1] * F[2] - p[2] * F[1]);
  M[1] += f * (p[2] * F[0] - p[0] * F[2]);
  M[2] += f * (p[0] * F[1] - p[1] * F[0]);
}

void allocate_region_tables() {
  if (force_to_region != nullptr) return;
  const int n = number_of_force_region_entries();
  force_to_region = real_allocate(3ul * n, "force_to_region");
  torque_by_force_to_region = real_allocate(3ul * n, "torque_by_force_to_region");
  set_hist_term(total_force, "FORCT");
  set_hist_term(force_to_region, "FORC");
}

// Thin-conductor input surface elements take part in non-static runs.
bool thin_conductor_part(const _S_ELEMENT *s) {
  return calculation.STATIC == 0 && s->property_type == S_ELEMENT_THIN_CONDUCTOR && s->property != nullptr &&
         s->property->type == SMAT_THIN_CONDUCTOR && s->property->prop.thin_conductor != nullptr;
}

double thin_volume(const _S_ELEMENT *s) { return s->area * s->property->prop.thin_conductor->thick; }

int smat_index(const _SMAT_PROPERTY *p) { return static_cast<int>(p - smat_properties); }
int mat_index(const _MAT_PROPERTY *p) { return static_cast<int>(p - mat_properties); }

}  // namespace

void thin_conductor_force_rows(NODE_FORCE_SINK sink, void *context) {
  if (calculation.STATIC != 0 || thin_conductor_set == nullptr) return;
  double rows[3 * 9 + 1];
  for (int k = 0; k < thin_conductor_set->no_elements; k++) {
    _THIN_CONDUCTOR_ELEMENT *tc = &thin_conductor_set->elements[k];
    const _S_ELEMENT *s = tc->s_element;
    if (s->type->no_nodes > 9 || !thin_conductor_part(s)) continue;
    force_J_B_on_thin_conductor_element(tc, rows);
    for (int j = 0; j < s->type->no_nodes; j++) {
      const _NODE *node = s->nodes[j];
      if (on_reduced_interface(node)) continue;
      sink(node, &rows[3 * j], context);
    }
  }
}

void add_thin_conductor_force_rows(double *nodal_forces) {
  thin_conductor_force_rows(
      [](const _NODE *node, const double *f, void *context) {
        double *F = &static_cast<double *>(context)[3 * (node - nodes)];
        for (int c = 0; c < 3; c++) F[c] += f[c];
      },
      nodal_forces);
}

int number_of_force_region_entries() {
  int n = no_mat_properties + no_smat_properties + no_force_surfaces();
  if (calculation.electro_static != 0) n += field_sources.no_field_sources;
  return n;
}

void sum_element_forces_to_nodes(double *nodal_forces, ELEMENT_FORCE_FUNCTION force, void *context) {
  for (int k = 0; k < 3 * no_nodes; k++) nodal_forces[k] = 0.0;
  double rows[27][3];
  // The coils' own field at the integration points: a coil that stands as it
  // stood at the last record (or at the energy's sweep) gives what it gave.
  const CoilPointFieldScope kept;
  const std::vector<char> bodies = interface_nodes_of_bodies();
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    // Reduced regions hold part of the field, save in the direct-current
    // form, whose edges hold the coils' whole field everywhere: their rows
    // count at the interface nodes of bodies alone.
    const bool reduced = reduced_element(el);
    if (reduced) {
      bool touches = false;
      for (int i = 0; i < el->type->no_nodes && !touches; i++)
        touches = bodies[static_cast<size_t>(el->nodes[i] - nodes)] != 0;
      if (!touches) continue;
    }
    const _MAT_PROPERTY *m = el->material;
    if (nodal_force_option == 1) {
      if (m == nullptr || (m->flags & MAT_FLAG_MAGNETIC) != 0 || m->source_type == 2) continue;
    } else if (nodal_force_option != 0) {
      continue;
    }
    force(el, context, rows);
    for (int i = 0; i < el->type->no_nodes; i++) {
      const _NODE *node = el->nodes[i];
      if (takes_no_force(node, bodies) || (reduced && bodies[static_cast<size_t>(node - nodes)] == 0)) continue;
      double *f = &nodal_forces[3 * (node - nodes)];
      for (int k = 0; k < 3; k++) f[k] += rows[i][k];
    }
  }
  // The magnetic field of a gap layer pulls on the faces of its two sides.
  if (calculation.electro_static == 0) add_gap_element_forces(nodal_forces);
  // The direct-current form: a thin conductor's eddy current has no field of
  // its own, as a conductor's has none, and the coils' field is the same on
  // the sheet's two faces: the stress beside the sheet leaves out the force
  // J x B_s the sheet takes. Added as its nodal shares, as for a conductor.
  if (Direct_Current != 0 && calculation.electro_static == 0 && context == nullptr)
    add_thin_conductor_force_rows(nodal_forces);
}

namespace {
void reflect_on_planes(const _PLANES *planes, _NODE *node, double *F, int *k) {
  if (planes == nullptr) return;
  double xyz[3] = {node->x, node->y, node->z};
  for (int p = 0; p < planes->no_planes; p++) {
    _PLANE *pl = &planes->planes[p];
    if (!point_on_plane(xyz, pl)) continue;
    const double nF = pl->a * F[0] + pl->b * F[1] + pl->c * F[2];
    F[0] = 2.0 * (F[0] - pl->a * nF);
    F[1] = 2.0 * (F[1] - pl->b * nF);
    F[2] = 2.0 * (F[2] - pl->c * nF);
    *k *= 2;
  }
}

bool on_axis(const _NODE *n) { return n->x * n->x + n->y * n->y < distance_for_judgement2; }
}  // namespace

void force_symmetry(double *nodal_forces, int *multiplicity) {
  const std::vector<char> bodies = interface_nodes_of_bodies();
  for (int i = 0; i < no_nodes; i++) {
    _NODE *node = &nodes[i];
    double *F = &nodal_forces[3 * i];
    multiplicity[i] = 1;
    if (node->Ht0) reflect_on_planes(Ht0_planes, node, F, &multiplicity[i]);
    if (node->Bn0) reflect_on_planes(Bn0_planes, node, F, &multiplicity[i]);
    if (takes_no_force(node, bodies)) {
      F[0] = F[1] = F[2] = 0.0;
      multiplicity[i] = 0;
    }
    if (geometry_2D.GEOMETRY == 2 && on_axis(node)) F[0] = F[1] = 0.0;
  }
  // A node that no volume element holds (the periodic partner that gap
  // processing copies beside a node of a gap face on the periodic boundary,
  // for a side that lies across the boundary) stands for no node of the
  // whole model: it takes no force, and its partner keeps its own as the
  // one node of its place.
  std::vector<char> held(static_cast<size_t>(no_nodes), 0);
  if (cyclics.number > 0) {
    for (int e = 0; e < no_v_elements; e++)
      for (int i = 0; i < v_elements[e].type->no_nodes; i++) held[v_elements[e].nodes[i] - nodes] = 1;
    for (int i = 0; i < no_nodes; i++)
      if (!held[i] && nodes[i].cyclic != nullptr) {
        multiplicity[i] = 0;
        nodal_forces[3 * i] = nodal_forces[3 * i + 1] = nodal_forces[3 * i + 2] = 0.0;
      }
  }
  for (int c = 0; c < cyclics.number; c++) {
    const _CYCLIC *cy = &cyclics.cyclic[c];
    if (cy->kind == 1 || cy->kind == 5) {
      // Translations (an offset periodic condition is one too) carry forces
      // unchanged.
      for (int i = 0; i < no_nodes; i++) {
        if (multiplicity[i] == 0) continue;
        _NODE *partner = get_cyclic_node(&nodes[i], cy->number, 1);
        if (partner == nullptr || !held[partner - nodes]) continue;
        const int j = static_cast<int>(partner - nodes);
        for (int k = 0; k < 3; k++) {
          const double s = nodal_forces[3 * i + k] + nodal_forces[3 * j + k];
          nodal_forces[3 * i + k] = nodal_forces[3 * j + k] = s;
        }
        multiplicity[i] *= 2;
        multiplicity[j] *= 2;
      }
    } else if (cy->kind == 2 || cy->kind == 3) {
      // The sector count, guarded against an angle read a little too large.
      const int S = static_cast<int>(2.0 * M_PI / cy->angle + 0.1);
      // Kind 3 mirrors each next sector in z: a force carried to the next
      // sector is turned and has its z part reversed.
      const double zs = cy->kind == 3 ? -1.0 : 1.0;
      std::vector<double> axial;
      if (cy->kind == 3) axial.assign(nodal_forces, nodal_forces + 3 * static_cast<size_t>(no_nodes));
      for (int i = 0; i < no_nodes; i++) {
        if (multiplicity[i] == 0) continue;
        _NODE *node = &nodes[i];
        double *F = &nodal_forces[3 * i];
        if (on_axis(node) && cy->kind == 3) {
          // The sectors 0, 2, 4, ... meet here with the node's own force
          // turned; the sectors 1, 3, ... with that of its mirror image
          // (its partner at -z, or itself at z = 0), turned and reversed in z.
          _NODE *partner = get_cyclic_node(node, cy->number, 1);
          const double *f = &axial[3 * i];
          const double *g = partner != nullptr && held[partner - nodes] ? &axial[3 * (partner - nodes)] : f;
          double ce = 0.0, se = 0.0, co = 0.0, so = 0.0;
          for (int k = 0; k < S; k++) {
            const double c = std::cos(k * cy->angle), s = std::sin(k * cy->angle);
            if (k % 2 == 0) ce += c, se += s;
            else co += c, so += s;
          }
          F[0] = ce * f[0] - se * f[1] + co * g[0] - so * g[1];
          F[1] = se * f[0] + ce * f[1] + so * g[0] + co * g[1];
          F[2] = (S / 2) * f[2] - (S - S / 2) * g[2];
          multiplicity[i] *= S;
          continue;
        }
        if (on_axis(node)) {
          multiplicity[i] *= S;
          F[0] = F[1] = 0.0;
          F[2] *= S;
          continue;
        }
        _NODE *partner = get_cyclic_node(node, cy->number, 1);
        if (partner == nullptr || !held[partner - nodes]) continue;
        const int j = static_cast<int>(partner - nodes);
        double *G = &nodal_forces[3 * j];
        const double r2 = node->x * node->x + node->y * node->y;
        const double co = (node->x * partner->x + node->y * partner->y) / r2;
        const double si = (node->x * partner->y - node->y * partner->x) / r2;
        const double f[3] = {F[0], F[1], F[2]}, g[3] = {G[0], G[1], G[2]};
        G[0] = g[0] + co * f[0] - si * f[1];
        G[1] = g[1] + si * f[0] + co * f[1];
        G[2] = g[2] + zs * f[2];
        F[0] = f[0] + co * g[0] + si * g[1];
        F[1] = f[1] - si * g[0] + co * g[1];
        F[2] = f[2] + zs * g[2];
        multiplicity[i] *= 2;
        multiplicity[j] *= 2;
      }
    } else if (cy->kind == 4) {
      // A helix: the partner is the node turned about z by the condition's
      // angle and shifted along z, or the reverse; a node on the axis has a
      // partner of its own (shifted only), its turn told by the shift's sign.
      for (int i = 0; i < no_nodes; i++) {
        if (multiplicity[i] == 0) continue;
        _NODE *node = &nodes[i];
        _NODE *partner = get_cyclic_node(node, cy->number, 1);
        if (partner == nullptr || !held[partner - nodes]) continue;
        const int j = static_cast<int>(partner - nodes);
        double co = cy->cos_angle, si = cy->sin_angle;
        const double r2 = node->x * node->x + node->y * node->y;
        if (r2 > distance_for_judgement2) {
          co = (node->x * partner->x + node->y * partner->y) / r2;
          si = (node->x * partner->y - node->y * partner->x) / r2;
        } else if ((partner->z - node->z) * cy->DZ < 0.0) {
          si = -si;
        }
        double *F = &nodal_forces[3 * i], *G = &nodal_forces[3 * j];
        const double f[3] = {F[0], F[1], F[2]}, g[3] = {G[0], G[1], G[2]};
        G[0] = g[0] + co * f[0] - si * f[1];
        G[1] = g[1] + si * f[0] + co * f[1];
        G[2] = g[2] + f[2];
        F[0] = f[0] + co * g[0] + si * g[1];
        F[1] = f[1] - si * g[0] + co * g[1];
        F[2] = f[2] + g[2];
        multiplicity[i] *= 2;
        multiplicity[j] *= 2;
      }
    }
  }
}

namespace {
ACROSS_FACE_LINKS across_face_link_maker = nullptr;
}  // namespace

void install_across_face_links(ACROSS_FACE_LINKS make) { across_face_link_maker = make; }

void across_face_links(std::vector<ACROSS_FACE_LINK> &links) {
  links.clear();
  if (across_face_link_maker == nullptr || post_file_out.POST_FFT != 0 || calculation.sliding_motion != 1) return;
  across_face_link_maker(links);
}

void carry_across_face(const ACROSS_FACE_LINK &link, const double *from_own, double *to_own) {
  double v[3] = {from_own[0], from_own[1], from_own[2]};
  vector_rotation_at_node(v, &nodes[link.from]);
  if (link.turn != 0.0) {
    const double c = std::cos(link.turn), s = std::sin(link.turn);
    const double x = c * v[0] - s * v[1], y = s * v[0] + c * v[1];
    v[0] = x, v[1] = y;
  }
  if (global_model != nullptr) vector_rotation_back(v, get_motion_of_node(&nodes[link.to]));
  for (int c = 0; c < 3; c++) to_own[c] += link.weight * v[c];
}

void force_to_regions(const double *nodal_forces, const int *k, double *element_forces, double *thin_element_forces,
                      double *RF, double *RM, const double *own_mesh_forces, const std::vector<ACROSS_FACE_LINK> *links) {
  if (own_mesh_forces == nullptr) own_mesh_forces = nodal_forces;
  const ResultFrame frame;
  const int n_entries = number_of_force_region_entries();
  for (int i = 0; i < 3 * n_entries; i++) RF[i] = RM[i] = 0.0;
  double *node_volume = real_allocate(no_nodes, "volume_connected_nodes in force_to_regions");
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (el->material == nullptr || (el->material->flags & MAT_FLAG_ACTIVE) == 0) continue;
    for (int i = 0; i < el->type->no_nodes; i++) node_volume[el->nodes[i] - nodes] += el->volume;
  }
  for (int s = 0; s < no_input_s_elements; s++) {
    const _S_ELEMENT *se = &input_s_elements[s];
    if (!thin_conductor_part(se)) continue;
    for (int i = 0; i < se->type->no_nodes; i++) node_volume[se->nodes[i] - nodes] += thin_volume(se);
  }
  // A face node shares its force, which holds the rows of both meshes, over
  // the elements of both sides: its own, and (through its mesh's node across
  // the face) the other mesh's.
  if (links != nullptr && !links->empty()) {
    std::vector<double> own(node_volume, node_volume + no_nodes);
    for (const ACROSS_FACE_LINK &l : *links) node_volume[l.to] += l.weight * own[l.from];
  }
  // Shares of the nodes of one element or thin conductor of measure V.
  auto share = [&](_NODE *const *element_nodes, int count, double V, double *out, double *F_entry,
                   double *M_entry) {
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i < count; i++) {
      const _NODE *node = element_nodes[i];
      const int n = static_cast<int>(node - nodes);
      if (k[n] == 0 || node_volume[n] == 0.0) continue;
      // A node's force stands in each of its k copies (symmetry planes,
      // periodic partners): each copy carries 1/k of it.
      const double h = V / node_volume[n] / k[n];
      const double *F = &nodal_forces[3 * n];
      double p[3];
      force_node_position(node, p);
      double F_cart[3], p_loc[3];
      frame.cart_of_local(F, p, F_cart, p_loc);
      for (int c = 0; c < 3; c++) {
        out[c] += h * F[c];
        F_entry[c] += h * F[c];
      }
      cross_add(p_loc, F_cart, h, M_entry);
    }
  };
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    double *out = &element_forces[3 * e];
    out[0] = out[1] = out[2] = 0.0;
    if (el->material == nullptr || (el->material->flags & MAT_FLAG_ACTIVE) == 0) continue;
    const int m = mat_index(el->material);
    share(el->nodes, el->type->no_nodes, el->volume, out, &RF[3 * m], &RM[3 * m]);
  }
  int t = 0;
  for (int s = 0; s < no_input_s_elements; s++) {
    const _S_ELEMENT *se = &input_s_elements[s];
    if (se->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    const int index = t++;
    if (!thin_conductor_part(se) || thin_element_forces == nullptr) continue;
    const int m = no_mat_properties + smat_index(se->property);
    share(se->nodes, se->type->no_nodes, thin_volume(se), &thin_element_forces[3 * index], &RF[3 * m], &RM[3 * m]);
  }
  FREE(&node_volume, "volume_connected_nodes");
  // Force surfaces: every node of a surface counts once in its total, however
  // many surface elements of the surface share it.
  if (nodal_force_on_surfaces != nullptr && nodal_force_on_surfaces->NO_SMAT_IDS > 0) {
    uint8_t *counted = static_cast<uint8_t *>(CALLOC(no_nodes, 1, "nodes counted in force surfaces"));
    for (int t2 = 0; t2 < nodal_force_on_surfaces->NO_SMAT_IDS; t2++) {
      const int entry = no_mat_properties + no_smat_properties + t2;
      for (int i = 0; i < no_nodes; i++) counted[i] = 0;
      for (int s = 0; s < no_input_s_elements; s++) {
        const _S_ELEMENT *se = &input_s_elements[s];
        if (se->property_id != nodal_force_on_surfaces->mats[t2]) continue;
        for (int i = 0; i < se->type->no_nodes; i++) {
          const _NODE *node = se->nodes[i];
          const int n = static_cast<int>(node - nodes);
          if (k[n] == 0 || counted[n]) continue;
          counted[n] = 1;
          const double *F = &own_mesh_forces[3 * n];
          double p[3];
          force_node_position(node, p);
          double F_cart[3], p_loc[3];
          frame.cart_of_local(F, p, F_cart, p_loc);
          for (int c = 0; c < 3; c++) RF[3 * entry + c] += F[c] / k[n];
          cross_add(p_loc, F_cart, 1.0 / k[n], &RM[3 * entry]);
        }
      }
    }
    FREE(&counted, "nodes counted in force surfaces");
  }
  if (calculation.sliding_motion == 1) {
    const int meshes = number_of_meshes < 8 ? number_of_meshes : 8;
    for (int m = 0; m < meshes; m++)
      for (int c = 0; c < 3; c++) force_to_rotor[m][c] = torque_to_rotor[m][c] = 0.0;
    for (int n = 0; n < no_nodes; n++) {
      const _NODE *node = &nodes[n];
      if (k[n] == 0 || node->sliding_face == 0) continue;
      const int m = node_mesh_number(node);
      if (m >= meshes) continue;
      const double *F = &own_mesh_forces[3 * n];
      double p[3];
      force_node_position(node, p);
      double F_cart[3], p_loc[3];
      frame.cart_of_local(F, p, F_cart, p_loc);
      for (int c = 0; c < 3; c++) force_to_rotor[m][c] += F[c] / k[n];
      cross_add(p_loc, F_cart, 1.0 / k[n], torque_to_rotor[m]);
    }
  }
}

namespace {
std::vector<std::pair<int, int>> materials_on_sliding_faces;  // (material id, SURFACE_MAT_ID)
}  // namespace

void mark_material_on_sliding_face(int material_id, int face) {
  if (sliding_face_of_material(material_id) == 0) materials_on_sliding_faces.emplace_back(material_id, face);
}

int sliding_face_of_material(int material_id) {
  for (const auto &[id, face] : materials_on_sliding_faces)
    if (id == material_id) return face;
  return 0;
}

void print_force_to_nodes(FILE *f, const double *RF, const double *RM) {
  const int wide = post_file_out.WIDE;
  const char *num = wide ? "  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e \n"
                         : "  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e \n";
  auto line = [&](int e) { fprintf(f, num, RF[3 * e], RF[3 * e + 1], RF[3 * e + 2], RM[3 * e], RM[3 * e + 1], RM[3 * e + 2]); };
  auto row = [&](int e, const char *tag2, int id) {
    line(e);
    add_json(tag2, id, &RF[3 * e], &RM[3 * e]);
  };
  fprintf(f, "***   Total NODAL Forces and Torques   *****************************************************************\n");
  fprintf(f, "           No.      Fx(N)          Fy(N)          Fz(N)          Mx(Nm)        My(Nm)         Mz(Nm)\n");
  for (int i = 0; i < no_mat_properties; i++) {
    if ((mat_properties[i].flags & MAT_FLAG_ACTIVE) == 0) continue;
    fprintf(f, "   MAT    %4d", mat_properties[i].id);
    if (const int face = sliding_face_of_material(mat_properties[i].id); face != 0) {
      fprintf(f, "  not given: an element of the material is on the sliding face of SURFACE_MAT_ID %d\n", face);
      continue;
    }
    row(i, "MAT", mat_properties[i].id);
  }
  if (calculation.STATIC == 0)
    for (int i = 0; i < no_smat_properties; i++) {
      if (smat_properties[i].type != SMAT_THIN_CONDUCTOR) continue;
      fprintf(f, "  SMAT    %4d", smat_properties[i].id);
      row(no_mat_properties + i, "SMAT", smat_properties[i].id);
    }
  for (int t = 0; t < no_force_surfaces(); t++) {
    fprintf(f, "  SMAT    %4d", nodal_force_on_surfaces->mats[t]);
    row(no_mat_properties + no_smat_properties + t, "SMAT", nodal_force_on_surfaces->mats[t]);
  }
  if (calculation.electro_static == 1 && no_input_s_elements > 0)
    for (int s = 0; s < field_sources.no_field_sources; s++) {
      const _FIELD_SOURCE *src = field_sources.data[s];
      if (src->type != 7) continue;
      fprintf(f, "  SMAT    %4d", src->SERIES_NO);
      row(no_mat_properties + no_smat_properties + no_force_surfaces() + s, "SMAT", src->SERIES_NO);
    }
  fprintf(f, " Total        ");
  fprintf(f, num, total_force[0], total_force[1], total_force[2], total_torque_by_force[0], total_torque_by_force[1],
          total_torque_by_force[2]);
  add_json("MAT", 0, total_force, total_torque_by_force);
  if (calculation.sliding_motion == 1) {
    const int meshes = number_of_meshes < 8 ? number_of_meshes : 8;
    for (int m = 0; m < meshes; m++)
      for (int c = 0; c < 3; c++) {
        force_to_rotor[m][c] = -force_to_rotor[m][c];
        torque_to_rotor[m][c] = -torque_to_rotor[m][c];
      }
    const double s = number_of_mesh_symmetry;
    for (int m = 0; m < meshes; m++) {
      if (m == 0)
        fprintf(f, " Stator       ");
      else if (m == 1)
        fprintf(f, " Rotor        ");
      else
        fprintf(f, " Rotor    %4d", m);
      fprintf(f, num, s * force_to_rotor[m][0], s * force_to_rotor[m][1], s * force_to_rotor[m][2],
              s * torque_to_rotor[m][0], s * torque_to_rotor[m][1], s * torque_to_rotor[m][2]);
      add_json(m == 0 ? "STATOR" : "ROTOR", m, force_to_rotor[m], torque_to_rotor[m], s);
    }
  }
  fprintf(f, "\n");
}

void force_to_nodes(double *nodal_forces, double *element_forces, double *thin_element_forces,
                    ELEMENT_FORCE_FUNCTION force, void *context) {
  allocate_region_tables();
  sum_element_forces_to_nodes(nodal_forces, force, context);
  // Face nodes of sliding faces: the force from the elements of both
  // meshes, for the materials' and elements' shares. The node forces
  // themselves (and the totals, the meshes' rows) stay those of each mesh's
  // own elements: summed over both meshes they count every element once.
  std::vector<ACROSS_FACE_LINK> links;
  across_face_links(links);
  std::vector<double> both;
  if (!links.empty()) {
    both.assign(nodal_forces, nodal_forces + 3 * static_cast<size_t>(no_nodes));
    for (const ACROSS_FACE_LINK &l : links)
      if (l.force) carry_across_face(l, &nodal_forces[3 * l.from], &both[3 * static_cast<size_t>(l.to)]);
  }
  int *k = int_allocate(no_nodes, "flag in force_symmerry");
  force_symmetry(nodal_forces, k);
  if (!both.empty()) {
    std::vector<int> k_both(static_cast<size_t>(no_nodes));
    force_symmetry(both.data(), k_both.data());
  }
  const ResultFrame frame;
  for (int c = 0; c < 3; c++) total_force[c] = total_torque_by_force[c] = 0.0;
  for (int n = 0; n < no_nodes; n++) {
    if (k[n] == 0) continue;
    double *F = &nodal_forces[3 * n];
    double p[3];
    force_node_position(&nodes[n], p);
    if (post_file_out.POST_FFT == 0) vector_rotation_at_node(F, &nodes[n]);
    double F_loc[3], F_cart[3], p_loc[3];
    frame.take(F, p, F_loc, F_cart, p_loc);
    for (int c = 0; c < 3; c++) total_force[c] += F_loc[c] / k[n];
    cross_add(p_loc, F_cart, 1.0 / k[n], total_torque_by_force);
    for (int c = 0; c < 3; c++) F[c] = F_loc[c];
    if (both.empty()) continue;
    double *G = &both[3 * static_cast<size_t>(n)];
    vector_rotation_at_node(G, &nodes[n]);
    frame.take(G, p, F_loc, F_cart, p_loc);
    for (int c = 0; c < 3; c++) G[c] = F_loc[c];
  }
  if (both.empty())
    force_to_regions(nodal_forces, k, element_forces, thin_element_forces, force_to_region, torque_by_force_to_region);
  else
    force_to_regions(both.data(), k, element_forces, thin_element_forces, force_to_region, torque_by_force_to_region,
                     nodal_forces, &links);
  if (post_file_out.nodal_force_averaged == 1)
    for (int n = 0; n < no_nodes; n++)
      if (k[n] != 0)
        for (int c = 0; c < 3; c++) nodal_forces[3 * n + c] /= k[n];
  FREE(&k, "flags");
  if (print_out.FORCE_NODAL != 0 && post_file_out.AVERAGE == 0) {
    FILE *out = ffile_print_out->fp;
    print_force_to_nodes(out, force_to_region, torque_by_force_to_region);
    print_nodal_force_in_regions(out, force, context, post_file_out.WIDE);
    if (nodal_force_on_surfaces != nullptr) write_nodal_forces_on_surfaces_in_CSV(force_to_region);
  }
}

void force_to_nodes(double *nodal_forces, double *element_forces, double *thin_element_forces) {
  force_to_nodes(nodal_forces, element_forces, thin_element_forces, present_force_function(), nullptr);
}

void force_to_nodes2(double *nodal_forces, _FFILE *file, ELEMENT_FORCE_FUNCTION force, void *context) {
  sum_element_forces_to_nodes(nodal_forces, force, context);
  FREE(&flags, "flags");
  flags = int_allocate(no_nodes, "flag in force_symmerry");
  force_symmetry(nodal_forces, flags);
  if (post_file_out.nodal_force_averaged == 1)
    for (int n = 0; n < no_nodes; n++)
      if (flags[n] != 0)
        for (int c = 0; c < 3; c++) nodal_forces[3 * n + c] /= flags[n];
  blocked_write(nodal_forces, sizeof(double), 3ul * no_nodes, file);
}

void force_to_nodes2(double *nodal_forces, _FFILE *file) {
  force_to_nodes2(nodal_forces, file, present_force_function(), nullptr);
}

namespace {

void harmonic_nodal_sums(double *nodal_forces, double *element_forces, double *thin_element_forces,
                         ELEMENT_FORCE_FUNCTION force, void *context, const double *fixed_total,
                         const double *region_values) {
  allocate_region_tables();
  if (flags == nullptr) {
    // No replayed step left its multiplicities: take them from the
    // symmetry completion of a zero field.
    double *zero = real_allocate(3ul * no_nodes, "zero nodal forces");
    flags = int_allocate(no_nodes, "flag in force_symmerry");
    force_symmetry(zero, flags);
    FREE(&zero, "zero nodal forces");
  }
  // Forces stored averaged over their copies (negative FORCE_NODAL) are
  // already the share of one copy; others are shared among the k copies.
  std::vector<int> once;
  const int *k = flags;
  if (post_file_out.nodal_force_averaged == 1) {
    once.assign(static_cast<size_t>(no_nodes), 0);
    for (int n = 0; n < no_nodes; n++) once[n] = flags[n] != 0 ? 1 : 0;
    k = once.data();
  }
  for (int c = 0; c < 3; c++) total_force[c] = total_torque_by_force[c] = 0.0;
  for (int n = 0; n < no_nodes; n++) {
    if (k[n] == 0) continue;
    const double *F = &nodal_forces[3 * n];
    const double p[3] = {nodes[n].x, nodes[n].y, nodes[n].z};
    for (int c = 0; c < 3; c++) total_force[c] += F[c] / k[n];
    cross_add(p, F, 1.0 / k[n], total_torque_by_force);
  }
  if (fixed_total != nullptr)
    for (int c = 0; c < 3; c++) {
      total_force[c] = fixed_total[c];
      total_torque_by_force[c] = fixed_total[3 + c];
    }
  force_to_regions(nodal_forces, k, element_forces, thin_element_forces, force_to_region, torque_by_force_to_region);
  if (print_out.FORCE_NODAL != 0 && post_file_out.AVERAGE == 0) {
    FILE *out = ffile_print_out->fp;
    print_force_to_nodes(out, force_to_region, torque_by_force_to_region);
    if (region_values != nullptr)
      print_given_nodal_force_in_regions(out, region_values, post_file_out.WIDE);
    else
      print_nodal_force_in_regions(out, force, context, post_file_out.WIDE);
  }
}

}  // namespace

void force_to_nodes_fft(double *nodal_forces, double *element_forces, double *thin_element_forces,
                        ELEMENT_FORCE_FUNCTION force, void *context) {
  harmonic_nodal_sums(nodal_forces, element_forces, thin_element_forces, force, context, nullptr, nullptr);
}

void force_to_nodes_fft(double *nodal_forces, double *element_forces, double *thin_element_forces) {
  harmonic_nodal_sums(nodal_forces, element_forces, thin_element_forces, present_force_function(), nullptr, nullptr,
                      nullptr);
}

void force_to_nodes_fft_of_series(double *nodal_forces, double *element_forces, double *thin_element_forces,
                                  const double *fixed_total, const double *region_values) {
  harmonic_nodal_sums(nodal_forces, element_forces, thin_element_forces, present_force_function(), nullptr,
                      fixed_total, region_values);
}

void nodal_force_total_in_fixed_frame(const double *nodal_forces, double *total) {
  const ResultFrame frame;
  for (int c = 0; c < 6; c++) total[c] = 0.0;
  if (flags == nullptr) return;
  const bool averaged = post_file_out.nodal_force_averaged == 1;
  for (int n = 0; n < no_nodes; n++) {
    const int k = averaged ? (flags[n] != 0 ? 1 : 0) : flags[n];
    if (k == 0) continue;
    double F[3] = {nodal_forces[3 * n], nodal_forces[3 * n + 1], nodal_forces[3 * n + 2]};
    double p[3] = {nodes[n].x, nodes[n].y, nodes[n].z};
    if (global_model != nullptr) move_point_global(p, get_motion_of_node(&nodes[n]));
    vector_rotation_at_node(F, &nodes[n]);
    double F_loc[3], F_cart[3], p_loc[3];
    frame.take(F, p, F_loc, F_cart, p_loc);
    for (int c = 0; c < 3; c++) total[c] += F_loc[c] / k;
    cross_add(p_loc, F_cart, 1.0 / k, total + 3);
  }
}

void prepare_nodal_forces_on_surfaces_in_CSV() {
  if (nodal_force_on_surfaces == nullptr) return;
  if (ffile_force_csv == nullptr) ffile_force_csv = ffile_create("force.csv", FFILE_TEXT);
  if (ffile_torque_csv == nullptr) ffile_torque_csv = ffile_create("torque.csv", FFILE_TEXT);
  FILE *f = ffile_open(ffile_force_csv, "w");
  FILE *t = ffile_open(ffile_torque_csv, "w");
  // Values are separated by ", ", with none after the last: one field per
  // heading. The torque columns are those the rows hold (meshes 2 to 8).
  for (int s = 0; s < nodal_force_on_surfaces->NO_SMAT_IDS; s++)
    fprintf(f, s == 0 ? "S_%d" : ", S_%d", nodal_force_on_surfaces->mats[s]);
  fprintf(f, "\n");
  const int meshes = number_of_meshes < 8 ? number_of_meshes : 8;
  for (int m = 2; m <= meshes; m++) fprintf(t, m == 2 ? "Torque%d (Nm)" : ", Torque%d (Nm)", m);
  fprintf(t, "\n");
}

void write_nodal_forces_on_surfaces_in_CSV(const double *RF) {
  if (nodal_force_on_surfaces == nullptr || ffile_force_csv == nullptr || ffile_force_csv->fp == nullptr) return;
  FILE *f = ffile_force_csv->fp;
  FILE *t = ffile_torque_csv->fp;
  for (int s = 0; s < nodal_force_on_surfaces->NO_SMAT_IDS; s++)
    fprintf(f, s == 0 ? "%16.8e" : ", %16.8e", RF[3 * (no_mat_properties + no_smat_properties + s)]);
  fprintf(f, "\n");
  const int meshes = number_of_meshes < 8 ? number_of_meshes : 8;
  for (int m = 1; m < meshes; m++)
    fprintf(t, m == 1 ? " %16.8e" : ",  %16.8e", torque_to_rotor[m][2] * number_of_mesh_symmetry);
  fprintf(t, "\n");
  fflush(f);
  fflush(t);
}

void close_nodal_forces_on_surfaces_in_CSV() {
  ffile_close(ffile_force_csv);
  ffile_close(ffile_torque_csv);
}

void free_force_to_nodes() {
  FREE(&flags, "flags");
  FREE(&force_to_region, "force_to_region");
  FREE(&torque_by_force_to_region, "torque_by_force_to_region");
}

bool node_on_reduced_interface(const _NODE *n) { return on_reduced_interface(n); }
