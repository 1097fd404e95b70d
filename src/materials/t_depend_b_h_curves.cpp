/*
 * Reads sets of B-H curves measured at several temperatures and evaluates a material on a curve
 * blended for the temperature of the element. Reading fills the curves and the Bm table, prepares
 * each curve and then allocates one working curve per thread. At evaluation, working_curve picks
 * the slot of the calling thread, get_B_H_curve_at_a_temp rebuilds it if the temperature has
 * changed, and the ordinary curve evaluators run on the result. A material must have its set
 * resolved by set_t_depend_b_h_curve_pointer before it is evaluated.
 */
#include "materials/t_depend_b_h_curves.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "core/thread_settings.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"

_Temperature_Dependent_B_H_curves *T_dependent_B_H_curves = nullptr;
double (*t_depend_element_temperature)(const _V_ELEMENT *element) = nullptr;

namespace {

const char *const kTable = "*   H_AT/M     *      B_T    *\n";

void bh_check_text(const char *text) {
  if (check_file_open()) fputs(text, ffile_check->fp);
}

// Curves of type 1: a table per curve, from the origin, H and B ascending,
// of at most the set's NO_DATA points.
void bh_read_own_tables(_FFILE *f, _Temperature_Dependent_B_H_curves &s) {
  for (int k = 0; k < s.no_curves; k++) {
    B_H_CURVE &c = s.curves[k];
    int id = 0, n = 0;
    KavIO::readInputFile(f, "* BH_CURVE_ID * NO_DATA * \n", "%d %d",
                         [&] { return id >= 1 && n >= 2 && n <= s.no_data; }, &id, &n);
    c.id = id;
    c.n = n;
    c.B = real_allocate(n, "(curves->curves+i)->B");
    // The energy column is only allocated while reading. It is read in the blend, so
    // make_b_h_curve has to run on the curve first.
    c.energy = real_allocate(n, "(curves->curves+i)->energy");
    c.H = real_allocate(n, "(curves->curves+i)->H");
    bh_check_text(kTable);
    for (int j = 0; j < n; j++) {
      double h = 0.0, b = 0.0;
      KavIO::readInputFile(f, "", "%lf %lf",
                           [&] {
                             if (j == 0) return h == 0.0 && b == 0.0;
                             // Each row is stored before the next is read, so the check compares
                             // with the previous accepted point. Strict growth leaves no segment
                             // of zero width in H or B: after (100, 0.5), the row (100, 0.6) is
                             // refused.
                             return h > c.H[j - 1] && b > c.B[j - 1];
                           },
                           &h, &b);
      c.H[j] = h;
      c.B[j] = b;
    }
  }
}

void read_Bm_table(_FFILE *f, _Temperature_Dependent_B_H_curves &s) {
  _Bm_vs_T *t = CALLOC_T<_Bm_vs_T>(1, "T_dependent_B_H_curves->Bm_vs_T");
  int n = 0;
  double hm = 0.0;
  KavIO::readInputFile(f, "* NO_BM_DATA *  HM    *\n", "%d %lf",
                       [&] { return n >= 3 && hm > 0.0 && KavIO::countFits(f, "NO_BM_DATA", n); }, &n, &hm);
  t->no_data = n;
  t->HM = hm;
  t->T = real_allocate(n, "Bm_vs_T->T");
  t->Bm = real_allocate(n, "Bm_vs_T->Bm");
  KavIO::readNInputsFile(f, "*   TEMPERATURE     *\n", "%lf", [] { return true; }, n, t->T, 0);
  // The check looks at the whole column, so one value of Bm that is zero or negative rejects the
  // input.
  KavIO::readNInputsFile(f, "*  BM     *\n", "%lf", [&] { return std::all_of(t->Bm, t->Bm + n, [](double b) { return b > 0.0; }); },
                         n, t->Bm, 0);
  s.Bm_vs_T = t;
}

// Gives each thread its own curve to overwrite, so evaluation needs no lock. Threads beyond the
// count taken here have no slot, and working_curve stops the run for them.
void make_working_curves(_Temperature_Dependent_B_H_curves &s) {
  s.no_working = std::max({1, numthreads, omp_get_max_threads()});
  s.working = CALLOC_T<_T_DEPEND_WORKING_CURVE>(s.no_working, "curves->tmp_curve");
  for (int t = 0; t < s.no_working; t++) {
    _T_DEPEND_WORKING_CURVE &w = s.working[t];
    w.curve.n = s.no_data;
    // With type 0 the H column is the one shared by the whole set and must not be written through
    // a working curve. With type 1 each slot needs its own, because the blend copies the H points
    // of the lower curve into it. The size no_data is enough, since no type 1 curve may have more
    // points.
    w.curve.H = s.type == 0 ? s.H : real_allocate(s.no_data, "curves->H");
    w.curve.B = real_allocate(s.no_data, "(curves->tmp_curve)->B");
    w.curve.energy = real_allocate(s.no_data, "(curves->tmp_curve)->energy");
    // A marker that differs from any real absolute temperature, so the first request builds the
    // curve.
    w.temperature = -999.0;
  }
}

const _Temperature_Dependent_B_H_curves *set_of(const _MAT_PROPERTY *material) {
  return static_cast<const TemparatureDependentNonlinear *>(material->magnetic->data)->curve;
}

// The calling thread's working curve at the element's temperature.
const B_H_CURVE *working_curve(const _MAT_PROPERTY *material, const _V_ELEMENT *element) {
  const _Temperature_Dependent_B_H_curves *s = set_of(material);
  const int t = omp_get_thread_num();
  if (t_depend_element_temperature == nullptr || t >= s->no_working) {
    error_message("*** Error: the temperature-dependent B-H curves of material %d are evaluated without element "
                  "temperatures. Job stops.\n",
                  material->id);
    EXIT(1);
  }
  // The set is const here, but the working curves it points to are not; the thread number keeps
  // the writes of different threads apart. The returned curve holds until the same thread asks
  // this set for another temperature.
  _T_DEPEND_WORKING_CURVE *w = &s->working[t];
  get_B_H_curve_at_a_temp(t_depend_element_temperature(element), s, w);
  return &w->curve;
}

}  // namespace

