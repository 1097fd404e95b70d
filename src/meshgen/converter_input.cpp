/*
 * Checks and converts the text of mesh files for the converters, in two reading styles:
 * free-format values taken as tokens, and fields at fixed columns of a line. Both end in the same
 * strict number parsers, which accept a text only as a whole. Failures return false up the call
 * chain, and the first one is recorded with its line and reason while later ones leave that record
 * alone. Node numbers are collected separately and can be looked up only after they have been
 * sorted.
 */
#include "meshgen/converter_input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"

// The syntax is checked by hand because strtol would skip leading blanks and stop quietly at
// trailing text, so "12a" would pass as 12. On failure the target keeps its old value.
bool parse_whole_int(const char *text, int *value) {
  const char *p = text;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p != '\0') return false;
  errno = 0;
  long v = strtol(text, nullptr, 10);
  // errno catches what does not fit long, and the comparisons catch what fits long but not int.
  if (errno != 0 || v > INT_MAX || v < INT_MIN) return false;
  *value = static_cast<int>(v);
  return true;
}

// Accepts an optional sign, digits with an optional point, and an exponent written with e, E, d or
// D or with its sign alone. Words that strtod would take, such as inf and nan, fail the digit
// test.
bool parse_whole_double(const char *text, double *value) {
  std::string t(text);
  size_t i = 0;
  auto digit = [&](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    // strtod does not know the Fortran exponent letter d, so the letter is replaced: 1.5D3 becomes
    // 1.5e3.
    t[i++] = 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-') && digit(i + 1)) {
    // A sign right after the mantissa starts the exponent: 1.5-3 is 0.0015.
    t.insert(i, 1, 'e');
    // Steps over the inserted letter and the sign to the first exponent digit.
    i += 2;
    while (digit(i)) ++i;
  }
  if (i != t.size()) return false;
  double v = strtod(t.c_str(), nullptr);
  // A value too large for double comes back from strtod as infinity and is rejected here.
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace {
// Cuts a field out of a line and drops every blank in it, inner ones included, so "- 5" reads as
// -5. A line that ends early gives a shorter or empty text instead of an error.
std::string field_text(const std::string &line, int column, int width) {
  std::string text;
  for (int i = column; i < column + width && i < static_cast<int>(line.size()); ++i) {
    char c = line[static_cast<size_t>(i)];
    if (c == '\n' || c == '\r') break;
    if (c != ' ') text.push_back(c);
  }
  return text;
}
}  // namespace

// A blank field counts as 0 and succeeds, so a caller that needs a value present has to test for 0
// itself.
bool fixed_int(const std::string &line, int column, int width, int *value) {
  std::string text = field_text(line, column, width);
  if (text.empty()) {
    *value = 0;
    return true;
  }
  return parse_whole_int(text.c_str(), value);
}

bool fixed_real(const std::string &line, int column, int width, double *value) {
  std::string text = field_text(line, column, width);
  if (text.empty()) {
    *value = 0.0;
    return true;
  }
  return parse_whole_double(text.c_str(), value);
}

std::string current_line_text() {
  std::string line = freeFormatCurrentLine();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Only the first error is recorded, because what fails after it is often just a consequence. It
// returns false so that callers can report and leave in one statement.
bool FreeFormatValues::fail(const std::string &reason) {
  if (*error_ == 0)
    set_mesh_converter_error(error_, 1, card_, current_line_text(), freeFormatLineNumber(), reason);
  return false;
}

// For an error found after reading has moved on: the caller supplies the line to be reported.
bool FreeFormatValues::fail_at(const std::string &line, int line_number, const std::string &reason) {
  if (*error_ == 0) set_mesh_converter_error(error_, 1, card_, line, line_number, reason);
  return false;
}

// Fetches the next value for all the readers below. With same_line an empty text means that the
// line is used up; otherwise reading may go on to later lines, and an empty text is an error only
// at the end of the file. After an earlier error nothing more is read.
bool FreeFormatValues::token(std::string *text, bool same_line, const std::string &what) {
  if (!ok()) return false;
  if (same_line) {
    *text = freeFormatReadString_CheckEnd();
    if (text->empty()) return fail("the line ends before " + what);
    return true;
  }
  *text = freeFormatReadString();
  if (text->empty() && freeFormatAtEnd()) return fail("the file ends before " + what);
  return true;
}

bool FreeFormatValues::read_int(int *value, const std::string &what) {
  std::string t;
  if (!token(&t, false, what)) return false;
  if (!parse_whole_int(t.c_str(), value)) return fail(what + " is not an integer: \"" + t + "\"");
  return true;
}

bool FreeFormatValues::read_double(double *value, const std::string &what) {
  std::string t;
  if (!token(&t, false, what)) return false;
  if (!parse_whole_double(t.c_str(), value)) return fail(what + " is not a number: \"" + t + "\"");
  return true;
}

bool FreeFormatValues::skip(const std::string &what) {
  std::string t;
  return token(&t, false, what);
}

bool FreeFormatValues::line_int(int *value, const std::string &what) {
  std::string t;
  if (!token(&t, true, what)) return false;
  if (!parse_whole_int(t.c_str(), value)) return fail(what + " is not an integer: \"" + t + "\"");
  return true;
}

bool FreeFormatValues::line_double(double *value, const std::string &what) {
  std::string t;
  if (!token(&t, true, what)) return false;
  if (!parse_whole_double(t.c_str(), value)) return fail(what + " is not a number: \"" + t + "\"");
  return true;
}

bool FreeFormatValues::line_skip(const std::string &what) {
  std::string t;
  return token(&t, true, what);
}

bool FreeFormatValues::line_ended() { return !freeFormatLineHasMore(); }

// The value is stored before its range is tested, so after a false return the target may hold the
// number that was refused.
bool FreeFormatValues::count(int *value, int limit, const std::string &what) {
  if (!read_int(value, what)) return false;
  if (*value < 0 || *value > limit)
    return fail(what + " " + std::to_string(*value) + " is outside 0 .. " + std::to_string(limit));
  return true;
}

// Call it after the last add() and before has(), whose binary search needs the sorted order.
// Sorting also brings equal numbers together: 7, 3, 7 becomes 3, 7, 7 and returns 7.
int DefinedNodes::finish() {
  std::sort(numbers_.begin(), numbers_.end());
  auto twice = std::adjacent_find(numbers_.begin(), numbers_.end());
  return twice == numbers_.end() ? 0 : *twice;
}

bool DefinedNodes::has(int number) const { return std::binary_search(numbers_.begin(), numbers_.end(), number); }

// Reports the line this object holds, as fixed-column input does not pass through the free-format
// reader.
bool FixedColumnLines::fail(const std::string &reason) {
  if (*error_ == 0) set_mesh_converter_error(error_, 1, card_, line_, line_number_, reason);
  return false;
}

bool FixedColumnLines::read_line() {
  if (!read_whole_line(input_, line_)) return false;
  while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
  // Counted only after a successful read, so an error at the end of the file carries the number of
  // the last line read.
  ++line_number_;
  return true;
}

bool FixedColumnLines::expect_line(const std::string &what) {
  return read_line() || fail("the file ends before " + what);
}

// A blank field, or one beyond the end of a short line, passes as 0; only text that is no whole
// number in the int range fails.
bool FixedColumnLines::integer(int column, int width, int *value, const std::string &what) {
  return fixed_int(line_, column, width, value) || fail(what + " is not an integer");
}
