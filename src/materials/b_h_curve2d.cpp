/*
 * Models a sheet whose in-plane H depends on both the size and the direction of B, with an
 * independent curve or constant permeability along its normal. Input tables given over the first
 * quadrant are converted once into H along B (Hr) and across B (Ht). Each evaluator turns B into
 * sheet axes, folds its angle into that quadrant, interpolates, restores the signs, adds the
 * normal axis and turns the result back to global axes. The law reader stores curve ids, while the
 * evaluators follow the law's curve pointers, so curve2D must be set before the first evaluation,
 * and curve_z too when a normal curve is used.
 */
#include "materials/b_h_curve2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "materials/b_h_curve.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_services.h"

_B_H_CURVE2D *b_h_curves2D = nullptr;

namespace {

constexpr double HALF_PI = 1.5707963267948966, PI = 3.141592653589793, DEGREE = 0.0174532925199433;

void check_text(const char *text) {
  if (check_file_open()) fputs(text, ffile_check->fp);
}

// One table of n_b rows of B and a value per direction; check(row, k, v)
// tests a direction value, the B column is 0 in row 0 and positive later.
template <class Check>
void read_table2D(_FFILE *f, _B_H_CURVE2D &c, const char *heading, double *Bcol, double **values, Check check) {
  check_text(heading);
  const int n = c.n_angles + 1;
  for (int j = 0; j < c.n_b; j++)
    for (int k = 0; k < n; k++) {
      double v = 0.0;
      KavIO::readNInputsFile(f, "", "%lf", [&] { return k == 0 ? (j == 0 ? v == 0.0 : v > 0.0) : check(j, v); }, n, k, v,
                             10, 11);
      if (k == 0) {
        // When Bcol is null the B column is still read and checked but dropped, so the rows of a
        // second table are paired by position with the B values of the first.
        if (Bcol != nullptr) Bcol[j] = v;
      } else {
        // Stored as values[direction][B row], so one direction's whole curve lies in one array, as
        // path_energy uses it.
        values[k - 1][j] = v;
      }
    }
}

double **rows(int n_angles, int n_b, const char *label, const char *row_label) {
  double **r = CALLOC_T<double *>(n_angles, label);
  for (int k = 0; k < n_angles; k++) r[k] = real_allocate(n_b, row_label);
  return r;
}

void listing(const _B_H_CURVE2D &c, const char *title, double **X) {
  if (!check_file_open()) return;
  FILE *fp = ffile_check->fp;
  fprintf(fp, "%s\t", title);
  // Column headings in degrees: with 4 directions they are 0, 30, 60 and 90.
  for (int k = 0; k < c.n_angles; k++) fprintf(fp, "%3.1e\t", k * 90.0 / (c.n_angles - 1));
  fputc('\n', fp);
  for (int j = 0; j < c.n_b; j++) {
    fprintf(fp, "%15.5e\t", c.B[j]);
    for (int k = 0; k < c.n_angles; k++) fprintf(fp, "%15.5e\t", X[k][j]);
    fputc('\n', fp);
  }
}

// Reads one curve in two passes over the same storage: Hr and Ht first hold the raw tables, then
// Hx and Hy in sheet axes, and finally the components along and across B. The evaluators expect
// the last form.
void read_one(_FFILE *f, _B_H_CURVE2D &c) {
  int id = 0, nb = 0, na = 0, type = 0;
  KavIO::readInputFile(f, "* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n", "%d %d %d %d",
                       [&] {
                         return id >= 1 && nb >= 2 && na >= 2 && (type == 0 || type == 1) &&
                                KavIO::countFits(f, "NO_B_DATA", nb) && KavIO::countFits(f, "NO_ANGLE_DATA", na);
                       },
                       &id, &nb, &na, &type);
  c.id = id, c.n_b = nb, c.n_angles = na;
  // Directions are evenly spaced from 0 to 90 degrees inclusive, so 4 of them are 30 degrees
  // apart. At least 2 are needed for a nonzero divisor.
  c.angle_step = HALF_PI / (na - 1);
  c.B = real_allocate(nb, "curve->B");
  c.Hr = rows(na, nb, "curve->Hr", "c->Hr[i]");
  c.Ht = rows(na, nb, "curve->Ht", "c->Ht[i]");
  // The first table into Hr, the second into Ht, projected below.
  if (type == 0) {
    read_table2D(f, c, "*  B(T)     * H_ROLLING(0deg)(A/m) **** H_ROLLING(90deg) *\n", c.B, c.Hr,
                 [](int j, double v) { return j == 0 ? v == 0.0 : v >= 0.0; });
    read_table2D(f, c, "*  B(T)     * H_TRANSVERSE(0deg)(A/m) **** H_TRANSVERSE(90deg) *\n", nullptr, c.Ht,
                 [](int j, double v) { return j == 0 ? v == 0.0 : true; });
  } else {
    read_table2D(f, c, "*  B(T)     * H_ABS(0deg)(A/m) **** H_ABS(90deg) *\n", c.B, c.Hr,
                 [](int j, double v) { return j == 0 ? v == 0.0 : v > 0.0; });
    read_table2D(f, c, "*  B(T)     * H_ANGLE(0deg)(A/m) **** H_ANGLE(90deg) *\n", nullptr, c.Ht,
                 [](int j, double v) { return j == 0 ? true : v >= 0.0 && v <= 90.0; });
    for (int k = 0; k < na; k++)
      for (int j = 0; j < nb; j++) {
        // Both values are copied before either array is overwritten. Magnitude 100 at 60 degrees
        // becomes Hx = 50, Hy = 86.6. In row 0 the angle has no meaning and any entry is accepted,
        // so H is set to zero.
        const double h = j == 0 ? 0.0 : c.Hr[k][j], a = j == 0 ? 0.0 : c.Ht[k][j] * DEGREE;
        c.Hr[k][j] = h * std::cos(a);
        c.Ht[k][j] = h * std::sin(a);
      }
  }
  // Hx, Hy into the components along and across B.
  for (int k = 0; k < na; k++) {
    const double cs = std::cos(k * c.angle_step), sn = std::sin(k * c.angle_step);
    for (int j = 0; j < nb; j++) {
      const double hx = c.Hr[k][j], hy = c.Ht[k][j];
      // Projection on the direction of B: at 30 degrees, Hx = Hy = 100 gives Hr = 136.6 and Ht =
      // 36.6.
      c.Hr[k][j] = j == 0 ? 0.0 : cs * hx + sn * hy;
      // Ht changes sign when a quadrant is mirrored, so it has to vanish at 0 and 90 degrees;
      // otherwise H would jump as B crosses a sheet axis.
      c.Ht[k][j] = j == 0 || k == 0 || k == na - 1 ? 0.0 : cs * hy - sn * hx;
    }
  }
  // Initial reluctivities along the two sheet axes, from the first segment of the first and last
  // directions. They stand in when B has no in-plane part and hence no angle.
  c.nu_r0 = c.Hr[0][1] / c.B[1];
  c.nu_t0 = c.Hr[na - 1][1] / c.B[1];
  check_text("**** Input B-Hr, Ht relations ********************\n");
  listing(c, "Hr\n", c.Hr);
  listing(c, "Htheta\n", c.Ht);
}

const Coupled2DAnisotropy *law_of(const _MAT_PROPERTY *m) {
  return static_cast<const Coupled2DAnisotropy *>(m->magnetic->data);
}

// The in-plane state of a point: H along and across B, their derivatives by
// |B| and by the angle theta of B, in local sheet axes.
struct Plane {
  // When true, only Hx and Hy below are set; the other members hold no value and must not be read.
  bool zero;
  // theta is the full angle from atan2, not the folded one. The suffix B marks a derivative by the
  // magnitude, p one by the angle.
  double theta, Bm, Hr, Ht, HrB, HtB, Hrp, Htp;
  double Hx, Hy;
};

// Bilinear in magnitude and angle, for phi in 0 to 90 degrees. The derivatives are those of the
// same interpolant, so they are consistent with the values within a cell but step at its borders.
void interpolate(const _B_H_CURVE2D &c, double Bm, double phi, Plane &p) {
  // R is the lower direction and may not exceed n_angles - 2, since R + 1 is read too. With 30
  // degree steps, 75 degrees gives R = 2 and t = 0.5; 90 degrees gives R = 2 and t = 1.
  const int R = phi < HALF_PI ? std::min(static_cast<int>(phi / c.angle_step), c.n_angles - 2) : c.n_angles - 2;
  const double t = (phi - R * c.angle_step) / c.angle_step;
  unsigned int hint = 1;
  const int S = static_cast<int>(linear_interpolate_position(static_cast<unsigned>(c.n_b), c.B, Bm, &hint));
  const double dB = c.B[S] - c.B[S - 1], s = (Bm - c.B[S - 1]) / dB;
  auto at = [&](double **X, double *value, double *dX_dB, double *dX_dphi) {
    const double xr = (1 - s) * X[R][S - 1] + s * X[R][S], xr1 = (1 - s) * X[R + 1][S - 1] + s * X[R + 1][S];
    *value = (1 - t) * xr + t * xr1;
    *dX_dB = ((1 - t) * (X[R][S] - X[R][S - 1]) + t * (X[R + 1][S] - X[R + 1][S - 1])) / dB;
    *dX_dphi = (xr1 - xr) / c.angle_step;
  };
  at(c.Hr, &p.Hr, &p.HrB, &p.Hrp);
  at(c.Ht, &p.Ht, &p.HtB, &p.Htp);
}

// The energy along the straight path from 0 to Bm at the direction phi: the
// integral of Hr over |B|, exact for the piecewise-linear table.
double path_energy(const _B_H_CURVE2D &c, double Bm, double phi) {
  // Same cell and weight as in interpolate, so the energy matches the Hr found there.
  const int R = phi < HALF_PI ? std::min(static_cast<int>(phi / c.angle_step), c.n_angles - 2) : c.n_angles - 2;
  const double t = (phi - R * c.angle_step) / c.angle_step;
  auto row = [&](const double *h) {
    double w = 0.0;
    for (int j = 1; j < c.n_b; j++) {
      const bool last = j == c.n_b - 1;
      const double b0 = c.B[j - 1], b1 = c.B[j];
      if (Bm <= b0) break;
      // The last segment is extended beyond the table. For H = 0, 100, 300 at B = 0, 1, 1.5 and Bm
      // = 1.25, the first segment adds 50 and the second 0.5 * (100 + 200) * 0.25 = 37.5, in total
      // 87.5.
      const double top = (Bm < b1 || last) ? Bm : b1;
      const double slope = (h[j] - h[j - 1]) / (b1 - b0);
      const double h_top = h[j - 1] + slope * (top - b0);
      w += 0.5 * (h[j - 1] + h_top) * (top - b0);
      if (top == Bm) break;
    }
    return w;
  };
  return (1 - t) * row(c.Hr[R]) + t * row(c.Hr[R + 1]);
}

// The sheet frame at the point, the local flux density and the in-plane state.
const double *sheet(const Coupled2DAnisotropy *law, const double *B, const _V_ELEMENT *e, double xi, double eta,
                    double zeta, double *pos, double *b, Plane &p) {
  // Stays null unless the coordinate system has type 2, the only case here where the position is
  // worked out. Otherwise it points into the caller's pos, and the caller passes it on when
  // turning results back, so pos must live that long.
  const double *where = nullptr;
  if (law->coordinate != nullptr && law->coordinate->type == 2) {
    material_point_in_v_element(e, xi, eta, zeta, pos);
    where = pos;
  }
  local_vector(law->coordinate, B, b, where);
  // Exact zero only. b is already filled at this point, so the caller can still evaluate the
  // normal component b[2].
  p.zero = b[0] == 0.0 && b[1] == 0.0;
  if (p.zero) {
    p.Hx = p.Hy = 0.0;
    return where;
  }
  p.theta = std::atan2(b[1], b[0]);
  // Folds the angle into the first quadrant: 150 degrees becomes 30, and -120 degrees becomes 60.
  double phi = std::fabs(p.theta);
  if (phi > HALF_PI) phi = PI - phi;
  p.Bm = std::sqrt(b[0] * b[0] + b[1] * b[1]);
  interpolate(*law->curve2D, p.Bm, phi, p);
  // The sheet's symmetry: mirrored quadrants turn Ht and the angle derivative of Hr.
  const double sign = (b[0] < 0.0 ? -1.0 : 1.0) * (b[1] < 0.0 ? -1.0 : 1.0);
  // One mirroring gives -1 and two give +1, so 150 degrees flips these three and -120 degrees does
  // not. Hr, HrB and Htp are even under mirroring and stay as they are.
  p.Ht *= sign, p.Hrp *= sign, p.HtB *= sign;
  const double c = std::cos(p.theta), s = std::sin(p.theta);
  p.Hx = c * p.Hr - s * p.Ht;
  p.Hy = s * p.Hr + c * p.Ht;
  return where;
}

}  // namespace

