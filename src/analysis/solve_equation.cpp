#include "analysis/solve_equation.h"

#include "input/control_input.h"

void solve_equation() {
  if (job_task.SOLVE_EQUATION == 0) return;
}
