// The expression grammar: recursive descent over the tokens of a statement,
// appending stack-machine instructions to an action list.
#include <cstring>

#include "core/allocate.h"
#include "expression/parser.h"

// Growth step of an action list: the 51st instruction raises a capacity of 50 to 100.
enum { AT_BLOCK = 50 };

static void emit(_AT_TYPE *at, int opcode, const argument *arg) {
  if (at->count >= at->capacity) {
    int grown = at->capacity + AT_BLOCK;
    at->actions = static_cast<AT_ENTRY *>(
        REALLOC(at->actions, static_cast<unsigned long>(grown) * sizeof(AT_ENTRY), "AT_ENTRY"));
    // The added entries are cleared because emit() writes no argument when arg is null, and such
    // an instruction should carry a zeroed one.
    memset(at->actions + at->capacity, 0, AT_BLOCK * sizeof(AT_ENTRY));
    at->capacity = grown;
  }
  AT_ENTRY &e = at->actions[at->count++];
  e.opcode = opcode;
  if (arg != nullptr) e.arg = *arg;
}

static void emit_integer(_AT_TYPE *at, int i) {
  argument arg;
  memset(&arg, 0, sizeof(arg));
  Ginteger(&arg.value, i)->deriv = 0.0;
  emit(at, OP_PUSHC, &arg);
}

static void emit_udf(_AT_TYPE *at, int opcode, _UDFT_ENTRY *f) {
  argument arg;
  memset(&arg, 0, sizeof(arg));
  arg.udf = f;
  emit(at, opcode, &arg);
}

static void unary(_AT_TYPE *at);

// A call of a built-in or user function whose name is at c_token.
static void function_call(_AT_TYPE *at) {
  int name_token = c_token;
  const char *builtin_name = nullptr;
  int opcode = standard(name_token, &builtin_name);
  // The arguments are compiled before the call itself is emitted, so their values are on the stack
  // when it runs.
  c_token += 2;  // the name and "("
  if (opcode != 0) {
    express(at);
    while (equals(c_token, ",")) {
      ++c_token;
      express(at);
    }
    if (!equals(c_token, ")")) ErrorTextLineExit("*** ')' expected in function definition entry:");
    ++c_token;
    emit(at, opcode, nullptr);
    return;
  }
  int plain = 1;
  int n = 0;
  for (;;) {
    int first = c_token;
    // Looks at the first two tokens of the argument: f(x) stays plain, while f(x+1) clears the
    // flag when x is an external variable.
    if (!equals(first + 1, ",") && !equals(first + 1, ")") && is_ext_var(first)) plain = 0;
    express(at);
    ++n;
    if (!equals(c_token, ",")) break;
    ++c_token;
  }
  if (!equals(c_token, ")")) ErrorTextLineExit("*** Parser error: ')' expected in function definition entry:");
  ++c_token;
  // With several arguments the count is pushed on top of them: f(a,b) gives a, b, the constant 2,
  // then OP_CALLN. A single argument needs no count and uses OP_CALL.
  if (n >= 2) emit_integer(at, n);
  // Set only after the arguments are compiled, since a nested call among them resets it to 0.
  dummy_num_num = n;
  _UDFT_ENTRY *f = add_udf(name_token, &plain);
  dummy_num_num = 0;
  emit_udf(at, n >= 2 ? OP_CALLN : OP_CALL, f);
}

static void primary(_AT_TYPE *at) {
  if (equals(c_token, "(")) {
    ++c_token;
    express(at);
    if (!equals(c_token, ")")) ErrorTextLineExit("*** Parser error: ')' expected in function definition entry:");
    ++c_token;
  } else if (isanumber(c_token)) {
    argument arg;
    memset(&arg, 0, sizeof(arg));
    convert(&arg.value, c_token);
    emit(at, OP_PUSHC, &arg);
    ++c_token;
  } else if (isletter(c_token) && equals(c_token + 1, "(")) {
    function_call(at);
  } else if (isletter(c_token)) {
    char name[MAX_ID_LEN + 1];
    copy_str(name, c_token, MAX_ID_LEN);
    // In a body such as f(a,b)=a+b, b becomes the constant 1 followed by OP_PUSHD with f. Dummies
    // are tried first, so they hide variables of the same name.
    if (dummy_func != nullptr) {
      for (int i = 0; i < MAX_NUM_VAR; ++i) {
        if (c_dummy_var[i][0] != '\0' && strcmp(c_dummy_var[i], name) == 0) {
          emit_integer(at, i);
          emit_udf(at, OP_PUSHD, dummy_func);
          ++c_token;
          return;
        }
      }
    }
    argument arg;
    memset(&arg, 0, sizeof(arg));
    arg.udv = add_udv(c_token);
    emit(at, OP_PUSH, &arg);
    ++c_token;
  } else {
    ErrorTextLineExit("*** Parser error: Invalid function definition entry:");
  }
}

// primary, postfix "!" any number of times, then optionally "**" unary.
static void factor(_AT_TYPE *at) {
  // The exponent is read by unary(), which allows 2**-1 and groups to the right: 2**3**2 is 2**9.
  // Factorial binds tighter, so 3!**2 is 36.
  primary(at);
  while (equals(c_token, "!")) {
    ++c_token;
    emit(at, OP_FACTORIAL, nullptr);
  }
  if (equals(c_token, "**")) {
    ++c_token;
    unary(at);
    emit(at, OP_POWER, nullptr);
  }
}

// A sign applies to the whole factor including its power, so -2**2 gives -4.
static void unary(_AT_TYPE *at) {
  if (equals(c_token, "-")) {
    ++c_token;
    unary(at);
    emit(at, OP_UMINUS, nullptr);
  } else if (equals(c_token, "+")) {
    ++c_token;
    unary(at);
  } else {
    factor(at);
  }
}

// Emitting each operator right after its second operand groups to the left: 8/4/2 is 1.
static void iterms(_AT_TYPE *at) {
  unary(at);
  for (;;) {
    int opcode;
    if (equals(c_token, "*"))
      opcode = OP_MULT;
    else if (equals(c_token, "/"))
      opcode = OP_DIV;
    else if (equals(c_token, "%"))
      opcode = OP_MOD;
    else
      return;
    ++c_token;
    unary(at);
    emit(at, opcode, nullptr);
  }
}

// Lowest precedence level, also left to right: 7-4-2 is 1. It stops at the first token it cannot
// use and leaves c_token there, so the caller must check for the ")", "," or ";" it expects.
void express(_AT_TYPE *at) {
  iterms(at);
  for (;;) {
    int opcode;
    if (equals(c_token, "+"))
      opcode = OP_PLUS;
    else if (equals(c_token, "-"))
      opcode = OP_MINUS;
    else
      return;
    ++c_token;
    iterms(at);
    emit(at, opcode, nullptr);
  }
}
