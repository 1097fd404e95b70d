// Circular loop about the local z axis (LOOP): a ring of rectangular section,
// or a filament ring when a width is zero.
#include <cmath>

#include "coils/arc_integration.h"
#include "coils/kernel_core.h"
#include "coils/coil_kernels.h"
#include "coils/elliptic_integral.h"
#include "coils/integral/integral_method.h"

namespace {
constexpr double LOOP_TWO_DEGREES = 0.0349065850398;
constexpr double LOOP_HALF_PI = 1.5707963267949;
constexpr double LOOP_TWO_PI = 6.2831853071796;
}  // namespace

// Three forms are chosen by G, the squared distance from the ring's centre line. At h or beyond,
// the whole current sits on that line and complete elliptic integrals apply; closer in, the
// section is integrated over the angle; closer in and on the axis, a logarithmic closed form is
// used. psi is written only with want_A, Br and Bz only with want_B.
void field_LOOP(double r, double z, double radius, double centre_z, double radial_width,
                double axial_width, double current, double *psi, double *Br, double *Bz,
                field_param *param) {
  double zeta = z - centre_z;
  // A radius up to 1e-5 of the axial offset counts as on the axis: with zeta = 1, r = 1e-5 gives
  // rho = 0.
  double rho = (1e-10 * zeta * zeta >= r * r) ? 0.0 : r;
  double R = radius;
  // A section of zero width is the filament ring (area 1, always far).
  bool filament = !(radial_width > 0.0 && axial_width > 0.0);
  double S = filament ? 1.0 : radial_width * axial_width;
  double kappa = 1e-7 * current / S;
  double G = (R - rho) * (R - rho) + zeta * zeta;
  // With h = 0 the test G >= h * h below holds for a filament at any distance, so it does not
  // enter the section integration.
  double h = filament ? 0.0 : 0.5 * LINE_APP_LIMIT * std::fmax(radial_width, axial_width);
  set_ring_geometry(param, rho, zeta, R, S);
  double psi1 = 0.0, br = 0.0, bz = 0.0;
  if (G >= h * h) {
    double D2 = (R + rho) * (R + rho) + zeta * zeta, D = std::sqrt(D2);
    // m1 is 1 - m, because D2 - 4 R rho = G. Taking it from G avoids the cancellation close to the
    // ring, where m approaches 1.
    double m = 4.0 * R * rho / D2, m1 = G / D2, K = 0.0, E = 0.0;
    if (G == 0.0) {
      // On the filament itself: no finite field; nothing is added.
    } else if (PerfectEllepticIntegral(m, m1, &K, &E)) {
      // Near the axis the brackets are differences of nearly equal values;
      // their power series keep A_phi and B_r exact as they vanish.
      double ring_a, ring_b;
      if (m < RING_SERIES_LIMIT) {
        ring_series(m, &ring_a, &ring_b);
        ring_b /= (1.0 - m);
      } else {
        double Y = R * R + rho * rho + zeta * zeta;
        ring_a = Y / D2 * K - E;
        ring_b = Y / G * E - K;
      }
      // The factor S cancels the 1 / S inside kappa, so the far field depends on the total current
      // and not on the section.
      psi1 = (D / rho) * 2.0 * S * ring_a;
      if (param->want_B) {
        bz = ((R * R - rho * rho - zeta * zeta) / G * E + K) * (2.0 * S / D) * kappa;
        br = (2.0 * S / D) * (zeta / rho) * ring_b * kappa;
      }
    } else {
      // Dipole form (near the axis or very far).
      double J = 2.0 * S * M_PI * R * R / (D * D2);
      psi1 = 0.5 * J * rho;
      if (param->want_B) {
        bz = J * kappa;
        br = 1.5 * J * rho * zeta / D2 * kappa;
      }
    }
  } else if (rho != 0.0) {
    set_section_bounds(param, radial_width, axial_width);
    param->symmetric = 1;
    field_sum sum{};
    arc_integration(LOOP_TWO_DEGREES, LOOP_HALF_PI, param, &sum);
    arc_integration(0.0, LOOP_TWO_DEGREES, param, &sum);
    // The squared distance to the centre line at angle theta is G + 2 R rho (1 - cos theta), which
    // is G + 2 R rho at 90 degrees. Once that reaches h * h, the half beyond 90 degrees is far
    // enough to be taken as a filament.
    if (h * h <= G + 2.0 * R * rho) {
      coil_kernel_note(note_LOOP_converted, "*** LOOP is converted by FARC\n");
      field_ARC_line(LOOP_HALF_PI, M_PI, param, &sum);
    } else {
      arc_integration(LOOP_HALF_PI, M_PI, param, &sum);
    }
    psi1 = sum.A_phi;
    if (param->want_B) {
      bz = kappa * sum.B_z;
      br = kappa * sum.B_r;
    }
  } else if (param->want_B) {
    // Near the section but on the axis: z1, z2 and r1, r2 bound the section as seen from the
    // point. Only bz is nonzero by symmetry, so psi1 stays 0.
    double r1 = R - 0.5 * radial_width, r2 = R + 0.5 * radial_width;
    double z1 = zeta - 0.5 * axial_width, z2 = zeta + 0.5 * axial_width;
    auto Q = [](double a, double b) { return std::sqrt(a * a + b * b); };
    br = 0.0;
    bz = kappa * LOOP_TWO_PI *
         (z2 * std::log((r2 + Q(r2, z2)) / (r1 + Q(r1, z2))) -
          z1 * std::log((r2 + Q(r2, z1)) / (r1 + Q(r1, z1))));
  }
  if (param->want_A) *psi = r * psi1 * kappa;
  if (param->want_B) {
    *Br = br;
    *Bz = bz;
  }
}

