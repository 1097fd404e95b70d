// Simple analytic field elements: constant vector potential, uniform field,
// linear-gradient field and infinite straight filament.
#include <cmath>

#include "coils/coil_kernels.h"

// The potential does not vary with the point, so its curl is zero and B_Field returns zero.
void const_a_field::A_Field(double *, double *result, _FIELD_PARAMETER *) const {
  for (int i = 0; i < 3; ++i) result[i] = vector_potential[i];
}

void const_a_field::B_Field(double *, double *result, _FIELD_PARAMETER *) const {
  result[0] = result[1] = result[2] = 0.0;
}

// Keep this range in step with the switch in uniform_field::A_Field, which has one formula for
// each of 0, 1 and 2.
bool uniform_field_a_form_valid(int a_form) { return a_form >= 0 && a_form <= 2; }

// The three forms differ by a gauge choice and all have flux_density as their curl. Form 0 is the
// mean of forms 1 and 2.
void uniform_field::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double x = point[0], y = point[1], z = point[2];
  double Bx = flux_density[0], By = flux_density[1], Bz = flux_density[2];
  switch (a_form) {
    case 1:
      result[0] = By * z;
      result[1] = Bz * x;
      result[2] = Bx * y;
      break;
    case 2:
      result[0] = -Bz * y;
      result[1] = -Bx * z;
      result[2] = -By * x;
      break;
    default:  // 0; the card reader admits no other value
      result[0] = 0.5 * (By * z - Bz * y);
      result[1] = 0.5 * (Bz * x - Bx * z);
      result[2] = 0.5 * (Bx * y - By * x);
      break;
  }
}

void uniform_field::B_Field(double *, double *result, _FIELD_PARAMETER *) const {
  for (int i = 0; i < 3; ++i) result[i] = flux_density[i];
}

// B_Field is the curl of this potential: Bx = -dAy/dz = gradient * z and Bz = dAy/dx = gradient *
// x. A change to one must be matched in the other.
void dipole_field::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double x = point[0], z = point[2];
  result[0] = 0.0;
  result[1] = 0.5 * gradient * (x * x - z * z);
  result[2] = 0.0;
}

void dipole_field::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  result[0] = gradient * point[2];
  result[1] = 0.0;
  result[2] = gradient * point[0];
}

void infinite_line::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double d[3] = {point[0] - line_point[0], point[1] - line_point[1], point[2] - line_point[2]};
  // s is the distance along the line, so direction must have unit length for rho2 to be the
  // squared perpendicular distance. Rounding can make rho2 slightly negative, hence the clamp
  // before the root.
  double s = d[0] * direction[0] + d[1] * direction[1] + d[2] * direction[2];
  double rho2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - s * s;
  double rho = std::fmax(1e-10, std::sqrt(std::fmax(0.0, rho2)));
  double a = -2e-7 * current * std::log(rho);
  for (int i = 0; i < 3; ++i) result[i] = a * direction[i];
}

void infinite_line::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double d[3] = {point[0] - line_point[0], point[1] - line_point[1], point[2] - line_point[2]};
  const double *n = direction;
  double c[3] = {n[1] * d[2] - n[2] * d[1], n[2] * d[0] - n[0] * d[2], n[0] * d[1] - n[1] * d[0]};
  // c is direction x d, with length rho, so dividing by its square leaves 1 / rho. For 100 A at
  // 0.01 m, f = 2e-5 / 1e-4 = 0.2 and B = 0.002 T. On the line c is zero, and the floor keeps the
  // result at zero instead of 0 / 0.
  double f = 2e-7 * current / std::fmax(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 1e-20);
  for (int i = 0; i < 3; ++i) result[i] = f * c[i];
}
