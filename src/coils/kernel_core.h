// Closed forms of the straight conductors shared by the closed-form and the
// integral-method kernels.
#pragma once
#include <atomic>
#include <cmath>

#include "coils/field_param.h"

// Components of a unit frame vector below 1e-7 set to 0, so that axis-aligned
// frames are exact.
inline void clean_small(double *e) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(e[i]) < 1e-7) e[i] = 0.0;
}

// The frame of an arc conductor: turned by alpha about z, then by beta about
// the turned x axis. to_arc_frame takes a point into it, from_arc_frame turns
// a field vector back.
struct arc_frame {
  double ca, sa, cb, sb;
  bool turned;
};

inline arc_frame make_frame(double alpha, double beta) {
  arc_frame f{std::cos(alpha), std::sin(alpha), std::cos(beta), std::sin(beta),
              alpha != 0.0 || beta != 0.0};
  return f;
}

inline void to_arc_frame(const arc_frame &f, const double *x, double *xp) {
  if (!f.turned) {
    xp[0] = x[0];
    xp[1] = x[1];
    xp[2] = x[2];
    return;
  }
  double g = x[0] * f.sa - x[1] * f.ca;
  xp[0] = x[0] * f.ca + x[1] * f.sa;
  xp[1] = x[2] * f.sb - g * f.cb;
  xp[2] = x[2] * f.cb + g * f.sb;
}

inline void from_arc_frame(const arc_frame &f, double *v) {
  if (!f.turned) return;
  double t = f.cb * v[1] - f.sb * v[2];
  double x = f.ca * v[0] - f.sa * t;
  double y = f.sa * v[0] + f.ca * t;
  double z = f.sb * v[1] + f.cb * v[2];
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Volume integral of 1/R over the box [-a, a] x [-b, b] x [-h, h] seen from the
// point (u, v, w) of the bar frame. With kappa = mu0 J / (4 pi) the bar's field
// is A = -kappa sigma e3 and B = kappa (bu e1 + bv e2). sigma is formed when
// want_A is set, bu and bv when want_B is set (by merged logarithms when
// want_A is clear). Terms whose denominators vanish (below 1e-50) are dropped.
void bar_box_field(double u, double v, double w, double a, double b, double h, int want_A,
                   int want_B, double *sigma, double *bu, double *bv);

// Filament along e3 from w = -L/2 to L/2, seen from (u, v, w) with z1 = w - L/2,
// z2 = w + L/2; mu = 1e-7 x current. A = az e3, B = bu e1 + bv e2.
void bar_filament_field(double u, double v, double z1, double z2, double L, double mu,
                        int want_A, int want_B, double *az, double *bu, double *bv);

// Once-only note of a kernel: the first caller that turns the flag from 0 to 1
// writes text to the print-out file and the check file.
void coil_kernel_note(std::atomic<int> &flag, const char *text);

// Filament-arc terms of the stretch whose amplitudes are psi1, psi2 (psi =
// (theta - pi) / 2), given F and E of the stretch at parameter k2: adds the
// potential (want_A) and the flux density (want_B) in sum units of the section
// area p->area, times f (2 for half of a symmetric range, whose odd components
// are then skipped). Below eps_k2 the small-modulus forms apply. A point on the
// filament itself (F or E not finite) adds nothing.
void arc_line_sum(double k2, double F, double E, double psi1, double psi2, const field_param *p,
                  double f, int half, int want_A, int want_B, double eps_k2, field_sum *sum);
