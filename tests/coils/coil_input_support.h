// Fixture of the COIL reader tests: a scratch run directory with the check
// file open, a control input to read and the reader's run-wide settings reset.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/cyclic.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "sources/field_sources.h"
#include "test_support.h"

namespace coil_test {

inline void reset_coil_settings() {
  coil_input_coordinate = &GLOBAL_COORD;
  LINE_APP_LIMIT = 1000.0;
  integral_method = 0;
  distance_for_judgement = 1e-4;
  distance_for_judgement2 = 1e-8;
}

class CoilInput : public ::testing::Test {
 public:
  CoilInput() { reset_coil_settings(); }
  ~CoilInput() override {
    for (_EXTERNAL_FIELD *r : records_) {
      free_coil_data(r);
      FREE(&r, "external_field");
    }
    if (ffile_control_input && ffile_control_input->fp) ffile_close(ffile_control_input);
    reset_coil_settings();
  }

  void Input(const std::string &text) {
    qvtest::write_text(run_.path("input"), text);
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
  }

  // A zeroed COIL record of n elements, as the SOURCE reader hands it over.
  _EXTERNAL_FIELD *Record(int n) {
    auto *r = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    r->no_elements = n;
    r->potential = 1;
    records_.push_back(r);
    return r;
  }

  // Reads one COIL body of n elements from the input.
  _EXTERNAL_FIELD *Read(int n) {
    _EXTERNAL_FIELD *r = Record(n);
    read_coil_data(r);
    return r;
  }

  std::string Check() const { return run_.check_text(); }

  qvtest::RunDirectory run_;
  std::vector<_EXTERNAL_FIELD *> records_;
};

}  // namespace coil_test