// A count of zero or less leaves the table null, and any later lookup by id then ends the run.
void read_B_H_curve2D(int n) {
  no_b_h_curves2D = n;
  b_h_curves2D = nullptr;
  if (n <= 0) return;
  KavIO::requireCount(ffile_control_input, "NO_2D_B_H", n, 3);
  b_h_curves2D = CALLOC_T<_B_H_CURVE2D>(n, "B_H_CURVE2D");
  for (int i = 0; i < n; i++) read_one(ffile_control_input, b_h_curves2D[i]);
}

// With duplicate ids the first curve read wins.
_B_H_CURVE2D *get_b_h_curve2D_pointer(int id) {
  for (int i = 0; i < no_b_h_curves2D; i++)
    if (b_h_curves2D[i].id == id) return &b_h_curves2D[i];
  if (check_file_open()) fprintf(ffile_check->fp, "***** B_H_curve2D No. %d is not found.\n", id);
  error_message("***** B_H_curve2D No. %d is not found.\n", id);
  EXIT(1);
}

void read_coupled_2D_anisotropy(Coupled2DAnisotropy *law) {
  int id = 0, xy = 0, z = 0;
  double mu = 0.0;
  KavIO::readInputFile(ffile_control_input, "* COORD_ID * B_H_xy * B_H_z * MU_z *\n", "%d %d %d %lf",
                       // The normal axis needs a curve or a permeability.
                       [&] { return id >= 0 && xy >= 1 && z >= 0 && mu >= 0.0 && (z != 0 || mu > 0.0) && std::isfinite(mu); },
                       &id, &xy, &z, &mu);
  law->coordinate = coordinate_pointer(id);
  law->curve2D_id = xy;
  law->curve_z_id = z;
  // The card gives a relative permeability; the absolute value is stored. It may be 0 only when a
  // normal curve is named, because without one the evaluators divide by it.
  law->mu_z = mu * MU0;
}

