// Small services for readers of text input that do not go (or not only)
// through the card reader: the messages framing a text file in the check
// file, the plain card error, a comment-skipping line read, on/off and
// keyword tests, fixed-column number fields of foreign mesh formats and a few
// conversions.
#pragma once
#include <cstddef>
#include <cstdio>

#include "core/files.h"

// Resets the file's line counter and writes "* File %s start. *" to the check file.
void text_file_read_start(_FFILE *file);
// Writes the end message with the line counter (headings included) and flushes the check file.
void text_file_read_end(_FFILE *file);
// "Error in card No.%d in file %s\n Job stops.\n" on the check file and standard error, EXIT(1).
[[noreturn]] void card_error(_FFILE *file);
// Reads lines until one does not begin with '*' in its very first column;
// returns what fgets returned (null at end of file). Counts nothing.
char *FGETS(char *buffer, int size, FILE *stream);
// 1 when the file's end-of-file indicator is set, else 0.
int text_file_eof(_FFILE *file);
// 1 when v is 0 or 1, else 0.
int isswitch(int v);
// 1 when a and b are equal ignoring case.
int equal_string(const char *a, const char *b);
// 1 when the first n characters of a and b are equal ignoring case (the
// terminating NUL compares like a character).
int equal_n_string(const char *a, const char *b, int n);
// The decimal value of a text of digits only; 0 when any character is not a
// digit, for the empty text, and when the value does not fit an int.
int isinteger(const char *text);
// Decimal text of v in one static buffer, overwritten by the next call.
char *my_itoa(int v);
// Number of a fixed-column field: blanks dropped, exponent letter D read as E,
// and a sign after the mantissa without exponent letter starts the exponent
// (1.5-3 is 0.0015). Text that does not convert gives 0.
double my_atof(const char *text);
// The integer / double in the field of w characters (w at most 31) starting at
// column c (0-based); 0 when the line is shorter than c characters.
int int_read(const char *line, int c, int w);
double real_read(const char *line, int c, int w);
// Copies the source up to its first newline or carriage return and terminates
// it (cut to the destination's size). 0 when the source is empty or begins
// with a newline, else 1.
int chomp(const char *source, char *destination, size_t size);
template <size_t N> int chomp(const char *source, char (&destination)[N]) { return chomp(source, destination, N); }
// Word scanner with a remembered position: a nonzero flag starts at the
// beginning of the text, else it continues after the previous word. Returns 0
// at the end of the text or at a newline or carriage return, else copies the
// next word into the destination (cut to its size) and returns 1.
int get_next_string(_FFILE *file, int flag, const char *text, char *destination, size_t size);
template <size_t N> int get_next_string(_FFILE *file, int flag, const char *text, char (&destination)[N]) {
  return get_next_string(file, flag, text, destination, N);
}
