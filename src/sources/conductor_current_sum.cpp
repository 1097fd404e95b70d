/*
 * Evaluates the current density J, the driving field E and the Joule density of conductors, also
 * where several sources feed the same material. The parts that meet in an element are collected
 * first, each part then gives one term at a local point, and a current induced in the material may
 * be appended as a term without a source. The summation superposes the terms and books the losses
 * on the sources and their DC parts. The mutual resistances integrate the cross losses of the same
 * terms over the elements.
 */
#include "sources/conductor_current_sum.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/source_records.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"

void conductor_current_term(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _DC_CURRENT_PART *dc_part,
                            _V_ELEMENT *element, double u, double v, double w, double *work, int option,
                            ConductorCurrentTerm *term) {
  conductor_current_term_at(source->amplitude, source, part, dc_part, element, u, v, w, work, option, term);
}

// Fills one term at a chosen amplitude instead of the source's present one. DCCURR delivers E
// directly; for the other kinds it is recovered from J and the loss density.
void conductor_current_term_at(double amplitude, _FIELD_SOURCE *source, _VOLUME_DOMAIN *part,
                               _DC_CURRENT_PART *dc_part, _V_ELEMENT *element, double u, double v, double w,
                               double *work, int option, ConductorCurrentTerm *term) {
  term->source = source;
  term->dc_part = dc_part;
  term->q = 0.0;
  if (source->type == SOURCE_DCCURR) {
    DC_current_density_and_field(part, amplitude, element, u, v, w, term->J, term->E);
    term->q = term->J[0] * term->E[0] + term->J[1] * term->E[1] + term->J[2] * term->E[2];
    return;
  }
  source->functions->current_density(source, part, amplitude, element, u, v, w, work, term->J, &term->q, option);
  // The other kinds have one scalar conductivity per part: q = |J|^2 / sigma.
  const double j2 = term->J[0] * term->J[0] + term->J[1] * term->J[1] + term->J[2] * term->J[2];
  // J = (2, 0, 0) with q = 8 gives f = 2 and E = (4, 0, 0), so that J.E is again 8. Where J
  // vanishes, E is set to zero rather than divided by zero.
  const double f = j2 > 0.0 ? term->q / j2 : 0.0;
  for (int c = 0; c < 3; ++c) term->E[c] = f * term->J[c];
}

SourceConductorInducedCurrent source_conductor_induced_current = nullptr;

// Appends the induced current as term n and returns the new count. The array needs room for one
// term beyond n; when the service reports no current, the count stays and the slot's contents do
// not matter.
int add_source_conductor_induced_term(_V_ELEMENT *element, double u, double v, double w, ConductorCurrentTerm *terms,
                                      int n) {
  // Tested before the service, so elements without conductivity work with none installed.
  if (element->material == nullptr || element->material->sigma == nullptr) return n;
  if (source_conductor_induced_current == nullptr) {
    error_message("*** Internal error: no service for the current induced in the conductors of conductor sources "
                  "was installed. Job stops.\n");
    EXIT(1);
  }
  ConductorCurrentTerm &t = terms[n];
  // The null source is what marks a term as induced in the summation.
  t.source = nullptr;
  t.dc_part = nullptr;
  if (!source_conductor_induced_current(element, u, v, w, t.J, t.E)) return n;
  t.q = t.J[0] * t.E[0] + t.J[1] * t.E[1] + t.J[2] * t.E[2];
  return n + 1;
}

// Returns the Joule density of the superposed currents and puts their sum in J. A nonzero weight
// also adds the loss times weight to the records; zero only evaluates.
double sum_conductor_current_terms(const ConductorCurrentTerm *terms, int n, double J[3], double weight) {
  J[0] = J[1] = J[2] = 0.0;
  if (n <= 0) return 0.0;
  // A lone source keeps its own q; a lone induced term takes the general path below.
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
  // Each source current works against the field of all sources: with sigma = 1, parallel currents
  // 1 and 2 give E = 3 and Q = 3 + 6 = 9, the square of their sum. Products of source and induced
  // terms do not enter.
  double Q = induced;
  for (int k = 0; k < n; ++k)
    if (terms[k].source != nullptr) Q += terms[k].J[0] * E[0] + terms[k].J[1] * E[1] + terms[k].J[2] * E[2];
  if (weight == 0.0 || sources == 0) return Q;
  // The induced loss is split evenly, so the credits add up to Q: with 4 induced in that example,
  // the sources get 3 + 2 and 6 + 2, together 13.
  const double share = induced / sources;
  for (int k = 0; k < n; ++k) {
    if (terms[k].source == nullptr) continue;
    const double credit = terms[k].J[0] * E[0] + terms[k].J[1] * E[1] + terms[k].J[2] * E[2] + share;
    terms[k].source->joule_loss += credit * weight;
    if (terms[k].dc_part != nullptr) terms[k].dc_part->joule_loss += credit * weight;
  }
  return Q;
}

