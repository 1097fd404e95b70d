#include <vector>

#include <gtest/gtest.h>

#include "coils/coil_source_matrices.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

// Three tetrahedra in a row: the first in the total region; the second, in a
// reduced region, shares one node with it; the third shares nodes only with
// the second.
class TotalRegion : public ::testing::Test {
 public:
  TotalRegion() : nodes_(9), elements_(3) {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
    for (int j = 0; j < 9; ++j) nodes_[j].x = j;
    links_ = {{0, 1, 2, 3}, {3, 4, 5, 6}, {4, 5, 6, 7}};
    for (int e = 0; e < 3; ++e) {
      for (int j : links_[e]) ptr_[e].push_back(&nodes_[j]);
      elements_[e].type = TETRA_N4E6;
      elements_[e].nodes = ptr_[e].data();
      elements_[e].flags = static_cast<uint8_t>((e == 0 ? 0 : 1) << V_ELEMENT_FLAG_REGION_SHIFT);
    }
    nodes = nodes_.data();
    no_nodes = 9;
    v_elements = elements_.data();
    no_v_elements = 3;
    nodes_[8].state = NODE_STATE_TOTAL_REGION;  // an old mark
  }
  ~TotalRegion() override {
    nodes = nullptr;
    v_elements = nullptr;
    input_s_elements = nullptr;
    no_nodes = no_v_elements = no_input_s_elements = no_thin_conductor_elements = 0;
    extend_total_potential_region_switch = 0;
  }
  int Region(int e) const { return (elements_[e].flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }
  std::vector<int> Marked() const {
    std::vector<int> m;
    for (int j = 0; j < 9; ++j)
      if (nodes_[j].state & NODE_STATE_TOTAL_REGION) m.push_back(j);
    return m;
  }
  std::vector<_NODE> nodes_;
  std::vector<_V_ELEMENT> elements_;
  std::vector<std::vector<int>> links_;
  std::vector<_NODE *> ptr_[3];
};

TEST_F(TotalRegion, NothingMovesWithoutACause) {
  extend_total_potential_region_switch = 0;
  extend_total_potential_region();
  EXPECT_EQ(Region(0), 0);
  EXPECT_EQ(Region(1), 1);
  EXPECT_EQ(Region(2), 1);
  EXPECT_TRUE(Marked().empty());
}

TEST_F(TotalRegion, OneLayerJoinsTheTotalRegion) {
  extend_total_potential_region_switch = 1;
  extend_total_potential_region();
  EXPECT_EQ(Region(1), 0);  // shares node 3 only
  EXPECT_EQ(Region(2), 1);  // two layers away
  EXPECT_EQ(Marked(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(TotalRegion, ThinConductorsPullTheirNeighboursIn) {
  _NODE *tri[3] = {&nodes_[7], &nodes_[8], &nodes_[8]};
  _S_ELEMENT s{};
  s.type = TRIANGLE_N3E3;
  s.nodes = tri;
  s.property_type = S_ELEMENT_THIN_CONDUCTOR;
  input_s_elements = &s;
  no_input_s_elements = 1;
  no_thin_conductor_elements = 1;
  extend_total_potential_region();
  EXPECT_EQ(Region(1), 1);
  EXPECT_EQ(Region(2), 0);
  EXPECT_EQ(Marked(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));  // the thin conductor keeps its marks
}

class SourceRates : public ::testing::Test {
 public:
  ~SourceRates() override {
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      _FIELD_SOURCE *s = field_sources.data[i];
      if (s->type == SOURCE_COIL) FREE(&s->field.external->A_source, "A_source");
    }
    clear_field_sources();
    clear_time_evolutions();
    free_time_derivative_of_field_sources();
  }
  _FIELD_SOURCE *Coil(double a0, double a1, _TIME_EVOLUTION *e, short in_circuit) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->field.external = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    s->field.external->A_source = real_allocate(2, "A_source");
    s->field.external->A_source[0] = a0;
    s->field.external->A_source[1] = a1;
    s->time_evolution = e;
    s->in_circuit = in_circuit;
    return s;
  }
};

TEST_F(SourceRates, TimeDerivativeOfTheSourcePotentials) {
  _TIME_EVOLUTION *ramp = allocate_time_evolution();
  ramp->type = TIME_EVOLUTION_WAVE_FORM;
  ramp->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave_form");
  ramp->form.wave_form->C1 = 3.0;  // f = 3 t
  _FIELD_SOURCE *a = Coil(1.0, 2.0, ramp, 0);
  _FIELD_SOURCE *b = Coil(10.0, 20.0, ramp, 1);     // driven by a circuit
  _FIELD_SOURCE *c = Coil(100.0, 200.0, nullptr, 0);  // no time function
  set_time_derivative_of_field_sources(0.5, 2);
  EXPECT_DOUBLE_EQ(a->amplitude_rate, 3.0);
  EXPECT_EQ(b->amplitude_rate, 0.0);
  EXPECT_EQ(c->amplitude_rate, 0.0);
  EXPECT_DOUBLE_EQ(A_source_time_derivative[0], 3.0);
  EXPECT_DOUBLE_EQ(A_source_time_derivative[1], 6.0);
  // Two stored steps: difference quotient; equal steps give zero; a longer
  // request grows the array.
  std::vector<double> s0 = {1, 2, 3, 4}, s1 = {1, 4, 3, 0};
  double *steps[2] = {s0.data(), s1.data()};
  EXPECT_EQ(get_time_derivative_of_field_sources(steps, 0.5, 4), 0.5);
  EXPECT_EQ(A_source_time_derivative[0], 0.0);
  EXPECT_EQ(A_source_time_derivative[1], 4.0);
  EXPECT_EQ(A_source_time_derivative[3], -8.0);
  steps[1] = s0.data();
  get_time_derivative_of_field_sources(steps, 0.1, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(A_source_time_derivative[k], 0.0);
}

}  // namespace
