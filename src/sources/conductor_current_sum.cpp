#include "sources/conductor_current_sum.h"

#include "core/exit.h"
#include "input/source_records.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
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

SourceConductorInducedCurrent source_conductor_induced_current = nullptr;

int add_source_conductor_induced_term(_V_ELEMENT *element, double u, double v, double w, ConductorCurrentTerm *terms,
                                      int n) {
  if (element->material == nullptr || element->material->sigma == nullptr) return n;
  if (source_conductor_induced_current == nullptr) {
    error_message("**** The current induced in the conductors of conductor sources is not available in this build. "
                  "Job stops. ****\n");
    EXIT(1);
  }
  ConductorCurrentTerm &t = terms[n];
  t.source = nullptr;
  t.dc_part = nullptr;
  if (!source_conductor_induced_current(element, u, v, w, t.J, t.E)) return n;
  t.q = t.J[0] * t.E[0] + t.J[1] * t.E[1] + t.J[2] * t.E[2];
  return n + 1;
}

double sum_conductor_current_terms(const ConductorCurrentTerm *terms, int n, double J[3], double weight) {
  J[0] = J[1] = J[2] = 0.0;
  if (n <= 0) return 0.0;
  if (n == 1 && terms[0].source != nullptr) {
    for (int c = 0; c < 3; ++c) J[c] = terms[0].J[c];
    if (weight != 0.0) {
      terms[0].source->joule_loss += terms[0].q * weight;
      if (terms[0].dc_part != nullptr) terms[0].dc_part->joule_loss += terms[0].q * weight;
    }
    return terms[0].q;
  }
  // The sources' field strength; the induced current's loss is its own.
  double E[3] = {0.0, 0.0, 0.0}, induced = 0.0;
  int sources = 0;
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) J[c] += terms[k].J[c];
    if (terms[k].source == nullptr) {
      induced += terms[k].J[0] * terms[k].E[0] + terms[k].J[1] * terms[k].E[1] + terms[k].J[2] * terms[k].E[2];
      continue;
    }
    ++sources;
    for (int c = 0; c < 3; ++c) E[c] += terms[k].E[c];
  }
  double Q = induced;
  for (int k = 0; k < n; ++k)
    if (terms[k].source != nullptr) Q += terms[k].J[0] * E[0] + terms[k].J[1] * E[1] + terms[k].J[2] * E[2];
  if (weight == 0.0 || sources == 0) return Q;
  const double share = induced / sources;
  for (int k = 0; k < n; ++k) {
    if (terms[k].source == nullptr) continue;
    const double credit = terms[k].J[0] * E[0] + terms[k].J[1] * E[1] + terms[k].J[2] * E[2] + share;
    terms[k].source->joule_loss += credit * weight;
    if (terms[k].dc_part != nullptr) terms[k].dc_part->joule_loss += credit * weight;
  }
  return Q;
}
