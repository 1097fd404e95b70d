// Lines of the solvers on the check file and the print-out file; each writes
// nothing while its file is not open.
#pragma once
#include <cstdio>

void check_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_out_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void check_flush();
void print_out_flush();
FILE *check_stream();      // null while the check file is closed
FILE *print_out_stream();  // null while the print-out file is closed
