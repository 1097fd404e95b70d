/*
 * Reads text one physical line at a time into a growing buffer and hands out the words and numbers
 * of that line from a read position. mesh_text_begin comes first, because it allocates the buffer,
 * and mesh_text_end frees it; opening and closing the file is left to the caller. The plain value
 * readers stay on the current line, while the stream readers fetch further lines once it is used
 * up. The line count kept in the file moves with the lines read, so that an error names the right
 * place.
 */
#include "mesh_io/mesh_text.h"

#include <cctype>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

void mesh_text_begin(_MESH_TEXT *text, _FFILE *file) {
  text->file = file;
  text->capacity = 256;
  text->line = static_cast<char *>(CALLOC(text->capacity, 1, "mesh text line"));
  text->pos = text->line;
  text->eof = 0;
}

void mesh_text_end(_MESH_TEXT *text) { FREE(&text->line, "mesh text line"); }

int mesh_text_next_line(_MESH_TEXT *text) {
  text->line[0] = '\0';
  text->pos = text->line;
  if (text->eof) return 0;
  FILE *fp = text->file->fp;
  long len = 0;
  for (;;) {
    // Reading starts at len, so a continued piece overwrites the terminator of the piece before
    // it.
    if (fgets(text->line + len, static_cast<int>(text->capacity - len), fp) == nullptr) {
      if (len == 0) {
        text->eof = 1;
        return 0;
      }
      break;
    }
    len += static_cast<long>(strlen(text->line + len));
    if (len > 0 && text->line[len - 1] == '\n') break;
    if (len < text->capacity - 1) break;  // last line without end of line
    // A full buffer without a line end means the line goes on: at capacity 256 it holds 255
    // characters, grows to 512, and the next piece is read at index 255.
    text->capacity *= 2;
    text->line = static_cast<char *>(REALLOC(text->line, text->capacity, "mesh text line"));
  }
  while (len > 0 && (text->line[len - 1] == '\n' || text->line[len - 1] == '\r')) text->line[--len] = '\0';
  // Set again because REALLOC may have moved the buffer.
  text->pos = text->line;
  text->file->line_count++;
  return 1;
}

static inline void skip_blanks(_MESH_TEXT *text) {
  while (*text->pos != '\0' && isspace(static_cast<unsigned char>(*text->pos))) text->pos++;
}

int mesh_text_at_line_end(_MESH_TEXT *text) {
  skip_blanks(text);
  return *text->pos == '\0';
}

int mesh_text_peek_word(_MESH_TEXT *text, char *word, int size) {
  skip_blanks(text);
  const char *p = text->pos;
  int n = 0;
  while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) {
    // Characters beyond size-1 are dropped, but the scan runs on to the end of the word.
    if (n < size - 1) word[n++] = *p;
    p++;
  }
  word[n] = '\0';
  return p != text->pos;
}

int mesh_text_skip_word(_MESH_TEXT *text) {
  skip_blanks(text);
  char *start = text->pos;
  while (*text->pos != '\0' && !isspace(static_cast<unsigned char>(*text->pos))) text->pos++;
  return text->pos != start;
}

void mesh_file_line_error(const char *file_name, int line) {
  error_message("**** in file %s at line %d ****\n", file_name, line);
  EXIT(1);
}

void mesh_text_error(_MESH_TEXT *text, const char *what) {
  error_message("**** %s in file %s at line %d ****\n", what, text->file->name, text->file->line_count);
  EXIT(1);
}

// The end of a value: a blank, the end of the line, or the comma of the
// comma form attached to it.
static inline int value_end(char c) { return c == '\0' || c == ',' || isspace(static_cast<unsigned char>(c)); }

int mesh_text_int(_MESH_TEXT *text) {
  skip_blanks(text);
  if (*text->pos == '\0') mesh_text_error(text, "Missing value");
  char *end = nullptr;
  // strtol sets errno on a range error but does not clear it, so an old value would look like one.
  errno = 0;
  long v = strtol(text->pos, &end, 10);
  if (end == text->pos || !value_end(*end)) mesh_text_error(text, "Invalid integer value");
  if (errno == ERANGE || v > 2147483647L || v < -2147483647L - 1) mesh_text_error(text, "Integer value out of range");
  text->pos = end;
  return static_cast<int>(v);
}

double mesh_text_real(_MESH_TEXT *text) {
  skip_blanks(text);
  if (*text->pos == '\0') mesh_text_error(text, "Missing value");
  char *end = nullptr;
  double v = strtod(text->pos, &end);
  if (end == text->pos || !value_end(*end)) mesh_text_error(text, "Invalid real value");
  // strtod accepts words such as inf and nan and gives infinity on overflow; this test refuses
  // them.
  if (!std::isfinite(v)) mesh_text_error(text, "Real value is not a finite number");
  text->pos = end;
  return v;
}

static void next_value_line(_MESH_TEXT *text) {
  // mesh_text_begin leaves an empty line, so the first stream read fetches the first line of the
  // file through this loop.
  while (mesh_text_at_line_end(text)) {
    if (!mesh_text_next_line(text)) mesh_text_error(text, "Missing value at the end of the file");
  }
}

int mesh_text_stream_int(_MESH_TEXT *text) {
  next_value_line(text);
  return mesh_text_int(text);
}

double mesh_text_stream_real(_MESH_TEXT *text) {
  next_value_line(text);
  return mesh_text_real(text);
}

long mesh_text_bytes_left(_MESH_TEXT *text) {
  struct stat st;
  FILE *fp = text->file->fp;
  const long at = ftell(fp);
  // A pipe or another file that is not a regular one has no usable size, so the limit is lifted.
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || at < 0) return LONG_MAX;
  return static_cast<long>(st.st_size) - at;
}

void mesh_text_separator(_MESH_TEXT *text) { mesh_text_skip_word(text); }

int mesh_keyword(const char *word, const char *keyword) { return strncasecmp(word, keyword, 4) == 0; }
