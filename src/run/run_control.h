// The entry point's run: command line, phase sequence, banner and phase timer.
#pragma once
#include <cstdio>

#include "core/release.h"

extern double utime_pre_processing, stime_pre_processing;
extern double utime_make_system_matrices, stime_make_system_matrices;
extern double utime_pre_conditioning, stime_pre_conditioning;
extern double utime_solve_equation, stime_solve_equation;
extern double utime_post_processing, stime_post_processing;

// Reads the options "-a", "-m", "-d", "-f", "-b", "-z" (first two characters).
// "-h" or "--help" prints the usage and ends the process with status 0; an
// unknown argument or a missing value prints it on standard error and ends
// with status 2. A run directory that exists but lacks its closing "/" gets
// it (the check file says so).
void parse_command_line(int argc, char **argv);
// The whole run; returns 0 after a complete run, EXIT_NOT_CONVERGED after a
// complete run whose results are not converged.
int run_quorvane(int argc, char **argv);

void initiallize_global_quantities();
// Elapsed seconds (monotonic clock, to the microsecond) since the previous
// call; system time 0.
void CPU_timer(double *utime, double *stime);
void print_title(FILE *stream, const char *start);
