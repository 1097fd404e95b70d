// Sets of demagnetization curves of a permanent magnet measured at several
// temperatures (the magnetic law MagneticType 9). A set keeps its curves,
// their temperatures and the table of remanence Br (B at H = 0) and
// coercivity Hc (H at B = 0) of each curve, derived from the points as read.
// A magnet element is magnetized with Br at its temperature along the
// magnet's direction; its law blends the two curves whose temperatures
// bracket the element temperature (sources/magnet_nonlinear).
#pragma once
#include "materials/magnet_curves.h"

struct _MagneticProperty;
struct _MAGNETIZED_REGION;

struct _BrHc_vs_T {
  int no_data;  // = the set's number of curves
  double *T;    // "BrHc_vs_T->T"
  double *Br;   // T ("BrHc_vs_T->Br")
  double *Hc;   // A/m ("BrHc_vs_T->Hc")
};

struct _Temperature_Dependent_MagnetNonlinear_B_H_curves {
  int id;         // BH_CURVE_ID of the set
  int no_data;    // type 0: points of every curve; type 1: as read (the working curve holds the most points)
  int no_curves;  // >= 2
  double *T;      // the curves' temperatures, strictly ascending, T[0] > 0
  double *H;      // type 0: the H column shared by the curves
  B_H_CURVE_MAGNET tmp_curve;  // the working curve (get_MagnetNonlinear_B_H_curve_at_a_temp)
  B_H_CURVE_MAGNET *curves;    // curve k at T[k], each prepared as a magnet curve
  _BrHc_vs_T *BrHc_vs_T;
  double tmp_temperature;  // temperature the working curve was built for; -999 before the first
  int type;                // 0: one table of all curves; 1: a card and table per curve
};

extern _Temperature_Dependent_MagnetNonlinear_B_H_curves *T_dependent_MagnetNonlinear_B_H_curves;  // no_T_depend_b_h_magnet_curves sets

// The parameter record of a temperature-dependent nonlinear magnet law.
struct _TemperatureDepend_MagnetNonlinear {
  _MAGNETIZED_REGION *region;  // the magnet region of the source entry that made the law
  int type;                    // 0 reversible on the curves, 1 irreversible demagnetization
  double direction[3];         // unit magnetization direction in the region's axes
  int curve_id;                // BH_MAGNET_CURVE_ID as read
  _Temperature_Dependent_MagnetNonlinear_B_H_curves *curve_set;  // resolved from curve_id
  double mu;                   // recoil permeability, H/m
  const double *amplitude;     // the source's time function now (null: 1), as for MagneticType 8
};

// Reads count sets of the B-H curve section, each curve prepared.
void read_Temparature_Dependent_MagnetNonlinear_B_H_curve(int count);
// Resolves the set of a law-9 material; a missing set stops the run.
void set_t_depend_magnet_b_h_curve_pointer(_MagneticProperty *law);
// direction = vector / |vector|; a zero vector stops the run.
void set_t_depend_magnetization_direction(_TemperatureDepend_MagnetNonlinear *p, const double *vector);
// Br of the set at temperature T: piecewise linear through the curve
// temperatures, the end segments extended.
double remanence_at_a_temp(const _Temperature_Dependent_MagnetNonlinear_B_H_curves *set, double T);
// Hc likewise.
double coercivity_at_a_temp(const _Temperature_Dependent_MagnetNonlinear_B_H_curves *set, double T);
// Rebuilds the set's working curve for temperature T (nothing when it was
// last built for T): the blend of the two curves around T weighted by Br(T).
// Writes the set; one caller at a time.
void get_MagnetNonlinear_B_H_curve_at_a_temp(double T, _Temperature_Dependent_MagnetNonlinear_B_H_curves *set);
