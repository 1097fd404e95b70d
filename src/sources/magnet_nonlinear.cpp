#include "sources/magnet_nonlinear.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "materials/b_h_curve.h"
#include "materials/magnet_curves.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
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
} memory;

bool has_memory(const _V_ELEMENT &e) {
  const _MAT_PROPERTY *m = e.material;
  if (m == nullptr || m->magnetic == nullptr || m->magnetic->type != MAGNETIC_MAGNET_NONLINEAR) return false;
  return static_cast<const MagnetNonlinear *>(m->magnetic->data)->type == 1;
}

int points_of(const _V_ELEMENT &e) { return use_mat_property_at_gauss_points != 0 ? (*e.type->gauss)->no_points : 1; }

// ---- one evaluation ------------------------------------------------------------

struct Point {
  const MagnetNonlinear *p;
  const _COORDINATE *S;
  double pos[3];
  const double *where;  // pos for a cylindrical system, else null
  double M[3], absM, b[3], Bm, Bp;
  double Hc, s, nu, nu_r, nu_c, c;
  int j;  // segment of the curve
};

void warn_below_curve(const _V_ELEMENT *e, double Bm, bool numbered) {
  if (!check_file_open()) return;
  if (numbered)
    fprintf(ffile_check->fp, "b[%d]=%lf\n", e->number, Bm);
  else
    fprintf(ffile_check->fp, "b=%lf\n", Bm);
}

void evaluate_point(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi, double eta,
                    double zeta, bool numbered, Point &q) {
  q.p = static_cast<const MagnetNonlinear *>(material->magnetic->data);
  get_magnetization(e, q.p->region, q.M, &q.S);
  q.absM = std::sqrt(q.M[0] * q.M[0] + q.M[1] * q.M[1] + q.M[2] * q.M[2]);
  q.where = nullptr;
  if (q.S->type == 2) {
    material_point_in_v_element(e, xi, eta, zeta, q.pos);
    q.where = q.pos;
  }
  local_vector(q.S, B, q.b, q.where);
  const double *u = q.p->direction;
  q.Bm = q.b[0] * u[0] + q.b[1] * u[1] + q.b[2] * u[2];
  q.Bp = q.absM > 0.0 ? (q.b[0] * q.M[0] + q.b[1] * q.M[1] + q.b[2] * q.M[2]) / q.absM : 0.0;
  const B_H_CURVE_MAGNET *c = q.p->curve;
  q.j = get_pointer_in_B_H_curve(c->no_data, c->B, q.Bm);
  const int j = q.j;
  q.s = (c->H[j] - c->H[j - 1]) / (c->B[j] - c->B[j - 1]);
  q.Hc = c->H[j - 1] + q.s * (q.Bm - c->B[j - 1]);
  if (q.Bm < c->B[1]) {
    q.nu = q.s;
    warn_below_curve(e, q.Bm, numbered);
  } else if (q.Bm == q.absM) {
    q.nu = q.s;  // the secant's limit at the remanence point
  } else {
    q.nu = q.Hc / (q.Bm - q.absM);
  }
  q.nu_r = 1.0 / q.p->mu;
  q.c = c->recoil_slope;
  q.nu_c = 1.0 / q.c;
}

// The branch of a TYPE-1 point on its record: K and the reluctivity.
bool on_curve(const Point &q, const MagnetNonlinearMemory &R, double Bmin) { return q.Bm < R.B && q.Bm < Bmin; }

void renew(const Point &q, double W, MagnetNonlinearMemory &R, double &Bmin) {
  R.B = q.Bm;
  R.H = W;
  if (Bmin > q.Bm) {
    Bmin = q.Bm;
    R.dBr = q.absM - (q.Bm - q.c * W);
  }
}

