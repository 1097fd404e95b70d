/*
 * Writes the load vector file from hand-built sources, wipes what was written from memory and
 * reads it back, to pin the byte layout, the round trip and the errors. The fixture fills the
 * global source and circuit data that output_load_vector and input_load_vector share, and forget()
 * clears it between the two calls. The reader fills sources that already exist, so the source list
 * stays in place and has to match the file. Temperature-dependent runs use another pair of calls,
 * which work on a file the caller has opened and pick a record by its step number.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;

// The caller owns the result and releases it with drop(). The count comes from index alone, so
// values must be at least as long.
SPARSE_VECTOR *sparse(std::vector<int> index, std::vector<double> values) {
  auto *v = CALLOC_T<SPARSE_VECTOR>(1, "SPARSE_VECTOR");
  v->count = static_cast<int>(index.size());
  if (v->count > 0) {
    v->index = int_allocate(v->count, "v->index");
    v->values = real_allocate(v->count, "v->values");
    for (int k = 0; k < v->count; ++k) {
      v->index[k] = index[k];
      v->values[k] = values[k];
    }
  }
  return v;
}

// Frees the two arrays before the struct through which they are reached. The null check lets
// forget() pass over every source, the coil without a load vector included.
void drop(SPARSE_VECTOR **v) {
  if (*v == nullptr) return;
  FREE(&(*v)->index, "v->index");
  FREE(&(*v)->values, "v->values");
  FREE(v, "SPARSE_VECTOR");
}

// A magnetic run with three sources (a COIL with load vector, a COIL without,
// a SUFCUR with load vector), two source variables and a circuit of one
// series and two supplies, for a model of 10 unknowns.
class LoadVectorFile : public SourcesTest {
 protected:
  // Positions count from 0, so the 9 in the first load vector is the last valid one.
  static constexpr int kUnknowns = 10;
  // The circuit data points at these arrays, so a read puts its values straight into the fixture.
  double series_r_[1] = {1.5}, series_l_[1] = {2.5};
  double supply_r_[4] = {1, 2, 3, 4}, supply_l_[4] = {5, 6, 7, 8};
  double own_r_[3] = {0.5, 0.0, -0.25};  // the series beside each source on its own current

  LoadVectorFile() {
    // Must come before the first coil() call, which sizes A_source from it.
    no_source_variables = 2;
    coil(1)->load_vector = sparse({0, 3, 9}, {1.0, -2.0, 0.5});
    field_sources.data[0]->field.external->A_source[0] = 0.25;
    field_sources.data[0]->field.external->A_source[1] = -0.75;
    coil(2);
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_SUFCUR;
    s->SERIES_NO = 7;
    s->index = 2;
    s->load_vector = sparse({4}, {3.0});
    field_sources.resistances = real_allocate(3, "field_sources.resistances");
    field_sources.inductance = real_allocate(9, "field_sources.inductance");
    for (int i = 0; i < 3; ++i) field_sources.resistances[i] = 0.1 * (i + 1);
    for (int i = 0; i < 9; ++i) field_sources.inductance[i] = i + 0.5;
    circuit.flag = 1;
    circuit.no_series = 1;
    circuit.no_power_supplies = 2;
    circuit.resistance = series_r_;
    circuit.inductance = series_l_;
    circuit.power_supply_resistance = supply_r_;
    circuit.power_supply_inductance = supply_l_;
    circuit.own_current_resistance = own_r_;
  }

  // Appends a coil without a load vector. Its index is read off the source count after
  // allocate_field_source has added the entry, so the first coil gets 0.
  _FIELD_SOURCE *coil(int series_no) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->SERIES_NO = series_no;
    s->index = field_sources.no_field_sources - 1;
    s->field.external = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    s->field.external->A_source = real_allocate(no_source_variables, "source->field.external->A_source");
    return s;
  }

  // What a later run holds before it reads the file back.
  void forget() {
    for (int i = 0; i < field_sources.no_field_sources; ++i) drop(&field_sources.data[i]->load_vector);
    FREE(&field_sources.data[0]->field.external->A_source, "A_source");
    FREE(&field_sources.resistances, "field_sources.resistances");
    FREE(&field_sources.inductance, "field_sources.inductance");
    // The circuit arrays are fixture members and cannot be freed. Zeroing them means that a value
    // found after the read came from the file.
    series_r_[0] = series_l_[0] = 0;
    for (double &x : supply_r_) x = 0;
    for (double &x : supply_l_) x = 0;
    for (double &x : own_r_) x = 0;
  }

  std::string file() const { return run_.path("load_vector"); }
  std::uintmax_t size() const { return std::filesystem::file_size(file()); }
};

TEST_F(LoadVectorFile, LayoutOfTheRecord) {
  output_load_vector(kUnknowns);
  // n; COIL: 3 ints + 3 positions + 3 values + 2 A_source; COIL without load
  // vector: 2 ints; SUFCUR: 3 ints + 1 position + 1 value; resistances 3,
  // inductance 9; circuit 1 + 1 + 4 + 4, and 1 x 3 beside the sources.
  const std::uintmax_t expected = 4 + (12 + 12 + 24 + 16) + 8 + (12 + 4 + 8) + 8 * 3 + 8 * 9 + 8 * 13;
  // With 4-byte integers and 8-byte doubles the sum is 4 + 64 + 8 + 24 + 24 + 72 + 104 = 300
  // bytes.
  EXPECT_EQ(size(), expected);
}

TEST_F(LoadVectorFile, RoundTripRestoresEverything) {
  output_load_vector(kUnknowns);
  forget();
  input_load_vector(kUnknowns);
  const SPARSE_VECTOR *v = field_sources.data[0]->load_vector;
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->count, 3);
  EXPECT_EQ(v->index[2], 9);
  EXPECT_EQ(v->values[1], -2.0);
  EXPECT_EQ(field_sources.data[0]->field.external->A_source[1], -0.75);
  // A source written without a load vector comes back with a null pointer, not with an empty
  // vector.
  EXPECT_EQ(field_sources.data[1]->load_vector, nullptr);
  ASSERT_NE(field_sources.data[2]->load_vector, nullptr);
  EXPECT_EQ(field_sources.data[2]->load_vector->values[0], 3.0);
  // 0.1 * 3 in double arithmetic is 0.30000000000000004, and the binary record must return it bit
  // for bit.
  EXPECT_EQ(field_sources.resistances[2], 0.30000000000000004);
  EXPECT_EQ(field_sources.inductance[8], 8.5);
  EXPECT_EQ(series_r_[0], 1.5);
  EXPECT_EQ(series_l_[0], 2.5);
  EXPECT_EQ(supply_r_[3], 4.0);
  EXPECT_EQ(supply_l_[0], 5.0);
  EXPECT_EQ(own_r_[2], -0.25);
  // A run that does not know its unknown count reads the file too.
  forget();
  input_load_vector();
  EXPECT_EQ(field_sources.data[0]->load_vector->count, 3);
}

TEST_F(LoadVectorFile, CoilMotionSourceWithoutLoadVectorGetsZeroPotentials) {
  calculation.coil_motion = 1;
  output_load_vector(kUnknowns);
  forget();
  input_load_vector(kUnknowns);
  // Source 1 is the coil without a load vector. It must still have a potential array after the
  // read, filled with zeros.
  ASSERT_NE(field_sources.data[1]->field.external->A_source, nullptr);
  EXPECT_EQ(field_sources.data[1]->field.external->A_source[1], 0.0);
}

TEST_F(LoadVectorFile, GivenPotentialMatrixOfElectrostaticRuns) {
  calculation.electro_static = 1;
  circuit.flag = 0;
  no_given_potentials = 2;
  // The fixture's array has 3 entries, one per source; two given potentials need a 2 x 2 matrix,
  // so it is replaced by one of 4.
  FREE(&field_sources.resistances, "field_sources.resistances");
  field_sources.resistances = real_allocate(4, "field_sources.resistances");
  for (int i = 0; i < 4; ++i) field_sources.resistances[i] = 10 + i;
  output_load_vector(kUnknowns);
  // The three sources take the same 64, 8 and 24 bytes as in a magnetic run; after them come only
  // the 4 matrix values, 132 bytes in all.
  EXPECT_EQ(size(), 4 + 64 + 8 + 24 + 8 * 4u);
  forget();
  input_load_vector(kUnknowns);
  EXPECT_EQ(field_sources.resistances[3], 13.0);
  // forget() released the inductance and this kind of record has none, so the read must not
  // allocate it.
  EXPECT_EQ(field_sources.inductance, nullptr);
}

TEST_F(LoadVectorFile, TemperatureStepsAreFoundByNumber) {
  calculation.electro_static = 1;
  calculation.TEMP_DEPEND = 1;
  circuit.flag = 0;
  ffile_open(ffile_load_vector, "w");
  for (int step = 1; step <= 3; ++step) {
    // Each record gets its own value, 101, 102 and 103, so the value read back tells which step
    // was found.
    field_sources.data[2]->load_vector->values[0] = 100.0 + step;
    output_load_vector_electrostatic_temp_depend(kUnknowns, step);
  }
  ffile_close(ffile_load_vector);
  input_load_vector(kUnknowns);  // does nothing in these runs
  EXPECT_EQ(field_sources.data[2]->load_vector->values[0], 103.0);
  ffile_open(ffile_load_vector, "r");
  // The value in memory is still 103 from the last write, so 102 can only come from the record of
  // step 2.
  input_load_vector_electrostatic_temp_depend(2, kUnknowns);
  EXPECT_EQ(field_sources.data[2]->load_vector->values[0], 102.0);
  input_load_vector_electrostatic_temp_depend(3, kUnknowns);
  EXPECT_EQ(field_sources.data[2]->load_vector->values[0], 103.0);
  EXPECT_EXIT(input_load_vector_electrostatic_temp_depend(4, kUnknowns), testing::ExitedWithCode(1),
              "holds no record of step 4");
  ffile_close(ffile_load_vector);
}

using LoadVectorFileDeath = LoadVectorFile;

// A file cut anywhere, at a record boundary or inside a value, stops the run.
TEST_F(LoadVectorFileDeath, CutFileIsAnError) {
  output_load_vector(kUnknowns);
  const std::uintmax_t whole = size();
  // The lengths 0 and 2 cut the unknown count, 4 ends right after it and 6 falls inside the first
  // integer of source 0. The sums stop after its integers, after its positions and, at 64, halfway
  // through its second A_source value. The rest cut the circuit data at the end.
  const std::uintmax_t lengths[] = {0, 2, 4, 6, 4 + 12, 4 + 12 + 12, 4 + 12 + 12 + 24 + 12, whole - 8 * 10,
                                    whole - 8 * 10 - 3, whole - 5, whole - 1};
  for (std::uintmax_t length : lengths) {
    SCOPED_TRACE(length);
    // The previous pass shortened the file, so it is written whole again before each cut. The read
    // runs in a child process and leaves the sources here untouched.
    output_load_vector(kUnknowns);
    std::filesystem::resize_file(file(), length);
    EXPECT_EXIT(input_load_vector(kUnknowns), testing::ExitedWithCode(1),
                "(load_vector ends inside a record|File load_vector is incorrect\\. Job is stopped)");
  }
}

TEST_F(LoadVectorFileDeath, FileOfAnotherModelIsAnError) {
  output_load_vector(kUnknowns);
  EXPECT_EXIT(input_load_vector(kUnknowns + 1), testing::ExitedWithCode(1),
              "written for 10 unknowns, the model has 11");
  {
    std::ofstream(file(), std::ios::binary | std::ios::app) << "x";
  }
  EXPECT_EXIT(input_load_vector(kUnknowns), testing::ExitedWithCode(1), "holds more than the sources of this run");
  // Writing afresh removes the appended byte, which would otherwise be a second error in the next
  // check.
  output_load_vector(kUnknowns);
  // Changed after the write, so the file still carries series 7 while the run now has 8.
  field_sources.data[2]->SERIES_NO = 8;
  EXPECT_EXIT(input_load_vector(kUnknowns), testing::ExitedWithCode(1),
              "\\*\\*\\*\\* File load_vector is incorrect\\. Job is stopped\\.\\. \\*\\*\\*\\*\\*\\*\\*");
}

TEST_F(LoadVectorFileDeath, PositionsAndCountsAreChecked) {
  // The writer stores the position unchecked; it is the reader that refuses it.
  field_sources.data[2]->load_vector->index[0] = kUnknowns;  // one past the last unknown
  output_load_vector(kUnknowns);
  EXPECT_EXIT(input_load_vector(kUnknowns), testing::ExitedWithCode(1), "position 10 outside the 10 unknowns");
  // A count larger than the file can hold is refused before anything is allocated.
  field_sources.data[2]->load_vector->index[0] = 4;
  output_load_vector(kUnknowns);
  {
    std::fstream f(file(), std::ios::binary | std::ios::in | std::ios::out);
    // Source 2 starts at byte 4 + 64 + 8 = 76, and its entry count is the third integer, at byte
    // 84.
    f.seekp(4 + 12 + 12 + 24 + 16 + 8 + 8);
    const int32_t huge = 1 << 30;
    f.write(reinterpret_cast<const char *>(&huge), sizeof huge);
  }
  // No unknown count is passed, so the limit can only come from the size of the file.
  EXPECT_EXIT(input_load_vector(), testing::ExitedWithCode(1), "a load vector of 1073741824 entries does not fit");
}

}  // namespace
