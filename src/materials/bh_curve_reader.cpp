/*
 * Reads the B-H curve section of the control input and ties the tables to the materials that use
 * them. One count card fixes how many tables of each kind follow; in a non-linear analysis the
 * tables are then read in a fixed order. Materials hold curve ids until the last stage, where
 * set_b_h_curve_to_mat_property turns the ids into pointers. The material tables must therefore be
 * filled before read_B_H_curves runs.
 */
#include "materials/bh_curve_reader.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "materials/b_h_curve.h"
#include "materials/b_h_curve2d.h"
#include "materials/magnet_curves.h"
#include "materials/magnetization_rate.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "materials/material_services.h"
#include "materials/non_linear_method_laws.h"
#include "materials/t_depend_b_h_curves.h"
#include "materials/t_depend_magnet_curves.h"

int no_b_h_curves2D = 0;
int no_b_h_magnet_curves = 0;
int no_T_dependent_B_H_curves = 0;
int no_T_depend_b_h_magnet_curves = 0;

void read_B_H_curves() {
  _FFILE *f = ffile_control_input;
  if (text_file_eof(f)) return;
  int counts[5] = {0, 0, 0, 0, 0};
  // The section may be missing at the end of the control input: the counts
  // then stay 0 and nothing is echoed.
  if (KavIO::detail::readDataLine(f)) {
    KavIO::detail::writeHeader(
        "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n");
    KavIO::detail::echoLine();
    KavIO::detail::split(false);
    KavIO::_setfmt("%d %d %d %d %d");
    KavIO::_readInputFile(
        f, "", "%d %d %d %d %d", [] { return i1 >= 0 && i2 >= 0 && i3 >= 0 && i4 >= 0 && i5 >= 0; }, &i1, &i2,
        &i3, &i4, &i5);
    counts[0] = i1, counts[1] = i2, counts[2] = i3, counts[3] = i4, counts[4] = i5;
  }
  // The counts are stored before the return for a linear analysis, so a positive count there does
  // not mean that tables were read. The two temperature-dependent counts are taken over only with
  // TEMP_DEPEND set; otherwise the card's second and fifth numbers have no effect.
  no_b_h_curves = counts[0];
  no_b_h_curves2D = counts[2];
  no_b_h_magnet_curves = counts[3];
  if (calculation.TEMP_DEPEND != 0) {
    no_T_dependent_B_H_curves = counts[1];
    no_T_depend_b_h_magnet_curves = counts[4];
  }
  if (calculation.NON_LINEAR == 0) return;

  if (no_b_h_curves > 0) {
    KavIO::requireCount(ffile_control_input, "NO_BH_CURVES", no_b_h_curves, 3);
    b_h_curves = static_cast<B_H_CURVE *>(
        CALLOC(static_cast<unsigned long>(no_b_h_curves), sizeof(B_H_CURVE), "b_h_curves"));
    // The tables are read one after another from the same input, so the order of these calls has
    // to match the order of the blocks in the section.
    for (int k = 0; k < no_b_h_curves; ++k) read_B_H_table(&b_h_curves[k]);
  }
  if (no_T_dependent_B_H_curves > 0) read_Temparature_Dependent_B_H_curve(no_T_dependent_B_H_curves);
  read_B_H_curve2D(no_b_h_curves2D);
  read_B_H_magnet_curves(no_b_h_magnet_curves);
  if (no_T_depend_b_h_magnet_curves > 0)
    read_Temparature_Dependent_MagnetNonlinear_B_H_curve(no_T_depend_b_h_magnet_curves);
  read_magnetization_rate_table();
  // Linking comes after the reads above because it looks the ids up in the tables they fill.
  set_b_h_curve_to_mat_property();
  check_laws_of_non_linear_method();
}

// Id 0 stands for an axis without a curve and gives a null pointer, which users of curve_x,
// curve_y and curve_z have to test for. Any other id is looked up.
static B_H_CURVE *optional_curve(int id) { return id == 0 ? nullptr : get_b_h_curve_pointer(id); }

void set_b_h_curve_to_mat_property() {
  for (int k = 0; k < no_mat_properties; ++k) {
    _MagneticProperty *law = mat_properties[k].magnetic;
    if (law == nullptr) continue;
    switch (law->type) {
      case MAGNETIC_ISOTROPIC_NONLINEAR: {
        IsotropicNonlinear *p = static_cast<IsotropicNonlinear *>(law->data);
        p->curve = get_b_h_curve_pointer(p->curve_id);
        break;
      }
      case MAGNETIC_PACKED_LAYERS: {
        _PackedLayers *p = static_cast<_PackedLayers *>(law->data);
        p->curve = get_b_h_curve_pointer(p->curve_id);
        break;
      }
      case MAGNETIC_ANISOTROPIC_NONLINEAR: {
        AnisotropicNonlinear *p = static_cast<AnisotropicNonlinear *>(law->data);
        p->curve_x = optional_curve(p->curve_x_id);
        p->curve_y = optional_curve(p->curve_y_id);
        p->curve_z = optional_curve(p->curve_z_id);
        break;
      }
      case MAGNETIC_TEMPERATURE_DEPENDENT:
        set_t_depend_b_h_curve_pointer(law);
        break;
      case MAGNETIC_COUPLED_2D_ANISOTROPY: {
        Coupled2DAnisotropy *p = static_cast<Coupled2DAnisotropy *>(law->data);
        p->curve2D = get_b_h_curve2D_pointer(p->curve2D_id);
        // Only the normal axis may go without a curve here; the in-plane curve is looked up even
        // for id 0, and an id that is not found stops the run.
        p->curve_z = optional_curve(p->curve_z_id);
        break;
      }
      case MAGNETIC_MAGNET_NONLINEAR: {
        MagnetNonlinear *p = static_cast<MagnetNonlinear *>(law->data);
        p->curve = get_b_h_curve_magnet_pointer(p->curve_id);
        break;
      }
      case MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET:
        set_t_depend_magnet_b_h_curve_pointer(law);
        break;
      // These laws take no curve from this section. The play model gets its pointer from
      // link_play_model_laws instead.
      case MAGNETIC_LINEAR:
      case MAGNETIC_JILES_ATHERTON:
      case MAGNETIC_PLAY_MODEL:
        break;
      default:  // no law is made of another type; a new law that forgets its curves stops here
        error_message("**** The B-H curve section: the curves of the magnetic law %s (MagneticType %d) are not "
                      "available in this build. ****\n",
                      magnetic_law_name(law->type), law->type);
        EXIT(1);
    }
  }
  // The smat table is separate from mat_properties, and its non-linear impedances refer to the
  // same single-valued B-H curves by id.
  for (int k = 0; k < no_smat_properties; ++k) {
    if (smat_properties[k].type != SMAT_NONLINEAR_IMPEDANCE) continue;
    NonlinearImpedanceProperty *p = smat_properties[k].prop.nonlinear_impedance;
    p->b_h_curve = get_b_h_curve_pointer(p->b_h_curve_id);
  }
}
