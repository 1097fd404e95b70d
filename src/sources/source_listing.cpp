// Listings of the field sources in the print file: the source table with
// amplitudes or circuit quantities, the power supplies, and the Joule loss of
// the conductor sources.
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "sources/DC_current.h"
#include "sources/conductor_current_sum.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"

namespace {

FILE *print_stream() { return ffile_print_out ? ffile_print_out->fp : nullptr; }

bool is_conductor(int type) {
  return type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_DCCURR;
}

// Sources listed with their circuit quantities rather than their amplitude.
bool full_row(const _FIELD_SOURCE *s) {
  switch (s->type) {
    case SOURCE_COIL: return s->time_evolution == nullptr;
    case SOURCE_ELMCUR:
    case SOURCE_SUFCUR:
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
    case SOURCE_DCCURR:
    case SOURCE_WGMODE: return true;
    default: return false;
  }
}

// The present current of a series that carries its own given current (no
// CIRCUIT or NETWORK drives it), when one figure is that current: a
// surface-current series' terminals all at the same current (times its time
// function), a conductor series' own CURRENT as the run holds it (an ELMCUR
// density of OPTION 1 times the section of the conductor's ends).
bool given_series_current(const _FIELD_SOURCE *s, double *I) {
  switch (s->type) {
    case SOURCE_SUFCUR: {
      const _CURRENT_FIX *fix = s->field.current_fix;
      if (fix == nullptr || fix->count < 1 || fix->fix_surfaces == nullptr) return false;
      for (int k = 1; k < fix->count; ++k)
        if (fix->fix_surfaces[k].current != fix->fix_surfaces[0].current) return false;
      *I = s->amplitude * fix->fix_surfaces[0].current;
      return true;
    }
    case SOURCE_ELMCUR:
      // The CURRENT of OPTION 1 is a density: the current is that through
      // the conductor's ends.
      return ELMCUR_series_current(s, nullptr, I);
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
    case SOURCE_DCCURR:
      if (s->circuit_parm == nullptr) return false;
      *I = s->circuit_parm->current;
      return true;
    default: return false;
  }
}

}  // namespace

void print_source_data(void (*json)(const char *, const char *, int, double)) {
  FILE *out = print_stream();
  if (out == nullptr) return;
  const bool wide = post_file_out.WIDE != 0;
  fputs("***  Sources   *********************************************************\n", out);
  fputs("       ID No.      Amplitude(Current)    Voltage              Flux \n", out);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (full_row(s) && s->in_circuit == 0 && s->type != SOURCE_COIL) {
      // No circuit couples the series: its voltage and flux linkage are not
      // solved for, so they are listed as "-" (and left out of the JSON
      // output) rather than as 0.
      double I = 0.0;
      const bool known = given_series_current(s, &I);
      if (known)
        fprintf(out, wide ? "       %5d       %16.8e      %16s      %16s\n" : "       %5d       %13.5e      %13s      %13s\n",
                s->SERIES_NO, I, "-", "-");
      else
        fprintf(out, wide ? "       %5d       %16s      %16s      %16s\n" : "       %5d       %13s      %13s      %13s\n",
                s->SERIES_NO, "-", "-", "-");
      if (json != nullptr && known) json("SOURCES", "AMPLITUDE", s->SERIES_NO, I);
    } else if (full_row(s)) {
      const _CIRCUIT_PARM none = {nullptr, 0, 0, 0, 0};
      const _CIRCUIT_PARM &c = s->circuit_parm ? *s->circuit_parm : none;
      fprintf(out,
              wide ? "       %5d       %16.8e      %16.8e      %16.8e\n" : "       %5d       %13.5e      %13.5e      %13.5e\n",
              s->SERIES_NO, c.current, c.voltage, c.flux);
      if (json != nullptr) {
        json("SOURCES", "AMPLITUDE", s->SERIES_NO, c.current);
        json("SOURCES", "VOLTAGE", s->SERIES_NO, c.voltage);
        json("SOURCES", "FLUX", s->SERIES_NO, c.flux);
      }
    } else {
      fprintf(out, wide ? "       %5d       %16.8e\n" : "       %5d       %13.5e\n", s->SERIES_NO, s->amplitude);
      if (json != nullptr) json("SOURCES", "AMPLITUDE", s->SERIES_NO, s->amplitude);
    }
  }
  if (circuit.flag == 1) {
    fputs("***  Power Sources   ***************************************************\n", out);
    fputs("       ID No.         Current            Voltage  \n", out);
    for (int i = 0; i < circuit.no_power_supplies; ++i) {
      const _POWER_SUPPLY &p = circuit.power_supplies[i];
      fprintf(out, wide ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %13.5e      %13.5e\n", p.id,
              p.current, p.voltage);
      if (json != nullptr) {
        json("POWER_SOURCES", "CURRENT", p.id, p.current);
        json("POWER_SOURCES", "VOLTAGE", p.id, p.voltage);
      }
    }
  }
  fputs("\n\n", out);
}

