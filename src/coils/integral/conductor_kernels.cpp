// Integral-method kernels of the straight bar, the straight filament, the arc
// conductor and the arc filament.
#include <cmath>

#include "coils/arc_integration.h"
#include "coils/integral/integral_method.h"
#include "coils/kernel_core.h"
#include "core/vector.h"

namespace {

// Computes the vector potential and flux density of straight bars, circular arcs and their
// filaments at one point. Each conductor is taken into a local frame, where its distance from the
// point selects a filament formula or the full section; a conductor without section goes to its
// filament routine. For arcs, set_up_arc supplies the relative geometry, the kernels accumulate
// into a zeroed work record, and write_arc_output scales the sums and turns them back to global
// axes.
inline double shrink(double x, double rel, double cap) { return x - std::fmin(cap, rel * x); }

// Frame of a bar block: e1, e2 from W1, W2 and the axis in frame[6..8]; the
// unshrunk half widths.
void bar_frame(const double *block, double frame[9], double *a0, double *b0) {
  const double *n = frame + 6, *w1 = block + 3, *w2 = block + 6;
  // The axis n must already be a unit vector. Only the part of W1 normal to it counts: n = (0,0,1)
  // and W1 = (3,0,1) give a0 = 3 and e1 = (1,0,0), and W2 = (1,2,0) then gives b0 = 2. A W1
  // parallel to the axis leaves e1, e2 and both half widths zero.
  double along = scalar_product(w1, n);
  double w[3] = {w1[0] - along * n[0], w1[1] - along * n[1], w1[2] - along * n[2]};
  *a0 = std::sqrt(scalar_product(w, w));
  for (int i = 0; i < 3; ++i) frame[i] = *a0 > 0.0 ? w[i] / *a0 : 0.0;
  vector_product(n, frame, frame + 3);
  *b0 = std::fabs(scalar_product(w2, frame + 3));
  clean_small(frame);
  clean_small(frame + 3);
}

// Shared set-up of fldarc_ and fldfarc_: the point in cylindrical position
// about the arc, the relative end angles and the closest squared distance.
struct arc_setup {
  arc_frame t;
  // c and s are the cosine and sine of the point's azimuth; a and b are the arc's end angles
  // measured from that azimuth, so the point always sits at theta = 0.
  double rho, zeta, c, s, a, b, dist2;
};

arc_setup set_up_arc(const double *point, const double *block) {
  arc_setup u;
  double alpha = block[4], beta = block[5];
  u.t = make_frame(alpha, beta);
  double q[3] = {point[0] - block[0], point[1] - block[1], point[2] - block[2]}, x[3];
  to_arc_frame(u.t, q, x);
  double rho2 = x[0] * x[0] + x[1] * x[1], phi = 0.0;
  u.rho = 0.0;
  u.c = 1.0;
  u.s = 0.0;
  u.zeta = x[2];
  // A point closer to the axis than 1e-5 of its axial offset counts as on the axis, with rho
  // exactly 0 and azimuth 0; callers test rho against 0 to choose the axis formula.
  if (rho2 > 1e-10 * x[2] * x[2]) {
    phi = std::atan2(x[1], x[0]);
    u.rho = std::sqrt(rho2);
    u.c = x[0] / u.rho;
    u.s = x[1] / u.rho;
  }
  u.a = block[6] - phi;
  u.b = block[7] - phi;
  // At most one full turn is added or removed to bring the arc near theta = 0. Ends at -340 and
  // -270 degrees become 20 and 90.
  if (u.b < -(SP_PI - SP_MILLI)) {
    u.a += SP_TWO_PI;
    u.b += SP_TWO_PI;
  } else if (u.a > SP_PI - SP_MILLI) {
    u.a -= SP_TWO_PI;
    u.b -= SP_TWO_PI;
  }
  // Ends within a milliradian of the point's meridian become exactly 0, because fldarc_ compares
  // sub-arc ends with 0.
  if (std::fabs(u.a) < SP_MILLI) u.a = 0.0;
  if (std::fabs(u.b) < SP_MILLI) u.b = 0.0;
  double R = block[3];
  // This is the distance within the meridian plane, valid if the arc crosses theta = 0. Otherwise
  // the nearer end adds its chord term: R = rho = 1, zeta = 0 and ends at 60 and 90 degrees add 2
  // (1 - 0.5) = 1.
  u.dist2 = (R - u.rho) * (R - u.rho) + u.zeta * u.zeta;
  // The meridian may also be reached at 2 pi by an arc of more than half a turn.
  if (u.a * u.b >= 0.0 && !((u.a - SP_TWO_PI) * (u.b - SP_TWO_PI) < 0.0))
    u.dist2 += 2.0 * R * u.rho * (1.0 - std::fmax(std::cos(u.a), std::cos(u.b)));
  return u;
}

void write_arc_output(const arc_setup &u, const field_sum &sum, double kappa, int IA, int IB,
                      double *A, double *B) {
  if (IB) {
    B[0] = kappa * (sum.B_r * u.c - sum.B_phi * u.s);
    B[1] = kappa * (sum.B_r * u.s + sum.B_phi * u.c);
    B[2] = kappa * sum.B_z;
    from_arc_frame(u.t, B);
  }
  if (IA) {
    A[0] = kappa * (sum.A_r * u.c - sum.A_phi * u.s);
    A[1] = kappa * (sum.A_r * u.s + sum.A_phi * u.c);
    // The current of an arc runs in its own plane, so A has no axial part.
    A[2] = 0.0;
    from_arc_frame(u.t, A);
  }
}

void negate(int IA, int IB, double *A, double *B) {
  for (int i = 0; i < 3; ++i) {
    if (IA) A[i] = -A[i];
    if (IB) B[i] = -B[i];
  }
}

}  // namespace

