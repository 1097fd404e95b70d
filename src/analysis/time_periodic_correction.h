// The time-periodic explicit error correction: the fields of its record that
// the step card fills, and its polynomial input section.
#pragma once

struct _TIME_PERIODIC_CORRECTION {
  int n_correct;  // steps between corrections
  int sign;       // +1 periodic, -1 anti-periodic
  int method;
  int n_back;
  int option;     // TP_EEC_OPTION
};
extern _TIME_PERIODIC_CORRECTION *time_periodic_correction;  // null without correction

// Reads the polynomial correction cards that follow the time segments.
void read_polynominal_TP_EEC();
