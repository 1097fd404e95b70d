// The summary of one mesh model in the print-out file "output": counts of
// nodes, elements and edges by kind, printed once per model while the mesh
// is listed in pre-processing.
#pragma once
#include <cstdio>

struct _MESHED_MODEL;

// Writes the summary of the model to the print-out file.
void print_summary(_MESHED_MODEL *model);
// The same to any stream.
void print_summary_to(FILE *out, _MESHED_MODEL *model);
