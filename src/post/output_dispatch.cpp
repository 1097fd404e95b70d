#include "post/output_dispatch.h"

#include <cstring>
#include <string>

#include "boundary/thin_conductors.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/history.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/current_output.h"
#include "post/field_files_output.h"
#include "post/force_output.h"
#include "post/heat_output.h"
#include "json/tarn_json.h"
#include "post/magnetic_output.h"
#include "post/magnetization_output.h"
#include "post/moving_mesh_vectors.h"
#include "post/nastran_heat.h"
#include "post/node_potential_output.h"
#include "materials/material_reader.h"
#include "quantities/play_model_iron_loss.h"
#include "quantities/B_integration.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/force_J_B.h"
#include "quantities/force_to_nodes.h"
#include "quantities/iron_loss.h"
#include "quantities/magnetic_energy.h"
#include "quantities/node_potential_fields.h"
#include "quantities/point_current.h"
#include "quantities/print_sections_reader.h"
#include "sources/field_sources.h"
#include "sources/DC_current.h"

double *Q_average_in_v_elements = nullptr;
double *Q_average_in_thin_conductor_elements = nullptr;
double *Q_in_mat_regions = nullptr;
double Q_total = 0.0;
double *forces_in_v_elements = nullptr;
double *nodal_forces_J_B = nullptr;
double *nodal_forces = nullptr;
double *J_B__forces_in_thin_conductor_elements = nullptr;
double *nodal_forces_in_thin_conductor_elements = nullptr;
VECTOR *coil_force = nullptr;

