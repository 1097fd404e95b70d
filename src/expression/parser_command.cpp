// Statements of a definition set, the caller interface and the evaluation
// of compiled definition sets.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "expression/parser.h"

// ---------------------------------------------------------------- compilation state
_EXT_VARS *ext_vars = nullptr;
// The lists headed here and by first_udv belong to one definition set at a time: read_ud starts
// them afresh, and the finished _UD takes over both heads, so free_UD releases the entries.
_UDFT_ENTRY *first_udf = nullptr;
UDVT_ENTRY *first_udv = nullptr;
// Template only: read_ud copies it into the first entry of each set's variable list, so a set that
// assigns PI changes just its own copy.
UDVT_ENTRY udv_pi;
// A slot whose first character is zero is unused. command() clears the whole table, so dummy names
// never leak from one statement into the next.
char c_dummy_var[MAX_NUM_VAR][MAX_ID_LEN + 1];
int dummy_num = 0;
// Hidden argument of add_udf: the number of arguments in the call being compiled, checked against
// the function's dummy_count. It goes back to 0 once the entry has been found or added.
int dummy_num_num = 0;
// Set only while the body of a function other than the final one is compiled; primary() then
// resolves dummy names against this entry instead of the variable list.
_UDFT_ENTRY *dummy_func = nullptr;
// An s_p of -1 means an empty stack. Constant expressions run on this state during parsing,
// whereas run_evaluation brings its own local stack.
_PARSER_EVAL compile_eval = {nullptr, -1, 0, 0, 0, nullptr, 0};

static char *equation_buffer = nullptr;  // the reader's definition text
static bool parser_ready = false;
static std::atomic<_UD *> last_evaluated{nullptr};  // the set evaluated last (parser_put_value)

static void write_check(const char *text, const char *tail) {
  if (check_file_open()) fprintf(ffile_check->fp, "%s%s\n", text, tail);
}

// ---------------------------------------------------------------- small helpers

void convert(_VALUE *v, int t) { *v = line->token[t].constant; }

// Copies the source text between two tokens, so the original spacing survives. With first starting
// at 5 and last starting at 12 with length 3, n is 10; the extra zeroed byte terminates the
// string, and a reversed range yields an empty one.
void m_capture(char **s, int first, int last) {
  FREE(s, "str in m_capture");
  int from = line->token[first].start;
  int to = line->token[last].start + line->token[last].length;
  int n = to > from ? to - from : 0;
  *s = static_cast<char *>(CALLOC(static_cast<unsigned long>(n) + 1, 1, "str in m_capture"));
  memcpy(*s, line->text + from, static_cast<size_t>(n));
}

// The bounds test must come first, so that equals() is not asked about a token beyond the last
// one.
int end_of_command() { return c_token >= line->num_tokens || equals(c_token, ";"); }

int var_name_on_dummy_list(const char *s, int n) {
  for (int i = 0; i < n && i < MAX_NUM_VAR; ++i)
    if (c_dummy_var[i][0] != '\0' && strcmp(c_dummy_var[i], s) == 0) return 1;
  return 0;
}

// *i is written only on a match, so callers must test the return value before using it.
int var_name_on_ext_vars_list(const char *s, int *i) {
  if (ext_vars == nullptr) return 0;
  for (int k = 0; k < MAX_EXT_VARS; ++k) {
    if (ext_vars->name[k][0] != '\0' && strcmp(ext_vars->name[k], s) == 0) {
      *i = k;
      return 1;
    }
  }
  return 0;
}

// Scans ft up to its entry with a null name. A result of 0 means "not a built-in", which
// function_call uses to switch to user functions.
int standard(int t, const char **name) {
  for (int op = OP_FIRST_BUILTIN; ft[op].name != nullptr; ++op) {
    if (equals(t, ft[op].name)) {
      *name = ft[op].name;
      return op;
    }
  }
  *name = nullptr;
  return 0;
}

