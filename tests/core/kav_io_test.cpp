/*
 * Feeds small card files to the KavIO readers and checks the values, the line count, the echo in
 * the check file and the messages of refused cards. A reader skips heading lines, which begin with
 * an asterisk, splits the next line into words, converts them by the format letters, stores them
 * in the destinations and then runs the caller's check on them. Keyword lines, one-value lists and
 * whole-array lists build on the same card rules. Bad cards end the process, so those reads run
 * inside EXPECT_EXIT, in a child that shares the check file with the parent.
 */
#include "core/kav_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "core/text_input.h"
#include "test_support.h"

namespace {

// Each test works in its own run directory with its own check file
// (qvtest::RunDirectory: named after the test, so that a death test's child
// writes into the directory the parent reads).
class KavIOTest : public ::testing::Test {
 protected:
  qvtest::RunDirectory run_;
  // Records opened by Input. They belong to the fixture, and the death tests pick up the latest
  // one inside the child with back().
  std::vector<_FFILE *> inputs_;

  // The stream is closed first, then the name is freed, then the record that holds it.
  void TearDown() override {
    for (_FFILE *f : inputs_) {
      ffile_close(f);
      FREE(&f->name, "ffile->name");
      FREE(&f, "ffile");
    }
  }

  // Writes the text as the file's whole contents and opens it for reading.
  _FFILE *Input(const std::string &text, const char *name = "cards") {
    qvtest::write_text(run_.path(name), text);
    _FFILE *f = ffile_create(name, FFILE_TEXT);
    EXPECT_NE(ffile_open(f, "r"), nullptr);
    inputs_.push_back(f);
    return f;
  }

  std::string CheckText() { return run_.check_text(); }
};

// A check that accepts anything, for the tests that look at reading alone.
const auto kTrue = [] { return true; };

TEST_F(KavIOTest, SetfmtTurnsFormatItemsIntoLetters) {
  struct Case {
    const char *format;
    const char *letters;
  } cases[] = {{"%s %d %lf", "sid"}, {"%d%lf", "id"}, {"%f %lf", "fd"}, {"%ld", "i"},
               {"%5d  %10lf", "id"}, {"", ""},      {"%lx", ""}};
  for (const Case &c : cases) {
    // A leftover position shows that _setfmt resets i_ as well as the letters. Widths such as %5d
    // are skipped, %ld counts as an integer, and %lx yields no letter.
    KavIO::i_ = 7;
    KavIO::_setfmt(c.format);
    EXPECT_EQ(KavIO::fmt_, c.letters) << c.format;
    EXPECT_EQ(KavIO::i_, 0);
  }
}

TEST_F(KavIOTest, ReadsEveryFormatLetterAndEchoesTheCard) {
  _FFILE *f = Input("* heading\n   \t* indented heading\n1 2.5 coil 7.25\n");
  int n = -1;
  double x = -1;
  char word[16] = "old";
  float y = -1;
  EXPECT_TRUE(KavIO::readInputFile(f, "  id   value  name  scale\n", "%d %lf %s %f", kTrue, &n, &x, word, &y));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x, 2.5);
  EXPECT_STREQ(word, "coil");
  EXPECT_EQ(y, 7.25f);
  EXPECT_EQ(f->line_count, 3);
  EXPECT_EQ(CheckText(), "  id   value  name  scale\n1 2.5 coil 7.25\n");
}

TEST_F(KavIOTest, WordDestinationsByPointerToArrayAndString) {
  _FFILE *f = Input("alpha beta\n");
  char a[8] = "";
  std::string b = "old";
  // &a passes a pointer to the whole array, which carries its size; &b lets the string grow to the
  // word's length.
  KavIO::readInputFile(f, "", "%s %s", kTrue, &a, &b);
  EXPECT_STREQ(a, "alpha");
  EXPECT_EQ(b, "beta");
  EXPECT_EQ(CheckText(), "alpha beta\n");
}

TEST_F(KavIOTest, MissingTrailingValuesReadAsZeroAndTheCheckSeesThem) {
  _FFILE *f = Input("5\n\n");
  // These variables outlive the test, so they are preset to values the card must replace.
  i1 = i2 = 9;
  r1 = 9.5;
  char word[8] = "old";
  int seen = -1;
  // The check runs after the missing values have been set to 0: 5 * 100 + 0 = 500, not 509.
  KavIO::readInputFile(f, "", "%d %d %lf %s", [&] { seen = i1 * 100 + i2; return true; }, &i1, &i2, &r1, word);
  EXPECT_EQ(i1, 5);
  EXPECT_EQ(i2, 0);
  EXPECT_EQ(r1, 0.0);
  EXPECT_STREQ(word, "");
  EXPECT_EQ(seen, 500);
  // A blank line is a card: every value reads 0, every word the empty text.
  i1 = 9;
  strcpy(word, "old");
  seen = -1;
  KavIO::readInputFile(f, "", "%d %s", [&] { seen = i1; return true; }, &i1, word);
  EXPECT_EQ(i1, 0);
  EXPECT_STREQ(word, "");
  EXPECT_EQ(seen, 0);
  // The blank line was consumed as a card of its own, so the count is 2.
  EXPECT_EQ(f->line_count, 2);
}

