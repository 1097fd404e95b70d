#include "sources/magnet_nonlinear.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/table.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "materials/b_h_curve.h"
#include "materials/magnet_curves.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/t_depend_b_h_curves.h"
#include "materials/t_depend_magnet_curves.h"
#include "materials/material_services.h"
#include "mesh/meshed_model.h"
#include "sources/magnet_regions.h"

int MagnetNonlinearFlag = 0;

namespace {

// ---- memory ----------------------------------------------------------------

struct Memory {
  std::vector<MagnetNonlinearMemory> records;
  std::vector<double> Bmin;
  std::vector<int> numbers;  // element numbers of the magnet elements, ascending
  std::vector<int> first;    // their first records
  std::vector<int> points;   // and their numbers of points
  int renewal = 0;
  int harmonics = 0;  // the field harmonics are replayed: the lost remanence scales with the amplitude
} memory;

// The TYPE of a nonlinear magnet law (of MagneticType 8 or 9); -1 for other laws.
int magnet_law_type(const _MagneticProperty *law) {
  if (law == nullptr) return -1;
  if (law->type == MAGNETIC_MAGNET_NONLINEAR) return static_cast<const MagnetNonlinear *>(law->data)->type;
  if (law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET)
    return static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data)->type;
  return -1;
}

bool has_memory(const _V_ELEMENT &e) { return e.material != nullptr && magnet_law_type(e.material->magnetic) == 1; }

int points_of(const _V_ELEMENT &e) { return use_mat_property_at_gauss_points != 0 ? (*e.type->gauss)->no_points : 1; }

// ---- one evaluation ------------------------------------------------------------

// One evaluation of a nonlinear magnet law at a point. M is the region's
// magnetization (the counterpart of the magnet load), Mt the magnetization
// of the curve (M itself for a magnet of one curve; the remanence at the
// element temperature along the direction for a temperature-dependent one)
// and Br its length; Hc and s the field and dH/dB of the curve at Bm, c its
// recoil slope, B1 the B of its second point.
struct Point {
  int type;
  const double *u;  // unit direction in the region's axes
  const _COORDINATE *S;
  double pos[3];
  const double *where;  // pos for a cylindrical system, else null
  double M[3], Mt[3], Br, b[3], Bm, Bp;
  double Hc, s, nu, nu_r, nu_c, c, B1;
  double energy;  // the curve's energy value at Bm
  double lost;    // (1 - a) times the magnetization's length: a, the source's time function now
};

void warn_below_curve(const _V_ELEMENT *e, double Bm, bool numbered) {
  if (!check_file_open()) return;
  if (numbered)
    fprintf(ffile_check->fp, "b[%d]=%lf\n", e->number, Bm);
  else
    fprintf(ffile_check->fp, "b=%lf\n", Bm);
}

// The values of one curve at Bm.
struct CurveValues {
  double Hc, s, c, B1, Br, energy;
};

CurveValues curve_values(const B_H_CURVE_MAGNET *c, double Bm) {
  const int j = get_pointer_in_B_H_curve(c->no_data, c->B, Bm);
  CurveValues v;
  v.s = (c->H[j] - c->H[j - 1]) / (c->B[j] - c->B[j - 1]);
  v.Hc = c->H[j - 1] + v.s * (Bm - c->B[j - 1]);
  v.c = c->recoil_slope;
  v.B1 = c->B[1];
  v.Br = c->B[c->no_data - 1];
  v.energy = c->energy[j - 1] + 0.5 * (c->B[j - 1] + Bm) * (v.Hc - c->H[j - 1]);
  return v;
}

// The curves of a temperature-dependent magnet at temperature T: the two
// whose temperatures bracket T (the end pair outside them), blended with a
// weight linear in T, not clamped.
CurveValues blended_values(const _Temperature_Dependent_MagnetNonlinear_B_H_curves *set, double T, double Bm) {
  unsigned int hint = 1;
  const unsigned int i = linear_interpolate_position(static_cast<unsigned int>(set->no_curves), set->T, T, &hint);
  const double w = (T - set->T[i - 1]) / (set->T[i] - set->T[i - 1]);
  const CurveValues lo = curve_values(&set->curves[i - 1], Bm), hi = curve_values(&set->curves[i], Bm);
  auto mix = [w](double a, double b) { return (1.0 - w) * a + w * b; };
  return {mix(lo.Hc, hi.Hc), mix(lo.s, hi.s), mix(lo.c, hi.c), mix(lo.B1, hi.B1), mix(lo.Br, hi.Br),
          mix(lo.energy, hi.energy)};
}

