// The MAGNET sources of the SOURCE section: the source card and the cards of
// its magnetized regions.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "expression/parser.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "materials/linear_property.h"
#include "materials/magnet_curves.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_services.h"
#include "materials/t_depend_magnet_curves.h"
#include "sources/field_sources.h"
#include "sources/magnet_nonlinear.h"
#include "sources/magnet_regions.h"
#include "sources/source_materials.h"

namespace {

void magnet_write_check(const char *text) {
  if (check_file_open()) fputs(text, ffile_check->fp);
}

// The material of a region card just read. A material may be the part of
// one source only (a magnetized region of this or an earlier source, or a
// conductor).
_MAT_PROPERTY *unclaimed_material(int mat_id) {
  _MAT_PROPERTY *m = get_mat_property_ptr(mat_id);
  if (field_source_claiming_material(m, nullptr) != -1) {
    error_message("**** MAGNET: MAT_ID %d is already a magnetized region or the part of a source; a material can "
                  "be magnetized once. ****\n",
                  mat_id);
    card_error(ffile_control_input);
  }
  return m;
}

// The same for a linear magnet, whose law needs the recoil permeability of a
// linear material.
_MAT_PROPERTY *region_material(int mat_id) {
  _FFILE *in = ffile_control_input;
  _MAT_PROPERTY *m = unclaimed_material(mat_id);
  if (m->magnetic == nullptr || m->magnetic->type != MAGNETIC_LINEAR) {
    error_message(
        "**** MAGNET: material %d has the magnetic law %s; a magnetized region needs a linear material (its MU is "
        "the recoil permeability). ****\n",
        mat_id, m->magnetic != nullptr ? magnetic_law_name(m->magnetic->type) : "none");
    card_error(in);
  }
  return m;
}

// The system of the region's COORD_ID; an unknown id stops the run here.
void set_coordinate(_MAGNETIZED_REGION *r, int id) {
  r->coordinate_id = id;
  set_magnetized_region_coordinate(r);
}

// Records read so far are kept in the source's set, so that a repeated
// MAT_ID within the same source is found as well.
struct RegionSet {
  _VOLUME_DOMAINS *set;
  _MAGNETIZED_REGION *regions;

