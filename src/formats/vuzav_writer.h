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
