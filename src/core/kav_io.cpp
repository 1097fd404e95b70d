#include "core/kav_io.h"

#include <cctype>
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

// What the card error tells beyond the card number: the program's heading of
// the card being read, the last heading line of the file read and whether it
// stood right above the current data line, where that line was read, and
// what a check or a failed conversion said.
namespace {
std::string header_;
std::string heading_;
const _FFILE *heading_file_ = nullptr;
bool heading_above_ = false;
const _FFILE *line_file_ = nullptr;
int line_number_ = -1;
std::string expected_;
std::string reason_;
bool value_known_ = false;
double value_ = 0.0;
bool ended_ = false;
int failed_index_ = -1;  // the value that did not convert; a byte 1 in reason_ stands for its name
std::vector<std::string> note_words_;
std::string note_;

void new_card() {
  ended_ = false;
  failed_index_ = -1;
  expected_.clear();
  reason_.clear();
  value_known_ = false;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string &text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  const size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// The fields of a heading line: the texts between its '*', trimmed.
std::vector<std::string> heading_fields(const std::string &heading) {
  std::vector<std::string> fields;
  size_t p = 0;
  while (p <= heading.size()) {
    size_t q = heading.find('*', p);
    if (q == std::string::npos) q = heading.size();
    std::string field = trim(heading.substr(p, q - p));
    if (!field.empty()) fields.push_back(field);
    p = q + 1;
  }
  return fields;
}

// The words of a heading, upper case, split at '*' and white space.
std::vector<std::string> heading_words(const std::string &heading) {
  std::vector<std::string> words;
  std::string word;
  for (char c : heading + " ") {
    if (c == '*' || isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(upper(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// A heading that names card values (words such as NO_STEPS, X_AIR_LOWER,
// CX), not a remark: one of its words is upper case.
bool looks_like_card_heading(const std::string &heading) {
  std::string word;
  for (char c : heading + " ") {
    if (c == '*' || isspace(static_cast<unsigned char>(c))) {
      bool letter = false, upper_only = word.size() >= 2;
      for (char w : word) {
        if (isupper(static_cast<unsigned char>(w))) letter = true;
        else if (!isdigit(static_cast<unsigned char>(w)) && w != '_' && w != '(' && w != ')') upper_only = false;
      }
      if (letter && upper_only) return true;
      word.clear();
    } else {
      word += c;
    }
  }
  return false;
}

bool valid_utf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (follow < 0) return false;
    if (follow == 0 && (c < 0x20 || c == 0x7F) && c != '\t') return false;
    for (int k = 1; k <= follow; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += static_cast<size_t>(follow) + 1;
  }
  return true;
}

// A text of the file as it may go to the terminal: quoted, cut to a length a
// line can show, and never raw bytes that are not text.
std::string shown(const std::string &text, size_t limit = 160) {
  if (!valid_utf8(text)) return "(" + std::to_string(text.size()) + " bytes that are not text)";
  if (text.size() <= limit) return "\"" + text + "\"";
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) >> 6) == 0x2) --cut;
  return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " characters)";
}

std::string number_text(double v) {
  char text[40];
  snprintf(text, sizeof(text), "%.10g", v);
  return text;
}

const char *letter_kind(char letter) {
  switch (letter) {
    case 'i': return "a whole number";
    case 'd':
    case 'f': return "a number";
    case 's': return "a word";
    default: return "nothing";
  }
}
}  // namespace

// A test that holds clears what an earlier one kept: in "a || b" the
// failed a is no reason of the card error when b holds.
bool expect(bool ok, const std::string &what) {
  expected_ = ok ? std::string() : what;
  value_known_ = false;
  return ok;
}

bool expectValue(bool ok, double value, const std::string &what) {
  expected_ = ok ? std::string() : what;
  value_known_ = !ok;
  value_ = value;
  return ok;
}

void setHeadingNote(std::vector<std::string> words, std::string note) {
  for (std::string &w : words) w = upper(w);
  note_words_ = std::move(words);
  note_ = std::move(note);
}

std::string textFileProblem(const unsigned char *bytes, size_t n) {
  if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return "the file is UTF-16 text; convert it to plain text (ASCII or UTF-8) with LF or CRLF line ends";
  size_t zeros_even = 0, zeros_odd = 0, controls = 0, cr_alone = 0, lf = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    if (c == 0) (i % 2 == 0 ? zeros_even : zeros_odd)++;
    if (c == '\n') ++lf;
    if (c == '\r' && (i + 1 >= n || bytes[i + 1] != '\n')) {
      if (i + 1 < n) ++cr_alone;  // a CR at the end of the sample may be cut from its LF
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A) || c == 0x7F)
      ++controls;
  }
  const size_t zeros = zeros_even + zeros_odd;
  // UTF-16 without a byte-order mark: every other byte of ASCII text is zero.
  if (n >= 4 && zeros * 3 >= n && (zeros_even == 0 || zeros_odd == 0))
    return "the file is UTF-16 text; convert it to plain text (ASCII or UTF-8) with LF or CRLF line ends";
  if (zeros > 0 || controls * 20 > n + 20)
    return "the file holds binary data, not text (" + std::to_string(controls) +
           " control bytes in its first " + std::to_string(n) + ")";
  if (cr_alone > 0 && lf == 0)
    return "the file uses CR-only line ends; convert it to plain text with LF or CRLF line ends";
  return std::string();
}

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