  void link(int i, _MAT_PROPERTY *m) {
    set->domains[i].material = m;
    set->domains[i].part = &regions[i];
  }
};

RegionSet allocate_regions(_FIELD_SOURCE *source, int count) {
  auto *set = CALLOC_T<_VOLUME_DOMAINS>(1, "magnetized_regions");
  set->no_domains = 0;  // raised region by region as the cards are read
  set->domains = CALLOC_T<_VOLUME_DOMAIN>(count, "magnetized_regions->domains");
  source->field.magnetized_regions = set;
  return {set, CALLOC_T<_MAGNETIZED_REGION>(count, "region")};
}

// Region card of types 0 and 2: MAT_ID, COORD_ID, MX, MY, MZ.
_MAT_PROPERTY *read_vector_card(const char *header, _MAGNETIZED_REGION *r, double *M) {
  int mat_id = 0, coord = 0;
  double m[3] = {0.0, 0.0, 0.0};
  KavIO::readInputFile(
      ffile_control_input, header, "%d %d %lf %lf %lf",
      [&] { return mat_id > 0 && coord >= 0 && KavIO::allFinite({m[0], m[1], m[2]}); }, &mat_id, &coord, &m[0],
      &m[1], &m[2]);
  set_coordinate(r, coord);
  for (int k = 0; k < 3; ++k) M[k] = m[k];
  return region_material(mat_id);
}

void read_uniform(_FIELD_SOURCE *source, int no_data) {
  RegionSet s = allocate_regions(source, no_data);
  for (int i = 0; i < no_data; ++i) {
    _MAGNETIZED_REGION *r = &s.regions[i];
    r->dist_type = MAGNETIZATION_UNIFORM;
    const char *header = i == 0 ? "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n" : "";
    s.link(i, read_vector_card(header, r, r->magnetization));
    s.set->no_domains = i + 1;
  }
}

// Record positions sorted by element number, the first record of a number
// before later ones.
int *sorted_order(const _ELEMENT_MAGNETIZATION *t) {
  int *order = int_allocate(t->count > 0 ? t->count : 1, "region->data.element_magetization->order");
  for (int i = 0; i < t->count; ++i) order[i] = i;
  std::stable_sort(order, order + t->count,
                   [t](int a, int b) { return t->element_data[a].element < t->element_data[b].element; });
  return order;
}

void read_per_element(_FIELD_SOURCE *source, int no_data) {
  _FFILE *in = ffile_control_input;
  RegionSet s = allocate_regions(source, 1);
  _MAGNETIZED_REGION *r = &s.regions[0];
  r->dist_type = MAGNETIZATION_PER_ELEMENT;
  int mat_id = 0, coord = 0, option = 0;
  KavIO::readInputFile(
      in, "*  MAT_ID   *  COORD_ID   *  READ_OPTION *\n", "%d %d %d",
      [&] { return mat_id > 0 && coord >= 0 && (option == 0 || option == 1); }, &mat_id, &coord, &option);
  set_coordinate(r, coord);
  _MAT_PROPERTY *m = region_material(mat_id);
  auto *t = CALLOC_T<_ELEMENT_MAGNETIZATION>(1, "region->data.element_magetization");
  t->READ_OPTION = option;
  r->data.element_magetization = t;
  if (option == 0) {
    KavIO::requireCount(in, "NO_DATA", no_data);
    t->count = no_data;
    t->element_data = CALLOC_T<_MAGNETIZATION_ELEMENT_DATA>(no_data, "magnetized_regions->data.dist->element_data");
    magnet_write_check("*  ELEM_ID    *   MX(MR)    *    MY(MT)   *     MZ    *\n");
    for (int i = 0; i < no_data; ++i) {
      _MAGNETIZATION_ELEMENT_DATA *d = &t->element_data[i];
      KavIO::readInputFile(
          in, "", "%d %lf %lf %lf",
          [&] { return d->element > 0 && KavIO::allFinite({d->M[0], d->M[1], d->M[2]}); }, &d->element, &d->M[0],
          &d->M[1], &d->M[2]);
    }
  } else {
    // The file may hold fewer lines of the material than NO_DATA: only the
    // lines found are kept (a record no line fills would match no element).
    t->element_data = read_initial_magnetization_file(no_data, mat_id, &t->count);
  }
  t->order = sorted_order(t);
  s.link(0, m);
  s.set->no_domains = 1;
}

void read_multipole(_FIELD_SOURCE *source, int no_data) {
  _FFILE *in = ffile_control_input;
  RegionSet s = allocate_regions(source, no_data);
  int orders = 0, poles = 0;
  double angle = 0.0;
  KavIO::readInputFile(
      in, "* NO_ORDERS   *   NO_POLES  *   ANGLE(deg)   *\n", "%d %d %lf",
      [&] { return orders > 0 && poles > 0 && KavIO::allFinite({angle}); }, &orders, &poles, &angle);
  KavIO::requireCount(in, "NO_ORDERS", orders);
  auto *amplitudes = CALLOC_T<_MAG_AMPLITUDE>(orders, "magnetized_regions->data.magnetized_sin_func->mag_amplitudes");
  for (int k = 0; k < orders; ++k) {
    _MAG_AMPLITUDE *a = &amplitudes[k];
    KavIO::readInputFile(
        in, k == 0 ? "* ORDER_NO * AMPLITUDE *\n" : "", "%d %lf",
        [&] { return a->ORDER_NO > 0 && KavIO::allFinite({a->AMPLITUDE}); }, &a->ORDER_NO, &a->AMPLITUDE);
  }
  for (int i = 0; i < no_data; ++i) {
    _MAGNETIZED_REGION *r = &s.regions[i];
    r->dist_type = MAGNETIZATION_MULTIPOLE;
    auto *f = CALLOC_T<_MAGNETIZED_SIN_FUNC>(1, "region->data.magnetized_sin_func");
    f->NO_ORDERS = orders;
    f->NO_POLES = poles;
    f->ANGLE = angle;
    f->mag_amplitudes = amplitudes;
    r->data.magnetized_sin_func = f;
    s.link(i, read_vector_card("* MAT_ID  *  COORD_ID   *   MX(MR)   *   MY(MT)   *   MZ   *\n", r, f->M));
    s.set->no_domains = i + 1;
  }
}

_UD *read_function(const char *header) {
  _FFILE *in = ffile_control_input;
  magnet_write_check(header);
  int lines = 0;
  _UD *f = parse_equation(in->fp, "x", "y", "z", nullptr, &lines);
  in->line_count += lines;
  return f;
}

void read_functions(_FIELD_SOURCE *source, int no_data) {
  RegionSet s = allocate_regions(source, no_data);
  auto *first = CALLOC_T<_MAGNETIZED_MATH_FUNC>(1, "region->data.magnetized_math_func");
  first->MX = read_function("* FUNCTION MX(x,y,z) * x(m) or x(m) *\n");
  first->MY = read_function("* FUNCTION MY(x,y,z) * y(m) or y(rad) *\n");
  first->MZ = read_function("* FUNCTION MZ(x,y,z) *  z(m) *\n");
  for (int i = 0; i < no_data; ++i) {
    _MAGNETIZED_REGION *r = &s.regions[i];
    r->dist_type = MAGNETIZATION_FUNCTIONS;
    if (i == 0) {
      r->data.magnetized_math_func = first;
    } else {
      auto *f = CALLOC_T<_MAGNETIZED_MATH_FUNC>(1, "region->data.magnetized_math_func");
      *f = *first;
      r->data.magnetized_math_func = f;
    }
    int mat_id = 0, coord = 0;
    KavIO::readInputFile(
        ffile_control_input, "* MAT_ID  *  COORD_ID  *\n", "%d %d", [&] { return mat_id > 0 && coord >= 0; },
        &mat_id, &coord);
    set_coordinate(r, coord);
    s.link(i, region_material(mat_id));
    s.set->no_domains = i + 1;
  }
}

// The parameter card of a nonlinear magnet; returns MAT_ID. TYPE 0 follows
// the curve, 1 demagnetizes irreversibly; the recoil permeability must be
// positive; the magnetization direction follows as a card (INPUT_TYPE 0).
int read_Magnet_nonlinear_Parameters(MagnetNonlinear *p) {
  _FFILE *in = ffile_control_input;
  int mat_id = 0, type = 0, curve = 0, input_type = 0;
  double mu = 0.0;
  KavIO::readInputFile(
      in, "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n", "%d %d %d %lf %d",
      [&] { return mat_id > 0 && (type == 0 || type == 1) && curve > 0 && mu > 0.0 && std::isfinite(mu); },
      &mat_id, &type, &curve, &mu, &input_type);
  // A nonlinear magnet is magnetized along one direction at the remanence of
  // its curve; the direction card of INPUT_TYPE 0 is the only input that
  // gives it. The element cards of INPUT_TYPE 1 hold a coercivity (A/m) per
  // element and no direction, other values read no card at all, and neither
  // the curve nor the material gives a direction instead.
  if (input_type != 0) {
    error_message("**** MAGNET INPUT_TYPE 4: INPUT_TYPE %d of the nonlinear magnet of MAT_ID %d is not defined (%s): "
                  "it gives no magnetization direction, which the magnet needs. ****\n",
                  input_type, mat_id,
                  input_type == 1 ? "element cards ELEM_ID COERCIVITY, a coercivity per element and no direction"
                                  : "no magnetization card follows");
    error_message("     Give the direction with INPUT_TYPE 0 and the card COORD_ID MX(MR) MY(MT) MZ; the magnitude "
                  "is the remanence of the magnet's curve.\n");
    card_error(in);
  }
  p->type = type;
  p->curve_id = curve;
  p->mu = mu * MU0;
  p->input_type = input_type;
  return mat_id;
}

// The parameter card of a temperature-dependent nonlinear magnet; returns
// MAT_ID. TYPE and MU as for the magnets without temperature dependence.
int read_Temparature_Dependent_Magnet_nonlinear_Parameters(_TemperatureDepend_MagnetNonlinear *p) {
  int mat_id = 0, type = 0, curve = 0;
  double mu = 0.0;
  KavIO::readInputFile(
      ffile_control_input, "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU *\n", "%d %d %d %lf",
      [&] { return mat_id > 0 && (type == 0 || type == 1) && curve > 0 && mu > 0.0 && std::isfinite(mu); },
      &mat_id, &type, &curve, &mu);
  p->type = type;
  p->curve_id = curve;
  p->mu = mu * MU0;
  return mat_id;
}

// The law of one region of a nonlinear magnet source: its parameter card
// (which names the material) and its law.
struct MagnetLaw {
  _MAT_PROPERTY *material;
  _MagneticProperty *law;
};

MagnetLaw nonlinear_magnet_law(_FIELD_SOURCE *source, _MAGNETIZED_REGION *r) {
  auto *law = CALLOC_T<_MagneticProperty>(1, "MagneticProperty");
  int mat_id;
  if (r->dist_type == MAGNETIZATION_NONLINEAR) {
    auto *p = CALLOC_T<MagnetNonlinear>(1, "MagnetNonlinear");
    mat_id = read_Magnet_nonlinear_Parameters(p);
    p->region = r;
    p->amplitude = &source->amplitude;
    law->type = MAGNETIC_MAGNET_NONLINEAR;
    law->data = p;
    law->H_and_dHdB = Magnet_nonlinear_H_and_dHdB;
    law->H_and_energy = Magnet_nonlinear_H_and_energy;
  } else {
    auto *p = CALLOC_T<_TemperatureDepend_MagnetNonlinear>(1, "TemperatureaDepend_MagnetNonlinear");
    mat_id = read_Temparature_Dependent_Magnet_nonlinear_Parameters(p);
    p->region = r;
    p->amplitude = &source->amplitude;
    law->type = MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
    law->data = p;
    law->H_and_dHdB = H_and_dHdB_TemparatureDependentMagnetNonlinear;
    law->H_and_energy = H_and_energy_TemparatureDependentMagnetNonlinear;
  }
  return {unclaimed_material(mat_id), law};
}

void read_nonlinear(_FIELD_SOURCE *source, int no_data, MAGNETIZATION_DIST_TYPE type) {
  if (type == MAGNETIZATION_NONLINEAR && calculation.NON_LINEAR != 1) {
    error_message(" Need to NON_LINEAR=1 for MAGNET INPUT_TYPE=4!\n");
    EXIT(1);
  }
  if (type == MAGNETIZATION_NONLINEAR_TEMPERATURE && (calculation.NON_LINEAR != 1 || calculation.TEMP_DEPEND != 1)) {
    error_message(" Need to NON_LINEAR=1 and TEMP_DEPEND=1 for MAGNET INPUT_TYPE=5!\n");
    EXIT(1);
  }
  KavIO::requireCount(ffile_control_input, "NO_DATA", no_data, 2);
  RegionSet s = allocate_regions(source, no_data);
  for (int i = 0; i < no_data; ++i) {
    _MAGNETIZED_REGION *r = &s.regions[i];
    r->dist_type = type;
    const MagnetLaw made = nonlinear_magnet_law(source, r);
    int coord = 0;
    double *M = r->magnetization;
    KavIO::readInputFile(
        ffile_control_input, "* COORD_ID * MX(MR) * MY(MT) * MZ *\n", "%d %lf %lf %lf",
        [&] {
          return coord >= 0 && KavIO::allFinite({M[0], M[1], M[2]}) &&
                 M[0] * M[0] + M[1] * M[1] + M[2] * M[2] > 0.0;
        },
        &coord, &M[0], &M[1], &M[2]);
    set_coordinate(r, coord);
    // The magnet's law takes the place of the material's law; the loss
    // coefficients of the material's IRON_LOSS card stay with the material.
    if (made.material->magnetic != nullptr) made.law->loss = made.material->magnetic->loss;
    made.material->magnetic = made.law;
    s.link(i, made.material);
    s.set->no_domains = i + 1;
  }
  MagnetNonlinearFlag = 1;
}

}  // namespace

