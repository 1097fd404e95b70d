/*
 * Reads sets of demagnetization curves measured at several temperatures, derives remanence and
 * coercivity tables from them and builds the curve of a magnet at a given temperature. The tables
 * come from the points as read, so they are made before the curves are prepared. Each set has a
 * single working curve, which get_MagnetNonlinear_B_H_curve_at_a_temp overwrites and which keeps
 * the temperature it was built for. Remanence serves both as a result for callers and as the
 * weight of the blend.
 */
#include "materials/t_depend_magnet_curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "materials/bh_curve_reader.h"
#include "materials/magnetic_property.h"
#include "materials/t_depend_b_h_curves.h"

_Temperature_Dependent_MagnetNonlinear_B_H_curves *T_dependent_MagnetNonlinear_B_H_curves = nullptr;

namespace {

const char *const kMagnetTable = "*   H_AT/M     *      B_T    *\n";

void magnet_check_text(const char *text) {
  if (check_file_open()) fputs(text, ffile_check->fp);
}

// Type 1: for each temperature its curve card and its own table.
void magnet_read_own_tables(_FFILE *f, _Temperature_Dependent_MagnetNonlinear_B_H_curves &s) {
  for (int k = 0; k < s.no_curves; k++) {
    B_H_CURVE_MAGNET &c = s.curves[k];
    int id = 0, n = 0, extend = 0;
    KavIO::readInputFile(f, "* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n", "%d %d %d",
                         [&] { return id >= 1 && n >= 2 && (extend == 0 || extend == 1) && KavIO::countFits(f, "NO_DATA", n); },
                         &id, &n, &extend);
    c.id = id;
    c.no_data = n;
    c.add_extend_point = extend;
    c.H = real_allocate(n, "(curves->curves+i)->H");
    c.B = real_allocate(n, "(curves->curves+i)->B");
    c.energy = real_allocate(n, "(curves->curves+i)->energy");
    magnet_check_text(kMagnetTable);
    for (int j = 0; j < n; j++) {
      double h = 0.0, b = 0.0;
      // Only finite numbers are required: unlike the ordinary B-H tables, these need not start at
      // the origin, and H or B may be negative.
      KavIO::readInputFile(f, "", "%lf %lf", [&] { return KavIO::allFinite({h, b}); }, &h, &b);
      c.H[j] = h;
      c.B[j] = b;
    }
  }
}

// Br and Hc of every curve from its points as read (end segments extended).
_BrHc_vs_T *remanence_table(const _Temperature_Dependent_MagnetNonlinear_B_H_curves &s) {
  auto *t = CALLOC_T<_BrHc_vs_T>(1, "T_dependent_B_H_curves->BrHc_vs_T");
  t->no_data = s.no_curves;
  t->T = real_allocate(s.no_curves, "BrHc_vs_T->T");
  t->Br = real_allocate(s.no_curves, "BrHc_vs_T->Br");
  t->Hc = real_allocate(s.no_curves, "BrHc_vs_T->Hc");
  for (int k = 0; k < s.no_curves; k++) {
    const B_H_CURVE_MAGNET &c = s.curves[k];
    const unsigned int n = static_cast<unsigned int>(c.no_data);
    unsigned int hint = 1;
    t->T[k] = s.T[k];
    t->Br[k] = linear_interpolate(n, c.H, c.B, 0.0, &hint, nullptr);
    hint = 1;
    // Swapping the columns turns the lookup into H at B = 0, and the hint is reset because a
    // different column is searched. Points (-1000, -0.2) and (0, 0.8) give Br = 0.8 and Hc = -800,
    // so Hc keeps its sign.
    t->Hc[k] = linear_interpolate(n, c.B, c.H, 0.0, &hint, nullptr);
  }
  return t;
}

// The working curve holds as many points as the longest curve of the set.
void make_working_curve(_Temperature_Dependent_MagnetNonlinear_B_H_curves &s) {
  // The type 1 count on the set card does not limit the curves, so the longest one decides the
  // size. The counts are taken after make_demag_curve has run, and a blend can then take its
  // points from any curve of the set.
  int n = s.no_data;
  for (int k = 0; k < s.no_curves; k++) n = std::max(n, s.curves[k].no_data);
  B_H_CURVE_MAGNET &w = s.tmp_curve;
  w.no_data = s.no_data;
  // A type 0 working curve borrows the shared H column, so the blend writes H only for type 1.
  w.H = s.type == 0 ? s.H : real_allocate(n, "curves->H");
  if (s.type != 0)
    for (int i = 0; i < s.no_data && i < s.curves[0].no_data; i++) w.H[i] = s.curves[0].H[i];
  w.B = real_allocate(n, "(curves->tmp_curve)->B");
  w.energy = real_allocate(n, "(curves->tmp_curve)->energy");
  w.recoil_slope = 0.0;
  s.tmp_temperature = -999.0;
}

// Starts each lookup with a fresh hint, so the Br and Hc queries do not depend on earlier calls.
double table_value(const _BrHc_vs_T *t, const double *column, double T) {
  unsigned int hint = 1;
  return linear_interpolate(static_cast<unsigned int>(t->no_data), t->T, column, T, &hint, nullptr);
}

void point_line(const char *mark, double B) {
  if (check_file_open()) fprintf(ffile_check->fp, "%s : %lf\n", mark, B);
}

}  // namespace

