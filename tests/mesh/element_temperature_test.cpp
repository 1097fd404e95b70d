// Element temperatures: the elements that need one, their links to the pairs
// of element or material data, the conductivity at an element's temperature,
// and the result file "temperature" written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/time_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "elements/element_types.h"
#include "input/element_controls.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "mesh/temperature_file.h"
#include "temperature/t_depend_sigma_reader.h"
#include "temperature/temperature_data.h"
#include "mesh_test_support.h"
#include "test_support.h"

namespace {

// Points the global material and element lists at arrays held by the fixture. A test builds a mesh
// with Mesh, writes temperature data with Temperatures and reads property tables with Tables.
// set_temperature_data then links the elements to the data, set_temperature_at_a_time brings it to
// a moment, and set_t_depend_sigma_curves must follow Tables before a property is evaluated at an
// element's temperature. TearDown detaches the globals before the arrays go.
class ElementTemperature : public ::testing::Test {
 protected:
  void SetUp() override {
    calculation = {};
    calculation.TEMP_DEPEND = 1;
    frelease = 12.0;
    // Material 1: conductivity from table 5; 2: none; 3: permittivity from table 6.
    sigma_.set_value(1.0);
    eps_.set_value(EPS0);
    materials_[0] = {};
    materials_[0].id = 1;
    materials_[0].sigma = &sigma_;
    materials_[0].flags2 = 1u << MAT_FLAG2_T_DEPEND_SHIFT;
    materials_[0].t_depend_sigma = &ref_[0];
    materials_[1] = {};
    materials_[1].id = 2;
    materials_[2] = {};
    materials_[2].id = 3;
    materials_[2].eps = &eps_;
    materials_[2].flags2 = 2u << MAT_FLAG2_T_DEPEND_SHIFT;
    materials_[2].t_depend_sigma = &ref_[1];
    // A reference starts with its table number and no table; set_t_depend_sigma_curves makes the
    // link once the tables are read.
    ref_[0] = {5, nullptr};
    ref_[1] = {6, nullptr};
    mat_properties = materials_;
    no_mat_properties = 3;
  }
  void TearDown() override {
    free_element_temperatures();
    free_t_depend_sigma_tables();
    mat_properties = nullptr;
    no_mat_properties = 0;
    v_elements = nullptr;
    no_v_elements = 0;
  }
  // Elements numbered as given, of the given material positions.
  void Mesh(const std::vector<int> &numbers, const std::vector<int> &material) {
    // Replaces earlier elements, so pointers to them do not survive a second call; the new ones
    // start with a null temperature.
    elements_.assign(numbers.size(), _V_ELEMENT{});
    for (size_t i = 0; i < numbers.size(); i++) {
      elements_[i].number = numbers[i];
      elements_[i].material = &materials_[material[i]];
    }
    v_elements = elements_.data();
    no_v_elements = static_cast<int>(elements_.size());
  }
  void Temperatures(const std::string &text) { qvtest::write_text(run_.path("temperature.dat"), text); }
  void Tables(const std::string &text) {
    qvtest::write_text(run_.path("input"), text);
    ffile_control_input->line_count = 0;
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
    read_Temperature_Dependent_Sigma();
    ffile_close(ffile_control_input);
  }