namespace {

// Adds the Joule loss of the conductor source parts that hold the element
// at the Gauss points of its rule, at the present amplitudes, to the
// sources' (and DCCURR parts') joule_loss; returns the element's share.
// Where several parts hold it, the loss is that of their summed current; a
// part whose material keeps its conductivity adds the loss of the current
// that the field drives in it (the loss is that of the conductor: the
// source's current and the induced one apart, see conductor_current_sum.h).
double add_element_source_loss(_V_ELEMENT *e) {
  // Kept between calls: no allocation once grown to the largest count.
  static thread_local std::vector<ConductorPartAtElement> parts;
  static thread_local std::vector<ConductorCurrentTerm> terms;
  conductor_parts_of_element(e, parts);
  if (parts.empty()) return 0.0;
  // One more for the current that the field drives in a conducting part.
  terms.resize(parts.size() + 1);
  double element_loss = 0.0;
  const _V_ELEMENT_TYPE *t = e->type;
  const GAUSSN *rule = *t->gauss;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    for (size_t k = 0; k < parts.size(); ++k) {
      ConductorPartAtElement &m = parts[k];
      conductor_current_term(m.source, m.domain, m.dc_part, e, u, v, w, m.has_work ? m.T : nullptr, 1, &terms[k]);
    }
    const int n = add_source_conductor_induced_term(e, u, v, w, terms.data(), static_cast<int>(parts.size()));
    V_ELEMENT_SHAPE_FUNCTION sf;
    const double weight = Jacobian_and_rotations_struct(&g, u, v, w, &sf) * rule->w[p];
    double J[3];
    element_loss += sum_conductor_current_terms(terms.data(), n, J, weight) * weight;
  }
  return element_loss;
}

}  // namespace

void print_source_Q_data() {
  bool any = false;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    any = any || is_conductor(s->type);
    if (s->type == SOURCE_DCCURR && s->field.dc_current != nullptr)
      for (int d = 0; d < s->field.dc_current->no_domains; ++d) {
        _VOLUME_DOMAIN &domain = s->field.dc_current->domains[d];
        for (int p = 0; p < domain.no_parts; ++p) static_cast<_DC_CURRENT_PART *>(domain.part)[p].joule_loss = 0.0;
      }
    s->joule_loss = 0.0;
  }
  if (!any) return;
  for (int k = 0; k < no_v_elements; ++k) add_element_source_loss(&v_elements[k]);
  bool printed = false;
  for (int i = 0; i < field_sources.no_field_sources; ++i)
    printed = printed || (is_conductor(field_sources.data[i]->type) && field_sources.data[i]->joule_loss != 0.0);
  FILE *out = print_stream();
  if (!printed || out == nullptr) return;
  fputs("*** Joule loss in sources  **********************\n", out);
  fputs("        ID No.       Q (W)\n", out);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (is_conductor(s->type) && s->joule_loss != 0.0) {
      fprintf(out, "         %4d      %11.4e\n", s->SERIES_NO, s->joule_loss);
    }
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    for (int d = 0; d < s->field.dc_current->no_domains; ++d) {
      const _VOLUME_DOMAIN &domain = s->field.dc_current->domains[d];
      for (int p = 0; p < domain.no_parts; ++p) {
        const _DC_CURRENT_PART &part = static_cast<const _DC_CURRENT_PART *>(domain.part)[p];
        fprintf(out, "       ( %4d )    %11.4e\n", part.part_no, part.joule_loss);
      }
    }
  }
  fputs("\n\n", out);
}

void cal_source_Q_in_elements(double *Q) {
  for (int k = 0; k < no_v_elements; ++k) Q[k] += add_element_source_loss(&v_elements[k]);
}

void cal_source_Q() {
  for (int k = 0; k < no_v_elements; ++k) add_element_source_loss(&v_elements[k]);
}

double source_loss_of_conducting_materials() {
  bool any = false;
  for (int i = 0; i < field_sources.no_field_sources; ++i) any = any || is_conductor(field_sources.data[i]->type);
  if (!any) return 0.0;
  // The accumulators as they stand, put back after the evaluation.
  std::vector<double> kept;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    kept.push_back(s->joule_loss);
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    for (int d = 0; d < s->field.dc_current->no_domains; ++d) {
      const _VOLUME_DOMAIN &domain = s->field.dc_current->domains[d];
      for (int p = 0; p < domain.no_parts; ++p) kept.push_back(static_cast<_DC_CURRENT_PART *>(domain.part)[p].joule_loss);
    }
  }
  double loss = 0.0;
  for (int k = 0; k < no_v_elements; ++k) {
    _V_ELEMENT *e = &v_elements[k];
    if (e->material != nullptr && own_conductivity_of_material(e->material) != nullptr) loss += add_element_source_loss(e);
  }
  size_t next = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    s->joule_loss = kept[next++];
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    for (int d = 0; d < s->field.dc_current->no_domains; ++d) {
      _VOLUME_DOMAIN &domain = s->field.dc_current->domains[d];
      for (int p = 0; p < domain.no_parts; ++p) static_cast<_DC_CURRENT_PART *>(domain.part)[p].joule_loss = kept[next++];
    }
  }
  return loss;
}

void prepare_print_source_Q_average() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) field_sources.data[i]->joule_loss = 0.0;
}

void print_source_Q_average(double factor, void (*json)(const char *, const char *, int, double)) {
  // The JSON lists take every conductor source at every period (harmonic
  // order), zero included, so that they stay aligned with the periods; the
  // table lists only the nonzero losses.
  if (json != nullptr)
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      const _FIELD_SOURCE *s = field_sources.data[i];
      if (is_conductor(s->type)) json("HEAT", "SOURCE", s->SERIES_NO, s->joule_loss * factor);
    }
  FILE *out = print_stream();
  if (out == nullptr) return;
  fputs("*** Joule loss in sources  **********************\n", out);
  fputs("        ID No.       Q (W)\n", out);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (!is_conductor(s->type) || s->joule_loss == 0.0) continue;
    fprintf(out, "         %4d      %11.4e\n", s->SERIES_NO, s->joule_loss * factor);
  }
  fputs("\n\n", out);
}