std::string cardContext(const _FFILE *file) {
  if (file == nullptr || file != line_file_ || file->line_count != line_number_) {
    // The line of the card was not read here (or the file ended): only the
    // program's heading and what was said can be told.
    std::string text;
    if (!ended_) return text;
    if (!header_.empty()) text += " The card: " + shown(trim(header_)) + "\n";
    text += " " + reason_ + "\n";
    return text;
  }
  const std::string name = file->name ? file->name : "";
  const bool own_heading = heading_file_ == file && !heading_.empty();
  std::string card_heading = !header_.empty() ? trim(header_) : own_heading ? heading_ : std::string();
  std::string text;
  if (!card_heading.empty()) text += " The card: " + shown(card_heading) + "\n";

  // The values, each by its heading word where the heading names as many
  // values as the card holds (or more: missing values read as 0).
  std::vector<std::string> fields = heading_fields(card_heading);
  if (fields.size() < strs_.size()) {
    // A heading of words between blanks, as "*  H  B *".
    std::vector<std::string> words;
    std::string word;
    for (char c : card_heading + " ") {
      if (c == '*' || isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (words.size() == strs_.size()) fields = words;
  }
  const bool paired = !fields.empty() && fields.size() >= strs_.size();
  std::string values;
  if (!valid_utf8(line_)) {
    values = shown(line_);
  } else if (strs_.empty()) {
    values = "an empty line";
  } else {
    for (size_t k = 0; k < strs_.size() && values.size() < 600; ++k) {
      if (k) values += paired ? ", " : " ";
      values += paired ? fields[k] + " " + strs_[k] : strs_[k];
    }
    if (values.size() >= 600) values += " ...";
  }
  text += " Read in line " + std::to_string(line_number_) + " of " + name + ": " + values + "\n";

  if (!reason_.empty()) {
    std::string reason = reason_;
    const size_t at = reason.find('\x01');
    if (at != std::string::npos && failed_index_ >= 0) {
      const size_t k = static_cast<size_t>(failed_index_);
      std::string name = paired && k < fields.size() ? fields[k] : "value " + std::to_string(k + 1);
      if (at == 0) name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
      reason.replace(at, 1, name);
    }
    text += " " + reason + "\n";
  }
  if (!expected_.empty()) {
    std::string line = " Expected: " + expected_;
    if (value_known_) {
      // The value by its place on the card when only one value reads so.
      std::vector<size_t> at;
      for (size_t k = 0; k < strs_.size(); ++k) {
        double v;
        if (detail::toDouble(strs_[k].c_str(), v) && v == value_) at.push_back(k);
      }
      line = " Expected: " + (at.size() == 1 && paired ? fields[at[0]] + " " : std::string()) + expected_ + "; read " +
             number_text(value_);
    }
    text += line + "\n";
  }
  if (reason_.empty() && expected_.empty())
    text += " The check of this card refused these values.\n";

  // The heading above the line in the file names another card.
  bool other_card = false;
  if (heading_above_ && heading_file_ == file && !header_.empty()) {
    std::vector<std::string> theirs = heading_words(heading_), ours = heading_words(header_);
    bool shared = false;
    for (const std::string &w : theirs)
      for (const std::string &o : ours)
        if (w == o && w.size() > 1) shared = true;
    other_card = !theirs.empty() && looks_like_card_heading(heading_) && looks_like_card_heading(header_) && !shared;
    if (other_card)
      text += " The heading above this line in " + name + " is " + shown(heading_) +
              ", but the program reads the line as the card " + shown(trim(header_)) +
              ": a card above it is missing or left over, or the switches read before ask for other cards.\n";
  }
  if (!note_words_.empty() && heading_file_ == file) {
    // The note belongs to cards that the file's heading names, or that the
    // program reads where the file has another card.
    bool named = false;
    for (const std::string &w : heading_words(heading_))
      for (const std::string &n : note_words_)
        if (w == n) named = true;
    if (other_card)
      for (const std::string &w : heading_words(header_))
        for (const std::string &n : note_words_)
          if (w == n) named = true;
    if (named) text += " " + note_ + "\n";
  }
  return text;
}

void readInputFileError(_FFILE *file) {
  int count = file ? file->line_count : 0;
  const char *name = (file && file->name) ? file->name : "";
  int len = snprintf(nullptr, 0, card_error_format, count, name);
  std::string text(static_cast<size_t>(len > 0 ? len : 0), '\0');
  snprintf(text.data(), text.size() + 1, card_error_format, count, name);
  try {
    text += cardContext(file);
  } catch (...) {
    // Out of memory: the card number alone.
  }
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
  bool heading_seen = false;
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
    if (at_start) {
      heading_.clear();
      heading_file_ = file;
    }
    size_t begin = 0, end = len;
    while (end > begin && is_white(BUF[end - 1])) --end;
    while (begin < end && is_white(BUF[begin])) ++begin;
    line_.assign(BUF + begin, end - begin);
    line_file_ = file;
    line_number_ = file->line_count;
    if (!line_.empty() && line_[0] == '*') {
      heading_ = line_;
      heading_file_ = file;
      heading_seen = true;
      continue;
    }
    heading_above_ = heading_seen;
    return true;
  }
}

void writeHeader(const char *header) {
  new_card();
  header_ = header ? header : "";
  if (header && *header && checkfout_) fputs(header, checkfout_);
}

void conversionFailed() {
  const std::string *token = currentToken();
  const char letter = currentLetter();
  failed_index_ = i_;
  if (letter == 's')
    reason_ = "The word " + shown(token ? *token : std::string()) + " (\x01) is longer than this card takes.";
  else if (token == nullptr)
    reason_ = "The card has fewer values than the program reads.";
  else
    reason_ = std::string("\x01, ") + shown(*token) + ", is not " + letter_kind(letter) +
              (letter == 'i' ? " in the range of an integer." : " that fits a double.");
}

void fileEnded() {
  reason_ = "The file ended where this card was expected.";
  ended_ = true;
  line_file_ = nullptr;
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
    if (!readDataLine(file)) {
      fileEnded();
      readInputFileError(file);
    }
    echoLine();
    size_t before = strs_.size();
    split(true);
    long count = static_cast<long>(strs_.size() - before);
    total += count;
    if (total == n) break;
    if (total > n) {
      reason_ = "The list has " + std::to_string(n) + " values; the lines up to this one hold " +
                std::to_string(total) + ".";
      readInputFileError(file);
    }
    long expected = (first && first_line != 0) ? first_line : per_line;
    if (count != expected) {
      reason_ = "Each line of this list but the last holds " + std::to_string(expected) + " values; this one holds " +
                std::to_string(count) + " (the list has " + std::to_string(n) + ").";
      readInputFileError(file);
    }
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
    if (!toInt(token.c_str(), v)) {
      reason_ = "The value " + shown(token) + " is not a whole number in the range of an integer.";
      readInputFileError(file);
    }
    return v;
  }
  if (kind == LIST_DOUBLE) {
    double v;
    if (!toDouble(token.c_str(), v)) {
      reason_ = "The value " + shown(token) + " is not a number that fits a double.";
      readInputFileError(file);
    }
    return v;
  }
  readInputFileError(file);
}

