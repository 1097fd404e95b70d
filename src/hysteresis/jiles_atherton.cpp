/*
 * Integrates a hysteresis law in small explicit steps of flux density and derives field strength,
 * tangent and energy from it. Both evaluation routines copy the point's memory into a working
 * J_A_field through J_A_substeps, run J_A_advance that many times and read H from the result.
 * Magnetization is not stored: each step recovers it from B and H. The memory is shared state
 * between calls, so a trial evaluation must leave it alone and only an accepted one may write it
 * back.
 */
#include "hysteresis/jiles_atherton.h"

#include <cmath>

#include "core/coordinate.h"
#include "core/files.h"
#include "core/kav_io.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;
constexpr double INV_MU0 = 795774.7154594767;
constexpr double SMALL = 0.001;  // below this |He|/a the Langevin function is taken as its slope at 0

// The sub-step count of a path of length d: trunc(d / dB_cal + 1), bounded
// so that a wild iterate cannot overflow the count.
int substep_count(double d, double dB_cal) {
  // For d = 0.025 and dB_cal = 0.01 this is 3.5, hence 3 steps of about 0.0083. The added 1 keeps
  // the count at 1 or more, so the caller can divide by it.
  const double n = d / dB_cal + 1.0;
  // The negated test also catches NaN, which would make the integer conversion undefined; NaN
  // yields 1 step.
  if (!(n < 1e9)) return n >= 1e9 ? 1000000000 : 1;
  return static_cast<int>(n);
}

}  // namespace

// Undefined at x = 0, where both terms are infinite, and inexact close to it, where they cancel.
// J_A_advance switches to the slope 1/3 before that happens.
double langevin(double x) { return 1.0 / std::tanh(x) - 1.0 / x; }

double dLangevin(double x) {
  const double t = std::tanh(x);
  return 1.0 - 1.0 / (t * t) + 1.0 / (x * x);
}

void read_J_A_Model(J_A_2D_parameter *p) {
  _FFILE *f = ffile_control_input;
  int coord = 0;
  double myuz = 0.0, db = 0.0;
  KavIO::readInputFile(
      f, "* COORD_ID  *  MYUZ  *  DB_CAL \n", "%d %lf %lf",
      [&] { return coord >= 0 && myuz >= 1.0 && db > 0.0 && KavIO::allFinite({myuz, db}); }, &coord, &myuz, &db);
  p->coordinate = coordinate_pointer(coord);
  // The card gives a relative permeability; the model keeps the absolute one.
  p->mu_z = myuz * MU0;
  p->dB_cal = db;
  // The model divides by a and k, and its step matrix 1 + (1 - alpha) N
  // stays regular only for alpha below 1; c is a fraction.
  double ms, k, c, a, alpha;
  // Captured by reference, so the one test serves both axis cards, which are read into the same
  // variables.
  auto axis_ok = [&] {
    return KavIO::allFinite({ms, k, c, a, alpha}) && ms >= 0.0 && k > 0.0 && c >= 0.0 && c <= 1.0 && a > 0.0 &&
           alpha >= 0.0 && alpha < 1.0;
  };
  KavIO::readInputFile(f, "*X*  MS   *  K  *  C *  A    *   ALPHA *\n", "%lf %lf %lf %lf  %lf", axis_ok, &ms, &k, &c,
                       &a, &alpha);
  // Must be copied out before the Y card overwrites the shared variables.
  p->Ms_x = ms, p->k_x = k, p->c_x = c, p->a_x = a, p->alpha_x = alpha;
  KavIO::readInputFile(f, "*Y*  MS   *  K  *  C *  A    *   ALPHA *\n", "%lf %lf %lf %lf  %lf", axis_ok, &ms, &k, &c,
                       &a, &alpha);
  p->Ms_y = ms, p->k_y = k, p->c_y = c, p->a_y = a, p->alpha_y = alpha;
}

