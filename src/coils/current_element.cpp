// Straight current elements: the bar of rectangular section (GCE) and the
// straight filament (FGCE).
#include <cmath>

#include "coils/coil_kernels.h"
#include "coils/integral/integral_method.h"
#include "coils/kernel_core.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"

namespace {

// ln(p / q) when both are away from 0, else 0.
inline double ln_guard(double p, double q) {
  return (std::fabs(p) > 1e-50 && std::fabs(q) > 1e-50) ? std::log(p / q) : 0.0;
}
inline double div_guard(double p, double q) { return std::fabs(q) > 1e-50 ? p / q : 0.0; }
// atan(t) - atan(s) as one angle. Using atan2 keeps the right branch over the whole range -pi to
// pi: t = 1, s = -1 gives atan2(2, 0) = pi/2, where a plain quotient would divide by 0.
inline double segment_atan_diff(double t, double s) { return std::atan2(t - s, 1.0 + s * t); }

}  // namespace

// Closed-form integrals over a box with half sizes a, b, h, for a point (u, v, w) in the axes of
// the bar. sigma is minus the volume integral of 1/R, which is why field_GCE negates it; bu and bv
// come without the current density factor. Outputs that are not wanted are left unwritten.
void bar_box_field(double u, double v, double w, double a, double b, double h, int want_A,
                   int want_B, double *sigma, double *bu, double *bv) {
  // Index 0 is the offset from the face at the positive side and index 1 from the face at the
  // negative side, so a point inside the bar has x[0] < 0 < x[1]. The signs of all sums below rest
  // on this order.
  const double x[2] = {u - a, u + a}, y[2] = {v - b, v + b}, z[2] = {w - h, w + h};
  // Corner distances R and the sums R + x, R + y, R + z; a sum with a
  // negative coordinate is formed as (R^2 - t^2) / (R - t), which keeps its
  // precision along a long bar.
  double R[2][2][2], Rx[2][2][2], Ry[2][2][2], Rz[2][2][2];
  // others is r^2 - t^2. For t = -1000 and others = 1 the sum is about 0.0005, found as 1 /
  // 2000.0005 instead of as the difference of two numbers near 1000.
  auto plus = [](double r, double t, double others) { return t >= 0.0 ? r + t : others / (r - t); };
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        double xx = x[i] * x[i], yy = y[j] * y[j], zz = z[k] * z[k];
        double r = std::sqrt(xx + yy + zz);
        R[i][j][k] = r;
        Rx[i][j][k] = plus(r, x[i], yy + zz);
        Ry[i][j][k] = plus(r, y[j], xx + zz);
        Rz[i][j][k] = plus(r, z[k], xx + yy);
      }
  // Angular terms.
  auto Tx = [&](int i, int j, int k) {
    return div_guard(R[i][j][k] * y[j] + x[i] * x[i] + y[j] * y[j], z[k] * x[i]);
  };
  auto Ty = [&](int i, int j, int k) {
    return div_guard(R[i][j][k] * x[i] + x[i] * x[i] + y[j] * y[j], z[k] * y[j]);
  };
  auto Tz = [&](int i, int j, int k) {
    return div_guard(R[i][j][k] * x[i] + x[i] * x[i] + z[k] * z[k], z[k] * y[j]);
  };
  // These angular parts serve both the branch with A and the branch with B only, so they are
  // formed before the two separate.
  double Px[2], Py[2];
  for (int i = 0; i < 2; ++i)
    Px[i] = x[i] * (segment_atan_diff(Tx(i, 0, 0), Tx(i, 0, 1)) - segment_atan_diff(Tx(i, 1, 0), Tx(i, 1, 1)));
  for (int j = 0; j < 2; ++j)
    Py[j] = y[j] * (segment_atan_diff(Ty(0, j, 0), Ty(0, j, 1)) - segment_atan_diff(Ty(1, j, 0), Ty(1, j, 1)));
  // sigma weights each logarithm with its own product of coordinates, so here they are kept one by
  // one; B, if also wanted, then reuses them.
  if (want_A) {
    double Lx[2][2], Ly[2][2], Lz[2][2], Pz[2];
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) Lx[j][k] = ln_guard(Rx[0][j][k], Rx[1][j][k]);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) Ly[i][k] = ln_guard(Ry[i][0][k], Ry[i][1][k]);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) Lz[i][j] = ln_guard(Rz[i][j][0], Rz[i][j][1]);
    for (int k = 0; k < 2; ++k)
      Pz[k] = z[k] * z[k] *
              (segment_atan_diff(Tz(0, 0, k), Tz(0, 1, k)) - segment_atan_diff(Tz(1, 0, k), Tz(1, 1, k)));
    *sigma = z[0] * (y[0] * Lx[0][0] - y[1] * Lx[1][0] + x[0] * Ly[0][0] - x[1] * Ly[1][0]) -
             z[1] * (y[0] * Lx[0][1] - y[1] * Lx[1][1] + x[0] * Ly[0][1] - x[1] * Ly[1][1]) +
             y[0] * (x[0] * Lz[0][0] - x[1] * Lz[1][0]) -
             y[1] * (x[0] * Lz[0][1] - x[1] * Lz[1][1]) -
             0.5 * (y[0] * Py[0] - y[1] * Py[1] + x[0] * Px[0] - x[1] * Px[1]) -
             0.5 * (Pz[0] - Pz[1]);
    if (want_B) {
      *bu = z[1] * (Lx[0][1] - Lx[1][1]) - z[0] * (Lx[0][0] - Lx[1][0]) -
            x[0] * (Lz[0][0] - Lz[0][1]) + x[1] * (Lz[1][0] - Lz[1][1]) + Py[0] - Py[1];
      *bv = -(z[1] * (Ly[0][1] - Ly[1][1]) - z[0] * (Ly[0][0] - Ly[1][0]) -
              y[0] * (Lz[0][0] - Lz[1][0]) + y[1] * (Lz[0][1] - Lz[1][1]) + Px[0] - Px[1]);
    }
    return;
  }
  if (!want_B) return;
  // B only: each difference of two logarithms as one logarithm.
  double dLx[2], dLy[2], dLzy[2], dLzx[2];
  // dLx[k] equals Lx[0][k] - Lx[1][k] and dLy[k] equals Ly[0][k] - Ly[1][k] of the branch above.
  // Both branches must keep the same signs, or B would depend on whether A was asked for as well.
  for (int k = 0; k < 2; ++k) {
    dLx[k] = ln_guard(Rx[0][0][k] * Rx[1][1][k], Rx[1][0][k] * Rx[0][1][k]);
    dLy[k] = ln_guard(Ry[0][0][k] * Ry[1][1][k], Ry[0][1][k] * Ry[1][0][k]);
  }
  // Lz(x_i, y1) - Lz(x_i, y2) and Lz(x1, y_j) - Lz(x2, y_j).
  for (int i = 0; i < 2; ++i)
    dLzy[i] = ln_guard(Rz[i][0][0] * Rz[i][1][1], Rz[i][0][1] * Rz[i][1][0]);
  for (int j = 0; j < 2; ++j)
    dLzx[j] = ln_guard(Rz[0][j][0] * Rz[1][j][1], Rz[0][j][1] * Rz[1][j][0]);
  *bu = z[1] * dLx[1] - z[0] * dLx[0] - x[0] * dLzy[0] + x[1] * dLzy[1] + Py[0] - Py[1];
  *bv = -(z[1] * dLy[1] - z[0] * dLy[0] - y[0] * dLzx[0] + y[1] * dLzx[1] + Px[0] - Px[1]);
}

