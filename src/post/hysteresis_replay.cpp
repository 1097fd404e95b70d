#include "post/hysteresis_replay.h"

#include "analysis/hysteresis_memory.h"
#include "dofs/solution_values.h"
#include "materials/hysteresis_laws.h"
#include "mesh/meshed_model.h"
#include "quantities/B_in_a_v_element.h"

void hysteresis_replay_start() {
  if (hysteresis_in_run()) start_hysteresis_memory(no_v_elements, v_elements);
}

void hysteresis_replay_step(double *x) {
  if (!hysteresis_in_run()) return;
  double *keep = solution;
  solution = x;
  move_hysteresis_memory(B_of_A_in_a_v_element);
  solution = keep;
}

void hysteresis_replay_end() { hysteresis_memory_free(); }
