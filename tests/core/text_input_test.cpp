/*
 * Exercises the reading of card-style text input: line reading that skips comment lines, line
 * counting, card errors, keyword comparison, and the parsing of numbers, columns and words. Tests
 * that need a file get it from the fixture, which writes the text into the run directory, opens it
 * and releases it after the test. Results that the code reports on the check file are read back
 * from disk, which also works for output written by a death test's child process. The parsing
 * tests mostly run tables of texts against expected values, with malformed, cut and overflowing
 * input among them.
 */
#include "core/text_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/allocate.h"
#include "core/files.h"
#include "test_support.h"
#include "core/kav_io.h"

namespace {

// Each test works in its own run directory with its own check file
// (qvtest::RunDirectory: named after the test, so that a death test's child
// writes into the directory the parent reads).
class TextInputTest : public ::testing::Test {
 protected:
  qvtest::RunDirectory run_;
  // Stays null in tests that open no file, and TearDown then has nothing to release.
  _FFILE *input_ = nullptr;

  // The name is reached through the record, so it is freed before the record, and the stream is
  // closed before both.
  void TearDown() override {
    if (input_ == nullptr) return;
    ffile_close(input_);
    FREE(&input_->name, "ffile->name");
    FREE(&input_, "ffile");
  }

  // Holds a single file for TearDown to release, so a second call in one test would lose the first
  // record.
  _FFILE *Input(const std::string &text) {
    qvtest::write_text(run_.path("data"), text);
    input_ = ffile_create("data", FFILE_TEXT);
    EXPECT_NE(ffile_open(input_, "r"), nullptr);
    return input_;
  }