void read_magnetization(_FIELD_SOURCE *source, int no_data, MAGNETIZATION_DIST_TYPE type) {
  switch (type) {
    case MAGNETIZATION_UNIFORM:
      KavIO::requireCount(ffile_control_input, "NO_DATA", no_data);
      read_uniform(source, no_data);
      break;
    case MAGNETIZATION_PER_ELEMENT: read_per_element(source, no_data); break;
    case MAGNETIZATION_MULTIPOLE:
      KavIO::requireCount(ffile_control_input, "NO_DATA", no_data);
      read_multipole(source, no_data);
      break;
    case MAGNETIZATION_FUNCTIONS:
      KavIO::requireCount(ffile_control_input, "NO_DATA", no_data);
      read_functions(source, no_data);
      break;
    case MAGNETIZATION_NONLINEAR:
    case MAGNETIZATION_NONLINEAR_TEMPERATURE: read_nonlinear(source, no_data, type); break;
    default:
      error_message("**** MAGNET: INPUT_TYPE %d does not exist. ****\n", type);
      card_error(ffile_control_input);
  }
}

void read_magnet_source(int &counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, time_id = 0, no_data = 0, input_type = 0;
  KavIO::fromReadLine(
      in, "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\n", "%s %d %d %d %d",
      [&] { return series_no >= 1 && time_id >= 0 && no_data >= 1 && input_type >= 0 && input_type <= 5; }, &word,
      &series_no, &time_id, &no_data, &input_type);
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->type = SOURCE_MAGNET;
  s->time_id = time_id;
  read_magnetization(s, no_data, input_type);
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->IN_ROTOR = 0;
  MAGNETIZTION_FUNC = {element_load_by_magnetization_type, nullptr};
  s->functions = &MAGNETIZTION_FUNC;
  s->sigma_given = 0;
  s->joule_loss = 0.0;
}

