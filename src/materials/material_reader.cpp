/*
 * Turns the material section of the control input into the two record arrays and raises the
 * run-wide switches that the materials call for. read_mat_properties drives it: it reads the
 * counts, allocates both arrays, sends each volume card to the reader of the analysis kind and
 * each surface card to the reader of the input release, and finally checks the ids. The run
 * settings in `calculation` must be read before, because they decide which card layouts and laws
 * apply. Card values arrive in shared scratch variables (i1, r1 and so on), so a reader copies
 * them before another card is read.
 */
#include "materials/material_reader.h"

#include <cstdio>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "materials/anisotropic_laws.h"
#include "materials/b_h_curve2d.h"
#include "materials/hysteresis_laws.h"
#include "materials/iron_loss_parameters.h"
#include "materials/mat_property.h"
#include "materials/material_services.h"
#include "materials/node_potential_materials.h"
#include "materials/thin_element_region.h"

int extend_total_potential_region_switch = 0;
int impedance_boundary_condition = 0;
int use_gap_element = 0;
int use_thin_conductor = 0;
int J_A_flag = 0;
int PlayModelFlag = 0;
int ANISOTROPIC2D = 0;

// Picks the first row whose conditions hold, and row 9 takes what is left. With NON_LINEAR 1,
// curve 5 and ANISOTROPY 0, a PACKING of 0 counts as 1 and gives row 1, while 0.95 gives row 2.
// ANISOTROPY 2 without a curve matches none of the nonlinear rows and ends at row 9.
int magnetic_law_row(int non_linear, int ac, int b_h_curve_id, int anisotropy, double packing) {
  const bool nl13 = non_linear == 1 || non_linear == 3;
  if (nl13 && b_h_curve_id != 0 && anisotropy == 0) return (packing == 0.0 ? 1.0 : packing) == 1.0 ? 1 : 2;
  if (nl13 && b_h_curve_id != 0 && anisotropy == 2) return 3;
  if (nl13 && anisotropy == 1) return 4;
  if (nl13 && anisotropy == 3) return 5;
  if (non_linear == 1 && anisotropy == 4) return 6;
  if (non_linear == 1 && anisotropy == 5) return 7;
  if (non_linear == 0 && ac == 2 && (anisotropy == 1 || anisotropy == 2)) return 8;
  return 9;
}

// Rows 8 and 9 share type 0, so a caller that must tell them apart has to keep the row as well.
// Entry 0 only pads the table, so that the row indexes it directly.
int magnetic_type_of_row(int row) {
  static const int types[10] = {-1, 1, 2, 5, 3, 4, 6, 7, 0, 0};
  return row >= 1 && row <= 9 ? types[row] : -1;
}

// The smallest relative permeability a material may have: no material comes
// near it, and the reluctivity 1/mu of a smaller one swamps every other entry
// of the system.
constexpr double kSmallestRelativePermeability = 1e-6;

// A real permeability must not vanish along any axis: H = mu^-1 B divides by
// it. The check names the material; the card error follows.
static void check_permeability(const _LinearProperty *mu, double card_mu, int mat_id) {
  // The coefficient already carries the factor MU0, so the limit is scaled by it too. A NaN fails
  // the comparison and is reported like a value that is too small.
  const double smallest = smallest_axis_value(mu);
  if (smallest >= kSmallestRelativePermeability * MU0) return;
  error_message("**** MU %g of material %d: its relative permeability is %g along an axis; a relative permeability "
                "must be at least 1e-6 ****\n",
                card_mu, mat_id, smallest / MU0);
  KavIO::readInputFileError(ffile_control_input);
}

// A coefficient as the material card gives it, for messages.
static std::string coefficient_name(const char *name, double value, int mat_id) {
  char text[96];
  snprintf(text, sizeof(text), "%s %g of material %d", name, value, mat_id);
  return text;
}

