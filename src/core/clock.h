// Stop watches with which the solvers and drivers measure their work. Times
// are whole seconds of the calendar clock held in doubles; no processor time
// is measured and every system time is 0.
#pragma once
#include <cstdio>

struct _StopWatch {
  double start;
  double system_start;  // always 0
  double total;         // accumulated time
  double system_total;  // stays 0
  double created;
  double system_created;  // 0
  int count;              // measurements
};

_StopWatch *createStopWatch();
void startWatch(_StopWatch *watch);
void stopWatch(_StopWatch *watch);
double getUserTime(const _StopWatch *watch);
double getSystemTime(const _StopWatch *watch);
void reportWatch(const _StopWatch *watch, FILE *stream, const char *label);
