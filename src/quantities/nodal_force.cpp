#include "quantities/nodal_force.h"

#include <cstdint>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "elements/element_types.h"
#include "materials/mat_property.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "motion/motion_kinematics.h"
#include "json/tarn_json.h"
#include "mesh/meshed_model.h"
#include "quantities/element_force_matrix.h"
#include "quantities/force_to_nodes.h"
#include "quantities/gap_element_forces.h"

_NODAL_FORCE_REGIONS *nodal_force_regions = nullptr;
_NODAL_FORCE_ON_SURFACES *nodal_force_on_surfaces = nullptr;

void read_nodal_force_region_data() {
  int n = 0;
  KavIO::readInputFile(ffile_control_input, "* NO_FORCE_REGIONS *\n", "%d", [&] { return n >= 0; }, &n);
  if (n == 0) return;
  KavIO::requireCount(ffile_control_input, "NO_FORCE_REGIONS", n, 2);
  nodal_force_regions = static_cast<_NODAL_FORCE_REGIONS *>(CALLOC(1, sizeof(_NODAL_FORCE_REGIONS), "nodal_force_regions"));
  nodal_force_regions->regions =
      static_cast<_NODAL_FORCE_REGION *>(CALLOC(n, sizeof(_NODAL_FORCE_REGION), "nodal_force_regions->regions"));
  nodal_force_regions->NO_FORCE_REGIONS = n;
  for (int r = 0; r < n; r++) {
    _NODAL_FORCE_REGION *region = &nodal_force_regions->regions[r];
    int m = 0;
    KavIO::readInputFile(ffile_control_input, "* NO_MAT_IDS *\n", "%d", [&] { return m > 0; }, &m);
    KavIO::requireCount(ffile_control_input, "NO_MAT_IDS", m);
    region->NO_MAT_IDS = m;
    region->mat_ids = int_allocate(m, "region->mat_ids");
    for (int j = 0; j < m; j++) {
      int id = 0;
      KavIO::readNInputsFile(ffile_control_input, "* MAT_IDS *\n", "%d", [&] { return id > 0; }, m, j, id, 10);
      region->mat_ids[j] = id;
    }
  }
}

void read_nodal_force_on_surfaces() {
  nodal_force_on_surfaces =
      static_cast<_NODAL_FORCE_ON_SURFACES *>(CALLOC(1, sizeof(_NODAL_FORCE_ON_SURFACES), "nodal_force_on_surfaces"));
  int n = 0;
  KavIO::readInputFile(ffile_control_input, "* NO_SMAT_IDS *\n", "%d", [&] { return n >= 0; }, &n);
  nodal_force_on_surfaces->NO_SMAT_IDS = n;
  if (n == 0) return;
  KavIO::requireCount(ffile_control_input, "NO_SMAT_IDS", n);
  nodal_force_on_surfaces->mats = int_allocate(n, "nodal_force_on_surfaces->mats");
  for (int j = 0; j < n; j++) {
    int id = 0;
    KavIO::readNInputsFile(ffile_control_input, "* SMAT_IDS *\n", "%d", [&] { return id > 0; }, n, j, id, 10);
    nodal_force_on_surfaces->mats[j] = id;
  }
}

void set_mat_pointers_to_nodal_force_region() {
  if (nodal_force_regions == nullptr) return;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; r++) {
    _NODAL_FORCE_REGION *region = &nodal_force_regions->regions[r];
    if (region->mats == nullptr)
      region->mats = static_cast<_MAT_PROPERTY **>(CALLOC(region->NO_MAT_IDS, sizeof(_MAT_PROPERTY *), "region->mats"));
    for (int j = 0; j < region->NO_MAT_IDS; j++) region->mats[j] = get_mat_property_ptr(region->mat_ids[j]);
  }
}

