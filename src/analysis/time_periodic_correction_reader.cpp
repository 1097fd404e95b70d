#include "analysis/time_periodic_correction.h"

#include "input/section_stub.h"

_TIME_PERIODIC_CORRECTION *time_periodic_correction = nullptr;

void read_polynominal_TP_EEC() {
  section_not_available("The polynomial time-periodic correction section", "the polynomial TP-EEC");
}
