// The scanner: one statement of a definition text into a token table.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/files.h"
#include "expression/parser.h"

// The scanner functions take their statement from here, so it must point to a filled record before
// scanner runs; the error helpers quote its text as well.
PARSER_LINE *line = nullptr;
int t_num = 0;
int c_token = 0;
int token_capacity = 0;

// A capacity of 0 asks for the first block; otherwise the table grows by one block and may move,
// so references to tokens taken before the call must not be used after it.
void extend_token_table(int *capacity) {
  if (*capacity == 0) {
    line->token = static_cast<LEXICAL_UNIT *>(IF_CALLOC(TOKEN_BLOCK, sizeof(LEXICAL_UNIT), "LEXICAL_UNIT"));
    if (line->token == nullptr)
      ErrorTexts("*** Parser error: Allocation problem for function definition entry:", "\n\t\t\t", line->text, "\n",
                 "Token cannot be allocated.");
    *capacity = TOKEN_BLOCK;
    return;
  }
  int grown = *capacity + TOKEN_BLOCK;
  line->token = static_cast<LEXICAL_UNIT *>(
      REALLOC(line->token, static_cast<unsigned long>(grown) * sizeof(LEXICAL_UNIT), "line->token"));
  // Only the added slots are cleared; the tokens already found stay as they are.
  memset(line->token + *capacity, 0, TOKEN_BLOCK * sizeof(LEXICAL_UNIT));
  *capacity = grown;
}

[[noreturn]] static void entry_error(const char *detail) {
  ErrorTexts("*** Parser error: Error in function definition entry:", "\n\t\t\t", line->text, "\n", detail);
}

// Reads an unsigned number at s into the current token and returns its length: "2.5e-3*x" gives 6.
// A point or an exponent makes it a complex value with zero imaginary part, plain digits an
// integer. A leading minus is a token of its own.
int get_num(char *s) {
  LEXICAL_UNIT &u = line->token[t_num];
  u.is_symbol = 0;
  int count = 0;
  bool is_float = false;
  while (isdigit(static_cast<unsigned char>(s[count]))) ++count;
  if (s[count] == '.') {
    is_float = true;
    ++count;
    while (isdigit(static_cast<unsigned char>(s[count]))) ++count;
  }
  // An e directly after the digits is taken as an exponent, so "2exp" stops with an error instead
  // of splitting into a number and a name.
  if (s[count] == 'e' || s[count] == 'E') {
    is_float = true;
    ++count;
    if (s[count] == '+' || s[count] == '-') ++count;
    if (!isdigit(static_cast<unsigned char>(s[count]))) entry_error("Expecting exponent.");
    while (isdigit(static_cast<unsigned char>(s[count]))) ++count;
  }
  std::string digits(s, static_cast<size_t>(count));
  if (is_float) {
    u.constant.type = VALUE_COMPLEX;
    u.constant.re = strtod(digits.c_str(), nullptr);
    u.constant.im = 0.0;
  } else {
    int64_t v = 0;
    for (char c : digits) {
      v = v * 10 + (c - '0');
      // Checked after each digit, so the 64-bit sum cannot overflow however long the digit string:
      // 2147483647 passes, 2147483648 stops.
      if (v > INT32_MAX) entry_error("Integer overflow; please change to float value.");
    }
    u.constant.type = VALUE_INTEGER;
    u.constant.int_value = static_cast<int>(v);
  }
  u.constant.deriv = 0.0;
  return count;
}

