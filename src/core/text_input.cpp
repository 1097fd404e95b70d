/*
 * Reads, compares and converts text for fixed-column and word-based input. int_read and real_read
 * both cut their columns out with field, which makes a terminated copy, so that a conversion
 * cannot run on into the next column. my_itoa and get_next_string keep static state between calls,
 * so overlapping uses disturb each other.
 */
#include "core/text_input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "core/kav_io.h"

void text_file_read_start(_FFILE *file) {
  file->line_count = 0;
  if (check_file_open()) fprintf(ffile_check->fp, "* File %s start. *\n", file->name);
}

void text_file_read_end(_FFILE *file) {
  if (!check_file_open()) return;
  fprintf(ffile_check->fp, "\n* File %s end *  %d cards are read.\n\n\n", file->name, file->line_count);
  fflush(ffile_check->fp);
}

void card_error(_FFILE *file) {
  error_message("Error in card No.%d in file %s\n Job stops.\n", file ? file->line_count : 0,
                (file && file->name) ? file->name : "");
  std::string context;
  // Collecting the context may throw, and an exception must not keep the run from reaching EXIT;
  // the plain message is already out by then.
  try {
    context = KavIO::cardContext(file);
  } catch (...) {
  }
  if (!context.empty()) error_message("%s", context.c_str());
  EXIT(1);
}

char *FGETS(char *buffer, int size, FILE *stream) {
  char *result;
  do {
    // fgets leaves the buffer untouched at end of file, so without this blank a last line
    // beginning with '*' would keep the loop going for ever.
    buffer[0] = ' ';
    result = fgets(buffer, size, stream);
  } while (buffer[0] == '*');
  return result;
}

int text_file_eof(_FFILE *file) {
  if (file == nullptr || file->fp == nullptr) return 1;
  return feof(file->fp) ? 1 : 0;
}

int isswitch(int v) { return KavIO::expectValue(v == 0 || v == 1, v, "0 or 1") ? 1 : 0; }

// toupper is defined only for EOF and unsigned char values, so a negative char must be converted
// first.
static int upper_char(char c) { return toupper(static_cast<unsigned char>(c)); }

int equal_string(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return 0;
  for (;; ++a, ++b) {
    if (upper_char(*a) != upper_char(*b)) return 0;
    if (*a == '\0') return 1;
  }
}

int equal_n_string(const char *a, const char *b, int n) {
  if (a == nullptr || b == nullptr) return 0;
  for (int i = 0; i < n; ++i) {
    if (upper_char(a[i]) != upper_char(b[i])) return 0;
    // Both texts ended together before n characters; going on would read past their terminators.
    if (a[i] == '\0') return 1;
  }
  return 1;
}

int isinteger(const char *text) {
  if (text == nullptr || *text == '\0') return 0;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would spoil the test
  // below.
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (errno == ERANGE || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

char *my_itoa(int v) {
  static char buffer[32];
  snprintf(buffer, sizeof(buffer), "%d", v);
  return buffer;
}

double my_atof(const char *text) {
  if (text == nullptr) return 0.0;
  std::string copy;
  copy.reserve(40);
  bool exponent = false;
  for (const char *p = text; *p; ++p) {
    char c = *p;
    if (c == ' ') continue;
    if (c == 'E' || c == 'e') {
      exponent = true;
      copy += c;
    } else if (c == 'D' || c == 'd') {
      exponent = true;
      copy += 'E';
    } else if ((c == '+' || c == '-') && !exponent && !copy.empty()) {
      // A sign after the mantissa opens an exponent: "-1.5-3" keeps its first sign, because copy
      // is still empty there, and becomes "-1.5E-3".
      copy += 'E';
      copy += c;
    } else {
      copy += c;
    }
  }
  char *end = nullptr;
  double v = strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return 0.0;
  return v;
}

// The field of at most w characters at column c; false when the line is
// shorter than c characters.
static bool field(const char *line, int c, int w, char (&out)[32]) {
  out[0] = '\0';
  if (line == nullptr || c < 0) return false;
  size_t len = strlen(line);
  // A line of exactly c characters passes and yields an empty field, which both readers turn into
  // 0.
  if (len < static_cast<size_t>(c)) return false;
  if (w < 0) w = 0;
  // out holds 31 characters and the terminator.
  if (w > 31) w = 31;
  size_t n = strnlen(line + c, static_cast<size_t>(w));
  memcpy(out, line + c, n);
  out[n] = '\0';
  return true;
}

int int_read(const char *line, int c, int w) {
  char text[32];
  if (!field(line, c, w, text)) return 0;
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double real_read(const char *line, int c, int w) {
  char text[32];
  if (!field(line, c, w, text)) return 0.0;
  return my_atof(text);
}

int chomp(const char *source, char *destination, size_t size) {
  if (size == 0) return 0;
  size_t n = strcspn(source, "\n\r");
  if (n >= size) n = size - 1;
  memcpy(destination, source, n);
  destination[n] = '\0';
  if (source[0] == '\0' || source[0] == '\n') return 0;
  return 1;
}

int get_next_string(_FFILE *, int flag, const char *text, char *destination, size_t size) {
  // Points into the caller's text between calls, so that text must stay in place until the scan is
  // finished.
  static const char *position = nullptr;
  if (flag) position = text;
  if (position == nullptr) return 0;
  while (*position == ' ' || *position == '\t' || *position == '\v' || *position == '\f') ++position;
  if (*position == '\0' || *position == '\n' || *position == '\r') return 0;
  const char *start = position;
  while (*position && !isspace(static_cast<unsigned char>(*position))) ++position;
  size_t n = static_cast<size_t>(position - start);
  // The position has already moved on, so a destination of size 0 skips the word.
  if (size == 0) return 1;
  if (n >= size) n = size - 1;
  memcpy(destination, start, n);
  destination[n] = '\0';
  return 1;
}
