// Ranges that confine the arguments of a user function: recognising the
// prefixes "[min <= x < max]", building the range records and testing values.
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "expression/parser.h"

// Turns bracketed limits into range records of a user function and later tests numbers against
// them. is_range_def_set only recognises the syntax and reports token offsets. set_ranges applies
// those offsets to c_token, gets the numbers from range_limit and appends one record per bracket.
// The out-of-range tests then read the finished records, with check_out_of_range making the
// comparison. Malformed ranges are not reported to the caller: they end the run with a message.
[[noreturn]] static void unrecognized(const char *detail, int position) {
  error_message("\n At position: %d ", position);
  ErrorTexts("*** Parser error: Unrecognized syntax in range definition at:", "\n\t\t\t", line->text, "\n", detail);
}

static int is_sign(int t) { return equals(t, "-") || equals(t, "+"); }

// A token that may stand as a limit: anything but the range's own punctuation.
static int may_be_limit(int t) {
  // The closing token at num_tokens is refused here although token_at accepts it, so a statement
  // that breaks off after "[" is reported as an error.
  if (t < 0 || t >= line->num_tokens) return 0;
  return !(equals(t, "<") || equals(t, "]") || equals(t, "[") || equals(t, "="));
}

// Returns 0 only when t is not "["; after that, any syntax error ends the run. The positions are
// offsets from t, with -1 for an absent part, and n is the token count including both brackets.
// With "<" and "=" as separate tokens, "[-1<=x<2]" gives min_at 2, var_at 5, max_at 7 and n 9,
// with min_negative and min_included set.
int is_range_def_set(int t, int *n, int *has_min, int *has_max, int *min_included, int *max_included, int *min_at,
                     int *var_at, int *max_at, int *min_negative, int *max_negative) {
  *n = 0;
  *has_min = *has_max = *min_included = *max_included = 0;
  *min_at = *var_at = *max_at = -1;
  *min_negative = *max_negative = 0;
  if (!equals(t, "[")) return 0;
  int i = t + 1;
  // An external variable right after "[" means there is no lower limit, as in "[x<3]". Any other
  // name in that place is read as the lower limit, as a is in "[a<x]".
  if (!is_ext_var(i)) {  // a lower limit comes first
    if (is_sign(i)) {
      *min_negative = equals(i, "-");
      ++i;
    }
    // The sign has been stepped over already, so min_at points at the bare limit and the sign
    // survives only in min_negative.
    if (!may_be_limit(i)) unrecognized("Please reformulate.", i + 2);
    *min_at = i - t;
    ++i;
    if (!equals(i, "<")) unrecognized("Please reformulate.", i + 2);
    ++i;
    if (equals(i, "=")) {
      *min_included = 1;
      ++i;
    }
    *has_min = 1;
    if (!isletter(i)) unrecognized("x,y,z, or t expected as range variable.", i + 1);
  }
  *var_at = i - t;
  ++i;
  if (equals(i, "<")) {
    ++i;
    if (equals(i, "=")) {
      *max_included = 1;
      ++i;
    }
    if (is_sign(i)) {
      *max_negative = equals(i, "-");
      ++i;
    }
    if (!may_be_limit(i)) unrecognized("upper limit is wrong.", i);
    *max_at = i - t;
    *has_max = 1;
    ++i;
  }
  // A bracket with a variable alone, such as "[x]", confines nothing and is rejected.
  if (!*has_min && !*has_max) unrecognized("Please reformulate.", t + *var_at + 2);
  if (!equals(i, "]")) ErrorTextLineExit("*** Parser error: ']' expected in function definition entry:");
  *n = i - t + 1;
  return 1;
}

int is_range_def(int t, int *n) {
  int a, b, c, d, e, f, g, h, k;
  return is_range_def_set(t, n, &a, &b, &c, &d, &e, &f, &g, &h, &k);
}

