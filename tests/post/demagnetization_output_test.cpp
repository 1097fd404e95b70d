// The interval maxima of the demagnetization values: kept per magnet element
// of an output material above their reset values, written once, then reset.
#include "post/demagnetization_output.h"

#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "test_support.h"

namespace {

// The element values given to the step: element 1 (0, 0, 1.2), others zeros.
void given_magnetization(_V_ELEMENT *e, double m[4]) {
  m[0] = m[1] = m[3] = 0.0;
  m[2] = e->number == 1 ? 1.2 : 0.0;
}

TEST(DemagnetizationOutput, IntervalMaximaAboveTheResetValues) {
  qvtest::RunDirectory run;
  set_v_element_types_of_orders(1, 1, 0);
  _NODE n[4] = {};
  _NODE *list[4] = {&n[0], &n[1], &n[2], &n[3]};
  _MAT_PROPERTY magnet{}, iron{};
  magnet.flags = MAT_FLAG_OUTPUT | MAT_FLAG_MAGNETIC;
  magnet.source_type = 2;
  iron.flags = MAT_FLAG_OUTPUT | MAT_FLAG_MAGNETIC;
  _V_ELEMENT e[3] = {};
  for (int k = 0; k < 3; ++k) {
    e[k].number = k + 1;
    e[k].type = TETRA_N4E6;
    e[k].nodes = list;
    e[k].material = k < 2 ? &magnet : &iron;
  }
  v_elements = e;
  no_v_elements = 3;
  post_data_file = 2;
  post_file_out = _POST_FILE_OUT{};
  post_file_out.ELEM_OUT = 1;
  post_file_out.MAGNETIZATION = 2;
  calculation = CALCULATION{};
  set_output_file_type();
  calculate_demagnetization_a_step(given_magnetization);
  calculate_demagnetization_a_step(given_magnetization);
  // A ratio of 0 never replaces the reset 1e-30; the knee value 1.2 is kept.
  EXPECT_EQ(demagnetization.ratio[0], 1e-30);
  EXPECT_EQ(demagnetization.knee[0], 1.2);
  EXPECT_EQ(demagnetization.knee[1], 0.0);
  const std::string path = run.path("demag");
  FILE *f = fopen(path.c_str(), "w");
  output_demagnetization_file(f, 3, 0.5);
  fclose(f);
  const std::string text = qvtest::read_text(path);
  // Elements 1 and 2 (magnets) are written, element 3 (iron) is not.
  EXPECT_NE(text.find("       1  1.00000e-30  1.00000e-30  1.20000e+00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       2  1.00000e-30  1.00000e-30  0.00000e+00\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n       3 "), std::string::npos) << text;
  // After the output every entry is back at its reset value.
  EXPECT_EQ(demagnetization.knee[0], 0.0);
  EXPECT_EQ(demagnetization.permeance[0], 1e-30);
  clear_demagnetization();
  EXPECT_EQ(demagnetization.ratio, nullptr);
  v_elements = nullptr;
  no_v_elements = 0;
}

}  // namespace