// A double stored in an int is truncated toward zero; one that has no int
// value (out of range, not a number) is a card error.
static int to_int_value(_FFILE *file, double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    reason_ = "The value " + number_text(v) + " is not in the range of an integer.";
    readInputFileError(file);
  }
  return static_cast<int>(v);
}

static const std::string &next_list_token(_FFILE *file, const char *format, ListKind &kind) {
  kind = list_kind(format);
  if (kind == LIST_BAD) readInputFileError(file);
  const std::string *token = currentToken();
  if (token == nullptr) {
    reason_ = "The list has fewer values than the program reads.";
    readInputFileError(file);
  }
  return *token;
}

void nextListValue(_FFILE *file, const char *format, int &value) {
  new_card();
  ListKind kind;
  const std::string &token = next_list_token(file, format, kind);
  int v = to_int_value(file, list_value(file, kind, token));
  ++i_;
  value = v;
}

void nextListValue(_FFILE *file, const char *format, double &value) {
  new_card();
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
    if (!readDataLine(file)) {
      fileEnded();
      readInputFileError(file);
    }
    echoLine();
    size_t before = strs_.size();
    split(true);
    size_t count = strs_.size() - before;
    if (static_cast<size_t>(total) + count > static_cast<size_t>(n)) {
      reason_ = "The list has " + std::to_string(n) + " values; the lines up to this one hold " +
                std::to_string(static_cast<size_t>(total) + count) + ".";
      readInputFileError(file);
    }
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
  new_card();
  header_.clear();
  if (!detail::readDataLine(file)) {
    report(("input is insufficient.\n The file " + std::string(file && file->name ? file->name : "") +
            " ended where a card was expected.\n").c_str());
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