void loop_element::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double x = point[0], y = point[1], z = point[2];
  double r = std::sqrt(x * x + y * y);
  if (r < 1e-10) {
    result[0] = result[1] = result[2] = 0.0;
    return;
  }
  double psi = 0.0;
  double R = radius, cz = centre_z, I = current;
  if (radial_width == 0.0 || axial_width == 0.0) {
    psi = psi_(&r, &z, &R, &cz, &I);
  } else if (integral_method != 0) {
    double rw = radial_width, aw = axial_width, Br, Bz;
    int m1 = 3, m2 = 3;
    fldloo_(&r, &z, &R, &cz, &rw, &aw, &I, &psi, &Br, &Bz, &m1, &m2);
  } else {
    field_param param{};
    param.want_A = 1;
    double Br, Bz;
    field_LOOP(r, z, R, cz, radial_width, axial_width, I, &psi, &Br, &Bz, &param);
  }
  // psi is r times A_phi and the unit direction is (-y, x) / r, hence the division by r * r. At
  // (3, 4) with psi = 50, A_phi is 10 and the result is (-8, 6, 0).
  double f = psi / (r * r);
  result[0] = -f * y;
  result[1] = f * x;
  result[2] = 0.0;
}

void loop_element::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double x = point[0], y = point[1], z = point[2];
  double r = std::sqrt(x * x + y * y);
  double Br = 0.0, Bz = 0.0;
  double R = radius, cz = centre_z, I = current;
  if (radial_width == 0.0 || axial_width == 0.0) {
    bring0_(&r, &z, &R, &cz, &I, &Br, &Bz);
  } else if (integral_method != 0) {
    double rw = radial_width, aw = axial_width, psi;
    int m1 = 1, m2 = 2;
    fldloo_(&r, &z, &R, &cz, &rw, &aw, &I, &psi, &Br, &Bz, &m1, &m2);
  } else {
    field_param param{};
    param.want_B = 1;
    double psi;
    field_LOOP(r, z, R, cz, radial_width, axial_width, I, &psi, &Br, &Bz, &param);
  }
  // The radial direction is undefined on the axis, so the division by r is skipped; Bz is still
  // returned.
  if (r < 1e-10) {
    result[0] = result[1] = 0.0;
  } else {
    result[0] = Br * x / r;
    result[1] = Br * y / r;
  }
  result[2] = Bz;
}