// Reads one magnetic-analysis card and the follow-up cards it asks for. The order of the calls
// below is the order of those cards in the input: permittivity, conductivity, magnetic law, iron
// loss. Moving a call would make it read another one's card.
static void read_mat_card(_MAT_PROPERTY *rec) {
  _FFILE *f = ffile_control_input;
  const int nl = calculation.NON_LINEAR, ac = calculation.AC;
  KavIO::readInputFile(
      f,
      "* MAT_ID  *  POTENTIAL * B_H_CURVE_ID * SIGMA * MU  * PACKING *  ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * "
      "EPS *\n",
      "%d %d %d %lf %lf %lf %d %d %d %lf",
      [nl, ac] {
        // SIGMA, MU and EPS may be negative here, as the sign announces an anisotropy card. Curve
        // 3 with MU 0 passes this first test, but in a NON_LINEAR 0 run with ANISOTROPY 0 the row
        // is 9 and the next test refuses it.
        if (!(i1 >= 1 && i2 >= 0 && (i3 >= 1 || r2 != 0.0) && i4 >= 0 && i4 <= 5 && i5 >= -2 && i5 <= 2 &&
              i6 >= 0) ||
            !KavIO::allFinite({r1, r2, r3, r4}))
          return false;
        // A linear law from MU divides by it.
        if (magnetic_law_row(nl, ac, i3, i4, r3) == 9 && r2 == 0.0) return false;
        // Laminated iron: the packing factor is the iron's share of the stack.
        if (magnetic_law_row(nl, ac, i3, i4, r3) == 2 && !(r3 > 0.0 && r3 < 1.0)) return false;
        // The temperature table replaces an isotropic conductivity.
        if (i6 > 0 && !(r1 > 0.0)) return false;
        return true;
      },
      &i1, &i2, &i3, &r1, &r2, &r3, &i4, &i5, &i6, &r4);
  // Taken into locals because follow-up cards are read through the same scratch variables and can
  // overwrite them.
  const int mat_id = i1, potential = i2, curve_id = i3, anisotropy = i4, iron_loss = i5, sigma_depend = i6;
  const double sigma = r1, mu = r2, packing = r3, eps = r4;

  const int row = magnetic_law_row(nl, ac, curve_id, anisotropy, packing);
  const int type = magnetic_type_of_row(row);  // every row names a law this build has
  // NON_LINEAR 2 iterates the impedance surfaces alone: a B-H curve is no law.
  if (nl == 2 && curve_id != 0 && row == 9)
    warning_message("**** warning: MAT_ID %d: B_H_CURVE_ID %d is not used with NON_LINEAR 2 (nonlinear surface "
                    "impedance; B-H curves need NON_LINEAR 1 or 3): the material takes the linear law of MU %g ****\n",
                    mat_id, curve_id, mu);
  // A table id without temperature dependence stops the run, since further down the card's SIGMA
  // is replaced by 1.0 and would be lost.
  if (sigma_depend > 0 && calculation.TEMP_DEPEND == 0) {
    error_message("**** MAT_ID %d: SIGMA_DEPEND_ID %d names a conductivity table, which needs TEMP_DEPEND 1 ****\n",
                  mat_id, sigma_depend);
    EXIT(1);
  }

  rec->id = mat_id;
  // The plain assignment also clears the temperature bits, which are set again below when a table
  // is named. POTENTIAL 6 is stored as 2.
  rec->flags2 = static_cast<uint8_t>(potential % 4);

  rec->eps = nullptr;
  // Outside these analyses EPS is ignored altogether, so even a negative value takes no anisotropy
  // card from the input.
  if (calculation.ac_type4 == 1 || calculation.dielectric != 0) {
    const double e = eps * EPS0;
    if (e != 0.0) {
      rec->eps = CALLOC_T<_LinearProperty>(1, "mat_property->eps");
      read_anisotropy(rec->eps, e, coefficient_name("EPS", eps, mat_id).c_str());
    }
  }

  rec->sigma = nullptr;
  if (sigma != 0.0) {
    rec->sigma = CALLOC_T<_LinearProperty>(1, "mat_property->sigma");
    read_anisotropy(rec->sigma, sigma, coefficient_name("SIGMA", sigma, mat_id).c_str());
  }

  // The type decides what law->data points to, so each branch below may cast it only to the
  // structure of its own type. Curves are stored as ids here, because the B-H curve section that
  // resolves them is read separately.
  _MagneticProperty *law = create_Magnetic_Property(type);
  if (row == 1) {
    static_cast<IsotropicNonlinear *>(law->data)->curve_id = curve_id;
  } else if (type == MAGNETIC_TEMPERATURE_DEPENDENT) {
    static_cast<TemparatureDependentNonlinear *>(law->data)->curve_id = curve_id;
  } else if (type == MAGNETIC_PACKED_LAYERS) {
    _PackedLayers *layers = static_cast<_PackedLayers *>(law->data);
    read_layered_iron_anisotropy(layers, packing);
    layers->curve_id = curve_id;
  } else if (type == MAGNETIC_ANISOTROPIC_NONLINEAR) {
    read_anisotropic_nonlinear(static_cast<AnisotropicNonlinear *>(law->data));
  } else if (type == MAGNETIC_COUPLED_2D_ANISOTROPY) {
    read_coupled_2D_anisotropy(static_cast<Coupled2DAnisotropy *>(law->data));
    ANISOTROPIC2D = 1;
  } else if (row == 8) {
    read_complex_value(static_cast<_LinearProperty *>(law->data), anisotropy);
  } else if (row == 6 || row == 7) {
    // Set before the call, because the hysteresis reader receives the whole record instead of the
    // law.
    rec->magnetic = law;
    read_hysteresis_law(rec);
  } else {
    // The permeability is checked only after read_anisotropy, so that the values of each axis are
    // tested and not just the MU on the card.
    _LinearProperty *p = static_cast<_LinearProperty *>(law->data);
    read_anisotropy(p, mu * MU0, coefficient_name("MU", mu, mat_id).c_str());
    check_permeability(p, mu, mat_id);
  }
  rec->magnetic = law;
  if (iron_loss != 0) read_iron_loss_parm(law, iron_loss);

  rec->flags = sigma != 0.0 ? (MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION) : 0;
  if (sigma_depend > 0) {
    // Marks the conductivity as the table-driven coefficient. With POTENTIAL 6 the region bits are
    // 2 and flags2 becomes 2 + 4 = 6.
    rec->flags2 = static_cast<uint8_t>((rec->flags2 & ~MAT_FLAG2_T_DEPEND_MASK) | (1u << MAT_FLAG2_T_DEPEND_SHIFT));
    rec->t_depend_sigma = CALLOC_T<_TemperatureDependentSigma>(1, "TemperatureDependentSigma");
    rec->t_depend_sigma->table_id = sigma_depend;
    // rec->sigma cannot be null here: the card check demands SIGMA > 0 whenever a table is named.
    rec->sigma->set_value(1.0);
  }
  // In a static run without steady current the material loses only its current region. It stays a
  // conductor, and therefore active.
  if (calculation.STATIC == 1 && calculation.STEADY_CURRENT == 0) rec->flags &= ~MAT_FLAG_CURRENT_REGION;
  // Has to precede the next line, which derives the active bit from this one. MU 1 with curve 4 is
  // not magnetic in a NON_LINEAR 0 run, where the curve goes unused.
  if (mu != 1.0 || anisotropy != 0 || ((nl == 1 || nl == 3) && curve_id != 0)) rec->flags |= MAT_FLAG_MAGNETIC;
  if (rec->flags & (MAT_FLAG_CONDUCTOR | MAT_FLAG_MAGNETIC)) rec->flags |= MAT_FLAG_ACTIVE;
}

