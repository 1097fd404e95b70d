// The expression language: user functions written in the control input,
// compiled to action lists and evaluated on a complex value stack with one
// forward-mode derivative.
//
// Compilation (parse_equation) runs while the control input is read, in the
// single thread of control; its state is file-level. Evaluation keeps its
// machine state (value stack, result flags, current text) in one _PARSER_EVAL
// record per evaluation, created on the evaluating thread's own stack, so
// evaluations of different handles may run at the same time. A handle itself
// holds mutable data (the variables that keep the last external values, the
// argument slots of its functions): one handle is evaluated by one thread at
// a time.
#pragma once
#include <cstdio>

// ---------------------------------------------------------------- values
enum { VALUE_INTEGER = 0, VALUE_COMPLEX = 1 };

// One value of the language: an integer or a complex number, with the
// derivative of its real part with respect to the derivative variable.
struct _VALUE {
  int type;
  int int_value;  // VALUE_INTEGER
  double re, im;  // VALUE_COMPLEX
  double deriv;
};

struct UDVT_ENTRY;
struct _UDFT_ENTRY;

// The operand of one action; which member is meant follows from the opcode.
union argument {
  UDVT_ENTRY *udv;   // push
  _UDFT_ENTRY *udf;  // pushd1, pushd2, pushd, call, calln
  _VALUE value;      // pushc
};

struct AT_ENTRY {
  int opcode;  // index into ft
  argument arg;
};

// One action list.
struct _AT_TYPE {
  int count;
  int capacity;
  AT_ENTRY *actions;
};

enum { MAX_AT_RECORDS = 100 };
// The action lists of one definition set, in statement order.
struct At_Records {
  int count;
  _AT_TYPE *records[MAX_AT_RECORDS];
};

enum { MAX_ID_LEN = 50 };  // names hold at most 49 characters
enum { MAX_NUM_VAR = 5 };  // dummy variables of a function

// One user variable.
struct UDVT_ENTRY {
  UDVT_ENTRY *next;
  char name[MAX_ID_LEN + 1];
  int is_undefined;
  _VALUE value;
};

// One range confining an external variable.
struct _RANGE_DEF {
  char name[8];
  double min, max;
  int has_min, has_max, min_included, max_included;
};

struct _RANGE_DEFS {
  int count;
  _RANGE_DEF **range_def;
};

// One user function.
struct _UDFT_ENTRY {
  _UDFT_ENTRY *next;
  char name[MAX_ID_LEN + 1];
  _AT_TYPE *at;       // null while known only from a call
  char *definition;   // statement text from the name to the end of the body
  _VALUE dummy_values[MAX_NUM_VAR];  // argument slots
  int dummy_count;
  _RANGE_DEFS *range_defs;  // null without ranges
  int no_composition;
};

enum { MAX_EXT_VARS = 4 };
// Names of the external variables of a set and, during one evaluation, the
// caller's values (null = no value supplied).
struct _EXT_VARS {
  char name[MAX_EXT_VARS][2];
  double *value[MAX_EXT_VARS];
};

// The handle of one compiled definition set; the caller owns it.
struct _UD {
  _UDFT_ENTRY *udf;  // the function evaluated (last statement)
  _UDFT_ENTRY *first_udf;
  UDVT_ENTRY *first_udv;
  _EXT_VARS *ext_vars;
  At_Records *at_records;
  char *equation;  // the whole definition text
};

// ---------------------------------------------------------------- evaluation state
enum { STACK_DEPTH = 100 };
enum { MAX_CALL_DEPTH = 1000 };  // nested user-function calls of one evaluation

// The machine state of one evaluation (or of the compile-time evaluation of
// variable statements).
struct _PARSER_EVAL {
  _VALUE *stack;  // STACK_DEPTH cells
  int s_p;        // top cell, -1 when empty
  int undefined;
  int deriv_undefined;
  int deriv_uncomputable;
  const char *equation;  // text quoted by messages; null while compiling
  int call_depth;
};