// Field of a straight filament along the third axis. z1 and z2 are the axial offsets of the point
// from the far and the near end (w - h and w + h), and mu is the current times 1e-7. az is along
// the axis, while bu and bv circle around it.
void bar_filament_field(double u, double v, double z1, double z2, double L, double mu,
                        int want_A, int want_B, double *az, double *bu, double *bv) {
  double rho2 = u * u + v * v;
  double R1 = std::sqrt(rho2 + z1 * z1), R2 = std::sqrt(rho2 + z2 * z2);
  // c is the scalar product of the vectors from the point to the two ends, so c / P is the cosine
  // of the angle under which the filament is seen.
  double c = rho2 + z1 * z2, P = R1 * R2;
  if (want_A) {
    double g;
    if (P > 0.0 && 1.0 - c / P >= 1e-5) {
      // R - z formed without cancellation where z > 0.
      double m2 = z2 > 0.0 ? rho2 / (R2 + z2) : R2 - z2;
      double m1 = z1 > 0.0 ? rho2 / (R1 + z1) : R1 - z1;
      g = std::fabs(m2 / m1);
    }
    else if (R1 > 0.0 && R2 > 0.0)
      g = std::fmin(R1 / R2, R2 / R1);
    else
      g = 1.0;  // the point at an end of the filament: no finite value, none added
    *az = -mu * std::log(g);
  }
  if (want_B) {
    // den is 0 at an end, where P = 0, and on the filament between its ends, where c = -P; beta is
    // then set to 0. For L = 2 and a point at distance 1 from the middle, P = 2, c = 0 and den =
    // 4, so beta = mu * 2 * 2.828 / 4 = 1.414 mu.
    double den = P * (P + c);
    double beta = den > 0.0 ? mu * L * (R1 + R2) / den : 0.0;
    *bu = -beta * v;
    *bv = beta * u;
  }
}

