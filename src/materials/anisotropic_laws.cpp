/*
 * Evaluates H, its derivative by B, reluctivities and energy density for two direction-dependent
 * magnetic materials: one with a curve or constant permeability per local axis, and one of iron
 * sheets stacked with non-magnetic gaps. The evaluators turn the global B into the material's
 * frame, apply the law there and turn the results back. The readers fill coordinate, permeability
 * and direction data but no curve pointers, which must be set before an evaluation. The laminated
 * laws share one iteration that finds the reluctivity inside the iron from the field averaged over
 * the stack.
 */
#include "materials/anisotropic_laws.h"

#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/b_h_curve.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_services.h"

namespace {

constexpr double TWO_MU0 = 2.5132741228718346e-6;

// The cast is unchecked: the caller must know that the material's data is an AnisotropicNonlinear
// record, as layers_of needs a _PackedLayers one.
const AnisotropicNonlinear *axes_of(const _MAT_PROPERTY *m) {
  return static_cast<const AnisotropicNonlinear *>(m->magnetic->data);
}

const _PackedLayers *layers_of(const _MAT_PROPERTY *m) {
  return static_cast<const _PackedLayers *>(m->magnetic->data);
}

// The point's global position when the system turns with it (cylindrical).
const double *position(const _COORDINATE *c, const _V_ELEMENT *e, double xi, double eta, double zeta, double *pos) {
  // A null result tells the transforms that no position is needed; pos is then left unset, so
  // callers must pass on the returned pointer and not their buffer.
  if (c == nullptr || c->type != 2) return nullptr;
  material_point_in_v_element(e, xi, eta, zeta, pos);
  return pos;
}

// A null curve means that axis k is linear and mu is to be used. With a curve, mu may be 0, so
// callers must test the curve before dividing.
void axis(const AnisotropicNonlinear *a, int k, const B_H_CURVE **curve, double *mu) {
  const B_H_CURVE *c[3] = {a->curve_x, a->curve_y, a->curve_z};
  const double m[3] = {a->mu_x, a->mu_y, a->mu_z};
  *curve = c[k];
  *mu = m[k];
}

void per_axis_energy(const AnisotropicNonlinear *a, const double *b, double *h, double *w) {
  *w = 0.0;
  for (int k = 0; k < 3; k++) {
    const B_H_CURVE *curve;
    double mu, wk;
    axis(a, k, &curve, &mu);
    if (curve != nullptr) {
      H_and_energy_scalar(curve, b[k], &h[k], &wk);
    } else {
      h[k] = b[k] / mu;
      wk = 0.5 * b[k] * h[k];
    }
    *w += wk;
  }
}

// The stack's frame at the point: the lamination frame, or for a cylindrical
// system a Cartesian frame whose z axis is the normal there.
const _COORDINATE *lamination_frame(const _PackedLayers *l, const _V_ELEMENT *e, double xi, double eta, double zeta,
                                    _COORDINATE *frame) {
  // The result points either to the material's own system or to the caller's frame, so that frame
  // must live as long as the result is used.
  if (l->coordinate->type != 2) return l->coordinate;
  double pos[3];
  material_point_in_v_element(e, xi, eta, zeta, pos);
  *frame = *l->coordinate;
  local_coordinate_of_a_direction(l->coordinate, l->normal, frame, pos);
  return frame;
}

// Field and reluctivities at one point in the stack's frame: b holds the local components, Bp the
// in-plane magnitude and Bn the signed normal component. nu and K (its derivative by B squared)
// belong to the iron itself; nu_p and nu_n are the averaged in-plane and normal values.
struct Stack {
  double b[3], Bp, Bn, nu, K, nu_n, nu_p;
};

void homogenise(const _PackedLayers *l, Stack &s) {
  nu_and_dnu_dB2_layered_iron(l, s.Bp, s.Bn, &s.nu, &s.K, &s.nu_n, &s.nu_p);
}

// Common first step of the three laminated laws: fills s and the global H, and returns the frame
// in which s.b is expressed, so that tensors can be turned back with the same axes.
const _COORDINATE *stack_at(const _MAT_PROPERTY *m, const double *B, const _V_ELEMENT *e, double xi, double eta,
                            double zeta, _COORDINATE *frame, Stack &s, double *H) {
  const _PackedLayers *l = layers_of(m);
  const _COORDINATE *c = lamination_frame(l, e, xi, eta, zeta, frame);
  local_vector(c, B, s.b, nullptr);
  s.Bp = std::sqrt(s.b[0] * s.b[0] + s.b[1] * s.b[1]);
  s.Bn = s.b[2];
  homogenise(l, s);
  const double h[3] = {s.nu_p * s.b[0], s.nu_p * s.b[1], s.nu_n * s.b[2]};
  global_vector(c, h, H, nullptr);
  return c;
}

}  // namespace

