/*
 * Writes grid points and element connectivity as fixed-width text records to the caller's stream,
 * with the headers and the terminator as separate calls.
 */
#include "post/vuzav_writer.h"

void VUZAV_write_GRID_header(FILE *file) { fputs("GRID    (I12,3E16.8)\n", file); }

void VUZAV_write_GRID(FILE *file, int number, const double xyz[3]) {
  fprintf(file, "%12d %15.8e %15.8e %15.8e\n", number, xyz[0], xyz[1], xyz[2]);
}

void VUZAV_write_CONC_header(FILE *file) { fputs("CONC    (8I12)\n", file); }

void VUZAV_write_CONC(FILE *file, int number, int code, const int *nodes, int material) {
  fprintf(file, "%12d%12d%12d", number, code, material);
  // The last two digits of code give the node count: 320 means 20 nodes, broken into lines of 5, 8
  // and 7, as three fields already stand on the first.
  int n = code % 100;
  for (int i = 0; i < n; ++i) {
    fprintf(file, "%12d", nodes[i]);
    if (i == 4 || i == 12 || i == n - 1) fputc('\n', file);
  }
  if (n == 0) fputc('\n', file);
}

void VUZAV_write_terminator(FILE *file) { fputs("      -1\n", file); }