// The records own each action list from here on; free_UD walks them to release the lists, so a
// list must be registered exactly once.
int add_to_at_records(At_Records *records, _AT_TYPE *at) {
  if (records->count >= MAX_AT_RECORDS)
    ErrorTextLineExit("*** Parser error: Allocation problem for the function definition entry: ");
  records->records[records->count++] = at;
  return records->count;
}

// Compiles the expression at c_token into a new list and leaves c_token behind it. The records
// keep the pointer to the _AT_TYPE itself, so the actions array may still be reallocated without
// invalidating them.
_AT_TYPE *temp_at(At_Records *records) {
  _AT_TYPE *at = static_cast<_AT_TYPE *>(CALLOC(1, sizeof(_AT_TYPE), "AT_TYPE in temp_at"));
  at->actions = static_cast<AT_ENTRY *>(CALLOC(50, sizeof(AT_ENTRY), "AT_ENTRY, at->actions"));
  at->capacity = 50;
  add_to_at_records(records, at);
  express(at);
  return at;
}

// Trims the array to the instructions actually emitted. Capacity must follow count, because emit()
// relies on it to decide when to grow.
_AT_TYPE *perm_at(At_Records *records) {
  _AT_TYPE *at = temp_at(records);
  at->actions = static_cast<AT_ENTRY *>(
      REALLOC(at->actions, static_cast<unsigned long>(at->count) * sizeof(AT_ENTRY), "AT_ENTRY in perm_at"));
  at->capacity = at->count;
  return at;
}

static void warn_extern(const char *name) {
  WarningTexts("*** Parser warning: At entry: \n\t\t\t", line->text, "\n The 'extern' variable '", name,
               "' does not appear in the function's variables list.\n   However, the computation will be performed "
               "with the externally provided '",
               name, "'s.");
}

static void warn_different_count(const char *name) {
  WarningTexts("*** Parser warning: At entry: \n\t\t\t", line->text, "\n The function '", name,
               "' was defined with a different number of variables.\n",
               "The result is correct iff the ORDER is compatible.");
}

static void warn_shadowed(const char *name) {
  WarningTexts("Parser warning : User defined function '", name,
               "' shadowed by built-in function of the same name.");
}

static UDVT_ENTRY *find_udv(const char *name) {
  for (UDVT_ENTRY *v = first_udv; v != nullptr; v = v->next)
    if (strcmp(v->name, name) == 0) return v;
  return nullptr;
}

// Adds an entry that counts as undefined until create_variable, run_evaluation or parser_put_value
// gives it a value.
static UDVT_ENTRY *append_udv(const char *name) {
  UDVT_ENTRY *v = static_cast<UDVT_ENTRY *>(IF_CALLOC(1, sizeof(UDVT_ENTRY), "UDVT_ENTRY"));
  if (v == nullptr) ErrorTextLineExit("*** Parser error: Allocation problem for the function definition:");
  strcpy(v->name, name);
  v->is_undefined = 1;
  Ginteger(&v->value, 0)->deriv = 0.0;
  // Walking the address of the link handles the empty list without a special case, and appending
  // keeps the PI entry at the head.
  UDVT_ENTRY **tail = &first_udv;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = v;
  return v;
}

// Compiled instructions store the returned pointer, so a name may be used in a function body
// before it has a value; whatever is assigned later is seen through the same entry. Dummy names of
// the current statement are exempt from the warning.
UDVT_ENTRY *add_udv(int t) {
  char name[MAX_ID_LEN + 1];
  copy_str(name, t, MAX_ID_LEN);
  if (is_ext_var(t) && !var_name_on_dummy_list(name, dummy_num)) warn_extern(name);
  UDVT_ENTRY *v = find_udv(name);
  return v ? v : append_udv(name);
}

static _UDFT_ENTRY *find_udf(const char *name) {
  for (_UDFT_ENTRY *f = first_udf; f != nullptr; f = f->next)
    if (strcmp(f->name, name) == 0) return f;
  return nullptr;
}

static bool is_builtin_name(const char *name) {
  for (int op = OP_FIRST_BUILTIN; ft[op].name != nullptr; ++op)
    if (strcmp(ft[op].name, name) == 0) return true;
  return false;
}