namespace {

bool region_material(const _NODAL_FORCE_REGION *region, const _MAT_PROPERTY *m) {
  for (int j = 0; j < region->NO_MAT_IDS; j++)
    if (region->mats[j] == m) return true;
  return false;
}

int node_index(const _NODE *node) { return static_cast<int>(node - nodes); }

// The region's nodes on sliding faces, seen from both meshes. A region node
// on a face takes the rows of the elements outside the region around it in
// its own mesh and, through the links, those around the other mesh's face
// nodes (the virtual displacement of the node moves the face elements of
// both meshes). Where the region touches a face from both meshes, each
// side's node takes the part of that force that its side's region volume is
// of the region volume on both sides (weight), so the force is counted once.
struct RegionAcrossFaces {
  std::vector<ACROSS_FACE_LINK> links;
  std::vector<double> weight;  // per node; 1 off the faces
  bool any = false;
};

void region_across_faces(const _NODAL_FORCE_REGION *region, RegionAcrossFaces &r) {
  across_face_links(r.links);
  if (r.links.empty()) return;
  std::vector<double> volume(static_cast<size_t>(no_nodes), 0.0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (!region_material(region, el->material)) continue;
    for (int i = 0; i < el->type->no_nodes; i++) volume[node_index(el->nodes[i])] += el->volume;
  }
  std::vector<double> across(static_cast<size_t>(no_nodes), 0.0);
  for (const ACROSS_FACE_LINK &l : r.links) across[l.to] += l.weight * volume[l.from];
  r.weight.assign(static_cast<size_t>(no_nodes), 1.0);
  for (const ACROSS_FACE_LINK &l : r.links) {
    const double V = volume[l.to];
    if (V > 0.0) {
      r.weight[l.to] = V / (V + across[l.to]);
      r.any = true;
    }
  }
}

// The forces at the region's nodes that no element row of the integration
// set gives: gap layers and thin conductors pull on the faces they lie on,
// and the rows of a gap or a sheet at the region's nodes belong to its force
// as those of the outside elements do (a layer inside the region puts equal
// and opposite forces on its two faces at one place). Gap processing gives
// the region's side of a gap face its own nodes, which no outside element
// touches: the layer alone carries the force there. In the direct-current
// form the eddy currents of the region's conductors and sheets have no field
// of their own, so the stress of the coils' field around the region leaves
// their J x B out: the rows of the region's conducting elements are added
// whole (their stress part sums to none over the element) and so are the
// sheets' (only with the present solution, as the element rows take them).
// extra: 3 per node, zeroed by the caller; false when nothing was added.
struct ExtraRows {
  const std::vector<char> *in_region;
  double *extra;
};

void add_if_in_region(const _NODE *node, const double *f, void *context) {
  ExtraRows *x = static_cast<ExtraRows *>(context);
  const int n = node_index(node);
  if (!(*x->in_region)[n]) return;
  for (int k = 0; k < 3; k++) x->extra[3 * static_cast<size_t>(n) + k] += f[k];
}

bool region_face_and_sheet_rows(const _NODAL_FORCE_REGION *region, ELEMENT_FORCE_FUNCTION force, void *context,
                                std::vector<char> &in_region, std::vector<double> &extra) {
  const bool magnetic = calculation.electro_static == 0 && force == magnetic_element_force_matrix;
  const bool gaps = magnetic && no_gap_elements > 0;
  const bool direct_current = magnetic && direct_current_eddy_rows(context);
  if (!gaps && !direct_current) return false;
  in_region.assign(static_cast<size_t>(no_nodes), 0);
  extra.assign(3 * static_cast<size_t>(no_nodes), 0.0);
  double rows[27][3];
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (!region_material(region, el->material)) continue;
    for (int i = 0; i < el->type->no_nodes; i++) in_region[node_index(el->nodes[i])] = 1;
    const _MAT_PROPERTY *m = el->material;
    if (!direct_current || m == nullptr || m->sigma == nullptr || (m->flags & MAT_FLAG_CURRENT_REGION) == 0) continue;
    force(el, context, rows);
    for (int i = 0; i < el->type->no_nodes; i++)
      for (int k = 0; k < 3; k++) extra[3 * static_cast<size_t>(node_index(el->nodes[i])) + k] += rows[i][k];
  }
  ExtraRows sink{&in_region, extra.data()};
  if (gaps) gap_element_force_rows(add_if_in_region, &sink);
  if (direct_current) thin_conductor_force_rows(add_if_in_region, &sink);
  return true;
}

}  // namespace