TEST_F(KavIOTest, TokensBeyondTheLastValueAreIgnored) {
  _FFILE *f = Input("1 2 3 * three values\n4\n");
  KavIO::readInputFile(f, "", "%d %d %d", kTrue, &i1, &i2, &i3);
  EXPECT_EQ(i1 * 100 + i2 * 10 + i3, 123);
  // The rest of the first line, remark included, was dropped with its card; this read starts on
  // the next line.
  KavIO::readInputFile(f, "", "%d", kTrue, &i4);
  EXPECT_EQ(i4, 4);
}

TEST_F(KavIOTest, NumbersReadByTheirLongestConvertiblePrefix) {
  struct IntCase {
    const char *token;
    int value;
  } ints[] = {{"12abc", 12}, {"1.9", 1},     {"1e3", 1},          {"0x10", 0},
              {"1,5", 1},    {"+7", 7},      {"-2147483648", -2147483648}, {"2147483647", 2147483647},
              {"1D3", 1},    {"-0", 0}};
  // An integer stops at the first character that cannot continue it: 1.9 and 1e3 both give 1, and
  // 0x10 gives 0 because x is no decimal digit. The two extremes of a 32-bit int still fit.
  for (const IntCase &c : ints) {
    _FFILE *f = Input(std::string(c.token) + "\n");
    i1 = 99;
    KavIO::readInputFile(f, "", "%d", kTrue, &i1);
    EXPECT_EQ(i1, c.value) << c.token;
  }
  struct RealCase {
    const char *token;
    double value;
  } reals[] = {{"1,5", 1.0},     {"2.0,", 2.0},     {"1.5D3", 1500.0}, {"2.5d-2", 0.025}, {"1.D2", 100.0},
               {"-3.5E+1", -35}, {"1.5D", 1.5},     {"1.5Dx", 1.5},    {"0x1p4", 16.0},   {"7", 7.0},
               {".5", 0.5},      {"1.25e0xyz", 1.25}};
  // D and d work as exponent letters like E, so 1.5D3 is 1500. An exponent letter without digits
  // is left out, and 1.5D reads as 1.5. Hexadecimal reals are accepted: 0x1p4 is 1 * 2^4 = 16.
  for (const RealCase &c : reals) {
    _FFILE *f = Input(std::string(c.token) + "\n");
    r1 = 99;
    KavIO::readInputFile(f, "", "%lf", kTrue, &r1);
    EXPECT_DOUBLE_EQ(r1, c.value) << c.token;
  }
  _FFILE *f = Input("1.5d1 -0x1.8p1 -1e150 1e-300\n");
  float y = 0;
  KavIO::readInputFile(f, "", "%f %lf %lf %lf", kTrue, &y, &r1, &r2, &r3);
  EXPECT_EQ(y, 15.0f);
  // -0x1.8p1 is -1.5 * 2.
  EXPECT_DOUBLE_EQ(r1, -3.0);
  EXPECT_EQ(r2, -1e150);  // the largest magnitude a card takes
  EXPECT_EQ(r3, 1e-300);
}

TEST_F(KavIOTest, LongTokensAreReadWhole) {
  std::string digits = std::string(600, '0') + "42";
  // The 1 stands behind 600 zeros, so it is worth 1e-601, and the exponent 601 brings it back to
  // 1. Cutting the token anywhere would change the value. The whole line has 1511 characters and
  // still fits the line buffer of 2000.
  std::string decimals = "0." + std::string(600, '0') + "1e601";
  std::string name(300, 'w');
  _FFILE *f = Input(digits + " " + decimals + " " + name + "\n");
  std::string word;
  KavIO::readInputFile(f, "", "%d %lf %s", kTrue, &i1, &r1, &word);
  EXPECT_EQ(i1, 42);
  EXPECT_DOUBLE_EQ(r1, 1.0);
  EXPECT_EQ(word, name);
}

TEST_F(KavIOTest, WordThatFillsItsArrayExactlyIsAccepted) {
  // 15 characters and the terminating zero fill the 16 places. One more letter is a card error, as
  // WordLongerThanItsArrayIsACardError shows.
  _FFILE *f = Input("abcdefghijklmno\n");
  char word[16];
  KavIO::readInputFile(f, "", "%s", kTrue, word);
  EXPECT_STREQ(word, "abcdefghijklmno");
}

using KavIODeathTest = KavIOTest;