// A function without a range list has no duplicates. set_ranges asks this before it adds a record,
// so a variable gets at most one range.
int range_already_on_range_list(_UDFT_ENTRY *f, const char *s) {
  if (f == nullptr || f->range_defs == nullptr) return 0;
  for (int i = 0; i < f->range_defs->count; ++i)
    if (strcmp(f->range_defs->range_def[i]->name, s) == 0) return 1;
  return 0;
}

// The value of one range limit at token t.
static double range_limit(int t, int n_dummies) {
  if (isanumber(t)) {
    // Limits are stored as double: integers are widened, and other constants contribute their real
    // part.
    const _VALUE &c = line->token[t].constant;
    return c.type == VALUE_INTEGER ? static_cast<double>(c.int_value) : c.re;
  }
  char name[20];
  if (isletter(t)) {
    // A name of 20 or more characters ends the run in copy_str, because the terminator must fit
    // too.
    copy_str(name, t, 20);
    if (is_ext_var(t))
      ErrorTexts("Parser error: In range definition at:\n\t\t", line->text, " \n Variable '", name,
                 "': 'extern' variables not allowed in the range definition.");
    if (var_name_on_dummy_list(name, n_dummies))
      ErrorTexts("Parser error: In range definition at:\n\t\t", line->text, " \n Variable '", name,
                 "': function's variables not allowed in the range definition.");
    // The value is read once, while the range is being set, so a later change of the variable does
    // not move the limit. Undefined variables are skipped and end in the error below.
    for (UDVT_ENTRY *v = first_udv; v != nullptr; v = v->next)
      if (strcmp(v->name, name) == 0 && !v->is_undefined)
        return v->value.type == VALUE_INTEGER ? static_cast<double>(v->value.int_value) : v->value.re;
    ErrorTexts("*** Parser error: In range definition at:\n\t\t", line->text, "\n Range variable ('", name,
               "') should be defined BEFORE the range declaration.");
  }
  std::string tok(line->text + line->token[t].start, static_cast<size_t>(line->token[t].length));
  ErrorTexts("*** Parser error: In range definition at:", "\n\t\t", line->text, "\n Wrong range limit at: '",
             tok.c_str(), "'.");
}

// Consumes consecutive brackets starting at c_token and leaves c_token on the first token behind
// them. When last is zero, the ranges must match the dummy variables in number and order;
// otherwise neither is checked. A function that has no range list at the end passes in both cases.
void set_ranges(_UDFT_ENTRY **fp, int last, int n_dummies) {
  _UDFT_ENTRY *f = *fp;
  // Despite its name, WarningTexts ends the run, so no range is added to such a function.
  if (f->no_composition == 0)
    WarningTexts("*** Parser warning: At entry: \n\t\t\t", line->text, "\n The function '", f->name,
                 "' was previously called in composition with other function(s).\n\t",
                 "Therefore, setting ranges now might lead to wrong results !");
  int n, has_min, has_max, min_included, max_included, min_at, var_at, max_at, min_negative, max_negative;
  while (is_range_def_set(c_token, &n, &has_min, &has_max, &min_included, &max_included, &min_at, &var_at, &max_at,
                          &min_negative, &max_negative)) {
    char name[8] = {line->text[line->token[c_token + var_at].start], '\0'};
    int slot = 0;
    if (!var_name_on_ext_vars_list(name, &slot))
      ErrorTexts("*** Parser error: Incorrect variable '", name, "' in range definition at:", "\n\t\t", line->text,
                 " \n Probably not 'x', 'y', 'z' or 't'.");
    if (range_already_on_range_list(f, name))
      ErrorTexts("*** Parser error: for variable", name, " in range definition at:", "\n\t\t", line->text,
                 " \n Range defined several times.");
    // The list is created with the first range and reused by later calls, which append to it.
    if (f->range_defs == nullptr) {
      f->range_defs = static_cast<_RANGE_DEFS *>(CALLOC(1, sizeof(_RANGE_DEFS), "RANGE_DEFS"));
      f->range_defs->range_def = static_cast<_RANGE_DEF **>(CALLOC(MAX_EXT_VARS, sizeof(_RANGE_DEF *), "RANGE_DEF*"));
    }
    _RANGE_DEFS *defs = f->range_defs;
    int k = defs->count;
    // The position in the list serves as the index of the argument in val_curr_out_of_range, so
    // range k has to belong to dummy variable k.
    if (!last && (k >= n_dummies || strcmp(c_dummy_var[k], name) != 0))
      ErrorTexts("*** Parser error: In range definition at:", "\n\t\t", line->text,
                 " \n Range list differs from function's variables list \n\t\t (check the items' ORDER as well).");
    // The record starts zeroed, so a limit that is not given keeps has_min or has_max at 0 and is
    // not tested.
    _RANGE_DEF *r = static_cast<_RANGE_DEF *>(CALLOC(1, sizeof(_RANGE_DEF), "RANGE_DEF"));
    strcpy(r->name, name);
    defs->range_def[k] = r;
    defs->count = k + 1;
    if (has_min) {
      double v = range_limit(c_token + min_at, n_dummies);
      // The sign is applied here because range_limit sees only the token behind it.
      r->min = min_negative ? -v : v;
      r->has_min = 1;
      r->min_included = min_included;
    }
    if (has_max) {
      double v = range_limit(c_token + max_at, n_dummies);
      r->max = max_negative ? -v : v;
      r->has_max = 1;
      r->max_included = max_included;
    }
    // Equal limits are allowed: "[1<=x<=1]" admits just 1, while "[1<x<1]" admits no number.
    if (has_min && has_max && r->max < r->min)
      ErrorTexts("*** Parser error: In range definition at:", "\n\t\t", line->text,
                 " \n Reversed min-max limits: min > max encountered.");
    c_token += n;
  }
  if (!last && f->range_defs != nullptr && f->range_defs->count != n_dummies)
    ErrorTexts("*** Parser error: In range definition at:", "\n\t\t", line->text,
               " \n Range list differs from function's variables list.");
}

