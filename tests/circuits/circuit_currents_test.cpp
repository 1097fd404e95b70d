#include <gtest/gtest.h>

#include "circuit_test_support.h"
#include "circuits/power_supply_matrices.h"
#include "dofs/potential.h"
#include "dofs/unknowns.h"
#include "sources/surface_current_fluxes.h"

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

// A surface-current series loads only its terminal unknown; its flux is the
// stored vector of its current path times the solution (plus the lumped
// part), and the stored-vector form takes its first terminal's value.
TEST_F(CircuitCurrents, SurfaceCurrentSeriesTakesItsFluxFromTheStoredPath) {
  calculation.TRANSIENT = 1;
  Make(1, 1);
  Supply(0, POWER_SUPPLY_CURRENT, 0.0);
  _FIELD_SOURCE *s = circuit.field_sources[0];
  s->type = SOURCE_SUFCUR;
  s->SERIES_NO = 4;
  _VARIABLE terminal{1.0, 3, PHI_NODE};
  _POTENTIAL potential{};
  potential.count = 1;
  potential.variables = &terminal;
  s->field.current_fix = CALLOC_T<_CURRENT_FIX>(1, "data->field.current_fix");
  s->field.current_fix->count = 2;
  s->field.current_fix->fix_surfaces = CALLOC_T<_FIX_SURFACE>(2, "data->field.current_fix->fix_surfaces");
  s->field.current_fix->fix_surfaces[0].potential = &potential;
  Load(0, {0.0, 0.0, 1.0, 0.0});  // the terminal load
  no_unknowns = 4;
  _FFILE *f = ffile_create("load_vector_sufcur", FFILE_BINARY);
  ASSERT_NE(ffile_open(f, "w"), nullptr);
  SPARSE_VECTOR *path = allocate_sparse_vector(2);
  path->index[0] = 0, path->values[0] = 2.0;
  path->index[1] = 1, path->values[1] = -0.5;
  write_flux_vector_of_sufcur(f, 4, path);
  free_sparse_vector(path);
  ffile_close(f);
  const double x[4] = {3.0, 4.0, 10.0, 0.0}, dxdt[4] = {0.0, 0.0, 0.25, 0.0};
  s->circuit_parm->current = 2.0;
  circuit.inductance[0] = 0.5;
  circuit_flux_and_voltage(0.0, 4, x, dxdt);
  EXPECT_DOUBLE_EQ(s->circuit_parm->flux, 2.0 * 3.0 - 0.5 * 4.0 + 0.5 * 2.0);
  // The terminal load gives the voltage its rate of the terminal value.
  EXPECT_DOUBLE_EQ(s->circuit_parm->voltage, 0.25);
  // Stored vectors indexed by unknown number - 1: two surfaces, half the change.
  double v0[4] = {0, 0, 1.0, 0}, v1[4] = {0, 0, 4.0, 0}, v2[4] = {0, 0, 9.0, 0};
  double *v[3] = {v0, v1, v2};
  const struct {
    int mode;
    double flux;
  } modes[] = {{1, 3.0}, {2, 3.0}, {3, 8.0}, {4, 0.0}, {0, 0.0}};
  for (const auto &m : modes) {
    circuit_flux_of_fix_surfaces(m.mode, v);
    EXPECT_DOUBLE_EQ(s->circuit_parm->flux, m.flux) << m.mode;
  }
  s->field.current_fix->fix_surfaces[0].potential = nullptr;
  no_unknowns = 0;
}

}  // namespace
