#include "core/kav_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/exit.h"

int i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12;
double r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12;
char STR[2001];

namespace KavIO {

char BUF[2001];
std::string line_;
std::vector<std::string> strs_;
std::string fmt_;
int i_ = 0;
FILE *checkfout_ = nullptr;

static const char *const card_error_format = "Error in card No.%d in file %s\n Job stops.\n";

void setCheckFile(FILE *stream) { checkfout_ = stream; }

void _setfmt(const char *format) {
  i_ = 0;
  fmt_.clear();
  if (format == nullptr) return;
  for (const char *p = format; *p; ++p) {
    switch (*p) {
      case 'd': fmt_ += 'i'; break;
      case 'l':
        if (p[1] == 'f') {
          fmt_ += 'd';
          ++p;
        }
        break;
      case 'f': fmt_ += 'f'; break;
      case 's': fmt_ += 's'; break;
      default: break;
    }
  }
}

// Card errors go to the check file and, so that the user sees why the run
// stopped, to standard error as well.
static void report(const char *text) {
  note_error_text(text);
  fputs(text, stderr);
  fflush(stderr);
  if (checkfout_ && checkfout_ != stderr) {
    fputs(text, checkfout_);
    fflush(checkfout_);
  }
}

void readInputFileError(_FFILE *file) {
  int count = file ? file->line_count : 0;
  const char *name = (file && file->name) ? file->name : "";
  int len = snprintf(nullptr, 0, card_error_format, count, name);
  std::string text(static_cast<size_t>(len > 0 ? len : 0), '\0');
  snprintf(text.data(), text.size() + 1, card_error_format, count, name);
  report(text.c_str());
  EXIT(1);
}

bool countFits(_FFILE *file, const char *name, long count, long cards_per_item) {
  if (count < 0) return false;
  if (file == nullptr || file->fp == nullptr) return true;
  struct stat st;
  const long at = ftell(file->fp);
  if (fstat(fileno(file->fp), &st) != 0 || !S_ISREG(st.st_mode) || at < 0) return true;
  const long left = static_cast<long>(st.st_size) - at;
  if (cards_per_item < 1) cards_per_item = 1;
  if (count <= left / cards_per_item) return true;
  std::string text = "**** " + std::string(name ? name : "count") + " " + std::to_string(count) +
                     " is more than the rest of file " + (file->name ? file->name : "") + " can hold ****\n";
  report(text.c_str());
  return false;
}

void requireCount(_FFILE *file, const char *name, long count, long cards_per_item) {
  if (!countFits(file, name, count, cards_per_item)) readInputFileError(file);
}

namespace detail {

static bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Set when the line end of the last line read did not fit into BUF.
static bool line_end_outside = false;

bool readDataLine(_FFILE *file) {
  if (file == nullptr || file->fp == nullptr) return false;
  for (;;) {
    const bool at_start = file->line_count == 0 && ftell(file->fp) == 0;
    if (fgets(BUF, sizeof(BUF), file->fp) == nullptr) return false;
    file->line_count++;
    size_t len = strlen(BUF);
    // A line that fills the buffer exactly: its line end is still in the
    // stream. It ends this line; it is not a blank line of its own.
    line_end_outside = false;
    if (len == sizeof(BUF) - 1 && BUF[len - 1] != '\n') {
      int c = fgetc(file->fp);
      if (c == '\n') {
        line_end_outside = true;
      } else if (c == '\r') {
        int d = fgetc(file->fp);
        if (d == '\n') line_end_outside = true;
        else if (d != EOF) ungetc(d, file->fp);
      } else if (c != EOF) {
        ungetc(c, file->fp);
      }
    }
    // A UTF-8 byte-order mark in front of the first line is not part of it.
    if (at_start && len >= 3 && memcmp(BUF, "\xEF\xBB\xBF", 3) == 0) {
      memmove(BUF, BUF + 3, len - 2);
      len -= 3;
    }
    size_t begin = 0, end = len;
    while (end > begin && is_white(BUF[end - 1])) --end;
    while (begin < end && is_white(BUF[begin])) ++begin;
    line_.assign(BUF + begin, end - begin);
    if (!line_.empty() && line_[0] == '*') continue;
    return true;
  }
}

void writeHeader(const char *header) {
  if (header && *header && checkfout_) fputs(header, checkfout_);
}

void echoLine() {
  if (checkfout_) {
    fputs(BUF, checkfout_);
    if (line_end_outside) fputc('\n', checkfout_);
  }
}

void split(bool append) {
  if (!append) strs_.clear();
  size_t n = line_.size();
  size_t p = 0;
  while (p < n) {
    while (p < n && is_white(line_[p])) ++p;
    if (p >= n) break;
    size_t q = p;
    while (q < n && !is_white(line_[q])) ++q;
    strs_.emplace_back(line_, p, q - p);
    p = q;
  }
}

bool toInt(const char *text, int &value) {
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// The exponent letter D (or d) of Fortran-written numbers reads as E: when
// the conversion stopped at such a letter, it is tried again with an E there
// and the longer reading is taken. An infinity, a NaN and a magnitude above
// kLargestCardValue do not convert.
template <class F, class Conv> static bool to_floating(const char *text, F &value, Conv conv) {
  char *end = nullptr;
  errno = 0;
  F v = conv(text, &end);
  int err = errno;
  if (end == text) return false;
  if (*end == 'D' || *end == 'd') {
    std::string copy(text);
    size_t at = static_cast<size_t>(end - text);
    copy[at] = 'E';
    char *end2 = nullptr;
    errno = 0;
    F w = conv(copy.c_str(), &end2);
    if (static_cast<size_t>(end2 - copy.c_str()) > at + 1) {
      v = w;
      err = errno;
    }
  }
  if (err == ERANGE) return false;
  // No card takes an infinity or a value that is not a number, nor a value
  // whose square overflows: they would only come out again as a NaN
  // residual or a zero pivot.
  if (!std::isfinite(v)) {
    report(("**** " + std::string(text) + " is not a finite number: no card takes it ****\n").c_str());
    return false;
  }
  if (std::fabs(static_cast<double>(v)) > kLargestCardValue) {
    report(("**** " + std::string(text) +
            " is larger in magnitude than 1e150, whose square a solve cannot hold: no card takes it ****\n")
               .c_str());
    return false;
  }
  value = v;
  return true;
}

bool toDouble(const char *text, double &value) {
  return to_floating(text, value, [](const char *s, char **e) { return strtod(s, e); });
}

bool toFloat(const char *text, float &value) {
  return to_floating(text, value, [](const char *s, char **e) { return strtof(s, e); });
}

const std::string *currentToken() {
  if (i_ < 0 || static_cast<size_t>(i_) >= strs_.size()) return nullptr;
  return &strs_[static_cast<size_t>(i_)];
}

char currentLetter() {
  if (i_ < 0 || static_cast<size_t>(i_) >= fmt_.size()) return '\0';
  return fmt_[static_cast<size_t>(i_)];
}

bool copyWord(const std::string &word, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0 || word.size() >= size) return false;
  memcpy(buffer, word.c_str(), word.size() + 1);
  return true;
}

void readList(_FFILE *file, const char *header, int n, int per_line, int first_line) {
  writeHeader(header);
  strs_.clear();
  i_ = 0;
  long total = 0;
  bool first = true;
  for (;;) {
    if (!readDataLine(file)) readInputFileError(file);
    echoLine();
    size_t before = strs_.size();
    split(true);
    long count = static_cast<long>(strs_.size() - before);
    total += count;
    if (total == n) break;
    if (total > n) readInputFileError(file);
    long expected = (first && first_line != 0) ? first_line : per_line;
    if (count != expected) readInputFileError(file);
    first = false;
  }
  i_ = 0;
}

enum ListKind { LIST_BAD, LIST_INT, LIST_DOUBLE };

static ListKind list_kind(const char *format) {
  if (format == nullptr) return LIST_BAD;
  if (strcmp(format, "%d") == 0) return LIST_INT;
  if (strcmp(format, "%lf") == 0) return LIST_DOUBLE;
  return LIST_BAD;
}

// One value of a list by the list's format, as a double (every int is exact).
static double list_value(_FFILE *file, ListKind kind, const std::string &token) {
  if (kind == LIST_INT) {
    int v;
    if (!toInt(token.c_str(), v)) readInputFileError(file);
    return v;
  }
  if (kind == LIST_DOUBLE) {
    double v;
    if (!toDouble(token.c_str(), v)) readInputFileError(file);
    return v;
  }
  readInputFileError(file);
}

// A double stored in an int is truncated toward zero; one that has no int
// value (out of range, not a number) is a card error.
static int to_int_value(_FFILE *file, double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) readInputFileError(file);
  return static_cast<int>(v);
}

static const std::string &next_list_token(_FFILE *file, const char *format, ListKind &kind) {
  kind = list_kind(format);
  if (kind == LIST_BAD) readInputFileError(file);
  const std::string *token = currentToken();
  if (token == nullptr) readInputFileError(file);
  return *token;
}

void nextListValue(_FFILE *file, const char *format, int &value) {
  ListKind kind;
  const std::string &token = next_list_token(file, format, kind);
  int v = to_int_value(file, list_value(file, kind, token));
  ++i_;
  value = v;
}

void nextListValue(_FFILE *file, const char *format, double &value) {
  ListKind kind;
  const std::string &token = next_list_token(file, format, kind);
  double v = list_value(file, kind, token);
  ++i_;
  value = v;
}

template <class T> static void read_array(_FFILE *file, const char *header, const char *format, int n, T *array) {
  writeHeader(header);
  strs_.clear();
  int total = 0;
  while (total < n) {
    if (!readDataLine(file)) readInputFileError(file);
    echoLine();
    size_t before = strs_.size();
    split(true);
    size_t count = strs_.size() - before;
    if (static_cast<size_t>(total) + count > static_cast<size_t>(n)) readInputFileError(file);
    ListKind kind = list_kind(format);
    if (kind == LIST_BAD) readInputFileError(file);
    for (size_t t = before; t < strs_.size(); ++t) {
      double v = list_value(file, kind, strs_[t]);
      if constexpr (std::is_same_v<T, int>)
        array[total++] = to_int_value(file, v);
      else
        array[total++] = v;
    }
  }
  i_ = total;
}

void readArray(_FFILE *file, const char *header, const char *format, int n, int *array) {
  read_array(file, header, format, n, array);
}

void readArray(_FFILE *file, const char *header, const char *format, int n, double *array) {
  read_array(file, header, format, n, array);
}

}  // namespace detail

int readInputFileLine(_FFILE *file, char *buffer, size_t size) {
  if (!detail::readDataLine(file)) {
    report("input is insufficient.\n");
    EXIT(1);
  }
  detail::split(false);
  static const std::string empty;
  const std::string &word = strs_.empty() ? empty : strs_[0];
  if (!detail::copyWord(word, buffer, size)) readInputFileError(file);
  return 1;
}

int readInputFileSingleString(_FFILE *file, const char *header, char *buffer, size_t size) {
  readInputFileLine(file, buffer, size);
  if (strs_.size() != 1) readInputFileError(file);
  detail::writeHeader(header);
  if (checkfout_) {
    fputs(buffer, checkfout_);
    fputc('\n', checkfout_);
  }
  return 1;
}

}  // namespace KavIO
