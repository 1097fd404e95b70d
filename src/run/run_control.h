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
void parse_command_line(int argc, char **argv);
// The whole run; returns 0 after a complete run.
int run_quorvane(int argc, char **argv);

void initiallize_global_quantities();
// Whole seconds of calendar time since the previous call; system time 0.
void CPU_timer(double *utime, double *stime);
void print_title(FILE *stream, const char *start);