// Both surface card formats call this for a gap. In a non-static run it also forces Phi_gauge to
// 0, whatever it held before.
static void gap_read() {
  use_gap_element = 1;
  if (calculation.STATIC == 0) Phi_gauge = 0;
}

// The sign of SMAT_ID selects the kind: 7 is a linear impedance with id 7, and -7 is a gap that is
// also stored as id 7. THICK matters only to the gap, SIGMA only to the impedance.
static void read_smat_older(_SMAT_PROPERTY *srec) {
  KavIO::readInputFile(
      ffile_control_input, "* SMAT_ID  * SIGMA *   MU  * THICK *\n", "%d %lf %lf %lf",
      // A surface impedance divides by its conductivity.
      [] {
        return i1 != 0 && r1 >= 0.0 && r2 >= 1.0 && (i1 < 0 || r1 > 0.0) && KavIO::allFinite({r1, r2, r3});
      },
      &i1, &r1, &r2, &r3);
  const int id = i1;
  const double sigma = r1, mu = r2, thick = r3;
  impedance_boundary_condition = 1;
  if (id > 0) {
    srec->id = id;
    srec->type = SMAT_LINEAR_IMPEDANCE;
    LinearImpedanceProperty *p =
        CALLOC_T<LinearImpedanceProperty>(1, "smat_propertie->prop.limear_impedance");
    p->sigma = sigma;
    p->mu = mu * MU0;
    srec->prop.limear_impedance = p;
  } else {
    srec->id = -id;
    srec->type = SMAT_GAP;
    GapProperty *p = CALLOC_T<GapProperty>(1, "mat_propertie->prop.gap_prop");
    p->mu = mu * MU0;
    p->thick = thick;
    srec->prop.gap_prop = p;
    gap_read();
  }
}