// The new entry has no action list yet. A call can therefore refer to a function that is defined
// further on, and create_function fills in this same entry when it gets there.
static _UDFT_ENTRY *append_udf(const char *name, int count, int no_composition) {
  _UDFT_ENTRY *f = static_cast<_UDFT_ENTRY *>(IF_CALLOC(1, sizeof(_UDFT_ENTRY), "UDFT_ENTRY"));
  if (f == nullptr) ErrorTextLineExit("*** Parser error: Allocation problem for the function definition:");
  strcpy(f->name, name);
  f->dummy_count = count;
  f->no_composition = no_composition;
  for (_VALUE &v : f->dummy_values) Ginteger(&v, 0)->deriv = 0.0;
  _UDFT_ENTRY **tail = &first_udf;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = f;
  return f;
}

// Expects the argument count in dummy_num_num. A count that differs from an existing entry only
// produces a warning, and the existing entry is returned unchanged.
_UDFT_ENTRY *add_udf(int t, int *plain) {
  char name[MAX_ID_LEN + 1];
  copy_str(name, t, MAX_ID_LEN);
  _UDFT_ENTRY *f = find_udf(name);
  if (f != nullptr) {
    // plain is 0 when function_call saw an argument that begins with an external variable and goes
    // on, as in f(x+1); only then does a function with ranges trigger this warning.
    if (f->range_defs != nullptr && !*plain)
      WarningTexts("*** Parser warning: At entry: \n\t\t\t", line->text, "\n The function '", name,
                   "' was previously defined with ranges, \n",
                   "and it should not be called in composition with other function(s). ",
                   "\n        Please reformulate or the result might be wrong.");
    if (f->dummy_count != dummy_num_num) warn_different_count(name);
    return f;
  }
  if (is_builtin_name(name)) warn_shadowed(name);
  return append_udf(name, dummy_num_num, *plain);
}

// ---------------------------------------------------------------- statements

_UD *create_function(At_Records *records, int last) {
  // Kept because c_token moves on, while the name is needed again for the lookup and for capturing
  // the definition text.
  int name_token = c_token;
  dummy_num_num = 0;
  dummy_func = nullptr;
  if (!equals(c_token + 1, "(")) ErrorTextLineExit("*** Parser error: Function expected in this entry:");
  int i = c_token + 2;
  copy_str(c_dummy_var[0], i, MAX_ID_LEN);
  int n = 1;
  while (equals(i + 1, ",")) {
    // Stopping at the limit leaves the next comma unread, and the test after the loop turns that
    // comma into the "too many variables" error.
    if (n == MAX_NUM_VAR) break;
    i += 2;
    copy_str(c_dummy_var[n], i, MAX_ID_LEN);
    ++n;
  }
  dummy_num = dummy_num_num = n;
  if (equals(i + 1, ",")) ErrorTextLineExit("*** Parser error: The function definition contains too many variables:");
  // For f(a,b)=a+b the tokens f ( a , b ) = have indexes 0 to 6; i is 4 at b, so the body starts
  // at 7.
  c_token = i + 3;  // the last dummy, ")" and "="
  if (end_of_command()) ErrorTextLineExit("*** Parser error: Function definition expected after '=':");

  char name[MAX_ID_LEN + 1];
  copy_str(name, name_token, MAX_ID_LEN);
  _UDFT_ENTRY *f = find_udf(name);
  // An entry may already exist from an earlier call or definition. Reusing it keeps the pointers
  // held by compiled calls valid, so they pick up the new body.
  if (f != nullptr) {
    if (f->dummy_count != n) warn_different_count(name);
  } else {
    // The definition is still stored, but function_call asks standard() first, so a call by that
    // name compiles to the built-in.
    if (is_builtin_name(name)) warn_shadowed(name);
    f = append_udf(name, n, 1);
  }
  dummy_num_num = 0;
  _UD *ud = static_cast<_UD *>(CALLOC(1, sizeof(_UD), "UD"));
  ud->udf = f;
  ud->first_udf = first_udf;
  ud->first_udv = first_udv;
  // In the final function the arguments are the set's variables, which run_evaluation fills by
  // name. In the others they are dummies, addressed by index through dummy_func.
  if (!last) dummy_func = f;
  // A redefinition replaces the former list; that list stays registered in
  // the records, which release every list of the set together.
  f->at = perm_at(records);
  FREE(&f->definition, "str in m_capture");
  // perm_at has moved c_token just past the body, so c_token - 1 is the last token of the
  // definition.
  m_capture(&f->definition, name_token, c_token - 1);
  dummy_func = nullptr;
  return ud;
}