  qvtest::RunDirectory run_;
  _LinearProperty sigma_{}, eps_{};
  _TemperatureDependentSigma ref_[2];
  _MAT_PROPERTY materials_[3];
  std::vector<_V_ELEMENT> elements_;
};
using ElementTemperatureDeath = ElementTemperature;

// Six values follow in this order: "1 0 2 0 0 0" is one time row, data by element number (TYPE 1
// is by material number) and two entries per row.
const char *const kHeader = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n";

TEST_F(ElementTemperature, MaterialDataLinkElementsWhateverTheirNumberOrder) {
  // Numbers that do not ascend in element order; element 10 needs none.
  Mesh({40, 10, 30, 20, 50}, {0, 1, 2, 0, 2});
  EXPECT_EQ(set_temperature_elements(no_v_elements, v_elements), 4);
  // The materials are listed as 3 then 1, so entries must be matched by number, not by position.
  Temperatures(std::string(kHeader) + "2 1 2 0 0 0\n3 1\n0 300 100\n10 400 150\n");
  set_temperature_data(no_v_elements, v_elements, 0, nullptr);
  initialize_temperature();
  // Time 2 is a fifth of the way from 0 to 10: material 1 gets 100 + 0.2 * 50 = 110, material 3
  // gets 300 + 0.2 * 100 = 320.
  set_temperature_at_a_time(2.0);
  const double expected[5] = {110.0, 0.0, 320.0, 110.0, 320.0};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(elements_[i].number);
    if (i == 1) {
      EXPECT_EQ(elements_[i].temperature, nullptr);
      continue;
    }
    EXPECT_DOUBLE_EQ(get_temperature_in_v_element(&elements_[i]), expected[i]);
    // The previous values are still those of the first row: 300 for material 3 (i = 2 and 4), 100
    // for material 1 (i = 0 and 3).
    EXPECT_DOUBLE_EQ(get_temperature_in_v_element_at_a_pre_time(&elements_[i]), i % 2 == 0 && i != 0 ? 300.0 : 100.0);
  }
  // Electrostatic runs count only the dependence field, and so do the others
  // here: no element has a temperature-dependent magnetic law.
  calculation.electro_static = 1;
  EXPECT_EQ(set_temperature_elements(no_v_elements, v_elements), 4);
}

TEST_F(ElementTemperature, ConductivityAndPermittivityAtTheElementTemperature) {
  Mesh({1, 2}, {0, 2});
  Temperatures(std::string(kHeader) + "1 0 2 0 0 0\n1 2\n0 50 150\n");
  // Element 1 at 50 is halfway along table 5, between 100 and 50, which gives 75. Element 2 at 150
  // is halfway along table 6, between 2 and 4, which gives the factor 3 on EPS0.
  Tables("2\n5 2 0\n0 100\n100 50\n6 2 0\n100 2\n200 4\n");
  set_temperature_data(no_v_elements, v_elements, 0, nullptr);
  set_temperature_at_a_time(0.0);
  set_t_depend_sigma_curves();
  _LinearProperty local{};
  const _LinearProperty *s = element_conductivity(&elements_[0], &local);
  // The value goes into the caller's property, so elements that share a material can differ
  // without changing it.
  EXPECT_EQ(s, &local);
  EXPECT_DOUBLE_EQ(s->value(), 75.0);
  EXPECT_DOUBLE_EQ(sigma_.value(), 1.0);  // the material is left alone
  EXPECT_EQ(element_conductivity(&elements_[1], &local), nullptr);  // no conductor
  const _LinearProperty *e = element_permittivity(&elements_[1], &local);
  EXPECT_EQ(e, &local);
  EXPECT_DOUBLE_EQ(e->value(), 3.0 * EPS0);
  EXPECT_DOUBLE_EQ(eps_.value(), EPS0);
  EXPECT_EQ(element_permittivity(&elements_[0], &local), nullptr);  // no permittivity
  // Unlike element_conductivity, this call overwrites the material's property. The 50 it returns
  // matches the element's temperature, not the new conductivity of 75.
  EXPECT_DOUBLE_EQ(get_t_depend_sigma_at_a_temp(&elements_[0]), 50.0);
  EXPECT_DOUBLE_EQ(sigma_.value(), 75.0);
  get_t_depend_sigma_at_a_temp(&elements_[1]);
  EXPECT_DOUBLE_EQ(eps_.value(), 3.0 * EPS0);
  // The previous-step value goes into the given property only (here the
  // previous temperatures are the start ones).
  _LinearProperty previous{};
  // The call above left 75 here; without the reset the last check could not tell an untouched
  // material from a rewritten one.
  sigma_.set_value(1.0);
  get_t_depend_sigma_at_a_temp_at_a_pre_time(&elements_[0], previous);
  EXPECT_DOUBLE_EQ(previous.value(), 75.0);
  EXPECT_DOUBLE_EQ(sigma_.value(), 1.0);
  // One reference linked alone: table 6, the permittivity's.
  _TemperatureDependentSigma reference{6, nullptr};
  set_t_depend_sigma_curve_pointer(&reference);
  EXPECT_EQ(reference.table, ref_[1].table);
  // Two null pointers would pass the comparison above as well.
  EXPECT_NE(reference.table, nullptr);
  // With the dependence off, the material keeps its value and the element functions return the
  // material's own property instead of filling local.
  calculation.TEMP_DEPEND = 0;
  sigma_.set_value(1.0);
  get_t_depend_sigma_at_a_temp(&elements_[0]);
  EXPECT_DOUBLE_EQ(sigma_.value(), 1.0);
  EXPECT_EQ(element_conductivity(&elements_[0], &local), &sigma_);
  EXPECT_EQ(element_permittivity(&elements_[1], &local), &eps_);
}

