/*
 * Holds one linear coefficient in one of four forms (isotropic or per axis, real or complex) and
 * fills it from input cards. The four forms share a union, so each setter writes the form flags
 * together with the value, and each accessor checks those flags before it touches the union. The
 * two card readers validate the input, build the value and hand it to the matching setter. Asking
 * for a form the coefficient does not have ends the run.
 */
#include "materials/linear_property.h"

#include <algorithm>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/material_services.h"

// Being noreturn, it lets the accessors fall through to their return only when the form is right.
[[noreturn]] static void wrong_form(const char *asked, int anisotropic, int kind) {
  error_message("**** Linear coefficient read as %s, but it is %s and %s. ****\n", asked,
                anisotropic ? "anisotropic" : "isotropic", kind == 2 ? "complex" : "real");
  EXIT(1);
}

static int kind_of(int kind) { return kind == 2 ? 2 : 1; }

// The check guards the union: without it a stored pointer would be read as a double, or a number
// as a pointer.
double _LinearProperty::value() const {
  if (anisotropic_ || kind_of(kind_) != 1) wrong_form("an isotropic real value", anisotropic_, kind_of(kind_));
  return real_;
}

const LinearAnisotropy *_LinearProperty::anisotropy() const {
  if (!anisotropic_ || kind_of(kind_) != 1) wrong_form("an anisotropic real value", anisotropic_, kind_of(kind_));
  return aniso_;
}

const COMPLEX *_LinearProperty::complex_value() const {
  if (anisotropic_ || kind_of(kind_) != 2) wrong_form("an isotropic complex value", anisotropic_, kind_of(kind_));
  return complex_;
}

const ComplexLinearAnisotropy *_LinearProperty::complex_anisotropy() const {
  if (!anisotropic_ || kind_of(kind_) != 2)
    wrong_form("an anisotropic complex value", anisotropic_, kind_of(kind_));
  return complex_aniso_;
}

// All three flags are reset so that they agree with the union member now in use. A record held
// before is only overwritten, not freed.
void _LinearProperty::set_value(double v) {
  anisotropic_ = 0;
  cylindrical_ = 0;
  kind_ = 1;
  real_ = v;
}

void _LinearProperty::set_anisotropy(LinearAnisotropy *a) {
  anisotropic_ = 1;
  // A null coordinate counts as not cylindrical, so the coefficient can then be applied without
  // knowing the point.
  cylindrical_ = a->coordinate != nullptr && a->coordinate->type == 2 ? 1 : 0;
  kind_ = 1;
  aniso_ = a;
}

void _LinearProperty::set_complex_value(COMPLEX *c) {
  anisotropic_ = 0;
  cylindrical_ = 0;
  kind_ = 2;
  complex_ = c;
}

void _LinearProperty::set_complex_anisotropy(ComplexLinearAnisotropy *a) {
  anisotropic_ = 1;
  cylindrical_ = a->coordinate != nullptr && a->coordinate->type == 2 ? 1 : 0;
  kind_ = 2;
  complex_aniso_ = a;
}

// Id 0 is accepted without a search because it is the global system and needs no entry in the
// table.
static bool coordinate_defined(int id) {
  if (id == 0) return true;
  for (int i = 0; i < no_coordinates; ++i)
    if (coordinates[i].id == id) return true;
  return false;
}

