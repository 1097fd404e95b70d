/*
 * Evaluates soft magnetic B-H curves as piecewise-linear functions of the flux density magnitude,
 * so H stays parallel to B and the three axes share one reluctivity. Reading a curve fills its H
 * and B columns and then its co-energy column, which must be ready before an energy evaluator
 * runs. Apart from the two inverse forms that enter by H, the evaluators take a magnitude, find
 * its segment by bisection, interpolate H there and scale or differentiate from that point. Zero
 * field is answered separately where a division by the magnitude would otherwise follow.
 */
#include "materials/b_h_curve.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/linear_property.h"

B_H_CURVE *b_h_curves = nullptr;
int no_b_h_curves = 0;

void read_B_H_table(B_H_CURVE *curve) {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* BH_CURVE_ID * NO_DATA *\n", "%d %d", [] { return i1 >= 1 && i2 >= 2; }, &i1, &i2);
  curve->id = i1;
  KavIO::requireCount(f, "NO_DATA", i2);
  curve->n = i2;
  const int n = curve->n;
  curve->H = real_allocate(static_cast<unsigned long>(n), "b_h_curve->H");
  curve->B = real_allocate(static_cast<unsigned long>(n), "b_h_curve->B");
  curve->energy = real_allocate(static_cast<unsigned long>(n), "b_h_curve->energy");
  if (KavIO::checkfout_) fputs("*   H_AT/M     *      B_T    *\n", KavIO::checkfout_);
  for (int i = 0; i < n; ++i) {
    double h = 0.0, b = 0.0;
    if (i == 0) {
      KavIO::readInputFile(
          f, "", "%lf %lf", [&h, &b] { return h == 0.0 && b == 0.0; }, &h, &b);
    } else {
      const double h0 = curve->H[i - 1], b0 = curve->B[i - 1];
      // Both columns must rise strictly: a flat or falling step would give a
      // segment of zero or negative length and an undefined slope.
      KavIO::readInputFile(
          f, "", "%lf %lf", [&h, &b, h0, b0] { return h > 0.0 && b > 0.0 && h > h0 && b > b0; }, &h, &b);
      // The point is kept after the warning. This ratio is below 1 when dH/dB of the segment
      // exceeds 1/MU0, the case in which clamp_slope later reports 1/MU0 instead of the true
      // slope.
      if ((b - b0) / (h - h0) / MU0 < 1.0 && KavIO::checkfout_)
        fputs("Warning:Differential relative permeability is less than 1.\n", KavIO::checkfout_);
    }
    curve->H[i] = h;
    curve->B[i] = b;
  }
  // The co-energy sums over consecutive points, so it can only be built once both columns are
  // complete.
  make_b_h_curve(curve);
}

// The trapezoid rule is exact here because B is linear in H between points. For (H, B) points (0,
// 0), (100, 1), (300, 1.5) the energies are 0, then 50, then 50 + 1.25 * 200 = 300.
void make_b_h_curve(B_H_CURVE *curve) {
  const int n = curve->n;
  if (n <= 0) return;
  curve->energy[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    if (curve->B[i] == 0.0)
      curve->energy[i] = 0.0;
    else
      curve->energy[i] =
          curve->energy[i - 1] + (curve->B[i] + curve->B[i - 1]) / 2.0 * (curve->H[i] - curve->H[i - 1]);
  }
}

B_H_CURVE *get_b_h_curve_pointer(int id) {
  for (int i = 0; i < no_b_h_curves; ++i)
    if (b_h_curves[i].id == id) return &b_h_curves[i];
  error_message("***** B_H_curve No. %d is not found.\n", id);
  EXIT(1);
}

