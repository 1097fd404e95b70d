/*
 * Holds the time and phase settings of a run and does the arithmetic on them: limits on step and
 * phase counts, and the time that belongs to a step. The phase card check converts degrees to
 * radians and counts phases by repeated addition, so rounding shows up in the count.
 */
#include "input/time_controls.h"

#include <algorithm>
#include <cmath>

#include "core/files.h"

TIME_CONTROLS time_controls = {};
_OMEGA_CONTROL *omega_control = nullptr;
_AC_OUTPUT_STEPS AC_output_steps = {};

bool step_count_acceptable(long steps_before, int no_steps) {
  // A count below 1 is refused silently; only a total above the limit prints a message.
  if (no_steps < 1) return false;
  const long total = steps_before + no_steps;
  if (total <= kMaxSteps) return true;
  if (steps_before == 0)
    error_message("NO_STEPS %d: a run takes at most %ld steps (1 to %ld); each step is a solve of the whole system.\n",
                  no_steps, kMaxSteps, kMaxSteps);
  else
    error_message("NO_STEPS %d: with the %ld steps of the earlier time segments the run would take %ld steps; a run "
                  "takes at most %ld steps, all time segments together.\n",
                  no_steps, steps_before, total, kMaxSteps);
  return false;
}

double time_of_step(long j) {
  const TIME_CONTROLS &c = time_controls;
  double t = c.INITIAL_TIME, dt = 0.0;
  long s = 0;
  // With INITIAL_TIME 0 and segments of 10 steps of 0.1 and 5 of 0.2, step 12 takes 10 and then 2
  // steps, giving 1.4.
  for (int k = 0; k < c.NO_DATA && c.segments != nullptr && s < j; ++k) {
    dt = c.segments[k].DELTA_TIME;
    const long n = std::min<long>(c.segments[k].NO_STEPS, j - s);
    t += static_cast<double>(n) * dt;
    s += n;
  }
  // Step 20 of that example lies 5 steps past the end: 2.0 + 5 * 0.2 = 3.0. Without segments dt
  // stays 0 and INITIAL_TIME is returned.
  return t + static_cast<double>(j - s) * dt;
}

namespace {
constexpr double kDegree = 0.017453292519943295;
}

bool AC_phase_in_range(double phase, double last) {
  if (last >= phase) return true;
  // Summed phases can land slightly above last; the tolerance keeps that final phase. It divides
  // by last, hence the separate test for 0.
  if (last != 0.0) return std::fabs(phase / last - 1.0) < 1e-6;
  return std::fabs(phase) < 1e-20;
}

int AC_phase_count(double first, double last, double step, int bound) {
  int count = 0;
  double previous = first;
  // The range is inclusive: 0 to 90 degrees in steps of 30 counts 4.
  for (double phase = first; count <= bound && AC_phase_in_range(phase, last); phase += step) {
    // A phase that no longer advances would be visited without end.
    if (count > 0 && !(phase > previous)) return bound + 1;
    previous = phase;
    ++count;
  }
  return count;
}

bool AC_phase_card_acceptable(double initial, double last, double interval) {
  const char *names[] = {"INITIAL_PHASE", "LAST_PHSE", "PHASE_INTERVAL"};
  const double values[] = {initial, last, interval};
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(values[k])) {
      error_message("%s %g: the phases of the card \"* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\" are finite "
                    "numbers of degrees.\n",
                    names[k], values[k]);
      return false;
    }
  // These two refusals print nothing, unlike the others here.
  if (!(interval > 0.0) || !(last >= initial)) return false;
  if (AC_phase_count(initial * kDegree, last * kDegree, interval * kDegree, kMaxOutputPhases) > kMaxOutputPhases) {
    // A small quotient despite too many phases means the sum stalled, as with both phases 1e17 and
    // interval 1.
    if ((last - initial) / interval < kMaxOutputPhases)
      error_message("INITIAL_PHASE %g LAST_PHSE %g PHASE_INTERVAL %g: adding PHASE_INTERVAL does not change the "
                    "phase (it is lost in the rounding of the phases); give a PHASE_INTERVAL that advances them.\n",
                    initial, last, interval);
    else
      error_message("INITIAL_PHASE %g LAST_PHSE %g PHASE_INTERVAL %g: the card asks for more than %d output phases; "
                    "each phase writes a full set of results. Give INITIAL_PHASE and LAST_PHSE in degrees with "
                    "(LAST_PHSE - INITIAL_PHASE) / PHASE_INTERVAL below %d.\n",
                    initial, last, interval, kMaxOutputPhases, kMaxOutputPhases);
    return false;
  }
  return true;
}
