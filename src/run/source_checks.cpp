#include "run/source_checks.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "coils/coil_geometry_output.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/node_source_records.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "materials/iron_loss_parameters.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/material_reader.h"
#include "materials/mat_property.h"
#include "elements/element_types.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "quantities/nodal_force.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/current_regularization.h"
#include "sources/internal_current.h"

namespace {

bool magnetic_run() { return calculation.electro_static == 0 && calculation.thermal_static == 0; }

// ---- at input ---------------------------------------------------------------

// One surface is one electrode: a second EPOTSUF card on it would give the
// surface two potentials (or a potential and a charge), of which the solve
// keeps neither.
void refuse_shared_electrode_surfaces() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _ELECTRIC_POTENTIAL_SURFACE *a = electric_potential_surface(field_sources.data[i]);
    if (a == nullptr) continue;
    for (int k = 0; k < i; ++k) {
      const _ELECTRIC_POTENTIAL_SURFACE *b = electric_potential_surface(field_sources.data[k]);
      if (b == nullptr || b->surface_mat_id != a->surface_mat_id) continue;
      error_message("**** EPOTSUF series %d: surface %d is already the electrode of EPOTSUF series %d. A surface is one "
                    "electrode with one potential or charge (POT_OR_CHARGE and TIME_ID of one EPOTSUF card); give "
                    "each electrode a surface id of its own. Job stops. ****\n",
                    field_sources.data[i]->SERIES_NO, a->surface_mat_id, field_sources.data[k]->SERIES_NO);
      EXIT(1);
    }
  }
}

// The materials a conductor source's current flows through (its parts).
std::vector<const _MAT_PROPERTY *> conductor_materials(const _FIELD_SOURCE *s) {
  std::vector<const _MAT_PROPERTY *> materials;
  const _VOLUME_DOMAINS *d = s->type == SOURCE_DCCURR     ? s->field.dc_current
                             : s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil
                             : s->type == SOURCE_PHICOIL  ? s->field.phi_coil
                             : s->type == SOURCE_ELMCUR   ? internal_current_domains(s)
                                                          : nullptr;
  for (int k = 0; d != nullptr && k < d->no_domains; ++k) {
    const _VOLUME_DOMAIN &domain = d->domains[k];
    if (s->type != SOURCE_DCCURR) {
      if (domain.material != nullptr) materials.push_back(domain.material);
      continue;
    }
    const auto *parts = static_cast<const _DC_CURRENT_PART *>(domain.part);
    for (int p = 0; parts != nullptr && p < domain.no_parts; ++p)
      if (parts[p].mat_property != nullptr) materials.push_back(parts[p].mat_property);
  }
  return materials;
}

// What drives a conductor series: 1 a CIRCUIT, 2 a NETWORK, 0 its own current.
int series_driver(const _FIELD_SOURCE *s) {
  for (int k = 0; circuit.flag == 1 && k < circuit.no_series; ++k)
    if (circuit.field_sources != nullptr && circuit.field_sources[k] == s) return 1;
  if (network != nullptr)
    for (const auto &e : network->elements)
      if (e->type == NETWORK_FEM && e->source == s) return 2;
  return 0;
}

// Two conductor series through one material: their currents add there, and
// the resistance between them enters the voltage rows of a CIRCUIT's series,
// with the other's current as an unknown of the circuit or as the given
// current of a series on its own CURRENT. A NETWORK's loop equations do not
// take it: its supplies' currents would miss the voltage that the other
// series' current drops across the shared conductor.
void refuse_shared_conductors_without_mutual_resistance() {
  static const char *driver_name[] = {"on its own CURRENT", "of the CIRCUIT", "of the NETWORK"};
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *a = field_sources.data[i];
    if (!carries_own_current(a->type)) continue;
    const std::vector<const _MAT_PROPERTY *> ma = conductor_materials(a);
    for (int k = 0; k < i; ++k) {
      const _FIELD_SOURCE *b = field_sources.data[k];
      if (!carries_own_current(b->type)) continue;
      const int da = series_driver(a), db = series_driver(b);
      if (da != 2 && db != 2) continue;
      for (const _MAT_PROPERTY *m : conductor_materials(b)) {
        bool shared = false;
        for (const _MAT_PROPERTY *x : ma) shared = shared || x == m;
        if (!shared) continue;
        error_message("**** %s series %d (%s) and %s series %d (%s) both flow through material %d: the resistance "
                      "between two series that share a conductor enters the rows of a CIRCUIT, not the loop "
                      "equations of a NETWORK: its supplies would miss the voltage that one series' current drops "
                      "across the other's conductor. Drive both series by a CIRCUIT (or one by the CIRCUIT and the "
                      "other by its own CURRENT), or give each its own material. Job stops. ****\n",
                      source_kind_name(b->type), b->SERIES_NO, driver_name[db], source_kind_name(a->type),
                      a->SERIES_NO, driver_name[da], m->id);
        EXIT(1);
      }
    }
  }
}

