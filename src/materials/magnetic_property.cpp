/*
 * Creates the magnetic law of a material and supplies the evaluators of the linear and the
 * isotropic nonlinear laws. A law is a type, a parameter record and a set of function pointers;
 * create_Magnetic_Property binds these together, and the evaluators cast the record back to the
 * type allocated there. The linear law is applied by turning B into the axes of the coefficient's
 * system, dividing by the permeability per axis and turning the result back. A separate test tells
 * whether a law looks the same after a rotation about a given line.
 */
#include "materials/magnetic_property.h"

#include <cmath>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "hysteresis/jiles_atherton.h"
#include "hysteresis/play_model_law.h"
#include "materials/anisotropic_laws.h"
#include "materials/b_h_curve2d.h"
#include "materials/hysteresis_laws.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/material_services.h"
#include "materials/t_depend_b_h_curves.h"

const char *magnetic_law_name(MagneticType type) {
  switch (type) {
    case MAGNETIC_LINEAR: return "linear";
    case MAGNETIC_ISOTROPIC_NONLINEAR: return "isotropic B-H curve";
    case MAGNETIC_PACKED_LAYERS: return "laminated iron";
    case MAGNETIC_ANISOTROPIC_NONLINEAR: return "anisotropic nonlinear (one B-H curve per axis)";
    case MAGNETIC_COUPLED_2D_ANISOTROPY: return "two-dimensional B-H curve anisotropy";
    case MAGNETIC_TEMPERATURE_DEPENDENT: return "temperature-dependent B-H curve";
    case MAGNETIC_JILES_ATHERTON: return "Jiles-Atherton hysteresis";
    case MAGNETIC_PLAY_MODEL: return "play-model hysteresis";
    case MAGNETIC_MAGNET_NONLINEAR: return "nonlinear permanent magnet";
    case MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET: return "temperature-dependent nonlinear magnet";
    default: return "unknown";
  }
}

// Answers for the laws a material card may create. A type listed here also needs its own branch in
// create_Magnetic_Property, whose last branch takes whatever is left as the isotropic curve.
int magnetic_law_available(MagneticType type) {
  switch (type) {
    case MAGNETIC_LINEAR:
    case MAGNETIC_ISOTROPIC_NONLINEAR:
    case MAGNETIC_PACKED_LAYERS:
    case MAGNETIC_ANISOTROPIC_NONLINEAR:
    case MAGNETIC_COUPLED_2D_ANISOTROPY:
    case MAGNETIC_TEMPERATURE_DEPENDENT:
    case MAGNETIC_JILES_ATHERTON:
    case MAGNETIC_PLAY_MODEL:
      return 1;
    default:
      return 0;
  }
}

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// 1 when the unit vectors a and b are parallel (either sense).
bool parallel(const double *a, const double *b) { return std::fabs(std::fabs(dot3(a, b)) - 1.0) < 1e-9; }

// The tolerance is relative to the larger value; the comparison includes equality so that two
// zeros count as the same.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b)); }

// A cylindrical system whose axis is the line through origin along axis.
bool cylindrical_about(const _COORDINATE *c, const double *origin, const double *axis) {
  // The parallel test needs unit vectors and accepts opposite senses, so an axis pointing the
  // other way still matches.
  if (c == nullptr || c->type != 2 || !parallel(c->EZ, axis)) return false;
  double d[3] = {c->origin[0] - origin[0], c->origin[1] - origin[1], c->origin[2] - origin[2]};
  const double along = dot3(d, axis);
  // Removing the part along the axis leaves the distance between the two lines. With the z axis
  // through the origin, a system at (0, 0, 5) leaves 0 and matches, one at (0.1, 0, 5) leaves 0.1
  // and does not.
  for (int k = 0; k < 3; k++) d[k] -= along * axis[k];
  return std::sqrt(dot3(d, d)) <= 1e-9 * (1.0 + std::sqrt(dot3(origin, origin)));
}

}  // namespace