MagnetNonlinearMemory *record_of(const Point &q, const _V_ELEMENT *e, double xi, double eta, double zeta,
                                 double **Bmin) {
  if (q.p->type != 1) return nullptr;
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
  const double *u = q.p->direction;
  double h[3], d[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  if (q.p->type == 0) {
    for (int k = 0; k < 3; ++k) {
      h[k] = u[k] != 0.0 ? q.nu * q.b[k] + (q.nu_r - q.nu) * q.M[k] : q.nu_r * q.b[k];
      d[k][k] = u[k] != 0.0 ? q.s : q.nu_r;
    }
  } else {
    double *Bmin;
    MagnetNonlinearMemory *R = record_of(q, e, xi, eta, zeta, &Bmin);
    if (memory.renewal != 0 && q.Bp != 0.0) {
      double W = 0.0;
      for (int k = 0; k < 3; ++k) W += (u[k] != 0.0 ? q.nu * (q.b[k] - q.M[k]) : q.nu_r * q.b[k]) * u[k];
      renew(q, W, *R, *Bmin);
    }
    const bool curve = on_curve(q, *R, *Bmin);
    const double nup = curve ? q.nu : q.nu_c, dk = curve ? q.s : q.nu_c;
    for (int k = 0; k < 3; ++k) {
      const double K = curve ? q.M[k] : (q.absM - R->dBr) * u[k];
      h[k] = u[k] != 0.0 ? nup * q.b[k] + (q.nu_r - nup) * K + q.nu_r * (q.M[k] - K) : q.nu_r * q.b[k];
      d[k][k] = u[k] != 0.0 ? dk : q.nu_r;
    }
  }
  global_vector(q.S, h, H, q.where);
  global_matrix(q.S, d, dHdB, q.where);
}

void Magnet_nonlinear_H_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                   double eta, double zeta, double *H, double *energy, double *) {
  Point q;
  evaluate_point(material, B, e, xi, eta, zeta, false, q);
  const B_H_CURVE_MAGNET *c = q.p->curve;
  *energy = c->energy[q.j - 1] + 0.5 * (c->B[q.j - 1] + q.Bm) * (q.Hc - c->H[q.j - 1]);
  const double *u = q.p->direction;
  double h[3];
  if (q.p->type == 0) {
    for (int k = 0; k < 3; ++k) h[k] = u[k] != 0.0 ? q.nu * (q.b[k] - q.M[k]) : q.nu_r * q.b[k];
  } else {
    double *Bmin;
    MagnetNonlinearMemory *R = record_of(q, e, xi, eta, zeta, &Bmin);
    const bool curve = on_curve(q, *R, *Bmin);
    const double nup = curve ? q.nu : q.nu_c;
    for (int k = 0; k < 3; ++k) {
      const double K = curve ? q.M[k] : (q.absM - R->dBr) * u[k];
      h[k] = u[k] != 0.0 ? nup * (q.b[k] - K) : q.nu_r * q.b[k];
    }
    if (memory.renewal != 0 && q.Bp != 0.0) renew(q, h[0] * u[0] + h[1] * u[1] + h[2] * u[2], *R, *Bmin);
  }
  global_vector(q.S, h, H, q.where);
}

double get_dBr_Magnet_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                double eta, double zeta) {
  Point q;
  evaluate_point(material, B, e, xi, eta, zeta, false, q);
  const double *u = q.p->direction;
  double W = 0.0;
  if (q.p->type == 0) {
    for (int k = 0; k < 3; ++k) W += (u[k] != 0.0 ? q.nu * (q.b[k] - q.M[k]) : q.nu_r * q.b[k]) * u[k];
  } else {
    double *Bmin;
    MagnetNonlinearMemory *R = record_of(q, e, xi, eta, zeta, &Bmin);
    const bool curve = on_curve(q, *R, *Bmin);
    const double nup = curve ? q.nu : q.nu_c;
    for (int k = 0; k < 3; ++k) {
      const double K = curve ? q.M[k] : (q.absM - R->dBr) * u[k];
      W += (u[k] != 0.0 ? nup * (q.b[k] - K) : q.nu_r * q.b[k]) * u[k];
    }
  }
  if (q.Bm > q.absM) return 0.0;
  const double dBr = q.absM - (q.Bm - q.c * W);
  return dBr < 0.0 ? 0.0 : dBr;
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

double get_Bmin_for_restart(const B_H_CURVE_MAGNET *curve, double Er, double B, double tol) {
  const int n = curve->no_data;
  const double c = curve->recoil_slope, nu_c = 1.0 / c, B_last = curve->B[n - 1];
  if (std::fabs(B_last - Er) <= tol) return std::min(Er, B);
  // The iteration contracts towards the knee; it is bounded all the same.
  constexpr int max_iterations = 10000;
  for (int it = 0; B < Er; ++it) {
    if (it == max_iterations) {
      error_message("**** Magnet_B_H_curve No. %d: the knee of the recoil line through %g T is not found. Job "
                    "stops. ****\n",
                    curve->id, Er);
      EXIT(1);
    }
    const double H_line = (B - Er) * nu_c;
    const int j = get_pointer_in_B_H_curve(n, curve->B, B);
    const double H_curve =
        curve->H[j - 1] + (curve->H[j] - curve->H[j - 1]) / (curve->B[j] - curve->B[j - 1]) * (B - curve->B[j - 1]);
    B = c * H_curve + Er;
    if (std::fabs(H_line - H_curve) <= tol) break;
  }
  return std::min(Er, B);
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
                          Magnet_nonlinear_H_and_energy(e->material, B, e, xi, eta, zeta, H, &energy, nullptr);
                        });
  memory.renewal = renewal;
}

void set_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements, double tol,
                                 void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                      double B[3])) {
  for_each_memory_point(n, elements, flux_density, [tol](const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                         const double *B) {
    Point q;
    const _MAT_PROPERTY *m = e->material;
    q.p = static_cast<const MagnetNonlinear *>(m->magnetic->data);
    get_magnetization(e, q.p->region, q.M, &q.S);
    const double absM = std::sqrt(q.M[0] * q.M[0] + q.M[1] * q.M[1] + q.M[2] * q.M[2]);
    double pos[3], b[3];
    if (q.S->type == 2) material_point_in_v_element(e, xi, eta, zeta, pos);
    local_vector(q.S, B, b, q.S->type == 2 ? pos : nullptr);
    const double *u = q.p->direction;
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
    const double Er = absM - R->dBr;
    const B_H_CURVE_MAGNET *curve = q.p->curve;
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
