// The magnetic result file: element and node data sets, the modes of the
// MAGNETIC switch and the coil-source field.
#include "post/magnetic_output.h"

#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "post/formats/output_file_type.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

const double B0[3] = {0.3, -0.4, 1.2};  // |B0| = 1.3

// The reaction field of the elements: uniform B0 in the total-potential
// region 0 (the whole field there), zero in the reduced region.
void reaction_field(_V_ELEMENT *e, double, double, double, double B[3]) {
  const int region = (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
  for (int k = 0; k < 3; ++k) B[k] = region == 0 ? B0[k] : 0.0;
}

// A uniform coil source: unit-amplitude field B0 / 2 everywhere.
int source_evaluations = 0;
void uniform_source(_EXTERNAL_FIELD *, double[3], double B[3]) {
  ++source_evaluations;
  for (int k = 0; k < 3; ++k) B[k] = B0[k] / 2;
}

// Two air hexahedra sharing a face (nodes 1..12); element 2 in region
// `second_region`; a COIL source of amplitude 2 on side 1; a third element
// of a material without output flag on nodes 7..12 and 13..14.
struct AirModel {
  _NODE n[12] = {};
  _NODE *l1[8], *l2[8];
  _MAT_PROPERTY air{};
  _V_ELEMENT e[2] = {};
  double centres[2][3] = {{0.25, 0.125, 0.05}, {0.75, 0.125, 0.05}};
  _EXTERNAL_FIELD coil{};
  _FIELD_SOURCE source{};
  _FIELD_SOURCE *table[1] = {&source};
  AirModel(int first_region, int second_region) {
    set_v_element_types_of_orders(1, 1, 0);
    for (int i = 0; i < 12; ++i) n[i].number = i + 1;
    const int ids[2][8] = {{1, 2, 5, 4, 7, 8, 11, 10}, {2, 3, 6, 5, 8, 9, 12, 11}};
    _NODE **lists[2] = {l1, l2};
    const int regions[2] = {first_region, second_region};
    air.flags = MAT_FLAG_OUTPUT;
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 8; ++j) lists[k][j] = &n[ids[k][j] - 1];
      e[k].number = 100 + k;
      e[k].type = HEXA_N8E12;
      e[k].nodes = lists[k];
      e[k].material = &air;
      e[k].volume = 0.0125;
      e[k].centre = centres[k];
      e[k].flags = static_cast<uint8_t>(regions[k] << V_ELEMENT_FLAG_REGION_SHIFT);
    }
    nodes = n;
    no_nodes = 12;
    v_elements = e;
    no_v_elements = 2;
    coil.potential = 1;
    source.type = 0;
    source.amplitude = 2.0;
    source.field.external = &coil;
    field_sources.no_field_sources = 1;
    field_sources.data = table;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.NODE_OUT = 1;
    post_file_out.MAGNETIC = 1;
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    set_output_file_type();
    post_field_evaluators = {};
    post_field_evaluators.B_in_a_v_element = reaction_field;
    post_field_evaluators.B_source_field_at_a_point = uniform_source;
    source_evaluations = 0;
    reset_time = 1;  // no cached source field of an earlier model
  }
  ~AirModel() {
    reset_time = 0;
    free_external_source_B();
    field_sources.no_field_sources = 0;
    field_sources.data = nullptr;
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_field_evaluators = {};
    post_file_out = _POST_FILE_OUT{};
    calculation = CALCULATION{};
  }
  std::string write(double time) {
    char buffer[8192] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    output_magnetic_file(f, 1, time);
    fclose(f);
    return buffer;
  }
};

const char *const b0_row = "  3.00000e-01 -4.00000e-01  1.20000e+00  1.30000e+00\n";

std::string expected(const std::string &nodes_listed) {
  std::string s = "STEP    (2I5,E11.0)\n    1    1  0.000e+00\nEVAL   1(I8,6E13.0)\n";
  s += std::string("     100") + b0_row + "     101" + b0_row + "      -1\nSTRE   1(I8,6E13.0)\n";
  return s + nodes_listed + "      -1\n";
}

std::string all_nodes() {
  std::string s;
  char number[16];
  for (int i = 1; i <= 12; ++i) {
    snprintf(number, sizeof number, "%8d", i);
    s += number;
    s += b0_row;
  }
  return s;
}

}  // namespace

// Air only: the total-potential region computes B0 itself, the reduced
// region gets it from the coil source; every element and node shows B0.
TEST(MagneticFile, UniformFieldEverywhere) {
  AirModel model(0, 1);
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  EXPECT_EQ(model.write(0.0), expected(all_nodes()));
  // The unit field is computed once per reduced-region centre and node.
  EXPECT_EQ(source_evaluations, 1 + 8);
  reset_time = 0;
  model.write(0.0);
  EXPECT_EQ(source_evaluations, 1 + 8);  // the same time reuses the cached fields
  model.write(1.0);
  EXPECT_EQ(source_evaluations, 1 + 1 + 8);  // a new time: centres again, node unit fields kept
}

TEST(MagneticFile, SourceFieldAloneAndReactionField) {
  {
    AirModel model(1, 1);
    post_file_out.MAGNETIC = 2;  // the coil field alone
    EXPECT_EQ(model.write(0.0), expected(all_nodes()));
  }
  {
    AirModel model(0, 0);
    post_file_out.MAGNETIC = -1;  // minus the sources of the other side (1)
    model.source.amplitude = 1.0;
    const std::string text = model.write(0.0);
    EXPECT_NE(text.find("     100  1.50000e-01 -2.00000e-01  6.00000e-01  6.50000e-01\n"), std::string::npos) << text;
  }
}

TEST(MagneticFile, CommaFormAndNodesOfOutputElementsOnly) {
  {
    AirModel model(0, 0);
    post_file_out.MAGNETIC = 3;
    EXPECT_EQ(model.write(0.5),
              "Time,  5.00000e-01\nNo,Prop.No,X(m),Y(m),Z(m),Bx(T),By(T),Bz(T),|B|(T),\n"
              "     100,        0,  2.50000e-01,  1.25000e-01,  5.00000e-02,  3.00000e-01, -4.00000e-01,  "
              "1.20000e+00,  1.30000e+00,\n"
              "     101,        0,  7.50000e-01,  1.25000e-01,  5.00000e-02,  3.00000e-01, -4.00000e-01,  "
              "1.20000e+00,  1.30000e+00,\n\n");
  }
  {
    AirModel model(0, 0);
    model.e[1].material = nullptr;  // element 101 is not written, nor are nodes 3, 6, 9, 12
    const std::string text = model.write(0.0);
    EXPECT_EQ(text.find("     101"), std::string::npos);
    EXPECT_EQ(text.find("\n       3  "), std::string::npos);
    EXPECT_NE(text.find("\n       2  "), std::string::npos);
  }
}

TEST(MagneticFile, MissingEvaluatorsAreNamed) {
  AirModel model(0, 1);
  post_field_evaluators.B_source_field_at_a_point = nullptr;
  EXPECT_STREQ(magnetic_output_missing(), "coil-source flux density");
  post_field_evaluators.B_in_a_v_element = nullptr;
  EXPECT_STREQ(magnetic_output_missing(), "flux density in elements");
  post_file_out.MAGNETIC = 2;
  EXPECT_STREQ(magnetic_output_missing(), "coil-source flux density");
}
