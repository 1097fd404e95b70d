// Integration elements of COIL sources: box mappings, quadrature and the J.A
// and J x B integrands, and the force and inductance of the straight, arc
// and loop elements.
#include "coils/coil_integration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "coils/meshed_coil.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"
#include "elements/adaptive_quadrature.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "motion/motion_kinematics.h"
#include "json/tarn_json.h"

// Integrates J.A and J x B over the conductors of coil elements and turns the results into
// inductance terms and force vectors. CalcInductance or CalcForce loads an element's geometry into
// this shared record, then integrate_coil_division samples an integrand, which reads the record to
// map (u, v, w) to a global point and evaluates A or B there. The caller must first set what the
// element does not know: integralSource for inductances; Bfunc, coil_motion and, if moments are
// wanted, moment_sum for forces. Bars and rings are walked by advancing the start held in the
// record, so it has to be set again for each element.
COIL_INTEGRATION coil_integration = {};

void setBfunc(COIL_B_FUNCTION f) { coil_integration.Bfunc = f; }

namespace {

// A reference, not a copy: what other files set in coil_integration is seen here at once.
COIL_INTEGRATION &S = coil_integration;

// Loads a ring for its first division. The sines and cosines are kept because turn needs them at
// each integration point.
void set_ring(const _COORDINATE *coord, int ndiv, double radius, double radial, double axial, const double *centre,
              double alpha, double beta, double phi1, double phi2) {
  S.coord = coord;
  S.radius = radius;
  S.radial_width = radial;
  S.axial_width = axial;
  for (int c = 0; c < 3; ++c) S.center[c] = centre[c];
  S.alpha = alpha;
  S.beta = beta;
  S.cosa = std::cos(alpha);
  S.sina = std::sin(alpha);
  S.cosb = std::cos(beta);
  S.sinb = std::sin(beta);
  S.phi0 = phi1;
  // Callers return early for ndiv below 1, which keeps this division valid. From 0 to pi/2 in 3
  // divisions dphi is pi/6; it is negative when phi2 lies below phi1.
  S.dphi = (phi2 - phi1) / ndiv;
}

// Turns a vector of the ring's plane about x by beta, then about z by alpha.
void turn(double *v) {
  // y and z are both taken from the old v before anything is stored. With alpha and beta at 90
  // degrees the ring's axis (0, 0, 1) first becomes (0, -1, 0) and then (1, 0, 0).
  const double y = v[1] * S.cosb - v[2] * S.sinb, z = v[1] * S.sinb + v[2] * S.cosb;
  const double x = v[0] * S.cosa - y * S.sina, y2 = v[0] * S.sina + y * S.cosa;
  v[0] = x;
  v[1] = y2;
  v[2] = z;
}

// Point (global) and current direction (element axes) at (u, v, w) of a ring division.
void ring_point(const double *uvw, double *global, double *t) {
  // u and v run from -0.5 to 0.5, so the full widths apply: radius 0.10 and radial width 0.02 give
  // rho from 0.09 to 0.11.
  const double rho = S.radius + uvw[0] * S.radial_width, z = uvw[1] * S.axial_width;
  const double phi = S.phi0 + uvw[2] * S.dphi, c = std::cos(phi), s = std::sin(phi);
  double p[3] = {rho * c, rho * s, z};
  turn(p);
  // The centre is added after the turn, so it is given in the element's system and is not itself
  // turned.
  for (int k = 0; k < 3; ++k) p[k] += S.center[k];
  global_position(S.coord, p, global);
  // Deliberately not a unit vector: its length rho is the volume factor of cylindrical
  // coordinates, so the integrands need no further weight for the radius.
  t[0] = -rho * s;
  t[1] = rho * c;
  t[2] = 0.0;
  turn(t);
}

void bar_point(const double *uvw, double *global) {
  double p[3];
  // dx and dy are half-width vectors used with u and v from -1 to 1, while w from 0 to 1 covers
  // one division along dz.
  for (int k = 0; k < 3; ++k) p[k] = S.start[k] + uvw[0] * S.dx[k] + uvw[1] * S.dy[k] + uvw[2] * S.dz[k];
  global_position(S.coord, p, global);
}

// A of the integral source at a global point, in the element's axes.
double A_along(const double *global, const double *direction) {
  // A is found in global axes and then brought into the element's axes, where direction is given.
  // Unlike cross_B, this applies no coil motion: the integrated element stays where it was read.
  double A[3], local[3];
  A_source_field_at_a_point(S.integralSource, const_cast<double *>(global), A);
  local_vector(S.coord, A, local, nullptr);
  ++S.no_A_evaluation_points;
  return scalar_product(local, direction);
}

// direction (element axes) x B at the coil's present position.
void cross_B(double *global, const double *direction, double *out) {
  // The motion acts on global quantities, so the direction is converted first. The point is moved
  // in place, which the callers rely on for the moment arm; the direction is rotated but not
  // shifted. The result is in global axes.
  double d[3];
  global_vector(S.coord, direction, d, nullptr);
  move_point_global(global, S.coil_motion);
  vector_rotation(d, S.coil_motion);
  // Zeroed first, so a Bfunc that leaves B untouched yields no force instead of an undefined one.
  double B[3] = {0.0, 0.0, 0.0};
  S.Bfunc(global, B);
  ++S.no_B_evaluation_points;
  vector_product(d, B, out);
}

// Global point and current density of a hexahedron of a meshed coil.
double meshed_point(const double *uvw, double *x, double *J) {
  double p[3], j[3];
  // The Jacobian changes from point to point, so it is handed back for the integrand to multiply
  // in; it cannot be taken out of the integral as for bars and rings.
  const double djac = meshed_coil_point(S.coil_element, uvw, p, j);
  global_position(S.coord, p, x);
  global_vector(S.coord, j, J, nullptr);
  return djac;
}

int clamp_points(int n) { return std::clamp(n, 1, 12); }

// Adds one division's force to its slot, so the slots must hold defined values beforehand. A
// nonzero in_rotor names the mesh model whose motion turns the vectors first.
void add_turned(VECTOR *slot, double *F, int in_rotor) {
  if (in_rotor != 0) vector_rotation(F, motion_of_mesh_number(in_rotor));
  slot->x += F[0];
  slot->y += F[1];
  slot->z += F[2];
  // Without a moment sum F[3] to F[5] were never filled, so they must not be read.
  if (S.moment_sum == nullptr) return;
  if (in_rotor != 0) vector_rotation(F + 3, motion_of_mesh_number(in_rotor));
  for (int k = 0; k < 3; ++k) S.moment_sum[k] += F[3 + k];
}

// Force and J.A tolerances of the progressive rule.
constexpr double kForceTolerance = 1e-6, kInductanceTolerance = 1e-4;
// Tolerances and levels take effect only for elements with int_z equal to 0; the product rule uses
// neither.
constexpr int kForceLevels = 7, kInductanceLevels = 6;

}  // namespace

