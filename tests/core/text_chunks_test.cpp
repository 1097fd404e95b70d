// Line-aligned pieces of a text held in memory: every piece holds whole
// lines, the pieces cover the text in order, and their line numbers are those
// of counting the lines from the start, on one thread or several.
#include "core/text_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

TEST(TextChunks, PiecesHoldWholeLinesInOrder) {
  // Lines of many lengths (blank ones, one of 100 kB), with and without a last end of line.
  std::string body;
  for (int i = 0; i < 40000; ++i) body += std::string(static_cast<size_t>(i % 37), 'x') + "\n";
  body += std::string(100000, 'y') + "\n\n\n";
  for (int i = 0; i < 20000; ++i) body += std::to_string(i) + "\n";
  for (const std::string &text : {body, body + "last line without an end"}) {
    const long lines = std::count(text.begin(), text.end(), '\n') + (text.back() != '\n' ? 1 : 0);
    for (int pieces : {1, 3, 8, 64}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(pieces) + " pieces, " + std::to_string(threads) + " threads");
        std::vector<TextChunk> chunks;
        split_text_lines(text.data(), static_cast<long>(text.size()), pieces, threads, chunks);
        ASSERT_FALSE(chunks.empty());
        EXPECT_LE(static_cast<int>(chunks.size()), pieces);
        long at = 0, line = 1;
        for (const TextChunk &c : chunks) {
          EXPECT_EQ(c.begin, at);
          EXPECT_GT(c.end, c.begin);
          EXPECT_TRUE(c.begin == 0 || text[static_cast<size_t>(c.begin - 1)] == '\n');
          EXPECT_EQ(c.first_line, line);
          at = c.end;
          line += c.lines;
        }
        EXPECT_EQ(at, static_cast<long>(text.size()));
        EXPECT_EQ(line - 1, lines);
      }
    }
  }
  std::vector<TextChunk> none;
  split_text_lines("", 0, 8, 8, none);
  EXPECT_TRUE(none.empty());
}

TEST(TextChunks, WholeFileReadEndsWithAZero) {
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  fputs("abc\ndef", fp);
  rewind(fp);
  fgetc(fp);  // read from the current position on
  std::vector<char> text;
  ASSERT_EQ(read_text_file(fp, 100, text), 1);
  EXPECT_EQ(std::string(text.data()), "bc\ndef");
  EXPECT_EQ(text.size(), 7u);
  rewind(fp);
  EXPECT_EQ(read_text_file(fp, 6, text), 0) << "a file larger than the limit is not read";
  fclose(fp);
}
