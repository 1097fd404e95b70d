#include <vector>

#include <gtest/gtest.h>

#include "dofs/potential.h"
#include "source_test_support.h"

namespace {

using qvtest::append_source;
using qvtest::SourcesTest;
using FieldSources = SourcesTest;
using FieldSourcesDeath = SourcesTest;

TEST_F(FieldSources, EntriesKeepTheirAddressesWhileTheTableGrows) {
  std::vector<_FIELD_SOURCE *> held;
  for (int i = 0; i < 1000; ++i) held.push_back(append_source(SOURCE_COIL, i + 1));
  ASSERT_EQ(field_sources.no_field_sources, 1000);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(field_sources.data[i], held[i]);
    EXPECT_EQ(held[i]->SERIES_NO, i + 1);
  }
}

TEST_F(FieldSources, AppendedEntriesAreZero) {
  _FIELD_SOURCE *s = allocate_field_source();
  EXPECT_EQ(s->type, 0);
  EXPECT_EQ(s->functions, nullptr);
  EXPECT_EQ(s->circuit_parm, nullptr);
  EXPECT_EQ(s->joule_loss, 0.0);
  EXPECT_EQ(s->field.any, nullptr);
}

TEST_F(FieldSources, SeriesNumberLookUpReturnsTheFirstEntry) {
  _FIELD_SOURCE *first = append_source(SOURCE_COIL, 4);
  append_source(SOURCE_MAGNET, 4);
  _FIELD_SOURCE *other = append_source(SOURCE_COIL, 5);
  EXPECT_EQ(pointer_of_field_source(4), first);
  EXPECT_EQ(pointer_of_field_source(5), other);
}

TEST_F(FieldSourcesDeath, UnknownSeriesNumberStopsTheRun) {
  append_source(SOURCE_COIL, 1);
  EXPECT_EXIT(pointer_of_field_source(9), testing::ExitedWithCode(1), "Field source data series_no 9 is not found\\.");
}

TEST_F(FieldSources, CountingQueries) {
  EXPECT_EQ(no_coils_in_field_sources(), 0);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append_source(SOURCE_MAGNET, 1);
  append_source(SOURCE_MPOTSUF, 2);
  append_source(SOURCE_DCCURR, 3);
  EXPECT_EQ(no_coils_in_field_sources(), 1);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append_source(SOURCE_COIL, 4)->in_circuit = 1;
  EXPECT_EQ(no_coils_in_field_sources(), 2);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append_source(SOURCE_COIL, 5);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 1);
}

// Conductor and wave-guide sources never get a time function, whatever
// their TIME_ID holds; the power supplies of a circuit do.
TEST_F(FieldSources, TimeFunctionsAreResolvedByKind) {
  _TIME_EVOLUTION *e = allocate_time_evolution();
  e->time_id = 3;
  for (int type : {SOURCE_ELMCUR, SOURCE_SDEFCOIL, SOURCE_PHICOIL, SOURCE_DCCURR, SOURCE_WGMODE})
    append_source(type, 1)->time_id = 99;
  _FIELD_SOURCE *magnet = append_source(SOURCE_MAGNET, 2);
  magnet->time_id = 3;
  _POWER_SUPPLY supplies[2] = {};
  supplies[0].id = 1;
  supplies[0].time_id = 3;
  supplies[1].id = 2;
  circuit.flag = 1;
  circuit.no_power_supplies = 2;
  circuit.power_supplies = supplies;
  set_time_to_source();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(field_sources.data[i]->time_evolution, nullptr);
  EXPECT_EQ(magnet->time_evolution, e);
  EXPECT_EQ(supplies[0].time_evolution, e);
  EXPECT_EQ(supplies[1].time_evolution, nullptr);
  set_amplitude_of_field_sources(1.0);
  // Outside a circuit, ELMCUR, SDEFCOIL, PHICOIL and DCCURR carry their own
  // CURRENT (amplitude 1); WGMODE nothing.
  for (int i = 0; i < 5; ++i) {
    const int type = field_sources.data[i]->type;
    EXPECT_EQ(field_sources.data[i]->amplitude, carries_own_current(type) ? 1.0 : 0.0);
    EXPECT_EQ(carries_own_current(type), type != SOURCE_WGMODE);
  }
  field_sources.data[3]->in_circuit = 1;
  set_amplitude_of_field_sources(1.0);
  EXPECT_EQ(field_sources.data[3]->amplitude, 0.0);
  circuit = _CIRCUIT{};
}

TEST_F(FieldSources, EmptyTableChangesNothing) {
  set_time_to_source();
  set_amplitude_of_field_sources(2.0);
  EXPECT_EQ(field_sources.no_field_sources, 0);
}

// The rate of a given surface value follows the difference rule of the
// solution's own rate over the output window; every rule is exact for a
// value linear in time. A surface driven by a circuit has no time function
// of its own here, so its rate is 0.
TEST_F(FieldSources, GivenSurfaceRatesFollowTheWindowsDifferenceRule) {
  _WAVE_FORM wave{};
  wave.C0 = 2.0;
  wave.C1 = -3.5;
  _TIME_EVOLUTION e{};
  e.type = TIME_EVOLUTION_WAVE_FORM;
  e.form.wave_form = &wave;
  _VARIABLE given[2] = {{1.0, 1, A_EDGE_GIVEN}, {1.0, 2, A_EDGE_GIVEN}};
  _POTENTIAL potential[2] = {};
  _MAGNETIC_POTENTIAL_SURFACE surface[2] = {};
  for (int k = 0; k < 2; ++k) {
    potential[k].count = 1;
    potential[k].variables = &given[k];
    surface[k].potential = &potential[k];
    surface[k].given = 1;
    _FIELD_SOURCE *s = append_source(SOURCE_MPOTSUF, k + 1);
    s->field.magnetic_potential_surface = &surface[k];
    s->time_evolution = &e;
    s->in_circuit = k;
  }
  no_given_potentials = 2;
  double rates[2];
  given_potential_rates = rates;
  const struct {
    int kind;
    double t[3];
  } windows[] = {{1, {0.1, 0.3, 0.0}}, {2, {1e-3, 1.5e-3, 0.0}}, {3, {0.0, 0.2, 0.7}}};
  for (const auto &w : windows) {
    rates[0] = rates[1] = 99.0;
    set_given_rates_of_potential_surfaces(w.kind, w.t);
    EXPECT_NEAR(rates[0], wave.C1, 1e-12) << w.kind;
    EXPECT_EQ(rates[1], 0.0) << w.kind;
  }
  given_potential_rates = nullptr;
  // The surfaces and the time function belong to this test, not to the table.
  for (int k = 0; k < 2; ++k) {
    field_sources.data[k]->field.magnetic_potential_surface = nullptr;
    field_sources.data[k]->time_evolution = nullptr;
  }
}

}  // namespace
