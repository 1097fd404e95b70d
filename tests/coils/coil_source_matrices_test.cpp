/*
 * Checks the rate of change of the source potentials in two ways: from the time functions of
 * hand-built coils, and from the difference of two stored steps. Both write the shared array
 * A_source_time_derivative, which the test reads after each call. The fixture builds the coils and
 * releases the global tables afterwards, so that no state passes to another test.
 */
#include <vector>

#include <gtest/gtest.h>

#include "coils/coil_source_matrices.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

class SourceRates : public ::testing::Test {
 public:
  ~SourceRates() override {
    // The potentials are reached through the source table, so this loop has to run before the
    // table is cleared.
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      _FIELD_SOURCE *s = field_sources.data[i];
      if (s->type == SOURCE_COIL) FREE(&s->field.external->A_source, "A_source");
    }
    clear_field_sources();
    clear_time_evolutions();
    free_time_derivative_of_field_sources();
  }
  // The potential has two entries, matching the count of 2 that the test passes on; the destructor
  // frees it by the SOURCE_COIL type set here.
  _FIELD_SOURCE *Coil(double a0, double a1, _TIME_EVOLUTION *e, short in_circuit) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->field.external = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    s->field.external->A_source = real_allocate(2, "A_source");
    s->field.external->A_source[0] = a0;
    s->field.external->A_source[1] = a1;
    s->time_evolution = e;
    s->in_circuit = in_circuit;
    return s;
  }
};

TEST_F(SourceRates, TimeDerivativeOfTheSourcePotentials) {
  _TIME_EVOLUTION *ramp = allocate_time_evolution();
  ramp->type = TIME_EVOLUTION_WAVE_FORM;
  ramp->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave_form");
  ramp->form.wave_form->C1 = 3.0;  // f = 3 t
  _FIELD_SOURCE *a = Coil(1.0, 2.0, ramp, 0);
  _FIELD_SOURCE *b = Coil(10.0, 20.0, ramp, 1);     // driven by a circuit
  _FIELD_SOURCE *c = Coil(100.0, 200.0, nullptr, 0);  // no time function
  set_time_derivative_of_field_sources(0.5, 2);
  EXPECT_DOUBLE_EQ(a->amplitude_rate, 3.0);
  EXPECT_EQ(b->amplitude_rate, 0.0);
  EXPECT_EQ(c->amplitude_rate, 0.0);
  // Only the first coil contributes: 3 * 1.0 = 3 and 3 * 2.0 = 6.
  EXPECT_DOUBLE_EQ(A_source_time_derivative[0], 3.0);
  EXPECT_DOUBLE_EQ(A_source_time_derivative[1], 6.0);
  // Two stored steps: difference quotient; equal steps give zero; a longer
  // request grows the array.
  std::vector<double> s0 = {1, 2, 3, 4}, s1 = {1, 4, 3, 0};
  double *steps[2] = {s0.data(), s1.data()};
  EXPECT_EQ(get_time_derivative_of_field_sources(steps, 0.5, 4), 0.5);
  EXPECT_EQ(A_source_time_derivative[0], 0.0);
  // Newer minus older over the step length: (4 - 2) / 0.5 = 4, and below (0 - 4) / 0.5 = -8.
  EXPECT_EQ(A_source_time_derivative[1], 4.0);
  EXPECT_EQ(A_source_time_derivative[3], -8.0);
  // Both steps now share one array, so exact zeros also show that the earlier 4 and -8 were
  // overwritten.
  steps[1] = s0.data();
  get_time_derivative_of_field_sources(steps, 0.1, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(A_source_time_derivative[k], 0.0);
}

}  // namespace