void H_and_dHdB_coupled2DAnisotropy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                    double xi, double eta, double zeta, double *H, double dHdB[3][3]) {
  const Coupled2DAnisotropy *law = law_of(material);
  double pos[3], b[3], h[3], J[3][3] = {};
  Plane p;
  const double *where = sheet(law, B, element, xi, eta, zeta, pos, b, p);
  if (p.zero) {
    J[0][0] = law->curve2D->nu_r0;
    J[1][1] = law->curve2D->nu_t0;
  } else {
    const double c = std::cos(p.theta), s = std::sin(p.theta), Bm = p.Bm;
    // Chain rule on Hx = c Hr - s Ht and Hy = s Hr + c Ht, with dBm/db = (c, s) and dtheta/db =
    // (-s, c) / Bm. At theta = 0 it reduces to J[0][0] = HrB, J[0][1] = (Hrp - Ht) / Bm, J[1][0] =
    // HtB and J[1][1] = (Htp + Hr) / Bm.
    J[0][0] = c * c * p.HrB - c * s * p.HtB + (-c * s * p.Hrp + s * s * p.Htp + s * s * p.Hr + c * s * p.Ht) / Bm;
    J[1][1] = s * s * p.HrB + c * s * p.HtB + (c * s * p.Hrp + c * c * p.Htp + c * c * p.Hr - c * s * p.Ht) / Bm;
    J[0][1] = c * s * p.HrB - s * s * p.HtB + (c * c * p.Hrp - c * s * p.Htp - c * s * p.Hr - c * c * p.Ht) / Bm;
    J[1][0] = c * s * p.HrB + c * c * p.HtB + (-s * s * p.Hrp - c * s * p.Htp - c * s * p.Hr + s * s * p.Ht) / Bm;
    // At small magnitudes the tangent is reduced to a nonnegative diagonal without coupling; H
    // itself is not altered.
    if (Bm < 0.05) {
      J[0][0] = std::fabs(J[0][0]);
      J[1][1] = std::fabs(J[1][1]);
      J[0][1] = J[1][0] = 0.0;
    }
  }
  // Interpolated tables need not give equal coupling terms. Unless asymmetry is enabled both take
  // the mean, for example 3 and 5 become 4 and 4.
  if (matrix_asymmetry == 0) J[0][1] = J[1][0] = 0.5 * (J[0][1] + J[1][0]);
  h[0] = p.Hx, h[1] = p.Hy;
  if (law->curve_z != nullptr) {
    H_and_dHdB_scalar(law->curve_z, b[2], &h[2], &J[2][2]);
  } else {
    h[2] = b[2] / law->mu_z;
    J[2][2] = 1.0 / law->mu_z;
  }
  global_vector(law->coordinate, h, H, where);
  global_matrix(law->coordinate, J, dHdB, where);
}

