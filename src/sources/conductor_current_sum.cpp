#include "sources/conductor_current_sum.h"

#include "input/source_records.h"
#include "sources/DC_current.h"

void conductor_current_term(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _DC_CURRENT_PART *dc_part,
                            _V_ELEMENT *element, double u, double v, double w, double *work, int option,
                            ConductorCurrentTerm *term) {
  term->source = source;
  term->dc_part = dc_part;
  term->q = 0.0;
  if (source->type == SOURCE_DCCURR) {
    DC_current_density_and_field(part, source->amplitude, element, u, v, w, term->J, term->E);
    term->q = term->J[0] * term->E[0] + term->J[1] * term->E[1] + term->J[2] * term->E[2];
    return;
  }
  source->functions->current_density(source, part, source->amplitude, element, u, v, w, work, term->J, &term->q,
                                     option);
  // The other kinds have one scalar conductivity per part: q = |J|^2 / sigma.
  const double j2 = term->J[0] * term->J[0] + term->J[1] * term->J[1] + term->J[2] * term->J[2];
  const double f = j2 > 0.0 ? term->q / j2 : 0.0;
  for (int c = 0; c < 3; ++c) term->E[c] = f * term->J[c];
}

double sum_conductor_current_terms(const ConductorCurrentTerm *terms, int n, double J[3], double weight) {
  J[0] = J[1] = J[2] = 0.0;
  if (n <= 0) return 0.0;
  if (n == 1) {
    for (int c = 0; c < 3; ++c) J[c] = terms[0].J[c];
    if (weight != 0.0) {
      terms[0].source->joule_loss += terms[0].q * weight;
      if (terms[0].dc_part != nullptr) terms[0].dc_part->joule_loss += terms[0].q * weight;
    }
    return terms[0].q;
  }
  double E[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) J[c] += terms[k].J[c], E[c] += terms[k].E[c];
  double Q = 0.0;
  for (int k = 0; k < n; ++k) {
    const double credit = terms[k].J[0] * E[0] + terms[k].J[1] * E[1] + terms[k].J[2] * E[2];
    Q += credit;
    if (weight == 0.0) continue;
    terms[k].source->joule_loss += credit * weight;
    if (terms[k].dc_part != nullptr) terms[k].dc_part->joule_loss += credit * weight;
  }
  return Q;
}
