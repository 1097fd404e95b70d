// Every message of the expression language: each case stops the run with
// exit status 1 and writes its message to standard error.
#include <functional>
#include <vector>

#include "expression_fixture.h"

namespace {

// One way to stop the run. The action is executed in a child process by the death test, so
// whatever it does to the parser's global state does not reach the other cases.
struct DeathCase {
  // Becomes part of the test name, so it must be unique and consist of letters and digits.
  const char *label;
  std::function<void()> action;
  // Need not be the whole output: the match looks for this text anywhere in what the child wrote,
  // so a case can give just the telling part.
  std::string message;  // literal text expected on standard error
};

// Prints the label for a failing case, as the std::function inside has no readable form.
std::ostream &operator<<(std::ostream &os, const DeathCase &c) { return os << c.label; }

// For cases whose compilation itself must stop the run. The handle is dropped; if compilation
// returns, so does the action, and the death test fails because the child did not exit.
void compile_only(const std::string &text, const char *n1 = "t", const char *n2 = nullptr,
                  const char *n3 = nullptr) {
  compile_text(text, n1, n2, n3);
}

// For cases that compile but stop while being evaluated. It uses parser_get_value because that
// turns the undefined and uncomputable flags into messages, which run_machine avoids.
void evaluate(const std::string &text, double t, const char *var) {
  _UD *ud = compile_text(text);
  double d = 0.0;
  // With var null just the value can stop the run; a derivative variable is needed to reach the
  // two derivative messages.
  parser_get_value(ud, &t, nullptr, nullptr, nullptr, var, &d);
}

// Builds inputs that exceed a limit by length or number, such as a name of 50 letters. A count of
// 0 or less gives an empty string.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Runs one instruction on a prepared stack.
void run_instruction(int opcode, argument *arg, std::vector<_VALUE> operands, const char *equation = "E") {
  // The cells keep their contents between calls, but s_p starts at -1 each time, so the machine
  // sees an empty stack.
  static _VALUE cells[STACK_DEPTH];
  _PARSER_EVAL pe = {cells, -1, 0, 0, 0, equation, 0};
  // The last operand ends up on top. For OP_CALLN that is the argument count: {0, 0, 2} means two
  // arguments of 0.
  for (const _VALUE &v : operands) push(&pe, &v);
  // Skips the compiler, so the instruction can meet operands that no accepted text would give it.
  // arg may be null for an instruction such as OP_PLUS, whose case passes none.
  ft[opcode].func(&pe, arg, nullptr);
}

// The derivative is set explicitly because v starts uninitialised and push takes the value as it
// is.
_VALUE integer(int i) {
  _VALUE v;
  Ginteger(&v, i)->deriv = 0.0;
  return v;
}

// Makes a value whose type is neither integer nor complex, to reach the branches that report an
// unknown type.
_VALUE forged() {
  _VALUE v = integer(1);
  // Changed after a regular construction, so the type is the one thing wrong with the value.
  v.type = 7;  // neither kind
  return v;
}

// This and the constants below hold beginnings shared by several messages. They are plain
// pointers, so a case has to wrap one in std::string before adding text; two pointers cannot be
// joined with +.
const char *INPUT = "*** Parser input error: Error when reading function definition lines: \n\t ";
const char *ENTRY = "*** Parser error: Error in function definition entry:";
const char *RANGE = "*** Parser error: In range definition at:";
const char *UNRECOGNIZED = "*** Parser error: Unrecognized syntax in range definition at:\n\t\t\t";
// Worded as a warning, yet the cases that use it expect exit status 1 like the others.
const char *AT_ENTRY = "*** Parser warning: At entry: \n\t\t\t";
// Contains the function name f, so a case using it must evaluate a function of that name.
const char *EVALUATION = "\n*** Parser error: Evaluation error for function 'f' :\n ";
// Followed by the whole definition block, or by the text given to run_instruction, which is E by
// default. The messages for a single statement use ENTRY or AT_ENTRY instead.
const char *DEFINITION = "*** Parser error: Error in function definition:\n\t\t\t";
// Used for stack overflow and underflow, which are noticed while instructions run and not while
// the text is compiled.
const char *MACHINE = "*** Parser error: Error in evaluating parsed function definition:\n\t\t\t";

// Builds the table when the parameters are generated; the actions run later, one per test. The
// groups follow the path of a text through the parser: reading lines, scanning, statements and
// ranges, then evaluation, and finally routines called directly.
std::vector<DeathCase> death_cases() {
  // Local to this function, so the action that needs it captures a copy; a reference would dangle
  // by the time the test runs. Ten such lines are read, and the expected message shows the x's of
  // nine, joined without line ends.
  const std::string long_line = repeat("x", 100) + "\n";
  // Several inputs sit just past a limit or differ in one detail. A name of 50 letters fails where
  // 49 pass. In StackOverflow each level leaves the 1 of 1 + g(t + 1) waiting on the stack, so the
  // cells run out; g(u) = g(u) leaves nothing waiting and is stopped by the limit on nested calls
  // instead.
  std::vector<DeathCase> cases = {
      // reading the definition block
      {"TooManyLines", [] { compile_only(repeat("a=1;\n", 50)); },
       std::string(INPUT) + "Too many definition lines or not found concluding line ('...;;')\n Read: 'a=1;a=1;"},
      {"NoConcludingLine", [] { compile_only("f(t) = t\n"); },
       std::string(INPUT) + "Too many definition lines or not found concluding line ('...;;')\n Read: 'f(t) = t'"},
      {"EmptyDefinition", [] { compile_only(""); }, std::string(INPUT) + "Empty definition.\n Read: ''"},
      {"DefinitionTooLong", [long_line] { compile_only(repeat(long_line, 10) + "f(t)=t;;\n"); },
       "\nParser error: Definition too long: \n\t\t\t" + repeat("x", 900) + "\n Please reformulate.\n"},
      {"UnbalancedComment", [] { compile_only("f(t) = t # c;;"); },
       "\n*** Parser error: Unbalanced comment symbol '#' in expression:\n\t\t\tf(t) = t # c;;\n"},
      {"EmptyStatement", [] { compile_only(";;"); },
       "\n*** Parser error: Error from the parser: \n \t\t\t Empty function definition found. \n"},
      {"StatementTooLong", [] { compile_only("f(t) = " + repeat("t+", 100) + "t;;"); },
       "Statement longer than 198 characters before its ';'. Please reformulate."},
      // scanning
      {"Caret", [] { compile_only("f(t) = t^2;;"); },
       "\n*** Parser error: Invalid character '^' in function definition entry:\n \t\t\t f(t) = t^2;\n     Use '**' "
       "for power-function.\n"},
      {"Dollar", [] { compile_only("f(t) = t$2;;"); },
       "\n*** Parser error: Invalid character '$' in function definition entry:\n \t\t\tf(t) = t$2;\n"},
      {"Ampersand", [] { compile_only("f(t) = t&2;;"); },
       "*** Parser error: Invalid character '&' in function definition entry:\n \t\t\tf(t) = t&2;"},
      {"Bar", [] { compile_only("f(t) = t|2;;"); },
       "*** Parser error: Invalid character '|' in function definition entry:\n \t\t\tf(t) = t|2;"},
      {"Tilde", [] { compile_only("f(t) = ~t;;"); },
       "*** Parser error: Invalid character '~' in function definition entry:\n \t\t\tf(t) = ~t;"},
      {"Question", [] { compile_only("f(t) = t?2;;"); },
       "*** Parser error: Invalid character '?' in function definition entry:\n \t\t\tf(t) = t?2;"},
      {"Greater", [] { compile_only("f(t) = t>2;;"); },
       "*** Parser error: nvalid character '>' in function definition entry:\n \t\t\tf(t) = t>2;"},
      {"OtherCharacter", [] { compile_only("f(t) = t @ 2;;"); },
       "\n*** Parser error: Error in function definition entry:\n\t\t\tf(t) = t @ 2;\nInvalid character: '@'\n"},
      {"ClosingBrace", [] { compile_only("f(t) = t};;"); }, "Invalid character: '}'"},
      {"ExponentWithoutDigits", [] { compile_only("f(t) = 1e;;"); },
       std::string(ENTRY) + "\n\t\t\tf(t) = 1e;\nExpecting exponent.\n"},
      {"IntegerOverflow", [] { compile_only("f(t) = 2147483648;;"); },
       std::string(ENTRY) + "\n\t\t\tf(t) = 2147483648;\nInteger overflow; please change to float value.\n"},
      {"InvalidComplexConstant", [] { compile_only("f(t) = {1 2};;"); },
       "*** Parser error: Invalid complex constant in function definition entry:\n \t\t\tf(t) = {1 2};"},
      {"NoMatchingBrace", [] { compile_only("f(t) = {1, 2;;"); },
       "*** Parser error: No matching '}' in function definition entry:\n \t\t\tf(t) = {1, 2;"},
      // statements
      {"TokensLeft", [] { compile_only("f(t) = t t;;"); },
       "*** Parser error: ';' expected in function definition entry:\n \t\t\tf(t) = t t;"},
      {"IncorrectDefinition", [] { compile_only("f(t) t;;"); },
       "*** Parser error: Incorrect function definition entry:\n \t\t\tf(t) t;"},
      {"TooManyVariables", [] { compile_only("h(a,b,c,d,e,g) = a; f(t) = t;;"); },
       "*** Parser error: The function definition contains too many variables:\n \t\t\th(a,b,c,d,e,g) = a;"},
      {"NothingAfterEquals", [] { compile_only("f(t) = ;;"); },
       "*** Parser error: Function definition expected after '=':"},
      {"CallWithOtherCount", [] { compile_only("g(u, w) = u; f(t) = g(t);;"); },
       std::string(AT_ENTRY) + "f(t) = g(t);\n The function 'g' was defined with a different number of "
                               "variables.\nThe result is correct iff the ORDER is compatible.\n"},
      {"RedefinitionWithOtherCount", [] { compile_only("g(u) = u; g(u, w) = u; f(t) = t;;"); },
       std::string(AT_ENTRY) + "g(u, w) = u;\n The function 'g' was defined with a different number of variables."},
      {"ShadowedBuiltin", [] { compile_only("sin(x) = x; f(t) = t;;"); },
       "\nParser warning : User defined function 'sin' shadowed by built-in function of the same name.\n"},
      {"TooManyLists", [] { compile_only(repeat(repeat("a=1;", 10) + "\n", 11) + "f(t)=t;;"); },
       "*** Parser error: Allocation problem for the function definition entry: \n \t\t\ta=1;"},
      {"ExternVariableAssigned", [] { compile_only("t = 5; f(t) = t;;"); },
       std::string(AT_ENTRY) + "t = 5;\n The 'extern' variable 't' does not appear in the function's variables "
                               "list.\n   However, the computation will be performed with the externally provided "
                               "'t's.\n"},
      {"ExternVariableInOtherFunction", [] { compile_only("g(u) = u*t; f(t) = g(t);;"); },
       std::string(AT_ENTRY) + "g(u) = u*t;\n The 'extern' variable 't' does not appear"},
      {"ExternVariableNotADummy", [] { compile_only("f(x) = x + y;;", "x", "y"); },
       std::string(AT_ENTRY) + "f(x) = x + y;\n The 'extern' variable 'y' does not appear"},
      {"ConstantExpressionExpected", [] { compile_only("a = ; f(t) = t;;"); },
       "*** Parser error: Constant expression expected in this function definition entry:\n \t\t\ta = ;"},
      {"VariableStackNotEmpty", [] { compile_only("a = sin(1, 2); f(t) = t;;"); },
       "\nParser error:  internal error--stack not empty for definition entry:\n\t\ta = sin(1, 2); \n Please "
       "correct or reformulate.\n"},
      {"UndefinedValue", [] { compile_only("a = b + 1; f(t) = a;;"); },
       "*** Parser error: Undefined value in function definition entry:\n \t\t\ta = b + 1;"},
      {"UndefinedValueOfDivision", [] { compile_only("a = 1/0; f(t) = a;;"); },
       "*** Parser error: Undefined value in function definition entry:\n \t\t\ta = 1/0;"},
      {"UserCallParenthesis", [] { compile_only("g(u) = u; f(t) = g(t;;"); },
       "\n*** Parser error: ')' expected in function definition entry:\n \t\t\tf(t) = g(t;"},
      {"GroupParenthesis", [] { compile_only("f(t) = (t;;"); },
       "\n*** Parser error: ')' expected in function definition entry:\n \t\t\tf(t) = (t;"},
      {"BuiltinParenthesis", [] { compile_only("f(t) = sin(t;;"); },
       "\n*** ')' expected in function definition entry:\n \t\t\tf(t) = sin(t;"},
      {"EmptyArguments", [] { compile_only("f(t) = g();;"); },
       "*** Parser error: Invalid function definition entry:\n \t\t\tf(t) = g();"},
      {"InvalidPrimary", [] { compile_only("f(t) = *2;;"); }, "*** Parser error: Invalid function definition entry:"},
      {"LastIsNoFunction", [] { compile_only("f(t) = t; a = 1;;"); },
       "*** Parser error: The last entry must define the function that is evaluated"},
      {"NameTooLong", [] { compile_only("f(t) = " + repeat("n", 50) + ";;"); },
       "\n*** Parser error: 'str' buffer overflow in 'copy_str()'. \n"},
      // ranges
      {"RangedFunctionInComposition", [] { compile_only("[0<t<1] g(t) = t; f(t) = g(t+1);;"); },
       std::string(AT_ENTRY) + "f(t) = g(t+1);\n The function 'g' was previously defined with ranges, \nand it "
                               "should not be called in composition with other function(s). \n        Please "
                               "reformulate or the result might be wrong.\n"},
      {"RangesAfterComposition", [] { compile_only("h(t) = g(t+1); [0<t<1] g(t) = t; f(t) = h(t);;"); },
       std::string(AT_ENTRY) + "[0<t<1] g(t) = t;\n The function 'g' was previously called in composition with "
                               "other function(s).\n\tTherefore, setting ranges now might lead to wrong results !"},
      {"RangeOfNoExternalVariable", [] { compile_only("[0 < u < 1] f(t) = t;;"); },
       "\n*** Parser error: Incorrect variable 'u' in range definition at:\n\t\t[0 < u < 1] f(t) = t; \n Probably "
       "not 'x', 'y', 'z' or 't'.\n"},
      {"RangeTwice", [] { compile_only("[0 <= t] [t <= 1] f(t) = t;;"); },
       "*** Parser error: for variablet in range definition at:\n\t\t[0 <= t] [t <= 1] f(t) = t; \n Range defined "
       "several times."},
      {"RangeOrder", [] { compile_only("[0 < y < 1] g(x) = x; f(x) = g(x);;", "x", "y"); },
       std::string(RANGE) + "\n\t\t[0 < y < 1] g(x) = x; \n Range list differs from function's variables list "
                            "\n\t\t (check the items' ORDER as well)."},
      {"RangeCount", [] { compile_only("[0 < x < 1] g(x, y) = x; f(x, y) = g(x, y);;", "x", "y"); },
       std::string(RANGE) + "\n\t\t[0 < x < 1] g(x, y) = x; \n Range list differs from function's variables list.\n"},
      {"ExternLimit", [] { compile_only("[0 < x < y] f(x, y) = x;;", "x", "y"); },
       "\nParser error: In range definition at:\n\t\t[0 < x < y] f(x, y) = x; \n Variable 'y': 'extern' variables "
       "not allowed in the range definition.\n"},
      {"DummyLimit", [] { compile_only("[0 < x < u] g(x, u) = x; f(x) = g(x, 1);;", "x"); },
       "\nParser error: In range definition at:\n\t\t[0 < x < u] g(x, u) = x; \n Variable 'u': function's "
       "variables not allowed in the range definition.\n"},
      {"LimitNotDefinedBefore", [] { compile_only("[0 < t < b] f(t) = t;;"); },
       std::string(RANGE) + "\n\t\t[0 < t < b] f(t) = t;\n Range variable ('b') should be defined BEFORE the range "
                            "declaration."},
      {"WrongLimit", [] { compile_only("[( < t < 1] f(t) = t;;"); },
       std::string(RANGE) + "\n\t\t[( < t < 1] f(t) = t;\n Wrong range limit at: '('."},
      {"ReversedLimits", [] { compile_only("[1 < t < 0] f(t) = t;;"); },
       std::string(RANGE) + "\n\t\t[1 < t < 0] f(t) = t; \n Reversed min-max limits: min > max encountered."},
      {"RangeBracket", [] { compile_only("[0 < t < 1 f(t) = t;;"); },
       "*** Parser error: ']' expected in function definition entry:\n \t\t\t[0 < t < 1 f(t) = t;"},
      {"RangeVariableExpected", [] { compile_only("[0 < 1 < 2] f(t) = t;;"); },
       std::string(UNRECOGNIZED) + "[0 < 1 < 2] f(t) = t;\nx,y,z, or t expected as range variable."},
      {"RangeUpperLimit", [] { compile_only("[0 < t < ] f(t) = t;;"); },
       std::string(UNRECOGNIZED) + "[0 < t < ] f(t) = t;\nupper limit is wrong."},
      {"RangeWithoutLimits", [] { compile_only("[t] f(t) = t;;"); },
       std::string(UNRECOGNIZED) + "[t] f(t) = t;\nPlease reformulate."},
      // evaluation
      {"UndefinedResult", [] { evaluate("f(t) = exp(1000);;", 2.0, nullptr); },
       std::string(EVALUATION) + "Undefined result in point: t=2.000000 "},
      {"UndefinedOperation", [] { evaluate("f(t) = 1/(t-1);;", 1.0, nullptr); },
       std::string(EVALUATION) + "Undefined result in point: t=1.000000 "},
      {"UndefinedDerivative", [] { evaluate("f(t) = sqrt(t);;", 0.0, "t"); },
       std::string(EVALUATION) + "Undefined derivative in point: t=0.000000 "},
      {"UncomputableDerivative", [] { evaluate("f(t) = erf(t);;", 0.5, "t"); },
       std::string(EVALUATION) + "Derivative cannot be computed in point: t=0.500000 "},
      {"StackNotEmpty", [] { evaluate("f(t) = sin(t, 1);;", 1.0, nullptr); },
       "\nParser error:  internal error--stack not empty for:\n\t\tf(t) = sin(t, 1);; \n (function called with too "
       "many parameters ?)\n"},
      {"RangeWithoutValue",
       [] {
         // Needs three external variables, which evaluate() cannot supply, so the case makes its
         // own call.
         _UD *ud = compile_text("[0 < x < 1] MX(x,y,z) = 1;;", "x", "y", "z");
         double y = 0.5, z = 0.5, d = 0.0;
         // The null pointer stands for x, the variable that has the range, and no earlier call has
         // given it a value. The message names the two variables that were supplied, y and z.
         parser_get_value(ud, nullptr, &y, &z, nullptr, nullptr, &d);
       },
       "\n*** Parser error: Wrong function variables in the definition: \n\t\t [0 < x < 1] MX(x,y,z) = 1;; \n        "
       "One or several from:y z expected. \n"},
      {"StackOverflow", [] { evaluate("[0 <= t < 200] g(t) = 1 + g(t + 1); f(t) = g(t);;", 0.0, nullptr); },
       std::string(MACHINE) + "[0 <= t < 200] g(t) = 1 + g(t + 1); f(t) = g(t);;\nStack overflow !\n"},
      {"StackUnderflow", [] { evaluate("f(t) = atan2(t);;", 0.0, nullptr); },
       std::string(MACHINE) + "f(t) = atan2(t);;\nStack underflow (function call with missing parameters ?)\n"},
      {"UndefinedVariable", [] { evaluate("f(t) = g(t)*2; g(u) = u+1;;", 1.0, nullptr); },
       std::string(DEFINITION) + "f(t) = g(t)*2; g(u) = u+1;;\nUndefined variable: u\n"},
      {"UndefinedFunction", [] { evaluate("f(t) = h(t);;", 1.0, nullptr); },
       std::string(DEFINITION) + "f(t) = h(t);;\nUndefined function: h\n"},
      {"UndefinedFunctionOfTwoArguments", [] { evaluate("f(t) = h(t, 2);;", 1.0, nullptr); },
       std::string(DEFINITION) + "f(t) = h(t, 2);;\nUndefined function: h\n"},
      {"EndlessRecursion", [] { evaluate("g(u) = g(u); f(t) = g(t);;", 1.0, nullptr); },
       std::string(DEFINITION) + "g(u) = g(u); f(t) = g(t);;\nToo many nested calls of function 'g'"},
      {"BesselOfComplex", [] { evaluate("f(t) = besj0({1, 1});;", 1.0, nullptr); },
       "\n*** Parser error: Error when evaluating value for function definition:\n\t\t\tf(t) = besj0({1, 1});;\nCan "
       "only do Bessel functions of reals.\n"},
      // the machine, reached directly
      {"UnusedRange",
       [] {
         // The function has two ranges, but OP_CALL is run with a single operand, so the range of
         // y finds no argument. A text cannot lead here, since the compiler stops at a call with a
         // different number of arguments.
         _UD *ud = compile_text("[0<x<1] [0<y<1] f(x,y) = x;;", "x", "y");
         argument arg;
         // Gives the instruction the compiled function, from which it takes the range list.
         arg.udf = ud->udf;
         run_instruction(OP_CALL, &arg, {integer(0)});
       },
       std::string(DEFINITION) + "E\nUnused range defined.\n"},
      {"TooManyRangeDefinitions",
       [] {
         // The same idea for OP_CALLN: three ranges meet two arguments.
         _UD *ud = compile_text("[0<x<1] [0<y<1] [0<z<1] f(x,y,z) = x;;", "x", "y", "z");
         argument arg;
         arg.udf = ud->udf;
         // The operands are two arguments of 0, inside the ranges or not, and then the count 2 on
         // top. The message is about the number of ranges.
         run_instruction(OP_CALLN, &arg, {integer(0), integer(0), integer(2)});
       },
       std::string(DEFINITION) + "E\nRange defs.(probably too many range defs.) Please reformulate.\n"},
      {"OperandOfNoKind", [] { run_instruction(OP_PLUS, nullptr, {integer(1), forged()}); },
       "\nParser warning: Internal error : \n\t\t\t Variable type error. Possibly fatal. \n"},
      {"RealOfNoKind",
       [] {
         _VALUE v = forged();
         // No stack is needed, as the value is handed over by pointer; the record serves to supply
         // the text E that the message quotes.
         _PARSER_EVAL pe = {nullptr, -1, 0, 0, 0, "E", 0};
         real(&pe, &v);
       },
       "\n*** Parser error: Error when evaluating function 'real' in:\n\t\t\tE\nUnknown type in real().\n"},
      {"ImagOfNoKind",
       [] {
         _VALUE v = forged();
         // Again without a stack: the expected message shows that imag reports its own name and
         // quotes the record's text.
         _PARSER_EVAL pe = {nullptr, -1, 0, 0, 0, "E", 0};
         imag(&pe, &v);
       },
       "\n*** Parser error: Error when evaluating function 'imag' in:\n\t\t\tE\nUnknown type in imag().\n"},
      {"MagnitudeOfNoKind",
       [] {
         _VALUE v = forged();
         // The record is the same as for real and imag, so the cases differ in the routine called
         // and the name it reports.
         _PARSER_EVAL pe = {nullptr, -1, 0, 0, 0, "E", 0};
         magnitude(&pe, &v);
       },
       "\n*** Parser error: Error when evaluating function 'magnitude' in:\n\t\t\tE\nUnknown type in magnitude().\n"},
      {"AngleOfNoKind",
       [] {
         _VALUE v = forged();
         // An angle needs both parts of a number, and a value of neither kind has none to offer,
         // so the routine must stop here as well.
         _PARSER_EVAL pe = {nullptr, -1, 0, 0, 0, "E", 0};
         angle(&pe, &v);
       },
       "\n*** Parser error: Error when evaluating function 'angle' in:\n\t\t\tE\nUnknown type in angle().\n"},
      {"FunctionExpected",
       [] {
         // The next lines set up by hand the global state that create_function works on. Here the
         // list of external variables is emptied, so no name counts as external.
         ext_vars = nullptr;
         // Zeroed memory gives an empty line record. It becomes the current line and has to exist
         // before the text is copied into it.
         line = static_cast<PARSER_LINE *>(calloc(1, sizeof(PARSER_LINE)));
         strcpy(line->text, "a = 1;");
         // The scanner takes its input from the current line, so the text must already be there;
         // the token count it returns is stored for the routines that read the tokens.
         line->num_tokens = scanner();
         // Puts the reading position on the first token, the name a.
         c_token = 0;
         At_Records records;
         // Starts with no records, so nothing from an earlier definition plays a part.
         memset(&records, 0, sizeof(records));
         // Called directly because a = 1; in a definition block is handled as a variable and does
         // not reach this message. Asked for a function, the routine finds no parameter list after
         // the name and stops.
         create_function(&records, 1);
       },
       "*** Parser error: Function expected in this entry:\n \t\t\ta = 1;"},
      // the message routines themselves
      {"ErrorTextsSkipsEmptyPieces", [] { ErrorTexts("A", "", "B", "", "", ""); }, "\nAB\n"},
      {"ErrorExitLayout", [] { ErrorExit("M"); }, "\nM \n"},
      {"WarningTextsStops", [] { WarningTexts("W", nullptr, "X"); }, "\nWX\n"},
  };
  return cases;
}

// Holds no state of its own; the isolation between cases comes from the child processes.
class Messages : public ::testing::TestWithParam<DeathCase> {};

TEST_P(Messages, StopTheRunWithStatusOne) {
  const DeathCase &c = GetParam();
  // Two conditions must hold: the child exits with status 1, and its standard error contains the
  // message. EXPECT_EXIT takes a regular expression, so literal() escapes characters such as * and
  // (, which would otherwise act as operators in texts like f(t) = t*t. An action that returns
  // normally counts as a failure.
  EXPECT_EXIT(c.action(), ::testing::ExitedWithCode(1), literal(c.message));
}

// The name generator puts the label in place of an index, so a test keeps its name when cases are
// added or moved.
INSTANTIATE_TEST_SUITE_P(Parser, Messages, ::testing::ValuesIn(death_cases()),
                         [](const ::testing::TestParamInfo<DeathCase> &info) { return info.param.label; });

// The counterpart of the NameTooLong case: 49 letters are the longest name that passes, one more
// stops the run.
TEST(MessageUtilities, CopyStrTakesTokensUpToTheLimit) {
  _UD *ud = compile_text("f(t) = " + repeat("n", 49) + " + t;;");
  // Ends the test on a null handle, which the loop below would follow.
  ASSERT_NE(ud, nullptr);
  bool found = false;
  // The long name has no value, but compilation still enters it in the list of variables, where
  // the test looks for it by length. Evaluating the handle is avoided, because an undefined
  // variable would stop the run.
  for (UDVT_ENTRY *v = ud->first_udv; v != nullptr; v = v->next) found = found || strlen(v->name) == 49;
  EXPECT_TRUE(found);
}

TEST(MessageUtilities, InstringFindsTheFirstOccurrence) {
  // Positions count from 0, and the b at 1 wins over the one at 3.
  EXPECT_EQ(instring("abcb", 'b'), 1);
  // A missing character gives the length of the text, here 3, and not -1, so a caller has to
  // compare with the length.
  EXPECT_EQ(instring("abc", 'z'), 3);
  // A null text gives 0, the same number as a match on the first character, so the result alone
  // does not tell the two apart.
  EXPECT_EQ(instring(nullptr, 'a'), 0);
}

// Unlike WarningTexts, which ends the run, this routine returns. That is why it can be called in
// the test process itself, without a death test.
TEST(MessageUtilities, WarningGoesOn) {
  // Capturing has to begin before the call, or the text would go to the real standard error and
  // the comparison would see an empty string.
  testing::internal::CaptureStderr();
  Warning("careful");
  // Fetching the text also ends the capture. The expected string fixes the frame that Warning puts
  // around its argument.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n **** careful ! ****\n");
}

}  // namespace