void read_Temparature_Dependent_MagnetNonlinear_B_H_curve(int count) {
  _FFILE *f = ffile_control_input;
  KavIO::requireCount(f, "NO_T_DEPEND_B_H_MAGNET_CURVES", count, 6);
  T_dependent_MagnetNonlinear_B_H_curves =
      CALLOC_T<_Temperature_Dependent_MagnetNonlinear_B_H_curves>(count, "T_dependent_MagnetNonlinear_B_H_curves");
  for (int i = 0; i < count; i++) {
    _Temperature_Dependent_MagnetNonlinear_B_H_curves &s = T_dependent_MagnetNonlinear_B_H_curves[i];
    read_curve_set_start(f, s);
    const int no_data = s.no_data, no_curves = s.no_curves, type = s.type;
    if (type == 0)
      read_shared_h_table(f, no_data, no_curves, s.H, s.curves, &B_H_CURVE_MAGNET::no_data,
                          [](int, double v) { return std::isfinite(v); });
    else
      magnet_read_own_tables(f, s);
    // Must come before make_demag_curve, so that Br and Hc describe the points as read.
    s.BrHc_vs_T = remanence_table(s);
    for (int k = 0; k < no_curves; k++) make_demag_curve(&s.curves[k]);
    make_working_curve(s);
  }
}

void set_t_depend_magnet_b_h_curve_pointer(_MagneticProperty *law) {
  auto *p = static_cast<_TemperatureDepend_MagnetNonlinear *>(law->data);
  // The first set with the id wins, and an array that was never allocated counts as holding no
  // sets.
  for (int i = 0; i < no_T_depend_b_h_magnet_curves && T_dependent_MagnetNonlinear_B_H_curves != nullptr; i++)
    if (T_dependent_MagnetNonlinear_B_H_curves[i].id == p->curve_id) {
      p->curve_set = &T_dependent_MagnetNonlinear_B_H_curves[i];
      return;
    }
  if (check_file_open())
    fprintf(ffile_check->fp, "***** Temparature_Dependent_Magnet_B_H_curve No. %d is not found.\n", p->curve_id);
  error_message("***** Temparature_Dependent_Magnet_B_H_curve No. %d is not found.\n", p->curve_id);
  EXIT(1);
}

void set_t_depend_magnetization_direction(_TemperatureDepend_MagnetNonlinear *p, const double *v) {
  const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated comparison so that a NaN length is stopped as well as a zero one.
  if (!(m > 0.0)) {
    error_message("**** A nonlinear magnet needs a magnetization direction: its vector is zero. Job stops. ****\n");
    EXIT(1);
  }
  for (int k = 0; k < 3; ++k) p->direction[k] = v[k] / m;
}

