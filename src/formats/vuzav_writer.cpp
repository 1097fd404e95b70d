/*
 * Turns mesh nodes and elements into fixed-column text records. The format routines fill caller
 * memory and return the new end, so records can be chained in one buffer; the write routines form
 * one record on the stack and hand it to fwrite. Headers and the terminator are constant lines
 * that the caller places around the records.
 */
#include "formats/vuzav_writer.h"

#include <charconv>
#include <cstring>

void VUZAV_write_GRID_header(FILE *file) { fputs("GRID    (I12,3E16.8)\n", file); }

void VUZAV_write_GRID(FILE *file, int number, const double xyz[3]) {
  char line[VUZAV_GRID_BYTES];
  fwrite(line, 1, static_cast<size_t>(VUZAV_format_GRID(line, number, xyz) - line), file);
}

char *VUZAV_format_GRID(char *out, int number, const double xyz[3]) {
  const int n = snprintf(out, VUZAV_GRID_BYTES, "%12d %15.8e %15.8e %15.8e\n", number, xyz[0], xyz[1], xyz[2]);
  // snprintf returns the length it wanted to write, so the clamp keeps the end inside the buffer
  // and off the terminating null.
  return out + (n < VUZAV_GRID_BYTES ? n : VUZAV_GRID_BYTES - 1);
}

void VUZAV_write_CONC_header(FILE *file) { fputs("CONC    (8I12)\n", file); }

namespace {

// printf's "%12d": the decimal digits right-aligned in 12 columns, wider
// numbers in full.
char *int12(char *out, int value) {
  char digits[16];
  const int length = static_cast<int>(std::to_chars(digits, digits + sizeof(digits), value).ptr - digits);
  for (int k = length; k < 12; ++k) *out++ = ' ';
  memcpy(out, digits, static_cast<size_t>(length));
  return out + length;
}

}  // namespace

void VUZAV_write_CONC(FILE *file, int number, int code, const int *nodes, int material) {
  // The record is formed in one buffer and written at once (a mesh has
  // hundreds of thousands of them).
  char line[VUZAV_CONC_BYTES(100)];
  fwrite(line, 1, static_cast<size_t>(VUZAV_format_CONC(line, number, code, nodes, material) - line), file);
}

char *VUZAV_format_CONC(char *out, int number, int code, const int *nodes, int material) {
  const int n = code % 100;
  out = int12(int12(int12(out, number), code), material);
  for (int i = 0; i < n; ++i) {
    out = int12(out, nodes[i]);
    // The three leading numbers share the first line, so 20 nodes give lines of 8, 8 and 7 fields.
    // The single test gives a record of exactly 5 or 13 nodes one newline, not two.
    if (i == 4 || i == 12 || i == n - 1) *out++ = '\n';
  }
  // Without nodes the loop never runs, so the line is ended here.
  if (n == 0) *out++ = '\n';
  return out;
}

void VUZAV_write_terminator(FILE *file) { fputs("      -1\n", file); }
