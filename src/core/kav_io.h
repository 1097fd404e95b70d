// The card reader. Every text input that is read card by card is a sequence
// of cards: a card is one data line of values separated by white space, and
// it may be preceded by any number of lines whose first non-blank character
// is '*' (headings and comments). Headings are skipped but counted in the
// file's line counter, which the card error quotes as the card number.
//
// One call of KavIO::readInputFile reads one card: it echoes the header and
// the line to the check file, splits the line into tokens, converts them into
// the caller's destinations by a scanf-style format ("%d" int, "%lf" double,
// "%f" float, "%s" word) and runs the card's check, a callable without
// arguments returning bool. A missing trailing value reads as 0 (a missing
// word as the empty text). A number converts when it is finite and at most
// kLargestCardValue in magnitude. A false check, a value that does not convert and
// end of file stop the run with "Error in card No.%d in file %s\n Job stops.\n".
//
// Destinations: int*, double*, float* for the numbers; for words a char
// array (passed as the array itself or as a pointer to it) or std::string*.
// A word longer than its char array is a card error; words are never cut.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/files.h"

// Shared scratch destinations of the card readers. Readers pass them to the
// card reader and copy them into their own records right after the call; they
// carry nothing from one card to the next.
extern int i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12;
extern double r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12;
// Line buffer of the hand-written readers that read with plain line input.
extern char STR[2001];

namespace KavIO {

// Reader state, shared by every card read (a card is read completely before
// the next one starts).
extern char BUF[2001];                // last physical line read, line end included
extern std::string line_;             // current data line, trimmed
extern std::vector<std::string> strs_;  // tokens of the current card or list
extern std::string fmt_;              // conversion letters of the current card
extern int i_;                        // index of the next token and letter
extern FILE *checkfout_;              // the check file

// Sets the stream that takes headers, echoed lines and card errors.
void setCheckFile(FILE *stream);
// Sets i_ to 0 and rebuilds fmt_ from a scanf-style format: %d -> 'i',
// %lf -> 'd', %f -> 'f', %s -> 's'; every other character gives nothing.
void _setfmt(const char *format);
// The card error: message on the check file and standard error, EXIT(1).
// After "Error in card No.%d in file %s\n Job stops.\n" come the lines a user
// acts on: the card by its heading words, the values read (by name where the
// heading names them), what was expected (see expect) or why a value did not
// convert, and the heading above the line in the file when it names another
// card (a card missing or left over above it).
[[noreturn]] void readInputFileError(_FFILE *file);

// For card checks: when ok is false, keeps what the card takes (for example
// "TREE_GAUGE from -1 to 4") for the card error of this card; returns ok.
// The text kept last before the check fails is printed.
bool expect(bool ok, const std::string &what);
// The same for one value: the card error says which value of the card was
// read (by its heading word when only one value of the card reads so) and
// what it should be.
bool expectValue(bool ok, double value, const std::string &what);
// A note printed with the card error of a card whose heading in the file (the
// '*' line above it) holds one of the words, or that the program reads as a
// card whose heading holds one where the file's heading names another card:
// for cards that the switches read before do or do not ask for (block-mesh
// cards and the mesh source). An empty list clears it.
void setHeadingNote(std::vector<std::string> words, std::string note);
// The lines after a card error for a card that a reader read by itself after
// readInputFileLine (the card, the values): the empty text when the file's
// last line was not read by this reader.
std::string cardContext(const _FFILE *file);
// The first bytes of a text input: "" when they look like text, else why the
// file cannot be read as text (UTF-16, CR-only line ends, binary data).
std::string textFileProblem(const unsigned char *bytes, size_t n);

// For the check of a card whose count sizes what follows it in the same
// file: true when `count` items of `cards_per_item` cards each can still
// follow (a card takes at least one byte), or when the file's size is not
// known (not a regular file). Otherwise writes
// "**** <name> <count> is more than the rest of file <file> can hold ****"
// (check file and standard error) and returns false, so that the failing
// check reports the card.
bool countFits(_FFILE *file, const char *name, long count, long cards_per_item = 1);
// The largest magnitude a card value may have: its square still fits a
// double. The reader refuses infinities, NaNs and larger magnitudes (a card
// error), so every value a card delivers is finite.
constexpr double kLargestCardValue = 1e150;
// For card checks of values that enter arithmetic: true when none is an
// infinity or not a number (values that do not come from the card reader).
inline bool allFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}
// The same right after the card that gave the count: the card error when the
// count does not fit.
void requireCount(_FFILE *file, const char *name, long count, long cards_per_item = 1);