void read_anisotropy(_LinearProperty *property, double value, const char *what) {
  if (value >= 0.0) {
    property->set_value(value);
    return;
  }
  // A negative value is no value: it asks for an anisotropic coefficient
  // whose frame and axis factors are the next card. When that card cannot be
  // one (often the next material card), the message says why it was read.
  auto explain = [what](const char *problem, int id) {
    // The problem text is itself used as the format with id as its argument, so each text passed
    // in must hold exactly one %d.
    error_message("**** %s is negative: a negative value asks for an anisotropic coefficient, whose coordinate "
                  "system (COORD_ID) and axis factors (FX FY FZ) are the next card; ",
                  what ? what : "A material coefficient");
    error_message(problem, id);
    error_message(" ****\n");
  };
  KavIO::readInputFile(
      ffile_control_input, "* COORD_ID  *  FX(FR)   *  FY(FT)  *  FZ  *\n", "%d %lf %lf %lf",
      [&] {
        if (i1 < 0) {
          explain("its COORD_ID %d is negative", i1);
          return false;
        }
        if (!(r1 >= 0.0 && r2 >= 0.0 && r3 >= 0.0) || !KavIO::allFinite({r1, r2, r3})) {
          explain("its factors (coordinate system %d) must be finite and not negative", i1);
          return false;
        }
        return true;
      },
      &i1, &r1, &r2, &r3);
  // The scratch variables i1 and r1 to r3 also serve read_complex_value, so the values are copied
  // out before they can be reused.
  const int coord_id = i1;
  // The system lookup stops the run on an unknown id, after the explanation.
  if (!coordinate_defined(coord_id))
    explain("its COORD_ID %d names no coordinate system of the COORDINATE section", coord_id);
  const double fx = r1, fy = r2, fz = r3;
  LinearAnisotropy *a = CALLOC_T<LinearAnisotropy>(1, "LinearAnisotropy");
  a->coordinate = coordinate_pointer(coord_id);
  // The sign was only the request for this card and is removed here: a value of -1000 with factors
  // 1, 0.5 and 0.1 gives 1000, 500 and 100 along the axes.
  a->fx = -value * fx;
  a->fy = -value * fy;
  a->fz = -value * fz;
  property->set_anisotropy(a);
}

// The sum of squares is also the divisor when the complex permeability is inverted, so a pair that
// passes can be inverted. One of the two parts may be zero.
static bool nonzero_pair(double re, double im) { return re * re + im * im > 0.0; }

void read_complex_value(_LinearProperty *property, int anisotropy) {
  if (anisotropy == 1) {
    KavIO::readInputFile(
        ffile_control_input, "* MU_Re *  MU_Im *\n", "%lf %lf",
        [] { return r1 >= 0.0 && r2 >= 0.0 && nonzero_pair(r1, r2); }, &r1, &r2);
    COMPLEX *c = CALLOC_T<COMPLEX>(1, "Complex");
    // Card values are relative: 1000 and 50 become about 1.2566e-3 and 6.283e-5 H/m.
    c->re = r1 * MU0;
    c->im = r2 * MU0;
    property->set_complex_value(c);
    return;
  }
  KavIO::readInputFile(
      ffile_control_input,
      "* COORD_ID  * MU_X(Re) * MU_X(Im) * MU_Y(Re) * MU_Y(Im) * MU_Z(Re) * MU_Z(Im) *\n",
      "%d %lf %lf %lf %lf %lf %lf",
      [] {
        return i1 >= 0 && r1 >= 0.0 && r2 >= 0.0 && r3 >= 0.0 && r4 >= 0.0 && r5 >= 0.0 && r6 >= 0.0 &&
               nonzero_pair(r1, r2) && nonzero_pair(r3, r4) && nonzero_pair(r5, r6);
      },
      &i1, &r1, &r2, &r3, &r4, &r5, &r6);
  const int coord_id = i1;
  const COMPLEX x = {r1 * MU0, r2 * MU0}, y = {r3 * MU0, r4 * MU0}, z = {r5 * MU0, r6 * MU0};
  ComplexLinearAnisotropy *a = CALLOC_T<ComplexLinearAnisotropy>(1, "ComplexLinearAnisotropy");
  a->coordinate = coordinate_pointer(coord_id);
  a->x = x;
  a->y = y;
  a->z = z;
  property->set_complex_anisotropy(a);
}

// Works for real coefficients only; a complex one, isotropic or not, stops the run in the accessor
// called here.
double smallest_axis_value(const _LinearProperty *property) {
  if (!property->anisotropic()) return property->value();
  const LinearAnisotropy *a = property->anisotropy();
  return std::min(a->fx, std::min(a->fy, a->fz));
}
