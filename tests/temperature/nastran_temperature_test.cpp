// Node temperatures of "temperature.bdf": TEMP records in both field forms,
// the element cards that select the nodes, their continuation lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "temperature/temperature_data.h"
#include "test_support.h"

namespace {

// A line of fixed fields: the name field of 8 columns, then fields of width
// w, then the continuation marker in columns 73-80 when given.
std::string card(const std::string &name, int w, const std::vector<std::string> &fields, const std::string &marker = "") {
  std::string s = name;
  s.resize(8, ' ');
  for (const std::string &f : fields) s += std::string(static_cast<size_t>(w) - f.size(), ' ') + f;
  if (!marker.empty()) {
    s.resize(72, ' ');
    s += marker;
  }
  return s + "\n";
}

std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> v;
  for (int k = from; k <= to; k++) v.push_back(std::to_string(k));
  return v;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string bulk() {
  std::string s = "BEGIN BULK\n";
  for (int k = 50; k >= 1; k--) {  // any node order; TEMP and TEMP* mixed
    if (k == 12) continue;
    char t[32];
    snprintf(t, sizeof(t), "%.1f", 100.0 + k);
    s += k % 2 ? card("TEMP", 8, {"1", std::to_string(k), t}) : card("TEMP*", 16, {"1", std::to_string(k), t});
  }
  s += card("CTETRA", 8, with({"1", "3"}, numbers(1, 4)));                    // 4 nodes on one line
  s += card("CTETRA", 8, with({"2", "5"}, numbers(5, 10)), "+A2");            // 10 nodes
  s += card("+A2", 8, numbers(11, 14));
  s += card("CPENTA", 8, with({"3", "3"}, numbers(15, 20)));                  // 6 nodes, then the next card
  s += card("CTETRA", 8, with({"4", "9"}, numbers(21, 24)));                  // a material that needs none
  s += card("CHEXA*", 16, with({"5", "5"}, numbers(25, 26)), "*B5");          // 20 nodes, large field
  s += card("*B5", 16, numbers(27, 30), "*B6");
  s += card("+B6", 8, numbers(31, 38), "+B7");                                // continued in small field
  s += card("*B7", 16, numbers(39, 42), "*B8");
  s += card("*B8", 16, numbers(43, 44));
  s += "ENDDATA\n";
  s += card("TEMP", 8, {"1", "12", "2.5+2"});                                 // read after ENDDATA
  return s;
}

class NastranTemperatures : public ::testing::Test {
 protected:
  void TearDown() override { free_temperature_data(); }
  void Read(const std::string &text, int n_elements, int n_nodes) {
    qvtest::write_text(run_.path("temperature.bdf"), text);
    temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
    const int materials[2] = {3, 5};
    read_temperature(n_elements, n_nodes, temperature_data, materials, 2);
  }
  qvtest::RunDirectory run_;
};
using NastranTemperaturesDeath = NastranTemperatures;

TEST_F(NastranTemperatures, NodesOfTheCountedCards) {
  Read(bulk(), 4, 40);
  const _TempeartureData *d = temperature_data;
  ASSERT_EQ(d->type, 2);
  ASSERT_EQ(d->no_node_ids, 40);
  EXPECT_EQ(d->no_steps, 1);
  std::vector<int> expected;
  for (int k = 1; k <= 20; k++) expected.push_back(k);
  for (int k = 25; k <= 44; k++) expected.push_back(k);
  for (int j = 0; j < 40; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(d->ids[j], expected[static_cast<size_t>(j)]);
    EXPECT_DOUBLE_EQ(d->values[j], d->ids[j] == 12 ? 250.0 : 100.0 + d->ids[j]);
  }
  EXPECT_NE(run_.check_text().find("\n* Start temperature.dat file *\n"), std::string::npos);
}

TEST_F(NastranTemperaturesDeath, CountsAndIncompleteCards) {
  EXPECT_EXIT(Read(bulk(), 5, 40), ::testing::ExitedWithCode(1),
              "Number of elements in temperature.bdf is not equal to necessary number 5");
  // The count is followed by what the file holds against what the mesh needs.
  EXPECT_EXIT(Read(bulk(), 5, 40), ::testing::ExitedWithCode(1),
              "holds 4 element cards \\(CTETRA, CPYRAM, CPENTA, CHEXA\\) whose property id is one of the materials "
              "that need a temperature \\(3 5\\); the mesh has 5 elements");
  EXPECT_EXIT(Read(card("CTETRA*", 16, {"1", "3", "1", "2"}), 1, 4), ::testing::ExitedWithCode(1),
              "CTETRA card ends before the node numbers it needs");
  EXPECT_EXIT(
      {
        temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
        read_temperature(1, 0, temperature_data);
      },
      ::testing::ExitedWithCode(1), "temperature\\.bdf cannot be opened");
}

// Free-field (comma-separated) cards would read as zeros: the file's line
// and card are named instead of an element count; a comma after column 72
// (in the continuation marker) is no free field.
TEST_F(NastranTemperaturesDeath, FreeFieldCards) {
  EXPECT_EXIT(Read("BEGIN BULK\nTEMP,1,1,20.0\n", 0, 0), ::testing::ExitedWithCode(1),
              "temperature\\.bdf line 2: the TEMP card is written in the free-field form");
  EXPECT_EXIT(Read(card("TEMP", 8, {"1", "1", "20.0"}) + "chexa,1,3,1,2,3,4,5,6,7,8\n", 1, 8),
              ::testing::ExitedWithCode(1), "temperature\\.bdf line 2: the CHEXA card is written in the free-field form");
  Read(card("TEMP", 8, {"1", "1", "20.0"}, "+A,1") + card("CTETRA", 8, with({"1", "3"}, {"1", "1", "1", "1"})), 1, 1);
  EXPECT_EQ(temperature_data->ids[0], 1);
}

}  // namespace
