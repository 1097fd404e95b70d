// The load vectors, resistances and inductance matrices of the field
// sources, built once while the system matrices are made.
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "sources/field_sources.h"

namespace {

const char *kind_name(int type) {
  static const char *const names[] = {"COIL",    "ELMCUR",  "MAGNET",  "SUFCUR", "SDEFCOIL", "PHICOIL", "DCCURR",
                                      "EPOTSUF", "EPOTVOL", "POTNODE", "WGMODE", "TEMPSUF",  "HEATVOL", "MPOTSUF"};
  return type >= 0 && type <= SOURCE_MPOTSUF ? names[type] : "unknown";
}

// A source whose load needs code that is not part of this build: the run
// stops rather than going on without the source.
[[noreturn]] void cannot_build(const _FIELD_SOURCE *s, const char *what) {
  error_message("**** %s of %s source series ID %d cannot be built: not available in this build. ****\n", what,
                kind_name(s->type), s->SERIES_NO);
  EXIT(1);
}

}  // namespace

void load_verctors_and_couplings_of_field_sources(int /*n*/) {
  const int m = field_sources.no_field_sources;
  FREE(&field_sources.resistances, "field_sources.resistances");
  field_sources.resistances = real_allocate(m, "field_sources.resistances");
  for (int i = 0; i < m; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    double R = 0.0;
    switch (s->type) {
      case SOURCE_COIL:
        // Coil-motion runs build the load vectors of free coils step by step.
        if (calculation.coil_motion == 1 && s->in_circuit == 0) break;
        cannot_build(s, "The load vector");
      case SOURCE_ELMCUR:
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
      case SOURCE_DCCURR:
      case SOURCE_MAGNET:
      case SOURCE_SUFCUR:
      case SOURCE_WGMODE:
        cannot_build(s, "The load vector");
      default:  // potential, temperature and heat sources load their own analyses
        break;
    }
    if (s->index >= 0 && s->index < m) field_sources.resistances[s->index] = R;
  }
  const unsigned long mm = static_cast<unsigned long>(m) * m;
  FREE(&field_sources.inductance, "field_sources.inductance");
  FREE(&field_sources.inductance0, "field_sources.inductance0");
  FREE(&field_sources.self_inductances, "field_sources.self_inductances");
  field_sources.inductance = real_allocate(mm, "field_sources.inductance");
  field_sources.inductance0 = real_allocate(mm, "field_sources.inductance0");
  field_sources.self_inductances = real_allocate(mm, "field_sources.self_inductances");
  if (external_field_source_is_used_in_circuit_or_network == 1) {
    error_message("**** Inductances of circuit-driven COIL sources cannot be built: not available in this build. ****\n");
    EXIT(1);
  }
}