void J_A_advance(const J_A_2D_parameter *p, J_A_field *f, J_A_dMdB *g) {
  // M follows from B = mu0 (H + M). It has to be taken before B and H are moved below.
  const double Mx = f->B_x * INV_MU0 - f->H_x, My = f->B_y * INV_MU0 - f->H_y;
  const double Hex = f->H_x + p->alpha_x * Mx, Hey = f->H_y + p->alpha_y * My;
  const double He = std::sqrt(Hex * Hex + Hey * Hey);
  double Manx, Many, chix, chiy;
  // If either axis is in the small range, both use L(x) = x/3. This also covers He = 0, where the
  // direction Hex/He does not exist.
  if (He / p->a_x < SMALL || He / p->a_y < SMALL) {
    Manx = p->Ms_x * Hex / (3.0 * p->a_x), Many = p->Ms_y * Hey / (3.0 * p->a_y);
    chix = p->Ms_x / (3.0 * p->a_x), chiy = p->Ms_y / (3.0 * p->a_y);
  } else {
    const double xx = He / p->a_x, xy = He / p->a_y, ex = Hex / He, ey = Hey / He;
    const double Lx = langevin(xx), Ly = langevin(xy);
    Manx = p->Ms_x * Lx * ex, Many = p->Ms_y * Ly * ey;
    // Derivative of Ms L(He/a) Hex/He with respect to Hex: the first term is the change in length,
    // the second the change in direction. The cross derivatives are left out.
    chix = p->Ms_x / p->a_x * dLangevin(xx) * ex * ex + p->Ms_x * Lx * (1.0 - ex * ex) / He;
    chiy = p->Ms_y / p->a_y * dLangevin(xy) * ey * ey + p->Ms_y * Ly * (1.0 - ey * ey) / He;
  }
  const double ux = (Manx - Mx) / p->k_x, uy = (Many - My) / p->k_y;
  const double u = std::sqrt(ux * ux + uy * uy);
  double Gxx = 0, Gxy = 0, Gyx = 0, Gyy = 0, dMx = 0, dMy = 0, t = 0;
  if (u != 0.0) {
    // N is the susceptibility dM/dHe: an irreversible part u u^T/|u| plus the reversible c chi on
    // the diagonal.
    const double Nxx = ux * ux / u + p->c_x * chix, Nxy = ux * uy / u, Nyx = Nxy, Nyy = uy * uy / u + p->c_y * chiy;
    // From dM = N dHe and dHe = dB/mu0 - (1 - alpha) dM follows (1 + N (1 - alpha)) dM = N dB/mu0.
    // S holds the transpose of that matrix, since Sxy carries alpha_x, which is why Syx and not
    // Sxy appears in Gxx and Gxy.
    const double Sxx = 1.0 + (1.0 - p->alpha_x) * Nxx, Sxy = (1.0 - p->alpha_x) * Nxy;
    const double Syx = (1.0 - p->alpha_y) * Nyx, Syy = 1.0 + (1.0 - p->alpha_y) * Nyy;
    const double det = MU0 * (Sxx * Syy - Sxy * Syx);
    Gxx = (Syy * Nxx - Syx * Nyx) / det;
    Gxy = (Syy * Nxy - Syx * Nyy) / det;
    Gyx = (Sxx * Nyx - Sxy * Nxx) / det;
    Gyy = (Sxx * Nyy - Sxy * Nxy) / det;
    dMx = Gxx * f->dB_x + Gxy * f->dB_y;
    dMy = Gyx * f->dB_x + Gyy * f->dB_y;
    t = ux * (f->dB_x * INV_MU0 + p->alpha_x * dMx) + uy * (f->dB_y * INV_MU0 + p->alpha_y * dMy);
  }
  // t is still 0 when u is 0, so a state already on the anhysteretic curve comes here too. Only
  // the reversible part c chi remains and the axes decouple; with c = 0 the magnetization stands
  // still.
  if (t <= 0.0) {
    Gxx = p->c_x * chix / (MU0 * (1.0 + (1.0 - p->alpha_x) * p->c_x * chix));
    Gyy = p->c_y * chiy / (MU0 * (1.0 + (1.0 - p->alpha_y) * p->c_y * chiy));
    Gxy = Gyx = 0.0;
    dMx = Gxx * f->dB_x, dMy = Gyy * f->dB_y;
  }
  f->B_x += f->dB_x, f->B_y += f->dB_y;
  // H is rebuilt from the new B and M, so B = mu0 (H + M) holds after each step.
  f->H_x = f->B_x * INV_MU0 - (Mx + dMx);
  f->H_y = f->B_y * INV_MU0 - (My + dMy);
  g->G_xx = Gxx, g->G_xy = Gxy, g->G_yx = Gyx, g->G_yy = Gyy;
}