// Bisection, with n >= 2 so that the returned i and i - 1 are both valid indices. For values 0, 1,
// 2, 3 and x = 1 the bounds go from (0, 3) to (1, 3) to (1, 2) and the result is 2: a value equal
// to a table point belongs to the segment above it.
int get_pointer_in_B_H_curve(int n, const double *values, double x) {
  // Handled first so that values[hi] > x holds throughout the loop; beyond the table, callers
  // extend the last segment.
  if (x >= values[n - 1]) return n - 1;
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (values[mid] > x)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

namespace {

// The curve at a magnitude b >= 0.
struct CurvePoint {
  int i;      // segment
  double s0;  // slope dH/dB of the segment, unclamped
  double h;   // H(b)
  double s;   // slope reported: s0 when 0 < s0 <= 1/mu0, else 1/mu0
};

inline double clamp_slope(double s0) { return (s0 > 0.0 && s0 <= INV_MU0) ? s0 : INV_MU0; }

// Interpolates H on the segment holding b. With points (100, 1) and (300, 1.5), b = 1.25 gives s0
// = 400 and h = 100 + 400 * 0.25 = 200. Past the last point the same formula extrapolates along
// the last segment.
inline CurvePoint at(const B_H_CURVE *c, double b) {
  CurvePoint p;
  p.i = get_pointer_in_B_H_curve(c->n, c->B, b);
  p.s0 = (c->H[p.i] - c->H[p.i - 1]) / (c->B[p.i] - c->B[p.i - 1]);
  p.h = c->H[p.i - 1] + p.s0 * (b - c->B[p.i - 1]);
  // Only the reported slope is limited. H uses s0, which keeps it continuous and passing through
  // the table points.
  p.s = clamp_slope(p.s0);
  return p;
}

// Stored co-energy at the segment's lower end plus the trapezoid up to b. Continuing the example
// of points (100, 1) and (300, 1.5) with 50 stored at the first, b = 1.25 adds 1.125 * 100 and
// gives 162.5.
inline double coenergy(const B_H_CURVE *c, const CurvePoint &p, double b) {
  return c->energy[p.i - 1] + (c->B[p.i - 1] + b) / 2.0 * (p.h - c->H[p.i - 1]);
}

// Slope of the first segment, clamped.
inline double first_slope(const B_H_CURVE *c) { return clamp_slope((c->H[1] - c->H[0]) / (c->B[1] - c->B[0])); }

inline void diagonal(double d, double T[3][3]) {
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) T[j][k] = j == k ? d : 0.0;
}

// nu I + (s - nu) u u^T with the unit vector u = B / b (b > 0); built from u
// so that a tiny b cannot underflow b^2.
inline void tangent(const double *B, double b, double nu, double s, double T[3][3]) {
  const double u[3] = {B[0] / b, B[1] / b, B[2] / b};
  // For B along x this is diag(s, nu, nu): the differential slope acts along B and the secant
  // reluctivity across it.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) T[j][k] = (j == k ? nu : 0.0) + (s - nu) * u[j] * u[k];
}

inline double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

void H_and_dHdB(const B_H_CURVE *curve, const double *B, double *H, double dHdB[3][3]) {
  const double b = norm3(B[0], B[1], B[2]);
  if (b == 0.0) {
    H[0] = H[1] = H[2] = 0.0;
    // B has no direction here, but the first segment starts at the origin, so secant and slope
    // agree and the tangent is isotropic unless the clamp applies.
    diagonal(first_slope(curve), dHdB);
    return;
  }
  const CurvePoint p = at(curve, b);
  const double nu = p.h / b;
  for (int k = 0; k < 3; ++k) H[k] = nu * B[k];
  tangent(B, b, nu, p.s, dHdB);
}

void dHdB_change(const B_H_CURVE *curve, const double *B, double T[3][3][3]) {
  const double b = norm3(B[0], B[1], B[2]);
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) T[a][j][c] = 0.0;
  if (b == 0.0) return;
  // dH/dB = nu I + (s - nu) u u^T with nu = h / b; d nu / dB = (s - nu) u / b
  // and du/dB = (I - u u^T) / b, s constant on the segment.
  const CurvePoint p = at(curve, b);
  // Common factor (s - nu) / b of the derivative; it vanishes on an unclamped first segment, where
  // nu does not change with b.
  const double k = (p.s - p.h / b) / b;
  const double u[3] = {B[0] / b, B[1] / b, B[2] / b};
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c)
        T[a][j][c] = k * ((a == j ? u[c] : 0.0) + (a == c ? u[j] : 0.0) + (j == c ? u[a] : 0.0) -
                          3.0 * u[a] * u[j] * u[c]);
}

void H_and_nu(const B_H_CURVE *curve, const double *B, double *H, double *nu) {
  const double b = norm3(B[0], B[1], B[2]);
  if (b == 0.0) {
    H[0] = H[1] = H[2] = 0.0;
    // The limit of h / b as b goes to 0, which relies on the table starting at the origin.
    nu[0] = nu[1] = nu[2] = curve->H[1] / curve->B[1];
    return;
  }
  const CurvePoint p = at(curve, b);
  const double v = p.h / b;
  for (int k = 0; k < 3; ++k) {
    nu[k] = v;
    H[k] = v * B[k];
  }
}

void H_and_dnu(const B_H_CURVE *curve, const double *B, double *H, double *d) {
  const double b = norm3(B[0], B[1], B[2]);
  if (b == 0.0) {
    H[0] = H[1] = H[2] = 0.0;
    d[0] = d[1] = d[2] = first_slope(curve);
    return;
  }
  const CurvePoint p = at(curve, b);
  for (int k = 0; k < 3; ++k) {
    H[k] = B[k] * p.h / b;
    // Each entry is the clamped slope dH/dB along B, not the derivative of the reluctivity h / b.
    d[k] = p.s;
  }
}

// Enters by the H column and inverts the segment slope. The slope is not clamped here, unlike in
// the evaluators that start from B. At h = 0 the first segment is found, so s is already the
// initial slope.
void B_and_dHdB(const B_H_CURVE *curve, const double *H, double *B, double dHdB[3][3]) {
  const double h = norm3(H[0], H[1], H[2]);
  const int i = get_pointer_in_B_H_curve(curve->n, curve->H, h);
  const double mu_d = (curve->B[i] - curve->B[i - 1]) / (curve->H[i] - curve->H[i - 1]);
  const double s = 1.0 / mu_d;
  if (h == 0.0) {
    B[0] = B[1] = B[2] = 0.0;
    diagonal(s, dHdB);
    return;
  }
  const double b = curve->B[i - 1] + mu_d * (h - curve->H[i - 1]);
  for (int k = 0; k < 3; ++k) B[k] = H[k] * b / h;
  tangent(B, b, h / b, s, dHdB);
}