double element_temperature(const _V_ELEMENT *e);

// A magnet source's time function a scales the magnetization: the law of
// the magnet at a is that of its curve shifted along the direction by
// (1 - a) Br (on the recoil line B = a Br + mu H), so that its remanent
// part stays the counterpart of the load, which a scales too. Returns
// 1 - a; Br is |M| of the region, or the set's remanence at the element
// temperature.
double off_of_time_function(const _MagneticProperty *law) {
  const bool t_depend = law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
  const double *amplitude = t_depend ? static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data)->amplitude
                                     : static_cast<const MagnetNonlinear *>(law->data)->amplitude;
  return amplitude != nullptr ? 1.0 - *amplitude : 0.0;
}

// (1 - a) Br of the law at the element.
double shift_of_time_function(const _MagneticProperty *law, const _V_ELEMENT *e, const double *M) {
  const double off = off_of_time_function(law);
  if (off == 0.0) return 0.0;
  if (law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET) {
    const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data);
    return off * blended_values(p->curve_set, element_temperature(e), 0.0).Br;
  }
  return off * std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
}

double element_temperature(const _V_ELEMENT *e) {
  if (t_depend_element_temperature == nullptr) {
    error_message("*** Error: the temperature-dependent magnet of material %d is evaluated without element "
                  "temperatures. Job stops.\n",
                  e->material->id);
    EXIT(1);
  }
  return t_depend_element_temperature(e);
}

// H and dH/dB (when not null) of the body's rest axes in the present
// global axes: H turned, dH/dB = R D R^T (columns, then rows turned).
void body_to_global(const _V_ELEMENT *e, double *H, double D[3][3]) {
  magnet_body_axes_to_global(e, H);
  if (D == nullptr) return;
  for (int j = 0; j < 3; ++j) {
    double c[3] = {D[0][j], D[1][j], D[2][j]};
    magnet_body_axes_to_global(e, c);
    for (int i = 0; i < 3; ++i) D[i][j] = c[i];
  }
  for (int i = 0; i < 3; ++i) magnet_body_axes_to_global(e, D[i]);
}

// dHdB_path: the magnetization of the curve from the remanence table (the
// field path), else the blended remanence (the energy path).
void evaluate_point(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi, double eta,
                    double zeta, bool dHdB_path, Point &q) {
  const _MagneticProperty *law = material->magnetic;
  const bool t_depend = law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
  const _MAGNETIZED_REGION *region;
  double mu;
  if (t_depend) {
    const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data);
    region = p->region, q.type = p->type, q.u = p->direction, mu = p->mu;
  } else {
    const auto *p = static_cast<const MagnetNonlinear *>(law->data);
    region = p->region, q.type = p->type, q.u = p->direction, mu = p->mu;
  }
  get_magnetization(e, region, q.M, &q.S);
  q.where = nullptr;
  if (q.S->type == 2) {
    magnet_body_point(e, xi, eta, zeta, q.pos);
    q.where = q.pos;
  }
  // A magnet that a deformed-mesh motion turns rigidly meets its law in
  // the axes of its rest placement, where its direction and frame are.
  double Bb[3] = {B[0], B[1], B[2]};
  magnet_global_to_body_axes(e, Bb);
  local_vector(q.S, Bb, q.b, q.where);
  const double *u = q.u;
  q.lost = shift_of_time_function(law, e, q.M);
  for (int k = 0; k < 3; ++k) q.b[k] += q.lost * u[k];
  q.Bm = q.b[0] * u[0] + q.b[1] * u[1] + q.b[2] * u[2];
  CurveValues v;
  if (t_depend) {
    const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data);
    const double T = element_temperature(e);
    v = blended_values(p->curve_set, T, q.Bm);
    q.Br = v.Br;
    if (dHdB_path) {
      get_magnetization_at_a_temp(e, p, q.Mt);
    } else {
      for (int k = 0; k < 3; ++k) q.Mt[k] = v.Br * u[k];
    }
  } else {
    v = curve_values(static_cast<const MagnetNonlinear *>(law->data)->curve, q.Bm);
    for (int k = 0; k < 3; ++k) q.Mt[k] = q.M[k];
    q.Br = std::sqrt(q.M[0] * q.M[0] + q.M[1] * q.M[1] + q.M[2] * q.M[2]);
  }
  q.Bp = q.Br > 0.0 ? (q.b[0] * q.Mt[0] + q.b[1] * q.Mt[1] + q.b[2] * q.Mt[2]) / q.Br : 0.0;
  q.Hc = v.Hc, q.s = v.s, q.c = v.c, q.B1 = v.B1, q.energy = v.energy;
  if (q.Bm < q.B1) {
    q.nu = q.s;
    warn_below_curve(e, q.Bm, dHdB_path && !t_depend);
  } else if (q.Bm == q.Br) {
    q.nu = q.s;  // the secant's limit at the remanence point
  } else {
    q.nu = q.Hc / (q.Bm - q.Br);
  }
  q.nu_r = 1.0 / mu;
  q.nu_c = 1.0 / q.c;
}

