/*
 * Reads SOURCE sections with given potentials, charges, temperatures and heat inputs, and checks
 * the source list, the count of given values and the tables in the check output. The calculation
 * flags must be set before reading, because electric keywords are refused in a thermal run and
 * thermal ones in an electric run. The last test goes one step further: it numbers the given
 * values by hand and checks how source amplitudes turn into the values handed to the solution.
 */
#include "sources/node_potential_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "dofs/variables.h"
#include "source_test_support.h"

namespace {

using NodePotentialSources = qvtest::SourcesTest;

TEST_F(NodePotentialSources, ElectricKeywordsInOrder) {
  calculation.STATIC = 1;
  calculation.electro_static = 1;
  // Five sources under three keywords, with POTNODE returning after EPOTVOL, so the list has to
  // keep input order and not group by type. On the first card, 3 is the series number, 11 the
  // surface, 1 selects a potential, 2 is the time function and 0 the unit type. The last POTNODE
  // announces 0 nodes, so no node lines follow it.
  Input("SOURCE\n"
        "EPOTSUF 3 11 1 2 0\n"
        "EPOTSUF 4 12 0 0 1\n"
        "POTNODE 5 0 3 1\n7 1.0\n8 2.0\n9 0.5\n"
        "EPOTVOL 6 2 0 0\n21 1e-9\n22 -2e-9\n"
        "POTNODE 7 12 0 1\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 5);
  const int types[] = {SOURCE_EPOTSUF, SOURCE_EPOTSUF, SOURCE_POTNODE, SOURCE_EPOTVOL, SOURCE_POTNODE};
  const int series[] = {3, 4, 5, 6, 7};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(field_sources.data[i]->type, types[i]);
    EXPECT_EQ(field_sources.data[i]->SERIES_NO, series[i]);
    EXPECT_EQ(field_sources.data[i]->index, i);
  }
  // One provisional given value per given surface and per POTNODE source.
  EXPECT_EQ(no_given_potentials, 3);
  const _ELECTRIC_POTENTIAL_SURFACE *given = electric_potential_surface(field_sources.data[0]);
  EXPECT_EQ(given->surface_mat_id, 11);
  EXPECT_EQ(given->pot_or_charge, 1);
  EXPECT_EQ(field_sources.data[0]->time_id, 2);
  EXPECT_EQ(electric_potential_surface(field_sources.data[1])->unit_type, 1);
  const _ELECTRIC_POTENTIAL_NODE *nodes = electric_potential_node(field_sources.data[2]);
  ASSERT_EQ(nodes->no_potential_nodes, 3);
  EXPECT_EQ(nodes->potential_nodes[1].node_id, 8);
  EXPECT_DOUBLE_EQ(nodes->potential_nodes[2].value, 0.5);
  const _ELECTRIC_CHARGE_INPUT_DATA *charge = electric_charge_input_data(field_sources.data[3]);
  ASSERT_EQ(charge->no_elements, 2);
  EXPECT_EQ(charge->element_charge[1].element_id, 22);
  EXPECT_DOUBLE_EQ(charge->element_charge[1].charge, -2e-9);
  EXPECT_EQ(electric_potential_node(field_sources.data[4])->potential_nodes, nullptr);
  const std::string check = Check();
  EXPECT_NE(check.find("*  ELEM_ID    *   CHARGE(C)    *"), std::string::npos);
  // The node sub-header is written for a node list of 0 nodes as well.
  const size_t first = check.find("* NODE_ID * POTENTIAL *");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(check.find("* NODE_ID * POTENTIAL *", first + 1), std::string::npos);
}

TEST_F(NodePotentialSources, ThermalKeywords) {
  calculation.STATIC = 1;
  calculation.thermal_static = 1;
  // The value after the time function may be left out, as on the first card. Type 0 gives the
  // temperature itself; type 1 takes a further line with the transfer coefficient and the outside
  // temperature, here 25 and 300.
  Input("SOURCE\n"
        "TEMPSUF 1 11 0 1\n"
        "TEMPSUF 2 12 1 0 0\n25.0 300.0\n"
        "HEATVOL 3 1 1 0\n4 10.0\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 3);
  // Only surface 11 has a given temperature. Surface 12 exchanges heat, so it is found by
  // heat_transfer_of_surface and does not count as a given value.
  EXPECT_EQ(no_given_potentials, 1);
  const _THERMAL_BOUNDARY_SURFACE *given = thermal_boundary_surface(field_sources.data[0]);
  EXPECT_EQ(given->type, 0);
  EXPECT_EQ(given->data.temperature_given->given, 1);
  const _HEAT_TRANSFER *transfer = heat_transfer_of_surface(12);
  ASSERT_NE(transfer, nullptr);
  EXPECT_DOUBLE_EQ(transfer->transfer_coeff, 25.0);
  EXPECT_DOUBLE_EQ(transfer->out_temperature, 300.0);
  EXPECT_EQ(heat_transfer_of_surface(11), nullptr);
  EXPECT_EQ(heat_input_data(field_sources.data[2])->heat_input_data[0].element_id, 4);
  EXPECT_NE(Check().find("*  ELEM_ID    *   HEAT(W)    *"), std::string::npos);
}

TEST_F(NodePotentialSources, CardErrors) {
  const struct {
    int electro_static;
    const char *section;
  } cases[] = {
      {1, "SOURCE\nEPOTSUF 1 11 2 0 0\nEND\n"},    // POT_OR_CHARGE
      {1, "SOURCE\nEPOTSUF 1 11 1 0 -1\nEND\n"},   // UNIT_TYPE
      {1, "SOURCE\nEPOTSUF 1 0 1 0 0\nEND\n"},     // SURFACE_MAT_ID
      {1, "SOURCE\nPOTNODE 1 -1 0 0\nEND\n"},      // SURFACE_MAT_ID
      {1, "SOURCE\nPOTNODE 1 0 -2 0\nEND\n"},      // a negative node count
      {1, "SOURCE\nPOTNODE 1 0 100000 0\nEND\n"},  // more nodes than the input holds
      {1, "SOURCE\nEPOTVOL 1 1 0 0\n0 1.0\nEND\n"},  // ELEM_ID
      {0, "SOURCE\nTEMPSUF 1 11 0 0 -1\nEND\n"},   // the value after TIME_ID
      {0, "SOURCE\nTEMPSUF 1 11 1 0\n0 300\nEND\n"},  // TRANSFER_COEFF 0
      {0, "SOURCE\nHEATVOL 1 1 2 0\n1 1.0\nEND\n"},  // TYPE
      {0, "SOURCE\nEPOTSUF 1 11 1 0 0\nEND\n"},    // electric keyword in a thermal run
      {1, "SOURCE\nHEATVOL 1 1 0 0\n1 1.0\nEND\n"},  // thermal keyword in an electric run
  };
  // A 0 in the first column means a thermal run, so exactly one of the two flags is set. Reading
  // happens in a child process, which keeps sources and flags of one case out of the next. The
  // pattern carries no card number: a case passes whichever card is reported.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          calculation.STATIC = 1;
          calculation.electro_static = c.electro_static;
          calculation.thermal_static = c.electro_static == 0;
          Input(c.section);
          read_source_data();
        },
        ::testing::ExitedWithCode(1), "Error in card No.")
        << c.section;
}

