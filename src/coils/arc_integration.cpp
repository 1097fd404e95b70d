// Angular integration of the Biot-Savart kernel of a circular conductor whose
// rectangular section is integrated in closed form.
#include "coils/arc_integration.h"

#include <cmath>

#include "elements/adaptive_quadrature.h"

// Here r belongs to the field point and rho to the conductor. The squared distance to the centre
// line at angle theta is then d_sq + two_r_rho * (1 - cos theta), the form used by the callers.
void set_ring_geometry(field_param *p, double r, double zeta, double rho, double area) {
  p->r = r;
  p->r_sq = r * r;
  p->rho = rho;
  p->rho_sq = rho * rho;
  p->two_r_rho = 2.0 * r * rho;
  p->zeta = zeta;
  p->zeta_sq = zeta * zeta;
  p->d_sq = (rho - r) * (rho - r) + zeta * zeta;
  p->area = area;
}

// Call after set_ring_geometry, whose r, rho and zeta are read here. The edges lie half a width
// either side of the centre line: rho = 1.0 with a radial width of 0.2 gives 0.9 and 1.1.
void set_section_bounds(field_param *p, double radial_width, double axial_width) {
  double r = p->r;
  p->rho_out = p->rho + 0.5 * radial_width;
  p->rho_in = p->rho - 0.5 * radial_width;
  p->dr_out_sq = (p->rho_out - r) * (p->rho_out - r);
  p->dr_in_sq = (p->rho_in - r) * (p->rho_in - r);
  p->two_r_rho_out = 2.0 * r * p->rho_out;
  p->two_r_rho_in = 2.0 * r * p->rho_in;
  p->z1 = p->zeta - 0.5 * axial_width;
  p->z2 = p->zeta + 0.5 * axial_width;
  p->z1_sq = p->z1 * p->z1;
  p->z2_sq = p->z2 * p->z2;
  p->d_in_z2_sq = p->dr_in_sq + p->z2_sq;
  p->d_in_z1_sq = p->dr_in_sq + p->z1_sq;
  p->d_out_z2_sq = p->dr_out_sq + p->z2_sq;
  p->d_out_z1_sq = p->dr_out_sq + p->z1_sq;
}

// Difference of the arctangents of t and s.
static inline double atan_diff(double t, double s) { return std::atan2(t - s, 1.0 + s * t); }

