// Arc conductors: the arc of rectangular section (ARC) and the arc filament
// (FARC).
#include <cmath>

#include "coils/arc_integration.h"
#include "coils/kernel_core.h"
#include "coils/coil_kernels.h"
#include "coils/elliptic_integral.h"
#include "coils/integral/integral_method.h"

namespace {

// Angular distance from the point's meridian at which arc_stretch splits its integrals, so that
// the steep part of the integrand gets a range of its own.
constexpr double TWO_DEGREES = 0.0349065850398;
constexpr double HALF_PI = 1.5707963267949;
constexpr double TWO_PI = 6.2831853071796;

void add_scaled(field_sum *sum, const field_sum &s, double f) {
  sum->A_r += f * s.A_r;
  sum->A_phi += f * s.A_phi;
  sum->B_z += f * s.B_z;
  sum->B_r += f * s.B_r;
  sum->B_phi += f * s.B_phi;
}

// One stretch [a, b] of relative angles, cut into sub-arcs of at most a
// quarter turn; sub-arcs beyond the filament distance take the filament form.
void arc_stretch(double a, double b, int half, field_param *p, field_sum *sum) {
  double l = b - a;
  // Stretches under 1e-4 rad are dropped. arc_field relies on this when a = -b, where its second
  // stretch has no length.
  if (std::fabs(l) < 1e-4) return;
  if (l < 0.0) {  // a stretch run backwards: the current reversed
    // The reversed stretch goes into a sum of its own, because negating the caller's sum would
    // also flip what earlier stretches added.
    field_sum reversed{};
    arc_stretch(b, a, half, p, &reversed);
    add_scaled(sum, reversed, -1.0);
    return;
  }
  // Both arc_integration and field_ARC_line read this flag. With it set they double the components
  // that are even in the angle and leave out the odd ones, so one half stands for a symmetric
  // pair.
  p->symmetric = half;
  // A remainder above 1e-4 rad adds one more sub-arc. For l = 2.0 the quotient gives 1, the
  // remainder 0.43 raises n to 2, and each step is 1.0.
  int n = static_cast<int>(l / HALF_PI);
  if (l - n * HALF_PI > 1e-4) ++n;
  if (n < 1) n = 1;
  double step = l / n;
  for (int i = 0; i < n; ++i) {
    double s = a + i * step, e = (i + 1 == n) ? b : a + (i + 1) * step;
    // A sub-arc across 2 pi passes the point's meridian just as one across 0 does. Moving it back
    // a full turn lets the split at 0 below handle it.
    if ((s - TWO_PI) * (e - TWO_PI) < 0.0) {
      s -= TWO_PI;
      e -= TWO_PI;
    }
    if (s * e > 0.0) {
      // Squared distance by the law of cosines. This sub-arc does not cross the meridian, so its
      // nearest point is the end with the larger cosine.
      double dist2 = p->two_r_rho * (1.0 - std::fmax(std::cos(s), std::cos(e))) + p->d_sq;
      if (dist2 >= p->far_limit_sq) {
        field_ARC_line(s, e, p, sum);
      } else if (s > 0.0) {
        // If e is also below two degrees, the second call runs backwards and takes off the excess
        // of the first.
        if (s < TWO_DEGREES) {
          arc_integration(s, TWO_DEGREES, p, sum);
          arc_integration(TWO_DEGREES, e, p, sum);
        } else {
          arc_integration(s, e, p, sum);
        }
      } else {
        if (e > -TWO_DEGREES) {
          arc_integration(s, -TWO_DEGREES, p, sum);
          arc_integration(-TWO_DEGREES, e, p, sum);
        } else {
          arc_integration(s, e, p, sum);
        }
      }
    } else {
      // The sub-arc touches or spans the meridian. It is cut at 0 because arc_integration accepts
      // theta = 0 only at an end of its range, and each side is then split again at two degrees.
      if (s < 0.0) {
        if (s < -TWO_DEGREES) {
          arc_integration(s, -TWO_DEGREES, p, sum);
          arc_integration(-TWO_DEGREES, 0.0, p, sum);
        } else {
          arc_integration(s, 0.0, p, sum);
        }
      }
      if (e > 0.0) {
        if (e > TWO_DEGREES) {
          arc_integration(TWO_DEGREES, e, p, sum);
          arc_integration(0.0, TWO_DEGREES, p, sum);
        } else {
          arc_integration(0.0, e, p, sum);
        }
      }
    }
  }
}

// The arc of the element with PHI1 <= PHI2 (see field_ARC).
void arc_field(const arc_element *el, double *point, double *A, double *B, field_param *param) {
  arc_frame f = make_frame(el->alpha, el->beta);
  double q[3] = {point[0] - el->centre[0], point[1] - el->centre[1], point[2] - el->centre[2]};
  double xp[3];
  to_arc_frame(f, q, xp);
  double rho2 = xp[0] * xp[0] + xp[1] * xp[1];
  double rho = 0.0, phi = 0.0, c = 1.0, s = 0.0;
  // A point closer to the axis than 1e-5 of its height counts as on the axis. It keeps rho = 0 and
  // phi = 0, which selects the closed form below and avoids dividing by rho.
  if (rho2 > 1e-10 * xp[2] * xp[2]) {
    phi = std::atan2(xp[1], xp[0]);
    rho = std::sqrt(rho2);
    c = xp[0] / rho;
    s = xp[1] / rho;
  }
  // Angles are now measured from the point's meridian, so 0 is the closest direction. The shift by
  // a turn brings the arc near 0: an arc from 170 to 190 degrees and a point at -175 give 345 and
  // 365, which become -15 and 5.
  double a = el->phi1 - phi, b = el->phi2 - phi;
  if (b < -M_PI) {
    a += TWO_PI;
    b += TWO_PI;
  } else if (a > M_PI) {
    a -= TWO_PI;
    b -= TWO_PI;
  }
  double R = el->radius, zeta = xp[2];
  double dist2 = (R - rho) * (R - rho) + zeta * zeta;
  // An arc that reaches the point's meridian (at 0, or at 2 pi for an arc of
  // more than half a turn) comes as close as (R - rho)^2 + z'^2.
  if (a * b > 0.0 && !((a - TWO_PI) * (b - TWO_PI) < 0.0))
    dist2 += 2.0 * R * rho * (1.0 - std::fmax(std::cos(a), std::cos(b)));
  double hr = 0.5 * el->radial_width, hz = 0.5 * el->axial_width;
  // One zero width is enough to make the arc a filament. Its area is then set to 1, so the
  // division by area in K leaves the plain current.
  bool filament = !(hr > 0.0 && hz > 0.0);
  double area = filament ? 1.0 : 4.0 * hr * hz;
  set_ring_geometry(param, rho, zeta, R, area);
  // Beyond this distance, a multiple of the larger half-width, the section is replaced by its
  // centre line. arc_stretch applies the same limit to each sub-arc, so a near arc can still have
  // far parts treated as filaments.
  double far = LINE_APP_LIMIT * std::fmax(hr, hz);
  param->far_limit_sq = far * far;
  param->symmetric = 0;
  field_sum sum{};
  if (filament) {
    // An arc without section is its centre-line filament; a point on the
    // filament gets no contribution.
    double tiny = 1e-10 * R;
    if (dist2 > tiny * tiny) field_ARC_line(a, b, param, &sum);
  } else if (dist2 >= param->far_limit_sq) {
    coil_kernel_note(note_ARC_converted, "*** ARC is converted by FARC\n");
    field_ARC_line(a, b, param, &sum);
  } else if (rho != 0.0) {
    // Needs the values set_ring_geometry stored above, and must come before any arc_stretch call.
    set_section_bounds(param, el->radial_width, el->axial_width);
    // An arc spanning the meridian is split into a symmetric part, integrated over one side and
    // doubled, and a plain rest. With a = -1.0 and b = 0.4 these are [0, 0.4] doubled and [-1.0,
    // -0.4] plain.
    if (a * b >= 0.0) {
      arc_stretch(a, b, 0, param, &sum);
    } else if (a < -b) {
      arc_stretch(a, -b, 0, param, &sum);
      arc_stretch(0.0, b, 1, param, &sum);
    } else {
      arc_stretch(a, 0.0, 1, param, &sum);
      arc_stretch(-a, b, 0, param, &sum);
    }
  } else {
    // On the axis: closed form.
    double r1 = R - hr, r2 = R + hr, z1 = zeta - hz, z2 = zeta + hz;
    // The angular integrand divides by r sin(theta), so it cannot serve at r = 0. Here the
    // distance to the conductor does not depend on the angle, and the angle integrals reduce to
    // ds, dc and b - a.
    auto Q = [](double r, double z) { return std::sqrt(r * r + z * z); };
    double ds = std::sin(b) - std::sin(a), dc = std::cos(a) - std::cos(b);
    if (param->want_A) {
      double l2 = std::log((Q(r2, z1) + z1) / (Q(r2, z2) + z2));
      // With no inner radius the term is multiplied by r1 * r1 = 0, but its logarithm could be
      // infinite, so it is left out.
      double l1 = r1 > 0.0 ? std::log((Q(r1, z1) + z1) / (Q(r1, z2) + z2)) : 0.0;
      double D8 = Q(r2, z2) - Q(r1, z2), D16 = Q(r2, z1) - Q(r1, z1);
      double o = z1 * D16 - z2 * D8 + r2 * r2 * l2 - r1 * r1 * l1;
      sum.A_r = 0.5 * dc * o;
      sum.A_phi = -0.5 * ds * o;
    }
    if (param->want_B) {
      double D8 = Q(r2, z2) - Q(r1, z2), D16 = Q(r2, z1) - Q(r1, z1);
      sum.B_r = ds * (D16 - D8);
      sum.B_phi = dc * (D16 - D8);
      sum.B_z = (b - a) * (z2 * std::log((r2 + Q(r2, z2)) / (r1 + Q(r1, z2))) -
                           z1 * std::log((r2 + Q(r2, z1)) / (r1 + Q(r1, z1))));
    }
  }
  // 1e-7 is mu0 / (4 pi) and current / area is the current density. The filament formulas multiply
  // by the area themselves, so the same K fits both kinds of result.
  double K = 1e-7 * el->current / area;
  if (param->want_A) {
    // Turns the radial and tangential parts at the point's azimuth into x' and y'. The current
    // flows in the arc's plane, so A has no z' part.
    A[0] = K * (sum.A_r * c - sum.A_phi * s);
    A[1] = K * (sum.A_r * s + sum.A_phi * c);
    A[2] = 0.0;
    from_arc_frame(f, A);
  }
  if (param->want_B) {
    B[0] = K * (sum.B_r * c - sum.B_phi * s);
    B[1] = K * (sum.B_r * s + sum.B_phi * c);
    B[2] = K * sum.B_z;
    from_arc_frame(f, B);
  }
}

}  // namespace