namespace {

// The element shares of the nodal forces. The J x B pass fills
// forces_in_v_elements with the elements' own J x B forces, which its result
// file writes after the nodal pass of the same step; when both are asked the
// nodal shares get an array of their own, otherwise they use that one.
double *nodal_force_shares = nullptr;

bool dispatch_post_format() { return post_data_file != 0; }

// The displacement file is written in runs with prescribed motion only.
bool displacement_file() { return dispatch_post_format() && calculation.MOTION == 1 && post_file_out.DISP != 0; }

bool heat_wanted() { return (dispatch_post_format() && post_file_out.HEAT != 0) || print_out.HEAT != 0; }

bool J_B_wanted() { return print_out.FORCE_J_B != 0 || (dispatch_post_format() && post_file_out.FORCE_J_B != 0); }
bool nodal_force_wanted() { return print_out.FORCE_NODAL != 0 || (dispatch_post_format() && post_file_out.FORCE_NODAL != 0); }
bool force_wanted() { return J_B_wanted() || nodal_force_wanted(); }

// Thin conductors carry currents only outside static runs.
bool thin_conductors_active() { return calculation.STATIC == 0 && no_thin_conductor_elements != 0; }

// An output switch and the reason the run cannot give it (null: none).
struct Missing {
  bool asked;
  const char *name;
  const char *(*test)();
};

// A hysteresis law gives H only along the history of its points. The
// instants of an AC solution follow the loop walked over one period in equal
// steps on which every output phase falls (the card's PHASE_INTERVAL when it
// divides 360 degrees, as in the nonlinear AC solve), or, when no division
// into at most 10000 steps holds them, the loop of one-degree steps with each
// output phase walked between its samples; a one-cycle average (AVERAGE)
// and a field harmonic (POST_FFT 1) have no such history, so the outputs that
// evaluate the magnetic laws (energies, nodal forces, magnetization, the B
// integration of magnetized materials) have no value there. B, currents,
// Joule heat, J x B and the iron loss of B are formed.
const char *hysteresis_law_output_undefined() {
  if (J_A_flag == 0 && PlayModelFlag == 0) return nullptr;
  if (calculation.AC != 0 && post_file_out.AVERAGE != 0)
    return "the magnetic law of hysteresis materials in the one-cycle averages of an AC solution (AVERAGE) is not "
           "defined: a hysteresis law gives H only along the history of its points, and a cycle average walks none. "
           "Set AVERAGE 0 to have it at the phases of the cycle.";
  if (calculation.AC == 0 && post_file_out.POST_FFT != 0)
    return "the magnetic law of hysteresis materials in a harmonic replay (POST_FFT) is not defined: a hysteresis "
           "law gives H only along the history of its points, and a harmonic is no state of that history. Set "
           "POST_FFT 0 to have it at the stored steps.";
  return nullptr;
}

// The force harmonics (POST_FFT -1) transform the forces of the stored
// steps, which the laws give in the state the steps left them in.
const char *hysteresis_force_output_undefined() {
  if (calculation.AC == 0 && post_file_out.POST_FFT == -1) return nullptr;
  return hysteresis_law_output_undefined();
}

// An electrostatic run (STATIC 2) solves for a permittivity field: no
// current flows in a static one, and an AC one writes the power density J.E
// of its conducting materials with their current density.
const char *heat_undefined() {
  if (calculation.electro_static != 1) return nullptr;
  if (calculation.AC != 0)
    return "the Joule heat of an AC electrostatic run (STATIC 2 with AC) is not defined: its heat tables and files "
           "are those of the current-flow analysis. The power density J.E of its conducting materials is written "
           "with their current density (CURRENT).";
  return "the Joule heat of an electrostatic run (STATIC 2) is not defined: its materials have a permittivity and "
         "no conductivity, so no current flows. Ask for the electric field (E) or the electric energy (print "
         "MAGNETIC_ENERGY), or run the current-flow analysis (STATIC 3) for the Joule heat.";
}

// A heat-conduction run carries no electric current: its materials have a
// thermal conductivity and no electric one, so the Joule-heat table of each
// step holds no region and a zero total. Said once, since a user asking for
// HEAT there may expect the heat sources or the heat flux.
void zero_joule_heat_of_heat_conduction() {
  for (int i = 0; i < no_v_elements + no_thin_conductor_elements; ++i) Q_average_in_v_elements[i] = 0.0;
  for (int i = 0; i < no_mat_properties + no_smat_properties; ++i) Q_in_mat_regions[i] = 0.0;
  Q_total = 0.0;
  static bool said = false;
  if (said) return;
  said = true;
  warning_message("**** HEAT in a heat-conduction run (STATIC 4): its materials have no electric conductivity, so the "
                  "printed Joule heat is 0 W; the heat flux is written to the \"heat\" file (post HEAT). ****\n");
}

// The heat file adds the Joule heat of the conductor sources to that of the
// eddy currents (the current a surface-current source feeds is part of the
// field solution's own current).
const char *heat_file_undefined() {
  if (calculation.thermal_static != 0) return nullptr;  // the heat-flux file
  return heat_undefined();
}

double *allocate_vectors(int count, const char *label) {
  return real_allocate(3ul * static_cast<unsigned long>(count > 0 ? count : 1), label);
}

void dispatch_stars(FILE *f) {
  for (int i = 0; i < 104; ++i) fputc('*', f);
  fputc('\n', f);
}

// The fluxes of flux loops and the currents through surfaces are listed per
// output step; period averages (AVERAGE) replay no steps: static and
// transient ones write the averaged heat (and loss, demagnetization), AC ones
// the one-cycle averages, and harmonics their power spectra.
const char *step_listing_undefined() {
  if (post_file_out.AVERAGE == 0) return nullptr;
  return "the per-step listing is not defined with AVERAGE: a period-average run lists no steps (it writes the "
         "period averages of heat, iron loss and energy, or the power spectra of its harmonics). Set AVERAGE 0 for "
         "the listing at each output step.";
}

// Static and transient period averages write the averaged heat (or
// demagnetization) only; their harmonics (POST_FFT) have current files.
const char *current_file_undefined() {
  if (calculation.electro_static == 1 && calculation.AC != 0) return nullptr;
  if (post_file_out.AVERAGE != 0 && post_file_out.POST_FFT == 0 && calculation.AC == 0)
    return "the current density of a period-average run (AVERAGE) is not defined: a static or transient run with "
           "AVERAGE writes the period-averaged heat (and iron loss or demagnetization) only, no field of a step. Set "
           "AVERAGE 0 for the current density at each output step, or ask for HEAT for the averaged Joule heat.";
  return nullptr;
}

// AC electrostatic runs write J = sigma E in a current file of their own.
// In motion runs its vectors are written where the mesh stands: unturned
// when only coils move, turned with the mesh its global motion carries.
const char *current_file_missing() {
  if (calculation.electro_static == 1 && calculation.AC != 0) return nullptr;
  return moving_mesh_vectors_missing();
}

const char *B_integration_missing() {
  if (B_integration_points.NO_MAT_IDS == 0) return nullptr;
  return B_integration_current_missing();
}

}  // namespace