// Reads the next data line (headings skipped), splits it into strs_ and copies
// its first token (the empty text when it has none) into the buffer. No echo,
// no conversion. End of file: "input is insufficient.\n" and EXIT(1). A first
// token that does not fit the buffer is a card error. Returns 1.
int readInputFileLine(_FFILE *file, char *buffer, size_t size);
template <size_t N> int readInputFileLine(_FFILE *file, char (&buffer)[N]) { return readInputFileLine(file, buffer, N); }

// Reads the next data line, which must hold exactly one token (else the card
// error); copies it into the buffer and echoes the header and the token.
int readInputFileSingleString(_FFILE *file, const char *header, char *buffer, size_t size);
template <size_t N> int readInputFileSingleString(_FFILE *file, const char *header, char (&buffer)[N]) {
  return readInputFileSingleString(file, header, buffer, N);
}

namespace detail {
// Reads the next data line into BUF and line_, skipping and counting headings.
// Returns false at end of file.
bool readDataLine(_FFILE *file);
void writeHeader(const char *header);
void echoLine();
// Records why a token of the current card did not convert (token i_ by letter i_).
void conversionFailed();
// Records that the file ended where a card was expected.
void fileEnded();
// Splits line_ at runs of white space; appends to strs_ when append is set.
void split(bool append);
// Conversions of one token by the reader's rules; false when it does not convert.
bool toInt(const char *text, int &value);
bool toDouble(const char *text, double &value);
bool toFloat(const char *text, float &value);
// The token at index i_ (nullptr when the card has fewer tokens).
const std::string *currentToken();
char currentLetter();
bool copyWord(const std::string &word, char *buffer, size_t size);
// The lists of readNInputsFile.
void readList(_FFILE *file, const char *header, int n, int per_line, int first_line);
void nextListValue(_FFILE *file, const char *format, int &value);
void nextListValue(_FFILE *file, const char *format, double &value);
void readArray(_FFILE *file, const char *header, const char *format, int n, int *array);
void readArray(_FFILE *file, const char *header, const char *format, int n, double *array);

// Converts token i_ by letter i_ into one destination; false on failure.
template <class D> bool convertNext(D &&dest) {
  using T = std::remove_cvref_t<D>;
  using R = std::remove_reference_t<D>;
  constexpr bool char_array = std::is_array_v<R> && std::is_same_v<std::remove_extent_t<R>, char>;
  constexpr bool char_array_ptr =
      std::is_pointer_v<T> && std::is_array_v<std::remove_pointer_t<T>> &&
      std::is_same_v<std::remove_extent_t<std::remove_pointer_t<T>>, char>;
  constexpr bool string_ptr = std::is_same_v<T, std::string *>;
  constexpr bool int_ptr = std::is_same_v<T, int *>;
  constexpr bool double_ptr = std::is_same_v<T, double *>;
  constexpr bool float_ptr = std::is_same_v<T, float *>;
  static_assert(!std::is_same_v<T, char *>,
                "a word destination must be a char array (its size bounds the word) or std::string*");
  static_assert(char_array || char_array_ptr || string_ptr || int_ptr || double_ptr || float_ptr,
                "card destinations are int*, double*, float*, char arrays or std::string*");
  const std::string *token = currentToken();
  const char letter = currentLetter();
  if (letter == 's') {
    static const std::string empty;
    const std::string &word = token ? *token : empty;
    if constexpr (char_array) {
      if (!copyWord(word, dest, sizeof(dest))) return false;
    } else if constexpr (char_array_ptr) {
      if (dest == nullptr || !copyWord(word, *dest, sizeof(*dest))) return false;
    } else if constexpr (string_ptr) {
      if (dest == nullptr) return false;
      *dest = word;
    } else {
      return false;
    }
  } else {
    const char *text = token ? token->c_str() : "0";
    if constexpr (int_ptr) {
      int v;
      if (letter != 'i' || dest == nullptr || !toInt(text, v)) return false;
      *dest = v;
    } else if constexpr (double_ptr) {
      double v;
      if (letter != 'd' || dest == nullptr || !toDouble(text, v)) return false;
      *dest = v;
    } else if constexpr (float_ptr) {
      float v;
      if (letter != 'f' || dest == nullptr || !toFloat(text, v)) return false;
      *dest = v;
    } else {
      return false;
    }
  }
  ++i_;
  return true;
}
}  // namespace detail

