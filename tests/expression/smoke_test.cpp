/*
 * Compiles f(t) = t*t from a memory stream and evaluates it at 3, expecting value 9, derivative 6
 * and line count 2.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "expression/parser.h"
TEST(Smoke, Basic) {
  const char *text = "f(t) = t*t;;\n";
  FILE *f = fmemopen(const_cast<char *>(text), strlen(text), "r");
  int lines = 0;
  _UD *ud = parse_equation(f, "t", nullptr, nullptr, nullptr, &lines);
  fclose(f);
  double t = 3, d = 0;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), 9.0);
  EXPECT_EQ(d, 6.0);
  EXPECT_EQ(lines, 2);
}
