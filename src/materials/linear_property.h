// Linear material coefficients: conductivity, permittivity and the
// permeability of a linear magnetic law. A coefficient is isotropic or holds
// one value per axis of a coordinate system, and is real or complex. The
// value is kept behind accessors that check the coefficient's form, so that
// an anisotropic or complex coefficient is never read as a plain number.
#pragma once
#include "core/complex.h"

struct _COORDINATE;

// Real anisotropic coefficient: values along the axes of a system (radial,
// tangential, axial for a cylindrical system). Allocation name "LinearAnisotropy".
struct LinearAnisotropy {
  const _COORDINATE *coordinate;
  double fx;
  double fy;
  double fz;
};

// Complex anisotropic coefficient, (re, im) per axis.
// Allocation name "ComplexLinearAnisotropy".
struct ComplexLinearAnisotropy {
  const _COORDINATE *coordinate;
  COMPLEX x;
  COMPLEX y;
  COMPLEX z;
};

// One coefficient. Obtained zeroed from CALLOC (a zeroed record is the
// isotropic real coefficient 0) and filled by one of the set_ functions.
struct _LinearProperty {
  // 0: one value for all directions; 1: one value per axis.
  int anisotropic() const { return anisotropic_; }
  // 1 when anisotropic in a cylindrical system, whose axes turn with the
  // position: the coefficient is then applied at a global point.
  int cylindrical() const { return cylindrical_; }
  // 1 real, 2 complex.
  int kind() const { return kind_ == 2 ? 2 : 1; }

  // The accessors stop the run when the coefficient has another form.
  double value() const;                                   // isotropic real
  const LinearAnisotropy *anisotropy() const;             // anisotropic real
  const COMPLEX *complex_value() const;                   // isotropic complex
  const ComplexLinearAnisotropy *complex_anisotropy() const;  // anisotropic complex

  void set_value(double v);
  void set_anisotropy(LinearAnisotropy *a);
  void set_complex_value(COMPLEX *c);
  void set_complex_anisotropy(ComplexLinearAnisotropy *a);

 private:
  int anisotropic_;
  int cylindrical_;
  int kind_;  // 0 in a zeroed record, read as 1
  union {
    double real_;
    LinearAnisotropy *aniso_;
    COMPLEX *complex_;
    ComplexLinearAnisotropy *complex_aniso_;
  };
};

constexpr double MU0 = 1.2566370614359173e-6;
constexpr double INV_MU0 = 795774.7154594767;
constexpr double EPS0 = 8.854187817e-12;

// Fills the property as a real coefficient from a signed card value (already
// in SI units): value >= 0 isotropic; value < 0 reads the card
// "* COORD_ID  *  FX(FR)   *  FY(FT)  *  FZ  *" and stores |value| times the
// factors along the axes of system COORD_ID. `what` names the coefficient as
// the user wrote it ("MU -1000 of material 3") in the message that explains
// a factors card that cannot be one.
void read_anisotropy(_LinearProperty *property, double value, const char *what = nullptr);
// Fills the property as a complex permeability: anisotropy 1 reads
// "* MU_Re *  MU_Im *", any other value the anisotropic card; relative values
// times mu0. A zero permeability along any axis is a card error.
void read_complex_value(_LinearProperty *property, int anisotropy);
// Smallest axis value of a real coefficient (the value itself when isotropic).
double smallest_axis_value(const _LinearProperty *property);