CurveSetCard read_curve_set_card(_FFILE *f) {
  CurveSetCard c{0, 0, 0, 0};
  KavIO::readInputFile(f, "* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n", "%d %d %d %d",
                       [&] {
                         return c.id >= 1 && c.no_data >= 2 && c.no_curves >= 2 && (c.type == 0 || c.type == 1) &&
                                KavIO::countFits(f, "NO_DATA", c.no_data) &&
                                KavIO::countFits(f, "NO_CURVES", c.no_curves);
                       },
                       &c.id, &c.no_data, &c.no_curves, &c.type);
  return c;
}

// T is filled as the values are accepted, because each check needs the one before: 300 then 400
// passes, 300 then 300 does not.
void read_curve_set_temperatures(_FFILE *f, int no_curves, double *T) {
  for (int k = 0; k < no_curves; k++) {
    double v = 0.0;
    KavIO::readNInputsFile(f, "* TEMPERATURE *\n", "%lf", [&] { return k == 0 ? v > 0.0 : v > T[k - 1]; },
                           no_curves, k, v, 10);
    T[k] = v;
  }
}

void read_Temparature_Dependent_B_H_curve(int count) {
  _FFILE *f = ffile_control_input;
  KavIO::requireCount(f, "NO_T_DEPEND_CURVES", count, 6);
  T_dependent_B_H_curves = CALLOC_T<_Temperature_Dependent_B_H_curves>(count, "T_dependent_B_H_curves");
  for (int i = 0; i < count; i++) {
    _Temperature_Dependent_B_H_curves &s = T_dependent_B_H_curves[i];
    read_curve_set_start(f, s);
    const int no_data = s.no_data, no_curves = s.no_curves, type = s.type;
    if (type == 0)
      read_shared_h_table(f, no_data, no_curves, s.H, s.curves, &B_H_CURVE::n,
                          [](int row, double v) { return row == 0 ? v == 0.0 : v > 0.0; });
    else
      bh_read_own_tables(f, s);
    read_Bm_table(f, s);
    // Preparation comes after all points are in and before any blend, which mixes the prepared
    // energy columns as well as B.
    for (int k = 0; k < no_curves; k++) make_b_h_curve(&s.curves[k]);
    make_working_curves(s);
  }
}