TEST_F(KavIODeathTest, ValuesThatDoNotConvertAreCardErrors) {
  // The integers lie one step outside the range of int or have no digits. 1e999 is too large and
  // 1e-400 too small for a double, 1e39 is too large for a float, and D3 has no digits before its
  // exponent.
  struct Case {
    const char *format;
    const char *token;
  } cases[] = {{"%d", "ON"},    {"%d", "2147483648"}, {"%d", "-"},     {"%d", "-2147483649"},
               {"%lf", "abc"},  {"%lf", "1e999"},     {"%lf", "1e-400"}, {"%lf", "D3"},
               {"%f", "1e39"},  {"%f", "x"},
               // No card takes an infinity or a NaN, in any spelling, nor a
               // magnitude whose square overflows.
               {"%lf", "inf"},  {"%lf", "-Infinity"}, {"%lf", "nan"},  {"%lf", "NAN(1)"},
               {"%f", "inf"},   {"%f", "nan"},       {"%lf", "1.0000001e150"}, {"%lf", "-1e300"},
               {"%lf", "1D200"}};
  for (const Case &c : cases) {
    // The bad value is the second card: the first card's values must not
    // stand in for it.
    _FFILE *f = Input(std::string("* values\n5 6.5\n") + c.token + "\n");
    // This card is read in the parent, so the child starts behind it: heading 1, good card 2, bad
    // card 3.
    KavIO::readInputFile(f, "", "%d %lf", kTrue, &i1, &r1);
    float y;
    auto read = [&] {
      // The destination must have the type the format letter asks for; otherwise the mismatch, not
      // the token, would raise the error.
      if (c.format[1] == 'd')
        KavIO::readInputFile(f, "", c.format, kTrue, &i1);
      else if (c.format[1] == 'l')
        KavIO::readInputFile(f, "", c.format, kTrue, &r1);
      else
        KavIO::readInputFile(f, "", c.format, kTrue, &y);
    };
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "Error in card No.3 in file cards\n Job stops.") << c.token;
  }
}

TEST_F(KavIODeathTest, WordWhereANumberIsExpectedStopsAfterTheValuesBefore) {
  _FFILE *f = Input("1 2\n3 ON 4\n");
  KavIO::readInputFile(f, "", "%d %d", kTrue, &i1, &i2);
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%d %d %d", kTrue, &i1, &i2, &i3), ::testing::ExitedWithCode(1),
              "Error in card No.2 in file cards");
}

TEST_F(KavIODeathTest, FailedCheckQuotesTheLineNumberHeadingsIncluded) {
  Input("* title\n* another\n0 7\n");
  EXPECT_EXIT(
      {
        _FFILE *f = inputs_.back();
        KavIO::readInputFile(f, "  id  n\n", "%d %d", [] { return i1 >= 1; }, &i1, &i2);
      },
      ::testing::ExitedWithCode(1), "Error in card No.3 in file cards\n Job stops.\n");
  // The child wrote the header, the card and the error to the check file.
  EXPECT_EQ(CheckText(), "  id  n\n0 7\nError in card No.3 in file cards\n Job stops.\n"
                         " The card: \"id  n\"\n Read in line 3 of cards: id 0, n 7\n"
                         " The check of this card refused these values.\n"
                         "exception error occured!! no.= 1\n");
}

TEST_F(KavIODeathTest, BlankLineIsACardWhoseCheckMayFail) {
  _FFILE *f = Input("1\n\n");
  // The first card passes the same check; the blank line then reads as 0 and is refused.
  KavIO::readInputFile(f, "", "%d", [] { return i1 >= 1; }, &i1);
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%d", [] { return i1 >= 1; }, &i1), ::testing::ExitedWithCode(1),
              "Error in card No.2 in file cards");
}

TEST_F(KavIODeathTest, EndOfFileQuotesTheNumberOfLinesInTheFile) {
  // The last line has no line end but still counts, so the file has four lines. The line with a
  // tab is blank and thus a card, while the two remarks are passed over.
  _FFILE *f = Input("1\n* trailing remark\n\t\n* another");
  KavIO::readInputFile(f, "", "%d", kTrue, &i1);
  KavIO::readInputFile(f, "", "%d", kTrue, &i1);  // the blank line
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%d", kTrue, &i1), ::testing::ExitedWithCode(1),
              "Error in card No.4 in file cards");
}

TEST_F(KavIODeathTest, WordLongerThanItsArrayIsACardError) {
  _FFILE *f = Input("abcdefghijklmnop\n");
  char word[16];
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%s", kTrue, word), ::testing::ExitedWithCode(1),
              "Error in card No.1 in file cards");
}

TEST_F(KavIODeathTest, LetterThatDoesNotMatchItsDestinationIsACardError) {
  _FFILE *f = Input("1 2\n");
  // 1 would convert, but %lf needs a double and i1 is an int.
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%lf", kTrue, &i1), ::testing::ExitedWithCode(1),
              "Error in card No.1 in file cards");
  // One letter for two destinations is refused as well.
  EXPECT_EXIT(KavIO::readInputFile(f, "", "%d", kTrue, &i1, &i2), ::testing::ExitedWithCode(1),
              "Error in card No.1 in file cards");
}