// Compiles an expression and runs it at once on compile_eval. The list stays in the records
// although it is executed only here, and the result must be defined, finite, within 1e37 in
// magnitude and alone on the stack.
_VALUE *const_express(At_Records *records, _VALUE *v) {
  _AT_TYPE *at = temp_at(records);
  _PARSER_EVAL *pe = &compile_eval;
  pe->undefined = pe->deriv_undefined = pe->deriv_uncomputable = 0;
  pe->s_p = -1;
  pe->equation = nullptr;
  pe->call_depth = 0;
  execute_at(pe, at, nullptr);
  if (pe->undefined) ErrorTextLineExit("*** Parser error: Undefined value in function definition entry:");
  pop(pe, v);
  if (pe->s_p != -1)
    ErrorTexts("Parser error:  internal error--stack not empty for definition entry:\n\t\t", line->text,
               " \n Please correct or reformulate.");
  double r = real(pe, v);
  if (!std::isfinite(r) || r > 1e37 || r < -1e37)
    ErrorTextLineExit("*** Parser error: Undefined value in function definition entry:");
  // The value is a constant for later evaluations, so it must not carry a derivative into them.
  v->deriv = 0.0;
  return v;
}

void create_variable(At_Records *records) {
  int name_token = c_token;
  // Steps over the name and the "=".
  c_token += 2;
  char name[MAX_ID_LEN + 1];
  copy_str(name, name_token, MAX_ID_LEN);
  if (is_ext_var(name_token)) warn_extern(name);
  UDVT_ENTRY *v = find_udv(name);
  if (v == nullptr) v = append_udv(name);
  if (end_of_command())
    ErrorTextLineExit("*** Parser error: Constant expression expected in this function definition entry:");
  dummy_func = nullptr;
  // The result goes through a local, so the old value stays readable while the expression runs:
  // after a = 2, the statement a = a + 1 stores 3.
  _VALUE value;
  const_express(records, &value);
  v->value = value;
  v->is_undefined = 0;
}

_UD *define(At_Records *records, int last) {
  int n = 0;
  // Ranges are written before the function they belong to, but set_ranges needs the function's
  // entry. They are skipped first, the function is compiled, then c_token returns to the ranges
  // and finally to the end of the statement.
  if (is_range_def(c_token, &n)) {
    int first = c_token;
    while (is_range_def(c_token, &n)) c_token += n;
    _UD *ud = create_function(records, last);
    int end = c_token;
    c_token = first;
    // Relies on dummy_num still holding the count that create_function has just set.
    set_ranges(&ud->udf, last, dummy_num);
    c_token = end;
    return ud;
  }
  if (isafunctiondef(c_token)) return create_function(records, last);
  create_variable(records);
  return nullptr;
}

_UD *command(At_Records *records, int last) {
  memset(c_dummy_var, 0, sizeof(c_dummy_var));
  dummy_num = 0;
  if (!is_definition(c_token)) ErrorTextLineExit("*** Parser error: Incorrect function definition entry:");
  return define(records, last);
}

// Returns the result of the last statement in the line, which is null when that statement assigns
// a variable. read_ud depends on this to reject a set that does not end in a function.
_UD *do_line(At_Records *records, int last) {
  char *text = line->text;
  size_t skip = 0;
  while (text[skip] == ' ' || text[skip] == '\t' || text[skip] == '\n' || text[skip] == '\r' || text[skip] == '\v' ||
         text[skip] == '\f')
    ++skip;
  // Source and destination overlap, hence memmove; the added 1 moves the terminator too.
  memmove(text, text + skip, strlen(text + skip) + 1);
  line->num_tokens = scanner();
  c_token = 0;
  _UD *ud = nullptr;
  while (c_token < line->num_tokens) {
    ud = command(records, last);
    if (c_token < line->num_tokens) {
      // The last statement may end without ";" because the line end closes it, but two statements
      // need one between them.
      if (!equals(c_token, ";")) ErrorTextLineExit("*** Parser error: ';' expected in function definition entry:");
      ++c_token;
    }
  }
  return ud;
}

