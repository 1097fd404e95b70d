// Listings of the field sources in the print file: the source table with
// amplitudes or circuit quantities, the power supplies, and the Joule loss of
// the conductor sources.
#include <cstdio>

#include "core/files.h"
#include "sources/field_sources.h"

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

}  // namespace

void print_source_data() {
  FILE *out = print_stream();
  if (out == nullptr) return;
  const bool wide = post_file_out.WIDE != 0;
  fputs("***  Sources   *********************************************************\n", out);
  fputs("       ID No.      Amplitude(Current)    Voltage              Flux \n", out);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (full_row(s)) {
      const _CIRCUIT_PARM none = {nullptr, 0, 0, 0, 0};
      const _CIRCUIT_PARM &c = s->circuit_parm ? *s->circuit_parm : none;
      fprintf(out,
              wide ? "       %5d       %16.8e      %16.8e      %16.8e\n" : "       %5d       %13.5e      %13.5e      %13.5e\n",
              s->SERIES_NO, c.current, c.voltage, c.flux);
    } else {
      fprintf(out, wide ? "       %5d       %16.8e\n" : "       %5d       %13.5e\n", s->SERIES_NO, s->amplitude);
    }
  }
  if (circuit.flag == 1) {
    fputs("***  Power Sources   ***************************************************\n", out);
    fputs("       ID No.         Current            Voltage  \n", out);
    for (int i = 0; i < circuit.no_power_supplies; ++i) {
      const _POWER_SUPPLY &p = circuit.power_supplies[i];
      fprintf(out, wide ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %13.5e      %13.5e\n", p.PS_ID,
              p.current, p.voltage);
    }
  }
  fputs("\n\n", out);
}

void prepare_print_source_Q_average() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) field_sources.data[i]->joule_loss = 0.0;
}

void print_source_Q_average(double factor) {
  FILE *out = print_stream();
  if (out == nullptr) return;
  fputs("*** Joule loss in sources  **********************\n", out);
  fputs("        ID No.       Q (W)\n", out);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (is_conductor(s->type) && s->joule_loss != 0.0)
      fprintf(out, "         %4d      %11.4e\n", s->SERIES_NO, s->joule_loss * factor);
  }
  fputs("\n\n", out);
}