void refuse_unbuilt_outputs() {
  check_conductor_current_services();
  const bool f = dispatch_post_format();
  const _POST_FILE_OUT &p = post_file_out;
  // What the run gives no meaning to: the reason says why and what to ask
  // for instead.
  const Missing undefined[] = {
      {print_out.MAGNETIC_ENERGY != 0, "print MAGNETIC_ENERGY", hysteresis_law_output_undefined},
      {f && p.MAGNETIC == 11, "MAGNETIC", hysteresis_law_output_undefined},
      {f && p.MAGNETIZATION != 0, "MAGNETIZATION", hysteresis_law_output_undefined},
      {f && p.FORCE_NODAL != 0, "FORCE_NODAL", hysteresis_force_output_undefined},
      {print_out.FORCE_NODAL != 0, "print FORCE_NODAL", hysteresis_force_output_undefined},
      {print_out.B_INTEG != 0, "print B_INTEG", hysteresis_law_output_undefined},
      {p.COIL_FORCE != 0, "COIL_FORCE", hysteresis_law_output_undefined},
      {f && p.CURRENT != 0, "CURRENT", current_file_undefined},
      {f && p.DISP != 0 && p.POST_FFT == 0, "DISP", displacement_output_undefined},
      {f && p.HEAT != 0, "HEAT", heat_file_undefined},
      {print_out.HEAT != 0, "print HEAT", heat_undefined},
      {current_surfaces.CUR_FLUX != 0, "CUR_FLUX", step_listing_undefined},
      {flux_loops.MAG_FLUX != 0, "MAG_FLUX", step_listing_undefined},
      {f && p.IRON_LOSS != 0, "IRON_LOSS", iron_loss_undefined},
      {print_out.IRON_LOSS != 0, "print IRON_LOSS", iron_loss_undefined},
  };
  for (const Missing &m : undefined) {
    if (!m.asked) continue;
    if (const char *why = m.test()) {
      error_message("**** %s output: %s Job stops. ****\n", m.name, why);
      EXIT(1);
    }
  }
  // The motion input gives every mesh that moves a motion its vectors
  // follow (a sliding rotor's, the global motion of the one mesh of a
  // coil-motion run, the replayed nodes of a deforming mesh): a mesh left
  // over is an internal error.
  const Missing placed[] = {
      {f && p.MAGNETIC != 0, "MAGNETIC", magnetic_output_missing},
      {f && p.MAGNETIZATION != 0, "MAGNETIZATION", magnetization_output_missing},
      {f && p.CURRENT != 0, "CURRENT", current_file_missing},
      {print_out.B_INTEG != 0, "print B_INTEG", B_integration_missing},
      {p.COIL_FORCE != 0, "COIL_FORCE", B_integration_missing},
  };
  for (const Missing &m : placed) {
    if (!m.asked) continue;
    if (const char *what = m.test()) {
      error_message("*** Internal error: %s output: %s, but no motion of the run places them. Job stops.\n", m.name,
                    what);
      EXIT(1);
    }
  }
}

void output_prepare_arrays() {
  if (heat_wanted()) {
    const int thin = no_thin_conductor_elements;
    Q_average_in_v_elements =
        real_allocate(static_cast<unsigned long>(no_v_elements + thin), "Q_average_in_v_elements");
    Q_average_in_thin_conductor_elements = thin != 0 ? Q_average_in_v_elements + no_v_elements : nullptr;
    Q_in_mat_regions =
        real_allocate(static_cast<unsigned long>(no_mat_properties + no_smat_properties), "Q_in_mat_regions");
    set_hist_term(&Q_total, "QT");
    set_hist_term(Q_in_mat_regions, "Q");
  }
  if (force_wanted()) {
    forces_in_v_elements = allocate_vectors(no_v_elements, "forces_in_v_elements");
    if (thin_conductors_active()) {
      J_B__forces_in_thin_conductor_elements =
          allocate_vectors(no_thin_conductor_elements, "J_B_forces_in_thin_conductor_elements");
      thin_conductor_set = set_thin_conductor_set(global_model);
    }
  }
  nodal_forces_J_B = J_B_wanted() ? allocate_vectors(no_nodes, "nodal_forces_J_B") : nullptr;
  if (nodal_force_wanted()) {
    nodal_force_shares = J_B_wanted() ? allocate_vectors(no_v_elements, "nodal_force_shares_in_v_elements")
                                      : forces_in_v_elements;
    nodal_forces = allocate_vectors(no_nodes, "nodal_forces");
    if (thin_conductors_active())
      nodal_forces_in_thin_conductor_elements =
          allocate_vectors(no_thin_conductor_elements, "nodal_forces_in_thin_conductor_elements");
  }
}