// The branch of a TYPE-1 point on its record: K and the reluctivity.
bool on_curve(const Point &q, const MagnetNonlinearMemory &R, double Bmin) { return q.Bm < R.B && q.Bm < Bmin; }

void renew(const Point &q, double W, MagnetNonlinearMemory &R, double &Bmin) {
  R.B = q.Bm;
  R.H = W;
  if (Bmin > q.Bm) {
    Bmin = q.Bm;
    R.dBr = q.Br - (q.Bm - q.c * W);
  }
}

// The remanence a point has lost. In the replay of the field harmonics the
// recoil line of each point is that of the steps' memory, and its remanent
// part, lost share included, follows the harmonic of the source's amplitude
// (1 - the shift of q.lost / Br): the mean carries the remanence less the
// loss, the higher orders none.
double lost_remanence(const Point &q, double dBr) {
  if (memory.harmonics == 0 || q.Br <= 0.0) return dBr;
  return dBr * (1.0 - q.lost / q.Br);
}

MagnetNonlinearMemory *record_of(const Point &q, const _V_ELEMENT *e, double xi, double eta, double zeta,
                                 double **Bmin) {
  if (q.type != 1) return nullptr;
  MagnetNonlinearMemory *R = Magnet_nonlinear_memory_of(e, xi, eta, zeta, Bmin);
  if (R == nullptr) {
    error_message("**** Nonlinear magnet element %d has no demagnetization memory. Job stops. ****\n", e->number);
    EXIT(1);
  }
  return R;
}

}  // namespace

void set_magnetization_direction(MagnetNonlinear *p, _MAGNETIZED_REGION *region) {
  double *M = region->magnetization;
  const double m = std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
  if (!(m > 0.0)) {
    error_message("**** A nonlinear magnet needs a magnetization direction: its vector is zero. Job stops. ****\n");
    EXIT(1);
  }
  const double Br = p->curve->B[p->curve->no_data - 1];
  for (int k = 0; k < 3; ++k) {
    p->direction[k] = M[k] / m;
    M[k] = p->direction[k] * Br;
  }
}

