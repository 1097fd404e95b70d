// Integral-method loop kernel and the filament-ring routines.
#include <cmath>
#include <cstdio>

#include "coils/elliptic_integral.h"
#include "coils/integral/integral_method.h"

namespace {

// Below this parameter the filament-ring routines take the brackets of K and E
// from their power series: near the axis the polynomial approximations leave
// errors of about 1e-8 in differences that vanish like m^2.
constexpr double RING_SERIES_LIMIT_HASTINGS = 0.25;

// K and E from the table elipcm_ (m1 = 1 - k^2 above elipcm_[0]).
void elipcm_KE(double m1, double *K, double *E) {
  // m1 must be positive for the logarithm. The Horner loops take the highest power first, so
  // elipcm_[10] and elipcm_[20] are the constant terms of P and Q; entries 30 and 40 are not read
  // here.
  double L = std::log(m1);
  double P = 0.0, Q = 0.0, R = 0.0, S = 0.0;
  for (int i = 1; i <= 10; ++i) P = P * m1 + elipcm_[i];
  for (int i = 11; i <= 20; ++i) Q = Q * m1 + elipcm_[i];
  for (int i = 21; i <= 29; ++i) R = R * m1 + elipcm_[i];
  for (int i = 31; i <= 39; ++i) S = S * m1 + elipcm_[i];
  *K = P - L * Q;
  *E = 1.0 + m1 * R - L * m1 * S;
}

// A number in 15 columns as 0.1234567E+01 (out holds 32 chars).
void fortran_e15(char *out, double v) {
  char body[32];
  if (v == 0.0 || !std::isfinite(v)) {
    std::snprintf(body, sizeof body, v == 0.0 ? "0.0000000E+00" : "%g", v);
  } else {
    double a = std::fabs(v);
    // The exponent puts the mantissa in 0.1..1: 12.5 gives e = 2 and 0.1250000E+02.
    int e = static_cast<int>(std::floor(std::log10(a))) + 1;
    double mant = a / std::pow(10.0, e);
    double rounded = std::round(mant * 1e7) / 1e7;
    // Rounding to seven digits can carry 0.99999999 up to 1.0, and an inexact log10 can leave the
    // mantissa just under 0.1; both cases are shifted by one decade.
    if (rounded >= 1.0) {
      rounded /= 10.0;
      ++e;
    } else if (rounded < 0.1) {
      rounded *= 10.0;
      --e;
    }
    std::snprintf(body, sizeof body, "%s%.7fE%c%02d", v < 0.0 ? "-" : "", rounded,
                  e < 0 ? '-' : '+', e < 0 ? -e : e);
  }
  std::snprintf(out, 32, "%15s", body);
}

void ring_error_line(const char *which, double r, double z, double cr, double cz) {
  char R[32], Z[32], CR[32], CZ[32];
  fortran_e15(R, r);
  fortran_e15(Z, z);
  fortran_e15(CR, cr);
  fortran_e15(CZ, cz);
  std::printf(" ***** ERROR IN CELID(%s) IER=%5d R=%s Z=%s CR=%s CZ=%s\n", which, 1, R, Z, CR, CZ);
  std::fflush(stdout);
}

}  // namespace

void celidd_(double *m, double *K, double *E, int *ier) {
  double k2 = *m;
  // Adding 1 also rejects parameters too small to register beside 1, and those that round to 1.
  // NaN fails both comparisons and needs its own test. Past this point m1 is positive, so the
  // logarithm is defined.
  if (1.0 + k2 <= 1.0 || 1.0 + k2 >= 2.0 || std::isnan(k2)) {
    *ier = 1;
    return;
  }
  *ier = 0;
  // As a check on the coefficients, m1 = 1 makes L zero and Ka sum to 1.570796, which is K(0) =
  // pi/2.
  double m1 = 1.0 - k2, L = std::log(1.0 / m1);
  double Ka = 1.38629436112 + m1 * (0.09666344259 + m1 * (0.03590092383 + m1 * (0.03742563713 + m1 * 0.01451196212)));
  double Kb = 0.5 + m1 * (0.12498593597 + m1 * (0.06880248576 + m1 * (0.03328355346 + m1 * 0.00441787012)));
  double Ea = m1 * (0.44325141463 + m1 * (0.0626060122 + m1 * (0.04757383546 + m1 * 0.01736506451)));
  double Eb = m1 * (0.2499836831 + m1 * (0.09200180037 + m1 * (0.04069697526 + m1 * 0.00526449639)));
  *K = Ka + L * Kb;
  *E = 1.0 + Ea + L * Eb;
}