// Null has two causes the caller cannot tell apart: no mesh model has that number, or the one
// found has no motion.
const _MOTION *motion_of_mesh_number(int in_rotor) {
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next)
    if (m->mesh_no == in_rotor) return m->motion;
  return nullptr;
}

// ndiv must be at least 1, because the axis is divided by it: a bar 0.3 long in 3 divisions gives
// a dz of length 0.1.
int set_GCE_parameters(GENERAL_CURRENT_ELEMENT *e, const _COORDINATE *coord, int ndiv, double *current) {
  S.coord = coord;
  for (int k = 0; k < 3; ++k) {
    S.start[k] = e->start_point[k];
    S.dz[k] = (e->end_point[k] - e->start_point[k]) / ndiv;
  }
  // The width vectors are pointed to, not copied, so the element must outlive the integration.
  S.dx = e->width1;
  S.dy = e->width2;
  *current = e->current;
  return ndiv;
}

int set_ARC_parameters(ARC_ELEMENT *e, const _COORDINATE *coord, int ndiv, double *current, double *dphi) {
  set_ring(coord, ndiv, e->radius, e->radial_width, e->axial_width, e->centre, e->alpha, e->beta, e->phi1, e->phi2);
  *current = e->current;
  *dphi = S.dphi;
  return ndiv;
}