void Magnet_nonlinear_H_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                 double eta, double zeta, double *H, double dHdB[3][3]) {
  Point q;
  evaluate_point(material, B, e, xi, eta, zeta, true, q);
  const double *u = q.u;
  double h[3], d[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  if (q.type == 0) {
    for (int k = 0; k < 3; ++k) {
      h[k] = u[k] != 0.0 ? q.nu * (q.b[k] - q.Mt[k]) + q.nu_r * q.M[k] : q.nu_r * q.b[k];
      d[k][k] = u[k] != 0.0 ? q.s : q.nu_r;
    }
  } else {
    double *Bmin;
    MagnetNonlinearMemory *R = record_of(q, e, xi, eta, zeta, &Bmin);
    if (memory.renewal != 0 && q.Bp != 0.0) {
      double W = 0.0;
      for (int k = 0; k < 3; ++k) W += (u[k] != 0.0 ? q.nu * (q.b[k] - q.Mt[k]) : q.nu_r * q.b[k]) * u[k];
      renew(q, W, *R, *Bmin);
    }
    const bool curve = on_curve(q, *R, *Bmin);
    const double nup = curve ? q.nu : q.nu_c, dk = curve ? q.s : q.nu_c;
    for (int k = 0; k < 3; ++k) {
      const double K = curve ? q.Mt[k] : (q.Br - lost_remanence(q, R->dBr)) * u[k];
      h[k] = u[k] != 0.0 ? nup * q.b[k] + (q.nu_r - nup) * K + q.nu_r * (q.M[k] - K) : q.nu_r * q.b[k];
      d[k][k] = u[k] != 0.0 ? dk : q.nu_r;
    }
  }
  // The counterpart of the load at the source's present value.
  if (q.lost != 0.0) {
    const double off = off_of_time_function(material->magnetic);
    for (int k = 0; k < 3; ++k) h[k] -= off * q.nu_r * q.M[k];
  }
  global_vector(q.S, h, H, q.where);
  global_matrix(q.S, d, dHdB, q.where);
  body_to_global(e, H, dHdB);
}

namespace {

// The field of the branch of the point, without the counterpart of the load.
void field_of_branch(const Point &q, const _V_ELEMENT *e, double xi, double eta, double zeta, double h[3],
                     MagnetNonlinearMemory **R, double **Bmin) {
  const double *u = q.u;
  *R = nullptr;
  if (q.type == 0) {
    for (int k = 0; k < 3; ++k) h[k] = u[k] != 0.0 ? q.nu * (q.b[k] - q.Mt[k]) : q.nu_r * q.b[k];
    return;
  }
  *R = record_of(q, e, xi, eta, zeta, Bmin);
  const bool curve = on_curve(q, **R, **Bmin);
  const double nup = curve ? q.nu : q.nu_c;
  for (int k = 0; k < 3; ++k) {
    const double K = curve ? q.Mt[k] : (q.Br - lost_remanence(q, (*R)->dBr)) * u[k];
    h[k] = u[k] != 0.0 ? nup * (q.b[k] - K) : q.nu_r * q.b[k];
  }
}

}  // namespace

void Magnet_nonlinear_H_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                   double eta, double zeta, double *H, double *energy, double *third) {
  Point q;
  evaluate_point(material, B, e, xi, eta, zeta, false, q);
  double h[3], *Bmin = nullptr;
  MagnetNonlinearMemory *R;
  field_of_branch(q, e, xi, eta, zeta, h, &R, &Bmin);
  if (R != nullptr && memory.renewal != 0 && q.Bp != 0.0)
    renew(q, h[0] * q.u[0] + h[1] * q.u[1] + h[2] * q.u[2], *R, *Bmin);
  global_vector(q.S, h, H, q.where);
  body_to_global(e, H, nullptr);
  // The field of a step: the co-energy value of the curve at the point's
  // flux density, the energy density B.H less it.
  const double BH = B[0] * H[0] + B[1] * H[1] + B[2] * H[2];
  if (memory.harmonics == 0) {
    *energy = q.energy;
    if (third != nullptr) *third = BH - q.energy;
    return;
  }
  // A field harmonic is no working point of the curve: the point stands for
  // the linear magnet of the branch it is on (its recoil line, whose
  // remanent part follows the harmonic of the source's amplitude), with the
  // linear magnet's co-energy density B.H / 2 and energy density
  // B.(nu B) - B.H / 2, nu the branch's reluctivity (nu B: the field of the
  // flux density without the remanent part).
  *energy = 0.5 * BH;
  if (third == nullptr) return;
  double BnuB = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double b = q.b[k] - q.lost * q.u[k];  // the flux density of the harmonic, in the region's axes
    BnuB += b * (q.u[k] != 0.0 ? (R == nullptr || on_curve(q, *R, *Bmin) ? q.nu : q.nu_c) : q.nu_r) * b;
  }
  *third = BnuB - 0.5 * BH;
}

double get_dBr_Magnet_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                double eta, double zeta) {
  Point q;
  evaluate_point(material, B, e, xi, eta, zeta, false, q);
  double h[3], *Bmin = nullptr;
  MagnetNonlinearMemory *R;
  field_of_branch(q, e, xi, eta, zeta, h, &R, &Bmin);
  const double W = h[0] * q.u[0] + h[1] * q.u[1] + h[2] * q.u[2];
  if (q.Bm > q.Br) return 0.0;
  const double dBr = q.Br - (q.Bm - q.c * W);
  return dBr < 0.0 ? 0.0 : dBr;
}

void H_and_dHdB_TemparatureDependentMagnetNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                    const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                    double *H, double dHdB[3][3]) {
  Magnet_nonlinear_H_and_dHdB(material, B, e, xi, eta, zeta, H, dHdB);
}

void H_and_energy_TemparatureDependentMagnetNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                      const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                      double *H, double *energy, double *third) {
  Magnet_nonlinear_H_and_energy(material, B, e, xi, eta, zeta, H, energy, third);
}

void get_magnetization_at_a_temp(const _V_ELEMENT *e, const _TemperatureDepend_MagnetNonlinear *p, double M[3]) {
  const double Br = remanence_at_a_temp(p->curve_set, element_temperature(e));
  for (int k = 0; k < 3; ++k) M[k] = p->direction[k] * Br;
}

// ---- memory --------------------------------------------------------------------

void initialize_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements) {
  free_Magnet_nonlinear_memory();
  std::vector<int> order;
  for (int i = 0; i < n; ++i)
    if (has_memory(elements[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [elements](int a, int b) { return elements[a].number < elements[b].number; });
  int count = 0;
  for (int i : order) {
    memory.numbers.push_back(elements[i].number);
    memory.first.push_back(count);
    memory.points.push_back(points_of(elements[i]));
    count += memory.points.back();
  }
  memory.records.assign(count, MagnetNonlinearMemory{2.0, 0.0, 0.0});
  memory.Bmin.assign(count, 2.0);
}

void free_Magnet_nonlinear_memory() {
  memory.records.clear();
  memory.Bmin.clear();
  memory.numbers.clear();
  memory.first.clear();
  memory.points.clear();
}

void set_Magnet_nonlinear_renewal(int on) { memory.renewal = on; }
void set_Magnet_nonlinear_harmonics(int on) { memory.harmonics = on; }

int Magnet_nonlinear_memory_count() { return static_cast<int>(memory.records.size()); }

MagnetNonlinearMemory *Magnet_nonlinear_records() { return memory.records.data(); }
double *Magnet_nonlinear_minima() { return memory.Bmin.data(); }

MagnetNonlinearMemory *Magnet_nonlinear_memory_of(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                  double **Bmin) {
  auto it = std::lower_bound(memory.numbers.begin(), memory.numbers.end(), e->number);
  if (it == memory.numbers.end() || *it != e->number) return nullptr;
  const size_t k = static_cast<size_t>(it - memory.numbers.begin());
  int point = 0;
  if (memory.points[k] > 1) {
    // The Gauss point nearest the local point.
    const GAUSSN *rule = *e->type->gauss;
    double best = 1e300;
    for (int i = 0; i < rule->no_points && i < memory.points[k]; ++i) {
      const double du = rule->p[0][i] - xi, dv = rule->p[1][i] - eta, dw = rule->p[2][i] - zeta;
      const double d2 = du * du + dv * dv + dw * dw;
      if (d2 < best) best = d2, point = i;
    }
  }
  const int r = memory.first[k] + point;
  *Bmin = &memory.Bmin[r];
  return &memory.records[r];
}

namespace {

// The lowest flux density of the recoil line through (0, Er) on the curve
// that values(B) describes (its field at B, its recoil slope and remanence).
template <class Values>
double knee_of_recoil_line(Values values, int curve_id, double Er, double B, double tol) {
  const CurveValues at = values(B);
  const double c = at.c, nu_c = 1.0 / c;
  if (std::fabs(at.Br - Er) <= tol) return std::min(Er, B);
  // The iteration contracts towards the knee; it is bounded all the same.
  constexpr int max_iterations = 10000;
  for (int it = 0; B < Er; ++it) {
    if (it == max_iterations) {
      error_message("**** Magnet_B_H_curve No. %d: the knee of the recoil line through %g T is not found. Job "
                    "stops. ****\n",
                    curve_id, Er);
      EXIT(1);
    }
    const double H_line = (B - Er) * nu_c;
    const double H_curve = values(B).Hc;
    B = c * H_curve + Er;
    if (std::fabs(H_line - H_curve) <= tol) break;
  }
  return std::min(Er, B);
}

}  // namespace

double get_Bmin_for_restart(const B_H_CURVE_MAGNET *curve, double Er, double B, double tol) {
  return knee_of_recoil_line([curve](double b) { return curve_values(curve, b); }, curve->id, Er, B, tol);
}

namespace {

// Calls f(e, xi, eta, zeta, B) at every point of every element with a
// demagnetization memory (its Gauss points, or its centre), B from
// flux_density there.
template <class F>
void for_each_memory_point(int n, const _V_ELEMENT *elements,
                           void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta, double B[3]),
                           F f) {
  for (int i = 0; i < n; ++i) {
    const _V_ELEMENT *e = &elements[i];
    if (!has_memory(*e)) continue;
    const GAUSSN *rule = *e->type->gauss;
    const int points = points_of(*e);
    for (int k = 0; k < points; ++k) {
      const double xi = points > 1 ? rule->p[0][k] : e->type->center[0];
      const double eta = points > 1 ? rule->p[1][k] : e->type->center[1];
      const double zeta = points > 1 ? rule->p[2][k] : e->type->center[2];
      double B[3];
      flux_density(e, xi, eta, zeta, B);
      f(e, xi, eta, zeta, B);
    }
  }
}

}  // namespace

void renew_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements,
                                   void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                        double B[3])) {
  const int renewal = memory.renewal;
  memory.renewal = 1;
  for_each_memory_point(n, elements, flux_density,
                        [](const _V_ELEMENT *e, double xi, double eta, double zeta, const double *B) {
                          double H[3], energy;
                          e->material->magnetic->H_and_energy(e->material, B, e, xi, eta, zeta, H, &energy, nullptr);
                        });
  memory.renewal = renewal;
}

