/*
 * Prints the material table as aligned text, one row for each entry of the global material array.
 * Small helpers pick the value along an axis, so the printing loop treats scalar and tensor
 * properties alike. Where the conductivity or a linear permeability is anisotropic, two more rows
 * carry the y and z values under the x value.
 */
#include "materials/mat_listing.h"

#include "core/exit.h"
#include "core/files.h"
#include "materials/material_services.h"
#include "materials/mat_property.h"

namespace {

const char *const kBlank27 = "                           ";
const char *const kBlank31 = "                               ";

// Relative permeability of the linear law along axis k (0, 1, 2); a complex
// permeability shows its real part.
double relative_permeability(const _LinearProperty *mu, int k) {
  // Kind 2 must go through the complex accessors. Stored values are absolute, so a permeability of
  // 1000 MU0 is shown as 1000.
  if (mu->kind() == 2) {
    if (!mu->anisotropic()) return mu->complex_value()->re / MU0;
    const ComplexLinearAnisotropy *a = mu->complex_anisotropy();
    return (k == 0 ? a->x.re : k == 1 ? a->y.re : a->z.re) / MU0;
  }
  if (!mu->anisotropic()) return mu->value() / MU0;
  const LinearAnisotropy *a = mu->anisotropy();
  return (k == 0 ? a->fx : k == 1 ? a->fy : a->fz) / MU0;
}

// An isotropic conductivity gives its single value for any k.
double conductivity(const _LinearProperty *sigma, int k) {
  if (!sigma->anisotropic()) return sigma->value();
  const LinearAnisotropy *a = sigma->anisotropy();
  return k == 0 ? a->fx : k == 1 ? a->fy : a->fz;
}

// Falls back to the id from the material card while the curve pointer is still null, so the
// listing works before and after the curves are resolved.
int curve_id_of(const B_H_CURVE *curve, int id) { return curve != nullptr ? curve->id : id; }

}  // namespace

void print_mat_properties_to(FILE *out) {
  fprintf(out, "*************************************************************************************************\n");
  fprintf(out, "*                                                                                               *\n");
  fprintf(out, "*                     Material properties           no_mat_propertie = %5d                    *\n",
          no_mat_properties);
  fprintf(out, "*                                                                                               *\n");
  fprintf(out, "*************************************************************************************************\n\n");
  fprintf(out, "                           Potential            Electric                Relative \n");
  fprintf(out, "             No.           Region No            conductivity            permeability \n");
  for (int i = 0; i < no_mat_properties; ++i) {
    const _MAT_PROPERTY *m = &mat_properties[i];
    fprintf(out, "            %3d:", m->id);
    // The mask keeps the region number and drops the other bits stored in flags2.
    fprintf(out, "              %2d", m->flags2 & MAT_FLAG2_REGION_MASK);
    const _LinearProperty *sigma = m->sigma;
    if (sigma == nullptr)
      fputs(kBlank27, out);
    else
      fprintf(out, "               %12.5e", conductivity(sigma, 0));
    const _MagneticProperty *law = m->magnetic;
    // Stays null unless the law is linear, so nonlinear laws never add permeability values to the
    // extra rows below.
    const _LinearProperty *mu = nullptr;
    if (law == nullptr) {
      fputs("\n", out);
    } else {
      // Each case ends the row with its own newline, and a new case must do the same.
      switch (law->type) {
        case MAGNETIC_LINEAR:
          mu = static_cast<const _LinearProperty *>(law->data);
          fprintf(out, "            %12.5e\n", relative_permeability(mu, 0));
          break;
        case MAGNETIC_ISOTROPIC_NONLINEAR: {
          const IsotropicNonlinear *p = static_cast<const IsotropicNonlinear *>(law->data);
          fprintf(out, "            Iso B_H %4d\n", curve_id_of(p->curve, p->curve_id));
          break;
        }
        case MAGNETIC_TEMPERATURE_DEPENDENT: {
          const TemparatureDependentNonlinear *p = static_cast<const TemparatureDependentNonlinear *>(law->data);
          // This id names a curve set rather than a single B-H curve, so curve_id_of does not
          // apply.
          fprintf(out, "       T depend B_H %4d\n", p->curve_id);
          break;
        }
        case MAGNETIC_PACKED_LAYERS: {
          const _PackedLayers *p = static_cast<const _PackedLayers *>(law->data);
          fprintf(out, "           Pack B_H %4d\n", curve_id_of(p->curve, p->curve_id));
          break;
        }
        default: fputs("\n", out); break;
      }
    }
    const bool sigma_aniso = sigma != nullptr && sigma->anisotropic();
    const bool mu_aniso = mu != nullptr && mu->anisotropic();
    if (sigma_aniso || mu_aniso) {
      // Axis 0 is already in the main row. With conductivity (5, 5, 1) and a scalar permeability,
      // the extra rows show 5 and 1 and leave the permeability column empty.
      for (int k = 1; k <= 2; ++k) {
        fputs(kBlank31, out);
        if (sigma_aniso)
          fprintf(out, "               %12.5e", conductivity(sigma, k));
        else
          fputs(kBlank27, out);
        if (mu_aniso)
          fprintf(out, "            %12.5e\n", relative_permeability(mu, k));
        else
          fputs("\n", out);
      }
    }
  }
  fputs("\n\n", out);
}

void print_mat_properties() {
  // Without an open print-out file the listing is skipped silently.
  if (ffile_print_out == nullptr || ffile_print_out->fp == nullptr) return;
  print_mat_properties_to(ffile_print_out->fp);
  fflush(ffile_print_out->fp);
}