// A loop is treated as a ring without tilt, centred on the z axis of its system and running from
// -pi to pi. With 4 divisions the first covers -pi to -pi/2.
int set_LOOP_parameters(Z_SYMMETRIC_LOOP *e, const _COORDINATE *coord, int ndiv, double *current, double *dphi) {
  const double centre[3] = {0.0, 0.0, e->centre_z};
  set_ring(coord, ndiv, e->radius, e->radial_width, e->axial_width, centre, 0.0, 0.0, -M_PI, M_PI);
  *current = e->current;
  *dphi = S.dphi;
  return ndiv;
}

// Called after each division, the last included, which leaves start at the bar's end point.
void nextGCE_division() {
  for (int k = 0; k < 3; ++k) S.start[k] += S.dz[k];
}

double nextARC_division() { return S.phi0 += S.dphi; }

void JdotA_GENERAL_CURRENT_ELEMENT(double *uvw, double *out) {
  double g[3];
  bar_point(uvw, g);
  // dz keeps its length, so the integral already carries the length of the division.
  out[0] = A_along(g, S.dz);
}

void JdotA_ARC_ELEMENT(double *uvw, double *out) {
  double g[3], t[3];
  ring_point(uvw, g, t);
  out[0] = A_along(g, t);
}

// The moment of a J x B integrand about the origin, x cross out, in
// out[3..5] when the moments are summed.
void moment_of(const double *x, double *out) {
  // Without moments the integration has 3 components, and out may have no room for more.
  if (S.moment_sum == nullptr) return;
  out[3] = x[1] * out[2] - x[2] * out[1];
  out[4] = x[2] * out[0] - x[0] * out[2];
  out[5] = x[0] * out[1] - x[1] * out[0];
}

// Components of a J x B integration: the force, and the moment with it.
int force_components() { return S.moment_sum != nullptr ? 6 : 3; }

void JcrossB_GENERAL_CURRENT_ELEMENT(double *uvw, double *out) {
  double g[3];
  bar_point(uvw, g);
  cross_B(g, S.dz, out);  // g moved to where the coil stands
  moment_of(g, out);
}

void JcrossB_ARC_ELEMENT(double *uvw, double *out) {
  double g[3], t[3];
  ring_point(uvw, g, t);
  // Has to precede moment_of: it moves g to the coil's present position and fills the force from
  // which the moment is formed.
  cross_B(g, t, out);
  moment_of(g, out);
}

// A and J are both in global axes here, so no change of axes is needed before the product.
void JdotA_MESHED_COIL(double *uvw, double *out) {
  double x[3], J[3];
  const double djac = meshed_point(uvw, x, J);
  double A[3];
  A_source_field_at_a_point(S.integralSource, x, A);
  ++S.no_A_evaluation_points;
  out[0] = scalar_product(A, J) * djac;
}

void JcrossB_MESHED_COIL(double *uvw, double *out) {
  double x[3], J[3];
  const double djac = meshed_point(uvw, x, J);
  move_point_global(x, S.coil_motion);
  vector_rotation(J, S.coil_motion);
  double B[3] = {0.0, 0.0, 0.0};
  S.Bfunc(x, B);
  ++S.no_B_evaluation_points;
  vector_product(J, B, out);
  // The Jacobian is applied before moment_of, so the moment, formed from the scaled force, carries
  // it too.
  for (int k = 0; k < 3; ++k) out[k] *= djac;
  moment_of(x, out);
}

