#include <gtest/gtest.h>

#include "circuit_test_support.h"
#include "circuits/power_supply_matrices.h"

namespace {

using qvtest::CircuitTerms;
using CircuitCurrents = CircuitTerms;
using CircuitCurrentsDeath = CircuitTerms;

void SetRp(std::initializer_list<double> values) {
  int k = 0;
  for (double v : values) circuit.power_supply_resistance[k++] = v;
}

// Static runs: Ohm's law on the supply resistances, the current supplies
// taking their share of the shared resistance first.
TEST_F(CircuitCurrents, StaticCurrentsFollowOhmsLaw) {
  calculation.STATIC = 1;
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 0.0);
  Supply(1, POWER_SUPPLY_VOLTAGE, 0.0);
  auto constant = [](_POWER_SUPPLY &ps, double value) {
    ps.time_evolution->type = TIME_EVOLUTION_WAVE_FORM;
    ps.time_evolution->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave form");
    ps.time_evolution->form.wave_form->C0 = value;
  };
  constant(circuit.power_supplies[0], 3.0);
  constant(circuit.power_supplies[1], 0.0);
  SetRp({2, 1, 1, 2});
  circuit_element_current(0.0, nullptr);
  EXPECT_NEAR(circuit.power_supplies[0].current, 2.0, 1e-14);
  EXPECT_NEAR(circuit.power_supplies[1].current, -1.0, 1e-14);
  EXPECT_NEAR(circuit.field_sources[1]->amplitude, -1.0, 1e-14);
  EXPECT_NEAR(circuit.field_sources[1]->circuit_parm->current, -1.0, 1e-14);
  // The series voltage of a static run is its resistive part.
  circuit.resistance[0] = 2.0;
  circuit.resistance[3] = 4.0;
  circuit_flux_and_voltage(0.0, 0, nullptr, nullptr);
  EXPECT_NEAR(circuit.field_sources[1]->circuit_parm->voltage, -4.0, 1e-14);
  EXPECT_EQ(circuit.power_supplies[0].current_rate, 0.0);
  // The second supply becomes a current supply of 1 A sharing 1 ohm.
  reset_static_circuit_block();
  circuit.power_supplies[1].type = POWER_SUPPLY_CURRENT;
  circuit.power_supplies[1].time_evolution->form.wave_form->C0 = 1.0;
  circuit_current_in_static_case(0.0);
  EXPECT_NEAR(circuit.power_supplies[0].current, 1.0, 1e-14);
  EXPECT_EQ(circuit.power_supplies[1].current, 1.0);
  for (int p = 0; p < 2; ++p) FREE(&circuit.power_supplies[p].time_evolution->form.wave_form, "wave form");
}

TEST_F(CircuitCurrentsDeath, SingularStaticBlockStops) {
  calculation.STATIC = 1;
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 0.0);
  Supply(1, POWER_SUPPLY_VOLTAGE, 0.0);
  SetRp({1, 1, 1, 1});
  EXPECT_EXIT(circuit_current_in_static_case(0.0), testing::ExitedWithCode(1),
              "resistance matrix of the voltage supplies is singular");
}

// REGION_PARALLEL 2: a supply's current is the total of its two paths; each
// series carries one path's current, and so does its rate.
TEST_F(CircuitCurrents, ParallelPathsShareTheSupplyCurrent) {
  calculation.TRANSIENT = 1;
  region_parallel = 0.5;
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 0.0);
  Supply(1, POWER_SUPPLY_CURRENT, 0.0);
  auto *e = circuit.power_supplies[1].time_evolution;
  e->type = TIME_EVOLUTION_WAVE_FORM;
  e->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave form");
  e->form.wave_form->C0 = 6.0;
  e->form.wave_form->C1 = 10.0;  // 6 + 10 t A
  ASSERT_EQ(define_unknowns_to_power_supplies(2), 3);
  const double x[3] = {0.0, 0.0, 3.0}, dxdt[3] = {0.0, 0.0, 4.0};
  circuit_element_current(0.0, x);
  EXPECT_EQ(circuit.power_supplies[0].current, 6.0);
  EXPECT_EQ(circuit.field_sources[0]->amplitude, 3.0);
  EXPECT_EQ(circuit.power_supplies[1].current, 6.0);
  EXPECT_EQ(circuit.field_sources[1]->circuit_parm->current, 3.0);
  // The amplitude is the series current, however often it is evaluated.
  circuit_element_current(0.0, x);
  EXPECT_EQ(circuit.field_sources[1]->amplitude, 3.0);
  circuit.inductance[0] = 0.5;
  circuit_flux_and_voltage(0.0, 3, x, dxdt);
  EXPECT_EQ(circuit.power_supplies[0].current_rate, 8.0);
  EXPECT_EQ(circuit.field_sources[0]->circuit_parm->current_rate, 4.0);
  EXPECT_EQ(circuit.field_sources[1]->circuit_parm->current_rate, 5.0);
  // L dI/dt of one path and its lumped flux L I.
  EXPECT_EQ(circuit.field_sources[0]->circuit_parm->voltage, 2.0);
  EXPECT_EQ(circuit.field_sources[0]->circuit_parm->flux, 1.5);
  FREE(&e->form.wave_form, "wave form");
}

}  // namespace