namespace {

// The result handles that the formats of one shared result file point at it.
_FFILE **shared_result_handles[] = {&ffile_post_disp,    &ffile_post_magnetic,   &ffile_post_electric,
                                    &ffile_post_magnetization, &ffile_post_current, &ffile_post_s_current,
                                    &ffile_post_heat,    &ffile_post_s_heat,     &ffile_post_force,
                                    &ffile_post_forceJB};

// Creates and opens the run's one result file ("post.hwascii" with its header
// for HyperView) and points the result handles at it. Their own records are
// released: no file of theirs is written.
void open_shared_result_file_now() {
  ffile_CADAS_post = ffile_create(post_data_file == 6 ? "post.cad" : "post.hwascii", FFILE_TEXT);
  FILE *file = ffile_open(ffile_CADAS_post, "w");
  if (post_data_file == 9) HYPERVIEW_write_post_file_header(file);
  for (_FFILE **handle : shared_result_handles) {
    if (*handle != nullptr && *handle != ffile_CADAS_post) {
      FREE(&(*handle)->name, "ffile->name");
      FREE(handle, "ffile");
    }
    *handle = ffile_CADAS_post;
  }
}

// Closes the shared result file; the handles pointing at it are cleared.
void close_shared_result_file_now() {
  if (ffile_CADAS_post == nullptr) return;
  for (_FFILE **handle : shared_result_handles)
    if (*handle == ffile_CADAS_post) *handle = nullptr;
  ffile_close(ffile_CADAS_post);
  FREE(&ffile_CADAS_post->name, "ffile->name");
  FREE(&ffile_CADAS_post, "ffile_CADAS_post");
}

}  // namespace

void open_shared_order_file(SharedOrderFile &file, int order, const std::vector<_FFILE **> &handles) {
  const std::string name = std::string(post_data_file == 6 ? "post.cad" : "post.hwascii") + std::to_string(order);
  file.record = ffile_create(name.c_str(), FFILE_TEXT);
  FILE *fp = ffile_open(file.record, "w");
  if (post_data_file == 9) HYPERVIEW_write_post_file_header(fp);
  file.saved_shared = ffile_CADAS_post;
  ffile_CADAS_post = file.record;
  file.saved.clear();
  for (_FFILE **handle : handles) {
    file.saved.emplace_back(handle, *handle);
    *handle = file.record;
  }
}

void close_shared_order_file(SharedOrderFile &file) {
  if (file.record == nullptr) return;
  for (auto &[handle, saved] : file.saved) *handle = saved;
  file.saved.clear();
  ffile_CADAS_post = file.saved_shared;
  file.saved_shared = nullptr;
  ffile_close(file.record);
  FREE(&file.record->name, "ffile->name");
  FREE(&file.record, "ffile");
}

namespace {
SharedOrderFile shared_average_file;
}  // namespace

namespace {

// The forces of the meshed coils have a file of their own ("COIL_force") in
// every format, the formats of one shared file too: in those it is opened
// here, with no file header in CADAS (the header belongs to the model).
void open_coil_force_file() {
  if (!shared_result_file()) {
    post_file_open(ffile_post_coil_force, postfile_coil_force);
    return;
  }
  FILE *fp = ffile_open(ffile_post_coil_force, "w");
  if (post_data_file != 6 && output_file_type.write_file_header != nullptr)
    output_file_type.write_file_header(fp, postfile_coil_force);
}

void close_coil_force_file() {
  if (!shared_result_file()) {
    ffile_post_coil_force = post_file_close(ffile_post_coil_force);
    return;
  }
  if (ffile_post_coil_force == nullptr) return;
  ffile_close(ffile_post_coil_force);
  FREE(&ffile_post_coil_force->name, "ffile->name");
  FREE(&ffile_post_coil_force, "ffile");
}

}  // namespace

