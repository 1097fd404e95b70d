// Reading definition blocks, cutting statements and scanning tokens.
#include <malloc.h>

#include <vector>

#include "expression_fixture.h"

namespace {

struct ReadCase {
  const char *input;
  const char *text;  // the definition text kept
  int lines;         // the count returned
};

// GoogleTest prints a failing parameter with this operator, so the report shows the input block
// instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const ReadCase &c) { return os << c.input; }

class ReadBlock : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBlock, TextAndLineCount) {
  const ReadCase &c = GetParam();
  std::string input = c.input;
  // The stream reads straight from the string's own buffer, so the string must stay alive and
  // unchanged until fclose.
  FILE *stream = fmemopen(input.data(), input.size(), "r");
  char *text = nullptr;
  int lines = read_equation_strings(stream, &text);
  fclose(stream);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(lines, c.lines);
}

// The count returned is one more than the lines read up to the closing ";;". Lines starting with
// "*" are left out of it, while empty lines are counted: "f(t) = 1", an empty line and ";;" give 3
// + 1 = 4. Lines are joined without a separator, so "ab" and "c" become "abc", and leading blanks
// and tabs go. Text after the last semicolon of the closing line is dropped, but a further
// statement there, such as " g(u) = u;", is kept.
const ReadCase read_cases[] = {
    {"f(t)=t;;\n", "f(t)=t;;", 2},
    {"f(t) = 2*t\n;;\n", "f(t) = 2*t;;", 3},
    {"* comment\na = 1;\n* another\nf(t) = a*t;;\nnext card\n", "a = 1;f(t) = a*t;;", 3},
    {"f(t) = t # the slope # * 2;;\n", "f(t) = t  * 2;;", 2},
    {"f(t) = t;; trailing words\n", "f(t) = t;;", 2},
    {"f(t) = t;; g(u) = u;\n", "f(t) = t;; g(u) = u;", 2},
    {"f(x) = x\n+ 1;;\n", "f(x) = x+ 1;;", 3},
    {"f(x) = ab\nc;;\n", "f(x) = abc;;", 3},
    {"   f(t) =\n\t  t;;", "f(t) =t;;", 3},
    {"f(t) = t #a;;# ;\n", "f(t) = t  ;", 2},  // a ";;" inside a comment ends the block
    {"f(t) = t #one##two# + 1;;\n", "f(t) = t  + 1;;", 2},
    {"f(t) = 1\n\n;;\n", "f(t) = 1;;", 4},
};

INSTANTIATE_TEST_SUITE_P(Blocks, ReadBlock, ::testing::ValuesIn(read_cases));

TEST(ReadBlockLimits, FiftyLinesAndNineHundredNinetyNineCharacters) {
  std::string input;
  // 49 short lines and the closing one make fifty lines, hence the expected 51. The text stays at
  // 49 * 4 + 8 = 204 characters, so this part exercises the line count alone.
  for (int i = 0; i < 49; ++i) input += "a=1;\n";
  input += "f(t)=t;;\n";
  FILE *stream = fmemopen(input.data(), input.size(), "r");
  char *text = nullptr;
  EXPECT_EQ(read_equation_strings(stream, &text), 51);
  fclose(stream);

  // 9 lines of 110 characters and one of 9: 999 characters in all
  input.clear();
  for (int i = 0; i < 9; ++i) input += std::string(110, 'x') + "\n";
  // The extra "x" brings this line to 9 characters, and 9 * 110 + 9 = 999. Newlines are not kept
  // and do not count towards the length. Ten lines were read, so 11 is returned.
  input += "xf(t)=t;;\n";
  stream = fmemopen(input.data(), input.size(), "r");
  EXPECT_EQ(read_equation_strings(stream, &text), 11);
  EXPECT_EQ(strlen(text), 999u);
  fclose(stream);
}

