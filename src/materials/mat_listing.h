// The material table in the print-out file.
#pragma once
#include <cstdio>

// Writes the material table to the print-out file "output".
void print_mat_properties();
// The same to any stream.
void print_mat_properties_to(FILE *out);