namespace {

// The MAGNET card's INPUT_TYPE (4 or 5) of a source with nonlinear
// regions, 0 for a source without any.
int nonlinear_input_type(const _FIELD_SOURCE *s) {
  const _VOLUME_DOMAINS *set = s->field.magnetized_regions;
  for (int d = 0; set != nullptr && d < set->no_domains; ++d) {
    const auto *r = static_cast<const _MAGNETIZED_REGION *>(set->domains[d].part);
    if (r != nullptr && (r->dist_type == MAGNETIZATION_NONLINEAR || r->dist_type == MAGNETIZATION_NONLINEAR_TEMPERATURE))
      return r->dist_type;
  }
  return 0;
}

bool has_nonlinear_region(const _FIELD_SOURCE *s) { return nonlinear_input_type(s) != 0; }

}  // namespace

void refuse_unbuilt_nonlinear_magnets() {
  if (!MagnetNonlinearFlag) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_MAGNET || !has_nonlinear_region(s)) continue;
    // Static and transient steps scale the magnetization by the function's
    // value at the step.
    if (calculation.AC == 0) {
      if (s->time_id == 0)
        warning_message("**** Warning: MAGNET series ID %d has TIME_ID 0: the magnetization of its nonlinear magnets "
                        "is scaled by 0 at every step (they act as unmagnetized material on the recoil line). Give "
                        "it a TIME_ID whose function is the constant 1 for permanent magnets. ****\n",
                        s->SERIES_NO);
      continue;
    }
    // An AC run solves the phasors of one frequency and knows a time
    // function only as its phasor. A constant remanence has none (and is
    // refused as a phasor), so the working point on the curve, which the
    // remanence sets, is not solved; a remanence that follows a sinusoid
    // gives the curve no law.
    error_message("**** MAGNET series ID %d: a nonlinear magnet (INPUT_TYPE %d) in an AC run (AC %d) is not defined. "
                  "Job stops. ****\n",
                  s->SERIES_NO, nonlinear_input_type(s), calculation.AC);
    error_message("     An AC run takes a time function only as a phasor: the magnet's constant remanence has none, "
                  "so its working point on the demagnetization curve is not solved, and a remanence that follows a "
                  "sinusoid gives the curve no law. Solve the magnet in a static or transient run.\n");
    EXIT(1);
  }
}

bool magnets_read_initial_magnetization_file() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_MAGNET || s->field.magnetized_regions == nullptr) continue;
    const _VOLUME_DOMAINS *set = s->field.magnetized_regions;
    for (int d = 0; d < set->no_domains; ++d) {
      const auto *r = static_cast<const _MAGNETIZED_REGION *>(set->domains[d].part);
      if (r != nullptr && r->dist_type == MAGNETIZATION_PER_ELEMENT && r->data.element_magetization->READ_OPTION == 1)
        return true;
    }
  }
  return false;
}