TEST(ReadBlockLimits, LongLineIsReadInPieces) {
  // The first piece holds nothing but blanks and adds no text, yet it counts as a line. Two pieces
  // plus one give the expected 3, although the input has a single newline.
  std::string input = std::string(250, ' ') + "f(t)=t;;\n";  // 199 + 59 characters
  FILE *stream = fmemopen(input.data(), input.size(), "r");
  char *text = nullptr;
  EXPECT_EQ(read_equation_strings(stream, &text), 3);
  EXPECT_STREQ(text, "f(t)=t;;");
  fclose(stream);
}

// read_eq_line copies one statement per call into the global line and remembers its place between
// calls. It returns 0 while statements remain and 1 with the last one. The cut keeps the
// statement's own semicolon and any leading blank, as in " b(u) = u;", but the second semicolon of
// the closing ";;" does not appear.
TEST(Statements, CutAtEverySemicolon) {
  char text[] = "a = 1; b(u) = u;f(t) = t;;";
  // read_eq_line writes into this global record, so it has to exist before the first call.
  line = static_cast<PARSER_LINE *>(calloc(1, sizeof(PARSER_LINE)));
  reset_eq_line();
  EXPECT_EQ(read_eq_line(text), 0);
  EXPECT_STREQ(line->text, "a = 1;");
  EXPECT_EQ(read_eq_line(text), 0);
  EXPECT_STREQ(line->text, " b(u) = u;");
  EXPECT_EQ(read_eq_line(text), 1);
  EXPECT_STREQ(line->text, "f(t) = t;");
  EXPECT_EQ(read_eq_line(text), 0);  // the cursor starts afresh
  EXPECT_STREQ(line->text, "a = 1;");
  free(line);
  line = nullptr;
  // The call before this one has moved the cursor past "a = 1;" again. Without the reset, the next
  // user of read_eq_line would begin in the middle of its text.
  reset_eq_line();
}

// ---------------------------------------------------------------- scanner

struct Token {
  std::string text;
  int is_symbol;
};

// Runs the scanner on one statement and returns copies of its tokens. The global line stays
// allocated, so that a test can go on to query the predicates by token index; every scan therefore
// needs a release_scan before the next one replaces the pointer. Just the first character of ext
// is used, as the name of the first external variable.
std::vector<Token> scan(const char *statement, const char *ext = "t") {
  // Static because ext_vars still points here after the function returns. It is cleared on each
  // call, so no name from an earlier scan survives.
  static _EXT_VARS names;
  memset(&names, 0, sizeof(names));
  names.name[0][0] = ext[0];
  ext_vars = &names;
  line = static_cast<PARSER_LINE *>(calloc(1, sizeof(PARSER_LINE)));
  // The copy is unchecked: statement must fit into the text array of the record.
  strcpy(line->text, statement);
  line->num_tokens = scanner();
  std::vector<Token> out;
  for (int i = 0; i < line->num_tokens; ++i)
    out.push_back({std::string(line->text + line->token[i].start, static_cast<size_t>(line->token[i].length)),
                   line->token[i].is_symbol});
  return out;
}

// The token table hangs on the record, so it has to be freed first. Clearing both globals keeps
// later code from reaching the released record or the names of this scan.
void release_scan() {
  free(line->token);
  free(line);
  line = nullptr;
  ext_vars = nullptr;
}

// The brackets make token borders visible, so that "**" as one token differs from two separate "*"
// tokens.
std::string joined(const std::vector<Token> &tokens) {
  std::string s;
  for (const Token &t : tokens) s += "[" + t.text + "]";
  return s;
}