void read_anisotropic_nonlinear(AnisotropicNonlinear *law) {
  int id = 0, cx = 0, cy = 0, cz = 0;
  double mx = 0.0, my = 0.0, mz = 0.0;
  KavIO::readInputFile(ffile_control_input, "* COORD_ID  * B_H_x(r) * B_H_y(t) * B_H_z * MU_x(r)  * MU_y(t) * MU_z *\n",
                       "%d %d %d %d %lf %lf %lf",
                       [&] {
                         // Curve id 0 stands for no curve. NaN already fails the >= tests, but
                         // infinity passes them and is caught by allFinite.
                         if (!(id >= 0 && cx >= 0 && cy >= 0 && cz >= 0 && mx >= 0.0 && my >= 0.0 && mz >= 0.0))
                           return false;
                         // An axis without a curve is linear with its MU.
                         return (cx != 0 || mx > 0.0) && (cy != 0 || my > 0.0) && (cz != 0 || mz > 0.0) &&
                                KavIO::allFinite({mx, my, mz});
                       },
                       &id, &cx, &cy, &cz, &mx, &my, &mz);
  law->coordinate = coordinate_pointer(id);
  law->curve_x_id = cx, law->curve_y_id = cy, law->curve_z_id = cz;
  // The input permeabilities are relative: an entry of 1000 is stored as 1000 * MU0. An entry of 0
  // is accepted for an axis with a curve.
  law->mu_x = mx * MU0, law->mu_y = my * MU0, law->mu_z = mz * MU0;
}

void H_and_dHdB_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                      double xi, double eta, double zeta, double *H, double dHdB[3][3]) {
  const AnisotropicNonlinear *a = axes_of(material);
  double pos[3], b[3], h[3], T[3][3] = {};
  const double *p = position(a->coordinate, element, xi, eta, zeta, pos);
  local_vector(a->coordinate, B, b, p);
  // Each axis depends on its own component alone, so the local tangent is diagonal; off-diagonal
  // terms can arise only when it is turned to global axes.
  for (int k = 0; k < 3; k++) {
    const B_H_CURVE *curve;
    double mu;
    axis(a, k, &curve, &mu);
    if (curve != nullptr) {
      H_and_dHdB_scalar(curve, b[k], &h[k], &T[k][k]);
    } else {
      h[k] = b[k] / mu;
      T[k][k] = 1.0 / mu;
    }
  }
  global_vector(a->coordinate, h, H, p);
  global_matrix(a->coordinate, T, dHdB, p);
}

void H_and_nu_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                    double xi, double eta, double zeta, double *H, double *nu) {
  const AnisotropicNonlinear *a = axes_of(material);
  double pos[3], b[3], h[3], N[3][3] = {}, G[3][3];
  const double *p = position(a->coordinate, element, xi, eta, zeta, pos);
  local_vector(a->coordinate, B, b, p);
  for (int k = 0; k < 3; k++) {
    const B_H_CURVE *curve;
    double mu;
    axis(a, k, &curve, &mu);
    if (curve != nullptr) {
      H_and_nu_scalar(curve, b[k], &h[k], &N[k][k]);
    } else {
      N[k][k] = 1.0 / mu;
      h[k] = b[k] / mu;
    }
  }
  global_vector(a->coordinate, h, H, p);
  global_matrix(a->coordinate, N, G, p);
  // Only the diagonal of the turned tensor is handed out, so nu[k] * B[k] need not equal H[k] when
  // the axes are oblique. With axes turned by 45 degrees in a plane, both in-plane entries become
  // the mean of the two local reluctivities.
  for (int k = 0; k < 3; k++) nu[k] = G[k][k];
}

// The last, unnamed output is not written.
void H_and_energy_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                        double xi, double eta, double zeta, double *H, double *energy1, double *) {
  const AnisotropicNonlinear *a = axes_of(material);
  double pos[3], b[3], h[3];
  const double *p = position(a->coordinate, element, xi, eta, zeta, pos);
  local_vector(a->coordinate, B, b, p);
  per_axis_energy(a, b, h, energy1);
  global_vector(a->coordinate, h, H, p);
}

