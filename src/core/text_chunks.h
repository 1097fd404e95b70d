// A text file held in memory and cut into line-aligned pieces, one per
// thread: the readers of large text files parse the pieces on the threads
// into records the caller owns and merge them in file order.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

// One piece: bytes [begin, end) of the text, whole lines only; first_line is
// the number (from 1) of its first line, lines the count of its lines.
struct TextChunk {
  long begin = 0;
  long end = 0;
  long first_line = 1;
  long lines = 0;
};

// Largest file the readers hold in memory for the threads (larger files are
// read one line at a time).
constexpr long TEXT_FILE_IN_MEMORY_BYTES = 1L << 31;

// Reads the rest of an open file into text, followed by one '\0' that is not
// part of the file (text.size() - 1 bytes were read). Returns 0 when the file
// cannot be read to its end or is larger than max_bytes; the file position is
// then unspecified.
int read_text_file(FILE *fp, long max_bytes, std::vector<char> &text);

// Cuts bytes [0, size) of text into at most `pieces` line-aligned pieces
// (fewer when the text is short; none for an empty text) and numbers their
// lines; the line counts are made on `threads` threads. A line ends after
// its '\n'; a last line without one counts as a line.
void split_text_lines(const char *text, long size, int pieces, int threads, std::vector<TextChunk> &chunks);

// The line of text that starts at `at` inside [at, end): its end (the '\n' or
// end) is returned; the next line starts one past it.
inline const char *text_line_end(const char *at, const char *end) {
  const void *nl = at < end ? memchr(at, '\n', static_cast<size_t>(end - at)) : nullptr;
  return nl ? static_cast<const char *>(nl) : end;
}