void open_shared_result_file() { open_shared_result_file_now(); }
void close_shared_result_file() { close_shared_result_file_now(); }

bool open_shared_average_file() {
  if (post_data_file == 0 || !shared_result_file()) return false;
  const std::string name = post_data_file == 6 ? "post.cad" : "post.hwascii";
  SharedOrderFile &f = shared_average_file;
  f.record = ffile_create(name.c_str(), FFILE_TEXT);
  FILE *fp = ffile_open(f.record, "w");
  if (post_data_file == 9) HYPERVIEW_write_post_file_header(fp);
  f.saved_shared = ffile_CADAS_post;
  ffile_CADAS_post = f.record;
  f.saved.clear();
  for (_FFILE **handle : {&ffile_post_heat, &ffile_post_magnetization}) {
    f.saved.emplace_back(handle, *handle);
    *handle = f.record;
  }
  return true;
}

void close_shared_average_file() { close_shared_order_file(shared_average_file); }

void shared_average_step_begin(int step, double time) {
  if (shared_average_file.record != nullptr && post_data_file == 6)
    CADAS_write_step_header(ffile_CADAS_post->fp, step, time);
}

void shared_average_step_end() {
  if (shared_average_file.record != nullptr && post_data_file == 6) CADAS_write_step_end(ffile_CADAS_post->fp);
}

void output_prepare() {
  refuse_unbuilt_outputs();
  set_history_file();
  set_hist_term(&time_controls.time, "TIME");
  if (dispatch_post_format() && shared_result_file()) open_shared_result_file_now();
  if (displacement_file()) post_file_open(ffile_post_disp, postfile_disp);
  // The comma-separated B (MAGNETIC 3) and the text heat table (HEAT 2) are
  // plain files of their own; a format of one shared file takes them as its
  // data sets (the magnetic and heat writers decide), in that file.
  if (dispatch_post_format() && post_file_out.MAGNETIC != 0) {
    if (post_file_out.MAGNETIC == 3 && !shared_result_file())
      ffile_open(ffile_post_magnetic, "w");
    else
      post_file_open(ffile_post_magnetic, postfile_magnetic);
  }
  if (dispatch_post_format() && post_file_out.E != 0) post_file_open(ffile_post_electric, postfile_electric);
  if (dispatch_post_format() && post_file_out.MAGNETIZATION != 0)
    post_file_open(ffile_post_magnetization, postfile_magnetization);
  if (dispatch_post_format() && post_file_out.CURRENT != 0) {
    post_file_open(ffile_post_current, postfile_current);
    if (no_impedance_elements != 0) post_file_open(ffile_post_s_current, postfile_surface_current);
  }
  output_prepare_arrays();
  if (dispatch_post_format() && post_file_out.HEAT != 0) {
    if (post_file_out.HEAT == 2 && !shared_result_file())
      ffile_open(ffile_post_heat, "w");
    else
      post_file_open(ffile_post_heat, postfile_heat);
  }
  if (dispatch_post_format() && post_file_out.FORCE_NODAL != 0) post_file_open(ffile_post_force, postfile_nodal_force);
  if (dispatch_post_format() && post_file_out.FORCE_J_B != 0) post_file_open(ffile_post_forceJB, postfile_force_J_B);
  if (nodal_force_on_surfaces != nullptr) {
    prepare_nodal_forces_on_surfaces_in_CSV();
    if (dispatch_post_format()) open_surface_force_file();
  }
  // Electrostatic runs have no magnetic field: the switch prints the
  // electric energy.
  if (print_out.MAGNETIC_ENERGY != 0 && calculation.electro_static == 1)
    electric_energy_output_prepare();
  else if (print_out.MAGNETIC_ENERGY != 0)
    magnetic_energy_output_prepare();
  // With displacement currents the electric energy is listed too.
  if (print_out.MAGNETIC_ENERGY != 0 && has_displacement_currents()) electric_energy_output_prepare();
  prepare_flux_and_current_surfaces();
  // B on the nodes of a points mesh: its own result file, also in the
  // formats of one shared file.
  if (print_out.B_INTEG != 0 && B_integration_points.MESH_INPUT != 0) {
    read_nodes_for_B_integration();
    FILE *fp = ffile_open(ffile_post_b_integ, "w");
    if (post_data_file != 6 && output_file_type.write_file_header) output_file_type.write_file_header(fp, postfile_b_integ);
  }
  if (post_file_out.COIL_FORCE != 0) {
    output_prepare_coil_forces();
    if (dispatch_post_format() && field_sources.has_meshed_coil != 0) open_coil_force_file();
  }
}

