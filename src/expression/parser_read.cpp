// Reading a definition block from the control input and cutting its text
// into statements.
#include <cctype>
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "expression/parser.h"

// Collects a definition block that ends with ";;" and hands it out one statement at a time.
// read_equation_strings joins the lines, strips comments and stores the result in a fresh buffer.
// read_eq_line is then called repeatedly with that buffer, copying the next statement into
// line->text until it returns 1. Between calls the position lives in this shared cursor, so only
// one text can be in progress at a time.
static char *statement_cursor = nullptr;  // start of the next statement, null before the first

// Needed when a text is abandoned before its last statement: read_equation_strings replaces the
// buffer but leaves the cursor pointing into the old one.
void reset_eq_line() { statement_cursor = nullptr; }

static const char *skip_space(const char *p) {
  while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Returns one more than the number of lines read, not counting those that start with "*": a block
// of two lines gives 3.
int read_equation_strings(FILE *stream, char **text) {
  FREE(text, "equation");
  *text = static_cast<char *>(CALLOC(EQUATION_SIZE, 1, "equation"));
  int j = 1;
  int n = 0;
  std::string joined;
  char buffer[LINE_TEXT_SIZE];
  for (;;) {
    memset(buffer, 0, sizeof(buffer));
    // End of input acts as an empty line, so a block without ";;" runs into the line limit below
    // and is reported there.
    if (stream == nullptr || fgets(buffer, LINE_TEXT_SIZE, stream) == nullptr) buffer[0] = '\0';
    if (buffer[0] == '*') continue;  // heading or comment line
    ++j;
    std::string piece = skip_space(buffer);
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    // Each line is searched by itself, so a ";" ending one line and a ";" starting the next do not
    // close the block.
    bool ends_block = piece.find(";;") != std::string::npos;
    n += piece.empty() ? 1 : static_cast<int>(piece.size());
    // Checked before the append, so the joined text always leaves room for its terminator.
    if (n >= EQUATION_SIZE)
      ErrorTexts("Parser error: Definition too long: \n\t\t\t", joined.c_str(), "\n Please reformulate.");
    joined += piece;
    if (ends_block) break;
    if (j > MAX_DEFINITION_LINES) {
      if (joined.empty())
        ErrorTexts("*** Parser input error: Error when reading function definition lines: \n\t Empty definition.",
                   "\n Read: '", joined.c_str(), "'");
      ErrorTexts("*** Parser input error: Error when reading function definition lines: \n\t Too many definition "
                 "lines or not found concluding line ('...;;')",
                 "\n Read: '", joined.c_str(), "'");
    }
  }
  // Nothing behind the last ";" belongs to the definition.
  size_t last = joined.rfind(';');
  std::string kept = joined.substr(0, last == std::string::npos ? 0 : last + 1);
  // Comments run from a "#" to the next "#".
  std::string out;
  // "a=1;#note#b=2;;" becomes "a=1;b=2;;".
  bool in_comment = false;
  for (char c : kept) {
    if (c == '#') {
      in_comment = !in_comment;
      continue;
    }
    if (!in_comment) out += c;
  }
  if (in_comment) ErrorTexts("*** Parser error: Unbalanced comment symbol '#' in expression:", "\n\t\t\t", joined.c_str());
  memcpy(*text, out.c_str(), out.size() + 1);  // out.size() <= kept.size() < EQUATION_SIZE
  return j;
}

// The argument matters only while the cursor is null. For "a=1;b=2;;" the first call stores "a=1;"
// and returns 0, the second stores "b=2;", returns 1 and clears the cursor.
int read_eq_line(char *text) {
  char *p = statement_cursor ? statement_cursor : text;
  if (p == nullptr || *p == ';' || *p == '\0')
    ErrorExit("*** Parser error: Error from the parser: \n \t\t\t Empty function definition found.");
  char *semi = strchr(p, ';');
  size_t body = semi ? static_cast<size_t>(semi - p) : strlen(p);
  // Two characters are reserved, for the ";" and the terminator.
  if (body > LINE_TEXT_SIZE - 2) {
    std::string head(p, LINE_TEXT_SIZE - 2);
    ErrorTexts("*** Parser error: Error in function definition entry:", "\n\t\t\t", head.c_str(), "\n",
               "Statement longer than 198 characters before its ';'. Please reformulate.");
  }
  if (semi == nullptr) {
    statement_cursor = nullptr;
    // The text goes into line first because the error message prints line->text.
    memcpy(line->text, p, body + 1);
    ErrorTextLineExit("*** Parser error: ';' expected in function definition entry:");
  }
  memcpy(line->text, p, body + 1);
  line->text[body + 1] = '\0';
  if (semi[1] == ';') {
    statement_cursor = nullptr;
    return 1;
  }
  statement_cursor = semi + 1;
  return 0;
}