// The token array hangs off line and must go first. Zeroing token_capacity keeps the recorded size
// in step with the array just released.
static void release_line() {
  if (line == nullptr) return;
  FREE(&line->token, "line->token");
  FREE(&line, "line");
  token_capacity = 0;
}

// Reads and compiles one entry after another until read_eq_line reports the last. Every entry adds
// to the same variable and function lists, and only the last one supplies the _UD that is
// returned.
_UD *read_ud(char *text) {
  At_Records *records = static_cast<At_Records *>(CALLOC(1, sizeof(At_Records), "At_Records"));
  first_udf = nullptr;
  first_udv = static_cast<UDVT_ENTRY *>(CALLOC(1, sizeof(UDVT_ENTRY), "UDVT_ENTRY"));
  *first_udv = udv_pi;
  first_udv->next = nullptr;
  reset_eq_line();
  _UD *result = nullptr;
  for (;;) {
    release_line();
    line = static_cast<PARSER_LINE *>(IF_CALLOC(1, sizeof(PARSER_LINE), "line"));
    if (line == nullptr)
      ErrorExit("*** Parser error: Allocation problem from the parser: 'line' cannot be allocated.");
    int last = read_eq_line(text);
    _UD *ud = do_line(records, last);
    // Only the _UD shell of an earlier function is dropped; its entry remains in first_udf and its
    // actions in the records, where later calls reach them.
    if (!last) {
      FREE(&ud, "UD");
      write_check(line->text, "");
      continue;
    }
    write_check(line->text, ";");
    if (ud == nullptr)
      ErrorTexts("*** Parser error: The last entry must define the function that is evaluated (as 'f(t) = ...;;'):",
                 "\n\t\t\t", text);
    result = ud;
    break;
  }
  // The set keeps its own copy of the text, since the buffer passed in belongs to the caller and
  // the messages of later evaluations quote it.
  size_t n = strlen(text);
  result->equation = static_cast<char *>(CALLOC(n + 1, 1, "ud->equation"));
  memcpy(result->equation, text, n + 1);
  result->at_records = records;
  result->first_udf = first_udf;
  result->first_udv = first_udv;
  release_line();
  return result;
}

// ---------------------------------------------------------------- caller interface

void init_ats_vars() {
  compile_eval.stack = static_cast<_VALUE *>(CALLOC(STACK_DEPTH, sizeof(_VALUE), "VALUE"));
  compile_eval.s_p = -1;
  memset(&udv_pi, 0, sizeof(udv_pi));
  strcpy(udv_pi.name, "PI");
  udv_pi.is_undefined = 0;
  Gcomplex(&udv_pi.value, 3.141592653589793, 0.0)->deriv = 0.0;
  parser_ready = true;
}

// Clearing parser_ready makes the next parse_equation allocate the stack again.
void free_ats_vars() {
  FREE(&compile_eval.stack, "stack");
  parser_ready = false;
}

void clear_parser() { free_ats_vars(); }

void reset_stack(_PARSER_EVAL *pe) { pe->s_p = -1; }

// Tells parsing from evaluation by whether a tokenised line is present, and quotes that line or
// the stored equation accordingly.
void check_stack(_PARSER_EVAL *pe) {
  if (pe->s_p == -1) return;
  if (line != nullptr && line->token != nullptr)
    ErrorTexts("Parser error:  internal error--stack not empty for definition entry:\n\t\t", line->text,
               " \n Please correct or reformulate.");
  ErrorTexts("Parser error:  internal error--stack not empty for:\n\t\t", pe->equation ? pe->equation : "",
             " \n (function called with too many parameters ?)");
}

