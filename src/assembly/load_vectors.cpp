#include "assembly/load_vectors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assembly/linear_assembly.h"
#include "assembly/node_potential_assembly.h"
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

// Minus the conductivity columns of the given edge values (MPOTSUF surfaces
// touching conductors), one per given number, from the c stream.
std::vector<SPARSE_VECTOR *> rate_couplings;

// The given number of an MPOTSUF source outside circuits; 0 when it has none.
int given_number_of(const _FIELD_SOURCE *s) {
  if (s->type != SOURCE_MPOTSUF || s->in_circuit != 0 || s->field.magnetic_potential_surface == nullptr) return 0;
  const _MAGNETIC_POTENTIAL_SURFACE *surface = s->field.magnetic_potential_surface;
  if (surface->given == 0 || potential_count(surface->potential) == 0) return 0;
  const int g = surface->potential->variables[0].no;
  return g >= 1 && g <= no_given_potentials ? g : 0;
}

// The coupling of an MPOTSUF source outside circuits; null when it has none.
const SPARSE_VECTOR *rate_coupling(const _FIELD_SOURCE *s) {
  const int g = given_number_of(s);
  return g >= 1 && g <= static_cast<int>(rate_couplings.size()) ? rate_couplings[static_cast<size_t>(g - 1)] : nullptr;
}

}  // namespace

void prepare_given_value_rate_loads(int n) {
  free_given_value_rate_loads();
  // Only the magnetic formulations hold given edge values in their c stream.
  if (calculation.electro_static != 0 || calculation.STEADY_CURRENT != 0) return;
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources && !any; k++) any = given_number_of(field_sources.data[k]) != 0;
  if (!any) return;
  rate_couplings.assign(static_cast<size_t>(no_given_potentials > 0 ? no_given_potentials : 0), nullptr);
  if (!rate_couplings.empty() && given_value_conductivity_couplings(n, no_given_potentials, rate_couplings.data()) == 0)
    free_given_value_rate_loads();
}

void given_value_rate_loads(double *rhs, double t, double dt) {
  if (rate_couplings.empty() || dt <= 0.0) return;
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (const SPARSE_VECTOR *v = rate_coupling(s); v != nullptr)
      add_sparse_vector(v, (time_function(t, s->time_evolution, 0) - time_function(t - dt, s->time_evolution, 0)) / dt,
                        rhs);
  }
}

void given_value_rate_loads_in_AC(double omega, double *y) {
  for (int k = 0; k < field_sources.no_field_sources && !rate_couplings.empty(); k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    const SPARSE_VECTOR *v = rate_coupling(s);
    if (v == nullptr || s->time_evolution == nullptr) continue;
    // j omega times the phasor of the given value.
    const double a = omega * s->time_evolution->amplitude, phase = s->time_evolution->phase;
    add_sparse_vector_in_complex(v, -a * std::sin(phase), a * std::cos(phase), y);
  }
  free_given_value_rate_loads();
}

void free_given_value_rate_loads() {
  for (SPARSE_VECTOR *&v : rate_couplings)
    if (v != nullptr) {
      free_sparse_vector(v);
      v = nullptr;
    }
  rate_couplings.clear();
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
    if (s->load_vector != nullptr)
      add_sparse_vector_in_complex(s->load_vector, e->amplitude * std::cos(e->phase), e->amplitude * std::sin(e->phase),
                                   y);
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
  if (!(calculation.electro_static && calculation.TEMP_DEPEND) && job_task.MAKE_SYSTEM_MATRICES == 0)
    input_load_vector(n);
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