TEST_F(ElementTemperature, ResultFileLayoutAndReadBack) {
  // 25 listed elements (numbers 101 ..) between two that need none.
  std::vector<int> numbers, material;
  for (int k = 0; k < 27; k++) {
    numbers.push_back(100 + k);
    // Position 1 is the material without dependence, so elements 100 and 126 must not appear in
    // the file.
    material.push_back(k == 0 || k == 26 ? 1 : 0);
  }
  Mesh(numbers, material);
  Tables("2\n5 2 0\n0 100\n100 50\n6 2 0\n100 2\n200 4\n");
  std::string ids, row;
  for (int k = 1; k <= 25; k++) ids += std::to_string(100 + k) + " ", row += " " + std::to_string(k);
  Temperatures(std::string(kHeader) + "1 0 25 0 0 0\n" + ids + "\n0" + row + "\n");
  set_temperature_data(no_v_elements, v_elements, 0, nullptr);
  set_temperature_at_a_time(0.0);
  time_controls.total_steps = 2;
  time_controls.time = 0.0;
  // Opening at time 0 accounts for the first of the three rows; the two writes in the loop add the
  // others.
  open_temperature_file(1);
  for (int s = 1; s <= 2; s++) {
    time_controls.time = 0.5 * s;
    // The increments add up: 1 after the first step, 1 + 2 = 3 after the second. These are the
    // shifts expected on reading back.
    for (int k = 1; k <= 25; k++) elements_[k].temperature[0] += s;
    write_temperature_file();
  }
  close_temperature_file();
  const std::string text = qvtest::read_text(run_.path("temperature"));
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // One line of counts, three of element numbers, then three rows of three lines. The 25 values
  // wrap as 10, 10 and 5, and the first line of each group has one more leading column, blank
  // above the element numbers.
  ASSERT_EQ(lines.size(), 1u + 3u + 3u * 3u);
  EXPECT_EQ(lines[0], "3 25 0");
  EXPECT_EQ(lines[1].size(), 16u * 11u);
  EXPECT_EQ(lines[1].substr(0, 32), std::string(16, ' ') + "             101");
  EXPECT_EQ(lines[3].size(), 16u * 5u);
  EXPECT_EQ(lines[4].size(), 16u * 11u);
  EXPECT_EQ(lines[5].size(), 16u * 10u);
  EXPECT_EQ(lines[6].size(), 16u * 5u);
  // Read back into a fresh table: each row is the temperatures at its time.
  free_temperature_data();
  // These pointers led into the table just freed, so they are cleared before the reader links the
  // elements again.
  for (_V_ELEMENT &e : elements_) e.temperature = nullptr;
  read_temperature_file_for_post_processing();
  // The last case is midway between the rows at 0.5 and 1.0, so its shift is (1 + 3) / 2 = 2.
  struct Case {
    double t, shift;
  } cases[] = {{0.0, 0.0}, {0.5, 1.0}, {1.0, 3.0}, {0.75, 2.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    set_temperature_at_a_time(c.t);
    for (int k = 1; k <= 25; k++) EXPECT_NEAR(get_temperature_in_v_element(&elements_[k]), k + c.shift, 1e-7);
  }
}

TEST_F(ElementTemperature, NodeTemperaturesOfTheBulkData) {
  meshtest::ensure_element_types();
  _V_ELEMENT_TYPE *tet = nullptr;
  for (unsigned id = 0; id < 64 && tet == nullptr; id++) {
    _V_ELEMENT_TYPE *t = get_v_element_type_of_id(id);
    if (t != nullptr && t->no_nodes == 4) tet = t;
  }
  ASSERT_NE(tet, nullptr);
  // One tetrahedron of material 1 with nodes 1 to 4 at 10, 20, 30, 40.
  _NODE nodes[4] = {};
  _NODE *corners[4];
  for (int k = 0; k < 4; k++) nodes[k].number = k + 1, corners[k] = &nodes[k];
  Mesh({7}, {0});
  elements_[0].type = tet;
  elements_[0].nodes = corners;
  std::string bdf = "CTETRA         7       1       1       2       3       4\n";
  // Fields are eight columns wide, so this padding fits only one-digit node numbers and two-digit
  // temperatures. The falling order makes the reader match nodes by number.
  for (int k = 4; k >= 1; k--) bdf += "TEMP           1       " + std::to_string(k) + "    " + std::to_string(10 * k) + ".0\n";
  qvtest::write_text(run_.path("temperature.bdf"), bdf);
  set_temperature_data(1, elements_.data(), 4, nodes);
  // Type 2 is data by node, beside 0 by element and 1 by material.
  EXPECT_EQ(temperature_data->type, 2);
  for (int k = 0; k < 4; k++) EXPECT_EQ(node_temperature(&nodes[k], 0), 10.0 * (k + 1));
  // A linear field: its value at the centre, and the mean over the Gauss points.
  for (int gauss : {0, 1}) {
    use_mat_property_at_gauss_points = gauss;
    EXPECT_NEAR(get_temperature_in_v_element(&elements_[0]), 25.0, 1e-12);
    EXPECT_NEAR(get_temperature_in_v_element_at_a_pre_time(&elements_[0]), 25.0, 1e-12);
  }
  // The switch is global and TearDown leaves it alone, so it is put back for later tests.
  use_mat_property_at_gauss_points = 0;
}

TEST_F(ElementTemperatureDeath, MissingEntriesStopTheRun) {
  Mesh({4, 7}, {0, 2});
  Temperatures(std::string(kHeader) + "1 0 2 0 0 0\n4 8\n0 1 2\n");
  EXPECT_EXIT(set_temperature_data(no_v_elements, v_elements, 0, nullptr), ::testing::ExitedWithCode(1),
              "Temperature data for element No\\. 7 is not found");
  // Data by material with material 1 alone: element 4 is served, element 7 of material 3 is not.
  Temperatures(std::string(kHeader) + "1 1 1 0 0 0\n1\n0 1\n");
  EXPECT_EXIT(set_temperature_data(no_v_elements, v_elements, 0, nullptr), ::testing::ExitedWithCode(1),
              "Temperature data for material No\\. 3 \\(element No\\. 7\\) is not found");
  // The block runs in a child process, so the table read there does not stay in this one. It holds
  // only table 9, while material 1 refers to table 5.
  EXPECT_EXIT(
      {
        Tables("1\n9 2 0\n0 1\n1 1\n");
        set_t_depend_sigma_curves();
      },
      ::testing::ExitedWithCode(1), "Temparature_Dependent_sigma_curve No\\. 5 is not found");
}

}  // namespace
