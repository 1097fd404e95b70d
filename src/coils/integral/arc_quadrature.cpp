// Angular quadrature and filament arcs of the integral-method kernels.
#include <cmath>

#include "coils/arc_integration.h"
#include "coils/elliptic_integral.h"
#include "coils/integral/integral_method.h"
#include "coils/kernel_core.h"
#include "elements/adaptive_quadrature.h"

namespace {

// Integrates the field of a circular arc over its angle and adds the result to the sums in the
// caller's work record. arcint_ does it by adaptive quadrature, with a callback that evaluates
// arcfcn_ and packs the wanted component range; arcfil_ uses the filament formula, fed by the
// elliptic integral differences from elint_. Geometry and component range must be set beforehand.
// Both routines add, so the sums must start at zero and neighbouring stretches can be accumulated
// call by call.
bool wants_B(const arinc_ *w) { return w->first == 1; }

void arcint_integrand(double theta, double *values, void *data) {
  arinc_ *w = static_cast<arinc_ *>(data);
  double all[5];
  int sym = w->geometry.symmetric;
  arcfcn_(&theta, all, &sym, w);
  for (int c = w->first; c <= w->last; ++c) values[c - w->first] = all[c - 1];
}

// Complete K and E for elint_ (the point on the filament: K counts as 13).
void complete(double k2, double kp2, double *K, double *E) {
  if (kp2 == 0.0 || k2 >= 1.0) {
    *K = 13.0;
    *E = 1.0;
    return;
  }
  ell_fe(1.5707963267949, k2, K, E);
}

// F and E at one amplitude with the reduction to the remainder about a
// multiple of pi.
void amplitude(double psi, double k2, double kp2, double K, double Ec, double *F, double *E) {
  if (psi == 0.0) {
    *F = *E = 0.0;
    return;
  }
  double sigma = psi < 0.0 ? -1.0 : 1.0, x = std::fabs(psi);
  // The offset just above 0.5 sends x = pi/2 to n = 1 with r near -pi/2, which the half-period
  // test below turns into 2 - 1 = 1 half period, so F = K.
  long n = static_cast<long>(x / SP_PI + 0.5000050067901611);
  double r = x - n * SP_PI;
  double halves = 2.0 * n;
  // A remainder at a half period (either side) counts as that half period,
  // where F of the remainder has no finite value on the filament (k' = 0).
  if (std::fabs(r - SP_HALF_PI) <= 5e-5) {
    halves += 1.0;
    r = 0.0;
  } else if (std::fabs(r + SP_HALF_PI) <= 5e-5) {
    halves -= 1.0;
    r = 0.0;
  }
  double Fr = 0.0, Er = 0.0;
  if (r != 0.0) {
    if (kp2 == 0.0 || k2 >= 1.0) {
      // Closed forms for k = 1; the logarithm would diverge at r = -pi/2 and +pi/2, which the
      // tolerance above has already removed.
      Fr = std::log(std::tan(0.5 * (r + SP_HALF_PI)));
      Er = std::sin(r);
    } else {
      ell_fe(r, k2, &Fr, &Er);
    }
  }
  *F = sigma * (halves * K + Fr);
  *E = sigma * (halves * Ec + Er);
}

}  // namespace

void arcfcn_(double *theta, double values[5], int *symmetric, arinc_ *work) {
  for (int c = work->first; c <= work->last; ++c) values[c - 1] = 0.0;
  int sym = *symmetric ? 1 : 0;
  int want_B = wants_B(work);
  int want_A = sym ? (work->last == 3) : (work->last == 5);
  double v[5];
  int n = arc_integrand_values(*theta, &work->geometry, want_A, want_B, sym, v);
  // The values in v are packed with B before A, so A alone starts at its own component: index 2
  // for a loop, index 3 for an arc.
  int first_slot = want_B ? 0 : (sym ? 2 : 3);
  for (int k = 0; k < n; ++k) values[first_slot + k] = v[k];
}

void arcint_(double *theta_a, double *theta_b, int *symmetric, arinc_ *work) {
  const double epsarc = 1e-5;
  int n = work->last - work->first + 1;
  // With neither A nor B wanted the range is 4..3, n is 0 and the sums stay as they are.
  if (n <= 0) return;
  work->geometry.symmetric = *symmetric ? 1 : 0;
  double scratch[131 * 5], I[5], comp[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  adaptive_1D_integration(n, arcint_integrand, *theta_a, *theta_b, epsarc, I, scratch, work);
  for (int c = work->first; c <= work->last; ++c) comp[c - 1] = I[c - work->first];
  field_sum &s = work->sums;
  bool want_B = wants_B(work);
  if (*symmetric) {
    if (want_B) {
      s.B_r += comp[0];
      s.B_z += comp[1];
    }
    if (work->last == 3) s.A_phi -= comp[2];
  } else {
    if (want_B) {
      s.B_r += comp[0];
      s.B_phi += comp[1];
      s.B_z += comp[2];
    }
    if (work->last == 5) {
      s.A_r += comp[3];
      s.A_phi -= comp[4];
    }
  }
}

void elint_(double eicom[6]) {
  double k2 = eicom[0], kp2 = eicom[1];
  double K, E;
  complete(k2, kp2, &K, &E);
  double F1, E1, F2, E2;
  amplitude(eicom[2], k2, kp2, K, E, &F1, &E1);
  amplitude(eicom[3], k2, kp2, K, E, &F2, &E2);
  eicom[4] = F2 - F1;
  eicom[5] = E2 - E1;
}

void arcfil_(double *theta1, double *theta2, arinc_ *work) {
  field_param *p = &work->geometry;
  // D2 is the squared distance to the farthest point of the full circle. With psi = (theta - pi)/2
  // the squared distance at theta is D2 (1 - k^2 sin^2 psi), so the nearest point, theta = 0, lies
  // at psi = -pi/2. k'^2 is formed from d_sq, not as 1 - k^2, which would cancel close to the
  // filament.
  double D2 = (p->rho + p->r) * (p->rho + p->r) + p->zeta_sq;
  double eicom[6] = {2.0 * p->two_r_rho / D2, p->d_sq / D2, 0.5 * (*theta1 - SP_PI),
                     0.5 * (*theta2 - SP_PI), 0.0, 0.0};
  elint_(eicom);
  int want_A = work->last == 5 || work->first == 3;
  arc_line_sum(eicom[0], eicom[4], eicom[5], eicom[2], eicom[3], p, 1.0, 0, want_A, 1,
               elipcm_[0], &work->sums);
}
