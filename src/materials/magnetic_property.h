// Magnetic laws: every material of a magnetic analysis has one
// _MagneticProperty, a law code, the law's parameter record and up to four
// evaluator functions through which the rest of the system evaluates the law
// at a point of a volume element.
//
// Evaluators get the material whose law they evaluate, the flux density (or
// field strength) in global components, the element and the local point
// (xi, eta, zeta) in it, and write only their outputs: they are pure
// functions of their arguments and safe on several threads at once.
#pragma once
#include "materials/b_h_curve.h"
#include "materials/linear_property.h"

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _COORDINATE;
struct LOSS_PROPERTY;
struct _B_H_CURVE2D;
struct _Temperature_Dependent_B_H_curves;

typedef int MagneticType;
enum {
  MAGNETIC_LINEAR = 0,
  MAGNETIC_ISOTROPIC_NONLINEAR = 1,
  MAGNETIC_PACKED_LAYERS = 2,
  MAGNETIC_ANISOTROPIC_NONLINEAR = 3,
  MAGNETIC_COUPLED_2D_ANISOTROPY = 4,
  MAGNETIC_TEMPERATURE_DEPENDENT = 5,
  MAGNETIC_JILES_ATHERTON = 6,
  MAGNETIC_PLAY_MODEL = 7,
  MAGNETIC_MAGNET_NONLINEAR = 8,
  MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET = 9,
};

typedef void (*H_and_dHdB_evaluator)(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                     double xi, double eta, double zeta, double *H, double dHdB[3][3]);
typedef void (*H_and_nu_evaluator)(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                   double xi, double eta, double zeta, double *H, double *nu);
typedef void (*B_and_dHdB_evaluator)(const _MAT_PROPERTY *material, const double *H, const _V_ELEMENT *element,
                                     double xi, double eta, double zeta, double *B, double dHdB[3][3]);
// The change of dH/dB with B at B: T[a][b][c] = d(dH_a/dB_b)/dB_c.
typedef void (*dHdB_change_evaluator)(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                      double xi, double eta, double zeta, double T[3][3][3]);
// energy1: the co-energy density (integral of B dH); energy2: the energy
// density, written only by the hysteresis laws.
typedef void (*H_and_energy_evaluator)(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                       double xi, double eta, double zeta, double *H, double *energy1,
                                       double *energy2);

struct _MagneticProperty {
  MagneticType type;
  void *data;  // the law's parameter record
  H_and_dHdB_evaluator H_and_dHdB;
  H_and_nu_evaluator H_and_nu;
  B_and_dHdB_evaluator B_and_dHdB;
  H_and_energy_evaluator H_and_energy;
  LOSS_PROPERTY *loss;  // iron-loss parameters, null when none
  // Laws without a memory on a single-valued curve (types 1 and 5); null
  // for the others. Newton's exact centre-mode tangent needs it.
  dHdB_change_evaluator dHdB_change;
};

// Parameter records. A curve is named by its id as read from the material
// card until the B-H curve section resolves it into the pointer beside it;
// id 0 in an optional curve resolves to null.
struct IsotropicNonlinear {
  int curve_id;
  B_H_CURVE *curve;
};

struct _PackedLayers {
  double packing;
  const _COORDINATE *coordinate;  // the lamination frame
  double normal[3];               // unit lamination normal in the axes of the card's system
  int curve_id;
  B_H_CURVE *curve;
};

struct AnisotropicNonlinear {
  const _COORDINATE *coordinate;
  int curve_x_id, curve_y_id, curve_z_id;
  B_H_CURVE *curve_x, *curve_y, *curve_z;  // null: the axis is linear with its mu
  double mu_x, mu_y, mu_z;                 // H/m
};

struct Coupled2DAnisotropy {
  const _COORDINATE *coordinate;
  int curve2D_id;
  _B_H_CURVE2D *curve2D;
  int curve_z_id;
  B_H_CURVE *curve_z;  // null: the axis across the lamination plane is linear with mu_z
  double mu_z;         // H/m
};

struct TemparatureDependentNonlinear {
  int curve_id;  // id of a temperature-dependent curve set
  _Temperature_Dependent_B_H_curves *curve;
};

// Name of a law for messages ("laminated iron", ...); "unknown" outside 0..9.
const char *magnetic_law_name(MagneticType type);
// 1 for the laws a material card names (all but the magnets' own, 8 and 9).
int magnetic_law_available(MagneticType type);

// 1 when the law answers a flux density turned about the axis through origin
// (unit direction axis, global components) with its field turned alike, at
// the turned point: isotropic laws; any law given in a cylindrical system
// about that axis; a tensor permeability whose two factors across the axis
// are equal (the axis along one of its system's axes); laminated iron whose
// lamination normal is the axis. A part of such a law may turn in a mesh
// whose elements take the law at their moved nodes.
int magnetic_law_turns_with(const _MAT_PROPERTY *material, const double origin[3], const double axis[3]);

// A new law with its zeroed parameter record ("MagneticProperty" and the
// record's name) and the evaluators of the type. A code outside 0..9 writes
// "MagneticProperty type %d is not allowed\n" and stops the run; a law whose
// evaluators are not part of this build stops the run with a message naming it.
_MagneticProperty *create_Magnetic_Property(MagneticType type);

// Linear law (type 0): H = mu^-1 (B - M) with M the magnetization of a magnet
// region (none elsewhere); energy1 = B.H/2 with the full B.
void H_and_energy_MagneticLinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                 double xi, double eta, double zeta, double *H, double *energy1, double *energy2);
// The same on a permeability at a global point (null when the permeability
// is not given in a cylindrical system), without magnetization.
void linear_H_and_energy(const _LinearProperty *mu, const double *B, const double *point, double *H,
                         double *energy1);

// Isotropic B-H curve (type 1), on the law's curve.
void H_and_dHdB_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                   double xi, double eta, double zeta, double *H, double dHdB[3][3]);
void dHdB_change_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                    double xi, double eta, double zeta, double T[3][3][3]);
void H_and_nu_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                 double xi, double eta, double zeta, double *H, double *nu);
void B_and_dHdB_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *H, const _V_ELEMENT *element,
                                   double xi, double eta, double zeta, double *B, double dHdB[3][3]);
void H_and_energy_IsotropicNonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                     double xi, double eta, double zeta, double *H, double *energy1,
                                     double *energy2);

// Residual of the fixed-point method: G[k] = H[k] - nu[k] B[k].
void calculate_G_of_fixed_point(MagneticType type, const double *B, const double *H, const double *nu, double *G);
