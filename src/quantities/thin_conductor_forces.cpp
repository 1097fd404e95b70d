/*
 * Computes the J x B force on thin conducting sheets, either spread over the sheet's nodes or as
 * one vector. The two force functions at the end hand a callback to the surface integration, with
 * the sheet record as its context. At each point the callback samples the volume elements on the
 * sheet's two sides, forms one B for the sheet and crosses it with the sheet's J. The surface
 * normal, shape functions and Jacobian are shared globals, so callbacks read them only after the
 * force density has set them for the sheet.
 */
#include "quantities/thin_conductor_forces.h"

#include "boundary/thin_conductors.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "mesh/s_element_geometry.h"
#include "mesh/s_elements.h"
#include "quantities/B_in_a_v_element.h"

namespace {

constexpr double kSheetMu0 = 1.2566370614359173e-6;
constexpr int kSheetMaxNodes = 9;

// J x B_sheet at the local point (u, v) of the sheet; leaves the surface
// functions of s evaluated there.
void force_density(_THIN_CONDUCTOR_ELEMENT *tc, double u, double v, double *f) {
  _S_ELEMENT *s = tc->s_element;
  const ThinConductorProperty &sheet = *s->property->prop.thin_conductor;
  double H_sum[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0};
  int sides = 0;
  for (int side = 0; side < 2; side++) {
    double uvw[3];
    if (!thin_conductor_side_point(tc, side, u, v, uvw)) continue;
    _V_ELEMENT *e = side == 0 ? tc->front.v_element : tc->back.v_element;
    double H[3] = {0.0, 0.0, 0.0}, w1 = 0.0, w2 = 0.0;
    // B is overwritten by each side found, while H is summed. Only the normal part of B is used
    // later, and that is continuous across the sheet.
    B_in_a_v_element(e, uvw[0], uvw[1], uvw[2], B);
    e->material->magnetic->H_and_energy(e->material, B, e, uvw[0], uvw[1], uvw[2], H, &w1, &w2);
    for (int c = 0; c < 3; c++) H_sum[c] += H[c];
    sides++;
  }
  // The side searches evaluate other surface functions: those of s last.
  s_element_functions(s, u, v, Phi_gauge == 1 ? 0 : 1);
  const double *n = s_unit_normal;
  double B_sheet[3] = {0.0, 0.0, 0.0};
  // With no volume element on either side B_sheet stays zero, and so does the force.
  if (sides > 0) {
    // On a plane of the Bn0 or Ht0 set the matching component is taken as exactly zero instead of
    // the sampled value.
    const double Bn = s_element_on_planes(s, Bn0_planes) != nullptr ? 0.0 : B[0] * n[0] + B[1] * n[1] + B[2] * n[2];
    double Ht[3] = {0.0, 0.0, 0.0};
    if (s_element_on_planes(s, Ht0_planes) == nullptr) {
      double H[3];
      // Tangential H jumps across a current sheet, so the mean is used: 300 and 100 A/m give 200.
      // With one side found, its value stands alone.
      for (int c = 0; c < 3; c++) H[c] = H_sum[c] / sides;
      const double Hn = H[0] * n[0] + H[1] * n[1] + H[2] * n[2];
      for (int c = 0; c < 3; c++) Ht[c] = H[c] - Hn * n[c];
    }
    for (int c = 0; c < 3; c++) B_sheet[c] = Bn * n[c] + kSheetMu0 * Ht[c];
  }
  double xyz[3] = {0.0, 0.0, 0.0};
  // The position matters only where the conductivity axes turn with it; otherwise xyz stays zero.
  if (sheet.sigma->anisotropic() && sheet.sigma->cylindrical()) position_in_s_element(s, s_nodal_shape_function, xyz);
  double E[3], J[3];
  // No local point is passed here, so E relies on the surface functions of s evaluated above.
  E_in_a_thin_conductor_element(s, E);
  tensor_vector(sheet.sigma, E, xyz, J);
  f[0] = J[1] * B_sheet[2] - J[2] * B_sheet[1];
  f[1] = J[2] * B_sheet[0] - J[0] * B_sheet[2];
  f[2] = J[0] * B_sheet[1] - J[1] * B_sheet[0];
}

double thickness(const _THIN_CONDUCTOR_ELEMENT *tc) { return tc->s_element->property->prop.thin_conductor->thick; }

}  // namespace

