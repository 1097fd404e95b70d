// Surface-defined coil sources: part cards, the two face potentials and the
// current density.
#include "sources/s_def_coil.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/domains.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "sources/DC_current.h"
#include "sources/current_regularization.h"

namespace {

// Serves two purposes: the result for a point behind a triangle, and the mark of a node
// coefficient not yet computed. The mark is stored and compared unchanged, so the exact comparison
// in s_defined_coil_potentail works.
constexpr double kUnset = -999999.0;
constexpr double kFar = 999999.0;

_S_DEF_COIL_PART *s_def_part_of(const _VOLUME_DOMAIN *domain) { return static_cast<_S_DEF_COIL_PART *>(domain->part); }

// The entries' unknown number means nothing for this kind; 1 keeps them
// valid in the stored map of variables.
void add_unset_entries(_NODE *node, int t1, int t2) {
  int counter = 0;
  node->potential = add_variable_to_potential(node->potential, 1, kUnset, t1, &counter);
  node->potential = add_variable_to_potential(node->potential, 1, kUnset, t2, &counter);
}

// Smallest strictly positive distance of the point from the face's
// triangles; kFar when there is none.
double face_distance(const _S_ELEMENT_LIST *face, const double *point) {
  // Starting from kFar means an empty face, or one whose triangles all give zero or the behind
  // mark, returns kFar, which the caller turns into a face number.
  double best = kFar;
  auto xyz = [](const _NODE *n, double *p) { p[0] = n->x, p[1] = n->y, p[2] = n->z; };
  for (int k = 0; k < face->count; ++k) {
    const _S_ELEMENT *s = face->elements[k];
    double a[3], b[3], c[3], d[3];
    xyz(s->nodes[0], a);
    xyz(s->nodes[1], b);
    xyz(s->nodes[2], c);
    double r = distance_s_element_point(a, b, c, point);
    // The strict test drops the negative behind mark and also zero. Nodes lying on a face
    // therefore need their values set directly, not by distance.
    if (r > 0.0 && r < best) best = r;
    // Faces with four or more nodes are split along the diagonal from node 0 to node 2; this
    // second triangle keeps the winding of the first, so both have the same front side.
    if (s->type == TRIANGLE_N3E3 || s->type->no_nodes < 4) continue;
    xyz(s->nodes[3], d);
    r = distance_s_element_point(a, c, d, point);
    if (r > 0.0 && r < best) best = r;
  }
  return best;
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double *a, const double *b, double *c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}
double distance(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot(d, d));
}

}  // namespace

