/*
 * Compares the element records of VUZAV_write_CONC with a second formatter kept in this test.
 * written() captures the writer's output in memory, stated() builds the same record field by field
 * with snprintf, and the test feeds both the same cases and compares whole strings, line breaks
 * included.
 */
#include "formats/vuzav_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string written(int number, int code, const std::vector<int> &nodes, int material) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  VUZAV_write_CONC(f, number, code, nodes.data(), material);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The record as the format states it: number, code and material, then the
// nodes, each in 12 columns ("%12d"), lines ending after the 5th and 13th
// node and after the last.
std::string stated(int number, int code, const std::vector<int> &nodes, int material) {
  char field[32];
  std::string text;
  for (int v : {number, code, material}) {
    snprintf(field, sizeof(field), "%12d", v);
    text += field;
  }
  // The last two digits of the code are the node count: 320 gives 20, and 100 gives none.
  const int n = code % 100;
  for (int i = 0; i < n; ++i) {
    snprintf(field, sizeof(field), "%12d", nodes[i]);
    text += field;
    // Three leading fields and five nodes make eight fields, and later lines hold eight nodes.
    // With 13 nodes two conditions meet at i = 12 but still add one newline.
    if (i == 4 || i == 12 || i == n - 1) text += '\n';
  }
  if (n == 0) text += '\n';
  return text;
}

}  // namespace

TEST(NativeMeshText, ElementRecordsInTwelveColumns) {
  struct Case {
    int number, code, material;
    std::vector<int> nodes;
  } cases[] = {
      {1, 304, 2, {1, 2, 3, 4}},
      {-7, 308, 0, {10, 20, 30, 40, 50, 60, 70, 80}},
      {INT_MAX, 320, INT_MIN, std::vector<int>(20, 999999999)},
      {123456789, 310, -1, {-1, 0, 1, 22, 333, 4444, 55555, 666666, 7777777, 88888888}},
      {5, 100, 3, {}},
      {6, 213, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  for (const Case &c : cases) {
    std::vector<int> nodes = c.nodes;
    // The writer gets a bare pointer without a length, so even the case without nodes passes real
    // storage.
    nodes.resize(27, 0);
    EXPECT_EQ(written(c.number, c.code, nodes, c.material), stated(c.number, c.code, nodes, c.material))
        << "element " << c.number;
  }
}
