/*
 * Computes the loss of circuit series whose material has a linear magnetic property of kind 2, as
 * current times the product of load vector and solution. One routine uses the amplitudes already
 * stored; the other sets the currents itself for both parts of a complex solution. Other series
 * keep their joule_loss.
 */
#include "circuits/circuit_source_losses.h"

#include "circuits/circuit_currents.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"
#include "sources/source_settings.h"

namespace {

const _VOLUME_DOMAINS *parts_of(const _FIELD_SOURCE *s) {
  switch (s->type) {
    case SOURCE_ELMCUR: return internal_current_domains(s);
    case SOURCE_SDEFCOIL: return s->field.s_def_coil;
    case SOURCE_PHICOIL: return s->field.phi_coil;
    case SOURCE_DCCURR: return s->field.dc_current;
    default: return nullptr;
  }
}

double flux_product(int s, const double *x) {
  const SPARSE_VECTOR *f = circuit.field_sources[s]->load_vector;
  return f != nullptr ? dot_product_between_sparse_vector_and_vector(f, x) : 0.0;
}

double series_current(int s) {
  const _CIRCUIT_PARM *c = circuit.field_sources[s]->circuit_parm;
  return c != nullptr ? c->current : 0.0;
}

}  // namespace

int complex_permeability_series(int s) {
  const _VOLUME_DOMAINS *d = parts_of(circuit.field_sources[s]);
  if (d == nullptr || d->no_domains < 1) return 0;
  // Only the first domain's material is examined; it decides for the whole series.
  const _MAT_PROPERTY *m = d->domains[0].material;
  if (m == nullptr || m->magnetic == nullptr || m->magnetic->type != MAGNETIC_LINEAR || m->magnetic->data == nullptr)
    return 0;
  return static_cast<const _LinearProperty *>(m->magnetic->data)->kind() == 2 ? 1 : 0;
}

void cal_source_Q_for_complex_permeability(const double *x) {
  if (circuit.flag != 1) return;
  for (int s = 0; s < circuit.no_series; ++s)
    if (complex_permeability_series(s)) {
      _FIELD_SOURCE *source = circuit.field_sources[s];
      source->joule_loss = source->amplitude * flux_product(s, x);
    }
}

void cal_source_Q_average_for_complex_permeability(const double *q, double *solution, int total, double omega) {
  if (circuit.flag != 1) return;
  for (int s = 0; s < circuit.no_series; ++s) {
    if (!complex_permeability_series(s)) continue;
    // q holds real and imaginary parts in turn, and solution is a work array of total entries that
    // gets overwritten. The real products must be taken before the imaginary part replaces it.
    for (int k = 0; k < total; ++k) solution[k] = q[2 * k];
    circuit_element_current(0.0, solution);
    const double I_re = series_current(s), P_re = flux_product(s, solution);
    for (int k = 0; k < total; ++k) solution[k] = q[2 * k + 1];
    // A quarter period back, omega * t = -pi/2, puts the time functions in quadrature. The
    // circuit's currents and amplitudes are left at this second state.
    circuit_element_current(-(3.141592653589793 / 2) / omega, solution);
    const double I_im = series_current(s), P_im = flux_product(s, solution);
    circuit.field_sources[s]->joule_loss = P_re * I_re + P_im * I_im;
  }
}
