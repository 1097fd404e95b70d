// Free-format field reader: splits the lines of a foreign mesh file into
// values separated by blanks and commas; a value list may run on over the
// following lines. One file is read at a time (file-static state).
#pragma once
#include <cstdio>
#include <string>

void freeFormatInit(FILE *file);
// Reads the next line (whole, any length); null at end of file, when the
// current line and position stay as they were.
const char *freeFormatReadLine();
void freeFormatReset();
// The next token; the text stays valid until the next read.
const char *freeFormatReadString();
int freeFormatReadInt();
// Decimal number at the start of a text (no hexadecimal, infinity or NaN).
double parse_decimal_prefix(const char *text);
double freeFormatReadDouble();
// The next token of the current line, or the empty text at its end; never
// reads a new line.
const char *freeFormatReadString_CheckEnd();
// True when the current line holds a further value (reads nothing).
bool freeFormatLineHasMore();
void freeFormatSkip();
const char *freeFormatReadLineWithoutComment();
// The current line without its line end (for error messages).
const std::string &freeFormatCurrentLine();
// True once a read has met the end of the file while looking for a value.
bool freeFormatAtEnd();
// Number of lines read since freeFormatInit.
int freeFormatLineNumber();
// Reads one whole line of any length into text; false at end of file.
bool read_whole_line(FILE *file, std::string &text);