void H_and_nu_coupled2D(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                        double eta, double zeta, double *H, double *nu) {
  const Coupled2DAnisotropy *law = law_of(material);
  double pos[3], b[3], h[3], N[3][3] = {}, G[3][3];
  Plane p;
  const double *where = sheet(law, B, element, xi, eta, zeta, pos, b, p);
  if (p.zero) {
    N[0][0] = law->curve2D->nu_r0;
    N[1][1] = law->curve2D->nu_t0;
  } else {
    // An axis that B does not enter takes the secant reluctivity along B.
    N[0][0] = b[0] != 0.0 ? p.Hx / b[0] : p.Hr / p.Bm;
    N[1][1] = b[1] != 0.0 ? p.Hy / b[1] : p.Hr / p.Bm;
  }
  h[0] = p.Hx, h[1] = p.Hy;
  if (law->curve_z != nullptr) {
    H_and_dHdB_scalar(law->curve_z, b[2], &h[2], &N[2][2]);
  } else {
    h[2] = b[2] / law->mu_z;
    N[2][2] = 1.0 / law->mu_z;
  }
  global_vector(law->coordinate, h, H, where);
  global_matrix(law->coordinate, N, G, where);
  // Off-diagonal terms are dropped, so when the sheet axes are turned against the global ones nu
  // times B need not reproduce H. H is turned separately as a vector and keeps the full coupling.
  for (int k = 0; k < 3; k++) nu[k] = G[k][k];
}