void set_nodal_force_integration_region(_NODAL_FORCE_REGION *region) {
  uint16_t *element_flags = static_cast<uint16_t *>(CALLOC(no_v_elements, sizeof(uint16_t), "element_flags"));
  uint16_t *node_flags = static_cast<uint16_t *>(CALLOC(no_nodes, sizeof(uint16_t), "node_flags"));
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (!region_material(region, el->material)) continue;
    element_flags[e] = 1;
    for (int i = 0; i < el->type->no_nodes; i++) node_flags[node_index(el->nodes[i])] = 1;
  }
  for (int e = 0; e < no_v_elements; e++) {
    if (element_flags[e] != 0) continue;
    const _V_ELEMENT *el = &v_elements[e];
    for (int i = 0; i < el->type->no_nodes; i++) {
      const int k = node_index(el->nodes[i]);
      if (node_flags[k] != 0) {
        node_flags[k] = 2;
        element_flags[e] = 2;
      }
    }
  }
  unsigned ne = 0, nn = 0;
  for (int e = 0; e < no_v_elements; e++) ne += element_flags[e] == 2;
  for (int k = 0; k < no_nodes; k++) nn += node_flags[k] == 2;
  region->no_integrated_elements = ne;
  region->no_integrated_nodes = nn;
  region->integrated_elements =
      ne ? static_cast<_V_ELEMENT **>(CALLOC(ne, sizeof(_V_ELEMENT *), "region->integrated_elements")) : nullptr;
  region->integrated_nodes =
      nn ? static_cast<_NODE **>(CALLOC(nn, sizeof(_NODE *), "region->integrated_nodes")) : nullptr;
  ne = nn = 0;
  for (int e = 0; e < no_v_elements; e++)
    if (element_flags[e] == 2) region->integrated_elements[ne++] = &v_elements[e];
  for (int k = 0; k < no_nodes; k++)
    if (node_flags[k] == 2) region->integrated_nodes[nn++] = &nodes[k];
  FREE(&element_flags, "element_flags");
  FREE(&node_flags, "node_flags");
}


void calculate_force_in_a_region(_NODAL_FORCE_REGION *region, ELEMENT_FORCE_FUNCTION force, void *context,
                                 const double *centre, double *F, double *torque) {
  if (region->integrated_elements == nullptr) set_nodal_force_integration_region(region);
  uint16_t *connected =
      static_cast<uint16_t *>(CALLOC(no_nodes, sizeof(uint16_t), "volume_connected_nodes in force_to_regions"));
  for (unsigned k = 0; k < region->no_integrated_nodes; k++) connected[node_index(region->integrated_nodes[k])] = 1;
  F[0] = F[1] = F[2] = 0.0;
  torque[0] = torque[1] = torque[2] = 0.0;
  const double c[3] = {centre ? centre[0] : 0.0, centre ? centre[1] : 0.0, centre ? centre[2] : 0.0};
  RegionAcrossFaces faces;
  // The eddy currents of the direct-current form have no field of their
  // own and the coils' field no stress on the region (it is the same with
  // or without the region's materials): the region's force is the J x B
  // force of its conductors and sheets alone, taken whole below.
  const bool currents_alone = direct_current_eddy_rows_alone(force, context);
  if (!currents_alone) region_across_faces(region, faces);
  // Moving meshes: the force turns with the mesh's rotation, and the lever
  // arm is the node's present position, turned about the motion's centre
  // (not about the origin) and moved with it.
  const bool turn = post_file_out.POST_FFT == 0;
  auto add = [&](_NODE *node, const double *f, double w) {
    for (int k = 0; k < 3; k++) F[k] += w * f[k];
    double x[3] = {node->x, node->y, node->z};
    if (turn && global_model != nullptr) move_point_global(x, get_motion_of_node(node));
    const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
    torque[0] += w * (r[1] * f[2] - r[2] * f[1]);
    torque[1] += w * (r[2] * f[0] - r[0] * f[2]);
    torque[2] += w * (r[0] * f[1] - r[1] * f[0]);
  };
  double rows[27][3];
  for (unsigned e = 0; e < region->no_integrated_elements && !currents_alone; e++) {
    const _V_ELEMENT *el = region->integrated_elements[e];
    force(el, context, rows);
    for (int j = 0; j < el->type->no_nodes; j++) {
      _NODE *node = el->nodes[j];
      double *f = rows[j];
      if (turn) vector_rotation_at_node(f, node);
      if (!connected[node_index(node)]) continue;
      add(node, f, faces.any ? faces.weight[node_index(node)] : 1.0);
    }
  }
  FREE(&connected, "volume_connected_nodes");
  {
    std::vector<char> in_region;
    std::vector<double> extra;
    if (region_face_and_sheet_rows(region, force, context, in_region, extra))
      for (int n = 0; n < no_nodes; n++) {
        double *f = &extra[3 * static_cast<size_t>(n)];
        if (!in_region[n] || (f[0] == 0.0 && f[1] == 0.0 && f[2] == 0.0)) continue;
        if (turn) vector_rotation_at_node(f, &nodes[n]);
        add(&nodes[n], f, faces.any ? faces.weight[n] : 1.0);
      }
  }
  if (faces.links.empty()) return;
  // The rows (own frames) of the elements outside the region at the face
  // nodes that carry a share to a region node across the face.
  std::vector<char> region_node(static_cast<size_t>(no_nodes), 0), wanted(static_cast<size_t>(no_nodes), 0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (!region_material(region, el->material)) continue;
    for (int i = 0; i < el->type->no_nodes; i++) region_node[node_index(el->nodes[i])] = 1;
  }
  bool needed = false;
  for (const ACROSS_FACE_LINK &l : faces.links)
    if (l.force && region_node[l.to]) wanted[l.from] = 1, needed = true;
  if (!needed) return;
  std::vector<double> outside(3 * static_cast<size_t>(no_nodes), 0.0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    if (region_material(region, el->material)) continue;
    bool touches = false;
    for (int i = 0; i < el->type->no_nodes && !touches; i++) touches = wanted[node_index(el->nodes[i])] != 0;
    if (!touches) continue;
    force(el, context, rows);
    for (int i = 0; i < el->type->no_nodes; i++) {
      const int n = node_index(el->nodes[i]);
      if (!wanted[n]) continue;
      for (int k = 0; k < 3; k++) outside[3 * static_cast<size_t>(n) + k] += rows[i][k];
    }
  }
  for (const ACROSS_FACE_LINK &l : faces.links) {
    if (!l.force || !region_node[l.to]) continue;
    double f[3] = {0.0, 0.0, 0.0};
    carry_across_face(l, &outside[3 * static_cast<size_t>(l.from)], f);
    _NODE *node = &nodes[l.to];
    vector_rotation_at_node(f, node);
    add(node, f, faces.weight[l.to]);
  }
}