void clear_parser_before_evaluation() { FREE(&equation_buffer, "equation in parser"); }

_UD *parse_equation(FILE *stream, const char *name1, const char *name2, const char *name3, const char *name4,
                    int *lines) {
  if (!parser_ready) init_ats_vars();
  ext_vars = static_cast<_EXT_VARS *>(CALLOC(1, sizeof(_EXT_VARS), "EXT_VARS"));
  // Just the first character of each name is kept, so "xyz" becomes "x"; the zeroed structure
  // supplies the terminator. A null name leaves its slot empty.
  const char *names[MAX_EXT_VARS] = {name1, name2, name3, name4};
  for (int i = 0; i < MAX_EXT_VARS; ++i)
    if (names[i] != nullptr) ext_vars->name[i][0] = names[i][0];
  *lines = read_equation_strings(stream, &equation_buffer);
  _UD *ud = read_ud(equation_buffer);
  // Ownership passes to the set, and free_UD releases the structure.
  ud->ext_vars = ext_vars;
  return ud;
}

// Runs the instructions in the order they were emitted. The loop does not stop when a step marks
// the result undefined, so callers have to test pe->undefined before popping.
void execute_at(_PARSER_EVAL *pe, _AT_TYPE *at, const char *var) {
  for (int i = 0; i < at->count; ++i) ft[at->actions[i].opcode].func(pe, &at->actions[i].arg, var);
}

// Leaves *v untouched when the list gives an undefined result. A value that is popped but is not
// finite or exceeds 1e37 in magnitude also sets pe->undefined, so that flag decides whether *v may
// be used.
void evaluate_at(_PARSER_EVAL *pe, _AT_TYPE *at, _VALUE *v, const char *var) {
  pe->undefined = 0;
  pe->s_p = -1;
  execute_at(pe, at, var);
  if (pe->undefined) return;
  pop(pe, v);
  check_stack(pe);
  double r = real(pe, v);
  if (!std::isfinite(r) || r > 1e37 || r < -1e37) pe->undefined = 1;
}

// "\n*** Parser error: Evaluation error for function '%s' :\n <what> in point: "
// followed by the supplied values, then the run stops.
[[noreturn]] static void evaluation_error(_UD *ud, _EXT_VARS *ev, const char *what) {
  std::string msg = "\n*** Parser error: Evaluation error for function '";
  msg += ud->udf->name;
  msg += "' :\n ";
  msg += what;
  msg += " in point: ";
  for (int i = 0; i < MAX_EXT_VARS; ++i) {
    if (ev->value[i] == nullptr) continue;
    char buffer[400];
    snprintf(buffer, sizeof(buffer), "%s=%lf ", ev->name[i], *ev->value[i]);
    msg += buffer;
  }
  error_message("%s", msg.c_str());
  EXIT(1);
}

static double run_evaluation(_UD *ud, _EXT_VARS *ev, const char *var, double *deriv, int *du, int *dc) {
  _VALUE cells[STACK_DEPTH];
  _PARSER_EVAL pe = {cells, -1, 0, 0, 0, ud->equation, 0};
  last_evaluated = ud;
  for (int i = 0; i < MAX_EXT_VARS; ++i) {
    if (ev->value[i] == nullptr) continue;
    // Values are stored in the set's own entries, which the compiled instructions point to. They
    // stay there after the call, and a null pointer in ev leaves the matching entry as it was.
    for (UDVT_ENTRY *v = ud->first_udv; v != nullptr; v = v->next) {
      if (strcmp(v->name, ev->name[i]) == 0) {
        v->is_undefined = 0;
        Gcomplex(&v->value, *ev->value[i], 0.0)->deriv = 0.0;
        break;
      }
    }
  }
  // Outside its ranges the function counts as 0 with derivative 0 and nothing is executed. du and
  // dc are not written on this path, so callers must initialise them.
  if (ud->udf->range_defs != nullptr && out_of_range1(ud->udf->range_defs, ev, ud->equation)) {
    *deriv = 0.0;
    return 0.0;
  }
  execute_at(&pe, ud->udf->at, var);
  if (du) *du = pe.deriv_undefined;
  if (dc) *dc = pe.deriv_uncomputable;
  if (pe.undefined) evaluation_error(ud, ev, "Undefined result");
  _VALUE v;
  pop(&pe, &v);
  check_stack(&pe);
  double r = real(&pe, &v);
  if (!std::isfinite(r) || r > 1e37 || r < -1e37) evaluation_error(ud, ev, "Undefined result");
  *deriv = var != nullptr ? v.deriv : 0.0;
  // Derivative faults matter only when a variable was requested; a plain evaluation ignores them.
  if (var != nullptr && (pe.deriv_undefined || !std::isfinite(v.deriv)))
    evaluation_error(ud, ev, "Undefined derivative");
  return r;
}