// result receives the integral over the box only; the callers add the factors for current, section
// and angle.
void integrate_coil_division(void (*f)(double *, double *), int n, COIL_BOX box, const _FIELD_PARAMETER *param,
                             double tol, int max_level, double *result) {
  double lo[3], hi[3];
  switch (box) {
    case COIL_BOX_BAR:
      // The bar's vectors are half widths, hence -1 to 1 across the section.
      lo[0] = lo[1] = -1.0;
      hi[0] = hi[1] = 1.0;
      lo[2] = 0.0;
      hi[2] = 1.0;
      break;
    case COIL_BOX_RING:
      // The ring's widths are full widths, hence -0.5 to 0.5 across the section.
      lo[0] = lo[1] = -0.5;
      hi[0] = hi[1] = 0.5;
      lo[2] = 0.0;
      hi[2] = 1.0;
      break;
    case COIL_BOX_HEXA:
      lo[0] = lo[1] = lo[2] = -1.0;
      hi[0] = hi[1] = hi[2] = 1.0;
      break;
  }
  const int mx = clamp_points(param->int_x), my = clamp_points(param->int_y);
  // Tested before clamping: 0 selects the progressive rule in w, while a negative int_z gives the
  // product rule with 1 point.
  if (param->int_z != 0)
    gauss_3D_integration(n, f, lo, hi, mx, my, clamp_points(param->int_z), result);
  else
    gauss_2D_adaptive_1D_integration(n, f, lo, hi, tol, max_level, mx, my, result);
}

// ---- force and inductance of the straight, arc and loop elements -------------------

double GENERAL_CURRENT_ELEMENT::CalcInductance(_FIELD_PARAMETER *param) {
  double I = 0.0, sum = 0.0;
  const int ndiv = param->ndiv;
  if (ndiv < 1) return 0.0;
  set_GCE_parameters(this, param->coordinate, ndiv, &I);
  for (int d = 0; d < ndiv; ++d, nextGCE_division()) {
    double v = 0.0;
    integrate_coil_division(JdotA_GENERAL_CURRENT_ELEMENT, 1, COIL_BOX_BAR, param, kInductanceTolerance,
                            kInductanceLevels, &v);
    sum += v;
  }
  // The box section has area 4 in (u, v), so dividing by 4 leaves the mean over the section. For a
  // uniform A along a bar of length 0.3 the divisions sum to 4 * 0.3 * A, and the result is I *
  // 0.3 * A.
  return I * sum / 4.0;
}

// Fills one slot per division, so forces must hold at least ndiv entries.
void GENERAL_CURRENT_ELEMENT::CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) {
  double I = 0.0;
  const int ndiv = param->ndiv;
  if (ndiv < 1) return;
  set_GCE_parameters(this, param->coordinate, ndiv, &I);
  for (int d = 0; d < ndiv; ++d, nextGCE_division()) {
    double F[6];
    integrate_coil_division(JcrossB_GENERAL_CURRENT_ELEMENT, force_components(), COIL_BOX_BAR, param,
                            kForceTolerance, kForceLevels, F);
    // The moment is linear in the force, so the same factor scales all components.
    for (int c = 0; c < force_components(); ++c) F[c] *= I * amplitude / 4.0;
    add_turned(&forces[d], F, in_rotor);
  }
}

namespace {

// Arcs and loops differ only in how the record is loaded, so the set function is passed in and the
// rest is shared.
template <class RING>
double ring_inductance(RING *e, _FIELD_PARAMETER *param,
                       int (*set)(RING *, const _COORDINATE *, int, double *, double *)) {
  double I = 0.0, dphi = 0.0, sum = 0.0;
  const int ndiv = param->ndiv;
  // Must precede set, which divides by ndiv.
  if (ndiv < 1) return 0.0;
  set(e, param->coordinate, ndiv, &I, &dphi);
  for (int d = 0; d < ndiv; ++d, nextARC_division()) {
    double v = 0.0;
    integrate_coil_division(JdotA_ARC_ELEMENT, 1, COIL_BOX_RING, param, kInductanceTolerance, kInductanceLevels, &v);
    sum += v;
  }
  return I * dphi * sum;
}

template <class RING>
void ring_force(RING *e, _FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor,
                int (*set)(RING *, const _COORDINATE *, int, double *, double *)) {
  double I = 0.0, dphi = 0.0;
  const int ndiv = param->ndiv;
  if (ndiv < 1) return;
  set(e, param->coordinate, ndiv, &I, &dphi);
  for (int d = 0; d < ndiv; ++d, nextARC_division()) {
    double F[6];
    integrate_coil_division(JcrossB_ARC_ELEMENT, force_components(), COIL_BOX_RING, param, kForceTolerance,
                            kForceLevels, F);
    // Same factor as for the inductance, with the amplitude added because the force belongs to the
    // actual current rather than to unit amplitude.
    for (int c = 0; c < force_components(); ++c) F[c] *= I * amplitude * dphi;
    add_turned(&forces[d], F, in_rotor);
  }
}

}  // namespace