// "{re, im}": a complex constant; returns its number of characters.
static int get_complex(int pos) {
  LEXICAL_UNIT &u = line->token[t_num];
  const char *text = line->text;
  const char *close = nullptr;
  // When the opening brace is the last character, pos + 2 lies beyond the terminator; the search
  // is then skipped and the missing brace reported.
  if (static_cast<size_t>(pos + 2) <= strlen(text)) close = strchr(text + pos + 2, '}');
  if (close == nullptr) ErrorTextLineExit("*** Parser error: No matching '}' in function definition entry:");
  double re = 0.0, im = 0.0;
  char c = '\0';
  // The third conversion must find the closing brace right after the second number, blanks aside,
  // so "{1, 2 x}" is refused. Signs are accepted: "{1.5, -2}" gives 1.5 and -2 and a length of 9.
  if (sscanf(text + pos + 1, "%lf , %lf %c", &re, &im, &c) != 3 || c != '}')
    ErrorTextLineExit("*** Parser error: Invalid complex constant in function definition entry:");
  u.is_symbol = 0;
  u.constant.type = VALUE_COMPLEX;
  u.constant.re = re;
  u.constant.im = im;
  u.constant.deriv = 0.0;
  return static_cast<int>(close - (text + pos)) + 1;
}

// Puts an empty symbol behind the last token, marking where the scan stopped. It is not counted in
// t_num.
static void close_token(int pos) {
  LEXICAL_UNIT &u = line->token[t_num];
  u.is_symbol = 1;
  u.start = pos;
  u.length = 0;
}

// Splits line->text into a new token table and returns the token count. Scanning ends at the
// terminator, ';' or '#': "f(x)=2*x**2; g" gives 10 tokens and an end token at position 11.
int scanner() {
  token_capacity = 0;
  line->token = nullptr;
  extend_token_table(&token_capacity);
  t_num = 0;
  char *text = line->text;
  int pos = 0;
  for (;;) {
    unsigned char ch = static_cast<unsigned char>(text[pos]);
    // Must come before the operator test below, because strchr also matches the terminating zero.
    if (ch == '\0') break;
    if (ch == ' ' || ch == '\t' || ch == '\v' || ch == '\n' || ch == '\f' || ch == '\r') {
      ++pos;
      continue;
    }
    if (ch == ';' || ch == '#') break;
    LEXICAL_UNIT &u = line->token[t_num];
    // Starts as a one-character symbol; the branches below lengthen it, and the two constant
    // readers clear is_symbol in this same slot.
    u.is_symbol = 1;
    u.start = pos;
    u.length = 1;
    if (isalpha(ch) || ch == '_') {
      while (isalnum(static_cast<unsigned char>(text[pos + u.length])) || text[pos + u.length] == '_') ++u.length;
    } else if (isdigit(ch) || ch == '.') {
      u.length = get_num(text + pos);
    } else if (ch == '{') {
      u.length = get_complex(pos);
    } else if (strchr("!%()+,-/:<=[]", ch) != nullptr) {
      // one-character operator
    } else if (ch == '*') {
      // Two stars form one token, so the power operator is not read as two multiplications.
      if (text[pos + 1] == '*') u.length = 2;
    } else if (ch == '^') {
      error_message("\n*** Parser error: Invalid character '^' in function definition entry:\n \t\t\t %s", text);
      ErrorTexts("     Use '**' for power-function.");
    } else if (ch == '$') {
      ErrorTextLineExit("*** Parser error: Invalid character '$' in function definition entry:");
    } else if (ch == '&') {
      ErrorTextLineExit("*** Parser error: Invalid character '&' in function definition entry:");
    } else if (ch == '|') {
      ErrorTextLineExit("*** Parser error: Invalid character '|' in function definition entry:");
    } else if (ch == '~') {
      ErrorTextLineExit("*** Parser error: Invalid character '~' in function definition entry:");
    } else if (ch == '?') {
      ErrorTextLineExit("*** Parser error: Invalid character '?' in function definition entry:");
    } else if (ch == '>') {
      ErrorTextLineExit("*** Parser error: nvalid character '>' in function definition entry:");
    } else {
      char bad[2] = {static_cast<char>(ch), '\0'};
      ErrorTexts("*** Parser error: Error in function definition entry:\n\t\t\t", text, "\n", "Invalid character: '",
                 bad, "'");
    }
    pos += u.length;
    ++t_num;
    // Keeps a slot free for the end token. It comes last in the round because the table may move,
    // which would leave u dangling.
    if (t_num + 1 >= token_capacity) extend_token_table(&token_capacity);
  }
  close_token(pos);
  return t_num;
}