// The last step of a card: runs its check; a false check is the card error.
template <class Check> bool _readInputFile(_FFILE *file, const char *, const char *, Check &&check) {
  if (!check()) readInputFileError(file);
  return true;
}

// One step of a card: converts the next token into the first destination,
// then goes on with the remaining ones. A token that does not convert is the
// card error.
template <class Check, class First, class... Rest>
bool _readInputFile(_FFILE *file, const char *header, const char *format, Check &&check, First &&first,
                    Rest &&...rest) {
  if (!detail::convertNext(std::forward<First>(first))) {
    detail::conversionFailed();
    readInputFileError(file);
  }
  return _readInputFile(file, header, format, std::forward<Check>(check), std::forward<Rest>(rest)...);
}

// Reads, echoes and converts one card and runs its check. Tokens beyond the
// last destination are ignored. Returns true (every failure stops the run).
template <class Check, class... Dest>
bool readInputFile(_FFILE *file, const char *header, const char *format, Check &&check, Dest &&...dest) {
  detail::writeHeader(header);
  if (!detail::readDataLine(file)) {
    detail::fileEnded();
    readInputFileError(file);
  }
  detail::echoLine();
  detail::split(false);
  _setfmt(format);
  return _readInputFile(file, header, format, std::forward<Check>(check), std::forward<Dest>(dest)...);
}

// Like readInputFile, but converts the line last read by readInputFileLine
// (its token 0 is the keyword that line began with).
template <class Check, class... Dest>
bool fromReadLine(_FFILE *file, const char *header, const char *format, Check &&check, Dest &&...dest) {
  detail::writeHeader(header);
  detail::echoLine();
  _setfmt(format);
  return _readInputFile(file, header, format, std::forward<Check>(check), std::forward<Dest>(dest)...);
}

// A list of n values over as many lines as it takes, delivered one value per
// call. With k = 0 the whole list is read (every line but the last holds
// exactly per_line values, the first line first_line values when that is not
// 0); every call stores the next value of the list at dest and runs the
// check. Call with k = 0, 1, ..., n-1, reading no other card in between.
// The format is "%d" or "%lf"; anything else, a line with the wrong count, a
// value that does not convert or a false check is the card error.
template <class Check, class T>
bool readNInputsFile(_FFILE *file, const char *header, const char *format, Check &&check, int n, int k, T &dest,
                     int per_line, int first_line = 0) {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "list values are int or double");
  if (k == 0) detail::readList(file, header, n, per_line, first_line);
  detail::nextListValue(file, format, dest);
  if (!check()) readInputFileError(file);
  return true;
}

// A list of n values over as many lines as it takes (any count per line) into
// array[0..n-1], then the check. n <= 0 reads nothing and runs no check.
template <class Check, class T>
bool readNInputsFile(_FFILE *file, const char *header, const char *format, Check &&check, int n, T *array,
                     int /*unused*/) {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "list values are int or double");
  if (n <= 0) return true;
  detail::readArray(file, header, format, n, array);
  if (!check()) readInputFileError(file);
  return true;
}

}  // namespace KavIO