void output_prepare_coil_forces() {
  if (post_file_out.COIL_FORCE == 0 || coil_force != nullptr) return;
  const int slots = count_COIL_integral_elements();
  coil_force = static_cast<VECTOR *>(CALLOC(slots > 0 ? slots : 1, sizeof(VECTOR), "coil_force"));
}

void output_release_coil_forces() {
  if (coil_force != nullptr) FREE(&coil_force, "coil_force");
}

namespace {

bool conductor_kind(int type) {
  return type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_DCCURR;
}

// The JSON values of the source Joule-loss table just printed: HEAT / SOURCE
// per series number, and per DCCURR part under its negative part number. The
// table lists only the nonzero losses (none at a step where all are zero); the
// JSON lists take every conductor source and part at every output step, zero
// included, so that the n-th value of each list is that of the n-th step.
void add_source_loss_json() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (!conductor_kind(s->type)) continue;
    _addTarnJson_TagTag2ID("HEAT", "SOURCE", s->SERIES_NO, s->joule_loss);
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    for (int d = 0; d < s->field.dc_current->no_domains; ++d) {
      const _VOLUME_DOMAIN &domain = s->field.dc_current->domains[d];
      for (int p = 0; p < domain.no_parts; ++p) {
        const _DC_CURRENT_PART &part = static_cast<const _DC_CURRENT_PART *>(domain.part)[p];
        _addTarnJson_TagTag2ID("HEAT", "SOURCE", -part.part_no, part.joule_loss);
      }
    }
  }
}

void network_json(const char *tag, const char *tag2, int id, double value) {
  _addTarnJson_TagTag2ID(tag, tag2, id, value);
}

}  // namespace

void print_output_file(int step, double time, double dt) {
  FILE *f = ffile_print_out->fp;
  dispatch_stars(f);
  fprintf(f, "*                            Step No. %5d    Time %18.10e sec                             *\n", step,
          time);
  dispatch_stars(f);
  fputc('\n', f);
  _addTarnJson_TagTag2("STEP", "TIME", time);
  if (post_file_out.POST_FFT == 0 && calculation.electro_static == 0 && calculation.thermal_static == 0) {
    if (network != nullptr)
      print_network_results(f, time, solution, calculation.STATIC == 0 ? t_dot_of_solution : nullptr,
                            post_file_out.WIDE != 0, network_json);
    else
      print_source_data(network_json);
    print_source_Q_data();
    add_source_loss_json();
  }
  if (flux_loops.MAG_FLUX != 0) magnetic_fluxes(time);
  if (current_surfaces.CUR_FLUX != 0) current_fluxes(time);
  if (post_file_out.POST_FFT == 0 && calculation.electro_static != 0) print_electro_static_result(time, solution);
  if (print_out.A != 0) print_A_on_edges();
  if (print_out.V != 0 && calculation.STATIC == 0) print_V_at_nodes(print_out.V);
  if (heat_wanted() && calculation.electro_static == 2) {
    Q_total = Q_average_in_elements_electro_static(Q_average_in_v_elements, Q_in_mat_regions);
    print_Q_average_in_elements(Q_total, Q_in_mat_regions);
  } else if (heat_wanted() && calculation.thermal_static != 0) {
    zero_joule_heat_of_heat_conduction();
    print_Q_average_in_elements(Q_total, Q_in_mat_regions);
  } else if (heat_wanted()) {
    // Static runs have no eddy heat: the element heat starts from zero.
    if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0)
      for (int i = 0; i < no_v_elements; ++i) Q_average_in_v_elements[i] = 0.0;
    Q_total = Q_average_in_elements(Q_average_in_v_elements, Q_in_mat_regions, dt);
    if (no_thin_conductor_elements != 0)
      Q_total += Q_in_thin_conductor_elements(Q_average_in_thin_conductor_elements, Q_in_mat_regions + no_mat_properties);
    // The conducting conductors of conductor sources (CAL_Je 1) have their
    // loss listed with the source, not as a row, but the total holds it.
    Q_total += source_loss_of_conducting_materials();
    print_Q_average_in_elements(Q_total, Q_in_mat_regions);
  }
  if (J_B_wanted() && post_file_out.POST_FFT != -1)
    force_J_B(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
  if (nodal_force_wanted() && post_file_out.POST_FFT != -1)
    force_to_nodes(nodal_forces, nodal_force_shares, nodal_forces_in_thin_conductor_elements);
  if (print_out.B_INTEG != 0) {
    const int n = B_integration_points.NO_POINTS;
    double *B = real_allocate(3ul * (n > 0 ? n : 1), "Binteg");
    B_by_v_element_integration(B);
    if (B_integration_points.MESH_INPUT != 0) output_B_integration_on_mesh(ffile_post_b_integ->fp, step, time, B);
    FREE(&B, "Binteg");
  }
  if (coil_force != nullptr) calculate_COIL_forces(coil_force);
  output_history();
  if (print_out.MAGNETIC_ENERGY != 0 && calculation.electro_static == 1)
    print_electric_energy();
  else if (print_out.MAGNETIC_ENERGY != 0)
    print_magnetic_energy();
  if (print_out.MAGNETIC_ENERGY != 0 && has_displacement_currents()) print_electric_energy();
  fflush(f);
}