TEST_F(KavIOTest, CarriageReturnLineEndsReadLikeNewlines) {
  _FFILE *f = Input("* head\r\n1 2.5\r\n3\r\n");
  KavIO::readInputFile(f, "", "%d %lf", kTrue, &i1, &r1);
  char word[8];
  KavIO::readInputFile(f, "", "%s", kTrue, word);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(r1, 2.5);
  EXPECT_STREQ(word, "3");
  // The carriage return separates words like a blank but is kept in the echo.
  EXPECT_EQ(CheckText(), "1 2.5\r\n3\r\n");
}

TEST_F(KavIOTest, LinesLongerThanTheBufferAreReadAsSeveralLines) {
  // 2000 characters fit the line buffer; the rest is the next line.
  std::string first = "11" + std::string(1998, ' ');
  _FFILE *f = Input(first + "22 33\n");
  KavIO::readInputFile(f, "", "%d %d", kTrue, &i1, &i2);
  // The first 2000 characters form a card of their own, so its second value is missing and reads
  // 0. The echo joins the two parts without a line end between them, which restores the original
  // text.
  EXPECT_EQ(i1, 11);
  EXPECT_EQ(i2, 0);
  KavIO::readInputFile(f, "", "%d %d", kTrue, &i1, &i2);
  EXPECT_EQ(i1, 22);
  EXPECT_EQ(i2, 33);
  EXPECT_EQ(f->line_count, 2);
  EXPECT_EQ(CheckText(), first + "22 33\n");
}

TEST_F(KavIOTest, LineThatFillsTheBufferExactlyIsOneLine) {
  // Lines of 2000 characters with their line end, and of 1999 characters
  // whose carriage return fills the buffer: one card each, not two.
  struct Case {
    // echo is what the check file must hold for line. In the second case the 2000 characters
    // already fill the buffer, and the carriage return behind them is dropped; in the third it is
    // the 2000th character and is kept.
    std::string line, echo;
  } cases[] = {
      {"5" + std::string(1998, ' ') + "6\n", "5" + std::string(1998, ' ') + "6\n"},
      {"5" + std::string(1998, ' ') + "6\r\n", "5" + std::string(1998, ' ') + "6\n"},
      {"5" + std::string(1997, ' ') + "6\r\n", "5" + std::string(1997, ' ') + "6\r\n"},
  };
  std::string echo;
  for (const Case &c : cases) {
    _FFILE *f = Input(c.line + "7\n");
    i1 = i2 = i3 = -1;
    KavIO::readInputFile(f, "", "%d %d", kTrue, &i1, &i2);
    KavIO::readInputFile(f, "", "%d", kTrue, &i3);
    // 5, 6 and 7 in their places give 567. If the line end left behind by the full buffer counted
    // as a card, i3 would read 0 and the result would be 560.
    EXPECT_EQ(i1 * 100 + i2 * 10 + i3, 567) << c.line.size();
    EXPECT_EQ(f->line_count, 2);
    echo += c.echo + "7\n";
  }
  EXPECT_EQ(CheckText(), echo);
}

TEST_F(KavIOTest, KeywordLineThenItsValues) {
  _FFILE *f = Input("* coil elements\n  LOOP 1 2.5\n\nEND\n");
  char keyword[16] = "old";
  // This takes the first word and keeps the line without echoing it, so the caller can choose a
  // format by the keyword.
  EXPECT_EQ(KavIO::readInputFileLine(f, keyword), 1);
  EXPECT_STREQ(keyword, "LOOP");
  EXPECT_EQ(f->line_count, 2);
  EXPECT_EQ(CheckText(), "");
  char kw[16];
  // The kept line is parsed again from its start, so the format needs a %s for the keyword. The
  // header and the line are echoed now, and no new line is read.
  KavIO::fromReadLine(f, " name  id  radius\n", "%s %d %lf", [] { return r1 > 0; }, kw, &i1, &r1);
  EXPECT_STREQ(kw, "LOOP");
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(r1, 2.5);
  EXPECT_EQ(CheckText(), " name  id  radius\n  LOOP 1 2.5\n");
  KavIO::readInputFileLine(f, keyword);
  // A blank line gives an empty keyword, not an error and not the previous word.
  EXPECT_STREQ(keyword, "");
  KavIO::readInputFileLine(f, keyword);
  EXPECT_STREQ(keyword, "END");
}

