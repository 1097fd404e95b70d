// Token predicates of the grammar. Every predicate fails for an index
// beyond the closing token of the statement.
#include <cctype>
#include <cstring>

#include "expression/parser.h"

// Answers yes-or-no questions about the tokens of the statement held in line. token_at guards the
// token array: it gives null for an index out of range, and the predicates built on it then return
// 0, so they can look ahead without checking bounds. The larger tests combine small ones at
// neighbouring indexes, up to the whole head of a definition.
static const LEXICAL_UNIT *token_at(int t) {
  if (line == nullptr || line->token == nullptr || t < 0 || t > line->num_tokens || t >= token_capacity) return nullptr;
  return &line->token[t];
}

int equals(int t, const char *s) {
  const LEXICAL_UNIT *u = token_at(t);
  if (u == nullptr || !u->is_symbol) return 0;
  size_t n = strlen(s);
  return static_cast<size_t>(u->length) == n && strncmp(line->text + u->start, s, n) == 0;
}

// A "$" in s ends the shortest accepted abbreviation. For "ra$nge" before is 2 and full is 5, so
// "ra", "ran" and "range" match but "r" does not. Without "$" both bounds are equal and the whole
// word is needed.
int almost_equals(int t, const char *s) {
  const LEXICAL_UNIT *u = token_at(t);
  if (u == nullptr || !u->is_symbol) return 0;
  const char *mark = strchr(s, '$');
  int before = mark ? static_cast<int>(mark - s) : static_cast<int>(strlen(s));
  int full = static_cast<int>(strlen(s)) - (mark ? 1 : 0);
  if (u->length < before || u->length > full) return 0;
  const char *p = line->text + u->start;
  for (int i = 0, k = 0; i < u->length; ++i, ++k) {
    if (s[k] == '$') ++k;
    if (p[i] != s[k]) return 0;
  }
  return 1;
}

int isletter(int t) {
  const LEXICAL_UNIT *u = token_at(t);
  if (u == nullptr || !u->is_symbol || u->length == 0) return 0;
  unsigned char c = static_cast<unsigned char>(line->text[u->start]);
  return isalpha(c) || c == '_';
}

int isanumber(int t) {
  const LEXICAL_UNIT *u = token_at(t);
  return u != nullptr && !u->is_symbol;
}

int isanumber_or_letter(int t) { return isanumber(t) || isletter(t); }

int is_ext_var(int t) {
  if (ext_vars == nullptr || !isletter(t)) return 0;
  for (int i = 0; i < MAX_EXT_VARS; ++i)
    if (ext_vars->name[i][0] != '\0' && equals(t, ext_vars->name[i])) return 1;
  return 0;
}

int isavariabledef(int t) { return isletter(t) && equals(t + 1, "="); }
int isa_minus_number(int t) { return equals(t, "-") && isanumber(t + 1); }
int isa_minus_letter(int t) { return equals(t, "-") && isletter(t + 1); }
int isa_minus_number_or_letter(int t) { return equals(t, "-") && isanumber_or_letter(t + 1); }

// For "f(x,y)=" the loop starts at the comma, t + 3, steps once over ",y" and leaves i at the ")",
// t + 5.
int isafunctiondef(int t) {
  if (!isletter(t) || !equals(t + 1, "(") || !isletter(t + 2)) return 0;
  int i = t + 3;
  while (equals(i, ",") && isletter(i + 1)) i += 2;
  return equals(i, ")") && equals(i + 1, "=");
}

// Ranges may precede a function definition but not a variable definition. A malformed range ends
// the run inside is_range_def.
int is_definition(int t) {
  if (isavariabledef(t) || isafunctiondef(t)) return 1;
  int n = 0;
  int i = t;
  while (is_range_def(i, &n)) i += n;
  return i != t && isafunctiondef(i);
}
