#include <string>

#include <gtest/gtest.h>

#include "circuit_test_support.h"
#include "sources/phi_coil.h"

namespace {

using qvtest::CircuitTest;
using CircuitInput = CircuitTest;
using CircuitInputDeath = CircuitTest;

const char *const kHeader =
    "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n";

// Three series on two supplies: the external inductance as a lower triangle
// (rows of 1, 2 and 3 values, each on new lines), the resistance as a
// diagonal, a connection matrix and supply cards of the present release.
TEST_F(CircuitInput, ReadsEveryPartOfABlock) {
  frelease = 12.0;
  get_release("r12.0");
  _FIELD_SOURCE *coil = Source(SOURCE_COIL, 5);
  _FIELD_SOURCE *other = Source(SOURCE_COIL, 6);
  _FIELD_SOURCE *third = Source(SOURCE_SDEFCOIL, 7);
  ReadCircuit(std::string(kHeader) +
              "3 2 4.0 0 1 0 2.0\n"
              "* SERIES_IDS *\n5\n6 7\n"
              "* L *\n1.0\n2.0 3.0\n4.0 5.0 6.0\n"
              "* R *\n0.5 0.25 0.125\n"
              "* K *\n1 0\n1 -1\n0 1\n"
              "* supplies *\n3 1 2 0.5\n4 0 0 1.5\n"
              "end\n"
              "END\n");
  EXPECT_EQ(circuit.flag, 1);
  EXPECT_EQ(circuit.scale, 1.0);
  EXPECT_EQ(region_parallel, 0.5);
  EXPECT_EQ(region_multi, 2.0);
  ASSERT_EQ(circuit.no_series, 3);
  ASSERT_EQ(circuit.no_power_supplies, 2);
  const double L[9] = {1, 2, 4, 2, 3, 5, 4, 5, 6}, R[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(circuit.external_inductance[k], L[k]) << k;
    EXPECT_EQ(circuit.external_resistance[k], R[k]) << k;
  }
  EXPECT_EQ(circuit.connection_matrix.given, 1);
  const double K[6] = {1, 0, 1, -1, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(circuit.connection_matrix.matrix[k], K[k]) << k;
  EXPECT_EQ(circuit_connection(1, 1), -1.0);
  const _POWER_SUPPLY &v = circuit.power_supplies[0], &c = circuit.power_supplies[1];
  EXPECT_EQ(v.id, 3);
  EXPECT_EQ(v.type, POWER_SUPPLY_VOLTAGE);
  EXPECT_EQ(v.time_id, 2);
  EXPECT_EQ(v.current, 0.5);
  EXPECT_EQ(c.id, 4);
  EXPECT_EQ(c.type, POWER_SUPPLY_CURRENT);
  EXPECT_EQ(pointer_of_power_supply(4), &c);
  EXPECT_EQ(pointer_of_power_supply(5), nullptr);
  EXPECT_EQ(circuit.field_sources[0], coil);
  EXPECT_EQ(circuit.field_sources[1], other);
  EXPECT_EQ(circuit.field_sources[2], third);
  for (const _FIELD_SOURCE *s : {coil, other, third}) EXPECT_EQ(s->in_circuit, 1);
  EXPECT_EQ(external_field_source_is_used_in_circuit_or_network, 1);
  const std::string check = Check();
  EXPECT_NE(check.find("* SERIES_EXTERNAL_INDUCTANCE *\n"), std::string::npos);
  EXPECT_NE(check.find("*  CONNECTION_MATRIX *\n"), std::string::npos);
  EXPECT_NE(check.find("* END of CIRCUIT\n"), std::string::npos);
  EXPECT_EQ(check.find("warning"), std::string::npos);
}

// Twelve series: row 11 of the lower triangle is a list of 12 values on two
// lines (10 and 2). A circuit of conductor sources leaves the COIL flag 0;
// region factors 0 count as 1; one supply per series without a matrix.
TEST_F(CircuitInput, LongRowsRunOverLinesOfTen) {
  std::string text = std::string(kHeader) + "12 12 0 0 2 1 0\n* SERIES_IDS *\n";
  for (int s = 1; s <= 12; ++s) {
    Source(SOURCE_PHICOIL, s);
    text += std::to_string(s) + (s == 12 ? "\n" : " ");
  }
  for (int row = 0; row < 12; ++row) {
    for (int k = 0; k <= row; ++k) text += std::to_string(row * 100 + k) + (k == row || k % 10 == 9 ? "\n" : " ");
  }
  for (int p = 1; p <= 12; ++p) text += std::to_string(p) + " 1 0 0\n";
  ReadCircuit(text + "END\nEND\n");
  EXPECT_EQ(region_parallel, 1.0);
  EXPECT_EQ(region_multi, 1.0);
  EXPECT_EQ(circuit.connection_matrix.given, 0);
  EXPECT_EQ(circuit_connection(3, 3), 1.0);
  EXPECT_EQ(circuit_connection(3, 4), 0.0);
  EXPECT_EQ(circuit.external_inductance[11 * 12 + 10], 1110.0);
  EXPECT_EQ(circuit.external_inductance[10 * 12 + 11], 1110.0);
  EXPECT_EQ(circuit.external_resistance[0], 0.0);
  EXPECT_EQ(external_field_source_is_used_in_circuit_or_network, 0);
}

// A further block replaces the record; the sources of the earlier block
// leave the circuit. A source that the circuit drives carries one ampere
// per unit of its series current (its first part's CURRENT is the unit).
TEST_F(CircuitInput, AFurtherBlockReplacesTheEarlierOne) {
  _FIELD_SOURCE *first = Source(SOURCE_COIL, 1);
  _FIELD_SOURCE *second = Source(SOURCE_PHICOIL, 2);
  auto *domains = CALLOC_T<_VOLUME_DOMAINS>(1, "test domains");
  auto *part = CALLOC_T<_PHI_COIL_PART>(1, "test part");
  part->CURRENT = 40.0;
  domains->no_domains = 1;
  domains->domains = CALLOC_T<_VOLUME_DOMAIN>(1, "test domain");
  domains->domains[0].part = part;
  second->field.phi_coil = domains;
  ReadCircuit(std::string(kHeader) + "1 1 0 2 2 1 0\n1\n1 1 0 0\n" + kHeader +
              "1 1 0 2 2 1 0\n2\n1 1 0 0\nEnd\nEND\n");
  EXPECT_EQ(first->in_circuit, 0);
  EXPECT_EQ(second->in_circuit, 1);
  EXPECT_EQ(circuit.field_sources[0], second);
  EXPECT_EQ(external_field_source_is_used_in_circuit_or_network, 0);
  EXPECT_EQ(part->CURRENT, 1.0);
  // One current-carrying source is not in the circuit.
  EXPECT_NE(Check().find("*** warning *** No. of field sources != no. of coils in circuit.****\n"), std::string::npos);
  second->field.phi_coil = nullptr;
  FREE(&part, "test part");
  FREE(&domains->domains, "test domain");
  FREE(&domains, "test domains");
}

TEST_F(CircuitInputDeath, BadCardsAndMissingSourcesStop) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {std::string(kHeader) + "1 1 -1 2 2 1 0\n", "Error in card No\\.2 in file input"},
      {std::string(kHeader) + "1 1 0 3 2 1 0\n", "Error in card No\\.2 in file input"},
      {std::string(kHeader) + "1 1 0 2 2 2 0\n", "Error in card No\\.2 in file input"},
      {std::string(kHeader) + "1 1 0 2 2 1 -2\n", "Error in card No\\.2 in file input"},
      {std::string(kHeader) + "2 1 0 2 2 1 0\n", "Error in card No\\.2 in file input"},
      {std::string(kHeader) + "1 1 0 2 2 1 0\n0\n", "Error in card No\\.3 in file input"},
      {std::string(kHeader) + "1 1 0 2 2 1 0\n1\n1 2 0 0\n", "Error in card No\\.4 in file input"},
      {std::string(kHeader) + "1 1 0 2 2 1 0\n9\n1 1 0 0\nEND\nEND\n",
       "Field source is not found for Field_source ID 9\\."},
      {std::string(kHeader) + "1 1 0 2 2 1 0\n1\n1 1 0 0\n", "input is insufficient"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EXIT(
        {
          get_release("r12.0");
          Source(SOURCE_COIL, 1);
          ReadCircuit(k.text);
        },
        testing::ExitedWithCode(1), k.message);
  }
}

// With a connection matrix a supply takes the rotor mark of its series; one
// that drives a rotor and a stator series stops the run.
TEST_F(CircuitInputDeath, RotorMarkingFollowsTheSeries) {
  get_release("r12.0");
  Source(SOURCE_COIL, 1)->IN_ROTOR = 1;
  Source(SOURCE_COIL, 2);
  ReadCircuit(std::string(kHeader) + "2 2 0 2 2 0 0\n1 2\n1 0\n0 1\n1 1 0 0\n2 1 0 0\nEND\nEND\n");
  EXPECT_EQ(circuit.power_supplies[0].flags & POWER_SUPPLY_IN_ROTOR, 0);
  search_power_supply_connection_to_rotor();
  EXPECT_EQ(circuit.power_supplies[0].flags & POWER_SUPPLY_IN_ROTOR, POWER_SUPPLY_IN_ROTOR);
  EXPECT_EQ(circuit.power_supplies[1].flags & POWER_SUPPLY_IN_ROTOR, 0);
  circuit.connection_matrix.matrix[1] = 1.0;  // supply 2 also drives series 1
  EXPECT_EXIT(search_power_supply_connection_to_rotor(), testing::ExitedWithCode(1),
              "Power supply #2 is connected to sources in rotor and stator regions");
}

}  // namespace