// The given values at the sources' amplitudes: a surface takes its
// amplitude, a potential node the amplitude times its value.
TEST_F(NodePotentialSources, GivenPotentialsFollowTheAmplitudes) {
  calculation.STATIC = 1;
  calculation.electro_static = 1;
  Input("SOURCE\nEPOTSUF 1 11 1 0 0\nPOTNODE 2 0 2 0\n5 2.0\n6 -1.0\nEND\n");
  read_source_data();
  _ELECTRIC_POTENTIAL_SURFACE *surface = electric_potential_surface(field_sources.data[0]);
  _ELECTRIC_POTENTIAL_NODE *nodes = electric_potential_node(field_sources.data[1]);
  // Stands in for the numbering step: the third argument is the number of the given value, counted
  // from 1, so number 1 lands in given[0].
  surface->potential = set_variable(nullptr, PHI_NODE_GIVEN, 1, 1.0);
  nodes->potential_nodes[0].potential = set_variable(nullptr, PHI_NODE_GIVEN, 2, 2.0);
  nodes->potential_nodes[1].potential = set_variable(nullptr, PHI_NODE_GIVEN, 3, -1.0);
  // Reading counted 2, one for the surface and one for the node source. With a separate value for
  // both nodes of the list, three are needed.
  no_given_potentials = 3;
  double given[3] = {0, 0, 0};
  given_potentials = given;
  // Amplitudes are set directly, without evaluating a time function. The surface then gives 7, the
  // nodes 3 * 2.0 = 6 and 3 * -1.0 = -3.
  field_sources.data[0]->amplitude = 7.0;
  field_sources.data[1]->amplitude = 3.0;
  set_given_potentials_of_node_sources();
  EXPECT_DOUBLE_EQ(given[0], 7.0);
  EXPECT_DOUBLE_EQ(given[1], 6.0);
  EXPECT_DOUBLE_EQ(given[2], -3.0);
  // The global points at an array on this function's stack, so it is detached before
  // free_potentials runs and before the array goes out of scope.
  given_potentials = nullptr;
  free_potentials();
}

}  // namespace