double remanence_at_a_temp(const _Temperature_Dependent_MagnetNonlinear_B_H_curves *s, double T) {
  return table_value(s->BrHc_vs_T, s->BrHc_vs_T->Br, T);
}

double coercivity_at_a_temp(const _Temperature_Dependent_MagnetNonlinear_B_H_curves *s, double T) {
  return table_value(s->BrHc_vs_T, s->BrHc_vs_T->Hc, T);
}

// The nodes of the Br table are the curve temperatures, so between two curves the weight runs
// linearly with T. With Br 1.2 at 300 and 1.0 at 400, T = 350 gives Br = 1.1 and w = 0.5. Beyond
// the last curve the blend extrapolates: T = 450 gives Br = 0.9 and w = 1.5, that is -0.5 of the
// lower curve plus 1.5 of the upper.
void get_MagnetNonlinear_B_H_curve_at_a_temp(double T, _Temperature_Dependent_MagnetNonlinear_B_H_curves *s) {
  if (T == s->tmp_temperature) return;
  unsigned int hint = 1;
  const unsigned int k = linear_interpolate_position(static_cast<unsigned int>(s->no_curves), s->T, T, &hint);
  const B_H_CURVE_MAGNET &lo = s->curves[k - 1], &hi = s->curves[k];
  const double b0 = remanence_at_a_temp(s, s->T[k - 1]), bt = remanence_at_a_temp(s, T),
               b1 = remanence_at_a_temp(s, s->T[k]);
  B_H_CURVE_MAGNET &c = s->tmp_curve;
  c.no_data = lo.no_data;
  // Equal remanence would make the weight divide by zero, so the lower curve is copied unchanged.
  if (b0 == b1) {
    for (int i = 0; i < lo.no_data; i++) {
      if (s->type != 0) c.H[i] = lo.H[i];
      c.B[i] = lo.B[i];
      c.energy[i] = lo.energy[i];
      point_line("==", c.B[i]);
    }
  } else {
    const double w = (bt - b0) / (b1 - b0);
    // Exactly at the upper curve, type 1 takes that curve with its own points and count instead of
    // resampling it at the H points of the lower one. Type 0 needs no such case: with shared H
    // points the blend already gives the upper curve.
    if (s->type != 0 && w == 1.0) {
      c.no_data = hi.no_data;
      for (int i = 0; i < hi.no_data; i++) {
        c.H[i] = hi.H[i];
        c.B[i] = hi.B[i];
        c.energy[i] = hi.energy[i];
        point_line("!=", c.B[i]);
      }
    } else {
      for (int i = 0; i < lo.no_data; i++) {
        if (s->type == 0) {
          c.B[i] = (1.0 - w) * lo.B[i] + w * hi.B[i];
          c.energy[i] = (1.0 - w) * lo.energy[i] + w * hi.energy[i];
        } else {
          // The result keeps the H points of the lower curve, and B and energy of the upper curve
          // are interpolated there.
          const double h = lo.H[i];
          unsigned int p = 1;
          const unsigned int n = static_cast<unsigned int>(hi.no_data);
          c.H[i] = h;
          c.B[i] = (1.0 - w) * lo.B[i] + w * linear_interpolate(n, hi.H, hi.B, h, &p, nullptr);
          c.energy[i] = (1.0 - w) * lo.energy[i] + w * linear_interpolate(n, hi.H, hi.energy, h, &p, nullptr);
        }
        point_line("!=", c.B[i]);
      }
    }
  }
  const int n = c.no_data;
  // Slope of the last segment of the curve just built, so it must follow the choice of no_data
  // above. The readers demand at least two points, which keeps n - 2 in range. Last points (-100,
  // 1.0) and (0, 1.1) give 0.001.
  c.recoil_slope = (c.B[n - 1] - c.B[n - 2]) / (c.H[n - 1] - c.H[n - 2]);
  s->tmp_temperature = T;
}