void set_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements, double tol,
                                 void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                      double B[3])) {
  for_each_memory_point(n, elements, flux_density, [tol](const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                         const double *B) {
    const _MAT_PROPERTY *m = e->material;
    // A temperature-dependent magnet moves on its curve at the element's
    // temperature (the blend of the set's two curves around it), whose
    // remanence is the curve's magnetization.
    const bool t_depend = m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
    const _MAGNETIZED_REGION *region;
    const double *u;
    if (t_depend) {
      const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(m->magnetic->data);
      region = p->region, u = p->direction;
    } else {
      const auto *p = static_cast<const MagnetNonlinear *>(m->magnetic->data);
      region = p->region, u = p->direction;
    }
    double M[3];
    const _COORDINATE *S;
    get_magnetization(e, region, M, &S);
    double pos[3], b[3];
    if (S->type == 2) magnet_body_point(e, xi, eta, zeta, pos);
    double Bb[3] = {B[0], B[1], B[2]};
    magnet_global_to_body_axes(e, Bb);
    local_vector(S, Bb, b, S->type == 2 ? pos : nullptr);
    const double lost = shift_of_time_function(m->magnetic, e, M);
    for (int k = 0; k < 3; ++k) b[k] += lost * u[k];
    const double Bm = b[0] * u[0] + b[1] * u[1] + b[2] * u[2];
    double *Bmin;
    MagnetNonlinearMemory *R = Magnet_nonlinear_memory_of(e, xi, eta, zeta, &Bmin);
    if (Bm == 0.0) {
      R->B = 2.0;
      *Bmin = 2.0;
      return;
    }
    // A point that has lost nothing keeps its fresh record: were B and Bmin
    // set to Bm, a start solution below the knee would never be taken in as
    // the loss it is, and the restarted run would part from the unbroken one.
    if (t_depend) {
      const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(m->magnetic->data);
      const double T = element_temperature(e);
      const auto values = [p, T](double at) { return blended_values(p->curve_set, T, at); };
      const double Er = values(Bm).Br - R->dBr;
      if (std::fabs(values(Bm).Br - Er) <= tol) {
        R->B = 2.0;
        *Bmin = 2.0;
        return;
      }
      R->B = Bm;
      *Bmin = knee_of_recoil_line(values, p->curve_id, Er, Bm, tol);
      return;
    }
    const auto *p = static_cast<const MagnetNonlinear *>(m->magnetic->data);
    const double absM = std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
    const double Er = absM - R->dBr;
    const B_H_CURVE_MAGNET *curve = p->curve;
    if (std::fabs(curve->B[curve->no_data - 1] - Er) <= tol) {
      R->B = 2.0;
      *Bmin = 2.0;
      return;
    }
    R->B = Bm;
    *Bmin = get_Bmin_for_restart(curve, Er, Bm, tol);
  });
}

double magnet_restart_tolerance() {
  return non_linear_iteration != nullptr ? non_linear_iteration->NON_LINEAR_CONV : 1e-4;
}