// Writes A only when param->want_A is set and B only when want_B is set. The caller sets these
// flags; the geometry in param is filled in here.
void field_ARC(const arc_element *el, double *point, double *A, double *B, field_param *param) {
  if (el->phi2 >= el->phi1) {
    arc_field(el, point, A, B, param);
    return;
  }
  // PHI2 < PHI1: the same arc run from PHI2 to PHI1 carries the opposite current.
  arc_element swapped = *el;
  swapped.phi1 = el->phi2;
  swapped.phi2 = el->phi1;
  swapped.current = -el->current;
  arc_field(&swapped, point, A, B, param);
}

void arc_line_sum(double k2, double F, double E, double psi1, double psi2, const field_param *p,
                  double f, int half, int want_A, int want_B, double eps_k2, field_sum *sum) {
  // On the filament itself (the stretch reaching the point) F has no finite
  // value: nothing is added. Elsewhere on the filament's circle (d_sq = 0)
  // the terms that divide by d_sq are not formed (z' = 0, rho = R).
  if (!std::isfinite(F) || !std::isfinite(E)) return;
  // The local r is the field point's radius and R the conductor's, which param stores as rho.
  double r = p->r, R = p->rho, zeta = p->zeta, S = p->area;
  double D2 = (R + r) * (R + r) + p->zeta_sq, D = std::sqrt(D2);
  double s1 = std::sin(psi1), c1 = std::cos(psi1), s2 = std::sin(psi2), c2 = std::cos(psi2);
  double Y = p->rho_sq + p->r_sq + p->zeta_sq;
  // Below the limit the point is so near the axis that dividing by r would lose precision. The
  // other branch uses a small-k2 form without that division.
  if (k2 >= eps_k2) {
    double d1 = std::sqrt(1.0 - k2 * s1 * s1), d2 = std::sqrt(1.0 - k2 * s2 * s2);
    if (want_A) {
      double J = (D / r) * S * f;
      if (!half) sum->A_r += (d1 - d2) * J;
      sum->A_phi += J * (Y / D2 * F - E);
    }
    if (want_B) {
      double beta = S * f / D;
      double Q = E - k2 * (c2 * s2 / d2 - c1 * s1 / d1);
      // On the filament's circle (away from the stretch) Q vanishes like d_sq
      // and the terms Q / d_sq lose all precision: their limit is taken (B_r
      // vanishes in the plane, B_z = beta F).
      bool on_circle = p->d_sq < 1e-12 * D2;
      if (zeta != 0.0) {
        double gamma = (zeta / r) * beta;
        if (!half) sum->B_phi += (1.0 / d1 - 1.0 / d2) * gamma;
        if (!on_circle) sum->B_r += gamma * (Y / p->d_sq * Q - F);
      }
      // Off the circle Q is scaled by (r^2 + zeta^2 - R^2) / d_sq. When r equals R to within 1e-10
      // that factor is zeta^2 / zeta^2 = 1, so Q stays as it is.
      if (on_circle)
        Q = 0.0;
      else if (std::fabs(1.0 - p->r_sq / p->rho_sq) > 1e-10)
        Q *= (p->r_sq + p->zeta_sq - p->rho_sq) / p->d_sq;
      sum->B_z += beta * (F - Q);
    }
  } else {
    double m = 2.0 * R * S * f / D, H = (s2 * s2 - s1 * s1) * m;
    if (want_A) {
      if (!half) sum->A_r += H;
      sum->A_phi += (c1 * s1 - c2 * s2) * m;
    }
    if (want_B) {
      // On the axis a full turn has E = pi, which gives 2 pi R^2 / D^3 times the area, the usual
      // field of a circular loop once K is applied.
      sum->B_z += m * (R + r) / D2 * E;
      if (!half) sum->B_phi -= H * zeta / D2;
      sum->B_r += (zeta / D2) * m * (c1 * s1 - c2 * s2);
    }
  }
}

