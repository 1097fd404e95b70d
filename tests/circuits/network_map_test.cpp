// The network's records in the potentials map: the lists a run numbered come
// back from the file, and a record of an unknown element stops the run.
#include <string>
#include <vector>

#include "circuits/network_equations.h"
#include "circuits/network_map.h"
#include "core/blocked_read_write.h"
#include "mesh_io/binary_check.h"
#include "dofs/potentials_file.h"
#include "network_support.h"

namespace {

using NetworkMap = network_test::NetworkCase;
using NetworkMapDeath = network_test::NetworkCase;

// Writes each element's unknowns as text, so that a single string comparison covers type, number,
// coefficient and order. Coefficients are compared to the six decimals std::to_string prints.
std::string lists() {
  std::string s;
  for (auto &e : network->elements) {
    s += std::to_string(e->ID) + ":";
    for (const _VARIABLE &v : e->current_potential)
      s += " " + std::to_string(v.type) + "," + std::to_string(v.no) + "," + std::to_string(v.coefficient);
    s += " |" + std::to_string(e->voltage_potential.type) + "," + std::to_string(e->voltage_potential.no) + "\n";
  }
  return s;
}

void write_map() {
  ffile_open(ffile_potentials, "w");
  output_potentials(ffile_potentials);
  ffile_close(ffile_potentials);
}

// Goes through the same global file as write_map, which must have closed it first.
void read_map() {
  ffile_open(ffile_potentials, "r");
  input_potentials(ffile_potentials);
  bin_end(ffile_potentials);
  ffile_close(ffile_potentials);
}

// Two loops sharing a resistor, a capacitor in one of them.
constexpr const char *kTwoLoops = "VPS 1 1 2 1\nR 2 2 3 1.0\nC 3 3 1 1e-3\nL 4 2 3 0.1\nEND\n";

TEST_F(NetworkMap, ListsComeBackFromTheMap) {
  Read(kTwoLoops);
  construct_network(nullptr, false);
  total_no_unknowns = define_unknowns_to_network(0, false);
  // Four elements on three nodes leave 4 - 3 + 1 = 2 independent loops.
  ASSERT_EQ(total_no_unknowns, 3);  // two loop currents, one capacitor voltage
  const std::string numbered = lists();
  int entries = 0;
  // One list per element with a current list, one for the capacitor.
  int with_list = 1;
  for (auto &e : network->elements) with_list += e->has_current_potential() ? 1 : 0;
  EXPECT_EQ(count_potentials_of_network(&entries), with_list);
  write_map();
  // Emptied first, so the later match can only come from the file and not from lists still in
  // memory.
  for (auto &e : network->elements) {
    e->current_potential.clear();
    e->voltage_potential = {};
  }
  read_map();
  EXPECT_EQ(lists(), numbered);
  EXPECT_EQ(total_no_potentials, with_list);
  EXPECT_EQ(total_no_variables, entries);
  free_potential_pools();
}

TEST_F(NetworkMap, StaticNetworkWritesEmptyLists) {
  Read(kTwoLoops);
  construct_network(nullptr, false);
  total_no_unknowns = define_unknowns_to_network(0, true);
  // Starts at -1 so that the zero checked below must have been written by the count itself.
  int entries = -1;
  EXPECT_EQ(count_potentials_of_network(&entries), 0);
  EXPECT_EQ(entries, 0);
  write_map();
  read_map();
  for (auto &e : network->elements) {
    EXPECT_FALSE(e->has_current_potential());
    EXPECT_EQ(e->voltage_potential.no, 0);
  }
  free_potential_pools();
}

// The map holds records for IDs 1 to 4, while the network read afterwards has only 7 and 8, so the
// lookup already fails at ID 1. The map is written before free_network, as its records come from
// the network's lists.
TEST_F(NetworkMapDeath, RecordOfAnUnknownElementStops) {
  Read(kTwoLoops);
  construct_network(nullptr, false);
  total_no_unknowns = define_unknowns_to_network(0, false);
  write_map();
  free_network();
  Read("VPS 7 1 2 1\nR 8 2 1 1.0\nEND\n");
  EXPECT_EXIT(read_map(), testing::ExitedWithCode(1), "Network element ID=1 cannot be found");
}

// Here no network replaces the freed one, and the reader must still stop with the same message
// instead of reaching into an absent network.
TEST_F(NetworkMapDeath, MapWithNetworkRecordsNeedsANetwork) {
  Read(kTwoLoops);
  construct_network(nullptr, false);
  total_no_unknowns = define_unknowns_to_network(0, false);
  write_map();
  free_network();
  EXPECT_EXIT(read_map(), testing::ExitedWithCode(1), "Network element ID=1 cannot be found");
}

}  // namespace