bool magnet_material(const _MAT_PROPERTY &m) {
  if (m.source_type == 2 || m.magnetized_region != nullptr) return true;
  return m.magnetic != nullptr &&
         (m.magnetic->type == MAGNETIC_MAGNET_NONLINEAR || m.magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET);
}

// Whether the source can drive the field of a magnetic run: a series of a
// circuit or network, a conductor source with its own current, a magnet, a
// surface current without time function (it carries its currents as read),
// any source with a time function. A COIL or MPOTSUF with TIME_ID 0 outside
// a circuit has amplitude 0 at every time.
bool drives_magnetic_field(const _FIELD_SOURCE *s) {
  if (s->in_circuit != 0 || carries_own_current(s->type)) return true;
  switch (s->type) {
    case SOURCE_MAGNET:
    case SOURCE_SUFCUR:
    case SOURCE_WGMODE: return true;
    case SOURCE_COIL:
    case SOURCE_MPOTSUF: return s->time_id != 0;
    default: return false;
  }
}

// Whether the source gives an electrostatic or current-flow run a potential
// or a charge: an electrode, potential nodes or a volume charge with a time
// function (TIME_ID 0: amplitude 0, the surface held at 0 V or uncharged).
bool drives_electric_field(const _FIELD_SOURCE *s) {
  if (s->in_circuit != 0) return true;
  switch (s->type) {
    case SOURCE_EPOTSUF:
    case SOURCE_POTNODE:
    case SOURCE_EPOTVOL: return s->time_id != 0;
    default: return false;
  }
}

// A COIL with TIME_ID 0 that no CIRCUIT or NETWORK drives carries no
// current, and a run none of whose sources drives the field solves for a
// zero field. Both are allowed; both are said. (AC runs refuse undriven
// coils already; a restart starts from a stored field.)
void warn_undriven_sources() {
  if (calculation.AC == 0 && magnetic_run())
    for (int k = 0; k < field_sources.no_field_sources; ++k) {
      const _FIELD_SOURCE *s = field_sources.data[k];
      if (s->type != SOURCE_COIL || s->in_circuit != 0 || s->time_id != 0) continue;
      warning_message("**** Warning: COIL series %d has TIME_ID 0 and no CIRCUIT or NETWORK drives it: it carries no "
                      "current, and its field is zero at every time. Give it a time function (TIME_ID) or make it a "
                      "series of a CIRCUIT or NETWORK. ****\n",
                      s->SERIES_NO);
    }
  if (initial_solution_no != -1 || calculation.thermal_static != 0) return;
  if (magnetic_run()) {
    for (int k = 0; k < field_sources.no_field_sources; ++k)
      if (drives_magnetic_field(field_sources.data[k])) return;
    for (int m = 0; m < no_mat_properties; ++m)
      if (magnet_material(mat_properties[m])) return;
    warning_message(field_sources.no_field_sources == 0
                        ? "**** Warning: the SOURCE section has no source and no material is a magnet: nothing drives "
                          "the field of this run, and its solution is zero. ****\n"
                        : "**** Warning: no source drives the field of this run (every COIL and MPOTSUF source has "
                          "TIME_ID 0 outside a circuit, and no material is a magnet): its solution is zero. ****\n");
    return;
  }
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    if (drives_electric_field(field_sources.data[k])) return;
  warning_message("**** Warning: this %s run has no electrode or potential node with a time function (EPOTSUF or "
                  "POTNODE with a nonzero TIME_ID) and no volume charge (EPOTVOL): nothing drives its field, and the "
                  "potential is zero everywhere. ****\n",
                  calculation.electro_static == 2 ? "current-flow" : "electrostatic");
}