// A blank separates operators: "x**2" has three tokens and "x* *2" four. "<=" comes out as two
// tokens, and a minus sign is separate from its number except inside braces, where a whole complex
// constant is one token, blanks included. A "#" ends the scan, and the final semicolon yields no
// token.
TEST(Scanner, TokensOfStatements) {
  struct {
    const char *statement;
    const char *tokens;
  } cases[] = {
      {"x**2;", "[x][**][2]"},
      {"x* *2;", "[x][*][*][2]"},
      {"a<b;", "[a][<][b]"},
      {"3x;", "[3][x]"},
      {"-2;", "[-][2]"},
      {"{ -1.5 , 2 }*_ab9;", "[{ -1.5 , 2 }][*][_ab9]"},
      {"[0 <= t < 1] f(t)=n!%2;", "[[][0][<][=][t][<][1][]][f][(][t][)][=][n][!][%][2]"},
      {"a:b/c;", "[a][:][b][/][c]"},
      {"x # rest;", "[x]"},
  };
  for (auto c : cases) {
    EXPECT_EQ(joined(scan(c.statement)), c.tokens) << c.statement;
    // the closing token behind the statement equals no operator
    EXPECT_EQ(line->token[line->num_tokens].length, 0);
    EXPECT_FALSE(equals(line->num_tokens, ";"));
    EXPECT_TRUE(equals(line->num_tokens, ""));
    release_scan();
  }
}

// A decimal point or an exponent makes a constant complex, even for whole values such as "7." or
// "1E+2"; plain digits give an integer. 2147483647 is the largest value a 32-bit int can hold.
TEST(Scanner, NumbersAndTheirKinds) {
  struct {
    const char *text;
    int type;
    double value;
  } cases[] = {{"2.5e-3;", VALUE_COMPLEX, 2.5e-3}, {"1E+2;", VALUE_COMPLEX, 100.0}, {".5;", VALUE_COMPLEX, 0.5},
               {"7.;", VALUE_COMPLEX, 7.0},        {"12;", VALUE_INTEGER, 12.0},   {"2147483647;", VALUE_INTEGER, 2147483647.0}};
  for (auto c : cases) {
    std::vector<Token> tokens = scan(c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].is_symbol, 0);
    const _VALUE &v = line->token[0].constant;
    EXPECT_EQ(v.type, c.type) << c.text;
    // The type tells which member holds the number, so the other one must not be read.
    EXPECT_EQ(v.type == VALUE_INTEGER ? v.int_value : v.re, c.value) << c.text;
    release_scan();
  }
  std::vector<Token> tokens = scan("{1, -2};");
  EXPECT_EQ(line->token[0].constant.re, 1.0);
  EXPECT_EQ(line->token[0].constant.im, -2.0);
  release_scan();
}

TEST(Scanner, TableGrowsBeyondFourHundredTokens) {
  std::string statement;
  for (int i = 0; i < 95; ++i) statement += "a+";
  statement += "a;";
  // 95 times "a+" and a final "a" make 2 * 95 + 1 = 191 tokens, which still fit into the first
  // block. Growth is therefore driven directly below.
  scan(statement.c_str());
  EXPECT_EQ(line->num_tokens, 191);
  release_scan();
  // the table grows in blocks of 400 tokens
  line = static_cast<PARSER_LINE *>(calloc(1, sizeof(PARSER_LINE)));
  int capacity = 0;
  // Starts from a zeroed record with no table and capacity 0. Each call adds one block and updates
  // the capacity through the pointer.
  extend_token_table(&capacity);
  EXPECT_EQ(capacity, 400);
  extend_token_table(&capacity);
  EXPECT_EQ(capacity, 800);
  // Index 799 is the last entry of the second block; its zero length shows that added entries
  // arrive cleared.
  EXPECT_EQ(line->token[799].length, 0);
  release_scan();
}

