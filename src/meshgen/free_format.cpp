/*
 * Reads a text file value by value, or line by line, from one current line and a position in it.
 * That state is static, so one file is read at a time, and freeFormatInit must come first and
 * again after a rewind. Values are separated by blanks or commas. Returned pointers lead into
 * shared buffers and hold only until a later read changes them.
 */
#include "meshgen/free_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

static FILE *ff_file = nullptr;
static std::string ff_line;
static size_t ff_position = 0;
static std::string ff_token;
static std::string ff_end_token;
static bool ff_eof = false;
static int ff_line_number = 0;

// Keeps the newline in text. A last line without one still counts; false means that no character
// was left. The file is locked once around the loop because getc_unlocked takes no lock itself.
bool read_whole_line(FILE *file, std::string &text) {
  text.clear();
  int c;
  bool any = false;
  flockfile(file);
  while ((c = getc_unlocked(file)) != EOF) {
    any = true;
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  funlockfile(file);
  return any;
}

void freeFormatInit(FILE *file) {
  ff_file = file;
  ff_line.clear();
  ff_position = 0;
  ff_eof = false;
  ff_line_number = 0;
}

int freeFormatLineNumber() { return ff_line_number; }

const char *freeFormatReadLine() {
  static std::string next;  // swapped with the line: no allocation per line
  // At the end of the file ff_line keeps the last line, so errors can still show it.
  if (ff_file == nullptr || !read_whole_line(ff_file, next)) {
    ff_eof = true;
    return nullptr;
  }
  ff_line.swap(next);
  ff_position = 0;
  ++ff_line_number;
  return ff_line.c_str();
}

void freeFormatReset() { ff_position = 0; }

const std::string &freeFormatCurrentLine() { return ff_line; }

bool freeFormatAtEnd() { return ff_eof; }

static bool is_line_end(char c) { return c == '\n' || c == '\r' || c == '\0'; }
static bool is_separator(char c) { return c == ' ' || c == ','; }

// Past the end it gives a null character, which counts as a line end, so looking one character
// ahead needs no bounds check.
static char at(size_t i) { return i < ff_line.size() ? ff_line[i] : '\0'; }

static void copy_token(std::string &token) {
  token.clear();
  while (true) {
    char c = at(ff_position);
    if (is_separator(c) || is_line_end(c)) break;
    token.push_back(c);
    ++ff_position;
  }
}

const char *freeFormatReadString() {
  ff_token.clear();
  if (ff_position >= ff_line.size()) {
    if (freeFormatReadLine() == nullptr) return ff_token.c_str();
  }
  // Two commas enclose an empty value. In "5,,7" the reads give 5, an empty token and 7: only the
  // first comma is consumed here.
  if (at(ff_position) == ',' && at(ff_position + 1) == ',') {
    ++ff_position;
    return ff_token.c_str();
  }
  while (true) {
    char c = at(ff_position);
    if (is_line_end(c)) {
      if (freeFormatReadLine() == nullptr) return ff_token.c_str();  // end of file: empty token
      continue;
    }
    if (is_separator(c)) {
      ++ff_position;
      continue;
    }
    break;
  }
  copy_token(ff_token);
  return ff_token.c_str();
}

int freeFormatReadInt() {
  const char *t = freeFormatReadString();
  errno = 0;
  long v = strtol(t, nullptr, 10);
  if (v > 2147483647L) v = 2147483647L;
  if (v < -2147483647L - 1) v = -2147483647L - 1;
  return static_cast<int>(v);
}

// Sign, digits, fraction and an exponent introduced by e or E; reading stops
// at the first character that does not fit, and no number gives 0.
double parse_decimal_prefix(const char *t) {
  const char *p = t;
  if (*p == '+' || *p == '-') ++p;
  const char *digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An exponent letter without digits is left out: "2.5e+" gives 2.5.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  // Only the accepted prefix reaches strtod, which would otherwise also read forms such as "0x10"
  // or "inf".
  std::string number(t, static_cast<size_t>(p - t));
  return strtod(number.c_str(), nullptr);
}

double freeFormatReadDouble() { return parse_decimal_prefix(freeFormatReadString()); }

// Unlike freeFormatReadString it never moves to the next line; an empty token means the line's end
// or an empty value.
const char *freeFormatReadString_CheckEnd() {
  ff_end_token.clear();
  if (ff_position >= ff_line.size()) return ff_end_token.c_str();
  if (at(ff_position) == ',' && at(ff_position + 1) == ',') {
    ++ff_position;
    return ff_end_token.c_str();
  }
  while (true) {
    char c = at(ff_position);
    if (c == ' ' || c == ',' || c == '\r') {
      ++ff_position;
      continue;
    }
    break;
  }
  copy_token(ff_end_token);
  return ff_end_token.c_str();
}

// Looks ahead without moving the position; a pending empty value counts as more.
bool freeFormatLineHasMore() {
  size_t i = ff_position;
  if (at(i) == ',' && at(i + 1) == ',') return true;
  while (at(i) == ' ' || at(i) == ',' || at(i) == '\r') ++i;
  return !is_line_end(at(i));
}

void freeFormatSkip() { freeFormatReadString(); }

const char *freeFormatReadLineWithoutComment() {
  const char *line;
  do {
    line = freeFormatReadLine();
  } while (line && line[0] == '*');
  return line;
}