  std::string CheckText() { return run_.check_text(); }
};

TEST_F(TextInputTest, StartAndEndFrameTheFileWithTheCountOfLinesRead) {
  std::string text;
  for (int k = 0; k < 6; ++k) text += "* heading\n" + std::to_string(k) + "\n";
  _FFILE *f = Input(text + "tail\n");
  // A stale count, so that the reset to 0 by text_file_read_start shows.
  f->line_count = 40;
  text_file_read_start(f);
  EXPECT_EQ(f->line_count, 0);
  for (int k = 0; k < 6; ++k) KavIO::readInputFile(f, "", "%d", [] { return true; }, &i1);
  // Six headings and six values make 12: skipped heading lines count too, while the unread tail
  // line does not.
  EXPECT_EQ(f->line_count, 12);
  text_file_read_end(f);
  std::string check = CheckText();
  EXPECT_EQ(check.substr(0, 20), "* File data start. *");
  const std::string end = "\n* File data end *  12 cards are read.\n\n\n";
  ASSERT_GE(check.size(), end.size());
  EXPECT_EQ(check.substr(check.size() - end.size()), end);
}

using TextInputDeathTest = TextInputTest;

TEST_F(TextInputDeathTest, CardErrorQuotesTheLineCounterOnTheCheckFile) {
  _FFILE *f = Input("a\nb\nc\nd\n");
  // The block runs in a child process, so its changes to the line counter never reach the parent.
  // Only the exit code, the error stream and the check file do.
  EXPECT_EXIT(
      {
        char line[64];
        for (int k = 0; k < 4; ++k) {
          FGETS(line, sizeof(line), f->fp);
          // FGETS gets only the stream and cannot update the record's counter, so the caller
          // counts.
          f->line_count++;
        }
        card_error(f);
      },
      ::testing::ExitedWithCode(1), "Error in card No.4 in file data\n Job stops.\n");
  EXPECT_EQ(CheckText(), "Error in card No.4 in file data\n Job stops.\nexception error occured!! no.= 1\n");
}

TEST_F(TextInputTest, FgetsSkipsOnlyLinesWithAStarInTheFirstColumn) {
  _FFILE *f = Input("*a\n *b\n*c\n**\nd\n*e");
  char line[32];
  ASSERT_NE(FGETS(line, sizeof(line), f->fp), nullptr);
  EXPECT_STREQ(line, " *b\n");
  ASSERT_NE(FGETS(line, sizeof(line), f->fp), nullptr);
  EXPECT_STREQ(line, "d\n");
  // The last read stopped at the newline after d, with the comment *e still ahead. Only the next
  // read skips it and meets the end of the file.
  EXPECT_EQ(text_file_eof(f), 0);
  EXPECT_EQ(FGETS(line, sizeof(line), f->fp), nullptr);
  EXPECT_EQ(text_file_eof(f), 1);
  EXPECT_EQ(f->line_count, 0);
}

// Comparison ignores case. The limited form looks at the first n characters, and the end of a text
// counts as one: END and ENDS agree over 3 but differ over 4.
TEST_F(TextInputTest, SwitchesAndKeywords) {
  EXPECT_EQ(isswitch(0), 1);
  EXPECT_EQ(isswitch(1), 1);
  EXPECT_EQ(isswitch(2), 0);
  EXPECT_EQ(isswitch(-1), 0);
  struct Case {
    const char *a, *b;
    int n, equal, equal_n;
  } cases[] = {
      {"end", "END", 3, 1, 1},          {"", "", 1, 1, 1},       {"COORDINATE", "COORD", 5, 0, 1},
      {"coordinate", "Coord", 6, 0, 0}, {"END", "ENDS", 3, 0, 1}, {"END", "ENDS", 4, 0, 0},
      {"abc", "abd", 2, 0, 1},          {"Loop", "lOOp", 4, 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(equal_string(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(equal_n_string(c.a, c.b, c.n), c.equal_n) << c.a << " " << c.b << " " << c.n;
  }
}

// Zero is the answer for anything but plain digits that fit an int, so signs, blanks and trailing
// letters give 0, and 2147483648, one above INT_MAX, gives 0 instead of wrapping.
TEST_F(TextInputTest, IntegerTextsAndDecimalTexts) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"-5", 0}, {"007", 7}, {"", 0}, {"12a", 0}, {"+3", 0}, {"2147483647", INT_MAX},
               {"2147483648", 0}, {"99999999999999999999999", 0}, {" 1", 0}};
  for (const Case &c : cases) EXPECT_EQ(isinteger(c.text), c.value) << c.text;
  EXPECT_STREQ(my_itoa(-42), "-42");
  // INT_MIN has no positive counterpart in an int, so negating it before conversion would
  // overflow.
  const char *first = my_itoa(INT_MIN);
  EXPECT_STREQ(first, "-2147483648");
  my_itoa(7);
  EXPECT_STREQ(first, "7");  // one static buffer
}

// A sign after the digits starts an exponent even without a letter: 1.5-3 is 1.5e-3. A further
// sign ends the number, so 1-2-3 is 1e-2 and 2.0e+1-5 is 20. Blanks inside the field are dropped.
TEST_F(TextInputTest, FixedColumnNumbersWithDOrMissingExponentLetter) {
  struct Case {
    const char *text;
    double value;
  } cases[] = {{"1.5-3", 0.0015}, {"  -2.5D+02", -250.0}, {"3.0E-1", 0.3}, {"1-2-3", 0.01},
               {"1.0d0", 1.0},    {" 1 . 5 ", 1.5},      {"abc", 0.0},    {"", 0.0},
               {"-1.0+2", -100.0}, {"+4.0", 4.0},        {"2.0e+1-5", 20.0}, {"7", 7.0}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(my_atof(c.text), c.value) << c.text;
}

// Fields are given by a zero-based start column and a width. Columns 5 to 12 hold 3.5-1 after
// three blanks, which reads as 0.35.
TEST_F(TextInputTest, FieldsAtColumns) {
  const char *line = "   12   3.5-1 -7";
  EXPECT_EQ(int_read(line, 0, 5), 12);
  EXPECT_EQ(int_read(line, 3, 2), 12);
  EXPECT_EQ(int_read(line, 2, 4), 12);  // " 12 "
  EXPECT_DOUBLE_EQ(real_read(line, 5, 8), 0.35);
  EXPECT_EQ(int_read(line, 13, 8), -7);  // field cut short by the line end
  EXPECT_EQ(int_read(line, 16, 4), 0);   // empty field at the line end
  EXPECT_EQ(int_read(line, 40, 4), 0);   // line shorter than the column
  EXPECT_DOUBLE_EQ(real_read(line, 40, 4), 0.0);
  EXPECT_EQ(int_read("    ", 0, 4), 0);
  // A value too large for an int is held at INT_MAX.
  EXPECT_EQ(int_read("99999999999999999999", 0, 20), INT_MAX);
  std::string wide = std::string(40, '1');
  EXPECT_EQ(int_read(wide.c_str(), 0, 200), INT_MAX);  // at most 31 characters
}

// The result is 0 only for an empty source or one starting with a newline. A leading carriage
// return also gives an empty copy, but with result 1.
TEST_F(TextInputTest, ChompCopiesUpToTheLineEnd) {
  struct Case {
    const char *source, *copy;
    int result;
  } cases[] = {{"abc\n", "abc", 1}, {"abc\r\n", "abc", 1}, {"", "", 0}, {"\nabc", "", 0},
               {"\rabc", "", 1},    {"a b", "a b", 1}};
  for (const Case &c : cases) {
    // Old contents show that an empty copy really is written.
    char out[8] = "old";
    EXPECT_EQ(chomp(c.source, out), c.result) << c.source;
    EXPECT_STREQ(out, c.copy);
  }
  // No size is passed, so the limit of three characters and a terminator comes from the array's
  // type.
  char small[4];
  EXPECT_EQ(chomp("abcdef\n", small), 1);
  EXPECT_STREQ(small, "abc");
}

// A second argument of 1 starts a scan at the given text; 0 continues from the remembered position
// and disregards the text passed, as the calls with other texts below show.
TEST_F(TextInputTest, WordScannerRemembersItsPosition) {
  const char *text = "  MESH\t file.dat  2 \n rest";
  char word[16];
  EXPECT_EQ(get_next_string(nullptr, 1, text, word), 1);
  EXPECT_STREQ(word, "MESH");
  EXPECT_EQ(get_next_string(nullptr, 0, text, word), 1);
  EXPECT_STREQ(word, "file.dat");
  EXPECT_EQ(get_next_string(nullptr, 0, text, word), 1);
  EXPECT_STREQ(word, "2");
  EXPECT_EQ(get_next_string(nullptr, 0, text, word), 0);  // the newline ends the scan
  EXPECT_EQ(get_next_string(nullptr, 1, "", word), 0);
  EXPECT_EQ(get_next_string(nullptr, 1, "x", word), 1);
  EXPECT_EQ(get_next_string(nullptr, 0, "ignored", word), 0);
  char small[4];
  EXPECT_EQ(get_next_string(nullptr, 1, "keyword next", small), 1);
  // The part of a word that does not fit is dropped, not returned by the next call, which goes on
  // to the following word.
  EXPECT_STREQ(small, "key");
  EXPECT_EQ(get_next_string(nullptr, 0, "", small), 1);
  EXPECT_STREQ(small, "nex");
}

}  // namespace