// Returns 1 when a rotation about the line through origin along axis leaves the law unchanged,
// else 0. The axis must be a unit vector. A material without a magnetic law has nothing that could
// change and gives 1.
int magnetic_law_turns_with(const _MAT_PROPERTY *material, const double origin[3], const double axis[3]) {
  const _MagneticProperty *law = material->magnetic;
  if (law == nullptr) return 1;
  const _COORDINATE *frame = nullptr;
  switch (law->type) {
    case MAGNETIC_LINEAR: {
      const _LinearProperty *mu = static_cast<const _LinearProperty *>(law->data);
      if (!mu->anisotropic()) return 1;
      // A complex anisotropic coefficient is answered with 0 before anisotropy() is called, since
      // that accessor would stop the run for it.
      if (mu->kind() != 1) return 0;
      const LinearAnisotropy *a = mu->anisotropy();
      const _COORDINATE *c = a->coordinate != nullptr ? a->coordinate : &GLOBAL_COORD;
      // In a cylindrical system the radial and tangential axes turn with the position, so the
      // factors do not matter, only that both axes are the same line.
      if (c->type == 2) return cylindrical_about(c, origin, axis) ? 1 : 0;
      if (same(a->fx, a->fy) && same(a->fy, a->fz)) return 1;
      // In a Cartesian system the two factors across the rotation axis must agree: fx = fy = 1000
      // with fz = 10 passes for an axis along EZ, but not for one along EX.
      return (parallel(c->EZ, axis) && same(a->fx, a->fy)) || (parallel(c->EX, axis) && same(a->fy, a->fz)) ||
                     (parallel(c->EY, axis) && same(a->fx, a->fz))
                 ? 1
                 : 0;
    }
    case MAGNETIC_PACKED_LAYERS: {
      const _PackedLayers *l = static_cast<const _PackedLayers *>(law->data);
      const _COORDINATE *c = l->coordinate != nullptr ? l->coordinate : &GLOBAL_COORD;
      if (c->type == 2) return cylindrical_about(c, origin, axis) ? 1 : 0;
      double n[3];
      // The layer normal is given in the axes of its system; it is turned to global components and
      // scaled to unit length because parallel() compares a dot product with 1.
      for (int k = 0; k < 3; k++) n[k] = l->normal[0] * c->EX[k] + l->normal[1] * c->EY[k] + l->normal[2] * c->EZ[k];
      const double size = std::sqrt(dot3(n, n));
      // A zero normal defines no layer direction; it is refused here, ahead of the division.
      if (!(size > 0.0)) return 0;
      for (int k = 0; k < 3; k++) n[k] /= size;
      return parallel(n, axis) ? 1 : 0;
    }
    case MAGNETIC_ANISOTROPIC_NONLINEAR: frame = static_cast<const AnisotropicNonlinear *>(law->data)->coordinate; break;
    case MAGNETIC_COUPLED_2D_ANISOTROPY: frame = static_cast<const Coupled2DAnisotropy *>(law->data)->coordinate; break;
    case MAGNETIC_JILES_ATHERTON: frame = static_cast<const J_A_2D_parameter *>(law->data)->coordinate; break;
    case MAGNETIC_PLAY_MODEL: frame = static_cast<const PlayModel2DParameter *>(law->data)->coordinate; break;
    case MAGNETIC_ISOTROPIC_NONLINEAR:
    // These laws have no preferred direction, so a rotation about any line leaves them unchanged.
    case MAGNETIC_TEMPERATURE_DEPENDENT: return 1;
    default: return 0;
  }
  // Laws with an axis of their own in each direction, or a plane of their own.
  return cylindrical_about(frame, origin, axis) ? 1 : 0;
}

