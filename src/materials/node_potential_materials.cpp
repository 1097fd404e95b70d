/*
 * Reads the material cards of analyses whose unknown is a node potential and stores their
 * coefficients in the same records that the magnetic analyses use. The electric reader builds
 * permittivity, conductivity, an optional vacuum magnetic law and an optional temperature table
 * from one card, while the thermal reader fills a single coefficient. Both expect a zeroed record
 * and the analysis settings already read.
 */
#include "materials/node_potential_materials.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "input/time_controls.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"

namespace {

constexpr int kIsotropicNeeded = 1;

[[noreturn]] void anisotropic_temperature_dependence() {
  const char *text =
      "Temperature dependent analysis allows isotropic value.\nPlease check input file (card no. 2).\nJob stopped.\n";
  error_message("%s", text);
  EXIT_WITH_DETAILED_MESSAGE(kIsotropicNeeded, text);
}

}  // namespace

void read_electric_proprty(_MAT_PROPERTY *material) {
  _FFILE *f = ffile_control_input;
  const int es = calculation.electro_static;
  const bool ac = calculation.AC != 0;
  // IOP 1 converts with the angular frequency, which only AC runs have: a
  // current-flow run without AC cannot use it.
  const bool iop_usable = ac || es != 2;
  KavIO::readInputFile(
      f, "* MAT_ID *  EPS  * SIGMA(EPS_IMAGINARY) *  SIGMA_DEPEND  *  IOP *\n", "%d %lf %lf %d %d",
      [iop_usable] {
        return i1 >= 1 && i2 >= 0 && (i3 == 0 || i3 == 1) && (i3 == 0 || iop_usable) && KavIO::allFinite({r1, r2});
      },
      &i1, &r1, &r2, &i2, &i3);
  const int mat_id = i1, sigma_depend = i2, iop = i3;
  const double EPS = r1, SIGMA = r2;
  material->id = mat_id;
  double e = EPS == 0.0 ? 1.0 : EPS;
  e *= EPS0;
  // An electrostatic run lets the table drive the permittivity (2), another run the conductivity
  // (1). SIGMA_DEPEND 5 in a current-flow run gives kind 1 and table 5.
  const int kind = sigma_depend <= 0 ? 0 : (es == 1 ? 2 : 1);
  material->eps = CALLOC_T<_LinearProperty>(1, "mat_property->eps");
  read_anisotropy(material->eps, e);
  // The permittivity is the coefficient of an electrostatic analysis: an
  // axis without it leaves the potential there undetermined.
  if (es == 1 && !(smallest_axis_value(material->eps) > 0.0)) {
    error_message("**** EPS %g of material %d: its permittivity is 0 along an axis; an electrostatic analysis needs "
                  "a positive permittivity in every material ****\n",
                  EPS, mat_id);
    KavIO::readInputFileError(f);
  }
  double s = SIGMA;
  material->sigma = nullptr;
  if (es == 2 || ac) {
    // Converts a relative imaginary permittivity to a conductivity. At 50 Hz omega is about
    // 314.16, so SIGMA 0.02 becomes 0.02 * 314.16 * EPS0, about 5.6e-11 S/m.
    if (iop == 1 && ac) s = SIGMA * omega_control->omega * EPS0;
    if (s != 0.0) {
      material->sigma = CALLOC_T<_LinearProperty>(1, "mat_property->sigma");
      read_anisotropy(material->sigma, s);
    }
  }
  // EPS 0 or 1 without SIGMA is vacuum and stays inactive. s still holds the card's SIGMA where no
  // conductivity record was built, so that value alone activates the material.
  if (e != EPS0 || s != 0.0) material->flags |= MAT_FLAG_ACTIVE;
  if (calculation.ac_type4 != 0) {
    // These runs also need a magnetic law, and the card has no MU, so each material gets the
    // vacuum permeability.
    material->magnetic = create_Magnetic_Property(MAGNETIC_LINEAR);
    static_cast<_LinearProperty *>(material->magnetic->data)->set_value(MU0);
    if (material->sigma != nullptr)
      material->flags |= MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION;
    else
      material->flags &= static_cast<uint8_t>(~(MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION));
  }
  material->flags2 &= static_cast<uint8_t>(~MAT_FLAG2_T_DEPEND_MASK);
  if (kind == 0) return;
  // A negative value means per-axis data, which a table with one isotropic value cannot replace.
  // Either sign stops the run, even if the table drives the other coefficient.
  if (e < 0.0 || s < 0.0) anisotropic_temperature_dependence();
  material->flags2 |= static_cast<uint8_t>(kind << MAT_FLAG2_T_DEPEND_SHIFT);
  material->t_depend_sigma = CALLOC_T<_TemperatureDependentSigma>(1, "TemperatureDependentSigma");
  material->t_depend_sigma->table_id = sigma_depend;
  // The table gives the coefficient; a conductivity that the card left at 0
  // gets its record for the table to fill.
  if (kind == 1 && material->sigma == nullptr)
    material->sigma = CALLOC_T<_LinearProperty>(1, "mat_property->sigma");
  (kind == 1 ? material->sigma : material->eps)->set_value(1.0);
}

// The check refuses a negative conductivity, so no anisotropy card follows and the value is
// isotropic. Flags, sigma and magnetic law stay as they were.
void read_thermal_proprty(_MAT_PROPERTY *material) {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* MAT_ID *  THERMAL_CONDUCTIVITY  * DENSITY * SPECIFIC_HEAT *\n", "%d %lf %lf %lf",
      [] { return i1 >= 1 && r1 >= 0.0 && r2 >= 0.0 && KavIO::allFinite({r1, r2}); }, &i1, &r1, &r2, &r3);
  material->id = i1;
  material->eps = CALLOC_T<_LinearProperty>(1, "mat_property->eps");
  read_anisotropy(material->eps, r1);
}