void nodal_force_in_regions(ELEMENT_FORCE_FUNCTION force, void *context, double *values) {
  if (nodal_force_regions == nullptr) return;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; r++)
    calculate_force_in_a_region(&nodal_force_regions->regions[r], force, context, nullptr, &values[6 * r],
                                &values[6 * r + 3]);
}

void print_given_nodal_force_in_regions(FILE *file, const double *values, int wide) {
  if (nodal_force_regions == nullptr) return;
  fprintf(file, "***   Force in regions (N) and torque(Nm)      **********************************************\n");
  fprintf(file, "         No.        Fx(N)         Fy(N)         Fz(N)         Mx(Nm)       My(Nm)        Mz(Nm)\n");
  std::vector<std::vector<double>> list;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; r++) {
    const double *F = &values[6 * r], *M = &values[6 * r + 3];
    fprintf(file,
            wide ? "   RGN No.%4d  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e \n"
                 : "   RGN No.%4d  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e \n",
            r + 1, F[0], F[1], F[2], M[0], M[1], M[2]);
    list.push_back({F[0], F[1], F[2], M[0], M[1], M[2]});
  }
  _addTarnJson_TagVecVec("FORCE_NODAL", &list);
  fprintf(file, "\n\n");
}

void print_nodal_force_in_regions(FILE *file, ELEMENT_FORCE_FUNCTION force, void *context, int wide) {
  if (nodal_force_regions == nullptr) return;
  std::vector<double> values(6ul * static_cast<size_t>(nodal_force_regions->NO_FORCE_REGIONS));
  nodal_force_in_regions(force, context, values.data());
  print_given_nodal_force_in_regions(file, values.data(), wide);
}

void print_nodal_force_in_regions() {
  print_nodal_force_in_regions(ffile_print_out->fp,
                               calculation.electro_static == 1 ? electric_element_force_matrix
                                                                : magnetic_element_force_matrix,
                               nullptr, post_file_out.WIDE);
}

