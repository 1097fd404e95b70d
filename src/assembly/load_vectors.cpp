#include "assembly/load_vectors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assembly/linear_assembly.h"
#include "assembly/node_potential_assembly.h"
#include "assembly/system_matrices.h"
#include "circuits/circuit_currents.h"
#include "circuits/circuit_terms.h"
#include "circuits/power_supply_matrices.h"
#include "coils/external_field_source.h"
#include "coils/source_h_matrix.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

// The sparse-vector record is declared twice on the trunk (sources and
// solvers headers), so the routines used here are declared directly.
void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y);
void add_sparse_vector_in_complex(const SPARSE_VECTOR *v, double re, double im, double *y);

namespace {

// Minus the columns of the given edge values (MPOTSUF surfaces), one per
// given number, from the conductivity (c), the imaginary reluctivity (hi, AC
// runs with complex permeability) and the permittivity stream (e, AC runs
// with displacement currents).
std::vector<SPARSE_VECTOR *> rate_couplings, imaginary_couplings, permittivity_couplings;

// The given number of an MPOTSUF source outside circuits; 0 when it has none.
int given_number_of(const _FIELD_SOURCE *s) {
  if (s->type != SOURCE_MPOTSUF || s->in_circuit != 0 || s->field.magnetic_potential_surface == nullptr) return 0;
  const _MAGNETIC_POTENTIAL_SURFACE *surface = s->field.magnetic_potential_surface;
  if (surface->given == 0 || potential_count(surface->potential) == 0) return 0;
  const int g = surface->potential->variables[0].no;
  return g >= 1 && g <= no_given_potentials ? g : 0;
}

// The coupling of an MPOTSUF source outside circuits in one set; null when
// it has none.
const SPARSE_VECTOR *coupling_of(const std::vector<SPARSE_VECTOR *> &set, const _FIELD_SOURCE *s) {
  const int g = given_number_of(s);
  return g >= 1 && g <= static_cast<int>(set.size()) ? set[static_cast<size_t>(g - 1)] : nullptr;
}

// One set from its stream; empty when no element of the stream touches a
// given edge.
void make_couplings(std::vector<SPARSE_VECTOR *> &set, GivenValueForm form, int n) {
  set.assign(static_cast<size_t>(no_given_potentials), nullptr);
  if (given_value_couplings(form, n, no_given_potentials, set.data()) != 0) return;
  for (SPARSE_VECTOR *v : set)
    if (v != nullptr) free_sparse_vector(v);
  set.clear();
}

}  // namespace

void prepare_given_value_rate_loads(int n) {
  free_given_value_rate_loads();
  // Only the magnetic formulations hold given edge values in their c stream.
  if (calculation.electro_static != 0 || calculation.STEADY_CURRENT != 0 || no_given_potentials <= 0) return;
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources && !any; k++) any = given_number_of(field_sources.data[k]) != 0;
  if (!any) return;
  make_couplings(rate_couplings, GIVEN_VALUES_BY_CONDUCTIVITY, n);
  if (calculation.AC == 2) make_couplings(imaginary_couplings, GIVEN_VALUES_BY_IMAGINARY_RELUCTIVITY, n);
  if (calculation.AC != 0 && calculation.ac_type4 != 0)
    make_couplings(permittivity_couplings, GIVEN_VALUES_BY_PERMITTIVITY, n);
}

void given_value_rate_loads(double *rhs, double t, double dt) {
  if (rate_couplings.empty() || dt <= 0.0) return;
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (const SPARSE_VECTOR *v = coupling_of(rate_couplings, s); v != nullptr)
      add_sparse_vector(v, (time_function(t, s->time_evolution, 0) - time_function(t - dt, s->time_evolution, 0)) / dt,
                        rhs);
  }
}

void given_value_rate_loads_in_AC(double omega, double *y) {
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (given_number_of(s) == 0 || s->time_evolution == nullptr) continue;
    // The phasor g of the given value: the system's factors of each stream
    // times g, j omega (conductivity), j (imaginary reluctivity), -omega^2
    // (permittivity).
    const double re = s->time_evolution->amplitude * std::cos(s->time_evolution->phase);
    const double im = s->time_evolution->amplitude * std::sin(s->time_evolution->phase);
    if (const SPARSE_VECTOR *v = coupling_of(rate_couplings, s)) add_sparse_vector_in_complex(v, -omega * im, omega * re, y);
    if (const SPARSE_VECTOR *v = coupling_of(imaginary_couplings, s)) add_sparse_vector_in_complex(v, -im, re, y);
    if (const SPARSE_VECTOR *v = coupling_of(permittivity_couplings, s))
      add_sparse_vector_in_complex(v, -omega * omega * re, -omega * omega * im, y);
  }
  free_given_value_rate_loads();
}

