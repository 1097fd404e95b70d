// A scratch run directory with the file table open, the material tables and
// the analysis kind reset, and control input fragments read from "input".
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "materials/b_h_curve.h"
#include "materials/bh_curve_reader.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "materials/material_services.h"
#include "test_support.h"

namespace qvtest {

inline void reset_material_state() {
  calculation = {};
  mat_properties = nullptr;
  no_mat_properties = 0;
  smat_properties = nullptr;
  no_smat_properties = 0;
  b_h_curves = nullptr;
  no_b_h_curves = 0;
  no_b_h_curves2D = 0;
  no_b_h_magnet_curves = 0;
  no_T_dependent_B_H_curves = 0;
  no_T_depend_b_h_magnet_curves = 0;
  extend_total_potential_region_switch = 0;
  impedance_boundary_condition = 0;
  use_gap_element = 0;
  use_thin_conductor = 0;
  J_A_flag = 0;
  PlayModelFlag = 0;
  ANISOTROPIC2D = 0;
  Phi_gauge = 1;
  nodal_force_option = 0;
  thin_element_calculation = 0.0;
  post_file_out = {};
  coordinates = nullptr;
  no_coordinates = 0;
  get_release("r9.8");
}

class MaterialsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_material_state(); }
  void TearDown() override {
    coordinates = nullptr;
    no_coordinates = 0;
  }

  // Makes the text the control input and opens it at its start.
  void Input(const std::string &text) {
    if (ffile_control_input->fp) ffile_close(ffile_control_input);
    write_text(run_.path("input"), text);
    ffile_control_input->line_count = 0;
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
  }

  std::string CheckText() { return run_.check_text(); }

  RunDirectory run_;
};

}  // namespace qvtest