// IN_ROTOR puts a source on the moving side of a sliding surface; a COIL's
// IN_ROTOR names the rotor mesh whose motion turns its forces. Without such
// a mesh the flag changes nothing, which the user did not mean.
void warn_in_rotor_without_rotor() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->IN_ROTOR == 0) continue;
    if (calculation.sliding_motion != 1) {
      warning_message("**** Warning: %s series %d has IN_ROTOR %d, but this run has no sliding rotor (MOTION with "
                      "sliding surfaces): the flag has no effect and the source stays in the fixed frame. ****\n",
                      source_kind_name(s->type), s->SERIES_NO, s->IN_ROTOR);
    } else if (s->type == SOURCE_COIL && motion_of_mesh(s->IN_ROTOR) == nullptr) {
      warning_message("**** Warning: COIL series %d has IN_ROTOR %d, but this run has no moving rotor mesh %d (its "
                      "rotor meshes are 1 to %d): the coil's forces are not turned with a rotor. ****\n",
                      s->SERIES_NO, s->IN_ROTOR, s->IN_ROTOR, number_of_meshes - 1);
    }
  }
}

// The iron loss of an AC run is that of its complex-permeability materials
// (the imaginary part of MU); the loss coefficients of a material's
// IRON_LOSS card serve the period averages and harmonics of static and
// transient runs, so in an AC run such a material shows no loss, and the
// lamination analysis of a complex-permeability material does not run.
void warn_ac_iron_loss_coefficients() {
  if (calculation.AC == 0 || !magnetic_run()) return;
  if (print_out.IRON_LOSS == 0 && (post_data_file == 0 || post_file_out.IRON_LOSS == 0)) return;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    if (mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
    const bool complex_mu = mat.magnetic->type == MAGNETIC_LINEAR && mat.magnetic->data != nullptr &&
                            static_cast<const _LinearProperty *>(mat.magnetic->data)->kind() == 2;
    if (complex_mu) {
      // Its loss is that of MU_Im; the sheets' column runs in the replayed
      // steps of static and transient runs only.
      if (mat.magnetic->loss->THICKNESS > 0.0)
        warning_message("**** Warning: material %d: the lamination analysis of its IRON_LOSS -1 or -2 card "
                        "(THICKNESS, 1D_TYPE) does not run in an AC run, whose iron loss is that of the complex "
                        "permeability (MU_Im) alone: the eddy currents of the sheets count only as far as MU_Im "
                        "holds them. Run the period as a transient with a real MU or a B-H curve and AVERAGE for "
                        "the lamination analysis. ****\n",
                        mat.id);
      continue;
    }
    warning_message("**** Warning: material %d: the loss coefficients of its IRON_LOSS card are not used in an AC "
                    "run, whose iron loss is that of complex-permeability materials (MU_Im): its iron loss shows as "
                    "0 W. Give it a complex permeability, or run the period as a transient with AVERAGE or "
                    "POST_FFT. ****\n",
                    mat.id);
  }
}

// CALC_IND computes the air-core inductances of the COIL series of a
// CIRCUIT or NETWORK only.
void warn_inductances_without_coil_series() {
  if (calculate_COIL_inductance == 0 || !magnetic_run()) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL && s->in_circuit != 0) return;
  }
  warning_message("**** Warning: CALC_IND 1: no COIL source is a series of a CIRCUIT or NETWORK; the coil inductances "
                  "are computed for those series only, so this run computes none. ****\n");
}

// A transient run replays its steps with the time-difference rule of
// TIME_DIFF: every value other than 1 and 2 takes central differences,
// which need a stored step after the one written. A run of one step has
// none: its post-processing would write no result at all.
void refuse_one_step_central_differences() {
  if (calculation.TRANSIENT == 0 || calculation.AC != 0 || Direct_Current != 0 || job_task.POST_PROCESSING == 0) return;
  if (time_controls.TIME_DIFF != 3 || time_controls.total_steps != 1 || initial_solution_no != -1) return;
  if (post_file_out.AVERAGE != 0 || post_file_out.POST_FFT != 0) return;
  error_message("**** TIME_DIFF: a value other than 1 and 2 (0 included) takes central differences, which need a "
                "stored step after each step written; this transient run has one step (NO_STEPS 1), so its "
                "post-processing would write no result. Give TIME_DIFF 1 (backward difference) or 2, or more "
                "steps. Job stops. ****\n");
  EXIT(1);
}

