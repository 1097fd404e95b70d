/*
 * Builds an index over short number lists and checks that it maps a number back to its position in
 * the list. Cases marked dense look up each listed number and then some unlisted ones; the others
 * expect -1 even for a listed number.
 */
#include "core/number_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

// Every number of a list is found at its position, every other number not;
// numbers spread too far apart leave the index empty.
TEST(NumberIndex, PositionsOfDenseAndSparseNumbers) {
  struct Case {
    std::vector<int> numbers;
    bool dense;
  } cases[] = {
      {{5, 1, 2, 9, 7}, true},
      {{-3, 0, 4}, true},
      {{INT_MAX - 2, INT_MAX}, true},
      {{INT_MIN, INT_MIN + 1}, true},
      {{1, 2, 3, 2000000000}, false},
      {{INT_MIN, INT_MAX}, false},
      {{}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.numbers));
    NUMBER_INDEX index;
    // build gets the count and a function that returns the number at a position.
    index.build(static_cast<int>(c.numbers.size()), [&c](int i) { return c.numbers[static_cast<size_t>(i)]; });
    EXPECT_EQ(index.dense(), c.dense);
    if (!c.dense) {
      if (!c.numbers.empty()) {
        EXPECT_EQ(index.position(c.numbers[0]), -1);
      }
      continue;
    }
    for (size_t i = 0; i < c.numbers.size(); i++) EXPECT_EQ(index.position(c.numbers[i]), static_cast<int>(i));
    const auto [lo, hi] = std::minmax_element(c.numbers.begin(), c.numbers.end());
    // Computed as long because lo - 1 would overflow an int when lo is INT_MIN.
    for (long v : {static_cast<long>(*lo) - 1, static_cast<long>(*hi) + 1, static_cast<long>(*lo) + 1,
                   static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)}) {
      if (v < INT_MIN || v > INT_MAX) continue;
      const bool listed = std::find(c.numbers.begin(), c.numbers.end(), static_cast<int>(v)) != c.numbers.end();
      // lo + 1 can be listed: 2 is in the first case, while -2 in the second is a gap.
      if (!listed) {
        EXPECT_EQ(index.position(static_cast<int>(v)), -1) << v;
      }
    }
  }
}