TEST_F(KavIODeathTest, KeywordLineStops) {
  _FFILE *f = Input("* only a heading\n");
  char keyword[16];
  // Running out of lines has its own message here, without a card number.
  EXPECT_EXIT(KavIO::readInputFileLine(f, keyword), ::testing::ExitedWithCode(1), "input is insufficient.\n");
  _FFILE *g = Input("a_keyword_longer_than_sixteen\n", "long");
  // The keyword does not fit the 16 characters of its array, which is a card error.
  EXPECT_EXIT(KavIO::readInputFileLine(g, keyword), ::testing::ExitedWithCode(1), "Error in card No.1 in file long");
}

TEST_F(KavIOTest, SingleStringEchoesHeaderAndToken) {
  _FFILE *f = Input("*\n   r9.8  \n");
  char tag[10] = "";
  EXPECT_EQ(KavIO::readInputFileSingleString(f, "release\n", tag), 1);
  EXPECT_STREQ(tag, "r9.8");
  // The echo holds the bare word, without the blanks that stood around it.
  EXPECT_EQ(CheckText(), "release\nr9.8\n");
}

TEST_F(KavIODeathTest, SingleStringNeedsExactlyOneToken) {
  char tag[10];
  // Two words are refused here, and a blank line, which has none, is refused too.
  _FFILE *f = Input("* head\nr9 8\n");
  EXPECT_EXIT(KavIO::readInputFileSingleString(f, "", tag), ::testing::ExitedWithCode(1),
              "Error in card No.2 in file cards");
  _FFILE *g = Input("\n", "blank");
  EXPECT_EXIT(KavIO::readInputFileSingleString(g, "", tag), ::testing::ExitedWithCode(1),
              "Error in card No.1 in file blank");
}

// Reads a one-value list of n values; returns them.
template <class T>
std::vector<T> ReadOneByOne(_FFILE *f, const char *format, int n, int per_line, int first_line, int *checks) {
  std::vector<T> values;
  for (int k = 0; k < n; ++k) {
    T v{};
    // One call delivers value k of n, so calls must come in order from k = 0. The header goes with
    // the first call alone, so that the echo shows it once.
    KavIO::readNInputsFile(f, k == 0 ? "list\n" : "", format, [&] { ++*checks; return true; }, n, k, v, per_line,
                           first_line);
    values.push_back(v);
  }
  return values;
}

TEST_F(KavIOTest, OneValueListsFollowTheirLineCounts) {
  struct Case {
    // per_line values are expected on a line, and the last line holds the rest. first_line, when
    // not 0, is the number on the first line: 14 values with 10 per line and 4 on the first are
    // split into 4 and 10.
    int n, per_line, first_line;
    std::string text;
  } cases[] = {
      {25, 10, 0, "1 2 3 4 5 6 7 8 9 10\n* remark\n11 12 13 14 15 16 17 18 19 20\n21 22 23 24 25\n"},
      {3, 10, 0, "1 2 3\n"},
      {14, 10, 4, "1 2 3 4\n5 6 7 8 9 10 11 12 13 14\n"},
      {10, 10, 0, "1 2 3 4 5 6 7 8 9 10\n"},
  };
  for (const Case &c : cases) {
    _FFILE *f = Input(c.text + "99\n");
    int checks = 0;
    std::vector<int> values = ReadOneByOne<int>(f, "%d", c.n, c.per_line, c.first_line, &checks);
    ASSERT_EQ(static_cast<int>(values.size()), c.n);
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(values[k], k + 1) << c.text;
    // The check runs once for each value, not once for each line.
    EXPECT_EQ(checks, c.n);
    // The list ends where its last value is: the next card follows.
    KavIO::readInputFile(f, "", "%d", kTrue, &i1);
    // A full last line is the critical case: with 10 values at 10 per line the reader must not ask
    // for another line.
    EXPECT_EQ(i1, 99);
  }
  // The first list's lines are echoed, its heading is not.
  const std::string first = "list\n1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17 18 19 20\n21 22 23 24 25\n99\n";
  EXPECT_EQ(CheckText().substr(0, first.size()), first);
}

TEST_F(KavIOTest, OneValueListsConvertToTheDestinationType) {
  _FFILE *f = Input("-2.7 3.9 1D2\n4 -5\n");
  int checks = 0;
  std::vector<int> truncated = ReadOneByOne<int>(f, "%lf", 3, 3, 0, &checks);
  // Reals are cut toward zero, so -2.7 becomes -2 and 3.9 becomes 3.
  EXPECT_EQ(truncated, (std::vector<int>{-2, 3, 100}));
  std::vector<double> widened = ReadOneByOne<double>(f, "%d", 2, 2, 0, &checks);
  EXPECT_EQ(widened, (std::vector<double>{4.0, -5.0}));
}

