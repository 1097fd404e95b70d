// Binary records damaged one int32 at a time: each damage must stop the
// reader with status 1 and the reason named.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace qvtest {

struct DamagedInt {
  const char *name;
  long offset;  // byte of the int32 to change
  int value;
  const char *reason;
};

// Writes the good file with each damage in turn at path and expects read()
// to stop; the good file is left in place afterwards.
template <size_t N, class Read>
void expect_each_damage_stops(const std::string &path, const DamagedInt (&cases)[N], Read read) {
  const std::string good = read_text(path);
  for (const DamagedInt &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    std::memcpy(&bad[static_cast<size_t>(c.offset)], &c.value, sizeof(int));
    write_text(path, bad);
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), c.reason);
  }
  write_text(path, good);
}

}  // namespace qvtest
