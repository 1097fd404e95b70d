/*
 * Sets up the global settings for the time-periodic correction and, for a negative option or
 * option 3, reads the polynomial data from the control input file. The reader stores its results
 * through the global, so the setup allocates that first.
 */
#include "analysis/time_periodic_correction.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"

_TIME_PERIODIC_CORRECTION *time_periodic_correction = nullptr;

void set_up_time_periodic_correction(int n_correct, int n_back, int option) {
  if (n_correct == 0) return;
  time_periodic_correction = CALLOC_T<_TIME_PERIODIC_CORRECTION>(1, "time_periodic_correction");
  // The sign of the count is split off: -4 is stored as n_correct 4 with sign -1.
  time_periodic_correction->n_correct = n_correct > 0 ? n_correct : -n_correct;
  time_periodic_correction->sign = n_correct > 0 ? 1 : -1;
  time_periodic_correction->n_back = n_back;
  time_periodic_correction->option = option;
  if (option < 0 || option == 3) read_polynominal_TP_EEC();
}

void read_polynominal_TP_EEC() {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  _FFILE *f = ffile_control_input;
  auto *q = CALLOC_T<_POLYNOMINAL_INDEX>(1, "polynominal_index");
  c->polynominal_index = q;
  // Options -3 and 3 both give three phases, but only 3 keeps the frequency and pole count read
  // below.
  q->no_phases = c->option < 0 ? -c->option : c->option;
  KavIO::readInputFile(
      f, "* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n", "%d %d %lf %d",
      [] { return i1 >= 1 && i2 >= 0 && i3 >= 0 && KavIO::allFinite({r1}); }, &i1, &i2, &r1, &i3);
  if (c->option == 3) {
    q->fundamental_frequency = r1;
    // Zero poles is accepted as input and becomes 1.
    q->no_poles = i3 == 0 ? 1 : i3;
  } else {
    q->fundamental_frequency = 0.0;
    q->no_poles = 0;
  }
  q->no_mat_ids = i1;
  q->source_correction = i2;
  if (q->source_correction == 0 && calculation.sliding_motion == 0) {
    error_message("Potential correction (SOURCE_CORRECTION = 0) of Polynomial TP-EEC needs SLIDE_MOTION=ON!\n");
    EXIT(1);
  }
  // The lists below are sized by the count just read: it must fit the rest of the file.
  KavIO::requireCount(f, "NO_MAT_IDS_IN_PHASE", (long)q->no_phases * q->no_mat_ids / 10);
  q->prop_index = CALLOC_T<int>((unsigned long)q->no_phases * (unsigned long)q->no_mat_ids, "polynominal_index->prop_index");
  for (int j = 0; j < q->no_phases; ++j)
    for (int k = 0; k < q->no_mat_ids; ++k) {
      // Material ids lie phase by phase: with 4 ids per phase, j = 1 and k = 2 give index 6.
      // Negative ids pass the check; zero does not.
      int &value = q->prop_index[j * q->no_mat_ids + k];
      KavIO::readNInputsFile(f, "* MAT_ID_NOS *\n", "%d", [&value] { return value != 0; }, q->no_mat_ids, k, value, 10);
    }
  c->rotor_potential_index = nullptr;
}