TEST_F(KavIODeathTest, OneValueListErrors) {
  struct Case {
    const char *format;
    int n, per_line, first_line;
    const char *text;
    const char *message;
  } cases[] = {
      {"%d", 12, 10, 0, "1 2 3 4 5 6 7 8 9 10 11\n12\n", "Error in card No.1 in file cards"},
      {"%d", 25, 10, 0, "1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n", "Error in card No.2 in file cards"},
      {"%d", 3, 10, 0, "1 2\n3\n", "Error in card No.1 in file cards"},
      {"%d", 3, 2, 0, "1 2\n* h\n\n3\n", "Error in card No.3 in file cards"},
      {"%d", 3, 2, 0, "1 2\n3 4\n5 6\n", "Error in card No.2 in file cards"},
      {"%d", 4, 2, 0, "1 2\n", "Error in card No.1 in file cards"},
      {"%s", 2, 2, 0, "1 2\n", "Error in card No.1 in file cards"},
      {"%d %d", 2, 2, 0, "1 2\n", "Error in card No.1 in file cards"},
      {"%d", 2, 2, 0, "1 ON\n", "Error in card No.1 in file cards"},
      {"%lf", 2, 2, 0, "1 3e10\n", "Error in card No.1 in file cards"},
  };
  for (const Case &c : cases) {
    _FFILE *f = Input(c.text);
    EXPECT_EXIT(
        {
          int checks = 0;
          ReadOneByOne<int>(f, c.format, c.n, c.per_line, c.first_line, &checks);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.text;
  }
  _FFILE *f = Input("* list\n1 2\n");
  EXPECT_EXIT(
      {
        double v;
        KavIO::readNInputsFile(f, "", "%lf", [&] { return v < 2; }, 2, 0, v, 2);
        KavIO::readNInputsFile(f, "", "%lf", [&] { return v < 2; }, 2, 1, v, 2);
      },
      ::testing::ExitedWithCode(1), "Error in card No.2 in file cards");
}

TEST_F(KavIOTest, WholeArrayListsTakeAnyCountPerLine) {
  _FFILE *f = Input("1 2\n\n* remark\n3 4 5\n6\n");
  double a[5] = {};
  int checks = 0;
  // Lines are read until five values have come, however they are divided. The blank line is passed
  // over here instead of reading as zeros, though it is echoed. The check runs once, when the
  // array is full, so it may look at a[4].
  EXPECT_TRUE(KavIO::readNInputsFile(f, "values\n", "%lf", [&] { ++checks; return a[4] == 5; }, 5, a, 0));
  EXPECT_EQ(std::vector<double>(a, a + 5), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(CheckText(), "values\n1 2\n\n3 4 5\n");
  // An empty list reads nothing and runs no check.
  EXPECT_TRUE(KavIO::readNInputsFile(f, "empty\n", "%d", [&] { ++checks; return false; }, 0, static_cast<int *>(nullptr), 0));
  EXPECT_EQ(checks, 1);
  int b[1] = {};
  KavIO::readNInputsFile(f, "", "%d", kTrue, 1, b, 0);
  EXPECT_EQ(b[0], 6);
  // The card 6 was still there for the next list, so the empty one took no line.
  EXPECT_EQ(CheckText(), "values\n1 2\n\n3 4 5\n6\n");
}

TEST_F(KavIODeathTest, WholeArrayListErrors) {
  struct Case {
    // Too many values are an error on the line that exceeds the count: three are wanted, and 3 4 5
    // after 1 2 makes five. A file that ends early names its last line.
    const char *format;
    const char *text;
    const char *message;
  } cases[] = {
      {"%d", "1 2\n3 4 5\n", "Error in card No.2 in file cards"},
      {"%d", "1 2\n", "Error in card No.1 in file cards"},
      {"%lf", "1 2 3\n", "Error in card No.1 in file cards"},
      {"%f", "1 2\n", "Error in card No.1 in file cards"},
      {"%d", "1 x\n", "Error in card No.1 in file cards"},
  };
  for (const Case &c : cases) {
    _FFILE *f = Input(c.text);
    int a[3];
    double d[2];
    // Formats beginning with %l read two doubles and the others three ints, so %f meets an int
    // array, which does not match its letter.
    if (c.format[1] == 'l')
      EXPECT_EXIT(KavIO::readNInputsFile(f, "", c.format, kTrue, 2, d, 0), ::testing::ExitedWithCode(1), c.message);
    else
      EXPECT_EXIT(KavIO::readNInputsFile(f, "", c.format, kTrue, 3, a, 0), ::testing::ExitedWithCode(1), c.message);
  }
  _FFILE *f = Input("1 2\n");
  int a[2];
  // The check sees the complete array; a[1] is 2 and fails.
  EXPECT_EXIT(KavIO::readNInputsFile(f, "", "%d", [&] { return a[1] > 5; }, 2, a, 0), ::testing::ExitedWithCode(1),
              "Error in card No.1 in file cards");
}

}  // namespace

namespace {

// A count fits when its items, one card (at least one byte) each times the
// cards per item, can still follow in the file after the card that gave it.
TEST_F(KavIOTest, CountsMustFitTheRestOfTheFile) {
  struct Case {
    const char *text;
    // count times cards must not exceed the bytes that follow. After "3\n" there are 6, so 3 items
    // of 2 cards fit and 4 items of 2 cards, needing 8, do not. A count of 0 fits even at the end
    // of the file, and a negative count does not fit.
    long count, cards;
    bool fits;
  } cases[] = {
      {"3\n1\n2\n3\n", 3, 1, true},     {"3\n1\n2\n3\n", 6, 1, true},  // six bytes follow
      {"3\n1\n2\n3\n", 7, 1, false},    {"3\n1\n2\n3\n", 3, 2, true},
      {"3\n1\n2\n3\n", 4, 2, false},    {"0\n", 0, 1, true},
      {"9\n", 1, 1, false},             {"2147483647\n", 2147483647, 1, false},
      {"5\n1 2 3\n", -1, 1, false},
  };
  for (const Case &c : cases) {
    _FFILE *f = Input(c.text);
    KavIO::readInputFile(f, "", "%d", kTrue, &i1);
    EXPECT_EQ(KavIO::countFits(f, "NO_THINGS", c.count, c.cards), c.fits) << c.text << " " << c.count;
  }
  EXPECT_NE(CheckText().find("**** NO_THINGS 7 is more than the rest of file cards can hold ****"), std::string::npos);
}

TEST_F(KavIOTest, CountThatDoesNotFitIsTheCardError) {
  _FFILE *f = Input("* NO_LINES *\n2147483647\n0 0 0 1 1 1\n");
  auto read = [f] {
    // The count is tested as part of its card's check, when i1 already holds it and the stream
    // stands behind its line. The text naming NO_LINES comes first, then the card error, and the
    // caller never gets the oversized count.
    KavIO::readInputFile(f, "", "%d", [f] { return KavIO::countFits(f, "NO_LINES", i1); }, &i1);
  };
  EXPECT_EXIT(read(), ::testing::ExitedWithCode(1),
              "NO_LINES 2147483647 is more than the rest of file cards can hold \\*\\*\\*\\*\nError in card No.2 in "
              "file cards");
}

// A UTF-8 byte-order mark before the first card is not part of it; one
// further on is text like any other.
TEST_F(KavIOTest, ByteOrderMarkBeforeTheFirstCardIsSkipped) {
  // Left in place, the mark would hide the asterisk, and the heading would be taken for a card.
  _FFILE *f = Input("\xEF\xBB\xBF* RLS_NO *\nr12.0\n");
  char tag[10] = "";
  KavIO::readInputFile(f, "", "%s", kTrue, tag);
  EXPECT_STREQ(tag, "r12.0");
  // The literal is split because a hexadecimal escape would take in the digit 7 as well.
  _FFILE *g = Input("\xEF\xBB\xBF" "7 2.5\n", "bom_card");
  double r = 0;
  KavIO::readInputFile(g, "", "%d %lf", kTrue, &i1, &r);
  EXPECT_EQ(i1, 7);
  EXPECT_EQ(r, 2.5);
  // Here the mark starts the second line, so the token does not begin with a digit and the
  // conversion fails.
  _FFILE *h = Input("1\n\xEF\xBB\xBF" "2\n", "bom_later");
  KavIO::readInputFile(h, "", "%d", kTrue, &i1);
  EXPECT_EXIT(KavIO::readInputFile(h, "", "%d", kTrue, &i1), ::testing::ExitedWithCode(1), "Error in card No.2");
}

// After the card number the card error names the card by its heading words,
// the values by name and what the check expected (or why a value did not
// convert); a heading above the line that names another card is pointed out.
TEST_F(KavIODeathTest, CardErrorNamesTheCardItsValuesAndWhatWasExpected) {
  // 4 meets "at least 1" and 9 breaks "from 0 to 3". expectValue gets just the value; the name
  // KIND comes from the heading word at the place where 9 was read.
  Input("* STEPS * KIND *\n4 9\n");
  EXPECT_EXIT(
      {
        _FFILE *f = inputs_.back();
        KavIO::readInputFile(
            f, "* STEPS * KIND *\n", "%d %d",
            [] { return KavIO::expectValue(i1 >= 1, i1, "at least 1") && KavIO::expectValue(i2 <= 3, i2, "from 0 to 3"); },
            &i1, &i2);
      },
      ::testing::ExitedWithCode(1), "Error in card No.2 in file cards\n Job stops.\n");
  EXPECT_EQ(CheckText(), "* STEPS * KIND *\n4 9\nError in card No.2 in file cards\n Job stops.\n"
                         " The card: \"* STEPS * KIND *\"\n Read in line 2 of cards: STEPS 4, KIND 9\n"
                         " Expected: KIND from 0 to 3; read 9\nexception error occured!! no.= 1\n");
}

TEST_F(KavIODeathTest, CardErrorDetailsTable) {
  struct Case {
    // expected is a part of what the child adds to the check file. With 7 7 the refused value
    // could belong to A or B, so the message leaves the name out.
    const char *text, *header, *format, *expected;
  };
  const Case cases[] = {
      // A value that does not convert, by its heading word.
      {"* A * B *\n1 x\n", "* A * B *\n", "%d %d", " B, \"x\", is not a whole number in the range of an integer.\n"},
      {"* A * B *\n1 1e999\n", "* A * B *\n", "%d %lf", " B, \"1e999\", is not a number that fits a double.\n"},
      // The same value twice: the expectation without a name.
      {"* A * B *\n7 7\n", "* A * B *\n", "%d %d", " Expected: 0 or 1; read 7\n"},
      // The heading above the line names another card.
      {"* NO_A0_LINES *\n7 0\n", "* NO_STEPS * KIND *\n", "%d %d",
       " The heading above this line in cards is \"* NO_A0_LINES *\", but the program reads the line as the card "
       "\"* NO_STEPS * KIND *\""},
      // The file ends where the card was expected.
      {"* A * B *\n", "* A * B *\n", "%d %d", " The card: \"* A * B *\"\n The file ended where this card was expected.\n"},
      // Bytes that are not text are not quoted.
      {"* A *\n\x01\xff\n", "* A *\n", "%d", " Read in line 2 of cards: (2 bytes that are not text)\n"},
  };
  for (const Case &c : cases) {
    Input(c.text);
    // Each format needs its own list of destinations, hence the separate calls below. Where
    // isswitch is the check, 7 is refused because it is neither 0 nor 1.
    const std::string format = c.format, header = c.header;
    EXPECT_EXIT(
        {
          _FFILE *f = inputs_.back();
          double r = 0;
          if (format == "%d %lf")
            KavIO::readInputFile(f, header.c_str(), "%d %lf", kTrue, &i1, &r);
          else if (format == "%d")
            KavIO::readInputFile(f, header.c_str(), "%d", [] { return isswitch(i1) == 1; }, &i1);
          else
            KavIO::readInputFile(f, header.c_str(), "%d %d", [] { return isswitch(i1) && isswitch(i2); }, &i1, &i2);
        },
        ::testing::ExitedWithCode(1), "Error in card No")
        << c.text;
    EXPECT_NE(CheckText().find(c.expected), std::string::npos) << c.text << "\n" << CheckText();
  }
}

// A remark above a card is not taken for the heading of another card.
TEST_F(KavIODeathTest, RemarkAboveTheCardIsNoOtherCard) {
  // The remark has an asterisk but is no heading in the card style, so the error must still name
  // the value NO_STEPS and not report a mixed-up card.
  Input("* the number of steps\n0\n");
  EXPECT_EXIT(
      {
        _FFILE *f = inputs_.back();
        KavIO::readInputFile(f, "* NO_STEPS *\n", "%d", [] { return i1 >= 1; }, &i1);
      },
      ::testing::ExitedWithCode(1), "Error in card No.2");
  EXPECT_EQ(CheckText().find("The heading above"), std::string::npos) << CheckText();
  EXPECT_NE(CheckText().find(" Read in line 2 of cards: NO_STEPS 0\n The check of this card refused these values.\n"),
            std::string::npos)
      << CheckText();
}

// Text inputs that cannot be read as cards: UTF-16 (with or without its
// byte-order mark), CR-only line ends, binary data. Plain, CRLF and UTF-8
// text passes.
TEST(TextFileProblem, TellsWhatKindOfFileIsNotPlainText) {
  struct Case {
    std::string bytes;
    const char *problem;  // nullptr: plain text
  };
  // The lengths are given because the text contains zero bytes: six characters of two bytes make
  // 12. Without a length the string would end at the first zero.
  const std::string utf16le("*\0 \0R\0L\0S\0\n\0", 12);
  const std::string utf16be("\0*\0 \0R\0L\0S\0\n", 12);
  const Case cases[] = {
      {"* RLS_NO *\nr12.0\n", nullptr},
      {"* RLS_NO *\r\nr12.0\r\n", nullptr},
      {"* Kommentar: Wicklungsgr\xC3\xB6\xC3\x9F" "e *\n1 2\n", nullptr},
      {"1 2\f\n", nullptr},
      {"\xFF\xFE*\0 \0", "UTF-16"},
      {"\xFE\xFF\0*\0 ", "UTF-16"},
      {utf16le, "UTF-16"},
      {utf16be, "UTF-16"},
      {"* RLS_NO *\rr12.0\r1 1\r", "CR-only line ends"},
      {std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0", 18), "binary data"},
  };
  for (const Case &c : cases) {
    const std::string problem =
        KavIO::textFileProblem(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size());
    // Plain text is reported as an empty string. For the others a part of the message is enough,
    // so its wording can change around the key words.
    if (c.problem == nullptr)
      EXPECT_EQ(problem, "") << c.bytes;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