void lnxsc_(double *block, double frame[9], double *a, double *b) {
  double a0, b0;
  bar_frame(block, frame, &a0, &b0);
  *a = shrink(a0, 0.001, 1e-6);
  *b = shrink(b0, 0.001, 1e-6);
}

void fldfgce_(double *point, double *block, int *IA, int *IB, double *A, double *B) {
  double d[3] = {block[3] - block[0], block[4] - block[1], block[5] - block[2]};
  double L = std::sqrt(scalar_product(d, d));
  // A zero length leaves n at zero; r2 then vanishes and the guards below return zero for both A
  // and B.
  double n[3] = {0.0, 0.0, 0.0};
  if (L > 0.0)
    for (int i = 0; i < 3; ++i) n[i] = d[i] / L;
  double q[3], c[3];
  for (int i = 0; i < 3; ++i) q[i] = point[i] - 0.5 * (block[i] + block[i + 3]);
  double s = scalar_product(n, q);
  vector_product(n, q, c);
  double hm = s - 0.5 * L, hp = s + 0.5 * L, r2 = scalar_product(c, c);
  double Rp = std::sqrt(hp * hp + r2), Rm = std::sqrt(hm * hm + r2);
  double t = 1e-20 * 0.5 * L, mu = 1e-7 * block[6];
  // Here the value 5 suppresses A, and any other value, 0 included, writes it.
  if (*IA != 5) {
    // h + R for h < 0 and R - h for h > 0 formed without cancellation.
    double hm_Rm = hm < 0.0 ? r2 / (Rm - hm) : hm + Rm;
    double Rp_hp = hp > 0.0 ? r2 / (Rp + hp) : Rp - hp;
    double value = 0.0;
    if (s > 0.0) {
      // On the filament itself the denominator is 0 and A is set to zero instead of infinity; on
      // the axis beyond an end it stays positive and A is finite. With L = 2 and the point at
      // distance 1 from the middle, the other branch gives ln(2.4142 / 0.4142) = 1.763 times mu.
      if (hm_Rm >= t && hm_Rm > 0.0) value = mu * std::log((hp + Rp) / hm_Rm);
    } else {
      if (Rp_hp >= t && Rp_hp > 0.0) value = mu * std::log((Rm - hm) / Rp_hp);
    }
    for (int i = 0; i < 3; ++i) A[i] = value * n[i];
  }
  if (*IB == 1) {
    double f = (std::sqrt(r2) < t || r2 == 0.0) ? 0.0 : (hp / Rp - hm / Rm) * mu / r2;
    for (int i = 0; i < 3; ++i) B[i] = f * c[i];
  } else {
    // When B is not requested, the array still receives the unscaled vector n x q, so B must
    // always point to storage.
    for (int i = 0; i < 3; ++i) B[i] = c[i];
  }
}

