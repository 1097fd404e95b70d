// Element-current sources: region cards, the T-value tables of the element
// shapes, the T values of an element and the current density.
#include "sources/internal_current.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "mesh/v_element_faces.h"
#include "sources/DC_current.h"
#include "sources/current_regularization.h"

namespace {

// One face's share of a table: value v on the listed edges, each with its
// multiple of v.
struct FaceShare {
  // Only the first count entries of both arrays are used. Edges are 0-based local edge numbers,
  // and seven is the longest list in the tables below.
  int count;
  int edges[7];
  double weights[7];
};

// Adds face f's share with value v (f 1-based; faces past the table's end
// and face 1 carry none).
void add_face(const FaceShare *faces, int no_faces, int f, double v, double *T) {
  if (f < 1 || f > no_faces) return;
  const FaceShare &share = faces[f - 1];
  for (int k = 0; k < share.count; ++k) T[share.edges[k]] += share.weights[k] * v;
}

// Builds the edge values of a unit current that enters by in_face and leaves by out_face: the
// out-face's share is added and the in-face's subtracted. Equal faces cancel to zero throughout.
void fill(const FaceShare *faces, int no_faces, int no_edges, int in_face, int out_face, double *T) {
  for (int k = 0; k < no_edges; ++k) T[k] = 0.0;
  add_face(faces, no_faces, out_face, 1.0, T);
  add_face(faces, no_faces, in_face, -1.0, T);
}

constexpr double h = 0.5;

// Row f - 1 belongs to face f. For in-face 2 and out-face 3, edge 0 receives 1 - 1 = 0 and edge 3
// receives -1, while all other edges stay 0.
const FaceShare L_hexa[6] = {{0, {}, {}},
                             {2, {0, 3}, {1, 1}},
                             {1, {0}, {1}},
                             {1, {7}, {1}},
                             {1, {1}, {-1}},
                             {1, {4}, {-1}}};
// Here a face's share is spread over several edges, mostly in halves. Edge 11 takes weight 1 from
// face 2 but one half from face 3, so current from face 2 to face 3 leaves -0.5 on it.
const FaceShare Q_hexa[6] = {{0, {}, {}},
                             {7, {0, 3, 4, 7, 8, 10, 11}, {h, h, h, h, h, h, 1}},
                             {4, {0, 4, 8, 11}, {h, h, h, h}},
                             {4, {15, 19, 22, 23}, {h, h, h, h}},
                             {4, {1, 5, 8, 9}, {-h, -h, -h, -h}},
                             {4, {12, 16, 20, 23}, {-h, -h, -h, -h}}};
const FaceShare L_prism[5] = {{0, {}, {}}, {2, {0, 3}, {1, 1}}, {1, {0}, {1}}, {1, {1}, {1}}, {1, {2}, {1}}};
const FaceShare L_tetra[4] = {{0, {}, {}}, {1, {4}, {-1}}, {1, {5}, {-1}}, {1, {3}, {-1}}};
const FaceShare L_pyramid[5] = {{0, {}, {}}, {1, {4}, {1}}, {1, {7}, {1}}, {1, {5}, {-1}}, {1, {6}, {-1}}};

void internal_write_check(const char *text) {
  if (ffile_check && ffile_check->fp) fputs(text, ffile_check->fp);
}

_INTERNAL_CURRENT_REGION *region_of(const _VOLUME_DOMAIN *domain) {
  return static_cast<_INTERNAL_CURRENT_REGION *>(domain->part);
}

}  // namespace

// The face and edge counts passed here must agree with the table and with the element type, since
// T is cleared over exactly that many edges.
void ELMCUR_T_potential_L_Hexa(int in_face, int out_face, double *T) { fill(L_hexa, 6, 12, in_face, out_face, T); }
void ELMCUR_T_potential_Q_Hexa(int in_face, int out_face, double *T) { fill(Q_hexa, 6, 36, in_face, out_face, T); }
void ELMCUR_T_potential_L_Prism(int in_face, int out_face, double *T) { fill(L_prism, 5, 9, in_face, out_face, T); }
void ELMCUR_T_potential_L_Tetra(int in_face, int out_face, double *T) { fill(L_tetra, 4, 6, in_face, out_face, T); }
void ELMCUR_T_potential_L_Pyramid(int in_face, int out_face, double *T) {
  fill(L_pyramid, 5, 8, in_face, out_face, T);
}