double psi_(double *r, double *z, double *radius, double *centre_z, double *current) {
  // The flux function carries the factor r, so it is zero on the axis; returning here also avoids
  // dividing by sqrt(k2) = 0.
  if (1.0 + *r == 1.0) return 0.0;
  double a = *radius, g = *centre_z - *z;
  double k2 = 4.0 * *r * a / (*r * *r + a * a + g * g + 2.0 * *r * a);
  double K = 0.0, E = 0.0;
  int ier = 0;
  celidd_(&k2, &K, &E, &ier);
  // A point on the ring, for example r = a = 1 with g = 0, gives k2 = 1; the error line is printed
  // and the flux is returned as 0.
  if (ier) {
    ring_error_line("PSI", *r, *z, a, *centre_z);
    return 0.0;
  }
  double bracket, unused;
  if (k2 < RING_SERIES_LIMIT_HASTINGS)
    ring_series(k2, &bracket, &unused);
  else
    bracket = (1.0 - 0.5 * k2) * K - E;
  return 4e-7 * *current / std::sqrt(k2) * std::sqrt(*r * a) * bracket;
}

void bring0_(double *r, double *z, double *radius, double *centre_z, double *current, double *Br,
             double *Bz) {
  double h = 4e-7 * *current, g = *centre_z - *z, a = *radius;
  // On the axis the general form would divide by r, so the textbook axial field is used: a = 1, g
  // = 0 and unit current give 6.283e-7.
  if (1.0 + *r == 1.0) {
    *Br = 0.0;
    *Bz = h * (3.1415926535898 / 2.0) * a * a / std::pow(g * g + a * a, 1.5);
    return;
  }
  // o + t and o - t are the squared distances to the farthest and nearest points of the ring,
  // hence 1 - k2 = (o - t)/(o + t).
  double t = 2.0 * *r * a, o = *r * *r + a * a + g * g;
  double k2 = 2.0 * t / (o + t);
  double K = 0.0, E = 0.0;
  int ier = 0;
  celidd_(&k2, &K, &E, &ier);
  if (ier) {
    ring_error_line("BRING", *r, *z, a, *centre_z);
    *Br = 0.0;
    *Bz = 0.0;
    return;
  }
  double M = h / (2.0 * std::sqrt(o + t));
  if (k2 < RING_SERIES_LIMIT_HASTINGS) {
    // K - (o - 2a^2)/(o - t) E = (K - E) + 2a (a - r)/(o - t) E, each part
    // from the power series.
    double unused, rb, KmE;
    ring_series(k2, &unused, &rb);
    complete_series(k2, &K, &E, &KmE);
    *Br = -g * M * (rb / (1.0 - k2)) / *r;
    *Bz = M * (KmE + 2.0 * a * (a - *r) / (o - t) * E);
    return;
  }
  *Br = -g * M * (o / (o - t) * E - K) / *r;
  *Bz = M * (K - (o - 2.0 * a * a) / (o - t) * E);
}

