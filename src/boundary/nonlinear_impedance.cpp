/*
 * Converts points (H, B) of a magnetisation curve into surface impedances and reads the relation
 * backwards, from a tangential vector potential to an admittance. set_impedance_properties
 * tabulates, for each nonlinear material, the potential amplitude at every curve point.
 * get_nonlinear_surface_admittance then finds the curve point for a given field in that table and
 * evaluates the same impedance formula there. The tables are shared state of this file: they must
 * be built before the first admittance is asked for, and they last until free_A_H_relations.
 */
#include "boundary/nonlinear_impedance.h"

#include <cmath>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "materials/b_h_curve.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"

namespace {

// One table per material: materials that share a curve differ in
// conductivity and formula, so each keeps its own.
struct AHTable {
  const NonlinearImpedanceProperty *material;
  double *A;  // "b_h_curve->A", curve->n values
  double omega;  // the angular frequency the table was built for
};
std::vector<AHTable> tables;

AHTable *table_of(const NonlinearImpedanceProperty *p) {
  for (AHTable &t : tables)
    if (t.material == p) return &t;
  return nullptr;
}

}  // namespace

void nonlinear_surface_impedance(double omega, const NonlinearImpedanceProperty *p, double H, double B, double *R,
                                 double *X) {
  *R = *X = 0.0;
  const int type = p->imp_type;
  // Any other type leaves Z at zero, which the admittance function turns into Y = 0 rather than a
  // division by zero.
  if (type < 1 || type > 4) return;
  // The quotient H / B is undefined at the curve's origin, so callers pass points after it.
  const double delta = std::sqrt(2.0 * H / (p->sigma * omega * p->agarwal * B));
  const double d = p->sigma * delta;
  double r, x;
  if (type == 1 || type == 3) {
    r = 1.6976527263135504 / d;
    x = 0.5 * r;
  } else {
    r = 1.786 / d;
    x = 0.4244131815783876 * r;
  }
  if (type <= 2) {
    *R = r;
    *X = x;
    return;
  }
  // g weighs the linear impedance: H = 0 gives g = 1 (linear only), and k H / hk = 1 gives g =
  // 0.5, the mean of both.
  const double g = 1.0 / (1.0 + p->k * H / p->hk);
  const double e = 1.0 / (p->sigma * std::sqrt(2.0 / (p->mu * p->sigma * omega)));
  *R = g * e + (1.0 - g) * r;
  *X = g * e + (1.0 - g) * x;
}

void set_A_H_relation(double omega, const NonlinearImpedanceProperty *p) {
  const B_H_CURVE *c = p->b_h_curve;
  if (c == nullptr || c->n < 2) return;
  AHTable *t = table_of(p);
  if (t == nullptr) {
    tables.push_back(AHTable{p, real_allocate((unsigned long)c->n, "b_h_curve->A"), omega});
    // The address is taken after push_back, which may move the records. The A arrays are separate
    // allocations, so pointers to them survive such a move.
    t = &tables.back();
  }
  t->omega = omega;
  t->A[0] = 0.0;
  for (int i = 1; i < c->n; i++) {
    double R, X;
    nonlinear_surface_impedance(omega, p, c->H[i], c->B[i], &R, &X);
    t->A[i] = c->H[i] * std::sqrt(R * R + X * X) / omega;
  }
}

void set_impedance_properties(double omega) {
  if (impedance_boundary_condition == 0) return;
  for (int k = 0; k < no_smat_properties; k++)
    if (smat_properties[k].type == SMAT_NONLINEAR_IMPEDANCE && smat_properties[k].prop.nonlinear_impedance != nullptr)
      set_A_H_relation(omega, smat_properties[k].prop.nonlinear_impedance);
}

const double *A_H_relation_of(const NonlinearImpedanceProperty *p) {
  const AHTable *t = table_of(p);
  return t != nullptr ? t->A : nullptr;
}

void free_A_H_relations() {
  for (AHTable &t : tables) FREE(&t.A, "b_h_curve->A");
  tables.clear();
}

void get_nonlinear_surface_admittance(double omega, const _SMAT_PROPERTY *material, const double *A_re,
                                      const double *A_im, COMPLEX *Y) {
  const NonlinearImpedanceProperty *p = material->prop.nonlinear_impedance;
  const B_H_CURVE *c = p->b_h_curve;
  const double *A = A_H_relation_of(p);
  if (A == nullptr) {
    error_message("*** Internal error: the A-H relation of surface material %d was not built (the control input "
                  "builds it for every nonlinear impedance material of an AC run, at the run's frequency). Job "
                  "stops.\n",
                  material->id);
    EXIT(1);
  }
  const double P = A_re[0] * A_re[0] + A_re[1] * A_re[1] + A_re[2] * A_re[2];
  const double Q = A_im[0] * A_im[0] + A_im[1] * A_im[1] + A_im[2] * A_im[2];
  const double D = A_re[0] * A_im[0] + A_re[1] * A_im[1] + A_re[2] * A_im[2];
  // Every approximation's |Z| grows as sqrt(w) at a point of the curve (the
  // penetration depths go as 1 / sqrt(w)), so A_i = H_i |Z| / w at another
  // frequency w (a sliding rotor's slip frequency) is the table's A_i times
  // sqrt(w_table / w): the length a is looked up as a sqrt(w / w_table).
  const double scale = omega == table_of(p)->omega ? 1.0 : std::sqrt(omega / table_of(p)->omega);
  // This is the major semi-axis of the ellipse the vector traces in a period. Parallel parts 3 and
  // 4 give P = 9, Q = 16, D = 12 and a length of 5; perpendicular ones give D = 0 and 4.
  const double a = scale * std::sqrt(0.5 * (std::sqrt((P - Q) * (P - Q) + 4.0 * D * D) + P + Q));
  const int i = get_pointer_in_B_H_curve(c->n, A, a);
  double H = c->H[i], B = c->B[i];
  const double span = A[i] - A[i - 1];
  // In the first segment H and B stay at point i, because interpolating towards the origin would
  // end in 0 / 0.
  if (i > 1 && span > 0.0) {
    const double t = (a - A[i - 1]) / span;
    H = c->H[i - 1] + t * (c->H[i] - c->H[i - 1]);
    B = c->B[i - 1] + t * (c->B[i] - c->B[i - 1]);
  }
  double R, X;
  nonlinear_surface_impedance(omega, p, H, B, &R, &X);
  const double z2 = R * R + X * X;
  // j w / (R + j X) = w (X + j R) / |Z|^2, so X goes to the real part: w = 2 and R = X = 1 give Y
  // = 1 + j.
  Y->re = z2 > 0.0 ? omega * X / z2 : 0.0;
  Y->im = z2 > 0.0 ? omega * R / z2 : 0.0;
}