// The choice follows the edge layout, not the node count, so 8-node and 20-node hexahedra with 12
// edges share one table. Null means that the shape has no element current, and
// T_potential_of_internal_current then stops the run.
ELMCUR_TABLE ELMCUR_table_of(const _V_ELEMENT_TYPE *type) {
  if (type == HEXA_N8E12 || type == HEXA_N20E12) return ELMCUR_T_potential_L_Hexa;
  if (type == HEXA_N20E36) return ELMCUR_T_potential_Q_Hexa;
  if (type == PRISM_N6E9 || type == PRISM_N15E9) return ELMCUR_T_potential_L_Prism;
  if (type == TETRA_N4E6) return ELMCUR_T_potential_L_Tetra;
  if (type == PYRAMID_N5E8 || type == PYRAMID_N5E8_PH || type == PYRAMID_N13E8 || type == PYRAMID_N13E8_PH)
    return ELMCUR_T_potential_L_Pyramid;
  return nullptr;
}

void read_internal_current(_FIELD_SOURCE *source, int no_mat_ids, int option) {
  KavIO::requireCount(ffile_control_input, "NO_MAT_IDS", no_mat_ids);
  auto *record = CALLOC_T<_VOLUME_DOMAINS>(1, "internal_current");
  record->no_domains = no_mat_ids;
  record->domains = CALLOC_T<_VOLUME_DOMAIN>(no_mat_ids, "domainss");
  // All regions lie in one array and each domain's part points into it, with domains[0].part at
  // its start. The parts must therefore not be released one by one.
  auto *regions = CALLOC_T<_INTERNAL_CURRENT_REGION>(no_mat_ids, "regions");
  source->field.internal_current = record;
  source->sigma_given = 0;
  internal_write_check("* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n");
  for (int i = 0; i < no_mat_ids; ++i) {
    int mat_id = 0, in_face = 0, out_face = 0, cal_je = 0;
    double current = 0.0, sigma = 0.0;
    KavIO::readInputFile(
        ffile_control_input, "", "%d %d %d %lf %lf %d",
        [&] {
          // The limit of 6 is that of a hexahedron, because the element shape is not considered
          // here. Face 5 on a tetrahedron passes this test and is refused in
          // T_potential_of_internal_current.
          return mat_id > 0 && in_face >= 1 && in_face <= 6 && out_face >= 1 && out_face <= 6 && sigma >= 0 &&
                 (cal_je == 0 || cal_je == 1);
        },
        &mat_id, &in_face, &out_face, &current, &sigma, &cal_je);
    _MAT_PROPERTY *m = get_mat_property_ptr(mat_id);
    _INTERNAL_CURRENT_REGION &region = regions[i];
    // The option comes from the caller and is the same for every region of a source, so later code
    // may read it from the first region.
    region = {in_face, out_face, current, sigma, option};
    record->domains[i].material = m;
    record->domains[i].part = &region;
    // One region with a nonzero sigma is enough to set the flag for the whole source.
    if (sigma != 0.0) source->sigma_given = 1;
    source->joule_loss = 0.0;
    if (cal_je == 0) drop_conductivity_of_source_material(m, "ELMCUR");
  }
}

_VOLUME_DOMAINS *internal_current_domains(const _FIELD_SOURCE *source) {
  return source->type == SOURCE_ELMCUR ? static_cast<_VOLUME_DOMAINS *>(source->field.internal_current) : nullptr;
}

// With option 1 the card's value is a current density and is multiplied by the area of the
// element's in-face: 2e6 on an area of 1e-4 gives 200. Otherwise it is the through-current itself,
// equal for each element of the region.
double get_through_current(const _INTERNAL_CURRENT_REGION *region, _V_ELEMENT *element, double factor) {
  double b = factor * region->current;
  if (region->option == 1) {
    _NODE *nodes[9];
    _S_ELEMENT face = {};
    face.type = set_surface_nodes(element, region->in_surface - 1, 0, FACE_OUTWARD, nodes);
    // The face borrows the local node array, so the area has to be taken before this function
    // returns.
    face.nodes = nodes;
    b *= area_of_surface_element(&face);
  }
  return b;
}

namespace {

// The elements of the mesh models from first on, or of the run's element
// table where no model is given.
std::vector<_V_ELEMENT *> elements_of(const _MESHED_MODEL *first) {
  std::vector<_V_ELEMENT *> elements;
  if (first == nullptr)
    for (int k = 0; k < no_v_elements; ++k) elements.push_back(&v_elements[k]);
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int k = 0; k < m->no_v_elements; ++k) elements.push_back(&m->v_elements[k]);
  return elements;
}

