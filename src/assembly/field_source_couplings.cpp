// The load vectors, resistances and inductance matrices of the field
// sources, built once while the system matrices are made: the conductor,
// magnet and surface sources through their own load routines (sources/), the
// COIL sources through the source H matrix and the inductances of coils/.
#include "assembly/field_source_couplings.h"

#include <string>

#include "coils/coil_inductance.h"
#include "coils/external_field_source.h"
#include "coils/source_h_matrix.h"
#include "coils/source_regularization.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/unknowns.h"
#include "input/calculation.h"
#include "input/coil_source_record.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "sources/DC_current.h"
#include "sources/conductor_current_sum.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"
#include "sources/wave_guide_mode.h"

namespace {

bool regularization_on() { return cg_iteration != nullptr && cg_iteration->REGULARIZATION != 0; }

// What the COIL sources of one load-vector step share: the source H matrix
// read back from "source_matrix" and the per-edge work flags.
struct CoilWork {
  bool ready = false;
  SOURCE_H_MATRIX *matrix = nullptr;
  int *A_flags = nullptr;

  void prepare(int n) {
    if (ready) return;
    ready = true;
    if (Potential_in_reduced_region) return;
    if (Direct_Current)
      no_source_variables = no_edges;
    else
      matrix = read_source_h_matrix(n);
    A_flags = int_allocate(no_edges > 0 ? no_edges : 1, "A_flags");
  }
  void release() {
    free_source_h_matrix(matrix);
    matrix = nullptr;
    FREE(&A_flags, "A_flags");
    ready = false;
  }
};

void build_coil_load_vector(_FIELD_SOURCE *s, int n, double *work, CoilWork &coil) {
  coil.prepare(n);
  _EXTERNAL_FIELD *field = s->field.external;
  if (!Potential_in_reduced_region) {
    FREE(&field->A_source, "field_source->field.external->A_source");
    field->A_source =
        real_allocate(no_source_variables > 0 ? no_source_variables : 1, "field_source->field.external->A_source");
  }
  // The regularization matrices come with the source H matrix.
  _REGULARIZATION_WORK *reg = regularization_on() ? external_field_regularization_work : nullptr;
  double *reg_rhs = reg != nullptr ? regularization_right_hand_side(reg) : nullptr;
  load_vector_by_external_field_source(n, field, work, coil.matrix, field->A_source, coil.A_flags, reg_rhs);
  if (reg != nullptr) regularize_load_vector(reg_rhs, work, reg);
  for (int i = 0; i < n; ++i) work[i] *= region_multi;
  free_sparse_vector(s->load_vector);
  s->load_vector = shrink_vector_to_sparse(n, work);
}

// The load of a conductor source carries the current I of its series at unit
// amplitude (its own CURRENT, or 1 in a circuit), so its loss Q there is
// I^2 R: the resistance printed is Q / I^2. An ELMCUR series carries its
// element current (OPTION 0) or the current through its conductor's ends
// (OPTION 1, a density); a closed conductor of OPTION 1 has no one current
// and keeps the loss of unit amplitude.
double printed_resistance(const _FIELD_SOURCE *s, double Q) {
  double I = 0.0;
  if (s->type == SOURCE_ELMCUR) {
    if (!ELMCUR_series_current(s, nullptr, &I)) I = 0.0;
  } else if (carries_own_current(s->type)) {
    I = own_current(s);
  }
  return I != 0.0 ? Q / (I * I) : Q;
}

void print_resistance(const _FIELD_SOURCE *s, double R) {
  const char *name = s->type == SOURCE_ELMCUR     ? "Internal"
                     : s->type == SOURCE_SDEFCOIL ? "S_def_coil"
                     : s->type == SOURCE_PHICOIL  ? "Phi_coil"
                                                  : "DC_current";
  if (ffile_print_out == nullptr || ffile_print_out->fp == nullptr) return;
  fprintf(ffile_print_out->fp,
          "\n**** %s resistance (calculated from conductance ) of source series ID %d is %12.5e ******\n", name,
          s->SERIES_NO, R);
}

}  // namespace