int side_face_point(const _S_ELEMENT_TYPE *t, _V_ELEMENT *v, int front, int face, int shift, double u, double w,
                    double *uvw) {
  double a = 0.0, b = 0.0;
  // The front face runs the other way round: its local axes are exchanged.
  // A face in the same orientation lists the surface's nodes from position
  // shift: the rotation that takes the surface's point there is the inverse.
  if (front)
    t->rotation_local(shift, w, u, &a, &b);
  else
    t->rotation_local((t->no_vertices - shift) % t->no_vertices, u, w, &a, &b);
  v->type->s_to_v_element_local(face, a, b, uvw);
  return 1;
}

int thin_conductor_side_point(const _THIN_CONDUCTOR_ELEMENT *tc, int side, double u, double v, double *uvw) {
  const _THIN_CONDUCTOR_SIDE &sd = side == 0 ? tc->front : tc->back;
  // Bit 3 of face_flags marks a usable face, bits 0 to 2 hold its number and bits 4 and 5 the
  // shift. A value of 43 gives face 3 with shift 2.
  if (sd.v_element == nullptr || (sd.face_flags & 8u) == 0) return 0;
  return side_face_point(tc->s_element->type, sd.v_element, side == 0, sd.face_flags & 7, (sd.face_flags >> 4) & 3,
                         u, v, uvw);
}

void d_J_B_of_thin_conductor_element(_S_ELEMENT *s, double u, double v, double *out, void *context) {
  auto *tc = static_cast<_THIN_CONDUCTOR_ELEMENT *>(context);
  double f[3];
  force_density(tc, u, v, f);
  const int m = s->type->no_nodes;
  for (int j = 0; j < m; j++)
    for (int c = 0; c < 3; c++) out[3 * j + c] = f[c] * s_nodal_shape_function[j] * s_djacob;
  // The bare Jacobian in the last slot integrates to the sheet's area along with the forces.
  out[3 * m] = s_djacob;
}

void d_J_B_of_thin_conductor(_S_ELEMENT *, double u, double v, double *out, void *context) {
  auto *tc = static_cast<_THIN_CONDUCTOR_ELEMENT *>(context);
  double f[3];
  force_density(tc, u, v, f);
  for (int c = 0; c < 3; c++) out[c] = f[c] * s_djacob;
}

// forces needs room for 3 m + 1 values, 25 for 8 nodes, because the area is integrated into its
// last entry. That entry is left unscaled by the thickness.
void force_J_B_on_thin_conductor_element(_THIN_CONDUCTOR_ELEMENT *tc, double *forces) {
  _S_ELEMENT *s = tc->s_element;
  const int m = s->type->no_nodes;
  double work[3 * kSheetMaxNodes + 1];
  s_element_integration(s, d_J_B_of_thin_conductor_element, 3 * m + 1, forces, work, tc);
  s->area = forces[3 * m];
  const double thick = thickness(tc);
  for (int k = 0; k < 3 * m; k++) forces[k] *= thick;
}

void force_J_B_on_thin_conductor(_THIN_CONDUCTOR_ELEMENT *tc, double *force) {
  _S_ELEMENT *s = tc->s_element;
  double work[3 * kSheetMaxNodes + 1];
  s_element_integration(s, d_J_B_of_thin_conductor, 3, force, work, tc);
  const double thick = thickness(tc);
  for (int c = 0; c < 3; c++) force[c] *= thick;
  // Only three components are integrated here, so the area takes a separate call.
  s->area = area_of_surface_element(s);
}