void post_calculation(int step, double time, double) {
  if (!dispatch_post_format()) return;
  const _POST_FILE_OUT &p = post_file_out;
  // CADAS frames the data sets of each output step in its shared file.
  if (post_data_file == 6) CADAS_write_step_header(ffile_CADAS_post->fp, step, time);
  if (p.POST_FFT == 0 && displacement_file()) output_displacement_file(ffile_post_disp->fp, step, time);
  if (p.MAGNETIC != 0) output_magnetic_file(ffile_post_magnetic->fp, step, time);
  if (p.POST_FFT == 0 && p.E != 0 && (calculation.dielectric != 0 || calculation.ac_type4 != 0))
    output_electric_file(ffile_post_electric->fp, step, time);
  else if (p.POST_FFT == 0 && p.E != 0 && calculation.electro_static != 0)
    output_electric_file_electro_static(ffile_post_electric->fp, step, time);
  if (p.MAGNETIZATION != 0) output_magnetization_file(ffile_post_magnetization->fp, step, time);
  if (p.CURRENT != 0 && calculation.electro_static == 1 && calculation.AC != 0) {
    output_current_file_electro_static(ffile_post_current->fp, step, time);
  } else if (p.CURRENT != 0) {
    output_current_file(ffile_post_current->fp, step, time);
    if (no_impedance_elements != 0) {
      // Runs without AC settings pass angular frequency 0.
      const double omega = omega_control != nullptr ? omega_control->omega : 0.0;
      output_surface_current_file(ffile_post_s_current->fp, step, time, omega);
    }
  }
  if (p.HEAT != 0 && calculation.thermal_static != 0) {
    output_heat_file_thermal_static(ffile_post_heat->fp, step, time);
  } else if (p.HEAT != 0) {
    // The element heat of the conductor sources joins that of the eddy currents.
    if (calculation.electro_static != 2) cal_source_Q_in_elements(Q_average_in_v_elements);
    output_heat_file(ffile_post_heat->fp, step, time, Q_average_in_v_elements);
  }
  if (p.FORCE_J_B != 0 && p.POST_FFT != -1)
    output_force_J_B(ffile_post_forceJB->fp, step, time, forces_in_v_elements, J_B__forces_in_thin_conductor_elements,
                     nodal_forces_J_B);
  if (coil_force != nullptr && field_sources.has_meshed_coil != 0)
    output_MESHED_COIL_force(coil_force, ffile_post_coil_force->fp, step, time);
  if (p.FORCE_NODAL != 0 && p.POST_FFT != -1)
    output_force_nodal(ffile_post_force->fp, step, time, nodal_forces, nodal_force_shares,
                       nodal_forces_in_thin_conductor_elements);
  if (post_data_file == 6) CADAS_write_step_end(ffile_CADAS_post->fp);
}

double *nodal_force_element_shares() { return nodal_force_shares; }