_MagneticProperty *create_Magnetic_Property(MagneticType type) {
  // The range is tested first, so a number outside the enumeration gets its own message and the
  // check below deals only with numbers from 0 to 9.
  if (type < 0 || type > 9) {
    error_message("MagneticProperty type %d is not allowed\n", type);
    EXIT(1);
  }
  if (!magnetic_law_available(type)) {
    // The magnets' own laws are made by the magnet section; no material row
    // names them.
    error_message("*** Internal error: the magnetic law %s (MagneticType %d) is no law of a material card (magnet "
                  "laws come with their MAGNET source). Job stops.\n",
                  magnetic_law_name(type), type);
    EXIT(1);
  }
  // The record starts zeroed, so an evaluator not assigned below stays null. The linear law, for
  // instance, gets only H_and_energy, and the temperature-dependent one gets no H_and_nu.
  _MagneticProperty *law = CALLOC_T<_MagneticProperty>(1, "MagneticProperty");
  law->type = type;
  if (type == MAGNETIC_LINEAR) {
    law->data = CALLOC_T<_LinearProperty>(1, "LinearProperty");
    law->H_and_energy = H_and_energy_MagneticLinear;
  } else if (type == MAGNETIC_PACKED_LAYERS) {
    law->data = CALLOC_T<_PackedLayers>(1, "PackedLayers");
    law->H_and_dHdB = H_and_dHdB_layered_iron;
    law->H_and_nu = H_and_nu_layered_iron;
    law->H_and_energy = H_and_energy_layered_iron;
  } else if (type == MAGNETIC_ANISOTROPIC_NONLINEAR) {
    law->data = CALLOC_T<AnisotropicNonlinear>(1, "AnisotropicNonlinear");
    law->H_and_dHdB = H_and_dHdB_anisotropic_nonlinear;
    law->H_and_nu = H_and_nu_anisotropic_nonlinear;
    law->H_and_energy = H_and_energy_anisotropic_nonlinear;
  } else if (type == MAGNETIC_COUPLED_2D_ANISOTROPY) {
    law->data = CALLOC_T<Coupled2DAnisotropy>(1, "Coupled2DAnisotropy");
    law->H_and_dHdB = H_and_dHdB_coupled2DAnisotropy;
    law->H_and_nu = H_and_nu_coupled2D;
    law->H_and_energy = H_and_energy_coupled2DAnisotropy;
  } else if (type == MAGNETIC_TEMPERATURE_DEPENDENT) {
    law->data = CALLOC_T<TemparatureDependentNonlinear>(1, "TemparatureDependentNonlinear");
    law->H_and_dHdB = H_and_dHdB_TemparatureDependentNonlinear;
    law->dHdB_change = dHdB_change_TemparatureDependentNonlinear;
    law->H_and_energy = H_and_energy_TemparatureDependentNonlinear;
  } else if (type == MAGNETIC_JILES_ATHERTON) {
    law->data = CALLOC_T<J_A_2D_parameter>(1, "J_A_2D_parameter");
    law->H_and_dHdB = J_A_H_and_dHdB;
    law->H_and_nu = hysteresis_H_and_nu;
    law->H_and_energy = J_A_H_and_energy;
  } else if (type == MAGNETIC_PLAY_MODEL) {
    law->data = CALLOC_T<PlayModel2DParameter>(1, "PlayModel2DParameter");
    law->H_and_dHdB = playModelH_and_dHdB;
    law->H_and_nu = hysteresis_H_and_nu;
    law->H_and_energy = playModelH_and_energy;
  } else {
    // Only the isotropic B-H curve can arrive here, because the availability check has turned away
    // the types without a branch.
    law->data = CALLOC_T<IsotropicNonlinear>(1, "IsotropicNonlinear");
    law->H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    law->H_and_nu = H_and_nu_IsotropicNonlinear;
    law->B_and_dHdB = B_and_dHdB_IsotropicNonlinear;
    law->dHdB_change = dHdB_change_IsotropicNonlinear;
    law->H_and_energy = H_and_energy_IsotropicNonlinear;
  }
  return law;
}

namespace {

// Components of the global vector v along the axes of c (at the global point
// p for a cylindrical c), and back.
void to_local(const _COORDINATE *c, const double *v, const double *p, double *out) {
  // The global system needs no turning. The point p is read only for a cylindrical system and may
  // be null for the others.
  if (c == nullptr || c->type == 0) {
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return;
  }
  // The components are dot products with the axis vectors; to_global undoes this only if the three
  // axes are orthonormal.
  double x = c->EX[0] * v[0] + c->EX[1] * v[1] + c->EX[2] * v[2];
  double y = c->EY[0] * v[0] + c->EY[1] * v[1] + c->EY[2] * v[2];
  const double z = c->EZ[0] * v[0] + c->EZ[1] * v[1] + c->EZ[2] * v[2];
  if (c->type == 2) {
    const double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
    const double qx = c->EX[0] * d[0] + c->EX[1] * d[1] + c->EX[2] * d[2];
    const double qy = c->EY[0] * d[0] + c->EY[1] * d[1] + c->EY[2] * d[2];
    const double rho = std::sqrt(qx * qx + qy * qy);
    // On the axis itself the angle is undefined; taking it as zero makes the radial direction EX
    // and avoids dividing by zero.
    const double cs = rho == 0.0 ? 1.0 : qx / rho, sn = rho == 0.0 ? 0.0 : qy / rho;
    // Turns the components by the angle of the point. At qx = 0, qy = 2 the cosine is 0 and the
    // sine 1, so a vector (0, 1) becomes purely radial: r = 1, t = 0.
    const double r = cs * x + sn * y, t = -sn * x + cs * y;
    x = r, y = t;
  }
  out[0] = x, out[1] = y, out[2] = z;
}

void to_global(const _COORDINATE *c, const double *v, const double *p, double *out) {
  if (c == nullptr || c->type == 0) {
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return;
  }
  double x = v[0], y = v[1];
  if (c->type == 2) {
    const double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
    const double qx = c->EX[0] * d[0] + c->EX[1] * d[1] + c->EX[2] * d[2];
    const double qy = c->EY[0] * d[0] + c->EY[1] * d[1] + c->EY[2] * d[2];
    const double rho = std::sqrt(qx * qx + qy * qy);
    const double cs = rho == 0.0 ? 1.0 : qx / rho, sn = rho == 0.0 ? 0.0 : qy / rho;
    // The inverse of the turn in to_local. The angle, including its value on the axis, must be
    // found in the same way there and here, or a vector would not return to itself.
    x = cs * v[0] - sn * v[1];
    y = sn * v[0] + cs * v[1];
  }
  for (int k = 0; k < 3; ++k) out[k] = x * c->EX[k] + y * c->EY[k] + v[2] * c->EZ[k];
}

// The real part of 1/z, not the inverse of the real part: for 3 + 4i it is 3 / 25 = 0.12.
double inverse_real_part(const COMPLEX &z) { return z.re / (z.re * z.re + z.im * z.im); }

// out = Re(mu^-1) v: the permeability's inverse applied per axis of its system.
void inverse_permeability(const _LinearProperty *mu, const double *v, const double *p, double *out) {
  if (!mu->anisotropic()) {
    // One factor for all directions needs neither a system nor a point, so p is not read on this
    // path.
    const double f = mu->kind() == 2 ? inverse_real_part(*mu->complex_value()) : 1.0 / mu->value();
    for (int k = 0; k < 3; ++k) out[k] = f * v[k];
    return;
  }
  const _COORDINATE *c;
  double f[3];
  if (mu->kind() == 2) {
    const ComplexLinearAnisotropy *a = mu->complex_anisotropy();
    c = a->coordinate;
    f[0] = inverse_real_part(a->x), f[1] = inverse_real_part(a->y), f[2] = inverse_real_part(a->z);
  } else {
    const LinearAnisotropy *a = mu->anisotropy();
    c = a->coordinate;
    f[0] = 1.0 / a->fx, f[1] = 1.0 / a->fy, f[2] = 1.0 / a->fz;
  }
  double l[3];
  // The factors hold only along the system's own axes, so they are applied between the two turns,
  // both made at the same point.
  to_local(c, v, p, l);
  for (int k = 0; k < 3; ++k) l[k] *= f[k];
  to_global(c, l, p, out);
}

// The cast is valid only for a law whose data was allocated as IsotropicNonlinear; the type is not
// checked here.
inline const B_H_CURVE *curve_of(const _MAT_PROPERTY *material) {
  return static_cast<const IsotropicNonlinear *>(material->magnetic->data)->curve;
}

}  // namespace