void fldloo_(double *r, double *z, double *radius, double *centre_z, double *radial_width,
             double *axial_width, double *current, double *psi, double *Br, double *Bz,
             int *mode1, int *mode2) {
  bool want_B = *mode1 == 1, want_flux = *mode2 == 3;
  if (!(*radial_width > 0.0 && *axial_width > 0.0)) {
    // A ring without section is the filament ring.
    if (want_B) bring0_(r, z, radius, centre_z, current, Br, Bz);
    if (want_flux) *psi = psi_(r, z, radius, centre_z, current);
    return;
  }
  // The shrunk widths are written back through the pointers, so passing the same variables to a
  // second call shrinks them again.
  double Wr = *radial_width - std::fmin(1e-6, 0.001 * *radial_width);
  double Wa = *axial_width - std::fmin(1e-6, 0.001 * *axial_width);
  *radial_width = Wr;
  *axial_width = Wa;
  double S = Wr * Wa, kappa = SP_MU0_4PI * *current / S;
  double zeta = *z - *centre_z, R = *radius;
  double rho = (*r * *r > 1e-10 * zeta * zeta) ? *r : 0.0;
  arinc_ work{};
  // The loop uses the symmetric numbering, with A_phi as component 3; if neither result is wanted
  // the range is 3..2, which is empty.
  work.first = want_B ? 1 : 3;
  work.last = want_flux ? 3 : 2;
  field_param *p = &work.geometry;
  set_ring_geometry(p, rho, zeta, R, S);
  double G = p->d_sq;
  // The limit is 10000 times the larger full width, so a width of 0.01 keeps the section
  // integration out to about 100. It is compared squared with G, the squared distance to the mean
  // ring in the meridian plane.
  double near = 10000.0 * std::fmax(Wr, Wa), Nl = near * near;
  field_sum &sum = work.sums;
  if (Nl > G) {
    set_section_bounds(p, Wr, Wa);
    if (rho != 0.0) {
      int sym = 1;
      double zero = 0.0, deg2 = SP_TWO_DEGREES, quarter = SP_HALF_PI, half = SP_PI;
      arcint_(&zero, &deg2, &sym, &work);
      arcint_(&deg2, &quarter, &sym, &work);
      // G + 2 R rho is the squared distance to the ring at 90 degrees, the nearest point of the
      // stretch from 90 to 180 degrees, and decides how that stretch is handled.
      if (Nl > G + 2.0 * R * rho)
        arcint_(&quarter, &half, &sym, &work);
      else
        arcfil_(&quarter, &half, &work);
      // Only the half from 0 to pi was integrated; the mirrored half contributes equally to these
      // three sums, so doubling must come after the last stretch.
      sum.A_phi *= 2.0;
      sum.B_z *= 2.0;
      sum.B_r *= 2.0;
    } else if (want_B) {
      // On the axis A_phi and B_rho keep their zero values, and the angle integral of B_z reduces
      // to a factor of 2 pi.
      double r1 = p->rho_in, r2 = p->rho_out, z1 = p->z1, z2 = p->z2;
      sum.B_r = 0.0;
      sum.B_z = SP_TWO_PI * (z2 * std::log((std::sqrt(r2 * r2 + z2 * z2) + r2) /
                                           (std::sqrt(r1 * r1 + z2 * z2) + r1)) -
                             z1 * std::log((std::sqrt(r2 * r2 + z1 * z1) + r2) /
                                           (std::sqrt(r1 * r1 + z1 * z1) + r1)));
    }
  } else {
    // This branch has G >= Nl > 0, so the divisions by G and the logarithm of m1 below are
    // defined.
    double D2 = zeta * zeta + (R + rho) * (R + rho), D = std::sqrt(D2);
    double k2 = 4.0 * R * rho / D2;
    if (k2 < elipcm_[0]) {
      // On and near the axis: the dipole limit (A_phi and B_rho vanish on the axis).
      double J = SP_TWO_PI * S * R * R / (D * D2);
      // J is the axial field of the ring. A_phi is that of a locally uniform field, and B_r
      // follows from the axial slope of B_z; both are proportional to rho.
      sum.A_phi = 0.5 * J * rho;
      sum.B_z = J;
      sum.B_r = 1.5 * J * rho * zeta / D2;
    } else {
      double m1 = G / D2, K, E;
      if (m1 < elipcm_[0]) {
        // For very small m1 only the constant terms of the table's polynomials matter, and E has
        // reached its limit of 1.
        K = elipcm_[10] - elipcm_[20] * std::log(m1);
        E = 1.0;
      } else {
        elipcm_KE(m1, &K, &E);
      }
      // Y / D2 equals 1 - k2/2, so ring_a is the same bracket as in psi_. The series delivers
      // ring_b multiplied by 1 - k2, which is why it is divided afterwards.
      double Y = R * R + rho * rho + zeta * zeta, ring_a, ring_b;
      if (k2 < RING_SERIES_LIMIT) {
        ring_series(k2, &ring_a, &ring_b);
        ring_b /= (1.0 - k2);
      } else {
        ring_a = Y / D2 * K - E;
        ring_b = Y / G * E - K;
      }
      sum.A_phi = ring_a * (D / rho) * 2.0 * S;
      sum.B_z = ((R * R - rho * rho - zeta * zeta) / G * E + K) * 2.0 * S / D;
      sum.B_r = (zeta / rho) * ring_b * 2.0 * S / D;
    }
  }
  if (want_B) {
    *Br = kappa * sum.B_r;
    *Bz = kappa * sum.B_z;
  }
  // The factor is the caller's r, and A_phi is zero whenever rho was set to 0, so the flux is zero
  // there.
  if (want_flux) *psi = *r * kappa * sum.A_phi;
}