TEST(Predicates, OnTheTokensOfOneStatement) {
  scan("[0 <= t < 1] f(t, u) = -x + -2 + show;");
  // 0:[ 1:0 2:< 3:= 4:t 5:< 6:1 7:] 8:f 9:( 10:t 11:, 12:u 13:) 14:= 15:- 16:x 17:+ 18:- 19:2 20:+ 21:show
  EXPECT_TRUE(isanumber(1));
  EXPECT_TRUE(is_ext_var(4));
  EXPECT_FALSE(is_ext_var(12));
  EXPECT_TRUE(isletter(8));
  EXPECT_TRUE(isanumber_or_letter(16));
  EXPECT_TRUE(isafunctiondef(8));
  EXPECT_FALSE(isavariabledef(8));
  EXPECT_TRUE(isa_minus_letter(15));
  EXPECT_TRUE(isa_minus_number(18));
  EXPECT_TRUE(isa_minus_number_or_letter(18));
  EXPECT_FALSE(isa_minus_number(15));
  // The "$" marks the end of the shortest accepted abbreviation. "sh$ow" takes "sh" up to "show",
  // while "sho$" allows nothing after "sho" and so refuses "show".
  EXPECT_TRUE(almost_equals(21, "sh$ow"));
  EXPECT_FALSE(almost_equals(21, "sho$"));
  EXPECT_TRUE(is_definition(0));
  int n = 0;
  EXPECT_TRUE(is_range_def(0, &n));
  // The range takes tokens 0 to 7, so n is the index of the first token behind it, the function
  // name f.
  EXPECT_EQ(n, 8);
  EXPECT_FALSE(isanumber(line->num_tokens + 3));  // beyond the closing token
  release_scan();
  scan("sh;");
  EXPECT_TRUE(almost_equals(0, "sh$ow"));
  EXPECT_FALSE(almost_equals(0, "sho$w"));
  release_scan();
}

// ---------------------------------------------------------------- compiled lists

TEST(Compilation, InstructionsOfConstructs) {
  struct {
    const char *body;
    std::vector<int> opcodes;
  } cases[] = {
      {"-2**2", {OP_PUSHC, OP_PUSHC, OP_POWER, OP_UMINUS}},
      {"t*t", {OP_PUSH, OP_PUSH, OP_MULT}},
      {"3!**2", {OP_PUSHC, OP_FACTORIAL, OP_PUSHC, OP_POWER}},
      {"atan2(t, 1)", {OP_PUSH, OP_PUSHC, 21}},
      {"+t", {OP_PUSH}},
  };
  for (auto c : cases) {
    _UD *ud = compile_text(std::string("f(t) = ") + c.body + ";;");
    std::vector<int> got;
    for (int i = 0; i < ud->udf->at->count; ++i) got.push_back(ud->udf->at->actions[i].opcode);
    EXPECT_EQ(got, c.opcodes) << c.body;
  }
  _UD *ud = compile_text("g(u, w) = w; f(t) = g(t, 2);;");
  _UDFT_ENTRY *g = ud->first_udf;
  ASSERT_STREQ(g->name, "g");
  // A dummy argument compiles to its zero-based position followed by a pushd that points at the
  // function owning the slot. Here w is the second argument of g, hence the constant 1.
  ASSERT_EQ(g->at->count, 2);  // pushc 1, pushd g
  EXPECT_EQ(g->at->actions[0].opcode, OP_PUSHC);
  EXPECT_EQ(g->at->actions[0].arg.value.int_value, 1);
  EXPECT_EQ(g->at->actions[1].opcode, OP_PUSHD);
  EXPECT_EQ(g->at->actions[1].arg.udf, g);
  EXPECT_STREQ(g->definition, "g(u, w) = w");
  EXPECT_EQ(ud->at_records->count, 2);
  EXPECT_STREQ(ud->equation, "g(u, w) = w; f(t) = g(t, 2);;");
}

// Releasing a handle and the reader's text gives back every byte compiling
// took: after the rounds that let the allocator's caches fill, compiling and
// releasing the same block a hundred times more leaves the heap in use where
// it was (a leak of even one record per round would grow it).
TEST(Compilation, ReleasingAHandle) {
  const char *text = "a = 1; [0 < t < 1] g(t) = t; f(t) = g(t)*a;;";
  const auto round = [text] {
    _UD *ud = compile_text(text);
    ASSERT_STREQ(ud->equation, text);
    free_UD(ud);
    clear_parser_before_evaluation();
  };
  for (int k = 0; k < 50; ++k) round();
  // Blocks held in the allocator's per-thread cache still count as in use here, so the baseline
  // has to be taken after the warm-up rounds.
  const size_t in_use = mallinfo2().uordblks;
  for (int k = 0; k < 100; ++k) round();
  EXPECT_EQ(mallinfo2().uordblks, in_use);
}