void load_verctors_and_couplings_of_field_sources(int n) {
  const int m = field_sources.no_field_sources;
  double *work = real_allocate(n > 0 ? n : 1, "work");
  FREE(&field_sources.resistances, "field_sources.resistances");
  field_sources.resistances = real_allocate(m, "field_sources.resistances");
  CoilWork coil;
  for (int i = 0; i < m; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    double R = 0.0;
    switch (s->type) {
      case SOURCE_COIL:
        // Coil-motion runs build the load vectors of free coils step by step.
        if (calculation.coil_motion == 1 && s->in_circuit == 0) break;
        build_coil_load_vector(s, n, work, coil);
        break;
      case SOURCE_ELMCUR:
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
        free_sparse_vector(s->load_vector);
        s->load_vector = calculate_load_vector_by_field_source(s, n, work, &R);
        break;
      case SOURCE_MAGNET:
        free_sparse_vector(s->load_vector);
        s->load_vector = calculate_load_vector_by_field_source(s, n, work, nullptr);
        break;
      case SOURCE_DCCURR:  // with the conductivities of its parts installed
        set_DC_current_sigma();
        free_sparse_vector(s->load_vector);
        s->load_vector = calculate_load_vector_by_field_source(s, n, work, &R);
        clear_DC_current_sigma();
        break;
      case SOURCE_SUFCUR:
        free_sparse_vector(s->load_vector);
        s->load_vector = surface_current_load_vector(s, n);
        break;
      case SOURCE_WGMODE:  // the port's current, coupled through its mode
        free_sparse_vector(s->load_vector);
        s->load_vector = s->field.mode->load_vector_by_mode(input_s_elements, no_input_s_elements, n, s->field.mode,
                                                            work);
        break;
      default:  // potential, temperature and heat sources load their own analyses
        break;
    }
    if (s->index >= 0 && s->index < m) field_sources.resistances[s->index] = R;
  }
  // Series whose currents share a conductor: the resistance between them;
  // the cross loss of the parts of one series is its own.
  FREE(&field_sources.mutual_resistances, "field_sources.mutual_resistances");
  {
    const DCCurrentSigmaLoan sigma;
    field_sources.mutual_resistances = conductor_mutual_resistances();
  }
  if (double *M = field_sources.mutual_resistances)
    for (int i = 0; i < m; ++i) {
      field_sources.resistances[i] += M[static_cast<long>(i) * m + i];
      M[static_cast<long>(i) * m + i] = 0.0;
    }
  for (int i = 0; i < m; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if ((s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL ||
         s->type == SOURCE_DCCURR) &&
        s->index >= 0 && s->index < m)
      print_resistance(s, printed_resistance(s, field_sources.resistances[s->index]));
  }
  if (regularization_on() && calculation.coil_motion != 1) remove_regularization_variable();
  const unsigned long mm = static_cast<unsigned long>(m) * m;
  FREE(&field_sources.inductance, "field_sources.inductance");
  FREE(&field_sources.inductance0, "field_sources.inductance0");
  FREE(&field_sources.self_inductances, "field_sources.self_inductances");
  field_sources.inductance = real_allocate(mm, "field_sources.inductance");
  field_sources.inductance0 = real_allocate(mm, "field_sources.inductance0");
  field_sources.self_inductances = real_allocate(mm, "field_sources.self_inductances");
  if (external_field_source_is_used_in_circuit_or_network == 1) {
    double *L = field_sources.inductance;
    if (calculate_COIL_inductance != 0) calculate_COIL_inductances(L);
    for (unsigned long k = 0; k < mm; ++k) field_sources.self_inductances[k] = L[k];
    refuse_circuit_coils_without_self_inductance(L);
    if (calculation.coil_motion != 1) external_field_source_internal_inductance(n, L);
    for (int r = 0; r < m; ++r)
      for (int c = r + 1; c < m; ++c) L[static_cast<long>(r) * m + c] = L[static_cast<long>(c) * m + r];
    for (unsigned long k = 0; k < mm; ++k) field_sources.inductance0[k] = L[k];
  }
  coil.release();
  FREE(&work, "work");
}