void field_ARC_line(double theta1, double theta2, field_param *p, field_sum *sum) {
  double D2 = (p->rho + p->r) * (p->rho + p->r) + p->zeta_sq;
  // kp2 equals 1 - k2, since D2 - 4 r R = d_sq. It is formed from d_sq because the subtraction
  // would lose its digits close to the filament, where k2 approaches 1.
  double k2 = 2.0 * p->two_r_rho / D2, kp2 = p->d_sq / D2;
  // The closest direction theta = 0 maps to psi = -pi/2 and the far side theta = pi to psi = 0.
  double psi1 = 0.5 * (theta1 - M_PI), psi2 = 0.5 * (theta2 - M_PI);
  double F = 0.0, E = 0.0;
  EllepticIntegral2(k2, kp2, &F, &E, psi1, psi2);
  arc_line_sum(k2, F, E, psi1, psi2, p, p->symmetric ? 2.0 : 1.0, p->symmetric, p->want_A,
               p->want_B, EPS_k2, sum);
}

void arc_element::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  // Method 0 evaluates the arc in this file; other values hand the same data to fldarc_. The
  // unwanted field goes to scratch.
  if (integral_method == 0) {
    field_param param{};
    param.want_A = 1;
    double scratch[3];
    field_ARC(this, point, result, scratch, &param);
    return;
  }
  // The order is fixed by fldarc_, with the axial width ahead of the radial one. B_Field packs the
  // same block and must stay in step.
  double block[11] = {centre[0], centre[1], centre[2], radius,       alpha,  beta,
                      phi1,      phi2,      axial_width, radial_width, current};
  int IA = 1, IB = 0;
  double scratch[3];
  fldarc_(point, block, &IA, &IB, result, scratch);
}

void arc_element::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  if (integral_method == 0) {
    field_param param{};
    param.want_B = 1;
    double scratch[3];
    field_ARC(this, point, scratch, result, &param);
    return;
  }
  double block[11] = {centre[0], centre[1], centre[2], radius,       alpha,  beta,
                      phi1,      phi2,      axial_width, radial_width, current};
  int IA = 0, IB = 1;
  double scratch[3];
  fldarc_(point, block, &IA, &IB, scratch, result);
}

// A filament has no widths, so its block has nine values, and integral_method plays no part here.
void farc_element::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double block[9] = {centre[0], centre[1], centre[2], radius, alpha, beta, phi1, phi2, current};
  int IA = 1, IB = 0;
  double scratch[3];
  fldfarc_(point, block, &IA, &IB, result, scratch);
}

void farc_element::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double block[9] = {centre[0], centre[1], centre[2], radius, alpha, beta, phi1, phi2, current};
  int IA = 0, IB = 1;
  double scratch[3];
  fldfarc_(point, block, &IA, &IB, scratch, result);
}