// Derives the length, centre, axes, half widths and section area from the end points and width
// vectors. field_GCE and field_GCE2 read these derived values, so this has to run again after the
// geometry changes. A bar without length or section ends the program.
void gce_element::SetGCE() {
  double d[3] = {end_point[0] - start_point[0], end_point[1] - start_point[1],
                 end_point[2] - start_point[2]};
  double L = std::sqrt(scalar_product(d, d));
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(L > 0.0)) {
    error_message("*** GCE from (%g, %g, %g) to (%g, %g, %g) has no length\n", start_point[0],
                  start_point[1], start_point[2], end_point[0], end_point[1], end_point[2]);
    EXIT(1);
  }
  double e3[3] = {d[0] / L, d[1] / L, d[2] / L};
  double e1[3], e2[3], b;
  double a = LNXSC_c(e3, width1, width2, e1, e2, &b);
  if (!(a > 0.0) || !(b > 0.0)) {
    error_message("*** GCE from (%g, %g, %g) to (%g, %g, %g) has no width across its axis "
                  "(W1 %g, W2 %g)\n",
                  start_point[0], start_point[1], start_point[2], end_point[0], end_point[1],
                  end_point[2], a, b);
    EXIT(1);
  }
  clean_small(e3);
  length = L;
  // a and b are half widths, hence the 4: half widths 0.01 and 0.02 give an area of 0.0008.
  section_area = 4.0 * a * b;
  for (int i = 0; i < 3; ++i) {
    centre[i] = 0.5 * (start_point[i] + end_point[i]);
    axis_u[i] = e1[i];
    axis_v[i] = e2[i];
    axis_n[i] = e3[i];
  }
  half_width_u = a;
  half_width_v = b;
}

// Builds the section axes from two width vectors that need not be square to the bar. e1 is the
// part of w1 across e3, its length is returned as a, and b is the size of w2 along e2; any part of
// w2 along e1 is dropped. With e3 = (0, 0, 1), w1 = (3, 0, 4) and w2 = (1, -2, 0), a is 3 and b is
// 2. A w1 parallel to e3 gives zero axes and a = b = 0, which SetGCE rejects.
double LNXSC_c(const double *e3, const double *w1, const double *w2, double *e1, double *e2, double *b) {
  double along = scalar_product(w1, e3);
  double w[3] = {w1[0] - along * e3[0], w1[1] - along * e3[1], w1[2] - along * e3[2]};
  double a = std::sqrt(scalar_product(w, w));
  if (a > 0.0) {
    for (int i = 0; i < 3; ++i) e1[i] = w[i] / a;
  } else {
    e1[0] = e1[1] = e1[2] = 0.0;
  }
  vector_product(e3, e1, e2);
  *b = std::fabs(scalar_product(w2, e2));
  clean_small(e1);
  clean_small(e2);
  return a;
}

double LNXSC_c2(const double *e3, const double *w1, const double *w2, double *e1, double *e2, double *b) {
  return LNXSC_c(e3, w1, w2, e1, e2, b);
}

void normal_vectors(const double *e3, const double *w1, const double *w2, double *e1, double *e2,
                    double *a, double *b) {
  *a = LNXSC_c(e3, w1, w2, e1, e2, b);
}