double ARC_ELEMENT::CalcInductance(_FIELD_PARAMETER *param) { return ring_inductance(this, param, set_ARC_parameters); }

void ARC_ELEMENT::CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) {
  ring_force(this, param, amplitude, forces, in_rotor, set_ARC_parameters);
}

double Z_SYMMETRIC_LOOP::CalcInductance(_FIELD_PARAMETER *param) {
  return ring_inductance(this, param, set_LOOP_parameters);
}

void Z_SYMMETRIC_LOOP::CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) {
  ring_force(this, param, amplitude, forces, in_rotor, set_LOOP_parameters);
}

// Needs no current factor: the integrand takes its current density from meshed_coil_point.
double MESHED_COIL::CalcInductance(_FIELD_PARAMETER *param) {
  double sum = 0.0;
  S.coord = param->coordinate;
  for (int i = 0; i < no_elems; ++i) {
    S.coil_element = &elems[i];
    double v = 0.0;
    integrate_coil_division(JdotA_MESHED_COIL, 1, COIL_BOX_HEXA, param, kInductanceTolerance, kInductanceLevels, &v);
    sum += v;
  }
  return sum;
}

// ndiv only switches the calculation on; the slots are counted by hexahedra, so forces must hold
// no_elems entries.
void MESHED_COIL::CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) {
  if (param->ndiv < 1) return;
  S.coord = param->coordinate;
  for (int i = 0; i < no_elems; ++i) {
    S.coil_element = &elems[i];
    double F[6];
    integrate_coil_division(JcrossB_MESHED_COIL, force_components(), COIL_BOX_HEXA, param, kForceTolerance,
                            kForceLevels, F);
    for (int c = 0; c < force_components(); ++c) F[c] *= amplitude;
    add_turned(&forces[i], F, in_rotor);
  }
}

// ---- kinds without a conductor volume, and the force lines ---------------------------

void COIL_ELEMENT::CalcForce(_FIELD_PARAMETER *, double, VECTOR *, int) {
  error_message("**** The force on a COIL element of kind %s cannot be computed: it has no conductor volume. "
                "Job stops. ****\n",
                Name());
  EXIT(1);
}

// As for the force, a silent 0 would drop the element's term from the series sum unnoticed.
double COIL_ELEMENT::CalcInductance(_FIELD_PARAMETER *) {
  error_message("**** The inductance of a COIL element of kind %s cannot be computed: it has no conductor volume. "
                "Job stops. ****\n",
                Name());
  EXIT(1);
}

namespace {

// Divisions arrive counted from 0 and are written from 1, both in the text line and in the JSON
// record.
void force_line(FILE *file, const char *kind, int series, int division, const VECTOR *F) {
  fprintf(file, " %4d  %s%2d  %13.5e   %13.5e  %13.5e\n", series, kind, division + 1, F->x, F->y, F->z);
  std::vector<double> v = {F->x, F->y, F->z};
  _addTarnJson_TagIDID2Vec("COIL_FORCE", series, division + 1, &v);
}

}  // namespace

void Z_SYMMETRIC_LOOP::PrintForce(FILE *file, int series, int division, VECTOR *F) {
  force_line(file, "LOOP", series, division, F);
}

void GENERAL_CURRENT_ELEMENT::PrintForce(FILE *file, int series, int division, VECTOR *F) {
  // The trailing blank pads the kind to four characters, so the columns line up with those of
  // LOOP.
  force_line(file, "GCE ", series, division, F);
}

void ARC_ELEMENT::PrintForce(FILE *file, int series, int division, VECTOR *F) {
  force_line(file, "ARC ", series, division, F);
}
