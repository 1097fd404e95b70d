/*
 * Reads the iron-loss card of one material and attaches the resulting record to its magnetic law.
 * The sign of the kind adds the sheet data, its magnitude chooses between one coefficient pair for
 * all axes and separate values per axis. The card is read and checked into local variables first;
 * the record is then allocated, filled and, if the print switch asks for it, scaled to unit
 * volume.
 */
#include "materials/iron_loss_parameters.h"

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/output_controls.h"
#include "materials/magnetic_property.h"

IRON_LOSS_CALC iron_loss_calc = {};

void Ke_density(LOSS_PROPERTY *p) {
  // The scaling is done in place, so it may run just once per record; a second call would apply
  // the density again.
  for (double &k : p->Ke) k *= p->MASS_DENSITY / TWO_PI_SQUARED;
}

void Kh_density(LOSS_PROPERTY *p) {
  for (double &k : p->Kh) k *= p->MASS_DENSITY;
}

void read_iron_loss_parm(_MagneticProperty *property, int kind) {
  iron_loss_calc.kind = kind;
  _FFILE *f = ffile_control_input;
  const bool laminated = kind < 0;
  // Kinds 1 and -1: Ke, Kh; kinds 2 and -2: Ke(X), Kh(X), Ke(Y), Kh(Y), Kh(Z).
  double v[6] = {};
  int coord = 0, type_1D = 0;
  double thickness = 0.0;
  // A sheet of no thickness has no lamination column; its analysis is linear
  // (1) or nonlinear (0).
  const auto sheet_ok = [&] { return !laminated || (thickness > 0.0 && (type_1D == 0 || type_1D == 1)); };
  // Both signs share one format string, so sheet_ok passes the two sheet values unchecked for kind
  // 1, and they are not stored for it.
  if (kind == 1 || kind == -1) {
    KavIO::readInputFile(
        f,
        kind == 1 ? "* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n"
                  : "* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  * THICKNESS * 1D_TYPE *\n",
        "%d %lf %lf %lf %lf %d",
        [&] {
          return coord >= 0 && v[0] > 0.0 && v[1] > 0.0 && v[2] > 0.0 && KavIO::allFinite({v[0], v[1], v[2]}) &&
                 sheet_ok();
        },
        &coord, &v[0], &v[1], &v[2], &thickness, &type_1D);
  } else {
    KavIO::readInputFile(
        f,
        kind == 2 ? "* COORD_ID *   MASS_DENSITY  *  Ke(X)   *  Kh(X)  *  Ke(Y)   *  Kh(Y)   *  Kh(Z) *\n"
                  : "* COORD_ID *   MASS_DENSITY  *  Ke(X)   *  Kh(X)  *  Ke(Y)   *  Kh(Y)   *  Kh(Z) * THICKNESS * "
                    "1D_TYPE *\n",
        "%d %lf %lf %lf %lf %lf %lf %lf %d",
        [&] {
          // Written as a negated comparison so that a NaN, which compares false with everything,
          // is refused as well.
          for (double x : v)
            if (!(x > 0.0) || !KavIO::allFinite({x})) return false;
          return coord >= 0 && sheet_ok();
        },
        &coord, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &thickness, &type_1D);
  }
  LOSS_PROPERTY *p = CALLOC_T<LOSS_PROPERTY>(1, "LOSS_PROPERTY");
  p->coordinate = coordinate_pointer(coord);
  p->MASS_DENSITY = v[0];
  if (kind == 1 || kind == -1) {
    for (int c = 0; c < 3; ++c) p->Ke[c] = v[1], p->Kh[c] = v[2];
  } else {
    p->Ke[0] = v[1], p->Kh[0] = v[2], p->Ke[1] = v[3], p->Kh[1] = v[4], p->Ke[2] = 0.0, p->Kh[2] = v[5];
  }
  if (laminated) p->THICKNESS = thickness, p->TYPE_1D = type_1D;
  // This must follow the filling of all three axes, since the conversions work on the whole
  // arrays.
  if (print_out.IRON_LOSS == 2 || print_out.IRON_LOSS == -2) {
    Ke_density(p);
    Kh_density(p);
  }
  property->loss = p;
}