// Works in a frame fixed to the triangle: u along p0-p1, n the normal, w in the plane. The point
// splits into a height h and a plane position P, and the three edges then decide whether a face,
// edge or corner is nearest. The triangle must have nonzero area, since L and the length of m are
// divisors.
double distance_s_element_point(const double *p0, const double *p1, const double *p2, const double *point) {
  const double tol = distance_for_judgement;
  double a[3], b[3], c[3], u[3], m[3], n[3], w[3];
  for (int i = 0; i < 3; ++i) a[i] = p1[i] - p0[i], b[i] = p2[i] - p0[i], c[i] = point[i] - p0[i];
  const double L = std::sqrt(dot(a, a));
  for (int i = 0; i < 3; ++i) u[i] = a[i] / L;
  cross(u, b, m);
  const double h0 = dot(m, c);
  // A point slightly behind the plane, within the tolerance, still goes on, so rounding does not
  // reject a point in the plane.
  if (h0 < -tol) return kUnset;
  const double mm = std::sqrt(dot(m, m));
  for (int i = 0; i < 3; ++i) n[i] = m[i] / mm;
  const double h = h0 / mm;
  cross(n, u, w);
  // Corners in plane coordinates, with p0 at the origin and p1 on the u axis. They run
  // counterclockwise, which is why a positive cross product in classify means the inner side of an
  // edge.
  const double q[3][2] = {{0.0, 0.0}, {L, 0.0}, {dot(b, u), dot(b, w)}};
  const double P[2] = {dot(c, u), dot(c, w)};
  enum { INSIDE, BEFORE, BEYOND, ON };
  // Places P relative to the edge from s to e, and gives the distance to the edge's line with the
  // height included. For an edge (0,0)-(2,0), P = (1,-3) and h = 4: cr = -6, len2 = 4, so the
  // distance is sqrt(9 + 16) = 5; dt / len2 = 0.5 gives ON.
  auto classify = [&](int s, int e, double *edge_distance) {
    const double v[2] = {q[e][0] - q[s][0], q[e][1] - q[s][1]};
    const double r[2] = {P[0] - q[s][0], P[1] - q[s][1]};
    const double cr = v[0] * r[1] - v[1] * r[0], dt = v[0] * r[0] + v[1] * r[1], len2 = v[0] * v[0] + v[1] * v[1];
    *edge_distance = std::sqrt(cr * cr / len2 + h * h);
    if (cr > 0.0) return INSIDE;
    if (dt < -tol * std::sqrt(len2)) return BEFORE;
    if (dt / len2 > 1.0) return BEYOND;
    return ON;
  };
  double d01, d12, d20;
  const int c01 = classify(0, 1, &d01);
  if (c01 == ON) return d01;
  const int c12 = classify(1, 2, &d12);
  // Edge hits are tested before the corner cases that could also match: past the end of edge 0-1 a
  // point may still project onto edge 1-2, and p1 would then be too far.
  if (c12 == ON) return d12;
  if (c12 == BEFORE) return distance(point, p1);
  if (c01 == BEYOND) return distance(point, p1);
  const int c20 = classify(2, 0, &d20);
  if (c20 == ON) return d20;
  if (c20 == BEFORE) return distance(point, p2);
  if (c12 == BEYOND) return distance(point, p2);
  if (c20 == BEYOND) return distance(point, p0);
  if (c01 == BEFORE) return distance(point, p0);
  // Reached only when P is on the inner side of all three edges, so the perpendicular height is
  // the distance.
  return h;
}

void read_s_def_coil(_FIELD_SOURCE *source, int no_parts, int *part_counter) {
  auto *record = CALLOC_T<_VOLUME_DOMAINS>(1, "s_def_coil");
  record->no_domains = no_parts;
  record->domains = CALLOC_T<_VOLUME_DOMAIN>(no_parts, "domain");
  auto *parts = CALLOC_T<_S_DEF_COIL_PART>(no_parts, "s_def_coil_parts");
  source->field.s_def_coil = record;
  source->sigma_given = 0;
  if (ffile_check && ffile_check->fp)
    fputs("* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n", ffile_check->fp);
  for (int p = 0; p < no_parts; ++p) {
    int mat_id = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, cal_je = 0;
    double current = 0.0, sigma = 0.0;
    // CURRENT has no range check: a negative value is accepted and carries its sign into the
    // second potential.
    KavIO::readInputFile(
        ffile_control_input, "", "%d %d %d %d %d %lf %lf %d",
        [&] { return mat_id > 0 && s1 > 0 && s2 > 0 && s3 > 0 && s4 > 0 && sigma >= 0 && (cal_je == 0 || cal_je == 1); },
        &mat_id, &s1, &s2, &s3, &s4, &current, &sigma, &cal_je);
    _S_DEF_COIL_PART &part = parts[p];
    // The counter belongs to the caller and runs on across sources, so no two parts share
    // potential types: part 1 gets 10000 and 10001, part 2 gets 10002 and 10003.
    part.part_no = ++*part_counter;
    _MAT_PROPERTY *m = get_mat_property_ptr(mat_id);
    record->domains[p].material = m;
    record->domains[p].part = &part;
    part.S_MAT_ID1 = s1, part.S_MAT_ID2 = s2, part.S_MAT_ID3 = s3, part.S_MAT_ID4 = s4;
    part.CURRENT = current;
    part.SIGMA = sigma;
    if (sigma != 0.0) source->sigma_given = 1;
    source->joule_loss = 0.0;
    if (cal_je == 0) drop_conductivity_of_source_material(m, "SDEFCOIL");
  }
}