// Takes the global point from the caller instead of an element; it must not be null when the
// coefficient is cylindrical.
void linear_H_and_energy(const _LinearProperty *mu, const double *B, const double *point, double *H,
                         double *energy1) {
  inverse_permeability(mu, B, point, H);
  *energy1 = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
}

// Writes H and the first energy output only; the last argument is left untouched, so a caller must
// not expect a value there.
void H_and_energy_MagneticLinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                 double xi, double eta, double zeta, double *H, double *energy1, double *) {
  const _LinearProperty *mu = static_cast<const _LinearProperty *>(material->magnetic->data);
  double Bm[3] = {B[0], B[1], B[2]};
  // For this source type the law is H = Re(mu^-1) (B - M), so the magnetization, in the same unit
  // as B, is taken off a copy and the caller's B stays as it was.
  if (material->source_type == 2) {
    double M[3];
    magnetization_of_magnet_material(material, element, xi, eta, zeta, M);
    for (int k = 0; k < 3; ++k) Bm[k] -= M[k];
  }
  double point[3];
  const double *p = nullptr;
  // The flag is set exactly for systems of type 2, the ones for which to_local and to_global read
  // the point. Otherwise the null pointer is enough and the position is not computed.
  if (mu->cylindrical()) {
    material_point_in_v_element(element, xi, eta, zeta, point);
    p = point;
  }
  inverse_permeability(mu, Bm, p, H);
  *energy1 = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
}

// The element and local coordinates are unnamed because the curve is the same at every point; the
// parameters are there to fit the common evaluator signature.
void H_and_dHdB_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double,
                                   double, double, double *H, double dHdB[3][3]) {
  H_and_dHdB(curve_of(material), B, H, dHdB);
}

void dHdB_change_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double,
                                    double, double, double T[3][3][3]) {
  dHdB_change(curve_of(material), B, T);
}

void H_and_nu_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double, double,
                                 double, double *H, double *nu) {
  H_and_nu(curve_of(material), B, H, nu);
}

// Evaluates the curve in the opposite direction, with H given and B returned. Of the laws created
// here only the isotropic one sets this evaluator.
void B_and_dHdB_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *H, const _V_ELEMENT *, double,
                                   double, double, double *B, double dHdB[3][3]) {
  B_and_dHdB(curve_of(material), H, B, dHdB);
}

// As in the linear law, the last output argument is not written.
void H_and_energy_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *, double,
                                     double, double, double *H, double *energy1, double *) {
  H_and_energy(curve_of(material), B, H, energy1);
}

// G is what remains of H after the reluctivity term, so that H = nu B + G holds exactly at the
// evaluated point. With H = 500, B = 1 and nu = 400 on an axis, G is 100; it is zero where nu B
// already equals H. The law's type plays no part.
void calculate_G_of_fixed_point(MagneticType, const double *B, const double *H, const double *nu, double *G) {
  for (int k = 0; k < 3; ++k) G[k] = H[k] - nu[k] * B[k];
}