// Unlike the first law, each curve is read at the magnitude of B, and the resulting H is scaled by
// the direction cosine of its axis. The element and point are unused, so the transforms get no
// position.
void H_and_dHdB_anisotropic_nonlinear2(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double,
                                       double, double, double *H, double dHdB[3][3]) {
  const AnisotropicNonlinear *a = axes_of(material);
  double b[3], h[3], T[3][3] = {};
  const double bm = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
  local_vector(a->coordinate, B, b, nullptr);
  for (int k = 0; k < 3; k++) {
    const B_H_CURVE *curve;
    double mu;
    axis(a, k, &curve, &mu);
    if (curve == nullptr) {
      h[k] = b[k] / mu;
      T[k][k] = 1.0 / mu;
      continue;
    }
    double hm, s;
    H_and_dHdB_scalar(curve, bm, &hm, &s);
    // At zero field the direction cosine and hm / bm would divide by zero; the slope of the curve
    // at the origin takes their place.
    if (bm == 0.0) {
      h[k] = 0.0;
      T[k][k] = s;
      continue;
    }
    const double r = b[k] / bm;
    h[k] = hm * r;
    // Derivative of hm(bm) * b[k] / bm by b[k]: the curve slope s acts along B and the secant hm /
    // bm across it. For b = (3, 0, 4), bm is 5 and the first axis has r = 0.6, giving 0.36 * s +
    // 0.64 * hm / bm.
    T[k][k] = s * r * r + hm / bm * (1.0 - r * r);
  }
  global_vector(a->coordinate, h, H, nullptr);
  global_matrix(a->coordinate, T, dHdB, nullptr);
}

void H_and_energy_anisotropic_nonlinear2(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double,
                                         double, double, double *H, double *energy1, double *) {
  const AnisotropicNonlinear *a = axes_of(material);
  double b[3], h[3];
  local_vector(a->coordinate, B, b, nullptr);
  per_axis_energy(a, b, h, energy1);
  global_vector(a->coordinate, h, H, nullptr);
}

void read_layered_iron_anisotropy(_PackedLayers *layers, double packing) {
  int id = 0;
  double d[3] = {0.0, 0.0, 0.0};
  KavIO::readInputFile(ffile_control_input, "* COORD_ID  *  DX(DR)   *  DY(DT)  *  DZ  *\n", "%d %lf %lf %lf",
                       [&] {
                         return id >= 0 && KavIO::allFinite({d[0], d[1], d[2]}) &&
                                std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > 0.0;
                       },
                       &id, &d[0], &d[1], &d[2]);
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  layers->packing = packing;
  // The check above has refused a zero direction, so r is positive. Input (3, 0, 4) is stored as
  // (0.6, 0, 0.8).
  for (int k = 0; k < 3; k++) layers->normal[k] = d[k] / r;
  // The call gets a copy, so it cannot alter the stored normal, which lamination_frame needs again
  // for cylindrical systems.
  double work[3] = {layers->normal[0], layers->normal[1], layers->normal[2]};
  layers->coordinate = to_local_coordinate_of_a_direction(coordinate_pointer(id), work);
}

// Solves for the iron's reluctivity v by Newton steps. In-plane H and normal B are the same in
// iron and gap, so the iron sees A * Bp in the plane and Bn across it, and v must match the curve
// at that field.
void nu_and_dnu_dB2_layered_iron(const _PackedLayers *layers, double Bp, double Bn, double *nu, double *dnu_dB2,
                                 double *nu_n, double *nu_p) {
  const double p = layers->packing;
  const B_H_CURVE *curve = layers->curve;
  double v = 0.0, K = 0.0;
  // Starts as if the iron carried the averaged field. With packing 1, A is 1 and this start
  // already solves the equation, so the first pass ends the loop.
  nu_and_dnu_dB2(Bp * Bp + Bn * Bn, curve, &v, &K);
  for (int step = 0;; step++) {
    // Ratio of in-plane B in the iron to the average. For p = 0.95 and v = 0.001 / MU0 it is 1 /
    // (0.95 + 0.00005), about 1.0526: the iron carries some 5 percent more than the average.
    const double A = 1.0 / (p / v + (1.0 - p) * MU0) / v;
    double nc = 0.0;
    nu_and_dnu_dB2(A * A * Bp * Bp + Bn * Bn, curve, &nc, &K);
    // The divisor is the derivative by v of curve value minus v, using dA/dv = A * (A * p - 1) /
    // v.
    const double delta = (v - nc) / (K * 2.0 * A * A / v * (A * p - 1.0) * Bp * Bp - 1.0);
    v += delta;
    // The tolerance is relative to the updated v. K stays at the value found before this last
    // correction, while nu_p and nu_n below use the corrected v.
    if (std::fabs(delta / v) <= 0.001) break;
    // A NaN fails the tolerance test above and so ends here, as does a 201st pass that has not
    // settled.
    if (step == 200 || !std::isfinite(v)) {
      error_message("*** Error: the reluctivity of the laminated iron (packing %g) does not settle at B = (%g in the "
                    "plane, %g normal). Job stops.\n",
                    p, Bp, Bn);
      EXIT(1);
    }
  }
  *nu = v;
  *dnu_dB2 = K;
  *nu_p = 1.0 / (p / v + (1.0 - p) * MU0);
  *nu_n = p * v + (1.0 - p) / MU0;
}

