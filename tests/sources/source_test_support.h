// Fixture of the field-source tests: a scratch run directory with the file
// table and the check file open, empty source and time tables and default
// run settings; helpers to give the run a control input.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "test_support.h"

namespace qvtest {

inline void reset_source_globals() {
  clear_field_sources();
  clear_time_evolutions();
  calculation = CALCULATION{};
  number_of_meshes = 0;
  circuit = _CIRCUIT{};
  omega_control = nullptr;
  frelease = 0.0;
  no_source_variables = 0;
  no_given_potentials = 0;
  region_multi = region_parallel = 1.0;
  PSIM_coupling_simulation = 0;
  post_file_out = _POST_FILE_OUT{};
  coil_data_reader = refuse_coil_element_cards;
}

// Appends a source of the given type and series to the table.
inline _FIELD_SOURCE *append_source(int type, int series_no) {
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = type;
  s->SERIES_NO = series_no;
  s->index = field_sources.no_field_sources - 1;
  return s;
}

class SourcesTest : public ::testing::Test {
 protected:
  SourcesTest() { reset_source_globals(); }
  ~SourcesTest() override {
    if (ffile_control_input) ffile_close(ffile_control_input);
    reset_source_globals();
  }

  // Writes the control input and opens it for reading.
  void Input(const std::string &text) {
    write_text(run_.path("input"), text);
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
  }

  std::string Check() const { return run_.check_text(); }

  RunDirectory run_;
};

// Two volume materials for the conductor-source readers: 2 conducts
// (1e6 S/m), 3 does not.
class ConductorMaterialsTest : public SourcesTest {
 protected:
  ConductorMaterialsTest() {
    materials_[0].id = 2;
    materials_[0].sigma = CALLOC_T<_LinearProperty>(1, "mat_property->sigma");
    read_anisotropy(materials_[0].sigma, 1.0e6);
    materials_[0].flags = MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION | MAT_FLAG_OUTPUT;
    materials_[1].id = 3;
    mat_properties = materials_;
    no_mat_properties = 2;
  }
  ~ConductorMaterialsTest() override {
    clear_field_sources();
    for (_MAT_PROPERTY &m : materials_) FREE(&m.sigma, "mat_property->sigma");
    mat_properties = nullptr;
    no_mat_properties = 0;
  }
  _MAT_PROPERTY materials_[2] = {};
};

}  // namespace qvtest