// The hysteresis laws keep their history in memory only: a restart takes
// the stored field, but the history of every element starts again from
// zero.
void warn_hysteresis_restart() {
  if (initial_solution_no == -1 || calculation.AC != 0 || !magnetic_run()) return;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MagneticProperty *law = mat_properties[m].magnetic;
    if (law == nullptr || (law->type != MAGNETIC_PLAY_MODEL && law->type != MAGNETIC_JILES_ATHERTON)) continue;
    warning_message("**** Warning: INITIAL_STEP %d restarts from a stored step, but material %d has a hysteresis law "
                    "(%s) whose history is not stored with the solutions: it starts again from zero, and the losses "
                    "of the next period differ from those of the run that is continued. ****\n",
                    initial_solution_no, mat_properties[m].id,
                    law->type == MAGNETIC_PLAY_MODEL ? "play model" : "Jiles-Atherton");
    return;
  }
}

// NASTRAN bulk data has no form for field results: their files would hold
// no values (only the closing ENDDATA).
void warn_nastran_field_files() {
  if (post_data_file != 3 || job_task.POST_PROCESSING == 0) return;
  const _POST_FILE_OUT &p = post_file_out;
  const struct {
    bool asked;
    const char *text;
  } files[] = {
      {p.MAGNETIC != 0, "\"magnetic\" (MAGNETIC)"},
      {p.CURRENT != 0, calculation.electro_static != 0 ? "\"electric\" (E)" : "\"current\" (CURRENT)"},
      {p.E != 0, "\"electric\" (E)"},
      {p.FORCE_J_B != 0, "\"force_J_B\" (FORCE_J_B)"},
      {p.FORCE_NODAL != 0, "\"force\" (FORCE_NODAL)"},
      {p.DISP != 0, "\"disp\" (DISP)"},
      {p.MAGNETIZATION != 0, "\"magnetization\" (MAGNETIZATION)"},
  };
  std::string list;
  std::set<std::string> named;
  for (const auto &f : files)
    if (f.asked && named.insert(f.text).second) list += (list.empty() ? "" : ", ") + std::string(f.text);
  if (list.empty()) return;
  warning_message("**** Warning: POST_DATA_FILE 3 (NASTRAN bulk data) has no form for field results: the result "
                  "files %s will hold no values. Choose another POST_DATA_FILE for them (NASTRAN serves the mesh and "
                  "the heat loads). ****\n",
                  list.c_str());
}

// ---- after the mesh is read -------------------------------------------------

template <class F>
void for_each_v_element(const _MESHED_MODEL *first, F f) {
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; ++i) f(m->v_elements[i]);
}

// The surface ids of the surface elements read with the mesh: the models'
// own lists while pre-processing, the run's list once "mesh_data" is read.
std::set<int> surface_ids(const _MESHED_MODEL *first) {
  std::set<int> ids;
  bool per_model = false;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    if (m->input_s_elements != nullptr) {
      per_model = true;
      for (int i = 0; i < m->no_input_s_elements; ++i) ids.insert(m->input_s_elements[i].property_id);
    }
  if (!per_model && input_s_elements != nullptr)
    for (int i = 0; i < no_input_s_elements; ++i) ids.insert(input_s_elements[i].property_id);
  return ids;
}

// An electrode on a surface id that no surface element of the mesh has
// would be dropped: the run would solve without it.
void refuse_electrodes_without_surface(const _MESHED_MODEL *first) {
  if (calculation.electro_static == 0) return;
  std::set<int> ids;
  bool known = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _ELECTRIC_POTENTIAL_SURFACE *e = electric_potential_surface(field_sources.data[k]);
    if (e == nullptr) continue;
    if (!known) ids = surface_ids(first), known = true;
    if (ids.count(e->surface_mat_id) != 0) continue;
    error_message("**** EPOTSUF series %d: the mesh has no surface element of surface %d, so the electrode would be "
                  "left out of the run. Give the electrode's faces surface elements with id %d in the mesh, or name "
                  "a surface id the mesh has. Job stops. ****\n",
                  field_sources.data[k]->SERIES_NO, e->surface_mat_id, e->surface_mat_id);
    EXIT(1);
  }
}