int arc_integrand_values(double theta, const field_param *p, int want_A, int want_B, int symmetric,
                         double *values) {
  double c = std::cos(theta), s = std::sin(theta);
  double W = 1.0 - c;
  // For very small angles the cosine rounds to 1 and W would be lost. The series term keeps it:
  // theta = 1e-9 gives 5e-19.
  if (W == 0.0) W = 0.5 * theta * theta;
  double rc = p->r * c, rs = p->r * s;
  double e1 = p->rho_in - rc, e2 = p->rho_out - rc;
  double h1 = p->dr_in_sq + p->two_r_rho_in * W;
  double h2 = p->dr_out_sq + p->two_r_rho_out * W;
  // Distances from the point to the section's four corners at this angle. The first digit is 1 for
  // the inner and 2 for the outer radius, the second picks z1 or z2.
  double R11 = std::sqrt(p->d_in_z1_sq + p->two_r_rho_in * W);
  double R12 = std::sqrt(p->d_in_z2_sq + p->two_r_rho_in * W);
  double R21 = std::sqrt(p->d_out_z1_sq + p->two_r_rho_out * W);
  double R22 = std::sqrt(p->d_out_z2_sq + p->two_r_rho_out * W);
  double z1 = p->z1, z2 = p->z2;
  double L1 = std::log((R21 + e2) / (R11 + e1));
  double L2 = std::log((R22 + e2) / (R12 + e1));
  double M1 = std::fabs((R11 + z1) / (R12 + z2));
  double M2 = std::fabs((R21 + z1) / (R22 + z2));
  double Q = z1 * L1 - z2 * L2;
  int k = 0;
  if (want_B) {
    double Jv = (R21 - R11) - (R22 - R12) + rc * (L1 - L2);
    // These quotients need rs to be nonzero, which is why points on the axis take the closed form
    // in arc_field.
    double a1 = e1 * z1 / (R11 * rs), a2 = e2 * z1 / (R21 * rs);
    double b1 = e1 * z2 / (R12 * rs), b2 = e2 * z2 / (R22 * rs);
    double T1 = atan_diff(a2, a1), T2 = atan_diff(b2, b1);
    double Lambda = (M1 > 1e-50 && M2 > 1e-50) ? std::log(M1 / M2) : 0.0;
    double X = rs * (T1 - T2) - rc * Lambda - Q;
    values[k++] = c * Jv;
    if (!symmetric) values[k++] = s * Jv;
    values[k++] = X;
  }
  if (want_A) {
    double u1 = 0.0, u2 = 0.0, w1 = 0.0, w2 = 0.0;
    // With z1 = 0 both quotients would grow without bound with the same sign, so their arctangent
    // difference tends to 0, which is what u1 = u2 = 0 yields. With rs = 0 the term is multiplied
    // by rs anyway.
    if (z1 * rs != 0.0) {
      u1 = (e1 * R11 + h1) / (z1 * rs);
      u2 = (e2 * R21 + h2) / (z1 * rs);
    }
    if (z2 * rs != 0.0) {
      w1 = (e1 * R12 + h1) / (z2 * rs);
      w2 = (e2 * R22 + h2) / (z2 * rs);
    }
    double T3 = atan_diff(u2, u1), T4 = atan_diff(w2, w1);
    double Av = 0.5 * (z1 * (R21 - R11) - z2 * (R22 - R12)) + rc * (Q - rs * (T3 - T4)) +
                (e2 * rc + 0.5 * h2) * std::log(M2) - (e1 * rc + 0.5 * h1) * std::log(M1);
    if (!symmetric) values[k++] = s * Av;
    values[k++] = c * Av;
  }
  return k;
}

namespace {
// Carries the arguments of arc_integrand_values through the quadrature's untyped data pointer.
struct integrand_data {
  const field_param *p;
  int want_A, want_B, symmetric;
};

void arc_field_integrand(double theta, double *values, void *data) {
  const integrand_data *d = static_cast<const integrand_data *>(data);
  arc_integrand_values(theta, d->p, d->want_A, d->want_B, d->symmetric, values);
}
}  // namespace

void arc_integration(double theta1, double theta2, field_param *param, field_sum *sum) {
  int sym = param->symmetric ? 1 : 0;
  int nB = param->want_B ? (sym ? 2 : 3) : 0;
  int nA = param->want_A ? (sym ? 1 : 2) : 0;
  int n = nB + nA;
  if (n == 0) return;
  // Both arrays are sized for the largest n, three B values plus two A values.
  double work[131 * 5];
  double I[5];
  integrand_data d{param, param->want_A, param->want_B, sym};
  adaptive_1D_integration(n, arc_field_integrand, theta1, theta2, 1e-6, I, work, &d);
  if (nB) {
    if (!sym) {
      sum->B_r += I[0];
      sum->B_phi += I[1];
      sum->B_z += I[2];
    } else {
      // Only half of a symmetric range was integrated. The even components count twice and the odd
      // ones, B_phi and A_r, cancel.
      sum->B_r += 2.0 * I[0];
      sum->B_z += 2.0 * I[1];
    }
  }
  if (nA) {
    if (!sym) {
      sum->A_r += I[nB];
      // The c Av integral has the opposite sign to A_phi, matching the minus in the on-axis form
      // of arc_field.
      sum->A_phi -= I[nB + 1];
    } else {
      sum->A_phi -= 2.0 * I[nB];
    }
  }
}