// Moves the point into the axes of the bar, picks a kernel by distance and turns the result back
// to global axes. Only the outputs asked for in param are written.
void field_GCE(const gce_element *el, double *point, double *A, double *B, field_param *param) {
  double q[3] = {point[0] - el->centre[0], point[1] - el->centre[1], point[2] - el->centre[2]};
  double u = scalar_product(q, el->axis_u), v = scalar_product(q, el->axis_v), w = scalar_product(q, el->axis_n);
  double a = el->half_width_u, b = el->half_width_v, h = 0.5 * el->length;
  double z1 = w - h, z2 = w + h;
  double rho = std::sqrt(u * u + v * v);
  // Distance from the point to the axis segment: to the nearer end when the point lies beyond it,
  // else to the axis itself. With h = 1 and w = 3, z1 is 2 and d is sqrt(rho^2 + 4).
  double d = z2 <= 0.0 ? std::sqrt(rho * rho + z2 * z2)
                       : (z1 < 0.0 ? rho : std::sqrt(rho * rho + z1 * z1));
  double az = 0.0, bu = 0.0, bv = 0.0;
  if (!(el->section_area > 0.0)) {
    // A bar without section (SetGCE rejects one) is its axis filament.
    double filament[7] = {el->start_point[0], el->start_point[1], el->start_point[2],
                          el->end_point[0],   el->end_point[1],   el->end_point[2], el->current};
    // Both fields go to local arrays first, so that an output the caller did not ask for stays
    // untouched.
    double As[3], Bs[3];
    int ia = 1, ib = 1;
    fldfgce_(point, filament, &ia, &ib, As, Bs);
    for (int i = 0; i < 3; ++i) {
      if (param->want_A) A[i] = As[i];
      if (param->want_B) B[i] = Bs[i];
    }
    return;
  }
  // Far away, measured in units of the larger half width, the section no longer matters and the
  // whole current is put on the axis.
  if (d >= LINE_APP_LIMIT * std::fmax(a, b)) {
    coil_kernel_note(note_GCE_converted, "*** GCE is converted by FGCE\n");
    bar_filament_field(u, v, z1, z2, el->length, 1e-7 * el->current, param->want_A,
                       param->want_B, &az, &bu, &bv);
  } else {
    // The box integrals run over the section, so they take the current density; the filament
    // branch takes the whole current.
    double kappa = 1e-7 * el->current / el->section_area;
    double sigma = 0.0;
    bar_box_field(u, v, w, a, b, h, param->want_A, param->want_B, &sigma, &bu, &bv);
    az = -kappa * sigma;
    bu *= kappa;
    bv *= kappa;
  }
  if (param->want_A)
    for (int i = 0; i < 3; ++i) A[i] = az * el->axis_n[i];
  if (param->want_B)
    for (int i = 0; i < 3; ++i) B[i] = bu * el->axis_u[i] + bv * el->axis_v[i];
}

// Works from the end points alone, without a stored frame. Unlike field_GCE it writes A whatever
// param->want_A says.
void field_GCE_line(const fgce_element *el, double *point, double *A, double *B, field_param *param) {
  double d[3] = {el->end_point[0] - el->start_point[0], el->end_point[1] - el->start_point[1],
                 el->end_point[2] - el->start_point[2]};
  double L = std::sqrt(scalar_product(d, d));
  double n[3] = {0.0, 0.0, 0.0};
  if (L > 0.0)
    for (int i = 0; i < 3; ++i) n[i] = d[i] / L;
  double q[3];
  for (int i = 0; i < 3; ++i) q[i] = point[i] - 0.5 * (el->start_point[i] + el->end_point[i]);
  double s = scalar_product(n, q), c[3];
  // c is square to the axis; its length is the distance from the filament's line, and B points
  // along it.
  vector_product(n, q, c);
  double hm = s - 0.5 * L, hp = s + 0.5 * L, r2 = scalar_product(c, c);
  double Rp = std::sqrt(hp * hp + r2), Rm = std::sqrt(hm * hm + r2);
  double t = 1e-5 * 0.5 * L, mu = 1e-7 * el->current;
  // h + R for h < 0 and R - h for h > 0 formed without cancellation.
  double hm_Rm = hm < 0.0 ? r2 / (Rm - hm) : hm + Rm;
  double Rp_hp = hp > 0.0 ? r2 / (Rp + hp) : Rp - hp;
  double value = 0.0;
  // The two logarithms are equal, since (R + h)(R - h) = r2 at both ends. The sign of s picks the
  // one whose numerator adds two positive numbers. For L = 2, s = 0 and distance 1 it is ln(2.414
  // / 0.414) = 1.763. A denominator below t leaves the value at 0, as on the filament itself.
  if (s > 0.0) {
    if (hm_Rm >= t && hm_Rm > 0.0) value = mu * std::log((hp + Rp) / hm_Rm);
  } else {
    if (Rp_hp >= t && Rp_hp > 0.0) value = mu * std::log((Rm - hm) / Rp_hp);
  }
  for (int i = 0; i < 3; ++i) A[i] = value * n[i];
  if (param->want_B) {
    // Close to the line the quotient by r2 would blow up, so B is set to 0 there.
    double f = std::sqrt(r2) < t ? 0.0 : (hp / Rp - hm / Rm) * mu / r2;
    for (int i = 0; i < 3; ++i) B[i] = f * c[i];
  }
}