// The card's TYPE is not the stored kind: 1 becomes an impedance or SMAT_NONE, 2 a gap (kind 3)
// and 3 a thin conductor (kind 4). The fifth value is IMP_TYPE for TYPE 1 and THICK for the
// others.
static void read_smat_newer(_SMAT_PROPERTY *srec, bool six_values) {
  _FFILE *f = ffile_control_input;
  int id, type, sigma_depend = 0;
  double sigma, mu, fifth;
  if (six_values) {
    KavIO::readInputFile(
        f, "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n", "%d %d %lf %lf %lf %d",
        [] {
          if (i1 < 1 || i3 < 0 || !KavIO::allFinite({r1, r2, r3})) return false;
          switch (i2) {
            case 1: return r1 > 0.0 && r2 >= 1.0 && r3 == 0.0;
            case 2: return r2 >= 1.0 && r3 >= 0.0;
            case 3: return r1 != 0.0 && r2 == 1.0 && r3 > 0.0;
            default: return false;
          }
        },
        &i1, &i2, &r1, &r2, &r3, &i3);
    sigma_depend = i3;
  } else {
    KavIO::readInputFile(
        f, "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n", "%d %d %lf %lf %lf",
        [] {
          if (i1 < 1 || !KavIO::allFinite({r1, r2, r3})) return false;
          switch (i2) {
            case 1: return r1 > 0.0 && r2 >= 1.0 && r3 >= 0.0 && r3 <= 4.0;
            case 2: return r2 >= 1.0 && r3 >= 0.0;
            case 3: return r1 != 0.0 && r2 == 1.0 && r3 > 0.0;
            default: return false;
          }
        },
        &i1, &i2, &r1, &r2, &r3);
  }
  // Both layouts leave their first five values in the same scratch variables, so one copy serves
  // both. It must come before the formula card below, which reuses i1 and r1 to r3.
  id = i1, type = i2, sigma = r1, mu = r2, fifth = r3;
  srec->id = id;
  if (type == 1) {
    impedance_boundary_condition = 1;
    const int nl = calculation.NON_LINEAR;
    // IMP_TYPE 3 gives a linear impedance under NON_LINEAR 0, a nonlinear one under 2, and
    // SMAT_NONE with no property under 1 or 3. The formula card is read in the NON_LINEAR 2 case
    // alone, so the input must hold it only there.
    if (fifth == 0.0 || nl == 0) {
      srec->type = SMAT_LINEAR_IMPEDANCE;
      LinearImpedanceProperty *p =
          CALLOC_T<LinearImpedanceProperty>(1, "smat_propertie->prop.limear_impedance");
      p->sigma = sigma;
      p->mu = mu * MU0;
      srec->prop.limear_impedance = p;
    } else if (nl == 2) {
      srec->type = SMAT_NONLINEAR_IMPEDANCE;
      NonlinearImpedanceProperty *p =
          CALLOC_T<NonlinearImpedanceProperty>(1, "smat_property->prop.nonlinear_impedance");
      p->sigma = sigma;
      p->mu = mu * MU0;
      p->imp_type = static_cast<int>(fifth);
      const int imp_type = p->imp_type;
      // The admittance formulas 3 and 4 divide by HK.
      KavIO::readInputFile(
          f, "*B_H_CURVE * AGARWAL *   K  *    HK  *\n", "%d %lf %lf %lf",
          [imp_type] { return i1 >= 1 && r1 > 0.0 && r2 >= 0.0 && ((imp_type != 3 && imp_type != 4) || r3 > 0.0); },
          &i1, &r1, &r2, &r3);
      p->b_h_curve_id = i1;
      p->agarwal = r1;
      p->k = r2;
      p->hk = r3;
      srec->prop.nonlinear_impedance = p;
    } else {
      srec->type = SMAT_NONE;
      srec->prop.any = nullptr;
    }
  } else if (type == 2) {
    srec->type = SMAT_GAP;
    GapProperty *p = CALLOC_T<GapProperty>(1, "mat_propertie->prop.gap_prop");
    p->mu = mu * MU0;
    p->thick = fifth;
    srec->prop.gap_prop = p;
    gap_read();
  } else {
    srec->type = SMAT_THIN_CONDUCTOR;
    ThinConductorProperty *p = CALLOC_T<ThinConductorProperty>(1, "smat_property->prop.thin_conductor");
    p->mu = mu * MU0;
    p->thick = fifth;
    srec->prop.thin_conductor = p;
    p->sigma = CALLOC_T<_LinearProperty>(1, "smat_property->sigma");
    read_anisotropy(p->sigma, sigma);
    // SIGMA_DEPEND acts as a switch here and SIGMA holds the table id: SIGMA 3 with SIGMA_DEPEND 1
    // names table 3.
    if (sigma_depend != 0) {
      p->flags |= 1u;
      p->t_depend_sigma = CALLOC_T<_TemperatureDependentSigma>(1, "TemperatureDependentSigma");
      p->t_depend_sigma->table_id = static_cast<int>(sigma);
    } else {
      p->flags &= ~1u;
    }
    use_thin_conductor = 1;
  }
}