// ---------------------------------------------------------------- tokens (parser_read, parser, parser_is_checks)
struct LEXICAL_UNIT {
  int is_symbol;
  _VALUE constant;
  int start;
  int length;
};

enum { EQUATION_SIZE = 1000, LINE_TEXT_SIZE = 200, TOKEN_BLOCK = 400 };
enum { MAX_DEFINITION_LINES = 50 };

struct PARSER_LINE {
  char text[LINE_TEXT_SIZE];
  LEXICAL_UNIT *token;
  int num_tokens;
};

extern PARSER_LINE *line;  // the statement being compiled, null otherwise
extern int t_num;          // tokens found so far
extern int c_token;        // token the grammar looks at
extern int token_capacity; // slots of line->token

int read_equation_strings(FILE *stream, char **text);
int read_eq_line(char *text);
void reset_eq_line();  // forget the statement cursor
int scanner();
int get_num(char *s);
void extend_token_table(int *capacity);

int equals(int t, const char *s);
int almost_equals(int t, const char *s);
int isletter(int t);
int isanumber(int t);
int isanumber_or_letter(int t);
int is_ext_var(int t);
int isavariabledef(int t);
int isa_minus_number(int t);
int isa_minus_letter(int t);
int isa_minus_number_or_letter(int t);
int isafunctiondef(int t);
int is_definition(int t);

// ---------------------------------------------------------------- compilation (parser_command, parser_expresses, parser_ranges)
extern _EXT_VARS *ext_vars;  // the set being compiled
extern _UDFT_ENTRY *first_udf;
extern UDVT_ENTRY *first_udv;
extern UDVT_ENTRY udv_pi;
extern char c_dummy_var[MAX_NUM_VAR][MAX_ID_LEN + 1];
extern int dummy_num;
extern int dummy_num_num;
extern _UDFT_ENTRY *dummy_func;
extern _PARSER_EVAL compile_eval;  // compile-time evaluation of variable statements

_UD *read_ud(char *text);
_UD *do_line(At_Records *records, int last);
_UD *command(At_Records *records, int last);
_UD *define(At_Records *records, int last);
_UD *create_function(At_Records *records, int last);
void create_variable(At_Records *records);
void set_ranges(_UDFT_ENTRY **f, int last, int n_dummies);
void express(_AT_TYPE *at);
UDVT_ENTRY *add_udv(int t);
_UDFT_ENTRY *add_udf(int t, int *plain);
int standard(int t, const char **name);
_AT_TYPE *temp_at(At_Records *records);
_AT_TYPE *perm_at(At_Records *records);
int add_to_at_records(At_Records *records, _AT_TYPE *at);
_VALUE *const_express(At_Records *records, _VALUE *v);
void convert(_VALUE *v, int t);
void m_capture(char **s, int first, int last);
int end_of_command();
int var_name_on_dummy_list(const char *s, int n);
int var_name_on_ext_vars_list(const char *s, int *i);
int range_already_on_range_list(_UDFT_ENTRY *f, const char *s);
int is_range_def(int t, int *n);
int is_range_def_set(int t, int *n, int *has_min, int *has_max, int *min_included, int *max_included, int *min_at,
                     int *var_at, int *max_at, int *min_negative, int *max_negative);

// ---------------------------------------------------------------- caller interface
_UD *parse_equation(FILE *stream, const char *name1, const char *name2, const char *name3, const char *name4,
                    int *lines);
// Value of the real part; *deriv receives its derivative with respect to var
// (0 when var is null). A derivative that cannot be computed, undefined or
// not finite stops the run with a message: it is never returned as a value.
double parser_get_value(_UD *ud, double *x1, double *x2, double *x3, double *x4, const char *var, double *deriv);
// The evaluation itself: reports the derivative flags to the caller.
double evaluate_func_deriv(_UD *ud, _EXT_VARS *ev, const char *var, double *deriv, int *deriv_undefined_out,
                           int *deriv_uncomputable_out);
