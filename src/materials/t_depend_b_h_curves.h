// Sets of single-valued B-H curves measured at several temperatures (the
// magnetic law MagneticType 5): each set keeps its curves, their
// temperatures and a table of Bm against temperature; an element is
// evaluated on the working curve at its temperature, the blend of the two
// curves around it weighted by where Bm(T) lies between their Bm values.
#pragma once
#include <cstdio>
#include <type_traits>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/b_h_curve.h"

struct _V_ELEMENT;
struct _FFILE;
struct _MAT_PROPERTY;
struct _MagneticProperty;

struct _Bm_vs_T {
  int no_data;  // NO_BM_DATA, >= 3
  double HM;    // A/m, > 0; kept with the table
  double *T;    // "Bm_vs_T->T"
  double *Bm;   // T, > 0 ("Bm_vs_T->Bm")
};

// A working curve and the temperature it was built for (-999 before the first).
struct _T_DEPEND_WORKING_CURVE {
  B_H_CURVE curve;
  double temperature;
};

struct _Temperature_Dependent_B_H_curves {
  int id;         // BH_CURVE_ID of the set
  int no_curves;  // >= 2
  int no_data;    // type 0: points of every curve; type 1: the most points of a curve
  double *T;      // the curves' temperatures, strictly ascending, T[0] > 0 ("curves->T")
  double *H;      // type 0: the H column shared by the curves ("curves->H")
  B_H_CURVE *curves;  // curve k at T[k] ("curves->curves")
  _Bm_vs_T *Bm_vs_T;
  int type;       // 0: one table of all curves; 1: a table per curve
  // One working curve per thread, so that threads evaluating elements of
  // different temperatures never share one ("curves->tmp_curve").
  int no_working;
  _T_DEPEND_WORKING_CURVE *working;
};

extern _Temperature_Dependent_B_H_curves *T_dependent_B_H_curves;  // "T_dependent_B_H_curves"
extern int no_T_dependent_B_H_curves;

// The element temperature, as the mesh's temperature links give it; set
// when the elements are linked to their temperatures.
extern double (*t_depend_element_temperature)(const _V_ELEMENT *element);

// The card that opens a set of curves measured at several temperatures (the
// B-H curve sets and the magnet curve sets alike): BH_CURVE_ID >= 1,
// NO_DATA >= 2, NO_CURVES >= 2, TYPE 0 or 1.
struct CurveSetCard {
  int id, no_data, no_curves, type;
};
CurveSetCard read_curve_set_card(_FFILE *f);
// The set's NO_CURVES temperatures into T: strictly ascending, the first above 0.
void read_curve_set_temperatures(_FFILE *f, int no_curves, double *T);

// Reads the card and the temperatures that open a set (the B-H curve sets
// and the magnet curve sets alike) into s, with its curves and, for TYPE 0,
// the shared H column allocated.
template <class Set>
void read_curve_set_start(_FFILE *f, Set &s) {
  const CurveSetCard card = read_curve_set_card(f);
  s.id = card.id;
  s.no_data = card.no_data;
  s.no_curves = card.no_curves;
  s.type = card.type;
  s.H = card.type == 0 ? real_allocate(card.no_data, "curves->H") : nullptr;
  s.T = real_allocate(card.no_curves, "curves->T");
  s.curves = CALLOC_T<std::remove_pointer_t<decltype(s.curves)>>(card.no_curves, "curves->curves");
  read_curve_set_temperatures(f, card.no_curves, s.T);
}

// The TYPE 0 table of a set (the B-H curve sets and the magnet curve sets
// alike): a row per H point, H then the B of every curve. The curves share
// the H column; each gets its B and energy arrays and its point count
// (the member count). valid(row, value) accepts a value of the row.
template <class Curve, class Valid>
void read_shared_h_table(_FFILE *f, int no_data, int no_curves, double *H, Curve *curves, int Curve::*count,
                         Valid valid) {
  for (int k = 0; k < no_curves; k++) {
    Curve &c = curves[k];
    c.*count = no_data;
    c.H = H;
    c.B = real_allocate(no_data, "(curves->curves+i)->B");
    c.energy = real_allocate(no_data, "(curves->curves+i)->energy");
  }
  if (check_file_open()) fputs("*   H_AT/M     *      B_T    *\n", ffile_check->fp);
  for (int r = 0; r < no_data; r++)
    for (int k = 0; k <= no_curves; k++) {
      double v = 0.0;
      KavIO::readNInputsFile(f, "", "%lf", [&] { return valid(r, v); }, no_curves + 1, k, v, 10, 11);
      if (k == 0)
        H[r] = v;
      else
        curves[k - 1].B[r] = v;
    }
}

// Reads count sets of the B-H curve section.
void read_Temparature_Dependent_B_H_curve(int count);
// Resolves the set id of a law-5 material; a missing set stops the run.
void set_t_depend_b_h_curve_pointer(_MagneticProperty *p);
// Builds the working curve of the set for temperature T into w (nothing when
// w was last built for T).
void get_B_H_curve_at_a_temp(double T, const _Temperature_Dependent_B_H_curves *set, _T_DEPEND_WORKING_CURVE *w);

// The law-5 evaluators: the ordinary curve evaluators on the working curve
// of the calling thread at the element's temperature.
void H_and_dHdB_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                              const _V_ELEMENT *element, double xi, double eta, double zeta,
                                              double *H, double dHdB[3][3]);
void dHdB_change_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                               const _V_ELEMENT *element, double xi, double eta, double zeta,
                                               double T[3][3][3]);
void H_and_energy_TemparatureDependentNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                const _V_ELEMENT *element, double xi, double eta, double zeta,
                                                double *H, double *energy1, double *energy2);