void H_and_energy_coupled2DAnisotropy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                      double xi, double eta, double zeta, double *H, double *energy1, double *) {
  const Coupled2DAnisotropy *law = law_of(material);
  double pos[3], b[3], h[3], wz = 0.0;
  Plane p;
  const double *where = sheet(law, B, element, xi, eta, zeta, pos, b, p);
  h[0] = p.Hx, h[1] = p.Hy;
  double w = 0.0;
  if (!p.zero) {
    double phi = std::fabs(p.theta);
    if (phi > HALF_PI) phi = PI - phi;
    // Co-energy, as H dot B minus the path energy. Ht is perpendicular to B, so H dot B is just Bm
    // * Hr. With Bm = 1.25, Hr = 200 and path energy 87.5 the result is 162.5. The normal curve
    // also yields co-energy, so the two parts can be added.
    w = p.Bm * p.Hr - path_energy(*law->curve2D, p.Bm, phi);
  }
  if (law->curve_z != nullptr) {
    H_and_energy_scalar(law->curve_z, b[2], &h[2], &wz);
  } else {
    h[2] = b[2] / law->mu_z;
    // For a constant permeability energy and co-energy are equal, so half the product serves.
    wz = 0.5 * b[2] * h[2];
  }
  global_vector(law->coordinate, h, H, where);
  *energy1 = w + wz;
}