const _COORDINATE *layered_iron_frame(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi, double eta,
                                      double zeta, _COORDINATE *scratch) {
  return lamination_frame(layers_of(material), element, xi, eta, zeta, scratch);
}

void H_and_dHdB_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                             double eta, double zeta, double *H, double dHdB[3][3]) {
  _COORDINATE frame;
  Stack s;
  const _COORDINATE *c = stack_at(material, B, element, xi, eta, zeta, &frame, s, H);
  const double p = layers_of(material)->packing;
  const double A = s.nu_p / s.nu, A2 = A * A, A4 = A2 * A2;
  // Change of v with the field, including the feedback of v on the iron's own in-plane field
  // through A. With packing 1, A is 1 and D is 2 * K, so J becomes the isotropic tangent nu * I +
  // 2 * K * b * b^T.
  const double D = 2.0 * p * s.K / (2.0 * s.K * A2 / s.nu * (1.0 - A * p) * s.Bp * s.Bp + 1.0);
  const double *b = s.b;
  const double J[3][3] = {{s.nu_p + A4 * D * b[0] * b[0], A4 * D * b[0] * b[1], A2 * D * b[0] * b[2]},
                          {A4 * D * b[0] * b[1], s.nu_p + A4 * D * b[1] * b[1], A2 * D * b[1] * b[2]},
                          {A2 * D * b[0] * b[2], A2 * D * b[1] * b[2], s.nu_n + D * b[2] * b[2]}};
  global_matrix(c, J, dHdB, nullptr);
}

void H_and_nu_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                           double eta, double zeta, double *H, double *nu) {
  _COORDINATE frame;
  Stack s;
  const _COORDINATE *c = stack_at(material, B, element, xi, eta, zeta, &frame, s, H);
  // The reluctivity tensor diag(nu_p, nu_p, nu_n) of the frame in global axes.
  const double N[3][3] = {{s.nu_p, 0.0, 0.0}, {0.0, s.nu_p, 0.0}, {0.0, 0.0, s.nu_n}};
  double G[3][3];
  global_matrix(c, N, G, nullptr);
  // As in the per-axis law, the off-diagonal terms of the turned tensor are dropped here, while H
  // from stack_at keeps the full effect.
  for (int k = 0; k < 3; k++) nu[k] = G[k][k];
}

void H_and_energy_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                               double eta, double zeta, double *H, double *energy1, double *) {
  _COORDINATE frame;
  Stack s;
  stack_at(material, B, element, xi, eta, zeta, &frame, s, H);
  const _PackedLayers *l = layers_of(material);
  const double p = l->packing, A = s.nu_p / s.nu;
  double h_iron = 0.0, w_iron = 0.0;
  // The curve is read at the iron's own field, not the average: the in-plane part is scaled by A
  // and the normal part is unchanged.
  h_and_energy(A * A * s.Bp * s.Bp + s.Bn * s.Bn, l->curve, &h_iron, &w_iron);
  // In-plane H is shared by both layers, so the gap's in-plane B is MU0 * H. The two energy
  // densities are then weighted by their volume shares, p and 1 - p.
  const double bp_gap = MU0 * s.nu_p * s.Bp;
  *energy1 = p * w_iron + (1.0 - p) * (s.Bn * s.Bn + bp_gap * bp_gap) / TWO_MU0;
}