// A charge electrode (POT_OR_CHARGE 0) floats as one conductor where its
// surface bounds the mesh (the conductor cut out of it); inside the mesh
// its charge is a sheet spread over the surface, which takes no single
// potential: the Sources table lists its charge and the mean of its
// potential over its area.
void warn_charge_electrodes_inside_mesh(const _MESHED_MODEL *first) {
  if (calculation.electro_static == 0) return;
  auto bounding = [](const _S_ELEMENT &e) {
    if (e.nodes == nullptr || e.type == nullptr) return false;
    for (int k = 0; k < s_element_type_no_vertices(e.type); ++k)
      if (e.nodes[k] == nullptr || ((e.nodes[k]->state & NODE_STATE_FAR_BOUNDARY) == 0 && e.nodes[k]->Bn0 == 0))
        return false;
    return true;
  };
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(field_sources.data[k]);
    if (d == nullptr || d->pot_or_charge != 0) continue;
    bool found = false, floats = false;
    auto look = [&](const _S_ELEMENT *list, int n) {
      for (int i = 0; i < n && list != nullptr; ++i)
        if (list[i].property_id == d->surface_mat_id) found = true, floats = floats || bounding(list[i]);
    };
    bool per_model = false;
    for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
      if (m->input_s_elements != nullptr) per_model = true, look(m->input_s_elements, m->no_input_s_elements);
    if (!per_model) look(input_s_elements, no_input_s_elements);
    if (!found || floats) continue;
    warning_message("**** Warning: EPOTSUF series %d (surface %d, POT_OR_CHARGE 0): the surface lies inside the mesh, "
                    "not on its outer boundary or a Bn = 0 plane, so its charge is spread over it as a charge sheet: "
                    "it is no floating conductor of one potential, and the Sources table lists its charge and the mean "
                    "of its potential over its area. To model a floating conductor, cut the conductor out of the "
                    "mesh so that its surface bounds the mesh. ****\n",
                    field_sources.data[k]->SERIES_NO, d->surface_mat_id);
  }
}

int region_of(const _V_ELEMENT &e) { return (e.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

// A reduced-potential region carries only the field that its COIL sources
// do not make; the sums over materials leave its elements out. In a run
// with coils, a region that no COIL names is a slip in the region numbers
// (or a total-potential region given the wrong POTENTIAL).
void refuse_reduced_regions_without_coils(const _MESHED_MODEL *first) {
  // Without any COIL a reduced-potential region is a scalar-potential
  // region of a run that the source warnings speak of.
  if (!magnetic_run() || Direct_Current != 0 || !field_sources.has_coil) return;
  unsigned fed = 0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL && s->field.external != nullptr) fed |= 1u << (s->field.external->potential & 3u);
  }
  const _V_ELEMENT *found = nullptr;
  for_each_v_element(first, [&](const _V_ELEMENT &e) {
    const int r = region_of(e);
    if (found == nullptr && r != 0 && (fed & (1u << r)) == 0) found = &e;
  });
  if (found == nullptr) return;
  const int r = region_of(*found);
  error_message("**** Material %d (element %d) lies in reduced-potential region %d (its POTENTIAL), but no COIL source "
                "names that region (no COIL card has POTENTIAL %d): a reduced-potential region holds the field that "
                "its coils do not make, and the sums over materials leave it out. Give material %d POTENTIAL 0 "
                "(total-potential region), or name region %d on the COIL whose field it is to take. Job stops. ****\n",
                found->material_id, found->number, r, r, found->material_id, r);
  EXIT(1);
}

// The coil field enters the reduced-potential formulation through the
// interface of the coil's region only: a conductor piece inside the
// total-potential region leaves its current out of that region. The mesh
// set-up moves the layer of reduced-region elements that touch a
// thin-conductor sheet (or, with EXTEND_TOTAL 1, the total region) into the
// total region, so a coil close to a sheet can lie in that layer: the run
// is told which element holds it and how to keep the coil clear of it.
// Why the mesh set-up moved an element out of its material's reduced region.
const char *moved_into_total_region_because() {
  const bool sheets = no_thin_conductor_elements != 0 || use_thin_conductor != 0;
  if (sheets && extend_total_potential_region_switch != 0)
    return "touches a thin-conductor sheet or the total-potential region (EXTEND_TOTAL 1)";
  return sheets ? "touches a thin-conductor sheet" : "touches the total-potential region (EXTEND_TOTAL 1)";
}

