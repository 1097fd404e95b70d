// The material table of a run: one _MAT_PROPERTY per volume material
// (MAT_ID) and one _SMAT_PROPERTY per surface material (SMAT_ID), in the
// order of their cards. Records are never moved or released, so a pointer to
// one stays valid to the end of the run, and a record's position in its
// array is a stable per-material index.
#pragma once
#include <cstdint>

#include "materials/linear_property.h"
#include "materials/magnetic_property.h"

struct _MAGNETIZED_REGION;
struct _REGULAR_MESH;

// A conductivity-temperature table named by id ("TemperatureDependentSigma").
// The temperature module resolves the id into its table in the field beside it.
struct _TemperatureDependentSigma {
  int table_id;
  void *table;
};

// Bits of _MAT_PROPERTY::flags.
enum {
  MAT_FLAG_CONDUCTOR = 1u << 0,
  MAT_FLAG_CURRENT_REGION = 1u << 1,
  MAT_FLAG_MAGNETIC = 1u << 2,
  MAT_FLAG_ACTIVE = 1u << 3,
  MAT_FLAG_OUTPUT = 1u << 4,
  MAT_FLAG_MOTION_SHIFT = 6,  // two bits: 1 rigid, 2 deforming
};
// Bit fields of _MAT_PROPERTY::flags2.
enum {
  MAT_FLAG2_REGION_MASK = 0x3,       // potential region (POTENTIAL modulo 4)
  MAT_FLAG2_T_DEPEND_SHIFT = 2,      // two bits: 1 conductivity, 2 permittivity
  MAT_FLAG2_T_DEPEND_MASK = 0x3 << 2,
};

struct _MAT_PROPERTY {
  int id;                        // MAT_ID, >= 1, unique
  _LinearProperty *sigma;        // S/m; null when SIGMA is 0
  _MagneticProperty *magnetic;   // the magnetic law
  _LinearProperty *eps;          // F/m; null unless the analysis uses permittivity
  int source_type;               // 2: region of a magnet source
  _MAGNETIZED_REGION *magnetized_region;
  _REGULAR_MESH *regular_mesh;
  uint8_t flags;
  uint8_t flags2;
  _TemperatureDependentSigma *t_depend_sigma;
};

// Surface material kinds.
enum {
  SMAT_NONE = 0,
  SMAT_LINEAR_IMPEDANCE = 1,
  SMAT_NONLINEAR_IMPEDANCE = 2,
  SMAT_GAP = 3,
  SMAT_THIN_CONDUCTOR = 4,
};

struct LinearImpedanceProperty {
  double sigma;  // S/m
  double mu;     // H/m
};

struct NonlinearImpedanceProperty {
  double sigma;
  double mu;
  double k;
  double hk;
  double agarwal;
  int imp_type;         // formula 1-4 of the surface admittance
  int b_h_curve_id;     // as read
  B_H_CURVE *b_h_curve;  // resolved by the B-H curve section
};

struct GapProperty {
  double mu;     // H/m
  double thick;  // gap thickness
};

struct ThinConductorProperty {
  double mu;                // H/m
  _LinearProperty *sigma;   // "smat_property->sigma"
  double thick;             // sheet thickness
  uint8_t flags;            // bit 0: temperature-dependent conductivity
  _TemperatureDependentSigma *t_depend_sigma;
};

struct _SMAT_PROPERTY {
  int id;    // SMAT_ID, >= 1, unique among surface materials
  int type;  // SMAT_ kinds above
  union {
    void *any;
    LinearImpedanceProperty *limear_impedance;
    NonlinearImpedanceProperty *nonlinear_impedance;
    GapProperty *gap_prop;
    ThinConductorProperty *thin_conductor;
  } prop;  // the member of `type`; null for type 0
  uint8_t flags;  // bit 0 selected for output; bits 1-2 motion kind
};

// A list of material ids ("MAT_PROPERTY_REGION", "MAT_PROPERTY_REGION->nos").
struct _MAT_PROPERTY_REGION {
  int no_mat_ids;
  int *nos;
};

extern _MAT_PROPERTY *mat_properties;    // "mat_properties"
extern int no_mat_properties;
extern _SMAT_PROPERTY *smat_properties;  // "smat_properties"
extern int no_smat_properties;

// The first volume material with the id; none: "***** mat_property %d is not
// found. \n" and the run stops.
_MAT_PROPERTY *get_mat_property_ptr(int id);
// The first surface material with the id, or null.
_SMAT_PROPERTY *get_smat_property_ptr(int id);
// Stops the run at the first repeated MAT_ID, then at the first repeated SMAT_ID.
void check_mat_property_ids();

// Assignment of the materials to the mesh elements. The mesh keeps, per
// volume element, the MAT_ID read from its file beside the record it resolves
// to, and per input surface element its surface id beside its surface
// material; its pass over the models calls these for every element:
//
// The material of a volume element with that MAT_ID (number: the element's,
// for the message); sets bits 4-5 of the element's flag byte to the
// material's potential region. An unknown id: "***** mat_property %d is not
// found to v_element %d \n" and the run stops.
_MAT_PROPERTY *material_of_v_element(int mat_id, int element_number, uint8_t *element_flags);
// The surface material of an input surface element with that surface id, or
// null (the element then keeps its property type). Found: the element's
// property type becomes 2 for surface materials of type 1 or 2, 4 for type 3,
// 5 for type 4, and stays for type 0.
_SMAT_PROPERTY *surface_material_of_s_element(int surface_id, int *property_type);

// For the given mesh model and every model chained behind it: every volume
// element takes the material of its MAT_ID (and its potential region), and,
// when there are surface materials, every input surface element the surface
// material of its surface id. Works on the mesh's model record: `next`,
// `no_v_elements`, `v_elements` (`number`, `material_id`, `material`,
// `flags`), `no_input_s_elements`, `input_s_elements` (`property_id`,
// `property`, `property_type`).
template <class Model>
void set_mat_properties_to_elements(Model *first) {
  for (Model *model = first; model != nullptr; model = model->next) {
    for (int i = 0; i < model->no_v_elements; ++i) {
      auto &e = model->v_elements[i];
      e.material = material_of_v_element(e.material_id, e.number, &e.flags);
    }
    if (no_smat_properties == 0) continue;
    for (int i = 0; i < model->no_input_s_elements; ++i) {
      auto &s = model->input_s_elements[i];
      int type = s.property_type;
      _SMAT_PROPERTY *p = surface_material_of_s_element(s.property_id, &type);
      if (p != nullptr) {
        s.property = p;
        s.property_type = type;
      }
    }
  }
}

// Output marks from post_file_out (NUMBER_OUTPUT_MATS, mat_nos).
void set_file_output_mats();
// The same from a count and list: n > 0 selects the listed ids, n = 0 all,
// n < 0 all but the -n listed ids.
void set_file_output_mats_from(int n, const int *list);

// Reads n material ids (">= 1") from the control input into a new list.
_MAT_PROPERTY_REGION *read_mat_property_region(int n);
int in_mat_property_region(const _MAT_PROPERTY_REGION *region, int id);

