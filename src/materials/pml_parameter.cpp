/*
 * Turns one linear material into an absorbing layer by replacing its real scalar permittivity and
 * permeability with complex diagonal tensors. Both coefficients are checked before the card is
 * read, so an unsuitable material stops the run with nothing changed. The two tensors share one
 * frame and one stretch factor.
 */
#include "materials/pml_parameter.h"

#include "core/allocate.h"
#include "core/complex.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"

namespace {

// The scalar real value of a coefficient that the layer replaces.
_LinearProperty *scalar_coefficient(_LinearProperty *p, const _MAT_PROPERTY *mat, const char *what) {
  // A missing coefficient is refused here too, so a material without a linear magnetic law, for
  // which mu stays null, ends the run before mu is used.
  if (p == nullptr || p->anisotropic() != 0 || p->kind() != 1) {
    error_message("**** The perfectly matched layer of material %d needs a scalar real %s. Job stops.\n", mat->id,
                  what);
    EXIT(1);
  }
  return p;
}

// The tensor keeps the frame pointer itself, so the coordinate system must outlive the material.
// With s = 1 - j and value 2, s_inv is 0.5 + 0.5j, giving x = y = 2 - 2j and z = 1 + j.
ComplexLinearAnisotropy *stretched(const _COORDINATE *frame, COMPLEX s, COMPLEX s_inv, double value) {
  auto *a = CALLOC_T<ComplexLinearAnisotropy>(1, "mat->eps->value.complex.aniso_value");
  a->coordinate = frame;
  a->x = {s.re * value, s.im * value};
  a->y = a->x;
  a->z = {s_inv.re * value, s_inv.im * value};
  return a;
}

}  // namespace

void set_PML_parameter(_MAT_PROPERTY *mat) {
  _LinearProperty *eps = scalar_coefficient(mat->eps, mat, "permittivity");
  _MagneticProperty *law = mat->magnetic;
  _LinearProperty *mu = nullptr;
  if (law != nullptr && law->type == MAGNETIC_LINEAR) mu = static_cast<_LinearProperty *>(law->data);
  scalar_coefficient(mu, mat, "permeability (a linear magnetic law)");
  // The scalar has to be taken before set_complex_anisotropy replaces it; t is saved the same way
  // for mu.
  const double d = eps->value();
  KavIO::readInputFile(
      ffile_control_input, "* COORD_ID *  PML_REAL *  PML_IMAG  * \n", "%d %lf %lf",
      [] { return i1 >= 0 && r1 >= 1.0 && r2 >= 1.0; }, &i1, &r1, &r2);
  const int coord_id = i1;
  const COMPLEX s = {r1, -r2};
  COMPLEX s_inv;
  COMPLEX_inv(s, &s_inv);
  mat->flags |= MAT_FLAG_PML;
  const _COORDINATE *frame = coordinate_pointer(coord_id);
  eps->set_complex_anisotropy(stretched(frame, s, s_inv, d));
  const double t = mu->value();
  mu->set_complex_anisotropy(stretched(frame, s, s_inv, t));
}