void free_given_value_rate_loads() {
  for (auto *set : {&rate_couplings, &imaginary_couplings, &permittivity_couplings}) {
    for (SPARSE_VECTOR *&v : *set)
      if (v != nullptr) {
        free_sparse_vector(v);
        v = nullptr;
      }
    set->clear();
  }
}

void total_load_vector(double t, int n, double *rhs) {
  std::fill(rhs, rhs + n, 0.0);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0 || s->load_vector == nullptr) continue;
    double f;
    switch (s->type) {
      case SOURCE_COIL: case SOURCE_MAGNET: case SOURCE_EPOTVOL: case SOURCE_HEATVOL: case SOURCE_MPOTSUF:
        f = Direct_Current && !calculation.coil_motion ? derivative_of_time_function(t, s->time_evolution)
                                                       : time_function(t, s->time_evolution, 0);
        break;
      case SOURCE_EPOTSUF: case SOURCE_POTNODE: case SOURCE_TEMPSUF:
        f = time_function(t, s->time_evolution, 0);
        // Heat transfer to the outside temperature is not scaled in time.
        if (const _THERMAL_BOUNDARY_SURFACE *b = thermal_boundary_surface(s); b != nullptr && b->type == 1) f = 1.0;
        break;
      case SOURCE_DCCURR:  // a constant current: its own CURRENT is in the load
      case SOURCE_ELMCUR:
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
        f = Direct_Current && !calculation.coil_motion ? 0.0 : 1.0;
        break;
      // A terminal's current enters its unknown's row as it is: in a static
      // steady-current step the node's own potential (PHI_OPTION 1) makes
      // the row a balance of the current, not of its time integral. Without
      // a time function it carries its CURRENT as read. The direct-current
      // form holds no terminal unknown.
      case SOURCE_SUFCUR:
        if (Direct_Current) continue;
        f = s->time_evolution == nullptr ? 1.0 : time_function(t, s->time_evolution, 0);
        break;
      default:
        continue;
    }
    add_sparse_vector(s->load_vector, f, rhs);
  }
  // Static circuits: the supply currents by Ohm's law, each through its series.
  if (calculation.STATIC && circuit.flag == 1) {
    circuit_current_in_static_case(t);
    for (int p = 0; p < circuit.no_power_supplies; p++)
      add_power_supply_load_vector(p, circuit.power_supplies[p].current * region_parallel, rhs);
  }
}

void total_load_vector_in_AC(double omega, int n, COMPLEX *rhs) {
  double *y = reinterpret_cast<double *>(rhs);
  std::fill(y, y + 2L * n, 0.0);
  // AC electric runs: the given values couple through both the permittivity
  // and the conductivity matrix, so their loads come from the element
  // matrices, not from the (permittivity) coupling vectors.
  const bool electric = calculation.electro_static != 0;
  if (electric && no_given_potentials > 0) {
    std::vector<double> given(2 * static_cast<size_t>(no_given_potentials));
    given_potential_phasors_of_node_sources(given.data());
    given_value_loads_in_AC(omega, given.data(), y);
  }
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0) continue;
    if (electric && holds_given_values(s)) continue;
    const _TIME_EVOLUTION *e = s->time_evolution;
    if (e == nullptr) {
      error_message("*** Error: No set Field_sources in CIRCUIT or NETWORK, id=%d\n", s->SERIES_NO);
      EXIT(1);
    }
    double re = e->amplitude * std::cos(e->phase), im = e->amplitude * std::sin(e->phase);
    // The direct-current form solves for the conductors' scalar potential
    // itself: its load is that of the sources' rate, j omega times the phasor.
    if (Direct_Current != 0 && !electric) {
      const double rate_re = -omega * im, rate_im = omega * re;
      re = rate_re;
      im = rate_im;
    }
    // The dielectric forms solve for the scalar potential itself, and their
    // node rows hold the current balance divided by j omega: a surface
    // current I enters there as I / (j omega).
    if (s->type == SOURCE_SUFCUR && Phi_option != 0 && !electric) {
      const double scaled_re = im / omega, scaled_im = -re / omega;
      re = scaled_re;
      im = scaled_im;
    }
    if (s->load_vector != nullptr) add_sparse_vector_in_complex(s->load_vector, re, im, y);
  }
  if (!electric) given_value_rate_loads_in_AC(omega, y);
  RHS_vector_in_AC_by_circuit(y, omega, rotor_slip_factor());
}