void fldgce_(double *point, double *block, int *IA, int *IB, double *A, double *B) {
  double frame[9];
  double d[3] = {block[9] - block[0], block[10] - block[1], block[11] - block[2]};
  double L = std::sqrt(scalar_product(d, d));
  if (!(L > 0.0)) {  // no bar: no field
    for (int i = 0; i < 3; ++i) {
      if (*IA) A[i] = 0.0;
      if (*IB) B[i] = 0.0;
    }
    return;
  }
  for (int i = 0; i < 3; ++i) frame[6 + i] = d[i] / L;
  double a0, b0;
  bar_frame(block, frame, &a0, &b0);
  clean_small(frame + 6);
  const double *e1 = frame, *e2 = frame + 3, *n = frame + 6;
  double q[3];
  for (int i = 0; i < 3; ++i) q[i] = point[i] - 0.5 * (block[i] + block[9 + i]);
  double u = scalar_product(q, e1), v = scalar_product(q, e2), w = scalar_product(q, n);
  double az = 0.0, bu = 0.0, bv = 0.0;
  if (!(a0 > 0.0 && b0 > 0.0)) {
    // A bar without section is its axis filament.
    double filament[7] = {block[0], block[1], block[2], block[9], block[10], block[11], block[12]};
    double As[3], Bs[3];
    // Both results go to local arrays, since fldfgce_ reads its flags differently and would write
    // B even when the caller did not ask for it.
    int ia = 1, ib = 1;
    fldfgce_(point, filament, &ia, &ib, As, Bs);
    for (int i = 0; i < 3; ++i) {
      if (*IA) A[i] = As[i];
      if (*IB) B[i] = Bs[i];
    }
    return;
  } else {
    // The integrated section is slightly smaller than the nominal one, so a point on a nominal
    // face keeps a non-zero offset from the integrated face. A half width of 0.01 loses the cap of
    // 1e-6, one of 1e-4 loses 1e-7.
    double a = shrink(a0, 0.001, 1e-6), b = shrink(b0, 0.001, 1e-6);
    double h = shrink(0.5 * L, 0.001, 1e-6);
    double z1 = w - h, z2 = w + h;
    double rho2 = u * u + v * v;
    double R1 = std::sqrt(rho2 + z1 * z1), R2 = std::sqrt(rho2 + z2 * z2);
    // Distance to the nearest point of the axis segment: perpendicular beside the bar, to an end
    // point beyond it. With h = 1 and u = v = 0, w = 4 gives z1 = 3 and dist = 3.
    double dist;
    if (R1 == 0.0)
      dist = R1;
    else if (R2 == 0.0)
      dist = R2;
    else if (z2 > 0.0)
      dist = z1 < 0.0 ? std::sqrt(std::fmax(0.0, R2 * R2 - z2 * z2)) : R1;
    else
      dist = R2;
    if (dist >= 1000.0 * std::fmax(a, b)) {
      bar_filament_field(u, v, z1, z2, L, 1e-7 * block[12], *IA != 0, *IB != 0, &az, &bu, &bv);
    } else {
      // The current density uses the shrunk section, so the total current is unchanged.
      double kappa = 1e-7 * block[12] / (4.0 * a * b), sigma = 0.0;
      bar_box_field(u, v, w, a, b, h, *IA != 0, *IB != 0, &sigma, &bu, &bv);
      az = -kappa * sigma;
      bu *= kappa;
      bv *= kappa;
    }
  }
  if (*IB)
    for (int i = 0; i < 3; ++i) B[i] = bu * e1[i] + bv * e2[i];
  if (*IA)
    for (int i = 0; i < 3; ++i) A[i] = az * n[i];
}

void fldfarc_(double *point, double *block, int *IA, int *IB, double *A, double *B) {
  if (block[7] < block[6]) {  // PHI2 < PHI1: the reversed arc, current reversed
    // The swap is made on a copy, leaving the caller's block intact, and the ordered angles stop
    // the recursion after one step.
    double swapped[9];
    for (int i = 0; i < 9; ++i) swapped[i] = block[i];
    swapped[6] = block[7];
    swapped[7] = block[6];
    fldfarc_(point, swapped, IA, IB, A, B);
    negate(*IA, *IB, A, B);
    return;
  }
  arc_setup u = set_up_arc(point, block);
  arinc_ work{};
  work.first = *IB ? 1 : 4;
  work.last = *IA ? 5 : 3;
  double R = block[3];
  // A section area of 1 makes the density equal to the current, so kappa below needs no division
  // by an area.
  set_ring_geometry(&work.geometry, u.rho, u.zeta, R, 1.0);
  double tiny = 1e-10 * R;
  // Within 1e-10 R of the filament nothing is added and the field comes out as zero.
  if (u.dist2 > tiny * tiny) arcfil_(&u.a, &u.b, &work);
  write_arc_output(u, work.sums, 1e-7 * block[8], *IA, *IB, A, B);
}