void H_and_energy(const B_H_CURVE *curve, const double *B, double *H, double *w) {
  const double b = norm3(B[0], B[1], B[2]);
  if (b == 0.0) {
    H[0] = H[1] = H[2] = 0.0;
    *w = 0.0;
    return;
  }
  const CurvePoint p = at(curve, b);
  for (int k = 0; k < 3; ++k) H[k] = B[k] * p.h / b;
  *w = coenergy(curve, p, b);
}

void H_and_dHdB_complex(const B_H_CURVE *curve, const double *B, double *H, double dHdB[3][3]) {
  const double re[3] = {B[0], B[2], B[4]};
  const double b = norm3(re[0], re[1], re[2]);
  if (b == 0.0) {
    for (int k = 0; k < 6; ++k) H[k] = 0.0;
    diagonal(first_slope(curve), dHdB);
    return;
  }
  const CurvePoint p = at(curve, b);
  const double nu = p.h / b;
  // One real reluctivity, taken from the real parts, scales real and imaginary parts alike.
  for (int k = 0; k < 6; ++k) H[k] = nu * B[k];
  tangent(re, b, nu, p.s, dHdB);
}

void H_and_energy_complex(const B_H_CURVE *curve, const double *B, double *H, double *w) {
  const double b = norm3(B[0], B[2], B[4]);
  if (b == 0.0) {
    for (int k = 0; k < 6; ++k) H[k] = 0.0;
    *w = 0.0;
    return;
  }
  const CurvePoint p = at(curve, b);
  for (int k = 0; k < 6; ++k) H[k] = B[k] * p.h / b;
  *w = coenergy(curve, p, b);
}

void H_and_dHdB_scalar(const B_H_CURVE *curve, double b, double *h, double *dhdb) {
  // The table covers magnitudes only; the sign of b is put back on H, while the slope is even in
  // b.
  const double a = std::fabs(b);
  if (a == 0.0) {
    *h = 0.0;
    *dhdb = first_slope(curve);
    return;
  }
  const CurvePoint p = at(curve, a);
  *h = b < 0.0 ? -p.h : p.h;
  *dhdb = p.s;
}

void H_and_nu_scalar(const B_H_CURVE *curve, double b, double *h, double *nu) {
  const double a = std::fabs(b);
  if (a == 0.0) {
    *nu = curve->H[1] / curve->B[1];
    *h = 0.0;
    return;
  }
  const CurvePoint p = at(curve, a);
  *nu = p.h / a;
  *h = *nu * b;
}

void H_and_energy_scalar(const B_H_CURVE *curve, double b, double *h, double *w) {
  const double a = std::fabs(b);
  if (a == 0.0) {
    *h = 0.0;
    *w = 0.0;
    return;
  }
  const CurvePoint p = at(curve, a);
  *h = b < 0.0 ? -p.h : p.h;
  *w = coenergy(curve, p, a);
}

// Needs b2 >= 0. Since d(nu)/db = (s0 - nu) / b, dividing by 2b gives the derivative by b squared.
// With h = 200 at b = 1.25 and s0 = 400, nu is 160 and the derivative is 240 / 3.125 = 76.8.
void nu_and_dnu_dB2(double b2, const B_H_CURVE *curve, double *nu, double *dnu) {
  const double b = std::sqrt(b2);
  const CurvePoint p = at(curve, b);
  double v, d;
  // On the first segment H is proportional to B, so nu is constant; this branch also avoids
  // dividing by b = 0.
  if (p.i == 1) {
    v = curve->H[1] / curve->B[1];
    d = 0.0;
  } else {
    v = p.h / b;
    d = (p.s0 - v) / (2.0 * b2);
  }
  // A reluctivity capped at 1/MU0 no longer varies with B, so its derivative must go to zero with
  // it.
  if (v > INV_MU0) {
    v = INV_MU0;
    d = 0.0;
  }
  // Keeps nu + 2 * b2 * dnu, the slope dH/dB, from becoming negative.
  if (b2 > 1e-8 && d < -v / (2.0 * b2)) d = -v / (2.0 * b2);
  *nu = v;
  *dnu = d;
}

void h_and_energy(double b2, const B_H_CURVE *curve, double *h, double *w) {
  const double b = std::sqrt(b2);
  if (b == 0.0) {
    *h = 0.0;
    *w = 0.0;
    return;
  }
  const CurvePoint p = at(curve, b);
  *h = p.h;
  *w = coenergy(curve, p, b);
}

// Extrapolates along the last segment above the table; a negative h follows the first segment
// through the origin to a negative B.
double get_B_from_H(const B_H_CURVE *curve, double h) {
  const int i = get_pointer_in_B_H_curve(curve->n, curve->H, h);
  return curve->B[i - 1] + (curve->B[i] - curve->B[i - 1]) * (h - curve->H[i - 1]) / (curve->H[i] - curve->H[i - 1]);
}