// Returns 1 when x lies outside. An included limit still belongs to the range: for 0 <= x < 1, x =
// 0 gives 0 and x = 1 gives 1. A NaN fails every comparison and so counts as inside.
int check_out_of_range(_RANGE_DEF *r, double x) {
  if (r->has_min && (r->min_included ? x < r->min : x <= r->min)) return 1;
  if (r->has_max && (r->max_included ? x > r->max : x >= r->max)) return 1;
  return 0;
}

// The index i is not checked, so it must be below r->count. For values that are not integers only
// the real part is tested.
int val_curr_out_of_range(_RANGE_DEFS *r, _VALUE v, int i) {
  double x = v.type == VALUE_INTEGER ? static_cast<double>(v.int_value) : v.re;
  return check_out_of_range(r->range_def[i], x);
}

// A variable counts as set only when its value pointer is not null. When the name is not found, *x
// is left untouched.
int found_on_ext_vars_settings(const char *name, _EXT_VARS *ev, double *x) {
  for (int i = 0; i < MAX_EXT_VARS; ++i) {
    if (ev->value[i] != nullptr && strcmp(ev->name[i], name) == 0) {
      *x = *ev->value[i];
      return 1;
    }
  }
  return 0;
}

// Tests the current external variables against the ranges and stops at the first one violated. An
// empty list returns 0.
int out_of_range1(_RANGE_DEFS *r, _EXT_VARS *ev, const char *equation) {
  for (int k = 0; k < r->count; ++k) {
    double x = 0.0;
    // A range on a variable that has no value cannot be tested, so it ends the run with a list of
    // the variables that are set.
    if (!found_on_ext_vars_settings(r->range_def[k]->name, ev, &x)) {
      std::string msg = "\n*** Parser error: Wrong function variables in the definition: \n\t\t ";
      msg += equation ? equation : "";
      msg += " \n        One or several from:";
      for (int i = 0; i < MAX_EXT_VARS; ++i)
        if (ev->value[i] != nullptr) (msg += ev->name[i]) += " ";
      msg += "expected. \n";
      error_message("%s", msg.c_str());
      EXIT(1);
    }
    if (check_out_of_range(r->range_def[k], x)) return 1;
  }
  return 0;
}