double evaluate_func_deriv(_UD *ud, _EXT_VARS *ev, const char *var, double *deriv, int *deriv_undefined_out,
                           int *deriv_uncomputable_out) {
  return run_evaluation(ud, ev, var, deriv, deriv_undefined_out, deriv_uncomputable_out);
}

double evaluate_func(_UD *ud, _EXT_VARS *ev) {
  double ignored = 0.0;
  return run_evaluation(ud, ev, nullptr, &ignored, nullptr, nullptr);
}

double parser_get_value(_UD *ud, double *x1, double *x2, double *x3, double *x4, const char *var, double *deriv) {
  // Works on a copy, so the caller's pointers are not kept in the set after the call.
  _EXT_VARS ev = *ud->ext_vars;
  ev.value[0] = x1;
  ev.value[1] = x2;
  ev.value[2] = x3;
  ev.value[3] = x4;
  int du = 0, dc = 0;
  double r = evaluate_func_deriv(ud, &ev, var, deriv, &du, &dc);
  // run_evaluation only reports this flag through dc; turning it into a fatal error is left to
  // this function.
  if (var != nullptr && dc) evaluation_error(ud, &ev, "Derivative cannot be computed");
  return r;
}

// Acts on the set evaluated last. Before the first evaluation, or for a name the set does not
// contain, the call does nothing.
void parser_put_value(const char *name, double x, int *) {
  _UD *ud = last_evaluated.load();
  if (ud == nullptr) return;
  for (UDVT_ENTRY *v = ud->first_udv; v != nullptr; v = v->next) {
    if (strcmp(v->name, name) == 0) {
      Gcomplex(&v->value, x, 0.0)->deriv = 0.0;
      v->is_undefined = 0;
      return;
    }
  }
}

void free_UD(_UD *ud) {
  if (ud == nullptr) return;
  for (_UDFT_ENTRY *f = ud->first_udf; f != nullptr;) {
    // The link must be read before the entry holding it is released.
    _UDFT_ENTRY *next = f->next;
    FREE(&f->definition, "udft->definition");
    if (f->range_defs != nullptr) {
      for (int i = 0; i < f->range_defs->count; ++i) FREE(&f->range_defs->range_def[i], "*(defs->range_def+i)");
      FREE(&f->range_defs->range_def, "efs->range_def");
      FREE(&f->range_defs, "RANGE_DEFS");
    }
    FREE(&f, "UDFT_ENTRY *udft");
    f = next;
  }
  for (UDVT_ENTRY *v = ud->first_udv; v != nullptr;) {
    UDVT_ENTRY *next = v->next;
    FREE(&v, "UDVT_ENTRY *udv");
    v = next;
  }
  // Action lists are released through the records, not through f->at, because a redefinition
  // replaces f->at and constant expressions have no function entry at all.
  if (ud->at_records != nullptr) {
    for (int i = 0; i < ud->at_records->count; ++i) {
      _AT_TYPE *at = ud->at_records->records[i];
      FREE(&at->actions, "udft->at->actions");
      FREE(&at, "udft->at");
    }
  }
  FREE(&ud->ext_vars, "ud->ext_vars");
  FREE(&ud->at_records, "ud->at_records");
  FREE(&ud->equation, "ud->ud->equation");
  FREE(&ud, "ud");
}