int J_A_substeps(const J_A_2D_parameter &p, const J_A_memory &q, const double b[3], J_A_field &f) {
  f.B_x = q.B_x, f.B_y = q.B_y, f.H_x = q.H_x, f.H_y = q.H_y;
  const double Dx = b[0] - q.B_x, Dy = b[1] - q.B_y;
  const double d = std::sqrt(Dx * Dx + Dy * Dy);
  const int n = substep_count(d, p.dB_cal);
  f.dB_x = Dx / n, f.dB_y = Dy / n;
  // An unchanged b needs no step, and the stored H is then returned as it is.
  return d != 0.0 ? n : 0;
}

void J_A_local_H_and_dHdB(const J_A_2D_parameter &p, J_A_memory &q, const double b[3], bool commit,
                          bool asymmetric, double H[3], double T[3][3]) {
  J_A_field f;
  J_A_dMdB g;
  const int n = J_A_substeps(p, q, b, f);
  for (int i = 0; i < n; ++i) J_A_advance(&p, &f, &g);
  // Only the in-plane state is committed; B_z and H_z belong to the energy evaluation.
  if (commit) q.B_x = f.B_x, q.B_y = f.B_y, q.H_x = f.H_x, q.H_y = f.H_y;
  H[0] = f.H_x, H[1] = f.H_y, H[2] = b[2] / p.mu_z;
  // The tangent: one more step in the same direction, its move discarded.
  J_A_field probe = f;
  // If b equals the stored B, the step is 0, t is 0 and the reversible tangent results.
  J_A_advance(&p, &probe, &g);
  // dH/dB = 1/mu0 - dM/dB, from H = B/mu0 - M.
  T[0][0] = INV_MU0 - g.G_xx;
  T[1][1] = INV_MU0 - g.G_yy;
  T[2][2] = 1.0 / p.mu_z;
  if (asymmetric) {
    T[0][1] = -g.G_xy, T[1][0] = -g.G_yx;
  } else {
    T[0][1] = T[1][0] = -(g.G_xy + g.G_yx) / 2.0;
  }
  T[0][2] = T[2][0] = T[1][2] = T[2][1] = 0.0;
}

void J_A_local_H_and_energy(const J_A_2D_parameter &p, J_A_memory &q, const double b[3], double H[3], double *w,
                            double *e) {
  J_A_field f;
  J_A_dMdB g;
  const int n = J_A_substeps(p, q, b, f);
  for (int i = 0; i < n; ++i) J_A_advance(&p, &f, &g);
  H[0] = f.H_x, H[1] = f.H_y, H[2] = b[2] / p.mu_z;
  // The frame turns B and H alike, so the sums are those of global components.
  const double Bo[3] = {q.B_x, q.B_y, q.B_z}, Ho[3] = {q.H_x, q.H_y, q.H_z};
  double co = 0.0, d = 0.0;
  for (int k = 0; k < 3; ++k) {
    // One trapezoid over the whole move, not over the sub-steps. From 0 to B = 1 and H = 100 it
    // gives co = 50 and d = 100, so the energy is 50. Taking the energy as d - co makes the two
    // add up exactly to the change of B·H.
    co += (b[k] + Bo[k]) / 2.0 * (H[k] - Ho[k]);
    d += b[k] * H[k] - Bo[k] * Ho[k];
  }
  *w = co;
  *e = d - co;
  q.B_x = f.B_x, q.B_y = f.B_y, q.H_x = f.H_x, q.H_y = f.H_y;
  q.B_z = b[2], q.H_z = b[2] / p.mu_z;
}
