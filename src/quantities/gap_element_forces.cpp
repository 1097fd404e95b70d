#include "quantities/gap_element_forces.h"

#include <cmath>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/thin_conductor_forces.h"

namespace {

constexpr int kMaxNodes = 9;

// Node state bits of a node that takes no nodal force: one on the interface
// of a reduced-potential region, save in the direct-current form, whose
// field is the coils' whole field on both sides (as the volume elements'
// forces take it).
constexpr uint32_t kNoForceMask = 0x06;
bool gap_takes_no_force(const _NODE *n) { return Direct_Current == 0 && (n->state & kNoForceMask) != 0; }

// B and H of the side's volume element at the point of its face. The
// direct-current form takes the coils' field from the coils themselves, as
// the stress of its volume elements does: the layer's pull then meets the
// pull the elements beside it give the same faces (the curl of the edge
// values would leave the two apart by its interpolation error, on a stress
// much larger than the forces the faces take).
void field_of_side(_GAP_ELEMENT *gap, int side, double u, double v, double *B, double *H, void *) {
  const _GAP_SIDE &sd = gap->side[side];
  _V_ELEMENT *e = sd.element;
  double uvw[3], w1 = 0.0, w2 = 0.0;
  side_face_point(gap->surface->type, e, side == GAP_UPPER, sd.face, sd.rotation, u, v, uvw);
  if (Direct_Current != 0)
    coil_field_in_a_v_element(e, uvw[0], uvw[1], uvw[2], B);
  else
    B_with_coils_in_a_v_element(e, uvw[0], uvw[1], uvw[2], B);
  e->material->magnetic->H_and_energy(e->material, B, e, uvw[0], uvw[1], uvw[2], H, &w1, &w2);
}

}  // namespace

GapSideImage gap_side_image(const _GAP_ELEMENT *gap, int side) {
  GapSideImage m;
  const _GAP_SIDE &sd = gap->side[side];
  const _S_ELEMENT *s = gap->surface;
  if (sd.element == nullptr || sd.face_nodes == nullptr || cyclics.number <= 0) return m;
  // The face node farthest from its surface node: none beyond the tolerance
  // on a side that meets the surface itself.
  int far = -1;
  double far2 = distance_for_judgement2;
  for (int j = 0; j < s->type->no_nodes; j++) {
    const _NODE *a = s->nodes[j], *b = sd.face_nodes[j];
    const double d2 = (a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z);
    if (d2 > far2) far2 = d2, far = j;
  }
  if (far < 0) return m;
  m.image = true;
  const int condition = gap_side_condition(*gap, side);
  const _CYCLIC &c = cyclics.cyclic[condition >= 0 ? condition : 0];
  m.field_sign = c.SYMMETRICITY == 1 ? -1.0 : 1.0;
  // A translation (kinds 1 and 5) carries vectors unchanged; rotations
  // and helices (kinds 2 to 4) turn them about z.
  if (c.kind != 2 && c.kind != 3 && c.kind != 4) return m;
  m.mirror = c.kind == 3;
  // The turn about z that carries the surface onto the side's face, from
  // the node farthest off the axis.
  int j = 0;
  double r2 = -1.0;
  for (int k = 0; k < s->type->no_nodes; k++) {
    const _NODE *a = s->nodes[k];
    if (a->x * a->x + a->y * a->y > r2) r2 = a->x * a->x + a->y * a->y, j = k;
  }
  const _NODE *a = s->nodes[j], *b = sd.face_nodes[j];
  const double rb = std::sqrt(b->x * b->x + b->y * b->y), ra = std::sqrt(r2);
  if (!(ra > 0.0 && rb > 0.0)) return m;
  m.cos = (a->x * b->x + a->y * b->y) / (ra * rb);
  m.sin = (a->x * b->y - a->y * b->x) / (ra * rb);
  return m;
}

// B and H are axial vectors: the turn back, and with a mirror in z the
// reflection, which keeps their z part and reverses the others.
void GapSideImage::to_surface(double *v) const {
  const double x = cos * v[0] + sin * v[1], y = -sin * v[0] + cos * v[1];
  const double s = mirror ? -field_sign : field_sign;
  v[0] = s * x, v[1] = s * y, v[2] *= field_sign;
}

// A force is a polar vector: turned, and reversed in z by a mirror.
void GapSideImage::to_side(const double *f, double *out) const {
  out[0] = cos * f[0] - sin * f[1];
  out[1] = sin * f[0] + cos * f[1];
  out[2] = mirror ? -f[2] : f[2];
}

void gap_element_force_matrix(_GAP_ELEMENT *gap, double (*F)[3]) {
  gap_element_force_matrix(gap, field_of_side, nullptr, F);
}