// Lists every source part that drives current in the element's material; one source can appear
// several times, once per matching domain.
void conductor_parts_of_element(_V_ELEMENT *e, std::vector<ConductorPartAtElement> &parts) {
  parts.clear();
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    _VOLUME_DOMAINS *domains = s->type == SOURCE_DCCURR     ? s->field.dc_current
                               : s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil
                               : s->type == SOURCE_PHICOIL  ? s->field.phi_coil
                               : s->type == SOURCE_ELMCUR   ? internal_current_domains(s)
                                                            : nullptr;
    if (domains == nullptr || s->functions == nullptr || s->functions->current_density == nullptr) continue;
    for (int d = 0; d < domains->no_domains; ++d) {
      _VOLUME_DOMAIN *domain = &domains->domains[d];
      _DC_CURRENT_PART *part = s->type == SOURCE_DCCURR ? DC_current_part_of(domain, e->material) : nullptr;
      // A DCCURR domain matches through its part records, the other kinds through the domain's
      // single material.
      if (s->type == SOURCE_DCCURR ? part == nullptr : domain->material != e->material) continue;
      parts.emplace_back();
      ConductorPartAtElement &m = parts.back();
      m.source = s, m.domain = domain, m.dc_part = part;
      m.has_work = prepare_source_current_work(s, domain, e, m.T) != nullptr;
    }
  }
}

// Returns an m by m matrix, row by source index, or null when no element is shared by two parts.
// It holds the cross losses between parts at amplitude 1; a part's loss in its own field is left
// out.
double *conductor_mutual_resistances() {
  const int m = field_sources.no_field_sources;
  if (m < 1) return nullptr;
  double *M = nullptr;
  std::vector<ConductorPartAtElement> parts;
  std::vector<ConductorCurrentTerm> terms;
  for (int k = 0; k < no_v_elements; ++k) {
    _V_ELEMENT *e = &v_elements[k];
    conductor_parts_of_element(e, parts);
    if (parts.size() < 2) continue;
    if (M == nullptr) M = real_allocate(static_cast<unsigned long>(m) * m, "field_sources.mutual_resistances");
    terms.resize(parts.size());
    const GAUSSN *rule = *e->type->gauss;
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int numbers[27];
    v_element_geometry_of(e, &g, xyz, numbers);
    for (int p = 0; p < rule->no_points; ++p) {
      const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
      for (size_t a = 0; a < parts.size(); ++a) {
        ConductorPartAtElement &q = parts[a];
        conductor_current_term_at(1.0, q.source, q.domain, q.dc_part, e, u, v, w, q.has_work ? q.T : nullptr, 1,
                                  &terms[a]);
      }
      V_ELEMENT_SHAPE_FUNCTION sf;
      const double weight = Jacobian_and_rotations_struct(&g, u, v, w, &sf) * rule->w[p] * region_multi;
      // Visits each pair once; the two orders of J.E are averaged in the cross term, which keeps
      // the matrix symmetric.
      for (size_t a = 0; a < parts.size(); ++a)
        for (size_t b = a + 1; b < parts.size(); ++b) {
          const ConductorCurrentTerm &x = terms[a], &y = terms[b];
          const double cross = 0.5 * (x.J[0] * y.E[0] + x.J[1] * y.E[1] + x.J[2] * y.E[2] + y.J[0] * x.E[0] +
                                      y.J[1] * x.E[1] + y.J[2] * x.E[2]) *
                               weight;
          const long i = x.source->index, j = y.source->index;
          if (i < 0 || i >= m || j < 0 || j >= m) continue;
          // Two parts of one series: their cross term, 2 R_ab, is the series' own.
          if (i == j) {
            M[i * m + i] += 2.0 * cross;
          } else {
            // A cross loss of 3 goes into both mirrored entries, so a sum over the full matrix
            // counts 6, as much as the single diagonal entry receives above.
            M[i * m + j] += cross;
            M[j * m + i] += cross;
          }
        }
    }
  }
  return M;
}