// Share of one directed edge in the integral of 1/R over a flat polygon. p1 and p2 are taken from
// the foot of the perpendicular dropped from the point, and h is the distance to the plane. Only
// the sum over a closed outline is the integral. An edge of zero length ends the program.
double inverse_r_integral_line(double *p1, double *p2, double h) {
  double D[2] = {p2[0] - p1[0], p2[1] - p1[1]};
  double l = std::sqrt(D[0] * D[0] + D[1] * D[1]);
  if (l == 0.0) {
    error_message("Edge of element is ZERO\n");
    EXIT(1);
  }
  double s1 = (D[0] * p1[0] + D[1] * p1[1]) / l, s2 = (D[0] * p2[0] + D[1] * p2[1]) / l;
  // Signed distance of the edge line from the foot point, negative when that point lies to the
  // left of the edge, as it does inside a counterclockwise outline.
  double d = (D[0] * p1[1] - D[1] * p1[0]) / l;
  // The integral is the same on either side of the plane, so the sign of h is dropped.
  double t = std::fabs(h);
  double R1 = std::sqrt(p1[0] * p1[0] + p1[1] * p1[1] + t * t);
  double R2 = std::sqrt(p2[0] * p2[0] + p2[1] * p2[1] + t * t);
  double lambda;
  if (s1 > 0.0)
    lambda = std::log((s2 + R2) / (s1 + R1));
  else if (R2 - s2 > 0.0)
    lambda = std::log((R1 - s1) / (R2 - s2));
  else if (s1 * s2 <= 0.0)
    lambda = 0.0;
  else
    lambda = std::log(s1 / s2);
  double theta = 0.0;
  if (d != 0.0)
    theta = std::atan2(d, s1) - std::atan2(d, s2) - std::atan2(R1 * d, s1 * t) +
            std::atan2(R2 * d, s2 * t);
  return t * theta - d * lambda;
}

// Walks the corners counterclockwise, which needs x1 < x2 and y1 < y2; swapping one pair would
// flip the sign. For the square from -1 to 1 with h = 0 each edge gives 1.763, in all 7.05.
double inverse_r_integral_rectangle(double x1, double x2, double y1, double y2, double h) {
  double c[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) sum += inverse_r_integral_line(c[i], c[(i + 1) % 4], h);
  return sum;
}