void output_release_arrays() {
  if (Q_average_in_v_elements != nullptr) {
    FREE(&Q_average_in_v_elements, "Q_average_in_v_elements");
    Q_average_in_thin_conductor_elements = nullptr;
    FREE(&Q_in_mat_regions, "Q_in_mat_regions");
  }
  if (nodal_force_shares != forces_in_v_elements) FREE(&nodal_force_shares, "nodal_force_shares_in_v_elements");
  nodal_force_shares = nullptr;
  if (forces_in_v_elements != nullptr) FREE(&forces_in_v_elements, "forces_in_v_elements");
  if (J_B__forces_in_thin_conductor_elements != nullptr)
    FREE(&J_B__forces_in_thin_conductor_elements, "J_B_forces_in_thin_conductor_elements");
  free_thin_conductor_set(thin_conductor_set);
  thin_conductor_set = nullptr;
  if (nodal_forces_J_B != nullptr) FREE(&nodal_forces_J_B, "nodal_forces_J_B");
  if (nodal_forces != nullptr) FREE(&nodal_forces, "nodal_forces");
  if (nodal_forces_in_thin_conductor_elements != nullptr)
    FREE(&nodal_forces_in_thin_conductor_elements, "nodal_forces_in_thin_conductor_elements");
}

void output_close() {
  ffile::close(post_data_file);
  close_shared_result_file_now();
  if (displacement_file()) ffile_post_disp = post_file_close(ffile_post_disp);
  if (dispatch_post_format() && post_file_out.MAGNETIC != 0) ffile_post_magnetic = post_file_close(ffile_post_magnetic);
  if (dispatch_post_format() && post_file_out.E != 0) ffile_post_electric = post_file_close(ffile_post_electric);
  if (dispatch_post_format() && post_file_out.MAGNETIZATION != 0) {
    ffile_post_magnetization = post_file_close(ffile_post_magnetization);
    close_magnetization_table();
  }
  if (dispatch_post_format() && post_file_out.CURRENT != 0) {
    ffile_post_current = post_file_close(ffile_post_current);
    if (ffile_post_s_current != nullptr && ffile_post_s_current->fp != nullptr)
      ffile_post_s_current = post_file_close(ffile_post_s_current);
  }
  if (dispatch_post_format() && post_file_out.HEAT != 0) ffile_post_heat = post_file_close(ffile_post_heat);
  close_NASTRAN_heat();
  output_release_arrays();
  if (dispatch_post_format() && post_file_out.FORCE_NODAL != 0) ffile_post_force = post_file_close(ffile_post_force);
  if (dispatch_post_format() && post_file_out.FORCE_J_B != 0) ffile_post_forceJB = post_file_close(ffile_post_forceJB);
  if (nodal_force_on_surfaces != nullptr) close_nodal_forces_on_surfaces_in_CSV();
  close_surface_force_file();
  if (nodal_force_wanted()) free_force_to_nodes();
  free_force_output_masks();
  if (coil_force != nullptr) {
    FREE(&coil_force, "coil_force");
    if (dispatch_post_format() && field_sources.has_meshed_coil != 0) close_coil_force_file();
  }
  if (print_out.MAGNETIC_ENERGY != 0 && calculation.electro_static == 1)
    electric_energy_output_close();
  else if (print_out.MAGNETIC_ENERGY != 0)
    magnetic_energy_output_close();
  if (print_out.MAGNETIC_ENERGY != 0 && has_displacement_currents()) electric_energy_output_close();
  close_flux_and_current_surfaces();
  if (ffile_post_b_integ != nullptr && ffile_post_b_integ->fp != nullptr) {
    if (post_data_file == 4 && output_file_type.file_terminator) output_file_type.file_terminator(ffile_post_b_integ);
    ffile_close(ffile_post_b_integ);
  }
}

void prepare_flux_and_current_surfaces() {
  if (flux_loops.MAG_FLUX != 0) set_edges_to_flux_loops();
  if (current_surfaces.CUR_FLUX != 0) set_v_elements_to_current_surfaces();
}

void close_flux_and_current_surfaces() {
  if (flux_loops.MAG_FLUX != 0) flux_loops_output_close();
  if (current_surfaces.CUR_FLUX != 0) current_surfaces_output_close();
}