// ---------------------------------------------------------------- listings

std::string listing(_AT_TYPE *at, int level) {
  testing::internal::CaptureStderr();
  disp_at(at, level);
  return testing::internal::GetCapturedStderr();
}

// Integers print without a decimal point. A complex value with zero imaginary part prints as a
// real and gets ".0" if it would otherwise look like an integer; an exponent already sets it
// apart, so 1e-07 stays as it is. Other values print as a pair in braces.
TEST(Listings, ValuesInTheirOwnNotation) {
  struct {
    _VALUE v;
    const char *text;
  } cases[4];
  Ginteger(&cases[0].v, 3);
  cases[0].text = "3";
  Gcomplex(&cases[1].v, 3, 0);
  cases[1].text = "3.0";
  Gcomplex(&cases[2].v, 1.5, -2);
  cases[2].text = "{1.5, -2.0}";
  Gcomplex(&cases[3].v, 1e-7, 0);
  cases[3].text = "1e-07";
  for (auto &c : cases) {
    char buffer[64] = {0};
    FILE *f = fmemopen(buffer, sizeof(buffer), "w");
    disp_value(f, &c.v);
    // The stream is buffered, so the buffer must not be compared before fclose has flushed it.
    fclose(f);
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(Listings, ActionListsWithNestedCalls) {
  _UD *ud = compile_text("f(t) = t**2;;");
  EXPECT_EQ(listing(ud->udf->at, 0), "\tpush t\n\tpushc 2\n\tpower\n");
  EXPECT_EQ(listing(ud->udf->at, 2), "\t  push t\n\t  pushc 2\n\t  power\n");
  // A call with one argument lists as "call" and carries no count. For h(t, 1) the two arguments
  // are followed by their count, "pushc 2", and then "calln". The list of a called function
  // follows its call, indented two blanks further.
  ud = compile_text("g(u) = u + 0.5; f(t) = g(t) + h(t, 1); h(a, b) = a;;");
  // the evaluated function is h, the last one, whose dummy names compile as
  // variables; f is not the last, so its t is an argument slot
  _UDFT_ENTRY *f = ud->first_udf->next;
  ASSERT_STREQ(f->name, "f");
  EXPECT_EQ(listing(f->at, 0),
            "\tpushc 0\n\tpushd\n\tcall g\n\t  pushc 0\n\t  pushd\n\t  pushc 0.5\n\t  plus\n\tpushc 0\n\tpushd\n"
            "\tpushc 1\n\tpushc 2\n\tcalln h\n\t  push a\n\tplus\n");
  // calls inside a list at level 6 are not expanded
  const std::string head = "\t      pushc 0\n\t      pushd\n\t      call g\n\t      pushc 0\n";
  // After "call g" the next line is at the same indentation: it is the argument push for h, not
  // the body of g.
  EXPECT_EQ(listing(f->at, 6).substr(0, head.size()), head);
}

TEST(Listings, UndefinedCalledFunction) {
  // A call to an undefined function still compiles; the listing marks it instead.
  _UD *ud = compile_text("f(t) = q(t);;");
  EXPECT_EQ(listing(ud->udf->at, 0), "\tpush t\n\tcall q (undefined)\n");
}

TEST(Listings, ShowCommandCompilesAndLists) {
  scan("t*2;", "x");  // t is no external variable here
  // show_command compiles from the token at c_token. With no current function and an empty
  // variable list, t is compiled as an ordinary variable and appears by name.
  c_token = 0;
  dummy_func = nullptr;
  At_Records records;
  memset(&records, 0, sizeof(records));
  first_udv = nullptr;
  testing::internal::CaptureStderr();
  show_command(&records, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\tpush t\n\tpushc 2\n\tmult\n");
  EXPECT_EQ(records.count, 1);
  release_scan();
}

}  // namespace