void set_t_depend_b_h_curve_pointer(_MagneticProperty *p) {
  auto *d = static_cast<TemparatureDependentNonlinear *>(p->data);
  // If two sets carry the same id, the first one read is taken.
  for (int i = 0; i < no_T_dependent_B_H_curves; i++)
    if (T_dependent_B_H_curves[i].id == d->curve_id) {
      d->curve = &T_dependent_B_H_curves[i];
      return;
    }
  if (check_file_open())
    fprintf(ffile_check->fp, "***** Temparature_Dependent_B_H_curve No. %d is not found.\n", d->curve_id);
  error_message("***** Temparature_Dependent_B_H_curve No. %d is not found.\n", d->curve_id);
  EXIT(1);
}

// Blends the curves k - 1 and k around T. The weight follows Bm, not temperature: if Bm is 2.0 at
// the lower curve, 1.0 at the upper and 1.2 at T, the weight is 0.8, and each B is 0.2 of the
// lower plus 0.8 of the upper value.
void get_B_H_curve_at_a_temp(double T, const _Temperature_Dependent_B_H_curves *s, _T_DEPEND_WORKING_CURVE *w) {
  // Only an exactly equal temperature reuses the curve, so neighbouring elements at the same
  // temperature pay for one build.
  if (T == w->temperature) return;
  unsigned int hint = 1;
  const unsigned int k = linear_interpolate_position(static_cast<unsigned int>(s->no_curves), s->T, T, &hint);
  const B_H_CURVE &lo = s->curves[k - 1], &hi = s->curves[k];
  const _Bm_vs_T *t = s->Bm_vs_T;
  const unsigned int m = static_cast<unsigned int>(t->no_data);
  unsigned int h = 1;
  const double b0 = linear_interpolate(m, t->T, t->Bm, s->T[k - 1], &h, nullptr);
  const double bt = linear_interpolate(m, t->T, t->Bm, T, &h, nullptr);
  const double b1 = linear_interpolate(m, t->T, t->Bm, s->T[k], &h, nullptr);
  // Equal Bm at both curves: the lower curve.
  const double weight = b0 != b1 ? (bt - b0) / (b1 - b0) : 0.0;
  B_H_CURVE &c = w->curve;
  // The point count follows the lower curve, so it can change between builds when type is 1.
  c.n = lo.n;
  for (int i = 0; i < lo.n; i++) {
    // All type 0 curves share the same H points, so equal indices can be blended directly and H
    // stays as it is.
    if (s->type == 0) {
      c.B[i] = (1.0 - weight) * lo.B[i] + weight * hi.B[i];
      c.energy[i] = (1.0 - weight) * lo.energy[i] + weight * hi.energy[i];
      continue;
    }
    const double x = lo.H[i];
    unsigned int p = 1;
    // Type 1 curves may have different H points, so the upper curve is sampled at each H of the
    // lower one. Both lookups search the same column for the same x, which is why they share p.
    const double bhi = linear_interpolate(static_cast<unsigned int>(hi.n), hi.H, hi.B, x, &p, nullptr);
    const double ehi = linear_interpolate(static_cast<unsigned int>(hi.n), hi.H, hi.energy, x, &p, nullptr);
    c.H[i] = x;
    c.B[i] = (1.0 - weight) * lo.B[i] + weight * bhi;
    c.energy[i] = (1.0 - weight) * lo.energy[i] + weight * ehi;
  }
  // Recorded last, once the whole curve matches T.
  w->temperature = T;
}

void H_and_dHdB_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                              const _V_ELEMENT *element, double, double, double, double *H,
                                              double dHdB[3][3]) {
  H_and_dHdB(working_curve(material, element), B, H, dHdB);
}

void dHdB_change_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                               const _V_ELEMENT *element, double, double, double,
                                               double T[3][3][3]) {
  dHdB_change(working_curve(material, element), B, T);
}

// Only H and the first energy are produced; the last output argument is left as the caller had it.
void H_and_energy_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                const _V_ELEMENT *element, double, double, double, double *H,
                                                double *energy1, double *) {
  H_and_energy(working_curve(material, element), B, H, energy1);
}
