// Line and value reading of the mesh text files: whole lines of any length,
// blank-separated values, integer and real conversion with the file name
// and line number in every error.
#pragma once

struct _FFILE;

struct _MESH_TEXT {
  _FFILE *file;
  char *line;     // current line, without its end-of-line characters
  long capacity;  // bytes of the line buffer
  char *pos;      // read position in the line
  int eof;        // the end of the file was reached
};

// Starts reading an open file.
void mesh_text_begin(_MESH_TEXT *text, _FFILE *file);
void mesh_text_end(_MESH_TEXT *text);
// Reads the next physical line (counted in the file's line count); 0 at the end of the file.
int mesh_text_next_line(_MESH_TEXT *text);
// 1 when the rest of the line holds only blanks.
int mesh_text_at_line_end(_MESH_TEXT *text);
// Copies the next blank-separated word of the line (at most size-1 characters)
// without consuming it; 0 when the line has no more words.
int mesh_text_peek_word(_MESH_TEXT *text, char *word, int size);
// Skips the next word of the line; 0 when there was none.
int mesh_text_skip_word(_MESH_TEXT *text);
// Next value on the current line. A missing value or one that does not
// convert stops the run with a message naming the file and the line.
int mesh_text_int(_MESH_TEXT *text);
double mesh_text_real(_MESH_TEXT *text);
// Next value of a free stream of values: continues over following lines
// (blank lines included); the end of the file stops the run as above.
int mesh_text_stream_int(_MESH_TEXT *text);
double mesh_text_stream_real(_MESH_TEXT *text);
// Bytes of the file after the current line (LONG_MAX when the size is not
// known): a count read from the file cannot ask for more records than these.
long mesh_text_bytes_left(_MESH_TEXT *text);
// In the comma form every value is followed by one separator word (the
// comma, alone or attached to the value); one at the end of a line may be left out.
void mesh_text_separator(_MESH_TEXT *text);
// Stops the run: "**** <what> in file %s at line %d ****".
[[noreturn]] void mesh_text_error(_MESH_TEXT *text, const char *what);
// The line of the file where an error was found, after a message of its own.
[[noreturn]] void mesh_file_line_error(const char *file_name, int line);

// 1 when the word starts with the keyword (case ignored, at most four characters compared).
int mesh_keyword(const char *word, const char *keyword);