void change_pointer_to_number_in_nodal_force_region(_NODAL_FORCE_REGION *region, _V_ELEMENT *element_base,
                                                    _NODE *node_base) {
  if (region->integrated_elements == nullptr && region->integrated_nodes == nullptr) return;
  const unsigned ne = region->no_integrated_elements, nn = region->no_integrated_nodes;
  region->integrated_element_nos = int_allocate(ne, "region->integrated_element_nos");
  region->integrated_node_nos = int_allocate(nn, "region->integrated_node_nos");
  for (unsigned e = 0; e < ne; e++)
    region->integrated_element_nos[e] = static_cast<int>(region->integrated_elements[e] - element_base);
  for (unsigned k = 0; k < nn; k++) region->integrated_node_nos[k] = static_cast<int>(region->integrated_nodes[k] - node_base);
  FREE(&region->integrated_elements, "region->integrated_elements");
  FREE(&region->integrated_nodes, "region->integrated_nodes");
}

void change_number_to_pointer_in_nodal_force_region(_NODAL_FORCE_REGION *region, _V_ELEMENT *element_base,
                                                    _NODE *node_base, const int *element_map, const int *node_map) {
  if (region->integrated_element_nos == nullptr && region->integrated_node_nos == nullptr) return;
  const unsigned ne = region->no_integrated_elements, nn = region->no_integrated_nodes;
  region->integrated_elements =
      ne ? static_cast<_V_ELEMENT **>(CALLOC(ne, sizeof(_V_ELEMENT *), "region->integrated_elements")) : nullptr;
  region->integrated_nodes =
      nn ? static_cast<_NODE **>(CALLOC(nn, sizeof(_NODE *), "region->integrated_nodes")) : nullptr;
  for (unsigned e = 0; e < ne; e++)
    region->integrated_elements[e] = element_base + element_map[region->integrated_element_nos[e]];
  for (unsigned k = 0; k < nn; k++) region->integrated_nodes[k] = node_base + node_map[region->integrated_node_nos[k]];
  FREE(&region->integrated_element_nos, "region->integrated_element_nos");
  FREE(&region->integrated_node_nos, "region->integrated_node_nos");
}

void free_a_nodal_force_region(_NODAL_FORCE_REGION *region, int free_mats) {
  FREE(&region->integrated_elements, "region->integrated_elements");
  FREE(&region->integrated_nodes, "region->integrated_nodes");
  FREE(&region->integrated_element_nos, "region->integrated_element_nos");
  FREE(&region->integrated_node_nos, "region->integrated_node_nos");
  region->no_integrated_elements = region->no_integrated_nodes = 0;
  if (free_mats) {
    FREE(&region->mats, "region->mats");
    FREE(&region->mat_ids, "region->mat_ids");
  }
}

void free_nodal_force_regions(int free_all) {
  if (nodal_force_regions == nullptr) return;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; r++)
    free_a_nodal_force_region(&nodal_force_regions->regions[r], free_all);
  if (!free_all) return;
  FREE(&nodal_force_regions->regions, "nodal_force_regions->regions");
  FREE(&nodal_force_regions, "nodal_force_regions");
}

void calculate_force_in_a_region(_NODAL_FORCE_REGION *region, double *F, double *torque, const double *centre,
                                 void *context) {
  ELEMENT_FORCE_FUNCTION f =
      calculation.electro_static == 1 ? electric_element_force_matrix : magnetic_element_force_matrix;
  calculate_force_in_a_region(region, f, context, centre, F, torque);
}

void calculate_force_in_rotor(double *F, double *torque, void *context) {
  calculate_force_in_rotor_meshes(1u << 1, F, torque, context);
}

void calculate_force_in_rotor_meshes(unsigned meshes, double *F, double *torque, void *context) {
  for (int k = 0; k < 3; k++) F[k] = torque[k] = 0.0;
  double rows[27][3];
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    const unsigned mesh = (el->flags >> 1) & 0x07u;
    if ((el->flags & 0x01) == 0 || mesh == 0 || ((meshes >> mesh) & 1u) == 0) continue;
    magnetic_element_force_matrix(el, context, rows);
    for (int j = 0; j < el->type->no_nodes; j++) {
      const _NODE *node = el->nodes[j];
      if (node->sliding_face == 0) continue;
      const double *f = rows[j];
      const double r[3] = {node->x, node->y, node->z};
      for (int k = 0; k < 3; k++) F[k] -= f[k];
      torque[0] -= r[1] * f[2] - r[2] * f[1];
      torque[1] -= r[2] * f[0] - r[0] * f[2];
      torque[2] -= r[0] * f[1] - r[1] * f[0];
    }
  }
}
