// Writers of the native mesh text: a GRID block of nodes and a CONC block of
// elements, each ended by a terminator line.
#pragma once
#include <cstdio>

void VUZAV_write_GRID_header(FILE *file);
void VUZAV_write_GRID(FILE *file, int number, const double xyz[3]);
void VUZAV_write_CONC_header(FILE *file);
// Element number, native code (100 x dimension + nodes), code % 100 node
// numbers, material; lines break after the 5th and the 13th node.
void VUZAV_write_CONC(FILE *file, int number, int code, const int *nodes, int material);
void VUZAV_write_terminator(FILE *file);

// The same records formed in memory: each writes its bytes at out and
// returns the end. A GRID record takes at most VUZAV_GRID_BYTES, a CONC
// record of n nodes at most VUZAV_CONC_BYTES(n).
constexpr int VUZAV_GRID_BYTES = 96;
constexpr int VUZAV_CONC_BYTES(int n) { return 16 * (4 + n); }
char *VUZAV_format_GRID(char *out, int number, const double xyz[3]);
char *VUZAV_format_CONC(char *out, int number, int code, const int *nodes, int material);