// Same field and same distance switch as field_GCE, but near the bar it is built from integrals
// over the six faces instead of corner sums.
void field_GCE2(const gce_element *el, double *point, double *A, double *B, field_param *param) {
  double q[3] = {point[0] - el->centre[0], point[1] - el->centre[1], point[2] - el->centre[2]};
  double u = scalar_product(q, el->axis_u), v = scalar_product(q, el->axis_v), w = scalar_product(q, el->axis_n);
  double a = el->half_width_u, b = el->half_width_v, h = 0.5 * el->length;
  double z1 = w - h, z2 = w + h;
  double rho = std::sqrt(u * u + v * v);
  double d = z2 <= 0.0 ? std::sqrt(rho * rho + z2 * z2)
                       : (z1 < 0.0 ? rho : std::sqrt(rho * rho + z1 * z1));
  double az = 0.0, bu = 0.0, bv = 0.0;
  if (!(el->section_area > 0.0)) {
    field_GCE(el, point, A, B, param);
    return;
  }
  if (d >= LINE_APP_LIMIT * std::fmax(a, b)) {
    coil_kernel_note(note_GCE2_converted, "*** GCE is converted by FGCE\n");
    bar_filament_field(u, v, z1, z2, el->length, 1e-7 * el->current, param->want_A,
                       param->want_B, &az, &bu, &bv);
  } else {
    // Face integrals of 1/R; the foot point is the origin of each face's
    // coordinates. Faces normal to e1 (at u' = -a, +a), e2 and e3.
    double Iu[2], Iv[2], Iw[2];
    // s = 0 is the face on the negative side and s = 1 the one on the positive side. With a = 1
    // and u = 0.25 the signed distances to the u faces are -1.25 and 0.75.
    for (int s = 0; s < 2; ++s) {
      double sign = s ? 1.0 : -1.0;
      Iu[s] = inverse_r_integral_rectangle(-b - v, b - v, -h - w, h - w, sign * a - u);
      Iv[s] = inverse_r_integral_rectangle(-h - w, h - w, -a - u, a - u, sign * b - v);
      Iw[s] = inverse_r_integral_rectangle(-a - u, a - u, -b - v, b - v, sign * h - w);
    }
    double kappa = 1e-7 * el->current / el->section_area;
    if (param->want_A) {
      // Integral of 1/R over the volume: half the sum over the faces of the
      // signed distance of the face plane from the point times its integral.
      double volume = 0.5 * ((a - u) * Iu[1] + (a + u) * Iu[0] + (b - v) * Iv[1] + (b + v) * Iv[0] +
                             (h - w) * Iw[1] + (h + w) * Iw[0]);
      az = kappa * volume;
    }
    // The derivative of the volume integral along an axis is the integral over its lower face less
    // that over its upper face. bu is the derivative of A along v, and bv is minus that along u;
    // the end faces Iw are not needed, as A has no part across the axis.
    if (param->want_B) {
      bu = -kappa * (Iv[1] - Iv[0]);
      bv = kappa * (Iu[1] - Iu[0]);
    }
  }
  if (param->want_A)
    for (int i = 0; i < 3; ++i) A[i] = az * el->axis_n[i];
  if (param->want_B)
    for (int i = 0; i < 3; ++i) B[i] = bu * el->axis_u[i] + bv * el->axis_v[i];
}

namespace {

// A or B (want_A 1 or 0) of a bar of rectangular section, by the closed-form
// kernel or the numerical one; the other output is scratch.
void gce_field(const gce_element *e, double *point, int want_A, double *A, double *B) {
  // The closed form uses the frame stored by SetGCE, while the numerical kernel gets the raw end
  // points and width vectors.
  if (integral_method == 0) {
    field_param param{};
    param.want_A = want_A;
    param.want_B = !want_A;
    field_GCE(e, point, A, B, &param);
    return;
  }
  // The order is fixed: start point, both width vectors, then the end point and the current.
  double block[13] = {e->start_point[0], e->start_point[1], e->start_point[2], e->width1[0], e->width1[1],
                      e->width1[2],      e->width2[0],      e->width2[1],      e->width2[2], e->end_point[0],
                      e->end_point[1],   e->end_point[2],   e->current};
  int IA = want_A, IB = !want_A;
  fldgce_(point, block, &IA, &IB, A, B);
}

// A or B of a filament.
void fgce_field(const fgce_element *e, double *point, int want_A, double *A, double *B) {
  // Same layout as the filament block in field_GCE. integral_method has no influence here.
  double block[7] = {e->start_point[0], e->start_point[1], e->start_point[2], e->end_point[0],
                     e->end_point[1],   e->end_point[2],   e->current};
  int IA = want_A, IB = !want_A;
  fldfgce_(point, block, &IA, &IB, A, B);
}

}  // namespace

void gce_element::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double scratch[3];
  gce_field(this, point, 1, result, scratch);
}

void gce_element::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double scratch[3];
  gce_field(this, point, 0, scratch, result);
}

void fgce_element::A_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double scratch[3];
  fgce_field(this, point, 1, result, scratch);
}

void fgce_element::B_Field(double *point, double *result, _FIELD_PARAMETER *) const {
  double scratch[3];
  fgce_field(this, point, 0, scratch, result);
}