double evaluate_func(_UD *ud, _EXT_VARS *ev);
void execute_at(_PARSER_EVAL *pe, _AT_TYPE *at, const char *var);
void evaluate_at(_PARSER_EVAL *pe, _AT_TYPE *at, _VALUE *v, const char *var);
void parser_put_value(const char *name, double x, int *marks);
int out_of_range1(_RANGE_DEFS *r, _EXT_VARS *ev, const char *equation);
int val_curr_out_of_range(_RANGE_DEFS *r, _VALUE v, int i);
int check_out_of_range(_RANGE_DEF *r, double x);
int found_on_ext_vars_settings(const char *name, _EXT_VARS *ev, double *x);
void init_ats_vars();
void clear_parser();
void free_ats_vars();
void reset_stack(_PARSER_EVAL *pe);
void check_stack(_PARSER_EVAL *pe);
void clear_parser_before_evaluation();
void free_UD(_UD *ud);

// ---------------------------------------------------------------- value stack and instructions (parser_functions)
typedef void (*_FT_FUNCTION)(_PARSER_EVAL *pe, argument *arg, const char *var);
struct _FT_ENTRY {
  const char *name;
  _FT_FUNCTION func;
};
enum {
  OP_PUSH = 0, OP_PUSHC, OP_PUSHD1, OP_PUSHD2, OP_PUSHD, OP_CALL, OP_CALLN, OP_UMINUS, OP_PLUS, OP_MINUS,
  OP_MULT, OP_DIV, OP_MOD, OP_POWER, OP_FACTORIAL, OP_FIRST_BUILTIN = 15, OP_COUNT = 47
};
extern const _FT_ENTRY ft[OP_COUNT + 1];

void pop(_PARSER_EVAL *pe, _VALUE *out);
void push(_PARSER_EVAL *pe, const _VALUE *v);
_VALUE *Ginteger(_VALUE *v, int i);
_VALUE *Gcomplex(_VALUE *v, double re, double im);
double real(const _PARSER_EVAL *pe, const _VALUE *v);
double imag(const _PARSER_EVAL *pe, const _VALUE *v);
double magnitude(const _PARSER_EVAL *pe, const _VALUE *v);
double angle(const _PARSER_EVAL *pe, const _VALUE *v);

// Built-in helpers.
double igamma(double a, double x);
double confrac(double a, double b, double x);
double lngamma(double x, int *sign);
// Operations with the instruction form that no definition can call.
void f_real(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_imag(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_arg(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_conjg(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_int(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_normal(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_inverse_normal(_PARSER_EVAL *pe, argument *arg, const char *var);
void f_inverse_erf(_PARSER_EVAL *pe, argument *arg, const char *var);
// Restarts the random sequence (the next rand seeds it afresh).
void reset_rand();

// ---------------------------------------------------------------- messages (parser_utils)
[[noreturn]] void ErrorTexts(const char *p1, const char *p2 = "", const char *p3 = "", const char *p4 = "",
                             const char *p5 = "", const char *p6 = "");
[[noreturn]] void WarningTexts(const char *p1, const char *p2 = "", const char *p3 = "", const char *p4 = "",
                               const char *p5 = "", const char *p6 = "", const char *p7 = "");
[[noreturn]] void ErrorExit(const char *msg);
[[noreturn]] void ErrorTextLineExit(const char *msg);
void Warning(const char *msg);
void copy_str(char *out, int token, int max);
int instring(const char *s, int c);

// ---------------------------------------------------------------- listings (parser_show)
void disp_value(FILE *f, const _VALUE *v);
void disp_at(_AT_TYPE *at, int level);
void show_command(At_Records *records, int level);
void show_at(At_Records *records, int level);