// The sorted node numbers of a face of the element (0-based face): the key
// under which two elements meet there.
std::vector<int> face_key(_V_ELEMENT *element, int face) {
  _NODE *nodes[9];
  const _S_ELEMENT_TYPE *type = set_surface_nodes(element, face, 0, FACE_OUTWARD, nodes);
  std::vector<int> key;
  for (int k = 0; type != nullptr && k < type->no_nodes; ++k) key.push_back(nodes[k]->number);
  // Neighbouring elements list the nodes of a common face in different orders, and sorting makes
  // their keys equal.
  std::sort(key.begin(), key.end());
  return key;
}

}  // namespace

bool ELMCUR_series_current(const _FIELD_SOURCE *source, const _MESHED_MODEL *first, double *I) {
  const _VOLUME_DOMAINS *d = internal_current_domains(source);
  if (d == nullptr || d->no_domains < 1 || d->domains[0].part == nullptr) return false;
  const auto *unit = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[0].part);
  if (unit->option != 1) {
    *I = unit->current;
    return true;
  }
  // Each element's through-current, at its in-face and at its out-face.
  std::map<std::vector<int>, double> in_faces, out_faces;
  const std::vector<_V_ELEMENT *> elements = elements_of(first);
  for (_V_ELEMENT *e : elements) {
    for (int r = 0; r < d->no_domains; ++r) {
      const auto *region = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[r].part);
      if (region == nullptr || d->domains[r].material != e->material) continue;
      const int faces = e->type->no_faces;
      // Equal in- and out-faces, or faces the element does not have, define no path through it.
      if (region->in_surface > faces || region->out_surface > faces || region->in_surface == region->out_surface)
        return false;
      const double b = get_through_current(region, e, 1.0);
      in_faces[face_key(e, region->in_surface - 1)] += b;
      out_faces[face_key(e, region->out_surface - 1)] += b;
    }
  }
  double entering = 0.0, leaving = 0.0, scale = 0.0;
  bool ends = false;
  // A face that is an in-face of one element and an out-face of another is interior and drops out.
  // In a row with faces a, b, c, d only a enters and d leaves. A closed ring has no such ends and
  // yields false.
  for (const auto &f : in_faces)
    if (out_faces.count(f.first) == 0) entering += f.second, scale = std::max(scale, std::fabs(f.second)), ends = true;
  for (const auto &f : out_faces)
    if (in_faces.count(f.first) == 0) leaving += f.second, scale = std::max(scale, std::fabs(f.second)), ends = true;
  // The tolerance grows with the number of in-faces to allow for summed rounding: four in-faces
  // and a largest end current of 200 allow a difference of 8e-7.
  if (!ends || std::fabs(entering - leaving) > 1e-9 * scale * static_cast<double>(in_faces.size())) return false;
  *I = entering;
  return true;
}

// Collects what each region does at every face of its elements, then looks for a shared face where
// the current does not pass on. The fault record is written only when false is returned.
bool ELMCUR_faces_join(const _FIELD_SOURCE *source, const _MESHED_MODEL *first, ELMCUR_FACE_FAULT *fault) {
  const _VOLUME_DOMAINS *d = internal_current_domains(source);
  if (d == nullptr) return true;
  // Per face of the series' elements: how many of them hold it, as out-face
  // and as in-face, the current leaving through it (out-faces +, in-faces -),
  // the largest current there, and the first element and region there.
  // With a current density (OPTION 1) each element's current follows its own
  // in-face area: there the faces must meet out to in, the amounts may
  // differ as the section does.
  struct Meeting {
    double net = 0.0, scale = 0.0;
    int holders = 0, outs = 0, ins = 0;
    bool density = false;
    _V_ELEMENT *element = nullptr, *last = nullptr;
    const _INTERNAL_CURRENT_REGION *region = nullptr;
  };
  std::map<std::vector<int>, Meeting> meetings;
  const std::vector<_V_ELEMENT *> elements = elements_of(first);
  for (_V_ELEMENT *e : elements) {
    for (int r = 0; r < d->no_domains; ++r) {
      const auto *region = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[r].part);
      if (region == nullptr || d->domains[r].material != e->material || e->type == nullptr) continue;
      const int faces = e->type->no_faces;
      // Faces the element does not have stop the run where its load is formed.
      if (region->in_surface > faces || region->out_surface > faces) continue;
      const double b = get_through_current(region, e, 1.0);
      // Side faces are entered too, with no current, so that an in-face lying against a
      // neighbour's side is found: it has two holders but one in and no out.
      for (int f = 0; f < faces; ++f) {
        Meeting &at = meetings[face_key(e, f)];
        if (f == region->out_surface - 1) at.net += b, ++at.outs;
        if (f == region->in_surface - 1) at.net -= b, ++at.ins;
        if (region->option == 1) at.density = true;
        at.scale = std::max(at.scale, std::fabs(b));
        // Two regions of the series may name one material: its elements
        // count once.
        if (at.last == e) continue;
        // All regions of an element are handled before the next element, so remembering the last
        // holder is enough to avoid counting it twice. The current and the in and out counts above
        // are still added for each region.
        if (at.holders++ == 0) at.element = e, at.region = region;
        at.last = e;
      }
    }
  }
  for (const auto &entry : meetings) {
    const Meeting &at = entry.second;
    // A face with one holder is an outer end and is accepted. An out-current of 100 meeting an
    // in-current of 99 leaves a net 1, far above 1e-7, and is a fault unless densities are given.
    // The first fault in order of the sorted node numbers is reported.
    if (at.holders < 2 || (at.outs == at.ins && (at.density || std::fabs(at.net) <= 1e-9 * at.scale))) continue;
    fault->element = at.element->number;
    fault->mat_id = at.element->material != nullptr ? at.element->material->id : 0;
    fault->type_name = at.element->type->name;
    fault->in_surface = at.region->in_surface;
    fault->out_surface = at.region->out_surface;
    return false;
  }
  return true;
}