void swap_load_vector_of_COIL_MOTION(int levels) {
  if (!calculate_COIL_inductance) return;
  const int k = std::min(std::max(levels, 2), 4);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    SPARSE_VECTOR *first = s->motion_load_vectors[0];
    for (int j = 0; j + 1 < k; j++) s->motion_load_vectors[j] = s->motion_load_vectors[j + 1];
    s->motion_load_vectors[k - 1] = first;
  }
}

SOURCE_H_MATRIX *source_h_matrix = nullptr;
int *A_flag = nullptr;
double *total_A_source = nullptr;

namespace {

bool has_coil_source() {
  for (int i = 0; i < field_sources.no_field_sources; i++)
    if (field_sources.data[i]->type == SOURCE_COIL) return true;
  return false;
}

}  // namespace

void allocate_for_source_term(int n) {
  // A run that made the system matrices holds the load vectors it wrote.
  const bool step_records = node_potential_terms_each_step();
  // The file holds them over every unknown, a network's too (n leaves
  // those out).
  if (!step_records && job_task.MAKE_SYSTEM_MATRICES == 0)
    input_load_vector(n + network_no_unknowns);
  // Their step records are written by the solve itself: a solve without the
  // system-matrix phase forms the distributed charge loads (which do not
  // depend on the temperatures) as that phase does.
  if (step_records && job_task.MAKE_SYSTEM_MATRICES == 0) load_vectors_electric_charge_volume_static(n);
  if (Potential_in_reduced_region == 1) return;
  if (calculation.coil_motion == 1 ? !has_coil_source()
                                   : fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources) == 0)
    return;
  if (Direct_Current) no_source_variables = no_edges;
  // The source H matrix is held only while COIL load vectors are built, which
  // the solve phase does in coil-motion runs alone.
  if (calculation.coil_motion != 1) return;
  if (!Direct_Current) source_h_matrix = read_source_h_matrix(n);
  if (no_source_variables != 0) {
    FREE(&A_flag, "A_flag");
    A_flag = int_allocate(no_edges > 0 ? no_edges : 1, "A_flag");
    FREE(&total_A_source, "total_A_source");
    total_A_source = real_allocate(no_source_variables, "total_A_source");
  }
}

void free_for_source_term() {
  if (Potential_in_reduced_region == 1 || !has_coil_source()) return;
  free_source_h_matrix(source_h_matrix);
  source_h_matrix = nullptr;
  FREE(&A_flag, "A_flag");
  // The source potentials of fixed coils stay for post-processing, which
  // reads them on the source-coupled elements; moving coils rebuild theirs.
  if (calculation.coil_motion == 1)
    for (int i = 0; i < field_sources.no_field_sources; i++) {
      _FIELD_SOURCE *s = field_sources.data[i];
      if (s->type == SOURCE_COIL && s->field.external != nullptr)
        FREE(&s->field.external->A_source, "data->field.external->A_source");
    }
  FREE(&total_A_source, "total_A_source");
}

void load_vectors_by_external_field_sources(int n) {
  double *work = real_allocate(n > 0 ? n : 1, "work");
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    if (calculation.coil_motion == 1 && calculate_COIL_inductance) {
      free_sparse_vector(s->motion_load_vectors[3]);
      s->motion_load_vectors[3] = s->load_vector;
    } else {
      free_sparse_vector(s->load_vector);
    }
    s->load_vector = nullptr;
    _EXTERNAL_FIELD *field = s->field.external;
    if (field->A_source == nullptr && no_source_variables > 0)
      field->A_source = real_allocate(no_source_variables, "data->field.external->A_source");
    load_vector_by_external_field_source(n, field, work, source_h_matrix, field->A_source, A_flag, nullptr);
    for (int k = 0; k < n; k++) work[k] *= region_multi;
    s->load_vector = shrink_vector_to_sparse(n, work);
  }
  FREE(&work, "work");
}