void refuse_coils_in_total_potential_region(const _MESHED_MODEL *first) {
  if (!magnetic_run() || Direct_Current != 0) return;
  CoilInTotalRegion c;
  if (!find_coil_in_total_potential_region(&c)) return;
  // The points are placed where the coils stand as read and looked up in the
  // mesh models as read: with moving parts or several models (a rotor mesh
  // beside its stator) that is not where they meet during the run. A point
  // in the layer that the set-up moved is a warning (the coil stands in it
  // as read); any other finding stays a note in the check file.
  if (calculation.MOTION != 0 || calculation.sliding_motion != 0 || calculation.coil_motion != 0 ||
      calculation.mesh_motion != 0 || (first != nullptr && first->next != nullptr)) {
    if (c.moved_from != 0)
      warning_message("**** Warning: COIL %d: where the coil stands as read, its conductor passes through element %d "
                      "(at (%g, %g, %g)), which the mesh set-up moved from reduced-potential region %d of material %d "
                      "into the total-potential region because it %s; while the coil stays there its current in "
                      "that element is missing from the field. Keep the coil clear of the layer of elements touching "
                      "the sheet: mesh finer near the sheet (or near the coil), or place the coil farther from the "
                      "sheet. ****\n",
                      c.series, c.element, c.xyz[0], c.xyz[1], c.xyz[2], c.moved_from, c.material_id,
                      moved_into_total_region_because());
    else if (check_file_open())
      fprintf(ffile_check->fp,
              "**** Warning: the conductor of COIL %d lies inside the total-potential region (element %d, material "
              "%d at (%g, %g, %g)); the reduced formulation assumes that coils lie outside it. ****\n",
              c.series, c.element, c.material_id, c.xyz[0], c.xyz[1], c.xyz[2]);
    return;
  }
  if (c.moved_from != 0) {
    error_message("**** COIL %d: its conductor passes through element %d (at (%g, %g, %g)), which the mesh set-up "
                  "moved from reduced-potential region %d of material %d into the total-potential region because it "
                  "%s. The coil's field enters the solve only through the interface of its reduced-potential region "
                  "%d, so its current in that element would be missing from the field. Keep the coil clear of the "
                  "layer of elements touching the sheet: mesh finer near the sheet (or near the coil), or place the "
                  "coil farther from the sheet. Job stops. ****\n",
                  c.series, c.element, c.xyz[0], c.xyz[1], c.xyz[2], c.moved_from, c.material_id,
                  moved_into_total_region_because(), c.region);
    EXIT(1);
  }
  error_message("**** COIL %d: its conductor lies inside the total-potential region (material %d at (%g, %g, %g)), "
                "but its field enters the solve only through the interface of its reduced-potential region %d: the "
                "current there would be missing from the field. Put the coil in its reduced-potential region (give "
                "material %d POTENTIAL %d, or move the coil), or mesh the conductor as a conductor source. Job stops. "
                "****\n",
                c.series, c.material_id, c.xyz[0], c.xyz[1], c.xyz[2], c.region, c.material_id, c.region);
  EXIT(1);
}

// The iron loss takes an element's flux density as the solution gives it:
// in a reduced-potential region that is the field its COIL sources do not
// make, so the loss of iron there leaves the coils' own field out (a loop
// beside such iron: its loss near 0 W). Iron belongs in the total-potential
// region; a run that puts it elsewhere is told.
void warn_iron_loss_in_reduced_regions(const _MESHED_MODEL *first) {
  if (!magnetic_run() || calculation.AC != 0 || Direct_Current != 0 || !field_sources.has_coil) return;
  if (print_out.IRON_LOSS == 0 && (post_data_file == 0 || post_file_out.IRON_LOSS == 0)) return;
  std::set<int> told;
  for_each_v_element(first, [&](const _V_ELEMENT &e) {
    const int r = region_of(e);
    if (r == 0 || told.count(e.material_id) != 0) return;
    for (int m = 0; m < no_mat_properties; ++m) {
      const _MAT_PROPERTY &mat = mat_properties[m];
      if (mat.id != e.material_id || mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
      told.insert(e.material_id);
      warning_message("**** Warning: material %d has iron-loss coefficients but lies in reduced-potential region %d "
                      "(its POTENTIAL): its flux density there is the field that the region's COIL sources do not "
                      "make, so its iron loss leaves the coils' own field out. Give the iron POTENTIAL 0 "
                      "(total-potential region) for the loss of its whole field. ****\n",
                      e.material_id, r);
      return;
    }
  });
}

// The nodal force of a region is summed over the elements outside it that
// touch it: a region that holds every element has none, and its force and
// torque are zero by construction.
void warn_force_regions_covering_mesh(const _MESHED_MODEL *first) {
  if (nodal_force_regions == nullptr || job_task.POST_PROCESSING == 0) return;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; ++r) {
    const _NODAL_FORCE_REGION &region = nodal_force_regions->regions[r];
    std::set<int> ids(region.mat_ids, region.mat_ids + (region.NO_MAT_IDS > 0 ? region.NO_MAT_IDS : 0));
    bool outside = false, any = false;
    for_each_v_element(first, [&](const _V_ELEMENT &e) {
      any = true;
      outside = outside || ids.count(e.material_id) == 0;
    });
    if (!any || outside) continue;
    warning_message("**** Warning: nodal-force region %d holds every element of the mesh: its force is summed over "
                    "the elements outside it, of which there are none, so its force and torque are zero by "
                    "construction. Leave the surrounding air (or the other parts) out of the region. ****\n",
                    r + 1);
  }
}

}  // namespace