// Marks both potentials unset on the part's nodes, fixes them on the faces, then interpolates what
// is still unset. The order matters, because the last pass recognises its work by the mark alone.
int s_defined_coil_potentail(_VOLUME_DOMAIN *domain) {
  _S_DEF_COIL_PART *part = s_def_part_of(domain);
  const int t1 = s_def_coil_phi1_type(part->part_no), t2 = s_def_coil_phi2_type(part->part_no);
  // The current is split so that e * d = I: for I = -9, e = 3 and d = -3. Zero current gives d = 0
  // without dividing by zero.
  const double I = part->CURRENT, e = std::sqrt(std::fabs(I)), d = e != 0.0 ? I / e : 0.0;
  for (int i = 0; i < domain->nodes.count; ++i) add_unset_entries(domain->nodes.nodes[i], t1, t2);
  for (int f = 0; f < 4; ++f) {
    const _S_ELEMENT_LIST *face = part->s_elements[f];
    for (int k = 0; k < face->count; ++k) {
      const _S_ELEMENT *s = face->elements[k];
      for (int j = 0; j < s->type->no_nodes; ++j) {
        _NODE *node = s->nodes[j];
        if (potential_count(node->potential) == 0) add_unset_entries(node, t1, t2);
        _POTENTIAL *p = node->potential;
        for (int a = 0; a < p->count; ++a) {
          _VARIABLE &v = p->variables[a];
          // Each face fixes just one potential, so a node shared by faces 1 and 2 takes phi1 from
          // one and phi2 from the other. A node on face 1 alone keeps phi2 unset for the last
          // pass.
          if (v.type == t1 && (f == 0 || f == 2)) v.coefficient = f == 0 ? 0.0 : e;
          if (v.type == t2 && (f == 1 || f == 3)) v.coefficient = f == 1 ? d : 0.0;
        }
      }
    }
  }
  for (int i = 0; i < domain->nodes.count; ++i) {
    _NODE *node = domain->nodes.nodes[i];
    const double point[3] = {node->x, node->y, node->z};
    _POTENTIAL *p = node->potential;
    for (int a = 0; a < p->count; ++a) {
      _VARIABLE &v = p->variables[a];
      if (v.coefficient != kUnset) continue;
      if (v.type == t1) {
        const double d1 = face_distance(part->s_elements[0], point);
        if (d1 == kFar) return 1;
        const double d3 = face_distance(part->s_elements[2], point);
        if (d3 == kFar) return 3;
        // Linear in the share of the distance from face 1: with e = 4, d1 = 1 and d3 = 3 the value
        // is 1. Both distances are positive here, so the divisor cannot be zero.
        v.coefficient = e * d1 / (d1 + d3);
      } else if (v.type == t2) {
        const double d4 = face_distance(part->s_elements[3], point);
        if (d4 == kFar) return 4;
        const double d2 = face_distance(part->s_elements[1], point);
        if (d2 == kFar) return 2;
        // Measured from face 4, where phi2 is zero: with d = 4, d4 = 3 and d2 = 1 the value is 3.
        v.coefficient = d * d4 / (d4 + d2);
      }
    }
  }
  return 0;
}

