/*
 * Loads the rest of a file into one buffer and cuts text after newlines so that threads can work
 * on whole lines. split_text_lines fixes the borders serially, counts the lines of the chunks in
 * parallel, then adds up the counts serially to number them.
 */
#include "core/text_chunks.h"

#include <cstring>

int read_text_file(FILE *fp, long max_bytes, std::vector<char> &text) {
  text.clear();
  if (fp == nullptr || max_bytes < 0) return 0;
  const long at = ftell(fp);
  long size = -1;
  if (at >= 0 && fseek(fp, 0, SEEK_END) == 0) {
    size = ftell(fp);
    if (fseek(fp, at, SEEK_SET) != 0) return 0;
  }
  if (size < 0) return 0;
  size -= at;
  if (size < 0 || size > max_bytes) return 0;
  text.resize(static_cast<size_t>(size) + 1);
  if (size > 0 && fread(text.data(), 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size)) return 0;
  // The file must end where its size said (a file that grew is read again by the caller's other path).
  if (fgetc(fp) != EOF) return 0;
  text[static_cast<size_t>(size)] = '\0';
  return 1;
}

void split_text_lines(const char *text, long size, int pieces, int threads, std::vector<TextChunk> &chunks) {
  chunks.clear();
  if (size <= 0) return;
  if (pieces < 1) pieces = 1;
  // At least 64 kB per piece: short texts are not worth a team.
  const long most = size / 65536 + 1;
  if (pieces > most) pieces = static_cast<int>(most);
  long begin = 0;
  for (int k = 0; k < pieces && begin < size; ++k) {
    long end = k + 1 == pieces ? size : size / pieces * (k + 1);
    // A long line may have carried begin past this piece's even share; the piece then runs from
    // begin to the next newline, or to the end of the text.
    if (end < begin) end = begin;
    if (end < size) {
      const void *nl = memchr(text + end, '\n', static_cast<size_t>(size - end));
      end = nl ? static_cast<const char *>(nl) - text + 1 : size;
    }
    if (end > begin) chunks.push_back(TextChunk{begin, end, 1, 0});
    begin = end;
  }
  const long n = static_cast<long>(chunks.size());
  if (threads < 1) threads = 1;
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1 && n > 1)
  for (long k = 0; k < n; ++k) {
    TextChunk &c = chunks[static_cast<size_t>(k)];
    long lines = 0;
    const char *p = text + c.begin, *e = text + c.end;
    while (p < e) {
      const void *nl = memchr(p, '\n', static_cast<size_t>(e - p));
      ++lines;
      if (nl == nullptr) break;
      p = static_cast<const char *>(nl) + 1;
    }
    c.lines = lines;
  }
  long line = 1;
  for (TextChunk &c : chunks) {
    c.first_line = line;
    line += c.lines;
  }
}