void check_sources_at_input() {
  refuse_shared_electrode_surfaces();
  refuse_one_step_central_differences();
  refuse_shared_conductors_without_mutual_resistance();
  warn_undriven_sources();
  warn_inductances_without_coil_series();
  warn_in_rotor_without_rotor();
  warn_ac_iron_loss_coefficients();
  warn_hysteresis_restart();
  warn_nastran_field_files();
}

namespace {

// An ELMCUR series of OPTION 1 gives a current density; on a CIRCUIT or
// NETWORK its series current is the current through its conductor's ends,
// which a closed conductor (or one whose ends carry different currents)
// does not have.
void refuse_density_series_without_ends(const _MESHED_MODEL *first) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const _VOLUME_DOMAINS *d = internal_current_domains(s);
    if (s->in_circuit == 0 || d == nullptr || d->no_domains < 1 || d->domains[0].part == nullptr ||
        static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[0].part)->option != 1)
      continue;
    double I = 0.0;
    if (ELMCUR_series_current(s, first, &I) && I != 0.0) continue;
    const int driver = series_driver(s);
    error_message("**** ELMCUR series %d, OPTION 1 (CURRENT a current density), is a series of the %s: its conductor "
                  "has no ends through which one current enters and leaves it (in-faces of its elements that no "
                  "out-face meets, carrying the current that leaves through the out-faces that no in-face meets), "
                  "so the series has no current in amperes for the %s. Give the current of each element (OPTION 0), "
                  "or open the conductor. Job stops. ****\n",
                  s->SERIES_NO, driver == 2 ? "NETWORK" : "CIRCUIT", driver == 2 ? "NETWORK" : "CIRCUIT");
    EXIT(1);
  }
}

// The elements of an ELMCUR series pass its current on face to face; where
// two of them meet at a face that is not the out-face of one and the in-face
// of the other (or with unequal currents there), the current has nowhere to
// go and the source is no current at all (with tetrahedra, whose local faces
// turn from element to element, this is the rule). REGULARIZATION takes
// such a current's conserved part instead, as asked.
void refuse_element_currents_that_do_not_join(const _MESHED_MODEL *first) {
  if (current_regularization_on()) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (internal_current_domains(s) == nullptr) continue;
    ELMCUR_FACE_FAULT fault;
    if (ELMCUR_faces_join(s, first, &fault)) continue;
    error_message("**** ELMCUR series %d: element %d of MAT_ID=%d (type %s, IN_SURFACE %d, OUT_SURFACE %d) meets "
                  "another element of the series at a face where the current of one does not pass on to the other "
                  "(not the out-face of one and the in-face of the other, or unequal currents): the series' current "
                  "has nowhere to go there. Number the elements' local faces so that each element's out-face is "
                  "the next one's in-face along the conductor (hexahedra or prisms in columns), take DCCURR or "
                  "PHICOIL for the conductor, or REGULARIZATION 1 for the conserved part of the current. Job stops. ****\n",
                  s->SERIES_NO, fault.element, fault.mat_id, fault.type_name, fault.in_surface, fault.out_surface);
    EXIT(1);
  }
}