void gap_element_force_matrix(_GAP_ELEMENT *gap, GAP_SIDE_FIELD field, void *context, double (*F)[3]) {
  _S_ELEMENT *s = gap->surface;
  const _S_ELEMENT_TYPE *type = s->type;
  const int N = type->no_nodes;
  for (int j = 0; j < N && j < kMaxNodes; j++) F[j][0] = F[j][1] = F[j][2] = 0.0;
  if (N > kMaxNodes) return;
  const double mu = s->property->prop.gap_prop->mu;
  const bool Bn_free = s_element_on_planes(s, Bn0_planes) != nullptr;
  const bool Ht_free = s_element_on_planes(s, Ht0_planes) != nullptr;
  // A side found across the periodic boundary holds the field of the
  // surface's image: turned back (and reversed by an antiperiodic
  // condition) it is the field beside the surface.
  const GapSideImage image[2] = {gap_side_image(gap, GAP_UPPER), gap_side_image(gap, GAP_LOWER)};
  const GAUSSN *g = *type->gauss;
  double shape[kMaxNodes], G[kMaxNodes][2];
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], wg = g->w[p];
    double B[3] = {0.0, 0.0, 0.0}, H_sum[3] = {0.0, 0.0, 0.0};
    int sides = 0;
    for (int side = GAP_UPPER; side <= GAP_LOWER; side++) {
      if (gap->side[side].element == nullptr) continue;
      double H[3] = {0.0, 0.0, 0.0};
      field(gap, side, u, v, B, H, context);
      if (image[side].image) image[side].to_surface(B), image[side].to_surface(H);
      for (int c = 0; c < 3; c++) H_sum[c] += H[c];
      sides++;
    }
    if (sides == 0) return;
    type->shape_functions(u, v, shape);
    type->gradient_functions(u, v, G);
    double t1[3] = {0.0, 0.0, 0.0}, t2[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < N; j++) {
      const double x[3] = {s->nodes[j]->x, s->nodes[j]->y, s->nodes[j]->z};
      for (int c = 0; c < 3; c++) t1[c] += x[c] * G[j][0], t2[c] += x[c] * G[j][1];
    }
    const double m[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2], t1[0] * t2[1] - t1[1] * t2[0]};
    const double J = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(J > 0.0)) continue;
    const double e[3] = {m[0] / J, m[1] / J, m[2] / J};
    const double Bn = Bn_free ? 0.0 : e[0] * B[0] + e[1] * B[1] + e[2] * B[2];
    double Ht[3] = {0.0, 0.0, 0.0};
    if (!Ht_free) {
      const double H[3] = {H_sum[0] / sides, H_sum[1] / sides, H_sum[2] / sides};
      const double Hn = e[0] * H[0] + e[1] * H[1] + e[2] * H[2];
      for (int c = 0; c < 3; c++) Ht[c] = H[c] - Hn * e[c];
    }
    // The layer's field, its energy density and the stress on its upper face.
    double Bg[3], Hg[3], w = 0.0;
    for (int c = 0; c < 3; c++) {
      Bg[c] = Bn * e[c] + mu * Ht[c];
      Hg[c] = Bg[c] / mu;
      w += 0.5 * Hg[c] * Bg[c];
    }
    for (int c = 0; c < 3; c++) {
      const double T = Bn * Hg[c] - w * e[c];
      for (int j = 0; j < N; j++) F[j][c] -= shape[j] * T * J * wg;
    }
  }
}

void gap_element_force_rows(NODE_FORCE_SINK sink, void *context) {
  double F[kMaxNodes][3];
  for (int k = 0; k < no_gap_elements; k++) {
    _GAP_ELEMENT *gap = &gap_elements[k];
    const int N = gap->surface->type->no_nodes;
    if (N > kMaxNodes) continue;
    gap_element_force_matrix(gap, F);
    for (int side = GAP_UPPER; side <= GAP_LOWER; side++) {
      const _GAP_SIDE &sd = gap->side[side];
      if (sd.element == nullptr || sd.face_nodes == nullptr) continue;
      const double sign = side == GAP_UPPER ? 1.0 : -1.0;
      // On a side across the periodic boundary the force acts on the image.
      const GapSideImage image = gap_side_image(gap, side);
      for (int j = 0; j < N; j++) {
        const _NODE *node = sd.face_nodes[j];
        if (gap_takes_no_force(node)) continue;
        double Fj[3];
        image.to_side(F[j], Fj);
        for (int c = 0; c < 3; c++) Fj[c] *= sign;
        sink(node, Fj, context);
      }
    }
  }
}

void add_gap_element_forces(double *nodal_forces) {
  gap_element_force_rows(
      [](const _NODE *node, const double *f, void *context) {
        double *F = &static_cast<double *>(context)[3 * (node - nodes)];
        for (int c = 0; c < 3; c++) F[c] += f[c];
      },
      nodal_forces);
}