// Fills one value per edge of the element: the table gives the pattern for unit current and the
// through-current scales it. Both checks come first, since the tables would silently skip a face
// they lack.
void T_potential_of_internal_current(const _INTERNAL_CURRENT_REGION *region, _V_ELEMENT *element, double factor,
                                     double *T) {
  const _V_ELEMENT_TYPE *type = element->type;
  const ELMCUR_TABLE table = ELMCUR_table_of(type);
  if (table == nullptr) {
    error_message("**** ELMCUR: element %d of MAT_ID=%d is of type %s, which has no element current. Job stops. ****\n",
                  element->number, element->material != nullptr ? element->material->id : 0, type->name);
    EXIT(1);
  }
  const int faces = type->no_faces;
  if (region->in_surface > faces || region->out_surface > faces) {
    error_message("**** ELMCUR: IN_SURFACE %d or OUT_SURFACE %d is not a face of element %d of MAT_ID=%d (type %s, "
                  "%d faces). Job stops. ****\n",
                  region->in_surface, region->out_surface, element->number,
                  element->material != nullptr ? element->material->id : 0, type->name, faces);
    EXIT(1);
  }
  const double b = get_through_current(region, element, factor);
  table(region->in_surface, region->out_surface, T);
  for (int k = 0; k < type->no_edges; ++k) T[k] *= b;
}

// J is the curl of the edge interpolation of T at the local point, times factor. T must therefore
// hold the values for factor 1, as prepare_source_current_work leaves them, or the factor would
// enter twice.
void ELMCUR_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element,
                            double xi, double eta, double zeta, double *T, double *J, double *q, int flag) {
  const _V_ELEMENT_TYPE *t = element->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], inv[9], R[54][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  // The rotations need the inverse Jacobian, which in turn needs the gradients, hence the order of
  // these three calls.
  t->gradient_functions(xi, eta, zeta, lg);
  v_jacobian_openmp(&g, xi, eta, zeta, lg, inv);
  t->rotation_functions(xi, eta, zeta, inv, R);
  J[0] = J[1] = J[2] = 0.0;
  for (int k = 0; k < t->no_edges; ++k)
    for (int c = 0; c < 3; ++c) J[c] += T[k] * R[k][c];
  for (int c = 0; c < 3; ++c) J[c] *= factor;
  // The correction belongs to the unit source: it scales with the factor once.
  if (flag != 0 && current_regularization_on()) regularization_current(source, element, xi, eta, zeta, factor, J);
  // The loss density is |J| squared over the card's sigma: 1e6 with sigma 5e7 gives 2e4. It is
  // formed after the regularization so that it belongs to the final J, and sigma 0 gives no loss.
  const double sigma = region_of(domain)->sigma;
  *q = sigma != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / sigma : 0.0;
}

// The caller lends work with room for one value per edge, and the returned pointer is that same
// array. Null tells the caller that the source kind needs no edge values.
double *prepare_source_current_work(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, _V_ELEMENT *element,
                                    double *work) {
  if (source->type != SOURCE_ELMCUR) return nullptr;
  T_potential_of_internal_current(region_of(domain), element, 1.0, work);
  return work;
}

void free_internal_current(_FIELD_SOURCE *source) {
  auto *record = static_cast<_VOLUME_DOMAINS *>(source->field.internal_current);
  free_conductor_domains(&record, "regions", "internal_current");
  // The release works on a local copy of the pointer, so the source's own member has to be cleared
  // separately.
  source->field.internal_current = nullptr;
}