void fldarc_(double *point, double *block, int *IA, int *IB, double *A, double *B) {
  if (block[7] < block[6]) {
    double swapped[11];
    for (int i = 0; i < 11; ++i) swapped[i] = block[i];
    swapped[6] = block[7];
    swapped[7] = block[6];
    fldarc_(point, swapped, IA, IB, A, B);
    negate(*IA, *IB, A, B);
    return;
  }
  if (!(block[8] > 0.0 && block[9] > 0.0)) {
    // An arc without section is its centre-line filament.
    double filament[9] = {block[0], block[1], block[2], block[3], block[4],
                          block[5], block[6], block[7], block[10]};
    fldfarc_(point, filament, IA, IB, A, B);
    return;
  }
  arinc_ work{};
  work.first = *IB ? 1 : 4;
  work.last = *IA ? 5 : 3;
  double Lw = shrink(block[8], 0.01, 1e-5), Mw = shrink(block[9], 0.01, 1e-5);
  double hz = 0.5 * Lw, hr = 0.5 * Mw;
  double kappa = 1e-7 * block[10] / (Lw * Mw);
  arc_setup u = set_up_arc(point, block);
  double R = block[3];
  field_param *p = &work.geometry;
  set_ring_geometry(p, u.rho, u.zeta, R, 4.0 * hr * hz);
  double far = 100.0 * std::fmax(hr, hz), far2 = far * far;
  field_sum &sum = work.sums;
  if (u.dist2 >= far2 && u.rho != 0.0) {
    arcfil_(&u.a, &u.b, &work);
  } else if (u.rho != 0.0) {
    set_section_bounds(p, Mw, Lw);
    int sym = 0;
    double l = u.b - u.a;
    // Sub-arcs span at most about a quarter turn: 200 degrees gives 2 whole quarters and a
    // remainder, hence 3 steps of 66.7 degrees. Even a zero span keeps n = 1, which avoids a
    // division by zero.
    int n = static_cast<int>(l / SP_HALF_PI);
    if (std::fabs(l - n * SP_HALF_PI) > SP_SUBARC_TOL) ++n;
    if (n < 1) n = 1;
    double step = l / n;
    double deg2 = SP_TWO_DEGREES, m2 = -SP_TWO_DEGREES, zero = 0.0;
    for (int i = 0; i < n; ++i) {
      // The last sub-arc ends at u.b itself, so rounding in the steps cannot move an end that was
      // set to exactly 0.
      double s = u.a + i * step, e = (i + 1 == n) ? u.b : u.a + (i + 1) * step;
      // A sub-arc across the meridian at 2 pi is taken as one across 0.
      if ((s - SP_TWO_PI) * (e - SP_TWO_PI) < 0.0) {
        s -= SP_TWO_PI;
        e -= SP_TWO_PI;
      }
      if (s != 0.0 && s * e > 0.0) {
        // Each sub-arc clear of the meridian is judged by its own nearest end, so remote parts of
        // a nearby arc can still use the filament formula.
        double d2 = p->two_r_rho * (1.0 - std::fmax(std::cos(s), std::cos(e))) + p->d_sq;
        if (d2 >= far2)
          arcfil_(&s, &e, &work);
        else
          arcint_(&s, &e, &sym, &work);
      } else if (s != 0.0) {
        // The integrand is steepest around theta = 0 for a close point, so a crossing sub-arc is
        // split there and at 2 degrees either side: -30..40 becomes -30..-2, -2..0, 0..2 and
        // 2..40.
        if (s < m2) arcint_(&s, &m2, &sym, &work);
        double lo = std::fmax(s, m2);
        arcint_(&lo, &zero, &sym, &work);
        if (e != 0.0) {
          double hi = std::fmin(e, deg2);
          arcint_(&zero, &hi, &sym, &work);
          if (e > deg2) arcint_(&deg2, &e, &sym, &work);
        }
      } else {
        double hi = std::fmin(e, deg2);
        arcint_(&zero, &hi, &sym, &work);
        if (e > deg2) arcint_(&deg2, &e, &sym, &work);
      }
    }
  } else {
    // On the axis: closed form with the shrunk section.
    double r1 = R - hr, r2 = R + hr, z1 = u.zeta - hz, z2 = u.zeta + hz;
    auto Q = [](double r, double z) { return std::sqrt(r * r + z * z); };
    double ds = std::sin(u.b) - std::sin(u.a), dc = std::cos(u.a) - std::cos(u.b);
    double D8 = Q(r2, z2) - Q(r1, z2), D16 = Q(r2, z1) - Q(r1, z1);
    if (*IA) {
      double l2 = std::log((Q(r2, z1) + z1) / (Q(r2, z2) + z2));
      // With o equal to minus twice the section integral of r/Q, the angular factors ds and dc
      // give A directly. They vanish for a full turn, leaving only B_z.
      double l1 = r1 > 0.0 ? std::log((Q(r1, z1) + z1) / (Q(r1, z2) + z2)) : 0.0;
      double o = z1 * D16 - z2 * D8 + r2 * r2 * l2 - r1 * r1 * l1;
      sum.A_r = 0.5 * dc * o;
      sum.A_phi = -0.5 * ds * o;
    }
    if (*IB) {
      sum.B_r = ds * (D16 - D8);
      sum.B_phi = dc * (D16 - D8);
      sum.B_z = (u.b - u.a) * (z2 * std::log((r2 + Q(r2, z2)) / (r1 + Q(r1, z2))) -
                               z1 * std::log((r2 + Q(r2, z1)) / (r1 + Q(r1, z1))));
    }
  }
  write_arc_output(u, sum, kappa, *IA, *IB, A, B);
}