namespace {

const char *coil_element_word(int id) {
  switch (id) {
    case COIL_UNIF: return "UNIF";
    case COIL_DIPO: return "DIPO";
    case COIL_LINE: return "LINE";
    case COIL_LOOP: return "LOOP";
    case COIL_GCE: return "GCE";
    case COIL_ARC: return "ARC";
    case COIL_FGCE: return "FGCE";
    case COIL_FARC: return "FARC";
    case COIL_CONSTA: return "CONSTA";
    case COIL_MESH: return "MESH";
    case COIL_RECT: return "RECT";
    case COIL_RACE: return "RACE";
    case COIL_BRICK: return "BRICK";
    case COIL_EXMAG: return "EXMAG";
    default: return "?";
  }
}

// What the COIL series lacks for an air-core self inductance: the CALC_IND
// switch, or an integration element (an element word with '-' and its NDIV
// card) over the conductor's section.
std::string missing_self_inductance_reason(const _FIELD_SOURCE *s) {
  if (calculate_COIL_inductance == 0)
    return " CALC_IND is 0 on the card * NODE_ORDER * EDGE_ORDER * ... * CALC_IND *: the inductances are not "
           "computed. Set CALC_IND to 1.\n";
  const _EXTERNAL_FIELD *e = s->field.external;
  std::string sources, integrations;
  for (int k = 0; e != nullptr && k < e->no_elements; ++k) {
    const std::string word = coil_element_word(e->field_ids ? e->field_ids[k] : -1);
    std::string &list = e->field[k].ndiv > 0 ? integrations : sources;
    if (list.find(word) == std::string::npos) list += (list.empty() ? "" : ", ") + word;
  }
  if (integrations.empty())
    return " COIL series " + std::to_string(s->SERIES_NO) + " has no integration element: its elements (" + sources +
           ") give its field only. The self inductance is integrated over elements written with a '-' (LOOP-, "
           "GCE-, ARC-, MESH-, BRICK-) that carry the conductor's section, each followed by its NDIV card "
           "(* NDIV * INT_X * INT_Y * INT_Z *): add one, for a LOOP the line \"LOOP- CURRENT RADIUS CENTER_Z "
           "RADIAL_W AXIAL_W\" with the widths of the winding and then the NDIV card.\n";
  return " COIL series " + std::to_string(s->SERIES_NO) + " has the integration elements " + integrations +
         ", but they give no self inductance: give them a conductor section (RADIAL_W and AXIAL_W of a LOOP-, the "
         "widths of a GCE- or ARC-) that is not zero, and an NDIV card with at least one point in each direction.\n";
}

}  // namespace

// A COIL series that a circuit or network drives in a transient or AC run
// carries its air-core self inductance into the circuit equations; without
// it (CALC_IND 0, or a filament coil, which has no conductor section to
// integrate over) the loop is left with the negative correction terms alone
// and its currents would be meaningless.
void refuse_circuit_coils_without_self_inductance(const double *L) {
  if (calculation.STATIC != 0 && calculation.TRANSIENT == 0 && calculation.AC == 0) return;
  const long m = field_sources.no_field_sources;
  for (long k = 0; k < m; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->in_circuit == 0 || s->index < 0 || s->index >= m) continue;
    const double self = L[static_cast<long>(s->index) * m + s->index];
    if (self > 0.0) continue;
    error_message("*** Error: COIL series %d is driven by a circuit, but its air-core self inductance is %g H: "
                  "set CALC_IND to 1 and give the coil a conductor section (a filament coil has no self "
                  "inductance). Job stops.\n",
                  s->SERIES_NO, self);
    error_message("%s", missing_self_inductance_reason(s).c_str());
    EXIT(1);
  }
}

void recalculate_COIL_mutual_inductances() {
  if (calculation.coil_motion == 0 || external_field_source_is_used_in_circuit_or_network != 1) return;
  if (recalculate_COIL_mutual_inductances_unrecorded())
    write_coil_inductances_file(field_sources.inductance);
}

bool recalculate_COIL_mutual_inductances_unrecorded() {
  if (calculation.coil_motion == 0 || external_field_source_is_used_in_circuit_or_network != 1) return false;
  const long m = field_sources.no_field_sources;
  double *L = field_sources.inductance, *L0 = field_sources.inductance0, *S = field_sources.self_inductances;
  if (m == 0 || L == nullptr || L0 == nullptr || S == nullptr) return false;
  // inductance0 keeps the previous matrix, made symmetric; inductance starts
  // again from the self inductances in its lower triangle.
  for (long i = 0; i < m; ++i)
    for (long j = 0; j <= i; ++j) {
      L0[i * m + j] = L[i * m + j];
      if (j < i) {
        L0[j * m + i] = L[i * m + j];
        L[j * m + i] = 0.0;
      }
      L[i * m + j] = S[i * m + j];
    }
  if (calculate_COIL_inductance != 0) calculate_COIL_mutual_inductances(L);
  external_field_source_internal_inductance(no_unknowns, L);
  for (long i = 0; i < m; ++i)
    for (long j = i + 1; j < m; ++j) L[i * m + j] = L[j * m + i];
  return true;
}
