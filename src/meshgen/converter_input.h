// Checked reading of foreign mesh files. Every value a converter uses is read
// whole: a field that is not a number, a line that ends before its values, a
// count out of range or a node that the file does not define is an error that
// records the line, its number and the reason (set_mesh_converter_error).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Whole-text numbers: an integer is an optional sign and digits within the
// int range; a real is a finite decimal number (exponent letter e, E, d or D)
// with nothing after it. The empty text is not a number.
bool parse_whole_int(const char *text, int *value);
bool parse_whole_double(const char *text, double *value);

// Fixed-column fields (column counted from 0): blanks inside the field are
// dropped and a blank field reads as 0; anything else must be a whole number.
bool fixed_int(const std::string &line, int column, int width, int *value);
bool fixed_real(const std::string &line, int column, int width, double *value);

// The values of the free-format field reader with their checks. Errors go to
// the converter's flag and card; after the first one every read fails.
class FreeFormatValues {
 public:
  FreeFormatValues(int *error, char *card) : error_(error), card_(card) {}
  bool ok() const { return *error_ == 0; }
  // Records an error at the reader's current line.
  bool fail(const std::string &reason);
  // Records an error at a line read earlier.
  bool fail_at(const std::string &line, int line_number, const std::string &reason);
  // The next value, on this line or the following ones.
  bool read_int(int *value, const std::string &what);
  bool read_double(double *value, const std::string &what);
  bool skip(const std::string &what);
  // The next value of the current line; its end is an error.
  bool line_int(int *value, const std::string &what);
  bool line_double(double *value, const std::string &what);
  bool line_skip(const std::string &what);
  // True when the current line holds no further value.
  bool line_ended();
  // A count read from the file: from 0 up to limit.
  bool count(int *value, int limit, const std::string &what);

 private:
  bool token(std::string *text, bool same_line, const std::string &what);
  int *error_;
  char *card_;
};

// The node numbers a file defines, for the checks of element references.
class DefinedNodes {
 public:
  void clear() { numbers_.clear(); }
  void add(int number) { numbers_.push_back(number); }
  // Sorts; returns a number defined twice, or 0.
  int finish();
  bool has(int number) const;
  bool empty() const { return numbers_.empty(); }

 private:
  std::vector<int> numbers_;
};

// Line-by-line reading of a fixed-column mesh file: the current line without
// its line end, its number, and errors recorded at it.
class FixedColumnLines {
 public:
  FixedColumnLines(FILE *input, int *error, char *card) : input_(input), error_(error), card_(card) {}
  bool ok() const { return *error_ == 0; }
  // Records an error at the current line (the first error stays).
  bool fail(const std::string &reason);

 protected:
  // The next line; false at the end of the file.
  bool read_line();
  // The next line; the end of the file is an error naming what was expected.
  bool expect_line(const std::string &what);
  // An integer in columns [column, column + width); blanks read as 0.
  bool integer(int column, int width, int *value, const std::string &what);
  void restart() { line_number_ = 0; }

  FILE *input_;
  int *error_;
  char *card_;
  std::string line_;
  int line_number_ = 0;
};

// The line of the free-format reader without its line end.
std::string current_line_text();