// Each element of an ELMCUR region takes the current from its local face
// IN_SURFACE to OUT_SURFACE through the edge table of its shape: a face
// number the element's type does not have (5 or 6 of a tetrahedron, 6 of a
// prism or pyramid) would be read as face 1, and a type without a table
// carries no element current at all.
void refuse_element_faces_the_type_lacks(const _MESHED_MODEL *first) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const _VOLUME_DOMAINS *d = internal_current_domains(s);
    if (d == nullptr) continue;
    for_each_v_element(first, [&](const _V_ELEMENT &e) {
      if (e.type == nullptr) return;
      for (int r = 0; r < d->no_domains; ++r) {
        const auto *region = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[r].part);
        if (region == nullptr || d->domains[r].material != e.material) continue;
        const int mat_id = e.material != nullptr ? e.material->id : 0;
        if (ELMCUR_table_of(e.type) == nullptr) {
          error_message("**** ELMCUR series %d: element %d of MAT_ID=%d is of type %s, which carries no element "
                        "current: element currents are built for hexahedra of 8 or 20 nodes, prisms, pyramids and "
                        "4-node tetrahedra (under EDGE_ORDER 2, for 20-node hexahedra, the one type of these with "
                        "second-order edges). Mesh the conductor so, or take DCCURR or PHICOIL for it. Job stops. "
                        "****\n",
                        s->SERIES_NO, e.number, mat_id, e.type->name);
          EXIT(1);
        }
        const int faces = e.type->no_faces;
        const int face = region->in_surface > faces ? region->in_surface : region->out_surface;
        if (face <= faces) continue;
        error_message("**** ELMCUR series %d, MAT_ID=%d: %s %d is not a face of element %d (type %s, faces 1 to %d). "
                      "Give IN_SURFACE and OUT_SURFACE as faces of the region's element type (a tetrahedron has "
                      "faces 1 to 4, a prism or pyramid 1 to 5, a hexahedron 1 to 6). Job stops. ****\n",
                      s->SERIES_NO, mat_id, face == region->in_surface ? "IN_SURFACE" : "OUT_SURFACE", face, e.number,
                      e.type->name, faces);
        EXIT(1);
      }
    });
  }
}

// With EDGE_ORDER 2 an element without mid-side nodes (or a prism or
// pyramid) keeps first-order edges, which the second-order edges of its
// neighbours do not join: an ELMCUR conductor made of such elements among
// second-order ones drives no field outside itself.
void refuse_first_order_conductors_among_second_order(const _MESHED_MODEL *first) {
  if (order_of_edge_shape_functions != 2) return;
  const _V_ELEMENT *second = nullptr;
  for_each_v_element(first, [&](const _V_ELEMENT &e) {
    if (second == nullptr && v_element_type_second_order_edges(e.type)) second = &e;
  });
  if (second == nullptr) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    const _VOLUME_DOMAINS *d = internal_current_domains(s);
    if (d == nullptr) continue;
    const _V_ELEMENT *plain = nullptr;
    for_each_v_element(first, [&](const _V_ELEMENT &e) {
      if (plain != nullptr || e.type == nullptr || v_element_type_second_order_edges(e.type)) return;
      for (int r = 0; r < d->no_domains; ++r)
        if (d->domains[r].material == e.material) plain = &e;
    });
    if (plain == nullptr) continue;
    error_message("**** ELMCUR series %d: element %d of MAT_ID=%d is of type %s, of first-order edges, in a run of "
                  "EDGE_ORDER 2 whose other elements (element %d, type %s) have second-order edges: its edges do not "
                  "join theirs, so the series' current would drive no field outside its own elements. Mesh the "
                  "conductor with 20-node hexahedra, or take EDGE_ORDER 1. Job stops. ****\n",
                  s->SERIES_NO, plain->number, plain->material != nullptr ? plain->material->id : 0,
                  plain->type->name, second->number, second->type->name);
    EXIT(1);
  }
}

}  // namespace

void check_sources_after_mesh(const _MESHED_MODEL *first) {
  refuse_element_faces_the_type_lacks(first);
  refuse_first_order_conductors_among_second_order(first);
  refuse_element_currents_that_do_not_join(first);
  refuse_density_series_without_ends(first);
  refuse_electrodes_without_surface(first);
  warn_charge_electrodes_inside_mesh(first);
  refuse_reduced_regions_without_coils(first);
  refuse_coils_in_total_potential_region(first);
  warn_iron_loss_in_reduced_regions(first);
  warn_force_regions_covering_mesh(first);
}
