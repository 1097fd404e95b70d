#include <gtest/gtest.h>

#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;
using SourceLoadVectors = SourcesTest;
using SourceLoadVectorsDeath = SourcesTest;

_FIELD_SOURCE *append(int type, int series_no) {
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = type;
  s->SERIES_NO = series_no;
  s->index = field_sources.no_field_sources - 1;
  return s;
}

TEST_F(SourceLoadVectors, RunWithoutSourcesBuildsNothing) {
  load_verctors_and_couplings_of_field_sources(10);
  EXPECT_EQ(field_sources.no_field_sources, 0);
}

// Free coils of a coil-motion run get their loads during the solve; the
// potential sources load their own analyses. Nothing is built here, and the
// matrices are all zero.
TEST_F(SourceLoadVectors, SourcesWithoutLoadsOfThisStep) {
  calculation.coil_motion = 1;
  append(SOURCE_COIL, 1);
  append(SOURCE_MPOTSUF, 2);
  append(SOURCE_HEATVOL, 3);
  load_verctors_and_couplings_of_field_sources(10);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(field_sources.data[i]->load_vector, nullptr);
    EXPECT_EQ(field_sources.resistances[i], 0.0);
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(field_sources.inductance[i], 0.0);
    EXPECT_EQ(field_sources.inductance0[i], 0.0);
    EXPECT_EQ(field_sources.self_inductances[i], 0.0);
  }
}

TEST_F(SourceLoadVectorsDeath, SourcesWhoseLoadIsNotAvailableStopTheRun) {
  append(SOURCE_MPOTSUF, 1);
  append(SOURCE_MAGNET, 4);
  EXPECT_EXIT(load_verctors_and_couplings_of_field_sources(10), testing::ExitedWithCode(1),
              "The load vector of MAGNET source series ID 4 cannot be built");
}

}  // namespace