void read_mat_properties() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NO_MAT_IDS *  EXTEND_TOTAL *  NO_SMAT_IDS \n", "%d %d %d",
      [f] {
        // The counts are checked before they size the allocations and loops below.
        return i1 >= 0 && (i2 == 0 || i2 == 1) && i3 >= 0 && KavIO::countFits(f, "NO_MAT_IDS", i1) &&
               KavIO::countFits(f, "NO_SMAT_IDS", i3);
      },
      &i1, &i2, &i3);
  no_mat_properties = i1;
  extend_total_potential_region_switch = i2;
  no_smat_properties = i3;
  mat_properties = static_cast<_MAT_PROPERTY *>(
      CALLOC(static_cast<unsigned long>(no_mat_properties), sizeof(_MAT_PROPERTY), "mat_properties"));

  for (int k = 0; k < no_mat_properties; ++k) {
    // An electrostatic or current-flow setting takes precedence over the thermal one. The electric
    // reader ORs bits into flags without setting them first, so it relies on records that start
    // zeroed.
    if (calculation.electro_static != 0)
      read_electric_proprty(&mat_properties[k]);
    else if (calculation.thermal_static != 0)
      read_thermal_proprty(&mat_properties[k]);
    else
      read_mat_card(&mat_properties[k]);
  }

  smat_properties = static_cast<_SMAT_PROPERTY *>(
      CALLOC(static_cast<unsigned long>(no_smat_properties), sizeof(_SMAT_PROPERTY), "smat_properties"));
  for (int k = 0; k < no_smat_properties; ++k) {
    // Release 6.2 takes the older format and 6.3 the newer. The six-value layout applies only to
    // linear AC runs.
    const double release = get_release(nullptr);
    if (release < 6.3)
      read_smat_older(&smat_properties[k]);
    else
      read_smat_newer(&smat_properties[k], calculation.AC != 0 && calculation.NON_LINEAR == 0);
  }

  // Runs once both arrays are filled, since it looks for repeats across all records.
  check_mat_property_ids();
  if (thin_element_calculation != 0.0) read_thin_element_region();
}
