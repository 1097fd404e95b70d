/*
 * Adds up calendar seconds between startWatch and stopWatch. Each stop adds the time since the
 * latest start, so the calls must come in pairs: intervals of 3 and 4 seconds give a total of 7
 * and a count of 2.
 */
#include "core/clock.h"

#include <ctime>

#include "core/allocate.h"

static double now() { return static_cast<double>(time(nullptr)); }

_StopWatch *createStopWatch() {
  auto *watch = static_cast<_StopWatch *>(CALLOC(1, sizeof(_StopWatch), "StopWatch"));
  watch->created = now();
  return watch;
}

void startWatch(_StopWatch *watch) {
  watch->start = now();
  watch->system_start = 0.0;
}

void stopWatch(_StopWatch *watch) {
  watch->total += now() - watch->start;
  watch->system_total += 0.0;
  watch->count++;
}

double getUserTime(const _StopWatch *watch) { return watch->total; }
double getSystemTime(const _StopWatch *watch) { return watch->system_total; }

void reportWatch(const _StopWatch *watch, FILE *stream, const char *label) {
  fprintf(stream, "**********  %s:%d: %15.5e (sec)\n", label, watch->count, watch->total);
}
