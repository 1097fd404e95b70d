// Messages of the expression language and two small text utilities.
#include <cstring>
#include <string>

#include "core/exit.h"
#include "core/files.h"
#include "expression/parser.h"

// Builds messages and mostly ends the run with them, and offers two helpers for token and string
// text. The Error functions and WarningTexts finish with EXIT(1); only Warning lets the caller go
// on. Null or empty pieces are skipped when a message is joined.
static void append_piece(std::string &s, const char *p) {
  if (p != nullptr && *p != '\0') s += p;
}

void ErrorTexts(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5, const char *p6) {
  std::string s = "\n";
  for (const char *p : {p1, p2, p3, p4, p5, p6}) append_piece(s, p);
  s += "\n";
  // The text is passed as an argument, so a "%" in the user's expression is not taken as a format.
  error_message("%s", s.c_str());
  EXIT(1);
}

void WarningTexts(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5, const char *p6,
                  const char *p7) {
  std::string s = "\n";
  for (const char *p : {p1, p2, p3, p4, p5, p6, p7}) append_piece(s, p);
  s += "\n";
  error_message("%s", s.c_str());
  EXIT(1);
}

void ErrorExit(const char *msg) {
  error_message("\n%s \n", msg ? msg : "");
  EXIT(1);
}

void ErrorTextLineExit(const char *msg) {
  error_message("\n%s\n \t\t\t%s\n", msg ? msg : "", line ? line->text : "");
  EXIT(1);
}

// The run never waits for input: the message is written and the run goes on.
void Warning(const char *msg) { error_message("\n **** %s ! ****\n", msg ? msg : ""); }

// The buffer must hold max bytes: with max 20 the longest accepted token has 19 characters. The
// token index itself is not checked.
void copy_str(char *out, int token, int max) {
  const LEXICAL_UNIT &u = line->token[token];
  if (u.length >= max) {
    error_message("\n%s \n", "*** Parser error: 'str' buffer overflow in 'copy_str()'.");
    EXIT(1);
  }
  memcpy(out, line->text + u.start, static_cast<size_t>(u.length));
  out[u.length] = '\0';
}

// Gives the position of c, or the length of s when c is absent: in "abc", 'b' gives 1 and 'z'
// gives 3. A null s gives 0.
int instring(const char *s, int c) {
  if (s == nullptr) return 0;
  const char *p = strchr(s, c);
  if (p == nullptr || c == '\0') return static_cast<int>(strlen(s));
  return static_cast<int>(p - s);
}
