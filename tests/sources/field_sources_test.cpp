#include <vector>

#include <gtest/gtest.h>

#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;
using FieldSources = SourcesTest;
using FieldSourcesDeath = SourcesTest;

_FIELD_SOURCE *append(int type, int series_no) {
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = type;
  s->SERIES_NO = series_no;
  s->index = field_sources.no_field_sources - 1;
  return s;
}

TEST_F(FieldSources, EntriesKeepTheirAddressesWhileTheTableGrows) {
  std::vector<_FIELD_SOURCE *> held;
  for (int i = 0; i < 1000; ++i) held.push_back(append(SOURCE_COIL, i + 1));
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
  _FIELD_SOURCE *first = append(SOURCE_COIL, 4);
  append(SOURCE_MAGNET, 4);
  _FIELD_SOURCE *other = append(SOURCE_COIL, 5);
  EXPECT_EQ(pointer_of_field_source(4), first);
  EXPECT_EQ(pointer_of_field_source(5), other);
}

TEST_F(FieldSourcesDeath, UnknownSeriesNumberStopsTheRun) {
  append(SOURCE_COIL, 1);
  EXPECT_EXIT(pointer_of_field_source(9), testing::ExitedWithCode(1), "Field source data series_no 9 is not found\\.");
}

TEST_F(FieldSources, CountingQueries) {
  EXPECT_EQ(no_coils_in_field_sources(), 0);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append(SOURCE_MAGNET, 1);
  append(SOURCE_MPOTSUF, 2);
  append(SOURCE_DCCURR, 3);
  EXPECT_EQ(no_coils_in_field_sources(), 1);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append(SOURCE_COIL, 4)->in_circuit = 1;
  EXPECT_EQ(no_coils_in_field_sources(), 2);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 0);
  append(SOURCE_COIL, 5);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 1);
}

// Conductor and wave-guide sources never get a time function, whatever
// their TIME_ID holds; the power supplies of a circuit do.
TEST_F(FieldSources, TimeFunctionsAreResolvedByKind) {
  _TIME_EVOLUTION *e = allocate_time_evolution();
  e->time_id = 3;
  for (int type : {SOURCE_ELMCUR, SOURCE_SDEFCOIL, SOURCE_PHICOIL, SOURCE_DCCURR, SOURCE_WGMODE})
    append(type, 1)->time_id = 99;
  _FIELD_SOURCE *magnet = append(SOURCE_MAGNET, 2);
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

}  // namespace