// Face elements are found by property ID among the input surface elements that have no property
// attached. The node and face lists are temporary; only the coefficients on the nodes outlast the
// call.
void set_s_def_coil_part(_FIELD_SOURCE *s, _VOLUME_DOMAIN *domain) {
  _S_DEF_COIL_PART *part = s_def_part_of(domain);
  domain_nodes(domain);
  const int ids[4] = {part->S_MAT_ID1, part->S_MAT_ID2, part->S_MAT_ID3, part->S_MAT_ID4};
  _S_ELEMENT_LIST *lists = CALLOC_T<_S_ELEMENT_LIST>(4, "part->s_elements");
  for (int f = 0; f < 4; ++f) {
    part->s_elements[f] = &lists[f];
    for (int j = 0; j < no_input_s_elements; ++j)
      if (input_s_elements[j].property == nullptr && input_s_elements[j].property_id == ids[f]) ++lists[f].count;
    // At least one slot is allocated even for an ID that matches nothing. Such an empty face shows
    // up later as a face without a positive distance.
    lists[f].elements = CALLOC_T<_S_ELEMENT *>(lists[f].count > 0 ? lists[f].count : 1, " part->s_elements[i]->elements");
    int n = 0;
    for (int j = 0; j < no_input_s_elements; ++j)
      if (input_s_elements[j].property == nullptr && input_s_elements[j].property_id == ids[f])
        lists[f].elements[n++] = &input_s_elements[j];
  }
  const int code = s_defined_coil_potentail(domain);
  for (int f = 0; f < 4; ++f) FREE(&lists[f].elements, "part->s_elements[i]->elements");
  // The four list headers are one block, so a single release covers them, after their element
  // arrays.
  FREE(&lists, "part->s_elements[0]");
  for (_S_ELEMENT_LIST *&l : part->s_elements) l = nullptr;
  FREE(&domain->nodes.nodes, "domain->nodes");
  domain->nodes.count = 0;
  // The code is checked after the lists are released, so success and failure share the same
  // cleanup.
  if (code != 0) {
    error_message(" *** Error in SDEFCOIL( %d-th series, %d-th part, %d-th face)\n      Posibbly, the face is "
                  "inverted.\n",
                  s->SERIES_NO, part->part_no, code);
    EXIT(999);
  }
}

void set_s_def_coil() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_SDEFCOIL || s->field.s_def_coil == nullptr) continue;
    for (int k = 0; k < s->field.s_def_coil->no_domains; ++k) set_s_def_coil_part(s, &s->field.s_def_coil->domains[k]);
  }
}

// Needs the node potentials from set_s_def_coil_part. J grows linearly with scale and the loss
// density with its square; the loss is taken after any regularization, from the corrected J.
void SDEFCOIL_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, double scale, _V_ELEMENT *element,
                              double xi, double eta, double zeta, double *, double *J, double *Q,
                              int with_regularization) {
  const _S_DEF_COIL_PART *part = s_def_part_of(domain);
  const int t1 = s_def_coil_phi1_type(part->part_no), t2 = s_def_coil_phi2_type(part->part_no);
  const _V_ELEMENT_TYPE *t = element->type;
  double grad[27][3];
  node_gradients_in_v_element(element, xi, eta, zeta, grad);
  double G1[3] = {0.0, 0.0, 0.0}, G2[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < t->no_nodes; ++j) {
    const _POTENTIAL *p = element->nodes[j]->potential;
    // A node without an entry for this part counts as zero potential.
    double phi1 = 0.0, phi2 = 0.0;
    for (int a = 0; a < potential_count(p); ++a) {
      if (p->variables[a].type == t1) phi1 = p->variables[a].coefficient;
      if (p->variables[a].type == t2) phi2 = p->variables[a].coefficient;
    }
    for (int c = 0; c < 3; ++c) G1[c] += phi1 * grad[j][c], G2[c] += phi2 * grad[j][c];
  }
  // The product of the gradients restores the full current: with I = 16, faces 1 and 3 2 m apart
  // and faces 2 and 4 1 m apart at right angles, the gradients are 2 and 4, giving 8 = 16 / (2 *
  // 1) A/m2.
  cross(G2, G1, J);
  for (int c = 0; c < 3; ++c) J[c] *= scale;
  if (with_regularization != 0 && current_regularization_on())
    regularization_current(source, element, xi, eta, zeta, scale, J);
  *Q = part->SIGMA != 0.0 ? dot(J, J) / part->SIGMA : 0.0;
}

void free_s_def_coil(_FIELD_SOURCE *source) {
  free_conductor_domains(&source->field.s_def_coil, "s_def_coil_parts", "s_def_coil");
}
